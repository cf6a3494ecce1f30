// The generation-8 layer of the product controller: between the generation-neutral layer and the
// generation-12 controller, which is the one made. It keeps a record of its own per channel, the
// state machine `fsmDSC` over the pipeline's two stream slots, and how a channel is set up,
// started, stopped, reset and torn down, and how the whole controller is reset, resumed, started
// and stopped.
//
// Everything runs on the command controller's task; the machine's events are posted only from
// there and run to completion before the post returns.

#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

#include "irisk/controller/CDSControllerBase.h"
#include "irisk/records/capture_modes.h"
#include "vrm/fsm/CFSM.h"

namespace vrm {
class CBufferPool;
}  // namespace vrm

namespace irisk {

class CAlgoControlBayerProc;
class CAlgoControlNoiClrProc;
class CAlgoControlBESProc;
class CAFOrvak;
class CAWBOrvak;
class CFEStat;
class CSensorTuningParam;
struct sCIspCmdChDataFileLoad;
struct sCIspCmdChZoomFactorSet;
struct sZoomMapContext;
struct sZoomMapResult;
struct sZoomParam;

/// A host strobe code (1-4, or 0x1000 for the flood illuminator) as the exposure filter's strobe
/// pattern; 0 for any other code.
uint32_t ProjectorStrobePattern(uint32_t code);

/// A channel's sensor type as the capture filter reports it.
inline constexpr uint32_t kSensorTypeInfrared = 1;
inline constexpr uint32_t kSensorTypeTimeOfFlight = 2;
/// A zoom factor of 1.0, in 1/1024.
inline constexpr uint16_t kZoomUnity = 1024;
/// A colour-range table: nine coefficients and the offsets.
inline constexpr unsigned kColorRangeCoefficients = 16;

/// The members of one synchronised zoom group, each with its three factors (output 0, output 1,
/// YCC) and whether it applies at once.
struct sSyncGroupZoomFactor {
  uint16_t count;
  uint16_t channel[4];
  uint16_t factor[4][3];
  uint8_t immediate[4];
};

/// A focus window of a bracketed capture: its index and its rectangle in thousandths of the
/// preview region.
struct sCIspAFBracketCaptureRect {
  uint32_t window;
  sCIspRectNormalized rect;
};
static_assert(sizeof(sCIspAFBracketCaptureRect) == 12);

/// What a context-switch notification carries for the channel, kept whole.
struct sContextSwitchParams {
  uint32_t words[2];
};
static_assert(sizeof(sContextSwitchParams) == 8);

/// The events of `fsmDSC`.
enum eDSCEvent : uint32_t {
  kDSCSlot0Start = 0,
  kDSCSlot0Stop = 1,
  kDSCSlot0ToStandby = 2,
  kDSCSlot1Start = 3,
  kDSCSlot1Stop = 4,
  kDSCSlot1ToStandby = 5,
  kDSCSlot0RawOn = 6,
  kDSCSlot0RawOff = 7,
  kDSCSlot1RawOn = 8,
  kDSCSlot1RawOff = 9,
  kDSCSlot0StartDma = 10,
  kDSCSlot1StartDma = 11,
  kDSCSlot0ContextSwitch = 12,
  kDSCSlot1ContextSwitch = 13,
};

/// The states of `fsmDSC`, by what each slot does: idle unless named.
enum eDSCState : uint32_t {
  kDSCIdle = 0,
  kDSCSlot0Streaming = 1,
  kDSCSlot1Streaming = 2,
  kDSCSlot0Dma = 3,
  kDSCSlot1Dma = 4,
  kDSCSlot0Standby = 5,
  kDSCSlot1Standby = 6,
  kDSCStandby0Streaming1 = 7,
  kDSCStreaming0Standby1 = 8,
  kDSCBothStandby = 9,
  kDSCBothStreaming = 10,
  kDSCSlot0Raw = 11,
  kDSCSlot1Raw = 12,
  kDSCRaw0Streaming1 = 13,
  kDSCStreaming0Raw1 = 14,
  kDSCRaw0Standby1 = 15,
  kDSCStandby0Raw1 = 16,
  kDSCBothRaw = 17,
};

class CDSControllerSule : public CDSControllerBase {
 public:
  /// The machine's table, in the order of its states.
  static const vrm::sCFSMElem fsmDSCTable[];
  static constexpr uint32_t kSlots = 2;

  CDSControllerSule(const char* name, vrm::CObject* parent, bool sharedCached,
                    vrm::CBufferPoolDynamicManagerSynch* poolManager, uint64_t channelCount,
                    bool verbosePrint, bool ctorFlag);
  ~CDSControllerSule() override;

  /// The channel commands of this layer; every id that it does not answer goes down unchanged.
  int ChannelCommand(sCIspCmdHeader* message, uint32_t length, uint32_t* replyRoom,
                     uint32_t* status, bool internal) override;
  /// A host data file for the channel, mapped; this layer knows no type.
  virtual int ProcessDataFile(sDSCChannelInfo* /*info*/, const sCIspCmdChDataFileLoad& /*file*/) {
    return -1;
  }
  /// Whether the command's channel has the object that one of this layer's rows needs.
  bool CommandTargetPresent(eCommandTarget target, const sCommandCall& call) const;
  /// Whether all of them are there, for a command whose needs depend on its payload; the first
  /// one missing is logged.
  bool TargetsPresent(const sCommandCall& call,
                      std::initializer_list<eCommandTarget> targets) const;
  static const CCommandTable<CDSControllerSule>& SuleCommands();

