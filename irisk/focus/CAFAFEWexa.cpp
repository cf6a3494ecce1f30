// The generation-12 focus scores.
//
// Each AF window of the front-end statistics carries ten filter energies (F0-F9), the sums of its
// four colour channels and of luma, their sums of squares and five pixel counts. A filter score is
// the energy per quarter-pixel (a Bayer quad), scaled by 2^28 for the four colour-channel filters
// and by 2^21 for the six luma filters; with contrast normalisation the energy is divided by the
// window's mean squared signal instead, so that the score follows the contrast and not the
// brightness. The engine keeps the scores in the order F6, F7, F4, F5, F8, F9, F0-F3; F4 is the
// focus score.

#include "irisk/focus/CAFAFEWexa.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>

#include "base/arithmetic.h"
#include "irisk/abi/fe_stats_view.h"
#include "irisk/abi/host_metadata_focus.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/records/blur_metric_output.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CTuningParamService.h"

namespace irisk {

namespace {

// Filters 0-3 work on one colour channel each, 4-9 on luma.
constexpr unsigned kChannelFilters = 4;
constexpr unsigned kChannelShift = 28;
constexpr unsigned kLumaShift = 21;
// A window whose unsaturated quads are below this share of it is normalised.
constexpr float kNormalisePercent = 96.0f;
constexpr unsigned kFocusScoreIndex = 2;  // F4 in the engine's filter order
constexpr unsigned kAuxScoreIndex = 9;    // F3
// Fixed-point one for the luma coefficients: a weight of 0.5 becomes 8192.
constexpr float kBayerToLumaOne = 16384.0f;
constexpr float kLargestWeight = 65535.0f;

/// The ten filter energies of a window's record, by filter number. Filters 8 and 9 are the second
/// sum set's outputs 4 and 5.
void FilterSums(const _AF_Stat_Elem_Wexa& r, uint64_t* sums) {
  for (unsigned i = 0; i < 4; ++i) {
    sums[i] = r.firstSum[i];
    sums[4 + i] = r.secondSum[i];
  }
  sums[8] = r.secondSumTail[0];
  sums[9] = r.secondSumTail[1];
}

// Shifting before dividing keeps the fraction: a luma energy of 3 over 2048 quads scores 3 * 2^21
// / 2048 = 3072. The energy must stay below 2^36 for a channel filter and 2^43 for a luma filter,
// or its top bits are lost. A zero divisor gives 0.
uint64_t ScoreOf(uint64_t energy, unsigned filter, uint64_t divisor) {
  const unsigned shift = filter < kChannelFilters ? kChannelShift : kLumaShift;
  return base::DivideOrZero<uint64_t>(energy << shift, divisor);
}

CSensorTuningParam* TuningOf(const sMetaData* md) {
  const CTuningParamService* service = CTuningParamService::instance;
  if (service == nullptr || md == nullptr) {
    return nullptr;
  }
  return service->TuningParamsByID(md->sensorId);
}

/// Weighted sums of one group of windows.
struct sWeightedSums {
  // Accumulates all ten filters against one shared weight. Scores of 100 and 200 with weights 1
  // and 3 average to 700 / 4 = 175; a group that received no weight averages to 0.
  uint64_t filter[kFocusFilters] = {};
  uint64_t weight = 0;

