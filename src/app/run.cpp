#include "app/run.h"

#include "app/command_line.h"
#include "app/continued_render.h"
#include "app/error_hints.h"
#include "app/farm.h"
#include "app/statistics_report.h"
#include "base/memory_room.h"
#include "base/report.h"
#include "base/statistics.h"
#include "base/version.h"
#include "geometry/bbox.h"
#include "geometry/object.h"
#include "image/image_file.h"
#include "scan/scan.h"
#include "scene/record_arena.h"
#include "scene/scene_reader.h"
#include "scene/settings.h"
#include "scene/words_ahead.h"
#include "trace/list_hierarchy.h"
#include "trace/observer.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace lumivex {

namespace {

constexpr const char* version = lumivex_version;

// Everything one run makes; released when the run ends.
struct run_state {
    explicit run_state(std::size_t record_bytes) : arena(record_bytes) {}

    global_info g;
    record_arena arena;
    scene_hierarchy hierarchy;   // over the world's long lists, or the packed runs of a walk
    statistics work{};
    // before the image: a PNG still being compressed on it is finished first
    std::optional<thread_pool> pool;
    image_output image;
    command_options command;
    std::ifstream scene_file;
    word_position word;
    bool reading_scene = false;
    int scene_error = 0;   // errno of a scene file that cannot be read
    farm_place farm;       // the band file a merge refused
};

void print_banner(std::ostream& out)
{
    out << "\n"
           "Lumivex: a batch ray tracer for still images\n"
           "Version "
        << version
        << "\n"
           "Ported to the PC, with TARGA output\n"
           "\n";
}

void print_version(std::ostream& out, const run_options& options)
{
    out << options.program << " " << version << " (" << options.build << " build)\n";
}

bool reads_standard_input(const command_options& command)
{
    return command.scene_path == nullptr || std::strcmp(command.scene_path, "-") == 0;
}

// The scene: the file named on the command line, or standard input.
std::istream& open_scene(run_state& run, std::istream& standard_input)
{
    if (reads_standard_input(run.command))
        return standard_input;
    const char* path = run.command.scene_path;
    // a directory opens like a file but reads as nothing
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        run.scene_error = EISDIR;
        fatal_error(error::scene_file_unreadable);
    }
    errno = 0;
    run.scene_file.open(path, std::ios::binary);
    if (!run.scene_file.is_open()) {
        run.scene_error = errno;
        fatal_error(error::scene_file_unreadable);
    }
    return run.scene_file;
}

progress_style chosen_progress(const command_options& command, const run_options& options)
{
    if (command.progress != progress_style::automatic)
        return command.progress;
    return options.error_is_terminal ? progress_style::bar : progress_style::classic;
}

unsigned thread_count(const run_state& run, const run_options& options)
{
    return run.command.threads != 0 ? run.command.threads : options.threads;
}

// The size of a scene that is a regular file, which is read ahead of its
// statements; none for a pipe or a terminal, read only as far as the
// statements need.  A size that cannot be told counts as none: it only
// sets how many threads read.
std::optional<std::uintmax_t> regular_scene_size(const run_state& run, const run_options& options)
{
    if (reads_standard_input(run.command))
        return options.regular_input_size;
    std::error_code failed;
    if (!std::filesystem::is_regular_file(run.command.scene_path, failed))
        return std::nullopt;
    const std::uintmax_t size = std::filesystem::file_size(run.command.scene_path, failed);
    return failed ? 0 : size;
}

// The threads that read a scene of size bytes ahead: one that reads, one
// that makes the records' room ahead, and a lexer for each piece, as many as
// keep ahead of the parser, no more than -threads and the CPU mask give.  A
// small scene is read on few, and one of a single piece on the calling
// thread alone: making threads it cannot use takes longer than its reading.
unsigned reading_threads(std::uintmax_t size, unsigned threads)
{
    if (size <= ahead_piece_size)
        return 1;
    const std::uintmax_t lexers = std::min<std::uintmax_t>(size / ahead_piece_size + 1, ahead_lexers);
    return static_cast<unsigned>(std::min<std::uintmax_t>(threads, lexers + 2));
}

