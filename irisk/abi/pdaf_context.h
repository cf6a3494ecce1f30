// The phase-detection pixel engine's job record, `PDAF::PixelEngine::Context`: one chunk of one
// focus region, its settings, the engine's working sums and its results. It lives at byte 512 of
// a 520,704-byte update buffer in shared memory. For remote processing the firmware sends the
// whole record (520,076 bytes) as one buffer of request 14, 15 or 17; the host runs the engine and
// writes only `output` (17,448 bytes at 469,796), which the firmware then invalidates and reads.
// Every offset, width and pad byte below is therefore a wire format. Little-endian; pad bytes carry
// nothing and may hold any value.
//
// One reading of the engine, shared by the firmware's kernel and the host's.
//
// Names. The record's own fields keep the names of its layout table. The engine's routines and
// their cursors are known in two vocabularies; this is the one map between them (layout name ->
// routine-side name):
//   useNeon -> useVector, pattern -> patternMode, cropWidth/cropHeight -> cellsAcross/cellRows,
//   tileWidth/tileHeight -> tileCellsAcross/tileCellRows, tilesX/tilesY -> tilesAcross/tilesDown,
//   Geometry::AFE phaseUpper/phaseLower -> primaryKind/secondaryKind,
//   fpcStrideA/fpcStrideB -> fpcStrideEven/fpcStrideOdd,
//   LineFilter -> BandPlan (segments -> bandCycle, segmentLength -> bandRows,
//   blockCount -> bandCount, margin/span/windowLength/windows ->
//   windowStart/windowLimit/windowStep/resultsPerBand),
//   weightShift -> gainShift, binCountScale -> binUnit, windowSize -> focusMapBinning,
//   estimatorGain -> focusMapBlend, ignoreStatus -> paintOverride, contrastClasses -> TextureStep,
//   preference -> focusMapMergeMethod, lowContrastCheck/rangeCheck -> flagEmpty/flagOutOfRange,
//   rangeMin/rangeMax -> lensMin/lensMax, noiseTest -> WeightCheck, gainErrorCheck/Limit/
//   LimitFlare -> flareCheck/flareThreshold/flareThresholdFlared,
//   correlationEnable -> bandStageEnabled, shiftMin/shiftLimit -> minShift/maxShift,
//   varianceNorm -> noiseGain, saturationCheck -> saturationLimitEnabled,
//   estimatorOption -> peakChecks, estimatorLimits -> sidePeakTolerance, sidePeakMargin,
//   flatTolerance, minPeakRange, contrastWeight -> contrastScale,
//   requireValidEntries -> screenBandResults, entryMinContrast/entryMinConfidence ->
//   minContrast/minConfidence, tileContrastHigh/tileContrastLow -> contrastAtFloor/contrastAtPeak,
//   tileMinConfidence -> confidenceFloor, shiftOffset/shiftGain/defocusGain ->
//   disparityOffset/defocusGain/defocusScale (note: the routine side's `defocusGain` is the
//   layout's `shiftGain` at 292, and its `defocusScale` the layout's `defocusGain` at 296),
//   miniMap* -> map* (the routine side's `mapStride` is `miniMapStride` at 264, not the shift
//   map's `mapStride` at 252), miniMapLow/High -> mapBlack/mapWhite.
//   TileStats -> TileAccumulator (bins -> phaseBins, gradSum/diffSum -> sumA/sumB,
//   phases{count, meanSum, pixelSum} -> kindStats{count, sumValue, sumReference},
//   count/meanSum/meanSumSq -> cellCount/cellSum/cellSumSq), CorrelationEntry -> CorrelationRecord
//   (moments -> shiftSums, count -> sampleCount, shift -> disparity), TileBins -> TileHistogram
//   (weight/samples/defocus/contrastOk -> binTotal/binCount/binDefocus/textured),
//   Estimate -> FocusMapEntry (samples -> weight, shift16 -> defocus, contrastOk -> tileCount),
//   PhaseSums -> KindTotals, Output estimates/phaseSums/results -> focusMap/kindTotals/tiles,
//   Measurement focusEngine {a, b, defocus, c, d, status} -> {strength, weight, defocus,
//   gainError, blendWeight, flags}, Measurement correlation {a, b, defocus, status} ->
//   {corrConfidence, corrContrast, corrDefocus, corrFlags}, TileResult.weight -> brightness,
//   Output::Flare values/percentileValues/percentiles -> gainErrors/percentiles/percentRanks (the
//   layout's `percentiles` are the ranks), FlareSettings flareEnable/flarePercentiles/
//   flareThresholds -> flareDetection/flarePercentRanks/flareLevelThresholds,
//   NoiseTest minSamples -> minWeight, miniMapValid -> mapEnabled, miniMapTileX/Y ->
//   mapOriginX/Y, miniMapTileWidth/Height -> mapStepX/Y, miniMap -> mapPixels,
//   lineBuffers kProfileA/kProfileB/kSaturationCounts/kWorkA/kWorkB -> bandLineA/bandLineB/
//   bandLineC/bandWorkA/bandWorkB, the settings from `correlationEnable` on -> bandParams,
//   PhaseStat -> KindStat, ShiftMoments {sumA, sumAA, sumB, sumAB, sumBB} -> ShiftSums
//   {sumL, sumLL, sumR, sumLR, sumRR}.
//   In the stream cursors the phase/row/countdown of a line stream are kind/phase/slowRows.
//   Routines: InitStreamsFpcAfe/InitStreamsAfe -> InitCursors/InitAfeCursors (AfeLineStream ->
//   StreamCursor), AccumulateLineFpcAfe(TwoSite) -> AccumulateRow(Wide), AccumulateLineAfe(TwoSite)
//   -> AccumulateAfeRow(Wide), ReadRowProfilesFpc/ReadColumnProfilesFpc -> GatherBand/
//   GatherColumnBand, ReadRowProfilesAfe/ReadColumnProfilesAfe -> GatherAfeBand/
//   GatherAfeColumnBand, CorrelateSubBlock -> ProcessBand, EstimateCorrelation ->
//   FitCorrelationPeak, EstimateBins -> SummarizeTile, GetGainError -> TileGainDeviation,
//   CompareFloat -> CompareFloats, ApplyMiniMap -> ProjectMiniMap.
//
// Numbers that the two readings give differently, settled once for both ends:
//  (a) Bin rescaling. The disparity-offset term is rounded after the scale:
//      sumB' = sign * sumB * 2^u - ((sumA' * o + 2048) >> 12), with sumA' = sumA * 2^s and
//      o = trunc(shiftOffset * 4096). It keeps: gradSum 1, diffSum 0, offset 0.5 in bin 4 ->
//      sumA' 64, sumB' -32 (rounding before the scale would give -64); and offset 0.25 with
//      sumA 1000 in bin 7 -> an offset term of 16000 = 64 * 250, which both readings agree on.
//  (b) Column bands order A and B per entry: entry y holds the even kind's pixel in A when
//      (first kind + y) is even, else the two swap. In modes 1 and 3 the secondary line's kind
//      flips from row to row, so a single order for the whole band would mix both pixels of a
//      pair into one profile every other row. Keeps: kind 0, rows 0/1 -> A = own, A = partner.
//      Row bands order each position the same way by the kind of its cell in the band's first
//      row: along a primary row the kind flips from cell to cell (restarting at stream 1's first
//      cell), so position p holds the even kind's pixel in A when (first kind + p) is even.
//  (c) FPC+AFE in pattern mode 4 moves its cursors as modes 1 and 3 do: the secondary FPC cursor
//      starts at the chunk's first site, the primary one `fpcStrideA` bytes later, and both step
//      `fpcStrideA` + `fpcStrideB` bytes per cell row. Without this every row and every band
//      would re-read the window's first row. Its column bands have no profile reader and are
//      correlated from cleared lines.
//  (d) A shift-map tile's `a` is the number of samples kept from its window (n), not a per-tile
//      sum. Keeps: a window of 30 samples in one bin -> a = 30, b = 16383, status 160.
//  (e) The bin weight's square root is sqrtf(total / 1024), correctly rounded on both ends,
//      not powf(x, 0.5). Keeps: total 256 -> 0.5, total 4096 -> 1 (clamped).
//  (f) The entries keep the flare values that the channel put into `output.flare` before the
//      job (gain errors of the region's tiles outside the chunk), at most 128, and the engine
//      appends its own after them. Keeps: 3 values in, 5 tiles with a gain error -> count 8,
//      percentiles over all 8.
//  Also: the vector forms of the first pass follow the scalar rule in their corners: a site with
//  flag bit 0 set goes to the phase sums whatever its count, the second input of a dual line
//  restarts from its own stream's phase, and a gradient or difference magnitude of 4096 saturates
//  (G 32767, or 16383 for classes 6 and 7; D 32767) in both forms instead of wrapping to 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/layout.h"
#include "irisk/abi/back_channel.h"