  void Add(const uint64_t* scores, uint64_t w) {
    for (unsigned m = 0; m < kFocusFilters; ++m) {
      filter[m] += w * scores[m];
    }
    weight += w;
  }
  void Average(uint64_t* out) const {
    for (unsigned m = 0; m < kFocusFilters; ++m) {
      out[m] = base::DivideOrZero(filter[m], weight);
    }
  }
};

// A NaN fails both comparisons and an infinity fails the second, so windows whose colour ratios
// could not be computed are turned away here.
bool UsableWeight(float w) { return w > 0.0f && w <= kLargestWeight; }

}  // namespace

// Without valid statistics the struct keeps its initial values. Both score loops then take each
// window size as 0 and skip all windows.
CAFAFEWexa::sSpecialWindows CAFAFEWexa::SpecialWindows() const {
  sSpecialWindows w;
  w.haveStats = StatsReader().Valid();
  if (w.haveStats) {
    w.roi = stats->floatAfWindowIndex;
    w.object = stats->faceAfWindowIndex;
    w.objectSize = stats->faceAfWindowSize;
  }
  return w;
}

// Tile and blur statistics are processed with the new statistics alone; on the classic path both
// flags are ignored.
void CAFAFEWexa::ComputeWeightedAFScore(sCIspMetaDataSharedAF* shared, sMetaData* md, bool newStats,
                                        sCIspMetaDataSharedCBAFDebug* debug, bool afTiles,
                                        bool blurMTiles) {
  if (newStats) {
    if (afTiles) {
      ProcessAFTileStats(shared, md, false, debug);
    }
    if (blurMTiles) {
      ProcessBlurMTileStats(shared, md, false, debug);
    }
    ComputeNewStatsScores(shared, md, debug);
  } else {
    ComputeClassicScores(shared);
  }
}

// One pass over the windows turns each record into ten scores and adds them to the weighted,
// focus-region, object and slave results, which are published to the members after the loop. The
// pass also stores the colour weights per window, so SetBayerToLuma has to follow it.
void CAFAFEWexa::ComputeNewStatsScores(sCIspMetaDataSharedAF* shared, sMetaData* md,
                                       sCIspMetaDataSharedCBAFDebug* debug) {
  CSensorTuningParam* tuning = TuningOf(md);
  sAfStatsConfig* config = tuning != nullptr ? tuning->GetAfStatsConfig() : nullptr;
  // Copied before SetBayerToLuma hands new coefficients to the same tuning object, so it holds the
  // values in force on entry.
  int16_t fallback[3] = {};
  if (config != nullptr) {
    std::copy_n(config->bayer2Y, 3, fallback);
  }

  const sSpecialWindows special = SpecialWindows();
  const bool haveStats = special.haveStats;
  const uint16_t roiWindow = special.roi;
  const uint16_t objectWindow = special.object;
  const uint32_t objectWindowSize = special.objectSize;
  const uint16_t countMask = haveStats ? stats->afCountMask : 0;

  sWeightedSums weighted;
  sWeightedSums object;
  uint64_t roiScores[kFocusFilters] = {};
  uint64_t slaveScores[kFocusFilters] = {};
  bool roiSeen = false;
  uint32_t valid = 0;
  for (unsigned k = 0; k < kFocusWindows; ++k) {
    const uint32_t size = haveStats ? stats->afWindowSize[k] : 0;
    // The per-window outputs are cleared before the size test, so a window that is out of use this
    // frame does not show its earlier scores.
    windowValid[k] = 0;
    if (shared != nullptr) {
      shared->windowFocusScore[k].Set(0);
      shared->windowAuxScore[k].Set(0);
    }
    if (debug != nullptr && shared != nullptr) {
      for (unsigned m = 0; m < kFocusFilters; ++m) {
        debug->windowFilterScore[m][k].Set(0);
      }
    }
    if (size == 0) {
      continue;
    }
    _AF_Stat_Elem_Wexa record = {};
    // The result is not checked. If the record stays zeroed, the window still counts as valid and
    // contributes scores of 0.
    static_cast<void>(WindowRecord(k, &record));
    // Four pixels make one quad, so a window of 64 by 48 has 3072 / 4 = 768. The cast makes the
    // product 64 bits wide.
    const uint64_t quads = (uint64_t{PackedWidth(size)} * PackedHeight(size)) >> 2;

    // The share of each pixel class, in percent.
    float percent[5];
    for (unsigned j = 0; j < 5; ++j) {
      // A clear mask bit means there are no counts for the window, which reads as 100 percent and
      // so does not trigger normalisation. With the bit set, 700 of 768 quads is about 91 percent,
      // below the limit of 96.
      percent[j] = (countMask >> k & 1) == 0 ? 100.0f
                   : quads == 0              ? 0.0f
                                             : static_cast<float>(record.countPart[j]) /
                                      static_cast<float>(quads) * 100.0f;
    }
    // Once historyCount is above 0 neither branch runs and the earlier decision stands. Normalised
    // and plain scores are on different scales and could not form one curve.
    if (contrastNormalisationEnable == 0) {
      windowNormalised[k] = 0;
    } else if (historyCount == 0) {
      // The first position of a scan decides for the whole scan.
      windowNormalised[k] = percent[4] < kNormalisePercent ? 1 : 0;
    }

    uint64_t sums[kFocusFilters];
    FilterSums(record, sums);
    const uint64_t lumaSum = record.partA[4];
    uint64_t byFilter[kFocusFilters];
    for (unsigned i = 0; i < kFocusFilters; ++i) {
      uint64_t divisor = quads;
      // The divisor is the squared sum over the quad count: a sum of 8000 over 1000 quads gives
      // 64000 + 1. The added 1 keeps it from being zero for a black window.
      if (windowNormalised[k] != 0) {
        const uint64_t s = i < kChannelFilters ? record.partA[i] : lumaSum;
        divisor = base::DivideOrZero<uint64_t>(s * s, quads) + 1;
      }
      byFilter[i] = ScoreOf(sums[i], i, divisor);
    }
    uint64_t scores[kFocusFilters];
    // From here on the scores are in the engine's order. byFilter has to be complete first, as
    // position 0 already takes F6.
    for (unsigned m = 0; m < kFocusFilters; ++m) {
      scores[m] = byFilter[kFilterOrder[m]];
    }

    // Colour: the mean and deviation of each channel, and from them two sets of weights that
    // favour the channels with the most contrast for the statistics' luma.
    float mean[4];
    float ratio[4];
    for (unsigned c = 0; c < 4; ++c) {
      mean[c] = static_cast<float>(base::DivideOrZero<uint64_t>(record.partA[c], quads));
      const float square = static_cast<float>(base::DivideOrZero<uint64_t>(record.partB[c], quads));
      const float sigma =
          static_cast<float>(std::sqrt(static_cast<double>(square - mean[c] * mean[c])));
      // The deviation is the root of mean square less squared mean: a mean of 100 with a mean
      // square of 10400 gives 20 and a ratio of 5. A channel without deviation yields an infinite
      // or NaN ratio, which SetBayerToLuma later filters out through the weights.
      ratio[c] = mean[c] / sigma;
      windowChannelMeans[k][c] = mean[c];
    }
    windowLumaMean[k] = static_cast<float>(base::DivideOrZero<uint64_t>(lumaSum, quads));
    const float x = ratio[0] / ratio[1];
    const float y = (ratio[2] / ratio[1]) * (ratio[2] / ratio[1]);
    const float w = ratio[3] / ratio[1];
    // y is already squared, x and w are not. Each set is divided by its own total and so sums to
    // 1: x = 1 and y = 2 give 0.25, 0.25 and 0.5. Set B is set A with channel 3 in place of
    // channel 0.
    const float a = 1.0f + x * x + y;
    const float b = 1.0f + w * w + y;
    channelWeightsA[k][0] = 1.0f / a;
    channelWeightsA[k][1] = x * x / a;
    channelWeightsA[k][2] = y / a;
    channelWeightsB[k][0] = 1.0f / b;
    channelWeightsB[k][1] = w * w / b;
    channelWeightsB[k][2] = y / b;
    for (unsigned i = 0; i < 4; ++i) {
      windowAuxValues[k][i] = record.auxValue[i].value;
    }
    std::copy_n(percent, 5, windowCountPercent[k]);
    windowCountPercent[k][5] = percent[4];
    windowValid[k] = 1;

    // These arrays are packed: windows 0, 3 and 4 in use fill slots 0, 1 and 2. The slot is
    // therefore not the window number, unlike in windowValid and the colour tables.
    if (valid < kFocusWindows) {
      windowScore[valid] = scores[kFocusScoreIndex];
      for (unsigned m = 0; m < kFocusFilters; ++m) {
        filterWindowScore[m][valid] = scores[m];
      }
      ++valid;
    }
    const uint64_t weight = windowWeight[k];
    // The focus-region window is kept out of the weighted average and has its own results; its
    // shared scores stay at the 0 set above.
    const bool isRoi = k == roiWindow;
    if (isRoi) {
      roiWindowScores[0] = scores[kFocusScoreIndex];
      std::copy_n(scores, kFocusFilters, roiWindowScores + 1);
      std::copy_n(scores, kFocusFilters, roiScores);
      roiSeen = true;
    } else {
      weighted.Add(scores, weight);
    }
    // The object window counts here in addition to the weighted average. As the single member of
    // its group it averages to its own scores, or to 0 when its weight is 0.
    if (objectWindowSize != 0 && k == objectWindow) {
      object.Add(scores, weight);
    }
    // The comparison is signed, so a negative slaveWindowID matches no window and the slave scores
    // remain 0.
    if (static_cast<int32_t>(k) == slaveWindowID) {
      std::copy_n(scores, kFocusFilters, slaveScores);
    }
    if (shared != nullptr && !isRoi) {
      shared->windowFocusScore[k].Set(scores[kFocusScoreIndex]);
      shared->windowAuxScore[k].Set(scores[kAuxScoreIndex]);
      if (debug != nullptr) {
        for (unsigned m = 0; m < kFocusFilters; ++m) {
          debug->windowFilterScore[m][k].Set(scores[m]);
        }
      }
    }
  }

  if (shared != nullptr) {
    shared->newStatsValid = 1;
  }
  numValidWindows = valid;
  std::copy_n(roiScores, kFocusFilters, filterSeparateWindowScore);
  std::copy_n(slaveScores, kFocusFilters, slaveFilterAverages);
  object.Average(objectWindowFilterAverages);
  weighted.Average(filterWeightedAFScore);
  weightedAFScore = filterWeightedAFScore[kFocusScoreIndex];
  roiScore = roiScores[kFocusScoreIndex];
  slaveScore = slaveScores[kFocusScoreIndex];
  objectWindowScore = objectWindowFilterAverages[kFocusScoreIndex];
  // The phase-detection moves end on the focus-region window's scores.
  separateWindowScore = roiScore;
  separateWindowMeanScore = roiSeen ? roiScore : 0;
  // historyCount is the slot of the current scan position and is not advanced here. Once the
  // history is full, further averages are left out of it.
  if (historyCount < std::size(weightedScoreHistory)) {
    weightedScoreHistory[historyCount] = weightedAFScore;
    for (unsigned m = 0; m < kFocusFilters; ++m) {
      filterWeightedScoreHistory[m][historyCount] = filterWeightedAFScore[m];
    }
  }

  const bool coefficientsSet = SetBayerToLuma(tuning, fallback);
  // bayer2Y is read after SetBayerToLuma has run, so the debug data show what the configuration
  // holds then, or the copy taken on entry.
  if (shared != nullptr && debug != nullptr) {
    WriteColourDebug(debug, coefficientsSet && config != nullptr ? config->bayer2Y : fallback);
  }
}

// Averages the colour weights of this frame's valid windows into three coefficients and hands them
// to the tuning. False means there was no tuning object; falling back to the given coefficients
// still returns true.
bool CAFAFEWexa::SetBayerToLuma(CSensorTuningParam* tuning, const int16_t* fallback) {
  if (tuning == nullptr) {
    return false;
  }
  float sum[3] = {};
  unsigned n = 0;
  for (unsigned k = 0; k < kFocusWindows; ++k) {
    if (windowValid[k] == 0) {
      continue;
    }
    bool usable = true;
    // One unusable weight drops the whole window, so all three sums cover the same n windows.
    for (unsigned i = 0; i < 3; ++i) {
      usable = usable && UsableWeight(channelWeightsA[k][i]) && UsableWeight(channelWeightsB[k][i]);
    }
    if (!usable) {
      continue;
    }
    for (unsigned i = 0; i < 3; ++i) {
      sum[i] += channelWeightsA[k][i] + channelWeightsB[k][i];
    }
    ++n;
  }
  int16_t coefficient[3];
  bool useFallback = n == 0;
  // For a single window with weights 0.25 and 0.35 the value is 0.6 / 2 * 16384 = 4915.2, stored
  // as 4915. Usable weights are at most about 1, so the coefficients stay near 16384 or below and
  // fit the signed type.
  for (unsigned i = 0; i < 3 && !useFallback; ++i) {
    // The mean of the two weight sets, in 1/16384.
    const float value = sum[i] / static_cast<float>(n) / 2.0f * kBayerToLumaOne;
    const uint16_t rounded = base::ClampedCast<uint16_t>(
        std::round(std::clamp(value, 0.0f, kLargestWeight)), 0, 65535, 0);
    coefficient[i] = static_cast<int16_t>(rounded);
    // One coefficient that rounds to 0 discards all three, so computed and fallback values are not
    // mixed.
    useFallback = rounded < 1;
  }
  const int16_t* chosen = useFallback ? fallback : coefficient;
  tuning->SetAfStatsConfigBayer2YCoeff(&chosen[0], &chosen[1], &chosen[2]);
  return true;
}

// Swaps the index order, from window first in the members to window last in the debug record.
// Windows skipped this frame are copied too and show the values of the last frame that used them.
void CAFAFEWexa::WriteColourDebug(sCIspMetaDataSharedCBAFDebug* debug,
                                  const int16_t* coefficients) const {
  for (unsigned i = 0; i < 3; ++i) {
    debug->bayerToLuma[i] = coefficients[i];
  }
  for (unsigned k = 0; k < kFocusWindows; ++k) {
    for (unsigned i = 0; i < 3; ++i) {
      debug->channelWeightsA[i][k] = channelWeightsA[k][i];
      debug->channelWeightsB[i][k] = channelWeightsB[k][i];
    }
    for (unsigned c = 0; c < 4; ++c) {
      debug->channelMean[c][k] = windowChannelMeans[k][c];
    }
    debug->lumaMean[k] = windowLumaMean[k];
    for (unsigned j = 0; j < 6; ++j) {
      debug->countPercent[j][k] = windowCountPercent[k][j];
    }
    debug->windowNormalised[k] = windowNormalised[k];
  }
}

// Gives each window a single score and fills the same summary members as the new path. The
// per-filter averages, colour tables and auxiliary scores are not touched.
void CAFAFEWexa::ComputeClassicScores(sCIspMetaDataSharedAF* shared) {
  const sSpecialWindows special = SpecialWindows();
  const bool haveStats = special.haveStats;
  const uint16_t roiWindow = special.roi;
  const uint16_t objectWindow = special.object;
  const uint32_t objectWindowSize = special.objectSize;
  uint64_t weightedSum = 0, weightSum = 0, objectSum = 0, objectWeight = 0;
  uint64_t roi = 0, slave = 0;
  uint32_t valid = 0;
  for (unsigned k = 0; k < kFocusWindows; ++k) {
    const uint32_t size = haveStats ? stats->afWindowSize[k] : 0;
    windowValid[k] = 0;
    if (shared != nullptr) {
      shared->windowFocusScore[k].Set(0);
    }
    if (size == 0) {
      continue;
    }
    _AF_Stat_Elem_Wexa record = {};
    static_cast<void>(WindowRecord(k, &record));
    const uint64_t quads = (uint64_t{PackedWidth(size)} * PackedHeight(size)) >> 2;
    // The third and fourth sums of the second set are F6 and F7. They are divided by the quad
    // count without contrast normalisation, and each goes through ScoreOf with its own filter
    // number.
    const uint64_t s =
        ScoreOf(record.secondSum[2], 6, quads) + ScoreOf(record.secondSum[3], 7, quads);
    windowValid[k] = 1;
    if (valid < kFocusWindows) {
      windowScore[valid++] = s;
    }
    const uint64_t weight = windowWeight[k];
    // As on the new path, the focus-region window stays out of the average and its shared score
    // remains 0.
    if (k == roiWindow) {
      roi = s;
    } else {
      weightedSum += weight * s;
      weightSum += weight;
      if (shared != nullptr) {
        shared->windowFocusScore[k].Set(s);
      }
    }
    if (objectWindowSize != 0 && k == objectWindow) {
      objectSum += weight * s;
      objectWeight += weight;
    }
    if (static_cast<int32_t>(k) == slaveWindowID) {
      slave = s;
    }
  }
  if (shared != nullptr) {
    shared->newStatsValid = 1;
  }
  numValidWindows = valid;
  weightedAFScore = base::DivideOrZero(weightedSum, weightSum);
  roiScore = roi;
  slaveScore = slave;
  objectWindowScore = base::DivideOrZero(objectSum, objectWeight);
  separateWindowScore = roi;
  if (historyCount < std::size(weightedScoreHistory)) {
    weightedScoreHistory[historyCount] = weightedAFScore;
  }
}

// The unnamed parameters have no effect; results go to objectTileScores. An object that is not
// enabled keeps the tile scores of an earlier frame.
void CAFAFEWexa::ProcessAFTileStats(sCIspMetaDataSharedAF*, sMetaData*, bool,
                                    sCIspMetaDataSharedCBAFDebug*) {
  if (!StatsReader().Valid()) {
    return;
  }
  const _FE_3A_Stats_Wexa& h = *stats;
  // The position in this table is the object number passed on to GetObjAFTileScore, so the order
  // matters.
  const uint32_t enabled[kFocusObjects] = {h.denseAFValid, h.denseAFFaceValid, h.afGridValid,
                                           h.denseAFOtherValid};
  for (uint16_t o = 0; o < kFocusObjects; ++o) {
    if (enabled[o] == 1) {
      GetObjAFTileScore(o);
    }
  }
}

// The grid records hold cumulative sums, so the energy of a tile of any size comes from its four
// corner records.
void CAFAFEWexa::GetObjAFTileScore(uint16_t object) {
  const CFEStatsReader reader = StatsReader();
  if (object >= kFocusObjects || !reader.Valid()) {
    return;
  }
  const _FE_3A_Stats_Wexa& h = *stats;
  // The count comes from the statistics header: no more tiles than the object's tables hold.
  const uint32_t n = std::min<uint32_t>(h.regionCellCount[object], kFocusObjectTiles);
  // A grid from 0 to 1600 with tiles 100 wide has 16 columns. A zero tile width gives 0 columns
  // instead of a division fault.
  const int32_t columns = base::DivideOrZero<int32_t>(
      static_cast<int32_t>(h.afGridEndX - h.afGridStartX), static_cast<int32_t>(h.afGridTileWidth));
  const std::span<const uint8_t> area = AfTilesFromMemory();
  const uint64_t records = area.size() / kAfTileBytes;
  // The cumulative sum i of the record of a 1-based grid corner, or nothing for a corner outside
  // the AF tile area.
  const auto corner = [&](uint32_t column, uint32_t row, uint64_t* sums) {
    // With 16 columns, column 3 of row 2 is record 1 * 16 + 2 = 18. Signed arithmetic lets a row
    // of 0 come out negative and be rejected.
    const int64_t index = (int64_t{row} - 1) * columns + int64_t{column} - 1;
    if (index < 0 || static_cast<uint64_t>(index) >= records) {
      return false;
    }
    // The area is plain bytes, so the sums are copied out rather than read through a cast pointer
    // that might be misaligned.
    std::memcpy(sums, area.data() + static_cast<uint64_t>(index) * kAfTileBytes,
                kFocusFilters * sizeof(uint64_t));
    return true;
  };
  for (uint32_t t = 0; t < n; ++t) {
    const std::optional<sFEStatsAfCell> cell =
        reader.AfCell(static_cast<eFEStatsAfRegion>(object), t);
    uint64_t p1[kFocusFilters], p2[kFocusFilters], p3[kFocusFilters], p4[kFocusFilters];
    // Evaluation stops at the first corner that can't be read, leaving later arrays unset. They
    // must not be used unless inside is true.
    const bool inside = cell.has_value() && corner(cell->topLeftColumn, cell->topLeftRow, p1) &&
                        corner(cell->topRightColumn, cell->topRightRow, p2) &&
                        corner(cell->bottomLeftColumn, cell->bottomLeftRow, p3) &&
                        corner(cell->bottomRightColumn, cell->bottomRightRow, p4);
    const uint64_t area4 =
        cell.has_value() ? (uint64_t{cell->width} * uint64_t{cell->height}) >> 2 : 0;
    for (unsigned m = 0; m < kFocusFilters; ++m) {
      const unsigned i = kFilterOrder[m];
      // Top left plus bottom right, less the other two corners: 10 + 70 - 30 - 25 = 25. Unsigned
      // wrap-around in between cancels out. A tile with a missing corner scores 0 and does not
      // keep an old value.
      const uint64_t box = inside ? p1[i] + p4[i] - p2[i] - p3[i] : 0;
      objectTileScores[m][object][t] = ScoreOf(box, i, area4);
    }
  }
}

void CAFAFEWexa::ProcessBlurMTileStats(sCIspMetaDataSharedAF*, sMetaData*, bool,
                                       sCIspMetaDataSharedCBAFDebug*) {
  if (!BlurMSlotValid()) {
    return;
  }
  // The slot check has to come first, because usedLevel serves as an index here.
  const sBlurMLevelDesc& slot = blurMStats->level[blurMStats->usedLevel];
  for (uint16_t o = 0; o < kFocusObjects; ++o) {
    if (slot.enabled[o] == 1) {
      // No output array is needed, as the averages are also kept in objectBlurMAverages.
      GetObjBlurMTileScore(o, nullptr);
    }
  }
}

// Copies the object's blur results into the tile table and averages them. When averages is given
// it is written in any case, with zeros for an object out of range or a slot that is not valid;
// objectBlurMAverages then keeps its former values.
void CAFAFEWexa::GetObjBlurMTileScore(uint16_t object, double* averages) {
  double result[kBlurMMetrics] = {};
  if (object < kFocusObjects && BlurMSlotValid()) {
    const uint32_t n = BlurMObjectTiles(object);
    double sum[kBlurMMetrics] = {};
    for (uint32_t t = 0; t < n; ++t) {
      const sBlurMTileResult& tile = blurMStats->tile[t];
      // The order L1, L2, confidence, extent is the one in which sTensorSource::At numbers its
      // blur metrics, so both places have to change together.
      const float values[kBlurMMetrics] = {tile.sharpnessL1[object], tile.sharpnessL2[object],
                                           tile.blurConf[object], tile.blurExtent[object]};
      for (unsigned m = 0; m < kBlurMMetrics; ++m) {
        objectBlurMTileScores[m][object][t] = values[m];
        sum[m] += values[m];
      }
    }
    if (n == 0) {
      // Without tiles there is nothing to average: the blur metric cannot steer this frame.
      blurMUnusable = 1;
    }
    for (unsigned m = 0; m < kBlurMMetrics; ++m) {
      // The test avoids 0 / 0: an object without tiles stores averages of 0, with blurMUnusable
      // telling them apart from measured zeros.
      result[m] = n != 0 ? sum[m] / n : 0.0;
      objectBlurMAverages[m][object] = result[m];
    }
  }
  if (averages != nullptr) {
    std::copy_n(result, kBlurMMetrics, averages);
  }
}

}  // namespace irisk
