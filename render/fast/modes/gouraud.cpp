// Gouraud shading on the fast path.
#include <cmath>
#include <cstring>

#include "render/fast/depth_sort.h"
#include "render/fast/exact.h"
#include "render/fast/modes/carried_edge.h"
#include "render/fast/modes/modes.h"
#include "render/fast/scan_rows.h"
#include "render/fast/simd.h"
#include "render/fast/transform.h"
#include "render/frame_steps.h"

namespace vx::fast {

namespace {

// Intensities are in 1/128 of a colour step; only the left edge carries one.
struct GouraudSpans : CarriedEdge<float, int16_t> {
    static constexpr ScanRules kRules{.draw_bottom_row = true, .paint_empty_span = false, .draw_zero_width = true};
    static constexpr bool kClipFree = true;
    static constexpr bool kOneLoop = false;
    uint8_t* frame;
    const float* uv;
    int16_t running_gradient = 0;  // passes from triangle to triangle, never from frame to frame

    [[gnu::always_inline]] float Light(int point) const { return uv[4 * point + 1]; }

    // The gradient's multiples for the 16 pixels of a span (wrapping as the
    // running sum does), once a triangle.
    __m128i ramp_lo = _mm_setzero_si128(), ramp_hi = _mm_setzero_si128();

    [[gnu::always_inline]] void Start(const Extra& x) {
        CarriedEdge::Start(x);
        const __m128i g = _mm_set1_epi16(gradient);
        ramp_lo = _mm_mullo_epi16(g, _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
        ramp_hi = _mm_add_epi16(ramp_lo, _mm_slli_epi16(g, 3));
    }

    void PrepareBlock(SetUpBlock&) {}
    [[gnu::always_inline]] void Prepare(int32_t, const TriangleSetup& t, bool right, Extra& x) {
        // A triangle with no width keeps the last gradient: its spans are at
        // most one pixel wide, so the value is never used on it.
        if (t.mid_width != 0.0f) {
            const float ia = Light(t.a), ib = Light(t.b), ic = Light(t.c);
            const Near<double> g = RowGradientNear<double>(ia, ib, ic, t.mid_fraction, 1.0 / static_cast<double>(t.mid_width));
            if (!FloorI16Near(g.q, g.bound, running_gradient))
                running_gradient = FloorI16(RowGradient(ia, ib, ic, t.mid_fraction, t.mid_width));
        }
        x.gradient = running_gradient;
        const int to = right ? t.c : t.b;
        x.left = Light(t.a);
        x.left_step = EdgeStep(x.left, Light(to), right ? (t.yC > t.yA ? t.yC - t.yA : 1) : t.yB - t.yA);
        x.lower_left = Light(t.c);
        x.lower_step = EdgeStep(x.lower_left, Light(t.b), t.yB > t.yC ? t.yB - t.yC : 1);
    }
    // span_light / 128 truncated, held at 0 below, for 16 pixels at a time:
    // the 16-bit lanes wrap exactly as the plain running sum does.
    template <bool kInside>
    [[gnu::always_inline]] void Span(uint32_t s, uint32_t e) {
        // end <= e, so a span with e <= s has no pixels; short spans (most)
        // take one blended store and no branch on their length.
        const uint32_t end = SpanEnd<kInside>(e);
        const int16_t first = FloorI16F(left);
        const int pixels = static_cast<int>(end) - static_cast<int>(s);
        const __m128i start = _mm_set1_epi16(first);
        __m128i lo = _mm_add_epi16(start, ramp_lo);
        __m128i hi = _mm_add_epi16(start, ramp_hi);
        const __m128i zero = _mm_setzero_si128();
        if (pixels <= 16 && SixteenFit<kInside>(s)) {
            const __m128i bytes = _mm_packus_epi16(_mm_srli_epi16(_mm_max_epi16(lo, zero), 7),
                                                   _mm_srli_epi16(_mm_max_epi16(hi, zero), 7));
            simd::BlendStore(frame, s, bytes, simd::FirstBytes(pixels > 0 ? static_cast<uint32_t>(pixels) : 0));
            return;
        }
        if (pixels <= 0) return;
        const __m128i step16 = _mm_slli_epi16(_mm_set1_epi16(gradient), 4);
        for (uint32_t pos = s; pos < end; pos += 16) {
            const __m128i bytes = _mm_packus_epi16(_mm_srli_epi16(_mm_max_epi16(lo, zero), 7),
                                                   _mm_srli_epi16(_mm_max_epi16(hi, zero), 7));
            const uint32_t count = end - pos < 16 ? end - pos : 16;
            if (SixteenFit<kInside>(pos)) {
                simd::BlendStore(frame, pos, bytes, simd::FirstBytes(count));
            } else {
                alignas(16) uint8_t value[16];
                _mm_store_si128(reinterpret_cast<__m128i*>(value), bytes);
                std::memcpy(frame + pos, value, count);
            }
            lo = _mm_add_epi16(lo, step16);
            hi = _mm_add_epi16(hi, step16);
        }
    }
    void Finish() {}
};
static_assert(ScanMode<GouraudSpans> && LeftEdgeMode<GouraudSpans>);

// The light of every point, into lane 1 of point_uv.
VX_VECTOR_CLONES
void GouraudLights() {
    Scene& s = scene;
    float light_vector[4];
    ComputeLightVector(128.0L, light_vector);
    const double ls = s.light_scale;
    float* uv = s.point_uv.data();
    const float column[1][4] = {{0.0f, light_vector[1], light_vector[2], light_vector[3]}};
    RotateNormals(column, 1);
    for (int i = 1; i <= s.point_count; ++i) {
        const float d = uv[4 * i + 1];
        // One product of two float32 values, exact in double, one rounding.
        uv[4 * i + 1] = d < 0.0f ? 0.0f : static_cast<float>(ls * d);
    }
}

}  // namespace

VX_VECTOR_CLONES
void DrawGouraudMode(int16_t centre_x, int16_t centre_y) {
    const int visible_count = BeginFilledMode(4, centre_x, centre_y, kFastPasses);
    GouraudLights();
    GouraudSpans spans{{}, scene.frame_buffer.data(), scene.point_uv.data()};
    ScanSorted(visible_count, spans);
}

}  // namespace vx::fast
