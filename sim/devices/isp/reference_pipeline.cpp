#include "sim/devices/isp/reference_pipeline.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/bits.h"
#include "irisk/regmap/bank_description.h"

namespace sim {
namespace {

constexpr uint32_t kBypass = base::Bit(0);
constexpr base::Field kRectX{.shift = 0, .width = 13};
constexpr base::Field kRectY{.shift = 16, .width = 13};
constexpr base::Field kGain{.shift = 0, .width = 16};
constexpr base::Field kGainShift{.shift = 20, .width = 3};
constexpr base::Field kS17{.shift = 0, .width = 17};
constexpr base::Field kU16{.shift = 0, .width = 16};
constexpr base::Field kFirstColour{.shift = 0, .width = 2};
constexpr base::Field kCropStart{.shift = 16, .width = 14};
constexpr base::Field kStep{.shift = 0, .width = 24};
constexpr double kUnity = 4096.0;
constexpr double kFullScale = 65535.0;

namespace bank = irisk::regmap::bank;

// The blocks that the stages read, as the register map places them; each must hold the registers
// that its stage reads, up to `last` bytes past the block's start.
constexpr uint32_t Block(const char* name, uint32_t last) {
  const bank::BlockPlace block = bank::FindBlock(name);
  return block.bytes > last ? block.start : throw "the map's block does not hold the registers";
}
// Raw scaler 0's black level and the raw block's shading and white-balance units.
constexpr uint32_t kBlackLevel = Block("RawScale0Blc", 0x60);
constexpr uint32_t kLensShading = Block("RawProcLsc", 0x28);
constexpr uint32_t kWhiteBalance = Block("RawProcWbg", 0x60);
// The shading unit's registers, from its block.
constexpr uint32_t kShadingStart = 0x0C, kShadingEnd = 0x10, kShadingFirstPixel = 0x14;
constexpr uint32_t kShadingStep[2] = {0x18, 0x1C}, kShadingOffset[2] = {0x24, 0x28};
constexpr uint32_t kShadingSpacing = 0x20;
constexpr base::Field kSpacing[2] = {{.shift = 0, .width = 2}, {.shift = 16, .width = 2}};
constexpr base::Field kGridOffset{.shift = 0, .width = 29};
constexpr double kShadingUnity = 8192.0;
// The shading unit's table input: a 36-byte read channel of the raw block's section.
constexpr uint32_t kShadingTableDma = 77;
constexpr uint32_t DmaSet(uint32_t dma) {
  for (const bank::Registers& set : bank::kRegisters) {
    if (set.dma == static_cast<int32_t>(dma)) {
      return set.bytes == 36 && set.input ? set.start : throw "not a 36-byte read channel";
    }
  }
  throw "the map has no such channel";
}
constexpr uint32_t kShadingTable = DmaSet(kShadingTableDma);
constexpr uint32_t kDmaEnable = base::Bit(0);
constexpr uint32_t kDmaFormat = 12, kDmaAddress = 16, kDmaSize = 28;
constexpr base::Field kDmaPixelFormat{.shift = 8, .width = 8};
constexpr base::Field kDmaWidth{.shift = 0, .width = 14};
constexpr base::Field kDmaHeight{.shift = 16, .width = 14};
constexpr uint32_t kSixteenBitGains = 4;
constexpr uint32_t kDemosaic = Block("Demosaic", 0x24);
constexpr uint32_t kDemosaicControl = kDemosaic + 0x24, kDemosaicFirstPixel = kDemosaic + 0x08;
// The colour block's units.
constexpr uint32_t kColour = Block("Colour0", 0x558);
constexpr uint32_t kColourGains = Block("Colour0Goc1", 0x44);
// The colour-correction matrix that the firmware programs for each frame is the noise-processing
// block's converter at 0x698, ahead of the colour block.
constexpr uint32_t kColourMatrix = Block("Noise", 0x698 + 0x60) + 0x698;
constexpr uint32_t kColourGains2 = Block("Colour0Goc2", 0x44);
constexpr uint32_t kGammaControl = kColour + 0x3CC, kOutputConversion = kColour + 0x4E0;
constexpr uint32_t kGammaTable = 116;
constexpr uint32_t kCurveNodes = 257;
static_assert(bank::kTablePorts[kGammaTable].words == kCurveNodes);
static_assert(bank::kTablePorts[kGammaTable].port == kColour + 0x3D4);
// A scaler's registers, from its block: scaler 0 then scaler 1.
constexpr uint32_t kSourceSize = 0x04;
constexpr uint32_t kCropX[2] = {0x4EC, 0x0C}, kStepX[2] = {0x4F0, 0x10};
constexpr uint32_t kCropY[2] = {0x4F4, 0x14}, kStepY[2] = {0x4F8, 0x18};
static_assert(ReferencePipeline::kScalerBases[0] == Block("Bes0", 0x4F8));
static_assert(ReferencePipeline::kScalerBases[1] == Block("Bes1", 0x498));
// Its four polyphase tables, 72 words each, one after the other from the first; the rows that
// the down tables read, by their tap codes in word 0.
constexpr uint32_t kFilterTables[2] = {0x010, 0x01C};
constexpr uint32_t kFilterWords = 72, kFilterBytes = 4 * kFilterWords;
constexpr base::Field kLumaRows[2] = {{.shift = 5, .width = 3}, {.shift = 6, .width = 3}};
constexpr base::Field kChromaRows[2] = {{.shift = 8, .width = 3}, {.shift = 9, .width = 3}};
constexpr uint32_t kFourRows = 2;
constexpr double kFilterUnity = 8192.0;
// The front scaler of the raw block's back: its mode, output size, start and steps.
constexpr uint32_t kRawBack = Block("RawBack", 0xA70);
constexpr uint32_t kFrontMode = kRawBack + 0x154, kFrontOutput = kRawBack + 0xA60;
constexpr uint32_t kFrontStartX = kRawBack + 0xA64, kFrontStartY = kRawBack + 0xA68;
constexpr uint32_t kFrontStepX = kRawBack + 0xA6C, kFrontStepY = kRawBack + 0xA70;
constexpr base::Field kFrontScaling{.shift = 1, .width = 2};
constexpr uint32_t kFrontScales = 1;

constexpr const char* kStageNames[] = {
    "black level",  "lens shading",      "white balance",  "demosaic",
    "front scaler", "colour matrix",     "colour gains",   "colour gains 2",
    "tone curve",   "output conversion", "crop and scale",
};
static_assert(std::size(kStageNames) == ReferencePipeline::kStages);

using PhaseBank = ReferencePipeline::PhaseBank;
constexpr unsigned kTaps = PhaseBank::kTaps, kPhases = PhaseBank::kPhases;
constexpr unsigned kCentreTap = kTaps / 2, kOnCentre = kPhases / 2;

double Signed17(uint32_t word) { return static_cast<double>(kS17.GetSigned(word)); }
double HighClip(uint32_t word) {
  const uint32_t clip = kU16.Get(word);
  return clip == 0 ? kFullScale : clip;
}

// Mirrors an index about the edge pixels: -1 reads 1, n reads n - 2.
uint32_t Mirror(int64_t i, uint32_t n) {
  if (i >= 0 && i < n) {
    return static_cast<uint32_t>(i);
  }
  if (n == 1) {
    return 0;
  }
  const int64_t period = 2 * (int64_t{n} - 1);
  i %= period;
  if (i < 0) {
    i += period;
  }
  return static_cast<uint32_t>(i < n ? i : period - i);
}

// The colour channel of the Bayer site (x, y), 0 Gr, 1 R, 2 B, 3 Gb, when `first` is that of
// (0, 0): the cells G R / B G, R G / G B, B G / G R and G B / R G.
unsigned ChannelAt(uint32_t first, uint32_t x, uint32_t y) {
  return (2 * (y & 1) + (x & 1)) ^ first;
}

// The colour at the Bayer site (x, y): 0 red, 1 green, 2 blue; `first` is the channel of (0, 0).
unsigned ColourAt(uint32_t first, uint32_t x, uint32_t y) {
  const unsigned site = 2 * (y & 1) + (x & 1);
  const unsigned red = first ^ 1;  // the site of red in the cell
  if (site == red) {
    return 0;
  }
  return site == (3 - red) ? 2 : 1;
}

// A polyphase table as its 16 phases. The table holds, tap by tap, the eight phases from half a
// sample before the centre tap up to it: phase 0's column carries two symmetric filters by halves
// (taps 0-3 of the one half a sample before the centre, taps 4-8 of the one on it), and the phases
// past the centre are those before it reversed. `four_rows` keeps only the four samples nearest
// each place.
PhaseBank UnpackFilter(const PipelineBank& bank, uint32_t table, bool four_rows) {
  PhaseBank filter;
  std::array<std::array<double, kTaps>, kOnCentre> packed{};  // [phase][tap]
  for (unsigned t = 0; t < kTaps; ++t) {
    for (unsigned p = 0; p < kOnCentre; ++p) {
      const auto word = static_cast<int16_t>(kU16.Get(bank.peek(table + 4 * (kOnCentre * t + p))));
      packed[p][t] = word / kFilterUnity;
      filter.programmed = filter.programmed || word != 0;
    }
  }
  for (unsigned t = 0; t < kTaps; ++t) {
    filter.taps[0][t] = t < 4 ? packed[0][t] : t < 8 ? packed[0][7 - t] : 0.0;
    filter.taps[kOnCentre][t] = t >= kCentreTap ? packed[0][t] : packed[0][kTaps - 1 - t];
    for (unsigned p = 1; p < kOnCentre; ++p) {
      filter.taps[p][t] = packed[p][t];
      filter.taps[kPhases - p][kTaps - 1 - t] = packed[p][t];
    }
  }
  if (four_rows) {
    for (unsigned f = 0; f < kPhases; ++f) {
      const unsigned first = f <= kOnCentre ? 2 : 3;
      for (unsigned t = 0; t < kTaps; ++t) {
        if (t < first || t > first + 3) {
          filter.taps[f][t] = 0;
        }
      }
    }
  }
  return filter;
}

// The samples that one output place reads along a direction, with their weights.
struct Taps {
  unsigned count = 0;
  std::array<uint32_t, kTaps> at{};
  std::array<double, kTaps> weight{};

