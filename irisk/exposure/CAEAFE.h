// The exposure engine of one camera channel. For every frame its filter hands it the frame's
// metadata and statistics and calls Process: the engine meters the scene from the statistics
// tiles, compares the brightness with its target, moves the EIT (integration time x all gains,
// in sensor pixel clocks) towards the target at a limited speed, and splits the new EIT into
// integration time, analogue and digital gain and frame length. The outcome is `currentUpdate`,
// whose mask says what the capture side must send to the sensor.
//
// Only the filter's task calls an engine, so nothing here is locked. Process allocates nothing.
// The fields keep the names that the whole exposure subsystem uses for them; they are public so
// that the filter, the flash, bracketing and face code of the same subsystem reach them.
//
// Units: gains 8.8 (256 = 1x); exposures and EITs pixel clocks; brightness on the 10-bit
// pseudo-luma scale (0 to 1023); flicker frequencies unsigned 16.16 Hz.
#pragma once

#include <cstddef>
#include <cstdint>

#include "irisk/exposure/ae_face_exposure.h"
#include "irisk/exposure/ae_update.h"
#include "irisk/records/ae_params.h"
#include "irisk/services/roi_records.h"
#include "vrm/core/CObject.h"

namespace irisk {

struct sMetaData;
struct sAEMetaData;
struct sFlashMetaData;
struct sAEMainFlashParams;
struct sCIspFDProcDescr;
struct sCIspFDProcFaceDescr;
struct sCIspMetaDataSharedAE;
struct sCIspMetaDataSharedCTMStats;
struct sAEMetaDataExt;
struct sAEBracketingParams;
struct sAEProjectorRepeatSequenceParams;
struct sAEUnifiedBracketingParams;
struct sAEChannelBracketBlock;
struct sAEChannelBracket;
struct _FE_3A_Stats_Wexa;
class CFEStatsReader;
class CAEAFEFDAssist;

/// What an exposure-ratio request on the filter's second input sets.
enum HDRexposureAdjustmentMode : uint32_t {
  kHDRAdjustExposureRatio = 0,  // the HDR long-to-short ratio
  kHDRAdjustSifrRatio = 1,      // the companion exposure's ratio; the next frame updates
};

inline constexpr unsigned kAETileRows = 16;
inline constexpr unsigned kAETileColumns = 32;
inline constexpr unsigned kAEMaxTiles = 512;
/// Scene metering and the centre-weight tables cover at most this many tiles each way.
inline constexpr unsigned kAECentreTiles = 16;
inline constexpr unsigned kAESensorConfigs = 6;
/// Configurations that can become current (0 to 4); the sixth is only stored.
inline constexpr unsigned kAECurrentConfigs = 5;
inline constexpr unsigned kAEExpGainTableTypes = 15;
inline constexpr unsigned kAEExpGainEntries = 16;
inline constexpr unsigned kAEPhotometerEntries = 2;
inline constexpr uint32_t kAEFdStateBytes = 4664;
static_assert(sizeof(sCAEFDBlock) <= kAEFdStateBytes);

using AETileGrid = uint32_t[kAETileRows][kAETileColumns];
using AETileMap = float[kAETileRows][kAETileColumns];

/// What a slow-sync solve reports to the host; -1 where a value does not apply.
struct sSlowSyncDiagnostics {
  float smoothed[4];  // F1, A1, F2, A2 after smoothing
  float a;
  float b;
  float decision[2];  // the two gains x 1000, or 0 and the reason a slow sync was turned off
  float faceAmbient;
  float facePreflash;
  float rawF1;
  float rawF2;
  float rawA1;
  float rawA2;
  float faceFraction;
  uint32_t tag;
  uint32_t largestColumn;  // the tile with the most flash
  uint32_t largestRow;
  uint32_t weakTiles;  // tiles the flash hardly reaches
  float mu;
  float gamma;
  float dA;
  float dF;
  float preflashEIT;
  float preflashStartEIT;
  float flashOffEIT;
  float flashOffStartEIT;
  uint32_t la;
  uint32_t lb;
  int32_t faceLevel;
  int32_t levelFromA2F2;
  int32_t levelFromA1F1;
};

/// The slow-sync solver's memory between solves.
struct sSlowSyncState {
  uint64_t lastSolve;  // ISP time code; 0 before the first
  uint8_t restart;
  bool previousFaces;
  uint16_t previousDecision;
  float previous[4];  // F1, A1, F2, A2
  float previousGain;
  float previousExposure;
  float previousFlash;
  float previousTone;
  AETileMap previousAmbient;
  AETileMap previousPreflash;
  sSlowSyncDiagnostics diag;
};

/// One row of an exposure-gain table as the engine keeps it.
struct sExposureGainLUTEntry {
  uint64_t exposureNs;  // as the host sent it
  uint32_t gain;        // 8.8
  uint64_t ticks;       // the exposure in pixel clocks, rounded when the table was stored
};

/// An exposure-gain table: up to 16 knots (exposure, gain) in the order given.
struct sExposureGainTable {
  uint8_t source;  // 0 built-in, 1 the caller's, 2 and 3 the built-in pairs of type 4
  uint16_t count;
  sExposureGainLUTEntry entries[kAEExpGainEntries];
};

/// The context switch between the normal and the low-light sensor configuration.
struct sAEContextSwitch {
  int32_t decision;    // -1 none, 0 to configuration 0, 1 to configuration 1
  uint32_t threshold;  // 0xFFFFFFFF decides by EIT
  uint32_t state;      // 0 or 1 the configuration settled in, 2 settling after a switch
  uint16_t settleCount;
  uint8_t settleFlag;
};

class CAEAFE : public vrm::CObject {
 public:
  CAEAFE(const char* name, vrm::CObject* parent);
  ~CAEAFE() override;

