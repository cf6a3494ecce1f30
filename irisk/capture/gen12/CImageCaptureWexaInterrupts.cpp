// The generation-12 capture filter's interrupts: their registration and masks, the handlers, which
// run in interrupt context and only stamp, note and signal, and the task's processing of what they
// signalled.

#include <cinttypes>
#include <iterator>

#include "arch/cpu.h"
#include "base/arithmetic.h"
#include "base/registers.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/controller_trace.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/capture/gen12/CImageCaptureWexa.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/connectivity.h"
#include "irisk/drivers/frontend/CConfigDrv.h"
#include "irisk/drivers/frontend/CLPDPWexa.h"
#include "irisk/drivers/frontend/CMipiCsi2.h"
#include "irisk/drivers/frontend/fep_index.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/hw/CISRManager.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// Time codes count 6 ticks to the microsecond, so 600 ticks are 100 us. sdpTimeUs_ is stored
// already divided; the vsync and sideband times stay in ticks and are divided when printed.
constexpr uint32_t kTicksPerMicrosecond = 6;
constexpr int kStrobeFaultLine = 14;  // the platform line that the strobe and the projector share
constexpr uint32_t kStrobeFaultOff = 1u << 1;  // of the projector's error-handling word
constexpr uint32_t kStrobeErrorPolling = 1u << 0;
constexpr uint32_t kDebugSdp = 1u << 0;  // of the debug option word
constexpr uint32_t kDebugSdpRaw = 1u << 11;
constexpr uint32_t kTraceFrameDone = 324;

// The sideband units. Each acknowledges through the status register of its bank: sidebands 2 to 4
// share the third bank's.
struct sSidebandRegisters {
  uint64_t status;    // write to clear
  uint64_t readBack;  // the interrupt register as the packet handler reads it back
  uint64_t packet;    // the packet's high word; the low word follows
  uint64_t input;     // the sideband input's interrupt register
};
// Indexed by sideband number. The last three rows differ only in their packet address, so a write
// to clear through any of them reaches the same status register.
constexpr sSidebandRegisters kSideband[CImageCaptureWexa::kSidebands] = {
    {0x2'2B80'0654, 0x2'2B80'062C, 0x2'2B81'C16C, 0x2'2B80'062C},
    {0x2'2B90'0654, 0x2'2B90'062C, 0x2'2B81'C210, 0x2'2B90'062C},
    {0x2'2BA0'0654, 0x2'2BA0'062C, 0x2'2B81'C2B4, 0x2'2BA0'062C},
    {0x2'2BA0'0654, 0x2'2BA0'062C, 0x2'2B81'C358, 0x2'2BA0'062C},
    {0x2'2BA0'0654, 0x2'2BA0'062C, 0x2'2B81'C3FC, 0x2'2BA0'062C},
};
constexpr uint32_t kSidebandPacket = 0x2;
constexpr uint32_t kSidebandStart = 0x1;
constexpr uint32_t kSidebandInIgnored = 0x80;
constexpr uint32_t kSidebandLogged = 0x1C;
/// The replay inputs' bits in the source-done status.
constexpr uint32_t kReplayDone[4] = {0x20, 0x40, 0x80, 0x100};

// The address is absolute: it becomes the base of a block whose register at offset 0 is read.
uint32_t Read32(uint64_t address) { return base::RegisterBlock{address}.Read(base::Register32{0}); }

void Write32(uint64_t address, uint32_t value) {
  base::RegisterBlock{address}.Write(base::Register32{0}, value);
}

eHemrikInterruptSource SourceOf(uint32_t number) {
  return static_cast<eHemrikInterruptSource>(number);
}

}  // namespace

// Both enumerations index the one signals_ array, so a role of this class can be raised through
// the base roles' function.
void CImageCaptureWexa::Raise(eWexaSignal role) const { RaiseQuil(static_cast<eQuilSignal>(role)); }

// A role without a semaphore is skipped. Handlers call this from interrupt context, and SdpProcess
// calls it from the task.
void CImageCaptureWexa::RaiseQuil(eQuilSignal role) const {
  if (signals_[role] != 0) {
    vrm::os::SemaphoreSignal(signals_[role]);
  }
}

// Registration.

