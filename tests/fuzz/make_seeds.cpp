// Writes the seed corpus of the fuzz targets: small valid meshes and maps,
// a few near misses that reach each error path, renderer scripts and
// plain-against-fast scenes.
// Usage: make_fuzz_seeds CORPUS_DIR  (writes CORPUS_DIR/<target>/<name>)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/support/gif_output.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Set once by main before the first seed function runs; Write puts it in front of each path.
std::string out_dir;
// Counts only the files that were written and closed without error, for the summary that main
// prints.
int written = 0;

// Opening a file for writing does not create directories, so CORPUS_DIR and its subdirectory for
// the target must exist beforehand. An existing seed of the same name is overwritten.
void Write(const std::string& target, const std::string& name, const Bytes& bytes) {
    const std::string path = out_dir + "/" + target + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // The close is checked too, because buffered bytes may reach the disk only then and a full
    // disk would otherwise go unnoticed. The tests run left to right, so nothing is written or
    // closed after a failed open.
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        // The first failure ends the whole run with status 1, leaving the seeds written so far in
        // place.
        std::exit(1);
    }
    ++written;
}

// The text goes out byte for byte, since Write opens in binary mode; that keeps the CR, LF and
// CRLF variants distinct on every platform.
void WriteText(const std::string& target, const std::string& name, const std::string& text) {
    Write(target, name, Bytes(text.begin(), text.end()));
}

// ---------------------------------------------------------------------------
// Object files.

struct Mesh {
    std::vector<float> xyz;                  // 3 per point
    std::vector<std::vector<int>> polygons;  // 0-based vertex numbers
};

// Point j of ring i gets number i * across + j, and the polygon loop relies on that order. Both
// counts must be positive, as each is a divisor.
Mesh Torus(int around, int across, float big, float small) {
    Mesh m;
    for (int i = 0; i < around; ++i)
        for (int j = 0; j < across; ++j) {
            const double a = 2 * M_PI * i / around, b = 2 * M_PI * j / across;
            m.xyz.push_back(static_cast<float>((big + small * std::cos(b)) * std::cos(a)));
            m.xyz.push_back(static_cast<float>((big + small * std::cos(b)) * std::sin(a)));
            m.xyz.push_back(static_cast<float>(small * std::sin(b)));
        }
    for (int i = 0; i < around; ++i)
        for (int j = 0; j < across; ++j) {
            // The remainder joins the last ring to the first and closes each ring on itself, so no
            // seam points are duplicated.
            const int i1 = (i + 1) % around, j1 = (j + 1) % across;
            // One quad per point, its corners in order round the edge. With 8 by 6, i = 7 and j =
            // 5 wrap to i1 = 0 and j1 = 0, giving 47, 5, 0, 42.
            m.polygons.push_back({i * across + j, i1 * across + j, i1 * across + j1, i * across + j1});
        }
    return m;
}

Mesh Cube() {
    Mesh m;
    // The three low bits of the corner number choose the signs of x, y and z: corner 5 is binary
    // 101, hence (10, -10, 10).
    for (int i = 0; i < 8; ++i) {
        m.xyz.push_back(i & 1 ? 10.0f : -10.0f);
        m.xyz.push_back(i & 2 ? 10.0f : -10.0f);
        m.xyz.push_back(i & 4 ? 10.0f : -10.0f);
    }
    // Neighbouring corners in each face differ in a single bit, so each step follows a cube edge.
    // Plain numeric order such as 0, 1, 2, 3 would cut across the face.
    m.polygons = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    return m;
}

Mesh Tetrahedron() {
    Mesh m;
    m.xyz = {0, 0, 0, 20, 0, 0, 0, 20, 0, 0, 0, 20};
    m.polygons = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    return m;
}

