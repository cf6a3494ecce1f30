// The product controller as the command controller sees it, and the generation-neutral half of
// it: one record per camera channel, the channels' life from set-up to tear-down, configuration
// selection, buffer pools and outputs, the checks that decide where a channel command runs, the
// properties, face detection, zoom limits and set files. The generation layers derive from it; the
// command controller creates one at power-on and calls it only on its own task. The channel
// records are not locked: nothing else touches them.

#pragma once

#include <cstdint>
#include <cstring>

#include "irisk/abi/af_channel_commands.h"
#include "irisk/abi/buffer_pool_commands.h"
#include "irisk/abi/commands.h"
#include "irisk/abi/rect.h"
#include "irisk/controller/CCommandTable.h"
#include "irisk/controller/channel_info.h"
#include "vrm/core/CObject.h"
#include "vrm/log/CLogger.h"

namespace vrm {
class CBuffer;
class CBufferPoolDynamicDummy;
class CBufferPoolDynamicManagerSynch;
class CIOObject;
class CPipe;
class CTimeProfiler;
struct vrmInterProcMsgBuff;
}  // namespace vrm

namespace irisk {

class CAEOrvak;
class CAWBOrvak;
class CAlgoControl;
class CImageFlow;
class CLensController;
class CMotionCaptureBase;
class CPDAF;
class CServices;
class CSMBusController;
struct sCICFocusConfig;
struct sCICConfigurationGet;
struct sCIspCmdChCameraConfig;
class CSensorTuningParam;
class CTimeMachine;
class CFlowBase;

/// The face-detection input stage, by the four things that the controller asks of it. The
/// generation layer installs one where the hardware has it.
class CFDInputStage {
 public:
  virtual ~CFDInputStage() = default;
  /// The source's size, the rectangle taken from it, the source's line width, whether the source
  /// is the processing size, and whether to apply now.
  virtual int GeometrySet(const sRectSize& source, const sCIspRect& rect, uint32_t sourceWidth,
                          bool fromProcessing, bool apply) = 0;
  virtual int OutputSizeSet(const sRectSize& size, bool apply) = 0;
  virtual int SizesGet(sRectSize* input, sRectSize* output) = 0;
  virtual int SourceSelect(uint32_t stage, uint32_t source) = 0;
};

/// The maximum zoom factors of a channel, in 1/1024.
struct sMaxZoomFactor {
  uint16_t digitalHorizontal;
  uint16_t digitalVertical;
  uint16_t previewHorizontal;
  uint16_t scaler1Horizontal;
  uint16_t previewVertical;
  uint16_t scaler1Vertical;
  uint16_t overall;
  uint16_t preview;
  uint16_t scaler1;
  uint16_t digitalMin;
};
static_assert(sizeof(sMaxZoomFactor) == 20);

/// What the pool report needs of the capture filter: its metadata size and configuration 0.
struct sPoolReportFacts {
  uint64_t metaDataSize;
  uint32_t fullWidth;  // the full-resolution size of configuration 0
  uint32_t fullHeight;
  uint32_t configurationWord;  // configuration 0's AFE buffer size
};

/// A statistics-pixel output's ratios to the sensor and its size.
struct sStatPixelOutputInfo {
  uint16_t horizontalRatio;
  uint16_t verticalRatio;
  uint16_t bytesPerPixel;
  uint16_t width;
  uint16_t height;
};

class CDSControllerBase : public vrm::CObject {
 public:
  // Geometry of the buffers that the controller asks of the host.
  static constexpr uint64_t maxBufferCount = 16;
  static constexpr uint64_t minBufferCount = 4;
  static constexpr uint64_t fifoDepth = 3;
  static constexpr uint64_t metaDataStrideDivider = 1;
  static constexpr uint64_t metaDataAlignment = 64;
  static constexpr uint64_t fdDataStrideDivider = 1;
  static constexpr uint64_t fdDataAlignment = 64;
  static constexpr uint64_t rawStrideDivider = 64;
  static constexpr uint64_t rawAlignment = 64;
  static constexpr uint64_t outputStrideDivider[3] = {64, 64, 64};
  static constexpr uint64_t outputAlignment[3] = {64, 64, 64};

