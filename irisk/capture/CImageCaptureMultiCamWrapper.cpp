// The multi-camera wrapper: its task, its commands and the routing to its cores.

#include "irisk/capture/CImageCaptureMultiCamWrapper.h"

#include <algorithm>
#include <cstring>

#include "irisk/bases/CCommandProxy.h"
#include "irisk/bases/controller_trace.h"
#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/capture/capture_group.h"
#include "vrm/log/report.h"
#include "vrm/pools/CRTOSObjectPool.h"
#include "vrm/pools/CSignalPool.h"

namespace irisk {
namespace {

constexpr uint32_t kTraceSetup = 312;           // KTRACE_EVENT_IC_SETUP
constexpr uint32_t kTraceChannelStarted = 313;  // KTRACE_EVENT_ICWRAPPER_CH_STARTED

using capture_group::ArgsOf;
using capture_group::sPinBinding;
using capture_group::sStatusArgs;

}  // namespace

// The count is checked before the loop because `cores_`, `startSemaphores_` and the other
// per-camera arrays have room for `kMaxCameras`. Only the start semaphores are made here; the
// cores stay null until `Run` calls `InstallDevices`, which is why most methods test a core before
// using it.
CImageCaptureMultiCamWrapper::CImageCaptureMultiCamWrapper(const char* name, vrm::CObject* parent,
                                                           int priority, uint64_t firstChannel,
                                                           uint64_t count)
    : CMultiFilter(name, parent, priority, count, 0, 1, 0, kInputsPerCamera, 0, 0),
      firstChannel_(firstChannel),
      count_(count),
      aeCache_(kAECacheElements, kAECacheBytes, 1),
      aeCacheInUse_(kAECacheElements) {
  VRM_ASSERT(count <= kMaxCameras);
  for (uint64_t camera = 0; camera < count_; ++camera) {
    startSemaphores_[camera] = vrm::SignalAcquire();
    vrm::os::SemaphoreInit(startSemaphores_[camera]);
  }
}

// A wrapper that was never run has no task, so it goes straight to releasing what the constructor
// made. With a task, the start semaphores may go back only after the task has ended, since
// `ChannelStarted` signals them. Deleting a camera slot that was never filled does nothing.
CImageCaptureMultiCamWrapper::~CImageCaptureMultiCamWrapper() {
  if (TaskGet() != 0) {
    Stop();
    TearDown();
    // No handler may run while the cores are taken apart; the task's end also gives the cores'
    // list semaphores back to their pools.
    CmdTaskDie();
  }
  for (uint64_t camera = 0; camera < count_; ++camera) {
    vrm::os::SemaphoreClear(startSemaphores_[camera]);
    vrm::SignalReturn(startSemaphores_[camera]);
    delete cores_[camera];
  }
  // Elements still in use go back to their pool here, while both members are alive; a null from
  // the queue ends the loop.
  while (void* element = aeCacheInUse_.Get()) {
    aeCache_.Return(element);
  }
}

// The table is indexed by channel: channel 4 gives camera 2, channel 2 gives -1, and channel 6 or
// above falls outside the table and also gives -1. The result says nothing about whether this
// wrapper has that camera, so callers still have to check it against `count_` and `cores_`.
int CImageCaptureMultiCamWrapper::MapToRCAMId(uint64_t channel) {
  constexpr int kMap[] = {0, 1, -1, -1, 2, 3};
  return channel < std::size(kMap) ? kMap[channel] : -1;
}

// Takes a signed number so that the -1 of `MapToRCAMId` can be passed in directly and is caught
// here. Use it only where a wrong channel is a programming error; a channel that may be refused
// needs the softer test at the end of `CmdProcessor`.
uint64_t CImageCaptureMultiCamWrapper::CameraOf(int camera) const {
  VRM_ASSERT(camera >= 0 && static_cast<uint64_t>(camera) < count_ && cores_[camera] != nullptr);
  return static_cast<uint64_t>(camera);
}

int CImageCaptureMultiCamWrapper::Run(bool) {
  // The cores must exist before their signal lists can be collected, and the task is spawned with
  // the merged list, so this comes first.
  InstallDevices();
  // The cores' lists, merged position by position so that every camera's frame events come
  // before any camera's later slots.
  vrm::Semaphore merged[kMaxCameras * CImageCaptureCore::kSignalSlots];
  const vrm::Semaphore* lists[kMaxCameras] = {};
  int lengths[kMaxCameras] = {};
  int longest = 0;
  for (uint64_t camera = 0; camera < count_; ++camera) {
    if (cores_[camera] != nullptr) {
      lists[camera] = cores_[camera]->SignalListGet(&lengths[camera]);
      longest = std::max(longest, lengths[camera]);
    }
  }
  size_t used = 0;
  for (int i = 0; i < longest; ++i) {
    for (uint64_t camera = 0; camera < count_; ++camera) {
      // A shorter list drops out early and empty slots are left out: lists {a, 0, b} and {c, d}
      // merge to a, c, d, b. A position in `merged` therefore tells neither camera nor slot, and
      // `SignalProcessor` has to find the owner by the semaphore itself.
      if (i < lengths[camera] && lists[camera][i] != 0) {
        merged[used++] = lists[camera][i];
      }
    }
  }
  Spawn(kStackSize, {merged, used});
  Setup();
  Start();
  TraceEventMark(kTraceSetup);
  return 0;
}

void CImageCaptureMultiCamWrapper::ChannelStartAsync(uint64_t camera) {
  VRM_ASSERT(camera < kMaxCameras);
  // The range is the camera and its block of input pins: camera 2 gets 12 pins from pin 24.
  const sChannelRange range{camera, camera * kInputsPerCamera, kInputsPerCamera};
  // The command is kept in a member, so it outlives this call, which returns without waiting. Each
  // camera has its own, so starts of different cameras can overlap.
  startCommands_[camera] = CmdMake(vrm::kCmdChannelStart, range);
  Cmd(&startCommands_[camera], vrm::kNoWait);
}

int CImageCaptureMultiCamWrapper::WaitForAsyncStartDone(uint64_t channel) {
  return capture_group::StartWaitSend(*this, channel);
}

int CImageCaptureMultiCamWrapper::CmdSessionStatusGet(sCIspCmdMultiCamSessionStatus* status) {
  return capture_group::SessionStatusSend(*this, status);
}

// The three binding calls differ only in their command code; `CmdProcessor` unpacks the same
// `sPinBinding` for each.
int CImageCaptureMultiCamWrapper::BindInput(uint64_t channel, uint64_t port, uint64_t input,
                                            vrm::CPipe* pipe) {
  return capture_group::BindSend(*this, kCmdBindInput, channel, port, input, pipe);
}

int CImageCaptureMultiCamWrapper::BindOutput(uint64_t channel, uint64_t port, uint64_t output,
                                             vrm::CPipe* pipe) {
  return capture_group::BindSend(*this, kCmdBindOutput, channel, port, output, pipe);
}

int CImageCaptureMultiCamWrapper::BindBufferPool(uint64_t channel, uint64_t port, uint64_t index,
                                                 vrm::CBufferPool* pool) {
  return capture_group::BindSend(*this, kCmdBindBufferPool, channel, port, index, pool);
}

int CImageCaptureMultiCamWrapper::CmdProcessor(uint64_t type, uint64_t length, uint64_t room,
                                               void* arguments) {
  uint64_t channel = 0;
  // The channel is read before the command type is looked at, so every command, even one that
  // ignores the channel, must carry at least these eight bytes.
  std::memcpy(&channel, arguments, sizeof channel);
  const int mapped = MapToRCAMId(channel);
  const auto code = static_cast<int32_t>(type);
  switch (code) {
    case kCmdSessionStatus:
      SessionStatusGet(arguments);
      return 0;
    case kCmdWaitForStart: {
      const uint64_t camera = CameraOf(mapped);
      // A camera whose start never ran must not hold every other camera's commands.
      if (!vrm::os::SemaphoreWait(startSemaphores_[camera], kStartWait)) {
        // The caller gets its -1 through this acknowledgement, not through the return value, which
        // stays 0.
        CmdAcknowledge(CmdDeferringRequest(), -1);
        return 0;
      }
      CImageCaptureCore* core = cores_[camera];
      // While the sensor is still booting, the request is deferred and handed to the core, so the
      // caller goes on waiting for the boot. Otherwise the command simply completes.
      if (core->SensorBootState() == kTaskRunning) {
        core->BootWaitAdd(CmdDeferringRequest());
      }
      return 0;
    }
    case kCmdBindOutput: {
      const auto& binding = ArgsOf<sPinBinding>(arguments);
      return cores_[CameraOf(mapped)]->Consumers(binding.index,
                                                 static_cast<vrm::CPipe*>(binding.object));
    }
    case kCmdBindBufferPool: {
      const auto& binding = ArgsOf<sPinBinding>(arguments);
      const int result = cores_[CameraOf(mapped)]->BufferPool(
          binding.index, static_cast<vrm::CBufferPool*>(binding.object));
      if (result != 0) {
        CmdAcknowledge(CmdDeferringRequest(), result);
      }
      return result;
    }
    case kCmdBindInput: {
      const auto& binding = ArgsOf<sPinBinding>(arguments);
      const uint64_t camera = CameraOf(mapped);
      // Input pins belong to the wrapper, unlike outputs and buffer pools, which are bound on the
      // core. The camera's input therefore becomes a pin number of the whole group.
      return Sources(PinIndexGet(camera, binding.port, binding.index),
                     static_cast<vrm::CPipe*>(binding.object));
    }
    case kCmdMultiCamZoom:
      return ProcessMultiCamZoomCmd(arguments);
    default:
      break;
  }
  // A channel that no camera of this wrapper serves is refused, not taken for another camera.
  if (mapped < 0 || static_cast<uint64_t>(mapped) >= count_ || cores_[mapped] == nullptr) {
    CmdAcknowledge(CmdDeferringRequest(), -1);
    return -1;
  }
  return cores_[mapped]->CmdProcessor(type, length, room, arguments);
}

void CImageCaptureMultiCamWrapper::SessionStatusGet(void* arguments) {
  sCIspCmdMultiCamSessionStatus* status = ArgsOf<sStatusArgs>(arguments).status;
  for (uint64_t camera = 0; camera < count_; ++camera) {
    CImageCaptureCore* core = cores_[camera];
    if (core == nullptr || !core->IsStreaming()) {
      continue;
    }
    VRM_ASSERT(status->count <= 6);
    // Entries are packed: a camera that is not streaming leaves no gap, so an entry's position is
    // not its camera number.
    status->entries[status->count++] = core->SessionEntry();
  }
}

// Each entry names its own channel, which is compared with the cores' channels and not put through
// `MapToRCAMId`. An entry that matches no core is passed over, and the command still returns 0.
int CImageCaptureMultiCamWrapper::ProcessMultiCamZoomCmd(void* arguments) {
  const auto& zoom = ArgsOf<sICMultiCamZoomArgs>(arguments);
  for (uint8_t entry = 0; entry < zoom.count; ++entry) {
    const sMultiCamZoomCmdParam& param = zoom.params[entry];
    for (uint64_t camera = 0; camera < count_; ++camera) {
      CImageCaptureCore* core = cores_[camera];
      if (core == nullptr || core->Channel() != param.channel) {
        continue;
      }
      // A whole record is never held back here, even in sync: the core itself stages it until the
      // next streaming start, so it has no part in the synchronised pass.
      if (param.zoom.wholeRecord == 0 && syncMode_ != 0) {
        // Copied by value, because the pass runs later than this command and its arguments.
        pendingZoom_[camera] = param.zoom;
        zoomPending_[camera] = 1;
      } else {
        core->ProcessZoomUpdate(&param.zoom);
      }
    }
  }
  return 0;
}

// This only merges the updates into the cores' records; each core moves its sensor window at its
// own next frame start. The pending fields have no lock, so call it on the wrapper's task.
void CImageCaptureMultiCamWrapper::ApplySynchronizedZoom() {
  for (uint64_t camera = 0; camera < count_; ++camera) {
    if (zoomPending_[camera] != 0 && cores_[camera] != nullptr) {
      cores_[camera]->ProcessZoomUpdate(&pendingZoom_[camera]);
      zoomPending_[camera] = 0;
    }
  }
}

void CImageCaptureMultiCamWrapper::CameraInterfaceSelect(CImageCaptureCore* core,
                                                         const cameraInterface& interface) {
  // Word w of the record goes to the device type kTypes[w], in this order.
  constexpr struct {
    int word;
    eDeviceType type;
  } kOrder[] = {{0, kDeviceI2CController}, {3, kDeviceSensorInterface},
                {2, kDeviceLpdpReceiver},  {1, kDeviceMipiReceiver},
                {6, kDeviceSifDmaInput},   {4, kDeviceRawDmaDestination},
                {5, kDeviceThumbnailDma}};
  // The pairs stand in the order of attachment, not of the words: word 3 goes second and word 1
  // fourth. Each of the words 0 to 6 appears once.
  for (const auto& [word, type] : kOrder) {
    core->AttachDevice(type, interface.devices[word]);
  }
}

void CImageCaptureMultiCamWrapper::BufferProcessor(uint64_t pin, uint64_t count,
                                                   vrm::CBuffer** buffers, uint64_t length,
                                                   void* payload) {
  // The core knows only its own inputs 0 to 11: pin 27 reaches camera 2 as input 3.
  const uint64_t camera = PinChannelGet(pin);
  VRM_ASSERT(camera < count_ && cores_[camera] != nullptr);
  cores_[camera]->BufferProcessor(pin % kInputsPerCamera, count, buffers, length, payload);
}

void CImageCaptureMultiCamWrapper::DataProcessor(uint64_t pin, uint64_t length, void* payload) {
  const uint64_t camera = PinChannelGet(pin);
  VRM_ASSERT(camera < count_ && cores_[camera] != nullptr);
  cores_[camera]->DataProcessor(pin % kInputsPerCamera, length, payload);
}

int CImageCaptureMultiCamWrapper::SignalProcessor(vrm::Semaphore semaphore) {
  int result = 0;
  for (uint64_t camera = 0; camera < count_; ++camera) {
    if (cores_[camera] == nullptr) {
      continue;
    }
    CImageCaptureCore* core = cores_[camera];
    // The cores are asked in turn, and 0 means that this one took the signal, which ends the
    // search. If none takes it, the last core's refusal is returned.
    result = core->SignalProcessor(semaphore);
    if (result == 0) {
      // The sets that the exposure queue marked for the R-sync are applied at the RVSync, once
      // the core has taken it.
      if (semaphore == core->Signal(kSignalRVSync)) {
        core->AEUpdateTrigger(true);
        core->ProjectorRVSyncAfter();
        core->UpdateSensorParams();
      }
      return 0;
    }
  }
  return result;
}

void CImageCaptureMultiCamWrapper::ChannelStarted(uint64_t camera) {
  TraceEventMark(kTraceChannelStarted);
  CImageCaptureCore* core = cores_[CameraOf(static_cast<int>(camera))];
  core->SetupExecute();
  core->Started();
  // Signalled last, so that a waiting start command finds the camera set up and started.
  vrm::os::SemaphoreSignal(startSemaphores_[camera]);
}

void CImageCaptureMultiCamWrapper::ChannelStopped(uint64_t camera) {
  CImageCaptureCore* core = cores_[CameraOf(static_cast<int>(camera))];
  // The reverse of the start: the core is stopped before its setup is taken down.
  core->Stopped();
  core->TearDownExecute();
}

}  // namespace irisk
