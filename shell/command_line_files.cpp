/*
 * Completes each name, then files it as object or map. SortCommandLineFiles first fills in an
 * empty or dotless name, then asks whether the result is a folder, a picture or neither. MeshesIn
 * turns a folder into paths and reports through the same problem string that ends the sorting.
 * What is on disk steers these steps, so the same names may sort differently once files come or
 * go.
 */
#include "shell/command_line_files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "image/picture_import.h"
#include "model/mesh_file.h"
#include "model/mesh_format.h"
#include "platform/files.h"

namespace vx {
namespace {

bool IsFolder(const std::string& name) {
    std::error_code error;
    return !name.empty() && std::filesystem::is_directory(name, error);
}

// The names pictures go by, for a map that is not there to be looked at.
bool HasPictureExtension(const std::string& name) {
    static const char* const kExtensions[] = {".gif", ".png", ".jpg", ".jpeg", ".bmp", ".tga", ".webp"};
    const std::string ext = LowerExtension(name);
    return std::any_of(std::begin(kExtensions), std::end(kExtensions), [&ext](const char* e) { return ext == e; });
}

bool IsPicture(const std::string& file) {
    if (FileIsRegular(file)) return DetectPictureFormat(file) != PictureFormat::kUnknown;
    return HasPictureExtension(file);
}

// The folder's mesh files, by name (byte order, so that the order does not
// hang on the locale).
std::vector<std::string> MeshesIn(const std::string& folder, std::string& problem) {
    std::vector<std::string> names;
    std::error_code error;
    // A failed increment ends the loop with error set, so a listing cut short is refused below. An
    // entry whose kind cannot be read sets only kind_error and is skipped.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code kind_error;
        if (name.empty() || name[0] == '.' || !HasMeshExtension(name) || !it->is_regular_file(kind_error)) continue;
        names.push_back(name);
    }
    if (error) {
        problem = folder + ": cannot list it: " + error.message();
        return {};
    }
    std::sort(names.begin(), names.end());
    if (names.empty()) problem = folder + ": no mesh files in it (objects: " + MeshFormatList() + ")";
    // back() needs a folder name that is not empty, which IsFolder has made sure of.
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    for (std::string& name : names) name = prefix + name;
    return names;
}

}  // namespace

CommandLineFiles SortCommandLineFiles(const std::vector<std::string>& names) {
    CommandLineFiles files;
    for (size_t i = 0; i < names.size() && files.problem.empty(); ++i) {
        std::string name = names[i];
        if (name.empty()) {
            // The default object goes in at once; the default map still passes the folder and
            // picture tests below.
            if (files.objects.empty()) {
                files.objects.push_back(FindDataFile("torus.plg"));
                continue;
            }
            name = FindDataFile("env09.gif");
        } else if (name.find('.') == std::string::npos) {
            // With nothing on disk, "ball" and "sky" become ball.plg and sky.gif. The tests run in
            // order: ball.plg wins over a folder ball, and the folder over ball.gif.
            const bool second_of_two = names.size() == 2 && i == 1;
            if (FileIsRegular(name + ".plg"))
                name += ".plg";
            else if (IsFolder(name))
                ;  // a folder of meshes
            else if (FileIsRegular(name + ".gif") || second_of_two)
                name += ".gif";
            else
                name += ".plg";
        }
        if (IsFolder(name)) {
            std::vector<std::string> meshes = MeshesIn(name, files.problem);
            files.objects.insert(files.objects.end(), meshes.begin(), meshes.end());
        } else if (IsPicture(name)) {
            // The message names the first map, so it is built before files.map is overwritten.
            if (files.map) files.problem = "two maps given (" + *files.map + " and " + name + "): name one at most";
            files.map = name;
        } else {
            files.objects.push_back(name);
        }
    }
    return files;
}

}  // namespace vx
