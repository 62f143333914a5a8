// Turntables: the angles advance as the viewer's loop advances them, the
// frame pattern admits one number and nothing else, the GIF read back with
// giflib holds exactly the frames and colours that --raw and --dac give for
// the same angles, PNG frames hold the same indices with the DAC as their
// palette, whatever the number of worker processes, and the progress line
// tells the rate and the time left.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "platform/png_output.h"
#include "tools/support/gif_output.h"
#include "tools/support/progress_bar.h"
#include "tools/support/turntable.h"

namespace {

using vx::TurntableAngles;
using vx::test::SourcePath;
using vx::test::WriteTempFile;
using vx::test::ReadFile;
using vx::test::RunRender;
using vx::test::ScratchFolder;


// A PNG as stored: rows of palette indices (or RGB), and the palette.
struct PngFile {
    int width = 0, height = 0, colour_type = -1, bit_depth = 0;
    std::vector<png_color> palette;
    std::vector<uint8_t> pixels;
};

// False if libpng cannot read the file (it checks every CRC and the zlib
// checksum). No transforms: indices stay indices.
bool ReadPng(const std::string& path, PngFile& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    out.width = static_cast<int>(png_get_image_width(png, info));
    out.height = static_cast<int>(png_get_image_height(png, info));
    out.colour_type = png_get_color_type(png, info);
    out.bit_depth = png_get_bit_depth(png, info);
    png_colorp palette = nullptr;
    int entries = 0;
    out.palette.clear();
    if (png_get_PLTE(png, info, &palette, &entries) & PNG_INFO_PLTE) out.palette.assign(palette, palette + entries);
    const size_t row_bytes = png_get_rowbytes(png, info);
    png_bytepp rows = png_get_rows(png, info);
    out.pixels.clear();
    for (int y = 0; y < out.height; ++y) out.pixels.insert(out.pixels.end(), rows[y], rows[y] + row_bytes);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return true;
}

// The RGB bytes of a PNG, indexed or not.
std::vector<uint8_t> PngColours(const PngFile& p) {
    if (p.colour_type != PNG_COLOR_TYPE_PALETTE) return p.pixels;
    std::vector<uint8_t> rgb;
    for (uint8_t i : p.pixels) {
        const png_color c = i < p.palette.size() ? p.palette[i] : png_color{1, 2, 3};
        rgb.insert(rgb.end(), {c.red, c.green, c.blue});
    }
    return rgb;
}

std::string AnglesText(const TurntableAngles& a) {
    return std::to_string(a.x) + "," + std::to_string(a.y) + "," + std::to_string(a.z);
}

TEST(TurntableTest, AnglesAdvanceAsTheLoopDoes) {
    struct Case {
        TurntableAngles start, spin;
        TurntableAngles second, third;
    };
    const Case cases[] = {
        {{0, 0, 0}, {-1, 361, 720}, {359, 1, 0}, {358, 2, 0}},
        {{10, 20, 30}, {2, 3, 5}, {12, 23, 35}, {14, 26, 40}},
        {{359, 0, 180}, {1, -360, 180}, {0, 0, 0}, {1, 0, 180}},
        {{359, 0, 1}, {-32768, 32767, -1}, {351, 7, 0}, {343, 14, 359}},
    };
    for (const Case& c : cases) {
        const std::vector<TurntableAngles> a = vx::AdvanceTurntable(c.start, c.spin, 3);
        ASSERT_EQ(a.size(), 3u);
        EXPECT_EQ(AnglesText(a[0]), AnglesText(c.start));
        EXPECT_EQ(AnglesText(a[1]), AnglesText(c.second));
        EXPECT_EQ(AnglesText(a[2]), AnglesText(c.third));
    }
    EXPECT_TRUE(vx::AdvanceTurntable({}, {1, 1, 1}, 0).empty());
}

TEST(TurntableTest, FramePatternTakesOneNumberAndNothingElse) {
    const char* accepted[] = {"f%d.png", "out/frame-%04d.png", "%d", "100%%-%03d.png", "%-5d.png", "%+.3i", "%u",
                              "% 2d", "%99d"};
    for (const char* p : accepted) {
        std::string reason;
        EXPECT_TRUE(vx::CheckFramePattern(p, reason)) << p << ": " << reason;
    }
    const char* refused[] = {"", "f.png", "%s.png", "%d%d", "%d-%n", "%ld", "%hhd", "%*d", "%1$d", "%100d",
                             "%.100d", "%x", "%", "frame%", "%%d", "%d%", "%#d", "%'d", "%5.5.5d", "%c"};
    for (const char* p : refused) {
        std::string reason;
        EXPECT_FALSE(vx::CheckFramePattern(p, reason)) << p;
        EXPECT_FALSE(reason.empty()) << p;
    }
    std::string reason;
    EXPECT_FALSE(vx::CheckFramePattern(std::string("a%d\0%s", 6), reason));
    EXPECT_EQ(vx::FrameFileName("out/frame-%04d.png", 7), "out/frame-0007.png");
    EXPECT_EQ(vx::FrameFileName("100%%-%d", 99999), "100%-99999");
    EXPECT_EQ(vx::FrameFileName("%-3d|", 5), "5  |");
}

// One GIF of the torus under environment mapping, spin set by --spin and,
// for a second run, by the keys.
struct GifCase {
    const char* keys;
    const char* spin;  // nullptr: the spin the keys set
    TurntableAngles start, spin_rate;
    int frames, delay;
};

TEST(TurntableTest, GifHoldsTheFramesAndColoursOfRaw) {
    const GifCase cases[] = {
        {"7", "2,3,-5", {10, 20, 30}, {2, 3, -5}, 5, 7},
        {"6QQWDDD", nullptr, {350, 0, 1}, {2, 1, -3}, 4, 4},
    };
    const std::string& t = ScratchFolder();
    for (const GifCase& c : cases) {
        SCOPED_TRACE(c.keys);
        std::string args = std::string("torus env09 --keys ") + c.keys + " --angles " + AnglesText(c.start) +
                           " --turntable " + std::to_string(c.frames) + " --gif $T/t.gif --jobs 2";
        if (c.spin) args += std::string(" --spin ") + c.spin + " --delay " + std::to_string(c.delay);
        ASSERT_EQ(RunRender(args), 0);

        int error = 0;
        GifFileType* gif = DGifOpenFileName((t + "/t.gif").c_str(), &error);
        ASSERT_NE(gif, nullptr) << GifErrorString(error);
        ASSERT_EQ(DGifSlurp(gif), GIF_OK) << GifErrorString(gif->Error);
        EXPECT_EQ(gif->SWidth, 320);
        EXPECT_EQ(gif->SHeight, 200);
        ASSERT_EQ(gif->ImageCount, c.frames);
        ASSERT_NE(gif->SColorMap, nullptr);
        ASSERT_EQ(gif->SColorMap->ColorCount, 256);

        // Looping for ever: the application block before the first frame.
        bool loops = false;
        const SavedImage& first = gif->SavedImages[0];
        for (int e = 0; e + 1 < first.ExtensionBlockCount; ++e) {
            const ExtensionBlock& b = first.ExtensionBlocks[e];
            const ExtensionBlock& next = first.ExtensionBlocks[e + 1];
            if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
                std::string(reinterpret_cast<const char*>(b.Bytes), 11) == "NETSCAPE2.0")
                loops = next.ByteCount == 3 && next.Bytes[0] == 1 && next.Bytes[1] == 0 && next.Bytes[2] == 0;
        }
        EXPECT_TRUE(loops);

        const std::vector<TurntableAngles> angles = vx::AdvanceTurntable(c.start, c.spin_rate, c.frames);
        for (int k = 0; k < c.frames; ++k) {
            SCOPED_TRACE(k);
            GraphicsControlBlock gcb{};
            ASSERT_EQ(DGifSavedExtensionToGCB(gif, k, &gcb), GIF_OK);
            EXPECT_EQ(gcb.DelayTime, c.delay);
            const SavedImage& image = gif->SavedImages[k];
            ASSERT_EQ(image.ImageDesc.Width, 320);
            ASSERT_EQ(image.ImageDesc.Height, 200);
            EXPECT_EQ(image.ImageDesc.ColorMap, nullptr);
            // Frames 0, 1 and the last against single frames at their angles.
            if (k > 1 && k + 1 < c.frames) continue;
            ASSERT_EQ(RunRender(std::string("torus env09 --keys ") + c.keys + " --angles " + AnglesText(angles[k]) +
                             " --raw $T/k.raw --dac $T/k.dac"),
                      0);
            const std::string raw = ReadFile(t + "/k.raw");
            ASSERT_EQ(raw.size(), 64000u);
            EXPECT_TRUE(std::equal(raw.begin(), raw.end(), reinterpret_cast<const char*>(image.RasterBits)));
            if (k == 0) {
                EXPECT_NE(raw.find_first_not_of('\0'), std::string::npos);
                const std::string dac = ReadFile(t + "/k.dac");
                ASSERT_EQ(dac.size(), 768u);
                for (int i = 0; i < 256; ++i) {
                    const GifColorType& colour = gif->SColorMap->Colors[i];
                    EXPECT_EQ(colour.Red, vx::Dac6To8(static_cast<uint8_t>(dac[3 * i]))) << i;
                    EXPECT_EQ(colour.Green, vx::Dac6To8(static_cast<uint8_t>(dac[3 * i + 1]))) << i;
                    EXPECT_EQ(colour.Blue, vx::Dac6To8(static_cast<uint8_t>(dac[3 * i + 2]))) << i;
                }
            }
        }
        DGifCloseFile(gif, &error);
    }
}

