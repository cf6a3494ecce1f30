// Exposure application: each exposure result is brought within the sensor's limits, split into
// sensor-update units placed in the frame sets of the frames on which each setting must be written
// so that all take effect together, and one frame set is applied per sync.
//
// Lead. A setting whose sensor takes d frames to apply it must be written d frames before the
// frame that shows it. With exposure delay e and gain delay g, the set that holds the frame
// record (what the metadata reports) lies L = max(e, g) sets ahead, the exposure L - e and the
// gain L - g sets ahead. Sets already queued shorten the lead: their own units are edited in
// place instead of new sets being queued.

#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/controller_trace.h"
#include "irisk/capture/CImageCaptureCore.h"
#include "irisk/exposure/ae_results.h"
#include "irisk/records/ae_metadata.h"
#include "irisk/records/capture_modes.h"
#include "irisk/records/host_metadata_writer.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kTraceAeControl = 321;
constexpr uint16_t kUnity = 256;
constexpr uint16_t kGainLowest = 256;
constexpr uint16_t kGainHighest = 61440;

// Sequence types.
constexpr int32_t kSequenceIspIntoDigital = 0;
constexpr int32_t kSequenceIspIntoDigitalToo = 257;
constexpr int32_t kSequenceRegular = 258;
constexpr int32_t kSequenceNoExposure = 3;
constexpr int32_t kSequenceEntries = 256;  // one frame for each parameter set

constexpr int kScratchSets = 5;
constexpr uint8_t kBracketMultiCamera = 17;  // the sets of up to three cameras, each its own
constexpr uint8_t kBracketCancel = 101;

uint16_t Saturate16(uint64_t value) {
  return static_cast<uint16_t>(std::min<uint64_t>(value, 0xFFFF));
}

/// value x numerator / denominator, rounded; 0 for a denominator of 0.
uint64_t Scale(uint64_t value, uint64_t numerator, uint64_t denominator) {
  return base::DivideOrZero(value * numerator + denominator / 2, denominator);
}

}  // namespace

uint32_t CImageCaptureCore::ProjectorModeConvert(uint32_t strobeType) {
  switch (strobeType) {
    case 3:
      return 4096;
    case 4:
      return 2;
    case 5:
      return 1;
    case 6:
      return 3;
    case 7:
      return 4;
    default:
      return 0;
  }
}

// Limits.

uint32_t CImageCaptureCore::GetMinExposure(uint32_t configuration) {
  CImageSensor* sensor = Sensor();
  return sensor != nullptr ? sensor->MinEITGet(configuration) : 0;
}

void CImageCaptureCore::AdjustExposureHelper(uint32_t* exposure, uint16_t* gain,
                                             uint32_t frameLength, bool adjustGain, bool splitPD) {
  CImageSensor* sensor = Sensor();
  if (sensor == nullptr) {
    return;
  }
  const uint32_t requested = *exposure;
  const uint32_t lineClocks = splitPD && sensor->TotalHSizeSPDGet() != 0
                                  ? sensor->TotalHSizeSPDGet()
                                  : sensor->TotalHSizeGet();
  const uint32_t margin = sensor->ExposureMarginGet();
  const uint64_t longest = uint64_t{frameLength > margin ? frameLength - margin : 0} * lineClocks;
  uint32_t value = requested;
  if (longest != 0 && value > longest) {
    value = static_cast<uint32_t>(longest);
  }
  value = sensor->SensorShutterValueQuery(value);
  value = std::max(value, GetMinExposure(configuration_));
  // A projector cannot light a shorter exposure than its own.
  if (Projector() != nullptr) {
    value = std::max(value, specLines_);
  }
  *exposure = value;
  if (adjustGain && gain != nullptr && value != 0) {
    const uint64_t scaled = Scale(*gain, requested, value);
    *gain = static_cast<uint16_t>(std::clamp<uint64_t>(scaled, kGainLowest, kGainHighest));
  }
}

uint32_t CImageCaptureCore::AdjustExposure(uint32_t exposure, uint32_t frameLength) {
  AdjustExposureHelper(&exposure, nullptr, frameLength, false, false);
  return exposure;
}

