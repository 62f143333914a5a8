// The start-up dialogue through the headless console: banner, prompts, the
// input-field and file-name rules, the two "not found" ends, the loading
// messages and the start values.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/fatal_error.h"
#include "core/scene_state.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "shell/startup_dialogue.h"
#include "tests/support/test_support.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

// Compared character for character with the transcript, spelling and runs of blanks included. A
// change in the program's table has to be made here too, and in the lengths checked below.
const std::vector<std::string> kKeyTable = {
    "q,a  x-rotate        1  dots                     6  real phong shading",
    "w,s  y-rotate        2  wireframe                7  enviroment mapping",
    "e,d  z-rotate        3  antialiased wireframe    8  bilinear env. mapping",
    "x    stop rotation   4  flat shading             9  texture mapping",
    "+,-  zoom            5  gouraud shading          0  bilinear tex. mapping",
};
// The closing blank is part of the prompt. ScreenRow cuts it off, so the tests that read a bare
// prompt from the screen add it back.
const std::string kObjectPrompt = "object (press enter for torus.plg): ";
const std::string kMapPrompt = "map    (press enter for env09.gif): ";

// A square: one four-corner polygon line, so two triangles.
const std::string kSquare =
    "square 4 1\r\n"
    "0 0 0\r\n10 0 0\r\n10 10 0\r\n0 10 0\r\n"
    "1 4 0 1 2 3\r\n";