void CImageCaptureWexa::InterruptsRegister() {
  // Registration opens each stream: its first rising vsync checks the link's equalisation again.
  firstRisingVsync_ = true;
  // A handle of 0 means not registered. The duplicate test below and InterruptsUnregister both
  // rely on that.
  for (int n = 0; n < kSidebands; ++n) {
    sidebandInTimes_[n] = sidebandTimes_[n] = 0;
    sidebandInHandles_[n] = sidebandHandles_[n] = 0;
  }
  CConfigDrv* top = CConfigDrv::instance;
  if (top != nullptr) {
    using Handler = CConfigDrv::Callback;
    // The position in each table is the sideband number, and must match the number built into the
    // handler.
    constexpr Handler kSidebandHandlers[kSidebands] = {&SideBand0ISR, &SideBand1ISR, &SideBand2ISR,
                                                       &SideBand3ISR, &SideBand4ISR};
    constexpr Handler kInputHandlers[kSidebands] = {
        &SideBandIn0ISR, &SideBandIn1ISR, &SideBandIn2ISR, &SideBandIn3ISR, &SideBandIn4ISR};
    axiHandle_ = top->InterruptRegister(SourceOf(kSourceAxi), &AxiErrorISR, this);
    if (const connectivity* link =
            CSystemConfigurator::ConnectivitiesGet(static_cast<uint32_t>(channel_))) {
      // Entries outside the range are passed over, and a lane listed twice is registered once,
      // since its handle is no longer 0. Sources step by two for each sideband: lane 3 registers
      // kSourceSideband + 6.
      for (int32_t n : link->sidebandLane) {
        if (n >= 0 && n < kSidebands && sidebandHandles_[n] == 0) {
          sidebandHandles_[n] = top->InterruptRegister(
              SourceOf(kSourceSideband + 2 * static_cast<uint32_t>(n)), kSidebandHandlers[n], this);
        }
      }
      const int32_t in = link->sideband;
      if (in >= 0 && in < kSidebands) {
        sidebandInHandles_[in] = top->InterruptRegister(
            SourceOf(kSourceSidebandIn + 2 * static_cast<uint32_t>(in)), kInputHandlers[in], this);
      }
    }
    // A camera that its board does not wire has no sensor interface (an index above 4): its
    // sources would be another block's, or none at all.
    if (sifIndex_ >= 0 && sifIndex_ < kInterfaces) {
      const auto s = static_cast<uint32_t>(sifIndex_);
      sifHandles_[0] =
          top->InterruptRegister(SourceOf(s + kSourceInterface), &SensorInterfaceISR, this);
      // Only entries 0 and 5 of sifHandles_ are filled here; InterruptsUnregister walks the whole
      // array and skips those that are 0.
      sifHandles_[5] = top->InterruptRegister(SourceOf(s + kSourceSifDma), &SifDMAISR, this);
    }
    // A channel that the resource manager gives no front-end pipe has no pipe's DMA to hear.
    if (FepIndex() < kFepUnits) {
      fepDmaHandle_ =
          top->InterruptRegister(SourceOf(FepIndex() + kSourceFepDma), &FepDMAISR, this);
    } else {
      VRM_ERROR("%s: channel %d has no front-end pipe\n", Name(), static_cast<int>(channel_));
    }
    // Registered even without an interface or a pipe, because a replay's end also arrives through
    // this source.
    srcDoneHandle_ = top->InterruptRegister(SourceOf(kSourceDone), &SrcDoneISR, this);
  }
  if (auto* mipi = static_cast<CMipiCsi2*>(devices_[kDeviceMipiReceiver])) {
    mipi->InstallCallback(&MIPIInterruptCallback, this);
  }
  // The shared strobe-fault line serves one filter at a time: the one whose strobe is ready and
  // whose host has not switched the line off.
  if (strobe_ != nullptr && strobe_->ISRReady() != 0 &&
      (projectorErrorHandling_ & kStrobeFaultOff) == 0) {
    if (CSystemConfigurator* configurator = CSystemConfigurator::instance) {
      configurator->DrusaInterruptCtrl(true, signals_[kWexaSignalStrobeFault]);
      // Any nonzero value marks the line as taken by this filter. StrobeFaultProcess checks for
      // faults, and InterruptsUnregister gives the line back, only while it is set.
      strobeFaultRegistration_ = -1;
    }
  }
}

// Undoes the registration. Handles are set back to 0 as they are given up, so a second call finds
// nothing to do.
void CImageCaptureWexa::InterruptsUnregister() {
  if (CConfigDrv* top = CConfigDrv::instance) {
    for (int* handle : {&fepDmaHandle_, &srcDoneHandle_, &axiHandle_}) {
      if (*handle != 0) {
        top->InterruptUnregister(*handle);
      }
      *handle = 0;
    }
    for (int& handle : sifHandles_) {
      if (handle != 0) {
        top->InterruptUnregister(handle);
        handle = 0;
      }
    }
    for (int n = 0; n < kSidebands; ++n) {
      for (int* handle : {&sidebandInHandles_[n], &sidebandHandles_[n]}) {
        if (*handle != 0) {
          top->InterruptUnregister(*handle);
          *handle = 0;
        }
      }
    }
  }
  if (auto* mipi = static_cast<CMipiCsi2*>(devices_[kDeviceMipiReceiver])) {
    // Both the callback and its context are taken out, so the receiver no longer holds a pointer
    // to this filter.
    mipi->InstallCallback(nullptr, nullptr);
  }
  if (strobeFaultRegistration_ != 0) {
    if (CSystemConfigurator* configurator = CSystemConfigurator::instance) {
      configurator->DrusaInterruptCtrl(false, signals_[kWexaSignalStrobeFault]);
    }
    strobeFaultRegistration_ = 0;
  }
}

