// Algorithm control: one multi-channel filter, with its own task, that turns each camera frame into
// a programmed engine request. Per channel it queues frame requests from capture, runs them through
// a state machine (take an engine request, have the generation layer program every block, hand the
// frame to the video or still flow), takes the frame back when its statistics return, and keeps
// the results of the tone-mapping, white-balance, tone-curve, face-detection and vision filters
// for the frames that wait for them. Multi-pass frames run once per pass and multi-step frames once
// per step, each with its own engine request.
//
// The class is abstract: the generation layer derives from it, fills the pure operations (its
// drivers, the per-block programming, the engine requests, statistics processing) and is the
// class that the image flow makes, as "AlgoCtrl" with queue depth 16. Only the filter's task
// touches a channel's state; other tasks post commands, channel starts and stops, or messages on
// the pins. `IsChannelStarted` is the one value they read.
//
// Pins: input (channel, port, type) with the types and ports of eCAlgoControlInputPin; output
// (channel, 0, type) with eCAlgoControlOutput. They are bound with BindInput and BindOutput.
#pragma once

#include <cstdint>

#include "irisk/algo/algo_control_channel.h"
#include "irisk/algo/algo_control_commands.h"
#include "irisk/algo/algo_control_stats.h"
#include "irisk/algo/algo_control_types.h"
#include "irisk/records/ms_mbnr_config.h"
#include "irisk/stats/CLuxAdaptiveController.h"
#include "vrm/io/CMultiFilter.h"
#include "vrm/pools/pooled.h"

namespace vrm {
class CBufferPoolStatic;
struct sCFSMElem;
}  // namespace vrm

namespace irisk {

class AlgoMisc;
class CISPFEStatsDrvWexa;
struct _FE_3A_Stats_Wexa;
class CDistDrv;
class CHostMetaBuffer;
class CIspEngineClient;
enum eCFEStatComponent : uint32_t;
struct sGdcCfg;
struct sMetaAlgoInputs;
struct sMetaData;
struct sFrameExtraInfo;
struct sCFEStatPixelFilterSelect;
struct _sROIInfoNode;
struct sLTMMetaDataBuffer;

class CAlgoControl : public vrm::CMultiFilter {
 public:
  /// The state machine's table; the generation layer's channels run the same one.
  static const vrm::sCFSMElem channelFSMDefinition[];

  CAlgoControl(const char* name, vrm::CObject* parent, int priority, uint64_t queueDepth,
               uint64_t channelCount);
  ~CAlgoControl() override;

  void Info() const override;

  /// Input pin arithmetic over the filter's geometry; a geometry of 0 channels gives 0.
  uint64_t PinIndexGet(uint64_t channel, uint64_t port, uint64_t type) const override;
  uint64_t PinChannelGet(uint64_t pin) const override;
  uint64_t PinDirectionGet(uint64_t pin) const override;
  uint64_t PinTypeGet(uint64_t pin) const { return PinNumberGet(pin); }
  /// Output pin index: type + 18 x channel.
  static uint64_t OutputPinIndexGet(uint64_t channel, uint64_t type) {
    return type + kAlgoControlOutputTypes * channel;
  }

  /// Starts or stops the channel's pins and its machine, through the filter's task. A stop that
  /// is not acknowledged in time warns and dumps the filter; its result is returned.
  virtual int ChannelStart(uint64_t channel);
  virtual int ChannelStop(uint64_t channel, int timeout = vrm::kForever);
  /// Read by other tasks without a lock.
  bool IsChannelStarted(uint64_t channel) const {
    return channel < channelCount_ && descriptors_[channel].chStarted != 0;
  }

  /// Marks the results (`mp_data` bits) that nothing on the channel produces, or, with `absent`
  /// false, that something does again; the other results keep their mark. A pass of a multi-pass
  /// frame that would wait for an absent one takes it as already there. Called while the channel
  /// is stopped.
  void AbsentResultsSet(uint64_t channel, uint32_t results, bool absent);

  uint64_t ChannelCountGet() const { return channelCount_; }
  uint64_t QueueDepthGet() const { return queueDepth_; }
  sAlgoControlChDescr* DescriptorGet(uint64_t channel) {
    return channel < channelCount_ ? &descriptors_[channel] : nullptr;
  }
  const sAlgoControlChDescr* DescriptorGet(uint64_t channel) const {
    return channel < channelCount_ ? &descriptors_[channel] : nullptr;
  }
  /// What the flows signal once for each frame message they take; the generation layer hands it to
  /// them with the engine request.
  vrm::Semaphore FlowAckSemaphoreGet() const { return flowAckSemaphore_; }
  /// How long the task waits for that signal before it gives the frame up as taken.
  static constexpr int kFlowAckTimeout = 3000;  // ticks; ours
  /// The machine's resting state.
  eCAlgoControlChState ChannelStateGet(uint64_t channel) const;

  // Senders: each posts one command to the filter's task and waits for it. A command that the
  // filter refuses (a channel beyond the filter, say) returns -1 and changes nothing.
  int PropertyWrite(uint64_t channel, uint32_t property, uint32_t value);
  int PropertyRead(uint64_t channel, uint32_t property, uint32_t* value);
  /// Sends the frame that waits for it on; returns once that frame's statistics are back.
  int ReProcessingGo(uint64_t channel);
  /// Returns once the frames sent to the flows have come back, or one reaches the frame on which
  /// the last output change took effect.
  int WaitOutputStreamChangeReady(uint64_t channel);
  /// Binds the channel to its flows and engine client and has its drivers made.
  int DownstreamInit(uint64_t channel, CFlowControl* video, CFlowControl* still,
                     CIspEngineClient* client);
  /// Makes the channels of `mask` the synchronised group; 0 ends it.
  int MSControlEnable(uint32_t mask);
  int Reset(uint64_t channel);
  int ComponentEnable(uint64_t channel, int32_t component, bool enable, bool flag);
  int ComponentRegionSet(uint64_t channel, int32_t component, const sBTRect* region, bool flag);
  /// Suspends face-detection programming on every channel.
  int FDSuspend(bool suspend);

