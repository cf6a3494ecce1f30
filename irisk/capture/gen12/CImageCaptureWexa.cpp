// The generation-12 capture filter's object, the devices it installs, the arming of its sensor
// interface and the small queries of the hardware around it.

#include "irisk/capture/gen12/CImageCaptureWexa.h"

#include <algorithm>
#include <cstring>

#include "arch/cpu.h"
#include "base/registers.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/TunableManager.h"
#include "irisk/drivers/board/connectivity.h"
#include "irisk/drivers/frontend/CConfigDrv.h"
#include "irisk/drivers/frontend/CDMADrvWexa.h"
#include "irisk/drivers/frontend/CLPDPWexa.h"
#include "irisk/drivers/frontend/CMipiCsi2_Wexa.h"
#include "irisk/drivers/frontend/CSensorInterfaceWexa.h"
#include "irisk/drivers/frontend/fep_index.h"
#include "irisk/records/frame_extra_info.h"
#include "irisk/records/host_metadata_upgrade.h"
#include "irisk/records/pdaf/sensor_descr.h"
#include "irisk/records/pdaf_geometry.h"
#include "irisk/resources/CIspRTResourceManager.h"
#include "irisk/services/CTuningParamService.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/debug/CTimeProfiler.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint64_t kRawProxyBuffers = 16;
// An interface's registers sit at window + 136 * n in bank 0, and the same registers of bank 1 lie
// 0x100000 higher. Interface 2 is at 0x2'2B80'C110 and, in bank 1, at 0x2'2B90'C110.
constexpr uint64_t kInterfaceWindow = 0x2'2B80'C000;
constexpr uint64_t kInterfaceStride = 136;
constexpr uint64_t kBankStride = 0x100000;
constexpr uint64_t kMipiDphy = 0x2'2BAF'4000;
constexpr uint64_t kMipiDphyStride = 0x400;
constexpr uint64_t kMipiController = 0x2'2BAF'8000;
constexpr uint64_t kMipiControllerStride = 0x2000;
constexpr int kMipiInterrupt = 22;
constexpr uint64_t kReplayInput = 0x2'2B89'00E8;
constexpr uint64_t kReplayInputStride = 0x48;
constexpr uint64_t kIspBase = 0x2'2B80'0000;
constexpr base::Register32 kBusySources{0x514};
constexpr base::Register32 kBusyDestinations{0x51C};
// Keeps bits 0 to 21 of the busy word, so a source number above 21 reads as idle.
constexpr uint32_t kBusySourceBits = 0x3FFFFF;
constexpr uint32_t kReplaySourceOffset = 5;  // replay input k is data source k + 5
constexpr uint8_t kOtherBankKeep = 255;      // a second bank of 255: the go word's own
constexpr uint32_t kDebugSdp = 0x1;          // of the debug option word
constexpr int kVisionResizeAckTicks = 3;
constexpr uint64_t kOutputVisionResize = 8;
constexpr uint32_t kPdmEntries = 16;

// Does nothing until a profiler instance exists, so the arming path can call it unconditionally.
void Profile(const char* label) {
  if (vrm::CTimeProfiler* profiler = vrm::CTimeProfiler::instance) {
    profiler->Profiling(label);
  }
}

}  // namespace

// Run comes last, so the collection masks and the raw proxy are set before the filter starts
// working. With `run` false the caller has to start the filter itself.
CImageCaptureWexa::CImageCaptureWexa(const char* name, vrm::CObject* parent, int priority,
                                     uint64_t channel, bool run)
    : CImageCaptureQuil(parent, name, priority, channel) {
  CommonInitialization();
  completionPending_ = 0;
  intCollectDMA_ = 0;
  intCollectedDMA_ = 0;
  strobeFaultRegistration_ = 0;
  rawProxy_ = new vrm::CBufferPoolProxy("RawProxy", this, kRawProxyBuffers, 1);
  if (run) {
    Run();
  }
}

