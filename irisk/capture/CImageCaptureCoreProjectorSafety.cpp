// The projector's eye safety and its checks: each pulse recorded and compared with what was
// programmed, floods that come too close or too many in a row switching it off, the causes that
// something is too close (the depth engine's report, the Doppler pocket state) switching its
// protection on after the driver's number of pulses and off when they clear, the faults that the
// driver reports sent to the host, and the Doppler window around each pulse.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CMotionCaptureBase.h"
#include "irisk/bases/CRPCClient.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/capture/CImageCaptureCore.h"
#include "irisk/capture/projector_words.h"
#include "irisk/drivers/frontend/CISPTimer.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CMotionService.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

using namespace projector;

namespace {

constexpr uint32_t kWidthTolerance = 50;     // µs between a pulse and the exposure
constexpr uint32_t kJitterLimit = 3000;      // µs after the RVSync
constexpr uint32_t kLatchMargin = 100;       // µs before the next pulse
constexpr uint32_t kFloodPeriodMax = 17649;  // µs: a longer frame breaks a run of floods
constexpr uint32_t kMissingMargin = 8000;    // µs past the frame length
constexpr uint32_t kLeadEarly = 1020;        // µs: the window opens before the pulse
constexpr uint32_t kStartShift = 7000;       // µs less in the update of the stream's first timer
constexpr uint32_t kBigDelay = 1000;         // µs
constexpr uint32_t kOverrideMinimum = 200;   // µs
constexpr uint16_t kFlagErrorSeen = 0x20;
constexpr uint16_t kFlagMB = 0x40;
constexpr uint16_t kFlagYG = 0x80;
constexpr uint16_t kFlagThrottle = 0x100;
constexpr uint16_t kFlagCounting = 0x1000;
constexpr uint16_t kFlagSafetyOff = 0x2000;
constexpr uint16_t kFlagFloodDC = 0x4000;
constexpr uint16_t kFlagFloodPC = 0x8000;
constexpr uint32_t kNotifyWord1 = 3;
constexpr uint32_t kNotifyWord2 = 4;
constexpr uint32_t kNotifyYG = 5;
constexpr uint32_t kNotifyMB = 6;
constexpr uint32_t kThrottleNew = 1u << 31;
constexpr uint8_t kPocket = 0x10;
constexpr uint8_t kOvercurrentCode = 0x7C;
constexpr uint32_t kTrackingFrames = 60;
constexpr uint32_t kRareRatio = 10;
constexpr uint32_t kTooManyFrames = 10;
constexpr uint32_t kTooManyRatio = 4;

uint64_t Distance(uint64_t a, uint64_t b) { return a > b ? a - b : b - a; }

}  // namespace

int CImageCaptureCore::ProjectorConfigCheck(int mode) {
  CStrobeDriver* projector = Projector();
  if (projector == nullptr) {
    return 0;
  }
  switch (mode) {
    case 0:
      ProjectorPulseRecord(projector);
      break;
    case 1:
      ProjectorLatchCheck(projector);
      break;
    default:
      ProjectorPulseDump(mode == 2);
      break;
  }
  return 1;
}

