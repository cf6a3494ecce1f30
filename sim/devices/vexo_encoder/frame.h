// What the encoder takes from its registers when a pipe run starts, and the pictures it reads and
// writes through its DMA channels. Samples are 8 bits; a picture's chroma is NV12 (one plane of
// interleaved Cb and Cr, half as high), with the luma plane's stride.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/core/device.h"
#include "sim/core/ram.h"

namespace sim::vexo_model {

inline constexpr uint32_t kMb = 16;
inline constexpr uint32_t kCtb = 32;

enum SliceType : uint32_t { kSliceP, kSliceB, kSliceI };

/// A picture in memory.
struct Planes {
  uint64_t luma = 0;
  uint64_t chroma = 0;
  uint32_t stride = 0;
};

/// The samples of a square block: luma, then Cb, then Cr, as PCM codes them.
using Block = std::vector<uint8_t>;

Block ReadBlock(Memory& memory, const Planes& planes, uint32_t x, uint32_t y, uint32_t size);
void WriteBlock(Memory& memory, const Planes& planes, uint32_t x, uint32_t y, uint32_t size,
                const Block& block);

/// How a block is coded.
enum class Coding : uint8_t { kPcm, kSkip };

/// One pipe run, as the registers had it when the run started, and what the pipe made of it.
struct PipeRun {
  bool hevc = false;
  uint32_t widthInMbs = 0;
  uint32_t heightInMbs = 0;
  SliceType sliceType = kSliceI;
  uint32_t qp = 0;
  uint32_t firstRow = 0;  // in macroblocks, as are the rows
  uint32_t rows = 0;

  /// The slice of each row: macroblock rows for H.264, tree-block rows for HEVC.
  std::array<uint8_t, 256> sliceMap{};

  // H.264: the slice header that the firmware prepared for the entropy engine.
  uint32_t nalByte = 0;
  std::vector<uint8_t> headerBits;  // one bit a byte, after first_mb_in_slice

  /// Per block of the run, in raster order: 16x16 for H.264, 32x32 for HEVC.
  std::vector<Coding> coding;
  std::vector<Block> samples;  // in the same order; empty for a skip
  /// What each block costs to code, in the same order (0 for a skip), and their sum, which the
  /// statistics words report.
  std::vector<uint32_t> costs;
  uint64_t complexity = 0;

  uint32_t BlockSize() const { return hevc ? kCtb : kMb; }
  uint32_t BlocksWide() const { return hevc ? widthInMbs / 2 : widthInMbs; }
  uint32_t FirstBlockRow() const { return hevc ? firstRow / 2 : firstRow; }
  uint32_t BlockRows() const { return hevc ? (rows + 1) / 2 : rows; }
  uint32_t PcmBlocks() const;
};

/// Reads the run's setting from the register window, decides each block against the references
/// and writes the reconstruction.
PipeRun StartPipe(RegisterFile& window, Memory& memory);

}  // namespace sim::vexo_model
