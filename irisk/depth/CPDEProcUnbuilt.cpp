// The use-case paths that this image does not have yet: front stereo and split phase detection.
// Their frame handlers start no engine pass and keep no frame, so every frame of theirs is
// finished at once and its buffers go back; since no pass is ever started, their completion
// handlers are never reached and do nothing. Each path, as it is built, replaces its part of
// this file.

#include "irisk/depth/CPDEProc.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

/// Logs the first frame that a missing path declines.
void Declined(const CPDEProc& filter, const char* path, bool& logged) {
  if (!logged) {
    logged = true;
    VRM_ERROR_AT(filter.DbgLevel(),
                 "%s: the %s path is not in this image; its frames are "
                 "released\n",
                 filter.Name(), path);
  }
}

bool gFrontLogged = false;
bool gSplitLogged = false;

}  // namespace

bool CPDEProc::FrontStereoHandleFrameIr() {
  Declined(*this, "front stereo", gFrontLogged);
  return false;
}

bool CPDEProc::FrontStereoHandleFrameRGB() {
  Declined(*this, "front stereo", gFrontLogged);
  return false;
}

bool CPDEProc::SplitPdHandleFrame() {
  Declined(*this, "split phase-detection", gSplitLogged);
  return false;
}

// No path above starts a pass, so none of these is reached.
void CPDEProc::FrontStereoHandleFrameFirstPassDone() {}
void CPDEProc::FrontStereoHandleFrameSecondPassDone() {}
void CPDEProc::SplitPdHandleFrameDone() {}

}  // namespace irisk
