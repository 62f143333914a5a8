/*
 * Settles on one texture for the whole model and turns its bytes into a map. ChooseTexture comes
 * first; its result then tells TextureCoordinatesOf which meshes carry that texture, and
 * ReadModelTexture which bytes to fetch, from inside the scene or from the model's folder. A
 * texture that cannot be had does not fail the model: the map comes back empty and a note gives
 * the reason. The coordinate pointers lead into the aiScene and last no longer than it does.
 */
#include "model/mesh_texture.h"

#include <assimp/IOStream.hpp>
#include <assimp/material.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/fatal_error.h"
#include "model/model_folder_io.h"

namespace vx {
namespace {

// As large a texture file as a picture named on the command line may be.
constexpr size_t kMaxTextureBytes = size_t{256} << 20;

struct MaterialTexture {
    std::string reference;
    unsigned channel = 0;
};

// The material's base colour texture (glTF), else its diffuse one.
bool TextureOfMaterial(const aiScene* scene, unsigned index, MaterialTexture& out) {
    if (index >= scene->mNumMaterials || !scene->mMaterials || !scene->mMaterials[index]) return false;
    const aiMaterial* material = scene->mMaterials[index];
    // The order is the preference; a type with no name to give falls through to the next.
    for (const aiTextureType type : {aiTextureType_BASE_COLOR, aiTextureType_DIFFUSE}) {
        if (material->GetTextureCount(type) == 0) continue;
        aiString path;
        unsigned channel = 0;
        if (material->GetTexture(type, 0, &path, nullptr, &channel) != AI_SUCCESS || path.length == 0) continue;
        out.reference.assign(path.C_Str(), path.length);
        // A channel out of range becomes 0, so the texture is still usable when the mesh has a
        // first set of coordinates.
        out.channel = channel < AI_MAX_NUMBER_OF_TEXTURECOORDS ? channel : 0;
        return true;
    }
    return false;
}

// Asks for at least two components, as a picture needs both u and v.
const aiVector3D* Coordinates(const aiMesh* mesh, unsigned channel) {
    if (!mesh || channel >= AI_MAX_NUMBER_OF_TEXTURECOORDS || mesh->mNumUVComponents[channel] < 2) return nullptr;
    return mesh->mTextureCoords[channel];
}

// An embedded texture by "*N" or by its file's name, checking what the
// importer gives.
const aiTexture* Embedded(const aiScene* scene, const std::string& reference) {
    if (!scene->mTextures || scene->mNumTextures == 0) return nullptr;
    if (!reference.empty() && reference[0] == '*') {
        char* end = nullptr;
        const unsigned long index = std::strtoul(reference.c_str() + 1, &end, 10);
        // "*" and "*1x" are not indexes, and "*-1" wraps to a huge one; all give null, and
        // ReadModelTexture then looks for a file of that name.
        if (end == reference.c_str() + 1 || *end != '\0' || index >= scene->mNumTextures) return nullptr;
        return scene->mTextures[index];
    }
    const auto short_name = [](const char* name) {
        const char* slash = std::strrchr(name, '/');
        if (!slash) slash = std::strrchr(name, '\\');
        return slash ? slash + 1 : name;
    };
    // Only the last part of each name is compared, so "maps/wood.png" finds an embedded
    // "wood.png"; the first match wins.
    for (unsigned i = 0; i < scene->mNumTextures; ++i)
        if (scene->mTextures[i] &&
            std::strcmp(short_name(scene->mTextures[i]->mFilename.C_Str()), short_name(reference.c_str())) == 0)
            return scene->mTextures[i];
    return nullptr;
}

// A path written on Windows ("C:\maps\wood.png"): its file's name, looked
// for beside the model, where such textures travel.
std::string AsPathHere(const std::string& reference) {
    // "maps\wood.png" and "C:/maps/wood.png" both become "wood.png"; "maps/wood.png" has neither
    // mark and keeps its folder.
    const bool windows = reference.find('\\') != std::string::npos ||
                         (reference.size() > 2 && reference[1] == ':' && (reference[2] == '\\' || reference[2] == '/'));
    if (!windows) return reference;
    const size_t cut = reference.find_last_of("\\/");
    return cut == std::string::npos ? reference : reference.substr(cut + 1);
}

// A glTF's URI with its %XX escapes undone ("my%20wood.png").
std::string PercentDecoded(const std::string& uri) {
    const auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    std::string out;
    for (size_t i = 0; i < uri.size(); ++i) {
        // Both digits must be there, so "50%" stays as it is. "%20" gives 2 * 16 + 0 = 32, a
        // blank. The output is not read again, so "%2520" becomes "%20".
        if (uri[i] == '%' && i + 2 < uri.size() && hex(uri[i + 1]) >= 0 && hex(uri[i + 2]) >= 0) {
            out += static_cast<char>(hex(uri[i + 1]) * 16 + hex(uri[i + 2]));
            i += 2;
        } else {
            out += uri[i];
        }
    }
    return out;
}

// "FILE: reason" made "reason".
std::string Reason(const std::string& message, const std::string& name) {
    return message.rfind(name + ": ", 0) == 0 ? message.substr(name.size() + 2) : message;
}

}  // namespace

ModelTexture ChooseTexture(const aiScene* scene) {
    ModelTexture chosen;
    if (!scene || !scene->mMeshes) return chosen;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* mesh = scene->mMeshes[m];
        MaterialTexture texture;
        if (!mesh || !TextureOfMaterial(scene, mesh->mMaterialIndex, texture)) continue;
        if (!Coordinates(mesh, texture.channel)) continue;
        chosen.reference = texture.reference;
        chosen.found = true;
        return chosen;
    }
    return chosen;
}

