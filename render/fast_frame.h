// The fast renderer's frame steps: the same results as the plain steps of
// frame_steps.h and depth_sort.h, byte for byte.
#pragma once

#include <atomic>
#include <cstdint>

#include "render/frame_steps.h"
#include "render/frame_threads.h"

namespace vx {

// RenderFrame's modes on the fast path (rot already built). False for a
// mode the fast path leaves to the plain code.
bool DrawModeFast(int16_t mode, int16_t centre_x, int16_t centre_y);

// Asked by RenderClearedFrame: the frame buffer is to be cleared to 0
// before the next frame draws. Drawing in bands takes the request and
// clears each band on the thread that draws it; every other way of
// drawing clears the frame first, if asked.
void AskFastFrameClear();
bool TakeFastFrameClear();
void FastFrameClearIfAsked();

// Modes 1 to 3 (dots and both wireframes) on the fast path; false for others.
bool DrawLineModeFast(int16_t mode, int16_t centre_x, int16_t centre_y);

// DrawLine and DrawSmoothLine, the same pixels; the Rows and In versions
// write only those on rows row0..row1-1, or in bytes lo..hi-1.
void FastDrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour);
void FastDrawSmoothLine(float x1, float y1, float x2, float y2);
void FastDrawLineRows(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour, int row0, int row1);
void FastDrawSmoothLineIn(float x1, float y1, float x2, float y2, int lo, int hi);

// TransformPoints, in double where that provably rounds the same; the
// range version transforms points first..last only.
void FastTransformPoints(Projection projection, int16_t centre_x, int16_t centre_y);
void FastTransformPointRange(Projection projection, int16_t centre_x, int16_t centre_y, int first, int last);

// For every point i of from..to: out[4 i + first + c] = the float32 dot
// product of point_normal(i, 1..3) with column[c][1..3], rounded as the
// plain code does (extended sum, one rounding), for c < columns.
void FastRotateNormals(const float column[][4], int columns, float* out, int first, int from, int to);

// A mode's per-point values for points first..last, which the drawing
// needs and which depend on the rotation only (not on the transform, the
// list or the sort).
using PointWork = void (*)(int first, int last);

// Facing(p) < 0, decided in double where the sign is certain.
bool FastIsCulled(int p);

// The front-facing triangles (Facing(p) >= 0), in increasing number, into
// triangles[0..count-1] (room for poly_count + 3); returns count. The
// range version tests triangles first..last only (room for last - first + 4).
int FastFrontFacing(int16_t* triangles);
int FastFrontFacingRange(int first, int last, int16_t* triangles);

// BuildPolygonList then SortPolygons(1, visible_count): the same
// poly_order and poly_depth. Returns visible_count. With `ways` threads
// and enough triangles, the sort is shared by them all, and the calling
// thread runs work on all points (which must not touch the list or the
// sort's tables) before it joins; otherwise work runs first.
int16_t FastListAndSortPolygons(int ways = 1, PointWork work = nullptr);

// The same in two steps, which may run on different threads: the list
// (the front faces' numbers, in increasing order, into listed[1..count];
// returns count), then its sort (the list's keys are kept between them).
int16_t FastListPolygons(int16_t* listed);
void FastSortListed(int16_t count);

// FastListPolygons in parts, which may run on different threads: the front
// faces among triangles first..last into listed[1..count] and their sort
// entries into keys[1..count] (room for last - first + 1 each); returns
// count, and wide when a key needs the wide sort. Then the parts, in the
// order of their triangles, become the list to sort; returns its count.
int16_t FastListPart(int first, int last, int16_t* listed, int32_t* keys, bool& wide);
int16_t JoinListedParts(const int32_t* const* keys, const int16_t* counts, const bool* wide, int parts);

// FastSortListed shared by threads of one batch: share 0,
// SortListedShare(job, 0), splits the list into three pieces for each of
// `ways` shares, then sorts pieces; shares 1..ways-1 (SortListedShare(job,
// k)) and other threads of the batch (SortPiecesLeft) take the pieces no
// thread has taken yet, one at a time (disjoint pieces sort
// independently). When all have returned, poly_order and poly_depth are
// those of FastSortListed.
struct SharedListSort {
    struct Piece {
        int16_t lo, hi;  // entries lo..hi (none when lo > hi)
    };
    int16_t count = 0;
    int ways = 1;
    int piece_count = 0;
    Piece piece[3 * kMaxFrameThreads];
    // The pieces that hold entries, the highest first, and how many.
    int8_t by_position[3 * kMaxFrameThreads];
    int held = 0;
    std::atomic<int> planned{0};
    std::atomic<int> next_piece{0};
    // Set once piece q is sorted: its entries are final. Entries between
    // pieces are final once planned is set.
    std::atomic<int> piece_done[3 * kMaxFrameThreads] = {};
    // Set: the shares leave poly_order and poly_depth to StoreSortedRange,
    // and the order is read from SortedEntries() meanwhile.
    bool store_later = false;
};
void SortListedShare(SharedListSort& job, int k);
// The pieces left, sorted with scratch k (below kMaxFrameThreads, unlike
// that of any other thread taking part), once share 0 has split the list.
void SortPiecesLeft(SharedListSort& job, int k);

// After a shared sort with store_later: the sorted list as entries
// 1..count, the triangle in the low 16 bits of each; or nullptr when the
// sort has written poly_order and poly_depth itself (keys too wide for
// entries). StoreSortedRange writes poly_order and poly_depth of entries
// first..last (nothing in the second case).
const int32_t* SortedEntries();
void StoreSortedRange(int first, int last);

// SortPolygons(first, last) on the scene's tables, without recursion.
void FastSortPolygons(int16_t first, int16_t last);

// The fast pixel values, for the tests: PhongValue and BilinearTexel.
uint8_t FastPhongValue(float n1, float n2, float n3);
bool FastBilinearTexel(float u, float v, uint8_t& value);

}  // namespace vx
