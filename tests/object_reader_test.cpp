/*
 * Feeds small generated texts and the project's own meshes through the object reader and checks
 * what ends up in the global `scene`. Loading takes two passes in a fixed order: ScanObject finds
 * the name and the counts, CreateObjectTables makes the tables for those counts, then ReadObject
 * or LoadObject fills them. The scene is shared by the tests, so ResetScene comes before each
 * scan. Vertex numbers in a file start at 0, while the tables start at 1 and keep row 0 at zero,
 * so expected vertex values are one higher than those in the text. Rejected input arrives as a
 * RunError, whose number and text are compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/fatal_error.h"
#include "core/scene_state.h"
#include "model/mesh_preparation.h"
#include "model/object_reader.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "tests/support/test_support.h"

namespace vx {
namespace {

// The line end follows the last line too, so a text without a final line end has to be made by
// cutting it off afterwards.
std::string Join(const std::vector<std::string>& lines, const std::string& eol = "\r\n") {
    std::string s;
    for (const auto& l : lines) s += l + eol;
    return s;
}

// An object of `points` points (0 0 0, 1 0 0, ...) followed by `polygons`.
std::string Object(const std::vector<std::string>& polygons, int points = 8,
                   const std::vector<std::string>& point_lines = {}) {
    // The header counts polygon lines, not triangles: a single five-cornered polygon gives "obj 8
    // 1" although it becomes three triangles.
    std::vector<std::string> lines{"obj " + std::to_string(points) + " " + std::to_string(polygons.size())};
    // Lines from `point_lines` replace the first points; the remaining ones fall back to "i 0 0",
    // so the count in the header is met in either case.
    for (int i = 0; i < points; ++i)
        lines.push_back(i < static_cast<int>(point_lines.size()) ? point_lines[i] : std::to_string(i) + " 0 0");
    lines.insert(lines.end(), polygons.begin(), polygons.end());
    return Join(lines);
}

// Both passes, without the preparation: the values as the file gives them.
void ReadRaw(const std::string& path) {
    // The scan must come first because it sets the counts that size the tables and are handed to
    // ReadObject. The poly_count passed on is the number of triangles the polygon lines split
    // into, not the number in the header.
    ResetScene();
    headless::Reset();
    ScanObject(path);
    CreateObjectTables();
    ReadObject(path, scene.point_count, scene.poly_count);
}

void ReadRawText(const std::string& contents) { ReadRaw(test::WriteTempFile("obj.plg", contents)); }

// Flattens the triangle table to three vertex numbers per triangle, in table order, so that one
// comparison checks the count, the order and the winding. Both loops start at 1 because row 0 and
// column 0 hold no corner.
std::vector<int> Triangles() {
    std::vector<int> v;
    for (int t = 1; t <= scene.poly_count; ++t)
        for (int k = 1; k <= 3; ++k) v.push_back(scene.poly_vertex(t, k));
    return v;
}

// The longest numeric start of the text counts and the rest is ignored, so "12abc" is 12 and "1e+"
// is 1; text without such a start is 0, "nan" and "inf" included. D works as an exponent letter
// like E. After "&", H means hexadecimal, B binary, and O, Q or no letter octal: "&17" is 15, and
// "&8" is 0 because 8 is no octal digit.
TEST(NumberRule, Table) {
    struct Case {
        const char* text;
        long double value;
    } cases[] = {
        {"abc", 0},        {"12abc", 12},     {"1.5e2", 150},   {"&HFF", 255},   {"&hff", 255},
        {"&O17", 15},      {"&q17", 15},      {"&B101", 5},     {"&17", 15},     {"&8", 0},
        {"&", 0},          {"&HFFFF", 65535}, {"1D2", 100},     {"2d-1", 0.2L},  {"-.5", -0.5},
        {"+3", 3},         {" \t\n7", 7},     {"1.2.3", 1.2L},  {"1e", 1},       {"1e+", 1},
        {"-", 0},          {".", 0},          {"", 0},          {"3 4", 3},      {"0x11", 0},
        {"0.1", 0.1L},     {"-0", 0},         {"1E400", 1e400L}, {"00012.50", 12.5}, {"nan", 0},
        {"inf", 0},        {"5e-3000", 5e-3000L},
        {"123456789012345678901234567890", 123456789012345678901234567890.0L},
    };
    // The comparison is exact, which is why the fractions are written as long double: 0.1L and the
    // double 0.1 are different values where long double is wider.
    for (const auto& c : cases) EXPECT_EQ(ReadNumber(c.text), c.value) << '"' << c.text << '"';
    // Through long double, which holds every ext value (ext may be the software type).
    EXPECT_TRUE(std::isinf(static_cast<long double>(ReadNumber("1e99999"))));
    // The table cannot show this, since -0.0 == 0.0 is true; only the sign bit tells that "-0"
    // gives a positive zero.
    EXPECT_FALSE(std::signbit(static_cast<long double>(ReadNumber("-0"))));
}

// The exact fast path must agree with the correctly rounded conversion.
TEST(NumberRule, AgreesWithCorrectRounding) {
    // The fixed seed repeats the same sequence on each run, so a failing text can be reproduced.
    std::mt19937 rng(12345);
    auto digits = [&](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += static_cast<char>('0' + rng() % 10);
        return s;
    };
    for (int i = 0; i < 20000; ++i) {
        // Either side of the point gets 0 to 11 digits, so forms such as "-.5" and "12." turn up
        // as well as long mixed ones.
        std::string s = (rng() % 2 ? "-" : "") + digits(rng() % 12) + "." + digits(rng() % 12);
        // About a third of the texts get an exponent from -30 to 30.
        if (rng() % 3 == 0) s += "e" + std::to_string(static_cast<int>(rng() % 61) - 30);
        // Skips a bare "." or "-.". A text like ".e5" has a digit and stays in: strtold converts
        // nothing there and returns 0, and ReadNumber must give 0 too.
        if (s.find_first_of("0123456789") == std::string::npos) continue;
        const long double expected = std::strtold(s.c_str(), nullptr);
        ASSERT_EQ(ReadNumber(s), expected) << s;
        // The result type may be a software type with its own conversion to float, so the narrowed
        // value is checked separately.
        ASSERT_EQ(static_cast<float>(ReadNumber(s)), static_cast<float>(expected)) << s;
    }
}

// With fewer than three fields the last one goes to z: "4 5" gives x 4, y 0, z 5, and "7" gives
// only z. From the third field on, just the leading number counts, so trailing words are harmless.
// A value too small for a float, such as 1e-50, becomes 0 and is no error.
TEST(ObjectReader, PointLines) {
    struct Case {
        const char* line;
        float x, y, z;
    } cases[] = {
        {"1 2 3", 1, 2, 3},
        {"  1.5 -2 3e1 junk", 1.5f, -2, 30},
        {"1 2 3 extra", 1, 2, 3},
        {"4 5", 4, 0, 5},
        {"7", 0, 0, 7},
        {"1\t2\t3", 1, 2, 3},  // tabs separate fields in our reader
        {"1 \t 2\t\t3   ", 1, 2, 3},
        {"&HFF &B11 -1D1", 255, 3, -10},
        {"nan inf 1", 0, 0, 1},
        {"0.1 1e-50 -1.25", 0.1f, 0, -1.25f},
    };
    for (const auto& c : cases) {
        // One point is enough here: the polygon names vertex 0 three times, and ReadRaw skips the
        // preparation, so the flat triangle does not matter.
        ReadRawText(Object({"1 3 0 0 0"}, 1, {c.line}));
        EXPECT_EQ(scene.point_x[1], c.x) << c.line;
        EXPECT_EQ(scene.point_y[1], c.y) << c.line;
        EXPECT_EQ(scene.point_z[1], c.z) << c.line;
        // The file's first point belongs in row 1; row 0 must stay untouched.
        EXPECT_EQ(scene.point_x[0], 0.0f);
    }
}

// Runs of spaces or tabs separate the fields, and the stored name ends in exactly one space
// whatever followed it. Counts are rounded to whole numbers: 8.4 becomes 8 and 5.5 becomes 6.
TEST(ObjectReader, Headers) {
    struct Case {
        std::string header;
        std::string name;
        int points, lines;
    } cases[] = {
        {"torus 8 6", "torus ", 8, 6},
        {"  cube   8   6", "cube ", 8, 6},
        {"cube\t8\t6", "cube ", 8, 6},
        {"cube 8 120", "cube ", 8, 120},
        {"cube 8 6 junk", "cube ", 8, 6},
        {"cube 8.4 5.5", "cube ", 8, 6},
        {"cube &H8 &O6", "cube ", 8, 6},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines{c.header};
        for (int i = 0; i < 8; ++i) lines.push_back("0 0 0");
        // Each line is a quad and gives two triangles, hence the 2 * lines expected below. 120
        // lines satisfy the largest header; for the smaller ones the surplus must be left unread.
        for (int i = 0; i < 120; ++i) lines.push_back("1 4 0 1 2 3");
        ResetScene();
        ScanObject(test::WriteTempFile("h.plg", Join(lines)));
        EXPECT_EQ(scene.object_name, c.name) << c.header;
        EXPECT_EQ(scene.point_count, c.points) << c.header;
        EXPECT_EQ(scene.poly_count, 2 * c.lines) << c.header;
    }
}

TEST(ObjectReader, PolygonLines) {
    struct Case {
        std::vector<std::string> polygons;
        std::vector<int> triangles;
    } cases[] = {
        {{"15 3 7 8 9"}, {8, 9, 10}},
        {{"0x11 4 0 1 2 3"}, {1, 2, 3, 3, 4, 1}},
        {{"1 3 0 1 2 9 9"}, {1, 2, 3}},
        {{"1 4 0 1 2 3 junk"}, {1, 2, 3, 3, 4, 1}},
        {{"1 5 0 1 2 3 4"}, {1, 2, 3, 3, 4, 1, 4, 5, 1}},
        {{"1 6\t5 4 3 2 1 0"}, {6, 5, 4, 4, 3, 6, 3, 2, 6, 2, 1, 6}},
        {{"1 3 0 1"}, {1, 1, 2}},  // missing fields read as 0
        {{"1 3 0.5 1.5 -0.4"}, {2, 2, 1}},  // 1 added, then rounded to even
        {{"1 0", "1 1 5", "1 2 5 6", "1 3 1 2 3", "1 -4 1 2 3"}, {2, 3, 4}},
        {{"1 3 &H7 &O6 &B101"}, {8, 7, 6}},
    };
    for (const auto& c : cases) {
        // Ten points make vertex number 9, the highest used in the table, valid.
        ReadRawText(Object(c.polygons, 10));
        EXPECT_EQ(Triangles(), c.triangles) << c.polygons[0];
        EXPECT_EQ(scene.poly_vertex(0, 1), 0);
    }
}

// A fan of 1000 corners gives 998 triangles, and the ordinary triangle after it makes 999.
// Triangle t of the fan is (t + 1, t + 2, 1) from the second on, so the last is 999 1000 1.
TEST(ObjectReader, LargeFan) {
    std::string fan = "7 1000";
    for (int i = 0; i < 1000; ++i) fan += " " + std::to_string(i);
    ReadRawText(Object({fan, "1 3 0 1 2"}, 1000));
    ASSERT_EQ(scene.poly_count, 999);
    EXPECT_EQ(scene.poly_vertex(1, 1), 1);
    EXPECT_EQ(scene.poly_vertex(1, 3), 3);
    for (int t = 2; t <= 998; ++t) {
        EXPECT_EQ(scene.poly_vertex(t, 1), t + 1);
        EXPECT_EQ(scene.poly_vertex(t, 2), t + 2);
        EXPECT_EQ(scene.poly_vertex(t, 3), 1);
    }
    // The next polygon line must land directly behind the fan, in row 999.
    EXPECT_EQ(scene.poly_vertex(999, 1), 1);
    EXPECT_EQ(scene.poly_vertex(999, 3), 3);
}

// One object in many layouts: every one must give the same tables.
TEST(ObjectReader, LineEndsCommentsAndEndOfText) {
    const std::vector<std::string> lines{"tri 3 2", "0 0 0", "1 0 0", "0 1.5 0", "1 3 0 1 2", "2 3 2 1 0"};
    // Besides the three line ends, these cover a last line without one, text after character 26,
    // and surplus lines after the last polygon the header announces. The surplus line's vertex 9
    // would be out of range if it were read.
    std::vector<std::string> variants{Join(lines, "\r\n"), Join(lines, "\r"), Join(lines, "\n"),
                                      Join(lines, "\r\n").substr(0, Join(lines, "\r\n").size() - 2),
                                      Join(lines, "\r\n") + "\x1a" + "garbage 1 2 3\r\n",
                                      Join(lines, "\r\n") + "1 3 9 9 9\r\nnot read at all\r\n"};
    // The line ends alternate between CR, LF and CR LF within one text, so the reader cannot
    // settle on the first kind it meets.
    std::string mixed;
    for (size_t i = 0; i < lines.size(); ++i) mixed += lines[i] + (i % 3 == 0 ? "\r" : i % 3 == 1 ? "\n" : "\r\n");
    variants.push_back(mixed);
    // Blank lines, lines of only spaces or tabs, and indented comments stand before the header and
    // after each line; none may count as a point or polygon line.
    std::string commented = "# made by hand\r\n\r\n   \t\r\n";
    for (const auto& l : lines) commented += l + "\r\n  # a comment\r\n\r\n\t\n";
    variants.push_back(commented);

    std::vector<int> expected{1, 2, 3, 3, 2, 1};
    for (const auto& text : variants) {
        ReadRawText(text);
        EXPECT_EQ(scene.object_name, "tri ");
        EXPECT_EQ(Triangles(), expected) << text;
        EXPECT_EQ(scene.point_y[3], 1.5f);
        EXPECT_EQ(scene.point_x[2], 1.0f);
    }
}

TEST(ObjectReader, CharacterTwentySixEndsTheText) {
    const std::string path = test::WriteTempFile("t.plg", "tri 3 1\r\n0 0 0\r\n1 0 0\x1a\r\n0 1 0\r\n1 3 0 1 2\r\n");
    ResetScene();
    try {
        ScanObject(path);
        ADD_FAILURE();
    } catch (const RunError& e) {
        EXPECT_EQ(e.number(), 62);
        EXPECT_NE(std::string(e.what()).find("line 4"), std::string::npos) << e.what();
    }
}

// `name` only labels a failure; `number` must match exactly and `message` may stand anywhere in
// the report.
struct BadFile {
    std::string name;
    std::string contents;
    int number;
    std::string message;  // part of the report
};

std::string Points(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += std::to_string(i) + " " + std::to_string(i % 3) + " 1\r\n";
    return s;
}

TEST(ObjectReader, BadFilesAreRejected) {
    std::string png = "\x89PNG\r\n\x1a\n";
    // The length is given explicitly because the text starts with a zero byte; without it the
    // string would end up empty.
    png += std::string("\0\0\0\rIHDR\0\0\0\x40", 12);
    std::string binary;
    // 37 is odd, so each run of 256 steps yields each byte value once: the 4096 bytes hold each
    // value 16 times, the same on each run.
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 37 + 11) % 256);
    const std::string tri = "1 3 0 1 2\r\n";
    // Number 62 goes with text that ends too early, 6 with a value too large for its type, and 9
    // with one that fits but is not allowed. Vertex 32767 gives 6 because adding 1 makes 32768,
    // beyond a signed 16-bit integer, while -0.5 + 1 = 0.5 rounds to 0, below the first vertex,
    // and gives 9. A polygon of 4098 corners would need 4096 triangles, one more than the limit.
    const BadFile cases[] = {
        {"empty", "", 62, "bad.plg: the file is empty"},
        {"blank lines only", "\r\n\r\n# nothing\r\n", 62, "line 4: the header line is missing"},
        {"only blank", "\r\n  \r\n# nothing\r\n", 62, "line 4: the header line is missing"},
        {"header only", "cube 8 6\r\n", 62, "line 2: point line 1 of 8 is missing"},
        {"no separator", "cube\r\n" + Points(3), 9, "line 1: point count 0"},
        {"zero points", "cube 0 6\r\n", 9, "line 1: point count 0 is not 1 to 4095"},
        {"negative points", "cube -3 6\r\n", 9, "point count -3"},
        {"too many points", "cube 4096 6\r\n", 9, "point count 4096 is not 1 to 4095"},
        {"points over 16 bits", "cube 40000 6\r\n", 6, "line 1: point count 40000 does not fit"},
        {"hex points over 16 bits", "cube &HFFFF 6\r\n", 6, "point count 65535 does not fit"},
        {"zero lines", "cube 3 0\r\n" + Points(3), 9, "polygon-line count 0 is 0 or less"},
        {"negative lines", "cube 3 -1\r\n" + Points(3), 9, "polygon-line count -1"},
        {"lines over 16 bits", "cube 3 32768\r\n", 6, "polygon-line count 32768 does not fit"},
        {"early end in points", "cube 8 6\r\n" + Points(3), 62, "line 5: point line 4 of 8 is missing"},
        {"early end in polygons", "cube 3 3\r\n" + Points(3) + tri + "\r\n", 62,
         "line 7: polygon line 2 of 3 is missing"},
        {"vertex -1", "t 3 1\r\n" + Points(3) + "1 3 0 -1 2\r\n", 9, "line 5: vertex number -1 is outside 0 to 2"},
        {"vertex P", "t 3 1\r\n" + Points(3) + "1 3 0 1 3\r\n", 9, "vertex number 3 is outside 0 to 2"},
        {"vertex rounding below", "t 3 1\r\n" + Points(3) + "1 3 -0.5 1 2\r\n", 9, "vertex number -0.5"},
        {"vertex over 16 bits", "t 3 1\r\n" + Points(3) + "1 3 0 1 40000\r\n", 6,
         "vertex number 40000 does not fit"},
        {"vertex 32767", "t 3 1\r\n" + Points(3) + "1 3 0 1 32767\r\n", 6, "vertex number 32767 does not fit"},
        {"hex vertex", "t 3 1\r\n" + Points(3) + "1 3 &HFFFF 1 2\r\n", 6, "vertex number 65535 does not fit"},
        {"vertex in a fan", "t 3 1\r\n" + Points(3) + "1 5 0 1 2 1 7\r\n", 9, "vertex number 7"},
        {"coordinate 1e39", "t 3 1\r\n0 0 0\r\n1 1e39 0\r\n0 0 1\r\n" + tri, 6,
         "line 3: coordinate 1e+39 is not a finite 32-bit float"},
        {"coordinate -1e5000", "t 3 1\r\n0 0 0\r\n1 1 0\r\n0 0 -1e5000\r\n" + tri, 6, "line 4: coordinate -inf"},
        {"coordinate long hex", "t 3 1\r\n" + std::string("&H") + std::string(40, 'F') + " 0 0\r\n1 1 0\r\n0 0 1\r\n" +
         tri, 6, "line 2: coordinate"},
        {"vertex count over 16 bits", "t 3 1\r\n" + Points(3) + "1 70000 0 1 2\r\n", 6, "vertex count 70000"},
        {"no triangle", "t 3 3\r\n" + Points(3) + "1 0\r\n1 1 0\r\n1 2 0 1\r\n", 9,
         "line 7: the 3 polygon lines give no triangle"},
        {"triangle only from a bare 3", "t 3 1\r\n" + Points(3) + "1 3\r\n", 9, "give no triangle"},
        {"too many triangles", "t 3 1\r\n" + Points(3) + "1 4098 0 1 2\r\n", 9, "more than 4095 triangles"},
        {"binary", binary, 9, "line 1"},
        {"png", png, 9, "line 1: not a .plg (the file is not text"},
        {"html", "<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head>\n</html>\n", 9,
         "line 1: point count 0"},
    };
    for (const auto& c : cases) {
        const std::string path = test::WriteTempFile("bad.plg", c.contents);
        ResetScene();
        headless::Reset();
        try {
            // All three calls share the try block: the test fixes the report, not the pass that
            // finds the fault.
            ScanObject(path);
            CreateObjectTables();
            LoadObject(path, scene.point_count, scene.poly_count);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const RunError& e) {
            const std::string what = e.what();
            EXPECT_EQ(e.number(), c.number) << c.name << ": " << what;
            // Searching backwards from position 0 can match only there, so this checks that the
            // report begins with the error number.
            EXPECT_EQ(what.rfind("error " + std::to_string(c.number) + ": ", 0), 0u) << what;
            EXPECT_NE(what.find(path), std::string::npos) << c.name << ": " << what;
            EXPECT_NE(what.find(c.message), std::string::npos) << c.name << ": " << what;
        }
    }
}

// A path that does not exist and one that is a directory must give the same error number, with the
// path in the text.
TEST(ObjectReader, UnreadableFile) {
    const std::string missing = test::WriteTempFile("x.plg", "") + ".missing";
    const std::string directory = test::SourcePath("assets");
    for (const auto& path : {missing, directory}) {
        ResetScene();
        try {
            ScanObject(path);
            ADD_FAILURE() << path;
        } catch (const RunError& e) {
            EXPECT_EQ(e.number(), 75);
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
    }
}

TEST(ObjectReader, TableLimits) {
    // Builds an object of the given size with valid vertex numbers throughout: the remainder by
    // points - 2 keeps the highest one, remainder + 2, at points - 1.
    auto grid = [](int points, int triangles) {
        std::string s = "big " + std::to_string(points) + " " + std::to_string(triangles) + "\r\n";
        for (int i = 0; i < points; ++i) s += std::to_string(i % 64) + " " + std::to_string(i / 64) + " 0\r\n";
        for (int t = 0; t < triangles; ++t)
            s += "1 3 " + std::to_string(t % (points - 2)) + " " + std::to_string(t % (points - 2) + 1) + " " +
                 std::to_string(t % (points - 2) + 2) + "\r\n";
        return s;
    };
    const std::string path = test::WriteTempFile("big.plg", grid(4095, 4095));
    ResetScene();
    headless::Reset();
    ScanObject(path);
    EXPECT_EQ(scene.point_count, 4095);
    EXPECT_EQ(scene.poly_count, 4095);
    CreateObjectTables();
    LoadObject(path, scene.point_count, scene.poly_count);
    // For the last line t is 4094, and 4094 % 4093 = 1, so its third vertex is 3 in the file and 4
    // in the table.
    EXPECT_EQ(scene.poly_vertex(4095, 3), 4);  // vertex numbers 1, 2, 3 of the last line

    // Each pair exceeds one limit by one and stays well inside the other, so neither check can
    // hide behind the other. The scan alone must refuse, before tables of that size are made.
    for (const auto& [points, triangles] : {std::pair{4096, 10}, std::pair{10, 4096}}) {
        ResetScene();
        try {
            ScanObject(test::WriteTempFile("big.plg", grid(points, triangles)));
            ADD_FAILURE() << points << " " << triangles;
        } catch (const RunError& e) {
            EXPECT_EQ(e.number(), 9);
        }
    }
}

// A file that grew polygons between the passes must not write past the tables.
TEST(ObjectReader, SecondPassStaysInsideTheTables) {
    const std::string path = test::WriteTempFile("t.plg", Object({"1 3 0 1 2"}, 3));
    ResetScene();
    ScanObject(path);
    CreateObjectTables();
    // The header still says 3 points and 1 polygon line, so only the corner count betrays the
    // change: five corners need three triangles where the scan made room for one.
    const std::string grown = Object({"1 5 0 1 2 0 1"}, 3);
    const std::string same_path = path;
    FILE* f = std::fopen(same_path.c_str(), "wb");
    std::fwrite(grown.data(), 1, grown.size(), f);
    std::fclose(f);
    try {
        ReadObject(path, scene.point_count, scene.poly_count);
        ADD_FAILURE();
    } catch (const RunError& e) {
        EXPECT_EQ(e.number(), 9);
    }
    // Counts that the tables cannot hold are refused before anything is read.
    try {
        // The tables were made for 3 points, so asking for 5 exceeds them whatever the file holds.
        ReadObject(path, 5, 1);
        ADD_FAILURE();
    } catch (const RunError& e) {
        EXPECT_EQ(e.number(), 9);
    }
}

// Uses LoadObject, not ReadObject, so the preparation runs too and the tests below can read the
// normals.
void LoadAsset(const std::string& name) {
    const std::string path = test::SourcePath("assets/" + name);
    ResetScene();
    headless::Reset();
    ScanObject(path);
    CreateObjectTables();
    LoadObject(path, scene.point_count, scene.poly_count);
}

TEST(Assets, Torus) {
    LoadAsset("torus.plg");
    EXPECT_EQ(scene.object_name, "torus ");
    EXPECT_EQ(scene.point_count, 800);
    EXPECT_EQ(scene.poly_count, 1600);
    // The preparation must leave row 0 at zero as well, in the normals as in the vertex numbers.
    for (int k = 0; k <= 3; ++k) {
        EXPECT_EQ(scene.poly_vertex(0, k), 0);
        EXPECT_EQ(scene.point_normal(0, k), 0.0f);
    }
    EXPECT_EQ(scene.point_x[0], 0.0f);
    for (int t = 1; t <= scene.poly_count; ++t) EXPECT_EQ(scene.poly_normal(t, 0), 0.0f);

    LoadAsset("dense.plg");
    EXPECT_EQ(scene.point_count, 2000);
    EXPECT_EQ(scene.poly_count, 4000);

    LoadAsset("cube.plg");
    EXPECT_EQ(scene.object_name, "cube ");
    EXPECT_EQ(scene.point_count, 8);
    EXPECT_EQ(scene.poly_count, 12);
    EXPECT_EQ(scene.point_x[8], 60.0f);
}

// The committed meshes are exactly what our generator writes.
TEST(Assets, MadeByTheGenerator) {
    const std::string tool = std::string(VELTRIX_BINARY_DIR) + "/make_torus";
    // The generator is a separate program that may not have been built; the test is then skipped,
    // not failed.
    if (!FileIsRegular(tool)) GTEST_SKIP() << "make_torus not built";
    struct Case {
        const char* asset;
        const char* options;
    } cases[] = {{"torus.plg", ""}, {"dense.plg", " --ring-segments 50 --tube-segments 40"}};
    for (const auto& c : cases) {
        // The empty file only provides a path of its own, which the generator then overwrites.
        const std::string out = test::WriteTempFile(c.asset, "");
        ASSERT_EQ(std::system((tool + c.options + " -o " + out).c_str()), 0);
        std::vector<uint8_t> made, committed;
        ASSERT_TRUE(FileReadAll(out, made));
        ASSERT_TRUE(FileReadAll(test::SourcePath(std::string("assets/") + c.asset), committed));
        // The comparison is byte for byte, so a changed line end or number format fails too.
        // Comparing inside EXPECT_TRUE keeps the bytes out of the failure message.
        EXPECT_TRUE(made == committed) << c.asset;
    }
}

// The viewer draws a triangle when its face normal's depth component is
// >= 0 (depth grows away from the viewer). For the outer surface to show,
// every face normal must point into the solid: then the near side of the
// surface is drawn and the far side skipped.
TEST(Assets, WindingShowsTheOuterSurface) {
    for (const char* name : {"torus.plg", "dense.plg"}) {
        LoadAsset(name);
        // The tube's middle circle lies in the x-z plane; its radius is the
        // mean of the points' smallest and largest distance from the y axis.
        double lo = 1e30, hi = 0;
        for (int i = 1; i <= scene.point_count; ++i) {
            const double r = std::hypot(scene.point_x[i], scene.point_z[i]);
            lo = std::min(lo, r);
            hi = std::max(hi, r);
        }
        // With distances from 2 to 6, for example, the middle circle has radius 4 and the tube
        // radius 2.
        const double ring = (lo + hi) / 2;
        int drawn_near = 0, near = 0;
        for (int t = 1; t <= scene.poly_count; ++t) {
            double c[3] = {0, 0, 0};
            for (int k = 1; k <= 3; ++k) {
                const int v = scene.poly_vertex(t, k);
                c[0] += scene.point_x[v] / 3;
                c[1] += scene.point_y[v] / 3;
                c[2] += scene.point_z[v] / 3;
            }
            const double r = std::hypot(c[0], c[2]);
            // Vector from the nearest point of the middle circle to the triangle's centre, which
            // points out of the tube. With ring 4 and a centre at (5, 1, 0), r is 5, the circle's
            // point is (4, 0, 0) and the vector is (1, 1, 0). A negative product with the normal
            // then means that the normal points into the solid.
            const double out[3] = {c[0] - ring * c[0] / r, c[1], c[2] - ring * c[2] / r};
            const double dot = out[0] * scene.poly_normal(t, 1) + out[1] * scene.poly_normal(t, 2) +
                               out[2] * scene.poly_normal(t, 3);
            EXPECT_LT(dot, 0) << name << " triangle " << t;
            if (out[1] < 0) {  // the outside faces the viewer
                ++near;
                // Applies the viewer's own rule, with y as the depth axis; the comparison adds 1
                // for a triangle that would be drawn.
                drawn_near += scene.poly_normal(t, 2) >= 0.0f;
            }
        }
        // Without this, a mesh with no triangle on the near side would pass the next check as 0 ==
        // 0.
        EXPECT_GT(near, 0);
        EXPECT_EQ(drawn_near, near) << name;
    }
    LoadAsset("cube.plg");
    for (int t = 1; t <= scene.poly_count; ++t) {
        // The cube needs no middle circle: the triangle's centre itself serves as the outward
        // direction, which is right only while the origin lies inside the cube.
        double dot = 0;
        for (int k = 1; k <= 3; ++k) {
            // c is the k-th coordinate of the triangle's centre, so the outer loop adds up the dot
            // product one axis at a time.
            double c = 0;
            for (int j = 1; j <= 3; ++j) {
                const int v = scene.poly_vertex(t, j);
                c += (k == 1 ? scene.point_x[v] : k == 2 ? scene.point_y[v] : scene.point_z[v]) / 3;
            }
            dot += c * scene.poly_normal(t, k);
        }
        EXPECT_LT(dot, 0) << "cube triangle " << t;
    }
}

}  // namespace
}  // namespace vx
