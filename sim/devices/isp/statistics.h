// The ISP's two front-end statistics pipes, as memory input drives them: a data source whose go
// word names a pipe's destinations (546 or 548 for pipe 0, 547 or 549 for pipe 1) while the
// pipe's raw input is on has that pipe read a raw frame from host memory, measure it, write its
// results into the pipe's result registers and, by DMA, into the statistics buffer, and raise its
// status bits. Every number below follows from the frame's bytes and the registers by the rule
// written here, so that a test can recompute it.
//
// Registers are byte offsets in the bank that the go selects: pipe p's block B at 0x20000 +
// 0x10000 p, its DMA area D at 0x90A78 (pipe 0) or 0x90CF4 (pipe 1), its raw input channel at
// 0x900E8 (pipe 0) or 0x90130 (pipe 1). Rectangle words hold x in bits 0-12 and y in bits 16-28; a
// region is [start x, end x) x [start y, end y), in pixels of the frame.
//
// Input. The raw input channel, read as memory_input.h says, at 16 bits a pixel (v); or live, a
// FEP's output picture at its frame's readout done, when the capture's go names the pipe's
// destination and the pipe's input select (0x4E4 for pipe 0, 0x4EC for pipe 1, bits 0-5, in the
// top-level block) is the FEP's number + 9 (the capture's source then ends as the front end says).
// The frame is cut to B+0x000's width (bits 0-13) and height (bits 16-28) where those are not 0.
// B+0x004 bits 0-1 give the colour of pixel (0, 0), as the firmware's first-pixel codes do: 0
// Gr, 1 R, 2 B, 3 Gb; each 2 x 2
// quad from an even row and column holds the four. A quad gives R, B (its red and blue pixel) and G
// = (Gr + Gb)
// >> 1, each 16 bits. A quad lies in a region when its four pixels do.
//
// Black level. Before it joins a quad, each pixel passes through the block's black-level unit at
// B+0x250 and then its inverse black-level unit at B+0xC50 (the luma row and column sums below
// take the pixels as they come). Each is a gain/offset/clip unit of
// four channels, channel c being the pixel's colour (0 Gr, 1 R, 2 B, 3 Gb, as the first-pixel code
// above gives it): with U the unit, bit 0 of U+0 bypasses; gain g_c = the 16 bits of U+0x14 + 4c
// shifted left by bits 20-22 of that word, 4096 = 1.0; offsets a_c and b_c the signed 17 bits of
// U+0x24 + 4c and U+0x34 + 4c; clips l_c = max(0, the signed 17 bits of U+0x44 + 4c) and h_c = the
// 16 bits of U+0x54 + 4c (0 = 65535): v' = clamp((v + a_c) g_c / 4096 + b_c, l_c, h_c), the
// division truncating toward 0. A unit whose four gains are 0 passes v unchanged; its region and
// counters are kept without effect.
//
// Window components. c_k (k 0 R, 1 G, 2 B) = min(255, clamp(((v_k + o_k) g_k) >> 14, 0, 65535) >>
// 8), with o_k the signed 16 bits of B+0x4384 + 4k and g_k the 16 bits of B+0x43CC + 4k (the first
// row of the offsets and gains; the other five rows are kept without effect).
//
// AE/AWB window i (0-7), on while bit 31 of B+0x4414 + 4i is set, region B+0x4434 + 4i to
// B+0x4454 + 4i. Slot 0 takes every quad of the region: group g (0-2) word 0 = the sum of c_g,
// group 3 word 0 = the quads; group 4 word 0 = the quads with some c_k at 255, group 5 word 0 the
// quads with every c_k at 0. Slots 1-3 are 0 (the pixel filters, B+0x427C-0x4380 and the window's
// selections, are kept without effect). Results at B+0x4A00, 0x4A80, 0x4B00, 0x4B80, 0x4D80,
// 0x4E00 (groups 0-5), each + 16 i + 4 k; the packed element is 96 bytes when bit 30 is set, else
// the first 64.
//
// Tiles (the main area's B side). Region B+0x4478 to B+0x447C, intervals h = B+0x4480 bits 0-11
// and v = bits 16-27; ceil(width / h) columns and ceil(height / v) rows (none when an interval is
// 0). Tile (c, r) is the region's part [x0 + c h, x0 + (c + 1) h) x [y0 + r v, ...), cut to the
// region, 64 bytes as `_TILE_Stat_Elem`, row by row: class 0 the sums of c_R, c_G, c_B and the
// quads; class 1 the same with the quad's luma Y of the colour histogram below as its second sum
// (while its weights sum to 0, (c_R + 2 c_G + c_B) >> 2 instead); classes 2-3 are 0.
//
// Luma sums (B+0x4484 bit 0 rows, bit 1 columns; region B+0x4488 to B+0x448C). Over the region's
// pixels, luma is v >> 8 of the raw pixel, whatever its colour. Rows: (end y - start y) bytes of
// 32-bit words, word i the sum over the region's columns and its rows 4i to 4i + 3; the bytes past
// the last whole word are 0. Columns: the same over columns, in (end x - start x) bytes.
//
// Colour histogram (B+0x4180 bit 0, region B+0x4188 to B+0x418C), 16384 bytes: the chroma
// histogram of irisk/abi/fe_stats_config.h, of each quad of the region with R, G, B = c_R, c_G,
// c_B, in double precision: weights the signed B+0x405C, 0x4060, 0x4064 (Y = 0 when they sum to
// 0; the division truncates), rotation cos B+0x40D8 and sin B+0x40E4, offsets offX = B+0x4100 -
// 7483 and offY = B+0x4104 - 7483 (signed 16 bits), L = 256 when the 16 bits of B+0x4190 exceed
// 256 else 1, scales the 17 bits of B+0x4218 and B+0x4220, and the gamma table the 16-bit entries
// of table 5 (pipe 1: 22) at the integer Y, R and B. Bin (x, y) is word 64 y + x from byte 4160;
// the other words are 0. The luma through the gamma table, Y' = table[Y], weighs each quad: with
// the fifteen thresholds t_k the 16 bits of B+0x4190 + 4k and the sixteen codes the low 4 bits of
// B+0x41D0 + 4k, the quad's band b is the number of leading thresholds that Y' L reaches (Y' L >=
// t_0, ..., t_(b-1)), and the quad adds code b to its bin (nothing for a code of 0); while every
// code is 0 each quad adds 1. Its other registers (bit 8, offsets and gains, the second conversion)
// are kept without effect.
//
// Thumbnails (D+0x140 bit 0; address D+0x150, room D+0x154 16-bit units): the region B+0x66C8 to
// B+0x66CC in blocks of dx x dy pixels, dx = B+0x66D4 bits 1-12 and dy = bits 17-28 (in place), as
// many whole blocks as fit, row by row; per block, for each thumbnail t (0-5) whose B+0x66B0 + 4t
// bit 0 is set, in ascending order, one 16-bit sample: the mean (rounded down) over the block's
// quads of luma (R + 2G + B) >> 2 for input select (bits 8-10) 0, of R for 1, G for 2, B for 3 and
// luma for any other. The down-sampling words 0x66D0 and 0x66D8 and the generator select are
// kept without effect.
//
// Local histogram (D+0x15C bit 0; address D+0x16C, room D+0x170 16-bit units): the region B+0x66E0
// to B+0x66E4 in whole blocks of B+0x66E8 (width bits 0-12, height bits 16-28), row by row; per
// block 64 16-bit bins of the quads' luma (R + 2G + B) >> 2 >> 10, each count stopping at 65535;
// its input select is kept without effect.
//
// Histograms: the histogram (B+0x470C bit 0, region B+0x4758 to B+0x475C, offsets o_c = the 16
// bits of B+0x4710 + 4c, scales s_c = the 17 bits of B+0x471C + 4c) and histogram 0B (B+0x4768,
// 0x476C, 0x4778, region 0x47B4 to 0x47B8, alike). Three histograms of 256 32-bit bins, over the
// region's quads, of the quad's value u_c: u_0 = (R + 2G + B) >> 2, u_1 = R, u_2 = B; the bin is
// clamp(((u_c - o_c) s_c) >> 24, 0, 255), so that a scale of 0x10000 bins the high byte.
//
// AF window j (0-15), on while bit 31 of B+0x4490 + 4j is set, region B+0x44D0 + 4j to B+0x4510 +
// 4j. Over the window's quads, luma y = (a_R R + a_G G + a_B B) >> 22, clamped to 0-255, with the
// signed a_k of B+0x45B4 + 4k (Q14). Horizontal filter f (0-3), on while B+0x4560 bit 4 + f is
// set, with the signed taps t_f,0-3 of B+0x4574 + 16 f + 4n: at each quad whose three right
// neighbours lie in the window, r = (sum_n t_f,n y(x + n)) >> 8 (rounded down). First sum f = the
// sum of |r|, second sum f = the sum of r^2, count f = the places, and the value at byte 96 + 8 f
// the largest |r|; a filter that is off gives 0 for all four. Second sums 4 and 5 = the sum of y
// and of y^2 over the window's quads. Band-pass filter n, Bayer-Y n (0-3) at B+0x45C8 + 0x2C n and
// Cam-Y n - 4 (4-5) at B+0x467C + 0x2C (n - 4), each of eight signed horizontal taps h and then
// three signed vertical taps w: at each quad whose 8 x 3 footprint lies in the window, r = (sum_s
// w_s sum_m h_m y(x + m, z + s)) >> 16; part A n = the sum of |r|, part B n = the sum of r^2, count
// part n = the places. (Cam-Y is this block's Bayer-Y; the IIR filters, thresholds, clips, modes,
// the AF table and the noise filter are kept without effect.) Sums are 64 bits and wrap. The
// element is the 128-byte base, then part A when bit 24 is set, part B when bit 25 is, the count
// part when bit 26 or 27 is. Results at the registers that the register map's AF groups give.
//
// AF tiles (D+0x124 bit 0; address D+0x134, bits 6-31; room D+0x138 words). Region B+0x4858 to
// B+0x485C, tile width w = B+0x4860 bits 0-11 and height h = bits 16-27; floor(width / w) columns
// and floor(height / h) rows of whole tiles (none when an interval is 0), tile (c, r) the part
// [x0 + c w, x0 + (c + 1) w) x [y0 + r h, ...). Each tile is a record of irisk::kAfTileBytes, 18
// little-endian 64-bit words, row by row; its words 0-9 are the ten focus measures of an AF window
// over the tile's quads, with the AF luma y and the horizontal filters above: word f (0-3) the sum
// of |r| of horizontal filter f, word 4 + f the sum of r^2 (both 0 while the filter is off; r at
// each quad whose three right neighbours lie in the tile), word 8 the sum of y and word 9 the sum
// of y^2. Word k is written while bit k of the output select B+0x4864 is set, else it is 0; while
// bit k of the integral mask B+0x4868 is set too, it is the sum of word k's own values over every
// tile (c', r') with c' <= c and r' <= r, so that any box of tiles is four lookups. Words 10-17
// (the band-pass and IIR outputs) are 0, and the sum modes and counts of B+0x4854 are kept without
// effect. The records are written whole, columns x rows of them.
//
// The main area (D+0x0EC bit 0 on; address D+0x0FC, bits 6-31; room D+0x100 words) is written
// packed: the colour histogram, the histogram, histogram 0B, luma row sums and luma column sums
// that are on, then one AE/AWB element for each window on, then one AF element for each AF window
// on. Histogram 1 and the fixed-pattern noise are not measured: a frame that asks for the noise
// (D+0x000) is recorded as a fault, and nothing is written for it. Tiles go to the B side
// (D+0x108 bit 0; address D+0x118, room D+0x11C words). A side that would pass its room, or whose
// buffer is not in host memory, is recorded as a fault and writes nothing; outside host memory
// also raises bit 0 of the AXI error register 0x024 (ours). The AF tiles' done bit 0x4000 is
// raised with the others whenever their DMA is on.
//
// Status. When the frame is done, kStartTime plus its pixels at kPixelsPerMicrosecond after the
// go for a frame from memory, and kStartTime after its readout done for a live frame, whose lines
// were measured as they came: the result registers are written, the buffers filled, then pipe 0
// raises (pipe 1 in brackets) in 0x540 (0x5A0) 0x10000 << i for each AE/AWB window on and bit j for
// each AF window on; in 0x548 (0x5A8), when the main area is on, 0x40000000, with 0x80000000 for
// row sums, 0x1000000 for the histogram, 0x4000000 for the colour histogram and 0x8000000 when some
// window element was packed, and, each whenever its DMA is on, 0x800000 for thumbnails and 0x400000
// for the local histogram; then 0x06C bit 13 (bit 14), and the source ends unless another block
// shares its start. A pipe whose input cannot be read measures nothing and raises only its pipe
// done. A go to a pipe that is still measuring is recorded and starts nothing (refused, when the
// pipe would have ended the source). Losing power forgets a frame under way.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/isp/engine_port.h"
#include "sim/devices/isp/front_end_channel.h"
#include "sim/devices/isp/register_bank.h"
#include "sim/devices/isp/top_level.h"

