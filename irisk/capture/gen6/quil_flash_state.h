// The generation-6 capture filter's flash sequence: the host's flash request, the countdown of the
// main-flash frames, and what the sequence changed (the photometer rail, the stabilisation mode)
// that must be put back when it ends or is stopped.

#pragma once

#include <cstdint>

#include "irisk/records/capture_params.h"

namespace irisk {

/// The flash request and the sequence's own marks.
struct sQuilFlashState {
  sCICFlashParam flashParam_ = {};      // as the flash command gave it
  uint32_t strobeMaxLoad_ = 0;          // the last maximum load applied to the strobe
  bool flashFired_ = false;             // the main-flash delay ran out: the main flash is under way
  bool mainFlashAEWait_ = false;        // the main flash waits for a context switch to complete
  bool flashRailOff_ = false;           // the sequence switched the photometer rail off
  bool flashOisSwitched_ = false;       // the sequence switched the stabilisation mode
  bool flashPreflashLit_ = false;       // the strobe's pre-flash is on
  bool flashMainArmed_ = false;         // the strobe is armed for its main flash, or firing it
  bool flashOutRaised_ = false;         // the sensor's flash request line is up
  uint16_t mainFlashCounter_ = 0;       // frames of the main flash still to come
  uint32_t mainFlashCurrents_[2] = {};  // the two LED currents of the main flash
  // The flash-on window: the strobe is lit for `flashOnTime_` µs ending `flashOnMargin_` µs
  // before the end of an exposure of `flashOnExposure_` µs. Off unless set.
  bool flashOnWindow_ = false;
  uint32_t flashOnTime_ = 0;
  uint32_t flashOnExposure_ = 0;
  uint32_t flashOnMargin_ = 0;
  uint64_t preflashTime_ = 0;     // ISP time code of the last pre-flash start
  uint64_t preflashOffTime_ = 0;  // and of its end
};

}  // namespace irisk
