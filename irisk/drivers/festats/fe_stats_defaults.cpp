/*
 * Assembles the start-up register values as one ordered array of (offset, value) pairs. Build
 * appends to it through a CBuilder, which either steps the offset by 4 for neighbouring registers
 * or repeats a single offset to feed a table's data port. Order matters where a port is involved,
 * because the table's index register has to be written before its data. DefaultList runs Build on
 * the first call and afterwards returns a view of the same static array, while SecondaryList
 * returns a compile-time constant.
 */
#include "irisk/drivers/festats/fe_stats_defaults.h"

#include <array>
#include <cmath>
#include <initializer_list>

#include "vrm/log/report.h"

namespace irisk::fe_stats {
namespace {

// In each case the matching index register is the word just below the port: 0x084, 0x665C and
// 0x40A8.
constexpr uint32_t kSLinPort = 0x088;
constexpr uint32_t kLocalCurvePort = 0x6660;
constexpr uint32_t kGammaPort = 0x40AC;
constexpr uint32_t kGammaEntries = 257;
constexpr uint32_t kLocalCurveEntries = 257;

// The two horizontal-filter coefficient sets and the band-pass filter that the defaults repeat.
constexpr uint32_t kHorizontalFilter[] = {0x1A8, 0x77, 0xFED8, 0xFE0F};
// Eleven words, 0x2C bytes, which is the spacing of the filters in the register map, so repeated
// copies land on successive filters.
constexpr uint32_t kBandPass[] = {0x539,  0x47D,  0x291, 0x2C, 0xFE23, 0xFD0F,
                                  0xFD13, 0xFDE4, 1,     2,    1};
// Nineteen entries: from 0x1020 to 0xF1E3 they climb by 0x1020 or 0x1021, and the last two sit at
// the 16-bit maximum.
constexpr uint32_t kSLin[] = {0,      0,      0x1020, 0x2040, 0x3061, 0x4081, 0x50A1,
                              0x60C1, 0x70E1, 0x8102, 0x9122, 0xA142, 0xB162, 0xC182,
                              0xD1A2, 0xE1C3, 0xF1E3, 0xFFFF, 0xFFFF};

/// A value and how many consecutive registers take it.
struct sFill {
  // Leaving out the count means one register, so {3} is a single write and {0, 6} clears six in a
  // row.
  uint32_t value;
  uint32_t times = 1;
};

class CBuilder {
 public:
  explicit CBuilder(std::array<sRegisterPair, kDefaultPairs>& pairs) : pairs_(pairs) {}

  /// Consecutive registers from `first`; returns the register after the last.
  uint32_t Seq(uint32_t first, std::initializer_list<sFill> fills) {
    for (const sFill& fill : fills) {
      for (uint32_t k = 0; k < fill.times; ++k) {
        Put(first, fill.value);
        first += 4;
      }
    }
    // Returning the next offset lets the following run continue without a second hard-coded
    // address.
    return first;
  }
  uint32_t Seq(uint32_t first, std::span<const uint32_t> values, uint32_t times = 1) {
    for (uint32_t t = 0; t < times; ++t) {
      for (uint32_t value : values) {
        Put(first, value);
        first += 4;
      }
    }
    return first;
  }
  // The offset stays fixed, so the table's position depends on the index written beforehand.
  void Port(uint32_t port, std::span<const uint32_t> values) {
    for (uint32_t value : values) {
      Put(port, value);
    }
  }
  void Put(uint32_t offset, uint32_t value) {
    VRM_ASSERT(count_ < kDefaultPairs);
    pairs_[count_++] = {offset, value};
  }
  size_t Count() const { return count_; }

