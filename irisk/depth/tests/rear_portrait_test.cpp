// The rear portrait configurations: the scaling of the depth output onto the requested size, at
// the engine description's worked values, and the independence of the two CTM passes. The rest of
// each image is judged against the description by register_image_judge.py.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "irisk/depth/RegsUpdate.h"
#include "irisk/depth/tests/depth_fixture.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

class RearPortrait : public ::testing::Test {
 protected:
  /// The image of `preset` with the requested output in its four size fields, as the driver
  /// requests it; 0 x 0 keeps the preset table's own fields.
  const drusaRegs_t& Build(DepthCfgPreset preset, uint16_t width = 0, uint16_t height = 0) {
    config_ = *RegsUpdate::GetDepthConfigPreset(preset);
    if (width != 0) {
      config_.cropWidth = width;
      config_.cropHeight = height;
      config_.scaledCamWidth = width;
      config_.scaledCamHeight = height;
    }
    EXPECT_EQ(update_.CreateRegistersList(calibration_, config_), 0);
    return *update_.GetRegisters(preset, false);
  }

  vrm::CNativeRig rig_{{.channels = true}};
  sCIspCmdChDrusaCalibration calibration_ = testing::SyntheticCalibration();
  PCEDepthConfig config_{};
  RegsUpdate update_;
};

// RGS-RFV block 1's words, as the scaling leaves them.
struct sScaling {
  DepthCfgPreset preset;
  uint16_t width, height;
  uint32_t scale;   // m0 and m4, bits 25:0
  uint32_t ox, oy;  // m2 and m5, bits 24:0
  uint32_t resample;
  uint32_t halves;  // +0x02C, bits 10:0 and 26:16
  uint32_t half054, half058;
  uint32_t word090;
  uint32_t outputSize;
};

TEST_F(RearPortrait, ScalingGivesTheDescribedWordsForEachRequest) {
  const sScaling cases[] = {
      {kDepthPresetRearPortrait, 640, 480, 0x02000000, 0x7000, 0x7000, 0x40000, 0x007800A0, 320,
       240, 0x028907F6, 0x01DF027F},
      // Aspect 1.6: the vertical factor 2.22 is taken for both, and x is centred.
      {kDepthPresetRearPortraitWide, 640, 400, 0x0238E38E, 0x1FE438E, 0x7C72, 0x471C7, 0x005A00A0,
       320, 200, 0x028907F6, 0x018F027F},
      // The table's own fields, 1920 x 1080 over 360 x 640: W - 1 and H - 1 keep 10 bits.
      {kDepthPresetRearPortrait, 0, 0, 0x02AAAAAB, 0x0021EAAB, 0x000E5555, 0x55555, 0x007800A0,
       0x3C0, 0x21C, 0x078907F6, 0x0037037F},
  };
  for (const sScaling& c : cases) {
    const drusaRegs_t& regs = Build(c.preset, c.width, c.height);
    const uint32_t b = drusa::kRgsRfvBlock1;
    for (const uint32_t copy : {0x098u, 0x0F4u}) {
      EXPECT_EQ(regs.At(b + copy) & 0x3FFFFFF, c.scale) << c.width;
      EXPECT_EQ(regs.At(b + copy + 0x10) & 0x3FFFFFF, c.scale) << c.width;
      EXPECT_EQ(regs.At(b + copy + 0x08) & 0x1FFFFFF, c.ox) << c.width;
      EXPECT_EQ(regs.At(b + copy + 0x14) & 0x1FFFFFF, c.oy) << c.width;
      EXPECT_EQ(regs.At(b + copy + 0x20), 0x00400000u);  // m8, 1.0
    }
    for (uint32_t group = 0; group < 8; ++group) {
      EXPECT_EQ(regs.At(b + 0x214 + 0x20 * group) & 0x7FFFFF, c.resample) << c.width;
    }
    for (uint32_t o = 0x02C; o <= 0x03C; o += 4) {
      EXPECT_EQ(regs.At(b + o), c.halves) << c.width;
    }
    EXPECT_EQ(regs.At(b + 0x054) & 0x3FFFF, c.half054);
    EXPECT_EQ(regs.At(b + 0x058) & 0x3FFFF, c.half058);
    EXPECT_EQ(regs.At(b + 0x090) & 0x07FF07FF, c.word090);
    EXPECT_EQ(regs.At(b + 0x008), c.outputSize);
    EXPECT_EQ(regs.At(b) & 7, 3u);  // on
  }
}

