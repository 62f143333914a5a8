// The tools' command lines, run as a user would: usage and version, one-line
// usage faults with status 2, and missing or faulty files reported as the
// viewer reports them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/png_output.h"
#include "shell/file_checksum.h"
#include "tests/support/test_support.h"

namespace {

using vx::test::SourcePath;
using vx::test::WriteTempFile;
using vx::test::ReadFile;

// What one run of a tool left behind. The texts are copies, so they stay valid when the next run
// overwrites the capture files.
struct ToolRun {
    // Matches no expected status in the tests, so a run that did not exit normally cannot pass for
    // a success or an expected failure.
    int status = -1;
    std::string out, err;
};

// A scratch folder with faulty files: an object that ends early, a GIF89a
// with no picture, a file of no format, an empty STL.
const std::string& Scratch() {
    // The lambda runs once per process, on the first call, and the tests then share the folder.
    // Files that one run writes are still there for the next, so a test that reads an output first
    // checks that the run producing it succeeded.
    static const std::string scratch = [] {
        // The header promises three vertices and one polygon, but a single vertex follows.
        // WriteTempFile also settles where the folder is: the next line cuts the returned path at
        // its last slash.
        const std::string bad = WriteTempFile("bad.plg", "bad 3 1\r\n1 2 3\r\n");
        const std::string dir = bad.substr(0, bad.rfind('/'));
        // The signature is right, so the file is taken for a GIF and refused as a damaged one, not
        // as an unknown format. The fill is a std::string with a length because a plain literal
        // would stop at its first zero byte.
        std::ofstream(dir + "/bad.gif", std::ios::binary) << "GIF89a" << std::string(20, '\0');
        std::ofstream(dir + "/cube.xyz", std::ios::binary) << "\x01\x02 this is no mesh\n";
        // Opening the stream is enough: the temporary creates the file and closes it with nothing
        // written.
        std::ofstream(dir + "/empty.stl", std::ios::binary);
        // Names that end as the converter wants, for a full device.
        for (const char* name : {"/full.plg", "/full.gif"}) symlink("/dev/full", (dir + name).c_str());
        std::ofstream(dir + "/empty.plg", std::ios::binary);
        std::ofstream(dir + "/empty.png", std::ios::binary);
        // A PNG named .plg, a GLB cut short, a point cloud, a folder.
        const std::vector<uint8_t> frame(64000, 7), dac(768, 20);
        // A valid 320 x 200 picture in one colour. Only its name is wrong, so the tools must go by
        // the contents to call it a picture and not a mesh.
        vx::WriteFramePng(dir + "/pic.plg", frame.data(), dac.data(), 1);
        // The length 12 is needed: built from the literal alone, the string would end at the first
        // zero, after 5 bytes. The header gives a total of 0x40 = 64 bytes while the file holds
        // 12, which makes it cut short.
        std::ofstream(dir + "/cut.glb", std::ios::binary) << std::string("glTF\x02\0\0\0\x40\0\0\0", 12);
        // Well-formed, with three vertices but no face element, so reading succeeds and the
        // complaint is about the missing triangles.
        std::ofstream(dir + "/cloud.ply", std::ios::binary)
            << "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
               "end_header\n0 0 0\n1 0 0\n0 1 0\n";
        ::mkdir((dir + "/files").c_str(), 0700);
        // Recordings: of another version, with a line of no event, of an
        // object that has changed since.
        const std::string start = "veltrix-record 1\npace 70\noptions flip=no crease=default up=default dither=no\n"
                                  "object given sha256:" + std::string(64, '0') + " " + SourcePath("assets/torus.plg") +
                                  "\nmap given " + vx::FileChecksum(SourcePath("assets/env09.gif")) + " " +
                                  SourcePath("assets/env09.gif") + "\n";
        // Does not use the common start, since the version in the first line must be refused
        // before the rest matters.
        std::ofstream(dir + "/v2.rec", std::ios::binary) << "veltrix-record 2\n0 end\n";
        std::ofstream(dir + "/bad.rec", std::ios::binary) << start << "0 detail 1\n3 kee q\n3 end\n";
        // The map's checksum is computed from the real file and the object's does not match
        // torus.plg, so just the object is reported. The one event ends the recording at frame 0,
        // hence "frames 0 to 0" when frame 5 is asked for.
        std::ofstream(dir + "/changed.rec", std::ios::binary) << start << "0 end\n";
        return dir;
    }();
    return scratch;
}

// Runs TOOL ARGS in assets/, where the default files lie; $T in ARGS names
// the scratch folder.
ToolRun RunTool(const std::string& tool, const std::string& args) {
    // Called before anything else so that the faulty files exist by the time the tool runs.
    const std::string& scratch = Scratch();
    std::string expanded = args;
    // Searches from the beginning again after each replacement until no $T is left, so "$T/a.gif
    // $T/b.gif" gets both. It ends because the scratch path does not itself contain $T; a path
    // that did would loop for good.
    for (size_t at; (at = expanded.find("$T")) != std::string::npos;) expanded.replace(at, 2, scratch);
    // The same two files serve each run and are truncated by the redirection, so two runs must not
    // overlap in one scratch folder.
    const std::string out = scratch + "/stdout", err = scratch + "/stderr";
    // The arguments go to the shell unquoted, so it splits them and strips their quotes: '1, 2,3'
    // arrives as one argument and '' as an empty one. The redirections are opened after the cd,
    // which is why their paths must be absolute. Input from /dev/null gives a tool that asks a
    // question an end of file instead of a wait at the terminal.
    const std::string command = "cd '" + SourcePath("assets") + "' && '" + std::string(VELTRIX_BINARY_DIR) + "/" +
                                tool + "' " + expanded + " >'" + out + "' 2>'" + err + "' </dev/null";
    const int raw = std::system(command.c_str());
    ToolRun r;
    // std::system returns a wait status, not the exit code: on Linux an exit with 2 comes back as
    // 512, which WEXITSTATUS turns into 2 again.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = ReadFile(out);
    r.err = ReadFile(err);
    return r;
}

// Counts newlines, not pieces of text: "a\n" is 1, "a\nb" is also 1, and "a" is 0. A message
// without its final newline therefore fails a check for one line.
int Lines(const std::string& text) {
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

// One command line and what it must give. The fields are filled by position in the table, so a new
// one belongs at the end or every row has to change.
struct Case {
    const char* tool;
    // In shell syntax, with $T for the scratch folder. Quotes are needed around values that hold
    // spaces or characters the shell would act on.
    const char* args;
    // A 2 also switches on the checks for the tool's name at the front of the message and the
    // pointer to --help at its end.
    int status;
    const char* out;  // exact standard output; nullptr: not checked
    // A status of 0 does not imply nullptr: replaying changed.rec succeeds and still has to warn
    // in one line.
    const char* err;  // text standard error must hold; nullptr: must be empty
};

// A usage fault: exactly one line on standard error, nothing on standard output.
constexpr const char* kUsage = "(see ";
// The final newline is part of the text, so nothing may follow the reason on its line. The reason
// is the system's own wording for a full device, which ties these rows to English messages.
constexpr const char* kFull = ": cannot write /dev/full: No space left on device\n";

// Rows run from top to bottom in one scratch folder. Limits are tested just outside their range:
// --crf 52 where .mp4 ends at 51, --ambient 64 where the top is 63. Some values are fine alone and
// refused together: detail 5 and scale 4 are each in range, but their product of 20 is too large.
// A pattern such as f%%d.png is refused because it prints a percent sign and takes no number, so
// the frames would share one name.
const Case kCases[] = {
    {"veltrix-render", "--version", 0,
     "veltrix-render " VELTRIX_VERSION
     "\nMIT licence: free software, no warranty. Copyright (c) 2026 the Veltrix developers.\n",
     nullptr},
    {"make_torus", "--version", 0, "make_torus " VELTRIX_VERSION "\n", nullptr},
    {"make_envmap", "--version", 0, "make_envmap " VELTRIX_VERSION "\n", nullptr},
    {"veltrix-render", "--bogus", 2, "", kUsage},
    {"veltrix-render", "torus env09 --raw", 2, "", kUsage},
    {"veltrix-render", "torus", 2, "", kUsage},
    {"veltrix-render", "", 2, "", kUsage},
    {"veltrix-render", "torus env09 extra", 2, "", kUsage},
    {"veltrix-render", "torus env09 --angles 1,2", 2, "", "--angles"},
    {"veltrix-render", "torus env09 --angles 1,2,3,4", 2, "", "--angles"},
    {"veltrix-render", "torus env09 --angles 1,x,3", 2, "", "--angles"},
    {"veltrix-render", "torus env09 --angles 1,,3", 2, "", "--angles"},
    {"veltrix-render", "torus env09 --angles '1, 2,3'", 2, "", "--angles"},
    {"veltrix-render", "torus env09 --scale 0 --png $T/a.png", 2, "", "--scale"},
    {"veltrix-render", "--palette 7 --dac $T/d", 2, "", "--palette"},
    {"veltrix-render", "--palette 2", 2, "", "--dac FILE"},
    {"veltrix-render", "--palette 5 --dac $T/d", 2, "", "--map MAP"},
    {"veltrix-render", "torus env09 --turntable 3", 2, "", "--gif FILE, --png-frames PATTERN or --video FILE"},
    {"veltrix-render", "torus env09 --turntable 0 --gif $T/t.gif", 2, "", "--turntable"},
    {"veltrix-render", "torus env09 --turntable 100001 --gif $T/t.gif", 2, "", "--turntable"},
    {"veltrix-render", "torus env09 --gif $T/t.gif", 2, "", "--turntable"},
    {"veltrix-render", "torus env09 --turntable 2 --gif $T/t.gif --spin 32768,0,0", 2, "", "--spin"},
    {"veltrix-render", "torus env09 --turntable 2 --gif $T/t.gif --jobs 0", 2, "", "--jobs"},
    {"veltrix-render", "torus env09 --turntable 2 --gif $T/t.gif --delay -1", 2, "", "--delay"},
    {"veltrix-render", "torus env09 --turntable 2 --png-frames '$T/f%s.png'", 2, "", "--png-frames"},
    {"veltrix-render", "torus env09 --turntable 2 --png-frames '$T/f.png'", 2, "", "--png-frames"},
    {"veltrix-render", "torus env09 --turntable 2 --png-frames '$T/f%d%d.png'", 2, "", "--png-frames"},
    {"veltrix-render", "torus env09 --turntable 2 --png-frames '$T/f%n.png'", 2, "", "--png-frames"},
    {"veltrix-render", "torus env09 --turntable 2 --png-frames '$T/f%ld.png'", 2, "", "--png-frames"},
    {"veltrix-render", "torus env09 --turntable 2 --png-frames '$T/f%*d.png'", 2, "", "--png-frames"},
    {"veltrix-render", "torus env09 --turntable 2 --png-frames '$T/f%%d.png'", 2, "", "--png-frames"},
    // Videos: their options need --video, and fit its kind.
    {"veltrix-render", "torus env09 --video $T/v.mp4", 2, "", "--video needs --turntable N"},
    {"veltrix-render", "torus env09 --fps 30 --png $T/a.png", 2, "", "--fps needs --video FILE"},
    {"veltrix-render", "torus env09 --lossless --turntable 2 --gif $T/t.gif", 2, "", "--lossless needs --video FILE"},
    {"veltrix-render", "torus env09 --turntable 2 --video $T/v.mp4 --fps 0", 2, "", "--fps"},
    {"veltrix-render", "torus env09 --turntable 2 --video $T/v.mp4 --fps 241", 2, "", "--fps"},
    {"veltrix-render", "torus env09 --turntable 2 --video $T/v.webm --crf 64", 2, "", "--crf"},
    {"veltrix-render", "torus env09 --turntable 2 --video $T/v.mp4 --crf 52", 2, "", "--crf is 0 to 51 for .mp4"},
    {"veltrix-render", "torus env09 --turntable 2 --video $T/v.webm --lossless --crf 3", 2, "", "do not go together"},
    {"veltrix-render", "torus env09 --turntable 2 --video $T/v.mp4 --quality 50", 2, "", "--quality is for .webp"},
    {"veltrix-render", "torus env09 --turntable 2 --video -", 2, "", "--video needs a file name"},
    {"veltrix-render", "torus env09 --turntable 2 --video $T/v.gif", 1, "", "unknown extension .gif"},
    // Scripted paths: events need a length; a named path brings its own spin.
    {"veltrix-render", "torus env09 --path '0:6 x:q' --gif $T/t.gif", 2, "", "path event \"x:q\" is not FRAME:KEYS"},
    {"veltrix-render", "torus env09 --path '0:' --turntable 2 --gif $T/t.gif", 2, "", "names no keys"},
    {"veltrix-render", "torus env09 --path '5:@1,2' --turntable 2 --gif $T/t.gif", 2, "", "a turn is @X,Y,Z"},
    {"veltrix-render", "torus env09 --path spiral --turntable 2 --gif $T/t.gif", 2, "", "neither orbit, tumble"},
    {"veltrix-render", "torus env09 --path '0:6' --gif $T/t.gif", 2, "", "needs --turntable N"},
    {"veltrix-render", "torus env09 --path orbit --spin 1,0,0 --gif $T/t.gif", 2, "", "leave out --spin"},
    {"veltrix-render", "torus env09 --path orbit", 2, "", "needs --gif FILE, --png-frames PATTERN or --video FILE"},
    {"veltrix-render", "torus env09 --path orbit --turntable 2 --gif $T/t.gif", 0, "", nullptr},
    {"make_torus", "--bogus", 2, "", kUsage},
    {"make_torus", "--ring-segments 2 -o $T/t.plg", 2, "", "--ring-segments"},
    {"make_torus", "--name 'a b' -o $T/t.plg", 2, "", "one word"},
    {"make_torus", "--tube-radius 20 -o $T/t.plg", 2, "", "tube radius"},
    {"make_envmap", "--bogus", 2, "", kUsage},
    {"make_envmap", "$T/a.gif $T/b.gif", 2, "", kUsage},
    // Work done quietly: no progress bar when standard error is no terminal.
    {"veltrix-render", "torus env09 --turntable 3 --gif $T/t.gif --png-frames $T/q%d.png --jobs 2", 0, "", nullptr},
    // Nothing asked for, or more than one output on standard output.
    {"veltrix-render", "torus env09", 2, "", "nothing to write"},
    {"veltrix-render", "torus env09 --keys 6", 2, "", "nothing to write"},
    {"veltrix-render", "torus env09 --raw - --png -", 2, "", "standard output"},
    {"veltrix-render", "torus env09 --size 640x480", 2, "", "--size needs --png"},
    {"veltrix-render", "torus env09 --up w --raw $T/r", 2, "", "--up: expected +x, -x, +y, -y, +z or -z, got \"w\""},
    {"veltrix-render", "torus env09 --up +z --raw $T/r", 0, "", nullptr},  // a .plg keeps its own axes
    {"veltrix-render", "torus env09 --size 640 --png $T/s.png", 2, "", "--size"},
    {"veltrix-render", "torus env09 --size 0x480 --png $T/s.png", 2, "", "--size"},
    // Missing files: the viewer's own messages on standard output.
    {"veltrix-render", "nothere env09 --raw $T/r", 1, "object not found.\n", "nothere.plg: no such file\n"},
    {"veltrix-render", "nothere nothere --raw $T/r", 1, "object not found.\n", "nothere.plg: no such file\n"},
    {"veltrix-render", "torus nothere --raw $T/r", 1, "envmap not found.\n", "nothere.gif: no such file\n"},
    {"veltrix-render", "torus.plg env09.gif. --raw $T/r", 1, "envmap not found.\n", "env09.gif.: no such file\n"},
    {"veltrix-render", "$T torus --raw $T/r", 1, "object not found.\n", ".plg: no such file (/tmp/"},  // a folder, no dot
    {"veltrix-render", "$T/. torus --raw $T/r", 1, "object not found.\n", "/.: is a directory\n"},
    {"veltrix-render", "--palette 5 --map nothere --dac $T/d", 1, "envmap not found.\n", "nothere.gif: no such file\n"},
    {"veltrix-render", "$T/bad.plg env09 --raw $T/r", 1, "", "error 62: "},
    // The command line takes other formats; what none of them reads is one line.
    {"veltrix-render", "torus $T/bad.gif --raw $T/r", 1, "", "bad.gif: a damaged or truncated GIF89a picture"},
    {"veltrix-render", "$T/cube.xyz env09 --raw $T/r", 1, "", "cube.xyz: not a mesh format Veltrix reads (.plg, OBJ, STL"},
    {"veltrix-render", "torus $T/cube.xyz --raw $T/r", 1, "", "cube.xyz: not a picture format Veltrix reads (GIF87a"},
    {"veltrix-render", "$T/empty.stl env09 --raw $T/r", 1, "", "empty.stl: the file is empty"},
    {"veltrix-render", "torus env09 --detail 0 --raw $T/r", 2, "", "--detail"},
    {"veltrix-render", "torus env09 --detail 13 --raw $T/r", 2, "", "--detail"},
    {"veltrix-render", "torus env09 --detail 5 --scale 4 --png $T/p.png", 2, "", "--detail times --scale"},
    // Each in a user's words, the same for every format.
    {"veltrix-render", "$T/files env09 --raw $T/r", 1, "object not found.\n",
     "files.plg: no such file (" /* the scratch folder */},
    {"veltrix-render", "$T/files env09 --raw $T/r", 1, "object not found.\n", "/files is a directory)\n"},
    {"veltrix-render", "$T/pic.plg env09 --raw $T/r", 1, "", "pic.plg: a picture, not a mesh (objects: .plg, OBJ"},
    {"veltrix-render", "$T/empty.plg env09 --raw $T/r", 1, "", "empty.plg: the file is empty\n"},
    {"veltrix-render", "torus $T/empty.png --raw $T/r", 1, "", "empty.png: the file is empty\n"},
    {"veltrix-render", "$T/cut.glb env09 --raw $T/r", 1, "", "cut.glb: the file is cut short or damaged"},
    {"veltrix-render", "$T/cloud.ply env09 --raw $T/r", 1, "", "cloud.ply: the file holds no triangles (only points)"},
    {"veltrix-render", "torus $T/cloud.ply --raw $T/r", 1, "", "cloud.ply: a mesh, not a picture (maps: GIF87a"},
    {"veltrix-render", "torus env09 --keys 1 --keys 2 --raw $T/r", 2, "", "--keys: given 2 times; give it once"},
    {"veltrix-render", "torus env09 --scale x --png $T/r.png", 2, "",
     "--scale: expected a whole number from 1 to 16, got \"x\""},
    {"veltrix-convert", "torus.plg $T/c.gif", 1, "", "torus.plg: a mesh, not a picture"},
    {"veltrix", "--fps abc torus env09", 2, "", "--fps: expected a whole number from 0 to 10000, got \"abc\""},
    {"veltrix", "--screenshots $T/pic.plg torus env09", 1, "",
     "pic.plg: not a folder (a file of that name is in the way)\n"},
    // Made when missing (the run then ends at the missing object).
    {"veltrix", "--screenshots $T/made/here nothere env09", 1, nullptr, "nothere.plg: no such file\n"},
    {"veltrix-convert", "$T/pic.plg $T/c.plg", 1, "", "pic.plg: a picture, not a mesh"},
    {"veltrix-convert", "$T/empty.png $T/c.gif", 1, "", "empty.png: the file is empty\n"},
    {"veltrix-render", "torus env09 --ambient 64 --raw $T/r", 2, "", "--ambient: expected a whole number from 0 to 63, got \"64\""},
    {"veltrix-render", "torus env09 --ambient=-1 --raw $T/r", 2, "", "--ambient: expected a whole number from 0 to 63"},
    {"veltrix", "--ambient dim torus env09", 2, "", "--ambient: expected a whole number from 0 to 63, got \"dim\""},
    {"veltrix-render", "torus env09 --threads 0 --raw $T/r", 2, "", "--threads"},
    {"veltrix-render", "torus env09 --threads 65 --raw $T/r", 2, "", "--threads"},
    {"veltrix-render", "torus env09 --crease 181 --raw $T/r", 2, "", "--crease"},
    {"veltrix-render", "torus env09 --crease soft --raw $T/r", 2, "", "--crease"},
    {"veltrix-render", "--replay $T/v2.rec --png $T/p.png", 1, "",
     "v2.rec: line 1: a recording of version 2; this program reads version 1\n"},
    {"veltrix-render", "--replay $T/bad.rec --png $T/p.png", 1, "", "bad.rec: line 7: \"3 kee q\" is not an event"},
    {"veltrix-render", "--replay $T/changed.rec --png $T/p.png", 0, "",
     "torus.plg: not the file the recording read at the start (its SHA-256 differs)"},
    {"veltrix-render", "--replay $T/changed.rec --png $T/p.png --frame 5", 1, "",
     "--frame 5: the recording has frames 0 to 0\n"},
    {"veltrix-render", "--replay $T/nowhere.rec --png $T/p.png", 1, "", "nowhere.rec: "},
    {"veltrix-render", "--replay $T/changed.rec", 2, "", "--replay needs --png-frames"},
    {"veltrix-render", "torus env09 --replay $T/changed.rec --png $T/p.png", 2, "", "leave out OBJECT"},
    {"veltrix-render", "--replay $T/changed.rec --keys 6 --png $T/p.png", 2, "", "leave out --keys"},
    {"veltrix-render", "torus env09 --frame 3 --png $T/p.png", 2, "", "--frame needs --replay FILE"},
    {"veltrix-render", "--replay $T/changed.rec --frame -1 --png $T/p.png", 2, "", "--frame: expected a frame number"},
    {"veltrix", "--record $T/no/r.rec torus env09", 1, "", "veltrix: --record: cannot write"},
    {"veltrix-convert", "--bogus", 2, "", kUsage},
    {"veltrix-convert", "torus.plg", 2, "", kUsage},
    {"veltrix-convert", "torus.plg $T/t.obj", 2, "", "OUT must end in .plg or .gif"},
    {"veltrix-convert", "torus.plg $T/t.plg --triangles 5000", 2, "", "--triangles"},
    {"veltrix-convert", "$T/cube.xyz $T/c.plg", 1, "", "cube.xyz: not a mesh format"},
    {"veltrix-convert", "$T/bad.plg $T/c.plg", 1, "", "error 62: "},
    {"veltrix-convert", "env09.gif $T/no/c.gif", 1, "", "cannot write"},
    // Outputs that cannot be written; workers report the first frame's.
    {"veltrix-render", "torus env09 --raw $T/no/r", 1, "", "cannot write"},
    {"veltrix-render", "torus env09 --turntable 9 --png-frames $T/no/f%d.png --jobs 4", 1, "", "/no/f0.png: No such file or directory\n"},
    {"veltrix-render", "torus env09 --turntable 9 --gif $T/no/t.gif --jobs 3", 1, "", "cannot write"},
    // A device that takes no byte: every output says so, with status 1.
    {"veltrix-render", "torus env09 --png /dev/full", 1, "", kFull},
    {"veltrix-render", "torus env09 --png /dev/full --size 640x480", 1, "", kFull},
    {"veltrix-render", "torus env09 --raw /dev/full", 1, "", kFull},
    {"veltrix-render", "torus env09 --dac /dev/full", 1, "", kFull},
    {"veltrix-render", "--palette 3 --dac /dev/full", 1, "", kFull},
    {"veltrix-render", "torus env09 --dump-model /dev/full", 1, "", kFull},
    {"veltrix-render", "torus env09 --dump-map /dev/full", 1, "", kFull},
    {"veltrix-render", "torus env09 --turntable 3 --gif /dev/full --jobs 1", 1, "", kFull},
    {"veltrix-render", "torus env09 --turntable 3 --gif /dev/full --jobs 3", 1, "", kFull},
    // %.0d: frame 0 is named "/dev/full".
    {"veltrix-render", "torus env09 --turntable 1 --png-frames /dev/full%.0d --jobs 1", 1, "", kFull},
    {"veltrix-convert", "torus.plg $T/full.plg", 1, "", "full.plg: No space left on device\n"},
    {"veltrix-convert", "env09.gif $T/full.gif", 1, "", "full.gif: No space left on device\n"},
};

// Failures are recorded with EXPECT, so one bad row does not hide those after it; the trace names
// the command line concerned.
TEST(RenderCliTest, EachCommandLineGivesItsStatusAndMessages) {
    for (const Case& c : kCases) {
        // The comparison is with the whole name, so veltrix-render and veltrix-convert still run
        // in a build without the viewer.
        if (!VELTRIX_HAVE_VIEWER && std::string(c.tool) == "veltrix") continue;  // a build of the tools alone
        SCOPED_TRACE(std::string(c.tool) + " " + c.args);
        const ToolRun r = RunTool(c.tool, c.args);
        EXPECT_EQ(r.status, c.status);
        // Compared whole, so "" demands silence. The one row with nullptr leaves the viewer's
        // output open and looks at its status and error text alone.
        if (c.out) {
            EXPECT_EQ(r.out, c.out);
        }
        // A row that expects no message is finished here; going on would hand a null pointer to
        // find().
        if (!c.err) {
            EXPECT_EQ(r.err, "");
            continue;
        }
        // One line even when several workers fail at once: the turntable rows with --jobs 4 and
        // --jobs 3 would give more if each worker reported for itself.
        EXPECT_EQ(Lines(r.err), 1) << r.err;
        // A part of the message is enough, since the full text can hold the scratch path, which
        // the table cannot know.
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        if (c.status == 2) {
            // rfind with position 0 can match at the very start and nowhere else, so this means
            // "begins with". The colon belongs to the prefix: "veltrix: " does not accept a
            // message from veltrix-render.
            EXPECT_EQ(r.err.rfind(std::string(c.tool) + ": ", 0), 0u) << r.err;
            // The newline in the pattern puts the hint at the end of its line, after the
            // description of the fault.
            EXPECT_NE(r.err.find("(see " + std::string(c.tool) + " --help)\n"), std::string::npos) << r.err;
        }
    }
}

// Left out, the object and map are the defaults, from the data folders
// when the current one has none (here the build tree's assets/).
TEST(RenderCliTest, DefaultsFromAnyFolder) {
    // This folder holds neither torus.plg nor env09.gif, so a run started in it has to find them
    // elsewhere.
    const std::string& dir = Scratch();
    const std::string tool = std::string(VELTRIX_BINARY_DIR) + "/veltrix-render";
    // Goes around RunTool, which would change to assets/ and find the files in the current folder.
    // The output name is relative and so lands in the scratch folder.
    ASSERT_EQ(std::system(("cd '" + dir + "' && '" + tool + "' --keys 6 --raw d.raw").c_str()), 0);
    // The reference run names both files, which also pins down which ones the defaults are.
    ASSERT_EQ(std::system(("cd '" + SourcePath("assets") + "' && '" + tool + "' torus env09 --keys 6 --raw '" + dir +
                           "/n.raw'").c_str()),
              0);
    EXPECT_EQ(ReadFile(dir + "/d.raw"), ReadFile(dir + "/n.raw"));
    // 320 x 200 pixels at one byte each. Without this, two outputs that were equally short would
    // satisfy the comparison above.
    EXPECT_EQ(ReadFile(dir + "/d.raw").size(), 64000u);
}

// Both made/ and here/ below it are missing in a fresh scratch folder, so the viewer has to create
// the parent as well.
TEST(RenderCliTest, ScreenshotFolderIsMadeWhenMissing) {
    if (!VELTRIX_HAVE_VIEWER) GTEST_SKIP() << "this build has no viewer";
    // The result is not looked at, as the table holds the same command line. Running it again
    // keeps this test independent of whether the table was run first. The object does not exist,
    // so the run ends by itself without a window to close.
    RunTool("veltrix", "--screenshots $T/made/here nothere env09");
    struct stat st;
    EXPECT_EQ(stat((Scratch() + "/made/here").c_str(), &st), 0);
    // Existence alone would also be met by a plain file of that name.
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// Asked-for help is a success: status 0, text on standard output and silence on standard error,
// unlike a usage fault, which goes to standard error with status 2.
TEST(RenderCliTest, HelpShowsUsageOnStandardOutput) {
    for (const char* tool : {"veltrix-render", "make_torus", "make_envmap"}) {
        SCOPED_TRACE(tool);
        for (const char* option : {"--help", "-h"}) {
            const ToolRun r = RunTool(tool, option);
            EXPECT_EQ(r.status, 0);
            EXPECT_NE(r.out.find(std::string("Usage: ") + tool), std::string::npos) << r.out;
            EXPECT_EQ(r.err, "");
        }
    }
    const ToolRun r = RunTool("veltrix-render", "--help");
    // Looks for the option names only, so the wording of the help can change freely.
    for (const char* option : {"--turntable", "--spin", "--gif", "--png-frames", "--delay", "--jobs", "--keys"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

// Names with and without their extensions load the same files, and empty
// names are the defaults, as at the prompts.
TEST(RenderCliTest, NamesWithoutExtensionsGetThem) {
    const std::string& t = Scratch();
    // The quotes in the last entry are for the shell, which turns them into two empty arguments.
    // That differs from leaving the names out, which DefaultsFromAnyFolder covers.
    const char* names[] = {"torus.plg env09.gif", "torus env09", "torus.plg env09", "'' ''"};  // empty: the defaults
    std::string first;
    for (const char* n : names) {
        SCOPED_TRACE(n);
        const ToolRun r = RunTool("veltrix-render", std::string(n) + " --keys 6 --angles 10,20,30 --raw $T/n.raw");
        // Stops the test on a failed run, since n.raw would still hold the previous spelling's
        // picture and compare equal.
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::string raw = ReadFile(t + "/n.raw");
        ASSERT_EQ(raw.size(), 64000u);
        // The first spelling sets the reference and is then compared with itself; the other three
        // are the real checks. The size was asserted above, so the reference cannot stay empty
        // after the first round.
        if (first.empty()) first = raw;
        EXPECT_EQ(raw, first);
    }
    // Four frames of pure background would also agree with one another, so at least one byte must
    // be non-zero.
    EXPECT_NE(first.find_first_not_of('\0'), std::string::npos);  // the torus is in the picture
}

// Angles are taken modulo 360, negative ones too.
// "-" writes to standard output the bytes the file would hold; --size
// letterboxes the picture into an image of that size, as the window does.
TEST(RenderCliTest, StandardOutputAndSizedPictures) {
    const std::string& t = Scratch();
    // Written to a file first, as the reference for the run to standard output; without it there
    // is nothing to compare, hence ASSERT.
    ASSERT_EQ(RunTool("veltrix-render", "torus env09 --keys 6 --angles 30,0,45 --raw $T/r.raw").status, 0);
    const ToolRun raw = RunTool("veltrix-render", "torus env09 --keys 6 --angles 30,0,45 --raw -");
    EXPECT_EQ(raw.status, 0);
    // Compared by length and content, zero bytes included, so an added newline or a stray message
    // on standard output would show.
    EXPECT_EQ(raw.out, ReadFile(t + "/r.raw"));
    ASSERT_EQ(RunTool("veltrix-render", "torus env09 --keys 6 --png $T/p.png").status, 0);
    const ToolRun png = RunTool("veltrix-render", "torus env09 --keys 6 --png -");
    EXPECT_EQ(png.out, ReadFile(t + "/p.png"));
    // The size in the PNG header (bytes 16..23, big-endian).
    auto size_of = [](const std::string& bytes) {
        // Puts four bytes together, highest first: 00 00 03 E8 gives 3 * 256 + 232 = 1000. The
        // cast to uint8_t matters where char is signed, as E8 would otherwise widen to a negative
        // number and overwrite the upper bits. at() throws on a file that is too short, which
        // fails the test instead of reading past the end.
        auto word = [&](size_t at) {
            uint32_t v = 0;
            for (size_t k = 0; k < 4; ++k) v = v << 8 | static_cast<uint8_t>(bytes.at(at + k));
            return v;
        };
        // The signature takes 8 bytes, then the first chunk's length and type 4 each, so the width
        // begins at 16 and the height at 20.
        return std::make_pair(word(16), word(20));
    };
    // One size is larger than the 320 x 200 frame and one smaller, and neither has its
    // proportions. The file must have exactly the size asked for, not that of the picture fitted
    // inside it.
    for (const auto& [arg, w, h] : {std::tuple{"1000x500", 1000u, 500u}, std::tuple{"64x48", 64u, 48u}}) {
        ASSERT_EQ(RunTool("veltrix-render", std::string("torus env09 --keys 6 --size ") + arg + " --png $T/s.png").status, 0)
            << arg;
        EXPECT_EQ(size_of(ReadFile(t + "/s.png")), std::make_pair(w, h)) << arg;
    }
}

// --detail K: every output at 320 K x 200 K; the object keeps its share of
// the picture (its bounding box is K times the detail-1 one, give or take
// a pixel of rounding at each side); detail 1 is the frame without it.
TEST(RenderCliTest, DetailSizesEveryOutput) {
    const std::string& t = Scratch();
    ASSERT_EQ(RunTool("veltrix-render", "torus env09 --keys 4 --angles 30,0,45 --raw $T/k1.raw").status, 0);
    ASSERT_EQ(RunTool("veltrix-render", "torus env09 --keys 4 --angles 30,0,45 --detail 1 --raw $T/d1.raw").status, 0);
    // Makes k1.raw a sound base for the larger frames below: they are measured against the picture
    // without the option.
    EXPECT_EQ(ReadFile(t + "/k1.raw"), ReadFile(t + "/d1.raw"));
    struct Box {
        // The edges start the wrong way round so that the first object pixel sets all four. A
        // frame with no such pixel keeps right at -1, which the caller tests for.
        int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    };
    // Takes the width as an argument because a raw frame has no header to read it from. Byte 0
    // counts as background.
    auto box_of = [](const std::string& frame, int width) {
        Box b;
        for (size_t i = 0; i < frame.size(); ++i)
            if (frame[i] != 0) {
                // Rows follow one another without padding: at width 320, byte 645 is x = 5, y = 2.
                const int x = static_cast<int>(i) % width, y = static_cast<int>(i) / width;
                b.left = std::min(b.left, x), b.right = std::max(b.right, x);
                b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
            }
        return b;
    };
    const Box one = box_of(ReadFile(t + "/k1.raw"), 320);
    // An empty base frame would leave the box at its start values and make the comparisons below
    // meaningless.
    ASSERT_GE(one.right, 0);
    for (const int k : {2, 5}) {
        const std::string ks = std::to_string(k);
        // One run writes the still outputs and the turntable ones together, so they must agree on
        // the size within a single process. The pattern k%d.png gives k0.png and k1.png for the
        // two frames.
        ASSERT_EQ(RunTool("veltrix-render", "torus env09 --keys 4 --angles 30,0,45 --detail " + ks + " --raw $T/k.raw "
                                            "--png $T/k.png --turntable 2 --gif $T/k.gif --png-frames $T/k%d.png")
                      .status,
                  0);
        const std::string raw = ReadFile(t + "/k.raw");
        // The area grows with the square of the detail: 256000 bytes for 2 and 1600000 for 5.
        ASSERT_EQ(raw.size(), static_cast<size_t>(64000 * k * k)) << k;
        const Box b = box_of(raw, 320 * k);
        // A pixel x of the base frame becomes the columns k * x to k * x + k - 1, so the left edge
        // is compared with the first and the right edge with the last. With k = 5 and a right edge
        // of 200 the expected value is 1004. The tolerance k is one pixel of the base frame.
        EXPECT_NEAR(b.left, k * one.left, k) << k;
        EXPECT_NEAR(b.right, k * one.right + k - 1, k) << k;
        EXPECT_NEAR(b.top, k * one.top, k) << k;
        EXPECT_NEAR(b.bottom, k * one.bottom + k - 1, k) << k;
        // The still picture and the first turntable frame are written by different options, so
        // both headers are read.
        for (const std::string& png : {t + "/k.png", t + "/k0.png"}) {
            const std::string bytes = ReadFile(png);
            // The reads below reach byte 23 and use [], which does not check its index.
            ASSERT_GE(bytes.size(), 24u) << png;
            auto word = [&](size_t at) {
                uint32_t v = 0;
                for (size_t j = 0; j < 4; ++j) v = v << 8 | static_cast<uint8_t>(bytes[at + j]);
                return v;
            };
            EXPECT_EQ(word(16), 320u * k) << png;
            EXPECT_EQ(word(20), 200u * k) << png;
        }
        const std::string gif = ReadFile(t + "/k.gif");
        // The GIF sizes lie in bytes 6 to 9.
        ASSERT_GE(gif.size(), 10u);
        // GIF stores the low byte first, the reverse of PNG: a width of 640 is 80 02, read as 0x80
        // | 0x02 << 8. The shift binds tighter than the |, so no brackets are needed.
        EXPECT_EQ(static_cast<uint8_t>(gif[6]) | static_cast<uint8_t>(gif[7]) << 8, 320 * k);
        EXPECT_EQ(static_cast<uint8_t>(gif[8]) | static_cast<uint8_t>(gif[9]) << 8, 200 * k);
    }
}

// --threads N: a large frame (detail 6 shares its painting and the clear)
// gives the same bytes on one thread and on several.
TEST(RenderCliTest, ThreadsGiveTheSameFrame) {
    const std::string& t = Scratch();
    for (const char* keys : {"4", "5", "6", "8"}) {
        // Ends with "--raw " so that the runs below can append their own file name and thread
        // count.
        const std::string base = std::string("torus env09 --keys ") + keys + " --angles 30,20,45 --detail 6 --raw ";
        // The reference is made anew for each key, because the keys give different pictures.
        ASSERT_EQ(RunTool("veltrix-render", base + "$T/t1.raw --threads 1").status, 0);
        // With 7 the frame's 1200 rows do not divide evenly, so shares of unequal size are tried
        // beside the even split in two.
        for (const char* threads : {"2", "7"}) {
            ASSERT_EQ(RunTool("veltrix-render", base + "$T/tn.raw --threads " + threads).status, 0);
            // Bytes must match exactly: a seam between two shares, or a row painted twice or left
            // out, is a difference.
            EXPECT_EQ(ReadFile(t + "/t1.raw"), ReadFile(t + "/tn.raw")) << keys << ", " << threads << " threads";
        }
    }
}

// --ambient N: in the lit modes every pixel the object covers is at least
// the floor (entry 42 for 12 shades), so faces turned from the light show;
// the rest keep their colour, and 0 or another mode is the old frame.
TEST(RenderCliTest, AmbientFloorsTheLitModes) {
    const std::string& t = Scratch();
    // Has the type of the pixels, since std::max takes two arguments of one type.
    const uint8_t floor = 42;
    for (const char* keys : {"4", "5", "6"}) {
        SCOPED_TRACE(std::string("key ") + keys);
        const std::string base = std::string("cube env09 --keys ") + keys + " --angles 200,30,60 --raw ";
        // The frame without the option is what the other two are measured against, pixel by pixel,
        // so the three runs share one command line up to the file name.
        ASSERT_EQ(RunTool("veltrix-render", base + "$T/old.raw").status, 0);
        ASSERT_EQ(RunTool("veltrix-render", base + "$T/lit.raw --ambient 12").status, 0);
        ASSERT_EQ(RunTool("veltrix-render", base + "$T/zero.raw --ambient 0").status, 0);
        const std::string old = ReadFile(t + "/old.raw"), lit = ReadFile(t + "/lit.raw");
        ASSERT_EQ(old.size(), 64000u);
        ASSERT_EQ(lit.size(), 64000u);
        // Asking for 0 must equal leaving the option out, down to the last byte.
        EXPECT_EQ(ReadFile(t + "/zero.raw"), old);
        int raised = 0;
        for (size_t i = 0; i < old.size(); ++i) {
            const uint8_t was = static_cast<uint8_t>(old[i]), now = static_cast<uint8_t>(lit[i]);
            // Both must be 0 to count as background. A pixel that was 0 and is not any more
            // belongs to a face that had been black, and it goes on to the check.
            if (was == 0 && now == 0) continue;  // the background
            // The floor lifts and does not add: 0 and 30 both become 42, while 50 stays 50. ASSERT
            // stops at the first wrong byte, where EXPECT could print thousands of failures for
            // one fault.
            ASSERT_EQ(now, std::max(was, floor)) << "byte " << i;
            // Counts the pixels that came up from black; the comparison adds 1 or 0.
            raised += was == 0;
        }
        // Without this the loop would also pass on a view with no dark face, where the floor has
        // nothing to show. The angles must keep such a face in sight.
        EXPECT_GT(raised, 0) << "no face turned from the light came out of the dark";
    }
    // Key 7 stands for a mode the floor does not apply to: the option is accepted with status 0
    // and changes nothing. The file names are used again, which is fine as the earlier frames are
    // already in memory or done with.
    ASSERT_EQ(RunTool("veltrix-render", "cube env09 --keys 7 --angles 200,30,60 --raw $T/old.raw").status, 0);
    ASSERT_EQ(RunTool("veltrix-render", "cube env09 --keys 7 --angles 200,30,60 --raw $T/lit.raw --ambient 12").status, 0);
    EXPECT_EQ(ReadFile(t + "/lit.raw"), ReadFile(t + "/old.raw"));
}

TEST(RenderCliTest, AnglesAreTakenModulo360) {
    const std::string& t = Scratch();
    ASSERT_EQ(RunTool("veltrix-render", "torus env09 --keys 4 --angles 330,20,5 --raw $T/a.raw").status, 0);
    // The same three angles by whole turns: -30 + 360 = 330, -700 + 720 = 20 and 725 - 720 = 5. So
    // one, two and minus two turns are covered, and a single correction by 360 would not be
    // enough. The equals sign ties a value that begins with a minus to its option.
    ASSERT_EQ(RunTool("veltrix-render", "torus env09 --keys 4 --angles=-30,-700,725 --raw $T/b.raw").status, 0);
    // Exact equality is asked for, so the angles have to be reduced before they can leave
    // different rounding in the picture.
    EXPECT_EQ(ReadFile(t + "/a.raw"), ReadFile(t + "/b.raw"));
}

}  // namespace
