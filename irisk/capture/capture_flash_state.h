// What the capture core keeps of the flash sequence of a still capture: the flash machine and its
// request, what the exposure result gives the flash, the main flash's countdown, the pre-flash's
// times, and what the focus and white-balance filters have told the machine. All of it is used
// on the serving task.

#pragma once

#include <cstdint>

#include "irisk/capture/capture_state.h"
#include "irisk/records/capture_params.h"

namespace vrm {
struct sFSM;
}  // namespace vrm

namespace irisk {

/// The capture core's flash state; the core takes it in as a base.
struct sCaptureCoreFlashState {
 protected:
  /// What the exposure result gives the flash: the main and pre-flash currents, the strobe's
  /// load limit (its low half an automatic main level), and the main flash's timing in µs.
  struct sFlashBlock {
    uint32_t mainCurrent[2];
    uint32_t preflashInput[2];
    uint32_t loadLimit;
    uint8_t externalTiming;
    uint32_t flashOn;
    uint32_t exposure;
    uint32_t unused;
    uint32_t margin;
  };
  vrm::sFSM* flashFsm_ = nullptr;
  char flashFsmName_[kCaptureMachineName] = {};
  sCICFlashParam flashParam_ = {};
  sFlashBlock flashBlock_ = {};
  bool mainFlashPending_ = false;
  uint16_t mainFlashCountdown_ = 0;
  bool mainFlashAESkip_ = false;
  uint32_t strobeMaxLoad_ = 0;
  // Whether the exposure result under way carries the exposure filter's fields after its record,
  // the flash's among them; a shorter result is one frame's record alone.
  bool resultExtended_ = false;
  uint64_t preflashStart_ = 0;
  uint64_t preflashEnd_ = 0;

  // What the flash state machine is told of the focus and white balance of a flash capture.
  bool flashAFDone_ = false;
  bool flashAWBDone_ = false;
};

}  // namespace irisk
