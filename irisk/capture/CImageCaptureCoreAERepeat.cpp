// Repeating infrared sequences: a fixed cycle of exposures, each lit by its own projector strobe,
// that the second sensor-update queue repeats until it is cancelled. Each entry of the cycle is
// two repeat sets: an R-sync set that writes the next entry's exposure and strobes this one, and
// an F-sync set that reports this entry's frame. An applied repeat set goes back to the tail.

#include <algorithm>

#include "irisk/capture/CImageCaptureCore.h"
#include "irisk/controller/controller_trace.h"
#include "irisk/exposure/ae_results.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kTraceAeControl = 321;
constexpr uint16_t kUnity = 256;
constexpr int32_t kRepeatStart = 1;
constexpr int32_t kRepeatExposure = 2;
constexpr int32_t kRepeatCancel = 6;

bool IsRepeatSet(sUpdateUnit* const* set) {
  return set[UPDATE_UNIT_SYNC]->id == UPDATE_UNIT_SYNC && set[UPDATE_UNIT_SYNC]->sync.repeat != 0;
}

bool IsFSyncSet(sUpdateUnit* const* set) {
  return set[UPDATE_UNIT_SYNC]->id != UPDATE_UNIT_SYNC ||
         set[UPDATE_UNIT_SYNC]->sync.applyOnRSync == 0;
}

/// Entry `i` of a repeating sequence: its exposure, frame, gains and strobe.
struct sRepeatEntry {
  uint32_t exposure;
  uint32_t frameLength;
  uint16_t analogGain;
  uint16_t ispGain;
  uint32_t strobeType;
  uint32_t strobeParameter;
  uint32_t secondStrobeType;
};

sRepeatEntry EntryOf(const sAEMetaDataExt& result, unsigned i) {
  const EITUpdateParams& set = result.primary[i];
  const sAEBracketEntry& beside = result.entries[i];
  return {set.exposure,         set.vFrameSize,
          set.analogGain,       set.digitalGain != 0 ? set.digitalGain : kUnity,
          beside.strobeType[0], beside.strobeValue[0],
          beside.strobeType[1]};
}

void ExposureUnitsSet(sUpdateUnit** set, uint32_t exposure, uint32_t lines) {
  set[UPDATE_UNIT_EXPOSURE]->id = UPDATE_UNIT_EXPOSURE;
  set[UPDATE_UNIT_EXPOSURE]->exposure = {exposure, 0, 0};
  set[UPDATE_UNIT_FRAME_LENGTH]->id = UPDATE_UNIT_FRAME_LENGTH;
  set[UPDATE_UNIT_FRAME_LENGTH]->frameLength = {lines, 0};
}

void StrobeUnitSet(sUpdateUnit** set, uint32_t exposure, uint32_t type, uint32_t parameter) {
  set[UPDATE_UNIT_PROJECTOR]->id = UPDATE_UNIT_PROJECTOR;
  set[UPDATE_UNIT_PROJECTOR]->projector.kind = sUpdateProjector::kStrobeParameters;
  set[UPDATE_UNIT_PROJECTOR]->projector.strobe = {exposure, type, parameter};
}

}  // namespace

void CImageCaptureCore::RepeatSetFetch(sUpdateUnit** set, bool rSync, bool repeat,
                                       uint32_t strobeType) {
  repeatUpdates_->UpdateFetchFromPool(set, rSync);
  sUpdateUnit* sync = set[UPDATE_UNIT_SYNC];
  if (rSync || repeat) {
    sync->id = UPDATE_UNIT_SYNC;
  }
  sync->sync.applyOnRSync = rSync ? 1 : 0;
  sync->sync.repeat = repeat ? 1 : 0;
  sync->sync.strobeTypeOrTag = strobeType;
}

