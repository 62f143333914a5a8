// The page reads the old formats only (.plg and GIF87a, through our own
// readers): the importers of other formats, their libraries and the
// child process they run in are not built for the browser.
#include <cstdio>
#include <cstring>

#include "core/fatal_error.h"
#include "image/map_from_picture.h"
#include "image/picture_import.h"
#include "model/mesh_import.h"

namespace vx {

const char kPictureFormats[] = "GIF87a";
const char kImportedMeshFormats[] = "none in the browser";

// A GIF of any version goes to our reader, which refuses all but GIF87a.
PictureFormat DetectPictureFormat(const std::string& file) {
    char head[4] = {};
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return PictureFormat::kUnknown;
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    return n == sizeof head && std::memcmp(head, "GIF8", 4) == 0 ? PictureFormat::kGif87a : PictureFormat::kUnknown;
}

Picture ImportPicture(const std::string& file) { RejectFile(file, "the page reads GIF87a maps only"); }
Picture ImportPictureBytes(const uint8_t*, size_t, const std::string& file) { return ImportPicture(file); }
MapPicture ReduceToMap(const Picture&, bool) { return {}; }
void InstallMap(const MapPicture&) {}

MeshData ImportMesh(const std::string& file, const std::string&, std::optional<UpAxis>) { RejectFile(file, "the page reads .plg objects only"); }
MeshData ImportMeshBytes(const uint8_t*, size_t, const std::string&, const std::string& file, std::optional<UpAxis>) { return ImportMesh(file); }

}  // namespace vx