  void Info() const override;
  /// Every default of the engine, and the built-in weight tables.
  virtual void Initialize();
  /// The eight EIT bounds of the exposure program and the limits derived from them.
  virtual void InitExposureModeRanges(EITModeRanges* ranges);
  /// The full split of a target EIT, frame length and companion exposure included.
  virtual void SetParamsToMeetTargetEIT(uint64_t eit, EITUpdateParams* params,
                                        uint32_t minFrameLines);
  /// Makes `currentUpdate` a bracketing step.
  virtual void SetUpBktEitUpdateParam(uint32_t exposure, uint32_t frameLines, uint16_t analogGain,
                                      uint8_t index, uint8_t count, uint64_t referenceEit);
  /// The frame's metering: sets `curSceneBrightnessEstimate` (at least 1).
  virtual void EstimateCurrentBrightness();
  virtual void ExposureGainTableSet(size_t channel, eCAETableType type, uint16_t count,
                                    const sCAEExpGainEntry* entries, uint8_t source);
  /// The split by an exposure-gain table.
  virtual void SetParamsToMeetTargetEIT(uint64_t eit, eCAETableType type, EITUpdateParams* params,
                                        bool noExposureLimit, bool noEITClamp, uint32_t frameLines,
                                        uint32_t spare, float sifrRatio, int32_t lowlightArg);
  /// The frame's results into its exposure record and, when given, the host's exposure section
  /// and the tone-mapping statistics; hands out the update (the mask is consumed) and arms it as
  /// the update in flight. `flash` only chooses the target that is reported.
  virtual void GetMetaData(const sMetaData* meta, sAEMetaData* ae, sCIspMetaDataSharedAE* host,
                           const sFlashMetaData* flash, sCIspMetaDataSharedCTMStats* ctm);
  /// A bridging gain for the frame that still has the old integration time.
  virtual void GetIntermediateGain(const sMetaData* meta, sAEMetaData* ae);
  /// A bracketed capture's frames `first` to `end` - 1 into the result's slots, around the
  /// metered target `t`; then the frame's results as GetMetaData gives them.
  virtual void GetMetaDataBracketing(uint64_t t, uint8_t first, uint8_t end,
                                     const sAEBracketingParams* params, sAEMetaDataExt* ext,
                                     sCIspMetaDataSharedAE* host, sCIspMetaDataSharedCTMStats* ctm,
                                     const sMetaData* meta, const SensorConfigParams* primarySensor,
                                     const SensorConfigParams* secondarySensor);
  /// A manual exposure and gain for the frame while the exposure is held; the request's frame
  /// rate is kept within what the sensor can do.
  virtual void GetMetaDataExpManual(const sMetaData* meta, sAEMetaDataExt* ext,
                                    CAEManualExposureGainSet* manual, sCIspMetaDataSharedAE* host,
                                    sCIspMetaDataSharedCTMStats* ctm,
                                    const SensorConfigParams* sensor);
  /// The unified plan (modes 15 and 16): the preview master's frames into the primary slots and
  /// its colour slave's (or, with the swap byte, its own as the slave) or infrared slave's into the
  /// secondary ones.
  virtual void GetMetaDataUnifiedBracketing(uint64_t t, uint8_t first, uint8_t end,
                                            const sAEUnifiedBracketingParams* params,
                                            sAEMetaDataExt* ext, sCIspMetaDataSharedAE* host,
                                            sCIspMetaDataSharedCTMStats* ctm, const sMetaData* meta,
                                            const SensorConfigParams* primarySensor,
                                            const SensorConfigParams* secondarySensor);
  /// Entry `channel` (0 to 2) of a multi-channel plan of `value` entries, `count` frames each.
  virtual void GetMetaDataMultiChUnifiedBracketing(
      uint32_t value, uint32_t channel, uint64_t t, uint32_t count,
      const sAEChannelBracketBlock* params, uint8_t tag, sAEMetaDataExt* ext,
      sCIspMetaDataSharedAE* host, sCIspMetaDataSharedCTMStats* ctm, const sMetaData* meta,
      const SensorConfigParams* sensor);
  /// The colour frames of modes 5 to 7 with the infrared twin's fixed frame beside each.
  void GetMetaDataRGBIRBracketing(uint64_t t, uint8_t first, uint8_t end,
                                  const sAEBracketingParams* params, sAEMetaDataExt* ext,
                                  sCIspMetaDataSharedAE* host, sCIspMetaDataSharedCTMStats* ctm,
                                  const sMetaData* meta);
  /// The cameras of a multi-channel frame take the longest of their frame lengths.
  void MultiChBracketingSetFrameTime(sAEMetaDataExt* ext);
  /// Lengthens bracketed frames so that a lens move fits between them.
  virtual void AdjustBracketingVsizeForFocus(uint8_t first, uint8_t end,
                                             const sAEBracketingParams* params, sAEMetaDataExt* ext,
                                             const sMetaData* meta);
  /// A projector repeat sequence into the result's slots; only the infrared engine has one.
  virtual void SetProjectorRepeatSequence(const sAEProjectorRepeatSequenceParams* /*sequence*/,
                                          sAEMetaDataExt* /*ext*/, sCIspMetaDataSharedAE* /*host*/,
                                          const sMetaData* /*meta*/) {}
  virtual void PropertyWrite(uint32_t code, uint32_t value);
  virtual void PropertyRead(uint32_t code, uint32_t* value);

  // The frame.
  void Reset();
  /// `length` is what the statistics buffer really holds; its header is checked against it.
  void SetStats(const sMetaData* meta, const _FE_3A_Stats_Wexa* stats, size_t length,
                const void* aeawbElements, const uint16_t* motion, uint32_t motionElements);
  void Process(uint32_t flickerFrequency, const sMetaData* meta, const uint16_t* motion,
               uint32_t motionElements, bool hold, bool noContextSwitch);
  void GetHostMetaData(const sMetaData* meta, sCIspMetaDataSharedAE* host);
  /// The flash and slow-sync results and the face tone ratio in the host's exposure section.
  void WriteFlashHostMetaData(const sMetaData* meta, sCIspMetaDataSharedAE* host) const;
  void GetCrossChannelMetaData(sAEMetaData* ae, sCIspMetaDataSharedAE* host);
  void EstimateFlashLux(sAEMetaData* ae);
  void CopyHostMetaData(sCIspMetaDataSharedAE* dst, const sCIspMetaDataSharedAE* src);
  /// The held exposure `t` with the bias in force (`enable`), or no update.
  void GetMetaDataExpBias(const sMetaData* meta, uint64_t t, sAEMetaDataExt* ext,
                          sCIspMetaDataSharedAE* host, sCIspMetaDataSharedCTMStats* ctm,
                          bool enable);
  /// Temporary limits of a bracketed capture: the longest integration (ms) and the gain; 0 keeps
  /// either. Restore puts back what was changed and the exposure from before.
  void SetBracketingConstraints(uint32_t maxTimeMs, int16_t gainLimit);
  void RestoreBracketingConstraints();
  /// The target of one unified-bracketing frame, divided by the EV-minus factor.
  uint64_t UBTargetEIT(uint8_t channel, int16_t ev, uint8_t kind, uint64_t base);
  uint64_t UBTargetEITPiece(const sExposureGainTable& table, double value) const;
  /// The exposure in force into a snapshot, and back. Restoring a snapshot of another sensor
  /// configuration rebuilds the exposure for the configuration in force.
  void StoreAEParams(sFlashAEParams* out);
  void StoreAEParamsAmbient();
  /// The exposure before a flash capture, its tiles, faces and limits; and the flash frames'
  /// length.
  void StoreAEParamsWithFlashOff();
  void StoreAEParamsWithPreflash();
  void RestoreAEParams(const sFlashAEParams* p);
  /// After a flash: the snapshot `p` (the ambient one when null) back, with the results.
  void RestoreFlashOffAEParams(const sMetaData* meta, sAEMetaDataExt* ext,
                               sCIspMetaDataSharedAE* host, const sFlashAEParams* p,
                               sFlashMetaData* flashMeta);

