// The white-balance engine base: one per camera channel of a white-balance filter. It holds the
// tuning tables and the per-stream state, takes in a frame's statistics, and provides the building
// blocks of a white-balance run: the chroma-histogram coordinates and trimming, the schemes and the
// gains of a white point, colour temperature and colour correction, mixed lighting and tint, and
// the search aids. The generation-12 engine derives from it and runs the frame.
//
// Runs on its filter's task only and takes no locks. Host counts that size a table are checked by
// the setters, which keep the previous table when a count is out of range; statistics are read only
// through CFEStatsReader, which refuses any place outside the buffer.
#pragma once

#include <cstdint>
#include <span>

#include "irisk/abi/fe_stats_config.h"
#include "irisk/abi/fe_stats_view.h"
#include "irisk/records/awb_engine.h"
#include "irisk/records/face_descriptor.h"
#include "irisk/records/flash_metadata.h"
#include "irisk/whitebalance/CDualLEDsWhitePointProjector.h"
#include "irisk/whitebalance/chroma_log.h"
#include "vrm/core/CObject.h"

namespace irisk {

class CAWBAFEFDAssistWexa;
struct fdAWBMetaData;
struct sMetaData;
struct sAWBMetaData;
struct sSlaveCameraAWBParam;
struct sCIspMetaDataSharedAWB;
struct sSceneDebugParam;
struct sCIspCmdOrvakChAWBSlaveCameraListColorMatchingModelSetEntry;
struct sCIspCmdOrvakChAWBSlaveCameraColorMatchingModelSetEntry;

inline constexpr unsigned kAWBChromaSide = 32;
inline constexpr unsigned kAWBProbSide = 16;
inline constexpr unsigned kAWBProbBins = kAWBProbSide * kAWBProbSide;
inline constexpr unsigned kAWBTrimFilterV = 13;
inline constexpr unsigned kAWBTrimFilterH = 3;
inline constexpr unsigned kAWBSceneHints = 32;
inline constexpr unsigned kAWBCameras = 6;
/// The AE/AWB window whose element is the white-balance window.
inline constexpr unsigned kAWBWindow = 0;
/// Tiles that the scene-lux estimate and gray world read at most: the 16 x 16 grid.
inline constexpr unsigned kAWBMaxTiles = 512;

/// A white-balance window mean, used when its count is large enough.
struct sAWBWindowMeans {
  float r;
  float g;
  float b;
};

class CAWBAFE : public vrm::CObject {
 public:
  CAWBAFE(const char* name, vrm::CObject* parent);
  ~CAWBAFE() override;

  void Info() const override;

  /// The derived engine builds the frame's chroma histogram.
  virtual void ComputeChromaHistfromTile() = 0;
  /// Every tuning default; `flag` becomes `resetFlag`.
  virtual void InitialReset(bool flag);
  /// Restarts the per-stream state.
  virtual void MinimalReset();
  /// One frame; the derived engine's.
  virtual void Process(sMetaData* meta);
  virtual void ProcessMatchSlaveAWB(uint8_t camera, SensorConfigAWBParams* config,
                                    sSlaveCameraAWBParam* out, sCIspMetaDataSharedAWB* shared) = 0;
  /// Records the frame's 3A-run flag; nothing reads it.
  virtual void Set3ARunFlag(uint8_t flag) { run3AFlag = flag; }
  /// Fills the frame's result record and, when `shared` is given, the host's white-balance
  /// section.
  virtual void GetMetaData(sAWBMetaData* out, sCIspMetaDataSharedAWB* shared);
  virtual void ProjectFlashWP(float x, float y, eFlashLEDType type,
                              sPerModuleLEDCalibData calibration) = 0;
  virtual void SetSlaveCameraColorMatchingModel(
      const sCIspCmdOrvakChAWBSlaveCameraColorMatchingModelSetEntry*) {}
  virtual void SetSlaveCameraListColorMatchingModel(
      uint32_t count, const sCIspCmdOrvakChAWBSlaveCameraListColorMatchingModelSetEntry*) = 0;
  virtual void SetSlaveCameraColorConfig(const void*) {}
  virtual void SetFlickerDetectionResult(uint32_t /*status*/, int32_t /*value0*/,
                                         int32_t /*value1*/, int32_t /*count*/,
                                         const uint32_t* /*extra*/) {}

  // Statistics intake.

