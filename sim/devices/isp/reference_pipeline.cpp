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
constexpr uint32_t kLensShading = Block("RawProcLsc", 0);
constexpr uint32_t kWhiteBalance = Block("RawProcWbg", 0x60);
constexpr uint32_t kDemosaic = Block("Demosaic", 0x24);
constexpr uint32_t kDemosaicControl = kDemosaic + 0x24, kDemosaicFirstPixel = kDemosaic + 0x08;
// The colour block's units.
constexpr uint32_t kColour = Block("Colour0", 0x558);
constexpr uint32_t kColourGains = Block("Colour0Goc1", 0x44);
constexpr uint32_t kColourMatrix = kColour + 0x2A4;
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
static_assert(ReferencePipeline::kScalerBases[1] == Block("Bes1", 0x18));

constexpr const char* kStageNames[] = {
    "black level",   "lens shading",   "white balance", "demosaic",          "colour gains",
    "colour matrix", "colour gains 2", "tone curve",    "output conversion", "crop and scale",
};
static_assert(std::size(kStageNames) == ReferencePipeline::kStages);

double Signed17(uint32_t word) { return static_cast<double>(kS17.GetSigned(word)); }
double HighClip(uint32_t word) {
  const uint32_t clip = kU16.Get(word);
  return clip == 0 ? kFullScale : clip;
}

// Mirrors an index about the edge pixels: -1 reads 1, n reads n - 2.
uint32_t Mirror(int64_t i, uint32_t n) {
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

// The colour at the Bayer site (x, y): 0 red, 1 green, 2 blue; `first` is the colour of (0, 0).
unsigned ColourAt(uint32_t first, uint32_t x, uint32_t y) {
  // The first pixel's colour, 0 R, 1 Gr, 2 Gb, 3 B, is the site of red in the 2 x 2 cell: R G / G
  // B, G R / B G, G B / R G, B G / G R.
  const unsigned site = 2 * (y & 1) + (x & 1);
  const unsigned red = first;
  if (site == red) {
    return 0;
  }
  return site == (3 - red) ? 2 : 1;
}

}  // namespace

ReferencePipeline::ReferencePipeline(const PipelineBank& bank, unsigned scaler) : bank_(bank) {
  ReadGoc(Stage::kBlackLevel, {kBlackLevel, 4});
  states_[static_cast<size_t>(Stage::kLensShading)] =
      (bank_.peek(kLensShading) & kBypass) != 0 ? State::kBypassed : State::kNoTable;
  ReadGoc(Stage::kWhiteBalance, {kWhiteBalance, 4});
  states_[static_cast<size_t>(Stage::kDemosaic)] =
      (bank_.peek(kDemosaicControl) & kBypass) != 0 ? State::kBypassed : State::kOn;
  first_colour_ = kFirstColour.Get(bank_.peek(kDemosaicFirstPixel));
  ReadGoc(Stage::kColourGains, {kColourGains, 3});
  ReadMatrix(Stage::kColourMatrix, kColourMatrix);
  ReadGoc(Stage::kColourGains2, {kColourGains2, 3});
  ReadToneCurve();
  ReadMatrix(Stage::kOutputConversion, kOutputConversion);
  ReadScaler(scaler);
}

void ReferencePipeline::ReadGoc(Stage stage, const Goc& goc) {
  State& state = states_[static_cast<size_t>(stage)];
  GainUnit& unit = gains_[static_cast<size_t>(stage)];
  const uint32_t b = goc.base;
  if ((bank_.peek(b) & kBypass) != 0) {
    state = State::kBypassed;
    return;
  }
  bool programmed = false;
  for (unsigned c = 0; c < goc.channels; ++c) {
    if (goc.channels == 4) {
      const uint32_t gain = bank_.peek(b + 0x14 + 4 * c);
      unit.gain[c] = static_cast<double>(kGain.Get(gain) << kGainShift.Get(gain));
      unit.first[c] = Signed17(bank_.peek(b + 0x24 + 4 * c));
      unit.second[c] = Signed17(bank_.peek(b + 0x34 + 4 * c));
      unit.low[c] = Signed17(bank_.peek(b + 0x44 + 4 * c));
      unit.high[c] = HighClip(bank_.peek(b + 0x54 + 4 * c));
    } else {
      unit.gain[c] = kGain.Get(bank_.peek(b + 0x0C + 4 * c));
      unit.first[c] = Signed17(bank_.peek(b + 0x18 + 4 * c));
      unit.second[c] = Signed17(bank_.peek(b + 0x24 + 4 * c));
      unit.low[c] = Signed17(bank_.peek(b + 0x30 + 4 * c));
      unit.high[c] = HighClip(bank_.peek(b + 0x3C + 4 * c));
    }
    programmed = programmed || unit.gain[c] != 0;
  }
  for (unsigned c = 0; c < goc.channels; ++c) {
    unit.gain[c] = unit.gain[c] == 0 ? kUnity : unit.gain[c];
  }
  if (goc.channels == 4) {
    unit.start = bank_.peek(b + 0x0C);
    unit.end = bank_.peek(b + 0x10);
  }
  state = programmed ? State::kOn : State::kUnprogrammed;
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
}