// s from 0 up picks one sensor interface with its DMA sources, and -1 the sources common to all
// interfaces together with the strobe-fault line. Any other value changes nothing and logs an
// error.
void CImageCaptureWexa::InterruptsControl(bool mask, int s) {
  CConfigDrv* top = CConfigDrv::instance;
  if (s >= 0 && s < kInterfaces) {
    if (top == nullptr) {
      return;
    }
    const auto i = static_cast<uint32_t>(s);
    const uint32_t fep = FepIndex();
    // The pipe's source has to stay last, because the shorter count below drops the last entry.
    const uint32_t sources[] = {i + kSourceInterface, i + kSourceSifDma, fep + kSourceFepDma};
    // Without a front-end pipe there is no pipe's source to mask.
    const size_t count = fep < kFepUnits ? std::size(sources) : std::size(sources) - 1;
    // Masking comes before the clear, so nothing new is delivered in between. For unmasking the
    // clear comes first, so that an interrupt left pending from before does not fire at once.
    if (mask) {
      for (size_t n = 0; n < count; ++n) {
        top->Mask(SourceOf(sources[n]));
      }
      top->IRQClearAll(SourceOf(i + kSourceInterface));
    } else {
      top->IRQClearAll(SourceOf(i + kSourceInterface));
      for (size_t n = 0; n < count; ++n) {
        top->Unmask(SourceOf(sources[n]));
      }
    }
    return;
  }
  if (s == -1) {
    vrm::CISRManager* platform = vrm::CISRManager::instance;
    constexpr uint32_t kGlobal[] = {kSourceAxi, kSourceGlobal, kSourceDone};
    if (mask) {
      if (top != nullptr) {
        for (uint32_t source : kGlobal) {
          top->Mask(SourceOf(source));
        }
      }
      // The strobe-fault line is masked without asking for a strobe, but unmasked only for a
      // filter whose strobe is ready.
      if (platform != nullptr) {
        platform->Mask(kStrobeFaultLine);
      }
    } else {
      if (top != nullptr) {
        for (uint32_t source : kGlobal) {
          top->Unmask(SourceOf(source));
        }
      }
      if (platform != nullptr && strobe_ != nullptr && strobe_->ISRReady() != 0) {
        platform->Unmask(kStrobeFaultLine);
      }
    }
    return;
  }
  VRM_ERROR("unsupported sensorInterface!!!\n");
}

// The handlers.

bool CImageCaptureWexa::FrameWaitsForFallingVsync() const {
  // Only a SIFR frame waits. The flag is cleared by each rising vsync and set by the falling one,
  // so it speaks of the current frame.
  return sifrActive_ && !fvSeenForCompletion_;
}

// intCollectDMA_ is the set of parts the frame expects and intCollectedDMA_ the set that has
// arrived. If the source done came before the last DMA, completionPending_ is 1 and the frame
// completes here; if the last DMA came first, nothing happens here and SrcDoneISR finds the sets
// equal and completes it. A replay does not wait for the source done.
void CImageCaptureWexa::CompletionCheck() {
  if (intCollectDMA_ == intCollectedDMA_ && (ReplayActive() || completionPending_ != 0)) {
    completionPending_ = 0;
    // While the falling vsync is awaited the expected set is kept, so that SensorInterfaceISR can
    // still find the sets equal. Zeroing it marks the frame as complete and keeps the paths that
    // test for nonzero from raising a second frame done.
    if (!FrameWaitsForFallingVsync()) {
      intCollectDMA_ = 0;
      RaiseQuil(kQuilSignalFrameDone);
    }
  }
}

