/*
 * Turns the importer's command line into import_options, and prints the help text.
 * parse_import_options takes words one at a time from an argument_list: for a word found in
 * option_rules it calls the rule's function, which takes the option's values from the same list
 * and stores them, and any other accepted word is the model's path. Conflicts between options and
 * a missing model are looked for only after the last word. Refusals throw import_error, so a
 * caller never receives half-read options.
 */
#include "tools/import_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <span>

namespace lumivex {

namespace {

// It does not return, so the code after a check may rely on what was checked.
[[noreturn]] void refuse(const std::string& what) { throw import_error(what); }

// A finite number written whole, as strtod reads it.
double number_of(const char* option, const char* text)
{
    char* end = nullptr;
    // strtod sets errno on failure but does not clear it on success, so an ERANGE left from before
    // would refuse a good number.
    errno = 0;
    const double v = std::strtod(text, &end);
    // The tests refuse, in turn, text with no number at its start, a tail as in "12cm", the "inf"
    // and "nan" that strtod accepts, and a number outside the range of a double where the library
    // reports it.
    if (end == text || *end != '\0' || !std::isfinite(v) || errno == ERANGE)
        refuse(std::string(option) + " takes numbers: '" + text + "' is not one");
    return v;
}

// The arguments still to be read, one option and its values at a time.
class argument_list {
public:
    // Skips the program's name, and is empty when argc is 0. The span only views argv, which must
    // outlive the list.
    argument_list(int argc, const char* const* argv) : args_(argv + 1, argc > 0 ? argc - 1 : 0) {}

    bool done() const { return next_ >= args_.size(); }
    // Checks nothing: call it only while done() is false.
    const char* take() { return args_[next_++]; }

    // The next word is the value whatever it looks like, so that "-translate -1 0 2" can take a
    // negative number; "-o -scene" likewise names a file "-scene".
    const char* value(const char* option, const char* what)
    {
        if (done())
            refuse(std::string(option) + " needs " + what);
        return take();
    }

    double number(const char* option, const char* what) { return number_of(option, value(option, what)); }