// The scene read from scene: one read ahead by a run of several threads is
// turned into words on threads of its own, with the small stacks that lexing
// needs; they end with the reading, before the run's pool is made.
void read_scene_words(run_state& run, std::istream& scene, std::ostream& out, const run_options& options,
                      std::optional<std::uintmax_t> ahead_size)
{
    // the threads end first, however the reading ends: a job of theirs may
    // still work on the chunk made ahead
    struct faults_ahead_end {
        record_arena& arena;
        ~faults_ahead_end() { arena.fault_ahead(nullptr); }
    } faults_end{run.arena};
    std::optional<thread_pool> lexing;
    const unsigned readers = ahead_size ? reading_threads(*ahead_size, thread_count(run, options)) : 1;
    if (readers > 1)
        lexing.emplace(readers, ahead_stack_bytes);
    run.reading_scene = true;
    run.arena.fault_ahead(lexing ? &*lexing : nullptr);
    read_scene(run.g, run.arena, scene, out, &run.word, lexing ? &*lexing : nullptr);
    run.reading_scene = false;
}

// The scene read from scene, the options of argv applied, and every set-up
// step before the image is opened; the hierarchy or the packed runs the
// search goes through, or none.
const scene_hierarchy* set_up_scene(run_state& run, std::istream& scene, int argc, const char* const* argv,
                                    std::ostream& out, const run_options& options,
                                    std::optional<std::uintmax_t> ahead_size = std::nullopt)
{
    global_info& g = run.g;
    set_defaults(g);
    read_scene_words(run, scene, out, options, ahead_size);
    // options override the scene's settings, and are judged only after it was read
    read_command_line(g, argc, argv, out);
    if (run.command.output_path != nullptr)
        g.image.file_name = run.command.output_path;
    g.aa.grid = run.command.aa_grid;
    g.aa.threshold = run.command.aa_threshold;
    // the run's one pool, for the records' preparation, the hierarchy's
    // build, the rows and a PNG's compression, as many threads as -threads
    // and the CPU mask give, even where the image has fewer rows for the
    // scan: the set-up of a large scene takes them all; a merge made it before
    if (!run.pool)
        run.pool.emplace(thread_count(run, options));
    thread_pool& pool = *run.pool;
    const parallel_jobs on_the_pool = [&pool](std::size_t count, const auto& job) { pool.run_indexed(count, job); };
    extent_pass(g.scene.world);
    view_setup(g.view, g.image);
    prepare_pass(g.scene.world, on_the_pool);
    // long lists get a hierarchy, which changes the speed of a search, never its answer
    const scene_hierarchy* hierarchy = nullptr;
    if (options.hierarchy && !run.command.plain_walk)
        run.hierarchy = build_scene_hierarchy(g.scene.world, on_the_pool);
    // without long lists, the walk tests runs of one kind from compact copies
    if (options.packed_runs && run.hierarchy.long_lists == 0)
        run.hierarchy.runs = packed_runs(g.scene.world);
    if (run.hierarchy.long_lists > 0 || !run.hierarchy.runs.empty())
        hierarchy = &run.hierarchy;
    // the scene is not read again from here on
    run.scene_file.close();
    observer_basis(g);
    return hierarchy;
}

// The run's one pool, for the rows and a PNG's compression, as many threads as
// the scan uses; then the image.
void open_image(run_state& run)
{
    output_request request;
    request.to_standard_output = run.command.output_path != nullptr && std::strcmp(run.command.output_path, "-") == 0;
    if (request.to_standard_output)
        request.format = run.command.format.value_or(image_format::png);
    else if (run.command.output_path != nullptr)
        request.format = format_for_extension(run.command.output_path);
    request.png_level = run.command.png_level;
    request.jobs = &*run.pool;
    run.image.open_output(run.g.image, request);
}


