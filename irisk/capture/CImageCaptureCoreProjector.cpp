// The IR projector of a depth camera: a look-up table of 64 modes, a sequence that says which
// modes follow each other, and the control table built from both, stepped one entry a frame. Each
// frame the entry's mode goes to the projector and the sensor's exposure follows its pulse width;
// the pulses are recorded in a ring of 16 and checked against what was programmed.
//
// The tables change on the host's commands and are read by the frame step: both hold the projector
// lock. Everything here runs on the serving task except the timer callback, which only notes a
// time and signals the core.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/arithmetic.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CRPCClient.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/capture/CImageCaptureCore.h"
#include "irisk/capture/projector_words.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/frontend/CISPTimer.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {

using namespace projector;

namespace {

uint8_t ProjectorStateOf(CStrobeDriver* projector) {
  uint8_t state = 0;
  projector->ProjectorState(false, &state);
  return state;
}

/// A group value of a mode with its special values resolved against the projector record.
uint32_t ResolveCurrent(uint32_t value, int group, const ProjectorSpec& spec, uint32_t level) {
  if (value == kProjectorDefaultCurrent) {
    return spec.defaultCurrent[group];
  }
  if (value == kProjectorMaximumCurrent) {
    if (spec.maxCurrent[group] == 0) {
      VRM_ERROR_AT(level, "Wirrel max current unavailable. Set as ZERO.\n");
    }
    return spec.maxCurrent[group];
  }
  return value;
}

uint32_t ResolveLastValue(uint32_t value, int group, const ProjectorSpec& spec) {
  constexpr int kExposureGroup = 2;  // the third group carries the projector's exposure
  if (value != kProjectorMaximumCurrent && value != kHalfExposure) {
    return value;
  }
  if (group != kExposureGroup) {
    return 0;
  }
  return value == kProjectorMaximumCurrent ? spec.floodPulseWidth : spec.floodPulseWidth / 2;
}

}  // namespace

CStrobeDriver* CImageCaptureCore::Projector() const {
  auto* strobe = static_cast<CStrobeDriver*>(devices_[kDeviceStrobe]);
  return strobe != nullptr && IsProjectorKind(strobe->GetLEDType()) ? strobe : nullptr;
}

void CImageCaptureCore::ProjectorReset() {
  debugFlags_ = kDebugDefault;
  delete[] controlTable_;
  delete[] scriptTable_;
  delete[] lut_;
  controlTable_ = nullptr;
  controlCount_ = controlIndex_ = 0;
  controlInUse_ = {};
  scriptTable_ = nullptr;
  scriptCount_ = 0;
  lut_ = nullptr;
  sequenceOn_ = false;
  projectorRun_ = kProjectorStopped;
  projectorInterrupt_ = 0;
  projectorErrorFlags_ = 0;
  throttleWord_ = 0;
  errorWords_[0] = errorWords_[1] = 0;
  overcurrentFrames_ = overcurrentReports_ = 0;
  spec_ = {};
  specLines_ = 0;
  projectorStartType_ = kModeOff;
  dopplerState_ = dopplerPending_ = kDopplerNone;
  dopplerSent_ = dopplerLinkStarted_ = false;
  dopplerStopCounter_ = 0;
  lastPeriodSent_ = 0;
  dopplerLead_ = 0;
  dopplerWindow_ = kDopplerWindowDefault;
  brightnessLimit_ = kBrightnessFull;
  lastStatus_ = -1;
  statusPending_ = false;
  std::memset(safetyHistory_, 0, sizeof safetyHistory_);
  std::memset(pulses_, 0, sizeof pulses_);
  pulseWrite_ = pulseLatest_ = 0;
  floodCount_ = regularCount_ = 0;
  std::fill(std::begin(usage_), std::end(usage_), 0);
  earliestDetection_ = -1;
}

