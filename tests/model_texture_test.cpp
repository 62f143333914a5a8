// A model's own texture and texture coordinates in the texture modes (9
// and 0): each format's texture shown, the references it names kept in its
// folder, the seams split without changing the other modes, and the old
// behaviour on request.
#include <gtest/gtest.h>

#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/scene_state.h"
#include "model/up_axis.h"
#include "model/uv_seams.h"
#include "platform/dac.h"
#include "platform/headless.h"
#include "render/render_frame.h"
#include "shell/dropped_file.h"
#include "shell/interactive_loop.h"
#include "shell/startup_dialogue.h"
#include "tests/support/test_support.h"

namespace vx {
namespace {

// A cube, each face counter-clockwise seen from outside, each face's UVs
// the whole picture: every corner point is on a seam.
const float kCubePoints[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                 {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
const int kCubeQuads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
const float kQuadUv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};  // glTF's: v down the picture

// 16 x 16: red, green, blue and white quarters (top left, top right,
// bottom left, bottom right), every other texel half as bright.
std::string CheckerPng() {
    std::vector<uint8_t> rgb;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const int quarter = (x / 8) + 2 * (y / 8);
            const uint8_t colour[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
            for (int c = 0; c < 3; ++c)
                rgb.push_back(static_cast<uint8_t>((x + y) % 2 == 0 ? colour[quarter][c] : colour[quarter][c] / 2));
        }
    int size = 0;
    unsigned char* png = stbi_write_png_to_mem(rgb.data(), 16 * 3, 16, 16, 3, &size);
    std::string bytes(reinterpret_cast<const char*>(png), static_cast<size_t>(size));
    STBIW_FREE(png);
    return bytes;
}

std::string Base64(const std::string& in) {
    static const char* const kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < in.size(); i += 3) {
        uint32_t n = static_cast<uint8_t>(in[i]) << 16;
        if (i + 1 < in.size()) n |= static_cast<uint8_t>(in[i + 1]) << 8;
        if (i + 2 < in.size()) n |= static_cast<uint8_t>(in[i + 2]);
        out += kDigits[n >> 18 & 63];
        out += kDigits[n >> 12 & 63];
        out += i + 1 < in.size() ? kDigits[n >> 6 & 63] : '=';
        out += i + 2 < in.size() ? kDigits[n & 63] : '=';
    }
    return out;
}

// The textured cube as glTF; `image` is the image's uri ("" for a cube
// whose material has no texture).
std::string CubeGltf(const std::string& image) {
    std::string points, uvs, indices;
    for (const auto& q : kCubeQuads)
        for (int k = 0; k < 4; ++k) {
            points.append(reinterpret_cast<const char*>(kCubePoints[q[k]]), 12);
            uvs.append(reinterpret_cast<const char*>(kQuadUv[k]), 8);
        }
    for (uint16_t f = 0; f < 6; ++f)
        for (const uint16_t k : {0, 1, 2, 0, 2, 3}) {
            const uint16_t i = static_cast<uint16_t>(4 * f + k);
            indices.append(reinterpret_cast<const char*>(&i), 2);
        }
    const std::string buffer = points + uvs + indices;
    const std::string material =
        image.empty() ? R"({})" : R"({"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}})";
    std::string json = R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
                       R"("meshes":[{"primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":1},"indices":2,"material":0}]}],)"
                       R"("materials":[)" + material + "],";
    if (!image.empty()) json += R"("textures":[{"source":0}],"images":[{"uri":")" + image + R"("}],)";
    json += R"("buffers":[{"byteLength":)" + std::to_string(buffer.size()) +
            R"(,"uri":"data:application/octet-stream;base64,)" + Base64(buffer) + R"("}],)"
            R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":288},{"buffer":0,"byteOffset":288,"byteLength":192},)"
            R"({"buffer":0,"byteOffset":480,"byteLength":72}],)"
            R"("accessors":[{"bufferView":0,"componentType":5126,"count":24,"type":"VEC3","min":[-1,-1,-1],"max":[1,1,1]},)"
            R"({"bufferView":1,"componentType":5126,"count":24,"type":"VEC2"},)"
            R"({"bufferView":2,"componentType":5123,"count":36,"type":"SCALAR"}]})";
    return json;
}

std::string FolderOf(const std::string& path) { return path.substr(0, path.find_last_of('/')); }

void WriteBeside(const std::string& model, const std::string& name, const std::string& bytes) {
    std::ofstream(FolderOf(model) + "/" + name, std::ios::binary) << bytes;
}

