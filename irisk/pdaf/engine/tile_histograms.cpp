// Tile histograms and the focus map. The first pass keeps each of a tile's 14 phase bins at its
// own fixed-point scale (coarse gradient classes carry fewer fraction bits), with bins 0-6, whose
// gradient and difference have opposite signs, mirrored. Here they are brought to one scale with
// the in-focus disparity taken off, so that sumB / sumA of every bin is a disparity that the two
// defocus factors turn into lens steps. A tile's histogram holds per bin its weight, its number
// of samples and its mean defocus; the focus map condenses histograms of single tiles (level
// binning 1) or of overlapping square windows of textured tiles.
#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/pdaf/engine/stage3.h"

namespace irisk::PDAF::PixelEngine {
namespace {

constexpr int kBins = 14;

struct BinScale {
  uint8_t source;
  uint8_t gradientShift;    // sumA is scaled by 2^gradientShift
  uint8_t differenceShift;  // sumB by 2^differenceShift
  bool negate;
};

constexpr BinScale kBinScales[kBins] = {
    {6, 0, 5, true},   {5, 0, 5, true},   {4, 2, 6, true},   {3, 4, 7, true},   {2, 6, 8, true},
    {1, 6, 8, true},   {0, 6, 8, true},   {7, 6, 8, false},  {8, 6, 8, false},  {9, 6, 8, false},
    {10, 4, 7, false}, {11, 2, 6, false}, {12, 0, 5, false}, {13, 0, 5, false},
};

// Weights of the bins in the texture test's spread: the outer bins, where large disparities
// land, count most.
constexpr uint32_t kSpreadWeight[kBins] = {4, 4, 3, 2, 1, 1, 1, 1, 1, 1, 2, 3, 4, 4};

int32_t RoundHalfAway(float v) {
  return base::SaturatingCast<int32_t>(v >= 0 ? v + 0.5f : v - 0.5f);
}

// Whether the tile's cell values vary more than its texture class allows: ten thousand times the
// squared coefficient of variation against the threshold of the class that the bins' spread
// selects.
uint8_t Textured(const Context& c, const TileStats& s, uint64_t spreadSum, uint64_t total) {
  if (s.count == 0 || s.meanSum == 0) {
    return 0;
  }
  const uint64_t q = s.meanSum * s.meanSum;
  const uint64_t spread = (16 * spreadSum) / std::max<uint64_t>(total, 1);
  uint32_t e = 0;
  while (e != 3 && c.contrastClasses[e].limit != 0xFFFF && spread >= c.contrastClasses[e].limit) {
    e += 1;
  }
  const auto variation = static_cast<int64_t>((s.meanSumSq * s.count - q) * 10000);
  const int64_t v = base::DivideOrZero<int64_t>(variation, static_cast<int64_t>(q));
  return v > c.contrastClasses[e].threshold ? 1 : 0;
}

TileBins Histogram(const Context& c, const TileStats& s, float k) {
  TileBins h{};
  uint64_t spreadSum = 0;
  uint64_t total = 0;
  for (int j = 0; j < kBins; ++j) {
    const PhaseBin& bin = s.bins[j];
    const auto sumA = static_cast<int64_t>(bin.gradSum);
    const auto sumB = static_cast<int64_t>(bin.diffSum);
    // A scale of 0 (a noise model without noise) gives no samples rather than a division.
    const uint32_t n =
        c.binCountScale == 0
            ? 0
            : base::SaturatingCast<uint32_t>(static_cast<float>(sumA) / c.binCountScale);
    if (n == 0) {
      continue;
    }
    h.weight[j] = static_cast<uint32_t>(bin.weight);
    h.samples[j] = n;
    const int64_t m =
        base::DivideOrZero<int64_t>(static_cast<int64_t>(static_cast<uint64_t>(sumB) * 256), sumA);
    h.defocus[j] = RoundHalfAway(k * static_cast<float>(m) / 256);
    spreadSum += uint64_t{kSpreadWeight[j]} * n;
    total += h.weight[j];
  }
  h.contrastOk = Textured(c, s, spreadSum, total);
  return h;
}

PhaseSums Regrouped(const TileStats& s) {
  PhaseSums p{};
  for (int i = 0; i < 4; ++i) {
    p.count[i] = s.phases[i].count;
    p.meanSum[i] = s.phases[i].meanSum;
    p.pixelSum[i] = s.phases[i].pixelSum;
  }
  return p;
}

// The histogram of the textured tiles of one window; its `contrastOk` counts them.
TileBins MergedHistogram(const Context& c, uint32_t row, uint32_t column, uint32_t rows,
                         uint32_t columns) {
  TileBins merged{};
  int32_t weighted[kBins] = {};
  for (uint32_t y = row; y < row + rows; ++y) {
    for (uint32_t x = column; x < column + columns; ++x) {
      const uint32_t t = y * c.tilesX + x;
      if (t >= kMaxTiles || c.tileBins[t].contrastOk == 0) {
        continue;
      }
      const TileBins& h = c.tileBins[t];
      merged.contrastOk += 1;
      for (int j = 0; j < kBins; ++j) {
        merged.weight[j] += h.weight[j];
        merged.samples[j] += h.samples[j];
        weighted[j] = static_cast<int32_t>(static_cast<uint32_t>(weighted[j]) +
                                           static_cast<uint32_t>(h.defocus[j]) * h.samples[j]);
      }
    }
  }
  for (int j = 0; j < kBins; ++j) {
    const auto count = static_cast<int32_t>(merged.samples[j]);
    if (count == 0) {
      continue;
    }
    const int32_t half = static_cast<int32_t>(merged.samples[j] >> 1);
    const int64_t sum = int64_t{weighted[j]} + (weighted[j] >= 0 ? half : -half);
    merged.defocus[j] = static_cast<int32_t>(sum / count);
  }
  return merged;
}

}  // namespace

void NormaliseBins(Context& c) {
  const auto offset = base::SaturatingCast<int64_t>(c.shiftOffset * 4096.0f);
  for (uint32_t t = 0; t < GridTiles(c); ++t) {
    PhaseBin before[kBins];
    std::memcpy(before, c.tileStats[t].bins, sizeof before);
    for (int j = 0; j < kBins; ++j) {
      const BinScale& s = kBinScales[j];
      const PhaseBin& from = before[s.source];
      PhaseBin& to = c.tileStats[t].bins[j];
      // Unsigned arithmetic wraps where the signed sums would overflow; the offset term is
      // rounded after the scale (see pdaf_context.h).
      const uint64_t sumA = from.gradSum << s.gradientShift;
      const uint64_t sumB = (s.negate ? 0 - from.diffSum : from.diffSum) << s.differenceShift;
      const int64_t term = static_cast<int64_t>(sumA * static_cast<uint64_t>(offset) + 2048) >> 12;
      to.weight = from.weight;
      to.gradSum = sumA;
      to.diffSum = sumB - static_cast<uint64_t>(term);
    }
  }
}

void BuildTileHistograms(Context& c) {
  std::memset(c.tileBins, 0, sizeof c.tileBins);
  std::memset(c.phaseSums, 0, sizeof c.phaseSums);
  const float k = c.shiftGain * c.defocusGain;
  for (uint32_t t = 0; t < GridTiles(c); ++t) {
    c.tileBins[t] = Histogram(c, c.tileStats[t], k);
    c.phaseSums[t] = Regrouped(c.tileStats[t]);
  }
}

void BuildFocusMap(Context& c) {
  const uint32_t across = c.tilesX;
  const uint32_t down = c.tilesY;
  for (int level = 0; level < 2; ++level) {
    const int32_t f = c.windowSize[level];
    Estimate* entries = c.output.estimates[level];
    if (f < 1) {
      continue;
    }
    if (f == 1) {
      for (uint32_t t = 0; t < GridTiles(c); ++t) {
        SummarizeTile(c.tileBins[t], entries[t], c.estimatorGain);
      }
      continue;
    }
    const uint32_t fx = std::min<uint32_t>(static_cast<uint32_t>(f), across);
    const uint32_t fy = std::min<uint32_t>(static_cast<uint32_t>(f), down);
    if (fx == 0 || fy == 0) {
      continue;
    }
    for (uint32_t r = 0; r + fy <= down; ++r) {
      for (uint32_t col = 0; col + fx <= across; ++col) {
        const uint32_t t = r * across + col;
        if (t >= kMaxTiles) {
          break;
        }
        SummarizeTile(MergedHistogram(c, r, col, fy, fx), entries[t], c.estimatorGain);
      }
    }
  }
  if (c.pattern > 4) {
    return;
  }
  // Patterns 0 and 2 have two kinds; the others four.
  const int kinds = c.pattern == 0 || c.pattern == 2 ? 2 : 4;
  for (uint32_t t = 0; t < GridTiles(c); ++t) {
    PhaseSums& out = c.output.phaseSums[t];
    const PhaseSums& in = c.phaseSums[t];
    for (int i = 0; i < kinds; ++i) {
      out.count[i] = in.count[i];
      out.meanSum[i] = in.meanSum[i];
      out.pixelSum[i] = in.pixelSum[i];
    }
  }
}

}  // namespace irisk::PDAF::PixelEngine
