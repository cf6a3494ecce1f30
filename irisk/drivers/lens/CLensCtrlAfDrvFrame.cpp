// The AF movement driver's frame timing: focus requests become moves whose new position the
// frames show only once the lens has settled. For each move it works out how many frames pass
// before then, from the settle time, the frame period, the rows of the focus window and the
// request's flags, holds the move in the delayed list and completes it when those frames have
// passed, or, with the time-sensitive flag, when the elapsed time says the lens has settled.

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/lens/CLensCtrlAfDrv.h"
#include "irisk/drivers/lens/CLensCtrlDrv.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/host_metadata_writer.h"
#include "irisk/services/CLensService.h"
#include "irisk/services/CProcWindowService.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/containers/CFifo.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint16_t kMoveFlags = 0x7;  // request flags 0-2: the move itself
constexpr uint32_t kRequestKindExtraFrame = 4;
// Only in these focus modes can a move be planned as large; in other modes every move goes through
// SmallMovePlan, whatever its distance.
constexpr uint32_t kFocusModeLarge[] = {4, 8};
constexpr uint64_t kGetAfIrq = 319;  // the trace event of a focus request
constexpr uint32_t kNoMovementRecord = 4;

/// The request's byte ranges that a frame's sub-record takes over, [first, last].
struct sByteRange {
  uint16_t first;
  uint16_t last;
};
// Both ends are included, so {16, 28} copies 13 bytes. The offsets follow the layout of
// sAFMetaData and must change with it. No range may cover targetPosition or tag, because AfControl
// compares the frame's own values with the request's after the copy.
constexpr sByteRange kRequestCopy[] = {{16, 28},   {32, 45},   {48, 71},    {80, 813},
                                       {816, 847}, {852, 853}, {868, 871},  {904, 904},
                                       {908, 913}, {916, 940}, {960, 1105}, {1108, 1123}};

bool IgnoredFrame(const sMetaData& meta) {
  return meta.frameKind == kMetaFrameKindReprocess || meta.frameKind == kMetaFrameKindReprocess2;
}

// Zero stays zero instead of wrapping to 65535; 3 gives 2.
uint16_t FramesLess1(uint32_t n) { return static_cast<uint16_t>(n != 0 ? n - 1 : 0); }

}  // namespace

// The difference is cut to 32 bits before the conversion, so the result is right only when `time`
// is not after `now` and the gap fits 32 bits of clock counts.
uint32_t CLensCtrlAfDrv::MicrosecondsSince(uint64_t time, uint64_t now) const {
  return ClockToMicroSecondConvert(static_cast<uint32_t>(now - time));
}

// Describes a lens at rest: target and arrival are both the current position, no flags are pending
// and there is no tag. A request for the position where the lens already stands then needs no
// move.
void CLensCtrlAfDrv::SubRecordInit(sAFMetaData& af) const {
  af.pendingFlags = 0;
  af.positionCode = 0;
  af.requestFlags = 0;
  const uint16_t current = CurrentPosition();
  af.targetPosition = current;
  AFLensFieldPut<uint32_t>(af, offsetof(sAFLensFields, restorePosition), settings->restorePosition);
  AFLensFieldPut<uint16_t>(af, offsetof(sAFLensFields, arrivalPosition), current);
  af.moving = 0;
  af.pending = 0;
  af.tag = kNoTag;
  AFLensFieldPut<int32_t>(af, offsetof(sAFLensFields, reservedCleared2), -1);
  AFLensFieldPut<uint8_t>(af, offsetof(sAFLensFields, reservedCleared0), 0);
  AFLensFieldPut<uint8_t>(af, offsetof(sAFLensFields, reservedCleared1), 0);
  AFLensFieldPut<uint8_t>(af, offsetof(sAFLensFields, reservedCleared4), 0);
  AFLensFieldPut<uint16_t>(af, offsetof(sAFLensFields, reservedCleared3), 0);
  af.afManualRequestId = 0;
  af.focusMode = 0;
}

