// The reference pipeline judged from outside: a known Bayer frame and a bank's programming go to
// reference_pipeline.py, which recomputes every stage in numpy from the rules of the pipeline's
// header, and the two pictures must agree at every sample to within 0.001 on the 16-bit scale
// (both work in double precision; only the order of their sums differs). Each case programs one
// stage on its own, and must change the picture, so that a stage both sides leave out shows.

#include "sim/devices/isp/reference_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "irisk/regmap/bank_description.h"

namespace sim {
namespace {

using Stage = ReferencePipeline::Stage;
using State = ReferencePipeline::State;

constexpr uint32_t kWidth = 40, kHeight = 28;        // the frame
constexpr uint32_t kOutWidth = 32, kOutHeight = 20;  // the picture
constexpr double kTolerance = 0.001;

// Where a case's memory lies, as its blocks' DMA inputs see it.
constexpr uint64_t kMemoryBase = 0x10000;

struct Programming {
  std::map<uint32_t, uint32_t> registers;
  std::vector<uint32_t> gamma;  // table 116; empty where no table is reached
  std::vector<uint8_t> memory;  // from kMemoryBase
  unsigned scaler = 0;

  void Set(uint32_t offset, uint32_t value) { registers[offset] = value; }
  void Set(uint32_t offset, std::initializer_list<int32_t> values, uint32_t mask = 0x1FFFF) {
    for (const int32_t value : values) {
      registers[offset] = static_cast<uint32_t>(value) & mask;
      offset += 4;
    }
  }
};

PipelineBank BankOf(const Programming& p) {
  return {
      .peek =
          [&p](uint32_t offset) {
            const auto it = p.registers.find(offset);
            return it == p.registers.end() ? 0u : it->second;
          },
      .table = [&p](uint32_t table, uint32_t copy) -> std::span<const uint32_t> {
        if (table != 116 || copy != 1) {
          return {};
        }
        return p.gamma;
      },
      .memory = [&p](uint64_t address, uint64_t bytes) -> std::span<const uint8_t> {
        if (address < kMemoryBase || address - kMemoryBase > p.memory.size() ||
            bytes > p.memory.size() - (address - kMemoryBase)) {
          return {};
        }
        return std::span(p.memory).subspan(address - kMemoryBase, bytes);
      },
  };
}

// Ten-bit values on the 16-bit scale: smooth slopes that differ by site, and a bright square, so
// that colour, edges and clips all show.
MemoryFrame TestFrame() {
  MemoryFrame frame{kWidth, kHeight, {}};
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      const unsigned site = 2 * (y & 1) + (x & 1);
      uint32_t v = 64 + 11 * x + 7 * y + 90 * site + (x * y * 13) % 37;
      if (x >= 24 && x < 32 && y >= 8 && y < 18) {
        v = 1000 - 3 * site;
      }
      frame.pixels.push_back(static_cast<uint16_t>(std::min(v, 1023u) << 6));
    }
  }
  return frame;
}

// The raw units: black level at 0x3C1FC, white balance at 0x445B0.
void BlackLevel(Programming& p) {
  p.Set(0x3C1FC + 0x14, {3567, 3567, 3567, 3567}, 0xFFFF);
  p.Set(0x3C1FC + 0x24, {-4096, -4000, -4100, -3900});
  p.Set(0x3C1FC + 0x44, {-8448, -8448, -8448, -8448});
  p.Set(0x3C1FC + 0x54, {0xDEFF, 0xDEFF, 0xDEFF, 0xDEFF}, 0xFFFF);
}
void BlackLevelInARegion(Programming& p) {
  // A gain of 0x900 doubled by its shift, and a second offset, on (4, 2) to (20, 14) only.
  p.Set(0x3C1FC + 0x0C, 2 << 16 | 4);
  p.Set(0x3C1FC + 0x10, 14 << 16 | 20);
  p.Set(0x3C1FC + 0x14, {0x100900, 0x100900, 0x100900, 0x100900}, 0xFFFFFFFF);
  p.Set(0x3C1FC + 0x34, {500, -500, 0, 1000});
  p.Set(0x3C1FC + 0x54, {60000, 60000, 60000, 60000}, 0xFFFF);
}
void WhiteBalance(Programming& p) {
  p.Set(0x445B0 + 0x14, {7373, 4096, 4096, 6144}, 0xFFFF);  // R 1.8, B 1.5 on an RGGB cell
  p.Set(0x445B0 + 0x54, {57087, 57087, 57087, 57087}, 0xFFFF);
}
void WhiteBalanceBypassed(Programming& p) {
  WhiteBalance(p);
  p.Set(0x445B0, 1);
}
void DemosaicBypassed(Programming& p) { p.Set(0x48024, 1); }
void FirstPixelGb(Programming& p) { p.Set(0x48008, 3); }
void ColourGains(Programming& p) {
  p.Set(0x68240 + 0x0C, {0x1400, 0x1000, 0x0C00}, 0xFFFF);
  p.Set(0x68240 + 0x18, {-1024, 0, 512});
  p.Set(0x68240 + 0x3C, {60000, 0, 50000}, 0xFFFF);  // green's 0 is no clip
}
void ColourMatrix(Programming& p) {
  p.Set(0x50698 + 0x18, {6554, -1638, -819, -1229, 6144, -819, -410, -2048, 6554}, 0xFFFF);
  p.Set(0x50698 + 0x3C, {256, 0, -256});
  p.Set(0x50698 + 0x48, {0, 0, 0});
  p.Set(0x50698 + 0x54, {65535, 65535, 65535}, 0xFFFF);
}
void ColourGains2(Programming& p) { p.Set(0x68368 + 0x0C, {0x0800, 0x1800, 0x1000}, 0xFFFF); }
void ToneCurve(Programming& p) {
  for (uint32_t k = 0; k < 257; ++k) {
    p.gamma.push_back(static_cast<uint32_t>(std::lround(65535 * std::sqrt(k / 256.0))));
  }
}
void ToneCurveBypassed(Programming& p) {
  ToneCurve(p);
  p.Set(0x683CC, 1);
}
void OutputConversion(Programming& p) {
  p.Set(0x684E0 + 0x18, {1224, 2404, 466, -691, -1356, 2048, 2048, -1715, -333}, 0xFFFF);
  p.Set(0x684E0 + 0x3C, {0, 0x8000, 0x8000});
  p.Set(0x684E0 + 0x54, {0xFFFF, 0xFFFF, 0xFFFF}, 0xFFFF);
}
void CropScale(Programming& p) {
  p.Set(0x644EC, 3 << 16);
  p.Set(0x644F4, 2 << 16);
  p.Set(0x644F0, 0x12000);  // 1.125
  p.Set(0x644F8, 0x10C00);
}
// A back-end scaler's polyphase table: word 8t + p holds tap t of phase p, 8192 = 1.0.
using FilterTable = std::array<int16_t, 72>;

