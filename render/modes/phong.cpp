/*
 * Shades each pixel from its own interpolated normal. DrawPhongMode rotates the point normals into
 * point_uv, which has to be done before any triangle is drawn, since PhongSpans reads its corner
 * values there. ScanTriangle then drives PhongSpans down the left edge and along each row, and
 * PhongValue turns the normal reached into a colour.
 */
#include <algorithm>
#include <cmath>

#include "render/modes/filled_triangles.h"
#include "render/frame_steps.h"
#include "render/triangle_scan.h"

namespace vx {

namespace {

// View-space normals; only the left edge carries one.
struct PhongSpans {
    // BeginTriangle does not test mid_width for 0 as the Gouraud and mapped spans do, so drawing
    // zero-width triangles would need that guard added.
    static constexpr ScanRules kRules{.draw_bottom_row = false, .paint_empty_span = false,
                                      .draw_zero_width = false};
    uint8_t floor;  // the darkest colour (ambient_floor)
    // Components sit at 1..3, matching the columns of point_uv; element 0 is unused.
    float normal_gradient[4] = {};
    float left_normal[4] = {};
    float left_normal_step[4] = {};
    float span_normal[4] = {};

    static ext Normal(int point, int k) { return scene.point_uv(point, k); }

    void BeginTriangle(const TriangleSetup& t) {
        for (int k = 1; k <= 3; ++k) {
            const ext na = Normal(t.a, k), nb = Normal(t.b, k), nc = Normal(t.c, k);
            normal_gradient[k] = StoreF32(RowGradient(na, nb, nc, t.mid_fraction, t.mid_width));
        }
    }
    void StartLeftEdge(int from, int to, int rows) {
        for (int k = 1; k <= 3; ++k) {
            left_normal[k] = scene.point_uv(from, k);
            left_normal_step[k] = EdgeValueStep(scene.point_uv(from, k), scene.point_uv(to, k), rows);
        }
    }
    // The stepped normal is not brought back to unit length; PhongValue divides by the length at
    // each pixel instead.
    void StepLeftEdge() {
        for (int k = 1; k <= 3; ++k) left_normal[k] = StepF32(left_normal[k], left_normal_step[k]);
    }
    void BeginSpan() {
        for (int k = 1; k <= 3; ++k) span_normal[k] = left_normal[k];
    }
    bool PixelValue(uint8_t& value) {
        value = std::max(PhongValue(span_normal[1], span_normal[2], span_normal[3]), floor);
        return true;
    }
    void NextPixel() {
        for (int k = 1; k <= 3; ++k) span_normal[k] = StepF32(span_normal[k], normal_gradient[k]);
    }
};
static_assert(TriangleSpans<PhongSpans>);

}  // namespace

uint8_t PhongValue(float n1, float n2, float n3) {
    const ext x = n1, y = n2, z = n3;
    const ext length_squared = (x * x + y * y) + z * z;
    // A normal interpolated through zero has no direction: it gets 0.
    if (!(length_squared > 0.0L)) return 0;
    // The light is fixed along (1, 1, 1) in view space. With light_scale 100, a normal of (0, 0,
    // 2) gives 100 * 2 / 2 = 100, and (1, 1, 1) gives 300 / 1.732, floored to 173.
    const ext value = Floor((static_cast<ext>(scene.light_scale) * ((y + x) + z)) / Sqrt(length_squared));
    if (!(value > 0.0L)) return 0;  // turned from the light (NaN included)
    return value > 255.0L ? 255 : static_cast<uint8_t>(value);
}

void DrawPhongTriangle(int p) {
    PhongSpans spans{scene.ambient_floor};
    ScanTriangle(p, spans);
}

void DrawPhongMode(int16_t centre_x, int16_t centre_y) {
    Scene& s = scene;
    const int visible_count = BeginFilledMode(4, centre_x, centre_y);
    float column[4][4];
    for (int v = 1; v <= 3; ++v) RotationColumn(v, column[v]);
    // Overwrites columns 1..3 of point_uv, which other modes use for intensities or map
    // coordinates.
    for (int i = 1; i <= s.point_count; ++i)
        for (int v = 1; v <= 3; ++v) s.point_uv(i, v) = NormalDot(s.point_normal.data() + 4 * i, column[v]);
    for (int k = visible_count; k >= 1; --k) DrawPhongTriangle(s.poly_order[k]);
}

}  // namespace vx
