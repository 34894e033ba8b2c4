#include "tools/import_scene_text.h"

#include "base/version.h"
#include "tools/import_normals.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace lumivex {

namespace {

// Grid values stay far enough inside 64 bits that the differences and the
// cross products of edges (a few million steps long) cannot overflow.
constexpr double largest_grid_value = 4.0e18;

// A face whose corner normals all lie this close to its own (either side)
// is flat, and written as a plain triangle.
constexpr double flat_cosine = 1.0 - 1e-9;

// Text gathered in a buffer and handed to the sink a megabyte at a time.
class text_buffer {
public:
    explicit text_buffer(const text_sink& sink) : sink_(sink) { text_.reserve(chunk + 512); }

    void add(const char* s, std::size_t n)
    {
        text_.append(s, n);
        if (text_.size() >= chunk)
            flush();
    }
    void add(const std::string& s) { add(s.data(), s.size()); }
    void add(const char* s) { add(s, std::char_traits<char>::length(s)); }

    bool flush()
    {
        if (ok_ && !text_.empty())
            ok_ = sink_(text_.data(), text_.size());
        text_.clear();
        return ok_;
    }

private:
    static constexpr std::size_t chunk = 1 << 20;
    const text_sink& sink_;
    std::string text_;
    bool ok_ = true;
};

// q·10^−decimals as a decimal number, without trailing zeros.
void append_fixed(std::string& out, int64_t q, int decimals)
{
    char digits[32];
    const bool negative = q < 0;
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(q) : static_cast<uint64_t>(q);
    char* end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
    std::string text(digits, end);
    if (decimals <= 0) {
        if (magnitude != 0)
            text.append(static_cast<std::size_t>(-decimals), '0');
    } else {
        const auto d = static_cast<std::size_t>(decimals);
        if (text.size() <= d)
            text.insert(0, d + 1 - text.size(), '0');
        text.insert(text.size() - d, 1, '.');
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.')
            text.pop_back();
    }
    if (negative && magnitude != 0)
        out += '-';
    out += text;
}

void append_triple(std::string& out, const int64_t (&q)[3], int decimals)
{
    out += "( ";
    for (int a = 0; a < 3; ++a) {
        append_fixed(out, q[a], decimals);
        out += ' ';
    }
    out += ')';
}

// A real of the scene's surroundings, to six significant digits.
std::string real(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", std::fabs(v) < 1e-300 ? 0.0 : v);
    return text;
}

std::string triple(const vector& v) { return "( " + real(v.x) + " " + real(v.y) + " " + real(v.z) + " )"; }

std::string fraction(double v) { return real(std::round(std::clamp(v, 0.0, 1.0) * 10000.0) / 10000.0); }

std::string colour(const vector& c) { return "( " + fraction(c.x) + " " + fraction(c.y) + " " + fraction(c.z) + " )"; }

// Names go into comments only: braces would open or close one.
std::string commentable(const std::string& text)
{
    std::string out;
    for (unsigned char c : text)
        out += c == '{' ? '(' : c == '}' ? ')' : c < 32 || c == 127 ? '?' : static_cast<char>(c);
    return out;
}

std::string counted(uint64_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The normal written at a corner: unit length, to four decimals.
void normal_on_grid(const vector& n, int64_t (&q)[3])
{
    vector unit = n;
    vec_normalise(unit);
    q[0] = std::llround(unit.x * 10000.0);
    q[1] = std::llround(unit.y * 10000.0);
    q[2] = std::llround(unit.z * 10000.0);
}

// Does the face carry corner normals that differ from its own?
bool bends(const mesh_model& model, const model_face& face)
{
    if (face.normal[0] == no_normal)
        return false;
    const vector own = face_normal(model, face);
    for (uint32_t n : face.normal) {
        vector unit = model.normals[n];
        vec_normalise(unit);
        if (std::fabs(vec_dot(unit, own)) < flat_cosine)
            return true;
    }
    return false;
}

} // namespace

scene_text::scene_text(const mesh_model& model, const scene_text_options& options)
    : model_(model), options_(options)
{
    counts_.not_surfaces = model.not_surfaces;
    quantise();
    choose_faces();
}

void scene_text::quantise()
{
    std::vector<bool> used(model_.positions.size(), false);
    for (const model_face& face : model_.faces)
        for (uint32_t c : face.corner)
            used[c] = true;
    // the grid: a step of a power of ten, a millionth to a ten-millionth of
    // the model's largest side
    double largest = 0.0;
    bool any = false;
    vector lo{}, hi{};
    for (std::size_t i = 0; i < used.size(); ++i) {
        if (!used[i])
            continue;
        const vector& p = model_.positions[i];
        if (!any) {
            lo = hi = p;
            any = true;
        }
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    largest = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
    decimals_ = largest > 0.0 ? 6 - static_cast<int>(std::floor(std::log10(largest))) : 6;
    const double per_unit = std::pow(10.0, decimals_);
    grid_.assign(model_.positions.size(), grid_point{{0, 0, 0}});
    for (std::size_t i = 0; i < used.size(); ++i) {
        if (!used[i])
            continue;
        const vector& p = model_.positions[i];
        const double scaled[3] = {p.x * per_unit, p.y * per_unit, p.z * per_unit};
        for (int a = 0; a < 3; ++a) {
            if (!(std::fabs(scaled[a]) < largest_grid_value))
                throw import_error(options_.source + ": the model lies too far from the origin for its size to be "
                                                     "written (a coordinate is " + real(a == 0 ? p.x : a == 1 ? p.y : p.z) +
                                   ")");
            grid_[i].q[a] = std::llround(scaled[a]);
        }
    }
    // the bounds of the corners as written
    bool first = true;
    for (std::size_t i = 0; i < used.size(); ++i) {
        if (!used[i])
            continue;
        for (int a = 0; a < 3; ++a) {
            grid_lower_[a] = first ? grid_[i].q[a] : std::min(grid_lower_[a], grid_[i].q[a]);
            grid_upper_[a] = first ? grid_[i].q[a] : std::max(grid_upper_[a], grid_[i].q[a]);
        }
        first = false;
    }
    const double step = std::pow(10.0, -decimals_);
    lower_ = {grid_lower_[0] * step, grid_lower_[1] * step, grid_lower_[2] * step};
    upper_ = {grid_upper_[0] * step, grid_upper_[1] * step, grid_upper_[2] * step};
}

void scene_text::choose_faces()
{
    faces_by_material_.assign(model_.materials.size(), {});
    for (std::size_t f = 0; f < model_.faces.size(); ++f) {
        const model_face& face = model_.faces[f];
        const int64_t* p0 = grid_[face.corner[0]].q;
        const int64_t* p1 = grid_[face.corner[1]].q;
        const int64_t* p2 = grid_[face.corner[2]].q;
        // without area on the grid, the renderer could find no plane for it
        const __int128 e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const __int128 e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        const bool flat_out = e1[1] * e2[2] - e1[2] * e2[1] == 0 && e1[2] * e2[0] - e1[0] * e2[2] == 0 &&
                              e1[0] * e2[1] - e1[1] * e2[0] == 0;
        if (flat_out) {
            ++counts_.degenerate;
            continue;
        }
        faces_by_material_[face.material].push_back(static_cast<uint32_t>(f));
    }
    uint64_t written = 0;
    for (const auto& faces : faces_by_material_) {
        written += faces.size();
        counts_.materials += faces.empty() ? 0 : 1;
    }
    if (written == 0)
        throw import_error(options_.source + ": every face of the model is degenerate (" +
                           counted(counts_.degenerate, "face", "faces") + " without area)");
    // which faces carry normals that bend across them
    smooth_.assign(model_.faces.size(), false);
    for (const auto& faces : faces_by_material_)
        for (uint32_t f : faces) {
            smooth_[f] = bends(model_, model_.faces[f]);
            (smooth_[f] ? counts_.smooth_triangles : counts_.triangles)++;
        }
}

std::string scene_text::header() const
{
    std::string h = "{ Written by lumivex-import " + std::string(lumivex_version) + " from " +
                    commentable(options_.source) + "\n";
    h += "  " + counted(counts_.triangles + counts_.smooth_triangles, "face", "faces") + ": " +
         counted(counts_.triangles, "TRIANGLE", "TRIANGLEs") + ", " +
         counted(counts_.smooth_triangles, "SMOOTH_TRIANGLE", "SMOOTH_TRIANGLEs") + "; " +
         counted(counts_.materials, "material", "materials") + "\n";
    h += "  skipped: " + counted(counts_.degenerate, "degenerate face", "degenerate faces") + ", " +
         counted(counts_.not_surfaces, "point or line", "points and lines") + "\n";
    h += "  bounds ";
    append_triple(h, grid_lower_, decimals_);
    h += " to ";
    append_triple(h, grid_upper_, decimals_);
    h += "\n";
    if (!options_.complete_scene)
        h += "  Each material sets DEFAULT: join this after your own objects. }\n";
    else
        h += "}\n";
    return h;
}

// An observer that frames the model from the front, right and above, a lamp
// above on the left and a dimmer one on the right, a floor under the model
// and a sky.
std::string scene_text::surroundings() const
{
    const vector centre{(lower_.x + upper_.x) / 2.0, (lower_.y + upper_.y) / 2.0, (lower_.z + upper_.z) / 2.0};
    const vector half{(upper_.x - lower_.x) / 2.0, (upper_.y - lower_.y) / 2.0, (upper_.z - lower_.z) / 2.0};
    double r = std::sqrt(vec_dot(half, half));
    if (!(r > 0.0))
        r = 1.0;
    auto from_centre = [&](vector direction, double distance) {
        vec_normalise(direction);
        return vector{centre.x + direction.x * distance, centre.y + direction.y * distance,
                      centre.z + direction.z * distance};
    };
    // with FOC_LENGTH 70 the picture reaches 0.5 up and down at unit
    // distance: a ball of radius r fills about 80% of its height from 2.7 r
    const vector eye = from_centre({0.55, 0.55, 1.0}, 2.7 * r);
    const vector key = from_centre({-0.6, 1.2, 0.8}, 5.0 * r);
    const vector fill = from_centre({1.0, 0.3, 0.5}, 5.0 * r);
    // the floor lies a little below the model, so that its lowest faces do not touch it
    const double floor_y = lower_.y - 0.002 * r;
    const double reach = 40.0 * r;
    std::string stem = std::filesystem::path(options_.source).stem().string();
    std::string file_name;
    for (char c : stem.substr(0, 40))
        file_name += std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' ? c : '_';
    if (file_name.empty())
        file_name = "MODEL";
    std::string s;
    s += "FILE_NAME " + file_name + ".TGA\n";
    // square pixels at the default 640 by 400
    s += "DEFAULT ( AMB ( 0.15 0.15 0.15 ) ASPECT 0.5357 )\nFOC_LENGTH 70\n";
    s += "OBSERVER ( POS " + triple(eye) + " LOOKAT " + triple(centre) + " )\n";
    s += "SKY ( ZENITH ( 0.15 0.3 0.75 ) HORIZ ( 0.8 0.87 1 ) )\n";
    s += "LAMP ( POS " + triple(key) + " RADIUS " + real(0.1 * r) + " DIST " + real(5.0 * r) + " )\n";
    s += "LAMP ( POS " + triple(fill) + " RADIUS " + real(0.1 * r) + " DIST " + real(3.0 * r) +
         " AMB ( 0.35 0.35 0.4 ) )\n";
    s += "PARALLELOGRAM ( POS " + triple({centre.x - reach, floor_y, centre.z - reach}) + " V1 ( " + real(2 * reach) +
         " 0 0 ) V2 ( 0 0 " + real(2 * reach) + " ) DIFF ( 0.8 0.78 0.72 ) )\n\n";
    return s;
}

bool scene_text::write(const text_sink& sink) const
{
    text_buffer out(sink);
    out.add(header());
    if (options_.complete_scene)
        out.add(surroundings());
    std::string line;
    for (std::size_t m = 0; m < faces_by_material_.size(); ++m) {
        const std::vector<uint32_t>& faces = faces_by_material_[m];
        if (faces.empty())
            continue;
        const model_material& material = model_.materials[m];
        // every attribute a material sets is given, so that one material's
        // values never carry over to the next
        const bool clear = material.opacity < 1.0;
        const bool shiny = material.shininess > 0.0 && material.specular > 0.0;
        const double t = 1.0 - material.opacity;
        line = "\n{ material " + commentable(material.name.empty() ? std::string("(unnamed)") : material.name) + ": " +
               counted(faces.size(), "face", "faces") + " }\n";
        line += "DEFAULT ( DIFF " + colour(material.diffuse) + " TRANS " + colour({t, t, t}) + " INDEX " +
                real(clear ? material.index : 1.0) + " REFLECT " + fraction(shiny ? material.specular : 0.0) +
                " SREFLECT " + real(shiny ? std::min(material.shininess, 10000.0) : 10.0) + " )\nBEGIN_BBOX\n";
        out.add(line);
        for (uint32_t f : faces) {
            const model_face& face = model_.faces[f];
            const int64_t* p0 = grid_[face.corner[0]].q;
            const int64_t* p1 = grid_[face.corner[1]].q;
            const int64_t* p2 = grid_[face.corner[2]].q;
            const int64_t pos[3] = {p0[0], p0[1], p0[2]};
            const int64_t v1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
            const int64_t v2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
            const bool smooth = smooth_[f];
            line = smooth ? "SMOOTH_TRIANGLE ( POS " : "TRIANGLE ( POS ";
            append_triple(line, pos, decimals_);
            line += " V1 ";
            append_triple(line, v1, decimals_);
            line += " V2 ";
            append_triple(line, v2, decimals_);
            if (smooth) {
                const char* names[3] = {" NPOS ", " NV1 ", " NV2 "};
                for (int c = 0; c < 3; ++c) {
                    int64_t q[3];
                    normal_on_grid(model_.normals[face.normal[c]], q);
                    line += names[c];
                    append_triple(line, q, 4);
                }
            }
            line += " )\n";
            out.add(line);
        }
        out.add("END_BBOX\n");
    }
    return out.flush();
}

} // namespace lumivex
