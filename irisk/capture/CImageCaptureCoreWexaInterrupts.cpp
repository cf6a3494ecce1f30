// The generation-12 capture core's interrupts: their registration and masks, the handlers, which
// run in interrupt context and only stamp, note and signal, and the signal processing of what they
// signalled, on the wrapper's task.

#include <cinttypes>
#include <iterator>

#include "arch/cpu.h"
#include "base/registers.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/capture/CImageCaptureCoreWexa.h"
#include "irisk/capture/projector_words.h"
#include "irisk/capture/tof/CTofSequencer.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/connectivity.h"
#include "irisk/drivers/frontend/CConfigDrv.h"
#include "irisk/drivers/frontend/CLPDPWexa.h"
#include "irisk/drivers/frontend/CMipiCsi2.h"
#include "irisk/drivers/frontend/fep_index.h"
#include "irisk/resources/CIspRTResourceManager.h"
#include "vrm/hw/CISRManager.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// Connects the core to the interrupt sources of its channel and turns what they report into work
// on the wrapper's task. The handlers leave stamps, status words and event bits in members and
// signal a semaphore; SignalProcessor() then finds the role of that semaphore and reads those
// members. Frame completion runs through two shared sets, `intCollectDMA_` for what is expected
// and `intCollectedDMA_` for what has arrived, and clearing the expected set marks the frame as
// reported. Handlers and task both change these sets, so the task masks interrupts when it tests
// and clears them.
constexpr uint64_t kIspBase = 0x2'2B80'0000;
constexpr uint32_t kTicksPerMicrosecond = 6;
constexpr int kProjectorInterrupt = 14;  // the platform's external line of the projector
constexpr uint32_t kDebugSdp = 0x1;      // of the debug flags: each SDP word
constexpr uint32_t kDebugSdpDetail = 0x800;

// The sideband units' status registers. Each unit acknowledges through the out-status register of
// its own bank: units 2 to 4 share the third bank's.
constexpr base::Register32 kSidebandInStatus{0x62C};   // 8 bytes apart per unit
// Unit 3's status, for example, is read at 0x654 + 3 x 8 = 0x66C. The offsets per unit are for
// reading; the acknowledging write uses the plain offset in the unit's bank.
constexpr base::Register32 kSidebandOutStatus{0x654};  // 8 bytes apart per unit
constexpr uint64_t kSidebandAckBanks[CImageCaptureCoreWexa::kSidebandUnits] = {
    0x2'2B80'0000, 0x2'2B90'0000, 0x2'2BA0'0000, 0x2'2BA0'0000, 0x2'2BA0'0000};
/// The SDP word of unit N: 64 bits, the high word first.
constexpr uint64_t kSdpWord = 0x2'2B81'C16C;
// Unit 2's word is therefore at 0x2'2B81'C16C + 0x148 = 0x2'2B81'C2B4.
constexpr uint64_t kSdpStride = 0xA4;
constexpr uint32_t kSdpReceived = 0x2;
constexpr uint32_t kSidebandFrameStart = 0x1;
// One of these bits is enough to drop the whole status, whatever else is set: 0x83 is not
// reported.
constexpr uint32_t kSidebandInIgnored = 0x82;
constexpr uint32_t kSidebandOutLogged = 0x1C;

// The division drops the remainder: 605 ticks give 100 microseconds, which convert back to 600
// ticks.
uint64_t Microseconds(uint64_t ticks) { return ticks / kTicksPerMicrosecond; }

CConfigDrv* TopLevel() { return CConfigDrv::instance; }

eHemrikInterruptSource Source(uint32_t number) {
  return static_cast<eHemrikInterruptSource>(number);
}

}  // namespace

// The resource manager's assignment takes precedence; the fixed mapping by channel serves only
// while there is no manager. The result can lie outside the front-end units, so callers that build
// a source number from it compare it with `kFepUnits` first.
uint32_t CImageCaptureCoreWexa::FepDmaIndex() const {
  const auto channel = static_cast<uint32_t>(channel_);
  if (CIspRTResourceManager* resources = CIspRTResourceManager::instance) {
    return resources->GetFEPIndex(channel);
  }
  return GetFEPIndex(channel);
}

uint32_t CImageCaptureCoreWexa::AfeIndex() const {
  if (CIspRTResourceManager* resources = CIspRTResourceManager::instance) {
    const int32_t index = resources->GetAFEProcIndex(static_cast<uint32_t>(channel_));
    // A channel without an assigned index reads as 0, so callers cannot tell it from one that was
    // given index 0.
    return index < 0 ? 0 : static_cast<uint32_t>(index);
  }
  return 0;
}

// A role whose semaphore was not created holds 0 and is skipped, so handlers can signal without
// checking first.
void CImageCaptureCoreWexa::SignalFromIsr(eCaptureSignal role) const {
  if (signals_[role] != 0) {
    vrm::os::SemaphoreSignal(signals_[role]);
  }
}

// Registration.

