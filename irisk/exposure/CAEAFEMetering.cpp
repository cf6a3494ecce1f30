// Metering: from one frame's tile statistics to the brightness that the exposure loop steers by.
//
// Each tile's sums become a pseudo-luma on a 10-bit scale: four times the mean of
// 0.25 R + 0.625 G + 0.125 B with every channel mean clipped at 256, after the gains that the
// frame went through before the statistics (sensor, ISP, white balance) have been applied to it.
// The frame's brightness is a weighted mean of the tiles under the metering mode.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/abi/fe_stats_view.h"
#include "irisk/exposure/CAEAFE.h"
#include "irisk/exposure/ae_weight_tables.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/COverlayService.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

using base::DivideOrZero;

// The single-precision constants just below 2^-13, 2^-14 and 2^-10 that the tile pass scales by.
constexpr float kK13 = 0.00012207f;
constexpr float kK14 = 0.000061035f;
constexpr float kK10 = 0.00097656f;

/// The channel gains of a frame on a 2.14 scale (1 << 14 = 1.0).
struct sChannelGains {
  uint64_t r;
  uint64_t g;
  uint64_t b;
};

// Multiplies the gains into one factor per channel. Sensor, ISP and post gain count 256 as 1.0,
// the white-balance gains 16384. With all of them at 1.0, green is 65536 >> 2 = 16384 and red
// comes out at 16384 too, the same value that a null meta gives.
sChannelGains GainsOf(const sMetaData* meta) {
  if (meta == nullptr) {
    return {1u << 14, 1u << 14, 1u << 14};
  }
  const uint64_t g1 = meta->sensorGain;
  const uint64_t g2 = meta->ispGain;
  const uint64_t g3 = meta->postGain;
  return {
      .r = ((((g1 * meta->wbGainR) >> 8) * g2 >> 8) * g3) >> 8,
      .g = ((((g1 * g2) >> 2) & 0xFFFFFF) * g3) >> 8,
      .b = ((((g1 * meta->wbGainB) >> 8) * g2 >> 8) * g3) >> 8,
  };
}

}  // namespace

// Entry point for a frame. With a lux override no tile is read: the brightness is worked back from
// the given lux, the inverse of EstimateLuxLevel at a binning factor of 256. For 100 lux, an EIT
// of 1,000,000, a 100 MHz clock and a calibration scale of 1000, that is 100.
void CAEAFE::EstimateCurrentBrightness() {
  if (luxOverride != 0) {
    const float lux = static_cast<float>(luxOverride);
    luxLevel = luxLevelP25 = luxLevelP75 = luxOverride;
    luxEstimate = lux;
    const float scale =
        static_cast<float>(1u << (luxCalibrationShift & 31)) * static_cast<float>(luxCalibration);
    float b = static_cast<float>(currentUpdate.eit) * 100000.0f * lux;
    b = pixelClock == 0 ? 0.0f : b / static_cast<float>(pixelClock);
    b = scale == 0.0f ? 0.0f : b / scale;
    meanBrightness = p25Brightness = p75Brightness = b;
    // The previous estimate gets the same value, so a later blend has no old level to drag in.
    prevSceneBrightnessEstimate = curSceneBrightnessEstimate = weightedBrightness =
        base::SaturatingCast<uint32_t>(b);
    return;
  }
  // Has to happen before the measurement, which blends its result with this value.
  prevSceneBrightnessEstimate = curSceneBrightnessEstimate;
  if (!TilesUsable()) {
    // No grid that the arrays can hold: the brightness is kept.
    return;
  }
  const uint32_t measured = EstimateCurrentBrightness(stats);
  // A measurement of 0 is stored as 1, so a dark frame doesn't leave a zero brightness behind.
  curSceneBrightnessEstimate = measured == 0 ? 1 : measured;
}

// Gate for the tile pass, whose row buffers and grids are sized by these array limits. The frame's
// grid must match the engine's, be non-empty and fit the arrays, and the buffer must hold numTiles
// elements. The size is computed in 64 bits so that a large count can't wrap and pass.
bool CAEAFE::TilesUsable() const {
  const CFEStatsReader reader(stats, statsLength);
  if (!reader.Valid()) {
    return false;
  }
  const _FE_3A_Stats_Wexa& h = reader.Header();
  return h.tileColumns == numTilesX && h.tileRows == numTilesY && numTilesX != 0 &&
         numTilesY != 0 && numTilesX <= kAETileColumns && numTilesY <= kAETileRows &&
         reader.TileArea().size() >= uint64_t{numTiles} * sizeof(_TILE_Stat_Elem);
}

// Reduces tileLuma to a mean and two percentiles, smooths them over time and derives the lux
// levels from the smoothed values. tileLuma must already hold the current frame.
void CAEAFE::FilterAveragesAndLux(bool integerFilter) {
  CalculateAverageBrightness(&meanBrightness, &p25Brightness, &p75Brightness);
  // Seeding the state with the new values makes the first frame pass through the filter
  // practically unchanged.
  if (firstFrame != 0) {
    brightnessFilterState[0] = meanBrightness;
    brightnessFilterState[1] = p25Brightness;
    brightnessFilterState[2] = p75Brightness;
  }
  if (fastConvergence == 0) {
    // The speed is the share of the new value in 255ths. With 51, a new 200 and an old 100 give
    // (200 * 51 + 100 * 204) / 255 = 120; 255 follows the new value at once and 0 keeps the old.
    const float v = brightnessConvSpeed;
    float* averages[3] = {&meanBrightness, &p25Brightness, &p75Brightness};
    for (unsigned i = 0; i < 3; ++i) {
      if (integerFilter) {
        *averages[i] = static_cast<float>(IIRFilterBrightness(
            base::SaturatingCast<uint32_t>(*averages[i]),
            base::SaturatingCast<uint32_t>(brightnessFilterState[i]), brightnessConvSpeed));
      } else {
        *averages[i] = (*averages[i] * v + brightnessFilterState[i] * (255.0f - v)) / 255.0f;
      }
      brightnessFilterState[i] = *averages[i];
    }
  }
  const uint64_t eit = currentUpdate.eit;
  luxEstimate = EstimateLuxLevel(meanBrightness, binningFactor, eit);
  luxLevel = base::SaturatingCast<uint32_t>(luxEstimate + 0.5f);
  luxLevelP25 =
      base::SaturatingCast<uint32_t>(EstimateLuxLevel(p25Brightness, binningFactor, eit) + 0.5f);
  luxLevelP75 =
      base::SaturatingCast<uint32_t>(EstimateLuxLevel(p75Brightness, binningFactor, eit) + 0.5f);
}

