// Counting the frames in which each macroblock had no residual, and the map of cells whose
// neighbourhood has been still long enough to be coded at a lower QP.
//
// A count word holds a 2-bit counter for each of 32 cells (cell k in bits 2k and 2k + 1); a period
// adds at most three frames, so a counter cannot overflow into its neighbour.
#include <algorithm>

#include "vexo/codec/sCommonParams.h"
#include "vexo/mcpu/mcpu_memory.h"
#include "vexo/registers/mcpu.h"
#include "vexo/staticarea/static_area.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace vexo {
namespace {

// Where the motion-estimation micro-CPU reads the map.
constexpr uint32_t kHevcMapOffset = 0x468;
constexpr uint32_t kAvcMapOffset = 0x930;

// Large HEVC pictures are reported with one row of cells for two rows of blocks.
constexpr uint32_t kLargeWidth = 1920;
constexpr uint32_t kLargeHeight = 1088;

/// Bit k of `bits` to bit 2k.
uint64_t Spread(uint32_t bits) {
  uint64_t x = bits;
  x = (x | x << 16) & 0x0000FFFF0000FFFFull;
  x = (x | x << 8) & 0x00FF00FF00FF00FFull;
  x = (x | x << 4) & 0x0F0F0F0F0F0F0F0Full;
  x = (x | x << 2) & 0x3333333333333333ull;
  x = (x | x << 1) & 0x5555555555555555ull;
  return x;
}

uint32_t CountRows(const sCommonParams& params) {
  const uint32_t rows = params.pic_height_in_mbs;
  if (!params.IsHevc()) {
    return params.bLowerQP4MbEn ? (rows + 1) / 2 : rows;
  }
  return params.width > kLargeWidth || params.height > kLargeHeight ? rows / 2 : rows;
}

struct sGrid {
  uint32_t columns;
  uint32_t rows;
  bool extraZeroRow;  // HEVC pairs with an odd count of block rows
};

sGrid Grid(const sCommonParams& params) {
  const uint32_t columns = params.pic_width_in_mbs;
  const uint32_t rows = params.pic_height_in_mbs;
  if (!params.bLowerQP4MbEn) {
    return {columns, rows, false};
  }
  if (!params.IsHevc()) {
    return {(columns + 1) / 2, (rows + 1) / 2, false};
  }
  return {columns / 2, rows / 2, (rows & 1) != 0};
}

class CCountGrid {
 public:
  CCountGrid(const uint64_t* counts, uint32_t stride, const sGrid& grid)
      : counts_(counts), stride_(stride), grid_(grid) {}

  uint32_t Counter(uint32_t x, uint32_t y) const {
    return (counts_[y * stride_ + x / 32] >> (2 * (x % 32))) & 3;
  }

  /// Still when at least half the neighbours that exist (rounded down; at least one) have been
  /// still in `threshold` frames: one of three at a corner, two of five on an edge, four of eight
  /// inside. The cell's own counter does not count.
  bool IsStill(uint32_t x, uint32_t y, uint32_t threshold) const {
    uint32_t neighbours = 0;
    uint32_t still = 0;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        const int nx = static_cast<int>(x) + dx;
        const int ny = static_cast<int>(y) + dy;
        if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= static_cast<int>(grid_.columns) ||
            ny >= static_cast<int>(grid_.rows)) {
          continue;
        }
        ++neighbours;
        still += Counter(nx, ny) >= threshold ? 1 : 0;
      }
    }
    return neighbours != 0 && still >= std::max<uint32_t>(neighbours / 2, 1);
  }

 private:
  const uint64_t* counts_;
  uint32_t stride_;
  sGrid grid_;
};

/// The flagged cells as macroblocks: a pair cell covers four, fewer at an odd edge.
uint32_t FlaggedMacroblocks(const sCommonParams& params, uint32_t cells, uint32_t lastColumn,
                            uint32_t lastRow, bool corner) {
  if (!params.bLowerQP4MbEn) {
    return cells;
  }
  const bool oddWidth = params.pic_width_in_mbs & 1;
  const bool oddHeight = params.pic_height_in_mbs & 1;
  uint32_t macroblocks = 4 * cells;
  macroblocks -= oddWidth ? 2 * lastColumn : 0;
  macroblocks -= oddHeight ? 2 * lastRow : 0;
  // The bottom-right cell lost two for each edge and covers one.
  macroblocks += oddWidth && oddHeight && corner ? 1 : 0;
  return macroblocks;
}

}  // namespace

void AccumulateCbp0Cnts(sCommonParams* params, const uint32_t* bitmap, bool add) {
  uint64_t* counts = params->staticArea.counts;
  const uint32_t words = CountRows(*params) * params->staticMapWordsPerRow;
  VRM_ASSERT(words <= BITMAP_16X16_BUF_SIZE_IN_WORDS);
  for (uint32_t i = 0; i < words; ++i) {
    counts[i] = add ? counts[i] + Spread(bitmap[i]) : Spread(bitmap[i]);
  }
}

void CalculateLowerMbQpFlag(sCommonParams* params) {
  const sGrid grid = Grid(*params);
  const uint32_t stride = params->staticMapWordsPerRow;
  const bool toTask = params->eStaticAreasLowQpSel == STATICAREAS_LOWQP_TASK;
  uint32_t threshold = 2;
  if (!toTask) {
    threshold = params->lowerDeltaQpMode;
    VRM_ASSERT_TEXT(threshold >= 1 && threshold <= 3, "0");
  }
  VRM_ASSERT((grid.rows + (grid.extraZeroRow ? 1 : 0)) * stride <= BITMAP_16X16_BUF_SIZE_IN_WORDS &&
             (grid.columns + 31) / 32 <= stride);
  uint32_t* map = toTask ? params->staticArea.task.map : params->staticArea.sentMap;
  const CCountGrid counts(params->staticArea.counts, stride, grid);
  const reg::mcpu::Unit& me = reg::mcpu::kUnits[reg::mcpu::kMotionEst];
  const uint32_t mcpuOffset = params->IsHevc() ? kHevcMapOffset : kAvcMapOffset;

  uint32_t cells = 0, lastColumn = 0, lastRow = 0;
  bool corner = false;
  uint32_t out = 0;
  for (uint32_t y = 0; y < grid.rows; ++y) {
    for (uint32_t w = 0; w < stride; ++w, ++out) {
      uint32_t word = 0;
      for (uint32_t bit = 0; bit < 32 && 32 * w + bit < grid.columns; ++bit) {
        const uint32_t x = 32 * w + bit;
        if (!counts.IsStill(x, y, threshold)) {
          continue;
        }
        word |= base::Bit(bit);
        ++cells;
        lastColumn += x == grid.columns - 1 ? 1 : 0;
        lastRow += y == grid.rows - 1 ? 1 : 0;
        corner = corner || (x == grid.columns - 1 && y == grid.rows - 1);
      }
      map[out] = word;
    }
  }
  if (grid.extraZeroRow) {
    for (uint32_t w = 0; w < stride; ++w) {
      map[out++] = 0;
    }
  }
  const uint32_t flagged = FlaggedMacroblocks(*params, cells, lastColumn, lastRow, corner);
  if (toTask) {
    params->staticArea.task.flaggedMbs = flagged;
  } else {
    params->totalLowQPMB = flagged;
    if (out == 0) {
      return;
    }
    WriteWords(me.Data(mcpuOffset), map, out * sizeof(uint32_t));
  }
}

}  // namespace vexo
