// The graphics mode as an SDL2 window: the 320 x 200 frame shown through the
// DAC, stretched to the 4:3 shape of a VGA monitor, letterboxed in a
// resizable window (F11 or Alt+Enter: full screen), nearest-neighbour
// scaling, no vsync. Without a window system, the terminal view instead.
#include <SDL.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>

#include "platform/dac.h"
#include "platform/frame_present.h"
#include "platform/keyboard.h"
#include "platform/sdl/sdl_window.h"
#include "platform/sdl/terminal_screen.h"
#include "platform/video.h"

namespace vx {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

struct Window {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    std::deque<std::string> keys;
    std::string caption = "Veltrix";
    bool initialised = false;
    bool quit = false;
};

Window w;
bool prefer_terminal = false;
uint8_t screen[kWidth * kHeight];  // the last frame shown, for screenshots

void Close() {
    if (w.texture) SDL_DestroyTexture(w.texture);
    if (w.renderer) SDL_DestroyRenderer(w.renderer);
    if (w.window) SDL_DestroyWindow(w.window);
    if (w.initialised) SDL_Quit();
    w.initialised = false;
    w.texture = nullptr;
    w.renderer = nullptr;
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

void ToggleFullScreen() {
    const bool full = (SDL_GetWindowFlags(w.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(w.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void TakeEvent(const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT: w.quit = true; break;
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

// The largest 4:3 rectangle centred in the output.
SDL_Rect PictureRect() {
    int out_w = kWidth, out_h = kHeight;
    SDL_GetRendererOutputSize(w.renderer, &out_w, &out_h);
    SDL_Rect r;
    if (static_cast<int64_t>(out_w) * 3 > static_cast<int64_t>(out_h) * 4) {
        r.h = out_h;
        r.w = out_h * 4 / 3;
    } else {
        r.w = out_w;
        r.h = out_w * 3 / 4;
    }
    r.x = (out_w - r.w) / 2;
    r.y = (out_h - r.h) / 2;
    return r;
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
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    w.initialised = true;
    w.window = SDL_CreateWindow(w.caption.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 720,
                                SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (w.window) {
        w.renderer = SDL_CreateRenderer(w.window, -1, 0);
        if (!w.renderer) w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (w.renderer)
        w.texture = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kWidth,
                                      kHeight);
    if (!w.texture) {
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
    std::memset(screen, 0, sizeof screen);
    if (!prefer_terminal && OpenWindow()) return true;
    // No window system (a console, a login over SSH): the terminal itself.
    return term::Open();
}

void VideoSetTextMode() {
    term::Close();
    Close();
}

void VideoShowFrame(const uint8_t* bytes) {
    std::memcpy(screen, bytes, sizeof screen);
    if (term::Active()) term::Show(screen);
    if (!w.texture) return;
    // One streaming-texture update: straight into the texture when its rows
    // are packed, else through a buffer of the whole frame.
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(w.texture, nullptr, &pixels, &pitch) == 0) {
        if (pitch == kWidth * 4) {
            ExpandFrame(bytes, DacEntries(), static_cast<uint32_t*>(pixels));
        } else {
            static uint32_t expanded[kWidth * kHeight];
            ExpandFrame(bytes, DacEntries(), expanded);
            for (int y = 0; y < kHeight; ++y)
                std::memcpy(static_cast<uint8_t*>(pixels) + y * pitch, expanded + y * kWidth, kWidth * 4);
        }
        SDL_UnlockTexture(w.texture);
    }
    SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 255);
    SDL_RenderClear(w.renderer);
    const SDL_Rect dst = PictureRect();
    SDL_RenderCopy(w.renderer, w.texture, nullptr, &dst);
    SDL_RenderPresent(w.renderer);
}

bool VideoQuitRequested() {
    if (w.window) PumpEvents();
    return w.quit;
}

const uint8_t* VideoScreen() { return screen; }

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
    }
    term::SetTitle(caption);
}

void VideoPreferTerminal() { prefer_terminal = true; }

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
