// The image flow as the product controller drives it: it builds, binds and tears down each
// channel's graph, takes the pools and pipes that the controller makes for a channel, and runs the
// channel's face detection and local raw buffers. The generation's flow derives from it.
//
// The operations here are those that the controller's generation-neutral layer calls; the flow's
// own graph building is the generation's.
#pragma once

#include <cstdint>

#include "irisk/flow/flow_numbers.h"
#include "irisk/records/capture_modes.h"
#include "vrm/core/CObject.h"

namespace vrm {
class CBufferPool;
class CPipe;
}  // namespace vrm

namespace vrm {
class CFilter;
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
class CToneCurve;
class CVioProcWexa;
class CVisionResize;
class FOD;

class CImageFlow : public vrm::CObject {
 public:
  using CObject::CObject;

  // The flow as a whole.
  virtual int Start() = 0;
  virtual int Stop() = 0;
  virtual int Setup() = 0;
  virtual int SetupAE() = 0;
  virtual int SetupAWB() = 0;
  virtual int TearDown() = 0;

  // The shared processing filters, made at the first set-up after a stop and deleted at the
  // matching tear-down.
  virtual int CreateProcessBackEnd() { return 0; }
  virtual int DeleteProcessBackEnd() { return 0; }

  // A channel's life in the flow: its own filters, its camera, its graph.
  /// Makes the channel's own filters and its engine client.
  virtual int Init(uint32_t channel) = 0;
  virtual int DeInit(uint32_t channel) = 0;
  /// Waits until the camera that `SetupHardware` started is up.
  virtual int WaitHardware(uint32_t channel) = 0;
  virtual int TeardownHardware(uint32_t channel) = 0;
  /// Builds the channel's pipes and pools, `bufferCount` frames deep.
  virtual int ChannelSetup(uint32_t channel, int32_t bufferCount) = 0;
  virtual int ChannelTearDown(uint32_t channel) = 0;
  virtual int BindICMotionCapture(uint32_t /*channel*/) { return 0; }

  // A channel's hardware and streaming.
  /// Refreshes what the flow keeps of the channel's sensor from its capture filter; whether the
  /// channel has a sensor.
  virtual bool GetSensorInfo(uint32_t channel) = 0;
  /// Starts the channel's camera; a later wait for the hardware finishes it.
  virtual int SetupHardware(uint32_t channel) = 0;
  virtual int ChannelStart(uint32_t channel, eStreamingMode mode) = 0;
  virtual int ChannelStop(uint32_t channel) = 0;
  virtual int StatAlgoControlReset(uint32_t channel) = 0;
  virtual int ImageCaptureLocalRawOutDisable(uint32_t channel) = 0;
  /// Records the channel's flow type and sets its filters' register-bank mode; `partnerStats`
  /// sets the partner's statistics filter too.
  virtual int StreamingModeSet(uint32_t channel, eImageFlowStreamingMode mode, bool partnerStats,
                               bool flag) = 0;
  /// Makes the channel's connection of `type` to its partner; `statsViaAlgoControl` when the
  /// frame is reprocessed from raw.
  virtual int MakeFlowConnection(uint32_t channel, eImageFlowConnectionType type, bool flag,
                                 bool statsViaAlgoControl) = 0;
  virtual int RestoreDefautFlowConnection(uint32_t channel, eImageFlowConnectionType type) = 0;
  /// Chooses where the channel's statistics come from and enables their slot.
  virtual int StatAlgoControlEnable(uint32_t /*channel*/, bool /*flag*/) { return 0; }
  /// The word that the flow keeps from the channel's sensor information.
  virtual uint32_t SensorWordGet(uint32_t channel) const = 0;

  // What the flow made at construction; null for what it has not.
  virtual CICBase* ICGet(uint32_t channel) const = 0;
  virtual CMotionCaptureBase* MotionCaptureGet() const = 0;
  virtual CLensController* LensControllerGet() const = 0;
  // The channel's filters, from its descriptor; null for what the channel lacks.
  virtual CAEBase* AEGet(uint32_t channel) const = 0;
  virtual CAFBase* AFGet(uint32_t channel) const = 0;
  virtual CAWBBase* AWBGet(uint32_t channel) const = 0;
  virtual CLSC* LSCGet(uint32_t channel) const = 0;
  virtual vrm::CFilter* DepthHistProcGet(uint32_t channel) const = 0;
  virtual CAFilterBase* LTMGet(uint32_t channel) const = 0;
  virtual CToneCurve* ToneCurveGet(uint32_t channel) const = 0;
  virtual CDPCOrvak* DpcGet(uint32_t channel) const = 0;
  virtual CFEStat* FEStatGet(uint32_t channel) const = 0;
  virtual CAlgoControlFEStat* AlgoFEStatGet(uint32_t channel) const = 0;
  virtual CVisionResize* VisionResizeGet(uint32_t channel) const = 0;
  // The shared filters of the process back end; null before it is made and for what this
  // generation never makes.
  virtual CSyncSink* SinkGet() const = 0;
  virtual CPDAF* PDAFGet() const = 0;
  virtual CTimeMachine* TimeMachineGet() const = 0;
  virtual CAlgoControl* AlgoCtrlGet() const = 0;
  virtual CFlowBase* VideoFlowGet() const = 0;
  virtual CFlowBase* StillFlowGet() const = 0;
  virtual CAlgoControlBayerProc* AlgoBayerProcGet() const = 0;
  virtual CAlgoControlNoiClrProc* AlgoNoiClrProcGet() const = 0;
  virtual CAlgoControlBESProc* AlgoBESProcGet() const = 0;
  virtual CIspEngineAgentWexa* UserAgentGet() const = 0;
  virtual vrm::CFilter* AuxFilterGet() const = 0;
  virtual CFDDcnProcWexa* FDDcnGet() const = 0;
  virtual CDcnAttnWexa* ADDcnGet() const = 0;
  virtual CAICamProcRerove2* ZAZudGet() const = 0;
  virtual CVioProcWexa* VioGet() const = 0;
  virtual CPDEProc* PDEGet() const = 0;
  virtual FOD* FODGet() const = 0;
  virtual CNccProcWexa* NccGet() const = 0;