  static constexpr uint32_t kPlaceholderPoolId = 30;
  static constexpr uint64_t kPlaceholderBuffers = 64;
  static constexpr uint64_t kPoolBuffers = 16;  // of each dynamic pool that set-up creates

  CDSControllerBase(const char* name, vrm::CObject* parent, bool sharedCached,
                    vrm::CBufferPoolDynamicManagerSynch* poolManager, uint64_t channelCount,
                    bool verbosePrint, bool ctorFlag);
  ~CDSControllerBase() override;

  void Info() const override;
  /// The link to the always-on processor; null without one.
  CMotionCaptureBase* MotionLinkGet() const { return motionCapture; }
  /// The lens controllers of the cameras; null without them.
  CLensController* LensControllerGet() const { return lensControllers; }
  /// Prints only while the command trace is on.
  void Print(const char* format, ...) const VRM_PRINTF(2, 3);

  /// Builds what the controller owns; called once, after construction.
  virtual void CommonInitialization();

  // What the command controller calls.

  /// Answers one channel command in place; 0 when done. `status` is the command's own status word,
  /// which the command controller merges into the reply. This is the bottom layer: the generation
  /// layers answer their own commands and pass the rest down here, where a command that no layer
  /// knows fails.
  virtual int ChannelCommand(sCIspCmdHeader* message, uint32_t length, uint32_t* replyRoom,
                             uint32_t* status, bool internal);
  /// Whether the channel that a command names has the object that its row needs.
  bool CommandTargetPresent(eCommandTarget target, const sCommandCall& call) const;
  /// The streams that a channel word names, each once, in the order they are to be served; their
  /// number. `targets` has room for `room` entries.
  virtual uint32_t MultiChannelCommandCheck(const sCIspCmdChHeader* message, uint32_t* targets,
                                            uint32_t room);
  virtual void CurrentChannelSet(uint32_t stream) { currentChannel_ = stream; }
  virtual void PrintEnable(bool enable) { bVerbosePrint = enable ? 1 : 0; }

  // The channels' life, each returning 0 on success.
  virtual int ChannelSetup(uint32_t stream) = 0;
  virtual int ChannelReset(uint32_t stream, int mode) = 0;
  virtual int ChannelStart(uint32_t stream) = 0;
  virtual int ChannelStop(uint32_t stream, bool standby) = 0;
  virtual int ChannelTearDown(uint32_t stream) = 0;
  /// Where the stream's flow posts its notifications; null unbinds.
  virtual void NotificationPipeInstall(uint32_t stream, vrm::CPipe* pipe);
  /// Refreshes the stream's sensor information from the image flow; whether a sensor is there.
  virtual bool GetSensorInfo(uint32_t stream) = 0;
  /// Sets up the image flow's hardware of the stream.
  virtual int FlowChannelOp(uint32_t stream) = 0;
  /// Null for a stream beyond the count.
  virtual sDSCChannelInfo* ChannelInfoGet(uint32_t stream);

  // The controller-wide steps.
  virtual int Setup(uint32_t streamMask);
  virtual int Start() = 0;
  virtual int Stop() = 0;
  virtual int TearDown(uint32_t streamMask);
  virtual int Reset() = 0;
  virtual int Resume() = 0;

  /// The buffer-pool manager's completion callback, with the product controller as `data`.
  static int BuffersToHost(void* data, const vrm::vrmInterProcMsgBuff* message);
  virtual int BuffersToHostProcess(const vrm::vrmInterProcMsgBuff* /*message*/) { return 0; }

  // What the controller-wide commands and the notifications ask of it.
  virtual void DMAInfo() = 0;
  virtual int SetPreviewFrameRate(uint16_t rate);
  virtual int SetStatsMaster(uint32_t stream, uint32_t mode);
  virtual void SetMultiCamBit(uint32_t stream, uint32_t mask, bool set);
  virtual int EnableMultiCamSession(bool enable, const void* session);
  /// Each masked stream's maximum data rate into `rates`, six entries, in bits per second.
  virtual int MaxDataRateGet(uint32_t streamMask, uint32_t streamCount, uint64_t* rates);
  virtual int ProcessMultiCamSessionStatusCommand(void* /*message*/) { return 0; }
  virtual int ProcessMulitCamZoomCommand(void* /*message*/, const uint8_t* /*flags*/) { return 0; }
  virtual int PropertyWrite(uint32_t stream, uint32_t property, uint32_t value);
  virtual int PropertyRead(uint32_t stream, uint32_t property, uint32_t* value);
  virtual int NotificationAckProcess(uint32_t stream, uint32_t kind);
  virtual int ContextSwitchNotificaiton(uint32_t /*stream*/, const uint32_t* /*parameters*/) {
    return 0;
  }

