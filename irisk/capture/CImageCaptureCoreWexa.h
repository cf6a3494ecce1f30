// The capture core of the generation-12 ISP, served by a multi-camera wrapper: its commands,
// deferrals and acknowledgements go to the wrapper's task, its pins are bound through the wrapper.
// It installs the camera's sensor interface and its DMA channels, registers the front end's
// interrupts, and for each frame takes a raw buffer, programs the interface's output DMA into it,
// routes the interface and starts its source.
//
// The interrupt handlers only stamp times, note what they saw and signal semaphores; everything
// they signal is handled on the wrapper's task. A frame is complete (its "start of frame") once
// every event in `intCollectDMA_` has been collected: the SIF DMA done (0x001), the embedded data
// on the receiver (0x002), the sideband SDP word (0x008) and the FEP DMA done (0x200); the source
// done of the interface completes it too when everything expected was seen.
//
// With a sensor whose frames are simulated no interrupt sees the frame starts, so the task counts
// them as it takes their signals. Such a sensor has no stream information, so the sensor
// interface is not programmed for it.

#pragma once

#include "irisk/bases/frontend_types.h"
#include "irisk/capture/CImageCaptureCore.h"
#include "irisk/capture/thumbnail_parameters.h"
#include "irisk/drivers/frontend/CSensorInterface.h"

namespace vrm {
class CBufferPoolProxy;
}

namespace irisk {

class CDMADrv;
class CImageCaptureMultiCamWrapper;
class CLPDPWexa;

class CImageCaptureCoreWexa : public CImageCaptureCore {
 public:
  static constexpr int32_t kPropertyRead = 0x5B;
  static constexpr int32_t kPropertyWrite = 0x5A;
  static constexpr int kSidebandUnits = 5;
  static constexpr int kInterfaces = 5;

  // The events that complete a frame.
  static constexpr uint32_t kCollectSifDma = 0x001;
  static constexpr uint32_t kCollectNonImage = 0x002;
  static constexpr uint32_t kCollectSdp = 0x008;
  static constexpr uint32_t kCollectFepDma = 0x200;

  // The front end's interrupt sources that the core listens to.
  static constexpr uint32_t kSourceAxi = 1;
  static constexpr uint32_t kSourceInterface = 2;   // + the interface's index
  static constexpr uint32_t kSourceFirstLine = 22;  // + the interface's index
  static constexpr uint32_t kSourceSidebandIn = 8;  // + 2 x the unit
  static constexpr uint32_t kSourceSideband = 9;    // + 2 x the unit
  static constexpr uint32_t kSourceFepDma = 18;     // + the front-end DMA index
  static constexpr uint32_t kSourceGlobal = 65;
  static constexpr uint32_t kSourceDone = 67;
  static constexpr uint32_t kSourceSifDma = 72;  // + the interface's index

  // The sensor interface's status bits.
  static constexpr uint32_t kSifVSync = 0x004;
  static constexpr uint32_t kSifReadoutDone = 0x008;
  static constexpr uint32_t kSifFirstLine = 0x010;
  static constexpr uint32_t kSifArmStatus = 0x100;
  static constexpr uint32_t kSifReset = 0x200;
  static constexpr uint32_t kSifErrors = 0xCE0;

  CImageCaptureCoreWexa(const char* name, vrm::CObject* parent, int priority, uint64_t channel,
                        CImageCaptureMultiCamWrapper* wrapper, bool run);
  ~CImageCaptureCoreWexa() override;

  int Cmd(vrm::sCIOObjectCmd* command, int timeout) override;
  int Cmd(vrm::sCIOObjectCmd* command, vrm::Semaphore reply) override;
  int Start() override { return 0; }
  int Stop() override { return 0; }
  int BindInput(uint64_t channel, uint64_t port, uint64_t input, vrm::CPipe* pipe) override;
  int BindOutput(uint64_t channel, uint64_t port, uint64_t output, vrm::CPipe* pipe) override;
  int BindBufferPool(uint64_t channel, uint64_t port, uint64_t index,
                     vrm::CBufferPool* pool) override;
  void Info() const override;
  /// The generation-12 core has no properties of its own.
  uint32_t PropertyAccess(uint32_t code, uint32_t value, bool write) override {
    return CImageCaptureCore::PropertyAccess(code, value, write);
  }

