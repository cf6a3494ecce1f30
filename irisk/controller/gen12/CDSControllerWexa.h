// The product controller that this image makes: the generation-12 layer on the generation-8 one.
// At construction it makes the board's system configurator, the real-time resource manager, the
// ISP engine sized for the board, the optional engine sanity checker, the services (through the
// common initialisation), the generation-8 records, the dual-stream state machine and the image
// flow "Flow", and last the neural-engine client "TensaClient".

#pragma once

#include <cstdint>

#include "irisk/controller/gen8/CDSControllerSule.h"

namespace vrm {
class CBufferPoolStatic;
class CFilter;
class CVideoBufferPoolDynamicDummy;
}  // namespace vrm

namespace irisk {

class CAICamProcRerove2;
class CICBase;
class CAlgoControlBESProc;
class CDcnAttnWexa;
class CFDDcnProcWexa;
class CIspEngineAgentWexa;
class CNccProcWexa;
class CPDEProc;
class CVioProcWexa;
class FOD;
class CKeypointWexa;
class CIspEngineSanityCheckWexa;
class CIspRTResourceManagerWexa;
class CSystemConfiguratorWexa;
class CTensaClient;
struct connectivity;

class CDSControllerWexa : public CDSControllerSule {
 public:
  /// The engine's register sets on a board: 32 on boards 6 and 175, 31 on 16 and 174, 34 on 172
  /// and 173, 50 on every other.
  static uint32_t RegisterSetCount(uint32_t board);

  static CDSControllerWexa* ControllerCreate(const char* name, vrm::CObject* parent, int priority,
                                             bool sharedCached,
                                             vrm::CBufferPoolDynamicManagerSynch* poolManager,
                                             uint64_t channelCount, bool verbosePrint, bool flagC);

  CDSControllerWexa(const char* name, vrm::CObject* parent, int priority, bool sharedCached,
                    vrm::CBufferPoolDynamicManagerSynch* poolManager, uint64_t channelCount,
                    bool verbosePrint, bool flagC);
  ~CDSControllerWexa() override;

  /// The channel commands that this layer answers whole; every other id goes down unchanged.
  int ChannelCommand(sCIspCmdHeader* message, uint32_t length, uint32_t* replyRoom,
                     uint32_t* status, bool internal) override;
  /// Whether the command's channel has the object that one of this layer's rows needs.
  bool CommandTargetPresent(eCommandTarget target, const sCommandCall& call) const;
  static const CCommandTable<CDSControllerWexa>& WexaCommands();

  /// The generation-12 properties; every other goes down to the generation-8 layer.
  int PropertyWrite(uint32_t stream, uint32_t property, uint32_t value) override;
  int PropertyRead(uint32_t stream, uint32_t property, uint32_t* value) override;
  /// A host data file for the channel: 0 or the failing call's result, -1 for a type that this
  /// layer does not know or a file too short for its type.
  int ProcessDataFile(sDSCChannelInfo* info, const sCIspCmdChDataFileLoad& file) override;
  /// Mode 2 logs the information of the channel's exposure filter; every other mode fails.
  int PerformDiagnosis(sDSCChannelInfo* info, uint32_t channelWord, uint32_t mode) override;

  void Info() const override;

  /// The flow's refresh of the channel's sensor; false without a flow.
  bool GetSensorInfo(uint32_t channel) override;
  /// The flow's start of the channel's camera; -1 without a flow.
  int FlowChannelOp(uint32_t channel) override;
  /// The local streaming buffers of the channel's capture, its own and, when `synced`, those of
  /// its group into `outLocal`; the sensor-interface repeater's into `outSifr` when it has one.
  uint64_t LocalStreamingBufferCountGet(const sDSCChannelInfo* info, bool synced,
                                        uint64_t* outLocal, uint64_t* outSifr) const override;
  /// Asks for the ISP clock that the started channels need; the current channel is the one that
  /// asks. Always 0.
  int PipelineFrequencyRequest() override;
  /// The pixel rate that the channel's sensor read-out needs of the front end, per second.
  uint64_t PixelRate(const sDSCChannelInfo& info, uint32_t channel, uint64_t divisor) const;
  using CDSControllerSule::RawReprocessConfigurationUpdate;
  /// A reprocessed frame's side-by-side switch, noise reduction and raw noise strength from the
  /// `length` bytes of its metadata, then the generation-8 geometry; a section whose end would
  /// pass the metadata is not read and makes the result -1. The OR of every result.
  int RawReprocessConfigurationUpdate(sDSCChannelInfo* info, uint8_t* metadata, uint32_t length,
                                      bool force) override;
  int ProcessBackEndInit() override;
  int ProcessBackEndDeInit() override;
  vrm::CBufferPool* GeneralProcessDescriptorPool() const override;

