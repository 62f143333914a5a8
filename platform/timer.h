// Timer.
#pragma once

namespace vx {

float TimerSeconds();  // seconds since midnight, as a float32

// Waits for the next frame of a loop paced at fps frames a second: frames
// start 1/fps s apart, and one that ran late starts the next period at
// once. fps 0 (or less): returns at once.
void PaceFrame(int fps);

}  // namespace vx
