// The states that every audio node and chain passes through, in their order, and the kinds of
// step between them. A state is a four-character code; comparisons go by its ordinal.
#pragma once

#include <cstdint>

#include "base/fourcc.h"

namespace lumo::AudioNodeStates {

inline constexpr uint32_t kError = base::FourCc("err ");
inline constexpr uint32_t kInit = base::FourCc("init");
inline constexpr uint32_t kReady = base::FourCc("idle");
inline constexpr uint32_t kStateIdle = kReady;
inline constexpr uint32_t kStatePreWarm0 = base::FourCc("pw0 ");
inline constexpr uint32_t kStatePreWarm1 = base::FourCc("pw1 ");
inline constexpr uint32_t kPowered = base::FourCc("pwrd");
inline constexpr uint32_t kRunning = base::FourCc("runn");
inline constexpr uint32_t kStateUndefined = base::FourCc("undf");
inline constexpr uint32_t kZombie = base::FourCc("zomb");

/// In ordinal order.
inline constexpr uint32_t kOrder[] = {kError,         kInit,    kReady,  kStatePreWarm0,
                                      kStatePreWarm1, kPowered, kRunning};

/// -1 for a code that is no state ('undf', 'zomb' and anything else).
constexpr int Ordinal(uint32_t state) {
  for (int i = 0; i < static_cast<int>(sizeof kOrder / sizeof kOrder[0]); ++i) {
    if (kOrder[i] == state) {
      return i;
    }
  }
  return -1;
}

/// One of the five states that a client may ask for.
constexpr bool IsClientState(uint32_t state) { return Ordinal(state) >= Ordinal(kReady); }

/// One step from `current` toward `target`. From 'runn' upward, or from no state, it is 'err '.
constexpr uint32_t NextToward(uint32_t current, uint32_t target) {
  const int from = Ordinal(current);
  const int to = Ordinal(target);
  if (from < 0) {
    return kError;
  }
  if (from == to) {
    return current;
  }
  if (to < from) {
    return kOrder[from - 1];
  }
  return from + 1 < static_cast<int>(sizeof kOrder / sizeof kOrder[0]) ? kOrder[from + 1] : kError;
}

}  // namespace lumo::AudioNodeStates

namespace lumo {

/// The argument of `_performStateChange`: which step is being taken.
enum class StateChange : uint32_t {
  kUpToPreWarm0 = 1,
  kUpToPreWarm1 = 2,
  kUpToPowered = 3,
  kUpToRunning = 4,
  kDownToPowered = 104,
  kDownToPreWarm1 = 105,
  kDownToPreWarm0 = 106,
  kDownToIdle = 107,
};

struct StateChangeRow {
  StateChange type;
  uint32_t reaches;
  bool up;
};

inline constexpr StateChangeRow kStateChanges[] = {
    {StateChange::kUpToPreWarm0, AudioNodeStates::kStatePreWarm0, true},
    {StateChange::kUpToPreWarm1, AudioNodeStates::kStatePreWarm1, true},
    {StateChange::kUpToPowered, AudioNodeStates::kPowered, true},
    {StateChange::kUpToRunning, AudioNodeStates::kRunning, true},
    {StateChange::kDownToPowered, AudioNodeStates::kPowered, false},
    {StateChange::kDownToPreWarm1, AudioNodeStates::kStatePreWarm1, false},
    {StateChange::kDownToPreWarm0, AudioNodeStates::kStatePreWarm0, false},
    {StateChange::kDownToIdle, AudioNodeStates::kReady, false},
};

/// 'undf' for a type that is not in the table.
constexpr uint32_t StateOfChange(StateChange type) {
  for (const StateChangeRow& row : kStateChanges) {
    if (row.type == type) {
      return row.reaches;
    }
  }
  return AudioNodeStates::kStateUndefined;
}

/// The step that reaches `state` in that direction; false when there is none ('idle' is only
/// reached downward, 'runn' only upward).
constexpr bool ChangeFor(uint32_t state, bool up, StateChange& type) {
  for (const StateChangeRow& row : kStateChanges) {
    if (row.reaches == state &&
        (row.up == up || state == AudioNodeStates::kReady || state == AudioNodeStates::kRunning)) {
      type = row.type;
      return true;
    }
  }
  return false;
}

}  // namespace lumo