// The smallest GIF87a map: 256-entry grey colour table, a 1 x 1 picture
// whose LZW data is clear (256), pixel 0, end (257) in 9-bit codes.
std::string TinyGif() {
    std::string g = "GIF87a";
    // The length is passed because the bytes contain zeros; without it the string would end at the
    // first one.
    g += std::string("\x01\x00\x01\x00\xf7\x00\x00", 7);
    // Each entry repeats one value for its three colour bytes, which makes the table grey.
    for (int k = 0; k < 256; ++k) g += std::string(3, static_cast<char>(k));
    g += std::string("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
    g += std::string("\x08\x04\x00\x01\x04\x04\x00\x3b", 8);
    return g;
}

// Each test runs in a fresh directory of its own.
class Startup : public ::testing::Test {
protected:
    // The old directory is noted before anything can fail, because gtest calls TearDown even after
    // a fatal failure here. From the change of directory on, the plain file names in the tests
    // mean files in the new folder.
    void SetUp() override {
        ResetScene();
        headless::Reset();
        old_dir_ = fs::current_path();
        // An array and not a string literal, since mkdtemp writes the name it chose over the X
        // characters.
        char pattern[] = "/tmp/veltrix-startup-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::current_path(dir_);
        SetDataFolders({});  // an installed copy must not stand in for a missing file
    }
    // Puts the global data folders back for tests outside this fixture, and leaves the test's
    // directory before removing it.
    void TearDown() override {
        SetDataFolders(InstalledDataFolders());
        fs::current_path(old_dir_);
        fs::remove_all(dir_);
        ResetScene();
        headless::Reset();
    }
    // Binary mode keeps the carriage returns and the picture bytes as given. The stream is a
    // temporary that closes with the statement, so the file is complete when Write returns.
    static void Write(const std::string& name, const std::string& contents) {
        std::ofstream(name, std::ios::binary) << contents;
    }
    // Runs the start-up on the given answer lines: 0 when it ran through,
    // else the status of its stop.
    static int Run(const std::vector<std::string>& lines, const std::optional<std::string>& object_arg = {},
                   const std::optional<std::string>& map_arg = {}) {
        headless::SetInputLines(lines);
        // Only StartupStop becomes a status. Another exception, such as the RunError of a bad
        // object file, passes through and fails the test.
        try {
            RunStartup(object_arg, map_arg);
        } catch (const StartupStop& stop) {
            return stop.status;
        }
        return 0;
    }
    // Builds the expected opening of the transcript. It reads the credit lines from the transcript
    // of the latest run, so it has to be called after Run and before the next headless::Reset.
    static std::string Banner() {
        std::string b = "<clear>VELTRIX 3D ENGINE\n\n";
        const std::string t = headless::Transcript();
        // The three credit lines are ours; take them from the transcript.
        size_t at = b.size();
        for (int i = 0; i < 3; ++i) {
            // Starts right behind the title and its blank line and copies up to and including each
            // line feed. The credits' wording is thus free, while their number and place are not.
            const size_t end = t.find('\n', at);
            b += t.substr(at, end + 1 - at);
            at = end + 1;
        }
        b += "\nKeys:\n";
        for (const std::string& line : kKeyTable) b += line + "\n";
        return b + "\n";
    }

    fs::path old_dir_, dir_;
};

TEST_F(Startup, BannerLinesAndPromptLengths) {
    // A name without a file stops the run right after the first prompt, which leaves banner,
    // prompt and answer on the screen to be read.
    EXPECT_EQ(Run({"missing"}), 1);
    const std::vector<size_t> lengths = {70, 70, 73, 67, 73};
    for (size_t i = 0; i < kKeyTable.size(); ++i) EXPECT_EQ(kKeyTable[i].size(), lengths[i]) << i;
    EXPECT_EQ(kObjectPrompt.size(), 36u);
    EXPECT_EQ(kMapPrompt.size(), 36u);

    const std::string t = headless::Transcript();
    ASSERT_EQ(t.rfind(Banner(), 0), 0u) << t;
    // Screen rows count from 1: title 1, credits 3 to 5, "Keys:" 7, the table 8 to 12, a blank 13
    // and the object prompt 14. A credit that ran on to a second row would shift the rows checked
    // below it.
    for (int row = 3; row <= 5; ++row) {
        const std::string credit = headless::ScreenRow(row);
        EXPECT_FALSE(credit.empty()) << row;
        EXPECT_LT(credit.size(), 80u) << row;
    }
    EXPECT_EQ(headless::ScreenRow(1), "VELTRIX 3D ENGINE");
    EXPECT_EQ(headless::ScreenRow(7), "Keys:");
    EXPECT_EQ(headless::ScreenRow(12), kKeyTable[4]);
    EXPECT_EQ(headless::ScreenRow(13), "");
    EXPECT_EQ(headless::ScreenRow(14), kObjectPrompt + "missing");
}

TEST_F(Startup, WholeTranscriptOfASmallObject) {
    Write("square.plg", kSquare);
    Write("map.gif", TinyGif());
    // Both names are typed without an extension, so finding the files also shows that .plg and
    // .gif were added.
    ASSERT_EQ(Run({"square", "map"}), 0);

    // The map is loaded before the object. With four points the count goes up by 25 a point. The
    // transcript holds each count as a line of its own, although on the screen they share one row.
    const std::string expected = Banner() + kObjectPrompt + "square\n" + kMapPrompt + "map\n" +
                                 "Loading enviroment map...\n"
                                 "Loading object...              square has 4 points and 2 polygons.\n"
                                 "Computing normals of the points...\n"
                                 "% done\n 25 \n 50 \n 75 \n 100 \n"
                                 "centering and normalizing the object...\n"
                                 "Precomputing SIN-Tables\n";
    EXPECT_EQ(headless::Transcript(), expected);
    // Two prompts on rows 14 and 15 and the map message on 16 put the object on row 17.
    EXPECT_EQ(headless::ScreenRow(17), "Loading object...              square has 4 points and 2 polygons.");
    // The percentage stands right of the message, "% done" right of it.
    EXPECT_EQ(headless::ScreenRow(18), "Computing normals of the points..." + std::string(15, ' ') + " 100 % done");
    EXPECT_EQ(headless::ScreenRow(19), "centering and normalizing the object...");
    EXPECT_EQ(headless::ScreenRow(20), "Precomputing SIN-Tables");

    const Scene& s = scene;
    EXPECT_EQ(s.object_file, "square.plg");
    EXPECT_EQ(s.map_file, "map.gif");
    // The name from the object file's first line keeps a trailing blank.
    EXPECT_EQ(s.object_name, "square ");
    EXPECT_EQ(s.point_count, 4);
    EXPECT_EQ(s.poly_count, 2);
    // The point and polygon arrays hold one element more than their counts: 5 for 4 points, and 3
    // rows for 2 polygons.
    EXPECT_EQ(s.point_x.size(), 5u);
    EXPECT_EQ(s.poly_normal.rows(), 3u);
    // The map has this size even though the picture is a single pixel.
    EXPECT_EQ(s.map_image.size(), 65u * 65u);
    EXPECT_EQ(s.map_palette.size(), 769u);
    EXPECT_EQ(s.map_half, 32);
    EXPECT_EQ(s.zoom, 1.0f);
    EXPECT_EQ(s.render_mode, 1);
    EXPECT_EQ(s.light_scale, 147.2286376953125f);
    EXPECT_EQ(s.current_palette, 0);
    EXPECT_EQ(s.env_mapping, 0);
    EXPECT_EQ(s.angle_x + s.angle_y + s.angle_z + s.spin_x + s.spin_y + s.spin_z, 0);
    // One entry per degree from 0 to 450, a full turn and another 90, so an angle of up to 360 can
    // be looked up with 90 added to it.
    ASSERT_EQ(s.sin_table.size(), 451u);
    EXPECT_EQ(s.sin_table[0], 0.0f);
    EXPECT_EQ(s.sin_table[90], 1.0f);
    EXPECT_EQ(s.sin_table[450], 1.0f);
    // The sine is computed with a rounded pi, so the entry for 180 degrees is tiny but not exactly
    // 0.
    EXPECT_NE(s.sin_table[180], 0.0f);
}

TEST_F(Startup, DefaultsWithEnterTwice) {
    const fs::path assets = test::SourcePath("assets");
    // Checked first, so that a missing asset is reported as such and not as a fault of the
    // dialogue.
    ASSERT_TRUE(fs::is_regular_file(assets / "torus.plg") && fs::is_regular_file(assets / "env09.gif"))
        << "assets/torus.plg and assets/env09.gif are needed";
    // The defaults are looked for in the current directory, so the run takes place in the assets
    // folder. The directory is changed back before the status is asserted, because a failing
    // ASSERT leaves the test at once.
    fs::current_path(assets);
    const int status = Run({"", ""});
    fs::current_path(dir_);
    ASSERT_EQ(status, 0) << headless::Transcript();
    EXPECT_EQ(scene.object_file, "torus.plg");
    EXPECT_EQ(scene.map_file, "env09.gif");
    EXPECT_EQ(headless::ScreenRow(14) + " ", kObjectPrompt);  // ScreenRow cuts trailing blanks
    EXPECT_EQ(headless::ScreenRow(15) + " ", kMapPrompt);
    EXPECT_EQ(headless::ScreenRow(17), "Loading object...              torus has 800 points and 1600 polygons.");
    // 800 points: a step of exactly 0.125, so the count ends at 100.
    EXPECT_EQ(headless::ScreenRow(18), "Computing normals of the points..." + std::string(15, ' ') + " 100 % done");
    EXPECT_EQ(scene.light_scale, 147.2286376953125f);
}

TEST_F(Startup, EndOfInputCountsAsEnter) {
    Write("torus.plg", kSquare);
    Write("env09.gif", TinyGif());
    // No answer lines at all: both prompts meet the end of input and must take their defaults
    // instead of waiting or stopping.
    ASSERT_EQ(Run({}), 0) << headless::Transcript();
    EXPECT_EQ(scene.object_file, "torus.plg");
    EXPECT_EQ(scene.map_file, "env09.gif");
    // The prompts still end their lines.
    EXPECT_EQ(headless::ScreenRow(14) + " ", kObjectPrompt);
    EXPECT_EQ(headless::ScreenRow(15) + " ", kMapPrompt);
}

TEST_F(Startup, InputFieldAndNameRules) {
    struct Case {
        std::string answer;
        std::string object_file;
    };
    // Two rules work in turn. The field rule skips leading blanks and ends at a comma, unless
    // quotes enclose the text; then the name rule adds .plg if there is no dot, or takes the
    // default if nothing is left. So "cube,other.plg" is cut to cube and becomes cube.plg.
    const Case cases[] = {
        {"cube", "cube.plg"},
        {"   cube", "cube.plg"},
        {"\t \tcube", "cube.plg"},
        {"cube.txt", "cube.txt"},
        {"cube.", "cube."},
        {"sub.dir/cube", "sub.dir/cube"},        // a dot anywhere counts
        {"cube,other.plg", "cube.plg"},
        {"  cube.txt,x", "cube.txt"},
        {"\"my,cube\"", "my,cube.plg"},          // a comma inside quotes stays
        {"\"  cube.txt\" ignored", "  cube.txt"},  // blanks inside quotes stay
        {"\"cube", "cube.plg"},                  // no closing quote: to the end
        {",cube.txt", "torus.plg"},              // an empty field is the default
        {"   ", "torus.plg"},
        {"\"\"", "torus.plg"},
    };
    fs::create_directory("sub.dir");
    // Every name the table expects exists, so a run gets through and the check is on which of the
    // files was chosen.
    for (const char* name : {"cube.plg", "cube.txt", "cube.", "sub.dir/cube", "my,cube.plg", "  cube.txt",
                             "torus.plg"})
        Write(name, kSquare);
    Write("env09.gif", TinyGif());
    for (const Case& c : cases) {
        // Clears the result of the case before, so that its file name cannot pass for this one's.
        ResetScene();
        headless::Reset();
        EXPECT_EQ(Run({c.answer, ""}), 0) << c.answer;
        EXPECT_EQ(scene.object_file, c.object_file) << c.answer;
        EXPECT_EQ(scene.map_file, "env09.gif") << c.answer;
    }

    // Leading blanks, tabs and line feeds go, but the blank before the comma stays: only the front
    // of a field is trimmed.
    EXPECT_EQ(InputField(" \t\n  a b ,c"), "a b ");
    EXPECT_EQ(CompleteFileName("world", "env09.gif", ".gif"), "world.gif");
    EXPECT_EQ(CompleteFileName("", "env09.gif", ".gif"), "env09.gif");
}

TEST_F(Startup, MapNameRules) {
    Write("torus.plg", kSquare);
    for (const char* name : {"world.gif", "world.pic", "env09.gif"}) Write(name, TinyGif());
    // The map's name follows the same two rules as the object's, with .gif and env09.gif in place
    // of the .plg names.
    const std::pair<std::string, std::string> cases[] = {
        {"world", "world.gif"}, {"  world.pic", "world.pic"}, {"world,x", "world.gif"}, {"", "env09.gif"}};
    for (const auto& [answer, map_file] : cases) {
        ResetScene();
        headless::Reset();
        EXPECT_EQ(Run({"", answer}), 0) << answer;
        EXPECT_EQ(scene.map_file, map_file) << answer;
    }
}

// The dialogue's message, then on standard error the path tried and why.
TEST_F(Startup, MissingObjectEndsBeforeTheMapPrompt) {
    Write("env09.gif", TinyGif());
    // A directory with the right name must be reported as a directory and not as a missing file.
    fs::create_directory("folder.plg");
    // The last case goes through env09.gif as if it were a folder. It is a plain file, which gives
    // a reason of its own, distinct from "no such file".
    const std::pair<std::string, std::string> cases[] = {
        {"nothing", "nothing.plg: no such file\n"},
        {"folder", "folder.plg: is a directory\n"},
        {"", "torus.plg: no such file\n"},
        {"nowhere/x.plg", "nowhere/x.plg: no such file\n"},
        {"env09.gif/x.plg", "env09.gif/x.plg: a part of the path is not a directory\n"},
    };
    for (const auto& [answer, why] : cases) {
        ResetScene();
        headless::Reset();
        // Capturing starts just before the run and ends with GetCapturedStderr, so each case sees
        // its own output alone.
        testing::internal::CaptureStderr();
        EXPECT_EQ(Run({answer, ""}), 1) << answer;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), why);
        const std::string t = headless::Transcript();
        // The whole transcript is compared, which shows that neither the map prompt nor a loading
        // message followed the refusal.
        EXPECT_EQ(t, Banner() + kObjectPrompt + answer + "\nobject not found.\n") << answer;
        EXPECT_TRUE(scene.map_image.empty());
    }
}

