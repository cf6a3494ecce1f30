// The generation-12 steps of a replayed frame: the sensor interface's input DMA reads the stored
// frame from memory and feeds it to the front end through the replay source (the DMA input + 5),
// as if the sensor had sent it. With the replay-of-SOF switch the interface's output DMA also
// writes it out; without it the processor has already copied it into the raw buffer.

#include <algorithm>

#include "base/arithmetic.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/capture/CImageCaptureCoreWexa.h"
#include "irisk/drivers/frontend/CConfigDrv.h"
#include "irisk/drivers/frontend/CDMADrv.h"
#include "irisk/drivers/frontend/CSensorInterface.h"
#include "irisk/records/host_metadata_upgrade.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/debug/CTimeProfiler.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

constexpr uint32_t kReplaySourceBase = 5;  // the replay source: the DMA input + 5
constexpr uint32_t kReplayInSelBase = 4;   // its interface selection: the DMA input + 4
constexpr uint32_t kFepDestination = 540;  // + the front-end DMA index
constexpr uint32_t kSifDestination = 535;  // + the interface's index
constexpr uint8_t kOwnSecondBank = 255;    // a second bank of 255: the go word's own

}  // namespace

uint64_t CImageCaptureCoreWexa::ReplayRawFormat() const { return replayRawFormat_; }

void CImageCaptureCoreWexa::ReplayInputProgram(const sReplayControl& control,
                                               const sMetaData& meta) {
  CDMADrv* input = sifDmaIn_;
  const uint8_t* data = control.pInputRawData;
  if (control.inputOption == 2 && control.pInputRawBuffer != nullptr) {
    data = control.pInputRawBuffer->Data<uint8_t>();
  }
  const int32_t format = ReplayDmaFormatOf(meta.formatWord);
  if (input == nullptr || data == nullptr || format < 0) {
    return;
  }
  const CHostMetaReader in(ReplayMetaData(), ReplayMetaDataLength());
  const auto width = in.Get<uint16_t>(kHostMetaInput, 0x18);
  const auto height = in.Get<uint16_t>(kHostMetaInput, 0x1A);
  const auto stride = static_cast<uint16_t>(replayLineBytes_);
  const auto packing = static_cast<eFEPixelPackType>((meta.formatWord >> 32) & 0xF);
  const auto companding = static_cast<eDMACompandExpandType>((meta.formatWord >> 36) & 0xF);
  const bool sifr = meta.sifrEnabled != 0;
  // The input reads whole lines at the stored line length: never more lines than the stored data
  // holds, whatever its metadata says (a host buffer can be shorter than its frame).
  const uint64_t available = control.inputOption == 2 && control.pInputRawBuffer != nullptr
                                 ? control.pInputRawBuffer->Size()
                                 : control.rawLength;
  const uint64_t held = stride != 0 ? available / stride : 0;
  auto program = [&](uint64_t lines, const uint8_t* address) {
    input->Config(width, static_cast<uint16_t>(lines), static_cast<eDMAPixelFormat>(format),
                  packing, companding);
    input->DMAConfig(const_cast<uint8_t*>(address), stride, 0, 0);
    input->PixelScaleOffsetConfig(0, 0, false);
  };
  const uint64_t half = height >> 1;
  program(std::min<uint64_t>(sifr ? half : height, held), data);
  if (sifr) {
    // The second readout: its own file in forced-SIFR mode, else the second half of the frame.
    const bool own = SifrForced() && control.pInputSifrRawData != nullptr;
    const uint8_t* second = own ? control.pInputSifrRawData : data + uint64_t{stride} * half;
    const uint64_t left = own ? held : held > half ? held - half : 0;
    input->RegisterBankSelect(static_cast<eRegisterBankSelection>(1));
    program(std::min(half, left), second);
    input->RegisterBankSelect(static_cast<eRegisterBankSelection>(0));
  }
}

