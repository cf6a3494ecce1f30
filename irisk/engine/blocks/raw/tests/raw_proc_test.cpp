// The raw-processing driver's own registers, its life cycle and its forwards to the raw scalers.

#include <gtest/gtest.h>

#include "irisk/engine/blocks/CISPGOCDrvWexa.h"
#include "irisk/engine/blocks/raw/CISPRawScaleDrvWexa.h"
#include "irisk/engine/blocks/raw/tests/raw_proc_fixture.h"
#include "irisk/engine/blocks/tests/write_audit.h"

namespace irisk {
namespace {

constexpr eColorChannel Ch(uint32_t c) { return static_cast<eColorChannel>(c); }

TEST_F(RawProc, ConstructionResetsTheBlock) {
  CIspHWRegConfigWexa& image = NewShadow("S");
  std::unique_ptr<CISPRawProcDrvWexa> driver;
  const audit::sWrites writes = audit::Run(image, [&] {
    driver = std::make_unique<CISPRawProcDrvWexa>("RawProcDrv0", nullptr, &image);
  });
  audit::ExpectClean(writes, "construction");
  // The default rows, the defect bits, LSC off, the open RNF thresholds, the FSCL defaults.
  for (uint32_t offset : {0x44000u, 0x44004u, 0x44008u, 0x48004u, 0x3C284u, 0x44040u, 0x4C154u}) {
    EXPECT_TRUE(writes.words.count(offset)) << std::hex << offset;
  }
  EXPECT_EQ(Read(image, 0x44000), 0x04A40840u);
  EXPECT_EQ(Read(image, 0x48004), 0x2100u);
  EXPECT_EQ(Read(image, 0x3C284) & 0x38, 0x38u);
  EXPECT_EQ(Read(image, 0x44530) & 1, 1u);
  EXPECT_EQ(Read(image, 0x44044) & 0xFFFF, 0xFFFFu);
  EXPECT_EQ(Read(image, 0x4C154) & 0x7FE, 0x18u);
  EXPECT_EQ(Read(image, 0x4CB50), 0x80008000u);
  for (uint32_t n = 0; n < 257; ++n) {
    ASSERT_EQ(driver->RadialGain()[n], 4096) << n;
  }
  for (uint32_t s = 0; s < 2; ++s) {
    for (uint32_t c = 0; c < 4; ++c) {
      uint32_t low = 0, high = 0;
      driver->BLCGet(s)->ClipsGet(Ch(c), low, high);
      EXPECT_EQ(low & 0x1FFFF, 0x1DF00u);
      EXPECT_EQ(high, 0xDEFFu);
    }
  }
  EXPECT_EQ(driver->RawScaleGet(7), driver->RawScaleGet(1));
  EXPECT_NE(driver->RawScaleGet(0), driver->RawScaleGet(1));
  EXPECT_EQ(driver->WBGGet(), driver->WBGGet());
}

TEST_F(RawProc, BlockRegisterCases) {
  CIspHWRegConfigWexa& image = NewShadow("S");
  CISPRawProcDrvWexa& d = NewDriver(image);
  const uint32_t firstPixel[] = {0x3C00C, 0x4000C, 0x44008, 0x48008, 0x4C008};
  for (uint32_t offset : firstPixel) {
    image.WriteRegValue(offset, 0xFFFFFFF0);
  }
  d.SetFirstPixel(static_cast<eFEFirstPixelType>(5));
  for (uint32_t offset : firstPixel) {
    EXPECT_EQ(Read(image, offset), 0xFFFFFFF1u) << std::hex << offset;
  }

  const sRawProcIOConfig in{.width = 4000, .height = 3000, .firstPixel = 2};
  const sRawProcIOConfig out{.width = 1920, .height = 1080, .firstPixel = 0};
  d.IOConfig(&in, &out);
  EXPECT_EQ(Read(image, 0x44008), 0xFFFFFFF1u);  // untouched
  EXPECT_EQ(Read(image, 0x48008), 0xFFFFFFF1u);
  EXPECT_EQ(Read(image, 0x4C008) & 3, 2u);
  EXPECT_EQ(Read(image, 0x4000C) & 3, 2u);
  EXPECT_EQ(Read(image, 0x4CA60) & 0x1FFF1FFF, 1920u | 1080u << 16);
  EXPECT_EQ(Read(image, 0x40000) & 0x1FFF1FFF, 4000u | 3000u << 16);

  d.CSCBypass(true);
  d.CSC2Bypass(false);
  EXPECT_EQ(Read(image, 0x4C0D8) & 1, 0u);  // one shared bit
  const int16_t coeffs[9] = {-1, 4096, 0, 1, -4096, 2, 32767, -32768, 3};
  d.CSCCoefficientsSet(coeffs);
  EXPECT_EQ(Read(image, 0x4C0F0), 0xFFFFu);
  int16_t back[9] = {};
  d.RsmProcCSC2Get(back);
  EXPECT_EQ(0, std::memcmp(back, coeffs, sizeof back));
  d.RsmProcLPoutSelect(0xFFFFFFFF);
  EXPECT_EQ(Read(image, 0x4C00C), 1u);

  d.SrcFrameSizeSet(4000, 3000, 1000, 750, 9);
  EXPECT_EQ(Read(image, 0x4010) & 0x1FFF1FFF, 4000u | 3000u << 16);  // raw scaler 1's copy
  EXPECT_EQ(Read(image, 0x40A4C), 4000u | 3000u << 16);
  for (uint32_t offset : {0x44000u, 0x48000u, 0x4C000u}) {
    EXPECT_EQ(Read(image, offset) & 0x1FFF1FFF, 1000u | 750u << 16);
  }

  sDualRsclCropConfigInfo crop{.inputWidth = 4000, .inputHeight = 3000, .crop = {}};
  crop.crop[1] = {.x = 8, .y = 6, .width = 2000, .height = 1500};
  d.DualRsclCropConfig(2, &crop);
  EXPECT_EQ(Read(image, 0x3CA54), 640u);  // scaler 0: the default crop, disabled
  EXPECT_EQ(Read(image, 0x3CA5C), 480u);
  EXPECT_EQ(Read(image, 0x3CA60), 0u);
  EXPECT_EQ(Read(image, 0x40A50), 8u);
  EXPECT_EQ(Read(image, 0x40A60), 1u);
  EXPECT_EQ(Read(image, 0x40000) & 0x1FFF1FFF, 2000u | 1500u << 16);

  sDualRsclMergeConfigInfo merge{};
  merge.firstPair[0] = {1, 2};
  merge.secondPair[0] = {3, 4};
  merge.firstPair[1] = {5, 6};
  merge.secondPair[1] = {7, 8};
  d.DualRsclMergeConfig(true, &merge);
  EXPECT_EQ(Read(image, 0x4004), 1u | 2u << 16);
  EXPECT_EQ(Read(image, 0x400C), 3u | 4u << 16);
  EXPECT_EQ(Read(image, 0x4008), 5u | 6u << 16);
  EXPECT_EQ(Read(image, 0x4000), 6u);
  d.DualRsclMergeConfig(false, &merge);
  EXPECT_EQ(Read(image, 0x8000), 1u);
  EXPECT_EQ(Read(image, 0x4004), 1u | 2u << 16);  // disabled: the control only

  d.PDCBypass(true, 1);
  EXPECT_EQ(Read(image, 0x40284) & 1, 1u);
  EXPECT_FALSE(d.IsFPCEnabled(1));
  d.FHSConfig(3000, 1500, 1);
  EXPECT_EQ(Read(image, 0x40A00), 0x20000u);
  d.SLINBypass(true);
  d.FPNRBypass(true);
  EXPECT_EQ(Read(image, 0x3C038) & 1, 1u);
  EXPECT_EQ(Read(image, 0x3C078) & 1, 1u);
}

// The raw gamma table's port words are rewritten whenever the table is written and whenever its
// section goes to a bank; they must not be the gamma stage's own control word, whose bypass bit
// would then never reach the bank.
TEST_F(RawProc, TheGammaTableLeavesTheGammaBypass) {
  CIspHWRegConfigWexa& image = NewShadow("S");
  CISPRawProcDrvWexa& d = NewDriver(image);
  auto copied = [&image](uint32_t offset) {  // the word that a copy into a bank takes
    uint32_t word;
    std::memcpy(&word, image.RegisterSpace() + offset, 4);
    return word;
  };
  d.GammaBypass(true);
  uint32_t curve[257] = {};
  image.AccessTable(75, curve, 257, 0, 0, 1);
  image.ResetTableCfg(30);  // as a copy of the section into a bank does
  EXPECT_EQ(copied(0x4C0C8) & 1, 1u);
  d.GammaBypass(false);
  image.ResetTableCfg(30);
  EXPECT_EQ(copied(0x4C0C8) & 1, 0u);
}

}  // namespace
}  // namespace irisk
