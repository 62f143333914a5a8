// The start-up sequence: banner, the two file names, the loading of the map
// and the object, the start values and the sine table.
#pragma once

#include <optional>
#include <string>

namespace vx {

// The first input field of an answer line: leading blanks, tabs and line
// feeds skipped; a comma ends the field; a field that starts with a double
// quote runs to the next double quote, without the quotes. The rest of the
// line is ignored.
std::string InputField(const std::string& line);

// An empty name becomes default_name; a name with no '.' anywhere gets
// extension (".plg", ".gif") appended.
std::string CompleteFileName(const std::string& name, const std::string& default_name,
                             const std::string& extension);

// A file the dialogue cannot take: its message ("object not found."), then
// on standard error the path tried and why; StartupStop{1}.
[[noreturn]] void NotFound(const char* message, const std::string& path);

// The map (its tables made, "Loading enviroment map...", the picture read)
// and the object (read, its tables made, its line printed, the model
// prepared), as the start-up loads them. Faults throw RunError (or
// StartupStop where the reader has printed its own message).
void LoadMapFile(const std::string& file);
void LoadObjectFile(const std::string& file);

// The whole start-up in text mode, ending after the sine table. A missing
// file prints its message and throws StartupStop{1}; reading faults throw
// RunError.
void RunStartup();

// The same, with names given on the command line: a name given skips its
// prompt and follows the same default, extension and existence rules.
void RunStartup(const std::optional<std::string>& object_arg, const std::optional<std::string>& map_arg);

}  // namespace vx
