// The image flow: the builder and owner of every camera channel's processing graph. The product
// controller drives it through this interface: it sets the graph up, binds, starts, stops, resets
// and tears down each channel. For every channel the flow keeps a descriptor that names the
// channel's control filters and two tables, one of pipe arrays and one of pool arrays, indexed by
// `eImageFlowFilter`; binding a channel hands each filter the pipes and pools of those tables.
//
// This base builds the part of a channel's graph that every generation has (the frame history's
// and the capture filter's common pipes, the control filters' pools) and the exposure, focus and
// white-balance loop around the capture filter; the generation's flow derives from it and builds
// the rest.
//
// Filters whose classes this image does not have yet are held as the framework class through
// which the flow binds, starts and stops them. Until one is made its member is null, and every
// operation here tests for that.
#pragma once

#include <cstdint>

#include "irisk/records/capture_modes.h"
#include "irisk/records/flow_numbers.h"
#include "vrm/core/CObject.h"
#include "vrm/port/kernel.h"

namespace vrm {
class CBufferPool;
class CBufferPoolDynamicManager;
class CBufferPoolStatic;
class CFilter;
class CMultiFilter;
class CMultiSink;
class CPipe;
}  // namespace vrm

namespace irisk {

class CAEBase;
class CAFBase;
class CAFilterBase;
class CAICamProcRerove2;
class CAlgoControl;
class CAlgoControlBESProc;
class CAlgoControlBayerProc;
class CAlgoControlFEStat;
class CAlgoControlNoiClrProc;
class CAMFBase;
class CAWBBase;
class CDcnAttnWexa;
class CDPCOrvak;
class CFDDcnProcWexa;
class CFEStat;
class CFlowBase;
class CICBase;
class CIspEngineAgentWexa;
class CLensController;
class CLSC;
class CMotionCaptureBase;
class CNccProcWexa;
class CPDAF;
class CPDEProc;
class CSyncSink;
class CTimeMachine;
class CLTM;
class CToneCurve;
class CVioProcWexa;
class CVisionResize;
class FOD;
class CBlurM;
class CKeypointWexa;
struct sCIspCmdMultiCamSessionStatus;

/// One channel's part of the graph.
struct sImageFlowChDescr {
  eImageFlowStreamingMode streamingMode;
  // From the capture filter's sensor information (GetSensorInfo).
  uint32_t sensorWord;
  uint8_t sensorByte0;
  uint8_t sensorByte1;
  uint8_t sensorByte2;  // the channel has the blur metric
  uint8_t sensorByte3;  // with sensorByte2: the channel has an AFE processor
  int32_t bufferCount;  // the depth of the per-frame pipes and the count of the per-frame pools
  uint32_t setupWord;   // 2 after channel set-up; nothing reads it
  CICBase* hIC;
  CAEBase* hAE;
  CAFBase* hAF;
  CAWBBase* hAWB;  // none on channels 3 and 5
  vrm::CFilter* hLSC;
  void* unusedFilter;
  CLTM* hLTM;
  vrm::CFilter* hToneCurve;
  vrm::CFilter* hDpc;
  /// kFilterCount arrays each, of the lengths in kFilterArrays; an empty entry is null.
  vrm::CBufferPool*** pool;
  vrm::CPipe*** pipe;
  vrm::CFilter* hDepthHist;  // channel 5 only
  uint8_t initialised;
  uint8_t channelStarted;
  uint8_t generalProcessActive;
  uint8_t streamingFlag;
  uint8_t fdActive;
  uint8_t fdSecond;
  uint8_t zaZudBound;
  uint8_t fdCpuAllowed;
  uint8_t commonHRBuffer;
};

class CImageFlow : public vrm::CObject {
 public:
  static constexpr uint64_t rawAlignment = 64;
  static constexpr uint64_t rawCompAlignment = 128;
  static constexpr uint64_t fdAlignment = 8;
  static constexpr uint32_t kDepthMetaDataBytes = 1484;

  /// Makes the sink, flow name + "Sink", with eight inputs per channel, and the descriptors.
  CImageFlow(const char* name, vrm::CObject* parent, int priority,
             vrm::CBufferPoolDynamicManager* manager, uint64_t channels);
  ~CImageFlow() override;

  /// The priority that the flow's filters are made at, each a step above it.
  int BasePriority() const { return priority; }

  void Info() const override;
  /// The capture filter's inputs and pools around the exposure, focus and white-balance loop.
  virtual int Bind3AControlLoop(uint32_t channel);

