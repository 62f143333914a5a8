// The bodies of the fuzz targets, shared by the libFuzzer executables and by
// the robustness suite that replays the corpus and the regression files.
// Each Run*Input takes one input and returns "" when the result is defined
// (accepted, or one of the program's own error reports) and a description of
// the fault otherwise. Memory faults are left to the sanitizers and to the
// table checks of the debug build, which abort.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/fatal_error.h"
#include "core/scene_state.h"
#include "image/gif_reader.h"
#include "model/mesh_preparation.h"
#include "model/object_reader.h"
#include "platform/headless.h"
#include "render/render_frame.h"
#include "shell/interactive_loop.h"
#include "shell/recording_format.h"

#if __has_include("render/render_path.h")
#include "render/render_path.h"
#define VX_FUZZ_TWO_PATHS 1
#endif

namespace vx::fuzz {

// Reads the input from the front; past its end every value is 0, so any
// prefix of an input is an input too.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool AtEnd() const { return pos_ >= size_; }
    uint8_t U8() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t U16() { const uint16_t lo = U8(); return static_cast<uint16_t>(lo | (U8() << 8)); }
    uint32_t U32() { const uint32_t lo = U16(); return lo | (static_cast<uint32_t>(U16()) << 16); }
    float F32Bits() {
        const uint32_t bits = U32();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// One input file per process and reader, rewritten for every input and
// removed when the process ends.
class InputFile {
public:
    explicit InputFile(const char* extension)
        : path_("/tmp/veltrix-fuzz-" + std::to_string(getpid()) + extension) {}
    ~InputFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }
private:
    std::string path_;
};

inline bool WriteInput(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = (size == 0 || std::fwrite(data, 1, size, f) == size);
    return std::fclose(f) == 0 && ok;
}

// A numbered report must carry a known number, the "error N: " form and a
// reason that names the file it is about.
inline std::string CheckReport(const RunError& e, const std::string& file) {
    const int n = e.number();
    if (n != kErrIllegalCall && n != kErrOverflow && n != kErrSubscript && n != kErrPastEnd &&
        n != kErrCannotOpen)
        return std::string("unexpected error number: ") + e.what();
    const std::string prefix = "error " + std::to_string(n) + ": ";
    const std::string what = e.what();
    if (what.rfind(prefix, 0) != 0 || what.size() <= prefix.size())
        return "malformed error report: " + what;
    if (what.find(file) == std::string::npos) return "error report does not name the file: " + what;
    return "";
}

inline void QuietPlatform() {
    headless::Reset();
    headless::SetQuiet(true);
}

// The start values the renderer relies on (those of the start-up sequence).
inline void StartValues() {
    scene.zoom = 1.0f;
    scene.render_mode = 1;
    scene.light_scale = StoreF32(255.0L / static_cast<ext>(1.732f));
    CreateRotation();
    CreateSineTable();
    FillSineTable();
}

inline void CreateEmptyMap() {
    scene.map_half = 64;
    CreateMapTables();
    scene.map_half = 32;
}

inline uint64_t HashMix(uint64_t h, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// Everything a frame may read but must never change.
inline uint64_t ReadOnlyStateHash() {
    const Scene& s = scene;
    uint64_t h = 1469598103934665603ull;
    h = HashMix(h, s.map_image.data(), s.map_image.size());
    h = HashMix(h, s.map_palette.data(), s.map_palette.size());
    h = HashMix(h, s.point_x.data(), s.point_x.size() * sizeof(float));
    h = HashMix(h, s.point_y.data(), s.point_y.size() * sizeof(float));
    h = HashMix(h, s.point_z.data(), s.point_z.size() * sizeof(float));
    h = HashMix(h, s.poly_vertex.data(), s.poly_vertex.rows() * 4 * sizeof(int32_t));
    h = HashMix(h, s.point_normal.data(), s.point_normal.rows() * 4 * sizeof(float));
    h = HashMix(h, s.poly_normal.data(), s.poly_normal.rows() * 4 * sizeof(float));
    h = HashMix(h, s.sin_table.data(), s.sin_table.size() * sizeof(float));
    const int32_t counts[2] = {s.point_count, s.poly_count};
    return HashMix(h, counts, sizeof counts);
}

inline int ModePalette(int mode) {
    static const int kPalette[9] = {0, 1, 1, 1, 4, 4, 4, 5, 5};
    return mode >= 1 && mode <= 8 ? kPalette[mode] : -1;
}

// One frame on a cleared buffer, then what must hold whatever the scene.
// Where the renderer has a fast path beside the plain one, the frame is
// drawn by both from the same state and must come out byte for byte the same.
inline std::string RenderChecked(int16_t ax, int16_t ay, int16_t az, int16_t mode) {
    Scene& s = scene;
    uint8_t* const fb = s.frame_buffer.data();
    const uint64_t before = ReadOnlyStateHash();
    const int16_t palette_before = s.current_palette;
#ifdef VX_FUZZ_TWO_PATHS
    const RenderPath path = CurrentRenderPath();
    // point_uv is an input of texture mapping and an output of other modes.
    const std::vector<float> uv(s.point_uv.data(), s.point_uv.data() + s.point_uv.rows() * 4);
    std::memset(fb, 0, kFrameBytes);
    SetRenderPath(RenderPath::kPlain);
    RenderFrame(ax, ay, az, 160, 100, mode);
    const std::vector<uint8_t> plain(fb, fb + kFrameBytes);
    const int16_t plain_palette = s.current_palette;
    std::copy(uv.begin(), uv.end(), s.point_uv.data());
    s.current_palette = palette_before;
    SetRenderPath(RenderPath::kFast);
#endif
    std::memset(fb, 0, kFrameBytes);
    RenderFrame(ax, ay, az, 160, 100, mode);
#ifdef VX_FUZZ_TWO_PATHS
    SetRenderPath(path);
    const bool same = std::memcmp(plain.data(), fb, kFrameBytes) == 0 && plain_palette == s.current_palette;
#endif
    const std::string where = " (mode " + std::to_string(mode) + ", angles " + std::to_string(ax) + "," +
                              std::to_string(ay) + "," + std::to_string(az) + ")";
    if (ReadOnlyStateHash() != before) return "a frame changed the model, the map or the sine table" + where;
    if (s.frame_buffer.size() != static_cast<size_t>(kFrameBytes)) return "frame_buffer resized" + where;
#ifdef VX_FUZZ_TWO_PATHS
    if (!same) {
        int first = 0;
        while (first < kFrameBytes && plain[first] == fb[first]) ++first;
        return "the fast path drew another frame than the plain one (first byte " + std::to_string(first) +
               ")" + where;
    }
#endif
    if (mode < 1 || mode > 8) {
        for (int i = 0; i < kFrameBytes; ++i)
            if (fb[i] != 0) return "a mode outside 1..8 drew" + where;
        if (s.current_palette != palette_before) return "a mode outside 1..8 loaded a palette" + where;
        return "";
    }
    if (s.current_palette != ModePalette(mode)) return "palette not recorded" + where;
    if (mode == 1)
        for (int i = 0; i < kFrameBytes; ++i)
            if (fb[i] != 0 && (fb[i] != 254 || i % kScreenWidth == 0 || i < kScreenWidth))
                return "dots mode wrote byte " + std::to_string(fb[i]) + " at " + std::to_string(i) + where;
    if (mode == 2)
        for (int i = 0; i < kFrameBytes; ++i)
            if (fb[i] != 0 && fb[i] != 255)
                return "wireframe wrote byte " + std::to_string(fb[i]) + where;
    if (mode >= 4)
        for (int k = 0; k <= s.poly_count; ++k)
            if (s.poly_order[k] < 0 || s.poly_order[k] > s.poly_count)
                return "poly_order holds " + std::to_string(s.poly_order[k]) + where;
    return "";
}

// A normal of length 1 (to within float32 rounding) or 0.
inline bool UnitOrZero(float x, float y, float z) {
    const ext len = Sqrt(static_cast<ext>(x) * x + static_cast<ext>(y) * y + static_cast<ext>(z) * z);
    return len == 0.0L || std::fabs(static_cast<long double>(len - 1.0L)) < 1e-5L;
}

// ---------------------------------------------------------------------------
// Object files: both passes, the normals and the centring, then one frame of
// the result in every mode.

inline std::string RunObjectInput(const uint8_t* data, size_t size) {
    static const InputFile file(".plg");
    const std::string& path = file.path();
    if (!WriteInput(path, data, size)) return "cannot write " + path;
    ResetScene();
    QuietPlatform();
    try {
        ScanObject(path);
    } catch (const RunError& e) {
        return CheckReport(e, path);
    } catch (const StartupStop& stop) {
        return stop.status == 1 ? "" : "start-up stop with status " + std::to_string(stop.status);
    }
    const int points = scene.point_count, polys = scene.poly_count;
    try {
        CreateObjectTables();
    } catch (const RunError& e) {
        // The table limits are the scene's own check and need not name the file.
        return e.number() == kErrSubscript ? "" : std::string("unexpected table error: ") + e.what();
    }
    try {
        LoadObject(path, points, polys);
    } catch (const RunError& e) {
        return CheckReport(e, path);
    } catch (const StartupStop& stop) {
        return stop.status == 1 ? "" : "start-up stop with status " + std::to_string(stop.status);
    }

    // Accepted: what the renderer relies on.
    Scene& s = scene;
    if (s.point_count != points || s.poly_count != polys) return "the second pass changed the counts";
    if (points < 1 || points > kMaxEntries || polys < 1 || polys > kMaxEntries) return "counts out of range";
    if (s.object_name.empty() || (s.object_name.back() != ' ' && s.object_name.back() != '\t'))
        return "object_name does not end with its blank: '" + s.object_name + "'";
    for (int t = 1; t <= polys; ++t)
        for (int k = 1; k <= 3; ++k)
            if (s.poly_vertex(t, k) < 1 || s.poly_vertex(t, k) > points)
                return "triangle " + std::to_string(t) + " names point " + std::to_string(s.poly_vertex(t, k));
    for (int k = 0; k <= 3; ++k)
        if (s.poly_vertex(0, k) != 0 || s.poly_normal(0, k) != 0.0f || s.point_normal(0, k) != 0.0f)
            return "an index-0 entry was written";
    if (s.point_x[0] != 0.0f || s.point_y[0] != 0.0f || s.point_z[0] != 0.0f) return "point 0 was written";
    for (int t = 1; t <= polys; ++t)
        if (!UnitOrZero(s.poly_normal(t, 1), s.poly_normal(t, 2), s.poly_normal(t, 3)))
            return "face normal " + std::to_string(t) + " is neither unit nor zero";
    for (int i = 1; i <= points; ++i)
        if (!UnitOrZero(s.point_normal(i, 1), s.point_normal(i, 2), s.point_normal(i, 3)))
            return "vertex normal " + std::to_string(i) + " is neither unit nor zero";

    CreateEmptyMap();
    StartValues();
    const uint64_t h = HashMix(1469598103934665603ull, data, size);
    const auto ax = static_cast<int16_t>(h % 360), ay = static_cast<int16_t>((h >> 16) % 360),
               az = static_cast<int16_t>((h >> 32) % 360);
    for (int16_t mode = 1; mode <= 8; ++mode) {
        if (mode == 7) s.env_mapping = 1;
        const std::string fault = RenderChecked(ax, ay, az, mode);
        if (!fault.empty()) return fault;
    }
    s.env_mapping = 0;
    ComputeTextureCoordinates();
    for (int16_t mode = 7; mode <= 8; ++mode) {
        const std::string fault = RenderChecked(ax, ay, az, mode);
        if (!fault.empty()) return fault;
    }
    return "";
}

// ---------------------------------------------------------------------------
// GIF maps.

inline std::string RunGifInput(const uint8_t* data, size_t size) {
    static const InputFile file(".gif");
    const std::string& path = file.path();
    if (!WriteInput(path, data, size)) return "cannot write " + path;
    ResetScene();
    QuietPlatform();
    CreateEmptyMap();
    try {
        LoadGif(path);
    } catch (const RunError& e) {
        return CheckReport(e, path);
    } catch (const StartupStop& stop) {
        return stop.status == 1 ? "" : "start-up stop with status " + std::to_string(stop.status);
    }
    const Scene& s = scene;
    if (s.map_image.size() != static_cast<size_t>(kMapBytes) ||
        s.map_palette.size() != static_cast<size_t>(kMapPaletteBytes))
        return "map tables resized";
    if (s.map_half != 32) return "map_half changed";
    if (s.map_palette[0] != 0) return "map_palette(0) was written";
    for (int i = 1; i < kMapPaletteBytes; ++i)
        if (s.map_palette[i] > 63) return "palette component over 63 at " + std::to_string(i);
    return "";
}

// ---------------------------------------------------------------------------
// The renderer: a mesh, normals, working values and a map straight from the
// bytes, then a script of keys (through the viewer's own key handling) and
// frames, then every mode at the fuzzed angles.
//
// Layout: P byte, T byte, coordinate form, angles (3 x u16), P x 3
// coordinates, T x 3 vertex bytes (% P), normal form (% 8: 0 none, 1 the
// reader's preparation, else T x 3 then P x 3 int8 / 128), working-value
// form (% 3) and P x 3 values, map seed (u32), then script ops to the end:
// an op byte below 128 is a key (op % 27) followed by its repeat byte, one of
// 128 or more a frame in the mode byte that follows (below 200: the current
// render_mode; otherwise that byte % 10).

inline constexpr int kRendererMaxPoints = 128;
inline constexpr int kRendererMaxTriangles = 128;
inline constexpr int kRendererKeys = 27;
inline constexpr int kRendererMaxOps = 64;
inline constexpr int kRendererMaxFrames = 12;
// Enough presses for a spin rate to pass the int16 range once, and for the
// zoom to take the object hundreds of times its size.
inline constexpr int kRendererMaxPresses = 40000;
inline constexpr int kRendererMaxZoomPresses = 4096;

inline std::string RendererKey(int index) {
    static const char* const kKeys[kRendererKeys] = {
        "Q", "A", "W", "S", "E", "D", "X", "1", "2", "3", "4", "5", "6", "7",
        "8", "9", "0", "+", "-", "O", "P", "q", "p", "\x1b", "", " ", "z"};
    if (index == 24) return std::string("\0;", 2);  // a function key's two-character code
    return kKeys[index];
}

// A repeat byte: below 128 that many presses plus one; above, multiples of
// 256.
inline int RendererRepeat(uint8_t r) { return r < 128 ? r + 1 : (r - 127) * 256; }

inline float RendererCoordinate(ByteReader& in, int form) {
    switch (form) {
    case 0: return static_cast<int8_t>(in.U8());
    case 1: return static_cast<float>(static_cast<int16_t>(in.U16())) / 64.0f;
    case 2: return in.F32Bits();
    default: return static_cast<int16_t>(in.U16());
    }
}

// The loop's own angle step: remainder with the dividend's sign, then into 0..359.
inline int16_t AdvanceAngle(int16_t angle, int16_t spin) {
    int a = (angle + spin) % 360;
    if (a < 0) a += 360;
    return static_cast<int16_t>(a);
}

inline std::string RunRendererInput(const uint8_t* data, size_t size) {
    ByteReader in(data, size);
    ResetScene();
    QuietPlatform();
    Scene& s = scene;
    const int points = 1 + in.U8() % kRendererMaxPoints;
    const int polys = 1 + in.U8() % kRendererMaxTriangles;
    const int coordinate_form = in.U8() % 4;
    int16_t angle[3];
    for (int16_t& a : angle) a = static_cast<int16_t>(in.U16() % 360);
    s.point_count = static_cast<int16_t>(points);
    s.poly_count = static_cast<int16_t>(polys);
    CreateObjectTables();
    for (int i = 1; i <= points; ++i) {
        s.point_x[i] = RendererCoordinate(in, coordinate_form);
        s.point_y[i] = RendererCoordinate(in, coordinate_form);
        s.point_z[i] = RendererCoordinate(in, coordinate_form);
    }
    for (int t = 1; t <= polys; ++t)
        for (int k = 1; k <= 3; ++k) s.poly_vertex(t, k) = static_cast<int16_t>(1 + in.U8() % points);
    // Normals: none, the reader's own preparation (which also centres and
    // scales the mesh), or components within -1..1 from the bytes.
    const int normal_form = in.U8() % 8;
    if (normal_form == 1) {
        PrepareMesh();
    } else if (normal_form != 0) {
        for (int t = 1; t <= polys; ++t)
            for (int k = 1; k <= 3; ++k) s.poly_normal(t, k) = static_cast<int8_t>(in.U8()) / 128.0f;
        for (int i = 1; i <= points; ++i)
            for (int k = 1; k <= 3; ++k) s.point_normal(i, k) = static_cast<int8_t>(in.U8()) / 128.0f;
    }
    // Working values left by an earlier mode: anything at all.
    const int uv_form = in.U8() % 3;
    for (int i = 1; i <= points; ++i)
        for (int k = 1; k <= 3; ++k)
            s.point_uv(i, k) = uv_form == 0 ? 0.0f
                               : uv_form == 1 ? static_cast<float>(static_cast<int8_t>(in.U8()))
                                              : in.F32Bits();
    CreateEmptyMap();
    uint32_t seed = in.U32() | 1u;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    for (int i = 0; i < kMapBytes; ++i) s.map_image[i] = static_cast<uint8_t>(next());
    for (int i = 1; i < kMapPaletteBytes; ++i) s.map_palette[i] = static_cast<uint8_t>(next() & 63);
    StartValues();

    int presses_left = kRendererMaxPresses, zoom_presses_left = kRendererMaxZoomPresses;
    int frames_left = kRendererMaxFrames;
    for (int op = 0; op < kRendererMaxOps && !in.AtEnd(); ++op) {
        const uint8_t code = in.U8();
        if (code < 128) {
            const std::string key = RendererKey(code % kRendererKeys);
            // Only the spin and zoom keys change anything when held; the
            // others are pressed a few times at most.
            const bool zoom_key = key == "+" || key == "-";
            const bool spin_key = key.size() == 1 && std::strchr("QAWSEDq", key[0]) != nullptr;
            int few = 8;
            int& budget = zoom_key ? zoom_presses_left : spin_key ? presses_left : few;
            const int presses = std::min(RendererRepeat(in.U8()), budget);
            budget -= presses;
            for (int n = 0; n < presses; ++n) ApplyKey(key);
            if (s.point_count != points || s.poly_count != polys) return "a key changed the counts";
            continue;
        }
        const uint8_t m = in.U8();
        if (frames_left-- == 0) continue;
        const auto mode = static_cast<int16_t>(m < 200 ? s.render_mode : m % 10);
        const std::string fault = RenderChecked(angle[0], angle[1], angle[2], mode);
        if (!fault.empty()) return fault;
        angle[0] = AdvanceAngle(angle[0], s.spin_x);
        angle[1] = AdvanceAngle(angle[1], s.spin_y);
        angle[2] = AdvanceAngle(angle[2], s.spin_z);
    }

    // Every mode, environment and texture mapping both.
    for (int16_t mode = 1; mode <= 8; ++mode) {
        const std::string fault = RenderChecked(angle[0], angle[1], angle[2], mode);
        if (!fault.empty()) return fault;
    }
    s.env_mapping = static_cast<int16_t>(1 - (s.env_mapping != 0));
    for (int16_t mode = 7; mode <= 8; ++mode) {
        const std::string fault = RenderChecked(angle[0], angle[1], angle[2], mode);
        if (!fault.empty()) return fault;
    }
    return "";
}

// A session's recording: refused in one line "line N: reason", or read; a
// recording read and written again reads back as the same text.
inline std::string RunRecordingInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const std::optional<Recording> recording = ParseRecording(text, error);
    if (!recording) {
        if (error.rfind("line ", 0) != 0 || error.find('\n') != std::string::npos)
            return "a refusal that is not one line \"line N: ...\": " + error;
        return "";
    }
    const auto written = [](const Recording& r) {
        std::string out = FormatRecordingStart(r);
        for (const RecordedEvent& e : r.events) out += FormatRecordingEvent(e);
        return out;
    };
    const std::string once = written(*recording);
    const std::optional<Recording> back = ParseRecording(once, error);
    if (!back) return "a recording as written does not read back: " + error;
    if (written(*back) != once) return "a recording read back is not the one written";
    return "";
}

}  // namespace vx::fuzz