void CImageCaptureCoreWexa::InterruptsRegister() {
  IspInterruptsRegister();
  ProjectorInterruptRegister();
}

// Handles are overwritten here without being given back, so an earlier registration must have been
// undone by InterruptsUnregister(). Without the top-level driver nothing is registered, not even
// the MIPI callback.
void CImageCaptureCoreWexa::IspInterruptsRegister() {
  CConfigDrv* top = TopLevel();
  if (top == nullptr) {
    return;
  }
  axiHandle_ = top->InterruptRegister(Source(kSourceAxi), &AxiErrorISR, this);
  // The arrays are cleared before the sideband handlers are registered, because those handlers
  // write into them as soon as they can run.
  for (int unit = 0; unit < kSidebandUnits; ++unit) {
    sidebandHandles_[unit] = sidebandInHandles_[unit] = 0;
    sidebandInStatus_[unit] = sidebandStatus_[unit] = 0;
    sidebandInTime_[unit] = sidebandTime_[unit] = 0;
  }
  using Handler = CConfigDrv::Callback;
  // A callback receives only the context, the status and the source, so the unit number is built
  // into a separate handler per unit; the tables are indexed by that unit.
  constexpr Handler kSideband[kSidebandUnits] = {&SideBand0ISR, &SideBand1ISR, &SideBand2ISR,
                                                 &SideBand3ISR, &SideBand4ISR};
  constexpr Handler kSidebandIn[kSidebandUnits] = {
      &SideBandIn0ISR, &SideBandIn1ISR, &SideBandIn2ISR, &SideBandIn3ISR, &SideBandIn4ISR};
  if (const connectivity* link =
          CSystemConfigurator::ConnectivitiesGet(static_cast<uint32_t>(channel_))) {
    for (int32_t unit : link->sidebandLane) {
      // A unit that the connectivity record lists for two lanes already has a handle the second
      // time and is not registered again. Unit 3 listens to source 9 + 2 x 3 = 15.
      if (unit >= 0 && unit < kSidebandUnits && sidebandHandles_[unit] == 0) {
        sidebandHandles_[unit] = top->InterruptRegister(
            Source(kSourceSideband + 2 * static_cast<uint32_t>(unit)), kSideband[unit], this);
      }
    }
    const int32_t in = link->sideband;
    // The incoming direction has a single unit per link, on the even source below the outgoing
    // one: unit 3 gives 14.
    if (in >= 0 && in < kSidebandUnits) {
      sidebandInHandles_[in] = top->InterruptRegister(
          Source(kSourceSidebandIn + 2 * static_cast<uint32_t>(in)), kSidebandIn[in], this);
    }
  }
  // With interface 2 the sources are 4 for its status, 24 for its first line and 74 for its DMA.
  if (sifIndex_ >= 0 && sifIndex_ < kInterfaces) {
    const auto index = static_cast<uint32_t>(sifIndex_);
    sifHandle_ =
        top->InterruptRegister(Source(kSourceInterface + index), &SensorInterfaceISR, this);
    // The first-line bit of the interface's status lies under a source of its own.
    firstLineHandle_ =
        top->InterruptRegister(Source(kSourceFirstLine + index), &SensorInterfaceISR, this);
    sifDmaHandle_ = top->InterruptRegister(Source(kSourceSifDma + index), &SifDMAISR, this);
    // A channel that the resource manager gives no front-end pipe has no pipe's DMA to hear.
    if (FepDmaIndex() < kFepUnits) {
      // Front-end index 1, for example, is source 19.
      registeredFepSource_ = kSourceFepDma + FepDmaIndex();
      fepDmaHandle_ = top->InterruptRegister(Source(registeredFepSource_), &FepDMAISR, this);
    } else {
      VRM_ERROR("%s: channel %d has no front-end pipe\n", Name(), static_cast<int>(channel_));
    }
  }
  // Registered even without a sensor interface, because the replay source's done events come
  // through the same handler.
  srcDoneHandle_ = top->InterruptRegister(Source(kSourceDone), &SrcDoneISR, this);
  if (auto* mipi = static_cast<CMipiCsi2*>(devices_[kDeviceMipiReceiver])) {
    mipi->InstallCallback(&MIPIInterruptCallback, this);
  }
}

void CImageCaptureCoreWexa::ProjectorInterruptRegister() {
  CStrobeDriver* projector = Projector();
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  // A non-zero `projectorInterrupt_` means that the line is already connected, which keeps a
  // repeated call from connecting it twice.
  if (projector == nullptr || projector->ISRReady() == 0 || configurator == nullptr ||
      projectorInterrupt_ != 0) {
    return;
  }
  configurator->DrusaInterruptCtrl(true, Signal(kSignalProjectorGpio));
  // A mark rather than a handle: disconnecting goes by the semaphore, so only zero or non-zero
  // counts.
  projectorInterrupt_ = -1;
}