namespace irisk {
namespace PDAF {
namespace PixelEngine {

inline constexpr uint32_t kContextVersion = 272;
inline constexpr uint32_t kMaxTiles = 128;
inline constexpr uint32_t kMaxCorrelationEntries = 512;  // per direction
inline constexpr uint32_t kLineBufferBytes = 32768;
inline constexpr uint32_t kMiniMapBytes = 6144;
inline constexpr uint32_t kMaxFlareValues = 128;
inline constexpr uint32_t kShifts = 17;  // shift slots of a correlation entry; 16 are filled
inline constexpr uint16_t kNoShiftSample = 16383;   // a shift-map site without a measurement
inline constexpr uint16_t kMissingSample = 0xFFFF;  // a missing sample of a profile or band line

/// Which planes a job carries.
enum InputType : uint32_t {
  kInputFpcAfe = 0,      // "FPC+AFE": one FPC and one AFE plane
  kInputFpcAfeDual = 1,  // "FPC+AFE-DUAL": two of each, the second pair the right part of a line
  kInputAfe = 2,         // "AFE": one AFE plane
  kInputAfeDual = 3,     // "AFE-DUAL": two AFE planes
  kInputShiftMap = 4,    // "SHIFTMAP": a map of measured shifts
};

/// The input type's name, as the trace lines print it.
constexpr const char* InputTypeName(uint32_t type) {
  constexpr const char* kNames[] = {"FPC+AFE", "FPC+AFE-DUAL", "AFE", "AFE-DUAL", "SHIFTMAP"};
  return type < 5 ? kNames[type] : "?";
}

/// The remote procedures that process one job on the host, by the number of input planes.
enum RemoteProcedure : uint32_t {
  kProcedureOnePlane = 14,    // inputs "AFE" and "SHIFTMAP"
  kProcedureTwoPlanes = 15,   // "FPC+AFE" and "AFE-DUAL"
  kProcedureFourPlanes = 17,  // "FPC+AFE-DUAL"
};

/// A request's buffers: the input planes in the order of the entry that takes them (flag 1), then
/// the context (the update buffer + 512, 520,076 bytes, flag 0).
inline constexpr uint32_t kPlaneBufferFlag = 1;
inline constexpr uint32_t kContextBufferFlag = 0;

// The planes, as the engine reads them. Sizes are a plane's `width` x `height` cells (its
// GeometryAFE); positions in cells, samples little-endian 16-bit.
//  - AFE plane of "AFE"/"AFE-DUAL": one AfeSample per cell (patterns 0, 1, 3) or two, the first
//    and the second site of the cell (patterns 2, 4). Pattern 2 has one line per cell row; the
//    others 2 x `height` lines: pattern 0 two consecutive lines per cell row, patterns 1, 3 and 4
//    two interleaved sub-images of `height` rows with a lag D of 2, 3 and 1: primary (upper) row r
//    on line r while r <= D, then 2r - D; secondary (lower) row r on line 2r + D + 1 while that is
//    below `height` + r, then `height` + r. Lines are `width` cells apart.
//  - AFE plane of "FPC+AFE"/"FPC+AFE-DUAL": the same lines of three-word samples (words 0-2 of an
//    AfeSample; six words for patterns 2 and 4, of which the second three are read).
//  - FPC plane: per site {pixel, mean} (two samples; four for the two sites of patterns 2 and 4).
//    The window's first site lies `fpcOffset` bytes in; patterns 0 and 2 step a line by
//    `fpcStrideA` after an even row counter and `fpcStrideB` after an odd one; patterns 1, 3 and 4
//    step a cell row by their sum, the leading line (primary for 1, secondary for 3 and 4) first
//    and the other `fpcStrideA` bytes after it.
//  - Shift map: u16 samples, `mapStride` bytes per row; 16383 is a site without a measurement.
// A dual input's second plane continues every line of the first. The first pass walks cells
// 0 ... `cropWidth` - 1 of each line (the first plane's window columns, then the second's), a new
// tile every `tileWidth` cells and a new tile row every `tileHeight` cell rows.

/// The host's answer to a remote procedure.
using irisk::RemoteStatus;
using enum irisk::eCIspCmdBackChannelGenericRemoteProcedureExeStatus;

/// Result status bits of a `Measurement`.
enum MeasurementStatus : uint8_t {
  kStatusLowContrast = 0x01,    // brightness variation too low (no textured tile)
  kStatusNoCorrelation = 0x02,  // dropped for lack of correlation support
  kStatusOutOfRange = 0x04,     // target lens position outside the lens range
  kStatusNoise = 0x08,          // weight too small for its strength
  kStatusGainError = 0x10,      // gain error at or above the limit
  kStatusValid = 0x20,
  kStatusLevelShift = 6,  // bits 6-7: window-size index; 2 for shift-map and correlation
  kStatusMeasured = 0x80,
  kStatusAccepted = 0xA0,  // shift-map and correlation results: measured, valid
  kStatusRejected = 0x88,  // measured, not valid
};

/// One focus-engine sample of an AFE plane (8 bytes, four little-endian words per site; the
/// FPC+AFE inputs carry only the first three). The site's mean value M is not stored: it is
/// `pixel` + `diff` or `pixel` - `diff` by the site's kind, modulo 65536.
struct AfeSample {
  uint16_t word[4];

