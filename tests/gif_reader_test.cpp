#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/fatal_error.h"
#include "core/scene_state.h"
#include "image/gif_reader.h"
#include "platform/headless.h"
#include "tests/support/test_support.h"
#include "tools/support/env_map_pattern.h"
#include "tools/support/gif_output.h"

namespace vx {
namespace {

using Bytes = std::vector<uint8_t>;

// LZW codes packed least significant bit first, each at the width given.
class CodePacker {
public:
    void Put(int code, int width) {
        acc_ |= static_cast<uint64_t>(code) << bits_;
        bits_ += width;
        while (bits_ >= 8) {
            bytes_.push_back(static_cast<uint8_t>(acc_));
            acc_ >>= 8;
            bits_ -= 8;
        }
    }
    Bytes Finish() {
        Bytes out = bytes_;
        if (bits_ > 0) out.push_back(static_cast<uint8_t>(acc_));
        return out;
    }

private:
    Bytes bytes_;
    uint64_t acc_ = 0;
    int bits_ = 0;
};

// The width a GIF encoder uses for its next code: wide enough for the next
// free code, from m + 1 up to 12 bits.
int WidthFor(int next_free, int m) {
    int width = m + 1;
    while (width < 12 && next_free >= (1 << width)) ++width;
    return width;
}

// A colour table whose entries are all different.
Bytes TestColours(int entries) {
    Bytes c(3 * entries);
    for (int i = 0; i < entries; ++i) {
        c[3 * i] = static_cast<uint8_t>(i);
        c[3 * i + 1] = static_cast<uint8_t>(255 - i);
        c[3 * i + 2] = static_cast<uint8_t>(i * 37 + 11);
    }
    return c;
}

// A GIF87a file put together byte by byte.
struct HandMade {
    std::string signature = "GIF87a";
    uint8_t screen_flags = 0xF7;  // global table of 256 entries
    Bytes global = TestColours(256);
    Bytes before_image;  // blocks ahead of the image separator
    uint16_t left = 0, top = 0, width = 64, height = 64;
    uint8_t image_flags = 0;
    Bytes local;
    int m = 2;
    Bytes data;
    size_t block = 255;
    bool terminate = true;  // zero count and trailer after the data