  /// The DMA input that replays frames of the camera's channel; -1 for channel 5, which has none.
  int32_t ReplayGetDMAInputIndex() const override;
  /// The data source of an input kind: 33 for kinds 1 and 3, 0 for 4 to 8, else 255.
  static uint32_t InputSourceGet(int kind);
  uint32_t CollectExpected() const { return intCollectDMA_; }
  uint32_t Collected() const { return intCollectedDMA_; }
  bool CompletionPending() const { return completionPending_ != 0; }
  uint16_t SidebandFlags() const { return sidebandFlags_; }
  uint32_t MissedArmCount() const { return missedArm_; }
  uint32_t SifErrorCount() const { return sifErrors_; }
  vrm::CBuffer* RawBuffer() const { return raw_; }

  // The interrupt handlers, in interrupt context.
  static int AxiErrorISR(void* core, uint32_t status, eHemrikInterruptSource source);
  static int SensorInterfaceISR(void* core, uint32_t status, eHemrikInterruptSource source);
  static int SifDMAISR(void* core, uint32_t status, eHemrikInterruptSource source);
  static int FepDMAISR(void* core, uint32_t status, eHemrikInterruptSource source);
  static int SrcDoneISR(void* core, uint32_t status, eHemrikInterruptSource source);
  static void MIPIInterruptCallback(void* core, uint32_t word, uint32_t status);
  // The sideband units' handlers: out (frame start, SDP) and in.
  static int SideBand0ISR(void* core, uint32_t status, eHemrikInterruptSource source);
  static int SideBand1ISR(void* core, uint32_t status, eHemrikInterruptSource source);
  static int SideBand2ISR(void* core, uint32_t status, eHemrikInterruptSource source);
  static int SideBand3ISR(void* core, uint32_t status, eHemrikInterruptSource source);
  static int SideBand4ISR(void* core, uint32_t status, eHemrikInterruptSource source);
  static int SideBandIn0ISR(void* core, uint32_t status, eHemrikInterruptSource source);
  static int SideBandIn1ISR(void* core, uint32_t status, eHemrikInterruptSource source);
  static int SideBandIn2ISR(void* core, uint32_t status, eHemrikInterruptSource source);
  static int SideBandIn3ISR(void* core, uint32_t status, eHemrikInterruptSource source);
  static int SideBandIn4ISR(void* core, uint32_t status, eHemrikInterruptSource source);

 protected:
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override;
  int SignalProcessor(vrm::Semaphore semaphore) override;
  vrm::sDeferredCmd DeferCurrent() override;
  void Answer(vrm::sDeferredCmd& command, int status) override;

  void InstallDevices() override;
  void InterruptsRegister() override;
  void InterruptsControl(bool mask, int index) override;
  void InterruptsUnregister() override;
  bool CheckBusySource() override;
  int SensorInterfaceGo(int source) override;
  void SensorInterfaceUnArm() override;
  bool RawBufferRequest(bool request) override;
  void AFEProcSetup(const sMetaData* metadata) override;
  /// Through the wrapper's exposure input of this camera.
  void SelfDataPost(uint32_t word) override;
  void CaptureDataStop(bool flag) override;
  void SetOutputSize(const sCImageSensorConfig* configuration, uint16_t width,
                     uint16_t height) override;
  uint32_t SifBinParamGet(uint32_t* horizontal, uint32_t* vertical) override;

