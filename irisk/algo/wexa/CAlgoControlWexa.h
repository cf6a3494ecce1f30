// The generation-12 algorithm control: the generation layer of `CAlgoControl` for the ISP of this
// generation. It gives each channel its block drivers and their start values, programs every block
// of each frame into the channel's register shadows (one set-up per block, in a fixed order, gated
// by the channel's input, processing configuration and multi-pass or multi-step position), copies
// the programmed sections into the frame's engine request and keeps the video and still flows set
// up for it, and processes the statistics that come back.
//
// The image flow makes one, "AlgoCtrl", as a child of itself. Everything here runs on the filter's
// task. A set-up whose programming is not built answers -1 and logs its name once per channel.
#pragma once

#include <cstdint>
#include <span>

#include "irisk/algo/CAlgoControl.h"
#include "irisk/algo/wexa/algo_control_wexa_channel.h"
#include "irisk/algo/wexa/wexa_stat_frame.h"
#include "irisk/records/coefficients/AlgoMisc.h"
#include "irisk/records/lens_shading.h"
#include "irisk/records/tone_curve.h"
#include "irisk/services/proc_window_records.h"

namespace irisk {

class CDistMultiDrv;
class CFEStatAFTileGrid;
class CISPFEStatsDrv;
class CISPLSCDrv;
class CISPGOCDrv;
struct sWexaHithRecord;
struct sDistStatic;
struct sWexaBayerInputs;
struct sLtmLuma;
struct sLTMMetaDataBuffer;
struct sLSCOutput;
struct sDebugOverlay_grid;
class CISPCLRProcDrvWexa;
class CFlowControl;
class CImageSensor;
struct sAFEProcMetaData;
struct sCIspMetaDataSharedFocusPixelDescriptor;

class CAlgoControlWexa : public CAlgoControl {
 public:
  /// `priority` is the filter task's; the counts are the base's.
  CAlgoControlWexa(const char* name, vrm::CObject* parent, int priority, uint64_t queueDepth,
                   uint64_t channelCount);
  ~CAlgoControlWexa() override;

  /// The channel's generation-12 record; null beyond the filter's channels.
  sAlgoControlWexaCh* WexaChannelGet(uint64_t channel);
  const sAlgoControlWexaCh* WexaChannelGet(uint64_t channel) const;

  /// The static lens distortion of distortion camera `cam` (0 to 5): 0 on success, 1 on failure
  /// (an invalid camera or record, or no driver for its pair); the record is untouched on a
  /// refused argument.
  static unsigned GetDistortionStaticByCam(CDistMultiDrv* multi, unsigned cam, sDistStatic* out,
                                           bool flag);

  /// The flow operations that an engine request sends, as the per-flow table of the request names
  /// them; the video flow is kind 0, any other kind the still flow.
  virtual void UpdateMultiPassConfig(uint64_t channel, sEntry* entry, uint8_t kind);

  /// The dense AF tile grid of statistics block `block` over `region` (statistics pixels), its
  /// lower edge at most at `bottomLimit`; channels 0 and 1 only.
  void ConfigDenseAFTile(uint64_t channel, uint64_t block, const sBTRegion* region,
                         uint32_t bottomLimit) override;
  using CAlgoControl::ConfigAFTile;
  /// A plain grid of 8-pixel tiles over `region`, at most 64 columns and 128 rows.
  void ConfigAFTile(uint64_t channel, uint64_t block, const sBTRegion* region, bool integral);
  /// Reloads channel 4's configurations from the ultra-wide camera's sensor calibration; the
  /// image flow calls it as it sets that channel up.
  void SetSWideDistCalFromSensor(CImageSensor* sensor);
  /// The base's image sizes, with both raw scalers counted in use only while the channel's
  /// second-raw-scaler switch has raw scaler 1 take its share of the frame.
  void ImageSizeSetup(uint64_t channel, vrm::CBuffer* input, vrm::CBuffer* output,
                      const sFrameExtraInfo* extra) override;