// Fills the tile grids, then the averages, then the metered brightness, in that order, since each
// stage reads the one before. The result is blended with prevSceneBrightnessEstimate, while
// weightedBrightness keeps the unblended value. The grid must fit the arrays, as TilesUsable
// checks.
uint32_t CAEAFE::EstimateCurrentBrightness(const _FE_3A_Stats_Wexa* tiles) {
  maxTileLumaChange = 0;
  minTileLuma = 0xFFFFFFFF;
  maxTileLuma = 0;
  const CFEStatsReader reader(tiles, statsLength);
  const sFEStatsTiles grid = reader.Valid() ? reader.Tiles() : sFEStatsTiles{};
  const sChannelGains gains = GainsOf(metaData);
  const float cR = static_cast<float>(gains.r) * static_cast<float>(lumaWeightR);
  const float cG = static_cast<float>(gains.g) * static_cast<float>(lumaWeightG);
  const float cB = static_cast<float>(gains.b) * static_cast<float>(lumaWeightB);
  // Here 8192 means 1.0: multiplied by kK13, which is about 2^-13, it leaves the sums practically
  // unchanged.
  const float s = metaData != nullptr ? static_cast<float>(metaData->statsNormalization) : 8192.0f;

  // A row at a time, in three passes: the tiles' sums, their luma and colour means, and what the
  // frame keeps of them. The middle pass works out every tile, so that the compiler can run it
  // several tiles at once: a tile without pixels is worked out as if it had one, and its results
  // are dropped. The callers keep the grid to the arrays' columns.
  VRM_ASSERT(numTilesX <= kAETileColumns);
  // Where the area holds every tile that the loops reach, each is read without its tests.
  const bool whole =
      numTilesX <= grid.columns && numTilesY <= grid.rows &&
      uint64_t{numTilesY} * grid.columns * sizeof(_TILE_Stat_Elem) <= grid.area.size();
  for (unsigned row = 0; row < numTilesY; ++row) {
    uint32_t red[kAETileColumns];
    uint32_t green[kAETileColumns];
    uint32_t blue[kAETileColumns];
    uint32_t pixels[kAETileColumns];
    for (unsigned column = 0; column < numTilesX; ++column) {
      _TILE_Stat_Elem tile = {};
      if (whole) {
        std::memcpy(&tile, grid.area.data() + (size_t{row} * grid.columns + column) * sizeof tile,
                    sizeof tile);
      } else if (!grid.Tile(column, row, &tile)) {
        tile = {};
      }
      red[column] = tile.redSum[0];
      green[column] = tile.secondSum[0];
      blue[column] = tile.blueSum[0];
      pixels[column] = tile.pixelCount[0];
    }
    uint32_t luma[kAETileColumns];
    uint32_t colour[kAETileColumns];
    for (unsigned column = 0; column < numTilesX; ++column) {
      const bool lit = pixels[column] != 0;
      const float count = static_cast<float>(std::max(pixels[column], 1u));
      const float inverse = 1.0f / count;
      // The limit is on the sum, pixel count times 256, which amounts to clipping the channel mean
      // at 256 without dividing first.
      const float clip = count * 256.0f;
      const float rc = std::min(s * static_cast<float>(red[column]) * kK13, clip);
      const float gc = std::min(s * static_cast<float>(green[column]) * kK13, clip);
      const float bc = std::min(s * static_cast<float>(blue[column]) * kK13, clip);
      const float t = (cB * bc) * kK14 + ((cR * rc) * kK14 + (cG * gc) * kK14);
      // The constants scale down by about 2^24 together. With gains of 1.0 and luma weights that
      // add up to 4096, a tile whose three channel means are clipped at 256 comes to just under
      // 1024, the top of the 10-bit scale.
      const uint32_t y = base::SaturatingCast<uint32_t>(inverse * (t * kK10));
      // A mean of at most 2^32 x 4, never negative nor NaN: limited to 1023 first, it converts
      // as the saturating conversion would.
      const auto mean10 = [&](uint32_t sum) {
        return static_cast<uint32_t>(std::min(static_cast<float>(sum) / count * 4.0f, 1023.0f));
      };
      // Packs red in bits 0 to 9, green in 10 to 19 and blue in 20 to 29. The limit of 1023 keeps
      // a channel from spilling into its neighbour. These means are taken from the raw sums,
      // without gains or normalization.
      const uint32_t rgb =
          mean10(red[column]) | mean10(green[column]) << 10 | mean10(blue[column]) << 20;
      luma[column] = lit ? y : 0;
      colour[column] = lit ? rgb : 0;
    }
    for (unsigned column = 0; column < numTilesX; ++column) {
      const uint32_t y = luma[column];
      // tileRGB is packed at the grid's own width, unlike the luma grids with their fixed row
      // length, so an index into one doesn't fit the other.
      tileRGB[row * numTilesX + column] = colour[column];
      // The old luma must be read before it is overwritten two lines below. Subtracting the
      // smaller from the larger keeps the unsigned difference from wrapping.
      const uint32_t previous = prevTileLuma[row][column];
      maxTileLumaChange = std::max(maxTileLumaChange, y > previous ? y - previous : previous - y);
      prevTileLuma[row][column] = tileLuma[row][column] = y;
      minTileLuma = std::min(minTileLuma, y);
      maxTileLuma = std::max(maxTileLuma, y);
    }
  }

  const uint32_t channel = metaData != nullptr ? metaData->channel : 0;
  if ((debugFlags & 0x20) != 0) {
    COverlayService* overlay = COverlayService::GetOrCreate();
    overlay->setMap(channel, "AETileGamma", tileLuma, kAETileColumns,
                    static_cast<uint16_t>(numTilesX), static_cast<uint16_t>(numTilesY),
                    DEBUG_OVERLAY_GEN_U32, DEBUG_OVERLAY_MAP_GAMMA_QUARTER);
    overlay->setMap(channel, "AETileAbs", tileLuma, kAETileColumns,
                    static_cast<uint16_t>(numTilesX), static_cast<uint16_t>(numTilesY),
                    DEBUG_OVERLAY_GEN_U32, DEBUG_OVERLAY_MAP_GREY);
  }

  // Runs after the tile pass because it reads tileLuma. The argument selects the floating-point
  // filter, which keeps fractions that the integer one would drop.
  FilterAveragesAndLux(false);

  switch (meteringMode) {
    case kAEMeteringScene:
      // Must come before the sum, because it writes the sceneTileWeights that the sum uses.
      sceneBrightRegionMask = SceneAE();
      weightedBrightness = ComputedWeightedSum(tileLuma, sceneTileWeights);
      RecordFlashBrightness();
      break;
    case kAEMeteringWindow:
      MeterWindows(gains.r, gains.g, gains.b);
      break;
    case kAEMeteringFace: {
      // The restart request goes in through this flag and is written back afterwards, so fdAE
      // decides whether it stays set for the next frame.
      bool reset = fdAERestart != 0;
      inputTargetBrightness =
          fdAE(firstFrame != 0 || fastConvergence != 0, tileLuma, tileWeights, spatialFDAEWeights,
               motionData, motionCount, &weightedBrightness, inputTargetBrightness, &reset);
      fdAERestart = reset ? 1 : 0;
      break;
    }
    default:
      weightedBrightness = ComputedWeightedSum(tileLuma, tileWeights);
      RecordFlashBrightness();
      break;
  }
  // The first frame and fast convergence skip the blend and return the metered value directly.
  // Otherwise the new value counts v/255 and the previous estimate the rest, computed in 64 bits.
  if (firstFrame == 0 && fastConvergence == 0) {
    const uint64_t v = brightnessConvSpeed;
    return static_cast<uint32_t>(
        (weightedBrightness * v + (255 - v) * prevSceneBrightnessEstimate) / 255);
  }
  return weightedBrightness;
}

