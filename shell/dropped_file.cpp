#include "shell/dropped_file.h"

#include <unistd.h>

#include <cstdio>
#include <new>
#include <vector>

#include "core/fatal_error.h"
#include "core/printable_text.h"
#include "core/scene_state.h"
#include "image/picture_import.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/video.h"
#include "render/render_frame.h"
#include "shell/startup_dialogue.h"

namespace vx {
namespace {

FileOptions drop_options;

// The zoom keys' rescaling from 1 to `zoom` in one step, for a model just
// read at the start-up's size.
void ScaleToZoom(float zoom) {
    Scene& s = scene;
    if (zoom == 1.0f) return;
    const ext z = zoom;
    for (int i = 1; i <= s.point_count; ++i) {
        s.point_x[i] = StoreF32(z * static_cast<ext>(s.point_x[i]));
        s.point_y[i] = StoreF32(z * static_cast<ext>(s.point_y[i]));
        s.point_z[i] = StoreF32(z * static_cast<ext>(s.point_z[i]));
    }
    s.zoom = s.new_zoom = zoom;
}

}  // namespace

void SetDropOptions(const FileOptions& options) { drop_options = options; }
const FileOptions& DropOptions() { return drop_options; }

std::string FileBaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void SayRefusal(const std::string& why) {
    std::fflush(stdout);
    const std::string shown = PrintableText(why);
    // Without a window the picture may fill this terminal: the line goes
    // under it (and is said again at the end) rather than across it.
    if (VideoPictureWidth() > 0 || !isatty(STDERR_FILENO)) std::fprintf(stderr, "%s\n", shown.c_str());
    VideoShowMessage(shown);
}

void LoadDroppedFile(const std::string& path) {
    const std::string problem = LoadFileInPlace(path, FileRole::kByContent, false);
    if (problem.empty())
        VideoShowMessage("loaded " + FileBaseName(path));
    else
        SayRefusal(problem);
}

std::string LoadFileInPlace(const std::string& path, FileRole role, bool keep_zoom) {
    Scene& s = scene;
    if (const std::string problem = FileProblem(path); !problem.empty()) return path + ": " + problem;
    const bool map = role == FileRole::kMap ||
                     (role == FileRole::kByContent && DetectPictureFormat(path) != PictureFormat::kUnknown);
    const Scene saved = s;
    try {
        if (map) {
            ShowMap(false);  // the named map is the one replaced
            LoadAnyMapFile(path, drop_options);
            ShowMapOfMode();
            s.map_file = path;
            s.current_palette = 0;  // the mapping modes' colour table comes from the map: load it again
        } else {
            const float zoom = s.zoom;
            s.zoom = 1.0f;  // the new model is at the size the start-up gives
            LoadAnyObjectFile(path, drop_options);
            s.object_file = path;
            if ((s.render_mode == 7 || s.render_mode == 8) && s.env_mapping == 0) ComputeTextureCoordinates();
            if (keep_zoom) ScaleToZoom(zoom);
        }
        return "";
    } catch (const RunError& e) {
        s = saved;
        if (!map) ConsolePrintLine("");  // the reader's "Loading object..." line may be open
        return e.what();
    } catch (const FileRejected& e) {
        s = saved;
        return e.what();
    } catch (const StartupStop&) {
        // The reader has printed its message ("Not a GIF87a file.").
        s = saved;
        return path + ": not a GIF87a map";
    } catch (const std::bad_alloc&) {
        s = saved;
        return path + ": reading it needs more memory than there is";
    }
}

}  // namespace vx
