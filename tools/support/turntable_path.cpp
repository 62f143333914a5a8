/*
 * Turns the text of a scripted path into steps sorted by frame, then plays those steps against the
 * global scene to find each frame's angles. Parsing only builds a TurntablePath; the keys take
 * effect later, through ApplyPathSteps. PathAngles makes a dry run over all the frames and puts
 * the scene and DAC back, so that rendering can apply the same keys again from the first frame.
 * Both passes rely on the steps being in rising frame order.
 */
#include "tools/support/turntable_path.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <sstream>

#include "core/scene_state.h"
#include "platform/dac.h"
#include "shell/interactive_loop.h"

namespace vx {
namespace {

// Angles and spins, folded as the viewer's loop folds them.
int16_t Fold(long a) { return static_cast<int16_t>(((a % 360) + 360) % 360); }

// The remainder keeps the sign of the sum, hence the correction: 350 + 20 gives 10, and 10 - 20
// gives -10, then 350.
int16_t Advance(int16_t angle, int16_t by) {
    int a = (static_cast<int>(angle) + static_cast<int>(by)) % 360;
    if (a < 0) a += 360;
    return static_cast<int16_t>(a);
}

// A whole number of at most 9 digits with an optional leading minus.
bool ParseWhole(const std::string& text, bool sign_allowed, long& value) {
    size_t at = sign_allowed && !text.empty() && text[0] == '-' ? 1 : 0;
    // Refuses an empty text and a lone minus. Nine digits fit any long, so std::stol below cannot
    // throw.
    if (text.size() == at || text.size() - at > 9) return false;
    if (text.find_first_not_of("0123456789", at) != std::string::npos) return false;
    value = std::stol(text);
    return true;
}

bool ParseTurn(const std::string& text, TurntableAngles& turn) {
    std::array<long, 3> v{};
    size_t at = 0;
    for (int k = 0; k < 3; ++k) {
        const size_t end = text.find(',', at);
        // A comma must follow the first two numbers and not the third: "1,2" fails at k = 1 and
        // "1,2,3,4" at k = 2.
        if ((end == std::string::npos) != (k == 2)) return false;
        if (!ParseWhole(text.substr(at, end == std::string::npos ? std::string::npos : end - at), true, v[k]))
            return false;
        at = end + 1;
    }
    turn = {Fold(v[0]), Fold(v[1]), Fold(v[2])};
    return true;
}

// A key the viewer's table names: --keys takes the same.
bool IsPathKey(char c) { return c > ' ' && c <= '~' && c != '@' && c != ':'; }

}  // namespace

std::optional<TurntablePath> ParseTurntablePath(const std::string& text, std::string& error) {
    TurntablePath path;
    // A whole loop each: 4 degrees a frame about the vertical axis; and
    // 2, 3 and 5 degrees, which all come round after 360 frames.
    if (text == "orbit") {
        path.spin = TurntableAngles{0, 0, 4};
        path.frames = 90;
        return path;
    }
    if (text == "tumble") {
        path.spin = TurntableAngles{2, 3, 5};
        path.frames = 360;
        return path;
    }
    if (text.find(':') == std::string::npos) {
        error = "the path \"" + text + "\" is neither orbit, tumble nor events FRAME:KEYS";
        return std::nullopt;
    }
    std::istringstream words(text);
    std::string event;
    while (words >> event) {
        const size_t colon = event.find(':');
        long frame = 0;
        if (colon == std::string::npos || !ParseWhole(event.substr(0, colon), false, frame) ||
            frame >= kMaxTurntableFrames) {
            error = "path event \"" + event + "\" is not FRAME:KEYS or FRAME:@X,Y,Z (FRAME from 0 to " +
                    std::to_string(kMaxTurntableFrames - 1) + ")";
            return std::nullopt;
        }
        PathStep step;
        step.frame = static_cast<int>(frame);
        const std::string what = event.substr(colon + 1);
        // IsPathKey refuses '@', so a turn cannot be mistaken for keys.
        if (!what.empty() && what[0] == '@') {
            if (!ParseTurn(what.substr(1), step.turn)) {
                error = "path event \"" + event + "\": a turn is @X,Y,Z, three whole numbers of degrees";
                return std::nullopt;
            }
        } else if (what.empty() || !std::all_of(what.begin(), what.end(), IsPathKey)) {
            error = "path event \"" + event + "\" names no keys";
            return std::nullopt;
        } else {
            step.keys = what;
        }
        path.steps.push_back(step);
    }
    // Events of one frame keep the order written.
    std::stable_sort(path.steps.begin(), path.steps.end(),
                     [](const PathStep& a, const PathStep& b) { return a.frame < b.frame; });
    return path;
}

void ApplyPathSteps(const std::vector<PathStep>& steps, int frame, size_t& next) {
    // The test is <= because a process may skip frames: with steps at 0 and 5, one that draws
    // frame 3 and then 7 applies step 5 at 7.
    for (; next < steps.size() && steps[next].frame <= frame; ++next)
        for (char c : steps[next].keys) ApplyKey(std::string(1, c));
}

// path.spin is not read here: the spin comes from the scene, so a named path's spin must be there
// before the call.
std::vector<TurntableAngles> PathAngles(const TurntablePath& path, TurntableAngles start, int frames) {
    // The keys act on the scene and may load a palette: both come back.
    const Scene saved = scene;
    uint8_t dac[768];
    std::memcpy(dac, DacEntries(), sizeof dac);

    std::vector<TurntableAngles> angles;
    angles.reserve(static_cast<size_t>(std::max(frames, 0)));
    TurntableAngles a = start;
    size_t next = 0;
    for (int k = 0; k < frames; ++k) {
        // Scans with its own index, before ApplyPathSteps moves next past these steps. A turn
        // shows in its own frame: from z = 0 with spin 4, a turn of 90 at frame 2 gives 0, 4, 98,
        // 102.
        for (size_t s = next; s < path.steps.size() && path.steps[s].frame == k; ++s) {
            const TurntableAngles& t = path.steps[s].turn;
            a = {Advance(a.x, t.x), Advance(a.y, t.y), Advance(a.z, t.z)};
        }
        ApplyPathSteps(path.steps, k, next);
        angles.push_back(a);
        // Read after this frame's keys, so a spin they change first shows in frame k + 1.
        const Scene& s = scene;
        a = {Advance(a.x, s.spin_x), Advance(a.y, s.spin_y), Advance(a.z, s.spin_z)};
    }

    scene = saved;
    DacWriteIndex(0);
    for (uint8_t v : dac) DacWriteData(v);
    return angles;
}

}  // namespace vx
