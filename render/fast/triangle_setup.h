// The per-triangle set-up of the fast path: SetUpTriangle and the edges of
// ScanTriangle for eight sorted triangles at a time, with few
// data-dependent branches (most triangles are a few pixels big, so their
// set-up costs more than their pixels).
// SetUpTriangle and the edges of ScanTriangle on the raw tables, lane by
// lane in vectors (the vector types compile to AVX2 in the AVX2 clones and
// to pairs of SSE2 operations elsewhere), every operation correctly
// rounded as the scalar one would be:
// - the corners are ordered by the same comparisons as the plain code,
//   which settle ties, written as selections;
// - mid_fraction is one float32 division: the extended quotient rounded
//   to float32;
// - mid_width is exact in double: mid_fraction >= 2^-8 (or 0) has no bits
//   below 2^-31, so (xB - xA) * mid_fraction + (xA - xC), below 2^17 in
//   magnitude, needs at most 48 bits; one rounding, to float32, as in the
//   plain code; the long edge is on the right when it is > 0;
// - both edges of the upper part start at A, xA + 320 yA (exact: below
//   2^17); when yA = yC the short one is never used, nor is the lower
//   part's when yC = yB, so their row counts may be taken as 1;
// - at detail K (rows of 320 K bytes, 200 K rows) the same with the frame's
//   width and height; mid_fraction >= 2^-12 then, and mid_width still
//   needs at most 52 bits; the edges are stepped in double (scan_rows.h);
// - with every corner on columns 0..319 and the last row at most 198, a
//   span stays on its row: an edge's exact column lies between its ends,
//   and its float32 position, below 2^16, gains at most half of 2^-7 of
//   rounding a row, under 0.78 over 198 rows; so its floor lies within
//   [row_base + min x - 1, row_base + max x], every span (one byte past an
//   empty one included) inside 319..63679, and 16 bytes from its start
//   inside the buffer. Such spans (`inside`) need no clipping.

#pragma once

#include <cstdint>

#include "core/scene_state.h"
#include "render/fast/simd.h"
#include "render/triangle_scan.h"