// Builds a header with the name and both counts, then one line per point and one per polygon. The
// counts come from the mesh itself, so they agree with the lines that follow; seeds with wrong
// counts are written by hand instead.
std::string PlgText(const std::string& name, const Mesh& m, const char* eol) {
    std::string s = name + " " + std::to_string(m.xyz.size() / 3) + " " + std::to_string(m.polygons.size()) + eol;
    // Room to spare: a float printed with %.6g takes at most 12 characters, so three with two
    // spaces and the terminator need 39 bytes.
    char buf[96];
    for (size_t i = 0; i < m.xyz.size(); i += 3) {
        std::snprintf(buf, sizeof buf, "%.6g %.6g %.6g", m.xyz[i], m.xyz[i + 1], m.xyz[i + 2]);
        s += std::string(buf) + eol;
    }
    for (const auto& p : m.polygons) {
        s += "15 " + std::to_string(p.size());
        for (int v : p) s += " " + std::to_string(v);
        s += eol;
    }
    return s;
}

void ObjectSeeds() {
    const std::string t = "object_reader";
    // This and the next two seeds cover the three line endings, CRLF, LF and lone CR, with
    // otherwise well-formed text.
    WriteText(t, "tetrahedron_crlf.plg", PlgText("tetra", Tetrahedron(), "\r\n"));
    WriteText(t, "cube_lf.plg", PlgText("cube", Cube(), "\n"));
    WriteText(t, "cube_cr.plg", PlgText("cube", Cube(), "\r"));
    WriteText(t, "torus_small.plg", PlgText("torus", Torus(8, 6, 30.0f, 10.0f), "\r\n"));
    // Separators, comments, blank lines, number forms and polygon sizes.
    WriteText(t, "number_forms.plg",
              "# comment before the header\r\n"
              "  odd\t  6   5  trailing words\r\n"
              "\r\n"
              "  1.5   -2   3e1 junk\r\n"
              "&H10 &O7 &B101\r\n"
              "\t+4d1\t.5E-1\t-0\r\n"
              "   # an indented comment\r\n"
              "12abc abc 1e\r\n"
              "-1.25D+2 &Q17 &x9\n"
              "7 8 9\r\n"
              "0x11 4 0 1 2 3\r\n"
              "15 3 3 4 5 extra\r\n"
              "1 5 0 1 2 3 4\r\n"
              "2 2 0 1\r\n"
              "3 3 5 4 0\r\n"
              "\x1a after the end of text\r\n");
    // Shapes the normalising must survive.
    WriteText(t, "flat_point.plg", "dot 3 1\r\n5 5 5\r\n5 5 5\r\n5 5 5\r\n0 3 0 1 2\r\n");
    // The maximum is below zero on each axis: -10, -20 and -30.
    WriteText(t, "all_negative.plg", "neg 3 1\r\n-10 -20 -30\r\n-40 -20 -30\r\n-10 -50 -35\r\n0 3 0 1 2\r\n");
    // The maximum on each axis is exactly zero, each reached by a different point.
    WriteText(t, "zero_maximum.plg", "zero 3 1\r\n0 -20 -30\r\n-40 0 -30\r\n-10 -50 0\r\n0 3 0 1 2\r\n");
    // Each coordinate fits a float, whose limit is about 3.4e38, but a difference between -3e38
    // and 3e38 would not.
    WriteText(t, "huge_range.plg", "huge 3 1\r\n-3e38 0 0\r\n1 1 0\r\n0 1 3e38\r\n0 3 0 1 2\r\n");
    // Near misses: each reaches one of the reader's reports.
    WriteText(t, "ends_early.plg", "short 4 4\r\n0 0 0\r\n1 0 0\r\n");
    // Three points are numbered 0 to 2, so the last corner, 3, is the first number out of range.
    WriteText(t, "bad_vertex.plg", "bad 3 1\r\n0 0 0\r\n1 0 0\r\n0 1 0\r\n0 3 0 1 3\r\n");
    WriteText(t, "too_many.plg", "many 4096 1\r\n0 0 0\r\n");
    // 70000 is beyond even an unsigned 16-bit integer, whose maximum is 65535.
    WriteText(t, "count_overflow.plg", "big 70000 1\r\n");
    // 1e39 is an ordinary decimal number but too large for a float.
    WriteText(t, "not_finite.plg", "inf 3 1\r\n1e39 0 0\r\n1 0 0\r\n0 1 0\r\n0 3 0 1 2\r\n");
    // The only polygon has two corners, so cutting it into triangles leaves none.
    WriteText(t, "no_triangle.plg", "none 3 1\r\n0 0 0\r\n1 0 0\r\n0 1 0\r\n0 2 0 1\r\n");
}

