// The five filled modes on the fast path.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/filled_triangles.h"
#include "render/frame_steps.h"
#include "render/fast_exact.h"
#include "render/fast_frame.h"
#include "render/fast_vector.h"
#include "render/fast_triangle_scan.h"
#include "shell/scene_state.h"

namespace vx {

namespace {

using fast::Corners;
using fast::kSumBound;
using fast::StoreF32Near;

// ---- Shared per-triangle set-up values ----

// 1 / rows for the row counts of a part (1..199), rounded once.
struct Reciprocals {
    double of[kScreenHeight + 1];
    Reciprocals() {
        of[0] = 0.0;
        for (int r = 1; r <= kScreenHeight; ++r) of[r] = 1.0 / r;
    }
};
const Reciprocals reciprocals;

// StoreF32((to - from) / rows), a float32 difference divided by a row count,
// as (to - from) * (1 / rows): three roundings, so the double result errs
// by at most 3.001 * 2^-53 |q| and the extended one by less; b = 2^-50 |q|.
inline float EdgeValueStep(float from, float to, int rows) {
    const double q = (static_cast<double>(to) - static_cast<double>(from)) * reciprocals.of[rows];
    float out;
    if (StoreF32Near(q, std::fabs(q) * 0x1p-50, out)) return out;
    return StoreF32((static_cast<ext>(to) - static_cast<ext>(from)) / static_cast<ext>(rows));
}

// StoreF32(((a - c) + (b - a) * f) / w), the change per pixel of a value
// carried across a row (Phong and the mapped modes), as a product with
// 1 / w: six roundings (the reciprocal's included), each of at most 2^-53
// of a partial result at most K = (|a - c| + |b - a| f) / |w| (times 1 +
// 5u) in magnitude: the double result errs by at most 6.01 * 2^-53 K, the
// extended one by less; b = 2^-49 K.
inline float RowGradient(float a, float b, float c, float f, float w) {
    const double d1 = static_cast<double>(a) - c, d2 = static_cast<double>(b) - a;
    const double r = 1.0 / static_cast<double>(w);
    const double q = (d1 + d2 * f) * r;
    const double k = (std::fabs(d1) + std::fabs(d2) * f) * std::fabs(r);
    float out;
    if (StoreF32Near(q, k * 0x1p-49, out)) return out;
    const ext ea = a, eb = b, ec = c;
    return StoreF32(((ea - ec) + (eb - ea) * static_cast<ext>(f)) / static_cast<ext>(w));
}

// The same for the four lanes of float32 vectors at once (lane 0 of a
// point_uv row is its unused column 0), two lanes per double vector.
[[gnu::always_inline]] inline __m128d LowPair(__m128 v) { return _mm_cvtps_pd(v); }
[[gnu::always_inline]] inline __m128d HighPair(__m128 v) { return _mm_cvtps_pd(_mm_movehl_ps(v, v)); }
[[gnu::always_inline]] inline __m128d Magnitude(__m128d v) { return _mm_andnot_pd(_mm_set1_pd(-0.0), v); }

// Rounds each q to float32 where every value within twice_bound of it
// rounds alike; `undecided` gets a bit for each other lane.
[[gnu::always_inline]] inline __m128 StoreF32Near4(__m128d q_low, __m128d bound_low, __m128d q_high, __m128d bound_high, int& undecided) {
    const __m128 lo = _mm_movelh_ps(_mm_cvtpd_ps(_mm_sub_pd(q_low, bound_low)), _mm_cvtpd_ps(_mm_sub_pd(q_high, bound_high)));
    const __m128 hi = _mm_movelh_ps(_mm_cvtpd_ps(_mm_add_pd(q_low, bound_low)), _mm_cvtpd_ps(_mm_add_pd(q_high, bound_high)));
    undecided = ~_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_castps_si128(lo), _mm_castps_si128(hi)))) & 0xF;
    return lo;
}

[[gnu::always_inline]] inline __m128 EdgeValueSteps4(__m128 from, __m128 to, int rows, int lanes) {
    const __m128d r = _mm_set1_pd(reciprocals.of[rows]);
    const __m128d bound = _mm_set1_pd(2.0 * 0x1p-50);
    const __m128d ql = _mm_mul_pd(_mm_sub_pd(LowPair(to), LowPair(from)), r);
    const __m128d qh = _mm_mul_pd(_mm_sub_pd(HighPair(to), HighPair(from)), r);
    int undecided;
    __m128 out = StoreF32Near4(ql, _mm_mul_pd(Magnitude(ql), bound), qh, _mm_mul_pd(Magnitude(qh), bound), undecided);
    if (undecided & lanes) {
        alignas(16) float f[4], t[4], o[4];
        _mm_store_ps(f, from);
        _mm_store_ps(t, to);
        _mm_store_ps(o, out);
        for (int k = 0; k < 4; ++k)
            if (undecided & lanes & (1 << k))
                o[k] = StoreF32((static_cast<ext>(t[k]) - static_cast<ext>(f[k])) / static_cast<ext>(rows));
        out = _mm_load_ps(o);
    }
    return out;
}

