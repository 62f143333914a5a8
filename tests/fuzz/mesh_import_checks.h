// The checks of the mesh import's fuzz target, shared with the replay of
// its seeds and regressions in the robustness test: the first byte picks
// the format (of .obj .stl .ply .off .gltf .glb .3ds .dae .fbx, byte % 9),
// the rest is the file. The importer refuses it in one line that names the
// file, or gives a mesh that keeps its promises (points in range and
// finite, none twice, no triangle with a repeated corner, within the
// limits); the crease split moves no corner; the installed mesh has sound
// tables and normals and is drawn in every mode as the .plg reader's
// target draws.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <string>
#include <unordered_set>

#include "model/mesh_import.h"
#include "model/mesh_install.h"
#include "sandbox/child_process.h"
#include "tests/fuzz/fuzz_harness.h"

namespace vx::fuzz {
namespace mesh_checks {


inline const char* const kExtensions[] = {".obj", ".stl", ".ply", ".off", ".gltf", ".glb", ".3ds", ".dae", ".fbx"};
inline constexpr size_t kFormats = sizeof kExtensions / sizeof kExtensions[0];
// Larger meshes are only imported: drawing them would slow every run.
inline constexpr int kMaxDrawnTriangles = 20000;

inline uint32_t Bits(float v) { return std::bit_cast<uint32_t>(v + 0.0f); }  // -0 as +0, as the welding has it

inline std::string CheckImported(const vx::MeshData& mesh) {
    const int points = mesh.points(), triangles = mesh.triangles();
    if (mesh.xyz.size() % 3 != 0 || mesh.corners.size() % 3 != 0) return "xyz or corners not in threes";
    if (points < 1 || triangles < 1) return "an empty mesh was accepted";
    if (points > vx::kMaxImportEntries || triangles > vx::kMaxImportEntries) return "counts over the limit";
    if (mesh.name.empty() || mesh.name.find_first_of(" \t\r\n") != std::string::npos)
        return "the name is empty or has a blank: '" + mesh.name + "'";
    for (const float v : mesh.xyz)
        if (!std::isfinite(v)) return "a coordinate is not finite";
    for (int t = 0; t < triangles; ++t) {
        const int32_t* c = &mesh.corners[3 * static_cast<size_t>(t)];
        for (int k = 0; k < 3; ++k)
            if (c[k] < 0 || c[k] >= points)
                return "triangle " + std::to_string(t) + " names point " + std::to_string(c[k]);
        if (c[0] == c[1] || c[1] == c[2] || c[2] == c[0]) return "triangle " + std::to_string(t) + " is degenerate";
    }
    struct KeyHash {
        size_t operator()(const std::array<uint32_t, 3>& k) const {
            return (size_t{k[0]} * 0x9E3779B97F4A7C15ull) ^ (size_t{k[1]} * 0xC2B2AE3D27D4EB4Full) ^ k[2];
        }
    };
    std::unordered_set<std::array<uint32_t, 3>, KeyHash> seen;
    for (int i = 0; i < points; ++i) {
        const float* p = &mesh.xyz[3 * static_cast<size_t>(i)];
        if (!seen.insert({Bits(p[0]), Bits(p[1]), Bits(p[2])}).second)
            return "point " + std::to_string(i) + " was not welded";
    }
    return "";
}

// The split only gives points copies: triangle t's corners keep their
// coordinates.
inline std::string CheckSplit(const vx::MeshData& before, const vx::MeshData& after) {
    if (after.triangles() != before.triangles()) return "the crease split changed the triangle count";
    if (after.points() < before.points() || after.xyz.size() % 3 != 0) return "the crease split lost points";
    for (size_t k = 0; k < after.corners.size(); ++k) {
        const int32_t a = after.corners[k], b = before.corners[k];
        if (a < 0 || a >= after.points()) return "the crease split named point " + std::to_string(a);
        for (int d = 0; d < 3; ++d)
            if (std::bit_cast<uint32_t>(after.xyz[3 * static_cast<size_t>(a) + d]) !=
                std::bit_cast<uint32_t>(before.xyz[3 * static_cast<size_t>(b) + d]))
                return "the crease split moved corner " + std::to_string(k % 3) + " of triangle " +
                       std::to_string(k / 3);
    }
    return "";
}

inline std::string CheckInstalled(const vx::MeshData& mesh) {
    using vx::ext;
    const vx::Scene& s = vx::scene;
    const int points = mesh.points(), polys = mesh.triangles();
    if (s.point_count != points || s.poly_count != polys) return "the install changed the counts";
    if (s.object_name != mesh.name + ' ') return "object_name is '" + s.object_name + "'";
    for (int t = 1; t <= polys; ++t)
        for (int k = 1; k <= 3; ++k)
            if (s.poly_vertex(t, k) != mesh.corners[3 * static_cast<size_t>(t - 1) + k - 1] + 1)
                return "triangle " + std::to_string(t) + " was not installed as imported";
    for (int k = 0; k <= 3; ++k)
        if (s.poly_vertex(0, k) != 0 || s.poly_normal(0, k) != 0.0f || s.point_normal(0, k) != 0.0f)
            return "an index-0 entry was written";
    if (s.point_x[0] != 0.0f || s.point_y[0] != 0.0f || s.point_z[0] != 0.0f) return "point 0 was written";
    for (int t = 1; t <= polys; ++t)
        if (!vx::fuzz::UnitOrZero(s.poly_normal(t, 1), s.poly_normal(t, 2), s.poly_normal(t, 3)))
            return "face normal " + std::to_string(t) + " is neither unit nor zero";
    for (int i = 1; i <= points; ++i)
        if (!vx::fuzz::UnitOrZero(s.point_normal(i, 1), s.point_normal(i, 2), s.point_normal(i, 3)))
            return "vertex normal " + std::to_string(i) + " is neither unit nor zero";
    if (vx::MeshOfScene().corners != mesh.corners) return "the scene gives back other triangles";
    return "";
}

}  // namespace mesh_checks

inline std::string RunMeshImportInput(const uint8_t* data, size_t size) {
    using namespace mesh_checks;
    // A reader that loops or swallows memory is cut short sooner than a user's.
    static const bool limited = (vx::SetChildLimits({5, 1ull << 30}), true);
    (void)limited;
    if (size == 0) return "";
    const std::string extension = kExtensions[data[0] % kFormats];
    const std::string file = "fuzz" + extension;
    vx::MeshData mesh;
    try {
        mesh = vx::ImportMeshBytes(data + 1, size - 1, extension, file);
    } catch (const vx::FileRejected& e) {
        const std::string what = e.what();
        if (what.rfind(file + ": ", 0) != 0 || what.size() <= file.size() + 2) return "malformed refusal: " + what;
        if (what.find_first_of("\r\n") != std::string::npos) return "a refusal of more than one line: " + what;
        return "";
    } catch (const vx::RunError& e) {
        return vx::fuzz::CheckReport(e, file);
    }
    if (std::string fault = CheckImported(mesh); !fault.empty()) return fault;
    if (mesh.triangles() > kMaxDrawnTriangles) return "";

    const vx::MeshData imported = mesh;
    vx::ApplyMeshOptions(mesh, {false, 40.0});
    if (std::string fault = CheckSplit(imported, mesh); !fault.empty()) return fault;

    vx::ResetScene();
    vx::fuzz::QuietPlatform();
    try {
        vx::InstallMesh(mesh);
    } catch (const vx::RunError& e) {
        return std::string("the install failed: ") + e.what();
    } catch (const vx::StartupStop& stop) {
        return stop.status == 1 ? "" : "start-up stop with status " + std::to_string(stop.status);
    }
    if (std::string fault = CheckInstalled(mesh); !fault.empty()) return fault;

    vx::Scene& s = vx::scene;
    vx::fuzz::CreateEmptyMap();
    vx::fuzz::StartValues();
    const uint64_t h = vx::fuzz::HashMix(1469598103934665603ull, data, size);
    const auto ax = static_cast<int16_t>(h % 360), ay = static_cast<int16_t>((h >> 16) % 360),
               az = static_cast<int16_t>((h >> 32) % 360);
    for (int16_t mode = 1; mode <= 8; ++mode) {
        if (mode == 7) s.env_mapping = 1;
        if (std::string fault = vx::fuzz::RenderChecked(ax, ay, az, mode); !fault.empty()) return fault;
    }
    s.env_mapping = 0;
    vx::ComputeTextureCoordinates();
    for (int16_t mode = 7; mode <= 8; ++mode)
        if (std::string fault = vx::fuzz::RenderChecked(ax, ay, az, mode); !fault.empty()) return fault;
    return "";
}


}  // namespace vx::fuzz