  // The channels' life.
  int ChannelSetup(uint32_t channel) override;
  int ChannelReset(uint32_t channel, int mode) override;
  int ChannelStart(uint32_t channel) override;
  int ChannelStop(uint32_t channel, bool standby) override;
  int ChannelTearDown(uint32_t channel) override;
  /// Also forgets the filters that the flow's tear-down deletes.
  int TearDown(uint32_t streamMask) override;
  int ContextSwitchNotificaiton(uint32_t channel, const uint32_t* parameters) override;

  // The whole controller.
  int Start() override;
  int Stop() override;
  int Reset() override;
  int Resume() override;
  void DMAInfo() override;

  // The configuration that a start applies, and the defaults of a set-up.
  int ChannelConfigurationApply(sDSCChannelInfo* info) override;
  int FlowConfigurationApply(sDSCChannelInfo* info) override;
  int DefaultConfigurationSetup(sDSCChannelInfo* info) override;
  int StaticDPCSetup(sDSCChannelInfo* info) override;
  /// Programs the Bayer and noise/colour processing of the channel at its reset.
  virtual int ProcessingPipeInit(uint32_t channel, int mode);
  /// Gives the statistics filter the colour records that the set file loaded; always 0.
  int UpdateSetFileParams(uint32_t channel);
  /// Switches the other slot's statistics filter to the focus statistics of this channel.
  int SecondaryStatPipeSetup(sDSCChannelInfo* info);

  // The back end's outputs and crops.
  int OutputCropSet(sDSCChannelInfo* info) override;
  int OutputCropSet(sDSCChannelInfo* info, uint32_t output) override;
  int OutputConfigSet(sDSCChannelInfo* info) override;
  int OutputColorRangeConfig(sDSCChannelInfo* info, uint32_t mode, uint32_t output) override;
  int CropRegionSet(sDSCChannelInfo* info) override;
  /// The RGB-to-YCbCr coefficients of a colour-range mode, 4096 = 1.0, then the offsets; null
  /// for a mode past 3.
  static const int16_t* ColorRangeTable(uint32_t mode);
  /// The back-end scaler's format and pack type of a host pixel format.
  static void BesFormatGet(uint32_t pixelFormat, uint32_t* format, uint32_t* pack);

  // Zoom: one channel, two cameras switching over, or a synchronised group.
  /// The host's zoom command; bit 31 of its channel word splits the zoom between channels 0 and 1.
  int ProcessZoomCommand(const sCIspCmdChZoomFactorSet* payload, bool immediate);
  /// Maps the factors onto a started channel and sends the capture filter its zoom record.
  virtual int ApplyZoomFactor(uint32_t channel, const uint16_t (&factors)[3], bool flag,
                              bool immediate, const uint16_t (&pending)[2], bool perOutput);
  int Set1xZoomFactor(uint32_t channel) override;
  int ProcessMulitCamZoomCommand(void* message, const uint8_t* flags) override;
  int ProcessSyncGroupZoomCommand(sSyncGroupZoomFactor& group);
  int ApplySynchronziedZoomFactor(sSyncGroupZoomFactor& group, const uint16_t (&outputFactors)[2]);

  // The front-end scaler and the back-end outputs' crops.
  int ProcessFESSizeCommand(uint32_t channel, uint32_t width, uint32_t height);
  int ProcessFESCropCommand(uint32_t channel, const sCIspRect& rect);
  /// `output` 0 or 1.
  int ProcessBESCropCommand(uint32_t channel, const sCIspRect& rect, uint32_t output);
  int ProcessYCCCropCommand(uint32_t channel, const sCIspRect& rect);
  /// The smallest FES output and crop that serve the crops the host asked for.
  int OptimizeFESSize(uint32_t channel);
  int ApplyFESAdjustment(uint32_t channel) override;
  int ComputeSinglePipelineMaxFESOutputSize(uint32_t channel);
  int FEStatSWReset(uint32_t channel) override;
  int ImageFlowReset(uint32_t channel) override;

  // The layer's properties: the back-end scaler's, the lens shading's, the defect correction's,
  // the focus statistics', the black level and the sensor crop; the rest are the base's.
  int PropertyWrite(uint32_t stream, uint32_t property, uint32_t value) override;
  int PropertyRead(uint32_t stream, uint32_t property, uint32_t* value) override;

