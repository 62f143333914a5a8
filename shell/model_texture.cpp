/*
 * Carries a model's texture from the picture readers to the scene as one run of bytes, the map's
 * indices and then its colours, which ModelTextureReader packs and InstallModelTexture unpacks.
 */
#include "shell/model_texture.h"

#include <algorithm>

#include "core/scene_state.h"
#include "image/map_from_picture.h"
#include "image/picture_import.h"

namespace vx {

TextureReader ModelTextureReader(bool dither) {
    return [dither](const std::vector<uint8_t>& bytes, const std::string& name) {
        const MapPicture map = ReduceToMap(ImportPictureBytes(bytes.data(), bytes.size(), name), dither);
        std::vector<uint8_t> out(map.index.size() + map.rgb.size());
        std::copy(map.index.begin(), map.index.end(), out.begin());
        std::copy(map.rgb.begin(), map.rgb.end(), out.begin() + static_cast<long>(map.index.size()));
        return out;
    };
}

void InstallModelTexture(const MeshData& mesh) {
    Scene& s = scene;
    ShowMap(false);
    // Rows in point_texture are needed as well as a texture; lacking either, both arrays are
    // emptied so that an earlier model's texture does not stay.
    if (!mesh.textured() || s.point_texture.rows() == 0) {
        s.texture_image.Create(0);
        s.texture_palette.Create(0);
        return;
    }
    MapPicture map;
    // copy_n checks no length, so texture_map must hold at least index.size() plus rgb.size()
    // bytes.
    std::copy_n(mesh.texture_map.begin(), map.index.size(), map.index.begin());
    std::copy_n(mesh.texture_map.begin() + static_cast<long>(map.index.size()), map.rgb.size(), map.rgb.begin());
    InstallMap(map, s.texture_image, s.texture_palette);
    ShowMapOfMode();
}

}  // namespace vx
