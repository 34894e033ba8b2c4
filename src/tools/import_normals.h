// The normals at the corners of a model's faces: the file's own, computed
// from the faces, or none.
#pragma once

#include "tools/import_model.h"

namespace lumivex {

// Replaces the model's normals by normals computed from its faces.  At each
// corner the normals of the faces that meet at its position are averaged,
// each weighted by the face's angle there, but only those that lie within
// degrees of the corner's own face: an edge sharper than that stays a crease.
void smooth_normals(mesh_model& model, double degrees);

// Drops every normal: the faces are written as plain triangles.
void drop_normals(mesh_model& model);

// The unit normal of the face, (corner 1 − corner 0) × (corner 2 − corner 0)
// made unit length; zero for a face without area.
vector face_normal(const mesh_model& model, const model_face& face);

} // namespace lumivex
