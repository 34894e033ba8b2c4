/*
 * Interprets the program's arguments through one static table whose rows say whether an option
 * takes a value and which function applies it. read_run_options fills command_options first;
 * read_command_line then writes into global_info, so its values replace those the scene set. Each
 * walk over argv keeps one rule: a known option that takes a value swallows the next argument, so
 * all agree on what is an option, a value or a file. Bad input ends in fatal_error, which the code
 * after it expects not to return. command_options keeps pointers into argv, which must outlive it.
 */
#include "app/command_line.h"

#include "base/numeric.h"
#include "base/report.h"
#include "image/image_file.h"
#include "scene/lexer.h"

#include <cctype>
#include <cstdint>
#include <vector>
#include <string>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

namespace lumivex {

int16_t parse_int16(const char* text)
{
    // The cast matters: isspace is undefined for a negative char other than EOF, which is what a
    // byte above 127 gives where char is signed.
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    bool negative = false;
    // Steps past a plus as well as a minus, so the loop below starts at the first digit. A second
    // sign stops that loop at once and the result is 0.
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    // accumulate toward the sign, stopping at the 64-bit limit
    constexpr int64_t lowest = std::numeric_limits<int64_t>::min();
    constexpr int64_t highest = std::numeric_limits<int64_t>::max();
    int64_t value = 0;
    // The bound is tested before multiplying, since signed overflow is undefined. For digit 8 the
    // upper bound is 922337203685477579, so a value of 922337203685477580 saturates, while digit 7
    // still fits. Once at a limit, further digits leave it there.
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
        const int digit = *text - '0';
        if (negative)
            value = value < (lowest + digit) / 10 ? lowest : value * 10 - digit;
        else
            value = value > (highest - digit) / 10 ? highest : value * 10 + digit;
    }
    // The cut comes last, so a large number can change sign: 40000 becomes -25536, which the size
    // setters refuse, and 65536 becomes 0.
    return low_16_bits(value);
}