  // A channel's life and configuration.
  int ChannelSetup(uint32_t channel) override;
  int ChannelTearDown(uint32_t channel) override;
  /// The channel's stabiliser and position-sensor types, from its lens driver.
  void LensTypesSet(sDSCChannelInfo* info);
  int ChannelConfigSelect(uint32_t channel, uint32_t config, bool keepCrops,
                          uint32_t contextSwitch) override;
  void DetermineFlowType(sDSCChannelInfo* info) override;
  /// Chooses the channel's decimation table by its rate and by the other running channels; the
  /// decimation service's result, -1 without one.
  int UpdateDecimationConfig(uint32_t channel);
  /// Chains the sensor interfaces' queues under the fixed resource rule.
  void SensorInterfacesConfig(sDSCChannelInfo* info) override;
  void PreCameraStartConfig(sDSCChannelInfo* /*info*/) override {}
  void PostCameraStopConfig(sDSCChannelInfo* info) override;
  /// Whether the temporal filter's reference buffers are shared by the synchronised channels.
  bool ShouldEnableSharedCTFPool(const sDSCChannelInfo* info) const override;
  /// The temporal filter's data bit depth: 16 for every format.
  uint32_t GetCTFDataBitDepth(uint32_t /*format*/) const override { return 16; }
  /// The statistics pipe of a reset: the generation-8 part, the phase-detection sensor and the
  /// pre-scale of the configuration's decimation.
  int FEStatPipeInit(uint32_t channel, int mode, CFEStat* stat) override;
  /// The regions of the processing blocks for the channel's crops; an infrared channel's vision
  /// resize output and input crop where it has none.
  int ProcWindowRegionSet(uint32_t channel, uint32_t mode) override;
  /// The local tone mapping's grid and gains for the region; its filter starts over only when the
  /// size or the buffer count changed. The last call's result.
  int UpdateLTMParam(uint32_t channel, const sCIspRect& rect) override;
  static void VisionResizeGeometry(const sDSCChannelInfo* info, sDSCChannelInfoSule* sule);
  /// The flow's word of the channel's sensor information; 0 without a flow.
  uint32_t SensorInfoWord(uint32_t channel) const;

  CSystemConfiguratorWexa* SysConfiguratorGet() const { return sysConfigurator; }
  CIspRTResourceManagerWexa* ResourceManagerGet() const { return resourceManager; }
  CIspEngineSanityCheckWexa* EngineSanityCheckGet() const { return engineSanityCheck; }
  uint32_t RegisterSetCountGet() const { return registerSetCount; }

 private:
  /// The generation-12 and generation-8 starting values of every channel's records.
  void ChannelRecordsInit();