// Keeps the metered value for the flash logic. The scene and tile modes call it; window and face
// metering leave the earlier record in place.
void CAEAFE::RecordFlashBrightness() {
  flashWeightedBrightness = weightedBrightness;
  flashZeroFlag = 0;
  flashBrightnessLevel = brightnessLevels[5];
}

// Meters from the hardware windows instead of the tiles, with the same weighting in integers. With
// gains of 1.0, luma weights adding up to 4096 and channel means of 100, a window gives 400, four
// times the mean as for a tile. Unreadable statistics leave weightedBrightness as it was.
void CAEAFE::MeterWindows(uint64_t gainR, uint64_t gainG, uint64_t gainB) {
  const CFEStatsReader reader(stats, statsLength);
  if (!reader.Valid()) {
    return;
  }
  // The hardware's AE windows 4 to 7 meter here; a window of size 0 is off.
  constexpr unsigned kFirstWindow = 4;
  constexpr unsigned kWindows = 4;
  const uint64_t s = metaData != nullptr ? metaData->statsNormalization : 8192;
  const uint64_t wR = gainR * lumaWeightR >> 14;
  const uint64_t wG = gainG * lumaWeightG >> 14;
  const uint64_t wB = gainB * lumaWeightB >> 14;
  unsigned enabled = 0;
  uint64_t sum = 0;
  for (unsigned k = 0; k < kWindows; ++k) {
    if (reader.Header().aeWindowSize[kFirstWindow + k] == 0) {
      continue;
    }
    ++enabled;
    _AEAWB_Stat_Elem element = {};
    if (!reader.AeAwbSlot(kFirstWindow + k, &element)) {
      continue;
    }
    const uint64_t count = element.pixelCount[0];
    const auto clipped = [&](uint32_t value) {
      // Multiplies in 64 bits before the shift, so no low bits are lost. The limit of count << 8
      // is the same clip at a mean of 256 as in the tile pass.
      return std::min<uint64_t>(s * value >> 13, count << 8);
    };
    const uint64_t y =
        (clipped(element.componentSum[0][0]) * wR + clipped(element.componentSum[1][0]) * wG +
         clipped(element.componentSum[2][0]) * wB) >>
        10;
    sum += DivideOrZero(y, count);
  }
  // With all windows off there is nothing to average, and the brightness of the last metering
  // stays in force.
  if (enabled == 0) {
    return;
  }
  weightedBrightness = static_cast<uint32_t>(enabled > 1 ? sum / enabled : sum);
  // The tile result is kept beside the window result and doesn't replace it.
  tileWeightedBrightness = ComputedWeightedSum(tileLuma, tileWeights);
}

