// The cycle logic of a repeating infrared sequence on its own sensor-update queue.

#include "irisk/capture/repeating_ir.h"

#include <algorithm>

#include "irisk/capture/CImageCaptureMultiQ.h"
#include "irisk/exposure/ae_results.h"

namespace irisk {
namespace {

// Builds, edits and ends the cycle by taking sets from the head of the queue and putting them back
// at its tail. Start and Cancel go through LeadIn, which copies the records of the step being
// shown before LeadingEntries flushes the queue; Start then appends the cycle. FrameLengthSet and
// ExposureChange pass the queue through once, so the sets keep their order, while StepSplit moves
// only the head step on. No cycle state is kept beside the queue: each set's sync unit tells
// whether it repeats and on which sync it applies. A set that was got is put back or returned
// before the next get reuses the pointer array.
constexpr uint16_t kUnity = 256;

// The repeat word counts only where the unit's id marks the sync unit as filled in.
bool IsRepeatSet(sUpdateUnit* const* set) {
  return set[UPDATE_UNIT_SYNC]->id == UPDATE_UNIT_SYNC && set[UPDATE_UNIT_SYNC]->sync.repeat != 0;
}

// A set without a filled sync unit counts as F-sync, which is the side the lead-in's frame sets
// belong on.
bool IsFSyncSet(sUpdateUnit* const* set) {
  return set[UPDATE_UNIT_SYNC]->id != UPDATE_UNIT_SYNC ||
         set[UPDATE_UNIT_SYNC]->sync.applyOnRSync == 0;
}

/// Entry `i` of a repeating sequence: its exposure, frame, gains and strobe.
struct sRepeatEntry {
  // As the result gives it; callers pass it through Fitted before it reaches a set.
  uint32_t exposure;
  uint32_t frameLength;
  uint16_t analogGain;
  uint16_t ispGain;
  uint32_t strobeType;
  uint32_t strobeParameter;
  uint32_t secondStrobeType;
};

// The strobe comes from the bracket entry that stands beside the exposure set at the same index. A
// digital gain of 0 is read as not given and becomes 256, a gain of 1.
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

// The exposure here is that of the frame being lit, not the one that the same set writes for the
// next frame.
void StrobeUnitSet(sUpdateUnit** set, uint32_t exposure, uint32_t type, uint32_t parameter) {
  set[UPDATE_UNIT_PROJECTOR]->id = UPDATE_UNIT_PROJECTOR;
  set[UPDATE_UNIT_PROJECTOR]->projector.kind = sUpdateProjector::kStrobeParameters;
  set[UPDATE_UNIT_PROJECTOR]->projector.strobe = {exposure, type, parameter};
}

}  // namespace

// False during the lead-in, and also while the sets that ExposureChange took out of the rotation
// are at the head, because neither kind repeats. The peek leaves the queue as it is.
bool CRepeatingIRCycle::Running() const {
  sUpdateUnit* set[kUpdateUnitKinds] = {};
  return queue_->UpdatePeek(set) && IsRepeatSet(set) && queue_->UpdateQueueSize() > 2;
}

// A lead-in frame set passes false for both flags, so its sync id is not set here, yet the words
// are still written: repeat must read 0 so that the set is not taken for a step of the cycle. The
// strobe type serves as a tag that names the entry whose exposure the set writes.
void CRepeatingIRCycle::SetFetch(sUpdateUnit** set, bool rSync, bool repeat, uint32_t strobeType) {
  queue_->UpdateFetchFromPool(set, rSync);
  sUpdateUnit* sync = set[UPDATE_UNIT_SYNC];
  if (rSync || repeat) {
    sync->id = UPDATE_UNIT_SYNC;
  }
  sync->sync.applyOnRSync = rSync ? 1 : 0;
  sync->sync.repeat = repeat ? 1 : 0;
  sync->sync.strobeTypeOrTag = strobeType;
}

bool CRepeatingIRCycle::RecordsTake(bool anyLength, sUpdateFrameRecord* first,
                                    sUpdateFrameRecord* second, bool* haveFirst, bool* haveSecond) {
  // The records are copied out by value, as the sets go back to the pool here and the caller
  // flushes the rest. With the head at F0 of F0 R1 F1, `first` is F0's record and `second` F1's;
  // with the head at R1 only `second` is found.
  sUpdateUnit* set[kUpdateUnitKinds] = {};
  *haveFirst = *haveSecond = false;
  if (!queue_->UpdatePeek(set) || !IsRepeatSet(set) ||
      (!anyLength && queue_->UpdateQueueSize() <= 2)) {
    return false;
  }
  // The set being shown and the next one keep their records for the new sequence's lead-in.
  int taking = 2;
  // An F-sync head is taken on top of the two sets counted by `taking`, so up to three sets leave.
  if (IsFSyncSet(set)) {
    queue_->UpdateGet(set);
    *first = set[UPDATE_UNIT_FRAME_RECORD]->frameRecord;
    *haveFirst = set[UPDATE_UNIT_FRAME_RECORD]->id == UPDATE_UNIT_FRAME_RECORD;
    queue_->UpdateReturn(set);
  }
  for (; taking > 0 && queue_->UpdateGet(set); --taking) {
    if (set[UPDATE_UNIT_FRAME_RECORD]->id == UPDATE_UNIT_FRAME_RECORD) {
      *second = set[UPDATE_UNIT_FRAME_RECORD]->frameRecord;
      *haveSecond = true;
    }
    queue_->UpdateReturn(set);
  }
  return true;
}

// At most three sets leave the head, so with four queued the last peek still finds one, even if
// none of the three repeats.
bool CRepeatingIRCycle::StepSplit(sUpdateUnit* lead, uint32_t* tag, sUpdateUnit* strobe) {
  sUpdateUnit* set[kUpdateUnitKinds] = {};
  if (queue_->UpdateQueueSize() < 4 || !queue_->UpdatePeek(set)) {
    return false;
  }
  // Getting and putting a set moves it to the tail; the closing peek points `set` at the new head.
  // What is wanted from a set must therefore be copied before this runs.
  auto leave = [&] {
    queue_->UpdateGet(set);
    if (IsRepeatSet(set)) {
      queue_->UpdatePut(set);
    } else {
      queue_->UpdateReturn(set);
    }
    queue_->UpdatePeek(set);
  };
  // The empty id tells the caller that there was no frame set at the head.
  lead->id = kUpdateUnitEmpty;
  if (IsFSyncSet(set)) {
    *lead = *set[UPDATE_UNIT_FRAME_RECORD];
    leave();
  }
  *tag = set[UPDATE_UNIT_SYNC]->sync.strobeTypeOrTag;
  leave();
  *strobe = *set[UPDATE_UNIT_FRAME_RECORD];
  leave();
  return true;
}

// Queues two or three sets: the optional frame set of `first`, an R-sync set, and the frame set
// that follows it. The records must not point into the queue, since the flush comes first.
void CRepeatingIRCycle::LeadingEntries(const sAEMetaDataExt& result,
                                       const sUpdateFrameRecord* first,
                                       const sUpdateFrameRecord* second, bool cancel) {
  queue_->UpdateFlush();
  sUpdateUnit* set[kUpdateUnitKinds] = {};
  // What is shown now stays shown for its frame.
  if (first != nullptr) {
    SetFetch(set, false, false, 0);
    set[UPDATE_UNIT_FRAME_RECORD]->id = UPDATE_UNIT_FRAME_RECORD;
    set[UPDATE_UNIT_FRAME_RECORD]->frameRecord = *first;
    queue_->UpdatePut(set);
  }
  const sRepeatEntry entry = EntryOf(result, 0);
  SetFetch(set, true, false, entry.strobeType);
  // A cancel still reads entry 0, but only its strobe type reaches the set, as the tag.
  if (!cancel) {
    ExposureUnitsSet(set, Fitted(entry.exposure, entry.frameLength), entry.frameLength);
  }
  // Type 0 and parameter 0 go with the exposure of the frame that was already under way; the
  // projector words of the record below are cleared to agree with this.
  if (second != nullptr) {
    StrobeUnitSet(set, second->integration, 0, 0);
  }
  queue_->UpdatePut(set);
  SetFetch(set, false, false, 0);
  if (second != nullptr) {
    sUpdateFrameRecord& record = set[UPDATE_UNIT_FRAME_RECORD]->frameRecord;
    set[UPDATE_UNIT_FRAME_RECORD]->id = UPDATE_UNIT_FRAME_RECORD;
    record = *second;
    record.projector.firstWord = 0;
    record.projector.control = 0;
    record.projector.slot = 0;
  }
  queue_->UpdatePut(set);
}

// A running cycle loses its head step here, which is harmless only because LeadingEntries replaces
// the whole queue straight after.
void CRepeatingIRCycle::LeadIn(const sAEMetaDataExt& result, bool cancel) {
  sUpdateFrameRecord first = {};
  sUpdateFrameRecord second = {};
  bool haveFirst = false;
  bool haveSecond = false;
  // A cancel keeps the records of any repeat step; a start only those of a running cycle.
  RecordsTake(cancel, &first, &second, &haveFirst, &haveSecond);
  LeadingEntries(result, haveFirst ? &first : nullptr, haveSecond ? &second : nullptr, cancel);
}

bool CRepeatingIRCycle::Start(const sAEMetaDataExt& result, const sUpdateFrameRecord& report) {
  // Checked before LeadIn, which flushes the queue and reads entry 0.
  const unsigned entries = std::min<unsigned>(result.ae.eitEntryCount, kAEBracketSlots);
  if (entries == 0) {
    return false;
  }
  // The lead-in's three sets and two a cycle entry, at most 27 of the queue's 64, after a flush.
  LeadIn(result, false);
  sUpdateUnit* set[kUpdateUnitKinds] = {};
  // A single entry goes in twice, making four sets. Two would be too few once the lead-in has
  // left, as Running asks for more than two and StepSplit for at least four.
  for (unsigned i = 0; i < std::max(entries, 2u); ++i) {
    const unsigned c = entries == 1 ? 0 : i;
    // The last entry wraps to the first: with three entries the pairs of current and next are 0
    // and 1, 1 and 2, 2 and 0. The lead-in has already written entry 0's exposure, so the cycle
    // can open by strobing entry 0.
    const unsigned n = entries == 1 || i + 1 >= entries ? 0 : i + 1;
    const sRepeatEntry current = EntryOf(result, c);
    const sRepeatEntry next = EntryOf(result, n);
    const uint32_t currentExposure = Fitted(current.exposure, current.frameLength);
    // The R-sync half: the next entry's exposure is written while this one is strobed.
    SetFetch(set, true, true, next.strobeType);
    // The tag and the exposure unit belong to the next entry, the strobe unit to the current one.
    // ExposureChange matches each against its own type.
    ExposureUnitsSet(set, Fitted(next.exposure, next.frameLength), next.frameLength);
    StrobeUnitSet(set, currentExposure, current.strobeType, current.strobeParameter);
    queue_->UpdatePut(set);
    // The F-sync half: the frame of this entry.
    SetFetch(set, false, true, 0);
    set[UPDATE_UNIT_ANALOG_GAIN]->id = UPDATE_UNIT_ANALOG_GAIN;
    set[UPDATE_UNIT_ANALOG_GAIN]->analogGain = {current.analogGain, 0, 0};
    sUpdateFrameRecord& record = set[UPDATE_UNIT_FRAME_RECORD]->frameRecord;
    set[UPDATE_UNIT_FRAME_RECORD]->id = UPDATE_UNIT_FRAME_RECORD;
    record = report;
    record.analogGain = current.analogGain;
    record.ispGain = current.ispGain;
    record.digitalGain = record.secondDigitalGain = kUnity;
    // ExposureChange finds the records to update by this word, so it must hold the strobe type.
    record.projector.firstWord = current.strobeType;
    record.projector.control = current.strobeType;
    record.projector.slot = current.strobeParameter;
    record.projector.groups[0].current = current.secondStrobeType;
    record.frameLength = current.frameLength;
    record.integration = currentExposure;
    // `report` may come with bracket fields set; the frames of the cycle report none of these.
    record.bracketOn = record.bracketFlagA = record.bracketFlagB = record.bracketFlagD = 0;
    queue_->UpdatePut(set);
  }
  return true;
}

void CRepeatingIRCycle::Cancel(const sAEMetaDataExt& result) { LeadIn(result, true); }

// The count is taken before the loop and each set goes back to the tail, so one full turn restores
// the order. Sets that do not repeat pass through unaltered.
void CRepeatingIRCycle::FrameLengthSet(uint32_t lines) {
  sUpdateUnit* set[kUpdateUnitKinds] = {};
  for (int k = queue_->UpdateQueueSize(); k > 0 && queue_->UpdateGet(set); --k) {
    if (IsRepeatSet(set)) {
      if (!IsFSyncSet(set)) {
        set[UPDATE_UNIT_FRAME_LENGTH]->id = UPDATE_UNIT_FRAME_LENGTH;
        set[UPDATE_UNIT_FRAME_LENGTH]->frameLength.totalVSize = lines;
      } else if (set[UPDATE_UNIT_FRAME_RECORD]->id == UPDATE_UNIT_FRAME_RECORD) {
        set[UPDATE_UNIT_FRAME_RECORD]->frameRecord.frameLength = lines;
      }
    }
    queue_->UpdatePut(set);
  }
}

// Works by one turn of the queue. With F0 R1 F1 R0 queued, the first three are marked as not
// repeating and go to the tail, R0 is rotated behind them, and fresh copies follow: F0 R1 F1 once,
// then R0 F0 R1 F1 as the repeating cycle. The order of the steps is thus kept while the step at
// the head still runs out.
CRepeatingIRCycle::eChange CRepeatingIRCycle::ExposureChange(const sAEMetaDataExt& result) {
  sUpdateUnit* set[kUpdateUnitKinds] = {};
  if (result.ae.flags == 0) {
    return kNoChange;
  }
  // Without a cycle under way there is no step to take the new values from: the change is
  // dropped, and the next start brings its own exposures.
  if (!Running()) {
    return kNotRunning;
  }
  // The sets taken out of the rotation stay queued beside their replacements, so the queue grows
  // by two sets, or three with an F-sync head.
  if (!queue_->HasRoom(3)) {
    return kFull;
  }
  queue_->UpdatePeek(set);
  const uint32_t e = Fitted(result.ae.exposureClocks, result.ae.frameLengthLines);
  const uint32_t s = result.ae.strobe.strobeType;
  const uint16_t frame = result.ae.frameNumber;
  // 1. The first step of the cycle goes out of the rotation: applied once more, not repeated.
  const bool headFSync = IsFSyncSet(set);
  sUpdateFrameRecord a = {};
  if (headFSync) {
    queue_->UpdateGet(set);
    a = set[UPDATE_UNIT_FRAME_RECORD]->frameRecord;
    set[UPDATE_UNIT_SYNC]->sync.repeat = 0;
    queue_->UpdatePut(set);
  }
  queue_->UpdateGet(set);
  const uint32_t d = set[UPDATE_UNIT_SYNC]->sync.strobeTypeOrTag;
  const uint32_t g = set[UPDATE_UNIT_EXPOSURE]->exposure.integration;
  const uint32_t f = set[UPDATE_UNIT_FRAME_LENGTH]->frameLength.totalVSize;
  sUpdateProjector b = set[UPDATE_UNIT_PROJECTOR]->projector;
  // Only the exposure this set is about to write is new. Its strobe, and the record of the frame
  // set after it, describe an exposure written by an earlier set and stay as they are.
  if (d == s) {
    set[UPDATE_UNIT_EXPOSURE]->exposure.integration = e;
  }
  set[UPDATE_UNIT_SYNC]->sync.repeat = 0;
  queue_->UpdatePut(set);
  queue_->UpdateGet(set);
  sUpdateFrameRecord c = set[UPDATE_UNIT_FRAME_RECORD]->frameRecord;
  set[UPDATE_UNIT_SYNC]->sync.repeat = 0;
  queue_->UpdatePut(set);
  // 2. The rest of the cycle takes the new exposure where its strobe is the result's.
  const int taken = headFSync ? 3 : 2;
  // The sets from step 1 are already at the tail and must not be turned again, hence the
  // subtraction.
  for (int k = queue_->UpdateQueueSize() - taken; k > 0; --k) {
    queue_->UpdateGet(set);
    if (IsRepeatSet(set)) {
      if (!IsFSyncSet(set)) {
        // The tag and the strobe type are tested apart because they name neighbouring entries: one
        // R-sync set may need either value, both or neither.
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
    queue_->UpdatePut(set);
  }
  // 3. New repeat sets in their place at the tail.
  auto fSync = [&](sUpdateFrameRecord record) {
    // The record arrives by value, so the copies held by the caller keep their old exposure.
    SetFetch(set, false, true, 0);
    if (record.projector.firstWord == s) {
      record.integration = e;
    }
    set[UPDATE_UNIT_ANALOG_GAIN]->id = UPDATE_UNIT_ANALOG_GAIN;
    set[UPDATE_UNIT_ANALOG_GAIN]->analogGain = {record.analogGain, 0, 0};
    set[UPDATE_UNIT_FRAME_RECORD]->id = UPDATE_UNIT_FRAME_RECORD;
    set[UPDATE_UNIT_FRAME_RECORD]->frameRecord = record;
    queue_->UpdatePut(set);
  };
  if (headFSync) {
    a.frameNumber = frame;
    fSync(a);
  }
  // Rebuilt from the copies made in step 1, with the same tag and frame length, so the new set
  // fills the place of the one that leaves the cycle.
  SetFetch(set, true, true, d);
  ExposureUnitsSet(set, d == s ? e : g, f);
  if (b.strobe.strobeType == s) {
    b.strobe.integration = e;
  }
  set[UPDATE_UNIT_PROJECTOR]->id = UPDATE_UNIT_PROJECTOR;
  set[UPDATE_UNIT_PROJECTOR]->projector = b;
  queue_->UpdatePut(set);
  fSync(c);
  return kChanged;
}

}  // namespace irisk
