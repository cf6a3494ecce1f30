// The HPP grid kernel. Per cell:
// - the composite tone curve T = output(gain(mid(cell(v)))) is sampled at the input curve's nodes,
//   up to the knee where it reaches 93% of its end value;
// - the samples are thinned to those where T has risen by a visible step (1/256 of the range),
//   and resampled on a regular grid G with a margin of 32 nodes each side;
// - the slope of G over 64 nodes, weighted by a factor that falls with the frame's gain, is read
//   at the output levels 0, 1024, ..., 65536 and tapered off towards the curve's end.

#include "irisk/records/coefficients/hpp_grid.h"

#include <algorithm>
#include <cmath>

#include "base/arithmetic.h"
#include "irisk/records/coefficients/AlgoMiscWexa.h"
#include "irisk/records/coefficients/gain_nodes.h"

namespace irisk {
namespace {

constexpr int kNodes = 257;      // of the tone curves: 0, 256, ..., 65536
constexpr int kGrid = 321;       // G: positions -8192, -7936, ..., 73728
constexpr int kGridMargin = 32;  // nodes of G before position 0
constexpr int kSlopeSpan = 64;   // nodes of G over which a slope is taken

// The detail factor at the gain nodes, per unit of level.
constexpr float kSlopeRow[5] = {5.4f / 65536, 4.0f / 65536, 2.6f / 65536, 1.2f / 65536,
                                1.2f / 65536};

int Ceil(float v) { return base::SaturatingCast<int>(std::ceil(v)); }

struct sCurves {
  float input[kNodes];
  float mid[kNodes];
  float output[kNodes];
  float gain;         // applied between the mid and the output curves
  bool applyGain;     // and then clamped to 0..65535
  float slopeFactor;  // per unit of level, from the frame's gain
};

// A 257-node curve at v, its first and last segments extended.
float NodeCurve(const float* a, float v) {
  const int c = Ceil(v);
  const int j = c <= 256 ? 1 : std::min((c - 1) / 256 + 1, kNodes - 1);
  return a[j - 1] + (a[j] - a[j - 1]) * (v - 256.0f * (j - 1)) / 256;
}

// A cell's 65-node curve (0, 1024, ..., 65536) at v, its last segment extended.
float CellCurve(const float* cell, float v) {
  const int j = std::clamp((static_cast<int64_t>(Ceil(v)) + 1023) >> 10, int64_t{1},
                           int64_t{kHppCellEntries - 1});
  return cell[j - 1] + (cell[j] - cell[j - 1]) * (v - 1024.0f * (j - 1)) / 1024;
}

// T at kLanes values at once, one stage of the composite after another.
template <int kLanes>
void Compose(const sCurves& curves, const float* cell, float (&v)[kLanes]) {
  for (float& x : v) {
    x = CellCurve(cell, x);
  }
  for (float& x : v) {
    x = NodeCurve(curves.mid, x);
  }
  if (curves.applyGain) {
    for (float& x : v) {
      x = std::clamp(x * curves.gain, 0.0f, 65535.0f);
    }
  }
  for (float& x : v) {
    x = NodeCurve(curves.output, x);
  }
}

float ComposeOne(const sCurves& curves, const float* cell, float input) {
  float v[1] = {input};
  Compose(curves, cell, v);
  return v[0];
}

// F[k] = T(input[k]) from k = 0 until F reaches 93% of its end value; returns that k (256 when it
// never does).
template <int kLanes>
int SampleToKnee(const sCurves& curves, const float* cell, float end, float* f) {
  const float knee = 0.93f * end;
  for (int k = 0; k < kNodes; k += kLanes) {
    float v[kLanes];
    for (int l = 0; l < kLanes; ++l) {
      v[l] = curves.input[std::min(k + l, kNodes - 1)];
    }
    Compose(curves, cell, v);
    for (int l = 0; l < kLanes && k + l < kNodes; ++l) {
      f[k + l] = v[l];
      if (v[l] >= knee) {
        return k + l;
      }
    }
  }
  return kNodes - 1;
}

// The thinned points of F between start and the knee, resampled at the positions of G.
void ResampleThinned(const float* f, int start, int knee, float* g) {
  float xs[kNodes];
  float ys[kNodes];
  int points = 0;
  xs[points] = 256.0f * start;
  ys[points++] = f[start];
  for (int k = start + 1; k <= knee; ++k) {
    if (std::round(f[k] / 256) > std::round(f[k - 1] / 256)) {
      xs[points] = 256.0f * k;
      ys[points++] = f[k];
    }
  }
  if (points == 1) {
    std::fill(g, g + kGrid, ys[0]);
    return;
  }
  int j = 1;
  for (int i = 0; i < kGrid; ++i) {
    const float q = -8192.0f + 256.0f * i;
    while (j < points - 1 && q > xs[j]) {
      ++j;
    }
    g[i] = ys[j - 1] + (ys[j] - ys[j - 1]) * (q - xs[j - 1]) / (xs[j] - xs[j - 1]);
  }
}

// (target - a) / (b - a), or 0 across a flat stretch.
float Fraction(float target, float a, float b) { return b == a ? 0 : (target - a) / (b - a); }

// The slope at the output levels 1024 j: found on G from where it reaches the level, and past
// G's end level along the last slope.
void SlopesAtLevels(const float* g, float factor, float* o) {
  float d[kNodes];
  for (int t = 0; t < kNodes; ++t) {
    d[t] = factor * (g[t + kSlopeSpan] - g[t]);
  }
  const int last = kGridMargin + kNodes - 1;  // G at position 65536
  const int count =
      std::clamp(base::SaturatingCast<int>(g[last] / 1024), -1, kHppCellEntries - 1) + 1;
  int i = 1;
  for (int j = 0; j < count; ++j) {
    const float level = 1024.0f * j;
    while (i < kNodes - 1 && !(g[kGridMargin + i] >= level)) {
      ++i;
    }
    const float u = Fraction(level, g[kGridMargin + i - 1], g[kGridMargin + i]);
    o[j] = d[i - 1] + u * (d[i] - d[i - 1]);
  }
  for (int j = count; j < kHppCellEntries; ++j) {
    const float u = Fraction(1024.0f * j, g[last - 1], g[last]);
    o[j] = d[kNodes - 2] + u * (d[kNodes - 1] - d[kNodes - 2]);
  }
}

// Tapers the slopes off over the last levels below the curve's end, the sooner the higher the
// gain, to at least 1% of their value.
void RollOff(int endLevel, float gain, float* o) {
  if (endLevel < 1 || endLevel > kHppCellEntries - 2) {
    return;
  }
  const int r0 = base::SaturatingCast<int>((endLevel + 2) / std::sqrt(gain) + 0.5f - 2);
  if (r0 < 1 || r0 > endLevel) {
    return;
  }
  for (int k = r0; k <= endLevel; ++k) {
    const float taper = 1 - static_cast<float>(k - r0 + 1) / static_cast<float>(endLevel + 2 - r0);
    o[k] *= std::max(taper, 0.01f);
  }
}

// Levels between the curve's start and end are written in 1/1024 of the slope, the rest in
// 1/10.24: outside the curve's range the detail is all but off.
void WriteCell(const float* o, float start, int endLevel, uint16_t* out) {
  const int lo = std::clamp(base::SaturatingCast<int>(start / 1024), 0, kHppCellEntries);
  for (int j = 0; j < kHppCellEntries; ++j) {
    const bool inRange = endLevel >= 1 && lo <= endLevel && j >= lo && j <= endLevel;
    const float scale = inRange ? 1024.0f : 10.24f;
    const uint32_t entry = base::SaturatingCast<uint32_t>(std::max(o[j], 0.0f) * scale + 0.5f);
    out[j] = static_cast<uint16_t>(std::min<uint32_t>(entry, 65535));
  }
}

template <int kLanes>
void ComputeCell(const sCurves& curves, const float* cell, uint16_t* out) {
  const float end = ComposeOne(curves, cell, curves.input[kNodes - 1]);
  float f[kNodes];
  const int knee = SampleToKnee<kLanes>(curves, cell, end, f);
  const int start = std::max(base::SaturatingCast<int>((knee + 1) / 12.0f + 0.5f) - 1, 0);
  float g[kGrid];
  ResampleThinned(f, start, knee, g);
  float o[kHppCellEntries];
  SlopesAtLevels(g, curves.slopeFactor, o);
  const int endLevel = base::SaturatingCast<int>(end / 1024);
  RollOff(endLevel, curves.gain, o);
  WriteCell(o, f[0], endLevel, out);
}

}  // namespace

template <int kLanes>
void AccelerateVE_hpp_compute(uint16_t* out, int outStride, const uint16_t* cells, int cellsStride,
                              const uint32_t* midCurve, const uint32_t* inputCurve,
                              const uint32_t* outputCurve, bool wide, float frameGain,
                              float toneGain, bool useGrid) {
  sCurves curves;
  const float inputScale = toneGain < 1 ? toneGain : 1;
  for (int k = 0; k < kNodes; ++k) {
    curves.input[k] = static_cast<float>(inputCurve[k]) * inputScale;
    curves.mid[k] = static_cast<float>(midCurve[k]);
    curves.output[k] = static_cast<float>(outputCurve[k]);
  }
  curves.gain = toneGain < 1 ? 1 : toneGain;
  curves.applyGain = toneGain > 1;
  curves.slopeFactor = GainNodeInterpolate(kSlopeRow, frameGain);

  const int recordStride = wide ? 92 : kHppCellEntries;
  float cell[kHppCellEntries];
  if (!useGrid) {
    for (int k = 0; k < kHppCellEntries; ++k) {
      cell[k] = 1024.0f * k;
    }
    ComputeCell<kLanes>(curves, cell, out);
  }
  for (int row = 0; row < kHppCellsDown; ++row) {
    for (int column = 0; column < kHppCellsAcross; ++column) {
      uint16_t* table = out + row * outStride + column * kHppCellEntries;
      if (!useGrid) {
        if (table != out) {
          std::copy(out, out + kHppCellEntries, table);
        }
        continue;
      }
      const uint16_t* record = cells + row * cellsStride + column * recordStride;
      std::copy(record, record + kHppCellEntries, cell);
      ComputeCell<kLanes>(curves, cell, table);
    }
  }
}

template void AccelerateVE_hpp_compute<1>(uint16_t*, int, const uint16_t*, int, const uint32_t*,
                                          const uint32_t*, const uint32_t*, bool, float, float,
                                          bool);
template void AccelerateVE_hpp_compute<4>(uint16_t*, int, const uint16_t*, int, const uint32_t*,
                                          const uint32_t*, const uint32_t*, bool, float, float,
                                          bool);

namespace {

// The tone gain that the kernel takes: 1.0 or the configured 4.12 gain, at least 1/255.
float ToneGain(const AlgoMisc::sCalcHPPGridLutConfig& config) {
  const float gain = config.unityGain ? 1.0f : config.gainQ12 / 4096.0f;
  return std::max(gain, 1 / 255.0f);
}

template <int kLanes>
void GridLut(const AlgoMisc::sCalcHPPGridLutConfig& config, int outStride, uint16_t* out,
             float frameGain, bool useGrid) {
  AccelerateVE_hpp_compute<kLanes>(out, outStride >> 1, config.cells,
                                   static_cast<int>(config.cellsStride >> 1), config.midCurve,
                                   config.inputCurve, config.outputCurve, config.wideCells != 0,
                                   frameGain, ToneGain(config), useGrid);
}

}  // namespace

// The base form takes one level at a time. It gives the same tables as the generation-12 form;
// the two fields that only it would read (`auxCurve`, `wideOutput`) have no use here.
void AlgoMisc::CalcHPPGridLut(const sCalcHPPGridLutConfig* config, int outStride, uint16_t* out,
                              uint16_t*, float frameGain, bool useGrid, bool) {
  GridLut<1>(*config, outStride, out, frameGain, useGrid);
}

void AlgoMiscWexa::CalcHPPGridLut(const sCalcHPPGridLutConfig* config, int outStride, uint16_t* out,
                                  uint16_t*, float frameGain, bool useGrid, bool) {
  GridLut<4>(*config, outStride, out, frameGain, useGrid);
}

}  // namespace irisk