  virtual int AllocateFDMapPool() { return 0; }
  virtual int FreeFDMapPool() { return 0; }
  virtual int CreateProcessBackEnd() { return 0; }
  virtual int DeleteProcessBackEnd() { return 0; }

  // The channel's camera and the flow's life.
  /// Starts the channel's camera; WaitHardware finishes it, TeardownHardware stops it.
  virtual int SetupHardware(uint32_t channel) = 0;
  virtual int WaitHardware(uint32_t channel) = 0;
  virtual int TeardownHardware(uint32_t channel) = 0;
  virtual int Setup() = 0;
  virtual int SetupAE() = 0;
  virtual int SetupAWB() = 0;
  virtual int TearDown() = 0;
  /// Makes the channel's own filters; DeInit deletes them.
  virtual int Init(uint32_t channel) = 0;
  virtual int DeInit(uint32_t channel) = 0;
  /// Makes every pipe and pool of the channel's graph; ChannelTearDown deletes them.
  virtual int ChannelSetup(uint32_t channel, int32_t bufferCount) = 0;
  virtual int ChannelTearDown(uint32_t channel) = 0;

  // A channel's binds; each gives the status of its last bind.
  virtual int Bind(uint32_t channel) = 0;
  virtual int Unbind(uint32_t channel) = 0;
  virtual int BindSink(uint32_t channel) = 0;
  virtual int UnbindSink(uint32_t channel) = 0;
  virtual int BindToneCurve(uint32_t /*channel*/) { return 0; }
  virtual int UnbindToneCurve(uint32_t /*channel*/) { return 0; }
  virtual int BindLTM(uint32_t /*channel*/) { return 0; }
  virtual int UnbindLTM(uint32_t /*channel*/) { return 0; }
  virtual int BindDpc(uint32_t /*channel*/) { return 0; }
  virtual int UnbindDpc(uint32_t /*channel*/) { return 0; }
  virtual int BindVio(uint32_t /*channel*/) { return 0; }
  virtual int UnbindVio(uint32_t /*channel*/) { return 0; }
  virtual int BindVFlowOutputVio(uint32_t /*channel*/) { return 0; }
  virtual int UnbindVFlowOutputVio(uint32_t /*channel*/) { return 0; }
  virtual int BindICMotionCapture(uint32_t /*channel*/) { return 0; }

  // Streaming.
  virtual int Start() = 0;
  virtual int Stop() = 0;
  virtual int ChannelStart(uint32_t channel, eStreamingMode mode) = 0;
  virtual int ChannelStop(uint32_t channel) = 0;

  /// Places a pool that the controller made into the channel's pool table; null clears the place.
  virtual int BindDynamicBufferPool(uint32_t channel, CImageFlowDynamicPooID id,
                                    vrm::CBufferPool* pool);
  /// Binds one of the controller's pipes to an input of the channel's graph; null unbinds.
  virtual int BindInput(uint32_t channel, eCImageFlowInput input, vrm::CPipe* pipe);

  // Face detection, with the kinds of the controller's enable mask.
  virtual uint32_t FDBufferOutputSize() const = 0;
  virtual int FDEnable(uint32_t channel, uint32_t kinds) = 0;
  virtual int FDDisable(uint32_t channel, uint32_t kinds) = 0;
  virtual int FDStart(uint32_t channel, uint32_t kinds) = 0;
  virtual int FDStop(uint32_t channel, uint32_t kinds) = 0;

  /// The capture filter's local raw buffers: `count` buffers of `lines` lines of `lineBytes` bytes
  /// for a `width` x `lines` image; `master` gives them to the group's master, `secondPass` adds a
  /// second set of full height.
  virtual int ImageCaptureLocalRawOutEnable(uint32_t channel, uint32_t lineBytes, uint32_t width,
                                            uint32_t lines, uint32_t count, bool packed,
                                            bool master, bool secondPass) = 0;
  virtual int BindFEStatPrimary(uint32_t channel) = 0;
  virtual int DualStatBindingReset(uint32_t channel) = 0;
  virtual int BindFEStatSecondary(uint32_t channel, bool enable, bool focusToo) = 0;
  virtual int ImageCaptureLocalRawOutDisable(uint32_t channel) = 0;
  virtual int ImageCaptureNonImageEnable(uint32_t channel) = 0;
  virtual int ImageCaptureNonImageDisable(uint32_t channel) = 0;
  /// Makes the channel's connection of `type` to its partner; `statsViaAlgoControl` when the
  /// frame is reprocessed from raw.
  virtual int MakeFlowConnection(uint32_t channel, eImageFlowConnectionType type, bool flag,
                                 bool statsViaAlgoControl) = 0;
  virtual int RestoreDefautFlowConnection(uint32_t channel, eImageFlowConnectionType type) = 0;
  /// Records the channel's flow type and sets its filters' register-bank mode; `partnerStats`
  /// sets the partner's statistics filter too.
  virtual int StreamingModeSet(uint32_t channel, eImageFlowStreamingMode mode, bool partnerStats,
                               bool flag) = 0;
  virtual eImageFlowStreamingMode StreamingModeGet(uint32_t channel) const;
  virtual int StatsBufferMalloc(uint32_t channel) = 0;
  /// The pool and pipe through which motion samples reach the motion link; both null when it has
  /// none.
  virtual void MotionCaputreInputInfoGet(vrm::CBufferPool** pool, vrm::CPipe** pipe);
  virtual int GeneralProcessStart(uint32_t channel) = 0;
  virtual int GeneralProcessStop(uint32_t channel) = 0;