  bool toPhaseSums() const { return (word[0] & 1) != 0; }             // flag bit 0
  bool toPhaseSumsBelowClass6() const { return (word[0] & 2) != 0; }  // flag bit 1
  bool excluded() const { return (word[0] & 4) != 0; }                // flag bit 2: brightness only
  int32_t diff() const { return static_cast<int16_t>(word[0]) >> 3; }  // signed 13 bits
  uint32_t gradClass() const { return word[1] & 7u; }
  int32_t grad() const { return static_cast<int16_t>(word[1]) >> 3; }  // signed 13 bits
  uint32_t countM1() const { return word[2] & 15u; }    // the site weighs countM1 + 1
  uint32_t confidence() const { return word[2] >> 4; }  // 12 bits
  uint16_t pixel() const { return word[3]; }
};
ASSERT_SIZE(AfeSample, 8);

/// Where one input plane's sites of the chunk lie (48 bytes, one per plane). Units are cells
/// (focus-pixel columns and rows) of that plane; an empty window means the plane is absent.
struct GeometryAFE {
  uint32_t width;   // plane width
  uint32_t height;  // plane height in cell rows
  uint32_t x0;      // the chunk's window, end exclusive
  uint32_t y0;
  uint32_t x1;
  uint32_t y1;
  int32_t phaseUpper;   // kind 0-3 of the window's first primary (upper) cell, -1: none
  int32_t phaseLower;   // kind of the first secondary (lower) cell, -1: none
  uint32_t frameValue;  // copied from the frame; not read by the engine
  uint32_t fpcOffset;   // bytes from the FPC plane to the window's first site
  uint32_t fpcStrideA;  // FPC bytes after a line with an even row counter
  uint32_t fpcStrideB;  // FPC bytes after a line with an odd row counter
};
ASSERT_OFFSET(GeometryAFE, phaseUpper, 24);
ASSERT_OFFSET(GeometryAFE, fpcStrideB, 44);
ASSERT_SIZE(GeometryAFE, 48);
namespace Geometry {
using AFE = GeometryAFE;
}

/// How one direction is cut into sub-blocks (bands) and correlation windows (56 bytes).
/// Direction 0 runs along rows, direction 1 along columns; an unused direction is zero.
struct LineFilter {
  uint32_t segments;          // sub-blocks per tile, 1-4; 0: direction not used
  uint32_t minLength;         // shortest sub-block
  uint32_t segmentLength[4];  // lines of each sub-block of a tile (low 16 bits)
  uint32_t blockCount;        // sub-blocks along the whole chunk
  uint32_t lineLength;        // samples of a line (the chunk across the direction)
  uint32_t upsample;          // 1, 2 or 4
  uint32_t upLength;          // upsample * (lineLength - 1) + 1
  uint32_t margin;            // first interpolated sample of window 0
  uint32_t span;              // end of the usable interpolated line
  uint32_t windowLength;      // interpolated samples of one window
  uint32_t windows;           // correlation windows (entries) per sub-block
};
ASSERT_OFFSET(LineFilter, blockCount, 24);
ASSERT_OFFSET(LineFilter, windows, 52);
ASSERT_SIZE(LineFilter, 56);
using BandPlan = LineFilter;

/// {limit, threshold} of the bin-contrast test; limit 65535 means no limit.
struct ContrastClass {
  uint16_t limit;
  int16_t threshold;
};
ASSERT_SIZE(ContrastClass, 4);

/// The signal-to-noise test of one bin-estimate size.
struct NoiseTest {
  uint32_t enabled;
  uint32_t strengthDivisor;
  uint32_t requiredGain;  // 8 fractional bits
  uint32_t minSamples;    // samples that pass the test whatever the strength
  uint32_t minStrength;   // strength that passes it whatever the samples
};
ASSERT_SIZE(NoiseTest, 20);

struct TuningPoint {
  float x;
  float y;
};
ASSERT_SIZE(TuningPoint, 8);

/// The sensor descriptor's 196-byte tuning block: how the focus-engine defocus is fused with the
/// correlation's.
struct SensorTuning {
  uint8_t blendEnabled;
  uint8_t blendNeedsCorrelation;  // the set-up's gain flag
  uint8_t reserved[2];
  TuningPoint confidenceCurve[8];    // fusion weight over correlation confidence x 1000
  TuningPoint exponentCurveNear[8];  // exponent over |defocus| when |corr| <= |defocus|
  TuningPoint exponentCurveFar[8];   // exponent when |corr| > |defocus|
};
ASSERT_OFFSET(SensorTuning, confidenceCurve, 4);
ASSERT_OFFSET(SensorTuning, exponentCurveNear, 68);
ASSERT_OFFSET(SensorTuning, exponentCurveFar, 132);
ASSERT_SIZE(SensorTuning, 196);

/// Flare-level settings (88 bytes at 6,860).
struct FlareSettings {
  uint8_t flareEnable;
  uint8_t flarePercentiles[5];  // percentile ranks in percent
  uint8_t reserved[2];
  float flareThresholds[4][5];  // per level, per percentile; a negative one ends the count
};
ASSERT_OFFSET(FlareSettings, flareThresholds, 8);
ASSERT_SIZE(FlareSettings, 88);

struct PACKED PhaseBin {
  uint64_t weight;
  uint64_t gradSum;
  uint64_t diffSum;
};
ASSERT_SIZE(PhaseBin, 24);

struct PACKED PhaseStat {
  uint32_t count;
  uint32_t meanSum;
  uint32_t pixelSum;
};
ASSERT_SIZE(PhaseStat, 12);

/// The first pass's sums of one tile (404 bytes; 64-bit fields at 4-byte alignment).
struct PACKED TileStats {
  PhaseBin bins[14];    // 0-6: gradient and difference of opposite sign, 7-13: equal sign
  PhaseStat phases[4];  // per kind: sites that go to the phase sums
  uint32_t count;       // every site, flagged ones included
  uint64_t meanSum;     // of the sites' mean values
  uint64_t meanSumSq;
};
ASSERT_OFFSET(TileStats, phases, 336);
ASSERT_OFFSET(TileStats, count, 384);
ASSERT_OFFSET(TileStats, meanSum, 388);
ASSERT_OFFSET(TileStats, meanSumSq, 396);
ASSERT_SIZE(TileStats, 404);
using TileAccumulator = TileStats;

/// Sums for one trial shift: {a, a^2, b, a*b, b^2} over a window's valid pairs.
struct ShiftMoments {
  float sumA;
  float sumAA;
  float sumB;
  float sumAB;
  float sumBB;
};
ASSERT_SIZE(ShiftMoments, 20);

/// One correlation window of one sub-block (360 bytes).
struct CorrelationEntry {
  ShiftMoments moments[kShifts];  // slot k: shift shiftMin + k
  uint32_t count;                 // window positions, a multiple of 8
  float confidence;               // correlation at the peak, 0-1; 0 when rejected
  float shift;                    // the peak's disparity, -2 x (peak - 8); 0 when rejected
  uint32_t contrast;
  uint8_t valid;
  uint8_t reserved[3];
};
ASSERT_OFFSET(CorrelationEntry, count, 340);
ASSERT_OFFSET(CorrelationEntry, valid, 356);
ASSERT_SIZE(CorrelationEntry, 360);
using CorrelationRecord = CorrelationEntry;

/// Per-tile histogram of shift-map samples (112 bytes), bins by bit length of the sample.
struct ShiftHistogram {
  struct Bin {
    uint32_t sum;  // of the raw samples
    uint32_t count;
  } bins[14];
};
ASSERT_SIZE(ShiftHistogram, 112);

/// One tile's bins, ready for the estimator (172 bytes).
struct TileBins {
  uint32_t weight[14];
  uint32_t samples[14];
  int32_t defocus[14];  // whole lens steps
  uint8_t contrastOk;   // or, summed over a window, the number of textured tiles
  uint8_t reserved[3];
};
ASSERT_OFFSET(TileBins, contrastOk, 168);
ASSERT_SIZE(TileBins, 172);
using TileHistogram = TileBins;

/// A tile's four phase sums regrouped by field (48 bytes).
struct PhaseSums {
  uint32_t count[4];
  uint32_t meanSum[4];
  uint32_t pixelSum[4];
};
ASSERT_SIZE(PhaseSums, 48);
using KindTotals = PhaseSums;

/// One bin estimate (16 bytes).
struct Estimate {
  uint32_t strength;
  uint32_t samples;
  int32_t shift16;     // defocus in 1/16 lens steps
  uint8_t contrastOk;  // a tile's flag, or a window's number of textured tiles
  uint8_t reserved[3];
};
ASSERT_SIZE(Estimate, 16);
using FocusMapEntry = Estimate;

/// One defocus result of a tile (24 bytes). By source:
///   bin estimate:  a strength, b samples, c gain error (-1: none), d fusion weight;
///   shift map:     a samples kept, b 16383 when valid else 0, c and d 0;
///   correlation:   a confidence x 1000, b contrast (0 when rejected), c and d 0.
struct Measurement {
  uint32_t a;
  uint32_t b;
  float defocus;  // lens steps relative to the frame's lens position
  float c;
  float d;
  uint8_t status;  // MeasurementStatus bits
  uint8_t reserved[3];
};
ASSERT_OFFSET(Measurement, defocus, 8);
ASSERT_OFFSET(Measurement, status, 20);
ASSERT_SIZE(Measurement, 24);

struct TileResult {
  Measurement focusEngine;  // from the bins, or from the shift map
  Measurement correlation;  // from the second pass
  uint8_t weight;           // mini-map brightness 0-255
  uint8_t reserved[3];
};
ASSERT_OFFSET(TileResult, correlation, 24);
ASSERT_OFFSET(TileResult, weight, 48);
ASSERT_SIZE(TileResult, 52);

/// The engine's results (17,448 bytes).
struct Output {
  struct Flare {
    uint16_t count;  // 0-128
    uint8_t reserved0[2];
    float values[kMaxFlareValues];  // gain errors, sorted ascending by the engine
    float percentileValues[5];
    uint8_t percentiles[5];  // copy of the ranks
    uint8_t reserved1[3];
    uint8_t level;  // 0-4
    uint8_t reserved2[3];
  };

