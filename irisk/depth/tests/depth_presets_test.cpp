// The built-in depth configurations: each carries its own number, and the families of presets
// take their stated exceptions.

#include <gtest/gtest.h>

#include "irisk/depth/RegsUpdate.h"

namespace irisk {
namespace {

// Looks up built-in depth configurations by number and compares their fields with literal values,
// so a changed table entry fails here. One test sweeps the whole range for shared values, one
// compares switch fields row by row, and one samples numeric parameters. They all read through one
// helper that dereferences the lookup result unchecked, so it may only be given numbers that have
// a preset.
const PCEDepthConfig& Preset(unsigned p) {
  return *RegsUpdate::GetDepthConfigPreset(DepthCfgPreset(p));
}

TEST(DepthPresets, EachHoldsItsNumberAndItsSize) {
  for (unsigned p = 0; p < kDepthPresetCount; ++p) {
    // Comparing the stored number with the index catches an entry that is missing, duplicated or
    // out of order.
    EXPECT_EQ(Preset(p).preset, p);
    EXPECT_EQ(Preset(p).cropValid, 0);
    EXPECT_EQ(Preset(p).rgWindowSize, 16);
  }
  // The lookup is called directly here because the expected result is null, which the helper would
  // dereference.
  EXPECT_EQ(RegsUpdate::GetDepthConfigPreset(DepthCfgPreset(32)), nullptr);
  EXPECT_EQ(Preset(7).outHeight, 982);
  EXPECT_EQ(Preset(25).outWidth, 240);
  const double scale = Preset(26).sensorScale;
  // Exact equality holds only if the stored value is the double nearest 5/9; a shortened decimal
  // such as 0.5556 would fail.
  EXPECT_EQ(scale, 5.0 / 9.0);
  EXPECT_EQ(Preset(31).multiPassHeight, 640);
  EXPECT_EQ(Preset(27).multiPassHeight, 0);
}

// Rows fill these members by position, and most share one type, so reordering members silently
// changes what a row means. In row 10, the third and fifth switches set swapCams and rgsBlock1Off.
struct sSwitchCase {
  unsigned preset;
  uint8_t cropMode, rotatedMode, swapCams, rgsBlock0Off, rgsBlock1Off, psbEnable;
  uint8_t predictionEnable, predictionMode, rgFullWidth, rotatedScaledCam, outputCropScale;
};

TEST(DepthPresets, SwitchesFollowTheBuildPaths) {
  // Rows 12 and 13 differ only in predictionEnable, 1 against 0.
  constexpr sSwitchCase kCases[] = {
      {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0},  {2, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0},
      {4, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 1},  {8, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0},
      {10, 0, 0, 1, 0, 1, 1, 1, 1, 1, 0, 0}, {12, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0},
      {13, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0}, {22, 0, 1, 0, 1, 0, 0, 1, 1, 1, 0, 0},
      {23, 0, 1, 0, 0, 0, 1, 1, 1, 1, 0, 0}, {30, 0, 1, 0, 1, 0, 0, 1, 1, 1, 0, 0},
  };
  for (const sSwitchCase& c : kCases) {
    const PCEDepthConfig& p = Preset(c.preset);
    // The streamed number names the failing row, and EXPECT lets the remaining fields and rows
    // still be compared.
    EXPECT_EQ(p.cropMode, c.cropMode) << c.preset;
    EXPECT_EQ(p.rotatedMode, c.rotatedMode) << c.preset;
    EXPECT_EQ(p.swapCams, c.swapCams) << c.preset;
    EXPECT_EQ(p.rgsBlock0Off, c.rgsBlock0Off) << c.preset;
    EXPECT_EQ(p.rgsBlock1Off, c.rgsBlock1Off) << c.preset;
    EXPECT_EQ(p.psbEnable, c.psbEnable) << c.preset;
    EXPECT_EQ(p.predictionEnable, c.predictionEnable) << c.preset;
    EXPECT_EQ(p.predictionMode, c.predictionMode) << c.preset;
    EXPECT_EQ(p.rgFullWidth, c.rgFullWidth) << c.preset;
    EXPECT_EQ(p.rotatedScaledCam, c.rotatedScaledCam) << c.preset;
    EXPECT_EQ(p.outputCropScale, c.outputCropScale) << c.preset;
  }
}

TEST(DepthPresets, FamiliesTakeTheirParameters) {
  const PCEDepthConfig& wide = Preset(29);
  // gtest binds its operands by reference, so the values are first copied into ordinary doubles.
  const double range[4] = {wide.searchRange[0], wide.searchRange[1], wide.searchRange[2],
                           wide.searchRange[3]};
  EXPECT_EQ(range[0], -112);
  EXPECT_EQ(range[3], 119);
  EXPECT_EQ(wide.searchShiftX, -124);
  EXPECT_EQ(wide.gmsParamB, 17);
  EXPECT_EQ(wide.rgParamA, 90);
  EXPECT_EQ(wide.rgParamB, 91);
  EXPECT_EQ(wide.rgCtl2, 1u);
  EXPECT_EQ(wide.rgNibbles[4], 10u);
  EXPECT_EQ(wide.predTaps[2][0], -15);
  const double maxDepth = wide.maxDepth;
  EXPECT_EQ(maxDepth, 4000);
  const PCEDepthConfig& fit = Preset(13);
  EXPECT_EQ(fit.rangeMarginX, 35);
  EXPECT_EQ(fit.rgNibbles[1], 0u);  // only 12 of the pair has the nibbles
  const double minDepth = fit.minDepth;
  EXPECT_EQ(minDepth, 300);
  EXPECT_EQ(Preset(18).rgLevels[1], 123);
  EXPECT_EQ(Preset(8).rgParamA, 103);
  const double step = Preset(7).rgsStep[1];
  EXPECT_EQ(step, 0.5);
  EXPECT_EQ(Preset(3).predTaps[3][1], 6);
  EXPECT_EQ(Preset(5).gmsWindow[3], 646);
}

}  // namespace
}  // namespace irisk
