/*
 * Turns a model file into a mesh_model by way of Assimp. read_model first tries the path itself,
 * then lets the importer parse it, and copies the materials and after them the meshes into one
 * model. All meshes share that model's single lists of positions, normals and faces, so each
 * mesh's own indices are shifted by what earlier meshes have added. Faults leave through fail as
 * an import_error that starts with the path.
 */
#include "tools/import_reader.h"

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

namespace lumivex {

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& what)
{
    throw import_error(path + ": " + what);
}

// The library's message on one line.
std::string one_line(std::string text)
{
    // Line ends become spaces first, so that those at the end of the message are stripped with the
    // other trailing blanks: "bad file\r\n" gives "bad file".
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text.empty() ? "the file could not be read" : text;
}

// A file that is there and can be opened, so that a missing or unreadable
// file is reported as such and not as a format the library does not know.
void check_readable(const std::string& path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        fail(path, std::strerror(errno));
    // Opening a directory for reading can succeed, so the fopen below would not be enough to turn
    // one away.
    if (S_ISDIR(info.st_mode))
        fail(path, "is a directory, not a model file");
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        fail(path, std::strerror(errno));
    std::fclose(file);
}

// NaN and infinity count as 0, and other values are held to the range: 1.5 gives 1, -0.2 gives 0.
double fraction(float v) { return std::isfinite(v) ? std::clamp(static_cast<double>(v), 0.0, 1.0) : 0.0; }

model_material material_of(const aiMaterial& m)
{
    // A key the file lacks leaves its field at model_material's default, as does an index or
    // shininess that is not finite and positive.
    model_material out;
    aiString name;
    if (m.Get(AI_MATKEY_NAME, name) == AI_SUCCESS)
        out.name = name.C_Str();
    aiColor3D diffuse;
    if (m.Get(AI_MATKEY_COLOR_DIFFUSE, diffuse) == AI_SUCCESS)
        out.diffuse = {fraction(diffuse.r), fraction(diffuse.g), fraction(diffuse.b)};
    float value = 0.0f;
    if (m.Get(AI_MATKEY_OPACITY, value) == AI_SUCCESS)
        out.opacity = fraction(value);
    if (m.Get(AI_MATKEY_REFRACTI, value) == AI_SUCCESS && std::isfinite(value) && value > 0.0f)
        out.index = value;
    if (m.Get(AI_MATKEY_SHININESS, value) == AI_SUCCESS && std::isfinite(value) && value > 0.0f)
        out.shininess = value;
    // the highlight's strength: the specular colour's mean times its factor
    aiColor3D specular;
    if (out.shininess > 0.0 && m.Get(AI_MATKEY_COLOR_SPECULAR, specular) == AI_SUCCESS) {
        // Stays 1 when the file gives no strength. A specular colour of (0.9, 0.6, 0.3) has the
        // mean 0.6, which a strength of 0.5 brings to 0.3.
        float strength = 1.0f;
        m.Get(AI_MATKEY_SHININESS_STRENGTH, strength);
        const double mean = (fraction(specular.r) + fraction(specular.g) + fraction(specular.b)) / 3.0;
        out.specular = std::clamp(mean * (std::isfinite(strength) ? strength : 1.0), 0.0, 1.0);
    }
    return out;
}

bool finite(const aiVector3D& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void add_mesh(mesh_model& model, const aiMesh& mesh, const std::string& path)
{
    // corners and faces are numbered in 32 bits
    if (model.positions.size() + mesh.mNumVertices >= no_normal || model.faces.size() + mesh.mNumFaces >= no_normal)
        fail(path, "the model has more than 4 294 967 294 vertices or faces");
    // Taken before this mesh adds anything. After a first mesh of 8 vertices without normals,
    // index 2 of the second becomes corner 10 but normal 2, which is why the two bases are kept
    // apart.
    const auto base = static_cast<uint32_t>(model.positions.size());
    const bool has_normals = mesh.HasNormals();
    const auto normal_base = static_cast<uint32_t>(model.normals.size());
    for (unsigned i = 0; i < mesh.mNumVertices; ++i) {
        const aiVector3D& p = mesh.mVertices[i];
        model.positions.push_back({p.x, p.y, p.z});
        if (has_normals) {
            const aiVector3D& n = mesh.mNormals[i];
            // A bad normal is replaced, not left out: the list must gain one entry per vertex, or
            // normal_base + index would point at the wrong one.
            model.normals.push_back(finite(n) ? vector{n.x, n.y, n.z} : vector{0.0, 0.0, 0.0});
        }
    }
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        // points and lines have no surface to render
        if (face.mNumIndices != 3) {
            ++model.not_surfaces;
            continue;
        }
        model_face out{};
        for (int c = 0; c < 3; ++c) {
            const unsigned index = face.mIndices[c];
            if (index >= mesh.mNumVertices)
                fail(path, "a face refers to a vertex the mesh does not have");
            // Tested here and not in the vertex loop, so that a bad vertex no triangle uses does
            // not reject the model.
            if (!finite(mesh.mVertices[index]))
                fail(path, "a vertex has a coordinate that is not finite");
            out.corner[c] = base + index;
            out.normal[c] = has_normals ? normal_base + index : no_normal;
        }
        out.material = mesh.mMaterialIndex;
        model.faces.push_back(out);
    }
}

} // namespace

mesh_model read_model(const std::string& path)
{
    check_readable(path);
    // The importer owns the scene and frees it on destruction, so whatever is kept has to be
    // copied into the model.
    Assimp::Importer importer;
    // polygons become triangles; the nodes' placements are applied to their
    // meshes, so the model stands as its author placed it
    const aiScene* scene = importer.ReadFile(path, aiProcess_Triangulate | aiProcess_PreTransformVertices);
    if (scene == nullptr)
        fail(path, one_line(importer.GetErrorString()));
    mesh_model model;
    for (unsigned i = 0; i < scene->mNumMaterials; ++i)
        model.materials.push_back(material_of(*scene->mMaterials[i]));
    // The pre-transform step has flattened the node tree, so going through the mesh list reaches
    // the geometry without visiting nodes.
    for (unsigned i = 0; i < scene->mNumMeshes; ++i)
        add_mesh(model, *scene->mMeshes[i], path);
    if (model.faces.empty())
        fail(path, "the model holds no faces");
    // a face whose material the file does not define takes a plain one
    const auto defined = static_cast<uint32_t>(model.materials.size());
    for (model_face& face : model.faces)
        if (face.material >= defined) {
            // True only for the first such face, so one plain material serves them all. With 3
            // materials defined, faces that name 7 and 9 both get index 3. scene_text uses this
            // index to pick a face's list, so it must stay below the number of materials.
            if (model.materials.size() == defined)
                model.materials.push_back(model_material{"(none)"});
            face.material = defined;
        }
    return model;
}

} // namespace lumivex