void CImageCaptureCore::AdjustExposure(sAEMetaData* result, bool adjustGain) {
  if (result->flags < kAEFlagExposure) {
    return;
  }
  const bool splitPD = result->splitPdOn != 0;
  const bool skip = result->sifrActive != 0;
  if (result->exposureClocks == 0 || result->analogGain == 0 ||
      (splitPD && skip && (result->sifrExposureClocks == 0 || result->sifrAnalogGain == 0))) {
    VRM_LOG_ERROR("ch %zu, bkt %d exp %d %d ag %d %d sifr %d\n", static_cast<size_t>(channel_),
                  result->bracketing, result->exposureClocks, result->sifrExposureClocks,
                  result->analogGain, result->sifrAnalogGain, result->sifrActive);
  }
  const bool withGain = adjustGain && result->sequenceType != kSequenceRegular;
  if (splitPD && skip) {
    CImageSensor* sensor = Sensor();
    const uint32_t second =
        sensor != nullptr ? sensor->SifrReadoutOffsetQuery(result->sifrFrameBudget) : 0;
    result->sifrFrameBudget = second;
    const uint32_t first =
        result->frameLengthLines > second ? result->frameLengthLines - second : 0;
    AdjustExposureHelper(&result->sifrExposureClocks, withGain ? &result->sifrAnalogGain : nullptr,
                         second, withGain, true);
    AdjustExposureHelper(&result->exposureClocks, withGain ? &result->analogGain : nullptr, first,
                         withGain, true);
    return;
  }
  result->sifrExposureClocks = 0;
  result->sifrFrameBudget = 0;
  AdjustExposureHelper(&result->exposureClocks, withGain ? &result->analogGain : nullptr,
                       result->frameLengthLines, withGain, splitPD);
}

void CImageCaptureCore::AdjustAEGainsHelper(uint16_t* analog, uint16_t* isp, uint16_t* digital,
                                            uint16_t limit, float maxGain, uint32_t* residual) {
  uint32_t a = *analog < kUnity + 1 ? kUnity : *analog;
  uint32_t i = *isp < kUnity + 1 ? kUnity : *isp;
  uint32_t d = *digital < kUnity + 1 ? kUnity : *digital;
  uint32_t g = maxAnalogGain_;
  if (maxGain > 0.0f) {
    g = std::min<uint32_t>(g, base::SaturatingCast<uint32_t>(maxGain * 256.0f));
  }
  g = std::max<uint32_t>(g, kUnity);
  const uint32_t ispTop = ispGainLimit_ - 1;
  auto limitIsp = [&] {
    if (i > ispTop) {
      d = static_cast<uint32_t>(std::min<uint64_t>(
          base::DivideOrZero(uint64_t{d} * i, uint64_t{ispTop}), digitalGainLimit_));
      i = ispTop;
    }
  };
  if (i < limit) {
    const uint32_t r = static_cast<uint32_t>(Scale(limit, 256, i));
    if (r < a) {
      i = limit;
      a = static_cast<uint32_t>(Scale(a, 256, r));
      if (a > g) {
        d = static_cast<uint32_t>(base::DivideOrZero(uint64_t{d} * a, uint64_t{g}));
        a = g;
      }
    } else {
      i = static_cast<uint32_t>(uint64_t{i} * a / 256);
      a = kUnity;
    }
  } else if (a > g) {
    i = static_cast<uint32_t>(Scale(i, a, g));
    a = g;
    limitIsp();
  }
  const uint64_t h = uint64_t{i} * d;
  uint16_t rounded = Saturate16(a);
  if (CImageSensor* sensor = Sensor()) {
    sensor->SensorAnalogGainQuery(rounded);
  }
  const uint32_t k = static_cast<uint32_t>(Scale(a, 256, rounded));
  if (rounded != 0) {
    a = rounded;
    i = static_cast<uint32_t>(uint64_t{i} * k / 256);
  }
  limitIsp();
  if (residual != nullptr) {
    *residual = static_cast<uint32_t>(base::DivideOrZero(
        (h & ~uint64_t{0xFF}) * (uint64_t{k} & ~uint64_t{0xFFFF}), uint64_t{i} * d));
  }
  *analog = Saturate16(a);
  *isp = Saturate16(i);
  *digital = Saturate16(d);
}