void CImageCaptureCore::AeControlRepeatIREnque(sAEMetaDataExt* result) {
  TraceEventMark(kTraceAeControl);
  switch (result->ae.sequenceType) {
    case kRepeatCancel:
      AEUpdateCancelRepeatingIR(result);
      break;
    case kRepeatExposure:
      AEUpdateRepeatingIRexp(result);
      break;
    case kRepeatStart:
      AEUpdateSplitAndEnqueRepeatingIR(result);
      break;
    default:
      vrm::CLogger::Print("%s: exposure sequence type %d is not supported\n", Name(),
                          static_cast<int>(result->ae.sequenceType));
      break;
  }
  nextFrameNumber_ = result->ae.frameNumber;
}

bool CImageCaptureCore::RepeatRecordsTake(bool anyLength, sUpdateFrameRecord* first,
                                          sUpdateFrameRecord* second, bool* haveFirst,
                                          bool* haveSecond) {
  CImageCaptureAEMultiQ* queue = repeatUpdates_;
  sUpdateUnit* set[kUpdateUnitKinds] = {};
  *haveFirst = *haveSecond = false;
  if (!queue->UpdatePeek(set) || !IsRepeatSet(set) ||
      (!anyLength && queue->UpdateQueueSize() <= 2)) {
    return false;
  }
  // The set being shown and the next one keep their records for the new sequence's lead-in.
  int taking = 2;
  if (IsFSyncSet(set)) {
    queue->UpdateGet(set);
    *first = set[UPDATE_UNIT_FRAME_RECORD]->frameRecord;
    *haveFirst = set[UPDATE_UNIT_FRAME_RECORD]->id == UPDATE_UNIT_FRAME_RECORD;
    queue->UpdateReturn(set);
  }
  for (; taking > 0 && queue->UpdateGet(set); --taking) {
    if (set[UPDATE_UNIT_FRAME_RECORD]->id == UPDATE_UNIT_FRAME_RECORD) {
      *second = set[UPDATE_UNIT_FRAME_RECORD]->frameRecord;
      *haveSecond = true;
    }
    queue->UpdateReturn(set);
  }
  return true;
}

void CImageCaptureCore::AERepeatingIRLeadingEntries(sAEMetaDataExt* result,
                                                    const sUpdateFrameRecord* first,
                                                    const sUpdateFrameRecord* second, bool cancel) {
  CImageCaptureAEMultiQ* queue = repeatUpdates_;
  queue->UpdateFlush();
  sUpdateUnit* set[kUpdateUnitKinds] = {};
  // What is shown now stays shown for its frame.
  if (first != nullptr) {
    RepeatSetFetch(set, false, false, 0);
    set[UPDATE_UNIT_FRAME_RECORD]->id = UPDATE_UNIT_FRAME_RECORD;
    set[UPDATE_UNIT_FRAME_RECORD]->frameRecord = *first;
    queue->UpdatePut(set);
  }
  const sRepeatEntry entry = EntryOf(*result, 0);
  RepeatSetFetch(set, true, false, entry.strobeType);
  if (!cancel) {
    ExposureUnitsSet(set, AdjustExposure(entry.exposure, entry.frameLength), entry.frameLength);
  }
  if (second != nullptr) {
    StrobeUnitSet(set, second->integration, 0, 0);
  }
  queue->UpdatePut(set);
  RepeatSetFetch(set, false, false, 0);
  if (second != nullptr) {
    sUpdateFrameRecord& record = set[UPDATE_UNIT_FRAME_RECORD]->frameRecord;
    set[UPDATE_UNIT_FRAME_RECORD]->id = UPDATE_UNIT_FRAME_RECORD;
    record = *second;
    record.projector.firstWord = 0;
    record.projector.control = 0;
    record.projector.slot = 0;
  }
  queue->UpdatePut(set);
}

