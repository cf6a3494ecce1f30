// The capture wrapper: its task, its own commands and the routing to its cameras.

#include "irisk/capture/gen12/CImageCaptureWrapper.h"

#include <cstring>
#include <utility>

#include "irisk/bases/CCommandProxy.h"
#include "irisk/bases/controller_trace.h"
#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/capture/capture_group.h"
#include "irisk/capture/gen12/CImageCaptureWexaStub.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/log/report.h"
#include "vrm/pools/CSignalPool.h"

namespace irisk {
namespace {

constexpr uint32_t kTraceSetup = 312;           // "IC_SETUP"
constexpr uint32_t kTraceChannelStarted = 313;  // "ICWRAPPER_CH_STARTED"

using capture_group::ArgsOf;
using capture_group::sPinBinding;
using capture_group::sStatusArgs;

}  // namespace

CImageCaptureWrapper::CImageCaptureWrapper(const char* name, vrm::CObject* parent, int priority,
                                           uint64_t firstChannel, uint64_t cameras)
    : CMultiFilter(name, parent, priority, cameras, 0, 1, 0, kInputsPerCamera, 0, 0),
      firstChannel_(firstChannel),
      count_(cameras) {
  VRM_ASSERT(cameras <= kMaxCameras);
  for (uint64_t camera = 0; camera < count_; ++camera) {
    startSemaphores_[camera] = vrm::SignalAcquire();
    vrm::os::SemaphoreInit(startSemaphores_[camera]);
  }
}

CImageCaptureWrapper::~CImageCaptureWrapper() {
  if (TaskGet() != 0) {
    Stop();
    TearDown();
    // No handler may run while the cameras are taken apart; the task's end also gives the cameras'
    // wait signals back to their pool.
    CmdTaskDie();
  }
  for (uint64_t camera = 0; camera < count_; ++camera) {
    vrm::os::SemaphoreClear(startSemaphores_[camera]);
    vrm::SignalReturn(startSemaphores_[camera]);
    delete cameras_[camera];
    cameras_[camera] = nullptr;
  }
  FrontEndsDelete();
}

uint64_t CImageCaptureWrapper::CameraOf(uint64_t word) const {
  VRM_ASSERT(word < count_ && cameras_[word] != nullptr);
  return word;
}

CImageCaptureWexaStub* CImageCaptureWrapper::CameraOrNull(uint64_t word) const {
  return word < count_ ? cameras_[word] : nullptr;
}

void CImageCaptureWrapper::Run(bool) {
  InstallDevices();
  // The cameras' wait lists, one after the other in camera order.
  vrm::Semaphore merged[kMaxCameras * kQuilSignals + 1];
  size_t used = 0;
  for (uint64_t camera = 0; camera < count_; ++camera) {
    if (cameras_[camera] == nullptr) {
      continue;
    }
    uint32_t length = 0;
    const vrm::Semaphore* list = cameras_[camera]->WaitSignalsGet(&length);
    for (uint32_t i = 0; i < length; ++i) {
      merged[used++] = list[i];
    }
  }
  if (ownSignal_ != 0) {
    merged[used++] = ownSignal_;
  }
  Spawn(kStackSize, {merged, used});
  Setup();
  Start();
  TraceEventMark(kTraceSetup);
}

void CImageCaptureWrapper::ChannelStartAsync(uint64_t camera) {
  VRM_ASSERT(camera <= kMaxCameras);
  const sChannelRange range{camera, camera * kInputsPerCamera, kInputsPerCamera};
  startCommands_[camera] = CmdMake(vrm::kCmdChannelStart, range);
  Cmd(&startCommands_[camera], vrm::kNoWait);
}

int CImageCaptureWrapper::WaitForAsyncStartDone(uint64_t camera) {
  return capture_group::StartWaitSend(*this, camera);
}

int CImageCaptureWrapper::CmdSessionStatusGet(sCIspCmdMultiCamSessionStatus* status) {
  return capture_group::SessionStatusSend(*this, status);
}

int CImageCaptureWrapper::BindInput(uint64_t camera, uint64_t port, uint64_t input,
                                    vrm::CPipe* pipe) {
  return capture_group::BindSend(*this, kCmdBindInput, camera, port, input, pipe);
}

int CImageCaptureWrapper::BindOutput(uint64_t camera, uint64_t port, uint64_t output,
                                     vrm::CPipe* pipe) {
  return capture_group::BindSend(*this, kCmdBindOutput, camera, port, output, pipe);
}

int CImageCaptureWrapper::BindBufferPool(uint64_t camera, uint64_t port, uint64_t index,
                                         vrm::CBufferPool* pool) {
  return capture_group::BindSend(*this, kCmdBindBufferPool, camera, port, index, pool);
}

int CImageCaptureWrapper::CmdProcessor(uint64_t type, uint64_t length, uint64_t room,
                                       void* arguments) {
  uint64_t word = 0;
  std::memcpy(&word, arguments, sizeof word);
  switch (static_cast<int32_t>(type)) {
    case kCmdSessionStatus:
      SessionStatusGet(arguments);
      return 0;
    case kCmdWaitForStart: {
      const uint64_t camera = CameraOf(word);
      // A camera whose start never ran must not hold every other camera's commands: the wait is
      // bounded, and a start that did not come is answered as failed.
      if (!vrm::os::SemaphoreWait(startSemaphores_[camera], kStartWait)) {
        CmdAcknowledge(CmdDeferringRequest(), -1);
        return 0;
      }
      // A streaming start that waits for the camera's capture preparation holds the waiter too:
      // the camera answers it once that start has run or was given up.
      CImageCaptureWexaStub* stub = cameras_[camera];
      if (stub->deferredStreamingStart_) {
        stub->StartWaiterHold(CmdDeferringRequest());
      }
      return 0;
    }
    case kCmdBindOutput: {
      const auto& binding = ArgsOf<sPinBinding>(arguments);
      CImageCaptureQuil* camera = cameras_[CameraOf(word)];
      return camera->Consumers(binding.index, static_cast<vrm::CPipe*>(binding.object));
    }
    case kCmdBindBufferPool: {
      const auto& binding = ArgsOf<sPinBinding>(arguments);
      CImageCaptureQuil* camera = cameras_[CameraOf(word)];
      return camera->BufferPool(binding.index, static_cast<vrm::CBufferPool*>(binding.object));
    }
    case kCmdBindInput: {
      const auto& binding = ArgsOf<sPinBinding>(arguments);
      return Sources(PinIndexGet(CameraOf(word), binding.port, binding.index),
                     static_cast<vrm::CPipe*>(binding.object));
    }
    case kCmdMultiCamZoom:
      return ProcessMultiCamZoomCmd(arguments);
    default:
      break;
  }
  // A command for a camera that this wrapper does not have is refused, not taken for another.
  CImageCaptureQuil* camera = CameraOrNull(word);
  if (camera == nullptr) {
    CmdAcknowledge(CmdDeferringRequest(), -1);
    return -1;
  }
  return camera->CmdProcessor(type, length, room, arguments);
}

void CImageCaptureWrapper::SessionStatusGet(void* arguments) {
  sCIspCmdMultiCamSessionStatus* status = ArgsOf<sStatusArgs>(arguments).status;
  for (uint64_t camera = 0; camera < count_; ++camera) {
    CImageCaptureWexaStub* stub = cameras_[camera];
    if (stub == nullptr || !stub->IsStreaming() ||
        status->count >= sCIspCmdMultiCamSessionStatus::kMaxEntries) {
      continue;
    }
    status->entries[status->count++] = stub->sessionEntry_;
  }
}

int CImageCaptureWrapper::ProcessMultiCamZoomCmd(void* arguments) {
  const auto& zoom = ArgsOf<sICMultiCamZoomArgs>(arguments);
  for (uint8_t entry = 0; entry < zoom.count; ++entry) {
    const sMultiCamZoomCmdParam& param = zoom.params[entry];
    for (uint64_t camera = 0; camera < count_; ++camera) {
      CImageCaptureWexaStub* stub = cameras_[camera];
      if (stub == nullptr || stub->Channel() != param.channel) {
        continue;
      }
      if (param.zoom.wholeRecord == 0 && syncMode_ != 0) {
        pendingZoom_[camera] = param.zoom;
        zoomPending_[camera] = 1;
      } else {
        stub->ProcessZoomUpdate(&param.zoom);
      }
    }
  }
  return 0;
}

void CImageCaptureWrapper::ApplySynchronizedZoom() {
  for (uint64_t camera = 0; camera < count_; ++camera) {
    if (zoomPending_[camera] != 0 && cameras_[camera] != nullptr) {
      cameras_[camera]->ProcessZoomUpdate(&pendingZoom_[camera]);
      zoomPending_[camera] = 0;
    }
  }
}

int CImageCaptureWrapper::CameraSignal(CImageCaptureQuil* camera, vrm::Semaphore signal) {
  return camera->SignalProcessor(signal);
}

void CImageCaptureWrapper::CameraBuffers(CImageCaptureQuil* camera, uint64_t input, uint64_t count,
                                         vrm::CBuffer** buffers, uint64_t length, void* payload) {
  camera->BufferProcessor(input, count, buffers, length, payload);
}

CImageCaptureWexaStub* CImageCaptureWrapper::CameraCreate(const char* name, uint64_t channel,
                                                          uint64_t sensorInterface) {
  constexpr int kCameraPriority = 60;
  return new CImageCaptureWexaStub(name, this, kCameraPriority, channel, sensorInterface, this);
}

void CImageCaptureWrapper::CameraInterfaceSelect(CImageCaptureQuil* camera,
                                                 const cameraInterface& interface) {
  constexpr struct {
    int word;
    eDeviceType type;
  } kOrder[] = {{0, kDeviceI2CController}, {3, kDeviceSensorInterface},
                {2, kDeviceLpdpReceiver},  {1, kDeviceMipiReceiver},
                {6, kDeviceSifDmaInput},   {4, kDeviceRawDmaDestination},
                {5, kDeviceThumbnailDma}};
  for (const auto& [word, type] : kOrder) {
    camera->AttachDevice(type, interface.devices[word]);
  }
}

void CImageCaptureWrapper::BufferProcessor(uint64_t pin, uint64_t count, vrm::CBuffer** buffers,
                                           uint64_t length, void* payload) {
  const uint64_t camera = pin / kInputsPerCamera;
  VRM_ASSERT(camera < kMaxCameras && cameras_[camera] != nullptr);
  static_cast<CImageCaptureQuil*>(cameras_[camera])
      ->BufferProcessor(pin % kInputsPerCamera, count, buffers, length, payload);
}

void CImageCaptureWrapper::DataProcessor(uint64_t pin, uint64_t length, void* payload) {
  const uint64_t camera = pin / kInputsPerCamera;
  VRM_ASSERT(camera < kMaxCameras && cameras_[camera] != nullptr);
  static_cast<CImageCaptureQuil*>(cameras_[camera])
      ->DataProcessor(pin % kInputsPerCamera, length, payload);
}

int CImageCaptureWrapper::SignalProcessor(vrm::Semaphore signal) {
  int result = -1;
  for (uint64_t camera = 0; camera < count_; ++camera) {
    if (cameras_[camera] == nullptr) {
      continue;
    }
    result = static_cast<CImageCaptureQuil*>(cameras_[camera])->SignalProcessor(signal);
    if (result == 0) {
      return 0;
    }
  }
  return result;
}

bool CImageCaptureWrapper::Classify(vrm::Semaphore signal, uint64_t* camera,
                                    eQuilSignal* role) const {
  for (uint64_t c = 0; c < count_; ++c) {
    const CImageCaptureWexaStub* stub = cameras_[c];
    if (stub == nullptr) {
      continue;
    }
    for (eQuilSignal r : {kQuilSignalRisingVsync, kQuilSignalFallingVsync, kQuilSignalFrameDone,
                          kQuilSignalFrameDoneTimeout}) {
      if (signal == stub->Signal(r)) {
        *camera = c;
        *role = r;
        return true;
      }
    }
  }
  return false;
}

void CImageCaptureWrapper::ResultHold(sHeldResult& held, uint64_t camera, uint64_t count,
                                      vrm::CBuffer** buffers, uint64_t length,
                                      const void* payload) {
  ResultRelease(held, camera);
  held.payload = new uint8_t[length];
  std::memcpy(held.payload, payload, length);
  held.length = length;
  held.buffer = count != 0 ? buffers[0] : nullptr;
  if (held.buffer != nullptr) {
    held.buffer->Retain();
  }
  for (uint64_t i = 0; i < count; ++i) {
    buffers[i]->Release();
  }
}

void CImageCaptureWrapper::ResultRelease(sHeldResult& held, uint64_t camera) {
  CImageCaptureWexaStub* stub = CameraOrNull(camera);
  if (held.payload == nullptr || stub == nullptr) {
    return;
  }
  vrm::CBuffer* buffers[1] = {std::exchange(held.buffer, nullptr)};
  uint8_t* payload = std::exchange(held.payload, nullptr);
  CameraBuffers(stub, CImageCaptureQuil::kPinExposure, buffers[0] != nullptr ? 1 : 0, buffers,
                held.length, payload);
  delete[] payload;
  held.length = 0;
}

void CImageCaptureWrapper::ResultDrop(sHeldResult& held) {
  if (held.buffer != nullptr) {
    held.buffer->Release();
  }
  delete[] held.payload;
  held = {};
}

void CImageCaptureWrapper::ChannelStarted(uint64_t camera) {
  VRM_ASSERT(camera < kMaxCameras);
  TraceEventMark(kTraceChannelStarted);
  CImageCaptureQuil* stub = cameras_[CameraOf(camera)];
  stub->SetupExecute();
  stub->Started();
  vrm::os::SemaphoreSignal(startSemaphores_[camera]);
  for (uint64_t c = 0; c < count_; ++c) {
    if (!IsChannelStarted(c)) {
      return;
    }
  }
  AllChannelsReady();
}

void CImageCaptureWrapper::ChannelStopped(uint64_t camera) {
  VRM_ASSERT(camera < kMaxCameras);
  CImageCaptureQuil* stub = cameras_[CameraOf(camera)];
  stub->Stopped();
  stub->TearDownExecute();
}

}  // namespace irisk
