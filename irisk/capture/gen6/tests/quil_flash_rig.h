// A generation-6 capture filter whose flash machine is open to the test: its events, the current
// metadata record, the flash request and the strobe's commands.
#pragma once

#include "irisk/capture/gen6/tests/quil_rig.h"
#include "vrm/fsm/CFSM.h"

namespace irisk {

class CFlashRig : public CQuilRig {
 public:
  CFlashRig() : CQuilRig(2, 60) { Initialization(); }
  int Post(int event) {
    vrm::CFSM::PostCallback(fsmFlash_, event);
    return vrm::CFSM::Get(fsmFlash_);
  }
  void Record(sMetaData* record) { meta_ = record; }
  using CImageCaptureQuil::CmdStrobeDevice;
  using CImageCaptureQuil::FlashRequest;
  using CImageCaptureQuil::flashRunning_;
  using CImageCaptureQuil::FlashState;
  using CImageCaptureQuil::mainFlashAEWait_;
};

}  // namespace irisk