  // Statistics. The senders of the statistics commands (algo_control_stats.h): each posts its
  // command for `block` of `channel` and waits; the handler's results come back in `arguments`.
  // A command that the filter refuses (a block above 1, a window beyond its table, a block driver
  // that the channel does not have) returns -1 and changes nothing.
  template <typename Arguments>
  int StatCmd(int32_t type, uint64_t channel, uint8_t block, Arguments* arguments,
              bool apply = true) {
    sStatCmd<Arguments> command = {{channel, static_cast<uint8_t>(apply ? 1 : 0), block, {}},
                                   *arguments};
    const int result = CmdCall(type, &command);
    *arguments = command.args;
    return result;
  }
  /// Marks the block in use by the channel, or not.
  int StatEnable(uint64_t channel, uint8_t block, bool enable);
  // The other statistics senders, by command: the arguments after the channel and block are the
  // statistics filter's (CFEStat); a trailing `apply` travels as the record's apply flag, and a
  // query's result is copied out after the wait.
  int AEPixelThresholdSet(uint64_t ch, uint8_t block, uint32_t low, uint32_t high, bool apply);
  int AEWindowSet(uint64_t ch, uint8_t block, int window, const sBTRect* rect, bool apply);
  int AEWindowGet(uint64_t ch, uint8_t block, int window, sBTRect* rect);
  int AEWindowEnable(uint64_t ch, uint8_t block, int window, bool enable, bool apply);
  int AFPixelThresholdSet(uint64_t ch, uint8_t block, uint32_t low, uint32_t high, bool apply);
  int AFWindowSet(uint64_t ch, uint8_t block, int window, const sBTRect* rect, bool apply);
  int AFWindowGet(uint64_t ch, uint8_t block, int window, sBTRect* rect);
  int AFWindowEnable(uint64_t ch, uint8_t block, int window, bool enable, bool apply);
  int AFWindowsSet(uint64_t ch, uint8_t block, const sCFEStatAFWindowsSet* windows, bool apply);
  int AWBWindowSet(uint64_t ch, uint8_t block, int window, const sBTRect* rect, bool apply);
  int AWBWindowGet(uint64_t ch, uint8_t block, int window, sBTRect* rect);
  int AWBWindowEnable(uint64_t ch, uint8_t block, int window, bool enable, bool apply);
  int StatDPRConfig(uint64_t ch, uint8_t block, eFEStatsChannel channel, uint8_t first,
                    uint16_t second, bool apply);
  int StatComponentRegionSet(uint64_t ch, uint8_t block, eCFEStatComponent component,
                             const sBTRect* rect, bool apply);
  int StatComponentRegionGet(uint64_t ch, uint8_t block, eCFEStatComponent component,
                             sBTRect* rect);
  int StatComponentEnable(uint64_t ch, uint8_t block, eCFEStatComponent component, bool enable,
                          bool apply);
  int AWBAEPixelFilterSel(uint64_t ch, uint8_t block, uint32_t window,
                          const sCFEStatPixelFilterSelect* select, bool apply);
  int StatTilePixelFilterSel(uint64_t ch, uint8_t block, const sCFEStatPixelFilterSelect* select,
                             bool apply);
  int StatTileIntervalSet(uint64_t ch, uint8_t block, uint16_t x, uint16_t y, bool apply);
  int StatConfigGet(uint64_t ch, uint8_t block, sCFEStatConfig* config);
  int StatLSCConfig(uint64_t ch, uint8_t block, const sCLSCConfig* config, bool apply);
  int PixelFilterConfig(uint64_t ch, uint8_t block, const sCFEStatPixelFilterConfig* config);
  int StatBLCConfig(uint64_t ch, uint8_t block, eColorChannel channel, uint16_t gain,
                    uint32_t blackLevel1, uint32_t blackLevel2, uint32_t clip1, uint32_t clip2,
                    uint32_t whiteLevel, uint16_t bitDepth);
  int StatIBLCConfig(uint64_t ch, uint8_t block, eColorChannel channel, uint16_t gain,
                     uint32_t offset1, uint32_t offset2, uint32_t clip1, uint32_t clip2);
  int StatAFIBLCConfig(uint64_t ch, uint8_t block, eColorChannel channel, uint16_t gain,
                       uint32_t offset1, uint32_t offset2, uint32_t clip1, uint32_t clip2);
  int StatCSCConfigSet(uint64_t ch, uint8_t block, const sFEStatCSCConfig* config);
  int StatCSCConfigGet(uint64_t ch, uint8_t block, sFEStatCSCConfig* config);
  int StatCSC2ConfigSet(uint64_t ch, uint8_t block, const sFEStatCSC2Config* config);
  int StatCSC2ConfigGet(uint64_t ch, uint8_t block, sFEStatCSC2Config* config);
  int StatColorHistConfigSet(uint64_t ch, uint8_t block, const sFEStatColorHistConfig* config);
  int StatColorHistConfigGet(uint64_t ch, uint8_t block, sFEStatColorHistConfig* config);
  int StatCSCGammaSet(uint64_t ch, uint8_t block, const uint16_t* table, uint16_t count);
  int StatHist0ConfigSet(uint64_t ch, uint8_t block, const sCFEStatHist0Config* config);
  int StatHist0ConfigGet(uint64_t ch, uint8_t block, sCFEStatHist0Config* config);
  int StatHist1ConfigSet(uint64_t ch, uint8_t block, const sCFEStatHist1Config* config);
  int StatHist1ConfigGet(uint64_t ch, uint8_t block, sCFEStatHist1Config* config);
  int StatPixelOutputConfig(uint64_t ch, uint8_t block, eFEStatsPixelOutputDest destination,
                            eFEStatsPixelOutputSrc source);
  int StatInputSizeConfig(uint64_t ch, uint8_t block, uint32_t width, uint32_t height);
  int StatColorHistCapture(uint64_t ch, uint8_t block, uint32_t* target);
  int AF4FDWindowSet(uint64_t ch, uint8_t block, uint16_t window, uint16_t scale, bool apply);
  int AF4FDEnableSet(uint64_t ch, uint8_t block, bool enable, bool apply);
  int AFFloatingWindowSet(uint64_t ch, uint8_t block, uint16_t windowMask, bool apply);
  int StatCropScaleWindowSet(uint64_t ch, uint8_t block, uint16_t shiftX, uint16_t shiftY,
                             const sBTRect* window, bool apply);
  int AF2DFilterCoefSet(uint64_t ch, uint8_t block, eFEAF2DFitlerColorSpace space, uint16_t value,
                        const int16_t* coefficients);
  int AF2DFilterCoefGet(uint64_t ch, uint8_t block, eFEAF2DFitlerColorSpace space, uint16_t value,
                        int16_t* coefficients);
  int AFHorzFiltCoefSet(uint64_t ch, uint8_t block, const int16_t* coefficients);
  int AFHorzFiltEnableSet(uint64_t ch, uint8_t block, bool f0, bool f1, bool f2, bool f3);
  int AFHorzFiltSumModeSet(uint64_t ch, uint8_t block, uint16_t windows, bool m0, bool m1, bool m2,
                           bool m3);
  int AFHorzFiltThdSet(uint64_t ch, uint8_t block, uint16_t t0, uint16_t t1, uint16_t t2,
                       uint16_t t3);
  int StatThumbnailConfigSet(uint64_t ch, uint8_t block, const sCFEStatThumbnailConfig* config,
                             bool apply);
  int StatThumbnailDownsampleSet(uint64_t ch, uint8_t block, uint16_t x, uint16_t y, bool apply);
  int StatLocalhistConfigSet(uint64_t ch, uint8_t block, const sCFEStatLocalhistConfig* config,
                             bool apply);
  int AFWindow4BracketCaptureSet(uint64_t ch, uint8_t block, int window, const sBTRect* rect,
                                 bool apply);
  int AFWindow4BracketCaptureConfigured(uint64_t ch, uint8_t block, bool apply);
  int FPNSConfigSet(uint64_t ch, uint8_t block, const sCFEStatFPNSConfig* config, bool apply);
  int FPNSSizeSet(uint64_t ch, uint8_t block, const sBTRect* rect, const sCFEStatFPNSSize* size,
                  bool apply);
  int StatLocalHistMetaDataEnable(uint64_t ch, uint8_t block, bool enable);
  int StatSlinMemSet(uint64_t ch, uint8_t block, const uint32_t* table, uint16_t count,
                     uint16_t address);
  int OutputStatsConfig(uint64_t ch, uint8_t block, const sCFEStatsOutConfig* config, bool apply);
  int StatDecimationConfig(uint64_t ch, uint8_t block, uint8_t x, uint8_t y);
  int StatDecimationClipPreserveSet(uint64_t ch, uint8_t block, bool preserve);
  int AFBayerYSumModeSet(uint64_t ch, uint8_t block, uint16_t windowMask, uint8_t mode,
                         uint8_t mode2);
  int AFSumEnableSet(uint64_t ch, uint8_t block, bool enable);
  int AFSum2EnableSet(uint64_t ch, uint8_t block, bool enable);
  int AFCountValidPixEnableSet(uint64_t ch, uint8_t block, bool enable);
  int AFCamYSumModeSet(uint64_t ch, uint8_t block, uint16_t windowMask, uint8_t mode,
                       uint8_t mode2);
  int AFCamYOutputFunctionSet(uint64_t ch, uint8_t block, uint8_t a0, uint8_t b0, uint8_t c0,
                              uint8_t d0);
  int AFBayerYOutputFunctionSet(uint64_t ch, uint8_t block, uint8_t a0, uint8_t b0, uint8_t c0,
                                uint8_t d0, uint8_t e0, uint8_t f0);
  int StatPDPInfoSet(uint64_t ch, uint8_t block, const PDAF::Sensor& sensor);
  int StatZoomUpdate(uint64_t ch, uint8_t block, uint16_t cropFirst, uint16_t cropSecond,
                     const sCFEStatZoomRect* crop, uint16_t tileIntervalH, uint16_t tileIntervalV,
                     const sCFEStatZoomRect* tiles, const sCFEStatZoomRect* afTiles,
                     const sCFEStatZoomRect* histogram, const sCFEStatZoomRect* thumbnail,
                     uint16_t thumbnailDsX, uint16_t thumbnailDsY);
  int RawAvgModeEnable(uint64_t ch, uint8_t block, bool enable);
  int AF4FDSourceSet(uint64_t ch, uint8_t block, bool useOther, uint64_t channel, bool apply);
  int AF4FDSourceGet(uint64_t ch, uint8_t block, uint64_t* channel, bool apply);
  int StatTileSetup(uint64_t ch, uint8_t block, uint16_t intervalX, uint16_t intervalY,
                    const sBTRect* region, bool apply);
  int StatAFTileSetup(uint64_t ch, uint8_t block, const sBTRect* region, bool apply);
  /// The block's statistics header, and its front-end statistics driver; null when absent.
  _FE_3A_Stats_Wexa* StatHeader(uint64_t channel, uint64_t block);
  CISPFEStatsDrvWexa* StatDriver(uint64_t channel, uint64_t block);
  /// Lays out the statistics buffer behind the block's header and keeps its size.
  virtual void StatHdrBufferFill(uint64_t channel, uint64_t block);
  /// The main area's room and what the hardware packs into it.
  virtual void UpdateMiscStatDMASize(uint64_t channel, uint64_t block);
  /// The tile grid's origin, read back from the driver, into the header.
  void StatHdrTileOffsetUpdate(uint64_t channel, uint64_t block);
  /// Mode 2 BT.709 limited range, 1 BT.601 limited range, any other BT.601 full range.
  static void MapColorRange(eCIspVOutputColorRangeModes mode, sCLRProcColorRangeSetting* setting);
  /// Moves a full-frame rectangle into the block's crop and clips it there.
  void AdjustWindowForPreISPCrop(uint64_t channel, uint64_t block, const sBTRect* in, sBTRect* out);
  /// The AF tile area in statistics pixels; 0xFFFFFFFF, outputs untouched, when it is empty.
  uint32_t GetAdjustedPreISPCropInput(uint64_t channel, uint64_t block, uint32_t* x, uint32_t* y,
                                      uint32_t* width, uint32_t* height);
  /// Places and programs AF window `window` (margins of 12 columns and 58 rows) or AWB window
  /// `window` (unclamped) from a full-frame rectangle, and writes its header fields.
  void ConfigAFWindow(uint64_t channel, uint64_t block, uint16_t window, const sBTRect* rect);
  void ConfigAWBWindow(uint64_t channel, uint64_t block, uint16_t window, const sBTRect* rect);
  /// Keeps and programs AF window `window`, and keeps the dense AF area in step with it.
  virtual void UpdateAFWindow(uint64_t channel, sBTRect rect, int32_t window, uint8_t block);
  // The per-frame statistics windows: a floating AF window, the AF windows of a bracket capture
  // with their save and restore, and the two AWB windows around the face box.
  void ConfigAF4Floating(uint64_t channel, uint64_t block, const sBTRect* rect);
  void ConfigAFWindow4BracketCapture(uint64_t channel, uint64_t block, const sMetaData* metadata);
  void RestoreAFStatWindows(uint64_t channel, uint64_t block);
  void ConfigAWBWindow4FD(uint64_t channel, uint64_t block);
  // The windows that follow the primary face: the face AF window with its size hysteresis, the
  // dense AF tiles around it on channels 0 and 1, and the face box of the AWB windows.
  void UpdateAFFD(const sMetaData* metadata, uint64_t channel, uint64_t block);
  void ConfigAFWindow4FD(uint64_t channel, uint64_t block, const sMetaData* metadata);
  void ProcessAWBFDInput(uint64_t block, const sMetaData* metadata);