void CImageCaptureCore::ProjectorPulseRecord(CStrobeDriver* projector) {
  const CStrobeDriver::sProjectorConfig config = projector->ProjectorConfigGet();
  const uint32_t width = config.pulseWidth;
  configExposure_ = width;
  const sProjectorPulse& latest = pulses_[pulseLatest_];
  if (latest.sensorExposure != 0 && width > kWidthTolerance &&
      Distance(width, latest.sensorExposure) >= kWidthTolerance) {
    vrm::CLogger::Print("PW & Exp not the same! frm #%d - %d vs %d\n", frameNumber_ - 1,
                        static_cast<int>(width), static_cast<int>(latest.sensorExposure));
  }
  const uint64_t start = rvsyncTimeUs_ > width ? rvsyncTimeUs_ - width : 0;
  latestPulseStart_ = start;
  if (firstPulseStart_ == 0) {
    firstPulseStart_ = start;
  }
  sProjectorPulse& record = pulses_[pulseWrite_];
  const uint16_t pattern = record.patternId;
  record.start = start;
  record.previousRVSync = previousRVSyncUs_;
  record.width = width;
  record.framePeriod = framePeriodUs_;
  CImageSensor* sensor = Sensor();
  record.sensorExposure =
      sensor != nullptr ? static_cast<uint32_t>(sensor->SpecialFn(1, 1, 0, 0)) : 0;
  for (int g = 0; g < 5; ++g) {
    record.currents[g] = static_cast<uint16_t>(config.current[g]);
  }
  record.frameCount = static_cast<uint16_t>(frameNumber_);
  pulseLatest_ = pulseWrite_;
  pulseWrite_ = (pulseWrite_ + 1) % kPulseRecords;
  previousRVSyncUs_ = rvsyncTimeUs_;
  if ((DebugFlags() & kFloodChecks) != 0) {
    if (pattern == kFloodPattern) {
      if (record.framePeriod <= kFloodPeriodMax) {
        if (floodCount_ == 0) {
          firstFloodStart_ = start;
        }
        ++floodCount_;
      }
    } else if (pattern != 0) {
      floodCount_ = 0;
      if (regularCount_ == 0) {
        firstRegularStart_ = start;
      }
      ++regularCount_;
    } else {
      floodCount_ = 0;
    }
  }
  // Usage by the kind of pulse, µs.
  const uint32_t* c = config.current;
  constexpr uint32_t kStrong = 1250;
  if (c[1] >= kStrong) {
    usage_[0] += width;
  } else if (c[1] != 0) {
    usage_[1] += width;
  } else if (c[0] >= kStrong) {
    usage_[2] += width;
  } else if (c[0] != 0) {
    usage_[3] += width;
  } else if (c[2] != 0) {
    usage_[4] += width;
  }
  if (c[3] != 0) {
    usage_[5] += width;
  }
  if (c[4] != 0) {
    usage_[6] += width;
  }
  projector->StrobePulseCountGet(true);
  if (projectorRun_ == kProjectorPowerOffRequested) {
    sequenceOn_ = false;
    ProjectorDeviceControl(false, 1);
  } else if (projectorRun_ == kProjectorStopRequested) {
    ProjectorStop(true);
  }
}

