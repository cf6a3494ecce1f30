// What the capture core keeps of its IR projector: the script, look-up and control tables that the
// frame loop steps through one entry a frame, the run state, the record of every pulse, the
// Doppler window's exchange with the always-on processor, and the eye-safety counters that switch
// the pulses off. Everything here is used on the serving task, except the Doppler window's time,
// which the projector timer's interrupt writes.

#pragma once

#include <cstddef>
#include <cstdint>

#include "irisk/records/projector_mode.h"
#include "vrm/pools/pooled.h"

namespace irisk {

class CISPTimer;
class CMotionCaptureBase;

/// The capture core's projector state; the core takes it in as a base, and its projector files
/// are those that use it.
struct sCaptureCoreProjectorState {
  static constexpr uint32_t kProjectorModes = 64;
  static constexpr int kPulseRecords = 16;
  static constexpr size_t kSafetyHistoryBytes = 64;
  /// One pulse as the configuration check saw it.
  struct sProjectorPulse {
    uint64_t start;           // µs
    uint64_t previousRVSync;  // µs
    uint32_t width;           // µs
    uint32_t framePeriod;     // µs
    uint32_t sensorExposure;  // µs, as the sensor reports it
    uint16_t currents[5];
    uint16_t frameCount;
    uint16_t patternId;
  };
  static_assert(sizeof(sProjectorPulse) == 48);
  /// What the debug agent must give to switch the Doppler window off.
  static constexpr uint32_t kDopplerConfirmation = 0x0D15AB1E;
  /// Run states of the projector.
  enum eProjectorRun : uint8_t {
    kProjectorStopped = 0,
    kProjectorRunning = 1,
    kProjectorStopRequested = 2,
    kProjectorPowerOffRequested = 4,
  };

 protected:
  // Projector scripts and the control table they become.
  vrm::CPooledResource* projectorLock_ = nullptr;  // taken with the first script
  IRProjectorControl* scriptTable_ = nullptr;      // a loaded script, until enabled
  uint32_t scriptCount_ = 0;
  sProjectorMiscEntry* miscTable_ = nullptr;
  uint32_t miscCount_ = 0;
  uint32_t miscIndex_ = 0;
  uint16_t miscPendingRate_ = 0;  // 8.8, the rate the sensor takes at its next frame
  IRProjectorControl* controlTable_ = nullptr;
  uint32_t controlCount_ = 0;
  uint32_t controlIndex_ = 0;
  IRProjectorControl controlInUse_ = {};  // the entry of the current frame

  // The projector's run, its look-up table and sequence, and the record of its pulses.
  CMotionCaptureBase* motionLink_ = nullptr;  // the link to the always-on processor, when made
  bool projectorAllowed_ = false;
  uint8_t projectorRun_ = kProjectorStopped;
  bool sequenceOn_ = false;
  bool statusPending_ = false;
  int32_t lastStatus_ = -1;
  // -1 while the projector's fault interrupt is enabled; the per-frame control then also reads
  // the driver's latches.
  int32_t projectorInterrupt_ = 0;
  IRProjectorControl* lut_ = nullptr;           // the modes, then the default and the spare entry
  uint16_t sequence_[kProjectorModes][2] = {};  // {mode index, count}; an index above 63 ends it
  ProjectorSpec spec_ = {};
  uint32_t specLines_ = 0;  // the projector record's exposure in sensor lines
  CISPTimer* projectorTimer_ = nullptr;
  bool projectorTimerMark_ = false;  // the timer was started by the stream's start
  uint32_t throttleWord_ = 0;        // bit 31: not yet reported
  uint32_t errorWords_[2] = {};
  sProjectorPulse pulses_[kPulseRecords] = {};
  uint32_t pulseWrite_ = 0;
  uint32_t pulseLatest_ = 0;
  uint64_t previousRVSyncUs_ = 0;
  uint64_t firstPulseStart_ = 0;
  uint64_t latestPulseStart_ = 0;
  uint32_t configExposure_ = 0;
  uint64_t latchTime_ = 0;  // µs; 0 until a configuration check noted one
  uint32_t framePeriodUs_ = 0;
  uint32_t floodCount_ = 0;
  uint32_t regularCount_ = 0;
  uint64_t firstFloodStart_ = 0;
  uint64_t firstRegularStart_ = 0;
  uint64_t usage_[8] = {};  // µs by kind of pulse; the last the idle time
  uint64_t idleStart_ = 0;
  uint64_t deviceOnTime_ = 0;
  uint8_t brightnessLimit_ = 255;
  uint32_t projectorStartType_ = 8;         // the start-exposure request's projector mode
  static inline bool powerCycled_ = false;  // the projector's rail is cycled once a boot
  // Doppler window.
  uint32_t dopplerState_ = 255;
  uint32_t dopplerPending_ = 255;
  uint32_t lastPeriodSent_ = 0;
  bool dopplerSent_ = false;
  bool dopplerLinkStarted_ = false;
  uint16_t dopplerStopCounter_ = 0;
  uint64_t dopplerWindowTime_ = 0;  // µs, written by the timer's interrupt
  uint32_t dopplerLead_ = 0;
  uint32_t dopplerWindow_ = 2020;  // the Doppler window word, us
  uint32_t dopplerOverride_ = 0;
  uint32_t dopplerValue_ = 0;
  // Safety.
  uint8_t safetyState_ = 0;  // 0 normal, 1 counting pulses, 3 off by safety
  uint8_t tooClose_ = 0;
  uint16_t tooCloseDetail_ = 0;
  uint32_t tooCloseCount_ = 0;
  uint8_t pocket_ = 0;
  uint8_t dopplerFailures_ = 0;
  uint16_t pulseCounter_ = 0;
  uint16_t floodLimit_ = 0xFFFF;
  uint16_t regularLimit_ = 0xFFFF;
  uint32_t offCount_ = 0;
  uint32_t depthCauses_ = 0;
  uint32_t dopplerCauses_ = 0;
  int64_t earliestDetection_ = -1;
  int64_t countedDetection_ = -1;  // the detection time at the first counted pulse
  uint64_t lastDetected_ = 0;
  uint64_t lastOff_ = 0;
  uint8_t safetyHistory_[kSafetyHistoryBytes] = {};
  uint32_t overcurrentFrames_ = 0;
  uint32_t overcurrentReports_ = 0;

 public:
  uint32_t DopplerWindow() const { return dopplerWindow_; }
  uint32_t ScriptEntries() const { return scriptCount_; }
  const IRProjectorControl* ScriptTable() const { return scriptTable_; }
  uint32_t MiscEntries() const { return miscCount_; }
  const sProjectorMiscEntry* MiscTable() const { return miscTable_; }
  const IRProjectorControl* ControlTable() const { return controlTable_; }
  uint32_t ControlEntries() const { return controlCount_; }
  uint32_t ControlIndex() const { return controlIndex_; }
  uint8_t ProjectorRunState() const { return projectorRun_; }
  bool SequenceOn() const { return sequenceOn_; }
  const IRProjectorControl* ProjectorLUT() const { return lut_; }
  const uint16_t (&ProjectorSequence() const)[kProjectorModes][2] { return sequence_; }
  uint8_t SafetyState() const { return safetyState_; }
  const IRProjectorControl& ShadowEntry() const { return controlInUse_; }
  const sProjectorPulse& PulseRecord(int index) const { return pulses_[index & 15]; }
  uint64_t UsageTotal(int index) const { return usage_[index & 7]; }
};

}  // namespace irisk
