// The graphics mode as an SDL2 window: the 320 x 200 frame shown through the
// DAC, stretched to the 4:3 shape of a VGA monitor, letterboxed in a
// resizable window (F11 or Alt+Enter: full screen), nearest-neighbour
// scaling. The picture is scaled here, straight into the window's surface:
// a GL renderer would cost far more than the frame (on a machine without a
// GPU its software rasteriser runs a thread per core). Without a window
// system, the terminal view instead.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/scene_state.h"
#include "platform/dac.h"
#include "platform/frame_present.h"
#include "platform/interruption.h"
#include "platform/keyboard.h"
#include "platform/sdl/sdl_window.h"
#include "platform/sdl/terminal_screen.h"
#include "platform/sdl/window_overlay.h"
#include "platform/video.h"

namespace vx {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

struct Window {
    SDL_Window* window = nullptr;
    std::deque<std::string> keys;
    std::deque<std::string> dropped;
    std::string caption = "Veltrix";
    bool initialised = false;
    bool quit = false;
    SDL_Rect picture{0, 0, 320, 200};  // where the last frame went
    float turn_across = 0.0f, turn_down = 0.0f;  // degrees dragged, not yet taken
    bool help = false;
    bool own_full_screen = false;  // covering the display without a window manager
    SDL_Rect windowed{};           // where the window was before that
    std::string message;
    uint64_t message_until = 0;  // SDL ticks
};

Window w;
bool prefer_terminal = false;
std::vector<uint8_t> screen(kWidth * kHeight);  // the last frame shown, for screenshots
uint8_t terminal_frame[kWidth * kHeight];       // what the terminal shows: detail 1

void Close() {
    overlay::Close();
    if (w.window) SDL_DestroyWindow(w.window);
    if (w.initialised) SDL_Quit();
    w.initialised = false;
    w.window = nullptr;
}

// Keys that give no text get a two-character code (zero byte, PC scan
// code), as function and cursor keys did, so that they match no command;
// 0 for the keys that give text.
unsigned char ScanCodeOf(SDL_Keycode k) {
    if (k >= SDLK_F1 && k <= SDLK_F10) return static_cast<unsigned char>(kScanF1 + (k - SDLK_F1));
    switch (k) {
    case SDLK_F11: return kScanF11;
    case SDLK_F12: return kScanF12;
    case SDLK_UP: return kScanUp;
    case SDLK_DOWN: return kScanDown;
    case SDLK_LEFT: return kScanLeft;
    case SDLK_RIGHT: return kScanRight;
    case SDLK_HOME: return kScanHome;
    case SDLK_END: return kScanEnd;
    case SDLK_PAGEUP: return kScanPageUp;
    case SDLK_PAGEDOWN: return kScanPageDown;
    case SDLK_INSERT: return kScanInsert;
    case SDLK_DELETE: return kScanDelete;
    default: return 0;
    }
}

// The window's X display and window; false on another window system.
bool X11Window(Display*& display, ::Window& window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w.window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    display = info.info.x11.display;
    window = info.info.x11.window;
    return true;
}

// Whether a window manager runs on the window's X display (it names its
// check window on the root window); true elsewhere.
bool WindowManagerRuns() {
    Display* display = nullptr;
    ::Window window = 0;
    if (!X11Window(display, window)) return true;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                          &format, &items, &left, &data) == Success &&
                       type == XA_WINDOW && items == 1;
    if (data) XFree(data);
    return found;
}

