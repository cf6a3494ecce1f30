// The motion code's state machines share one table-driven engine: a machine is a table of
// transition rows, its current state and an identifier. Posting an event fires the first row of
// the current state and that event whose guard accepts; several rows for one pair are thus an
// ordered list of alternatives. The state changes before the row's action runs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace lumo::motion {

struct MotionFsm;

using FsmGuard = bool (*)(MotionFsm& machine, uintptr_t argument);
using FsmAction = uint32_t (*)(MotionFsm& machine, uintptr_t argument);

struct sFsmRow {
  uint8_t from;
  uint8_t event;
  uint8_t to;
  FsmGuard guard;
  FsmAction action;
};

bool FsmAlways(MotionFsm&, uintptr_t);
uint32_t FsmNothing(MotionFsm&, uintptr_t);

/// Told of every real change of state of a machine whose id is kMaxLoggedId or less.
using FsmTransitionObserver = void (*)(uint8_t machineId, uint8_t event, uint8_t from, uint8_t to);
void MotionFsm_setObserver(FsmTransitionObserver observer);

struct MotionFsm {
  static constexpr uint8_t kMaxLoggedId = 7;

  MotionFsm(std::span<const sFsmRow> table, uint8_t id, void* owner)
      : rows(table.data()), rowCount(table.size()), machineId(id), owner(owner) {}

  /// The action's result, or nothing when no row fired.
  std::optional<uint32_t> Post(uint8_t event, uintptr_t argument = 0);

  const sFsmRow* rows;
  uint64_t rowCount;
  uint8_t currentState = 0;
  uint8_t machineId;
  void* owner;
};

}  // namespace lumo::motion