// The projector is not asked again here, so the line is released even if its driver is gone or no
// longer ready.
void CImageCaptureCoreWexa::ProjectorInterruptUnregister() {
  if (projectorInterrupt_ == 0) {
    return;
  }
  if (CSystemConfigurator* configurator = CSystemConfigurator::instance) {
    configurator->DrusaInterruptCtrl(false, Signal(kSignalProjectorGpio));
  }
  projectorInterrupt_ = 0;
}

// Can be called repeatedly: a handle is zeroed when it is given back, and 0 is skipped. The
// destructor relies on this, as it calls here whether or not the interrupts were registered.
void CImageCaptureCoreWexa::InterruptsUnregister() {
  CConfigDrv* top = TopLevel();
  if (top != nullptr) {
    for (int* handle : {&axiHandle_, &sifHandle_, &firstLineHandle_, &sifDmaHandle_, &fepDmaHandle_,
                        &srcDoneHandle_}) {
      if (*handle != 0) {
        top->InterruptUnregister(*handle);
        *handle = 0;
      }
    }
    for (int unit = 0; unit < kSidebandUnits; ++unit) {
      for (int* handle : {&sidebandHandles_[unit], &sidebandInHandles_[unit]}) {
        if (*handle != 0) {
          top->InterruptUnregister(*handle);
          *handle = 0;
        }
      }
    }
  }
  if (auto* mipi = static_cast<CMipiCsi2*>(devices_[kDeviceMipiReceiver])) {
    // Removed even when there is no top-level driver, since the receiver would otherwise keep a
    // pointer to this core.
    mipi->InstallCallback(nullptr, nullptr);
  }
  ProjectorInterruptUnregister();
}

// An index from 0 to 4 switches the sources of that interface, and -1 those that belong to no
// single interface, together with the projector's line. Other values are logged and change
// nothing.
void CImageCaptureCoreWexa::InterruptsControl(bool mask, int index) {
  CConfigDrv* top = TopLevel();
  if (index >= 0 && index < kInterfaces) {
    if (top == nullptr) {
      return;
    }
    const auto i = static_cast<uint32_t>(index);
    const uint32_t fep = FepDmaIndex();
    // The front-end source must stay last in this array, because the count below leaves it out by
    // being one shorter.
    const uint32_t sources[] = {kSourceInterface + i, kSourceFirstLine + i, kSourceSifDma + i,
                                kSourceFepDma + fep};
    // Without a front-end pipe there is no pipe's source to mask.
    const size_t count = fep < kFepUnits ? std::size(sources) : std::size(sources) - 1;
    // Masking comes before clearing, so no new event is left behind after the clear. Unmasking is
    // the reverse: what was latched while the sources were masked is cleared first, or it would
    // fire at once as an event of the new run.
    if (mask) {
      for (size_t n = 0; n < count; ++n) {
        top->Mask(Source(sources[n]));
      }
      top->IRQClearAll(Source(kSourceInterface + i));
    } else {
      top->IRQClearAll(Source(kSourceInterface + i));
      for (size_t n = 0; n < count; ++n) {
        top->Unmask(Source(sources[n]));
      }
    }
    return;
  }
  if (index == -1) {
    vrm::CISRManager* platform = vrm::CISRManager::instance;
    if (top == nullptr) {
      return;
    }
    if (mask) {
      if (platform != nullptr) {
        // Closed outside first and then at the controller; the unmasking below opens them in the
        // opposite order.
        platform->ExtIntMask(kProjectorInterrupt);
        platform->Mask(kProjectorInterrupt);
      }
      for (uint32_t source : {kSourceAxi, kSourceGlobal, kSourceDone}) {
        top->Mask(Source(source));
      }
    } else {
      for (uint32_t source : {kSourceAxi, kSourceGlobal, kSourceDone}) {
        top->Unmask(Source(source));
      }
      CStrobeDriver* projector = Projector();
      // The line is opened only for a projector whose driver is ready to handle it, whereas
      // masking it above needs no projector.
      if (platform != nullptr && projector != nullptr && projector->ISRReady() != 0) {
        platform->Unmask(kProjectorInterrupt);
        platform->ExtIntUnmask(kProjectorInterrupt);
      }
    }
    return;
  }
  VRM_ERROR("unsupported sensorInterface!!!\n");
}

// The handlers.

