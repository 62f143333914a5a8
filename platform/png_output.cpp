#include "platform/png_output.h"

#include <png.h>

#include <cstdio>
#include <vector>

namespace vx {

bool WriteFramePng(const std::string& path, const uint8_t* frame, const uint8_t* dac, int scale) {
    if (scale < 1) return false;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = WriteFramePng(f, frame, dac, scale);
    return std::fclose(f) == 0 && written;
}

bool WriteFramePng(std::FILE* f, const uint8_t* frame, const uint8_t* dac, int scale) {
    if (scale < 1) return false;
    const int w = 320 * scale, h = 200 * scale;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = frame + (y / scale) * 320;
        for (int x = 0; x < w; ++x) {
            const uint8_t* c = dac + src[x / scale] * 3;
            row[x * 3 + 0] = Dac6To8(c[0]);
            row[x * 3 + 1] = Dac6To8(c[1]);
            row[x * 3 + 2] = Dac6To8(c[2]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fflush(f) == 0 && !std::ferror(f);
}

}  // namespace vx