namespace {

// What the options after the scene carry to the end of their pass.
struct image_options {
    // Follows the last -aspect given; read_command_line acts on it after its loop.
    bool square_aspect = false;
};

// One option: its name, the name of its value (null when it takes none), the
// check of its "too few parameters", and what it does in the pass it
// belongs to (the other one is null).
struct option_row {
    const char* name;
    const char* value_name;
    // A row with a value_name must fill this in, since both passes dereference it without a test
    // when the value is absent.
    std::optional<error> missing;   // none for an option without a value
    // A null here is how the first pass knows to leave the option to the second.
    void (*before_scene)(command_options& options, const char* value);
    void (*after_scene)(global_info& g, image_options& image, const char* value);
    // Null keeps the row out of print_help; a newline inside starts a new indented line.
    const char* help;
    bool shapes_image = false;   // the image depends on it: a band carries it, a merge refuses it
};

// A whole number from lowest to highest, digits only; anything else is fatal.
int strict_number(const char* text, long lowest, long highest, error failure)
{
    // strtol would accept leading blanks and a sign, so the first character is tested here; an
    // empty text is refused by the same test.
    if (!std::isdigit(static_cast<unsigned char>(*text)))
        fatal_error(failure);
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so a stale ERANGE would
    // refuse a good number.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // A leftover character, such as the x of 4x, leaves end short of the terminator.
    if (*end != '\0' || errno == ERANGE || value < lowest || value > highest)
        fatal_error(failure);
    return static_cast<int>(value);
}

bool same_text_any_case(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    // The loop ends when either text does, so this is true only if both ended together: square
    // against squares compares a terminator with an s and fails.
    return *a == *b;
}

void set_x_res(global_info& g, image_options&, const char* value)
{
    // each value is stored first and checked afterwards
    g.image.x_res = parse_int16(value);
    // Catches 0, text without leading digits, and numbers that the 16-bit cut made negative.
    if (g.image.x_res < 1)
        fatal_error(error::xres_value);
}

void set_y_res(global_info& g, image_options&, const char* value)
{
    g.image.y_res = parse_int16(value);
    if (g.image.y_res < 1)
        fatal_error(error::yres_value);
}

void set_aspect(global_info& g, image_options& image, const char* value)
{
    // "square" is worked out once the width and the height are final
    image.square_aspect = same_text_any_case(value, "square");
    // Each -aspect rewrites the flag, so the last one wins: square followed by 1.2 clears it and
    // keeps 1.2.
    if (image.square_aspect)
        return;
    g.image.aspect = parse_real_prefix(value);
    // Written as a negation so that a NaN, which is not greater than 0.0, is refused along with
    // zero and negatives.
    if (!(g.image.aspect > 0.0))
        fatal_error(error::aspect_or_foclen_value);
}

void set_foc_length(global_info& g, image_options&, const char* value)
{
    // read as an integer: 35.9 gives 35.0
    g.image.foc_length = parse_int16(value);
    if (!(g.image.foc_length > 0.0))
        fatal_error(error::aspect_or_foclen_value);
}

// A later -o replaces the path, yet every -o is checked as it comes, so a bad extension is fatal
// even when a good path follows.
void set_output(command_options& options, const char* value)
{
    // kept first, so that the report can name it
    options.output_path = value;
    // a band file is judged once the whole command line is known
    if (std::strcmp(value, "-") != 0 && !format_for_extension(value) && !is_band_file_name(value))
        fatal_error(error::output_format);
}

// Words are matched exactly, so PNG is refused. Whether the option is allowed at all is settled at
// the end of read_run_options, since -o can come later.
void set_format(command_options& options, const char* value)
{
    static constexpr struct {
        const char* word;
        image_format format;
    } formats[] = {{"png", image_format::png}, {"tga", image_format::targa}, {"raw", image_format::raw}};
    for (const auto& f : formats)
        if (std::strcmp(value, f.word) == 0) {
            options.format = f.format;
            return;
        }
    fatal_error(error::format_value);
}

void set_threads(command_options& options, const char* value)
{
    // 0 is refused, so it can keep meaning that the option was not given.
    options.threads = static_cast<unsigned>(strict_number(value, 1, most_threads, error::threads_value));
}

void set_progress(command_options& options, const char* value)
{
    static constexpr struct {
        const char* word;
        progress_style style;
    } styles[] = {{"classic", progress_style::classic}, {"bar", progress_style::bar}, {"none", progress_style::none}};
    for (const auto& s : styles)
        if (std::strcmp(value, s.word) == 0) {
            options.progress = s.style;
            return;
        }
    fatal_error(error::progress_value);
}

void set_png_level(command_options& options, const char* value)
{
    options.png_level = strict_number(value, 0, 9, error::png_level_value);
}

void set_accel(command_options& options, const char* value)
{
    // Both words write the flag, so a later hierarchy undoes an earlier none.
    if (std::strcmp(value, "none") == 0)
        options.plain_walk = true;
    else if (std::strcmp(value, "hierarchy") == 0)
        options.plain_walk = false;
    else
        fatal_error(error::accel_value);
}

void set_aa(command_options& options, const char* value)
{
    options.aa_grid = static_cast<int16_t>(strict_number(value, 1, 16, error::aa_value));
}

void set_aa_threshold(command_options& options, const char* value)
{
    // 0 is a valid threshold, which is why -1 stands for an absent option.
    options.aa_threshold = static_cast<int16_t>(strict_number(value, 0, 255, error::aa_threshold_value));
}

void set_band(command_options& options, const char* value)
{
    // K/N, each a whole number, nothing around them
    const char* slash = std::strchr(value, '/');
    // K may have up to five characters, enough for 32767, the highest N. An empty K passes here,
    // but strict_number refuses it.
    if (slash == nullptr || slash - value > 5)
        fatal_error(error::band_value);
    const std::string k(value, slash);
    // N is read first because it bounds K: 3/8 gives band 3 of 8, while 9/8 is fatal. In 1/2/3 the
    // second slash is left over after N, which strict_number refuses.
    const int bands = strict_number(slash + 1, 1, 32767, error::band_value);
    options.band = static_cast<uint32_t>(strict_number(k.c_str(), 1, bands, error::band_value));
    options.bands = static_cast<uint32_t>(bands);
}

// Affects only the files to its right; one to its left has already been taken as the scene.
void set_merge(command_options& options, const char*) { options.merging = true; }

void set_continue(command_options& options, const char*) { options.continued = true; }

// -h, --help and --version are found before either pass and do nothing here.
void no_action(command_options&, const char*) {}

// print_help lists the rows in this order. A new row without a value must not use no_action unless
// it asks for help, since find_info_request recognises help by that function.
const option_row option_table[] = {
    {"-xres", "n", error::xres_missing, nullptr, set_x_res, "image width in pixels (overrides X_RES)", true},
    {"-yres", "n", error::yres_missing, nullptr, set_y_res, "image height in pixels (overrides Y_RES)", true},
    {"-aspect", "x|square", error::aspect_missing, nullptr, set_aspect,
     "aspect ratio (overrides ASPECT); square gives\nsquare pixels for the image's width and height", true},
    {"-foclen", "n", error::foclen_missing, nullptr, set_foc_length, "focal length, a whole number (overrides\nFOC_LENGTH)", true},
    {"-o", "PATH", error::output_missing, set_output, nullptr,
     "write the image to PATH exactly as given\n"
     "(overrides FILE_NAME); the extension, in any case,\n"
     "chooses the format: .png, .tga or .raw; - is\n"
     "standard output (the report goes to standard error)"},
    {"-format", "png|tga|raw", error::format_missing, set_format, nullptr,
     "the format of the image with -o - (default: png)"},
    {"-threads", "N", error::threads_missing, set_threads, nullptr,
     "trace rows on N threads (default: one per CPU the\nprocess may use); the image does not depend on it"},
    {"-progress", "classic|bar|none", error::progress_missing, set_progress, nullptr,
     "progress on standard error (default: bar on a\nterminal, classic otherwise)"},
    {"-png-level", "0-9", error::png_level_missing, set_png_level, nullptr,
     "zlib level of a PNG: 1 (the default) is fast,\n9 gives the smallest file"},
    {"-accel", "none|hierarchy", error::accel_missing, set_accel, nullptr,
     "how long lists are searched: through a hierarchy\n(the default) or, with none, record by record;\nthe image and the report do not depend on it"},
    {"-aa", "N", error::aa_missing, set_aa, nullptr,
     "anti-aliasing: trace each pixel on an N by N grid\nof samples, 1 (the default, one ray) to 16", true},
    {"-aathreshold", "T", error::aa_threshold_missing, set_aa_threshold, nullptr,
     "with -aa N: the grid only where the one-ray\npicture has an edge, a channel differing by more\nthan T (0 to 255) from a neighbour's", true},
    {"-band", "K/N", error::band_missing_value, set_band, nullptr,
     "trace band K of N of the image's rows into a band\nfile (-o NAME.lvxband) for -merge"},
    {"-merge", nullptr, std::nullopt, set_merge, nullptr,
     "the arguments that follow are the band files of\none job: colour them into the image (-o, or the\nscene's FILE_NAME), as one process would"},
    {"-continue", nullptr, std::nullopt, set_continue, nullptr,
     "keep what a render stopped half way needs to go on,\nand go on from it when run again with the same\ncommand line: the bytes of a render never stopped"},
    {"-h", nullptr, std::nullopt, no_action, nullptr, nullptr},
    {"-help", nullptr, std::nullopt, no_action, nullptr, nullptr},
    {"--help", nullptr, std::nullopt, no_action, nullptr, "print this summary and exit"},
    {"--version", nullptr, std::nullopt, no_action, nullptr, "print the program, its version and its build,\nand exit"},
};

// An exact, case-sensitive match; null means the argument is a file or unknown. The row is static,
// so the pointer stays valid for the whole run.
const option_row* find_option(const char* arg)
{
    for (const option_row& row : option_table)
        if (std::strcmp(arg, row.name) == 0)
            return &row;
    return nullptr;
}

// The classic usage line, naming the program as it was called.
void print_usage(std::ostream& out, int argc, const char* const* argv)
{
    // argv[0] may be null when argc is 0, so the name has a fallback.
    const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "lumivex";
    out << "Usage: " << program << " [-xres n] [-yres n] [-aspect n] [-foclen n]\n\n";
}

// The edits (a letter added, dropped, changed or two swapped) from a to b.
std::size_t edit_distance(const std::string& a, const std::string& b)
{
    // d[i][j] holds the edits from the first i letters of a to the first j of b; the extra row and
    // column stand for the empty prefixes.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t changed = d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            // The cheapest of dropping a letter of a, adding a letter of b, and keeping or
            // changing the pair.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, changed});
            // Two neighbours swapped count as one edit: -thraeds is 1 away from -threads, where
            // two plain changes would count 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// Not an option: a scene file, or "-" for standard input.
bool is_scene_argument(const char* arg) { return arg[0] != '-' || arg[1] == '\0'; }

// A band is written to a band file and a merge reads them; neither reads a
// scene of its own or takes the options of the other.
void check_farm_options(const command_options& options, bool image_option_given)
{
    const bool band_output = options.output_path != nullptr && is_band_file_name(options.output_path);
    // The tests run in a fixed order, so with several conflicts the first one met here is the one
    // reported.
    if (options.merging) {
        if (options.band != 0)
            fatal_error(error::merge_and_band);
        // A file named before -merge landed in scene_path, so the arguments a.lvxband -merge
        // b.lvxband stop here.
        if (options.scene_path != nullptr)
            fatal_error(error::merge_with_scene);
        if (image_option_given)
            fatal_error(error::merge_image_option);
        if (options.band_paths.empty())
            fatal_error(error::merge_without_bands);
    }
    if (options.continued && (options.band != 0 || options.merging))
        fatal_error(error::continue_with_farm);
    if (options.band != 0 && !band_output)
        fatal_error(error::band_output);
    // The check that set_output put off: without -band, a .lvxband path cannot name an image. It
    // covers -merge too, whose band is 0 by this point.
    if (options.band == 0 && band_output)
        fatal_error(error::output_format);
}

} // namespace

bool is_band_file_name(const char* path)
{
    const std::size_t n = std::strlen(path);
    constexpr std::size_t suffix = 8;
    // The strict comparison refuses the bare name .lvxband, and its short circuit keeps the
    // pointer from going before the start of a shorter path.
    return n > suffix && same_text_any_case(path + n - suffix, ".lvxband");
}

std::vector<std::string> image_shaping_options(int argc, const char* const* argv)
{
    std::vector<std::string> shaping;
    for (int i = 1; i < argc; ++i) {
        const option_row* row = find_option(argv[i]);
        // Options without a value are passed over before their flag is looked at, so shapes_image
        // has an effect here only on rows that take one.
        if (row == nullptr || row->value_name == nullptr)
            continue;
        // The arguments -xres 640 -o a.png -aa 4 give -xres, 640, -aa, 4. Repeated options are all
        // kept, and one that ends the line without its value is left out.
        if (row->shapes_image && i + 1 < argc) {
            shaping.emplace_back(argv[i]);
            shaping.emplace_back(argv[i + 1]);
        }
        ++i;
    }
    return shaping;
}

// The first such option from the left decides: -h --version asks for help. Unknown arguments are
// passed over, so help is found even beside a misspelt option.
info_request find_info_request(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i) {
        const option_row* row = find_option(argv[i]);
        if (row == nullptr)
            continue;
        if (row->value_name != nullptr) {
            ++i;
            continue;
        }
        if (std::strcmp(argv[i], "--version") == 0)
            return info_request::version;
        // an option without a value that does something (-merge) asks for nothing
        if (row->before_scene == no_action)
            return info_request::help;
    }
    return info_request::none;
}

