// The generation-12 capture filter: the generation-6 filter with the front end of the newer ISP.
// It installs the camera's receiver, sensor interface and DMA channels, registers the front end's
// interrupt sources, decides when a frame is complete and arms the sensor interface, and per frame
// takes the raw, SIFR, thumbnail and non-image buffers that the interface writes into.
//
// A frame is complete once its source has finished and every completion in `intCollectDMA_` has
// been collected, in either order: the handler that finds the two sets equal after the source
// finished (or during a replay) signals frame done once and clears the expected set, so that a
// late event of the same frame cannot signal it again. A SIFR frame also waits for the falling
// vsync of the sensor interface.
//
// Threads: the handlers run in interrupt context and touch only plain words (times, status words,
// counters, the two sets and the pending flag) and signal semaphores; the handlers of one filter do
// not nest, which their read-modify-writes of the sets rely on. Everything else runs on the task
// that serves the filter (its own, or its wrapper's).

#pragma once

#include <cstdint>

#include "irisk/bases/frontend_types.h"
#include "irisk/capture/gen6/CImageCaptureQuil.h"
#include "irisk/capture/thumbnail_parameters.h"
#include "irisk/drivers/frontend/CSensorInterface.h"

namespace vrm {
class CBufferPoolProxy;
}

namespace irisk {

class CDMADrv;
class CLPDPWexa;

/// The roles of the wait signals that only the generation-12 filter raises, after the
/// generation-6 ones.
enum eWexaSignal : uint32_t {
  kWexaSignalSdp = static_cast<uint32_t>(kQuilSignalGeneration12),
  kWexaSignalSidebandError,
  kWexaSignalStrobeFault,
  kWexaSignalNonImageData,
  kWexaSignalThumbnailRelease,
  kWexaSignalTofFakeFrameSync,
  kWexaSignalVisionResizeAck,
  kWexaSignalEnd,
};
static_assert(static_cast<uint32_t>(kWexaSignalEnd) <= static_cast<uint32_t>(kQuilSignals));

class CImageCaptureWexa : public CImageCaptureQuil {
 public:
  static constexpr int kInterfaces = 5;
  static constexpr int kSidebands = 5;

  // The completion events of a frame (`intCollectDMA_`, `intCollectedDMA_`).
  static constexpr uint32_t kCollectSifDma = 0x001;
  static constexpr uint32_t kCollectNonImage = 0x002;
  static constexpr uint32_t kCollectSdp = 0x008;       // also a programmed non-image buffer
  static constexpr uint32_t kCollectFepFirst = 0x200;  // also the thumbnail buffer
  static constexpr uint32_t kCollectFepSecond = 0x400;

  // The front end's interrupt sources.
  static constexpr uint32_t kSourceAxi = 1;
  static constexpr uint32_t kSourceInterface = 2;   // + the interface's index
  static constexpr uint32_t kSourceSidebandIn = 8;  // + 2 x the input
  static constexpr uint32_t kSourceSideband = 9;    // + 2 x the sideband
  static constexpr uint32_t kSourceFepDma = 18;     // + the FEP index
  static constexpr uint32_t kSourceGlobal = 65;
  static constexpr uint32_t kSourceDone = 67;
  static constexpr uint32_t kSourceSifDma = 72;  // + the interface's index

  /// The raw-processing windows of the last host buffer reprocessed: its input section's two
  /// rectangles and the size between them, with the filter's processing window at the time.
  struct sRawProcessWindows {
    uint16_t input[4];   // x, y, width, height
    uint32_t size;       // width in the low half, height in the high half
    uint16_t second[4];  // x, y, width, height
    uint32_t processing[4];
  };
  const sRawProcessWindows& RawProcessWindows() const { return rawProcessWindows_; }

  // The sensor interface's status bits.
  static constexpr uint32_t kSifRisingVsync = 0x004;
  static constexpr uint32_t kSifFallingVsync = 0x008;
  static constexpr uint32_t kSifTimeMark = 0x010;
  static constexpr uint32_t kSifArm = 0x100;
  static constexpr uint32_t kSifSecondDone = 0x200;
  static constexpr uint32_t kSifErrors = 0xCE0;

  // The per-frame flags (`sideband_`).
  static constexpr uint16_t kFlagSdpPresent = 0x2000;
  /// Set by the split phase-detection switch: the sideband error it causes is ignored once.
  static constexpr uint16_t kFlagIgnoreSidebandError = kSidebandSplitPdActive;

  // Commands of the generation-12 filter.
  static constexpr uint64_t kCmdPropertyWrite = 90;
  static constexpr uint64_t kCmdPropertyRead = 91;

  CImageCaptureWexa(const char* name, vrm::CObject* parent, int priority, uint64_t channel,
                    bool run);
  ~CImageCaptureWexa() override;

  void Info() const override;