int CLensCtrlAfDrv::FocusStart(vrm::CBuffer* buffer) {
  if (buffer == nullptr || buffer->Data<sMetaData>() == nullptr) {
    return 1;
  }
  // Adopting comes first, since the initialisation below and the restore move both work on the
  // adopted record through metaData.
  Adopt(buffer);
  SubRecordInit(metaData->af);
  const uint16_t restore = settings->restorePosition;
  const bool moved = restore != 0 && CurrentPosition() != restore;
  int result = 0;
  // With a restore position of 300 and the lens at 0, the lens moves to 300. With 0 and the device
  // awake nothing moves; with 0 in standby a move to 0 is still made, because a move is what wakes
  // the lens.
  if ((moved || DeviceInStandby()) && FocusPositionUpdate(restore) != 0) {
    VRM_ERROR("%s: %s: focus position update failed", Name(), "FocusStart");
    result = 1;
  }
  // Set even when the restore failed, since AfControl turns every request away until then.
  started = 1;
  return result;
}

// Wraps a bare position in a pool record and hands it to ProcessAFSensitiveUpdate, which from then
// on owns the record: it either returns it to the pool or queues it.
int CLensCtrlAfDrv::FocusPositionUpdate(uint16_t position) {
  void* entry = updatePool->Get();
  if (entry == nullptr) {
    VRM_ERROR("%s: %s: Update rejected, update queue returned NULL", Name(), "FocusPositionUpdate");
    return 1;
  }
  // A pool record keeps what an earlier request left in it; this move is the host's or the
  // restore's alone.
  auto* update = static_cast<sLCTimeSensitiveUpdate*>(entry);
  *update = {};
  update->request.targetPosition = position;
  update->request.soft = 0;
  // These are the two cases in which ProcessAFSensitiveUpdate gives the record back without
  // planning a move. They are tested here because its result 1 also stands for a move completed at
  // once.
  const bool dropped = metaData == nullptr || IgnoredFrame(*metaData);
  if (metaData != nullptr) {
    // Completing the move writes this value into the frame record, so the present one is carried
    // along; the cleared record would otherwise put 0 there.
    update->request.positionCode = metaData->af.positionCode;
  }
  ProcessAFSensitiveUpdate(update);
  return dropped ? 1 : 0;
}

int CLensCtrlAfDrv::FocusPositionSet(uint32_t tag, uint16_t position) {
  requestedTag = tag;
  if (focusDevice == nullptr) {
    VRM_ERROR("%s: There is no AF driver!", Name());
    return 1;
  }
  // At the wanted position there are no frames to wait for, so the tag applies at once. In standby
  // the code still goes on to a move, which wakes the lens.
  if (CurrentPosition() == position) {
    appliedTag = tag;
    if (!DeviceInStandby()) {
      return 0;
    }
  }
  return FocusPositionUpdate(position);
}

int CLensCtrlAfDrv::AfControl(unsigned long, void* data) {
  if (metaData == nullptr) {
    VRM_ERROR("%s: %s: MetaData pointer not initialized", Name(), "AfControl");
    return 1;
  }
  // A record that no capture filter prepared has no frame state; preview frames are kind 0.
  if (started == 0 || metaData->valid == 0 || data == nullptr) {
    return 1;
  }
  BoardTracePoint(kGetAfIrq);
  // Such a frame swallows the request: the caller sees success, but neither the record nor the
  // tags change.
  if (IgnoredFrame(*metaData)) {
    return 0;
  }
  const auto& request = *static_cast<const sAFMetaData*>(data);
  sAFMetaData& af = metaData->af;
  // A request may not repeat a flag that is still pending. With 0x1 pending, a request of 0x3
  // shares bit 0 and is refused before anything is changed, while 0x4 is accepted and makes the
  // pending flags 0x5.
  if ((af.pendingFlags & request.requestFlags) != 0) {
    VRM_ERROR("%s: %s: Old request not complete! %u %u", Name(), "AfControl",
              unsigned{af.pendingFlags}, unsigned{request.requestFlags});
    return 1;
  }
  af.requestFlags |= request.requestFlags;
  af.pendingFlags |= request.requestFlags;
  // Taken before ProcessAFSensitiveUpdate can replace targetPosition, so the record keeps the
  // position that was the target before this request.
  AFLensFieldPut<uint16_t>(af, offsetof(sAFLensFields, arrivalPosition), af.targetPosition);
  auto* to = reinterpret_cast<uint8_t*>(&af);
  const auto* from = static_cast<const uint8_t*>(data);
  for (const sByteRange& range : kRequestCopy) {
    std::memcpy(to + range.first, from + range.first, range.last - range.first + 1u);
  }
  af.requestFlag |= request.requestFlag;

  // A new tag for the target the frame already has applies at once. For a different target,
  // appliedTag follows only when the move completes.
  if (request.tag != af.tag) {
    requestedTag = request.tag;
    if (af.targetPosition == request.targetPosition) {
      appliedTag = request.tag;
      af.tag = request.tag;
    }
  }
  if (af.requestFlags == 0) {
    return 0;
  }
  // Makes GetNextMove plan one direct step. The setting outlives this request and holds until the
  // next one that gets this far.
  singleStepForce = request.hold != 0 ? 1 : 0;
  if (af.targetPosition != request.targetPosition && request.hold == 0) {
    void* entry = updatePool->Get();
    if (entry == nullptr) {
      VRM_ERROR("%s: %s: Update rejected, update queue returned NULL", Name(), "AfControl");
      return 1;
    }
    auto* update = static_cast<sLCTimeSensitiveUpdate*>(entry);
    *update = {};
    update->request = request;
    af.valid = 1;
    ProcessAFSensitiveUpdate(update);
    return 0;
  }
  // Already there, or held: the request is applied without a move.
  af.pendingFlags &= static_cast<uint16_t>(~kMoveFlags);
  af.valid = 1;
  af.positionCode = request.positionCode;
  LensRecord("AfControl", kNoMovementRecord, af.targetPosition, af.targetPosition, 0);
  return 0;
}