std::string ReferencePipeline::Describe() const {
  static constexpr const char* kStateNames[] = {"on", "bypassed", "unprogrammed",
                                                "without a table"};
  std::string text;
  for (size_t n = 0; n < kStages; ++n) {
    text += fmt::format("{}{} {}", n == 0 ? "" : ", ", kStageNames[n],
                        kStateNames[static_cast<size_t>(states_[n])]);
  }
  return text;
}

void ReferencePipeline::ApplyRawGoc(Stage stage, std::vector<double>& mosaic, uint32_t width,
                                    uint32_t height) const {
  if (state(stage) != State::kOn) {
    return;
  }
  const GainUnit& unit = gains_[static_cast<size_t>(stage)];
  uint32_t x0 = 0, y0 = 0, x1 = width, y1 = height;
  if (kRectX.Get(unit.end) > kRectX.Get(unit.start) &&
      kRectY.Get(unit.end) > kRectY.Get(unit.start)) {
    x0 = kRectX.Get(unit.start);
    y0 = kRectY.Get(unit.start);
    x1 = std::min(width, kRectX.Get(unit.end));
    y1 = std::min(height, kRectY.Get(unit.end));
  }
  for (uint32_t y = y0; y < y1; ++y) {
    for (uint32_t x = x0; x < x1; ++x) {
      const unsigned c = 2 * (y & 1) + (x & 1);
      double& v = mosaic[size_t{y} * width + x];
      v = std::clamp((v + unit.first[c]) * unit.gain[c] / kUnity + unit.second[c], unit.low[c],
                     unit.high[c]);
    }
  }
}

std::array<std::vector<double>, 3> ReferencePipeline::Demosaic(const std::vector<double>& mosaic,
                                                               uint32_t width,
                                                               uint32_t height) const {
  std::array<std::vector<double>, 3> rgb;
  if (state(Stage::kDemosaic) != State::kOn) {
    rgb.fill(mosaic);
    return rgb;
  }
  // The mosaic with a mirrored border of one pixel, which keeps each site's colour.
  const uint32_t pw = width + 2;
  std::vector<double> padded(size_t{pw} * (height + 2));
  for (uint32_t y = 0; y < height + 2; ++y) {
    const uint32_t sy = Mirror(int64_t{y} - 1, height);
    for (uint32_t x = 0; x < pw; ++x) {
      padded[size_t{y} * pw + x] = mosaic[size_t{sy} * width + Mirror(int64_t{x} - 1, width)];
    }
  }
  static constexpr double kGreen[3][3] = {{0, 1, 0}, {1, 4, 1}, {0, 1, 0}};
  static constexpr double kRedBlue[3][3] = {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}};
  for (std::vector<double>& plane : rgb) {
    plane.assign(mosaic.size(), 0.0);
  }
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      std::array<double, 3> sum{};
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          // x + dx has the parity of its mirror, so its colour is that of the site it reads.
          const unsigned colour = ColourAt(first_colour_, x + dx + 2, y + dy + 2);
          const auto& kernel = colour == 1 ? kGreen : kRedBlue;
          sum[colour] += kernel[dy + 1][dx + 1] * padded[size_t{y + 1 + dy} * pw + (x + 1 + dx)];
        }
      }
      for (unsigned colour = 0; colour < 3; ++colour) {
        rgb[colour][size_t{y} * width + x] = sum[colour] / 4;
      }
    }
  }
  return rgb;
}

