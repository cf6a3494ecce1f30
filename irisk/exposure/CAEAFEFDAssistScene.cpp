// The scene's side of the face-weighted exposure: the scene average over the tiles, trimmed at
// both ends by weight, and the scene target that the histogram's scene key gives.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/exposure/fd_exposure_steps.h"

namespace irisk::fd_exposure {

namespace {

/// The centre weights of a secondary camera's tiles under a flash.
constexpr uint32_t kFlashCentre[6][6] = {
    {0, 2, 14, 14, 2, 0},           {2, 85, 502, 502, 85, 2}, {14, 502, 2973, 2973, 502, 14},
    {14, 502, 2973, 2973, 502, 14}, {2, 85, 502, 502, 85, 2}, {0, 2, 14, 14, 2, 0}};

uint32_t FlashCentreWeight(unsigned r, unsigned c) {
  return (r >= 5 && r <= 10 && c >= 5 && c <= 10) ? kFlashCentre[r - 5][c - 5] : 0;
}

/// The camera that follows another's exposure: it runs its own timing, not its own 3A.
bool IsSecondary(uint8_t channel) {
  return CSystemConfigurator::instance != nullptr &&
         CSystemConfigurator::MasterChannelGet(channel) == 1 &&
         CSystemConfigurator::Master3AChannelGet(channel) == 0;
}

/// One packed word per tile, luma above weight, so that sorting the words sorts the tiles by
/// luma. Under a pre-flash a bright tile weighs more, by up to 2.5 at full scale.
void PackTiles(const sFDFrame& f, uint32_t (&packed)[kSide * kSide]) {
  const bool secondary = IsSecondary(f.in.channel);
  const uint32_t threshold = secondary && f.in.flash ? 800 : 650;
  for (unsigned r = 0; r < kSide; ++r) {
    for (unsigned c = 0; c < kSide; ++c) {
      const uint32_t v = f.in.tileLuma[r][c];
      uint32_t w = secondary && f.in.flash ? FlashCentreWeight(r, c) : f.in.tileWeights[r][c];
      if (f.in.preflash && v > threshold) {
        w = static_cast<uint32_t>(static_cast<float>(w) *
                                  (1.0f + 1.5f * static_cast<float>(v - threshold) / 374.0f));
      }
      packed[r * kSide + c] = (std::min<uint32_t>(v, 0xFFFF) << 16) | std::min<uint32_t>(w, 0xFFFF);
    }
  }
}

/// The first bin whose cumulative count reaches `permille` (in 1/1024) of the pixels.
int32_t PercentileBin(const sFDFrame& f, int16_t permille) {
  // In 64 bits: the pixel count of a large frame times a share in 1/1024 passes 32.
  const uint64_t t =
      uint64_t{f.pixelCount} * static_cast<uint32_t>(std::max<int16_t>(permille, 0)) >> 10;
  uint64_t cumulative = 0;
  for (unsigned i = 0; f.histogram != nullptr && i < kBins; ++i) {
    cumulative += f.histogram[i];
    if (cumulative >= t) {
      return static_cast<int32_t>(i);
    }
  }
  return 0;
}

/// The histogram's mean over its powered mean, in 1/1024. The histogram is first re-binned on a
/// cube law, so that the dark end spreads over many bins; in the powered mean each bin counts as
/// its count to the power 1 / (3 x luxEqual + 1), which in bright light flattens the histogram
/// towards its range and leaves it as it is in the dark.
int32_t PoweredMeanRatio(const sFDFrame& f, float luxEqual) {
  const uint32_t* h = f.histogram;
  const uint32_t n = f.pixelCount;
  double sumA = 0, cntA = 0, sumB = 0, cntB = 0;
  const int32_t minCount = static_cast<int32_t>(static_cast<float>(n) * 0.0005f);
  double p = 0;
  for (unsigned i = 0; h != nullptr && i < kBins; ++i) {
    const double next = std::min(256.0, p + (3.0 * i * (i + 1) + 1) / 65536.0);
    const auto lo = static_cast<unsigned>(p);
    const auto hi = static_cast<unsigned>(next);
    double c = 0;
    if (lo == hi) {
      c = (next - p) * h[std::min(lo, kBins - 1)];
    } else {
      double s = 0;
      for (unsigned b = lo; b < hi && b < kBins; ++b) {
        s += h[b];
      }
      if (hi < 256) {
        s = static_cast<int32_t>((next - hi) * h[hi] + s);
      }
      c = s - (p - lo) * h[std::min(lo, kBins - 1)];
    }
    const auto ci = static_cast<int32_t>(c);
    if (ci >= minCount && ci > 0) {
      sumA += static_cast<double>(i) * ci;
      cntA += ci;
      const auto q =
          static_cast<int32_t>(std::pow(static_cast<float>(ci), 1.0f / (3.0f * luxEqual + 1.0f)));
      sumB += static_cast<double>(i) * q;
      cntB += q;
    }
    p = next;
  }
  int32_t poweredMean = cntB > 0 ? static_cast<int32_t>(sumB / cntB + 0.5) : 0;
  if (poweredMean == 0) {
    poweredMean = 1;
  }
  const int32_t mean = cntA > 0 ? static_cast<int32_t>(sumA / cntA + 0.5) : 0;
  const auto meanRatio = static_cast<int32_t>(static_cast<float>(mean) / poweredMean * 1024);
  FD_EXPOSURE_LOG(f, "BDAE[%d]:Step 3: meanRatio=%f = mean(%d) / poweredMean(%d)\n", f.ch,
                  meanRatio / 1024.0, mean, poweredMean);
  return meanRatio;
}

/// The scene key: the mean ratio, raised by a quarter of the way to the smoothed percentile
/// scale when that is higher, within the parameters' bounds.
int32_t SceneKeyScale(const sFDFrame& f, int32_t histScale, int32_t meanRatio,
                      int32_t prevTrimmedScale) {
  const int32_t trimmed = (histScale + 7 * prevTrimmedScale) / 8;
  if (f.debug != nullptr) {
    f.debug->trimmedScale = static_cast<uint32_t>(trimmed);
  }
  int32_t scale = meanRatio;
  if (trimmed > meanRatio) {
    scale += (trimmed - meanRatio) / 4;
  }
  FD_EXPOSURE_LOG(f, "BDAE[%d]:Step 3:Trim? scale = %d >? trimmed=%d => %d\n", f.ch, meanRatio,
                  trimmed, scale);
  scale = std::min<int32_t>(f.params->maxScale, std::max<int32_t>(f.params->minScale, scale));
  FD_EXPOSURE_LOG(f, "BDAE[%d]:Step 3:Boundaries: %d..%d => scale=%d\n", f.ch, f.params->minScale,
                  f.params->maxScale, scale);
  return scale;
}

/// The scene target of a high-key scene: raised with the key, and pulled back to the default
/// when more than 5 % of the pixels are saturated (wholly from 30 %).
int32_t HighKeyTarget(const sFDFrame& f) {
  const sCAEFDExposureParameters& params = *f.params;
  const int32_t t0 = params.sceneTarget;
  const uint32_t* h = f.histogram;
  const uint32_t n = f.pixelCount;
  int32_t st = static_cast<int32_t>(
      (static_cast<int64_t>(f.scale * params.highKeyGain - 1024 * params.highKeyGain + 1048576) *
       t0) >>
      20);
  FD_EXPOSURE_LOG(f,
                  "BDAE[%d]:Step 3:High key correction: %d => sceneTarget: %d => new scene "
                  "target=int(%f)\n",
                  f.ch, f.scale, t0, static_cast<double>(st));
  if (n > 0 && h != nullptr) {
    int32_t c = static_cast<int32_t>(static_cast<float>(h[255]) * 1024.0f / n - 51.2f);
    FD_EXPOSURE_LOG(
        f, "BDAE[%d]:Step 3:High key: c=saturated=histo[255==BINS=%d]=%d/pixCnt=%d => c=%d\n", f.ch,
        kBins, h[255], n, c);
    if (c > 0) {
      c = std::min(1024, 4 * c);
      st = ((1024 - c) * st + c * t0) >> 10;
      FD_EXPOSURE_LOG(f,
                      "BDAE[%d]:Step 3:High key: Correct scene key: default(%d) * c(%.2f) + "
                      "(1-c)*sceneTarget => %d\n",
                      f.ch, t0, c / 1024.0, st);
    }
  }
  return st;
}

/// The scene target of a low-key scene, lowered with the key.
int32_t LowKeyTarget(const sFDFrame& f) {
  const sCAEFDExposureParameters& params = *f.params;
  const int32_t t0 = params.sceneTarget;
  const int32_t st = static_cast<int32_t>(
      (static_cast<int64_t>(f.scale * params.lowKeyGain - 1024 * params.lowKeyGain + 1048576) *
       t0) >>
      20);
  FD_EXPOSURE_LOG(f,
                  "BDAE[%d]:Step 3:Low key: Correct scene key: default(%d) * scale(%.2f) * "
                  "c(%.2f) + (1-c)*sceneTarget => %d\n",
                  f.ch, t0, f.scale / 1024.0, 1.0, st);
  return st;
}

}  // namespace

void sceneAverage(sFDFrame& f) {
  uint32_t packed[kSide * kSide];
  PackTiles(f, packed);
  std::sort(packed, packed + kSide * kSide);
  const sCAEFDExposureParameters& params = *f.params;
  const uint32_t low = 16 * static_cast<uint32_t>(std::max<int16_t>(params.darkTrim, 0));
  const uint32_t high =
      f.in.preflash ? 16384
                    : 16384 - 16 * static_cast<uint32_t>(std::max<int16_t>(params.brightTrim, 0));
  uint32_t running = 0;
  uint64_t weightSum = 0;
  uint64_t lumaSum = 0;
  uint32_t loTiles = 0;
  uint32_t hiTiles = 0;
  for (uint32_t p : packed) {
    const uint32_t w = p & 0xFFFF;
    const uint32_t v = p >> 16;
    running += w;
    if (running < low) {
      ++loTiles;
      continue;
    }
    if (running > high && !f.in.preflash) {
      ++hiTiles;
      continue;
    }
    weightSum += w;
    lumaSum += uint64_t{w} * v;
  }
  f.sceneAverageExact =
      weightSum > 0 ? static_cast<float>(lumaSum) / static_cast<float>(weightSum) : 0.0f;
  f.sceneAverage = static_cast<int32_t>(f.sceneAverageExact + 0.5f);
  FD_EXPOSURE_LOG(f,
                  "BDAE[%d]:Step 1/Scene: hi=%d (%d tiles)/ lo=%d (%d tiles) => sceneAverage=%d\n",
                  f.ch, high, hiTiles, low, loTiles, f.sceneAverage);

  sCAEFDExposureState* state = f.state;
  f.exposureChange = state->lastEIT == 0
                         ? 1.0f
                         : static_cast<float>(f.in.eit) / static_cast<float>(state->lastEIT);
  state->lastEIT = f.in.eit;
  FD_EXPOSURE_LOG(f, "BDAE[%d]:Step 1/Scene: EIT=%llu => expoChange: %.3f scCh=%.3f\n", f.ch,
                  static_cast<unsigned long long>(f.in.eit), f.exposureChange, f.exposureChange);
  if (f.debug != nullptr) {
    f.debug->loTiles = loTiles;
    f.debug->hiTiles = hiTiles;
  }
  f.nonF->sceneAverage = static_cast<uint32_t>(f.sceneAverage);
}

void sceneKeyAndTarget(sFDFrame& f, int32_t prevTrimmedScale) {
  const uint32_t* h = f.in.histogram;
  f.histogram = h;
  uint32_t n = 0;
  for (unsigned i = 0; h != nullptr && i < kBins; ++i) {
    n += h[i];
  }
  f.pixelCount = n;
  if (h != nullptr && (f.in.debugFlags & 0x10) != 0) {
    std::memcpy(f.state->histogramCopy, h, sizeof f.state->histogramCopy);
  }
  const sCAEFDExposureParameters& params = *f.params;
  f.lowBin = n == 0 ? 0 : PercentileBin(f, params.lowPercentile);
  f.centerBin = n == 0 ? 0 : PercentileBin(f, params.centerPercentile);
  f.highBin = n == 0 ? 0 : PercentileBin(f, params.highPercentile);
  const int32_t histScale =
      (f.lowBin + f.highBin) == 0 ? 0 : f.centerBin * 2048 / (f.lowBin + f.highBin);
  FD_EXPOSURE_LOG(f,
                  "BDAE[%d]:Step 3: sceneTgt=%d =/ Scene key: histo=>scale=2*center(%d: %.1f%%) / "
                  "(low(%d: %.1f%%) + high(%d: %.1f%%) = %.1f\n",
                  f.ch, params.sceneTarget, f.centerBin, params.centerPercentile / 10.24, f.lowBin,
                  params.lowPercentile / 10.24, f.highBin, params.highPercentile / 10.24,
                  histScale / 1024.0);
  f.nonF->sceneTarget = f.in.nfSceneTarget;
  const float luxEqual = std::min(1.0f, std::log2(static_cast<float>(f.in.luxLevel) + 1) / 9);
  FD_EXPOSURE_LOG(f, "BDAE[%d]:Step 3: sceneLux=%u => luxEqual=%f\n", f.ch, f.in.luxLevel,
                  luxEqual);
  const int32_t meanRatio = PoweredMeanRatio(f, luxEqual);
  f.scale = SceneKeyScale(f, histScale, meanRatio, prevTrimmedScale);
  f.sceneTarget = f.scale > 1024 ? HighKeyTarget(f) : LowKeyTarget(f);
  if (f.debug != nullptr) {
    f.debug->sceneTarget = static_cast<uint32_t>(f.sceneTarget);
  }
}

}  // namespace irisk::fd_exposure