  // What the flow made; null for what it has not. The channel's filters come from its
  // descriptor, the shared ones from the process back end.
  virtual CMotionCaptureBase* MotionCaptureGet() const = 0;
  virtual CLensController* LensControllerGet() const = 0;
  virtual CAlgoControlFEStat* AlgoFEStatGet(uint32_t channel) const = 0;
  virtual CFEStat* FEStatGet(uint32_t channel) const = 0;
  virtual vrm::CFilter* AuxFilterGet() const = 0;
  virtual CICBase* ICGet(uint32_t channel) const;
  virtual CAEBase* AEGet(uint32_t channel) const;
  virtual CAFBase* AFGet(uint32_t channel) const;
  virtual CAWBBase* AWBGet(uint32_t channel) const;
  virtual CLSC* LSCGet(uint32_t channel) const = 0;
  virtual vrm::CFilter* DepthHistProcGet(uint32_t channel) const;
  virtual CLTM* LTMGet(uint32_t channel) const;
  virtual CToneCurve* ToneCurveGet(uint32_t channel) const = 0;
  virtual CDPCOrvak* DpcGet(uint32_t channel) const = 0;
  virtual CVisionResize* VisionResizeGet(uint32_t channel) const = 0;
  virtual CSyncSink* SinkGet() const { return hSink; }
  virtual CPDAF* PDAFGet() const = 0;
  virtual CTimeMachine* TimeMachineGet() const = 0;
  virtual CAlgoControl* AlgoCtrlGet() const { return hAlgoCtrl; }
  virtual CFlowBase* VideoFlowGet() const = 0;
  virtual CFlowBase* StillFlowGet() const = 0;
  virtual CAlgoControlBayerProc* AlgoBayerProcGet() const = 0;
  virtual CAlgoControlNoiClrProc* AlgoNoiClrProcGet() const = 0;
  virtual CAlgoControlBESProc* AlgoBESProcGet() const = 0;
  virtual CIspEngineAgentWexa* UserAgentGet() const = 0;
  virtual CFDDcnProcWexa* FDDcnGet() const = 0;
  virtual CDcnAttnWexa* ADDcnGet() const = 0;
  virtual CAICamProcRerove2* ZAZudGet() const = 0;
  virtual CVioProcWexa* VioGet() const = 0;
  virtual CPDEProc* PDEGet() const = 0;
  virtual FOD* FODGet() const = 0;
  /// The channel's blur-metric filter; null where the sensor does not ask for one.
  virtual CBlurM* BlurMGet(uint32_t /*channel*/) const { return nullptr; }
  /// The keypoint loop of the back end, where the flow makes one.
  virtual CKeypointWexa* KeypointGet() const { return nullptr; }
  virtual CNccProcWexa* NccGet() const = 0;
  /// The word that the flow keeps from the channel's sensor information.
  virtual uint32_t SensorWordGet(uint32_t channel) const;

  virtual int ConfigJolvek(int /*enable*/, uint32_t /*channel*/) { return 0; }
  /// The colour back end's tile buffers for a picture of `width` x `height`, with the tile
  /// parameter `lineOffset`, in `format`.
  virtual int RequestClrBeTileBuffers(uint32_t /*channel*/, uint32_t /*width*/, uint32_t /*height*/,
                                      uint32_t /*lineOffset*/, uint32_t /*format*/) {
    return 0;
  }
  virtual int CTFBufferMallocDefault(uint32_t /*channel*/, uint64_t /*size*/, uint64_t /*stride*/) {
    return 0;
  }
  virtual int CTFBufferMalloc(uint32_t /*channel*/, uint64_t /*size*/, uint64_t /*stride*/,
                              bool /*shared*/) {
    return 0;
  }
  virtual int CTFBufferFree(uint32_t /*channel*/) { return 0; }
  virtual int StatAlgoControlEnable(uint32_t /*channel*/, bool /*enable*/) { return 0; }
  virtual int StatAlgoControlReset(uint32_t /*channel*/) { return 0; }

