/*
 * Writes the points and polygons of the shared scene as lines of text, numbered from 1 as the
 * scene's arrays are, then one line with the object's name and the two counts.
 */
#include "shell/model_dump.h"

#include <cstdio>

#include "core/scene_state.h"

namespace vx {
namespace {

template <class... Args>
void Append(std::string& out, const char* format, Args... args) {
    char line[256];
    const int n = std::snprintf(line, sizeof line, format, args...);
    // snprintf returns the length the whole text needed, so a line that was cut is appended as the
    // 255 characters that fit.
    if (n > 0) out.append(line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
}

}  // namespace

std::string ModelDumpText() {
    const Scene& s = scene;
    std::string out;
    for (int i = 1; i <= s.point_count; ++i)
        Append(out, "p %d %a %a %a %a %a %a\n", i, s.point_x[i], s.point_y[i], s.point_z[i], s.point_normal(i, 1),
               s.point_normal(i, 2), s.point_normal(i, 3));
    for (int t = 1; t <= s.poly_count; ++t)
        Append(out, "t %d %d %d %d %a %a %a\n", t, s.poly_vertex(t, 1), s.poly_vertex(t, 2), s.poly_vertex(t, 3),
               s.poly_normal(t, 1), s.poly_normal(t, 2), s.poly_normal(t, 3));
    std::string name = s.object_name;
    // One trailing blank or tab is dropped, not all: a name ending in two keeps one.
    if (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    out += "name " + name + " points " + std::to_string(s.point_count) + " polys " + std::to_string(s.poly_count) +
           "\n";
    return out;
}

}  // namespace vx