 protected:
  // Statistics processing.
  void StatsBuffFree(uint64_t count, vrm::CBuffer** buffers) override;
  /// The flows' algorithm-data table read by role: the HITH buffer (the colour side buffer) and
  /// the two front-end statistics buffers; its other references have no role here.
  void StatsTableRoles(vrm::CBuffer* const* table, vrm::CBuffer** roles) override;
  int ChannelStatProcess(uint64_t channel, vrm::CBuffer** buffers, sEntry* entry,
                         const sAlgoControlStatPayload* payload) override;
  int ChannelStatStillProcess(uint64_t channel, vrm::CBuffer** buffers, sEntry* entry,
                              const sAlgoControlStatPayload* payload) override;
  void CompressedSizeProcess(uint64_t channel, sEntry* entry) override;
  virtual int HITHStatProcess(uint64_t channel, vrm::CBuffer* buffer, sEntry* entry,
                              void* descriptor);
  virtual int RGBHistProcess(uint64_t channel, sEntry* entry);
  virtual int BHistProcess(uint64_t channel, sEntry* entry);
  virtual int AFEStatProcess(uint64_t channel, vrm::CBuffer** a, vrm::CBuffer** b, sEntry* entry,
                             void* descriptor);
  void DPCStatProcess(uint64_t channel, vrm::CBuffer** pair, sEntry* entry);
  void TFDoneProcess(uint64_t channel, sEntry* entry);
  void FEStatProcess(uint64_t channel, vrm::CBuffer** pair, sEntry* entry);
  void FDProcess(uint64_t channel, vrm::CBuffer* buffer, sEntry* entry);
  /// The register image of an engine request, whose results a finished job left; null for an
  /// index that has none.
  virtual CIspHWRegConfigWexa* StatRequestConfig(uint32_t requestId);
  /// The dense AF tile grid of statistics block `block` (0 or 1) on channel 0 or 1, placed in the
  /// block's current statistics input; null elsewhere.
  CFEStatAFTileGrid* AfGrid(uint64_t channel, uint64_t block);
  /// The front-end statistics driver of instance 0 or 1; null without one.
  CISPFEStatsDrv* StatsDriver(uint64_t channel, uint8_t instance);
  // The front-end statistics set-up of one enabled instance, its colour part (with the ratio by
  // which the statistics gain overflowed, 256 for none), and the AF windows for the host.
  void FEStatInstanceSetup(uint64_t channel, uint8_t instance);
  void FEStatColourSetup(uint64_t channel, uint8_t instance, uint32_t overflow);
  void FEStatHostWindows(uint64_t channel, uint8_t instance);
  /// Keeps the enabled AE/AWB and AF windows of instance 0 or 1 inside the decimated frame.
  void ValidateFloatingWindow(uint64_t channel, uint8_t instance);
  /// Converts stored statistics component `component` (1 to 15) to the decimated crop and
  /// programs it.
  void ComponentDecimate(uint64_t channel, uint8_t instance, unsigned component);
  void ThumbnailDecimate(uint64_t channel, uint8_t instance, uint32_t x0, uint32_t y0,
                         uint32_t width, uint32_t height);
  /// The statistics path's shading grid for cells of `cell` pixels, decimated by the shifts.
  static void StatShadingGridSet(CISPLSCDrv* lsc, uint32_t cropX, uint32_t cropY,
                                 const uint16_t (&cell)[2], const uint16_t (&offset)[2],
                                 const uint16_t (&spacing)[2], uint8_t sX, uint8_t sY);
  /// Each raw scaler's static defect table, cut from the sensor's list to the scaler's window.
  void PrepareStaticDPCBuffer(uint64_t channel, const sMetaData* metadata,
                              const sFrameExtraInfo* extra);
  /// The raw scalers that the channel runs: 2 with the second-raw-scaler switch, else 1.
  unsigned RawScalerCount(uint64_t channel) const;
  /// Raw scaler `scaler`'s black-level stage; null without the scaler.
  CISPGOCDrv* RawBlackLevel(uint64_t channel, unsigned scaler) const;