// The bound of a row's fold, and of all the rows in flight together.
row_memory rows_in_flight(const run_options& options)
{
    row_memory memory{options.fold_bound, options.rows_in_flight_bytes};
    if (memory.budget == 0)
        memory.budget = memory_room() / 4;
    if (options.keep_one_ray_trees)
        memory.one_ray_trees = options.one_ray_tree_bytes != 0 ? options.one_ray_tree_bytes : memory.budget / 2;
    return memory;
}

farm_run farm_settings(const run_state& run, const run_options& options)
{
    return {version, thread_count(run, options), options.fold_bound, chosen_progress(run.command, options)};
}

// -band: the scene read whole, since the band carries it, then one band traced.
void band_sequence(run_state& run, std::istream& scene, int argc, const char* const* argv, std::ostream& out,
                   std::ostream& err, const run_options& options)
{
    band_job_text job{read_scene_text(scene), image_shaping_options(argc, argv)};
    std::istringstream text(job.scene_text);
    const scene_hierarchy* hierarchy = set_up_scene(run, text, argc, argv, out, options);
    run.work = write_band(run.g, hierarchy, run.command, job, *run.pool, farm_settings(run, options), err, run.farm);
    print_statistics(out, run.g, run.work);
}

// -merge: the scene and the options that shape the image come from the band
// files; the rest of the command line is the merge's own.
void merge_sequence(run_state& run, int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                    const run_options& options)
{
    // the run's one pool, made before the scene is known to read the band
    // files that carry it: as many threads as -threads and the CPU mask give
    run.pool.emplace(thread_count(run, options));
    const std::vector<band_contents> bands = read_band_files(run.command.band_paths, version, *run.pool, run.farm);
    std::vector<const char*> job_argv{argc > 0 ? argv[0] : options.program};
    for (const std::string& option : bands.front().options)
        job_argv.push_back(option.c_str());
    command_options job;
    read_run_options(job, static_cast<int>(job_argv.size()), job_argv.data(), out);
    run.command.aa_grid = job.aa_grid;
    run.command.aa_threshold = job.aa_threshold;
    std::istringstream text(bands.front().scene_text);
    const scene_hierarchy* hierarchy =
        set_up_scene(run, text, static_cast<int>(job_argv.size()), job_argv.data(), out, options);
    // an argument that is no option is judged as always, after the scene
    read_command_line(run.g, argc, argv, out);
    open_image(run);
    run.work = merge_bands(run.g, hierarchy, bands, run.image, *run.pool, farm_settings(run, options), err, run.farm);
    run.image.close_output();
    print_statistics(out, run.g, run.work);
}

// -continue: the scene read whole, since its digest names the render that
// may be continued, then the render, from where it stopped if it did.
void continued_sequence(run_state& run, std::istream& scene, int argc, const char* const* argv, std::ostream& out,
                        std::ostream& err, const run_options& options)
{
    const std::string text = read_scene_text(scene);
    const band_digest job = job_digest(text, image_shaping_options(argc, argv));
    std::istringstream input(text);
    const scene_hierarchy* hierarchy = set_up_scene(run, input, argc, argv, out, options);
    const farm_run how = farm_settings(run, options);
    open_image(run);
    run.work = render_continued(
        run.g, hierarchy, run.image, job,
        {*run.pool, how.threads, how.progress, rows_in_flight(options), options.checkpoint_interval, options.program},
        err);
    print_statistics(out, run.g, run.work);
}

