// The capture core's side of the time-of-flight sequencer: the core whose sensor is the ToF
// sensor owns the system's one sequencer, hands it the frames' raw buffers at frame done, and
// passes it the host's ToF commands.

#include <algorithm>
#include <cstring>
#include <new>

#include "irisk/abi/host_metadata.h"
#include "irisk/abi/host_metadata_capture.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/CTOFSensor.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/capture/CImageCaptureCore.h"
#include "irisk/capture/command_args.h"
#include "irisk/capture/tof/CTofSequencer.h"
#include "irisk/capture/tof/tof_host.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/frontend/CLPDPWexa.h"
#include "irisk/drivers/nvm/CNVStorageRegion.h"
#include "irisk/records/host_metadata_writer.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kLaserType = 12;  // the strobe kind of the ToF laser
constexpr uint16_t kTemperatureFault = 0x10;

// The one core that holds the sequencer.
const CImageCaptureCore* tofOwner = nullptr;

}  // namespace

void CImageCaptureCore::TofAttach() {
  CImageSensor* sensor = Sensor();
  if (tof_ != nullptr || sensor == nullptr || !sensor->IsTofKind() ||
      (tofOwner != nullptr && tofOwner != this)) {
    return;
  }
  sTofLinks links;
  links.name = Name();
  links.channel = static_cast<uint32_t>(channel_);
  links.sensor = static_cast<CTOFSensor*>(sensor);
  auto* strobe = static_cast<CStrobeDriver*>(devices_[kDeviceStrobe]);
  links.projector = strobe != nullptr && strobe->GetLEDType() == kLaserType ? strobe : nullptr;
  links.projectorUsed = links.projector != nullptr;
  links.supply = CPowerSupply::instance;
  links.nvm = static_cast<CNVStorage*>(nvStorage_);  // the module's calibration memory
  links.lpdp = static_cast<CLPDPWexa*>(devices_[kDeviceLpdpReceiver]);
  if (const connectivity* wiring =
          CSystemConfigurator::ConnectivitiesGet(static_cast<uint32_t>(channel_))) {
    links.linkParameter = static_cast<uint16_t>(wiring->lpdpLink);
  }
  links.fsyncSemaphore = Signal(kSignalFakeFSyncTimer);
  links.sensorConfiguration = configuration_;
  tof_ = new (std::nothrow) CTofSequencer(links);
  if (tof_ == nullptr || !tof_->Start(DbgLevel())) {
    delete tof_;
    tof_ = nullptr;
    return;
  }
  tofOwner = this;
  initFrameRate_ = tof_->links.initialFrameRate;
  frameCountLimit_ = static_cast<int32_t>(tof_->links.frameDoneLimit);
}

void CImageCaptureCore::TofRelease() {
  if (tof_ == nullptr) {
    return;
  }
  tof_->Stop();
  delete tof_;
  tof_ = nullptr;
  tofOwner = nullptr;
}

void CImageCaptureCore::TofFrameRateUpdate(uint32_t rate, uint32_t) {
  CImageSensor* sensor = Sensor();
  if (tof_ == nullptr || sensor == nullptr || !sensor->IsTofKind() || rate == tof_->tofFrameRate) {
    return;
  }
  const uint32_t previous = tof_->tofFrameRate;
  tof_->tofFrameRate = rate;
  if (!sensor->IsStreamingGet()) {
    return;  // the stream start takes it
  }
  if (rate == 0) {
    vrm::os::TimerStop(watchdog_);
    return;
  }
  // A stream that had no rate starts its timing now; one that had a rate keeps it and only
  // watches the frames at the new rate.
  frameRate_ = static_cast<uint16_t>(std::min<uint32_t>(rate, 0xFFFF));
  if (previous == 0) {
    tof_->setInternalTriggerSelection();
    tof_->UpdateFrameSyncParams();
    if (meta_ != nullptr) {
      meta_->frameRate = frameRate_;
    }
  }
  WatchdogStart(frameCountLimit_);
  tof_->ScheduleNextBurst(IspTimeCodeGet(), true);
}

