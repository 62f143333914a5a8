// The program's state back to its start, so that a test (or a host that
// runs the program again) begins clean.
#pragma once

namespace vx {

// The scene (ResetScene), the colour registers, the render path (the best
// this build has), the frame's threads and how much work they share, the limits of a reader's child, the options for dropped
// files, the screenshot folder and the viewer's detail. The loop's own
// state is not here: RunLoop and a host's BeginLoop start it afresh.
void ResetProgramState();

}  // namespace vx
