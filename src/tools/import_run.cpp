/*
 * Runs the import from the command line to the exit status: it parses the options, answers a
 * request for help or the version, and otherwise reads, places and writes the model. The steps
 * report failure by throwing, and run_lumivex_import alone turns an exception into a line on err
 * and status 1.
 */
#include "tools/import_run.h"

#include "base/version.h"
#include "image/output_file.h"
#include "tools/import_options.h"
#include "tools/import_normals.h"
#include "tools/import_reader.h"
#include "tools/import_scene_text.h"

#include <cerrno>
#include <cstring>

namespace lumivex {

namespace {

void write_to_file(const scene_text& text, const std::string& path)
{
    output_file file;
    if (!file.open(path))
        throw import_error(path + ": cannot create: " + std::strerror(file.error()));
    const bool written = text.write([&file](const char* bytes, std::size_t n) { return file.write(bytes, n); });
    // The commit is tried only once every piece has been accepted, so a text cut short is never
    // committed.
    if (!written || !file.commit())
        throw import_error(path + ": write error: " + std::strerror(file.error()));
}

void write_to_stream(const scene_text& text, std::ostream& out)
{
    const bool written = text.write([&out](const char* bytes, std::size_t n) {
        out.write(bytes, static_cast<std::streamsize>(n));
        // A false result makes the text's buffer drop the rest instead of calling the sink again.
        return static_cast<bool>(out);
    });
    // Buffered bytes may fail only when they are pushed out, so the stream is tested after the
    // flush.
    out.flush();
    if (!written || !out)
        throw import_error(std::string("standard output: write error: ") +
                           (errno != 0 ? std::strerror(errno) : "the stream failed"));
}

void import_model(const import_options& options, std::ostream& out)
{
    // The constructor of scene_text rounds the corners to its grid and decides which faces bend,
    // so placement and normals must be final before it runs. For normals_choice::from_file neither
    // branch below applies, and the normals stay as place_model turned them.
    mesh_model model = read_model(options.model);
    place_model(model, options.where, options.model);
    if (options.normals == normals_choice::computed)
        smooth_normals(model, options.smooth_degrees);
    else if (options.normals == normals_choice::none)
        drop_normals(model);
    // every check is made here, before the first byte is written
    const scene_text text(model, {options.model, options.complete_scene});
    if (options.output)
        write_to_file(text, *options.output);
    else
        write_to_stream(text, out);
}

// The model named on the command line, as the start of a report.
std::string options_model_or(int argc, const char* const* argv)
{
    for (int i = argc - 1; i > 0; --i)
        if (argv[i][0] != '-')
            return std::string(argv[i]) + ": ";
    return "";
}

} // namespace

int run_lumivex_import(int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    try {
        const import_options options = parse_import_options(argc, argv);
        if (options.help) {
            print_import_help(out);
            return 0;
        }
        if (options.version) {
            out << "lumivex-import " << lumivex_version << "\n";
            return 0;
        }
        import_model(options, out);
        return 0;
    } catch (const import_error& e) {
        err << "lumivex-import: " << e.what() << "\n";
    } catch (const std::bad_alloc&) {
        // bad_alloc is itself a std::exception, so its handler has to stand before the general one
        // to be reached.
        err << "lumivex-import: out of memory\n";
    } catch (const std::exception& e) {
        err << "lumivex-import: " << options_model_or(argc, argv) << e.what() << "\n";
    }
    return 1;
}

} // namespace lumivex
