// Reading a model file of any format the Open Asset Import Library knows:
// OBJ with its MTL, STL, PLY, glTF and GLB, 3DS, OFF, Collada and more.
#pragma once

#include "tools/import_model.h"

#include <string>

namespace lumivex {

// The model's triangles (polygons cut into triangles, the nodes' transforms
// applied), their materials and the file's normals, if it has any.  Throws
// import_error for a file that cannot be read, that the library rejects, that
// holds no faces, or whose coordinates are not finite.
mesh_model read_model(const std::string& path);

} // namespace lumivex
