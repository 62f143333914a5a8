// The GIF87a map reader. One pass over the file, held whole in memory; every
// read is checked against the bytes actually there, and the decoder's tables
// are indexed only with values that are in range by construction or checked.
#include "image/gif_reader.h"

#include <cstdint>
#include <string>
#include <vector>

#include "core/fatal_error.h"
#include "core/scene_state.h"
#include "platform/console.h"
#include "platform/files.h"

namespace vx {
namespace {

constexpr int kTableEntries = 4096;  // LZW codes 0..4095
constexpr int kStackEntries = 4096;
constexpr int kMaxWidth = 12;
constexpr uint8_t kImageSeparator = 44;
constexpr uint8_t kTableFlag = 0x80;  // colour table present (screen and image flags)
constexpr uint8_t kInterlaceFlag = 0x40;

struct GifRead {
    const std::string& name;
    std::vector<uint8_t> bytes;
    bool cut_at_cap = false;  // the file goes on past the bytes read
    size_t pos = 0;

    // The colour table the picture uses: offset and entry count in bytes.
    size_t table_at = 0;
    int table_entries = 0;

    // Sub-block reader: the current block is bytes[block_at .. block_end).
    size_t block_at = 0;
    size_t block_end = 0;

    // Bit reader.
    uint8_t last_byte = 0;
    int bits_left = 0;

    // Output position. The row counts rows of the file (0 = first), placed
    // by the interlace passes when the picture is interlaced.
    int64_t column = 0;
    int64_t file_row = 0;
    int64_t left = 0, top = 0, row_end = 0, height = 0;
    bool interlaced = false;

    [[noreturn]] void Fail(int number, const std::string& what) const {
        RaiseError(number, what + " in " + name);
    }
    [[noreturn]] void PastEnd() const {
        if (cut_at_cap) Fail(kErrOutOfMemory, "out of memory: a map longer than 64 MiB");
        Fail(kErrPastEnd, "input past end of file");
    }

    void Need(size_t n) const {
        if (bytes.size() - pos < n) PastEnd();
    }
    uint8_t Byte() {
        Need(1);
        return bytes[pos++];
    }
    uint16_t Word() {
        Need(2);
        const uint16_t w = static_cast<uint16_t>(bytes[pos] | bytes[pos + 1] << 8);
        pos += 2;
        return w;
    }
    void Skip(size_t n) {
        Need(n);
        pos += n;
    }

    // A colour table of 2^(size bits + 1) entries follows the flags byte.
    void ColourTable(uint8_t flags) {
        if (!(flags & kTableFlag)) return;
        const int entries = 2 << (flags & 7);
        Need(3 * static_cast<size_t>(entries));
        table_at = pos;
        table_entries = entries;
        pos += 3 * static_cast<size_t>(entries);
    }

    // Image data: each sub-block is read whole, then handed out byte by byte.
    uint8_t DataByte() {
        if (block_at == block_end) {
            const uint8_t count = Byte();
            if (count == 0) Fail(kErrIllegalCall, "illegal function call: image data ends before its end code");
            Need(count);
            block_at = pos;
            block_end = pos + count;
            pos = block_end;
        }
        return bytes[block_at++];
    }

    // Codes are packed least significant bit first.
    int Code(int width, int mask) {
        if (bits_left == 0) {
            last_byte = DataByte();
            bits_left = 8;
        }
        int value = last_byte >> (8 - bits_left);
        while (bits_left < width) {
            last_byte = DataByte();
            value |= last_byte << bits_left;
            bits_left += 8;
        }
        bits_left -= width;
        return value & mask;
    }

    // Row k of an interlaced file, in display order: every 8th row from 0,
    // every 8th from 4, every 4th from 2, every 2nd from 1.
    int64_t InterlacedRow(int64_t k) const {
        const int64_t pass1 = (height + 7) / 8, pass2 = (height + 3) / 8, pass3 = (height + 1) / 4;
        if (k < pass1) return 8 * k;
        k -= pass1;
        if (k < pass2) return 4 + 8 * k;
        k -= pass2;
        if (k < pass3) return 2 + 4 * k;
        return 1 + 2 * (k - pass3);
    }

    void WritePixel(int value) {
        int64_t row = top + file_row;
        bool keep = true;
        if (interlaced) {
            // Only width x height pixels have a place in an interlaced picture.
            keep = file_row < height && row_end > left;
            if (keep) row = top + InterlacedRow(file_row);
        }
        if (keep && column < kMapSide && row < kMapSide) {
            const size_t at = static_cast<size_t>(column + kMapSide * row);
            if (at < scene.map_image.size()) scene.map_image[at] = static_cast<uint8_t>(value);
        }
        // "Reaches or passes": a width of 0 still ends every row.
        if (++column >= row_end) {
            ++file_row;
            column = left;
        }
    }