bool image_to_standard_output(int argc, const char* const* argv)
{
    const char* output = nullptr;
    for (int i = 1; i < argc; ++i) {
        const option_row* row = find_option(argv[i]);
        // An option that lacks its value can only be the last argument, so the loop then ends with
        // output as it was.
        if (row == nullptr || row->value_name == nullptr || i + 1 >= argc)
            continue;
        // In -o -o - the second -o is the value of the first, so the path is -o and the result is
        // false.
        if (std::strcmp(argv[i], "-o") == 0)
            output = argv[i + 1];
        ++i;
    }
    return output != nullptr && std::strcmp(output, "-") == 0;
}

std::string option_suggestion(const char* argument)
{
    const std::string arg = argument;
    // the long form of an option of one dash
    if (arg.rfind("--", 0) == 0 && find_option(argument + 1) != nullptr)
        return std::string("; options take one dash: ") + (argument + 1);
    // what other programs call the version
    if (arg == "-v" || arg == "-V" || arg == "-version")
        return "; did you mean --version?";
    // the nearest option, when it is near enough not to be a guess
    const option_row* nearest = nullptr;
    // Starts above any real distance, so the first row is taken; the strict test below then keeps
    // the earlier row on a tie: -zres suggests -xres, not -yres.
    std::size_t best = SIZE_MAX;
    for (const option_row& row : option_table) {
        const std::size_t d = edit_distance(arg, row.name);
        if (d < best) {
            best = d;
            nearest = &row;
        }
    }
    // Allows at most two edits, and twice their number must stay below the letters after the dash:
    // -merge has 5, so 2 edits pass, while -band has 4 and only 1 does. For -aa, with 2, even one
    // edit is too many.
    if (nearest == nullptr || best > 2 || 2 * best >= std::strlen(nearest->name) - 1)
        return "";
    return std::string("; did you mean ") + nearest->name + "?";
}

