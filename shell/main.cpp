// veltrix: the interactive viewer.
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "core/fatal_error.h"
#include "core/printable_text.h"
#include "core/scene_state.h"
#include "platform/interruption.h"
#include "platform/key_help.h"
#include "platform/video.h"
#include "render/frame_workers.h"
#include "shell/ambient_option.h"
#include "shell/dropped_file.h"
#include "shell/command_line_files.h"
#include "shell/file_options.h"
#include "shell/interactive_loop.h"
#include "shell/option_checks.h"
#include "shell/screenshot.h"
#include "shell/session_recorder.h"
#include "shell/startup_dialogue.h"
#include "shell/viewer_files.h"

#ifndef VELTRIX_VERSION
// A build may define VELTRIX_VERSION itself, but it has to be a string literal, since kVersion
// joins it to its neighbours by placing literals side by side.
#define VELTRIX_VERSION "0.1.0"
#endif

namespace {
constexpr const char* kVersion =
    "veltrix " VELTRIX_VERSION "\nMIT licence: free software, no warranty. Copyright (c) 2026 the Veltrix developers.";

// The footer of --help: the keys and the mouse.
std::string KeysHelp() {
    std::string text = "Keys in the window and in the terminal view (letters in either case; the mouse and\n"
                       "F11 in the window only):\n";
    for (const vx::KeyHelpLine& line : vx::kKeyHelp) {
        // Room for 95 characters and the terminating null. With keys of at most ten characters,
        // the blanks, the padded column and the newline take 14, which leaves 81 for the effect; a
        // longer row would be cut and lose its newline.
        char row[96];
        std::snprintf(row, sizeof row, "  %-10s %s\n", line.keys, line.effect);
        text += row;
    }
    return text;
}
}