    vector three(const char* option)
    {
        // Each call takes the next word, so these lines must stay in the order X, Y, Z.
        const double x = number(option, "three numbers: X Y Z");
        const double y = number(option, "three numbers: X Y Z");
        const double z = number(option, "three numbers: X Y Z");
        return {x, y, z};
    }

private:
    std::span<const char* const> args_;
    std::size_t next_ = 0;
};

struct option_rule {
    const char* name;
    // Called once the option's own word is taken. It must take exactly the option's values, since
    // the next word left is read as an option or a model.
    void (*read)(argument_list& args, import_options& o);
};

// An option given twice keeps its last value. The placement options each fill a field of their
// own, so their order on the command line is not recorded: "-scale 2 -up z" and "-up z -scale 2"
// store the same.
const option_rule option_rules[] = {
    {"-o", [](argument_list& a, import_options& o) { o.output = a.value("-o", "the path of the scene file"); }},
    {"-scene", [](argument_list&, import_options& o) { o.complete_scene = true; }},
    {"-fit",
     [](argument_list& a, import_options& o) {
         const double size = a.number("-fit", "a size");
         if (!(size > 0.0))
             refuse("-fit takes a size above 0");
         o.where.fit = size;
     }},
    {"-up",
     [](argument_list& a, import_options& o) {
         const std::string axis = a.value("-up", "an axis: y or z");
         if (axis != "y" && axis != "z" && axis != "Y" && axis != "Z")
             refuse("-up takes y or z, the model's up axis, not '" + axis + "'");
         // The axis is one ASCII letter by now, and bit 0x20 makes it lower case: 'Z' (0x5A)
         // becomes 'z' (0x7A), while 'y' stays as it is.
         o.where.up = static_cast<char>(axis[0] | 0x20);
     }},
    {"-scale",
     [](argument_list& a, import_options& o) {
         const double f = a.number("-scale", "a factor");
         // A negative factor is let through, unlike a negative size for -fit; 0 would shrink the
         // model to a point.
         if (f == 0.0)
             refuse("-scale takes a factor other than 0");
         o.where.scale = f;
     }},
    {"-translate", [](argument_list& a, import_options& o) { o.where.translate = a.three("-translate"); }},
    {"-rotate", [](argument_list& a, import_options& o) { o.where.rotate = a.three("-rotate"); }},
    {"-smooth",
     [](argument_list& a, import_options& o) {
         const double degrees = a.number("-smooth", "an angle in degrees");
         if (!(degrees >= 0.0 && degrees <= 180.0))
             refuse("-smooth takes an angle from 0 to 180 degrees");
         o.normals = normals_choice::computed;
         o.smooth_degrees = degrees;
     }},
    {"-flat", [](argument_list&, import_options& o) { o.normals = normals_choice::none; }},
    {"-help", [](argument_list&, import_options& o) { o.help = true; }},
    {"--help", [](argument_list&, import_options& o) { o.help = true; }},
    {"-h", [](argument_list&, import_options& o) { o.help = true; }},
    {"--version", [](argument_list&, import_options& o) { o.version = true; }},
};

// Only a whole word matches. Null means that the word is a model or an unknown option, which the
// caller tells apart.
const option_rule* find_option(const char* word)
{
    for (const option_rule& rule : option_rules)
        if (std::strcmp(rule.name, word) == 0)
            return &rule;
    return nullptr;
}

} // namespace

import_options parse_import_options(int argc, const char* const* argv)
{
    import_options o;
    argument_list args(argc, argv);
    // Kept apart from o.normals, which holds only the later of the two choices and cannot show
    // that both were given.
    bool smooth = false, flat = false;
    while (!args.done()) {
        const char* word = args.take();
        if (const option_rule* rule = find_option(word)) {
            rule->read(args, o);
            smooth = smooth || std::strcmp(word, "-smooth") == 0;
            flat = flat || std::strcmp(word, "-flat") == 0;
            continue;
        }
        // A lone "-" passes as a model name. A number too many is refused here if negative: in
        // "-scale 2 -3" the -3 is reported as an unknown option.
        if (word[0] == '-' && word[1] != '\0')
            refuse(std::string(word) + " is not an option: see --help");
        if (!o.model.empty())
            refuse("more than one model named ('" + o.model + "' and '" + word + "'): give one");
        o.model = word;
    }
    // This comes before the checks below, so that --help alone is not refused for want of a model.
    // A bad word anywhere on the line has still thrown by now.
    if (o.help || o.version)
        return o;
    if (smooth && flat)
        refuse("-smooth and -flat exclude each other: give one");
    if (o.model.empty())
        refuse("no model named: lumivex-import [options] MODEL, see --help");
    return o;
}

// The options, their order and their defaults are written out by hand here, so a change to
// option_rules needs one here too.
void print_import_help(std::ostream& out)
{
    out << "Usage: lumivex-import [options] MODEL\n"
           "\n"
           "Turns a model file (OBJ with its MTL, STL, PLY, glTF and GLB, 3DS, OFF,\n"
           "Collada and every other format of the Open Asset Import Library) into\n"
           "scene text for lumivex: one TRIANGLE or SMOOTH_TRIANGLE per face, grouped\n"
           "by material, each material's colour as DEFAULT attributes.\n"
           "\n"
           "Options:\n"
           "  -o FILE                 write the scene to FILE (default: standard output)\n"
           "  -scene                  a complete scene around the model: an observer\n"
           "                          that frames it, two lamps, a floor, a sky and\n"
           "                          FILE_NAME; without it, only the model\n"
           "  -up y|z                 the model's up axis (default y); with z, the\n"
           "                          model is turned so that its +z points up (+y)\n"
           "  -rotate X Y Z           turn the model about x, then y, then z, by degrees\n"
           "  -fit SIZE               scale the model so that its largest side is SIZE,\n"
           "                          centred on the origin and standing on y = 0\n"
           "  -scale F                multiply every coordinate by F\n"
           "  -translate X Y Z        move the model by X Y Z\n"
           "                          (applied in this order: -up, -rotate, -fit,\n"
           "                          -scale, -translate)\n"
           "  -smooth DEGREES         compute a normal at each corner from the faces\n"
           "                          that meet there, blending across edges up to\n"
           "                          DEGREES sharp; sharper edges stay creased\n"
           "  -flat                   plain triangles, whatever normals the model holds\n"
           "                          (without -smooth or -flat: the model's own normals\n"
           "                          where it has them)\n"
           "  -h, -help, --help       print this summary and exit\n"
           "  --version               print the program and its version, and exit\n"
           "\n"
           "Faces without area are skipped and counted in the header comment.\n"
           "Exit status: 0 after writing the scene, 1 after an error, which is\n"
           "reported as one line on standard error; nothing is written then.\n"
           "Example:  lumivex-import model.stl -up z -scene | lumivex -o model.png\n"
           "More: docs/importing.md, or man lumivex-import.\n";
}

} // namespace lumivex
