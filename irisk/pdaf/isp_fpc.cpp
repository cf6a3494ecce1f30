// The focus-pixel correction block: it replaces each phase-detection pixel by an estimate from its
// neighbours, so that the image path sees a plain Bayer mosaic, and can copy the focus pixels it
// finds into an output buffer. Dark, low-gain frames trust the colour-ratio-weighted kernels; noisy
// ones fall back to plain same-colour interpolation.

#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "base/bits.h"
#include "irisk/pdaf/fpc_kernels.h"
#include "irisk/pdaf/isp_fields.h"
#include "irisk/records/pdaf/sensor_descr.h"
#include "irisk/records/pdaf_isp.h"

namespace irisk::PDAF::ISP {
namespace {

using base::DivideOrZero;
using base::Field;

constexpr Field kNeighbourMask{.shift = 13, .width = 8};
constexpr Field kLow16{.shift = 0, .width = 16};
constexpr Field kCoefficient{.shift = 0, .width = 12};
constexpr Field kBlend{.shift = 0, .width = 14};
constexpr Field kBlendHigh{.shift = 16, .width = 14};
constexpr Field kReserved11{.shift = 0, .width = 11};
constexpr Field kIterations{.shift = 0, .width = 6};
constexpr Field kLow8{.shift = 0, .width = 8};

// Kernel slots in the record, in register order.
enum : unsigned { kK1 = 0, kK3 = 1, kK4 = 2, kK2 = 3 };

enum Colour : int { kRed, kGreen, kBlue };

bool SinglePattern(int32_t t) { return t == 0 || t == 1 || t == 3; }
bool PairedPattern(int32_t t) { return t == 2 || t == 4; }

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

/// v / 4096 rounded, halves away from zero.
int64_t Round12(int64_t v) { return v >= 0 ? (v + 2048) >> 12 : -((2048 - v) >> 12); }

/// The 2 x 2 binned neighbour masks by raw mode; other modes keep the field.
uint32_t NeighbourMask(uint32_t control, int32_t binX, int32_t binY, uint8_t mode) {
  if (binX == 1 && binY == 1) {
    return kNeighbourMask.Set(control, 0);
  }
  if (binX == 2 && binY == 2) {
    constexpr uint32_t kByMode[] = {0x7B, 0xDE, 0xED, 0xB7};
    return mode < 4 ? kNeighbourMask.Set(control, kByMode[mode]) : control;
  }
  return kNeighbourMask.Set(control, 0xFF);
}

uint32_t ControlWord(uint32_t control, const FPC::Input& in, int32_t pattern) {
  const bool binned = in.binX > 1 || in.binY > 1;
  const bool enable = in.enable != 0;
  const bool plain = !PairedPattern(pattern) && !binned;
  const struct {
    unsigned bit;
    bool value;
  } kBits[] = {{0, false}, {1, enable}, {2, enable}, {3, true},  {4, binned},
               {5, plain}, {6, plain},  {7, false},  {8, false}, {9, enable},
               {10, true}, {11, false}, {12, true},  {21, true}, {22, binned}};
  for (const auto& b : kBits) {
    control = Field{.shift = static_cast<uint8_t>(b.bit)}.Set(control, b.value);
  }
  return NeighbourMask(control, in.binX, in.binY, in.mode);
}

/// A 5 x 5 kernel centred on one colour: the colour-ratio-weighted table T blended with the plain
/// same-colour kernel by alpha (4096 = all T), with the sums of each colour's coefficients.
struct Kernel {
  int32_t c[5][5];
  int32_t sum[3];
};

struct KernelRows {
  uint32_t evenRatio[2];  // columns 0, 2, 4 and columns 1, 3
  Colour evenColour[2];
  uint32_t oddRatio[2];
  Colour oddColour[2];
};

Kernel BuildKernel(const int16_t (&t)[5][5], int64_t alpha, const KernelRows& rows,
                   const int32_t (&sums)[3]) {
  Kernel k{};
  std::copy(sums, sums + 3, k.sum);
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      const bool even = i % 2 == 0;
      const int column = j % 2;
      const uint32_t ratio = even ? rows.evenRatio[column] : rows.oddRatio[column];
      const Colour colour = even ? rows.evenColour[column] : rows.oddColour[column];
      const int64_t m = Round12(int64_t{ratio} * t[i][j]);
      const int64_t c = Round12(m * alpha + int64_t{baseKernel[i][j]} * (4096 - alpha));
      k.c[i][j] = static_cast<int32_t>(std::clamp<int64_t>(c, -2048, 2047));
      k.sum[colour] += k.c[i][j];
    }
  }
  return k;
}