// The 1:1 set that the hardware's documentation gives: taps 2-5 (the others are 0) of phases
// 0-7, phase 0 packing the half-sample filter's first half and the zero-offset filter's second.
constexpr int16_t kUnitTaps[4][8] = {
    {-512, -415, -317, -225, -145, -81, -35, -8},
    {4608, 3906, 3212, 2541, 1909, 1328, 811, 366},
    {8192, 5299, 5961, 6573, 7115, 7567, 7907, 8119},
    {0, -598, -664, -697, -687, -622, -491, -285},
};
FilterTable UnitTable() {
  FilterTable table{};
  for (unsigned t = 0; t < 4; ++t) {
    for (unsigned p = 0; p < 8; ++p) {
      table[8 * (t + 2) + p] = kUnitTaps[t][p];
    }
  }
  return table;
}

// A low-pass table of our own: a tent 2.5 samples either side of the position, each phase's taps
// summing to 8192 exactly, the two filters packed in phase 0 kept symmetric.
FilterTable TentTable() {
  const auto taps_at = [](double offset, unsigned spare) {
    std::array<int32_t, 9> taps{};
    double total = 0;
    for (unsigned t = 0; t < 9; ++t) {
      total += std::max(0.0, 2.5 - std::abs(t - 4.0 - offset));
    }
    int32_t sum = 0;
    for (unsigned t = 0; t < 9; ++t) {
      taps[t] = static_cast<int32_t>(
          std::lround(8192 * std::max(0.0, 2.5 - std::abs(t - 4.0 - offset)) / total));
      sum += taps[t];
    }
    taps[spare] += 8192 - sum;
    return taps;
  };
  FilterTable table{};
  for (unsigned p = 1; p < 8; ++p) {
    const std::array<int32_t, 9> taps = taps_at((p - 8.0) / 16, 4);
    for (unsigned t = 0; t < 9; ++t) {
      table[8 * t + p] = static_cast<int16_t>(taps[t]);
    }
  }
  const std::array<int32_t, 9> half = taps_at(-0.5, 3), centred = taps_at(0, 4);
  for (unsigned t = 0; t < 9; ++t) {
    table[8 * t] = static_cast<int16_t>(t < 4 ? half[t] : centred[t]);
  }
  // The half-sample filter's remainder went to tap 3 alone; its mirror, tap 4, is the packed
  // zero-offset filter's, so the half filter keeps its symmetry only if the remainder is shared.
  const int32_t rest = 8192 - 2 * (half[0] + half[1] + half[2] + half[3]);
  table[8 * 3] = static_cast<int16_t>(half[3] + rest / 2);
  return table;
}

// Distinct words, 100 (t + 1) + p, so that an impulse shows which word each tap of a phase took.
FilterTable CountingTable() {
  FilterTable table{};
  for (unsigned t = 0; t < 9; ++t) {
    for (unsigned p = 0; p < 8; ++p) {
      table[8 * t + p] = static_cast<int16_t>(100 * (t + 1) + p);
    }
  }
  return table;
}