  // The channel: parameters, initialisation, drivers, component switches.
  void ParamReset(uint64_t channel) override;
  /// The base's reset at a stream's stop, and the static defect tables that the raw scalers held
  /// go back to their pool, so that the next start loads them afresh.
  void StreamStopParamReset(uint64_t channel) override;
  int ChannelInit(uint64_t channel) override;
  /// The channel's base and derived GDC configurations from its lens's static distortion.
  void ChannelDistortionInit(uint64_t channel);
  int CreateHWDriver(uint64_t channel) override;
  int ProcessingPipeInit(uint64_t channel) override;
  int EnableComponent(uint64_t channel, int32_t component, bool enable) override;
  int SetComponentRegion(uint64_t channel, int32_t component, const sBTRect* region) override;
  int GetComponentRegion(uint64_t channel, int32_t component, sBTRect* region) override;
  void StatHdrBufferFill(uint64_t channel, uint64_t block) override;

  // The engine request and the flows.
  void GetResource(uint64_t channel) override;
  void ReturnIspClientReq(uint64_t channel, uint32_t id) override;
  int SendReqToFlow(uint64_t channel, sEntry* entry) override;
  int SendReqToStillFlow(uint64_t channel, sEntry* entry) override;

  // The frame: the set-ups in the order of their groups.
  int ChannelProcess(uint64_t channel, sEntry* entry) override;
  int ChannelMultiStepProcess(uint64_t channel, sEntry* entry) override;
  int FEStatSetup(uint64_t channel, sEntry* entry) override;
  int FPNRSetup(uint64_t channel, sEntry* entry) override;
  int RsclCropMergeSetup(uint64_t channel, sEntry* entry) override;
  int BLCSetup(uint64_t channel, sEntry* entry) override;
  int PDPSetup(uint64_t channel, sEntry* entry) override;
  int PDCSetup(uint64_t channel, sEntry* entry) override;
  /// The phase-detection processor of each raw scaler from the channel's sensor description, for a
  /// frame that brings no configuration of its own.
  void PdpGenerate(uint64_t channel, const PDAF::Sensor& sensor);
  /// The host's focus-pixel descriptor of a frame from its focus-engine block: the unit's data
  /// source and the focus-pixel lattices among the first eight entries of its output descriptor,
  /// placed at the crop (`cropX`, `cropY`); `pixelType` is the sensor description's pattern. All
  /// zero when no unit names itself the frame's source.
  void GetFPCInfo(const sAFEProcMetaData& afe, unsigned pixelType, unsigned cropX, unsigned cropY,
                  sCIspMetaDataSharedFocusPixelDescriptor& descriptor) const;
  /// The focus-pixel and crosstalk correction of both raw scalers: generated from the sensor
  /// description for each scaler whose generated phase-detection processor has a crop, else
  /// bypassed.
  void PdcGenerate(uint64_t channel);
  int FHSSetup(uint64_t channel, sEntry* entry) override;
  int RNFSetup(uint64_t channel, sEntry* entry) override;
  int RVFSetup(uint64_t channel, sEntry* entry) override;
  int HRDSetup(uint64_t channel, sEntry* entry) override;
  int LSCSetup(uint64_t channel, sEntry* entry) override;
  int WBGSetup(uint64_t channel, sEntry* entry) override;
  int HRSetup(uint64_t channel, sEntry* entry) override;
  int DemosaicSetup(uint64_t channel, sEntry* entry) override;
  int CCFSetup(uint64_t channel, sEntry* entry) override;
  int FSCLSetup(uint64_t channel, sEntry* entry) override;
  int MBNRSetup(uint64_t channel, sEntry* entry) override;
  int CTFSetup(uint64_t channel, sEntry* entry) override;
  int NFSetup(uint64_t channel, sEntry* entry) override;
  int YSHSetup(uint64_t channel, sEntry* entry) override;
  int CCMSetup(uint64_t channel, sEntry* entry) override;
  int LTMSetup(uint64_t channel, sEntry* entry) override;
  int GOCSetup(uint64_t channel, sEntry* entry) override;
  int LCESetup(uint64_t channel, sEntry* entry) override;
  int ToneCurveSetup(uint64_t channel, sEntry* entry) override;
  int ColorRangeSetup(uint64_t channel, sEntry* entry) override;
  int SBMSetup(uint64_t channel, sEntry* entry) override;
  int BESSetup(uint64_t channel, sEntry* entry) override;
  int FDSetup(uint64_t channel, sEntry* entry) override;
  int VisionSetup(uint64_t channel, sEntry* entry) override;
  int PDESetup(uint64_t channel, sEntry* entry) override;
  int HueMapSetup(uint64_t channel, sEntry* entry) override;
  int MainProcessingDestSetup(uint64_t channel, sEntry* entry) override;
  int DestSetupForPreservePedestal(uint64_t channel, sEntry* entry) override;
  int ComputeRNFRadialGain(uint64_t channel, sEntry* entry) override;
  // Set-ups that only this generation has.
  virtual int VHDRSetup(uint64_t channel, sEntry* entry);
  virtual int FuseSetup(uint64_t channel, sEntry* entry);
  virtual int StripGDCSetup(uint64_t channel, sEntry* entry);
  virtual int VisionRawResize(uint64_t channel, sEntry* entry);
  virtual int DPMSetup(uint64_t channel, sEntry* entry);
  virtual int StatDecimationProcess(uint64_t channel, uint8_t instance, sMetaData* metadata,
                                    sFrameExtraInfo* extra);
  virtual int DecimationAndCropUpdate(uint64_t channel, uint8_t instance);
  virtual int MetaDataProcessConfigAFStats(uint64_t channel, uint8_t instance, sMetaData* metadata);
  virtual int MetaDataProcessConfigDefaultAFStats(uint64_t channel, uint8_t instance,
                                                  sMetaData* metadata);
  virtual int MetaDataProcessConfigAFZarvoOverride(uint64_t channel, uint8_t instance,
                                                   sMetaData* metadata);
  /// Fills the temporal filter's five motion curves (`count` at least 325) from the tuning of
  /// the metadata's camera and returns twice the step; -1 for a camera beyond 5 or no tuning.
  virtual float MakeMotiontable(uint16_t* table, uint64_t count, sMetaData* metadata, float step,
                                float* sigmas);