  // A channel's graph.
  virtual int Bind(uint32_t channel) = 0;
  virtual int Unbind(uint32_t channel) = 0;
  virtual int BindSink(uint32_t channel) = 0;
  virtual int UnbindSink(uint32_t channel) = 0;
  virtual int BindVFlowOutputVio(uint32_t channel) = 0;
  virtual int UnbindVFlowOutputVio(uint32_t channel) = 0;
  /// Places a pool that the controller made into the channel's pool table; null clears the place.
  virtual int BindDynamicBufferPool(uint32_t channel, CImageFlowDynamicPooID id,
                                    vrm::CBufferPool* pool) = 0;
  /// Binds one of the controller's pipes to an input of the channel's graph; null unbinds.
  virtual int BindInput(uint32_t channel, eCImageFlowInput input, vrm::CPipe* pipe) = 0;
  /// Where the channel's capture filter posts its notifications; null unbinds.
  virtual void BindNotificationChannel(uint32_t channel, vrm::CPipe* pipe) = 0;
  /// Whether the channel's graph carries phase-detection data.
  virtual bool PhaseDetectionEnabled(uint32_t channel) const = 0;

  // Face detection, with the kinds of the controller's enable mask.
  virtual uint32_t FDBufferOutputSize() const = 0;
  virtual int FDEnable(uint32_t channel, uint32_t kinds) = 0;
  virtual int FDDisable(uint32_t channel, uint32_t kinds) = 0;
  virtual int FDStart(uint32_t channel, uint32_t kinds) = 0;
  virtual int FDStop(uint32_t channel, uint32_t kinds) = 0;

  // The capture filter's local raw buffers.
  /// `count` buffers of `lines` lines of `lineBytes` bytes for a `width` x `lines` image; `master`
  /// gives the buffers to the group's master, `secondPass` adds a second set of full height.
  virtual int ImageCaptureLocalRawOutEnable(uint32_t channel, uint32_t lineBytes, uint32_t width,
                                            uint32_t lines, uint32_t count, bool packed,
                                            bool master, bool secondPass) = 0;
  virtual int LocalRawPoolSelect(uint32_t channel, eLocalRawPool pool) = 0;
  virtual int ThumbnailBufCountSet(uint32_t channel, uint64_t count) = 0;
  virtual int EnableCommonHRBuffer(uint32_t channel, bool enable) = 0;
  virtual int AllocateBufForSplitPD(uint32_t channel, uint32_t size, uint32_t word,
                                    uint32_t count) = 0;
  virtual int AllocateBufForSifr(uint32_t channel, uint32_t a, uint32_t b) = 0;
  virtual int AllocateBufForIR() = 0;

  // Buffers that properties and configuration ask for.
  virtual int RequestMBNRBuffers(uint32_t channel, uint32_t width, uint32_t height) = 0;
  /// The pyramid of the auxiliary scaler for a front end of `width` x `height`: `levels` levels
  /// in `format`, `secondSwitch` as the auxiliary scaler's second switch.
  virtual int RequestAuxsclPYRBuffers(uint32_t /*channel*/, uint32_t /*width*/, uint32_t /*height*/,
                                      bool /*secondSwitch*/, uint32_t /*levels*/,
                                      uint32_t /*format*/, bool /*still*/) {
    return 0;
  }
  /// The colour back end's tile buffers for a picture of `width` x `height`, starting
  /// `lineOffset` lines down, in `format`.
  virtual int RequestClrBeTileBuffers(uint32_t /*channel*/, uint32_t /*width*/, uint32_t /*height*/,
                                      uint32_t /*lineOffset*/, uint32_t /*format*/) {
    return 0;
  }
  virtual int RequestVHDRRegistrationBuffers(uint32_t channel, uint32_t width, uint32_t height) = 0;
  virtual int AllocatePDEBuffers() = 0;
  /// The bytes of a channel's depth metadata.
  virtual uint32_t GetDepthMetaDataBufferSize(uint32_t channel) const = 0;

  /// The pool and pipe through which motion samples reach the motion-capture filter; both null
  /// when it has none.
  virtual void MotionCaputreInputInfoGet(vrm::CBufferPool** pool, vrm::CPipe** pipe) = 0;
};

}  // namespace irisk