  // Operations of the generation layers.
  virtual int OutputCropSet(sDSCChannelInfo* info) = 0;
  virtual int OutputCropSet(sDSCChannelInfo* info, uint32_t output) = 0;
  virtual int OutputConfigSet(sDSCChannelInfo* info) = 0;
  virtual int RawReprocessConfigurationUpdate(sDSCChannelInfo* info) = 0;
  /// A reprocessed frame's settings from the `length` bytes of its shared metadata.
  virtual int RawReprocessConfigurationUpdate(sDSCChannelInfo* info, uint8_t* metadata,
                                              uint32_t length, bool force) = 0;
  virtual int OutputColorRangeConfig(sDSCChannelInfo* info, uint32_t mode, uint32_t output) = 0;
  virtual int RawReprocessEnable(sDSCChannelInfo* info, bool enable) = 0;
  virtual int CropRegionSet(sDSCChannelInfo* info) = 0;
  virtual int StaticDPCSetup(sDSCChannelInfo* info) = 0;
  virtual int DefaultConfigurationSetup(sDSCChannelInfo* info) = 0;
  virtual int RestoreSettingsFromSetfile(sDSCChannelInfo* info) = 0;
  virtual int FlowConfigurationApply(sDSCChannelInfo* info) = 0;
  virtual int Set1xZoomFactor(uint32_t /*channel*/) { return 0; }
  virtual int ApplyFESAdjustment(uint32_t /*channel*/) { return 0; }
  virtual int FEStatSWReset(uint32_t /*channel*/) { return 0; }
  virtual int ImageFlowReset(uint32_t /*channel*/) { return 0; }
  virtual int PipelineFrequencyRequest();
  // What a generation does to the camera around its start and stop; nothing here.
  virtual void PreCameraStartConfig(sDSCChannelInfo* /*info*/) {}
  virtual void SensorInterfacesConfig(sDSCChannelInfo* /*info*/) {}
  virtual void PostCameraStopConfig(sDSCChannelInfo* /*info*/) {}
  virtual int ProcessBackEndInit();
  virtual int ProcessBackEndDeInit();