// Starts the move, works out how many frames it spoils, then completes it now or queues it. It
// takes over the record on every path, so the caller must not touch `update` afterwards. Result 1
// also covers a record dropped for lack of usable metadata.
int CLensCtrlAfDrv::ProcessAFSensitiveUpdate(sLCTimeSensitiveUpdate* update) {
  if (metaData == nullptr) {
    VRM_ERROR("%s: %s: MetaData pointer not initialized", Name(), "ProcessAFSensitiveUpdate");
    updatePool->Return(update);
    return 1;
  }
  if (IgnoredFrame(*metaData)) {
    updatePool->Return(update);
    return 1;
  }
  sAFMetaData& af = metaData->af;
  const uint64_t now = IspTimeCodeGet();
  const uint32_t period = framePeriodUs;
  const uint16_t target = update->request.targetPosition;
  // Without a device there is nothing to settle; zero frames to wait makes the update complete
  // below.
  if (focusDevice == nullptr) {
    update->framesToWait = 0;
    update->startTime = now;
    update->settleUs = update->marginUs = 0;
    framesToSettle = 0;
  } else {
    const bool largeMode = std::find(std::begin(kFocusModeLarge), std::end(kFocusModeLarge),
                                     af.focusMode) != std::end(kFocusModeLarge);
    // The distance is measured from the record's reference position, not from where the lens
    // stands, and must exceed the threshold, not just equal it.
    const bool large =
        std::abs(int32_t{target} - int32_t{af.referencePosition}) > af.largeMoveThreshold &&
        largeMode;
    // Set before the planning, because both branches copy it into the update as the start of the
    // settle time.
    lastMoveStart = now;
    const uint32_t settle = StartMoveToPosition(target, false);
    if (large) {
      // Rounds up to whole frames: a settle time of 40000 µs at 33333 µs per frame gives 2. A zero
      // settle time or period counts as one frame, which also avoids dividing by zero.
      uint32_t n = settle == 0 || period == 0 ? 1 : (settle + period - 1) / period;
      if (static_cast<uint16_t>(n) == 0) {
        VRM_ERROR("%s: %s: unexpected delay, settle %u usPF %u\n", Name(),
                  "ProcessAFSensitiveUpdate", settle, period);
        n = 0;
      }
      update->startTime = lastMoveStart;
      update->settleUs = settle;
      update->marginUs = 0;
      // The two counters serve different ends. With n = 2, framesToWait is 1, so the update
      // completes at the next frame, while framesToSettle is 3 and keeps af.moving set for longer.
      framesToSettle = static_cast<uint16_t>(n + 1);
      update->framesToWait = FramesLess1(static_cast<uint16_t>(n));
    } else {
      SmallMovePlan(*update, settle, period);
    }
  }

  const uint32_t sinceSof = MicrosecondsSince(sofTime, now);
  const uint32_t sinceStart = MicrosecondsSince(update->startTime, now);
  uint32_t remaining = 0;
  if (sinceSof >= period) {
    VRM_WARNING("%s: %s : deltaTimeFromStartOfFrame > usPerFrame", Name(),
                "ProcessAFSensitiveUpdate");
  } else {
    remaining = period - sinceSof;
  }
  // When the metadata has moved on since the last start of frame, one more whole period is
  // counted.
  const uint32_t late = sofTime < lastMetaUpdateTime ? period : 0;
  // The time credited to the lens by the end of the frame. With a period of 33333 µs, 10000 µs
  // since start of frame, a margin of 5000 and a late period, it is 5000 + 23333 + 33333 = 61666
  // µs, so a settle time of 12000 completes at once when timeSensitiveUpdate is on.
  const uint64_t total = uint64_t{sinceStart} + update->marginUs + remaining + late;
  // Follows framesToSettle alone, so the frame can report a moving lens even when the update
  // completes below.
  af.moving = framesToSettle != 0 ? 1 : 0;

  if (update->framesToWait == 0 || (timeSensitiveUpdate != 0 && total >= update->settleUs)) {
    // The position is reached in this frame, so the frame reports the request's tag with it.
    appliedTag = requestedTag;
    af.pending = 0;
    update->framesToWait = 0;
    af.positionCode = update->request.positionCode;
    af.targetPosition = target;
    af.pendingFlags &= static_cast<uint16_t>(~kMoveFlags);
    updatePool->Return(update);
    return 1;
  }
  af.pending = 1;
  // The target is taken over at once, because AfControl compares later requests with it.
  // positionCode, the move flags and appliedTag wait for UpdateComplete.
  af.targetPosition = target;
  delayedList->Put(update);
  return 2;
}

