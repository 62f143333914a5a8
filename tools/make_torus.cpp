// make_torus: writes a torus as a .plg object file (DOS text, CRLF).
//
// The ring lies in the x-z plane around the y axis, so with all angles 0
// the viewer looks through the hole (y is the depth). Each quad of the
// grid is written as two triangle lines whose corners run clockwise as
// seen from outside in model space, the order in which the viewer's
// front-facing test (its screen is mirrored against the model's
// right-handed axes) shows the outer surface.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "platform/atomic_file.h"
#include "tools/support/command_line.h"
#include "tools/support/mesh_output.h"

namespace {

constexpr int kMaxEntries = 4095;
constexpr int kColour = 15;


}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Writes a torus mesh as a .plg object file for the viewer.", "make_torus"};
    app.set_version_flag("--version", std::string("make_torus ") + VELTRIX_VERSION);
    std::string output = "torus.plg";
    std::string name = "torus";
    int ring_segments = 40;
    int tube_segments = 20;
    double ring_radius = 10.0;
    double tube_radius = 4.0;
    app.add_option("-o,--output", output, "output file")->capture_default_str();
    app.add_option("--name", name, "object name on the header line (no blanks)")->capture_default_str();
    app.add_option("--ring-segments", ring_segments, "segments around the ring")
        ->check(vx::WholeNumber(3, kMaxEntries))->capture_default_str();
    app.add_option("--tube-segments", tube_segments, "segments around the tube")
        ->check(vx::WholeNumber(3, kMaxEntries))->capture_default_str();
    app.add_option("--ring-radius", ring_radius, "distance from the centre to the tube's middle")
        ->check(CLI::PositiveNumber)->capture_default_str();
    app.add_option("--tube-radius", tube_radius, "radius of the tube (less than the ring radius)")
        ->check(CLI::PositiveNumber)->capture_default_str();
    if (const std::optional<int> status = vx::ParseToolOptions(app, argc, argv)) return *status;

    if (name.empty() || name.find_first_of(" \t\r\n") != std::string::npos) {
        return vx::UsageError("make_torus", "the name must be one word");
    }
    if (!(tube_radius < ring_radius)) {
        return vx::UsageError("make_torus", "the tube radius must be less than the ring radius");
    }
    const long points = static_cast<long>(ring_segments) * tube_segments;
    const long triangles = 2 * points;
    if (points > kMaxEntries || triangles > kMaxEntries) {
        return vx::UsageError("make_torus", std::to_string(points) + " points and " + std::to_string(triangles) +
                                                 " triangles; the viewer holds at most " + std::to_string(kMaxEntries) +
                                                 " of each");
    }

    auto write = [&](std::FILE* f) {
        std::fprintf(f, "%s %ld %ld\r\n", name.c_str(), points, triangles);
        const double pi = std::acos(-1.0);
        for (int i = 0; i < ring_segments; ++i) {
            const double theta = 2.0 * pi * i / ring_segments;
            for (int j = 0; j < tube_segments; ++j) {
                const double phi = 2.0 * pi * j / tube_segments;
                const double radial = ring_radius + tube_radius * std::cos(phi);
                std::fprintf(f, "%s %s %s\r\n", vx::FixedCoordinate(radial * std::cos(theta)).c_str(),
                             vx::FixedCoordinate(tube_radius * std::sin(phi)).c_str(),
                             vx::FixedCoordinate(radial * std::sin(theta)).c_str());
            }
        }
        // Quad (i, j), (i+1, j), (i+1, j+1), (i, j+1) as (a, b, c) and (c, d, a).
        auto index = [&](int i, int j) { return (i % ring_segments) * tube_segments + (j % tube_segments); };
        for (int i = 0; i < ring_segments; ++i) {
            for (int j = 0; j < tube_segments; ++j) {
                const int a = index(i, j), b = index(i + 1, j), c = index(i + 1, j + 1), d = index(i, j + 1);
                std::fprintf(f, "%d 3 %d %d %d\r\n", kColour, a, b, c);
                std::fprintf(f, "%d 3 %d %d %d\r\n", kColour, c, d, a);
            }
        }
        return !std::ferror(f);
    };
    std::string error;
    if (!vx::WriteWholeFile(output, write, error)) {
        std::fprintf(stderr, "make_torus: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
