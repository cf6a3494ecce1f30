// The generation-12 image flow, "Flow". At construction it makes the camera side: the capture
// wrappers that own the six channels' capture filters, and the three common local-raw sets. At the
// controller's set-up it makes the shared back end (frame history, phase detection, video and still
// flows, engine agent, vision and detection networks, algorithm control), the exposure and white
// balance filters, the flow-wide pools and each channel's statistics filter; per channel it makes
// the channel's own filters, its graph of pipes and pools, and binds them.
//
// Channels and their cameras: 0 wide, 1 tele, 4 super-wide and 5 depth are the rear cameras (the
// multi-sync wrapper, or two dual-prime ones with boot argument 16 bit 1); 2 and 3 are the front
// cameras. Channel 3 has the infrared exposure filter and no white balance; channel 5 no white
// balance and the only depth histogram.
//
// The files of this class: construction and the back end (CImageFlowWexa.cpp), set-up and the
// channels' own filters (CImageFlowWexaSetup.cpp), channel set-up and teardown
// (CImageFlowWexaChannel.cpp), binds (CImageFlowWexaBind*.cpp); start, stop and streaming
// (CImageFlowWexaStart*.cpp, CImageFlowWexaStreaming*.cpp) and the buffers
// (CImageFlowWexaBuffers*.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "irisk/flow/CImageFlow.h"
#include "irisk/flow/flow_trace.h"
#include "irisk/records/ms_mbnr_config.h"

namespace vrm {
class CBufferPoolDiscrete;
}  // namespace vrm

