// One task for the capture filters of cameras that run in lock-step. The filters are stubs without
// a task of their own: the wrapper's task waits on the wait signals of all of them, takes their
// buffers, data and commands, and hands each to the camera it belongs to, so that the cameras of
// the group see each other's state without a lock. The wrapper binds the cameras' pins, starts
// cameras without blocking the caller, answers the multi-camera session status and distributes
// multi-camera zoom updates, holding them back for the synchronised frame boundary while the group
// runs in sync.
//
// Its input pin p belongs to camera p / 12, as that camera's input p mod 12. The derived wrapper
// adds the synchronisation; the cameras are made in InstallDevices.

#pragma once

#include <cstdint>

#include "irisk/abi/multicam_session.h"
#include "irisk/capture/capture_devices.h"
#include "irisk/capture/capture_group.h"
#include "irisk/capture/gen6/quil_records.h"
#include "irisk/records/zoom.h"
#include "vrm/io/CMultiFilter.h"

namespace irisk {

class CDeviceDriver;
class CImageCaptureQuil;
class CImageCaptureWexaStub;

class CImageCaptureWrapper : public vrm::CMultiFilter {
 public:
  static constexpr uint64_t kMaxCameras = 5;
  static constexpr uint64_t kInputsPerCamera = 12;
  static constexpr uint64_t kStackSize = 0x4000;
  static constexpr int kStartWait = 100;   // ticks that a start wait allows its camera
  static constexpr int32_t kSifTypes = 5;  // sensor interfaces 0 to 4

  // The wrapper's own commands; the first word of each is the camera index.
  static constexpr int32_t kCmdBindInput = capture_group::kCmdBindInput;
  static constexpr int32_t kCmdBindBufferPool = capture_group::kCmdBindBufferPool;
  static constexpr int32_t kCmdBindOutput = capture_group::kCmdBindOutput;
  static constexpr int32_t kCmdWaitForStart = capture_group::kCmdWaitForStart;
  static constexpr int32_t kCmdSessionStatus = capture_group::kCmdSessionStatus;
  static constexpr int32_t kCmdMultiCamZoom = capture_group::kCmdMultiCamZoom;

  CImageCaptureWrapper(const char* name, vrm::CObject* parent, int priority, uint64_t firstChannel,
                       uint64_t cameras);
  ~CImageCaptureWrapper() override;

  /// Installs the cameras and starts the task.
  virtual void Run(bool flag = false);
  /// Starts camera `camera` without waiting.
  virtual void ChannelStartAsync(uint64_t camera);
  /// Returns once camera `camera` has started and, when its sensor boots, has booted; -1 when it
  /// did not start in time.
  virtual int WaitForAsyncStartDone(uint64_t camera);
  /// Appends the entries of the cameras in a multi-camera session; the caller clears the record.
  int CmdSessionStatusGet(sCIspCmdMultiCamSessionStatus* status);
  /// These wait until the task has bound the pin; `camera` is relative to the first channel.
  int BindInput(uint64_t camera, uint64_t port, uint64_t input, vrm::CPipe* pipe);
  int BindOutput(uint64_t camera, uint64_t port, uint64_t output, vrm::CPipe* pipe);
  int BindBufferPool(uint64_t camera, uint64_t port, uint64_t index, vrm::CBufferPool* pool);
  /// Attaches the seven devices of `interface` to `camera`.
  static void CameraInterfaceSelect(CImageCaptureQuil* camera, const cameraInterface& interface);
  /// The per-camera flag that a stub asks at each new frame: 0 here.
  virtual uint8_t CameraStatusGet(uint64_t /*camera*/) { return 0; }

  uint64_t FirstChannel() const { return firstChannel_; }
  uint64_t CameraCount() const { return count_; }
  CImageCaptureWexaStub* Camera(uint64_t camera) const { return cameras_[camera]; }
  uint32_t SyncMode() const { return syncMode_; }
  uint32_t GroupFrameCounter() const { return groupFrameCounter_; }
  /// Applies the zoom updates held for the synchronised frame boundary.
  void ApplySynchronizedZoom();

  // The cameras defer and acknowledge their commands as the wrapper's.
  vrm::sDeferredCmd CameraDeferral() { return CmdDeferringRequest(); }
  void CameraAcknowledge(const vrm::sDeferredCmd& command, int status) {
    CmdAcknowledge(command, status);
  }
  void CameraAcknowledgeCurrent() { CmdAcknowledge(); }

