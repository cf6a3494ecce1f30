// Smoothing over time, so that the tone mapping does not flicker: the engine's input is filtered
// before the computation and its tables after it. When the camera turned and its rotation is
// known, last frame's block curves are instead carried to where the scene now lies.
//
// The bank strength b (in 1/256) weighs the previous result, 1 - b the new one; 256 freezes it. A
// previous curve is read at x times the exposure ratio G of the two frames, so that a scene level
// keeps its output level when the exposure changes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "base/arithmetic.h"
#include "irisk/tone/CLTMDrvLTM52.h"

namespace irisk {

namespace {

float Weight(const sIIRFilterBank* bank) {
  // A strength of 192 gives 0.75. No bank gives 0, which makes the filters take the current frame.
  return bank != nullptr ? static_cast<float>(bank->strength) / 256.0f : 0.0f;
}

// Previous over current exposure; 1 when either frame has none.
float ExposureRatio(uint64_t previous, uint64_t current) {
  // Missing exposures need no separate test: 0/0 is not a number, n/0 is infinite and 0/n is 0,
  // and the next line turns each into 1.
  const float G = static_cast<float>(previous) / static_cast<float>(current);
  return std::isfinite(G) && G > 0.0f ? G : 1.0f;
}

// Works in place. With b = 0.75 a previous 4 and a current 8 give 5.
void Blend(float* filtered, const float* current, unsigned count, float b) {
  for (unsigned i = 0; i < count; ++i) {
    filtered[i] = b * filtered[i] + (1.0f - b) * current[i];
  }
}

// The previous curve p read at each node's x times G.
void Remap(const float* p, float G, float* out) {
  // `out` must not be `p`: for G below 1 a node reads earlier nodes, which would already be
  // overwritten. With G = 0.5, node 4 reads nodes 1 and 2.
  out[0] = p[0];
  const float reach = 1.0f / G;
  for (unsigned j = 1; j < kLtmLocalNodes; ++j) {
    const float x = static_cast<float>(j) / 64.0f;
    // From here on x times G is 1 or more, past the end of the curve, so the last node is held.
    // With G = 2 that begins at node 32.
    if (x >= reach) {
      out[j] = p[64];
      continue;
    }
    const float t = 64.0f * G * x;
    // Rounding up and stepping back makes a whole t the upper end of its segment, so idx + 1 never
    // passes node 64. With G = 2, node 16 has t = 32 and idx = 31, which yields p[32].
    const int idx = std::clamp(base::SaturatingCast<int>(std::ceil(t)) - 1, 0, 63);
    out[j] = p[idx] + (t - static_cast<float>(idx)) * (p[idx + 1] - p[idx]);
  }
}

// What the filtered output takes from the current one whatever the filter.
void CopyTables(sLtmComputeOutput* filtered, const sLtmComputeOutput* current) {
  // A table that the current frame does not mark valid is not copied, so the last one stays in
  // place.
  if ((current->validFlags & kLtmValidSpatialCcm) != 0) {
    std::memcpy(filtered->spatialCcm, current->spatialCcm, sizeof filtered->spatialCcm);
  }
  if ((current->validFlags & kLtmValidNeutralTable) != 0) {
    std::memcpy(filtered->neutralTable, current->neutralTable, sizeof filtered->neutralTable);
  }
  filtered->curveGain = current->curveGain;
  filtered->residualGain = current->residualGain;
  // The table-valid bits come from the current frame; the remaining bits of the filtered flags are
  // kept.
  filtered->validFlags = static_cast<uint8_t>((filtered->validFlags & ~kLtmValidAll) |
                                              (current->validFlags & kLtmValidAll));
}

}  // namespace

// Smooths the levels that would make the curves flicker and takes the rest from the current frame,
// so histograms and exposure data always belong to the same frame.
void CLTMDrvLTM52::applyIIRFilter(sLtmComputeInput* filtered, const sLtmComputeInput* current,
                                  const sIIRFilterBank* bank) {
  const float b = Weight(bank);
  // `gainC` has its own slow weight, whatever the bank's strength. A step from 1 to 2 moves it by
  // 11/256, to about 1.043, in the first frame. Without a bank it follows at once.
  const float a = bank != nullptr ? 245.0f / 256.0f : 0.0f;
  Blend(filtered->blockPeakLevel, current->blockPeakLevel, kLtmBlocks, b);
  Blend(filtered->blockPeakLuma, current->blockPeakLuma, kLtmBlocks, b);
  Blend(filtered->spatialCcmWeights, current->spatialCcmWeights, kLtmBlocks, b);
  Blend(&filtered->sceneLevel, &current->sceneLevel, 1, b);
  Blend(&filtered->darkBinRatio, &current->darkBinRatio, 1, b);
  Blend(&filtered->halfExposureLevel, &current->halfExposureLevel, 1, b);
  filtered->gamutBoundaryRatio = base::ClampedCast<uint16_t>(
      b * filtered->gamutBoundaryRatio + (1.0f - b) * current->gamutBoundaryRatio, 0, UINT16_MAX,
      0);
  filtered->gainC = a * filtered->gainC + (1.0f - a) * current->gainC;

  // From here on the fields are copied, not blended.
  std::memcpy(filtered->localHistograms, current->localHistograms,
              sizeof filtered->localHistograms);
  std::memcpy(filtered->globalHistograms, current->globalHistograms,
              sizeof filtered->globalHistograms);
  std::memcpy(filtered->thumbnailHistogram, current->thumbnailHistogram,
              sizeof filtered->thumbnailHistogram);
  std::memcpy(filtered->thumbnailHistogramScaled, current->thumbnailHistogramScaled,
              sizeof filtered->thumbnailHistogramScaled);
  std::memcpy(filtered->thumbnailBinSum, current->thumbnailBinSum,
              sizeof filtered->thumbnailBinSum);
  filtered->reserved = current->reserved;
  std::memcpy(filtered->colourMatrix, current->colourMatrix, sizeof filtered->colourMatrix);
  filtered->clippedFraction = current->clippedFraction;
  filtered->exposureRatio = current->exposureRatio;
  filtered->gainB = current->gainB;
  filtered->gainRamp = current->gainRamp;
  filtered->flareWeight = current->flareWeight;
  filtered->whitePointGainR = current->whitePointGainR;
  filtered->whitePointGainB = current->whitePointGainB;
  filtered->spatialCcmStrength = current->spatialCcmStrength;
  filtered->exposureIndex = current->exposureIndex;
  filtered->exposureLevel = current->exposureLevel;
}

void CLTMDrvLTM52::applyIIRFilter(sLtmComputeOutput* filtered, const sLtmComputeOutput* current,
                                  const sIIRFilterBank* bank) {
  const float b = Weight(bank);
  // Must be read before `exposureIndex` is overwritten below; afterwards the ratio would always be
  // 1.
  const float G = ExposureRatio(filtered->exposureIndex, current->exposureIndex);
  std::fill(std::begin(filtered->meanLocalCurve), std::end(filtered->meanLocalCurve), 0.0f);
  for (unsigned k = 0; k < kLtmBlocks; ++k) {
    // The remapped curve needs its own buffer, because the blend below writes over the curve it is
    // read from.
    float previous[kLtmLocalNodes];
    Remap(filtered->localCurves[k], G, previous);
    float* curve = filtered->localCurves[k];
    for (unsigned j = 1; j + 1 < kLtmLocalNodes; ++j) {
      curve[j] = b * previous[j] + (1.0f - b) * current->localCurves[k][j];
    }
    // The ends are pinned after the blend, so each curve runs from 0 to 1 even if remapping
    // shifted the previous one.
    curve[0] = 0.0f;
    curve[64] = 1.0f;
    for (unsigned j = 0; j < kLtmLocalNodes; ++j) {
      filtered->meanLocalCurve[j] += curve[j];
    }
  }
  filtered->exposureIndex = current->exposureIndex;
  Blend(filtered->globalCurveEncoded, current->globalCurveEncoded, kLtmGlobalNodes, b);
  // The global curve carries the inverse of the residual gain: the previous one is rescaled.
  const float gainRatio =
      current->residualGain != 0.0f ? filtered->residualGain / current->residualGain : 1.0f;
  for (unsigned i = 0; i < kLtmGlobalNodes; ++i) {
    filtered->globalCurve[i] =
        b * gainRatio * filtered->globalCurve[i] + (1.0f - b) * current->globalCurve[i];
  }
  for (float& v : filtered->meanLocalCurve) {
    v /= static_cast<float>(kLtmBlocks);
  }
  filtered->referenceLevel = current->referenceLevel;
  CopyTables(filtered, current);
}

// Here the weight w belongs to the current frame, the opposite of b in the temporal filter: w = 1
// drops the history of a block, w = 0 keeps the carried curve.
void CLTMDrvLTM52::applySpatialFilter(sLtmComputeOutput* filtered, const sLtmComputeOutput* current,
                                      const ltmGridpoint* points, const float* weights) {
  const float G = ExposureRatio(filtered->exposureIndex, current->exposureIndex);
  // All curves are remapped before any is written. A block reads up to four neighbours of the
  // previous frame, and the loop below overwrites them in place.
  for (unsigned k = 0; k < kLtmBlocks; ++k) {
    // With equal exposures a copy gives the exact curves, without the rounding of an
    // interpolation.
    if (G == 1.0f) {
      std::memcpy(remappedCurves[k], filtered->localCurves[k], sizeof remappedCurves[k]);
    } else {
      Remap(filtered->localCurves[k], G, remappedCurves[k]);
    }
  }
  filtered->exposureIndex = current->exposureIndex;
  std::fill(std::begin(filtered->meanLocalCurve), std::end(filtered->meanLocalCurve), 0.0f);
  auto R = [this](int row, int column) { return remappedCurves[row * kLtmGridColumns + column]; };
  float weightSum = 0.0f;
  for (unsigned k = 0; k < kLtmBlocks; ++k) {
    const ltmGridpoint P = points[k];
    const float w = weights[k];
    weightSum += w;
    const float rowFloor = std::floor(P.row);
    const float columnFloor = std::floor(P.column);
    // Only the indices are clamped, to 6 rows and 8 columns; the fractions come from the unclamped
    // point. At row -0.5 both indices become 0, so the fraction has no effect and the edge row is
    // used.
    const int r0 = std::clamp(base::SaturatingCast<int>(rowFloor), 0, 5);
    const int r1 = std::clamp(base::SaturatingCast<int>(std::ceil(P.row)), 0, 5);
    const int c0 = std::clamp(base::SaturatingCast<int>(columnFloor), 0, 7);
    const int c1 = std::clamp(base::SaturatingCast<int>(std::ceil(P.column)), 0, 7);
    const float fr = P.row - rowFloor;
    const float fc = P.column - columnFloor;
    float* curve = filtered->localCurves[k];
    for (unsigned j = 0; j < kLtmLocalNodes; ++j) {
      const float top = (1.0f - fc) * R(r0, c0)[j] + fc * R(r0, c1)[j];
      const float bottom = (1.0f - fc) * R(r1, c0)[j] + fc * R(r1, c1)[j];
      // Bilinear: first along the columns within two rows, then between the rows. At a whole row
      // such as 2.0 both rows are the same and fr is 0.
      const float warped = (1.0f - fr) * top + fr * bottom;
      curve[j] = (1.0f - w) * warped + w * current->localCurves[k][j];
      filtered->meanLocalCurve[j] += curve[j];
    }
  }
  for (float& v : filtered->meanLocalCurve) {
    v /= static_cast<float>(kLtmBlocks);
  }
  // The global curves have no place in the grid, so they use the mean block weight. `Blend`
  // expects the weight of the previous values, hence 1 - mean: a mean of 0.25 keeps three quarters
  // of the old curve.
  const float mean = std::clamp(weightSum / static_cast<float>(kLtmBlocks), 0.0f, 1.0f);
  Blend(filtered->globalCurve, current->globalCurve, kLtmGlobalNodes, 1.0f - mean);
  Blend(filtered->globalCurveEncoded, current->globalCurveEncoded, kLtmGlobalNodes, 1.0f - mean);
  // The reference level keeps its filtered value.
  CopyTables(filtered, current);
}

}  // namespace irisk
