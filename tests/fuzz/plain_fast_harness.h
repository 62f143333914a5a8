// The body of the differential fuzz target: a scene from the bytes, drawn by
// the plain and by the fast path, whose frames and colour registers must be
// the same bytes. Shared by the libFuzzer executable and by the robustness
// suite that replays its seeds.
//
// The bytes do not give raw values alone: most forms build the inputs that
// sit at a shortcut's boundary, where random values almost never land:
// faces seen within a few float32 steps of edge-on (from the frame's own
// rotation), points on a grid (equal depth keys, half-pixel ties), points
// a hair from the last ones (slivers), zooms up to 2^16, texture
// coordinates at the bilinear blend's edges, and normals that light a
// pixel exactly (axis normals, repeated normals).
//
// Layout: P, T, mode, second mode, flags (env mapping, centre form, detail), angles
// (3 x u16), centre (2 x i16), zoom (exponent, fraction), map form and
// seed, then per point a form byte and its values, per triangle three
// vertex bytes, a normal form and its values, per point a vertex-normal
// form and its values, per point a texture form and its values. Past the
// end every byte is 0.
#pragma once

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/scene_state.h"
#include "platform/dac.h"
#include "platform/headless.h"
#include "render/render_frame.h"
#include "render/render_path.h"
#include "tests/fuzz/fuzz_harness.h"