  void Add(uint32_t sample, double w) {
    at[count] = sample;
    weight[count++] = w;
  }
};

// The place of output sample i of a scaler from `crop` at `step`, clamped to a frame of `frame`
// samples.
double PlaceOf(uint32_t crop, double step, uint32_t i, uint32_t frame) {
  return std::clamp(crop + (i + 0.5) * step - 0.5, 0.0, static_cast<double>(frame - 1));
}

// Between the two samples about `at`.
Taps Bilinear(double at, uint32_t frame) {
  const auto first = static_cast<uint32_t>(at);
  Taps taps;
  taps.Add(first, 1 - (at - first));
  taps.Add(std::min(first + 1, frame - 1), at - first);
  return taps;
}

// The filter's taps at `at`, rounded to its nearest 16th of a sample; the taps that weigh 0 are
// left out, and those past the frame's edge read the edge sample.
Taps Polyphase(const PhaseBank& filter, double at, uint32_t frame) {
  const auto sixteenths = static_cast<int64_t>(std::floor(at * kPhases + 0.5)) + kOnCentre;
  const int64_t centre = sixteenths / kPhases;  // not negative: the place lies in the frame
  const auto phase = static_cast<unsigned>(sixteenths % kPhases);
  Taps taps;
  for (unsigned t = 0; t < kTaps; ++t) {
    const double w = filter.taps[phase][t];
    if (w != 0) {
      const int64_t sample = centre + t - kCentreTap;
      taps.Add(static_cast<uint32_t>(std::clamp<int64_t>(sample, 0, frame - 1)), w);
    }
  }
  return taps;
}

Taps TapsAt(const PhaseBank& filter, double at, uint32_t frame) {
  return filter.programmed ? Polyphase(filter, at, frame) : Bilinear(at, frame);
}

// The last few rows that a stage made, by their row number: rows go down the picture, and a row
// reads the rows beside it, so that a handful kept suffices and the least recently used one goes.
// A row that is let go and asked for again is made again, the same.
template <typename Row>
class RowCache {
 public:
  explicit RowCache(size_t slots) : slots_(slots) {}