  // Feature switches, vision outputs, manual control.
  int VisionResEnable(uint64_t channel, bool enable, uint32_t id);
  int VisionResCropSet(uint64_t channel, const sBTRect* crop, uint32_t id);
  int VisionResSizeSet(uint64_t channel, uint16_t width, uint16_t height, uint32_t id);
  int PDEEnable(uint64_t channel, bool preview, bool still);
  int SuspendAWB(uint64_t channel, bool suspend);
  int SlaveCameraProcessingConfig(uint64_t channel, uint32_t mode);
  int CameraProcessingConfig(uint64_t channel, uint32_t mode);
  int FocusPixelEnable(uint64_t channel, bool e0, bool e1, bool e2, bool e3, bool e4, bool e5,
                       bool e6);
  int RawPDPEnable(uint64_t channel, uint8_t enable);
  int KeyPointConfigSet(uint64_t channel, uint16_t param0, uint16_t param1, uint16_t stepX,
                        uint16_t stepY);
  int KeyPointEnableSet(uint64_t channel, bool enable);
  int KeyPointConfigGet(uint64_t channel, uint16_t* param0, uint16_t* param1, uint16_t* stepX,
                        uint16_t* stepY);
  int KeyPointEnableGet(uint64_t channel, bool* enable);
  int SetMetaDataRequired(uint64_t channel, uint32_t item, bool required, uint32_t useCase);
  int ManualControlEnable(uint64_t channel, uint32_t type, uint32_t mode);
  /// The pointers of these stay valid until the sender returns; the handler reads through them.
  int ManualControlConfigWB(uint64_t channel, const uint16_t* gains, bool secondSet);
  int ManualControlConfigCCM(uint64_t channel, const int16_t* matrix);
  int ManualControlConfigGTC(uint64_t channel, const uint16_t* curve);
  int ManualControlConfigLTM(uint64_t channel, bool flag, uint16_t count, const uint16_t* data);
  int ManualControlConfigLTMGTC(uint64_t channel, const uint16_t* curve);
  int BracketingTuningSet(uint64_t channel, const sCIspBracketingTuningInfo* info);
  int AEMasterSlaveRatioSet(uint64_t channel, float ratio);
  int VIOEnable(uint64_t channel, bool enable);