  // Focus windows, bracketing and the time-machine capture.
  /// `payload` is the host's message; the sixteen weights start at byte 12.
  int ProcessAFWindowWeightSet(sDSCChannelInfo* info, const uint8_t* payload);
  /// `payload` is the host's 44-byte message, whose request mode 2 is rewritten as 1.
  int ProcessFocusNow(sDSCChannelInfo* info, uint8_t* payload);
  /// `multiChannel`: bit 31 of the command's channel word.
  int BracketingCaptureFocusHelper(uint32_t count, const sCIspAFBracketCaptureRect* rects,
                                   sDSCChannelInfo* info, bool multiChannel = false);
  /// `capture` is a time-machine capture record laid out as the host's command message.
  int TimeMachineCapture(sDSCChannelInfo* info, uint32_t channelWord, const uint8_t* capture);
  void ReleaseGeneralProcessBuffers(sDSCChannelInfo* info);
  /// Draws the channel's focus windows into the debug overlay, over the preview's output: as the
  /// statistics filter holds them, or as the host set them.
  void DrawAFWindows(const sDSCChannelInfo* info, uint32_t colour, bool fromStatistics);

  // The temporal noise filter's reference buffer.
  /// The bits of a reference pixel of the channel's raw format.
  virtual uint32_t GetCTFDataBitDepth(uint32_t format) const;
  int TemporalFilterStart(uint32_t channel, uint32_t width, uint32_t height, bool shared);
  /// Whether the temporal filter's reference buffers are shared by the synchronised channels:
  /// never in this generation.
  virtual bool ShouldEnableSharedCTFPool(const sDSCChannelInfo* /*info*/) const { return false; }
  int TemporalFilterStop(uint32_t channel, uint32_t width, uint32_t height);
  int TemporalFilterMotionHistoryStart(uint32_t /*channel*/, uint32_t /*w*/, uint32_t /*h*/) {
    return 0;
  }
  int TemporalFilterMotionHistoryStop(uint32_t /*channel*/, uint32_t /*w*/, uint32_t /*h*/) {
    return 0;
  }
  /// A reference row of `width` pixels of `bits` bits: rounded up to 64 bytes after 32 more.
  static uint32_t TemporalFilterStride(uint32_t bits, uint32_t width) {
    return static_cast<uint32_t>(((uint64_t{bits} * width + 7) / 8 + 95) & ~uint64_t{63});
  }

  // Statistics windows, raw reprocessing and the set file's settings.
  virtual int UpdateLTMParam(uint32_t channel, const sCIspRect& rect);
  int LocalHistogramWindowSet(uint32_t channel, CFEStat* stat);
  /// A normalised rectangle of a multi-camera session's reference camera, as camera `channel`
  /// sees it.
  int MapRefCamNormalizedRect2TargetCam(uint32_t channel, const sCIspRectNormalized& in,
                                        sCIspRectNormalized* out) const;
  virtual int SecondaryStatPipeConfig(sDSCChannelInfo* info);
  virtual int FEStatPipeInit(uint32_t channel, int mode, CFEStat* stat);
  virtual int StatWindowsSet(uint32_t channel, uint32_t mode, CFEStat* stat);
  virtual int ProcWindowRegionSet(uint32_t channel, uint32_t mode);
  using CDSControllerBase::RawReprocessConfigurationUpdate;
  int RawReprocessConfigurationUpdate(sDSCChannelInfo* info) override;
  int RawReprocessEnable(sDSCChannelInfo* info, bool enable) override;
  int RawReprocessConfigurationApply(sDSCChannelInfo* info) override;
  /// A reprocessed frame's geometry from the `length` bytes of its shared metadata, which older
  /// firmware's layout is rewritten from in place; with `force`, or a size that differs from the
  /// record's, the record's crops follow it.
  int RawReprocessConfigurationUpdate(sDSCChannelInfo* info, uint8_t* metadata, uint32_t length,
                                      bool force) override;
  int EnableMultiCamSession(bool enable, const void* payload) override;
  /// Tells the frame history and the algorithm control the sessions just kept; `result` is the
  /// camera filters' status, which a later call replaces.
  int SessionsTell(uint32_t count, int result);
  int ProcessMultiCamSessionStatusCommand(void* message) override;
  int RestoreSettingsFromSetfile(sDSCChannelInfo* info) override;

  /// Tells the channel's capture filter that the ISP took its new configuration.
  int ContextSwitchNotificaitonProcess(uint32_t channel, const void* parameters);

  vrm::sFSM* FsmDSCGet() const { return fsmDSC; }
  /// Whether the machine's current state takes the event.
  bool MachineAccepts(uint32_t event) const;
  const sDSCChannelInfoSule* SuleInfoGet(uint32_t channel) const;
  /// Channels 0 and 3 stream in slot 0, the others in slot 1.
  static uint32_t SlotOf(uint32_t channel) { return channel == 0 || channel == 3 ? 0 : 1; }
  /// The channel whose statistics filter serves this one's as the other slot's: channel 1 for
  /// channel 0, channel 0 for any other.
  static uint32_t StatPartnerOf(uint32_t channel) { return channel == 0 ? 1 : 0; }

 protected:
  /// Forgets the filters that the channel's set-up took from the flow, all but the capture
  /// filter, which lives as long as the flow: once the flow has deleted them, a command that
  /// needs one finds it absent.
  void FiltersForget(uint32_t channel);

