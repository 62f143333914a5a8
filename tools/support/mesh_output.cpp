/*
 * Writes a MeshData as .plg text or binary STL. Each public writer wraps its Put function in a
 * lambda and hands it to Written, which runs it through WriteWholeFile and passes back the result
 * and the reason. The Put functions check the stream once, at the end, because ferror stays set
 * after a failed write.
 */
#include "tools/support/mesh_output.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "core/store.h"
#include "model/object_reader.h"
#include "platform/atomic_file.h"

namespace vx {
namespace {

// The shortest text that our own reader takes back to the same float32.
std::string Coordinate(float v) {
    char text[32];
    // Nine significant digits tell any two float32 values apart, so the search stops there; 0.5 is
    // settled at the first try.
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(v));
        if (StoreF32(ReadNumber(text)) == v) break;
    }
    return text;
}

}  // namespace

std::string FixedCoordinate(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", v);
    // The text always has a point, so the zeros dropped are decimals.
    size_t n = std::strlen(buf);
    while (n > 0 && buf[n - 1] == '0') --n;
    // "2.000000" is "2." by now and loses its point; "100.000000" keeps its whole zeros because
    // the loop stopped at the point.
    if (n > 0 && buf[n - 1] == '.') --n;
    // A tiny negative such as -0.0000001 prints as "-0.000000" and arrives here as "-0".
    if (n == 2 && buf[0] == '-' && buf[1] == '0') return "0";
    return std::string(buf, n);
}

namespace {

bool Written(const std::string& path, const std::function<bool(std::FILE*)>& write, std::string* error) {
    std::string reason;
    const bool written = WriteWholeFile(path, write, reason);
    // Set on success too, so an old message does not linger.
    if (error) *error = reason;
    return written;
}

bool PutPlg(std::FILE* f, const MeshData& mesh) {
    // An empty name would leave the header a field short.
    const std::string name = mesh.name.empty() ? "mesh" : mesh.name;
    std::fprintf(f, "%s %d %d\r\n", name.c_str(), mesh.points(), mesh.triangles());
    for (int i = 0; i < mesh.points(); ++i)
        std::fprintf(f, "%s %s %s\r\n", Coordinate(mesh.xyz[3 * i]).c_str(), Coordinate(mesh.xyz[3 * i + 1]).c_str(),
                     Coordinate(mesh.xyz[3 * i + 2]).c_str());
    for (int t = 0; t < mesh.triangles(); ++t)
        std::fprintf(f, "15 3 %d %d %d\r\n", mesh.corners[3 * t], mesh.corners[3 * t + 1], mesh.corners[3 * t + 2]);
    return !std::ferror(f);
}

bool PutStl(std::FILE* f, const MeshData& mesh) {
    char header[80] = "binary STL written by Veltrix";
    const uint32_t count = static_cast<uint32_t>(mesh.triangles());
    std::fwrite(header, 1, sizeof header, f);
    std::fwrite(&count, 4, 1, f);
    // Twelve bytes of normal, three corners of twelve, two of attributes; only bytes 12 to 47 are
    // overwritten, so the rest stay zero.
    std::vector<unsigned char> record(50, 0);
    for (int t = 0; t < mesh.triangles(); ++t) {
        // z mirrored back: the same corner order is then counter-clockwise.
        for (int k = 0; k < 3; ++k) {
            const float* p = &mesh.xyz[3 * static_cast<size_t>(mesh.corners[3 * t + k])];
            const float xyz[3] = {p[0], p[1], -p[2]};
            std::memcpy(&record[12 + 12 * k], xyz, 12);
        }
        std::fwrite(record.data(), 1, record.size(), f);
    }
    return !std::ferror(f);
}

}  // namespace

bool WritePlgFile(const std::string& path, const MeshData& mesh, std::string* error) {
    return Written(path, [&](std::FILE* f) { return PutPlg(f, mesh); }, error);
}

bool WriteBinaryStl(const std::string& path, const MeshData& mesh, std::string* error) {
    return Written(path, [&](std::FILE* f) { return PutStl(f, mesh); }, error);
}

}  // namespace vx
