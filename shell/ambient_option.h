// --ambient N of the viewer and the tools: a floor under the lit filled
// modes, so that faces turned from the light do not vanish into the
// background.
#pragma once

#include <CLI/CLI.hpp>

#include "core/scene_state.h"
#include "display/palettes.h"
#include "shell/option_checks.h"

namespace vx {

inline CLI::Option* AddAmbientOption(CLI::App& app, int& shades) {
    return app
        .add_option("--ambient", shades,
                    "in modes 4 to 6, draw faces turned from the light, and any pixel darker than this, at N of "
                    "the 63 shades of the shading ramp instead of black (0 to 63; default 0, the old look)")
        ->type_name("N")
        ->check(WholeNumber(0, kMostShadingLevel));
}

// The floor colour of `shades`, for the frames that follow.
inline void SetAmbient(int shades) { scene.ambient_floor = ShadingEntryOfLevel(shades); }

}  // namespace vx
