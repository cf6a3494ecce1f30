// The capture filter of one camera inside a capture wrapper: a generation-12 capture filter that
// never runs a task of its own. Its commands, deferrals, acknowledgements and pin bindings go
// through the wrapper, which serves it on its own task. While the pair is synchronised it takes a
// full frame only every n-th frame (the others read out 8 lines), and it holds back exposure
// updates, which the wrapper applies in step with the other camera.
//
// Threads: everything runs on the wrapper's task, except the interrupt handlers of the
// generation-12 filter; the special functions that change the machine are sent there too. The
// held exposure record is written and read only on that task.

#pragma once

#include <cstdint>

#include "irisk/abi/multicam_session.h"
#include "irisk/capture/gen12/CImageCaptureWexa.h"
#include "irisk/records/ae_metadata.h"

namespace irisk {

class CImageCaptureWrapper;
class CImageCaptureWexaDualFront;

class CImageCaptureWexaStub : public CImageCaptureWexa {
 public:
  CImageCaptureWexaStub(const char* name, vrm::CObject* parent, int priority, uint64_t channel,
                        uint64_t sensorInterface, CImageCaptureWrapper* wrapper);
  ~CImageCaptureWexaStub() override;

  // Through the wrapper.
  int Cmd(vrm::sCIOObjectCmd* command, int timeout) override;
  int Cmd(vrm::sCIOObjectCmd* command, vrm::Semaphore reply) override;
  vrm::sDeferredCmd CmdDeferringRequest() override;
  void CmdAcknowledge(const vrm::sDeferredCmd& command, int status = 0) override;
  void CmdAcknowledge() override;
  /// The wrapper's task is started and stopped instead.
  int Start() override { return 0; }
  int Stop() override { return 0; }
  int BindInput(uint64_t channel, uint64_t port, uint64_t input, vrm::CPipe* pipe) override;
  int BindOutput(uint64_t channel, uint64_t port, uint64_t output, vrm::CPipe* pipe) override;
  int BindBufferPool(uint64_t channel, uint64_t port, uint64_t index,
                     vrm::CBufferPool* pool) override;

  /// Copies the exposure, gains, frame length and binning of `source` into `target`.
  virtual void UpdaetAEParameters(sAEMetaData* target, const sAEMetaData* source);

  uint64_t CameraIndex() const;
  /// Full frames every `length` frames while synchronised; 1 (or 0) takes every frame.
  void CycleLengthSet(uint16_t length) { cycleLength_ = length; }
  uint16_t CycleCounter() const { return cycleCounter_; }
  uint8_t SkipByte() const { return skip_; }
  const sAEMetaData& HeldExposure() const { return heldExposure_; }
  /// Keeps a wait for this camera's start, answered once no streaming start is deferred any more,
  /// with the deferred start's own status when that start ends it; a wait kept before is answered
  /// now.
  void StartWaiterHold(const vrm::sDeferredCmd& waiter);
  sBTRect keptCrop = {};  // the camera's last crop window of a lens pair; width 0 for none

 protected:
  friend class CImageCaptureWrapper;
  friend class CImageCaptureWexaDualFront;
  friend class CImageCaptureWexaDualPrime;

  void InstallDevices() override;
  /// The wrapper's task.
  vrm::Task ServingTask() const override;
  void NewFrameProcessing(eStreamingMode mode) override;
  int StartStreamingSlave(uint32_t frameLength, uint32_t exposure, uint32_t gain) override;
  int CaptureDataStartExecute(unsigned rateOffset, bool restart) override;
  int AEUpdateSplitAndEnque(sAEMetaData* result, bool immediate, sUpdateUnit* flashUnit,
                            unsigned* tag, sUpdateUnit* strobeUnit) override;

  CImageCaptureWrapper* const wrapper_;
  CDMADrv* ownedReplayInput_ = nullptr;
  sAEMetaData heldExposure_ = {};  // the last exposure update not enqueued at once
  uint16_t cycleLength_ = 1;
  uint16_t cycleCounter_ = 0;
  uint16_t previousCycleCounter_ = 0;
  uint8_t skip_ = 0;
  sCICSessionEntry sessionEntry_ = {};
  // What the dual-front pair writes into the camera.
  uint8_t clockMasterByte_ = 1;
  uint8_t masterByte_ = 1;
  uint32_t syncTag_ = 0;
  uint16_t roleWord_ = 1;
  uint16_t requestedRole_ = 0;
  uint16_t thirdRoleCounter_ = 0;
  sAEMetaData irExposure_ = {};  // the infrared exposure record queued for the pair
  uint16_t irModeWord_ = 0;

 private:
  /// Answers the start wait with `status` once the deferred streaming start is over.
  void StartWaiterRelease(int status);

  vrm::sDeferredCmd startWaiter_ = {};
};

}  // namespace irisk