namespace vx::fuzz {

inline constexpr int kPlainFastMaxPoints = 48;
inline constexpr int kPlainFastMaxTriangles = 64;

// v moved by `steps` float32 steps (toward +infinity for steps > 0).
inline float StepFloat(float v, int steps) {
    for (; steps > 0; --steps) v = std::nextafter(v, INFINITY);
    for (; steps < 0; ++steps) v = std::nextafter(v, -INFINITY);
    return v;
}

// A small signed step count from a byte: mostly 0 and +-1.
inline int SmallSteps(uint8_t b) { return static_cast<int>(b % 9) - 4; }

inline float PlainFastCoordinate(ByteReader& in, int form, const float* last, const float* before, int axis) {
    switch (form) {
    case 0: return static_cast<float>(static_cast<int8_t>(in.U8()));                 // grid: equal keys
    case 1: return static_cast<float>(static_cast<int8_t>(in.U8())) + 0.5f;          // half-pixel ties
    case 2: return StepFloat(last[axis], SmallSteps(in.U8()));                       // a hair from the last
    case 3: return StepFloat(0.5f * (last[axis] + before[axis]), SmallSteps(in.U8()));  // nearly collinear
    case 4: return static_cast<float>(static_cast<int16_t>(in.U16())) / 256.0f;
    default: return in.F32Bits();
    }
}

// A unit-length float32 normal perpendicular to `axis` (to within the
// rounding), turned by a few float32 steps: its dot product with axis lies
// within a few units of the float32 rounding of zero.
inline void NearlyPerpendicular(const float axis[3], ByteReader& in, float out[3]) {
    const ext w[3] = {static_cast<int8_t>(in.U8()) + 0.25L, static_cast<int8_t>(in.U8()) - 0.5L,
                      static_cast<int8_t>(in.U8()) + 1.0L};
    ext n[3] = {axis[1] * w[2] - axis[2] * w[1], axis[2] * w[0] - axis[0] * w[2], axis[0] * w[1] - axis[1] * w[0]};
    const ext length = Sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (int k = 0; k < 3; ++k) out[k] = length > 0 ? StoreF32(n[k] / length) : 0.0f;
    const int which = in.U8() % 3;
    out[which] = StepFloat(out[which], SmallSteps(in.U8()));
}

inline float TextureCoordinate(ByteReader& in, int form) {
    static const float kEdges[] = {0.0f, 1.0f, 64.0f, 65.0f, 63.0f, 256.0f, 255.0f, 128.0f, -1.0f, 0x1p19f};
    switch (form) {
    case 0: return static_cast<float>(static_cast<int8_t>(in.U8()));
    case 1: {
        const uint8_t b = in.U8();
        return StepFloat(kEdges[b % 10], SmallSteps(in.U8()));
    }
    case 2: return static_cast<float>(static_cast<int16_t>(in.U16())) / 128.0f;
    default: return in.F32Bits();
    }
}

struct PathResult {
    std::vector<uint8_t> frame, dac;
    int16_t palette;
};

inline PathResult DrawWith(RenderPath path, const Scene& start, const int16_t angle[3], int16_t cx, int16_t cy,
                           int16_t mode) {
    scene = start;
    SetRenderPath(path);
    DacReset();
    const size_t bytes = static_cast<size_t>(scene.frame.bytes);
    std::memset(scene.frame_buffer.data(), 0, bytes);
    RenderFrame(angle[0], angle[1], angle[2], cx, cy, mode);
    const uint8_t* fb = scene.frame_buffer.data();
    return {std::vector<uint8_t>(fb, fb + bytes), std::vector<uint8_t>(DacEntries(), DacEntries() + 768),
            scene.current_palette};
}

// The triangles drawn are cut where the pixel steps of their spans (rows
// times the widest span, which may wrap far past the picture) pass this
// budget: a sanitizer build paints some ten million steps a second, and
// every frame is drawn four times.
inline constexpr int64_t kPlainFastPixelBudget = int64_t{1} << 21;

// Triangles 1..n fit the budget at the frame's screen positions (which the
// dots mode computes as the filled modes do); returns n (at least 1).
inline int TrianglesWithinBudget() {
    const Scene& s = scene;
    int64_t work = 0;
    for (int t = 1; t <= s.poly_count; ++t) {
        int x_low = INT32_MAX, x_high = INT32_MIN, y_low = INT32_MAX, y_high = INT32_MIN;
        for (int k = 1; k <= 3; ++k) {
            const int v = s.poly_vertex(t, k);
            x_low = std::min<int>(x_low, s.screen_x[v]), x_high = std::max<int>(x_high, s.screen_x[v]);
            y_low = std::min<int>(y_low, s.screen_y[v]), y_high = std::max<int>(y_high, s.screen_y[v]);
        }
        const int64_t rows = std::clamp<int64_t>(int64_t{y_high} - y_low + 1, 0, s.frame.height);
        const int64_t span = std::min<int64_t>(int64_t{x_high} - x_low + 1, s.frame.wrap);
        work += rows * span;
        if (work > kPlainFastPixelBudget) return std::max(1, t - 1);
    }
    return s.poly_count;
}

inline std::string RunPlainFastInput(const uint8_t* data, size_t size) {
    ByteReader in(data, size);
    ResetScene();
    QuietPlatform();
    Scene& s = scene;
    const int points = 1 + in.U8() % kPlainFastMaxPoints;
    const int polys = 1 + in.U8() % kPlainFastMaxTriangles;
    const auto mode = static_cast<int16_t>(1 + in.U8() % 8);
    const auto second_mode = static_cast<int16_t>(1 + in.U8() % 8);
    const uint8_t flags = in.U8();
    int16_t angle[3];
    for (int16_t& a : angle) a = static_cast<int16_t>(in.U16() % 360);
    int16_t cx = static_cast<int16_t>(in.U16()), cy = static_cast<int16_t>(in.U16());
    switch ((flags >> 1) % 4) {
    case 0: cx = 160, cy = 100; break;
    case 1: cx = static_cast<int16_t>(160 + static_cast<int8_t>(cx)), cy = static_cast<int16_t>(100 + static_cast<int8_t>(cy)); break;
    default: break;  // anything, to the int16 limits
    }
    const int zoom_exponent = in.U8() % 24 - 6;  // 2^-6 .. 2^17
    const float zoom = std::ldexp(1.0f + in.U8() / 256.0f, zoom_exponent);
    const int map_form = in.U8() % 3;
    uint32_t seed = in.U32() | 1u;

    // Mostly the old frame; some inputs at detail 2 or 3.
    const int detail = (flags >> 3) % 8 == 6 ? 2 : (flags >> 3) % 8 == 7 ? 3 : 1;
    SetDetail(detail);
    s.point_count = static_cast<int16_t>(points);
    s.poly_count = static_cast<int16_t>(polys);
    CreateObjectTables();
    CreateEmptyMap();
    StartValues();
    s.env_mapping = flags & 1;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    for (int i = 0; i < kMapBytes; ++i)
        s.map_image[i] = map_form == 0 ? static_cast<uint8_t>(next()) : map_form == 1 ? static_cast<uint8_t>(i * 7) : 200;
    for (int i = 1; i < kMapPaletteBytes; ++i) s.map_palette[i] = static_cast<uint8_t>(next() & 63);

    // The frame's own rotation, for the faces built edge-on (a mode
    // outside 1..8 builds rot and draws nothing).
    SetRenderPath(RenderPath::kPlain);
    RenderFrame(angle[0], angle[1], angle[2], cx, cy, 0);
    const float depth_axis[3] = {s.rot[1][2], s.rot[2][2], s.rot[3][2]};

    float last[3] = {0, 0, 0}, before[3] = {0, 0, 0};
    for (int i = 1; i <= points; ++i) {
        const int form = in.U8() % 6;
        float p[3];
        for (int k = 0; k < 3; ++k) p[k] = PlainFastCoordinate(in, form, last, before, k);
        std::memcpy(before, last, sizeof last);
        std::memcpy(last, p, sizeof p);
        s.point_x[i] = form == 5 ? p[0] : StoreF32(static_cast<ext>(p[0]) * zoom);
        s.point_y[i] = form == 5 ? p[1] : StoreF32(static_cast<ext>(p[1]) * zoom);
        s.point_z[i] = form == 5 ? p[2] : StoreF32(static_cast<ext>(p[2]) * zoom);
    }
    for (int t = 1; t <= polys; ++t) {
        for (int k = 1; k <= 3; ++k) s.poly_vertex(t, k) = static_cast<int16_t>(1 + in.U8() % points);
        float n[3];
        switch (in.U8() % 4) {
        case 0:
        case 1: NearlyPerpendicular(depth_axis, in, n); break;
        case 2: for (float& c : n) c = static_cast<int8_t>(in.U8()) / 128.0f; break;
        default: for (float& c : n) c = in.F32Bits(); break;
        }
        for (int k = 1; k <= 3; ++k) s.poly_normal(t, k) = n[k - 1];
    }
    for (int i = 1; i <= points; ++i) {
        float n[3];
        const int form = in.U8() % 5;
        switch (form) {
        case 0: for (float& c : n) c = static_cast<int8_t>(in.U8()) / 128.0f; break;
        case 1: n[0] = n[1] = n[2] = 0.0f, n[in.U8() % 3] = (in.U8() & 1) ? 1.0f : -1.0f; break;  // an axis
        case 2: for (int k = 0; k < 3; ++k) n[k] = i > 1 ? s.point_normal(i - 1, k + 1) : 0.0f; break;
        case 3: NearlyPerpendicular(depth_axis, in, n); break;
        default: for (float& c : n) c = in.F32Bits(); break;
        }
        for (int k = 1; k <= 3; ++k) s.point_normal(i, k) = n[k - 1];
    }
    for (int i = 1; i <= points; ++i) {
        const int form = in.U8() % 4;
        s.point_uv(i, 1) = TextureCoordinate(in, form);
        s.point_uv(i, 2) = TextureCoordinate(in, form);
        s.point_uv(i, 3) = 0.0f;
    }

    RenderFrame(angle[0], angle[1], angle[2], cx, cy, 1);  // screen positions
    s.poly_count = static_cast<int16_t>(TrianglesWithinBudget());
    s.current_palette = 0;  // both paths load the mode's palette: the DAC is compared too
    const Scene start = s;
    for (const int16_t m : {mode, second_mode}) {
        const PathResult plain = DrawWith(RenderPath::kPlain, start, angle, cx, cy, m);
        const PathResult fast = DrawWith(RenderPath::kFast, start, angle, cx, cy, m);
        const std::string where = " (detail " + std::to_string(detail) + ", mode " + std::to_string(m) + ", angles " + std::to_string(angle[0]) + "," +
                                  std::to_string(angle[1]) + "," + std::to_string(angle[2]) + ", centre " +
                                  std::to_string(cx) + "," + std::to_string(cy) + ")";
        if (plain.frame != fast.frame) {
            int first = 0;
            while (plain.frame[first] == fast.frame[first]) ++first;
            return "the fast path drew another frame (first byte " + std::to_string(first) + ": plain " +
                   std::to_string(plain.frame[first]) + ", fast " + std::to_string(fast.frame[first]) + ")" + where;
        }
        if (plain.dac != fast.dac || plain.palette != fast.palette)
            return "the fast path left other colour registers" + where;
    }
    SetRenderPath(RenderPath::kFast);
    return "";
}

}  // namespace vx::fuzz
