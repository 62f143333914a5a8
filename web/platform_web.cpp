// The web page's backend: the console is a text panel beside the canvas
// (an 80 x 25 screen, as the old program's), keys and pointer moves come
// from the page's events, frames go to the canvas through the DAC, files
// are the page's in-memory file system. The page owns the event loop and
// paces it, so PaceFrame does not wait.
#include "web/platform_web.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <vector>

#include "core/scene_state.h"
#include "platform/console.h"
#include "platform/dac.h"
#include "platform/frame_present.h"
#include "platform/keyboard.h"
#include "platform/timer.h"
#include "platform/video.h"
#include "shell/screenshot.h"

// The page's side (web/index.html sets these hooks on Module).
EM_JS(void, JsShowText, (const char* text), { Module.veltrix.showText(UTF8ToString(text)); });
EM_JS(void, JsPresent, (const uint8_t* rgba, int width, int height), { Module.veltrix.present(rgba, width, height); });
EM_JS(void, JsCaption, (const char* text), { Module.veltrix.caption(UTF8ToString(text)); });
EM_JS(void, JsMessage, (const char* text), { Module.veltrix.message(UTF8ToString(text)); });
EM_JS(void, JsHelp, (int shown), { Module.veltrix.help(shown != 0); });
EM_JS(void, JsDownloadPng, (const uint8_t* rgba, int width, int height, const char* name), {
    Module.veltrix.downloadPng(rgba, width, height, UTF8ToString(name));
});

namespace vx {
namespace {

constexpr int kRows = 25;
constexpr int kColumns = 80;

struct Web {
    char text[kRows][kColumns];
    int row = 0, column = 0;
    // The load's progress row: the dialogue places its counts on the
    // start-up screen's row 18, right of the line just printed; a file
    // loaded later prints them right of its own line instead.
    int progress_row = -1, progress_asked = 0;
    bool text_changed = false;
    std::deque<std::string> keys;
    std::deque<std::string> drops;
    float turn_across = 0.0f, turn_down = 0.0f;
    // The last frame shown at its size (scene.frame's then), the canvas's
    // picture of it (RGBA) and a screenshot's.
    std::vector<uint8_t> screen = std::vector<uint8_t>(kFrameBytes, 0);
    int screen_width = kScreenWidth, screen_height = kScreenHeight;
    uint8_t shown_dac[768] = {};
    std::vector<uint8_t> rgba, download;
    int picture_width = kScreenWidth;  // the page's 4:3 picture area, in device pixels
    int16_t shown_angles[3] = {};
    int16_t shown_rate = 0;
    int screenshots = 0;
    bool help_shown = false;

