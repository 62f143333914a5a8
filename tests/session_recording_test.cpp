// Recorded sessions: the text format both ways and its refusals, and a
// session of the loop recorded and replayed frame for frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/scene_state.h"
#include "platform/dac.h"
#include "platform/headless.h"
#include "platform/keyboard.h"
#include "shell/ambient_option.h"
#include "shell/file_checksum.h"
#include "shell/interactive_loop.h"
#include "shell/program_state.h"
#include "shell/recording_format.h"
#include "shell/session_recorder.h"
#include "shell/startup_dialogue.h"
#include "shell/viewer_files.h"
#include "tests/support/test_support.h"
#include "tools/support/session_replay.h"

namespace vx {
namespace {

// Joins the start block and one line per event in vector order, so a whole recording can be
// written and compared as one string. It adds no end line: the recording must carry its own kEnd
// event, or ParseRecording refuses the text.
std::string Text(const Recording& r) {
    std::string text = FormatRecordingStart(r);
    for (const RecordedEvent& e : r.events) text += FormatRecordingEvent(e);
    return text;
}

// Leaves the payload fields at their defaults; each caller then sets the ones its kind needs, such
// as value for a detail or key for a key press.
RecordedEvent Event(int64_t frame, RecordedEvent::Kind kind) {
    RecordedEvent e;
    e.frame = frame;
    e.kind = kind;
    return e;
}

TEST(RecordingFormat, EveryEventComesBackAsWritten) {
    Recording r;
    r.pace = 0;
    // The top of the accepted range: the refusal test below gives 64 and expects an error.
    r.ambient = 63;
    r.options.flip = true;
    // Seventeen significant digits. The options are compared for equality after parsing, so a
    // writer that rounded the number would give back a different value.
    r.options.crease = 12.345678901234567;
    r.options.up = UpAxis::kMinusZ;
    // The path holds characters that would break a line of blank-separated words. The blank
    // becomes %20, the percent sign %25 and the line feed %0A, while comma and quotes stay as they
    // are.
    r.object = {true, "sha256:" + std::string(64, 'a'), "/a folder/50% off,\n\"x\".plg"};
    // The word unreadable stands where a checksum would, so a file that could not be hashed still
    // fills its place in the line.
    r.map = {false, "unreadable", "map.gif"};
    // Every key the window or the terminal gives: characters, named keys,
    // function and cursor keys, and codes without a name.
    std::vector<std::string> keys = {" ", "\x1b", "\r", "\t", "\b", ExtendedKey(0x01), std::string("\x03"),
                                     ExtendedKey(kScanPageDown), ExtendedKey(kScanEnd)};
    // Covers the printable ASCII characters after the blank, which is already in the list above.
    for (char c = '!'; c <= '~'; ++c) keys.emplace_back(1, c);
    // Relies on the ten scan codes following one another from kScanF1; F12 has a constant of its
    // own and is added after the loop.
    for (int f = 0; f < 10; ++f) keys.push_back(ExtendedKey(static_cast<unsigned char>(kScanF1 + f)));
    keys.push_back(kKeyF12);
    int64_t frame = 0;
    RecordedEvent detail = Event(0, RecordedEvent::kDetail);
    // The highest level the parser takes; 13 is refused in the next test.
    detail.value = 12;
    RecordedEvent rate = Event(0, RecordedEvent::kRate);
    // The lowest 16-bit value. The parser must take it, while 40000, beyond the 16-bit range, is
    // refused below.
    rate.value = -32768;
    r.events = {detail, rate};
    for (const std::string& key : keys) {
        // Each key gets a frame of its own, starting at 1, because a second key in one frame is
        // refused. Esc is second in the list, which gives the line "2 key esc" looked for below.
        RecordedEvent e = Event(++frame, RecordedEvent::kKey);
        e.key = key;
        r.events.push_back(e);
    }
    // The turn, both drops and the load share the frame of the last key: different kinds may meet
    // in one frame, and drops may repeat there.
    RecordedEvent turn = Event(frame, RecordedEvent::kTurn);
    // The lowest int, written as a subtraction because 2147483648 does not fit an int and so
    // cannot simply be negated.
    turn.turn = {-2147483647 - 1, 725};
    RecordedEvent drop = Event(frame, RecordedEvent::kDrop);
    drop.checksum = "unreadable";
    drop.path = "/tmp/a\tb c.stl";
    RecordedEvent load = Event(frame, RecordedEvent::kLoad);
    load.checksum = "sha256:" + std::string(64, '0');
    load.path = "/m/b.obj";
    load.role = FileRole::kMap;
    load.keep_zoom = true;
    r.events.push_back(turn);
    r.events.push_back(drop);
    r.events.push_back(drop);  // two files in one frame
    r.events.push_back(load);
    // The end stands five frames after the last event, so frames in which nothing happened must
    // survive without lines of their own.
    r.events.push_back(Event(frame + 5, RecordedEvent::kEnd));

    const std::string text = Text(r);
    std::string error;
    const std::optional<Recording> back = ParseRecording(text, error);
    ASSERT_TRUE(back) << error;
    // Comparing the rewritten text covers whatever the writer puts out. The field checks after it
    // are still needed: a field the writer left out would be missing from both texts and they
    // would agree.
    EXPECT_EQ(Text(*back), text);
    EXPECT_EQ(back->options, r.options);
    EXPECT_EQ(back->ambient, 63);
    EXPECT_EQ(back->object.path, r.object.path);
    EXPECT_TRUE(back->object.prompted);
    EXPECT_EQ(back->map.checksum, "unreadable");
    ASSERT_EQ(back->events.size(), r.events.size());
    // Skips the detail and rate events that stand before the keys.
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(back->events[i + 2].key, keys[i]) << i;
    // After the two opening events and the keys come the turn at keys.size() + 2, the drops at + 3
    // and + 4, and the load at + 5.
    EXPECT_EQ(back->events[keys.size() + 3].path, drop.path);
    EXPECT_EQ(back->events[keys.size() + 5].role, FileRole::kMap);
    EXPECT_TRUE(back->events[keys.size() + 5].keep_zoom);
    // Frames count from 0, so an end at frame + 5 makes frame + 6 frames.
    EXPECT_EQ(RecordingFrames(*back), frame + 6);
    // The words a reader sees.
    EXPECT_NE(text.find("\n2 key esc\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" key F12\n"), std::string::npos);
    EXPECT_NE(text.find(" key pagedown\n"), std::string::npos);
    // A code without a name is written as hex digits, here 0001 for ExtendedKey(0x01).
    EXPECT_NE(text.find(" key hex:0001\n"), std::string::npos);
    EXPECT_NE(text.find("object prompt sha256:aaaa"), std::string::npos);
    EXPECT_NE(text.find(" load map zoom=kept sha256:0000"), std::string::npos);
    EXPECT_NE(text.find(" /a%20folder/50%25%20off,%0A\"x\".plg\n"), std::string::npos) << text;
}

TEST(RecordingFormat, RefusesWithTheLineAndWhy) {
    const std::string start = "veltrix-record 1\npace 70\noptions flip=no crease=default up=default dither=no\n"
                              "object given unreadable /o.plg\nmap prompt unreadable /m.gif\n";
    struct Case {
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {"", "line 0: the file is empty"},
        {"P6\n320 200\n", "line 1: not a Veltrix recording"},
        {"veltrix-record 2\n0 end\n", "line 1: a recording of version 2; this program reads version 1"},
        {"veltrix-record 1\n0 end\n", "line 2: an event before the start"},
        {"veltrix-record 1\npace fast\n", "line 2: expected one line \"pace FPS\""},
        {"veltrix-record 1\npace 70\npace 70\n", "line 3: expected one line \"pace FPS\""},
        {"veltrix-record 1\nambient 64\n", "line 2: expected one line \"ambient SHADES\" (0 to 63)"},
        {"veltrix-record 1\noptions flip=maybe crease=default up=default dither=no\n", "line 2: expected one line \"options"},
        {"veltrix-record 1\nobject given sha256:12 /o.plg\n", "line 2: expected one line \"object prompt|given"},
        {"veltrix-record 1\nmap given unreadable /a%2\n", "line 2: expected one line \"map"},
        {"veltrix-record 1\nzoom 2\n", "line 2: \"zoom 2\" is not a line of a recording"},
        {start + "0 key\n", "line 6: \"0 key\" is not an event"},
        {start + "0 key qq\n", "line 6: \"0 key qq\" is not an event"},
        {start + "0 detail 13\n", "line 6: \"0 detail 13\" is not an event"},
        {start + "0 rate 40000\n", "line 6: \"0 rate 40000\" is not an event"},
        {start + "0 turn 1\n", "line 6: \"0 turn 1\" is not an event"},
        {start + "0 load thing zoom=kept unreadable /a\n", "line 6: \"0 load thing zoom=kept unreadable /a\" is not"},
        {start + "-1 end\n", "line 6: \"-1 end\" is not a line of a recording"},
        {start + "0 key q\n0 key w\n", "line 7: a second key in frame 0"},
        {start + "0 turn 1 2\n# a note\n0 turn 1 2\n", "line 8: a second turn in frame 0"},
        {start + "5 key q\n4 key w\n", "line 7: frame 4 after frame 5"},
        {start + "0 end\n1 key q\n", "line 7: an event after the end"},
        {start + "0 key q\npace 70\n", "line 7: \"pace 70\" after the events"},
        {start + "0 key q\n", "line 6: the recording has no end line"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseRecording(c.text, error)) << c.text;
        // rfind with position 0 matches only at the start, so a case may give just the beginning
        // of a message.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << "\n gave: " << error;
    }
    std::string error;
    // Notes, blank lines and a carriage return before the line feed must not count as errors.
    EXPECT_TRUE(ParseRecording(start + "\n# notes and blank lines\r\n0 end\r\n", error)) << error;
}

// Frames as the screen showed them: the palette indices and the DAC.
std::string Shown(const std::vector<uint8_t>& frame) {
    // The palette is hashed as well: two frames with equal indices but different DAC entries look
    // different and must not compare equal.
    return test::HashBytes(frame.data(), frame.size()) + test::HashBytes(DacEntries(), 768);
}

// Passes on what the loop tells it, noting each frame as it was shown.
class NotingRecorder final : public PassRecorder {
public:
    // Keeps a reference, so the wrapped recorder has to outlive this object.
    explicit NotingRecorder(SessionRecorder& to) : to_(to) {}
    void Frame(int64_t pass, int detail, int16_t rate) override { to_.Frame(pass, detail, rate); }
    // Takes the hash when the input of a pass arrives, with that pass's frame on the screen, and
    // then hands the input on. The note is filed under the pass number, which the replay's frame
    // number must match.
    void Input(int64_t pass, const PassInput& input) override {
        shown[pass] = Shown(headless::Screen());
        to_.Input(pass, input);
    }
    void Loaded(int64_t pass, const FileLoad& load) override { to_.Loaded(pass, load); }
    void End(int64_t pass) override { to_.End(pass); }
    std::map<int64_t, std::string> shown;

private:
    SessionRecorder& to_;
};

// A session of keys, palettes, the help, drags, a drop and steps through
// the objects named (Page Down / Page Up), with a clock that moves the
// frame-rate marker, drawn again from its recording.
TEST(SessionReplay, DrawsTheFramesTheLoopShowed) {
    // The program state and the headless platform are global, so both are reset here, before each
    // replay and once more at the end for the tests that follow.
    ResetProgramState();
    headless::Reset();
    // A copy in a temporary file, because the second replay overwrites it and the asset itself
    // must stay as it is.
    const std::string cube = test::WriteTempFile("replayed-cube.plg", test::ReadFile(test::SourcePath("assets/cube.plg")));
    const std::string path = test::WriteTempFile("session.rec", "");
    SessionRecorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.Open(path, error)) << error;
    NotingRecorder noting(recorder);
    // The object at the prompt, the map on the command line.
    headless::SetInputLines({test::SourcePath("assets/torus.plg")});
    RunStartup(std::nullopt, test::SourcePath("assets/env09.gif"));
    SetAmbient(20);  // faces turned from the light in grey: they are in the frames too
    // Comes after the start-up and SetAmbient, and repeats the 20 set there. The true says the
    // object's name was typed at the prompt, the false that the map's was not.
    recorder.Begin(0, 20, {}, true, false);
    SetPassRecorder(&noting);
    // Torus first and current, cube second: Page Down steps to the cube and Page Up back to the
    // torus.
    SetViewerFiles({test::SourcePath("assets/torus.plg"), cube}, 0);
    headless::SetClock(100.0f, 0.3f);
    DisplayStart(false);
    const std::string down = ExtendedKey(kScanPageDown), up = ExtendedKey(kScanPageUp);
    // One entry per frame, counted from 0; an empty string is a frame without a key. Page Down
    // falls on frame 10 and Page Up on 15. The Esc on frame 7 leaves the loop running, the one on
    // 21 ends it.
    const std::vector<std::string> keys = {"6", "q", "", "w", "p", "", "h", "\x1b", "7", "+", down, "", "o", "9", "e",
                                           up, "-", "", "x", "0", "", "\x1b"};
    for (const std::string& k : keys) headless::PushKey(k);
    // The turns are also taken one per frame. This zero turn uses up frame 0, so 15, -4 lands on
    // frame 1, as the recording is expected to say.
    headless::PushPointerTurn(0, 0);
    headless::PushPointerTurn(15, -4);
    headless::PushPointerTurn(-400, 3);
    for (int i = 0; i < 6; ++i) headless::PushPointerTurn(0, 0);
    headless::PushPointerTurn(1, 1);
    headless::PushDroppedFile(cube);
    RunLoop(0);
    // Finish returns the error text, empty on success. It has to run before the file is read back
    // below.
    ASSERT_EQ(recorder.Finish(), "");
    // Detaches the local recorder, so that the replays below do not add to its notes.
    SetPassRecorder(nullptr);
    SetViewerFiles({}, 0);
    // One noted frame for each entry in keys: the loop stopped on the last Esc and drew nothing
    // beyond it.
    ASSERT_EQ(noting.shown.size(), keys.size());

    const std::string text = test::ReadFile(path);
    const std::optional<Recording> recording = ParseRecording(text, error);
    ASSERT_TRUE(recording) << error;
    EXPECT_TRUE(recording->object.prompted);
    EXPECT_EQ(recording->object.checksum, FileChecksum(test::SourcePath("assets/torus.plg")));
    EXPECT_NE(text.find("\n0 drop " + FileChecksum(cube) + " "), std::string::npos) << text;
    EXPECT_NE(text.find("\n1 turn 15 -4\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" rate 3\n"), std::string::npos) << text;  // 0.3 s a frame
    // The key stands before the load it caused, both under the same frame number.
    EXPECT_NE(text.find("\n10 key pagedown\n10 load object zoom=kept " + FileChecksum(cube) + " "), std::string::npos)
        << text;
    EXPECT_NE(text.find("\n15 key pageup\n15 load object zoom=kept "), std::string::npos) << text;
    EXPECT_NE(text.find("\n21 key esc\n21 end\n"), std::string::npos) << text;

    // The unchanged run has to come first, since the other one overwrites the cube for good.
    for (const bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "the dropped file changed" : "as recorded");
        // The temporary stream closes at the end of this statement, so the new contents are on
        // disk before the replay reads them.
        if (changed) std::ofstream(cube, std::ios::binary) << "cube 3 1\n0 0 0\n1 0 0\n0 1 0\n1 3 0 1 2\n";
        ResetProgramState();
        headless::Reset();
        std::vector<std::string> warnings;
        ReplaySettings settings;
        settings.recording_path = path;
        settings.warn = [&](const std::string& why) { warnings.push_back(why); };
        std::map<int64_t, std::string> drawn;
        const std::string failure = ReplayRecording(*recording, settings, [&](int64_t n) {
            // Hashes the frame buffer the replay drew into, whereas the recording run hashed the
            // headless screen. Equal hashes mean the replay drew what the loop had shown.
            drawn[n] = Shown(std::vector<uint8_t>(scene.frame_buffer.data(), scene.frame_buffer.data() + scene.frame.bytes));
            return std::string();
        });
        EXPECT_EQ(failure, "");
        ASSERT_EQ(drawn.size(), noting.shown.size());
        // With the cube changed only frame 0 must still match: the drop is read there and shows
        // from frame 1 on.
        for (const auto& [n, shown] : noting.shown)
            if (!changed || n == 0) {
                EXPECT_EQ(drawn[n], shown) << "frame " << n;
            }
        if (changed) {
            // Dropped at frame 0, stepped to at frame 10.
            ASSERT_EQ(warnings.size(), 2u);
            EXPECT_NE(warnings[0].find("replayed-cube.plg: not the file the recording read at frame 0"), std::string::npos)
                << warnings[0];
            EXPECT_NE(warnings[1].find("at frame 10 (its SHA-256 differs)"), std::string::npos) << warnings[1];
            EXPECT_NE(drawn[1], noting.shown[1]);
        } else {
            // The message is evaluated only when the check fails, so warnings[0] is not touched
            // while the vector is empty.
            EXPECT_TRUE(warnings.empty()) << warnings[0];
        }
    }
    ResetProgramState();
    headless::Reset();
}

}  // namespace
}  // namespace vx