void CImageCaptureCore::AdjustAEGains(sAEMetaData* result) {
  if (result->flags < kAEFlagExposure) {
    return;
  }
  const bool splitPD = meta_ != nullptr && meta_->ae.splitPdOn != 0;
  if (splitPD && (result->sifrActive != 0 || result->sifrRequested != 0)) {
    // The triple with the larger analog gain first; the other keeps to its ISP gain.
    const bool mainFirst = result->analogGain >= result->sifrAnalogGain;
    uint16_t* first[3] = {&result->analogGain, &result->ispGain, &result->sensorDigitalGain};
    uint16_t* second[3] = {&result->sifrAnalogGain, &result->sifrIspGain, &result->sifrDigitalGain};
    if (!mainFirst) {
      std::swap(first, second);
    }
    AdjustAEGainsHelper(first[0], first[1], first[2], 0, 0.0f, &result->gainResidualNumerator);
    AdjustAEGainsHelper(second[0], second[1], second[2], *first[1], 0.0f, nullptr);
  } else {
    AdjustAEGainsHelper(&result->analogGain, &result->ispGain, &result->sensorDigitalGain, 0, 0.0f,
                        &result->gainResidualNumerator);
  }
  if ((result->flags & (kAEFlagIspGain | kAEFlagDigitalGain | kAEFlagAnalogGain)) != 0) {
    result->flags |= kAEFlagGains;
  }
}

void CImageCaptureCore::SaveExposureParams(sAEMetaData* to, const sAEMetaData* from) const {
  to->frameLengthLines = from->frameLengthLines;
  to->exposureClocks = from->exposureClocks;
  to->sifrExposureClocks = from->sifrExposureClocks;
  to->analogGain = from->analogGain;
  to->sensorDigitalGain = from->sensorDigitalGain;
  to->ispGain = from->ispGain;
  to->gainAux = from->gainAux;
  to->eit = from->eit;
  to->sifrActive = from->sifrActive;
  to->sifrRequested = from->sifrRequested;
  to->sifrFrameBudget = from->sifrFrameBudget;
  to->sifrAnalogGain = from->sifrAnalogGain;
  to->sifrDigitalGain = from->sifrDigitalGain;
  to->sifrIspGain = from->sifrIspGain;
  to->ratioB = from->ratioB;
  to->hdrRatio = from->hdrRatio;
  to->ratioA = from->ratioA;
  to->flags = kAEFlagsSavedExposure;
  to->bracketing = 0;
  to->bracketIndex = 0;
  to->bracketLast = 0;
  to->bracketParameter1 = kUnity;
  to->bracketParameter2 = kUnity;
  to->frameTag = meta_ != nullptr ? meta_->ae.eitBase : 0;
}

void CImageCaptureCore::AeControl(uint64_t, void* payload, bool) {
  auto* result = static_cast<sAEMetaData*>(payload);
  if (meta_ == nullptr) {
    return;
  }
  switch (result->sequenceType) {
    case kSequenceIspIntoDigital:
    case kSequenceIspIntoDigitalToo:
      result->sensorDigitalGain = result->ispGain;
      result->ispGain = kUnity;
      AeControlRegular(result);
      break;
    case kSequenceRegular:
      AeControlRegular(result);
      break;
    case kSequenceEntries:
      AeControlSequence(static_cast<sAEMetaDataExt*>(payload));
      break;
    default:
      AeControlRepeatIREnque(static_cast<sAEMetaDataExt*>(payload));
      break;
  }
  // The exposure loop's own state goes with the frames whatever was queued.
  sAEMetaData& current = meta_->ae;
  current.flags2 &= static_cast<uint16_t>(~1u);
  if (result->flags == 0 || roleBlock.aeMaster != 0) {
    std::memcpy(current.aeBlock, result->aeBlock, sizeof current.aeBlock);
  }
  if (result->flags != 0) {
    current.isStable = result->isStable;
  }
  current.status = result->status;
  current.aeUpdateCounter = result->aeUpdateCounter;
  // The frame's own copy, which the exposure engine compares with the updates it has sent.
  meta_->aeUpdateCounter = result->aeUpdateCounter;
  current.eit = result->eit;
  current.flickerFreq = result->flickerFreq;
  current.luxEstimate = result->luxEstimate;
  current.luxLevel = result->luxLevel;
  current.luxLevelP25 = result->luxLevelP25;
  current.luxLevelP75 = result->luxLevelP75;
  std::memcpy(current.tileLuma, result->tileLuma, sizeof current.tileLuma);
}

