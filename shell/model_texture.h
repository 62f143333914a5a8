// A model's own texture: read with the model (in its reader's child, as
// any picture is reduced to a map) and kept for the texture modes.
#pragma once

#include "model/mesh_data.h"
#include "model/mesh_texture.h"

namespace vx {

// The picture readers and the reduction to a map that a picture named on
// the command line gets, for a texture's bytes.
TextureReader ModelTextureReader(bool dither);

// The model's texture (or none) into texture_image and texture_palette,
// the named map back in map_image first; the mode's map shown after.
void InstallModelTexture(const MeshData& mesh);

}  // namespace vx
