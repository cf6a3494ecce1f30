// The projector through a stream: its start with the capture, the per-frame step through the
// control table, the bookkeeping of every pulse around the frame's sensor updates, its report in
// the frame's metadata, and its stop. A stop in any run state leaves the projector off.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "base/arithmetic.h"
#include "irisk/abi/host_metadata.h"
#include "irisk/abi/host_metadata_capture.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CMotionCaptureBase.h"
#include "irisk/bases/CRPCClient.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/capture/CImageCaptureCore.h"
#include "irisk/capture/projector_words.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/frontend/CISPTimer.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/host_metadata_writer.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {

using namespace projector;

namespace {

constexpr uint32_t kNoManualExposure = 0xFFFFFFFF;
constexpr uint16_t kFlagTemperature1 = 0x200;
constexpr uint16_t kFlagTemperature2 = 0x400;
constexpr uint16_t kFlagTemperature3 = 0x800;
constexpr uint32_t kNotifyTemperature1 = 8;
constexpr uint32_t kNotifyTemperature2 = 9;
constexpr uint32_t kNotifyNew = 1u << 31;
constexpr uint32_t kTimerPeriodNs = 11000000;
// What the projector's start and stop ask of the always-on processor's link: its Doppler report.
constexpr uint32_t kDrusaDopplerSubscribe = 0;
constexpr uint32_t kDrusaDopplerUnsubscribe = 1;

}  // namespace

void CImageCaptureCore::ProjectorStart() {
  CStrobeDriver* projector = Projector();
  if (projector == nullptr) {
    return;
  }
  vrm::CScopedLock lock(ProjectorLock());
  statusPending_ = false;
  if (projectorTimer_ == nullptr) {
    if (CSystemConfigurator* configurator = CSystemConfigurator::instance) {
      projectorTimer_ = configurator->ISPTimerGet();
      vrm::CLogger::Print("Projector timer: %p (%zu %f %llu)\n",
                          static_cast<void*>(projectorTimer_), static_cast<size_t>(channel_), 0.0,
                          static_cast<unsigned long long>(NowUs()));
    }
  }
  if (meta_ != nullptr) {
    meta_->captureCore.dopplerState = static_cast<uint8_t>(kDopplerNone);
  }
  controlIndex_ = 0;
  dopplerState_ = dopplerPending_ = kDopplerNone;
  std::memset(pulses_, 0, sizeof pulses_);
  pulseWrite_ = pulseLatest_ = 0;
  floodCount_ = regularCount_ = 0;
  std::fill(std::begin(usage_), std::end(usage_), 0);
  firstPulseStart_ = latestPulseStart_ = latchTime_ = idleStart_ = 0;
  if ((DebugFlags() & kStartLogging) != 0) {
    vrm::CLogger::Print("ProjectorStart - @ %llu uS\n", static_cast<unsigned long long>(NowUs()));
  }
  projector->Reset();
  if ((DebugFlags() & kSetErrorRecovery) != 0) {
    projector->SetErrorRecovery((DebugFlags() & kErrorRecoveryValue) != 0);
  }
  // With the link to the always-on processor the module's temperature chip behind it is read too;
  // the thermistors always are, for the overheat check.
  sProjectorTemperature temperature = {};
  if (motionLink_ != nullptr && (DebugFlags() & kNoDopplerSignals) == 0) {
    temperature.metaWord = kTemperatureChipRead;
  }
  projector->ProjectorTemperatureReadGet(&temperature);
  if (!sequenceOn_ || projector->IsPowerOn() != 0) {
    ProjectorStartMode(projector, temperature);
    ProjectorDeviceControl(true, 0);
    if (meta_ != nullptr) {
      eStrobeType type{};
      uint16_t pattern = 0;
      uint16_t code = 0;
      projector->IsPDECompatible(&meta_->ae.projector, &type, &pattern, &code);
      pulses_[pulseWrite_].patternId = pattern;
    }
    ProjectorSpecGet(&spec_);
  } else {
    ProjectorDeviceControl(true, 0);
  }
  if ((DebugFlags() & kNoMotionLink) == 0 && motionLink_ != nullptr) {
    motionLink_->SendDrusaCmdToLUMO(kDrusaDopplerSubscribe);
    dopplerLinkStarted_ = true;
    if (sequenceOn_ && controlTable_ != nullptr) {
      dopplerState_ = 1;
      ProjectorDopplerSignal(1, kDopplerStart, FramePeriodUs());
    }
  }
  projectorRun_ = kProjectorRunning;
  projector->StrobePulseCountGet(true);
}

