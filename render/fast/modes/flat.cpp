// Flat shading on the fast path.
#include <cstring>

#include "render/fast/exact.h"
#include "render/fast/depth_sort.h"
#include "render/fast/modes/modes.h"
#include "render/fast/scan_rows.h"
#include "render/fast/simd.h"
#include "render/fast/transform.h"
#include "render/frame_steps.h"

namespace vx::fast {

namespace {

// Fills n >= 1 bytes; short spans (most of them) without a call.
[[gnu::always_inline]] inline void FillBytes(uint8_t* p, uint8_t value, uint32_t n) {
    if (n <= 16) {
        const uint64_t v8 = 0x0101010101010101ull * value;
        if (n >= 8) {
            std::memcpy(p, &v8, 8);
            std::memcpy(p + n - 8, &v8, 8);
        } else if (n >= 4) {
            const uint32_t v4 = static_cast<uint32_t>(v8);
            std::memcpy(p, &v4, 4);
            std::memcpy(p + n - 4, &v4, 4);
        } else {
            p[0] = value;
            p[n >> 1] = value;
            p[n - 1] = value;
        }
        return;
    }
    std::memset(p, value, n);
}

struct FlatSpans {
    static constexpr ScanRules kRules{.draw_bottom_row = true, .paint_empty_span = true, .draw_zero_width = true};
    static constexpr bool kClipFree = false;
    static constexpr bool kOneLoop = true;
    struct Extra {
        simd::B16 colour16;
    };
    uint8_t* frame;
    const float* normal;
    const float* light_vector;
    double light_scale;
    int32_t floor;  // the darkest colour (ambient_floor)
    simd::B16 colour16{};
    Band band;

    // FaceColour of a block, four lanes at a time: the float32 dot product
    // of the face normal with the light (two additions of exact products:
    // b = 2^-50 sum|terms|), then light_scale * d (exact in double: two
    // float32 factors), 0 for d < 0 or NaN, 255 from 255 up, else its floor
    // (truncation, as it is >= 0).
    [[gnu::always_inline]] void PrepareBlock(SetUpBlock& block) {
        using simd::D4;
        const double l1 = light_vector[1], l2 = light_vector[2], l3 = light_vector[3];
        for (int h = 0; h < kBlock; h += 4) {
            D4 n1, n2, n3;
            for (int lane = 0; lane < 4; ++lane) {
                const float* n = normal + 4 * block.p[h + lane];
                n1[lane] = n[1], n2[lane] = n[2], n3[lane] = n[3];
            }
            const D4 a = n1 * l1, b = n2 * l2, c = n3 * l3;
            const Near<D4> dot{(a + b) + c, (simd::Magnitude(a) + simd::Magnitude(b) + simd::Magnitude(c)) * kSumBound};
            const simd::F4 d =
                StoreF32Lanes(dot, 0xF, [&](int k) { return NormalDot(normal + 4 * block.p[h + k], light_vector); });
            const D4 dd = simd::Double(d);
            D4 colour = simd::Select(dd >= 0.0, dd * light_scale, D4{});
            colour = simd::Select(colour >= 255.0, simd::Splat<D4>(255.0), colour);
            simd::Store(block.value + h, simd::Truncate(colour));
        }
    }
    [[gnu::always_inline]] void Prepare(int32_t colour, const TriangleSetup&, bool, Extra& x) {
        x.colour16 = simd::Splat<simd::B16>(colour < floor ? floor : colour);
    }
    [[gnu::always_inline]] void Start(const Extra& x) { colour16 = x.colour16; }
    template <Clip kClip>
    [[gnu::always_inline]] void Span(uint32_t s, uint32_t e) {
        // A span with e <= s still paints the byte at s.
        const uint32_t end = band.End<kClip>(e > s ? e : s + 1);
        s = band.Start<kClip>(s);
        if (s >= end) return;
        const uint32_t count = end - s;
        if (count <= 16 && band.SixteenFit<kClip>(s)) simd::BlendStore(frame, s, colour16, simd::FirstBytes(count));
        else FillBytes(frame + s, colour16[0], count);
    }
    void Finish() {}
};
static_assert(ScanMode<FlatSpans>);

VX_VECTOR_CLONES
void PaintFlatBand(int visible_count, FlatSpans& spans) { ScanSortedBand<true>(visible_count, spans); }

}  // namespace

VX_VECTOR_CLONES
void DrawFlatMode(int16_t centre_x, int16_t centre_y) {
    Scene& s = scene;
    const int visible_count = BeginFilledMode(4, centre_x, centre_y, kFastPasses);
    float light_vector[4];
    ComputeLightVector(1.0L, light_vector);
    FlatSpans spans{s.frame_buffer.data(), s.poly_normal.data(), light_vector, s.light_scale, s.ambient_floor, {},
                    Band{}};
    ScanSorted(visible_count, spans, PaintFlatBand);
}

}  // namespace vx::fast