void CImageCaptureCore::RepeatLeadIn(sAEMetaDataExt* result, bool cancel) {
  sUpdateFrameRecord first = {};
  sUpdateFrameRecord second = {};
  bool haveFirst = false;
  bool haveSecond = false;
  // A cancel keeps the records of any repeat step; a start only those of a running cycle.
  RepeatRecordsTake(cancel, &first, &second, &haveFirst, &haveSecond);
  AERepeatingIRLeadingEntries(result, haveFirst ? &first : nullptr, haveSecond ? &second : nullptr,
                              cancel);
}

void CImageCaptureCore::AEUpdateSplitAndEnqueRepeatingIR(sAEMetaDataExt* result) {
  const unsigned entries = std::min<unsigned>(result->ae.eitEntryCount, kAEBracketSlots);
  if (entries == 0) {
    VRM_LOG_ERROR("%s: a repeating sequence without entries\n", Name());
    return;
  }
  // The lead-in's three sets and two a cycle entry, at most 27 of the queue's 64, after a flush.
  RepeatLeadIn(result, false);
  sUpdateUnit* set[kUpdateUnitKinds] = {};
  for (unsigned i = 0; i < std::max(entries, 2u); ++i) {
    const unsigned c = entries == 1 ? 0 : i;
    const unsigned n = entries == 1 || i + 1 >= entries ? 0 : i + 1;
    const sRepeatEntry current = EntryOf(*result, c);
    const sRepeatEntry next = EntryOf(*result, n);
    const uint32_t currentExposure = AdjustExposure(current.exposure, current.frameLength);
    // The R-sync half: the next entry's exposure is written while this one is strobed.
    RepeatSetFetch(set, true, true, next.strobeType);
    ExposureUnitsSet(set, AdjustExposure(next.exposure, next.frameLength), next.frameLength);
    StrobeUnitSet(set, currentExposure, current.strobeType, current.strobeParameter);
    repeatUpdates_->UpdatePut(set);
    // The F-sync half: the frame of this entry.
    RepeatSetFetch(set, false, true, 0);
    set[UPDATE_UNIT_ANALOG_GAIN]->id = UPDATE_UNIT_ANALOG_GAIN;
    set[UPDATE_UNIT_ANALOG_GAIN]->analogGain = {current.analogGain, 0, 0};
    sUpdateFrameRecord& record = set[UPDATE_UNIT_FRAME_RECORD]->frameRecord;
    set[UPDATE_UNIT_FRAME_RECORD]->id = UPDATE_UNIT_FRAME_RECORD;
    FrameRecordFill(&record, result->ae);
    record.analogGain = current.analogGain;
    record.ispGain = current.ispGain;
    record.digitalGain = record.secondDigitalGain = kUnity;
    record.projector.firstWord = current.strobeType;
    record.projector.control = current.strobeType;
    record.projector.slot = current.strobeParameter;
    record.projector.groups[0].current = current.secondStrobeType;
    record.frameLength = current.frameLength;
    record.integration = currentExposure;
    record.bracketOn = record.bracketFlagA = record.bracketFlagB = record.bracketFlagD = 0;
    repeatUpdates_->UpdatePut(set);
  }
}

void CImageCaptureCore::AEUpdateCancelRepeatingIR(sAEMetaDataExt* result) {
  RepeatLeadIn(result, true);
}

