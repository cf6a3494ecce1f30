// The ISP's two vision pipes (vision statistics blocks) as far as their first resizer and their
// MMS statistics go: a data source whose go word names a block's destination (552 for block 0, 553
// for block 1) while the block's input channel is on has that block read a frame from host
// memory, reduce it, crop and scale it by its resizer, write the picture through the resizer's
// output DMA, count its MMS statistics when asked, and raise its done bit. Block 1 is the pipe
// that the vision-pipes operation runs, on data source 17.
//
// Registers are byte offsets in the bank that the go selects: block n's registers V at 0x78000 +
// 0x4000 n, its input channel at 0x90494 (block 0) or 0x904D4 (block 1), read as memory_input.h
// says (v, 16 bits a pixel), its resizer at V+0x3E4 and the resizer's output DMA at 0x91078 (block
// 0) or 0x910AC (block 1).
//
// Reduction. Input pixel type 0 (V+0x1E0 bits 2-3) is a Bayer frame, red first: each 2 x 2 quad
// gives y = (a R + b (Gr + Gb) / 2 + c B) >> 4 (each division rounded down), with the luma
// coefficients a, b, c of V+0x1E8 bits 0-7, 8-15, 16-23, clamped to 65535. Any other type is a
// mono frame: y = v. That picture is then averaged (rounded down) in boxes of fx x fy, the factors
// that take it to the resizer's source size: fx = max(1, floor(its width / source width)), and fy
// alike. (So the block follows the source size that its driver computed from the down-size and
// subsample fields, which it keeps without further effect, as it does the global LUT, Y gain,
// radial correction, noise filter, defect replacement and PDP stages: the PDP's registers from
// V+0x34 and its table behind the port at V+0x48 are storage that reads back as written.)
//
// Resizer (R = V+0x3E4): R+0x00 bit 0 set = disabled, R+0x04 the source width (bits 0-12) and
// height (bits 16-28), R+0x08 the output size alike, R+0x0C and R+0x10 the start x and y in 1/8
// pixel (17 bits), R+0x14 and R+0x18 the scales in 16.16 (19 bits); its modes (bits 4, 5) and the
// inverse scales are kept without effect. Output pixel (i, j) covers the source interval [X + i
// Sx, X + (i + 1) Sx) x [Y + j Sy, ...), in 1/65536 pixel, X = start x * 8192; its value is the
// mean of the source pixels over it, each weighted by its overlap (in 1/65536 pixel, across times
// down), rounded to nearest, halves up: an area filter, a box for whole ratios (our choice of
// interpolation). The source is the reduced picture's first source-width x source-height pixels,
// and an interval is cut to it. A disabled resizer has scale 1 in both directions.
//
// MMS (M = V+0x40C; the meaning of its words beyond their places is ours): M+0x00 bit 0 on; M+0x08
// the window's left (bits 0-11) and top (16-28) in the resized picture, M+0x0C its width and
// height (0 reaching the picture's edge); M+0x10 the range of values counted, low (bits 0-15) to
// high (16-31) inclusive, a high of 0 meaning 65535; values are the resized picture's, at 16 bits.
// With its picture made the block stores, as a job's results: at V+0x420 the count, at
// V+0x424 the least (bits 0-15) and the greatest (16-31) value counted (both 0 for none), the sum
// at V+0x428 (low) and V+0x42C (high), the sum of squares at V+0x430 and V+0x434.
//
// Output DMA: +0x00 bit 0 enable, +0x10 format (front_end_pixels.h), +0x14 address (bits 6-31),
// +0x18 stride, +0x20 width (bits 0-13) and height (bits 16-29). Line j holds pixels (i, j) of the
// output, i < width, at the format's depth (v >> (16 - bits)); a pixel past the output size takes
// the nearest output pixel. A DMA that is off writes nothing; one with no size, a stride shorter
// than its line, a format it cannot write or a buffer outside host memory is recorded as a fault
// and writes nothing (outside host memory also sets bit 0 of the AXI error register 0x7F4, ours).
//
// Status. kStartTime plus the input's pixels at kPixelsPerMicrosecond after the go, the picture is
// written and 0x078 bit 2 (block 0) or bit 3 (block 1) rises; then the source ends, unless the
// engine shares its start. A go to a block that is still at work is recorded and starts nothing.
// Losing power forgets the frame under way. Live, a block takes a FEP's output picture at its
// frame's readout done when the capture's go names the block's destination and the block's input
// select (0x4F4 for block 0, 0x4F8 for block 1, bits 0-5, in the top-level block) is the FEP's
// number + 9; the capture's source then ends as the front end says. The key-point resizer and
// outputs are not modelled.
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

class IspVision {
 public:
  static constexpr unsigned kBlocks = 2;
  // Ours: the hardware's description gives neither.
  static constexpr Time kStartTime = 10 * kMicrosecond;
  static constexpr uint64_t kPixelsPerMicrosecond = 1000;

  enum class FaultKind {
    kNoInput,  // the input channel is off, has no size, a format it cannot read, or compresses
    kOutput,   // the output DMA has no size, a short stride or a format it cannot write
    kUnwired,  // a buffer outside host memory
    kBusy,     // a go while the block is at work
  };

  struct Fault {
    Time time;
    unsigned block;
    FaultKind kind;
    std::string text;  // for a person
  };

  struct Written {
    Time time;
    unsigned block;
    uint64_t address;
    uint64_t bytes;
  };

  IspVision(Clock& clock, std::array<RegisterBank, 2>& banks, IspTopLevel& top_level,
            IspEnginePort& port);
  ~IspVision();

  /// The blocks (bit n for block n) that a start takes: those whose destination the destination
  /// field names and whose input channel is on in the go's bank.
  unsigned Takes(uint32_t go, uint32_t destinations) const;
  /// The destinations of the blocks.
  static uint32_t DestinationsOf(unsigned blocks);

  /// A start of `source` that names `blocks`; `complete` when this model is to end the source.
  void Start(unsigned source, uint32_t go, unsigned blocks, bool complete);
  /// A FEP's output picture at its readout done: every block that the destinations name and
  /// whose input select picks that FEP reduces it.
  void Live(unsigned fep, unsigned bank, uint32_t destinations, const front_end::Picture& picture);

  const std::vector<Fault>& faults() const { return faults_; }
  void ClearFaults() { faults_.clear(); }
  const std::vector<Written>& written() const { return written_; }
  bool IsBusy(unsigned block) const;

  void LosePower();

 private:
  class Block;

  void Record(unsigned block, FaultKind kind, std::string text);

  Clock& clock_;
  std::array<RegisterBank, 2>& banks_;
  IspTopLevel& top_level_;
  IspEnginePort& port_;
  std::array<std::unique_ptr<Block>, kBlocks> blocks_;
  std::vector<Fault> faults_;
  std::vector<Written> written_;
};

}  // namespace sim
