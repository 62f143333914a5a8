#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/scene_state.h"
#include "display/palettes.h"
#include "platform/dac.h"
#include "tests/support/test_support.h"

namespace vx {
namespace {

// The components are int because a stream would print uint8_t values as characters in failure
// messages.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

Rgb Entry(int i) {
    const uint8_t* d = DacEntries();
    return {d[3 * i], d[3 * i + 1], d[3 * i + 2]};
}

// A copy, so one palette's bytes survive the next load and two palettes can be compared.
std::vector<uint8_t> Dac() { return std::vector<uint8_t>(DacEntries(), DacEntries() + 768); }

std::vector<uint8_t> Loaded(int16_t n) {
    DacReset();
    SetPalette(n);
    return Dac();
}

TEST(Palettes, ExampleEntries) {
    struct Row {
        int16_t palette;
        int entry;
        Rgb colour;
    };
    // Rows sit on both sides of the bends: palette 3 holds green at 0 through entry 225, then
    // gives 3 at 226.
    const Row rows[] = {
        {1, 0, {0, 0, 0}},      {1, 2, {0, 0, 0}},        {1, 3, {1, 1, 1}},        {1, 85, {21, 21, 21}},
        {1, 128, {32, 32, 32}}, {1, 254, {63, 63, 63}},   {1, 255, {63, 63, 63}},
        {2, 100, {28, 0, 28}},  {2, 226, {63, 3, 63}},    {2, 235, {63, 32, 63}},   {2, 255, {63, 63, 63}},
        {3, 100, {28, 0, 0}},   {3, 224, {63, 0, 0}},     {3, 225, {63, 0, 0}},     {3, 226, {63, 3, 3}},
        {3, 235, {63, 32, 32}}, {3, 244, {63, 60, 60}},   {3, 245, {63, 63, 63}},   {3, 255, {63, 63, 63}},
        {4, 2, {1, 0, 1}},      {4, 100, {27, 0, 27}},    {4, 115, {31, 0, 31}},    {4, 128, {35, 0, 35}},
        {4, 229, {63, 0, 63}},  {4, 230, {63, 0, 63}},    {4, 231, {63, 3, 63}},    {4, 240, {63, 32, 63}},
        {4, 249, {63, 60, 63}}, {4, 250, {63, 63, 63}},   {4, 255, {63, 63, 63}},
    };
    for (const Row& row : rows) {
        // Called for its effect on the DAC; Entry reads the result from there.
        Loaded(row.palette);
        EXPECT_EQ(Entry(row.entry), row.colour) << "palette " << row.palette << " entry " << row.entry;
    }
}

// --ambient N floors the shading modes at the first entry of palette 4
// whose red and blue are level N.
TEST(Palettes, ShadingEntryOfEachLevel) {
    Loaded(4);
    for (int level = 0; level <= kMostShadingLevel; ++level) {
        const int i = ShadingEntryOfLevel(level);
        EXPECT_EQ(Entry(i), (Rgb{level, 0, level})) << "level " << level;
        if (i > 0) {
            EXPECT_LT(Entry(i - 1).r, level) << "level " << level;
        }
    }
    EXPECT_EQ(ShadingEntryOfLevel(0), 0);
    EXPECT_EQ(ShadingEntryOfLevel(1), 2);
    EXPECT_EQ(ShadingEntryOfLevel(63), 229);
    EXPECT_EQ(ShadingEntryOfLevel(-5), 0);
    EXPECT_EQ(ShadingEntryOfLevel(64), 229);
}

TEST(Palettes, RampsRiseStepByStep) {
    // Each ramp climbs by at most one level per entry and never falls.
    for (int16_t n : {1, 2, 3, 4}) {
        Loaded(n);
        for (int i = 1; i < 256; ++i)
            for (int k = 0; k < 3; ++k) {
                const int step = DacEntries()[3 * i + k] - DacEntries()[3 * (i - 1) + k];
                // The bound leaves room for jumps such as palette 3's green, from 60 at entry 244
                // to 63 at 245.
                ASSERT_TRUE(step >= 0 && step <= 4) << "palette " << n << " entry " << i;
            }
    }
    // Palette 2 is palette 3 with blue following red in the first loop and
    // green in the second.
    const std::vector<uint8_t> two = Loaded(2), three = Loaded(3);
    // At entry 100 palette 2 is (28, 0, 28) and palette 3 is (28, 0, 0); at 235 they are (63, 32,
    // 63) and (63, 32, 32).
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(two[3 * i + 1], three[3 * i + 1]);
        EXPECT_EQ(two[3 * i + 2], i <= 225 ? three[3 * i] : 63);
        EXPECT_EQ(three[3 * i + 2], i <= 225 ? 0 : three[3 * i + 1]);
    }
}

TEST(Palettes, CopperEntries) {
    // floor(m * d + 40 * d^150), red clipped at 63: the entries where each
    // piece starts or ends, and those that 3.14 rather than pi decides.
    struct Row {
        int entry;
        Rgb colour;
        const char* why;
    };
    const Row rows[] = {
        {0, {0, 0, 0}, "first entry"},
        {2, {0, 0, 0}, "last all-black entry"},
        {3, {1, 0, 0}, "first red (0 with pi)"},
        {7, {1, 0, 0}, "last entry without green"},
        {8, {2, 1, 0}, "first green"},
        {9, {2, 1, 1}, "first blue"},
        {50, {12, 6, 5}, "ramp"},
        {66, {16, 8, 6}, "3.14, not pi"},
        {75, {18, 9, 7}, "3.14, not pi"},
        {89, {21, 10, 8}, "3.14, not pi"},
        {109, {25, 12, 10}, "3.14, not pi"},
        {128, {28, 14, 12}, "ramp"},
        {200, {37, 18, 16}, "ramp"},
        {202, {37, 18, 16}, "just before the highlight first adds a level"},
        {203, {38, 19, 16}, "the highlight first adds a level (3.14, not pi)"},
        {225, {42, 22, 19}, "highlight"},
        {240, {61, 41, 38}, "highlight"},
        {241, {62, 42, 39}, "last red below 63"},
        {242, {63, 44, 41}, "first red clipped"},
        {250, {63, 57, 54}, "clipped red"},
        {254, {63, 59, 56}, "last entry with d below 1"},
        {255, {63, 60, 57}, "last entry, d = 1"},
    };
    Loaded(6);
    for (const Row& row : rows) EXPECT_EQ(Entry(row.entry), row.colour) << "entry " << row.entry << ": " << row.why;
}

TEST(Palettes, MapPalette) {
    ResetScene();
    scene.map_half = 64;
    CreateMapTables();
    DacReset();
    SetPalette(5);
    EXPECT_EQ(Dac(), std::vector<uint8_t>(768, 0));  // an all-black map table

    // Colours start at byte 1 of the table. Neighbouring bytes differ by 7 modulo 64, so a stream
    // shifted by one byte would show.
    for (int i = 1; i <= 768; ++i) scene.map_palette[i] = static_cast<uint8_t>((i * 7) % 64);
    SetPalette(4);
    // A write left half-way through an entry does not shift the stream.
    DacWriteIndex(9);
    // Only one of entry 9's three components is written, so the load must restart the DAC at entry
    // 0, red.
    DacWriteData(1);
    SetPalette(5);
    for (int c = 0; c < 256; ++c)
        ASSERT_EQ(Entry(c), (Rgb{scene.map_palette[3 * c + 1], scene.map_palette[3 * c + 2],
                                 scene.map_palette[3 * c + 3]}))
            << c;

    // Without map tables palette 5 is black rather than a read past a table.
    ResetScene();
    EXPECT_EQ(Loaded(5), std::vector<uint8_t>(768, 0));
}

TEST(Palettes, OtherNumbersLoadNothing) {
    const std::vector<uint8_t> before = Loaded(6);
    // Both neighbours of the valid range 1 to 6 and the int16_t limits. Palette 6 is loaded
    // beforehand, so blanking the DAC would fail too.
    for (int16_t n : {0, 7, -1, 8, 32767, -32768}) {
        SetPalette(n);
        EXPECT_EQ(Dac(), before) << n;
    }
}

TEST(Palettes, GoldenTables) {
    // Each table agrees with an independent evaluation and looked right as
    // colour strips.
    const char* golden[7] = {"", "13aa3caffa00c035", "e0ff68f6efcc0213", "e49cb3397c68093c",
                             "7cf5b3904d9bf36a", "", "be019c060e38a792"};
    for (int16_t n = 1; n <= 6; ++n) {
        // Palette 5 has no fixed hash because its colours depend on the scene; its slot stays
        // empty so that golden is indexed by palette number.
        if (n == 5) continue;
        const std::vector<uint8_t> dac = Loaded(n);
        EXPECT_EQ(test::HashBytes(dac.data(), dac.size()), golden[n]) << "palette " << n;
    }
}

}  // namespace
}  // namespace vx