TEST_F(RearPortrait, SixteenByNineChangesOnlyTheHeights) {
  auto fourByThree = std::make_unique<drusaRegs_t>(Build(kDepthPresetRearPortrait, 640, 400));
  const drusaRegs_t& wide = Build(kDepthPresetRearPortraitWide, 640, 400);
  EXPECT_EQ(wide.At(drusa::kRgSize), 0x00B3013Fu);  // 320 x 180
  EXPECT_EQ(wide.At(0x15024), 0x00A00014u);         // GMS y 20 to 160
  EXPECT_EQ(wide.At(0x1E05C), 0x01680280u);         // 640 x 360 in
  EXPECT_EQ(wide.At(0x1F094), 0x00B40140u);         // 320 x 180 out
  // Apart from the listed heights (and what the scaling derives from them), both are one image.
  const uint32_t heights[] = {
      0x000B0, 0x000C4, 0x01004, 0x01008, 0x0101C, 0x02004, 0x02008, 0x0201C, 0x09040, 0x090B4,
      0x090B8, 0x090C4, 0x09268, 0x10008, 0x10020, 0x10010, 0x10028, 0x10018, 0x10030, 0x15024,
      0x1502C, 0x17008, 0x1E05C, 0x1E084, 0x1F094, 0x1F0C8, 0x1F1F0, 0x1F220, 0x1F250};
  for (const uint32_t o : heights) {
    fourByThree->At(o) = wide.At(o);
  }
  for (uint32_t o = drusa::kRgsRfvBlock1; o < drusa::kRgsRfvBlock1 + drusa::kRgsRfvBytes; o += 4) {
    fourByThree->At(o) = wide.At(o);
  }
  EXPECT_EQ(std::memcmp(fourByThree.get(), &wide, sizeof wide), 0);
}

TEST_F(RearPortrait, SecondCtmPassKeepsNothingOfTheFirst) {
  const drusaRegs_t& first = Build(kDepthPresetRearPortraitOnly);
  EXPECT_EQ(first.At(0x1A000), 0x7720u);
  EXPECT_EQ(first.At(0x1000) & 1, 0u);
  EXPECT_EQ(first.At(0x1830), 0x51u);
  const drusaRegs_t& second = Build(kDepthPresetRearPortraitOnlyAlt);
  EXPECT_EQ(second.At(0x1A000), 0x7000u);
  for (const uint32_t unit : {0x1000u, 0x2000u}) {
    EXPECT_EQ(second.At(unit) & 0xE0000001, 0x20000001u);
    for (uint32_t o = 0x830; o <= 0x848; o += 4) {
      EXPECT_EQ(second.At(unit + o), 0u) << std::hex << unit + o;
    }
  }
  // The same image as one built without a first pass before it.
  RegsUpdate fresh;
  ASSERT_EQ(fresh.CreateRegistersList(calibration_, config_), 0);
  EXPECT_EQ(std::memcmp(fresh.GetRegisters(kDepthPresetRearPortraitOnlyAlt, false), &second,
                        sizeof second),
            0);
}

TEST_F(RearPortrait, OtherPresetsWriteNothing) {
  // Built as preset 3, then asked for the rear configuration: a preset that is not a rear
  // portrait one leaves the image as it is.
  const drusaRegs_t& built = Build(kDepthPresetSmall);
  auto before = std::make_unique<drusaRegs_t>(built);
  RegsUpdateImpl& impl = update_.Impl();
  for (const uint8_t preset : {3, 20, 13, 29, 255}) {
    config_.preset = preset;
    EXPECT_EQ(impl.ProduceRearSDoFConfig(), 0);
    EXPECT_EQ(std::memcmp(&impl.Working(), before.get(), sizeof *before), 0) << int{preset};
  }
}

}  // namespace
}  // namespace irisk