[[gnu::always_inline]] inline __m128 RowGradients4(__m128 a, __m128 b, __m128 c, float f, float w, int lanes) {
    const __m128d vf = _mm_set1_pd(f), vr = _mm_set1_pd(1.0 / w), vr_size = _mm_set1_pd(std::fabs(1.0 / w) * 2.0 * 0x1p-49);
    const __m128d d1l = _mm_sub_pd(LowPair(a), LowPair(c)), d2l = _mm_sub_pd(LowPair(b), LowPair(a));
    const __m128d d1h = _mm_sub_pd(HighPair(a), HighPair(c)), d2h = _mm_sub_pd(HighPair(b), HighPair(a));
    const __m128d ql = _mm_mul_pd(_mm_add_pd(d1l, _mm_mul_pd(d2l, vf)), vr);
    const __m128d qh = _mm_mul_pd(_mm_add_pd(d1h, _mm_mul_pd(d2h, vf)), vr);
    const __m128d kl = _mm_mul_pd(_mm_add_pd(Magnitude(d1l), _mm_mul_pd(Magnitude(d2l), vf)), vr_size);
    const __m128d kh = _mm_mul_pd(_mm_add_pd(Magnitude(d1h), _mm_mul_pd(Magnitude(d2h), vf)), vr_size);
    int undecided;
    __m128 out = StoreF32Near4(ql, kl, qh, kh, undecided);
    if (undecided & lanes) {
        alignas(16) float av[4], bv[4], cv[4], o[4];
        _mm_store_ps(av, a);
        _mm_store_ps(bv, b);
        _mm_store_ps(cv, c);
        _mm_store_ps(o, out);
        for (int k = 0; k < 4; ++k)
            if (undecided & lanes & (1 << k)) {
                const ext ea = av[k], eb = bv[k], ec = cv[k];
                o[k] = StoreF32(((ea - ec) + (eb - ea) * static_cast<ext>(f)) / static_cast<ext>(w));
            }
        out = _mm_load_ps(o);
    }
    return out;
}

// StoreF32 of a three-term dot product of float32 values (two additions of
// exact products; b = 2^-50 sum|terms| by the sum bound).
inline bool DotF32(const float* n, double l1, double l2, double l3, float& out) {
    const double a = n[1] * l1, b = n[2] * l2, c = n[3] * l3;
    const double q = (a + b) + c;
    return StoreF32Near(q, (std::fabs(a) + std::fabs(b) + std::fabs(c)) * kSumBound, out);
}

inline float DotF32OrExt(const float* n, const float* l) {
    float out;
    if (DotF32(n, l[1], l[2], l[3], out)) return out;
    return StoreF32(static_cast<ext>(n[1]) * l[1] + static_cast<ext>(n[2]) * l[2] + static_cast<ext>(n[3]) * l[3]);
}

uint8_t* Frame() { return scene.frame_buffer.data(); }

// ---- Flat ----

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

struct FlatSpansFast {
    static constexpr ScanRules kRules{.draw_bottom_row = true, .paint_empty_span = true, .draw_zero_width = true};
    static constexpr bool kClipFree = false;
    static constexpr bool kOneLoop = true;
    struct Extra {
        __m128i colour16;
    };
    uint8_t* frame;
    const float* normal;
    const float* light_vector;
    double light_scale;
    fast::Window window;
    __m128i colour16 = _mm_setzero_si128();

    // The colours of a block, four lanes at a time: DotF32OrExt, then
    // light_scale * d (exact in double: two float32 factors), 0 for d < 0
    // or NaN, 255 from 255 up, else its floor (truncation, as it is >= 0).
    [[gnu::always_inline]] void PrepareBlock(fast::SetUpBlock& block) {
        namespace lanes = fast::lanes;
        using lanes::D4, lanes::F4;
        for (int h = 0; h < fast::kBlock; h += 4) {
            D4 n1, n2, n3;
            for (int lane = 0; lane < 4; ++lane) {
                const float* n = normal + 4 * block.p[h + lane];
                n1[lane] = n[1], n2[lane] = n[2], n3[lane] = n[3];
            }
            const D4 a = n1 * static_cast<double>(light_vector[1]), b = n2 * static_cast<double>(light_vector[2]),
                     c = n3 * static_cast<double>(light_vector[3]);
            const D4 q = (a + b) + c;
            const D4 twice_bound = (lanes::Magnitude(a) + lanes::Magnitude(b) + lanes::Magnitude(c)) * (2.0 * kSumBound);
            F4 d = lanes::Float(q - twice_bound);
            const F4 high = lanes::Float(q + twice_bound);
            for (int lane = 0; lane < 4; ++lane)
                if (std::bit_cast<uint32_t>(d[lane]) != std::bit_cast<uint32_t>(high[lane]))
                    d[lane] = DotF32OrExt(normal + 4 * block.p[h + lane], light_vector);
            const D4 dd = lanes::Double(d);
            D4 colour = lanes::Select(dd >= 0.0, dd * light_scale, D4{0.0, 0.0, 0.0, 0.0});
            colour = lanes::Select(colour >= 255.0, D4{255.0, 255.0, 255.0, 255.0}, colour);
            lanes::Store(block.value + h, lanes::Truncate(colour));
        }
    }
    [[gnu::always_inline]] void Prepare(int32_t colour, const Corners&, bool, Extra& x) {
        x.colour16 = _mm_set1_epi8(static_cast<char>(colour));
    }
    [[gnu::always_inline]] void Start(const Extra& x) { colour16 = x.colour16; }
    template <bool kInside, bool kBanded>
    [[gnu::always_inline]] void Span(uint32_t s, uint32_t e) {
        // A span with e <= s still paints the byte at s.
        const uint32_t end = window.End<kInside, kBanded>(e > s ? e : s + 1);
        s += window.Before<kBanded>(s);
        if (s >= end) return;
        const uint32_t count = end - s;
        if (count <= 16 && window.SixteenFit<kInside, kBanded>(s))
            fast::BlendStore(frame, s, colour16, fast::FirstBytes(count));
        else
            FillBytes(frame + s, static_cast<uint8_t>(_mm_cvtsi128_si32(colour16)), count);
    }
};

