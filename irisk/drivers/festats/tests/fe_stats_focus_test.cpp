// The statistics pipe's autofocus programming and read-back.

#include <gmock/gmock.h>

#include "irisk/drivers/festats/CFEStatsDrvWexa.h"
#include "irisk/drivers/festats/tests/fe_stats_rig.h"

namespace irisk {
namespace {

using testing_rig::CIspRig;
using testing_rig::kBank;

constexpr uint32_t kMain = 0x20000;

class FEStatsFocus : public CIspRig {
 protected:
  uint32_t Main(uint32_t offset) const { return Peek(0, kMain + offset); }
  // One control word for each of the 16 autofocus windows, 0x4490 to 0x44CC. Bit 31 is the
  // window's enable.
  uint32_t Control(uint32_t window) const { return Main(0x4490 + 4 * window); }

  // The base fixture maps the simulated hardware before this member is built, so the defaults
  // written by the constructor reach it. Bank argument 0 is why the helpers look into bank 0.
  CFEStatsDrvWexa driver_{"Driver", nullptr, 0, 0};
};

TEST_F(FEStatsFocus, SumModesChangeOnlyTheWindowsOfTheMask) {
  const uint32_t before1 = Control(1);
  // Mask 0x0005 names windows 0 and 2. The flags fill bits 0 to 3 in order, so true, false, false,
  // true gives 0b1001.
  driver_.AFHorzFiltSumModeSet(0x0005, true, false, false, true);
  EXPECT_EQ(Control(0) & 0xF, 0x9u);
  EXPECT_EQ(Control(2) & 0xF, 0x9u);
  EXPECT_EQ(Control(1), before1);
  EXPECT_EQ(Control(0) >> 4, 0x80000300u >> 4) << "window 0's other defaults stay";

  driver_.AFCountValidPixEnableSet(true);
  // Configuring window 3 after the count is enabled leaves its bit 26 at 0, while the other
  // windows sampled keep theirs. The order of the two calls therefore matters.
  driver_.AFCongfig(3, true);
  EXPECT_EQ(Control(3) >> 26 & 1, 0u);
  EXPECT_EQ(Control(3) >> 31, 1u);
  for (uint32_t w : {0u, 2u, 15u}) {
    EXPECT_EQ(Control(w) >> 26 & 1, 1u) << w;
  }
  // Each mode counts by its lowest bit: 1, 0, 3, 2 become 1, 0, 1, 0, which reads 0b0101 from bit
  // 8 up.
  driver_.AFBayerY_FIRBP_HIIR_VIIR_SumModeSet(4, 1, 0, 3, 2);
  EXPECT_EQ(Control(4) >> 8 & 0xF, 0b0101u);
  // The two calls share bits 12 to 15, so each must keep the other's. The single zero argument,
  // the first of the second call, shows up as bit 14.
  driver_.AFBayerYSumModeSet(4, 1, 1);
  driver_.AFCamYSumModeSet(4, 0, 1);
  EXPECT_EQ(Control(4) >> 12 & 0xF, 0b1011u);
}

TEST_F(FEStatsFocus, FiltersOutsideTheirTablesWriteNothing) {
  const int16_t c[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const uint32_t camY1 = Main(0x467C + 0x2C);
  // Index 2 is past the two Cam Y filters, 1 past the single IIR filter and 4 past the four
  // thresholds. An accepted index would run into neighbouring registers.
  driver_.SetAFYBPHorizCoeff(kFEAFCamY, 2, c);
  driver_.AFHIIRCoeffSet(kFEAFBayerY, 1, c);
  driver_.AFbayerYBPThdSet(4, 0x1234);
  EXPECT_EQ(Main(0x467C + 0x2C), camY1);
  EXPECT_EQ(Main(0x4824), 0x2000u) << "the defaults' IIR coefficient";
  EXPECT_EQ(Main(0x46FC), 0u) << "the register after the fourth band-pass threshold";

  driver_.SetAFYBPHorizCoeff(kFEAFCamY, 1, c);
  driver_.SetAFYBPVertCoeff(kFEAFBayerY, 3, c);
  EXPECT_EQ(Main(0x467C + 0x2C + 28), 8u);
  // A filter's record is 0x2C bytes: eight horizontal coefficients from 0x00 and three vertical
  // ones from 0x20. Filter 3 thus starts at 0x464C, and of the eight values passed the vertical
  // part has room for the first three.
  EXPECT_EQ(Main(0x45C8 + 3 * 0x2C + 0x20), 1u);
  EXPECT_EQ(Main(0x45C8 + 3 * 0x2C + 0x28), 3u);
  int16_t back[8] = {};
  driver_.GetAFYBPHorizCoeff(kFEAFCamY, 1, back);
  EXPECT_THAT(back, testing::ElementsAreArray(c));
}

TEST_F(FEStatsFocus, TileOutputsClipsAndPackings) {
  driver_.AFTileOutSelectSet(eAFTileOutSelMode{1});
  EXPECT_EQ(Main(0x4864), 0x000453F0u);
  driver_.AFTileOutSelectSet(eAFTileOutSelMode{3});
  EXPECT_EQ(Main(0x4864), 0u);
  driver_.AFTileIntegralModeSet(eAFTileOutSelMode{2}, true);
  EXPECT_EQ(Main(0x4868), 0x000450F0u);
  // Switching the mode off clears the whole register, whatever mode is named.
  driver_.AFTileIntegralModeSet(eAFTileOutSelMode{2}, false);
  EXPECT_EQ(Main(0x4868), 0u);
  // The registers do not follow the argument order: the second threshold goes to both 0x480C and
  // 0x4818, the first to 0x4810 and the third to 0x4814.
  driver_.AFHorzClipThresSet(1, 2, 3);
  EXPECT_EQ(Main(0x480C), 2u);
  EXPECT_EQ(Main(0x4810), 1u);
  EXPECT_EQ(Main(0x4814), 3u);
  EXPECT_EQ(Main(0x4818), 2u);
  driver_.AFTileConfigBayerYSumModeSet(true, false, false, false, false, true);
  EXPECT_EQ(Main(0x4854) & 0x3F00, 1u << 12 | 1u << 11);
  driver_.AFThdModeSet(1, 1, 0, 1, 0, 1);
  EXPECT_EQ(Main(0x455C) & 0x5D, 0x49u);
  driver_.AFYBPConfigSet(1, 2, 0, 3);
  // Both calls write 0x45C4, so the second must preserve the fields of the first: 1, 2 and 3 at
  // bits 0, 1 and 9 stay beside 3, 1 and 1 at bits 17, 24 and 25.
  driver_.AFYBPConfigSet2(0, 3, 1, 1);
  EXPECT_EQ(Main(0x45C4), 0x1u | 2u << 1 | 3u << 9 | 3u << 17 | 1u << 24 | 1u << 25);
  driver_.AFBayerYOutputFunctionSet(1, 0, 0, 0, 0, 1);
  EXPECT_EQ(Main(0x46D8) & 0x00700070, 1u << 4 | 1u << 22);
  // The second interval has a floor of 8, so 2 is raised to 8; the first is stored as given.
  driver_.AFTileIntervalSet(20, 2);
  EXPECT_EQ(Main(0x4860), 20u << 16 | 8);
  alignas(64) static uint8_t tiles[128];
  driver_.AFTileDMATransfer(tiles, 128);
  // Sizes are programmed in 32-bit words: 128 bytes become 32.
  EXPECT_EQ(Peek(0, 0x90A78 + 0x138), 32u);
}

TEST_F(FEStatsFocus, ResultsFillBothElementsLowWordFirst) {
  const uint32_t a = 5;
  auto store = [&](uint32_t offset, uint32_t value) {
    isp_.banks[0].StoreResult(kMain + offset, value);
  };
  // Each block gets its own leading hex digit and each word its index, so a misplaced word shows
  // where it came from. Most blocks hold one window's words side by side, but the counts put the
  // 16 windows side by side and step 0x40 from word to word.
  for (uint32_t k = 0; k < 4; ++k) {
    store(0x5000 + 16 * a + 4 * k, 0x10 + k);
    store(0x5200 + 16 * a + 4 * k, 0x20 + k);
    store(0x5C00 + 0x40 * k + 4 * a, 0x30 + k);
  }
  for (uint32_t k = 0; k < 6; ++k) {
    store(0x5E00 + 32 * a + 4 * k, 0x40 + k);
    store(0x6000 + 32 * a + 4 * k, 0x50 + k);
    store(0x5400 + 32 * a + 4 * k, 0x60 + k);
    store(0x5600 + 32 * a + 4 * k, 0x70 + k);
    store(0x5800 + 32 * a + 4 * k, 0x80 + k);
    store(0x5A00 + 32 * a + 4 * k, 0x90 + k);
    store(0x6400 + 32 * a + 4 * k, 0xA0 + k);
  }
  store(0x6200 + 8 * a, 0xB0);
  store(0x6284 + 8 * a, 0xB3);
  _AF_Stat_Elem_Wexa element{};
  driver_.AFStatsGet(&element, a);
  // A 64-bit sum is joined from two blocks, the low word from 0x5000 and the high word from
  // 0x5200. For the second sums, six words are split into four in secondSum and two in
  // secondSumTail, so tail entry 1 is word 5.
  EXPECT_EQ(element.firstSum[2], 0x22'0000'0012u);
  EXPECT_EQ(element.secondSum[3], 0x53'0000'0043u);
  EXPECT_EQ(element.secondSumTail[1], 0x55'0000'0045u);
  EXPECT_EQ(element.count[1], 0x31u);
  EXPECT_EQ(element.auxValue[0].value, 0xB0u);
  EXPECT_EQ(element.auxValue[3].value, 0xB3u);
  EXPECT_EQ(element.partA[5], 0x75'0000'0065u);
  EXPECT_EQ(element.partB[0], 0x90'0000'0080u);
  EXPECT_EQ(element.countPart[4], 0xA4u);

  _AF_Stat_Elem_8Bit_Wexa small{};
  // The 8-bit element takes the low words alone, so its sums lack the 0x2_ and 0x5_ halves.
  driver_.AFStatsGet_8Bit(&small, a);
  EXPECT_EQ(small.firstSum[3], 0x13u);
  EXPECT_EQ(small.count0, 0x30u);
  EXPECT_EQ(small.count2, 0x32u);
  EXPECT_EQ(small.secondSumTail[0], 0x44u);
  EXPECT_EQ(small.partB[5], 0x85u);
  EXPECT_EQ(driver_.AFStatsGet(&element, 16), -1);
}

TEST_F(FEStatsFocus, TheHeaderTellsWhichWindowsAndTilesThereAre) {
  _FE_3A_Stats_Wexa* header = new _FE_3A_Stats_Wexa{};
  // Preset to 1 so that the 0 expected below must come from StatsHdrGet clearing it.
  header->afStatsValid = 1;
  driver_.AWBAECongfig(0, true);
  driver_.AWBAEWindowCongfig(0, 0, 0, 64, 32);
  driver_.AWBAECongfig(1, true);                 // enabled, of no size: makes no kind valid
  // This writes the whole control word, so the enable bit is 0 and only the extended flag stands.
  // The header still reports the window in its extended mask.
  Set(kBank[0] + kMain + 0x4414 + 8, 1u << 30);  // window 2: disabled, extended
  // The defaults switch window 0 on, as bit 31 of 0x80000300 shows, so the windows are turned off
  // before the header is expected to find none.
  for (uint32_t w = 0; w < 16; ++w) {
    driver_.AFCongfig(w, false);
  }
  driver_.StatsHdrGet(header);
  EXPECT_EQ(header->aeWindowSize[0], PackedSize(64, 32));
  EXPECT_EQ(header->awbWindowSize[0], PackedSize(64, 32));
  EXPECT_EQ(header->aeWindowEnable[1], 1);
  EXPECT_EQ(header->aeAwbExtendedMask, 1u << 2);
  EXPECT_EQ(header->aeStatsValid, 1);
  EXPECT_EQ(header->awbStatsValid, 1);
  EXPECT_EQ(header->afStatsValid, 0);
  // No tile interval yet: no tiles, and no division by it.
  EXPECT_EQ(header->tileColumns, 0);
  EXPECT_EQ(header->tileRows, 0);
  EXPECT_EQ(header->histEnable, 1);
  EXPECT_EQ(header->colorHistEnable, 1);

  driver_.TileRegisonSet(0, 0, 100, 64);
  // The first interval is vertical and the second horizontal: 64 / 16 gives 4 rows, and 100 / 32 =
  // 3.125 rounds up to 4 columns.
  driver_.TileIntervalSet(16, 32);
  driver_.LumaRowSumEnable(true);
  // Regions are given by two corners, so the height is 108 - 8 = 100. The autofocus window below
  // is 51 - 11 = 40 by 33 - 13 = 20 in the same way.
  driver_.LumaRowSumRegionSet(0, 8, 200, 108);
  driver_.AFCongfig(7, true);
  driver_.AFWindowCongfig(7, 11, 13, 51, 33);
  // Applies to all 16 windows, enabled or not, hence the full mask although window 7 alone is on.
  driver_.AFSum2EnableSet(true);
  driver_.StatsHdrGet(header);
  EXPECT_EQ(header->tileColumns, 4) << "ceiling of 100 / 32";
  EXPECT_EQ(header->tileRows, 4);
  EXPECT_EQ(header->lumaRowSumEnable, 1);
  EXPECT_EQ(header->lumaRowSumHeight, 100);
  EXPECT_EQ(header->lumaColSumWidth, 200);
  EXPECT_EQ(header->afWindowSize[7], PackedSize(40, 20));
  EXPECT_EQ(header->afWindowX[7], 11);
  EXPECT_EQ(header->afWindowY[7], 13);
  EXPECT_EQ(header->afPartBMask, 0xFFFFu) << "every window's second-sum bit";
  EXPECT_EQ(header->afStatsValid, 1);

  // The AF refresh clears its masks and recomputes them, and only raises the valid flag.
  driver_.AFSum2EnableSet(false);
  driver_.AFCongfig(7, false);
  driver_.StatsAFHdrUpdate(header);
  EXPECT_EQ(header->afPartBMask, 0u);
  // A disabled window is reported with size 0, even though its region registers were not touched.
  EXPECT_EQ(header->afWindowSize[7], 0u);
  EXPECT_EQ(header->afStatsValid, 1);
  delete header;
}

}  // namespace
}  // namespace irisk
