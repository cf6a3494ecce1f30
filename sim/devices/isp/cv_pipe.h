// The ISP's two CV pipes: a start of data source 14 (pipe 0) or 15 (pipe 1) whose go word names
// the pipe's destination (550 or 551) while its luma input channel is on has the pipe read a
// window of a picture in luma and interleaved chroma planes, scale it, turn it into ARGB and write
// it through its output channel, with statistics of the output when asked; then the source ends.
//
// Registers, as byte offsets from the pipe's base B (0x2C000 for pipe 0, 0x38490 for pipe 1) in
// the bank that the go selects. How the hardware interprets them beyond their places is ours:
//   B+0x00  bits 0-1 the operation (0 the plain scaler, the only one modelled); bits 4-6 the
//           source format (4: 4:2:0, the only one modelled)
//   B+0x04  the source window's width (bits 0-13) and height (bits 16-28), in luma pixels
//   B+0x44  the output's width (bits 0-11) and height (bits 16-28)
//   B+0x48  luma start x (bits 0-15) and y (bits 16-31), in 1/8 pixel
//   B+0x4C  chroma start x and y, in 1/8 of a chroma sample
//   B+0x50  luma steps x and y, in 2.14: source pixels per output pixel
//   B+0x54  chroma steps x and y, in 2.14, in chroma samples
//   B+0x5C  bit 0 set: no colour conversion (R, G, B take Y, Cb, Cr as they are)
//   B+0x68, +0x6C, +0x70  offsets added to Y, Cb, Cr before the matrix (17-bit two's complement)
//   B+0x74 to +0x94  the colour matrix, rows R, G, B by columns Y, Cb, Cr, 16-bit two's
//           complement in 4.12, applied as written
//   B+0x98, +0x9C, +0xA0  offsets added to R, G, B after it; B+0xA4, +0xA8, +0xAC their lower
//           limits (17-bit two's complement); B+0xB0, +0xB4, +0xB8 their upper limits (16 bits)
//   B+0xD8  bit 0: statistics
//   B+0xE0  the statistics window's left (bits 0-11) and top (16-28) in output pixels; B+0xE4 its
//           width and height, 0 for the whole output
//   B+0xE8, +0xEC, +0xF0  the range of R, G, B that the statistics count: low (bits 0-15) to
//           high (bits 16-31) inclusive, in 8-bit output values
// Samples are worked on at 16 bits: an 8-bit sample v as v << 8, a 10-bit one as v << 6.
//
// Channels, each read as the register map lays out its kind of set: the luma input (DMA 254 or
// 257) and the chroma input (255 or 258) in format 20 (a byte a sample)
// or 21 (a little-endian 16-bit word a sample, the value in its low 10 bits), and the output (256
// or 259) in format 9: a little-endian 32-bit word a pixel, A (255) in bits 24-31, R in 16-23, G
// in 8-15, B in 0-7. A chroma row holds Cb, Cr pairs, Cb first, one pair for each two luma
// pixels, and serves two luma rows; its channel's length is half its stride times its height.
//
// Interpolation (ours): output pixel (i, j) takes the luma at x = x0 / 8 + i sx / 16384, y = y0 /
// 8 + j sy / 16384 (sample k lying at k), and the chroma alike on the chroma grid, each by
// bilinear weights of its four nearest samples, in 1/16384, rounded to nearest. A position at or
// past the window's last sample, in either direction, takes that sample: the pipe reads nothing
// outside the window of the planes (width x height luma pixels, width / 2 x height / 2 chroma
// pairs), and an output larger than the scaled window repeats the window's last column and row.
//
// Colour: with Y, Cb, Cr at 16 bits plus their offsets, each of R, G, B is (its row of the matrix
// by them + 2048) >> 12 (arithmetic), plus its offset, held to its limits, then >> 8.
//
// Statistics, when on: for R, G and B, over the window's output pixels whose value lies in the
// channel's range, the count, the least and the greatest value, the sum and the sum of squares,
// stored as a job's results from R = B+0xF4: the three counts at R, R+4, R+8; for channel k the
// least (bits 0-15) and the greatest (16-31) at R+0x0C+4k (0 and 0 for a count of 0), the sum at
// R+0x18+4k (low) and R+0x24+4k (high), the sum of squares at R+0x30+4k and R+0x3C+4k.
//
// Status: kStartTime plus the output's pixels at kPixelsPerMicrosecond after the go, the picture
// is written and the source ends, which raises its done bit (14 or 15). A go while the pipe is at
// work is recorded and starts nothing. An input or output it cannot use is recorded, and the
// source still ends, with nothing written. Losing power forgets the job under way.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/isp/engine_port.h"
#include "sim/devices/isp/register_bank.h"
#include "sim/devices/isp/top_level.h"

namespace sim {

class IspCvPipe {
 public:
  static constexpr unsigned kPipes = 2;
  // Ours: the hardware's description gives neither.
  static constexpr Time kStartTime = 10 * kMicrosecond;
  static constexpr uint64_t kPixelsPerMicrosecond = 500;

  enum class FaultKind {
    kInput,    // an input channel off, without a size, short, in a format it cannot read
    kOutput,   // the output channel off, short, or in a format it cannot write
    kMode,     // an operation or source format that is not modelled, or no window
    kUnwired,  // a buffer outside host memory
    kBusy,     // a go while the pipe is at work
  };

  struct Fault {
    Time time;
    unsigned pipe;
    FaultKind kind;
    std::string text;  // for a person
  };

  IspCvPipe(Clock& clock, std::array<RegisterBank, 2>& banks, IspTopLevel& top_level,
            IspEnginePort& port);
  ~IspCvPipe();

  /// The pipe (0 or 1) that a start of `source` takes: its destination named and its luma input
  /// on in the go's bank; -1 for none.
  int Takes(unsigned source, uint32_t go, uint32_t destinations) const;
  static uint32_t DestinationOf(unsigned pipe);
  void Start(unsigned pipe, unsigned source, uint32_t go);

  const std::vector<Fault>& faults() const { return faults_; }
  void ClearFaults() { faults_.clear(); }
  bool IsBusy(unsigned pipe) const;
  void LosePower();

 private:
  class Pipe;

  void Record(unsigned pipe, FaultKind kind, std::string text);

  Clock& clock_;
  std::array<RegisterBank, 2>& banks_;
  IspTopLevel& top_level_;
  IspEnginePort& port_;
  std::array<std::unique_ptr<Pipe>, kPipes> pipes_;
  std::vector<Fault> faults_;
};

}  // namespace sim
