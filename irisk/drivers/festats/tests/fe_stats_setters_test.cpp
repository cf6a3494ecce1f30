// The statistics pipe's setters and read-backs, judged by what the bank model holds: each field in
// its own bits, the tables behind their ports, and every register in the pipe's own sections.

#include <gmock/gmock.h>

#include <array>
#include <cstring>
#include <set>

#include "irisk/drivers/festats/CFEStatsDrvWexa.h"
#include "irisk/drivers/festats/tests/fe_stats_rig.h"
#include "irisk/drivers/frontend/CBankedBlock.h"
#include "irisk/regmap/isp_map.h"

namespace irisk {
namespace {

using testing::ElementsAre;
using testing_rig::CIspRig;
using testing_rig::kBank;

constexpr uint32_t kMain = 0x20000;
// Start of the DMA area for pipe 0. Some control words are mirrored here, so a setter may have to
// change both areas.
constexpr uint32_t kDma = 0x90A78;

class FEStatsSetters : public CIspRig {
 protected:
  uint32_t Main(uint32_t offset) const { return Peek(0, kMain + offset); }
  uint32_t DmaArea(uint32_t offset) const { return Peek(0, kDma + offset); }

  // Built on bank 0 after the base fixture has mapped the hardware, so every test starts from the
  // full set of defaults and not from zeroed registers.
  CFEStatsDrvWexa driver_{"Driver", nullptr, 0, 0};
};

TEST_F(FEStatsSetters, RegionsKeepTheirPackingAndReadBack) {
  // The arguments are two corners, and each coordinate is rounded down to a multiple of 4: 5 and 6
  // become 4, 103 becomes 100 and 81 becomes 80. x sits in the low half of a register and y in the
  // high half.
  driver_.AWBAEWindowCongfig(0, 5, 6, 103, 81);
  EXPECT_EQ(Main(0x4434), 4u | 4u << 16);
  EXPECT_EQ(Main(0x4454), 100u | 80u << 16);
  sBTRect region{};
  // Reading back turns the stored corners into a size, 100 - 4 = 96 by 80 - 4 = 76, so the caller
  // sees the rounded region and not the one it asked for.
  driver_.AWBAEWindowGet(0, &region);
  EXPECT_EQ(std::tie(region.x, region.y, region.width, region.height),
            std::make_tuple(4u, 4u, 96u, 76u));
  // A precise region keeps odd corners; both keep the bits above each field.
  Set(kBank[0] + kMain + 0x66C8, 0xE000E000);
  // Nothing is rounded here: 99 - 5 = 94 and 51 - 7 = 44. The seeded 0xE000 in each half lies
  // above the 13-bit fields and must survive the write.
  driver_.ThumbnailRegionSet(5, 7, 99, 51);
  EXPECT_EQ(Main(0x66C8), 0xE000E000u | 5u | 7u << 16);
  driver_.RegionGet(kFEStatThumbnails, &region);
  EXPECT_EQ(std::tie(region.x, region.y, region.width, region.height),
            std::make_tuple(5u, 7u, 94u, 44u));
  // The inverse black level answers with the focus path's block.
  driver_.IBLCDrvGet()->RegionSet(0, 0, 64, 64);
  driver_.AFIBLCDrvGet()->RegionSet(8, 8, 32, 40);
  driver_.RegionGet(kFEStatInverseBlackLevel, &region);
  EXPECT_EQ(std::tie(region.x, region.y, region.width, region.height),
            std::make_tuple(8u, 8u, 24u, 32u));
  // For a kind that RegionGet does not answer, the caller's structure keeps its old contents, so a
  // caller has to initialise it.
  const sBTRect untouched{1, 2, 3, 4};
  region = untouched;
  driver_.RegionGet(kFEStatHistogram1, &region);
  EXPECT_EQ(region.width, 3u);
}

TEST_F(FEStatsSetters, FieldsLandInTheirBits) {
  // One case is a call, the register to look at and the whole word expected there, so stray bits
  // outside the field fail too.
  struct sCase {
    const char* name;
    std::function<void()> call;
    uint32_t offset;
    uint32_t expected;
  };
  // The cases run in order on one driver, and an empty call checks another register of the case
  // before it: the thumbnail step and size follow from the 4 x 4 factor, the frame size from
  // Config. Moving such a case away from its predecessor breaks it. Values too wide are cut to
  // their field: a block size of 0xFFFF is stored as 0x1FFF, and a luma coefficient of -1 as
  // 0xFFFF. Switching the linearisation off writes a 1, so that bit has the sense of a bypass.
  const sCase kCases[] = {
      {"tile interval of 4 becomes 8", [&] { driver_.TileIntervalSet(16, 4); }, 0x4480,
       16u << 16 | 8},
      {"tile interval of 12", [&] { driver_.TileIntervalSet(16, 12); }, 0x4480, 16u << 16 | 12},
      {"no decimation", [&] { driver_.DecimationConfig(0, 0); }, 0x23C, 0x1},
      {"both decimations", [&] { driver_.DecimationConfig(1, 1); }, 0x23C, 0x6},
      {"thumbnail factor of no area", [&] { driver_.ThumbnailDownsampleFactorSet(0, 4); }, 0x66D8,
       0},
      {"thumbnail factor 4 x 4", [&] { driver_.ThumbnailDownsampleFactorSet(4, 4); }, 0x66D8,
       1u << 30},
      {"thumbnail step 4 x 4", [] {}, 0x66D0, 0x00020002},
      {"thumbnail size 4 x 4", [] {}, 0x66D4, 0x00040004},
      {"pixel-filter select", [&] { driver_.AWBAEPixelFilterSel(2, 1, 2, 3, 4); }, 0x441C, 0x1234},
      {"pixel filter 7", [&] { driver_.PixelFilterConfig(7, eFEStatsColor{5}, {}, true); }, 0x4298,
       0x502},
      {"luma limits", [&] { driver_.PixelFilterLumaMinMaxConfig(1, 0x10, 0xFF0); }, 0x4360,
       0xFF00010},
      {"local-histogram block", [&] { driver_.LocalHistogramBlockSizeSet(0xFFFF, 3); }, 0x66E8,
       0x1FFF | 3u << 16},
      {"back-end noise filter", [&] { driver_.StatsBeVNFConfig(false, true, false, true, false); },
       0x6700, 0xB},
      {"luma average", [&] { driver_.LTMCoeffAvgYSet(-1, 2, 3); }, 0x6630, 0xFFFF},
      {"histogram scale", [&] { driver_.HistogramScaleOffsetSet(2, 0x1FFFF, 7); }, 0x4724, 0x1FFFF},
      {"colour histogram on colour 4", [&] { driver_.ColorHistogramConfig(kFEStatsColor4); },
       0x4180, 0x101},
      {"linearisation off", [&] { driver_.SlinEnable(false); }, 0x050, 1},
      {"first pixel", [&] { driver_.Config(640, 480, eFEFirstPixelType{3}); }, 0x4004, 3},
      {"frame size", [] {}, 0x000, 640u | 480u << 16},
  };
  for (const sCase& c : kCases) {
    c.call();
    EXPECT_EQ(Main(c.offset), c.expected) << c.name;
  }
  // The width is kept from the Config call in the table above, which must therefore have run.
  EXPECT_EQ(driver_.FrameWidth(), 640u);
  // The colour histogram's control word also reaches the DMA area's copy.
  EXPECT_EQ(DmaArea(0x200), 0x101u);
}

TEST_F(FEStatsSetters, AnIndexBeyondItsTableWritesNothing) {
  // Each index is the first one past its table: 8 AE/AWB windows, 16 autofocus windows, 3
  // histogram components, 8 pixel filters, 6 thumbnails and 15 luma thresholds. Setters answer -1.
  EXPECT_EQ(driver_.AWBAECongfig(8, true), -1);
  EXPECT_EQ(driver_.AFCongfig(16, true), -1);
  EXPECT_EQ(driver_.HistogramScaleOffsetSet(3, 1, 1), -1);
  EXPECT_EQ(driver_.PixelFilterConfig(8, {}, {}, true), -1);
  EXPECT_EQ(driver_.ThumbnailEnable(6, true), -1);
  EXPECT_EQ(driver_.ColorHistograLumaThresholdSet(15, 1), -1);
  // The threshold index is signed, so the lower bound needs its own check.
  EXPECT_EQ(driver_.ColorHistograLumaThresholdSet(-1, 1), -1);
  // The query has no error value; a window that does not exist counts as disabled.
  EXPECT_FALSE(driver_.IsAWBAEWindowEnable(8));
  // The registers after each table are the next block's: the AF controls and a thumbnail region.
  EXPECT_EQ(Main(0x4434), 0u);
  EXPECT_EQ(Main(0x44D0), 0x100040u);
  EXPECT_EQ(Main(0x66C8), 0u);
}

TEST_F(FEStatsSetters, TheColourConversionsKeepTheirRecords) {
  sFEStatCSCConfig csc{};
  csc.lumaWeight[0] = -3;
  csc.rotationCos = 4096;
  csc.chromaOffset[0] = -1;  // 0xFFFF: with the bias, 7482 after the 16-bit wrap
  // The flag is set through a byte copy of the record, at its byte position 58. The position is
  // part of what is tested: moving a member of the record ahead of it would break this.
  uint8_t bytes[sizeof csc];
  std::memcpy(bytes, &csc, sizeof csc);
  bytes[58] = 1;  // the enable flag, last of the record
  std::memcpy(&csc, bytes, sizeof csc);
  driver_.CSCSet(&csc);
  // The offset is stored with a bias of 7483 and cut to 16 bits: 0xFFFF + 7483 wraps to 7482,
  // 0x1D3A. The neighbouring register, whose input is 0, shows the bias alone.
  EXPECT_EQ(Main(0x40FC + 4), 0x1D3Au);
  EXPECT_EQ(Main(0x40FC), 7483u);
  // Signed values are stored as 16-bit two's complement, -3 as 0xFFFD, and must be sign-extended
  // on the way back.
  EXPECT_EQ(Main(0x4050 + 12), 0xFFFDu);
  EXPECT_EQ(Main(0x40CC + 12), 4096u);
  // With the flag set, bit 8 is 1 and bit 0 is 0; both are masked in so that each is checked.
  EXPECT_EQ(Main(0x40C8) & 0x101, 0x100u);
  sFEStatCSCConfig back{};
  driver_.CSCGet(&back);
  EXPECT_EQ(back.lumaWeight[0], -3);
  EXPECT_EQ(back.rotationCos, 4096);
  // A record filled by CSCGet is not a full copy of what was set. Passing it back to CSCSet would
  // program an offset of 0, so the caller has to keep the input offsets itself.
  EXPECT_EQ(back.chromaOffset[0], 0) << "the input offsets are not read back";

  sFEStatCSC2Config second{};
  second.coefficients[8] = -2;
  second.further[5] = 9;
  second.pair[0] = 1;
  second.pair[1] = 2;
  second.enable = 1;
  driver_.CSC2Set(&second);
  EXPECT_EQ(Main(0x4148), 0xFFFEu);
  // The pair shares one register, the first value in the low half: 2 << 16 | 1.
  EXPECT_EQ(Main(0x417C), 0x20001u);
  sFEStatCSC2Config read{};
  driver_.CSC2Get(&read);
  EXPECT_EQ(read.coefficients[8], -2);
  EXPECT_EQ(read.further[5], 9);
  EXPECT_EQ(read.enable, 1);

  sFEStatColorHistConfig hist{};
  hist.table[14] = 77;
  // Codes are four bits wide, so 0x1F is stored as 0xF. The scale below has 17 bits, and 0x3FFFF
  // becomes 0x1FFFF. Reading back returns the cut values.
  hist.codes[15] = 0x1F;
  hist.xScale = 0x3FFFF;
  driver_.SetColorHistConfig(&hist);
  EXPECT_EQ(Main(0x41C8), 77u);
  EXPECT_EQ(Main(0x420C), 0xFu);
  EXPECT_EQ(Main(0x4218), 0x1FFFFu);
  sFEStatColorHistConfig histBack{};
  driver_.GetColorHistConfig(&histBack);
  EXPECT_EQ(histBack.codes[15], 0xF);
  EXPECT_EQ(histBack.xScale, 0x1FFFFu);
}

TEST_F(FEStatsSetters, TablesGoThroughTheirPorts) {
  std::array<uint32_t, 257> slin{};
  for (uint32_t k = 0; k < slin.size(); ++k) {
    slin[k] = 0x100 * k;
  }
  // The arguments after the port selector are the buffer, the first entry, the count and true for
  // a write. Entry 256 gets 0x10000, which shows that the table keeps more than 16 bits.
  driver_.SLinMemAccess({}, slin.data(), 0, slin.size(), true);
  // This is a view of the model's table, not a snapshot, since the later transfer is seen through
  // it.
  const auto table0 = isp_.banks[0].Table(regmap::table::kFeStats0SLin, 1);
  EXPECT_EQ(table0[256], 0x10000u);
  // A transfer that would run past the end stops there, rather than wrapping onto entry 0.
  std::array<uint32_t, 4> tail = {1, 2, 3, 4};
  // Entries 255 and 256 take the 1 and the 2, and the rest is dropped. With wrapping, entry 0
  // would hold 3 and not the 0 written before.
  driver_.SLinMemAccess({}, tail.data(), 255, 4, true);
  EXPECT_EQ(table0[255], 1u);
  EXPECT_EQ(table0[0], 0u);

  // Results are placed straight into the model's table, so the read through the port is judged
  // independently of the driver's write path.
  auto histogram = isp_.banks[0].Table(regmap::table::kFeStats0ColourHistogram, 1);
  histogram[100] = 11;
  histogram[101] = 12;
  std::array<uint32_t, 2> read{};
  driver_.ColorHistMemAccess(read.data(), 100, 2, false);
  EXPECT_THAT(read, ElementsAre(11u, 12u));
  isp_.banks[0].Table(regmap::table::kFeStats0ComponentHistogram, 1)[1023] = 5;
  driver_.ComponentHistMemAccess(read.data(), 1023, 2, false);
  // The buffer still held 11 from the read before, so the 5 proves that this read delivered a
  // word.
  EXPECT_EQ(read[0], 5u);

  const uint16_t gamma[3] = {7, 8, 9};
  // Three entries replace the start of the curve, and the fourth keeps its default, 8192 x
  // log2(3), about 12984 or 0x32B8. A short table therefore leaves the old tail in force.
  driver_.SetCSCGamma(gamma, 3);
  EXPECT_THAT(isp_.banks[0].Table(regmap::table::kFeStats0CscGamma, 1).first(4),
              ElementsAre(7u, 8u, 9u, 0x32B8u));
  std::array<uint32_t, 3> lut = {1, 2, 3};
  // The second argument is the first entry to write, so three values from 10 on put the 3 into
  // entry 12.
  driver_.AFLutMemAccess(lut.data(), 10, 3, true);
  EXPECT_EQ(isp_.banks[0].Table(regmap::table::kFeStats0AfLut, 1)[12], 3u);
}

TEST_F(FEStatsSetters, TheDmaAreaTakesAddressesSizesAndStrides) {
  // The register takes the address from bit 6 up, so a buffer must start on a 64-byte boundary for
  // its full address to be programmed.
  alignas(64) static uint8_t buffer[256];
  const uint32_t address = static_cast<uint32_t>(base::port::ToAddress(buffer));
  // Fills the six bits below the address field, which the transfer has to leave as they are.
  Set(kBank[0] + kDma + 0x0FC, 0x3F);
  // Sizes and strides are given in bytes and programmed in 32-bit words: 400 becomes 100, 64
  // becomes 16, and the strides 128 and 256 become 32 and 64, packed into one register.
  driver_.StatsDMATransfer(buffer, nullptr, 400, 64, 128, 256);
  EXPECT_EQ(DmaArea(0x0FC), (address & ~0x3Fu) | 0x3F);
  EXPECT_EQ(DmaArea(0x100), 100u);
  EXPECT_EQ(DmaArea(0x11C), 16u);
  EXPECT_EQ(DmaArea(0x1F4), 32u | 64u << 16);
  driver_.ThumbnailDMATransfer(buffer, 100);
  EXPECT_EQ(DmaArea(0x140) & 1, 1u);
  // The thumbnail size is counted in 2-byte units, unlike the sizes above: 100 bytes become 50.
  EXPECT_EQ(DmaArea(0x154), 50u);
  // The buffer decides the enable bit: a real pointer sets bit 0 in the thumbnail case above,
  // while null leaves the output off.
  driver_.LocalHistogramDMATransfer(nullptr, 8);
  EXPECT_EQ(DmaArea(0x15C) & 1, 0u);
  driver_.TileMiscStatDMAOutputEnable(true);
  // The two registers are combined so that bit 0 must be set in both.
  EXPECT_EQ(DmaArea(0x108) & DmaArea(0x0EC) & 1, 1u);
  EXPECT_EQ(driver_.FPNSDMATransfer(buffer), 0u);
}

TEST_F(FEStatsSetters, ResultsFillTheElements) {
  // Window 3's AE/AWB words: group g, word k at 0x4A00, 0x4A80, ... + 16 x 3 + 4k.
  const uint32_t kGroups[] = {0x4A00, 0x4A80, 0x4B00, 0x4B80, 0x4D80, 0x4E00};
  for (uint32_t g = 0; g < 6; ++g) {
    for (uint32_t k = 0; k < 4; ++k) {
      // The value names its source as 100 x group + word: 201 must be word 1 of group 2, and 500
      // word 0 of group 5. 48 is three windows of 16 bytes.
      isp_.banks[0].StoreResult(kMain + kGroups[g] + 48 + 4 * k, 100 * g + k);
    }
  }
  _AEAWB_Stat_Elem element{};
  driver_.AWBAEStatsGet(&element, 3);
  EXPECT_EQ(element.componentSum[2][1], 201u);
  EXPECT_EQ(element.pixelCount[3], 303u);
  EXPECT_EQ(element.extended[1][0], 500u);
}

// After a battery of setters with arguments of all ones, every register that holds a value lies
// in a segment of the map, in the pipe's own sections: the front half, the back half and the DMA
// registers of each (18 and 20 for pipe 0), or the top-level block.
TEST_F(FEStatsSetters, EveryRegisterThatTheSettersChangeIsDeclaredInThePipesSections) {
  // The scan at the end passes over registers that hold 0, so arguments are chosen to leave set
  // bits wherever a setter writes.
  driver_.Config(0xFFFF, 0xFFFF, eFEFirstPixelType{3});
  driver_.StatBESrcFrameSizeSet(0xFFFF, 0xFFFF);
  // The loops stay inside their tables, since an index beyond would be refused and add nothing to
  // the scan.
  for (uint16_t w = 0; w < 8; ++w) {
    driver_.AWBAECongfig(w, true);
    driver_.AWBAEWindowCongfig(w, ~0u, ~0u, ~0u, ~0u);
    driver_.AWBAEPixelFilterSel(w, 0xF, 0xF, 0xF, 0xF);
    driver_.PixelFilterConfig(w, eFEStatsColor{7}, eFEStatsPFCondSel{1}, true);
    driver_.PixelFilterWinConfig(w, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, -1, -1, -1, -1);
    driver_.PixelFilterLumaMinMaxConfig(w, 0xFFFF, 0xFFFF);
  }
  for (uint16_t a = 0; a < 16; ++a) {
    driver_.AFCongfig(a, true);
    driver_.AFWindowCongfig(a, ~0u, ~0u, ~0u, ~0u);
    driver_.AFBayerY_FIRBP_HIIR_VIIR_SumModeSet(a, 1, 1, 1, 1);
    driver_.AFBayerYSumModeSet(a, 1, 1);
    driver_.AFCamYSumModeSet(a, 1, 1);
  }
  // Also viewed as rows of three by the gain and offset setters, six rows in 18 values.
  const int ones[18] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  const int16_t coefficients[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  // Just the first four words are all ones and the rest are 0, so the scan judges the start of
  // each of these tables. The byte array below likewise fills two places.
  const uint16_t words[33] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  const uint8_t bytes[25] = {0xFF, 0xFF};
  driver_.AWBAEStatsDBOffsetSet(reinterpret_cast<const int(*)[3]>(ones));
  driver_.AWBAEStatsDBGainSet(reinterpret_cast<const int(*)[3]>(ones));
  driver_.CCMCoefficientsSet(coefficients);
  driver_.CCMOffsetSet(ones, ones);
  driver_.CSC2OffsetSet(ones, ones);
  driver_.csc2CoefficientsSet(coefficients);
  driver_.ColorHistogramDBOffsetSet(ones);
  driver_.ColorHistogramDBGainSet(ones);
  driver_.LocalStatCCMSet(ones);
  driver_.LocalStatOffsetSet(ones, ones);
  driver_.BLCClipMaxSet(words);
  driver_.HistogramRegionSet(~0u, ~0u, ~0u, ~0u);
  driver_.Histogram0BRegionSet(~0u, ~0u, ~0u, ~0u);
  driver_.ColorHistogramRegionSet(~0u, ~0u, ~0u, ~0u);
  driver_.LumaRowSumRegionSet(~0u, ~0u, ~0u, ~0u);
  driver_.TileRegisonSet(~0u, ~0u, ~0u, ~0u);
  driver_.SDECRegionSet(~0u, ~0u, ~0u, ~0u);
  driver_.LocalHistRegionSet(~0u, ~0u, ~0u, ~0u);
  driver_.ThumbnailRegionSet(~0u, ~0u, ~0u, ~0u);
  driver_.AFTileRegisonSet(~0u, ~0u, ~0u, ~0u);
  for (uint16_t c = 0; c < 3; ++c) {
    driver_.HistogramScaleOffsetSet(c, ~0u, 0xFFFF);
    driver_.Histogram0BScaleOffsetSet(c, ~0u, 0xFFFF);
  }
  for (uint16_t t = 0; t < 6; ++t) {
    driver_.ThumbnailEnable(t, true);
    driver_.ThumbnailConfig(t, eFEStatsThumbnailGenSel{3}, eFEStatsThumbnailInputSel{7});
  }
  for (int i = 0; i < 15; ++i) {
    driver_.ColorHistograLumaThresholdSet(i, 0xFFFF);
  }
  driver_.ColorHistograZoomPanControl(0xFFFF, ~0u, 0xFFFF, ~0u);
  driver_.StatsBeVNFSetLUTStdY(words);
  driver_.StatsBeVNFSetLUTDotDetect(words);
  driver_.StatsBeVNFSetCoeff(bytes, bytes);
  driver_.StatsBeVNFSetMemMaxStdY(7);
  driver_.StatsBeVNFSetPhiParam(0xFFFF, 0xFFFF);
  driver_.StatsBeVNFSetMinDenom(0xFFFF);
  driver_.StatsBeVNFSetClipMin(0xFFFF);
  driver_.StatsBeVNFSetClipMax(0xFFFF);
  driver_.AFHorzFiltCoefSet(reinterpret_cast<const int16_t(*)[4]>(coefficients));
  driver_.AFbayerYCSCCoeffSet(coefficients);
  // Four is the count of Bayer filters. The Cam Y calls take effect for 0 and 1 and are refused
  // for the higher numbers, so one loop serves both.
  for (uint16_t n = 0; n < 4; ++n) {
    driver_.SetAFYBPHorizCoeff(kFEAFBayerY, n, coefficients);
    driver_.SetAFYBPVertCoeff(kFEAFBayerY, n, coefficients);
    driver_.SetAFYBPHorizCoeff(kFEAFCamY, n, coefficients);
    driver_.SetAFYBPVertCoeff(kFEAFCamY, n, coefficients);
    driver_.AFbayerYBPThdSet(n, ~0u);
  }
  driver_.AFHIIRCoeffSet(kFEAFBayerY, 0, coefficients);
  driver_.AFVIIRCoeffSet(kFEAFBayerY, 0, coefficients);
  driver_.AFHorzFiltThdSet(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF);
  driver_.AFHorzClipThresSet(0xFFFF, 0xFFFF, 0xFFFF);
  driver_.AFCamYFiltClipThresSet(0xFFFF);
  driver_.AFBayerYFiltClipThresSet(0xFFFF);
  driver_.AFcamYThdF0Set(~0u);
  driver_.AFcamYThdF1Set(~0u);
  driver_.AFhiirBayerYThdSet(~0u);
  driver_.AFviirBayerYThdSet(~0u);
  driver_.AFTileIntervalSet(0xFFFF, 0xFFFF);
  driver_.AFTileOutSelectSet(eAFTileOutSelMode{0});
  driver_.AFTileIntegralModeSet(eAFTileOutSelMode{0}, true);
  driver_.AFTileConfigHorizSumModeSet(true, true, true, true);
  driver_.AFTileConfigBayerYSumModeSet(true, true, true, true, true, true);
  driver_.AFThdModeSet(1, 1, 1, 1, 1, 1);
  driver_.AFInSelSet(1);
  driver_.AFVNFConfig(true, true);
  driver_.AFYBPConfigSet2(1, 3, 1, 3);
  driver_.AFCamYBPConfigSet(1, 3, 1, 3);
  driver_.AFCamYOutputFunctionSet(1, 1, 1, 1);
  driver_.AFBayerYOutputFunctionSet(1, 1, 1, 1, 1, 1);
  driver_.AFBayerY_FIRBP_VIIR_OutputFunctionSet(1, 1, 1, 1, 1, 1);
  driver_.AFFiltIIRBoundarySet(1);
  driver_.DecimationClipPreserveSet(true);
  driver_.TilePixelFilterSel(0xF, 0xF, 0xF, 0xF);
  driver_.ThumbnailDownsampleFactorSet(0xFFFF, 0xFFFF);
  driver_.LocalHistogramBlockSizeSet(0xFFFF, 0xFFFF);
  driver_.LocalHistogramEnable(true);
  driver_.LocalHistogramConfig(eFEStatsLocalHistInputSel{7});
  driver_.LTMCoeffAvgYSet(-1, -1, -1);
  driver_.DPREnable(false);
  // Switched off and not on, because off is the state that writes a 1 to 0x050 and so makes the
  // register visible to the scan.
  driver_.SlinEnable(false);
  driver_.LumaColSumEnable(true);
  driver_.AFLutEnable(false);
  alignas(64) static uint8_t buffer[64];
  driver_.StatsDMATransfer(buffer, buffer, ~0u, ~0u, ~0u, ~0u);
  driver_.ThumbnailDMATransfer(buffer, ~0u);
  driver_.LocalHistogramDMATransfer(buffer, ~0u);
  driver_.AFTileDMATransfer(buffer, ~0u);
  driver_.AFTileDMAOutputEnable(true);
  driver_.TileMiscStatDMAOutputEnable(true);
  // The sub-block drivers write inside the pipe's sections as well, so they are held to the same
  // rule.
  driver_.BLCDrvGet()->ClipsSet(eColorChannel{3}, ~0u, ~0u);
  driver_.LSCDrvGet()->GridOffsetSet(~0u, ~0u);

  // A register passes when its section is one of these. Adding a setter that reaches another
  // section means extending this set on purpose.
  const std::set<uint32_t> kOwn = {regmap::section::kFeStats0, regmap::section::kFeStats0Back,
                                   regmap::section::kTopLevel};
  // The raw input channel (0x900E8, set up at construction) is sensor interface 0's input
  // channel, which the map does not yet place where that interface's driver finds it.
  const uint32_t kRawDma = 0x900E8;
  for (uint32_t offset = 0; offset < regmap::kRegisterSpaceBytes; offset += 4) {
    // 36 bytes are nine registers, 0x900E8 to 0x90108. A 0 cannot be told from a register that was
    // not written, so it is passed over. The defaults left by construction are not 0 and are
    // scanned along with the setters' values.
    if (Peek(0, offset) == 0 || (offset >= kRawDma && offset < kRawDma + 36)) {
      continue;
    }
    const uint32_t section = regmap::SectionOfOffset(offset);
    // An offset in no segment ends the test at once, while a register in a foreign section is
    // reported and the scan goes on to list the others.
    ASSERT_NE(section, regmap::kNone) << std::hex << offset;
    EXPECT_TRUE(kOwn.contains(section))
        << std::hex << offset << " in section " << std::dec << section;
  }
  // 0x4434 is window 0's region, which the setters filled in bank 0. It stands for bank 1 as a
  // whole: after construction, a driver on bank 0 leaves the other bank alone.
  EXPECT_EQ(Peek(1, kMain + 0x4434), 0u) << "bank 1 untouched";
}

}  // namespace
}  // namespace irisk
