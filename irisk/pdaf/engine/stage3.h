// The kernel's last stage: the tile statistics of the first pass and the correlation records of
// the band stage become the output record. In order: the screening of every correlation record
// and one correlation defocus per tile; the tile histograms; the two focus-map levels and the
// kind totals; the flare level; the histogram defocus of every tile with its flags, and its blend
// with the correlation defocus. The mini-map brightness follows.
#pragma once

#include <cstdint>

#include "irisk/abi/pdaf_context.h"

namespace irisk::PDAF::PixelEngine {

/// Runs the whole stage over the context's grid.
void RunStage3(Context& context);

/// Tiles of the grid that the context's arrays hold (at most 128).
uint32_t GridTiles(const Context& context);

/// Noise-normalised contrast of a record's unshifted pair: `scale` times the sum of both signals'
/// variance-to-mean ratios over the noise gain, 0 when negative.
uint32_t NoiseContrast(const CorrelationRecord& record, float scale, int32_t noiseGain);

/// Screening of every correlation record, then one correlation measurement per tile from the
/// records of a window of tiles around it.
void ScreenBandResults(Context& context);
void CorrelateTiles(Context& context);

/// Puts the 14 phase bins of every tile on one scale with the disparity offset removed, then
/// condenses them into tile histograms and regrouped kind sums.
void NormaliseBins(Context& context);
void BuildTileHistograms(Context& context);

/// The two focus-map levels and the copy of the kind sums into the output.
void BuildFocusMap(Context& context);

/// Gain-error percentiles and the frame's flare level.
void MeasureFlare(Context& context);

/// Histogram results of every tile, then their blend with the correlation results.
void FillTileResults(Context& context);
void BlendTileResults(Context& context);

/// One focus-map entry from one histogram.
void SummarizeTile(const TileHistogram& histogram, FocusMapEntry& entry, float focusMapBlend);

/// How far the two sample sums of a tile's kinds disagree; -1 when no kind has enough samples or
/// the mode is above 4.
float TileGainDeviation(uint32_t patternMode, const KindTotals& totals);

/// Ascending order of floats: 1 when a > b, -1 when a < b, 0 when equal or unordered.
int CompareFloats(const float* a, const float* b);

/// The value of an 8-point curve at `x`, linear between points, held at its ends.
float CurveValue(const TuningPoint points[8], float x);

}  // namespace irisk::PDAF::PixelEngine
