// Timer.
#pragma once

namespace vx {

float TimerSeconds();  // seconds since midnight, as a float32

}  // namespace vx