  // Flash.
  void SetMainFlashParamsSet(const sAEMainFlashParams* params);
  void GetMainFlashParams(sAEMainFlashParams* params) const;
  void SetManualFlashExposure(const sAEFlashManualExposure* manual);
  /// The pre-flash analysis: r1 and r2 (1/256) are the main flash's intensity over the
  /// pre-flash's.
  void GetBrightnessDiff(uint32_t r1, uint16_t r2, bool enable, uint8_t a, uint32_t b,
                         uint32_t tag);
  void GetMainFlashBrightnessInfo(uint32_t& predicted, uint32_t& flashPart) const;
  /// The slow-sync solver: flash and exposure durations and the gain of the main-flash frame.
  void GetSlowSyncParameters(float r, int32_t levelA, int32_t levelB, bool faces, float faceAmbient,
                             float facePreflash, float faceWeight, float minGap, float maxFlash,
                             float nominalFlash, float maxExposure, float* flash, float* exposure,
                             int32_t* gain, bool* slowSync, float* dominance, float* level,
                             float* predicted, float* toneRatio);
  uint32_t ReCalculateLODOffAverage(uint32_t value, const sCIspFDProcDescr& face,
                                    const uint32_t (*tiles)[kAETileColumns], int32_t originX,
                                    int32_t originY, int32_t tileWidth, int32_t tileHeight,
                                    int32_t cols, int32_t rows, int32_t maxBlend,
                                    uint32_t* faceAverage);
  void AdjustParamsForMainFlash(sAEMetaDataExt* out);
  void AdjustEITParams(sAEMetaDataExt* out, uint32_t level);
  /// The three frames after a bracketed main flash: the pre-flash exposure, the main flash and
  /// `p` (the ambient exposure when null).
  void AddRestoreParamsForMainFlash(sAEMetaDataExt* ext, const sFlashAEParams* p);
  void ManualFlashExposureOverride(sAEMetaDataExt* out);
  /// Brightness `s` of a frame of EIT `eit` and binning `binning` on the lux scale.
  float NormalisedBrightness(float s, uint64_t eit, uint16_t binning, bool truncate) const;
  /// The EIT at which brightness `y` (lux scale) would reach `level`.
  float LevelToEIT(float level, float y, uint16_t binning) const;
  void StoreFlickerMetaData(uint32_t status, uint16_t count, const uint32_t* values,
                            const uint16_t* valuesB, const uint16_t* valuesC);
  void SetExposureRatio(HDRexposureAdjustmentMode mode, uint32_t ratio);

  // Metering.
  uint32_t EstimateCurrentBrightness(const _FE_3A_Stats_Wexa* tiles);
  void CalculateAverageBrightness(float* mean, float* p25, float* p75);
  /// The frame's mean and quartile brightness, filtered over frames unless the convergence is
  /// fast (in whole numbers with `integerFilter`), and their lux levels.
  void FilterAveragesAndLux(bool integerFilter);
  void RankWindows(const AETileGrid& values, AETileGrid& ranks);
  uint32_t ComputedWeightedSum(const AETileGrid& values, const AETileGrid& weights);
  uint32_t SceneAE();
  static uint32_t IIRFilterBrightness(uint32_t a, uint32_t b, uint8_t w);
  /// The order of the tile sort: the difference of the two, as a signed number.
  static int32_t U32Compare(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }
  void SetSceneDynamicMeteringParams(const sCAESceneDynamicMeteringParams* params);
  void StartSceneDynamicMetering();
  void StopSceneDynamicMetering();
  uint32_t CalculateTargetBrightness(uint32_t target);
  float EstimateLuxLevel(float brightness, uint16_t binning, uint64_t eit) const;
  void EstimateBrightnessForCS(uint64_t eit);
  void CalculateFlashLTMAdjustment();
  void AdjustTileWeightingMatrix(uint16_t statsHeight, uint16_t statsWidth, uint16_t cropHeight,
                                 uint16_t cropWidth);
  void SendOverlayData();
  /// The frame number and the crop in pixels, in the channel's overlay record.
  void SendOverlayDataPiece();

  // The target and its split.
  uint32_t CalculateNextTargetGain(uint32_t gain, uint8_t speed, bool damped);
  uint64_t AdjustTargetEIT(uint64_t eit, bool noContextSwitch);
  /// False, and nothing changes, for a configuration above 4 or one that was never set.
  bool UpdateEITBoundaries(uint32_t configuration);
  void SetParamsToMeetTargetEITPrimary(uint64_t eit, EITUpdateParams* params);
  void LowlightSifrTurnoff(EITUpdateParams* params, uint64_t eit, int32_t skip);
  void SetSifrParam(EITUpdateParams* params, float ratio);
  void ComputeFrameSize(EITUpdateParams* params, uint32_t minFrameLines, bool keepLimits);
  void AdjustExposureToBlank(EITUpdateParams* params);
  static uint64_t ComputeEIT(const EITUpdateParams& params, uint32_t factor);
  /// Rounds a duration to whole flicker periods, the nearer count unless that is more than about
  /// 1 % long.
  uint64_t FlickerRound(uint64_t clocks) const;
  uint64_t EVMinuAdjustment(uint64_t eit, uint32_t* factor, bool fast);
  void splitPDToggleControl(EITUpdateParams* next, const EITUpdateParams& reference);
  uint64_t DetermineSifrTurnoffEIT(eCAETableType type, float ratio);
  uint32_t AdjuastMasterFrameTime(uint32_t lines, bool splitPD, const SensorConfigParams& master,
                                  const SensorConfigParams& slave);
  /// A slave camera's exposure from its master's update (`update`, as the result holds it).
  void SetSlaveExposure(const sAEMetaData& update, SlaveUpdateParams* slave,
                        const SensorConfigParams& master, const SensorConfigParams& slaveConfig,
                        uint32_t maxIntegrationTimeUsec, uint32_t gainCap, bool useSifrOffset);
  void SetSlaveExposureBKT(const EITUpdateParams& params, const EITUpdateParams& bracket,
                           SlaveUpdateParams* slave, const SensorConfigParams& master,
                           const SensorConfigParams& slaveConfig);
  void SetSlaveSifrParam(SlaveUpdateParams* slave, float ratio, uint32_t maxExposure,
                         uint64_t flickerPeriodClocks);