VX_VECTOR_CLONES
void FlatSetUpOrSort(void* job, int t) { fast::SetUpOrSort<FlatSpansFast>(job, t); }
VX_VECTOR_CLONES
void FlatBesideSort(void* job, int t) { fast::ScanBesideSort<FlatSpansFast>(job, t); }

VX_VECTOR_CLONES
void FlatMode(int16_t centre_x, int16_t centre_y) {
    Scene& s = scene;
    PaletteCheck(4);
    float light_vector[4];
    ComputeLightVector(1.0L, light_vector);
    FlatSpansFast spans{Frame(), s.poly_normal.data(), light_vector, s.light_scale, {}};
    if (const int threads = ReadyFrameThreads(scene.poly_count); threads >= fast::kBesideSortThreads) {
        fast::ScanBesideSortFrame(spans, FlatBesideSort, nullptr, threads, centre_x, centre_y);
        return;
    }
    FastFrameClearIfAsked();
    FastTransformPoints(Projection::kScreenXYZ, centre_x, centre_y);
    fast::ListSortAndScan(spans, FlatSetUpOrSort);
}

// ---- Gouraud ----

struct GouraudSpansFast {
    static constexpr ScanRules kRules{.draw_bottom_row = true, .paint_empty_span = false, .draw_zero_width = true};
    static constexpr bool kClipFree = true;
    static constexpr bool kOneLoop = false;
    struct Extra {
        int16_t gradient;
        float left, left_step, lower_left, lower_step;
    };
    uint8_t* frame;
    const float* uv;
    fast::Window window;
    int16_t running_gradient = 0;  // passes from triangle to triangle, never from frame to frame
    int16_t light_gradient = 0;
    float left_light = 0.0f, left_light_step = 0.0f;

    [[gnu::always_inline]] float Light(int point) const { return uv[4 * point + 1]; }