// The tables of scaler s, from its first: luma across, luma down, chroma across, chroma down.
constexpr uint32_t kFilterTables[2] = {0x64010, 0x7001C};
enum FilterAt : uint32_t { kLumaAcross, kLumaDown, kChromaAcross, kChromaDown };
void SetFilter(Programming& p, FilterAt which, const FilterTable& table) {
  const uint32_t at = kFilterTables[p.scaler] + 0x120 * which;
  for (size_t n = 0; n < table.size(); ++n) {
    p.Set(at + 4 * static_cast<uint32_t>(n), static_cast<uint16_t>(table[n]));
  }
}
// The rows that the luma and chroma down filters read: code 2 the four nearest, 7 all nine.
void SetRowCodes(Programming& p, uint32_t luma, uint32_t chroma) {
  const uint32_t word = p.scaler == 0 ? luma << 5 | chroma << 8 : luma << 6 | chroma << 9;
  p.Set(ReferencePipeline::kScalerBases[p.scaler], word);
}

void Everything(Programming& p) {
  BlackLevel(p);
  WhiteBalance(p);
  ColourMatrix(p);
  ColourGains(p);
  ToneCurve(p);
  OutputConversion(p);
  CropScale(p);
}

void ScaleDownByThree(Programming& p) {
  // Most columns and rows are never read; the later ones clamp at the frame's edge.
  Everything(p);
  p.Set(0x644F0, 0x30000);
  p.Set(0x644F8, 0x28000);
}
void ScaleFromTheSourceSize(Programming& p) {
  p.Set(0x644EC, 6 << 16);
  p.Set(0x64004, 24 << 16 | 30);  // steps of 0: 30 / 32 and 24 / 20
}
void ScalerBypassed(Programming& p) {
  CropScale(p);
  p.Set(0x64000, 1);
}
void ScalerOne(Programming& p) {
  p.scaler = 1;
  p.Set(0x7000C, 5 << 16);
  p.Set(0x70010, 0x8000);  // 2:1 up
  p.Set(0x70018, 0xC000);
}
void FrontScaler(Programming& p) {
  // The frame's 40 x 28 from (6, 2), less its last columns, to 12 x 10, which the back-end
  // scaler takes up to the picture from (1, 0).
  p.Set(0x4C154, 1 << 1 | 0x18);
  p.Set(0x4CA60, 10 << 16 | 12);
  p.Set(0x4CA64, 6 << 16);
  p.Set(0x4CA68, 2 << 16);
  p.Set(0x4CA6C, 0x2AAAB);  // 2.667
  p.Set(0x4CA70, 0x26666);  // 2.4
  p.Set(0x644EC, 1 << 16);
}
void FrontScalerWithEverything(Programming& p) {
  Everything(p);
  FrontScaler(p);
}
void FrontScalerFromItsSize(Programming& p) {
  // Steps of 0: the frame less the start over the output, 36 / 9 and 28 / 7; the back-end
  // scaler's, its picture over the output.
  p.Set(0x4C154, 1 << 1);
  p.Set(0x4CA60, 7 << 16 | 9);
  p.Set(0x4CA64, 4 << 16);
}
void FrontScalerPassingThrough(Programming& p) {
  FrontScaler(p);
  p.Set(0x4C154, 0x18);
}
// The raw block's shading unit and the register set of its table's input, DMA 77.
constexpr uint32_t kShading = 0x44530;
constexpr uint32_t kShadingInput = [] {
  for (const irisk::regmap::bank::Registers& set : irisk::regmap::bank::kRegisters) {
    if (set.dma == 77) {
      return set.start;
    }
  }
  return 0u;
}();
static_assert(kShadingInput == 0x91240, "reference_pipeline.py reads DMA 77 there");

using NodeGain = double (*)(unsigned position, uint32_t column, uint32_t row);

// A table of columns x rows nodes as the block keeps it, in memory at kMemoryBase, and its input
// reading `gains` 16-bit gains of it (all of them when 0): for each grid row a line of top-left
// and top-right gains, then one of bottom-left and bottom-right, each padded to 64 bytes. A
// node's gain at a quad position (0 top-left ... 3 bottom-right) is gain(position, c, r).
void ShadingTable(Programming& p, uint32_t columns, uint32_t rows, NodeGain gain,
                  uint32_t gains = 0) {
  const uint32_t pitch = (4 * columns + 63) / 64 * 64;
  p.memory.assign(size_t{2} * rows * pitch, 0);
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t c = 0; c < columns; ++c) {
      for (unsigned position = 0; position < 4; ++position) {
        const size_t at = (2 * r + position / 2) * pitch + 4 * c + 2 * (position & 1);
        const auto value = static_cast<uint16_t>(std::lround(8192 * gain(position, c, r)));
        p.memory[at] = static_cast<uint8_t>(value);
        p.memory[at + 1] = static_cast<uint8_t>(value >> 8);
      }
    }
  }
  p.Set(kShadingInput, 1);
  p.Set(kShadingInput + 12, 2 | 4 << 8 | 1 << 16);  // 16-bit gains
  p.Set(kShadingInput + 16, static_cast<uint32_t>(kMemoryBase));
  p.Set(kShadingInput + 28,
        1 << 16 | (gains != 0 ? gains : static_cast<uint32_t>(p.memory.size() / 2)));
}
// Cells of n Bayer quads: a node every 2n pixels.
void ShadingCells(Programming& p, uint32_t quads_x, uint32_t quads_y) {
  p.Set(kShading + 0x18, static_cast<uint32_t>((uint64_t{1} << 32) / quads_x));
  p.Set(kShading + 0x1C, static_cast<uint32_t>((uint64_t{1} << 32) / quads_y));
}
double Falloff(unsigned position, uint32_t c, uint32_t r) {
  const double dx = c - 3.5, dy = r - 2.5;
  return 0.7 + (0.05 + 0.02 * position) * (dx * dx + dy * dy) - 0.03 * c;
}
// Nodes every 6 pixels on the 40 x 28 frame: 8 columns and 6 rows reach past its last pixel.
void LensShading(Programming& p) {
  ShadingCells(p, 3, 3);
  ShadingTable(p, 8, 6, Falloff);
}
void LensShadingInARegion(Programming& p) {
  // Its own mosaic (red first, where the demosaic reads Gr first), the grid moved by 1.3 nodes
  // (2.6 entries) and its rows by 0.6, a quad's right column a spacing of 1 further on, and a
  // region.
  ShadingCells(p, 3, 4);
  p.Set(kShading + 0x14, 1);
  p.Set(kShading + 0x24, 0x14CCD);
  p.Set(kShading + 0x28, 0x9999);
  p.Set(kShading + 0x20, 1);
  p.Set(kShading + 0x0C, 3 << 16 | 5);
  p.Set(kShading + 0x10, 25 << 16 | 37);
  ShadingTable(p, 9, 5, Falloff);
}

