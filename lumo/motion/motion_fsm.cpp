/*
 * Runs the table-driven machines: Post scans the rows in order, and one observer shared by all
 * machines hears of state changes.
 */
#include "lumo/motion/motion_fsm.h"

namespace lumo::motion {
namespace {

constinit FsmTransitionObserver observer = nullptr;

}  // namespace

bool FsmAlways(MotionFsm&, uintptr_t) { return true; }
uint32_t FsmNothing(MotionFsm&, uintptr_t) { return 0; }

void MotionFsm_setObserver(FsmTransitionObserver function) { observer = function; }

std::optional<uint32_t> MotionFsm::Post(uint8_t event, uintptr_t argument) {
  for (uint64_t i = 0; i < rowCount; ++i) {
    const sFsmRow& row = rows[i];
    // The guard is tested last, so it runs only for rows that match.
    if (row.from != currentState || row.event != event || !row.guard(*this, argument)) {
      continue;
    }
    if (machineId <= kMaxLoggedId && row.to != currentState && observer != nullptr) {
      observer(machineId, event, currentState, row.to);
    }
    // Set before the action, so an event posted from it meets the new state.
    currentState = row.to;
    return row.action(*this, argument);
  }
  return std::nullopt;
}

}  // namespace lumo::motion