    // A triangle with no width keeps the last gradient: its spans are at
    // most one pixel wide, so the value is never used on it.
    [[gnu::always_inline]] int16_t Gradient(const Corners& t) {
        if (t.mid_width == 0.0f) return running_gradient;
        // floor(((IB - IA) mid_fraction + (IA - IC)) / mid_width), as a
        // product with 1 / w: six roundings (the reciprocal's included) of
        // partial results at most K = (|IB - IA| f + |IA - IC|) / |w| (times
        // 1 + 5u) in magnitude, so the double result errs by at most 6.01 *
        // 2^-53 K; b = 2^-49 K covers it and the extended evaluation.
        const float ia = Light(t.a), ib = Light(t.b), ic = Light(t.c);
        const double f = t.mid_fraction, r = 1.0 / static_cast<double>(t.mid_width);
        const double d1 = static_cast<double>(ib) - ia, d2 = static_cast<double>(ia) - ic;
        const double q = (d1 * f + d2) * r;
        const double k = (std::fabs(d1) * f + std::fabs(d2)) * std::fabs(r);
        int16_t g;
        if (!fast::FloorI16Near(q, k * 0x1p-49, g)) {
            const ext ea = ia, eb = ib, ec = ic;
            g = FloorI16(((eb - ea) * static_cast<ext>(t.mid_fraction) + (ea - ec)) / static_cast<ext>(t.mid_width));
        }
        return g;
    }
    [[gnu::always_inline]] void Prepare(int32_t, const Corners& t, bool right, Extra& x) {
        running_gradient = x.gradient = Gradient(t);
        EdgeValues(t, right, x);
    }
    // Apart: the gradient of a triangle with a width ahead of the order,
    // the one a triangle of no width keeps in painting order.
    [[gnu::always_inline]] void PrepareAhead(int32_t, const Corners& t, bool right, Extra& x) {
        if (t.mid_width != 0.0f) x.gradient = Gradient(t);
        EdgeValues(t, right, x);
    }
    [[gnu::always_inline]] void PrepareInOrder(bool with_width, Extra& x) {
        if (with_width) running_gradient = x.gradient;
        else x.gradient = running_gradient;
    }
    [[gnu::always_inline]] void EdgeValues(const Corners& t, bool right, Extra& x) {
        const int to = right ? t.c : t.b;
        x.left = Light(t.a);
        x.left_step = EdgeValueStep(x.left, Light(to), right ? (t.yC > t.yA ? t.yC - t.yA : 1) : t.yB - t.yA);
        x.lower_left = Light(t.c);
        x.lower_step = EdgeValueStep(x.lower_left, Light(t.b), t.yB > t.yC ? t.yB - t.yC : 1);
    }
    [[gnu::always_inline]] void Start(const Extra& x) {
        light_gradient = x.gradient;
        left_light = x.left;
        left_light_step = x.left_step;
    }
    [[gnu::always_inline]] void RestartLeftEdge(const Extra& x) {
        left_light = x.lower_left;
        left_light_step = x.lower_step;
    }
    [[gnu::always_inline]] void AdvanceLeftEdge() { left_light += left_light_step; }
    // span_light / 128 truncated, held at 0 below, for 16 pixels at a time:
    // the 16-bit lanes wrap exactly as the plain running sum does.
    template <bool kInside, bool kBanded>
    [[gnu::always_inline]] void Span(uint32_t s, uint32_t e) {
        // end <= e, so a span with e <= s has no pixels; short spans (most)
        // take one blended store and no branch on their length.
        const uint32_t end = window.End<kInside, kBanded>(e);
        int16_t first = fast::FloorI16F(left_light);
        if (const uint32_t before = window.Before<kBanded>(s)) {
            // Pixel k of the span is first + k * gradient, wrapped to 16 bits.
            if (s + before >= end) return;
            first = static_cast<int16_t>(static_cast<uint16_t>(first) +
                                         before * static_cast<uint16_t>(light_gradient));
            s += before;
        }
        const int pixels = static_cast<int>(end) - static_cast<int>(s);
        const __m128i g = _mm_set1_epi16(light_gradient);
        if (pixels <= 16 && window.SixteenFit<kInside, kBanded>(s)) {
            const __m128i lo = _mm_add_epi16(_mm_set1_epi16(first),
                                             _mm_mullo_epi16(g, _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7)));
            const __m128i hi = _mm_add_epi16(lo, _mm_slli_epi16(g, 3));
            const __m128i zero = _mm_setzero_si128();
            const __m128i bytes = _mm_packus_epi16(_mm_srli_epi16(_mm_max_epi16(lo, zero), 7),
                                                   _mm_srli_epi16(_mm_max_epi16(hi, zero), 7));
            fast::BlendStore(frame, s, bytes, fast::FirstBytes(pixels > 0 ? static_cast<uint32_t>(pixels) : 0));
            return;
        }
        if (pixels <= 0) return;
        __m128i lo = _mm_add_epi16(_mm_set1_epi16(first),
                                   _mm_mullo_epi16(g, _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7)));
        __m128i hi = _mm_add_epi16(lo, _mm_slli_epi16(g, 3));
        const __m128i step16 = _mm_slli_epi16(g, 4);
        const __m128i zero = _mm_setzero_si128();
        for (uint32_t pos = s; pos < end; pos += 16) {
            const __m128i bytes = _mm_packus_epi16(_mm_srli_epi16(_mm_max_epi16(lo, zero), 7),
                                                   _mm_srli_epi16(_mm_max_epi16(hi, zero), 7));
            const uint32_t count = end - pos < 16 ? end - pos : 16;
            if (window.SixteenFit<kInside, kBanded>(pos)) {
                fast::BlendStore(frame, pos, bytes, fast::FirstBytes(count));
            } else {
                alignas(16) uint8_t value[16];
                _mm_store_si128(reinterpret_cast<__m128i*>(value), bytes);
                std::memcpy(frame + pos, value, count);
            }
            lo = _mm_add_epi16(lo, step16);
            hi = _mm_add_epi16(hi, step16);
        }
    }
};

static_assert(fast::PreparesAhead<GouraudSpansFast>);
static_assert(sizeof(fast::AheadRecord<GouraudSpansFast>) == 64);

VX_VECTOR_CLONES
void GouraudSetUpOrSort(void* job, int t) { fast::SetUpOrSort<GouraudSpansFast>(job, t); }
VX_VECTOR_CLONES
void GouraudBesideSort(void* job, int t) { fast::ScanBesideSort<GouraudSpansFast>(job, t); }

// The light of points first..last, into lane 1 of point_uv.
VX_VECTOR_CLONES
void GouraudLights(int first, int last) {
    Scene& s = scene;
    float light_vector[4];
    ComputeLightVector(128.0L, light_vector);
    const double ls = s.light_scale;
    float* uv = s.point_uv.data();
    const float column[1][4] = {{0.0f, light_vector[1], light_vector[2], light_vector[3]}};
    FastRotateNormals(column, 1, uv, 1, first, last);
    for (int i = first; i <= last; ++i) {
        const float d = uv[4 * i + 1];
        // One product of two float32 values, exact in double, one rounding.
        uv[4 * i + 1] = d < 0.0f ? 0.0f : static_cast<float>(ls * d);
    }
}

