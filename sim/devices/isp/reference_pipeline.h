// The picture that an engine job makes of a raw frame: a reference pipeline of our own, driven only
// by what the firmware programmed in the bank that the job latched. It is not the silicon's
// pipeline: it keeps the blocks that decide what a person sees, in a plain form that a test can
// recompute in floating point, and leaves the rest out (noise filters, multi-scale, tone mapping,
// highlight recovery, the colour look-up table, the raw back's gamma and conversion, sharpening).
//
// Registers are byte offsets in the job's bank. The blocks lie where the register map places them
// (RawScale0Blc, RawProcLsc, RawProcWbg, Demosaic, Noise, Colour0 with Colour0Goc1 and Colour0Goc2,
// Bes0, Bes1), and the numbers below are the map's; the code takes them from the map. A rectangle
// word holds x in bits 0-12 and y in bits 16-28. "s17" is a signed 17-bit field, "u16" the low 16
// bits of a word. The signal is carried in double precision on the 16-bit scale (the raw pixel v =
// p << (16 - d) for a pixel of d bits), may go negative between stages, and is only rounded at the
// output.
//
// The bank holds no reset values, so a field that the firmware never wrote reads 0. A stage whose
// defining values are all 0 (its gains, its matrix, its curve) is taken as unprogrammed and passes
// the signal unchanged, as a bypassed stage does; a high clip of 0 is taken as no clip (65535), a
// gain of 0 as 1.0. Describe() names each stage and whether it was on, bypassed or unprogrammed.
//
// The stages, in order:
//  1. Black level: the gain/offset/clip unit of raw scaler 0, G = 0x3C1FC.
//  2. Lens shading: the raw block's shading unit, L = 0x44530, multiplies each site by a gain
//     interpolated over a grid laid on the frame. Bit 0 of L+0 bypasses; region L+0x0C to L+0x10
//     as for the raw units below; bits 0-1 of L+0x14 give the colour of pixel (0, 0), in the
//     demosaic's codes, for this unit alone. Grid nodes lie two table entries apart (a node holds
//     two gains a line), and the steps i_x at L+0x18 and i_y at L+0x1C say how far one pixel moves
//     along the entries, in 2^-32 of one: 2^32 / n for cells of n Bayer quads. Pixel x lies at
//     entry e_x = (x i_x + o_x 2^17 + 2^16) / 2^32, o_x being the 29-bit offset at L+0x24 (o_y at
//     L+0x28 for rows), so at node u = e_x / 2; the spacings s_x (bits 0-1 of L+0x20) and s_y (bits
//     16-17) put a node's second entry, its quad's right column, s_x / 2 entries later, u = (e_x -
//     s_x / 2) / 2, and a grid row's bottom line s_y / 2 lines below its top one. The table comes
//     through the raw block's shading input, DMA 77 (a 36-byte read channel; engine_model.h gives
//     its registers), read linearly: width x height 16-bit gains (pixel format 4) from its
//     address, its lines back to back, 8192 = 1.0. It is laid out as the block keeps it: for each
//     grid row a line of top-left and top-right gains by node, then one of bottom-left and
//     bottom-right, each line (4 C + 63) & ~63 bytes for the C nodes from node 0 to the one past
//     the region's last pixel (R rows alike). A quad is always that of an R G / G B cell, top-left
//     R, top-right Gr, bottom-left Gb, bottom-right B, and each site takes its own colour's gains,
//     bilinearly between the four nodes around (u, v) (held to [0, C - 1] and [0, R - 1]): out =
//     in g / 8192, unclipped. Unprogrammed: both steps 0. Without a table: the input is off, not
//     of 16-bit gains, outside host memory, or shorter than the table that the frame's grid needs.
//  3. White balance: the gain/offset/clip unit of the raw block, G = 0x445B0.
//     Stages 1 and 3 are four-channel units: bit 0 of G+0 bypasses; region G+0x0C to G+0x10
//     ([start, end); the whole frame when the end is not past the start); channel c is the colour
//     of the pixel, 0 Gr, 1 R, 2 B, 3 Gb: with p the demosaic's first pixel below, the site's
//     2 (y & 1) + (x & 1) exclusive-or p; gain g_c = u16(G+0x14 + 4c)
//     << (bits 20-22 of that word), 4096 = 1.0; first offset a_c = s17(G+0x24 + 4c), second
//     offset b_c = s17(G+0x34 + 4c), low clip l_c = s17(G+0x44 + 4c), high clip h_c = u16(G+0x54
//     + 4c): out = clamp((v + a_c) g_c / 4096 + b_c, l_c, h_c). Unprogrammed: every g_c is 0.
//  4. Demosaic, 0x48000: bit 0 of 0x48024 bypasses; bits 0-1 of 0x48008 give the colour of pixel
//     (0, 0) as the firmware's first-pixel codes do: 0 Gr (a GRBG cell), 1 R (RGGB), 2 B (BGGR),
//     3 Gb (GBRG). Bilinear: each
//     colour is its own samples, zeros elsewhere, convolved with [[0,1,0],[1,4,1],[0,1,0]] / 4 for
//     green and [[1,2,1],[2,4,2],[1,2,1]] / 4 for red and blue, the frame mirrored about its edge
//     pixels (x = -1 reads x = 1). Bypassed: R = G = B = the raw value.
//     Then the front scaler of the raw block's back (0x4C000), which resizes the demosaiced
//     picture: bits 1-2 of 0x4C154 are 1 when it scales or crops, anything else passes the frame
//     through (bypassed). Output size W' x H' in 0x4CA60 (a rectangle word; 0 is the frame's,
//     less the start), start x0 and y0 in bits 16-29 of 0x4CA64 and 0x4CA68, steps in bits 0-23
//     of 0x4CA6C and 0x4CA70 (0x10000 = 1:1; 0 is the frame less the start over W' or H'). Its
//     pixel (u, v) takes R, G and B at x = x0 + (u + 0.5) sx / 65536 - 0.5 (y alike), bilinearly,
//     positions clamped to the frame; the stages below then work on its picture, which is the
//     back-end scaler's frame. Its filters, dot fix, chroma suppression and tables are not
//     applied.
//  5. Colour matrix: the colour-correction converter of the noise-processing block (0x50698),
//     where the firmware puts each frame's matrix; then 6. colour gains GOC1 (0x68240), 7. gains
//     GOC2 (0x68368) and 9. output conversion CSC (0x684E0), of the colour block:
//     A three-channel gain unit at B: bit 0 of B bypasses; gain u16(B+0x0C + 4k) (4096 = 1.0),
//     input offset s17(B+0x18 + 4k), output offset s17(B+0x24 + 4k), low clip s17(B+0x30 + 4k),
//     high clip u16(B+0x3C + 4k): out_k = clamp((in_k + i_k) g_k / 4096 + o_k, l_k, h_k).
//     Unprogrammed: every gain is 0. A matrix unit at B: bit 0 of B bypasses; input offsets
//     s17(B+0x0C + 4k), nine coefficients (row order, signed 16 bits, 4096 = 1.0) at B+0x18 + 4n,
//     output offsets s17(B+0x3C + 4k), low clips s17(B+0x48 + 4k), high clips u16(B+0x54 + 4k):
//     out_i = clamp(sum_j m_ij (in_j + i_j) / 4096 + o_i, l_i, h_i). Unprogrammed: all nine
//     coefficients are 0. The CSC's three outputs are Y, Cb and Cr.
//  8. Tone curve: the colour block's gamma, bit 0 of 0x683CC bypasses; table 116, 257 entries of
//     16 bits on the nodes 0, 256, ..., 65536, interpolated linearly, the input first clamped to
//     [0, 65535]; the same curve for each channel. Unprogrammed: every entry is 0.
// 10. Crop and scale: back-end scaler s (0 at 0x64000, 1 at 0x70000; the output's channel says
//     which) turns the full-size Y, Cb, Cr into the output's size W x H (the output channel's).
//     Bit 0 of the scaler's word 0 bypasses. Crop start x0 = bits 16-29 of 0x644EC (scaler 1:
//     0x7000C), y0 = those of 0x644F4 (0x70014); steps sx, sy = bits 0-23 of 0x644F0 and 0x644F8
//     (0x70010, 0x70018), 0x10000 = 1:1. A step of 0 is the source over W (or H), the source
//     being the scaler's source size (word 1) where it is not 0, else the frame less the crop;
//     bypassed, the steps are 1:1 and no filter is read, so that the cropped pixels pass as they
//     are. Output pixel (i, j) stands at x = x0 + (i + 0.5) sx / 65536 - 0.5 (y alike), clamped
//     to the frame, and is filtered along x and then along y by the scaler's polyphase tables:
//     luma across at +0x10 (scaler 1: +0x1C), luma down +0x130 (+0x13C), chroma across +0x250
//     (+0x25C) and chroma down +0x370 (+0x37C); Y takes the luma tables, Cb and Cr the chroma
//     ones. A table is 72 words, each a signed 16-bit coefficient in bits 0-15 (8192 = 1.0), word
//     8t + p holding tap t of phase p. The position is rounded to the nearest 16th of a sample,
//     q = floor(16 x + 0.5); its centre sample is c = floor((q + 8) / 16), the one nearest it, and
//     its phase f = q + 8 - 16 c (0..15) puts it (f - 8) / 16 of a sample from c. Tap t (0..8)
//     weighs sample c + t - 4, clamped to the frame. Phases 1-7 are the table's own; phase 0
//     (half a sample before c) takes taps 0-3 from the table's phase 0 and mirrors them into
//     taps 4-7 (tap t = tap 7 - t, tap 8 = 0); phase 8 (on c) takes taps 4-8 from it and mirrors
//     them into taps 0-3 (tap t = tap 8 - t); phase 16 - p, for p = 1..7, is phase p reversed
//     (tap t = tap 8 - t of phase p). The down tables' tap codes, bits 5-7 (luma) and 8-10
//     (chroma) of word 0 (scaler 1: bits 6-8 and 9-11), say how many rows the scaler reads: code 2
//     reads the four nearest, taps 2-5 for phases 0-8 and taps 3-6 for phases 9-15, the other
//     taps counting 0; any other code (7 is the eight-tap one) reads all nine. A table whose 72
//     words are all 0 is unprogrammed, and that plane is sampled bilinearly along that direction
//     instead: between the two samples about the unrounded position, clamped to the frame.
//
// Output: Y8 = clamp(floor(Y / 256 + 0.5), 0, 255); Cb and Cr alike. Chroma at 4:2:0 is the mean of
// each 2 x 2 block of the scaled chroma (rounded likewise), at 4:2:2 the mean of each horizontal
// pair. How the planes lie in memory is the engine's (engine_model.h).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "sim/devices/isp/memory_input.h"

