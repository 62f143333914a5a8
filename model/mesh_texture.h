// A model's own texture: which one a scene's meshes use, and its bytes as
// the model names them (embedded, or a file in the model's folder), made a
// map by a reader the caller passes in (the picture readers lie beside this
// layer, not below it). All of it runs in the importer's child.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <assimp/scene.h>

namespace vx {

// A texture file's bytes made a map (64 x 64 texel indices, then 256
// colours of 3 bytes); `name` is for messages. Throws FileRejected.
using TextureReader = std::function<std::vector<uint8_t>(const std::vector<uint8_t>& bytes, const std::string& name)>;

struct ModelTexture {
    std::string reference;  // as the material names it: "checker.png", "*0" for an embedded one
    bool found = false;
};

// The base colour (else diffuse) texture of the first mesh, in the file's
// order, that has texture coordinates for it.
ModelTexture ChooseTexture(const aiScene* scene);

// The texture coordinates of `mesh` for `texture`: null when its material
// names another texture, or it has no coordinates for it.
const aiVector3D* TextureCoordinatesOf(const aiScene* scene, const aiMesh* mesh, const ModelTexture& texture);

// The texture made a map by `reader`; empty when it cannot be had, with
// `note` saying why in one line naming the model and the reference.
std::vector<uint8_t> ReadModelTexture(const aiScene* scene, const ModelTexture& texture, const std::string& model_file,
                                      const TextureReader& reader, std::string& note);

}  // namespace vx