  // Camera-control start values and switches, from the tuning and the configuration. The
  // channel arguments may be whole channel words: only their low 16 bits name the channel.
  /// `configRecord` is the capture filter's `sCICConfigurationGet` of `config`.
  virtual int AEConfigure(sDSCChannelInfo* info, uint32_t config, const void* configRecord);
  /// `rate` in 8.8 frames a second: the exposure filter's frame-length limits for it.
  virtual int AEMinMaxFrameRateSet(sDSCChannelInfo* info, uint32_t rate, bool isMaxRate);
  virtual int DefaultSetupAE(uint32_t channel);
  virtual int DefaultSetupAF(uint32_t channel);
  virtual int DefaultSetupAWB(uint32_t channel);
  virtual int DefaultSetupLSC(uint32_t channel);
  virtual int DefaultSetupToneCurve(uint32_t channel);
  virtual int AEEnable(uint32_t channel, bool on);
  virtual int AWBEnable(uint32_t channel, bool on);
  virtual int ToneCurveEnable(uint32_t channel, bool on);
  virtual int LTMRGBToneCurveEnable(uint32_t channel, bool on);
  virtual int AFEnable(uint32_t /*channel*/, bool /*on*/) { return 0; }
  virtual int AFOneShot(uint32_t channel);
  virtual int AFPeakTrackingEnable(uint32_t channel, bool on);
  virtual int AFPeakTrackingStart(uint32_t channel, uint32_t a, uint32_t b);
  virtual int AFFocusModeSet(uint32_t channel, uint16_t mode);
  virtual int AFFocusModeGet(uint32_t channel, uint16_t* mode);
  virtual int AFMatrixModeConfigSet(uint32_t channel,
                                    const sCIspCmdOrvakChAFMatrixModeConfigSet* payload);
  virtual int AFMatrixModeConfigGet(uint32_t channel,
                                    sCIspCmdOrvakChAFMatrixModeConfigGet* payload);
  virtual int AFMatrixModeDebugGet(uint32_t channel, sCIspCmdOrvakChAFMatrixModeDebugGet* payload);
  virtual int AFOverrideFocusPos(uint32_t channel, uint16_t position);
  virtual int ConfigABSColorCal(sDSCChannelInfo* info);
  virtual int ConfigDualColorReCalData(sDSCChannelInfo* info);
  virtual int GetIdealColorCalData(sDSCChannelInfo* info);
  /// 0 without a white-balance filter; the hand-over's failure with one.
  /// Runs `function(channel, record)` for each channel that `info`'s white-balance filter serves;
  /// the first failing status, or 0.
  template <typename Function>
  int ForEachColorCalPeer(const sDSCChannelInfo* info, Function function) const;
  /// The four biases, low-CCT R/G and B/G, high-CCT R/G and B/G in 1/16384; 1 when there was a
  /// source to take them from, else 0 with the outputs untouched.
  virtual int GetAbsColorCalBias(const sDSCChannelInfo* info, const sCICHwInfo* hw, uint16_t* lowRg,
                                 uint16_t* lowBg, uint16_t* highRg, uint16_t* highBg);
  /// One entry of a duty-cycle table: a decimation slot, its run value and its cycle.
  struct sDutyCycleEntry {
    uint32_t slot;
    uint32_t run;
    uint32_t cycle;
  };
  int PipelineDutyCyclControlInit(uint32_t channel, const sDutyCycleEntry* entries, uint32_t count,
                                  int rateSelector);

  // Channel set-up, configuration and reset.
  virtual int ChannelConfigSelect(uint32_t channel, uint32_t config, bool keepCrops,
                                  uint32_t contextSwitch);
  virtual int ImageCaptureInit(uint32_t channel, uint32_t mode);
  virtual int ControlLoopInit(uint32_t channel, uint32_t mode);
  virtual int InitProcWindowService(uint32_t channel);
  virtual void DetermineFlowType(sDSCChannelInfo* info);
  virtual int ChannelConfigurationApply(sDSCChannelInfo* info);
  virtual int RawReprocessConfigurationApply(sDSCChannelInfo* info);
  virtual uint32_t GetNumberOfChannelsInSync(uint32_t channel) const;
  virtual void MasterChannelReset(uint32_t channel);
  virtual void SlaveCameraFrameSkippingControl(sDSCChannelInfo* info);

  // Buffer pools and outputs.
  /// Reports the channel's pools into at most `maxEntries` entries (what the host's room holds)
  /// and at most the host's own count; their number, which is also written back.
  virtual uint32_t BufferPoolInfoGet(sDSCChannelInfo* info, sCIspCmdChBufferPoolInfoGet* reply,
                                     uint32_t maxEntries);
  uint32_t PoolReportFill(const sDSCChannelInfo* info, const sPoolReportFacts& facts,
                          sCIspCmdChBufferPoolInfoGet* reply, uint32_t maxEntries) const;
  virtual int BufferPoolConfig(sDSCChannelInfo* info, sCIspCmdChBufferPoolInfoSet* payload);
  virtual uint64_t LocalStreamingBufferCountGet(const sDSCChannelInfo* info, bool perDecimation,
                                                uint64_t* extra, uint64_t* unused) const;
  int BufferOutputConfigure(sDSCChannelInfo* info, const sCIspCmdChOutputConfigSet* payload,
                            uint32_t output);
  int OutputBufferInfoGet(const sDSCChannelInfo* info, sCIspCmdOutputBufferInfoGet* reply) const;
  int BufferInputConfigure(sDSCChannelInfo* info);
  static int32_t StatPixelOutputSrcConvert(uint32_t source);
  int StatPixelOutputWidthRatioGet(const sDSCChannelInfo* info, uint32_t source,
                                   sStatPixelOutputInfo* out) const;
  int StatPixelOutputBufferConfigure(const sDSCChannelInfo* info, const sDSCChannelInfo* poolInfo,
                                     uint32_t source);
  /// Drains the channel's pools, every buffer back to the host; -1 when one did not come back in
  /// time.
  int BufferReturn(sDSCChannelInfo* info);
  void BufferRecycleStart(sDSCChannelInfo* info);
  void BufferRecycleStop(sDSCChannelInfo* info);

