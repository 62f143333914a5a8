/*
 * Fills each visible triangle with one colour, set by how its normal lies to the light.
 * DrawFlatMode prepares the frame, computes the light vector once and walks poly_order from the
 * last visible entry down, so entries with lower indexes paint over higher ones. ScanTriangle
 * covers the pixels and takes their value from FlatSpans.
 */
#include <algorithm>
#include <cmath>

#include "render/modes/filled_triangles.h"
#include "render/frame_steps.h"
#include "render/triangle_scan.h"

namespace vx {

namespace {

struct FlatSpans {
    static constexpr ScanRules kRules{.draw_bottom_row = true, .paint_empty_span = true,
                                      .draw_zero_width = true};
    uint8_t colour;

    // One colour needs no edge or span state, so these hooks stay empty.
    void BeginTriangle(const TriangleSetup&) {}
    void StartLeftEdge(int, int, int) {}
    void StepLeftEdge() {}
    void BeginSpan() {}
    bool PixelValue(uint8_t& value) {
        value = colour;
        return true;
    }
    void NextPixel() {}
};

static_assert(TriangleSpans<FlatSpans>);

uint8_t FaceColour(int p, const float light_vector[4]) {
    const Scene& s = scene;
    // Normals lie four floats apart: polygon 3 starts at float 12.
    const float d = NormalDot(s.poly_normal.data() + 4 * p, light_vector);
    if (!(d >= 0.0f)) return 0;  // turned from the light (or no normal at all)
    // At most 255 for a unit normal; clamped in case a normal is longer.
    const ext colour = Floor(static_cast<ext>(s.light_scale) * d);
    return colour > 255.0L ? 255 : static_cast<uint8_t>(colour);
}

}  // namespace

void DrawFlatTriangle(int p, uint8_t face_colour) {
    FlatSpans spans{face_colour};
    ScanTriangle(p, spans);
}

void DrawFlatMode(int16_t centre_x, int16_t centre_y) {
    Scene& s = scene;
    const int visible_count = BeginFilledMode(4, centre_x, centre_y);
    float light_vector[4];
    ComputeLightVector(1.0L, light_vector);
    for (int k = visible_count; k >= 1; --k) {
        const int p = s.poly_order[k];
        // Faces turned from the light come back as 0 and are raised to ambient_floor here.
        DrawFlatTriangle(p, std::max(FaceColour(p, light_vector), s.ambient_floor));
    }
}

}  // namespace vx