void CImageCaptureCore::ProjectorStartMode(CStrobeDriver* projector,
                                           const sProjectorTemperature& temperature) {
  constexpr float kCold = -4.0f;
  brightnessLimit_ = temperature.temperature[0] < kCold ? kBrightnessCold : kBrightnessFull;
  ProjectorMode* metaMode = meta_ != nullptr ? &meta_->ae.projector : nullptr;
  if (sequenceOn_ && controlTable_ != nullptr) {
    const IRProjectorControl& entry = controlTable_[controlIndex_];
    if (metaMode != nullptr) {
      *metaMode = entry.mode;
    }
    projector->ProjectorModeControl(&entry.mode);
    CImageSensor* sensor = Sensor();
    if (sensor == nullptr || sensor->ExposureTimeUpdate(entry.pulseWidth) != 0) {
      vrm::CLogger::Print("ProjectorStart ExposureTimeUpdate FAILed.\n");
    } else {
      manualExposureTime_ = entry.pulseWidth;
    }
    return;
  }
  if ((DebugFlags() & kStartLogging) != 0) {
    vrm::CLogger::Print(" %s ProjectorStart: s %x f %x e %d g %x\n", Name(), projectorStartType_,
                        startFrameRate_, startExposureLines_, startAnalogGain_);
  }
  ProjectorMode scratch = {};
  if (metaMode == nullptr) {
    metaMode = &scratch;
  }
  if (startExposureLines_ > 0) {
    manualExposureTime_ = static_cast<uint32_t>(startExposureLines_);
    const uint32_t type = projectorStartType_;
    if (meta_ != nullptr) {
      meta_->captureCore.irPatternCode = type;
    }
    projector->ProjectorModeControl(static_cast<eStrobeType>(type), 0,
                                    type == kModeFlood ? brightnessLimit_ : kBrightnessFull,
                                    manualExposureTime_, metaMode);
    // The first frames take half the projector's exposure while the loop starts.
    sAEMetaData record = {};
    record.flags = 0x402;
    record.exposureClocks = specLines_ / 2;
    record.analogGain = record.sensorDigitalGain = 256;
    record.ispGain = 256;
    record.strobe.strobeType = kModeFlood;
    if (AEUpdateSplitAndEnque(&record, false) != 0) {
      VRM_WARNING("%s: projector start exposure refused, the update queue is full\n", Name());
    }
  } else {
    projector->ProjectorModeControl(static_cast<eStrobeType>(kModeOff), 0, kBrightnessFull,
                                    manualExposureTime_, metaMode);
  }
  if (startFrameRate_ != 0) {
    miscPendingRate_ = startFrameRate_;
  }
  if (startAnalogGain_ != 0) {
    manualAnalogGain_ = startAnalogGain_;
  }
  projectorStartType_ = kModeOff;
}

void CImageCaptureCore::ProjectorStop(bool hard) {
  CStrobeDriver* projector = Projector();
  if (projector == nullptr) {
    return;
  }
  vrm::CScopedLock lock(ProjectorLock());
  if (hard) {
    ProjectorErrorFilter(-1);
    projector->EnterProtectionMode(false, 0);
    ProjectorDeviceControl(false, kOffHard);
    std::memset(safetyHistory_, 0, sizeof safetyHistory_);
    earliestDetection_ = -1;
  } else {
    ProjectorDeviceControl(false, 1);
  }
  delete[] controlTable_;
  controlTable_ = nullptr;
  controlCount_ = 0;
  sequenceOn_ = false;
  controlIndex_ = 0;
  controlInUse_.flags = 0;
  if (dopplerLinkStarted_ || (motionLink_ != nullptr && (DebugFlags() & kNoMotionLink) == 0)) {
    dopplerPending_ = kDopplerNone;
    if (motionLink_ != nullptr) {
      motionLink_->SendDrusaCmdToLUMO(kDrusaDopplerUnsubscribe);
    }
    dopplerLinkStarted_ = false;
  }
  projectorRun_ = kProjectorStopped;
  ProjectorTimerReturn();
}

