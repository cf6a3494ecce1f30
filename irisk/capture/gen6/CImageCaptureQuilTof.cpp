// The filter's time-of-flight sequence: with a time-of-flight sensor the filter owns a sequencer
// of its own, hands it the host's frames, sequences and properties, programs the sensor's banks
// before streaming, and gives it each frame's raw buffer at frame done and the self-test's timer.
// Without such a sensor there is no sequencer and the commands fail.

#include <cstring>
#include <new>

#include "irisk/abi/host_metadata.h"
#include "irisk/abi/host_metadata_capture.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/CTOFSensor.h"
#include "irisk/capture/gen6/CImageCaptureQuil.h"
#include "irisk/capture/gen6/quil_args.h"
#include "irisk/capture/tof/CTofSequencerQuil.h"
#include "irisk/capture/tof/tof_host.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/frontend/CLPDPWexa.h"
#include "irisk/drivers/nvm/CNVStorageRegion.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/log/report.h"

namespace irisk {

/// The sequencer with its two hooks into the filter.
class CQuilTofSequencer final : public CTofSequencerQuil {
 public:
  CQuilTofSequencer(const sTofLinks& links, CImageCaptureQuil& filter)
      : CTofSequencerQuil(links), filter_(filter) {}

 protected:
  void LinkRateSetup() override { filter_.TofLinkRateSetup(); }
  void TemperatureSectionWrite(uint32_t tag, int32_t first, int32_t second) override {
    filter_.TofTemperatureSectionWrite(tag, first, second);
  }