namespace irisk {

class CAlgoControlWexa;
class CIspEngineAgentWexa;
class CIspEngineClientWexa;
class CImageCaptureCore;
class CImageCaptureMultiCamWrapper;
class CImageCaptureWexaDualFront;
class CImageCaptureWexaDualPrime;
class CImageCaptureWrapper;
class CImageCaptureWexaMultiSyncCams;
class CKeypointWexa;
class CLensControllerWexa;
class CVideoFlowWexa;
struct sBufferLayout;

/// A channel's generation-12 part of the graph.
struct sImageFlowChDescrWexa {
  CFEStat* hFEStat;
  vrm::CFilter* hVisionResize;
  CAlgoControlFEStat* hAlgoFEStat;
  void* clearedPointer;
  // Split phase-detection, local raw and still local raw buffers in host memory.
  void* splitPdBuffer[29];
  uint64_t splitPdCount;
  uint64_t splitPdSize;
  void* icRawBufferOut[29];
  uint64_t icRawBufferCount;
  uint64_t icRawBufferSize;
  void* icStillRawBufferOut[6];
  uint64_t icStillRawBufferCount;
  uint64_t icStillRawBufferSize;
  // The host statistics buffer, and the video and still HITH buffers on the heap.
  void* statsOutputBuffer;
  uint64_t statsOutputBufferSize;
  void* hithOutputBuffer;
  uint64_t hithOutputBufferSize;
  void* hithOutputBufferStill;
  uint64_t hithOutputBufferStillSize;
  uint8_t dualStat;    // the channel's second statistics output feeds the paired channel
  uint8_t dualStatAF;  // and the paired channel's focus
  eImageFlowConnectionType flowConnection;
  CIspEngineClientWexa* pIspEngClient;
  uint32_t localRawPools;  // bits of eLocalRawPool; 16 after construction
  uint8_t rawCompressed;
  void* ctfRefBuffer[2];
  uint64_t ctfRefBufferSize;
  void* vhdrRegBuffer[8];
  uint32_t vhdrRegCount;
  void* thumbnailBuffer;
  void* hueMapBuffer;
  vrm::CFilter* hAFEProc;  // only on a camera with phase detection in the AFE
  vrm::CFilter* hBlurM;    // only where the sensor asks for the blur metric
  uint64_t afHistoryResult;
  uint64_t cleared;
};

/// What the flow's channels share.
struct sImageFlowDescrCommon {
  /// CMOTIONCAPTURE_POOL_FRAME "MotionOut", 1 unused, 2 "MotionIn".
  vrm::CBufferPool** motionCapturePool;
  vrm::CPipe* motionCaptureInPipe;
  vrm::CPipe** motionCaptureOutuPipe;  // motionOutCount pins
  void* visSDetKeyBuffer;
  void* downScaleRawBuffer;
  void* irDepthBuffer;
  void* pdeDxAfBuffer;
  void* pdeScoreAfBuffer;
  void* pdeGmsLoopInBuffer;
  void* pdeGmsInternalBuffer;
  // The buffer families that the flow requests later.
  void* pdeBuffer;
  void* irBuffer;
  uint64_t sbsLowBufSize;
  uint64_t sbsHighBufSize;
  void* sbsLowBuffer[4];
  uint32_t sbsLowCount;
  void* sbsHighBuffer[4];
  uint32_t sbsHighCount;
  void* pyrYBuffer[5];
  uint32_t pyrYCount;
  void* pyrUVBuffer[5];
  uint32_t pyrUVCount;
  void* clrBeTileBuffer[2];
  uint32_t clrBeTileCount;
  void* pyrScale0Buffer[4];
  uint32_t pyrScale0Count;
  void* thumbnailBuffer;
  void* hueMapBuffer;
  uint32_t thumbnailBufCount;
  void* ctfBuffer[4];
  uint32_t ctfCount;
  uint64_t ctfBufSize;
  uint64_t ctfBufStride;
  // The multi-band noise-reduction scales.
  void* mbnrBuffer[2];
  uint32_t mbnrCount[2];
};

/// One of the common local-raw sets.
struct sCommonLocalRaw {
  static constexpr unsigned kBuffers = 87;
  vrm::CBufferPoolDiscrete* pool;  // "CommonLocalRaw"
  void* commonRawBuffer[kBuffers];
  uint64_t commonRawBufCount;
  uint64_t commonRawBufSize;
};

/// The flow-wide pools of Setup, one place each.
enum eImageFlowCommonPool : uint32_t {
  kCommonFEPThumb,
  kCommonTMMeta,
  kCommonHueMap,
  kCommonVFlowDPCStat,
  kCommonRgbHist2Tone,
  kCommonStaticDPC,
  kCommonVFlowVisSDetKey,
  kCommonVFlowPDE,
  kCommonPCEAFDX,
  kCommonPCEAFSCORE,
  kCommonPCEALGOB,
  kCommonPCEGMS,
  kCommonDownScaleRaw,
  kCommonIRPDE,
  kCommonHPPGainGrid,
  kCommonMeshGrid,
  kCommonAlgoBuf,
  kCommonSBSLow,
  kCommonSBSHigh,
  kCommonAuxsclPyrY,
  kCommonAuxsclPyrUV,
  kCommonClrBeTile,
  kCommonAuxsclPyrScale0,
  kCommonPools,
};

class CImageFlowWexa : public CImageFlow {
 public:
  static constexpr int kLensControllerStep = -14;
  static constexpr uint32_t kLensControllerValue = 96;
  static constexpr uint64_t kLensControllerChannels = 4;
  /// The lens controller's input that takes the motion link's pipe of its channel.
  static constexpr uint32_t kLensControllerMotionInput = 1;
  static constexpr uint32_t kLensCameras = 2;  // the cameras whose lenses the controller moves
  static constexpr int kCaptureStep = -16;
  static constexpr int kFEStatStep = -15;
  static constexpr int kDpcStep = 14;
  static constexpr int kLSCStep = 81;
  static constexpr int kDepthHistStep = 66;
  static constexpr int kToneCurveStep = 11;
  static constexpr int kVisionResizeStep = 1;
  static constexpr int kAWBStep = 12;
  static constexpr int kExposureStep = 3;
  static constexpr int kAlgoFEStatPriority = 255;  // a fixed priority, not a step
  static constexpr uint64_t kAlgoFEStatDepth = 1;
  static constexpr uint32_t kVisionResizeCreator = 4;  // the vision resize's creator's identifier
  /// The hardware operations stop a camera for at most this many ticks.
  static constexpr int kCameraStopTicks = 1500;

  CImageFlowWexa(const char* name, vrm::CObject* parent, int priority,
                 vrm::CBufferPoolDynamicManager* manager, uint64_t channels);
  ~CImageFlowWexa() override;

  void Info() const override;

  // Construction and the back end (CImageFlowWexa.cpp, CImageFlowWexaSetup.cpp).
  int CreateProcessBackEnd() override;
  int DeleteProcessBackEnd() override;
  int SetupAE() override;
  int SetupAWB() override;
  int Setup() override;
  int TearDown() override;
  int Init(uint32_t channel) override;
  int DeInit(uint32_t channel) override;
  int SetupHardware(uint32_t channel) override;
  int WaitHardware(uint32_t channel) override;
  int TeardownHardware(uint32_t channel) override;