uint32_t CImageCaptureCore::FramePeriodUs() const {
  return static_cast<uint32_t>(base::DivideOrZero(uint32_t{256000000}, uint32_t{frameRate_}));
}

void CImageCaptureCore::ProjectorControl() {
  CStrobeDriver* projector = Projector();
  if (projector == nullptr) {
    return;
  }
  {
    vrm::CScopedLock lock(ProjectorLock());
    if (overcurrentFrames_ != 0) {
      ++overcurrentFrames_;
    }
    ProjectorSafetyCheck();
    if (projectorInterrupt_ != 0) {
      ProjectorErrorFilter(-1);
    }
    if (controlTable_ != nullptr && controlCount_ != 0) {
      ProjectorControlStep(projector);
    }
  }
  sProjectorTemperature temperature = {};
  if ((DebugFlags() & kNoDopplerSignals) == 0 && motionLink_ != nullptr &&
      (dopplerSent_ || controlTable_ != nullptr)) {
    temperature.metaWord = kTemperatureChipRead;
  }
  dopplerSent_ = false;
  projector->ProjectorTemperatureReadGet(&temperature);
  if ((temperature.status & 2) != 0) {
    projectorErrorFlags_ |= kFlagTemperature1;
  }
  if ((temperature.status & 4) != 0) {
    projectorErrorFlags_ |= kFlagTemperature2;
  }
  if ((temperature.status2 & 2) != 0) {
    projectorErrorFlags_ |= kFlagTemperature3;
  }
  if (meta_ != nullptr) {
    meta_->projectorTemperature = temperature.temperature[0];
  }
}

void CImageCaptureCore::ProjectorControlStep(CStrobeDriver* projector) {
  IRProjectorControl& entry = controlTable_[std::min(controlIndex_, controlCount_)];
  entry.useCount = controlInUse_.useCount;
  controlInUse_ = entry;
  ++controlInUse_.useCount;
  ProjectorMode scratch = {};
  ProjectorMode& mode = meta_ != nullptr ? meta_->ae.projector : scratch;
  mode = entry.mode;
  if (sequenceOn_) {
    const uint32_t manual = manualExposureTime_;
    const bool fits = manual != kNoManualExposure
                          ? entry.pulseWidth >= manual
                          : meta_ != nullptr && entry.pulseWidth >= meta_->ae.exposureTimeUs;
    if (fits) {
      mode.slot = manual;
      mode.control = kModeForDriver;
      projector->ProjectorModeControl(&mode);
      ProjectorDeviceControl(true, 1);
      deviceOnTime_ = NowUs();
      controlInUse_.flags |= kShadowPulse;
    } else {
      controlInUse_.flags &= ~kShadowPulse;
    }
  }
  // The next entry: back to the start after the last; a loop-back jumps to its target while its
  // count lasts (for ever at -1) and is stepped over once it has run out.
  uint32_t next = entry.repeat == kLastEntry ? 0 : (controlIndex_ + 1) % controlCount_;
  IRProjectorControl& candidate = controlTable_[next];
  if (candidate.mode.control == kLoopBackControl) {
    if (candidate.repeat != 0) {
      if (candidate.repeat != kLastEntry) {
        --candidate.repeat;
      }
      next = std::min(candidate.index, controlCount_ - 1);
      controlInUse_.flags |= kShadowLoopBack;
    } else {
      next = (next + 1) % controlCount_;
      controlInUse_.flags &= ~kShadowLoopBack;
    }
  }
  controlIndex_ = next;
  const uint32_t width = controlTable_[next].pulseWidth;
  if (width != manualExposureTime_ && width != 0) {
    CImageSensor* sensor = Sensor();
    if (sensor == nullptr || sensor->ExposureTimeUpdate(width) != 0) {
      vrm::CLogger::Print("ProjectorControl ExposureTimeUpdate FAILed.\n");
    } else {
      manualExposureTime_ = width;
    }
  }
}

void CImageCaptureCore::ProjectorTimerISRCallBack(unsigned long, void* argument) {
  auto* core = static_cast<CImageCaptureCore*>(argument);
  core->dopplerWindowTime_ = NowUs();
  vrm::os::SemaphoreSignal(core->Signal(kSignalProjectorTimer));
}

