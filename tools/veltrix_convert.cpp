// veltrix-convert: meshes and pictures of other formats into the old ones,
// a .plg the old program reads and a 64 x 64, 256-colour GIF87a map.
#include <CLI/CLI.hpp>

#include <meshoptimizer.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/fatal_error.h"
#include "core/printable_text.h"
#include "core/scene_state.h"
#include "image/map_from_picture.h"
#include "image/picture_import.h"
#include "model/mesh_edit.h"
#include "model/mesh_file.h"
#include "model/mesh_format.h"
#include "platform/headless.h"
#include "shell/file_options.h"
#include "tools/support/command_line.h"
#include "tools/support/gif_output.h"
#include "tools/support/mesh_output.h"

namespace {

using namespace vx;

constexpr int kDefaultTriangles = 4000;

// Returns the 1 that its callers hand on as the exit status, so a conversion can stop with a
// single return Fail(reason).
int Fail(const std::string& what) {
    std::fprintf(stderr, "veltrix-convert: %s\n", what.c_str());
    return 1;
}

// The mesh simplified to at most `target` triangles: meshoptimizer keeps
// the shape's error small, and where it cannot reach the count, its sloppy
// variant does. Unused points are dropped and the rest renumbered.
MeshData Simplified(const MeshData& mesh, int target) {
    // The corners are signed 32-bit numbers, while meshoptimizer works on unsigned indices, so it
    // gets a copy and the input mesh stays unchanged.
    std::vector<unsigned> indices(mesh.corners.begin(), mesh.corners.end());
    std::vector<unsigned> out(indices.size());
    // Counted in corners, three to a triangle, because meshoptimizer's counts are index counts
    // too: a target of 4000 makes want 12000, and n below is compared in the same unit.
    const size_t want = 3 * static_cast<size_t>(target);
    size_t n = meshopt_simplify(out.data(), indices.data(), indices.size(), mesh.xyz.data(), mesh.points(),
                                3 * sizeof(float), want, 1e-2f, 0, nullptr);
    // The first call stops at its error limit of 1e-2 and may return more corners than asked. The
    // sloppy variant gives up the mesh's topology to come lower, so it runs only then, again from
    // the original indices and not from the first result.
    if (n > want) {
        n = meshopt_simplifySloppy(out.data(), indices.data(), indices.size(), mesh.xyz.data(), mesh.points(),
                                   3 * sizeof(float), want, 1.0f, nullptr);
    }
    out.resize(n);
    std::vector<unsigned> remap(mesh.points());
    // Numbers the points in the order the triangles first use them and returns how many are used;
    // a point no triangle uses gets ~0u. With corners 2, 0, 3 of four points, remap is 1, ~0u, 0,
    // 2 and points is 3.
    const size_t points = meshopt_optimizeVertexFetchRemap(remap.data(), out.data(), out.size(), mesh.points());
    MeshData result;
    result.name = mesh.name;
    result.xyz.resize(3 * points);
    // Moves each used point to its new number. The ~0u test has to stay, since that value as an
    // index would write far outside result.xyz.
    for (size_t i = 0; i < static_cast<size_t>(mesh.points()); ++i)
        if (remap[i] != ~0u) std::copy_n(&mesh.xyz[3 * i], 3, &result.xyz[3 * remap[i]]);
    result.corners.reserve(out.size());
    // Each index in out belongs to a used point, so remap has a real number for it and no test for
    // ~0u is needed here.
    for (unsigned i : out) result.corners.push_back(static_cast<int32_t>(remap[i]));
    return result;
}

int ConvertMesh(const std::string& in, const std::string& out, int triangles, const FileOptions& options) {
    const MeshFormat format = DetectMeshFormat(in);
    RejectIfNoMesh(in, format);
    MeshData mesh = ReadMeshFile(in, format, options.up);
    // The winding is turned once on the source mesh, before the loop, so every attempt below
    // starts from the turned faces.
    if (options.flip) FlipWinding(mesh);
    const bool plg = format.kind == MeshFormat::kPlg;
    const std::optional<double> crease = CreaseFor(options, plg);
    // The old program shares a point's normal among its faces: split
    // points keep the creases hard there too. Splitting adds points, so the
    // count is lowered until both tables fit.
    const int original = mesh.triangles();
    // The option's check already ends at kMaxEntries; the minimum keeps that limit for the default
    // and for any other caller.
    int target = std::min(triangles, kMaxEntries);
    MeshData result;
    for (;;) {
        // Each pass starts again from the full mesh, so the errors of earlier passes do not add up
        // and creases are not split twice. A mesh with few triangles but too many points goes
        // through Simplified as well, which drops the unused ones.
        result = original > target || mesh.points() > kMaxEntries ? Simplified(mesh, target) : mesh;
        if (crease) SplitCreases(result, *crease);
        // The test comes after the split because the split can add points. The target falls by a
        // fifth a pass, 4000, 3200, 2560 and so on, and the stop at 4 ends the loop for a mesh
        // that does not fit.
        if ((result.points() <= kMaxEntries && result.triangles() <= kMaxEntries) || target <= 4) break;
        target = target * 4 / 5;
    }
    // The loop can also end at its lowest target with too many points, and simplifying can leave
    // no triangle at all; neither result may reach the output file.
    if (result.points() > kMaxEntries || result.triangles() == 0)
        return Fail(in + ": cannot be reduced to the old program's 4,095 points");
    if (result.triangles() < original)
        std::printf("%s: %d triangles simplified to %d (at most %d; the old program holds 4,095)\n", in.c_str(),
                    original, result.triangles(), std::min(triangles, kMaxEntries));
    std::string error;
    if (!WritePlgFile(out, result, &error)) return Fail(error);
    std::printf("%s: %d points, %d triangles\n", out.c_str(), result.points(), result.triangles());
    return 0;
}

int ConvertPicture(const std::string& in, const std::string& out, const FileOptions& options) {
    // The format is looked up from IN itself, and an unknown one is turned away before
    // ImportPicture is asked to read it.
    if (DetectPictureFormat(in) == PictureFormat::kUnknown) RejectUnknownPicture(in);
    const MapPicture map = ReduceToMap(ImportPicture(in), options.dither);
    GifPicture gif;
    gif.width = gif.height = 64;
    gif.colours.assign(map.rgb.begin(), map.rgb.end());
    gif.pixels.assign(map.index.begin(), map.index.end());
    std::string error;
    if (!WriteGif87a(out, gif, &error)) return Fail(error);
    std::printf("%s: a 64 x 64 map of 256 colours\n", out.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Converts meshes and pictures of other formats into the old formats: a .plg the old program "
                 "reads (at most 4,095 points and triangles, simplified when larger) and a 64 x 64, 256-colour "
                 "GIF87a map.",
                 "veltrix-convert"};
    app.footer("Examples:\n"
               "  veltrix-convert model.obj model.plg\n"
               "  veltrix-convert scan.stl scan.plg --triangles 2000\n"
               "  veltrix-convert photo.jpg photo.gif");
    app.set_version_flag("--version", std::string("veltrix-convert ") + VELTRIX_VERSION +
                                          "\nMIT licence: free software, no warranty. Copyright (c) 2026 the Veltrix developers.");
    std::string in, out;
    int triangles = kDefaultTriangles;
    app.add_option("IN", in, "a mesh (.plg, OBJ, STL, PLY, OFF, glTF/GLB, 3DS, Collada, FBX) or a picture (GIF, PNG, "
                             "JPEG, BMP, TGA, WebP)")
        ->required();
    app.add_option("OUT", out, "OUT.plg for a mesh, OUT.gif for a picture")->required();
    app.add_option("--triangles", triangles, "simplify larger meshes to at most N triangles (default 4000)")
        ->check(WholeNumber(4, kMaxEntries));
    FileOptions options;
    AddFileOptions(app, options, true, false);
    if (const std::optional<int> status = ParseToolOptions(app, argc, argv)) return *status;
    // The ending of OUT alone chooses between mesh and picture; what IN holds is looked at only
    // inside the chosen conversion.
    const std::string ext = LowerExtension(out);
    if (ext != ".plg" && ext != ".gif") return UsageError("veltrix-convert", "OUT must end in .plg or .gif");

    headless::Reset();
    ResetScene();
    CatchInterruptions();
    // Stays 1 when an exception cuts the conversion short, so each handler below only has to
    // print.
    int status = 1;
    try {
        status = ext == ".plg" ? ConvertMesh(in, out, triangles, options) : ConvertPicture(in, out, options);
    } catch (const FileRejected& e) {
        if (!InterruptionSignal()) std::fprintf(stderr, "%s\n", PrintableText(e.what()).c_str());
    } catch (const RunError& e) {
        if (!InterruptionSignal()) std::fprintf(stderr, "%s\n", PrintableText(e.what()).c_str());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "veltrix-convert: out of memory\n");
    }
    // Takes the status last, after the handlers, which stay silent about a rejected file or a
    // failed run once a signal has come.
    return EndStatus("veltrix-convert", status);
}
