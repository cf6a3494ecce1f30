// The capture stub: a generation-12 capture filter served by its wrapper's task.

#include "irisk/capture/gen12/CImageCaptureWexaStub.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/arithmetic.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/capture/gen12/CImageCaptureWrapper.h"
#include "irisk/drivers/frontend/CDMADrv.h"
#include "irisk/drivers/frontend/CDMADrvWexa.h"
#include "irisk/drivers/frontend/CSensorInterface.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint64_t kReplayInput = 0x2'2B89'00E8;
constexpr uint64_t kReplayInputStride = 0x48;
constexpr uint64_t kBankStride = 0x100000;
/// The property word that a stub clears: the filter's sync-mode property runs free.
constexpr uint32_t kPropertySyncMode = 1331;
constexpr uint16_t kSlowReadoutLines = 8;

}  // namespace

CImageCaptureWexaStub::CImageCaptureWexaStub(const char* name, vrm::CObject* parent, int priority,
                                             uint64_t channel, uint64_t sensorInterface,
                                             CImageCaptureWrapper* wrapper)
    : CImageCaptureWexa(name, parent, priority, channel, false), wrapper_(wrapper) {
  if (uint32_t* word = PropertyWord(kPropertySyncMode)) {
    *word = 0;
  }
  useCapturePrepTask_ = true;
  sifIndex_ = static_cast<int32_t>(sensorInterface);
  heldExposure_ = {};
}

CImageCaptureWexaStub::~CImageCaptureWexaStub() {
  if (ownedReplayInput_ != nullptr) {
    if (devices_[kDeviceSifDmaInput] == ownedReplayInput_) {
      devices_[kDeviceSifDmaInput] = nullptr;
    }
    delete ownedReplayInput_;
  }
}

uint64_t CImageCaptureWexaStub::CameraIndex() const { return channel_ - wrapper_->FirstChannel(); }

int CImageCaptureWexaStub::Cmd(vrm::sCIOObjectCmd* command, int timeout) {
  const uint64_t camera = CameraIndex();
  std::memcpy(command->arguments, &camera, sizeof camera);
  return wrapper_->Cmd(command, timeout);
}

int CImageCaptureWexaStub::Cmd(vrm::sCIOObjectCmd* command, vrm::Semaphore reply) {
  const uint64_t camera = CameraIndex();
  std::memcpy(command->arguments, &camera, sizeof camera);
  return wrapper_->Cmd(command, reply);
}

vrm::Task CImageCaptureWexaStub::ServingTask() const { return wrapper_->TaskGet(); }

vrm::sDeferredCmd CImageCaptureWexaStub::CmdDeferringRequest() {
  return wrapper_->CameraDeferral();
}

void CImageCaptureWexaStub::CmdAcknowledge(const vrm::sDeferredCmd& command, int status) {
  // The deferred start's own answer is the waiter's too: a start given up fails its wait.
  const bool start = !deferredStart_.IsEmpty() && command.command == deferredStart_.command &&
                     command.serial == deferredStart_.serial;
  wrapper_->CameraAcknowledge(command, status);
  StartWaiterRelease(start ? status : 0);
}

void CImageCaptureWexaStub::CmdAcknowledge() {
  wrapper_->CameraAcknowledgeCurrent();
  StartWaiterRelease(0);
}

void CImageCaptureWexaStub::StartWaiterHold(const vrm::sDeferredCmd& waiter) {
  if (!startWaiter_.IsEmpty()) {
    wrapper_->CameraAcknowledge(std::exchange(startWaiter_, {}), 0);
  }
  startWaiter_ = waiter;
}

void CImageCaptureWexaStub::StartWaiterRelease(int status) {
  // The deferred start ends in an acknowledgement of its own (the start's, or the stop's that
  // gave it up), after which the flag is clear.
  if (!startWaiter_.IsEmpty() && !deferredStreamingStart_) {
    wrapper_->CameraAcknowledge(std::exchange(startWaiter_, {}), status);
  }
}