  // The commands of this layer, each answering one row of its table (or two, where a pair of
  // ids differ only in the output they address).
  int AeModeSetCmd(const sCommandCall& call);
  int BufferInfoSetGetCmd(const sCommandCall& call);
  int NoEffectCmd(const sCommandCall& call);
  int DataFileLoadCmd(const sCommandCall& call);
  int DataFileMultipleLoadCmd(const sCommandCall& call);
  int SbsEnableCmd(const sCommandCall& call);
  int MultiBitEnableSetCmd(const sCommandCall& call);
  int VisControlCmd(const sCommandCall& call);
  int VisAlgParameterCmd(const sCommandCall& call);
  int VisionRawResizeOutputSetCmd(const sCommandCall& call);
  int VisionResEnableCmd(const sCommandCall& call);
  int VisionResCropSetCmd(const sCommandCall& call);
  int VisionResSizeSetCmd(const sCommandCall& call);
  int VisionRawResizeEnableCmd(const sCommandCall& call);
  int VisionRawResizeCropSetCmd(const sCommandCall& call);
  int CropSetCmd(const sCommandCall& call);
  int ScalerCropSetCmd(const sCommandCall& call);
  int PreviewScalerSetCmd(const sCommandCall& call);
  int MaxZoomFactorGetCmd(const sCommandCall& call);
  int ZoomFactorSetCmd(const sCommandCall& call);
  int CurrentZoomFactorGetCmd(const sCommandCall& call);
  int CfovEnableCmd(const sCommandCall& call);
  int MaxSyncZoomFactorGetCmd(const sCommandCall& call);
  int SwitchoverZoomFactorGetCmd(const sCommandCall& call);
  int CameraControlRoiSetCmd(const sCommandCall& call);
  int SecondaryScalerSourceSetCmd(const sCommandCall& call);
  int FesCropSetCmd(const sCommandCall& call);
  int FesOutputSizeSetCmd(const sCommandCall& call);
  int FesCropSizeGetCmd(const sCommandCall& call);
  int FesAutoAdjustEnableCmd(const sCommandCall& call);
  int OutputConfigSetCmd(const sCommandCall& call);
  int YccDmaOutConfigSetCmd(const sCommandCall& call);
  int CaptureOutputConfigSetCmd(const sCommandCall& call);
  int ChromaSampleOffsetSetCmd(const sCommandCall& call);
  int YccCaptureDmaOutConfigSetCmd(const sCommandCall& call);
  int YccCropSetCmd(const sCommandCall& call);
  int YccCaptureCropSetCmd(const sCommandCall& call);
  int OutputEnableCmd(const sCommandCall& call);
  int BesValidRectGetCmd(const sCommandCall& call);
  int BesVirtualCropSetCmd(const sCommandCall& call);
  int AfWindowGetCmd(const sCommandCall& call);
  int AfWindowSetCmd(const sCommandCall& call);
  int AfWindowWeightSetCmd(const sCommandCall& call);
  int AfFdConfigCmd(const sCommandCall& call);
  int AfFloatingConfigCmd(const sCommandCall& call);
  int AfFocusNowCmd(const sCommandCall& call);
  int AfApsMasterSlaveCmd(const sCommandCall& call);
  int AfContrastMasterSlaveCmd(const sCommandCall& call);
  /// The slave camera's focus position or its object distance.
  int FocusSlaveGetCmd(const sCommandCall& call);
  int FocusMultiCamBehaviorSetCmd(const sCommandCall& call);
  /// The command channel's focus filter, or null with an error.
  CAFOrvak* FocusOf(const sCommandCall& call) const;
  int StatWindowSetCmd(const sCommandCall& call);
  int StatWindowGetCmd(const sCommandCall& call);
  int StatConfigGetCmd(const sCommandCall& call);
  int TileRegionSetCmd(const sCommandCall& call);
  int ColorHistCaptureCmd(const sCommandCall& call);
  int AfHorzFilterCoeffSetCmd(const sCommandCall& call);
  int AfHorzFilterEnableSetCmd(const sCommandCall& call);
  int AfHorzFilterSumModeSetCmd(const sCommandCall& call);
  int AfHorzFilterThresholdSetCmd(const sCommandCall& call);
  int RawAverageEnableCmd(const sCommandCall& call);
  int RowColumnSumWindowSetCmd(const sCommandCall& call);
  int LocalHistogramEnableCmd(const sCommandCall& call);
  int CameraProcessingConfigCmd(const sCommandCall& call);
  int LensShadingSwitchCmd(const sCommandCall& call);
  int ScalerSharpnessSetCmd(const sCommandCall& call);
  int ScalerSharpnessGetCmd(const sCommandCall& call);
  int SharpnessSetCmd(const sCommandCall& call);
  int SharpnessGetCmd(const sCommandCall& call);
  int NoiseReductionSetCmd(const sCommandCall& call);
  int NoiseReductionGetCmd(const sCommandCall& call);
  int KnobManualControlCmd(const sCommandCall& call);
  int LuxInputModeSetCmd(const sCommandCall& call);
  int LuxInputModeGetCmd(const sCommandCall& call);
  int LuxSuspendResumeCmd(const sCommandCall& call);
  int AlsCmd(const sCommandCall& call);
  int AlsTestPatternSetCmd(const sCommandCall& call);
  int CnrSetCmd(const sCommandCall& call);
  int CnrGetCmd(const sCommandCall& call);
  int CnrSwitchCmd(const sCommandCall& call);
  int GainAdaptationEnableCmd(const sCommandCall& call);
  int YccHistogramEnableCmd(const sCommandCall& call);
  int LceKnobSetCmd(const sCommandCall& call);
  int LceKnobGetCmd(const sCommandCall& call);
  int TileGdcEnableCmd(const sCommandCall& call);
  int LtmProcessingModeSetCmd(const sCommandCall& call);
  int GdcStrengthSetCmd(const sCommandCall& call);
  int LuxTableSetCmd(const sCommandCall& call);
  int LuxTableGetCmd(const sCommandCall& call);
  int GainAdaptationTableCmd(const sCommandCall& call);
  int MaxGdcStrengthGetCmd(const sCommandCall& call);
  int HardwareBlockCmd(const sCommandCall& call);
  int TemporalFilterStopCmd(const sCommandCall& call);
  int MotionHistoryCmd(const sCommandCall& call);
  int TnrAverageCmd(const sCommandCall& call);
  int TemporalFilterSwitchCmd(const sCommandCall& call);
  int SnfSwitchCmd(const sCommandCall& call);
  int SnfSetCmd(const sCommandCall& call);
  int SnfGetCmd(const sCommandCall& call);
  int SnfRadialGainSetCmd(const sCommandCall& call);
  int DpcEnableCmd(const sCommandCall& call);
  int DpcOverrideCmd(const sCommandCall& call);
  int FocusPixelEnableCmd(const sCommandCall& call);
  int RawPdpEnableCmd(const sCommandCall& call);
  int TemporalFilterStartCmd(const sCommandCall& call);
  int CtfParamSetCmd(const sCommandCall& call);
  int DpcTaskCmd(const sCommandCall& call);
  // Projector, flash LED and depth capture.
  int LedParametersSetCmd(const sCommandCall& call);
  int ProjectorParamsSetCmd(const sCommandCall& call);
  int ProjectorLutEntryParamSetCmd(const sCommandCall& call);
  int ProjectorLutEntryAttrSetCmd(const sCommandCall& call);
  int ProjectorPatternSetCmd(const sCommandCall& call);
  int ProjectorSequenceSetCmd(const sCommandCall& call);
  int ProjectorSpecGetCmd(const sCommandCall& call);
  int ProjectorUsageGetCmd(const sCommandCall& call);
  /// Force-off, allow-on, watchdog, request, one-time page, test mode and the proximity check.
  int ProjectorControlCmd(const sCommandCall& call);
  int PdeIrSelectCmd(const sCommandCall& call);
  int FodEnableCmd(const sCommandCall& call);
  int FodEnableGetCmd(const sCommandCall& call);
  int ValidateConfigCmd(const sCommandCall& call);
  int ProjectorManualBracketingSetCmd(const sCommandCall& call);
  int ProjectorExposureSetCmd(const sCommandCall& call);
  int ProjectorRepeatSequenceSetCmd(const sCommandCall& call);
  int ProjectorRepeatSequenceCancelCmd(const sCommandCall& call);
  int QeltManualBracketingSetCmd(const sCommandCall& call);
  int QeltSecretValidationCmd(const sCommandCall& call);
  int ProjectorSequenceTablesSet(const sCommandCall& call, uint16_t* indices, uint16_t* patterns,
                                 bool patternsOnly);
  // Statistics configuration and processing modes.
  int CscConfigSetCmd(const sCommandCall& call);
  int CscConfigGetCmd(const sCommandCall& call);
  int Csc2ConfigSetCmd(const sCommandCall& call);
  int Csc2ConfigGetCmd(const sCommandCall& call);
  int ColorHistConfigSetCmd(const sCommandCall& call);
  int ColorHistConfigGetCmd(const sCommandCall& call);
  int CscGammaSetCmd(const sCommandCall& call);
  int StatPixelOutputSourceSetCmd(const sCommandCall& call);
  int AfFilterCoeffCmd(const sCommandCall& call);
  int FlashLscTableSetCmd(const sCommandCall& call);
  int LensShadingTableSetCmd(const sCommandCall& call);
  /// The ambient-light profile, fast mode and flash switch of the lens shading.
  int LensShadingSettingCmd(const sCommandCall& call);
  int StatPixelOutputInfoGetCmd(const sCommandCall& call);
  int EdgeMapConfigureCmd(const sCommandCall& call);
  int RowColumnSumEnableCmd(const sCommandCall& call);
  int ManualControlEnableCmd(const sCommandCall& call);
  int ManualControlConfigCmd(const sCommandCall& call);
  int VhdrEnableCmd(const sCommandCall& call);
  int SlaveCameraProcessingConfigCmd(const sCommandCall& call);
  int CaptureConfigCmd(const sCommandCall& call);
  /// The channel's white-balance filter, or null with an error.
  CAWBOrvak* WhiteBalanceOf(const sCommandCall& call) const;
  // General processing.
  int GeneralProcessCmd(const sCommandCall& call);
  /// One of the request's host buffers, linked through the placeholder pool; null when none is
  /// free.
  vrm::CBuffer* GeneralProcessBufferLink(const sCommandCall& call, uint32_t at, uint64_t planes);
  int GeneralProcessStartCmd(const sCommandCall& call);
  int GeneralProcessStopCmd(const sCommandCall& call);
  /// The pool of the descriptors that carry a general-process request to the frame history; null
  /// while the process back end is not made.
  virtual vrm::CBufferPool* GeneralProcessDescriptorPool() const { return nullptr; }
  int GeneralProcessCompressConfigCmd(const sCommandCall& call);
  // Exposure bracketing.
  int BracketingClassicCmd(const sCommandCall& call);
  int BracketingManualCmd(const sCommandCall& call);
  int BracketingDualManualCmd(const sCommandCall& call);
  int BracketingDualOisCmd(const sCommandCall& call);
  int BracketingDualParamsCmd(const sCommandCall& call);
  int BracketingDualRGBParamSet(const sCommandCall& call);
  /// The two-camera bracketing of a colour camera with the infrared camera as master: no focus
  /// windows, an infrared mode, and each frame's infrared pattern.
  int BracketingDualRGBIRParamSet(const sCommandCall& call);
  int BracketingDualSet(const sCommandCall& call, bool infrared);
  int BracketingFocusDeltaSetCmd(const sCommandCall& call);
  int BracketingWaitForFocusCmd(const sCommandCall& call);
  int BodyDetectionCmd(const sCommandCall& call);
  int QeltDoubletBracketingSetCmd(const sCommandCall& call);
  int UnifiedBracketingCmd(const sCommandCall& call);
  int DualUnifiedBracketingCmd(const sCommandCall& call);
  int MultiUnifiedBracketingCmd(const sCommandCall& call);
  /// The master channel and the statistics master of a unified bracketing command; -1 for
  /// either outside the channels.
  int BracketMastersOf(uint32_t ch, uint32_t* m, uint32_t* w) const;
  /// A projector series of `n` frames that cannot be armed: 0 with status 1 on a channel that
  /// does not stream or for no frames, -1 past the record; 1 when it can be.
  int ProjectorSeriesRefused(const sCommandCall& call, uint32_t n) const;
  /// Whether the command's channel streams.
  bool ChannelStreams(const sCommandCall& call) const;
  /// The next bracketing sequence word of the channel: the number advanced, bit 16 armed, bit 17
  /// with a frame-history capture.
  static void BracketingSequenceAdvance(sDSCChannelInfo* info, bool armed, bool history);
  /// What every unified arming ends with: the mode word, the sequence word and the capture
  /// filter's tag of the cameras in the series.
  void BracketingTail(const sCommandCall& call, sDSCChannelInfo* info, uint32_t mode, bool built,
                      uint32_t frames);
  /// The channel's focus position for the lens controllers of `mask`.
  int LensFocusPositionSend(const sDSCChannelInfo* info, uint32_t mask);

