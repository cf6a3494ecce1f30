// The dual-front pair's frames: how the two cameras' frame events become events of the master and
// slave machines, how camera 1 is started as a slave of camera 0, how each synchronised frame of
// camera 0 is paired with an infrared exposure update of camera 1, and the watchdog that catches a
// lost slave frame end.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "base/arithmetic.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/capture/gen12/CImageCaptureWexaDualFront.h"
#include "irisk/capture/gen12/CImageCaptureWexaStub.h"
#include "irisk/geometry/distortion/CDistMultiDrv.h"
#include "irisk/records/ae_metadata.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint16_t kIrModeSynchronised = 0x101;
constexpr uint16_t kIrFlagHeldRequest = 0x100;
constexpr uint16_t kIrFlagMode2 = 0x4000;
constexpr uint16_t kIrFlagFrameLength = 0x2 | 0x10;
constexpr uint16_t kIrModeRepeating = 3;
constexpr uint16_t kIrModeBracket = 5;

}  // namespace

void CImageCaptureWexaDualFront::SessionEntryWrite(uint64_t camera) {
  CImageCaptureWexaStub* stub = cameras_[camera];
  if (stub == nullptr) {
    return;
  }
  sCICSessionEntry& entry = stub->sessionEntry_;
  const uint32_t frames = stub->OutputFrames();
  if (frames == 0 || frames == 0xFFFFFFFF) {
    entry.channel = static_cast<uint32_t>(stub->Channel());
    const CImageCaptureWexaStub* clock = cameras_[clockMaster_];
    if (syncMode_ == 0) {
      entry.masterCamera = 255;
      entry.clockMasterCamera = 255;
      entry.clockMasterFrame = 0;
    } else {
      entry.masterCamera = static_cast<uint8_t>(exposureMaster_);
      entry.clockMasterCamera = static_cast<uint8_t>(clockMaster_);
      entry.clockMasterFrame = clock != nullptr ? clock->OutputFrames() : 0;
    }
    entry.configuration = static_cast<uint8_t>(stub->configuration_);
  }
  entry.syncMode = static_cast<uint8_t>(syncMode_);
  entry.frameCount = frames == 0xFFFFFFFF ? 0 : frames;
  entry.frameSkipInterval = stub->roleWord_;
  entry.reserved = 0;
}

void CImageCaptureWexaDualFront::OutgoingFrameTag(uint64_t camera) {
  CImageCaptureWexaStub* stub = cameras_[camera];
  if (stub == nullptr || stub->meta_ == nullptr) {
    return;
  }
  // The frames of one synchronised pass carry one tag, by which the later stages pair them.
  stub->meta_->frameCountWord = stub->syncTag_;
}

