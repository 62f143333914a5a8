#include <cmath>

#include "render/filled_triangles.h"
#include "shell/scene_state.h"

namespace vx {

bool BilinearTexel(float u, float v, uint8_t& value) {
    if (!std::isfinite(u) || !std::isfinite(v)) return false;
    // The whole parts are 8-bit: a floor below 0 or above 255 wraps.
    const int iu = Wrap8(static_cast<int64_t>(std::fmod(std::floor(static_cast<ext>(u)), 256.0L)));
    const int iv = Wrap8(static_cast<int64_t>(std::fmod(std::floor(static_cast<ext>(v)), 256.0L)));
    // Neighbour (iu + 1, iv + 1) is the farthest; if it is in the map, all four are.
    const int last = (iu + 1) + kMapSide * (iv + 1);
    if (last >= kMapBytes || last >= static_cast<int>(scene.map_image.size())) return false;

    // Fractions from the 8-bit whole parts: exact inside the map.
    const float fu = StoreF32(static_cast<ext>(u) - iu);
    const float fv = StoreF32(static_cast<ext>(v) - iv);
    const float gu = StoreF32(1.0L - fu);
    const float gv = StoreF32(1.0L - fv);
    const auto texel = [](int i, int j) -> ext { return scene.map_image[static_cast<size_t>(i + kMapSide * j)]; };
    // Extended precision keeps every weight, term and sum exact (a double
    // would not); the terms are added left to right.
    const ext efu = fu, efv = fv, egu = gu, egv = gv;
    const ext blend = (egv * egu) * texel(iu, iv) + (efv * egu) * texel(iu, iv + 1) +
                      (egv * efu) * texel(iu + 1, iv) + (efv * efu) * texel(iu + 1, iv + 1);
    const ext colour = std::floor(blend);
    // Outside the map's own coordinates the weights leave 0..1: hold the index in range.
    value = static_cast<uint8_t>(!(colour >= 0.0L) ? 0.0L : colour > 255.0L ? 255.0L : colour);
    return true;
}

}  // namespace vx