void CImageCaptureCore::ProjectorLatchCheck(CStrobeDriver* projector) {
  const uint64_t now = NowUs();
  if (now > rvsyncTimeUs_ + kJitterLimit && projectorRun_ != kProjectorStopped) {
    VRM_WARNING("A big jitter detected frm %d @%llu, %llu\n", frameNumber_,
                static_cast<unsigned long long>(rvsyncTimeUs_),
                static_cast<unsigned long long>(now));
  }
  const CStrobeDriver::sProjectorConfig config = projector->ProjectorConfigGet();
  const bool logging = (DebugFlags() & kStartLogging) != 0;
  if (logging) {
    vrm::CLogger::Print("ProjectorConfig: expo %d {%d, %d, %d, %d, %d} - @ %llu uS\n",
                        static_cast<int>(config.pulseWidth), config.current[0], config.current[1],
                        config.current[2], config.current[3], config.current[4],
                        static_cast<unsigned long long>(now));
  }
  const uint64_t period = framePeriodUs_;
  const uint64_t latch =
      rvsyncTimeUs_ + period > configExposure_ ? rvsyncTimeUs_ + period - configExposure_ : 0;
  latchTime_ = latch;
  const uint64_t nextStart = latestPulseStart_ + period;
  if (Distance(latch, nextStart) < kLatchMargin) {
    vrm::CLogger::Print("Strobe Latch Time too close to next pulse start! %llu vs %llu}\n",
                        static_cast<unsigned long long>(latch),
                        static_cast<unsigned long long>(nextStart));
  }
  if (logging) {
    vrm::CLogger::Print("frm %d: ld %d, fr %x exp %d @%llu\n", frameNumber_,
                        static_cast<int>(latch - latestPulseStart_), maxFrameRate_,
                        static_cast<int>(configExposure_),
                        static_cast<unsigned long long>(rvsyncTimeUs_));
  }
  if ((DebugFlags() & kKeepStateAtCheck) == 0) {
    projector->LEDTorchControl(3);
  }
  bool flood = false;
  if (projector->ProjectorIsFiring(maxFrameRate_, &flood, nullptr) == 0) {
    if (idleStart_ == 0) {
      idleStart_ = now;
    }
    return;
  }
  if (idleStart_ != 0) {
    usage_[7] += now - idleStart_;
    idleStart_ = 0;
  }
  const sProjectorPulse& latest = pulses_[pulseLatest_];
  if (configExposure_ != 0 && Distance(configExposure_, latest.sensorExposure) >= kWidthTolerance) {
    vrm::CLogger::Print(
        "frm %d: Proj config may missed! PW & exp not match! {%u vs %u} @ %llu %llu\n",
        frameNumber_, configExposure_, latest.sensorExposure,
        static_cast<unsigned long long>(rvsyncTimeUs_), static_cast<unsigned long long>(now));
  }
  if ((DebugFlags() & kFloodChecks) == 0 || !flood) {
    return;
  }
  bool fault = false;
  if (latest.patternId == kFloodPattern && latch - latestPulseStart_ <= spec_.minFloodSpacing &&
      configExposure_ != 0) {
    VRM_ERROR("Potential DC error on flood: %llu - %llu vs %d\n",
              static_cast<unsigned long long>(latch),
              static_cast<unsigned long long>(latestPulseStart_),
              static_cast<int>(spec_.minFloodSpacing));
    projectorErrorFlags_ |= kFlagFloodDC;
    fault = true;
  }
  if (spec_.maxFloodFrames != 0 && floodCount_ >= spec_.maxFloodFrames) {
    VRM_ERROR("Potential flood PC error: {%llu %llu} {%d, %d}\n",
              static_cast<unsigned long long>(firstFloodStart_),
              static_cast<unsigned long long>(latch), static_cast<int>(spec_.floodPulseThreshold),
              static_cast<int>(floodCount_));
    projectorErrorFlags_ |= kFlagFloodPC;
    fault = true;
  }
  if (fault) {
    ProjectorMode scratch = {};
    projector->ProjectorModeControl(static_cast<eStrobeType>(kModeOff), 0, kBrightnessFull,
                                    configExposure_,
                                    meta_ != nullptr ? &meta_->ae.projector : &scratch);
    ProjectorDeviceControl(false, kOffHard);
    ProjectorPulseDump(true);
  }
}

void CImageCaptureCore::ProjectorPulseDump(bool pause) {
  const sProjectorPulse& latest = pulses_[pulseLatest_];
  vrm::CLogger::Print(
      "Frm(%d): st %llu, pw %d, fl %d, nexp %d, {%d, %d, %d}, prj @ %llu rv @ %llu err @ %llu\n",
      frameNumber_, static_cast<unsigned long long>(latest.start), static_cast<int>(latest.width),
      static_cast<int>(latest.framePeriod), static_cast<int>(latest.sensorExposure),
      latest.currents[0], latest.currents[1], latest.currents[2],
      static_cast<unsigned long long>(deviceOnTime_),
      static_cast<unsigned long long>(rvsyncTimeUs_), static_cast<unsigned long long>(NowUs()));
  const sProjectorPulse* later = &latest;
  for (int back = 1; back < kPulseRecords; ++back) {
    const sProjectorPulse& p = pulses_[(pulseLatest_ + kPulseRecords - back) % kPulseRecords];
    vrm::CLogger::Print("    -%02d: st %llu, pw %d, fl %d, nexp %d, {%d, %d, %d}, fc %d, rv %llu\n",
                        back, static_cast<unsigned long long>(p.start), static_cast<int>(p.width),
                        static_cast<int>(p.framePeriod), static_cast<int>(p.sensorExposure),
                        p.currents[0], p.currents[1], p.currents[2], p.frameCount,
                        static_cast<unsigned long long>(p.previousRVSync));
    if (p.start != 0 && later->start > p.start + p.framePeriod + kMissingMargin) {
      vrm::CLogger::Print("missing track of strobes! %llu - %llu\n",
                          static_cast<unsigned long long>(later->start),
                          static_cast<unsigned long long>(p.start));
    }
    if (Distance(p.width, later->width) >= kWidthTolerance) {
      vrm::CLogger::Print("pulse width unexpected! %d vs %d\n", static_cast<int>(p.width),
                          static_cast<int>(later->width));
    }
    later = &p;
    if (pause && back % 3 == 0) {
      vrm::os::TaskDelay(8);
    }
  }
}