// --scale: every frame of the GIF is the frame's indices, each repeated
// scale times across and down, in a screen of that size; in one process and
// with workers alike.
TEST(TurntableTest, ScaledGifRepeatsEachIndex) {
    const std::string& t = ScratchFolder();
    ASSERT_EQ(RunRender("torus env09 --keys 7 --angles 10,20,30 --raw $T/k.raw"), 0);
    const std::string raw = ReadFile(t + "/k.raw");
    ASSERT_EQ(raw.size(), 64000u);
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(jobs);
        ASSERT_EQ(RunRender(std::string("torus env09 --keys 7 --angles 10,20,30 --turntable 3 --spin 0,0,0 --scale 3 "
                                     "--gif $T/s.gif --jobs ") + jobs),
                  0);
        int error = 0;
        GifFileType* gif = DGifOpenFileName((t + "/s.gif").c_str(), &error);
        ASSERT_NE(gif, nullptr) << GifErrorString(error);
        ASSERT_EQ(DGifSlurp(gif), GIF_OK) << GifErrorString(gif->Error);
        EXPECT_EQ(gif->SWidth, 960);
        EXPECT_EQ(gif->SHeight, 600);
        ASSERT_EQ(gif->ImageCount, 3);
        for (int k = 0; k < 3; ++k) {
            const SavedImage& image = gif->SavedImages[k];
            ASSERT_EQ(image.ImageDesc.Width, 960);
            ASSERT_EQ(image.ImageDesc.Height, 600);
            int wrong = 0;
            for (int y = 0; y < 600; ++y)
                for (int x = 0; x < 960; ++x)
                    wrong += image.RasterBits[960 * y + x] != static_cast<uint8_t>(raw[320 * (y / 3) + x / 3]);
            EXPECT_EQ(wrong, 0) << "frame " << k;
        }
        DGifCloseFile(gif, &error);
    }
}

