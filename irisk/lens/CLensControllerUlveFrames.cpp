// The lens controller's input pins: each channel's frames with their metadata (input 0), the
// motion link's samples (1) and the focus filter's requests (3); and the data messages of input 0,
// which switch the stabiliser's mode for a flash frame. Every buffer that arrives is released
// here, whatever became of its contents.

#include <algorithm>
#include <cstdint>

#include "irisk/abi/host_metadata.h"
#include "irisk/bases/controller_trace.h"
#include "irisk/drivers/lens/CLensCtrlAfDrv.h"
#include "irisk/drivers/lens/CLensCtrlDrv.h"
#include "irisk/lens/CLensController.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/motion_records.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

constexpr uint32_t kTraceBufferIn = 275;  // KTRACE_EVENT_CBESBUFFERIN

// The frame input's slots, as the capture filters fill them.
enum eFrameSlot : uint64_t {
  kSlotFrame = 1,  // the frame's sMetaData
  kSlotHost = 2,   // its host metadata
  kSlotAfPrevious = 3,
  kSlotAfCurrent = 4,
  kSlotHostSecond = 5,  // a second host metadata record
  kFrameSlots = 6,
};

vrm::CBuffer* Slot(vrm::CBuffer** buffers, uint64_t count, uint64_t slot) {
  return slot < count ? buffers[slot] : nullptr;
}

// A buffer counts only with a payload.
template <typename T>
T* PayloadOf(vrm::CBuffer* buffer) {
  return buffer != nullptr && buffer->PlaneCount() != 0 ? buffer->Data<T>() : nullptr;
}

// The data message of input 0: a stabiliser mode and whether the switch to it begins or ends.
struct sModeSwitchMessage {
  uint32_t mode;
  uint8_t enter;
};

}  // namespace

void CLensControllerUlve::BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers,
                                          uint64_t /*length*/, void* /*payload*/) {
  TraceEventMark(kTraceBufferIn);
  const uint64_t channel = input / kInputsPerChannel;
  const uint64_t pin = input % kInputsPerChannel;
  if (channel < kChannels) {
    CLensCtrlDrv* driver = lensCtrlDrv_[channel];
    CLensCtrlAfDrv* af = afDrv_[channel];
    if (pin == kInputFrame) {
      FrameInput(channel, buffers, count);
    } else if (pin == kInputMotion) {
      const auto* record = PayloadOf<const sMotionDataMeta>(Slot(buffers, count, 0));
      if (af != nullptr) {
        af->MotionDataProcess(record);
      }
      if (driver != nullptr) {
        driver->MotionDataProcess(record, apsMotionProcessing_[channel] != 0,
                                  oisMotionProcessing_[channel] != 0);
      }
    } else if (pin == kInputAfControl) {
      vrm::CBuffer* request = Slot(buffers, count, 0);
      if (af != nullptr && request != nullptr && request->PlaneCount() != 0) {
        af->AfControl(request->Payload(), request->Data<void>());
      }
    }
  }
  for (uint64_t i = 0; i < count; ++i) {
    if (buffers[i] != nullptr) {
      buffers[i]->Release();
    }
  }
}

void CLensControllerUlve::FrameInput(uint64_t channel, vrm::CBuffer** buffers, uint64_t count) {
  CLensCtrlDrv* driver = lensCtrlDrv_[channel];
  CLensCtrlAfDrv* af = afDrv_[channel];
  vrm::CBuffer* frameBuffer = Slot(buffers, count, kSlotFrame);
  auto* frame = PayloadOf<sMetaData>(frameBuffer);
  vrm::CBuffer* hostBuffer = Slot(buffers, count, kSlotHost);
  vrm::CBuffer* secondBuffer = Slot(buffers, count, kSlotHostSecond);
  auto* host = PayloadOf<sCIspMetaDataShared>(hostBuffer);
  auto* second = PayloadOf<sCIspMetaDataShared>(secondBuffer);
  vrm::CBuffer* afPrevious = Slot(buffers, count, kSlotAfPrevious);
  vrm::CBuffer* afCurrent = Slot(buffers, count, kSlotAfCurrent);

  if (af != nullptr && !af->Started() && frame != nullptr && af->FocusStart(frameBuffer) != 0) {
    VRM_ERROR_AT(debugLevel_, "%s: %s: focus start failed", Name(), "BufferProcessor");
  }
  if (driver != nullptr) {
    driver->ProcessFVSync();
    if (frame != nullptr) {
      driver->UpdateInternalMetaData(frame);
    }
    if (host != nullptr) {
      driver->UpdateHostMetaData(host, hostBuffer->Size(), lastFvSync_[channel]);
      if (second != nullptr) {
        driver->CopyHostMetaData(second, secondBuffer->Size(), host, hostBuffer->Size());
      }
    }
    driver->NewFrame(frame);
  } else {
    VRM_WARNING_AT(debugLevel_, "LensC (ch %zu): previous frame not done yet, input dropped",
                   static_cast<size_t>(channel));
  }
  if (af != nullptr && af->Started() && afPrevious != nullptr && afCurrent != nullptr &&
      af->UpdateInternalMetaData(afPrevious, afCurrent) == 0 && host != nullptr) {
    af->UpdateHostMetaData(host, hostBuffer->Size());
    if (second != nullptr) {
      af->CopyHostMetaData(second, secondBuffer->Size(), host, hostBuffer->Size());
    }
  }
  if (frame != nullptr && frame->afDoneSemaphore != 0) {
    vrm::os::SemaphoreSignal(static_cast<vrm::Semaphore>(frame->afDoneSemaphore));
  }
  if (driver != nullptr) {
    if (auto* record = PayloadOf<sMetaData>(afCurrent)) {
      ObjectDistanceShare(*driver, record);
    }
  }
}

// The frame's object distance, and the focus position that each camera's lens would take for it,
// for the focus filters of the other cameras.
void CLensControllerUlve::ObjectDistanceShare(CLensCtrlDrv& driver, void* focusRecord) {
  auto* record = static_cast<sMetaData*>(focusRecord);
  sLCCmdApsDistanceGet distance{};
  driver.ApsDistanceGet(&distance);
  record->af.objectDistance = distance.distance;
  for (uint64_t j = 0; j < kChannels; ++j) {
    int position = 0;
    if (CLensCtrlDrv* other = lensCtrlDrv_[j]) {
      other->APSGetZLogicalFocusPosFromObjectDist(distance.distance, other->ApsModeGet(),
                                                  &position);
    }
    record->af.logicalFocusPosition[j] =
        static_cast<int16_t>(std::clamp(position, INT16_MIN, INT16_MAX));
  }
}

void CLensControllerUlve::DataProcessor(uint64_t input, uint64_t length, void* payload) {
  const uint64_t channel = input / kInputsPerChannel;
  if (input % kInputsPerChannel != kInputFrame || channel >= kChannels ||
      length < sizeof(sModeSwitchMessage) || payload == nullptr) {
    return;
  }
  CLensCtrlDrv* driver = lensCtrlDrv_[channel];
  if (driver == nullptr) {
    return;
  }
  const auto* message = static_cast<const sModeSwitchMessage*>(payload);
  if (message->enter != 0) {
    driver->OisModeSwitchEnter(message->mode);
  } else {
    driver->OisModeSwitchExit();
  }
}

}  // namespace irisk
