// The front-end statistics driver over a register shadow: where its writes land, its fields as the
// register layout gives them, the refusal of indices beyond their tables, and the statistics header
// that it fills, read byte by byte at the layout's offsets.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "irisk/engine/blocks/stats/CISPFEStatsDrvWexa.h"
#include "irisk/engine/blocks/stats/CISPNOIProcDrvWexa.h"
#include "irisk/engine/blocks/tests/write_audit.h"
#include "irisk/engine/tests/register_image_fixture.h"

namespace irisk {
namespace {

// The two blocks lie 0x10000 apart, and the tests address registers by their offset within a
// block.
constexpr uint32_t kB0 = 0x20000;
constexpr uint32_t kB1 = 0x30000;

// Each test gets a register shadow with a driver on block 0. Tests that need block 1 build a
// second driver at kB1 over the same shadow.
class FEStatsDriver : public RegisterImage {
 public:
  // Must stay declared before `driver_`: members are initialised in declaration order, and the
  // driver is given this shadow's address.
  CIspHWRegConfigWexa& shadow_ = NewShadow("Shadow");
  std::unique_ptr<CISPFEStatsDrvWexa> driver_ =
      std::make_unique<CISPFEStatsDrvWexa>("FEStats", nullptr, &shadow_, kB0);

  // Word and Put add kB0, so they reach block 0 only; block 1 is read through Read with an
  // explicit base.
  uint32_t Word(uint32_t offset) { return Read(shadow_, kB0 + offset); }
  void Put(uint32_t offset, uint32_t value) { shadow_.WriteRegValue(kB0 + offset, value); }
  // Returns a copy of the whole register space, so a snapshot taken before some calls does not
  // change with them.
  std::vector<uint8_t> Space() {
    const uint8_t* space = shadow_.RegisterSpace();
    return {space, space + regmap::kRegisterSpaceBytes};
  }
  // Packs a corner as the region registers hold it, x in the low half and y in the high half.
  static constexpr uint32_t Rect(uint32_t x, uint32_t y) { return x | y << 16; }
};

/// Every setter with arguments that touch every field, for the audit.
void ProgramEverything(CISPFEStatsDrvWexa& d) {
  d.Config(640, 480, static_cast<eFEFirstPixelType>(2), 640, 480);
  d.StatBESrcFrameSizeSet(640, 480);
  // The loop bounds here are the tables' sizes: 8 AE/AWB windows, 16 AF windows, 3 histogram
  // channels and 6 thumbnails. IndicesBeyondTheirTablesWriteNothing checks that the next index of
  // each is refused, so a changed size needs both places updated.
  for (uint16_t w = 0; w < 8; ++w) {
    d.AWBAECongfig(w, true);
    d.AWBAEWindowCongfig(w, 4, 4, 64, 64);
    d.AWBAEPixelFilterSel(w, 1, 2, 3, 4);
    d.PixelFilterConfig(w, static_cast<eFEStatsColor>(3), static_cast<eFEStatsPFCondSel>(1), true);
    d.PixelFilterWinConfig(w, 1, 2, 3, 4, -1, 5, 6, 7);
    d.PixelFilterLumaMinMaxConfig(w, 10, 1000);
  }
  for (uint16_t j = 0; j < 16; ++j) {
    d.AFCongfig(j, true);
    d.AFWindowCongfig(j, 8, 8, 100, 100);
    d.AFBayerYSumModeSet(j, 1, 1);
    d.AFBayerY_FIRBP_HIIR_VIIR_SumModeSet(j, 1, 1, 1, 1);
    d.AFCamYSumModeSet(j, 1, 1);
  }
  // The first argument selects what is written: with 0 the call changes nothing, as a later test
  // checks, so the audit needs a nonzero one.
  d.AFHorzFiltSumModeSet(0xFFFF, true, true, true, true);
  d.AFSumEnableSet(true);
  d.AFSum2EnableSet(true);
  d.AFCountValidPixEnableSet(true);
  d.AFCountCamYValidPixEnableSet(true);
  d.TileRegisonSet(0, 0, 640, 480);
  d.TileIntervalSet(32, 32);
  d.TilePixelFilterSel(1, 2, 3, 4);
  d.LumaRowSumEnable(true);
  d.LumaColSumEnable(true);
  d.LumaRowSumRegionSet(0, 0, 640, 480);
  d.HistogramEnable(true);
  d.HistogramConfig(static_cast<eFEStatsColor>(2));
  eFEStatsColor color;
  d.HistogramConfigGet(&color);
  d.Histogram0BConfig(static_cast<eFEStatsColor>(1));
  d.Histogram0BConfigGet(&color);
  for (uint16_t k = 0; k < 3; ++k) {
    d.HistogramScaleOffsetSet(k, 0x1FFFF, 7);
    d.Histogram0BScaleOffsetSet(k, 3, 4);
  }
  d.HistogramRegionSet(0, 0, 640, 480);
  d.Histogram0BRegionSet(0, 0, 640, 480);
  d.ColorHistogramEnable(true);
  d.ColorHistogramConfig(kFEStatsColor4);
  // The negative entry makes the setters handle a sign, which would spill into upper bits if it
  // were not masked.
  const int32_t three[3] = {1, -2, 3};
  d.ColorHistogramDBOffsetSet(three);
  d.ColorHistogramDBGainSet(three);
  d.ColorHistogramRegionSet(0, 0, 640, 480);
  d.ColorHistograZoomPanControl(1, 2, 3, 4);
  const sFEStatColorHistConfig hist{};
  d.SetColorHistConfig(&hist);
  d.DPREnable(true);
  d.DecimationConfig(1, 1);
  d.SDECRegionSet(0, 0, 640, 480);
  d.DecimationClipPreserveSet(true);
  const int16_t nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  d.CCMCoefficientsSet(nine);
  d.CCMOffsetSet(three, three);
  d.GammaOffsetSet(three, three);
  d.CSCOffsetSet(three, three);
  const int32_t rows[6][3] = {};
  d.AWBAEStatsDBOffsetSet(rows);
  d.AWBAEStatsDBGainSet(rows);
  const sFEStatCSCConfig csc{};
  d.CSCSet(&csc);
  d.csc2CoefficientsSet(nine);
  d.CSC2OffsetSet(three, three);
  const sFEStatCSC2Config csc2{};
  d.CSC2Set(&csc2);
  // All-zero tables are enough here, because the audit looks at where writes land and not at their
  // values.
  const uint16_t gamma[257] = {};
  d.SetCSCGamma(gamma, 257);
  d.AFbayerYCSCCoeffSet(nine);
  const int16_t horizontal[4][4] = {};
  d.AFHorzFiltCoefSet(horizontal);
  d.AFHorzFiltEnableSet(true, true, true, true);
  d.AFHorzFiltThdSet(1, 2, 3, 4);
  d.ThumbnailRegionSet(0, 0, 640, 480);
  for (uint16_t t = 0; t < 6; ++t) {
    d.ThumbnailEnable(t, true);
    d.ThumbnailConfig(t, static_cast<eFEStatsThumbnailGenSel>(1),
                      static_cast<eFEStatsThumbnailInputSel>(2));
  }
  d.ThumbnailDownsampleFactorSet(4, 4);
  d.LocalHistRegionSet(0, 0, 640, 480);
  d.LocalHistogramEnable(true);
  d.LocalHistogramConfig(static_cast<eFEStatsLocalHistInputSel>(1));
  d.LocalHistogramBlockSizeSet(32, 32);
  const int32_t matrix[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  d.LocalStatCCMSet(matrix);
  d.LocalStatOffsetSet(three, three);
  d.SlinEnable(true);
  uint32_t slin[257] = {};
  d.SLinMemAccess(static_cast<eFEStatsChannel>(0), slin, 0, 257, true);
  d.LTMCoeffAvgYSet(1, 2, 3);
  d.AFBayerYFiltClipThresSet(1);
  d.AFCamYFiltClipThresSet(2);
  d.AFHorzClipThresSet(1, 2, 3);
  d.AFTileRegisonSet(0, 0, 640, 480);
  d.AFTileIntervalSet(16, 16);
  d.AFTileOutSelectSet(static_cast<eAFTileOutSelMode>(0));
  d.AFTileIntegralModeSet(static_cast<eAFTileOutSelMode>(1), true);
  d.AFThdModeSet(1, 1, 1, 1, 1, 1);
  d.AFInSelSet(1);
  d.AFLutEnable(true);
  uint32_t lut[257] = {};
  d.AFLutMemAccess(lut, 0, 257, true);
  d.AFBayerYFiltEnableSet(true, true);
  d.AFCamYFiltEnableSet(true, true);
  d.AFBayerYBPFiltEnableSet(true, true);
  d.AFBayerYHIIRFiltEnableSet(true);
  d.AFBayerYVIIRFiltEnableSet(true);
  d.AFFiltIIRBoundarySet(1);
  d.AFYBPConfigSet(1, 3, 1, 3);
  d.AFYBPConfigSet2(1, 3, 1, 3);
  d.AFCamYBPConfigSet(1, 3, 1, 3);
  d.AFVNFConfig(true, true);
  // The Bayer luma filters number four and the camera luma filters two, hence the separate loops.
  for (uint16_t f = 0; f < 4; ++f) {
    d.SetAFYBPHorizCoeff(kFEAFBayerY, f, nine);
    d.SetAFYBPVertCoeff(kFEAFBayerY, f, nine);
    d.AFbayerYBPThdSet(f, 9);
  }
  for (uint16_t f = 0; f < 2; ++f) {
    d.SetAFYBPHorizCoeff(kFEAFCamY, f, nine);
    d.SetAFYBPVertCoeff(kFEAFCamY, f, nine);
  }
  d.AFHIIRCoeffSet(kFEAFBayerY, 0, nine);
  d.AFVIIRCoeffSet(kFEAFBayerY, 0, nine);
  d.AFhiirBayerYThdSet(1);
  d.AFviirBayerYThdSet(2);
  d.AFcamYThdF0Set(3);
  d.AFcamYThdF1Set(4);
  d.AFCamYOutputFunctionSet(1, 1, 1, 1);
  d.AFBayerYOutputFunctionSet(1, 1, 1, 1, 1, 1);
  d.AFBayerY_FIRBP_VIIR_OutputFunctionSet(1, 1, 1, 1, 1, 1);
  d.AFTileConfigHorizSumModeSet(true, true, true, true);
  d.AFTileConfigBayerYSumModeSet(true, true, true, true, true, true);
  d.AFTileConfigCamYSumModeSet(true, true);
  d.AFTileCountValidPixEnableSet(true);
  d.AFTileCountCamYValidPixEnableSet(true);
  const uint16_t levels[33] = {};
  const uint8_t taps[25] = {};
  d.StatsBeVNFConfig(true, true, true, true, true);
  d.StatsBeVNFSetMemMaxStdY(7);
  d.StatsBeVNFSetLUTStdY(levels);
  d.StatsBeVNFSetLUTDotDetect(levels);
  d.StatsBeVNFSetCoeff(taps, taps);
  d.StatsBeVNFSetPhiParam(1, 2);
  d.StatsBeVNFSetMinDenom(3);
  d.StatsBeVNFSetClipMin(4);
  d.StatsBeVNFSetClipMax(5);
}

// Runs every setter on both statistics blocks, then the noise driver's setters, and records the
// words and tables written. A new setter is covered only once it is called here or in
// ProgramEverything.
TEST_F(FEStatsDriver, EveryWriteLandsInACopiedSectionInsideTheWindow) {
  // Pairs of a block-relative offset and its value. `suppliedDefaults` belongs to the class and
  // not to one driver, so it is set before the drivers' Reset and emptied afterwards; otherwise
  // later tests would inherit these values.
  static const uint32_t kDefaults[] = {0x7EC, 0x11, 0x498, 0x22, 0x6E8, 0x33, 0x830, 0x44};
  CISPFEStatsDrvWexa::suppliedDefaults = kDefaults;
  for (uint32_t block : {kB0, kB1}) {
    std::unique_ptr<CISPFEStatsDrvWexa> d;
    // The driver is built inside the audited function so that the constructor's own writes are
    // recorded as well.
    const auto writes = audit::Run(shadow_, [&] {
      d = std::make_unique<CISPFEStatsDrvWexa>("FEStats", nullptr, &shadow_, block);
      d->Reset();
      ProgramEverything(*d);
    });
    audit::ExpectClean(writes, block == kB0 ? "statistics block 0" : "statistics block 1");
    // Each block stays inside its own two sections and its own tables.
    for (uint32_t offset : writes.words) {
      // A write to the other block would still hit a valid register, so the range is checked
      // against this block alone.
      EXPECT_TRUE(offset >= block && offset < block + 0x10000) << std::hex << offset;
    }
    // The step equals kInstanceTableStep. Block 0 writes tables 0, 5 and 8 (SLin, gamma and AF
    // lookup), and block 1 writes 17, 22 and 25.
    const uint32_t step = block == kB0 ? 0 : 17;
    EXPECT_EQ(writes.tables, (std::set<uint32_t>{0 + step, 5 + step, 8 + step}));
  }
  CISPFEStatsDrvWexa::suppliedDefaults = {};

  std::unique_ptr<CISPNOIProcDrvWexa> noise;
  const auto writes = audit::Run(shadow_, [&] {
    noise = std::make_unique<CISPNOIProcDrvWexa>("NoiProcDrv00", nullptr, &shadow_);
    const int32_t three[3] = {1, 2, 3};
    const uint32_t maximum[3] = {4, 5, 6};
    const int16_t nine[9] = {};
    for (uint32_t converter : {0u, 2u, 5u, 7u}) {
      const auto c = static_cast<eCNoiClrProcComponent>(converter);
      noise->CSCBypass(c, false);
      noise->CSCOffsetSet(c, three, three);
      noise->CSCCoefficientsSet(c, nine);
      noise->CSCClipSet(c, three, maximum);
    }
    uint32_t gamma[257] = {};
    // Gamma selectors 1 and 6 lead to tables 83 and 98 in the expected set below.
    for (uint32_t table : {1u, 6u}) {
      const auto c = static_cast<eCNoiClrProcComponent>(table);
      noise->GammaBypass(c, false);
      noise->GammaMemAccess(c, gamma, 0, 0, 257, true);
    }
    noise->SetSrcSize(640, 480);
    const sNOIProcIOConfig io = {4032, 3024};
    noise->IOConfig(&io);
    noise->EnableCNF(true);
    noise->CTFBypass(false);
    // The second of the four trailing values sets bit 14 of the control word, so the
    // CTFTablesCompute call below takes the factor 2.8 and not 2.1.
    noise->CTFConfig(0, 0, true, false, static_cast<eNoiProcMLUTMode>(2), 1, 1, 0, 0);
    uint16_t motion[325] = {};
    uint8_t shift = 3;
    uint16_t offset = 0;
    // With `write` true, `shift` and `offset` are inputs, so the register that holds them is
    // audited together with table 85.
    noise->CTFMotionMemAccess(motion, 0, 325, shift, offset, true);
    const int8_t in[3] = {}, out[5] = {};
    noise->CTFChromaCoeffInOutSet(in, out);
    noise->CTFDataFormatConfig(12, 0, false, false, false, false);
    uint32_t std[33];
    for (uint32_t i = 0; i < 33; ++i) {
      // Deviations of 20 to 52 in units of 1/65536, the scale that CTFTablesCompute expects.
      std[i] = 65536 * (20 + i);
    }
    float samples[5], threshold;
    // Called directly, so the test needs no noise model. The alternate mode is on because its
    // registers are written in no other case; a total gain of 512 is one stop.
    noise->CTFTablesCompute(std, true, 512, 1024, true, samples, &threshold, 128);
    noise->NFApply();
  });
  audit::ExpectClean(writes, "noise block");
  // Tables 86 to 88 come from CTFTablesCompute. The filter's statistics table 90 is absent because
  // CTFStatProcess, which only reads it, is not called.
  EXPECT_EQ(writes.tables, (std::set<uint32_t>{83, 85, 86, 87, 88, 92, 94, 95, 97, 98}));
}

// One supplied list must reach both blocks at the same relative offsets, since its entries carry
// no block address.
TEST_F(FEStatsDriver, BothBlocksTakeTheSameDefaults) {
  static const uint32_t kDefaults[] = {0x7EC, 0xABCD, 0x498, 0x1234, 0x6E8, 0x55};
  CISPFEStatsDrvWexa::suppliedDefaults = kDefaults;
  CISPFEStatsDrvWexa other("FEStats1", nullptr, &shadow_, kB1);
  // Both resets have to run while the list is set; it is emptied right after them.
  driver_->Reset();
  other.Reset();
  CISPFEStatsDrvWexa::suppliedDefaults = {};
  for (uint32_t offset : {0x7ECu, 0x498u, 0x6E8u}) {
    EXPECT_EQ(Read(shadow_, kB0 + offset), Read(shadow_, kB1 + offset)) << std::hex << offset;
  }
  // Equality between the blocks would also hold if both ignored the list, so one value is checked
  // outright.
  EXPECT_EQ(Word(0x7EC), 0xABCDu);
  // Reset turns on the luma row sums, the histogram and the colour histogram.
  EXPECT_EQ(Word(0x4484) & 1, 1u);
  EXPECT_EQ(Word(0x470C) & 1, 1u);
  EXPECT_EQ(Word(0x4180) & 1, 1u);
  EXPECT_EQ(Word(0xA30) & 1, 1u) << "lens shading bypassed";
  EXPECT_EQ(other.Instance(), 1u);
  // Block 1 reports instance 1 and section 19, so the two numbers are not interchangeable.
  EXPECT_EQ(other.SectionId(), 19u);
}

// The two drivers are reset at different moments: block 0 before the list is supplied, to show the
// built-in zeros, and block 1 after, to show that the list is applied over them.
TEST_F(FEStatsDriver, ResetRestoresTheKnownRunOfZeroDefaults) {
  // The sixteen words from 0x04D8 are zero by default: a Reset after they were changed brings
  // them back in both blocks, and the supplied set still has the last word.
  static const uint32_t kDefaults[] = {0x4D8, 0x77};
  CISPFEStatsDrvWexa other("FEStats1", nullptr, &shadow_, kB1);
  for (uint32_t b : {kB0, kB1}) {
    // Covers 18 words: the sixteen from 0x4D8 to 0x514 and one on each side, which reveals a run
    // that starts too early or ends too late.
    for (uint32_t offset = 0x4D4; offset <= 0x518; offset += 4) {
      shadow_.WriteRegValue(b + offset, 0xFFFFFFFF);
    }
  }
  driver_->Reset();
  CISPFEStatsDrvWexa::suppliedDefaults = kDefaults;
  other.Reset();
  CISPFEStatsDrvWexa::suppliedDefaults = {};
  for (uint32_t offset = 0x4D8; offset <= 0x514; offset += 4) {
    EXPECT_EQ(Word(offset), 0u) << std::hex << offset;
    // Only the supplied word differs: 0x4D8 holds 0x77 in block 1, and the other fifteen are 0.
    EXPECT_EQ(Read(shadow_, kB1 + offset), offset == 0x4D8 ? 0x77u : 0u) << std::hex << offset;
  }
  // The neighbouring runs are not known and stay as they were.
  EXPECT_EQ(Word(0x4D4), 0xFFFFFFFFu);
  EXPECT_EQ(Word(0x518), 0xFFFFFFFFu);
}

// Each case presets one word of block 0, makes one call and compares the whole word, so bits that
// must be kept are checked along with those that change.
TEST_F(FEStatsDriver, FieldsAsTheLayoutGivesThem) {
  struct sCase {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything; they reach
    // the driver through their argument.
    void (*action)(CISPFEStatsDrvWexa&);
    uint32_t offset;
    uint32_t before;
    uint32_t after;
  };
  // Presets of ones show which bits survive, presets of 0 which are set. Tile intervals round down
  // to a multiple of 4 but not below 8: 11 gives 8, 13 gives 12. For intervals 64 and 32 the first
  // goes to the upper half, and 16 << 18 is 64 << 16. Thumbnail factors 5 and 8 become steps 2 and
  // 4.
  const sCase cases[] = {
      {"tile interval 11 gives 8", [](auto& d) { d.TileIntervalSet(0, 11); }, 0x4480, 0, 8},
      {"tile interval 0 gives 8", [](auto& d) { d.TileIntervalSet(0, 0); }, 0x4480, 0, 8},
      {"tile interval 13 gives 12", [](auto& d) { d.TileIntervalSet(0, 13); }, 0x4480, 0, 12},
      {"tile interval keeps bits 12-15 and 28-31", [](auto& d) { d.TileIntervalSet(64, 32); },
       0x4480, 0xFFFFFFFF, 0xF000F000 | 16u << 18 | 32},
      {"no decimation sets bit 0 only", [](auto& d) { d.DecimationConfig(0, 0); }, 0x23C, 0x6, 1},
      {"horizontal decimation", [](auto& d) { d.DecimationConfig(1, 0); }, 0x23C, 0x1, 2},
      {"thumbnail factors 0 give no scale", [](auto& d) { d.ThumbnailDownsampleFactorSet(0, 0); },
       0x66D8, 0x1234, 0},
      {"thumbnail factors 4 x 4", [](auto& d) { d.ThumbnailDownsampleFactorSet(4, 4); }, 0x66D8, 0,
       1u << 30},
      {"thumbnail steps", [](auto& d) { d.ThumbnailDownsampleFactorSet(5, 8); }, 0x66D0, 0,
       2u | 4u << 16},
      {"colour histogram colour 4", [](auto& d) { d.ColorHistogramConfig(kFEStatsColor4); }, 0x4180,
       0, 0x100},
      {"colour histogram other colour",
       [](auto& d) { d.ColorHistogramConfig(static_cast<eFEStatsColor>(3)); }, 0x4180, 0x101, 1},
      {"rect4 rounds down and keeps the top bits",
       [](auto& d) { d.HistogramRegionSet(7, 9, 0, 0); }, 0x4758, 0xFFFFFFFF,
       0xE000E000 | 4 | 8 << 16},
      {"AF window keeps exact corners", [](auto& d) { d.AFWindowCongfig(0, 7, 9, 0, 0); }, 0x44D0,
       0, 7 | 9 << 16},
      {"DPR bit is not enable", [](auto& d) { d.DPREnable(true); }, 0x184, 1, 0},
      {"SLin bit is not enable", [](auto& d) { d.SlinEnable(false); }, 0x50, 0, 1},
      {"AF count bits cleared by the window's enable", [](auto& d) { d.AFCongfig(3, true); },
       0x4490 + 12, 0x0C000000, 0x80000000},
      {"threshold modes keep bits 1 and 5", [](auto& d) { d.AFThdModeSet(1, 1, 1, 1, 1, 1); },
       0x455C, 0x22, 0x7F},
      {"no threshold mode touches bits 1 and 5", [](auto& d) { d.AFThdModeSet(0, 1, 0, 0, 0, 0); },
       0x455C, 0x7F, 0x22},
      {"horizontal clips: the second into two words",
       [](auto& d) { d.AFHorzClipThresSet(1, 2, 3); }, 0x4818, 0, 2},
      {"AF tile outputs of mode 3",
       [](auto& d) { d.AFTileOutSelectSet(static_cast<eAFTileOutSelMode>(3)); }, 0x4864, 5, 0},
      {"AF tile outputs of mode 1",
       [](auto& d) { d.AFTileOutSelectSet(static_cast<eAFTileOutSelMode>(1)); }, 0x4864, 0,
       0x453F0},
      {"integral mode off",
       [](auto& d) { d.AFTileIntegralModeSet(static_cast<eAFTileOutSelMode>(1), false); }, 0x4868,
       5, 0},
      {"VNF sign entry 2 counts bit 0 only",
       [](auto& d) {
         // The second array's 2 has bit 0 clear, so just the low byte changes, to 9, while the
         // ones in bits 8 to 30 stay.
         uint8_t m[25] = {9}, s[25] = {2};
         d.StatsBeVNFSetCoeff(m, s);
       },
       0x6818, 0x7FFFFF00, 0x7FFFFF09},
      {"VNF bypass is not the first switch",
       [](auto& d) { d.StatsBeVNFConfig(true, false, true, false, true); }, 0x6700, 0xFF, 0x14},
      {"AF noise filter: bit 1 first, bit 0 second", [](auto& d) { d.AFVNFConfig(true, false); },
       0x45C0, 0xF0, 2},
      {"AF input selects from bit 0", [](auto& d) { d.AFInSelSet(3); }, 0x4048, 0, 0x100},
  };
  for (const sCase& c : cases) {
    // Several cases share an offset, so each presets its word; the result then does not depend on
    // the order of the table.
    Put(c.offset, c.before);
    c.action(*driver_);
    EXPECT_EQ(Word(c.offset), c.after) << c.what;
  }
}

// Writes structures through the setters, checks selected words and reads the structures back. Some
// fields do not return as given: the colour conversion's offset comes back biased, and oversized
// histogram fields come back cut to their width.
TEST_F(FEStatsDriver, ConversionsRoundTrip) {
  sFEStatCSCConfig csc{};
  // Fills the first 18 halfwords, 36 bytes, with -9 to 8, so each field has its own value and a
  // swapped pair would show.
  int16_t* words = reinterpret_cast<int16_t*>(&csc);
  for (int k = 0; k < 18; ++k) {
    words[k] = static_cast<int16_t>(k - 9);
  }
  csc.chromaOffset[1] = -3;  // the third output offset
  driver_->CSCSet(&csc);
  EXPECT_EQ(Word(0x40FC), 7483u);
  // The offset is stored on top of 7483: -3 becomes 7480.
  EXPECT_EQ(Word(0x4104), static_cast<uint32_t>(7483 - 3));
  // The negative counterpart is held in 16 bits, so the upper half of the word must be 0.
  EXPECT_EQ(Word(0x40F0), static_cast<uint32_t>(-7483) & 0xFFFF);
  EXPECT_EQ(Word(0x40C8) & 0x101, 0u);
  sFEStatCSCConfig back{};
  driver_->CSCGet(&back);
  // Compares the first 36 bytes only, because the output offset behind them does not come back as
  // it was given.
  EXPECT_EQ(std::memcmp(&back, &csc, 36), 0) << "the matrix and the conversion";
  // The getter returns the register's value with the 7483 still included: 7480, not -3.
  EXPECT_EQ(back.chromaOffset[1], 7483 - 3);

  // Includes -32768, the one 16-bit value whose negation does not fit in 16 bits.
  const int16_t nine[9] = {-1, 2, -3, 4, -5, 6, -7, 8, -32768};
  driver_->CCMCoefficientsSet(nine);
  // The word holds -1 as 0xFFFF without sign extension, so the getter has to restore the sign for
  // the comparison below.
  EXPECT_EQ(Word(0x4050), 0xFFFFu);
  int16_t got[9];
  driver_->CCMCoefficientsGet(got);
  EXPECT_EQ(std::memcmp(got, nine, sizeof nine), 0);

  sFEStatColorHistConfig hist{};
  for (uint32_t k = 0; k < 15; ++k) {
    hist.table[k] = static_cast<uint16_t>(1000 + k);
  }
  // The value needs five bits and the field keeps four, so 0x1F reads back as 0xF. Likewise
  // `xScale` keeps 17 of its 18 bits.
  hist.codes[15] = 0x1F;
  hist.xScale = 0x3FFFF;
  driver_->SetColorHistConfig(&hist);
  sFEStatColorHistConfig histBack{};
  driver_->GetColorHistConfig(&histBack);
  EXPECT_EQ(histBack.table[14], 1014);
  EXPECT_EQ(histBack.codes[15], 0xF);
  EXPECT_EQ(histBack.xScale, 0x1FFFFu);
}

// RegionGet turns stored corners into a position and a size: 488 - 8 gives the height 480.
TEST_F(FEStatsDriver, RegionsReadBack) {
  driver_->TileRegisonSet(16, 8, 656, 488);
  sBTRect rect{};
  driver_->RegionGet(kFEStatTiles, &rect);
  EXPECT_EQ(rect.x, 16u);
  EXPECT_EQ(rect.height, 480u);
  // Distinct nonzero values, so any write to the rectangle would show. For this region the call
  // must leave its output alone.
  const sBTRect untouched = {1, 2, 3, 4};
  rect = untouched;
  driver_->RegionGet(kFEStatHistogram1, &rect);
  EXPECT_EQ(std::memcmp(&rect, &untouched, sizeof rect), 0);
  // The two inverse black level drivers get different regions, which shows whose is returned: x =
  // 2 and height 12 - 2 = 10 belong to the AF one, where the other would give 1 and 8.
  driver_->IBLCDrvGet()->RegionSet(1, 1, 9, 9);
  driver_->AFIBLCDrvGet()->RegionSet(2, 2, 10, 12);
  driver_->RegionGet(kFEStatInverseBlackLevel, &rect);
  EXPECT_EQ(rect.x, 2u);
  EXPECT_EQ(rect.height, 10u);
}

// Most refused indices are the first beyond their table, which catches a comparison off by one; a
// few lie far outside. Each call must return -1, and the register space must not change at all.
TEST_F(FEStatsDriver, IndicesBeyondTheirTablesWriteNothing) {
  driver_->Reset();
  // Taken after Reset, whose own writes would otherwise count as differences.
  const std::vector<uint8_t> before = Space();
  CISPFEStatsDrvWexa& d = *driver_;
  EXPECT_EQ(d.AWBAECongfig(8, true), -1);
  EXPECT_EQ(d.AWBAEWindowCongfig(9, 1, 1, 2, 2), -1);
  EXPECT_EQ(d.AWBAEPixelFilterSel(0xFFFF, 1, 1, 1, 1), -1);
  EXPECT_EQ(d.PixelFilterConfig(8, kFEStatsColor4, static_cast<eFEStatsPFCondSel>(1), true), -1);
  EXPECT_EQ(d.PixelFilterWinConfig(100, 1, 2, 3, 4, 5, 6, 7, 8), -1);
  EXPECT_EQ(d.PixelFilterLumaMinMaxConfig(8, 1, 2), -1);
  EXPECT_EQ(d.HistogramScaleOffsetSet(3, 1, 1), -1);
  EXPECT_EQ(d.Histogram0BScaleOffsetSet(3, 1, 1), -1);
  EXPECT_EQ(d.ThumbnailEnable(6, true), -1);
  EXPECT_EQ(d.ThumbnailConfig(6, {}, {}), -1);
  EXPECT_EQ(d.ColorHistograLumaThresholdSet(15, 1), -1);
  EXPECT_EQ(d.AFCongfig(16, true), -1);
  EXPECT_EQ(d.AFWindowCongfig(16, 1, 1, 2, 2), -1);
  EXPECT_EQ(d.AFBayerYSumModeSet(16, 1, 1), -1);
  EXPECT_EQ(d.AFbayerYBPThdSet(4, 1), -1);
  const int16_t nine[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  // The limit depends on the colour space: index 2 is valid for the Bayer filters but is past the
  // two camera luma filters.
  EXPECT_EQ(d.SetAFYBPHorizCoeff(kFEAFCamY, 2, nine), -1);
  // Here the index is valid and the colour space is not; that has to be refused as well.
  EXPECT_EQ(d.SetAFYBPVertCoeff(static_cast<eFEAF2DFitlerColorSpace>(2), 0, nine), -1);
  EXPECT_EQ(d.AFHIIRCoeffSet(kFEAFBayerY, 1, nine), -1);
  d.AFHorzFiltSumModeSet(0, true, true, true, true);
  // Compares the whole space and not just this block, because an index past its table may land in
  // another block's registers.
  EXPECT_TRUE(Space() == before);
  // Read-backs beyond their tables answer nothing and leave the outputs alone.
  EXPECT_EQ(d.DefectivePixelsGet(static_cast<eFEStatsChannel>(4)), 0u);
  EXPECT_FALSE(d.IsAWBAEWindowEnable(8));
  _AEAWB_Stat_Elem element{};
  // A marker value: a refused read must not even clear its output.
  element.pixelCount[0] = 77;
  EXPECT_EQ(d.AWBAEStatsGet(&element, 8), -1);
  EXPECT_EQ(element.pixelCount[0], 77u);
  uint32_t scale = 5;
  uint16_t offset = 6;
  EXPECT_EQ(d.HistogramScaleOffsetGet(3, &scale, &offset), -1);
  EXPECT_EQ(scale, 5u);
}

// Both counts exceed their tables. The second, 100000, also exceeds the 5000 source entries, so
// the driver has to cut the count before it reads the source.
TEST_F(FEStatsDriver, TableCountsStopAtTheTable) {
  std::vector<uint32_t> big(5000, 0xAB);
  const auto writes = audit::Run(shadow_, [&] {
    driver_->SLinMemAccess(static_cast<eFEStatsChannel>(0), big.data(), 0, 5000, true);
    driver_->AFLutMemAccess(big.data(), 0, 100000, true);
  });
  EXPECT_EQ(writes.tables, (std::set<uint32_t>{0, 8}));
  // Index 256 is the last of 257 entries, so this shows that the cut keeps the table's end.
  EXPECT_EQ(ShadowCopy(shadow_, 0, 1)[256], 0xABu);
}

// The driver takes results from the shadow given to SetReadRegConfig. The values are written to
// that second shadow alone, so a read from the driver's own shadow would not find them.
TEST_F(FEStatsDriver, ResultsReadBackInElementOrder) {
  CIspHWRegConfigWexa& results = NewShadow("Results");
  driver_->SetReadRegConfig(&results);
  for (uint32_t g = 0; g < 6; ++g) {
    // The six groups are not evenly spaced: the step from the fourth to the fifth is 0x200 and not
    // 0x80, so their addresses cannot be computed from one stride.
    const uint32_t group[6] = {0x4A00, 0x4A80, 0x4B00, 0x4B80, 0x4D80, 0x4E00};
    for (uint32_t k = 0; k < 4; ++k) {
      // The value names its source: 100 times the group plus the word. Window 5 starts 16 x 5
      // bytes into each group.
      results.WriteRegValue(kB0 + group[g] + 16 * 5 + 4 * k, 100 * g + k);
    }
  }
  _AEAWB_Stat_Elem ae{};
  ASSERT_EQ(driver_->AWBAEStatsGet(&ae, 5), 0);
  // Group 1, word 2. The first three groups are the component sums, group 3 the pixel counts, and
  // groups 4 and 5 the extended values, so 500 belongs to `extended[1][0]`.
  EXPECT_EQ(ae.componentSum[1][2], 102u);
  EXPECT_EQ(ae.pixelCount[3], 303u);
  EXPECT_EQ(ae.extended[1][0], 500u);

  results.WriteRegValue(kB0 + 0x5000 + 16 * 2 + 4, 0x11);   // first set, output 1, low
  results.WriteRegValue(kB0 + 0x5200 + 16 * 2 + 4, 0x22);   // and high
  results.WriteRegValue(kB0 + 0x5C00 + 64 * 2 + 4 * 2, 7);  // count 2 of window 2
  results.WriteRegValue(kB0 + 0x6280 + 8 * 2 + 4, 9);       // the value of byte 120
  _AF_Stat_Elem_Wexa af{};
  ASSERT_EQ(driver_->AFStatsGet(&af, 2), 0);
  // The sum is joined from two registers: 0x22 in the high 32 bits and 0x11 in the low 32.
  EXPECT_EQ(af.firstSum[1], 0x2200000011ull);
  EXPECT_EQ(af.count[2], 7u);
  uint8_t bytes[sizeof af];
  // The field is read by its byte offset, so the check covers the structure's layout and not just
  // a member's name.
  std::memcpy(bytes, &af, sizeof af);
  uint32_t at120;
  std::memcpy(&at120, bytes + 120, 4);
  EXPECT_EQ(at120, 9u);
  _AF_Stat_Elem_8Bit_Wexa small{};
  ASSERT_EQ(driver_->AFStatsGet_8Bit(&small, 2), 0);
  // The smaller element takes the low word alone; the 0x22 of the high word does not appear.
  EXPECT_EQ(small.firstSum[1], 0x11u);
  EXPECT_EQ(small.count2, 7u);
}

/// A header field at its byte offset in the statistics buffer.
template <typename T>
T At(const _FE_3A_Stats_Wexa& header, uint32_t offset) {
  // Copying the bytes out works at any offset, while reading through a cast pointer would depend
  // on alignment and type.
  T value;
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(&header) + offset, sizeof value);
  return value;
}

// Sets registers directly, fills a header and checks it by byte offset, so a member that moves
// within the structure fails the test even if the driver and the structure still agree.
TEST_F(FEStatsDriver, HeaderBytesFollowTheRegisters) {
  Put(0x4484, 3);  // row and column sums
  Put(0x4488, Rect(8, 16));
  Put(0x448C, Rect(648, 496));
  Put(0x4180, 1);
  Put(0x470C, 0);
  Put(0x4768, 1);
  // AE/AWB window 2 enabled, 64 x 32; window 5 disabled but extended; window 6 enabled, empty.
  Put(0x4414 + 8, 0x80000000);
  // Window registers are 4 bytes apart, so + 8 is window 2. Its corners (100, 200) and (164, 232)
  // give the 64 x 32.
  Put(0x4434 + 8, Rect(100, 200));
  Put(0x4454 + 8, Rect(164, 232));
  // Bit 30 without the enable in bit 31. The corners are set so that a size of 0 in the header can
  // only come from the window being off.
  Put(0x4414 + 20, 0x40000000);
  Put(0x4434 + 20, Rect(0, 0));
  Put(0x4454 + 20, Rect(50, 50));
  Put(0x4414 + 24, 0x80000000);
  // AF window 1 enabled with parts A and B; window 4 disabled but counting.
  Put(0x4490 + 4, 0x83000000);
  // Corners (10, 20) and (110, 70) give a window 100 wide and 50 high.
  Put(0x44D0 + 4, Rect(10, 20));
  Put(0x4510 + 4, Rect(110, 70));
  Put(0x4490 + 16, 0x08000000);
  // Tiles: 640 x 480 at intervals 48 across and 32 down.
  Put(0x4478, Rect(0, 0));
  Put(0x447C, Rect(640, 480));
  // The interval across is in the low half of the word and the one down in the high half.
  Put(0x4480, 32u << 16 | 48);

  _FE_3A_Stats_Wexa header{};
  // The pattern makes untouched bytes recognisable; the last checks of this test rely on it.
  std::memset(&header, 0x5A, sizeof header);
  ASSERT_EQ(driver_->StatsHdrGet(&header), 0);
  // The header packs sizes the other way round from the registers: height in the low half, width
  // in the high half.
  EXPECT_EQ(At<uint32_t>(header, 4 + 4 * 2), 32u | 64u << 16);
  EXPECT_EQ(At<uint32_t>(header, 36 + 4 * 2), 32u | 64u << 16);
  EXPECT_EQ(At<uint8_t>(header, 132 + 2), 1);
  EXPECT_EQ(At<uint8_t>(header, 140 + 5), 0);
  EXPECT_EQ(At<uint32_t>(header, 4 + 4 * 5), 0u);
  // Validity follows the enable bit and not the size: window 6 is valid though it is empty.
  EXPECT_EQ(At<uint8_t>(header, 132 + 6), 1);
  EXPECT_EQ(At<uint32_t>(header, 4 + 4 * 6), 0u);
  EXPECT_EQ(At<uint32_t>(header, 68 + 4 * 1), 50u | 100u << 16);
  EXPECT_EQ(At<uint8_t>(header, 148 + 1), 1);
  EXPECT_EQ(At<uint8_t>(header, 148 + 4), 0);
  EXPECT_EQ(At<int32_t>(header, 16132 + 4 * 1), 10);
  EXPECT_EQ(At<int32_t>(header, 16196 + 4 * 1), 20);
  EXPECT_EQ(At<uint8_t>(header, 164), 1);
  EXPECT_EQ(At<uint8_t>(header, 165), 1);
  EXPECT_EQ(At<uint8_t>(header, 166), 1);
  EXPECT_EQ(At<uint16_t>(header, 168), 1);
  // The row sums have one entry per row of their region: 496 - 16 = 480.
  EXPECT_EQ(At<uint16_t>(header, 170), 480);
  EXPECT_EQ(At<uint16_t>(header, 172), 1);
  EXPECT_EQ(At<uint16_t>(header, 174), 0);
  EXPECT_EQ(At<uint32_t>(header, 176), 0u);
  EXPECT_EQ(At<uint16_t>(header, 180), 0);
  EXPECT_EQ(At<uint32_t>(header, 184), 0u);
  EXPECT_EQ(At<uint16_t>(header, 188), 640);
  EXPECT_EQ(At<uint16_t>(header, 190), 480);
  EXPECT_EQ(At<uint16_t>(header, 192), 14);  // 640 / 48 rounded up
  // An interval that divides exactly adds no extra tile: 480 / 32 is 15.
  EXPECT_EQ(At<uint16_t>(header, 194), 15);
  // Bit masks with one bit per window. Window 5 is in the extended mask and AF window 4 in the
  // counting mask although both are disabled, so the masks do not depend on the enable bit.
  EXPECT_EQ(At<uint16_t>(header, 264), 1u << 5);
  EXPECT_EQ(At<uint16_t>(header, 266), 1u << 1);
  EXPECT_EQ(At<uint16_t>(header, 268), 1u << 1);
  EXPECT_EQ(At<uint16_t>(header, 270), 1u << 4);
  EXPECT_EQ(At<uint16_t>(header, 16370), 1);
  // The column sums' length is stored near the end of the header, far from that of the row sums:
  // 648 - 8 = 640.
  EXPECT_EQ(At<uint16_t>(header, 16372), 640);
  EXPECT_EQ(At<uint16_t>(header, 16376), 1);
  // Fields that the driver does not own stay as they were.
  EXPECT_EQ(At<uint32_t>(header, 0), 0x5A5A5A5Au);
  EXPECT_EQ(At<uint16_t>(header, 196), 0x5A5A);
  EXPECT_EQ(At<uint32_t>(header, 16272), 0x5A5A5A5Au);
}

// Covers an interval of 0, which must not become a divisor, and how the two header functions
// differ in handling AF validity.
TEST_F(FEStatsDriver, HeaderEdges) {
  // A tile interval of 0 gives no tiles in that direction.
  Put(0x447C, Rect(640, 480));
  Put(0x4480, 0);
  _FE_3A_Stats_Wexa header{};
  driver_->StatsHdrGet(&header);
  EXPECT_EQ(header.tileColumns, 0);
  EXPECT_EQ(header.tileRows, 0);
  EXPECT_EQ(header.aeStatsValid, 0);
  // The AF-only update never clears validity: with every AF window off it stays as it was.
  header.afStatsValid = 1;
  // Set to ones to show that the update rewrites the mask, to 0 with no window on, even though it
  // leaves the validity alone.
  header.afPartAMask = 0xFFFF;
  driver_->StatsAFHdrUpdate(&header);
  EXPECT_EQ(header.afStatsValid, 1);
  EXPECT_EQ(header.afPartAMask, 0);
  // The header fill clears it.
  driver_->StatsHdrGet(&header);
  EXPECT_EQ(header.afStatsValid, 0);
}

}  // namespace
}  // namespace irisk
