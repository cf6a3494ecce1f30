/*
 * Snapshots the registers for a pipe run and decides block by block between a skip and PCM.
 * StartPipe reads the settings first, since they fix the block size, the rows and the references;
 * it then walks the blocks in raster order, reading the source, building a prediction from the
 * references, and writing the reconstruction. The per-block vectors of PipeRun grow together, so
 * one index serves them all, and the slice coders later consume them.
 */
#include "sim/devices/vexo_encoder/frame.h"

#include <algorithm>
#include <cstdlib>

#include "vexo/registers/avc.h"
#include "vexo/registers/dma.h"
#include "vexo/registers/hevc.h"
#include "vexo/registers/mcpu.h"

namespace sim::vexo_model {
namespace {

namespace reg = vexo::reg;
namespace dma = reg::dma;

/// Where the firmware leaves the slice map for MbInput, and the slice header for CAVLC: its NAL
/// byte, its length in bits and its bytes from slice_type on, every byte with its bits reversed.
constexpr base::Register32 kSliceMap = reg::mcpu::kUnits[reg::mcpu::kMbInput].Data(0x004);
constexpr base::Register32 kNalByte = reg::mcpu::kUnits[reg::mcpu::kCavlc].Data(0x000);
constexpr base::Register32 kHeaderBits = reg::mcpu::kUnits[reg::mcpu::kCavlc].Data(0x004);
constexpr base::Register32 kHeaderWords = reg::mcpu::kUnits[reg::mcpu::kCavlc].Data(0x008);
constexpr uint32_t kHeaderWordCount = 16;

// Bit i moves to bit 7 - i, so 0x67 becomes 0xE6; applying it twice gives the byte back.
uint8_t Reversed(uint32_t byte) {
  uint8_t out = 0;
  for (int i = 0; i < 8; ++i) {
    out |= ((byte >> i) & 1) << (7 - i);
  }
  return out;
}

// The main luma plane moves with the compressed layout. This model keeps its samples there
// plainly, one line of the picture's width after another, which fits in the room that the
// layout gives the plane; in the plain layout the channel's stride holds.

Planes Reference(RegisterFile& window, uint32_t slot, uint32_t width) {
  // The layout register decides which address register counts. The stride returned also serves the
  // chroma plane, so in the compressed layout chroma is addressed with the picture's width too.
  const dma::LumaReferenceChannel luma = dma::read::ReferenceLuma(slot);
  const bool compressed = (window.Get(luma.layout) & dma::layout::kCompressed) != 0;
  return {window.Get(compressed ? luma.compressedAddress : luma.plainAddress),
          window.Get(dma::read::ReferenceChroma(slot).address),
          compressed ? width : window.Get(luma.stride)};
}

Planes Reconstruction(RegisterFile& window, uint32_t width) {
  const dma::LumaReconChannel luma = dma::write::kReconLuma;
  const bool compressed = (window.Get(luma.layout) & dma::layout::kCompressed) != 0;
  return {window.Get(compressed ? luma.compressedAddress : luma.plainAddress),
          window.Get(dma::write::kReconChroma.address),
          compressed ? width : window.Get(luma.stride)};
}

/// The slot that holds the first picture of a list; list 1 follows list 0 in the slots.
std::optional<uint32_t> FirstOfList(RegisterFile& window, uint32_t list) {
  namespace word = reg::reference_word;
  for (uint32_t slot = 0; slot < reg::kReferenceSlots; ++slot) {
    const uint32_t value = window.Get(reg::common::kReference[slot]);
    // The whole kInUse mask must be set, not just part of it. Index 0 marks the first picture of
    // the list, and the lowest matching slot wins.
    if ((value & word::kInUse) == word::kInUse && word::kList.Get(value) == list &&
        word::kIndex.Get(value) == 0) {
      return slot;
    }
  }
  return std::nullopt;
}

}  // namespace

// A block of 16 yields 256 luma, 64 Cb and 64 Cr samples, 384 in all. The size, x and y must be
// even, since chroma is taken at half resolution.
Block ReadBlock(Memory& memory, const Planes& planes, uint32_t x, uint32_t y, uint32_t size) {
  Block block;
  block.reserve(size * size * 3 / 2);
  for (uint32_t row = 0; row < size; ++row) {
    const std::span<uint8_t> line = memory.Bytes(planes.luma + (y + row) * planes.stride + x, size);
    block.insert(block.end(), line.begin(), line.end());
  }
  for (uint32_t component = 0; component < 2; ++component) {
    for (uint32_t row = 0; row < size / 2; ++row) {
      // Only y is halved: a Cb and Cr pair covers two luma columns and takes two bytes, so x is
      // the same byte offset in both planes.
      const std::span<uint8_t> line =
          memory.Bytes(planes.chroma + (y / 2 + row) * planes.stride + x, size);
      for (uint32_t i = component; i < size; i += 2) {
        block.push_back(line[i]);
      }
    }
  }
  return block;
}

// The inverse of ReadBlock, interleaving Cb and Cr again. The block must hold size * size * 3 / 2
// samples, because the source pointer advances without a check.
void WriteBlock(Memory& memory, const Planes& planes, uint32_t x, uint32_t y, uint32_t size,
                const Block& block) {
  const uint8_t* sample = block.data();
  for (uint32_t row = 0; row < size; ++row, sample += size) {
    std::copy_n(sample, size,
                memory.Bytes(planes.luma + (y + row) * planes.stride + x, size).data());
  }
  for (uint32_t component = 0; component < 2; ++component) {
    for (uint32_t row = 0; row < size / 2; ++row) {
      const std::span<uint8_t> line =
          memory.Bytes(planes.chroma + (y / 2 + row) * planes.stride + x, size);
      for (uint32_t i = component; i < size; i += 2) {
        line[i] = *sample++;
      }
    }
  }
}

uint32_t PipeRun::PcmBlocks() const {
  return static_cast<uint32_t>(std::ranges::count(coding, Coding::kPcm));
}

PipeRun StartPipe(RegisterFile& window, Memory& memory) {
  namespace common = reg::common;
  PipeRun run;
  const uint32_t config = window.Get(common::kFrameConfig);
  run.hevc = reg::frame_config::kHevc.Get(config) != 0;
  // Values above 2 become kSliceI, which keeps the type a valid index for the tables of the slice
  // coders.
  run.sliceType = static_cast<SliceType>(std::min(reg::frame_config::kSliceType.Get(config), 2u));
  run.widthInMbs = window.Get(common::kPictureSize, reg::picture_size::kWidth);
  run.heightInMbs = window.Get(common::kPictureSize, reg::picture_size::kHeight);
  run.qp = run.hevc ? window.Get(reg::hevc::picture::kQp, reg::hevc::picture::kQpValue)
                    : window.Get(reg::avc::picture::kSlice, reg::avc::picture::kQp);
  // Clamping the first row to the height keeps the subtraction below from wrapping; a start at or
  // past the bottom gives a run of no rows.
  run.firstRow =
      std::min(window.Get(common::kPipeFirstRow) & reg::rows::kFirstMask, run.heightInMbs);
  const uint32_t left = run.heightInMbs - run.firstRow;
  const uint32_t rows = window.Get(common::kPipeRows) & reg::rows::kCountMask;
  // A count of 0 means the rest of the picture. With 68 rows and a start at 60, counts of 0 and 20
  // both give 8.
  run.rows = rows == 0 ? left : std::min(rows, left);

  for (uint32_t i = 0; i < run.sliceMap.size(); i += 4) {
    const uint32_t word = window.Get(kSliceMap[i / 4]);
    for (uint32_t b = 0; b < 4; ++b) {
      // Four rows share a word, lowest byte first: row 5 is bits 8 to 15 of word 1.
      run.sliceMap[i + b] = static_cast<uint8_t>(word >> (8 * b));
    }
  }
  if (!run.hevc) {
    run.nalByte = Reversed(window.Get(kNalByte));
    // The cap of 512 bits keeps the word index below within the 16 header words.
    const uint32_t total = std::min(window.Get(kHeaderBits), 32 * kHeaderWordCount);
    // With the bits of each byte reversed, the header reads least significant bit first.
    for (uint32_t bit = 0; bit < total; ++bit) {
      run.headerBits.push_back((window.Get(kHeaderWords[bit / 32]) >> (bit % 32)) & 1);
    }
  }

  const Planes source{window.Get(dma::read::kSourceLuma.address),
                      window.Get(dma::read::kSourceChroma.address),
                      window.Get(dma::read::kSourceLuma.stride)};
  const Planes recon = Reconstruction(window, kMb * run.widthInMbs);
  std::optional<Planes> first[2];
  if (run.sliceType != kSliceI) {
    for (uint32_t list = 0; list < (run.sliceType == kSliceB ? 2u : 1u); ++list) {
      if (const std::optional<uint32_t> slot = FirstOfList(window, list)) {
        first[list] = Reference(window, *slot, kMb * run.widthInMbs);
      }
    }
  }
  const bool canSkip = run.sliceType == kSliceP ? first[0].has_value()
                                                : run.sliceType == kSliceB && first[0] && first[1];

  const uint32_t size = run.BlockSize();
  for (uint32_t by = run.FirstBlockRow(); by < run.FirstBlockRow() + run.BlockRows(); ++by) {
    for (uint32_t bx = 0; bx < run.BlocksWide(); ++bx) {
      const uint32_t x = bx * size;
      const uint32_t y = by * size;
      Block block = ReadBlock(memory, source, x, y, size);
      Block prediction;
      if (canSkip) {
        // The prediction is the block at the same position in the reference, with no motion
        // search.
        prediction = ReadBlock(memory, *first[0], x, y, size);
        if (run.sliceType == kSliceB) {
          const Block second = ReadBlock(memory, *first[1], x, y, size);
          for (size_t i = 0; i < prediction.size(); ++i) {
            // The average of two references rounds up: 10 and 13 give (10 + 13 + 1) >> 1 = 12.
            prediction[i] = static_cast<uint8_t>((prediction[i] + second[i] + 1) >> 1);
          }
        }
      }
      // The source samples serve as the reconstruction in both cases: PCM keeps them exactly, and
      // a skip is chosen only when the prediction equals them. This must come before the block is
      // moved into run.samples.
      WriteBlock(memory, recon, x, y, size, block);
      // Equality covers chroma as well as luma. A skip carries no residual, so a single differing
      // sample forces PCM.
      if (canSkip && prediction == block) {
        run.coding.push_back(Coding::kSkip);
        // An empty entry keeps samples in step with coding and costs, which the slice coders index
        // by block position.
        run.samples.emplace_back();
        run.costs.push_back(0);
        continue;
      }
      // What the block costs: its luma's distance from the prediction, or from its own mean.
      uint64_t distance = 0;
      if (canSkip) {
        // Luma comes first in a block, so the first size * size samples leave chroma out of the
        // distance.
        for (uint32_t i = 0; i < size * size; ++i) {
          distance += std::abs(block[i] - prediction[i]);
        }
      } else {
        uint64_t sum = 0;
        for (uint32_t i = 0; i < size * size; ++i) {
          sum += block[i];
        }
        const int mean = static_cast<int>(sum / (size * size));
        for (uint32_t i = 0; i < size * size; ++i) {
          distance += std::abs(block[i] - mean);
        }
      }
      // The added quarter of the luma count, 64 for a 16x16 block and 256 for 32x32, keeps a PCM
      // block's cost above the 0 of a skip, even when it is flat or differs from its prediction
      // only in chroma.
      const auto cost = static_cast<uint32_t>(distance + size * size / 4);
      run.costs.push_back(cost);
      run.complexity += cost;
      run.coding.push_back(Coding::kPcm);
      // Moving the block out comes last, since the distance above still reads its samples.
      run.samples.push_back(std::move(block));
    }
  }
  return run;
}

}  // namespace sim::vexo_model