    std::string File() const {
        std::string s = signature;
        auto put = [&s](int b) { s.push_back(static_cast<char>(b)); };
        auto word = [&](int w) { put(w & 255); put(w >> 8); };
        word(64);
        word(64);
        put(screen_flags);
        put(0);
        put(0);
        s.append(global.begin(), global.end());
        s.append(before_image.begin(), before_image.end());
        put(44);
        word(left);
        word(top);
        word(width);
        word(height);
        put(image_flags);
        s.append(local.begin(), local.end());
        put(m);
        for (size_t at = 0; at < data.size(); at += block) {
            const size_t n = std::min(block, data.size() - at);
            put(static_cast<int>(n));
            s.append(data.begin() + at, data.begin() + at + n);
        }
        if (terminate) {
            put(0);
            put(';');
        }
        return s;
    }
};

// Loads the bytes as the start-up does: map tables first, then LoadGif.
std::string Load(const std::string& bytes) {
    ResetScene();
    headless::Reset();
    scene.map_half = 64;
    CreateMapTables();
    scene.map_half = 32;
    const std::string path = test::WriteTempFile("map.gif", bytes);
    LoadGif(path);
    return path;
}

std::string Load(const Bytes& bytes) { return Load(std::string(bytes.begin(), bytes.end())); }

// map_image as it should be after the pixels are written row by row from
// (left, top), rows of `width`, everything outside the 65 x 65 map dropped.
Bytes Placed(const std::vector<int>& pixels, int left, int top, int width) {
    Bytes map(kMapBytes, 0);
    for (size_t k = 0; k < pixels.size(); ++k) {
        const int x = left + static_cast<int>(k) % width, y = top + static_cast<int>(k) / width;
        if (x < kMapSide && y < kMapSide) map[x + kMapSide * y] = static_cast<uint8_t>(pixels[k]);
    }
    return map;
}

Bytes MapImage() { return Bytes(scene.map_image.data(), scene.map_image.data() + scene.map_image.size()); }

// Pixels decoded from a hand-made stream with m = 2 on a 64-wide picture.
Bytes DecodeM2(const std::vector<std::pair<int, int>>& codes) {
    CodePacker p;
    for (auto [code, width] : codes) p.Put(code, width);
    HandMade g;
    g.data = p.Finish();
    Load(g.File());
    return MapImage();
}

TEST(GifDecoder, SmallStreamsWithMinimumCodeSizeTwo) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> codes;
        std::vector<int> pixels;
    };
    const Case cases[] = {
        // Clear 4, end 5, first free 6, 3-bit codes; 6 is the code the step
        // defines: entry 6 = (1, 1), shown again by the second 6.
        {"clear 1 6 0 6", {{4, 3}, {1, 3}, {6, 3}, {0, 3}, {6, 4}, {5, 4}}, {1, 1, 1, 0, 1, 1}},
        {"strings of strings", {{4, 3}, {1, 3}, {2, 3}, {6, 3}, {8, 4}, {5, 4}}, {1, 2, 1, 2, 1, 2, 1}},
        // No clear code at the start: the first code is a plain pixel.
        {"no leading clear", {{1, 3}, {6, 3}, {5, 3}}, {1, 1, 1}},
        // An end code right after a clear ends the picture.
        {"clear then end", {{4, 3}, {1, 3}, {4, 3}, {5, 3}, {2, 3}}, {1}},
        {"clear, end at once", {{4, 3}, {5, 3}}, {}},
        // Two clears act as one.
        {"clear clear", {{4, 3}, {4, 3}, {3, 3}, {5, 3}}, {3}},
        // A clear in the middle resets the table and the width.
        {"clear in the middle",
         {{4, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 4}, {2, 3}, {6, 3}, {5, 3}},
         {1, 2, 3, 2, 2, 2}},
        // A code past the next free one stops decoding; what was written stays.
        {"code past the next free", {{4, 3}, {1, 3}, {7, 3}, {2, 3}, {5, 3}}, {1}},
        {"later code past next free", {{4, 3}, {1, 3}, {2, 3}, {6, 3}, {3, 4}, {10, 4}, {2, 4}}, {1, 2, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DecodeM2(c.codes), Placed(c.pixels, 0, 0, 64));
    }
}

TEST(GifDecoder, MinimumCodeSizeOne) {
    // Clear 2, end 3, first free 4: already past the 2-bit mask, so the code
    // after the first is 3 bits wide, as GIF encoders write it.
    CodePacker p;
    p.Put(2, 2);
    p.Put(1, 2);
    p.Put(4, 3);  // defined by this step: 1, 1
    p.Put(0, 3);
    p.Put(5, 3);  // (1, 1) then 0
    p.Put(3, 3);
    HandMade g;
    g.m = 1;
    g.data = p.Finish();
    Load(g.File());
    EXPECT_EQ(MapImage(), Placed({1, 1, 1, 0, 1, 1, 0}, 0, 0, 64));
}

// m = 8: single-pixel codes until the table is full, then codes at 12 bits,
// optionally a clear and 9-bit codes again.
TEST(GifDecoder, WidthGrowthAndFullTable) {
    for (bool clear_after : {false, true}) {
        SCOPED_TRACE(clear_after ? "clear after the full table" : "no clear");
        CodePacker p;
        std::vector<int> pixels;
        int next_free = 258;
        p.Put(256, 9);
        std::vector<int> literal;
        for (int k = 0; next_free < 4096 || k == 0; ++k) {
            const int v = (k * 7 + k / 256) % 256;
            p.Put(v, WidthFor(next_free, 8));
            if (k > 0) ++next_free;
            literal.push_back(v);
            pixels.push_back(v);
        }
        ASSERT_EQ(literal.size(), 3839u);  // entries 258..4095
        EXPECT_EQ(WidthFor(511, 8), 9);
        EXPECT_EQ(WidthFor(512, 8), 10);
        EXPECT_EQ(WidthFor(1024, 8), 11);
        EXPECT_EQ(WidthFor(2048, 8), 12);
        // Entry 4095 was the last made: (second to last, last). No entry is
        // made any more, so it keeps that meaning.
        for (int i = 0; i < 2; ++i) {
            p.Put(4095, 12);
            pixels.push_back(literal[3837]);
            pixels.push_back(literal[3838]);
        }
        p.Put(200, 12);
        pixels.push_back(200);
        if (clear_after) {
            p.Put(256, 12);
            p.Put(9, 9);
            p.Put(10, 9);
            p.Put(258, 9);  // (9, 10) made by the code before
            p.Put(257, 9);
            for (int v : {9, 10, 9, 10}) pixels.push_back(v);
        } else {
            p.Put(257, 12);
        }
        HandMade g;
        g.m = 8;
        g.data = p.Finish();
        Load(g.File());
        EXPECT_EQ(MapImage(), Placed(pixels, 0, 0, 64));
    }
}

TEST(GifDecoder, DeepestChainOfAValidStream) {
    // m = 1 and one colour: every code is the one its step defines, so the
    // strings grow by one pixel each; at the end code 4095 is 4093 pixels,
    // the longest chain a valid stream can hold.
    CodePacker p;
    p.Put(2, 2);
    p.Put(1, 2);
    for (int code = 4; code < 4096; ++code) p.Put(code, WidthFor(code, 1));
    p.Put(4095, 12);
    p.Put(3, 12);
    HandMade g;
    g.m = 1;
    g.data = p.Finish();
    Load(g.File());
    EXPECT_EQ(MapImage(), Placed(std::vector<int>(64 * 65, 1), 0, 0, 64));
}

// A picture written by giflib, at a place on the map, read back.
struct Placement {
    int width, height, left, top;
};

GifPicture RandomPicture(int width, int height, uint32_t seed) {
    GifPicture pic;
    pic.width = width;
    pic.height = height;
    pic.colours = TestColours(256);
    for (int i = 0; i < width * height; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // Runs and noise, so both long strings and a full table occur.
        pic.pixels.push_back(static_cast<uint8_t>((i / 3) % 5 == 0 ? seed >> 24 : (i / 40) % 256));
    }
    return pic;
}

std::vector<int> AsInts(const Bytes& b) { return std::vector<int>(b.begin(), b.end()); }

TEST(GifReader, PicturesFromGiflibAtTheirPlace) {
    const Placement cases[] = {
        {64, 64, 0, 0}, {32, 32, 0, 0}, {20, 12, 10, 5}, {1, 1, 64, 64}, {100, 90, 0, 0},
        {30, 30, 50, 40}, {8, 8, 65, 0}, {8, 8, 0, 300},
    };
    for (const Placement& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.left << "," << c.top);
        GifPicture pic = RandomPicture(c.width, c.height, 7u + c.width);
        pic.left = c.left;
        pic.top = c.top;
        Bytes file;
        ASSERT_TRUE(EncodeGif87a(pic, file));
        Load(file);
        EXPECT_EQ(MapImage(), Placed(AsInts(pic.pixels), c.left, c.top, c.width));
        EXPECT_EQ(headless::Transcript(), "");  // LoadGif prints nothing
    }
}

