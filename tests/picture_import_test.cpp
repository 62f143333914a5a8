/*
 * Encodes one small four-colour pattern with stb, libwebp and giflib, then follows pictures
 * through format detection, decoding to RGBA, and reduction to a 64 x 64 map of colour indices
 * that is finally installed in the scene. The in-memory files also supply the damaged inputs:
 * tests cut them short, flip bytes or rewrite headers, and compare the text carried by
 * FileRejected. The map tests skip the codecs and build their pictures directly, with expected
 * texels worked out by hand. Two pieces of state outlive a call: the child limits, which one test
 * saves and restores, and the global scene, which the installation test resets before each pass.
 */
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <sys/stat.h>
#include <webp/encode.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/fatal_error.h"
#include "core/scene_state.h"
#include "image/map_from_picture.h"
#include "image/picture_import.h"
#include "sandbox/child_process.h"
#include "tests/support/test_support.h"

namespace vx {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies by range, so zero bytes inside a binary file survive; construction from a plain char
// pointer would stop at the first one.
std::string AsString(const Bytes& b) { return std::string(b.begin(), b.end()); }
// n must not exceed b.size(), or the end iterator would run past the data.
std::string Prefix(const Bytes& b, size_t n) { return std::string(b.begin(), b.begin() + n); }

// 24 x 16 in four flat quarters (red, green, blue, white), opaque: wider
// than high so that a transposed picture shows.
constexpr int kFixtureW = 24, kFixtureH = 16;
// Indexed by the result of QuarterOf: top left, top right, bottom left, bottom right. The GIF
// fixture uses the same numbers as its colour indices.
const uint8_t kQuarters[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

// Adds 1 for the right half and 2 for the lower half: (20, 3) gives 1, green, and (3, 12) gives 2,
// blue.
int QuarterOf(int x, int y) { return (x >= kFixtureW / 2 ? 1 : 0) + (y >= kFixtureH / 2 ? 2 : 0); }

// Rows run from the top without padding, so the result has 1152 bytes for comp 3 and 1536 for comp
// 4. The four-channel form doubles as the expected decoder output.
Bytes FixturePixels(int comp) {
    Bytes p;
    for (int y = 0; y < kFixtureH; ++y)
        for (int x = 0; x < kFixtureW; ++x) {
            const uint8_t* c = kQuarters[QuarterOf(x, y)];
            p.insert(p.end(), c, c + 3);
            if (comp == 4) p.push_back(255);
        }
    return p;
}

// Output callback for stb_image_write. The encoder may deliver a file in several pieces, so each
// call adds to the end of the Bytes passed as context.
void Append(void* context, void* data, int size) {
    auto* out = static_cast<Bytes*>(context);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

enum class Writer { kPng, kJpeg, kBmp, kTga };

// Alpha goes to the PNG and TGA encoders only; JPEG has no alpha, and the BMP is written as plain
// RGB. An encoder that writes nothing leaves the result empty, which EachFormatGivesItsPicture
// asserts against.
Bytes StbFile(Writer writer) {
    Bytes out;
    const Bytes rgba = FixturePixels(4), rgb = FixturePixels(3);
    switch (writer) {
        // The last argument is the distance between rows in bytes, 4 * 24 = 96, as the rows are
        // packed.
        case Writer::kPng: stbi_write_png_to_func(Append, &out, kFixtureW, kFixtureH, 4, rgba.data(), 4 * kFixtureW); break;
        // Quality 95 of 100 still changes pixels slightly, hence the nonzero tolerance of this
        // fixture.
        case Writer::kJpeg: stbi_write_jpg_to_func(Append, &out, kFixtureW, kFixtureH, 3, rgb.data(), 95); break;
        case Writer::kBmp: stbi_write_bmp_to_func(Append, &out, kFixtureW, kFixtureH, 3, rgb.data()); break;
        case Writer::kTga: stbi_write_tga_to_func(Append, &out, kFixtureW, kFixtureH, 4, rgba.data()); break;
    }
    return out;
}

// Lossless encoding lets the WebP fixture be compared exactly. libwebp allocates the output buffer
// itself, so the bytes are copied out before WebPFree releases it.
Bytes WebpFile() {
    const Bytes rgba = FixturePixels(4);
    uint8_t* encoded = nullptr;
    const size_t size = WebPEncodeLosslessRGBA(rgba.data(), kFixtureW, kFixtureH, 4 * kFixtureW, &encoded);
    Bytes out(encoded, encoded + size);
    WebPFree(encoded);
    return out;
}

// Output callback for giflib, which finds the destination in UserData. Returning the full size
// reports success; a smaller count would be taken as a write error.
int AppendGif(GifFileType* gif, const GifByteType* data, int size) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + size);
    return size;
}

// A GIF89a animation: the fixture, then a second frame all in colour 4
// (black), which the import must not show.
Bytes Gif89aFile() {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, AppendGif, &error);
    if (!gif) return out;
    // Selects the GIF89a signature. The header is written together with the screen descriptor, so
    // this has to come before EGifPutScreenDesc.
    EGifSetGifVersion(gif, true);
    // GIF colour tables have a power of two entries, so the five colours needed take a table of
    // eight. Zero initialisation makes entries 4 to 7 black, and entry 4 fills the second frame.
    GifColorType colours[8] = {};
    for (int k = 0; k < 4; ++k) colours[k] = {kQuarters[k][0], kQuarters[k][1], kQuarters[k][2]};
    ColorMapObject* map = GifMakeMapObject(8, colours);
    EGifPutScreenDesc(gif, kFixtureW, kFixtureH, 8, 0, map);
    // The four bytes are the flags, the delay in hundredths of a second with its low byte first,
    // and the transparent index. Zero flags switch transparency off, so colour 0, red, stays
    // opaque.
    GifByteType delay[4] = {0, 10, 0, 0};  // graphic control: 1/10 s
    for (int frame = 0; frame < 2; ++frame) {
        // A graphic control extension applies to the image that follows it, so it is written
        // before each image descriptor.
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, delay);
        EGifPutImageDesc(gif, 0, 0, kFixtureW, kFixtureH, false, nullptr);
        // giflib expects exactly width times height pixels for the image just described, so all 16
        // rows are written before the next frame or the close.
        for (int y = 0; y < kFixtureH; ++y) {
            GifPixelType line[kFixtureW];
            for (int x = 0; x < kFixtureW; ++x) line[x] = static_cast<GifPixelType>(frame == 0 ? QuarterOf(x, y) : 4);
            EGifPutLine(gif, line, kFixtureW);
        }
    }
    // Closing writes the trailer, so out is complete only after this call. giflib keeps its own
    // copy of the colour table, which is why the map made here is freed separately.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

