// One task for the capture cores of a synchronised group of cameras. Every command, buffer
// message, data message and signal meant for a core is taken on the wrapper's task and handed to
// that core, so the cameras of the group run in one thread and see each other's state without a
// lock. The wrapper also binds the cores' pins, starts cameras without blocking the caller, answers
// the multi-camera session status and distributes multi-camera zoom updates, holding them back for
// one synchronised pass while the group runs in sync.
//
// Its input pin p belongs to camera p / 12, as that camera's input p mod 12. Channels in commands
// are system channels, mapped to cameras by MapToRCAMId.

#pragma once

#include <cstdint>

#include "irisk/abi/multicam_session.h"
#include "irisk/capture/CImageCaptureCore.h"
#include "irisk/capture/capture_devices.h"
#include "irisk/capture/capture_group.h"
#include "irisk/records/zoom.h"
#include "vrm/containers/CFifo.h"
#include "vrm/io/CMultiFilter.h"

namespace irisk {

class CImageCaptureCoreWexa;

class CImageCaptureMultiCamWrapper : public vrm::CMultiFilter {
 public:
  static constexpr uint64_t kMaxCameras = 5;
  static constexpr uint64_t kInputsPerCamera = 12;
  static constexpr uint64_t kStackSize = 0x4000;
  static constexpr int kStartWait = 100;  // ticks that a start waits for its camera
  static constexpr int kAECacheElements = 3;
  static constexpr uint64_t kAECacheBytes = 8032;

  // The wrapper's own commands; the first word of each is the channel.
  static constexpr int32_t kCmdBindInput = capture_group::kCmdBindInput;
  static constexpr int32_t kCmdBindBufferPool = capture_group::kCmdBindBufferPool;
  static constexpr int32_t kCmdBindOutput = capture_group::kCmdBindOutput;
  static constexpr int32_t kCmdWaitForStart = capture_group::kCmdWaitForStart;
  static constexpr int32_t kCmdSessionStatus = capture_group::kCmdSessionStatus;
  static constexpr int32_t kCmdMultiCamZoom = capture_group::kCmdMultiCamZoom;

  CImageCaptureMultiCamWrapper(const char* name, vrm::CObject* parent, int priority,
                               uint64_t firstChannel, uint64_t count);
  ~CImageCaptureMultiCamWrapper() override;

  /// Installs the cores and starts the task; 0.
  virtual int Run(bool flag = false);
  /// Starts camera `camera` (0 to count - 1) without waiting.
  virtual void ChannelStartAsync(uint64_t camera);
  /// Returns once the camera of `channel` has started and, if its sensor boots, has booted; -1
  /// when it did not start in time.
  virtual int WaitForAsyncStartDone(uint64_t channel);
  /// Appends the entries of the streaming cameras; the caller clears the record first.
  int CmdSessionStatusGet(sCIspCmdMultiCamSessionStatus* status);
  /// These wait until the task has bound the pin; `channel` is relative to the first channel.
  int BindInput(uint64_t channel, uint64_t port, uint64_t input, vrm::CPipe* pipe);
  int BindOutput(uint64_t channel, uint64_t port, uint64_t output, vrm::CPipe* pipe);
  int BindBufferPool(uint64_t channel, uint64_t port, uint64_t index, vrm::CBufferPool* pool);

  /// Cameras 0 to 3 of channels 0, 1, 4 and 5; -1 for any other channel.
  static int MapToRCAMId(uint64_t channel);
  /// The per-camera status; 0 here.
  virtual uint8_t CameraStatusGet(uint64_t) { return 0; }

  uint64_t FirstChannel() const { return firstChannel_; }
  uint64_t CameraCount() const { return count_; }
  CImageCaptureCore* Core(uint64_t camera) const { return cores_[camera]; }
  /// Applies the zoom updates held back for the synchronised pass, all in this pass.
  void ApplySynchronizedZoom();

 protected:
  friend class CImageCaptureCoreWexa;

  /// Creates the cores and fills `cores_`.
  virtual void InstallDevices() = 0;

  void ChannelStarted(uint64_t camera) override;
  void ChannelStopped(uint64_t camera) override;
  void BufferProcessor(uint64_t pin, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                       void* payload) override;
  void DataProcessor(uint64_t pin, uint64_t length, void* payload) override;
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override;
  int SignalProcessor(vrm::Semaphore semaphore) override;

  int ProcessMultiCamZoomCmd(void* arguments);
  void SessionStatusGet(void* arguments);
  void CameraInterfaceSelect(CImageCaptureCore* core, const cameraInterface& interface);
  /// The camera of a pin, or of a command's channel word; the firmware stops for one outside.
  uint64_t CameraOf(int camera) const;

  const uint64_t firstChannel_;
  const uint64_t count_;
  CImageCaptureCore* cores_[kMaxCameras] = {};
  vrm::Semaphore startSemaphores_[kMaxCameras] = {};
  uint32_t syncMode_ = 0;  // non-zero: zoom updates wait for the synchronised pass
  vrm::sCIOObjectCmd startCommands_[kMaxCameras] = {};
  cameraInterface interfaces_[kMaxCameras] = {};
  sZoomParam pendingZoom_[kMaxCameras] = {};
  uint8_t zoomPending_[kMaxCameras] = {};
  vrm::CPool aeCache_;
  vrm::CFifo aeCacheInUse_;
};

}  // namespace irisk