// ---------------------------------------------------------------------------
// GIF maps.

Bytes Encoded(const vx::GifPicture& picture) {
    Bytes out;
    // A refusal here means a recipe below is wrong, so the run stops instead of leaving a gap in
    // the corpus.
    if (!vx::EncodeGif87a(picture, out)) {
        std::fprintf(stderr, "giflib refused a seed picture\n");
        std::exit(1);
    }
    return out;
}

// Needs at least two entries, because the steps are divided by entries - 1.
std::vector<uint8_t> Ramp(int entries) {
    std::vector<uint8_t> c;
    for (int i = 0; i < entries; ++i) {
        // Four entries give red 0, 85, 170, 255 and green the reverse. Blue steps by 37 and wraps
        // at 256, so entry 7 gets 259 - 256 = 3.
        c.push_back(static_cast<uint8_t>(i * 255 / (entries - 1)));
        c.push_back(static_cast<uint8_t>(255 - i * 255 / (entries - 1)));
        c.push_back(static_cast<uint8_t>((i * 37) & 255));
    }
    return c;
}

// Fills only the global colour table; callers add a local table, clear the global one or set
// interlacing on the returned picture.
vx::GifPicture Picture(int width, int height, int entries, int left = 0, int top = 0) {
    vx::GifPicture p;
    p.width = width;
    p.height = height;
    p.left = left;
    p.top = top;
    p.colours = Ramp(entries);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Rings and runs, so that the coder makes long chains as well as literals.
            const int dx = x - width / 2, dy = y - height / 2;
            // Both terms are non-negative, so the remainder is a valid index into the ramp. At the
            // top left of a 64 by 64 picture dx and dy are -32, giving 2048 / 16 + 0 = 128.
            p.pixels.push_back(static_cast<uint8_t>(((dx * dx + dy * dy) / 16 + (x / 8)) % entries));
        }
    return p;
}

// A hand-made image block after a 4-entry global table: the codes are
// packed least significant bit first.
Bytes HandMade(int min_code_size, const std::vector<int>& codes, const std::vector<int>& widths,
               bool empty_block_before_end) {
    // Screen of 4 by 4, low byte first. In 0x81 the top bit announces a global table and the low
    // three bits, 1, give its size as 2 to the power 1 + 1, so exactly four entries must follow.
    Bytes b = {'G', 'I', 'F', '8', '7', 'a', 4, 0, 4, 0, 0x81, 0, 0};
    for (int i = 0; i < 4; ++i) b.insert(b.end(), {static_cast<uint8_t>(i * 80), 0, 0});
    // The image descriptor puts a 4 by 4 picture at 0, 0 with no local table. Nothing ties the
    // codes to its 16 pixels: 1 then 6 yields only three.
    b.insert(b.end(), {',', 0, 0, 0, 0, 4, 0, 4, 0, 0, static_cast<uint8_t>(min_code_size)});
    Bytes data;
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; i < codes.size(); ++i) {
        // New codes go in above the bits still waiting. Codes 4, 1, 6, 5 at three bits each make
        // 396 after the third, so 0x8C goes out and one bit stays; the fourth code then gives
        // 0x0B.
        acc |= static_cast<uint32_t>(codes[i]) << bits;
        // Widths come from the caller, one per code, and each code must fit its width or it spills
        // into the next. With m = 2 the fourth bit is needed once entry 7 is defined, which is why
        // later codes in some lists are 4 wide.
        bits += widths[i];
        while (bits >= 8) {
            data.push_back(static_cast<uint8_t>(acc));
            acc >>= 8;
            bits -= 8;
        }
    }
    // Flushes the last partial byte, its unused high bits zero.
    if (bits > 0) data.push_back(static_cast<uint8_t>(acc));
    // Dropping the last byte makes the zero-length block arrive before the end code. In the seed
    // that uses this, the codes fill 28 bits, so the fourth byte holds just the end code.
    if (empty_block_before_end) data.resize(data.size() > 1 ? data.size() - 1 : 0);
    // All codes go into one sub-block, whose length byte limits the data to 255 bytes.
    b.push_back(static_cast<uint8_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    b.push_back(0);
    b.push_back(';');
    return b;
}