  /// The data source of an input kind: 1 and 3 -> 33, 2 -> 255, 4..8 -> 0, else 255.
  uint32_t InputSourceGet(int kind) const override;
  /// The pixel count of the phase-detection grids packed into `params` (at most 16 entries);
  /// 0 without a sensor layout.
  uint32_t PDMGetParams(CSensorInterface::PDMParams* params, uint64_t count, const sBTRect* rect);

  uint32_t CollectExpected() const { return intCollectDMA_; }
  uint32_t Collected() const { return intCollectedDMA_; }
  bool CompletionPending() const { return completionPending_ != 0; }
  vrm::CBuffer* RawBuffer() const { return raw_; }
  vrm::CBuffer* SifrBuffer() const { return sifrRaw_; }
  bool SecondGoPending() const { return secondGoPending_; }
  uint32_t GoFailures() const { return goFailures_; }

  // The interrupt handlers, in interrupt context.
  static int AxiErrorISR(void* filter, uint32_t status, eHemrikInterruptSource source);
  static int SideBand0ISR(void* filter, uint32_t status, eHemrikInterruptSource source);
  static int SideBand1ISR(void* filter, uint32_t status, eHemrikInterruptSource source);
  static int SideBand2ISR(void* filter, uint32_t status, eHemrikInterruptSource source);
  static int SideBand3ISR(void* filter, uint32_t status, eHemrikInterruptSource source);
  static int SideBand4ISR(void* filter, uint32_t status, eHemrikInterruptSource source);
  static int SideBandIn0ISR(void* filter, uint32_t status, eHemrikInterruptSource source);
  static int SideBandIn1ISR(void* filter, uint32_t status, eHemrikInterruptSource source);
  static int SideBandIn2ISR(void* filter, uint32_t status, eHemrikInterruptSource source);
  static int SideBandIn3ISR(void* filter, uint32_t status, eHemrikInterruptSource source);
  static int SideBandIn4ISR(void* filter, uint32_t status, eHemrikInterruptSource source);
  static int SensorInterfaceISR(void* filter, uint32_t status, eHemrikInterruptSource source);
  static int SifDMAISR(void* filter, uint32_t status, eHemrikInterruptSource source);
  static int FepDMAISR(void* filter, uint32_t status, eHemrikInterruptSource source);
  static int SrcDoneISR(void* filter, uint32_t status, eHemrikInterruptSource source);
  static void MIPIInterruptCallback(void* filter, uint32_t word, uint32_t flags);

 protected:
  int SignalProcessor(vrm::Semaphore signal) override;
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override;

  // The front end.
  void InstallDevices() override;
  void InterruptsRegister() override;
  void InterruptsControl(bool mask, int sif) override;
  void InterruptsUnregister() override;
  int CheckDestinations(unsigned tries) override;
  int CheckBusySource() override;
  int CheckBusyReplaySource() override;
  void SensorInterfaceGo(int sif) override;
  /// The go of the frame: true when the interface was started (or nothing needed starting).
  bool SensorInterfaceGoResult(int sif);
  /// Starts the interface's source on the other bank as well, for the SIFR frame.
  virtual void SensorInterfaceGo2(int sif);
  void SensorInterfaceUnArm() override;
  void RawProcessingDone() override;
  void RawInputTrigger() override;
  void RawImageProcessSizeSetup(uint32_t configuration, const sCIspMetaDataShared* shared,
                                uint64_t length) override;
  void RawImageProcessIOSetup(vrm::CBuffer* raw, sMetaData* meta,
                              const sCIspMetaDataShared* hostMeta) override;
  void AFEProcSetup() override;
  void VisionResizeSetup() override;
  uint32_t RawHeightGet(uint32_t height) override;
  int IsSifrFrameDisableInDMA() override;
  void SifBinParamGet(uint32_t* hShift, uint32_t* vShift) override;

  // The buffers of a frame.
  int RawBufferRequest(bool alternativePool) override;
  /// The SIFR buffer: from its own pool in separate-pool mode, else a view into the raw buffer.
  int SetupSifrRawBuffer();
  /// The sideband buffer (`sideband` true) or the thumbnail buffer; 1 on success or when none is
  /// needed, 0 when a needed buffer is missing.
  int NonImageBufferRequest(bool sideband);
  void InitSifrBuffer() override;
  void CaptureDataStop(bool keepQuadMode) override;
  void SetOutputSize(const sCImageSensorConfig* mode, uint16_t width, uint16_t height) override;
  void GetThumbOutputDMA(CDeviceDriver* frontEndPath) override;
  CDMADrv* ThumbOutputDma();
  void SifCompressedSizeProcess() override;

  /// Whether a replay drives the frames.
  bool ReplayActive() const { return replay_.frameCount != 0; }
  CSensorInterface* Interface() const;
  CDMADrv* OutputDma() const;
  CLPDPWexa* Lpdp() const;
  /// Bank 0 for channels 0 and 3, whose interfaces were given their banks in order, else bank 1.
  eRegisterBank GoBank() const;
  eRegisterBank OtherBank() const;
  uint32_t FepIndex() const;
  bool SifPathOn() const { return (sideband_ & kSidebandSifPath) != 0; }

