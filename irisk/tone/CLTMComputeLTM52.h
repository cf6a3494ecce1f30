// The arithmetic core of local tone mapping. Once a frame the driver hands it an input record of
// histograms, thumbnail statistics and gains; it answers with 48 block tone curves on the 8 x 6
// grid, their mean, two global curves, per-block colour matrices and the split of the frame's gain.
//
// How it decides: a display model and a scene model are built from one contrast-response function
// (how much perceived contrast a node of the curve has against the histogram's bins). The scene
// model says how much contrast the scene holds between two curve nodes once the exposure gain is
// applied, the display model how much the display can show; the tone allocation hands the display's
// budget out to the bins by their share of the image, and a curve is the running sum of the shares.
//
// It reads no buffer, register or service, allocates nothing and reports no errors. Only the
// driver's task calls it; `GetLTMBlockSize` has no state and any task may call it.
#pragma once

#include <cstdint>

#include "irisk/records/ltm_compute.h"

namespace irisk {

class CLTMComputeLTM52 {
 public:
  static constexpr unsigned kScratchVectors = 4;
  static constexpr unsigned kScratchFloats = kLtmGlobalNodes;
  static constexpr unsigned kKnees = 17;

  /// Node i of a local curve's grid, i/64.
  static const float localCurveInputs[kLtmLocalNodes];
  /// Node i of a global curve's grid, i/256 to six decimals.
  static const float globalCurveInputs[kLtmGlobalNodes];
  static const float uniformLocalHistogram[kLtmLocalBins];
  /// The shaping curve of the hybrid log-gamma conversion.
  static const float gpre[kLtmGlobalNodes];

  /// The name is not kept.
  explicit CLTMComputeLTM52(const char* name);
  virtual ~CLTMComputeLTM52() = default;
  CLTMComputeLTM52(const CLTMComputeLTM52&) = delete;
  CLTMComputeLTM52& operator=(const CLTMComputeLTM52&) = delete;

  /// Builds the display model and its inverse. Returns 0.
  int Init();
  /// Back to the state after construction, but for the per-block luminances that carry over.
  void Reset();
  /// Clears and presets the per-frame members. Returns 0.
  int initializePerFrameBuffers();
  /// One frame. The output must be cleared by the caller.
  void Process(const sLtmComputeInput* input, const sLtmComputeMeta* meta,
               sLtmComputeOutput* output);

  /// The block grid over an image of `width` x `height`, its window moved by the offsets.
  static sLtmBlockGrid GetLTMBlockSize(unsigned width, unsigned height, int offsetX, int offsetY);

  // The steps of a frame, public so that each can be checked against its own formulas.

  // Perceptual models.
  void calculateDisplayModel(float range, float offset, const float* histogram, float* model);
  void calculateLocalLuminance(const sLtmComputeInput* input, const sLtmComputeMeta* meta);
  void calculateSceneModel(float A, float offset, float step, float gain, float gainClamped,
                           float hdrLevel, bool hdr, const sLtmComputeInput* input,
                           const float* thumbnailCurve, float* sceneSlopes, float* uniformSlopes,
                           float* knees, float* kneeResponse, float responseGain);
  void smoothHistogramMiddle(const float* src, float* dst, int n, const float* kernel, int passes,
                             bool keepMass);
  void calculateThumbnailLuma0(const sLtmComputeInput* input, const float* kernel, float* curve);

  // Highlights and flare.
  void calculateHighlightSceneModel(float A, float baseWeight, float excessWeight, float gain,
                                    float clippedFraction, float* sceneSlopes,
                                    float* highlightSlopes);
  void calculateSceneFlare(const float* levels, const float* histograms, int n, const int* channels,
                           float threshold, float maxBins, float* flare, float* strength,
                           float* percentile);