void GifSeeds() {
    const std::string t = "gif_reader";
    Write(t, "map_64x64.gif", Encoded(Picture(64, 64, 256)));
    Write(t, "map_32x32_at_10_5.gif", Encoded(Picture(32, 32, 16, 10, 5)));
    Write(t, "wide_100x3.gif", Encoded(Picture(100, 3, 4)));
    Write(t, "tall_3x90.gif", Encoded(Picture(3, 90, 2)));
    vx::GifPicture interlaced = Picture(16, 16, 8);
    interlaced.interlace = true;
    Write(t, "interlaced_16x16.gif", Encoded(interlaced));
    // The pixels use values 0 to 3, valid in both the four-entry global table and the eight-entry
    // local one, so only the colours depend on which table is applied.
    vx::GifPicture local = Picture(8, 8, 4);
    local.local_colours = Ramp(8);
    Write(t, "local_table_8x8.gif", Encoded(local));
    vx::GifPicture bare = Picture(8, 8, 4);
    bare.colours.clear();
    bare.local_colours = Ramp(4);
    Write(t, "no_global_table.gif", Encoded(bare));
    // An extension block ahead of the image.
    Bytes with_ext = Encoded(Picture(8, 8, 256));
    // The signature and screen descriptor take 6 + 7 = 13 bytes, and a 256-entry table takes 768.
    const size_t image_at = 13 + 768;
    // Guards the fixed offset: if the encoder put anything else there, the seed is skipped and the
    // final count is one lower.
    if (with_ext.size() > image_at && with_ext[image_at] == ',') {
        // A comment extension with two sub-blocks, of 3 and 2 bytes, and the closing zero, so a
        // reader has to follow the chain of lengths to reach the image.
        const Bytes ext = {0x21, 0xFE, 3, 'h', 'e', 'y', 2, 'o', 'k', 0};
        with_ext.insert(with_ext.begin() + image_at, ext.begin(), ext.end());
        Write(t, "extension_first.gif", with_ext);
    }
    // m = 2: clear, 1, 6 (the entry being defined), end.
    Write(t, "codes_clear_1_6.gif", HandMade(2, {4, 1, 6, 5}, {3, 3, 3, 3}, false));
    // No clear code first; an end right after a clear.
    Write(t, "no_leading_clear.gif", HandMade(2, {2, 3, 6, 5}, {3, 3, 3, 4}, false));
    Write(t, "end_after_clear.gif", HandMade(2, {4, 5}, {3, 3}, false));
    // A code past the next free code; an empty sub-block before the end code.
    Write(t, "code_too_far.gif", HandMade(2, {4, 1, 7, 5}, {3, 3, 3, 3}, false));
    Write(t, "empty_block_early.gif", HandMade(2, {4, 1, 2, 3, 1, 2, 3, 5}, {3, 3, 3, 3, 4, 4, 4, 4}, true));
    // Truncated in the middle of the image data; the wrong signature.
    Bytes cut = Encoded(Picture(64, 64, 256));
    cut.resize(cut.size() * 2 / 3);
    Write(t, "truncated.gif", cut);
    Bytes gif89 = Encoded(Picture(4, 4, 4));
    // Byte 4 is the 7 of GIF87a; the rest of the file stays as encoded.
    gif89[4] = '9';
    Write(t, "signature_89a.gif", gif89);
}

// ---------------------------------------------------------------------------
// Renderer inputs, in the layout that RunRendererInput reads.

struct Script {
    Bytes b;
    // Keeps the low eight bits, so negative values and large counters wrap instead of failing.
    void U8(int v) { b.push_back(static_cast<uint8_t>(v)); }
    // Low byte first; negative values come out in two's complement, so -30 becomes E2 FF.
    void U16(int v) { U8(v & 255); U8((v >> 8) & 255); }
    void U32(uint32_t v) { U16(static_cast<int>(v & 0xffff)); U16(static_cast<int>(v >> 16)); }
    // The second byte is the number of extra presses: 0 means one press and 255 means 256.
    void Key(int index, int repeat_byte = 0) { U8(index); U8(repeat_byte); }
    // 128 lies above all key indices, which end at 20, so a frame cannot be mistaken for a key.
    void Frame(int mode_byte = 0) { U8(128); U8(mode_byte); }
};