// Lux grows with brightness, binning and pixel clock and falls with the EIT spent to reach that
// brightness. Brightness 100, a calibration scale of 1000, binning 256, a 100 MHz clock and an EIT
// of 1,000,000 give 100 lux. An EIT of 0 gives the ceiling of 65535, which also caps other
// results.
float CAEAFE::EstimateLuxLevel(float brightness, uint16_t binning, uint64_t eit) const {
  const float scaled = brightness * static_cast<float>(1u << (luxCalibrationShift & 31)) *
                       static_cast<float>(luxCalibration);
  const float l = static_cast<float>(base::SaturatingCast<int64_t>(scaled));
  const float divisor = static_cast<float>(eit) * 100000.0f;
  if (divisor == 0.0f) {
    return 65535.0f;
  }
  const float lux =
      (static_cast<float>(binning) / 256.0f) * (static_cast<float>(pixelClock) * l) / divisor;
  return std::min(lux, 65535.0f);
}

// Works on a copy of the grid in sortWork_, which RankWindows uses too, so neither may count on
// its contents after the other has run.
void CAEAFE::CalculateAverageBrightness(float* mean, float* p25, float* p75) {
  // The grid's own count: `numTiles` is its product once statistics have been seen.
  const uint32_t n = numTilesX * numTilesY;
  unsigned k = 0;
  uint32_t lowest = UINT32_MAX;
  uint32_t highest = 0;
  for (unsigned row = 0; row < numTilesY; ++row) {
    for (unsigned column = 0; column < numTilesX; ++column) {
      const uint32_t y = tileLuma[row][column];
      lowest = std::min(lowest, y);
      highest = std::max(highest, y);
      sortWork_[k++] = y;
    }
  }
  // Returns before n - 1 is formed below, which would wrap for an empty grid.
  if (k == 0) {
    *mean = *p25 = *p75 = 0;
    return;
  }
  // The brightest min(X, Y) tiles are left out of the mean.
  const uint32_t m = n - std::min(numTilesX, numTilesY);
  // Ranks count from 0 and round down. A 16 by 12 grid has n = 192, so m = 180, at25 = 47 and at75
  // = 143.
  const uint32_t at25 = 25 * (n - 1) / 100;
  const uint32_t at75 = 75 * (n - 1) / 100;
  uint32_t* const w = sortWork_;
  uint64_t sum = 0;
  if (highest - lowest < 0x80000000u) {
    // The tiles are ordered by the signed difference of two values. Values less than 2^31 apart
    // order so as they do by size, and their sorted sequence is then one, whatever sorts them:
    // the m darkest and the two ranks can be selected instead.
    std::nth_element(w, w + m, w + k);
    // After the selection the first m entries are the darkest but in no particular order, which is
    // enough for a sum.
    for (uint32_t i = 0; i < m; ++i) {
      sum += w[i];
    }
    // Each rank lies among the m darkest or among the rest, in the same order within them.
    const auto rank = [&](uint32_t i) {
      // Partitions just the side that holds the rank, so the split at m stays intact for the
      // second rank.
      std::nth_element(i < m ? w : w + m, w + i, i < m ? w + m : w + k);
      return w[i];
    };
    *p75 = static_cast<float>(rank(at75));
    *p25 = static_cast<float>(rank(at25));
  } else {
    const auto before = [](uint32_t a, uint32_t b) { return U32Compare(a, b) < 0; };
    std::make_heap(w, w + k, before);
    std::sort_heap(w, w + k, before);
    *p25 = static_cast<float>(w[at25]);
    *p75 = static_cast<float>(w[at75]);
    for (uint32_t i = 0; i < m; ++i) {
      sum += w[i];
    }
  }
  *mean = m == 0 ? 0.0f : static_cast<float>(sum) / static_cast<float>(m);
}

// Gives each tile its place in ascending brightness, 0 for the darkest: a row of 30, 10, 20 gets
// ranks 2, 0, 1. The sort moves indices in rankIndex_ while the values in sortWork_ stay put, so a
// position can be traced back to its tile.
void CAEAFE::RankWindows(const AETileGrid& values, AETileGrid& ranks) {
  const uint32_t n = numTilesX * numTilesY;
  uint32_t k = 0;
  for (unsigned row = 0; row < numTilesY; ++row) {
    for (unsigned column = 0; column < numTilesX; ++column) {
      sortWork_[k] = values[row][column];
      rankIndex_[k] = k;
      ++k;
    }
  }
  // Adjacent exchanges move only strictly smaller values forward, so equal tiles keep their grid
  // order.
  for (uint32_t pass = 1; pass < n; ++pass) {
    bool exchanged = false;
    // After each pass the largest remaining value has reached the end, so the next pass can stop
    // one position earlier.
    for (uint32_t i = 0; i + pass < n; ++i) {
      if (sortWork_[rankIndex_[i + 1]] < sortWork_[rankIndex_[i]]) {
        std::swap(rankIndex_[i], rankIndex_[i + 1]);
        exchanged = true;
      }
    }
    // A pass without an exchange means the order is complete, which ends the work early for nearly
    // sorted frames.
    if (!exchanged) {
      break;
    }
  }
  for (uint32_t position = 0; position < n; ++position) {
    const uint32_t tile = rankIndex_[position];
    ranks[tile / numTilesX][tile % numTilesX] = position;
  }
}

