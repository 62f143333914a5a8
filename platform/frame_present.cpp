#include "platform/frame_present.h"

#include <emmintrin.h>

namespace vx {

void DacColours(const uint8_t* dac, uint32_t colours[256]) {
    for (int i = 0; i < 256; ++i)
        colours[i] = 0xFF000000u | uint32_t{Dac6To8(dac[3 * i])} << 16 | uint32_t{Dac6To8(dac[3 * i + 1])} << 8 |
                     Dac6To8(dac[3 * i + 2]);
}

void ExpandFrame(const uint8_t* frame, const uint8_t* dac, uint32_t* pixels) {
    // The DAC once as a table of finished pixels; then one lookup a pixel.
    uint32_t colour[256];
    DacColours(dac, colour);
    // Sixteen pixels at a time, written as four 16-byte stores: single
    // 4-byte stores would be the bottleneck.
    constexpr int kPixels = 320 * 200;
    auto four = [&colour](uint32_t w) {
        return _mm_setr_epi32(static_cast<int>(colour[w & 0xFF]), static_cast<int>(colour[(w >> 8) & 0xFF]),
                              static_cast<int>(colour[(w >> 16) & 0xFF]), static_cast<int>(colour[w >> 24]));
    };
    for (int k = 0; k < kPixels; k += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frame + k));
        __m128i* to = reinterpret_cast<__m128i*>(pixels + k);
        _mm_storeu_si128(to, four(static_cast<uint32_t>(_mm_cvtsi128_si32(bytes))));
        _mm_storeu_si128(to + 1, four(static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 4)))));
        _mm_storeu_si128(to + 2, four(static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 8)))));
        _mm_storeu_si128(to + 3, four(static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 12)))));
    }
}

}  // namespace vx