int CImageCaptureWexaStub::BindInput(uint64_t, uint64_t port, uint64_t input, vrm::CPipe* pipe) {
  return wrapper_->BindInput(CameraIndex(), port, input, pipe);
}

int CImageCaptureWexaStub::BindOutput(uint64_t, uint64_t port, uint64_t output, vrm::CPipe* pipe) {
  return wrapper_->BindOutput(CameraIndex(), port, output, pipe);
}

int CImageCaptureWexaStub::BindBufferPool(uint64_t, uint64_t port, uint64_t index,
                                          vrm::CBufferPool* pool) {
  return wrapper_->BindBufferPool(CameraIndex(), port, index, pool);
}

void CImageCaptureWexaStub::InstallDevices() {
  // Every other device comes from the wrapper; only the replay input is the camera's own.
  if (devices_[kDeviceSifDmaInput] != nullptr) {
    return;
  }
  const auto k = static_cast<uint64_t>(ReplayGetDMAInputIndex());
  const uint64_t first = kReplayInput + kReplayInputStride * k;
  const uint64_t second = first + kBankStride;
  const bool straight = channel_ == 0 || channel_ == 3;
  auto* input =
      new CDMADrvWexaSrc("SIFDMAIn", this, straight ? first : second, straight ? second : first);
  ownedReplayInput_ = input;
  devices_[kDeviceSifDmaInput] = input;
}

void CImageCaptureWexaStub::NewFrameProcessing(eStreamingMode mode) {
  skip_ = wrapper_->CameraStatusGet(CameraIndex());
  if (skip_ != 0) {
    CImageCaptureQuil::NewFrameProcessing(mode);
    cycleCounter_ = 0;
  } else if (cycleCounter_ != 0) {
    CImageCaptureQuil::NewFrameProcessing(static_cast<eStreamingMode>(0));
  } else {
    CImageCaptureQuil::NewFrameProcessing(cycleLength_ != 0 ? mode
                                                            : static_cast<eStreamingMode>(0));
  }
  if (wrapper_->SyncMode() != 0 && sensor_ != nullptr) {
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t cx = 0;
    uint16_t cy = 0;
    sensor_->ReadOutOffsetGet(&x, &y, 0xFFFFFFFF);
    sensor_->SensorDigitalCropGet(&cx, &cy);
    const sCImageSensorConfig* config = SensorConfig();
    const uint16_t sensorWidth = config != nullptr ? config->width : width_;
    if (cycleCounter_ != 0) {
      // A frame between two full frames reads out only 8 lines.
      if (CSensorInterface* sif = Interface()) {
        sif->Enable(false, true);
      }
      sensor_->ReadOutSizeSet(true, 0, static_cast<uint16_t>(sensorWidth - 1), y,
                              static_cast<uint16_t>(y + kSlowReadoutLines - 1), kSlowReadoutLines,
                              true);
      if (meta_ != nullptr) {
        meta_->crop[0] = 0;
        meta_->crop[1] = y;
      }
    } else {
      const uint16_t x0 = procWindow_[0];
      const uint16_t y0 = procWindow_[1];
      const uint16_t w = procWindow_[2];
      const uint16_t h = procWindow_[3];
      // The readout starts early by the sensor's digital crop, which the sensor then takes off,
      // and ends where the processing window ends: the frame delivered is the window itself.
      const auto left = static_cast<uint16_t>(x + x0 - cx);
      const auto top = static_cast<uint16_t>(y + y0 - cy);
      sensor_->ReadOutSizeSet(true, left, static_cast<uint16_t>(x + x0 + w - 1), top,
                              static_cast<uint16_t>(y + y0 + h - 1), h, false);
      if (meta_ != nullptr) {
        meta_->crop[0] = left;
        meta_->crop[1] = top;
      }
    }
  }
  if (sensor_ != nullptr) {
    sensor_->UpdateQuietTime();
  }
  previousCycleCounter_ = cycleCounter_;
  ++cycleCounter_;
  if (cycleCounter_ == cycleLength_ || cycleLength_ == 0) {
    cycleCounter_ = 0;
  }
}