  // Exposure-gain tables.
  void ExposureGainTableGet(eCAETableType type, uint16_t* count, sCAEExpGainEntry* entries,
                            uint8_t* source) const;
  void LookUpExposureParamsFromTable(uint64_t targetEit, const sExposureGainLUTEntry* entries,
                                     size_t count, uint32_t* exposure, uint16_t* gain,
                                     uint64_t maxExposure, uint32_t minExposure,
                                     uint32_t flickerFrequency);
  void SetSifrParam(const sExposureGainLUTEntry* entries, size_t count, EITUpdateParams* params,
                    float ratio, bool noExposureLimit);

  // Settings and status.
  bool SetTileWeights(uint32_t across, uint32_t down, const uint8_t* weights);
  void SetStabilityToUnstable(const uint32_t* range);
  void GetStabilityToUnstable(uint32_t* range) const;
  void SetStabilityToStable(const uint32_t* range);
  void GetStabilityToStable(uint32_t* range) const;
  void SetGainCap(const uint32_t* cap);
  void GetGainCap(uint32_t* cap) const;
  void SetGainCapMin(size_t channel, const uint32_t* gain);
  void GetGainCapMin(uint32_t* gain) const;
  void SetMaxGainCapInIntegration(const uint32_t* gain);
  void SetMinEITwGainCapInMicroSec(const uint32_t* microseconds);
  void SetMaxFrameRateGainLimit(const uint32_t* gain);
  void GetMaxFrameRateGainLimit(uint32_t* gain) const;
  void GetAGC(uint32_t* gain) const;
  void SetOutlierClipCount(const uint32_t* count);
  void GetOutlierClipCount(uint32_t* count) const;
  void SetExposureBiasInternal(uint16_t bias, uint32_t value, bool relative);
  void SetExposureBias(uint16_t bias, uint32_t value, bool relative);
  void GetExposureBias(uint16_t* bias) const;
  void SetMaxIntegrationTime(const uint32_t* microseconds);
  void GetMaxIntegrationTime(uint32_t* microseconds) const;
  void SetInitialEIT(uint32_t eit);
  void SetTargetBrightness(uint32_t target);
  void GetTargetBrightness(uint32_t* target) const;
  void SetOneFrameAEEnable(bool enable);
  void SetVirtualFrameSize(uint32_t unused, uint32_t lines, uint32_t maxLines, uint32_t clock);
  void Configure();
  void SetSensorBlanking(uint32_t blanking, uint32_t margin);
  void SetFixedSifrRDOffset(uint32_t lines);
  void SetAGCs(uint32_t maxAgc, uint32_t maxHighAgc);
  void SetVirtualFrameOffsets(uint32_t first, uint32_t second);
  void SetMinimumEIT(uint32_t clocks);
  void SetFlickerDetectionData(uint32_t frequency, uint32_t clock);
  void EVMinusMinMaxSet(uint16_t shortUsec, uint16_t longUsec);
  void EVMinusMinMaxGet(uint16_t* shortUsec, uint16_t* longUsec) const;
  /// False for a configuration above 5, which changes nothing.
  bool SetEITBoundaries(uint32_t configuration, const sEITParams* params);
  const sEITParams* GetEITBoundaries(uint32_t configuration) const;
  void ConfigureContextSwitch(eContextSwitchMode mode);
  void SetContextSwitchTransitionPoint(uint32_t point);
  void SetBinningGainLuxThreshold(uint32_t low, uint32_t high);
  void SetPreFrame(uint32_t* frames);
  void GetPreFrame(uint32_t* frames);
  void GetControlParam(sAEControlParam* out) const;
  void GetStability(bool& stable, bool& over, bool& under) const;
  void EnableTilesMatrixMetaData(uint32_t enable);
  void SetPseudoYWeight(uint16_t r, uint16_t g, uint16_t b);
  void SetGainConvergenceNormalization(uint8_t enable);
  void GetGainConvergenceNormalization(uint8_t* enable) const;
  void SetPreSceneBrightness(uint32_t brightness);
  void SetCurrentEITUpdateParam(const sAEMetaData* meta);
  void SetPreviousEITUpdate(int32_t skip);
  void SetIntegrationTime(uint32_t microseconds, bool update);
  void SetGain(uint16_t gain);
  void SetManualMode(eAEManualMode mode);
  void SetLuxCalcParams(const sLuxCalcParams* params);
  void SetMeteringMode(MeteringMode mode);
  void SetSlowSyncFlash(bool enable);
  bool GetSlowSyncFlash() const;
  void StageDetectEnableSet(bool enable);
  bool StageDetectEnableGet() const;

  // Face-weighted metering. The parameters are refused (false) only by an engine without its
  // face-exposure block.
  bool SetFDMeteringParams(const sCAEFDExposureParameters* params);
  bool GetFDMeteringParams(sCAEFDExposureParameters* params) const;
  /// `multiplier` in 1/16.
  void SetFdaeWeightMultiplier(int32_t multiplier);
  /// The frame's face list; `host` is not used.
  virtual void SetFaceData(const sCIspFDProcDescr* descriptor, const sCIspFDProcFaceDescr* faces,
                           sCIspMetaDataSharedAE* host);
  /// Face-weighted metering of the frame: updates `average` and returns the target brightness.
  virtual uint32_t fdAE(bool restart, const AETileGrid& tiles, const AETileGrid& weights,
                        const uint16_t (&spatial)[kAECentreTiles][kAECentreTiles],
                        const uint16_t* motion, uint32_t motionCount, uint32_t* average,
                        uint32_t target, bool* resetFlag);
  /// The face metering's scene target at `lux`, between the engine's brightness levels.
  uint32_t FaceSceneTarget(uint32_t lux) const;

  uint64_t currentEIT() const { return currentUpdate.eit; }
  /// The statistics hold a tile grid that the engine's arrays can take.
  bool TilesUsable() const;

  // Links and frame context.
  const sMetaData* metaData = nullptr;
  const _FE_3A_Stats_Wexa* stats = nullptr;
  size_t statsLength = 0;
  const uint16_t* motionData = nullptr;
  uint32_t motionCount = 0;
  uint8_t floatingWindowEnabled = 0;
  sCAEFDBlock* fdAEState = nullptr;  // null only when the engine could not allocate it
  /// The face-weighted exposure and its motion estimate; null until that exists.
  CAEAFEFDAssist* fdAssist = nullptr;
  uint32_t debugFlags = 0;
  uint16_t updateCounter = 0;