  // Raw processing.
  int DPCEnable(uint64_t channel, bool enable, bool flag);
  int DefectivePixelTableConfig(uint64_t channel, const void* table, uint32_t size, uint32_t type,
                                uint32_t tag);
  int BLCConfig(uint64_t channel, uint32_t colour, uint16_t gain, uint32_t black0, uint32_t black1,
                uint32_t level3, uint32_t white, uint16_t bits);
  int RNFEnable(uint64_t channel, bool enable, bool flag);
  int RNFOptCenterSet(uint64_t channel, uint16_t x, uint16_t y);
  int RNFRadiusScaleSet(uint64_t channel, uint16_t scale);
  int RNFBinningModeSet(uint64_t channel, uint8_t h, uint8_t v);
  int RNFKnobGainAdaptationEnable(uint64_t channel, bool enable);
  int RNFKnobGainAdaptationTableSet(uint64_t channel, uint16_t count, const uint16_t* gains,
                                    const uint8_t* knobs);
  int RNFKnobGainAdaptationTableGet(uint64_t channel, uint16_t* count, uint16_t* gains,
                                    uint8_t* knobs);
  int RNFRadialGainsInit(uint64_t channel, const uint16_t* gains);
  int RNFKnobSet(uint64_t channel, uint8_t knob);
  int RNFKnobGet(uint64_t channel, uint8_t* knob);
  int RNFStrengthSet(uint64_t channel, uint8_t strength, uint32_t useCase);
  int RNFStrengthGet(uint64_t channel, uint8_t& strength, uint32_t useCase);
  int HREnable(uint64_t channel, bool enable, uint32_t useCase);
  int FSCLCropSet(uint64_t channel, const sBTRect* crop);
  int FSCLOutputSizeSet(uint64_t channel, uint16_t width, uint16_t height);
  /// `sensor` is the phase-detection library's 40-byte sensor description.
  int PDAFSensorSet(uint64_t channel, const void* sensor);
  int PDCRawEnable(uint64_t channel, bool a, bool b);
  int FPCDataEnable(uint64_t channel, bool a, bool b);

  // Lens shading and adaptive shading.
  // The host's message of `length` bytes is copied before the sender returns; a configuration
  // whose gains would lie outside it is refused and the previous one kept.
  int LsParamsFullImageSet(uint64_t channel, const void* config, uint32_t length);
  int FlashLsParamsFullImageSet(uint64_t channel, const void* config, uint32_t length);
  int LSParamsCroppedImageSet(uint64_t channel, const void* params);
  int LensShadingModeSet(uint64_t channel, uint32_t mode);
  int ALSEnableSet(uint64_t channel, bool enable, uint32_t method);
  int ALSCOperationModeSet(uint64_t channel, uint32_t mode);
  int ALSPolynomialTableSet(uint64_t channel, uint8_t row, uint8_t count, uint32_t value,
                            const int64_t* coefficients);
  int ALSTestPatternSet(uint64_t channel, uint32_t pattern, bool flag);
  int ALS2ProfileSet(uint64_t channel, const void* profile);
  int ALSFastmodeEnable(uint64_t channel, bool enable);
  int FlashLSCEnable(uint64_t channel, bool enable);
  int SBSEnable(uint64_t channel, bool enable);

  // Noise reduction, temporal filter, sharpening.
  int DualRsclEnable(uint64_t channel, bool a, bool b);
  int MBNREnable(uint64_t channel, uint32_t mode, bool chEn, uint32_t useCase);
  int MBNRConfig(uint64_t channel, uint8_t luma, uint8_t chroma, uint8_t level, uint32_t useCase);
  /// `info` gets the use case's 16 bytes.
  int MBNRConfigGet(uint64_t channel, uint32_t useCase, void* info);
  int MsMBNRM$ConfigGet(uint64_t channel, uint32_t a, uint32_t b, uint32_t levels,
                        sMsMbnrM$ConfigInfo* info);
  int TFConfig(uint64_t channel, uint16_t s0, uint16_t s1, bool configSwitch, bool flag);
  int BufConfig(uint64_t channel, void* buffer0, uint32_t size0, void* buffer1, uint32_t size1,
                uint16_t width, uint16_t height, uint16_t stride, uint32_t format, bool flag);
  int TFEnable(uint64_t channel, bool enable, bool flag);
  int TFTNRAverageEnable(uint64_t channel, uint32_t enable, uint32_t mode);
  int TFTNRAverageFrameCountSet(uint64_t channel, uint32_t count);
  int SHKnobSet(uint64_t channel, uint8_t knob, uint32_t useCase);
  int SHKnobGet(uint64_t channel, uint8_t* knob, uint32_t useCase);
  int NFKnobSet(uint64_t channel, uint8_t knob);
  int NFKnobGet(uint64_t channel, uint8_t* knob);
  int CNFKnobSet(uint64_t channel, uint8_t knob);
  int CNFKnobGet(uint64_t channel, uint8_t* knob);
  int CNFEnable(uint64_t channel, bool enable, bool alt);
  int SubBlockLock(uint64_t channel, int32_t component, bool lock, bool flag);
  int CTFParamSet(uint64_t channel, const uint32_t* a, const uint32_t* b, const uint32_t* c,
                  const uint32_t* d);
  int LCEKnobSet(uint64_t channel, uint8_t knob, uint32_t useCase);
  int LCEKnobGet(uint64_t channel, uint8_t* knob, uint32_t useCase);

  // Lux adaptation.
  int LuxAdaptationSuspend(uint64_t channel, eLATableID id);
  int LuxAdaptationResume(uint64_t channel, eLATableID id);
  int LuxAdaptationTableSet(uint64_t channel, eLATableID id, const sLATable* table,
                            const sLATableBias* bias);
  int LuxAdaptationTableGet(uint64_t channel, eLATableID id, sLATable* table, sLATableBias* bias);
  int LuxAdaptationInputModeSet(uint64_t channel, eLuxScale scale);
  int LuxAdaptationInputModeGet(uint64_t channel, eLuxScale* scale);
  int LuxAdaptationOpModeSet(uint64_t channel, eLATableID id, uint32_t mode);

  // Colour, tone mapping, histograms and thumbnails.
  int GammaMemAccess(uint64_t channel, uint16_t* table, uint16_t start, uint16_t read,
                     uint16_t count, bool select, bool flag);
  int CSCCoefficientsSet(uint64_t channel, const int16_t* coefficients, uint32_t flow, bool flag);
  /// `settings` is the 48-byte colour-conversion record.
  int CSCConfigSet(uint64_t channel, const void* settings, uint32_t flow, bool flag);
  int ThumbnailConfigSet(uint64_t channel, const sCLRProcHITHThumbnailConfig* config, bool flag);
  int LTMGridConfig(uint64_t channel, int32_t a, int32_t b, uint16_t c, uint16_t d, bool flag);
  int LTMRGBToneCurveEnable(uint64_t channel, bool enable);
  int LTMCompGainConfig(uint64_t channel, uint16_t a, uint16_t b, bool flag);
  int LTMProcModeSet(uint64_t channel, uint32_t mode);
  int HITHBufferSizeGet(uint64_t channel, uint32_t* size);
  int SqrtToneCurveEnable(uint64_t channel, bool enable);
  int ClrProcOutputFormatSet(uint64_t channel, uint32_t format, bool compressed);
  int ClrProcCropSet(uint64_t channel, const sBTRect* crop, uint32_t flow);
  int ClrProcOutputEnable(uint64_t channel, bool enable, uint32_t value);
  int ClrProcOutputZoomUpdate(uint64_t channel, bool update);
  int LTMMetaDataConfig(uint64_t channel, bool enable);

