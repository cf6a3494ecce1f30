// The checks of the state record that most of the tracker's calls make first.
#pragma once

#include "irisk/scene/tracker/trk_records.h"

namespace irisk {

/// True for version 1; otherwise logs the version found and returns false.
bool acTrkCheckVersion(const AcTrkNodeState& state);

/// Ready or pre-processed: the states in which the tracker may start, schedule or restart.
inline bool acTrkReadyOrPreProcessed(const AcTrkNodeState& state) {
  return (state.state | 8) == kAcTrkNodeState_PreProcessed;
}

/// The track count and every live track's slot lie within the record's ten entries. A record that
/// a debug restore brought back from a file may hold anything there; the tracker's own steps never
/// leave it otherwise.
bool acTrkTracksInRange(const AcTrkNodeState& state);

}  // namespace irisk