void CImageCaptureCore::DopplerSafetyUpdate() {
  CMotionService* motion = CMotionService::instance;
  if ((DebugFlags() & kNoMotionLink) != 0 || motion == nullptr) {
    pocket_ = 0;
    return;
  }
  sDopplerState state = {};
  if (motion->GetLatestDopplerState(&state, eMotionCaptureDopplerMessageType{}) != 0) {
    ++dopplerFailures_;
    return;
  }
  if ((DebugFlags() & kSafetyLogging) != 0) {
    vrm::CLogger::Print("DopplerSafe: %x @ %llu\n", state.flags,
                        static_cast<unsigned long long>(state.time));
  }
  if ((state.flags & kPocket) != 0) {
    pocket_ = 1;
    const auto at = static_cast<int64_t>(state.time / kTicksPerMicrosecond);
    earliestDetection_ = earliestDetection_ < 0 ? at : std::min(earliestDetection_, at);
    vrm::CLogger::Print("%s: Doppler in pocket state detected\n", Name());
    dopplerFailures_ = 0;
  } else if (pocket_ != 0) {
    vrm::CLogger::Print("%s: Doppler in pocket state cleared\n", Name());
    pocket_ = 0;
    dopplerFailures_ = 0;
  }
}

void CImageCaptureCore::PDESafetyUpdate(uint32_t detail, uint32_t count, uint64_t timeCode) {
  if ((DebugFlags() & kNoPdeSafety) != 0) {
    tooClose_ = 0;
    return;
  }
  if (tooClose_ != 0 && (detail >> 16) == 0) {
    vrm::CLogger::Print("%s: Object too close (no depth) cleared. md %x\n", Name(), detail);
  }
  tooClose_ = static_cast<uint8_t>(detail >> 16);
  if (tooClose_ == 0) {
    return;
  }
  tooCloseDetail_ = static_cast<uint16_t>(detail);
  tooCloseCount_ = count;
  // The report's time code is converted to the time of the moment it stands for.
  const uint64_t now = IspTimeCodeGet();
  const uint64_t age = now > timeCode ? (now - timeCode) / kTicksPerMicrosecond : 0;
  const uint64_t platform = now / kTicksPerMicrosecond;
  const auto detected = static_cast<int64_t>(platform > age ? platform - age : 0);
  earliestDetection_ = earliestDetection_ < 0 ? detected : std::min(earliestDetection_, detected);
  if ((DebugFlags() & kSafetyLogging) != 0) {
    vrm::CLogger::Print("PDESafe: %u, %llu %llu\n", detail, static_cast<unsigned long long>(now),
                        static_cast<unsigned long long>(timeCode));
  }
  vrm::CLogger::Print("%s: Object too close (no depth) detected #%d\n", Name(),
                      static_cast<int>(count));
}