  // The channel's graph (CImageFlowWexaChannel.cpp).
  int ChannelSetup(uint32_t channel, int32_t bufferCount) override;
  int ChannelTearDown(uint32_t channel) override;

  // Binds (CImageFlowWexaBind*.cpp).
  int Bind(uint32_t channel) override;
  int Unbind(uint32_t channel) override;
  int Bind3AControlLoop(uint32_t channel) override;
  int BindFEStatPrimary(uint32_t channel) override;
  int DualStatBindingReset(uint32_t channel) override;
  int BindFEStatSecondary(uint32_t channel, bool enable, bool focusToo) override;
  int BindICMotionCapture(uint32_t channel) override;
  int BindToneCurve(uint32_t channel) override;
  int UnbindToneCurve(uint32_t channel) override;
  int BindLTM(uint32_t channel) override;
  int UnbindLTM(uint32_t channel) override;
  int BindDpc(uint32_t channel) override;
  int UnbindDpc(uint32_t channel) override;
  int BindInput(uint32_t channel, eCImageFlowInput input, vrm::CPipe* pipe) override;
  int BindSink(uint32_t channel) override;
  int UnbindSink(uint32_t channel) override;
  int BindVio(uint32_t channel) override;
  int UnbindVio(uint32_t channel) override;
  int BindVFlowOutputVio(uint32_t channel) override;
  int UnbindVFlowOutputVio(uint32_t channel) override;
  int BindDynamicBufferPool(uint32_t channel, CImageFlowDynamicPooID id,
                            vrm::CBufferPool* pool) override;
  int BindVision(uint32_t channel);
  int UnbindVision(uint32_t channel);
  int BindZaZud(uint32_t channel);
  int UnbindZaZud(uint32_t channel);
  int BindFE(uint32_t channel);
  int UnbindFE(uint32_t channel);
  int BindLensController(uint32_t channel);
  void MotionLinkSetup();
  void MotionLinkTearDown();
  /// Hands the lens controller a camera's lens devices, when it has a focus actuator.
  void LensDevicesSetup(CLensController& lens, uint32_t channel, CImageCaptureCore* core);

  // Face detection (CImageFlowWexaBindVision.cpp).
  uint32_t FDBufferOutputSize() const override;
  int FDEnable(uint32_t channel, uint32_t kinds) override;
  int FDDisable(uint32_t channel, uint32_t kinds) override;
  int FDStart(uint32_t channel, uint32_t kinds) override;
  int FDStop(uint32_t channel, uint32_t kinds) override;
  int ConfigJolvek(int enable, uint32_t channel) override;
  int AllocateFDMapPool() override;
  int FreeFDMapPool() override;

  // The releases that teardown and stop share (CImageFlowWexaBindFE.cpp).
  int HITHBufferFree(uint32_t channel);
  int StatsBufferFree(uint32_t channel);
  int AFEBufferFree(uint32_t channel);

  // Getters. The classes of the filters whose getters answer null here are not in this image:
  // the flow makes none of them, and their members, held as the framework's filters, stay null.
  void MotionCaputreInputInfoGet(vrm::CBufferPool** pool, vrm::CPipe** pipe) override;
  CMotionCaptureBase* MotionCaptureGet() const override { return hMotionCapture; }
  CLensController* LensControllerGet() const override;
  CAlgoControlFEStat* AlgoFEStatGet(uint32_t channel) const override {
    return channel < channelCount ? chDescrWexa[channel].hAlgoFEStat : nullptr;
  }
  CFEStat* FEStatGet(uint32_t channel) const override;
  /// This generation never makes the auxiliary filter.
  vrm::CFilter* AuxFilterGet() const override { return nullptr; }
  CLSC* LSCGet(uint32_t channel) const override;
  CToneCurve* ToneCurveGet(uint32_t channel) const override;
  CDPCOrvak* DpcGet(uint32_t channel) const override;
  CVisionResize* VisionResizeGet(uint32_t channel) const override;
  CPDAF* PDAFGet() const override;
  CTimeMachine* TimeMachineGet() const override;
  CFlowBase* VideoFlowGet() const override;
  CFlowBase* StillFlowGet() const override;
  CAlgoControlBayerProc* AlgoBayerProcGet() const override { return hAlgoBayerProc; }
  CAlgoControlNoiClrProc* AlgoNoiClrProcGet() const override { return hAlgoNoiClrProc; }
  CAlgoControlBESProc* AlgoBESProcGet() const override { return hAlgoBESProc; }
  CIspEngineAgentWexa* UserAgentGet() const override { return hUserAgent; }
  CFDDcnProcWexa* FDDcnGet() const override;
  CDcnAttnWexa* ADDcnGet() const override;
  CAICamProcRerove2* ZAZudGet() const override;
  CVioProcWexa* VioGet() const override;
  CPDEProc* PDEGet() const override { return hPDEProc; }
  FOD* FODGet() const override;
  CBlurM* BlurMGet(uint32_t channel) const override;
  CKeypointWexa* KeypointGet() const override;
  CNccProcWexa* NccGet() const override;
  /// The flow's own handles of the filters held as the framework's, for binds and tests.
  vrm::CMultiFilter* LensControllerFilter() const { return hLensController; }
  int CTFBufferMallocDefault(uint32_t channel, uint64_t size, uint64_t stride) override {
    return CTFBufferMalloc(channel, size, stride, false);
  }
  const sImageFlowChDescrWexa* DescriptorWexa(uint32_t channel) const {
    return channel < channelCount ? &chDescrWexa[channel] : nullptr;
  }
  const sImageFlowDescrCommon* Common() const { return descrCommon; }
  vrm::CBufferPool* CommonPool(eImageFlowCommonPool which) const { return commonPools[which]; }
  bool MultiSync() const { return multiSync != 0; }