void ScalerFilters(Programming& p) {
  // Down by 1.725 and 2.733, as a preview of a tall frame is, with the tent low-pass.
  Everything(p);
  p.Set(0x644F0, 0x1B99A);
  p.Set(0x644F8, 0x2BBBC);
  SetRowCodes(p, 7, 7);
  for (const FilterAt which : {kLumaAcross, kLumaDown, kChromaAcross, kChromaDown}) {
    SetFilter(p, which, TentTable());
  }
}
void ScalerFiltersOnTheirOwn(Programming& p) {
  // The 1:1 set across, the tent down, at the steps of the plain crop and scale.
  CropScale(p);
  SetRowCodes(p, 7, 7);
  SetFilter(p, kLumaAcross, UnitTable());
  SetFilter(p, kChromaAcross, UnitTable());
  SetFilter(p, kLumaDown, TentTable());
  SetFilter(p, kChromaDown, TentTable());
}
void FourRowFilters(Programming& p) {
  // Tables of nine taps, of which the four-row code reads only the nearest four.
  CropScale(p);
  SetRowCodes(p, 2, 2);
  for (const FilterAt which : {kLumaAcross, kLumaDown, kChromaAcross, kChromaDown}) {
    SetFilter(p, which, CountingTable());
  }
}
void LumaFiltersOnly(Programming& p) {
  // Chroma has no table, and is sampled bilinearly.
  ScaleDownByThree(p);
  SetRowCodes(p, 7, 0);
  SetFilter(p, kLumaAcross, TentTable());
  SetFilter(p, kLumaDown, TentTable());
}
void ScalerOneFilters(Programming& p) {
  ScalerOne(p);
  SetRowCodes(p, 2, 7);
  SetFilter(p, kLumaAcross, TentTable());
  SetFilter(p, kLumaDown, CountingTable());
  SetFilter(p, kChromaAcross, CountingTable());
  SetFilter(p, kChromaDown, TentTable());
}
void ScalerBypassedWithFilters(Programming& p) {
  // A bypassed scaler reads no table: the crop passes as it is.
  ScalerFilters(p);
  p.Set(0x64000, 1 | 7 << 5 | 7 << 8);
}

struct Case {
  const char* name;
  void (*program)(Programming&);
  Stage stage;
  State state;  // of `stage` once programmed
};

const Case kCases[] = {
    {"black level", BlackLevel, Stage::kBlackLevel, State::kOn},
    {"black level in a region", BlackLevelInARegion, Stage::kBlackLevel, State::kOn},
    {"lens shading", LensShading, Stage::kLensShading, State::kOn},
    {"lens shading in a region", LensShadingInARegion, Stage::kLensShading, State::kOn},
    {"white balance", WhiteBalance, Stage::kWhiteBalance, State::kOn},
    {"demosaic bypassed", DemosaicBypassed, Stage::kDemosaic, State::kBypassed},
    {"first pixel Gb", FirstPixelGb, Stage::kDemosaic, State::kOn},
    {"colour matrix", ColourMatrix, Stage::kColourMatrix, State::kOn},
    {"colour gains", ColourGains, Stage::kColourGains, State::kOn},
    {"colour gains 2", ColourGains2, Stage::kColourGains2, State::kOn},
    {"tone curve", ToneCurve, Stage::kToneCurve, State::kOn},
    {"output conversion", OutputConversion, Stage::kOutputConversion, State::kOn},
    {"crop and scale", CropScale, Stage::kCropScale, State::kOn},
    {"scale from the source size", ScaleFromTheSourceSize, Stage::kCropScale, State::kOn},
    {"scale down by three", ScaleDownByThree, Stage::kCropScale, State::kOn},
    {"scaler bypassed", ScalerBypassed, Stage::kCropScale, State::kBypassed},
    {"scaler 1", ScalerOne, Stage::kCropScale, State::kOn},
    {"scaler filters", ScalerFilters, Stage::kCropScale, State::kOn},
    {"scaler filters on their own", ScalerFiltersOnTheirOwn, Stage::kCropScale, State::kOn},
    {"four row filters", FourRowFilters, Stage::kCropScale, State::kOn},
    {"luma filters only", LumaFiltersOnly, Stage::kCropScale, State::kOn},
    {"scaler 1 filters", ScalerOneFilters, Stage::kCropScale, State::kOn},
    {"scaler bypassed with filters", ScalerBypassedWithFilters, Stage::kCropScale,
     State::kBypassed},
    {"everything", Everything, Stage::kToneCurve, State::kOn},
    {"front scaler", FrontScaler, Stage::kFrontScale, State::kOn},
    {"front scaler with everything", FrontScalerWithEverything, Stage::kFrontScale, State::kOn},
    {"front scaler from its size", FrontScalerFromItsSize, Stage::kFrontScale, State::kOn},
    {"front scaler passing through", FrontScalerPassingThrough, Stage::kFrontScale,
     State::kBypassed},
};