static_assert(sizeof(fast::AheadRecord<GouraudSpansFast>) == 64);

VX_VECTOR_CLONES
void GouraudMode(int16_t centre_x, int16_t centre_y) {
    PaletteCheck(4);
    GouraudSpansFast spans{Frame(), scene.point_uv.data(), {}};
    if (const int threads = ReadyFrameThreads(scene.poly_count); threads >= fast::kBesideSortThreads) {
        fast::ScanBesideSortFrame(spans, GouraudBesideSort, GouraudLights, threads, centre_x, centre_y);
        return;
    }
    FastFrameClearIfAsked();
    FastTransformPoints(Projection::kScreenXYZ, centre_x, centre_y);
    GouraudLights(1, scene.point_count);
    fast::ListSortAndScan(spans, GouraudSetUpOrSort);
}

// ---- Phong ----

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
        return PhongValue(n1, n2, n3);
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
struct PhongQueue {
    static constexpr int kSize = 512;
    __m128 normal[kSize + 8];
    uint32_t pos[kSize + 8];
    alignas(16) uint8_t value[kSize + 8];
    int count = 0;
};
PhongQueue phong_queues[kMaxFrameThreads];  // one for each thread of a frame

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

// What Phong and the mapped modes carry down the left edge and across a
// row: four float32 lanes of point_uv values.
struct VectorEdgeValues {
    struct Extra {
        __m128 gradient, left, left_step, lower_left, lower_step;
    };
    __m128 gradient = _mm_setzero_ps();
    __m128 left = _mm_setzero_ps();
    __m128 left_step = _mm_setzero_ps();

    [[gnu::always_inline]] void Start(const Extra& x) {
        gradient = x.gradient;
        left = x.left;
        left_step = x.left_step;
    }
    [[gnu::always_inline]] void RestartLeftEdge(const Extra& x) {
        left = x.lower_left;
        left_step = x.lower_step;
    }
    // float32 additions lane by lane: the plain extended sums rounded.
    [[gnu::always_inline]] void AdvanceLeftEdge() { left = _mm_add_ps(left, left_step); }
};

struct PhongSpansFast : VectorEdgeValues {
    static constexpr ScanRules kRules{.draw_bottom_row = false, .paint_empty_span = false, .draw_zero_width = false};
    static constexpr bool kClipFree = false;
    static constexpr bool kOneLoop = false;
    uint8_t* frame;
    const float* uv;
    PhongPixel pixel;
    PhongQueue* queue;
    fast::Window window;

    [[gnu::always_inline]] __m128 Row(int point) const { return _mm_loadu_ps(uv + 4 * point); }
    [[gnu::always_inline]] void Prefetch(const fast::SetUpRecord& r) const {
        __builtin_prefetch(uv + 4 * r.a), __builtin_prefetch(uv + 4 * r.b), __builtin_prefetch(uv + 4 * r.c);
    }
    void ForThread(int t) { queue = &phong_queues[t]; }
    void Finish() { FlushPhongQueue(*queue, frame, pixel); }

    [[gnu::always_inline]] void Prepare(int32_t, const Corners& t, bool right, Extra& x) {
        x.gradient = RowGradients4(Row(t.a), Row(t.b), Row(t.c), t.mid_fraction, t.mid_width, kNormalLanes);
        x.left = Row(t.a);
        x.left_step = EdgeValueSteps4(x.left, Row(right ? t.c : t.b),
                                      right ? (t.yC > t.yA ? t.yC - t.yA : 1) : t.yB - t.yA, kNormalLanes);
        x.lower_left = Row(t.c);
        x.lower_step = EdgeValueSteps4(x.lower_left, Row(t.b), t.yB > t.yC ? t.yB - t.yC : 1, kNormalLanes);
    }
    // Nothing passes from triangle to triangle: all of it ahead, once per
    // triangle rather than once for each band it reaches.
    [[gnu::always_inline]] void PrepareAhead(int32_t value, const Corners& t, bool right, Extra& x) {
        Prepare(value, t, right, x);
    }
    [[gnu::always_inline]] void PrepareInOrder(bool, Extra&) {}
    template <bool kInside, bool kBanded>
    [[gnu::always_inline]] void Span(uint32_t s, uint32_t e) {
        const uint32_t end = window.End<kInside, kBanded>(e);
        __m128 n = left;
        if (const uint32_t before = window.Before<kBanded>(s)) {
            // The normal steps pixel by pixel in float32, as in the plain sum.
            for (uint32_t k = 0; k < before && s < end; ++k, ++s) n = _mm_add_ps(n, gradient);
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
                n = _mm_add_ps(n, gradient);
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
            n = _mm_add_ps(n, gradient);
        }
        q.count = count;
    }
};

static_assert(sizeof(fast::AheadRecord<PhongSpansFast>) == 128);

VX_VECTOR_CLONES
void PhongBand(void* job, int t) { fast::ScanBand<PhongSpansFast>(job, t); }
VX_VECTOR_CLONES
void PhongBesideSort(void* job, int t) { fast::ScanBesideSort<PhongSpansFast>(job, t); }