// The two sources keep their status in separate slots, 1 for source 0 and 0 for the AXI source, so
// one does not overwrite the other before the task looks. Bits outside the masks raise nothing.
int CImageCaptureWexa::AxiErrorISR(void* context, uint32_t status, eHemrikInterruptSource source) {
  auto* filter = static_cast<CImageCaptureWexa*>(context);
  constexpr uint32_t kFrontEndBits = 0xF0;
  constexpr uint32_t kErrorBits = 0xDF03F;
  if (source == 0 && (status & kFrontEndBits) != 0) {
    filter->axiErrors_[1] = status;
    filter->RaiseQuil(kQuilSignalAxiError);
  } else if (source == kSourceAxi && (status & kErrorBits) != 0) {
    filter->axiErrors_[0] = status;
    filter->RaiseQuil(kQuilSignalAxiError);
  }
  return 1;
}

// A status is taken as one of three things, tested in this order: a packet, a start, or else an
// error. The whole status is kept in sidebandStatus_, so error bits that arrive with a packet can
// still be logged later.
int CImageCaptureWexa::SideBandISR(int n, uint32_t status) {
  const sSidebandRegisters& registers = kSideband[n];
  sidebandStatus_[n] = status;
  const uint64_t now = IspTimeCodeGet();
  if ((status & kSidebandPacket) != 0) {
    sdpTimeUs_ = now / kTicksPerMicrosecond;
    sdpInterrupt_ = Read32(registers.readBack);
    // The high word is at the lower address: words 0x1 and 0x2 give 0x0000000100000002.
    sdpValue_ = uint64_t{Read32(registers.packet)} << 32 | Read32(registers.packet + 4);
    // The part is marked before the semaphore is signalled, so the task sees it when it compares
    // the sets. No completion check is made here; SdpProcess makes it once the packet has been
    // handled.
    intCollectedDMA_ = intCollectedDMA_ | kCollectSdp;
    Raise(kWexaSignalSdp);
  } else if ((status & kSidebandStart) != 0) {
    ++sidebandStarts_;
  } else {
    sidebandTimes_[n] = now;
    Raise(kWexaSignalSidebandError);
  }
  // Written back last, after the packet has been read out, and in all three cases, since this
  // write is what clears the interrupt.
  Write32(registers.status, status);
  return 0;
}

int CImageCaptureWexa::SideBandInISR(int n, uint32_t status) {
  // With the ignored bit set the whole status is passed over, its other bits included, but it is
  // still written back below.
  if ((status & kSidebandInIgnored) == 0) {
    sidebandInTimes_[n] = IspTimeCodeGet();
    sidebandInStatus_[n] = status;
    Raise(kWexaSignalSidebandError);
  }
  Write32(kSideband[n].input, status);
  return 0;
}

// A handler receives only the filter as context, so the sideband number has to be part of the
// function itself. Expanding with 2 defines SideBand2ISR and SideBandIn2ISR, both passing 2 on.
#define IRISK_SIDEBAND_HANDLERS(N)                                                                 \
  int CImageCaptureWexa::SideBand##N##ISR(void* filter, uint32_t status, eHemrikInterruptSource) { \
    return static_cast<CImageCaptureWexa*>(filter)->SideBandISR(N, status);                        \
  }                                                                                                \
  int CImageCaptureWexa::SideBandIn##N##ISR(void* filter, uint32_t status,                         \
                                            eHemrikInterruptSource) {                              \
    return static_cast<CImageCaptureWexa*>(filter)->SideBandInISR(N, status);                      \
  }
IRISK_SIDEBAND_HANDLERS(0)
IRISK_SIDEBAND_HANDLERS(1)
IRISK_SIDEBAND_HANDLERS(2)
IRISK_SIDEBAND_HANDLERS(3)
IRISK_SIDEBAND_HANDLERS(4)
#undef IRISK_SIDEBAND_HANDLERS

