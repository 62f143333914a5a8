// veltrix-render: loads an object and a map as the viewer does, applies keys
// through the viewer's own key handling, and renders one frame, or a
// turntable of frames, to files.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <vector>
#include <new>
#include <optional>
#include <string>

#include "core/fatal_error.h"
#include "core/printable_text.h"
#include "core/scene_state.h"
#include "display/palettes.h"
#include "platform/dac.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "platform/atomic_file.h"
#include "platform/interruption.h"
#include "platform/png_output.h"
#include "render/frame_workers.h"
#include "render/render_frame.h"
#include "shell/ambient_option.h"
#include "shell/file_options.h"
#include "shell/interactive_loop.h"
#include "shell/model_dump.h"
#include "shell/recording_format.h"
#include "shell/startup_dialogue.h"
#include "tools/support/clip_output.h"
#include "tools/support/command_line.h"
#include "tools/support/gif_output.h"
#include "tools/support/option_values.h"
#include "tools/support/progress_bar.h"
#include "tools/support/replay_outputs.h"
#include "tools/support/session_replay.h"
#include "tools/support/turntable.h"
#include "tools/support/turntable_path.h"

namespace {

using namespace vx;

// Angles are taken modulo 360; the bound keeps the arithmetic in range.
constexpr long kAngleMin = -1000000000, kAngleMax = 1000000000;

// Builds the whole text first, then writes it in one call. False, on a short write or a stream
// error, tells WriteWholeFile through WriteOutput that the file is not complete.
bool PutModelDump(std::FILE* f) {
    const std::string text = ModelDumpText();
    return std::fwrite(text.data(), 1, text.size(), f) == text.size() && !std::ferror(f);
}

// The last line the dialogue printed: the message of a start-up stop.
std::string LastConsoleLine() {
    // Works on a copy of the transcript: line ends at the tail go first, then all up to the last
    // remaining one. "a\nb\n\n" gives "b", text without a line end comes back whole, and an empty
    // transcript gives an empty line.
    std::string t = headless::Transcript();
    while (!t.empty() && t.back() == '\n') t.pop_back();
    const size_t nl = t.find_last_of('\n');
    return nl == std::string::npos ? t : t.substr(nl + 1);
}

// Holds the command line as given. Triples, sizes, paths and codecs stay text and are parsed again
// where they are used; the checks in main have accepted them by then, which is why the code below
// dereferences some parse results without a test.
struct Options {
    // Optional and not merely empty, so that RenderScene can tell a name left out, which takes the
    // default file, from one that was given.
    std::optional<std::string> object, map;
    std::string keys;
    std::string angles = "0,0,0";
    std::string raw, dac, png, dump_model, dump_map, palette_map;
    int scale = 1;
    int detail = 1;
    std::string size;  // WxH: the letterboxed picture at that size (--png)
    int palette = 0;
    int turntable = 0;
    std::optional<std::string> spin;
    std::optional<std::string> path;
    std::string gif, png_frames, video, codec;
    int delay = 4;
    int fps = 70;
    // -1 lies outside the range both options accept and so stands for "not given" when it is
    // copied into the clip settings.
    int crf = -1, quality = -1;
    bool lossless = false;
    int jobs = 0;
    int threads = 0;  // 0: every core (one per job for a turntable of several jobs)
    int ambient = 0;
    vx::FileOptions files;
    std::string replay;
    std::optional<long long> frame;  // of a replay, for --png, --raw, --dac (default: the last)
    bool no_rate_marks = false;
    // Filled in after parsing from the option counts. The values alone cannot tell: --delay 4 and
    // --fps 70 equal the defaults, yet when typed they must override a recording's pace.
    bool delay_given = false, fps_given = false;
};

// Prints the reason and returns 1, so a renderer can end with return Fail(reason). After a signal
// it prints nothing, as the broken-off output is then a result of the interruption and not an
// error of its own.
int Fail(const std::string& what) {
    if (InterruptionSignal() != 0) return 1;  // EndStatus says it
    std::cerr << "veltrix-render: " << what << "\n";
    return 1;
}

// Every file is written whole or not at all; "-" is standard output. The
// reason, or "" once written.
std::string WriteOutput(const std::string& path, const std::function<bool(std::FILE*)>& write) {
    std::string error;
    WriteWholeFile(path, write, error);
    return error;
}

// The same contract for bytes already in memory: an empty string means written, anything else is
// the reason. Callers test it with !e.empty().
std::string WriteOutput(const std::string& path, const void* data, size_t size) {
    std::string error;
    WriteWholeFile(path, data, size, error);
    return error;
}

// Writes the DAC of one palette without loading an object or drawing a frame. Of the outputs it
// looks at --dac alone, so that one is required.
int RenderPalette(const Options& o) {
    if (o.dac.empty()) return UsageError("veltrix-render", "--palette needs --dac FILE");
    // Palette 5 is the one that needs a map, which must be loaded before SetPalette runs. For the
    // other numbers --map is not looked at.
    if (o.palette == 5) {
        if (o.palette_map.empty()) return UsageError("veltrix-render", "--palette 5 needs --map MAP");
        const std::string name = CompleteFileName(o.palette_map, "env09.gif", ".gif");
        if (!FileIsRegular(name)) NotFound("envmap not found.", name);
        LoadAnyMapFile(name, o.files);
    }
    // The reset makes the file depend on the chosen palette alone: entries that SetPalette leaves
    // untouched keep the reset value and not an earlier colour.
    DacReset();
    SetPalette(static_cast<int16_t>(o.palette));
    // 768 bytes are 256 entries of three components each.
    if (const std::string e = WriteOutput(o.dac, DacEntries(), 768); !e.empty()) return Fail(e);
    return 0;
}

// --png: the frame scaled, or letterboxed to --size.
std::string WritePicture(const Options& o, const uint8_t* frame, const uint8_t* dac) {
    // The lambda borrows o, frame and dac by reference. That holds because WriteOutput has
    // finished with it before this function returns.
    return WriteOutput(o.png, [&](std::FILE* f) {
        if (o.size.empty()) return WriteFramePng(f, frame, dac, o.scale);
        // With --size the factor of --scale is not used: the picture is fitted to the given width
        // and height. The dereference relies on the check of --size, which let through only text
        // that ParseSize takes.
        const std::array<int, 2> wh = *ParseSize(o.size);
        return WriteSizedFramePng(f, frame, dac, wh[0], wh[1]);
    });
}

// The remainder in C++ takes the sign of the dividend, hence the added turn and the second
// remainder: -30 gives -30, then 330; 725 gives 5, then 365, then 5. The result is 0 to 359 and
// fits 16 bits for any input.
int16_t FoldAngle(long a) { return static_cast<int16_t>(((a % 360) + 360) % 360); }

// Loads the files, sets up the view, applies the keys, then writes the dumps, the single frame and
// the turntable, in that order. The first output that fails ends the run, and files finished
// before it stay.
int RenderScene(const Options& o) {
    // Left out, the default object and map, from the installed data folder
    // when the current one has none (as the viewer's Enter takes them).
    RunStartup(o.object.value_or(FindDataFile("torus.plg")), o.map.value_or(FindDataFile("env09.gif")), o.files);
    SetDetail(o.detail);
    SetFrameThreads(o.threads);
    SetAmbient(o.ambient);
    // Each character is one key press, handed over singly and in order, so "qq" presses q twice.
    // The keys come before every output, so the dumps and the frames show the scene they leave.
    for (char c : o.keys) ApplyKey(std::string(1, c));
    if (!o.dump_model.empty())
        if (const std::string e = WriteOutput(o.dump_model, PutModelDump); !e.empty()) return Fail(e);
    if (!o.dump_map.empty()) {
        // Image and palette are joined in memory because WriteOutput makes a whole file per call;
        // a second call would replace the first part instead of adding to it. The palette starts
        // at byte 4225.
        std::string bytes(reinterpret_cast<const char*>(scene.map_image.data()), scene.map_image.size());
        bytes.append(reinterpret_cast<const char*>(scene.map_palette.data()), scene.map_palette.size());
        if (const std::string e = WriteOutput(o.dump_map, bytes.data(), bytes.size()); !e.empty()) return Fail(e);
    }

    // The dereference holds for the default text and for a given one, which TripleCheck tested
    // with the same bounds when the options were parsed.
    const std::array<long, 3> angles = *ParseTriple(o.angles, kAngleMin, kAngleMax);
    const TurntableAngles start{FoldAngle(angles[0]), FoldAngle(angles[1]), FoldAngle(angles[2])};
    // One drawing serves all three outputs, so the indices of --raw, the colours of --dac and the
    // PNG belong to the same frame.
    if (!o.raw.empty() || !o.dac.empty() || !o.png.empty()) {
        RenderClearedFrame(start.x, start.y, start.z, 160, 100, scene.render_mode);
        if (!o.raw.empty())
            if (const std::string e = WriteOutput(o.raw, scene.frame_buffer.data(), static_cast<size_t>(scene.frame.bytes)); !e.empty())
                return Fail(e);
        // The DAC is read after the frame has been drawn, so the file has the colours that go with
        // it.
        if (!o.dac.empty())
            if (const std::string e = WriteOutput(o.dac, DacEntries(), 768); !e.empty()) return Fail(e);
        if (!o.png.empty())
            if (const std::string e = WritePicture(o, scene.frame_buffer.data(), DacEntries()); !e.empty())
                return Fail(e);
    }

    std::optional<TurntablePath> path;
    if (o.path) {
        std::string error;
        path = ParseTurntablePath(*o.path, error);  // checked when parsed
    }
    // A given --turntable wins over the length of a named path: --path orbit alone makes its 90
    // frames, with --turntable 30 it makes 30. Zero means no turntable was asked for.
    const int frames = o.turntable > 0 ? o.turntable : path ? path->frames : 0;
    if (frames > 0) {
        // Without --spin, the spin rates the keys left, as the viewer would turn.
        TurntableAngles spin{scene.spin_x, scene.spin_y, scene.spin_z};
        // Later sources override earlier ones: the spin the keys left, then --spin, then a path's
        // own. The last two do not meet, because main refuses --spin beside a path that sets its
        // spin.
        if (o.spin) {
            // The bounds are those of a 16-bit integer, so the casts below lose nothing.
            const std::array<long, 3> v = *ParseTriple(*o.spin, INT16_MIN, INT16_MAX);
            spin = {static_cast<int16_t>(v[0]), static_cast<int16_t>(v[1]), static_cast<int16_t>(v[2])};
        }
        if (path && path->spin) spin = *path->spin;
        TurntableJob job;
        if (path) {
            // The path's keys may change the spin on the way: the scene
            // carries it from here.
            scene.spin_x = spin.x;
            scene.spin_y = spin.y;
            scene.spin_z = spin.z;
            // The angles of all frames are worked out before the first is drawn, with the path's
            // turns included. The key presses travel separately in job.steps.
            job.angles = PathAngles(*path, start, frames);
            job.steps = path->steps;
        } else {
            // Without a path the angles grow by a fixed step: from 0,0,0 with a spin of 2,3,5 the
            // third frame is at 4,6,10.
            job.angles = AdvanceTurntable(start, spin, frames);
        }
        // GIF, PNG frames and video are filled in independently, so one run may write several of
        // them. An empty name means that output was not asked for.
        job.gif = o.gif;
        job.delay = o.delay;
        job.png_pattern = o.png_frames;
        job.scale = o.scale;
        if (!o.video.empty()) {
            std::string reason;
            ClipKindOf(o.video, job.clip.kind, reason);  // checked when parsed
            job.clip.path = o.video;
            job.clip.fps = o.fps;
            job.clip.crf = o.crf;
            job.clip.quality = o.quality;
            job.clip.lossless = o.lossless;
            if (!o.codec.empty()) ClipCodecOf(o.codec, job.clip.codec);  // checked when parsed
            // Without --size the clip's width and height keep the defaults of TurntableJob.
            if (!o.size.empty()) {
                const std::array<int, 2> wh = *ParseSize(o.size);
                job.clip_width = wh[0];
                job.clip_height = wh[1];
            }
        }
        // 0 cannot be typed, as the option starts at 1, so here it means "left out" and becomes
        // the processor count.
        job.jobs = o.jobs > 0 ? o.jobs : AvailableProcessors();
        // Several jobs already use the cores: each draws on one thread.
        if (o.threads == 0 && job.jobs > 1) SetFrameThreads(1);
        // Descriptor 2 is standard error: progress is shown on a terminal and kept out of a log or
        // a pipe.
        job.progress = isatty(2) != 0;
        const std::string failure = RunTurntable(job);
        if (!failure.empty()) return Fail(failure);
    }
    return 0;
}

// A recording of at most this size: a session of days.
constexpr std::streamoff kMaxRecordingBytes = std::streamoff{1} << 30;

// Reads and parses the recording, then lets ReplayRecording rebuild the session and call the frame
// function below, which writes the outputs. One picture comes from the chosen frame; GIF, PNG
// frames and video take every frame.
int RenderReplay(const Options& o) {
    if (const std::string problem = FileProblem(o.replay); !problem.empty()) return Fail(o.replay + ": " + problem);
    std::ifstream in(o.replay, std::ios::binary);
    // Seeking to the end gives the size before anything is read, so an oversized file is refused
    // without being loaded. The stream test also catches a file that did not open.
    in.seekg(0, std::ios::end);
    if (!in || in.tellg() > kMaxRecordingBytes) return Fail(o.replay + ": cannot be read, or larger than 1 GiB");
    // Back to the start, or the iterators below would begin at the end and read nothing.
    in.seekg(0);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    const std::optional<Recording> recording = ParseRecording(text, error);
    if (!recording) return Fail(PrintableText(o.replay + ": " + error));  // the line may hold anything
    const int64_t frames = RecordingFrames(*recording);
    // Frames count from 0, so the last of 100 is 99; --frame 99 is accepted there and --frame 100
    // is refused just below.
    const int64_t chosen = o.frame ? *o.frame : frames - 1;
    if (chosen >= frames)
        return Fail("--frame " + std::to_string(chosen) + ": the recording has frames 0 to " +
                    std::to_string(frames - 1));
    // File names are numbered with an int, and the frame function casts its 64-bit number to one.
    // This test, made before any drawing, keeps that cast exact.
    if (!o.png_frames.empty() && frames - 1 > INT_MAX) return Fail("too many frames for --png-frames");
    // The session's pace, as near as a GIF's hundredths of a second come
    // (browsers slow delays under 2 down to 10).
    const int delay = o.delay_given ? o.delay
                                    : std::max(2, recording->pace > 0 ? static_cast<int>(std::lround(100.0 / recording->pace)) : 2);
    // True when an output takes every frame. It decides whether a progress bar is worth showing
    // and, in the frame function, whether the scale limit matters.
    const bool many = !o.gif.empty() || !o.png_frames.empty() || !o.video.empty();
    ProgressBar bar(many && isatty(2) != 0, static_cast<long>(frames));
    ReplayGif gif;
    ReplayClip clip;
    ClipSettings video;
    std::array<int, 2> video_size{0, 0};
    if (!o.video.empty()) {
        std::string reason;
        ClipKindOf(o.video, video.kind, reason);  // checked when parsed
        video.path = o.video;
        // The session's pace unless asked otherwise.
        video.fps = o.fps_given || recording->pace <= 0 ? o.fps : std::min(recording->pace, kMaxClipFps);
        video.crf = o.crf;
        video.quality = o.quality;
        video.lossless = o.lossless;
        if (!o.codec.empty()) ClipCodecOf(o.codec, video.codec);
        if (!o.size.empty()) video_size = *ParseSize(o.size);
    }
    // Runs with the frame still in the scene's buffer and its colours in the DAC, so all it writes
    // must be taken before it returns. An empty string means the frame went well, any other text
    // is the reason it failed.
    const auto frame = [&](int64_t n) -> std::string {
        const uint8_t* bytes = scene.frame_buffer.data();
        // A recording sets its own detail, so this limit is tested here and not in main. With
        // --scale 3 a frame at detail 5 makes 15 and passes, one at detail 6 makes 18 and is
        // refused. --raw and --dac alone do not scale and skip the test.
        if (scene.frame.detail * o.scale > 16 && (many || !o.png.empty()))
            return "frame " + std::to_string(n) + " is at detail " + std::to_string(scene.frame.detail) +
                   ": --scale times the detail is at most 16";
        // The single-frame outputs are written here once; the outputs below run for each frame,
        // the chosen one included.
        if (n == chosen) {
            if (!o.raw.empty())
                if (std::string e = WriteOutput(o.raw, bytes, static_cast<size_t>(scene.frame.bytes)); !e.empty())
                    return e;
            if (!o.dac.empty())
                if (std::string e = WriteOutput(o.dac, DacEntries(), 768); !e.empty()) return e;
            if (!o.png.empty())
                if (std::string e = WritePicture(o, bytes, DacEntries()); !e.empty()) return e;
        }
        if (!o.png_frames.empty()) {
            // As F12 writes the screen: a frame compares with a screenshot byte for byte.
            const std::string name = FrameFileName(o.png_frames, static_cast<int>(n));
            std::string e;
            if (!WriteFramePng(name, bytes, DacEntries(), o.scale, &e)) return e.empty() ? "cannot write " + name : e;
        }
        // The frame itself is not passed: Add gets only its number, the scale and the delay, so it
        // has to run while this frame is the current one.
        if (!o.gif.empty())
            if (std::string e = gif.Add(o.gif, n, o.scale, delay); !e.empty()) return e;
        if (!o.video.empty())
            if (std::string e = clip.Add(video, n, o.scale, video_size[0], video_size[1]); !e.empty()) return e;
        // n counts from 0 and the bar shows frames done, hence the 1 added.
        if (many) bar.Show(static_cast<long>(n + 1));
        return "";
    };
    ReplaySettings settings;
    settings.recording_path = o.replay;
    settings.rate_marks = !o.no_rate_marks;
    settings.warn = [](const std::string& why) {
        std::cerr << "veltrix-render: warning: " << PrintableText(why) << "\n";
    };
    // A replay has no worker processes, so the option is passed on as it is, and 0 keeps its
    // meaning of every core.
    SetFrameThreads(o.threads);
    const std::string failure = ReplayRecording(*recording, settings, frame);
    // The bar is ended before any message, so that an error starts on a line of its own.
    bar.Finish();
    if (!failure.empty()) {
        // After a failure both writers are abandoned and not closed, because Close is the step
        // that completes an output. This must come before the return, which would otherwise skip
        // it.
        gif.Abandon();
        clip.Abandon();
        return Fail(PrintableText(failure));
    }
    if (!o.gif.empty())
        if (const std::string e = gif.Close(); !e.empty()) return Fail(e);
    // Called without a test of --video, unlike the GIF above, so Close has to return an empty
    // string for a clip that was given no frame.
    if (const std::string e = clip.Close(); !e.empty()) return Fail(e);
    return 0;
}

}  // namespace