int CImageCaptureWexaDualFront::SignalProcessor(vrm::Semaphore signal) {
  if (signal == watchdogSemaphore_) {
    ++watchdogExpiries_;
    Post(master_, kEvSlaveIdleOrTimer);
    return 0;
  }
  uint64_t c = 0;
  eQuilSignal role = kQuilSignals;
  if (!Classify(signal, &c, &role)) {
    return CImageCaptureWrapper::SignalProcessor(signal);
  }
  CImageCaptureWexaStub* a = A();
  CImageCaptureWexaStub* b = B();
  const bool isA = c == kSyncMaster;
  auto process = [](CImageCaptureWexaStub* stub, vrm::Semaphore s) {
    return CameraSignal(stub, s);
  };

  if (role == kQuilSignalRisingVsync) {
    if (isA) {
      if (MasterState() != kMasterIdle) {
        Post(master_, kEvMasterRisingVsync);
      }
    } else {
      // A new frame of camera 1: its end is still to come.
      ++slaveFrame_;
      if (SlaveState(kSlave) == kSlaveArmed) {
        Post(master_, kEvSlaveFirstRising);
      }
      if (SlaveState(kSlave) != kSlaveIdle) {
        Post(records_[kSlave].machine, kEvSlaveRisingVsync);
      }
    }
  }

  if (syncMode_ == 0) {
    if (role == kQuilSignalFallingVsync) {
      if (isA) {
        if (MasterState() != kMasterIdle) {
          Post(master_, kEvMasterFrameEndFree);
        }
      } else if (SlaveState(kSlave) != kSlaveIdle) {
        Post(records_[kSlave].machine, kEvSlaveFrameEndFree);
      }
      SessionEntryWrite(c);
    } else if (role == kQuilSignalFrameDoneTimeout && !cameras_[c]->ReplayActive()) {
      VRM_ERROR("%s: \33[31mFrame done timeout!\33[0m frameCount = %d", cameras_[c]->Name(),
                static_cast<int>(cameras_[c]->OutputFrames()));
      if (CImageSensor* sensor = cameras_[c]->Sensor()) {
        sensor->EventDump();
      }
    }
    const int result = CImageCaptureWrapper::SignalProcessor(signal);
    // The exposure master's new frame record takes the front lens model, when channel 2's
    // tuning asks for the ultra-wide correction.
    if (role == kQuilSignalRisingVsync && c == exposureMaster_ && UltraWideCorrection() &&
        CDistMultiDrv::ms_distMultiDrv != nullptr) {
      DistortionMetaUpdate(c);
    }
    return result;
  }

  switch (role) {
    case kQuilSignalRisingVsync:
      if (c == exposureMaster_) {
        ApplySynchronizedZoom();
      }
      return process(cameras_[c], signal);
    case kQuilSignalFallingVsync:
      if (isA) {
        if (b != nullptr && b->Sensor() != nullptr && !b->Sensor()->IsStreamingGet()) {
          records_[kSlave].firstRisingSeen = 0;
          records_[kSlave].following = 0;
        }
        const int result = process(a, signal);
        const int state = MasterState();
        if (state == kMasterSynchronised || state == kMasterSlaveFirst) {
          // Camera 1's frame ends with camera 0's: the frame whose own end came before and waits,
          // which may be the one before the frame that camera 1 runs now, or else the one it runs.
          static_cast<void>(SlaveFrameEndRun(slaveFrameEndHeld_ ? slaveFrameHeld_ : slaveFrame_));
        } else if (state == kMasterDone) {
          Post(records_[kSlave].machine, kEvMasterProcessed);
        }
        SessionEntryWrite(kSyncMaster);
        SessionEntryWrite(kSlave);
        return result;
      } else {
        Post(records_[kSlave].machine, kEvSlaveFrameEnd);
        int result = 0;
        switch (SlaveState(kSlave)) {
          case kSlaveWaiting:
            // Camera 1's frame end came before camera 0's frame was done. Unless camera 0's frame
            // end has run it already, it waits for camera 0's frame end.
            slaveFrameEndHeld_ = slaveFrameEnded_ != slaveFrame_;
            slaveFrameHeld_ = slaveFrame_;
            Post(master_, kEvSlaveFrameEndWaiting);
            return 0;
          case kSlaveSynchronised:
            // After camera 0's frame was done; camera 0's frame end may have run it already.
            result = SlaveFrameEndRun(slaveFrame_);
            Post(master_, kEvSlaveFrameEndAfterMaster);
            break;
          case kSlaveIdle:
            result = process(b, signal);
            Post(master_, kEvSlaveIdleOrTimer);
            break;
          default:
            break;
        }
        if (!b->ReplayActive()) {
          WatchdogStart();
        }
        return result;
      }
    case kQuilSignalFrameDone:
      if (isA) {
        const int result = process(a, signal);
        const int before = MasterState();
        Post(master_, kEvMasterFrameDone);
        if (before != kMasterIdle) {
          Post(records_[kSlave].machine, kEvMasterProcessed);
        }
        const int now = MasterState();
        if (now == kMasterSynchronised || now == kMasterSlaveFirst) {
          Post(records_[kSlave].machine, kEvMasterDoneSlaveWaits);
          OutgoingFrameTag(kSlave);
        }
        OutgoingFrameTag(kSyncMaster);
        return result;
      } else {
        const int result = process(b, signal);
        OutgoingFrameTag(kSlave);
        OutgoingFrameTag(kSyncMaster);
        return result;
      }
    case kQuilSignalFrameDoneTimeout:
      if (!cameras_[c]->ReplayActive()) {
        VRM_ERROR("%s: SYNC \33[31m Frame done timeout!\33[0m frameCount = %d", cameras_[c]->Name(),
                  static_cast<int>(cameras_[c]->OutputFrames()));
        for (CImageCaptureWexaStub* stub : {a, b}) {
          if (stub != nullptr && stub->Sensor() != nullptr) {
            stub->Sensor()->EventDump();
          }
        }
      }
      return CImageCaptureWrapper::SignalProcessor(signal);
    default:
      return CImageCaptureWrapper::SignalProcessor(signal);
  }
}