int CImageCaptureCoreWexa::AxiErrorISR(void* context, uint32_t status,
                                       eHemrikInterruptSource source) {
  auto* core = static_cast<CImageCaptureCoreWexa*>(context);
  constexpr uint32_t kFrontEndBits = 0xF0;
  constexpr uint32_t kErrorBits = 0xDF03F;
  bool stored = false;
  // Two sources report here with different status layouts. Status 0x40 counts under source 0,
  // because it lies in 0xF0, but under `kSourceAxi` it is outside 0xDF03F and is ignored.
  if (source == 0 && (status & kFrontEndBits) != 0) {
    core->axiErrors_[0] = status;
    stored = true;
  } else if (source == kSourceAxi && (status & kErrorBits) != 0) {
    CConfigDrv* top = TopLevel();
    // Entry 5 keeps the summary status and entries 0 to 4 the detail registers. Under source 0
    // only entry 0 is written, with the status itself, and the others keep their earlier values.
    core->axiErrors_[5] = status;
    if (top != nullptr) {
      core->axiErrors_[0] = top->AXIRFEError();
      core->axiErrors_[1] = top->AXIRBEError();
      core->axiErrors_[2] = top->AXIWFEError();
      core->axiErrors_[3] = top->AXIWFEError2();
      core->axiErrors_[4] = top->AXIWBEError();
    }
    stored = true;
  }
  if (stored) {
    core->SignalFromIsr(kSignalAxiError);
  }
  return 1;
}

// Serves both the interface's status source and its first-line source. The bits are tested
// independently, as one status can carry several events, and they share one time stamp taken on
// entry.
int CImageCaptureCoreWexa::SensorInterfaceISR(void* context, uint32_t status,
                                              eHemrikInterruptSource) {
  auto* core = static_cast<CImageCaptureCoreWexa*>(context);
  const uint64_t now = IspTimeCodeGet();
  if ((status & kSifVSync) != 0) {
    // A new frame's readout has begun. With dual-bank write, completion is held back until the
    // readout-done bit sets this again.
    core->readoutDone_ = false;
    uint64_t stamp = now;
    if (CSensorInterface* sif = core->Interface()) {
      uint32_t low = 0;
      uint32_t high = 0;
      sif->TimeCodeGet(&low, &high);
      const uint64_t latched = uint64_t{high} << 32 | low;
      // The interface's latched time is preferred because it does not include the interrupt's
      // delay. A latch of 0, or one equal to the previous frame's, gives no new time, and the time
      // on entry is used. The halves join as high x 2^32 + low, so 1 and 5 make 4294967301.
      if (latched != 0 && latched != core->lastRVSyncTimeCode_) {
        stamp = latched;
        core->lastRVSyncTimeCode_ = latched;
      }
    }
    core->rvsyncTime_ = stamp;
    core->frameStartTime_ = stamp;
    // SignalProcessor() keeps its own count of handled V-syncs and finds skipped ones by comparing
    // the two.
    ++core->rvsyncCount_;
    core->SignalFromIsr(kSignalRVSync);
  }
  if ((status & kSifFirstLine) != 0) {
    core->firstLineTime_ = now;
  }
  if ((status & kSifReadoutDone) != 0) {
    // Set before the signals so that a source done which follows finds the readout finished.
    core->readoutDone_ = true;
    core->fsyncTime_ = now;
    core->frameDoneTime_ = now;
    core->SignalFromIsr(kSignalFrameDone);
  }
  if ((status & kSifArmStatus) != 0) {
    ++core->missedArm_;
    core->SignalFromIsr(kSignalSifArm);
  }
  if ((status & kSifReset) != 0) {
    // The top-level driver of this generation has nothing to do for an interface's reset.
    core->SignalFromIsr(kSignalSifReset);
  }
  if ((status & kSifErrors) != 0) {
    // Only the latest error status is kept for the task; a second error before the task runs
    // replaces the first.
    core->sifStatus_ = status;
    core->SignalFromIsr(kSignalSifError);
  }
  return 1;
}

// Used by the two DMA handlers. Completion needs the sets to be equal, not merely to overlap:
// expecting 0x201 with 0x001 collected, the front-end DMA's 0x200 completes it. A live frame must
// also have had its source done, which is what `completionPending_` records; a replayed frame does
// not wait for that.
void CImageCaptureCoreWexa::Collect(uint32_t event) {
  intCollectedDMA_ = intCollectedDMA_ | event;
  if ((IsReplaying() || completionPending_ != 0) && intCollectedDMA_ == intCollectDMA_) {
    completionPending_ = 0;
    // With dual-bank write and the readout still running, no signal is given and the expected set
    // is kept, so that a later source done can still complete the frame.
    if (!(dualBank_ && !readoutDone_)) {
      // Emptying the expected set keeps the frame from being signalled twice: the collected set
      // holds at least this event and can no longer equal 0.
      intCollectDMA_ = 0;
      SignalFromIsr(kSignalStartOfFrame);
    }
  }
}

int CImageCaptureCoreWexa::SifDMAISR(void* context, uint32_t status, eHemrikInterruptSource) {
  auto* core = static_cast<CImageCaptureCoreWexa*>(context);
  const int32_t index = core->sifIndex_;
  // The DMA's done bit is the upper one of two bits per interface: interface 2 is tested with
  // 0x002 << 4 = 0x020.
  if (index < 0 || index >= kInterfaces || (status & (0x002u << (2 * index))) == 0) {
    return 1;
  }
  core->sifDmaTime_ = IspTimeCodeGet();
  core->Collect(kCollectSifDma);
  return 1;
}

