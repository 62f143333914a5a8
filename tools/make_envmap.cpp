// Writes the default environment map, assets/env09.gif (GIF87a, 64 x 64).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#include "tools/support/env_map_pattern.h"
#include "tools/support/gif_output.h"

int main(int argc, char** argv) {
    CLI::App app{"Writes the default environment map as a GIF87a file."};
    std::string output = "env09.gif";
    app.add_option("output", output, "file to write")->capture_default_str();
    CLI11_PARSE(app, argc, argv);

    if (!vx::WriteGif87a(output, vx::MakeEnvMapPicture())) {
        std::fprintf(stderr, "make_envmap: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