void ReferencePipeline::ApplyColour(std::array<double, 3>& rgb) const {
  auto gains = [&](Stage stage) {
    if (state(stage) != State::kOn) {
      return;
    }
    const GainUnit& unit = gains_[static_cast<size_t>(stage)];
    for (unsigned k = 0; k < 3; ++k) {
      rgb[k] = std::clamp((rgb[k] + unit.first[k]) * unit.gain[k] / kUnity + unit.second[k],
                          unit.low[k], unit.high[k]);
    }
  };
  auto matrix = [&](Stage stage) {
    if (state(stage) != State::kOn) {
      return;
    }
    const MatrixUnit& unit = matrix_[static_cast<size_t>(stage)];
    std::array<double, 3> out;
    for (unsigned i = 0; i < 3; ++i) {
      double sum = 0;
      for (unsigned j = 0; j < 3; ++j) {
        sum += unit.m[3 * i + j] * (rgb[j] + unit.in[j]);
      }
      out[i] = std::clamp(sum / kUnity + unit.out[i], unit.low[i], unit.high[i]);
    }
    rgb = out;
  };
  gains(Stage::kColourGains);
  matrix(Stage::kColourMatrix);
  gains(Stage::kColourGains2);
  if (state(Stage::kToneCurve) == State::kOn) {
    for (double& v : rgb) {
      const double at = std::clamp(v, 0.0, kFullScale) / 256;
      const size_t node = std::min<size_t>(static_cast<size_t>(at), kCurveNodes - 2);
      const double t = at - static_cast<double>(node);
      v = curve_[node] + t * (curve_[node + 1] - curve_[node]);
    }
  }
  matrix(Stage::kOutputConversion);
}

YccPicture ReferencePipeline::Develop(const MemoryFrame& raw) const {
  const uint32_t w = raw.width, h = raw.height;
  std::vector<double> mosaic(raw.pixels.begin(), raw.pixels.end());
  ApplyRawGoc(Stage::kBlackLevel, mosaic, w, h);
  ApplyRawGoc(Stage::kWhiteBalance, mosaic, w, h);
  const std::array<std::vector<double>, 3> rgb = Demosaic(mosaic, w, h);
  YccPicture picture{w, h, {}};
  for (std::vector<double>& plane : picture.planes) {
    plane.resize(mosaic.size());
  }
  for (size_t n = 0; n < mosaic.size(); ++n) {
    std::array<double, 3> pixel = {rgb[0][n], rgb[1][n], rgb[2][n]};
    ApplyColour(pixel);
    for (unsigned k = 0; k < 3; ++k) {
      picture.planes[k][n] = pixel[k];
    }
  }
  return picture;
}

YccPicture ReferencePipeline::Scale(const YccPicture& full, uint32_t width, uint32_t height) const {
  YccPicture out{width, height, {}};
  if (full.width == 0 || full.height == 0 || width == 0 || height == 0) {
    return out;
  }
  // A step of 0 spreads the source over the output.
  const uint32_t crop_x = std::min(crop_x_, full.width - 1);
  const uint32_t crop_y = std::min(crop_y_, full.height - 1);
  const uint32_t source_w = kRectX.Get(source_) != 0 ? kRectX.Get(source_) : full.width - crop_x;
  const uint32_t source_h = kRectY.Get(source_) != 0 ? kRectY.Get(source_) : full.height - crop_y;
  const double sx = step_x_ != 0 ? step_x_ / 65536.0 : static_cast<double>(source_w) / width;
  const double sy = step_y_ != 0 ? step_y_ / 65536.0 : static_cast<double>(source_h) / height;
  for (unsigned k = 0; k < 3; ++k) {
    out.planes[k].resize(size_t{width} * height);
  }
  const double last_x = full.width - 1, last_y = full.height - 1;
  for (uint32_t j = 0; j < height; ++j) {
    const double y = std::clamp(crop_y + (j + 0.5) * sy - 0.5, 0.0, last_y);
    const uint32_t y0 = static_cast<uint32_t>(y);
    const uint32_t y1 = std::min(y0 + 1, full.height - 1);
    const double fy = y - y0;
    for (uint32_t i = 0; i < width; ++i) {
      const double x = std::clamp(crop_x + (i + 0.5) * sx - 0.5, 0.0, last_x);
      const uint32_t x0 = static_cast<uint32_t>(x);
      const uint32_t x1 = std::min(x0 + 1, full.width - 1);
      const double fx = x - x0;
      for (unsigned k = 0; k < 3; ++k) {
        const double top = full.At(k, x0, y0) + fx * (full.At(k, x1, y0) - full.At(k, x0, y0));
        const double bottom = full.At(k, x0, y1) + fx * (full.At(k, x1, y1) - full.At(k, x0, y1));
        out.planes[k][size_t{j} * width + i] = top + fy * (bottom - top);
      }
    }
  }
  return out;
}

YccPicture ReferencePipeline::Run(const MemoryFrame& raw, uint32_t width, uint32_t height) const {
  return Scale(Develop(raw), width, height);
}

uint8_t ReferencePipeline::ToByte(double value) {
  return static_cast<uint8_t>(std::clamp(std::floor(value / 256 + 0.5), 0.0, 255.0));
}

}  // namespace sim
