/*
 * Two checks on the caller-owned tracker state, which preProcess makes before it uses the track
 * count or slots as array bounds and indices.
 */
#include "irisk/scene/tracker/trk_state.h"

#include "vrm/log/report.h"

namespace irisk {

bool acTrkCheckVersion(const AcTrkNodeState& state) {
  if (state.version == kAcTrkNodeStateVersion) {
    return true;
  }
  VRM_LOG_ERROR("Incorrect trk node state version (%u vs %u)\n", state.version,
                kAcTrkNodeStateVersion);
  return false;
}

bool acTrkTracksInRange(const AcTrkNodeState& state) {
  // Tested first, because the loop indexes tracks[] up to this count; 10 passes, 11 fails.
  if (state.trackCount > kAcTrkMaxTracks) {
    return false;
  }
  for (uint32_t t = 0; t < state.trackCount; ++t) {
    const int32_t slot = state.tracks[t].slot;
    // A live track still at -1, no slot given, fails too: slots index the per-slot crop jobs.
    if (slot < 0 || slot >= static_cast<int32_t>(kAcTrkMaxTracks)) {
      return false;
    }
  }
  return true;
}

}  // namespace irisk