    void StorePalette() {
        if (scene.map_palette.size() < kMapPaletteBytes) return;
        const int present = 3 * table_entries;
        for (int i = 1; i <= 768; ++i)
            scene.map_palette[i] = i <= present ? static_cast<uint8_t>(bytes[table_at + i - 1] / 4) : 0;
    }

    void Decode(int m);
};

void GifRead::Decode(int m) {
    // Codes must stay inside the 4096-entry table (m of 12 or more cannot);
    // m = 0 gives one colour and 1-bit codes that cannot name the end code.
    if (m < 1 || m >= kMaxWidth)
        Fail(kErrSubscript, "subscript out of range: LZW minimum code size " + std::to_string(m));

    std::vector<uint16_t> prefix(kTableEntries, 0), suffix(kTableEntries, 0), stack(kStackEntries, 0);
    const int clear_code = 1 << m;
    const int end_code = clear_code + 1;
    const int first_free = clear_code + 2;
    const int initial_width = m + 1;
    const int initial_mask = (1 << initial_width) - 1;

    int next_free = first_free;
    int width = initial_width;
    int mask = initial_mask;
    int previous = 0;
    int previous_first = 0;
    // At the start, as after a clear code, the next code is a plain pixel
    // that makes no table entry (a stream need not begin with a clear).
    bool fresh = true;

    for (;;) {
        const int code = Code(width, mask);
        if (code == end_code) return;  // also right after a clear: an empty picture
        if (code == clear_code) {
            next_free = first_free;
            width = initial_width;
            mask = initial_mask;
            fresh = true;
            continue;
        }
        if (fresh) {
            WritePixel(code);
            previous = code;
            previous_first = code;
            fresh = false;
            // Only with m = 1 is the first free code already past the
            // initial mask: the next code needs the wider width.
            if (next_free > mask) {
                ++width;
                mask = 2 * mask + 1;
            }
            continue;
        }
        if (code > next_free) return;  // corrupt data: stop, keep what is written

        int cur = code;
        int depth = 0;
        if (code == next_free) {  // the code this very step defines
            cur = previous;
            stack[depth++] = static_cast<uint16_t>(previous_first);
        }
        while (cur >= first_free) {
            // Only a loop in corrupt data can run past the stack.
            if (depth == kStackEntries)
                Fail(kErrSubscript, "subscript out of range: LZW code chain overflows the decoder stack");
            stack[depth++] = suffix[cur];
            cur = prefix[cur];
        }
        const int first = cur;
        WritePixel(first);
        while (depth > 0) WritePixel(stack[--depth]);

        if (next_free < kTableEntries) {
            prefix[next_free] = static_cast<uint16_t>(previous);
            suffix[next_free] = static_cast<uint16_t>(first);
            ++next_free;
            if (next_free > mask && width < kMaxWidth) {
                ++width;
                mask = 2 * mask + 1;
            }
        }
        previous = code;
        previous_first = first;
    }
}

}  // namespace

void LoadGif(const std::string& file_name) {
    GifRead r{file_name, {}};
    // A 256 x 256 map takes well under a megabyte; what follows the image
    // (padding, other frames) is never needed, so a larger file is read up
    // to this and refused only if the map goes on past it.
    constexpr size_t kMaxReadBytes = size_t{64} << 20;
    const FileRead read = FileReadUpTo(file_name, r.bytes, kMaxReadBytes);
    if (read == FileRead::kCannotRead) RaiseError(kErrCannotOpen, "cannot open " + file_name);
    r.cut_at_cap = read == FileRead::kLonger;

    // A file too short for the signature has ended early.
    r.Need(6);
    if (std::string(r.bytes.begin(), r.bytes.begin() + 6) != "GIF87a") {
        ConsolePrintLine("Not a GIF87a file.");
        throw StartupStop{1};
    }
    r.pos = 6;
    r.Skip(4);  // screen width, height
    const uint8_t screen_flags = r.Byte();
    r.Skip(2);  // background, aspect
    r.ColourTable(screen_flags);

    // Blocks ahead of the image: a label, then sub-blocks up to a zero count.
    while (r.Byte() != kImageSeparator) {
        r.Skip(1);
        for (uint8_t count; (count = r.Byte()) != 0;) r.Skip(count);
    }

    r.left = r.Word();
    r.top = r.Word();
    const uint16_t width = r.Word();
    r.height = r.Word();
    const uint8_t image_flags = r.Byte();
    r.ColourTable(image_flags);  // a local table replaces the global one
    r.interlaced = (image_flags & kInterlaceFlag) != 0;
    const int m = r.Byte();
    r.row_end = r.left + width;
    r.column = r.left;
    r.file_row = 0;

    r.StorePalette();
    r.Decode(m);
}

}  // namespace vx