  /// The frame whose set-ups run now: built at the start of ChannelProcess and
  /// ChannelMultiStepProcess, valid until they return.
  const sWexaFrame& Frame() const { return frame_; }
  /// Builds the frame context of `entry` for `channel`.
  void FrameBegin(uint64_t channel, sEntry* entry);

  // The Bayer and tone set-ups' own steps.
  /// The tone curve that the frame takes; `count` its entries.
  const uint16_t* ToneCurveChoose(const sAlgoControlChDescr& d, const sWexaBayerInputs& in,
                                  uint32_t* count) const;
  /// The HPP grid of the SBM stage into the channel's held grid buffer, and the stage's mixing
  /// and conversion from it; the stage stays off when there is nothing to build it from.
  void HppGridFill(sAlgoControlChDescr& d, sAlgoControlWexaCh& w, bool ltc);
  /// Whether the colour block gathers its histogram and thumbnail statistics on the frame.
  bool LtmStatsWanted(const sAlgoControlChDescr& d, const sWexaBayerInputs& in,
                      const sMetaData& m) const;
  void LtmHithProgram(sAlgoControlChDescr& d, sAlgoControlWexaCh& w, bool on);
  /// The LTM luma coefficients and shift for `yScale`, on the colour block and, with the
  /// multi-scale stages, on the raw block's compression.
  void LtmLumaProgram(sAlgoControlChDescr& d, sAlgoControlWexaCh& w, float yScale, bool staticClut);
  void LtmRawLumaProgram(sAlgoControlChDescr& d, sAlgoControlWexaCh& w, const sLtmLuma& luma);
  /// A yScale at the limit or above, warned of and held below it.
  float LtmYScaleHeld(float yScale) const;
  /// A capture frame on the still flow freezes the curves of every channel for two frames, when
  /// its channel's curves are synchronised and throttled and its exposure is not held.
  void LtmCaptureFreeze(const sAlgoControlChDescr& d, const sAlgoControlWexaCh& w,
                        const sMetaData& m);
  /// A capture that asks for it holds the latest curves as it starts, and gives them back as the
  /// latest when it ends, whatever came in between.
  void LtmCaptureHold(sAlgoControlChDescr& d, const sMetaData& m);
  /// The luma, histogram scales and output gain split of the frame for `yScale` and the frame's
  /// exposure `ratio`; the histogram scales only when the statistics are gathered.
  void LtmScalesProgram(sAlgoControlChDescr& d, sAlgoControlWexaCh& w, bool stats, float yScale,
                        float ratio);
  /// The exposure of the curves in use against the frame's `product`, as the yScale the frame is
  /// then programmed with; their scale, ratio and exposure become the channel's stored ones, and
  /// curves of a darker exposure are re-sampled in place where the channel does that.
  float LtmBufferExposure(const sAlgoControlChDescr& d, sAlgoControlWexaCh& w,
                          sLTMMetaDataBuffer& ltm, vrm::CBuffer* buffer,
                          const vrm::CBuffer* lastInUse, uint64_t product);
  /// The curve buffer that the frame uses: a re-processing pass's own, else the previous or the
  /// latest curves by `previous`, in throttled mode the master channel's, the gathering pass's
  /// past the second pass of a mode-2 capture, and the replayed curves when the frame asks for a
  /// replay, which also marks the channel's replay flag.
  vrm::CBuffer* LtmBufferChoose(const sAlgoControlChDescr& d, sAlgoControlWexaCh& w,
                                const sWexaBayerInputs& in, const sMetaData& m,
                                bool previous) const;
  /// The master channel's curves that a throttled frame of a channel with the matching flag
  /// takes; none otherwise.
  vrm::CBuffer* LtmMasterCurves(const sWexaLtmState& l, const sWexaBayerInputs& in) const;
  /// A replay's curves from its first pass's host metadata, copied into an LTMAux buffer that
  /// becomes the channel's replayed curves, and the curve stages programmed from that record;
  /// false, with nothing programmed, for other frames, without stored curves or without a buffer.
  bool LtmReplayedCurvesProgram(sAlgoControlChDescr& d, sAlgoControlWexaCh& w,
                                const sWexaBayerInputs& in);
  /// The frame's exposure product, a paired slave's from the master's; kept as the channel's last.
  uint64_t LtmExposureProduct(const sAlgoControlChDescr& d, sAlgoControlWexaCh& w,
                              const sMetaData& m);
  void LtmCurvesOff(CISPCLRProcDrvWexa* clr, sAlgoControlWexaCh& w);
  void LtmCurvesProgram(sAlgoControlChDescr& d, sAlgoControlWexaCh& w, vrm::CBuffer* buffer);
  /// A fresh LTMAux buffer holding `bytes` of `curves` (no more than it holds; the rest zero),
  /// cleaned from the data cache; none, with the error logged, when the pool has none.
  vrm::CBuffer* LtmAuxCopy(const void* curves, size_t bytes, uint64_t channel, const char* what);
  /// The channel's copy of the host's override curves, made anew in an LTMAux buffer when the host
  /// has sent new ones; null when there are none and the pool has no buffer for them.
  vrm::CBuffer* LtmOverrideCurves(sAlgoControlChDescr& d);
  /// A still's own lens-shading table, made from the host's calibration and crop with the shading
  /// filter's adaptive state, into the channel's table of its colour mode; `grid` gets the
  /// table's configuration. False, with nothing made, without the calibration, the crop or a
  /// table buffer.
  bool LscStillTable(uint64_t channel, const sWexaBayerInputs& in, const sLSCOutput& shading,
                     uLensShadingConfiguration* grid);
  /// The frame's LTM grid into the debug overlay's record of the channel, for it to draw: the
  /// grid's origin in pixels with the block size, or its origin in 16.16 blocks with the block
  /// size. A channel past 5 has no record.
  void OverlayBufferPut(uint64_t channel, const sBTRect& pixels, uint32_t frame);
  void OverlayBufferPut(uint64_t channel, const sDebugOverlay_grid& blocks, uint32_t frame);
  /// The MBNR parameters of a frame that recomputes them, on the raw and multi-scale drivers.
  void MbnrParameters(sAlgoControlChDescr& d, sAlgoControlWexaCh& w, const sWexaBayerInputs& in,
                      uint16_t blockW, uint16_t blockH);
  void AdjustMasterStillLTMSizeAndGrid(uint64_t channel, sMetaData* metadata,
                                       sBTRect* crop) override;
  void AdjustSlavePreviewLTMSizeAndGrid(uint64_t channel, sMetaData* metadata) override;
  /// The still LTM rectangle, block size and grid origin of `slave`, projected from the master's
  /// still crop by the frame's zoom; the slave then takes the master's still curves.
  void ComputeSlaveStillLTMSizeGridInfo(uint64_t master, uint64_t slave, sMetaData* metadata,
                                        sBTRect* rect, uint16_t* blockWidth, uint16_t* blockHeight,
                                        int32_t* startX, int32_t* startY) override;

