// The viewer's files: how the command line's names sort into objects and a
// map, several objects at start-up (those that cannot be read skipped), and
// Page Down / Page Up through them in the running loop.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/fatal_error.h"
#include "core/scene_state.h"
#include "platform/headless.h"
#include "platform/keyboard.h"
#include "shell/command_line_files.h"
#include "shell/interactive_loop.h"
#include "shell/startup_dialogue.h"
#include "shell/viewer_files.h"
#include "tests/support/test_support.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

const std::string kPageDown = ExtendedKey(kScanPageDown), kPageUp = ExtendedKey(kScanPageUp);
const std::string kEsc(1, '\x1b');

class ViewerFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("viewer_files_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "models" / "sub.obj");
        fs::create_directories(dir_ / "nothing");
        ResetScene();
        headless::Reset();
        headless::SetQuiet(true);
    }
    void TearDown() override {
        SetViewerFiles({}, 0);
        ResetScene();
        headless::Reset();
        fs::remove_all(dir_);
    }
    std::string Put(const std::string& name, const std::string& from_or_text, bool copy = false) {
        const fs::path path = dir_ / name;
        if (copy)
            fs::copy_file(test::SourcePath(from_or_text), path);
        else
            std::ofstream(path, std::ios::binary) << from_or_text;
        return path.string();
    }
    std::string At(const std::string& name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

TEST_F(ViewerFiles, NamesSortIntoObjectsAndOneMap) {
    Put("a.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    Put("b.plg", "assets/cube.plg", true);
    Put("pic.gif", "assets/env09.gif", true);
    Put("gif_named.plg", "assets/env09.gif", true);
    for (const char* name : {"models/z.stl", "models/a.obj", "models/b.PLY", "models/.hidden.obj", "models/notes.txt"})
        Put(name, "x");
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> objects;
        std::optional<std::string> map;
        std::string problem;  // a part of it
    };
    const std::string d = dir_.string() + "/";
    const Case cases[] = {
        {{d + "a.obj"}, {d + "a.obj"}, {}, ""},
        {{d + "a.obj", d + "pic.gif"}, {d + "a.obj"}, d + "pic.gif", ""},
        {{d + "pic.gif", d + "a.obj", d + "b.plg"}, {d + "a.obj", d + "b.plg"}, d + "pic.gif", ""},
        {{d + "a.obj", d + "b.plg"}, {d + "a.obj", d + "b.plg"}, {}, ""},
        // By content, whatever the name says.
        {{d + "a.obj", d + "gif_named.plg"}, {d + "a.obj"}, d + "gif_named.plg", ""},
        // Not there: by the extension.
        {{d + "a.obj", d + "x.png", d + "y.obj"}, {d + "a.obj", d + "y.obj"}, d + "x.png", ""},
        // Without a dot: .plg, or .gif when that is the one there, or when
        // it is the second of two names.
        {{d + "b", d + "pic"}, {d + "b.plg"}, d + "pic.gif", ""},
        {{d + "b", d + "none"}, {d + "b.plg"}, d + "none.gif", ""},
        {{d + "none"}, {d + "none.plg"}, {}, ""},
        {{d + "b", d + "none", d + "a.obj"}, {d + "b.plg", d + "none.plg", d + "a.obj"}, {}, ""},
        // A folder: its mesh files by name, hidden ones, folders and others aside.
        {{d + "models", d + "a.obj"}, {d + "models/a.obj", d + "models/b.PLY", d + "models/z.stl", d + "a.obj"}, {}, ""},
        {{d + "models/"}, {d + "models/a.obj", d + "models/b.PLY", d + "models/z.stl"}, {}, ""},
        {{d + "nothing"}, {}, {}, "nothing: no mesh files in it"},
        {{d + "pic.gif", d + "a.obj", d + "gif_named.plg"}, {d + "a.obj"}, d + "gif_named.plg", "two maps given"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.names));
        const CommandLineFiles files = SortCommandLineFiles(c.names);
        if (!c.problem.empty()) {
            EXPECT_NE(files.problem.find(c.problem), std::string::npos) << files.problem;
            continue;
        }
        EXPECT_EQ(files.problem, "");
        EXPECT_EQ(files.objects, c.objects);
        EXPECT_EQ(files.map, c.map);
    }
    // Empty names: the default object, then the default map.
    const CommandLineFiles defaults = SortCommandLineFiles({"", ""});
    ASSERT_EQ(defaults.objects.size(), 1u);
    EXPECT_TRUE(defaults.objects[0].ends_with("torus.plg"));
    EXPECT_TRUE(defaults.map && defaults.map->ends_with("env09.gif"));
}