void CImageCaptureCore::ProjectorInit() {
  CStrobeDriver* projector = Projector();
  if (projector == nullptr) {
    return;
  }
  ProjectorLock();
  if (Sensor() != nullptr) {
    ProjectorSpecGet(&spec_);
  }
  delete[] lut_;
  lut_ = new (std::nothrow) IRProjectorControl[kProjectorModes + 2]();
  if (lut_ == nullptr) {
    vrm::CLogger::Print("%s ERROR: cannot allocate memory.\n", Name());
    return;
  }
  auto* defaults = new (std::nothrow) ProjectorMode[kProjectorModes]();
  if (defaults != nullptr) {
    const uint32_t count = std::min<uint32_t>(
        projector->GetProjectorDefaultLUT(defaults, static_cast<int>(kProjectorModes)),
        kProjectorModes);
    for (uint32_t i = 0; i < count; ++i) {
      ProjectorLUTUpdate(&defaults[i], i, defaults[i].slot);
    }
    // The first default mode, ready to be handed to the driver.
    IRProjectorControl& fallback = lut_[kProjectorModes];
    fallback.mode = defaults[0];
    fallback.mode.control = kModeForDriver;
    fallback.pulseWidth = projector->GetPrimaryPulseWidth(&fallback.mode);
    fallback.mode.slot = fallback.pulseWidth;
    delete[] defaults;
  }
  controlIndex_ = 0;
  if (meta_ != nullptr) {
    meta_->captureCore.dopplerState = static_cast<uint8_t>(kDopplerNone);
  }
  std::memset(safetyHistory_, 0, sizeof safetyHistory_);
  earliestDetection_ = -1;
  std::memset(pulses_, 0, sizeof pulses_);
  pulseWrite_ = pulseLatest_ = 0;
  floodCount_ = regularCount_ = 0;
  std::fill(std::begin(usage_), std::end(usage_), 0);
  projectorAllowed_ = projector->OnPermissionGet() > 0;
  // The sequence starts empty: the host's sequence command fills it, the driver's defaults do not.
  for (auto& slot : sequence_) {
    slot[0] = static_cast<uint16_t>(kProjectorModes);
    slot[1] = 0;
  }
}

void CImageCaptureCore::ProjectorRelease() {
  ProjectorTimerReturn();
  {
    vrm::CScopedLock lock(ProjectorLock());
    ProjectorReset();
  }
  delete projectorLock_;
  projectorLock_ = nullptr;
}

void CImageCaptureCore::ProjectorDriverDelete() {
  CStrobeDriver* projector = Projector();
  if (projector == nullptr) {
    return;
  }
  // The frame loop and the projector's timer use the driver while a capture runs.
  if (captureState_ == kCaptureStarted || captureState_ == kCaptureStreaming ||
      captureState_ == kCaptureStopping) {
    VRM_WARNING("%s: projector %s in use, not deleted", Name(), projector->Name());
    return;
  }
  ProjectorStop(true);
  ProjectorRelease();
  OwnedDeviceDelete(projector, &strobeOwned_);
}

void CImageCaptureCore::ProjectorTimerReturn() {
  if (projectorTimer_ == nullptr) {
    return;
  }
  projectorTimer_->Stop();
  if (CSystemConfigurator* configurator = CSystemConfigurator::instance) {
    configurator->ISPTimerReturn(projectorTimer_);
  }
  projectorTimer_ = nullptr;
}

int CImageCaptureCore::ProjectorSpecGet(ProjectorSpec* spec) {
  CStrobeDriver* projector = Projector();
  CImageSensor* sensor = Sensor();
  if (projector == nullptr || sensor == nullptr || spec == nullptr) {
    return 1;
  }
  const int status = projector->GetProjectorSpec(spec);
  spec->minExposureClocks =
      static_cast<uint32_t>(uint64_t{spec->minExposureUs} * sensor->MainClockGet() / 1000000);
  specLines_ = spec->minExposureClocks;
  return status;
}