// These numbers are written into the seeds, so the order is part of the input layout; inserting a
// key in the middle would change the meaning of later ones.
enum KeyIndex { kQ = 0, kA, kW, kS, kE, kD, kX, k1, k2, k3, k4, k5, k6, k7, k8, k9, k0, kPlus, kMinus, kO, kP };

// Mesh header with int16 coordinates (form 3) and the reader's preparation.
Script MeshScript(const Mesh& m, int ax, int ay, int az) {
    // Each polygon becomes a fan from its first corner: 0, 1, 3, 2 gives 0, 1, 3 and 0, 3, 2.
    // Writing the test as k + 1 < size avoids unsigned wrap-around on an empty polygon.
    std::vector<std::vector<int>> triangles;
    for (const auto& p : m.polygons)
        for (size_t k = 1; k + 1 < p.size(); ++k) triangles.push_back({p[0], p[k], p[k + 1]});
    Script s;
    const int points = static_cast<int>(m.xyz.size() / 3);
    // Counts are stored less one, so a byte covers 1 to 256. The torus of 48 points and 96
    // triangles writes 47 and 95; an empty mesh would wrap to 255.
    s.U8(points - 1);
    s.U8(static_cast<int>(triangles.size()) - 1);
    s.U8(3);
    s.U16(ax);
    s.U16(ay);
    s.U16(az);
    // Coordinates are rounded to whole numbers, so the torus here differs slightly from the one in
    // the object seeds.
    for (float v : m.xyz) s.U16(static_cast<int16_t>(std::lround(v)));
    for (const auto& tri : triangles)
        for (int v : tri) s.U8(v);
    s.U8(1);       // prepared normals
    s.U8(0);       // no working values
    s.U32(12345);  // map seed
    return s;
}

void RendererSeeds() {
    const std::string t = "renderer";
    const Mesh torus = Torus(8, 6, 30.0f, 10.0f);
    {
        // Every mode in turn, then the texture keys.
        Script s = MeshScript(torus, 30, 45, 60);
        for (int k : {k1, k2, k3, k4, k5, k6, k7, k8, k9, k0}) {
            s.Key(k);
            s.Frame();
        }
        Write(t, "torus_all_modes.bin", s.b);
    }
    {
        // Zoom in until the positions leave int16, then back through the dot.
        Script s = MeshScript(torus, 10, 20, 30);
        s.Key(k4);
        s.Key(kPlus, 255);
        s.Frame();
        s.Key(k7);
        s.Frame();
        Write(t, "torus_zoom_far.bin", s.b);
    }
    {
        Script s = MeshScript(Cube(), 0, 0, 0);
        s.Key(k5);
        s.Key(kMinus, 9);  // ten presses: a dot
        s.Frame();
        s.Key(kMinus);     // eleven: mirrored
        s.Frame();
        s.Key(k3);
        s.Frame();
        s.Key(k0);
        s.Frame();
        Write(t, "cube_zoom_out.bin", s.b);
    }
    {
        // Spin rates past the int16 range, turning for a few frames.
        Script s = MeshScript(Tetrahedron(), 0, 0, 0);
        s.Key(kQ, 255);
        s.Key(kW, 200);
        s.Key(kD, 130);
        for (int mode : {k2, k6, k8})
            for (int f = 0; f < 3; ++f) {
                s.Key(mode);
                s.Frame();
            }
        s.Key(kX);
        s.Frame(209);  // mode 9 (nothing)
        Write(t, "tetra_spin_wrap.bin", s.b);
    }
    {
        // Raw float coordinates and working values, palette keys.
        Script s;
        // Written by hand because MeshScript always uses form 3: here 5 and 3 mean six points and
        // four triangles, stored less one.
        s.U8(5);
        s.U8(3);
        s.U8(2);
        s.U16(359);
        s.U16(90);
        s.U16(180);
        // Three words for each of the six points. They are kept as integers so that the exact bit
        // patterns reach the file without passing through float arithmetic.
        const uint32_t bits[18] = {0x7f800000u, 0, 0x3f800000u, 0xff800000u, 0x7fc00000u, 0x42700000u,
                                   0x4b000000u, 0xcb000000u, 0x00000001u, 0x7f7fffffu, 0xff7fffffu, 0x80000000u,
                                   0x42f00000u, 0xc2f00000u, 0x3f000000u, 0x46fffe00u, 0xc7000000u, 0x41200000u};
        for (uint32_t v : bits) s.U32(v);
        for (int v : {0, 1, 2, 3, 4, 5, 0, 2, 4, 1, 3, 5}) s.U8(v);
        s.U8(2);  // normals from bytes
        // Three bytes for each of the four face normals, then three for each of the six vertex
        // normals, 30 in all.
        for (int i = 0; i < 4 * 3 + 6 * 3; ++i) s.U8((i * 53) & 255);
        s.U8(2);  // raw working values
        for (int i = 0; i < 6 * 3; ++i) s.U32(bits[i]);
        s.U32(99);
        for (int k : {kO, kP, kP, k7, k8, k3, k6}) {
            s.Key(k);
            s.Frame();
        }
        Write(t, "float_bits.bin", s.b);
    }
}