  /// Takes the frame's statistics, `length` bytes each (0 for an absent second block). False when
  /// the block cannot be used: no header, a tile grid beyond 16 x 16, or none at all; the frame's
  /// engine step is then skipped.
  bool SetStats(const _FE_3A_Stats_Wexa* s, size_t length, const _FE_3A_Stats_Wexa* s2,
                size_t length2);
  void SetFlashStateForHistAWB(uint16_t flash, uint16_t l0, uint16_t l1, uint16_t l2);
  void SetFrameRateForHistAWB(uint16_t fps) { frameRate = fps; }

  /// Properties 1024-1027; other ids are ignored, and a read of one leaves `*out` alone.
  void PropertyWrite(uint32_t id, uint32_t value);
  void PropertyRead(uint32_t id, uint32_t* out);

  // Setters and getters of the commands. Those that take a host count return false, and keep the
  // previous table, when the count is out of range.

  void SetScheme(eAWBScheme s);
  void GetScheme(eAWBScheme* s) const { *s = static_cast<eAWBScheme>(scheme); }
  void SetManualCCT(uint32_t kelvin, uint32_t tag);
  static void GetManualCCTRange(uint32_t* lo, uint32_t* hi);
  void SetManualWBGain(uint16_t r, uint16_t g, uint16_t b, uint32_t tag);
  void SetManualColorCalGain(uint16_t r, uint16_t b);
  void GetStability(bool& out) const { out = stable != 0; }
  void SensorCalBiasSet(uint16_t r1, uint16_t b1, uint16_t r2, uint16_t b2);
  bool SensorCalBiasChannelSet(uint32_t index, uint16_t r1, uint16_t b1, uint16_t r2, uint16_t b2);
  bool MultiSensorColorCalAbsSet(uint32_t index, uint16_t a, uint16_t b, uint16_t c, uint16_t d);
  bool SensorCalIdealChannelSet(uint32_t index, uint16_t a, uint16_t b, uint16_t c, uint16_t d);
  void SetManual2ndGain(bool enable, const uint32_t g[3]);
  void Get2ndGain(uint32_t* r, uint32_t* g, uint32_t* b) const;
  void SetTemporalCoherenceFilter(bool enable);
  bool SetHistogramWeight(uint32_t n, const sCIspCmdOrvakChAWBHistogramWeightEntry* entries);
  bool UpdateCSCConfig(const sFEStatCSCConfig& config);
  bool UpdateColorHistConfig(const sFEStatColorHistConfig& config);
  bool SetProjectionPoint(uint32_t n, const sCIspCmdOrvakChAWBProjectionPointEntry* entries);
  bool SetDaylightProjectionPoint(uint32_t n,
                                  const sCIspCmdOrvakChAWBProjectionPointEntry* entries);
  bool SetSnowSceneProjectionPoint(uint32_t n,
                                   const sCIspCmdOrvakChAWBProjectionPointEntry* entries);
  bool SetHistogramXToCCTLut(uint32_t n, const sCIspCmdOrvakChAWBHistogramXToCCTLutEntry* entries);
  void SetCCM2DCoefficient(const int16_t* base, const int16_t* xTerm, const int16_t* yTerm,
                           const int16_t* x2Term, const int16_t* y2Term, const int16_t* wTerm);
  void GetPreCCMGain(uint32_t* r, uint32_t* g, uint32_t* b) const;
  void GetCCM(int32_t out[9]) const;
  bool SetPostTintParam(uint32_t n, const sCIspCmdOrvakChAWBPostTintParamEntry* entries);
  void SetMixLightingXLoc(const uint16_t v[3]);
  void SetMixLightingCCM(const int16_t v[9]);
  void SetTileStatsYThreshold(const uint16_t v[2]);
  void SetRatioSpace2ndGainThreshold(const uint16_t v[2]);
  void SetHistogramTrimFilterV(const uint16_t v[kAWBTrimFilterV]);
  void SetHistogramTrimFilterH(const uint16_t v[kAWBTrimFilterH]);
  void SetHistogramTrimScaleProfile(const uint16_t v[kAWBChromaSide]);
  void SetCCMLuxClip(uint16_t lux) { ccmLuxClip = lux; }
  bool SetSkinToWhiteLut(uint32_t n, const sCIspCmdOrvakChAWBSkinToWhiteLUTEntry* entries);
  void SetSensorClockFreq(uint32_t hz) { sensorClockFreq = hz; }
  void SetCCMDesatThreshold(uint16_t a, uint16_t b, uint16_t c);
  void SetPFMixThreshold(uint16_t a, uint16_t b);
  void SetFlashProjectionConfig(const sCIspCmdOrvakChAWBFlashProjectionConfigSetEntry& entry) {
    ConvertFlashProjectionConfig(entry, &flashProjectionConfig);
  }
  void SetFDAWBEnable(bool on) { fdAWBEnable = on; }
  void SetSpatialCCMEnable(bool on) { spatialCCMEnable = on; }
  void SetFlickerAWBEnable(bool on) { flickerAWBEnable = on; }
  void SetUnlockWPEnable(bool on) { unlockWPEnable = on; }
  bool SetLowLightWPBlending(uint32_t n, const uint32_t x[], const uint32_t y[]);
  bool SetCCMStrengthTuningTable(uint32_t n, const uint32_t x[], const uint32_t y[]);
  bool SetRgbColorspace(eAWBColorspace cs);
  void GetRgbColorspace(eAWBColorspace* cs) const {
    *cs = static_cast<eAWBColorspace>(rgbColorspace);
  }
  bool SetFileVersionUpdate(uint8_t index, uint32_t a, uint32_t b);
  void UpdateMatchedWBGain(uint32_t r, uint32_t g, uint32_t b);
  void SetSceneClassificationHint(bool flag, bool, const sSceneDebugParam& p);
  void SetCCMDesatForSkinEnable(bool enable, uint16_t value);
  void Suspend(bool s);