  // Back-end outputs, scaler, geometric correction.
  int BESOutputValidRectGet(uint64_t channel, const sAlgoCtrlBESOutputValidRectGetConfig& config,
                            sCIspRect& rect);
  int OutputSizeSet(uint64_t channel, uint16_t width, uint16_t height, uint16_t extra,
                    uint16_t bufferWidth, uint16_t bufferHeight, uint32_t output);
  int OutputFormatSet(uint64_t channel, uint32_t format, uint32_t pack, uint32_t output, bool flag);
  int ScalerCropSet(uint64_t channel, const sBTRect* crop, uint32_t output);
  int ChromaSampleOffsetSet(uint64_t channel, uint8_t h, uint8_t v, uint32_t output);
  int Zoom1xCropSet(uint64_t channel, const sBTRect* crop, uint8_t index);
  int ScalerSharpnessKnobSet(uint64_t channel, uint8_t knob);
  int ScalerSharpnessKnobGet(uint64_t channel, uint8_t* knob);
  int OutputStreamEnable(uint64_t channel, uint32_t output, bool enable, uint32_t frame);
  /// The channel is the second argument.
  int InterleaveSet(uint32_t enable, uint32_t channel);
  int AuxSclPyrConfig(uint64_t channel, bool enable, bool flag, uint32_t levels);
  /// Returns the handler's status: 0, or -1 with a size of 0 x 0 when no output is on.
  int PYRVIOOutputConfig(uint64_t channel, sPyrVioOutputConfigInfo* info, uint16_t scale);
  /// Returns the handler's status: -1 when a GDC switch is asked for without a calibration.
  int TileGDCEnable(uint64_t channel, bool a, bool b, bool c, bool d);
  int TileGDCStrengthSet(uint64_t channel, float s0, float s1);
  int MaxGDCStrengthGet(uint64_t channel, const sAlgoCtrlMaxGDCStrengthGetConfig& config,
                        float& strength);
  int BesVirtualOutputCropSet(uint64_t channel, sCIspRect rect, bool enable);
  int AuxSclCascadeEnable(uint64_t channel, bool enable);
  int YUVReplayEnable(uint64_t channel, bool enable);
  /// Returns the line count (0 when the command is refused).
  uint32_t MaxInputTileLinesGet(uint64_t channel, uint32_t extra);

  // Face detection.
  int FDEnable(uint64_t channel, bool enable);

  // Per-frame set-up, in the generation layer's order: the miscellaneous values, then (after the
  // statistics set-up) the image sizes, and near the end the host metadata.
  virtual void MiscSetup(uint64_t channel, vrm::CBuffer* input, vrm::CBuffer* hostMeta,
                         const sFrameExtraInfo* extra);
  virtual void ImageSizeSetup(uint64_t channel, vrm::CBuffer* input, vrm::CBuffer* output,
                              const sFrameExtraInfo* extra);
  virtual void UpdateHostMetaData(uint64_t channel, vrm::CBuffer* input, vrm::CBuffer* hostMeta,
                                  const sFrameExtraInfo* extra);
  /// Copies a slave camera's values into the slave-record table of the master's host metadata.
  virtual void FillSlaveMetaData(vrm::CBuffer* master, vrm::CBuffer* slave,
                                 const sFrameExtraInfo* extra, uint64_t slaveChannel);
  virtual void CopySidebandToHostMetadata(const void* /*payload*/, void* /*section*/) {}
  /// The control region of the histogram and thumbnail statistics; always 1.
  int GetControlRoiForHith(const sMetaData* metadata, const sAlgoControlChDescr* descriptor,
                           sBTRect rect, sBTRect* out, bool useMsSize);
  virtual void ComputeSlaveStillLTMSizeGridInfo(uint64_t master, uint64_t slave,
                                                sMetaData* metadata, sBTRect* rect,
                                                uint16_t* blockWidth, uint16_t* blockHeight,
                                                int32_t* startX, int32_t* startY);
  virtual void ComputeSlavePreviewLTMSizeGridInfo(uint64_t master, uint64_t slave,
                                                  sMetaData* metadata);
  /// The raw format of a metadata format code; -1 for a code without one.
  static int32_t RawFormatOf(uint32_t code);
  /// Whether 250 ms have passed since `*stamp` (ISP time code); restamps it when they have.
  static bool RefreshDue(uint32_t now, uint32_t* stamp);
  /// A rectangle of the virtual-crop space in the front scaler's output.
  static sBTRect VirtualCropScaled(const sAlgoControlChDescr& d, const sBTRect& r);
  /// The rectangle shrunk by 1.1 about its centre, when the channel's outputs are.
  static sBTRect Shrunk(const sAlgoControlChDescr& d, const sBTRect& r);
  /// `a` clipped to `b`; rectangles that do not meet give an empty one.
  static void FindCommonRect(const sBTRect& a, const sBTRect& b, sBTRect* out);

  // Per-frame analysis.
  int GenerateLuxAdaptiveParams(sAlgoControlChDescr* descriptor, const sMetaData* metadata);
  /// The back-end scaler that serves the output.
  static uint32_t GetOuputScaler(eBackEndOutput output);
  /// The temporal filter's averaging table: weight n / (n + 1) in 0.16 fixed point.
  static void MakeAverageMotiontable(uint16_t* table, uint32_t count, uint32_t n);
  /// How many times (0 to 3) the rectangle is halved to come closest to the target size.
  virtual uint32_t GetKeySubsampleFactor(const sBTRect& rect, const sAlgoCtrlVisionParam& param);
  /// The raster order of two defective-pixel entries (13-bit x, then 13-bit y).
  static int32_t CompareAddr2(const uint32_t* a, const uint32_t* b);
  virtual void ComputerFrameCmpnM$Config(uint32_t a, uint32_t b, sFrameCompanionM$ConfigInfo* out,
                                         eFlowBaseFrameCompanionGroupID group, uint32_t c,
                                         uint32_t unused);
  void UpdateGDCMetaInfo(uint64_t channel, const sMetaData* metadata, sBTRect crop, uint32_t a,
                         uint32_t b);
  /// 0 to 1, or -1 for a channel without a model.
  float CalculateHDRScore(uint64_t channel, const uint32_t (*hist)[256]);
  /// 0 or 1, or -1 for a channel without parameters.
  int CalculateHDRShadowScore(uint64_t channel, const void* ae, const uint32_t (*hist)[256],
                              float a, float b, float c);
  static const sCFEStatPixelFilterSelect* GetPixelFilterSeletionConfig(
      uint64_t channel, e3AControlPixelFilterUsage usage);

  // Parameters.
  virtual void ParamReset(uint64_t channel);
  void StatsParamReset(uint64_t channel);
  void ResetDecimationSetting(uint64_t channel, uint64_t block);
  virtual void SetMultiPassDataDependency();

 protected:
  // The framework's handlers.
  void Started() override {}
  void Stopped() override {}
  void ChannelStarted(uint64_t channel) override;
  void ChannelStopped(uint64_t channel) override;
  void BufferProcessor(uint64_t pin, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                       void* payload) override;
  void DataProcessor(uint64_t pin, uint64_t length, void* payload) override;
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override;
  int SignalProcessor(vrm::Semaphore signal) override;

  // The handlers that a generation layer may replace; each takes its command's block.
  virtual int CmdBESOutputValidRectGet(void* block);
  virtual int CmdCameraProcessingConfig(void* block);
  virtual int CmdDualRsclEnable(void* block);
  virtual int CmdMBNREnable(void* block);
  virtual int CmdMBNRConfig(void* block);
  virtual int CmdMBNRConfigGet(void* block);
  virtual int CmdRNFStrengthSet(void* block);
  virtual int CmdRNFStrengthGet(void* block);
  virtual int CmdBracketingTuningSet(void* block);
  virtual int CmdBracketingTuningGet(void* block);
  virtual int CmdMsMBNRM$ConfigGet(void* block);
  virtual int CmdAuxSclPyrConfig(void* block);
  virtual int CmdPyrVIOOutputConfigGet(void* block);
  virtual int CmdClrProcOutputFormatSet(void* block);
  virtual int CmdClrProcCropSet(void* block);
  virtual int CmdClrProcOutputEnable(void* block);
  virtual int CmdClrProcOutputZoomUpdate(void* block);
  virtual int CmdLTMRGBToneCurveEnable(void* block);
  virtual int CmdTileGDCEnable(void* block);
  virtual int CmdTileGDCStrengthSet(void* block);
  virtual int CmdMaxGDCStrengthGet(void* block);
  virtual int CmdBesVirtualOutputCropSet(void* block);
  virtual int CmdAuxSclCascadeEnable(void* block);
  virtual int CmdYUVReplayEnable(void* block);
  virtual int CmdMaxInputTileLinesGet(void* block);
  virtual int CmdLTMProcModeSet(void* block);
  virtual int CmdVIOEnable(void* block);