// A shading unit that cannot read a whole table. LensShading's grid reaches 8 nodes by 6 rows:
// 11 lines of 32 gains and 16 of the 12th.
void ShadingInputOff(Programming& p) {
  LensShading(p);
  p.Set(kShadingInput, 0);
}
void ShadingOfTenBitEntries(Programming& p) {
  LensShading(p);
  p.Set(kShadingInput + 12, 2 | 1 << 8);
}
void ShadingOutsideMemory(Programming& p) {
  LensShading(p);
  p.Set(kShadingInput + 16, 0x800000);
}
void ShadingOneGainShort(Programming& p) {
  LensShading(p);
  p.Set(kShadingInput + 28, 1 << 16 | (11 * 32 + 16 - 1));
}
void ShadingWithoutSteps(Programming& p) {
  LensShading(p);
  p.Set(kShading + 0x18, 0);
  p.Set(kShading + 0x1C, 0);
}

// Programming that leaves the picture as it was: bypassed stages, whatever their values, and a
// shading unit without a whole table, which says why.
const Case kNeutral[] = {
    {"white balance bypassed", WhiteBalanceBypassed, Stage::kWhiteBalance, State::kBypassed},
    {"tone curve bypassed", ToneCurveBypassed, Stage::kToneCurve, State::kBypassed},
    {"shading input off", ShadingInputOff, Stage::kLensShading, State::kNoTable},
    {"shading of 10-bit entries", ShadingOfTenBitEntries, Stage::kLensShading, State::kNoTable},
    {"shading outside memory", ShadingOutsideMemory, Stage::kLensShading, State::kNoTable},
    {"shading one gain short", ShadingOneGainShort, Stage::kLensShading, State::kNoTable},
    {"shading without steps", ShadingWithoutSteps, Stage::kLensShading, State::kUnprogrammed},
};

std::filesystem::path Judge() {
  const std::filesystem::path checkout =
      std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path();
  return checkout / "sim/devices/isp/tests/reference_pipeline.py";
}

/// What numpy makes of the case: Y, Cb and Cr planes at the output size.
std::vector<double> Recompute(const Programming& p, const MemoryFrame& frame,
                              const std::string& name) {
  std::string folder_name = name;
  std::ranges::replace(folder_name, ' ', '_');
  const std::filesystem::path folder = testing::TempDir() + "reference_pipeline_" + folder_name;
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "raw.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(frame.pixels.data()),
             static_cast<std::streamsize>(frame.pixels.size() * 2));
  std::ofstream registers(folder / "registers.txt");
  for (const auto& [offset, value] : p.registers) {
    registers << std::hex << offset << ' ' << value << '\n';
  }
  registers.close();
  std::ofstream gamma(folder / "gamma.txt");
  for (const uint32_t entry : p.gamma) {
    gamma << entry << '\n';
  }
  gamma.close();
  std::ofstream(folder / "memory.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(p.memory.data()),
             static_cast<std::streamsize>(p.memory.size()));
  std::ofstream(folder / "memory.txt") << std::hex << kMemoryBase << '\n';
  std::ofstream(folder / "size.txt") << frame.width << ' ' << frame.height << ' ' << kOutWidth
                                     << ' ' << kOutHeight << ' ' << p.scaler << '\n';
  const std::string command = "/usr/bin/python3 " + Judge().string() + " " + folder.string();
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::vector<double> expected(3 * size_t{kOutWidth} * kOutHeight);
  std::ifstream(folder / "expected.bin", std::ios::binary)
      .read(reinterpret_cast<char*>(expected.data()),
            static_cast<std::streamsize>(expected.size() * sizeof(double)));
  return expected;
}

std::vector<double> Samples(const YccPicture& picture) {
  std::vector<double> samples;
  for (const std::vector<double>& plane : picture.planes) {
    samples.insert(samples.end(), plane.begin(), plane.end());
  }
  return samples;
}