// tolerance is the largest difference allowed per colour channel. Zero also switches on the
// comparison of the whole picture.
struct Fixture {
    const char* name;
    Bytes bytes;
    int tolerance;  // JPEG is lossy
};

// The extensions matter: TGA has no leading signature and is recognised by its name.
// CutPicturesAreRefusedAsCutShort also picks the expected wording by these names.
std::vector<Fixture> Fixtures() {
    return {
        {"quarters.png", StbFile(Writer::kPng), 0}, {"quarters.jpg", StbFile(Writer::kJpeg), 12},
        {"quarters.bmp", StbFile(Writer::kBmp), 0}, {"quarters.tga", StbFile(Writer::kTga), 0},
        {"quarters.webp", WebpFile(), 0},           {"quarters.gif", Gif89aFile(), 0},
    };
}

// Turns a refusal into its message so that tests can compare text. Only FileRejected is caught;
// another exception type escapes and fails the test. A run that finishes normally returns a marker
// that matches no expected message.
std::string Rejection(const std::function<void()>& run) {
    try {
        run();
    } catch (const FileRejected& e) {
        return e.what();
    }
    return "(not rejected)";
}

// ---- Detection.

TEST(PictureFormat, DetectedByContentThenTgaExtension) {
    const std::string png = "\x89PNG\r\n\x1a\n";
    struct Case {
        const char* name;
        std::string contents;
        PictureFormat expected;
    };
    // Rows whose signature lies beyond a zero byte, or starts with one, give an explicit length.
    // The other literals end at their first zero, which still leaves the leading signature whole.
    const Case cases[] = {
        {"map.gif", "GIF87a\x40\0\x40\0", PictureFormat::kGif87a},
        {"map.png", "GIF87a", PictureFormat::kGif87a},  // content wins over the name
        {"anim.gif", "GIF89a\x40\0\x40\0", PictureFormat::kImported},
        {"photo.png", png + "rest", PictureFormat::kImported},
        {"photo.dat", png, PictureFormat::kImported},
        {"photo.jpg", "\xFF\xD8\xFF\xE0", PictureFormat::kImported},
        {"paint.bmp", "BM\x36\0\0\0", PictureFormat::kImported},
        {"still.webp", std::string("RIFF\x10\0\0\0WEBPVP8L", 16), PictureFormat::kImported},
        {"sound.wav", std::string("RIFF\x10\0\0\0WAVEfmt ", 16), PictureFormat::kUnknown},
        {"art.tga", std::string("\0\0\x02\0", 4), PictureFormat::kImported},
        {"ART.TGA", "anything", PictureFormat::kImported},
        {"text.png", "not a picture", PictureFormat::kUnknown},  // the name alone is not enough
        {"old.gif", "GIF88a", PictureFormat::kUnknown},
        {"short.jpg", "\xFF\xD8", PictureFormat::kUnknown},
        {"empty.png", "", PictureFormat::kUnknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DetectPictureFormat(test::WriteTempFile(c.name, c.contents)), c.expected);
    }
    // A file that cannot be opened gives kUnknown rather than an exception.
    EXPECT_EQ(DetectPictureFormat("/nonexistent/map.png"), PictureFormat::kUnknown);
    // The plain name already belongs to the file just written, so the folder takes that path with
    // .tga added. Its extension alone would suggest a TGA, yet a folder must not be accepted.
    const std::string folder = test::WriteTempFile("x", "") + ".tga";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    EXPECT_EQ(DetectPictureFormat(folder), PictureFormat::kUnknown);
    // The same list appears inside the rejection message expected in
    // DamagedFilesAreRejectedNamingTheFile, so a change to it has to be made in both places.
    EXPECT_STREQ(kPictureFormats, "GIF87a, GIF89a, PNG, JPEG, BMP, TGA, WebP");
}