void CImageCaptureCore::ProjectorLUTUpdate(ProjectorMode* mode, uint32_t index, uint32_t value) {
  if (lut_ == nullptr || mode == nullptr) {
    return;
  }
  if (index >= kProjectorModes) {
    VRM_ERROR("%s: Invalid projector mode index %d\n", "ProjectorLUTUpdate",
              static_cast<int>(index));
    return;
  }
  CStrobeDriver* projector = Projector();
  if (projector != nullptr && Sensor() != nullptr) {
    ProjectorSpecGet(&spec_);
  }
  vrm::CScopedLock lock(ProjectorLock());
  IRProjectorControl& entry = lut_[index];
  const uint32_t flags = mode->control;
  if ((flags & kKeepValues) == 0) {
    entry.flags |= kEntryValid;
    entry.mode.firstWord = mode->firstWord;
    for (int g = 0; g < 5; ++g) {
      ProjectorMode::sPulseGroup& in = mode->groups[g];
      ProjectorMode::sPulseGroup& out = entry.mode.groups[g];
      // The resolved values go back to the caller's record too.
      in.current = ResolveCurrent(in.current, g, spec_, DbgLevel());
      in.width = ResolveLastValue(in.width, g, spec_);
      if (in.current != kProjectorKeepValue) {
        out.current = in.current;
      }
      if (in.delay != kProjectorKeepValue) {
        out.delay = in.delay;
      }
      if (in.width != kProjectorKeepValue) {
        out.width = in.width;
      }
    }
    entry.pulseWidth = projector != nullptr ? projector->GetPrimaryPulseWidth(&entry.mode) : 0;
  }
  if ((flags & kKeepControl) == 0 && (entry.flags & kEntryValid) != 0) {
    entry.mode.control = flags & kControlWordMask;
    entry.mode.slot = entry.pulseWidth;
  }
  if ((flags & kPlaceInSequence) != 0 && mode->slot < kProjectorModes) {
    sequence_[mode->slot][0] = static_cast<uint16_t>(index);
    sequence_[mode->slot][1] = static_cast<uint16_t>(value);
  }
  if ((DebugFlags() & kLookUpLogging) != 0) {
    const auto& g = entry.mode.groups;
    vrm::CLogger::Print("%s - [%d]:  %d, {%d %d, %d}, {%d, %d, %d}, {%d, %d, %d}, {%d, %d, %d}\n",
                        "ProjectorLUTUpdate", static_cast<int>(index),
                        static_cast<int>(entry.pulseWidth), g[0].current, g[0].delay, g[0].width,
                        g[1].current, g[1].delay, g[1].width, g[2].current, g[2].delay, g[2].width,
                        g[3].current, g[3].delay, g[3].width);
  }
}

void CImageCaptureCore::ProjectorSeqCreate(bool on) {
  vrm::CScopedLock lock(ProjectorLock());
  ProjectorBuildCtrlTbl();
  if (on && controlTable_ != nullptr) {
    sequenceOn_ = true;
  }
}

void CImageCaptureCore::ProjectorSequenceLog(const char* name) const {
  vrm::CLogger::Print("%s: Projector Modes:\n", name);
  for (uint32_t i = 0; i < kProjectorModes; ++i) {
    const IRProjectorControl& e = lut_[i];
    if ((e.flags & kEntryValid) == 0) {
      continue;
    }
    const auto& g = e.mode.groups;
    vrm::CLogger::Print(
        "    #%02d:  %x, %d, {%d %d, %d}, {%d, %d, %d}, {%d, %d, %d}, {%d, %d, %d}\n",
        static_cast<int>(i), e.mode.control, static_cast<int>(e.pulseWidth), g[0].current,
        g[0].delay, g[0].width, g[1].current, g[1].delay, g[1].width, g[2].current, g[2].delay,
        g[2].width, g[3].current, g[3].delay, g[3].width);
  }
  char line[100] = {};
  size_t used = 0;
  for (int i = 0; i < 16 && used < sizeof line; ++i) {
    const int n =
        std::snprintf(line + used, sizeof line - used, " %d.%d,", sequence_[i][0], sequence_[i][1]);
    if (n < 0) {
      break;
    }
    used += static_cast<size_t>(n);
  }
  vrm::CLogger::Print("\n    Pattern: [%s]\n\n", line);
}

