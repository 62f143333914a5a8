// Meshes of other formats: which reader takes a file, what the importer
// makes of each format, the edits (welding, winding, creases) and the
// messages of files it cannot take.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <fstream>
#include <string>

#include "core/fatal_error.h"
#include "core/scene_state.h"
#include "model/mesh_child.h"
#include "model/mesh_edit.h"
#include "model/mesh_format.h"
#include "model/mesh_import.h"
#include "model/up_axis.h"
#include "model/mesh_install.h"
#include "platform/headless.h"
#include "sandbox/child_process.h"
#include "shell/startup_dialogue.h"
#include "tests/support/test_support.h"

namespace vx {
namespace {

using test::SourcePath;
using test::WriteTempFile;

// A unit cube, counter-clockwise seen from outside (as other formats have it).
const float kCubePoints[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
// Each row names a face's corners by index from 0, in an order whose cross product points outward:
// 0, 3, 2, 1 gives (0, 0, -1) for the face at z = 0. The writers below must keep that order,
// because the sign of the imported volume is tested against it.
const int kCubeQuads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};

std::string CubeObj() {
    std::string s = "# a cube\no cube\n";
    // std::to_string writes six decimals, such as "1.000000", which is exact for 0 and 1. That
    // lets the import test compare corners with == and no tolerance.
    for (const auto& p : kCubePoints) s += "v " + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + "\n";
    // OBJ numbers its points from 1, so every index goes up by one; the first face becomes "f 1 4
    // 3 2".
    for (const auto& q : kCubeQuads)
        s += "f " + std::to_string(q[0] + 1) + " " + std::to_string(q[1] + 1) + " " + std::to_string(q[2] + 1) + " " +
             std::to_string(q[3] + 1) + "\n";
    return s;
}

std::string CubeOff() {
    // The second line counts points, faces and edges. Each face line below starts with its own
    // corner count, 4, and its indices stay counted from 0.
    std::string s = "OFF\n8 6 0\n";
    for (const auto& p : kCubePoints) s += std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + "\n";
    for (const auto& q : kCubeQuads)
        s += "4 " + std::to_string(q[0]) + " " + std::to_string(q[1]) + " " + std::to_string(q[2]) + " " + std::to_string(q[3]) + "\n";
    return s;
}

std::string CubePly() {
    // The header fixes how the body is read: three floats for each of 8 vertices, then 6 lists
    // that each open with their length. The counts are literals here, so they must follow the two
    // tables above if those change.
    std::string s = "ply\nformat ascii 1.0\nelement vertex 8\nproperty float x\nproperty float y\nproperty float z\n"
                    "element face 6\nproperty list uchar int vertex_indices\nend_header\n";
    for (const auto& p : kCubePoints) s += std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + "\n";
    for (const auto& q : kCubeQuads)
        s += "4 " + std::to_string(q[0]) + " " + std::to_string(q[1]) + " " + std::to_string(q[2]) + " " + std::to_string(q[3]) + "\n";
    return s;
}

// STL repeats every corner; ASCII and binary.
std::string CubeStl(bool binary) {
    // The binary form opens with 80 header bytes, blank here so that they do not begin with the
    // word "solid" of the text form.
    std::string s = binary ? std::string(80, ' ') : "solid cube\n";
    if (binary) {
        // Six quads of two triangles make 12. The count and the floats are copied as they lie in
        // memory, which gives the format's byte order on a little-endian machine.
        const uint32_t n = 12;
        s.append(reinterpret_cast<const char*>(&n), 4);
    }
    for (const auto& q : kCubeQuads) {
        // The quad is cut along the diagonal q[0] to q[2] and both halves keep its direction of
        // turn: 0, 3, 2, 1 becomes 0, 3, 2 and 2, 1, 0.
        const int tris[2][3] = {{q[0], q[1], q[2]}, {q[2], q[3], q[0]}};
        for (const auto& t : tris) {
            if (binary) {
                // The stated normal is zero, so only the order of the corners tells which side is
                // the outside.
                const float zero[3] = {0, 0, 0};
                s.append(reinterpret_cast<const char*>(zero), 12);
                for (int k = 0; k < 3; ++k) s.append(reinterpret_cast<const char*>(kCubePoints[t[k]]), 12);
                // Two bytes close the record: 12 for the normal, 36 for the corners and these 2
                // make 50, so the whole file has 84 + 12 * 50 = 684 bytes.
                s.append(2, '\0');
            } else {
                s += "facet normal 0 0 0\n outer loop\n";
                for (int k = 0; k < 3; ++k)
                    s += "  vertex " + std::to_string(kCubePoints[t[k]][0]) + " " + std::to_string(kCubePoints[t[k]][1]) +
                         " " + std::to_string(kCubePoints[t[k]][2]) + "\n";
                s += " endloop\nendfacet\n";
            }
        }
    }
    if (!binary) s += "endsolid cube\n";
    return s;
}

// Six times the signed volume: negative when the faces run clockwise seen
// from outside in the viewer's axes, as a .plg has them.
double SignedVolume(const MeshData& m) {
    double v = 0;
    for (int t = 0; t < m.triangles(); ++t) {
        const float* a = &m.xyz[3 * m.corners[3 * t]];
        const float* b = &m.xyz[3 * m.corners[3 * t + 1]];
        const float* c = &m.xyz[3 * m.corners[3 * t + 2]];
        // Each term is a . (b x c), six times the signed volume of the tetrahedron between the
        // triangle and the origin. Over a closed mesh the origin's place cancels out, so a unit
        // cube gives 6 or -6 wherever it stands.
        v += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
    }
    return v;
}

// The file written and imported: its refusal, one line naming it ("" and a
// failure when it is taken).
std::string RefusalOf(const std::string& name, const std::string& bytes) {
    const std::string path = WriteTempFile(name, bytes);
    try {
        ImportMesh(path, DetectMeshFormat(path).extension);
        // ADD_FAILURE records the failure and goes on, hence the return; the caller's search for
        // its message in "" then fails as well.
        ADD_FAILURE() << name << " was taken";
        return "";
    } catch (const FileRejected& e) {
        const std::string what = e.what();
        // Position 0 means that the message starts with the path; a path found further on fails
        // the check.
        EXPECT_EQ(what.find(path + ": "), 0u) << what;
        EXPECT_EQ(what.find('\n'), std::string::npos) << what;
        return what;
    }
}

TEST(MeshFormat, ContentFirstThenExtensionThenAPlgHeader) {
    // One facet makes a binary STL of 84 + 50 bytes. The low byte of the count at offset 80 is set
    // to 1, so that count and length agree.
    std::string binary_stl(84 + 50, '\0');
    binary_stl[80] = 1;
    // The length 6 is passed because a plain literal would end at its first zero byte. The chunk
    // states a length of 10, which is these 6 bytes and the four after them.
    std::string three_ds = std::string("\x4d\x4d\x0a\x00\x00\x00", 6) + "xxxx";
    const struct {
        const char* file;
        std::string head;
        MeshFormat::Kind kind;
        const char* extension;
    } cases[] = {
        {"a.bin", "ply\nformat ascii 1.0\n", MeshFormat::kImported, ".ply"},
        {"a.plg", "glTF\x02\x00\x00\x00", MeshFormat::kImported, ".glb"},
        {"a", "Kaydara FBX Binary  \x00", MeshFormat::kImported, ".fbx"},
        {"a.txt", "OFF\n8 6 0\n", MeshFormat::kImported, ".off"},
        {"a.xml", "<?xml version=\"1.0\"?>\n<COLLADA xmlns=", MeshFormat::kImported, ".dae"},
        {"a", "solid x\nfacet normal 0 0 1\n", MeshFormat::kImported, ".stl"},
        {"a.dat", binary_stl, MeshFormat::kImported, ".stl"},
        {"a.dat", three_ds, MeshFormat::kImported, ".3ds"},
        {"A.PLG", "solid 8 6\n", MeshFormat::kPlg, ""},  // a .plg named so: no facets
        {"a.OBJ", "anything", MeshFormat::kImported, ".obj"},
        {"a.gltf", "{}", MeshFormat::kImported, ".gltf"},
        {"a.txt", "# made by hand\nv 0 0 0\nf 1 2 3\n", MeshFormat::kImported, ".obj"},
        {"a.json", "{\"asset\": {\"version\": \"2.0\"}}", MeshFormat::kImported, ".gltf"},
        {"a.txt", "\r\n# comment\r\ncube 8 6\r\n", MeshFormat::kPlg, ""},
        {"a.xyz", "\x01\x02 no mesh", MeshFormat::kUnknown, ""},
        {"a.xyz", "", MeshFormat::kUnknown, ""},
    };
    for (const auto& c : cases) {
        // No file is opened: the name, the leading bytes and their length are all that the choice
        // rests on, so the names in the table need not exist.
        const MeshFormat f = DetectMeshFormat(c.file, c.head, c.head.size());
        EXPECT_EQ(f.kind, c.kind) << c.file << " " << c.head;
        EXPECT_EQ(f.extension, c.extension) << c.file << " " << c.head;
    }
}

// Every format gives the same welded cube, upright and clockwise in the
// viewer's axes (y up in the file becomes -z, the side facing the viewer
// -y; STL's z up becomes -z).
TEST(MeshImport, EachFormatGivesTheWeldedCube) {
    const struct {
        const char* name;
        std::string bytes;
        bool z_up;
    } cases[] = {{"cube.obj", CubeObj(), false},       {"cube.off", CubeOff(), false},
                 {"cube.ply", CubePly(), false},       {"ascii.stl", CubeStl(false), true},
                 {"binary.stl", CubeStl(true), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteTempFile(c.name, c.bytes);
        const MeshData m = ImportMesh(path, DetectMeshFormat(path).extension);
        // STL brings 36 separate corners, so 8 points show that the equal ones were joined; the
        // other formats share their points already.
        EXPECT_EQ(m.points(), 8);
        EXPECT_EQ(m.triangles(), 12);
        EXPECT_LT(SignedVolume(m), 0.0);
        // The file's cube has +6. Both changes of axes mirror the mesh, (x, y, z) to (x, -z, -y)
        // or to (x, y, -z), so the sign turns to -6 while the order of the corners can stay.
        EXPECT_NEAR(SignedVolume(m), -6.0, 1e-4);
        // The mesh takes its name from the file name up to the dot: "cube.obj" gives "cube".
        EXPECT_EQ(m.name, std::string(c.name).substr(0, std::string(c.name).find('.')));
        // The corner (1, 1, 0) of the file, in the viewer's axes.
        bool found = false;
        // The order of points after welding is left open, so the corner is searched for. With y
        // up, (1, 1, 0) lands at (1, 0, -1); with z up it stays at (1, 1, 0), and == accepts a -0
        // as 0.
        for (int i = 0; i < m.points(); ++i) {
            const float* p = &m.xyz[3 * i];
            if (c.z_up) found |= p[0] == 1 && p[1] == 1 && p[2] == 0;
            else found |= p[0] == 1 && p[1] == 0 && p[2] == -1;
        }
        EXPECT_TRUE(found);
    }
}

// --up: each axis of the file turned to screen up (-z), the mesh still
// clockwise (a turn, not a mirror), for OBJ and STL alike; unnamed, each
// format's habit.
TEST(MeshImport, UpAxisTurnsTheFileUpright) {
    const struct {
        const char* text;
        float up[3];  // the file's direction that must come out as (0, 0, -1)
    } cases[] = {{"+y", {0, 1, 0}}, {"y", {0, 1, 0}}, {"-y", {0, -1, 0}}, {"+z", {0, 0, 1}}, {"-Z", {0, 0, -1}},
                 {"+x", {1, 0, 0}}, {"-x", {-1, 0, 0}}};
    for (const auto& c : cases)
        for (const char* name : {"cube.obj", "cube.stl"}) {
            SCOPED_TRACE(std::string(c.text) + " " + name);
            const std::optional<UpAxis> up = ParseUpAxis(c.text);
            ASSERT_TRUE(up);
            float v[3] = {c.up[0], c.up[1], c.up[2]};
            ToViewerAxes(*up, v[0], v[1], v[2]);
            EXPECT_EQ(v[0], 0.0f);
            EXPECT_EQ(v[1], 0.0f);
            EXPECT_EQ(v[2], -1.0f);
            const std::string path = WriteTempFile(name, name[5] == 'o' ? CubeObj() : CubeStl(false));
            const MeshData m = ImportMesh(path, DetectMeshFormat(path).extension, up);
            EXPECT_NEAR(SignedVolume(m), -6.0, 1e-4);
            // The file's corner at up (each component 0 or 1) lands at z = -1.
            const float corner[3] = {std::max(0.0f, c.up[0]), std::max(0.0f, c.up[1]), std::max(0.0f, c.up[2])};
            float w[3] = {corner[0], corner[1], corner[2]};
            ToViewerAxes(*up, w[0], w[1], w[2]);
            bool found = false;
            for (int i = 0; i < m.points(); ++i) found |= m.xyz[3 * i] == w[0] && m.xyz[3 * i + 1] == w[1] && m.xyz[3 * i + 2] == w[2];
            EXPECT_TRUE(found);
        }
    for (const char* bad : {"", "+", "up", "+w", "++y", "xy", "y+"}) EXPECT_FALSE(ParseUpAxis(bad)) << bad;
    EXPECT_EQ(DefaultUpAxis(".stl"), UpAxis::kPlusZ);
    EXPECT_EQ(DefaultUpAxis(".obj"), UpAxis::kPlusY);
    EXPECT_EQ(DefaultUpAxis(".glb"), UpAxis::kPlusY);
}

TEST(MeshEdit, WeldDropFlipAndCreases) {
    MeshData m;
    // Five points, of which the fourth repeats the first with a negative zero and the fifth
    // repeats the second.
    m.xyz = {0, 0, 0, 1, 0, 0, 0, 1, 0, -0.0f, 0, 0, 1, 0, 0};
    m.corners = {0, 1, 2, 3, 4, 2, 0, 3, 1};
    WeldPoints(m);
    EXPECT_EQ(m.points(), 3);  // -0 welds with +0
    EXPECT_EQ(m.corners, (std::vector<int32_t>{0, 1, 2, 0, 1, 2, 0, 0, 1}));
    // This comes after the welding because only then does the third triangle, 0, 3, 1, show as 0,
    // 0, 1 with a corner named twice.
    DropDegenerateTriangles(m);
    EXPECT_EQ(m.corners, (std::vector<int32_t>{0, 1, 2, 0, 1, 2}));
    // The first corner stays and the other two change places, so 0, 1, 2 becomes 0, 2, 1.
    FlipWinding(m);
    EXPECT_EQ(m.corners, (std::vector<int32_t>{0, 2, 1, 0, 2, 1}));

    // A cube's corners meet three faces at 90 degrees: split at 40, kept at 90.
    const std::string path = WriteTempFile("crease.obj", CubeObj());
    // A full split gives each of the 8 corners one point per face, 8 * 3 = 24. An angle equal to
    // the limit is not a crease: 89 splits the cube and 90 does not.
    for (const auto& [degrees, points] : {std::pair{40.0, 24}, {89.0, 24}, {90.0, 8}, {180.0, 8}}) {
        // SplitCreases changes the mesh in place, so every angle starts from a fresh import.
        MeshData cube = ImportMesh(path);
        SplitCreases(cube, degrees);
        EXPECT_EQ(cube.points(), points) << degrees;
        EXPECT_EQ(cube.triangles(), 12);
        // Splitting copies points without moving them or turning a triangle, so the volume must
        // stay.
        EXPECT_NEAR(SignedVolume(cube), -6.0, 1e-4);
    }
}

// The scene's tables from a mesh, and the loader's options on a .plg: no
// option is the old reader itself; --flip reverses every triangle.
TEST(MeshInstall, PlgThroughTheCommandLineDoor) {
    headless::Reset();
    ResetScene();
    const std::string torus = SourcePath("assets/torus.plg");
    LoadObjectFile(torus);
    const MeshData plain = MeshOfScene();
    // The normals table has four floats a row and a row 0 before the first point, hence 4 *
    // (point_count + 1) values.
    const std::vector<float> normals(scene.point_normal.data(), scene.point_normal.data() + 4 * (scene.point_count + 1));

    ResetScene();
    LoadAnyObjectFile(torus, {});
    EXPECT_EQ(MeshOfScene().corners, plain.corners);
    EXPECT_EQ(std::vector<float>(scene.point_normal.data(), scene.point_normal.data() + 4 * (scene.point_count + 1)), normals);

    ResetScene();
    FileOptions flip;
    flip.flip = true;
    LoadAnyObjectFile(torus, flip);
    const MeshData flipped = MeshOfScene();
    ASSERT_EQ(flipped.triangles(), plain.triangles());
    for (int t = 0; t < plain.triangles(); ++t) {
        // Flipping keeps the first corner and puts the old third in second place, the same rule as
        // FlipWinding.
        EXPECT_EQ(flipped.corners[3 * t], plain.corners[3 * t]);
        EXPECT_EQ(flipped.corners[3 * t + 1], plain.corners[3 * t + 2]);
    }
    EXPECT_EQ(scene.object_name, "torus ");
    // The scene and the headless screen are shared by the whole program, so they are emptied for
    // the tests that follow.
    ResetScene();
    headless::Reset();
}

TEST(MeshImport, FilesItCannotTakeAreOneLineNamingThem) {
    std::string truncated = CubeStl(true);
    truncated.resize(100);
    std::string no_faces = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    std::string degenerate = no_faces + "f 1 1 2\n";
    std::string many(no_faces.size() + 2000001 * 8, ' ');
    many.replace(0, no_faces.size(), no_faces);
    for (size_t at = no_faces.size(); at + 8 <= many.size(); at += 8) std::memcpy(&many[at], "f 1 2 3\n", 8);
    const struct {
        const char* name;
        std::string bytes;
        const char* problem;
    } cases[] = {
        {"empty.stl", "", "the file is empty"},
        {"truncated.stl", truncated, "the mesh cannot be read"},
        {"noise.ply", "ply\n\x01\x02\x03 garbage\nend_header\n", "the mesh cannot be read"},
        {"points.obj", no_faces, "the file holds no triangles (only points)"},
        {"flat.obj", degenerate, "the file holds no triangles"},
        {"many.obj", many, "2,000,001 triangles, more than 2,000,000"},
    };
    for (const auto& c : cases) {
        const std::string what = RefusalOf(c.name, c.bytes);
        EXPECT_NE(what.find(c.problem), std::string::npos) << what;
    }
    try {
        ImportMesh("/nonexistent/cube.obj");
        ADD_FAILURE();
    } catch (const FileRejected& e) {
        EXPECT_EQ(std::string(e.what()), "/nonexistent/cube.obj: no such file");
    }
}

// The importer runs in a child: what a file makes it do (crash, abort,
// loop, swallow memory) is a refusal of that file, and the viewer goes on.
#ifdef VELTRIX_UNDER_EMULATOR
constexpr const char* kOutOfMemory = "the importer did not finish within";
#else
constexpr const char* kOutOfMemory = "reading it needs more memory than allowed";
#endif

TEST(MeshImport, TheImportersFaultsAreRefusals) {
    const ChildLimits saved = CurrentChildLimits();
    SetChildLimits({3, 256ull << 20});  // small, so that filling it takes no time under a sanitizer
    auto regression = [](const std::string& name) {
        const std::string bytes = test::ReadFile(SourcePath("tests/fuzz/regressions/mesh_import/" + name + ".bin"));
        return bytes.substr(1);  // the fuzz target's format byte
    };
    const struct {
        const char* name;
        std::string bytes;
        std::string problem;
    } cases[] = {
        {"segv.dae", regression("dae_float_array_count_0_segv"), "the importer crashed (Segmentation fault)"},
        {"assert.ply", regression("ply_triangulate_ai_assert_abort"), "the importer crashed (Aborted)"},
        // The allocation fails in the importer, or a sanitizer's allocator reports it.
        {"huge.off", regression("off_huge_count_oom"), std::string("std::bad_alloc|") + kOutOfMemory},
        {"endless.ply", regression("ply_truncated_header_hang"), "the PLY header has no end_header line"},
    };
    for (const auto& c : cases) {
        const std::string what = RefusalOf(c.name, c.bytes);
        const size_t bar = c.problem.find('|');
        EXPECT_TRUE(what.find(c.problem.substr(0, bar)) != std::string::npos ||
                    (bar != std::string::npos && what.find(c.problem.substr(bar + 1)) != std::string::npos))
            << what;
    }
    // A child that never ends is stopped at the time limit.
    MeshData never;
    try {
        never = RunMeshInChild(
            []() -> MeshData {
                volatile unsigned k = 0;
                for (;;) k = k + 1;
            },
            "loop.obj", 10);
        ADD_FAILURE();
    } catch (const FileRejected& e) {
        EXPECT_EQ(std::string(e.what()), "loop.obj: the importer did not finish within 3 s");
    }
    // And one that takes more memory than allowed fails as an allocation:
    // a small budget and a long time, so that a loaded machine's slow page
    // faults reach the budget long before the clock. (Not where nothing
    // limits the child: it would take the machine's memory.)
    if (test::kChildMemoryIsLimited) {
        SetChildLimits({30, 256ull << 20});
        try {
            RunMeshInChild([]() -> MeshData {
                std::vector<std::vector<char>> hoard;
                for (;;) hoard.emplace_back(64 << 20, 'x');
            }, "hoard.obj", 10);
            ADD_FAILURE();
        } catch (const FileRejected& e) {
            EXPECT_EQ(std::string(e.what()).find(std::string("hoard.obj: ") + kOutOfMemory), 0u) << e.what();
        }
    }
    SetChildLimits(saved);
}

}  // namespace
}  // namespace vx
