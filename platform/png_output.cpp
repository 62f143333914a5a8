/*
 * Writes the frame as a PNG through libpng, as RGB or as palette indices, scaled by a whole number
 * or letterboxed into a given size. The forms that take a path hand WriteWholeFile a function that
 * writes to the open stream; the others write to the caller's stream and leave it open. The
 * whole-number forms share WritePng, which asks a callback for each row and draws libpng's memory
 * from a cache kept for each thread.
 */
#include "platform/png_output.h"

#include "core/scene_state.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/atomic_file.h"

namespace vx {
namespace {

// libpng and zlib take the same few large blocks for every file and give
// them back at its end, where the heap would shrink and grow again (with
// page faults) frame after frame; kept here, they are used again. Each block
// holds its size in front.
class BlockCache {
public:
    // Only blocks that were given back are in free_; those still in use belong to whoever took
    // them.
    ~BlockCache() {
        for (Header* h : free_) std::free(h);
    }
    void* Take(size_t size) {
        for (size_t i = 0; i < free_.size(); ++i) {
            // Only an exact size fits: a kept block of 8192 bytes does not serve a request for
            // 8000.
            if (free_[i]->size != size) continue;
            Header* h = free_[i];
            // The last block fills the gap; order does not matter here, and nothing has to be
            // shifted.
            free_[i] = free_.back();
            free_.pop_back();
            // The caller gets the memory just after the header; Give steps back by one header to
            // find the size again.
            return h + 1;
        }
        auto* h = static_cast<Header*>(std::malloc(sizeof(Header) + size));
        if (!h) return nullptr;
        h->size = size;
        return h + 1;
    }
    void Give(void* p) {
        if (!p) return;
        Header* h = static_cast<Header*>(p) - 1;
        // At most 32 blocks are kept, which bounds both the memory held and the search in Take.
        if (free_.size() < kKept) {
            free_.push_back(h);
        } else {
            std::free(h);
        }
    }

private:
    // Aligned to 16 so that the header takes 16 bytes and the memory after it is aligned as well
    // as the block itself.
    struct alignas(16) Header {
        size_t size;
    };
    static constexpr size_t kKept = 32;
    std::vector<Header*> free_;
};

// One for each thread, so no lock is needed; WritePng makes and destroys its libpng structures in
// one call, so blocks return to the cache they came from.
thread_local BlockCache block_cache;

// libpng's own handlers print: the caller says what failed, in one line.
[[noreturn]] void QuietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void QuietWarning(png_structp, png_const_charp) {}

png_voidp CachedMalloc(png_structp, png_alloc_size_t size) { return block_cache.Take(size); }
void CachedFree(png_structp, png_voidp p) { block_cache.Give(p); }

// Writes a PNG of the frame in the colour type given (`channels` bytes a
// pixel); `fill(y, row)` makes the scaled row of frame row y, which goes out
// `scale` times. zlib `level` -1: libpng's default.
template <typename Fill>
bool WritePng(std::FILE* f, int scale, int colour_type, int channels, const uint8_t* dac, int level, Fill fill) {
    if (scale < 1) return false;
    const int w = scene.frame.width * scale, h = scene.frame.height * scale;
    // The handlers and the allocator go in at creation, so libpng's first blocks already come from
    // the cache.
    png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, QuietError, QuietWarning, nullptr,
                                                CachedMalloc, CachedFree);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Made before setjmp, so a jump back on an error skips no destructor and the row is freed by
    // the ordinary return.
    std::vector<uint8_t> row(static_cast<size_t>(w) * channels);
    // setjmp comes last because png_jmpbuf needs a valid png. A libpng error in any call below
    // returns here with 1, and the branch then cleans up; the destroy call also accepts the null
    // pointers of a failed creation.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 8, colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The pixels stay indices here, so the DAC goes into the file as its palette; for RGB the
    // callback has already looked the colours up.
    if (colour_type == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[256];
        for (int i = 0; i < 256; ++i)
            palette[i] = {Dac6To8(dac[3 * i]), Dac6To8(dac[3 * i + 1]), Dac6To8(dac[3 * i + 2])};
        png_set_PLTE(png, info, palette, 256);
        // Row filters rarely pay on palette indices, and choosing costs time.
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    }
    if (level >= 0) png_set_compression_level(png, level);
    png_write_info(png, info);
    for (int y = 0; y < scene.frame.height; ++y) {
        fill(y, row.data());
        // The row is made once and written scale times: a 320 x 200 frame at scale 2 gives 640 x
        // 400, each row twice.
        for (int r = 0; r < scale; ++r) png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Small writes may still be in the stream's buffer, so a full disk may show only at the flush.
    return std::fflush(f) == 0 && !std::ferror(f);
}

}  // namespace

bool WriteFramePng(const std::string& path, const uint8_t* frame, const uint8_t* dac, int scale, std::string* error) {
    // Refused before any file is touched; error is not set in this case.
    if (scale < 1) return false;
    std::string reason;
    const bool written =
        WriteWholeFile(path, [&](std::FILE* f) { return WriteFramePng(f, frame, dac, scale); }, reason);
    if (error) *error = reason;
    return written;
}

bool WriteFramePng(std::FILE* f, const uint8_t* frame, const uint8_t* dac, int scale) {
    // At scale 2 a pixel of index 5 reads dac bytes 15 to 17 and writes them twice, six bytes in
    // all; row moves on as it goes.
    return WritePng(f, scale, PNG_COLOR_TYPE_RGB, 3, dac, -1, [&](int y, uint8_t* row) {
        const int width = scene.frame.width;
        const uint8_t* src = frame + y * width;
        for (int x = 0; x < width; ++x) {
            const uint8_t* c = dac + src[x] * 3;
            for (int r = 0; r < scale; ++r, row += 3) {
                row[0] = Dac6To8(c[0]);
                row[1] = Dac6To8(c[1]);
                row[2] = Dac6To8(c[2]);
            }
        }
    });
}

bool WriteSizedFramePng(std::FILE* f, const uint8_t* frame, const uint8_t* dac, int width, int height) {
    // The upper limit keeps the pixel buffer to 16384 * 16384 * 4 bytes, 1 GiB at most.
    if (width < 1 || height < 1 || width > 16384 || height > 16384) return false;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    LetterboxFrame(frame, dac, pixels.data(), width, height);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietError, QuietWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        const uint32_t* src = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int x = 0; x < width; ++x) {
            // Takes the pixel apart from the top, dropping alpha: 0xFF102030 gives the bytes 0x10,
            // 0x20, 0x30.
            row[3 * x] = static_cast<uint8_t>(src[x] >> 16);
            row[3 * x + 1] = static_cast<uint8_t>(src[x] >> 8);
            row[3 * x + 2] = static_cast<uint8_t>(src[x]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fflush(f) == 0 && !std::ferror(f);
}

bool WriteIndexedFramePng(const std::string& path, const uint8_t* frame, const uint8_t* dac, int scale, int level,
                          std::string* error) {
    // Only zlib's levels 0 to 9 are taken; the -1 that WritePng knows as the default is refused
    // here.
    if (scale < 1 || level < 0 || level > 9) return false;
    auto write = [&](std::FILE* f) {
        // A frame is some kilobytes: one write for most of them.
        static thread_local std::vector<char> buffer(1 << 16);
        // Must come before the first write to the stream. The buffer outlives this function
        // because the stream still uses it after the return, until it is closed.
        std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());
        return WritePng(f, scale, PNG_COLOR_TYPE_PALETTE, 1, dac, level, [&](int y, uint8_t* row) {
            const int width = scene.frame.width;
            const uint8_t* src = frame + y * width;
            if (scale == 1) {
                std::memcpy(row, src, static_cast<size_t>(width));
                return;
            }
            // Each index is repeated scale times: 7 at scale 3 becomes 7 7 7.
            for (int x = 0; x < width; ++x, row += scale) std::memset(row, src[x], static_cast<size_t>(scale));
        });
    };
    std::string reason;
    const bool written = WriteWholeFile(path, write, reason);
    if (error) *error = reason;
    return written;
}

}  // namespace vx
