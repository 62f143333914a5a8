#include <algorithm>
#include <array>
#include <vector>

#include "core/scene_state.h"
#include "render/fast/scan_rows.h"
#include "render/frame_workers.h"

namespace vx::fast {

namespace {

// The frame's binned triangles: a bit per band for each listed triangle,
// and each band's own list, made from the bits by the band's task.
struct Bins {
    bool binned = false;
    int bands = 0;
    std::vector<uint64_t> masks;
    std::array<std::vector<int32_t>, kMostBands> lists;
    std::array<int, kMostBands> counts{};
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
    bins.masks.resize(static_cast<size_t>(visible_count) + 1);
    // The band of each row, as ScanSorted cuts them.
    std::vector<uint8_t> band_of(static_cast<size_t>(height));
    for (int k = 0; k < bands; ++k)
        for (int64_t r = PieceStart(0, height - 1, bands, k); r < PieceStart(0, height - 1, bands, k + 1); ++r)
            band_of[static_cast<size_t>(r)] = static_cast<uint8_t>(k);
    const uint64_t all = bands == 64 ? ~uint64_t{0} : (uint64_t{1} << bands) - 1;
    const int pieces = std::min(kMostPieces, std::max(1, FrameThreads()));
    std::array<std::array<int, kMostBands>, kMostPieces> piece_counts{};
    const int32_t* order = s.poly_order.data();
    const int32_t* vertex = s.poly_vertex.data();
    const int16_t* sx = s.screen_x.data();
    const int16_t* sy = s.screen_y.data();
    uint64_t* masks = bins.masks.data();
    RunTasks(pieces, [&](int piece) {
        std::array<int, kMostBands>& counts = piece_counts[static_cast<size_t>(piece)];
        for (int64_t k = PieceStart(1, visible_count, pieces, piece), to = PieceStart(1, visible_count, pieces, piece + 1);
             k < to; ++k) {
            const int32_t* v = vertex + 4 * order[k];
            const int y1 = sy[v[1]], y2 = sy[v[2]], y3 = sy[v[3]];
            const int x1 = sx[v[1]], x2 = sx[v[2]], x3 = sx[v[3]];
            const int top = std::min({y1, y2, y3}), bottom = std::max({y1, y2, y3});
            uint64_t mask = 0;
            if (top != bottom && top > 0 && bottom < height) {
                const bool inside = std::min({x1, x2, x3}) >= 0 && std::max({x1, x2, x3}) < width && bottom <= height - 2;
                if (!inside) {
                    mask = all;
                } else {
                    // Bytes top W - 1 .. (bottom + 1) W: rows top - 1 .. bottom + 1.
                    const int first = band_of[static_cast<size_t>(top - 1)];
                    const int last = band_of[static_cast<size_t>(std::min(bottom + 1, height - 1))];
                    mask = (last == 63 ? ~uint64_t{0} : (uint64_t{1} << (last + 1)) - 1) & ~((uint64_t{1} << first) - 1);
                }
            }
            masks[k] = mask;
            for (uint64_t bits = mask; bits != 0; bits &= bits - 1) ++counts[static_cast<size_t>(__builtin_ctzll(bits))];
        }
    });
    int64_t total = 0;
    for (int b = 0; b < bands; ++b) {
        int count = 0;
        for (int piece = 0; piece < pieces; ++piece) count += piece_counts[static_cast<size_t>(piece)][static_cast<size_t>(b)];
        bins.counts[static_cast<size_t>(b)] = count;
        total += count;
    }
    // Many triangles outside the frame would be in every band's list.
    if (total > 3 * int64_t{visible_count} + 65536) return false;
    bins.binned = true;
    return true;
}

const int32_t* BandTriangles(int k, int& visible_count) {
    if (!bins.binned || k >= bins.bands) return nullptr;
    std::vector<int32_t>& list = bins.lists[static_cast<size_t>(k)];
    const int count = bins.counts[static_cast<size_t>(k)];
    list.resize(static_cast<size_t>(count) + 2);  // the branch-free loop writes one past the last
    const uint64_t bit = uint64_t{1} << k;
    const int32_t* order = scene.poly_order.data();
    const uint64_t* masks = bins.masks.data();
    int32_t* out = list.data();
    int m = 0;
    for (int n = 1; n <= visible_count; ++n) {
        out[m + 1] = order[n];
        m += (masks[n] & bit) != 0;
    }
    visible_count = m;
    return out;
}

}  // namespace vx::fast