  // Start, stop and streaming (CImageFlowWexaStart*.cpp, CImageFlowWexaStreaming*.cpp).
  int Start() override;
  int Stop() override;
  int ChannelStart(uint32_t channel, eStreamingMode mode) override;
  int ChannelStop(uint32_t channel) override;
  int StreamingModeSet(uint32_t channel, eImageFlowStreamingMode mode, bool partnerStats,
                       bool flag) override;
  int MakeFlowConnection(uint32_t channel, eImageFlowConnectionType type, bool flag,
                         bool statsViaAlgoControl) override;
  int RestoreDefautFlowConnection(uint32_t channel, eImageFlowConnectionType type) override;
  int GeneralProcessStart(uint32_t channel) override;
  int GeneralProcessStop(uint32_t channel) override;
  int StatAlgoControlEnable(uint32_t channel, bool enable) override;
  int StatAlgoControlReset(uint32_t channel) override;
  /// The base reset, then the reset of the channel's capture line in its wrapper.
  int Reset(uint32_t channel) override;
  int ImageCaptureNonImageEnable(uint32_t channel) override;
  int ImageCaptureNonImageDisable(uint32_t channel) override;

  // Buffers (CImageFlowWexaBuffers*.cpp).
  int AFEBufferMalloc(uint32_t channel);
  int HITHBufferMalloc(uint32_t channel);
  int StatsBufferMalloc(uint32_t channel) override;
  int CTFBufferMalloc(uint32_t channel, uint64_t size, uint64_t stride, bool shared) override;
  int CTFBufferFree(uint32_t channel) override;
  int RequestMBNRBuffers(uint32_t channel, uint32_t width, uint32_t height) override;
  int ReleaseMBNRBuffers();
  int RequestAuxsclPYRBuffers(uint32_t channel, uint32_t width, uint32_t height, bool uv,
                              uint32_t levels, uint32_t format, bool scale0) override;
  int ReleaseAuxsclPYRBuffers();
  uint64_t AuxSclPYRYOutputStrideGet(uint32_t plane) const;
  int RequestVHDRRegistrationBuffers(uint32_t channel, uint32_t width, uint32_t height) override;
  int ReleaseVHDRRegistrationBuffers(uint32_t channel);
  int RequestClrBeTileBuffers(uint32_t channel, uint32_t width, uint32_t height, uint32_t tileParam,
                              uint32_t format) override;
  int ReleaseClrBeTileBuffers();
  static uint32_t ComputeClrBeTileM$Size(uint32_t width, uint32_t height, int32_t format,
                                         float angle);
  int ImageCaptureLocalRawOutEnable(uint32_t channel, uint32_t lineBytes, uint32_t width,
                                    uint32_t lines, uint32_t count, bool packed, bool master,
                                    bool secondPass) override;
  int ImageCaptureLocalRawOutDisable(uint32_t channel) override;
  int AllocateBufForSplitPD(uint32_t channel, uint32_t total, uint32_t packet,
                            uint32_t count) override;
  int LocalRawPoolSelect(uint32_t channel, eLocalRawPool pool) override;
  int AllocatePDEBuffers() override;
  int AllocateBufForIR() override;
  int ReleaseBufForIR() override;
  int AllocateBufForSifr(uint32_t channel, uint32_t width, uint32_t height) override;
  int ReleaseBufForSifr(uint32_t channel) override;
  int ThumbnailBufCountSet(uint32_t channel, uint64_t count) override;
  uint64_t PreviewOutputStrideGet(uint32_t channel, uint32_t scaler) const;
  int MakeStatsConnection(uint32_t channel, bool viaAlgoControl);
  int MultiCamSesionStatusGet(sCIspCmdMultiCamSessionStatus* status) override;
  /// Fills a discrete local-raw pool up to `wanted` buffers (at most `capacity`), regrowing it
  /// when the recorded size is too small.
  int AllocateRawBuf(uint32_t channel, vrm::CBufferPool* pool, uint64_t& count, uint64_t& size,
                     uint64_t wanted, void** addresses, uint64_t capacity, uint64_t stride,
                     uint64_t width, uint64_t lines);

