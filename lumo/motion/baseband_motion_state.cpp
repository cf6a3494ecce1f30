/*
 * Looks the whole class value up in a fixed table and returns that row's state, or 1 when no row
 * matches.
 */
#include "lumo/motion/baseband_motion_state.h"

namespace lumo::motion {
namespace {

struct ClassState {
  uint32_t activityClass;
  uint8_t state;
};
// Rows match by equality, not bit by bit: 12 gives 4, but 8 alone has no row and gives 1.
constexpr ClassState kClassStates[] = {
    {16, 2},      {32, 2},      {64, 2},      {1, 0},        {2, 0},       {12, 4},
    {0x100, 3},   {0x200, 3},   {0x1000, 3},  {0x2000, 3},   {0x3000, 3},  {0x4000, 3},
    {0x61000, 3}, {0x71000, 3}, {0x81000, 3}, {0x90040, 2},  {0xA0040, 2}, {0xB0010, 2},
    {0xC0010, 2}, {0xD000C, 4}, {0xE000C, 4}, {0x100000, 4},
};

}  // namespace

uint32_t BasebandMotionState(bool valid, uint32_t activityClass) {
  if (!valid) {
    return 1;
  }
  for (const ClassState& row : kClassStates) {
    if (row.activityClass == activityClass) {
      return row.state;
    }
  }
  return 1;
}

}  // namespace lumo::motion
