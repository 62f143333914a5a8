/*
 * Runs the start-up in text mode: it settles the object and map names from the command line or
 * from prompts, loads the map and then the object into the global scene, and sets the start values
 * and the sine table. Names from the command line go through LoadAnyMapFile and LoadAnyObjectFile,
 * which detect the format; prompted names go straight to LoadMapFile and LoadObjectFile. Faults
 * leave as exceptions, and a prompted file's reading fault can carry a flag asking for the hint
 * about other formats.
 */
#include "shell/startup_dialogue.h"

#include <cstdio>

#include "core/fatal_error.h"
#include "core/printable_text.h"
#include "core/scene_state.h"
#include "image/gif_reader.h"
#include "image/map_from_picture.h"
#include "image/picture_import.h"
#include "model/mesh_file.h"
#include "model/mesh_format.h"
#include "model/mesh_install.h"
#include "model/mesh_preparation.h"
#include "model/object_reader.h"
#include "model/uv_seams.h"
#include "platform/console.h"
#include "platform/files.h"
#include "render/render_frame.h"
#include "shell/model_texture.h"

namespace vx {
namespace {

const char* const kBanner[] = {
    "VELTRIX 3D ENGINE",
    "",
    "A real-time software renderer for Linux",
    "Re-created bit for bit by the Veltrix team",
    "Made with love for software rendering",
    "",
    "Keys:",
    "q,a  x-rotate        1  dots                     6  real phong shading",
    "w,s  y-rotate        2  wireframe                7  enviroment mapping",
    "e,d  z-rotate        3  antialiased wireframe    8  bilinear env. mapping",
    "x    stop rotation   4  flat shading             9  texture mapping",
    "+,-  zoom            5  gouraud shading          0  bilinear tex. mapping",
    "",
};

// A count as the old run-time printed numbers: a blank (or the minus sign)
// before the digits.
std::string CountText(int n) { return n < 0 ? std::to_string(n) : " " + std::to_string(n); }

// The prompt and its answer; end of input counts as an empty answer.
std::string AskField(const std::string& prompt) {
    ConsolePrint(prompt);
    std::string line;
    if (!ConsoleReadLine(line)) {
        ConsolePrintLine("");  // nothing echoed an Enter: end the prompt's line
        return "";
    }
    return InputField(line);
}

// A given name skips the prompt even when it is empty, and then still yields the default. It does
// not pass through InputField either, so commas, quotes and leading blanks stay part of it.
std::string AcceptName(const std::optional<std::string>& given, const std::string& prompt,
                       const std::string& default_name, const std::string& extension) {
    const std::string answer = given ? *given : AskField(prompt);
    // Only the default may come from the installed data folder, so that the
    // viewer starts anywhere; a typed name is taken as it is.
    if (answer.empty()) return FindDataFile(default_name);
    return CompleteFileName(answer, default_name, extension);
}

}  // namespace

std::string InputField(const std::string& line) {
    size_t i = line.find_first_not_of(" \t\n");
    if (i == std::string::npos) return "";
    // Inside quotes a comma is ordinary text: "a,b.plg" gives a,b.plg. A quote that is never
    // closed runs to the end of the line, and an empty pair gives an empty field, which AcceptName
    // turns into the default.
    if (line[i] == '"') {
        const size_t end = line.find('"', i + 1);
        return line.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
    }
    // Only leading blanks were skipped; those before the comma remain in the field.
    const size_t comma = line.find(',', i);
    return line.substr(i, comma == std::string::npos ? std::string::npos : comma - i);
}

std::string CompleteFileName(const std::string& name, const std::string& default_name,
                             const std::string& extension) {
    std::string full = name.empty() ? default_name : name;
    // The whole path is searched, not just its last part: "torus" becomes "torus.plg", while
    // "../torus" already holds a dot and stays as it is.
    if (full.find('.') == std::string::npos) full += extension;
    return full;
}

void NotFound(const char* message, const std::string& path) {
    ConsolePrintLine(message);
    // Standard output is buffered apart from standard error; flushing keeps the message ahead of
    // the reason when both reach the same terminal.
    std::fflush(stdout);
    std::string problem = FileProblem(path);
    // "files" typed for a folder became "files.plg": say what is there.
    const size_t dot = path.find_last_of('.');
    // A slash after the last dot means that the dot belongs to a folder's name, as in "a.b/c", so
    // there is no extension to take off. A dot at position 0 is left alone because nothing would
    // remain before it.
    if (problem == "no such file" && dot != std::string::npos && path.find('/', dot) == std::string::npos &&
        dot > 0 && FileProblem(path.substr(0, dot)) == "is a directory")
        problem += " (" + path.substr(0, dot) + " is a directory)";
    std::fprintf(stderr, "%s: %s\n", path.c_str(), problem.c_str());
    throw StartupStop{1};
}

namespace {

// The map tables are sized while map_half still holds the whole side.
void BeginMapLoad() {
    Scene& s = scene;
    s.map_half = 64;
    CreateMapTables();
    s.map_half = 64 / 2;
    ConsolePrintLine("Loading enviroment map...");
}

}  // namespace

void LoadMapFile(const std::string& file) {
    BeginMapLoad();
    LoadGif(file);
}

void LoadObjectFile(const std::string& file) {
    Scene& s = scene;
    ConsolePrint("Loading object...              ");
    // The scan has to come first: the name and the counts printed below, and the counts handed to
    // LoadObject, are read from the scene after it. The tables are made before LoadObject goes
    // through the file.
    ScanObject(file);
    CreateObjectTables();
    // object_name ends with its own blank, so "has" follows it directly.
    ConsolePrintLine(PrintableText(s.object_name) + "has" + CountText(s.point_count) + " points and" +
                     CountText(s.poly_count) + " polygons.");
    LoadObject(file, s.point_count, s.poly_count);
}

const char kOtherFormatsHint[] =
    "Named on the command line (veltrix OBJECT MAP), Veltrix also reads meshes in OBJ, STL, PLY, OFF, glTF/GLB, "
    "3DS, Collada, FBX and maps in GIF89a, PNG, JPEG, BMP, TGA, WebP.";

void RejectUnknownPicture(const std::string& file) {
    // The checks go from the file itself to its content, so a missing or empty file is named as
    // such before its format is discussed. The last line catches what is left, and no path
    // returns.
    if (const std::string problem = FileProblem(file); !problem.empty()) RejectFile(file, problem);
    if (FileIsEmpty(file)) RejectFile(file, "the file is empty");
    if (DetectMeshFormat(file).kind != MeshFormat::kUnknown)
        RejectFile(file, std::string("a mesh, not a picture (maps: ") + kPictureFormats + ")");
    RejectFile(file, std::string("not a picture format Veltrix reads (") + kPictureFormats + ")");
}

void RejectIfNoMesh(const std::string& file, const MeshFormat& format) {
    // A file detected as .plg is checked too, so an empty file or a picture taken for one gets
    // this wording instead of a mesh reader's complaint. When FileProblem reports something, these
    // checks are skipped.
    if (format.kind != MeshFormat::kImported && FileProblem(file).empty()) {
        if (FileIsEmpty(file)) RejectFile(file, "the file is empty");
        if (DetectPictureFormat(file) != PictureFormat::kUnknown)
            RejectFile(file, "a picture, not a mesh (objects: " + MeshFormatList() + ")");
    }
    // Called for the exception it raises; its result is dropped. For a known kind the function
    // simply returns, and the caller goes on to read the file.
    if (format.kind == MeshFormat::kUnknown) ReadMeshFile(file, format);  // its message
}

void LoadAnyMapFile(const std::string& file, const FileOptions& options) {
    const PictureFormat format = DetectPictureFormat(file);
    // Only GIF87a takes the old reader, and options.dither plays no part there.
    if (format == PictureFormat::kGif87a) {
        LoadMapFile(file);
        return;
    }
    if (format == PictureFormat::kUnknown) RejectUnknownPicture(file);
    // The picture is imported and reduced before BeginMapLoad, so an exception from either step
    // leaves the map tables as they were and prints no loading line.
    const MapPicture map = ReduceToMap(ImportPicture(file), options.dither);
    BeginMapLoad();
    InstallMap(map);
}

// The order of the tests is the precedence: off beats an angle, and a given angle applies even to
// a .plg. With neither, a .plg gets no crease and an import gets 40 degrees. The optional is
// tested for holding a value, so an explicit 0 counts as given.
std::optional<double> CreaseFor(const FileOptions& options, bool plg) {
    if (options.crease_off) return std::nullopt;
    if (options.crease) return options.crease;
    if (plg) return std::nullopt;
    return kImportCrease;
}

void LoadAnyObjectFile(const std::string& file, const FileOptions& options) {
    const MeshFormat format = DetectMeshFormat(file);
    RejectIfNoMesh(file, format);
    const bool plg = format.kind == MeshFormat::kPlg;
    MeshOptions edits;
    edits.flip = options.flip;
    edits.crease = CreaseFor(options, plg);
    // Any edit, even on a .plg, needs the mesh in memory, so just the unedited .plg takes the old
    // reader. Both routes end in InstallModelTexture, here with an empty mesh.
    if (plg && !edits.flip && !edits.crease) {
        LoadObjectFile(file);
        InstallModelTexture(MeshData{});
        return;
    }
    ConsolePrint("Loading object...              ");
    MeshData mesh;
    try {
        const TextureReader texture = ModelTextureReader(options.dither);
        // A null reader is how model_texture being false reaches the mesh reader. The reader
        // object is local to this block, so the pointer is good only during the call.
        mesh = ReadMeshFile(file, format, options.up, options.model_texture ? &texture : nullptr);
        ApplyMeshOptions(mesh, edits);
        // After the creases, which split by the faces' normals alone.
        SplitUvSeams(mesh);
        // Counted after both splitting steps, since each can add points to a mesh that was within
        // the limit when read. InstallMesh comes later, so a mesh refused here never reaches the
        // scene.
        if (mesh.points() > kMaxImportEntries)
            RejectFile(file, std::string(mesh.seam_origin.empty() ? "the creases make " : "the creases and texture seams make ") +
                                 std::to_string(mesh.points()) + " points, more than " +
                                 std::to_string(kMaxImportEntries));
    } catch (const FileRejected&) {
        ConsolePrintLine("");  // end the console's line before the message
        throw;
    }
    ConsolePrintLine(mesh.name + " has" + CountText(mesh.points()) + " points and" + CountText(mesh.triangles()) +
                     " polygons.");
    InstallMesh(mesh);
    InstallModelTexture(mesh);
}

void RunStartup() { RunStartup(std::nullopt, std::nullopt); }

void RunStartup(const std::optional<std::string>& object_arg, const std::optional<std::string>& map_arg,
                const FileOptions& options) {
    // An absent object becomes an empty list, which makes the list version prompt; a given but
    // empty name becomes a list of one and takes the default.
    RunStartup(object_arg ? std::vector<std::string>{*object_arg} : std::vector<std::string>{}, map_arg, options);
}

namespace {
void SaySkipped(const std::string& why) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s (skipped)\n", PrintableText(why).c_str());
}
}  // namespace

