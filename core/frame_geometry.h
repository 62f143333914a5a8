// The frame's size: K * 320 by K * 200 palette indices at detail K, the
// K = 1 view drawn K times finer (K = 1 is the old 64000-byte frame).
#pragma once

#include <cstdint>

namespace vx {

constexpr int kMaxDetail = 12;

struct FrameGeometry {
    int detail = 1;
    int width = 320;           // bytes of a row
    int height = 200;
    int bytes = 64000;         // width * height
    // Span ends and line positions are taken modulo this: 2^16 at K = 1 (the
    // old 16-bit positions), 2^16 K^2 at K, so a wrapped position lands where
    // it would in the K = 1 frame, past the picture.
    uint32_t wrap = 65536;

    static FrameGeometry AtDetail(int k) {
        FrameGeometry g;
        g.detail = k;
        g.width = 320 * k;
        g.height = 200 * k;
        g.bytes = g.width * g.height;
        g.wrap = 65536u * static_cast<uint32_t>(k * k);
        return g;
    }
};

// A position modulo the frame's wrap (v may be negative).
inline uint32_t WrapPosition(int64_t v, uint32_t wrap) {
    const int64_t r = v % static_cast<int64_t>(wrap);
    return static_cast<uint32_t>(r < 0 ? r + wrap : r);
}

}  // namespace vx