void CImageCaptureCore::ProjectorSafetyCheck() {
  CStrobeDriver* projector = Projector();
  if (projector == nullptr) {
    return;
  }
  DopplerSafetyUpdate();
  if (tooClose_ != 0 || pocket_ != 0) {
    if (tooClose_ != 0) {
      ++depthCauses_;
    }
    if (pocket_ != 0) {
      ++dopplerCauses_;
    }
    bool flood = false;
    uint32_t limit = 0xFFFF;
    if (projector->ProtectionModeGet() ||
        projector->ProjectorIsFiring(frameRate_, &flood, &limit) == 0) {
      projectorErrorFlags_ |= kFlagSafetyOff;
      return;
    }
    if (pulseCounter_ == 0) {
      countedDetection_ = earliestDetection_;
    }
    (flood ? floodLimit_ : regularLimit_) =
        static_cast<uint16_t>(std::min<uint32_t>(limit, 0xFFFF));
    ++pulseCounter_;
    if ((DebugFlags() & kSafetyLogging) != 0) {
      vrm::CLogger::Print("ProjSafetyChk: %d max(f %d r %d) @%llu\n", pulseCounter_, floodLimit_,
                          regularLimit_, static_cast<unsigned long long>(NowUs()));
    }
    safetyState_ = 1;
    const uint16_t applicable = flood ? floodLimit_ : regularLimit_;
    if (pulseCounter_ >= applicable) {
      if (!projector->ProtectionModeGet()) {
        projector->EnterProtectionMode(true, frameRate_);
      }
      safetyState_ = 3;
      ++offCount_;
      lastOff_ = countedDetection_ < 0 ? 0 : static_cast<uint64_t>(countedDetection_);
      lastDetected_ = NowUs();
      projectorErrorFlags_ |= kFlagSafetyOff;
      VRM_ERROR("Pulses exceed limit. Projector Off. {%d %d, %d %d}\n", floodLimit_, regularLimit_,
                pulseCounter_, dopplerFailures_);
    } else {
      projectorErrorFlags_ |= kFlagCounting;
    }
    return;
  }
  if (pulseCounter_ == 0) {
    return;
  }
  if (safetyState_ == 3) {
    VRM_ERROR("Pulses resumed. Projector Back On. %llu\n",
              static_cast<unsigned long long>(NowUs()));
  }
  safetyState_ = 0;
  pulseCounter_ = 0;
  floodLimit_ = regularLimit_ = 0xFFFF;
  earliestDetection_ = -1;
  projector->EnterProtectionMode(false, 0);
}

void CImageCaptureCore::ProjectorSafetyQuery(uint32_t* state, uint32_t* offCount, uint32_t* values,
                                             uint64_t) {
  if (state != nullptr) {
    *state = safetyState_;
  }
  if (offCount != nullptr) {
    *offCount = offCount_;
  }
  if (values != nullptr) {
    const uint64_t delta = lastDetected_ - lastOff_;
    values[0] = depthCauses_;
    values[1] = dopplerCauses_;
    values[2] = static_cast<uint32_t>(lastDetected_);
    values[3] = static_cast<uint32_t>(lastDetected_ >> 32);
    values[4] = static_cast<uint32_t>(lastOff_);
    values[5] = static_cast<uint32_t>(lastOff_ >> 32);
    values[6] = static_cast<uint32_t>(delta);
  }
  if ((DebugFlags() & kSafetyQueryLogging) != 0) {
    vrm::CLogger::Print(
        "ProjectorSafety(%d): Off times %d (drusa %d, doppler %d), last detected %llu, last off "
        "%llu, delta %d\n",
        safetyState_, static_cast<int>(offCount_), static_cast<int>(depthCauses_),
        static_cast<int>(dopplerCauses_), static_cast<unsigned long long>(lastDetected_),
        static_cast<unsigned long long>(lastOff_), static_cast<int>(lastDetected_ - lastOff_));
  }
}

