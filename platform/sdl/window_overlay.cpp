/*
 * Draws white text over darkened boxes on an SDL surface: the key help in the middle of the
 * picture and one message near its lower left corner. Each drawing first gets a font sized to the
 * picture's height, then renders the lines it lacks and blits the kept surfaces. Font and lines
 * share one file-wide state, and a change of size throws the lines away. Closing returns that
 * state to its start, so a later drawing initialises SDL_ttf and looks for the font again.
 */
#include "platform/sdl/window_overlay.h"

#include <SDL_ttf.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/key_help.h"

namespace vx::overlay {
namespace {

// Tried in this order; the first file that opens is used.
const char* const kFontFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/TTF/DejaVuSansMono.ttf",
    "/usr/share/fonts/dejavu/DejaVuSansMono.ttf",
};

// The kept lines belong to `font` at `size` and must be freed when either changes. `missing`
// remembers a failure, so that later frames do not try the files again before Close.
struct Fonts {
    bool started = false;
    bool missing = false;
    int size = 0;
    TTF_Font* font = nullptr;
    std::vector<SDL_Surface*> help;  // the help's lines at this size
    std::string message;
    SDL_Surface* message_line = nullptr;
};
Fonts fonts;

void FreeLines() {
    for (SDL_Surface* line : fonts.help) SDL_FreeSurface(line);
    fonts.help.clear();
    if (fonts.message_line) SDL_FreeSurface(fonts.message_line);
    fonts.message_line = nullptr;
    // With the text cleared, Draw sees its message as new and renders it at the new size.
    fonts.message.clear();
}

// The font at a size that suits the picture; false without one.
bool FontFor(int picture_height) {
    if (fonts.missing) return false;
    if (!fonts.started) {
        if (TTF_Init() != 0) {
            fonts.missing = true;
            return false;
        }
        fonts.started = true;
    }
    // A picture 480 high gives size 16; one 200 high would give 6 and is raised to 9.
    const int size = std::clamp(picture_height / 30, 9, 40);
    if (fonts.font && size == fonts.size) return true;
    FreeLines();
    if (fonts.font) TTF_CloseFont(fonts.font);
    fonts.font = nullptr;
    for (const char* file : kFontFiles)
        if ((fonts.font = TTF_OpenFont(file, size))) break;
    if (!fonts.font) {
        fonts.missing = true;
        return false;
    }
    fonts.size = size;
    return true;
}

SDL_Surface* Line(const char* text) {
    return TTF_RenderUTF8_Blended(fonts.font, text, SDL_Color{255, 255, 255, 255});
}

// Halves the brightness of a box of the surface, so that text over it reads.
void Darken(SDL_Surface* surface, SDL_Rect box) {
    // The pixel loop writes straight to memory, so the box must first be cut to the surface.
    SDL_Rect clip;
    if (!SDL_IntersectRect(&box, &surface->clip_rect, &clip)) return;
    if (surface->format->BytesPerPixel != 4) {
        SDL_FillRect(surface, &clip, SDL_MapRGB(surface->format, 0, 0, 0));
        return;
    }
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    const uint32_t keep = ~(surface->format->Rmask | surface->format->Gmask | surface->format->Bmask);
    // Shifting a whole pixel moves each component's low bit into its neighbour's top bit; the mask
    // drops those bits. With 8-bit components in 0xFFFFFF the mask is 0x7F7F7F, and 0xFF8040
    // becomes 0x7F4020.
    const uint32_t halves = ((surface->format->Rmask | surface->format->Gmask | surface->format->Bmask) >> 1) &
                            ~((surface->format->Rmask | surface->format->Gmask | surface->format->Bmask) & 0x80808080u);
    for (int y = clip.y; y < clip.y + clip.h; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) + y * surface->pitch);
        for (int x = clip.x; x < clip.x + clip.w; ++x) row[x] = (row[x] & keep) | ((row[x] >> 1) & halves);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
}

}  // namespace

void Draw(SDL_Surface* surface, const SDL_Rect& picture, bool help, const std::string& message) {
    if ((!help && message.empty()) || !FontFor(picture.h)) return;
    const int pad = fonts.size / 2;
    const int skip = TTF_FontLineSkip(fonts.font);
    if (help) {
        // Rendered once per font size. A line that failed stays as null and still takes up its
        // row.
        if (fonts.help.empty())
            for (const KeyHelpLine& line : kKeyHelp) {
                char text[96];
                std::snprintf(text, sizeof text, "%-10s %s", line.keys, line.effect);
                fonts.help.push_back(Line(text));
            }
        int width = 0;
        for (SDL_Surface* line : fonts.help)
            if (line) width = std::max(width, line->w);
        const int height = skip * static_cast<int>(fonts.help.size());
        SDL_Rect box{picture.x + (picture.w - width) / 2 - pad, picture.y + (picture.h - height) / 2 - pad,
                     width + 2 * pad, height + 2 * pad};
        Darken(surface, box);
        SDL_Rect at{box.x + pad, box.y + pad, 0, 0};
        for (SDL_Surface* line : fonts.help) {
            if (line) SDL_BlitSurface(line, nullptr, surface, &at);
            at.y += skip;
        }
    }
    if (!message.empty()) {
        if (message != fonts.message) {
            if (fonts.message_line) SDL_FreeSurface(fonts.message_line);
            fonts.message = message;
            fonts.message_line = Line(message.c_str());
        }
        if (SDL_Surface* line = fonts.message_line) {
            // The box ends `pad` above the picture's bottom edge: its height is skip + 2 * pad.
            SDL_Rect box{picture.x + pad, picture.y + picture.h - skip - 3 * pad, line->w + 2 * pad, skip + 2 * pad};
            Darken(surface, box);
            SDL_Rect at{box.x + pad, box.y + pad, 0, 0};
            SDL_BlitSurface(line, nullptr, surface, &at);
        }
    }
}

void Close() {
    FreeLines();
    if (fonts.font) TTF_CloseFont(fonts.font);
    if (fonts.started) TTF_Quit();
    fonts = Fonts();
}

}  // namespace vx::overlay