// Counts whole frames of settling, then adds frames for the focus window, the request's flags and
// the vertical blank. It reads lastMoveStart, so the move must already be started.
void CLensCtrlAfDrv::SmallMovePlan(sLCTimeSensitiveUpdate& update, uint32_t settle,
                                   uint32_t period) {
  const sAFMetaData& request = update.request;
  uint32_t n = period != 0 ? settle / period : 0;
  uint32_t margin = 0;
  sRectSize size{};
  if (CProcWindowService* windows = CProcWindowService::instance) {
    windows->ProcWindowOutputSizeGet(static_cast<uint8_t>(channel), PROC_WINDOW_SIZE_SENSOR, &size,
                                     0);
  }
  const uint32_t height = size.height;
  if (height != 0) {
    const uint32_t rowUs = period / height;
    const uint32_t endRow =
        AFLensFieldGet<uint32_t>(metaData->af, offsetof(sAFLensFields, focusWindowEndRow));
    // The end row is in thousandths of the image height: 500 with a height of 1000 gives 500 rows.
    const auto rows = base::SaturatingCast<uint32_t>(height * static_cast<double>(endRow) / 1000.0);
    // The time from the start of a frame to the end row of the window: at 33333 µs and 1000 rows,
    // 33 µs per row times 500 rows is 16500 µs.
    margin = rowUs * rows;
    // Without a frame period yet (no start-of-frame report) there are no row times to compare.
    if (rowUs != 0 && settle / rowUs > rows) {
      ++n;
    }
  } else {
    VRM_ERROR("%s: Image height is reported 0!", Name());
  }
  const bool soft = request.soft != 0;
  const bool extraKind = request.requestKind == kRequestKindExtraFrame;
  n += soft ? 1 : 0;
  // A move that needs any settle time costs at least one frame, even when it is shorter than a
  // period.
  if (settle != 0 && n == 0) {
    n = 1;
  }
  n += extraKind ? 1 : 0;
  // Outside the vertical blank the wait is one frame longer; a move with nothing to wait for stays
  // at zero.
  if (n != 0 && vblank == 0) {
    ++n;
  }
  // The settle time grows by the same periods as the frame count, so that completion by elapsed
  // time does not cut short the extra frames.
  settle += (soft ? period : 0) + (extraKind ? period : 0);
  framesToSettle = static_cast<uint16_t>(n);
  update.startTime = lastMoveStart;
  update.settleUs = settle;
  update.marginUs = margin;
  update.framesToWait = FramesLess1(static_cast<uint16_t>(n));
}

