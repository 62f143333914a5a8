// The command-line options for the files a command names (the viewer,
// veltrix-render, veltrix-convert).
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "model/up_axis.h"
#include "shell/startup_dialogue.h"

namespace vx {

// Registers the file options on a CLI11 app, which fills in options as it parses. The flags and
// callbacks hold options by reference, so it must outlive the parsing. --crease and --up each pair
// a check, which refuses bad text with a message, with a callback that converts the text that
// passed. With maps or drawn false, --dither or --no-model-texture is not registered and its field
// keeps the value it came with.
inline void AddFileOptions(CLI::App& app, FileOptions& options, bool maps = true, bool drawn = true) {
    app.add_flag("--flip", options.flip,
                 "reverse the winding of every polygon (for meshes drawn inside out: other programs' .plg files "
                 "often use the other convention)");
    app.add_option_function<std::string>(
           "--crease",
           [&options](const std::string& text) {
               if (text == "off") {
                   // Both fields change together, so that "off" does not stand beside an angle;
                   // without --crease neither is touched.
                   options.crease_off = true;
                   options.crease.reset();
               } else {
                   options.crease_off = false;
                   // The check below has passed this text already, so stod finds a number here.
                   options.crease = std::stod(text);
               }
           },
           "split points where faces meet at more than DEG degrees, so that Gouraud and Phong keep hard edges "
           "hard; off to never split (default: off for .plg, 40 for other formats)")
        ->type_name("DEG|off")
        ->check(CLI::Validator(
            [](std::string& text) {
                // An empty string tells CLI11 that the text is good; any other is the error it
                // reports.
                if (text == "off") return std::string();
                try {
                    size_t used = 0;
                    const double v = std::stod(text, &used);
                    // stod stops at the first character it cannot use: "40x" gives 40 with used at
                    // 2 of 3, and is refused. "nan" parses but fails the range comparisons.
                    if (used == text.size() && v >= 0.0 && v <= 180.0) return std::string();
                } catch (const std::exception&) {
                }
                return "expected degrees from 0 to 180 or off, got \"" + text + "\"";
            },
            ""));
    app.add_option_function<std::string>(
           "--up", [&options](const std::string& text) { options.up = ParseUpAxis(text); },
           "which axis of a mesh of another format points up: +y, -y, +z, -z, +x or -x (default: +z for STL, "
           "+y for the others; a .plg keeps its own axes)")
        ->type_name("AXIS")
        ->check(CLI::Validator(
            [](std::string& text) {
                return ParseUpAxis(text) ? std::string()
                                         : "expected +x, -x, +y, -y, +z or -z, got \"" + text + "\"";
            },
            ""));
    if (maps) {
        app.add_flag("--dither", options.dither,
                     "dither pictures of other formats when they are reduced to the map's 256 colours (default: "
                     "off, as a map is looked at up close)");
    }
    if (drawn)
        app.add_flag_callback(
            "--no-model-texture", [&options] { options.model_texture = false; },
            "texture mapping (9 and 0) with the map and the flat projection, as for a .plg, even when the model has "
            "its own texture and texture coordinates (default: the model's own)");
}

}  // namespace vx
