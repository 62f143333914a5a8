// The keys and the mouse, as the viewer lists them (--help, the window's
// help): one table, so that the two lists cannot drift apart.
#pragma once

namespace vx {

struct KeyHelpLine {
    const char* keys;
    const char* effect;
};

inline constexpr KeyHelpLine kKeyHelp[] = {
    {"Q / A", "spin faster / slower about x"},
    {"W / S", "spin faster / slower about y"},
    {"E / D", "spin faster / slower about z"},
    {"X", "stop turning"},
    {"1 2 3", "dots, wireframe, antialiased wireframe"},
    {"4 5 6", "flat, Gouraud, Phong shading"},
    {"7 / 8", "environment mapping / bilinear"},
    {"9 / 0", "texture mapping / bilinear"},
    {"+ / -", "zoom in / out (or the mouse wheel)"},
    {"O / P", "previous / next colour table"},
    {"drag", "turn the object with the mouse"},
    {"drop", "a file: the new object or map"},
    {"PgDn/PgUp", "next / previous of the objects named"},
    {"F11", "full screen (or Alt+Enter)"},
    {"F12", "save the picture as a PNG"},
    {"H / F1", "show or hide this help"},
    {"Esc", "hide this help; else quit"},
};

}  // namespace vx