  // Sensor timing of the current configuration.
  uint32_t virtFrmWidth = 0;  // pixel clocks a line
  uint32_t virtFrmHeight = 0;
  uint32_t maxVirtFrmHeight = 0;
  uint32_t pixelClock = 0;  // Hz
  uint32_t pixelClockMHz = 0;
  uint64_t minExposure = 0;
  uint64_t maxEITOfOneFrame = 0;
  uint64_t maxExposureLongFrame = 0;
  uint32_t maxFrameClocks = 0;
  uint32_t blankingLines = 0;
  uint32_t frameLineMargin = 0;
  uint32_t sifrExtraLines = 0;
  uint32_t linesPerThirtieth = 0;
  sEITParams sensorConfigs[kAESensorConfigs] = {};
  uint32_t currentSensorConfig = 0;
  uint32_t contextSwitchMode = 0;
  uint32_t normalFrameHeight = 0;
  uint32_t normalMaxFrameHeight = 0;
  uint32_t splitPDFrameHeight = 0;
  uint32_t splitPDMaxFrameHeight = 0;

  // Gain and exposure limits.
  uint32_t maxAGC = 0;
  uint32_t maxHighAGC = 0;
  uint32_t minAG = 0;
  uint32_t maxGainCapInIntegration = 0;
  uint32_t minEITwGainCapInMicroSec = 0;
  uint64_t minEITwGainCapClocks = 0;
  uint32_t sensorMaxAnalogGain = 0;
  uint32_t analogGainCap = 0;  // 0: `maxHighAGC`
  uint32_t gainCapDigitalPart = 0;
  uint32_t maxDigitalGain = 0;
  uint32_t digitalGainAllowance = 0;
  uint32_t preferredMaxExposureGain = 0;
  uint32_t preferredMaxExposureUsec = 0;
  uint64_t preferredMaxExposureClocks = 0;
  uint64_t preferredMaxExposureFlickerClocks = 0;
  uint32_t manualIntegrationTime = 0;
  uint64_t maxEIT = 0;
  uint64_t maxFlickerExposureLongFrame = 0;
  EITModeRanges exposureModeRanges = {};
  uint32_t maxIntegrationTimeUsec = 0;
  uint8_t maxIntegrationTimeActive = 0;

  // Flicker.
  uint32_t flickerFreq = 0;
  uint32_t flickerFreqOverride = 0;  // whole hertz
  uint64_t flickerPeriod = 0;        // pixel clocks of one period of the light, 1 / (2 f)
  uint32_t photometerStatus = 0;
  uint16_t photometerEntryCount = 0;
  uint32_t photometerValue[kAEPhotometerEntries] = {};
  uint16_t photometerValueB[kAEPhotometerEntries] = {};
  uint16_t photometerValueC[kAEPhotometerEntries] = {};

  // Metering.
  uint32_t numTilesX = 0;
  uint32_t numTilesY = 0;
  uint32_t numTiles = 0;
  uint32_t numTilePixels = 0;
  uint32_t meteringMode = 0;
  AETileGrid tileLuma = {};
  AETileGrid prevTileLuma = {};
  AETileGrid tileRank = {};
  AETileGrid tileWeights = {};
  AETileGrid sceneTileWeights = {};
  uint32_t tileRGB[kAEMaxTiles] = {};
  uint8_t customTileWeights = 0;
  uint32_t cropKey[4] = {};
  uint16_t lumaWeightR = 0;
  uint16_t lumaWeightG = 0;
  uint16_t lumaWeightB = 0;
  float meanBrightness = 0;
  float p25Brightness = 0;
  float p75Brightness = 0;
  float brightnessFilterState[3] = {};
  uint32_t weightedBrightness = 0;
  uint32_t tileWeightedBrightness = 0;
  uint8_t brightnessConvSpeed = 0;
  uint32_t outlierClipCnt = 0;
  uint32_t luxCalibration = 0;
  uint32_t luxCalibrationShift = 0;
  float luxEstimate = 0;
  uint32_t luxLevel = 0;
  uint32_t luxLevelP25 = 0;
  uint32_t luxLevelP75 = 0;
  uint32_t flashLuxLevel = 0;
  uint32_t luxOverride = 0;
  uint16_t binningFactor = 256;
  uint16_t configBinningFactor = 256;
  uint32_t maxTileLumaChange = 0;
  uint32_t minTileLuma = 0;
  uint32_t maxTileLuma = 0;
  uint8_t tileLumaExport = 0;
  sCAESceneDynamicMeteringParams sceneMeteringParams = {};
  uint32_t sceneCenterBrightness = 0;
  uint32_t sceneBrightness = 0;
  uint32_t sceneMeanBrightness = 0;
  uint32_t sceneBrightWeight = 0;
  uint32_t sceneBrightRegionMask = 0;
  uint32_t predictedCSBrightness = 0;  // what the other configuration would measure
  uint16_t brightnessLevels[6] = {};   // three lux levels, then the target at each

  // Target and stability.
  uint32_t inputTargetBrightness = 0;
  uint32_t savedTargetBrightness = 0;
  uint32_t targetSceneBrightness = 0;
  uint32_t curSceneBrightnessEstimate = 0;
  uint32_t prevSceneBrightnessEstimate = 0;
  uint8_t luxTargetEnable = 0;
  uint8_t luxTargetNodeCount = 0;
  uint16_t luxTargetNodes[8] = {};
  uint16_t luxTargetScales[8] = {};
  uint32_t exposureBias = 0;
  uint32_t heldExposureBias = 0;
  uint32_t exposureBiasApplied = 0;
  uint32_t exposureBiasSetting = 0;
  uint32_t exposureBiasValue = 0;
  uint32_t stableRangeGoIn = 0;
  uint32_t stableRangeGoOut = 0;
  uint8_t isStable = 0;
  uint8_t isOverTarget = 0;
  uint8_t isUnderTarget = 0;
  uint8_t gainConvSpeedL2S = 0;
  uint8_t gainConvSpeedS2L = 0;
  uint16_t savedGainConvSpeeds = 0;  // L2S in the low byte, S2L in the high byte
  uint8_t gainConvNormalization = 0;
  uint8_t fastConvergence = 0;
  uint8_t holdTarget = 0;
  uint8_t firstFrame = 0;

