#include "app/error_hints.h"

#include "app/command_line.h"
#include "base/report.h"

#include <cstring>
#include <string>

namespace lumivex {

namespace {

// One hint per location (and kind, where two checks share a location). In
// the text, %w stands for the word being read, %o for the image's path, %s
// for the scene file and %e for the system's reason.
struct error_hint {
    int location;
    int kind;   // 0: any kind
    const char* text;
};

const error_hint error_hints[] = {
    {1, 0, "the scene has no OBSERVER: add one"},
    {3, 0, "-xres needs a value"},
    {4, 0, "-xres must be a whole number of 1 or more"},
    {5, 0, "-yres needs a value"},
    {6, 0, "-yres must be a whole number of 1 or more"},
    {7, 0, "-aspect needs a value: a number above 0, or square"},
    {8, 0, "-aspect must be above 0, and -foclen 1 or more (it is read as a whole number)"},
    {9, too_few_parameters, "-foclen needs a value"},
    {9, illegal_command_line_option, "an argument is none of the options: see --help"},
    {option_location::output_missing, 0, "-o needs the path of the image"},
    {option_location::output_format, 0, "%o: the image's name must end in .png, .tga or .raw"},
    {option_location::threads_missing, 0, "-threads needs a value"},
    {option_location::threads_value, 0, "-threads takes a whole number from 1 to 1024"},
    {option_location::progress_missing, 0, "-progress needs a value: classic, bar or none"},
    {option_location::progress_value, 0, "-progress takes classic, bar or none"},
    {option_location::png_level_missing, 0, "-png-level needs a value from 0 to 9"},
    {option_location::png_level_value, 0, "-png-level takes a whole number from 0 (fastest) to 9 (smallest)"},
    {option_location::second_scene, 0, "more than one scene file named: give one, or - for standard input"},
    {option_location::accel_missing, 0, "-accel needs a value: hierarchy or none"},
    {option_location::accel_value, 0, "-accel takes hierarchy or none"},
    {option_location::aa_missing, 0, "-aa needs a value from 1 to 16"},
    {option_location::aa_value, 0, "-aa takes a whole number from 1 (one ray per pixel) to 16"},
    {option_location::aa_threshold_missing, 0, "-aathreshold needs a value from 0 to 255"},
    {option_location::aa_threshold_value, 0, "-aathreshold takes a whole number from 0 to 255"},
    {option_location::aa_threshold_alone, 0, "-aathreshold needs -aa of 2 or more: say how many samples an edge gets"},
    {201, 0, "the scene holds no object outside the library: add one"},
    {option_location::scene_file, 0, "%s: cannot read the scene: %e"},
    {205, 0, "%w closes a block that holds no object, e.g. an empty library"},
    {206, 0, "%w closes a block that holds no object, or stands as the first statement"},
    {207, 0, "%w is not a statement or a block keyword"},
    {209, 0, "%w is not a DEFAULT or attribute keyword"},
    {210, 0, "%w: DEFAULT X_RES and Y_RES must be below 32768"},
    {211, 0, "%w is not a SPHERE keyword"},
    {212, 0, "%w ends a SPHERE without POS or RADIUS"},
    {214, 0, "%w is not a LAMP or attribute keyword"},
    {216, 0, "%w is not an OBSERVER keyword (attribute keywords are not either)"},
    {217, 0, "%w ends an OBSERVER without POS or LOOKAT"},
    {219, 0, "%w is not a TRIANGLE keyword"},
    {220, 0, "%w ends a TRIANGLE without POS, V1 or V2"},
    {222, 0, "%w is not a SKY or attribute keyword"},
    {224, 0, "%w is not a RING keyword"},
    {225, 0, "%w ends a RING without POS, V1, V2, RAD_1 or RAD_2"},
    {227, 0, "%w is not a PARALLELOGRAM keyword"},
    {228, 0, "%w ends a PARALLELOGRAM without POS, V1 or V2"},
    {230, 0, "%w is not a QUADRATIC keyword"},
    {231, 0, "%w ends a QUADRATIC without POS, A, B, C or D"},
    {241, 0, "%w ends a LAMP without POS, RADIUS or DIST (a scene error, despite the message)"},
    {603, 0, "a ray met a transparent surface with INDEX 0 while rendering: give it an INDEX"},
    {610, 0, "the OBSERVER's LOOKAT is equal to its POS"},
    {611, 0, "the OBSERVER's UP is zero or parallel to the viewing direction: choose another UP"},
    {612, 0, "ASPECT 0 or FOC_LENGTH 0 with an image that has pixels"},
    {613, 0,
     "one pixel needed more than 100000 reflected and transmitted rays: lower MIRROR or TRANS of the surfaces "
     "that face each other, or raise THRESHOLD"},
    {700, 0, "a PARALLELOGRAM, TRIANGLE or RING whose V1 and V2 are parallel or zero"},
    {802, 0, "out of memory for a pattern, shape or point"},
    {803, 0, "out of memory"},
    {805, 0, "%o: the image could not be completed: %e"},
    {806, malloc_failure,
     "the scene's records would take more than half of what the machine can hold: usually copies of copies, "
     "where every level of INSTANCE_OF multiplies the levels below"},
    {807, 0, "%o: a PNG image needs at least 1 by 1 pixels"},
    {1002, 0, "XMULT or YMULT 0 on an object with a PATTERN"},
    {1007, 0, "a pattern with X_SIZE or Y_SIZE 0 is used by an object (PATTERN or REMOVE)"},
    {1101, 0, "%w: PATTERN or REMOVE names a pattern not defined earlier in the input"},
    {1102, 0, "%w is not RADIUS or an attribute keyword (CIRCLE)"},
    {1103, 0, "%w ends a CIRCLE without RADIUS"},
    {1104, 0, "%w is not a RECTANGLE keyword"},
    {1105, 0, "%w ends a RECTANGLE without one of START_X, START_Y, END_X, END_Y"},
    {1106, 0, "%w: a POINT is not closed after its two numbers: write POINT ( x y )"},
    {1107, 0, "%w is not POINT or an attribute keyword (POLYGON)"},
    {1108, 0, "%w ends a POLYGON with fewer than three points"},
    {1109, 0, "%w is not NAME, X_SIZE, Y_SIZE or a shape (attributes belong inside the shapes)"},
    {1110, 0, "%w ends a PATTERN without NAME, X_SIZE, Y_SIZE or any shape"},
    {1203, 0, "%w is not NAME, a position keyword or SCALE (INSTANCE_OF)"},
    {1204, 0, "%w ends an INSTANCE_OF without NAME or without a position"},
    {1205, 0,
     "%w: INSTANCE_OF names nothing in the library (a misspelt name, an object outside the library, "
     "or the library block not yet closed)"},
    {1501, 0, "%w: a colour component, FUZZ or REFLECT is outside 0 ... 1"},
    {1502, 0, "%w is negative where only 0 or more is allowed"},
    {1503, 0, "out of memory for a name"},
    {1504, 0, "%w stands where a ( was expected, e.g. SPHERE RADIUS 2 or AMB 1"},
    {1505, 0, "%w: a vector is not closed after three numbers, e.g. ( 0 0 0 1 )"},
    {1506, 0, "%w: a colour is not closed after three fractions"},
    {1507, file_error, "the scene input cannot be read: standard input is a directory, or reading it failed"},
};

constexpr const char* internal_fault = "a fault in the program itself, not in the scene: please report it with the scene";

const char* hint_text(int kind, int location, const error_place& place)
{
    // a scene without FILE_NAME and a file that cannot be made share 804
    if (location == 804)
        return place.output_path == nullptr ? "the scene has no FILE_NAME: add one, or give -o PATH"
                                            : "%o: cannot create the image: %e";
    for (const error_hint& h : error_hints)
        if (h.location == location && (h.kind == 0 || h.kind == kind))
            return h.text;
    return internal_fault;
}

std::string quoted_word(const error_place& place)
{
    if (place.word == nullptr)
        return "the word";
    if (place.word->text[0] == '\0')
        return "the end of the input";
    return std::string("'") + place.word->text + "'";
}

std::string system_reason(int error_number)
{
    return error_number != 0 ? std::strerror(error_number) : "the system gave no reason (a full disk, say)";
}

// The hint with its place holders filled in.
std::string expand(const char* text, const error_place& place)
{
    std::string line;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c != '%' || c[1] == '\0') {
            line += *c;
            continue;
        }
        switch (*++c) {
        case 'w': line += quoted_word(place); break;
        case 'o': line += place.output_path != nullptr ? place.output_path : "the image"; break;
        case 's': line += place.scene_name; break;
        case 'e': line += system_reason(place.system_error); break;
        default: line += *c; break;
        }
    }
    return line;
}

} // namespace

void print_error_hint(std::ostream& err, const char* program, int kind, int location, const error_place& place)
{
    std::string line = std::string(program) + ": ";
    // a failure while the scene is read is placed at the word read last
    if (place.word != nullptr)
        line += std::string(place.scene_name) + ":" + std::to_string(place.word->line) + ":" +
                std::to_string(place.word->column) + ": ";
    line += expand(hint_text(kind, location, place), place);
    err << line << '\n';
}

} // namespace lumivex