  // What the generation layer fills.
  /// Releases the sub-buffers that a statistics message carries.
  virtual void StatsBuffFree(uint64_t count, vrm::CBuffer** buffers) = 0;
  /// Places the references of a statistics table (in the sender's slots) where the statistics
  /// processing reads them; the table keeps the references, `roles` only points at them. The
  /// default keeps the sender's order.
  virtual void StatsTableRoles(vrm::CBuffer* const* table, vrm::CBuffer** roles);
  /// Prepares the channel's drivers and state as it starts.
  virtual int ChannelInit(uint64_t channel) = 0;
  virtual int ChannelStatProcess(uint64_t channel, vrm::CBuffer** buffers, sEntry* entry,
                                 const sAlgoControlStatPayload* payload) = 0;
  virtual int ChannelStatStillProcess(uint64_t channel, vrm::CBuffer** buffers, sEntry* entry,
                                      const sAlgoControlStatPayload* payload) = 0;
  /// Hand the frame's engine request to the video or the still flow.
  virtual int SendReqToFlow(uint64_t channel, sEntry* entry) = 0;
  virtual int SendReqToStillFlow(uint64_t channel, sEntry* entry) = 0;
  /// Gives an engine request back; ignores -1 and an index that is not taken.
  virtual void ReturnIspClientReq(uint64_t channel, uint32_t id) = 0;
  virtual int CreateHWDriver(uint64_t channel) = 0;
  virtual int ProcessingPipeInit(uint64_t channel) = 0;
  virtual int EnableComponent(uint64_t channel, int32_t component, bool enable) = 0;
  virtual int SetComponentRegion(uint64_t channel, int32_t component, const sBTRect* region) = 0;
  virtual int GetComponentRegion(uint64_t channel, int32_t component, sBTRect* region) = 0;
  /// Takes a free engine request into `ispReq` and `ispReqId`; leaves `ispReq` null when none.
  virtual void GetResource(uint64_t channel) = 0;
  // Per-block programming, called by the generation layer itself.
  virtual int FEStatSetup(uint64_t channel, sEntry* entry) = 0;
  virtual int FPNRSetup(uint64_t channel, sEntry* entry) = 0;
  virtual int RsclCropMergeSetup(uint64_t channel, sEntry* entry) = 0;
  virtual int BLCSetup(uint64_t channel, sEntry* entry) = 0;
  virtual int PDPSetup(uint64_t channel, sEntry* entry) = 0;
  virtual int PDCSetup(uint64_t channel, sEntry* entry) = 0;
  virtual int FHSSetup(uint64_t channel, sEntry* entry) = 0;
  virtual int RNFSetup(uint64_t channel, sEntry* entry) = 0;
  virtual int RVFSetup(uint64_t channel, sEntry* entry) = 0;
  virtual int HRDSetup(uint64_t channel, sEntry* entry) = 0;
  virtual int LSCSetup(uint64_t channel, sEntry* entry) = 0;
  virtual int WBGSetup(uint64_t channel, sEntry* entry) = 0;
  virtual int HRSetup(uint64_t channel, sEntry* entry) = 0;
  virtual int DemosaicSetup(uint64_t channel, sEntry* entry) = 0;
  virtual int CCFSetup(uint64_t channel, sEntry* entry) = 0;
  virtual int FSCLSetup(uint64_t channel, sEntry* entry) = 0;
  virtual int MBNRSetup(uint64_t /*channel*/, sEntry* /*entry*/) { return 0; }
  virtual int CTFSetup(uint64_t channel, sEntry* entry) = 0;
  virtual int NFSetup(uint64_t channel, sEntry* entry) = 0;
  virtual int YSHSetup(uint64_t channel, sEntry* entry) = 0;
  virtual int CCMSetup(uint64_t channel, sEntry* entry) = 0;
  virtual int LTMSetup(uint64_t channel, sEntry* entry) = 0;
  virtual int GOCSetup(uint64_t channel, sEntry* entry) = 0;
  virtual int ToneCurveSetup(uint64_t channel, sEntry* entry) = 0;
  virtual int ColorRangeSetup(uint64_t channel, sEntry* entry) = 0;
  virtual int SBMSetup(uint64_t channel, sEntry* entry) = 0;
  virtual int BESSetup(uint64_t channel, sEntry* entry) = 0;
  virtual int FDSetup(uint64_t channel, sEntry* entry) = 0;
  virtual int VisionSetup(uint64_t channel, sEntry* entry) = 0;
  virtual int PDESetup(uint64_t channel, sEntry* entry) = 0;
  virtual int HueMapSetup(uint64_t /*channel*/, sEntry* /*entry*/) { return 0; }
  virtual int MainProcessingDestSetup(uint64_t channel, sEntry* entry) = 0;
  virtual int DestSetupForPreservePedestal(uint64_t /*channel*/, sEntry* /*entry*/) { return 0; }
  virtual int ComputeRNFRadialGain(uint64_t channel, sEntry* entry) = 0;
  /// Programs every block for the entry's frame into `ispReq`.
  virtual int ChannelProcess(uint64_t channel, sEntry* entry) = 0;
  virtual int LCESetup(uint64_t /*channel*/, sEntry* /*entry*/) { return 0; }

  // The frame loop's operations that a generation may replace.
  virtual void ChannelProcessInit(uint64_t channel, sEntry* entry);
  /// Programs one step of a multi-step frame; the generation layer's.
  virtual int ChannelMultiStepProcess(uint64_t /*channel*/, sEntry* /*entry*/) { return 0; }
  virtual void ChannelMultiPassProcessInit(uint64_t channel, sEntry* entry);
  virtual void ChannelMultiPassProcess(uint64_t channel, sEntry* entry);
  virtual void SendFrameBufferToFlow(uint64_t channel, sEntry* outgoing);
  virtual void SendFrameBufferToStillFlow(uint64_t channel, sEntry* outgoing);
  /// Writes the histogram-and-thumbnail layout of an outgoing frame.
  virtual void FillHITHInfo(uint64_t channel, sAlgoControlProcessedFrame* frame);

