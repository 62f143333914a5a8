// Phong shading on the fast path.
#include <cmath>
#include <cstring>

#include "render/fast/depth_sort.h"
#include "render/fast/exact.h"
#include "render/fast/modes/modes.h"
#include "render/fast/modes/carried_edge.h"
#include "render/fast/scan_rows.h"
#include "render/fast/scratch.h"
#include "render/fast/simd.h"
#include "render/fast/transform.h"
#include "render/frame_steps.h"
#include "render/modes/filled_triangles.h"

namespace vx::fast {

namespace {

// PhongValue in double. With A = |x| + |y| + |z|, L = x^2 + y^2 + z^2 and
// the exact value Q = ls ((y + x) + z) / sqrt(L): the squares are exact;
// L's two additions of non-negative terms err by at most gamma_2 L, so the
// rounded square root errs by at most 2.01 u relative; the sum of the
// components by gamma_2 A; the product with ls, the division by one u each.
// So |q - Q| <= ls A / sqrt(L) gamma_2 + |Q| 4.1 u <= ls sqrt(3) 6.2 u
// (A <= sqrt(3 L)), below ls 2^-49.5 for u = 2^-53, and far below it for
// the extended evaluation: margin = ls 2^-48 on either side of an integer.
struct PhongPixel {
    double ls;
    double margin;

    uint8_t operator()(float n1, float n2, float n3) const {
        const double x = n1, y = n2, z = n3;
        const double length_squared = (x * x + y * y) + z * z;
        if (length_squared > 0.0) {
            const double q = (ls * ((y + x) + z)) / std::sqrt(length_squared);
            if (q < 1.0 - margin) return 0;  // every floor <= 0 gives 0
            if (q < 256.0) {
                const int64_t whole = static_cast<int64_t>(q);
                const double fraction = q - static_cast<double>(whole);
                if (fraction > margin && fraction < 1.0 - margin) return static_cast<uint8_t>(whole > 255 ? 255 : whole);
            }
        }
        return vx::PhongValue(n1, n2, n3);
    }
};

// Phong pixels wait in a queue (each as a row of point_uv: lanes 1..3 the
// normal) and are lit four at a time in float32, then written in their
// order (so later triangles still cover earlier ones). With A = |x| + |y| +
// |z| and L = x^2 + y^2 + z^2 in (2^-100, 2^100) (no square that matters
// underflows), float32 evaluation errs from Q = ls ((y + x) + z) / sqrt(L)
// by at most: the component sum gamma_2 A, the length's three roundings 3u
// relative and so the square root's 2.5u, the product and the quotient one
// u each, altogether ls A / sqrt(L) 2u + |Q| 4.5u <= ls sqrt(3) 6.51u <
// ls 2^-20.5 for u = 2^-24 (A <= sqrt(3 L)). So a value farther than
// ls 2^-19 from an integer floors as the extended evaluation does; the
// others go through PhongPixel.
// (The queue is in FrameScratch.)

VX_VECTOR_CLONES
void FlushPhongQueue(PhongQueue& q, uint8_t* frame, const PhongPixel& pixel, uint8_t floor) {
    using simd::F4;
    using simd::I4;
    const F4 ls = simd::Splat<F4>(static_cast<float>(pixel.ls));
    const simd::S8 floor8 = simd::Splat<simd::S8>(static_cast<int16_t>(floor));
    const float m = static_cast<float>(std::fabs(pixel.ls) * 0x1p-19);
    // In locals: a byte stored to the frame may alias any member of q.
    const int count = q.count;
    for (int k = 0; k < count; k += 4) {
        F4 w = q.normal[k], x = q.normal[k + 1], y = q.normal[k + 2], z = q.normal[k + 3];
        simd::Transpose(w, x, y, z);  // x, y, z: components 1..3 of the four pixels
        const F4 length = (x * x + y * y) + z * z;
        const F4 value = (ls * ((y + x) + z)) / simd::Sqrt(length);
        // Lanes out of the int32 range are dark or undecided: whatever
        // Truncate gives them is not kept.
        const I4 whole = simd::Truncate(value);
        const F4 fraction = value - simd::Float(whole);
        const I4 dark = value < 1.0f - m;
        const I4 clear = (fraction > m) & (fraction < 1.0f - m) & (value < 256.0f);
        const I4 usable = (length > 0x1p-100f) & (length < 0x1p100f);
        const int decided = simd::SignMask(usable & (dark | clear));
        const I4 bytes = ~dark & whole;
        const simd::B16 packed = simd::PackUnsigned(simd::Max(simd::PackSigned(bytes, bytes), floor8), simd::S8{});
        simd::StoreFirst(q.value + k, packed, 4);
        if (decided != 0xF) {
            for (int lane = 0; lane < 4 && k + lane < count; ++lane)
                if (!(decided & (1 << lane))) {
                    const F4 n = q.normal[k + lane];
                    const uint8_t lit = pixel(n[1], n[2], n[3]);
                    q.value[k + lane] = lit < floor ? floor : lit;
                }
        }
    }
    const uint32_t* pos = q.pos;
    const uint8_t* value = q.value;
    for (int k = 0; k < count; ++k) frame[pos[k]] = value[k];
    q.count = 0;
}

constexpr int kNormalLanes = 0xE;  // lanes 1..3

struct PhongSpans : VectorEdgeValues {
    static constexpr ScanRules kRules{.draw_bottom_row = false, .paint_empty_span = false, .draw_zero_width = false};
    static constexpr bool kClipFree = false;
    static constexpr bool kOneLoop = false;
    uint8_t* frame;
    const float* uv;
    PhongPixel pixel;
    PhongQueue* queue;
    Band band;
    uint8_t floor;  // the darkest colour (ambient_floor)

