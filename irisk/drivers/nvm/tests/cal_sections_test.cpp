// The calibration sections of a banked memory: colour, indicator LED, lens shading and defective
// pixels, each on banks made from the layout's rules.

#include <gtest/gtest.h>

#include <vector>

#include "irisk/bases/CNVStorageCalSections.h"
#include "irisk/drivers/nvm/nvm_layout.h"
#include "irisk/drivers/nvm/tests/bank_fixture.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using nvmtest::Type1Bank;
using nvmtest::Type2Bank;

class NvmCalSections : public ::testing::Test {
 protected:
  template <typename Section>
  static void Load(Section& section, uint32_t bank, const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(section.SetBank(bank), 1u);
    ASSERT_EQ(section.Write(0, bytes.data(), static_cast<uint32_t>(bytes.size())), 1u);
  }

  vrm::CNativeRig rig_;
};

TEST_F(NvmCalSections, ColourRatiosAndModeComeFromTheirBytes) {
  const std::vector<uint8_t> bytes =
      Type1Bank(18, {0x11, 0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0xF0, 0xDE, 0x00, 0x04});
  CNVStorageColorCal colour("Colour", nullptr, bytes.data(), 18, 4);
  EXPECT_EQ(colour.Validate(), 1u);  // high nibble of byte 0 is not looked at
  EXPECT_EQ(colour.GetMode(), 1);
  EXPECT_EQ(colour.GetRgA(), 0x1234);
  EXPECT_EQ(colour.GetBgA(), 0x5678);
  EXPECT_EQ(colour.GetRgD50(), 0x9ABC);
  EXPECT_EQ(colour.GetBgD50(), 0xDEF0);
  EXPECT_EQ(colour.GetScaleFactor(), 3u);

  CNVStorageColorCal none("None", nullptr, nullptr, 0, 4);
  EXPECT_EQ(none.GetMode(), -1);
  EXPECT_EQ(none.GetRgA(), -1);
  EXPECT_EQ(none.GetBgD50(), -1);
}

TEST_F(NvmCalSections, ColourModeBitsOneToThreeMustBeClearEvenWithAGoodCrc) {
  struct Case {
    uint8_t first;
    uint32_t valid;
  };
  for (const Case& c :
       {Case{0x00, 1}, Case{0x01, 1}, Case{0xF1, 1}, Case{0x02, 0}, Case{0x08, 0}, Case{0x0F, 0}}) {
    const std::vector<uint8_t> bytes = Type1Bank(18, {c.first});
    CNVStorageColorCal colour("Colour", nullptr, bytes.data(), 18, 4);
    EXPECT_EQ(colour.Validate(), c.valid) << int{c.first};
  }
}

TEST_F(NvmCalSections, LedCorrectionIsTwoToTheTwentyFourOverTheClampedValue) {
  struct Case {
    uint16_t stored;
    uint32_t factor;
  };
  // 2^24 / v rounded; 0 and 0xFFFF mean not calibrated, and v is held to 512..1280.
  for (const Case& c :
       {Case{0, 16384}, Case{0xFFFF, 16384}, Case{1024, 16384}, Case{512, 32768}, Case{100, 32768},
        Case{1280, 13107}, Case{4000, 13107}, Case{768, 21845}, Case{1000, 16777}}) {
    const std::vector<uint8_t> bytes =
        Type1Bank(18, {0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(c.stored),
                       static_cast<uint8_t>(c.stored >> 8)});
    CNVStorageColorCal colour("Colour", nullptr, bytes.data(), 18, 4);
    EXPECT_EQ(colour.GetIndicatorLEDCorrectionFactor(), c.factor) << c.stored;
  }
  CNVStorageColorCal none("None", nullptr, nullptr, 0, 4);
  EXPECT_EQ(none.GetIndicatorLEDCorrectionFactor(), 16384u);
}