void CImageCaptureCore::TofFrameDone() {
  if (tof_ == nullptr) {
    return;
  }
  tof_->links.sensorConfiguration = configuration_;
  tof_->stopping = captureState_ == kCaptureStopping || captureState_ == kCaptureStopped;
  tof_->frameCount = static_cast<uint32_t>(frameNumber_ < 0 ? 0 : frameNumber_);
  tof_->debugFlags = debugFlags_;
  uint8_t* raw = raw_ != nullptr ? raw_->Data<uint8_t>() : nullptr;
  const uint64_t bytes = raw_ != nullptr ? raw_->Size() : 0;
  tof_->TofFrameSeqOnFrameDone(raw, bytes);
  if (raw_ != nullptr) {
    raw_->WriteBackRequest();  // the block was written by the processor
  }
  if (tof_->temperature28Valid) {
    tof_->temperature28Valid = false;
    TofTemperaturesPut();
  }
  if (meta_ != nullptr) {
    meta_->frameRate = static_cast<uint16_t>(tof_->appliedFrameRate);
  }
  if ((tof_->errorFlags & kTemperatureFault) != 0) {
    projectorErrorFlags_ |= kTemperatureFault;
    tof_->errorFlags &= ~uint32_t{kTemperatureFault};
  }
}

void CImageCaptureCore::TofTemperaturesPut() {
  if (hostMeta_ == nullptr) {
    return;
  }
  // Only where the host lists the projector's section and it fits the buffer.
  const CHostMetaBuffer host(hostMeta_->Data<uint8_t>(), hostMeta_->Size());
  auto* section = host.SectionAs<sCIspMetaDataSharedProjector>(kHostMetaProjector);
  if (section == nullptr) {
    return;
  }
  // The tag's low half is the section's magic, its high half the firing word.
  section->magic = static_cast<uint16_t>(tof_->temperature28Header & 0xFFFF);
  section->firing = static_cast<uint16_t>(tof_->temperature28Header >> 16);
  section->temperatures[1] = tof_->temperature28[0];
  section->temperatures[3] = tof_->temperature28[1];
  hostMeta_->WriteBackRequest();
}

int CImageCaptureCore::SetTofBankOverride(unsigned kind, unsigned mask) {
  return tof_ != nullptr ? tof_->SetTofBankOverride(kind, mask) : 1;
}

uint32_t CImageCaptureCore::TofProperty(uint32_t code, uint32_t value, bool write) {
  if (tof_ == nullptr) {
    return 0;
  }
  uint32_t out = 0;
  tof::PropertyAccess(*tof_, code, value, write, &out);
  return out;
}

bool CImageCaptureCore::TofCommand(uint64_t type, uint64_t length, uint8_t* record) {
  int result = 1;
  const auto locate = [&](auto command) { return ArgsOf<decltype(command)>(length, record); };
  if (tof::IsCommand(type)) {
    // Without a sequencer on this core the command is refused.
    if (tof_ != nullptr) {
      tof::CommandRun(*tof_, type, locate, &result);
    }
    if (result != 0) {
      Refuse(result);
    }
    return true;
  }
  switch (type) {
    case ic_cmd::SensorCurrentAgileFreqArraySet::code: {
      auto* args = ArgsOf<ic_cmd::SensorCurrentAgileFreqArraySet>(length, record);
      if (args == nullptr) {
        break;
      }
      auto* strobe = static_cast<CStrobeDriver*>(devices_[kDeviceStrobe]);
      int status = 1;
      if (strobe != nullptr && strobe->GetLEDType() == kLaserType && tof_ != nullptr) {
        status = tof_->TofCurrAgileFreqArraySet(args->index, args->frequencies, args->count);
      } else if (CImageSensor* sensor = Sensor()) {
        status = sensor->CurrAgileFreqArraySet(
            args->index, const_cast<uint32_t*>(args->frequencies), args->count);
      }
      args->result = status != 0 ? 1 : 0;
      return true;
    }
    default:
      return false;
  }
  if (result != 0) {
    Refuse(result);
  }
  return true;
}

}  // namespace irisk