// The same bytes from one process and from several workers: the GIF and
// every PNG frame. 300 frames go round the workers' ring of slots.
TEST(TurntableTest, WorkersWriteTheSameBytesAsOneProcess) {
    const std::string& t = ScratchFolder();
    const std::string common = "torus env09 --keys 0 --angles 5,6,7 --spin 3,-2,7 ";
    ASSERT_EQ(RunRender(common + "--turntable 300 --gif $T/one.gif --jobs 1"), 0);
    ASSERT_EQ(RunRender(common + "--turntable 300 --gif $T/four.gif --jobs 4"), 0);
    const std::string one = ReadFile(t + "/one.gif");
    EXPECT_GT(one.size(), 300u * 1000u);
    EXPECT_TRUE(one == ReadFile(t + "/four.gif"));

    ASSERT_EQ(RunRender(common + "--turntable 12 --png-frames $T/one-%02d.png --scale 2 --jobs 1"), 0);
    ASSERT_EQ(RunRender(common + "--turntable 12 --png-frames $T/four-%02d.png --scale 2 --jobs 4"), 0);
    for (int k = 0; k < 12; ++k) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%02d.png", k);
        const std::string png = ReadFile(t + "/one-" + suffix);
        ASSERT_FALSE(png.empty()) << suffix;
        EXPECT_TRUE(png == ReadFile(t + "/four-" + suffix)) << suffix;
    }
    EXPECT_TRUE(ReadFile(t + "/four-12.png").empty());  // exactly the frames asked for
    // Frame 0 shows what the single frame's PNG shows at the same angles and scale.
    ASSERT_EQ(RunRender("torus env09 --keys 0 --angles 5,6,7 --png $T/single.png --scale 2"), 0);
    PngFile single, frame;
    ASSERT_TRUE(ReadPng(t + "/single.png", single));
    ASSERT_TRUE(ReadPng(t + "/one-00.png", frame));
    EXPECT_EQ(single.colour_type, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(frame.colour_type, PNG_COLOR_TYPE_PALETTE);
    EXPECT_TRUE(PngColours(single) == PngColours(frame));
}

