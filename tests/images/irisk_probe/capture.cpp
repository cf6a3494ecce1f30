// A rear camera's capture core inside its wrapper, on the placeholder sensor, run in the image:
// the frames that reach the main output, and a stop during streaming.

#include <memory>

#include "irisk/abi/host_metadata.h"
#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/capture/CImageCaptureCoreWexa.h"
#include "irisk/capture/CImageCaptureMultiCamWrapper.h"
#include "irisk/records/zoom.h"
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

// Streams a camera on dummy devices and reports what its main output delivered. CaptureStart makes
// the worker and must precede CapturePut; the worker's task then runs one request at a time and
// posts its header back. Each request builds its own sCamera, starts it, counts and releases
// frames, stops it and writes the results over the command's words, so no camera state passes from
// one request to the next.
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

// Owns the dummy bus and sensor and lends their addresses to its single core.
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
    // Core(0) finds the core through this slot, and sCamera does all its binding and starting
    // through Core(0).
    cores_[0] = core;
  }

  irisk::CSMBusControllerDummy bus_;
  irisk::CImageSensorDummy sensor_;
};

// Whole milliseconds, so a shorter interval can come out as 0.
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
      // Any id but kCaptureZoom gets the plain run.
      if ((header->id == Id::kCaptureZoom ? RunZoomed(command) : Run(command)) != 0) {
        header->status = kFailed;
      }
      controller_->Post(header, length);
    }
  }

  /// The camera as it streams, set up and started; null when it could not start.
  struct sCamera {
    CBufferPoolStatic raw;
    CBufferPoolStatic meta;
    CBufferPoolStatic host;
    CPipe main;
    // Declared last and so destroyed first, before the pools and the pipe that its core is bound
    // to. The early returns of Run and RunZoomed rely on this order.
    std::unique_ptr<CProbeWrapper> wrapper;

    explicit sCamera(CObject* owner)
        : raw("Raw", owner, kRawBuffers, 1, kRawSizes, kAlignments),
          meta("Meta", owner, kMetaBuffers, 1, kMetaSizes, kAlignments),
          host("Host", owner, kHostBuffers, 1, kHostSizes, kAlignments),
          main("Main", owner, 8) {
      main.AttachFilter(owner);
    }
    irisk::CImageCaptureCore& Core() const { return *wrapper->Core(0); }
    // The wrapper runs first, then the pools and the output are bound, and only then does the
    // channel start, so no frame is made without a place to go. Each later step is tried only if
    // the one before it succeeded; on false the caller just drops the camera.
    bool Start(CObject* owner) {
      wrapper = std::make_unique<CProbeWrapper>(owner);
      wrapper->Run();
      irisk::CImageCaptureCore& core = Core();
      core.BindBufferPool(0, 0, irisk::CImageCaptureCore::kPoolRaw, &raw);
      core.BindBufferPool(0, 0, irisk::CImageCaptureCore::kPoolMeta, &meta);
      core.BindBufferPool(0, 0, irisk::CImageCaptureCore::kPoolHostMeta, &host);
      core.BindOutput(0, 0, irisk::CImageCaptureCore::kOutputMain, &main);
      wrapper->ChannelStartAsync(0);
      return wrapper->WaitForAsyncStartDone(0) == 0 && core.CaptureStart(0) == 0 &&
             core.StreamingStart(0) == 0;
    }
    /// Stops the camera and gives back what is left on the output.
    void Stop() {
      // The stop comes before the drain: frames could still reach the output until it returns, and
      // draining first would leave their buffers behind.
      Core().CaptureStop(0, kForever);
      Drain();
    }
    void Drain() {
      vrmMsg message;
      while (main.Pend(&message, kNoWait) == 0) {
        Release(message);
      }
    }
    static void Release(const vrmMsg& message) {
      for (uint64_t i = 0; i < message.buffers.count; ++i) {
        // A frame may leave places in its list empty, so null entries are passed over.
        if (message.buffers.list[i] != nullptr) {
          message.buffers.list[i]->Release();
        }
      }
    }
  };

  // Takes the frames wanted, the frame after which to zoom, the crop size and the zoom's sequence
  // number. Answers with the frames taken, the first frames that show the new sensor window, the
  // sequence number and the new input size, then the last window seen and the count of frames in
  // order.
  int RunZoomed(Command& command) {
    const uint64_t wanted = command.words[0];
    const uint64_t zoomAfter = command.words[1];
    // Width is in the low 16 bits and height in the next 16: 0x02000280 means 640 by 512.
    const auto width = static_cast<uint32_t>(command.words[2] & 0xFFFF);
    const auto height = static_cast<uint32_t>(command.words[2] >> 16 & 0xFFFF);
    const auto sequence = static_cast<uint32_t>(command.words[3]);
    sCamera camera(this);
    if (!camera.Start(this)) {
      return -1;
    }
    // What the controller sends for a zoom that crops the sensor: the window and the crops
    // after it, flagged for the next frame.
    irisk::sZoomParam zoom{};
    zoom.partChanged[irisk::kZoomPartSensorCrop] = 1;
    zoom.sensorCrop = {0, 0, width, height};
    zoom.partChanged[irisk::kZoomPartFrontEndCrop] = 1;
    zoom.frontEndCrop = {0, 0, width, height};
    zoom.sequence = sequence;
    // Frame 0 is a valid answer, so all ones stands for a change that was not seen.
    constexpr uint64_t kNever = ~uint64_t{0};
    uint64_t taken = 0;
    uint64_t ordered = 0;
    uint64_t firstWindow = kNever;
    uint64_t firstSequence = kNever;
    uint64_t firstInput = kNever;
    uint64_t lastWindow = 0;
    vrmMsg message;
    // Also ends when no frame comes within the wait; the command still succeeds, and taken below
    // wanted tells of it.
    while (taken < wanted && camera.main.Pend(&message, kFrameWait) == 0) {
      const CBuffer* metadata = message.buffers.list[1];
      if (metadata != nullptr) {
        const auto& frame = *metadata->Data<irisk::sMetaData>();
        const auto sensorWidth = static_cast<uint32_t>(frame.pdaf.sensorCrop[2]);
        const auto sensorHeight = static_cast<uint32_t>(frame.pdaf.sensorCrop[3]);
        // Numbers are compared with the frames taken so far, so after one lost frame the later
        // ones no longer match. The first-seen results use matching frames only, which makes them
        // true frame numbers.
        const bool inOrder = frame.frameCount == taken;
        ordered += inOrder ? 1 : 0;
        if (inOrder && firstWindow == kNever && sensorWidth == width && sensorHeight == height) {
          firstWindow = taken;
        }
        if (inOrder && firstSequence == kNever && frame.zoomSequence == sequence) {
          firstSequence = taken;
        }
        if (inOrder && firstInput == kNever && frame.algo.inputRect.width == width &&
            frame.algo.inputRect.height == height) {
          firstInput = taken;
        }
        // Packed like the size in words[2], and updated for frames out of order too.
        lastWindow = sensorWidth | uint64_t{sensorHeight} << 16;
      }
      // The metadata lies in one of these buffers, so it has to be read before this release.
      sCamera::Release(message);
      // Sent once, after frame zoomAfter is taken: 3 means after the fourth frame. If zoomAfter is
      // not below wanted, no zoom is sent.
      if (taken == zoomAfter && camera.Core().ZoomUpdate(0, &zoom) != 0) {
        // Gives back the frames still on the output before the camera is destroyed.
        camera.Stop();
        return -1;
      }
      ++taken;
    }
    camera.Stop();
    camera.wrapper.reset();
    command.words[0] = taken;
    command.words[1] = firstWindow;
    command.words[2] = firstSequence;
    command.words[3] = firstInput;
    command.words[4] = lastWindow;
    command.words[5] = ordered;
    return 0;
  }

  /// words[0] frames -> frames taken, frames of 10 buffers with a raw buffer, frames numbered in
  /// order from 0 with their host metadata, the mean period in ms, ms from the stop to its answer
  /// past the next frame done, and 1 when every pool was full again.
  int Run(Command& command) {
    const uint64_t wanted = command.words[0];
    sCamera camera(this);
    if (!camera.Start(this)) {
      return -1;
    }
    uint64_t taken = 0;
    uint64_t whole = 0;
    uint64_t ordered = 0;
    uint64_t first = 0;
    uint64_t last = 0;
    vrmMsg message;
    while (taken < wanted && camera.main.Pend(&message, kFrameWait) == 0) {
      last = Now();
      // Keeps the time of the first frame; later passes leave it alone.
      first = taken == 0 ? last : first;
      CBuffer* const* list = message.buffers.list;
      whole += message.buffers.count == 10 && list[0] != nullptr;
      if (list[1] != nullptr && list[2] != nullptr &&
          list[1]->Data<irisk::sMetaData>()->frameCount == taken &&
          list[2]->Data<irisk::sCIspMetaDataShared>()->version == irisk::kHostMetaVersion) {
        ++ordered;
      }
      sCamera::Release(message);
      ++taken;
    }
    const uint64_t asked = Now();
    // Stops the core directly and not through Stop, so that the measured time leaves out the
    // drain.
    camera.Core().CaptureStop(0, kForever);
    const uint64_t stopped = Now() - asked;
    camera.Drain();
    // Checked after the drain, since frames waiting on the output still hold buffers. A count
    // below the pool's size means that a buffer has not come back.
    const bool full = camera.raw.BufferInPoolGet() == kRawBuffers &&
                      camera.meta.BufferInPoolGet() == kMetaBuffers &&
                      camera.host.BufferInPoolGet() == kHostBuffers;
    camera.wrapper.reset();
    command.words[0] = taken;
    command.words[1] = whole;
    command.words[2] = ordered;
    // Frames span one period fewer than their number: four frames from 100 to 400 ms give 300 / 3
    // = 100. With fewer than two frames there is no period, and the test avoids a division by
    // zero.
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