int CImageCaptureWexa::SensorInterfaceISR(void* context, uint32_t status, eHemrikInterruptSource) {
  // One status can carry several events and each bit is tested on its own. The rising vsync comes
  // first because it clears the falling vsync flags; in the other order a status with both would
  // lose the falling one.
  auto* filter = static_cast<CImageCaptureWexa*>(context);
  const uint64_t now = IspTimeCodeGet();
  if ((status & kSifRisingVsync) != 0) {
    filter->fvSeen_ = false;
    filter->fvSeenForCompletion_ = false;
    filter->frameStarted_ = false;
    uint64_t stamp = now;
    if (CSensorInterface* sif = filter->Interface()) {
      uint32_t low = 0;
      uint32_t high = 0;
      sif->TimeCodeGet(&low, &high);
      const uint64_t latched = uint64_t{high} << 32 | low;
      // The time latched by the interface is preferred to the time at which the handler ran. A
      // latch of 0, or one equal to the last stamp, is not a new time: with 1000 stored, 1000
      // latched and a clock of 7000, the stamp is 7000.
      if (latched != 0 && latched != filter->previousStartTime_) {
        stamp = latched;
      }
    }
    filter->previousStartTime_ = stamp;
    filter->rvsyncTime_ = stamp;
    // Counted before the signal, so that RisingVsyncProcess can tell how many vsyncs went by while
    // the task was busy.
    ++filter->rvsyncSignalled_;
    filter->RaiseQuil(kQuilSignalRisingVsync);
  }
  if ((status & kSifTimeMark) != 0) {
    filter->sifTimeMark_ = now;
  }
  if ((status & kSifFallingVsync) != 0) {
    filter->fvSeen_ = true;
    filter->fvSeenForCompletion_ = true;
    filter->fvsyncTime_ = now;
    filter->RaiseQuil(kQuilSignalFallingVsync);
    // The nonzero test keeps a frame that is already complete, or expects nothing, from matching.
    // Only a SIFR frame completes on this vsync; other frames complete on their DMA or source
    // done.
    if (filter->intCollectDMA_ != 0 && filter->intCollectDMA_ == filter->intCollectedDMA_) {
      filter->completionPending_ = 0;
      if (filter->sifrActive_) {
        filter->intCollectDMA_ = 0;
        filter->RaiseQuil(kQuilSignalFrameDone);
      }
    }
  }
  if ((status & kSifArm) != 0) {
    ++filter->sifArms_;
    filter->RaiseQuil(kQuilSignalSifArmCheck);
  }
  if ((status & kSifSecondDone) != 0) {
    filter->RaiseQuil(kQuilSignalSifSecondDone);
  }
  if ((status & kSifErrors) != 0) {
    // The status is stored ahead of the signal, so the task finds the status that raised it.
    filter->sifStatus_ = status;
    filter->RaiseQuil(kQuilSignalSifError);
  }
  return 1;
}

int CImageCaptureWexa::SifDMAISR(void* context, uint32_t status, eHemrikInterruptSource) {
  auto* filter = static_cast<CImageCaptureWexa*>(context);
  const int32_t s = filter->sifIndex_;
  // Each interface has two bits, and the upper one of its pair is tested: interface 1 looks at bit
  // 3.
  if (s >= 0 && s < kInterfaces && (status & (1u << (2 * s + 1))) != 0) {
    filter->sifDmaTime_ = IspTimeCodeGet();
    filter->intCollectedDMA_ = filter->intCollectedDMA_ | kCollectSifDma;
    filter->CompletionCheck();
  }
  return 1;
}

int CImageCaptureWexa::FepDMAISR(void* context, uint32_t status, eHemrikInterruptSource) {
  auto* filter = static_cast<CImageCaptureWexa*>(context);
  // The mask keeps the shifts below within 32 bits: for 15, the highest value, the bit is 2 * 15 +
  // 1 = 31.
  const uint32_t f = filter->FepIndex() & 0xF;
  if ((status & (1u << (2 * f + 1))) != 0) {
    filter->intCollectedDMA_ = filter->intCollectedDMA_ | kCollectFepFirst;
    filter->CompletionCheck();
  }
  // The pair's second bit counts only for a frame that waits for it: no frame that this filter
  // sets up does, and collecting it unasked would leave the collected set beyond the expected
  // one, so that the frame could never complete.
  if ((status & (1u << (2 * f))) != 0 && (filter->intCollectDMA_ & kCollectFepSecond) != 0) {
    filter->intCollectedDMA_ = filter->intCollectedDMA_ | kCollectFepSecond;
    if (filter->intCollectDMA_ == filter->intCollectedDMA_ &&
        (filter->ReplayActive() || filter->completionPending_ != 0)) {
      filter->completionPending_ = 0;
      // A SIFR frame still waiting for its falling vsync keeps what was collected, so that the
      // vsync's own check completes it.
      filter->intCollectDMA_ = filter->FrameWaitsForFallingVsync() ? filter->intCollectedDMA_ : 0;
      filter->RaiseQuil(kQuilSignalFrameDone);
    }
  }
  return 1;
}