namespace sim {

/// What the pipeline reads of a bank: registers, and the entries of a table's copy (1 for the
/// first), empty where the table is not reached; and what a block's DMA input reads of memory,
/// empty where the range is not all host memory (or when `memory` is not given).
struct PipelineBank {
  std::function<uint32_t(uint32_t offset)> peek;
  std::function<std::span<const uint32_t>(uint32_t table, uint32_t copy)> table;
  std::function<std::span<const uint8_t>(uint64_t address, uint64_t bytes)> memory;
};

/// Y, Cb and Cr of each pixel on the 16-bit scale (chroma centred where the CSC puts it).
struct YccPicture {
  uint32_t width = 0, height = 0;
  std::array<std::vector<double>, 3> planes;

  double At(unsigned plane, uint32_t x, uint32_t y) const {
    return planes[plane][size_t{y} * width + x];
  }
};

class ReferencePipeline {
 public:
  enum class Stage {
    kBlackLevel,
    kLensShading,
    kWhiteBalance,
    kDemosaic,
    kFrontScale,
    kColourMatrix,
    kColourGains,
    kColourGains2,
    kToneCurve,
    kOutputConversion,
    kCropScale,
  };
  static constexpr size_t kStages = 11;

  enum class State { kOn, kBypassed, kUnprogrammed, kNoTable };