void CImageCaptureCore::AEUpdateRepeatingIRexp(sAEMetaDataExt* result) {
  CImageCaptureAEMultiQ* queue = repeatUpdates_;
  sUpdateUnit* set[kUpdateUnitKinds] = {};
  if (result->ae.flags == 0) {
    return;
  }
  // Without a cycle under way there is no step to take the new values from: the change is
  // dropped, and the next start brings its own exposures.
  if (!queue->UpdatePeek(set) || !IsRepeatSet(set) || queue->UpdateQueueSize() <= 2) {
    VRM_LOG_ERROR("%s: exposure change of a repeating sequence that does not run\n", Name());
    return;
  }
  if (!queue->HasRoom(3)) {
    VRM_WARNING("%s: repeating sequence exposure change refused, the queue is full\n", Name());
    return;
  }
  const uint32_t e = AdjustExposure(result->ae.exposureClocks, result->ae.frameLengthLines);
  const uint32_t s = result->ae.strobe.strobeType;
  const uint16_t frame = result->ae.frameNumber;
  // 1. The first step of the cycle goes out of the rotation: applied once more, not repeated.
  const bool headFSync = IsFSyncSet(set);
  sUpdateFrameRecord a = {};
  if (headFSync) {
    queue->UpdateGet(set);
    a = set[UPDATE_UNIT_FRAME_RECORD]->frameRecord;
    set[UPDATE_UNIT_SYNC]->sync.repeat = 0;
    queue->UpdatePut(set);
  }
  queue->UpdateGet(set);
  const uint32_t d = set[UPDATE_UNIT_SYNC]->sync.strobeTypeOrTag;
  const uint32_t g = set[UPDATE_UNIT_EXPOSURE]->exposure.integration;
  const uint32_t f = set[UPDATE_UNIT_FRAME_LENGTH]->frameLength.totalVSize;
  sUpdateProjector b = set[UPDATE_UNIT_PROJECTOR]->projector;
  if (d == s) {
    set[UPDATE_UNIT_EXPOSURE]->exposure.integration = e;
  }
  set[UPDATE_UNIT_SYNC]->sync.repeat = 0;
  queue->UpdatePut(set);
  queue->UpdateGet(set);
  sUpdateFrameRecord c = set[UPDATE_UNIT_FRAME_RECORD]->frameRecord;
  set[UPDATE_UNIT_SYNC]->sync.repeat = 0;
  queue->UpdatePut(set);
  // 2. The rest of the cycle takes the new exposure where its strobe is the result's.
  const int taken = headFSync ? 3 : 2;
  for (int k = queue->UpdateQueueSize() - taken; k > 0; --k) {
    queue->UpdateGet(set);
    if (IsRepeatSet(set)) {
      if (!IsFSyncSet(set)) {
        if (set[UPDATE_UNIT_SYNC]->sync.strobeTypeOrTag == s) {
          set[UPDATE_UNIT_EXPOSURE]->exposure.integration = e;
        }
        if (set[UPDATE_UNIT_PROJECTOR]->projector.strobe.strobeType == s) {
          set[UPDATE_UNIT_PROJECTOR]->projector.strobe.integration = e;
        }
      } else {
        sUpdateFrameRecord& record = set[UPDATE_UNIT_FRAME_RECORD]->frameRecord;
        if (record.projector.firstWord == s) {
          record.integration = e;
        }
        record.frameNumber = frame;
      }
    }
    queue->UpdatePut(set);
  }
  // 3. New repeat sets in their place at the tail.
  auto fSync = [&](sUpdateFrameRecord record) {
    RepeatSetFetch(set, false, true, 0);
    if (record.projector.firstWord == s) {
      record.integration = e;
    }
    set[UPDATE_UNIT_ANALOG_GAIN]->id = UPDATE_UNIT_ANALOG_GAIN;
    set[UPDATE_UNIT_ANALOG_GAIN]->analogGain = {record.analogGain, 0, 0};
    set[UPDATE_UNIT_FRAME_RECORD]->id = UPDATE_UNIT_FRAME_RECORD;
    set[UPDATE_UNIT_FRAME_RECORD]->frameRecord = record;
    queue->UpdatePut(set);
  };
  if (headFSync) {
    a.frameNumber = frame;
    fSync(a);
  }
  RepeatSetFetch(set, true, true, d);
  ExposureUnitsSet(set, d == s ? e : g, f);
  if (b.strobe.strobeType == s) {
    b.strobe.integration = e;
  }
  set[UPDATE_UNIT_PROJECTOR]->id = UPDATE_UNIT_PROJECTOR;
  set[UPDATE_UNIT_PROJECTOR]->projector = b;
  queue->UpdatePut(set);
  fSync(c);
}

}  // namespace irisk
