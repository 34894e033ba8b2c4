/*
 * Runs a render that can be stopped and later gone on with. render_continued looks for a saved
 * state of the same job, writes its rows into the image again, and has scan_image do the rest from
 * the saved row and seed. During the scan, state_keeper passes each written row to the
 * resume_writer. The state is removed only after the image is closed, so a stop before that leaves
 * it in place.
 */
#include "app/continued_render.h"

#include "app/resume_state.h"
#include "scan/scan.h"

#include <string>
#include <vector>

namespace lumivex {

namespace {

// Each row written goes to the state as well.
class state_keeper final : public row_listener {
public:
    state_keeper(resume_writer& writer, const statistics& before) : writer_(writer), before_(before) {}

    void row_written(int row, const row_buffers& colors, int16_t next_seed, const statistics& counted) override
    {
        // Starts again from before_ for each row, so counted has to cover the whole scan so far;
        // adding up row by row would count rows twice.
        statistics total = before_;
        total.add(counted);
        writer_.row_written(row, colors.red.data(), colors.green.data(), colors.blue.data(), next_seed, total);
    }

private:
    resume_writer& writer_;
    const statistics before_;
};

// The rows of the render stopped before, written again as they were.
void write_saved_rows(image_output& image, const resume_point& point, int width)
{
    const std::size_t w = static_cast<std::size_t>(width > 0 ? width : 0);
    std::vector<int32_t> red(w), green(w), blue(w);
    for (int row = 0; row < point.rows; ++row) {
        // Pixels are packed as three bytes each with no padding between rows: at width 640, row 2
        // starts at byte 3840.
        const uint8_t* at = point.pixels.data() + 3 * w * static_cast<std::size_t>(row);
        for (std::size_t x = 0; x < w; ++x) {
            red[x] = at[3 * x];
            green[x] = at[3 * x + 1];
            blue[x] = at[3 * x + 2];
        }
        image.write_line(static_cast<int16_t>(row), red.data(), green.data(), blue.data());
    }
}

} // namespace

statistics render_continued(const global_info& g, const scene_hierarchy* hierarchy, image_output& image,
                            const band_digest& job, const continued_scan& how, std::ostream& err)
{
    const std::string image_path = g.image.file_name;
    const std::string state_path = resume_state_path(image_path);
    resume_point point;
    const resume_found found = read_resume_state(state_path, job, g.image.x_res, g.image.y_res, point);
    if (found == resume_found::other_job)
        err << how.program << ": " << image_path
            << ": the render stopped before was of another scene or other options: starting over\n";
    // A matching state without a finished row is treated as a fresh start.
    const bool going_on = found == resume_found::usable && point.rows > 0;
    resume_writer writer(state_path, job, g.image.x_res, g.image.y_res, how.checkpoint_interval);
    writer.start(going_on ? &point : nullptr);

    statistics before{};
    scan_start from;
    if (going_on) {
        write_saved_rows(image, point, g.image.x_res);
        before = point.counted;
        from.first_row = point.rows;
        from.seed = point.seed;
        from.count_adaptive_pass = false;
    }
    state_keeper keeper(writer, before);
    from.listener = &keeper;
    statistics work = scan_image(g, hierarchy, image, err, how.pool, how.threads, how.progress, how.memory, from);
    image.close_output();
    // the image is in place: nothing is left to continue
    writer.remove();
    // work covers this scan alone, so the total includes the rows saved earlier.
    before.add(work);
    return before;
}

} // namespace lumivex