  // Exposure state.
  EITUpdateParams currentUpdate = {};
  uint8_t inFlightUpdateValid = 0;
  uint16_t inFlightUpdateCounter = 0;
  EITUpdateParams inFlightUpdate = {};
  uint64_t frameStartEIT = 0;
  uint16_t noUpdateCount = 0;
  uint32_t exposureMode = 0;
  uint32_t aeMode = 0;  // 0 normal, 1 held within a range around `aeModeReferenceEIT`
  uint64_t aeModeReferenceEIT = 0;
  int16_t aeModeEVHigh = 0;
  int16_t aeModeEVLow = 0;
  uint8_t exposureRangesChanged = 0;
  uint8_t forceUpdate = 0;
  uint8_t atMaxFrameLength = 0;
  uint8_t atMaxGain = 0;
  uint8_t exposureAtFrameLimit = 0;
  uint8_t exposureLatency = 0;
  uint8_t gainLatency = 0;
  uint8_t latencyCheckEnable = 0;
  uint8_t evMinusEnable = 0;
  uint32_t evMinusFactor = 0;
  uint8_t evMinusConverging = 0;
  uint16_t evMinusShortUsec = 0;
  uint16_t evMinusLongUsec = 0;
  uint32_t hdrExposureRatio = 0;
  uint16_t sifrExposureRatio = 0;
  uint32_t lastExposure = 0;
  uint32_t lastAnalogGain = 0;
  uint32_t lastDigitalGain = 0;
  uint8_t primarySplitEnable = 0;
  uint8_t unifiedBracketingMode = 0;
  uint32_t sifrState = 0;  // 0 off, 1 on, 2 on and automatic
  uint32_t sifrMode = 0;
  uint64_t sifrTurnoffEIT = 0;
  uint8_t sifrTurnoffDirty = 0;
  uint8_t switchedToMaster = 0;
  int32_t masterSifrSkip = -1;
  int32_t motionParams[2] = {};
  sAEContextSwitch contextSwitch = {};

  // Kept for other parts of the subsystem.
  uint32_t property103Value = 0;
  uint32_t property10BValue = 0;
  float property10FFactor = 1.0f;
  uint32_t preflashSaturationLimit = 0;
  uint8_t slowSyncFlashEnable = 0;
  float fdaeWeightMultiplier = 1.0f;
  float activeFdaeWeightMultiplier = 1.0f;
  uint16_t bodyDetectionEnable = 0;
  uint8_t stageDetectEnable = 0;
  uint64_t binningGainLuxThreshold = 0;
  uint8_t boardNot161 = 0;
  float slowSyncTableA[256] = {};
  float slowSyncTableB[256] = {};
  uint8_t ambientParamsStored = 0;
  uint8_t flashOffParamsStored = 0;
  uint8_t mainFlashActive = 0;
  // What metering records for the flash code, and the flash tone-mapping adjustment.
  uint32_t flashWeightedBrightness = 0;
  uint8_t flashZeroFlag = 0;
  uint32_t flashBrightnessLevel = 0;
  uint8_t flashLTMEnable = 0;
  AETileGrid flashLTMWeights = {};
  uint32_t flashLTMTarget = 0;
  uint32_t flashLTMBrightness = 0;
  float flashLTMAdjustment = 1.0f;
  float flashFactor = 0;
  // The flash sequence's results that the exposure record and the host section report.
  uint32_t flashTargetBrightness = 0;
  uint16_t flashTileGain[kAETileRows][kAETileColumns] = {};  // 1024 = 1.0
  float flashAmbientLux = 0;
  float flashPreflashLux = 0;
  uint32_t flashMainToPreflashRatio = 0;  // 1/256
  uint8_t flashCount = 0;
  uint16_t flashOffBrightness[3] = {};
  uint32_t flashOffStoredFrames = 0;
  sFlashAEParams ambientParams = {};
  sFlashAEParams flashOffParams = {};
  sFlashAEParams preflashParams = {};
  // The flash capture's settings, tiles and analysis.
  sAEMainFlashParams mainFlashParams = {};
  uint32_t mainFlashLevel = 0;  // as configured
  uint32_t mainFlashLevelInUse = 0;
  uint8_t flashFrameLengthMark = 0;
  uint32_t flashOffFaceCount = 0;
  uint32_t preflashFaceCount = 0;
  AETileGrid flashOffTiles = {};
  AETileGrid preflashTiles = {};
  AETileGrid prevPreflashTiles = {};
  uint16_t flashRatio2 = 0;  // 1/256
  float flashContribution = 0;
  float flashPredicted = 0;
  float flashDominance = 0;
  uint32_t flashBiasedLevel = 0;
  float flashTargetPreflash = 0;
  uint32_t flashAnalysisTag = 0;
  int32_t restoreSensorConfig = -1;
  // Slow sync.
  uint8_t slowSyncAllowed = 0;
  uint16_t slowSyncDecision = 0;
  float slowSyncFlash = 0;  // pixel clocks
  float slowSyncExposure = 0;
  uint32_t slowSyncGain = 0;  // 1/256
  int32_t slowSyncMotion[2] = {};
  sSlowSyncState slowSync = {};
  uint64_t intermediateEIT = 0;
  // What a bracketed capture changed, to be put back after it.
  struct {
    EITUpdateParams update;
    uint32_t virtFrmHeight;
    uint32_t maxVirtFrmHeight;
    uint32_t inputTargetBrightness;
    uint32_t currentSensorConfig;
    uint32_t fdAEDebugParam[12];
    uint64_t maxEITOfOneFrame;
    uint64_t maxExposureLongFrame;
    uint32_t maxAGC;
    uint32_t maxHighAGC;
    uint8_t limitsChanged;
    uint8_t gainLimitsChanged;
  } bracketSaved = {};
  uint32_t boardId = 0;
  sAEFlashManualExposure manualFlash = {};
  // The face-weighted exposure's figures that the engine reads or resets.
  uint32_t fdFaceCount = 0;
  uint8_t fdAERestart = 1;
  uint32_t fdAETargets[2] = {};
  uint32_t savedFdAETargets[2] = {};
  uint32_t fdAEDebugParam[12] = {};
  sNonFilterParameters nonF = {};
  sCAEFDDeepShadowOutput deepShadow = {};
  int32_t prevTrimmedScale = 1024;
  float ltmFaceAdjustRatio = 1.0f;
  uint8_t stageDetectValid = 0;
  float stageConfidence = 0;
  uint32_t stageResultFrameID = 0;
  uint32_t scaledFaces[kFdMaxFaces][4] = {};
  uint32_t fdHistogram[256] = {};

  // Exposure-gain tables.
  sExposureGainTable exposureGainTables[kAEExpGainTableTypes] = {};
  sExposureGainTable unifiedBracketingTable = {};
  const sExposureGainTable* activeExposureGainTable[kAEExpGainTableTypes] = {};
  uint64_t lookUpKnotEIT[2 * kAEExpGainEntries] = {};
  uint32_t lookUpGain[kAEExpGainEntries] = {};
  uint64_t lookUpExposure[kAEExpGainEntries] = {};