int CImageCaptureWexaStub::StartStreamingSlave(uint32_t frameLength, uint32_t exposure,
                                               uint32_t gain) {
  const sCImageSensorConfig* mode = SensorConfig();
  if (mode == nullptr) {
    return -1;
  }
  // A mode without a line length or lines gives no rate; the stop timer then does not run.
  const uint64_t product = uint64_t{mode->lineLength} * frameLength;
  const auto rate = static_cast<uint16_t>(std::min<uint64_t>(
      base::DivideOrZero<uint64_t>(uint64_t{mode->pixelRate} * 256, product), 0xFFFF));
  frameRate_ = rate;
  currentFrameRate_ = rate;
  if (meta_ != nullptr) {
    meta_->frameRate = rate;
    meta_->ae.exposureClocks = exposure;
    meta_->ae.exposureTimeUs = static_cast<uint32_t>(
        base::DivideOrZero<uint64_t>(uint64_t{exposure} * 1000000, mode->pixelRate));
    meta_->ae.analogGain = static_cast<uint16_t>(gain);
    meta_->ae.frameLengthLines = frameLength;
    UpdaetAEParameters(&heldExposure_, &meta_->ae);
  }
  const int result = StartDeviceStreaming(frameLength, exposure, static_cast<uint16_t>(gain));
  if (StartIsSignalled()) {
    Post(result == 0 ? quil::evStreamingStarted : quil::evStreamingStartFailed);
  }
  if (sensor_ != nullptr && sensor_->IsSimulated() && sensor_->IsStreamingGet()) {
    sensor_->StreamingStartSimulate();
  }
  vrm::os::TimerStop(watchdog_);
  if (rate != 0) {
    const uint64_t ms = uint64_t{stopTimeoutMultiplier_} * (256000 / rate);
    vrm::os::TimerStart(watchdog_, static_cast<int>(std::min<uint64_t>(ms, INT32_MAX)), 0,
                        Signal(kQuilSignalFrameDoneTimeout));
  }
  return result;
}

void CImageCaptureWexaStub::UpdaetAEParameters(sAEMetaData* target, const sAEMetaData* source) {
  target->frameLengthLines = source->frameLengthLines;
  target->exposureClocks = source->exposureClocks;
  target->exposureTimeUs = source->exposureTimeUs;
  target->analogGain = source->analogGain;
  target->ispGain = source->ispGain;
  target->sensorDigitalGain = source->sensorDigitalGain;
  target->gainAux = source->gainAux;
  target->ratioB = source->ratioB;  // the binning gain factor
  target->hdrRatio = source->hdrRatio;
  target->ratioA = source->ratioA;
}

int CImageCaptureWexaStub::CaptureDataStartExecute(unsigned rateOffset, bool restart) {
  const int result = CImageCaptureQuil::CaptureDataStartExecute(rateOffset, restart);
  if (meta_ != nullptr) {
    UpdaetAEParameters(&heldExposure_, &meta_->ae);
  }
  heldExposure_.flags = 0;
  return result;
}

int CImageCaptureWexaStub::AEUpdateSplitAndEnque(sAEMetaData* result, bool immediate,
                                                 sUpdateUnit* flashUnit, unsigned* tag,
                                                 sUpdateUnit* strobeUnit) {
  if (wrapper_->SyncMode() == 0 || immediate) {
    return CImageCaptureQuil::AEUpdateSplitAndEnque(result, immediate, flashUnit, tag, strobeUnit);
  }
  // While the pair is synchronised an update waits for the wrapper; one without flags is dropped.
  if (result != nullptr && result->flags != 0) {
    heldExposure_ = *result;
  }
  return 0;
}

}  // namespace irisk
