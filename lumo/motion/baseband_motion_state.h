// The coarse motion state, 0 to 4, that the baseband gets for the activity classifier's result; 1
// also stands for anything unclassified.
#pragma once

#include <cstdint>

namespace lumo::motion {

/// `valid` is the classifier's own flag; an invalid result is unclassified.
uint32_t BasebandMotionState(bool valid, uint32_t activityClass);

}  // namespace lumo::motion