  /// Copies the reprocessing subset of `m` into the section that the host block `block` places
  /// by its word at byte 48. A section that is absent or would pass the block is left alone.
  static void GetHostMetaData4Reprocess(const sAWBMetaData* m, std::span<uint8_t> block);

  // Chroma-histogram coordinates.

  void GetBinIndices(float* x, float* y, const float in[3], eAWBStatState state) const;
  /// G/R and G/B of a white point; returns the second.
  float ComputeChannelGainsfromHistWP(float x, float y, float* gR, float* gB) const;
  void ProcessRawHistogram();
  static void MakeHalfResProbHist(const uint32_t hist[kAWBChromaBinCount],
                                  float prob[kAWBProbBins]);
  void TrimHistogram(const uint32_t hist[kAWBChromaBinCount], uint16_t lux);

  // Schemes and gains.

  int ProcessSchemeGrayworld(uint16_t);
  int ProcessSchemeTapToWB(uint16_t);
  int ProcessSchemeManualWB(uint16_t);
  int ComputeAWBGainsGrayworld();
  int ComputeNeutralTargetAWB();
  void ApplyManualWBGains();
  void ComputeAWBGainsfromCCT();
  void ComputeChannelGainsfromHistWP();
  int ComputeAWBGainsGrayworld(uint8_t widthFraction, uint8_t heightFraction);
  void TemporalCoherenceGainFiltering(uint16_t lux);
  static void GetNewCSensorCalGains(uint16_t* r, uint16_t* b, uint32_t kelvin,
                                    const sCSensorCalGain* g);
  void EstimateCurrentSceneLuxLevel();
  uint16_t ComputeAmbientLuxLevel(uint16_t lux) const;

  // Colour temperature and colour correction.

  uint32_t GetCCTFromColorRatio(float x, const uint16_t lut[][3]) const;
  uint32_t GetCCTFromColorRatio(float x) const;
  float GetColorRatioXFromCCT(uint32_t kelvin) const;
  float GetColorRatioYFromCCT(uint32_t kelvin) const;
  void calculateRGBFromCCT(uint32_t kelvin, uint16_t rgb[3]);
  static float calculateWeightFromTuningTable(const sTuningCurvePoint* c, uint32_t v);
  void InterpCCMfromBases(float x, float y, float lux, int32_t out[3][3],
                          const sTuningCurvePoint* curve, const int16_t coef[6][9],
                          float scale) const;
  static void RGBColorSpaceConversion(eAWBColorspace cs, int32_t ccm[3][3]);
  static void GetAdaptationMatrix(const float src[3], const float dst[3], float out[9]);
  void GetRawRGBtoXYZCCM(uint32_t kelvin, int32_t out[9]) const;
  void GetCalibrationMatrix(uint32_t* k1, uint32_t* k2, int32_t m1[9], int32_t m2[9]) const;

  // Faces.