void CImageCaptureCore::GetEitParams(const sAEMetaDataExt& ext, unsigned entry,
                                     const EITUpdateParams& set, uint32_t base,
                                     sAEMetaData* record) {
  record->flags = set.updateMask;
  record->frameLengthLines = set.vFrameSize;
  record->exposureClocks = set.exposure;
  record->analogGain = set.analogGain;
  record->ispGain = set.digitalGain != 0 ? set.digitalGain : kUnity;
  record->sifrExposureClocks = set.sifrExposure;
  record->sifrAnalogGain = set.sifrAnalogGain;
  record->sifrIspGain = set.sifrDigitalGain != 0 ? set.sifrDigitalGain : kUnity;
  record->eit = set.eit;
  record->bracketMode = set.bracketKind;
  record->bracketIndex = set.bracketIndex;
  record->bracketFirst = set.bracketFirst;
  record->bracketLast = set.bracketLast;
  record->captureEv = static_cast<uint16_t>(set.bracketEV);
  record->bracketParameter1 = set.bracketRatio;
  record->bracketParameter2 = set.nextBracketRatio;
  record->sifrActive = set.sifrSkip;
  record->sifrFrameBudget = set.sifrLines;
  record->splitPdOn = set.splitPD;
  // The frame tag counts from the metadata's EIT base, within a byte.
  record->frameTag = static_cast<uint16_t>(std::clamp<int64_t>(int64_t{entry} + base, 0, 255));
  if (entry < kAEBracketSlots) {
    const sAEBracketEntry& beside = ext.entries[entry];
    if ((set.updateMask & kAEFlagProjector) != 0) {
      record->projector = beside.projector;
    }
    if ((set.updateMask & kAEFlagStrobe) != 0) {
      record->strobe.strobeType = beside.strobeType[0];
      record->strobe.secondStrobeType = beside.strobeType[1];
      record->strobe.strobeParameter = beside.strobeValue[0];
      record->strobe.secondStrobeParameter = beside.strobeValue[1];
    }
  }
}

void CImageCaptureCore::AeControlSequence(sAEMetaDataExt* ext) {
  TraceEventMark(kTraceAeControl);
  sAEMetaData* result = &ext->ae;
  const sAEMetaData head = *result;
  const uint32_t count = std::min<uint32_t>(head.eitEntryCount, kAEBracketSlots);
  // Each parameter set is a frame of its own, one after the other from the result's frame.
  for (uint32_t i = 0; i < count; ++i) {
    *result = head;
    GetEitParams(*ext, i, ext->primary[i], meta_->ae.eitBase, result);
    if (CImageSensor* sensor = Sensor()) {
      result->frameLengthLines += sensor->SensorExtraVBGet();
    }
    result->aeValueB = meta_->ae.aeValueB;
    AdjustExposure(result, true);
    result->sensorDigitalGain = result->ispGain;
    result->ispGain = kUnity;
    AdjustAEGains(result);
    meta_->ae.flags |= result->flags;
    meta_->ae.flags2 |= result->flags;
    result->frameNumber = static_cast<uint16_t>(head.frameNumber + i);
    AEUpdateSplitAndEnque(result, false);
    nextFrameNumber_ = result->frameNumber;
  }
  *result = head;
}

void CImageCaptureCore::AeResultControl(uint64_t descriptor, sAEMetaDataExt* result) {
  resultExtended_ = true;
  AeControl(descriptor, result, false);
  resultExtended_ = false;
}

// The main flash as the exposure result plans it. The result names no currents or pre-flash
// inputs of its own, so those stay as they were.
void CImageCaptureCore::FlashBlockTake(const sAEMetaDataExt& result) {
  flashBlock_.loadLimit = result.flashLevel;
  flashBlock_.externalTiming = result.flashFire;
  flashBlock_.flashOn = result.flashDurationUs;
  flashBlock_.exposure = result.ae.exposureTimeUs;
  flashBlock_.unused = result.flashTiming[0];
  flashBlock_.margin = result.flashTiming[1];
}

