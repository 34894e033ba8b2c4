// Where the model stands in the scene: its up axis, a turn, a fit into a box
// of a given size, a scale and a move, applied in that order.
#pragma once

#include "tools/import_model.h"

#include <optional>

namespace lumivex {

struct placement {
    char up = 'y';                    // the model's up axis: y, or z (turned so that +z becomes +y)
    vector rotate{0.0, 0.0, 0.0};     // degrees about x, then y, then z
    std::optional<double> fit;        // the largest side of the box, standing on y = 0 at the origin
    double scale = 1.0;
    vector translate{0.0, 0.0, 0.0};
};

// The lowest and highest corner of the corners that faces use.
struct model_bounds {
    vector lower;
    vector upper;
};

model_bounds bounds_of(const mesh_model& model);

// Moves every corner and turns every normal.  Throws import_error when a
// coordinate stops being finite.
void place_model(mesh_model& model, const placement& where, const std::string& path);

} // namespace lumivex