  /// The frame's face-detection result: the face count, the main face and up to ten faces.
  void SetFaceData(const sCIspFDProcDescr* d, const sCIspFDProcFaceDescr* faces);
  /// Hands the frame's face windows and tiles to the face assist, maps the skin samples into the
  /// chroma histogram and lets the assist add the skin's white-point template into `hist`.
  void ComputeSkinColor_fdProbApproach(uint32_t hist[kAWBChromaBinCount]);
  /// The skin-only gains, blended over time toward the white point that the skin implies.
  void calculateSkinOnlyWBGain(uint16_t lux);

  // Mixed lighting and tint.

  float calcMixLightingScore() const;
  void blendGrayWorldforMixLighting(float w);
  float postWPCalcTinting(const uint32_t hist[kAWBChromaBinCount], uint16_t lux,
                          float mixScore) const;

  // Search aids.

  float ComputeProjection(uint16_t lux, float* leftBound, float* x, float* y,
                          const int16_t points[][2]) const;
  int calculateWPNoEnoughStats(uint16_t lux, uint32_t mass, uint32_t reference);
  void ComputePriorCCMResidualTileGains(uint32_t, uint32_t mass,
                                        const uint32_t hist[kAWBChromaBinCount],
                                        sAWBInternalParams* p);

  // The engine's state. The derived engine, the assists and the metadata writer work on it.

  CDualLEDsWhitePointProjector* projector = nullptr;
  /// The host's flash projection, for the LED types that ask for it.
  sDualLEDsWhitePointProjectionConfig flashProjectionConfig = ledWhitePointProjectionConfigClassic;
  CAWBAFEFDAssistWexa* fdAssist = nullptr;

  CFEStatsReader stats{nullptr, 0};
  CFEStatsReader stats2{nullptr, 0};
  bool statsValid = false;
  _AEAWB_Stat_Elem windowStat{};  // the white-balance window's element, 0 when absent