void CImageCaptureCore::AeControlRegular(sAEMetaData* result) {
  TraceEventMark(kTraceAeControl);
  const uint16_t base = result->frameNumber;
  const bool bracketing = result->bracketing != 0;
  const uint32_t count =
      bracketing ? std::min<uint32_t>(result->eitEntryCount, kAEBracketSlots) : 1;
  auto* ext = reinterpret_cast<sAEMetaDataExt*>(result);
  if (resultExtended_ && (result->flags & 1) != 0) {
    FlashBlockTake(*ext);
  }
  // Raw processing splits nothing.
  if (captureMode_ != kStreamingRawInput5 && captureMode_ != kStreamingRawInput6) {
    // A bracketed result lists one parameter set a frame. A multi-camera bracket lists the sets of
    // each camera apart: this camera takes its own, or the first camera's when it is not listed.
    unsigned camera = 0;
    const bool multiCamera = bracketing && result->bracketMode == kBracketMultiCamera;
    if (multiCamera) {
      const uint32_t listed = std::min<uint32_t>(ext->multiChannelCount, kAESlaveSlots);
      for (unsigned e = 0; e < listed; ++e) {
        if (ext->multiChannelIds[e] == channel_) {
          camera = e;
          break;
        }
      }
    }
    const sAEMetaData head = *result;
    for (uint32_t i = 0; i < count; ++i) {
      sAEMetaData& entry = *result;
      if (bracketing) {
        const EITUpdateParams* set =
            multiCamera ? ext->MultiChannelSlot(camera, i, count) : &ext->primary[i];
        if (set == nullptr) {
          break;
        }
        entry = head;
        GetEitParams(*ext, i, *set, meta_->ae.eitBase, &entry);
        if (CImageSensor* sensor = Sensor()) {
          entry.frameLengthLines += sensor->SensorExtraVBGet();
        }
      }
      // The first frame of a bracket keeps what the frames have now, for its end to go back to.
      if (bracketing && entry.bracketFirst != 0) {
        savedRecord_ = meta_->ae;
        savedRecord_.flags = (entry.flags & kAEFlagStrobe) != 0
                                 ? static_cast<uint16_t>(kAEFlagsSavedExposure | kAEFlagStrobe)
                                 : kAEFlagsSavedExposure;
        AdjustExposure(&savedRecord_, true);
      }
      if (entry.sequenceType != kSequenceRegular) {
        entry.aeValueB = meta_->ae.aeValueB;
      }
      AdjustExposure(&entry, true);
      AdjustAEGains(&entry);
      meta_->ae.flags |= entry.flags;
      meta_->ae.flags2 |= entry.flags;
      aeFlagsSeen_ |= entry.flags;
      entry.frameNumber = static_cast<uint16_t>(base + i);
      AEUpdateSplitAndEnque(&entry, false);
      if (bracketing && entry.bracketLast != 0 && entry.bracketMode != kBracketCancel) {
        savedRecord_.frameNumber = static_cast<uint16_t>(entry.frameNumber + 1);
        AEUpdateSplitAndEnque(&savedRecord_, false);
      }
      ReplayExposureReport(entry);
    }
    if (bracketing) {
      *result = head;
    }
    // A result answers the flash sequence only once the exposure filter has finished its part:
    // a converged pre-flash phase, or the main-flash exposure.
    if (resultExtended_ && ext->preflashDone != 0) {
      FlashEvent(5);
    }
  } else if (replayHostMeta_ != nullptr) {
    // Raw processing: the result only describes the frame that is processed.
    AdjustExposure(result, true);
    result->sensorDigitalGain = result->ispGain;
    result->ispGain = kUnity;
    AdjustAEGains(result);
    ReplayExposureReport(*result);
  }
  nextFrameNumber_ = base + std::max<uint32_t>(result->eitEntryCount, 1);
}

void CImageCaptureCore::ReplayExposureReport(const sAEMetaData& result) {
  if (replayHostMeta_ == nullptr) {
    return;
  }
  // The replayed frame's host metadata takes the exposure that its result asks for; the frame
  // holds the buffer only for this.
  CImageSensor* sensor = Sensor();
  const uint64_t clock = sensor != nullptr ? sensor->MainClockGet() : 0;
  const CHostMetaBuffer host(replayHostMeta_->Data<uint8_t>(), replayHostMeta_->Size());
  if (auto* exposure = host.SectionAs<sCIspMetaDataSharedAE>(kHostMetaExposure)) {
    exposure->appliedExposureTime =
        static_cast<uint32_t>(base::DivideOrZero(uint64_t{result.exposureClocks} * 1000000, clock));
    exposure->appliedAnalogGain = result.analogGain;
    exposure->appliedTotalDigitalGain = result.ispGain;
    exposure->appliedSensorDigitalGain = result.sensorDigitalGain;
    replayHostMeta_->WriteBackRequest();
  }
  replayHostMeta_->Release();
  replayHostMeta_ = nullptr;
}

}  // namespace irisk
