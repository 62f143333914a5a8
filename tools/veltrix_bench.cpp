// veltrix-bench: frames per second of every way of drawing, loading, the
// depth sort, presenting and turntable exports, on the default torus and a
// dense mesh. Every rate is taken from wall time.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "display/palettes.h"
#include "model/object_reader.h"
#include "platform/dac.h"
#include "platform/frame_present.h"
#include "platform/headless.h"
#include "render/depth_sort.h"
#include "render/frame_workers.h"
#include "render/render_path.h"
#if VELTRIX_FAST_PATH
#include "render/fast/depth_sort.h"
#endif
#include "core/scene_state.h"
#include "render/frame_steps.h"
#include "render/render_frame.h"
#include "shell/interactive_loop.h"
#include "shell/startup_dialogue.h"
#include "tools/support/knot_mesh.h"
#include "tools/support/mesh_output.h"
#include "tools/support/turntable.h"

namespace {

using namespace vx;

struct DrawingWay {
    const char* name;
    char key;
};
constexpr DrawingWay kWays[] = {
    {"dots", '1'},     {"wireframe", '2'}, {"smooth-wireframe", '3'}, {"flat", '4'},
    {"gouraud", '5'},  {"phong", '6'},     {"envmap", '7'},           {"envmap-bilinear", '8'},
    {"texture", '9'},  {"texture-bilinear", '0'},
};

struct Mesh {
    const char* name;
    const char* file;
};
constexpr Mesh kMeshes[] = {{"torus", "torus.plg"}, {"dense", "dense.plg"}};
// A 200,000-triangle knot of our generator, written at the start (as STL:
// a .plg holds at most 4,095), read without creases as the peer reads it.
constexpr int kLargeSegments = 12500, kLargeSides = 8;
std::string large_file;
// A 1,000,000-triangle binary STL of the same knot.
std::string stl_file;
// A 2,000,000-triangle knot (make_knot --segments 125000 --sides 8).
constexpr int kHugeSegments = 125000;
std::string huge_file;

std::string AssetPath(const std::string& name) {
    if (name == "large") return large_file;
    if (name == "huge") return huge_file;
    return std::string(VELTRIX_SOURCE_DIR) + "/assets/" + name;
}

void LoadQuietly(const std::string& object, const std::string& map) {
    headless::Reset();
    headless::SetQuiet(true);
    ResetScene();
    FileOptions smooth;
    smooth.crease_off = true;
    RunStartup(AssetPath(object), AssetPath(map), smooth);
}

// The angles step through a fixed cycle so that every iteration draws a
// different view.
struct AngleCycle {
    int x = 0, y = 0, z = 0;
    void Next() {
        x = (x + 2) % 360;
        y = (y + 3) % 360;
        z = (z + 5) % 360;
    }
};

// Threads of this process; a one-thread frame case that sees it grow is
// not measuring one frame on one thread.
int ThreadCount() {
    std::error_code ec;
    int n = 0;
    for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
}

// The threads of the BM_Frame/.../T<n> cases (--threads; every core by
// default).
int shared_threads = 0;
// The least work a frame shares among its threads (--shared-work; 0 shares
// every frame).
int64_t shared_work = kDefaultSharedWork;
// The shades of --ambient in the BM_Frame cases (0: none, the old look).
int64_t ambient_shades = 0;

// BM_Frame draws through the fast path, BM_PlainFrame through the plain
// reference code.
// detail: the frame's K (320 K x 200 K); threads: the frame's threads (1:
// the calling thread alone, and no other thread may run).
void BM_Frame(benchmark::State& state, DrawingWay way, Mesh mesh, RenderPath path, int detail, int threads) {
    SetFrameThreads(threads);
    SetSharedWork(shared_work);
    SetRenderPath(path);
    LoadQuietly(mesh.file, "env09.gif");
    // An import may leave a thread of its own (the collector of released
    // children); only threads the frames start count.
    const int threads_before = ThreadCount();
    SetDetail(detail);
    scene.ambient_floor = ShadingEntryOfLevel(static_cast<int>(ambient_shades));
    ApplyKey(std::string(1, way.key));
    AngleCycle a;
    uint8_t* frame = scene.frame_buffer.data();
    for (auto _ : state) {
        // The clear and the frame, as the viewer's loop draws them.
        RenderClearedFrame(static_cast<int16_t>(a.x), static_cast<int16_t>(a.y), static_cast<int16_t>(a.z), 160, 100,
                           scene.render_mode);
        benchmark::DoNotOptimize(frame[32160]);
        a.Next();
    }
    // With UseRealTime a rate counter is divided by wall time.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    SetRenderPath(RenderPath::kFast);
    SetFrameThreads(1);
    SetSharedWork(kDefaultSharedWork);
    state.counters["threads"] = threads;
    if (threads == 1 && ThreadCount() != threads_before) state.SkipWithError("more than one thread in a frame case");
}

// A 4095-point, 4095-triangle object: the largest the tables hold.
std::string WriteBigMesh() {
    const std::string path = "/tmp/veltrix-bench-big-" + std::to_string(getpid()) + ".plg";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return path;
    std::fprintf(f, "big 4095 4095\r\n");
    for (int i = 0; i < 4095; ++i) {
        const double a = i * 0.0613, r = 20.0 + (i % 65);
        std::fprintf(f, "%.4f %.4f %.4f\r\n", r * std::cos(a), (i / 65) * 1.5 - 47.0, r * std::sin(a));
    }
    for (int t = 0; t < 4095; ++t)
        std::fprintf(f, "1 3 %d %d %d\r\n", t % 4095, (t + 1) % 4095, (t + 65) % 4095);
    std::fclose(f);
    return path;
}

void BM_Load(benchmark::State& state, std::string object) {
    const std::string map = AssetPath("env09.gif");
    for (auto _ : state) {
        headless::Reset();
        headless::SetQuiet(true);
        ResetScene();
        RunStartup(object, map);
        benchmark::DoNotOptimize(scene.point_normal(1, 1));
    }
}

void BM_Sort(benchmark::State& state, Mesh mesh) {
    LoadQuietly(mesh.file, "env09.gif");
    ApplyKey("4");
    RenderFrame(20, 30, 50, 160, 100, 0);  // the rotation only
    TransformPoints(Projection::kScreenXYZ, 160, 100);
    [[maybe_unused]] const bool fast = CurrentRenderPath() == RenderPath::kFast;
    int visible = 0;
    for (auto _ : state) {
        // The list of front faces and its sort, as a filled mode begins.
#if VELTRIX_FAST_PATH
        visible = fast ? fast::ListAndSortPolygons() : ListAndSortPolygons();
#else
        visible = ListAndSortPolygons();
#endif
        benchmark::DoNotOptimize(scene.poly_order[1]);
    }
    state.counters["triangles"] = visible;
}

// The frame through the DAC into the window's 32-bit pixels.
void BM_Present(benchmark::State& state) {
    LoadQuietly("torus.plg", "env09.gif");
    ApplyKey("8");
    RenderFrame(30, 40, 50, 160, 100, scene.render_mode);
    std::vector<uint32_t> pixels(kFrameBytes);
    for (auto _ : state) {
        ExpandFrame(scene.frame_buffer.data(), DacEntries(), pixels.data());
        benchmark::DoNotOptimize(pixels[32160]);
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The gallery's turntable (environment map, its spin), 3,000 frames so that
// starting the workers does not dominate, exported on every processor:
// frames written per second.
constexpr int kTurntableFrames = 3000;

void BM_Turntable(benchmark::State& state, bool gif, Mesh mesh) {
    LoadQuietly(mesh.file, "env09.gif");
    ApplyKey("7");
    char dir[] = "/tmp/veltrix-bench-turntable-XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("cannot make a temporary directory");
        return;
    }
    TurntableJob job;
    job.angles = AdvanceTurntable({50, 0, 20}, {3, 6, 3}, kTurntableFrames);
    if (gif) job.gif = std::string(dir) + "/turntable.gif";
    else job.png_pattern = std::string(dir) + "/frame-%03d.png";
    job.jobs = AvailableProcessors();
    for (auto _ : state) {
        const std::string failure = RunTurntable(job);
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            break;
        }
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()) * kTurntableFrames,
                                               benchmark::Counter::kIsRate);
    state.counters["jobs"] = job.jobs;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

void PrintHelp() {
    benchmark::PrintDefaultHelp();
    std::printf("Cases: BM_Frame/<mode>/<mesh> and BM_PlainFrame/<mode>/<mesh> (one frame on one thread), "
                "BM_Turntable/<gif|png>/<mesh> (export on all cores), BM_Load/*, BM_Sort/dense, BM_Present; "
                "meshes torus, dense, large (a 200,000-triangle knot) and huge (2,000,000); BM_Frame/<mode>/<mesh>/K<k> at "
                "detail K, BM_Frame/<mode>/<mesh>/K<k>/T<n> on n threads (--threads N, default every core; "
                "--shared-work W: frames of less work stay on one thread, default 100000, 0 shares every frame; "
                "--ambient N: the BM_Frame cases with the viewer's --ambient N); "
                "BM_Load/stl-1m reads a 1,000,000-triangle binary "
                "STL; fps counters are per wall-clock second.\n");
}


// Takes `--NAME N` (or `--NAME=N`) out of the arguments into value; false
// on a number outside least..most.
bool TakeNumberOption(int& argc, char** argv, const std::string& name, long least, long most, const char* what,
                      int64_t& value) {
    int out = 1;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        std::string text;
        if (arg == "--" + name && k + 1 < argc) text = argv[++k];
        else if (arg.rfind("--" + name + "=", 0) == 0) text = arg.substr(name.size() + 3);
        else {
            argv[out++] = argv[k];
            continue;
        }
        char* end = nullptr;
        errno = 0;
        const long n = std::strtol(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0' || errno != 0 || n < least || n > most) {
            std::fprintf(stderr, "veltrix-bench: --%s takes %s of %ld to %ld, not '%s'\n", name.c_str(), what, least,
                         most, text.c_str());
            return false;
        }
        value = n;
    }
    argc = out;
    argv[argc] = nullptr;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int64_t thread_option = 0;
    if (!TakeNumberOption(argc, argv, "threads", 1, 64, "a count", thread_option) ||
        !TakeNumberOption(argc, argv, "shared-work", 0, INT32_MAX, "an amount", shared_work) ||
        !TakeNumberOption(argc, argv, "ambient", 0, kMostShadingLevel, "a number of shades", ambient_shades))
        return 2;
    shared_threads = static_cast<int>(thread_option);
    benchmark::Initialize(&argc, argv, PrintHelp);
    // Anything Google Benchmark did not take is a mistake, not a request to
    // run everything.
    if (argc > 1) {
        std::fprintf(stderr, "veltrix-bench: unknown argument '%s'\n", argv[1]);
        std::fprintf(stderr, "Try 'veltrix-bench --help' for the options.\n");
        return 2;
    }
    const std::string big = WriteBigMesh();
    const std::string scratch = "/tmp/veltrix-bench-" + std::to_string(getpid());
    large_file = scratch + "-large.stl";
    stl_file = scratch + "-1m.stl";
    huge_file = scratch + "-2m.stl";
    if (!WriteBinaryStl(large_file, KnotMesh(kLargeSegments, kLargeSides)) ||
        !WriteBinaryStl(stl_file, KnotMesh(5 * kLargeSegments, kLargeSides)) ||
        !WriteBinaryStl(huge_file, KnotMesh(kHugeSegments, kLargeSides))) {
        std::fprintf(stderr, "veltrix-bench: cannot write the large meshes in /tmp\n");
        return 1;
    }
    const auto wall = [](benchmark::internal::Benchmark* b, benchmark::TimeUnit unit) { b->Unit(unit)->UseRealTime(); };
    wall(benchmark::RegisterBenchmark("BM_Load/torus", BM_Load, AssetPath("torus.plg")), benchmark::kMillisecond);
    wall(benchmark::RegisterBenchmark("BM_Load/big", BM_Load, big), benchmark::kMillisecond);
    wall(benchmark::RegisterBenchmark("BM_Load/stl-1m", BM_Load, stl_file), benchmark::kMillisecond);
    wall(benchmark::RegisterBenchmark("BM_Sort/dense", BM_Sort, kMeshes[1]), benchmark::kMicrosecond);
    wall(benchmark::RegisterBenchmark("BM_Present", BM_Present), benchmark::kMicrosecond);
    for (const RenderPath path : {RenderPath::kFast, RenderPath::kPlain}) {
        if (path == RenderPath::kFast && !kHaveFastPath) continue;  // BM_Frame would time the plain path
        for (const Mesh& mesh : {kMeshes[0], kMeshes[1], Mesh{"large", "large"}})
            for (const DrawingWay& way : kWays)
                wall(benchmark::RegisterBenchmark(
                         (std::string(path == RenderPath::kFast ? "BM_Frame/" : "BM_PlainFrame/") + way.name + "/" +
                          mesh.name).c_str(),
                         BM_Frame, way, mesh, path, 1, 1),
                     benchmark::kMicrosecond);
    }
    // Larger frames and the 2,000,000-triangle knot, in the filled modes:
    // BM_Frame/<mode>/<mesh>/K<detail>.
    // The same shared among threads: BM_Frame/<mode>/<mesh>/K<detail>/T<threads>.
    if (kHaveFastPath) {
        const std::pair<Mesh, int> sized[] = {{kMeshes[0], 1}, {kMeshes[0], 2}, {kMeshes[0], 3}, {kMeshes[0], 6},
                                              {kMeshes[0], 12}, {kMeshes[1], 1}, {kMeshes[1], 2},
                                              {Mesh{"large", "large"}, 1}, {Mesh{"large", "large"}, 6},
                                              {Mesh{"huge", "huge"}, 1}};
        SetFrameThreads(shared_threads);
        const int threads = FrameThreads();
        SetFrameThreads(1);
        for (const int t : {1, threads})
            for (const auto& [mesh, detail] : sized)
                for (const DrawingWay& way : kWays)
                    if (way.key >= '4' && way.key <= '7') {
                        if (t == 1 && detail == 1 && std::string(mesh.name) != "huge") continue;  // above
                        std::string name = std::string("BM_Frame/") + way.name + "/" + mesh.name + "/K" + std::to_string(detail);
                        if (t > 1) name += "/T" + std::to_string(t);
                        wall(benchmark::RegisterBenchmark(name.c_str(), BM_Frame, way, mesh, RenderPath::kFast, detail, t),
                             benchmark::kMicrosecond);
                    }
    }
    for (const bool gif : {true, false})
        for (const Mesh& mesh : kMeshes)
            wall(benchmark::RegisterBenchmark(
                     (std::string("BM_Turntable/") + (gif ? "gif/" : "png/") + mesh.name).c_str(), BM_Turntable, gif,
                     mesh),
                 benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(big.c_str());
    std::remove(large_file.c_str());
    std::remove(stl_file.c_str());
    std::remove(huge_file.c_str());
    return 0;
}
