// The automatic scheme of the generation-12 engine: the frame's chroma histogram and its temporal
// filter, the lux-zone weights, the one-frame white point, and the rate limit of the committed
// white point.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "base/arithmetic.h"
#include "base/bytes.h"
#include "irisk/whitebalance/CAWBAFEWexa.h"
#include "irisk/whitebalance/curve_evaluators.h"
#include "irisk/whitebalance/fd_awb_metadata.h"
#include "irisk/whitebalance/tile_lift.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr unsigned kSide = kAWBChromaSide;
/// 30 frames a second in Q8.
constexpr float kRate30 = 7680.0f;

/// The one-frame blend toward the near-source point: full at lux 0, none from lux 10.
constexpr sTuningCurvePoint kDigitalFlashBlend = {3, {0, 5, 10}, {256, 205, 0}};
// The skin desaturation of the colour correction, by lux, white-point distance and face strength.
constexpr sTuningCurvePoint kSkinLuxCurve = {3, {1500, 3000, 6400}, {0, 128, 256}};
constexpr sTuningCurvePoint kSkinDistanceCurve = {3, {256, 512, 1024}, {128, 180, 256}};
constexpr sTuningCurvePoint kSkinStrengthCurve = {3, {0, 64, 128}, {0, 128, 256}};

/// Two weight tables blended by w (Q12), rounded, and never below 1 where the first is not 0.
void BlendWeights(const uint8_t* first, const uint8_t* second, int32_t w, uint8_t* out) {
  for (unsigned k = 0; k < kAWBChromaBinCount; ++k) {
    const int32_t a = first[k];
    const int32_t b = second[k];
    const int32_t sum = a * (4096 - w) + b * w;
    int32_t value = (sum >> 12) + ((sum >> 11) & 1);
    if (a != 0) {
      value = std::max(value, 1);
    }
    out[k] = static_cast<uint8_t>(std::min(value, 255));
  }
}

}  // namespace

void CAWBAFEWexa::ChooseActiveWeights(uint16_t lux) {
  const unsigned n = std::clamp<unsigned>(zoneCount, 1, kAWBLuxZones);
  if (frameCount <= settleFrames || lux < zoneLux[0]) {
    std::memcpy(activeWeight, histWeight[0], sizeof activeWeight);
    return;
  }
  if (lux >= zoneLux[n - 1]) {
    std::memcpy(activeWeight, histWeight[n - 1], sizeof activeWeight);
    return;
  }
  unsigned i = 0;
  while (i + 2 < n && !(zoneLux[i] <= lux && lux < zoneLux[i + 1])) {
    ++i;
  }
  const int32_t span = int32_t{zoneLux[i + 1]} - zoneLux[i];
  const int32_t w = span <= 0 ? 0 : std::clamp(((lux - zoneLux[i]) << 12) / span, 0, 4096);
  BlendWeights(histWeight[i], histWeight[i + 1], w, activeWeight);
}

void CAWBAFEWexa::DaylightProjection(uint16_t lux) {
  const float d = photometerMeta != nullptr ? photometerMeta->detectionWeight : 0.0f;
  if (flickerAWBEnable == 0 || !(d > 0.0f) || flashState > 1) {
    return;
  }
  // The photometer sees daylight: the loci move toward the daylight ones by its confidence.
  const float dd = std::min(d, 1.0f);
  for (unsigned p = 0; p < kAWBProjectionPoints; ++p) {
    for (unsigned a = 0; a < 2; ++a) {
      frameProjection[p][a] = base::ClampedCast<int16_t>(
          (1.0f - dd) * projectionPoint[p][a] + dd * daylightProjectionPoint[p][a] + 0.5f,
          INT16_MIN, INT16_MAX, projectionPoint[p][a]);
    }
  }
  // Between the last two zones but one, the brighter zone's weights take over as well.
  const unsigned n = std::clamp<unsigned>(zoneCount, 3, kAWBLuxZones);
  const int32_t lo = zoneLux[n - 3];
  const int32_t hi = zoneLux[n - 2];
  if (!(lux >= lo && lux < hi)) {
    return;
  }
  if (d >= 0.4f) {
    std::memcpy(activeWeight, histWeight[n - 2], sizeof activeWeight);
    return;
  }
  const float f = std::pow(static_cast<float>(lux - lo) / static_cast<float>(hi - lo), 0.25f);
  const int32_t w = base::ClampedCast<int32_t>(d / 0.4f * f * 4096.0f, 0, 4096, 0);
  BlendWeights(histWeight[n - 3], histWeight[n - 2], w, activeWeight);
}