CImageCaptureWexa::~CImageCaptureWexa() {
  // The handlers must not run on a filter that is going away; this also gives back the shared
  // strobe-fault line.
  InterruptsUnregister();
  // The slots are walked by address so that Release can null each one as it gives the buffer back.
  for (vrm::CBuffer** held : {&sifrRaw_, &thumbnail_, &nonImage_, &inCapture_}) {
    Release(*held);
  }
  delete rawProxy_;
  // The slot is cleared only while it still points to this filter's own DMA input; a driver that
  // something else put there is left alone.
  if (sifDmaIn_ != nullptr && devices_[kDeviceSifDmaInput] == sifDmaIn_) {
    devices_[kDeviceSifDmaInput] = nullptr;
  }
  delete sifDmaIn_;
  // The raw DMA destination was obtained from this interface in InstallDevices, so both slots are
  // cleared together before the delete; otherwise the second would point at a driver whose
  // interface is gone.
  if (ownedDevices_[1] != nullptr) {
    devices_[kDeviceSensorInterface] = nullptr;
    devices_[kDeviceRawDmaDestination] = nullptr;
    delete static_cast<CSensorInterface*>(ownedDevices_[1]);
  }
  if (ownedDevices_[0] != nullptr) {
    devices_[kDeviceMipiReceiver] = nullptr;
    delete static_cast<CMipiCsi2*>(ownedDevices_[0]);
  }
}

// Takes the pointer by reference and nulls it, so a second call on the same slot does nothing and
// the reference is given back once.
void CImageCaptureWexa::Release(vrm::CBuffer*& buffer) {
  if (buffer != nullptr) {
    buffer->Release();
    buffer = nullptr;
  }
}

// The cast is unchecked: the slot must hold a sensor interface or null, and callers test for null.
// The two accessors below work the same way on their own slots.
CSensorInterface* CImageCaptureWexa::Interface() const {
  return static_cast<CSensorInterface*>(devices_[kDeviceSensorInterface]);
}

CDMADrv* CImageCaptureWexa::OutputDma() const {
  return static_cast<CDMADrv*>(devices_[kDeviceRawDmaDestination]);
}

CLPDPWexa* CImageCaptureWexa::Lpdp() const {
  return static_cast<CLPDPWexa*>(devices_[kDeviceLpdpReceiver]);
}

// Channels 0 and 3 start on bank 0, the others on bank 1. InstallDevices orders its bank addresses
// by this same choice, so the two must change together.
eRegisterBank CImageCaptureWexa::GoBank() const {
  return channel_ == 0 || channel_ == 3 ? kRegisterBank0 : kRegisterBank1;
}

eRegisterBank CImageCaptureWexa::OtherBank() const {
  return GoBank() == kRegisterBank0 ? kRegisterBank1 : kRegisterBank0;
}

// The resource manager's assignment takes precedence; the fixed mapping by channel serves only
// while no manager exists.
uint32_t CImageCaptureWexa::FepIndex() const {
  if (CIspRTResourceManager* resources = CIspRTResourceManager::instance) {
    return resources->GetFEPIndex(static_cast<uint32_t>(channel_));
  }
  return GetFEPIndex(channel_);
}

// Kinds 1 and 3 give 33, kinds 4 to 8 give 0, and anything else, including 0, 2 and negative
// values, gives 255.
uint32_t CImageCaptureWexa::InputSourceGet(int kind) const {
  switch (kind) {
    case 1:
    case 3:
      return 33;
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
      return 0;
    default:
      return 255;
  }
}

// Devices.