void CImageCaptureCore::ProjectorTimerSignal() {
  CStrobeDriver* projector = Projector();
  if (projector == nullptr) {
    return;
  }
  if (projectorTimerMark_) {
    // The first expiry after the stream's start: this frame's projector set-up.
    rvsyncTime_ = IspTimeCodeGet();
    rvsyncTimeUs_ = rvsyncTime_ / kTicksPerMicrosecond;
    framePeriodUs_ = FramePeriodUs();
    projector->LEDTorchControl(1);
    ProjectorControl();
    ProjectorUpdateDopplerWindow();
    ProjectorMetaUpdate(true);
    projectorTimerMark_ = false;
    return;
  }
  // A Doppler window's expiry: the request that closes it.
  const bool windowOff = (dopplerWindow_ & kDopplerWindowOff) == kDopplerWindowOff;
  if ((DebugFlags() & kDopplerOverride) != 0 && windowOff && projectorTimer_ != nullptr &&
      dopplerOverride_ >= 200) {
    vrm::CLogger::Print("MBCAP req @ %llu - %llu\n", static_cast<unsigned long long>(NowUs()),
                        static_cast<unsigned long long>(rvsyncTimeUs_));
    projector->SpecialFn(9, 3, 1, 0);
  } else if (meta_ != nullptr && meta_->captureCore.dopplerType != 0) {
    ProjectorDopplerSignal(meta_->captureCore.dopplerState, kDopplerWindowResponse, 0);
  }
}

void CImageCaptureCore::ProjectorTimerStart() {
  if (Projector() == nullptr || projectorTimer_ == nullptr || pauseState_ != 0) {
    return;
  }
  projectorTimerMark_ = true;
  projectorTimer_->Start(kTimerPeriodNs, 1, &CImageCaptureCore::ProjectorTimerISRCallBack, this,
                         kTriggerFree, kTriggerSource3, kTriggerEdge0);
}

void CImageCaptureCore::ProjectorRVSyncBefore() {
  if (Projector() == nullptr) {
    return;
  }
  rvsyncTimeUs_ = rvsyncTime_ / kTicksPerMicrosecond;
  framePeriodUs_ = FramePeriodUs();
  ProjectorConfigCheck(0);
}

void CImageCaptureCore::ProjectorRVSyncAfter() {
  if (Projector() == nullptr) {
    return;
  }
  ProjectorControl();
  ProjectorUpdateDopplerWindow();
  ProjectorConfigCheck(1);
}

