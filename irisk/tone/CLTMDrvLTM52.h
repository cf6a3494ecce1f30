// The local tone-mapping driver of the generation-52 hardware. Each frame it turns the colour
// block's statistics and the frame metadata into the engine's input, runs the engine, smooths the
// result over time (or, with the grid warp on and the camera's rotation known, carries the last
// frame's curves to where the scene now lies), and packs the tables into the output buffer.
//
// Temporal state (the filtered input and output, the last attitude, the warp latch) lives from
// frame to frame until `Reset` or `InitParamsSet`. `ResetParams` must give the image size before
// the first frame of a size: the face weights and the grid mapping use its block grid.
// `computeExposureRatio` and `interpolate` read no driver state; algorithm control calls them.
#pragma once

#include <cstdint>

#include "irisk/records/ltm_compute.h"
#include "irisk/services/motion_records.h"
#include "irisk/tone/CLTMDrv.h"

namespace irisk {

class CLTMComputeLTM52;

/// The temporal filter's weight of the previous result, in 1/256.
struct sIIRFilterBank {
  uint16_t strength;
};

/// Where a block of the current grid lay in the previous frame's grid, in block units.
struct ltmGridpoint {
  float row;
  float column;
};

class CLTMDrvLTM52 : public CLTMDrv {
 public:
  static constexpr uint16_t kStrengthReset = 128;

  CLTMDrvLTM52(const char* name, vrm::CObject* parent);
  ~CLTMDrvLTM52() override;

  int InitParamsSet(uint16_t width, uint16_t height, eLTMMode mode) override;
  int ResetParams(uint16_t width, uint16_t height) override;
  int DeInit() override;
  int Reset() override;
  /// One frame into `out`. Always 0.
  int Process(const sCLRProcHITHStat* stats, const sMetaData* md, sLTMMetaDataBuffer* out) override;

  /// The frame's total exposure against its reference.
  static float computeExposureRatio(const sMetaData* md);
  /// The frame's exposure product: integration time x the first two exposure gains x the
  /// statistics gain, over the HDR exposure ratio; the same quantity as a result's
  /// `exposureIndex`, so that the two compare.
  static uint64_t computeExposureIndex(const sMetaData* md);
  /// out[i] = f(xq[i] x scale) for i < m, f the piecewise-linear function through (xs, ys).
  static void interpolate(const float* xs, const float* ys, int n, const float* xq, float* out,
                          int m, bool uniform, float scale);

  void updateLocalMetaData(sLtmDriverMetaData* dm, const sMetaData* md) const;

  // Statistics.
  void computeLocalHistograms(const sCLRProcHITHStat* stats, sLtmComputeInput* in) const;
  void computeGlobalHistogram(const sCLRProcHITHStat* stats, sLtmComputeInput* in) const;
  void computeLumaFromThumbnail(const sCLRProcHITHStat* stats, bool halfRange, float gain,
                                float lumaGain, sLtmComputeInput* in) const;
  void computeThumbnailHistogram(const sCLRProcHITHStat* stats, bool flag, float lumaGain,
                                 float ratio, sLtmComputeInput* in) const;
  static uint16_t gamutBoundaryRatio(const sCLRProcHITHStat* stats, bool halfRange);
  void updateColorInformation(sLtmComputeInput* in, const sCLRProcHITHStat* stats,
                              const sMetaData* md) const;

  // Spatial colour-correction weights.
  void computeSpatialCCMWeightMap(const fdLTMMetaData* faces, sLtmComputeInput* in) const;
  static void calculateSpatialCCMWeightMapForSlowSyncFlash(const sMetaData* md,
                                                           sLtmComputeInput* in);

  // Filtering over time and the grid warp.
  static void applyIIRFilter(sLtmComputeInput* filtered, const sLtmComputeInput* current,
                             const sIIRFilterBank* bank);
  static void applyIIRFilter(sLtmComputeOutput* filtered, const sLtmComputeOutput* current,
                             const sIIRFilterBank* bank);
  void applySpatialFilter(sLtmComputeOutput* filtered, const sLtmComputeOutput* current,
                          const ltmGridpoint* points, const float* weights);
  static int computeHomography(const _sQuaternion* rotation, const sMetaData* md, float* h);
  int mapCurrentLTMGridToPreviousLTMGrid(const float* h, const sMetaData* md, ltmGridpoint* points,
                                         float* weights) const;

  void assembleOutputBuffer(const sLtmComputeOutput* out, const sLtmComputeInput* in,
                            const sLtmDriverMetaData* dm, sLTMMetaDataBuffer* buf) const;

  const sLtmBlockGrid& BlockGrid() const { return blockGrid; }
  const CLTMComputeLTM52* Compute() const { return compute; }
  bool MotionMapValid() const { return motionMapValid; }
  const sLtmComputeInput& FilteredInput() const { return filteredInput; }
  const sLtmComputeOutput& FilteredOutput() const { return filteredOutput; }

 private:
  void ResetLtm52();
  void PrepareEngineInput(const sCLRProcHITHStat* stats, const sMetaData* md);
  void UpdateMotion(const sMetaData* md, bool quaternionFound);
  void UpdateFilteredOutput();
  void ApplySuspension();
  void ShowOverlay(const sMetaData* md, const sLTMMetaDataBuffer* out) const;

  sLtmComputeInput currentInput = {};
  sLtmComputeInput filteredInput = {};
  sLtmComputeInput heldInput = {};
  const sLtmComputeInput* usedInput = nullptr;
  sLtmComputeMeta computeMeta = {};
  sLtmComputeOutput currentOutput = {};
  sLtmComputeOutput filteredOutput = {};
  sLtmComputeOutput heldOutput = {};
  const sLtmComputeOutput* usedOutput = nullptr;
  sLtmDriverMetaData driverMeta = {};
  sLtmDriverMetaData heldDriverMeta = {};
  const sLtmDriverMetaData* usedDriverMeta = nullptr;
  sIIRFilterBank iirBank = {};
  const sIIRFilterBank* frameIirBank = nullptr;
  CLTMComputeLTM52* compute = nullptr;
  _sQuaternion currentQuaternion = {};
  _sQuaternion previousQuaternion = {};
  _sQuaternion deltaQuaternion = {};
  bool motionMapValid = false;
  ltmGridpoint gridPoints[kLtmBlocks] = {};
  float currentWeights[kLtmBlocks] = {};
  float homography[9] = {};
  bool warpAllowed = false;
  sLtmBlockGrid blockGrid = {};
  bool firstFrame = true;
  float remappedCurves[kLtmBlocks][kLtmLocalNodes] = {};
};

}  // namespace irisk
