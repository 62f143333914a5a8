// make_knot: every format reads back through Assimp as a closed tube wound
// counter-clockwise seen from outside, and through the viewer's importer as
// the very points and triangles of the .plg, which has make_torus's form.
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "model/mesh_import.h"
#include "tests/support/test_support.h"

namespace {

using vx::test::ReadFile;
using vx::test::WriteTempFile;

// The lambda runs once, on the first call: it writes an empty marker file and cuts its path at the
// last '/', leaving the folder. Later calls return the same string, so a file written by one
// MakeKnot run can be found by the reads that follow.
const std::string& Scratch() {
    static const std::string dir = [] {
        const std::string marker = WriteTempFile("marker", "");
        return marker.substr(0, marker.rfind('/'));
    }();
    return dir;
}

// make_knot ARGS, its standard error to $T/stderr; the status.
int MakeKnot(const std::string& args) {
    // The cd makes relative names in args, and the stderr file, land in the scratch folder;
    // absolute names still work. args is left unquoted so that the shell splits it into words.
    // Each run overwrites stderr, so it must be read before the next run.
    const std::string command = "cd '" + Scratch() + "' && '" + std::string(VELTRIX_BINARY_DIR) + "/make_knot' " +
                                args + " </dev/null 2>stderr";
    const int raw = std::system(command.c_str());
    // std::system returns a wait status, not an exit code, and WEXITSTATUS has a meaning just for
    // a normal exit. A tool killed by a signal gives -1, which no exit code (0 to 255) can equal.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// Triangles hold zero-based indices into points; Volume6 uses them unchecked.
struct Mesh {
    std::vector<std::array<double, 3>> points;
    std::vector<std::array<int, 3>> triangles;
};

// Six times the signed volume: positive when the triangles run
// counter-clockwise seen from outside in a right-handed frame.
double Volume6(const Mesh& m) {
    double v = 0;
    for (const auto& t : m.triangles) {
        const auto &a = m.points[t[0]], &b = m.points[t[1]], &c = m.points[t[2]];
        // a . (b x c) is six times the signed volume of the tetrahedron from the origin to the
        // triangle: (1,0,0), (0,1,0), (0,0,1) gives 1. Over a closed surface the parts outside
        // cancel, so the sum does not depend on where the mesh lies; on an open one the sign
        // proves nothing.
        v += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
             a[2] * (b[0] * c[1] - b[1] * c[0]);
    }
    return v;
}

// Every directed edge once, and the other way round once: closed, and
// every pair of neighbours wound alike.
bool ClosedAndConsistent(const Mesh& m) {
    // A second insert of the same directed edge fails when two neighbours are wound oppositely or
    // a third triangle shares the edge.
    std::set<std::pair<int, int>> edges;
    for (const auto& t : m.triangles)
        for (int k = 0; k < 3; ++k)
            if (!edges.insert({t[k], t[(k + 1) % 3]}).second) return false;
    // An edge without its reverse lies on a hole: the lone triangle 0, 1, 2 has 0->1 but no 1->0.
    // An empty mesh passes, so callers check the counts as well.
    for (const auto& [a, b] : edges)
        if (!edges.count({b, a})) return false;
    return true;
}

// The scene through Assimp, node transforms applied, equal points made one.
Mesh ReadWithAssimp(const std::string& path, std::string& problem) {
    // The importer owns the scene and frees it on return, hence the copy into Mesh.
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path, aiProcess_Triangulate | aiProcess_PreTransformVertices);
    Mesh mesh;
    if (!scene) {
        problem = importer.GetErrorString();
        return mesh;
    }
    // Formats such as STL repeat the corners for each triangle, and without merging no two
    // triangles would share an edge. The match is exact, so corners that differ in the last bit
    // stay separate and show up in the point count.
    std::map<std::array<double, 3>, int> number;
    for (unsigned i = 0; i < scene->mNumMeshes; ++i) {
        const aiMesh* part = scene->mMeshes[i];
        for (unsigned f = 0; f < part->mNumFaces; ++f) {
            const aiFace& face = part->mFaces[f];
            // Triangulation leaves point and line primitives as they are, so faces of one or two
            // corners can still arrive here.
            if (face.mNumIndices != 3) {
                problem = "a face of " + std::to_string(face.mNumIndices) + " corners";
                return mesh;
            }
            std::array<int, 3> t{};
            for (int k = 0; k < 3; ++k) {
                const aiVector3D& v = part->mVertices[face.mIndices[k]];
                const std::array<double, 3> p{v.x, v.y, v.z};
                // The size is taken before the push below, so a new point's number is its index;
                // for a known point emplace keeps the old number.
                const auto [at, added] = number.emplace(p, static_cast<int>(mesh.points.size()));
                if (added) mesh.points.push_back(p);
                t[k] = at->second;
            }
            mesh.triangles.push_back(t);
        }
    }
    return mesh;
}

// Numbers stay as text so that two files can be compared digit for digit, without rounding.
struct PlgText {
    std::string header;
    std::vector<std::array<std::string, 3>> points;
    std::vector<std::string> polygons;
    bool crlf = true;
};

// crlf is cleared here but not set, so the caller must start it at true. "a\r\nb" yields the one
// line "a" and clears crlf, since the unterminated tail is dropped.
std::vector<std::string> Lines(const std::string& text, bool& crlf) {
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1) {
        std::string line = text.substr(from, nl - from);
        if (line.empty() || line.back() != '\r') crlf = false;
        else line.pop_back();
        lines.push_back(line);
    }
    if (from != text.size()) crlf = false;
    return lines;
}