double LargestDifference(const std::vector<double>& a, const std::vector<double>& b) {
  double largest = 0;
  for (size_t n = 0; n < std::min(a.size(), b.size()); ++n) {
    largest = std::max(largest, std::abs(a[n] - b[n]));
  }
  return largest;
}

class ReferencePipelineJudged : public testing::TestWithParam<Case> {};

TEST_P(ReferencePipelineJudged, AgreesWithNumpyAndChangesThePicture) {
  const Case& c = GetParam();
  const MemoryFrame frame = TestFrame();
  const Programming bare;
  const PipelineBank bare_bank = BankOf(bare);
  const std::vector<double> plain =
      Samples(ReferencePipeline(bare_bank, 0).Run(frame, kOutWidth, kOutHeight));

  Programming p;
  c.program(p);
  const PipelineBank bank = BankOf(p);
  const ReferencePipeline pipeline(bank, p.scaler);
  EXPECT_EQ(pipeline.state(c.stage), c.state) << pipeline.Describe();
  const std::vector<double> ours = Samples(pipeline.Run(frame, kOutWidth, kOutHeight));
  const std::vector<double> expected = Recompute(p, frame, c.name);
  ASSERT_EQ(ours.size(), expected.size());
  EXPECT_LE(LargestDifference(ours, expected), kTolerance);
  EXPECT_GT(LargestDifference(ours, plain), 64.0) << "the stage changed nothing";
}

INSTANTIATE_TEST_SUITE_P(EachStage, ReferencePipelineJudged, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           std::string name = info.param.name;
                           std::erase(name, ' ');
                           return name;
                         });

TEST(ReferencePipeline, StagesWithNothingToApplyLeaveThePictureAsItWas) {
  const MemoryFrame frame = TestFrame();
  const Programming bare;
  const PipelineBank bare_bank = BankOf(bare);
  const std::vector<double> plain =
      Samples(ReferencePipeline(bare_bank, 0).Run(frame, kOutWidth, kOutHeight));
  for (const Case& c : kNeutral) {
    SCOPED_TRACE(c.name);
    Programming p;
    c.program(p);
    const PipelineBank bank = BankOf(p);
    const ReferencePipeline pipeline(bank, 0);
    EXPECT_EQ(Samples(pipeline.Run(frame, kOutWidth, kOutHeight)), plain);
    EXPECT_EQ(pipeline.state(c.stage), c.state) << pipeline.Describe();
  }
}

// An unwritten bank: each stage is unprogrammed or runs with nothing to change, and says so.
TEST(ReferencePipeline, AnUnwrittenBankPassesTheDemosaicedFrameThrough) {
  const Programming bare;
  const PipelineBank bank = BankOf(bare);
  const ReferencePipeline pipeline(bank, 0);
  EXPECT_EQ(pipeline.Describe(),
            "black level unprogrammed, lens shading unprogrammed, white balance unprogrammed, "
            "demosaic on, front scaler bypassed, colour matrix unprogrammed, colour gains "
            "unprogrammed, colour gains 2 "
            "unprogrammed, tone curve without a table, output conversion unprogrammed, crop and "
            "scale on (bilinear: no filter programmed)");
  // A flat frame stays flat: each output sample is the frame's value.
  MemoryFrame flat{8, 6, std::vector<uint16_t>(48, 0x4000)};
  const YccPicture picture = pipeline.Run(flat, 4, 3);
  for (const std::vector<double>& plane : picture.planes) {
    for (const double v : plane) {
      EXPECT_DOUBLE_EQ(v, 0x4000);
    }
  }
  Programming shaded;
  shaded.Set(0x44530, 1);
  const PipelineBank shaded_bank = BankOf(shaded);
  EXPECT_EQ(ReferencePipeline(shaded_bank, 0).state(Stage::kLensShading), State::kBypassed);
}

// A grid of known gains, nodes 4 pixels apart (cells of 2 quads) on a flat 16 x 12 frame whose
// sites the demosaic passes through as they are: each output sample is the frame's value times
// the gain of its site. The grid's gain at quad position p (0 R, 1 Gr, 2 Gb, 3 B) of node (c, r)
// is 1 + c^2 / 8 + r / 4 + p / 16, curved along the rows so that only a bilinear reading between
// the nodes gives the values below; each row is worked out by hand.
double KnownGain(unsigned position, uint32_t c, uint32_t r) {
  return 1 + c * c / 8.0 + r / 4.0 + position / 16.0;
}