  // Buffers that properties and configuration ask for.
  virtual int RequestMBNRBuffers(uint32_t /*channel*/, uint32_t /*width*/, uint32_t /*height*/) {
    return 0;
  }
  /// The pyramid of the auxiliary scaler for a front end of `width` x `height`: `levels` levels
  /// in `format`, `secondSwitch` as the auxiliary scaler's second switch.
  virtual int RequestAuxsclPYRBuffers(uint32_t /*channel*/, uint32_t /*width*/, uint32_t /*height*/,
                                      bool /*secondSwitch*/, uint32_t /*levels*/,
                                      uint32_t /*format*/, bool /*still*/) {
    return 0;
  }
  virtual int RequestVHDRRegistrationBuffers(uint32_t /*channel*/, uint32_t /*width*/,
                                             uint32_t /*height*/) {
    return 0;
  }
  virtual int AllocatePDEBuffers() = 0;
  virtual int AllocateBufForSifr(uint32_t /*channel*/, uint32_t /*width*/, uint32_t /*height*/) {
    return 0;
  }
  virtual int ReleaseBufForSifr(uint32_t /*channel*/) { return 0; }
  virtual int AllocateBufForIR() { return 0; }
  virtual int ReleaseBufForIR() { return 0; }
  virtual int LocalRawPoolSelect(uint32_t /*channel*/, eLocalRawPool /*pool*/) { return 0; }
  virtual int ThumbnailBufCountSet(uint32_t /*channel*/, uint64_t /*count*/) { return 0; }
  virtual int AllocateBufForSplitPD(uint32_t /*channel*/, uint32_t /*total*/, uint32_t /*packet*/,
                                    uint32_t /*count*/) {
    return 0;
  }
  virtual int MultiCamSesionStatusGet(sCIspCmdMultiCamSessionStatus* /*status*/) { return 0; }
  virtual int EnableCommonHRBuffer(uint32_t channel, bool enable);
  /// Resets every control filter of the channel.
  virtual int Reset(uint32_t channel);
  /// The bytes of a channel's depth metadata.
  virtual uint32_t GetDepthMetaDataBufferSize(uint32_t channel) const;

  /// Refreshes what the flow keeps of the channel's sensor from its capture filter; whether the
  /// channel has a sensor.
  virtual bool GetSensorInfo(uint32_t channel);
  /// Whether the channel's sensor has phase detection in the focus engine, as its sensor
  /// information told: such a channel gets a focus-engine processor and the phase-detection filter.
  bool HasPhaseDetection(uint32_t channel) const;
  /// Where the channel's capture filter posts its notifications; null unbinds.
  virtual void BindNotificationChannel(uint32_t channel, vrm::CPipe* pipe);
  uint64_t ChannelCount() const { return channelCount; }
  const sImageFlowChDescr* Descriptor(uint32_t channel) const {
    return channel < channelCount ? &chDescr[channel] : nullptr;
  }
  static uint32_t ChannelSetupCount() { return channelSetupCnt; }

  /// A filter as the flow binds it: a multi-channel filter takes the channel, group and pin, a
  /// single-channel one only the pin, the sink only inputs. Capture and focus filters bind through
  /// their own operations, which number the channel their way.
  struct sBindee {
    vrm::CMultiFilter* multi = nullptr;
    vrm::CFilter* single = nullptr;
    CICBase* ic = nullptr;
    CAFBase* af = nullptr;
    vrm::CMultiSink* sink = nullptr;

