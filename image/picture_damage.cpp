#include "image/picture_damage.h"

#include <zlib.h>

#include <cstring>

namespace vx {
namespace {

const char kCut[] = "cut short";

uint32_t Be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

bool IsStartOfFrame(uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

}  // namespace

std::string PngDamage(const uint8_t* data, size_t size) {
    size_t at = 8;  // the signature, already known
    while (true) {
        if (at > size || size - at < 12) return kCut;
        const uint32_t length = Be32(data + at);
        if (size - at - 12 < length) return kCut;
        const uint8_t* type = data + at + 4;
        const uint32_t crc = static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), type, 4 + length));
        if (crc != Be32(type + 4 + length)) {
            char name[5] = {};
            for (int k = 0; k < 4; ++k) name[k] = type[k] >= 0x21 && type[k] <= 0x7E ? static_cast<char>(type[k]) : '?';
            return std::string("damaged: chunk ") + name + " fails its checksum";
        }
        if (std::memcmp(type, "IEND", 4) == 0) return "";
        at += 12 + length;
    }
}

JpegLayout ScanJpeg(const uint8_t* data, size_t size) {
    JpegLayout layout;
    const auto fail = [&](const char* why) {
        layout.damage = why;
        return layout;
    };
    size_t at = 2;  // after SOI
    while (true) {
        // A marker: 0xFF, any number of fill bytes 0xFF, the code.
        if (at >= size) return fail(kCut);
        if (data[at] != 0xFF) return fail("damaged: a segment is followed by no marker");
        while (at < size && data[at] == 0xFF) ++at;
        if (at >= size) return fail(kCut);
        const uint8_t marker = data[at++];
        if (marker == 0xD9) return layout;                                   // EOI
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
        if (size - at < 2) return fail(kCut);
        const size_t length = Be16(data + at);
        if (length < 2) return fail("damaged: a segment's length is less than 2");
        if (size - at < length) return fail(kCut);
        if (IsStartOfFrame(marker) && length >= 7) {
            layout.height = Be16(data + at + 3);
            layout.width = Be16(data + at + 5);
        }
        at += length;
        if (marker != 0xDA) continue;
        // A scan: its entropy-coded data runs to the next marker that is
        // not a restart (0xFF 0x00 is a data byte 0xFF).
        ++layout.scans;
        while (true) {
            const void* ff = at < size ? std::memchr(data + at, 0xFF, size - at) : nullptr;
            if (!ff) return fail(kCut);
            at = static_cast<size_t>(static_cast<const uint8_t*>(ff) - data);
            size_t next = at + 1;
            while (next < size && data[next] == 0xFF) ++next;
            if (next >= size) return fail(kCut);
            if (data[next] == 0x00 || (data[next] >= 0xD0 && data[next] <= 0xD7)) {
                at = next + 1;
                continue;
            }
            break;  // at the next marker's 0xFF
        }
    }
}

std::string BmpDamage(const uint8_t* data, size_t size) {
    if (size < 26) return kCut;
    const uint32_t offset = Le32(data + 10), header = Le32(data + 14);
    int64_t width, height;
    unsigned bits, compression = 0;
    if (header == 12) {  // OS/2
        width = Le16(data + 18);
        height = Le16(data + 20);
        bits = Le16(data + 24);
    } else {
        if (size < 34) return kCut;
        width = static_cast<int32_t>(Le32(data + 18));
        height = static_cast<int32_t>(Le32(data + 22));
        bits = Le16(data + 28);
        compression = Le32(data + 30);
    }
    if (header < 12 || size < 14 + static_cast<uint64_t>(header)) return kCut;
    // Run-length and embedded JPEG/PNG data have no size to check here.
    if (compression != 0 && compression != 3 && compression != 6) return "";
    if (width <= 0 || height == 0 || bits == 0 || bits > 32) return "";  // the decoder says what is wrong
    if (height < 0) height = -height;
    const uint64_t stride = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
    if (offset > size || (size - offset) / stride < static_cast<uint64_t>(height)) return kCut;
    return "";
}

std::string TgaDamage(const uint8_t* data, size_t size) {
    if (size < 18) return kCut;
    const unsigned id_length = data[0], map_type = data[1], type = data[2];
    const unsigned map_entries = Le16(data + 5), map_bits = data[7];
    const uint64_t width = Le16(data + 12), height = Le16(data + 14);
    const unsigned pixel_bytes = (data[16] + 7u) / 8;
    const uint64_t at0 = 18 + id_length + (map_type == 1 ? map_entries * ((map_bits + 7u) / 8) : 0);
    if (at0 > size) return kCut;
    if (pixel_bytes == 0 || width == 0 || height == 0) return "";  // the decoder says what is wrong
    const uint64_t pixels = width * height;
    if (type == 1 || type == 2 || type == 3) return (size - at0) / pixel_bytes < pixels ? kCut : "";
    if (type != 9 && type != 10 && type != 11) return "";
    // Run-length packets: a count byte, then one pixel for a run or as
    // many as it counts for raw ones.
    uint64_t at = at0;
    for (uint64_t done = 0; done < pixels;) {
        if (at >= size) return kCut;
        const uint8_t head = data[at++];
        const uint64_t count = (head & 0x7Fu) + 1;
        const uint64_t bytes = (head & 0x80) ? pixel_bytes : count * pixel_bytes;
        if (size - at < bytes) return kCut;
        at += bytes;
        done += count;
    }
    return "";
}

std::string GifDamage(const uint8_t* data, size_t size) {
    size_t at = 13;  // signature and screen descriptor
    if (size < at) return kCut;
    if (data[10] & 0x80) at += 3u << ((data[10] & 7) + 1);
    // Skips sub-blocks up to their zero terminator; false if the file ends first.
    const auto sub_blocks = [&] {
        while (at < size) {
            const uint8_t count = data[at++];
            if (count == 0) return true;
            if (size - at < count) return false;
            at += count;
        }
        return false;
    };
    while (true) {
        if (at >= size) return kCut;
        const uint8_t block = data[at++];
        if (block == 0x21) {  // an extension: its label, then sub-blocks
            if (at >= size) return kCut;
            ++at;
            if (!sub_blocks()) return kCut;
        } else if (block == 0x2C) {  // the first picture
            if (size - at < 9) return kCut;
            const uint8_t flags = data[at + 8];
            at += 9;
            if (flags & 0x80) at += 3u << ((flags & 7) + 1);
            if (at >= size) return kCut;
            ++at;  // LZW minimum code size
            return sub_blocks() ? "" : kCut;
        } else {
            return "";  // the trailer or a stray byte: the decoder says what is wrong
        }
    }
}

}  // namespace vx