void CImageCaptureWexa::InstallDevices() {
  // Each slot below is filled only while it is empty, so a repeated call keeps the drivers already
  // installed and a driver placed beforehand wins.
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  const connectivity* link =
      CSystemConfigurator::ConnectivitiesGet(static_cast<uint32_t>(channel_));
  if (devices_[kDeviceI2CController] == nullptr && configurator != nullptr) {
    CDeviceDriver* bus = nullptr;
    // A channel without a connectivity entry, or with a negative bus number, gets the dummy bus,
    // so later code still finds a controller in the slot.
    if (link != nullptr && link->sensorI2C >= 0) {
      bus = configurator->SMBInstanceGet(static_cast<uint32_t>(link->sensorI2C));
    } else {
      bus = configurator->DummyInstanceGet();
    }
    devices_[kDeviceI2CController] = bus;
  }
  char name[kNameSize];
  if (devices_[kDeviceMipiReceiver] == nullptr && sifIndex_ >= 0 && sifIndex_ < kInterfaces) {
    // The receiver follows `sifIndex_`, while the sensor interface below prefers the connectivity
    // entry's number. For k = 1 the two register blocks are at 0x2'2BAF'4400 and 0x2'2BAF'A000.
    const auto k = static_cast<uint64_t>(sifIndex_);
    NameAppend(name, "Mipi");
    auto* mipi = new CMipiCsi2_Wexa(name, this, kMipiDphy + kMipiDphyStride * k,
                                    kMipiController + kMipiControllerStride * k, kMipiInterrupt);
    ownedDevices_[0] = mipi;
    devices_[kDeviceMipiReceiver] = mipi;
  }
  // The interface's bank pair is ordered by the channel, as the go word's bank is, so that the
  // bank that is started is the one that was programmed as bank 0.
  const int32_t n = link != nullptr ? link->SIF : sifIndex_;
  if (devices_[kDeviceSensorInterface] == nullptr && n >= 0 && n < kInterfaces) {
    const uint64_t a = kInterfaceWindow + kInterfaceStride * static_cast<uint64_t>(n);
    const uint64_t b = a + kBankStride;
    // On channel 1, GoBank gives bank 1, so `b` is passed first and the driver's first bank is the
    // hardware's second.
    const bool straight = GoBank() == kRegisterBank0;
    NameAppend(name, "SensorCtrl");
    auto* sif = new CSensorInterfaceWexa(name, this, straight ? a : b, straight ? b : a);
    ownedDevices_[1] = sif;
    devices_[kDeviceSensorInterface] = sif;
  }
  // Has to follow the interface's creation, since the driver comes from it. It is not recorded in
  // `ownedDevices_`, because it is not this filter's to delete.
  if (devices_[kDeviceRawDmaDestination] == nullptr && Interface() != nullptr) {
    devices_[kDeviceRawDmaDestination] = Interface()->OutputDMAGet();
  }
  // Testing `sifDmaIn_` as well as the slot prevents a second driver from replacing, and so
  // leaking, the first when the slot was emptied in between.
  if (devices_[kDeviceSifDmaInput] == nullptr && sifDmaIn_ == nullptr) {
    const uint64_t k = static_cast<uint64_t>(ReplayGetDMAInputIndex());
    // Replay input 1 is at 0x2'2B89'0130 in bank 0. The pair is swapped by GoBank in the same way
    // as the interface's.
    const uint64_t first = kReplayInput + kReplayInputStride * k;
    const uint64_t second = first + kBankStride;
    const bool straight = GoBank() == kRegisterBank0;
    sifDmaIn_ =
        new CDMADrvWexaSrc("SIFDMAIn", this, straight ? first : second, straight ? second : first);
    devices_[kDeviceSifDmaInput] = sifDmaIn_;
  }
  if (devices_[kDeviceLpdpReceiver] == nullptr && configurator != nullptr) {
    devices_[kDeviceLpdpReceiver] = configurator->LPDPInstanceGet();
  }
  // Discovery runs after the other slots have been handled, and is skipped when no controller is
  // installed, which happens without a configurator.
  if (devices_[kDeviceI2CController] != nullptr) {
    SensorDiscover();
  }
}

// Arming of the sensor interface.

void CImageCaptureWexa::SensorInterfaceGo(int sif) {
  // For callers that have no use for the outcome; a failed go is still counted in `goFailures_`.
  static_cast<void>(SensorInterfaceGoResult(sif));
}

