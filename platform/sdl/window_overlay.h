// What the window draws over the presented picture, never into the frame:
// the key help and a one-line message.
#pragma once

#include <SDL.h>

#include <string>

namespace vx::overlay {

// Over the picture's rectangle of the window's surface: the help when
// `help`, and `message` unless it is empty. Without the font, nothing.
void Draw(SDL_Surface* surface, const SDL_Rect& picture, bool help, const std::string& message);

// Frees the fonts and the lines drawn with them.
void Close();

}  // namespace vx::overlay