// PNG frames are 8-bit indexed: the palette indices of --raw, each repeated
// `scale` times both ways, and the 256 colours of --dac as the palette.
TEST(TurntableTest, PngFramesHoldTheIndicesWithTheDacAsPalette) {
    struct Case {
        const char* keys;
        int scale;
    };
    const Case cases[] = {{"7", 1}, {"6", 3}, {"2", 2}};
    const std::string& t = ScratchFolder();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keys) + " scale " + std::to_string(c.scale));
        const std::string scene = std::string("torus env09 --keys ") + c.keys;
        ASSERT_EQ(RunRender(scene + " --angles 20,40,60 --spin 7,5,3 --turntable 3 --jobs 2 --png-frames $T/p%d.png" +
                         " --scale " + std::to_string(c.scale)),
                  0);
        ASSERT_EQ(RunRender(scene + " --angles 34,50,66 --raw $T/p.raw --dac $T/p.dac"), 0);
        const std::string raw = ReadFile(t + "/p.raw"), dac = ReadFile(t + "/p.dac");
        ASSERT_EQ(raw.size(), 64000u);
        ASSERT_EQ(dac.size(), 768u);
        EXPECT_NE(raw.find_first_not_of('\0'), std::string::npos);
        PngFile png;
        ASSERT_TRUE(ReadPng(t + "/p2.png", png));  // frame 2: two spins on
        EXPECT_EQ(png.colour_type, PNG_COLOR_TYPE_PALETTE);
        EXPECT_EQ(png.bit_depth, 8);
        ASSERT_EQ(png.width, 320 * c.scale);
        ASSERT_EQ(png.height, 200 * c.scale);
        ASSERT_EQ(png.palette.size(), 256u);
        for (int i = 0; i < 256; ++i) {
            EXPECT_EQ(png.palette[i].red, vx::Dac6To8(static_cast<uint8_t>(dac[3 * i]))) << i;
            EXPECT_EQ(png.palette[i].green, vx::Dac6To8(static_cast<uint8_t>(dac[3 * i + 1]))) << i;
            EXPECT_EQ(png.palette[i].blue, vx::Dac6To8(static_cast<uint8_t>(dac[3 * i + 2]))) << i;
        }
        ASSERT_EQ(png.pixels.size(), static_cast<size_t>(png.width) * png.height);
        int wrong = 0;
        for (int y = 0; y < png.height; ++y)
            for (int x = 0; x < png.width; ++x)
                wrong += png.pixels[static_cast<size_t>(y) * png.width + x] !=
                         static_cast<uint8_t>(raw[static_cast<size_t>(y / c.scale) * 320 + x / c.scale]);
        EXPECT_EQ(wrong, 0);
    }
}