uint8_t CAWBAFEWexa::ComputeAWBGains(uint16_t lux0, uint16_t gainWord) {
  frameLux0 = lux0;
  const uint16_t lux = ComputeAmbientLuxLevel(lux0);
  internalParams.lux = lux;
  ChooseActiveWeights(lux);
  std::memcpy(frameProjection, projectionPoint, sizeof frameProjection);
  DaylightProjection(lux);
  ComputeAWBChromaHistogram(lux, gainWord);
  if (sceneHintFlag != 0) {
    // A snow scene: the left edge of each zone's locus moves in, so blue-white snow stays white.
    for (unsigned z = 0; z < kAWBLuxZones; ++z) {
      frameProjection[kAWBZoneVertices * z + 0][0] = snowSceneX[z];
      frameProjection[kAWBZoneVertices * z + 4][0] = snowSceneX[z];
    }
  }
  if (frameFlag != 0) {
    OneFrameWhitePoint(lux);
  }
  ComputeAWBGainsCore(chromaHist, frameProjection, &internalParams);

  if (frameCount == frameCountMax && flashState <= 1) {
    if (temporalFilterEnable != 0) {
      TemporalCoherenceGainFiltering(lux);
    }
    if (LimitWhitePointRate() != 0) {
      return 1;
    }
  }
  GainsFromWhitePoint(wpX, wpY);
  wpFinalX = wpX;
  wpFinalY = wpY;
  cct = GetCCTFromColorRatio(wpFinalX);
  if (skinDesatEnable != 0) {
    ccmStrengthScale =
        0.75f * calculateCCMDesatFactorForSkin(skinDesatValue, lux, frameProjection) +
        0.25f * ccmStrengthScale;
  }
  return 0;
}

float CAWBAFEWexa::calculateCCMDesatFactorForSkin(float strength, uint16_t lux,
                                                  const int16_t (*projection)[2]) {
  // Less colour correction where a face's skin says the white point is off, in good light.
  if (fdMeta == nullptr || fdMeta->status != 0) {
    return 1.0f;
  }
  float x = fdMeta->whiteX;
  float y = fdMeta->whiteY;
  float left = 0.0f;
  const float d = std::fabs(ComputeProjection(lux, &left, &x, &y, projection) - wpFinalX);
  const auto arg = [](float v) {
    return base::ClampedCast<uint32_t>(256.0f * v + 0.5f, 0, UINT32_MAX, 0);
  };
  return 1.0f - TuningCurveWeight(kSkinLuxCurve, lux) *
                    TuningCurveWeight(kSkinDistanceCurve, arg(d)) *
                    TuningCurveWeight(kSkinStrengthCurve, arg(fdMeta->appliedStrength)) * strength;
}

uint8_t CAWBAFEWexa::LimitWhitePointRate() {
  // The frame rate sets the pace: at 30 frames a second the point moves at most 1/8 bin a frame.
  const float rate = frameRate == 0 ? kRate30 : static_cast<float>(frameRate);
  const float h = std::clamp(kRate30 / rate, 0.25f, 2.0f);
  const uint32_t k = std::clamp<uint32_t>(GetCCTFromColorRatio(wpX), 2500, 6500);
  const float f = std::clamp(wpX - GetColorRatioXFromCCT(k + cctStep), 0.125f, 0.5f);
  float t;
  if (k <= 4000) {
    const float s = (static_cast<float>(k) - 2500.0f) / 1500.0f;
    t = 0.25f * s + 0.5f * (1.0f - s);
  } else {
    const float s = (static_cast<float>(k) - 4000.0f) / 2500.0f;
    t = 0.125f * s + 0.25f * (1.0f - s);
  }
  const float dx = wpX - wpFinalX;
  const float dy = wpY - wpFinalY;
  if (std::fabs(dx) <= f && std::fabs(dy) <= t) {
    return 1;  // settled: the committed point, its gains and temperature stay
  }
  if (std::fabs(dx) > f) {
    wpX = wpFinalX + std::copysign(std::min(h / 8.0f, f), dx);
  }
  if (std::fabs(dy) > t) {
    wpY = wpFinalY + std::copysign(std::min(h / 8.0f, t), dy);
  }
  return 0;
}