void CImageCaptureWexaDualFront::SlaveFrameEndRelease() {
  // Only a frame end that was held back.
  if (slaveFrameEndHeld_) {
    static_cast<void>(SlaveFrameEndRun(slaveFrameHeld_));
  }
}

int CImageCaptureWexaDualFront::SlaveFrameEndRun(uint32_t frame) {
  // Camera 1's frame end runs once a frame: a second run would take its flash and context
  // sequences, and its capture machine, a frame further than the sensor went.
  CImageCaptureWexaStub* b = B();
  slaveFrameEndHeld_ = false;
  if (frame == slaveFrameEnded_ || b == nullptr) {
    return 0;
  }
  slaveFrameEnded_ = frame;
  return CameraSignal(b, b->Signal(kQuilSignalFallingVsync));
}

uint32_t CImageCaptureWexaDualFront::MasterSlaveSynchronousUpdate(uint64_t camera) {
  ++groupFrameCounter_;
  CImageCaptureWexaStub* stub = cameras_[camera];
  CImageCaptureWexaStub* b = B();
  if (stub == nullptr) {
    return 0;
  }
  // An infrared record without update flags holds nothing to queue.
  auto queue = [](CImageCaptureWexaStub* target, sAEMetaData* record) {
    if (record->flags != 0) {
      target->AEUpdateSplitAndEnque(record, true, nullptr, nullptr, nullptr);
    }
  };
  if (MasterState() == kMasterIdle || syncMode_ == 0) {
    queue(stub, &stub->irExposure_);
    return 0;
  }
  // The slave starts at the master's first synchronised frame done, at its own mode's rate in
  // mode 2, else a little faster than the master so that the master's sync paces it.
  if (b != nullptr && b->IsStreaming() && b->Sensor() != nullptr &&
      !b->Sensor()->IsStreamingGet()) {
    slaveStarting_ = 1;
    uint32_t rate = stub->FrameRate() + stub->FrameRate() / 32;
    if (syncMode_ == 2) {
      if (const sCImageSensorConfig* mode = b->SensorConfig()) {
        rate = mode->maxFrameRate;
      }
    }
    b->StartStreamingSlaveVUpdate(rate);
    records_[kSlave].firstRisingSeen = 0;
    records_[kSlave].slaveStarting = 1;
    if (stub->Sensor() != nullptr) {
      b->irExposure_.frameLengthLines = stub->Sensor()->TotalVSizeGet();
    }
    if (CImageCaptureWexaStub* clock = cameras_[clockMaster_];
        clock != nullptr && clock->meta_ != nullptr) {
      clock->meta_->sensorFrameLength = clock->meta_->ae.frameLengthLines;
    }
    Post(records_[kSlave].machine, kEvSlaveStarting);
    WatchdogStart();
  }
  if (slaveStarting_ != 0) {
    return 0;
  }
  if (b != nullptr) {
    records_[kSlave].slaveRisingVsyncTime = b->lastRisingVsync_;
  }
  // A held bracket runs on this camera now, its frames counted down from here.
  sAEMetaDataExt* request = BracketRequest();
  if (request == nullptr) {
    stub->irModeWord_ = kIrModeSynchronised;
    stub->irExposure_.aeControlMode = kIrModeSynchronised;
    queue(stub, &stub->irExposure_);
  } else {
    records_[camera].countdown = framesPerCapture_;
    const uint64_t tag =
        bracketRequest_.buffer != nullptr ? vrm::CBufferPool::TagGet(bracketRequest_.buffer) : 0;
    stub->AeControl(tag, request, true);
  }
  uint32_t n = stub->thirdRoleCounter_ == 0 || records_[camera].countdown != 0 ? 1 : 0;
  const bool bothStream = b != nullptr && stub->IsStreaming() && b->IsStreaming();
  if (bothStream && (syncMode_ == 1 || syncMode_ == 2) && b != stub) {
    if (request != nullptr) {
      records_[kSlave].countdown = framesPerCapture_;
      ProcessBracketingRequest(camera, b, request);
    }
    const bool empty = stub->irExposure_.flags == 0;
    if (!empty || request != nullptr || records_[kSlave].irRequestPending != 0) {
      sAEMetaData& record = b->irExposure_;
      record.flags = static_cast<uint16_t>((request != nullptr ? kIrFlagHeldRequest : 0) |
                                           (syncMode_ == 2 ? kIrFlagMode2 : 0));
      if (syncMode_ == 1 && stub->Sensor() != nullptr && b->Sensor() != nullptr) {
        record.flags |= kIrFlagFrameLength;
        record.frameLengthLines = SlaveFrameLength(stub, b, stub->Sensor()->TotalVSizeGet());
      }
      b->irModeWord_ = request != nullptr ? kIrModeBracket : kIrModeRepeating;
      record.aeControlMode = b->irModeWord_;
      b->AEUpdateRepeatingIRVsize(&record);
      records_[kSlave].slaveStarting = 0;
      records_[kSlave].irRequestPending = 0;
    }
  }
  if (b != nullptr &&
      ((b->thirdRoleCounter_ == 0 && !b->sifrActive_) || records_[kSlave].countdown != 0)) {
    ++n;
  }
  stub->irExposure_.flags = 0;
  if (b != nullptr) {
    b->irExposure_.flags = 0;
  }
  // The bracket has been handed out: its buffer goes back to the exposure filter's pool.
  ResultDrop(bracketRequest_);
  return n;
}