bool CImageCaptureWexa::SensorInterfaceGoResult(int sif) {
  CConfigDrv* top = CConfigDrv::instance;
  // A replay never touches the sensor interface: it sets the bandwidth and latency overrides and
  // leaves the rest, including the result, to the frame trigger.
  if (ReplayActive()) {
    if (top != nullptr) {
      top->SispBWROverride(true, 127, true, 127);
      top->SispLTROverride(true, 127, true, 127);
    }
    // The replay paces its frames: it waits one frame period, routes the replay input to the
    // front end, starts it and posts the frame's rising vsync, which no sensor raises.
    return ReplayFrameTrigger();
  }
  CSensorInterface* interface = Interface();
  if (CSystemConfigurator* configurator = CSystemConfigurator::instance;
      configurator != nullptr && interface != nullptr) {
    // Both start at 0, so the interface is given defined values even if the query leaves them
    // unwritten.
    uint32_t read = 0;
    uint32_t write = 0;
    configurator->RTBandWidthGet(static_cast<uint32_t>(channel_), &read, &write);
    interface->UpdateBandwidth(read, write);
  }
  if (top != nullptr) {
    // Undoes what the replay branch sets, so a live frame after a replay does not keep running
    // under the forced values.
    top->SispBWROverride(false, 0, false, 0);
    top->SispLTROverride(false, 127, false, 127);
  }
  // With the interface path off there is nothing to start. The call reports success and leaves
  // `sifGoTime_` at the previous go.
  if (!SifPathOn()) {
    if ((debugOptions_ & kDebugSdp) != 0) {
      vrm::CLogger::Print("%s SensorInterfaceGo sdp @ %llu\n", Name(),
                          static_cast<unsigned long long>(IspTimeCodeGet()));
    }
    return true;
  }
  if (interface != nullptr) {
    // The interface is enabled before its source is started below. The second argument is false
    // only in the DMA streaming mode.
    interface->Enable(true, streamingMode_ != kStreamingDma);
  }
  int result = 0;
  if (top != nullptr && sif >= 0 && sif < kInterfaces) {
    // The value 255 for the second bank leaves the choice to the go word; SensorInterfaceGo2 names
    // the other bank explicitly instead.
    result = top->SourceGo(static_cast<eDataSource>(sif), GoBank(),
                           static_cast<eRegisterBank>(kOtherBankKeep));
  }
  sifGoTime_ = IspTimeCodeGet();
  Profile("\tSIFGO");
  // A second go is owed only when the first one was accepted and the current frame itself has SIFR
  // enabled, not merely the filter. SensorInterfaceGo2 clears the flag.
  if (result != 0) {
    ++goFailures_;
  } else if (sifrActive_ && meta_ != nullptr && meta_->sifrEnabled != 0) {
    secondGoPending_ = true;
  }
  if (sensor_ != nullptr) {
    sensor_->EventLog(static_cast<evtType>(3), sifGoTime_, rvsyncCount_);
  }
  return result == 0;
}

// The second go of a SIFR frame. It overwrites `sifGoTime_`, so the time then refers to this go,
// and it clears the pending flag whatever SourceGo answers.
void CImageCaptureWexa::SensorInterfaceGo2(int sif) {
  if (CConfigDrv* top = CConfigDrv::instance; top != nullptr && sif >= 0 && sif < kInterfaces) {
    top->SourceGo(static_cast<eDataSource>(sif), GoBank(), OtherBank());
  }
  sifGoTime_ = IspTimeCodeGet();
  Profile("\tSIFGO");
  secondGoPending_ = false;
}

void CImageCaptureWexa::SensorInterfaceUnArm() {
  CSensorInterface* interface = Interface();
  if (interface != nullptr) {
    interface->Enable(false, true);
  }
  CConfigDrv* top = CConfigDrv::instance;
  // Sweeps the sources of all interfaces, not just this filter's, and uses bank 0 whatever GoBank
  // says, so calling it also affects sources that other channels may be using.
  for (int s = 0; s < kInterfaces; ++s) {
    if (interface != nullptr) {
      interface->Enable(false, true);
    }
    if (top != nullptr) {
      const auto source = static_cast<eDataSource>(s);
      top->DataDestinationConfig(source, static_cast<eDataDestination>(0), kRegisterBank0);
      top->SourceGo(source, kRegisterBank0, static_cast<eRegisterBank>(kOtherBankKeep));
    }
  }
}

void CImageCaptureWexa::RawProcessingDone() {
  if (CConfigDrv* top = CConfigDrv::instance) {
    const auto source = static_cast<eDataSource>(static_cast<uint32_t>(ReplayGetDMAInputIndex()) +
                                                 kReplaySourceOffset);
    // The destination is set to 0 before the go, so the go is issued with the new routing. Replay
    // input 1 is data source 6 here.
    top->DataDestinationConfig(source, static_cast<eDataDestination>(0), GoBank());
    top->SourceGo(source, GoBank(), static_cast<eRegisterBank>(kOtherBankKeep));
  }
}

// Issues the go alone and leaves the routing as it stands, so the destination must have been
// configured beforehand. RawProcessingDone sets it to 0 again afterwards.
void CImageCaptureWexa::RawInputTrigger() {
  if (CConfigDrv* top = CConfigDrv::instance) {
    const auto source = static_cast<eDataSource>(static_cast<uint32_t>(ReplayGetDMAInputIndex()) +
                                                 kReplaySourceOffset);
    top->SourceGo(source, GoBank(), static_cast<eRegisterBank>(kOtherBankKeep));
  }
}