void read_run_options(command_options& options, int argc, const char* const* argv, std::ostream& out)
{
    bool image_option_given = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // Only a -merge already read turns a file into a band, and - is then stored as a path like
        // the others.
        if (is_scene_argument(arg) && options.merging) {
            options.band_paths.push_back(arg);
            options.beyond_classic = true;
            continue;
        }
        if (is_scene_argument(arg)) {
            if (options.scene_path != nullptr)
                fatal_error(error::second_scene);
            options.scene_path = arg;
            options.beyond_classic = true;
            continue;
        }
        const option_row* row = find_option(arg);
        if (row == nullptr) {
            options.beyond_classic = true;
            options.unknown_option = arg;
            print_usage(out, argc, argv);
            fatal_error(error::unknown_option);
        }
        // Gathered over the whole line rather than tested here, since -merge may come after the
        // image options it conflicts with.
        image_option_given = image_option_given || row->shapes_image;
        const bool has_value = i + 1 < argc;
        const char* value = row->value_name != nullptr && has_value ? argv[i + 1] : nullptr;
        // The value is skipped even for options left to the second pass; otherwise the 640 of
        // -xres 640 would be taken as the scene.
        if (row->value_name != nullptr && has_value)
            ++i;
        // A missing value of such an option is not reported here; read_command_line does that once
        // the scene has been read.
        if (row->before_scene == nullptr)
            continue;
        options.beyond_classic = true;
        if (row->value_name != nullptr && value == nullptr)
            fatal_error(*row->missing);
        // An option without a value gets null here, so its function must not use the argument.
        row->before_scene(options, value);
    }
    // the adaptive form chooses between one ray and a grid of samples
    if (options.aa_threshold >= 0 && options.aa_grid < 2)
        fatal_error(error::aa_threshold_alone);
    // Conflicts can be judged only after the loop, when the options have all been seen in whatever
    // order they came.
    check_farm_options(options, image_option_given);
    // a file's format is its extension's
    if (options.format && (options.output_path == nullptr || std::strcmp(options.output_path, "-") != 0))
        fatal_error(error::format_without_standard_output);
}

