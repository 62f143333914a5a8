// The start-up sequence: banner, the two file names, the loading of the map
// and the object, the start values and the sine table.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/mesh_format.h"
#include "model/up_axis.h"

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

// The command line's options for the files it names.
struct FileOptions {
    bool flip = false;              // --flip: every polygon's winding reversed
    std::optional<double> crease;   // --crease DEG; unset: off for .plg, kImportCrease for imports
    bool crease_off = false;        // --crease off
    bool dither = false;            // --dither: imported pictures dithered to 256 colours
    std::optional<UpAxis> up;       // --up AXIS; unset: each format's habit
    bool model_texture = true;      // --no-model-texture: false, modes 9 and 0 as for a .plg

    bool operator==(const FileOptions&) const = default;
};
constexpr double kImportCrease = 40.0;

// The crease angle the options give for a mesh of this kind, if any.
std::optional<double> CreaseFor(const FileOptions& options, bool plg);

// The command line's door: any mesh or picture format, chosen by content
// and then extension; a .plg or a GIF87a (with no option that changes the
// mesh) loads exactly as LoadObjectFile / LoadMapFile. A file no reader
// takes is FileRejected.
void LoadAnyMapFile(const std::string& file, const FileOptions& options);

// The command line's refusals of a file that is no picture (of a format
// Veltrix reads) or no mesh, in one set of words: "the file is empty", "a
// mesh, not a picture", "a picture, not a mesh", the formats read.
[[noreturn]] void RejectUnknownPicture(const std::string& file);
void RejectIfNoMesh(const std::string& file, const MeshFormat& format);
void LoadAnyObjectFile(const std::string& file, const FileOptions& options);

// The line on standard error after a prompted file that the old readers
// refuse (a RunError or StartupStop with name_other_formats): which other
// formats the command line takes.
extern const char kOtherFormatsHint[];

// The whole start-up in text mode, ending after the sine table. A missing
// file prints its message and throws StartupStop{1}; reading faults throw
// RunError.
void RunStartup();

// The same, with names given on the command line: a name given skips its
// prompt and follows the same default, extension and existence rules, and
// is loaded through the command line's door with `options`.
void RunStartup(const std::optional<std::string>& object_arg, const std::optional<std::string>& map_arg,
                const FileOptions& options = {});

// The same with several objects named (none: the prompt): the first that
// can be read is loaded, and each one before it that cannot is said on
// standard error and skipped; when none can, the start-up fails as it does
// for the last one tried. Gives the index of the object loaded.
size_t RunStartup(const std::vector<std::string>& objects, const std::optional<std::string>& map_arg,
                  const FileOptions& options = {});

}  // namespace vx