TEST(ReferencePipeline, ShadingGainsAreTheGridsAtItsNodesAndBilinearBetweenThem) {
  struct Site {
    uint32_t x, y;
    double gain;
  };
  struct Layout {
    const char* name;
    void (*program)(Programming&);
    std::vector<Site> sites;
  };
  constexpr double kOutside = 1.0;  // a site outside the region keeps its value
  const Layout kLayouts[] = {
      {"red first",
       [](Programming&) {},
       {{0, 0, 1.0},          // R at node (0, 0)
        {4, 4, 1.375},        // R at node (1, 1): 1 + 1/8 + 1/4
        {8, 0, 1.5},          // R at node (2, 0)
        {6, 0, 1.3125},       // R halfway between nodes 1 and 2: (1.125 + 1.5) / 2
        {6, 6, 1.6875},       // and halfway down from row 1 to row 2: + (0.25 + 0.5) / 2
        {5, 0, 1.28125},      // Gr a quarter past node 1: 1 + 0.125 + 0.375 / 4 + 1/16
        {0, 1, 1.1875},       // Gb a quarter down: 1 + 0.25 / 4 + 2/16
        {15, 11, 3.65625}}},  // B at (3.75, 2.75): 1 + 1.125 + 0.875 * 3/4 + 0.6875 + 3/16
      {"the unit's own mosaic starting Gb",
       [](Programming& p) { p.Set(kShading + 0x14, 3); },
       {{0, 0, 1.125},     // Gb at node (0, 0)
        {1, 0, 1.21875},   // B a quarter past it: 1 + 1/32 + 3/16
        {0, 1, 1.0625}}},  // R a quarter down: 1 + 1/16
      {"a spacing of 2 across",
       [](Programming& p) { p.Set(kShading + 0x20, 2); },
       {{4, 0, 1.125},      // R keeps node 1
        {5, 0, 1.15625}}},  // Gr reads an entry earlier, at 0.75: 1 + 3/32 + 1/16
      {"an offset of one node",
       [](Programming& p) { p.Set(kShading + 0x24, 0x10000); },
       {{0, 0, 1.125},  // R at node 1
        {4, 0, 1.5}}},  // R at node 2
      {"a region",
       [](Programming& p) {
         p.Set(kShading + 0x0C, 2 << 16 | 4);
         p.Set(kShading + 0x10, 8 << 16 | 12);
       },
       {{2, 2, kOutside},
        {12, 4, kOutside},
        {4, 8, kOutside},
        {4, 4, 1.375},
        {11, 7, 2.59375}}},  // B at (2.75, 1.75): 1 + 0.5 + 0.625 * 3/4 + 0.4375 + 3/16
  };
  const MemoryFrame flat{16, 12, std::vector<uint16_t>(16 * 12, 0x1000)};
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    Programming p;
    DemosaicBypassed(p);
    p.Set(kShading + 0x14, 1);
    ShadingCells(p, 2, 2);
    layout.program(p);
    // Enough nodes for the grid however far it reaches.
    ShadingTable(p, 6, 4, KnownGain);
    const PipelineBank bank = BankOf(p);
    const ReferencePipeline pipeline(bank, 0);
    const YccPicture picture = pipeline.Run(flat, 16, 12);
    EXPECT_EQ(pipeline.state(Stage::kLensShading), State::kOn) << pipeline.Describe();
    for (const Site& site : layout.sites) {
      EXPECT_NEAR(picture.At(0, site.x, site.y) / 0x1000, site.gain, 1e-4)
          << "site " << site.x << ", " << site.y;
    }
  }
}

// A flat field stays flat through any table whose phases each sum to 1.0, whatever the steps,
// the crop, the rows read and the edges, where the taps read the edge sample.
TEST(ReferencePipeline, ScalerFiltersKeepAFlatFieldFlat) {
  const MemoryFrame flat{64, 48, std::vector<uint16_t>(64 * 48, 0x4000)};
  struct Setting {
    unsigned scaler;
    uint32_t step_x, step_y, luma_rows, chroma_rows;
  };
  constexpr Setting kSettings[] = {
      {0, 0x1B99A, 0x2BBBC, 7, 7}, {0, 0x0C000, 0x13333, 2, 7}, {1, 0x30000, 0x0A000, 2, 2}};
  for (const Setting& setting : kSettings) {
    SCOPED_TRACE(setting.scaler);
    Programming p;
    p.scaler = setting.scaler;
    const uint32_t base = ReferencePipeline::kScalerBases[setting.scaler];
    const uint32_t crop_x = setting.scaler == 0 ? 0x644EC : 0x7000C;
    p.Set(crop_x, 5 << 16);
    p.Set(crop_x + 4, setting.step_x);
    p.Set(crop_x + 8, 3 << 16);
    p.Set(crop_x + 12, setting.step_y);
    SetRowCodes(p, setting.luma_rows, setting.chroma_rows);
    // The four nearest rows hold all of the 1:1 set, but not all of the tent.
    const auto down = [](uint32_t rows) { return rows == 2 ? UnitTable() : TentTable(); };
    SetFilter(p, kLumaAcross, TentTable());
    SetFilter(p, kLumaDown, down(setting.luma_rows));
    SetFilter(p, kChromaAcross, UnitTable());
    SetFilter(p, kChromaDown, down(setting.chroma_rows));
    const PipelineBank bank = BankOf(p);
    const ReferencePipeline pipeline(bank, setting.scaler);
    ASSERT_EQ(pipeline.state(Stage::kCropScale), State::kOn) << base;
    const YccPicture picture = pipeline.Run(flat, 30, 20);
    for (const std::vector<double>& plane : picture.planes) {
      for (const double v : plane) {
        ASSERT_EQ(v, 0x4000);
      }
    }
  }
}