// The cube with checker.png beside it, in a folder of its own.
std::string CubeWithPictureBeside() {
    const std::string gltf = test::WriteTempFile("cube.gltf", CubeGltf("checker.png"));
    WriteBeside(gltf, "checker.png", CheckerPng());
    return gltf;
}

// The cube of `gltf` written by Assimp's exporter as `format` ("obj",
// "fbxa", ...) beside it (an OBJ's material file and the picture too).
std::string Exported(const std::string& gltf, const char* format, const std::string& name) {
    Assimp::Importer importer;
    const aiScene* cube = importer.ReadFile(gltf, 0);
    EXPECT_NE(cube, nullptr) << importer.GetErrorString();
    const std::string path = FolderOf(gltf) + "/" + name;
    Assimp::Exporter exporter;
    EXPECT_EQ(exporter.Export(cube, format, path), AI_SUCCESS) << exporter.GetErrorString();
    return path;
}

struct Shown {
    std::string frame, dac, notes;
    int points = 0;
};

// The model loaded as the command line loads it (the default map), the keys
// pressed, one frame drawn.
Shown Show(const std::string& model, const std::string& keys, const FileOptions& options = {}, int x = 30, int y = 0,
           int z = 35) {
    headless::Reset();
    headless::SetQuiet(true);
    ResetScene();
    DacReset();
    testing::internal::CaptureStderr();
    RunStartup(model, test::SourcePath("assets/env09.gif"), options);
    Shown shown;
    shown.notes = testing::internal::GetCapturedStderr();
    shown.points = scene.point_count;
    for (char k : keys) ApplyKey(std::string(1, k));
    RenderClearedFrame(static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z), 160, 100,
                       scene.render_mode);
    shown.frame = test::HashBytes(scene.frame_buffer.data(), kFrameBytes);
    shown.dac = test::HashBytes(DacEntries(), 768);
    return shown;
}

// Without creases, so that only the texture's seams split points.
FileOptions Options(bool model_texture) {
    FileOptions options;
    options.model_texture = model_texture;
    options.crease_off = true;
    return options;
}

}  // namespace

// The glTF's own texture on each face, red at the top left of each, in
// both texture modes (looked at as PNGs); every other format that carries
// the same cube and texture shows the same frame.
TEST(ModelTexture, EachFormatShowsItsOwnTexture) {
    const std::string embedded =
        test::WriteTempFile("cube.gltf", CubeGltf("data:image/png;base64," + Base64(CheckerPng())));
    const Shown nine = Show(embedded, "9"), zero = Show(embedded, "0");
    EXPECT_EQ(nine.frame, "537ef2baa80f2d98");
    EXPECT_EQ(zero.frame, "c2817a5700d840f0");
    EXPECT_EQ(nine.dac, zero.dac);
    EXPECT_EQ(nine.notes, "");

    const std::string beside = CubeWithPictureBeside();
    const struct {
        const char* format;
        const char* name;
        std::optional<UpAxis> up;
    } cases[] = {{"", "cube.gltf", {}},
                 {"glb2", "cube.glb", {}},
                 {"obj", "cube.obj", {}},
                 {"fbxa", "cube.fbx", {}},
                 {"collada", "cube.dae", {}},
                 // Assimp writes a 3DS turned over: its own axes read it back upright with -z.
                 {"3ds", "cube.3ds", ParseUpAxis("-z")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string model = *c.format ? Exported(beside, c.format, c.name) : beside;
        FileOptions options;
        options.up = c.up;
        const Shown shown = Show(model, "9", options);
        EXPECT_EQ(shown.frame, nine.frame);
        EXPECT_EQ(shown.dac, nine.dac);
        EXPECT_EQ(shown.notes, "");
    }
}

// A reference out of the model's folder, or to what is no regular file, is
// refused in one line naming it; the model is shown without its texture,
// as with --no-model-texture.
TEST(ModelTexture, ReferencesStayInTheModelsFolder) {
    const std::string plain = Show(test::WriteTempFile("cube.gltf", CubeGltf("")), "9").frame;
    const std::string outside = test::WriteTempFile("secret.png", CheckerPng());
    const struct {
        const char* uri;
        const char* says;
    } cases[] = {
        {"../../etc/passwd", "the reference \"../../etc/passwd\" is outside the model's folder"},
        {"/etc/passwd", "the reference \"/etc/passwd\" is an absolute path, outside the model's folder"},
        {"link.png", "the reference \"link.png\" is outside the model's folder"},
        {"fifo.png", "the reference \"fifo.png\" is a FIFO, not a regular file"},
        {"missing.png", "its texture \"missing.png\" does not exist"},
        {"broken.png", "its texture \"broken.png\": the PNG picture is cut short"},
        {"..%2F..%2Fetc%2Fpasswd", "the reference \"../../etc/passwd\" is outside the model's folder"},
        {"my%20checker.png", ""},  // a URI's escapes undone: taken
    };
    const std::string textured = Show(CubeWithPictureBeside(), "9").frame;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        const std::string model = test::WriteTempFile("cube.gltf", CubeGltf(c.uri));
        ASSERT_EQ(symlink(outside.c_str(), (FolderOf(model) + "/link.png").c_str()), 0);
        ASSERT_EQ(mkfifo((FolderOf(model) + "/fifo.png").c_str(), 0600), 0);
        WriteBeside(model, "broken.png", CheckerPng().substr(0, 40));
        WriteBeside(model, "my checker.png", CheckerPng());
        const Shown shown = Show(model, "9");
        if (!*c.says) {
            EXPECT_EQ(shown.frame, textured);
            EXPECT_EQ(shown.notes, "");
            continue;
        }
        EXPECT_EQ(shown.frame, plain);
        EXPECT_EQ(shown.notes.rfind(model + ": note: " + c.says, 0), 0u) << shown.notes;
        EXPECT_NE(shown.notes.find("the model is shown without its texture\n"), std::string::npos) << shown.notes;
        EXPECT_EQ(shown.notes.find('\n'), shown.notes.size() - 1) << shown.notes;
    }
}