// ---------------------------------------------------------------------------
// Plain-against-fast inputs, in the layout that RunPlainFastInput reads.

struct SceneRecipe {
    // Modes count from 1 here and are stored less one by SceneSeed.
    int mode = 4, second_mode = 6, flags = 0;
    int angles[3] = {30, 45, 60};
    // The exponent is stored with 6 added, so -6 is the lowest value that does not wrap in its
    // byte.
    int zoom_exponent = 6, zoom_fraction = 0, map_form = 0;
    int point_form = 4, normal_form = 0, vertex_normal_form = 0, texture_form = 0;
};

// A torus (or a flat grid) in the chosen forms: each form's values come from
// a little counter, so the forms that build values from bytes still vary.
// With `slivers`, every third point is the midpoint of the two before it
// (a hair off) and one more triangle joins the three.
Bytes SceneSeed(const SceneRecipe& recipe, bool grid, bool slivers = false) {
    Script s;
    // The grid leaves the mesh empty; its points are computed from their numbers further down, so
    // m.xyz must not be read in that case.
    const Mesh m = grid ? Mesh{} : Torus(6, 4, 30.0f, 10.0f);
    const int points = grid ? 25 : static_cast<int>(m.xyz.size() / 3);
    std::vector<std::vector<int>> triangles;
    if (slivers)
        for (int i = 2; i < points; i += 3) triangles.push_back({i - 2, i - 1, i});
    if (grid) {
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) {
                // Each cell is split along the diagonal from p + 1 to p + 5: the first gives 0, 5,
                // 1 and 1, 5, 6.
                const int p = 5 * j + i;
                triangles.push_back({p, p + 5, p + 1});
                triangles.push_back({p + 1, p + 5, p + 6});
            }
    } else {
        for (const auto& p : m.polygons)
            for (size_t k = 1; k + 1 < p.size(); ++k) triangles.push_back({p[0], p[k], p[k + 1]});
    }
    s.U8(points - 1);
    s.U8(static_cast<int>(triangles.size()) - 1);
    s.U8(recipe.mode - 1);
    s.U8(recipe.second_mode - 1);
    s.U8(recipe.flags);
    for (int a : recipe.angles) s.U16(a);
    s.U16(160);
    s.U16(100);
    s.U8(recipe.zoom_exponent + 6);
    s.U8(recipe.zoom_fraction);
    s.U8(recipe.map_form);
    s.U32(2024);
    // Runs on through the points, triangles, normals and texture values without a reset, so the
    // sections do not all begin with the same bytes.
    int counter = 0;
    for (int i = 0; i < points; ++i) {
        // Picks the same points, 2, 5, 8 and so on, that close the extra sliver triangles above.
        const int form = slivers && i % 3 == 2 ? 3 : recipe.point_form;
        s.U8(form);
        for (int k = 0; k < 3; ++k) {
            // A flat 5 by 5 sheet at y = 0, from -20 to 20 in steps of 10: point 7 is in column 2
            // of row 1, so x = 0 and z = -10.
            const float v = grid ? (k == 0 ? 10.0f * (i % 5) - 20 : k == 1 ? 0.0f : 10.0f * (i / 5) - 20)
                                 : m.xyz[3 * i + k];
            // Form 4 stores four steps per unit, so the torus's outermost 40 becomes 160, in two
            // bytes per coordinate. The other forms take one byte: a rounded whole number for 0
            // and 1, a counter value from 0 to 8 otherwise.
            if (form == 4) s.U16(static_cast<int>(std::lround(v * 256.0f / 64.0f)));
            else s.U8(form <= 1 ? static_cast<int>(std::lround(v)) : counter++ % 9);
        }
    }
    for (const auto& t : triangles) {
        for (int v : t) s.U8(v);
        s.U8(recipe.normal_form);
        // Five bytes follow whatever the form, so each triangle record is nine bytes long.
        for (int k = 0; k < 5; ++k) s.U8((counter++ * 37) & 255);
    }
    for (int i = 0; i < points; ++i) {
        s.U8(recipe.vertex_normal_form);
        for (int k = 0; k < 5; ++k) s.U8((counter++ * 53) & 255);
    }
    for (int i = 0; i < points; ++i) {
        s.U8(recipe.texture_form);
        for (int k = 0; k < 4; ++k) s.U8((counter++ * 29) & 255);
    }
    return s.b;
}