int CImageCaptureCoreWexa::FepDMAISR(void* context, uint32_t status, eHemrikInterruptSource) {
  auto* core = static_cast<CImageCaptureCoreWexa*>(context);
  // Limiting the index to 15 keeps the shift below within 32 bits. The done bit is again the upper
  // one of a pair: index 3 is tested with bit 7, 0x80.
  const uint32_t k = core->FepDmaIndex() & 0xF;
  if ((status & (1u << (2 * k + 1))) == 0) {
    return 1;
  }
  core->Collect(kCollectFepDma);
  return 1;
}

int CImageCaptureCoreWexa::SrcDoneISR(void* context, uint32_t status, eHemrikInterruptSource) {
  auto* core = static_cast<CImageCaptureCoreWexa*>(context);
  // Comes before the interface check, because a replayed frame has a source of its own and must be
  // served even if this core's interface reports nothing.
  core->ReplaySourceDone(status);
  const int32_t index = core->sifIndex_;
  if (index < 0 || index >= kInterfaces || (status & (1u << index)) == 0) {
    return 1;
  }
  core->sourceDoneTime_ = IspTimeCodeGet();
  // Both volatile sets are read once, so that the tests below see the same values.
  const uint32_t expected = core->intCollectDMA_;
  const uint32_t collected = core->intCollectedDMA_;
  // Three cases follow. Everything expected has arrived: the frame is signalled, or left pending
  // while a dual-bank readout still runs. Something is missing, such as 0x200 of 0x201: it is left
  // pending, and Collect() signals when the last event comes. Nothing is expected: only the source
  // done is signalled.
  if (expected != 0 && expected == collected) {
    if (!(core->dualBank_ && !core->readoutDone_)) {
      core->intCollectDMA_ = 0;
      core->completionPending_ = 0;
      core->SignalFromIsr(kSignalStartOfFrame);
    } else {
      core->completionPending_ = 1;
    }
  } else if (expected != 0) {
    core->completionPending_ = 1;
  }
  core->SignalFromIsr(kSignalSourceDone);
  return 1;
}

void CImageCaptureCoreWexa::MIPIInterruptCallback(void* context, uint32_t, uint32_t status) {
  auto* core = static_cast<CImageCaptureCoreWexa*>(context);
  constexpr uint32_t kMipiError = 0x0001;
  constexpr uint32_t kNonImageData = 0x2000;
  // An error ends the handling: embedded data reported in the same status is neither stamped nor
  // collected.
  if ((status & kMipiError) != 0) {
    core->SignalFromIsr(kSignalMipiError);
    return;
  }
  if ((status & kNonImageData) == 0) {
    return;
  }
  core->nonImageTimeUs_ = Microseconds(IspTimeCodeGet());
  core->SignalFromIsr(kSignalNonImageData);
  core->intCollectedDMA_ = core->intCollectedDMA_ | kCollectNonImage;
  // Unlike Collect(), this completes the frame on equality alone, without asking for the source
  // done or the end of a dual-bank readout.
  if (core->intCollectedDMA_ == core->intCollectDMA_) {
    core->SignalFromIsr(kSignalStartOfFrame);
    core->intCollectDMA_ = 0;
  }
}

bool CImageCaptureCoreWexa::SidebandTimesTof() const {
  return tof_ != nullptr && (tof_->sequencerActive || tof_->IsDnlActive());
}

// The status is treated as one event, in this order: an SDP word, then a frame start, then
// anything else as an error. A status of 0x3 is therefore handled as an SDP word, and its frame
// start is not counted.
int CImageCaptureCoreWexa::SideBandISR(int unit, uint32_t status) {
  CImageCaptureCoreWexa* core = this;
  const base::RegisterBlock isp(kIspBase);
  const uint64_t now = IspTimeCodeGet();
  core->sidebandStatus_[unit] = status;
  if ((status & kSdpReceived) != 0) {
    core->sdpTimeUs_ = Microseconds(now);
    static_cast<void>(isp.Read(kSidebandInStatus.At(static_cast<uint32_t>(unit), 8)));
    core->sdpRawStatus_ = isp.Read(kSidebandOutStatus.At(static_cast<uint32_t>(unit), 8));
    // The 64-bit word's high half is read first.
    const base::RegisterBlock sdp(kSdpWord + kSdpStride * static_cast<uint64_t>(unit));
    const uint32_t high = sdp.Read(base::Register32{4});
    const uint32_t low = sdp.Read(base::Register32{0});
    core->sdpWord_ = uint64_t{high} << 32 | low;
    // Only noted here. Completion is tested in ProcessSdp() on the task, after the word has been
    // evaluated, so the frame is not announced before its embedded data was parsed.
    core->intCollectedDMA_ = core->intCollectedDMA_ | kCollectSdp;
    core->SignalFromIsr(kSignalSdp);
  } else if ((status & kSidebandFrameStart) != 0 &&
             (core->sidebandFlags_ & kSidebandStreaming) == 0 &&
             (unit == 0 || core->SidebandTimesTof())) {
    // Without sideband streaming the link's frame start is the frame's V-sync: unit 0's for any
    // sensor, the other units' for a time-of-flight sequence or self test. With sideband
    // streaming the interrupt is only acknowledged.
    core->rvsyncTime_ = now;
    core->frameStartTime_ = now;
    // The same members that SensorInterfaceISR() sets at a V-sync of the interface, so the task
    // handles both kinds of frame start alike.
    ++core->rvsyncCount_;
    core->SignalFromIsr(kSignalRVSync);
  } else if ((status & kSidebandFrameStart) == 0) {
    core->sidebandTime_[unit] = now;
    core->SignalFromIsr(kSignalSidebandError);
  }
  // Reached on all paths, with the status exactly as received, so that events which are ignored
  // above are acknowledged too.
  base::RegisterBlock(kSidebandAckBanks[unit]).Write(kSidebandOutStatus, status);
  return 0;
}

