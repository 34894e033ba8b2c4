#include "driver/run.h"

#include "driver/command_line.h"
#include "driver/report.h"
#include "driver/settings.h"
#include "driver/statistics.h"
#include "geometry/bbox.h"
#include "geometry/object.h"
#include "render/image_file.h"
#include "render/observer.h"
#include "render/packed_runs.h"
#include "render/scan.h"
#include "scene/record_arena.h"
#include "scene/scene_reader.h"

#include <new>
#include <optional>

namespace lumivex {

namespace {

void print_banner(std::ostream& out)
{
    out << "\n"
           "Lumivex: a batch ray tracer for still images\n"
           "Version 1.6\n"
           "Ported to the PC, with TARGA output\n"
           "\n";
}

// The run sequence; every fault ends it through fatal_error.
void run_sequence(global_info& g, record_arena& arena, image_output& image, int argc, const char* const* argv,
                  std::istream& scene, std::ostream& out, std::ostream& err, const run_options& options)
{
    print_banner(out);
    set_defaults(g);
    read_scene(g, arena, scene, out);
    // options override the scene's settings, and are judged only after it was read
    read_command_line(g, argc, argv, out);
    extent_pass(g.world);
    view_setup(g);
    prepare_pass(g.world);
    // the scene is not read again from here on
    observer_basis(g);
    image.open_output(g);
    // compact copies of the runs for the search, dropped when the scan ends
    std::optional<packed_runs> packed;
    if (options.packed_runs)
        packed.emplace(g.world);
    g.stats = scan_image(g, image, err, options.threads, options.fold_bound);
    image.close_output();
    print_statistics(out, g);
}

} // namespace

int run_lumivex(int argc, const char* const* argv, std::istream& scene, std::ostream& out, std::ostream& err,
                const run_options& options)
{
    // everything the run makes belongs to these and is released when it ends
    global_info g;
    record_arena arena;
    image_output image;
    int status = 0;
    try {
        run_sequence(g, arena, image, argc, argv, scene, out, err, options);
    } catch (const fatal_stop& stop) {
        // the image keeps its header and every completed row
        image.abandon();
        print_fatal_report(out, g.line_no, stop.kind, stop.location);
        status = 1;
    } catch (const std::bad_alloc&) {
        image.abandon();
        print_fatal_report(out, g.line_no, malloc_failure, 803);
        status = 1;
    }
    out.flush();
    err.flush();
    return status;
}

} // namespace lumivex