  // What the commands share.
  /// Re-applies the stored zoom of a started channel after its outputs changed.
  int ZoomReapply(sDSCChannelInfo* info);
  /// The sync group of a channel as the group commands address it.
  uint32_t GroupMaskOf(uint32_t channel) const;
  /// Whether a group command fans out: bit 31 of the channel word, or a synchronised session.
  bool GroupMode(uint32_t channelWord) const;

  /// The machine in its first state, after the generation layer has made the records.
  void MachineCreate();
  /// Whether channel starts and stops go straight to the event-DMA path, past the machine.
  bool EventDmaPath() const;
  CSensorTuningParam* TuningOf(uint32_t channel) const;
  /// The crop option of the channel's configuration, as the tuning gives it.
  static void CropOptionFill(sDSCChannelInfo* info, CSensorTuningParam* tuning);
  /// The statistics' black level of each colour from the record's level.
  int StatBlackLevelSet(sDSCChannelInfo* info, CFEStat* stat) const;
  /// A statistics pipe's black-level and inverse corrections, for a module that asks for them.
  void StatBlackLevelInit(sDSCChannelInfo* info, CFEStat* stat) const;
  /// The Bayer processing's black level of each colour from the record's level.
  /// The Bayer processing's black level of each colour, in the order given.
  int BayerBlackLevelSet(sDSCChannelInfo* info, const std::array<uint32_t, 4>& colours) const;
  int LensShadingAbsent(uint32_t channel, uint32_t id) const;
  /// What is left of an operation of the algorithm control's processing blocks: -1.
  /// Gives the lens shading and the algorithm control where the frame lies in the calibration.
  void LensShadingCropSet(sDSCChannelInfo* info);
  int ProcessingAbsent(const char* operation) const;
  /// The image flow's adapters of the algorithm control, null while it has none.
  CAlgoControlBayerProc* BayerProc() const;
  CAlgoControlNoiClrProc* NoiClrProc() const;
  CAlgoControlBESProc* BESProc() const;
  /// The channel record and the generation-8 record of the current channel.
  sDSCChannelInfo* CurrentInfo() const;