// Returns a weighted mean, not a sum. The outlierClipCnt brightest tiles are left out. If the
// remaining weights add up to 0, the plain mean of those tiles is returned, and if no tile
// remains, an error is logged and the result is 0.
uint32_t CAEAFE::ComputedWeightedSum(const AETileGrid& values, const AETileGrid& weights) {
  const uint32_t n = numTilesX * numTilesY;
  const uint32_t clip = outlierClipCnt;
  if (clip > 0) {
    RankWindows(values, tileRank);
  }
  uint32_t weightSum = 0;
  uint32_t weighted = 0;
  uint32_t plain = 0;
  uint32_t counted = 0;
  for (unsigned row = 0; row < numTilesY; ++row) {
    for (unsigned column = 0; column < numTilesX; ++column) {
      // A tile counts while its rank plus the clip count stays below n: with 192 tiles and a clip
      // of 5, ranks 187 to 191 drop out.
      if (clip > 0 && !(tileRank[row][column] + clip < n)) {
        continue;
      }
      weightSum += weights[row][column];
      weighted += values[row][column] * weights[row][column];
      plain += values[row][column];
      ++counted;
    }
  }
  if (weightSum != 0) {
    return weighted / weightSum;
  }
  if (counted == 0) {
    VRM_ERROR("%s: The sum of weights is 0.", Name());
    return plain;
  }
  return plain / counted;
}

// Compares eight outer regions with the centre, regions 9 and 10, and sets the tile weights from
// the outcome. The returned mask has bit k - 1 set where region k is brighter than the upper
// limit. Region 0 takes no part in the comparison.
uint32_t CAEAFE::SceneAE() {
  constexpr unsigned kRegions = 11;
  const sCAESceneDynamicMeteringParams& p = sceneMeteringParams;
  uint32_t sum[kRegions] = {};
  uint32_t count[kRegions] = {};
  uint32_t total = 0;
  const unsigned rows = std::min(numTilesY, kAECentreTiles);
  const unsigned columns = std::min(numTilesX, kAECentreTiles);
  for (unsigned row = 0; row < rows; ++row) {
    for (unsigned column = 0; column < columns; ++column) {
      const uint32_t y = tileLuma[row][column];
      const unsigned region = kAESceneRegions[row][column];
      total += y;
      if (region >= 1) {
        sum[region] += y;
        count[region]++;
      }
    }
  }
  const uint32_t centre = DivideOrZero(sum[9] + sum[10], count[9] + count[10]);
  // The limits lie a fraction of the centre above and below it: a centre of 100 with both divisors
  // at 4 gives 125 and 75. The upper one stops at 255.
  const uint32_t high = std::min(centre + DivideOrZero(centre, p.brightDivisor), 255u);
  const uint32_t low = centre > DivideOrZero(centre, p.darkDivisor)
                           ? centre - DivideOrZero(centre, p.darkDivisor)
                           : 0;
  const float d = 2 * high >= 256 ? 1.0f : static_cast<float>(256 - 2 * high);

  // Signed and 64 bits wide, because dark regions subtract from it below and may take it under
  // zero.
  int64_t base = p.centreWeight;
  uint32_t mask = 0;
  uint32_t w[kRegions] = {};
  uint64_t weightSum = 0;
  uint64_t weightedSum = 0;
  for (unsigned k = 1; k <= 8; ++k) {
    const uint32_t m = DivideOrZero(sum[k], count[k]);
    if (m > high) {
      mask |= 1u << (k - 1);
      const float headroom = m >= 255 ? static_cast<float>(256 - static_cast<int64_t>(m)) : 1.0f;
      // The floor of 0.5 keeps a bright region at about half of brightWeight or more, also where
      // the headroom has gone negative.
      w[k] = base::SaturatingCast<uint32_t>(std::max(headroom / d, 0.5f) *
                                            static_cast<float>(p.brightWeight));
    } else if (m < low) {
      // Each dark region lowers the centre's weight: from 100 with a decrement of 20, three dark
      // regions leave 40. The region's own weight falls by one for every two steps of its mean,
      // down to 0.
      base -= p.darkDecrement;
      const int64_t weight = static_cast<int64_t>(p.darkWeightBase) - static_cast<int64_t>(m / 2);
      w[k] = weight > 0 ? static_cast<uint32_t>(weight) : 0;
    } else {
      w[k] = p.normalWeight;
    }
    weightSum += w[k];
    weightedSum += uint64_t{w[k]} * m;
  }
  // However many regions are dark, the centre never weighs less than a normal region.
  w[10] = static_cast<uint32_t>(std::max<int64_t>(base, p.normalWeight));
  // The inner ring weighs less than the centre by a fixed offset; the test keeps the unsigned
  // difference from wrapping.
  w[9] = w[10] > p.innerRingOffset ? w[10] - p.innerRingOffset : 0;
  w[0] = 0;
  // Spreads the region weights over the tiles for ComputedWeightedSum. Tiles beyond kAECentreTiles
  // keep the weights they had.
  for (unsigned row = 0; row < rows; ++row) {
    for (unsigned column = 0; column < columns; ++column) {
      sceneTileWeights[row][column] = w[kAESceneRegions[row][column]];
    }
  }
  sceneCenterBrightness = centre;
  sceneBrightness = static_cast<uint32_t>(
      DivideOrZero(weightedSum + uint64_t{w[10]} * centre, uint64_t{w[10]} + weightSum));
  sceneMeanBrightness = DivideOrZero(total, numTilesX * numTilesY);
  sceneBrightWeight = p.brightWeight;
  return mask;
}

// The shares w and 255 - w add up to 255, so two equal inputs come back unchanged. The products
// are 64 bits wide and can't overflow, and the result is rounded down.
uint32_t CAEAFE::IIRFilterBrightness(uint32_t a, uint32_t b, uint8_t w) {
  return static_cast<uint32_t>((uint64_t{w} * a + uint64_t{255u - w} * b) / 255);
}