void CLensCtrlAfDrv::UpdateComplete(const sLCTimeSensitiveUpdate& update) {
  if (metaData == nullptr) {
    VRM_ERROR("%s: %s: MetaData pointer not initialized", Name(), "UpdateMetaData");
    return;
  }
  sAFMetaData& af = metaData->af;
  if (af.pending != 0) {
    // The tag is the latest one requested; the update itself is not asked for its own.
    appliedTag = requestedTag;
  }
  af.pending = 0;
  af.positionCode = update.request.positionCode;
  // Frees flag bits 0 to 2, so that AfControl accepts the next move request.
  af.pendingFlags &= static_cast<uint16_t>(~kMoveFlags);
}

// Runs once for each new frame, from UpdateInternalMetaData, after the new record has been
// adopted.
void CLensCtrlAfDrv::UpdateAFDelayedList() {
  const uint64_t now = IspTimeCodeGet();
  // The count is fixed before the loop because entries not yet due are put back into the same
  // list. Each entry is thus handled once per frame and their order is kept.
  const uint64_t queued = delayedList->Count();
  for (uint64_t i = 0; i < queued; ++i) {
    void* entry = nullptr;
    if (delayedList->Get(&entry) != 0) {
      break;
    }
    auto* update = static_cast<sLCTimeSensitiveUpdate*>(entry);
    // An entry already at zero is due without being counted down, which would wrap the unsigned
    // counter.
    bool due = update->framesToWait == 0;
    if (!due) {
      due = --update->framesToWait == 0;
    }
    if (!due && timeSensitiveUpdate != 0) {
      // A move that started after this frame began has run for less than the frame: nothing
      // is due by time then.
      const int64_t sinceFrame = int64_t{MicrosecondsSince(update->startTime, now)} -
                                 int64_t{MicrosecondsSince(sofTime, now)};
      // The difference is how long the move had run when this frame began. Started 30000 µs ago in
      // a frame that began 10000 µs ago, it had run 20000; with a margin of 5000 and two periods
      // of 33333 that makes 91666, enough for a settle time of 90000.
      due = sinceFrame >= 0 &&
            static_cast<uint64_t>(sinceFrame) + update->marginUs + 2 * uint64_t{framePeriodUs} >=
                update->settleUs;
    }
    if (due) {
      UpdateComplete(*update);
      updatePool->Return(update);
    } else {
      delayedList->Put(update);
    }
  }
  // Counted down once per frame, not once per entry, and also when the list is empty.
  if (framesToSettle != 0) {
    --framesToSettle;
  }
  if (metaData != nullptr) {
    metaData->af.moving = framesToSettle != 0 ? 1 : 0;
  }
}

int CLensCtrlAfDrv::UpdateInternalMetaData(vrm::CBuffer* previous, vrm::CBuffer* current) {
  if (previous == nullptr || current == nullptr || previous->Data<sMetaData>() == nullptr ||
      current->Data<sMetaData>() == nullptr) {
    VRM_ERROR("%s: %s: Invalid NULL metadata input!", Name(), "UpdateInternalMetaData");
    return 1;
  }
  auto* next = current->Data<sMetaData>();
  // With no earlier record to carry on, the new one starts as a lens at rest and is adopted, so
  // the next call has a predecessor. The caller still gets 1.
  if (metaData == nullptr) {
    SubRecordInit(next->af);
    Adopt(current);
    VRM_ERROR("%s: %s: Unexpected NULL metadata ptr!", Name(), "UpdateInternalMetaData");
    return 1;
  }
  // ProcessAFSensitiveUpdate compares this with the start-of-frame time to decide whether to count
  // an extra period.
  lastMetaUpdateTime = IspTimeCodeGet();
  const sAFMetaData& was = metaData->af;
  // The record is carried over only when no move flag is pending in the old one: old flags 0x8
  // against new 0x0 copy it, old flags 0x1 do not. This must precede Adopt, as `was` refers to the
  // record that metaData still points to.
  if (next->valid != 0 && next->af.pendingFlags != was.pendingFlags &&
      (was.pendingFlags & kMoveFlags) == 0) {
    // The new frame carries the record on, keeping its own two carried bytes.
    const uint8_t carriedA = next->af.carriedA;
    const uint8_t carriedB = next->af.carriedB;
    next->af = was;
    next->af.carriedA = carriedA;
    next->af.carriedB = carriedB;
  }
  Adopt(current);
  UpdateAFDelayedList();
  if (focusDevice != nullptr) {
    FocalGeometryUpdate(metaData->af);
  }
  return 0;
}