    // A band's own queue.
    void ForBand(int k) { queue = &BandQueue(k); }

    [[gnu::always_inline]] simd::F4 Row(int point) const { return simd::Load<simd::F4>(uv + 4 * point); }

    void PrepareBlock(SetUpBlock&) {}
    [[gnu::always_inline]] void Prepare(int32_t, const TriangleSetup& t, bool right, Extra& x) {
        const simd::F4 a = Row(t.a), b = Row(t.b), c = Row(t.c);
        x.gradient = RowGradients(a, b, c, t.mid_fraction, t.mid_width, kNormalLanes);
        EdgeValues(t, right, a, b, c, kNormalLanes, x);
    }
    template <Clip kClip>
    [[gnu::always_inline]] void Span(uint32_t s, uint32_t e) {
        const uint32_t end = band.End<kClip>(e);
        simd::F4 n = left;
        const simd::F4 g = gradient;
        if (kClip == Clip::kBand && s < band.lo) {
            // The normals step from the span's start, as on one thread.
            if (end <= band.lo) return;
            for (; s < band.lo; ++s) n = n + g;
        }
        const int pixels = static_cast<int>(end) - static_cast<int>(s);  // <= 0 when e <= s
        PhongQueue& q = *queue;
        int count = q.count;  // in a register: not a store and reload a pixel
        if (pixels <= 4) {
            // Four entries written whatever the length (there is room past
            // the end), of which `pixels` are kept: no branch on the length.
            for (int k = 0; k < 4; ++k) {
                q.pos[count + k] = s + static_cast<uint32_t>(k);
                q.normal[count + k] = n;
                n = n + g;
            }
            count += pixels > 0 ? pixels : 0;
            q.count = count;
            if (count >= PhongQueue::kSize) FlushPhongQueue(q, frame, pixel, floor);
            return;
        }
        for (uint32_t pos = s; pos < end; ++pos) {
            q.pos[count] = pos;
            q.normal[count] = n;
            if (++count == PhongQueue::kSize) {
                q.count = count;
                FlushPhongQueue(q, frame, pixel, floor);
                count = 0;
            }
            n = n + g;
        }
        q.count = count;
    }
    void Finish() { FlushPhongQueue(*queue, frame, pixel, floor); }
};
static_assert(ScanMode<PhongSpans> && LeftEdgeMode<PhongSpans>);

PhongPixel PixelRule() {
    const double ls = scene.light_scale;
    return PhongPixel{ls, std::fabs(ls) * 0x1p-48};
}

VX_VECTOR_CLONES
void PaintPhongBand(int visible_count, PhongSpans& spans) { ScanSortedBand<true>(visible_count, spans); }

}  // namespace

VX_VECTOR_CLONES
void DrawPhongMode(int16_t centre_x, int16_t centre_y) {
    Scene& s = scene;
    const int visible_count = BeginFilledMode(4, centre_x, centre_y, kFastPasses);
    // The rotated normals, into point_uv.
    float column[3][4];
    for (int v = 1; v <= 3; ++v) RotationColumn(v, column[v - 1]);
    RotateNormals(column, 3);
    PhongSpans spans{{}, s.frame_buffer.data(), s.point_uv.data(), PixelRule(), &FrameScratch().phong_queue, Band{},
                     s.ambient_floor};
    ScanSorted(visible_count, spans, PaintPhongBand);
}

uint8_t PhongValue(float n1, float n2, float n3) { return PixelRule()(n1, n2, n3); }

void LightPhongPixels(const float (*normals)[3], int count, uint8_t* out) {
    PhongQueue& q = FrameScratch().phong_queue;
    const PhongPixel pixel = PixelRule();
    q.count = 0;
    for (int k = 0; k < count; ++k) {
        q.pos[q.count] = static_cast<uint32_t>(k);
        q.normal[q.count] = simd::F4{0.0f, normals[k][0], normals[k][1], normals[k][2]};
        if (++q.count == PhongQueue::kSize) FlushPhongQueue(q, out, pixel, 0);
    }
    FlushPhongQueue(q, out, pixel, 0);
}

}  // namespace vx::fast
