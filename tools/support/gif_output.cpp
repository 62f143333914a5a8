#include "tools/support/gif_output.h"

#include "core/scene_state.h"

#include <gif_lib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vx {
namespace {

// giflib wants a power-of-two table: pad with black. Null if the table is
// empty, too long or not whole triples.
ColorMapObject* MakeColourMap(const std::vector<uint8_t>& rgb) {
    const size_t entries = rgb.size() / 3;
    if (entries == 0 || entries > 256 || rgb.size() % 3 != 0) return nullptr;
    int padded = 2;
    while (static_cast<size_t>(padded) < entries) padded *= 2;
    std::vector<GifColorType> colours(padded, GifColorType{0, 0, 0});
    for (size_t i = 0; i < entries; ++i) colours[i] = {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
    return GifMakeMapObject(padded, colours.data());
}

int AppendBytes(GifFileType* gif, const GifByteType* data, int n) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    return n;
}

// Row k of the file for an interlaced picture of the given height.
std::vector<int> RowOrder(int height, bool interlace) {
    std::vector<int> order;
    if (!interlace) {
        for (int y = 0; y < height; ++y) order.push_back(y);
        return order;
    }
    const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = start[pass]; y < height; y += step[pass]) order.push_back(y);
    return order;
}

bool PutPicture(GifFileType* gif, const GifPicture& p) {
    const int screen_width = p.screen_width ? p.screen_width : p.left + p.width;
    const int screen_height = p.screen_height ? p.screen_height : p.top + p.height;
    ColorMapObject* global = p.colours.empty() ? nullptr : MakeColourMap(p.colours);
    ColorMapObject* local = p.local_colours.empty() ? nullptr : MakeColourMap(p.local_colours);
    bool ok = (p.colours.empty() || global) && (p.local_colours.empty() || local);
    const ColorMapObject* used = local ? local : global;
    if (ok && used) {
        for (uint8_t v : p.pixels) ok = ok && v < used->ColorCount;
    }
    ok = ok && EGifPutScreenDesc(gif, screen_width, screen_height, 8, 0, global) == GIF_OK &&
         EGifPutImageDesc(gif, p.left, p.top, p.width, p.height, p.interlace, local) == GIF_OK;
    std::vector<GifPixelType> row(p.width);  // giflib masks the line in place
    for (int y : RowOrder(p.height, p.interlace)) {
        if (!ok) break;
        row.assign(p.pixels.begin() + static_cast<size_t>(y) * p.width,
                   p.pixels.begin() + static_cast<size_t>(y + 1) * p.width);
        ok = EGifPutLine(gif, row.data(), p.width) == GIF_OK;
    }
    if (global) GifFreeMapObject(global);
    if (local) GifFreeMapObject(local);
    return ok;
}

}  // namespace

bool EncodeGif87a(const GifPicture& picture, std::vector<uint8_t>& out) {
    out.clear();
    const GifPicture& p = picture;
    if (p.width < 1 || p.height < 1 || p.left < 0 || p.top < 0 || p.left + p.width > 65535 ||
        p.top + p.height > 65535 || p.pixels.size() != static_cast<size_t>(p.width) * p.height ||
        (p.colours.empty() && p.local_colours.empty()))
        return false;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, AppendBytes, &error);
    if (!gif) return false;
    EGifSetGifVersion(gif, false);
    bool ok = PutPicture(gif, p);
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    // giflib says "GIF87a" unless told otherwise; make sure of it.
    return ok && out.size() >= 6 && std::string(out.begin(), out.begin() + 6) == "GIF87a";
}

bool WriteGif87a(const std::string& path, const GifPicture& picture, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!EncodeGif87a(picture, bytes)) {
        if (error) *error = "cannot write " + path + ": the picture cannot be a GIF87a";
        return false;
    }
    std::string reason;
    const bool written = WriteWholeFile(path, bytes.data(), bytes.size(), reason);
    if (error) *error = reason;
    return written;
}

namespace {

constexpr unsigned kClearCode = 256, kEndCode = 257, kFirstCode = 258;
// As giflib: the table is cleared when the next code would be 4095, so the
// codes never need more than 12 bits.
constexpr unsigned kLastCode = 4095;

uint8_t* Put16(uint8_t* p, unsigned v) {
    p[0] = static_cast<uint8_t>(v & 0xff);
    p[1] = static_cast<uint8_t>((v >> 8) & 0xff);
    return p + 2;
}

}  // namespace

void GifFrameEncoder::Free::operator()(void* p) const { std::free(p); }

size_t GifMaxFrameBytes(int scale) {
    return GifMaxFrameBytes(static_cast<size_t>(scene.frame.bytes) * static_cast<size_t>(scale) *
                            static_cast<size_t>(scale));
}

