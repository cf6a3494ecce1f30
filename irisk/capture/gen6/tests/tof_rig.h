// A generation-6 capture filter whose sensor and laser are a test's: its own commands run, and
// the tests reach its time-of-flight steps.
#pragma once

#include "irisk/abi/host_metadata.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/CTOFSensor.h"
#include "irisk/capture/gen6/tests/quil_fixture.h"
#include "vrm/buffers/CBuffer.h"

namespace irisk {

class CTofRig : public CQuilRig {
 public:
  /// `memory` is the module's calibration memory, which the sequencer reads as it starts.
  CTofRig(CTOFSensor* sensor, CStrobeDriver* laser, CDeviceDriverPeripheral* memory = nullptr)
      : CQuilRig(kChannel, kPriority) {
    Attach(kDeviceImageSensor, sensor);
    Attach(kDeviceStrobe, laser);
    nvStorage_ = memory;
    ownCommands = true;
    Initialization();
  }
  void Raw(vrm::CBuffer* raw) { raw_ = raw; }
  /// The frame's host metadata, with the projector section on at `offset`.
  void HostMeta(vrm::CBuffer* buffer, uint32_t offset) {
    hostMeta_ = buffer;
    hostSections_[kHostMetaProjector].enabled = buffer != nullptr ? 1 : 0;
    hostSections_[kHostMetaProjector].offset = offset;
  }
  using CImageCaptureQuil::OneFrameDone;
  using CImageCaptureQuil::SpecialFn;
  using CImageCaptureQuil::stopTimeoutMultiplier_;
  using CImageCaptureQuil::TofFrameSeqConfigureHW;
  using CImageCaptureQuil::TofFrameSeqOnFrameDone;
  using CImageCaptureQuil::TofStartInternalFSyncTimer;
};

}  // namespace irisk