  /// Row y, made by fill(y, row) into a row of some earlier size and content when not held.
  template <typename Fill>
  const Row& Get(uint32_t y, const Fill& fill) {
    ++uses_;
    Slot* victim = &slots_.front();
    for (Slot& slot : slots_) {
      if (slot.used != 0 && slot.y == y) {
        slot.used = uses_;
        return slot.row;
      }
      if (slot.used < victim->used) {
        victim = &slot;
      }
    }
    victim->y = y;
    victim->used = uses_;
    fill(y, victim->row);
    return victim->row;
  }

 private:
  struct Slot {
    uint32_t y = 0;
    uint64_t used = 0;  // 0: never
    Row row;
  };
  std::vector<Slot> slots_;
  uint64_t uses_ = 0;
};

}  // namespace

ReferencePipeline::ReferencePipeline(const PipelineBank& bank, unsigned scaler) : bank_(bank) {
  ReadGoc(Stage::kBlackLevel, kBlackLevel, true);
  ReadShading();
  ReadGoc(Stage::kWhiteBalance, kWhiteBalance, true);
  states_[static_cast<size_t>(Stage::kDemosaic)] =
      (bank_.peek(kDemosaicControl) & kBypass) != 0 ? State::kBypassed : State::kOn;
  first_colour_ = kFirstColour.Get(bank_.peek(kDemosaicFirstPixel));
  ReadFrontScaler();
  ReadMatrix(Stage::kColourMatrix, kColourMatrix);
  ReadGoc(Stage::kColourGains, kColourGains, false);
  ReadGoc(Stage::kColourGains2, kColourGains2, false);
  ReadToneCurve();
  ReadMatrix(Stage::kOutputConversion, kOutputConversion);
  ReadScaler(scaler);
}

void ReferencePipeline::ReadGoc(Stage stage, uint32_t base, bool raw) {
  // Where a unit keeps its values, from its first register: a raw unit has four channels and a
  // shift beside each gain, the colour block's three and none.
  struct Layout {
    unsigned channels;
    uint32_t gain, first, second, low, high;
    bool shifts;
  };
  static constexpr Layout kRaw{4, 0x14, 0x24, 0x34, 0x44, 0x54, true};
  static constexpr Layout kColour{3, 0x0C, 0x18, 0x24, 0x30, 0x3C, false};
  const Layout& layout = raw ? kRaw : kColour;
  State& state = states_[static_cast<size_t>(stage)];
  GainUnit& unit = gains_[static_cast<size_t>(stage)];
  if ((bank_.peek(base) & kBypass) != 0) {
    state = State::kBypassed;
    return;
  }
  bool programmed = false;
  for (unsigned c = 0; c < layout.channels; ++c) {
    const uint32_t at = base + 4 * c;
    const uint32_t gain = bank_.peek(at + layout.gain);
    unit.gain[c] =
        static_cast<double>(kGain.Get(gain) << (layout.shifts ? kGainShift.Get(gain) : 0));
    unit.first[c] = Signed17(bank_.peek(at + layout.first));
    unit.second[c] = Signed17(bank_.peek(at + layout.second));
    unit.low[c] = Signed17(bank_.peek(at + layout.low));
    unit.high[c] = HighClip(bank_.peek(at + layout.high));
    programmed = programmed || unit.gain[c] != 0;
    unit.gain[c] = unit.gain[c] == 0 ? kUnity : unit.gain[c];
  }
  if (raw) {
    unit.start = bank_.peek(base + 0x0C);
    unit.end = bank_.peek(base + 0x10);
  }
  state = programmed ? State::kOn : State::kUnprogrammed;
}

void ReferencePipeline::ReadShading() {
  State& state = states_[static_cast<size_t>(Stage::kLensShading)];
  ShadingUnit& unit = shading_;
  if ((bank_.peek(kLensShading) & kBypass) != 0) {
    state = State::kBypassed;
    return;
  }
  unit.start = bank_.peek(kLensShading + kShadingStart);
  unit.end = bank_.peek(kLensShading + kShadingEnd);
  unit.first = kFirstColour.Get(bank_.peek(kLensShading + kShadingFirstPixel));
  const uint32_t spacing = bank_.peek(kLensShading + kShadingSpacing);
  for (unsigned axis = 0; axis < 2; ++axis) {
    unit.step[axis] = bank_.peek(kLensShading + kShadingStep[axis]);
    unit.offset[axis] = kGridOffset.Get(bank_.peek(kLensShading + kShadingOffset[axis]));
    unit.spacing[axis] = kSpacing[axis].Get(spacing);
  }
  if (unit.step[0] == 0 && unit.step[1] == 0) {
    state = State::kUnprogrammed;
    return;
  }
  state = State::kNoTable;
  if ((bank_.peek(kShadingTable) & kDmaEnable) == 0 ||
      kDmaPixelFormat.Get(bank_.peek(kShadingTable + kDmaFormat)) != kSixteenBitGains ||
      !bank_.memory) {
    return;
  }
  const uint32_t size = bank_.peek(kShadingTable + kDmaSize);
  const uint64_t count = uint64_t{kDmaWidth.Get(size)} * kDmaHeight.Get(size);
  const std::span<const uint8_t> bytes =
      bank_.memory(bank_.peek(kShadingTable + kDmaAddress), 2 * count);
  if (count == 0 || bytes.size() != 2 * count) {
    return;
  }
  unit.gains.resize(count);
  for (size_t n = 0; n < count; ++n) {
    unit.gains[n] = (bytes[2 * n] | bytes[2 * n + 1] << 8) / kShadingUnity;
  }
  state = State::kOn;
}

void ReferencePipeline::ReadMatrix(Stage stage, uint32_t base) {
  State& state = states_[static_cast<size_t>(stage)];
  MatrixUnit& unit = matrix_[static_cast<size_t>(stage)];
  if ((bank_.peek(base) & kBypass) != 0) {
    state = State::kBypassed;
    return;
  }
  bool programmed = false;
  for (unsigned n = 0; n < 9; ++n) {
    unit.m[n] =
        static_cast<double>(static_cast<int16_t>(kU16.Get(bank_.peek(base + 0x18 + 4 * n))));
    programmed = programmed || unit.m[n] != 0;
  }
  for (unsigned k = 0; k < 3; ++k) {
    unit.in[k] = Signed17(bank_.peek(base + 0x0C + 4 * k));
    unit.out[k] = Signed17(bank_.peek(base + 0x3C + 4 * k));
    unit.low[k] = Signed17(bank_.peek(base + 0x48 + 4 * k));
    unit.high[k] = HighClip(bank_.peek(base + 0x54 + 4 * k));
  }
  state = programmed ? State::kOn : State::kUnprogrammed;
}

void ReferencePipeline::ReadToneCurve() {
  State& state = states_[static_cast<size_t>(Stage::kToneCurve)];
  if ((bank_.peek(kGammaControl) & kBypass) != 0) {
    state = State::kBypassed;
    return;
  }
  const std::span<const uint32_t> table = bank_.table(kGammaTable, 1);
  if (table.size() < kCurveNodes) {
    state = State::kNoTable;
    return;
  }
  bool programmed = false;
  for (uint32_t k = 0; k < kCurveNodes; ++k) {
    curve_[k] = kU16.Get(table[k]);
    programmed = programmed || curve_[k] != 0;
  }
  state = programmed ? State::kOn : State::kUnprogrammed;
}

void ReferencePipeline::ReadFrontScaler() {
  const bool scales = kFrontScaling.Get(bank_.peek(kFrontMode)) == kFrontScales;
  states_[static_cast<size_t>(Stage::kFrontScale)] = scales ? State::kOn : State::kBypassed;
  if (!scales) {
    return;
  }
  const uint32_t output = bank_.peek(kFrontOutput);
  front_width_ = kRectX.Get(output);
  front_height_ = kRectY.Get(output);
  front_x_ = kCropStart.Get(bank_.peek(kFrontStartX));
  front_y_ = kCropStart.Get(bank_.peek(kFrontStartY));
  front_step_x_ = kStep.Get(bank_.peek(kFrontStepX));
  front_step_y_ = kStep.Get(bank_.peek(kFrontStepY));
}

void ReferencePipeline::ReadScaler(unsigned scaler) {
  const uint32_t b = kScalerBases[scaler];
  if ((bank_.peek(b) & kBypass) != 0) {
    states_[static_cast<size_t>(Stage::kCropScale)] = State::kBypassed;
    step_x_ = step_y_ = 0x10000;
  } else {
    states_[static_cast<size_t>(Stage::kCropScale)] = State::kOn;
    step_x_ = kStep.Get(bank_.peek(b + kStepX[scaler]));
    step_y_ = kStep.Get(bank_.peek(b + kStepY[scaler]));
  }
  crop_x_ = kCropStart.Get(bank_.peek(b + kCropX[scaler]));
  crop_y_ = kCropStart.Get(bank_.peek(b + kCropY[scaler]));
  source_ = bank_.peek(b + kSourceSize);
  if (state(Stage::kCropScale) == State::kBypassed) {
    return;
  }
  const uint32_t control = bank_.peek(b);
  const bool four_rows[kFilters] = {false, kLumaRows[scaler].Get(control) == kFourRows, false,
                                    kChromaRows[scaler].Get(control) == kFourRows};
  for (size_t n = 0; n < kFilters; ++n) {
    filters_[n] = UnpackFilter(bank_, b + kFilterTables[scaler] + n * kFilterBytes, four_rows[n]);
  }
}

std::string ReferencePipeline::Describe() const {
  static constexpr const char* kStateNames[] = {"on", "bypassed", "unprogrammed",
                                                "without a table"};
  static constexpr const char* kFilterNames[] = {"luma across", "luma down", "chroma across",
                                                 "chroma down"};
  std::string text;
  for (size_t n = 0; n < kStages; ++n) {
    text += fmt::format("{}{} {}", n == 0 ? "" : ", ", kStageNames[n],
                        kStateNames[static_cast<size_t>(states_[n])]);
  }
  if (state(Stage::kCropScale) != State::kOn) {
    return text;
  }
  std::string bilinear;
  for (size_t n = 0; n < kFilters; ++n) {
    if (!filters_[n].programmed) {
      bilinear += fmt::format("{}{}", bilinear.empty() ? "" : ", ", kFilterNames[n]);
    }
  }
  if (std::ranges::none_of(filters_, &PhaseBank::programmed)) {
    text += " (bilinear: no filter programmed)";
  } else if (!bilinear.empty()) {
    text += fmt::format(" (bilinear where no filter is programmed: {})", bilinear);
  }
  return text;
}

void ReferencePipeline::ApplyRawGoc(Stage stage, uint32_t y, std::vector<double>& row) const {
  if (state(stage) != State::kOn) {
    return;
  }
  // A copy, which the row's stores cannot reach.
  const GainUnit unit = gains_[static_cast<size_t>(stage)];
  uint32_t x0 = 0, x1 = static_cast<uint32_t>(row.size());
  if (kRectX.Get(unit.end) > kRectX.Get(unit.start) &&
      kRectY.Get(unit.end) > kRectY.Get(unit.start)) {
    if (y < kRectY.Get(unit.start) || y >= kRectY.Get(unit.end)) {
      return;
    }
    x0 = kRectX.Get(unit.start);
    x1 = std::min(x1, kRectX.Get(unit.end));
  }
  for (uint32_t x = x0; x < x1; ++x) {
    const unsigned c = ChannelAt(first_colour_, x, y);
    row[x] = std::clamp((row[x] + unit.first[c]) * unit.gain[c] / kUnity + unit.second[c],
                        unit.low[c], unit.high[c]);
  }
}

namespace {

// Where a pixel lies along the shading table's entries: a grid node every two.
double ShadingEntry(uint32_t position, uint32_t step, uint32_t offset) {
  return (static_cast<double>(position) * step + static_cast<double>(offset) * 131072.0 + 65536.0) /
         4294967296.0;
}

}  // namespace

bool ReferencePipeline::LayShadingGrid(uint32_t width, uint32_t height, ShadingGrid& grid) const {
  State& state = states_[static_cast<size_t>(Stage::kLensShading)];
  const ShadingUnit& unit = shading_;
  if (unit.gains.empty()) {
    return false;  // bypassed, unprogrammed, or without a table already
  }
  grid.x0 = 0, grid.y0 = 0, grid.x1 = width, grid.y1 = height;
  if (kRectX.Get(unit.end) > kRectX.Get(unit.start) &&
      kRectY.Get(unit.end) > kRectY.Get(unit.start)) {
    grid.x0 = std::min(kRectX.Get(unit.start), width);
    grid.y0 = std::min(kRectY.Get(unit.start), height);
    grid.x1 = std::min(kRectX.Get(unit.end), width);
    grid.y1 = std::min(kRectY.Get(unit.end), height);
  }
  if (grid.x1 <= grid.x0 || grid.y1 <= grid.y0) {
    return false;
  }
  // The nodes from the first to the one past the region's last pixel, each way.
  const auto nodes = [&](unsigned axis, uint32_t last) {
    return static_cast<uint32_t>(ShadingEntry(last, unit.step[axis], unit.offset[axis]) / 2) + 2;
  };
  const uint32_t columns = nodes(0, grid.x1 - 1);
  grid.rows = nodes(1, grid.y1 - 1);
  grid.pitch = ((4 * columns + 63) & ~63u) / 2;
  const bool whole = (2 * uint64_t{grid.rows} - 1) * grid.pitch + 2 * columns <= unit.gains.size();
  state = whole ? State::kOn : State::kNoTable;
  if (!whole) {
    return false;
  }
  grid.columns.clear();
  for (uint32_t x = grid.x0; x < grid.x1; ++x) {
    // A quad's right column takes the second entry of its node, its spacing further on.
    const uint32_t second = (x & 1) ^ (unit.first & 1) ^ 1;
    const double u = std::clamp(
        (ShadingEntry(x, unit.step[0], unit.offset[0]) - 0.5 * second * unit.spacing[0]) / 2, 0.0,
        static_cast<double>(columns - 1));
    const auto node = static_cast<uint32_t>(u);
    const uint32_t next = std::min(node + 1, columns - 1);
    grid.columns.push_back({2 * node + second, 2 * next + second, u - node});
  }
  return true;
}

void ReferencePipeline::ApplyShading(const ShadingGrid& grid, uint32_t y,
                                     std::vector<double>& row) const {
  if (y < grid.y0 || y >= grid.y1) {
    return;
  }
  const ShadingUnit& unit = shading_;
  // A quad's bottom row takes the bottom line of its grid row, its spacing further down.
  const uint32_t bottom = (y & 1) ^ (unit.first >> 1 & 1);
  const double v = std::clamp(
      (ShadingEntry(y, unit.step[1], unit.offset[1]) - 0.5 * bottom * unit.spacing[1]) / 2, 0.0,
      static_cast<double>(grid.rows - 1));
  const auto node = static_cast<uint32_t>(v);
  const uint32_t next = std::min(node + 1, grid.rows - 1);
  const double below = v - node;
  const double* upper = unit.gains.data() + size_t{2 * node + bottom} * grid.pitch;
  const double* lower = unit.gains.data() + size_t{2 * next + bottom} * grid.pitch;
  for (uint32_t x = grid.x0; x < grid.x1; ++x) {
    const ShadingGrid::Tap& tap = grid.columns[x - grid.x0];
    const double top = upper[tap.first] + tap.weight * (upper[tap.second] - upper[tap.first]);
    const double low = lower[tap.first] + tap.weight * (lower[tap.second] - lower[tap.first]);
    row[x] *= top + below * (low - top);
  }
}

void ReferencePipeline::MosaicRow(const MemoryFrame& raw, const ShadingGrid* shading, uint32_t y,
                                  std::vector<double>& row) const {
  const auto line = std::span(raw.pixels).subspan(size_t{y} * raw.width, raw.width);
  row.assign(line.begin(), line.end());
  ApplyRawGoc(Stage::kBlackLevel, y, row);
  if (shading != nullptr) {
    ApplyShading(*shading, y, row);
  }
  ApplyRawGoc(Stage::kWhiteBalance, y, row);
}

// The bilinear demosaic, written out per site: a green pixel takes its row's neighbours for the
// colour beside it and its column's for the other; a red or blue one the four beside it for
// green and the four diagonal ones for the other colour. This is the convolution of the header.
// Each of the three is written where it goes: a sample handed back whole would be stored a channel
// at a time and read back at once, which waits on the stores.
void ReferencePipeline::DemosaicAt(const double* above, const double* row, const double* below,
                                   uint32_t x, uint32_t y, uint32_t width,
                                   std::array<double, 3>& rgb) const {
  if (state(Stage::kDemosaic) != State::kOn) {
    rgb.fill(row[x]);
    return;
  }
  const uint32_t left = Mirror(int64_t{x} - 1, width), right = Mirror(int64_t{x} + 1, width);
  const unsigned colour = ColourAt(first_colour_, x, y);
  rgb[colour] = row[x];
  if (colour == 1) {
    rgb[ColourAt(first_colour_, x + 1, y)] = (row[left] + row[right]) / 2;
    rgb[ColourAt(first_colour_, x, y + 1)] = (above[x] + below[x]) / 2;
  } else {
    rgb[1] = (above[x] + below[x] + row[left] + row[right]) / 4;
    rgb[2 - colour] = (above[left] + above[right] + below[left] + below[right]) / 4;
  }
}

// Stage by stage along the row, each unit's values copied out first: were they read through the
// object, every store of a sample could be one to them, and they would be read again after it.
// A sample is worked on where it lies: a copy of it, written a channel at a time and read back
// whole, would wait on the stores each time.
void ReferencePipeline::ApplyColour(std::span<std::array<double, 3>> row,
                                    std::span<const uint32_t> columns) const {
  const auto each = [&](const auto& apply) {
    for (const uint32_t u : columns) {
      apply(row[u]);
    }
  };
  const auto gains = [&](Stage stage) {
    if (state(stage) != State::kOn) {
      return;
    }
    const GainUnit unit = gains_[static_cast<size_t>(stage)];
    each([&](std::array<double, 3>& rgb) {
#pragma GCC unroll 3
      for (unsigned k = 0; k < 3; ++k) {
        rgb[k] = std::clamp((rgb[k] + unit.first[k]) * unit.gain[k] / kUnity + unit.second[k],
                            unit.low[k], unit.high[k]);
      }
    });
  };
  const auto matrix = [&](Stage stage) {
    if (state(stage) != State::kOn) {
      return;
    }
    const MatrixUnit unit = matrix_[static_cast<size_t>(stage)];
    each([&](std::array<double, 3>& rgb) {
      const double in[3] = {rgb[0] + unit.in[0], rgb[1] + unit.in[1], rgb[2] + unit.in[2]};
#pragma GCC unroll 3
      for (unsigned i = 0; i < 3; ++i) {
        double sum = 0;
#pragma GCC unroll 3
        for (unsigned j = 0; j < 3; ++j) {
          sum += unit.m[3 * i + j] * in[j];
        }
        rgb[i] = std::clamp(sum / kUnity + unit.out[i], unit.low[i], unit.high[i]);
      }
    });
  };
  matrix(Stage::kColourMatrix);
  gains(Stage::kColourGains);
  gains(Stage::kColourGains2);
  if (state(Stage::kToneCurve) == State::kOn) {
    const std::array<double, kCurveNodes> curve = curve_;
    each([&](std::array<double, 3>& rgb) {
#pragma GCC unroll 3
      for (double& v : rgb) {
        const double at = std::clamp(v, 0.0, kFullScale) / 256;
        const size_t node = std::min<size_t>(static_cast<size_t>(at), kCurveNodes - 2);
        const double t = at - static_cast<double>(node);
        v = curve[node] + t * (curve[node + 1] - curve[node]);
      }
    });
  }
  matrix(Stage::kOutputConversion);
}

// Only the pixels that the scaler reads are developed, a row at a time, so that a large frame
// costs what its picture needs; rows behind the one in hand are let go.
YccPicture ReferencePipeline::Run(const MemoryFrame& raw, uint32_t width, uint32_t height) const {
  YccPicture out{width, height, {}};
  for (std::vector<double>& plane : out.planes) {
    plane.reserve(size_t{width} * height);
  }
  Run(raw, width, height, [&](uint32_t, const std::array<std::span<const double>, 3>& row) {
    for (unsigned k = 0; k < 3; ++k) {
      out.planes[k].insert(out.planes[k].end(), row[k].begin(), row[k].end());
    }
  });
  if (out.planes[0].empty()) {
    out.width = out.height = 0;
  }
  return out;
}

void ReferencePipeline::Run(const MemoryFrame& raw, uint32_t width, uint32_t height,
                            const RowSink& sink) const {
  if (raw.width == 0 || raw.height == 0 || width == 0 || height == 0) {
    return;
  }
  std::array<std::vector<double>, 3> line;
  for (std::vector<double>& plane : line) {
    plane.resize(width);
  }
  // Where each column and row of the front scaler reads: its two neighbours and the weight of the
  // second.
  struct Tap {
    uint32_t first, second;
    double weight;
  };
  auto taps = [](uint32_t crop, uint32_t frame, double step, uint32_t count) {
    std::vector<Tap> list(count);
    for (uint32_t i = 0; i < count; ++i) {
      const double at = PlaceOf(crop, step, i, frame);
      const auto first = static_cast<uint32_t>(at);
      list[i] = {first, std::min(first + 1, frame - 1), at - first};
    }
    return list;
  };
  // The front scaler's picture, and where its columns and rows read the frame; none when it
  // passes the frame through.
  const bool front = state(Stage::kFrontScale) == State::kOn;
  uint32_t picture_w = raw.width, picture_h = raw.height;
  std::vector<Tap> front_columns, front_rows;
  if (front) {
    const uint32_t x0 = std::min(front_x_, raw.width - 1);
    const uint32_t y0 = std::min(front_y_, raw.height - 1);
    picture_w = front_width_ != 0 ? front_width_ : raw.width - x0;
    picture_h = front_height_ != 0 ? front_height_ : raw.height - y0;
    const double fx = front_step_x_ != 0 ? front_step_x_ / 65536.0
                                         : static_cast<double>(raw.width - x0) / picture_w;
    const double fy = front_step_y_ != 0 ? front_step_y_ / 65536.0
                                         : static_cast<double>(raw.height - y0) / picture_h;
    front_columns = taps(x0, raw.width, fx, picture_w);
    front_rows = taps(y0, raw.height, fy, picture_h);
  }
  const uint32_t crop_x = std::min(crop_x_, picture_w - 1);
  const uint32_t crop_y = std::min(crop_y_, picture_h - 1);
  const uint32_t source_w = kRectX.Get(source_) != 0 ? kRectX.Get(source_) : picture_w - crop_x;
  const uint32_t source_h = kRectY.Get(source_) != 0 ? kRectY.Get(source_) : picture_h - crop_y;
  const double sx = step_x_ != 0 ? step_x_ / 65536.0 : static_cast<double>(source_w) / width;
  const double sy = step_y_ != 0 ? step_y_ / 65536.0 : static_cast<double>(source_h) / height;
  // Where each output column reads the picture, for luma and for chroma.
  const PhaseBank& luma_across = filter(Filter::kLumaAcross);
  const PhaseBank& chroma_across = filter(Filter::kChromaAcross);
  std::vector<std::array<Taps, 2>> columns(width);
  for (uint32_t i = 0; i < width; ++i) {
    const double at = PlaceOf(crop_x, sx, i, picture_w);
    columns[i] = {TapsAt(luma_across, at, picture_w), TapsAt(chroma_across, at, picture_w)};
  }
  // The picture's columns that the back-end scaler reads, and the frame's columns that they need.
  std::vector<bool> needed(picture_w);
  for (const std::array<Taps, 2>& column : columns) {
    for (const Taps& taps : column) {
      for (unsigned t = 0; t < taps.count; ++t) {
        needed[taps.at[t]] = true;
      }
    }
  }
  std::vector<uint32_t> needed_columns;
  for (uint32_t u = 0; u < picture_w; ++u) {
    if (needed[u]) {
      needed_columns.push_back(u);
    }
  }
  std::vector<bool> needed_raw = needed;
  if (front) {
    needed_raw.assign(raw.width, false);
    for (uint32_t u = 0; u < picture_w; ++u) {
      if (needed[u]) {
        needed_raw[front_columns[u].first] = needed_raw[front_columns[u].second] = true;
      }
    }
  }

  using Rgb = std::array<double, 3>;
  // The front scaler reads bilinearly: along the rows at a column's tap, then between the two
  // rows.
  const auto between = [](const std::vector<Rgb>& top, const std::vector<Rgb>& bottom, const Tap& c,
                          double row_weight) {
    Rgb sample;
    for (unsigned k = 0; k < 3; ++k) {
      const double upper = top[c.first][k] + c.weight * (top[c.second][k] - top[c.first][k]);
      const double lower =
          bottom[c.first][k] + c.weight * (bottom[c.second][k] - bottom[c.first][k]);
      sample[k] = upper + row_weight * (lower - upper);
    }
    return sample;
  };
  // A demosaiced row takes three mosaic rows, and a front-scaled row two demosaiced rows; each
  // cache holds more than a stage reads at once, so that no row in use is let go. An output row
  // takes up to nine developed rows, one at a time, and the next output row most of them again.
  RowCache<std::vector<double>> mosaic(6);
  RowCache<std::vector<Rgb>> demosaiced(4), developed(2 * kTaps);
  ShadingGrid grid;
  const ShadingGrid* shading = LayShadingGrid(raw.width, raw.height, grid) ? &grid : nullptr;
  const auto make_mosaic = [&](uint32_t y, std::vector<double>& row) {
    MosaicRow(raw, shading, y, row);
  };
  // Row y of the frame, demosaiced where it is needed.
  const auto make_demosaiced = [&](uint32_t y, std::vector<Rgb>& row) {
    const double* above = mosaic.Get(Mirror(int64_t{y} - 1, raw.height), make_mosaic).data();
    const double* here = mosaic.Get(y, make_mosaic).data();
    const double* below = mosaic.Get(Mirror(int64_t{y} + 1, raw.height), make_mosaic).data();
    row.resize(raw.width);
    for (uint32_t x = 0; x < raw.width; ++x) {
      if (needed_raw[x]) {
        DemosaicAt(above, here, below, x, y, raw.width, row[x]);
      }
    }
  };
  // Row v of the front scaler's picture, through the colour stages.
  const auto make_developed = [&](uint32_t v, std::vector<Rgb>& row) {
    if (!front) {
      make_demosaiced(v, row);  // without the front scaler the picture is the frame itself
    } else {
      row.resize(picture_w);
      const Tap& r = front_rows[v];
      const std::vector<Rgb>& top = demosaiced.Get(r.first, make_demosaiced);
      const std::vector<Rgb>& bottom = demosaiced.Get(r.second, make_demosaiced);
      for (uint32_t u = 0; u < picture_w; ++u) {
        if (!needed[u]) {
          continue;
        }
        row[u] = between(top, bottom, front_columns[u], r.weight);
      }
    }
    ApplyColour(row, needed_columns);
  };
  // Each output row: down the picture's columns, luma and chroma each by its own taps, then
  // across them.
  const PhaseBank& luma_down = filter(Filter::kLumaDown);
  const PhaseBank& chroma_down = filter(Filter::kChromaDown);
  std::vector<Rgb> down(picture_w);
  for (uint32_t j = 0; j < height; ++j) {
    const double at = PlaceOf(crop_y, sy, j, picture_h);
    const std::array<Taps, 2> rows = {TapsAt(luma_down, at, picture_h),
                                      TapsAt(chroma_down, at, picture_h)};
    for (const uint32_t u : needed_columns) {
      down[u] = {};
    }
    for (unsigned plane = 0; plane < 2; ++plane) {
      const unsigned first = plane == 0 ? 0 : 1, last = plane == 0 ? 0 : 2;
      for (unsigned t = 0; t < rows[plane].count; ++t) {
        const std::vector<Rgb>& row = developed.Get(rows[plane].at[t], make_developed);
        const double w = rows[plane].weight[t];
        for (const uint32_t u : needed_columns) {
          for (unsigned k = first; k <= last; ++k) {
            down[u][k] += w * row[u][k];
          }
        }
      }
    }
    for (uint32_t i = 0; i < width; ++i) {
      for (unsigned k = 0; k < 3; ++k) {
        const Taps& taps = columns[i][k == 0 ? 0 : 1];
        double sum = 0;
        for (unsigned t = 0; t < taps.count; ++t) {
          sum += taps.weight[t] * down[taps.at[t]][k];
        }
        line[k][i] = sum;
      }
    }
    sink(j, {line[0], line[1], line[2]});
  }
}

uint8_t ReferencePipeline::ToByte(double value) {
  return static_cast<uint8_t>(std::clamp(std::floor(value / 256 + 0.5), 0.0, 255.0));
}

}  // namespace sim