  /// Asks for the ISP clock that the stills in work need.
  virtual void ISPPowerControl();
  virtual void FODDataProcess(uint64_t channel, const void* record, uint64_t length);
  virtual void UpdateProcWindow(uint64_t /*channel*/, sEntry* /*entry*/) {}
  /// For SIFR frames, at intake (buffer form) and at AWB reflow (metadata form).
  virtual void AdjustAWBForHR(uint64_t /*channel*/, vrm::CBuffer* /*metadata*/) {}
  virtual void AdjustAWBForHR(uint64_t /*channel*/, sMetaData* /*metadata*/) {}
  /// Whether a pyramid frame takes a pass of its own.
  virtual bool PyramidPassCheck(uint64_t /*channel*/, const sMetaData* /*metadata*/) {
    return false;
  }
  virtual void CompressedSizeProcess(uint64_t /*channel*/, sEntry* /*entry*/) {}
  /// Fills the channel's distortion configuration; 0 without one.
  virtual int GetGDCConfig(uint64_t channel, sGdcCfg* config, bool derived);
  virtual void ConfigAFTile(uint64_t /*channel*/, uint64_t /*block*/) {}
  virtual void ConfigDenseAFTile(uint64_t /*channel*/, uint64_t /*block*/,
                                 const sBTRegion* /*region*/, uint32_t /*bottomLimit*/) {}
  virtual void MapAFRoi2DenseAFTileGrid(uint64_t /*channel*/, uint64_t /*block*/) {}
  /// The multi-scale noise reduction's geometry for a picture of (a + 1) x (b + 1) and at most
  /// `levels` levels; `c`, `d` and `e` widen its strips.
  virtual void ComputeMsMbnrM$Config(uint32_t a, uint32_t b, bool c, bool d, bool e,
                                     sMsMbnrM$ConfigInfo* info, uint32_t levels, uint32_t unused);
  /// The AF window placement without programming: start and size in statistics pixels.
  void PlaceAFWindow(uint64_t channel, uint64_t block, const sBTRect* rect, uint32_t* x0,
                     uint32_t* y0, uint32_t* ws, uint32_t* hs);
  /// The primary face of the latest face record of `source`: false without a record (nothing
  /// changes then); `face` all zero when the record has no primary face.
  bool LatestPrimaryFace(uint64_t source, sFloatRect* face);
  /// The AF tile area's bounds in statistics pixels, without the empty-area test.
  static void AFTileArea(const sAlgoControlStatCfg& cfg, uint32_t* x, uint32_t* y, uint32_t* width,
                         uint32_t* height);
  /// Lays out the channel's histogram-and-thumbnail statistics buffer (three sections, the first
  /// at 128, each other at the next multiple of 64), keeps the offsets and returns its size.
  uint32_t GetHITHStatSize(uint64_t channel);
  /// Restores the per-stream state at a stop; the commands' parameters stay.
  virtual void StreamStopParamReset(uint64_t channel);
  virtual void ResetDMAEnableState(uint64_t channel, uint64_t flowType);
  virtual bool OkToGeneratePyramid(const sAlgoControlChDescr* descriptor,
                                   const sMetaData* metadata) const;
  virtual void AdjustMasterStillLTMSizeAndGrid(uint64_t /*channel*/, sMetaData* /*metadata*/,
                                               sBTRect* /*ltmRect*/) {}
  virtual void AdjustSlavePreviewLTMSizeAndGrid(uint64_t /*channel*/, sMetaData* /*metadata*/) {}
  /// The sensor's distortion calibration; the generation layer's.
  virtual void SetSWideDistCalFromSensor(uint64_t /*channel*/) {}

  // Intake (frames, statistics, side inputs).
  int ProcInputFrame(uint64_t pin, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                     void* payload);
  int ProcInputStat(uint64_t pin, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                    void* payload);
  /// Releases a buffer entry's buffers and returns it to the pool; null is ignored.
  void BuffRefFree(sEntry* entry);
  void GenerateSlaveFDResult(uint64_t master, uint64_t slave, vrm::CBuffer* result,
                             vrm::CBuffer* slaveBuffer, const sAlgoControlFDPayload* payload,
                             sAlgoControlFDPayload* slavePayload);

  // Start of frame and processing.
  bool StartOfFrameInit(uint64_t channel, sMetaData* metadata, bool still);
  void TuningParamsUpdate(uint64_t channel, sMetaData* metadata);

  // Multi-pass and multi-step bookkeeping.
  /// The data a pass waits for: the dependency cell without the results no filter produces.
  uint32_t DataExpected(sAlgoControlChDescr& d, uint32_t cell);
  void MultiPassInfoInit(sAlgoControlChDescr& d, uint32_t mode, uint32_t frame, bool noStatsFirst,
                         bool reflowSelector, uint32_t tag);
  void MultiStepInfoInit(sAlgoControlChDescr& d, uint32_t mode, uint32_t frame, bool genHue);
  void MultiPassUpdateData(sAlgoControlChDescr& d, uint64_t pin, vrm::CBuffer** buffers);

  // Output.
  void OutputBufferToFlow(uint64_t channel, sEntry* outgoing);
  void FlushSentQueue(uint64_t channel);

  /// Whether the pipeline decimation service, which must exist, lets the slot run on the frame.
  static bool SlotReady(unsigned type, uint64_t channel, const sMetaData& metadata);
  /// The buffer's metadata record; null for a null buffer or one too short for it.
  static sMetaData* MetaOf(vrm::CBuffer* buffer);
  static sMetaData* EntryMeta(const sEntry* entry);
  void ChannelEvent(uint64_t channel, eCAlgoControlChEvent event);
  /// Takes the deferred command's sender off the wait with `status`.
  void DeferredRelease(vrm::sDeferredCmd* command, int status);

  // Filter-wide state.
  uint64_t queueDepth_;
  uint64_t channelCount_;
  vrm::CPool* entryPool_ = nullptr;
  sAlgoControlChDescr* descriptors_ = nullptr;
  vrm::CMsgQueue* outGoingQ_[2] = {};  // video, still
  vrm::CFifo* orderFifo_[2] = {};
  vrm::Semaphore taskSignal_ = 0;
  vrm::CPooledSemaphore flowAckSemaphore_;
  uint32_t stillInQ_ = 0;
  uint32_t videoNominal_ = 0;
  uint8_t passStepCounts_[11] = {};
  uint8_t fdDecimation_[8] = {};
  uint32_t traceMask_ = 0;
  uint8_t traceLevels_[kTraceLevels] = {};
  // Multi-camera synchronisation.
  uint8_t syncEnabled_ = 0;
  uint8_t masterKnown_ = 0;
  uint32_t syncGroupMask_ = 0;
  uint8_t syncGroupCount_ = 0;
  uint32_t masterChannel_ = 0;
  uint32_t statsMasterChannel_ = 0;
  uint32_t expectedStillMask_ = 0;
  uint32_t stillDoneMask_ = 0;
  uint8_t lastSyncVideoChannel_ = 255;
  uint8_t lastSyncStillChannel_ = 255;
  vrm::CBuffer* syncBuffer_ = nullptr;
  uint8_t reprocessAsStill_ = 0;
  vrm::CBufferPoolStatic* ltmAuxPool_ = nullptr;
  vrm::CBufferPoolStatic* statHeaderPool_ = nullptr;
  _sROIInfoNode* statFaceNode_ = nullptr;  // a face record's copy, off the task's stack
  vrm::CBufferPoolStatic* warperM3Pool_ = nullptr;
  uint32_t poolCount_ = 0;
  uint32_t poolSpare_ = 0;
  AlgoMisc* algoMisc_ = nullptr;
  uint8_t* workArea_ = nullptr;  // 1028 bytes
  uint16_t defaultToneTable_[kCurveEntries] = {};
  uint8_t toneCompanion_[24] = {};
  float ltmModeLimit_ = 0;  // 1.0 for LTM modes 3 and 4, else +infinity
  uint8_t fdSuspended_ = 0;
  uint32_t visAlgParam_[4] = {};
  uint32_t stripFrameCount_ = 0;
  CDistDrv* distDrv_ = nullptr;  // nothing gives the filter a distortion driver of its own
  uint32_t fodValue_ = 0;
  float fodScore_ = 0;
  uint8_t fodFlag_ = 0;
  uint16_t imageSizeValues_[2] = {};  // the image-size set-up's two filter-wide values
  uint64_t flowMessages_ = 0;         // sequence numbers of the frame messages
  uint32_t referenceChannel_ = 0;     // the camera whose exposure the others follow
  // The master's host metadata, held until each slave has copied its values into it.
  vrm::CBuffer* heldMasterMeta_ = nullptr;
  uint32_t slaveFillMask_ = 0;
  uint32_t slaveFillCount_ = 0;
  uint8_t syncOutputEnable_[2] = {};  // preview flow, still flow

