// The mapped modes on the fast path: environment and texture maps, nearest
// and bilinear.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "render/fast/depth_sort.h"
#include "render/fast/exact.h"
#include "render/fast/modes/modes.h"
#include "render/fast/modes/carried_edge.h"
#include "render/fast/scan_rows.h"
#include "render/fast/simd.h"
#include "render/fast/transform.h"
#include "render/frame_steps.h"
#include "render/modes/filled_triangles.h"

namespace vx::fast {

namespace {

// BilinearTexel. For 1 <= u, v < 256 the whole parts need no wrap and
// the fractions are multiples of 2^-23 (a float32 of at least 1 has no
// bits below 2^-23): with mu = fu 2^23 and mv = fv 2^23, 1 - fu is exact,
// every term of the blend is an integer count of 2^-46 and the sum,
// (2^23 - mv) ((2^23 - mu) T00 + mu T10) + mv ((2^23 - mu) T01 + mu T11),
// lies below 2^54: exact in 64-bit integers, and exact in the extended
// evaluation too (64-bit significand), so its floor is the plain result.
// Elsewhere the plain evaluation is used.
inline bool BilinearValue(float u, float v, const uint8_t* map, int64_t map_limit, uint8_t& out) {
    if (u >= 1.0f && u < 256.0f && v >= 1.0f && v < 256.0f) {
        const int iu = static_cast<int>(u), iv = static_cast<int>(v);
        const int last = (iu + 1) + kMapSide * (iv + 1);
        if (last >= map_limit) return false;
        const int64_t mu = static_cast<int64_t>((u - static_cast<float>(iu)) * 0x1p23f);
        const int64_t mv = static_cast<int64_t>((v - static_cast<float>(iv)) * 0x1p23f);
        const uint8_t* t = map + iu + kMapSide * iv;
        const int64_t top = ((int64_t{1} << 23) - mu) * t[0] + mu * t[1];
        const int64_t bottom = ((int64_t{1} << 23) - mu) * t[kMapSide] + mu * t[kMapSide + 1];
        const int64_t sum = ((int64_t{1} << 23) - mv) * top + mv * bottom;
        out = static_cast<uint8_t>(sum >> 46);
        return true;
    }
    return vx::BilinearTexel(u, v, out);
}

int64_t MapLimit() { return std::min<int64_t>(kMapBytes, static_cast<int64_t>(scene.map_image.size())); }

constexpr int kMapLanes = 0x6;  // lanes 1, 2 of a point_uv row: u, v

// The nearest or the bilinear texel, chosen at compile time: each gets a
// span loop of its own.
template <bool kBilinear>
struct MappedSpans : VectorEdgeValues {
    static constexpr ScanRules kRules{.draw_bottom_row = false, .paint_empty_span = false, .draw_zero_width = true};
    static constexpr bool kClipFree = true;
    static constexpr bool kOneLoop = false;
    uint8_t* frame;
    const float* uv;
    const uint8_t* map;
    int64_t map_limit;  // texels readable: min(4225, the table's size)
    // Lanes 1 and 2 carry u and v; lanes 0 and 3 stay 0.
    simd::F4 running_gradient{};  // kept by triangles of no width
    Band band;
    static constexpr bool kPassesValues = true;
    // Measured: the bilinear span loop runs faster with these in memory.
    static constexpr bool kPaintsFromMemory = kBilinear;

    [[gnu::always_inline]] simd::F4 Row(int point) const {
        return std::bit_cast<simd::F4>(simd::Load<simd::I4>(uv + 4 * point) & simd::I4{0, -1, -1, 0});
    }

    void PrepareBlock(SetUpBlock&) {}
    [[gnu::always_inline]] void Prepare(int32_t, const TriangleSetup& t, bool right, Extra& x) {
        const simd::F4 a = Row(t.a), b = Row(t.b), c = Row(t.c);
        // A triangle with no width keeps the last triangle's gradient.
        if (t.mid_width != 0.0f)
            running_gradient = RowGradients(a, b, c, t.mid_fraction, t.mid_width, kMapLanes);
        x.gradient = running_gradient;
        EdgeValues(t, right, a, b, c, kMapLanes, x);
    }
    void Finish() {}