// The run sequence; every fault ends it through fatal_error.
void run_sequence(run_state& run, int argc, const char* const* argv, std::istream& standard_input,
                  std::ostream& out, std::ostream& err, const run_options& options)
{
    global_info& g = run.g;
    print_banner(out);
    // no input line is read yet
    g.line_no = -1;
    read_run_options(run.command, argc, argv, out);
    if (run.command.merging) {
        merge_sequence(run, argc, argv, out, err, options);
        return;
    }
    std::istream& scene = open_scene(run, standard_input);
    if (reads_standard_input(run.command) && options.input_is_terminal)
        err << options.program << ": reading the scene from standard input; end it with Ctrl-D (see "
            << options.program << " --help)\n";
    if (run.command.band != 0) {
        band_sequence(run, scene, argc, argv, out, err, options);
        return;
    }
    if (run.command.continued) {
        continued_sequence(run, scene, argc, argv, out, err, options);
        return;
    }
    const scene_hierarchy* hierarchy =
        set_up_scene(run, scene, argc, argv, out, options, regular_scene_size(run, options));
    const unsigned threads = thread_count(run, options);
    open_image(run);
    run.work = scan_image(g, hierarchy, run.image, err, *run.pool, threads, chosen_progress(run.command, options),
                          rows_in_flight(options));
    run.image.close_output();
    print_statistics(out, g, run.work);
}

// Writes out what the streams hold.  A write that failed on either of them
// (a full disk, a closed pipe) loses part of the report: the run then fails,
// with a line saying so on standard error where it can still be written.
int finish_streams(std::ostream& out, std::ostream& err, int status, const char* program)
{
    out.flush();
    err.flush();
    const bool out_failed = !out.good();
    const bool err_failed = !err.good();
    if (!out_failed && !err_failed)
        return status;
    err.clear();
    err << "\n" << program << ": write error on " << (out_failed ? "standard output" : "standard error") << "\n";
    err.flush();
    return 1;
}

// The classic report on standard output; and, unless the run is one that
// old scripts may read byte for byte, one line that explains it.
void report_failure(run_state& run, const fatal_stop& stop, std::ostream& out, std::ostream& err,
                    const run_options& options)
{
    print_fatal_report(out, run.g.line_no, stop.kind, stop.location);
    if (!options.error_is_terminal && !run.command.beyond_classic)
        return;
    error_place place;
    if (!reads_standard_input(run.command))
        place.scene_name = run.command.scene_path;
    if (run.reading_scene)
        place.word = &run.word;
    place.output_path = run.command.output_path != nullptr ? run.command.output_path : run.g.image.file_name;
    place.system_error = stop.name == error::scene_file_unreadable ? run.scene_error : run.image.system_error();
    if (run.farm.system_error != 0)
        place.system_error = run.farm.system_error;
    if (!run.farm.band_file.empty())
        place.band_file = run.farm.band_file.c_str();
    if (!run.farm.detail.empty())
        place.band_detail = run.farm.detail.c_str();
    if (run.command.unknown_option != nullptr) {
        place.argument = run.command.unknown_option;
        place.suggestion = option_suggestion(run.command.unknown_option);
    }
    out.flush();
    print_error_hint(err, options.program, stop.name, place);
}

} // namespace

int run_lumivex(int argc, const char* const* argv, std::istream& scene, std::ostream& out, std::ostream& err,
                const run_options& options)
{
    // help and version need no scene
    switch (find_info_request(argc, argv)) {
    case info_request::help:
        print_help(out, argc > 0 && argv[0] != nullptr ? argv[0] : options.program);
        return finish_streams(out, err, 0, options.program);
    case info_request::version:
        print_version(out, options);
        return finish_streams(out, err, 0, options.program);
    case info_request::none:
        break;
    }
    // with -o - standard output is the image's: its text goes with the progress
    std::ostream& text = image_to_standard_output(argc, argv) ? err : out;
    run_state run(options.record_bytes);
    int status = 0;
    try {
        run_sequence(run, argc, argv, scene, text, err, options);
    } catch (const fatal_stop& stop) {
        // the image keeps its header and every completed row
        run.image.abandon();
        report_failure(run, stop, text, err, options);
        status = 1;
    } catch (const std::bad_alloc&) {
        run.image.abandon();
        report_failure(run, stop_of(error::out_of_memory), text, err, options);
        status = 1;
    } catch (...) {
        // a fault of the program itself; it still ends as a report
        run.image.abandon();
        report_failure(run, stop_of(error::unforeseen_exception), text, err, options);
        status = 1;
    }
    return finish_streams(out, err, status, options.program);
}

} // namespace lumivex
