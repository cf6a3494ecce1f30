// The exposure result of each frame as sensor updates: the result queued as update sets placed
// by the sensor's latencies, so that exposure and gain show on the same frame, the frame length
// going ahead with the exposure that needs room for it, and the set at the head applied at its
// sync.

#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/controller_trace.h"
#include "irisk/capture/CImageCaptureMultiQ.h"
#include "irisk/capture/gen6/CImageCaptureQuil.h"
#include "irisk/capture/gen6/quil_projector_control.h"
#include "irisk/exposure/ae_results.h"
#include "irisk/records/ae_metadata.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/log/CLogger.h"

namespace irisk {

using base::DivideOrZero;

namespace {

constexpr uint32_t kTraceAeControl = 321;
constexpr uint16_t kUnity = 256;

// This filter's names of the request bits that the two capture filters read apart.
constexpr uint16_t kReqSensorDigital = 0x0080;
constexpr uint16_t kReqFocus = 0x0100;

// AE control modes.
constexpr int32_t kModeMoveIspGain = 0;
constexpr int32_t kModeSequence = 256;
constexpr int32_t kModeMoveIspGainToo = 257;
constexpr int32_t kModeRegular = 258;
constexpr int32_t kModeNoExposure = 3;
constexpr int32_t kModeBracketFrame = 4;  // a bracket frame mirrored from the other camera

constexpr int kMaxLead = 5;
constexpr uint16_t kRestoreRequest = 0x017E;
constexpr uint16_t kRestoreRequestStrobe = 0x057E;
constexpr uint32_t kRestoreStrobeFlag = 1u << 10;
constexpr uint8_t kBracketCancel = 101;
constexpr uint8_t kBracketStop = 13;
constexpr uint8_t kBracketMultiCamera = 17;  // the sets of up to three cameras, each its own
constexpr uint8_t kBracketStrobePair = 12;   // a strobed frame beside an unlit one
// The bracket option bit that, on the third camera, runs a bracket's first set at the readout.
constexpr uint8_t kBracketOptionReadout = 0x04;
constexpr uint32_t kReadoutBracketChannel = 2;
constexpr int kFlashSettingsApplied = 8;
constexpr int kContextsQueueEmpty3 = 3;
constexpr int kContextsQueueEmpty5 = 5;
constexpr int kLogVerbose = 20;
constexpr uint32_t kLevelFull = 255;  // a strobe type's level limit, but the flood's

/// Brackets whose first frame, on the third camera with the option bit, runs at the readout.
bool IsReadoutBracket(uint8_t type) {
  return (type >= 5 && type <= 7) || type == 16 || type == kBracketMultiCamera;
}

}  // namespace

void CImageCaptureQuil::AeControl(uint64_t /*tag*/, sAEMetaDataExt* result, bool /*repeat*/) {
  // The result opens with the exposure record; a sequence or a bracket lists its frames' own
  // parameter sets after it.
  auto* record = reinterpret_cast<sAEMetaData*>(result);
  if (record == nullptr) {
    return;
  }
  // The exposure loop numbers each update that it sends; the update's frame records carry that
  // number from the first of its sets on, and each frame that shows a set hands it back.
  record->frameNumber = record->aeUpdateCounter;
  TraceEventMark(kTraceAeControl);
  ContextRequest(*result);
  switch (record->aeControlMode) {
    case kModeMoveIspGain:
    case kModeMoveIspGainToo:
      record->sensorDigitalGain = record->ispGain;
      record->ispGain = kUnity;
      AeControlRegular(result, true);
      break;
    case kModeRegular:
      AeControlRegular(result, false);
      break;
    case kModeSequence:
      AeControlSequence(result);
      break;
    default:
      AeControlRepeatIREnque(result);
      break;
  }
  if (meta_ != nullptr) {
    meta_->ae.aeTarget = record->aeTarget;
    meta_->ae.aeValueA = record->aeValueA;
    meta_->ae.aeValueB = record->aeValueB;
    meta_->ae.aeLimitLow = record->aeLimitLow;
    meta_->ae.aeLimitHigh = record->aeLimitHigh;
    aeRequest_[0] &= ~1u;
  }
  FlashAEResult(*result);
}

void CImageCaptureQuil::AeControlRegular(sAEMetaDataExt* result, bool moveIspGain) {
  if (meta_ == nullptr) {
    return;
  }
  if ((fsmCS_ != nullptr && vrm::CFSM::Get(fsmCS_) != 0) || streamingMode_ == kStreamingRawInput5 ||
      streamingMode_ == kStreamingRawInput6) {
    return;
  }
  const sAEMetaData& head = result->ae;
  const bool bracket = head.bracketing != 0;
  // A bracket lists a parameter set for each of its frames; any other result is its own set.
  const uint32_t sets = bracket ? std::min<uint32_t>(head.eitEntryCount, kAEBracketSlots) : 1;
  // A multi-camera bracket lists each camera's frames apart: this camera takes its own, and
  // nothing of a bracket that does not list it.
  uint32_t entry = 0;
  if (bracket && head.bracketMode == kBracketMultiCamera) {
    const uint32_t listed = std::min<uint32_t>(result->multiChannelCount, kAESlaveSlots);
    while (entry < listed && result->multiChannelIds[entry] != channel_) {
      ++entry;
    }
    if (entry == listed) {
      return;
    }
  }
  for (uint32_t i = 0; i < sets; ++i) {
    sAEMetaData fitted = head;
    if (bracket) {
      const EITUpdateParams* set = head.bracketMode == kBracketMultiCamera
                                       ? result->MultiChannelSlot(entry, i, sets)
                                       : &result->primary[i];
      if (set == nullptr) {
        break;
      }
      GetEitParams(*set, &fitted, meta_->ae.focusPosition);
      if (moveIspGain) {
        fitted.sensorDigitalGain = fitted.ispGain;
        fitted.ispGain = kUnity;
      }
    }
    fitted.frameLengthLines += sensor_ != nullptr ? sensor_->SensorExtraVBGet() : 0;
    if (bracket && fitted.bracketFirst != 0) {
      // What the bracket's last frame goes back to: the exposure applied now.
      SaveEitParams(&bracketRestore_, meta_->ae, fitted.flags, meta_->ae.exposureClocks);
      AdjustExposure(&bracketRestore_, true);
      AdjustAEGains(&bracketRestore_);
    }
    if ((fitted.flags & kAEFlagDropBracket) == 0) {
      AdjustExposure(&fitted, true);
      AdjustAEGains(&fitted);
    }
    meta_->ae.flags |= fitted.flags;
    fitted.frameNumber = static_cast<uint16_t>(head.frameNumber + i);
    if (stillRequestState_ != 0) {
      continue;
    }
    AEUpdateSplitAndEnque(&fitted, false, nullptr, nullptr, nullptr);
    if (bracket && fitted.bracketLast == 1 && fitted.bracketMode != kBracketCancel) {
      bracketRestore_.frameNumber = static_cast<uint16_t>(fitted.frameNumber + 1);
      AEUpdateSplitAndEnque(&bracketRestore_, false, nullptr, nullptr, nullptr);
    }
  }
}

void CImageCaptureQuil::GetEitParams(const EITUpdateParams& set, sAEMetaData* record,
                                     int16_t focusBase) {
  record->flags = set.updateMask;
  record->frameLengthLines = set.vFrameSize;
  record->exposureClocks = set.exposure;
  record->analogGain = set.analogGain;
  record->ispGain = set.digitalGain != 0 ? set.digitalGain : kUnity;
  record->eit = set.eit;
  record->bracketIndex = set.bracketIndex;
  record->bracketFirst = set.bracketFirst;
  record->bracketLast = set.bracketLast;
  record->focusPosition = static_cast<int16_t>(focusBase + static_cast<int16_t>(set.focusCode));
  record->sifrExposureClocks = set.sifrExposure;
  record->sifrBlend = set.sifrBlend;
  record->sifrAnalogGain = set.sifrAnalogGain;
  record->sifrDigitalGain = set.sifrDigitalGain;
  record->sifrFrameBudget = set.sifrLines;
  record->sifrActive = set.sifrSkip;
  record->sifrTurnOff = set.sifrTurnOff;
  record->sifrRequested = set.sifrRequest;
  record->splitPdOn = set.splitPD;
  record->extraGain = set.extraGain;
}

void CImageCaptureQuil::AeControlSequence(sAEMetaDataExt* result) {
  if (meta_ == nullptr) {
    return;
  }
  const sAEMetaData& head = result->ae;
  const uint32_t sets = std::min<uint32_t>(head.eitEntryCount, kAEBracketSlots);
  for (uint32_t i = 0; i < sets; ++i) {
    // Each set is a frame of its own, its focus code taken from where the lens is now.
    sAEMetaData record = head;
    GetEitParams(result->primary[i], &record, meta_->ae.focusPosition);
    record.frameLengthLines += sensor_ != nullptr ? sensor_->SensorExtraVBGet() : 0;
    AdjustExposure(&record, true);
    record.sensorDigitalGain = record.ispGain;
    record.ispGain = kUnity;
    AdjustAEGains(&record);
    meta_->ae.flags |= record.flags;
    record.frameNumber = static_cast<uint16_t>(head.frameNumber + i);
    AEUpdateSplitAndEnque(&record, false, nullptr, nullptr, nullptr);
  }
}

int CImageCaptureQuil::AEUpdateSplitAndEnqueDropBKT(sAEMetaData* record) {
  if (updates_ == nullptr || !updates_->HasRoom(1)) {
    return -1;
  }
  sUpdateUnit* set[kUpdateQueues] = {};
  updates_->UpdateFetchFromPool(set, false);
  FrameRecordFill(set[UPDATE_UNIT_FRAME_RECORD], *record);
  sUpdateUnit* bracket = set[UPDATE_UNIT_BRACKET];
  bracket->id = UPDATE_UNIT_BRACKET;
  bracket->bracket.mode = record->bracketMode;
  bracket->bracket.bracketOn = 0;  // dropped
  updates_->UpdatePut(set);
  return 0;
}

void CImageCaptureQuil::FrameRecordFill(sUpdateUnit* unit, const sAEMetaData& record) {
  unit->id = UPDATE_UNIT_FRAME_RECORD;
  sUpdateFrameRecord& r = unit->frameRecord;
  r.analogGain = record.analogGain;
  r.digitalGain = record.sensorDigitalGain;
  r.ispGain = record.ispGain;
  r.secondAnalogGain = record.sifrAnalogGain;
  r.secondDigitalGain = record.sifrDigitalGain;
  r.secondIspGain = record.sifrIspGain;
  r.inverseBinningGain = record.ratioB;
  r.hdrRatio = record.hdrRatio;
  r.frameLength = record.frameLengthLines;
  r.integration = record.exposureClocks;
  r.secondIntegration = record.sifrExposureClocks;
  r.aeFlags = record.flags;
  r.frameNumber = record.frameNumber;
  r.bracketOn = record.bracketing;
  r.bracketFlagA = record.bracketIndex;
  r.bracketFlagD = record.bracketFirst;
  r.bracketFlagB = record.bracketLast;  // the still request reads it
  r.strobeOn = record.strobeOn;
  r.sifSkipRatio = record.sifrActive;
  r.splitPdEnable = record.splitPdOn;
  r.gainResidual = record.gainResidual;
  r.gainLimits[0] = record.gainLimitA;
  r.gainLimits[1] = record.gainLimitB;
  std::memcpy(&r.projector, &record.projector, sizeof r.projector);
}

int CImageCaptureQuil::AEUpdateSplitAndEnque(sAEMetaData* record, bool /*flag*/,
                                             sUpdateUnit* flashUnit, unsigned* tag,
                                             sUpdateUnit* strobeUnit) {
  if (record == nullptr || updates_ == nullptr || sensor_ == nullptr || meta_ == nullptr) {
    return -1;
  }
  if ((record->flags & kAEFlagDropBracket) != 0) {
    return AEUpdateSplitAndEnqueDropBKT(record);
  }
  const int queued = updates_->UpdateQueueSize();
  const bool bracket = record->bracketing != 0;
  uint16_t bits = record->flags;
  if (bits <= 1 && !bracket) {
    return 0;
  }
  if (irMode_ && bracket) {
    // The bracket's frames run on this queue, ahead of a repeating pattern, until its last one.
    irBracket_ = true;
  }
  if (record->aeControlMode == kModeNoExposure) {
    bits &= static_cast<uint16_t>(~kAEFlagExposure);
  }
  // What the frames have already is not written again.
  const sAEMetaData& applied = meta_->ae;
  if (queued == 0 && !bracket) {
    if (record->exposureClocks == applied.exposureClocks &&
        (record->sifrExposureClocks == applied.sifrExposureClocks || applied.sifrActive == 0)) {
      bits &= static_cast<uint16_t>(~kAEFlagExposure);
    }
    if ((bits & (kAEFlagStrobe | kAEFlagExposure)) == kAEFlagStrobe &&
        record->strobe.strobeType == applied.strobe.strobeType) {
      bits &= static_cast<uint16_t>(~kAEFlagStrobe);
    }
  }
  if (bracket && record->bracketMode == kBracketStrobePair && (bits & kAEFlagStrobe) != 0 &&
      record->exposureClocks == applied.exposureClocks) {
    bits &= static_cast<uint16_t>(~kAEFlagExposure);
  }
  const bool lit = (bits & (kAEFlagProjector | kAEFlagStrobe)) != 0 && strobe_ != nullptr;
  int le = static_cast<int>(sensor_->ExposureUpdateDelayGet());
  int lg = static_cast<int>(sensor_->GainUpdateDelayGet());
  const int strobeShift = lit ? 1 : 0;
  if (lit) {
    le += 2;
    lg += 1;
  }
  const bool hdr = sensor_->IsHDRConfiguration(configuration_) != 0;
  const int lh =
      hdr ? static_cast<int>(sensor_->HDRUpdateDelayGet(record->hdrRatio, lastHdrRatio_)) : 0;
  const int lGain = (bits & kAEFlagAnalogGain) != 0 ? lg : 0;
  const int lExp = (bits & kAEFlagExposure) != 0 ? le : 0;
  const int lHdr = (bits & kAEFlagExposure) != 0 ? lh + le : 0;
  int w = std::max({lGain, lExp, lHdr, strobeShift});
  bool readout = false;
  if (lit) {
    if (queued > 0) {
      w -= 2 * std::min(w / 2, queued / 2);
    }
  } else {
    w = std::max(w - queued, 0);
    const bool bracketAtReadout =
        channel_ == kReadoutBracketChannel && bracket && record->bracketFirst != 0 &&
        IsReadoutBracket(record->bracketMode) && (record->lensNotify & kBracketOptionReadout) != 0;
    if (bracketAtReadout || record->aeControlMode == kModeNoExposure ||
        (record->aeControlMode == kModeMoveIspGainToo && (queued == 0 || !inSync_))) {
      ++w;
      readout = true;
    }
  }
  w = std::min(w, kMaxLead);
  if (!updates_->HasRoom(w + 1)) {
    vrm::CLogger::Print("%s: exposure update queue full\n", Name());
    return -1;
  }
  sUpdateUnit* sets[kMaxLead + 1][kUpdateQueues] = {};
  for (int k = 0; k <= w; ++k) {
    updates_->UpdateFetchFromPool(sets[k], k == 0 && readout);
  }
  // Each item goes to the set that its latency names; a negative index is a set already queued.
  auto place = [&](int index, eUpdateUnitID id, auto fill, void* a, void* b, void* c) {
    if (index >= 0) {
      fill(sets[index][id]);
    } else if (queued + index >= 0) {
      updates_->UpdateUnitInsert(a, b, c, queued + index, id);
    }
  };
  const bool recordOnly = (bits & kAEFlagRecordOnly) != 0;
  uint8_t noReadout = static_cast<uint8_t>(strobeShift);
  if (hdr && (bits & kAEFlagExposure) != 0 && !recordOnly) {
    uint16_t ratio = record->hdrRatio;
    place(
        w - lHdr, UPDATE_UNIT_HDR_RATIO,
        [&](sUpdateUnit* u) {
          u->id = UPDATE_UNIT_HDR_RATIO;
          u->hdrRatio.ratio = ratio;
        },
        &ratio, nullptr, nullptr);
  }
  if ((bits & (kAEFlagRecordOnly | kAEFlagExposure)) == kAEFlagExposure) {
    uint32_t exposure[2] = {record->exposureClocks, record->sifrExposureClocks};
    uint8_t split = record->splitPdOn;
    place(
        w - lExp, UPDATE_UNIT_EXPOSURE,
        [&](sUpdateUnit* u) {
          u->id = UPDATE_UNIT_EXPOSURE;
          u->exposure.integration = exposure[0];
          u->exposure.secondIntegration = exposure[1];
          u->exposure.splitPdEnable = split;
        },
        exposure, &split, &noReadout);
    // A lit exposure runs at the readout sync in a set of its own too, as it does in a queued set
    // that takes it.
    if (lit && w - lExp >= 0) {
      sUpdateUnit* sync = sets[w - lExp][UPDATE_UNIT_SYNC];
      sync->id = UPDATE_UNIT_SYNC;
      sync->sync.applyOnRSync = 1;
    }
  }
  if ((bits & (kAEFlagSplitGain | kAEFlagExposure)) == (kAEFlagSplitGain | kAEFlagExposure) &&
      record->gainAux >= kUnity && w - lExp >= 0) {
    DigitalGainSplit(static_cast<uint16_t>(record->gainAux), bits, sets[w - lExp]);
  }
  if ((bits & (kAEFlagRecordOnly | kAEFlagAnalogGain | kReqSensorDigital)) != 0 &&
      (bits & kAEFlagRecordOnly) == 0 && (bits & (kAEFlagAnalogGain | kReqSensorDigital)) != 0) {
    uint8_t gain[8] = {};
    std::memcpy(gain, &record->analogGain, 2);
    std::memcpy(gain + 2, &record->sifrAnalogGain, 2);
    std::memcpy(gain + 4, &record->sifrActive, 4);
    place(
        w - lGain, UPDATE_UNIT_ANALOG_GAIN,
        [&](sUpdateUnit* u) {
          u->id = UPDATE_UNIT_ANALOG_GAIN;
          u->analogGain.analogGain = record->analogGain;
          u->analogGain.secondAnalogGain = record->sifrAnalogGain;
          u->analogGain.sifSkipRatio = record->sifrActive;
        },
        gain, nullptr, &noReadout);
  }
  if ((bits & (kAEFlagRecordOnly | kAEFlagFrameLength)) == kAEFlagFrameLength) {
    uint32_t lines = record->frameLengthLines;
    uint32_t second = 0;
    const int index = (bits & kAEFlagExposure) != 0 ? w - lExp : w - lGain;
    place(
        index, UPDATE_UNIT_FRAME_LENGTH,
        [&](sUpdateUnit* u) {
          u->id = UPDATE_UNIT_FRAME_LENGTH;
          u->frameLength.totalVSize = lines;
          u->frameLength.secondTotalVSize = second;
        },
        &lines, &second, nullptr);
  }
  if ((bits & kReqFocus) != 0) {
    sUpdateUnit* u = sets[w][UPDATE_UNIT_FRAME_TAG];
    u->id = UPDATE_UNIT_FRAME_TAG;
    u->frameTag.focusPosition =
        static_cast<uint16_t>(std::clamp<int>(record->focusPositionAtExposure, 0, 255));
  }
  // A lit strobe or projector item goes one set ahead of the frame record; after the queue's credit
  // that can be a set already queued.
  const bool strobeItem = (bits & (kAEFlagRecordOnly | kAEFlagStrobe)) == kAEFlagStrobe;
  if (strobeItem || (bits & (kAEFlagRecordOnly | kAEFlagProjector)) == kAEFlagProjector) {
    sUpdateProjector light{};
    void* payload = nullptr;
    if (strobeItem) {
      light.kind = sUpdateProjector::kStrobeParameters;
      light.strobe = {record->exposureClocks, record->strobe.strobeType,
                      record->strobe.strobeParameter};
      payload = &light.strobe;
    } else {
      light.kind = sUpdateProjector::kWholeMode;
      std::memcpy(&light.mode, &record->projector, sizeof light.mode);
      payload = &light.mode;
    }
    place(
        w - strobeShift, UPDATE_UNIT_PROJECTOR,
        [&](sUpdateUnit* u) {
          u->id = UPDATE_UNIT_PROJECTOR;
          u->projector = light;
        },
        payload, &light.kind, &noReadout);
  }
  if (record->aeControlMode == kModeBracketFrame && record->bracketFirst != 0 &&
      (bits & kAEFlagExposure) != 0) {
    // The pattern's strobe goes with the bracket's exposure item, which a record-only bracket
    // does not write; its tag only when the bracket lights its frame.
    PatternStepCarry(sets, w, queued, strobeShift, w - lExp, flashUnit, strobeItem ? tag : nullptr,
                     recordOnly ? nullptr : strobeUnit);
  }
  sAEMetaData reported = *record;
  reported.flags = bits;
  FrameRecordFill(sets[w][UPDATE_UNIT_FRAME_RECORD], reported);
  if (bracket || record->aeControlMode == kModeSequence) {
    sUpdateUnit* u = sets[w][UPDATE_UNIT_BRACKET];
    u->id = UPDATE_UNIT_BRACKET;
    u->bracket.mode = record->bracketMode;
    u->bracket.bracketOn = bracket ? record->bracketing : 0;
    u->bracket.parameter1 = record->bracketParameter1;
    u->bracket.parameter2 = record->bracketParameter2;
    u->bracket.captureEv = record->captureEv;
    u->bracket.strobeOn = record->strobeOn;
  }
  for (int k = 0; k <= w; ++k) {
    updates_->UpdatePut(sets[k]);
  }
  lastHdrRatio_ = record->hdrRatio;
  return 0;
}

void CImageCaptureQuil::PatternStepCarry(sUpdateUnit* (*sets)[kUpdateQueues], int w, int queued,
                                         int strobeShift, int exposureIndex,
                                         const sUpdateUnit* lead, const unsigned* tag,
                                         const sUpdateUnit* strobe) {
  // The frame that the pattern shows as the bracket takes the sensor reports itself one frame
  // before the bracket's strobe frame.
  const int leadIndex = w - strobeShift - 1;
  if (lead != nullptr && leadIndex >= 0) {
    *sets[leadIndex][UPDATE_UNIT_FRAME_RECORD] = *lead;
  }
  // The set that writes the bracket's exposure lights the pattern's next frame with its strobe,
  // unless the bracket lights it itself. A set already queued takes the strobe as it took the
  // exposure; the bracket's own light always lies in a later set than its exposure.
  if (strobe != nullptr) {
    const sUpdateFrameRecord& r = strobe->frameRecord;
    sUpdateProjector light{};
    light.kind = sUpdateProjector::kStrobeParameters;
    light.strobe = {r.integration, r.projector.control, r.projector.slot};
    if (exposureIndex >= 0) {
      sUpdateUnit* unit = sets[exposureIndex][UPDATE_UNIT_PROJECTOR];
      if (unit->id != UPDATE_UNIT_PROJECTOR) {
        unit->id = UPDATE_UNIT_PROJECTOR;
        unit->projector = light;
      }
    } else if (queued + exposureIndex >= 0) {
      uint8_t sync = static_cast<uint8_t>(strobeShift);
      updates_->UpdateUnitInsert(&light.strobe, &light.kind, &sync, queued + exposureIndex,
                                 UPDATE_UNIT_PROJECTOR);
    }
  }
  // The tag goes on the exposure set's trigger unit. The queue inserts no trigger unit into a set
  // already queued, so there the tag is left out; nothing on this queue reads it.
  if (tag != nullptr && exposureIndex >= 0) {
    sUpdateUnit* sync = sets[exposureIndex][UPDATE_UNIT_SYNC];
    sync->id = UPDATE_UNIT_SYNC;
    sync->sync.strobeTypeOrTag = *tag;
  }
}

void CImageCaptureQuil::DigitalGainSplit(uint16_t total, uint16_t bits, sUpdateUnit** set) {
  // The sensor's analog stage takes what it can, the ISP the rest up to its limit, and the
  // sensor's digital stage what is left over.
  const uint32_t first = std::min<uint32_t>(total, std::max<uint32_t>(maxAnalogGain_, kUnity));
  const uint32_t rest = uint32_t{total} * 256 / first;
  const uint32_t secondTop = std::max<uint32_t>(digital1Max_, kUnity + 1) - 1;
  uint32_t second = rest;
  uint32_t third = kUnity;
  if (rest > secondTop) {
    second = secondTop;
    third = std::min<uint32_t>(rest * 256 / second, 0xFFFF);
  }
  sUpdateUnit* gain = set[UPDATE_UNIT_ANALOG_GAIN];
  gain->id = UPDATE_UNIT_ANALOG_GAIN;
  gain->analogGain.analogGain = static_cast<uint16_t>(first);
  gain->analogGain.secondAnalogGain = static_cast<uint16_t>(first);
  gain->analogGain.sifSkipRatio = meta_->ae.sifrActive;
  sAEMetaData reported = meta_->ae;
  reported.flags = static_cast<uint16_t>(bits | kAEFlagGains);
  reported.analogGain = static_cast<uint16_t>(first);
  reported.ispGain = static_cast<uint16_t>(second);
  reported.sensorDigitalGain = static_cast<uint16_t>(third);
  reported.sifrDigitalGain = static_cast<uint16_t>(third);
  FrameRecordFill(set[UPDATE_UNIT_FRAME_RECORD], reported);
}

int CImageCaptureQuil::AEUpdateTrigger(bool readoutSync) {
  CImageCaptureAEMultiQ* queue =
      updates2_ != nullptr && updates2_->UpdateQueueSize() > 0 && !irBracket_ ? updates2_
                                                                              : updates_;
  if (queue == nullptr || queue->UpdateQueueSize() == 0 || meta_ == nullptr || sensor_ == nullptr) {
    return 0;
  }
  sUpdateUnit* set[kUpdateQueues] = {};
  if (!queue->UpdatePeek(set)) {
    return 0;
  }
  auto has = [&](eUpdateUnitID id) { return set[id] != nullptr && set[id]->id == id; };
  const bool atReadout = has(UPDATE_UNIT_SYNC) && set[UPDATE_UNIT_SYNC]->sync.applyOnRSync == 1;
  if (atReadout != readoutSync) {
    return 0;
  }
  auto failed = [&](int result, const char* what) {
    if (result == 0) {
      return false;
    }
    if (DbgLevel() >= kLogVerbose) {
      vrm::CLogger::Print("%s: AETrigger i2c fail! # %u rc %d (%d %d)\n", Name(),
                          static_cast<unsigned>(outputFrames_), result,
                          static_cast<int>(readoutSync), static_cast<int>(what[0]));
    }
    return !irMode_;
  };
  if (has(UPDATE_UNIT_HDR_RATIO) &&
      failed(sensor_->UpdateHdrRatio(set[UPDATE_UNIT_HDR_RATIO]->hdrRatio.ratio), "hdr")) {
    return -1;
  }
  const bool exposure = has(UPDATE_UNIT_EXPOSURE);
  const bool length = has(UPDATE_UNIT_FRAME_LENGTH);
  bool lengthSent = false;
  if (exposure && length) {
    const sUpdateExposure& e = set[UPDATE_UNIT_EXPOSURE]->exposure;
    if (failed(sensor_->ExposureWithTotalVUpdate(
                   set[UPDATE_UNIT_FRAME_LENGTH]->frameLength.totalVSize, e.integration),
               "ev")) {
      return -1;
    }
    lengthSent = true;
    if (!RawReplay() && (e.splitPdEnable != 0) != (sensor_->SplitPDOnGet() != 0)) {
      sensor_->SplitPDEnable(e.splitPdEnable != 0);
      if (e.splitPdEnable != 0) {
        vrm::CLogger::Print("Enable SplitPD AE: @%llu (%llu, %llu)\n",
                            static_cast<unsigned long long>(lastRisingVsync_),
                            static_cast<unsigned long long>(e.integration),
                            static_cast<unsigned long long>(e.secondIntegration));
      }
    }
  } else if (exposure) {
    if (failed(sensor_->ExposureUpdate(set[UPDATE_UNIT_EXPOSURE]->exposure.integration), "e")) {
      return -1;
    }
  } else if (length) {
    if (failed(sensor_->TotalVSizeSet(set[UPDATE_UNIT_FRAME_LENGTH]->frameLength.totalVSize),
               "v")) {
      return -1;
    }
    lengthSent = true;
  }
  if (length) {
    const sCImageSensorConfig* mode = SensorConfig();
    const uint64_t lines = set[UPDATE_UNIT_FRAME_LENGTH]->frameLength.totalVSize;
    const uint32_t rate =
        mode != nullptr ? static_cast<uint32_t>(DivideOrZero<uint64_t>(
                              uint64_t{mode->pixelRate} * 256, uint64_t{mode->lineLength} * lines))
                        : 0;
    if (rate != 0 && rate < frameRate_ && !RawReplay()) {
      vrm::os::TimerStop(watchdog_);
      const uint64_t ms = uint64_t{watchdogFrames_} * 256000 / WatchdogRate(rate);
      vrm::os::TimerStart(watchdog_, static_cast<int>(std::min<uint64_t>(ms, INT32_MAX)), 0,
                          Signal(kQuilSignalFrameDoneTimeout));
    }
    if (rate != 0) {
      frameRate_ = rate;
    }
  }
  if (has(UPDATE_UNIT_ANALOG_GAIN)) {
    const sUpdateAnalogGain& g = set[UPDATE_UNIT_ANALOG_GAIN]->analogGain;
    if (!RawReplay()) {
      sensor_->SifrSkipRatioSet(g.sifSkipRatio);
    }
    uBTColorEntry16 gain = {};
    gain.all = g.analogGain;
    if (failed(sensor_->AnalogGainUpdate(gain), "ag")) {
      return -1;
    }
  }
  if (has(UPDATE_UNIT_FRAME_TAG)) {
    FocusPositionUpdate(set[UPDATE_UNIT_FRAME_TAG]->frameTag.focusPosition, 1);
    // Outside a bracket the lens has moved with the exposure: the next focus result leaves it.
    if (!has(UPDATE_UNIT_BRACKET)) {
      focusQueued_ = true;
    }
  }
  if (has(UPDATE_UNIT_PROJECTOR)) {
    ProjectorUnitApply(
        set[UPDATE_UNIT_PROJECTOR]->projector,
        exposure ? set[UPDATE_UNIT_EXPOSURE]->exposure.integration : meta_->ae.exposureClocks);
  }
  if (has(UPDATE_UNIT_FRAME_RECORD)) {
    FrameRecordApply(set[UPDATE_UNIT_FRAME_RECORD]->frameRecord);
  }
  if (has(UPDATE_UNIT_BRACKET)) {
    sAEMetaData& ae = meta_->ae;
    const sUpdateBracket& b = set[UPDATE_UNIT_BRACKET]->bracket;
    ae.bracketMode = b.mode;
    ae.bracketing = b.bracketOn;
    ae.bracketParameter1 = b.parameter1;
    ae.bracketParameter2 = b.parameter2;
    ae.captureEv = b.captureEv;
    if (b.mode == kBracketCancel) {
      ae.bracketing = 0;
      ae.bracketMode = 0xFF;
    } else if (b.mode == kBracketStop) {
      ae.bracketing = 0;
    }
  }
  const bool again = has(UPDATE_UNIT_SYNC) && set[UPDATE_UNIT_SYNC]->sync.repeat != 0;
  queue->UpdateGet(set);
  if (again) {
    queue->UpdatePut(set);
  } else {
    queue->UpdateReturn(set);
  }
  FrameLengthsStep(lengthSent, queue->UpdateQueueSize() == 0);
  if (queue->UpdateQueueSize() == 0 && fsmContexts_ != nullptr) {
    const int state = vrm::CFSM::Get(fsmContexts_);
    if (state == kContextsQueueEmpty3 || state == kContextsQueueEmpty5) {
      vrm::CFSM::PostCallback(fsmContexts_, state);
    }
  }
  return 0;
}

void CImageCaptureQuil::FrameLengthsStep(bool sent, bool last) {
  // The sensor takes a length at its latch for the next frame, as it takes a gain; a length
  // written ahead with an exposure runs from the frame that makes room for the integration,
  // frames before the record that reports the integration. So the frames name the length the
  // sensor took once as many sets as its gain latency have passed, not the length requested.
  CFrameLengthsInFlight::sLength taken = {};
  if (sent) {
    taken.lines = sensor_->TotalVSizeGet();
    taken.rate = RecordFrameRate(taken.lines);
  }
  const int sets = static_cast<int>(sensor_->GainUpdateDelayGet());
  if (frameLengths_.Step(sent ? &taken : nullptr, sets, last) && meta_ != nullptr) {
    meta_->ae.frameLengthLines = frameLengths_.InEffect().lines;
    meta_->frameRate = frameLengths_.InEffect().rate;
  }
}

uint16_t CImageCaptureQuil::RecordFrameRate(uint32_t lines) const {
  const sCImageSensorConfig* mode = SensorConfig();
  if (mode == nullptr) {
    return meta_ != nullptr ? meta_->frameRate : 0;
  }
  return static_cast<uint16_t>(std::min<uint64_t>(
      DivideOrZero<uint64_t>(uint64_t{mode->pixelRate} * 256, uint64_t{mode->lineLength} * lines),
      0xFFFF));
}

void CImageCaptureQuil::ProjectorUnitApply(const sUpdateProjector& p, uint32_t integration) {
  // A strobe is lit for its own exposure; a whole mode for the one this set writes, or else the
  // one the frames have.
  const sCImageSensorConfig* mode = SensorConfig();
  const uint32_t clock = mode != nullptr ? mode->pixelRate : 0;
  const uint32_t lit =
      p.kind == sUpdateProjector::kStrobeParameters ? p.strobe.integration : integration;
  const auto exposureUs =
      static_cast<uint32_t>(DivideOrZero<uint64_t>(uint64_t{lit} * 1000000, clock));
  if (p.kind == sUpdateProjector::kStrobeParameters) {
    const uint32_t type = p.strobe.strobeType;
    meta_->ae.strobe.strobeType = type;
    meta_->ae.strobe.strobeParameter = p.strobe.strobeParameter;
    if (IsProjector()) {
      strobe_->ProjectorModeControl(static_cast<eStrobeType>(type), p.strobe.strobeParameter,
                                    type == quil_projector::kModeFlood ? levelLimit_ : kLevelFull,
                                    exposureUs, &meta_->ae.projector);
    } else if (strobe_ != nullptr) {
      strobe_->SetStrobe(p.strobe.strobeParameter);
    }
  } else {
    std::memcpy(&meta_->ae.projector, &p.mode, sizeof meta_->ae.projector);
    if (IsProjector()) {
      strobe_->ProjectorModeControl(&p.mode);
    }
  }
  // The frames are lit as the record now in force says.
  meta_->strobeType = meta_->ae.strobe.strobeType;
  ProjectorDeviceControl(true, 1);
}

void CImageCaptureQuil::FrameRecordApply(const sUpdateFrameRecord& r) {
  sAEMetaData& ae = meta_->ae;
  const uint16_t bits = r.aeFlags;
  if ((bits & kAEFlagBinning) != 0 && r.inverseBinningGain != ae.ratioB) {
    sensor_->InverseBinningGainFactorSet(r.inverseBinningGain);
  }
  if (((bits & kAEFlagDigitalGain) != 0 && r.digitalGain != ae.sensorDigitalGain) ||
      (bits & kReqSensorDigital) != 0) {
    uBTColorEntry16 gain = {};
    gain.all = r.digitalGain;
    sensor_->DigitalGainUpdate(gain);
  }
  const sCImageSensorConfig* mode = SensorConfig();
  // Once the sensor was sent a length, the frames name the one they run, which the frame-length
  // count keeps, and not what was asked.
  if ((bits & kAEFlagFrameLength) != 0 && !frameLengths_.Known()) {
    ae.frameLengthLines = r.frameLength;
    if (mode != nullptr) {
      meta_->frameRate = RecordFrameRate(r.frameLength);
    }
  }
  if ((bits & kAEFlagAnalogGain) != 0) {
    ae.analogGain = r.analogGain;
    ae.sifrAnalogGain = r.secondAnalogGain;
  }
  if ((bits & kAEFlagGains) != 0) {
    ae.sensorDigitalGain = r.digitalGain;
    ae.ispGain = r.ispGain;
    ae.sifrDigitalGain = r.secondDigitalGain;
    ae.sifrIspGain = r.secondIspGain;
  }
  if ((bits & kAEFlagBinning) != 0) {
    ae.ratioB = r.inverseBinningGain;
  }
  if ((bits & kAEFlagExposure) != 0) {
    ae.exposureClocks = r.integration;
    ae.sifrExposureClocks = r.secondIntegration;
    const uint32_t clock = mode != nullptr ? mode->pixelRate : 0;
    ae.exposureTimeUs =
        static_cast<uint32_t>(DivideOrZero<uint64_t>(uint64_t{r.integration} * 1000000, clock));
    ae.hdrRatio = sensor_->HdrRatioGet();
    ae.splitPdOn = r.splitPdEnable;
  }
  if ((bits & (kAEFlagProjector | kAEFlagStrobe)) != 0) {
    std::memcpy(&ae.projector, &r.projector, sizeof ae.projector);
    meta_->strobeType = ae.strobe.strobeType;
  }
  ae.frameNumber = r.frameNumber;
  ae.aeUpdateCounter = r.frameNumber;
  meta_->aeUpdateCounter = r.frameNumber;
  ae.bracketing = r.bracketOn;
  ae.bracketIndex = r.bracketFlagA;
  ae.bracketFirst = r.bracketFlagD;
  ae.bracketLast = r.bracketFlagB;
  if (r.bracketFlagB != 0) {
    irBracket_ = false;
  }
  if (fsmFlash_ != nullptr && vrm::CFSM::Get(fsmFlash_) != 0) {
    vrm::CFSM::PostCallback(fsmFlash_, kFlashSettingsApplied);
  }
}

void CImageCaptureQuil::SaveEitParams(sAEMetaData* destination, const sAEMetaData& source,
                                      uint32_t flags, uint32_t value) {
  *destination = source;
  destination->bracketing = 0;
  destination->bracketFirst = 0;
  destination->bracketLast = 0;
  destination->flags = kRestoreRequest;
  destination->focusPosition = meta_ != nullptr ? meta_->ae.focusPosition : source.focusPosition;
  if ((flags & kRestoreStrobeFlag) != 0) {
    destination->exposureClocks = value;
    destination->strobe.strobeType =
        source.strobe.projectorMode == 1 ? source.strobe.strobeType : 0;
    destination->flags = kRestoreRequestStrobe;
  }
}

void CImageCaptureQuil::SaveExposureParams(sAEMetaData* destination, const sAEMetaData& source) {
  destination->exposureClocks = source.exposureClocks;
  destination->exposureTimeUs = source.exposureTimeUs;
  destination->analogGain = source.analogGain;
  destination->sensorDigitalGain = source.sensorDigitalGain;
  destination->ispGain = source.ispGain;
  destination->frameLengthLines = source.frameLengthLines;
  destination->hdrRatio = source.hdrRatio;
  destination->sifrExposureClocks = source.sifrExposureClocks;
  destination->sifrAnalogGain = source.sifrAnalogGain;
  destination->sifrDigitalGain = source.sifrDigitalGain;
  destination->sifrIspGain = source.sifrIspGain;
  destination->sifrActive = source.sifrActive;
  destination->splitPdOn = source.splitPdOn;
  destination->bracketing = 0;
  destination->bracketFirst = 0;
  destination->bracketLast = 0;
  destination->flags = kRestoreRequest;
  if (meta_ != nullptr) {
    destination->focusPosition = meta_->ae.focusPosition;
  }
}

}  // namespace irisk