int CImageCaptureCoreWexa::SideBandInISR(int unit, uint32_t status) {
  CImageCaptureCoreWexa* core = this;
  // Time and status are stored only for a reported event, so an ignored one does not overwrite an
  // error that the task has yet to log.
  if ((status & kSidebandInIgnored) == 0) {
    core->sidebandInTime_[unit] = IspTimeCodeGet();
    core->sidebandInStatus_[unit] = status;
    core->SignalFromIsr(kSignalSidebandError);
  }
  base::RegisterBlock(kSidebandAckBanks[unit]).Write(kSidebandInStatus, status);
  return 0;
}

// Each use defines the outgoing and the incoming handler of one unit; they only add the unit
// number to the call. The numbers must cover the tables in IspInterruptsRegister().
#define IRISK_SIDEBAND_HANDLERS(N)                                              \
  int CImageCaptureCoreWexa::SideBand##N##ISR(void* core, uint32_t status,      \
                                              eHemrikInterruptSource) {         \
    return static_cast<CImageCaptureCoreWexa*>(core)->SideBandISR(N, status);   \
  }                                                                             \
  int CImageCaptureCoreWexa::SideBandIn##N##ISR(void* core, uint32_t status,    \
                                                eHemrikInterruptSource) {       \
    return static_cast<CImageCaptureCoreWexa*>(core)->SideBandInISR(N, status); \
  }
IRISK_SIDEBAND_HANDLERS(0)
IRISK_SIDEBAND_HANDLERS(1)
IRISK_SIDEBAND_HANDLERS(2)
IRISK_SIDEBAND_HANDLERS(3)
IRISK_SIDEBAND_HANDLERS(4)
#undef IRISK_SIDEBAND_HANDLERS

// Signal processing, on the wrapper's task.

void CImageCaptureCoreWexa::ProcessSdp() {
  // Taken before the flag for a seen SDP word is changed below, so the decision to parse rests on
  // the flags as they were on entry.
  const uint16_t flags = sidebandFlags_;
  // Without sideband streaming a time-of-flight frame ends here.
  if (!Streams() && SidebandTimesTof()) {
    // The stamp was stored in microseconds and is turned back into ticks, so it can lie up to 5
    // ticks before the interrupt. `tof_` cannot be null here, as SidebandTimesTof() has checked
    // it.
    fsyncTime_ = static_cast<uint64_t>(sdpTimeUs_) * kTicksPerMicrosecond;
    frameDoneTime_ = fsyncTime_;
    tof_->fsyncTime = fsyncTime_;
    TofFrameDone();
    vrm::os::SemaphoreSignal(Signal(kSignalFrameDone));
  }
  const auto low = static_cast<uint32_t>(sdpWord_);
  // Only the low half tells whether data came. It counts in units of 16, so a value of 32 passes
  // 512 to the parser; it is widened first so that the product cannot overflow 32 bits.
  if (low != 0) {
    sidebandFlags_ |= kSidebandSdpSeen;
    CImageSensor* sensor = Sensor();
    if (temporaryHeap_ != nullptr && sensor != nullptr && (flags & 0x1) != 0) {
      sensor->ParseEmbeddedData(temporaryHeap_, uint64_t{low} * 16);
    }
  } else {
    VRM_LOG_WARNING("%s frm %d has no SDP data: %016llx int %016llx @ %llu", Name(), frameNumber_,
                    static_cast<unsigned long long>(sdpWord_),
                    static_cast<unsigned long long>(sdpRawStatus_),
                    static_cast<unsigned long long>(sdpTimeUs_));
    sidebandFlags_ &= static_cast<uint16_t>(~kSidebandSdpSeen);
  }
  if ((DebugFlags() & kDebugSdp) != 0) {
    vrm::CLogger::Print("%s: SDP(%d) %016llx @%llu rv %llu fv %llu\n", Name(), frameNumber_,
                        static_cast<unsigned long long>(sdpWord_),
                        static_cast<unsigned long long>(sdpTimeUs_),
                        static_cast<unsigned long long>(Microseconds(rvsyncTime_)),
                        static_cast<unsigned long long>(Microseconds(fsyncTime_)));
  }
  if ((DebugFlags() & kDebugSdpDetail) != 0) {
    vrm::CLogger::Print("%s: SDP %016llx %u %x %llu - %llu\n", Name(),
                        static_cast<unsigned long long>(sdpWord_),
                        static_cast<unsigned>(frameNumber_), static_cast<unsigned>(sdpRawStatus_),
                        static_cast<unsigned long long>(Microseconds(rvsyncTime_)),
                        static_cast<unsigned long long>(sdpTimeUs_));
  }
  bool complete = false;
  {
    // A handler could add an event or complete the frame between the comparison and the clear, so
    // both are done with interrupts masked. If a handler was first, the expected set is already 0
    // while the SDP bit is still collected, and the frame is not signalled again.
    const arch::IrqMask masked;
    complete = intCollectedDMA_ == intCollectDMA_;
    if (complete) {
      intCollectDMA_ = 0;
    }
  }
  // The semaphore is signalled after the mask has been lifted, which keeps the masked stretch to
  // the test and the clear.
  if (complete) {
    vrm::os::SemaphoreSignal(Signal(kSignalStartOfFrame));
  }
}