  static constexpr uint32_t kScalerBases[2] = {0x64000, 0x70000};

  /// Reads the programming of every stage from `bank`, for back-end scaler `scaler` (0 or 1).
  ReferencePipeline(const PipelineBank& bank, unsigned scaler);

  State state(Stage stage) const { return states_[static_cast<size_t>(stage)]; }
  /// The gain that a gain unit's stage applies to a channel (a colour of a raw unit: 0 Gr, 1 R,
  /// 2 B, 3 Gb), 4096 being 1.0, its shift included.
  double Gain(Stage stage, unsigned channel) const {
    return gains_[static_cast<size_t>(stage)].gain[channel];
  }
  /// A scaler's filter along one direction, unpacked from its table: the nine taps of each of the
  /// 16 phases, 1.0 being 1. An unprogrammed one (a table of 0) leaves its plane to bilinear
  /// sampling.
  struct PhaseBank {
    static constexpr unsigned kTaps = 9, kPhases = 16;
    bool programmed = false;
    std::array<std::array<double, kTaps>, kPhases> taps{};
  };
  /// The back-end scaler's tables, in the order that they lie in its block.
  enum class Filter { kLumaAcross, kLumaDown, kChromaAcross, kChromaDown };
  static constexpr size_t kFilters = 4;

  /// The back-end scaler's filter along one direction, as stage 10 applies it.
  const PhaseBank& filter(Filter which) const { return filters_[static_cast<size_t>(which)]; }
  /// For a person and a trace: each stage and its state, "black level on, ...". The lens shading
  /// learns only from a frame whether its table covers the frame's grid: after a Run, this says
  /// what that frame took.
  std::string Describe() const;