namespace sim {

class IspStatistics {
 public:
  static constexpr unsigned kPipes = 2;
  // Ours: the hardware's description gives neither.
  static constexpr Time kStartTime = 10 * kMicrosecond;
  static constexpr uint64_t kPixelsPerMicrosecond = 1000;

  enum class FaultKind {
    kNoInput,      // the raw input is off, has no size, a format it cannot read, or compresses
    kUnwired,      // a buffer outside host memory
    kTooSmall,     // more bytes than the DMA's room
    kNotMeasured,  // a statistic that this model does not compute was asked for
    kBusy,         // a go while the pipe measures
  };

  struct Fault {
    Time time;
    unsigned pipe;
    FaultKind kind;
    std::string text;  // for a person
  };

  struct Written {
    Time time;
    unsigned pipe;
    uint64_t address;
    uint64_t bytes;
  };

  IspStatistics(Clock& clock, std::array<RegisterBank, 2>& banks, IspTopLevel& top_level,
                IspEnginePort& port);
  ~IspStatistics();

  /// The pipes (bit p for pipe p) that a start takes: those whose destinations the destination
  /// field names and whose raw input is on in the go's bank.
  unsigned Takes(uint32_t go, uint32_t destinations) const;
  /// The destinations of the pipes.
  static uint32_t DestinationsOf(unsigned pipes);

  /// A start of `source` that names `pipes`; `complete` when this model is to end the source.
  void Start(unsigned source, uint32_t go, unsigned pipes, bool complete);
  /// A FEP's output picture at its readout done: every pipe that the destinations name and whose
  /// input select picks that FEP measures it.
  void Live(unsigned fep, unsigned bank, uint32_t destinations, const front_end::Picture& picture);

  const std::vector<Fault>& faults() const { return faults_; }
  void ClearFaults() { faults_.clear(); }
  const std::vector<Written>& written() const { return written_; }
  bool IsMeasuring(unsigned pipe) const;

  void LosePower();

 private:
  struct Frame;
  class Pipe;

  void Record(unsigned pipe, FaultKind kind, std::string text);

  Clock& clock_;
  std::array<RegisterBank, 2>& banks_;
  IspTopLevel& top_level_;
  IspEnginePort& port_;
  std::array<std::unique_ptr<Pipe>, kPipes> pipes_;
  std::vector<Fault> faults_;
  std::vector<Written> written_;
};

}  // namespace sim
