// The viewer's file names on the command line: objects (or folders of
// them) and at most one map.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vx {

struct CommandLineFiles {
    std::vector<std::string> objects;  // in the order given, each folder's meshes in name order
    std::optional<std::string> map;
    std::string problem;  // why the names cannot be taken ("" when they can)
};

// A name is the map when the file is a picture (by its content; a name that
// is not there, by its extension), else an object; a folder stands for its
// mesh files (by extension, hidden ones aside) in name order. A name with no
// dot gets ".plg", or ".gif" when only that file exists; of exactly two
// names the second gets ".gif" when neither exists, as the map's name did.
// An empty name is the default object, or the default map once an object
// is named.
CommandLineFiles SortCommandLineFiles(const std::vector<std::string>& names);

}  // namespace vx