void CImageCaptureWexa::RawImageProcessIOSetup(vrm::CBuffer* /*raw*/, sMetaData* meta,
                                               const sCIspMetaDataShared* /*hostMeta*/) {
  // This generation programs no DMA input for a reprocessed frame: the frame only names its source.
  meta->inputSource = static_cast<int32_t>(rawInputSource_);
}

void CImageCaptureWexa::RawImageProcessSizeSetup(uint32_t configuration,
                                                 const sCIspMetaDataShared* shared,
                                                 uint64_t length) {
  // The base class does its own size setup first; the windows below are added for this generation.
  CImageCaptureQuil::RawImageProcessSizeSetup(configuration, shared, length);
  // A field that lies outside the host's section or buffer reads as 0.
  const CHostMetaReader in(shared, shared != nullptr ? length : 0);
  sRawProcessWindows& w = rawProcessWindows_;
  for (uint32_t i = 0; i < 4; ++i) {
    // The four 16-bit values occupy 0x194 to 0x19B, directly before the 32-bit size at 0x19C; the
    // second set occupies 0x1FC to 0x203.
    w.input[i] = in.Get<uint16_t>(kHostMetaInput, 0x194 + 2 * i);
    w.second[i] = in.Get<uint16_t>(kHostMetaInput, 0x1FC + 2 * i);
  }
  w.size = in.Get<uint32_t>(kHostMetaInput, 0x19C);
  // The copy length comes from the destination, so the zoom window must have at least that size
  // and the same element layout.
  std::memcpy(w.processing, zoom_.window[kWindowProcessing], sizeof w.processing);
}

void CImageCaptureWexa::AFEProcSetup() {
  // A data source of 0 means that the frame uses no focus engine unit, and the routing is left
  // untouched.
  if (meta_ == nullptr || meta_->afeProc.dataSource == 0) {
    return;
  }
  CConfigDrv* top = CConfigDrv::instance;
  if (top == nullptr) {
    return;
  }
  const sAFEProcMetaData& afe = meta_->afeProc;
  const uint32_t d = afe.dataSource;
  const auto destination = static_cast<eDataDestination>(d);
  const bool enable = afe.programmed != 0;
  if (ReplayActive()) {
    // A replayed frame enters through its DMA input.
    const auto input = static_cast<uint32_t>(ReplayGetDMAInputIndex());
    int32_t afeIndex = 0;
    if (CIspRTResourceManager* resources = CIspRTResourceManager::instance) {
      // A negative index, like a missing manager, falls back to unit 0. With index 1 and replay
      // input 0, input select 4 is pointed at the destination one above `kAFEDataSourceUnit0`.
      afeIndex = std::max(0, resources->GetAFEProcIndex(static_cast<uint32_t>(channel_)));
    }
    top->DataDestinationSet(static_cast<eDataSource>(input + kReplaySourceOffset), destination,
                            enable);
    top->InSel(
        static_cast<eInSel>(input + 4),
        static_cast<eDataDestination>(static_cast<uint32_t>(afeIndex) + kAFEDataSourceUnit0));
  } else if (sifIndex_ >= 0 && sifIndex_ < kInterfaces) {
    top->DataDestinationSet(static_cast<eDataSource>(sifIndex_), destination, enable);
    top->InSel(static_cast<eInSel>(sifIndex_), destination);
  }
  // The real-time DMA of the focus engine's unit: 43 for unit 0, 44 for unit 1. It runs in real
  // time when the unit is programmed, its output was accepted and the frame's capture kind is one
  // that the engine processes live (1, 2 or 4).
  uint32_t dma = 0;
  if (d == kAFEDataSourceUnit0) {
    dma = 43;
  } else if (d == kAFEDataSourceUnit1) {
    dma = 44;
  } else {
    // Any other destination keeps the routing set above but has no real-time DMA to configure.
    return;
  }
  const uint8_t kind = meta_->captureKind;
  const bool live = enable && afe.outputReady != 0 && (kind == 1 || kind == 2 || kind == 4);
  if (CSystemConfigurator* configurator = CSystemConfigurator::instance) {
    if (TunableManager* tunables = configurator->TunableManagerGet()) {
      // Called with `live` false too, so a unit that was live for an earlier frame is switched off
      // again.
      tunables->ConfigRTDma(static_cast<uint32_t>(channel_), live, dma, 0);
    }
  }
}