int CImageCaptureWexa::SrcDoneISR(void* context, uint32_t status, eHemrikInterruptSource) {
  auto* filter = static_cast<CImageCaptureWexa*>(context);
  const uint64_t now = IspTimeCodeGet();
  // The cast makes a negative input index a very large number, which the test r < 4 then rejects.
  const auto r = static_cast<uint32_t>(filter->ReplayGetDMAInputIndex());
  // A replay has no sensor interface events, so its source done raises them instead. Input 2
  // answers to status bit 0x80.
  if (filter->ReplayActive() && r < 4 && (status & kReplayDone[r]) != 0) {
    // The first frame of a SIFR replay only announces itself; the falling vsync and the frame done
    // are raised for the second.
    if (filter->sifrActive_ && !filter->sifrSecondFrame_) {
      filter->RaiseQuil(kQuilSignalSifrFrame);
    } else {
      filter->RaiseQuil(kQuilSignalFallingVsync);
      if (filter->sifrActive_ && filter->intCollectDMA_ == filter->intCollectedDMA_) {
        filter->intCollectDMA_ = 0;
        filter->RaiseQuil(kQuilSignalFrameDone);
      } else if (!filter->replaySuppressFrameDone_) {
        filter->RaiseQuil(kQuilSignalFrameDone);
      }
    }
  }
  const int32_t s = filter->sifIndex_;
  // Here the bit is the interface's number itself, not one of a pair as in SifDMAISR.
  if (s >= 0 && s < kInterfaces && (status & (1u << s)) != 0) {
    filter->sourceDoneTime_ = now;
    if (filter->intCollectDMA_ != 0 && filter->intCollectDMA_ == filter->intCollectedDMA_) {
      filter->completionPending_ = 0;
      if (!filter->FrameWaitsForFallingVsync()) {
        filter->intCollectDMA_ = 0;
        filter->RaiseQuil(kQuilSignalFrameDone);
      }
    } else if (filter->intCollectDMA_ != 0) {
      // Some DMA is still outstanding, so the source done is remembered and the last DMA's
      // CompletionCheck completes the frame.
      filter->completionPending_ = 1;
    }
  }
  return 1;
}

// An error takes precedence: when both flags are set, only the error is raised and the non-image
// part is not marked as collected.
void CImageCaptureWexa::MIPIInterruptCallback(void* context, uint32_t, uint32_t flags) {
  auto* filter = static_cast<CImageCaptureWexa*>(context);
  constexpr uint32_t kMipiError = 0x1;
  constexpr uint32_t kMipiNonImage = 0x2000;
  if ((flags & kMipiError) != 0) {
    filter->RaiseQuil(kQuilSignalMipiError);
  } else if ((flags & kMipiNonImage) != 0) {
    filter->sdpTimeUs_ = IspTimeCodeGet() / kTicksPerMicrosecond;
    filter->Raise(kWexaSignalNonImageData);
    filter->intCollectedDMA_ = filter->intCollectedDMA_ | kCollectNonImage;
    // This path completes the frame without waiting for the source done. The part's bit was set
    // just above, so two empty sets cannot match here.
    if (filter->intCollectDMA_ == filter->intCollectedDMA_) {
      filter->RaiseQuil(kQuilSignalFrameDone);
      filter->intCollectDMA_ = 0;
    }
  }
}

// The task's side.

int CImageCaptureWexa::SignalProcessor(vrm::Semaphore signal) {
  // Roles are told apart by their semaphores. Those particular to this class are finished here and
  // return 0; the rising vsync and the SIF error get extra work before and after the base
  // processing; everything else goes to the base alone.
  auto is = [&](uint32_t role) { return signal == signals_[role]; };
  // The rising vsync is noted here and then taken by the generation-6 processing below.
  if (is(kQuilSignalRisingVsync)) {
    RisingVsyncProcess();
  } else if (is(kWexaSignalStrobeFault)) {
    StrobeFaultProcess();
    return 0;
  } else if (is(kWexaSignalNonImageData)) {
    if (DbgLevel() >= vrm::kDebugLevelError) {
      vrm::CLogger::Print("IC: pSensorNonImageData has been repurposed for HR\n");
    }
    return 0;
  } else if (is(kWexaSignalSdp)) {
    SdpProcess();
    return 0;
  } else if (is(kWexaSignalSidebandError)) {
    SidebandErrorProcess();
    return 0;
  } else if (is(kWexaSignalThumbnailRelease)) {
    Release(thumbnail_);
    return 0;
  } else if (is(kWexaSignalTofFakeFrameSync)) {
    TofOnFakeFSyncTimer();
    return 0;
  } else if (is(kQuilSignalSifSecondDone)) {
    // The interface is started a second time only if that was asked for; otherwise the second done
    // is just consumed.
    if (secondGoPending_) {
      SensorInterfaceGo2(sifIndex_);
    }
    return 0;
  } else if (is(kQuilSignalFrameDone)) {
    // The generation-6 processing traces the frame done and posts it to the state machine.
    return CImageCaptureQuil::SignalProcessor(signal);
  }
  const int result = CImageCaptureQuil::SignalProcessor(signal);
  // Logged after the base has dealt with the error, and so next to what it reports.
  if (is(kQuilSignalSifError)) {
    SifErrorGeometryLog();
  }
  return result;
}