void ToggleFullScreen() {
    if (WindowManagerRuns()) {
        const bool full = (SDL_GetWindowFlags(w.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
        SDL_SetWindowFullscreen(w.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        return;
    }
    // No window manager to make the window full screen: the window itself
    // covers the display, borderless, and goes back to where it was.
    if (!w.own_full_screen) {
        SDL_GetWindowPosition(w.window, &w.windowed.x, &w.windowed.y);
        SDL_GetWindowSize(w.window, &w.windowed.w, &w.windowed.h);
        SDL_Rect display;
        if (SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(w.window), 0), &display) != 0) return;
        SDL_SetWindowBordered(w.window, SDL_FALSE);
        SDL_SetWindowPosition(w.window, display.x, display.y);
        SDL_SetWindowSize(w.window, display.w, display.h);
        w.own_full_screen = true;
    } else {
        SDL_SetWindowBordered(w.window, SDL_TRUE);
        SDL_SetWindowSize(w.window, w.windowed.w, w.windowed.h);
        SDL_SetWindowPosition(w.window, w.windowed.x, w.windowed.y);
        w.own_full_screen = false;
    }
}

void TakeEvent(const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT: w.quit = true; break;
    case SDL_MOUSEMOTION:
        // One degree for each pixel of the 320 x 200 picture dragged over.
        if (e.motion.state & SDL_BUTTON_LMASK) {
            w.turn_across += static_cast<float>(e.motion.xrel) * kWidth / static_cast<float>(std::max(w.picture.w, 1));
            w.turn_down += static_cast<float>(e.motion.yrel) * kHeight / static_cast<float>(std::max(w.picture.h, 1));
        }
        break;
    case SDL_MOUSEWHEEL: {
        // Each notch as the zoom key, away from the user zooming in.
        int notches = e.wheel.y;
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
        for (; notches > 0; --notches) w.keys.emplace_back("+");
        for (; notches < 0; ++notches) w.keys.emplace_back("-");
        break;
    }
    case SDL_DROPFILE:
        if (e.drop.file) {
            w.dropped.emplace_back(e.drop.file);
            SDL_free(e.drop.file);
        }
        break;
    case SDL_TEXTINPUT:
        // Characters, not key positions: '+' is the + character on any layout.
        for (const char* p = e.text.text; *p; ++p)
            if (*p >= 32 && *p < 127) w.keys.emplace_back(1, *p);
        break;
    case SDL_KEYDOWN: {
        const SDL_Keycode k = e.key.keysym.sym;
        const bool enter = k == SDLK_RETURN || k == SDLK_KP_ENTER;
        // Window matters, not keys of the viewer: held down, they do not repeat.
        if (k == SDLK_F11 || (enter && (e.key.keysym.mod & KMOD_ALT))) {
            if (!e.key.repeat) ToggleFullScreen();
        } else if (k == SDLK_ESCAPE) w.keys.emplace_back(1, '\x1b');
        else if (enter) w.keys.emplace_back(1, '\r');
        else if (k == SDLK_BACKSPACE) w.keys.emplace_back(1, '\b');
        else if (k == SDLK_TAB) w.keys.emplace_back(1, '\t');
        else if (const unsigned char scan = ScanCodeOf(k)) w.keys.push_back(ExtendedKey(scan));
        break;
    }
    default: break;
    }
}

void PumpEvents() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) TakeEvent(e);
}

SDL_Rect PictureRect(int out_w, int out_h) {
    const PictureArea a = LetterboxedPicture(out_w, out_h);
    return SDL_Rect{a.x, a.y, a.w, a.h};
}

// Only the window systems named by DISPLAY and WAYLAND_DISPLAY, unless
// SDL_VIDEODRIVER asks for another: left to itself SDL goes on to the
// console's graphics device (over SSH as root: the machine's own screen)
// and at last to an invisible offscreen window where no key ever arrives.
const char* WindowSystems() {
    const char* display = SDL_getenv("DISPLAY");
    const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
    const bool x11 = display && *display, way = wayland && *wayland;
    return x11 && way ? "x11,wayland" : x11 ? "x11" : way ? "wayland" : nullptr;
}

bool OpenWindow() {
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if (!asked || !*asked) {
        const char* systems = WindowSystems();
        if (!systems) return false;
        SDL_SetHint(SDL_HINT_VIDEODRIVER, systems);
    }
    // The window system's own framebuffer (shared memory on X11), not one
    // that SDL would draw through a GL renderer.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    w.initialised = true;
    w.window = SDL_CreateWindow(w.caption.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 720,
                                SDL_WINDOW_RESIZABLE);
    if (!w.window || !SDL_GetWindowSurface(w.window)) {
        Close();
        return false;
    }
    w.keys.clear();
    w.quit = false;
    SDL_StartTextInput();
    SDL_RaiseWindow(w.window);
    return true;
}

}  // namespace

bool VideoSetGraphicsMode() {
    if (w.window || term::Active()) return true;
    std::fill(screen.begin(), screen.end(), uint8_t{0});
    if (!prefer_terminal && OpenWindow()) return true;
    // No window system (a console, a login over SSH): the terminal itself,
    // which names the display that could not be opened, if one was named.
    return term::Open(!prefer_terminal);
}

void VideoSetTextMode() {
    term::Close();
    Close();
}