namespace vx::fast {

constexpr int kBlock = 8;

// EdgeStep lane by lane (dy >= 1 in every lane), in double. t = dx / dy +
// 320 with |dx| < 2^16, 1 <= dy <= 199. Either t is a dyadic rational,
// then its denominator divides dy (<= 2^7) and it is a float32 (at most 24
// bits below 2^17), or it is not, and then its distance to any halfway
// point between float32 values of its binade [2^E, 2^(E+1)) (odd multiples
// of 2^(E-24)) is at least 2^(E-24) / dy > 2^(E-32), with E >= -8 as |t| >=
// 1 / dy. The double evaluation errs by at most 2^-53 (|dx / dy| + |t|) <=
// 2^-53 (2|t| + 320) < 2^(E-32), and the extended one by less, so both
// round to the float32 nearest t. (A reciprocal of dy would break the
// exact t = 0 of dx = -320 dy.)
[[gnu::always_inline]] inline simd::F4 EdgeStepsOfRows(simd::I4 dx, simd::I4 dy) {
    return simd::Float(simd::Double(dx) / simd::Double(dy) + 320.0);
}

// The set-up of up to kBlock listed triangles, one lane each.
struct SetUpBlock {
    alignas(16) int32_t p[kBlock], a[kBlock], b[kBlock], c[kBlock];
    alignas(16) int32_t xA[kBlock], yA[kBlock], xB[kBlock], yB[kBlock], xC[kBlock], yC[kBlock];
    alignas(16) int32_t inside[kBlock];
    alignas(16) float mid_fraction[kBlock], mid_width[kBlock];
    alignas(16) float start[kBlock], long_step[kBlock], upper_step[kBlock], lower_start[kBlock], lower_step[kBlock];
    alignas(16) int32_t value[kBlock];  // a mode's own value per triangle (PrepareBlock)
    int drawn;  // a bit per lane that passes the row rejection
};

// Fills `block` with the triangles poly_order(k), poly_order(k - 1), ...,
// count (1..kBlock) of them; spare lanes repeat the first and are not drawn.
// width, frame_height: the frame's.
[[gnu::always_inline]] inline void SetUpTriangles(const int32_t* order, int k, int count, const int32_t* vertex,
                                                  const int16_t* sx, const int16_t* sy, int width, int frame_height,
                                                  SetUpBlock& block) {
    using namespace simd;
    for (int lane = 0; lane < kBlock; ++lane) block.p[lane] = order[lane < count ? k - lane : k];
    int drawn = 0;
    for (int h = 0; h < kBlock; h += 4) {
        // Vectors built from scalars in registers (writing lanes to memory
        // and loading them whole would stall on the store forwarding).
        const int32_t* v0 = vertex + 4 * block.p[h];
        const int32_t* v1 = vertex + 4 * block.p[h + 1];
        const int32_t* v2 = vertex + 4 * block.p[h + 2];
        const int32_t* v3 = vertex + 4 * block.p[h + 3];
        const I4 p1v = {v0[1], v1[1], v2[1], v3[1]}, p2v = {v0[2], v1[2], v2[2], v3[2]}, p3v = {v0[3], v1[3], v2[3], v3[3]};
        const I4 x1v = {sx[v0[1]], sx[v1[1]], sx[v2[1]], sx[v3[1]]}, x2v = {sx[v0[2]], sx[v1[2]], sx[v2[2]], sx[v3[2]]},
                 x3v = {sx[v0[3]], sx[v1[3]], sx[v2[3]], sx[v3[3]]};
        const I4 y1v = {sy[v0[1]], sy[v1[1]], sy[v2[1]], sy[v3[1]]}, y2v = {sy[v0[2]], sy[v1[2]], sy[v2[2]], sy[v3[2]]},
                 y3v = {sy[v0[3]], sy[v1[3]], sy[v2[3]], sy[v3[3]]};
        // The plain ordering's selections.
        const I4 swap12 = y2v < y1v;
        const I4 a0 = Select(swap12, p2v, p1v), b0 = Select(swap12, p1v, p2v);
        const I4 ya0 = Select(swap12, y2v, y1v), yb0 = Select(swap12, y1v, y2v);
        const I4 xa0 = Select(swap12, x2v, x1v), xb0 = Select(swap12, x1v, x2v);
        const I4 three_last = y3v > yb0;
        const I4 three_first = ~three_last & (y3v < ya0);
        const I4 a = Select(three_first, p3v, a0), ya = Select(three_first, y3v, ya0), xa = Select(three_first, x3v, xa0);
        const I4 b = Select(three_last, p3v, b0), yb = Select(three_last, y3v, yb0), xb = Select(three_last, x3v, xb0);
        const I4 c = Select(three_last, b0, Select(three_first, a0, p3v));
        const I4 yc = Select(three_last, yb0, Select(three_first, ya0, y3v));
        const I4 xc = Select(three_last, xb0, Select(three_first, xa0, x3v));
        const I4 rejected = (ya == yb) | (ya <= 0) | (yb >= frame_height);
        const I4 one = {1, 1, 1, 1};
        const I4 rows = Select(rejected, one, yb - ya);  // no division by zero in rejected lanes
        const F4 mid_fraction = Float(yc - ya) / Float(rows);
        const F4 mid_width = Float(Double(xb - xa) * Double(mid_fraction) + Double(xa - xc));
        const I4 x_low = Select(xa < xb, xa, xb), x_high = Select(xa > xb, xa, xb);
        const I4 low = Select(xc < x_low, xc, x_low), high = Select(xc > x_high, xc, x_high);
        const I4 inside = (low >= 0) & (high < width) & (yb <= frame_height - 2);
        const I4 upper_rows = Select(yc > ya, yc - ya, one), lower_rows = Select(yb > yc, yb - yc, one);
        Store(block.a + h, a), Store(block.b + h, b), Store(block.c + h, c);
        Store(block.xA + h, xa), Store(block.yA + h, ya), Store(block.xB + h, xb);
        Store(block.yB + h, yb), Store(block.xC + h, xc), Store(block.yC + h, yc);
        Store(block.inside + h, inside);
        Store(block.mid_fraction + h, mid_fraction), Store(block.mid_width + h, mid_width);
        Store(block.start + h, Float(xa + width * ya));
        Store(block.long_step + h, EdgeStepsOfRows(xb - xa, rows));
        Store(block.upper_step + h, EdgeStepsOfRows(xc - xa, upper_rows));
        Store(block.lower_start + h, Float(xc + width * yc));
        Store(block.lower_step + h, EdgeStepsOfRows(xb - xc, lower_rows));
        for (int lane = 0; lane < 4; ++lane) drawn |= (rejected[lane] == 0) << (h + lane);
    }
    block.drawn = drawn & ((1 << count) - 1);
}

[[gnu::always_inline]] inline TriangleSetup CornersOf(const SetUpBlock& block, int lane) {
    TriangleSetup t;
    t.a = block.a[lane], t.b = block.b[lane], t.c = block.c[lane];
    t.xA = block.xA[lane], t.yA = block.yA[lane], t.xB = block.xB[lane];
    t.yB = block.yB[lane], t.xC = block.xC[lane], t.yC = block.yC[lane];
    t.mid_fraction = block.mid_fraction[lane];
    t.mid_width = block.mid_width[lane];
    return t;
}

}  // namespace vx::fast