 private:
  uint64_t FlickerPeriodOf(uint32_t frequency) const;
  void LogLowFlicker(uint32_t frequency) const;
  bool SameIntegration(const EITUpdateParams& a, const EITUpdateParams& b) const;
  void SplitForProcess(uint64_t eit, EITUpdateParams* params);
  void ComputeSifrTurnoffEIT(const sMetaData& meta);
  /// One frame's pass of the loop: the brightness it aims at and the one it sees, and the EITs
  /// that it moves towards, the whole one and those that the exposure and the gain alone reach
  /// first.
  struct sProcessPass {
    uint64_t target = 0;
    uint64_t brightness = 0;
    bool withinBand = false;
    bool latencyOK = false;        // the updates' latencies are checked
    bool inFlightPending = false;  // an update is on its way to the frames
    uint64_t refEIT = 0;           // the EIT that the frames show next
    uint64_t eitFull = 0, eitExposure = 0, eitGain = 0;
  };
  /// Tile weights follow the crop.
  void FollowCropInTileWeights(const sMetaData& frame);
  void SetUpdateLatencies(const sMetaData& frame);
  void TrackSifrState(const sMetaData& frame);
  bool WithinStableBand(const sMetaData& frame, uint64_t target, uint64_t brightness) const;
  /// The overlay's curve of the loop's gains, for the debug flag 0x20.
  void PlotGainCurve(uint8_t channel, uint64_t gain);
  /// The EITs one step nearer the target, or held for an update in flight the other way.
  void StepTowardsTarget(const sMetaData& frame, bool noContextSwitch, sProcessPass& pass);
  uint64_t LimitProcessEIT(uint64_t eit) const;
  /// Splits the pass's EIT into the next update, and takes it if the frames are ready for it.
  void TakeNextUpdate(const sMetaData& frame, const sProcessPass& pass);
  void CountStaleUpdates(const sMetaData& frame, bool hold);
  void UpdateGlobalMotion();
  void UpdateFlicker(uint32_t flickerFrequency);
  void MeterWindows(uint64_t gainR, uint64_t gainG, uint64_t gainB);
  void RecordFlashBrightness();
  /// What the pre-flash analysis hands the slow-sync decision: the main flash's intensity over
  /// the pre-flash's, the level aimed at and the face that the flash lights, if any.
  struct sFlashAnalysis {
    float r = 0;
    float baseLevel = 0;
    bool faces = false;
    float faceAmbient = 0, facePreflash = 0, faceWeight = 0;
  };
  /// A tile's brightness on the lux scale in the flash-off and in the pre-flash frame.
  float FlashOffTileBrightness(unsigned row, unsigned column) const;
  float PreflashTileBrightness(unsigned row, unsigned column) const;
  /// A saturated pre-flash, judged from the two frames' levels.
  void AnalyseSaturatedPreflash(float r);
  void AnalyseFlashTiles(float r, unsigned rows, unsigned columns);
  void RecalculateFlashOffFaceAverage();
  void AnalyseFlashFaces(sFlashAnalysis& analysis);
  /// Solves for a slow sync where the tuning allows one; true when its answer stands and the
  /// flash gain map is left as the solve wrote it.
  bool DecideSlowSyncFlash(const sFlashAnalysis& analysis);
  void MapFlashTileGain(float r, unsigned rows, unsigned columns);
  uint64_t ClampToEITLimits(uint64_t eit) const;
  /// The achieved EIT of a bracketed frame, its ratio and error against `target`, and its flags.
  void SetBracketResult(EITUpdateParams* record, uint64_t target, uint8_t index,
                        uint8_t count) const;
  /// A low-light frame's target: what the target brightness asks for beyond the metered one.
  uint64_t LowLightBracketTarget(uint64_t t);
  /// A frame by its code: 0 the metered exposure, 1 from the long-exposure table, 2 low light.
  void FillCodedFrame(EITUpdateParams* record, int16_t code, uint64_t t, unsigned table,
                      bool raiseGainCap, uint32_t frameLines);
  /// The companion exposure of a frame with its own time and gain, on or off as the low-light
  /// decision in `currentUpdate` says; true when on.
  bool SetManualSifr(uint64_t exposure, uint16_t gain);
  void FillManualFrame(EITUpdateParams* record, uint32_t microseconds, uint16_t gain,
                       uint32_t frameLines, uint8_t index, uint8_t count, uint64_t t);
  void FinishBracketSlots(sAEMetaDataExt* ext, uint8_t first, uint8_t end);
  /// One colour bracketing request, as the fillers of its modes read it.
  struct sBracketJob {
    uint64_t t = 0;  // the metered EIT
    uint8_t first = 0;
    uint8_t end = 0;
    uint8_t mode = 0;
    uint8_t count = 0;
    const sAEBracketingParams* params = nullptr;
    sAEMetaDataExt* ext = nullptr;
    const sMetaData* meta = nullptr;
    uint32_t frameLines = 0;
    bool swap = false;           // the partner's offsets are the first camera's
    unsigned table = 1;          // the exposure table of the frame's camera
    double ratio = 1.0;          // the second camera's sensitivity relative to the first
    EITUpdateParams saved = {};  // the update that each frame starts from

    unsigned Slot(unsigned i) const { return i - first; }
    /// An EIT of the first camera as the second reaches it.
    uint64_t ToSecond(uint64_t eit) const;
  };
  uint64_t BracketEVTarget(int16_t ev, uint64_t base) const;
  uint64_t PerEVMinus(uint64_t eit) const;
  /// A coded low-light frame of board 196's first camera takes the higher gain cap.
  bool RaisesCodedGainCap(const sBracketJob& job) const;
  void FillSameExposureBrackets(const sBracketJob& job);
  void FillCodedBrackets(const sBracketJob& job);
  /// Both cameras' frames, stepped by exposure value or by codes, on the longer one's lines.
  void FillDualBrackets(const sBracketJob& job);
  void FillDualFixedBrackets(const sBracketJob& job);
  void FillDualManualBrackets(const sBracketJob& job);
  void FillEVStepBrackets(const sBracketJob& job);
  // Unified and multi-channel bracketing.
  int32_t UBLowLightArgument();
  unsigned UBKindTable(uint8_t kind) const;
  unsigned UBBoardTable() const;
  void SetInfraredFrame(EITUpdateParams* record) const;
  static void FinishUBSlots(EITUpdateParams* slots, unsigned frames);
  /// A slave's exposure and gain scaled by its sensitivity relative to the master.
  void ScaleForSensitivity(uint32_t* exposure, uint16_t* gain, double ratio) const;
  /// A frame entry that carries its own integration time and gain.
  void SetEntryExposure(const sAEChannelBracket& entry, uint64_t clock, uint32_t frameLines,
                        uint32_t imageLines, EITUpdateParams* u) const;
  /// The flash gain map with `numTilesX` values a row, rows packed.
  void PackFlashTileGain(uint16_t (&packed)[kAEMaxTiles]) const;
  /// The flash brightness difference's two tile arrays into the host's exposure section.
  void WriteFlashTileArrays(sCIspMetaDataSharedAE* host) const;