TEST_F(Startup, MissingMapEnds) {
    Write("torus.plg", kSquare);
    // As with the object, an existing directory and a missing file have to be told apart.
    fs::create_directory("folder.gif");
    for (const std::string answer : {"nothing", "folder", ""}) {
        ResetScene();
        headless::Reset();
        testing::internal::CaptureStderr();
        EXPECT_EQ(Run({"", answer}), 1) << answer;
        // An empty answer stands for the default, so the report names env09.gif.
        const std::string name = answer.empty() ? "env09" : answer;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  name + ".gif: " + (answer == "folder" ? "is a directory" : "no such file") + "\n");
        EXPECT_EQ(headless::Transcript(),
                  Banner() + kObjectPrompt + "\n" + kMapPrompt + answer + "\nenvmap not found.\n")
            << answer;
        // Nothing was loaded, not even the object, whose file exists: both names are settled
        // before the first loading message.
        EXPECT_TRUE(scene.map_image.empty());
        EXPECT_EQ(scene.point_count, 0);
    }
}

// Enter with no default file here takes the installed one, the first data
// folder that has it; the messages are those of a local file. A typed name
// (even the default's) and a name from the command line are never looked up.
TEST_F(Startup, DefaultsFromTheDataFoldersWhenNotHere) {
    const std::string first = (dir_ / "share-a").string(), second = (dir_ / "share-b").string();
    fs::create_directory(first);
    fs::create_directory(second);
    // The two folders hold different objects, a square and a triangle, so the transcript shows
    // which copy was read. The map is only in the second folder, so each default has to be
    // searched for separately.
    Write(first + "/torus.plg", kSquare);
    Write(second + "/torus.plg", "other 3 1\r\n0 0 0\r\n1 0 0\r\n0 1 0\r\n1 3 0 1 2\r\n");
    Write(second + "/env09.gif", TinyGif());
    // The list starts with a folder that does not exist; the search has to pass over it.
    SetDataFolders({(dir_ / "none").string(), first, second});

    ASSERT_EQ(Run({"", ""}), 0) << headless::Transcript();
    // A default found in a data folder keeps that folder in its name; one found in the current
    // directory stays bare, as checked further down.
    EXPECT_EQ(scene.object_file, first + "/torus.plg");
    EXPECT_EQ(scene.map_file, second + "/env09.gif");
    EXPECT_EQ(headless::Transcript(), Banner() + kObjectPrompt + "\n" + kMapPrompt + "\n" +
                                          "Loading enviroment map...\n"
                                          "Loading object...              square has 4 points and 2 polygons.\n"
                                          "Computing normals of the points...\n"
                                          "% done\n 25 \n 50 \n 75 \n 100 \n"
                                          "centering and normalizing the object...\n"
                                          "Precomputing SIN-Tables\n");

    // A copy here comes first.
    Write("torus.plg", "local 3 1\r\n0 0 0\r\n1 0 0\r\n0 1 0\r\n1 3 0 1 2\r\n");
    ResetScene();
    headless::Reset();
    ASSERT_EQ(Run({"", ""}), 0) << headless::Transcript();
    EXPECT_EQ(scene.object_file, "torus.plg");
    EXPECT_EQ(scene.object_name, "local ");
    // Removes the local copy, since the object cases below need a directory without one.
    fs::remove("torus.plg");

    // The named files exist in the data folders set above. Status 1 in these cases therefore shows
    // that a name given by the user, with or without its extension, was not looked up there.
    const struct {
        std::vector<std::string> lines;
        std::optional<std::string> object_arg, map_arg;
        std::string stderr_text, message;
    } typed[] = {
        {{"torus"}, {}, {}, "torus.plg: no such file\n", "object not found.\n"},
        {{"torus.plg"}, {}, {}, "torus.plg: no such file\n", "object not found.\n"},
        {{"", "env09"}, {}, {}, "env09.gif: no such file\n", "envmap not found.\n"},
        {{}, std::string("torus.plg"), {}, "torus.plg: no such file\n", "object not found.\n"},
        {{}, std::string("torus"), std::string("env09.gif"), "env09.gif: no such file\n", "envmap not found.\n"},
    };
    for (const auto& c : typed) {
        SCOPED_TRACE(c.stderr_text);
        Write("torus.plg", kSquare);  // for the map cases
        // The object cases must find no local file. The map cases keep it, so that the run gets
        // past the object and stops at the map.
        if (c.message == "object not found.\n") fs::remove("torus.plg");
        ResetScene();
        headless::Reset();
        testing::internal::CaptureStderr();
        EXPECT_EQ(Run(c.lines, c.object_arg, c.map_arg), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderr_text);
        const std::string t = headless::Transcript();
        // Compares only the tail, because how many prompts come before the message depends on the
        // names given as arguments. The size check keeps the subtraction from wrapping on a short
        // transcript.
        EXPECT_TRUE(t.size() >= c.message.size() && t.compare(t.size() - c.message.size(), std::string::npos,
                                                               c.message) == 0)
            << t;
    }
    fs::remove("torus.plg");

    // In no folder: the report names the default as before.
    SetDataFolders({(dir_ / "none").string()});
    ResetScene();
    headless::Reset();
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run({"", ""}), 1);
    // With no copy anywhere the report shows the bare default name and none of the folders
    // searched.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "torus.plg: no such file\n");
    EXPECT_EQ(headless::Transcript(), Banner() + kObjectPrompt + "\nobject not found.\n");
}

