// The rows of the generation-6 capture filter's machine tables: a transition to a state, with or
// without the filter's action, written once for every table of the filter.
#pragma once

#include "vrm/fsm/CFSM.h"

namespace irisk::quil {

/// A transition on `event` to `destination` that runs the filter's `kMethod`.
template <auto kMethod>
constexpr vrm::sCFSMElem Go(auto event, auto destination) {
  return vrm::FSMTransition(event, destination, vrm::FSMMethod<kMethod>);
}
/// A transition without an action.
constexpr vrm::sCFSMElem Go(auto event, auto destination) {
  return vrm::FSMTransition(event, destination);
}

}  // namespace irisk::quil