void CImageCaptureWexaDualFront::BufferProcessor(uint64_t pin, uint64_t count,
                                                 vrm::CBuffer** buffers, uint64_t length,
                                                 void* payload) {
  const uint64_t camera = pin / kInputsPerCamera;
  const uint64_t input = pin % kInputsPerCamera;
  if (input == CImageCaptureQuil::kPinExposure) {
    CImageCaptureQuil::InputPayloadLocate(count, buffers, &payload, &length);
  }
  if (input == CImageCaptureQuil::kPinExposure && camera < kCameras && payload != nullptr &&
      length >= sizeof(sAEMetaData)) {
    sCameraRecord& record = records_[camera];
    const auto* result = static_cast<const sAEMetaData*>(payload);
    const bool running = MasterState() != kMasterIdle || SlaveState(camera) != kSlaveIdle;
    if (syncMode_ == 0 && running && result->flags != 0) {
      // Held until the capture's sync exit.
      record.heldFlags = result->flags;
      ResultHold(record.held, camera, count, buffers, length, payload);
      return;
    }
    if (syncMode_ != 0 && result->bracketing != 0 && length >= sizeof(sAEMetaDataExt)) {
      // The pair's bracketed capture, run at the next synchronised frame. A bracket still held
      // was overtaken by this one: its buffer goes back unused.
      ResultDrop(bracketRequest_);
      ResultHold(bracketRequest_, camera, count, buffers, length, payload);
      const auto* bracket = static_cast<const sAEMetaDataExt*>(payload);
      framesPerCapture_ = uint64_t{bracket->ae.eitEntryCount} + bracket->stretchedFrames + 1;
      return;
    }
  }
  CImageCaptureWrapper::BufferProcessor(pin, count, buffers, length, payload);
}

}  // namespace irisk
