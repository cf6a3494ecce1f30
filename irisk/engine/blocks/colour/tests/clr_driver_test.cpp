// The colour-processing driver: its register fields, its computed programming judged against
// values worked out apart from it (reference.py), and what its writes touch.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "irisk/engine/blocks/colour/CISPCLRProcDrvWexa.h"
#include "irisk/engine/blocks/colour/tests/colour_fixture.h"
#include "irisk/engine/blocks/colour/tests/reference_values.h"
#include "irisk/engine/blocks/tests/write_audit.h"
#include "irisk/regmap/isp_map.h"

namespace irisk {
namespace {

using regmap::table::kColourLut;
using regmap::table::kLce;
using regmap::table::kSbmNormalisation;
using regmap::table::kYshCurve;
using regmap::table::kYshGainCurve;
using regmap::table::kYshInitialCurve;

// Fixture for the colour driver's tests. The base class owns the shadow, so the shadow exists
// before the driver is built on it. Construction already writes registers, so a test starts from
// the reset state rather than from an empty shadow.
class ClrDriver : public ColourBlocks {
 public:
  std::unique_ptr<CISPCLRProcDrvWexa> driver_ =
      std::make_unique<CISPCLRProcDrvWexa>("ClrProcDrv00", nullptr, &shadow_);
  // Bound to the object that driver_ owns, so it must stay declared after driver_: members are
  // initialised in declaration order.
  CISPCLRProcDrvWexa& d = *driver_;