  /// When a row applies.
  enum class eBindWhen : uint8_t { kAlways, kStillFlow, kAFEProc, kNoAFEProc, kAWB };
  /// What a row binds: nothing (the pin is cleared), a pipe or a pool of the channel's tables.
  enum class eBindSource : uint8_t { kNone, kPipe, kPool };
  /// Binds pins `index` to `index + count - 1` of the target to table entries `entry` onwards.
  struct sBindRow {
    eBindTarget target;
    ePin pin;
    uint8_t group;
    uint8_t index;
    uint8_t count;
    eBindSource source;
    uint8_t filter;
    uint8_t entry;
    eBindWhen when;
  };

 protected:
  /// Builds one channel's graph, step by step.
  struct sChannelGraph;
  /// The wrapper that owns a channel's capture filter and the filter's index in it, as the
  /// camera starts; null for a channel beyond the table or a wrapper that is not made.
  CImageCaptureMultiCamWrapper* WrapperOf(uint32_t channel, uint64_t* index) const;
  /// The wrapper of stubs that serves `channel` (the dual-front pair, or a dual-prime pair), and
  /// the channel's camera in it; null for a channel of the multi-sync wrapper.
  CImageCaptureWrapper* PairOf(uint32_t channel, uint64_t* index) const;
  /// The front pair for channels 2 and 3, with the camera's index in it; null otherwise.
  CImageCaptureWexaDualFront* FrontOf(uint32_t channel, uint64_t* index) const;
  sBindee BindeeOf(eBindTarget target, uint32_t channel) const override;
  /// Applies the rows in their order; the last bind's result.
  int BindRows(uint32_t channel, const sBindRow* rows, size_t count);
  template <size_t N>
  int BindRows(uint32_t channel, const sBindRow (&rows)[N]) {
    return BindRows(channel, rows, N);
  }

  /// Channel 1 for channel 0, channel 0 for every other.
  static uint32_t Partner(uint32_t channel) { return channel == 0 ? 1 : 0; }
  /// The trace point of a step: the time profile and the host's trace.
  static void TraceMark(uint32_t code);
  static void TraceMark(eFlowTraceEvent event) { TraceMark(static_cast<uint32_t>(event)); }