// The installed folders: share/veltrix beside the executable's folder first.
TEST(DataFolders, BesideTheExecutableFirst) {
    const std::vector<std::string> folders = InstalledDataFolders();
    ASSERT_FALSE(folders.empty());
    // On Linux this link leads to the running test program, and canonical resolves it to the real
    // path.
    const fs::path exe = fs::canonical("/proc/self/exe");
    // Going up twice drops the file name and its folder: /x/bin/program leads to /x/share/veltrix.
    EXPECT_EQ(folders[0], (exe.parent_path().parent_path() / "share" / "veltrix").string());
    for (const std::string& f : folders) EXPECT_TRUE(fs::path(f).is_absolute()) << f;
}

TEST_F(Startup, NamesFromTheCommandLineSkipTheirPrompts) {
    Write("square.plg", kSquare);
    Write("env09.gif", TinyGif());
    Write("world.gif", TinyGif());

    // Only the map prompt is left to answer, so a single empty line is enough.
    ASSERT_EQ(Run({""}, std::string("square")), 0);
    std::string t = headless::Transcript();
    EXPECT_EQ(t.find(kObjectPrompt), std::string::npos);
    // A find result of 0 means the transcript begins with this text: the map prompt follows the
    // banner directly.
    EXPECT_EQ(t.find(Banner() + kMapPrompt + "\nLoading enviroment map...\n"), 0u) << t;
    EXPECT_EQ(scene.object_file, "square.plg");
    EXPECT_EQ(scene.map_file, "env09.gif");

    ResetScene();
    headless::Reset();
    ASSERT_EQ(Run({}, std::string("square.plg"), std::string("world")), 0);
    t = headless::Transcript();
    // Both prompts contain these words, so one search shows that neither was printed.
    EXPECT_EQ(t.find("(press enter"), std::string::npos);
    EXPECT_EQ(scene.map_file, "world.gif");

    // A name on the command line is taken whole: no field rule.
    ResetScene();
    headless::Reset();
    // At a prompt the leading blank would be skipped and square.plg found. From the command line
    // it stays part of the name, and no such file exists.
    EXPECT_EQ(Run({}, std::string(" square")), 1);
    EXPECT_EQ(headless::Transcript(), Banner() + "object not found.\n");

    ResetScene();
    headless::Reset();
    // The object exists here, so the stop comes from the map, still before any loading message.
    EXPECT_EQ(Run({}, std::string("square"), std::string("none")), 1);
    EXPECT_EQ(headless::Transcript(), Banner() + "envmap not found.\n");
}

