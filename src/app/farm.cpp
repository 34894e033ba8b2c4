/*
 * Writes one band of a render to a file, and turns a set of such files back into the whole image.
 * write_band traces and encodes; on the other side read_band_files decodes, checks and orders the
 * files, and merge_bands takes bands in that order and colours their rows. When a band file is at
 * fault, farm_place is filled in before fatal_error is called, so that the caller can still read
 * the file, the detail and the system's reason afterwards.
 */
#include "app/farm.h"

#include "base/report.h"
#include "image/output_file.h"
#include "scan/band_scan.h"
#include "trace/antialias.h"

#include <cerrno>
#include <exception>
#include <fstream>
#include <iterator>
#include <sstream>

namespace lumivex {

namespace {

// Does not return, which is why the refusals in the switch of read_one_band need no break.
// system_error is left as it was, so a caller that has an errno stores it first.
[[noreturn]] void refuse(farm_place& place, error name, const std::string& file, const std::string& detail = {})
{
    place.band_file = file;
    place.detail = detail;
    fatal_error(name);
}

std::string band_of(uint32_t band, uint32_t bands) { return std::to_string(band) + " of " + std::to_string(bands); }

std::string read_file_bytes(const char* path, farm_place& place)
{
    // Cleared so that an open that fails without setting errno does not report a reason left by an
    // earlier call.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
        place.system_error = errno;
        refuse(place, error::band_unreadable, path);
    }
    // a regular file in one read of its size; anything else as it comes
    std::string bytes;
    in.seekg(0, std::ios::end);
    // This is -1 for an input that cannot seek, such as a pipe, and 0 for an empty file; both take
    // the else branch, which clears the failed state and reads until the input ends.
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size > 0 && in.good()) {
        bytes.resize(static_cast<std::size_t>(size));
        in.read(bytes.data(), size);
        // A file that shrank after its size was taken gives fewer bytes: with a size of 1000 and
        // 600 read, the string is cut to 600, and the stream is no longer good, so nothing is
        // appended.
        bytes.resize(static_cast<std::size_t>(in.gcount()));
        // a file that grew while it was read is read to its end
        if (in.good())
            bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
        in.clear();
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (in.bad()) {
        place.system_error = errno;
        refuse(place, error::band_unreadable, path);
    }
    return bytes;
}

band_contents read_one_band(const char* path, const char* program_version, farm_place& place)
{
    const std::string bytes = read_file_bytes(path, place);
    band_contents band;
    switch (decode_band(bytes, band)) {
    case band_read_result::ok: break;
    case band_read_result::not_a_band: refuse(place, error::band_not_band, path);
    case band_read_result::newer_format:
        refuse(place, error::band_newer_format, path, std::to_string(claimed_band_format(bytes)));
    case band_read_result::truncated: refuse(place, error::band_truncated, path);
    case band_read_result::corrupt: refuse(place, error::band_corrupt, path);
    }
    // Tested before the digest and the rows, so that a file of another version is refused as such
    // and not as corrupt.
    if (band.program_version != program_version)
        refuse(place, error::band_other_version, path, band.program_version);
    // the header agrees with itself: the job it names, the rows of its band
    const row_range rows = band.bands != 0 && band.band >= 1 && band.band <= band.bands
                               ? band_rows(band.height, band.band, band.bands)
                               : row_range{-1, -1};
    // The digest is worked out again from the text and options the file carries, so that the job
    // field, which read_band_files compares between files, is known to belong to this file's
    // contents.
    if (band.job != job_digest(band.scene_text, band.options) || rows.first != band.first_row ||
        rows.end != band.end_row)
        refuse(place, error::band_corrupt, path);
    return band;
}

// The image's rows, from the top, each from the band that holds it.
std::vector<const band_row*> rows_of(const std::vector<band_contents>& bands)
{
    // Only addresses are kept, so the bands must stay alive and unmoved while the result is in
    // use. The rows come out in image order only if the bands are in band order, as
    // read_band_files returns them.
    std::vector<const band_row*> rows;
    for (const band_contents& band : bands)
        for (const band_row& row : band.rows)
            rows.push_back(&row);
    return rows;
}

} // namespace

std::string read_scene_text(std::istream& scene)
{
    std::string text{std::istreambuf_iterator<char>(scene), std::istreambuf_iterator<char>()};
    if (scene.bad())
        fatal_error(error::input_unreadable);
    return text;
}