  sFEStatCSCConfig cscConfig{};
  sFEStatColorHistConfig colorHistConfig{};
  uint32_t cct = 4000;
  uint32_t wbGain[3] = {};
  uint32_t calibratedGain[3] = {};
  int32_t ccm[9] = {};
  uint32_t secondGain[3] = {};
  uint32_t manualSecondGain[3] = {};
  uint32_t cctStep = 100;
  uint8_t resetFlag = 0;
  uint8_t manualSecondGainEnable = 0;
  uint8_t stable = 0;
  uint8_t freezeAfterSettle = 0;
  uint32_t manualCCT = 4000;
  uint32_t manualCCTTag = 0;
  uint32_t manualMode = 0;
  uint16_t manualGain[3] = {};
  uint16_t grayWorldGain[3] = {};
  uint32_t manualGainTag = 0;
  float gainRatioR = 1.0f;
  float gainRatioB = 1.0f;
  uint16_t displayCCT = 4000;
  float wpX = 0.0f;
  float wpY = 0.0f;
  float wpFinalX = 0.0f;
  float wpFinalY = 0.0f;
  sAWBInternalParams internalParams{};
  uint8_t frameFlag = 0;
  uint8_t unlockWPEnable = 0;
  float lowStatsWPX = 0.0f;
  float lowStatsWPY = 0.0f;
  float chromaFilterStrength = 0.5f;
  uint32_t chromaHist[kAWBChromaBinCount] = {};
  uint32_t trimmedHist[kAWBChromaBinCount] = {};
  sCIspCmdOrvakChAWBPostTintParamEntry postTintParam[kAWBLuxZones] = {};
  uint16_t mixLightingXLoc[3] = {};
  int16_t mixLightingCCM[9] = {};
  uint16_t tileStatsYThreshold[2] = {};
  uint16_t ratioSpace2ndGainThreshold[2] = {};
  uint16_t trimFilterV[kAWBTrimFilterV] = {};
  uint16_t trimFilterH[kAWBTrimFilterH] = {};
  uint16_t trimScaleProfile[kAWBChromaSide] = {};
  uint16_t ccmLuxClip = 100;
  uint16_t frameCount = 0;
  uint16_t settleFrames = 16;
  uint16_t frameCountMax = 18;
  uint8_t holdFlag = 0;
  const uint8_t* trimMask = nullptr;
  uint8_t activeWeight[kAWBChromaBinCount] = {};
  uint8_t histWeight[kAWBLuxZones][kAWBChromaBinCount] = {};
  int16_t zoneLux[kAWBLuxZones] = {};
  uint8_t zoneCount = kAWBLuxZones;
  uint16_t flashState = 0;
  uint16_t flashLevel[3] = {};
  float sceneLuxF = 0.0f;
  uint16_t sceneLux[3] = {};
  uint8_t syncedFrame = 0;
  uint32_t flashWPGain[3] = {};
  float flashWeight = 0.0f;
  uint16_t frameRate = 0;
  uint32_t scheme = kAWBSchemeAuto;
  uint8_t schemeUpdated = 0;
  uint8_t temporalFilterEnable = 0;
  int16_t projectionPoint[kAWBProjectionPoints][2] = {};
  uint32_t projectionPointCount = kAWBProjectionPoints;
  uint16_t xToCCTLut[kAWBXToCCTEntries][3] = {};
  uint32_t xToCCTLutCount = kAWBXToCCTEntries;
  int16_t ccm2DCoef[6][9] = {};
  float probHist[2][kAWBProbBins] = {};
  float* probHistCur = probHist[0];
  float* probHistPrev = nullptr;
  float klThreshold = 0.2f;
  uint16_t temporalAlpha = 128;
  uint32_t klDivergence = 0;
  uint16_t tapBlendWeight = 64;
  uint16_t sensorCalBias[4] = {};
  uint16_t sensorCalBiasCh[kAWBCameras][4] = {};
  uint16_t multiSensorColorCalAbs[kAWBCameras][4] = {};
  uint16_t sensorCalIdeal[kAWBCameras][4] = {};
  uint16_t colorCalGain[2] = {};
  uint16_t colorCalGainInUse[2] = {};
  uint8_t manualColorCalEnable = 0;
  uint32_t sensorClockFreq = 0;
  uint16_t ccmDesatThreshold[3] = {};
  float auxRatioA = 1.0f;
  uint32_t rawHistMean[4] = {};
  float auxRatioB = 1.0f;
  uint16_t pfMixThreshold[2] = {};
  sTuningCurvePoint lowLightWPBlending{};
  sTuningCurvePoint ccmStrengthCurve{};
  float ccmStrengthScale = 1.0f;
  float skinDesatValue = 0.0f;
  uint8_t skinDesatEnable = 0;
  uint8_t fdAWBEnable = 0;
  uint8_t spatialCCMEnable = 0;
  float skinBlend = 0.0f;
  uint32_t faceReportDisable = 0;
  uint32_t skinGain[3] = {};
  fdAWBMetaData* fdMeta = nullptr;
  _TILE_Stat_Elem faceTiles[kAWBProbBins] = {};  // the frame's tiles as the face assist reads them
  uint16_t skinToWhiteLut[kAWBSkinToWhiteEntries][4] = {};
  uint8_t suspended = 0;
  uint8_t run3AFlag = 0;
  sMetaData* frameMeta = nullptr;
  uint16_t cctRGB[3] = {};
  uint32_t rgbColorspace = kAWBColorspaceSRGB;
  uint8_t flickerAWBEnable = 0;
  uint32_t flickerStatus = 0;
  float flickerValue[3] = {};
  int16_t daylightProjectionPoint[kAWBProjectionPoints][2] = {};
  uint32_t fileVersion[kAWBCameras][2] = {};
  uint8_t sceneHintFlag = 0;
  int16_t snowSceneX[kAWBLuxZones] = {};
  uint16_t sceneHintIndex = 0;
  uint16_t sceneHintHistory[kAWBSceneHints] = {};

 protected:
  uint8_t* PropertyMember(uint32_t id);
  bool SetLocusPoints(int16_t (&table)[kAWBProjectionPoints][2], uint32_t n,
                      const sCIspCmdOrvakChAWBProjectionPointEntry* entries);
  /// Gains R, G, B (Q12) from a white point: the inverse mapping, then limited to [2048, 65535].
  void GainsFromWhitePoint(float x, float y);
  /// Log-table value of a colour component, without interpolation.
  static float LogTableEntry(float v) { return chroma_log::Entry(v); }
  /// Log-table value with interpolation between the integer entries.
  static float LogInterpolated(float v) { return chroma_log::Interpolated(v); }
  /// The rotation and scale of the chroma mapping, from log values.
  void MapLogToBins(float logR, float logY, float logB, float* x, float* y) const;
  /// The sum of the luma weights, as the mapping divides by it.
  int32_t LumaWeightSum() const;
  /// A zone's white locus at a lux level, Q8, interpolated between zones.
  void LocusAt(uint16_t lux, const int16_t points[][2], int32_t out[kAWBZoneVertices][2]) const;
};

}  // namespace irisk