void CImageCaptureCoreWexa::ProcessSidebandError() {
  // Errors are expected while a capture stops and after split phase detection was enabled, so they
  // are not logged then. That flag is cleared right after it is read, so it silences one pass
  // only.
  const bool quiet = captureState_ == kCaptureStopping || captureState_ == kCaptureStopped ||
                     (sidebandFlags_ & kSidebandSplitPdEnabled) != 0;
  sidebandFlags_ &= static_cast<uint16_t>(~kSidebandSplitPdEnabled);
  // The signal does not say which unit raised it, and several units can have reported before the
  // task runs, so they are all looked at.
  for (int unit = 0; unit < kSidebandUnits; ++unit) {
    if (!quiet && sidebandInStatus_[unit] != 0) {
      VRM_LOG_WARNING("%s: Sideband%d irq in %x {%x %x} @%llu\n", Name(), unit,
                      sidebandInStatus_[unit], intCollectDMA_, intCollectedDMA_,
                      static_cast<unsigned long long>(Microseconds(sidebandInTime_[unit])));
    }
    if (!quiet && (sidebandStatus_[unit] & kSidebandOutLogged) != 0) {
      VRM_LOG_WARNING("%s: Sideband%d irq out %x {%x %x} @%llu\n", Name(), unit,
                      sidebandStatus_[unit], intCollectDMA_, intCollectedDMA_,
                      static_cast<unsigned long long>(Microseconds(sidebandTime_[unit])));
    }
    // A quiet pass leaves the stored statuses in place; only a pass that logs them clears them.
    if (!quiet) {
      sidebandInStatus_[unit] = 0;
      sidebandStatus_[unit] = 0;
    }
  }
}

void CImageCaptureCoreWexa::ProcessSifErrorGeometry() {
  CSensorInterface* sif = Interface();
  if (sif == nullptr) {
    return;
  }
  // Preset to 0, so that the log shows defined values for whatever the interface does not fill in.
  uint32_t format = 0;
  uint32_t size = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  sif->GetConfigInfo(&format, &size, &width, &height);
  // The LPDP receiver's driver reports no received size, so its side of the comparison reads 0.
  const uint32_t lpdpWidth = 0;
  const uint32_t lpdpHeight = 0;
  VRM_LOG_ERROR("#%d: LPDP vs SIF Rcvd wd=[0x%x - 0x%x] ht=[0x%x - 0x%x] Sifr %d",
                static_cast<int>(channel_), lpdpWidth, width, lpdpHeight, height,
                sifrActive_ ? 1 : 0);
}

void CImageCaptureCoreWexa::ProcessProjectorFault() {
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  const uint64_t stamp = configurator != nullptr ? configurator->DrusaIntTimeStamp() : 0;
  const uint64_t now = IspTimeCodeGet();
  // The last figure is in seconds: 12,000,000 ticks print as 2.0.
  vrm::CLogger::Print(
      "Strobe ERROR Triggerred %llu (%llu, %zu %f)\n", static_cast<unsigned long long>(stamp),
      static_cast<unsigned long long>(Microseconds(now)), static_cast<size_t>(Microseconds(now)),
      static_cast<double>(now) / (kTicksPerMicrosecond * 1e6));
  if (rvsyncProcessed_ != rvsyncCount_) {
    VRM_LOG_ERROR("%s RVsync(%d) skipped! last %d\n", Name(), rvsyncCount_, rvsyncProcessed_);
  }
  CStrobeDriver* projector = Projector();
  // A fault signalled just before the line was disconnected can still arrive here. It is printed,
  // but the driver's latches are no longer touched.
  if (projectorInterrupt_ == 0 || projector == nullptr) {
    return;
  }
  // The driver's status is read before the external line is unmasked, so that the fault is taken
  // in before the next one can interrupt.
  const uint32_t status = projector->InterruptCheck(projector);
  if (vrm::CISRManager* platform = vrm::CISRManager::instance) {
    platform->ExtIntUnmask(kProjectorInterrupt);
  }
  ProjectorErrorFilter(status);
  if (configurator != nullptr) {
    configurator->DrusaIntEventClear();
  }
}

