/*
 * Works in place on the object in the shared `scene` tables: unit normals for its triangles, then
 * for its points, then a shift and a scale of the points. PrepareMesh keeps that order because the
 * point normals are sums of the stored face normals. Points and triangles are numbered from 1, and
 * sums are formed in the wider `ext` and rounded by StoreF32 when stored. The progress row is
 * state shared by the whole file, to be set before the point normals are computed.
 */
#include "model/mesh_preparation.h"

#include <cmath>
#include <string>
#include <vector>

#include "core/scene_state.h"
#include "core/store.h"
#include "platform/console.h"

namespace vx {
namespace {

// The widest count, " 100 ", is five characters: it fills columns 50 to 54 and stops just before
// the "% done" at 55, which Begin prints once and Next leaves alone.
constexpr int kCountColumn = 50;
constexpr int kDoneColumn = 55;

// A number as the old run-time printed it: sign or blank, digits, blank.
std::string FormatCount(long v) {
    return (v < 0 ? "-" : " ") + std::to_string(v < 0 ? -v : v) + " ";
}

int progress_row = kDialogueProgressRow;

// The percentage is a float32 sum of float32 steps, so 6 points end on 99.
struct ProgressCount {
    float step = 0.0f;
    float percent = 0.0f;

    void Begin() {
        step = StoreF32(100.0L / static_cast<ext>(scene.point_count));
        if (progress_row <= 0) return;
        ConsoleSetCursor(progress_row, kDoneColumn);
        ConsolePrintLine("% done");
    }
    // Where the row is not known nothing is shown until the object goes out of scope, so the line
    // comes after the last normal is stored.
    ~ProgressCount() {
        if (progress_row <= 0) ConsolePrintLine(FormatCount(static_cast<long>(std::floor(percent))) + "% done");
    }
    void Next() {
        // Kept to see whether the whole percent moved: at 10,000 points the step is 0.01, so about
        // one call in 100 prints.
        const float before = percent;
        percent = StoreF32(static_cast<ext>(percent) + static_cast<ext>(step));
        if (progress_row <= 0) return;
        // A large imported mesh would print millions of counts: only the changes.
        if (scene.point_count > kMaxEntries && std::floor(percent) == std::floor(before)) return;
        ConsoleSetCursor(progress_row, kCountColumn);
        ConsolePrintLine(FormatCount(static_cast<long>(std::floor(percent))));
    }
};

bool IsPoint(int v) { return v >= 1 && v <= scene.point_count; }

void AddFaceNormal(ext* sum, int t) {
    sum[0] += static_cast<ext>(scene.poly_normal(t, 1));
    sum[1] += static_cast<ext>(scene.poly_normal(t, 2));
    sum[2] += static_cast<ext>(scene.poly_normal(t, 3));
}

// A point whose sum is zero, with no triangle or with normals that cancel out, keeps the entry it
// had; there is no length to divide by.
void StorePointNormal(int i, const ext* sum) {
    const ext len = Sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    if (len == 0) return;
    scene.point_normal(i, 1) = StoreF32(sum[0] / len);
    scene.point_normal(i, 2) = StoreF32(sum[1] / len);
    scene.point_normal(i, 3) = StoreF32(sum[2] / len);
}

}  // namespace

void SetProgressRow(int row) { progress_row = row; }
int ProgressRow() { return progress_row; }

// Crosses the edges p1 - p2 and p2 - p3, so the order of the corners sets the side: (0,0,0),
// (1,0,0), (0,1,0) give a = (-1,0,0), b = (1,-1,0) and the normal (0,0,1). Swapping two corners
// turns it round. A triangle with a point number out of range or with no area is passed over and
// keeps its stored normal.
void ComputeFaceNormals() {
    for (int t = 1; t <= scene.poly_count; ++t) {
        const int v1 = scene.poly_vertex(t, 1), v2 = scene.poly_vertex(t, 2), v3 = scene.poly_vertex(t, 3);
        if (!IsPoint(v1) || !IsPoint(v2) || !IsPoint(v3)) continue;
        const ext ax = static_cast<ext>(scene.point_x[v1]) - static_cast<ext>(scene.point_x[v2]);
        const ext ay = static_cast<ext>(scene.point_y[v1]) - static_cast<ext>(scene.point_y[v2]);
        const ext az = static_cast<ext>(scene.point_z[v1]) - static_cast<ext>(scene.point_z[v2]);
        const ext bx = static_cast<ext>(scene.point_x[v2]) - static_cast<ext>(scene.point_x[v3]);
        const ext by = static_cast<ext>(scene.point_y[v2]) - static_cast<ext>(scene.point_y[v3]);
        const ext bz = static_cast<ext>(scene.point_z[v2]) - static_cast<ext>(scene.point_z[v3]);
        const ext nx = ay * bz - az * by;
        const ext ny = az * bx - ax * bz;
        const ext nz = ax * by - ay * bx;
        const ext len = Sqrt(nx * nx + ny * ny + nz * nz);
        if (len == 0) continue;
        scene.poly_normal(t, 1) = StoreF32(nx / len);
        scene.poly_normal(t, 2) = StoreF32(ny / len);
        scene.poly_normal(t, 3) = StoreF32(nz / len);
    }
}

void ComputeVertexNormals() {
    const int points = scene.point_count;
    ProgressCount progress;
    progress.Begin();
    // Point i has its three sums at 3 * i; the one extra slot lets point numbers, which start at
    // 1, index directly.
    std::vector<ext> sums(3 * static_cast<size_t>(points > 0 ? points + 1 : 1), 0.0L);
    for (int t = 1; t <= scene.poly_count; ++t) {
        const int v1 = scene.poly_vertex(t, 1), v2 = scene.poly_vertex(t, 2), v3 = scene.poly_vertex(t, 3);
        // A triangle that names a point twice counts once for it.
        if (IsPoint(v1)) AddFaceNormal(&sums[3 * v1], t);
        if (IsPoint(v2) && v2 != v1) AddFaceNormal(&sums[3 * v2], t);
        if (IsPoint(v3) && v3 != v1 && v3 != v2) AddFaceNormal(&sums[3 * v3], t);
    }
    for (int i = 1; i <= points; ++i) {
        progress.Next();
        StorePointNormal(i, &sums[3 * i]);
    }
}

void ComputeVertexNormalsByScan() {
    ProgressCount progress;
    progress.Begin();
    for (int i = 1; i <= scene.point_count; ++i) {
        progress.Next();
        ext sum[3] = {0.0L, 0.0L, 0.0L};
        for (int t = 1; t <= scene.poly_count; ++t)
            if (scene.poly_vertex(t, 1) == i || scene.poly_vertex(t, 2) == i || scene.poly_vertex(t, 3) == i)
                AddFaceNormal(sum, t);
        StorePointNormal(i, sum);
    }
}

// The scale comes from the largest coordinate before centring: x from 10 to 30, with lower maxima
// in y and z, gives centre 20 and scale 60 / 30 = 2, so x ends at -20 to 20.
void CentreAndNormalise() {
    const int points = scene.point_count;
    if (points <= 0) return;
    float min_x = scene.point_x[1], max_x = min_x;
    float min_y = scene.point_y[1], max_y = min_y;
    float min_z = scene.point_z[1], max_z = min_z;
    for (int i = 1; i <= points; ++i) {
        const float x = scene.point_x[i], y = scene.point_y[i], z = scene.point_z[i];
        if (x < min_x) min_x = x;
        if (x > max_x) max_x = x;
        if (y < min_y) min_y = y;
        if (y > max_y) max_y = y;
        if (z < min_z) min_z = z;
        if (z > max_z) max_z = z;
    }
    const float cx = StoreF32((static_cast<ext>(min_x) + static_cast<ext>(max_x)) / 2);
    const float cy = StoreF32((static_cast<ext>(min_y) + static_cast<ext>(max_y)) / 2);
    const float cz = StoreF32((static_cast<ext>(min_z) + static_cast<ext>(max_z)) / 2);
    // Only the maxima, as read, set the size. A negative m is taken by its
    // size: 60 / m would mirror the object and show it inside out.
    float m = max_x;
    if (max_y > m) m = max_y;
    if (max_z > m) m = max_z;
    // Stays 1 when the largest maximum is 0: such an object is centred but keeps its size.
    ext s = 1;
    if (m > 0) s = 60.0L / static_cast<ext>(m);
    else if (m < 0) s = 60.0L / -static_cast<ext>(m);
    for (int i = 1; i <= points; ++i) {
        scene.point_x[i] = StoreF32((static_cast<ext>(scene.point_x[i]) - static_cast<ext>(cx)) * s);
        scene.point_y[i] = StoreF32((static_cast<ext>(scene.point_y[i]) - static_cast<ext>(cy)) * s);
        scene.point_z[i] = StoreF32((static_cast<ext>(scene.point_z[i]) - static_cast<ext>(cz)) * s);
    }
}

// Centring may follow the normals because a shift and one positive factor for all three axes leave
// directions as they were.
void PrepareMesh() {
    ConsolePrintLine("Computing normals of the points...");
    ComputeFaceNormals();
    ComputeVertexNormals();
    ConsolePrintLine("centering and normalizing the object...");
    CentreAndNormalise();
}

}  // namespace vx
