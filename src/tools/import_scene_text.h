// The scene text of a model: a comment header with the source, the counts and
// the bounds, then per material a DEFAULT with its attributes and a bounding
// box of its faces, TRIANGLE where a face is flat and SMOOTH_TRIANGLE where
// its corners carry normals.  With a complete scene, an observer that frames
// the model, two lamps, a floor, a sky and FILE_NAME come first.
//
// Corners are written on a decimal grid about a millionth of the model's size
// fine, and each face's edges are the exact differences of its corners on the
// grid, so faces that share a corner meet there without a crack.
#pragma once

#include "tools/import_model.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lumivex {

struct scene_text_options {
    std::string source;            // the model file, as named
    bool complete_scene = false;   // observer, lamps, floor, sky and FILE_NAME too
};

struct scene_counts {
    uint64_t triangles = 0;
    uint64_t smooth_triangles = 0;
    uint64_t degenerate = 0;       // faces without area on the grid, skipped
    uint64_t not_surfaces = 0;     // points and lines of the file, skipped
    uint64_t materials = 0;        // materials that have faces
};

// Receives the text in pieces; false when it could not be written.
using text_sink = std::function<bool(const char* text, std::size_t n)>;

// Everything about the text that can fail is checked before the first byte
// goes out: a model whose every face is degenerate, or whose coordinates do
// not fit on its grid, throws import_error and writes nothing.
class scene_text {
public:
    scene_text(const mesh_model& model, const scene_text_options& options);
    scene_text(const scene_text&) = delete;
    scene_text& operator=(const scene_text&) = delete;

    const scene_counts& counts() const { return counts_; }

    // False when the sink failed.
    bool write(const text_sink& sink) const;

private:
    struct grid_point {
        int64_t q[3];
    };

    void quantise();
    void choose_faces();
    std::string header() const;
    std::string surroundings() const;

    const mesh_model& model_;
    scene_text_options options_;
    int decimals_ = 6;
    std::vector<grid_point> grid_;
    std::vector<std::vector<uint32_t>> faces_by_material_;
    std::vector<bool> smooth_;   // per face: written as a SMOOTH_TRIANGLE
    int64_t grid_lower_[3] = {0, 0, 0};
    int64_t grid_upper_[3] = {0, 0, 0};
    vector lower_{}, upper_{};
    scene_counts counts_;
};

} // namespace lumivex