// Frames that stress the LZW coder: long runs (long strings), noise (the
// table fills and is cleared many times, the codes at their longest), few
// colours, every index, a mix that clears mid-frame, one that ends just as
// the code size grows, and runs of random lengths. giflib must read back every index, the colours,
// the delay and the loop count; the code stream must be byte for byte what
// giflib's own encoder makes of the frame (giflib's reader forgives a bad
// end code, other readers may not); and no frame may outgrow the room a
// worker's slot gives it.
TEST(TurntableTest, GifFramesDecodeToTheirIndices) {
    uint32_t seed = 0;
    auto noise = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint8_t>(seed >> 16);
    };
    std::vector<std::vector<uint8_t>> frames;
    auto add = [&](auto pixel) {
        seed = 12345;
        std::vector<uint8_t> f(vx::kGifFramePixels);
        for (size_t i = 0; i < f.size(); ++i) f[i] = pixel(static_cast<int>(i % 320), static_cast<int>(i / 320));
        frames.push_back(f);
    };
    add([](int, int) { return uint8_t{0}; });
    add([](int, int) { return uint8_t{255}; });
    add([&](int, int) { return noise(); });
    add([&](int, int) { return static_cast<uint8_t>(noise() & 1); });
    add([](int x, int y) { return static_cast<uint8_t>(x + y * 320); });
    add([](int x, int) { return static_cast<uint8_t>(x / 7 * 37); });
    add([&](int x, int y) { return y < 100 ? noise() : static_cast<uint8_t>(x < 160 ? 9 : 200); });
    add([&](int x, int y) { return y * 320 + x < 3717 ? noise() : uint8_t{0}; });
    // Runs of random lengths in five colours: many runs of each colour, long
    // and short, as the encoder's run skipping meets them.
    int run_left = 0;
    uint8_t run_colour = 0;
    add([&](int, int) {
        if (run_left-- == 0) {
            run_colour = static_cast<uint8_t>(noise() % 5);
            run_left = noise() % 90;
        }
        return run_colour;
    });

    // Room for the frame and guard bytes after it that must stay as they are.
    vx::GifFrameEncoder encoder;
    std::vector<uint8_t> room(vx::kMaxGifFrameBytes + 64, 0xa5);
    for (size_t f = 0; f < frames.size(); ++f) {
        SCOPED_TRACE(f);
        const size_t n = encoder.Encode(frames[f].data(), 1, room.data());
        ASSERT_LE(n, vx::kMaxGifFrameBytes);
        EXPECT_TRUE(std::all_of(room.end() - 64, room.end(), [](uint8_t b) { return b == 0xa5; }));
        // giflib's picture: head and colour table (781 bytes), image
        // descriptor (10), the code stream, the trailer (1). Ours: graphic
        // control (8), image descriptor (10), the code stream.
        vx::GifPicture picture;
        picture.width = 320;
        picture.height = 200;
        picture.colours.assign(768, 0);
        picture.pixels = frames[f];
        std::vector<uint8_t> reference;
        ASSERT_TRUE(vx::EncodeGif87a(picture, reference));
        ASSERT_GT(reference.size(), 792u);
        EXPECT_TRUE(std::equal(room.begin() + 18, room.begin() + static_cast<long>(n), reference.begin() + 791,
                               reference.end() - 1));
    }

    std::vector<uint8_t> colours(768);
    for (size_t i = 0; i < colours.size(); ++i) colours[i] = static_cast<uint8_t>(i * 7);
    const std::string path = ScratchFolder() + "/lzw.gif";
    vx::AnimatedGifWriter writer;
    ASSERT_TRUE(writer.Open(path, colours, 9, 3));
    for (const auto& f : frames) ASSERT_TRUE(writer.AddFrame(f.data()));
    ASSERT_TRUE(writer.Close());

    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    ASSERT_NE(gif, nullptr) << GifErrorString(error);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK) << GifErrorString(gif->Error);
    ASSERT_EQ(gif->ImageCount, static_cast<int>(frames.size()));
    ASSERT_NE(gif->SColorMap, nullptr);
    ASSERT_EQ(gif->SColorMap->ColorCount, 256);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(gif->SColorMap->Colors[i].Red, colours[3 * i]);
        EXPECT_EQ(gif->SColorMap->Colors[i].Blue, colours[3 * i + 2]);
    }
    const ExtensionBlock* blocks = gif->SavedImages[0].ExtensionBlocks;
    ASSERT_GE(gif->SavedImages[0].ExtensionBlockCount, 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(blocks[0].Bytes), 11), "NETSCAPE2.0");
    ASSERT_EQ(blocks[1].ByteCount, 3);
    EXPECT_EQ(blocks[1].Bytes[1], 3);
    for (size_t f = 0; f < frames.size(); ++f) {
        SCOPED_TRACE(f);
        const SavedImage& image = gif->SavedImages[f];
        ASSERT_EQ(image.ImageDesc.Width, 320);
        ASSERT_EQ(image.ImageDesc.Height, 200);
        EXPECT_TRUE(std::equal(frames[f].begin(), frames[f].end(), image.RasterBits));
        GraphicsControlBlock gcb{};
        ASSERT_EQ(DGifSavedExtensionToGCB(gif, static_cast<int>(f), &gcb), GIF_OK);
        EXPECT_EQ(gcb.DelayTime, 9);
        EXPECT_EQ(gcb.TransparentColor, NO_TRANSPARENT_COLOR);
    }
    DGifCloseFile(gif, &error);
}