 private:
  std::array<sRegisterPair, kDefaultPairs>& pairs_;
  size_t count_ = 0;
};

void Build(std::array<sRegisterPair, kDefaultPairs>& pairs) {
  CBuilder list(pairs);
  // Pixel filters, a window's threshold, the decimation limit and the linearisation table.
  list.Seq(0x427C, {{3}, {0x100}, {0, 6}});
  list.Seq(0x437C, {{0}, {0xC350001E}});
  list.Put(0x248, 0xFDE8);
  list.Put(0x084, 0x10000);
  list.Port(kSLinPort, kSLin);
  // Autofocus: window 0, its region, the filter enables, the horizontal filters and the luma.
  list.Seq(0x4490, {{0x80000300}, {0, 15}, {0x100040}});
  list.Put(0x4510, 0x1D00240);
  list.Seq(0x4560, {{0xFF0}, {0}});
  // Sixteen words from 0x4574 end at 0x45B4, where the Bayer luma registers begin.
  const uint32_t luma = list.Seq(0x4574, kHorizontalFilter, 4);
  list.Seq(luma, {{0x1333}, {0x2666}, {0x666}, {2}});
  list.Put(0x6700, 1);
  // The band-pass filters: four of the Bayer luma, then two of the camera luma.
  list.Put(0x45C4, 0);
  // Four filters of 0x2C bytes take 0xB0, so camY is 0x4678, the camera band-pass control; its
  // filters start one word later.
  const uint32_t camY = list.Seq(0x45C8, kBandPass, 4);
  list.Put(camY, 0);
  const uint32_t tail = list.Seq(camY + 4, kBandPass, 2);
  list.Seq(tail, {{3}, {0, 13}, {0x403}});
  // First pixels, defect removal and the black-level blocks.
  list.Put(0x004, 2);
  list.Put(0x4004, 2);
  list.Put(0x184, 0);
  list.Put(0x250, 0);
  list.Seq(0x25C, {{0}, {0x1E00280}, {0x1020}, {0x1000}, {0x1041}, {0x1020}, {0x1FC00, 4}});
  list.Put(0xC50, 0);
  list.Seq(0xC5C, {{0}, {0x1E00280}, {0x1000, 4}});
  list.Put(0x4048, 0x10);
  // Colour correction and the two colour conversions.
  list.Seq(0x4050, {{0x209B},
                    {0, 2},
                    {0xD3B},
                    {0x1387},
                    {0, 3},
                    {0x211F},
                    {0xE2C5, 3},
                    {0x1D3B, 3},
                    {0, 3},
                    {0xFFFF, 3},
                    {0}});
  list.Seq(0x40B0, {{0xE2C5, 3},
                    {0x1D41, 3},
                    {0, 2},
                    {0x1000},
                    {0},
                    {0x6A3},
                    {0x7ED},
                    {0xF171},
                    {0xE8F},
                    {0xEACE},
                    {0x6A3},
                    {0xE2C5, 3}});
  list.Seq(0x4108, {{0, 3}, {0xFFFF, 3}});
  list.Seq(0x4124, {{0x100},
                    {0x576},
                    {0xC09},
                    {0xFE72},
                    {0xFC6C},
                    {0xF1EF},
                    {0x11A5},
                    {0x101E},
                    {0xF1BC},
                    {0xFE2A}});
  list.Seq(0x4164, {{0, 3}, {0xFFFF, 3}, {0x16662000}, {1}});
  // The colour histogram, the filter clips, the AF tiles and the local statistics.
  list.Seq(0x4188, {{0x200020}, {0x1D00260}, {0, 16}});
  list.Seq(0x4214, {{0}, {0x100}, {0}, {0x100}});
  list.Seq(0x4810, {{0xFFFF, 5}, {0x2000, 6}});
  // The last two words are a region end of (640, 480) and an interval of 80 by 60, which makes 8
  // by 8 tiles.
  list.Seq(0x4854, {{0, 2}, {0x1E00280}, {0x3C0050}});
  list.Put(0x486C, 0x10C);
  list.Seq(0x4874, {{0x2000, 9}, {0, 6}});
  list.Seq(0x6600, {{0, 3}, {0xFFFF, 3}});
  list.Seq(0x6630, {{0x4000, 3}, {0}, {0x4000, 3}});
  list.Seq(0x6664, {{0x100001, 2}, {0x100010}, {0, 2}});
  list.Put(0x665C, 0x10000);
  for (uint32_t k = 0; k < kLocalCurveEntries; ++k) {
    list.Put(kLocalCurvePort, 0x8000);
  }
  list.Put(0x40A8, 0x10000);
  for (uint32_t i = 0; i < kGammaEntries; ++i) {
    list.Put(kGammaPort, DefaultGamma(i));
  }
  // The whole array is handed out, so a shorter list would leave zero pairs at its end, and these
  // would be applied as writes of 0 to offset 0.
  VRM_ASSERT(list.Count() == kDefaultPairs);
}

}  // namespace

uint32_t DefaultGamma(uint32_t i) {
  // The logarithm has no finite value at 0 and gives 0 at 1, so the first three entries come from
  // this table instead of the formula.
  constexpr uint32_t kFirst[] = {0, 0x10CD, 0x219A};
  if (i < std::size(kFirst)) {
    return kFirst[i];
  }
  // One doubling of i adds 8192: i = 4 gives 0x4000 and i = 128 gives 0xE000. Entry 256 comes to
  // 65536, one too many for 16 bits, and is limited to 0xFFFF.
  const long value = std::lround(65536.0 * std::log2(static_cast<double>(i)) / 8.0);
  return value > 0xFFFF ? 0xFFFF : static_cast<uint32_t>(value);
}

std::span<const sRegisterPair> DefaultList() {
  static std::array<sRegisterPair, kDefaultPairs> pairs;
  static bool built = false;
  if (!built) {
    Build(pairs);
    built = true;
  }
  return pairs;
}

std::span<const sRegisterPair> SecondaryList() {
  static constexpr sRegisterPair kSecondary[] = {{0x028, 0x30402}};
  return kSecondary;
}

}  // namespace irisk::fe_stats