  void BuildFlashFalloffTables();
  /// The sums of the slow-sync solver's pass over the tiles: the centre weights (cw) and the
  /// flash weights (fw), each alone, times the flash-lit part and times the ambient brightness.
  struct sSlowSyncSums {
    float cw = 0, cwF = 0, cwA = 0;
    float fw = 0, fwF = 0, fwA = 0;
    unsigned tiles = 0;
  };
  /// The slow-sync solver's pass over the tiles of the flash-off and the pre-flash frames, on
  /// the `rows` rows and the first `columns` columns of the grid, which it fills with the two
  /// brightness maps, the tile ratios and the flash weights.
  sSlowSyncSums SlowSyncParametersPiece(float r, uint16_t binning, unsigned rows, unsigned columns);
  /// What a slow-sync solve is asked: the main flash's intensity over the pre-flash's, the face
  /// and the limits of the flash and the frame (durations in pixel clocks).
  struct sSlowSyncInputs {
    float r = 0;
    bool faces = false;
    float faceAmbient = 0, facePreflash = 0, faceWeight = 0;
    float minGap = 0, maxFlash = 0, nominalFlash = 0, maxExposure = 0;
    float oneMs = 0;  // the shortest flash
    uint16_t binning = 0;
  };
  /// The light that the solve works from, on the lux scale: the ambient (a) and the pre-flash's
  /// own (f) brightness, centre-weighted (1) and flash-weighted (2).
  struct sSlowSyncLight {
    float a1 = 0, f1 = 0, a2 = 0, f2 = 0;
  };
  /// The levels that the flash-lit subject (la) and the whole frame (lb) are to reach.
  struct sSlowSyncLevels {
    float la = 0, lb = 0;
  };
  /// What the solve settles on; level and predicted are -1 and 0 where they do not apply.
  struct sSlowSyncChoice {
    bool slowSync = true;
    float exposure = 0, flash = 0, gain = 16;
    float level = -1, predicted = 0;
    float tone = 1;
  };
  /// The flash-off tiles, dilated down the inner rows and then across the inner columns.
  void DilateFlashOffTiles(unsigned rows, unsigned columns);
  void ResetSlowSyncDiagnostics();
  sSlowSyncLight SlowSyncLight(const sSlowSyncSums& sums);
  /// A face pulls the estimates towards its own light.
  void PullSlowSyncLightToFace(const sSlowSyncInputs& in, sSlowSyncLight& light);
  /// Holds the light near the last solve's unless the scene has changed much, and keeps it and
  /// the maps for the next; true when it held.
  bool SmoothSlowSyncLight(const sSlowSyncInputs& in, unsigned rows, unsigned columns,
                           unsigned tiles, sSlowSyncLight& light);
  /// The levels, raised for a dark frame and damped for a face that the flash lights much.
  sSlowSyncLevels SlowSyncTargetLevels(const sSlowSyncInputs& in, const sSlowSyncLight& light,
                                       int32_t levelA, int32_t levelB);
  /// The exposure that the tables give for `eit`.
  float SlowSyncTableExposure(float eit);
  /// The gain that brings `light` integrated to `level`.
  float SlowSyncGainFor(float level, float light, uint16_t binning) const;
  /// Whether a long exposure is worth it, and the flash, exposure and gain that share the light.
  sSlowSyncChoice SolveSlowSync(const sSlowSyncInputs& in, const sSlowSyncLight& light,
                                const sSlowSyncLevels& levels, bool noStatistics);
  void SolveFlashDominatedSlowSync(const sSlowSyncInputs& in, const sSlowSyncLight& light,
                                   const sSlowSyncLevels& levels, sSlowSyncChoice& choice);
  void SolveMixedSlowSync(const sSlowSyncInputs& in, const sSlowSyncLight& light,
                          const sSlowSyncLevels& levels, float mu, sSlowSyncChoice& choice);
  /// The second attempt after a refused slow sync: the flash spans the exposure.
  void SpanSlowSyncExposureWithFlash(const sSlowSyncInputs& in, const sSlowSyncLight& light,
                                     const sSlowSyncLevels& levels, sSlowSyncChoice& choice);
  /// A slow sync within the flash's, the frame's and the gain's limits.
  void LimitSlowSyncChoice(const sSlowSyncInputs& in, sSlowSyncChoice& choice);
  /// How much tone mapping must add for a face, or for the frame, the exposure cannot lift.
  float SlowSyncToneRatio(const sSlowSyncInputs& in, const sSlowSyncLight& light,
                          const sSlowSyncLevels& levels, const sSlowSyncChoice& choice);
  /// No jumps from the last solve while the scene holds still.
  void HoldSlowSyncSteady(const sSlowSyncInputs& in, bool smoothing, sSlowSyncChoice& choice);
  /// The flash and the exposure within their bounds, with the gap between them.
  void BoundSlowSyncChoice(const sSlowSyncInputs& in, sSlowSyncChoice& choice);
  /// What the next solve compares with.
  void RememberSlowSyncChoice(const sSlowSyncChoice& choice);
  /// The flash's share of each tile, for an exposure `rho` times the flash.
  void WriteFlashTileGain(unsigned rows, unsigned columns, float rho);
  _sROIInfoNode roiNode_ = {};  // the frame's face-detection record, for the face metering
  float motionPrevious_[kFdMotionRows][kFdMotionColumns] = {};
  float motionCurrent_[kFdMotionRows][kFdMotionColumns] = {};
  // Work arrays of the pre-flash analysis and the slow-sync solver.
  AETileGrid dilated_ = {};
  AETileGrid dilatedColumns_ = {};
  AETileMap ambientMap_ = {};
  AETileMap preflashMap_ = {};
  AETileMap tileRatio_ = {};
  AETileGrid flashWeight_ = {};
  float flashWork_[kAETileRows][kAETileColumns] = {};
  AETileGrid predictedTiles_ = {};
  AETileGrid flashTileWeights_ = {};
  // Work arrays of metering, kept here so that a frame allocates nothing.
  uint32_t sortWork_[kAEMaxTiles] = {};
  uint32_t rankIndex_[kAEMaxTiles] = {};
};

}  // namespace irisk