  uint32_t lensPosition;
  Estimate estimates[2][kMaxTiles];  // per window-size index, by the window's top-left tile
  PhaseSums phaseSums[kMaxTiles];
  TileResult results[kMaxTiles];
  Flare flare;
};
ASSERT_OFFSET(Output::Flare, values, 4);
ASSERT_OFFSET(Output::Flare, percentileValues, 516);
ASSERT_OFFSET(Output::Flare, percentiles, 536);
ASSERT_OFFSET(Output::Flare, level, 544);
ASSERT_SIZE(Output::Flare, 548);
ASSERT_OFFSET(Output, estimates, 4);
ASSERT_OFFSET(Output, phaseSums, 4100);
ASSERT_OFFSET(Output, results, 10244);
ASSERT_OFFSET(Output, flare, 16900);
ASSERT_SIZE(Output, 17448);

/// Where a line buffer lies in `lineBufferArea` (12 bytes).
struct LineBufferDescr {
  uint32_t offset;    // from the start of the area, at most 32,768
  uint32_t size;      // bytes
  uint32_t capacity;  // equal to size
};
ASSERT_SIZE(LineBufferDescr, 12);

/// The line buffers: profile A, profile B, saturation counts, and the correlation's two work
/// buffers (the band lines A, B, C and work buffers A, B).
enum LineBuffer : uint32_t {
  kProfileA = 0,
  kProfileB = 1,
  kSaturationCounts = 2,
  kWorkA = 3,
  kWorkB = 4,
  kLineBufferCount = 5,
};

struct Context {
  // Settings, written by the set-up.
  uint32_t version;    // 272
  uint32_t inputType;  // InputType
  uint32_t useNeon;    // 1: vector implementations; any other value scalar
  uint32_t pattern;    // focus-pixel arrangement 0-4
  int32_t cropWidth;   // chunk width in cells
  int32_t cropHeight;
  int32_t tileWidth;  // tile size in cells
  int32_t tileHeight;
  uint16_t tilesX;
  uint16_t tilesY;
  GeometryAFE afe[2];
  LineFilter lineFilter[2];