TEST(TurntableTest, ProgressTellsTheRateAndTheTimeLeft) {
    struct Case {
        long done, total;
        double seconds;
        const char* tail;  // what follows the bar
    };
    const Case cases[] = {
        {0, 3000, 0.5, "   0%"},  // nothing done: no rate yet
        {1500, 3000, 0.1, "  50%  15000 frames/s  0:01 left"},
        {3000, 3000, 0.2, " 100%  15000 frames/s  0:00 left"},
        {10, 100000, 4.0, "   0%  2.5 frames/s  11:06:36 left"},
        {6000, 10000, 60.0, "  60%  100 frames/s  0:40 left"},
        {50, 1, 1.0, " 100%  1.0 frames/s  0:00 left"},  // done past the total
    };
    for (const Case& c : cases) {
        const std::string text = vx::ProgressText(c.done, c.total, c.seconds);
        const long shown = std::min(c.done, c.total) * 40 / c.total;
        const std::string bar = "[" + std::string(shown, '#') + std::string(40 - shown, '.') + "]";
        EXPECT_EQ(text, bar + c.tail) << c.done << " of " << c.total;
    }
}

// Ctrl-C (to the whole process group, as a terminal sends it) or kill (to
// veltrix-render alone) in the middle of a turntable: status 130 or 143, the
// old GIF as it was, no file left half-written (PNG frames so far each
// decode), no temporary file left behind.
TEST(TurntableTest, AnInterruptedTurntableLeavesOnlyWholeFiles) {
    const struct {
        int sig;
        bool group;
        int jobs;
        bool old_gif;
    } cases[] = {
        {SIGINT, true, 4, true}, {SIGINT, false, 1, true}, {SIGTERM, false, 4, false}, {SIGTERM, true, 1, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string dir = ScratchFolder() + "/interrupted-" + std::to_string(n++);
        SCOPED_TRACE(dir + ": signal " + std::to_string(c.sig) + (c.group ? " to the group" : "") + ", jobs " +
                     std::to_string(c.jobs));
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        const std::string gif = dir + "/turn.gif", old = "an old GIF, kept as it was";
        if (c.old_gif) std::ofstream(gif, std::ios::binary) << old;
        const std::string pattern = dir + "/f%05d.png", jobs = std::to_string(c.jobs);
        const std::string render = std::string(VELTRIX_BINARY_DIR) + "/veltrix-render";
        const std::string torus = SourcePath("assets/torus.plg"), map = SourcePath("assets/env09.gif");
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setpgid(0, 0);
            execl(render.c_str(), render.c_str(), torus.c_str(), map.c_str(), "--keys", "6", "--turntable", "100000",
                  "--spin", "1,2,3", "--gif", gif.c_str(), "--png-frames", pattern.c_str(), "--jobs", jobs.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        auto frames = [&] {
            std::vector<std::string> names;
            if (DIR* d = opendir(dir.c_str())) {
                while (dirent* e = readdir(d))
                    if (e->d_name[0] != '.' || (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")))
                        names.push_back(e->d_name);
                closedir(d);
            }
            return names;
        };
        auto written = [&] {
            const std::vector<std::string> names = frames();
            return std::count_if(names.begin(), names.end(), [](const std::string& f) { return f[0] == 'f'; });
        };
        // Well into the run: some frames written, more on the way.
        for (int wait = 0; wait < 2000 && written() < 30; ++wait) usleep(10000);
        kill(c.group ? -pid : pid, c.sig);
        int status = 0;
        pid_t ended = 0;
        for (int wait = 0; wait < 1000 && (ended = waitpid(pid, &status, WNOHANG)) == 0; ++wait) usleep(10000);
        if (ended == 0) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "veltrix-render did not stop";
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + c.sig) << status;
        if (c.old_gif) {
            EXPECT_EQ(ReadFile(gif), old);
        } else {
            EXPECT_NE(access(gif.c_str(), F_OK), 0) << "a GIF of an interrupted turntable";
        }
        int whole = 0;
        for (const std::string& name : frames()) {
            if (name == "turn.gif") continue;
            EXPECT_NE(name[0], '.') << "a temporary file left: " << name;
            PngFile png;
            EXPECT_TRUE(ReadPng(dir + "/" + name, png) && png.width == 320 && png.height == 200) << name;
            ++whole;
        }
        EXPECT_GE(whole, 30);
    }
}

}  // namespace

// A scripted path: each frame shows what one frame with the keys pressed so
// far and the angles reached so far shows (the spin the keys set turns the
// frames after them), with any number of workers.
TEST(TurntableTest, PathFramesShowTheKeysAndTurnsReachedSoFar) {
    const std::string& t = ScratchFolder();
    const std::string path = "--path '0:6 30:qq 120:+ 200:x 200:@0,0,90 201:@-10,0,0'";
    ASSERT_EQ(RunRender("torus env09 --turntable 240 " + path + " --png-frames $T/path-%03d.png --jobs 5"), 0);
    ASSERT_EQ(RunRender("torus env09 --turntable 240 " + path + " --png-frames $T/path1-%03d.png --jobs 1"), 0);
    struct Case {
        int frame;
        const char* keys;
        const char* angles;
    };
    const Case cases[] = {
        {0, "6", "0,0,0"},       {29, "6", "0,0,0"},       {30, "6qq", "0,0,0"},   {31, "6qq", "2,0,0"},
        {120, "6qq+", "180,0,0"}, {199, "6qq+", "338,0,0"}, {200, "6qq+x", "340,0,90"},
        {201, "6qq+x", "330,0,90"}, {239, "6qq+x", "330,0,90"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        char name[32];
        std::snprintf(name, sizeof name, "%03d.png", c.frame);
        ASSERT_EQ(RunRender(std::string("torus env09 --turntable 1 --spin 0,0,0 --keys ") + c.keys + " --angles " +
                         c.angles + " --png-frames $T/want-" + std::to_string(c.frame) + "-%d.png"),
                  0);
        const std::string want = ReadFile(t + "/want-" + std::to_string(c.frame) + "-0.png");
        ASSERT_FALSE(want.empty());
        EXPECT_TRUE(ReadFile(t + "/path-" + name) == want);
        EXPECT_TRUE(ReadFile(t + "/path1-" + name) == want);
    }
    EXPECT_TRUE(ReadFile(t + "/path-240.png").empty());

    // Named paths know their length: one whole loop.
    ASSERT_EQ(RunRender("torus env09 --keys 6 --path orbit --png-frames $T/orbit-%02d.png"), 0);
    EXPECT_TRUE(ReadFile(t + "/orbit-90.png").empty());
    ASSERT_EQ(RunRender("torus env09 --keys 6 --angles 0,0,80 --turntable 1 --png-frames $T/orbit-want-%d.png"), 0);
    EXPECT_TRUE(ReadFile(t + "/orbit-20.png") == ReadFile(t + "/orbit-want-0.png"));
    ASSERT_EQ(RunRender("torus env09 --keys 6 --path tumble --turntable 3 --png-frames $T/tumble-%d.png"), 0);
    ASSERT_EQ(RunRender("torus env09 --keys 6 --angles 4,6,10 --turntable 1 --png-frames $T/tumble-want-%d.png"), 0);
    EXPECT_TRUE(ReadFile(t + "/tumble-2.png") == ReadFile(t + "/tumble-want-0.png"));
    EXPECT_TRUE(ReadFile(t + "/tumble-3.png").empty());
}