 private:
  CImageCaptureQuil& filter_;
};

namespace {

constexpr uint32_t kTemperatureFault = 0x10;  // of the sequencer's and the frame's error flags
constexpr uint32_t kFirstProperty = 0x5D0;
constexpr uint32_t kLastProperty = 0x5D9;
constexpr uint32_t kPropertySpecial = 0x5D7;  // the sensor's special function 4 with the value
constexpr uint64_t kFnSensorSpecial = 4;

}  // namespace

CTofSequencerQuil* CImageCaptureQuil::Tof() const { return tof_; }

vrm::Semaphore CImageCaptureQuil::TofFakeSyncSignal() { return 0; }

void CImageCaptureQuil::TofFrameSeqInit() {
  TofRelease();
  sTofLinks links;
  links.name = Name();
  links.channel = static_cast<uint32_t>(channel_);
  links.sensor = static_cast<CTOFSensor*>(sensor_);
  links.projector = strobe_ != nullptr && strobe_->GetLEDType() == kStrobeTof ? strobe_ : nullptr;
  links.projectorUsed = links.projector != nullptr;
  links.supply = CPowerSupply::instance;
  links.nvm = static_cast<CNVStorage*>(nvStorage_);
  links.lpdp = static_cast<CLPDPWexa*>(devices_[kDeviceLpdpReceiver]);
  links.fsyncSemaphore = TofFakeSyncSignal();
  links.sensorConfiguration = configuration_;
  auto* tof = new (std::nothrow) CQuilTofSequencer(links, *this);
  if (tof == nullptr || !tof->Start(DbgLevel())) {
    delete tof;
    return;
  }
  tof_ = tof;
  // The stream starts at the sequencer's rate unless the host asks for another.
  frameRate_ = tof_->links.initialFrameRate;
  initialFrameRate_ = static_cast<uint16_t>(tof_->links.initialFrameRate);
  stopTimeoutMultiplier_ = static_cast<uint16_t>(tof_->links.frameDoneLimit);
}

void CImageCaptureQuil::TofRelease() {
  if (tof_ == nullptr) {
    return;
  }
  tof_->Stop();
  delete tof_;
  tof_ = nullptr;
  tofHardwareRequest_ = false;
}

void CImageCaptureQuil::TofStateSync() {
  tof_->links.sensorConfiguration = configuration_;
  tof_->tofFrameRate = frameRate_;
  tof_->debugLevel = DbgLevel();
  // Bit 5 of the sequence's control word logs the projector temperatures.
  tof_->debugFlags = tof_->biasDebugWord;
  tof_->frameCount = outputFrames_ == 0xFFFFFFFF ? 0 : outputFrames_;
}

void CImageCaptureQuil::TofFrameSeqCleanUp() {
  if (tof_ != nullptr) {
    tof_->TofFrameSeqCleanup();
  }
}

bool CImageCaptureQuil::TofDnlStepActive() const { return tof_ != nullptr && tof_->IsDnlActive(); }

void CImageCaptureQuil::TofStartInternalFSyncTimer() {
  if (tof_ != nullptr) {
    TofStateSync();
    tof_->TofStartInternalFSyncTimer();
  }
}

void CImageCaptureQuil::TofFrameSeqConfigureHW() {
  if (tof_ != nullptr) {
    TofStateSync();
    tof_->TofFrameSeqConfigureHW();
  }
}

void CImageCaptureQuil::TofOnFakeFSyncTimer() {
  if (tof_ != nullptr) {
    TofStateSync();
    tof_->TofOnFakeFSyncTimer();
  }
}

void CImageCaptureQuil::TofFrameSeqOnFrameDone() {
  if (tof_ == nullptr) {
    return;
  }
  TofStateSync();
  uint8_t* raw = raw_ != nullptr ? raw_->Data<uint8_t>() : nullptr;
  const uint64_t bytes = raw_ != nullptr ? raw_->Size() : 0;
  const uint32_t applied = tof_->appliedFrameRate;
  tof_->TofFrameSeqOnFrameDone(raw, bytes);
  if (raw_ != nullptr) {
    raw_->WriteBackRequest();  // the sequencer wrote its block into the frame
  }
  if (meta_ != nullptr && tof_->appliedFrameRate != applied) {
    meta_->frameRate = static_cast<uint16_t>(tof_->appliedFrameRate);
  }
  if ((tof_->errorFlags & kTemperatureFault) != 0) {
    frameErrorFlags_ = static_cast<uint16_t>(frameErrorFlags_ | kTemperatureFault);
    tof_->errorFlags &= ~kTemperatureFault;
  }
}

void CImageCaptureQuil::TofLaserWatchdogCheck() {
  if (tof_ != nullptr) {
    tof::LaserWatchdogStandby(strobe_);
  }
}

bool CImageCaptureQuil::TofCommand(uint64_t code, uint64_t size, void* args, int* status) {
  if (tof_ == nullptr) {
    return false;
  }
  TofStateSync();
  const auto locate = [&](auto command) { return quil::ArgsOf<decltype(command)>(size, args); };
  int result = 0;
  if (!tof::CommandRun(*tof_, code, locate, &result)) {
    return false;
  }
  *status = result;
  // A sequence made before streaming is programmed by the next capture start.
  tofHardwareRequest_ = tof_->sequencerActive;
  return true;
}

bool CImageCaptureQuil::TofAgileArraySet(const uint32_t* array, uint32_t count, int* result) {
  if (tof_ == nullptr || strobe_ == nullptr || strobe_->GetLEDType() != kStrobeTof) {
    return false;
  }
  *result = tof_->TofCurrAgileFreqArraySet(channel_, array, count);
  return true;
}

bool CImageCaptureQuil::TofPropertyAccess(uint32_t id, uint32_t value, bool write, uint32_t* out) {
  if (tof_ == nullptr || id < kFirstProperty || id > kLastProperty) {
    return false;
  }
  if (id == kPropertySpecial) {
    if (write) {
      tof_->links.sensor->SpecialFn(kFnSensorSpecial, value, 0, 0);
    }
    *out = 0;
    return true;
  }
  return tof::PropertyAccess(*tof_, id, value, write, out);
}

void CImageCaptureQuil::TofLinkRateSetup() {
  auto* lpdp = static_cast<CLPDPWexa*>(devices_[kDeviceLpdpReceiver]);
  if (lpdp == nullptr) {
    return;
  }
  const connectivity* wiring =
      CSystemConfigurator::ConnectivitiesGet(static_cast<uint32_t>(channel_));
  lpdp->LinkTraining(static_cast<uint32_t>(channel_), static_cast<uint16_t>(configuration_),
                     wiring != nullptr ? wiring->lpdpLink : 0);
}

void CImageCaptureQuil::TofTemperatureSectionWrite(uint32_t tag, int32_t first, int32_t second) {
  if (hostMeta_ == nullptr || hostSections_ == nullptr ||
      hostSections_[kHostMetaProjector].enabled == 0) {
    return;
  }
  const uint64_t offset = hostSections_[kHostMetaProjector].offset;
  const uint64_t size = hostMeta_->Size();
  if (offset > size || size - offset < sizeof(sCIspMetaDataSharedProjector)) {
    return;
  }
  auto* section =
      reinterpret_cast<sCIspMetaDataSharedProjector*>(hostMeta_->Data<uint8_t>() + offset);
  // The tag's low half is the section's magic, its high half the firing word.
  section->magic = static_cast<uint16_t>(tag & 0xFFFF);
  section->firing = static_cast<uint16_t>(tag >> 16);
  section->temperatures[1] = first;
  section->temperatures[3] = second;
}

}  // namespace irisk
