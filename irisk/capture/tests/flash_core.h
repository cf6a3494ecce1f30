// A capture core whose flash machine is open to the test: its events, its flash request's
// parameters and block, the current metadata record and the strobe's commands.
#pragma once

#include "irisk/capture/CImageCaptureCoreWexa.h"
#include "vrm/core/CRoot.h"

namespace irisk {

class CFlashCore : public CImageCaptureCoreWexa {
 public:
  CFlashCore() : CImageCaptureCoreWexa("IC0", vrm::CRoot::Instance(), 60, 0, nullptr, false) {}
  using CImageCaptureCore::flashBlock_;
  using CImageCaptureCore::FlashEvent;
  using CImageCaptureCore::FlashMachineCreate;
  using CImageCaptureCore::flashSequence_;
  using CImageCaptureCore::mainFlashAESkip_;
  using CImageCaptureCore::maxFrameRate_;
  using CImageCaptureCore::meta_;
  using CImageCaptureCore::StrobeCommand;
};

}  // namespace irisk