// An OBJ's material file out of its folder: the shape without materials.
TEST(ModelTexture, MaterialFilesStayInTheModelsFolderToo) {
    const std::string obj = test::WriteTempFile(
        "square.obj", "mtllib ../../etc/passwd\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                      "f 1/1 2/2 3/3 4/4\n");
    const Shown shown = Show(obj, "9");
    EXPECT_EQ(shown.notes, obj + ": note: the reference \"../../etc/passwd\" is outside the model's folder; the model "
                                 "is shown without its materials\n");
    EXPECT_EQ(shown.frame, Show(obj, "9", Options(false)).frame);
}

// --no-model-texture: the points as welded and the flat projection on the
// named map, the frame of the same cube without a texture.
TEST(ModelTexture, WithoutItTheMapAndTheFlatProjection) {
    const std::string textured = CubeWithPictureBeside();
    const std::string untextured = test::WriteTempFile("cube.gltf", CubeGltf(""));
    for (const char* keys : {"9", "0", "+9"}) {
        SCOPED_TRACE(keys);
        const Shown off = Show(textured, keys, Options(false)), none = Show(untextured, keys, Options(true));
        EXPECT_EQ(off.frame, none.frame);
        EXPECT_EQ(off.dac, none.dac);
        EXPECT_EQ(off.points, 8);
        EXPECT_NE(off.frame, Show(textured, keys, Options(true)).frame);
    }
}

// The seams split the cube's 8 points into 20 (a copy for each other UV
// the faces give a corner), and every mode but texture mapping draws what the welded cube
// draws, the colour registers included; zoom moves no texture coordinate.
TEST(ModelTexture, SeamsSplitWithoutChangingTheOtherModes) {
    const std::string cube = CubeWithPictureBeside();
    EXPECT_EQ(Show(cube, "", Options(true)).points, 20);
    for (const char* keys : {"1", "2", "3", "4", "5", "6", "7", "8", "97", "+-6"})
        for (const int x : {0, 30, 200}) {
            SCOPED_TRACE(std::string(keys) + " at " + std::to_string(x));
            const Shown with = Show(cube, keys, Options(true), x, 10, 35);
            const Shown without = Show(cube, keys, Options(false), x, 10, 35);
            EXPECT_EQ(with.frame, without.frame);
            EXPECT_EQ(with.dac, without.dac);
        }
    EXPECT_EQ(Show(cube, "+9").frame, Show(cube, "9+").frame);
}

// The environment modes keep the named map: its colours come back with 7
// and 8, the texture's with 9 and 0, also when the mode changes at the
// same colour table.
TEST(ModelTexture, EnvironmentModesKeepTheNamedMap) {
    const std::string cube = CubeWithPictureBeside();
    const Shown env = Show(cube, "7", Options(false)), tex = Show(cube, "9", Options(true));
    EXPECT_NE(env.dac, tex.dac);
    for (const char* keys : {"97", "087", "9P7"}) {
        const Shown shown = Show(cube, keys, Options(true));
        EXPECT_EQ(shown.frame, env.frame) << keys;
        EXPECT_EQ(shown.dac, env.dac) << keys;
    }
    for (const char* keys : {"79", "7949", "P9"}) {
        const Shown shown = Show(cube, keys, Options(true));
        EXPECT_EQ(shown.frame, tex.frame) << keys;
        EXPECT_EQ(shown.dac, tex.dac) << keys;
    }
}

// A file's UVs in map units: each triangle moved by whole tiles to start
// in the first (the texture repeats), held inside it; a point whose
// triangles give it other UVs is copied, one copy per UV.
TEST(ModelTexture, TilesRepeatAndSeamsCopyPoints) {
    const float top = kLargestTextureCoordinate;
    const struct {
        std::vector<float> uv;  // the two triangles' corners
        std::vector<float> expected;  // point_uv
        int points;
    } cases[] = {
        {{0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 1}, {0, 0, top, 0, 0, top, top, top}, 4},
        {{2.25f, 0.5f, 2.75f, 0.5f, 2.25f, 0.75f, 2.75f, 0.5f, 2.75f, 0.75f, 2.25f, 0.75f},
         {16, 32, 48, 32, 16, 48, 48, 48}, 4},
        {{-0.5f, 0, -0.25f, 0, -0.5f, 0.5f, -0.25f, 0, 0, 0, -0.5f, 0.5f}, {32, 0, 48, 0, 32, 32, top, 0}, 4},
        // A triangle across a tile's edge is held at the edge.
        {{0.9f, 0, 1.1f, 0, 0.9f, 0.5f, 1.1f, 0, 1.1f, 0.5f, 0.9f, 0.5f}, {57.6f, 0, top, 0, 57.6f, 32, top, 32}, 4},
        // The second triangle gives points 1 and 2 other UVs: copies 4 and 5.
        {{0, 0, 1, 0, 0, 1, 0.5f, 0, 0.5f, 0.5f, 0.5f, 0.5f},
         {0, 0, top, 0, 0, top, 32, 32, 32, 0, 32, 32}, 6},
    };
    for (size_t c = 0; c < std::size(cases); ++c) {
        SCOPED_TRACE(c);
        MeshData mesh;
        mesh.xyz = {0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1};
        mesh.corners = {0, 1, 2, 1, 3, 2};
        mesh.corner_uv = cases[c].uv;
        mesh.texture_map.assign(64 * 64 + 3 * 256, 0);
        SplitUvSeams(mesh);
        ASSERT_EQ(mesh.points(), cases[c].points);
        ASSERT_EQ(mesh.point_uv.size(), cases[c].expected.size());
        for (size_t k = 0; k < mesh.point_uv.size(); ++k) EXPECT_FLOAT_EQ(mesh.point_uv[k], cases[c].expected[k]) << k;
        for (int p = 4; p < mesh.points(); ++p) {
            const int from = mesh.seam_origin[p];
            EXPECT_TRUE(std::equal(&mesh.xyz[3 * p], &mesh.xyz[3 * p] + 3, &mesh.xyz[3 * from]));
        }
    }
}

// A textured model dropped on the window in mode 9 shows its texture at
// once; a .plg dropped after it has none.
TEST(ModelTexture, DroppedModelsBringTheirTexture) {
    const std::string cube = CubeWithPictureBeside();
    const Shown direct = Show(cube, "9");
    Show(test::SourcePath("assets/torus.plg"), "9");
    testing::internal::CaptureStdout();
    LoadDroppedFile(cube);
    RenderClearedFrame(30, 0, 35, 160, 100, scene.render_mode);
    EXPECT_EQ(test::HashBytes(scene.frame_buffer.data(), kFrameBytes), direct.frame);
    EXPECT_EQ(test::HashBytes(DacEntries(), 768), direct.dac);
    LoadDroppedFile(test::SourcePath("assets/torus.plg"));
    testing::internal::GetCapturedStdout();
    RenderClearedFrame(30, 0, 35, 160, 100, scene.render_mode);
    const Shown torus = Show(test::SourcePath("assets/torus.plg"), "9");
    EXPECT_EQ(test::HashBytes(scene.frame_buffer.data(), kFrameBytes), torus.frame);
    EXPECT_EQ(test::HashBytes(DacEntries(), 768), torus.dac);
}

}  // namespace vx