  /// Answers -1 for a set-up whose programming is not built, and logs its name once per channel.
  int SetupAbsent(uint64_t channel, const char* name);

  // The back end's distortion configurations, the HR stage's white balance and the processing
  // window.
  int GetGDCConfig(uint64_t channel, sGdcCfg* cfg, bool flag) override;
  void AdjustAWBForHR(uint64_t channel, vrm::CBuffer* metadata) override;
  void AdjustAWBForHR(uint64_t channel, sMetaData* metadata) override;
  void UpdateProcWindow(uint64_t channel, sEntry* entry) override;
  /// The PDE's path for an input of `width` x `height`: 1 when the vision pipe was programmed.
  int PDESetup(uint64_t channel, uint16_t width, uint16_t height, bool fromBesScaler,
               sProcWindowRect& window, sProcWindowSize& size);
  /// Corrects the lens distortion of the PDE's `crop`, scaled by BES scaler 0 to the target, with
  /// the memory table of the channel's lens: true when the M3 buffer was generated.
  bool PdeLensCorrection(uint64_t channel, const sBTRect& crop, uint32_t targetW, uint32_t targetH);
  /// The distortion multi-driver; null until its class exists.
  /// The distortion registry, null until it exists.
  static CDistMultiDrv* DistMultiDrvGet();

