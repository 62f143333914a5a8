#include "model/up_axis.h"

#include <cctype>

namespace vx {

std::optional<UpAxis> ParseUpAxis(const std::string& text) {
    std::string t = text;
    bool minus = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        minus = t[0] == '-';
        t.erase(0, 1);
    }
    if (t.size() != 1) return std::nullopt;
    switch (std::tolower(static_cast<unsigned char>(t[0]))) {
        case 'x': return minus ? UpAxis::kMinusX : UpAxis::kPlusX;
        case 'y': return minus ? UpAxis::kMinusY : UpAxis::kPlusY;
        case 'z': return minus ? UpAxis::kMinusZ : UpAxis::kPlusZ;
        default: return std::nullopt;
    }
}

UpAxis DefaultUpAxis(const std::string& extension) {
    return extension == ".stl" || extension == "stl" ? UpAxis::kPlusZ : UpAxis::kPlusY;
}

void ToViewerAxes(UpAxis up, float& x, float& y, float& z) {
    // First a turn that brings `up` to +y (the right-handed, y-up frame
    // whose front faces +z)...
    float a = x, b = y, c = z;
    switch (up) {
        case UpAxis::kPlusY: break;
        case UpAxis::kMinusY: b = -y, c = -z; break;       // half a turn about x
        case UpAxis::kPlusZ: b = z, c = -y; break;         // a quarter about x
        case UpAxis::kMinusZ: b = -z, c = y; break;
        case UpAxis::kPlusX: a = -y, b = x; break;         // a quarter about z
        case UpAxis::kMinusX: a = y, b = -x; break;
    }
    // ...then up to -z (screen up) and the front to -y (towards the viewer).
    x = a;
    y = -c;
    z = -b;
}

}  // namespace vx