// The channel is that of the mesh's own material, since two materials may share a picture but use
// different coordinate sets. References are compared as written, so "a.png" and "./a.png" count as
// two textures.
const aiVector3D* TextureCoordinatesOf(const aiScene* scene, const aiMesh* mesh, const ModelTexture& texture) {
    MaterialTexture own;
    if (!texture.found || !mesh || !TextureOfMaterial(scene, mesh->mMaterialIndex, own)) return nullptr;
    if (own.reference != texture.reference) return nullptr;
    return Coordinates(mesh, own.channel);
}

std::vector<uint8_t> ReadModelTexture(const aiScene* scene, const ModelTexture& texture, const std::string& model_file,
                                      const TextureReader& reader, std::string& note) {
    const std::string named = "\"" + texture.reference + "\"";
    const std::string without = "; the model is shown without its texture";
    std::vector<uint8_t> bytes;
    // Embedded bytes go first: a file of the same name beside the model is then not looked at.
    if (const aiTexture* embedded = Embedded(scene, texture.reference)) {
        // mHeight 0: a picture file's bytes, mWidth of them; else raw texels.
        if (embedded->mHeight != 0 || !embedded->pcData || embedded->mWidth == 0) {
            note = model_file + ": note: its texture " + named + " is not in a picture format Veltrix reads" + without;
            return {};
        }
        const uint8_t* data = reinterpret_cast<const uint8_t*>(embedded->pcData);
        bytes.assign(data, data + embedded->mWidth);
    } else {
        const std::string path = AsPathHere(texture.reference);
        ModelFolderIO folder(model_file, true);
        std::unique_ptr<Assimp::IOStream> stream(folder.Open(path.c_str()));
        // The name as written is tried first, so a file really called "my%20wood.png" is found.
        // Decoding is tried only when that file is merely missing: a refusal ends the search, and
        // the decoded name passes through the same folder rule.
        if (!stream && folder.Refusal().empty() && path.find('%') != std::string::npos)
            stream.reset(folder.Open(PercentDecoded(path).c_str()));
        if (!stream) {
            note = model_file + ": note: " +
                   (folder.Refusal().empty() ? "its texture " + named + " does not exist" : folder.Refusal()) + without;
            return {};
        }
        // Tested before the resize, so that an oversized file costs no memory.
        if (stream->FileSize() > kMaxTextureBytes) {
            note = model_file + ": note: its texture " + named + " is larger than 256 MiB" + without;
            return {};
        }
        bytes.resize(stream->FileSize());
        if (!bytes.empty() && stream->Read(bytes.data(), 1, bytes.size()) != bytes.size()) {
            note = model_file + ": note: its texture " + named + " cannot be read" + without;
            return {};
        }
    }
    // Only FileRejected becomes a note; any other exception goes on to the caller.
    try {
        std::vector<uint8_t> map = reader(bytes, texture.reference);
        // 4,096 indices and 768 colour bytes make 4,864; a map of any other size becomes a note,
        // so a non-empty result has exactly that size.
        if (map.size() != 64 * 64 + 3 * 256) {
            note = model_file + ": note: its texture " + named + " gave no map" + without;
            return {};
        }
        return map;
    } catch (const FileRejected& e) {
        note = model_file + ": note: its texture " + named + ": " + Reason(e.what(), texture.reference) + without;
        return {};
    }
}

}  // namespace vx