TEST(GifReader, ColourTables) {
    GifPicture pic = RandomPicture(4, 4, 1);
    pic.colours[15] = 255;  // colour 5
    pic.colours[16] = 128;
    pic.colours[17] = 3;
    Bytes file;
    ASSERT_TRUE(EncodeGif87a(pic, file));
    Load(file);
    EXPECT_EQ(scene.map_palette[16], 63);
    EXPECT_EQ(scene.map_palette[17], 32);
    EXPECT_EQ(scene.map_palette[18], 0);
    EXPECT_EQ(scene.map_palette[0], 0);
    for (int i = 1; i <= 768; ++i) ASSERT_EQ(scene.map_palette[i], pic.colours[i - 1] / 4) << i;

    struct Case {
        const char* what;
        Bytes global, local;
        Bytes expected;  // 768 table bytes (8-bit)
    };
    auto padded = [](Bytes b) { b.resize(768, 0); return b; };
    const Case cases[] = {
        {"small global table", TestColours(4), {}, padded(TestColours(4))},
        {"local table replaces the global", TestColours(256), TestColours(8), padded(TestColours(8))},
        {"local table only", {}, TestColours(16), padded(TestColours(16))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GifPicture small;
        small.width = small.height = 3;
        small.colours = c.global;
        small.local_colours = c.local;
        small.pixels = {0, 1, 2, 3, 3, 2, 1, 0, 1};
        ASSERT_TRUE(EncodeGif87a(small, file));
        Load(file);
        EXPECT_EQ(MapImage(), Placed(AsInts(small.pixels), 0, 0, 3));
        for (int i = 1; i <= 768; ++i) ASSERT_EQ(scene.map_palette[i], c.expected[i - 1] / 4) << i;
    }

    // No table at all: the palette stays black.
    CodePacker p;
    for (int code : {4, 1, 2, 5}) p.Put(code, 3);
    HandMade g;
    g.screen_flags = 0;
    g.global.clear();
    g.data = p.Finish();
    Load(g.File());
    EXPECT_EQ(MapImage(), Placed({1, 2}, 0, 0, 64));
    for (int i = 0; i <= 768; ++i) ASSERT_EQ(scene.map_palette[i], 0) << i;
}

TEST(GifReader, InterlacedPictureStoredInDisplayOrder) {
    for (int height : {1, 2, 3, 5, 13, 64}) {
        SCOPED_TRACE(height);
        GifPicture pic = RandomPicture(11, height, 3u + height);
        pic.interlace = true;
        pic.left = 2;
        pic.top = 1;
        Bytes file;
        ASSERT_TRUE(EncodeGif87a(pic, file));
        Load(file);
        EXPECT_EQ(MapImage(), Placed(AsInts(pic.pixels), 2, 1, 11));
    }
    // Pixels past width x height have no row: dropped. Height 3 places the
    // file's rows 0, 1, 2 at rows 0, 2, 1.
    CodePacker p;
    for (auto [code, width] : {std::pair{4, 3}, {1, 3}, {2, 3}, {3, 3}, {3, 4}, {2, 4}, {5, 4}})
        p.Put(code, width);
    HandMade g;
    g.width = 1;
    g.height = 3;
    g.image_flags = 0x40;
    g.data = p.Finish();
    Load(g.File());
    EXPECT_EQ(MapImage(), Placed({1, 3, 2}, 0, 0, 1));
}

TEST(GifReader, BlocksAheadOfTheImageAreSkipped) {
    CodePacker p;
    for (int code : {4, 1, 2}) p.Put(code, 3);
    p.Put(3, 3);
    p.Put(5, 4);
    HandMade g;
    g.width = 2;
    g.left = 3;
    g.top = 4;
    // A graphics control block, a comment in two sub-blocks, and a block
    // with an unknown introducer.
    g.before_image = {33, 0xF9, 4, 0, 10, 0, 0, 0,  33, 0xFE, 3, 'a', 'b', 'c', 2, 'd', 'e', 0,
                      7,  1,    1, 44, 0};
    g.data = p.Finish();
    Load(g.File());
    EXPECT_EQ(MapImage(), Placed({1, 2, 3}, 3, 4, 2));
    for (int i = 1; i <= 768; ++i) ASSERT_EQ(scene.map_palette[i], g.global[i - 1] / 4) << i;
}

TEST(GifReader, RowsEndAtLeftPlusWidth) {
    // Small sub-blocks and rows that start again at the left column.
    CodePacker p;
    p.Put(4, 3);
    p.Put(1, 3);
    p.Put(6, 3);
    p.Put(7, 3);
    p.Put(0, 4);
    p.Put(5, 4);
    HandMade g;
    g.width = 3;
    g.left = 10;
    g.top = 5;
    g.block = 1;
    g.data = p.Finish();
    Load(g.File());
    EXPECT_EQ(MapImage(), Placed({1, 1, 1, 1, 1, 1, 0}, 10, 5, 3));

    // A width of 0 still ends each row: one pixel per row at the left
    // column; interlaced, such a picture has no pixels at all.
    for (bool interlaced : {false, true}) {
        CodePacker q;
        for (int code : {4, 1, 2, 5}) q.Put(code, 3);
        HandMade z;
        z.width = 0;
        z.left = 3;
        z.image_flags = interlaced ? 0x40 : 0;
        z.data = q.Finish();
        Load(z.File());
        EXPECT_EQ(MapImage(), interlaced ? Bytes(kMapBytes, 0) : Placed({1, 2}, 3, 0, 1)) << interlaced;
    }
}

// An error report: its number and its text.
struct Failure {
    int number = 0;
    std::string message;
};

Failure LoadFailure(const std::string& bytes, std::string* path_out = nullptr) {
    ResetScene();
    headless::Reset();
    scene.map_half = 64;
    CreateMapTables();
    const std::string path = test::WriteTempFile("bad.gif", bytes);
    if (path_out) *path_out = path;
    try {
        LoadGif(path);
    } catch (const RunError& e) {
        return {e.number(), e.what()};
    }
    return {};
}

std::string SmallValidFile() {
    CodePacker p;
    for (int code : {4, 1, 2, 6}) p.Put(code, 3);
    p.Put(5, 4);
    HandMade g;
    g.width = 2;
    g.global = TestColours(4);
    g.screen_flags = 0x81;
    g.before_image = {33, 0xFE, 2, 'h', 'i', 0};
    g.data = p.Finish();
    return g.File();
}

TEST(GifReader, EveryTruncationEndsWithError62) {
    const std::string full = SmallValidFile();
    Load(full);
    const Bytes image = MapImage();
    EXPECT_EQ(image, Placed({1, 2, 1, 2}, 0, 0, 2));
    // The reading stops at the end code: the terminator and trailer after
    // the last data sub-block are never read.
    for (size_t n = 0; n < full.size(); ++n) {
        SCOPED_TRACE(n);
        std::string path;
        const Failure f = LoadFailure(full.substr(0, n), &path);
        if (n >= full.size() - 2) {
            EXPECT_EQ(f.number, 0);
            EXPECT_EQ(MapImage(), image);
        } else {
            EXPECT_EQ(f.number, 62);
            EXPECT_EQ(f.message, "error 62: input past end of file in " + path);
        }
    }
}

TEST(GifReader, BadFiles) {
    auto with_m = [](int m) {
        HandMade g;
        g.m = m;
        g.data = {0, 0};
        return g.File();
    };
    auto codes = [](std::vector<std::pair<int, int>> list) {
        CodePacker p;
        for (auto [c, w] : list) p.Put(c, w);
        HandMade g;
        g.data = p.Finish();
        return g.File();
    };
    HandMade no_image;
    std::string header = no_image.File();
    header.resize(6 + 7 + 768);
    struct Case {
        const char* what;
        std::string bytes;
        int number;
        std::string reason;  // the text before " in FILE"
    };
    const Case cases[] = {
        {"m = 0", with_m(0), 9, "subscript out of range: LZW minimum code size 0"},
        {"m = 12", with_m(12), 9, "subscript out of range: LZW minimum code size 12"},
        {"m = 255", with_m(255), 9, "subscript out of range: LZW minimum code size 255"},
        // The data sub-blocks end before the end code.
        {"zero-length sub-block", codes({{4, 3}, {1, 3}, {2, 3}}), 5,
         "illegal function call: image data ends before its end code"},
        {"header only", header, 62, "input past end of file"},
        {"trailer, no image", header + ";", 62, "input past end of file"},
        {"extension, no image", header + std::string("!\xFE\x01x", 4), 62, "input past end of file"},
        // Corrupt data whose entries 6 and 7 point at each other.
        {"code chain loop", codes({{4, 3}, {7, 3}, {6, 3}, {6, 3}, {6, 4}, {5, 4}}), 9,
         "subscript out of range: LZW code chain overflows the decoder stack"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path;
        const Failure f = LoadFailure(c.bytes, &path);
        EXPECT_EQ(f.number, c.number);
        EXPECT_EQ(f.message, "error " + std::to_string(c.number) + ": " + c.reason + " in " + path);
        EXPECT_EQ(headless::Transcript(), "");
    }

    ResetScene();
    try {
        LoadGif("/nonexistent/env09.gif");
        ADD_FAILURE() << "no error";
    } catch (const RunError& e) {
        EXPECT_EQ(e.number(), 75);
        EXPECT_STREQ(e.what(), "error 75: cannot open /nonexistent/env09.gif");
    }
}

TEST(GifReader, WrongSignature) {
    std::string gif89 = SmallValidFile();
    gif89[4] = '9';
    for (const std::string& bytes : {gif89, std::string("hello, world"), std::string("GIF87A rest")}) {
        SCOPED_TRACE(bytes.substr(0, 6));
        ResetScene();
        headless::Reset();
        scene.map_half = 64;
        CreateMapTables();
        try {
            LoadGif(test::WriteTempFile("sig.gif", bytes));
            ADD_FAILURE() << "no stop";
        } catch (const StartupStop& s) {
            EXPECT_EQ(s.status, 1);
        }
        EXPECT_EQ(headless::Transcript(), "Not a GIF87a file.\n");
        EXPECT_EQ(MapImage(), Bytes(kMapBytes, 0));
    }
}

TEST(GifOutput, AnimationLoopsWithDelays) {
    std::vector<uint8_t> frames[2];
    for (int f = 0; f < 2; ++f) {
        frames[f].resize(kFrameBytes);
        for (int i = 0; i < kFrameBytes; ++i) frames[f][i] = static_cast<uint8_t>((i % 320 + i / 320 * 3) * (f + 1));
    }
    const std::string path = test::WriteTempFile("turn.gif", "");
    AnimatedGifWriter writer;
    ASSERT_TRUE(writer.Open(path, TestColours(256), 4));
    ASSERT_TRUE(writer.AddFrame(frames[0].data()));
    ASSERT_TRUE(writer.AddFrame(frames[1].data()));
    ASSERT_TRUE(writer.Close());

    std::string bytes;
    {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        for (int ch; (ch = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<char>(ch));
        std::fclose(f);
    }
    ASSERT_GT(bytes.size(), 13u + 768u);
    EXPECT_EQ(bytes.substr(0, 13), std::string("GIF89a\x40\x01\xC8\x00\xF7\x00\x00", 13));
    const std::string loop = std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    EXPECT_EQ(bytes.substr(13 + 768, loop.size()), loop);
    // Delay 4/100 s, no transparency (giflib leaves 255 in the unused index).
    const std::string delay = std::string("\x21\xF9\x04\x00\x04\x00\xFF\x00", 8);
    EXPECT_EQ(bytes.substr(13 + 768 + loop.size(), delay.size()), delay);
    EXPECT_NE(bytes.find(delay, 13 + 768 + loop.size() + 1), std::string::npos);  // second frame
    // Read as a GIF87a map, the first frame's corner lands on the map.
    bytes[4] = '7';
    Load(bytes);
    Bytes corner(kMapBytes);
    for (int y = 0; y < kMapSide; ++y)
        for (int x = 0; x < kMapSide; ++x) corner[x + kMapSide * y] = frames[0][x + 320 * y];
    EXPECT_EQ(MapImage(), corner);
}

TEST(GifReader, DefaultEnvironmentMap) {
    const GifPicture pic = MakeEnvMapPicture();
    Bytes made;
    ASSERT_TRUE(EncodeGif87a(pic, made));
    std::string committed;
    {
        std::FILE* f = std::fopen(test::SourcePath("assets/env09.gif").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        for (int ch; (ch = std::fgetc(f)) != EOF;) committed.push_back(static_cast<char>(ch));
        std::fclose(f);
    }
    // The committed asset is what the generator writes today.
    EXPECT_EQ(committed, std::string(made.begin(), made.end()));
    Load(committed);
    EXPECT_EQ(MapImage(), Placed(AsInts(pic.pixels), 0, 0, 64));
    EXPECT_EQ(scene.map_image[32 + 65 * 32], 255);  // bright centre
    EXPECT_EQ(scene.map_image[0], 0);               // dark corner
    for (int i = 1; i <= 768; ++i) ASSERT_EQ(scene.map_palette[i], pic.colours[i - 1] / 4) << i;
    EXPECT_EQ(test::HashBytes(scene.map_image.data(), kMapBytes) + " " +
                  test::HashBytes(scene.map_palette.data(), kMapPaletteBytes),
              "5d8f7667e73631cc fda4433108278520");
}

}  // namespace
}  // namespace vx