  // Runs YSHProcess with the arguments that these tests vary and fixes the others at zero, false
  // or null, so a changed result comes from one of the six parameters.
  void Ysh(uint8_t scale, uint32_t gain, uint16_t level, float variance, bool valid, bool alt) {
    d.YSHProcess(nullptr, scale, gain, 0, 0, 0, 0, false, false, level, false, variance, 0.0f,
                 valid, false, alt);
  }
};

// No setter is called here: the values checked are what the constructor alone leaves in the
// shadow.
TEST_F(ClrDriver, ConstructionFindsTheSecondSectionAndResets) {
  EXPECT_EQ(d.SectionId(), regmap::section::kColour1);
  EXPECT_EQ(Word(0x68000), 3u);           // HistConfig(1, 1)
  EXPECT_EQ(Word(0x6C038) & 1, 1u);       // the blender bypassed
  EXPECT_EQ(Word(0x6C054) & 1, 0u);       // HPP off
  EXPECT_EQ(Word(0x68038) & 0x847u, 0u);  // LTM on; LTC, CCM bit 2, filter and GTC off
  EXPECT_EQ(Word(0x6C1A8), 0xB0000u);
  EXPECT_EQ(Word(0x6C1D4) & 3, 1u);
  // These 33 words run from 0x6C0C0 to 0x6C140, just below the 25 kernel words that start at
  // 0x6C144.
  for (uint32_t k = 0; k < 33; ++k) {
    EXPECT_EQ(Word(0x6C0C0 + 4 * k), 256u);
  }
  // Equal steps from 1 down to 0.1 in units of 1/4096, rounded: 0.775 * 4096 = 3174.4 gives 3174,
  // and 0.1 * 4096 = 409.6 gives 410.
  const uint16_t initial[] = {4096, 3174, 2253, 1331, 410};
  const uint32_t* curve = Table(kYshInitialCurve);
  EXPECT_EQ(curve[28], initial[0]);
  EXPECT_EQ(curve[29], initial[1]);
  EXPECT_EQ(curve[30], initial[2]);
  EXPECT_EQ(curve[31], initial[3]);
  EXPECT_EQ(curve[64], initial[4]);
}

TEST_F(ClrDriver, SuppliedResetDataLandsInsideTheWriteWindow) {
  // Reset data that a build supplies is written row by row: its words reach the shadow and the
  // engine's write window covers them, so that a copy into a bank carries them.
  static const uint32_t kSupplied[] = {0x68004, 0x00100020, 0x6C000, 0x00300040};
  // The supplied rows are a static member of the class, shared by all its drivers. They must be
  // emptied again, or drivers built by later tests would write them too. The array holds pairs of
  // offset and value, so 0x68004 is to receive 0x00100020.
  CISPCLRProcDrvWexa::suppliedDefaults = kSupplied;
  const audit::sWrites writes = audit::Run(shadow_, [&] { d.Reset(); });
  CISPCLRProcDrvWexa::suppliedDefaults = {};
  audit::ExpectClean(writes, "reset");
  d.Reset();
  EXPECT_EQ(Word(0x68004), 0x00100020u);
  EXPECT_EQ(Word(0x6C000), 0x00300040u);
}

// One row of the setter table: the word at offset is filled with a pattern, action runs, and the
// bits under mask are compared. A mask of ~0u also checks the bits that the setter must leave
// alone, or must clear.
struct sFieldCase {
  const char* what;
  std::function<void(CISPCLRProcDrvWexa&)> action;
  uint32_t offset;
  uint32_t mask;
  uint32_t expected;
};

// Filling each word with 0xABCD2345 first makes kept bits visible. For the histogram start, 1
// rounds up to 4 in two 13-bit fields, while bits 13-15 and 29-31 keep 0x2000 and 0xA000 from the
// pattern, which gives 0xA0042004.
TEST_F(ClrDriver, SettersWriteTheirFieldsAndKeepTheRest) {
  // The first two values differ by 2^17, so their low 17 bits are the same, 0x10000. A 17-bit
  // signed field reads both back as -65536.
  const int32_t minus65536[3] = {-65536, 65536, 5};
  const int32_t zero3[3] = {};
  const sFieldCase cases[] = {
      {"CCM coefficient -1 is a 16-bit word",
       [](auto& c) {
         // The sign must not spread beyond 16 bits: -1 is stored as 0x0000FFFF, and the pattern's
         // upper half is replaced by zeros.
         const int16_t m[9] = {-1, 0, 0, 0, 0, 0, 0, 0, 0};
         c.CCMCoefficientsSet(m);
       },
       0x682BC, ~0u, 0x0000FFFF},
      {"GOC1 input offset -65536 is 0x10000", [&](auto& c) { c.GOC1OffsetSet(minus65536, zero3); },
       0x68258, ~0u, 0x10000},
      {"GOC1 input offset 65536 is 0x10000 too",
       [&](auto& c) { c.GOC1OffsetSet(minus65536, zero3); }, 0x6825C, ~0u, 0x10000},
      {"GOC gains keep bits 16-31", [](auto& c) { c.GOC2GainsSet(0x12345, 2, 3); }, 0x68374, ~0u,
       0xABCD2345},
      {"histogram start rounds up to 4", [](auto& c) { c.HistRegionSet(1, 1, 9, 9); }, 0x68400, ~0u,
       0xA0042004},
      {"histogram end rounds down to 4", [](auto& c) { c.HistRegionSet(1, 1, 9, 9); }, 0x68404,
       0x1FFF1FFF, 0x00080008},
      {"LTM mix 2 changes nothing", [](auto& c) { c.LTMSelMixSet(2); }, 0x68038, ~0u, 0xABCD2345},
      {"LTM mix 0 clears bit 8", [](auto& c) { c.LTMSelMixSet(0); }, 0x68038, ~0u, 0xABCD2245},
      {"luma shift is taken modulo 16", [](auto& c) { c.LTMLumaShiftSet(17); }, 0x68038, 0xF000,
       0x1000},
      {"global CCM sets bit 2 and clears bit 3", [](auto& c) { c.LTMGlobalCCMEnable(true); },
       0x68038, 0xC, 0x4},
      {"CCM enable sets bits 2 and 3", [](auto& c) { c.LTMCCMEnable(true); }, 0x68038, 0xC, 0xC},
      {"HPP bypass clears the enable", [](auto& c) { c.HPPBypass(true); }, 0x6C054, 1, 0},
      {"SBM bypass sets bit 0", [](auto& c) { c.SBMBypass(true); }, 0x6C038, 1, 1},
      {"tile config", [](auto& c) { c.TileConfig(3, true); }, 0x6C408, 0x16, 0x16},
      {"back-end HDR mode bit 0 and switch", [](auto& c) { c.BEHDRConfig(2, true); }, 0x6C008, 0xC,
       0x4},
      {"CLUT config first into bit 8, second into bit 4",
       [](auto& c) { c.CLutConfig(true, false); }, 0x68320, 0x110, 0x100},
      {"thumbnail 5 configuration",
       [](auto& c) {
         // Thumbnails have one word each, 4 bytes apart, so number 5 is at 0x681D4. The selector 3
         // shows up as 0x30000 and the selector 7 as 0x700.
         c.ThumbnailConfig(5, eCLRProcHITHThumbnailGenSel{3}, eCLRProcHITHThumbnailInputSel{7});
       },
       0x681D4, 0x30700, 0x30700},
      {"thumbnail 6 does not exist: its neighbour is left alone",
       [](auto& c) { c.ThumbnailEnable(6, false); }, 0x681D8, ~0u, 0xABCD2345},
      {"one local-histogram block size for both words",
       [](auto& c) { c.LocalHistogramBlockSizeSet(40, 30); }, 0x681FC, ~0u, 0x001E0028},
      {"local-histogram block 0 keeps 0xe000e000",
       [](auto& c) { c.LocalHistogramBlockSizeSet(40, 30); }, 0x681F8, ~0u, 0xA01E2028},
      {"LTM grid size", [](auto& c) { c.LTMGridSizeSet(0x7F, 0xFF); }, 0x680A0, ~0u, 0xABFF237F},
      {"SBM sizes", [](auto& c) { c.IOConfigSBM(0x2000 + 10, 20, 30, 40); }, 0x6C000, ~0u,
       0x0014000A},
      {"CSC1 of the back end", [](auto& c) { c.BECSC1Bypass(false); }, 0x6C278, ~0u, 0xABCD2344},
  };
  // All rows share one driver, so the word is filled again just before each action; what an
  // earlier row left in it cannot affect the result. The mask is applied to both sides, so
  // expected may hold bits outside it.
  for (const sFieldCase& test : cases) {
    Poke(test.offset, 0xABCD2345);
    test.action(d);
    EXPECT_EQ(Word(test.offset) & test.mask, test.expected & test.mask) << test.what;
  }
}

// Each getter has to undo its setter's packing, so the values sit at the ends of the fields'
// ranges, where a wrong width or a missing sign extension would show.
TEST_F(ClrDriver, UnitsReadBackWhatTheyWrote) {
  const int16_t m[9] = {-1, 2, -32768, 32767, 0, 5, -6, 7, -8};
  int16_t got[9];
  d.CCMCoefficientsSet(m);
  d.CCMCoefficientsGet(got);
  EXPECT_TRUE(std::equal(m, m + 9, got));
  const int32_t in[3] = {-65536, 65536, -1};
  // 65535 is the largest value of a 17-bit signed field. Its negative is stored as 0x10001 and
  // comes back correctly only if bit 16 is taken as the sign.
  const int32_t out[3] = {65535, -65535, 0};
  int32_t inGot[3], outGot[3];
  d.GOC1OffsetSet(in, out);
  d.GOC1OffsetGet(inGot, outGot);
  EXPECT_EQ(inGot[0], -65536);
  EXPECT_EQ(inGot[1], -65536);  // 65536 does not fit 17 signed bits
  EXPECT_EQ(inGot[2], -1);
  EXPECT_EQ(outGot[0], 65535);
  EXPECT_EQ(outGot[1], -65535);
  const int32_t low[3] = {-4096, 0, 65535};
  const uint32_t high[3] = {65535, 1, 4095};
  int32_t lowGot[3];
  uint32_t highGot[3];
  d.GOC1ClipSet(low, high);
  d.GOC1ClipGet(lowGot, highGot);
  EXPECT_TRUE(std::equal(low, low + 3, lowGot));
  EXPECT_TRUE(std::equal(high, high + 3, highGot));
  d.CSCClipSet(low, high);
  d.CSCClipGet(lowGot, highGot);
  EXPECT_TRUE(std::equal(low, low + 3, lowGot));

  // The region is given as start and size: 1 + 9 = 10 is the end, which rounds down to 8, while
  // the start 1 rounds up to 4. The rectangle read back is therefore 4 wide and 4 high, not 9.
  d.HistRegionSet(1, 1, 9, 9);
  const sBTRect hist = d.HistRegionGet();
  EXPECT_EQ(hist.x, 4u);
  EXPECT_EQ(hist.y, 4u);
  EXPECT_EQ(hist.width, 4u);
  EXPECT_EQ(hist.height, 4u);
  // Unlike the histogram's region, this one is given by its two corners: 300 - 100 and 250 - 50
  // both make 200.
  d.LTMRegionSet(100, 50, 300, 250);
  const sBTRect ltm = d.LTMRegionGet();
  EXPECT_EQ(ltm.width, 200u);
  EXPECT_EQ(ltm.height, 200u);
  // Scale and offset both have 17 bits but are read differently: 0x1FFFF must come back unsigned,
  // and -65536, stored as 0x10000, must come back signed.
  const uint32_t scale[3] = {0x1FFFF, 1, 2};
  const int32_t offset[3] = {-65536, 3, -3};
  uint32_t scaleGot[3];
  int32_t offsetGot[3];
  d.HistScaleOffsetSet(scale, offset);
  d.HistScaleOffsetGet(scaleGot, offsetGot);
  EXPECT_TRUE(std::equal(scale, scale + 3, scaleGot));
  EXPECT_TRUE(std::equal(offset, offset + 3, offsetGot));
}

// The block's converters as the standards give them: BT.709's full-range matrix in 4.12 goes in
// and comes back whole, negative coefficients and all, and lies within one unit of the standard.
TEST_F(ClrDriver, ABt709ConverterSurvivesTheCoefficientWords) {
  d.CSCCoefficientsSet(reference::kBt709Rounded);
  int16_t got[9];
  d.CSCCoefficientsGet(got);
  for (uint32_t k = 0; k < 9; ++k) {
    // Rounding to the nearest integer moves a coefficient by at most 0.5; the 1e-9 allows for
    // floating-point error in a value halfway between two integers.
    EXPECT_NEAR(got[k], reference::kBt709[k], 0.5 + 1e-9) << k;
    // The coefficients start six words into the converter's registers, at 0x684F8. A negative one
    // is held as 16 bits with the upper half zero, hence the cast.
    EXPECT_EQ(Word(0x684E0 + 0x18 + 4 * k), static_cast<uint16_t>(reference::kBt709Rounded[k]));
  }
}

// The quotients are truncated, and a divisor of 0 or 1 yields 0, since neither has a quotient that
// fits 32 bits. Example: 2^32 / 65534 = 65538, and 2^32 / 3 = 1431655765.
TEST_F(ClrDriver, ReciprocalsAreTwoToThe32OverTheirValue) {
  d.LTMCCMMidLuminance(1);
  EXPECT_EQ(Word(0x68114), 0u);  // 2^32 does not fit
  EXPECT_EQ(Word(0x68118), static_cast<uint32_t>((1ull << 32) / 65534));
  d.LTMCCMMidLuminance(65535);
  EXPECT_EQ(Word(0x68118), 0u);  // 65535 - mid = 0
  EXPECT_EQ(Word(0x68114), static_cast<uint32_t>((1ull << 32) / 65535));
  d.LTMCompGainConfig(3, 0);
  EXPECT_EQ(Word(0x68100), static_cast<uint32_t>((1ull << 32) / 3));
  EXPECT_EQ(Word(0x68104), 0u);
  // The reciprocal here is that of the product of the two factors: 2^32 / (4 * 4) = 0x10000000.
  d.ThumbnailDownsampleFactorSet(4, 4);
  EXPECT_EQ(Word(0x681E4), 0x00040004u);
  EXPECT_EQ(Word(0x681E0), 0x00020002u);
  EXPECT_EQ(Word(0x681E8), 0x10000000u);
  // The offset field has 26 bits, so -5 becomes 2^26 - 5 = 0x3FFFFFB.
  d.LTMGridConfig(-5, 0x20000, 7, 1);
  EXPECT_EQ(Word(0x68090) & 0x3FFFFFF, 0x3FFFFFBu);
  EXPECT_EQ(Word(0x68098), static_cast<uint32_t>((1ull << 32) / 7));
  EXPECT_EQ(Word(0x6809C), 0u);
}

// HPPConfig takes its grid from the LTM registers already in the shadow, so the LTM setters must
// run first in each round.
TEST_F(ClrDriver, HppFollowsTheFramesLtmRegisters) {
  const sBTRegion region{10, 20, 0x2000 + 30, 40};
  const struct {
    int32_t offset;
    // A positive offset is lowered by 0x10000, while zero and negative ones pass unchanged, all in
    // 26 bits. So 0x20000 gives 0x10000, 1 gives -0xFFFF, which is 0x3FF0001, and -8 stays
    // 0x3FFFFF8.
    uint32_t expected;
  } cases[] = {{0x20000, 0x10000}, {0, 0}, {-8, 0x3FFFFF8}, {1, 0x3FF0001}};
  for (const auto& c : cases) {
    d.LTMGridConfig(c.offset, c.offset, 100, 3);
    d.LTMwMixLUTEnable(true);
    d.LTMSelMixSet(0);
    d.HPPConfig(0xFF, 5, &region, true);
    EXPECT_EQ(Word(0x6C064), c.expected) << c.offset;
    EXPECT_EQ(Word(0x6C068), c.expected) << c.offset;
  }
  EXPECT_EQ(Word(0x6C054) & 0x1FF6, 0xD2u);  // bits 1, 4, 6, 7 set; 2 and 8 clear
  // Half the LTM reciprocal, rounded: 2^32 / 100 is 42949672, and (42949672 + 1) >> 1 is 21474836.
  EXPECT_EQ(Word(0x6C058), ((1ull << 32) / 100 + 1) >> 1);
  // The first argument is cut to 7 bits, 0xFF to 0x7F, and the second lands in the upper half.
  EXPECT_EQ(Word(0x6C060), 0x0005007Fu);
  EXPECT_EQ(Word(0x6C06C), 0x0014000Au);
  // The width 0x2000 + 30 loses its bit 13 and leaves 30 = 0x1E; the height 40 = 0x28 goes into
  // the upper half.
  EXPECT_EQ(Word(0x6C070), 0x0028001Eu);
}

// One level applies to the whole table: all 33 words must hold the same value for a given level,
// variance and valid flag.
TEST_F(ClrDriver, YshNoiseLevelsFollowTheLevelAndTheVariance) {
  for (const auto& c : reference::kYshLevels) {
    Ysh(128, 256, c.level, c.variance, c.valid, false);
    for (uint32_t k = 0; k < 33; ++k) {
      ASSERT_EQ(Word(0x6C0C0 + 4 * k), c.expected)
          << "level " << c.level << " variance " << c.variance << " word " << k;
    }
  }
}

TEST_F(ClrDriver, YshKernelAndGainCurveMatchTheirFormulas) {
  const struct {
    uint16_t level;
    const uint32_t* kernel;
  } kernels[] = {{0, reference::kYshKernel0},
                 {128, reference::kYshKernel128},
                 {200, reference::kYshKernel200},
                 {256, reference::kYshKernel256},
                 {512, reference::kYshKernel512}};
  // Variance is 0 and marked invalid here, so the level alone tells the kernels apart.
  for (const auto& k : kernels) {
    Ysh(128, 256, k.level, 0, false, false);
    for (uint32_t w = 0; w < 25; ++w) {
      EXPECT_EQ(Word(0x6C144 + 4 * w), k.kernel[w]) << "level " << k.level << " word " << w;
    }
    // In the 5x5 kernel, stored row by row, word 12 is row 2, column 2, and word 7 lies directly
    // above it. Both values hold at each level tested, while the table comparison covers the other
    // words.
    EXPECT_EQ(Word(0x6C144 + 4 * 12), 0x100u);  // the centre
    EXPECT_EQ(Word(0x6C144 + 4 * 7), 0x140u);   // next to it, 64
  }
  Ysh(128, 768, 256, 0, false, false);
  EXPECT_EQ(Word(0x6C0BC) & 0xDF, 0x5Cu);
  for (uint32_t i = 0; i < 129; ++i) {
    EXPECT_NEAR(static_cast<int32_t>(Table(kYshGainCurve)[i]),
                static_cast<int32_t>(reference::kYshGainsStandard[i]), 1)
        << i;
  }
  // The alternative form differs from the standard one in bit 6 of the configuration word, 0x5C
  // against 0x1C. The mask 0xDF leaves bit 5 out of the comparison.
  Ysh(100, 768, 200, 0, false, true);
  EXPECT_EQ(Word(0x6C0BC) & 0xDF, 0x1Cu);
  EXPECT_EQ(Word(0x6C0BC) & 1, 0u);  // no longer bypassed
  for (uint32_t i = 0; i < 129; ++i) {
    EXPECT_NEAR(static_cast<int32_t>(Table(kYshGainCurve)[i]),
                static_cast<int32_t>(reference::kYshGainsAlternative[i]), 1)
        << i;
  }
  // This checks a constant of the reference, not the driver: it ties the expected alternative
  // gains to a fall-off of 0.8.
  EXPECT_FLOAT_EQ(reference::kAltFallOffAt3, 0.8f);
  EXPECT_EQ(Table(kYshCurve)[25], 4088u);
  EXPECT_EQ(Table(kYshCurve)[64], 2458u);
  EXPECT_EQ(Word(0x6C1C8) & 3, 3u);
  EXPECT_EQ(Word(0x6C1E0) & 3, 0u);
}

TEST_F(ClrDriver, LocalContrastGainAndStrength) {
  for (const auto& c : reference::kLce) {
    // Starting from all ones shows which bits LCEProcess keeps, 10-15 and 26-31. The strength goes
    // into bits 16-25, and bits 0-9 are cleared.
    Poke(0x685CC, 0xFFFFFFFF);
    d.LCEProcess(c.scale, c.g1, c.g2, c.g3, 0, 0, false, c.direct, c.direct);
    EXPECT_EQ(Word(0x685C4) & 0xFFFF, c.gain) << int{c.scale} << " " << c.g1 << " " << c.g2;
    EXPECT_EQ(Word(0x685C4) >> 16 & 0xF, c.direct ? 0xBu : 0x6u);
    EXPECT_EQ(Word(0x685CC), 0xFC00FC00u | c.strength << 16) << int{c.scale} << " " << c.g1;
  }
  // Word 12 is the centre of the kernel and has weight 0, while the first word, a corner, has 64.
  EXPECT_EQ(Word(0x68560 + 4 * 12) & 0xFF, 0u);
  EXPECT_EQ(Word(0x68560) & 0xFF, 64u);
  EXPECT_EQ(Table(kLce)[64], 1u);
}

TEST_F(ClrDriver, BlenderAndWhiteBlendWeights) {
  d.SBMConfig(0, 0, 0, 0, false, false);
  EXPECT_EQ(Word(0x6C03C), 1u);
  EXPECT_EQ(Word(0x6C048), 32u);
  EXPECT_EQ(Table(kSbmNormalisation)[0], 65536u);
  EXPECT_EQ(Table(kSbmNormalisation)[34], 2048u);
  // The curve is read through the driver's accessor. It falls from 32768, which is 2^15, at the
  // first entry to 0 at the last, with one unit allowed for rounding.
  d.BlendWeightWhiteLUTSet();
  for (uint32_t k = 0; k < 129; ++k) {
    EXPECT_NEAR(d.BlendWeightWhiteLut()[k], reference::kBlendWeightWhite[k], 1) << k;
  }
  EXPECT_EQ(d.BlendWeightWhiteLut()[0], 32768u);
  EXPECT_EQ(d.BlendWeightWhiteLut()[128], 0u);
}

TEST_F(ClrDriver, TableAccessesReachTheirCopiesAndNoOthers) {
  // 4913 is 17 cubed. Each entry holds its own index, so a shifted or shortened copy would show at
  // the last one.
  uint16_t values[4913];
  for (uint32_t k = 0; k < 4913; ++k) {
    values[k] = static_cast<uint16_t>(k);
  }
  EXPECT_EQ(d.CLutMemAccess(values, 0, 4913, eClrProcCLUT_CLUTMemConfig_Component{2}, true), 0);
  EXPECT_EQ(Table(kColourLut, 2)[4912], 4912u);
  EXPECT_EQ(Table(kColourLut, 1)[4912], 0u);
  // The table has three copies: a fourth is refused.
  EXPECT_EQ(d.CLutMemAccess(values, 0, 4913, eClrProcCLUT_CLUTMemConfig_Component{4}, true), -1);
  EXPECT_EQ(d.GammaMemAccess(values, 0, 2, 257, true), -1);
  EXPECT_EQ(d.GammaMemAccess(values, 0, 0, 257, true), 0);
  // The final argument picks the direction: true writes the caller's values into the table, false
  // reads them back. Index 0 is accepted above, index 2 refused.
  uint16_t back[257] = {};
  d.GammaMemAccess(back, 0, 0, 257, false);
  EXPECT_EQ(back[256], 256u);
}

// A count from the host beyond a table's copy moves no more than the copy holds: the next copy and
// the caller's buffer beyond that are left alone.
TEST_F(ClrDriver, AnOversizedCountStopsAtTheEndOfTheCopy) {
  // A copy has 4915 entries, so the count 0xFFFF must be cut before the buffer of 14753 is read
  // too far. The fill of 7 is not zero, so a spill into copy 2 would show at its first entry.
  std::vector<uint16_t> values(3 * 4915 + 8, 7);
  d.CLutMemAccess(values.data(), 0, 0xFFFF, eClrProcCLUT_CLUTMemConfig_Component{1}, true);
  EXPECT_EQ(Table(kColourLut, 1)[4914], 7u);
  EXPECT_EQ(Table(kColourLut, 2)[0], 0u);
  // The filler 0xBEEF marks what the read leaves alone: entries 0 to 256 are replaced by the gamma
  // table's zeros, and entry 257 must keep the filler.
  std::vector<uint16_t> out(600, 0xBEEF);
  d.GammaMemAccess(out.data(), 0, 0, 600, false);
  EXPECT_EQ(out[256], 0u);
  EXPECT_EQ(out[257], 0xBEEFu);
}

// Every write of a reset and of each setter lands on a declared register of a section that each
// frame copies, inside the write window.
TEST_F(ClrDriver, WritesLandOnCopiedRegistersInsideTheWindow) {
  // Declared outside the lambda so that the second driver outlives the audited call. It works on
  // the same shadow as the fixture's own driver.
  std::unique_ptr<CISPCLRProcDrvWexa> fresh;
  audit::ExpectClean(
      audit::Run(shadow_,
                 [&] { fresh = std::make_unique<CISPCLRProcDrvWexa>("c", nullptr, &shadow_); }),
      "construction");
  const int16_t m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const int32_t o[3] = {1, -1, 2};
  const uint32_t h[3] = {1, 2, 3};
  const uint16_t four[4] = {1, 2, 3, 4};
  const sBTRegion region{1, 2, 3, 4};
  uint16_t table[257] = {};
  // Arguments here just need to be accepted; this test looks at where the writes land, not at
  // their values. A setter added to the driver needs a call here to be covered.
  const std::function<void()> setters = [&] {
    d.SBMwMixCSCOffsetSet(o, o);
    d.SBMwMixCSCCoefficientsSet(m);
    d.SBMWMixMemAccess(table, 0, 257, true);
    d.IOConfigSBM(1, 2, 3, 4);
    d.BEConfig(true, true);
    d.BEHDRConfig(1, true);
    d.LTCEnable(true);
    d.LTMGTCEnable(true);
    d.LTMGlobalCCMEnable(true);
    d.LTMCCMEnable(true);
    d.LTMCCMMidLuminance(100);
    d.LTMHorzFiltEnable(true);
    d.LTMLinFiltCoeffSet(1, 2, 3);
    d.LTMBypass(true);
    d.GOC1Bypass(true);
    d.GOC1GainsSet(1, 2, 3);
    d.GOC1OffsetSet(o, o);
    d.GOC1ClipSet(o, h);
    d.CCMBypass(true);
    d.CCMCoefficientsSet(m);
    d.CCMOffsetSet(o, o);
    d.CCMClipSet(o, h);
    d.CSCBypass(true);
    d.CSCCoefficientsSet(m);
    d.CSCOffsetSet(o, o);
    d.CSCClipSet(o, h);
    d.GammaBypass(true);
    d.GammaMemAccess(table, 0, 0, 257, true);
    d.GOC2Bypass(true);
    d.GOC2GainsSet(1, 2, 3);
    d.GOC2OffsetSet(o, o);
    d.GOC2ClipSet(o, h);
    d.CLUTBypass(true);
    d.HistBypass(true);
    d.HistConfig(1, 0);
    d.HistRegionSet(1, 2, 30, 40);
    d.HistScaleOffsetSet(h, o);
    d.LTMRegionSet(1, 2, 3, 4);
    d.LTMGridConfig(1, 2, 3, 4);
    d.LTMGridSizeSet(1, 2);
    d.LTMCompGainConfig(1, 2);
    d.LTMCoeffAvgYSet(1, 2, 3);
    d.LTMCoeffMaxYSet(1, 2, 3);
    d.LTMPinWhiteEnable(true);
    d.LTMwMixLUTEnable(true);
    d.LTMSelMixSet(1);
    d.LTMLumaShiftSet(3);
    d.CompGainMemAccess(table, 0, 81, true);
    d.WMixMemAccess(table, 0, 257, true);
    d.CLutConfig(true, true);
    d.CLutOffsetSet(o, o);
    d.CLutPreGammaAccess(table, 0, 257, eClrProcCLUT_PreGammaMemConfig_Component{1}, true);
    d.YSHBypass(true);
    d.YSHProcess(nullptr, 128, 256, 0, 0, 0, 0, false, false, 200, false, 4.0f, 0, true, false,
                 false);
    d.LCEProcess(128, 256, 256, 256, 0, 0, false, true, false);
    d.CPPBypass(true);
    d.BHistBypass(true);
    d.HDECBypass(true);
    d.HPPBypass(false);
    d.HPPConfig(1, 2, &region, true);
    d.SBMBypass(false);
    d.SBMConfig(1, 2, 3, 4, true, true);
    d.LocalHistogramEnable(true);
    d.GlobalHistogramEnable(true);
    d.GlobalHistogramOffsetScaleSet(four, four);
    d.BHistRegionSet(1, 2, 30, 40);
    d.ThumbnailRegionSet(1, 2, 3, 4);
    d.LocalHistRegionSet(1, 2, 3, 4);
    d.GlobalHistRegionSet(1, 2, 3, 4);
    // The count runs one past the last thumbnail on purpose: number 6 does not exist, and its
    // calls must not produce a stray write.
    for (uint32_t t = 0; t < 7; ++t) {
      d.ThumbnailEnable(t, true);
      d.ThumbnailConfig(t, eCLRProcHITHThumbnailGenSel{1}, eCLRProcHITHThumbnailInputSel{2});
    }
    d.ThumbnailDownsampleFactorSet(4, 4);
    d.LocalHistogramConfig(eCLRProcHITHLocalHistInputSel{1});
    d.LocalHistogramBlockSizeSet(1, 2);
    d.LocalHistogramBlockSizeSet(1, 2, 3, 4);
    d.LocalHistogramOffsetScaleSet(1, 2);
    d.LocalHistogramShiftSet(3);
    d.CPPHueSatLutEnable(true);
    d.TileBypass(true);
    d.TileConfig(1, true);
    d.LCEBypass(true);
    d.BECSC1Bypass(true);
  };
  const audit::sWrites writes = audit::Run(shadow_, setters);
  audit::ExpectClean(writes, "setters");
  // Guards against an empty result: an audit that recorded no writes would otherwise pass as well.
  EXPECT_GT(writes.words.size(), 200u);
  fresh.reset();
}

}  // namespace
}  // namespace irisk