// An impulse read at every 16th of a sample shows which word each tap of each phase takes: the
// table's own phases 1-7, their reversals past the centre, and the two filters that share phase 0.
// A line of 8192 (1.0 of the table) at column 20, or row 20, is read at 1/16 of a sample a step
// from 14, so that output i is centred on sample (225 + i) / 16 at phase (225 + i) % 16 and reads
// the line with tap 24 - centre. Across, luma and chroma read all nine taps; down, luma reads its
// four nearest rows and chroma all nine.
TEST(ReferencePipeline, AnImpulseShowsEachPhaseOfTheTable) {
  struct Place {
    uint32_t i;
    double nine, four;  // the output at place i, by nine taps and by the four nearest rows
  };
  constexpr Place kPlaces[] = {
      {31, 0, 0},       // centre 16, phase 0, tap 8: the half-sample filter has eight taps
      {39, 900, 0},     // centre 16, phase 8, tap 8: word 8 * 8
      {40, 107, 0},     // centre 16, phase 9, tap 8: phase 7's tap 0
      {63, 200, 0},     // centre 18, phase 0, tap 6: its mirror, tap 1
      {65, 702, 0},     // centre 18, phase 2, tap 6: word 8 * 6 + 2
      {71, 700, 0},     // centre 18, phase 8, tap 6
      {75, 304, 304},   // centre 18, phase 12, tap 6: phase 4's tap 2
      {79, 300, 300},   // centre 19, phase 0, tap 5: its mirror, tap 2
      {87, 600, 600},   // centre 19, phase 8, tap 5
      {95, 400, 400},   // centre 20, phase 0, tap 4: its mirror, tap 3
      {103, 500, 500},  // centre 20, phase 8, tap 4
      {115, 404, 404},  // centre 21, phase 4, tap 3
      {119, 600, 600},  // centre 21, phase 8, tap 3: its mirror, tap 5
      {120, 607, 607},  // centre 21, phase 9, tap 3: phase 7's tap 5
      {127, 300, 300},  // centre 22, phase 0, tap 2
      {135, 700, 700},  // centre 22, phase 8, tap 2: its mirror, tap 6
      {140, 703, 0},    // centre 22, phase 13, tap 2: phase 3's tap 6
      {167, 900, 0},    // centre 24, phase 8, tap 0: its mirror, tap 8
  };
  constexpr uint32_t kPlacesRead = 176, kLine = 20, kThin = 2;
  for (const bool across : {true, false}) {
    SCOPED_TRACE(across ? "across" : "down");
    MemoryFrame frame{across ? 32 : kThin, across ? kThin : 32, {}};
    for (uint32_t y = 0; y < frame.height; ++y) {
      for (uint32_t x = 0; x < frame.width; ++x) {
        frame.pixels.push_back((across ? x : y) == kLine ? 8192 : 0);
      }
    }
    Programming p;
    DemosaicBypassed(p);  // Y, Cb and Cr are the raw value
    SetRowCodes(p, across ? 7 : 2, 7);
    p.Set(across ? 0x644EC : 0x644F4, 14 << 16);
    p.Set(0x644F0, across ? 0x1000 : 0x10000);
    p.Set(0x644F8, across ? 0x10000 : 0x1000);
    SetFilter(p, across ? kLumaAcross : kLumaDown, CountingTable());
    SetFilter(p, across ? kChromaAcross : kChromaDown, CountingTable());
    const PipelineBank bank = BankOf(p);
    const ReferencePipeline pipeline(bank, 0);
    EXPECT_NE(pipeline.Describe().find(across ? "(bilinear where no filter is programmed: luma "
                                                "down, chroma down)"
                                              : "programmed: luma across, chroma across)"),
              std::string::npos)
        << pipeline.Describe();
    const YccPicture picture =
        pipeline.Run(frame, across ? kPlacesRead : kThin, across ? kThin : kPlacesRead);
    const auto at = [&](unsigned plane, uint32_t i) {
      return across ? picture.At(plane, i, 1) : picture.At(plane, 1, i);
    };
    for (const Place& place : kPlaces) {
      EXPECT_EQ(at(0, place.i), across ? place.nine : place.four) << place.i;
      EXPECT_EQ(at(1, place.i), place.nine) << place.i;
    }
    for (uint32_t i = 0; i < kPlacesRead; ++i) {
      const uint32_t centre = (225 + i) / 16;
      if (centre + 4 < kLine || centre > kLine + 4) {
        EXPECT_EQ(at(0, i), 0) << i;
        EXPECT_EQ(at(2, i), 0) << i;
      }
    }
  }
}

TEST(ReferencePipeline, OutputBytesRoundToNearestAndSaturate) {
  struct Row {
    double value;
    uint8_t byte;
  };
  constexpr Row kRows[] = {{-500, 0},     {0, 0},       {127.9, 0},   {128, 1},
                           {0x8000, 128}, {65280, 255}, {65535, 255}, {90000, 255}};
  for (const Row& row : kRows) {
    EXPECT_EQ(ReferencePipeline::ToByte(row.value), row.byte) << row.value;
  }
}

}  // namespace
}  // namespace sim