  /// Takes each row of the picture, Y, Cb and Cr, top to bottom.
  using RowSink =
      std::function<void(uint32_t row, const std::array<std::span<const double>, 3>& samples)>;
  /// The picture of `raw` at width x height, a row at a time: a large picture is never held
  /// whole.
  void Run(const MemoryFrame& raw, uint32_t width, uint32_t height, const RowSink& sink) const;
  /// The same, held whole.
  YccPicture Run(const MemoryFrame& raw, uint32_t width, uint32_t height) const;

  /// The output's 8-bit value of a sample on the 16-bit scale.
  static uint8_t ToByte(double value);

 private:
  /// A gain/offset/clip unit: a raw block's, of four channels, or one of the colour block's three.
  void ReadGoc(Stage stage, uint32_t base, bool raw);
  void ReadShading();
  void ReadMatrix(Stage stage, uint32_t base);
  void ReadToneCurve();
  void ReadFrontScaler();
  void ReadScaler(unsigned scaler);

  /// The shading unit's grid laid on a frame: where it applies, and where each column of it reads
  /// a table line.
  struct ShadingGrid {
    struct Tap {
      uint32_t first, second;  // gains of a line
      double weight;           // of the second
    };
    uint32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    uint32_t pitch = 0;        // gains a table line
    uint32_t rows = 0;         // grid rows that the frame reaches
    std::vector<Tap> columns;  // from x0
  };
  /// Lays the grid over a frame of width x height; false when the stage is not on, or its table
  /// is too short for that frame's grid.
  bool LayShadingGrid(uint32_t width, uint32_t height, ShadingGrid& grid) const;

  /// A raw unit applied to row y of the mosaic.
  void ApplyRawGoc(Stage stage, uint32_t y, std::vector<double>& row) const;
  void ApplyShading(const ShadingGrid& grid, uint32_t y, std::vector<double>& row) const;
  /// Row y of the mosaic after the raw units and the shading.
  void MosaicRow(const MemoryFrame& raw, const ShadingGrid* shading, uint32_t y,
                 std::vector<double>& row) const;
  /// R, G and B of pixel (x, y), from the mosaic's rows above it, at it and below it.
  void DemosaicAt(const double* above, const double* row, const double* below, uint32_t x,
                  uint32_t y, uint32_t width, std::array<double, 3>& rgb) const;
  /// The colour stages on the samples of `row` at `columns`.
  void ApplyColour(std::span<std::array<double, 3>> row, std::span<const uint32_t> columns) const;

  struct GainUnit {
    std::array<double, 4> gain{}, first{}, second{}, low{}, high{};
    uint32_t start = 0, end = 0;  // rectangle words of the raw units
  };
  struct MatrixUnit {
    std::array<double, 9> m{};
    std::array<double, 3> in{}, out{}, low{}, high{};
  };

  struct ShadingUnit {
    uint32_t start = 0, end = 0;                          // the region's rectangle words
    uint32_t first = 0;                                   // the colour of pixel (0, 0)
    std::array<uint32_t, 2> step{}, offset{}, spacing{};  // x, y
    std::vector<double> gains;                            // the table's run, 1.0 = unity
  };

  const PipelineBank& bank_;
  // Mutable for the lens shading alone, which a frame may find without a table.
  mutable std::array<State, kStages> states_{};
  std::array<GainUnit, kStages> gains_{};     // by stage, for the gain stages
  std::array<MatrixUnit, kStages> matrix_{};  // by stage, for the matrix stages
  std::array<double, 257> curve_{};
  ShadingUnit shading_;
  uint32_t first_colour_ = 0;
  uint32_t front_x_ = 0, front_y_ = 0;
  uint32_t front_width_ = 0, front_height_ = 0;   // 0: the frame's, less the start
  uint32_t front_step_x_ = 0, front_step_y_ = 0;  // 16.16, 0 when unprogrammed
  uint32_t crop_x_ = 0, crop_y_ = 0;
  uint32_t step_x_ = 0, step_y_ = 0;  // 16.16, 0 when unprogrammed
  uint32_t source_ = 0;               // the scaler's source size word

  std::array<PhaseBank, kFilters> filters_{};  // none programmed while the scaler is bypassed
};

}  // namespace sim
