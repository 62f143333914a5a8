/*
 * Turns a palette-indexed frame into an enlarged picture with black borders, in the byte layout an
 * encoder takes. PlanClipPicture fixes the scale and borders, ClipPictureBytes gives the buffer
 * size, and ConvertClipPicture fills that buffer. All three must work from the same ClipPicture,
 * and planning and converting from the same frame size, or rows would overrun.
 */
#include "tools/support/clip_picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/frame_present.h"

namespace vx {
namespace {

bool Planar(ClipPixels p) { return p == ClipPixels::kYuv444 || p == ClipPixels::kGbr; }
size_t PixelBytes(ClipPixels p) { return p == ClipPixels::kBgra ? 4 : 3; }

// Clamping comes before the cast, which would otherwise wrap an out-of-range value.
uint8_t Rounded(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// One row of the picture in one plane (or the packed row): black, then the
// frame's row (none: black) with each pixel `scale` times, then black.
void FillRow(const uint8_t* indices, int frame_w, const uint8_t (*colours)[4], const uint8_t* black,
             const ClipPicture& p, int plane, uint8_t* row) {
    // The right border takes whatever is left, so an odd spare pixel lands here: width 1921 with
    // 320 pixels at scale 6 gives left 0 and right 1.
    const int right = p.width - p.left - frame_w * p.scale;
    if (Planar(p.pixels)) {
        uint8_t* at = row;
        at = std::fill_n(at, p.left, black[plane]);
        if (indices) {
            for (int x = 0; x < frame_w; ++x) at = std::fill_n(at, p.scale, colours[indices[x]][plane]);
        } else {
            at = std::fill_n(at, frame_w * p.scale, black[plane]);
        }
        std::fill_n(at, right, black[plane]);
        return;
    }
    const size_t n = PixelBytes(p.pixels);
    uint8_t* at = row;
    auto put = [&](const uint8_t* colour, int count) {
        for (int k = 0; k < count; ++k, at += n) std::memcpy(at, colour, n);
    };
    put(black, p.left);
    if (indices) {
        for (int x = 0; x < frame_w; ++x) put(colours[indices[x]], p.scale);
    } else {
        put(black, frame_w * p.scale);
    }
    put(black, right);
}

}  // namespace

size_t ClipPictureBytes(const ClipPicture& p) {
    // Three planes of one byte a pixel take as much as three packed bytes, so one formula serves
    // both layouts.
    return static_cast<size_t>(p.width) * static_cast<size_t>(p.height) * PixelBytes(p.pixels);
}

std::string PlanClipPicture(int frame_w, int frame_h, int scale, int width, int height, ClipPixels pixels,
                            ClipPicture& out) {
    out = ClipPicture{};
    out.pixels = pixels;
    // Width 0 means no size was asked for: the picture is exactly the scaled frame, without
    // borders.
    if (width == 0) {
        out.scale = scale;
        out.width = frame_w * scale;
        out.height = frame_h * scale;
        return "";
    }
    if (width > kMaxClipSide || height > kMaxClipSide || static_cast<long>(width) * height > kMaxClipPixels)
        return "--size " + std::to_string(width) + "x" + std::to_string(height) +
               " is too large for a video (at most 8192 on a side, 8192 x 4320 pixels)";
    // The largest whole scale that fits both ways; the scale argument is not used here. A 320x200
    // frame in 1920x1080 gets min(6, 5) = 5, so 1600x1000 with left 160 and top 40.
    const int fit = std::min(width / frame_w, height / frame_h);
    if (fit < 1)
        return "--size " + std::to_string(width) + "x" + std::to_string(height) + " is smaller than the frame (" +
               std::to_string(frame_w) + "x" + std::to_string(frame_h) + ")";
    out.scale = fit;
    out.width = width;
    out.height = height;
    out.left = (width - frame_w * fit) / 2;
    out.top = (height - frame_h * fit) / 2;
    return "";
}

void ClipColour(ClipPixels pixels, uint8_t r, uint8_t g, uint8_t b, uint8_t out[4]) {
    switch (pixels) {
    case ClipPixels::kYuv444: {
        // BT.709 in limited range: what players assume of tagged video.
        const double R = r / 255.0, G = g / 255.0, B = b / 255.0;
        const double y = 0.2126 * R + 0.7152 * G + 0.0722 * B;
        out[0] = Rounded(16 + 219 * y);
        // The divisors are 2 * (1 - 0.0722) and, for red, 2 * (1 - 0.2126), which bring each
        // difference to -0.5..0.5 and so the bytes to 16..240. Pure red has y = 0.2126 and becomes
        // 63, 102, 240.
        out[1] = Rounded(128 + 224 * (B - y) / 1.8556);
        out[2] = Rounded(128 + 224 * (R - y) / 1.5748);
        out[3] = 0;
        return;
    }
    case ClipPixels::kGbr:
        // The planes go in the order green, blue, red. The fourth byte is filler, as three planes
        // are written.
        out[0] = g, out[1] = b, out[2] = r, out[3] = 0;
        return;
    case ClipPixels::kRgb:
        out[0] = r, out[1] = g, out[2] = b, out[3] = 0;
        return;
    case ClipPixels::kBgra:
        out[0] = b, out[1] = g, out[2] = r, out[3] = 255;
        return;
    }
}

void ConvertClipPicture(const uint8_t* frame, int frame_w, int frame_h, const uint8_t* dac,
                        const ClipPicture& p, uint8_t* out) {
    // Each palette entry is converted once, not once per pixel. dac must hold 768 bytes, three for
    // each of the 256 indices.
    uint8_t colours[256][4];
    for (int i = 0; i < 256; ++i)
        ClipColour(p.pixels, Dac6To8(dac[3 * i]), Dac6To8(dac[3 * i + 1]), Dac6To8(dac[3 * i + 2]), colours[i]);
    uint8_t black[4];
    // Black is not zero bytes in every layout: it is 16, 128, 128 in YUV, and BGRA needs its
    // fourth byte at 255.
    ClipColour(p.pixels, 0, 0, 0, black);
    const int planes = Planar(p.pixels) ? 3 : 1;
    const size_t row_bytes = static_cast<size_t>(p.width) * (Planar(p.pixels) ? 1 : PixelBytes(p.pixels));
    const size_t plane_bytes = row_bytes * static_cast<size_t>(p.height);
    for (int plane = 0; plane < planes; ++plane) {
        // Planes follow one another with no padding between rows or planes.
        uint8_t* base = out + plane_bytes * static_cast<size_t>(plane);
        // The rows above and below the frame are black; each frame row is
        // drawn once and copied scale - 1 times.
        const int bottom = p.top + frame_h * p.scale;
        for (int y = 0; y < p.height; ++y) {
            uint8_t* row = base + row_bytes * static_cast<size_t>(y);
            if (y < p.top || y >= bottom) {
                // Only the first row of each border is drawn; the others copy the row above. Row 0
                // of a plane is drawn in either branch, so a copy never reaches back past the
                // plane's start.
                if (y == 0 || y == bottom) FillRow(nullptr, frame_w, colours, black, p, plane, row);
                else std::memcpy(row, row - row_bytes, row_bytes);
            } else if ((y - p.top) % p.scale == 0) {
                // With top 40 and scale 5, rows 40 to 44 show frame row 0 and row 45 starts frame
                // row 1.
                const uint8_t* indices = frame + static_cast<size_t>(frame_w) * static_cast<size_t>((y - p.top) / p.scale);
                FillRow(indices, frame_w, colours, black, p, plane, row);
            } else {
                std::memcpy(row, row - row_bytes, row_bytes);
            }
        }
    }
}

}  // namespace vx