void CImageCaptureCore::ProjectorMetaUpdate(bool first) {
  CStrobeDriver* projector = Projector();
  if (projector == nullptr || IsReplaying()) {
    return;
  }
  // The frame's projector section, where the host buffer holds it whole.
  sCIspMetaDataSharedProjector* section = nullptr;
  if (hostMeta_ != nullptr) {
    const CHostMetaBuffer host(hostMeta_->Data<uint8_t>(), hostMeta_->Size());
    section = host.SectionAs<sCIspMetaDataSharedProjector>(kHostMetaProjector);
  }
  if (!first) {
    // What the host is told of the frame: a throttle value not yet reported, and the errors.
    const uint32_t throttle = (throttleWord_ & kNotifyNew) != 0 ? throttleWord_ : 0;
    throttleWord_ &= ~kNotifyNew;
    if (section != nullptr) {
      section->throttle = throttle;
      section->errors[0] = errorWords_[0];
      section->errors[1] = errorWords_[1];
    }
    if ((DebugFlags() & kMetaLogging) != 0 &&
        (throttle != 0 || errorWords_[0] != 0 || errorWords_[1] != 0)) {
      vrm::CLogger::Print("ProjectorError Meta: %x %08x%08x\n", throttle, errorWords_[0],
                          errorWords_[1]);
    }
    errorWords_[0] = errorWords_[1] = 0;
    return;
  }
  sProjectorTemperature temperature = {};
  projector->ProjectorTemperatureReadGet(&temperature);
  // The section keeps the readings in 1/32 degrees, cut toward zero.
  int32_t scaled[7] = {};
  for (int t = 0; t < 7; ++t) {
    scaled[t] = base::SaturatingCast<int32_t>(std::trunc(temperature.temperature[t] * 32.0f));
  }
  CRPCClient* rpc = CRPCClient::instance;
  const auto camera = static_cast<uint32_t>(CameraIndex());
  if ((temperature.status & 2) != 0 && rpc != nullptr) {
    rpc->ErrorNotification(kNotifyTemperature1, static_cast<uint32_t>(scaled[1]) | kNotifyNew,
                           camera);
  }
  if ((temperature.status & 4) != 0 && rpc != nullptr) {
    rpc->ErrorNotification(kNotifyTemperature2, static_cast<uint32_t>(scaled[6]) | kNotifyNew,
                           camera);
  }
  const bool lit = (sequenceOn_ && (controlInUse_.flags & kShadowPulse) != 0) ||
                   (meta_ != nullptr && meta_->captureCore.irPatternCode != 0);
  const CStrobeDriver::sProjectorConfig config = projector->ProjectorConfigGet();
  ProjectorMode current = {};
  current.slot = config.pulseWidth;
  for (int g = 0; g < 5; ++g) {
    current.groups[g].current = config.current[g];
  }
  eStrobeType type{};
  uint16_t pattern = 0;
  uint16_t code = 0;
  projector->IsPDECompatible(&current, &type, &pattern, &code);
  pulses_[pulseWrite_].patternId = pattern;
  if (section != nullptr) {
    constexpr uint16_t kSectionTag = 0x100A;
    section->magic = kSectionTag;
    section->firing = lit ? 1 : 0;
    section->kind = static_cast<uint16_t>(pattern == 0               ? kModeOff
                                          : pattern == kFloodPattern ? kModeFlood
                                                                     : 1);
    // The copy of the mode that fires, while the entry in use fires and is one of several.
    const bool counted = (controlInUse_.flags & kShadowPulse) != 0 && controlInUse_.repeat != 0;
    section->count = counted ? static_cast<int16_t>(controlInUse_.index) : 0;
    section->zero = 0;
    section->pulseWidth = config.pulseWidth;
    std::copy_n(config.current, 3, section->currents123);
    std::copy_n(config.current + 3, 2, section->currents45);
    section->compatibility[0] = pattern;
    section->compatibility[1] = code;
    std::copy_n(scaled, 6, section->temperatures);
    section->furtherTemperature = scaled[6];
    section->entryLit = (controlInUse_.flags & kShadowLoopBack) != 0 ? 1 : 0;
  }
  if (controlTable_ != nullptr && meta_ != nullptr) {
    if (config.pulseWidth != 0) {
      meta_->ae.exposureTimeUs = config.pulseWidth;
    }
    meta_->captureCore.irPatternCode = IrTypeOfPattern(pattern);
  }
  if ((DebugFlags() & kTemperatureLogging) != 0) {
    const auto degrees = [&](int t) { return static_cast<double>(scaled[t]) / 32.0; };
    vrm::CLogger::Print(
        "ProjectorTemp: %d - {%0.3f, %0.3f, %0.3f}, {%0.3f, %0.3f, %0.3f}, %0.1f, %0.1f @%llu\n",
        frameNumber_, degrees(0), degrees(1), degrees(2), degrees(3), degrees(4), degrees(5),
        degrees(6), static_cast<double>(sensorTemperature_),
        static_cast<unsigned long long>(rvsyncTimeUs_));
  }
  if ((DebugFlags() & kMetaLogging) != 0) {
    vrm::CLogger::Print("ProjectorCntl Meta(%d): %d - %d, %d, %d, {%d, %d, %d, %d, %d}, %x, %d\n",
                        static_cast<int>(channel_), frameNumber_, pattern, code,
                        static_cast<int>(config.pulseWidth), config.current[0], config.current[1],
                        config.current[2], config.current[3], config.current[4],
                        controlInUse_.flags, static_cast<int>(controlInUse_.useCount));
  }
}

uint32_t CImageCaptureCore::IrTypeOfPattern(uint32_t pattern) {
  switch (pattern) {
    case 1:
      return 5;
    case 3:
      return 6;
    case 4:
      return 7;
    case 2:
    case 5:
      return 4;
    case kFloodPattern:
      return 3;
    default:
      return 0;
  }
}

}  // namespace irisk
