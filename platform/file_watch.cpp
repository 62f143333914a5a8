/*
 * Reports which of a set of files changed, through inotify watches on their folders, so that a
 * file replaced by a rename is still noticed. WatchFiles sets the list and opens the descriptor
 * once; TakeChangedFiles, called afterwards, drains the queued events and matches them by folder
 * watch and name. Both share watch_fd and watched. Without inotify, WatchFiles returns an error
 * text and no change is reported.
 */
#include "platform/file_watch.h"

#include <algorithm>
#include <cstring>

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace vx {
namespace {

struct WatchedFile {
    std::string path;
    std::string name;  // in its folder
    int folder = -1;   // the folder's watch
};

int watch_fd = -1;
std::vector<WatchedFile> watched;

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Returns an empty string on success, else the reason; when a folder fails, the files listed
// before it stay watched.
std::string WatchFiles(const std::vector<std::string>& files) {
    if (watch_fd < 0) {
        watch_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (watch_fd < 0) return std::string("cannot watch files: ") + std::strerror(errno);
    }
    // A folder already watched gives its old watch back; watches of folders
    // no longer asked for stay, and their events match no file.
    watched.clear();
    for (const std::string& path : files) {
        const std::string folder = FolderOf(path);
        // Deletions and moves away count too, so a path reported later may no longer exist.
        const int wd = inotify_add_watch(watch_fd, folder.c_str(),
                                         IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_CREATE | IN_DELETE |
                                             IN_MOVED_FROM);
        if (wd < 0) return folder + ": cannot watch it: " + std::strerror(errno);
        watched.push_back({path, NameOf(path), wd});
    }
    return "";
}

std::vector<std::string> TakeChangedFiles() {
    std::vector<std::string> changed;
    if (watch_fd < 0) return changed;
    auto note = [&changed](const std::string& path) {
        if (std::find(changed.begin(), changed.end(), path) == changed.end()) changed.push_back(path);
    };
    // Aligned because the events are read in place through a cast pointer.
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t n = read(watch_fd, buffer, sizeof buffer);
        if (n <= 0) break;  // EAGAIN: nothing more waiting
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // Tested before the length, as an overflow event carries no name and would be dropped
            // there.
            if (event->mask & IN_Q_OVERFLOW) {
                // Events were lost: any file may have changed.
                for (const WatchedFile& f : watched) note(f.path);
                continue;
            }
            if (event->len == 0) continue;
            // The name can be padded with null bytes, which would spoil the comparison.
            const std::string name(event->name, strnlen(event->name, event->len));
            // No early stop: a.plg and ./a.plg in the list are the same file, and both are noted.
            for (const WatchedFile& f : watched)
                if (f.folder == event->wd && f.name == name) note(f.path);
        }
    }
    return changed;
}

}  // namespace vx

#else  // no inotify (the web page)

namespace vx {
std::string WatchFiles(const std::vector<std::string>&) { return "watching files is not supported here"; }
std::vector<std::string> TakeChangedFiles() { return {}; }
}  // namespace vx

#endif
