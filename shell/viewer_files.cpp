#include "shell/viewer_files.h"

#include <chrono>

#include "core/scene_state.h"
#include "platform/file_watch.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "shell/dropped_file.h"

namespace vx {
namespace {

using Clock = std::chrono::steady_clock;

// A save is a burst of events (truncate, writes, close, rename): the file
// is read once they have stopped for this long.
constexpr auto kQuiet = std::chrono::milliseconds(100);
// A file that does not read is tried again after these waits, doubling,
// before the viewer says why.
constexpr auto kFirstRetry = std::chrono::milliseconds(250);
constexpr int kTries = 5;

std::vector<std::string> objects;
size_t current = 0;

struct Reload {
    bool pending = false;
    Clock::time_point due;
    int failures = 0;
};

bool watching = false;
std::string watched_object, watched_map;
Reload object_reload, map_reload;

void Note(Reload& r) {
    r.pending = true;
    r.due = Clock::now() + kQuiet;
    r.failures = 0;
}

// Reads the file again once it is due; its load when it is in.
void TryReload(Reload& r, const std::string& path, FileRole role, std::vector<FileLoad>& loads) {
    if (!r.pending || Clock::now() < r.due) return;
    const std::string problem = LoadFileInPlace(path, role, true);
    if (problem.empty()) {
        r.pending = false;
        VideoShowMessage("reloaded " + FileBaseName(path));
        loads.push_back({path, role, true});
        return;
    }
    if (++r.failures >= kTries) {
        r.pending = false;
        SayRefusal(problem);
    } else {
        r.due = Clock::now() + kFirstRetry * (1 << (r.failures - 1));
    }
}

void FollowChanges(std::vector<FileLoad>& loads) {
    const Scene& s = scene;
    if (s.object_file != watched_object || s.map_file != watched_map) {
        // A step or a drop has put another file in.
        watched_object = s.object_file;
        watched_map = s.map_file;
        object_reload = map_reload = Reload{};
        if (const std::string problem = WatchFiles({watched_object, watched_map}); !problem.empty()) {
            watching = false;
            SayRefusal(problem);
            return;
        }
    }
    for (const std::string& path : TakeChangedFiles()) {
        if (path == watched_object) Note(object_reload);
        if (path == watched_map) Note(map_reload);
    }
    TryReload(map_reload, watched_map, FileRole::kMap, loads);
    TryReload(object_reload, watched_object, FileRole::kObject, loads);
}

// The next object in the list that reads, `step` at a time round the ends.
void Step(int step, std::vector<FileLoad>& loads) {
    const size_t n = objects.size();
    for (size_t tried = 1; tried < n; ++tried) {
        const size_t next = (current + tried * (step > 0 ? 1 : n - 1)) % n;
        const std::string problem = LoadFileInPlace(objects[next], FileRole::kObject, true);
        if (problem.empty()) {
            current = next;
            VideoShowMessage("loaded " + FileBaseName(objects[next]));
            loads.push_back({objects[next], FileRole::kObject, true});
            return;
        }
        SayRefusal(problem + " (skipped)");
    }
}

}  // namespace

void SetViewerFiles(const std::vector<std::string>& files, size_t loaded) {
    objects = files;
    current = loaded;
}

std::string ViewerFilePosition() {
    if (objects.size() < 2) return "";
    return std::to_string(current + 1) + "/" + std::to_string(objects.size());
}

std::string WatchViewerFiles() {
    watched_object = scene.object_file;
    watched_map = scene.map_file;
    const std::string problem = WatchFiles({watched_object, watched_map});
    watching = problem.empty();
    return problem;
}

std::vector<FileLoad> FollowViewerFiles(const std::string& key) {
    std::vector<FileLoad> loads;
    if (objects.size() > 1 && (key == ExtendedKey(kScanPageDown) || key == ExtendedKey(kScanPageUp)))
        Step(key == ExtendedKey(kScanPageDown) ? 1 : -1, loads);
    if (watching) FollowChanges(loads);
    return loads;
}

}  // namespace vx