/// Makes an odd sum even by moving `coefficient` one step against the sum's sign.
void EvenOut(int32_t& sum, int32_t& coefficient) {
  if (sum % 2 == 0) {
    return;
  }
  const int32_t step = sum > 0 ? 1 : -1;
  coefficient -= step;
  sum -= step;
}

/// K1: centred on a green pixel; its red and blue coefficients sum to 0, its greens to 256.
Kernel GreenKernel(const int16_t (&t)[5][5], int64_t alpha, const FPC::Input& in) {
  const uint32_t green = in.gainGreen;
  const uint32_t rR = DivideOrZero(uint32_t{in.gainRed} << 12, green);
  const uint32_t rB = DivideOrZero(uint32_t{in.gainBlue} << 12, green);
  const KernelRows rows{{4096, rR}, {kGreen, kRed}, {rB, 4096}, {kBlue, kGreen}};
  Kernel k = BuildKernel(t, alpha, rows, {0, -256, 0});
  int32_t& r = k.sum[kRed];
  int32_t& b = k.sum[kBlue];
  EvenOut(r, k.c[2][1]);
  EvenOut(b, k.c[3][2]);
  k.c[2][1] -= r / 2;
  k.c[2][3] -= r / 2;
  k.c[1][2] -= b / 2;
  k.c[3][2] -= b / 2;
  k.c[2][2] -= k.sum[kGreen];
  return k;
}

/// K4 of paired patterns: centred on a blue pixel; red and green sum to 0, blue to 256.
Kernel BlueKernel(const int16_t (&t)[5][5], int64_t alpha, const FPC::Input& in) {
  const uint32_t blue = in.gainBlue;
  const uint32_t rR = DivideOrZero(uint32_t{in.gainRed} << 12, blue);
  const uint32_t rG = DivideOrZero(uint32_t{in.gainGreen} << 12, blue);
  const KernelRows rows{{4096, rG}, {kBlue, kGreen}, {rG, rR}, {kGreen, kRed}};
  Kernel k = BuildKernel(t, alpha, rows, {0, 0, -256});
  int32_t& r = k.sum[kRed];
  int32_t& b = k.sum[kBlue];
  int32_t& g = k.sum[kGreen];
  EvenOut(r, k.c[1][1]);
  EvenOut(b, k.c[0][2]);
  if (g % 2 != 0) {
    if (b >= 1) {
      k.c[1][2] -= 1;
      g -= 1;
    } else {
      k.c[3][2] += 1;
      g += 1;
    }
  }
  k.c[1][1] -= r / 2;
  k.c[3][3] -= r / 2;
  k.c[0][2] -= b / 2;
  k.c[4][2] -= b / 2;
  k.c[1][2] -= g / 2;
  k.c[3][2] -= g / 2;
  return k;
}

Kernel Identity() {
  Kernel k{};
  k.c[2][2] = 256;
  return k;
}

/// Writes the coefficients into the 12-bit fields (modulo 4096), transposed when asked.
void StoreKernel(const Kernel& k, bool transpose, uint32_t* words) {
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      uint32_t& w = words[5 * i + j];
      w = kCoefficient.Set(w, transpose ? k.c[j][i] : k.c[i][j]);
    }
  }
}

uint16_t U16(int32_t v) { return static_cast<uint16_t>(v); }

}  // namespace

