// An image flow that the row image's product controller can be given: every operation succeeds
// and has nothing to hand back, but for the focus filter that the rows give one channel.
#pragma once

#include "irisk/flow/CImageFlow.h"

namespace irisk_rows {

using namespace irisk;

class CQuietFlow : public CImageFlow {
 public:
  explicit CQuietFlow(int priority)
      : CImageFlow("Flow", nullptr, priority, nullptr, kMaxChannels) {}

  int Start() override { return 0; }
  int Stop() override { return 0; }
  int Setup() override { return 0; }
  int SetupAE() override { return 0; }
  int SetupAWB() override { return 0; }
  int TearDown() override { return 0; }
  bool GetSensorInfo(uint32_t) override { return true; }
  int SetupHardware(uint32_t) override { return 0; }
  int ChannelStart(uint32_t, eStreamingMode) override { return 0; }
  int ChannelStop(uint32_t) override { return 0; }
  int StatAlgoControlReset(uint32_t) override { return 0; }
  int ImageCaptureLocalRawOutDisable(uint32_t) override { return 0; }
  int Init(uint32_t) override { return 0; }
  int DeInit(uint32_t) override { return 0; }
  int WaitHardware(uint32_t) override { return 0; }
  int TeardownHardware(uint32_t) override { return 0; }
  int ChannelSetup(uint32_t, int32_t) override { return 0; }
  int ChannelTearDown(uint32_t) override { return 0; }
  int BindICMotionCapture(uint32_t) override { return 0; }
  int CreateProcessBackEnd() override { return 0; }
  int DeleteProcessBackEnd() override { return 0; }
  int StreamingModeSet(uint32_t, eImageFlowStreamingMode, bool, bool) override { return 0; }
  int MakeFlowConnection(uint32_t, eImageFlowConnectionType, bool, bool) override { return 0; }
  int RestoreDefautFlowConnection(uint32_t, eImageFlowConnectionType) override { return 0; }
  int StatAlgoControlEnable(uint32_t, bool) override { return 0; }
  int RequestAuxsclPYRBuffers(uint32_t, uint32_t, uint32_t, bool, uint32_t, uint32_t,
                              bool) override {
    return 0;
  }
  int RequestClrBeTileBuffers(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {
    return 0;
  }
  uint32_t SensorWordGet(uint32_t) const override { return 0; }
  CICBase* ICGet(uint32_t) const override { return nullptr; }
  CMotionCaptureBase* MotionCaptureGet() const override { return nullptr; }
  CLensController* LensControllerGet() const override { return nullptr; }
  CAEBase* AEGet(uint32_t) const override { return nullptr; }
  CAFBase* AFGet(uint32_t channel) const override {
    return channel == focusChannel ? focus : nullptr;
  }
  CAWBBase* AWBGet(uint32_t) const override { return nullptr; }
  CLSC* LSCGet(uint32_t) const override { return nullptr; }
  vrm::CFilter* DepthHistProcGet(uint32_t) const override { return nullptr; }
  CLTM* LTMGet(uint32_t) const override { return nullptr; }
  CToneCurve* ToneCurveGet(uint32_t) const override { return nullptr; }
  CDPCOrvak* DpcGet(uint32_t) const override { return nullptr; }
  CFEStat* FEStatGet(uint32_t) const override { return nullptr; }
  CAlgoControlFEStat* AlgoFEStatGet(uint32_t) const override { return nullptr; }
  CVisionResize* VisionResizeGet(uint32_t) const override { return nullptr; }
  CSyncSink* SinkGet() const override { return nullptr; }
  CPDAF* PDAFGet() const override { return nullptr; }
  CTimeMachine* TimeMachineGet() const override { return nullptr; }
  CAlgoControl* AlgoCtrlGet() const override { return nullptr; }
  CFlowBase* VideoFlowGet() const override { return nullptr; }
  CFlowBase* StillFlowGet() const override { return nullptr; }
  CAlgoControlBayerProc* AlgoBayerProcGet() const override { return nullptr; }
  CAlgoControlNoiClrProc* AlgoNoiClrProcGet() const override { return nullptr; }
  CAlgoControlBESProc* AlgoBESProcGet() const override { return nullptr; }
  CIspEngineAgentWexa* UserAgentGet() const override { return nullptr; }
  vrm::CFilter* AuxFilterGet() const override { return nullptr; }
  int BindFEStatPrimary(uint32_t) override { return 0; }
  int DualStatBindingReset(uint32_t) override { return 0; }
  int BindFEStatSecondary(uint32_t, bool, bool) override { return 0; }
  int ImageCaptureNonImageEnable(uint32_t) override { return 0; }
  int ImageCaptureNonImageDisable(uint32_t) override { return 0; }
  int StatsBufferMalloc(uint32_t) override { return 0; }
  int GeneralProcessStart(uint32_t) override { return 0; }
  int GeneralProcessStop(uint32_t) override { return 0; }
  CFDDcnProcWexa* FDDcnGet() const override { return nullptr; }
  CDcnAttnWexa* ADDcnGet() const override { return nullptr; }
  CAICamProcRerove2* ZAZudGet() const override { return nullptr; }
  CVioProcWexa* VioGet() const override { return nullptr; }
  CPDEProc* PDEGet() const override { return nullptr; }
  FOD* FODGet() const override { return nullptr; }
  CNccProcWexa* NccGet() const override { return nullptr; }
  int Bind(uint32_t) override { return 0; }
  int Unbind(uint32_t) override { return 0; }
  int BindSink(uint32_t) override { return 0; }
  int UnbindSink(uint32_t) override { return 0; }
  int ConfigJolvek(int, uint32_t) override { return 0; }
  int BindVFlowOutputVio(uint32_t) override { return 0; }
  int UnbindVFlowOutputVio(uint32_t) override { return 0; }
  int BindDynamicBufferPool(uint32_t, CImageFlowDynamicPooID, vrm::CBufferPool*) override {
    return 0;
  }
  int BindInput(uint32_t, eCImageFlowInput, vrm::CPipe*) override { return 0; }
  void BindNotificationChannel(uint32_t, vrm::CPipe*) override {}
  uint32_t FDBufferOutputSize() const override { return 1000; }
  int FDEnable(uint32_t, uint32_t) override { return 0; }
  int FDDisable(uint32_t, uint32_t) override { return 0; }
  int FDStart(uint32_t, uint32_t) override { return 0; }
  int FDStop(uint32_t, uint32_t) override { return 0; }
  int ImageCaptureLocalRawOutEnable(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, bool, bool,
                                    bool) override {
    return 0;
  }
  int LocalRawPoolSelect(uint32_t, eLocalRawPool) override { return 0; }
  int ThumbnailBufCountSet(uint32_t, uint64_t) override { return 0; }
  int EnableCommonHRBuffer(uint32_t, bool) override { return 0; }
  int AllocateBufForSplitPD(uint32_t, uint32_t, uint32_t, uint32_t) override { return 0; }
  int AllocateBufForSifr(uint32_t, uint32_t, uint32_t) override { return 0; }
  int AllocateBufForIR() override { return 0; }
  int RequestMBNRBuffers(uint32_t, uint32_t, uint32_t) override { return 0; }
  int RequestVHDRRegistrationBuffers(uint32_t, uint32_t, uint32_t) override { return 0; }
  int AllocatePDEBuffers() override { return 0; }
  uint32_t GetDepthMetaDataBufferSize(uint32_t) const override { return 1484; }
  void MotionCaputreInputInfoGet(vrm::CBufferPool** pool, vrm::CPipe** pipe) override {
    *pool = nullptr;
    *pipe = nullptr;
  }

  CAFBase* focus = nullptr;
  uint32_t focusChannel = 0;
};

}  // namespace irisk_rows