// Catches up with the interrupt's count first, then applies the exposure and projector settings
// that wait for this sync. The base processing of the same signal follows.
void CImageCaptureWexa::RisingVsyncProcess() {
  ++rvsyncProcessed_;
  // If the interrupt has counted 12 and this call brings the task to 10, 2 are reported as skipped
  // and the task's count jumps to 12, so the same gap is not reported again on the next frame.
  if (rvsyncProcessed_ != rvsyncSignalled_ && SifPathOn()) {
    VRM_ERROR("%s RVsync not match! %d skipped, last %d\n", Name(),
              static_cast<int>(rvsyncSignalled_ - rvsyncProcessed_),
              static_cast<int>(rvsyncProcessed_));
    rvsyncProcessed_ = rvsyncSignalled_;
  }
  if (IsProjector()) {
    sensorModeValue_ =
        sensor_ != nullptr ? base::SaturatingCast<uint32_t>(sensor_->ReadOutTimeGet()) : 0;
    // The check is made twice, with 0 before the frame's exposure and projector updates and with 1
    // after them.
    ProjectorConfigCheck(0);
    AEUpdateTrigger(true);
    // An infrared bracket sets the sensor's exposures itself, so the control table does not step
    // under it; the eye-safety checks and the fault poll run on every frame all the same.
    ProjectorControl(irBracket_ ? eProjectorTable::kHeld : eProjectorTable::kStep);
    ProjectorUpdateDopplerWindow();
    ProjectorConfigCheck(1);
  } else {
    // Channel 2's readout brackets are not the only sets that wait for this sync: an exposure lit
    // by any strobe, and the first set of some results, are marked for it on every camera. A
    // camera without such a set at its queue's head applies nothing here.
    AEUpdateTrigger(true);
  }
  if (firstRisingVsync_) {
    // Cleared whether or not there is a link to check, so the test is made on the first rising
    // vsync after registration only.
    firstRisingVsync_ = false;
    if (CLPDPWexa* link = Lpdp()) {
      link->PHYCheckEqualizationBypass(static_cast<uint32_t>(channel_));
    }
  }
}

uint64_t CImageCaptureWexa::RisingVsyncTime(uint64_t now) const {
  // No interrupt stamps a simulated frame, and its simulator's task runs behind the processing of
  // the frame before: the task's own clock would make the frame's time jitter with that work. The
  // frame takes the time at which the simulator started it.
  if (sensor_ == nullptr || !sensor_->IsSimulated()) {
    return now;
  }
  const uint64_t started = sensor_->SimulatedFrameStartTime();
  // A start time of 0 falls back to the caller's time, so a simulated frame does not get a zero
  // time.
  return started != 0 ? started : now;
}

// The fault is logged in any case. It is evaluated only while this filter holds the line, has a
// strobe and does not have the polling bit set.
void CImageCaptureWexa::StrobeFaultProcess() {
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  strobeFaultTime_ = configurator != nullptr ? configurator->DrusaIntTimeStamp() : 0;
  const uint64_t now = IspTimeCodeGet();
  // now is in ticks, so it is printed divided by 6 as microseconds and by 6,000,000 as seconds:
  // 12,000,000 ticks print as 2.0.
  vrm::CLogger::Print("Strobe ERROR Triggerred %llu (%llu, %zu %f)\n",
                      static_cast<unsigned long long>(strobeFaultTime_),
                      static_cast<unsigned long long>(now / kTicksPerMicrosecond),
                      static_cast<size_t>(now / kTicksPerMicrosecond),
                      static_cast<double>(now) / (kTicksPerMicrosecond * 1e6));
  if (rvsyncSignalled_ != rvsyncProcessed_) {
    VRM_ERROR("%s RVsync(%d) skipped! last %d\n", Name(), 0, static_cast<int>(rvsyncProcessed_));
  }
  if (strobeFaultRegistration_ != 0 && (projectorErrorHandling_ & kStrobeErrorPolling) == 0 &&
      strobe_ != nullptr) {
    projectorFault_ = strobe_->InterruptCheck(strobe_);
    ProjectorErrorFilter(static_cast<int32_t>(projectorFault_));
    // The event is cleared after the strobe has been asked for its fault and the filter has seen
    // the answer.
    if (configurator != nullptr) {
      configurator->DrusaIntEventClear();
    }
  }
}