 protected:
  /// Creates the cameras on their channels' front ends and fills `cameras_`.
  virtual void InstallDevices();
  /// Replaces the sensor interface of `camera` by interface `type` (0 to 4); -1, and none, for
  /// another type.
  virtual int SelectSifInterface(uint64_t camera, int32_t type);
  /// Replaces the camera's MIPI receiver: one when `MipiReceiverWanted(receiver)`, else none.
  virtual void SelectMIPIInterface(uint64_t camera, int32_t receiver);
  virtual bool MipiReceiverWanted(int32_t receiver) const { return receiver == 0; }
  /// The host's choice of a camera's sensor interface: refused (-1, answered) while the camera
  /// streams, since the stream would be left without a driver, and for a type outside 0-4.
  int SifInterfaceProperty(uint64_t camera, uint32_t type);
  /// Deletes the front ends that the wrapper made; the cameras must be gone first.
  void FrontEndsDelete();
  virtual void AllChannelsReady() {}

  void ChannelStarted(uint64_t camera) override;
  void ChannelStopped(uint64_t camera) override;
  void BufferProcessor(uint64_t pin, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                       void* payload) override;
  void DataProcessor(uint64_t pin, uint64_t length, void* payload) override;
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override;
  int SignalProcessor(vrm::Semaphore signal) override;

  /// The camera's own processing of a signal or an input, on the wrapper's task.
  static int CameraSignal(CImageCaptureQuil* camera, vrm::Semaphore signal);
  static void CameraBuffers(CImageCaptureQuil* camera, uint64_t input, uint64_t count,
                            vrm::CBuffer** buffers, uint64_t length, void* payload);
  /// Makes camera `camera`'s filter; the dual-front pair's stubs unless a test says otherwise.
  virtual CImageCaptureWexaStub* CameraCreate(const char* name, uint64_t channel,
                                              uint64_t sensorInterface);

  int ProcessMultiCamZoomCmd(void* arguments);
  void SessionStatusGet(void* arguments);
  /// The camera and the role of one of the cameras' frame signals (rising and falling vsync,
  /// frame done and its timeout); false for another signal.
  bool Classify(vrm::Semaphore signal, uint64_t* camera, eQuilSignal* role) const;

  /// An exposure result that a synchronised wrapper keeps back from its camera for a while.
  struct sHeldResult {
    vrm::CBuffer* buffer;
    uint8_t* payload;  // a copy of the result
    uint64_t length;
  };
  /// Keeps a result; one already held is handed to `camera` first, so that none is lost.
  void ResultHold(sHeldResult& held, uint64_t camera, uint64_t count, vrm::CBuffer** buffers,
                  uint64_t length, const void* payload);
  /// Hands the held result, if any, to `camera`'s exposure input.
  void ResultRelease(sHeldResult& held, uint64_t camera);
  /// Gives a held result's buffer back unused.
  static void ResultDrop(sHeldResult& held);

  /// The camera of a command's first word; the firmware stops for one outside.
  uint64_t CameraOf(uint64_t word) const;
  /// The camera that a command's first word names, or null.
  CImageCaptureWexaStub* CameraOrNull(uint64_t word) const;

  const uint64_t firstChannel_;
  const uint64_t count_;
  CImageCaptureWexaStub* cameras_[kMaxCameras] = {};
  vrm::Semaphore startSemaphores_[kMaxCameras] = {};
  sZoomParam pendingZoom_[kMaxCameras] = {};
  uint8_t zoomPending_[kMaxCameras] = {};
  uint32_t groupFrameCounter_ = 0;
  uint32_t syncMode_ = 0;  // non-zero: zoom updates wait for the synchronised frame boundary
  vrm::sCIOObjectCmd startCommands_[kMaxCameras + 1] = {};
  cameraInterface interfaces_[kMaxCameras] = {};
  void* ownSif_[kMaxCameras] = {};   // the sensor interfaces that the wrapper made
  void* ownMipi_[kMaxCameras] = {};  // and the MIPI receivers
  vrm::Semaphore ownSignal_ = 0;     // a signal of the derived wrapper's own, waited on beside them
};

}  // namespace irisk