  // What the handlers and the task share.
  volatile uint32_t intCollectDMA_ = 0;
  volatile uint32_t intCollectedDMA_ = 0;
  uint32_t intCollectDMASideBand_ = 0;
  uint32_t intCollectedDMASideBand_ = 0;
  volatile uint32_t completionPending_ = 0;
  volatile bool fvSeenForCompletion_ = false;
  bool secondGoPending_ = false;
  uint32_t goFailures_ = 0;
  uint32_t rvsyncSignalled_ = 0;
  uint32_t rvsyncProcessed_ = 0;
  uint32_t sidebandStarts_ = 0;
  uint32_t sifArms_ = 0;
  uint32_t sifBinSetting_ = 0;
  bool firstRisingVsync_ = true;
  bool replaySuppressFrameDone_ = false;  // the replay completes its frames itself
  uint32_t projectorFault_ = 0;           // the strobe's last fault word
  // The sensor's read-out time of its current mode (µs, truncated), kept at each rising vsync for
  // the projector.
  uint32_t sensorModeValue_ = 0;
  // The raw path's settings: the second readout split into halves of one buffer, the second
  // readout written by its own DMA bank, a replay that programs the raw DMA, the sideband on.
  uint32_t sifrSplit_ = 0;
  uint8_t sifrDmaSetting_ = 0;
  bool replayDmaEnable_ = true;
  bool sidebandEnable_ = true;
  vrm::CBuffer* nonImage_ = nullptr;
  vrm::CBuffer* inCapture_ = nullptr;  // the raw buffer being written, held once more
  // The last thumbnail's parameters; a replayed frame keeps their clip gain.
  sThumbnailParameters thumbnailParameters_ = {};

 private:
  sRawProcessWindows rawProcessWindows_ = {};
  int SideBandISR(int n, uint32_t status);
  int SideBandInISR(int n, uint32_t status);
  /// Signals frame done once the expected set is complete (the source finished, or a replay).
  void CompletionCheck();
  void Raise(eWexaSignal role) const;
  void RaiseQuil(eQuilSignal role) const;
  bool FrameWaitsForFallingVsync() const;
  void RisingVsyncProcess();
  uint64_t RisingVsyncTime(uint64_t now) const override;
  void StrobeFaultProcess();
  void SdpProcess();
  vrm::Semaphore TofFakeSyncSignal() override { return signals_[kWexaSignalTofFakeFrameSync]; }
  void SidebandErrorProcess();
  void SifErrorGeometryLog();
  void OutputDmaDisable(bool bothBanks);
  void ThumbnailOff(bool bothBanks);
  void SidebandBufferProgram(const sSensorStreamInfo* streams);
  void ThumbnailOrSifrSetup();
  /// Writes the thumbnail's geometry into the frame's record and works out its parameters.
  void ThumbnailParametersSet(const sMetaThumbnailGeometry& geometry);
  uint32_t LineBytes() const;
  uint64_t RawSize(uint32_t width, uint32_t height) const;
  bool RawCompressed() const;
  bool SeparatePoolMode() const;
  void Release(vrm::CBuffer*& buffer);

  vrm::CBufferPoolProxy* rawProxy_ = nullptr;
  CDMADrv* sifDmaIn_ = nullptr;  // "SIFDMAIn", this filter's own
  void* ownedDevices_[3] = {};   // what InstallDevices made: receiver, interface

  // Interrupt registrations; 0 none.
  int sifHandles_[6] = {};  // sensor interface, four spare, SIF DMA
  int fepDmaHandle_ = 0;
  int axiHandle_ = 0;
  int srcDoneHandle_ = 0;
  int sidebandInHandles_[kSidebands] = {};
  int sidebandHandles_[kSidebands] = {};
  int strobeFaultRegistration_ = 0;  // -1 while the shared fault line serves this filter

  // What the handlers keep.
  uint64_t sdpTimeUs_ = 0;
  uint64_t sdpValue_ = 0;
  uint32_t sdpInterrupt_ = 0;
  uint64_t sidebandInTimes_[kSidebands] = {};
  uint64_t sidebandTimes_[kSidebands] = {};
  uint32_t sidebandInStatus_[kSidebands] = {};
  uint32_t sidebandStatus_[kSidebands] = {};
  uint64_t rvsyncTime_ = 0;
  uint64_t previousStartTime_ = 0;
  uint64_t fvsyncTime_ = 0;
  uint64_t sifTimeMark_ = 0;
  uint64_t sifDmaTime_ = 0;
  uint64_t sourceDoneTime_ = 0;
  uint64_t sifGoTime_ = 0;
  uint64_t strobeFaultTime_ = 0;
};

}  // namespace irisk
