// A model as the importer holds it between reading and writing: corners,
// triangles and materials, with a normal at each corner where one is known.
#pragma once

#include "base/vector.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumivex {

// The surface of one material, as far as the scene's attributes can say it.
struct model_material {
    std::string name;
    vector diffuse{0.8, 0.8, 0.8};   // fractions of full intensity
    double opacity = 1.0;            // 1: opaque, 0: clear
    double index = 1.0;              // of refraction, for what is not opaque
    double shininess = 0.0;          // the highlight's exponent; 0: no highlight
    double specular = 0.0;           // the highlight's strength, 0 to 1
};

constexpr uint32_t no_normal = UINT32_MAX;

struct model_face {
    uint32_t corner[3];   // into mesh_model::positions
    uint32_t normal[3];   // into mesh_model::normals, or no_normal
    uint32_t material;    // into mesh_model::materials
};

struct mesh_model {
    std::vector<vector> positions;
    std::vector<vector> normals;
    std::vector<model_face> faces;
    std::vector<model_material> materials;
    uint64_t not_surfaces = 0;   // points and lines of the file, which have no surface
};

// The one way the importer fails: a message of one line, saying what went
// wrong and with which file.
struct import_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace lumivex
