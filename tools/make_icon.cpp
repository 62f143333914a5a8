// make_icon: a square icon of a frame drawn by veltrix-render (--raw and
// --dac), for the desktop files; built with the project, not installed.
//
// The object's bounding box (every pixel but palette index 0, the cleared
// background) is cut out with a margin, as a VGA monitor showed it (a pixel
// 1.2 times as tall as wide: 320 x 200 at 4:3), and area-averaged to
// SIZE x SIZE; the background is transparent.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/frame_present.h"  // Dac6To8

namespace {

constexpr int kWidth = 320, kHeight = 200;
constexpr double kPixelHeight = 1.2;  // 4:3 / 320:200
constexpr double kMargin = 1.0 / 16;  // of the side, each way

bool ReadExactly(const char* path, std::vector<unsigned char>& bytes, size_t size) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    bytes.assign(size + 1, 0);
    const size_t n = std::fread(bytes.data(), 1, size + 1, f);
    std::fclose(f);
    bytes.resize(size);
    return n == size;
}

bool PutPng(std::FILE* f, int size, const std::vector<unsigned char>& rgba) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < size; ++y) png_write_row(png, rgba.data() + static_cast<size_t>(y) * size * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fflush(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: make_icon RAW DAC SIZE OUTPUT.png\n");
        return 2;
    }
    const int size = std::atoi(argv[3]);
    if (size < 1 || size > 4096) {
        std::fprintf(stderr, "make_icon: bad size %s\n", argv[3]);
        return 2;
    }
    std::vector<unsigned char> frame, dac;
    if (!ReadExactly(argv[1], frame, kWidth * kHeight) || !ReadExactly(argv[2], dac, 768)) {
        std::fprintf(stderr, "make_icon: %s and %s must be a 64000-byte frame and a 768-byte DAC\n", argv[1], argv[2]);
        return 1;
    }

    int x0 = kWidth, x1 = -1, y0 = kHeight, y1 = -1;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (frame[y * kWidth + x] != 0) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    if (x1 < 0) {
        std::fprintf(stderr, "make_icon: %s holds no object\n", argv[1]);
        return 1;
    }
    // The square, in frame columns; rows are kPixelHeight columns tall.
    const double box_w = x1 + 1 - x0, box_h = (y1 + 1 - y0) * kPixelHeight;
    const double side = std::max(box_w, box_h) / (1 - 2 * kMargin);
    const double left = (x0 + x1 + 1) / 2.0 - side / 2, top = (y0 + y1 + 1) / 2.0 - side / 2 / kPixelHeight;
    const double step_x = side / size, step_y = side / kPixelHeight / size;

    // Each icon pixel: the frame pixels under it, weighted by the area they
    // cover; colours premultiplied by coverage, so edges blend into alpha.
    std::vector<unsigned char> rgba(static_cast<size_t>(size) * size * 4);
    for (int j = 0; j < size; ++j) {
        const double sy0 = top + j * step_y, sy1 = sy0 + step_y;
        for (int i = 0; i < size; ++i) {
            const double sx0 = left + i * step_x, sx1 = sx0 + step_x;
            double sum[4] = {0, 0, 0, 0};
            for (int y = std::max(0, static_cast<int>(sy0)); y < std::min(kHeight, static_cast<int>(sy1) + 1); ++y) {
                const double wy = std::min(sy1, y + 1.0) - std::max(sy0, static_cast<double>(y));
                for (int x = std::max(0, static_cast<int>(sx0)); x < std::min(kWidth, static_cast<int>(sx1) + 1);
                     ++x) {
                    const int c = frame[y * kWidth + x];
                    if (c == 0) continue;
                    const double w = wy * (std::min(sx1, x + 1.0) - std::max(sx0, static_cast<double>(x)));
                    if (w <= 0) continue;
                    for (int k = 0; k < 3; ++k) sum[k] += w * vx::Dac6To8(dac[3 * c + k]);
                    sum[3] += w;
                }
            }
            unsigned char* out = &rgba[(static_cast<size_t>(j) * size + i) * 4];
            const double area = step_x * step_y;
            if (sum[3] > 0)
                for (int k = 0; k < 3; ++k) out[k] = static_cast<unsigned char>(std::min(255.0, sum[k] / sum[3] + 0.5));
            out[3] = static_cast<unsigned char>(std::min(255.0, 255 * sum[3] / area + 0.5));
        }
    }
    std::string error;
    if (!vx::WriteWholeFile(argv[4], [&](std::FILE* f) { return PutPng(f, size, rgba); }, error)) {
        std::fprintf(stderr, "make_icon: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
