// What the generation-6 capture filter does for the time-of-flight sequence, whose control this
// image does not have yet: no sequence exists, so each operation finds nothing to act on. The
// time-of-flight concern replaces these.

#include "irisk/capture/gen6/CImageCaptureQuil.h"

namespace irisk {

void CImageCaptureQuil::TofFrameSeqInit() {}
void CImageCaptureQuil::TofFrameSeqCleanUp() {}
bool CImageCaptureQuil::TofSequenceExists() const { return false; }
bool CImageCaptureQuil::TofDnlStepActive() const { return false; }
void CImageCaptureQuil::TofStartInternalFSyncTimer() {}
void CImageCaptureQuil::TofFrameSeqConfigureHW() {}

}  // namespace irisk
