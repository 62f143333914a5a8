/*
 * Turns a frame of palette indices into 32-bit pixels by making a table of 256 finished colours
 * from the DAC and looking each pixel up in it. ExpandFrame keeps the frame's size; LetterboxFrame
 * blackens the output, finds the 4:3 area and has ScaleFrame fill it. The frame's size comes from
 * the shared scene.frame, so it must match the buffer passed in.
 */
#include "platform/frame_present.h"

#include "core/scene_state.h"
#include "core/vector_types.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace vx {

void DacColours(const uint8_t* dac, uint32_t colours[256]) {
    // Each entry is three bytes, so colour 2 is read from dac[6], dac[7] and dac[8]; the top byte
    // is set to opaque.
    for (int i = 0; i < 256; ++i)
        colours[i] = 0xFF000000u | uint32_t{Dac6To8(dac[3 * i])} << 16 | uint32_t{Dac6To8(dac[3 * i + 1])} << 8 |
                     Dac6To8(dac[3 * i + 2]);
}

void ExpandFrame(const uint8_t* frame, const uint8_t* dac, uint32_t* pixels) {
    // The DAC once as a table of finished pixels; then one lookup a pixel.
    uint32_t colour[256];
    DacColours(dac, colour);
    const int kPixels = scene.frame.bytes;  // a multiple of 16
    // Sixteen pixels at a time, written as four 16-byte stores: single
    // 4-byte stores would be the bottleneck.
    using simd::U4;
    // The lowest byte of w is the leftmost of its four pixels, as a little-endian load puts it.
    auto four = [&colour](uint32_t w) {
        return U4{colour[w & 0xFF], colour[(w >> 8) & 0xFF], colour[(w >> 16) & 0xFF], colour[w >> 24]};
    };
    for (int k = 0; k < kPixels; k += 16) {
        const U4 bytes = simd::Load<U4>(frame + k);
        uint32_t* to = pixels + k;
        simd::Store(to, four(bytes[0]));
        simd::Store(to + 4, four(bytes[1]));
        simd::Store(to + 8, four(bytes[2]));
        simd::Store(to + 12, four(bytes[3]));
    }
}

void ScaleFrame(const uint8_t* frame, const uint32_t colours[256], uint32_t* out, int pitch, int width, int height) {
    if (width <= 0 || height <= 0) return;
    // The source column of every output column, made when a size changes.
    const int source_width = scene.frame.width, source_height = scene.frame.height;
    static std::vector<uint16_t> column;
    static int column_source = 0;
    // The table stays from call to call and depends only on these two widths; a change of either
    // makes it anew.
    if (static_cast<int>(column.size()) != width || column_source != source_width) {
        column.resize(static_cast<size_t>(width));
        column_source = source_width;
        // From 320 to 640 columns, x = 5 takes source column 5 * 320 / 640 = 2. The product is
        // 64-bit so that it cannot overflow.
        for (int x = 0; x < width; ++x)
            column[static_cast<size_t>(x)] = static_cast<uint16_t>(int64_t{x} * source_width / width);
    }
    const uint16_t* from = column.data();
    // No source row is -1, so the first row is always looked up and last_row is set before a copy
    // needs it.
    int last_source = -1;
    uint32_t* last_row = nullptr;
    for (int y = 0; y < height; ++y) {
        uint32_t* row = out + static_cast<ptrdiff_t>(y) * pitch;
        const int source = static_cast<int>(int64_t{y} * source_height / height);
        if (source == last_source) {
            // A repeated source row: a copy of the row above.
            std::memcpy(row, last_row, sizeof(uint32_t) * static_cast<size_t>(width));
        } else {
            const uint8_t* src = frame + static_cast<ptrdiff_t>(source_width) * source;
            for (int x = 0; x < width; ++x) row[x] = colours[src[from[x]]];
        }
        last_source = source;
        last_row = row;
    }
}

PictureArea LetterboxedPicture(int out_w, int out_h) {
    PictureArea r;
    // Compares out_w / out_h with 4 / 3 without dividing. 1920 x 1080 gives 5760 > 4320: the
    // height is kept, the width is 1440 and x is 240. 600 x 800 keeps its width, with height 450
    // and y 175.
    if (static_cast<int64_t>(out_w) * 3 > static_cast<int64_t>(out_h) * 4) {
        r.h = out_h;
        r.w = static_cast<int>(int64_t{out_h} * 4 / 3);
    } else {
        r.w = out_w;
        r.h = static_cast<int>(int64_t{out_w} * 3 / 4);
    }
    r.x = (out_w - r.w) / 2;
    r.y = (out_h - r.h) / 2;
    return r;
}

void LetterboxFrame(const uint8_t* frame, const uint8_t* dac, uint32_t* out, int out_w, int out_h) {
    std::fill(out, out + static_cast<ptrdiff_t>(out_w) * out_h, 0xFF000000u);
    uint32_t colours[256];
    DacColours(dac, colours);
    const PictureArea r = LetterboxedPicture(out_w, out_h);
    // Starts at the picture's top left pixel but steps by the whole output's width, so the bars at
    // the sides stay black.
    ScaleFrame(frame, colours, out + static_cast<ptrdiff_t>(r.y) * out_w + r.x, out_w, r.w, r.h);
}

}  // namespace vx
