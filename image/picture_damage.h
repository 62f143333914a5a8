// What stb_image lets pass: it fills a cut picture's missing part with
// black or its last row and never checks a PNG's checksums. These walk a
// file's structure, without decoding it, to say that it is cut short or
// damaged; each gives "" for a whole file, else the reason in words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vx {

// Chunks, each inside the file, with its CRC right, up to IEND.
std::string PngDamage(const uint8_t* data, size_t size);

// Markers and segments up to EOI. Also gives the frame's size (0 x 0
// without a frame header) and the number of scans, which a progressive
// picture has many of and each costs a pass over the whole picture.
struct JpegLayout {
    std::string damage;
    int width = 0, height = 0;
    int scans = 0;
};
JpegLayout ScanJpeg(const uint8_t* data, size_t size);

// The pixel rows that the header promises, for uncompressed pictures.
std::string BmpDamage(const uint8_t* data, size_t size);

// The pixels that the header promises, raw or in run-length packets.
std::string TgaDamage(const uint8_t* data, size_t size);

// The first picture's data sub-blocks up to their terminator.
std::string GifDamage(const uint8_t* data, size_t size);

}  // namespace vx
