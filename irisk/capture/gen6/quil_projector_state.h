// The generation-6 capture filter's IR projector: the strobe type that makes the strobe a
// projector, the flood frames, the projector's run state and faults, and its Doppler check.

#pragma once

#include <cstdint>

namespace irisk {

/// The IR projector's state.
struct sQuilProjectorState {
  // The strobe's projector type and the flood frames that it lights.
  uint8_t projectorStrobeType_ = 0;
  bool floodFrameRequest_ = false;
  uint32_t floodFrameWords_[2] = {};
  uint8_t floodCount_ = 3;
  int32_t floodFrameParameter_ = -1;
  uint32_t projectorMinimumExposure_ = 0;

  // The projector's run and start states and its fault count.
  int projectorRunState_ = 0;
  int projectorStartState_ = 0;
  uint32_t projectorErrors_ = 0;

  // The Doppler check of the projector's response.
  uint32_t dopplerValue_ = 0;
  uint8_t dopplerPair_[2] = {};
  uint32_t dopplerDumpState_ = 0;
  uint32_t dopplerMinimumLead_ = 1020;  // µs + 1020, as stored
  uint32_t dopplerNextLead_ = 0;        // µs, of the next response window
};

}  // namespace irisk