void CImageCaptureCore::ProjectorBuildCtrlTbl() {
  if (lut_ == nullptr) {
    return;
  }
  // Each slot may be held for a number of frames besides its own: the frame-skip interval.
  const uint64_t factor = uint64_t{projectorTableIndex_ & 0xFF} + 1;
  uint64_t sum = 0;
  for (const auto& slot : sequence_) {
    if (slot[0] >= kProjectorModes) {
      break;
    }
    sum += factor * slot[1];
  }
  if (sum == 0) {
    ProjectorStop(false);
    return;
  }
  if (sum > kMaxControlEntries) {
    VRM_ERROR("%s: projector sequence of %llu entries refused\n", Name(),
              static_cast<unsigned long long>(sum));
    return;
  }
  auto* table = new (std::nothrow) IRProjectorControl[sum + 1]();
  if (table == nullptr) {
    vrm::CLogger::Print("%s ERROR: cannot allocate memory.\n", Name());
    return;
  }
  if ((DebugFlags() & kControlTableLogging) != 0) {
    ProjectorSequenceLog("ProjectorBuildCtrlTbl");
  }
  uint32_t entries = 0;
  uint32_t runStart = 0;
  for (const auto& slot : sequence_) {
    if (slot[0] >= kProjectorModes) {
      break;
    }
    const IRProjectorControl& mode = lut_[slot[0]];
    const uint32_t control = mode.mode.control;
    const uint16_t count = slot[1];
    if ((control & kSkipMarker) == kSkipMarker || count == 0) {
      continue;
    }
    if ((control & kLoopMarker) != 0 && entries != 0) {
      // A loop marker closes the run since the last one: the loop goes back to its first entry.
      IRProjectorControl& loop = table[entries++];
      loop.flags = kEntryValid;
      loop.repeat = count;
      loop.index = runStart;
      loop.mode.control = kLoopBackControl;
      runStart = entries;
      continue;
    }
    // Each mode is held for the interval's frames: its count of copies, that many times.
    const uint64_t copies = factor * count;
    for (uint32_t copy = 0; copy < copies && entries < sum; ++copy) {
      IRProjectorControl& entry = table[entries++];
      entry = mode;
      entry.mode.control = kModeForDriver;
      entry.repeat = count;
      entry.index = copy;
    }
  }
  if (entries == 0) {
    delete[] table;
    ProjectorStop(false);
    return;
  }
  ProjectorCtrlUpdate(table, entries);
}

void CImageCaptureCore::ProjectorPowerOn() {
  CStrobeDriver* projector = Projector();
  if (projector == nullptr) {
    return;
  }
  vrm::CScopedLock lock(ProjectorLock());
  projector->AllowOn();
  if (controlTable_ == nullptr) {
    ProjectorBuildCtrlTbl();
  }
  sequenceOn_ = true;
  if (!streaming_) {
    return;
  }
  const uint8_t state = ProjectorStateOf(projector);
  if (state == kStateIdle || state == kStateActive) {
    VRM_WARNING("Projector already in idle/active state\n");
  } else {
    ProjectorDeviceControl(true, 0);
  }
}

void CImageCaptureCore::ProjectorPowerOff() {
  if (Projector() == nullptr) {
    return;
  }
  vrm::CScopedLock lock(ProjectorLock());
  projectorRun_ = kProjectorPowerOffRequested;
  controlInUse_.flags = 0;
}