// ---- Decoding.

TEST(PictureImport, EachFormatGivesItsPicture) {
    for (const Fixture& f : Fixtures()) {
        SCOPED_TRACE(f.name);
        // An empty fixture means that the encoder failed; stopping here keeps that from looking
        // like a decoder error.
        ASSERT_FALSE(f.bytes.empty());
        const std::string path = test::WriteTempFile(f.name, AsString(f.bytes));
        EXPECT_EQ(DetectPictureFormat(path), PictureFormat::kImported);
        const Picture p = ImportPicture(path);
        // The size checks are assertions because the pixel offsets below are computed from the
        // fixture's dimensions.
        ASSERT_EQ(p.width, kFixtureW);
        ASSERT_EQ(p.height, kFixtureH);
        ASSERT_EQ(p.rgba.size(), 4u * kFixtureW * kFixtureH);
        // The quarters' middles, away from JPEG's blurred edges.
        for (auto [x, y] : {std::pair{3, 3}, {20, 3}, {3, 12}, {20, 12}}) {
            SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
            // Four bytes a pixel, row by row: (20, 3) starts at 4 * (20 + 24 * 3) = 368.
            const uint8_t* px = &p.rgba[4 * (x + kFixtureW * y)];
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(px[c], kQuarters[QuarterOf(x, y)][c], f.tolerance);
            EXPECT_EQ(px[3], 255);
        }
        if (f.tolerance == 0) {
            // For the GIF this also proves that the first frame was taken, since the second is
            // entirely black.
            const Bytes expected = FixturePixels(4);
            EXPECT_EQ(p.rgba, expected);
        }
    }
}

