#include <cmath>

#include "render/modes/filled_triangles.h"
#include "render/frame_steps.h"
#include "render/render_frame.h"
#include "render/triangle_scan.h"

namespace vx {

namespace {

// Map coordinates, carried along the left edge only; the span starts at the
// edge's (u, v) as they stand, with no correction for the edge's fraction.
struct MappedSpans {
    static constexpr ScanRules kRules{.draw_bottom_row = false, .paint_empty_span = false,
                                      .draw_zero_width = true};
    bool bilinear;
    float& u_gradient;
    float& v_gradient;
    float left_u = 0.0f, left_v = 0.0f;
    float left_u_step = 0.0f, left_v_step = 0.0f;
    float span_u = 0.0f, span_v = 0.0f;

    static ext U(int point) { return scene.point_uv(point, 1); }
    static ext V(int point) { return scene.point_uv(point, 2); }

    void BeginTriangle(const TriangleSetup& t) {
        if (t.mid_width == 0.0f) return;  // keeps the last triangle's pair
        u_gradient = StoreF32(RowGradient(U(t.a), U(t.b), U(t.c), t.mid_fraction, t.mid_width));
        v_gradient = StoreF32(RowGradient(V(t.a), V(t.b), V(t.c), t.mid_fraction, t.mid_width));
    }
    void StartLeftEdge(int from, int to, int rows) {
        left_u = scene.point_uv(from, 1);
        left_v = scene.point_uv(from, 2);
        left_u_step = EdgeValueStep(scene.point_uv(from, 1), scene.point_uv(to, 1), rows);
        left_v_step = EdgeValueStep(scene.point_uv(from, 2), scene.point_uv(to, 2), rows);
    }
    void StepLeftEdge() {
        left_u = StepF32(left_u, left_u_step);
        left_v = StepF32(left_v, left_v_step);
    }
    void BeginSpan() {
        span_u = left_u;
        span_v = left_v;
    }
    bool PixelValue(uint8_t& value) {
        return bilinear ? BilinearTexel(span_u, span_v, value) : NearestTexel(span_u, span_v, value);
    }
    void NextPixel() {
        span_u = StepF32(span_u, u_gradient);
        span_v = StepF32(span_v, v_gradient);
    }
};
static_assert(TriangleSpans<MappedSpans>);

}  // namespace

bool NearestTexel(float u, float v, uint8_t& value) {
    int64_t iu = 0, iv = 0;
    if (!FloorFits32(u, iu) || !FloorFits32(v, iv)) return false;
    // One linear position, not checked column by column: a u past 64 lands
    // on the next row of the map. Only reads outside the map are refused.
    const int64_t pos = iu + kMapSide * iv;
    if (pos < 0 || pos >= kMapBytes || pos >= static_cast<int64_t>(scene.map_image.size())) return false;
    value = scene.map_image[static_cast<size_t>(pos)];
    return true;
}

bool BilinearTexel(float u, float v, uint8_t& value) {
    if (!std::isfinite(u) || !std::isfinite(v)) return false;
    // The whole parts are 8-bit: a floor below 0 or above 255 wraps.
    const int iu = Wrap8(static_cast<int64_t>(Fmod(Floor(static_cast<ext>(u)), 256.0L)));
    const int iv = Wrap8(static_cast<int64_t>(Fmod(Floor(static_cast<ext>(v)), 256.0L)));
    // Neighbour (iu + 1, iv + 1) is the farthest; if it is in the map, all four are.
    const int last = (iu + 1) + kMapSide * (iv + 1);
    if (last >= kMapBytes || last >= static_cast<int>(scene.map_image.size())) return false;

    // Fractions from the 8-bit whole parts: exact inside the map.
    const float fu = StoreF32(static_cast<ext>(u) - iu);
    const float fv = StoreF32(static_cast<ext>(v) - iv);
    const float gu = StoreF32(1.0L - fu);
    const float gv = StoreF32(1.0L - fv);
    const auto texel = [](int i, int j) -> ext { return scene.map_image[static_cast<size_t>(i + kMapSide * j)]; };
    // Extended precision keeps every weight, term and sum exact (a double
    // would not); the terms are added left to right.
    const ext efu = fu, efv = fv, egu = gu, egv = gv;
    const ext blend = (egv * egu) * texel(iu, iv) + (efv * egu) * texel(iu, iv + 1) +
                      (egv * efu) * texel(iu + 1, iv) + (efv * efu) * texel(iu + 1, iv + 1);
    const ext colour = Floor(blend);
    // Outside the map's own coordinates the weights leave 0..1: hold the index in range.
    value = static_cast<uint8_t>(!(colour >= 0.0L) ? 0.0L : colour > 255.0L ? 255.0L : colour);
    return true;
}

void DrawMappedTriangle(int p, bool bilinear, float& u_gradient, float& v_gradient) {
    MappedSpans spans{bilinear, u_gradient, v_gradient};
    ScanTriangle(p, spans);
}

void ComputeTextureCoordinates() {
    Scene& s = scene;
    // A model shown with its own texture takes the file's coordinates, which
    // no zoom changes; other points a flat projection along model y (32 is
    // the map centre as a number, not map_half).
    const bool own = s.map_is_texture && s.point_texture.rows() == static_cast<size_t>(s.point_count) + 1;
    for (int i = 1; i <= s.point_count; ++i) {
        if (own && s.point_texture(i, 3) != 0.0f) {
            s.point_uv(i, 1) = s.point_texture(i, 1);
            s.point_uv(i, 2) = s.point_texture(i, 2);
            continue;
        }
        s.point_uv(i, 1) = StoreF32(static_cast<ext>(s.point_x[i]) / 2.0L + 32.0L);
        s.point_uv(i, 2) = StoreF32(static_cast<ext>(s.point_z[i]) / 2.0L + 32.0L);
    }
}

void DrawMappedMode(int16_t centre_x, int16_t centre_y, bool bilinear) {
    Scene& s = scene;
    const int visible_count = BeginFilledMode(5, centre_x, centre_y);
    if (s.env_mapping == 1) {
        // The right and down components of the rotated vertex normal pick the
        // texel: the map stays fixed to the viewer.
        const ext half = s.map_half;
        float right[4], down[4];
        RotationColumn(1, right);
        RotationColumn(3, down);
        for (int i = 1; i <= s.point_count; ++i) {
            const float nx = NormalDot(s.point_normal.data() + 4 * i, right);
            const float ny = NormalDot(s.point_normal.data() + 4 * i, down);
            s.point_uv(i, 1) = StoreF32(half * nx + half);
            s.point_uv(i, 2) = StoreF32(half * ny + half);
        }
    }
    float u_gradient = 0.0f, v_gradient = 0.0f;  // pass from triangle to triangle within the frame
    for (int k = visible_count; k >= 1; --k) DrawMappedTriangle(s.poly_order[k], bilinear, u_gradient, v_gradient);
}

}  // namespace vx