  // Shift map: the chunk's window in map samples.
  uint16_t mapX0;
  uint16_t mapY0;
  uint16_t mapX1;
  uint16_t mapY1;
  uint16_t mapStride;     // bytes per map row
  uint16_t mapTileWidth;  // map columns per tile
  uint16_t mapTileHeight;
  uint8_t reserved258[2];

  // Mini-map geometry, in cells with 8 fractional bits.
  uint16_t miniMapWidth;
  uint16_t miniMapHeight;
  uint16_t miniMapStride;
  uint8_t reserved266[2];
  int32_t miniMapTileX;
  int32_t miniMapTileY;
  int32_t miniMapTileWidth;
  int32_t miniMapTileHeight;

  uint32_t lensPosition;
  float shiftOffset;  // shift at which the lens is in focus
  float shiftGain;    // defocus = defocusGain * shiftGain * (shift - shiftOffset)
  float defocusGain;
  uint32_t reservedWord;  // 1
  int8_t weightShift;     // left shift of a bin's weight (negative: right)
  uint8_t reserved305[3];
  float binCountScale;    // turns a bin's gradient sum into a sample count
  int32_t windowSize[2];  // tile windows of the two bin estimates; 0 or less: none
  float estimatorGain;
  uint8_t ignoreStatus;
  uint8_t reserved325;
  ContrastClass contrastClasses[4];
  uint8_t preference;  // 0 the larger defocus wins, 1 the smaller, else the earlier
  uint8_t reserved343;
  uint8_t lowContrastCheck;
  uint8_t reserved345[3];
  uint8_t rangeCheck;
  uint8_t reserved349[3];
  int32_t rangeMin;
  int32_t rangeMax;
  NoiseTest noiseTest[2];
  uint8_t gainErrorCheck;
  uint8_t reserved401[3];
  float gainErrorLimit;
  float gainErrorLimitFlare;
  SensorTuning sensorTuning;

