// Correlation per tile. Every band record is screened on its own (contrast against the sensor's
// noise, and a clear correlation peak); then each tile merges the records of a square window of
// tiles around it, fits one peak over the merged sums and turns its disparity into a defocus. A
// tile is accepted when the peak is confident enough for the contrast behind it: the contrast
// required falls linearly from `tileContrastHigh` just above `tileMinConfidence` to
// `tileContrastLow` at confidence 1.
#include <algorithm>
#include <cmath>

#include "base/arithmetic.h"
#include "irisk/pdaf/engine/band_stage.h"
#include "irisk/pdaf/engine/stage3.h"

namespace irisk::PDAF::PixelEngine {
namespace {

constexpr uint32_t kUnshifted = 8;  // the record's entry of shift 0

uint32_t Directions(const Context& c) {
  return c.pattern == 1 || c.pattern == 3 || c.pattern == 4 ? 2 : 1;
}

void AddRecord(const CorrelationRecord& from, CorrelationRecord& into) {
  for (uint32_t k = 0; k < kShifts; ++k) {
    const ShiftMoments& f = from.moments[k];
    ShiftMoments& t = into.moments[k];
    t.sumA += f.sumA;
    t.sumAA += f.sumAA;
    t.sumB += f.sumB;
    t.sumAB += f.sumAB;
    t.sumBB += f.sumBB;
  }
  into.count += from.count;
}

// What the window around one tile merges, direction by direction.
struct TileWindow {
  CorrelationRecord merged{};
  uint32_t contrast = 0;

  // Direction 0 keeps its bands by tile row and its windows by tile column; direction 1 the
  // other way round.
  void Add(const Context& c, uint32_t direction, uint32_t bandRow, uint32_t column) {
    const BandPlan& plan = c.lineFilter[direction];
    const uint16_t cycle = static_cast<uint16_t>(plan.segments);
    const uint16_t bands = static_cast<uint16_t>(plan.blockCount);
    const uint16_t perBand = static_cast<uint16_t>(plan.windows);
    if (column >= perBand) {
      return;
    }
    const uint32_t end = std::min<uint32_t>((bandRow + 1) * cycle, bands);
    for (uint32_t b = bandRow * cycle; b < end; ++b) {
      const uint32_t index = perBand * b + column;
      if (index >= kMaxCorrelationEntries) {
        return;
      }
      const CorrelationRecord& r = c.correlation[direction][index];
      if (r.valid == 1 || c.requireValidEntries == 0) {
        AddRecord(r, merged);
        contrast += NoiseContrast(r, static_cast<float>(c.contrastWeight), c.varianceNorm);
      }
    }
  }
};

}  // namespace

uint32_t GridTiles(const Context& c) {
  return std::min<uint32_t>(uint32_t{c.tilesX} * c.tilesY, kMaxTiles);
}

uint32_t NoiseContrast(const CorrelationRecord& record, float scale, int32_t noiseGain) {
  const ShiftMoments& m = record.moments[kUnshifted];
  const float n = static_cast<float>(record.count);
  const float d = record.count == 0 ? 1.0f : n;
  const float meanL = m.sumA / d;
  const float meanR = m.sumB / d;
  const float totalL = meanL * n;
  const float totalR = meanR * n;
  float denomL = totalL * static_cast<float>(noiseGain);
  float denomR = totalR * static_cast<float>(noiseGain);
  if (denomL == 0) {
    denomL = 1;
  }
  if (denomR == 0) {
    denomR = 1;
  }
  const float q = (m.sumAA - meanL * totalL) / denomL + (m.sumBB - meanR * totalR) / denomR;
  const float contrast = scale * q;
  return contrast < 0 ? 0 : base::SaturatingCast<uint32_t>(contrast);
}

void ScreenBandResults(Context& c) {
  for (uint32_t d = 0; d < Directions(c); ++d) {
    const BandPlan& plan = c.lineFilter[d];
    if (plan.blockCount == 0 || plan.windows == 0) {
      continue;
    }
    const uint64_t records =
        std::min<uint64_t>(uint64_t{plan.blockCount} * plan.windows, kMaxCorrelationEntries);
    for (uint32_t i = 0; i < records; ++i) {
      CorrelationRecord& r = c.correlation[d][i];
      r.contrast = NoiseContrast(r, 65536.0f, c.varianceNorm);
      FitCorrelationPeak(c, r, &r.shift, &r.confidence);
      if (r.confidence >= c.entryMinConfidence && r.contrast >= c.entryMinContrast) {
        r.valid = 1;
      }
    }
  }
}

void CorrelateTiles(Context& c) {
  c.estimatorOption = 0;
  const int32_t h = c.tileWindow / 2;
  const uint32_t upsample = c.lineFilter[0].upsample;
  const float pitch =
      upsample == 0 || c.pattern > 4 ? 0.0f : static_cast<float>((8 / upsample) >> 1);
  const float gainStep = static_cast<float>(c.tileContrastHigh - c.tileContrastLow);
  const float confidenceFloor = c.tileMinConfidence;
  const float span = confidenceFloor == 1.0f ? 1.0f : 1.0f - confidenceFloor;
  const int32_t across = c.tilesX;
  const int32_t down = c.tilesY;
  for (int32_t ty = 0; ty < down; ++ty) {
    for (int32_t tx = 0; tx < across; ++tx) {
      const uint32_t t = static_cast<uint32_t>(ty * across + tx);
      if (t >= kMaxTiles) {
        return;
      }
      TileWindow window;
      for (int32_t y = std::max(ty - h, 0); y <= std::min(ty + h, down - 1); ++y) {
        for (int32_t x = std::max(tx - h, 0); x <= std::min(tx + h, across - 1); ++x) {
          for (uint32_t d = 0; d < Directions(c); ++d) {
            window.Add(c, d, static_cast<uint32_t>(d == 0 ? y : x),
                       static_cast<uint32_t>(d == 0 ? x : y));
          }
        }
      }
      float disparity = 0;
      float confidence = 0;
      FitCorrelationPeak(c, window.merged, &disparity, &confidence);
      const uint32_t drop = base::SaturatingCast<uint32_t>(
          std::floor((confidence - confidenceFloor) * gainStep / span));
      const bool rejected =
          confidence <= confidenceFloor || window.contrast <= c.tileContrastHigh - drop;
      Measurement& m = c.output.results[t].correlation;
      m = Measurement{};
      m.a = base::SaturatingCast<uint32_t>(confidence * 1000.0f);
      m.b = rejected ? 0 : window.contrast;
      m.defocus = c.defocusGain * (c.shiftGain * (disparity * pitch - c.shiftOffset));
      m.status = rejected ? kStatusRejected : kStatusAccepted;
    }
  }
}

}  // namespace irisk::PDAF::PixelEngine
