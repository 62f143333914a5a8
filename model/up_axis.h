// Which axis of an imported mesh's file points up.
#pragma once

#include <optional>
#include <string>

namespace vx {

enum class UpAxis { kPlusX, kMinusX, kPlusY, kMinusY, kPlusZ, kMinusZ };

// "+y", "y", "-Z", ...; nothing for anything else.
std::optional<UpAxis> ParseUpAxis(const std::string& text);

// The file's own habit when none is named: z for STL (the 3D printers'),
// y for every other format.
UpAxis DefaultUpAxis(const std::string& extension);

// A point of the file, turned so that `up` points up, in the viewer's axes
// (x to the right, z down the screen, y into it). Proper turns only: the
// mesh is mirrored once, by the change to the viewer's left-handed frame,
// whichever axis is up.
void ToViewerAxes(UpAxis up, float& x, float& y, float& z);

}  // namespace vx
