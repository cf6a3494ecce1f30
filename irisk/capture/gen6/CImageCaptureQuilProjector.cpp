// The IR projector of a depth camera: a table of up to 64 projector modes, a repeating pattern of
// those modes from which a per-frame control table is built, the programming of each frame's
// pulse and of the sensor exposure that must match it, and the projector's start, enable and stop.
// Only strobes of kinds 4 and 5 are projectors; for any other strobe every operation here does
// nothing. The host-metadata section and the host's scripts have files of their own.
//
// The tables change on the host's commands and are read by the per-frame control: both hold
// `projectorLock_`.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CRPCClient.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/capture/CImageCaptureCore.h"
#include "irisk/capture/gen6/CImageCaptureQuil.h"
#include "irisk/capture/gen6/quil_projector_control.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/frontend/CISPTimer.h"
#include "irisk/records/ae_metadata.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CRTOSObjectPool.h"

namespace irisk {

using namespace quil_projector;

namespace {

/// A table word of a mode merged with the mode's own: its special values stand for the projector
/// record's.
uint32_t MergeCurrent(uint32_t value, uint32_t table, int group, const ProjectorSpec& spec,
                      const char* name) {
  if (value == kKeep) {
    return table;
  }
  if (value == kDefaultCurrent) {
    return spec.defaultCurrent[group];
  }
  if (value == kMaximumCurrent) {
    if (spec.maxCurrent[group] == 0) {
      vrm::CLogger::Print("%s: Wirrel max current unavailable. Set as ZERO.\n", name);
    }
    return spec.maxCurrent[group];
  }
  return value;
}

uint32_t MergeDelay(uint32_t value, uint32_t table, int group, const ProjectorSpec& spec) {
  if (value == kKeep) {
    return table;
  }
  constexpr int kFloodGroup = 2;
  if (value == kMaximumCurrent) {
    return group == kFloodGroup ? spec.floodPulseWidth : 0;
  }
  if (value == kHalfFloodWidth) {
    return group == kFloodGroup ? spec.floodPulseWidth / 2 : 0;
  }
  return value;
}

}  // namespace
bool CImageCaptureQuil::ProjectorPresent() const { return IsProjector(); }

void CImageCaptureQuil::ProjectorReset() {
  ProjectorOptions() = kResetFlags;
  sequenceArmed_ = false;
  controlTable_ = nullptr;
  controlCount_ = controlCurrent_ = 0;
  projectorRunState_ = 0;
  projectorSpec_ = {};
  requestedModeType_ = kModeOff;
  dopplerMinimumLead_ = kResponseLeadReset;
  dopplerNextLead_ = 0;
  dopplerWindowOpen_ = false;
  levelLimit_ = kLevelLimit;
  lastKvStatus_ = -1;
  projectorErrorHandling_ = 0;
}

void CImageCaptureQuil::ProjectorInit() {
  if (!ProjectorPresent()) {
    return;
  }
  if (projectorLock_ == 0 && vrm::CResourcePool::instance != nullptr) {
    projectorLock_ = vrm::CResourcePool::instance->Acquire();
  }
  ProjectorSpecGet(&projectorSpec_);
  if (modeTable_ == nullptr) {
    modeTable_ = new IRProjectorControl[kProjectorModes + 1]();
  }
  auto* defaults = new ProjectorMode[kProjectorModes]();
  const uint32_t count = std::min<uint32_t>(
      strobe_->GetProjectorDefaultLUT(defaults, kProjectorModes), kProjectorModes);
  for (uint32_t i = 0; i < count; ++i) {
    ProjectorLUTUpdate(&defaults[i], i, defaults[i].slot);
  }
  delete[] defaults;
  // The off block: the first mode, as a frame.
  IRProjectorControl& off = modeTable_[kProjectorModes];
  off = modeTable_[0];
  off.mode.control = kKindFrame;
  off.pulseWidth = strobe_->GetPrimaryPulseWidth(&off.mode);
  ProjectorSafetyReset();
  std::fill(std::begin(modeCounters_), std::end(modeCounters_), kProjectorModes);
}

void CImageCaptureQuil::ProjectorRelease() {
  ProjectorReset();
  delete[] modeTable_;
  modeTable_ = nullptr;
  delete[] scriptTable_;
  scriptTable_ = nullptr;
  delete[] testTable_;
  testTable_ = nullptr;
  delete[] projectorScript_;
  projectorScript_ = nullptr;
  ProjectorTableFree();
  if (projectorLock_ != 0 && vrm::CResourcePool::instance != nullptr) {
    vrm::CResourcePool::instance->Return(projectorLock_);
  }
  projectorLock_ = 0;
}

void CImageCaptureQuil::ProjectorTableFree() {
  delete[] ownedControlTable_;
  ownedControlTable_ = nullptr;
  controlTable_ = nullptr;
  controlCount_ = controlCurrent_ = 0;
}

int CImageCaptureQuil::ProjectorSpecGet(ProjectorSpec* spec) {
  if (!ProjectorPresent() || sensor_ == nullptr || spec == nullptr) {
    return 1;
  }
  strobe_->GetProjectorSpec(spec);
  spec->minExposureClocks =
      static_cast<uint32_t>(uint64_t{spec->minExposureUs} * sensor_->MainClockGet() / 1000000);
  projectorMinimumExposure_ = spec->minExposureClocks;
  return 0;
}

void CImageCaptureQuil::ProjectorLUTUpdate(const ProjectorMode* mode, uint32_t index,
                                           uint32_t slot) {
  if (index >= kProjectorModes) {
    vrm::CLogger::Print("%s: Invalid projector mode index %d\n", "ProjectorLUTUpdate",
                        static_cast<int>(index));
    return;
  }
  if (modeTable_ == nullptr || mode == nullptr || !ProjectorPresent()) {
    return;
  }
  CProjectorLock lock(projectorLock_);
  ProjectorSpecGet(&projectorSpec_);
  IRProjectorControl& entry = modeTable_[index];
  const uint32_t flags = mode->firstWord;
  if ((flags & kFlagKeepEntry) == 0) {
    if (mode->control != kKeep) {
      entry.mode.control = mode->control;
    }
    if (mode->slot != kKeep) {
      entry.mode.slot = mode->slot;
    }
    for (int g = 0; g < 5; ++g) {
      const auto& in = mode->groups[g];
      auto& out = entry.mode.groups[g];
      out.current = MergeCurrent(in.current, out.current, g, projectorSpec_, Name());
      // The second word of a group is its on-time, the third its delay.
      out.delay = in.delay == kKeep ? out.delay : in.delay;
      out.width = MergeDelay(in.width, out.width, g, projectorSpec_);
    }
    entry.flags |= kEntryValid;
    entry.pulseWidth = strobe_->GetPrimaryPulseWidth(&entry.mode);
  }
  if ((flags & kFlagKeepTiming) == 0 && (entry.flags & kEntryValid) != 0) {
    entry.mode.firstWord = flags & kTimingMask;
  }
  if ((flags & kFlagAssignSlot) != 0 && mode->slot < kProjectorModes) {
    pattern_[mode->slot][0] = static_cast<uint16_t>(index);
    pattern_[mode->slot][1] = static_cast<uint16_t>(slot);
  }
  if ((ProjectorOptions() & kOptionTablePrints) != 0) {
    const auto& g = entry.mode.groups;
    vrm::CLogger::Print("%s - [%d]:  %d, {%d %d, %d}, {%d, %d, %d}, {%d, %d, %d}, {%d, %d, %d}\n",
                        Name(), static_cast<int>(index), static_cast<int>(entry.pulseWidth),
                        g[0].current, g[0].delay, g[0].width, g[1].current, g[1].delay, g[1].width,
                        g[2].current, g[2].delay, g[2].width, g[3].current, g[3].delay, g[3].width);
  }
}

void CImageCaptureQuil::ProjectorPatternSet(const uint16_t* indices, const uint16_t* repeats,
                                            uint32_t entries) {
  CProjectorLock lock(projectorLock_);
  for (uint32_t i = 0; i < std::min<uint32_t>(entries, kProjectorModes); ++i) {
    pattern_[i][0] = indices[i];
    pattern_[i][1] = repeats[i];
    if (indices[i] >= kProjectorModes) {
      break;
    }
  }
}

uint32_t CImageCaptureQuil::ProjectorPatternSize() const {
  uint32_t size = 0;
  for (const auto& slot : pattern_) {
    if (slot[0] >= kProjectorModes) {
      break;
    }
    const IRProjectorControl& mode = modeTable_[slot[0]];
    if ((mode.mode.control & kKindSkip) == 0) {
      size += slot[1];
    }
  }
  return size;
}

void CImageCaptureQuil::ProjectorBuildCtrlTbl() {
  if (modeTable_ == nullptr) {
    return;
  }
  const uint32_t size = ProjectorPatternSize();
  if (size == 0) {
    ProjectorStop(false);
    return;
  }
  // One more for the closing entry.
  auto* table = new IRProjectorControl[size + 1]();
  uint32_t n = 0;
  int32_t loopStarts[2] = {-1, -1};
  for (const auto& slot : pattern_) {
    if (slot[0] >= kProjectorModes) {
      break;
    }
    const IRProjectorControl& mode = modeTable_[slot[0]];
    const uint32_t kind = mode.mode.control;
    if ((kind & kKindSkip) != 0) {
      continue;
    }
    if (slot[1] == 0) {
      std::swap(loopStarts[0], loopStarts[1]);
      continue;
    }
    if ((kind & kKindLoopClose) != 0 && loopStarts[0] >= 0) {
      IRProjectorControl& start = table[loopStarts[0]];
      start.repeat = slot[1];
      start.index = static_cast<uint32_t>(loopStarts[0]);
      loopStarts[0] = -1;
      continue;
    }
    for (uint32_t copy = 0; copy < slot[1] && n < size; ++copy) {
      IRProjectorControl& entry = table[n++];
      entry = mode;
      entry.mode.control = kKindFrame;
      entry.index = copy;
      entry.useCount = mode.pulseWidth;
    }
  }
  ProjectorCtrlUpdate(table, n);
}

void CImageCaptureQuil::ProjectorCtrlUpdate(IRProjectorControl* table, uint32_t size) {
  // The entry after the last: the current one of a previous table, so that the frame being set
  // up stays as it was, or the first with its currents off when the exposure is longer.
  IRProjectorControl& closing = table[size];
  if (controlTable_ != nullptr && controlCurrent_ < controlCount_) {
    closing = controlTable_[controlCurrent_];
  } else if (streaming_ && meta_ != nullptr && table[0].pulseWidth < meta_->ae.exposureTimeUs) {
    closing = table[0];
    for (auto& group : closing.mode.groups) {
      group.current = 0;
    }
  } else {
    closing = table[0];
  }
  closing.repeat = kClosing;
  ProjectorTableFree();
  ownedControlTable_ = table;
  controlTable_ = table;
  controlCount_ = size;
  controlCurrent_ = 0;
}

int CImageCaptureQuil::ProjectorSeqCreate(bool arm) {
  if (!ProjectorPresent()) {
    return -1;
  }
  CProjectorLock lock(projectorLock_);
  ProjectorBuildCtrlTbl();
  sequenceArmed_ = arm && controlTable_ != nullptr;
  return controlTable_ != nullptr ? 0 : -1;
}

void CImageCaptureQuil::ProjectorPowerOn() {
  if (!ProjectorPresent()) {
    return;
  }
  {
    CProjectorLock lock(projectorLock_);
    strobe_->AllowOn();
    if (controlTable_ == nullptr) {
      ProjectorBuildCtrlTbl();
    }
    sequenceArmed_ = controlTable_ != nullptr;
  }
  if (streaming_) {
    uint8_t state = 0;
    strobe_->ProjectorState(false, &state);
    if (state == kStateIdle || state == kStateActive) {
      VRM_WARNING_AT(DbgLevel(), "Projector already in idle/active state\n");
    } else {
      ProjectorDeviceControl(true, 0);
    }
  }
}

void CImageCaptureQuil::ProjectorPowerOff() {
  // The next frame's configuration check powers it down.
  projectorRunState_ = 4;
  frameOutput_ = false;
}

void CImageCaptureQuil::ProjectorStart() {
  if (!ProjectorPresent()) {
    return;
  }
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  if (ispTimers_[1] == nullptr && configurator != nullptr) {
    ispTimers_[1] = configurator->ISPTimerGet();
    vrm::CLogger::Print("Projector timer: %p (%zu %f %llu)\n", static_cast<void*>(ispTimers_[1]),
                        static_cast<size_t>(channel_), 0.0,
                        static_cast<unsigned long long>(IspTimeCodeGet() / kTicksPerMicrosecond));
  }
  dopplerMode_ = 255;
  controlCurrent_ = 0;
  dopplerNextLead_ = 0;
  dopplerWindowOpen_ = false;
  if ((ProjectorOptions() & kOptionStartPrints) != 0) {
    vrm::CLogger::Print("ProjectorStart - @ %llu uS\n",
                        static_cast<unsigned long long>(IspTimeCodeGet() / kTicksPerMicrosecond));
  }
  strobe_->Reset();
  if ((ProjectorOptions() & kOptionSetRecovery) != 0) {
    strobe_->SetErrorRecovery((ProjectorOptions() & kOptionRecoveryValue) != 0);
  }
  sProjectorTemperature temperature = {};
  strobe_->ProjectorTemperatureReadGet(&temperature);
  const float t = temperature.temperature[0];
  levelLimit_ = t < kColdTemperature && t != kUnreadTemperature ? kColdLevelLimit : kLevelLimit;
  if (!sequenceArmed_ || strobe_->IsPowerOn() != 0) {
    if (sequenceArmed_ && controlTable_ != nullptr) {
      const IRProjectorControl& entry = controlTable_[controlCurrent_];
      if (meta_ != nullptr) {
        meta_->ae.projector = entry.mode;
      }
      strobe_->ProjectorModeControl(&entry.mode);
      if (sensor_ != nullptr && sensor_->ExposureTimeUpdate(entry.pulseWidth) != 0) {
        vrm::CLogger::Print("ProjectorStart ExposureTimeUpdate FAILed.\n");
      } else {
        lastExposureWritten_ = entry.pulseWidth;
      }
    } else if (!sequenceArmed_) {
      ProjectorMode* metaMode = meta_ != nullptr ? &meta_->ae.projector : nullptr;
      const uint32_t limit = requestedModeType_ == kModeFlood ? levelLimit_ : requestedLevel_;
      if (requestedModeType_ != kModeOff) {
        strobe_->ProjectorModeControl(static_cast<eStrobeType>(requestedModeType_), 0, limit,
                                      requestedExposure_, metaMode);
        ProjectorAddFloodFrame();
      } else {
        strobe_->ProjectorModeControl(static_cast<eStrobeType>(kModeOff), 0, limit,
                                      lastExposureWritten_, metaMode);
      }
      requestedModeType_ = kModeOff;
    }
    ProjectorDeviceControl(true, 0);
    ProjectorSpecGet(&projectorSpec_);
  } else {
    ProjectorDeviceControl(true, 0);
  }
  ProjectorDopplerStart();
  projectorRunState_ = 1;
  strobe_->StrobePulseCountGet(true);
}

void CImageCaptureQuil::ProjectorStop(bool emergency) {
  if (!ProjectorPresent()) {
    return;
  }
  sequenceArmed_ = false;
  frameOutput_ = false;
  // Whatever the reason, the stopped projector fires no more pulses.
  ProjectorMode off = {};
  strobe_->ProjectorModeControl(static_cast<eStrobeType>(kModeOff), 0, levelLimit_,
                                lastExposureWritten_, &off);
  ProjectorDeviceControl(false, emergency ? 6u : 0u);
  if (emergency) {
    strobe_->EnterProtectionMode(false, 0);
    ProjectorErrorFilter(-1);
  }
  if (CISPTimer* timer = ispTimers_[1]) {
    timer->Stop();
    if (CSystemConfigurator* configurator = CSystemConfigurator::instance) {
      configurator->ISPTimerReturn(timer);
    }
    ispTimers_[1] = nullptr;
  }
  projectorRunState_ = 0;
}

void CImageCaptureQuil::ProjectorControlStep() {
  IRProjectorControl& entry = controlTable_[controlCurrent_];
  entry.useCount = frameBlock_.useCount;
  frameBlock_ = entry;
  ++frameBlock_.useCount;
  if (meta_ != nullptr) {
    meta_->ae.projector = entry.mode;
  }
  if (sequenceArmed_) {
    const bool fits = entry.pulseWidth >= lastExposureWritten_ ||
                      (lastExposureWritten_ == 0 && meta_ != nullptr &&
                       entry.pulseWidth >= meta_->ae.exposureTimeUs);
    if (fits) {
      ProjectorMode mode = entry.mode;
      mode.control = kKindFrame;
      mode.slot = lastExposureWritten_;
      strobe_->ProjectorModeControl(&mode);
      ProjectorDeviceControl(true, 1);
      enableTime_ = IspTimeCodeGet() / kTicksPerMicrosecond;
      frameOutput_ = true;
    } else {
      frameOutput_ = false;
    }
  }
  // The next entry: a loop entry jumps back while its repeats last (-1: for ever).
  if (entry.repeat != kClosing) {
    uint32_t next = (controlCurrent_ + 1) % std::max<uint32_t>(controlCount_, 1);
    IRProjectorControl& candidate = controlTable_[next];
    if (candidate.mode.control == kKindLoop) {
      if (candidate.repeat != 0) {
        if (candidate.repeat > 0) {
          --candidate.repeat;
        }
        next = std::min(candidate.index, controlCount_ - 1);
      } else {
        next = (next + 1) % controlCount_;
      }
    }
    controlCurrent_ = next;
  }
  const uint32_t pulse = controlTable_[controlCurrent_].pulseWidth;
  if (pulse != lastExposureWritten_ && pulse != 0 && sensor_ != nullptr) {
    if (sensor_->ExposureTimeUpdate(pulse) != 0) {
      vrm::CLogger::Print("ProjectorControl ExposureTimeUpdate FAILed.\n");
    } else {
      lastExposureWritten_ = pulse;
    }
  }
}

void CImageCaptureQuil::ProjectorControl(eProjectorTable table) {
  if (!ProjectorPresent()) {
    return;
  }
  {
    CProjectorLock lock(projectorLock_);
    if (overcurrentWindow_ != 0) {
      ++overcurrentWindow_;
    }
    ProjectorSafetyCheck();
    // The driver's faults are polled whether or not the safety check turned the projector off.
    if ((projectorErrorHandling_ & kPollErrors) != 0) {
      ProjectorErrorFilter(-1);
    }
    if (table == eProjectorTable::kStep && controlTable_ != nullptr && controlCount_ != 0) {
      ProjectorControlStep();
    }
  }
  // With the link to the always-on processor the module's temperature chip behind it is read too;
  // the thermistors always are, for the overheat check.
  sProjectorTemperature temperature = {};
  if ((ProjectorOptions() & kOptionNoDoppler) == 0 && motionLink_ != nullptr &&
      (dopplerChanged_ || controlTable_ != nullptr)) {
    temperature.metaWord = kTemperatureChipRead;
  }
  dopplerChanged_ = false;
  strobe_->ProjectorTemperatureReadGet(&temperature);
  constexpr uint16_t kTemperatureFlags[3] = {0x200, 0x400, 0x800};
  const bool set[3] = {(temperature.status & 2) != 0, (temperature.status & 4) != 0,
                       (temperature.status2 & 2) != 0};
  for (int i = 0; i < 3; ++i) {
    if (set[i]) {
      frameErrorFlags_ |= kTemperatureFlags[i];
    }
  }
  if (meta_ != nullptr) {
    meta_->quil.projectorResult = static_cast<uint16_t>(temperature.metaWord);
  }
}

void CImageCaptureQuil::ProjectorEnableTrace(uint8_t state) {
  if (enableTraceCount_ < kEnableTraceEntries) {
    enableTrace_[enableTraceCount_++] = {
        state, static_cast<uint8_t>(rvsyncCount_),
        static_cast<uint32_t>(IspTimeCodeGet() / kTicksPerMicrosecond)};
  }
}

void CImageCaptureQuil::ProjectorEnableTracePrint() const {
  for (uint32_t i = 0; i < enableTraceCount_; ++i) {
    const sQuilEnableStep& step = enableTrace_[i];
    vrm::CLogger::Print("%02x  %02x @ %u\n", step.state, step.sensorFrame, step.time);
  }
}

bool CImageCaptureQuil::ProjectorEnableWait() {
  // The driver reports its state as it powers up; state 3 is ready.
  enableTraceCount_ = 0;
  for (int poll = 0; poll < kEnablePolls; ++poll) {
    uint8_t state = 0;
    strobe_->ProjectorState(false, &state);
    ProjectorEnableTrace(state);
    if (state == kStateReady) {
      const uint32_t kv = strobe_->GetProjectorStatus(kKvComponent, false);
      lastKvStatus_ = static_cast<int32_t>(kv);
      if (kv != kKvGood) {
        vrm::CLogger::Print("enable INVALID KV status %x\n", kv);
      }
      return true;
    }
    if (state < 1 || state > 3) {
      vrm::CLogger::Print("INVALID ProjectorState %x\n", state);
      for (int again = 0; again < 2; ++again) {
        strobe_->ProjectorState(false, &state);
        ProjectorEnableTrace(state);
      }
      ProjectorEnableTracePrint();
      return false;
    }
    if (poll % kEnableResend == kEnableResend - 1) {
      strobe_->LEDTorchControl(0);
    }
    vrm::os::TaskDelay(1);
  }
  uint8_t state = 0;
  strobe_->ProjectorState(true, &state);
  vrm::CLogger::Print("Projector state invalid! %x. (%d %d) (%llu - %llu\n", state, kEnablePolls,
                      projectorRunState_, static_cast<unsigned long long>(enableTime_),
                      static_cast<unsigned long long>(IspTimeCodeGet() / kTicksPerMicrosecond));
  if (strobe_->ErrorLatchCountGet() == 0) {
    vrm::CLogger::Print("Projector on not allowed!\n");
    return false;
  }
  ProjectorEnableTracePrint();
  ProjectorError errors = {};
  strobe_->GetProjectorErrors(&errors);
  uint64_t words[2] = {};
  std::memcpy(words, errors.bytes, sizeof words);
  vrm::CLogger::Print("Projector error: 0x%016llx 0x%016llx\n",
                      static_cast<unsigned long long>(words[0]),
                      static_cast<unsigned long long>(words[1]));
  ProjectorErrorFilter(-1);
  ProjectorPowerCycle(errors);
  return false;
}

void CImageCaptureQuil::ProjectorPowerCycle(const ProjectorError& errors) {
  // A module that may be power-cycled and reports this fault gets one new start a boot: its
  // enable line low for a millisecond clears the fault, and the latch that held it is reset.
  constexpr uint8_t kCycleFault = 1u << 6;
  constexpr uint32_t kCycledKind = 7;
  CPowerSupply* power = CPowerSupply::instance;
  const sPowerRailDescr* rail = nullptr;
  if ((errors.bytes[1] & kCycleFault) == 0 || projectorSpec_.kind != kCycledKind || powerCycled_ ||
      power == nullptr || !power->GetPowerRail(static_cast<uint32_t>(channel_), kRailFuse, &rail) ||
      rail == nullptr) {
    return;
  }
  powerCycled_ = true;
  vrm::CLogger::Print("Brimsel power cycle...\n");
  power->ForceTurnOnPowerRail(false, rail);
  vrm::os::TaskDelay(1);
  power->ForceTurnOnPowerRail(true, rail);
  strobe_->ResetLatch1Reg();
  ProjectorDeviceControl(true, 0);
}

void CImageCaptureQuil::ProjectorDeviceControl(bool on, uint32_t reason) {
  if (!ProjectorPresent()) {
    return;
  }
  if (on) {
    strobe_->LEDTorchControl(reason);
    if ((projectorRunState_ == 0 || projectorRunState_ == 2) && (reason == 1 || reason == 2)) {
      const CStrobeDriver::sProjectorConfig config = strobe_->ProjectorConfigGet();
      if (std::any_of(std::begin(config.current), std::end(config.current),
                      [](uint32_t c) { return c != 0; })) {
        vrm::CLogger::Print("trying to config projector in OFF state!\n");
        vrm::CLogger::Print(
            "ProjectorDeviceControl: expo %d {%d, %d, %d, %d, %d} - @ %llu uS\n",
            static_cast<int>(config.pulseWidth), config.current[0], config.current[1],
            config.current[2], config.current[3], config.current[4],
            static_cast<unsigned long long>(IspTimeCodeGet() / kTicksPerMicrosecond));
      }
      return;
    }
    if (reason == 0) {
      ProjectorEnableWait();
    }
    return;
  }
  if (kvCheckPending_) {
    const uint32_t kv = strobe_->GetProjectorStatus(kKvComponent, false);
    if (kv != kKvGood) {
      vrm::CLogger::Print("%d INVALID KV status %x\n", static_cast<int>(channel_), kv);
    }
    kvCheckPending_ = false;
  }
  // Reason 6 (protection) leaves the driver out of standby but still stops the chip: leaving
  // standby zeroes the mode, clears the latched faults and stops the emitter, so that it does not
  // go on firing the last mode, which the off mode given before reaches only when fired or armed.
  strobe_->Standby(reason != 6);
  if ((ProjectorOptions() & kOptionNoDoppler) == 0 && dopplerMode_ != 255 && dopplerMode_ != 1 &&
      (ProjectorOptions() & kOptionKeepDoppler) == 0) {
    ProjectorDopplerSignal(dopplerMode_, 0, 0);
  }
}

void CImageCaptureQuil::ProjectorAddFloodFrame() {
  if (!floodFrameRequest_ || sensor_ == nullptr || meta_ == nullptr) {
    return;
  }
  floodFrameRequest_ = false;
  sAEMetaData record = {};
  record.flags = kAEFlagExposure | kAEFlagStrobe;
  record.frameNumber = 1;
  record.exposureClocks = static_cast<uint32_t>(uint64_t{projectorSpec_.floodPulseWidth / 2} *
                                                sensor_->MainClockGet() / 1000000);
  record.analogGain = record.sensorDigitalGain = record.ispGain = 256;
  record.frameLengthLines = meta_->ae.frameLengthLines;
  record.aeControlMode = 0;
  record.strobe.strobeType = kModeFlood;
  record.strobe.strobeParameter = 0;
  record.strobe.secondStrobeType = 0;
  record.strobe.secondStrobeParameter = kKeep;
  record.strobe.projectorMode = floodFrameWords_[0];
  record.sequenceType = floodFrameWords_[1] != 0 ? 6 : 3;
  AEUpdateSplitAndEnque(&record, false, nullptr, nullptr, nullptr);
}

void CImageCaptureQuil::ProjectorStartSequence() {
  if (!ProjectorPresent()) {
    return;
  }
  projectorTick_ = IspTimeCodeGet() / kTicksPerMicrosecond;
  if (projectorStartState_ == 1) {
    // The tick that follows the stream's start: this frame's projector set-up.
    ProjectorControl();
    ProjectorUpdateDopplerWindow();
    ProjectorMetaUpdate(true);
    projectorStartState_ = 0;
    return;
  }
  // A response window's tick: the window closes.
  ProjectorDopplerSignal(dopplerMode_ == 255 ? 0 : dopplerMode_, 2, 0);
}

void CImageCaptureQuil::ProjectorFrameDone() {
  if (!ProjectorPresent() || meta_ == nullptr || controlTable_ == nullptr) {
    return;
  }
  const bool lit = (frameBlock_.flags & kEntryLit) != 0 && !floodFrameRequest_;
  meta_->quil.projectorWord =
      static_cast<uint16_t>(lit ? meta_->quil.projectorWord | 1 : meta_->quil.projectorWord & ~1);
}

}  // namespace irisk
