// The generation-6 capture filter's IR projector: the strobe type that makes the strobe a
// projector, the mode table and the pattern from which the per-frame control table is built, the
// flood frames, the projector's run state and faults, its eye-safety checks and its Doppler
// coordination with the always-on processor.

#pragma once

#include <cstdint>

#include "irisk/records/projector_mode.h"
#include "vrm/port/kernel.h"

namespace irisk {

class CMotionCaptureBase;

/// One pulse of the projector's history, kept for the safety checks and their reports.
struct sQuilPulseRecord {
  uint64_t start;   // µs
  uint32_t width;   // µs
  uint32_t period;  // µs
  uint64_t previousReadout;
  uint32_t sensorFrame;
  uint16_t currents[5];
  uint32_t frameNumber;
  uint32_t compatibility;  // the driver's code: 4096 for a flood frame
};

/// One state of the projector's power-up, as the enable's trace keeps it.
struct sQuilEnableStep {
  uint8_t state;
  uint8_t sensorFrame;  // the low byte of the count of the sensor's frames
  uint32_t time;        // µs
};

/// A line of a projector test script: a frame rate, a gain and four further values.
struct sQuilTestScriptEntry {
  uint16_t frameRate;  // 8.8
  uint16_t gain;       // 8.8
  uint16_t values[4];
};

/// The IR projector's state.
struct sQuilProjectorState {
  static constexpr int kProjectorModes = 64;
  static constexpr int kPulseHistory = 16;

  // The strobe's projector type and the flood frames that it lights.
  uint8_t projectorStrobeType_ = 0;
  bool floodFrameRequest_ = false;
  uint32_t floodFrameWords_[2] = {};
  uint8_t floodCount_ = 3;
  int32_t floodFrameParameter_ = -1;
  uint32_t projectorMinimumExposure_ = 0;

  // The projector's run and start states and its fault count.
  int projectorRunState_ = 0;  // 0 stopped, 1 running, 2 stop requested, 4 power-off requested
  int projectorStartState_ = 0;
  uint32_t projectorErrors_ = 0;

  // The Doppler check of the projector's response.
  uint32_t dopplerValue_ = 0;
  uint8_t dopplerPair_[2] = {};
  uint32_t dopplerDumpState_ = 0;
  uint32_t dopplerMinimumLead_ = 1020;  // µs + 1020, as stored
  uint32_t dopplerNextLead_ = 0;        // µs, of the next response window
  uint32_t dopplerMode_ = 255;          // 255: none running
  uint32_t dopplerType_ = 0;            // 0 stopped, 1 running
  uint32_t dopplerPendingMode_ = 0;
  uint32_t dopplerPeriodSent_ = 0;
  int16_t dopplerWindows_ = 0;
  bool dopplerWindowOpen_ = false;
  uint64_t dopplerWindowStart_ = 0;
  bool dopplerChanged_ = false;
  CMotionCaptureBase* motionLink_ = nullptr;  // to the always-on processor; null until it exists

  // The tables, guarded by `projectorLock_` against the host's commands.
  vrm::Resource projectorLock_ = 0;
  ProjectorSpec projectorSpec_ = {};
  IRProjectorControl* modeTable_ = nullptr;    // kProjectorModes entries and the off block
  uint16_t pattern_[kProjectorModes][2] = {};  // mode index, repeat; an index above 63 ends it
  IRProjectorControl* controlTable_ = nullptr;
  IRProjectorControl* ownedControlTable_ = nullptr;  // the one the filter made
  uint32_t controlCount_ = 0;                        // entries, the closing one among them
  uint32_t controlCurrent_ = 0;
  IRProjectorControl frameBlock_ = {};  // the entry of the frame being set up
  bool frameOutput_ = false;            // the projector lights the frame being set up
  bool sequenceArmed_ = false;
  uint32_t requestedModeType_ = 8;  // 8: off
  uint16_t requestedExposure_ = 0;
  uint32_t requestedLevel_ = 0;
  uint32_t levelLimit_ = 255;  // 204 for a projector colder than -4 °C
  uint32_t lastExposureWritten_ = 0;
  uint32_t projectorErrorHandling_ = 0;  // bit 0: error polling; bit 1: fault interrupt off
  int32_t lastKvStatus_ = -1;
  bool kvCheckPending_ = false;
  static inline bool powerCycled_ = false;  // a kind-7 module is power-cycled once per boot
  static constexpr uint32_t kEnableTraceEntries = 104;
  sQuilEnableStep enableTrace_[kEnableTraceEntries] = {};
  uint32_t enableTraceCount_ = 0;
  uint32_t modeCounters_[kProjectorModes] = {};
  uint32_t modeCount_[2] = {};  // property 0x509's count and its copy
  uint32_t modePosition_ = 0;   // where the count has got to
  uint64_t enableTime_ = 0;     // µs
  uint64_t projectorTick_ = 0;  // µs, of the last timer tick
  uint64_t readoutTime_ = 0;    // µs, of the last readout sync
  uint64_t firingStopped_ = 0;  // µs

  // Scripts from the host.
  uint8_t* projectorScript_ = nullptr;  // a control script loaded and not yet enabled
  IRProjectorControl* scriptTable_ = nullptr;
  uint32_t scriptCount_ = 0;
  sQuilTestScriptEntry* testTable_ = nullptr;
  uint32_t testEntries_ = 0;
  uint32_t testIndex_ = 0;

  // The safety checks.
  sQuilPulseRecord pulses_[kPulseHistory] = {};
  uint32_t pulseWrite_ = 0;
  uint32_t pulseLast_ = 0;
  uint64_t earliestPulse_ = 0;
  uint8_t consecutiveFloods_ = 0;
  uint64_t firstFlood_ = 0;
  uint8_t consecutiveOthers_ = 0;
  uint64_t firstOther_ = 0;
  uint64_t onTime_[8] = {};  // µs, by the frame's currents; the last while not firing
  uint32_t projectorErrorCount_ = 0;
  uint32_t errorWords_[2] = {};
  uint32_t throttleWord_ = 0;
  uint32_t overcurrentWindow_ = 0;  // frames since the first over-current event; 0 closed
  uint32_t overcurrentEvents_ = 0;
  uint8_t depthFlag_ = 0;  // the depth engine finds something too close
  uint32_t depthMode_ = 0;
  uint32_t depthNumber_ = 0;
  uint8_t dopplerFlag_ = 0;  // the Doppler service finds the device in a pocket
  uint8_t dopplerFailures_ = 0;
  uint16_t hazardCounter_ = 0;
  uint16_t hazardMaxFlood_ = 0xFFFF;
  uint16_t hazardMaxOther_ = 0xFFFF;
  uint32_t safetyState_ = 0;  // 0 clear, 1 counting, 3 off
  uint32_t depthDetections_ = 0;
  uint32_t dopplerDetections_ = 0;
  uint32_t safetyOffCount_ = 0;
  uint64_t earliestDetection_ = 0;
  uint64_t lastDetection_ = 0;
  uint64_t lastSafetyOff_ = 0;
};

}  // namespace irisk