void CImageCaptureCore::ProjectorErrorFilter(int64_t status) {
  CStrobeDriver* projector = Projector();
  if (projector == nullptr) {
    return;
  }
  const uint32_t word =
      status == -1 ? projector->InterruptCheck(projector) : static_cast<uint32_t>(status);
  if (word != 0) {
    ProjectorErrorReport(projector);
  }
  const unsigned long long now = NowUs();
  if (overcurrentFrames_ != 0) {
    ++overcurrentFrames_;
    const uint32_t ratio = base::DivideOrZero(overcurrentFrames_, overcurrentReports_);
    if (overcurrentFrames_ >= kTrackingFrames || ratio > kRareRatio) {
      VRM_ERROR("%d falses over %d frames. OVERCURRENT TRACKING CLEARED. @ %llu\n",
                static_cast<int>(overcurrentReports_), static_cast<int>(overcurrentFrames_), now);
      overcurrentFrames_ = overcurrentReports_ = 0;
    } else if (overcurrentFrames_ >= kTooManyFrames && ratio < kTooManyRatio) {
      // The host has had each report and decides: these are messages only.
      VRM_ERROR("TOO MANY PROJECTOR ERRORS! %d out of %d @ %llu\n",
                static_cast<int>(overcurrentReports_), static_cast<int>(overcurrentFrames_), now);
      VRM_ERROR("STREAMING SHUTTING DOWN.\n");
    }
  }
  // An overcurrent report names its code in byte 1 and the channel in bits 0-1.
  const uint32_t byte1 = (word >> 8) & 0xFF;
  if (byte1 == kOvercurrentCode && (word & 3) != 0) {
    ++overcurrentReports_;
    if (overcurrentFrames_ != 0) {
      VRM_ERROR("OVERCURRENT ERROR DETECTED! %x {%d out of %d} @ %llu\n", word,
                static_cast<int>(overcurrentReports_), static_cast<int>(overcurrentFrames_), now);
    } else {
      overcurrentFrames_ = 1;
      VRM_ERROR("OVERCURRENT ERROR DETECTED! START TRACKING. %02x @ %llu\n", byte1, now);
    }
  }
}

void CImageCaptureCore::ProjectorErrorReport(CStrobeDriver* projector) {
  ++projectorErrors_;
  ProjectorError errors = {};
  projector->GetProjectorErrors(&errors);
  const uint8_t* b = errors.bytes;
  const uint8_t flags = b[1];
  // The first word holds latch groups 0 to 3; the second group 4 and the chip's continuity
  // state, continuity status and device state, most significant first.
  errorWords_[0] = uint32_t{b[0]} << 24 | uint32_t{flags} << 16 | uint32_t{b[2]} << 8 | b[3];
  errorWords_[1] = uint32_t{b[4]} << 24 | uint32_t{b[ProjectorError::kCcState]} << 16 |
                   uint32_t{b[ProjectorError::kCcStatus]} << 8 | b[ProjectorError::kDeviceState];
  projectorErrorFlags_ |= kFlagErrorSeen;
  CRPCClient* rpc = CRPCClient::instance;
  const auto camera = static_cast<uint32_t>(CameraIndex());
  if (rpc != nullptr) {
    rpc->ErrorNotification(kNotifyWord1, errorWords_[0], camera);
    rpc->ErrorNotification(kNotifyWord2, errorWords_[1], camera);
  }
  // The companion chips' status: the capacitance chip's (MB) and the temperature chip's (YG).
  const uint8_t* mb = b + ProjectorError::kCompanionStatus;
  const uint8_t* yg = b + ProjectorError::kTemperatureChipStatus;
  if ((flags & (1u << 6)) != 0) {
    projectorErrorFlags_ |= kFlagMB;
    if (rpc != nullptr) {
      rpc->ErrorNotification(kNotifyMB, uint32_t{mb[0]} << 8 | mb[1], camera);
    }
    VRM_ERROR("MB ERROR DETECTED! %02x%02x\n", mb[0], mb[1]);
  }
  if ((flags & (1u << 7)) != 0) {
    projectorErrorFlags_ |= kFlagYG;
    if (rpc != nullptr) {
      rpc->ErrorNotification(kNotifyYG, uint32_t{yg[0]} << 8 | yg[1], camera);
    }
    VRM_ERROR("YG ERROR DETECTED! %02x%02x\n", yg[0], yg[1]);
  }
  if ((flags & (1u << 2)) != 0 || (b[3] & (1u << 4)) != 0) {
    projectorErrorFlags_ |= kFlagThrottle;
    uint16_t parts[2] = {};
    std::memcpy(&parts[0], b + ProjectorError::kStatusWordA, sizeof parts[0]);
    std::memcpy(&parts[1], b + ProjectorError::kStatusWordC, sizeof parts[1]);
    throttleWord_ = (uint32_t{parts[0]} + parts[1]) | kThrottleNew;
    ++throttleErrors_;
    VRM_ERROR("THROTTLE DETECTED!\n");
  }
  const bool ygPc = (flags & (1u << 7)) != 0 && (yg[0] & (1u << 4)) != 0;
  if ((flags & (1u << 5)) != 0 || ygPc) {
    VRM_ERROR("PC error occurred\n");
  }
  const bool ygDc = (flags & (1u << 7)) != 0 && (yg[0] & (1u << 3)) != 0;
  if ((b[3] & 0x05) != 0 || (b[2] & 0x50) != 0 || ygDc) {
    if (latchTime_ != 0) {
      VRM_ERROR("ERR: DC error: fc %d, fr %x, {ls %llu rv %llu cs %d}\n", frameNumber_, frameRate_,
                static_cast<unsigned long long>(latchTime_),
                static_cast<unsigned long long>(rvsyncTimeUs_),
                static_cast<int>(NowUs() - latestPulseStart_));
    } else {
      VRM_ERROR("STRANGE! DC error at the 1st frame !\n");
    }
  }
  ProjectorConfigCheck(2);
}