  // The zoom's steps.
  sZoomMapContext ZoomContextOf(const sDSCChannelInfo* info) const;
  sZoomMapResult ZoomMap(const sDSCChannelInfo* info, uint16_t (&factors)[3], bool immediate,
                         bool perOutput) const;
  static void ZoomCropsStore(sDSCChannelInfo* info, const sZoomMapResult& map);
  void ZoomParamFill(const sDSCChannelInfo* info, const sZoomMapResult& map, bool flag,
                     bool immediate, uint16_t factor0, sZoomParam* param) const;
  /// Moves the statistics windows with the preview's crop; `cascadeSelected` maps output 1's crop
  /// out of output 0's scaled image first.
  int StatZoomFollow(sDSCChannelInfo* info, bool cascadeSelected);
  void ZoomWindowsPublish(const sDSCChannelInfo* info, const sZoomMapResult& map,
                          uint32_t mask) const;

  // The machine's handlers, on the current channel; `slot` is the slot of the event.
  int StartEvent(uint32_t slot);
  int StartEventDMA(uint32_t slot);
  int RawStartEvent(uint32_t slot);
  int StopEvent(uint32_t slot);
  int StartEventInRaw(uint32_t slot);
  int StartEventDual(uint32_t slot);
  int ContextSwitchEvent(uint32_t slot);
  int RawStartInOtherStreaming(uint32_t slot);
  int Standby2RawEvent(uint32_t slot);
  int RawStartInOtherStandby(uint32_t slot);
  int StopEventDual(uint32_t slot);
  int RawStartInStandbyOtherStreaming(uint32_t slot);
  static void ContextSwitchRejected(void* context, int result, uint32_t slot);

