#include "render/render_frame.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "render/frame_workers.h"
#include "render/mode_table.h"
#include "render/render_path.h"
#include "core/scene_state.h"
#if defined(VX_NATIVE_TABLES)
#include "native_tables.h"
#endif

namespace vx {

void FillSineTable() {
#if defined(VX_NATIVE_TABLES)
    // Where sinl is not the x87 one: its values as the native build made them.
    for (int i = 0; i < kSineEntries; ++i) scene.sin_table[i] = kNativeSineTable[i];
#elif defined(VX_SOFT_EXTENDED) && LDBL_MANT_DIG != 113
#error "with software extended precision the sine table comes from the native build (VX_NATIVE_TABLES)"
#else
    // The program's pi (a 64-bit float, slightly above the true value); the
    // degree factor is formed first, in extended precision.
    const ext k = static_cast<ext>(3.14159265359) / 180.0L;
#if defined(VX_SOFT_EXTENDED)
    // No x87 sinl here (arm64): binary128's sinl, rounded once to float32,
    // gives the x87 table entry for entry (fast_path_test holds its hash);
    // rounding through ext first would round twice.
    for (int i = 0; i < kSineEntries; ++i)
        scene.sin_table[i] = static_cast<float>(std::sin(static_cast<long double>(static_cast<ext>(i) * k)));
#else
    for (int i = 0; i < kSineEntries; ++i) scene.sin_table[i] = StoreF32(std::sin(static_cast<ext>(i) * k));
#endif
#endif
}

namespace {

void BuildRotation(int16_t angle_x, int16_t angle_y, int16_t angle_z) {
    Scene& s = scene;
    const ext sx = s.sin_table[angle_x], cx = s.sin_table[angle_x + 90];
    const ext sy = s.sin_table[angle_y], cy = s.sin_table[angle_y + 90];
    const ext sz = s.sin_table[angle_z], cz = s.sin_table[angle_z + 90];
    // Cells in this order and association; each stored as a float32.
    s.rot[1][1] = StoreF32(cz * cy);
    s.rot[1][2] = StoreF32((sz * cx) + ((sy * sx) * cz));
    s.rot[1][3] = StoreF32((sz * sx) - ((sy * cx) * cz));
    s.rot[2][1] = StoreF32((-cy) * sz);
    s.rot[2][2] = StoreF32((cz * cx) - ((sy * sx) * sz));
    s.rot[2][3] = StoreF32((cz * sx) + ((sy * cx) * sz));
    s.rot[3][1] = StoreF32(sy);
    s.rot[3][2] = StoreF32((-sx) * cy);
    s.rot[3][3] = StoreF32(cy * cx);
}

}  // namespace

void RenderFrame(int16_t angle_x, int16_t angle_y, int16_t angle_z, int16_t centre_x, int16_t centre_y,
                 int16_t mode) {
    // Callers keep the angles in 0..359; anything else is folded into that
    // range rather than read outside sin_table.
    auto fold = [](int16_t a) { return static_cast<int16_t>(((a % 360) + 360) % 360); };
    BuildRotation(fold(angle_x), fold(angle_y), fold(angle_z));
    if (const ModeDrawer draw = ChooseDrawer(mode, CurrentRenderPath())) draw(centre_x, centre_y);
}

void RenderClearedFrame(int16_t angle_x, int16_t angle_y, int16_t angle_z, int16_t centre_x, int16_t centre_y,
                        int16_t mode) {
    // A large frame is cleared in pieces on the frame's threads.
    uint8_t* const frame = scene.frame_buffer.data();
    const int64_t bytes = scene.frame.bytes;
    const int pieces = bytes / 16 >= SharedWork() ? FrameThreads() : 1;
    RunTasks(pieces, [&](int k) {
        const int64_t from = PieceStart(0, bytes - 1, pieces, k), to = PieceStart(0, bytes - 1, pieces, k + 1);
        std::memset(frame + from, 0, static_cast<size_t>(to - from));
    });
    RenderFrame(angle_x, angle_y, angle_z, centre_x, centre_y, mode);
}

}  // namespace vx