statistics write_band(const global_info& g, const scene_hierarchy* hierarchy, const command_options& command,
                      const band_job_text& job, thread_pool& pool, const farm_run& run, std::ostream& err,
                      farm_place& place)
{
    // the file first: a band that cannot be written is not traced
    output_file file;
    if (!file.open(command.output_path)) {
        place.system_error = file.error();
        fatal_error(error::band_not_created);
    }
    const row_range rows = band_rows(g.image.y_res, command.band, command.bands);
    progress_display progress(err, run.progress, g.image.x_res, g.image.y_res, run.threads);
    progress.start();
    traced_band traced = trace_band(g, hierarchy, rows, pool, run.fold_bound, progress);
    progress.finish();

    band_contents band;
    band.program_version = run.program_version;
    band.band = command.band;
    band.bands = command.bands;
    band.first_row = rows.first;
    band.end_row = rows.end;
    band.width = g.image.x_res;
    band.height = g.image.y_res;
    band.job = job_digest(job.scene_text, job.options);
    band.scene_text = job.scene_text;
    band.options = job.options;
    band.counters = traced.work;
    // merge_bands compares this with its own supersample_map and refuses the band when the two
    // differ.
    band.adaptive = g.aa.grid > 1 && g.aa.threshold >= 0;
    band.noise_free = std::move(traced.noise_free);
    band.rows = std::move(traced.rows);
    const std::string bytes = encode_band(band);
    if (!file.write(bytes.data(), bytes.size()) || !file.commit()) {
        // The reason is taken before the discard, so that the clean-up cannot replace it.
        place.system_error = file.error();
        file.discard();
        fatal_error(error::band_not_completed);
    }
    return traced.work;
}

std::vector<band_contents> read_band_files(const std::vector<const char*>& paths, const char* program_version,
                                           thread_pool& pool, farm_place& place)
{
    // the files read and checked as jobs, one a file; the first refusal in
    // their order is the one reported
    struct file_read {
        band_contents band;
        farm_place place;
        std::exception_ptr fault;
    };
    std::vector<file_read> files(paths.size());
    // Each job writes only to its own element, with a place of its own, so the jobs need no lock
    // here. A failure is kept rather than thrown into the pool: if the third and the fifth file
    // both fail, the loop below reports the third, even when the fifth failed first.
    pool.run_indexed(paths.size(), [&](std::size_t i) {
        try {
            files[i].band = read_one_band(paths[i], program_version, files[i].place);
        } catch (...) {
            files[i].fault = std::current_exception();
        }
    });
    for (file_read& f : files)
        if (f.fault) {
            place = f.place;
            std::rethrow_exception(f.fault);
        }

    std::vector<band_contents> read;
    std::vector<const char*> read_from;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const char* path = paths[i];
        band_contents band = std::move(files[i].band);
        // one job: the first file names it
        if (!read.empty()) {
            const band_contents& first = read.front();
            // Each file is compared with the first alone; files that agree with it also agree with
            // one another.
            if (band.job != first.job || band.bands != first.bands || band.width != first.width ||
                band.height != first.height)
                refuse(place, error::band_other_job, path, read_from.front());
            for (const band_contents& other : read)
                if (other.band == band.band)
                    refuse(place, error::band_twice, path, band_of(band.band, band.bands));
        }
        read.push_back(std::move(band));
        read_from.push_back(path);
    }
    // every band once, in band order
    const uint32_t bands = read.front().bands;
    std::vector<band_contents> ordered(bands);
    std::vector<bool> present(bands, false);
    for (band_contents& band : read) {
        // Band numbers start at 1, so band 3 of 4 goes to index 2. Doubles were refused above, so
        // no band is overwritten here.
        present[band.band - 1] = true;
        ordered[band.band - 1] = std::move(band);
    }
    // With files for bands 1, 2 and 4 of 4 the refusal says "3 of 4"; when several are missing,
    // the lowest is named.
    for (uint32_t k = 1; k <= bands; ++k)
        if (!present[k - 1])
            refuse(place, error::band_missing, {}, band_of(k, bands));
    return ordered;
}

statistics merge_bands(const global_info& g, const scene_hierarchy* hierarchy, const std::vector<band_contents>& bands,
                       image_output& image, thread_pool& pool, const farm_run& run, std::ostream& err,
                       farm_place& place)
{
    supersample_map pixels(g);
    statistics work{};
    // the image the bands' text and options describe is the one they traced
    for (const band_contents& band : bands)
        if (band.width != g.image.x_res || band.height != g.image.y_res || band.adaptive != pixels.adaptive())
            refuse(place, error::band_corrupt, "band " + band_of(band.band, band.bands));
    for (const band_contents& band : bands) {
        work.add(band.counters);
        // the adaptive form's picture, put together from the bands' rows
        if (pixels.adaptive() && band.width > 0)
            for (int row = band.first_row; row < band.end_row; ++row)
                pixels.set_noise_free_row(
                    row, band.noise_free.data() + 3 * static_cast<std::size_t>(band.width) *
                                                     static_cast<std::size_t>(row - band.first_row));
    }
    progress_display progress(err, run.progress, g.image.x_res, g.image.y_res, run.threads);
    progress.start();
    try {
        merge_band_rows(g, hierarchy, rows_of(bands), pixels, image, progress, pool, run.threads);
    } catch (const damaged_band_row& damaged) {
        // The exception knows only the row of the image, so the band is found by its range, whose
        // end is exclusive. A row that no band holds passes the exception on unchanged.
        for (const band_contents& band : bands)
            if (damaged.row >= band.first_row && damaged.row < band.end_row)
                refuse(place, error::band_corrupt, "band " + band_of(band.band, band.bands));
        throw;
    }
    progress.finish();
    return work;
}

} // namespace lumivex