  /// The channel's descriptor of a block that starts with its channel.
  sAlgoControlChDescr& BlockDescriptor(const void* block);

 private:
  friend struct CAlgoControlCmds;

  // The machine's actions; each takes the channel's descriptor.
  static int FSMChStart(void* context);
  static int FSMChGetResource(void* context);
  static int FSMChStartOfPass(void* context);
  static int FSMChStartOfStep(void* context);
  static int FSMChProcess(void* context, int repeat);
  static int FSMChOutput(void* context);
  static int FSMChStop(void* context);

  void ChannelCreate(uint64_t channel);
  void TuningValuesRead(sAlgoControlChDescr& d);
  void ChannelInfo(const sAlgoControlChDescr& d) const;
  void ChannelDestroy(uint64_t channel);
  void ChannelStartAction(sAlgoControlChDescr& d);
  void ChannelStopAction(sAlgoControlChDescr& d);
  void ProcessEntry(sAlgoControlChDescr& d);
  void OutputAction(sAlgoControlChDescr& d);
  void StartOfPass(sAlgoControlChDescr& d);
  void StartOfStep(sAlgoControlChDescr& d);
  void SideInput(uint64_t channel, uint64_t type, eCAlgoControlChState state, uint64_t count,
                 vrm::CBuffer** buffers, uint64_t length, void* payload);
  void CompletionCheck(sAlgoControlChDescr& d, eCAlgoControlChState state);
  void NextWork(uint64_t channel, eCAlgoControlChState state);
  void DrainStatPipe(uint64_t channel, uint64_t type);
  /// Copies the table of references that a statistics message's one buffer holds in its payload;
  /// a message without a buffer that can hold the table gives an empty one.
  static void StatsTableUnpack(uint64_t count, vrm::CBuffer* const* buffers, vrm::CBuffer** table);
  void HeldRelease(vrm::CBuffer** held);
  void TraceLevelsSet(const sAlgoControlChDescr& d, bool stillCap, bool multiPass);
  sEntry* OutgoingBuild(sAlgoControlChDescr& d, sEntry* entry);
  void Deliver(sAlgoControlChDescr& d, sEntry* outgoing, bool last);
  void AdvancePass(sAlgoControlChDescr& d, sMetaData* metadata, bool last, bool lastStep);
  bool SyncDecision(sAlgoControlChDescr& d, sMetaData* metadata, bool still);
  void StillQueueRecovery(sAlgoControlChDescr& d, bool still);
  void SyncAndMasterSwitch(sAlgoControlChDescr& d, sMetaData* metadata);
  void Property(sAlgoControlChDescr& d, uint32_t property, uint32_t value);
  uint32_t PropertyValue(const sAlgoControlChDescr& d, uint32_t property) const;
  void ChannelReset(sAlgoControlChDescr& d);
  void GroupSet(uint32_t mask);
  void TemporalFilterStop(sAlgoControlChDescr& d);
  /// The frame in work, its passes and steps: none.
  static void FrameStateReset(sAlgoControlChDescr& d);
  /// Noise reduction of every use case and the bracketing table: neutral.
  static void NoiseAndBracketReset(sAlgoControlChDescr& d);
  void PendingSwitchesApply(sAlgoControlChDescr& d, const sMetaData& m);
  bool ChannelMayStart(uint64_t channel);
  void TaskSignal();
  bool LtmInput(sAlgoControlChDescr& d, eCAlgoControlChState state, uint64_t count,
                vrm::CBuffer** buffers);
  void AwbInput(sAlgoControlChDescr& d, uint64_t count, vrm::CBuffer** buffers);
  void ToneCurveInput(sAlgoControlChDescr& d, eCAlgoControlChState state, uint64_t count,
                      vrm::CBuffer** buffers, uint64_t length, void* payload);
  void FaceInput(sAlgoControlChDescr& d, vrm::CBuffer* result, uint64_t length, void* payload);
  void FaceDeliver(uint64_t channel, vrm::CBuffer* buffer, const sAlgoControlFDPayload& payload);
  float FovScale(uint64_t master, uint64_t slave) const;
  void WindowUpdate(sAlgoControlChDescr& d, sMetaData* metadata);
  /// Writes an LTM result into the LTM parameters of a held frame's parameter buffer.
  static void LtmParamsWrite(const sAlgoControlChDescr& d, const sLTMMetaDataBuffer& ltm,
                             vrm::CBuffer* parameters);
  /// The pass that follows the current one.
  static uint32_t NextPass(const sAlgoControlChDescr& d);
  bool StepAdvance(sAlgoControlChDescr& d, sMetaData* metadata, bool last, bool lastStep);
  static uint32_t PassCountOf(uint32_t mode);
  static uint32_t StepCountOf(uint32_t mode);
  void FrameMessagePost(uint64_t channel, sEntry* outgoing, bool still);
  // Host metadata of the raw, noise and histogram sections, and of the processing state.
  void RawAndNoiseMetaWrite(sAlgoControlChDescr& d, const sMetaData& m,
                            const CHostMetaBuffer& meta);
  void ProcessStateMetaWrite(sAlgoControlChDescr& d, const sMetaData& m,
                             const CHostMetaBuffer& meta);
  /// A rectangle of the front scaler's output in the sensor's grid; empty without the service.
  static sBTRect ToSensor(const sAlgoControlChDescr& d, const sMetaData& m, const sBTRect& r);
  /// The tone-mapping result (or the manual grid) in the LTM statistics section.
  void LtmMetaWrite(sAlgoControlChDescr& d, const CHostMetaBuffer& meta);
  /// The finger-occlusion result, once for each result.
  void OcclusionMetaWrite(sAlgoControlChDescr& d, const sMetaAlgoInputs& a,
                          const CHostMetaBuffer& meta);
  /// The two outputs' crops in the sensor's grid, by the camera processing mode.
  static void OutputCropsMetaWrite(const sAlgoControlChDescr& d, const sMetaData& m,
                                   const CHostMetaBuffer& meta);
  /// The tone-mapping region as each output sees it.
  static void LtmOutputRegionsMetaWrite(uint64_t channel, const sAlgoControlChDescr& d,
                                        const sMetaData& m, const CHostMetaBuffer& meta);

  // The image size set-up's statistics regions and tone-mapping layouts.
  /// The colour block's histogram regions, bounded by the sensor's high-quality region when it has
  /// one; `control` gets the control region of the statistics. True with such a region.
  bool StatsRegionsSet(uint64_t channel, sAlgoControlChDescr& d, sMetaData* m, sBTRect* control);
  /// The still's tone-mapping region and grid: of the raw crop on a master frame, or the master's
  /// on a slave's.
  void StillLtmLayoutSet(uint64_t channel, sAlgoControlChDescr& d, sMetaData* m,
                         const sBTRect& control, bool hqRegion);
  /// The preview's tone-mapping candidate, or a slave's from its master.
  void PreviewLtmLayoutSet(uint64_t channel, sAlgoControlChDescr& d, sMetaData* m,
                           const sBTRect& control, bool hqRegion);
  // Work records of the slave face results, kept off the task's stack.
  _sROIInfoNode* slaveFaceRoi_ = nullptr;
  void* slaveFaceRecords_ = nullptr;
};

}  // namespace irisk
