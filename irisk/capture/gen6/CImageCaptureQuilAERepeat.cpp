// Repeating infrared sequences of the filter, on its second sensor-update queue: while the queue
// holds sets and no infrared bracket runs on the exposure queue, the trigger applies its sets (see
// the cycle's own file for its shape).

#include "irisk/capture/CImageCaptureMultiQ.h"
#include "irisk/capture/gen6/CImageCaptureQuil.h"
#include "irisk/capture/repeating_ir.h"
#include "irisk/exposure/ae_results.h"
#include "irisk/records/ae_metadata.h"
#include "vrm/log/CLogger.h"

namespace irisk {
namespace {

// AE control modes of a repeating sequence.
constexpr int32_t kModeRepeatStart = 1;
constexpr int32_t kModeRepeatExposure = 2;
constexpr int32_t kModeRepeatCancel = 6;
// A frame-length change queued while an infrared bracket is held.
constexpr int32_t kModeHeldBracket = 5;

}  // namespace

CRepeatingIRCycle CImageCaptureQuil::RepeatCycle() {
  return CRepeatingIRCycle(
      updates2_,
      [](void* owner, uint32_t exposure, uint32_t frameLength) {
        return static_cast<CImageCaptureQuil*>(owner)->AdjustExposure(exposure, frameLength);
      },
      this);
}

void CImageCaptureQuil::AeControlRepeatIREnque(sAEMetaDataExt* result) {
  switch (result->ae.aeControlMode) {
    case kModeRepeatCancel:
      AEUpdateCancelRepeatingIR(result);
      break;
    case kModeRepeatExposure:
      AEUpdateRepeatingIRexp(result);
      break;
    case kModeRepeatStart:
      AEUpdateSplitAndEnqueRepeatingIR(result);
      break;
    default:
      break;
  }
  nextAEFrame_ = result->ae.frameNumber;
}

void CImageCaptureQuil::AERepeatingIRLeadingEntries(sAEMetaDataExt* result,
                                                    const sUpdateFrameRecord* lead,
                                                    const sUpdateFrameRecord* strobe, bool cancel) {
  RepeatCycle().LeadingEntries(*result, lead, strobe, cancel);
}

void CImageCaptureQuil::AEUpdateSplitAndEnqueRepeatingIR(sAEMetaDataExt* result) {
  sUpdateUnit report = {};
  FrameRecordFill(&report, result->ae);
  if (!RepeatCycle().Start(*result, report.frameRecord)) {
    vrm::CLogger::Print("%s: a repeating infrared sequence without entries\n", Name());
  }
}

void CImageCaptureQuil::AEUpdateCancelRepeatingIR(sAEMetaDataExt* result) {
  RepeatCycle().Cancel(*result);
}

void CImageCaptureQuil::AEUpdateRepeatingIRexp(sAEMetaDataExt* result) {
  switch (RepeatCycle().ExposureChange(*result)) {
    case CRepeatingIRCycle::kNotRunning:
      vrm::CLogger::Print("%s: exposure change of a repeating sequence that does not run\n",
                          Name());
      break;
    case CRepeatingIRCycle::kFull:
      vrm::CLogger::Print("%s: repeating sequence exposure change refused, the queue is full\n",
                          Name());
      break;
    case CRepeatingIRCycle::kChanged:
    case CRepeatingIRCycle::kNoChange:
      break;
  }
}

bool CImageCaptureQuil::SplitAEIRLeadingBKT(sUpdateUnit* lead, unsigned* tag, sUpdateUnit* strobe) {
  uint32_t taken = 0;
  if (updates2_ == nullptr || !RepeatCycle().StepSplit(lead, &taken, strobe)) {
    return false;
  }
  *tag = taken;
  return true;
}

int CImageCaptureQuil::AEUpdateRepeatingIRVsize(sAEMetaData* record) {
  const bool pattern = updates2_ != nullptr && updates2_->UpdateQueueSize() > 0;
  if (pattern && !irBracket_) {
    // The pattern's frames take the new length; nothing goes onto the exposure queue.
    if ((record->flags & kAEFlagFrameLength) != 0) {
      RepeatCycle().FrameLengthSet(record->frameLengthLines);
    }
    return 0;
  }
  if (pattern && record->aeControlMode == kModeHeldBracket) {
    return 0;
  }
  return AEUpdateSplitAndEnque(record, true, nullptr, nullptr, nullptr);
}

}  // namespace irisk