int CImageCaptureCore::ProjectorDopplerSignal(uint32_t state, uint32_t type, uint32_t value) {
  if (meta_ == nullptr) {
    return -1;
  }
  uint8_t& metaState = meta_->captureCore.dopplerState;
  uint8_t& metaType = meta_->captureCore.dopplerType;
  if (type <= kDopplerStart && metaState == state && metaType == type) {
    return 0;
  }
  if ((type == kDopplerWindowResponse || type == kDopplerWindowRequest) && metaType == 0) {
    return -1;
  }
  const uint64_t now = NowUs();
  if (type != kDopplerStop) {
    metaState = static_cast<uint8_t>(state);
    if (type == kDopplerWindowRequest) {
      if (dopplerStopCounter_ != 0) {
        VRM_WARNING("%d dopwin stop skipped {stop %llu rv %llu @ %llu}\n",
                    static_cast<int>(channel_), static_cast<unsigned long long>(dopplerWindowTime_),
                    static_cast<unsigned long long>(rvsyncTimeUs_),
                    static_cast<unsigned long long>(now));
      }
      dopplerStopCounter_ = 1;
    } else if (type == kDopplerWindowResponse) {
      if (dopplerStopCounter_ != 0) {
        --dopplerStopCounter_;
      }
      if (now > dopplerWindowTime_ + kBigDelay) {
        VRM_WARNING("%d Big delay while response win stop! {%llu %llu}\n",
                    static_cast<int>(channel_), static_cast<unsigned long long>(dopplerWindowTime_),
                    static_cast<unsigned long long>(now));
      }
    } else {
      dopplerSent_ = true;
    }
  } else {
    if (projectorTimer_ != nullptr) {
      projectorTimer_->Stop();
    }
    dopplerStopCounter_ = 0;
    metaState = static_cast<uint8_t>(kDopplerNone);
  }
  const uint32_t sent = type == kDopplerStartFromWindow ? kDopplerStart : type;
  if ((DebugFlags() & kControlTableLogging) != 0) {
    vrm::CLogger::Print("ProjectorDopplerSignal %d %d %d @ %llu\n", static_cast<int>(state),
                        static_cast<int>(sent), static_cast<int>(value),
                        static_cast<unsigned long long>(now));
  }
  metaType = static_cast<uint8_t>(sent);
  return DopplerSend(state, sent, value);
}

int CImageCaptureCore::DopplerSend(uint32_t state, uint32_t type, uint32_t value) {
  // The always-on processor hears of it through the motion link, when this camera has one; the
  // frame's record holds the signal either way.
  if ((DebugFlags() & kNoDopplerSignals) != 0 || motionLink_ == nullptr) {
    return 0;
  }
  return motionLink_->SendDrusaSignalToDoppler(state, type, value);
}

