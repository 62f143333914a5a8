#include "shell/dropped_file.h"

#include <cstdio>
#include <new>
#include <vector>

#include "core/fatal_error.h"
#include "core/printable_text.h"
#include "core/scene_state.h"
#include "image/picture_import.h"
#include "platform/files.h"
#include "platform/video.h"
#include "render/render_frame.h"
#include "shell/startup_dialogue.h"

namespace vx {
namespace {

FileOptions drop_options;

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void Refuse(const std::string& why) {
    std::fflush(stdout);
    const std::string shown = PrintableText(why);
    std::fprintf(stderr, "%s\n", shown.c_str());
    VideoShowMessage(shown);
}

}  // namespace

void SetDropOptions(const FileOptions& options) { drop_options = options; }
const FileOptions& DropOptions() { return drop_options; }

void LoadDroppedFile(const std::string& path) {
    Scene& s = scene;
    if (const std::string problem = FileProblem(path); !problem.empty()) {
        Refuse(path + ": " + problem);
        return;
    }
    const bool map = DetectPictureFormat(path) != PictureFormat::kUnknown;
    const Scene saved = s;
    try {
        if (map) {
            LoadAnyMapFile(path, drop_options);
            s.map_file = path;
            s.current_palette = 0;  // the mapping modes' colour table comes from the map: load it again
        } else {
            s.zoom = 1.0f;  // the new model is at the size the start-up gives
            LoadAnyObjectFile(path, drop_options);
            s.object_file = path;
            if ((s.render_mode == 7 || s.render_mode == 8) && s.env_mapping == 0) ComputeTextureCoordinates();
        }
        VideoShowMessage("loaded " + BaseName(path));
    } catch (const RunError& e) {
        s = saved;
        Refuse(e.what());
    } catch (const FileRejected& e) {
        s = saved;
        Refuse(e.what());
    } catch (const StartupStop&) {
        // The reader has printed its message ("Not a GIF87a file.").
        s = saved;
        Refuse(path + ": not a GIF87a map");
    } catch (const std::bad_alloc&) {
        s = saved;
        Refuse(path + ": reading it needs more memory than there is");
    }
}

}  // namespace vx
