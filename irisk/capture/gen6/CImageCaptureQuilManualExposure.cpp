// The manual exposure, gain and frame-rate commands. Before streaming they are kept for the
// start; while streaming each becomes an exposure record for the sensor-update queue, with what
// the command leaves unset taken from the last frame.

#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/bases/CCommandProxy.h"
#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/capture/gen6/CImageCaptureQuil.h"
#include "irisk/capture/gen6/quil_args.h"
#include "irisk/records/ae_metadata.h"
#include "irisk/records/frame_metadata.h"

namespace irisk {
namespace {

using base::DivideOrZero;

constexpr size_t kArgsOffset = sizeof(sChannelCommand<sNoArguments>);
constexpr uint16_t kUnity = 256;
constexpr uint16_t kBitExposure = 2;
constexpr uint16_t kBitAnalogGain = 4;
constexpr uint16_t kBitIspGain = 8;
constexpr uint16_t kBitFrameLength = 16;
constexpr uint16_t kBitSensorGain = 32;
constexpr uint16_t kBitsAll = kBitExposure | kBitAnalogGain | kBitIspGain | kBitSensorGain;
constexpr uint16_t kBitsFrameRate = 30;
constexpr uint16_t kBitsProjector = kBitsAll | kAEFlagProjector;
constexpr uint32_t kFrameLengthGuardLines = 4;
// The exposure word that asks for the projector's own minimum exposure.
constexpr uint32_t kProjectorExposureWord = 0xCA1B;
// The split readout's gap before the second read, in microseconds, below and from 59 fps.
constexpr uint32_t kSplitGuardSlowUs = 16086;
constexpr uint32_t kSplitGuardFastUs = 7800;
constexpr uint16_t kSplitGuardRate = 0x3B00;

template <typename Command>
const typename Command::Arguments* ArgsOf(uint64_t length, const void* record) {
  if (record == nullptr || length < kArgsOffset + sizeof(typename Command::Arguments)) {
    return nullptr;
  }
  return &static_cast<const tChannelRecord<Command>*>(record)->args;
}

/// The product of the exposure and every gain of a record, each gain 8.8.
uint64_t TotalExposure(const sAEMetaData& r) {
  const uint64_t sensor = ((uint64_t{r.exposureClocks} * r.analogGain) >> 8) * r.sensorDigitalGain;
  return ((sensor >> 8) * r.ispGain / 256 * r.extraGain) >> 8;
}

/// Pixel clocks of an exposure in microseconds.
uint32_t ClocksOf(uint32_t microseconds, uint32_t pixelClock) {
  return static_cast<uint32_t>(
      std::min<uint64_t>(uint64_t{microseconds} * pixelClock / 1000000, 0xFFFFFFFF));
}

}  // namespace

sAEMetaData* CImageCaptureQuil::ManualRecordPrepare() {
  if (flashRunning_ || sensor_ == nullptr || sensor_->CurrentConfigGet() < 0) {
    return nullptr;
  }
  if (manualRecord_ == nullptr) {
    manualRecord_ = new sAEMetaData;
  }
  sAEMetaData& record = *manualRecord_;
  std::memset(&record, 0, sizeof record);
  if (meta_ != nullptr) {
    const sAEMetaData& last = meta_->ae;
    record.exposureClocks = last.exposureClocks;
    record.exposureTimeUs = last.exposureTimeUs;
    record.analogGain = last.analogGain;
    record.sensorDigitalGain = last.sensorDigitalGain;
    record.ispGain = last.ispGain;
    record.frameLengthLines = last.frameLengthLines;
    // A frame that carries no extra gain leaves it at unity.
    record.extraGain = last.extraGain != 0 ? last.extraGain : kUnity;
  } else {
    record.exposureClocks = 1;
    record.analogGain = record.sensorDigitalGain = record.ispGain = kUnity;
    record.extraGain = kUnity;
    record.unsetMarker = kAEUnsetMarker;
  }
  record.pixelClock = sensor_->MainClockGet();
  return &record;
}

uint32_t CImageCaptureQuil::ManualFrameLength(uint32_t exposure, uint32_t rate) const {
  const sCImageSensorConfig* mode = SensorConfig();
  if (mode == nullptr || mode->lineLength == 0) {
    return 0;
  }
  const uint64_t line = mode->lineLength;
  if (rate != 0) {
    return static_cast<uint32_t>(
        DivideOrZero<uint64_t>(uint64_t{mode->pixelRate} * 256 / rate, line));
  }
  const uint64_t longest = DivideOrZero<uint64_t>(
      DivideOrZero<uint64_t>(uint64_t{mode->pixelRate} * 256, mode->minFrameRate), line);
  return static_cast<uint32_t>(
      std::min<uint64_t>(std::max<uint64_t>(exposure / line, mode->frameLength), longest));
}

int CImageCaptureQuil::CmdManualExposure(CImageCaptureQuil* filter, uint64_t code, uint64_t length,
                                         void* args) {
  uint32_t exposureUs = 0;
  uint16_t gains[3] = {kUnity, kUnity, kUnity};  // analog, sensor digital, ISP digital
  uint32_t rate = 0;
  uint32_t extra = 0;
  uint16_t bits = 0;
  switch (code) {
    case ic_cmd::ManualExposureTimeSet::code: {
      const auto* a = ArgsOf<ic_cmd::ManualExposureTimeSet>(length, args);
      if (a == nullptr) {
        return -1;
      }
      exposureUs = a->value;
      bits = kBitExposure;
      break;
    }
    case ic_cmd::ManualAnalogGainSet::code:
    case ic_cmd::ManualSensorDigitalGainSet::code:
    case ic_cmd::ManualDigitalGainSet::code: {
      const auto* a = ArgsOf<ic_cmd::ManualAnalogGainSet>(length, args);
      if (a == nullptr) {
        return -1;
      }
      const int which = code == ic_cmd::ManualAnalogGainSet::code          ? 0
                        : code == ic_cmd::ManualSensorDigitalGainSet::code ? 1
                                                                           : 2;
      gains[which] = a->value;
      if (which == 0) {
        filter->manualGains_[0] = a->value;  // kept even while flashing
      }
      bits = which == 0 ? kBitAnalogGain : which == 1 ? kBitSensorGain : kBitIspGain;
      break;
    }
    case ic_cmd::ManualExposureGainSet::code: {
      auto* a = quil::ArgsOf<ic_cmd::ManualExposureGainSet>(length, args);
      if (a == nullptr) {
        return -1;
      }
      if (a->exposureTime == kProjectorExposureWord && filter->ProjectorPresent() &&
          filter->ProjectorSpecGet(&filter->projectorSpec_) == 0) {
        // The sender reads back the exposure that was used.
        a->exposureTime = filter->projectorSpec_.minExposureUs;
      }
      exposureUs = a->exposureTime;
      gains[0] = a->analogGain;
      gains[1] = a->secondGain;
      gains[2] = a->digitalGain;
      rate = a->frameRate;
      extra = a->extra;
      bits = kBitsAll;
      break;
    }
    default:
      return -1;
  }
  if (!filter->streaming_) {
    if (code == ic_cmd::ManualExposureTimeSet::code) {
      filter->manualExposureTime_ = exposureUs;
    } else if (code == ic_cmd::ManualExposureGainSet::code) {
      filter->manualExposureTime_ = exposureUs;
      std::copy(std::begin(gains), std::end(gains), filter->manualGains_);
      filter->manualFrameRate_ = rate;
    }
    return 0;
  }
  sAEMetaData* record = filter->ManualRecordPrepare();
  if (record == nullptr) {
    return 0;
  }
  CImageSensor* sensor = filter->sensor_;
  const uint32_t clock = sensor->MainClockGet();
  if ((bits & kBitExposure) != 0) {
    record->exposureTimeUs = exposureUs;
    record->exposureClocks = ClocksOf(exposureUs, clock);
  }
  if ((bits & kBitAnalogGain) != 0) {
    record->analogGain = gains[0];
  }
  if ((bits & kBitSensorGain) != 0) {
    record->sensorDigitalGain = gains[1];
  }
  if ((bits & kBitIspGain) != 0) {
    record->ispGain = gains[2];
  }
  if (code == ic_cmd::ManualExposureTimeSet::code) {
    // Fitted into the longest frame the configuration runs at.
    const uint32_t longest = filter->ManualFrameLength(0xFFFFFFFF, 0);
    record->exposureClocks = filter->AdjustExposure(record->exposureClocks, longest);
    record->frameLengthLines = filter->ManualFrameLength(record->exposureClocks, 0);
    bits |= kBitFrameLength;
  } else if (code == ic_cmd::ManualExposureGainSet::code) {
    // The caller's extra word is the host's tag for the request, carried with the record as the
    // capture core carries it; it is no gain, so the extra gain stays the last frame's.
    record->aeValueA = extra;
    const uint32_t second = filter->SplitReadoutSet(record, exposureUs, rate);
    record->frameLengthLines = filter->ManualFrameLength(record->exposureClocks + second, rate);
    bits |= kBitFrameLength;
  }
  record->flags = bits;
  if (code == ic_cmd::ManualExposureGainSet::code) {
    filter->AdjustExposure(record, true);
    filter->AdjustAEGains(record);
  } else if (code == ic_cmd::ManualAnalogGainSet::code) {
    filter->AdjustAEGains(record);
  }
  record->eit = TotalExposure(*record);
  filter->AEUpdateSplitAndEnque(record, false, nullptr, nullptr, nullptr);
  return 0;
}

uint32_t CImageCaptureQuil::SplitReadoutSet(sAEMetaData* record, uint32_t exposureUs,
                                            uint32_t rate) {
  record->sifrExposureClocks = 0;
  record->sifrFrameBudget = 0;
  record->sifrRequested = 0;
  if (sensor_ == nullptr || sensor_->IsSifrOnGet(configuration_) == 0) {
    return 0;
  }
  const uint32_t guard =
      currentFrameRate_ < kSplitGuardRate ? kSplitGuardSlowUs : kSplitGuardFastUs;
  // A second read fits when the frame leaves the gap after the long exposure.
  if (rate != 0 && uint64_t{exposureUs} + guard >= 256000000u / rate) {
    return 0;
  }
  const float lineTime = sensor_->LineTimeGet();
  const uint32_t second = record->exposureClocks / 4;
  record->sifrExposureClocks = second;
  record->sifrAnalogGain = record->analogGain;
  record->sifrDigitalGain = record->sensorDigitalGain;
  record->sifrIspGain = record->ispGain;
  record->sifrFrameBudget =
      lineTime > 0.0f ? base::SaturatingCast<uint32_t>(static_cast<float>(guard) / lineTime) : 0;
  record->sifrRequested = 1;
  return second;
}

void CImageCaptureQuil::ProjectorModeKeep(sQuilCmdEntry* entry) {
  using Args = ic_cmd::ManualExposureGainProjectorSet::Arguments;
  constexpr size_t kModeAt = (quil::kArgsOffset + sizeof(Args) + 7) & ~size_t{7};
  static_assert(kModeAt + sizeof(ProjectorMode) <= sQuilCmdEntry::kPayloadMax);
  auto* a = quil::ArgsOf<ic_cmd::ManualExposureGainProjectorSet>(entry->length, entry->payload);
  if (a == nullptr || a->projector == nullptr) {
    return;
  }
  auto* kept = reinterpret_cast<ProjectorMode*>(entry->payload + kModeAt);
  std::memcpy(kept, a->projector, sizeof *kept);
  a->projector = kept;
}

int CImageCaptureQuil::CmdExposureGainProjectorSet(CImageCaptureQuil* filter, uint64_t,
                                                   uint64_t length, void* args) {
  const auto* a = ArgsOf<ic_cmd::ManualExposureGainProjectorSet>(length, args);
  if (a == nullptr) {
    return -1;
  }
  filter->manualExposureTime_ = a->exposureTime;
  sAEMetaData* record = filter->ManualRecordPrepare();
  if (record == nullptr) {
    return 0;
  }
  record->exposureTimeUs = a->exposureTime;
  record->exposureClocks = ClocksOf(a->exposureTime, filter->sensor_->MainClockGet());
  record->analogGain = a->analogGain;
  record->sensorDigitalGain = a->secondGain;
  record->ispGain = a->digitalGain;
  record->frameLengthLines = filter->ManualFrameLength(record->exposureClocks, a->frameRate);
  if (a->projector != nullptr) {
    std::memcpy(&record->projector, a->projector, sizeof record->projector);
  }
  record->projectorExposureReference = a->extra;  // the projector's pulse word
  record->flags = kBitsProjector | kBitFrameLength;
  filter->AdjustExposure(record, true);
  filter->AdjustAEGains(record);
  record->eit = TotalExposure(*record);
  filter->AEUpdateSplitAndEnque(record, false, nullptr, nullptr, nullptr);
  return 0;
}

int CImageCaptureQuil::CmdFrameRateSet(CImageCaptureQuil* filter, uint64_t, uint64_t length,
                                       void* args) {
  const auto* a = ArgsOf<ic_cmd::ManualFrameRateSet>(length, args);
  // A rate of 0 would divide by zero: no frame runs at it.
  if (a == nullptr || a->frameRate == 0) {
    return -1;
  }
  sAEMetaData* record = filter->ManualRecordPrepare();
  const sCImageSensorConfig* mode = filter->SensorConfig();
  if (record == nullptr || mode == nullptr || mode->lineLength == 0) {
    return 0;
  }
  const uint32_t rate = a->frameRate;
  if (static_cast<uint32_t>(a->mode) == 0 && rate <= filter->currentFrameRate_) {
    return 0;
  }
  const uint64_t byRate =
      DivideOrZero<uint64_t>(uint64_t{mode->frameLength} * mode->maxFrameRate, rate);
  const uint64_t byExposure = record->exposureClocks / mode->lineLength;
  const uint32_t lines = static_cast<uint32_t>(
      std::min<uint64_t>(std::max({byRate, uint64_t{mode->frameLength}, byExposure}), 0xFFFFFFFF));
  record->frameLengthLines = lines;
  const uint64_t cap = uint64_t{mode->lineLength} *
                       (lines > kFrameLengthGuardLines ? lines - kFrameLengthGuardLines : 0);
  record->exposureClocks = static_cast<uint32_t>(std::min<uint64_t>(record->exposureClocks, cap));
  record->flags = kBitsFrameRate;
  filter->AEUpdateSplitAndEnque(record, false, nullptr, nullptr, nullptr);
  filter->currentFrameRate_ = filter->reportedFrameRate_ = static_cast<uint16_t>(rate);
  return 0;
}

}  // namespace irisk