  // Curves.
  void calculateGlobalLUTandModifySceneModels(const sLtmComputeInput* input, float gain,
                                              float shadowLiftTarget, float flareStrength, bool hdr,
                                              sLtmComputeOutput* output, float* sceneSlopes,
                                              const float* uniformSlopes, float* highlightSlopes);
  void allocateTone(float* toneCurve, float* toneAllocation, const float* histogram,
                    const float* upperBound, const float* reserveWindow, const float* binWeights,
                    const float* kernel, const float* displayResponse, float usedRange,
                    float peakLevel, float shadowExponent, float gain, float reserveStrength,
                    bool mapToDisplay);
  void scaleToFitRange(float* dst, const float* window, const float* initial, const float* weights,
                       int count, float target);
  void makeScaleGTC(float* dst, const float* src, float knee, float strength);
  void generateRGBToneCurve(sLtmComputeOutput* output, float flareIndex, float flareLevel,
                            float unused0, float pullDownBase, float unused1, float curveGamma);
  void modifyGlobalCurvesForHLGEncoding(sLtmComputeOutput* output);
  void calculateSpatialLTC(const sLtmComputeInput* input, const sLtmComputeMeta* meta,
                           sLtmComputeOutput* output);

  // Colour.
  void calculateSpatialCCM(const sLtmComputeInput* input, const sLtmComputeMeta* meta,
                           sLtmComputeOutput* output);
  static void ccmWithNewWhitePoint(float* out, const float* M, float gainR, float gainB);

  // What the steps leave, for the driver's checks and the tests.
  const float* DisplayModel() const { return displayModel; }
  const float* InverseDisplayModel() const { return inverseDisplayModel; }
  float DisplayModelScale() const { return displayModelScale; }
  const float* LocalDisplayLuminance() const { return localDisplayLuminance; }
  const float* LocalPeakLuma() const { return localPeakLuma; }
  float MeanDisplayLuminance() const { return meanDisplayLuminance; }
  float MeanPeakLuma() const { return meanPeakLuma; }
  const float* SceneModel() const { return sceneModel; }
  const float* UniformSceneModel() const { return uniformSceneModel; }
  const float* HighlightSceneModel() const { return highlightSceneModel; }
  const float* ThumbnailLuma0() const { return thumbnailLuma0; }
  const float* SceneKnees() const { return sceneKnees; }
  const float* SceneKneeResponse() const { return sceneKneeResponse; }
  const float* GainRangeWindow() const { return gainRangeWindow; }
  const float* MidGreyWindow() const { return midGreyWindow; }
  const float* GlobalAllocatedTone() const { return globalAllocatedTone; }
  const float* WhitePointCcm() const { return whitePointCcm; }
  float TotalGain() const { return totalGain; }
  float TotalGainClamped() const { return totalGainClamped; }
  float AdaptationLevel() const { return adaptationLevel; }
  float ShadowLiftTarget() const { return shadowLiftTarget; }
  float GammaBoost() const { return gammaBoost; }
  float HdrBlend() const { return hdrBlend; }
  bool ScratchFree() const;

 private:
  // The scratch pool lends its four vectors to the steps of one computation; each step uses fixed
  // ones, so nested steps never share. `Acquire` hands out nothing for a vector in use.
  float* Acquire(unsigned index, unsigned count);
  float* Take(unsigned index, unsigned count);  // without looking at the in-use byte
  void Release(unsigned index);
  // Interpolation of the knee response at `count` positions, in increasing order.
  void KneeResponseAt(const float* x, unsigned count, float* out) const;

  // Fixed after construction.
  float displayModel[kLtmLocalNodes];
  float inverseDisplayModel[kLtmLocalNodes];
  float displayModelScale;

  // Carried from frame to frame.
  float localDisplayLuminance[kLtmBlocks];
  float localPeakLuma[kLtmBlocks];

  // Per frame.
  float thumbnailLuma0[kLtmLocalNodes];
  float sceneModel[kLtmLocalNodes];
  float uniformSceneModel[kLtmLocalNodes];
  float highlightSceneModel[kLtmLocalNodes];
  float gainRangeWindow[kLtmLocalNodes];
  float midGreyWindow[kLtmLocalNodes];
  float globalAllocatedTone[kLtmLocalNodes];
  float sceneKnees[kKnees];
  float sceneKneeResponse[kKnees];
  float meanDisplayLuminance;
  float meanPeakLuma;
  float totalGain;
  float totalGainClamped;
  float hdrExposureLevel;
  float hdrBlend;
  float adaptationLevel;
  float shadowLiftTarget;
  float gammaBoost;
  float smoothingKernel[3];
  float whitePointCcm[9];

  float scratch[kScratchVectors][kScratchFloats];
  uint8_t scratchInUse[kScratchVectors];
};

}  // namespace irisk