// Options are parsed into locals first and then handed to the modules, before RunStartup is
// called. The process returns 2 for a fault in the options, 1 for a later failure, the status a
// StartupStop carries, or 0.
int main(int argc, char** argv) {
    // Input unbuffered: a key typed ahead of the picture must stay in the
    // terminal for the terminal view, not in stdio's buffer.
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    CLI::App app{"Veltrix: a real-time 3D object viewer (320 x 200, 256 colours, ten drawing modes).\n"
                 "Asks for an object (.plg) and a map (GIF87a) unless they are given here; names given here\n"
                 "are taken as they stand (a name without a dot still gets .plg or .gif), and may also be\n"
                 "meshes in OBJ, STL, PLY, OFF, glTF/GLB, 3DS, Collada or FBX and pictures in GIF89a, PNG,\n"
                 "JPEG, BMP, TGA or WebP. Several objects, or folders of them, may be named: Page Down and\n"
                 "Page Up step through them. The map is the one file named that is a picture (by its content;\n"
                 "a name that is not there, by its extension); every other file is an object.",
                 "veltrix"};
    app.footer(KeysHelp());
    // CLI11 keeps references to this and the other option variables and fills them in parse, so
    // their initial values are the defaults and they must live until the parse is over.
    std::vector<std::string> names;
    app.add_option("FILES", names,
                   "objects (.plg or another mesh format) or folders of them (their mesh files in name order), "
                   "and at most one map (a GIF87a or another picture), in any order; skip the prompts")
        ->type_name("");
    vx::FileOptions file_options;
    vx::AddFileOptions(app, file_options);
    bool terminal = false;
    app.add_flag("--terminal", terminal,
                 "show the picture in this terminal (coloured half blocks) instead of a window; "
                 "chosen by itself when no window can be opened");
    // The callback runs only when --colors is given, so without it the choice of colours is left
    // alone. The check lets through just 256 and truecolor, which is why anything but 256 can be
    // taken as true colour.
    app.add_option_function<std::string>(
           "--colors",
           [](const std::string& c) {
               vx::VideoSetTerminalColours(c == "256" ? vx::TerminalColours::k256 : vx::TerminalColours::kTrueColour);
           },
           "colours of the terminal view: 256 or truecolor (default: truecolor when COLORTERM or the terminal "
           "says so, else 256)")
        ->check(CLI::IsMember({"256", "truecolor"}));
    int fps = vx::kDefaultFramePace;
    app.add_option("--fps", fps,
                   "frames per second the viewer draws at most (default 70, the refresh rate of the old "
                   "320 x 200 mode); 0 runs as fast as the machine allows, as the old program did")
        ->check(vx::WholeNumber(0, 10000));
    std::string detail = "1";
    app.add_option("--detail", detail,
                   "K (1 to 12): frames of 320K x 200K pixels, the same view K times finer; auto: the largest K "
                   "that fits the window, chosen again when it is resized (default 1, the old picture; the "
                   "terminal view keeps 1)")
        ->check(CLI::Validator(
            [](std::string& t) {
                if (t == "auto") return std::string();
                char* end = nullptr;
                // strtol stops at the first character it cannot use, so 12 leaves end at the null,
                // while 3x leaves it at the x and is refused. The empty string returned on success
                // is how a CLI11 validator accepts.
                const long k = std::strtol(t.c_str(), &end, 10);
                return !t.empty() && *end == '\0' && k >= 1 && k <= vx::kMaxDetail
                           ? std::string()
                           : "expected 1 to 12 or auto, got \"" + t + "\"";
            },
            "K|auto"));
    // 0 stands for every core and is reached only as the default: the check sees text the user
    // gave and takes 1 to 64.
    int threads = 0;
    app.add_option("--threads", threads,
                   "threads that share a large frame (default: every core; 1: the calling thread alone, as the old "
                   "program drew); a small frame is drawn on one thread whatever this says")
        ->check(vx::WholeNumber(1, 64));
    bool watch = false;
    app.add_flag("--watch", watch,
                 "read the object and the map again when their files change on disk (saved by an editor or a "
                 "program), keeping the mode, the angles, the spin and the zoom");
    int ambient = 0;
    vx::AddAmbientOption(app, ambient);
    std::string screenshots;
    app.add_option("--screenshots", screenshots,
                   "the folder F12 saves screenshots to, made when missing (default: the current one)")
        ->type_name("DIR");
    std::string record;
    app.add_option("--record", record,
                   "write what happens in the window (keys, drags, dropped files, the frame rate, the detail), "
                   "frame by frame, to FILE when the viewer ends; veltrix-render --replay FILE draws the same frames")
        ->type_name("FILE");
    app.set_version_flag("--version", kVersion);
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        // CLI::Success derives from CLI::ParseError, so its handler has to come first; otherwise
        // asking for --help would end as a fault with status 2.
        return app.exit(e);  // --help, --version
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "veltrix: %s (see veltrix --help)\n", vx::OptionFault(e).c_str());
        return 2;
    }

    const vx::CommandLineFiles files = vx::SortCommandLineFiles(names);
    if (!files.problem.empty()) {
        std::fprintf(stderr, "veltrix: %s\n", vx::PrintableText(files.problem).c_str());
        return 1;
    }
    if (terminal) vx::VideoPreferTerminal();
    // Made now, so that a folder that cannot be made ends the program before the viewer starts and
    // not at the first F12.
    if (const std::string problem = vx::MakeScreenshotFolder(screenshots); !problem.empty()) {
        std::fprintf(stderr, "veltrix: --screenshots %s: %s\n", screenshots.c_str(), problem.c_str());
        return 1;
    }
    vx::SetScreenshotFolder(screenshots);
    vx::SetFrameThreads(threads);
    vx::SetViewerDetail(detail == "auto" ? vx::kDetailAuto : std::atoi(detail.c_str()));
    vx::SetDropOptions(file_options);
    vx::SetAmbient(ambient);  // in the scene, so dropped files keep it
    // Declared outside the try block because finish_recording, which the handlers call too, uses
    // it. The file is opened before startup, so a failure is reported before the user answers any
    // prompt.
    vx::SessionRecorder recorder;
    if (!record.empty()) {
        std::string error;
        if (!recorder.Open(record, error)) {
            std::fprintf(stderr, "veltrix: --record: %s\n", error.c_str());
            return 1;
        }
    }
    // Written whatever ends the loop; after a signal, the viewer then ends
    // as the signal would have ended it.
    auto finish_recording = [&] {
        if (record.empty()) return;
        // The loop's pointer to the recorder is cleared before Finish, so that no pass can reach a
        // recorder that is finished or, once main returns, gone. A failed save is reported but
        // leaves the exit status as it was.
        vx::SetPassRecorder(nullptr);
        if (const std::string problem = recorder.Finish(); !problem.empty()) {
            std::fflush(stdout);
            std::fprintf(stderr, "veltrix: the recording was not saved: %s\n", problem.c_str());
        }
        // With the default action back, raise ends the process by the signal itself, and the
        // caller sees that instead of an exit status. It comes after Finish because the recording
        // could no longer be written once the process has ended.
        if (const int sig = vx::InterruptionSignal(); sig != 0) {
            std::signal(sig, SIG_DFL);
            std::raise(sig);
        }
    };
    try {
        const size_t loaded = vx::RunStartup(files.objects, files.map, file_options);
        vx::SetViewerFiles(files.objects, loaded);
        if (watch)
            if (const std::string problem = vx::WatchViewerFiles(); !problem.empty())
                std::fprintf(stderr, "veltrix: --watch: %s\n", vx::PrintableText(problem).c_str());
        if (!record.empty()) {
            // The last two arguments are true for a file the command line did not name: with one
            // object given and no map they are false and true. Begin comes before SetPassRecorder,
            // so the recorder has its start before the loop can use it.
            recorder.Begin(fps, ambient, file_options, files.objects.empty(), !files.map);
            vx::SetPassRecorder(&recorder);
        }
        // Both files given: the dialogue asked nothing, so nothing waits.
        vx::DisplayStart(!(!files.objects.empty() && files.map));
        // Ctrl-C and kill end the loop as closing the window does, so that
        // the recording is written; the window's and the terminal view's
        // own handlers are set by now.
        if (!record.empty()) vx::CatchInterruptions();
        vx::RunLoop(fps);
        finish_recording();
    } catch (const vx::RunError& e) {
        // The recording is finished before the message is printed, and stdout is flushed before
        // stderr is written so that the two appear in order where both go to one place. The other
        // handlers keep the same order.
        finish_recording();
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", vx::PrintableText(e.what()).c_str());
        if (e.name_other_formats) std::fprintf(stderr, "%s\n", vx::kOtherFormatsHint);
        return 1;
    } catch (const vx::FileRejected& e) {
        finish_recording();
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", vx::PrintableText(e.what()).c_str());
        return 1;
    } catch (const std::bad_alloc&) {
        finish_recording();
        std::fflush(stdout);
        std::fprintf(stderr, "veltrix: out of memory\n");
        return 1;
    } catch (const vx::StartupStop& stop) {
        finish_recording();
        std::fflush(stdout);
        if (stop.name_other_formats) std::fprintf(stderr, "%s\n", vx::kOtherFormatsHint);
        return stop.status;
    }
    return 0;
}