void VideoShowFrame(const uint8_t* bytes) {
    screen.assign(bytes, bytes + scene.frame.bytes);
    if (term::Active()) {
        // The terminal's cells are coarser than even the detail-1 frame:
        // it shows every K-th pixel of a finer one.
        const int k = scene.frame.detail, width = scene.frame.width;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) terminal_frame[kWidth * y + x] = bytes[width * (k * y) + k * x];
        term::Show(terminal_frame);
    }
    if (!w.window) return;
    // The surface of the window's current size (a new one after a resize).
    SDL_Surface* surface = SDL_GetWindowSurface(w.window);
    if (!surface) return;
    const SDL_Rect r = PictureRect(surface->w, surface->h);
    // The bars beside or above and below the picture.
    const SDL_Rect bars[2] = {r.w < surface->w ? SDL_Rect{0, 0, r.x, surface->h} : SDL_Rect{0, 0, surface->w, r.y},
                              r.w < surface->w ? SDL_Rect{r.x + r.w, 0, surface->w - r.x - r.w, surface->h}
                                               : SDL_Rect{0, r.y + r.h, surface->w, surface->h - r.y - r.h}};
    SDL_FillRects(surface, bars, 2, SDL_MapRGB(surface->format, 0, 0, 0));
    uint32_t colours[256];
    DacColours(DacEntries(), colours);
    if (surface->format->BytesPerPixel == 4) {
        if (surface->format->format != SDL_PIXELFORMAT_RGB888 && surface->format->format != SDL_PIXELFORMAT_ARGB8888)
            for (uint32_t& c : colours) c = SDL_MapRGB(surface->format, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
        if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
        uint32_t* pixels = static_cast<uint32_t*>(surface->pixels);
        const int pitch = surface->pitch / 4;
        ScaleFrame(bytes, colours, pixels + static_cast<ptrdiff_t>(r.y) * pitch + r.x, pitch, r.w, r.h);
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    } else {
        // Another depth (rare): the picture at its size, then a scaled blit.
        static std::vector<uint32_t> expanded;
        expanded.resize(static_cast<size_t>(scene.frame.bytes));
        ExpandFrame(bytes, DacEntries(), expanded.data());
        SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormatFrom(expanded.data(), scene.frame.width, scene.frame.height,
                                                                32, scene.frame.width * 4, SDL_PIXELFORMAT_ARGB8888);
        if (frame) {
            SDL_Rect to = r;
            SDL_BlitScaled(frame, nullptr, surface, &to);
            SDL_FreeSurface(frame);
        }
    }
    w.picture = r;
    if (!w.message.empty() && SDL_GetTicks64() >= w.message_until) w.message.clear();
    overlay::Draw(surface, r, w.help, w.message);
    SDL_UpdateWindowSurface(w.window);
}

bool VideoQuitRequested() {
    if (w.window) PumpEvents();
    // A caught Ctrl-C or kill (CatchInterruptions) ends the loop as closing does.
    return w.quit || InterruptionSignal() != 0;
}

int VideoPictureWidth() {
    if (!w.window) return 0;
    int width = 0, height = 0;
    SDL_GetWindowSize(w.window, &width, &height);
    return LetterboxedPicture(width, height).w;
}

const uint8_t* VideoScreen() {
    if (screen.size() != static_cast<size_t>(scene.frame.bytes)) screen.assign(static_cast<size_t>(scene.frame.bytes), 0);
    return screen.data();
}

namespace {

// WM_NAME as a Latin-1 STRING, the type every window tool reads (SDL gives
// it the locale's encoding, which tools in the C locale cannot match); the
// full UTF-8 title stays in _NET_WM_NAME, which window managers show.
void SetPlainWindowName(const std::string& caption) {
    Display* display = nullptr;
    ::Window window = 0;
    if (!X11Window(display, window)) return;
    std::string plain;
    for (size_t i = 0; i < caption.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(caption[i]);
        if (c < 0x80) {
            plain += static_cast<char>(c);
        } else if (caption.compare(i, 3, "\u2014") == 0) {
            plain += '-';
            i += 2;
        } else if ((c & 0xC0) == 0xC0) {
            plain += '?';  // another character: its lead byte only
        }
    }
    XChangeProperty(display, window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
    XFlush(display);
}

}  // namespace

void VideoSetCaption(const std::string& caption) {
    if (caption == w.caption) return;
    w.caption = caption;
    if (w.window) {
        // The window system takes the UTF-8 title (its dashes) only from a
        // program whose character type is UTF-8; the rest of the program
        // keeps the C locale.
        const std::string saved = std::setlocale(LC_CTYPE, nullptr);
        const bool utf8 = std::setlocale(LC_CTYPE, "C.UTF-8") || std::setlocale(LC_CTYPE, "en_US.UTF-8");
        SDL_SetWindowTitle(w.window, caption.c_str());
        if (utf8) std::setlocale(LC_CTYPE, saved.c_str());
        SetPlainWindowName(caption);
    }
    term::SetTitle(caption);
}

void VideoPreferTerminal() { prefer_terminal = true; }

PointerTurn VideoTakePointerTurn() { return TakeWholeDegrees(w.turn_across, w.turn_down); }

std::string VideoTakeDroppedFile() {
    if (w.dropped.empty()) return "";
    std::string path = w.dropped.front();
    w.dropped.pop_front();
    return path;
}

void VideoShowHelp(bool shown) { w.help = shown; }

void VideoShowMessage(const std::string& text) {
    if (term::Active()) term::ShowMessage(text);
    w.message = text;
    w.message_until = SDL_GetTicks64() + 2000;
}

namespace sdl {

bool WindowOpen() { return w.window != nullptr; }

std::string PollKey() {
    PumpEvents();
    if (w.keys.empty()) return "";
    std::string k = w.keys.front();
    w.keys.pop_front();
    return k;
}

std::string WaitKey() {
    while (w.keys.empty() && !w.quit) {
        SDL_Event e;
        if (!SDL_WaitEvent(&e)) break;
        TakeEvent(e);
    }
    if (w.keys.empty()) return std::string(1, '\x1b');
    std::string k = w.keys.front();
    w.keys.pop_front();
    return k;
}

}  // namespace sdl
}  // namespace vx