// Copies the whole structure, so params must not be null and need not outlive the call. SceneAE
// picks the values up at the next scene metering. memmove also allows the engine's own parameters
// as the source.
void CAEAFE::SetSceneDynamicMeteringParams(const sCAESceneDynamicMeteringParams* params) {
  std::memmove(&sceneMeteringParams, params, sizeof sceneMeteringParams);
}

void CAEAFE::StartSceneDynamicMetering() { meteringMode = kAEMeteringScene; }

// Goes back to tile metering whatever mode was active before the start, and clears the reported
// scene results so that no old values remain.
void CAEAFE::StopSceneDynamicMetering() {
  meteringMode = kAEMeteringTiles;
  sceneCenterBrightness = sceneBrightness = sceneMeanBrightness = sceneBrightWeight = 0;
  sceneBrightRegionMask = 0;
}

// Scales the target by the lux table first, then by the exposure bias, either the held one or the
// current one through a curve. Both ways return at least 1.
uint32_t CAEAFE::CalculateTargetBrightness(uint32_t target) {
  if (luxTargetEnable != 0 && luxTargetNodeCount > 0) {
    const unsigned count = std::min<unsigned>(luxTargetNodeCount, 8);
    int64_t scale;
    // Lux levels outside the table take the scale of the nearest end. The search below therefore
    // always has a node on either side, given nodes in ascending order.
    if (luxLevel <= luxTargetNodes[0]) {
      scale = luxTargetScales[0];
    } else if (luxLevel >= luxTargetNodes[count - 1]) {
      scale = luxTargetScales[count - 1];
    } else {
      unsigned hi = 1;
      while (hi < count - 1 && luxTargetNodes[hi] < luxLevel) {
        ++hi;
      }
      const int64_t nodeLo = luxTargetNodes[hi - 1];
      const int64_t nodeHi = luxTargetNodes[hi];
      // The position between the nodes runs from 0 to 256. With nodes 100 and 200, scales 256 and
      // 128 and a lux level of 150, it is 128 and the scale becomes 192, which turns a target of
      // 200 into 150. Signed arithmetic lets the scales fall as lux rises.
      const int64_t weight =
          DivideOrZero((static_cast<int64_t>(luxLevel) - nodeLo) * 256, nodeHi - nodeLo);
      const int64_t scaleLo = luxTargetScales[hi - 1];
      scale = scaleLo + (((luxTargetScales[hi] - scaleLo) * weight) >> 8);
    }
    target = static_cast<uint32_t>(scale * target >> 8);
  }
  // While the target is held, the remembered bias is applied as a plain factor with 256 as 1.0,
  // and the curve is not used.
  if (holdTarget != 0) {
    return std::max<uint32_t>(static_cast<uint32_t>(uint64_t{heldExposureBias} * target >> 8), 1);
  }
  // A mark other than 256 asks for a snapshot of the bias for the hold path. Setting it back to
  // 256 keeps later calls from replacing that snapshot.
  if (exposureBiasApplied != 256) {
    exposureBiasApplied = 256;
    heldExposureBias = exposureBias;
  }
  const float b = static_cast<float>(exposureBias) / 256.0f;
  float factor;
  constexpr unsigned kNodes = sizeof kAEBiasCurve / sizeof kAEBiasCurve[0];
  if (b <= kAEBiasCurve[0].x) {
    factor = kAEBiasCurve[0].y;
  } else if (b >= kAEBiasCurve[kNodes - 1].x) {
    factor = kAEBiasCurve[kNodes - 1].y;
  } else {
    unsigned k = 0;
    // Needs no bounds test: the two branches above have taken values at or beyond the curve's
    // ends, so a segment is found before the array ends.
    while (!(b > kAEBiasCurve[k].x && b <= kAEBiasCurve[k + 1].x)) {
      ++k;
    }
    const sAECurveNode& a = kAEBiasCurve[k];
    const sAECurveNode& c = kAEBiasCurve[k + 1];
    factor = a.y + (c.y - a.y) * (b - a.x) / (c.x - a.x);
  }
  return std::max<uint32_t>(
      base::SaturatingCast<uint32_t>(factor * static_cast<float>(target) + 0.5f), 1);
}

// Predicts the brightness of the centre tiles if the frame were exposed at maxEIT with sensor
// configuration 1. The factor f counts 256 as 1.0, so a maxEIT of four times eit contributes 1024.
// Bright tiles are weighed down by a highlight curve before they are added up.
void CAEAFE::EstimateBrightnessForCS(uint64_t eit) {
  // An index outside the table falls back to configuration 0.
  const sEITParams& c =
      sensorConfigs[currentSensorConfig < kAESensorConfigs ? currentSensorConfig : 0];
  const sEITParams& lowLight = sensorConfigs[1];
  uint64_t f = DivideOrZero(maxEIT << 8, eit);
  f *= DivideOrZero(uint64_t{c.binningFactor}, uint64_t{lowLight.binningFactor});
  f *= DivideOrZero(uint64_t{lowLight.maxHighAGC}, uint64_t{c.maxHighAGC});
  const unsigned rows = std::min(numTilesY, kAECentreTiles);
  const unsigned columns = std::min(numTilesX, kAECentreTiles);
  uint64_t sum = 0;
  constexpr unsigned kNodes = sizeof kAEHighlightCurve / sizeof kAEHighlightCurve[0];
  for (unsigned row = 0; row < rows; ++row) {
    for (unsigned column = 0; column < columns; ++column) {
      const uint64_t v = (tileLuma[row][column] * f >> 8) * centerWeightFDAE[row][column];
      const uint32_t x = static_cast<uint32_t>(v >> 6) & 0xFFFF;
      uint64_t h;
      if (x == 0) {
        h = 256;
      } else if (x > 801) {
        h = kAEHighlightCurve[kNodes - 1].y;
      } else {
        unsigned k = 0;
        // Relies on the curve's last node lying at 801 or above; with a shorter curve the search
        // would run past its end.
        while (x > kAEHighlightCurve[k + 1].x) {
          ++k;
        }
        const sAEHighlightNode& a = kAEHighlightCurve[k];
        const sAEHighlightNode& b = kAEHighlightCurve[k + 1];
        const uint64_t weight = (uint64_t{x - a.x} << 8) / (b.x - a.x);
        h = a.y + ((b.y - a.y) * weight >> 8);
      }
      // The curve's factor counts 256 as 1.0, hence the final shift: a factor of 128 halves the
      // tile's share.
      sum += h * (v >> 6) >> 8;
    }
  }
  predictedCSBrightness = static_cast<uint32_t>(sum);
}