  // Checks and multi-camera roles.
  virtual int ChannelCommandPreprocess(uint32_t channel, const sCIspCmdHeader* command,
                                       uint32_t length, uint32_t* replyLength, uint32_t* status,
                                       bool internal);
  static int WindowParamsValidate(const sCIspRectNormalized* rect);
  bool UseWideAsStats3AMaster(const sDSCChannelInfo* info) const;

  // Face detection.
  int FDConfigGet(const sDSCChannelInfo* info, sCIspCmdChFaceDetectionConfigGet* reply) const;
  int FDConfigSet(sDSCChannelInfo* info, const sCIspCmdChFaceDetectionConfigSet* payload);
  int FDEnable(sDSCChannelInfo* info);
  int FDDisable(sDSCChannelInfo* info);
  int FDStart(sDSCChannelInfo* info);
  int FDStop(sDSCChannelInfo* info);
  virtual int FDRecMappingReionSet(sDSCChannelInfo* /*info*/) { return 0; }
  int FDInputSizeConfig(sDSCChannelInfo* info);
  void UpdateFDCrop(sDSCChannelInfo* info) const;
  void ComputeFDParam(const sDSCChannelInfo* info, sCIspRect* rect, uint32_t* outWidth,
                      uint32_t* outHeight) const;

  // Zoom limits, reprocess metadata and set files.
  int DeterminePreviewScaler(sDSCChannelInfo* info, uint32_t channel);
  void GetMaxFESOutputSize(uint32_t& width, uint32_t& height) const;
  int ComputeMaxZoomFactor(uint32_t channel, sMaxZoomFactor* factor) const;
  /// `length` bytes of the host's metadata record are readable at `metadata`.
  int RawReprocessMetadataProcess(const uint8_t* metadata, uint32_t length);
  int SetFileLoad(sDSCChannelInfo* info, uint8_t* setfile, uint32_t size);

  uint64_t ChannelCount() const { return channelCount; }
  CImageFlow* ImageFlowGet() const { return imageFlow; }
  CServices* ServicesGet() const { return services; }
  vrm::CBufferPoolDynamicDummy* PlaceholderPoolGet() const { return dummyPool; }
  uint32_t CurrentChannel() const { return currentChannel_; }

  /// The calibration values of the last two reprocessed frames: `current` is the slot that the
  /// next frame writes, 0xFF before the first; `last` the slot written last.
  struct sCalibrationRing {
    float values[2][4];
    uint8_t current = 0xFF;
    uint8_t last = 0;
  };
  const sCalibrationRing& CalibrationRingGet() const { return calibrationRing_; }

 protected:
  /// The generation-neutral halves of the generation layers' ChannelSetup, ChannelTearDown and
  /// ChannelReset.
  int ChannelSetupBase(sDSCChannelInfo* info);
  int ChannelTearDownBase(sDSCChannelInfo* info);
  int ChannelResetBase(uint32_t channel, uint32_t config);
  void ChannelCommonInit(sDSCChannelInfo* info);
  /// The record of a stream, or null beyond the count. Bit 31 and the mask of a channel word are
  /// dropped first.
  sDSCChannelInfo* Record(uint32_t channelWord) const;
  vrm::CBufferPoolDynamic* PoolOf(const sDSCChannelInfo* info, uint32_t kind) const;
  uint64_t CaptureMetaDataSize(const sDSCChannelInfo* info) const;
  /// The capture filter's description of the module into `hw`, zeroed first; false when the
  /// channel has no capture filter or the query failed.
  bool HwInfoQuery(const sDSCChannelInfo* info, sCICHwInfo* hw) const;
  /// False when the channel's sensor object reports state 3.
  bool NoSensorType3(const sDSCChannelInfo* info) const;
  uint8_t TuningBinningShift(const sDSCChannelInfo* info) const;
  void MainFlashParamsSend(sDSCChannelInfo* info, const sCICHwInfo& hw);