void CAWBAFEWexa::OneFrameWhitePoint(uint16_t lux) {
  // The frame's own histogram, not the filtered one, through a fresh run of the core.
  uint32_t own[kAWBChromaBinCount];
  std::memcpy(own, trimmedHist, sizeof own);
  sAWBInternalParams p{};
  p.lux = internalParams.lux;
  p.externalWP = internalParams.externalWP;
  p.useCurrentOnly = 1;
  p.gainWord = internalParams.gainWord;
  p.exposureWord = internalParams.exposureWord;
  digitalFlashWP = {};
  ComputeAWBGainsCore(own, frameProjection, &p);
  if (lux >= 10) {
    oneFrameWPX = p.externalWPX;
    oneFrameWPY = p.externalWPY;
  } else {
    digitalFlashWP.coreX = p.externalWPX;
    digitalFlashWP.coreY = p.externalWPY;
    ComputeDigitalFlashAWB(own, &p);
    digitalFlashWP.flashX = p.externalWPX;
    digitalFlashWP.flashY = p.externalWPY;
    const float w = TuningCurveWeight(kDigitalFlashBlend, lux);
    oneFrameWPX = digitalFlashWP.coreX * (1.0f - w) + digitalFlashWP.flashX * w;
    oneFrameWPY = digitalFlashWP.coreY * (1.0f - w) + digitalFlashWP.flashY * w;
  }
}

void CAWBAFEWexa::ComputeAWBChromaHistogram(uint16_t, uint16_t gainWord) {
  const float c = std::max(1.0f, std::sqrt(static_cast<float>(frameRate) / 30.0f / 256.0f));
  const uint32_t counts[5] = {
      base::SaturatingCast<uint32_t>(20 * c), base::SaturatingCast<uint32_t>(20 * c),
      base::SaturatingCast<uint32_t>(40 * c), base::SaturatingCast<uint32_t>(40 * c),
      base::SaturatingCast<uint32_t>(40 * c)};
  std::fill(std::begin(trimmedHist), std::end(trimmedHist), 0u);
  if (statsValid) {
    for (unsigned row = 0; row < kSide; ++row) {
      const std::span<const uint8_t> bins = stats.ChromaRow(row);
      for (unsigned column = 0; column < kSide && !bins.empty(); ++column) {
        trimmedHist[row * kSide + column] = base::LoadUnaligned<uint32_t>(bins.data() + 4 * column);
      }
    }
  }
  if (resetFlag != 0) {
    TileSamples();
  }
  if (fdAWBEnable != 0) {
    ComputeSkinColor_fdProbApproach(trimmedHist);
  }
  const float m = static_cast<float>(counts[gainWord >= 4096 ? 4 : gainWord >> 10]);
  chromaFilterStrength = (m - 10.0f) / m;
  if (frameCount < frameCountMax || flashState > 1 || holdFlag != 0) {
    std::memcpy(chromaHist, trimmedHist, sizeof chromaHist);
    return;
  }
  if (flickerAWBEnable != 0 && photometerMeta != nullptr &&
      photometerMeta->stabilityWeight > 0.0f) {
    // A steady light lets the filter keep more of the previous histogram.
    photometerAssist->calcTemproalFilterForChromaHist(
        photometerMeta, chromaHist, trimmedHist, activeWeight, kSide, kSide,
        base::SaturatingCast<uint16_t>(std::min(photometerLuxMean, 65535.0f)), frameLux0, wpFinalX,
        wpFinalY, &chromaFilterStrength);
  }
  const float s = chromaFilterStrength;
  for (unsigned k = 0; k < kAWBChromaBinCount; ++k) {
    chromaHist[k] = base::ClampedCast<uint32_t>(
        (1.0f - s) * trimmedHist[k] + s * chromaHist[k] + 0.5f, 0, UINT32_MAX, chromaHist[k]);
  }
}