void PlainFastSeeds() {
    const std::string t = "plain_fast";
    SceneRecipe edge_on;  // faces within a few steps of edge-on
    Write(t, "torus_edge_on.bin", SceneSeed(edge_on, false));
    // Recipes are copied and then altered, so a change to edge_on or phong also reaches the seeds
    // derived from them.
    SceneRecipe phong = edge_on;
    phong.mode = 6, phong.second_mode = 5, phong.vertex_normal_form = 1;  // axis normals light exactly
    Write(t, "torus_axis_normals.bin", SceneSeed(phong, false));
    SceneRecipe grid;  // equal depth keys, seen face on and at a slant
    grid.angles[0] = 0, grid.angles[1] = 0, grid.angles[2] = 0;
    grid.point_form = 0, grid.normal_form = 2, grid.zoom_exponent = 1, grid.second_mode = 5;
    Write(t, "grid_equal_keys.bin", SceneSeed(grid, true));
    SceneRecipe ties = grid;
    ties.point_form = 1, ties.mode = 8, ties.second_mode = 3, ties.angles[2] = 90, ties.zoom_exponent = 0;
    Write(t, "grid_half_ties.bin", SceneSeed(ties, true));
    SceneRecipe slivers = edge_on;
    slivers.mode = 5, slivers.second_mode = 7, slivers.normal_form = 2, slivers.zoom_exponent = 8;
    Write(t, "slivers.bin", SceneSeed(slivers, false, true));
    SceneRecipe huge = edge_on;  // triangles far larger than the screen
    huge.zoom_exponent = 8, huge.zoom_fraction = 200, huge.mode = 7, huge.second_mode = 4, huge.flags = 1;
    Write(t, "huge_zoom.bin", SceneSeed(huge, false));
    // Continues from the previous recipe: the zoom fraction of 200, the flag and the other two
    // angles carry over.
    huge.zoom_exponent = 7, huge.mode = 6, huge.second_mode = 8, huge.angles[0] = 80, huge.normal_form = 2;
    Write(t, "huge_zoom_grid.bin", SceneSeed(huge, true));
    SceneRecipe texture = edge_on;
    texture.mode = 8, texture.second_mode = 7, texture.texture_form = 1, texture.normal_form = 2;
    Write(t, "texture_edges.bin", SceneSeed(texture, false));
    SceneRecipe detail = phong;  // a frame three times finer
    // Sets bits 3 to 5 of the flag byte, 56 in all, and leaves the low three clear.
    detail.flags = 7 << 3, detail.second_mode = 8;
    Write(t, "torus_detail_3.bin", SceneSeed(detail, false));
}

}  // namespace

int main(int argc, char** argv) {
    // Wrong usage returns 2, which sets it apart from the status 1 of a failed write or encoding.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds CORPUS_DIR\n");
        return 2;
    }
    out_dir = argv[1];
    ObjectSeeds();
    GifSeeds();
    RendererSeeds();
    PlainFastSeeds();
    std::printf("%d seed files written under %s\n", written, out_dir.c_str());
    return 0;
}