  // The rest of the hardware path.
  /// Starts `source` on both banks and disarms the reset recovery; true when it started.
  virtual bool SensorInterfaceGo2(int source);
  /// Polls the busy destinations up to `polls` times a tick apart: true while still busy.
  bool CheckDestinations(uint32_t polls);
  uint32_t RawHeightGet(uint32_t height) override;
  bool IsSifrFrameDisableInDMA() override;
  CDMADrv* GetThumbOutputDMA();
  void InitSifrBuffer();
  int SetupSifrRawBuffer();
  bool NonImageBufferRequest(bool splitPD);
  void SifCompressedSizeProcess(vrm::CBuffer* buffer) override;
  void VisionResizeSetup() override;
  void RawImageProcessIOSetup(vrm::CBuffer* raw, sMetaData* meta, const sCIspMetaDataShared* shared,
                              uint64_t length) override;
  uint32_t RawInputSourceGet(int kind) const override { return InputSourceGet(kind); }
  void RawInputTrigger(int source);
  void RawProcessingDone(int source);

  // Replay: the input DMA's programming, the source's start and stop, and its done events.
  void ReplayInputProgram(const sReplayControl& control, const sMetaData& meta) override;
  /// Waits one frame time and starts the replay source: true when the go was taken.
  bool ReplayFrameTrigger(sReplayControl* control);
  /// Starts the stored frame's second readout, after its first is in.
  void ReplayTriggerSIFRFrame();
  void ReplaySourceStop() override;
  /// The source-done interrupt's share for the replay source.
  void ReplaySourceDone(uint32_t status);
  uint64_t ReplayRawFormat() const;
  CDMADrv* sifDmaIn_ = nullptr;      // "SIFDMAIn", the replay input; this core's own
  vrm::CBuffer* sifrRaw_ = nullptr;  // the frame's second readout
  // The last thumbnail's parameters; a replayed frame keeps their clip gain.
  sThumbnailParameters thumbnailParameters_ = {};

 private:
  /// The bank that a source is started on: bank 0 for channels 0 and 3, whose interfaces were
  /// given their banks in order, else bank 1.
  eRegisterBank GoBank() const;
  CSensorInterface* Interface() const;
  CDMADrv* OutputDma() const;
  CLPDPWexa* Lpdp() const;
  bool Streams() const { return (sidebandFlags_ & kSidebandStreaming) != 0; }
  /// The link's sideband units give the frame timing to a running time-of-flight sequence or to
  /// the sensor's self test. Safe in an interrupt handler.
  bool SidebandTimesTof() const;
  /// Points the output DMA of the selected bank at `buffer`; compressed, also at its header.
  void OutputDmaProgram(CDMADrv* dma, vrm::CBuffer* buffer, uint32_t stride, bool compressed,
                        bool halfHeader);
  /// Whether `buffer` holds the DMA's window; false (logged) when the DMA would write past it.
  bool ValidateSifDMAConfig(CDMADrv* dma, const vrm::CBuffer* buffer);
  /// Stops the output DMA, in both banks under dual-bank write.
  void OutputDmaDisable();
  // The steps of a frame's raw-buffer request, in their order.
  struct sRawFrame;
  /// Marks the frame's second readout in its record and works out its raw layout.
  sRawFrame RawFrameBegin();
  /// A buffer from the first pool that holds the frame, else, when `request`, from the bracket's,
  /// the second readout's or the second pool.
  vrm::CBuffer* RawBufferTake(const sRawFrame& frame, bool request);
  void RawBufferTooSmall(const sRawFrame& frame, uint64_t size) const;
  uint32_t RawLineStride(const sRawFrame& frame, const vrm::CBuffer* buffer) const;
  /// The DMA's window for the second readout; a buffer it would overrun is dropped.
  void RawSifrRegionSet(const sRawFrame& frame, CDMADrv* dma, vrm::CBuffer*& buffer);
  /// Programs the output DMA, in both banks under dual-bank write: whether it is enabled.
  bool RawDmaProgram(const sRawFrame& frame, CDMADrv* dma, vrm::CBuffer* buffer,
                     uint32_t lineStride);
  /// Makes `buffer` the frame's raw buffer: true when the frame has none.
  bool RawBufferInstall(const sRawFrame& frame, CDMADrv* dma, vrm::CBuffer* buffer, bool enabled);
  /// The interface's bandwidth, the events that the frame waits for and the routing to the front
  /// end.
  void RawRoutingSet(CSensorInterface* sif);
  /// The second readout's split, its thumbnail and its buffer.
  void RawSecondReadoutSetup(const sRawFrame& frame, CSensorInterface* sif);
  void ThumbnailOff();
  /// Writes the thumbnail's geometry into the frame's record and works out its parameters.
  void ThumbnailParametersSet(const sMetaThumbnailGeometry& geometry);
  void SidebandDataRequest();
  int SideBandISR(int unit, uint32_t status);
  int SideBandInISR(int unit, uint32_t status);
  /// The task's changes of the two sets: clears what was collected; sets or adds to what is
  /// expected.
  void CollectedClear();
  void CollectExpect(uint32_t bits, bool replace);
  /// Adds `event` to the collected set and signals start of frame when the set is complete.
  void Collect(uint32_t event);
  void SignalFromIsr(eCaptureSignal role) const;
  void ProcessSdp();
  void ProcessSidebandError();
  void ProcessSifErrorGeometry();
  /// The registration of the ISP's own sources.
  void IspInterruptsRegister();
  /// The projector's fault line: a projector whose driver has its interrupt ready signals the
  /// core's projector semaphore at each fault, through the system configurator.
  void ProjectorInterruptRegister();
  void ProjectorInterruptUnregister();
  /// What the projector's fault signalled: the driver's latches read, reported and cleared.
  void ProcessProjectorFault();
  uint64_t RawFormat() const;
  uint64_t FrameRawFormat() const override { return RawFormat(); }
  uint32_t FepDmaIndex() const;
  uint32_t AfeIndex() const;

