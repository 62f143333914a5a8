// Phong shading on the fast path.
#include <cmath>
#include <cstring>

#include <xmmintrin.h>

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
void FlushPhongQueue(PhongQueue& q, uint8_t* frame, const PhongPixel& pixel) {
    const __m128 ls = _mm_set1_ps(static_cast<float>(pixel.ls));
    const float m = static_cast<float>(std::fabs(pixel.ls) * 0x1p-19);
    const __m128 margin = _mm_set1_ps(m), one_less = _mm_set1_ps(1.0f - m);
    const __m128 length_low = _mm_set1_ps(0x1p-100f), length_high = _mm_set1_ps(0x1p100f);
    // In locals: a byte stored to the frame may alias any member of q.
    const int count = q.count;
    for (int k = 0; k < count; k += 4) {
        __m128 w = q.normal[k], x = q.normal[k + 1], y = q.normal[k + 2], z = q.normal[k + 3];
        _MM_TRANSPOSE4_PS(w, x, y, z);  // x, y, z: components 1..3 of the four pixels
        const __m128 length = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z));
        const __m128 value = _mm_div_ps(_mm_mul_ps(ls, _mm_add_ps(_mm_add_ps(y, x), z)), _mm_sqrt_ps(length));
        const __m128i whole = _mm_cvttps_epi32(value);
        const __m128 fraction = _mm_sub_ps(value, _mm_cvtepi32_ps(whole));
        const __m128 dark = _mm_cmplt_ps(value, one_less);
        const __m128 clear = _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(fraction, margin), _mm_cmplt_ps(fraction, one_less)),
                                        _mm_cmplt_ps(value, _mm_set1_ps(256.0f)));
        const __m128 usable = _mm_and_ps(_mm_cmpgt_ps(length, length_low), _mm_cmplt_ps(length, length_high));
        const int decided = _mm_movemask_ps(_mm_and_ps(usable, _mm_or_ps(dark, clear)));
        const __m128i bytes = _mm_andnot_si128(_mm_castps_si128(dark), whole);
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(bytes, bytes), _mm_setzero_si128());
        const int four = _mm_cvtsi128_si32(packed);
        std::memcpy(q.value + k, &four, 4);
        if (decided != 0xF) {
            for (int lane = 0; lane < 4 && k + lane < count; ++lane)
                if (!(decided & (1 << lane))) {
                    alignas(16) float n[4];
                    _mm_store_ps(n, q.normal[k + lane]);
                    q.value[k + lane] = pixel(n[1], n[2], n[3]);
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

    [[gnu::always_inline]] simd::F4 Row(int point) const { return simd::Load<simd::F4>(uv + 4 * point); }

    void PrepareBlock(SetUpBlock&) {}
    [[gnu::always_inline]] void Prepare(int32_t, const TriangleSetup& t, bool right, Extra& x) {
        const simd::F4 a = Row(t.a), b = Row(t.b), c = Row(t.c);
        x.gradient = RowGradients(a, b, c, t.mid_fraction, t.mid_width, kNormalLanes);
        EdgeValues(t, right, a, b, c, kNormalLanes, x);
    }
    template <bool kInside>
    [[gnu::always_inline]] void Span(uint32_t s, uint32_t e) {
        const uint32_t end = SpanEnd<kInside>(e);
        __m128 n = simd::ToSse(left);
        const __m128 g = simd::ToSse(gradient);
        const int pixels = static_cast<int>(end) - static_cast<int>(s);  // <= 0 when e <= s
        PhongQueue& q = *queue;
        int count = q.count;  // in a register: not a store and reload a pixel
        if (pixels <= 4) {
            // Four entries written whatever the length (there is room past
            // the end), of which `pixels` are kept: no branch on the length.
            for (int k = 0; k < 4; ++k) {
                q.pos[count + k] = s + static_cast<uint32_t>(k);
                q.normal[count + k] = n;
                n = _mm_add_ps(n, g);
            }
            count += pixels > 0 ? pixels : 0;
            q.count = count;
            if (count >= PhongQueue::kSize) FlushPhongQueue(q, frame, pixel);
            return;
        }
        for (uint32_t pos = s; pos < end; ++pos) {
            q.pos[count] = pos;
            q.normal[count] = n;
            if (++count == PhongQueue::kSize) {
                q.count = count;
                FlushPhongQueue(q, frame, pixel);
                count = 0;
            }
            n = _mm_add_ps(n, g);
        }
        q.count = count;
    }
    void Finish() { FlushPhongQueue(*queue, frame, pixel); }
};
static_assert(ScanMode<PhongSpans> && LeftEdgeMode<PhongSpans>);

PhongPixel PixelRule() {
    const double ls = scene.light_scale;
    return PhongPixel{ls, std::fabs(ls) * 0x1p-48};
}

}  // namespace

VX_VECTOR_CLONES
void DrawPhongMode(int16_t centre_x, int16_t centre_y) {
    Scene& s = scene;
    const int visible_count = BeginFilledMode(4, centre_x, centre_y, kFastPasses);
    // The rotated normals, into point_uv.
    float column[3][4];
    for (int v = 1; v <= 3; ++v) RotationColumn(v, column[v - 1]);
    RotateNormals(column, 3);
    PhongSpans spans{{}, s.frame_buffer.data(), s.point_uv.data(), PixelRule(), &FrameScratch().phong_queue};
    ScanSorted(visible_count, spans);
}

uint8_t PhongValue(float n1, float n2, float n3) { return PixelRule()(n1, n2, n3); }

void LightPhongPixels(const float (*normals)[3], int count, uint8_t* out) {
    PhongQueue& q = FrameScratch().phong_queue;
    const PhongPixel pixel = PixelRule();
    q.count = 0;
    for (int k = 0; k < count; ++k) {
        q.pos[q.count] = static_cast<uint32_t>(k);
        q.normal[q.count] = _mm_setr_ps(0.0f, normals[k][0], normals[k][1], normals[k][2]);
        if (++q.count == PhongQueue::kSize) FlushPhongQueue(q, out, pixel);
    }
    FlushPhongQueue(q, out, pixel);
}

}  // namespace vx::fast
