// Repeating infrared sequences of the core, on its second sensor-update queue: while the queue
// holds sets it runs in place of the exposure queue (see the cycle's own file for its shape).

#include "irisk/bases/controller_trace.h"
#include "irisk/capture/CImageCaptureCore.h"
#include "irisk/capture/repeating_ir.h"
#include "irisk/exposure/ae_results.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// Dispatches one exposure result by its sequence type to a start, an exposure change or a cancel,
// each carried out by a CRepeatingIRCycle over repeatUpdates_. The core supplies the exposure
// adjustment callback and the frame record for a start, and logs the outcomes that the cycle
// refuses. The result's frame number is recorded last, whichever branch ran.
constexpr uint32_t kTraceAeControl = 321;
constexpr int32_t kRepeatStart = 1;
constexpr int32_t kRepeatExposure = 2;
constexpr int32_t kRepeatCancel = 6;

}  // namespace

// A new cycle object is built on each call, so what must last from one call to the next has to
// live in repeatUpdates_ or the core, not in the object.
CRepeatingIRCycle CImageCaptureCore::RepeatCycle() {
  return CRepeatingIRCycle(
      repeatUpdates_,
      [](void* owner, uint32_t exposure, uint32_t frameLength) {
        return static_cast<CImageCaptureCore*>(owner)->AdjustExposure(exposure, frameLength);
      },
      this);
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
  // Runs after each branch, so the number moves on even when the type is unsupported or the cycle
  // refused the result.
  nextFrameNumber_ = result->ae.frameNumber;
}

void CImageCaptureCore::AERepeatingIRLeadingEntries(sAEMetaDataExt* result,
                                                    const sUpdateFrameRecord* first,
                                                    const sUpdateFrameRecord* second, bool cancel) {
  RepeatCycle().LeadingEntries(*result, first, second, cancel);
}

void CImageCaptureCore::AEUpdateSplitAndEnqueRepeatingIR(sAEMetaDataExt* result) {
  sUpdateFrameRecord report = {};
  FrameRecordFill(&report, result->ae);
  if (!RepeatCycle().Start(*result, report)) {
    VRM_LOG_ERROR("%s: a repeating sequence without entries\n", Name());
  }
}

void CImageCaptureCore::AEUpdateCancelRepeatingIR(sAEMetaDataExt* result) {
  RepeatCycle().Cancel(*result);
}

void CImageCaptureCore::AEUpdateRepeatingIRexp(sAEMetaDataExt* result) {
  // A full queue is only a warning, while a change with no sequence running is an error; kChanged
  // and kNoChange both pass silently.
  switch (RepeatCycle().ExposureChange(*result)) {
    case CRepeatingIRCycle::kNotRunning:
      VRM_LOG_ERROR("%s: exposure change of a repeating sequence that does not run\n", Name());
      break;
    case CRepeatingIRCycle::kFull:
      VRM_WARNING("%s: repeating sequence exposure change refused, the queue is full\n", Name());
      break;
    case CRepeatingIRCycle::kChanged:
    case CRepeatingIRCycle::kNoChange:
      break;
  }
}

}  // namespace irisk
