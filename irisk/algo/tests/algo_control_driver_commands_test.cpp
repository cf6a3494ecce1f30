// The commands that program a block driver at once, judged by what lands in the register image
// that the drivers write: the raw-processing driver with its raw scalers and their black-level
// stages, the colour-processing driver, and the face-detection driver, which has no registers of
// its own here and is judged by what it is handed.
#include <gtest/gtest.h>

#include <vector>

#include "irisk/algo/algo_control_cmd_table.h"
#include "irisk/algo/tests/algo_control_rig.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/blocks/CISPBESProcDrvWexa.h"
#include "irisk/engine/blocks/CISPDriver.h"
#include "irisk/engine/blocks/colour/CISPCLRProcDrvWexa.h"
#include "irisk/engine/blocks/colour/clr_registers.h"
#include "irisk/engine/blocks/raw/CISPRawProcDrvWexa.h"
#include "irisk/engine/tests/isp_bench.h"

namespace irisk::testing {
namespace {

// Raw scaler 0's and 1's windows, and inside each the words of the fields these commands reach.
constexpr uint32_t kScaler[2] = {0x3C000, 0x40000};
constexpr uint32_t kZeroBiasWord = 0x008;    // low 16 bits
constexpr uint32_t kDpcControlWord = 0x284;  // bit 0: PDC bypassed
// The black-level stage of a scaler: word 5 + c the gain of colour c, 9 + c and 13 + c its offsets.
constexpr uint32_t kBlackLevelStage = 0x1FC;
constexpr uint32_t BlackLevelWord(uint32_t word) { return kBlackLevelStage + 4 * word; }
// The raw noise filter's control (bit 0 bypass, bits 8-10 radius scale) and optical centre, and
// the MBNR stage's optical centre: x in bits 0-13, y in bits 16-29.
constexpr uint32_t kRnfControl = 0x44034;
constexpr uint32_t kRnfCentre = 0x44050;
constexpr uint32_t kMbnrCentre = 0x4CC10;

struct sShadows {
  sShadows() { CIspHWRegConfigWexa::Init(3, 3); }
  ~sShadows() { CIspHWRegConfigWexa::Destroy(); }
};

/// A face-detection driver that keeps what it was handed and answers fixed map sizes.
class CRecordingFaceDrv : public CISPLOSTRADrv {
 public:
  using CISPLOSTRADrv::CISPLOSTRADrv;
  void SetInputPictureSize(uint16_t width, uint16_t height, sBTRect crop) override {
    inWidth = width;
    inHeight = height;
    inCrop = crop;
  }
  void SetPREOutputSize(uint16_t w, uint16_t h, uint16_t w2, uint16_t h2, uint16_t* a, uint16_t* b,
                        uint16_t* c, uint16_t* d) override {
    outSizes = {w, h, w2, h2};
    *a = 11;
    *b = 12;
    *c = 13;
    *d = 14;
  }
  uint32_t GetPREMapSize() override { return 4321; }
  void GetActualMapSize(uint16_t a, uint16_t b, const sBTRect* region, uint16_t w, uint16_t h,
                        uint16_t w2, uint16_t h2, uint16_t* s0, uint16_t* s1, uint16_t* s2,
                        uint16_t* s3) override {
    querySizes = {a, b, w, h, w2, h2};
    queryRegion = *region;
    *s0 = 21;
    *s1 = 22;
    *s2 = 23;
    *s3 = 24;
  }

  uint16_t inWidth = 0;
  uint16_t inHeight = 0;
  sBTRect inCrop = {};
  std::vector<uint16_t> outSizes;
  std::vector<uint16_t> querySizes;
  sBTRect queryRegion = {};
};

class DriverCommands : public ::testing::Test {
 protected:
  DriverCommands() {
    rig_.algo->Descriptor(0, [&](sAlgoControlChDescr& d) {
      d.rawProcDrv = &raw_;
      d.clrProcDrv = &clr_;
      d.fdDrv = &fd_;
    });
  }
  ~DriverCommands() override {
    rig_.algo->Descriptor(0, [](sAlgoControlChDescr& d) {
      d.rawProcDrv = nullptr;
      d.clrProcDrv = nullptr;
      d.fdDrv = nullptr;
    });
  }

  uint32_t Reg(uint32_t offset) {
    uint32_t value = 0;
    image_.ReadRegValue(offset, value);
    return value;
  }
  void DualRawScalers(bool on) {
    rig_.algo->Descriptor(0, [&](sAlgoControlChDescr& d) { d.dualRsclActive = on ? 1 : 0; });
  }
  const sAlgoControlChDescr& D() { return *rig_.algo->DescriptorGet(0); }