  // Correlation settings; the block from `correlationEnable` on is handed to the correlation.
  uint32_t correlationEnable;
  int32_t shiftMin;
  int32_t shiftLimit;
  int32_t varianceNorm;
  uint8_t saturationCheck;
  uint8_t reserved625[3];
  uint32_t saturationLevel;
  uint16_t saturationLimit;
  uint8_t reserved634[2];
  uint8_t estimatorOption;
  uint8_t reserved637[3];
  float estimatorLimits[4];  // side-peak tolerance, side-peak margin, flat tolerance, min range
  uint16_t tileWindow;
  uint8_t reserved658[2];
  int32_t contrastWeight;
  uint8_t requireValidEntries;
  uint8_t reserved665[3];
  uint32_t entryMinContrast;
  float entryMinConfidence;
  uint32_t tileContrastHigh;
  uint32_t tileContrastLow;
  float tileMinConfidence;

  // Shift-map settings.
  uint32_t shiftMapEnable;
  uint8_t shiftMapOption;
  uint8_t reserved693[3];
  uint32_t shiftMapMinCount;
  uint32_t shiftMapKeepPercent;
  int16_t shiftMapBias;    // added to every sample before binning
  uint16_t shiftMapScale;  // 15 fractional bits
  uint16_t shiftMapWindow;
  uint8_t reserved710[2];

