// The HPP grid tables against an independent evaluation of the kernel, cell by cell, and the
// kernel's four-wide form against its one-level form, bit for bit.

#include "irisk/records/coefficients/hpp_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "irisk/algo/tests/reference_values.h"
#include "irisk/records/coefficients/AlgoMiscWexa.h"

namespace irisk {
namespace {

// Rows of cell records and of output tables are padded, as a pool buffer's rows are.
constexpr int kOutStrideEntries = kHppCellsAcross * kHppCellEntries + 24;
constexpr int kCellRecordsPad = 10;
constexpr uint16_t kCanary = 0xBEEF;

// The cell curve of the test's cell `index`, bowed up or down by index % 7 - 3.
uint16_t CellCurve(int index, int k) {
  const int a = index % 7 - 3;
  return static_cast<uint16_t>(std::min(65535, 1024 * k + a * 4 * k * (64 - k)));
}

struct sGrid {
  std::unique_ptr<AlgoMisc::sCalcHPPGridLutConfig> config =
      std::make_unique<AlgoMisc::sCalcHPPGridLutConfig>();
  std::vector<uint16_t> cells;
  std::vector<uint16_t> out = std::vector<uint16_t>(kHppCellsDown * kOutStrideEntries, kCanary);
};

sGrid Grid(const reference::sHpp& c) {
  sGrid grid;
  const int record = c.wide ? 92 : kHppCellEntries;
  const int rowEntries = kHppCellsAcross * record + kCellRecordsPad;
  grid.cells.assign(kHppCellsDown * rowEntries, 0x7777);
  for (int index = 0; index < kHppCellsAcross * kHppCellsDown; ++index) {
    const int row = index / kHppCellsAcross;
    const int column = index % kHppCellsAcross;
    for (int k = 0; k < kHppCellEntries; ++k) {
      grid.cells[row * rowEntries + column * record + k] = CellCurve(index, k);
    }
  }
  auto& config = *grid.config;
  config = {};
  config.cellsX = kHppCellsAcross;
  config.cellsY = kHppCellsDown;
  config.cells = grid.cells.data();
  config.cellsStride = rowEntries * 2;
  std::copy(c.input, c.input + 257, config.inputCurve);
  std::copy(c.mid, c.mid + 257, config.midCurve);
  std::copy(c.output, c.output + 257, config.outputCurve);
  std::fill(config.auxCurve, config.auxCurve + 257, 0xDEAD);
  config.gainQ12 = c.gainQ12;
  config.unityGain = c.unityGain;
  config.wideCells = c.wide;
  return grid;
}

const uint16_t* Table(const sGrid& grid, int index) {
  return grid.out.data() + index / kHppCellsAcross * kOutStrideEntries +
         index % kHppCellsAcross * kHppCellEntries;
}

TEST(HppGrid, TablesMatchTheReference) {
  for (const auto& c : reference::kHpp) {
    SCOPED_TRACE(c.name);
    sGrid grid = Grid(c);
    AlgoMiscWexa calculator;
    calculator.CalcHPPGridLut(grid.config.get(), kOutStrideEntries * 2, grid.out.data(), nullptr,
                              c.frameGain, c.useGrid, false);
    for (size_t n = 0; n < c.cells.size(); ++n) {
      const int index = reference::kHppCellsChecked[n];
      const uint16_t* table = Table(grid, index);
      for (int j = 0; j < kHppCellEntries; ++j) {
        EXPECT_NEAR(table[j], c.cells[n][j], 1) << "cell " << index << " entry " << j;
      }
    }
    // Each row's padding is left alone.
    for (int row = 0; row < kHppCellsDown; ++row) {
      for (int e = kHppCellsAcross * kHppCellEntries; e < kOutStrideEntries; ++e) {
        EXPECT_EQ(grid.out[row * kOutStrideEntries + e], kCanary) << "row " << row;
      }
    }
  }
}

TEST(HppGrid, WithoutTheGridEveryCellHasTheSameTable) {
  const auto& c = reference::kHpp[0];
  ASSERT_FALSE(c.useGrid);
  sGrid grid = Grid(c);
  AlgoMiscWexa calculator;
  calculator.CalcHPPGridLut(grid.config.get(), kOutStrideEntries * 2, grid.out.data(), nullptr,
                            c.frameGain, false, false);
  const std::vector<uint16_t> first(Table(grid, 0), Table(grid, 0) + kHppCellEntries);
  EXPECT_NE(first, std::vector<uint16_t>(kHppCellEntries, 0));
  for (int index = 1; index < kHppCellsAcross * kHppCellsDown; ++index) {
    EXPECT_EQ(std::vector<uint16_t>(Table(grid, index), Table(grid, index) + kHppCellEntries),
              first)
        << index;
  }
}

TEST(HppGrid, FourLevelsAtATimeGiveTheSameTablesAsOne) {
  for (const auto& c : reference::kHpp) {
    SCOPED_TRACE(c.name);
    sGrid one = Grid(c);
    sGrid four = Grid(c);
    AlgoMisc base;
    AlgoMiscWexa wexa;
    base.CalcHPPGridLut(one.config.get(), kOutStrideEntries * 2, one.out.data(), nullptr,
                        c.frameGain, c.useGrid, false);
    wexa.CalcHPPGridLut(four.config.get(), kOutStrideEntries * 2, four.out.data(), nullptr,
                        c.frameGain, c.useGrid, false);
    EXPECT_EQ(one.out, four.out);
  }
}

// Curves far outside 0..65536 end the look-ups on their first or last segments, so that every
// read stays inside the curves (the sanitizer watches) and every table is written; a NaN frame gain
// reaches no index either, and gives tables of 0.
TEST(HppGrid, InputsOutsideTheirRangeStayInsideTheTables) {
  sGrid grid = Grid(reference::kHpp[1]);
  auto& config = *grid.config;
  for (int k = 0; k < 257; ++k) {
    config.inputCurve[k] = 0xFFFFFFFFu - 977u * k;
    config.midCurve[k] = 1000u * k * k;
  }
  std::fill(grid.cells.begin(), grid.cells.end(), 0xFFFF);
  AlgoMiscWexa calculator;
  calculator.CalcHPPGridLut(&config, kOutStrideEntries * 2, grid.out.data(), nullptr, 1e9f, true,
                            false);
  for (int row = 0; row < kHppCellsDown; ++row) {
    const uint16_t* entries = grid.out.data() + row * kOutStrideEntries;
    EXPECT_EQ(std::count(entries, entries + kHppCellsAcross * kHppCellEntries, kCanary), 0);
    EXPECT_EQ(entries[kHppCellsAcross * kHppCellEntries], kCanary);
  }

  sGrid nan = Grid(reference::kHpp[1]);
  calculator.CalcHPPGridLut(nan.config.get(), kOutStrideEntries * 2, nan.out.data(), nullptr,
                            std::nanf(""), true, false);
  for (int index = 0; index < kHppCellsAcross * kHppCellsDown; ++index) {
    EXPECT_EQ(std::vector<uint16_t>(Table(nan, index), Table(nan, index) + kHppCellEntries),
              std::vector<uint16_t>(kHppCellEntries, 0))
        << index;
  }
}

}  // namespace
}  // namespace irisk