  uint8_t bVerbosePrint;
  uint8_t afPropertyValue = 0;
  uint16_t noPreviewFrameRate = 0xFFFF;
  uint8_t ctorFlag;
  uint8_t sharedCached;
  vrm::CBufferPoolDynamicManagerSynch* hPoolMan;
  uint64_t channelCount;
  sDSCChannelInfo* channels = nullptr;
  uint64_t poolsPerChannel = 0;
  CImageFlow* imageFlow = nullptr;
  CFDInputStage* fdDriver = nullptr;
  CPDAF* pdaf = nullptr;
  CTimeMachine* timeMachine = nullptr;
  CAlgoControl* algoControl = nullptr;
  CFlowBase* propertyTarget20 = nullptr;  // ids 0x2000-0x20FF
  CFlowBase* propertyTarget21 = nullptr;  // ids 0x2100-0x21FF
  vrm::CIOObject* clockOwner = nullptr;   // stopped and deleted with the controller
  vrm::CTimeProfiler* timeProfiler;
  CServices* services = nullptr;
  vrm::CBufferPoolDynamicDummy* dummyPool = nullptr;
  CMotionCaptureBase* motionCapture = nullptr;
  CLensController* lensControllers = nullptr;
  void* aux0 = nullptr;
  uint64_t aux1 = 0;
  uint8_t property9Value = 0;
  uint8_t bMultiCamSyncActive = 0;
  uint8_t property7Value = 0;
  uint8_t property8Value = 0;
  uint16_t previewFrameRate = 0xFFFF;
  uint8_t bFdVisionRawResize = 0;
  uint32_t activeChCnt = 0;
  uint32_t activeChMask = 0;
  uint8_t syncGroupOfChannel[kMaxChannels] = {};
  uint32_t syncGroupMask[3] = {};
  uint8_t bMultiCamSession = 0;
  uint32_t multiCamSessionState = 0;  // 3 once the last active channel stopped
  uint32_t debugWord = 0;
  uint32_t sessionGroupCount = 0;
  uint32_t multiCamSlaveProperty = 0;

  // The base layer's channel commands, a handler each.
#include "irisk/controller/base_channel_commands.inc"
#include "irisk/controller/camera_control_commands.inc"

 private:
  // The handlers of property writes, one for each receiver.
  struct sPropertyWriters;
  int PropertyWriteRouted(sDSCChannelInfo* info, uint32_t channel, uint32_t id, uint32_t value);
  int DefaultSnapShot(uint32_t channel);
  int PropertyReadRouted(sDSCChannelInfo* info, uint32_t channel, uint32_t id, uint32_t* value);
  bool CommandApplies(const sDSCChannelInfo* info, uint32_t id) const;
  uint32_t SyncGroupMask(uint32_t channel) const;
  /// Switches the capture filter's vision raw resize with face detection, where the detector asks
  /// for it and the hardware has it; the status of the hardware query.
  int VisionRawResizeSwitch(sDSCChannelInfo* info, bool on);
  /// Whether the configurator puts the channel in a multi-camera group.
  static bool IsMultiChannelCamera(uint32_t channel);

  /// One motion entry of a frame's metadata.
  struct sMotionEntry {
    uint8_t bytes[100];
  };
  /// Keeps a pool that tear-down could not empty, with its buffers, until the controller goes.
  void PoolKeep(vrm::CBufferPoolDynamic* pool);
  void CalibrationRingPut(const float (&values)[4]);
  void MotionSampleReplay(const sMotionEntry& entry);
  /// Runs the embedded commands of a set file of `size` bytes on the channel; -1 at the first
  /// that fails or does not fit.
  int SetFileCommandsRun(sDSCChannelInfo* info, uint8_t* setfile, uint32_t size);

  uint32_t currentChannel_ = 0;
  vrm::CBufferPoolDynamic* keptPools_[kMaxChannels * kPoolKinds] = {};
  sCalibrationRing calibrationRing_;
};

inline int CDSControllerBase::BuffersToHost(void* data, const vrm::vrmInterProcMsgBuff* message) {
  return static_cast<CDSControllerBase*>(data)->BuffersToHostProcess(message);
}

}  // namespace irisk
