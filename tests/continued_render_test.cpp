// A render stopped half way and run again with -continue must end with
// exactly the image and the report of a render never stopped, whatever
// stopped it; and a render of something else must not take its state.
#include "app/process_boundary.h"
#include "app/resume_state.h"
#include "app/run.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lumivex {
namespace {

namespace fs = std::filesystem;
using testing::run_result;
using testing::slurp;

// The same text is rendered and later hashed by job_digest, which keeps the digest the test
// computes in step with the one in the state file.
const std::string scene = testing::read_source_file("scenes/showcase.scn");
// The size is repeated where the state is read back and in the least size stop_render waits for,
// so those places must change with it.
const std::vector<std::string> image_options{"-xres", "300", "-yres", "200", "-aa", "2", "-progress", "none"};

run_options every_row_kept(unsigned threads)
{
    run_options options;
    options.threads = threads;
    // With no waiting time between saves, a render stopped early already has rows in its state.
    options.checkpoint_interval = std::chrono::milliseconds(0);
    return options;
}

int render(const std::string& text, const std::vector<std::string>& args, const run_options& options,
           std::string* report = nullptr, std::string* notes = nullptr)
{
    std::vector<const char*> argv{"lumivex"};
    // These are pointers into the caller's strings, which outlive the call. The closing null is
    // not counted, hence the size less one below.
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    std::istringstream in(text);
    std::ostringstream out, err;
    const int status = run_lumivex(static_cast<int>(argv.size() - 1), argv.data(), in, out, err, options);
    if (report != nullptr)
        *report = out.str();
    if (notes != nullptr)
        *notes = err.str();
    return status;
}

// The render started in a process of its own, with the program's signal
// handling, and stopped by the signal once its state holds at least one
// row; the state's size after it ended.
std::uintmax_t stop_render(const std::vector<std::string>& args, int signal_number, const std::string& state,
                           unsigned threads = 2)
{
    const pid_t child = fork();
    if (child == 0) {
        // Called in the child alone, so the test runner's own signal handling stays as it was.
        guard_process_boundary();
        // _exit skips the exit handlers and buffered output that the child inherited from the test
        // runner by fork.
        _exit(render(scene, args, every_row_kept(threads)));
    }
    // a header and one row (of 300 pixels) at least
    const std::uintmax_t enough = 84 + 66 + 900 + 32;
    // At least ten seconds in all, 20000 waits of 500 microseconds; after that the signal is sent
    // even if no row was seen.
    for (int i = 0; i < 20000; ++i) {
        std::error_code ignored;
        if (fs::exists(state) && fs::file_size(state, ignored) >= enough)
            break;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    kill(child, signal_number);
    int status = 0;
    waitpid(child, &status, 0);
    // The child must die of the signal rather than exit with a status, so a handler that saves or
    // tidies up still has to let the signal end the process. Having waited, the caller can also
    // rely on the state file no longer changing.
    EXPECT_TRUE(WIFSIGNALED(status)) << "the render ended before it was stopped";
    std::error_code ignored;
    return fs::exists(state) ? fs::file_size(state, ignored) : 0;
}

struct stop_case {
    const char* what;
    int signal_number;
    const char* image;
    bool power_cut;   // the last record of the state cut short, as a power cut leaves it
    std::vector<std::string> more{};
    unsigned threads = 2;   // of the render stopped
};

// GoogleTest calls this to show the parameter, so a failure names the case instead of printing its
// bytes.
void PrintTo(const stop_case& c, std::ostream* os) { *os << c.what; }

class stopped_render : public ::testing::TestWithParam<stop_case> {};

// An unbroken render without -continue sets the expected image and report. The same job is then
// stopped by a signal, its state inspected, and the job run again to the end. The stopped run uses
// two threads or one and the last run three, so the state may not depend on the thread count.
TEST_P(stopped_render, continued_gives_the_bytes_and_the_report_of_a_render_never_stopped)
{
    const stop_case& c = GetParam();
    std::vector<std::string> args = image_options;
    args.insert(args.end(), {"-o", c.image});
    args.insert(args.end(), c.more.begin(), c.more.end());
    const testing::scratch_directory folder;
    std::string whole_report;
    ASSERT_EQ(render(scene, args, every_row_kept(3), &whole_report), 0);
    const std::string whole_image = slurp(c.image);
    // Otherwise the last comparison could read the reference image back and pass without a
    // continued one.
    fs::remove(c.image);

    args.push_back("-continue");
    const std::string state = resume_state_path(c.image);
    const std::uintmax_t kept = stop_render(args, c.signal_number, state, c.threads);
    ASSERT_GT(kept, 0u) << "the stopped render left no state";
    resume_point point;
    // the stopped render was half way: some rows done, not all
    std::vector<std::string> shaping{"-xres", "300", "-yres", "200", "-aa", "2"};
    shaping.insert(shaping.end(), c.more.begin(), c.more.end());
    ASSERT_EQ(read_resume_state(state, job_digest(scene, shaping), 300, 200, point), resume_found::usable);
    EXPECT_GT(point.rows, 0);
    EXPECT_LT(point.rows, 200);
    // Done after the state has been read intact. A row has 900 bytes of pixels, so losing 100
    // damages just the last record, and the rows before it remain of use.
    if (c.power_cut)
        fs::resize_file(state, kept - 100);

    std::string report;
    ASSERT_EQ(render(scene, args, every_row_kept(3), &report), 0);
    EXPECT_EQ(report, whole_report);
    EXPECT_TRUE(slurp(c.image) == whole_image) << "the continued image differs";
    EXPECT_FALSE(fs::exists(state)) << "the state of a finished render is left";
}

// SIGKILL cannot be caught, so those cases depend entirely on what was saved while rendering; the
// other signals give a handler the chance to run.
INSTANTIATE_TEST_SUITE_P(
    Farm, stopped_render,
    ::testing::Values(stop_case{"SIGINT, PNG", SIGINT, "image.png", false},
                      stop_case{"SIGTERM, TARGA", SIGTERM, "image.tga", false},
                      stop_case{"SIGHUP, raw", SIGHUP, "image.raw", false},
                      stop_case{"SIGKILL, PNG", SIGKILL, "image.png", false},
                      stop_case{"a power cut in the middle of a record, TARGA", SIGKILL, "image.tga", true},
                      stop_case{"adaptive samples, one thread", SIGTERM, "image.png", false, {"-aathreshold", "8"}, 1}));

// Passing -continue with no earlier state must be harmless, so that a script can give it each
// time.
TEST(ContinuedRender, a_first_render_with_continue_is_a_plain_render_and_leaves_no_state)
{
    std::vector<std::string> args = image_options;
    args.insert(args.end(), {"-o", "image.tga"});
    const testing::scratch_directory folder;
    std::string plain;
    ASSERT_EQ(render(scene, args, every_row_kept(2), &plain), 0);
    const std::string plain_image = slurp("image.tga");
    args.push_back("-continue");
    std::string continued;
    ASSERT_EQ(render(scene, args, every_row_kept(2), &continued), 0);
    EXPECT_EQ(continued, plain);
    EXPECT_TRUE(slurp("image.tga") == plain_image);
    EXPECT_FALSE(fs::exists(resume_state_path("image.tga")));
}

TEST(ContinuedRender, the_state_of_another_scene_is_set_aside_with_a_note)
{
    std::vector<std::string> args = image_options;
    args.insert(args.end(), {"-o", "image.png", "-continue"});
    const testing::scratch_directory folder;
    stop_render(args, SIGKILL, resume_state_path("image.png"));
    // another scene under the same image name
    const std::string other = scene + "SPHERE ( POS ( 0 3 0 ) RADIUS 0.2 )\n";
    std::string report, notes;
    ASSERT_EQ(render(other, args, every_row_kept(2), &report, &notes), 0);
    EXPECT_NE(notes.find("image.png: the render stopped before was of another scene or other options: starting over"),
              std::string::npos)
        << notes;
    const std::string continued = slurp("image.png");
    std::vector<std::string> plain_args = image_options;
    plain_args.insert(plain_args.end(), {"-o", "plain.png"});
    std::string plain_report;
    ASSERT_EQ(render(other, plain_args, every_row_kept(2), &plain_report), 0);
    // Had any rows of the old scene been reused, the image would differ from this fresh render,
    // even though the note was printed.
    EXPECT_TRUE(continued == slurp("plain.png"));
}

} // namespace
} // namespace lumivex