Mesh MeshOfText(const std::vector<std::array<std::string, 3>>& points, const std::vector<std::string>& polygons,
                int skip) {
    Mesh mesh;
    for (const auto& p : points) mesh.points.push_back({std::stod(p[0]), std::stod(p[1]), std::stod(p[2])});
    for (const std::string& line : polygons) {
        std::istringstream in(line);
        std::string field;
        // Steps over the fields before the corners: with skip 2, "15 3 0 1 2" gives the triangle
        // 0, 1, 2.
        for (int k = 0; k < skip; ++k) in >> field;
        std::array<int, 3> t{};
        in >> t[0] >> t[1] >> t[2];
        mesh.triangles.push_back(t);
    }
    return mesh;
}

// "P T" lines of points then polygons after `header_lines` lines.
void SplitText(const std::vector<std::string>& lines, size_t header_lines, size_t points, PlgText& out) {
    for (size_t i = header_lines; i < lines.size(); ++i) {
        if (i < header_lines + points) {
            std::istringstream in(lines[i]);
            std::array<std::string, 3> p;
            in >> p[0] >> p[1] >> p[2];
            out.points.push_back(p);
        } else {
            // Whatever follows the points counts as a polygon, so surplus lines are kept rather
            // than lost.
            out.polygons.push_back(lines[i]);
        }
    }
}

// Works on the text to keep the digits: "1.5" becomes "-1.5" and back, while "0" stays "0" because
// "-0" would not compare equal.
std::string Negated(const std::string& s) { return s == "0" ? s : s[0] == '-' ? s.substr(1) : "-" + s; }

const char* const kAssimpFormats[] = {"off", "stl", "stl-ascii", "obj", "ply", "ply-ascii", "gltf",
                                      "glb", "3ds", "dae", "fbx", "fbx-ascii"};

// Binary and ASCII variants share an extension, which is why the tests pass --format too. A format
// missing from the map makes at() throw.
const char* Extension(const std::string& format) {
    static const std::map<std::string, const char*> kExtensions = {
        {"off", "off"}, {"stl", "stl"}, {"stl-ascii", "stl"}, {"obj", "obj"},  {"ply", "ply"},   {"ply-ascii", "ply"},
        {"gltf", "gltf"}, {"glb", "glb"}, {"3ds", "3ds"},     {"dae", "dae"},  {"fbx", "fbx"},   {"fbx-ascii", "fbx"}};
    return kExtensions.at(format);
}

