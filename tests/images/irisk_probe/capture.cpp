// A rear camera's capture core inside its wrapper, on the placeholder sensor, run in the image:
// the frames that reach the main output, and a stop during streaming.

#include <memory>

#include "irisk/abi/host_metadata.h"
#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/capture/CImageCaptureCoreWexa.h"
#include "irisk/capture/CImageCaptureMultiCamWrapper.h"
#include "irisk/drivers/buses/CSMBusController.h"
#include "tests/images/irisk_probe/probe.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/control/CController.h"
#include "vrm/hw/CTimerManager.h"
#include "vrm/io/CPipe.h"
#include "vrm/pools/CTaskPool.h"
#include "vrm/pools/pooled.h"

namespace irisk_probe {
namespace {

using namespace vrm;

constexpr size_t kCaptureStackSize = 8 * 1024;
constexpr int kCorePriority = 60;
constexpr uint64_t kRawBytes = 672 * 512 * 2;
constexpr uint64_t kRawSizes[] = {kRawBytes};
constexpr uint64_t kMetaSizes[] = {sizeof(irisk::sMetaData)};
constexpr uint64_t kHostSizes[] = {20000};
constexpr uint64_t kAlignments[] = {64};
constexpr int kRawBuffers = 3;
constexpr int kMetaBuffers = 5;
constexpr int kHostBuffers = 3;
constexpr int kFrameWait = 2000;  // ms

class CProbeWrapper : public irisk::CImageCaptureMultiCamWrapper {
 public:
  CProbeWrapper(CObject* parent)
      : CImageCaptureMultiCamWrapper("ICWrapperProbe", parent, kCorePriority, 0, 1),
        bus_("SmbDummy", this),
        sensor_("DummySensor", this) {}

 private:
  void InstallDevices() override {
    auto* core = new irisk::CImageCaptureCoreWexa("IC0", this, kCorePriority, 0, this, false);
    core->AttachDevice(irisk::kDeviceI2CController, &bus_);
    core->AttachDevice(irisk::kDeviceImageSensor, &sensor_);
    cores_[0] = core;
  }

  irisk::CSMBusControllerDummy bus_;
  irisk::CImageSensorDummy sensor_;
};

uint64_t Now() {
  CTimerManager& timer = *CTimerManager::rtosInstance;
  return timer.CountsToMs(timer.CountGet());
}

class CCaptureWorker : public CObject {
 public:
  explicit CCaptureWorker(CController* controller)
      : CObject("CaptureWorker", controller), controller_(controller) {
    CTaskPool::instance->SpawnMethod<&CCaptureWorker::Serve>(this, kWorkerPriority,
                                                             kCaptureStackSize);
  }

  void Put(Header* header, uint32_t length) { requests_.Put({header, length}); }

 private:
  struct sRequest {
    Header* header;
    uint32_t length;
  };

  void Serve() {
    for (;;) {
      const auto [header, length] = requests_.Take();
      Command& command = *reinterpret_cast<Command*>(header);
      if (Run(command) != 0) {
        header->status = kFailed;
      }
      controller_->Post(header, length);
    }
  }

  /// words[0] frames -> frames taken, frames of 10 buffers with a raw buffer, frames numbered in
  /// order from 0 with their host metadata, the mean period in ms, ms from the stop to its answer
  /// past the next frame done, and 1 when every pool was full again.
  int Run(Command& command) {
    const uint64_t wanted = command.words[0];
    CBufferPoolStatic raw("Raw", this, kRawBuffers, 1, kRawSizes, kAlignments);
    CBufferPoolStatic meta("Meta", this, kMetaBuffers, 1, kMetaSizes, kAlignments);
    CBufferPoolStatic host("Host", this, kHostBuffers, 1, kHostSizes, kAlignments);
    CPipe main("Main", this, 8);
    main.AttachFilter(this);
    auto wrapper = std::make_unique<CProbeWrapper>(this);
    wrapper->Run();
    irisk::CImageCaptureCore& core = *wrapper->Core(0);
    core.BindBufferPool(0, 0, irisk::CImageCaptureCore::kPoolRaw, &raw);
    core.BindBufferPool(0, 0, irisk::CImageCaptureCore::kPoolMeta, &meta);
    core.BindBufferPool(0, 0, irisk::CImageCaptureCore::kPoolHostMeta, &host);
    core.BindOutput(0, 0, irisk::CImageCaptureCore::kOutputMain, &main);
    wrapper->ChannelStartAsync(0);
    if (wrapper->WaitForAsyncStartDone(0) != 0 || core.CaptureStart(0) != 0 ||
        core.StreamingStart(0) != 0) {
      return -1;
    }
    uint64_t taken = 0;
    uint64_t whole = 0;
    uint64_t ordered = 0;
    uint64_t first = 0;
    uint64_t last = 0;
    vrmMsg message;
    while (taken < wanted && main.Pend(&message, kFrameWait) == 0) {
      last = Now();
      first = taken == 0 ? last : first;
      CBuffer* const* list = message.buffers.list;
      whole += message.buffers.count == 10 && list[0] != nullptr;
      if (list[1] != nullptr && list[2] != nullptr &&
          list[1]->Data<irisk::sMetaData>()->frameCount == taken &&
          list[2]->Data<irisk::sCIspMetaDataShared>()->version == irisk::kHostMetaVersion) {
        ++ordered;
      }
      for (uint64_t i = 0; i < message.buffers.count; ++i) {
        if (list[i] != nullptr) {
          list[i]->Release();
        }
      }
      ++taken;
    }
    const uint64_t asked = Now();
    core.CaptureStop(0, kForever);
    const uint64_t stopped = Now() - asked;
    while (main.Pend(&message, kNoWait) == 0) {
      for (uint64_t i = 0; i < message.buffers.count; ++i) {
        if (message.buffers.list[i] != nullptr) {
          message.buffers.list[i]->Release();
        }
      }
    }
    const bool full = raw.BufferInPoolGet() == kRawBuffers &&
                      meta.BufferInPoolGet() == kMetaBuffers &&
                      host.BufferInPoolGet() == kHostBuffers;
    wrapper.reset();
    command.words[0] = taken;
    command.words[1] = whole;
    command.words[2] = ordered;
    command.words[3] = taken > 1 ? (last - first) / (taken - 1) : 0;
    command.words[4] = stopped;
    command.words[5] = full ? 1 : 0;
    return 0;
  }

  CController* const controller_;
  CPooledQueue<sRequest> requests_{2};
};

CCaptureWorker* gWorker;

}  // namespace

void CaptureStart(CController* controller) { gWorker = new CCaptureWorker(controller); }

void CapturePut(Header* header, uint32_t length) { gWorker->Put(header, length); }

}  // namespace irisk_probe