void CImageCaptureWexa::VisionResizeSetup() {
  // Without a connected consumer the step is skipped entirely, so the capture never waits for an
  // acknowledgement that nobody would send.
  vrm::CPipe* consumer = Output(kOutputVisionResize);
  if (consumer == nullptr || metaCurrent_ == nullptr || meta_ == nullptr) {
    return;
  }
  // What the vision resize reads of the frame: its size, the source that carries it, and whether
  // its pixels are a monochrome picture rather than a mosaic.
  const int32_t sif = sifIndex_ >= 0 && sifIndex_ < kInterfaces ? sifIndex_ : 0;
  meta_->statsGen12.rawWidth = width_;
  meta_->statsGen12.rawHeight = height_;
  meta_->statsGen12.destinationWord = static_cast<uint32_t>(sif);
  meta_->statsGen12.visionPixelType =
      VisionResizeRequested() ? kVisionPixelTypeMonochrome : kVisionPixelTypeMosaic;
  // The extra information carries the semaphore that the vision resize signals once it has taken
  // the frame's routing; frames of this capture keep register bank 0. The vision resize, the frame
  // history and the face detector take the second buffer for the frame's host metadata, which the
  // detector writes its faces into: it is that buffer, not the motion data's.
  const sFrameExtraInfo info{.frameNumber = meta_->frameCount,
                             .bank = 0,
                             .ackReady = signals_[kWexaSignalVisionResizeAck]};
  vrm::CBuffer* const list[] = {metaCurrent_, hostMeta_, raw_};
  const uint64_t start = IspTimeCodeGet();
  // A late acknowledgement of an earlier frame that timed out may still be pending. Clearing it
  // before the delivery keeps it from being taken for this frame's; clearing after the delivery
  // could lose the real one.
  vrm::os::SemaphoreClear(signals_[kWexaSignalVisionResizeAck]);
  ++messageSequence_;
  // A refused delivery skips the wait, since no acknowledgement would follow. Otherwise the
  // capture task blocks for up to 3 ticks. Both failures end in the same message, and the frame
  // carries on.
  if (Deliver(kOutputVisionResize, vrm::vrmMsg::Buffers(list, &info, sizeof info, messageSequence_),
              vrm::kNoWait) != 0 ||
      !vrm::os::SemaphoreWait(signals_[kWexaSignalVisionResizeAck], kVisionResizeAckTicks)) {
    VRM_ERROR("%s %s vrmSemaWait timeout! %llu\n", Name(), "VisionResizeSetup",
              static_cast<unsigned long long>((IspTimeCodeGet() - start) / 6));
  }
}

// Queries of the hardware and the sensor.

uint32_t CImageCaptureWexa::RawHeightGet(uint32_t height) {
  if (sensor_ == nullptr) {
    return height;
  }
  // With separate SIFR and no positive skip ratio the height stays as given. Otherwise it doubles
  // while SIFR is on for the configuration: 3024 lines become 6144 - 96 = 6048.
  if (static_cast<int32_t>(sensor_->SifrSkipRatioGet()) <= 0 && sensor_->IsSifrSeparateGet() != 0) {
    return height;
  }
  return height << (sensor_->IsSifrOnGet(configuration_) != 0 ? 1 : 0);
}

// Answers 1 when the SIFR frame is to be left out of the DMA. This needs a sensor, SIFR on for the
// configuration and mode 1; the frame's record can then lift it.
int CImageCaptureWexa::IsSifrFrameDisableInDMA() {
  if (sensor_ == nullptr || sensor_->IsSifrOnGet(configuration_) == 0 || sifrMode_ != 1) {
    return 0;
  }
  // Without a frame record nothing shows that the SIFR frame is wanted, so it counts as disabled.
  if (meta_ == nullptr) {
    return 1;
  }
  if (meta_->sifrCount <= 0 && sensor_->IsSifrSeparateGet() != 0) {
    return 0;
  }
  if (meta_->sifrEnabled == 0) {
    return 1;
  }
  // A frame with SIFR enabled is still disabled here unless its bracket mode is 2.
  return meta_->ae.bracketSifrMode != 2 ? 1 : 0;
}

