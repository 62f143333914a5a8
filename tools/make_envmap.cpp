// Writes the default environment map, assets/env09.gif (GIF87a, 64 x 64).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <optional>
#include <string>

#include "tools/support/command_line.h"
#include "tools/support/env_map_pattern.h"
#include "tools/support/gif_output.h"

// Parses the command line, builds the picture in memory and passes it to the GIF writer; a failed
// write gives a message on stderr and exit status 1.
int main(int argc, char** argv) {
    CLI::App app{"Writes the default environment map as a GIF87a file.", "make_envmap"};
    app.set_version_flag("--version", std::string("make_envmap ") + VELTRIX_VERSION);
    // A relative name, so a run without arguments writes to the current directory, not to assets/.
    // It must be set before capture_default_str() below, which copies the current value into the
    // help text.
    std::string output = "env09.gif";
    app.add_option("output", output, "file to write")->capture_default_str();
    // A value ends the run with that status before any file is written; an empty optional, not a
    // status of 0, means carry on.
    if (const std::optional<int> status = vx::ParseToolOptions(app, argc, argv)) return *status;

    std::string error;
    if (!vx::WriteGif87a(output, vx::MakeEnvMapPicture(), &error)) {
        std::fprintf(stderr, "make_envmap: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