// The adjustment is the flash target over the measured weighted mean: a target of 200 against 100
// gives 2.0. When disabled it is exactly 1.0 and flashLTMBrightness is left as it was.
void CAEAFE::CalculateFlashLTMAdjustment() {
  if (flashLTMEnable == 0) {
    flashLTMAdjustment = 1.0f;
    return;
  }
  const uint32_t w = ComputedWeightedSum(tileLuma, flashLTMWeights);
  flashLTMBrightness = w;
  // Raising the divisor to at least 1 lets a black frame give the full target as its factor, not
  // an infinity.
  flashLTMAdjustment = static_cast<float>(flashLTMTarget) / static_cast<float>(std::max(w, 1u));
}

// Fits the centre weights to the crop. Without a crop the standard table is copied; otherwise it
// is mixed with a profile that narrows with the crop ratio in each direction.
void CAEAFE::AdjustTileWeightingMatrix(uint16_t statsHeight, uint16_t statsWidth,
                                       uint16_t cropHeight, uint16_t cropWidth) {
  const auto ratio = [](uint16_t whole, uint16_t part) {
    const float r = part == 0 ? 4.0f : static_cast<float>(whole) / static_cast<float>(part);
    // A crop larger than the frame counts as none, and ratios above 4 shape the profile no
    // further. A crop size of 0 is taken as 4.
    return std::clamp(r, 1.0f, 4.0f);
  };
  const float r1 = ratio(statsHeight, cropHeight);
  const float r2 = ratio(statsWidth, cropWidth);
  constexpr unsigned kHalf = kAEWeightSide / 2;
  // Exact comparison works here because the clamp returns exactly 1.0 for a full frame.
  if (r1 == 1.0f && r2 == 1.0f) {
    for (unsigned r = 0; r < kAEWeightSide; ++r) {
      for (unsigned c = 0; c < kAEWeightSide; ++c) {
        centerWeightFDAE[r][c] = kAECentreWeights[r][c];
        // Custom weights in tileWeights are left alone, while the face-metering weights always
        // follow the crop.
        if (customTileWeights == 0) {
          tileWeights[r][c] = kAECentreWeights[r][c];
        }
      }
    }
    return;
  }
  // A Gaussian profile from the centre outwards, narrower the tighter the crop.
  const auto profile = [](float r, float(&p)[kHalf]) {
    const double s = r / 8.9;
    float g[kHalf];
    float total = 0;
    for (unsigned k = 1; k <= kHalf; ++k) {
      // The difference of two error functions is the area of the Gaussian over one tile's width,
      // so g holds areas and not sampled heights.
      g[k - 1] = static_cast<float>(std::erf(k * s) - std::erf((k - 1) * s));
      total += g[k - 1];
    }
    for (unsigned k = 0; k < kHalf; ++k) {
      // The same total for any ratio means that a tighter crop moves weight towards the centre
      // without adding to it.
      p[k] = total == 0 ? 0.0f : g[k] * 63.94788f / total;
    }
  };
  float p1[kHalf];
  float p2[kHalf];
  profile(r1, p1);
  profile(r2, p2);
  if ((debugFlags & 0x20) != 0) {
    COverlayService::GetOrCreate()->setMap(
        metaData != nullptr ? metaData->channel : 0, "customWindowWeights", tileWeights,
        kAETileColumns, static_cast<uint16_t>(numTilesX), static_cast<uint16_t>(numTilesY),
        DEBUG_OVERLAY_GEN_U32, static_cast<eDebugOverlay_mapMode>(0));
  }
  for (unsigned i = 0; i < kHalf; ++i) {
    for (unsigned j = 0; j < kHalf; ++j) {
      // Reads the lower right quadrant of the table alone; the other three are mirrored from it
      // below.
      const float q = kAECentreWeights[kHalf + i][kHalf + j];
      const uint16_t weight =
          base::SaturatingCast<uint16_t>(0.5f * p1[i] * p2[j] + 0.5f * q + 0.5f);
      // Maps one offset from the centre to the two rows it stands for: with a half of 8, i = 0
      // gives rows 7 and 8 and i = 7 gives rows 0 and 15.
      const unsigned rows[2] = {kHalf - 1 - i, kHalf + i};
      const unsigned columns[2] = {kHalf - 1 - j, kHalf + j};
      for (unsigned r : rows) {
        for (unsigned c : columns) {
          centerWeightFDAE[r][c] = weight;
          if (customTileWeights == 0) {
            tileWeights[r][c] = weight;
          }
        }
      }
    }
  }
}