  CAlgoRig rig_{1, 4, {.channels = true}};
  bench::CIspBench bench_{rig_.rig};
  sShadows shadows_;
  CIspHWRegConfigWexa image_{"Image", nullptr, 0, 0};
  CISPRawProcDrvWexa raw_{"RawProcDrv", nullptr, &image_};
  CISPCLRProcDrvWexa clr_{"ClrProcDrv", nullptr, &image_};
  CRecordingFaceDrv fd_{"FDDrv", nullptr};
};

TEST_F(DriverCommands, DefectCorrectionSwitchesRawScalerZerosPDCBypass) {
  CAlgoControl& a = *rig_.algo;
  const uint32_t otherScaler = Reg(kScaler[1] + kDpcControlWord);
  ASSERT_EQ(a.DPCEnable(0, false, true), 0);
  EXPECT_EQ(Reg(kScaler[0] + kDpcControlWord) & 1, 1u);
  EXPECT_EQ(D().DPCEn, 0);
  ASSERT_EQ(a.DPCEnable(0, true, true), 0);
  EXPECT_EQ(Reg(kScaler[0] + kDpcControlWord) & 1, 0u);
  EXPECT_EQ(Reg(kScaler[1] + kDpcControlWord), otherScaler);
}

// A 10-bit level of 64 with white at 1023: levels 4096, range 61440, norm 69905; the stage gets
// the gain 0x100 x 69905 >> 16 = 273 and both offsets -4096 in 17 bits.
TEST_F(DriverCommands, BlackLevelProgramsTheRawScalersBlackLevelStages) {
  CAlgoControl& a = *rig_.algo;
  const uint32_t colour = 2;
  const uint32_t untouched = Reg(kScaler[1] + BlackLevelWord(5 + colour));
  ASSERT_EQ(a.BLCConfig(0, colour, 0x100, 64, 32, 0, 1023, 10), 0);
  EXPECT_EQ(Reg(kScaler[0] + BlackLevelWord(5 + colour)), 273u);
  EXPECT_EQ(Reg(kScaler[0] + BlackLevelWord(9 + colour)), 0x1F000u);
  EXPECT_EQ(Reg(kScaler[0] + BlackLevelWord(13 + colour)), 0x1F800u);  // -(32 << 6)
  EXPECT_EQ(Reg(kScaler[1] + BlackLevelWord(5 + colour)), untouched);  // one scaler in use
  EXPECT_EQ(D().params.blcGain[colour], 4369u);

  DualRawScalers(true);
  ASSERT_EQ(a.BLCConfig(0, 0, 0x200, 64, 64, 0, 1023, 10), 0);
  for (uint32_t base : kScaler) {
    EXPECT_EQ(Reg(base + BlackLevelWord(5)), 546u) << std::hex << base;
    EXPECT_EQ(Reg(base + BlackLevelWord(9)), 0x1F000u) << std::hex << base;
  }
  // A colour or a width that the stage cannot take programs nothing and keeps nothing.
  const uint32_t before = Reg(kScaler[0] + BlackLevelWord(5 + 1));
  for (uint16_t bits : {7, 17}) {
    EXPECT_EQ(a.BLCConfig(0, 1, 0x300, 64, 64, 0, 1023, bits), -1) << bits;
  }
  EXPECT_EQ(a.BLCConfig(0, 4, 0x300, 64, 64, 0, 1023, 10), -1);
  EXPECT_EQ(Reg(kScaler[0] + BlackLevelWord(5 + 1)), before);
  EXPECT_EQ(D().params.blcGain[1], 0u);
}

// A black level of 1024 at 10 bits is 65536 on the 16-bit scale: its offset is -65536 in 17 bits,
// not the 0 that a 16-bit store of the level would give.
TEST_F(DriverCommands, ABlackLevelAtTheTopOfTheScaleKeepsItsOffset) {
  ASSERT_EQ(rig_.algo->BLCConfig(0, 1, 0x100, 1024, 0, 0, 1023, 10), 0);
  EXPECT_EQ(Reg(kScaler[0] + BlackLevelWord(9 + 1)), 0x10000u);
}

TEST_F(DriverCommands, ZeroBiasReachesEachRawScalerInUse) {
  sAlgoControlHalfPairCmd bias = {.channel = 0, .flag = 1, .first = 0x1234};
  ASSERT_EQ(rig_.algo->CmdCall(kAlgoCmdZeroBiasSet, &bias), 0);
  EXPECT_EQ(Reg(kScaler[0] + kZeroBiasWord) & 0xFFFF, 0x1234u);
  EXPECT_NE(Reg(kScaler[1] + kZeroBiasWord) & 0xFFFF, 0x1234u);
  DualRawScalers(true);
  bias.first = 0x0BCD;
  ASSERT_EQ(rig_.algo->CmdCall(kAlgoCmdZeroBiasSet, &bias), 0);
  EXPECT_EQ(Reg(kScaler[0] + kZeroBiasWord) & 0xFFFF, 0x0BCDu);
  EXPECT_EQ(Reg(kScaler[1] + kZeroBiasWord) & 0xFFFF, 0x0BCDu);
  EXPECT_EQ(D().params.zeroBias, 0x0BCD);
}

TEST_F(DriverCommands, TheRawNoiseFiltersSwitchCentreAndRadiusScale) {
  CAlgoControl& a = *rig_.algo;
  ASSERT_EQ(a.RNFEnable(0, false, true), 0);
  EXPECT_EQ(Reg(kRnfControl) & 1, 1u);
  ASSERT_EQ(a.RNFEnable(0, true, true), 0);
  EXPECT_EQ(Reg(kRnfControl) & 1, 0u);
  EXPECT_EQ(D().params.rnfEn, 1);

  ASSERT_EQ(a.RNFOptCenterSet(0, 1000, 700), 0);
  EXPECT_EQ(Reg(kRnfCentre) & 0x3FFF3FFF, 1000u | 700u << 16);
  EXPECT_EQ(Reg(kMbnrCentre) & 0x3FFF3FFF, 1000u | 700u << 16);

  ASSERT_EQ(a.RNFRadiusScaleSet(0, 0x0105), 0);
  EXPECT_EQ(Reg(kRnfControl) >> 8 & 7, 5u);
  EXPECT_EQ(D().params.rnfRadiusScale, 5);
}

TEST_F(DriverCommands, ThumbnailsLocalHistogramAndLtmGridReachTheColourBlock) {
  CAlgoControl& a = *rig_.algo;
  const sCLRProcHITHThumbnailConfig thumbnail = {
      .index = 2, .enable = 1, .generator = 3, .input = 5};
  ASSERT_EQ(a.ThumbnailConfigSet(0, &thumbnail, false), 0);
  const uint32_t word = Reg(clr::kThumbnail + 4 * 2);
  EXPECT_EQ(word & 1, 1u);
  EXPECT_EQ(word >> 8 & 7, 5u);
  EXPECT_EQ(word >> 16 & 3, 3u);
  const sCLRProcHITHThumbnailConfig off = {.index = 2, .enable = 0, .generator = 3, .input = 5};
  ASSERT_EQ(a.ThumbnailConfigSet(0, &off, false), 0);
  EXPECT_EQ(Reg(clr::kThumbnail + 4 * 2) & 1, 0u);
  EXPECT_EQ(D().params.thumbCount, 0);

  // The count of enabled thumbnails follows the switches, not the bytes that carry them.
  struct sStep {
    uint16_t index;
    uint8_t enable;
    int result;
    uint16_t count;
  };
  const sStep steps[] = {{1, 1, 0, 1}, {1, 1, 0, 1}, {1, 2, 0, 1},
                         {2, 1, 0, 2}, {1, 0, 0, 1}, {6, 1, -1, 1}};
  for (const sStep& s : steps) {
    const sCLRProcHITHThumbnailConfig config = {.index = s.index, .enable = s.enable};
    EXPECT_EQ(a.ThumbnailConfigSet(0, &config, false), s.result);
    EXPECT_EQ(D().params.thumbCount, s.count) << s.index << " " << int{s.enable};
  }

  // Factors 8 and 6: their halves plus one, even, and the reciprocal of the cell's 48 pixels.
  sAlgoControlHalfPairCmd downsample = {.channel = 0, .flag = 1, .first = 8, .second = 6};
  ASSERT_EQ(a.CmdCall(kAlgoCmdThumbnailDownsampleSet, &downsample), 0);
  EXPECT_EQ(Reg(clr::kThumbnailFactor), 8u | 6u << 16);
  EXPECT_EQ(Reg(clr::kThumbnailHalfFactor), 4u | 4u << 16);
  EXPECT_EQ(Reg(clr::kThumbnailReciprocal), 4294967296u / 48);

  sAlgoControlLocalHistCmd local = {
      .channel = 0, .flag = 1, .select = 2, .width = 64, .height = 32};
  ASSERT_EQ(a.CmdCall(kAlgoCmdLocalHistConfigSet, &local), 0);
  EXPECT_EQ(Reg(clr::kLocalHist) >> 8 & 7, 2u);
  EXPECT_EQ(Reg(clr::kLocalHistBlock1), 64u | 32u << 16);
  EXPECT_EQ(D().params.localHistSel, 2u);

  // The grid's offsets in 26 bits and its steps as reciprocals in 2^32.
  ASSERT_EQ(a.LTMGridConfig(0, -16, 8, 128, 64, false), 0);
  EXPECT_EQ(Reg(clr::kLtmGridOffsetX) & 0x3FFFFFF, 0x3FFFFF0u);
  EXPECT_EQ(Reg(clr::kLtmGridOffsetY) & 0x3FFFFFF, 8u);
  EXPECT_EQ(Reg(clr::kLtmGridStepX), 1u << 25);
  EXPECT_EQ(Reg(clr::kLtmGridStepY), 1u << 26);

  ASSERT_EQ(a.LTMCompGainConfig(0, 256, 0, false), 0);
  EXPECT_EQ(Reg(clr::kLtmCompGainA), 1u << 24);
  EXPECT_EQ(Reg(clr::kLtmCompGainB), 0u);  // no reciprocal of 0
}

TEST_F(DriverCommands, AGammaWriteFillsTheColourBlocksTableAndTheChannelsCopy) {
  uint16_t curve[kCurveEntries];
  for (unsigned i = 0; i < kCurveEntries; ++i) {
    curve[i] = static_cast<uint16_t>(i * 255);
  }
  ASSERT_EQ(rig_.algo->GammaMemAccess(0, curve, 0, 0, kCurveEntries, true, false), 0);
  const uint32_t* table = image_.TableRecord(regmap::table::kGamma).data;
  EXPECT_EQ(table[1], 255u);
  EXPECT_EQ(table[256], 256u * 255);
  EXPECT_EQ(D().params.gammaTable[256], 256 * 255);
  // A table past the last entry reaches neither.
  curve[0] = 77;
  EXPECT_EQ(rig_.algo->GammaMemAccess(0, curve, 1, 0, kCurveEntries, true, false), -1);
  EXPECT_EQ(table[0], 0u);
  EXPECT_EQ(D().params.gammaTable[1], 255);
  // A part written from an entry on lands there in the channel's copy; a read keeps the copy.
  ASSERT_EQ(rig_.algo->GammaMemAccess(0, curve, 200, 0, 57, true, false), 0);
  EXPECT_EQ(D().params.gammaTable[200], 77);
  EXPECT_EQ(D().params.gammaTable[256], 56 * 255);
  uint16_t back[kCurveEntries] = {};
  ASSERT_EQ(rig_.algo->GammaMemAccess(0, back, 0, 1, 10, false, false), 0);
  EXPECT_EQ(D().params.gammaTable[9], 9 * 255);
}

// The face-detection driver is handed the output size with twice its low 15 bits, and an input
// halved in width (x shifted and made even, the width halved and made even) when asked.
TEST_F(DriverCommands, FaceDetectionSizesAndInputReachTheDriver) {
  CAlgoControl& a = *rig_.algo;
  sAlgoControlHalfPairCmd output = {.channel = 0, .flag = 1, .first = 0x8100, .second = 240};
  ASSERT_EQ(a.CmdCall(kAlgoCmdSetFDOutputSize, &output), 0);
  EXPECT_EQ(fd_.outSizes, (std::vector<uint16_t>{0x8100, 240, 0x200, 480}));
  EXPECT_EQ(D().params.fdMapW, 11);
  EXPECT_EQ(D().params.fdMap2H, 14);
  EXPECT_EQ(D().params.fdPreMapSize, 4321u);

  sAlgoControlFDInputCmd input = {.channel = 0,
                                  .flag = 1,
                                  .width = 1921,
                                  .height = 1080,
                                  .crop = {static_cast<uint32_t>(-3), 5, 1001, 600},
                                  .param = 9,
                                  .half = 1};
  ASSERT_EQ(a.CmdCall(kAlgoCmdSetFDCropRegion, &input), 0);
  EXPECT_EQ(fd_.inWidth, 960);
  EXPECT_EQ(fd_.inHeight, 1080);
  EXPECT_EQ(static_cast<int32_t>(fd_.inCrop.x), -2);
  EXPECT_EQ(fd_.inCrop.y, 5);
  EXPECT_EQ(fd_.inCrop.width, 500u);
  EXPECT_EQ(fd_.inCrop.height, 600u);
  EXPECT_EQ(static_cast<int32_t>(D().params.fdCrop.x), -3);  // the channel keeps the input as given
  input.half = 0;
  ASSERT_EQ(a.CmdCall(kAlgoCmdSetFDCropRegion, &input), 0);
  EXPECT_EQ(fd_.inWidth, 1921);
  EXPECT_EQ(fd_.inCrop.width, 1001u);

  uint16_t sizes[4] = {};
  sAlgoControlFDQueryCmd query = {.channel = 0,
                                  .flag = 1,
                                  .a = 1,
                                  .b = 2,
                                  .region = {0, 0, 640, 480},
                                  .width = 0x8010,
                                  .height = 100,
                                  .sizes = {&sizes[0], &sizes[1], &sizes[2], &sizes[3]}};
  ASSERT_EQ(a.CmdCall(kAlgoCmdQueryFDMapSize, &query), 0);
  EXPECT_EQ(fd_.querySizes, (std::vector<uint16_t>{1, 2, 0x8010, 100, 0x20, 200}));
  EXPECT_EQ(fd_.queryRegion.width, 640u);
  EXPECT_EQ(sizes[3], 24);
  query.sizes[2] = nullptr;  // nowhere to write: refused
  EXPECT_EQ(a.CmdCall(kAlgoCmdQueryFDMapSize, &query), -1);
}

}  // namespace
}  // namespace irisk::testing