  /// The channel's flows as the engine request drives them; null without one.
  CFlowControl* VideoFlow(uint64_t channel) const;
  CFlowControl* StillFlow(uint64_t channel) const;

 private:
  friend class CAlgoControlWexaBackEnd;

  struct sRegConfigPair {
    CIspHWRegConfigWexa* reg;
    CIspHWRegConfigWexa* fd;
  };

  void ParamResetWexa(uint64_t channel);
  /// The auxiliary pyramid's step of multi-step mode 3.
  void AuxPyramidStep(uint64_t channel);
  // A step of a multi-step mode: its row of work, then the set-ups in their order.
  struct sStepWork;
  static sStepWork StepWorkOf(uint32_t mode, uint32_t step);
  /// The frame state that the step clears, its pyramid, and the set-up that comes first.
  void StepWorkBegin(uint64_t channel, sEntry* entry, const sStepWork& work);
  void StepGroupsSetup(uint64_t channel, sEntry* entry, unsigned groups);
  void StepBackEndSetup(uint64_t channel, sEntry* entry, uint32_t mode, uint32_t step);
  void StepInputConfigure(uint64_t channel, const sStepWork& work, uint32_t mode, uint32_t step,
                          bool still, bool stillRoute);
  /// The input configuration from the channel's stored input description; `setup` takes the
  /// input size, otherwise the crop size.
  sFlowBaseInputConfig StoredInput(uint64_t channel, bool setup) const;
  /// The frame's side buffers for the flow, in the order the engine request lists them: the
  /// lens-shading table, the tone-mapping curves, the HR plane, the SBM grid, the two static
  /// defect lists and the motion table.
  void AlgDataFill(uint64_t channel, sFlowBaseAlgDataBlock* block) const;
  /// Starts or stops the chroma temporal filter when its size or bypass changed; at the last
  /// step only.
  void CtfUpdate(CFlowControl& flow, sAlgoControlChDescr& d, sAlgoControlWexaCh& w,
                 uint64_t channel) const;
  int SendReq(uint64_t channel, sEntry* entry, eWexaFlow flow);
  /// One frame's request to a flow, sent in steps.
  struct CFlowRequest;