size_t RunStartup(const std::vector<std::string>& objects, const std::optional<std::string>& map_arg,
                  const FileOptions& options) {
    Scene& s = scene;
    ConsoleClear();
    for (const char* line : kBanner) ConsolePrintLine(line);

    s.zoom = 1.0f;
    s.map_half = 64;

    const bool object_given = !objects.empty();
    // Each prompt the command line skips is a line less above the count.
    SetProgressRow(kDialogueProgressRow - (object_given ? 1 : 0) - (map_arg ? 1 : 0));
    std::vector<std::string> names;
    // The prompt is empty because it is never shown: every name here is given.
    for (const std::string& object : objects) names.push_back(AcceptName(object, "", "torus.plg", ".plg"));
    auto is_there = [&names](size_t i) { return FileIsRegular(names[i]); };
    auto skip = [&names](size_t i) { SaySkipped(names[i] + ": " + FileProblem(names[i])); };
    // Of several objects, those that are not there are skipped; the last
    // is taken in any case, so that its absence gives the old message.
    size_t first = 0;
    // With a missing and b and c present, a is reported and first becomes 1. Comparing first + 1
    // with the size leaves the last name untested and also covers an empty list.
    for (; first + 1 < names.size() && !is_there(first); ++first) skip(first);
    s.object_file = object_given ? names[first] : AcceptName(std::nullopt, "object (press enter for torus.plg): ",
                                                             "torus.plg", ".plg");
    // Checked before the map is asked for, so a missing object stops the start-up without a second
    // prompt.
    if (!FileIsRegular(s.object_file)) NotFound("object not found.", s.object_file);
    s.map_file = AcceptName(map_arg, "map    (press enter for env09.gif): ", "env09.gif", ".gif");
    if (!FileIsRegular(s.map_file)) NotFound("envmap not found.", s.map_file);

    if (map_arg) {
        LoadAnyMapFile(s.map_file, options);
    } else {
        try {
            LoadMapFile(s.map_file);
        } catch (StartupStop& stop) {
            // Caught by reference and rethrown with a bare throw, so the flag travels on in the
            // same exception object.
            stop.name_other_formats = true;  // after "Not a GIF87a file."
            throw;
        }
    }
    if (object_given) {
        // Tells whether a failure may be passed over: if no later name is a regular file, the
        // current exception goes out as the start-up's own.
        auto later_one = [&](size_t i) {
            for (size_t j = i + 1; j < names.size(); ++j)
                if (is_there(j)) return true;
            return false;
        };
        for (size_t i = first;;) {
            s.object_file = names[i];
            try {
                LoadAnyObjectFile(s.object_file, options);
                first = i;
                break;
            } catch (const RunError& e) {
                if (!later_one(i)) throw;
                ConsolePrintLine("");  // the reader's line may be open
                SaySkipped(e.what());
            } catch (const FileRejected& e) {
                if (!later_one(i)) throw;
                // No line is ended here, as it is for RunError: LoadAnyObjectFile has already
                // closed its loading line when it passes on a rejected mesh.
                SaySkipped(e.what());
            }
            // This loop has no bound of its own; it rests on later_one having just found a file
            // beyond i. If a does not read, b is missing and c is there, b is reported, i becomes
            // 2 and c is tried.
            for (++i; !is_there(i); ++i) skip(i);
        }
    } else {
        try {
            LoadObjectFile(s.object_file);
        } catch (RunError& e) {
            e.name_other_formats = !FileIsEmpty(s.object_file);  // an empty file is no other format
            throw;
        }
    }

    s.render_mode = 1;
    // The 255.0L makes this a long double division, about 147.23, before StoreF32 takes the
    // result.
    s.light_scale = StoreF32(255.0L / static_cast<ext>(1.732f));
    CreateRotation();

    ConsolePrintLine("Precomputing SIN-Tables");
    CreateSineTable();
    FillSineTable();
    // For a prompted object this is still 0.
    return first;
}

}  // namespace vx