// Records whether the packet held data, stamps frames that come without the interface path, and
// completes a frame that was waiting only for this packet.
void CImageCaptureWexa::SdpProcess() {
  // Only the low word decides: a packet of 0x0000000500000000 counts as having no data although
  // its high word is set.
  if ((sdpValue_ & 0xFFFFFFFFu) != 0) {
    sideband_ = static_cast<uint16_t>(sideband_ | kFlagSdpPresent);
  } else {
    VRM_WARNING("%s frm %d has no SDP data: %016llx int %016llx @ %llu", Name(),
                static_cast<int>(outputFrames_), static_cast<unsigned long long>(sdpValue_),
                static_cast<unsigned long long>(sdpInterrupt_),
                static_cast<unsigned long long>(sdpTimeUs_));
    sideband_ = static_cast<uint16_t>(sideband_ & ~kFlagSdpPresent);
  }
  if ((debugOptions_ & kDebugSdp) != 0) {
    vrm::CLogger::Print("%s: SDP(%d) %016llx @%llu rv %llu fv %llu\n", Name(),
                        static_cast<int>(outputFrames_), static_cast<unsigned long long>(sdpValue_),
                        static_cast<unsigned long long>(sdpTimeUs_),
                        static_cast<unsigned long long>(rvsyncTime_ / kTicksPerMicrosecond),
                        static_cast<unsigned long long>(fvsyncTime_ / kTicksPerMicrosecond));
  } else if ((debugOptions_ & kDebugSdpRaw) != 0) {
    uint32_t first = 0;
    uint8_t kind = 0;
    // Four bytes are read as a number and the fifth as a kind, so a shorter buffer prints zeros
    // for both.
    if (raw_ != nullptr && raw_->Size() >= 5) {
      std::memcpy(&first, raw_->Data<uint8_t>(), sizeof first);
      kind = raw_->Data<uint8_t>()[4];
    }
    vrm::CLogger::Print("%s: SDP %016llx %u %x %llu - %llu\n", Name(),
                        static_cast<unsigned long long>(sdpValue_), first, kind,
                        static_cast<unsigned long long>(IspTimeCodeGet()),
                        static_cast<unsigned long long>(sdpTimeUs_));
  }
  // With the interface path off, the frame takes its time from the processing of its packet.
  if (!SifPathOn()) {
    frameTime_ = IspTimeCodeGet();
  }
  TofFrameSeqOnFrameDone();
  // If the packet was the last part to arrive, no DMA interrupt is left to complete the frame, so
  // it is done here. If a DMA is still missing, the sets differ and that DMA's own check takes
  // over.
  if (intCollectedDMA_ == intCollectDMA_) {
    intCollectDMA_ = 0;
    RaiseQuil(kQuilSignalFrameDone);
  }
}

void CImageCaptureWexa::SidebandErrorProcess() {
  // The flag covers one event: it is cleared as it is used, and the next sideband error is logged
  // again.
  if ((sideband_ & kFlagIgnoreSidebandError) != 0) {
    sideband_ = static_cast<uint16_t>(sideband_ & ~kFlagIgnoreSidebandError);
    return;
  }
  // One semaphore serves the inputs and packet units of all sidebands, so each has to be looked at
  // to find the one that raised it. On the packet side only bits 2 to 4 count as errors to log.
  for (int n = 0; n < kSidebands; ++n) {
    if (sidebandInStatus_[n] != 0 || (sidebandStatus_[n] & kSidebandLogged) != 0) {
      VRM_ERROR("%s: Sideband%d error %x %x {%x %x} @%llu\n", Name(), n, sidebandInStatus_[n],
                sidebandStatus_[n], intCollectedDMA_, intCollectDMA_,
                static_cast<unsigned long long>(sidebandInTimes_[n] / kTicksPerMicrosecond));
    }
  }
}

void CImageCaptureWexa::SifErrorGeometryLog() {
  uint32_t words[4] = {};
  if (CSensorInterface* sif = Interface()) {
    sif->GetConfigInfo(&words[0], &words[1], &words[2], &words[3]);
  }
  // The third word packs both sizes, the width in bits 0 to 13 and the height in bits 16 to 29:
  // 0x04380780 gives 1920 by 1080. Without an interface the words stay 0 and so do both sizes.
  const uint32_t sifWidth = words[2] & 0x3FFF;
  const uint32_t sifHeight = (words[2] >> 16) & 0x3FFF;
  // The link controller of this ISP does not report what it received.
  const uint32_t linkWidth = 0;
  const uint32_t linkHeight = 0;
  VRM_ERROR("#%zu: LPDP vs SIF Rcvd wd=[0x%x - 0x%x] ht=[0x%x - 0x%x] Sifr %d",
            static_cast<size_t>(sifIndex_), linkWidth, sifWidth, linkHeight, sifHeight,
            meta_ != nullptr ? meta_->sifrEnabled : 0);
}

}  // namespace irisk