int CImageCaptureCoreWexa::SignalProcessor(vrm::Semaphore semaphore) {
  // 0 stands for a role without a semaphore and must not be compared below, where it could match
  // such a role.
  if (semaphore == 0) {
    return -1;
  }
  if (semaphore == Signal(kSignalRVSync)) {
    if (IsSimulated()) {
      // No interrupt stamps a simulated frame. Its simulator's task runs behind the processing
      // of the frame before, so the signal comes late by as long as that work took: the frame
      // takes the time at which the simulator started it.
      ++rvsyncCount_;
      const uint64_t started = Sensor()->SimulatedFrameStartTime();
      rvsyncTime_ = started != 0 ? started : IspTimeCodeGet();
      frameStartTime_ = rvsyncTime_;
    }
    ++rvsyncProcessed_;
    // With 12 V-syncs counted and this one the tenth handled, two were skipped. The handled count
    // then jumps to 12, so that the same gap is reported once and not at each later frame. Without
    // sideband streaming the gap is neither logged nor closed here.
    if (rvsyncProcessed_ != rvsyncCount_ && Streams()) {
      VRM_LOG_ERROR("%s RVsync not match! %d skipped, last %d\n", Name(),
                    rvsyncCount_ - rvsyncProcessed_, rvsyncProcessed_);
      rvsyncProcessed_ = rvsyncCount_;
    }
    // The pulse that fired for this frame is recorded before the frame's updates are applied;
    // the projector's next step follows them.
    ProjectorRVSyncBefore();
    if (tof_ != nullptr && !tof_->IsDnlActive()) {
      // A burst is scheduled from this frame's start only when the sequence makes its own frame
      // sync and is not in compliance mode.
      if (tof_->TofGetInternalFSync() != 0 && !tof_->IsTofComplianceModeEnabled()) {
        tof_->ScheduleNextBurst(rvsyncTime_, false);
      }
      // Set before the next configuration is applied, so that the sequencer already knows of a
      // stop when it does so.
      tof_->stopping = captureState_ == kCaptureStopping || captureState_ == kCaptureStopped;
      tof_->applyNextFrameConfig();
    }
    if (rvsyncProcessed_ == 0) {
      if (CLPDPWexa* lpdp = Lpdp()) {
        lpdp->PHYCheckEqualizationBypass(static_cast<uint32_t>(channel_));
      }
    }
    // The time-of-flight steps above come first; the handling common to the capture cores follows
    // in the base.
    return CImageCaptureCore::SignalProcessor(semaphore);
  }
  if (semaphore == Signal(kSignalNonImageData)) {
    VRM_LOG_ERROR("IC: pSensorNonImageData has been repurposed for HR\n");
    // MIPIInterruptCallback() has already collected the event and tested for completion, so no
    // frame waits for this signal.
    return 0;
  }
  if (semaphore == Signal(kSignalSdp)) {
    ProcessSdp();
    return 0;
  }
  if (semaphore == Signal(kSignalProjectorGpio)) {
    ProcessProjectorFault();
    return 0;
  }
  if (semaphore == Signal(kSignalReplaySifr)) {
    ReplayTriggerSIFRFrame();
    return 0;
  }
  if (semaphore == Signal(kSignalSidebandError)) {
    ProcessSidebandError();
    // Recovery is for a sequence that makes its own sync, and runs after the error has been logged
    // and its statuses dealt with.
    if (tof_ != nullptr && Sensor()->SyncModeGet() == kTofSyncInternal) {
      tof_->stopping = captureState_ == kCaptureStopping || captureState_ == kCaptureStopped;
      tof_->TofSidebandErrorRecovery();
    }
    return 0;
  }
  if (semaphore == Signal(kSignalFakeFSyncTimer)) {
    if (tof_ != nullptr) {
      tof_->TofOnFakeFSyncTimer();
    }
    return 0;
  }
  if (semaphore == Signal(kSignalSifReset)) {
    // Only a go with dual-bank write and a second readout asks for this. SensorInterfaceGo2()
    // withdraws the request, so a further reset before the next such go starts nothing.
    if (resetRecovery_) {
      SensorInterfaceGo2(sifIndex_);
    }
    return 0;
  }
  if (semaphore == Signal(kSignalSifError)) {
    // The base handles the error first and its result is returned; the geometry is only logged in
    // addition.
    const int handled = CImageCaptureCore::SignalProcessor(semaphore);
    ProcessSifErrorGeometry();
    return handled;
  }
  return CImageCaptureCore::SignalProcessor(semaphore);
}

}  // namespace irisk
