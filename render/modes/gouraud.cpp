#include "render/modes/filled_triangles.h"
#include "render/frame_steps.h"
#include "render/triangle_scan.h"

namespace vx {

namespace {

// Intensities are in 1/128 of a colour step; only the left edge carries one.
struct GouraudSpans {
    static constexpr ScanRules kRules{.draw_bottom_row = true, .paint_empty_span = false,
                                      .draw_zero_width = true};
    int16_t& light_gradient;
    int floor;  // the darkest colour (ambient_floor)
    float left_light = 0.0f;
    float left_light_step = 0.0f;
    int16_t span_light = 0;

    static ext Light(int point) { return scene.point_uv(point, 1); }

    void BeginTriangle(const TriangleSetup& t) {
        // A triangle with no width keeps the last gradient: its spans are at
        // most one pixel wide, so the value is never used on it.
        if (t.mid_width == 0.0f) return;
        const ext ia = Light(t.a), ib = Light(t.b), ic = Light(t.c);
        light_gradient = FloorI16(RowGradient(ia, ib, ic, t.mid_fraction, t.mid_width));
    }
    void StartLeftEdge(int from, int to, int rows) {
        left_light = scene.point_uv(from, 1);
        left_light_step = EdgeValueStep(scene.point_uv(from, 1), scene.point_uv(to, 1), rows);
    }
    void StepLeftEdge() { left_light = StepF32(left_light, left_light_step); }
    // No correction for the fraction of left_pos: the row starts at the
    // edge's intensity, rounded down.
    void BeginSpan() { span_light = FloorI16(left_light); }
    bool PixelValue(uint8_t& value) {
        // Rounding the gradient down can carry span_light below 0 at the end
        // of a long dark span: such values are held at the floor.
        const int colour = span_light / 128;
        value = static_cast<uint8_t>(colour < floor ? floor : colour > 255 ? 255 : colour);
        return true;
    }
    void NextPixel() { span_light = Wrap16(span_light + light_gradient); }
};
static_assert(TriangleSpans<GouraudSpans>);

}  // namespace

void DrawGouraudTriangle(int p, int16_t& light_gradient) {
    GouraudSpans spans{light_gradient, scene.ambient_floor};
    ScanTriangle(p, spans);
}

void DrawGouraudMode(int16_t centre_x, int16_t centre_y) {
    Scene& s = scene;
    const int visible_count = BeginFilledMode(4, centre_x, centre_y);
    float light_vector[4];
    ComputeLightVector(128.0L, light_vector);
    for (int i = 1; i <= s.point_count; ++i) {
        const float d = NormalDot(s.point_normal.data() + 4 * i, light_vector);
        s.point_uv(i, 1) = d < 0.0f ? 0.0f : StoreF32(static_cast<ext>(s.light_scale) * d);
    }
    int16_t light_gradient = 0;  // passes from triangle to triangle, never from frame to frame
    for (int k = visible_count; k >= 1; --k) DrawGouraudTriangle(s.poly_order[k], light_gradient);
}

}  // namespace vx