void FPC::Gen(const Sensor& sensor, const Input& in, const unsigned* noiseTable) {
  const SensorDescr* descr = sensor.descr;
  const int32_t pattern = descr != nullptr ? descr->pattern : 0;
  const bool binned = in.binX > 1 || in.binY > 1;
  const float level = static_cast<float>(in.level);
  const float gain = (in.gainC / 256.0f) * (in.gainB / 256.0f) * (in.gainA / 256.0f);
  const float f0 = Clamp01((level - 1.0f) / 4.0f);
  const float f1 = Clamp01((level - 10.0f) / 10.0f);
  const float f2 = Clamp01((16.0f - gain) / 8.0f);
  const float f3 = Clamp01((level - 5.0f) / 5.0f);

  control = ControlWord(control, in, pattern);

  // Detection thresholds: 2.5 sigma above the local level, and never below the floor, which at
  // the darkest levels switches detection off altogether.
  const float floor = f0 + (1.0f - f0) * 65535.0f;
  for (unsigned k = 0; k < kFpcThresholds; ++k) {
    const float v = std::max(2.5f * static_cast<float>(noiseTable[2 * k]) + 0.5f, floor);
    threshold[k] = kLow16.Set(threshold[k], base::ClampedCast<uint32_t>(v, 0, 65535, 65535));
  }

  const int64_t alpha = base::SaturatingCast<int32_t>(f1 * f2 * 4096.0f + 0.5f);
  const auto& greenTable = SinglePattern(pattern) ? greenKernelA[binned] : greenKernel[binned];
  const Kernel k1 = GreenKernel(greenTable, alpha, in);
  StoreKernel(k1, false, kernel[kK1]);
  StoreKernel(k1, true, kernel[kK2]);
  StoreKernel(Identity(), false, kernel[kK3]);
  StoreKernel(PairedPattern(pattern) ? BlueKernel(blueKernel[binned], alpha, in) : Identity(),
              false, kernel[kK4]);

  const float trust = f3 * f2;
  const float k = trust * 0.25f - (1.0f - trust);
  const float blend = k * 8191.0f + (k < 0.0f ? -0.5f : 0.5f);
  blendFactor =
      kBlendHigh.Set(kBlend.Set(blendFactor, base::ClampedCast<int32_t>(blend, -8192, 8191, 0)), 0);
  reserved1 = kReserved11.Set(reserved1, 0);

  uint32_t count = 0;
  if (in.allSensors != 0 || descr == nullptr || descr->id <= 6) {
    const float s = std::min(level / 100.0f, 1.0f);
    count = base::ClampedCast<uint32_t>(25.0f * s + 5.0f * (1.0f - s) + 0.5f, 0, 63, 0);
  }
  iterations = kIterations.Set(iterations, count);
  for (uint32_t& w : spare) {
    w = kLow8.Set(w, 0);
  }

  // The focus pixels that the block copies out: the layout cut to the window, in binned pixels.
  FocusLayout kept{};
  uint32_t bytes = 0;
  if (in.outputPixels != 0 && descr != nullptr) {
    const FocusLayout& layout = descr->focusLayout;
    for (int e = 0; e < std::min(layout.count, FocusLayout::kCapacity); ++e) {
      const Grid cropped = Grid::Crop(layout.entries[e].grid, in.x, in.y, in.x + in.w, in.y + in.h);
      const Grid g = Grid::Bin(cropped, in.binX, in.binY);
      if (g.countX == 0 || g.countY == 0) {
        continue;
      }
      kept.entries[kept.count++] = {layout.entries[e].type, g};
      bytes += 4u * static_cast<uint32_t>(g.countX) * static_cast<uint32_t>(g.countY);
    }
  }
  outputBytes = bytes;
  FocusLayout::Sort(kept);

  OutputDescriptor d{};
  const uint16_t binnedW = U16(DivideOrZero(in.w, in.binX));
  const uint16_t binnedH = U16(DivideOrZero(in.h, in.binY));
  if (bytes != 0) {
    d.window[2] = binnedW;
    d.window[3] = binnedH;
  }
  d.secondWindow[2] = binnedW;
  d.secondWindow[3] = binnedH;
  for (int e = 0; e < kept.count; ++e) {
    const FocusLayout::Entry& s = kept.entries[e];
    d.entries[e] = {U16(s.type),        U16(s.grid.x),     U16(s.grid.y),    U16(s.grid.countX),
                    U16(s.grid.countY), U16(s.grid.stepX), U16(s.grid.stepY)};
  }
  const int32_t inputs[6] = {in.x, in.y, in.w, in.h, in.binX, in.binY};
  for (int i = 0; i < 6; ++i) {
    d.input[i] = U16(inputs[i]);
  }
  static_assert(sizeof(d) == sizeof(outputDescriptor));
  std::memcpy(outputDescriptor, &d, sizeof(d));
}

}  // namespace irisk::PDAF::ISP