// Must agree with the numbers in kSize: 9 * 4 = 36 points, and two triangles for each, 72.
constexpr int kSegments = 9, kSides = 4;
const std::string kSize = " --segments 9 --sides 4";

TEST(MakeKnot, EveryFormatReadsBackAsAClosedTubeWoundOutward) {
    for (const bool cube : {false, true})
        for (const std::string format : kAssimpFormats) {
            SCOPED_TRACE(format + (cube ? " cube" : " knot"));
            // The format is part of the name so that stl and stl-ascii do not overwrite each
            // other.
            const std::string file = std::string(cube ? "cube-" : "knot-") + format + "." + Extension(format);
            ASSERT_EQ(MakeKnot(file + " --format " + format + (cube ? " --cube" : kSize)), 0)
                << ReadFile(Scratch() + "/stderr");
            std::string problem;
            const Mesh m = ReadWithAssimp(Scratch() + "/" + file, problem);
            ASSERT_EQ(problem, "");
            EXPECT_EQ(m.points.size(), cube ? 8u : size_t{kSegments * kSides});
            EXPECT_EQ(m.triangles.size(), cube ? 12u : size_t{2 * kSegments * kSides});
            EXPECT_TRUE(ClosedAndConsistent(m));
            EXPECT_GT(Volume6(m), 0.0);
        }
    // Only the one file: a .gltf carries its buffer.
    EXPECT_FALSE(std::ifstream(Scratch() + "/knot-gltf.bin").good());
}

TEST(MakeKnot, ThePlgHasMakeTorusFormAndTheOffItsTrianglesInTheFormatsAxes) {
    ASSERT_EQ(MakeKnot("knot.plg"), 0);
    ASSERT_EQ(MakeKnot("knot.off"), 0);
    PlgText plg, off;
    const std::vector<std::string> plg_lines = Lines(ReadFile(Scratch() + "/knot.plg"), plg.crlf);
    bool off_crlf = true;
    const std::vector<std::string> off_lines = Lines(ReadFile(Scratch() + "/knot.off"), off_crlf);
    EXPECT_TRUE(plg.crlf);
    ASSERT_EQ(plg_lines.size(), 1u + 960 + 1920);
    EXPECT_EQ(plg_lines[0], "knot 960 1920");
    ASSERT_EQ(off_lines.size(), 2u + 960 + 1920);
    EXPECT_EQ(off_lines[0], "OFF");
    EXPECT_EQ(off_lines[1], "960 1920 0");
    SplitText(plg_lines, 1, 960, plg);
    SplitText(off_lines, 2, 960, off);
    // The same points: the format's y up is the viewer's -z, its -z the
    // viewer's depth y.
    for (size_t i = 0; i < plg.points.size(); ++i) {
        const auto &v = plg.points[i], &f = off.points[i];
        ASSERT_EQ(f[0], v[0]) << i;
        ASSERT_EQ(f[1], Negated(v[2])) << i;
        ASSERT_EQ(f[2], Negated(v[1])) << i;
    }
    // The same triangles in the same order.
    for (size_t t = 0; t < plg.polygons.size(); ++t) {
        ASSERT_EQ(plg.polygons[t].rfind("15 3 ", 0), 0u) << plg.polygons[t];
        // substr(5) drops "15 3 " and "3 " puts the corner count back: "15 3 0 1 2" becomes "3 0 1
        // 2".
        ASSERT_EQ("3 " + plg.polygons[t].substr(5), off.polygons[t]) << t;
    }
    // In the viewer's own axes the .plg runs clockwise seen from outside.
    const Mesh viewer = MeshOfText(plg.points, plg.polygons, 2);
    EXPECT_TRUE(ClosedAndConsistent(viewer));
    // Going from (x, y, z) to (x, -z, -y) is a reflection, so the same corner order that is
    // positive in the format's axes is negative here.
    EXPECT_LT(Volume6(viewer), 0.0);
}