// The rotated normals of points first..last, into point_uv.
void RotatePhongNormals(int first, int last) {
    float column[3][4] = {};  // column[v - 1][m] = rot(m, v)
    for (int v = 1; v <= 3; ++v)
        for (int m = 1; m <= 3; ++m) column[v - 1][m] = scene.rot[m][v];
    FastRotateNormals(column, 3, scene.point_uv.data(), 1, first, last);
}

VX_VECTOR_CLONES
void PhongMode(int16_t centre_x, int16_t centre_y) {
    Scene& s = scene;
    PaletteCheck(4);
    float* uv = s.point_uv.data();
    const double ls = s.light_scale;
    PhongSpansFast spans{{}, Frame(), uv, PhongPixel{ls, std::fabs(ls) * 0x1p-48}, nullptr, {}};
    fast::ScanFrameInBands(spans, PhongBesideSort, PhongBand, RotatePhongNormals, centre_x, centre_y);
}

// ---- Mapped ----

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
    return BilinearTexel(u, v, out);
}

int64_t MapLimit() { return std::min<int64_t>(kMapBytes, static_cast<int64_t>(scene.map_image.size())); }

// u and v (lanes 1 and 2 of a point_uv row) as one double pair.
[[gnu::always_inline]] inline __m128d MapPair(const float* row) {
    // Two floats, which need not be 8-byte aligned (a movq load).
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 1))));
}

// EdgeValueStep and RowGradient of u and v together; the float32 results
// (lanes 0, 1 of `two`, lanes 2, 3 zero) moved to lanes 1 and 2.
[[gnu::always_inline]] inline __m128 PlaceMapPair(__m128 two) { return _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(two), 4)); }

[[gnu::always_inline]] inline __m128 MapEdgeSteps(const float* from, const float* to, int rows) {
    const __m128d q = _mm_mul_pd(_mm_sub_pd(MapPair(to), MapPair(from)), _mm_set1_pd(reciprocals.of[rows]));
    const __m128d twice_bound = _mm_mul_pd(Magnitude(q), _mm_set1_pd(2.0 * 0x1p-50));
    const __m128 lo = _mm_cvtpd_ps(_mm_sub_pd(q, twice_bound)), hi = _mm_cvtpd_ps(_mm_add_pd(q, twice_bound));
    __m128 out = lo;
    if ((_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_castps_si128(lo), _mm_castps_si128(hi)))) & 3) != 3)
        out = _mm_setr_ps(EdgeValueStep(from[1], to[1], rows), EdgeValueStep(from[2], to[2], rows), 0.0f, 0.0f);
    return PlaceMapPair(out);
}

[[gnu::always_inline]] inline __m128 MapRowGradients(const float* a, const float* b, const float* c, float f, float w) {
    const __m128d va = MapPair(a), d1 = _mm_sub_pd(va, MapPair(c)), d2 = _mm_sub_pd(MapPair(b), va);
    const __m128d vf = _mm_set1_pd(f);
    const __m128d q = _mm_mul_pd(_mm_add_pd(d1, _mm_mul_pd(d2, vf)), _mm_set1_pd(1.0 / w));
    const __m128d twice_bound = _mm_mul_pd(_mm_add_pd(Magnitude(d1), _mm_mul_pd(Magnitude(d2), vf)),
                                           _mm_set1_pd(std::fabs(1.0 / w) * 2.0 * 0x1p-49));
    const __m128 lo = _mm_cvtpd_ps(_mm_sub_pd(q, twice_bound)), hi = _mm_cvtpd_ps(_mm_add_pd(q, twice_bound));
    __m128 out = lo;
    if ((_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_castps_si128(lo), _mm_castps_si128(hi)))) & 3) != 3)
        out = _mm_setr_ps(RowGradient(a[1], b[1], c[1], f, w), RowGradient(a[2], b[2], c[2], f, w), 0.0f, 0.0f);
    return PlaceMapPair(out);
}

constexpr int kMapLanes = 0x6;  // lanes 1, 2 of a point_uv row: u, v

// Floors of the four lanes, for |lane| < 2^31: truncate, then subtract 1
// where that went up.
[[gnu::always_inline]] inline __m128i FloorLanes(__m128 v) {
    const __m128i t = _mm_cvttps_epi32(v);
    return _mm_add_epi32(t, _mm_castps_si128(_mm_cmplt_ps(v, _mm_cvtepi32_ps(t))));
}

struct MappedSpansFast : VectorEdgeValues {
    static constexpr ScanRules kRules{.draw_bottom_row = false, .paint_empty_span = false, .draw_zero_width = true};
    static constexpr bool kClipFree = true;
    static constexpr bool kOneLoop = false;
    uint8_t* frame;
    const float* uv;
    const uint8_t* map;
    int64_t map_limit;  // texels readable: min(4225, the table's size)
    bool bilinear;
    fast::Window window;
    // Lanes 1 and 2 carry u and v; lanes 0 and 3 stay 0.
    __m128 running_gradient = _mm_setzero_ps();  // kept by triangles of no width