  // Statistics processing's parts.
  sWexaStatFrame StatFrame(uint64_t channel, sEntry* entry);
  /// Posts on the channel's output of `type`, if bound, without waiting; false when not posted.
  bool StatPost(uint64_t channel, uint32_t type, std::span<vrm::CBuffer* const> list,
                const sWexaStatFrame& s);
  void HithHostCopy(const sWexaStatFrame& s, const sWexaHithRecord& r, const uint8_t* base,
                    uint64_t size);
  void DenseAfCopy(uint64_t channel, const uint8_t* stats, size_t length);
  void FEStatPost(uint64_t channel, unsigned kind, vrm::CBuffer* stats, const sWexaStatFrame& s);
  /// What the tone-curve filter is asked for with the frame's colour histograms.
  sToneCurveFrameControl ToneCurveControlMake(uint64_t channel, const sWexaStatFrame& s);
  uint32_t FDPeriod(uint64_t channel) const;

  /// Deletes the drivers that CreateHWDriver made on the channel's register configuration, and
  /// clears every pointer to them and to their sub-drivers; the others stay.
  void RegisterDriversDelete(uint64_t channel);

  /// The drivers that CreateHWDriver made, which go with the controller.
  struct sMadeDrivers {
    CISPRawProcDrvWexa* rawProc;
    CISPMSProcDrvWexa* msProc;
    CISPNOIProcDrvWexa* noiProc;
    CISPCLRProcDrvWexa* clrProc;
    CISPFuseProcDrvWexa* fuseProc;
    CISPVisionStatsDrvWexa* visStats;
    CISPLOSTRADrv* fd;
    CISPBESProcDrvWexa* bes;
    CISPFEStatsDrvWexa* feStats[kStatBlocks];
    CLensShadingQuil* lensShading;
    CAdaptiveLS2* adaptiveLS;
    // The lens-shading tables that stills make, of the normal and the bypass colour mode.
    vrm::CBuffer* lscTables[2];
  };

  sRegConfigPair* pairs_ = nullptr;     // one per channel
  sMadeDrivers* made_ = nullptr;        // one per channel
  sAlgoControlWexaCh* wexa_ = nullptr;  // one per channel
  sWexaFrame frame_ = {};
  AlgoMisc::sCalcHPPGridLutConfig hppConfig_ = {};  // the SBM set-up's, too large for the stack
  sLensShadingProfile lscProfile_ = {};             // a still's shading profile, likewise
  vrm::CBufferPoolStatic* lscTablePool_ = nullptr;  // two tables a channel
  // The tone curve that throttled-statistics frames keep: the last capture frame's, of any
  // channel. Until a capture frame has saved one, frames keep the curve they chose.
  uint16_t throttledToneCurve_[kCurveEntries] = {};
  bool throttledToneCurveSaved_ = false;
  uint64_t absentLogged_[kAlgoControlMaxChannels] = {};  // a bit per set-up name logged
};

}  // namespace irisk
