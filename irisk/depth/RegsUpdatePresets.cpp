// The 32 built-in depth configurations. Each starts from the values that every preset shares and
// takes the exceptions of its own row: output size, working scale, build switches, and the
// prediction, GMS, RG and search parameters of the preset families that differ.

#include <array>
#include <initializer_list>

#include "irisk/depth/RegsUpdate.h"

namespace irisk {

namespace {

constexpr double kFiveNinths = 5.0 / 9.0;

// Being constexpr, this lets the exception lists below be resolved while the preset table is built
// at compile time.
constexpr bool In(unsigned preset, std::initializer_list<unsigned> presets) {
  for (unsigned p : presets) {
    if (p == preset) {
      return true;
    }
  }
  return false;
}

/// Output size, scale and switches: the columns that every preset sets.
struct sPresetRow {
  uint16_t outWidth;
  uint16_t outHeight;
  double sensorScale;
};

// The position in this table is the preset number, three to a line, so the eighth line starts with
// preset 21. Inserting or reordering rows renumbers the presets, while the lists in the functions
// below name them by number.
constexpr sPresetRow kRows[kDepthPresetCount] = {
    {552, 656, 1.0},         {552, 656, 0.8},         {552, 656, 0.8},
    {216, 256, 1.0},         {216, 256, 0.8},         {128, 128, 1.0},
    {128, 128, 0.8},         {552, 982, 1.0},         {552, 982, 0.8},
    {552, 656, 1.0},         {552, 656, 0.8},         {360, 640, 1.0},
    {360, 640, 1.0},         {360, 640, 1.0},         {360, 640, 1.0},
    {360, 640, 1.0},         {552, 656, 1.0},         {552, 656, 0.8},
    {552, 656, 1.0},         {552, 656, 0.8},         {360, 640, 1.0},
    {320, 240, kFiveNinths}, {320, 240, 1.0},         {320, 240, kFiveNinths},
    {320, 240, kFiveNinths}, {240, 320, 1.0},         {240, 320, kFiveNinths},
    {360, 640, 1.0},         {360, 640, 1.0},         {320, 240, kFiveNinths},
    {320, 240, kFiveNinths}, {320, 240, kFiveNinths},
};

// Centre, edge and corner get the same value, so the 3 by 3 window is uniform.
constexpr void SetTaps(int16_t (&taps)[3], int16_t value) { taps[0] = taps[1] = taps[2] = value; }

constexpr void FillPrediction(PCEDepthConfig& c, unsigned p) {
  // Preset 2 is in this group although it shares few of the group's other exceptions.
  const int16_t scale = In(p, {2, 12, 13, 22, 25, 29, 30}) ? 3 : 1;
  SetTaps(c.predScaleTaps[0], static_cast<int16_t>(-5 * scale));
  SetTaps(c.predScaleTaps[1], static_cast<int16_t>(5 * scale));
  // Lower and upper limits alternate. Simply tripling the 6 would give 18, too large for the
  // four-bit fields that WritePredictionWindow fills, whereas 15 just fits.
  constexpr int16_t kKernels[6] = {-5, 5, -6, 6, -5, 5};
  for (unsigned k = 0; k < 6; ++k) {
    // The wide-range presets take +-15 in every kernel, with the same signs.
    SetTaps(c.predTaps[k],
            scale == 3 ? static_cast<int16_t>(kKernels[k] < 0 ? -15 : 15) : kKernels[k]);
  }
  // A span of 1 reaches to the last block of the whole image.
  for (int16_t& span : c.predBlockSpan) {
    span = 1;
  }
  c.predictionEnable = p == 13 ? 0 : 1;
  // Has no effect for preset 13, since with prediction disabled the mode bit is cleared anyway.
  c.predictionMode = In(p, {12, 13}) ? 0 : 1;
}

constexpr void FillGms(PCEDepthConfig& c, unsigned p) {
  // Lower and upper limits in pairs, x then y, twice over. ProduceGmsConfig replaces them for
  // presets 13, 22, 25, 29 and 30.
  constexpr uint16_t kWindows[8] = {10, 542, 10, 646, 10, 542, 10, 646};
  for (unsigned i = 0; i < 8; ++i) {
    c.gmsWindow[i] = kWindows[i];
  }
  c.gmsParamA = In(p, {12, 13, 22, 25}) ? 0 : 1;
  // The default pair comes first and one branch at most replaces it; each value has to fit a
  // five-bit field.
  c.gmsParamB = 11;
  c.gmsParamC = 10;
  if (In(p, {7, 8})) {
    c.gmsParamB = 7;
    c.gmsParamC = 6;
  } else if (In(p, {12, 13})) {
    c.gmsParamB = 7;
    c.gmsParamC = 5;
  } else if (In(p, {22, 25, 29, 30})) {
    c.gmsParamB = 17;
    c.gmsParamC = 16;
  }
}

constexpr void FillRg(PCEDepthConfig& c, unsigned p) {
  c.rgBinWord = 0xFFFFFFFF;
  // The lists in this chain do not overlap, so the order of the branches does not matter.
  c.rgParamA = 111;
  if (In(p, {1, 4, 6})) {
    c.rgParamA = 101;
  } else if (p == 8) {
    c.rgParamA = 103;
  } else if (In(p, {12, 13, 25, 30})) {
    c.rgParamA = 100;
  } else if (In(p, {22, 29})) {
    c.rgParamA = 90;
  }
  uint8_t levels[3] = {120, 111, 255};
  if (In(p, {1, 4, 6, 8})) {
    levels[0] = 110;
    levels[1] = 101;
  } else if (In(p, {12, 13, 22, 25, 29, 30})) {
    levels[0] = levels[1] = levels[2] = 125;
  } else if (In(p, {17, 18, 19})) {
    // The first level keeps its default of 120 here.
    levels[1] = 123;
    levels[2] = 120;
  }
  for (unsigned i = 0; i < 3; ++i) {
    c.rgLevels[i] = levels[i];
  }
  c.rgParamB = In(p, {22, 29}) ? 91 : 101;
  c.rgWindowSize = 16;
  // Preset 13 is absent, so it keeps the zeros of the value-initialised configuration like the
  // presets outside the list.
  if (In(p, {12, 22, 25, 29, 30})) {
    constexpr uint32_t kNibbles[8] = {0, 7, 0, 7, 10, 7, 0, 7};
    for (unsigned i = 0; i < 8; ++i) {
      c.rgNibbles[i] = kNibbles[i];
    }
  }
  std::array<uint32_t, 7> control = {0, 0, 1, 0, 1, 0, 0};
  if (In(p, {12, 13, 25, 30})) {
    control = {3, 1, 0, 15, 0, 2, 4};
  } else if (In(p, {22, 29})) {
    // Differs from the group above in the third and sixth values only.
    control = {3, 1, 1, 15, 0, 4, 4};
  }
  c.rgCtl0 = control[0];
  c.rgCtl1 = control[1];
  c.rgCtl2 = control[2];
  c.rgCtl3 = control[3];
  c.rgCtl4 = control[4];
  c.rgCtl5 = control[5];
  c.rgCtl6 = control[6];
}

constexpr void FillSearch(PCEDepthConfig& c, unsigned p) {
  // In the order xMin, xMax, yMin, yMax that SearchRange returns. Presets 12 and 13 compute their
  // range from the geometry instead and do not use these numbers.
  std::array<double, 4> range = {-200, 200, -30, 30};
  if (In(p, {22, 25})) {
    range = {-80, 131, -89, 125};
  } else if (In(p, {29, 30})) {
    range = {-112, 146, -53, 119};
  }
  for (unsigned i = 0; i < 4; ++i) {
    c.searchRange[i] = range[i];
  }
  // The depth limits matter even where the search range is fixed, because both prediction
  // homographies are taken at them.
  c.minDepth = 200;
  if (In(p, {1, 2, 4, 6, 8, 10, 17, 19})) {
    c.minDepth = 160;
  } else if (In(p, {12, 13})) {
    c.minDepth = 300;
  }
  c.maxDepth = In(p, {22, 25, 29, 30}) ? 4000 : 5000;
  // Zero for exactly the presets that FillSwitches gives rgsBlock0Off.
  c.rgsStep[0] = In(p, {12, 13, 22, 25, 29, 30}) ? 0 : 0.25;
  c.rgsStep[1] = In(p, {7, 8}) ? 0.5 : 0.25;
  // SearchRange applies the margins only when rangeFromGeometry is set, which among the built-in
  // presets means 12 and 13.
  c.rangeMarginX = 2;
  c.rangeMarginY = 5;
  if (In(p, {12, 22, 25, 29, 30})) {
    c.rangeMarginY = 8;
  } else if (p == 13) {
    c.rangeMarginX = c.rangeMarginY = 35;
  }
  // Equals what ProducePredictionConfig derives from xMin: -200 less 10, rounded down to a
  // multiple of four. The exceptions follow the same rule, -80 giving -92 and -112 giving -124, so
  // a changed range calls for a matching shift.
  c.searchShiftX = -212;
  if (In(p, {22, 25})) {
    c.searchShiftX = -92;
  } else if (In(p, {29, 30})) {
    c.searchShiftX = -124;
  }
  c.searchShiftY = 0;
}

constexpr void FillSwitches(PCEDepthConfig& c, unsigned p) {
  c.rgFullWidth = p == 2 ? 0 : 1;
  c.outputCropScale = In(p, {3, 4, 5, 6}) ? 1 : 0;
  c.rotatedScaledCam = In(p, {7, 8}) ? 1 : 0;
  // Swapping the cameras goes together with turning RGS block 1 off in the same two presets.
  c.swapCams = In(p, {9, 10}) ? 1 : 0;
  c.rgsBlock1Off = In(p, {9, 10}) ? 1 : 0;
  c.cropMode = In(p, {11, 12, 13}) ? 1 : 0;
  c.rgsBlock0Off = In(p, {12, 13, 22, 25, 29, 30}) ? 1 : 0;
  c.rangeFromGeometry = In(p, {12, 13}) ? 1 : 0;
  c.rotatedMode = In(p, {22, 23, 25, 26, 29, 30, 31}) ? 1 : 0;
  c.psbEnable = In(p, {22, 25, 29, 30}) ? 0 : 1;
}

constexpr PCEDepthConfig MakePreset(unsigned p) {
  // Value-initialised, so whatever no function below sets is zero, such as the last tap sets and
  // most presets' rgNibbles.
  PCEDepthConfig c{};
  // Must equal the table index, as the producers branch on this number as well as on the switches.
  c.preset = static_cast<uint8_t>(p);
  c.outWidth = kRows[p].outWidth;
  c.outHeight = kRows[p].outHeight;
  c.sensorScale = kRows[p].sensorScale;
  c.multiPassHeight = In(p, {21, 22, 23, 24, 25, 26, 29, 30, 31}) ? 640 : 0;
  c.refOffsetX = 0.5;
  c.refOffsetY = 0.5;
  c.cropWidth = 1920;
  c.cropHeight = 1080;
  c.scaledCamWidth = 360;
  c.scaledCamHeight = 640;
  // Each of these functions writes its own members and reads only the preset number, so their
  // order is free.
  FillPrediction(c, p);
  FillGms(c, p);
  FillRg(c, p);
  FillSearch(c, p);
  FillSwitches(c, p);
  return c;
}

/// Each preset on an 8-byte boundary, so that its doubles are aligned for whoever reads them.
struct alignas(8) sPresetSlot {
  PCEDepthConfig config;
};

// Evaluated at compile time, so the table is constant data and needs no set-up before its first
// use.
constexpr std::array<sPresetSlot, kDepthPresetCount> depthPresets = [] {
  std::array<sPresetSlot, kDepthPresetCount> presets{};
  for (unsigned p = 0; p < kDepthPresetCount; ++p) {
    presets[p].config = MakePreset(p);
  }
  return presets;
}();

}  // namespace

// Returns null for a number past the table. Otherwise the pointer refers to static storage: it
// stays valid for the whole run, is not to be freed, and must be copied from if a configuration is
// to be altered.
const PCEDepthConfig* RegsUpdate::GetDepthConfigPreset(DepthCfgPreset preset) {
  return preset < kDepthPresetCount ? &depthPresets[preset].config : nullptr;
}

}  // namespace irisk