void CImageCaptureCore::ProjectorDeviceControl(bool on, unsigned state) {
  CStrobeDriver* projector = Projector();
  if (projector == nullptr) {
    return;
  }
  if (!on) {
    if (statusPending_) {
      const uint32_t status = projector->GetProjectorStatus(eProjectorComponent{1}, false);
      lastStatus_ = static_cast<int32_t>(status);
      if (status != kStatusGood) {
        VRM_ERROR("%d INVALID MB status %x\n", static_cast<int>(channel_), status);
      }
      statusPending_ = false;
    }
    // Every way off enters standby, the hard one too: nothing that switches the projector off
    // may leave it able to fire.
    projector->Standby(true);
    if ((DebugFlags() & kNoDopplerWhenOff) == 0 && meta_ != nullptr &&
        meta_->captureCore.dopplerState != 1 && meta_->captureCore.dopplerType != 0) {
      ProjectorDopplerSignal(state, 0, 0);
      meta_->captureCore.dopplerState = static_cast<uint8_t>(kDopplerNone);
    }
    return;
  }
  deviceOnTime_ = NowUs();
  projector->LEDTorchControl(state);
  if ((projectorRun_ == kProjectorStopped || projectorRun_ == kProjectorStopRequested) &&
      (state == 1 || state == 2)) {
    const CStrobeDriver::sProjectorConfig config = projector->ProjectorConfigGet();
    if (std::any_of(std::begin(config.current), std::end(config.current),
                    [](uint32_t c) { return c != 0; })) {
      vrm::CLogger::Print("trying to config projector in OFF state!\n");
      vrm::CLogger::Print("ProjectorDeviceControl: expo %d {%d, %d, %d, %d, %d} - @ %llu uS\n",
                          static_cast<int>(config.pulseWidth), config.current[0], config.current[1],
                          config.current[2], config.current[3], config.current[4],
                          static_cast<unsigned long long>(NowUs()));
    }
    return;
  }
  if (state != 0) {
    return;
  }
  ProjectorEnableWait(projector);
}

void CImageCaptureCore::ProjectorEnableWait(CStrobeDriver* projector) {
  for (int poll = 0; poll < kEnablePolls; ++poll) {
    if (ProjectorStateOf(projector) == kStateOn) {
      const uint32_t status = projector->GetProjectorStatus(eProjectorComponent{1}, false);
      lastStatus_ = static_cast<int32_t>(status);
      if (status != kStatusGood) {
        VRM_ERROR("enable INVALID MB status %x\n", status);
      }
      statusPending_ = true;
      return;
    }
    if (poll % kEnableResend == kEnableResend - 1) {
      projector->LEDTorchControl(0);
    }
    ISP_delay(0, 1);
  }
  VRM_ERROR("Projector state invalid! %x. (%d %d) (%llu - %llu\n",
            static_cast<unsigned>(ProjectorStateOf(projector)), kEnablePolls,
            static_cast<int>(projectorRun_), static_cast<unsigned long long>(deviceOnTime_),
            static_cast<unsigned long long>(NowUs()));
  if (projector->OnPermissionGet() <= 0) {
    VRM_ERROR("Projector on not allowed!\n");
    return;
  }
  projector->ProjectorState(true, nullptr);
  ProjectorError errors = {};
  projector->GetProjectorErrors(&errors);
  uint64_t words[2] = {};
  std::memcpy(words, errors.bytes, sizeof words);
  VRM_ERROR("Projector error: 0x%016llx 0x%016llx\n", static_cast<unsigned long long>(words[0]),
            static_cast<unsigned long long>(words[1]));
  ProjectorErrorFilter(-1);
  constexpr uint8_t kPowerCycleBit = 1u << 6;
  CPowerSupply* power = CPowerSupply::instance;
  const sPowerRailDescr* rail = nullptr;
  if ((errors.bytes[1] & kPowerCycleBit) != 0 && !powerCycled_ &&
      (spec_.kind & 0xFFFF) == kSpecTypeCycled && power != nullptr &&
      power->GetPowerRail(static_cast<uint32_t>(channel_), kRailFuse, &rail) && rail != nullptr) {
    // Once a boot: the module's own rail is switched low and high again, which clears its latch.
    powerCycled_ = true;
    VRM_WARNING("Brimsel power cycle...\n");
    power->ForceTurnOnPowerRail(false, rail);
    vrm::os::TaskDelay(1);
    power->ForceTurnOnPowerRail(true, rail);
    projector->ResetLatch1Reg();
    ProjectorDeviceControl(true, 0);
  }
}

}  // namespace irisk
