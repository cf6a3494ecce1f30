// The white-point core: one 32 x 32 chroma histogram to a white point. With enough counts it takes
// the clipped, weighted centroid; with too few it holds the committed point or asks the
// low-statistics search; then mixed lighting, the pull toward the local centroid, the projection
// onto the lux zone's white locus, the tint and the face pull refine it.

#include <algorithm>
#include <cmath>

#include "base/arithmetic.h"
#include "irisk/whitebalance/CAWBAFEWexa.h"
#include "irisk/whitebalance/curve_evaluators.h"
#include "irisk/whitebalance/fd_awb_metadata.h"

namespace irisk {
namespace {

constexpr unsigned kSide = kAWBChromaSide;
/// The fewest weighted counts that a white point is taken from.
constexpr uint64_t kMinimumCounts = 512;

constexpr sTuningCurvePoint kFaceDistanceCurve = {3, {0, 2, 10}, {0, 64, 128}};
constexpr sTuningCurvePoint kFaceLuxCurve = {
    5, {400, 1500, 6400, 15000, 20000}, {0, 64, 96, 128, 96}};

}  // namespace

void CAWBAFEWexa::ComputeAWBGainsCore(const uint32_t* hist, const int16_t (*projection)[2],
                                      sAWBInternalParams* p) {
  const unsigned zones = std::clamp<unsigned>(zoneCount, 3, kAWBLuxZones);
  p->lowStatsDecided = 0;
  trimMask = p->lux < zoneLux[3] ? activeWeight : histWeight[3];
  TrimHistogram(hist, p->lux);

  uint64_t minimum = kMinimumCounts;
  if (statsValid) {
    const uint32_t size = stats.Header().awbWindowSize[kAWBWindow];
    minimum = std::max(minimum, (uint64_t{PackedWidth(size)} * PackedHeight(size)) >> 6);
  }

  // The clip keeps one bright bin from owning the centroid: 64 times the mean weighted bin.
  uint64_t mass = 0;
  uint64_t weightedSum = 0;
  uint32_t weightedBins = 0;
  for (unsigned k = 0; k < kAWBChromaBinCount; ++k) {
    const uint64_t v = uint64_t{trimmedHist[k]} * activeWeight[k];
    if (v != 0) {
      mass += trimmedHist[k];
      weightedSum += v;
      ++weightedBins;
    }
  }
  const uint64_t clip = 64 * (weightedSum / std::max<uint32_t>(weightedBins, 1));
  // The centres as the sums take them, once for all rows and columns. A row's sum is taken
  // times its centre once: in 64-bit modular arithmetic the same as bin by bin.
  uint64_t centre[kSide];
  for (unsigned i = 0; i < kSide; ++i) {
    centre[i] = base::SaturatingCast<uint64_t>(binCentre[i]);
  }
  uint64_t s = 0, sx = 0, sy = 0;
  if (clip != 0) {
    for (unsigned row = 0; row < kSide; ++row) {
      uint64_t rowSum = 0;
      for (unsigned column = 0; column < kSide; ++column) {
        const unsigned k = row * kSide + column;
        const uint64_t weighted = uint64_t{trimmedHist[k]} * activeWeight[k];
        if (weighted == 0) {
          continue;  // most bins lie outside the white region, and add nothing
        }
        const uint64_t v = std::min(weighted, clip);
        rowSum += v;
        sx += v * centre[column];
      }
      s += rowSum;
      sy += rowSum * centre[row];
    }
  }
  const auto record = [&] {
    p->histWPX = wpX;
    p->histWPY = wpY;
  };

  bool refine = true;
  if (mass >= minimum) {
    if (s != 0) {
      wpX = static_cast<float>(sx >> 1) / static_cast<float>(s);
      wpY = static_cast<float>(sy >> 1) / static_cast<float>(s);
    }
    p->externalWP = 1;
    record();
  } else if (p->externalWP != 0 && flashState <= 1 && frameCount == frameCountMax) {
    // Too few counts after a run that had enough: hold what was committed, blended toward the
    // dim centroid as the low-light curve allows.
    const float o = TuningCurveWeight(lowLightWPBlending, p->exposureWord);
    if (o < 1.0f && s != 0) {
      float cx = static_cast<float>(sx >> 1) / static_cast<float>(s);
      float cy = static_cast<float>(sy >> 1) / static_cast<float>(s);
      float left = 0.0f;
      float projectedY = cy;
      const float px = ComputeProjection(static_cast<uint16_t>(std::max<int16_t>(zoneLux[1], 0)),
                                         &left, &cx, &projectedY, projection);
      wpX = (1.0f - o) * px + o * wpFinalX;
      wpY = (1.0f - o) * cy + o * wpFinalY;
    } else if (unlockWPEnable != 0 &&
               calculateWPNoEnoughStats(p->lux, static_cast<uint32_t>(mass),
                                        static_cast<uint32_t>(minimum)) != 0) {
      wpX = lowStatsWPX;
      wpY = lowStatsWPY;
    } else {
      wpX = wpFinalX;
      wpY = wpFinalY;
    }
    record();
    p->lowStatsDecided = 1;
    // Only a bright scene or a one-frame run refines a held point further.
    refine = p->lux >= zoneLux[zones - 2] || p->useCurrentOnly != 0;
  } else {
    uint64_t total = 0, cx = 0, cy = 0;
    for (unsigned row = 0; row < kSide; ++row) {
      uint64_t rowSum = 0;
      for (unsigned column = 0; column < kSide; ++column) {
        const uint64_t v = trimmedHist[row * kSide + column];
        rowSum += v;
        cx += v * centre[column];
      }
      total += rowSum;
      cy += rowSum * centre[row];
    }
    if (total != 0) {
      wpX = static_cast<float>(cx >> 1) / static_cast<float>(total);
      wpY = static_cast<float>(cy >> 1) / static_cast<float>(total);
    } else {
      wpX = wpY = 15.5f;
    }
    record();
  }

  if (refine) {
    const bool history =
        !(flashState > 1 || frameCount < frameCountMax || holdFlag != 0 || p->useCurrentOnly != 0);
    float mix = calcMixLightingScore();
    if (history) {
      mix = (mix + p->mixScore) / 2.0f;
    }
    p->mixScore = mix;
    if (mix > 0.0f) {
      blendGrayWorldforMixLighting(mix);
    }
    if (p->lux <= zoneLux[zones - 1] && p->lowStatsDecided == 0 && mass != 0) {
      ComputePriorCCMResidualTileGains(static_cast<uint32_t>(minimum),
                                       static_cast<uint32_t>(std::min<uint64_t>(mass, UINT32_MAX)),
                                       hist, p);
    }
    float x = wpX;
    float left = 0.0f;
    float projected = ComputeProjection(p->lux, &left, &x, &wpY, projection);
    if (p->lowStatsDecided == 0 && flashState <= 1) {
      float t = postWPCalcTinting(hist, p->lux, p->mixScore);
      if (frameCount >= frameCountMax && holdFlag == 0 && p->useCurrentOnly == 0) {
        t = (t + p->tint) / 2.0f;
      }
      p->tint = t;
      projected = projected > wpX ? projected - t : std::min(projected, wpX - t);
    }
    wpX = std::max(projected, left);
  }

  // A face's skin tells where its white lies; pull toward it in good light.
  if (fdMeta != nullptr && fdMeta->status == 0 && spatialCCMEnable == 0 && p->lux >= zoneLux[2] &&
      flashState <= 1) {
    if (fdMeta->faceFrames > 1) {
      const float gap = fdMeta->rawWhiteX - wpX;
      const float a = gap > 0.0f ? TuningCurveWeight(kFaceDistanceCurve,
                                                     base::SaturatingCast<uint32_t>(gap + 0.5f))
                                 : 0.0f;
      const float w = (p->reportValue + a * TuningCurveWeight(kFaceLuxCurve, p->lux)) / 2.0f;
      p->reportValue = w;
      wpX = (1.0f - w) * wpX + w * fdMeta->rawWhiteX;
      if (wpY < fdMeta->rawWhiteY) {
        wpY = (1.0f - w) * wpY + w * fdMeta->rawWhiteY;
      }
    } else {
      p->reportValue = 0.0f;
    }
  }
  p->externalWPX = wpX;
  p->externalWPY = wpY;
}

void CAWBAFEWexa::ComputeDigitalFlashAWB(const uint32_t* hist, sAWBInternalParams* p) {
  // A scene lit by a near source in the dark is warm and high in the histogram: pull the point
  // toward a lowered temperature.
  const float yTop = projectionPoint[kAWBZoneVertices * 5 + 4][1] / 256.0f;
  const float yLow = projectionPoint[kAWBZoneVertices * 0 + 4][1] / 256.0f;
  const int n = base::SaturatingCast<int>(yTop + 0.5f);
  const int g = base::SaturatingCast<int>(yLow + 0.5f);
  const int x20000 = base::SaturatingCast<int>(std::round(GetColorRatioXFromCCT(20000)));
  const float x8000f = GetColorRatioXFromCCT(8000);
  const int x8000 = base::SaturatingCast<int>(std::round(x8000f));
  const float x3500 = GetColorRatioXFromCCT(3500);
  const int x2200 = base::SaturatingCast<int>(std::round(GetColorRatioXFromCCT(2200)));
  digitalFlashWP.centroidX = digitalFlashWP.centroidY = 0.0f;

  double total = 0.0, cool = 0.0, near = 0.0, sumX = 0.0, sumY = 0.0;
  for (int j = 0; j < static_cast<int>(kSide); ++j) {
    for (int i = 0; i < static_cast<int>(kSide); ++i) {
      const uint32_t h = hist[j * kSide + i];
      if (h == 0) {
        continue;
      }
      total += h;
      if (i < x20000 || i > x2200) {
        continue;
      }
      if (j > n) {
        sumX += (i + 0.5) * h;
        sumY += (j + 0.5) * h;
        near += h;
      }
      // The cool band lies strictly between the columns of 20000 and 8000 K.
      if (i > x20000 && i < x8000 && j > g) {
        cool += h;
      }
    }
  }
  if (total < 1.0 || p->externalWP == 0) {
    p->externalWPX = x3500;
    p->externalWPY = yTop;
    return;
  }
  constexpr sTuningCurvePoint kShare = {3, {51, 128, 204}, {0, 128, 255}};
  constexpr sTuningCurvePoint kPull = {4, {0, 512, 1280, 2560}, {255, 204, 128, 0}};
  constexpr sTuningCurvePoint kLowering = {5, {3500, 4000, 5000, 6000, 8000}, {0, 31, 62, 94, 125}};
  const auto arg = [](double v) {
    return base::SaturatingCast<uint32_t>(std::max(0.0, 256.0 * v + 0.5));
  };
  const float w1 = TuningCurveWeight(kShare, arg(near / total));
  const float w2 = TuningCurveWeight(kShare, arg(cool / total));
  float& x = p->externalWPX;
  float& y = p->externalWPY;
  if (w1 > 0.0f) {
    float cx = static_cast<float>(sumX / near);
    float cy = static_cast<float>(sumY / near);
    float left = 0.0f;
    digitalFlashWP.centroidX = ComputeProjection(0, &left, &cx, &cy, projectionPoint);
    digitalFlashWP.centroidY = static_cast<float>(sumY / near);
    digitalFlashWP.targetY = yTop;
    const uint32_t k = GetCCTFromColorRatio(digitalFlashWP.centroidX);
    const uint32_t lowered =
        base::SaturatingCast<uint32_t>(4096.0f * TuningCurveWeight(kLowering, k) + 0.5f);
    digitalFlashWP.targetX = GetColorRatioXFromCCT(k > lowered ? k - lowered : 0);
    if (yTop < y) {
      const float q = TuningCurveWeight(kPull, arg(y - yTop));
      y = y * (1.0f - w1 * q) + w1 * q * yTop;
    }
    if (digitalFlashWP.targetX > x) {
      const float q = TuningCurveWeight(kPull, arg(digitalFlashWP.targetX - x));
      x = x * (1.0f - w1 * q) + w1 * q * digitalFlashWP.targetX;
    }
  } else if (w2 > 0.0f && x8000f > x) {
    const float q = TuningCurveWeight(kPull, arg(x8000f - x));
    x = x8000f * w2 * q + x * (1.0f - w2 * q);
  }
}

}  // namespace irisk