    bool Present() const;
    const vrm::CObject* Object() const;
  };
  enum class ePin : uint8_t { kInput, kOutput, kPool };
  /// The filters that a row of a bind table names, for the channel being bound.
  enum eBindTarget : uint8_t {
    kTargetIC,
    kTargetAE,
    kTargetAF,
    kTargetAWB,
    kTargetLSC,
    kTargetPDAF,
    kTargetTimeMachine,
    kTargetPDE,
    kTargetPCEAlgo,
    kTargetAlgoCtrl,
    kTargetVideoFlow,
    kTargetStillFlow,
    kTargetUserAgent,
    kTargetVisionResize,
    kTargetNcc,
    kTargetFEStat,
    kTargetAFEProc,
    kTargetToneCurve,
    kTargetLTM,
    kTargetDpc,
    kTargetKey,
    kTargetVio,
    kTargetZAZud,
    kTargetSink,
    kTargetBlurM,
    kTargetLensController,
    kTargetFDDcn,
    kTargetADDcn,
    kTargetDepthHist,
  };
  /// The filter of that kind that the channel is bound to; none for what the flow lacks. This flow
  /// knows the capture loop's and the shared flows' filters; the generation's knows the rest.
  virtual sBindee BindeeOf(eBindTarget target, uint32_t channel) const;
  static sBindee Multi(vrm::CMultiFilter* filter);
  static sBindee Single(vrm::CFilter* filter);
  static sBindee Capture(CICBase* filter);
  static sBindee Focus(CAFBase* filter);
  static sBindee Sink(vrm::CMultiSink* sink);

 protected:
  /// Builds the pipes and pools of the channel that every generation has; `extraToneCurve` adds a
  /// tone-curve and a local-tone-mapping buffer. The two tables must exist.
  void ChannelSetupCommon(uint32_t channel, int32_t bufferCount, bool extraToneCurve);
  void ChannelTearDownCommon(uint32_t channel);
  void Unbind3AControlLoop(uint32_t channel);

  /// Binds `object` (a pipe or a pool; null clears) to the pin, when the filter is present; a
  /// failed bind is logged. The bind's result, 0 for an absent filter.
  int BindPin(const sBindee& filter, uint32_t channel, ePin pin, uint32_t group, uint32_t index,
              void* object) const;

  /// An entry of the channel's tables; null when the filter's array does not exist.
  vrm::CPipe* PipeAt(uint32_t channel, uint32_t filter, uint32_t index) const;
  vrm::CBufferPool* PoolAt(uint32_t channel, uint32_t filter, uint32_t index) const;

  /// A pipe named flow + suffix + the channel in two digits, asserted with `what`.
  vrm::CPipe* PipeMake(const char* suffix, uint32_t channel, int depth, const char* what);
  /// A one-plane static pool on the heap: `count` buffers of `size` bytes.
  vrm::CBufferPoolStatic* StaticPoolMake(const char* name, uint64_t count, uint64_t size,
                                         uint64_t alignment, uint64_t stride = 0);
  /// `out` (kNameSize bytes) = first + middle + last, cut to the room.
  static char* NameJoin(char* out, const char* first, const char* middle, const char* last);
  /// Deletes every object of a filter's pipe or pool array, frees the array and clears it.
  template <typename T>
  static void ArrayDelete(T**& objects, unsigned count) {
    if (objects == nullptr) {
      return;
    }
    for (unsigned i = 0; i < count; ++i) {
      delete objects[i];
      objects[i] = nullptr;
    }
    delete[] objects;
    objects = nullptr;
  }

  /// ArrayDelete for a filter's pools, except that a pool whose buffers are not all back in time
  /// is kept, with its memory: a frame given up while the engine ran may still hold them.
  void PoolArrayDelete(vrm::CBufferPool**& pools, unsigned count, uint32_t channel) const;

  uint64_t startedChannelCnt = 0;
  uint64_t reserved0 = 0;
  uint64_t reserved1 = 0;
  uint64_t clrBeTileChannels = 0;
  uint8_t ctfShared = 0;
  uint64_t ctfChannels = 0;
  uint64_t channelCount;
  int32_t priority;
  CSyncSink* hSink = nullptr;
  CAMFBase* hFlowCtrl = nullptr;
  vrm::CMultiFilter* hPDAF = nullptr;
  vrm::CMultiFilter* hTimeMachine = nullptr;
  vrm::CMultiFilter* hVideoFlow = nullptr;
  vrm::CMultiFilter* hStillFlow = nullptr;
  CAlgoControl* hAlgoCtrl = nullptr;
  sImageFlowChDescr* chDescr = nullptr;

  /// One lock for every flow: made by the first flow, returned when no channel is set up.
  static inline vrm::Resource mutex = 0;
  static inline uint32_t channelSetupCnt = 0;
  static inline int32_t fdActiveCnt = 0;
  static inline vrm::CBufferPoolStatic* fdMapPool = nullptr;
  static inline void* pFDMapMem = nullptr;
  uint64_t fdMapSize = 0;  // the face-detection map's bytes; nothing in this flow sets it
};

}  // namespace irisk