namespace irisk::testing {
namespace {

/// A back-end driver whose distortion answers are fixed, and which keeps what it was asked.
class CAnsweringBesDrv : public CISPBESProcDrvWexa {
 public:
  using CISPBESProcDrvWexa::CISPBESProcDrvWexa;
  void GetM3GDCParamters(const sGdcCfg* cfg, sGdcMetaInfo* meta, GDCHeader*, GDCTable*,
                         uint32_t numPass) override {
    askedStrength = cfg->strength;
    passes = numPass;
    asked = *meta;
    meta->validX = 12;
    meta->validY = 8;
    meta->validW = 1256;
    meta->validH = 704;
  }
  void GetMaxGDCStrength(const sGdcCfg*, const sGdcMetaInfo* meta, float* strength) override {
    asked = *meta;
    *strength = 0.5f;
  }

  float askedStrength = 0;
  uint32_t passes = 0;
  sGdcMetaInfo asked = {};
};

// With a distortion configuration the two geometry queries are the back-end driver's answers,
// asked with the scaler's input widened by its margins; channel 2 takes any strength.
TEST(BackEndGeometryQueries, WithADistortionConfigurationTheDriverAnswers) {
  CAlgoRig rig{3, 4, {.channels = true}};
  bench::CIspBench bench{rig.rig};
  sShadows shadows;
  CIspHWRegConfigWexa image{"Image", nullptr, 0, 0};
  CAnsweringBesDrv bes{"BesDrv", nullptr, &image, nullptr};
  for (uint64_t channel : {0, 2}) {
    rig.algo->Descriptor(channel, [&](sAlgoControlChDescr& d) { d.besDrv = &bes; });
  }
  rig.algo->gdcConfig = true;
  CAlgoControl& a = *rig.algo;

  const sAlgoCtrlMaxGDCStrengthGetConfig geometry = {.sensorW = 4032,
                                                     .sensorH = 3024,
                                                     .winX = 16,
                                                     .winY = 8,
                                                     .winW = 4000,
                                                     .winH = 3008,
                                                     .outW = 1920,
                                                     .outH = 1080};
  const struct {
    uint64_t channel;
    float strength;
  } cases[] = {{0, 0.5f}, {2, 1.0f}};
  for (const auto& c : cases) {
    float strength = 0;
    ASSERT_EQ(a.MaxGDCStrengthGet(c.channel, geometry, strength), 0);
    EXPECT_EQ(strength, c.strength) << c.channel;
    EXPECT_EQ(bes.asked.inW, 4032u);
    EXPECT_EQ(bes.asked.inH, 3024u);
  }

  sAlgoCtrlBESOutputValidRectGetConfig valid = {.outW = 1280, .outH = 720, .strength = 40.0f};
  sCIspRect rect = {};
  ASSERT_EQ(a.BESOutputValidRectGet(0, valid, rect), 0);
  EXPECT_EQ(bes.askedStrength, 40.0f);
  EXPECT_EQ(bes.passes, 1u);
  EXPECT_EQ(rect.x, 12u);
  EXPECT_EQ(rect.y, 8u);
  EXPECT_EQ(rect.width, 1256u);
  EXPECT_EQ(rect.height, 704u);

  rig.algo->gdcConfig = false;
  for (uint64_t channel : {0, 2}) {
    rig.algo->Descriptor(channel, [](sAlgoControlChDescr& d) { d.besDrv = nullptr; });
  }
}

}  // namespace
}  // namespace irisk::testing