// Works in three stages: declare and parse the options, refuse combinations that make no sense,
// then run one of the three renderers. All usage errors are raised before the scene is reset, so a
// wrong command line draws nothing and writes no file.
int main(int argc, char** argv) {
    Options o;
    CLI::App app{"Renders Veltrix frames without a window: one frame, a turntable, or a palette, to files.",
                 "veltrix-render"};
    app.footer(
        "Examples:\n"
        "  veltrix-render torus.plg env09.gif --keys 6 --angles 30,0,45 --png phong.png --scale 3\n"
        "  veltrix-render torus env09 --keys 7 --turntable 120 --spin 2,3,5 --gif turn.gif\n"
        "  veltrix-render torus env09 --keys 0 --turntable 90 --spin 0,4,0 --png-frames frame-%04d.png\n"
        "  veltrix-render torus env09 --keys 6 --path orbit --gif orbit.gif\n"
        "  veltrix-render torus env09 --keys 6 --turntable 2100 --spin 1,2,0 --scale 4 --video turn.mp4\n"
        "  veltrix-render torus env09 --turntable 240 --path '0:6 30:qq 120:+ 200:x 200:@0,0,90' --gif path.gif\n"
        "Paths: orbit (90 frames, 4 degrees a frame about the vertical axis), tumble (360 frames at 2,3,5), or\n"
        "events FRAME:KEYS (keys pressed just before that frame is drawn) and FRAME:@X,Y,Z (a turn by so many\n"
        "degrees), apart by blanks; the spin the keys set turns the frames after.");
    app.set_version_flag("--version", std::string("veltrix-render ") + VELTRIX_VERSION +
                                          "\nMIT licence: free software, no warranty. Copyright (c) 2026 the Veltrix developers.");
    app.add_option("OBJECT", o.object,
                   "object file: .plg (added when the name has no dot), OBJ, STL, PLY, OFF, glTF/GLB, 3DS, Collada, "
                   "FBX (default: torus.plg, here or installed)");
    app.add_option("MAP", o.map,
                   "map file: GIF87a (.gif added when the name has no dot), GIF89a, PNG, JPEG, BMP, TGA, WebP "
                   "(default: env09.gif, here or installed)");
    vx::AddFileOptions(app, o.files);
    app.add_option("--keys", o.keys, "keys applied in order through the viewer's key handling");
    // The same bounds are used again when RenderScene parses the text, so what passes here cannot
    // fail there.
    app.add_option("--angles", o.angles, "rotation angles in whole degrees (taken modulo 360; default 0,0,0)")
        ->check(TripleCheck(kAngleMin, kAngleMax));
    app.add_option("--detail", o.detail,
                   "K (1 to 12): frames of 320K x 200K pixels, the same view K times finer (default 1, the old "
                   "frame)")
        ->check(CLI::Range(1, vx::kMaxDetail));
    vx::AddAmbientOption(app, o.ambient);
    app.add_option("--raw", o.raw,
                   "write the palette indices of the frame (64000 at detail 1; - : standard output)");
    app.add_option("--dac", o.dac, "write the 768 DAC bytes (6-bit) after the frame (- : standard output)");
    app.add_option("--png", o.png, "write the frame through the DAC as a PNG (- : standard output)");
    app.add_option("--scale", o.scale, "scale factor of --png, --gif, --png-frames and --video")->check(WholeNumber(1, 16));
    app.add_option("--size", o.size,
                   "with --png: the picture letterboxed at 4:3 into a WxH image, as the window shows it; with "
                   "--video: the frame at the largest whole scale that fits WxH, centred")
        ->check(CLI::Validator([](std::string& t) { return ParseSize(t) ? std::string() : "expected WxH, each 1 to 16384, got \"" + t + "\""; }, "WxH"));
    app.add_option("--dump-model", o.dump_model, "write the prepared points and triangles as text");
    app.add_option("--dump-map", o.dump_map, "write map_image (4225 bytes) then map_palette (769 bytes)");
    // The range starts at 1, which leaves 0 free to mean that no palette was asked for; the tests
    // further down rely on that.
    app.add_option("--palette", o.palette, "write the DAC after loading palette N (1..6) on a zeroed DAC")
        ->check(WholeNumber(1, 6));
    app.add_option("--map", o.palette_map, "map file for --palette 5");
    // The pointer is kept so that the checks below can ask whether the option was typed.
    CLI::Option* turntable = app.add_option("--turntable", o.turntable,
                                            "render N frames, the angles advancing by --spin after each")
                                 ->check(WholeNumber(1, kMaxTurntableFrames));
    app.add_option("--spin", o.spin, "degrees added to the angles per frame (default: the spin the keys set)")
        ->check(TripleCheck(INT16_MIN, INT16_MAX));
    // The path is parsed here only to judge it, and its reason becomes the error message. The text
    // is what is stored, and it is parsed again for its length and once more for the angles.
    app.add_option("--path", o.path,
                                       "a scripted turntable: orbit, tumble, or events such as '0:6 30:qq 120:+ "
                                       "200:x 200:@0,90,0' (see below)")
                            ->check(CLI::Validator(
                                [](std::string& text) {
                                    std::string reason;
                                    return ParseTurntablePath(text, reason) ? std::string() : reason;
                                },
                                "PATH"));
    app.add_option("--gif", o.gif, "write the turntable as a looping animated GIF (320 x 200 times detail and scale)");
    app.add_option("--delay", o.delay, "GIF delay per frame in hundredths of a second (default 4)")
        ->check(WholeNumber(0, 65535));
    app.add_option("--png-frames", o.png_frames,
                   "write each turntable frame as an 8-bit indexed PNG (the DAC as its palette) named by a pattern "
                   "with one %d")
        ->check(CLI::Validator(
            [](std::string& pattern) {
                std::string reason;
                return CheckFramePattern(pattern, reason) ? std::string() : reason;
            },
            "PATTERN"));
    app.add_option("--video", o.video,
                   "write the turntable as a video: .mp4 (H.264), .webm (VP9) or .webp (animated WebP), by the "
                   "extension");
    app.add_option("--codec", o.codec, "the codec of --video .webm: vp9 (the default) or av1")
        ->check(CLI::IsMember({"vp9", "av1"}));
    app.add_option("--fps", o.fps, "frames a second of --video (default 70, as the viewer)")
        ->check(WholeNumber(1, kMaxClipFps));
    // The range is the wider of the two, because a check on one option does not see which kind of
    // file --video names. CheckClipSettings gets kind and value together later.
    app.add_option("--crf", o.crf,
                   "quality of --video .mp4 (0 to 51, default 28) or .webm (0 to 63, default 32 for VP9, 35 for "
                   "AV1): lower is better and larger")
        ->check(WholeNumber(0, 63));
    app.add_option("--quality", o.quality, "--video .webp lossy at this quality (0 to 100; default: lossless)")
        ->check(WholeNumber(0, 100));
    app.add_flag("--lossless", o.lossless,
                 "--video with the exact colours (MP4: H.264 in RGB, which few players show; WebM: VP9 in RGB; "
                 "WebP: the default)");
    app.add_option("--jobs", o.jobs,
                   "worker processes that render and encode the turntable's frames (default: one per core; 1: no "
                   "workers)")
        ->check(WholeNumber(1, 256));
    app.add_option("--threads", o.threads,
                   "threads that share each large frame (default: every core, or 1 in each of a turntable's several "
                   "jobs; 1: one thread); the bytes are the same at every count")
        ->check(WholeNumber(1, 64));
    app.add_option("--replay", o.replay,
                   "draw again the frames of a session recorded with veltrix --record FILE, byte for byte, to "
                   "--png-frames, --gif, --video, or --png (--raw, --dac) of one frame")
        ->type_name("FILE");
    // At most 18 digits, so the largest number is 999,999,999,999,999,999 and fits a long long.
    // Allowing digits alone also refuses a minus sign, so the number is 0 or more.
    app.add_option("--frame", o.frame, "with --replay: the frame --png, --raw and --dac write (default: the last)")
        ->type_name("N")
        ->check(CLI::Validator(
            [](std::string& t) {
                return !t.empty() && t.size() <= 18 && t.find_first_not_of("0123456789") == std::string::npos
                           ? std::string()
                           : "expected a frame number (0 or more), got \"" + t + "\"";
            },
            ""));
    app.add_flag("--no-rate-marks", o.no_rate_marks, "with --replay: the frames without the frame-rate marks");
    // A value means the run ends here with that status; without one the options are filled in and
    // the checks go on.
    if (const std::optional<int> status = ParseToolOptions(app, argc, argv)) return *status;
    o.delay_given = app.get_option("--delay")->count() > 0;
    o.fps_given = app.get_option("--fps")->count() > 0;
    if (!o.size.empty() && o.png.empty() && o.video.empty())
        return UsageError("veltrix-render", "--size needs --png FILE or --video FILE");
    // get_option throws for a name that was not declared, so each name in this list and in those
    // below must match an option added above.
    for (const char* name : {"--codec", "--fps", "--crf", "--quality", "--lossless"})
        if (app.get_option(name)->count() > 0 && o.video.empty())
            return UsageError("veltrix-render", std::string(name) + " needs --video FILE");
    if (!o.video.empty()) {
        if (o.video == "-") return UsageError("veltrix-render", "--video needs a file name (a video is written with seeks)");
        // The kind first: a wrong name fails before any frame is drawn.
        ClipSettings clip;
        std::string reason;
        if (!ClipKindOf(o.video, clip.kind, reason)) {
            std::cerr << "veltrix-render: " << PrintableText(reason) << "\n";
            return 1;
        }
        clip.fps = o.fps;
        clip.crf = o.crf;
        clip.quality = o.quality;
        clip.lossless = o.lossless;
        if (!o.codec.empty()) ClipCodecOf(o.codec, clip.codec);
        if (const std::string fault = CheckClipSettings(clip); !fault.empty()) return UsageError("veltrix-render", fault);
        // The layout is planned now so that a size the frame cannot fit is reported before the
        // drawing starts. At detail 2 the frame counts as 640 x 400 before --scale is applied.
        if (!o.size.empty()) {
            const std::array<int, 2> wh = *ParseSize(o.size);
            ClipPicture picture;
            const std::string fault = PlanClipPicture(kScreenWidth * o.detail, kScreenHeight * o.detail, o.scale, wh[0],
                                                      wh[1], ClipPixelsOf(clip), picture);
            if (!fault.empty()) return UsageError("veltrix-render", fault);
        }
    }
    // Each comparison counts as 0 or 1, so the sum is the number of outputs sent to standard
    // output. Two of them would run together in one stream with nothing to part them.
    if ((o.png == "-") + (o.raw == "-") + (o.dac == "-") > 1)
        return UsageError("veltrix-render", "only one of --png, --raw and --dac can write to standard output");
    if (!o.replay.empty()) {
        // Options whose values a replay would not use are refused and not silently ignored. The
        // names --flip, --crease, --up and --dither come from AddFileOptions.
        for (const char* name : {"OBJECT", "MAP", "--keys", "--angles", "--detail", "--turntable", "--spin", "--path",
                                 "--palette", "--map", "--flip", "--crease", "--up", "--dither", "--dump-model",
                                 "--dump-map", "--jobs"})
            if (app.get_option(name)->count() > 0)
                return UsageError("veltrix-render", std::string("--replay takes the files, keys and views from the "
                                                                "recording: leave out ") + name);
        if (o.png.empty() && o.raw.empty() && o.dac.empty() && o.gif.empty() && o.png_frames.empty() && o.video.empty())
            return UsageError("veltrix-render", "--replay needs --png-frames, --gif, --video, --png, --raw or --dac");
        if (o.frame && o.png.empty() && o.raw.empty() && o.dac.empty())
            return UsageError("veltrix-render", "--frame needs --png, --raw or --dac");
    } else {
        for (const char* name : {"--frame", "--no-rate-marks"})
            if (app.get_option(name)->count() > 0)
                return UsageError("veltrix-render", std::string(name) + " needs --replay FILE");
        // A named path knows its length; events need --turntable N.
        std::string path_error;
        // Parsed again because the checks need the path's length and spin. The text passed its
        // check above, so an empty result means that no path was given.
        const std::optional<TurntablePath> parsed_path = o.path ? ParseTurntablePath(*o.path, path_error) : std::nullopt;
        // A named path brings its own length and counts as given; a path of events has none and
        // leaves this false unless --turntable was typed.
        const bool frames_given = turntable->count() > 0 || (parsed_path && parsed_path->frames > 0);
        if (o.path && !frames_given)
            return UsageError("veltrix-render", "--path with events needs --turntable N, the number of frames");
        for (const char* name : {"--spin", "--gif", "--delay", "--png-frames", "--video", "--jobs"})
            if (app.get_option(name)->count() > 0 && !frames_given)
                return UsageError("veltrix-render", std::string(name) + " needs --turntable N or --path");
        if (parsed_path && parsed_path->spin && o.spin)
            return UsageError("veltrix-render", "--path " + *o.path + " sets its own spin: leave out --spin");
        if (frames_given && o.gif.empty() && o.png_frames.empty() && o.video.empty())
            return UsageError("veltrix-render", "--turntable needs --gif FILE, --png-frames PATTERN or --video FILE");
        // 4 times 4 is 16 and passes; 6 times 3 is 18 and is refused. At 16 the 320 x 200 frame
        // becomes 5120 x 3200.
        if (o.detail * o.scale > 16)
            return UsageError("veltrix-render", "--detail times --scale is at most 16 (a picture of at most 5120 x 3200)");
        // Dumps count as output here, so a run may write the model or the map and draw no frame at
        // all.
        if (o.palette == 0 && o.raw.empty() && o.dac.empty() && o.png.empty() && o.dump_model.empty() &&
            o.dump_map.empty() && !frames_given)
            return UsageError("veltrix-render",
                              "nothing to write: give --png, --raw, --dac, --gif, --png-frames, --video, --dump-model or "
                              "--dump-map");
    }

    // The console and the scene are put into a known state before a renderer loads anything, so
    // the result depends on the options and the files alone.
    vx::headless::Reset();
    vx::ResetScene();
    // Ctrl-C or kill: the outputs stay whole (a turntable stops and removes
    // its unfinished GIF), and the status is 130 or 143.
    vx::CatchInterruptions();
    // Stays 1 if an exception ends the renderer; only a start-up stop below puts a status of its
    // own in its place.
    int status = 1;
    try {
        // A replay comes first, then a palette, then the scene. With --palette the object, the
        // keys and the picture options are not looked at.
        status = !o.replay.empty() ? RenderReplay(o) : o.palette != 0 ? RenderPalette(o) : RenderScene(o);
    } catch (const vx::RunError& e) {
        if (!vx::InterruptionSignal()) std::cerr << vx::PrintableText(e.what()) << "\n";
    } catch (const vx::FileRejected& e) {
        if (!vx::InterruptionSignal()) std::cerr << vx::PrintableText(e.what()) << "\n";
    } catch (const std::bad_alloc&) {
        std::cerr << "veltrix-render: out of memory\n";
    } catch (const vx::StartupStop& stop) {
        // The dialogue's messages went to the headless transcript and not to the terminal, so its
        // last line, which tells why it stopped, is printed here.
        std::cout << LastConsoleLine() << "\n";
        status = stop.status;
    }
    // Every way out of the try block meets here, so the status of a signal is settled in one
    // place, after the renderer has returned or thrown.
    return vx::EndStatus("veltrix-render", status);
}