GifFrameEncoder::GifFrameEncoder(int scale)
    : child_(static_cast<uint16_t*>(std::calloc(static_cast<size_t>(kLastCode + 1) << 8, sizeof(uint16_t)))),
      key_(kLastCode + 1, 0),
      run_codes_(std::make_unique_for_overwrite<uint16_t[]>(static_cast<size_t>(kLastCode + 1) << 8)),
      lzw_(std::make_unique_for_overwrite<uint8_t[]>(
          GifLzwMaxBytes(static_cast<size_t>(scene.frame.bytes) * static_cast<size_t>(scale) *
                         static_cast<size_t>(scale)) + 8)),
      scale_(scale),
      width_(scene.frame.width),
      height_(scene.frame.height) {
    if (!child_) throw std::bad_alloc();
    if (scale_ > 1)
        scaled_.resize(static_cast<size_t>(scene.frame.bytes) * static_cast<size_t>(scale_) * static_cast<size_t>(scale_));
}

// Codes go out least significant bit first; the code size grows when the
// next code to be assigned no longer fits, as giflib's encoder and every
// decoder expect.
size_t GifFrameEncoder::Compress(const uint8_t* pixels, size_t count) {
    uint8_t* out = lzw_.get();
    uint64_t bits = 0;
    int held = 0;
    int size = 9;
    unsigned next = kFirstCode;
    auto put = [&](unsigned code) {
        bits |= static_cast<uint64_t>(code) << held;
        held += size;
        while (held >= 8) {
            *out++ = static_cast<uint8_t>(bits);
            bits >>= 8;
            held -= 8;
        }
    };
    auto grow = [&] {
        if (next >= (1u << size) && size < 12) ++size;
    };
    auto clear = [&] {
        for (unsigned c = kFirstCode; c < next; ++c) child_[key_[c]] = 0;
        std::fill(std::begin(run_length_), std::end(run_length_), uint16_t{0});
        next = kFirstCode;
        size = 9;
    };
    // A run of one colour v after the string v: the longest match is the
    // longest run of v the table knows, found by counting instead of by a
    // lookup a pixel. The codes are the same as without this.
    auto skip_run = [&](unsigned& string, size_t& i) {
        const unsigned known = run_length_[string];
        const size_t limit = std::min<size_t>(known, count - i);
        size_t r = 0;
        while (r < limit && pixels[i + r] == string) ++r;
        if (r == 0) return;
        const unsigned v = string;
        string = run_codes_[(v << 12) + r - 1];
        i += r;
    };
    put(kClearCode);
    unsigned string = pixels[0];
    for (size_t i = 1; i < count; ++i) {
        const unsigned pixel = pixels[i];
        // Indexed by pixel first: the lookups of a run of one colour stay close.
        const uint32_t key = pixel << 12 | string;
        const uint16_t known = child_[key];
        if (known != 0) {
            string = known;
            continue;
        }
        put(string);
        grow();
        if (next >= kLastCode) {
            put(kClearCode);
            clear();
        } else {
            child_[key] = static_cast<uint16_t>(next);
            key_[next] = key;
            // The string was the longest run of this colour: one longer now.
            const unsigned length = run_length_[pixel];
            if (string == (length == 0 ? pixel : run_codes_[(pixel << 12) + length - 1])) {
                run_codes_[(pixel << 12) + length] = static_cast<uint16_t>(next);
                run_length_[pixel] = static_cast<uint16_t>(length + 1);
            }
            ++next;
        }
        string = pixel;
        if (i + 1 < count && pixels[i + 1] == pixel) {
            size_t at = i + 1;
            skip_run(string, at);
            i = at - 1;
        }
    }
    put(string);
    grow();
    put(kEndCode);
    if (held > 0) *out++ = static_cast<uint8_t>(bits);
    clear();  // ready for the next frame
    return static_cast<size_t>(out - lzw_.get());
}

size_t GifFrameEncoder::Encode(const uint8_t* frame, int delay, uint8_t* out) {
    uint8_t* p = out;
    // Graphic control: no disposal, no transparency, the delay.
    *p++ = 0x21;
    *p++ = 0xf9;
    *p++ = 4;
    *p++ = 0;
    p = Put16(p, static_cast<unsigned>(delay));
    *p++ = 0xff;  // unused transparent index, as giflib writes it
    *p++ = 0;
    // Image descriptor: the whole screen, no local table, not interlaced.
    *p++ = 0x2c;
    p = Put16(p, 0);
    p = Put16(p, 0);
    p = Put16(p, static_cast<unsigned>(width_ * scale_));
    p = Put16(p, static_cast<unsigned>(height_ * scale_));
    *p++ = 0;
    *p++ = 8;  // the minimum code size for 256 colours
    const uint8_t* pixels = frame;
    if (scale_ > 1) {
        // Each index repeated scale times across, each row scale times down.
        const size_t width = static_cast<size_t>(width_) * static_cast<size_t>(scale_);
        uint8_t* to = scaled_.data();
        for (int y = 0; y < height_; ++y) {
            uint8_t* row = to;
            for (int x = 0; x < width_; ++x, to += scale_) std::memset(to, frame[width_ * y + x], scale_);
            for (int r = 1; r < scale_; ++r, to += width) std::memcpy(to, row, width);
        }
        pixels = scaled_.data();
    }
    const size_t length =
        Compress(pixels, scaled_.empty() ? static_cast<size_t>(width_) * static_cast<size_t>(height_) : scaled_.size());
    for (size_t at = 0; at < length; at += 255) {
        const size_t n = std::min<size_t>(255, length - at);
        *p++ = static_cast<uint8_t>(n);
        std::memcpy(p, lzw_.get() + at, n);
        p += n;
    }
    *p++ = 0;
    return static_cast<size_t>(p - out);
}