    [[gnu::always_inline]] __m128 Row(int point) const {
        return _mm_and_ps(_mm_loadu_ps(uv + 4 * point), _mm_castsi128_ps(_mm_setr_epi32(0, -1, -1, 0)));
    }
    [[gnu::always_inline]] void Prefetch(const fast::SetUpRecord& r) const {
        __builtin_prefetch(uv + 4 * r.a), __builtin_prefetch(uv + 4 * r.b), __builtin_prefetch(uv + 4 * r.c);
    }

    [[gnu::always_inline]] void Carry(const Corners& t) {
        running_gradient = MapRowGradients(uv + 4 * t.a, uv + 4 * t.b, uv + 4 * t.c, t.mid_fraction, t.mid_width);
    }
    [[gnu::always_inline]] void Prepare(int32_t, const Corners& t, bool right, Extra& x) {
        if (t.mid_width != 0.0f) Carry(t);
        x.gradient = running_gradient;
        EdgeValues(t, right, x);
    }
    // Apart: the gradient of a triangle with a width ahead of the order,
    // the one a triangle of no width keeps in painting order.
    [[gnu::always_inline]] void PrepareAhead(int32_t, const Corners& t, bool right, Extra& x) {
        if (t.mid_width != 0.0f)
            x.gradient = MapRowGradients(uv + 4 * t.a, uv + 4 * t.b, uv + 4 * t.c, t.mid_fraction, t.mid_width);
        EdgeValues(t, right, x);
    }
    [[gnu::always_inline]] void PrepareInOrder(bool with_width, Extra& x) {
        if (with_width) running_gradient = x.gradient;
        else x.gradient = running_gradient;
    }
    [[gnu::always_inline]] void EdgeValues(const Corners& t, bool right, Extra& x) {
        const int to = right ? t.c : t.b;
        x.left = Row(t.a);
        x.left_step = MapEdgeSteps(uv + 4 * t.a, uv + 4 * to, right ? (t.yC > t.yA ? t.yC - t.yA : 1) : t.yB - t.yA);
        x.lower_left = Row(t.c);
        x.lower_step = MapEdgeSteps(uv + 4 * t.c, uv + 4 * t.b, t.yB > t.yC ? t.yB - t.yC : 1);
    }

    template <bool kInside, bool kBanded>
    [[gnu::always_inline]] void Span(uint32_t s, uint32_t e) {
        if (e <= s) return;
        const uint32_t end = window.End<kInside, kBanded>(e);
        if (s >= end) return;
        // Each float32 step adds at most |gradient| (1 + 2^-24) and every
        // value stays within (|start| + n |gradient|) (1 + 2^-24)^n of 0:
        // below 2^20 here, so the floors fit and so does u + 65 v.
        const __m128 magnitude_bits = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        const __m128 reach = _mm_add_ps(_mm_and_ps(left, magnitude_bits),
                                        _mm_mul_ps(_mm_set1_ps(static_cast<float>(end - s)), _mm_and_ps(gradient, magnitude_bits)));
        const bool small = (_mm_movemask_ps(_mm_cmplt_ps(reach, _mm_set1_ps(0x1p19f))) & kMapLanes) == kMapLanes;
        __m128 at = left;
        if (const uint32_t before = window.Before<kBanded>(s)) {
            // (u, v) steps pixel by pixel in float32, as in the plain sum.
            for (uint32_t k = 0; k < before && s < end; ++k, ++s) at = _mm_add_ps(at, gradient);
        }
        if (!small) {
            for (uint32_t pos = s; pos < end; ++pos) {
                alignas(16) float a[4];
                _mm_store_ps(a, at);
                if (bilinear) BilinearPixel(a[1], a[2], frame + pos);
                else NearestPixel(a[1], a[2], frame + pos);
                at = _mm_add_ps(at, gradient);
            }
        } else if (bilinear) {
            const __m128 one = _mm_set1_ps(1.0f), top = _mm_set1_ps(256.0f);
            for (uint32_t pos = s; pos < end; ++pos) {
                const __m128i whole = FloorLanes(at);
                const int inside = _mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(at, one), _mm_cmplt_ps(at, top))) & kMapLanes;
                if (inside == kMapLanes) {
                    // The exact integer blend of BilinearValue, on the lanes.
                    const __m128i m = _mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(at, _mm_cvtepi32_ps(whole)), _mm_set1_ps(0x1p23f)));
                    const int iu = _mm_cvtsi128_si32(_mm_shuffle_epi32(whole, 1));
                    const int iv = _mm_cvtsi128_si32(_mm_shuffle_epi32(whole, 2));
                    if ((iu + 1) + kMapSide * (iv + 1) < map_limit) {
                        const int64_t mu = _mm_cvtsi128_si32(_mm_shuffle_epi32(m, 1));
                        const int64_t mv = _mm_cvtsi128_si32(_mm_shuffle_epi32(m, 2));
                        const uint8_t* t = map + iu + kMapSide * iv;
                        const int64_t upper = ((int64_t{1} << 23) - mu) * t[0] + mu * t[1];
                        const int64_t lower = ((int64_t{1} << 23) - mu) * t[kMapSide] + mu * t[kMapSide + 1];
                        frame[pos] = static_cast<uint8_t>((((int64_t{1} << 23) - mv) * upper + mv * lower) >> 46);
                    }
                } else {
                    alignas(16) float a[4];
                    _mm_store_ps(a, at);
                    BilinearPixel(a[1], a[2], frame + pos);
                }
                at = _mm_add_ps(at, gradient);
            }
        } else {
            for (uint32_t pos = s; pos < end; ++pos) {
                const __m128i whole = FloorLanes(at);
                const int iu = _mm_cvtsi128_si32(_mm_shuffle_epi32(whole, 1));
                const int iv = _mm_cvtsi128_si32(_mm_shuffle_epi32(whole, 2));
                // One linear position, as the plain code reads it.
                const int texel = iu + kMapSide * iv;
                if (static_cast<uint32_t>(texel) < static_cast<uint32_t>(map_limit)) frame[pos] = map[texel];
                at = _mm_add_ps(at, gradient);
            }
        }
    }

    void NearestPixel(float u, float v, uint8_t* out) const {
        if (u >= -0x1p31f && u < 0x1p31f && v >= -0x1p31f && v < 0x1p31f) {
            const int64_t texel = fast::FloorToInt32(u) + int64_t{kMapSide} * fast::FloorToInt32(v);
            if (static_cast<uint64_t>(texel) < static_cast<uint64_t>(map_limit)) *out = map[texel];
        }
    }
    void BilinearPixel(float u, float v, uint8_t* out) const {
        uint8_t value;
        if (BilinearValue(u, v, map, map_limit, value)) *out = value;
    }
};