// Without tuning parameters neither shift is written, so the caller must initialise both; the
// remembered setting becomes 0 in that case.
void CImageCaptureWexa::SifBinParamGet(uint32_t* hShift, uint32_t* vShift) {
  VRM_ASSERT(channel_ < kChannels);
  uint32_t setting = 0;
  if (tuning_ != nullptr) {
    tuning_->SifBinParamGet(configuration_, hShift, vShift, &setting);
  }
  sifBinSetting_ = setting;
}

// Polls until no destination is busy, at most `tries` reads with one tick after each busy one.
// Returns 1 if the last read was still busy; with `tries` 0 it reads nothing and returns 0.
int CImageCaptureWexa::CheckDestinations(unsigned tries) {
  const base::RegisterBlock isp{kIspBase};
  uint32_t busy = 0;
  for (unsigned i = 0; i < tries; ++i) {
    busy = isp.Read(kBusyDestinations);
    if (busy == 0) {
      break;
    }
    // Puts the calling task to sleep, so this function must not be called from an interrupt
    // handler.
    vrm::os::TaskDelay(1);
  }
  return busy != 0 ? 1 : 0;
}

int CImageCaptureWexa::CheckBusySource() {
  const connectivity* link =
      CSystemConfigurator::ConnectivitiesGet(static_cast<uint32_t>(channel_));
  // A channel without an interface has no source of its own and counts as idle. The check also
  // keeps the shift below from being negative.
  if (link == nullptr || link->SIF < 0) {
    return 0;
  }
  const base::RegisterBlock isp{kIspBase};
  return ((isp.Read(kBusySources) & kBusySourceBits) >> link->SIF) & 1;
}

int CImageCaptureWexa::CheckBusyReplaySource() {
  const base::RegisterBlock isp{kIspBase};
  // Replay input 1 is looked up at bit 6 of the busy word.
  const uint32_t bit = static_cast<uint32_t>(ReplayGetDMAInputIndex()) + kReplaySourceOffset;
  return ((isp.Read(kBusySources) & kBusySourceBits) >> bit) & 1;
}