AnimatedGifWriter::~AnimatedGifWriter() { Abandon(); }

bool AnimatedGifWriter::Create(const std::string& path) {
    Abandon();
    path_ = path;
    write_errno_ = 0;
    file_ = out_.Open(path) ? out_.stream() : nullptr;
    // Frames are some kilobytes each: write many at a time.
    if (file_) {
        file_buffer_.resize(1 << 20);
        std::setvbuf(file_, file_buffer_.data(), _IOFBF, file_buffer_.size());
    }
    return ok_ = file_ != nullptr;
}

bool AnimatedGifWriter::WriteHead(const std::vector<uint8_t>& colours, int loops, int scale) {
    if (!file_ || !ok_) return false;
    std::vector<uint8_t> head;
    head.reserve(13 + 768 + 19);
    for (char c : std::string("GIF89a")) head.push_back(static_cast<uint8_t>(c));  // delays and looping are GIF89a
    uint8_t screen[7];
    Put16(Put16(screen, static_cast<unsigned>(scene.frame.width * scale)),
          static_cast<unsigned>(scene.frame.height * scale));
    screen[4] = 0xf7;  // a global table of 256 entries, 8 bits of colour resolution
    screen[5] = 0;     // background colour
    screen[6] = 0;     // no aspect ratio
    head.insert(head.end(), screen, screen + 7);
    // Frames may hold any index, so the table is always 256 entries.
    std::vector<uint8_t> table(colours.begin(), colours.begin() + std::min<size_t>(colours.size(), 768));
    table.resize(768, 0);
    head.insert(head.end(), table.begin(), table.end());
    const uint8_t loop_block[] = {0x21, 0xff, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1,
                                  static_cast<uint8_t>(loops & 0xff), static_cast<uint8_t>((loops >> 8) & 0xff), 0};
    head.insert(head.end(), loop_block, loop_block + sizeof loop_block);
    return Write(head.data(), head.size());
}

bool AnimatedGifWriter::Open(const std::string& path, const std::vector<uint8_t>& colours, int delay, int loops,
                             int scale) {
    delay_ = delay;
    scale_ = scale;
    return Create(path) && WriteHead(colours, loops, scale);
}

bool AnimatedGifWriter::AddFrame(const uint8_t* frame) {
    if (!file_ || !ok_) return false;
    if (!encoder_) {
        encoder_ = std::make_unique<GifFrameEncoder>(scale_);
        buffer_.resize(GifMaxFrameBytes(scale_));
    }
    return AddEncodedFrame(buffer_.data(), encoder_->Encode(frame, delay_, buffer_.data()));
}

bool AnimatedGifWriter::AddEncodedFrame(const uint8_t* bytes, size_t size) { return Write(bytes, size); }

bool AnimatedGifWriter::AddEncodedFrame(const uint8_t* bytes, size_t size, const uint8_t* colours) {
    // The image descriptor's flags follow the graphic control block (8
    // bytes) and the descriptor's first 9: a local table of 256 entries.
    constexpr size_t kFlags = 8 + 9;
    if (size <= kFlags || bytes[8] != 0x2c) return false;
    const uint8_t flags = 0x87;
    return Write(bytes, kFlags) && Write(&flags, 1) && Write(colours, 768) &&
           Write(bytes + kFlags + 1, size - kFlags - 1);
}

bool AnimatedGifWriter::Write(const uint8_t* bytes, size_t size) {
    if (!file_ || !ok_) return false;
    ok_ = std::fwrite(bytes, 1, size, file_) == size;
    if (!ok_) write_errno_ = errno;
    return ok_;
}

bool AnimatedGifWriter::Close() {
    if (!file_) return ok_;
    const uint8_t trailer = 0x3b;
    Write(&trailer, 1);
    file_ = nullptr;
    if (!ok_) {
        out_.Abandon();
        return false;
    }
    return ok_ = out_.Commit();
}

void AnimatedGifWriter::Abandon() {
    out_.Abandon();
    file_ = nullptr;
    ok_ = false;
}

std::string AnimatedGifWriter::error() const {
    if (!out_.error().empty()) return out_.error();
    return "cannot write " + path_ + ": " + std::strerror(write_errno_ ? write_errno_ : EIO);
}

}  // namespace vx
