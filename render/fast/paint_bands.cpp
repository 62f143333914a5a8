#include <algorithm>
#include <array>
#include <vector>

#include "core/scene_state.h"
#include "render/fast/scan_rows.h"
#include "render/frame_workers.h"

namespace vx::fast {

namespace {

// The frame's binned triangles: each band's own list of the listed
// triangles that may touch it, in their order, made by the pieces of the
// list in two passes (count, then write at the piece's place in each list).
struct Bins {
    bool binned = false;
    int bands = 0;
    std::vector<uint16_t> spans;  // per listed triangle: first band, last band + 1 (none: equal)
    std::array<std::vector<int32_t>, kMostBands> lists;
    std::array<int, kMostBands> counts{};
    std::vector<uint8_t> band_of;  // the band of each row
};
Bins bins;

// Pieces of the list binned at once, each counting its triangles per band.
constexpr int kMostPieces = 64;

}  // namespace

// A frame's painting work in units of about a triangle's set-up: the
// front faces and the frame's bytes (cleared, filled or not) in sixteens.
int PaintBands(int visible_count) {
    bins.binned = false;
    const int threads = FrameThreads();
    if (threads <= 1) return 1;
    const int64_t work = visible_count + scene.frame.bytes / 16;
    if (work < SharedWork()) return 1;
    // Pixels are most of a large frame's work: more bands than threads, so
    // that a thread the machine holds up leaves less for the others to wait
    // for.
    const int bands = scene.frame.detail >= 3 ? 3 * threads : threads;
    return std::min({bands, scene.frame.height, kMostBands});
}

bool BinTriangles(int visible_count, int bands) {
    const Scene& s = scene;
    const int width = s.frame.width, height = s.frame.height;
    bins.binned = false;
    bins.bands = bands;
    bins.spans.resize(static_cast<size_t>(visible_count) + 1);
    // The band of each row, as ScanSorted cuts them.
    bins.band_of.resize(static_cast<size_t>(height));
    uint8_t* const band_of = bins.band_of.data();
    for (int k = 0; k < bands; ++k)
        for (int64_t r = PieceStart(0, height - 1, bands, k); r < PieceStart(0, height - 1, bands, k + 1); ++r)
            band_of[r] = static_cast<uint8_t>(k);
    const int pieces = std::min(kMostPieces, std::max(1, FrameThreads()));
    std::array<std::array<int, kMostBands + 1>, kMostPieces> piece_counts{};
    const int32_t* order = s.poly_order.data();
    const int32_t* vertex = s.poly_vertex.data();
    const int16_t* sx = s.screen_x.data();
    const int16_t* sy = s.screen_y.data();
    uint16_t* const spans = bins.spans.data();
    const bool far = s.poly_count > kPrefetchFrom;
    constexpr int kAhead = 16;  // listed triangles
    RunTasks(pieces, [&](int piece) {
        // Counts by a difference per band: +1 at the first, -1 past the last.
        std::array<int, kMostBands + 1>& starts = piece_counts[static_cast<size_t>(piece)];
        const int64_t from = PieceStart(1, visible_count, pieces, piece), to = PieceStart(1, visible_count, pieces, piece + 1);
        for (int64_t k = from; k < to; ++k) {
            // A large mesh's rows are read at random: ask for a triangle's
            // row ahead, and nearer for its corners' screen positions (its
            // row is in the cache by then).
            if (far && k + 2 * kAhead < to) __builtin_prefetch(vertex + 4 * order[k + 2 * kAhead]);
            if (far && k + kAhead < to) {
                const int32_t* ahead = vertex + 4 * order[k + kAhead];
                for (int c = 1; c <= 3; ++c) {
                    __builtin_prefetch(sy + ahead[c]);
                    __builtin_prefetch(sx + ahead[c]);
                }
            }
            const int32_t* v = vertex + 4 * order[k];
            const int y1 = sy[v[1]], y2 = sy[v[2]], y3 = sy[v[3]];
            const int top = std::min({y1, y2, y3}), bottom = std::max({y1, y2, y3});
            int first = 0, last = 0;  // bands first .. last - 1
            if (top != bottom && top > 0 && bottom < height) {
                const int x1 = sx[v[1]], x2 = sx[v[2]], x3 = sx[v[3]];
                const bool inside = std::min({x1, x2, x3}) >= 0 && std::max({x1, x2, x3}) < width && bottom <= height - 2;
                if (!inside) {
                    last = bands;
                } else {
                    // Bytes top W - 1 .. (bottom + 1) W: rows top - 1 .. bottom + 1.
                    first = band_of[top - 1];
                    last = band_of[std::min(bottom + 1, height - 1)] + 1;
                }
            }
            spans[k] = static_cast<uint16_t>(first | last << 8);
            ++starts[static_cast<size_t>(first)];
            --starts[static_cast<size_t>(last)];
        }
    });
    // Each piece's place in each band's list.
    int64_t total = 0;
    std::array<int, kMostBands> running{};
    for (int piece = 0; piece < pieces; ++piece) {
        int in_band = 0;
        for (int b = 0; b < bands; ++b) {
            in_band += piece_counts[static_cast<size_t>(piece)][static_cast<size_t>(b)];
            const int place = running[static_cast<size_t>(b)];
            running[static_cast<size_t>(b)] += in_band;
            piece_counts[static_cast<size_t>(piece)][static_cast<size_t>(b)] = place;
        }
    }
    for (int b = 0; b < bands; ++b) {
        bins.counts[static_cast<size_t>(b)] = running[static_cast<size_t>(b)];
        total += running[static_cast<size_t>(b)];
    }
    // Many triangles outside the frame would be in every band's list.
    if (total > 3 * int64_t{visible_count} + 65536) return false;
    for (int b = 0; b < bands; ++b)
        bins.lists[static_cast<size_t>(b)].resize(static_cast<size_t>(bins.counts[static_cast<size_t>(b)]) + 1);
    RunTasks(pieces, [&](int piece) {
        std::array<int, kMostBands + 1>& place = piece_counts[static_cast<size_t>(piece)];
        std::array<int32_t*, kMostBands> out;
        for (int b = 0; b < bands; ++b) out[static_cast<size_t>(b)] = bins.lists[static_cast<size_t>(b)].data() + 1 + place[static_cast<size_t>(b)];
        for (int64_t k = PieceStart(1, visible_count, pieces, piece), to = PieceStart(1, visible_count, pieces, piece + 1);
             k < to; ++k) {
            const int first = spans[k] & 0xFF, last = spans[k] >> 8;
            for (int b = first; b < last; ++b) *out[static_cast<size_t>(b)]++ = order[k];
        }
    });
    bins.binned = true;
    return true;
}

const int32_t* BandTriangles(int k, int& visible_count) {
    if (!bins.binned || k >= bins.bands) return nullptr;
    visible_count = bins.counts[static_cast<size_t>(k)];
    return bins.lists[static_cast<size_t>(k)].data();
}

}  // namespace vx::fast