// The importer takes every format back into the viewer's axes: the points
// of the .plg (to the precision of each format) and its triangles.
TEST(MakeKnot, TheViewerImportsEveryFormatAsThePlg) {
    ASSERT_EQ(MakeKnot("ref.plg" + kSize), 0);
    bool crlf = true;
    PlgText plg;
    SplitText(Lines(ReadFile(Scratch() + "/ref.plg"), crlf), 1, kSegments * kSides, plg);
    const Mesh want = MeshOfText(plg.points, plg.polygons, 2);
    // Each triangle is rotated until its smallest index leads, (5, 2, 7) to (2, 7, 5). Rotation
    // keeps the winding, so a flipped triangle still differs.
    std::set<std::array<int, 3>> want_triangles;
    for (auto t : want.triangles) {
        while (t[0] > t[1] || t[0] > t[2]) t = {t[1], t[2], t[0]};
        want_triangles.insert(t);
    }
    for (const std::string format : kAssimpFormats) {
        SCOPED_TRACE(format);
        // The path is absolute because ImportMesh runs in the test's own directory, not in the one
        // MakeKnot changes to.
        const std::string file = Scratch() + "/ref-" + format + "." + Extension(format);
        ASSERT_EQ(MakeKnot(file + " --format " + format + kSize), 0);
        const vx::MeshData got = vx::ImportMesh(file);
        ASSERT_EQ(got.points(), static_cast<int>(want.points.size()));
        ASSERT_EQ(got.triangles(), static_cast<int>(want.triangles.size()));
        // Each imported point is one point of the .plg.
        std::vector<int> same(got.points(), -1);
        for (int i = 0; i < got.points(); ++i) {
            for (size_t j = 0; j < want.points.size(); ++j) {
                double d = 0;
                // The distance is the largest difference along one axis.
                for (int k = 0; k < 3; ++k) d = std::max(d, std::fabs(got.xyz[3 * i + k] - want.points[j][k]));
                if (d < 1e-3) same[i] = static_cast<int>(j);
            }
            // Stops before a -1 could stand in for a point number below.
            ASSERT_NE(same[i], -1) << "point " << i;
        }
        std::set<std::array<int, 3>> got_triangles;
        for (int t = 0; t < got.triangles(); ++t) {
            // The importer may number points differently, so corners are translated to .plg
            // numbers before comparing.
            std::array<int, 3> c{same[got.corners[3 * t]], same[got.corners[3 * t + 1]], same[got.corners[3 * t + 2]]};
            while (c[0] > c[1] || c[0] > c[2]) c = {c[1], c[2], c[0]};
            got_triangles.insert(c);
        }
        EXPECT_EQ(got_triangles, want_triangles);
    }
}

TEST(MakeKnot, RefusesWhatItCannotWriteAndWritesLargePlgFiles) {
    const std::string tool = "make_knot: ";
    // Eleven characters is the length of "make_knot: ". It reads what the latest run left behind.
    auto first_line = [] { return ReadFile(Scratch() + "/stderr").substr(0, 11); };
    EXPECT_EQ(MakeKnot("knot.xyz"), 2);
    EXPECT_EQ(first_line(), tool);
    EXPECT_EQ(MakeKnot("knot.obj --format vrml"), 2);
    EXPECT_EQ(MakeKnot("knot.obj --p 2 --q 4"), 2);
    EXPECT_EQ(MakeKnot("knot.obj --sides 2"), 2);
    EXPECT_EQ(MakeKnot("knot.3ds --segments 4096 --sides 8"), 2);  // 65,536 triangles
    // 2 * 65537 * 8 = 1,048,592 triangles, one segment more than the largest accepted .plg.
    EXPECT_EQ(MakeKnot("knot.plg --segments 65537 --sides 8"), 2);
    // An output that cannot be opened gives 1, apart from the 2 for refused arguments.
    EXPECT_EQ(MakeKnot(Scratch() + "/no-such-folder/knot.obj"), 1);
    EXPECT_EQ(first_line(), tool);
    // 1,048,576 triangles: the largest .plg.
    EXPECT_EQ(MakeKnot("/dev/null --format plg --segments 65536 --sides 8"), 0);
}

}  // namespace