void CImageCaptureCore::ProjectorUpdateDopplerWindow() {
  CStrobeDriver* projector = Projector();
  if (projector == nullptr) {
    return;
  }
  const uint64_t now = NowUs();
  const uint64_t sinceRVSync = now > rvsyncTimeUs_ ? now - rvsyncTimeUs_ : 0;
  if ((DebugFlags() & kDopplerOverride) != 0 &&
      (dopplerWindow_ & kDopplerWindowOff) == kDopplerWindowOff && projectorTimer_ != nullptr &&
      dopplerOverride_ >= kOverrideMinimum) {
    if (dopplerStopCounter_ != 0) {
      projector->SpecialFn(9, 3, 2, 0);
    }
    if (sinceRVSync + 100 < dopplerOverride_) {
      projectorTimer_->Stop();
      projectorTimer_->Start(static_cast<uint32_t>((dopplerOverride_ - sinceRVSync) * 1000), 1,
                             &CImageCaptureCore::ProjectorTimerISRCallBack, this, kTriggerFree,
                             kTriggerSource3, kTriggerEdge0);
    } else {
      vrm::CLogger::Print("Late MB req @ %u + %llu\n", dopplerOverride_,
                          static_cast<unsigned long long>(sinceRVSync));
      vrm::os::SemaphoreSignal(Signal(kSignalProjectorTimer));
    }
    ++dopplerStopCounter_;
    return;
  }
  if ((DebugFlags() & kNoWindowUpdate) != 0) {
    return;
  }
  bool flood = false;
  const uint32_t period = framePeriodUs_;
  if (meta_ != nullptr && projector->ProjectorIsFiring(0, &flood, nullptr) != 0) {
    if (dopplerPending_ != kDopplerNone) {
      dopplerState_ = dopplerPending_;
      ProjectorDopplerSignal(dopplerPending_, kDopplerStart, period);
      dopplerPending_ = kDopplerNone;
    } else if (dopplerState_ == kDopplerNone) {
      dopplerState_ = 1;
      ProjectorDopplerSignal(1, kDopplerStart, period);
    } else if (period != lastPeriodSent_ || dopplerState_ != meta_->captureCore.dopplerState) {
      dopplerSent_ = true;
      if ((DebugFlags() & kControlTableLogging) != 0) {
        vrm::CLogger::Print("ProjectorDopplerSignal %d %d %d @ %llu\n",
                            static_cast<int>(dopplerStopCounter_), 1, static_cast<int>(period),
                            static_cast<unsigned long long>(now));
      }
      meta_->captureCore.dopplerType = static_cast<uint8_t>(kDopplerStart);
      DopplerSend(meta_->captureCore.dopplerState, kDopplerStart, period);
    }
    lastPeriodSent_ = period;
  }
  // The lead: the time until the next pulse starts.
  const int64_t shift = projectorTimerMark_ ? kStartShift : 0;
  const int64_t lead = static_cast<int64_t>(period) + static_cast<int64_t>(rvsyncTimeUs_) -
                       static_cast<int64_t>(projector->ProjectorConfigGet().pulseWidth) -
                       static_cast<int64_t>(now) - shift;
  const auto minimum = static_cast<int64_t>(dopplerWindow_ & ~kDopplerWindowOff);
  if (lead < minimum) {
    return;
  }
  dopplerLead_ = static_cast<uint32_t>(lead - kLeadEarly);
  if (projectorTimer_ == nullptr || meta_ == nullptr) {
    return;
  }
  const uint32_t state = dopplerState_ == kDopplerNone ? 0 : dopplerState_;
  if (ProjectorDopplerSignal(state, kDopplerWindowRequest, dopplerLead_) < 0) {
    return;
  }
  if (projectorTimer_->IsRunning()) {
    VRM_WARNING("%s dopwin overlapped: rv0 %llu %d {%d %d}, st %llu", Name(),
                static_cast<unsigned long long>(rvsyncTimeUs_), static_cast<int>(period),
                static_cast<int>(lead), static_cast<int>(dopplerLead_),
                static_cast<unsigned long long>(now));
    projectorTimer_->Stop();
  }
  projectorTimer_->Start(dopplerLead_ * 1000, 1, &CImageCaptureCore::ProjectorTimerISRCallBack,
                         this, kTriggerFree, kTriggerSource3, kTriggerEdge0);
}

}  // namespace irisk
