// Golden hashes of whole frames (palette indices) and of the DAC after the
// frame, for the default torus and the cube in every way of drawing, at a
// fixed set of angles and after zoom keys. Recorded after looking at the
// PNGs that veltrix-render writes for the same cases; update them only after
// looking again.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/scene_state.h"
#include "platform/dac.h"
#include "platform/headless.h"
#include "render/render_frame.h"
#include "shell/interactive_loop.h"
#include "shell/startup_dialogue.h"
#include "tests/support/test_support.h"

namespace vx {
namespace {

struct GoldenCase {
    const char* mesh;
    const char* keys;
    int x, y, z;
    const char* frame_hash;
    const char* dac_hash;
};

// veltrix-render assets/MESH assets/env09.gif --keys KEYS --angles X,Y,Z --png out.png
const GoldenCase kCases[] = {
#include "tests/golden_frames.inc"
};

void Render(const GoldenCase& c) {
    headless::Reset();
    headless::SetQuiet(true);
    ResetScene();
    RunStartup(test::SourcePath(std::string("assets/") + c.mesh), test::SourcePath("assets/env09.gif"));
    for (const char* k = c.keys; *k; ++k) ApplyKey(std::string(1, *k));
    std::memset(scene.frame_buffer.data(), 0, kFrameBytes);
    RenderFrame(static_cast<int16_t>(c.x), static_cast<int16_t>(c.y), static_cast<int16_t>(c.z), 160, 100,
                scene.render_mode);
}

TEST(GoldenFrames, EveryWayOfDrawing) {
    const bool print = std::getenv("VELTRIX_PRINT_GOLDEN") != nullptr;
    for (const GoldenCase& c : kCases) {
        Render(c);
        const std::string frame = test::HashBytes(scene.frame_buffer.data(), kFrameBytes);
        const std::string dac = test::HashBytes(DacEntries(), 768);
        if (print)
            std::printf("    {\"%s\", \"%s\", %d, %d, %d, \"%s\", \"%s\"},\n", c.mesh, c.keys, c.x, c.y, c.z,
                        frame.c_str(), dac.c_str());
        EXPECT_EQ(frame, c.frame_hash) << c.mesh << " keys " << c.keys << " at " << c.x << "," << c.y << "," << c.z;
        EXPECT_EQ(dac, c.dac_hash) << c.mesh << " keys " << c.keys << " at " << c.x << "," << c.y << "," << c.z;
    }
}

}  // namespace
}  // namespace vx