  // The handlers of this layer's commands.
  int RefusedCmd(const sCommandCall& call);
  int GeneralProcessGenericRequestCmd(const sCommandCall& call);
  int LegacyMultiCamEnableCmd(const sCommandCall& call);
  int AeMasterSlaveRatioSetCmd(const sCommandCall& call);
  int ZaZudSwitchCmd(const sCommandCall& call);
  int ZaZudOutputSizeGetCmd(const sCommandCall& call);
  int HrEnableCmd(const sCommandCall& call);
  int LtmEnableCmd(const sCommandCall& call);
  int LtmUpdateSwitchCmd(const sCommandCall& call);
  int LtmNShotUpdateCmd(const sCommandCall& call);
  int LtmMetaDataConfigCmd(const sCommandCall& call);
  int LtmStaticClutEnableCmd(const sCommandCall& call);
  int QeltStartCmd(const sCommandCall& call);
  int QeltStopCmd(const sCommandCall& call);
  int QeltArgsSetCmd(const sCommandCall& call);
  int FdArgsSetCmd(const sCommandCall& call);
  int AttnEnableCmd(const sCommandCall& call);
  int AttnOnlineCustomCmd(const sCommandCall& call);
  int VioSetConfigCmd(const sCommandCall& call);
  int VioBlobSizeCmd(const sCommandCall& call);
  int VioMetaReserveCmd(const sCommandCall& call);
  int VioOutputSizeGetCmd(const sCommandCall& call);
  int VioRunTimeParamCmd(const sCommandCall& call);
  int VioEnableCmd(const sCommandCall& call);
  void VioPyramidRequest(sDSCChannelInfo* info);
  int VioInputConfigGetCmd(const sCommandCall& call);
  int VioDownScaleFactorSetCmd(const sCommandCall& call);
  int PdeOutputEnableCmd(const sCommandCall& call);
  int PdeCropSetCmd(const sCommandCall& call);
  int PdeOutputSizeSetCmd(const sCommandCall& call);
  int PdeOutputConfigCmd(const sCommandCall& call);
  int PdeCalDataGetCmd(const sCommandCall& call);
  int PdeCalDataSetCmd(const sCommandCall& call);
  int BodyDetectionControlCmd(const sCommandCall& call);
  int KeyPointConfigSetCmd(const sCommandCall& call);
  int KeyPointEnableSetCmd(const sCommandCall& call);
  int KeyPointConfigGetCmd(const sCommandCall& call);
  int KeyPointEnableGetCmd(const sCommandCall& call);
  int DebugPropertyWrite(uint32_t value);
  /// The keypoint filter when the property is one of its own and the back end has it.
  CKeypointWexa* KeypointOf(uint32_t property) const;
  int Absent(uint32_t stream, uint32_t property) const;
  /// The projector calibration's shares for the capture filters: the front colour camera's
  /// calibration and the projector's hardware type. `result`, or -1 for a file too short.
  int ProjectorCalibrationShare(sDSCChannelInfo* info, uint32_t word, const uint8_t* data,
                                uint32_t size, int result);
  int ProjectorIdentitySet(CICBase* capture, uint32_t word, const uint8_t* data, uint32_t size);
  int ModuleParametersSet(CICBase* capture, uint32_t word, const uint8_t* data, uint32_t size);
  uint32_t StreamingModeChoose(const sDSCChannelInfo* info, CSensorTuningParam* tuning) const;
  /// The queues of a sensor interface as bits of its chain, and how far the next interface's
  /// queues start past them.
  struct sQueueRun {
    uint64_t mask;
    uint32_t advance;
  };
  sQueueRun QueueRunOf(const connectivity& record) const;
  void QueueChainProgram(int32_t sif, uint64_t chain) const;

  int priority_;
  CSystemConfiguratorWexa* sysConfigurator = nullptr;
  // The process back end's filters, taken from the flow while the back end exists.
  CAlgoControlBESProc* besProc = nullptr;
  CIspEngineAgentWexa* userAgent = nullptr;
  vrm::CFilter* auxFilter = nullptr;
  CFDDcnProcWexa* fdDcn = nullptr;
  CDcnAttnWexa* adDcn = nullptr;
  CAICamProcRerove2* zaZud = nullptr;
  CVioProcWexa* vio = nullptr;
  CPDEProc* pde = nullptr;
  FOD* fod = nullptr;
  CNccProcWexa* ncc = nullptr;
  vrm::CBufferPoolStatic* genProIODescrPool = nullptr;  // "ControllerGenProIODescrBP"
  vrm::CBufferPoolStatic* genProcInfoPool = nullptr;    // "ControllerGenProcInfo"
  vrm::CVideoBufferPoolDynamicDummy* videoDummyPool = nullptr;
  uint8_t bProcessBackEndReady = 0;
  CIspEngineSanityCheckWexa* engineSanityCheck = nullptr;
  CIspRTResourceManagerWexa* resourceManager = nullptr;
  CTensaClient* tensaClient = nullptr;
  uint32_t registerSetCount = 0;
};

}  // namespace irisk
