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
    Band band;
    simd::S8 floor_light;  // 128 ambient_floor: the darkest colour, in 1/128 steps
    static constexpr bool kPassesValues = true;

    [[gnu::always_inline]] float Light(int point) const { return uv[4 * point + 1]; }

    // The gradient's multiples for the 16 pixels of a span (wrapping as the
    // running sum does), once a triangle.
    simd::S8 ramp_lo{}, ramp_hi{};

    [[gnu::always_inline]] void Start(const Extra& x) {
        CarriedEdge::Start(x);
        const simd::S8 g = simd::Splat<simd::S8>(gradient);
        ramp_lo = simd::MulWrap(g, simd::S8{0, 1, 2, 3, 4, 5, 6, 7});
        ramp_hi = simd::AddWrap(ramp_lo, simd::ShiftLeft(g, 3));
    }

    // span_light / 128 truncated, held at the floor below (and so at most
    // 255): max(l, 128 f) / 128 is max(l / 128, f) for l >= 0.
    [[gnu::always_inline]] simd::B16 Colours(simd::S8 lo, simd::S8 hi) const {
        return simd::PackUnsigned(simd::ShiftRightLogical(simd::Max(lo, floor_light), 7),
                                  simd::ShiftRightLogical(simd::Max(hi, floor_light), 7));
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
    // span_light / 128 truncated, held at the floor, for 16 pixels at a time:
    // the 16-bit lanes wrap exactly as the plain running sum does.
    template <Clip kClip>
    [[gnu::always_inline]] void Span(uint32_t s, uint32_t e) {
        // end <= e, so a span with e <= s has no pixels; short spans (most)
        // take one blended store and no branch on their length.
        const uint32_t end = band.End<kClip>(e);
        int16_t first = FloorI16F(left);
        if (kClip == Clip::kBand && s < band.lo) {
            if (end <= band.lo) return;
            // The 16-bit running sum at the band's first byte.
            first = static_cast<int16_t>(static_cast<uint16_t>(first) +
                                         static_cast<uint16_t>(gradient) * static_cast<uint16_t>(band.lo - s));
            s = band.lo;
        }
        const int pixels = static_cast<int>(end) - static_cast<int>(s);
        const simd::S8 start = simd::Splat<simd::S8>(first);
        simd::S8 lo = simd::AddWrap(start, ramp_lo);
        simd::S8 hi = simd::AddWrap(start, ramp_hi);
        if (pixels <= 16 && band.SixteenFit<kClip>(s)) {
            simd::BlendStore(frame, s, Colours(lo, hi), simd::FirstBytes(pixels > 0 ? static_cast<uint32_t>(pixels) : 0));
            return;
        }
        if (pixels <= 0) return;
        const simd::S8 step16 = simd::ShiftLeft(simd::Splat<simd::S8>(gradient), 4);
        for (uint32_t pos = s; pos < end; pos += 16) {
            const simd::B16 bytes = Colours(lo, hi);
            const uint32_t count = end - pos < 16 ? end - pos : 16;
            if (band.SixteenFit<kClip>(pos)) simd::BlendStore(frame, pos, bytes, simd::FirstBytes(count));
            else simd::StoreFirst(frame + pos, bytes, count);
            lo = simd::AddWrap(lo, step16);
            hi = simd::AddWrap(hi, step16);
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

VX_VECTOR_CLONES
void PaintGouraudBand(int visible_count, GouraudSpans& spans) { ScanSortedBand<true>(visible_count, spans); }

}  // namespace

VX_VECTOR_CLONES
void DrawGouraudMode(int16_t centre_x, int16_t centre_y) {
    const int visible_count = BeginFilledMode(4, centre_x, centre_y, kFastPasses);
    GouraudLights();
    GouraudSpans spans{{}, scene.frame_buffer.data(), scene.point_uv.data(), 0, Band{},
                       simd::Splat<simd::S8>(static_cast<int16_t>(128 * scene.ambient_floor))};
    ScanSorted(visible_count, spans, PaintGouraudBand);
}

}  // namespace vx::fast