    template <Clip kClip>
    [[gnu::always_inline]] void Span(uint32_t s, uint32_t e) {
        if (e <= s) return;
        const uint32_t end = band.End<kClip>(e);
        if (s >= end) return;
        simd::F4 at = left;
        if (kClip == Clip::kBand && s < band.lo) {
            // u and v step from the span's start, as on one thread.
            if (end <= band.lo) return;
            for (; s < band.lo; ++s) at = at + gradient;
        }
        // Each float32 step adds at most |gradient| (1 + 2^-24) and every
        // value stays within (|start| + n |gradient|) (1 + 2^-24)^n of 0:
        // below 2^20 here, so the floors fit and so does u + 65 v.
        using simd::F4;
        using simd::I4;
        const F4 step = gradient;
        const F4 reach = simd::Magnitude(at) + static_cast<float>(end - s) * simd::Magnitude(step);
        const bool small = (simd::SignMask(reach < 0x1p19f) & kMapLanes) == kMapLanes;
        if (!small) {
            for (uint32_t pos = s; pos < end; ++pos) {
                if constexpr (kBilinear) BilinearPixel(at[1], at[2], frame + pos);
                else NearestPixel(at[1], at[2], frame + pos);
                at = at + step;
            }
        } else if constexpr (kBilinear) {
            for (uint32_t pos = s; pos < end; ++pos) {
                const I4 whole = simd::Floor(at);
                const int inside = simd::SignMask((at >= 1.0f) & (at < 256.0f)) & kMapLanes;
                if (inside == kMapLanes) {
                    // The exact integer blend of BilinearValue, on the lanes.
                    const I4 m = simd::Truncate((at - simd::Float(whole)) * 0x1p23f);
                    const int iu = whole[1];
                    const int iv = whole[2];
                    if ((iu + 1) + kMapSide * (iv + 1) < map_limit) {
                        const int64_t mu = m[1];
                        const int64_t mv = m[2];
                        const uint8_t* t = map + iu + kMapSide * iv;
                        const int64_t upper = ((int64_t{1} << 23) - mu) * t[0] + mu * t[1];
                        const int64_t lower = ((int64_t{1} << 23) - mu) * t[kMapSide] + mu * t[kMapSide + 1];
                        frame[pos] = static_cast<uint8_t>((((int64_t{1} << 23) - mv) * upper + mv * lower) >> 46);
                    }
                } else {
                    BilinearPixel(at[1], at[2], frame + pos);
                }
                at = at + step;
            }
        } else {
            for (uint32_t pos = s; pos < end; ++pos) {
                const I4 whole = simd::Floor(at);
                const int iu = whole[1];
                const int iv = whole[2];
                // One linear position, as the plain code reads it.
                const int texel = iu + kMapSide * iv;
                if (static_cast<uint32_t>(texel) < static_cast<uint32_t>(map_limit)) frame[pos] = map[texel];
                at = at + step;
            }
        }
    }

    void NearestPixel(float u, float v, uint8_t* out) const {
        if (u >= -0x1p31f && u < 0x1p31f && v >= -0x1p31f && v < 0x1p31f) {
            const int64_t texel = FloorToInt32(u) + int64_t{kMapSide} * FloorToInt32(v);
            if (static_cast<uint64_t>(texel) < static_cast<uint64_t>(map_limit)) *out = map[texel];
        }
    }
    void BilinearPixel(float u, float v, uint8_t* out) const {
        uint8_t value;
        if (BilinearValue(u, v, map, map_limit, value)) *out = value;
    }
};

static_assert(ScanMode<MappedSpans<false>> && LeftEdgeMode<MappedSpans<true>>);

VX_VECTOR_CLONES
void PaintNearestBand(int visible_count, MappedSpans<false>& spans) { ScanSortedBand<true>(visible_count, spans); }
VX_VECTOR_CLONES
void PaintBilinearBand(int visible_count, MappedSpans<true>& spans) { ScanSortedBand<true>(visible_count, spans); }

// The environment map coordinates of every point, into point_uv.
VX_VECTOR_CLONES
void EnvironmentCoordinates() {
    Scene& s = scene;
    float* uv = s.point_uv.data();
    const double half = s.map_half;
    float column[2][4];  // the right and down components
    RotationColumn(1, column[0]);
    RotationColumn(3, column[1]);
    RotateNormals(column, 2);
    for (int i = 1; i <= s.point_count; ++i) {
        for (int k = 1; k <= 2; ++k) {
            // half * n is exact in double (two float32 factors); one
            // addition, often exact (and then often a float32 tie).
            const float n = uv[4 * i + k];
            const double hn = half * n, sum = hn + half;
            float out;
            if (SumIsExact(hn, half, sum)) out = static_cast<float>(sum);
            else if (!StoreF32Near(sum, (std::fabs(hn) + half) * kSumBound, out))
                out = StoreF32(static_cast<ext>(half) * n + static_cast<ext>(half));
            uv[4 * i + k] = out;
        }
    }
}

}  // namespace

VX_VECTOR_CLONES
void DrawMappedMode(int16_t centre_x, int16_t centre_y, bool bilinear) {
    Scene& s = scene;
    const int count = BeginFilledMode(5, centre_x, centre_y, kFastPasses);
    if (s.env_mapping == 1) EnvironmentCoordinates();
    if (bilinear) {
        MappedSpans<true> spans{{}, s.frame_buffer.data(), s.point_uv.data(), s.map_image.data(), MapLimit(), {}, Band{}};
        ScanSorted(count, spans, PaintBilinearBand);
    } else {
        MappedSpans<false> spans{{}, s.frame_buffer.data(), s.point_uv.data(), s.map_image.data(), MapLimit(), {}, Band{}};
        ScanSorted(count, spans, PaintNearestBand);
    }
}

bool BilinearTexel(float u, float v, uint8_t& value) {
    return BilinearValue(u, v, scene.map_image.data(), MapLimit(), value);
}

}  // namespace vx::fast