  CImageCaptureMultiCamWrapper* wrapper_;
  vrm::CBufferPoolProxy* rawProxy_ = nullptr;
  volatile uint32_t intCollectDMA_ = 0;
  volatile uint32_t intCollectedDMA_ = 0;
  uint32_t intCollectDMASideBand_ = 0;
  uint32_t intCollectedDMASideBand_ = 0;
  volatile uint32_t completionPending_ = 0;
  volatile bool readoutDone_ = false;
  bool resetRecovery_ = false;
  bool ownSensorInterface_ = false;
  vrm::CBuffer* thumbnail_ = nullptr;
  vrm::CBuffer* splitPd_ = nullptr;
  uint32_t rawStride_ = 0;

  // Interrupt handles; 0 none.
  int axiHandle_ = 0;
  int sifHandle_ = 0;
  int firstLineHandle_ = 0;
  int sifDmaHandle_ = 0;
  int fepDmaHandle_ = 0;
  int srcDoneHandle_ = 0;
  int sidebandHandles_[kSidebandUnits] = {};
  int sidebandInHandles_[kSidebandUnits] = {};
  uint32_t registeredFepSource_ = 0;

  // What the handlers keep.
  uint32_t sidebandInStatus_[kSidebandUnits] = {};
  uint64_t sidebandInTime_[kSidebandUnits] = {};
  uint32_t sidebandStatus_[kSidebandUnits] = {};
  uint64_t sidebandTime_[kSidebandUnits] = {};
  uint64_t sdpWord_ = 0;
  uint64_t sdpTimeUs_ = 0;
  uint32_t sdpRawStatus_ = 0;
  uint64_t lastRVSyncTimeCode_ = 0;
  uint64_t firstLineTime_ = 0;
  uint64_t fsyncTime_ = 0;
  uint64_t sifDmaTime_ = 0;
  uint64_t sourceDoneTime_ = 0;
  uint64_t nonImageTimeUs_ = 0;
};

}  // namespace irisk
