// The two containers of the phase-detection hardware configuration (the streaming path's
// focus-engine processing block and the raw path's set), the crosstalk-correction block, the
// noise table that the focus-pixel correction and the focus engine share, and the bypass forms.
// Pure functions over the records: every bit a generator does not name keeps its value.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "base/bits.h"
#include "irisk/pdaf/isp_fields.h"
#include "irisk/records/pdaf/sensor_descr.h"
#include "irisk/records/pdaf/sensor_unit.h"
#include "irisk/records/pdaf_isp.h"

namespace irisk::PDAF::ISP {
namespace {

using base::DivideOrZero;
using base::Field;

constexpr Field kInputMode{.shift = 0, .width = 2};
constexpr Field kInputBit4{.shift = 4};
constexpr Field kSizeWidth{.shift = 0, .width = 14};
constexpr Field kSizeHeight{.shift = 16, .width = 13};
constexpr Field kLevelGain{.shift = 0, .width = 16};
constexpr Field kLevelGainHigh{.shift = 20, .width = 3};
constexpr Field kClip{.shift = 0, .width = 16};

constexpr Field kFpxEnabled{.shift = 0};
constexpr Field kFpxBit1{.shift = 1};
constexpr Field kFpxBit2{.shift = 2};
constexpr Field kFpxGridControl{.shift = 0, .width = 4};
constexpr Field kFpxStep{.shift = 0, .width = 26};
constexpr Field kFpxStartX{.shift = 0, .width = 14};
constexpr Field kFpxStartY{.shift = 16, .width = 14};
constexpr uint32_t kFpxCalibrationMask = 0x00FFFFFF;

/// The level stage's clip for a black level and gain: where full scale lands after the offset and
/// the 4.12 gain. The product is formed in 64 bits: (65535 + 32768) x 65535 passes 32.
uint32_t LevelClip(int16_t black, uint16_t levelGain) {
  const int64_t p = (int64_t{65535} - black) * levelGain;
  if (p < -2048) {
    return 0;
  }
  if (p > 0x0FFFE7FF) {
    return 65535;
  }
  return static_cast<uint32_t>((p + 2048) >> 12) & 0xFFFF;
}

/// The 65-entry noise table: 64 x the standard deviation of a pixel at each of 65 input levels,
/// read noise interpolated in the squared gain between unity gain and gain 8, plus shot noise.
void NoiseTableGen(uint32_t noise0, uint32_t noise1, uint32_t noise2, uint16_t gainA,
                   uint16_t gainB, uint16_t levelGain, int32_t binX, int32_t binY,
                   uint32_t* table) {
  const uint32_t bins = static_cast<uint32_t>(binX) * static_cast<uint32_t>(binY);
  // A zero binning product has no pixels to average: the shot term is then 0, not infinite.
  const float s = bins == 0 ? 0.0f : noise2 * 0x1p-16f / static_cast<float>(bins);
  const float readA = noise0 * 0x1p-16f * s;
  const float readB = 8.0f * noise1 * 0x1p-16f * s;
  const float a = readA * readA;
  const float b = readB * readB;
  const float g = (gainB / 256.0f) * (gainA / 256.0f);
  const float base = std::max(0.0f, (64.0f * a - b) / 63.0f + g * g * (b - a) / 63.0f);
  const uint32_t step = std::min<uint32_t>(levelGain, 4096);
  for (uint32_t j = 0; j < kNoiseTableEntries; ++j) {
    const uint32_t scaled = (j * step * 1024) >> 12;
    const float level = static_cast<float>(scaled) / 64.0f;
    const float sigma = 64.0f * std::sqrt(base + s * g * level) + 0.5f;
    table[j] = base::ClampedCast<uint32_t>(sigma, 0, 65535, 65535);
  }
}

}  // namespace

// --- The crosstalk-correction block ---------------------------------------------------------

void FPX::GenBypass() { flags = static_cast<uint8_t>(kFpxBit1.Set(kFpxEnabled.Set(flags, 0), 0)); }

void FPX::GenTables(const SensorUnit* unit) {
  if (unit == nullptr) {
    std::memset(crosstalk, 0, sizeof(crosstalk));
    return;
  }
  for (int t = 0; t < kFocusPixelTypes; ++t) {
    for (int d = 0; d < kXtalkDirections; ++d) {
      const int16_t* values = &unit->nvm.xtalk[t][d][0][0];
      uint32_t* table = crosstalk[kXtalkDirections * t + d];
      for (unsigned i = 0; i < kFpxTableWords; ++i) {
        const uint32_t b = static_cast<uint8_t>(values[i]);
        table[i] = (table[i] & ~kFpxCalibrationMask) | b * 0x010101u;
      }
    }
  }
}

void FPX::Gen(const Sensor& sensor, const Input& input) {
  const bool enabled = input.enable != 0 && input.binX < 2 && input.binY < 2;
  uint32_t f = kFpxEnabled.Set(flags, enabled);
  f = kFpxBit1.Set(f, 0);
  flags = static_cast<uint8_t>(kFpxBit2.Set(f, 1));
  if (input.regenerateTables != 0) {
    GenTables(sensor.unit);
  }
  // The 9 x 9 calibration grid spans the sensor in 8 x 8 cells.
  const int32_t sizeX = sensor.descr != nullptr ? sensor.descr->sizeX : 0;
  const int32_t sizeY = sensor.descr != nullptr ? sensor.descr->sizeY : 0;
  const int32_t cellWidth = (sizeX + 7) / 8;
  const int32_t cellHeight = (sizeY + 7) / 8;
  gridControl = kFpxGridControl.Set(gridControl, 10);
  gridStep[0] = kFpxStep.Set(gridStep[0], DivideOrZero(ShiftedLeft(input.binX, 26), cellWidth));
  gridStep[1] = kFpxStep.Set(gridStep[1], DivideOrZero(ShiftedLeft(input.binY, 26), cellHeight));
  const uint32_t startX =
      kFpxStartX.Set(gridStart, DivideOrZero(ShiftedLeft(input.x, 10), cellWidth));
  gridStart = kFpxStartY.Set(startX, DivideOrZero(ShiftedLeft(input.y, 10), cellHeight));
}

// --- Bypass forms ---------------------------------------------------------------------------

void FPC::GenBypass() {
  control &= ~(base::Bit(1) | base::Bit(2));
  outputBytes = 0;
}

void AFE::GenBypass() {
  mode &= static_cast<uint8_t>(~0x3u);
  for (unsigned w = 0; w < 2; ++w) {
    registers[w] &= ~(kField13Low.Mask() | kField13High.Mask());
  }
  outputBytes = 0;
}

void PDC::GenBypass() {
  fpx.GenBypass();
  fpc.GenBypass();
  afe.GenBypass();
}

// --- The containers -------------------------------------------------------------------------

void AFEProc::GenDefault(uint8_t mode, int width, int height, int cropX, int cropY, int cropWidth,
                         int cropHeight, int16_t black, uint16_t levelGain) {
  inputControl = kInputBit4.Set(kInputMode.Set(inputControl, mode), 0);
  inputSize = kSizeHeight.Set(kSizeWidth.Set(inputSize, width), height);
  cropOrigin = kSizeHeight.Set(kSizeWidth.Set(cropOrigin, width), height);
  this->cropX = kField13Low.Set(this->cropX, cropX);
  this->cropY = kField13Low.Set(this->cropY, cropY);
  this->cropWidth = kField13Low.Set(this->cropWidth, cropWidth);
  this->cropHeight = kField13Low.Set(this->cropHeight, cropHeight);
  cropControl |= 1;
  pdp.control |= 1;

  levelControl &= ~1u;
  spareSize = Set13Pair(spareSize, 0, 0);
  levelOrigin = Set13Pair(levelOrigin, 0, 0);
  levelSize = Set13Pair(levelSize, cropWidth, cropHeight);
  const uint32_t clipLevel = LevelClip(black, levelGain);
  for (unsigned c = 0; c < kLevelChannels; ++c) {
    gain[c] = kLevelGainHigh.Set(kLevelGain.Set(gain[c], levelGain), 0);
    inputOffset[c] = kField17.Set(inputOffset[c], -static_cast<int32_t>(black));
    secondOffset[c] = kField17.Set(secondOffset[c], 0);
    outputOffset[c] = kField17.Set(outputOffset[c], 0);
    clip[c] = kClip.Set(clip[c], clipLevel);
  }
  fpx.GenBypass();
  fpc.GenBypass();
  afe.GenBypass();
}

namespace {

// What the two containers hand their focus-pixel correction and focus engine: the same fields of
// either input record.
template <typename In>
FPC::Input FpcInputOf(const In& in, uint8_t outputPixels, uint8_t allSensors) {
  return FPC::Input{.x = in.x,
                    .y = in.y,
                    .w = in.w,
                    .h = in.h,
                    .binX = in.binX,
                    .binY = in.binY,
                    .mode = in.mode,
                    .level = in.level,
                    .gainA = in.gainA,
                    .gainB = in.gainB,
                    .gainC = in.gainC,
                    .gainRed = in.gainRed,
                    .gainGreen = in.gainGreen,
                    .gainBlue = in.gainBlue,
                    .enable = in.fpcEnable,
                    .outputPixels = outputPixels,
                    .allSensors = allSensors};
}

/// The engine's output layout differs between the paths: columns, margins and bytes per site.
struct AfeLayout {
  uint16_t xAlign, marginX, marginY;
  uint32_t bytesPerPixel, sizeAlign;
};
// The streaming engine writes 8 bytes a site into 16-byte units, its window on 8-pixel columns;
// the raw path's 6 bytes a site into 4-byte units, with no column rounding.
constexpr AfeLayout kStreamingLayout{8, 20, 18, 8, 16};
constexpr AfeLayout kRawLayout{0, 18, 18, 6, 4};

template <typename In>
AFE::Input AfeInputOf(const In& in, const AfeLayout& layout) {
  return AFE::Input{.x = in.x,
                    .y = in.y,
                    .w = in.w,
                    .h = in.h,
                    .binX = in.binX,
                    .binY = in.binY,
                    .level = in.level,
                    .black = in.black,
                    .levelGain = in.levelGain,
                    .windowsEnable = in.afeWindows,
                    .outputEnable = in.afeOutput,
                    .roi = in.roi,
                    .verticalMode = in.verticalMode,
                    .xAlign = layout.xAlign,
                    .marginX = layout.marginX,
                    .marginY = layout.marginY,
                    .bytesPerPixel = layout.bytesPerPixel,
                    .sizeAlign = layout.sizeAlign};
}

}  // namespace

void AFEProc::Gen(const Sensor& sensor, const Input& in) {
  GenDefault(in.mode, static_cast<int>(in.width), static_cast<int>(in.height), 0, 0,
             DivideOrZero(in.w, in.binX), DivideOrZero(in.h, in.binY), in.black, in.levelGain);
  NoiseTableGen(in.noise0, in.noise1, in.noise2, in.gainA, in.gainB, in.levelGain, in.binX, in.binY,
                noiseTable);
  pdp.Gen(sensor, PDP::Input{.x = in.x,
                             .y = in.y,
                             .w = in.w,
                             .h = in.h,
                             .binX = in.binX,
                             .binY = in.binY,
                             .phaseWeights = in.phaseWeights,
                             .black = in.black,
                             .lensX = in.lensX,
                             .lensY = in.lensY,
                             .distance = static_cast<int16_t>(in.distance),
                             .enable = in.pdpEnable,
                             .binnedMode = in.pdpBinnedMode,
                             .distanceCorrection = in.distanceCorrection,
                             .lensCorrection = in.lensCorrection});
  fpx.Gen(sensor, FPX::Input{in.x, in.y, in.binX, in.binY, in.fpxEnable, in.fpxTables});
  fpc.Gen(sensor, FpcInputOf(in, 0, 1), noiseTable);
  afe.Gen(sensor, AfeInputOf(in, kStreamingLayout), noiseTable);
}

void PDC::Gen(const Sensor& sensor, const Input& in) {
  NoiseTableGen(in.noise0, in.noise1, in.noise2, in.gainA, in.gainB, in.levelGain, in.binX, in.binY,
                noiseTable);
  // The raw path always reloads the crosstalk tables.
  fpx.Gen(sensor, FPX::Input{in.x, in.y, in.binX, in.binY, in.fpxEnable, 1});
  fpc.Gen(sensor, FpcInputOf(in, in.fpcOutput, 0), noiseTable);
  if (in.afeEnable == 0) {
    afe.GenBypass();
    return;
  }
  afe.Gen(sensor, AfeInputOf(in, kRawLayout), noiseTable);
}

}  // namespace irisk::PDAF::ISP