  uint8_t miniMapValid;
  uint8_t miniMapLow;
  uint8_t miniMapHigh;
  uint8_t miniMap[kMiniMapBytes];
  uint8_t reserved6859;
  FlareSettings flareSettings;

  // Working regions and results.
  TileStats tileStats[kMaxTiles];
  CorrelationEntry correlation[2][kMaxCorrelationEntries];
  ShiftHistogram shiftHistograms[kMaxTiles];
  TileBins tileBins[kMaxTiles];
  PhaseSums phaseSums[kMaxTiles];
  Output output;
  LineBufferDescr lineBuffers[kLineBufferCount];
  uint8_t reserved487304[4];
  uint8_t lineBufferArea[kLineBufferBytes];
};
ASSERT_OFFSET(Context, inputType, 4);
ASSERT_OFFSET(Context, useNeon, 8);
ASSERT_OFFSET(Context, pattern, 12);
ASSERT_OFFSET(Context, cropWidth, 16);
ASSERT_OFFSET(Context, tilesX, 32);
ASSERT_OFFSET(Context, tilesY, 34);
ASSERT_OFFSET(Context, afe, 36);
ASSERT_OFFSET(Context, lineFilter, 132);
ASSERT_OFFSET(Context, mapX0, 244);
ASSERT_OFFSET(Context, mapStride, 252);
ASSERT_OFFSET(Context, mapTileHeight, 256);
ASSERT_OFFSET(Context, miniMapWidth, 260);
ASSERT_OFFSET(Context, miniMapStride, 264);
ASSERT_OFFSET(Context, miniMapTileX, 268);
ASSERT_OFFSET(Context, miniMapTileHeight, 280);
ASSERT_OFFSET(Context, lensPosition, 284);
ASSERT_OFFSET(Context, shiftOffset, 288);
ASSERT_OFFSET(Context, shiftGain, 292);
ASSERT_OFFSET(Context, defocusGain, 296);
ASSERT_OFFSET(Context, reservedWord, 300);
ASSERT_OFFSET(Context, weightShift, 304);
ASSERT_OFFSET(Context, binCountScale, 308);
ASSERT_OFFSET(Context, windowSize, 312);
ASSERT_OFFSET(Context, estimatorGain, 320);
ASSERT_OFFSET(Context, ignoreStatus, 324);
ASSERT_OFFSET(Context, contrastClasses, 326);
ASSERT_OFFSET(Context, preference, 342);
ASSERT_OFFSET(Context, lowContrastCheck, 344);
ASSERT_OFFSET(Context, rangeCheck, 348);
ASSERT_OFFSET(Context, rangeMin, 352);
ASSERT_OFFSET(Context, rangeMax, 356);
ASSERT_OFFSET(Context, noiseTest, 360);
ASSERT_OFFSET(Context, gainErrorCheck, 400);
ASSERT_OFFSET(Context, gainErrorLimit, 404);
ASSERT_OFFSET(Context, gainErrorLimitFlare, 408);
ASSERT_OFFSET(Context, sensorTuning, 412);
ASSERT_OFFSET(Context, correlationEnable, 608);
ASSERT_OFFSET(Context, shiftMin, 612);
ASSERT_OFFSET(Context, shiftLimit, 616);
ASSERT_OFFSET(Context, varianceNorm, 620);
ASSERT_OFFSET(Context, saturationCheck, 624);
ASSERT_OFFSET(Context, saturationLevel, 628);
ASSERT_OFFSET(Context, saturationLimit, 632);
ASSERT_OFFSET(Context, estimatorOption, 636);
ASSERT_OFFSET(Context, estimatorLimits, 640);
ASSERT_OFFSET(Context, tileWindow, 656);
ASSERT_OFFSET(Context, contrastWeight, 660);
ASSERT_OFFSET(Context, requireValidEntries, 664);
ASSERT_OFFSET(Context, entryMinContrast, 668);
ASSERT_OFFSET(Context, entryMinConfidence, 672);
ASSERT_OFFSET(Context, tileContrastHigh, 676);
ASSERT_OFFSET(Context, tileContrastLow, 680);
ASSERT_OFFSET(Context, tileMinConfidence, 684);
ASSERT_OFFSET(Context, shiftMapEnable, 688);
ASSERT_OFFSET(Context, shiftMapOption, 692);
ASSERT_OFFSET(Context, shiftMapMinCount, 696);
ASSERT_OFFSET(Context, shiftMapKeepPercent, 700);
ASSERT_OFFSET(Context, shiftMapBias, 704);
ASSERT_OFFSET(Context, shiftMapScale, 706);
ASSERT_OFFSET(Context, shiftMapWindow, 708);
ASSERT_OFFSET(Context, miniMapValid, 712);
ASSERT_OFFSET(Context, miniMapLow, 713);
ASSERT_OFFSET(Context, miniMapHigh, 714);
ASSERT_OFFSET(Context, miniMap, 715);
ASSERT_OFFSET(Context, flareSettings, 6860);
ASSERT_OFFSET(Context, tileStats, 6948);
ASSERT_OFFSET(Context, correlation, 58660);
ASSERT_OFFSET(Context, shiftHistograms, 427300);
ASSERT_OFFSET(Context, tileBins, 441636);
ASSERT_OFFSET(Context, phaseSums, 463652);
ASSERT_OFFSET(Context, output, 469796);
ASSERT_OFFSET(Context, lineBuffers, 487244);
ASSERT_OFFSET(Context, lineBufferArea, 487308);
ASSERT_SIZE(Context, 520076);

/// Where the context lies in its update buffer, and the buffer's size.
inline constexpr uint32_t kUpdateHeaderBytes = 512;
inline constexpr uint32_t kUpdateBytes = 520704;
static_assert(kUpdateHeaderBytes + sizeof(Context) <= kUpdateBytes);

}  // namespace PixelEngine
}  // namespace PDAF
}  // namespace irisk