TEST_F(ViewerFiles, StartupSkipsObjectsThatCannotBeRead) {
    const std::string empty = Put("empty.stl", ""), cube = Put("cube.plg", "assets/cube.plg", true);
    const std::string map = test::SourcePath("assets/env09.gif");
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunStartup({At("none.obj"), empty, cube}, map), 2u);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(scene.point_count, 8);
    EXPECT_EQ(scene.object_file, cube);
    EXPECT_EQ(err, At("none.obj") + ": no such file (skipped)\n" + empty + ": the file is empty (skipped)\n");

    // When none reads, the start-up fails as it does for the last one tried.
    headless::Reset();
    headless::SetQuiet(false);
    testing::internal::CaptureStderr();
    EXPECT_THROW(RunStartup({At("none.obj"), At("none2.obj")}, map), StartupStop);
    EXPECT_NE(headless::Transcript().find("object not found."), std::string::npos);
    EXPECT_THROW(RunStartup({At("none.obj"), empty}, map), FileRejected);
    EXPECT_THROW(RunStartup({empty, At("none.obj")}, map), FileRejected);
    testing::internal::GetCapturedStderr();
}

TEST_F(ViewerFiles, PageDownAndUpStepThroughThemKeepingTheView) {
    const std::string cube = Put("cube.plg", "assets/cube.plg", true), torus = Put("torus.plg", "assets/torus.plg", true);
    const std::string empty = Put("empty.stl", ""), map = test::SourcePath("assets/env09.gif");
    // The torus as the start-up loads it, zoomed in once.
    const auto points = [] {
        std::vector<float> xyz;
        for (int i = 1; i <= scene.point_count; ++i)
            xyz.insert(xyz.end(), {scene.point_x[i], scene.point_y[i], scene.point_z[i]});
        return xyz;
    };
    RunStartup(std::vector<std::string>{torus}, map);
    ApplyKey("+");
    const std::vector<float> zoomed = points();

    const std::vector<std::string> files = {cube, torus, empty};
    SetViewerFiles(files, RunStartup(files, map));
    ASSERT_EQ(scene.object_file, cube);
    // Pass by pass: mode 4, a spin, zoom in; then down to the torus, down
    // past the empty file round to the cube, and up past it to the torus.
    for (const std::string& key : std::vector<std::string>{"4", "q", "+", kPageDown, "", kPageDown, kPageUp, ""})
        headless::PushKey(key);
    headless::PushKey(kEsc);
    testing::internal::CaptureStderr();
    RunLoop(0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(scene.object_file, torus);
    EXPECT_EQ(scene.render_mode, 4);
    EXPECT_EQ(scene.spin_x, 1);
    EXPECT_EQ(scene.zoom, 1.1f);
    EXPECT_EQ(points(), zoomed);  // as + gives at the start
    EXPECT_EQ(err, empty + ": the file is empty (skipped)\n" + empty + ": the file is empty (skipped)\n");
    std::vector<std::string> names;  // the object in each caption, in order, without repeats
    for (const std::string& caption : headless::Captions()) {
        const std::string name = caption.substr(0, caption.find(" \u2014 ", 12));
        if (names.empty() || names.back() != name) names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Veltrix \u2014 1/3 cube", "Veltrix \u2014 2/3 torus",
                                               "Veltrix \u2014 1/3 cube", "Veltrix \u2014 2/3 torus"}));
}

}  // namespace
}  // namespace vx
