// The capture core of the generation-12 ISP, served by a multi-camera wrapper: its commands,
// deferrals and acknowledgements go to the wrapper's task, its pins are bound through the wrapper,
// and it takes each frame's raw buffer from its first raw pool.
//
// With a sensor whose frames are simulated no interrupt sees the frame starts, so the task counts
// them as it takes their signals.

#pragma once

#include "irisk/capture/CImageCaptureCore.h"

namespace irisk {

class CImageCaptureMultiCamWrapper;

class CImageCaptureCoreWexa : public CImageCaptureCore {
 public:
  static constexpr int32_t kPropertyRead = 0x5B;
  static constexpr int32_t kPropertyWrite = 0x5A;

  CImageCaptureCoreWexa(const char* name, vrm::CObject* parent, int priority, uint64_t channel,
                        CImageCaptureMultiCamWrapper* wrapper, bool run);

  int Cmd(vrm::sCIOObjectCmd* command, int timeout) override;
  int Cmd(vrm::sCIOObjectCmd* command, vrm::Semaphore reply) override;
  int Start() override { return 0; }
  int Stop() override { return 0; }
  int BindInput(uint64_t channel, uint64_t port, uint64_t input, vrm::CPipe* pipe) override;
  int BindOutput(uint64_t channel, uint64_t port, uint64_t output, vrm::CPipe* pipe) override;
  int BindBufferPool(uint64_t channel, uint64_t port, uint64_t index,
                     vrm::CBufferPool* pool) override;
  void Info() const override;
  /// The property's value, or -1 for one that the core does not have.
  virtual int PropertyAccess(uint32_t id, uint32_t* value, bool write);

 protected:
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override;
  int SignalProcessor(vrm::Semaphore semaphore) override;
  vrm::sDeferredCmd DeferCurrent() override;
  void Answer(vrm::sDeferredCmd& command, int status) override;

  void InstallDevices() override {}
  void InterruptsRegister() override {}
  void InterruptsControl(bool, int) override {}
  void InterruptsUnregister() override {}
  bool CheckBusySource() override { return false; }
  int SensorInterfaceGo(int index) override;
  void SensorInterfaceUnArm() override { armed_ = false; }
  /// Takes a raw buffer from pool 0 without waiting; a buffer too small for the frame is given
  /// back and the frame goes uncaptured.
  int RawBufferRequest(bool) override;

 private:
  CImageCaptureMultiCamWrapper* wrapper_;
  uint32_t intCollectDMA_ = 0;
  uint32_t intCollectedDMA_ = 0;
  uint32_t intCollectDMASideBand_ = 0;
  uint32_t intCollectedDMASideBand_ = 0;
};

}  // namespace irisk