    Web() { ClearText(); }
    void ClearText() {
        std::memset(text, ' ', sizeof text);
        row = column = 0;
        progress_row = -1;
        text_changed = true;
    }
    void NewLine() {
        column = 0;
        if (++row >= kRows) {
            std::memmove(text[0], text[1], (kRows - 1) * kColumns);
            std::memset(text[kRows - 1], ' ', kColumns);
            row = kRows - 1;
            if (progress_row >= 0) --progress_row;
        }
    }
    void MoveTo(int asked_row, int asked_column) {
        if (progress_row < 0) {
            progress_row = std::max(row - 1, 0);
            progress_asked = asked_row;
        }
        row = std::clamp(progress_row + asked_row - progress_asked, 0, kRows - 1);
        column = std::clamp(asked_column, 1, kColumns) - 1;
    }
    // A dropped file's lines start on a line of their own.
    void BeginLoad() {
        if (column > 0) NewLine();
        progress_row = -1;
    }
    void Put(const std::string& s) {
        for (char ch : s) {
            if (ch == '\n') {
                NewLine();
                continue;
            }
            if (column >= kColumns) NewLine();
            text[row][column++] = ch;
        }
        text_changed = true;
    }
    // The frame through the DAC as the canvas takes it: RGBA bytes.
    static void Expand(const uint8_t* frame, int bytes, const uint8_t* dac, std::vector<uint8_t>& rgba) {
        rgba.resize(4 * static_cast<size_t>(bytes));
        for (int i = 0; i < bytes; ++i) {
            const uint8_t* c = dac + 3 * frame[i];
            uint8_t* out = rgba.data() + 4 * static_cast<size_t>(i);
            out[0] = Dac6To8(c[0]);
            out[1] = Dac6To8(c[1]);
            out[2] = Dac6To8(c[2]);
            out[3] = 255;
        }
    }
};

Web& W() {
    static Web w;
    return w;
}

}  // namespace

// ---- Console: the panel ----
void ConsoleClear() { W().ClearText(); }
void ConsolePrintLine(const std::string& s) { W().Put(s + "\n"); }
void ConsolePrint(const std::string& s) { W().Put(s); }
void ConsoleSetCursor(int row, int column) { W().MoveTo(row, column); }
// Every prompt is answered at once with Enter: the defaults.
bool ConsoleReadLine(std::string& line) {
    line.clear();
    W().Put("\n");
    return true;
}

// ---- Keyboard ----
std::string KeyboardPoll() {
    Web& w = W();
    if (w.keys.empty()) return "";
    std::string k = w.keys.front();
    w.keys.pop_front();
    return k;
}
// The page never waits: a key that is not there is Esc's place-holder.
std::string KeyboardWait() {
    const std::string k = KeyboardPoll();
    return k.empty() ? std::string(1, '\x1b') : k;
}

// ---- Video ----
bool VideoSetGraphicsMode() { return true; }
void VideoSetTextMode() {}
void VideoShowFrame(const uint8_t* bytes) {
    Web& w = W();
    w.screen.assign(bytes, bytes + scene.frame.bytes);
    w.screen_width = scene.frame.width;
    w.screen_height = scene.frame.height;
    std::memcpy(w.shown_dac, DacEntries(), 768);
    w.shown_angles[0] = scene.angle_x;
    w.shown_angles[1] = scene.angle_y;
    w.shown_angles[2] = scene.angle_z;
    w.shown_rate = scene.frame_rate;
    Web::Expand(w.screen.data(), scene.frame.bytes, w.shown_dac, w.rgba);
    JsPresent(w.rgba.data(), w.screen_width, w.screen_height);
}
bool VideoQuitRequested() { return false; }
int VideoPictureWidth() { return W().picture_width; }
const uint8_t* VideoScreen() { return W().screen.data(); }
void VideoSetCaption(const std::string& caption) { JsCaption(caption.c_str()); }
void VideoPreferTerminal() {}
void VideoSetTerminalColours(TerminalColours) {}
PointerTurn VideoTakePointerTurn() { return TakeWholeDegrees(W().turn_across, W().turn_down); }
std::string VideoTakeDroppedFile() {
    Web& w = W();
    if (w.drops.empty()) return "";
    std::string path = w.drops.front();
    w.drops.pop_front();
    w.BeginLoad();
    return path;
}
void VideoShowHelp(bool shown) {
    W().help_shown = shown;
    JsHelp(shown);
}
void VideoShowMessage(const std::string& text) { JsMessage(text.c_str()); }

// ---- Timer ----
// Seconds since local midnight at the first reading, then the page's
// monotonic clock added, as the native clock does.
float TimerSeconds() {
    static double start_of_day = -1.0, start_ms = 0.0;
    const double now_ms = emscripten_get_now();
    if (start_of_day < 0.0) {
        const time_t now = time(nullptr);
        std::tm local;
        localtime_r(&now, &local);
        start_of_day = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
        start_ms = now_ms;
    }
    return static_cast<float>(start_of_day + (now_ms - start_ms) / 1000.0);
}
void PaceFrame(int) {}

// ---- Screenshots (shell/screenshot.h): a download instead of a file, so
// the web build has no libpng and writes no files ----
void SetScreenshotFolder(const std::string&) {}
std::string SaveScreenshot(const uint8_t* frame, const uint8_t* dac, std::string&) {
    Web& w = W();
    char name[32];
    std::snprintf(name, sizeof name, "veltrix-%04d.png", ++w.screenshots);
    // The frame on the screen, at its size.
    Web::Expand(frame, w.screen_width * w.screen_height, dac, w.download);
    JsDownloadPng(w.download.data(), w.screen_width, w.screen_height, name);
    return name;
}
void TakeScreenshot() {
    std::string error;
    const std::string name = SaveScreenshot(VideoScreen(), DacEntries(), error);
    ConsolePrint(name + "\n");
    VideoShowMessage("saved " + name);
}

namespace web {

void PushKey(const std::string& key) { W().keys.push_back(key); }
int PendingKeys() { return static_cast<int>(W().keys.size()); }
int PendingDrops() { return static_cast<int>(W().drops.size()); }
void PushDroppedFile(const std::string& path) { W().drops.push_back(path); }
void AddPointerTurn(float across, float down) {
    W().turn_across += across;
    W().turn_down += down;
}
void FlushText() {
    Web& w = W();
    if (!w.text_changed) return;
    w.text_changed = false;
    std::string all;
    for (int r = 0; r < kRows; ++r) {
        std::string line(w.text[r], kColumns);
        line.erase(line.find_last_not_of(' ') + 1);
        all += line + "\n";
    }
    while (all.size() > 1 && all[all.size() - 1] == '\n' && all[all.size() - 2] == '\n') all.pop_back();
    JsShowText(all.c_str());
}
bool HelpShown() { return W().help_shown; }
const uint8_t* ShownDac() { return W().shown_dac; }
const uint8_t* ShownRgba() { return W().rgba.data(); }
int ShownWidth() { return W().screen_width; }
int ShownHeight() { return W().screen_height; }
void SetPictureWidth(int width) { W().picture_width = width < kScreenWidth ? kScreenWidth : width; }
const int16_t* ShownAngles() { return W().shown_angles; }
int16_t ShownRate() { return W().shown_rate; }

}  // namespace web
}  // namespace vx