// Chains the device's calculations: the focal length gives the hyperfocal object distance, and
// that gives the logical focus position. The results of the calls are not checked, so each output
// starts at 0 for the case that a call writes nothing.
void CLensCtrlAfDrv::FocalGeometryUpdate(sAFMetaData& af) {
  const auto mode = static_cast<int>(ApsRunMode());
  float sensitivity = 0.0f;
  focusDevice->GetAFSensitivityUmPerFwDac(mode, &sensitivity);
  const auto efl =
      static_cast<int>(mode == 0 ? focusDevice->GetNominalEFL() : focusDevice->ApsGetEFL());
  float distance = 0.0f;
  int objectDistance = 0;
  focusDevice->GetHyperFocalObjectDistance(efl, &distance, &objectDistance);
  int logical = 0;
  focusDevice->APSGetZLogicalFocusPosFromObjectDist(objectDistance, mode, &logical);
  float offset = 0.0f;
  float references[2] = {};
  focusDevice->GetDefaultFocusPositionInfo(efl, distance, sensitivity, &offset, &references[0],
                                           &references[1]);
  AFLensFieldPut(af, offsetof(sAFLensFields, sensitivity), sensitivity);
  AFLensFieldPut(af, offsetof(sAFLensFields, lensEquationOffset), offset);
  AFLensFieldPut(af, offsetof(sAFLensFields, logicalReference), references);
  AFLensFieldPut<int32_t>(af, offsetof(sAFLensFields, hyperfocalPosition), logical);
}

int CLensCtrlAfDrv::UpdateHostMetaData(sCIspMetaDataShared* host, uint64_t length) {
  if (host == nullptr) {
    VRM_ERROR("%s: %s: NULL host metadata pointer!", Name(), "UpdateHostMetaData");
    return 1;
  }
  const CHostMetaBuffer record(host, length);
  auto* section = record.SectionAs<sCIspMetaDataSharedAF>(kHostMetaFocus);
  // A host record without a focus section is not an error; it is left as it is.
  if (section == nullptr) {
    return 0;
  }
  if (metaData == nullptr) {
    VRM_ERROR("%s: %s: Current metadata setting not avaliable.", Name(), "UpdateHostMetaData");
    return 1;
  }
  const sAFMetaData& af = metaData->af;
  CLensService* service = CLensService::instance;
  const bool logicalType = service != nullptr && service->GetApsType(channel) == 2;
  const uint16_t logical =
      logicalType ? service->GetLogicalOLPosFromDAC(channel) : af.targetPosition;
  section->dacPosition = logical;
  // The logical position is reported here only when the setting is on and the lens type has one.
  // With the setting off on such a lens, dacPosition is logical while lensPosition is the frame's
  // target.
  section->lensPosition = reportOpenLoopPosition != 0 && logicalType ? logical : af.targetPosition;
  section->lensMoving = af.moving;
  // The host sees a request's tag only once that request counts as applied, not when it is made.
  section->focusValue = appliedTag;
  return 0;
}

int CLensCtrlAfDrv::CopyHostMetaData(sCIspMetaDataShared* to, uint64_t toLength,
                                     sCIspMetaDataShared* from, uint64_t fromLength) {
  if (to == nullptr || from == nullptr) {
    VRM_ERROR("%s: %s: NULL host metadata pointer!", Name(), "CopyHostMetaData");
    return 1;
  }
  auto* target = CHostMetaBuffer(to, toLength).SectionAs<sCIspMetaDataSharedAF>(kHostMetaFocus);
  auto* source = CHostMetaBuffer(from, fromLength).SectionAs<sCIspMetaDataSharedAF>(kHostMetaFocus);
  // Only these four focus fields are copied. If either record lacks the section, the target stays
  // unchanged and the result is still 0.
  if (target != nullptr && source != nullptr) {
    target->dacPosition = source->dacPosition;
    target->lensPosition = source->lensPosition;
    target->lensMoving = source->lensMoving;
    target->focusValue = source->focusValue;
  }
  return 0;
}

}  // namespace irisk
