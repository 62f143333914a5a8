#include "tools/support/gif_output.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstdio>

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

bool WriteGif87a(const std::string& path, const GifPicture& picture) {
    std::vector<uint8_t> bytes;
    if (!EncodeGif87a(picture, bytes)) return false;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

AnimatedGifWriter::~AnimatedGifWriter() { Close(); }

bool AnimatedGifWriter::Open(const std::string& path, const std::vector<uint8_t>& colours, int delay,
                             int loops) {
    Close();
    // Frames may hold any index, so the table is always 256 entries.
    std::vector<uint8_t> table(colours.begin(), colours.begin() + std::min<size_t>(colours.size(), 768));
    table.resize(768, 0);
    int error = 0;
    gif_ = EGifOpenFileName(path.c_str(), false, &error);
    if (!gif_) return ok_ = false;
    delay_ = delay;
    EGifSetGifVersion(gif_, true);  // delays and looping are GIF89a
    ColorMapObject* map = MakeColourMap(table);
    ok_ = map && EGifPutScreenDesc(gif_, 320, 200, 8, 0, map) == GIF_OK;
    if (map) GifFreeMapObject(map);
    const uint8_t loop_block[3] = {1, static_cast<uint8_t>(loops & 0xff), static_cast<uint8_t>((loops >> 8) & 0xff)};
    ok_ = ok_ && EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
          EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") == GIF_OK &&
          EGifPutExtensionBlock(gif_, 3, loop_block) == GIF_OK && EGifPutExtensionTrailer(gif_) == GIF_OK;
    return ok_;
}

bool AnimatedGifWriter::AddFrame(const uint8_t* frame) {
    if (!gif_ || !ok_) return false;
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, delay_, NO_TRANSPARENT_COLOR};
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&gcb, extension);
    ok_ = EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) == GIF_OK &&
          EGifPutImageDesc(gif_, 0, 0, 320, 200, false, nullptr) == GIF_OK;
    std::vector<GifPixelType> row(320);
    for (int y = 0; y < 200 && ok_; ++y) {
        row.assign(frame + 320 * y, frame + 320 * (y + 1));
        ok_ = EGifPutLine(gif_, row.data(), 320) == GIF_OK;
    }
    return ok_;
}

bool AnimatedGifWriter::Close() {
    if (!gif_) return ok_;
    int error = 0;
    ok_ = EGifCloseFile(gif_, &error) == GIF_OK && ok_;
    gif_ = nullptr;
    return ok_;
}

}  // namespace vx
