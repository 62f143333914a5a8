// The graphics mode as an SDL2 window: the 320 x 200 frame shown through the
// DAC, stretched to the 4:3 shape of a VGA monitor, letterboxed in a
// resizable window, nearest-neighbour scaling, no vsync.
#include <SDL.h>

#include <cstdint>
#include <deque>
#include <string>

#include "platform/dac.h"
#include "platform/sdl/sdl_window.h"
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
    bool initialised = false;
    bool quit = false;
};

Window w;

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

// Keys that give no text get a two-character code (zero byte, scan code), as
// function and cursor keys did, so that they match no command.
bool IsTextlessKey(SDL_Keycode k) {
    return (k >= SDLK_F1 && k <= SDLK_F12) || k == SDLK_UP || k == SDLK_DOWN || k == SDLK_LEFT ||
           k == SDLK_RIGHT || k == SDLK_HOME || k == SDLK_END || k == SDLK_PAGEUP || k == SDLK_PAGEDOWN ||
           k == SDLK_INSERT || k == SDLK_DELETE;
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
        if (k == SDLK_ESCAPE) w.keys.emplace_back(1, '\x1b');
        else if (k == SDLK_RETURN || k == SDLK_KP_ENTER) w.keys.emplace_back(1, '\r');
        else if (k == SDLK_BACKSPACE) w.keys.emplace_back(1, '\b');
        else if (k == SDLK_TAB) w.keys.emplace_back(1, '\t');
        else if (IsTextlessKey(k)) {
            std::string code(1, '\0');
            code.push_back(static_cast<char>(e.key.keysym.scancode & 0xff));
            w.keys.push_back(code);
        }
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

}  // namespace

bool VideoSetGraphicsMode() {
    if (w.window) return true;
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    w.initialised = true;
    w.window = SDL_CreateWindow("Veltrix", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 720,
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

void VideoSetTextMode() { Close(); }

void VideoShowFrame(const uint8_t* bytes) {
    if (!w.texture) return;
    // The DAC as 8-bit colours; 256 entries, cheap enough to redo per frame.
    const uint8_t* dac = DacEntries();
    uint32_t colour[256];
    for (int i = 0; i < 256; ++i) {
        auto up = [](uint8_t c) { return static_cast<uint32_t>(((c << 2) | (c >> 4)) & 0xff); };
        colour[i] = 0xff000000u | up(dac[3 * i]) << 16 | up(dac[3 * i + 1]) << 8 | up(dac[3 * i + 2]);
    }
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(w.texture, nullptr, &pixels, &pitch) == 0) {
        for (int y = 0; y < kHeight; ++y) {
            uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
            const uint8_t* src = bytes + y * kWidth;
            for (int x = 0; x < kWidth; ++x) row[x] = colour[src[x]];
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