bool CImageCaptureCoreWexa::ReplayFrameTrigger(sReplayControl* control) {
  // One frame time, as the sensor would have taken.
  uint32_t ms = 0;
  if (control->frameRate != 0) {
    ms = 1000 / control->frameRate;
  } else if (CImageSensor* sensor = Sensor()) {
    ms = base::SaturatingCast<uint32_t>(sensor->LineTimeGet() *
                                        static_cast<float>(sensor->TotalVSizeGet()) / 1000.0f);
  }
  vrm::os::TaskDelay(static_cast<int>(std::min<uint32_t>(ms, INT32_MAX)));
  if (sifDmaIn_ != nullptr) {
    sifDmaIn_->Enable(true);
  }
  control->sifrTriggered = 0;
  readoutDone_ = !dualBank_;
  bool started = false;
  const int32_t index = ReplayGetDMAInputIndex();
  CConfigDrv* top = CConfigDrv::instance;
  if (top != nullptr && index >= 0) {
    const auto selector = static_cast<eInSel>(kReplayInSelBase + index);
    const auto source = static_cast<eDataSource>(kReplaySourceBase + index);
    const auto fep = static_cast<eDataDestination>(kFepDestination + FepDmaIndex());
    const auto sif = static_cast<eDataDestination>(kSifDestination + std::max(sifIndex_, 0));
    top->InSel(selector, fep);
    top->InSel(selector, sif);
    top->DataDestinationConfig(source, fep, kRegisterBank0);
    if (replayOfSof_ != 0) {
      top->DataDestinationConfig(source, sif, kRegisterBank0);
    }
    started = top->SourceGo(source, GoBank(), static_cast<eRegisterBank>(kOwnSecondBank)) == 0;
  }
  lastGoTime_ = IspTimeCodeGet();
  if (vrm::CTimeProfiler* profiler = vrm::CTimeProfiler::instance) {
    profiler->Profiling("\tSIFGO");
  }
  vrm::os::TimerStop(watchdog_);
  rvsyncTime_ = IspTimeCodeGet();
  frameStartTime_ = rvsyncTime_;
  if (!IsSimulated()) {
    ++rvsyncCount_;  // no interface saw this frame start: it is counted here
  }
  vrm::os::SemaphoreSignal(Signal(kSignalRVSync));
  const sCIspMetaDataShared* stored = ReplayMetaData();
  const uint64_t length = ReplayMetaDataLength();
  for (vrm::CBuffer* frame : {hostMeta_, hostMeta2_}) {
    if (frame != nullptr) {
      ReplayHostMetaDataConvert(stored, length, frame->Data<sCIspMetaDataShared>(), frame->Size());
    }
  }
  return started;
}

void CImageCaptureCoreWexa::ReplayTriggerSIFRFrame() {
  replay.sifrTriggered = 1;
  if (sifDmaIn_ != nullptr) {
    sifDmaIn_->RegisterBankSelect(static_cast<eRegisterBankSelection>(1));
    sifDmaIn_->Enable(true);
    sifDmaIn_->RegisterBankSelect(static_cast<eRegisterBankSelection>(0));
  }
  const int32_t index = ReplayGetDMAInputIndex();
  if (CConfigDrv* top = CConfigDrv::instance; top != nullptr && index >= 0) {
    const eRegisterBank bank = GoBank() == kRegisterBank0 ? kRegisterBank1 : kRegisterBank0;
    top->SourceGo(static_cast<eDataSource>(kReplaySourceBase + index), bank,
                  static_cast<eRegisterBank>(kOwnSecondBank));
  }
}

void CImageCaptureCoreWexa::ReplaySourceStop() {
  const int32_t index = ReplayGetDMAInputIndex();
  CConfigDrv* top = CConfigDrv::instance;
  if (top == nullptr || index < 0) {
    return;
  }
  const auto source = static_cast<eDataSource>(kReplaySourceBase + index);
  top->DataDestinationConfig(source, kDataDestinationNone, kRegisterBank0);
  top->SourceGo(source, GoBank(), static_cast<eRegisterBank>(kOwnSecondBank));
}

void CImageCaptureCoreWexa::ReplaySourceDone(uint32_t status) {
  const int32_t index = ReplayGetDMAInputIndex();
  if (!IsReplaying() || index < 0 || index > 3 || (status & (0x20u << index)) == 0) {
    return;
  }
  if (sifrActive_ && replay.sifrTriggered == 0) {
    SignalFromIsr(kSignalReplaySifr);
    return;
  }
  frameDoneTime_ = IspTimeCodeGet();
  SignalFromIsr(kSignalFrameDone);
  if (sifrActive_ && intCollectedDMA_ == intCollectDMA_) {
    intCollectDMA_ = 0;
    SignalFromIsr(kSignalStartOfFrame);
  } else if (replayOfSof_ == 0) {
    SignalFromIsr(kSignalStartOfFrame);
  }
}

}  // namespace irisk