// Expects the scene's settings in g already, as a square aspect uses its width and height where
// -xres or -yres is absent. For 640 by 480 it gives 6 * 480 / (7 * 640), about 0.643, and 30 /
// 0.643 / 35 is about 4/3 again. A width or height below 1 leaves the aspect unchanged.
void read_command_line(global_info& g, int argc, const char* const* argv, std::ostream& out)
{
    image_options image;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (is_scene_argument(arg))
            continue;
        const option_row* row = find_option(arg);
        // refused before the scene already; kept for a caller that skipped that pass
        if (row == nullptr) {
            print_usage(out, argc, argv);
            fatal_error(error::unknown_option);
        }
        if (row->value_name == nullptr)
            continue;
        // the run's options were read before the scene: only their value is skipped here
        if (row->after_scene == nullptr) {
            ++i;
            continue;
        }
        if (i + 1 >= argc)
            fatal_error(*row->missing);
        row->after_scene(g, image, argv[++i]);
    }
    // square pixels: the picture's half-width over half-height, 30 / aspect
    // against 35, equals the image's width over its height
    if (image.square_aspect && g.image.x_res > 0 && g.image.y_res > 0)
        g.image.aspect = 6.0 * g.image.y_res / (7.0 * g.image.x_res);
}

void print_help(std::ostream& out, const char* program)
{
    out << "Usage: " << program << " [options] [scene.scn]\n"
        << "\n"
        << "Renders the scene in scene.scn (read from standard input when there is none,\n"
        << "or it is -) into the file that -o or the scene's FILE_NAME names, and prints\n"
        << "a report.\n"
        << "\n"
        << "Options:\n";
    for (const option_row& row : option_table) {
        if (row.help == nullptr)
            continue;
        std::string head = "  ";
        // The rows -h and -help have no text and were skipped above, so this one line stands for
        // the short form as well.
        head += std::strcmp(row.name, "--help") == 0 ? "-h, --help" : row.name;
        if (row.value_name != nullptr)
            head += std::string(" ") + row.value_name;
        out << head;
        // the text starts in column 26, or on the next line after a long head
        const std::size_t column = 26;
        // The 2 keeps at least two spaces before the text: -accel none|hierarchy makes a head of
        // 23 and stays on its line, while -progress classic|bar|none makes 28 and moves its text
        // down.
        if (head.size() + 2 > column)
            out << "\n" << std::string(column, ' ');
        else
            out << std::string(column - head.size(), ' ');
        // Copied character by character so that each newline inside the text is followed by the
        // indent.
        for (const char* c = row.help; *c != '\0'; ++c) {
            out << *c;
            if (*c == '\n')
                out << std::string(column, ' ');
        }
        out << "\n";
    }
    out << "\n"
        << "The banner, warnings, error reports and statistics go to standard output;\n"
        << "progress and a one-line explanation of an error go to standard error.\n"
        << "Exit status: 0 after a complete run, 1 after an error (reported as\n"
        << "\"Fatal error code N: message\"), 0 for --help and --version.\n"
        << "The scene language, every error code and more: man lumivex, and the guides\n"
        << "of docs/ (installed in share/doc/lumivex/docs/): messages.md for errors.\n";
}

} // namespace lumivex