TEST_F(NvmCalSections, NominalLedSectionWithTheFactoryTrailerIsValidWhateverItsCrc) {
  std::vector<uint8_t> bytes(18, 0x00);
  bytes[9] = 0x00;
  bytes[10] = 0x04;  // 1024
  bytes[16] = 0x72;
  bytes[17] = 0xAB;
  CNVStorageCilCal cil("Cil", nullptr, bytes.data(), 18, 4);
  EXPECT_EQ(cil.Validate(), 1u);
  EXPECT_EQ(cil.GetIndicatorLEDCalData(), 1024);
  // Another value with that trailer goes to the CRC, which fails.
  bytes[9] = 0x01;
  Load(cil, 1, bytes);
  EXPECT_EQ(cil.Validate(), 0u);
  // And a properly protected one passes.
  const std::vector<uint8_t> good = Type1Bank(18, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0x03});
  Load(cil, 2, good);
  EXPECT_EQ(cil.Validate(), 1u);
  EXPECT_EQ(cil.GetIndicatorLEDCalData(), 0x0320);
  CNVStorageCilCal none("None", nullptr, nullptr, 0, 4);
  EXPECT_EQ(none.Validate(), 0u);
}

TEST_F(NvmCalSections, LensShadingSectionIsCheckedByItsTypeTwoTrailer) {
  std::vector<uint8_t> bytes = Type2Bank(CNVStorageLscCal::kSize, {9, 8, 7});
  CNVStorageLscCal lsc("Lsc", nullptr, bytes.data(), CNVStorageLscCal::kSize, 4);
  EXPECT_EQ(lsc.Validate(), 1u);
  EXPECT_EQ(lsc.GetDataPointer()[2], 7);
  bytes[100] ^= 0x03;  // two wrong bits
  Load(lsc, 0, bytes);
  EXPECT_EQ(lsc.Validate(), 0u);
}

TEST_F(NvmCalSections, DefectFormatIsDecidedOnceAndHoldsForLaterBanks) {
  const uint32_t size = 465;
  CNVStorageDpc dpc("Dpc", nullptr, nullptr, 0, 4);
  ASSERT_EQ(dpc.Init(size), 1u);
  EXPECT_EQ(dpc.GetCount(), -1);
  EXPECT_EQ(dpc.GetPixelArray(), nullptr);

  // Bank 0: a good CRC, format 1 by its nibble, but 0x12 is not format 1's byte.
  Load(dpc, 0, Type2Bank(size, {0x12, 0x05, 0x00, 0xAA}));
  EXPECT_EQ(dpc.Validate(), 0u);
  EXPECT_EQ(dpc.GetDpcFormat(), 1u);
  // Bank 1: format 2's byte, now refused since the object already took format 1.
  Load(dpc, 1, Type2Bank(size, {0x21, 0x05, 0x00, 0xAA}));
  EXPECT_EQ(dpc.Validate(), 0u);
  // Bank 2: format 1's own byte.
  Load(dpc, 2, Type2Bank(size, {0x11, 0x34, 0x01, 0xAA, 0xBB}));
  EXPECT_EQ(dpc.Validate(), 1u);
  EXPECT_EQ(dpc.GetCount(), 0x0134);
  ASSERT_NE(dpc.GetPixelArray(), nullptr);
  EXPECT_EQ(dpc.GetPixelArray()[0], 0xAA);
  EXPECT_EQ(dpc.GetPixelArray()[1], 0xBB);

  // Given its bytes, a section knows its format at once.
  const std::vector<uint8_t> two = Type2Bank(369, {0x21, 0x02, 0x00});
  CNVStorageDpc given("Dpc4", nullptr, two.data(), 369, 4);
  EXPECT_EQ(given.GetDpcFormat(), 2u);
  EXPECT_EQ(given.GetCount(), 2);
  EXPECT_EQ(given.Validate(), 1u);
  // A first byte of neither format: no format, invalid.
  CNVStorageDpc other("Dpc5", nullptr, nullptr, 0, 4);
  ASSERT_EQ(other.Init(369), 1u);
  Load(other, 0, Type2Bank(369, {0x31}));
  EXPECT_EQ(other.Validate(), 0u);
  EXPECT_EQ(other.DetermineFormat(), 0u);
  EXPECT_EQ(other.GetCount(), -1);
}

TEST(NvmFormat, FirstByteTellsTheFormat) {
  struct Case {
    uint8_t first;
    uint8_t format;
  };
  for (const Case& c : {Case{0x00, 0}, Case{0xFF, 0}, Case{1, 1}, Case{4, 4}, Case{11, 11},
                        Case{5, 255}, Case{0x12, 255}}) {
    EXPECT_EQ(DetermineNVMFormat(&c.first, 1), c.format) << int{c.first};
  }
  const uint8_t one = 1;
  EXPECT_EQ(DetermineNVMFormat(&one, 0), 255);
}

}  // namespace
}  // namespace irisk