// The progress count stands to the right of "Computing normals of the
// points..." whichever prompts the command line skipped.
TEST_F(Startup, ProgressCountOnTheNormalsRow) {
    Write("square.plg", kSquare);
    Write("env09.gif", TinyGif());
    // Each skipped prompt moves the messages up a row, from 18 with both prompts to 17 and 16. A
    // count written to a fixed row would fail in two of the cases.
    const struct {
        std::vector<std::string> lines;
        std::optional<std::string> object, map;
        int row;
    } cases[] = {{{"square", ""}, {}, {}, 18}, {{""}, std::string("square.plg"), {}, 17},
                 {{}, std::string("square.plg"), std::string("env09.gif"), 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        ResetScene();
        headless::Reset();
        ASSERT_EQ(Run(c.lines, c.object, c.map), 0);
        EXPECT_EQ(headless::ScreenRow(c.row), "Computing normals of the points...                100 % done");
        EXPECT_EQ(headless::ScreenRow(c.row + 1), "centering and normalizing the object...");
    }
}

// At the prompts only the old readers answer; after their refusal one
// more line on standard error names what the command line takes, which
// then reads the same files.
TEST_F(Startup, PromptedFilesOfOtherFormatsPointToTheCommandLine) {
    Write("square.plg", kSquare);
    Write("env09.gif", TinyGif());
    Write("cube.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    std::string gif89 = TinyGif();
    // Changes the 7 of the signature to a 9 and nothing else, so the refusal can only come from
    // the version.
    gif89[4] = '9';
    Write("new.gif", gif89);

    // At the prompts: the old readers' refusals, marked for the formats line.
    headless::SetInputLines({"square", "new.gif"});
    // Calls RunStartup directly, because Run would reduce the exception to its status and the flag
    // could not be checked.
    try {
        RunStartup();
        // Reached only if the start-up accepted the file, which is the failure this block looks
        // for.
        ADD_FAILURE() << "new.gif was taken";
    } catch (const StartupStop& stop) {
        EXPECT_TRUE(stop.name_other_formats);
    }
    // The map is read first, so the run stops there although the object is a good file.
    EXPECT_NE(headless::Transcript().find("new.gif\nLoading enviroment map...\nNot a GIF87a file.\n"), std::string::npos)
        << headless::Transcript();
    ResetScene();
    headless::Reset();
    // The name has a dot and is used as typed. The old object reader then fails on the first line
    // with a RunError, where the bad map gave a StartupStop.
    headless::SetInputLines({"cube.obj", ""});
    try {
        RunStartup();
        ADD_FAILURE() << "cube.obj was taken";
    } catch (const RunError& e) {
        EXPECT_TRUE(e.name_other_formats);
        EXPECT_EQ(std::string(e.what()).find("error 9: subscript out of range: cube.obj, line 1"), 0u) << e.what();
    }

    // An empty .plg is no other format: no formats line.
    Write("empty.plg", "");
    ResetScene();
    headless::Reset();
    headless::SetInputLines({"empty", ""});
    try {
        RunStartup();
        ADD_FAILURE() << "empty.plg was taken";
    } catch (const RunError& e) {
        EXPECT_FALSE(e.name_other_formats);
        EXPECT_EQ(std::string(e.what()), "error 62: input past end of file: empty.plg: the file is empty");
    }

    // The viewer prints the line after the refusal, on standard error.
    const std::string viewer = std::string(VELTRIX_BINARY_DIR) + "/veltrix";
    // The rest needs the built program and is passed over when it is not in the build folder.
    if (fs::exists(viewer)) {
        const std::string hint = std::string(kOtherFormatsHint) + "\n";
        const struct {
            // The doubled backslash reaches the shell as a backslash and an n, which printf turns
            // into a line feed: two answers, the second for the map prompt.
            const char* answers;
            const char* first;  // the refusal's line before the formats line ("" for none)
        } runs[] = {{"cube.obj", "error 9: subscript out of range: cube.obj, line 1"}, {"square\\nnew.gif", ""}};
        for (const auto& run : runs) {
            // The files out and err land in the test's own directory and go away with it.
            const std::string command = "printf '" + std::string(run.answers) + "\\n' | '" + viewer + "' >out 2>err";
            const int raw = std::system(command.c_str());
            // WEXITSTATUS has a meaning only for a process that ended normally, so WIFEXITED is
            // asked first.
            EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << run.answers;
            const std::string err = test::ReadFile("err");
            // Stops here if the text is too short, because the subtraction in the next check would
            // wrap around.
            ASSERT_GE(err.size(), hint.size()) << err;
            EXPECT_EQ(err.substr(err.size() - hint.size()), hint) << err;
            EXPECT_EQ(err.find(run.first), 0u) << err;
            // The object's refusal and the hint make two lines. The map's refusal belongs to the
            // dialogue's own output, so only the hint is on standard error; there the empty
            // expected start matches any text.
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), run.first[0] ? 2 : 1) << err;
        }
    }

    // On the command line the same files load.
    ResetScene();
    headless::Reset();
    // Passed as arguments, the two files refused at the prompts above must now get through the
    // whole start-up.
    ASSERT_EQ(Run({}, std::string("cube.obj"), std::string("new.gif")), 0);
    EXPECT_EQ(scene.point_count, 3);
    EXPECT_EQ(scene.poly_count, 1);
    EXPECT_NE(headless::Transcript().find("Loading object...              cube has 3 points and 1 polygons.\n"),
              std::string::npos);
}

}  // namespace
}  // namespace vx