uint32_t CAWBAFEWexa::TileSamples() {
  if (!statsValid) {
    return 0;
  }
  float lo = tileStatsYThreshold[0];
  float hi = tileStatsYThreshold[1];
  if (hi > 256.0f) {
    lo /= 256.0f;
    hi /= 256.0f;
  }
  const float unit = static_cast<float>(ChromaOffsetUnit(colorHistConfig));
  const float xs = static_cast<float>(colorHistConfig.xScale);
  const float ys = static_cast<float>(colorHistConfig.yScale);
  const float c3 = cscConfig.rotationCos;
  const float c6 = cscConfig.rotationSin;
  const float xOffset = cscConfig.chromaOffset[0] - 1048576.0f / xs;
  const float yOffset = cscConfig.chromaOffset[1] - 1048576.0f / ys;

  float hist[kAWBChromaBinCount];
  std::copy(std::begin(trimmedHist), std::end(trimmedHist), hist);
  uint32_t weightedHalves = 0;
  const _FE_3A_Stats_Wexa& h = stats.Header();
  const sFEStatsTiles tiles = stats.Tiles();
  for (unsigned ty = 0; ty < h.tileRows; ++ty) {
    for (unsigned tx = 0; tx < h.tileColumns; ++tx) {
      _TILE_Stat_Elem tile{};
      if (!tiles.Tile(tx, ty, &tile) || tile.pixelCount[1] == 0) {
        continue;
      }
      const float n = static_cast<float>(tile.pixelCount[1]);
      const float r = TileMeanLifted(tile.redSum[1] / n);
      const float g = TileMeanLifted(tile.secondSum[1] / n);
      const float b = TileMeanLifted(tile.blueSum[1] / n);
      if ((r > 255.5f || g > 255.5f || b > 255.5f) && DbgLevel() >= vrm::kDebugLevelError) {
        VRM_LOG_ERROR("CAWBAFE::ComputeChromaHistfromTile Tile ID: x=%d y=%d \n", tx, ty);
        VRM_LOG_ERROR("         PF1 [R G B N]: %d %d %d %d \n", tile.redSum[1], tile.secondSum[1],
                      tile.blueSum[1], tile.pixelCount[1]);
      }
      const float lg = LogInterpolated(g);
      if (lg < lo || lg > hi) {
        continue;
      }
      const float lr = LogInterpolated(r) - lg;
      const float lb = LogInterpolated(b) - lg;
      const float x = (xOffset + unit * (lr * c3 - lb * c6) / 4096.0f) * xs / 65536.0f;
      const float y = (yOffset + unit * (lr * c6 + lb * c3) / 4096.0f) * ys / 65536.0f;
      if (!(x >= 0.0f && x <= 31.0f && y >= 0.0f && y <= 31.0f)) {
        continue;
      }
      const float weight = g * n / 138.0f;
      if (!(weight > 0.0f)) {
        continue;
      }
      // Spread the sample over the four bins around it by the share of a bin it covers: columns
      // i - 1 and i of rows j - 1 and j. Both lie in [0, 31], so the bin numbers need no saturating
      // conversion, i and j lie in [0, 31] too, and x + 0.5 and y + 0.5 stay below the grid's
      // edge at 32. No share is negative. Column or row -1 comes only with i or j at 0, where the
      // sample lies below 0.5 and that share is 0, so every bin with a share is on the grid.
      const int i = static_cast<int>(x + 0.5f);
      const int j = static_cast<int>(y + 0.5f);
      const float a[2] = {i - std::max(x - 0.5f, 0.0f), (x + 0.5f) - i};
      const float bshare[2] = {j - std::max(y - 0.5f, 0.0f), (y + 0.5f) - j};
      const int corner = (j - 1) * static_cast<int>(kSide) + (i - 1);
      if (i > 0 && j > 0) {
        // All four bins are there. A bin whose share is 0 takes 0, which leaves its sum as it
        // was: the sums start from counts and only grow, so none is -0.
        float* const bins = hist + corner;
        bins[0] += weight * (a[0] * bshare[0]);
        bins[1] += weight * (a[1] * bshare[0]);
        bins[kSide] += weight * (a[0] * bshare[1]);
        bins[kSide + 1] += weight * (a[1] * bshare[1]);
      } else {
        for (int dy = 0; dy < 2; ++dy) {
          for (int dx = 0; dx < 2; ++dx) {
            const float share = a[dx] * bshare[dy];
            if (share > 0.0f) {
              hist[corner + dy * static_cast<int>(kSide) + dx] += weight * share;
            }
          }
        }
      }
      if (activeWeight[j * kSide + i] != 0) {
        weightedHalves += tile.pixelCount[1] / 2;
      }
    }
  }
  for (unsigned k = 0; k < kAWBChromaBinCount; ++k) {
    trimmedHist[k] = base::ClampedCast<uint32_t>(hist[k] + 0.5f, 0, UINT32_MAX, trimmedHist[k]);
  }
  return weightedHalves;
}

}  // namespace irisk
