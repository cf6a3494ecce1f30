// A frame's tone analysis from start to end (gains, flare, scene and highlight models, the global
// curve, one tone allocation for the image and one per block, the grid smoothing, the RGB curve
// and the split of the gain), and the per-block colour matrices.
#include <algorithm>
#include <cmath>

#include "irisk/tone/CLTMComputeLTM52.h"
#include "irisk/tone/CNeonAccelerate.h"
#include "irisk/tone/ltm_math.h"

namespace irisk {

namespace {

// Index lists for calculateSceneFlare: the first goes with the per-channel global histograms, the
// second, all zeros, with the thumbnail's single histogram.
constexpr int kAllChannels[4] = {0, 1, 2, 3};
constexpr int kLumaOnly[4] = {0, 0, 0, 0};

// 1 up to v, the fraction of v in the next entry, 0 after.
void FillWindow(float* window, float v) {
  // The entries add up to v for v from 0 to 65. With v = 2.88, entries 0 and 1 are 1, entry 2 is
  // 0.88 and the rest are 0.
  const float whole = std::floor(v);
  for (unsigned i = 0; i < kLtmLocalNodes; ++i) {
    const float index = static_cast<float>(i);
    if (index < whole) {
      window[i] = 1.0f;
    } else if (index == whole && v < 65.0f) {
      window[i] = v - whole;
    } else {
      window[i] = 0.0f;
    }
  }
}

// Writes identity curves and unit gains without reading any statistics. Only the encoded curve
// differs from the identity, because it must still carry the output's transfer function.
void Bypass(const sLtmComputeMeta* meta, sLtmComputeOutput* output) {
  const float* local = CLTMComputeLTM52::localCurveInputs;
  const float* global = CLTMComputeLTM52::globalCurveInputs;
  for (auto& curve : output->localCurves) {
    std::copy(local, local + kLtmLocalNodes, curve);
  }
  std::copy(local, local + kLtmLocalNodes, output->meanLocalCurve);
  output->validFlags |= kLtmValidLocalCurves;
  std::copy(global, global + kLtmGlobalNodes, output->globalCurve);
  output->validFlags |= kLtmValidGlobalCurves;
  for (unsigned i = 0; i < kLtmGlobalNodes; ++i) {
    output->globalCurveEncoded[i] =
        meta->hlgEncoding != 0 ? ltm::EncodeHlg(global[i]) : ltm::EncodeBt709(global[i]);
  }
  output->curveGain = 1.0f;
  output->residualGain = 1.0f;
  output->validFlags |= kLtmValidGains;
}

}  // namespace

void CLTMComputeLTM52::calculateSpatialLTC(const sLtmComputeInput* input,
                                           const sLtmComputeMeta* meta, sLtmComputeOutput* output) {
  // Returns before any member is written, so the models keep whatever the previous frame left in
  // them.
  if (meta->bypass != 0) {
    Bypass(meta, output);
    return;
  }
  const bool hdr = meta->hdrMode != 0;
  calculateLocalLuminance(input, meta);

  // The frame's gain and the level the eye is adapted to.
  totalGain = input->exposureRatio * input->gainC * input->gainB;
  // Divisors use the clamped gain, so a gain below 1 cannot widen the windows or raise the
  // highlight level; the smoothing kernel and the scene slopes use the raw one.
  totalGainClamped = std::max(1.0f, totalGain);
  hdrExposureLevel = 1.0f;
  hdrBlend = 1.0f;
  gammaBoost = 1.0f;
  adaptationLevel = input->sceneLevel;
  if (hdr) {
    hdrExposureLevel = input->halfExposureLevel;
    hdrBlend = std::min(1.0f, 15.0f / (150.0f * input->exposureLevel));
    // A dim HDR scene is moved halfway to 150: a level of 50 becomes 100.
    if (input->sceneLevel < 150.0f) {
      adaptationLevel = (adaptationLevel + 150.0f) / 2.0f;
    }
    // No boost at an exposure level of 1 or less. With level 2 and hdrBlend 0.25 it is 1 + 0.4 x
    // 0.875 x 0.5 = 1.175.
    const float cube = hdrExposureLevel * hdrExposureLevel * hdrExposureLevel;
    gammaBoost = std::min(
        1.3f, 1.0f + 0.4f * (1.0f - 1.0f / std::max(1.0f, cube)) * (1.0f - std::sqrt(hdrBlend)));
  }
  // The floor of 7 keeps L above zero and lambda just above 0; lambda reaches 1 at a level of
  // 1023.
  adaptationLevel = std::max(adaptationLevel, 7.0f);
  // The three weights add up to 1, so smoothing keeps a flat curve flat. A gain of 1 gives p =
  // 0.287 and a centre of 0.426; more gain shrinks p and smooths less.
  const float p = std::pow(2.0f, -0.435f * totalGain - 1.3651f);
  smoothingKernel[0] = p;
  smoothingKernel[1] = 1.0f - 2.0f * p;
  smoothingKernel[2] = p;
  // Needs the kernel set just above, and must come before calculateSceneModel, which reads the
  // resulting curve.
  calculateThumbnailLuma0(input, smoothingKernel, thumbnailLuma0);
  const float lambda = std::min(1.0f, std::max(0.0f, (adaptationLevel - 4.0f) / 1019.0f));

  // Flare, from the global histograms and, in dark scenes, the scaled thumbnail.
  float flare = 0.0f;
  float flareStrength = 0.0f;
  float percentile = 0.0f;
  calculateSceneFlare(globalCurveInputs, &input->globalHistograms[0][0], kLtmGlobalBins,
                      kAllChannels, 0.02f, 16.0f, &flare, &flareStrength, &percentile);
  flare = std::min(flare, 16.0f);
  const float w = input->flareWeight;
  // The thumbnail can raise the flare but not lower it. With w = 0.25, flare 4 and flare2 8, the
  // result is 0.75 x 8 + 0.25 x 4 = 7.
  if (w < 1.0f) {
    float flare2 = 0.0f;
    float strength2 = 0.0f;
    calculateSceneFlare(localCurveInputs, input->thumbnailHistogramScaled, kLtmLocalBins, kLumaOnly,
                        0.04f, 16.0f, &flare2, &strength2, &percentile);
    flare = (1.0f - w) * std::max(flare, flare2) + w * flare;
    flareStrength = (1.0f - w) * std::max(flareStrength, strength2) + w * flareStrength;
  }
  if (hdr) {
    flare = std::max(flare, 1.0f - 1.0f / input->halfExposureLevel);
  }
  // A fractional node position on the local curves: generateRGBToneCurve blends the two nodes
  // around it, so 2.5 takes half of node 2 and half of node 3.
  const float flareIndex = std::min(flare / input->exposureRatio, 32.0f);

  const float L = adaptationLevel / 3.14f;
  // The offset is 0.002 L and the step L/64, so the model places bin j at (j + 1) L/64 + 0.002 L.
  calculateSceneModel(L, 0.002f * L, 0.015625f * L, totalGain, totalGainClamped, hdrExposureLevel,
                      hdr, input, thumbnailLuma0, sceneModel, uniformSceneModel, sceneKnees,
                      sceneKneeResponse, input->gainC * input->gainB);

  // Highlights: 0.048875857 is 50/1023.
  const float q = 1.0f + 0.20000005f * std::max(std::sqrt(0.048875857f), lambda);
  float c = (0.5f * lambda + 1.0f) / totalGainClamped;
  float k;
  if (hdr) {
    c = hdrBlend * c +
        (1.0f - hdrBlend) * ((2.0f - hdrBlend) * 0.5f + 1.0f) / std::sqrt(totalGainClamped);
    k = 0.4f;
  } else {
    // hdrBlend is 1 here, so t stops at 0.2: k runs from 0.415 at unit gain to 0.52 at a gain of 8
    // or more.
    const float t = std::min(1.0f, 0.125f * totalGainClamped) * (1.0f - 0.8f * hdrBlend);
    k = 0.4f * (1.0f - t) + t;
  }
  shadowLiftTarget = 0.5f * lambda + (1.0f - lambda) * k;
  calculateHighlightSceneModel(L, q, c, totalGain, input->clippedFraction, sceneModel,
                               highlightSceneModel);

  // Windows: the bins that the gain leaves inside the range, and those below mid-grey.
  FillWindow(gainRangeWindow,
             std::max(0.0f, std::min(65.0f, std::min(64.0f, 64.0f / totalGainClamped))));
  float flare3 = 0.0f;
  float strength3 = 0.0f;
  calculateSceneFlare(globalCurveInputs, &input->globalHistograms[0][0], kLtmGlobalBins,
                      kAllChannels, 0.15f, 46.08f, &flare3, &strength3, &percentile);
  // Stays 0 until flare3 passes about 0.92, which is 0.08 of 11.52, then grows with both the flare
  // and its strength up to 1.
  const float reserve =
      std::min(1.0f, std::max(0.0f, 4.0f * (flare3 / 11.52f - 0.08f) * strength3));
  // 11.52 is 0.18 of the 64 bins; a gain of 4 moves that point down to 2.88 bins.
  FillWindow(midGreyWindow, std::max(0.0f, std::min(65.0f, 11.52f / totalGainClamped)));

  calculateGlobalLUTandModifySceneModels(input, totalGainClamped, shadowLiftTarget, reserve, hdr,
                                         output, sceneModel, uniformSceneModel,
                                         highlightSceneModel);

  // One allocation for the whole image bounds the blocks' mid-grey reserve.
  allocateTone(nullptr, globalAllocatedTone, input->thumbnailHistogram, gainRangeWindow,
               midGreyWindow, sceneModel, smoothingKernel, inverseDisplayModel,
               meanDisplayLuminance, meanPeakLuma, shadowLiftTarget, totalGain, reserve, false);
  for (unsigned i = 0; i < kLtmLocalNodes; ++i) {
    midGreyWindow[i] = std::min(midGreyWindow[i], globalAllocatedTone[i]);
  }
  // The window was built against sceneModel, but the blocks are allocated with
  // highlightSceneModel. Scaling by the ratio keeps window times model unchanged: with slopes 0.3
  // and 0.6, a window of 1 becomes 0.5, and 0.5 x 0.6 is 0.3 again.
  float* ratio = Take(0, kLtmLocalBins);
  for (unsigned i = 0; i < kLtmLocalBins; ++i) {
    ratio[i] = sceneModel[i] / highlightSceneModel[i];
    midGreyWindow[i] *= ratio[i];
  }
  Release(0);

  // Here the whole image's allocation takes the place of gainRangeWindow, so the global call has
  // to be finished before the first block.
  for (unsigned b = 0; b < kLtmBlocks; ++b) {
    allocateTone(output->localCurves[b], nullptr, input->localHistograms[b], globalAllocatedTone,
                 midGreyWindow, highlightSceneModel, smoothingKernel, inverseDisplayModel,
                 localDisplayLuminance[b], localPeakLuma[b], shadowLiftTarget, totalGain, reserve,
                 true);
    for (unsigned i = 0; i < kLtmLocalNodes; ++i) {
      // Adds to what the output already holds, so meanLocalCurve must arrive zeroed.
      output->meanLocalCurve[i] += output->localCurves[b][i];
    }
  }
  // The mean is of the curves as allocated, before the grid smoothing.
  for (float& v : output->meanLocalCurve) {
    // This is 1/48, a mean only as long as kLtmBlocks is 48.
    v *= 0.020833334f;
  }
  output->validFlags |= kLtmValidLocalCurves;
  CNeonAccelerate::levelSmooth(&output->localCurves[0][0], kLtmGridRows, kLtmGridColumns,
                               kLtmLocalNodes, meta->levelSmoothWeight, meta->levelSmoothPasses);

  if (hdr) {
    // Lifts the curve's middle and leaves 0 and 1 in place: 0.25 at a boost of 1.25 becomes 0.33.
    // It comes before generateRGBToneCurve, which looks up the flare level on this curve and puts
    // the same boost into its own exponent.
    const float exponent = 1.0f / gammaBoost;
    for (float& v : output->globalCurve) {
      v = std::pow(v, exponent);
    }
  }
  generateRGBToneCurve(output, flareIndex, flare, 0.0f, flareStrength, 0.0f, gammaBoost);
  // Works in place on both curves, so generateRGBToneCurve must have filled the encoded one first.
  if (meta->hlgEncoding != 0) {
    modifyGlobalCurvesForHLGEncoding(output);
  }

  // The curves carry up to 64 of the gain (a quarter of it in HDR); the rest goes downstream.
  if (hdr) {
    output->curveGain = 0.25f * input->exposureRatio;
    output->residualGain = 4.0f;
  } else {
    // In both branches the two gains multiply back to exposureRatio: a ratio of 100 splits into 64
    // and 1.5625.
    output->curveGain = std::min(input->exposureRatio, 64.0f);
    output->residualGain = input->exposureRatio / output->curveGain;
  }
  if (meta->referenceLevelEnable != 0) {
    // A ramp of 0.25 gives 0.125; the cap of 0.18 is reached at about 0.32.
    const double ramp = std::pow(static_cast<double>(input->gainRamp), 1.5);
    output->referenceLevel =
        static_cast<float>(std::min(0.18, ramp) / static_cast<double>(input->exposureRatio));
  }
  // Comes last because the RGB and HLG steps read globalCurve at full scale. The encoded curve is
  // not divided.
  const float inverseResidual = 1.0f / output->residualGain;
  for (float& v : output->globalCurve) {
    v *= inverseResidual;
  }
}

void CLTMComputeLTM52::calculateSpatialCCM(const sLtmComputeInput* input,
                                           const sLtmComputeMeta* meta, sLtmComputeOutput* output) {
  if (meta->spatialCcmEnable == 0) {
    return;
  }
  ccmWithNewWhitePoint(whitePointCcm, input->colourMatrix, input->whitePointGainR,
                       input->whitePointGainB);
  for (unsigned b = 0; b < kLtmBlocks; ++b) {
    // A weight of 0 gives the identity, 1 the full white point matrix. With a = 0.5, a diagonal
    // entry of 1.2 becomes 0.5 + 0.6 = 1.1.
    const float a = input->spatialCcmWeights[b] * input->spatialCcmStrength;
    float* out = output->spatialCcm[b];
    for (unsigned e = 0; e < 9; ++e) {
      // (1 - a) I + a R: diagonal entries are 0, 4 and 8.
      const float v = (e % 4 == 0 ? (1.0f - a) : 0.0f) + a * whitePointCcm[e];
      // Each coefficient is stored three times in a row, so a block takes 27 floats.
      out[3 * e] = v;
      out[3 * e + 1] = v;
      out[3 * e + 2] = v;
    }
  }
  output->validFlags |= kLtmValidSpatialCcm;
}

// Unit gains give the identity, since M and its inverse then cancel.
void CLTMComputeLTM52::ccmWithNewWhitePoint(float* out, const float* M, float gainR, float gainB) {
  // out = M diag(gainR, 1, gainB) M^-1: back to camera space, the white point moved, forward again.
  const float c00 = M[4] * M[8] - M[5] * M[7];
  const float c01 = M[5] * M[6] - M[3] * M[8];
  const float c02 = M[3] * M[7] - M[4] * M[6];
  const float det = M[0] * c00 + M[1] * c01 + M[2] * c02;
  // Tested before the reciprocal is taken, so a near-singular matrix never reaches the division.
  bool usable = std::fabs(det) >= 1e-6f;
  if (usable) {
    const float r = 1.0f / det;
    // The cofactors, transposed and divided by the determinant.
    const float inverse[9] = {
        c00 * r, (M[2] * M[7] - M[1] * M[8]) * r, (M[1] * M[5] - M[2] * M[4]) * r,
        c01 * r, (M[0] * M[8] - M[2] * M[6]) * r, (M[2] * M[3] - M[0] * M[5]) * r,
        c02 * r, (M[1] * M[6] - M[0] * M[7]) * r, (M[0] * M[4] - M[1] * M[3]) * r,
    };
    const float d[3] = {gainR, 1.0f, gainB};
    for (unsigned row = 0; row < 3; ++row) {
      for (unsigned col = 0; col < 3; ++col) {
        float sum = 0.0f;
        for (unsigned k = 0; k < 3; ++k) {
          sum += M[3 * row + k] * d[k] * inverse[3 * k + col];
        }
        out[3 * row + col] = sum;
        // One non-finite sum rejects the whole matrix; entries already written are replaced below.
        usable = usable && std::isfinite(sum);
      }
    }
  }
  // A matrix that cannot be inverted, or gains that are not numbers, leave the colours alone.
  if (!usable) {
    // With the identity here, calculateSpatialCCM's blend is the identity for every finite weight.
    for (unsigned e = 0; e < 9; ++e) {
      out[e] = e % 4 == 0 ? 1.0f : 0.0f;
    }
  }
}

}  // namespace irisk