TEST(PictureImport, DamagedFilesAreRejectedNamingTheFile) {
    const Bytes png = StbFile(Writer::kPng);
    // An IHDR claiming the size given, with its CRC made right.
    const auto claiming = [&png](uint32_t w, uint32_t h) {
        Bytes b = png;
        // PNG stores the width at offset 16 and the height at 20, most significant byte first:
        // 16385 becomes 00 00 40 01.
        for (int k = 0; k < 4; ++k) {
            b[16 + k] = static_cast<uint8_t>(w >> (24 - 8 * k));
            b[20 + k] = static_cast<uint8_t>(h >> (24 - 8 * k));
        }
        // The chunk's CRC covers its type and data but not its length: 4 + 13 = 17 bytes from
        // offset 12. Without the new value at offset 29 the file would fail as a bad checksum
        // before its size was judged.
        const uint32_t crc = static_cast<uint32_t>(crc32(0, b.data() + 12, 17));
        for (int k = 0; k < 4; ++k) b[29 + k] = static_cast<uint8_t>(crc >> (24 - 8 * k));
        return AsString(b);
    };
    const std::string formats = "not a picture format Veltrix reads (GIF87a, GIF89a, PNG, JPEG, BMP, TGA, WebP)";
    struct Case {
        const char* name;
        std::string contents;
        std::string problem;  // the message after "FILE: "; a trailing "(" matches any reason
    };
    // Each cut keeps the format's signature, so detection succeeds and the decoding step has to
    // refuse. The size rows separate the two limits: 16385 x 1 is one past the side limit with few
    // pixels, while 10000 x 10000 is within it but makes 100 million pixels. The two noise files
    // share their first bytes; only the .tga name sends one of them on to the TGA header check.
    const Case cases[] = {
        {"empty.png", "", "the file is empty"},
        {"noise.png", "\x13\x57\x9b\xdf\x02\x46\x8a\xce\x11\x22\x33\x44\x55", formats},
        {"noise.tga", std::string("\x13\x57\x9b\xdf\x02\x46\x8a\xce\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa", 18),
         "a damaged or truncated TGA picture (not a TGA header)"},
        {"cut.png", Prefix(png, 40), "the PNG picture is cut short"},
        {"cut.jpg", Prefix(StbFile(Writer::kJpeg), 4), "the JPEG picture is cut short"},
        {"cut.webp", Prefix(WebpFile(), 20),
         "a damaged or truncated WebP picture ("},
        {"cut.gif", Prefix(Gif89aFile(), 8), "the GIF89a picture is cut short"},
        {"huge.png", claiming(100000, 100000), "100000 x 100000 pixels, more than 16384 x 16384"},
        {"wide.png", claiming(16385, 1), "16385 x 1 pixels, more than 16384 x 16384"},
        {"many.png", claiming(10000, 10000), "10000 x 10000 pixels, more than 64 megapixels"},
        {"none.png", claiming(0, 16), "a damaged or truncated PNG picture (no pixels)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = test::WriteTempFile(c.name, c.contents);
        const std::string message = Rejection([&] { ImportPicture(path); });
        // For reasons worded by the decoder only the start is fixed; rfind with position 0 tests
        // for a prefix. The size must exceed path, ": ", problem and one closing parenthesis, so
        // an empty "()" fails.
        if (c.problem.back() == '(') {
            EXPECT_EQ(message.rfind(path + ": " + c.problem, 0), 0u) << message;
            EXPECT_GT(message.size(), path.size() + 2 + c.problem.size() + 1) << "no reason: " << message;
        } else {
            EXPECT_EQ(message, path + ": " + c.problem);
        }
    }
    EXPECT_EQ(Rejection([] { ImportPicture("/nonexistent/photo.png"); }),
              "/nonexistent/photo.png: cannot be read (no such file)");
    const std::string folder = test::WriteTempFile("y", "") + ".png";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    EXPECT_EQ(Rejection([&] { ImportPicture(folder); }), folder + ": cannot be read (is a directory)");
    // A null pointer is acceptable with length 0, so the length has to be tested before the data
    // is touched.
    EXPECT_EQ(Rejection([] { ImportPictureBytes(nullptr, 0, "mem.png"); }), "mem.png: the file is empty");
}

// stb fills a cut picture's missing part and never checks a PNG's CRCs:
// the structure is checked first. Every fixture cut anywhere after its
// header is refused as cut short (WebP is libwebp's, which says so itself).
TEST(PictureImport, CutPicturesAreRefusedAsCutShort) {
    for (const Fixture& f : Fixtures()) {
        if (std::string(f.name) == "quarters.webp") continue;
        SCOPED_TRACE(f.name);
        const std::string kind = std::string(f.name) == "quarters.png"   ? "PNG"
                                 : std::string(f.name) == "quarters.jpg" ? "JPEG"
                                 : std::string(f.name) == "quarters.bmp" ? "BMP"
                                 : std::string(f.name) == "quarters.tga" ? "TGA"
                                                                         : "GIF89a";
        // The cut one byte short is the strictest: a PNG then lacks only the last byte of its
        // final checksum, and a JPEG half of its end marker.
        for (const size_t cut : {f.bytes.size() - 1, f.bytes.size() * 3 / 4, f.bytes.size() / 2}) {
            // The first frame of a GIF ends before the second frame begins.
            if (kind == "GIF89a" && cut > f.bytes.size() / 2) continue;
            const std::string message = Rejection([&] { ImportPictureBytes(f.bytes.data(), cut, f.name); });
            EXPECT_EQ(message, std::string(f.name) + ": the " + kind + " picture is cut short") << cut;
        }
        // Whole, each is read.
        EXPECT_NO_THROW(ImportPictureBytes(f.bytes.data(), f.bytes.size(), f.name));
    }
}

TEST(PictureImport, APngWithABadChecksumIsDamaged) {
    Bytes png = StbFile(Writer::kPng);
    // find gives the position of the chunk type. The data starts 4 bytes later with a two-byte
    // zlib header, so offset 6 is the first byte after that header. The stored checksum is left
    // alone and no longer matches.
    const size_t idat = AsString(png).find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    png[idat + 6] ^= 0x01;  // a byte of the compressed pixels
    EXPECT_EQ(Rejection([&] { ImportPictureBytes(png.data(), png.size(), "flip.png"); }),
              "flip.png: the PNG picture is damaged: chunk IDAT fails its checksum");
}

// Each scan of a progressive JPEG is a pass over the whole picture.
TEST(PictureImport, AJpegOfAbsurdlyManyScansIsRefused) {
    const Bytes jpeg = StbFile(Writer::kJpeg);
    const std::string text = AsString(jpeg);
    // FF DA is the start-of-scan marker; what precedes it, the tables and frame header, is kept
    // once as the head.
    const size_t sos = text.find("\xff\xda");
    ASSERT_NE(sos, std::string::npos);
    // The length is big-endian and counts its own two bytes but not the marker, hence the 2 +
    // sos_length below. A scan of three components has length 12, so 14 bytes are copied. The
    // casts keep bytes above 127 from turning negative where char is signed.
    const size_t sos_length = static_cast<uint8_t>(text[sos + 2]) << 8 | static_cast<uint8_t>(text[sos + 3]);
    // The two bytes appended stand for the scan's compressed data. Neither is FF, so the next
    // marker is found directly behind them.
    const std::string head = text.substr(0, sos), scan = text.substr(sos, 2 + sos_length) + "\x12\x34";
    std::string many = head;
    for (int k = 0; k < 10000; ++k) many += scan;
    // The end marker completes the file, so that the number of scans is the reason for refusal and
    // not a cut.
    many += "\xff\xd9";
    EXPECT_EQ(Rejection([&] {
                  ImportPictureBytes(reinterpret_cast<const uint8_t*>(many.data()), many.size(), "scans.jpg");
              }),
              "scans.jpg: a JPEG picture of 10000 scans, more than 500");
}

// A decoder that cannot have its memory says so, not that the file is damaged.
TEST(PictureImport, TheMemoryLimitIsNamedAsSuch) {
    if (!test::kChildMemoryIsLimited) GTEST_SKIP() << test::kNoChildMemoryLimit;
    const ChildLimits saved = CurrentChildLimits();
    const int side = 2048;
    // Decoded, the picture takes 4 * 2048 * 2048 bytes, 16 MiB, against the 4 MiB set below. Its
    // single colour compresses well, so the encoded file itself stays small.
    Bytes rgba(4u * side * side, 200), png;
    stbi_write_png_to_func(Append, &png, side, side, 4, rgba.data(), 4 * side);
    SetChildLimits({saved.seconds, 4ull << 20});
    const std::string message = Rejection([&] { ImportPictureBytes(png.data(), png.size(), "big.png"); });
    // Restored before the check, so that later tests run under the usual limits even when the
    // message differs.
    SetChildLimits(saved);
    EXPECT_EQ(message, "big.png: reading it needs more memory than allowed");
}

// Every cut and a run of flipped bytes of each fixture: a picture or a
// rejection, never a crash (the sanitizer build reads out of bounds).
TEST(PictureImport, CutAndCorruptedFilesNeverCrash) {
    for (const Fixture& f : Fixtures()) {
        SCOPED_TRACE(f.name);
        // Covers each proper prefix, the empty one included. A picture that is accepted must still
        // have a buffer matching its stated size.
        for (size_t length = 0; length < f.bytes.size(); ++length) {
            try {
                const Picture p = ImportPictureBytes(f.bytes.data(), length, f.name);
                EXPECT_EQ(p.rgba.size(), 4u * p.width * p.height);
            } catch (const FileRejected&) {
            }
        }
        // A fixed seed repeats the same damage on each run, so a failure can be reproduced.
        uint32_t seed = 12345;
        for (int round = 0; round < 200; ++round) {
            // Starts from the intact file each round, so damage does not build up; at most four
            // bytes differ.
            Bytes b = f.bytes;
            for (int k = 0; k < 4; ++k) {
                seed = seed * 1664525u + 1013904223u;
                // The position comes from the whole seed and the mask from its top byte. The | 1
                // keeps the mask from being zero, so each step changes the byte it hits.
                b[seed % b.size()] ^= static_cast<uint8_t>(seed >> 24 | 1);
            }
            try {
                const Picture p = ImportPictureBytes(b.data(), b.size(), f.name);
                EXPECT_EQ(p.rgba.size(), 4u * p.width * p.height);
            } catch (const FileRejected&) {
            }
        }
    }
}

// ---- Reduction to a map.

Picture Grey(int w, int h, const std::function<int(int, int)>& value) {
    // Alpha is 255 throughout, so blending over black leaves the greys as given. The callers'
    // values lie within 0 to 255, the range the cast keeps unchanged.
    Picture p{w, h, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto v = static_cast<uint8_t>(value(x, y));
            p.rgba.insert(p.rgba.end(), {v, v, v, 255});
        }
    return p;
}

// The colour of texel (i, j), 8-bit.
std::array<uint8_t, 3> Texel(const MapPicture& m, int i, int j) {
    // Two lookups: the index by row, 64 to a row, then three bytes of that colour. Texel (2, 1)
    // reads index[66].
    const int k = m.index[i + 64 * j];
    return {m.rgb[3 * k], m.rgb[3 * k + 1], m.rgb[3 * k + 2]};
}

// Maps the centre of texel o onto the two source pixels and clamps beyond their centres. Texels 0
// to 15 give low and 48 to 63 give high; with 0 and 255, texel 16 has x = 0.015625 and gives 4.
int Ramp(int o, double low, double high) {  // bilinear from 2 pixels to 64 texels
    const double x = std::clamp((o + 0.5) / 32 - 0.5, 0.0, 1.0);
    return static_cast<int>(std::floor(low + (high - low) * x + 0.5));
}

TEST(MapFromPicture, ScalingAveragesWhenShrinkingAndBlendsWhenGrowing) {
    struct Case {
        const char* what;
        Picture picture;
        std::function<int(int, int)> expected;  // grey of texel (i, j)
    };
    // Greys have at most 256 values, so the palette can hold each result exactly and only the
    // scaling is tested. On the checkerboard a texel averages two blacks and two whites, 127.5,
    // which rounds to 128. The mixed case passes 127.5 to Ramp unrounded, as rounding belongs
    // after both axes.
    const Case cases[] = {
        // Point sampling would give black or white.
        {"checkerboard 128 x 128", Grey(128, 128, [](int x, int y) { return (x + y) % 2 ? 255 : 0; }),
         [](int, int) { return 128; }},
        // 1.25 pixels a texel: (0 + 0.25 * 255) / 1.25, 0.75 * 255 / 1.25, 0, 0, ...
        {"fractional boxes 80 x 64", Grey(80, 64, [](int x, int) { return x % 5 == 1 ? 255 : 0; }),
         [](int i, int) { return std::array{51, 153, 0, 0}[i % 4]; }},
        {"growing 2 x 1", Grey(2, 1, [](int x, int) { return 255 * x; }), [](int i, int) { return Ramp(i, 0, 255); }},
        // Across it shrinks (to 127.5 on row 0), down it grows.
        {"shrinking across, growing down", Grey(128, 2, [](int x, int y) { return y == 1 || x % 2 ? 255 : 0; }),
         [](int, int j) { return Ramp(j, 127.5, 255); }},
        {"64 x 64 unchanged", Grey(64, 64, [](int x, int y) { return (x * 4 + y) % 256; }),
         [](int i, int j) { return (i * 4 + j) % 256; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MapPicture m = ReduceToMap(c.picture);
        for (int j = 0; j < 64; ++j)
            for (int i = 0; i < 64; ++i) {
                const auto g = static_cast<uint8_t>(c.expected(i, j));
                ASSERT_EQ(Texel(m, i, j), (std::array<uint8_t, 3>{g, g, g})) << "texel " << i << "," << j;
            }
    }
}

// 256 different colours, each a 2 x 2 block of a 128 x 128 picture in a
// shuffled order, white first and black late: the map keeps each exactly,
// and black becomes colour 0.
TEST(MapFromPicture, ColoursKeptExactlyDarkestFirst) {
    // Blue is 255 - k, which keeps the ordinary colours apart. The | 1 keeps green above zero, so
    // only k = 200 is black: k = 255 has blue 0 but green 203.
    const auto colour = [](int k) -> std::array<uint8_t, 3> {
        if (k == 0) return {255, 255, 255};
        if (k == 200) return {0, 0, 0};
        return {static_cast<uint8_t>(k * 7 % 256), static_cast<uint8_t>(k * 53 % 256 | 1),
                static_cast<uint8_t>(255 - k)};
    };
    // Texel (0, 0) gets 0, white, and the first black in the top row is at i = 40, where 5 * 40 =
    // 200.
    const auto block = [](int i, int j) { return (i * 5 + j * 3 + i * j) % 256; };
    Picture p{128, 128, {}};
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            const auto c = colour(block(x / 2, y / 2));
            p.rgba.insert(p.rgba.end(), {c[0], c[1], c[2], 255});
        }
    // With each colour held exactly there is no error to spread, so dithering must not alter a
    // single texel.
    for (bool dither : {false, true}) {
        SCOPED_TRACE(dither ? "dithered" : "plain");
        const MapPicture m = ReduceToMap(p, dither);
        for (int j = 0; j < 64; ++j)
            for (int i = 0; i < 64; ++i) ASSERT_EQ(Texel(m, i, j), colour(block(i, j))) << i << "," << j;
        EXPECT_EQ(m.rgb[0] | m.rgb[1] | m.rgb[2], 0);
        int blacks = 0;
        for (int j = 0; j < 64; ++j)
            for (int i = 0; i < 64; ++i) {
                // Black must be reached through index 0 itself, not through a second black entry
                // elsewhere in the palette.
                if (block(i, j) != 200) continue;
                ASSERT_EQ(m.index[i + 64 * j], 0) << i << "," << j;
                ++blacks;
            }
        // Shows that the loop above did meet black texels and did not pass by checking nothing.
        EXPECT_GT(blacks, 0);
    }
}

// The picture is already 64 x 64, so no scaling mixes neighbours. Blending over black multiplies
// by alpha / 255: 200 * 128 / 255 is 100.4, giving 100. Alpha 0 gives black whatever the stored
// colour.
TEST(MapFromPicture, AlphaOverBlackUnusedColoursZero) {
    Picture p{64, 64, {}};
    for (int k = 0; k < 64 * 64; ++k)
        p.rgba.insert(p.rgba.end(), k % 3 == 0   ? std::initializer_list<uint8_t>{200, 100, 50, 128}
                                    : k % 3 == 1 ? std::initializer_list<uint8_t>{10, 20, 30, 0}
                                                 : std::initializer_list<uint8_t>{90, 90, 255, 255});
    const MapPicture m = ReduceToMap(p);
    for (int k = 0; k < 64 * 64; ++k) {
        const auto expected = k % 3 == 0 ? std::array<uint8_t, 3>{100, 50, 25}
                              : k % 3 == 1 ? std::array<uint8_t, 3>{0, 0, 0}
                                           : std::array<uint8_t, 3>{90, 90, 255};
        ASSERT_EQ(Texel(m, k % 64, k / 64), expected) << k;
    }
    EXPECT_EQ(m.index[1], 0);  // the transparent black
    // Three colours fill the first nine bytes; the entries after them must be zero.
    for (size_t k = 9; k < m.rgb.size(); ++k) ASSERT_EQ(m.rgb[k], 0) << k;
}

// A picture of more than 256 colours: the same bytes every time, and
// dithering changes the texels.
TEST(MapFromPicture, ManyColoursDeterministic) {
    // Dividing by 95 and 79, the last column and row, makes red and green run from 0 to exactly
    // 255.
    Picture p{96, 80, {}};
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 96; ++x)
            p.rgba.insert(p.rgba.end(), {static_cast<uint8_t>(x * 255 / 95), static_cast<uint8_t>(y * 255 / 79),
                                         static_cast<uint8_t>((x * y) % 256), 255});
    const MapPicture plain = ReduceToMap(p), dithered = ReduceToMap(p, true);
    EXPECT_EQ(ReduceToMap(p).index, plain.index);
    EXPECT_EQ(ReduceToMap(p).rgb, plain.rgb);
    EXPECT_EQ(ReduceToMap(p, true).index, dithered.index);
    EXPECT_NE(plain.index, dithered.index);
    // Brightness in integers, with the usual weights 0.299, 0.587 and 0.114 times 1000; the start
    // value is that of white. Comparing brightness rather than position allows for several equally
    // dark entries.
    int darkest = 255 * 1000;
    for (int k = 0; k < 256; ++k)
        darkest = std::min(darkest, 299 * plain.rgb[3 * k] + 587 * plain.rgb[3 * k + 1] + 114 * plain.rgb[3 * k + 2]);
    EXPECT_EQ(299 * plain.rgb[0] + 587 * plain.rgb[1] + 114 * plain.rgb[2], darkest);
}

TEST(MapFromPicture, InstalledWithRepeatedEdgeAndSixBitPalette) {
    MapPicture m;
    // One step right adds 13 and one step down adds 65, modulo 256, so a shifted or transposed
    // copy shows up.
    for (int k = 0; k < 64 * 64; ++k) m.index[k] = static_cast<uint8_t>(k * 13 + k / 64);
    for (int k = 0; k < 768; ++k) m.rgb[k] = static_cast<uint8_t>(255 - k);
    // InstallMap must give tables of the right size both when they already exist and when the
    // scene has none.
    for (bool created : {true, false}) {
        SCOPED_TRACE(created ? "tables made by the start-up" : "no tables yet");
        ResetScene();
        if (created) {
            scene.map_half = 64;
            CreateMapTables();
        }
        InstallMap(m);
        ASSERT_EQ(scene.map_image.size(), static_cast<size_t>(kMapBytes));
        ASSERT_EQ(scene.map_palette.size(), static_cast<size_t>(kMapPaletteBytes));
        // The installed image is 65 x 65: column and row 64 repeat column and row 63, so (64, 64)
        // reads index[4095].
        for (int j = 0; j < 65; ++j)
            for (int i = 0; i < 65; ++i)
                ASSERT_EQ(scene.map_image[i + 65 * j], m.index[std::min(i, 63) + 64 * std::min(j, 63)]) << i << "," << j;
        EXPECT_EQ(scene.map_palette[0], 0);
        // Colours start at byte 1 and byte 0 stays zero. Dividing by 4 turns 8-bit levels into
        // 6-bit ones: k = 1 holds 255 / 4 = 63, k = 256 holds 0, and k = 257 starts again at 63.
        for (int k = 1; k <= 768; ++k) ASSERT_EQ(scene.map_palette[k], (255 - (k - 1) % 256) / 4) << k;
    }
}

}  // namespace
}  // namespace vx