  // The twins of each handler, one for each slot, as the table names them.
  template <int (CDSControllerSule::*kHandler)(uint32_t), uint32_t kSlot>
  int Slot() {
    return (this->*kHandler)(kSlot);
  }
  template <uint32_t kSlot>
  static void Rejected(void* context, int result) {
    ContextSwitchRejected(context, result, kSlot);
  }
  template <int (CDSControllerSule::*kHandler)(uint32_t), uint32_t kSlot>
  static constexpr vrm::FSMTransitionAction kOn =
      vrm::FSMMethod<&CDSControllerSule::Slot<kHandler, kSlot>>;

  // The handlers as the table names them: each slot's twin of one handler.
  static constexpr vrm::FSMTransitionAction Ch0StartEvent = kOn<&CDSControllerSule::StartEvent, 0>;
  static constexpr vrm::FSMTransitionAction Ch1StartEvent = kOn<&CDSControllerSule::StartEvent, 1>;
  static constexpr vrm::FSMTransitionAction Ch0StartEventDMA =
      kOn<&CDSControllerSule::StartEventDMA, 0>;
  static constexpr vrm::FSMTransitionAction Ch1StartEventDMA =
      kOn<&CDSControllerSule::StartEventDMA, 1>;
  static constexpr vrm::FSMTransitionAction Ch0RawStartEvent =
      kOn<&CDSControllerSule::RawStartEvent, 0>;
  static constexpr vrm::FSMTransitionAction Ch1RawStartEvent =
      kOn<&CDSControllerSule::RawStartEvent, 1>;
  static constexpr vrm::FSMTransitionAction Ch0StopEvent = kOn<&CDSControllerSule::StopEvent, 0>;
  static constexpr vrm::FSMTransitionAction Ch1StopEvent = kOn<&CDSControllerSule::StopEvent, 1>;
  static constexpr vrm::FSMTransitionAction Ch0StartEventInRawCh1Event =
      kOn<&CDSControllerSule::StartEventInRaw, 0>;
  static constexpr vrm::FSMTransitionAction Ch1StartEventInRawCh0Event =
      kOn<&CDSControllerSule::StartEventInRaw, 1>;
  static constexpr vrm::FSMTransitionAction Ch0StartEventDual =
      kOn<&CDSControllerSule::StartEventDual, 0>;
  static constexpr vrm::FSMTransitionAction Ch1StartEventDual =
      kOn<&CDSControllerSule::StartEventDual, 1>;
  static constexpr vrm::FSMTransitionAction Ch0ContextSwitchEvent =
      kOn<&CDSControllerSule::ContextSwitchEvent, 0>;
  static constexpr vrm::FSMTransitionAction Ch1ContextSwitchEvent =
      kOn<&CDSControllerSule::ContextSwitchEvent, 1>;
  static constexpr vrm::FSMTransitionAction Ch0RawStartInCh1Event =
      kOn<&CDSControllerSule::RawStartInOtherStreaming, 0>;
  static constexpr vrm::FSMTransitionAction Ch1RawStartInCh0Event =
      kOn<&CDSControllerSule::RawStartInOtherStreaming, 1>;
  static constexpr vrm::FSMTransitionAction Ch0Standby2RawEvent =
      kOn<&CDSControllerSule::Standby2RawEvent, 0>;
  static constexpr vrm::FSMTransitionAction Ch1Standby2RawEvent =
      kOn<&CDSControllerSule::Standby2RawEvent, 1>;
  static constexpr vrm::FSMTransitionAction Ch0RawStartInS1Event =
      kOn<&CDSControllerSule::RawStartInOtherStandby, 0>;
  static constexpr vrm::FSMTransitionAction Ch1RawStartInS0Event =
      kOn<&CDSControllerSule::RawStartInOtherStandby, 1>;
  static constexpr vrm::FSMTransitionAction Ch0StopEventDual =
      kOn<&CDSControllerSule::StopEventDual, 0>;
  static constexpr vrm::FSMTransitionAction Ch1StopEventDual =
      kOn<&CDSControllerSule::StopEventDual, 1>;
  static constexpr vrm::FSMTransitionAction Ch0RawStartInS0R1Event =
      kOn<&CDSControllerSule::RawStartInStandbyOtherStreaming, 0>;
  static constexpr vrm::FSMTransitionAction Ch1RawStartInS1R0Event =
      kOn<&CDSControllerSule::RawStartInStandbyOtherStreaming, 1>;
  static constexpr vrm::CFSM::Callback Ch0ContextSwitchRejected = &Rejected<0>;
  static constexpr vrm::CFSM::Callback Ch1ContextSwitchRejected = &Rejected<1>;

