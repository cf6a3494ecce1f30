// Exposure control of the capture filter: the fit of an exposure request to what the sensor can
// do, the split of the gains between the sensor's analog and digital stages and the ISP, and the
// limits that the command processor reads.

#include <algorithm>

#include "base/arithmetic.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/capture/CImageCaptureMultiQ.h"
#include "irisk/capture/gen6/CImageCaptureQuil.h"
#include "irisk/records/ae_metadata.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/log/CLogger.h"

namespace irisk {

using base::DivideOrZero;

namespace {

constexpr uint16_t kUnity = 256;
constexpr int32_t kModeNoRescale = 258;
constexpr uint32_t kNoMargin = 0xFFFFFFFF;
constexpr uint32_t kShortMarginLines = 8;
// Events of the contexts machine for a still capture at full resolution.
constexpr int kContextsFullResolution = 9;
constexpr int kContextsFullResolutionEnd = 10;

/// value x numerator / denominator rounded to nearest; 0 for a denominator of 0.
uint64_t ScaleRounded(uint64_t value, uint64_t numerator, uint64_t denominator) {
  return DivideOrZero<uint64_t>(value * numerator + denominator / 2, denominator);
}

}  // namespace

uint32_t CImageCaptureQuil::GetMinExposure(uint32_t configuration) {
  uint32_t minimum = sensor_ != nullptr ? sensor_->MinEITGet(configuration) : 0;
  if (IsProjector()) {
    minimum = std::max(minimum, projectorMinimumExposure_);
  }
  return minimum;
}

uint32_t CImageCaptureQuil::GetMaxExposure(uint32_t configuration) {
  return sensor_ != nullptr ? sensor_->MaxIntegrationTimeGet(configuration) : 0;
}

uint64_t CImageCaptureQuil::LongestExposure(uint32_t frameLength, bool splitPD) const {
  if (sensor_ == nullptr) {
    return 0;
  }
  const sCImageSensorConfig* mode = SensorConfig();
  const uint32_t line = splitPD && sensor_->TotalHSizeSPDGet() != 0
                            ? sensor_->TotalHSizeSPDGet()
                            : (mode != nullptr ? mode->lineLength : 0u);
  const uint32_t margin = sensor_->ExposureMarginGet();
  return uint64_t{frameLength > margin ? frameLength - margin : 0} * line;
}

void CImageCaptureQuil::AdjustExposureHelper(uint32_t* exposure, uint16_t* gain,
                                             uint32_t frameLength, bool rescale,
                                             uint16_t requestBits, bool splitPD) {
  if (sensor_ == nullptr ||
      (requestBits == 0 && *exposure == 0 && (gain == nullptr || *gain == 0))) {
    return;
  }
  const uint64_t longest = LongestExposure(frameLength, splitPD);
  const uint32_t requested = *exposure;
  uint32_t value = requested;
  if (longest != 0 && value > longest) {
    value = static_cast<uint32_t>(longest);
  }
  value = sensor_->SensorShutterValueQuery(value);
  value = std::max(value, GetMinExposure(configuration_));
  *exposure = value;
  if (rescale && gain != nullptr && value != 0) {
    *gain = static_cast<uint16_t>(
        std::clamp<uint64_t>(ScaleRounded(*gain, requested, value), kUnity, 0xFFFF));
  }
}

uint32_t CImageCaptureQuil::AdjustExposure(uint32_t exposure, uint32_t frameLength) {
  AdjustExposureHelper(&exposure, nullptr, frameLength, false, kAEFlagExposure, false);
  return exposure;
}

void CImageCaptureQuil::AdjustExposure(sAEMetaData* record, bool allowRescale) {
  const bool rescale = allowRescale && record->aeControlMode != kModeNoRescale;
  const bool sifr =
      sensor_ != nullptr && sensor_->IsSifrOnGet(configuration_) != 0 && record->sifrRequested != 0;
  if (record->exposureClocks == 0 || record->analogGain == 0 ||
      (sifr && (record->sifrExposureClocks == 0 || record->sifrAnalogGain == 0))) {
    vrm::CLogger::Print(
        "ch %zu, bkt %d exp %d %d ag %d %d sifr %d\n", static_cast<size_t>(channel_),
        static_cast<int>(record->bracketing), static_cast<int>(record->exposureClocks),
        static_cast<int>(record->sifrExposureClocks), static_cast<int>(record->analogGain),
        static_cast<int>(record->sifrAnalogGain), static_cast<int>(record->sifrRequested));
  }
  const bool splitPD = record->splitPdOn != 0;
  if (sifr) {
    const uint32_t offset = sensor_->SifrReadoutOffsetQuery(record->sifrFrameBudget);
    record->sifrFrameBudget = offset;
    AdjustExposureHelper(&record->sifrExposureClocks, &record->sifrAnalogGain, offset, rescale,
                         record->flags, splitPD);
    const uint32_t rest = record->frameLengthLines > offset ? record->frameLengthLines - offset : 0;
    AdjustExposureHelper(&record->exposureClocks, &record->analogGain, rest, rescale, record->flags,
                         splitPD);
    return;
  }
  record->sifrExposureClocks = 0;
  record->sifrFrameBudget = 0;
  AdjustExposureHelper(&record->exposureClocks, &record->analogGain, record->frameLengthLines,
                       rescale, record->flags, splitPD);
}

uint32_t CImageCaptureQuil::AdjustAEGainsHelper(uint16_t* analog, uint16_t* digital1,
                                                uint16_t* digital2, uint16_t minDigital1,
                                                uint32_t limit) {
  uint64_t a = std::max<uint16_t>(*analog, kUnity);
  uint64_t d1 = std::max<uint16_t>(*digital1, kUnity);
  uint64_t d2 = std::max<uint16_t>(*digital2, kUnity);
  uint64_t analogMax = std::max<uint32_t>(maxAnalogGain_, kUnity);
  if (limit > 1 && uint64_t{limit} * 256 <= analogMax) {
    analogMax = uint64_t{limit} * 256;
  }
  const uint64_t digital1Top = std::max<uint32_t>(digital1Max_, kUnity + 1) - 1;
  auto limitDigital = [&] {
    if (d1 > digital1Top) {
      d2 = std::min<uint64_t>(DivideOrZero<uint64_t>(d2 * d1, digital1Top), digital2Max_);
      d1 = digital1Top;
    }
  };
  if (d1 < minDigital1) {
    const uint64_t ratio = ScaleRounded(minDigital1, 256, d1);
    if (ratio < a) {
      d1 = minDigital1;
      a = ScaleRounded(a, 256, ratio);
      if (a > analogMax) {
        d2 = std::min<uint64_t>(DivideOrZero<uint64_t>(d2 * a, analogMax), digital2Max_);
        a = analogMax;
      }
    } else {
      d1 = d1 * a / 256;
      a = kUnity;
    }
  } else if (a > analogMax) {
    d1 = ScaleRounded(d1, a, analogMax);
    a = analogMax;
    limitDigital();
  }
  const uint64_t product = a * d1 * d2 / (256 * 256);
  uint16_t quantised = static_cast<uint16_t>(std::min<uint64_t>(a, 0xFFFF));
  sensor_ != nullptr ? sensor_->SensorAnalogGainQuery(quantised) : 0;
  const uint64_t ratio = ScaleRounded(a, 256, quantised);
  if (quantised != 0) {
    a = quantised;
    d1 = d1 * ratio / 256;
  }
  limitDigital();
  *analog = static_cast<uint16_t>(std::min<uint64_t>(a, 0xFFFF));
  *digital1 = static_cast<uint16_t>(std::min<uint64_t>(d1, 0xFFFF));
  *digital2 = static_cast<uint16_t>(std::min<uint64_t>(d2, 0xFFFF));
  return static_cast<uint32_t>(std::min<uint64_t>(
      DivideOrZero<uint64_t>((product & ~uint64_t{0xFF}) * (ratio & ~uint64_t{0xFFFF}) * 256,
                             d1 * d2),
      0xFFFFFFFF));
}

void CImageCaptureQuil::AdjustAEGains(sAEMetaData* record) {
  const bool sifr =
      sensor_ != nullptr && sensor_->IsSifrOnGet(configuration_) != 0 && record->sifrRequested != 0;
  if (sifr) {
    // The larger analog gain is split first; its ISP gain is the other's least.
    const bool mainFirst = record->analogGain >= record->sifrAnalogGain;
    uint16_t* first[3] = {&record->analogGain, &record->ispGain, &record->sensorDigitalGain};
    uint16_t* second[3] = {&record->sifrAnalogGain, &record->sifrIspGain, &record->sifrDigitalGain};
    if (!mainFirst) {
      std::swap(first, second);
    }
    AdjustAEGainsHelper(first[0], first[1], first[2], 0, 0);
    AdjustAEGainsHelper(second[0], second[1], second[2], *first[1], 0);
  }
  record->gainResidual =
      AdjustAEGainsHelper(&record->analogGain, &record->ispGain, &record->sensorDigitalGain, 0, 0);
  if ((record->flags & kAEFlagGains) != 0) {
    record->flags |= kAEFlagGains;
  }
}

void CImageCaptureQuil::AdjustAEGains(sMetaData* record) {
  if (record != nullptr) {
    AdjustAEGains(&record->ae);
  }
}

uint32_t CImageCaptureQuil::GetVBlankMarginCallback(void* context, eDeviceI2CUpdateType type) {
  return static_cast<CImageCaptureQuil*>(context)->GetVBlankMargin(type);
}

uint32_t CImageCaptureQuil::GetVBlankMargin(eDeviceI2CUpdateType type) {
  if (type < kI2CUpdateExposure || type > kI2CUpdateExposureAndFrameLength || sensor_ == nullptr ||
      !updateWindows_) {
    return kNoMargin;
  }
  const auto kind = static_cast<eImageSensorUpdateType>(type);
  if (sensor_->IsUpdateAllowed(kind, inSync_ && pauseState_ != kPausePaused) == 0) {
    return 0;
  }
  const uint32_t latch = sensor_->LatchPointLineCountGet(kind);
  const uint32_t frameLength = meta_ != nullptr ? meta_->ae.frameLengthLines : 0;
  const sCImageSensorConfig* mode = SensorConfig();
  const float height = mode != nullptr ? static_cast<float>(mode->height) : 0.0f;
  const float lineTime = sensor_->LineTimeGet();
  const uint64_t now = IspTimeCodeGet();
  auto since = [&](uint64_t start) {
    return static_cast<float>(now > start ? now - start : 0) / kTicksPerMicrosecond;
  };
  float elapsed = since(lastRisingVsync_);
  int64_t count = frameLength;
  if (!inSync_ || lineTime * height < elapsed) {
    // Measured from the start of the readout that the frame's lines take.
    elapsed = std::max(0.0f, since(lastFallingVsync_) - lineTime * height);
    const uint32_t lines = static_cast<uint32_t>(height);
    count = shortMargin_                            ? int64_t{frameLength} - kShortMarginLines
            : meta_ != nullptr && halfHeightMargin_ ? int64_t{frameLength} - lines / 2
                                                    : int64_t{frameLength} - lines;
  }
  const float margin = lineTime * static_cast<float>(count - latch - 2) - elapsed;
  return margin > 0.0f ? base::SaturatingCast<uint32_t>(margin) : 0;
}

void CImageCaptureQuil::CaptureRequestProcess() {
  stillFrame_ = false;
  const bool supported = sensor_ != nullptr && fsmContexts_ != nullptr;
  switch (stillRequestState_) {
    case 1:
      if (supported) {
        vrm::CFSM::PostCallback(fsmContexts_, kContextsFullResolution);
      }
      stillRequestState_ = 2;
      break;
    case 2:
      if (stillRequestCounter_ == 0) {
        // This filter's frame records carry the bracket's last-frame flag as flag B.
        sUpdateUnit* set[kUpdateQueues] = {};
        if (updates_ != nullptr && updates_->UpdatePeek(set) &&
            set[UPDATE_UNIT_FRAME_RECORD] != nullptr &&
            set[UPDATE_UNIT_FRAME_RECORD]->id == UPDATE_UNIT_FRAME_RECORD &&
            set[UPDATE_UNIT_FRAME_RECORD]->frameRecord.bracketFlagB != 0) {
          stillRequestState_ = 3;
        }
      } else if (--stillRequestCounter_ == 0) {
        EndStillRequest(supported);
      }
      break;
    case 3:
      EndStillRequest(supported);
      break;
    default:
      break;
  }
}

void CImageCaptureQuil::EndStillRequest(bool supported) {
  if (supported) {
    vrm::CFSM::PostCallback(fsmContexts_, kContextsFullResolutionEnd);
  }
  stillRequestState_ = 0;
}

}  // namespace irisk
