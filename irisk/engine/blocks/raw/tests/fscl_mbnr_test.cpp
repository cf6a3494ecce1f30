// The demosaic, the front scaler, the MBNR and SBS stages: their edge cases, the scaler's steps
// and coefficient sets judged against reference_values.h and by fscl_judge.py, and the write audit
// of the whole driver.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "irisk/engine/blocks/CISPGOCDrvWexa.h"
#include "irisk/engine/blocks/CISPLSCDrvWexa.h"
#include "irisk/engine/blocks/raw/tests/raw_proc_fixture.h"
#include "irisk/engine/blocks/raw/tests/reference_values.h"
#include "irisk/engine/blocks/tests/outside_judge.h"
#include "irisk/engine/blocks/tests/write_audit.h"
#include "irisk/records/dpc_records.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/pdaf_isp.h"

namespace irisk {
namespace {

// Calls the raw-processing driver over a register shadow and checks the words and tables it leaves
// there. A test makes a shadow and a driver on it, presets registers where kept bits matter, calls
// the driver and reads back. The scaler tests compare steps and coefficient banks with reference
// values, with the calculator or with an outside script, while the last test audits where a long
// run of calls writes. Steps within a test build on the register state left by earlier ones, so
// their order matters.
constexpr uint32_t kPhases = 16;

// Reads one bank of 144 words, 9 taps by 16 phases, with tap t of phase p at index t * 16 + p. The
// cast keeps the low 16 bits as a signed value, so the high halves need a check of their own.
std::vector<int16_t> Coefficients(CIspHWRegConfigWexa& image, uint32_t first) {
  std::vector<int16_t> c(144);
  for (uint32_t i = 0; i < 144; ++i) {
    c[i] = static_cast<int16_t>(RegisterImage::Read(image, first + 4 * i));
  }
  return c;
}

TEST_F(RawProc, DemosaicCases) {
  CIspHWRegConfigWexa& image = NewShadow("S");
  CISPRawProcDrvWexa& d = NewDriver(image);
  d.DemosaicBypass(true);
  // All ones before the init show which bits it clears: only bit 11 is 0 afterwards.
  image.WriteRegValue(0x48028, 0xFFFFFFFF);
  d.DemosaicInit();
  EXPECT_EQ(Read(image, 0x48024) & 0x1FFFFF, 0x7F80u);  // enabled again
  EXPECT_EQ(Read(image, 0x48028), 0xFFFFF7FFu);
  EXPECT_EQ(Read(image, 0x480F8), 0x04040010u);
  d.DemosaicRadiusScaleSet(9);
  // The field is three bits wide and the value is masked, not clamped: 9 & 7 is 1.
  EXPECT_EQ(Read(image, 0x48028) >> 8 & 7, 1u);

  sRGBProcGNUMode2Settings s{};
  s.mode = 0xFFFFFFFF;
  s.curveA[0] = 0xFFFF;
  s.curveB[16] = 0xBEEF;
  // Bits 11 to 31 are set beforehand so that the check can tell a masked write from a full one.
  image.WriteRegValue(0x48038, 0xFFFFF800);
  d.DemosaicGNUMode2Config(&s);
  EXPECT_EQ(Read(image, 0x48038), 0xFFFFFFFFu);  // 0x7FF, bits 11-31 kept
  EXPECT_EQ(Read(image, 0x48034) & 0x3FFFF, 0x3FFFFu);
  EXPECT_EQ(Read(image, 0x480BC) & 0xFFFF, 0xBEEFu);

  image.WriteRegValue(0x480D0, 5);
  image.WriteRegValue(0x480E0, 0xFFFFFFFF);
  // This call and the one below differ in nearly all arguments, yet the registers must come out
  // equal: in this range the result does not depend on those arguments.
  d.DemosaicGainAdaptiveSet(1, true, 2, 3, 4, 5, 6, 7, 8, true, false, true, 9, nullptr);
  std::vector<uint32_t> first;
  // The radial table's port (0x480C8, 0x480CC) is left out: reading its data moves its index.
  auto readable = [](uint32_t offset) { return offset != 0x480C8 && offset != 0x480CC; };
  for (uint32_t offset = 0x48034; offset <= 0x480E4; offset += 4) {
    // Skipped offsets still push a 0, so that index n in the second loop stays in step with the
    // offsets.
    first.push_back(readable(offset) ? Read(image, offset) : 0);
  }
  d.DemosaicGainAdaptiveSet(0, false, 0, 0, 0, 0, 0, 0, 0, false, true, false, 0, nullptr);
  for (uint32_t offset = 0x48034, n = 0; offset <= 0x480E4; offset += 4, ++n) {
    EXPECT_EQ(readable(offset) ? Read(image, offset) : 0, first[n]) << std::hex << offset;
  }
  sRGBProcDemosaicRegSettings back{};
  d.DemosaicGetSettings(&back);
  // The adaptive call has replaced the settings written earlier: the mode is 0 again and the last
  // entry of curveB is no longer 0xBEEF.
  EXPECT_EQ(back.settings.mode, 0u);
  EXPECT_EQ(back.settings.curveA[1], 23);
  EXPECT_EQ(back.settings.curveA[16], 1024);
  EXPECT_EQ(back.settings.curveB[16], 0);
  uint32_t std[3];
  uint16_t value[3];
  uint8_t exponent[3];
  // The word holds the value in its low 16 bits and the exponent above them, and it belongs to
  // index 1: 0x000A1234 splits into 0x1234 and 0xA.
  image.WriteRegValue(0x480E0, 0x000A1234);
  d.DemosaicNoiseStdGet(std, value, exponent);
  EXPECT_EQ(std[0], 0u);
  EXPECT_EQ(value[1], 0x1234);
  EXPECT_EQ(exponent[1], 0xA);
}

TEST_F(RawProc, FrontScalerStepsAndSets) {
  CIspHWRegConfigWexa& image = NewShadow("S");
  CISPRawProcDrvWexa& d = NewDriver(image);
  for (const auto& c : raw_reference::kFsclCases) {
    // Width and height are equal, so both step registers must hold the same number.
    d.SetPictureSize(0, 0, c.in, c.in, c.out, c.out, 0, false);
    EXPECT_EQ(Read(image, 0x4CA6C), c.step) << c.in << "/" << c.out;
    EXPECT_EQ(Read(image, 0x4CA70), c.step);
    int8_t selection = 0;
    const int16_t* luma = calculator_.GetFSCLCoeffs(c.step, selection);
    // The chroma set is chosen by its own ratio, not by the luma step, so the two horizontal banks
    // can differ.
    const int16_t* chroma = calculator_.GetFSCLCoeffs(c.chromaRatio, selection);
    const auto yh = Coefficients(image, 0x4C160);
    const auto ch = Coefficients(image, 0x4C3A0);
    const auto yv = Coefficients(image, 0x4C5E0);
    const auto cv = Coefficients(image, 0x4C820);
    // 288 bytes are the 144 coefficients of two bytes each.
    EXPECT_EQ(0, std::memcmp(yh.data(), luma, 288));
    EXPECT_EQ(0, std::memcmp(ch.data(), chroma, 288)) << c.in << "/" << c.out;
    // Vertically, luma and chroma use the same set.
    EXPECT_EQ(yv, cv);
    for (const auto* set : {&yh, &ch, &yv}) {
      for (uint32_t p = 0; p < kPhases; ++p) {
        int sum = 0;
        for (uint32_t t = 0; t < 9; ++t) {
          sum += (*set)[t * kPhases + p];
        }
        // The nine taps of a phase must add up to 8192, the unit gain, or flat areas would change
        // level from one output pixel to the next.
        ASSERT_EQ(sum, 8192) << "phase " << p;
      }
    }
    // The four banks lie end to end, 0x240 bytes each, so one loop covers them all.
    for (uint32_t offset = 0x4C160; offset < 0x4CA60; offset += 4) {
      ASSERT_EQ(Read(image, offset) >> 16, 0u);  // high halves written 0
    }
  }
}

// The steps and the four banks as programmed, over sizes from enlargement through every reducing
// set to beyond 4.0, judged by fscl_judge.py from the block's description and scipy.
TEST_F(RawProc, FrontScalerSetsJudgedFromOutside) {
  // The judge needs Python with numpy and scipy; a machine without them skips the test instead of
  // failing it.
  if (!judge::Available()) {
    GTEST_SKIP() << "no numpy and scipy for /usr/bin/python3";
  }
  CIspHWRegConfigWexa& image = NewShadow("S");
  CISPRawProcDrvWexa& d = NewDriver(image);
  // Besides the sweep below, these add two enlargements, ratios of 4.0 and 4.5, and an output size
  // of 0.
  std::vector<std::pair<uint16_t, uint16_t>> sizes = {
      {500, 1000}, {800, 1000}, {4000, 1000}, {4500, 1000}, {640, 0}};
  // The sweep runs from ratio 1.0 to 3.2 in steps of 0.025, which makes 89 sizes.
  for (uint16_t in = 1000; in <= 3200; in += 25) {
    sizes.emplace_back(in, 1000);
  }
  std::string json = "{\"items\": [";
  auto bank = [&](uint32_t first) {
    std::string text = "[";
    for (int16_t c : Coefficients(image, first)) {
      text += std::to_string(c) + ",";
    }
    // Overwrites the trailing comma with the closing bracket. This relies on at least one
    // coefficient; on an empty list it would replace the opening bracket.
    text.back() = ']';
    return text;
  };
  for (const auto& [in, out] : sizes) {
    // One driver is reused for all sizes, so each call must replace the steps and banks of the
    // previous one completely.
    d.SetPictureSize(0, 0, in, in, out, out, 0, false);
    json += "{\"in\": " + std::to_string(in) + ", \"out\": " + std::to_string(out) +
            ", \"hStep\": " + std::to_string(Read(image, 0x4CA6C)) +
            ", \"vStep\": " + std::to_string(Read(image, 0x4CA70)) + ", \"yh\": " + bank(0x4C160) +
            ", \"ch\": " + bank(0x4C3A0) + ", \"yv\": " + bank(0x4C5E0) +
            ", \"cv\": " + bank(0x4C820) + "},";
  }
  // The last item's comma becomes the end of the list, as in the banks.
  json.back() = ']';
  json += "}";
  judge::ExpectJudged(__FILE__, "fscl_judge.py", json);
}

TEST_F(RawProc, FrontScalerModeAndCrop) {
  CIspHWRegConfigWexa& image = NewShadow("S");
  CISPRawProcDrvWexa& d = NewDriver(image);
  const struct {
    uint32_t x, y;
    uint16_t inW, inH, outW, outH;
    bool force;
    // Expected value of bits 1 and 2 of the control word. It is 0 only without a crop offset, with
    // equal sizes and without force; each later row breaks one of these conditions.
    uint32_t mode;
  } kCases[] = {{0, 0, 1920, 1080, 1920, 1080, false, 0},
                {2, 0, 1920, 1080, 1920, 1080, false, 1},
                {0, 0, 1920, 1080, 1920, 1080, true, 1},
                {0, 0, 1920, 1080, 1280, 720, false, 1}};
  for (const auto& c : kCases) {
    d.SetPictureSize(c.x, c.y, c.inW, c.inH, c.outW, c.outH, 0, c.force);
    EXPECT_EQ(Read(image, 0x4C154) >> 1 & 3, c.mode);
  }
  // Offsets are cut to 14 bits and stored in the upper half: 0x4001 becomes 1 and 0x7FFF becomes
  // 0x3FFF.
  d.SetPictureSize(0x4001, 0x7FFF, 100, 100, 100, 100, 0, false);
  EXPECT_EQ(Read(image, 0x4CA64), 1u << 16);
  EXPECT_EQ(Read(image, 0x4CA68), 0x3FFFu << 16);
  EXPECT_EQ(Read(image, 0x4CA60) & 0x1FFF1FFF, 100u | 100u << 16);
  // 6 does not fit the two-bit field and arrives as 6 & 3 = 2.
  d.FSCLModeSet(static_cast<eFSCLMode>(6));
  EXPECT_EQ(Read(image, 0x4C154) >> 1 & 3, 2u);
  d.FSCLDotFixEnable(false);
  d.FSCLChromaSuppressEnable(true);
  // Bit 3 is the chroma suppression and bit 4 the dot fix, so 1 means that only the suppression is
  // on.
  EXPECT_EQ(Read(image, 0x4C154) >> 3 & 3, 1u);
}

TEST_F(RawProc, FrontScalerTunedTables) {
  CIspHWRegConfigWexa& image = NewShadow("S");
  CISPRawProcDrvWexa& d = NewDriver(image);
  for (const auto& c : raw_reference::kDotCases) {
    d.FsclProcess(kSensor, 0, 0, 0, 0, 0, c.gain);
    d.FsclApply(false);
    EXPECT_EQ(Read(image, 0x4CA8C), c.limit) << c.gain;
    // The limit is the same in the first and the 33rd word of the table.
    EXPECT_EQ(Read(image, 0x4CA8C + 4 * 32), c.limit);
  }
  EXPECT_EQ(Read(image, 0x4CA74), 2730u);
  // A negative coefficient is stored in 16 bits with the upper half 0: -131 reads as 0xFF7D.
  EXPECT_EQ(Read(image, 0x4CA74 + 4 * 5), static_cast<uint16_t>(-131));

  for (uint32_t i = 0; i < 16; ++i) {
    // Sixteen distinct byte values, so that a tuned coefficient can be told from a fixed one.
    tuning_.fscl.reserved[i] = static_cast<uint8_t>(40 + i);
  }
  // Two bytes, low one first, that must arrive as the 16-bit entry 0x1234.
  tuning_.fscl.reserved[16] = 0x34;
  tuning_.fscl.reserved[17] = 0x12;
  d.FsclProcess(kSensor, 1, 0, 0, 0, 2, 256);
  // The size must be set before FsclApply, because the scaling state decides which coefficients it
  // writes.
  d.SetPictureSize(0, 0, 1920, 1080, 1280, 720, 0, false);  // scaling
  d.FsclApply(true);
  EXPECT_EQ(Read(image, 0x4CB10), 40u);  // the tuned coefficients, not the fixed ones
  EXPECT_EQ(ShadowCopy(image, 77, 1)[0], 0x1234u);
  EXPECT_EQ(Read(image, 0x4CB8C) & 7, 3u);
  d.SetPictureSize(0, 0, 1920, 1080, 1920, 1080, 0, false);  // pass-through
  // The tuning still holds 40 and up, but in pass-through the fixed coefficients are written
  // instead.
  d.FsclApply(true);
  EXPECT_EQ(Read(image, 0x4CB10), 8u);
  EXPECT_EQ(Read(image, 0x4CB10 + 4 * 15), 2u);

  int8_t hf[3][3];
  // With false the call reads: it fills the array from the coefficients in place.
  d.FsclHFCoeffAccess(hf, false);
  EXPECT_EQ(hf[0][0], 64);
  EXPECT_EQ(hf[1][1], -8);
  EXPECT_EQ(ShadowCopy(image, 78, 1)[128], 512u);
  EXPECT_EQ(ShadowCopy(image, 76, 1)[0], 128u);
  EXPECT_EQ(ShadowCopy(image, 79, 1)[31], 512u);
}

TEST_F(RawProc, MbnrAndSbsCases) {
  CIspHWRegConfigWexa& image = NewShadow("S");
  CISPRawProcDrvWexa& d = NewDriver(image);
  // Starts with the bypass bit set, so the check below proves that the setup clears it.
  image.WriteRegValue(0x4CBD0, 1);
  d.MBNRSetup(9, true, true);
  EXPECT_EQ(Read(image, 0x4CBD0) & 0x3FF, 0x386u | 1u << 3);  // level 1, bypass clear
  d.MBNRBypass(true);
  EXPECT_EQ(Read(image, 0x4CBD0) & 1, 1u);
  // Bit 1 of 0x4CC68 is off here and turns on after SBSSetup below; SBSBypass drives bit 0 of the
  // same word.
  EXPECT_EQ(Read(image, 0x4CC68) >> 1 & 1, 0u);

  auto metadata = std::make_unique<sMetaData>();
  metadata->sensorId = kSensor;
  metadata->frameGainA = 256;
  metadata->frameGainB = 512;
  uint16_t invStdA[3] = {4096, 4096, 4096};
  int16_t invStdB[3] = {0, 0, 0};
  const int8_t nf[3] = {0x7F, 2, 3};
  d.MBNRNFCoeffSet(nf, nullptr);
  // The coefficient is cut to six bits: 0x7F becomes 0x3F.
  EXPECT_EQ(Read(image, 0x4CBE0), 0x3Fu);
  d.MBNRBinningModeSet(false, false);
  // A marker value, which shows whether MBNRConfig writes this register at all.
  image.WriteRegValue(0x4CBD8, 0xABCD);
  d.MBNRConfig(metadata.get(), 1, 1, invStdA, invStdB, 1.0f, 0.0f, 0x1FF, 0x2AA, false);
  // Both values are cut to eight bits, the first into the low half and the second into the high
  // half: 0x1FF gives 0xFF and 0x2AA gives 0xAA.
  EXPECT_EQ(Read(image, 0x4CC14), 0x00AA00FFu);
  EXPECT_EQ(Read(image, 0x4CBD8), 0xABCDu);  // mode non-zero: untouched, h 7, g 0
  EXPECT_EQ(Read(image, 0x4CC5C), 0x3Fu << 24 | 7u << 16);
  EXPECT_EQ(Read(image, 0x4CC48), 0x3Fu << 24 | 0x20000u);
  d.MBNRConfig(metadata.get(), 1, 0, invStdA, invStdB, 1.0f, 2.0f, 0, 0, false);
  // With mode 0 the register is written: 4 in the upper half and 0x800 in the lower, the same pair
  // as in 0x4CC54.
  EXPECT_EQ(Read(image, 0x4CBD8), 0x40800u);
  EXPECT_EQ(Read(image, 0x4CC54), 4u << 16 | 0x800u);
  d.MBNRConfig(metadata.get(), 1, 0, invStdA, invStdB, 1.0f, 2.0f, 0, 0, true);
  // The last argument alone changes the result, from 4 and 0x800 to 7 and 0.
  EXPECT_EQ(Read(image, 0x4CBD8), 0x70000u);
  EXPECT_EQ(Read(image, 0x4CC34), 0x02000200u);
  // The inverse-noise table is the calculator's, from the model's deviations.
  const sNoiseTableRequest request{.analogGain = 256, .digitalGain = 256};
  uint32_t std[33];
  noise_.GetStdTableByID(kSensor, request, kNoiseDefaultAxis, 33, std, true);
  float stdF[33];
  for (uint32_t k = 0; k < 33; ++k) {
    // The deviations are fixed point with 16 fraction bits, so 65536 becomes 1.0.
    stdF[k] = static_cast<float>(std[k]) * (1.0f / 65536.0f);
  }
  uint32_t inverse[33];
  // Uses the same invStdA and invStdB as the config calls; with others the tables could not match.
  calculator_.CalcMBNRinvStdMemValue(stdF, inverse, 1, invStdA, invStdB);
  for (uint32_t k = 0; k < 33; ++k) {
    ASSERT_EQ(ShadowCopy(image, 80, 1)[k], inverse[k]) << k;
  }

  d.SBSSetup(false, false, true);
  EXPECT_EQ(Read(image, 0x4CBA8) & 1, 0u);
  EXPECT_EQ(Read(image, 0x4CC68) & 3, 2u);
  EXPECT_EQ(Read(image, 0x4CC80), 32u);
  EXPECT_EQ(ShadowCopy(image, 82, 1)[0], 0x10000u);
  EXPECT_EQ(ShadowCopy(image, 82, 1)[34], 0x800u);
  d.SBSBypass(true);
  EXPECT_EQ(Read(image, 0x4CBA8) & 1, 1u);
  EXPECT_EQ(Read(image, 0x4CC68) & 1, 1u);
}

// Every operation of the driver, over a shadow, checked by the write audit.
TEST_F(RawProc, EveryWriteLandsInACopiedSection) {
  CIspHWRegConfigWexa& image = NewShadow("S");
  auto metadata = std::make_unique<sMetaData>();
  metadata->sensorId = kSensor;
  auto settings = std::make_unique<sRawProcDPCSuleSettings>();
  auto pdc = std::make_unique<PDAF::ISP::PDC>();
  auto pdp = std::make_unique<PDAF::ISP::PDP>();
  // Declared outside the lambda so that the driver outlives the audited run.
  std::unique_ptr<CISPRawProcDrvWexa> owner;
  const audit::sWrites writes = audit::Run(image, [&] {
    // The driver is built inside the run, so that the writes of its construction are audited too.
    owner = std::make_unique<CISPRawProcDrvWexa>("RawProcDrv0", nullptr, &image);
    CISPRawProcDrvWexa& d = *owner;
    const sRawProcIOConfig io{.width = 640, .height = 480, .firstPixel = 1};
    d.SetFirstPixel(static_cast<eFEFirstPixelType>(3));
    d.IOConfig(&io, &io);
    d.SrcFrameSizeSet(640, 480, 640, 480, 1);
    d.CSCBypass(true);
    d.GammaBypass(true);
    const int16_t csc[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    d.CSCCoefficientsSet(csc);
    d.RsmProcLPoutSelect(1);
    d.SLINBypass(true);
    d.FPNRBypass(true);
    sDualRsclCropConfigInfo crop{.inputWidth = 640, .inputHeight = 480, .crop = {}};
    d.DualRsclCropConfig(3, &crop);
    sDualRsclMergeConfigInfo merge{};
    d.DualRsclMergeConfig(true, &merge);
    d.PDCBypass(true, 1);
    // A nonzero address takes the branch that writes the address register; zero would only clear
    // enable bits.
    d.DPCInputStaticTableConfig(64);
    d.DPCOutputConfig(64);
    d.DynamicDPCOutputConfig(true, 64);
    const sRawProcDPCSuleConfig dpc{.word = 0xFFFF};
    d.DPCConfig(&dpc);
    d.DPCConfigSettings(settings.get());
    d.DPCDisable();
    uint32_t slin[257] = {};
    d.SLinMemAccess(static_cast<eColorChannel>(0), slin, 0, 257, true);
    d.SLinOffsetInSet(static_cast<eColorChannel>(1), -5);
    d.ZeroBiasSet(3);
    d.SlinEnable(true);
    d.PDCSetFP(*pdc);
    d.PDPSetParams(*pdp, 1, 2);
    d.PDPBypass(true, 1);
    d.PDPSetBlackLevel(4);
    d.FHSBypass(false, 1);
    d.FHSConfig(640, 320, 0);
    d.WBGGet()->GainSet(static_cast<eColorChannel>(2), 4096);
    d.LSCGet()->Enable(true);
    d.LSCGet()->RegionSet(0, 0, 640, 480);
    d.RNFConfig(true, true, false, false);
    d.RNFBinningModeSet(true, true);
    d.RNFOptCenterSet(320, 240);
    d.RNFRadiusScaleSet(3);
    const uint16_t wb[3] = {6000, 4096, 5000};
    d.RNFProcess(kSensor, false, 128, 0, 256, 512, 256, 256, 0, wb, 0, 0, false, false, 0, false,
                 false, 0, false, false);
    d.RNFBypass(false);
    d.RNFApply(true, 150);
    d.HRBlockInit();
    sHRout hr{};
    hr.enable = 1;
    hr.width = 640;
    hr.height = 480;
    const float gains[3] = {1.5f, 1.0f, 2.0f};
    d.HRParamSet(&hr, 1.0f, gains, 0.9f, 4000, 0.5f, 16, 16);
    // Sized for the soft clip, the longest of the three curves at 325 entries, so one array serves
    // all three calls.
    uint16_t lut[325] = {};
    d.HRrcvLUTSet(lut);
    d.HRInBlendLUTSet(lut);
    d.HRSoftClipLUTSet(lut);
    sHRDConfig hrd{};
    hrd.enable[0] = 1;
    // The two calls differ only in the flag after the first pixel, so that both of its settings
    // are audited.
    d.HRDConfig(&hrd, nullptr, static_cast<eFEFirstPixelType>(0), true, false, false);
    d.HRDConfig(&hrd, nullptr, static_cast<eFEFirstPixelType>(0), false, false, false);
    d.HRDBypass(false);
    d.HRDProcess(metadata.get(), 128);
    const sRVFConfig rvf{.enable = 1, .reserved = 0, .values = {1, 2, 3, 4, 5, 6, 7, 8}};
    d.RVFConfig(&rvf);
    d.RVFBypass(false);
    d.DemosaicInit();
    d.DemosaicBypass(false);
    d.DemosaicRadiusScaleSet(2);
    d.DemosaicOptCenterSet(320, 240);
    uint16_t radial[257] = {};
    d.DemosaicRadialGainsSet(radial);
    d.DemosaicGainAdaptiveSet(0, false, 0, 0, 0, 0, 0, 0, 0, false, false, false, 0, nullptr);
    // A crop offset and a 2:1 reduction keep the scaler out of pass-through for the FsclApply
    // below.
    d.SetPictureSize(4, 4, 640, 480, 320, 240, 0, false);
    d.FsclProcess(kSensor, 0, 0, 0, 0, 0, 512);
    d.FsclApply(true);
    d.FSCLChromaSuppressEnable(true);
    d.FSCLDotFixEnable(true);
    d.FSCLBypass(false);
    d.MBNRBinningModeSet(true, false);
    d.MBNROptCenterSet(320, 240);
    d.MBNRSetup(2, false, false);
    const int8_t nf[3] = {1, 2, 3};
    d.MBNRNFCoeffSet(nf, nf);
    uint16_t a[3] = {4096, 4096, 4096};
    int16_t b[3] = {};
    d.MBNRConfig(metadata.get(), 1, 0, a, b, 1.0f, 1.0f, 1, 2, false);
    d.MBNRBypass(false);
    d.SBSSetup(false, false, true);
    d.SBSBypass(false);
    // Comes last, so that a reset over a fully configured block is audited as well.
    d.Reset();
  });
  audit::ExpectClean(writes, "raw processing");
  // Every table of the block and the four later stages' radial tables.
  for (uint32_t t : {34u, 39u, 45u, 46u, 47u, 38u, 64u, 65u, 66u, 67u, 68u,  69u,  70u,
                     71u, 72u, 74u, 76u, 77u, 78u, 79u, 80u, 81u, 82u, 100u, 104u, 106u}) {
    // A clean audit alone would also pass if a call wrote nothing; this requires each listed table
    // to have been written at least once.
    EXPECT_TRUE(writes.tables.count(t)) << "table " << t;
  }
}

}  // namespace
}  // namespace irisk