static_assert(sizeof(fast::AheadRecord<MappedSpansFast>) == 128);

VX_VECTOR_CLONES
void MappedBand(void* job, int t) { fast::ScanBand<MappedSpansFast>(job, t); }
VX_VECTOR_CLONES
void MappedBesideSort(void* job, int t) { fast::ScanBesideSort<MappedSpansFast>(job, t); }

// The environment map coordinates of points first..last, into point_uv.
VX_VECTOR_CLONES
void EnvironmentCoordinates(int first, int last) {
    Scene& s = scene;
    float* uv = s.point_uv.data();
    const double half = s.map_half;
    float column[2][4] = {};  // the right and down components
    for (int m = 1; m <= 3; ++m) {
        column[0][m] = s.rot[m][1];
        column[1][m] = s.rot[m][3];
    }
    FastRotateNormals(column, 2, uv, 1, first, last);
    for (int i = first; i <= last; ++i) {
        for (int k = 1; k <= 2; ++k) {
            // half * n is exact in double (two float32 factors); one
            // addition, often exact (and then often a float32 tie).
            const float n = uv[4 * i + k];
            const double hn = half * n, sum = hn + half;
            float out;
            if (fast::SumIsExact(hn, half, sum)) out = static_cast<float>(sum);
            else if (!StoreF32Near(sum, (std::fabs(hn) + half) * kSumBound, out))
                out = StoreF32(static_cast<ext>(half) * n + static_cast<ext>(half));
            uv[4 * i + k] = out;
        }
    }
}

VX_VECTOR_CLONES
void MappedMode(int16_t centre_x, int16_t centre_y, bool bilinear) {
    Scene& s = scene;
    PaletteCheck(5);
    float* uv = s.point_uv.data();
    MappedSpansFast spans{{}, Frame(), uv, s.map_image.data(), MapLimit(), bilinear, {}};
    const PointWork work = s.env_mapping == 1 ? EnvironmentCoordinates : nullptr;
    fast::ScanFrameInBands(spans, MappedBesideSort, MappedBand, work, centre_x, centre_y);
}

}  // namespace

uint8_t FastPhongValue(float n1, float n2, float n3) {
    const double ls = scene.light_scale;
    return PhongPixel{ls, std::fabs(ls) * 0x1p-48}(n1, n2, n3);
}

bool FastBilinearTexel(float u, float v, uint8_t& value) {
    return BilinearValue(u, v, scene.map_image.data(), MapLimit(), value);
}

namespace {
bool frame_clear_asked = false;
}  // namespace

void AskFastFrameClear() { frame_clear_asked = true; }

bool TakeFastFrameClear() {
    const bool asked = frame_clear_asked;
    frame_clear_asked = false;
    return asked;
}

void FastFrameClearIfAsked() {
    if (TakeFastFrameClear()) std::memset(scene.frame_buffer.data(), 0, kFrameBytes);
}

bool DrawModeFast(int16_t mode, int16_t centre_x, int16_t centre_y) {
    switch (mode) {
    case 4: FlatMode(centre_x, centre_y); return true;
    case 5: GouraudMode(centre_x, centre_y); return true;
    case 6: PhongMode(centre_x, centre_y); return true;
    case 7: MappedMode(centre_x, centre_y, false); return true;
    case 8: MappedMode(centre_x, centre_y, true); return true;
    default: return DrawLineModeFast(mode, centre_x, centre_y);  // it takes the clear request
    }
}

}  // namespace vx