  vrm::sFSM* fsmDSC = nullptr;
  /// The host's general-processing sessions, by index.
  static constexpr uint32_t kGeneralProcessSessions = 10;
  struct sGeneralProcessSession {
    uint32_t type;
    uint8_t active;
  } generalProcessSessions[kGeneralProcessSessions] = {};
  /// The general-process requests of strip sessions posted while their channel did not stream.
  uint32_t generalProcessRequests = 0;
  sDSCChannelInfoSule* suleInfo = nullptr;
  CAlgoControlBayerProc* bayerProc = nullptr;
  CAlgoControlNoiClrProc* noiClrProc = nullptr;
  uint32_t suleWord = 0;
  /// The channel that last started in each slot, which the dual handlers take as the other.
  uint32_t slotChannel[kSlots] = {};
  /// The channel of the last context-switch notification, and its parameters.
  uint32_t contextSwitchChannel_ = 0;
  sContextSwitchParams contextSwitchParams_ = {};

 private:
  /// The channel record of the slot's channel, or null.
  sDSCChannelInfo* SlotInfo(uint32_t slot) const;
  int StreamingModeSet(const sDSCChannelInfo* info, eStreamingMode mode) const;

  // The steps of a channel's set-up, start and stop.
  void FiltersTake(sDSCChannelInfo* info);
  static void SuleRecordInit(sDSCChannelInfoSule* sule);
  int NoiseFilterDefaultsSet(sDSCChannelInfo* info);
  /// Drops the channel from the active count and mask, once, while it is in the mask; whether it
  /// did.
  bool ActiveChannelDrop(uint32_t channel);
  static uint32_t StartEventOf(const sDSCChannelInfo* info);
  static uint32_t StopEventOf(uint32_t channel, bool standby);
  int MachineStart(sDSCChannelInfo* info);
  void SessionsEnd(sDSCChannelInfo* info);
  /// The lens-shading task at the flow's priority + 11 for the start; its priority before, or -1
  /// when there is nothing to put back.
  int ShadingPriorityRaise(const sDSCChannelInfo* info) const;
  void ShadingPriorityRestore(const sDSCChannelInfo* info, int previous) const;
  static constexpr int kShadingStartPriorityStep = 11;
  void PyramidRequest(sDSCChannelInfo* info);
  void TileBuffersRequest(sDSCChannelInfo* info);
  void SensorPowerOn(sDSCChannelInfo* info);
  void SensorPowerOff(sDSCChannelInfo* info);
  /// The configuration mode whose sensor noise model applies to the channel's configuration.
  static uint32_t SensorConfigModeOf(const sDSCChannelInfo* info);
  void PerformanceBlocksInit(sDSCChannelInfo* info);
  void LocalToneMappingTask(sDSCChannelInfo* info);
  static void ProjectorStartInit(sDSCChannelInfo* info);
  void MasterSlaveStart(sDSCChannelInfo* info);

  // What the steps ask of the statistics filter and the algorithm control: each fails while the
  // channel has none.
  CFEStat* StatOf(const sDSCChannelInfo* info) const;
  int CameraProcessingConfig(uint32_t channel);
  int StatStreamingSet(sDSCChannelInfo* info);
  int StatComponentEnable(sDSCChannelInfo* info, uint32_t component, bool on);
  int StatDefaultsApply(sDSCChannelInfo* info);
  void SensorNoiseModelsApply(sDSCChannelInfo* info);
  /// What a start does when the channel comes back from standby: its streaming mode, and the
  /// standby flag cleared; otherwise the configuration applied and the flow's channel started.
  int StartOrResume(sDSCChannelInfo* info, eStreamingMode resume, eStreamingMode flowMode);
  int NotBuilt(const char* operation) const;
  int NoFlow(const char* operation, uint32_t channel) const;
};

}  // namespace irisk
