// Files made to do harm or made by bad luck: references out of the model's
// folder, FIFOs, padding, escape sequences in names, graphs that repeat
// their parts. Each is refused in one line (or read as it should be),
// quickly, without reading what it must not.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/fatal_error.h"
#include "core/printable_text.h"
#include "core/scene_state.h"
#include "image/gif_reader.h"
#include "model/mesh_import.h"
#include "model/obj_name_lines.h"
#include "model/object_reader.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "platform/inside_folder.h"
#include "sandbox/child_process.h"
#include "tests/support/test_support.h"
#include "shell/startup_dialogue.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

// Checks look for its first eight characters, "SENTINEL", so a message that quotes even a cut-off
// piece of secret.txt is caught.
const std::string kSentinel = "SENTINEL-7f3a9c-do-not-read";

// A folder of its own per test: root/ holds the sentinel, root/models/ the
// model, so that "../" from the model leads to the sentinel.
class Hostile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X's in place, so the pattern has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/veltrix-hostile-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "models" / "sub");
        Write(root_ / "secret.txt", kSentinel + "\n");
    }
    // The scene and the headless backend are shared by the whole process, so both are put back for
    // the next test. remove_all deletes symbolic links themselves and does not follow them.
    void TearDown() override {
        fs::remove_all(root_);
        ResetScene();
        headless::Reset();
    }
    // The temporary stream is flushed and closed at the end of the statement, so the bytes are in
    // the file before the next line can read it. Writing to the same path again replaces the old
    // content.
    static void Write(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    std::string Model(const std::string& name) const { return (root_ / "models" / name).string(); }

    // The refusal of a file, "" if it was taken; never the sentinel's bytes.
    std::string ImportRefusal(const std::string& file) {
        std::string message;
        try {
            const MeshData mesh = ImportMesh(file);
            // The triangles that reach this check are built from coordinates 0 and 1, so 0, 1 and
            // -1 are all that may come back. Text taken for floats stands out: "SENT" read as a
            // little-endian float is about 3.5e12.
            for (const float v : mesh.xyz)
                EXPECT_TRUE(std::fabs(v) == 0 || std::fabs(v) == 1) << "bytes of another file read as points";
        } catch (const FileRejected& e) {
            // No other exception type is caught here, so anything but a FileRejected escapes and
            // fails the test.
            message = e.what();
        }
        EXPECT_EQ(message.find(kSentinel.substr(0, 8)), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        return message;
    }

    fs::path root_;
};

// One triangle whose buffer is `uri`: 36 bytes of points, 6 of corners.
std::string GltfWithBuffer(const std::string& uri) {
    // The uri goes into the JSON without escaping, so it must hold no quote or backslash.
    // byteLength 44 is the size of TriangleBuffer(), two more than the views use, and has to
    // change with it. The node graph test searches this text for the exact node list [{"mesh":0}],
    // so its spelling matters too.
    return "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],"
           "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0},\"indices\":1}]}],"
           "\"buffers\":[{\"uri\":\"" + uri + "\",\"byteLength\":44}],"
           "\"bufferViews\":[{\"buffer\":0,\"byteOffset\":0,\"byteLength\":36},"
           "{\"buffer\":0,\"byteOffset\":36,\"byteLength\":6}],"
           "\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":3,\"type\":\"VEC3\","
           "\"max\":[1,1,0],\"min\":[0,0,0]},"
           "{\"bufferView\":1,\"componentType\":5123,\"count\":3,\"type\":\"SCALAR\"}]}";
}

// Nine floats are 36 bytes and four 16-bit corners are 8, together the 44 that GltfWithBuffer
// declares. The fourth corner is padding that the index accessor, with its count of 3, leaves out.
// The bytes are in the host's order, while glTF is little-endian.
std::string TriangleBuffer() {
    const float xyz[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const uint16_t corners[4] = {0, 1, 2, 0};
    std::string bytes(reinterpret_cast<const char*>(xyz), sizeof xyz);
    return bytes + std::string(reinterpret_cast<const char*>(corners), sizeof corners);
}

// Each case writes its own .gltf into models/ with one uri as its buffer and compares the whole
// refusal, file name included. An empty refusal means that the import has to succeed.
TEST_F(Hostile, BuffersResolveOnlyToRegularFilesInTheModelsFolder) {
    Write(root_ / "models" / "sub" / "good.bin", TriangleBuffer());
    Write(root_ / "outside.bin", TriangleBuffer());  // a sound buffer, but not the model's
    // Both links lie in models/ and differ in where they lead, so the written path alone cannot
    // decide: link.bin must be refused and inner-link.bin read.
    fs::create_symlink(root_ / "secret.txt", root_ / "models" / "link.bin");
    fs::create_symlink(root_ / "models" / "sub" / "good.bin", root_ / "models" / "inner-link.bin");
    ASSERT_EQ(mkfifo((root_ / "models" / "fifo.bin").c_str(), 0600), 0);
    const std::string outside = (root_ / "outside.bin").string();
    // The order of the checks shows in the expected texts. "sub/../../none.bin" names nothing that
    // exists, yet it is refused as outside the folder, so the message does not tell whether such a
    // file is there. The absolute path to outside.bin is refused for its form, although the buffer
    // itself would import.
    const struct {
        const char* name;
        std::string uri;
        std::string refusal;  // "" when it is read
    } cases[] = {
        {"in-sub", "sub/good.bin", ""},
        {"in-sub-and-back", "sub/../sub/good.bin", ""},
        {"link-inside", "inner-link.bin", ""},
        {"climbing", "../secret.txt", "the reference \"../secret.txt\" is outside the model's folder"},
        {"climbing-to-a-sound-buffer", "../outside.bin", "the reference \"../outside.bin\" is outside the model's folder"},
        {"climbing-to-nothing", "sub/../../none.bin", "the reference \"sub/../../none.bin\" is outside the model's folder"},
        {"dot-slash", "./sub/good.bin", ""},
        {"absolute", outside, "the reference \"" + outside + "\" is an absolute path, outside the model's folder"},
        {"absolute-device", "/dev/zero", "the reference \"/dev/zero\" is an absolute path, outside the model's folder"},
        {"link-out", "link.bin", "the reference \"link.bin\" is outside the model's folder"},
        {"fifo", "fifo.bin", "the reference \"fifo.bin\" is a FIFO, not a regular file"},
        {"folder", "sub", "the reference \"sub\" is a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Model(std::string(c.name) + ".gltf");
        Write(file, GltfWithBuffer(c.uri));
        const std::string refusal = ImportRefusal(file);
        EXPECT_EQ(refusal, c.refusal.empty() ? "" : file + ": " + c.refusal);
    }
}

// Here the model is named without any folder part, so its folder has to be worked out from the
// current one.
TEST_F(Hostile, ReferencesFromAModelInTheCurrentFolder) {
    const fs::path old = fs::current_path();
    fs::current_path(root_ / "models");
    Write("abs.gltf", GltfWithBuffer((root_ / "secret.txt").string()));
    Write("up.gltf", GltfWithBuffer("../secret.txt"));
    const std::string abs = ImportRefusal("abs.gltf"), up = ImportRefusal("up.gltf");
    // The working directory belongs to the whole process and lies inside root_, which TearDown
    // deletes, so it is restored before the results are checked.
    fs::current_path(old);
    EXPECT_NE(abs.find("is an absolute path, outside the model's folder"), std::string::npos) << abs;
    EXPECT_EQ(up, "up.gltf: the reference \"../secret.txt\" is outside the model's folder");
}

TEST_F(Hostile, AnObjsMaterialFileIsNeverOpened) {
    // The material file is a FIFO: opening it for reading would wait for a writer.
    ASSERT_EQ(mkfifo((root_ / "models" / "waits.mtl").c_str(), 0600), 0);
    // The shape is complete without any material, so the import has to succeed whatever the mtllib
    // line names.
    const std::string shape = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    for (const std::string mtl : {"../secret.txt", "waits.mtl", "/etc/passwd"}) {
        SCOPED_TRACE(mtl);
        const std::string file = Model("m.obj");
        Write(file, "mtllib " + mtl + "\nusemtl x\n" + shape);
        // The note goes to stderr and not into an exception. Comparing the captured text as a
        // whole also proves that it is printed once and that nothing else is.
        testing::internal::CaptureStderr();
        const std::string refusal = ImportRefusal(file);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(refusal, "");
        EXPECT_EQ(said, file + ": note: its material file \"" + mtl + "\" is not read (Veltrix takes the shape alone)\n");
        EXPECT_EQ(said.find(kSentinel.substr(0, 8)), std::string::npos);
    }
}

// Calls the folder check directly, without an importer around it. m.gltf is never written, so
// ModelFolderOf has to manage with the path of a model that does not exist.
TEST_F(Hostile, TheRuleOnItsOwn) {
    const std::string folder = ModelFolderOf(Model("m.gltf"));
    // The folder comes back with its links resolved. The temporary directory can itself be reached
    // through a link on some systems, so the plain path might not compare equal.
    EXPECT_EQ(folder, fs::canonical(root_ / "models").string());
    ASSERT_EQ(mkfifo((root_ / "models" / "fifo").c_str(), 0600), 0);
    Write(root_ / "models" / "ok.bin", "x");
    std::string problem;
    const int fd = OpenInsideFolder(folder, Model("ok.bin"), problem);
    EXPECT_GE(fd, 0) << problem;
    // A descriptor of 0 or more belongs to the caller, who must close it; a refusal gives -1 and
    // leaves nothing to close.
    if (fd >= 0) close(fd);
    const struct {
        std::string path, problem;
    } refused[] = {
        {Model("../secret.txt"), "is outside the model's folder"},
        {"/etc/passwd", "is outside the model's folder"},
        {Model("fifo"), "is a FIFO, not a regular file"},
        {Model("sub"), "is a folder"},
        {Model("none.bin"), "does not exist"},
        {folder, "is outside the model's folder"},  // the folder itself is not in it
    };
    // The same string is passed each time, so every refusal has to replace the text left by the
    // one before.
    for (const auto& r : refused) {
        EXPECT_EQ(OpenInsideFolder(folder, r.path, problem), -1) << r.path;
        EXPECT_EQ(problem, r.problem) << r.path;
    }
}

TEST_F(Hostile, ANodeGraphThatRepeatsItsPartsIsRefused) {
    // Nodes each naming the next twice: 2^(n-1) paths to the one mesh,
    // which Assimp makes 2^n - 1 nodes of.
    Write(root_ / "models" / "tri.bin", TriangleBuffer());
    // Builds a chain of n nodes in which the last holds the mesh. For n = 3 node 0 names node 1
    // twice and node 1 names node 2 twice, which unfolds to 1 + 2 + 4 = 7 nodes. At 19 that is
    // 524,287, over the limit of 262,144; 18 would give 262,143 and stay just under it.
    const auto graph = [](int n) {
        std::string nodes;
        for (int i = 0; i + 1 < n; ++i)
            nodes += "{\"children\":[" + std::to_string(i + 1) + "," + std::to_string(i + 1) + "]},";
        nodes += "{\"mesh\":0}";
        std::string gltf = GltfWithBuffer("tri.bin");
        // Puts the chain in place of the single node. The scene's root is node 0, so it starts at
        // the head of the chain. If GltfWithBuffer's text changed, find would return npos and
        // replace would throw.
        return gltf.replace(gltf.find("[{\"mesh\":0}]"), std::strlen("[{\"mesh\":0}]"), "[" + nodes + "]");
    };
    Write(Model("dag19.gltf"), graph(19));
    EXPECT_EQ(ImportRefusal(Model("dag19.gltf")), Model("dag19.gltf") + ": more than 262,144 scene nodes");
    // A million nodes (the fuzzer's seed) do not fit the importer's memory.
    Write(Model("dag20.gltf"), graph(20));
    const std::string refusal = ImportRefusal(Model("dag20.gltf"));
    // Either limit may be met first, the count of nodes or the child's memory, so both refusals
    // are accepted.
    EXPECT_TRUE(refusal == Model("dag20.gltf") + ": more than 262,144 scene nodes" ||
                refusal == Model("dag20.gltf") + ": reading it needs more memory than allowed")
        << refusal;
}

// One question mark stands for one control character, not for one byte: the two-byte UTF-8 form of
// C1 CSI becomes a single mark. The bytes 0x80 and 0x94 inside a valid longer sequence are kept,
// though alone they would be in the C1 range. Tab, carriage return and line feed are replaced as
// well.
TEST(PrintableText, ControlCharactersBecomeQuestionMarks) {
    // Some literals are split, as in "\x9b" "31m", because a hex escape would otherwise take the
    // digits after it. The one with a zero byte gives its length, or it would end at that byte.
    const struct {
        std::string in, out;
    } cases[] = {
        {"torus", "torus"},
        {"", ""},
        {"a b~", "a b~"},
        {"\x1b]0;owned\x07", "?]0;owned?"},
        {"\x1b[2J", "?[2J"},
        {"\x1b]52;c;aGk=\x1b\\", "?]52;c;aGk=?\\"},
        {std::string("a\0b", 3), "a?b"},
        {"tab\there\r\n", "tab?here??"},
        {"del\x7f", "del?"},
        {"\xc2\x9b" "31m", "?31m"},            // C1 CSI as UTF-8
        {"\x9b" "31m", "?31m"},                // C1 CSI as one byte
        {"\xc3\xa9t\xc3\xa9 \xe2\x80\x94", "\xc3\xa9t\xc3\xa9 \xe2\x80\x94"},  // UTF-8 kept
        {"caf\xe9", "caf\xe9"},                // a code page's letter kept
        {"\xc2", "\xc2"},                      // a cut sequence is no control
    };
    for (const auto& c : cases) EXPECT_EQ(PrintableText(c.in), c.out) << c.in;
}

// The dialogue's line for a .plg whose name holds escape sequences.
TEST_F(Hostile, APlgNameCannotReachTheTerminalAsEscapes) {
    const fs::path old = fs::current_path();
    fs::current_path(root_);
    Write("evil.plg", "\x1b]0;title\x07\x1b[2J\x1b]52;c;eA== 3 1\n0 0 0\n1 0 0\n0 1 0\n1 3 0 1 2\n");
    Write("torus.plg", "torus 3 1\n0 0 0\n1 0 0\n0 1 0\n1 3 0 1 2\n");
    std::string transcripts[2];
    // The second pass loads a plain name as a control, showing that ordinary text is printed
    // unchanged. Resetting the headless backend gives each pass a transcript of its own.
    for (int k = 0; k < 2; ++k) {
        ResetScene();
        headless::Reset();
        CreateMapTables();
        LoadObjectFile(k == 0 ? "evil.plg" : "torus.plg");
        transcripts[k] = headless::Transcript();
    }
    fs::current_path(old);
    EXPECT_EQ(transcripts[0].find('\x1b'), std::string::npos) << transcripts[0];
    EXPECT_EQ(transcripts[0].find('\x07'), std::string::npos);
    // The name's four control characters, three ESC and one BEL, each become a question mark, and
    // the rest of the name is still shown.
    EXPECT_NE(transcripts[0].find("?]0;title??[2J?]52;c;eA== has 3 points and 1 polygons."), std::string::npos)
        << transcripts[0];
    EXPECT_NE(transcripts[1].find("torus has 3 points and 1 polygons."), std::string::npos) << transcripts[1];
}

// A file padded far past its data (a sparse hole, so the disk holds none
// of it): the readers take what they need and stop.
void Pad(const fs::path& path, off_t to) {
    // Opened without O_CREAT, so the file must have been written first. ftruncate then extends it
    // with zero bytes. A failed ASSERT leaves this function but not the test that called it.
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, to), 0);
    close(fd);
}

// The cast comes before the shift because 3 << 30 is 3,221,225,472, too large for a 32-bit int.
constexpr off_t kThreeGigabytes = off_t{3} << 30;

TEST_F(Hostile, APaddedPlgIsReadUpToItsData) {
    const fs::path file = root_ / "padded.plg";
    Write(file, "padded 3 1\n0 0 0\n1 0 0\n0 1 0\n1 3 0 1 2\n");
    Pad(file, kThreeGigabytes);  // zero bytes follow: a line of them, never read
    ResetScene();
    ScanObject(file.string());
    // The name keeps the space that separates it from the counts.
    EXPECT_EQ(scene.object_name, "padded ");
    EXPECT_EQ(scene.point_count, 3);
    // The scan has to come first: it sets the counts in the scene, and the tables must exist
    // before ReadObject fills them.
    CreateObjectTables();
    ReadObject(file.string(), 3, 1);
    // The file numbers points from 0 and the scene from 1, so the last corner, 2 in the file, is
    // stored as 3.
    EXPECT_EQ(scene.poly_vertex(1, 3), 3);
}

TEST_F(Hostile, APlgLineLongerThan16MiBIsRefused) {
    const fs::path file = root_ / "long.plg";
    Write(file, "long 3 1\n0 0 0\n1 0 0\n0 1 0\n1 3 0 1 2");  // the last line runs into the padding
    Pad(file, kThreeGigabytes);
    ResetScene();
    try {
        ScanObject(file.string());
        ADD_FAILURE() << "a 3 GB line was taken";
    } catch (const RunError& e) {
        EXPECT_EQ(std::string(e.what()), "error 7: out of memory: " + file.string() + ", line 5 is longer than 16 MiB");
    }
}

TEST_F(Hostile, APaddedGifIsReadUpToItsMap) {
    std::string gif = "GIF87a";
    // The explicit lengths here and below are needed because the bytes include zeros, at which a
    // plain literal would end.
    gif += std::string("\x01\x00\x01\x00\xf7\x00\x00", 7);
    for (int k = 0; k < 256; ++k) gif += std::string(3, static_cast<char>(k));
    gif += std::string("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
    const std::string data = std::string("\x08\x04\x00\x01\x04\x04\x00", 7);
    const fs::path padded = root_ / "padded.gif", endless = root_ / "endless.gif";
    Write(padded, gif + data + ";");
    Pad(padded, kThreeGigabytes);
    // Pixel data that goes on past 64 MiB: full sub-blocks of code 0.
    {
        // The enclosing braces close this stream, so the whole file is written before LoadGif
        // opens it.
        std::ofstream out(endless, std::ios::binary);
        out << gif << '\x08';
        const std::string block = '\xff' + std::string(255, '\0');
        // Counts the length bytes along with the data: a block is 1 + 255 = 256 bytes, and the <=
        // adds one block to the 262,144 that make exactly 64 MiB.
        for (size_t written = 0; written <= (size_t{64} << 20); written += block.size()) out << block;
    }
    ResetScene();
    // The tables are created while map_half is 64, and it drops to 32 only afterwards, before the
    // map is loaded. Keep this order.
    scene.map_half = 64;
    CreateMapTables();
    scene.map_half = 32;
    LoadGif(padded.string());
    // The palette is indexed from 1 with three values an entry, so entry 100 starts at 3 * 100 + 1
    // = 301. The quarter comes from fitting 8-bit colour to the DAC's 6 bits: 100 / 4 = 25.
    EXPECT_EQ(scene.map_palette[301], 25);  // entry 100 is grey 100: its red, a quarter of it
    try {
        LoadGif(endless.string());
        ADD_FAILURE() << "a map past 64 MiB was taken";
    } catch (const RunError& e) {
        EXPECT_EQ(std::string(e.what()), "error 7: out of memory: a map longer than 64 MiB in " + endless.string());
    }
}

// Nothing ever writes to this FIFO, so a reader that opened it in the ordinary way would hang the
// test rather than fail it. The object reader and the map reader are both tried.
TEST_F(Hostile, AFifoGivenAsTheObjectIsNotWaitedOn) {
    const fs::path fifo = root_ / "fifo.plg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ResetScene();
    try {
        ScanObject(fifo.string());
        ADD_FAILURE() << "a FIFO was read";
    } catch (const RunError& e) {
        EXPECT_EQ(e.number(), kErrCannotOpen);
    }
    try {
        LoadGif(fifo.string());
        ADD_FAILURE() << "a FIFO was read";
    } catch (const RunError& e) {
        EXPECT_EQ(e.number(), kErrCannotOpen);
    }
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

// Assimp's OBJ reader looks each object and material name up in a list.
TEST_F(Hostile, AnObjOfManyObjectsIsReadAsQuicklyAsOneWithout) {
    // Both files hold the same 30,000 faces, alternating between the two triangles of a square.
    // The second adds a name line before each face: i = 0 gives "usemtl m0", 1 and 2 give "o
    // part1" and "o part2", and so on. The test itself measures no time.
    std::string plain = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n", named = plain;
    for (int i = 0; i < 30000; ++i) {
        const std::string face = i % 2 ? "f 1 2 3\n" : "f 2 4 3\n";
        plain += face;
        named += (i % 3 ? "o part" : "usemtl m") + std::to_string(i) + "\n" + face;
    }
    EXPECT_EQ(CountObjNameLines(named), 30000u);
    Write(Model("plain.obj"), plain);
    Write(Model("named.obj"), named);
    const MeshData a = ImportMesh(Model("plain.obj")), b = ImportMesh(Model("named.obj"));
    // Equal points and corners show that the name lines neither split, reorder nor drop any face.
    EXPECT_EQ(a.xyz, b.xyz);
    EXPECT_EQ(a.corners, b.corners);
    EXPECT_EQ(b.triangles(), 30000);
}

// The three counted lines are "o a", the indented "usemtl b" and the bare "o" after a tab. Longer
// words that begin the same way and a comment do not count, nor does the final "o", which has no
// line end.
TEST(ObjNameLines, CountedInPiecesOfAnySize) {
    const std::string text = "o a\r\n  usemtl b\n\to\nobject x\nusemtlx y\n# o c\nv 0 0 0\no";
    EXPECT_EQ(CountObjNameLines(text), 3u);
    // Pieces of one to five bytes cut words, indents and line ends in different places, so the
    // counter has to carry its state from one Feed to the next. substr shortens the last piece by
    // itself.
    for (size_t step = 1; step <= 5; ++step) {
        ObjNameLineCounter counter;
        for (size_t at = 0; at < text.size(); at += step) counter.Feed(std::string_view(text).substr(at, step));
        EXPECT_EQ(counter.count(), 3u) << step;
    }
    // What is removed matches what is counted: the three name lines go with their line ends, and
    // the unfinished last line stays.
    EXPECT_EQ(WithoutObjNameLines(text), "object x\nusemtlx y\n# o c\nv 0 0 0\no");
}

// The child's memory is a fixed budget, whatever the file's size.
TEST_F(Hostile, FacesWithoutPointsStayWithinTheMemoryBudget) {
    if (!test::kChildMemoryIsLimited) GTEST_SKIP() << test::kNoChildMemoryLimit;
    const ChildLimits saved = CurrentChildLimits();
    // The limits are process-wide, so only the memory is lowered here and the saved ones are
    // restored before the check below. The file is a million lines of 8 bytes, about 8 MB, so it
    // is well within 64 MiB itself; what the importer builds from it is not.
    SetChildLimits({saved.seconds, 64ull << 20});
    std::string faces;
    for (int i = 0; i < 1000000; ++i) faces += "f 1 2 3\n";
    Write(Model("faces.obj"), faces);
    const std::string refusal = ImportRefusal(Model("faces.obj"));
    SetChildLimits(saved);
    EXPECT_EQ(refusal, Model("faces.obj") + ": reading it needs more memory than allowed");
}

// The child ends by SIGKILL long before its limit of 10. The message therefore has to speak of a
// kill and not of time running out. The return after raise is never reached and merely satisfies
// the return type.
TEST(ChildEnds, AKillBeforeTheTimeLimitIsNotCalledLate) {
    try {
        RunInChild([]() -> std::vector<char> {
            raise(SIGKILL);  // as the kernel's out-of-memory killer does
            return {};
        }, "big.stl", 10);
        ADD_FAILURE();
    } catch (const FileRejected& e) {
        EXPECT_EQ(std::string(e.what()), "big.stl: the importer was stopped (killed, perhaps for lack of memory)");
    }
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

// An FBX array that claims 2^28 points behind 192 compressed bytes: the
// reader's allocation fails, which it logs and leaves the geometry out.
TEST(HostileFbx, ADeflateBombNeedsMoreMemoryThanAllowed) {
    if (!test::kChildMemoryIsLimited) GTEST_SKIP() << test::kNoChildMemoryLimit;
    // The first byte of the corpus file is not passed to the importer; the FBX data starts after
    // it.
    std::string fbx = test::ReadFile(test::SourcePath("tests/fuzz/corpus/mesh_import/fbx_cube.bin")).substr(1);
    const size_t vertices = fbx.find("Vertices");
    ASSERT_NE(vertices, std::string::npos);
    // Skips the eight letters of "Vertices". From the type letter, the count is at 1, the encoding
    // at 5, the compressed length at 9 and the data at 13. The fields are not aligned, hence the
    // memcpy calls.
    const size_t array = vertices + 8;  // 'd', count, encoding, compressed length, data
    ASSERT_EQ(fbx[array], 'd');
    uint32_t count, encoding, length;
    std::memcpy(&count, &fbx[array + 1], 4);
    std::memcpy(&encoding, &fbx[array + 5], 4);
    std::memcpy(&length, &fbx[array + 9], 4);
    // Encoding 0 means that the doubles are stored raw, so they can be compressed here and the
    // field switched to 1 below.
    ASSERT_EQ(encoding, 0u);
    // compressBound gives the worst-case size, so compress cannot run out of room.
    std::string packed(compressBound(length), '\0');
    uLongf packed_length = packed.size();
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(packed.data()), &packed_length,
                       reinterpret_cast<const Bytef*>(&fbx[array + 13]), length),
              Z_OK);
    // The stream must fit in the space of the raw data, or the resize below would cut off its end.
    ASSERT_LE(packed_length, length);
    // With the same number of bytes, every offset and size recorded elsewhere in the file still
    // holds; the zeros lie after the end of the zlib stream.
    packed.resize(length, '\0');  // the property keeps its size
    // 2^28 is 268,435,456, which 3 does not divide; adding 2 gives 89,478,486 whole points.
    const uint32_t claimed = 268435458, compressed = 1;  // 2 GiB of doubles, a multiple of 3
    std::memcpy(&fbx[array + 1], &claimed, 4);
    std::memcpy(&fbx[array + 5], &compressed, 4);
    fbx.replace(array + 13, length, packed);
    std::string message;
    try {
        // The bytes are handed over in memory. "bomb.fbx" is no file on disk but the name the
        // refusal has to begin with.
        ImportMeshBytes(reinterpret_cast<const uint8_t*>(fbx.data()), fbx.size(), ".fbx", "bomb.fbx");
    } catch (const FileRejected& e) {
        message = e.what();
    }
    EXPECT_EQ(message, "bomb.fbx: reading it needs more memory than allowed");
}

}  // namespace
}  // namespace vx