// Gathers the engine's values for the debug overlay. The sections depend on different flags, and
// without metadata the data goes to channel 0. The service pointer is read once at the start, so a
// service created by the histogram part is not used for the other sections until a later call.
void CAEAFE::SendOverlayData() {
  COverlayService* overlay = COverlayService::instance;
  const bool anyOverlay = overlay != nullptr && overlay->overlayFlags != 0;
  const uint32_t channel = metaData != nullptr ? metaData->channel : 0;
  const EITUpdateParams& u = currentUpdate;
  if (anyOverlay && (overlay->overlayFlags & OVERLAY_FLAG_FPS) != 0 && metaData != nullptr) {
    // The frame interval that the frame-rate line shows.
    sDebugOverlay_camera* camera = overlay->Camera(channel);
    if (camera != nullptr) {
      camera->frameInterval =
          metaData->overlayGain == 0 ? 0.0f : 256.0f / static_cast<float>(metaData->overlayGain);
    }
  }
  if (anyOverlay && (overlay->overlayFlags & OVERLAY_FLAG_AE) != 0) {
    sDebugOverlay_ae ae = {};
    ae.average = weightedBrightness;
    ae.target = targetSceneBrightness;
    ae.validTime = 1;
    const float clock = pixelClock == 0 ? 1.0f : static_cast<float>(pixelClock);
    ae.exposure =
        static_cast<float>(static_cast<uint64_t>(u.exposure) * 1000 / std::max(pixelClock, 1u)) /
        1000.0f;
    ae.exposureLines = u.exposure;
    // The divisor is 256 cubed, because three gains that count 256 as 1.0 are multiplied. The sifr
    // gain below has two factors and therefore divides by 65536.
    ae.gain = static_cast<float>(u.analogGain) * u.digitalGain * u.extraGain / 16777216.0f;
    ae.exposureProduct = u.eit;
    ae.sifrExposure = static_cast<float>(u.sifrExposure) / clock;
    ae.sifrExposureLines = u.sifrExposure;
    ae.sifrGain = static_cast<float>(u.sifrAnalogGain) * u.sifrDigitalGain / 65536.0f;
    ae.lux = luxEstimate;
    ae.damping = u.sifrBlend;
    ae.producer0 = static_cast<int32_t>(u.sifrSkip);
    ae.producer1 = u.sifrTurnOff;
    ae.producer2 = u.sifrRequest;
    ae.producer3 = u.sifrLines;
    // The debug words are widened to signed 64 bits, since the differences below can be negative
    // and the products exceed 32 bits.
    const int64_t d0 = fdAEDebugParam[0];
    const int64_t d5 = fdAEDebugParam[5];
    const int64_t d7 = fdAEDebugParam[7];
    const int64_t d8 = fdAEDebugParam[8];
    const int64_t d9 = fdAEDebugParam[9];
    // The face-weighted exposure reports the face average d0, the scene target d5, the blend d7
    // (1/1024) and the blended average d8 and target d9; the face's target and the scene's average
    // are what the blend leaves of those.
    ae.faceAverage = static_cast<int32_t>(d0);
    // Solves the blend for the face's part: with d7 512, d5 100 and d9 150 the face target is 200.
    // A blend of 0 contains no face share, so there is nothing to divide by and 0 is shown.
    ae.faceTarget = d7 == 0 ? 0
                            : base::SaturatingCast<int32_t>(
                                  static_cast<double>((d7 - 1024) * d5 + d9 * 1024) / d7 + 0.5);
    // The same for the scene's part: with d7 512, d0 200 and d8 150 the scene average is 100. At
    // 1024 the scene has no share and the divisor would be 0.
    ae.sceneAverage =
        d7 == 1024
            ? 0
            : base::SaturatingCast<int32_t>(static_cast<double>(d8 * 1024 - d7 * d0) / (1024 - d7));
    ae.sceneTarget = static_cast<int32_t>(d5);
    ae.producer4 = static_cast<int32_t>(d7);
    ae.producer5 = static_cast<int32_t>(d8);
    ae.ltmGain = flashFactor;
    overlay->setAEData(channel, ae);
  }
  if ((debugFlags & 0x28) != 0) {
    COverlayService::GetOrCreate()->setLut(channel, "linHistY+scA", fdHistogram, 256,
                                           DEBUG_OVERLAY_GEN_U32, DEBUG_OVERLAY_LUT_BARS,
                                           static_cast<int16_t>(curSceneBrightnessEstimate));
  }
  if (anyOverlay) {
    SendOverlayDataPiece();
  }
}

// Converts the crop from thousandths of the image to pixels: an offset of 250 in an image 4000
// wide becomes 1000. The 64-bit sizes keep the products from overflowing before the division.
// Without a service, metadata or camera nothing is written.
void CAEAFE::SendOverlayDataPiece() {
  COverlayService* overlay = COverlayService::instance;
  if (overlay == nullptr || metaData == nullptr) {
    return;
  }
  sDebugOverlay_camera* camera = overlay->Camera(metaData->channel);
  if (camera == nullptr) {
    return;
  }
  const uint64_t width = metaData->exposure.imageWidth;
  const uint64_t height = metaData->exposure.imageHeight;
  camera->windowFrame = metaData->frameCount;
  camera->window.x = static_cast<uint32_t>(metaData->cropRect[0] * width / 1000);
  camera->window.y = static_cast<uint32_t>(metaData->cropRect[1] * height / 1000);
  camera->window.width = static_cast<uint32_t>(metaData->cropRect[2] * width / 1000);
  camera->window.height = static_cast<uint32_t>(metaData->cropRect[3] * height / 1000);
}

}  // namespace irisk
