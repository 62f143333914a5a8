// veltrix-convert: what it writes loads through our own readers, with the
// counts it reports, and it simplifies only what the old tables cannot hold.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/scene_state.h"
#include "image/gif_reader.h"
#include "image/map_from_picture.h"
#include "image/picture_import.h"
#include "model/mesh_install.h"
#include "model/object_reader.h"
#include "platform/headless.h"
#include "tests/support/test_support.h"
#include "tools/support/knot_mesh.h"
#include "tools/support/mesh_output.h"

namespace vx {
namespace {

using test::ReadFile;
using test::SourcePath;
using test::WriteTempFile;

struct ToolRun {
    int status;
    std::string out;
};

ToolRun Convert(const std::string& args) {
    const std::string out = WriteTempFile("convert.out", "");
    const std::string command = "'" + std::string(VELTRIX_BINARY_DIR) + "/veltrix-convert' " + args + " >'" + out +
                                "' 2>&1 </dev/null";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(out)};
}

// The .plg through the old reader: the counts of its header.
std::pair<int, int> LoadPlg(const std::string& path) {
    headless::Reset();
    headless::SetQuiet(true);
    ResetScene();
    ScanObject(path);
    CreateObjectTables();
    LoadObject(path, scene.point_count, scene.poly_count);
    return {scene.point_count, scene.poly_count};
}

TEST(Convert, MeshesBecomePlgFilesTheOldReaderTakes) {
    const std::string keep = WriteTempFile("convert.keep", "");
    const std::string dir = keep.substr(0, keep.rfind('/'));
    // Small enough: written as it is.
    ASSERT_TRUE(WriteBinaryStl(dir + "/small.stl", KnotMesh(60, 16)));
    ToolRun r = Convert(dir + "/small.stl " + dir + "/small.plg --crease off");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(LoadPlg(dir + "/small.plg"), std::make_pair(960, 1920));
    EXPECT_EQ(r.out, dir + "/small.plg: 960 points, 1920 triangles\n");
    const std::string text = ReadFile(dir + "/small.plg");
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "small 960 1920\r\n");

    // Too large: simplified to --triangles, and said so.
    ASSERT_TRUE(WriteBinaryStl(dir + "/large.stl", KnotMesh(1000, 16)));
    r = Convert(dir + "/large.stl " + dir + "/large.plg --triangles 3000");
    ASSERT_EQ(r.status, 0) << r.out;
    const auto [points, triangles] = LoadPlg(dir + "/large.plg");
    EXPECT_LE(triangles, 3000);
    EXPECT_GT(triangles, 2000);
    EXPECT_LE(points, kMaxEntries);
    EXPECT_NE(r.out.find("32000 triangles simplified to " + std::to_string(triangles)), std::string::npos) << r.out;

    // A cube's creases split in the file: 24 points, the old program shades it hard.
    std::ofstream(dir + "/cube.obj") << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
                                        "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";
    ASSERT_EQ(Convert(dir + "/cube.obj " + dir + "/cube.plg").status, 0);
    EXPECT_EQ(LoadPlg(dir + "/cube.plg"), std::make_pair(24, 12));
    ASSERT_EQ(Convert(dir + "/cube.obj " + dir + "/smooth.plg --crease off").status, 0);
    EXPECT_EQ(LoadPlg(dir + "/smooth.plg"), std::make_pair(8, 12));

    // --up: the cube's file z becomes screen up, the default y into the screen.
    ASSERT_EQ(Convert(dir + "/cube.obj " + dir + "/z.plg --up +z --crease off").status, 0);
    ASSERT_EQ(Convert(dir + "/cube.obj " + dir + "/y.plg --up +y --crease off").status, 0);
    EXPECT_EQ(ReadFile(dir + "/y.plg"), ReadFile(dir + "/smooth.plg"));
    EXPECT_NE(ReadFile(dir + "/z.plg"), ReadFile(dir + "/smooth.plg"));
    EXPECT_NE(ReadFile(dir + "/z.plg").find("\n1 1 -0\r\n"), std::string::npos);  // the file's (1, 1, 0)
    EXPECT_NE(ReadFile(dir + "/y.plg").find("\n1 -0 -1\r\n"), std::string::npos);
    EXPECT_EQ(Convert(dir + "/cube.obj " + dir + "/w.plg --up w").status, 2);

    // A .plg round trip keeps every point and triangle exactly.
    ASSERT_EQ(Convert(SourcePath("assets/torus.plg") + " " + dir + "/torus.plg").status, 0);
    LoadPlg(SourcePath("assets/torus.plg"));
    const MeshData before = MeshOfScene();
    LoadPlg(dir + "/torus.plg");
    const MeshData after = MeshOfScene();
    EXPECT_EQ(after.xyz, before.xyz);
    EXPECT_EQ(after.corners, before.corners);
    ResetScene();
}

TEST(Convert, PicturesBecomeGif87aMaps) {
    const std::string keep = WriteTempFile("convert.keep", "");
    const std::string dir = keep.substr(0, keep.rfind('/'));
    const std::string gif = dir + "/env.gif";
    // Our own GIF87a map through the importer and back.
    ToolRun r = Convert(SourcePath("assets/env09.gif") + " " + gif);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(ReadFile(gif).substr(0, 6), "GIF87a");
    headless::Reset();
    headless::SetQuiet(true);
    ResetScene();
    scene.map_half = 64;
    CreateMapTables();
    LoadGif(gif);
    const MapPicture expected = ReduceToMap(ImportPicture(SourcePath("assets/env09.gif")));
    for (int j = 0; j < 64; ++j)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(scene.map_image[i + 65 * j], expected.index[i + 64 * j]) << i << "," << j;
    for (int c = 0; c < 768; ++c) ASSERT_EQ(scene.map_palette[c + 1], expected.rgb[c] / 4) << c;
    ResetScene();
}

}  // namespace
}  // namespace vx