  // The steps of a channel's start and stop (CImageFlowWexaStart*.cpp).
  void ChannelStartBackEnd(uint32_t channel);
  int ChannelStartCapture(uint32_t channel, eStreamingMode captureMode);
  void ChannelStopCapture(uint32_t channel);
  void ChannelStopControlLoops(uint32_t channel);
  void ChannelStopBackEnd(uint32_t channel);
  void ChannelStopBuffers(uint32_t channel);
  /// Whether algorithm control runs the channel already.
  bool AlgoControlRunsChannel(uint32_t channel) const;
  /// The VIO filter exists and has switched the channel on.
  bool VioEnabled(uint32_t channel) const;
  /// The engine agent as the framework's filter; null when it is not made.
  vrm::CMultiFilter* UserAgentFilter() const;
  // The statistics connections (CImageFlowWexaStreaming*.cpp).
  int PartnerStatsConnect(uint32_t channel);
  int StatsOutputsSwap(uint32_t to, uint32_t from, uint32_t pipes);
  // The buffers' sizes that other filters report, and the families' steps
  // (CImageFlowWexaBuffers*.cpp).
  int HITHBufferSizeGet(uint32_t channel, uint64_t* size) const;
  int MsMBNRConfigGet(uint32_t channel, uint32_t width, uint32_t height, uint32_t levels,
                      sMsMbnrM$ConfigInfo* config) const;
  int MaxInputTileLinesGet(uint32_t channel, uint32_t tileParam, uint32_t* lines) const;
  void MsBEInitOnce(uint32_t channel);
  /// The channel's writable entry of its pool table; null when the filter's array does not exist.
  vrm::CBufferPool** PoolSlot(uint32_t channel, uint32_t filter, uint32_t index);
  vrm::CBufferPoolDiscrete* CTFPoolMake(uint32_t channel, uint64_t count,
                                        const sBufferLayout& layout);
  int CTFSharedMalloc(uint32_t channel, const sBufferLayout& layout);
  int CTFMallocFailed(uint32_t channel, const sBufferLayout& layout);
  int CTFOwnMalloc(uint32_t channel, const sBufferLayout& layout);
  int CTFSharedRelease(uint32_t channel);
  int CTFOwnRelease(uint32_t channel, vrm::CBufferPoolDiscrete* pool);
  bool UsesCommonRaw(uint32_t channel) const;
  int CommonRawRelease(uint32_t channel, uint64_t alignment);
  int OwnRawRelease(uint32_t channel, uint64_t alignment);
  int ThumbnailsAllocate(uint32_t channel, bool shared, uint64_t count, uint32_t width,
                         uint32_t height);
  int HueMapsAllocate(uint32_t channel, bool shared, uint64_t count, uint32_t width,
                      uint32_t height);

  // The camera side, made at construction.
  // The lens controller, and its pins as the binding tables see them.
  CLensControllerWexa* lensControllerWexa = nullptr;
  vrm::CMultiFilter* hLensController = nullptr;
  CMotionCaptureBase* hMotionCapture = nullptr;  // the link to the always-on processor
  CImageCaptureWexaDualPrime* hICDualPrime = nullptr;
  CImageCaptureWexaDualPrime* hICDualPrimeNew = nullptr;
  CImageCaptureWexaDualFront* hICDualFront = nullptr;
  CImageCaptureWexaMultiSyncCams* hICMultiSync = nullptr;

  // The back end.
  CIspEngineAgentWexa* hUserAgent = nullptr;
  vrm::CMultiFilter* hKey = nullptr;
  vrm::CMultiFilter* hFDDcn = nullptr;
  vrm::CMultiFilter* hADDcn = nullptr;
  vrm::CMultiFilter* hZAZud = nullptr;
  vrm::CMultiFilter* hVio = nullptr;
  vrm::CMultiFilter* hPDE = nullptr;
  CPDEProc* hPDEProc = nullptr;               // hPDE, when this flow made it
  CAlgoControlWexa* hAlgoCtrlWexa = nullptr;  // hAlgoCtrl, when this flow made it
  CVideoFlowWexa* hStillFlowWexa = nullptr;   // hStillFlow, when this flow made it
  vrm::CMultiFilter* hPCEAlgo = nullptr;
  vrm::CMultiFilter* hFOD = nullptr;
  vrm::CMultiFilter* hNcc = nullptr;
  CAFBase* hAFDualPrime = nullptr;
  CAlgoControlBayerProc* hAlgoBayerProc = nullptr;
  CAlgoControlNoiClrProc* hAlgoNoiClrProc = nullptr;
  CAlgoControlBESProc* hAlgoBESProc = nullptr;
  CAEBase* hAE00 = nullptr;
  CAEBase* hAE02 = nullptr;
  CAEBase* hAEIR = nullptr;
  CAWBBase* hAWBBRGB = nullptr;
  CAWBBase* hAWBFRGB = nullptr;

  // Flow-wide pools and buffers.
  vrm::CBufferPool* commonPools[kCommonPools] = {};
  vrm::CBufferPoolStatic* afeCommonPool = nullptr;  // "AFECommonPool", from the first set-up
  void* icAFEBufferMem = nullptr;
  vrm::CBufferPoolDiscrete* ctfSharedPool = nullptr;
  sCommonLocalRaw commonLocalRaw[kCommonLocalRawSets] = {};

  uint64_t motionOutCount;
  uint32_t multiSync = 1;
  sImageFlowChDescrWexa* chDescrWexa = nullptr;
  sImageFlowDescrCommon* descrCommon = nullptr;
  uint32_t clearedWord = 0;
};

}  // namespace irisk