uint32_t CImageCaptureWexa::PDMGetParams(CSensorInterface::PDMParams* params, uint64_t count,
                                         const sBTRect* rect) {
  // Cleared before any early return, so a caller that gets 0 also gets empty entries. The reserved
  // bits that the masks below preserve are therefore 0.
  std::memset(params, 0, sizeof *params);
  if (sensor_ == nullptr) {
    return 0;
  }
  PDAF::Sensor layout = {};
  sensor_->PDAFInfoGet(configuration_, &layout);
  if (layout.descr == nullptr || layout.descr->focusLayout.count == 0) {
    return 0;
  }
  const PDAF::FocusLayout& full = layout.descr->focusLayout;
  int x0 = 0;
  int y0 = 0;
  int x1 = layout.descr->sizeX;
  int y1 = layout.descr->sizeY;
  // A bin factor of 0 is treated as 1, which keeps the divisions by `cellY` below valid.
  const int cellX = std::max(1, layout.binX);
  const int cellY = std::max(1, layout.binY);
  // The rectangle is in binned pixels, while the layout is in full sensor pixels. With a bin
  // factor of 2, x = 100 and width = 2000 become 200 to 4200. A null or empty rectangle selects
  // the whole sensor.
  if (rect != nullptr && rect->width != 0 && rect->height != 0) {
    x0 = static_cast<int>(rect->x) * cellX;
    y0 = static_cast<int>(rect->y) * cellY;
    x1 = x0 + static_cast<int>(rect->width) * cellX;
    y1 = y0 + static_cast<int>(rect->height) * cellY;
  }
  PDAF::FocusLayout cropped = {};
  PDAF::FocusLayout::Crop(full, x0, y0, x1, y1, cropped);
  // Views the parameters as rows of 16 words: row 0 holds type and steps, row 1 positions, row 2
  // counts. It relies on the structure starting with these three arrays back to back.
  auto* words = reinterpret_cast<uint32_t(*)[kPdmEntries]>(params);
  uint32_t pixels = 0;
  const uint32_t grids = std::min<uint32_t>(static_cast<uint32_t>(cropped.count), kPdmEntries);
  for (uint32_t i = 0; i < grids; ++i) {
    // Cropping was done in sensor pixels; this brings the grid back to the binned pixels that the
    // interface receives.
    const PDAF::Grid g = PDAF::Grid::Bin(cropped.entries[i].grid, cellX, cellY);
    uint32_t& a = words[0][i];
    uint32_t& b = words[1][i];
    uint32_t& c = words[2][i];
    // Bit 0 is set, the type goes to bits 1-2, the x step to bits 4-15 and the y step to bits
    // 16-28. Type 1 with both steps 8 gives 0x80083. Larger values are cut to their field.
    a = (a & 0xE0000008u) | 1u | (static_cast<uint32_t>(cropped.entries[i].type) & 3u) << 1 |
        (static_cast<uint32_t>(g.stepX) & 0xFFFu) << 4 |
        (static_cast<uint32_t>(g.stepY) & 0x1FFFu) << 16;
    // Positions take 13 bits each, x from bit 0 and y from bit 16; the counts below take 11 bits
    // each at the same places.
    b = (b & 0xE000E000u) | (static_cast<uint32_t>(g.x) & 0x1FFFu) |
        (static_cast<uint32_t>(g.y) & 0x1FFFu) << 16;
    c = (c & 0xF800F800u) | (static_cast<uint32_t>(g.countX) & 0x7FFu) |
        (static_cast<uint32_t>(g.countY) & 0x7FFu) << 16;
    // Counts the focus pixels of the cropped grids once; the vertical repetitions filled in below
    // are not added to the result.
    pixels += static_cast<uint32_t>(g.countX) * static_cast<uint32_t>(g.countY);
  }
  // Each further vertical repetition repeats the packed grids one layout period lower.
  if (count >= 2 && grids != 0) {
    const uint32_t period = static_cast<uint32_t>(std::max(1, y1 - y0) / cellY);
    for (uint32_t i = grids; i < kPdmEntries; ++i) {
      // With 4 grids, entry 9 copies entry 1 and is its repetition 2. For a height of 3024 and a
      // vertical bin of 2 the period is 1512, so its y is 3024 lines further down.
      const uint32_t from = i % grids;
      const uint32_t repeat = i / grids;
      words[0][i] = words[0][from];
      words[2][i] = words[2][from];
      const uint32_t y = ((words[1][from] >> 16) & 0x1FFFu) + repeat * period;
      // Only the y field is replaced; x is carried over, and y is cut to 13 bits so that it cannot
      // spill into the neighbouring bits.
      words[1][i] = (words[1][from] & ~(0x1FFFu << 16)) | (y & 0x1FFFu) << 16;
    }
  }
  return pixels;
}

// Commands and information.

int CImageCaptureWexa::CmdProcessor(uint64_t type, uint64_t length, uint64_t room,
                                    void* arguments) {
  // Only the two property commands are handled here; all others go to the base class unchanged.
  if (type != kCmdPropertyWrite && type != kCmdPropertyRead) {
    return CImageCaptureQuil::CmdProcessor(type, length, room, arguments);
  }
  constexpr size_t kIdOffset = 16;
  // The identifier is at byte 16 and the value at byte 20, so a command needs at least 24 bytes. A
  // shorter one is reported through CmdFail, not through the return value.
  if (length < kIdOffset + 2 * sizeof(uint32_t)) {
    CmdFail(-1);
    return 0;
  }
  auto* bytes = static_cast<uint8_t*>(arguments);
  uint32_t id = 0;
  uint32_t value = 0;
  // Copied bytewise, so the argument area needs no particular alignment.
  std::memcpy(&id, bytes + kIdOffset, sizeof id);
  std::memcpy(&value, bytes + kIdOffset + sizeof id, sizeof value);
  const uint32_t result = PropertyAccess(id, value, type == kCmdPropertyWrite);
  if (type == kCmdPropertyRead) {
    // The answer to a read takes the place of the value at byte 20; a write leaves the caller's
    // area unchanged.
    std::memcpy(bytes + kIdOffset + sizeof id, &result, sizeof result);
  }
  return 0;
}

void CImageCaptureWexa::Info() const {
  CImageCaptureQuil::Info();
  InfoPrint("  intCollectDMA = 0x%x, intCollectedDMA = 0x%x\n", intCollectDMA_, intCollectedDMA_);
  InfoPrint("  intCollectDMASideBand = 0x%x, intCollectedDMASideBand = 0x%x\n",
            intCollectDMASideBand_, intCollectedDMASideBand_);
}

}  // namespace irisk
