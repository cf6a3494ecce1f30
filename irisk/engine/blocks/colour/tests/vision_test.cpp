// The generation-12 vision drivers over a register shadow.

#include <gtest/gtest.h>

#include <cstring>

#include "irisk/engine/blocks/CISPHueMapDrvWexa.h"
#include "irisk/engine/blocks/colour/CISPVisionStatsDrvWexa.h"
#include "irisk/engine/blocks/colour/tests/colour_fixture.h"
#include "irisk/engine/blocks/tests/write_audit.h"
#include "irisk/regmap/isp_map.h"

namespace irisk {
namespace {

// Checks the vision statistics driver, its two resizers and its key-point detector by calling
// setters and reading back the words they leave in a register shadow. The fixture builds one
// statistics driver over the shadow, and the references are the sub-drivers which that driver
// hands out. Tests often poke a word first, so that the bits a setter must keep can be told from
// those it writes. The last three tests look at the set of words written, at table bounds and at
// construction. GoogleTest makes a new fixture for each test, so register contents do not carry
// over from one to the next.
class VisionDrivers : public ColourBlocks {
 public:
  CISPVisionStatsDrvWexa stats{"VisStatsDrv00", nullptr, &shadow_};
  // Members are initialised in declaration order, so stats must stay above these references, which
  // are bound through its getters.
  CISPVisionResDrvWexa& pipe0 = *stats.Pipe0ResGet();
  CISPVisionResDrvWexa& keyRes = *stats.KeyResGet();
  CISPVisionDetKeyDrvWexa& det = *stats.DetKeyGet();
  // Base of the detector's registers; the key-point test addresses its words relative to it.
  static constexpr uint32_t kD = 0x80020;
};

// The resizers have fixed names, while the detector and the hue map put the parent's name in front
// of their own. The detector and the key resizer belong to the statistics driver, yet their
// registers lie in the key-point section.
TEST_F(VisionDrivers, SubDriversLieWhereTheirBlocksAre) {
  EXPECT_STREQ(pipe0.Name(), "ProcPipe0Res");
  EXPECT_STREQ(keyRes.Name(), "ProcKeyRes");
  EXPECT_STREQ(det.Name(), "VisStatsDrv00DetKey");
  // ASSERT rather than EXPECT, because the next line dereferences the pointer.
  ASSERT_NE(stats.HueMapGet(), nullptr);
  EXPECT_STREQ(stats.HueMapGet()->Name(), "VisStatsDrv00HueMap");
  EXPECT_EQ(stats.SectionId(), regmap::section::kVision0);
  EXPECT_EQ(pipe0.SectionId(), regmap::section::kVision0);
  EXPECT_EQ(keyRes.SectionId(), regmap::section::kKeyPoints);
  EXPECT_EQ(det.SectionId(), regmap::section::kKeyPoints);
}

TEST_F(VisionDrivers, ResizerStepsAndTheirInverses) {
  // Steps are input over output in Q16: 1920 / 960 = 2.0 gives 0x20000, and the inverse 0.5 gives
  // 0x8000. The start of 0.5 is stored as 4, that is in eighths.
  pipe0.SetupRes(0.5f, 0.0f, 1920.0f, 1080.0f, 960, 540);
  const uint32_t r = 0x783E4;
  EXPECT_EQ(Word(r + 0x0C), 4u);
  EXPECT_EQ(Word(r + 0x10), 0u);
  EXPECT_EQ(Word(r + 0x14), 0x20000u);
  EXPECT_EQ(Word(r + 0x18), 0x20000u);
  EXPECT_EQ(Word(r + 0x1C), 0x8000u);
  EXPECT_EQ(Word(r + 0x20), 0x8000u);
  EXPECT_EQ(Word(r + 0x08), 540u << 16 | 960);
  // A zero crop or output size has no ratio: that direction's steps are 0, not infinite.
  const struct {
    float w, h;
    uint32_t outW, outH;
    uint32_t stepX, stepY, inverseX, inverseY;
  } zeros[] = {{0, 0, 960, 540, 0, 0, 0, 0},
               {1920, 1080, 0, 0, 0, 0, 0, 0},
               {0, 1080, 960, 540, 0, 0x20000, 0, 0x8000},
               {1920, 1080, 960, 0, 0x20000, 0, 0x8000, 0}};
  // The two directions are independent: with width 0 and height 1080 to 540, the X words are 0
  // while Y still gets 0x20000 and 0x8000.
  for (const auto& z : zeros) {
    pipe0.SetupRes(0, 0, z.w, z.h, z.outW, z.outH);
    EXPECT_EQ(Word(r + 0x14), z.stepX) << z.w << " x " << z.h << " to " << z.outW;
    EXPECT_EQ(Word(r + 0x18), z.stepY) << z.w << " x " << z.h << " to " << z.outW;
    EXPECT_EQ(Word(r + 0x1C), z.inverseX) << z.w << " x " << z.h << " to " << z.outW;
    EXPECT_EQ(Word(r + 0x20), z.inverseY) << z.w << " x " << z.h << " to " << z.outW;
  }
  // The other resizer is a block of its own.
  uint8_t before[0x24];
  // The snapshot takes in the words up to r + 0x20, so a key resizer call that wrote to pipe 0's
  // block would show in the comparison below.
  std::memcpy(before, shadow_.RegisterSpace() + r, sizeof before);
  // This overload takes ready-made steps and inverses: 83968 is expected unchanged in the step
  // word.
  keyRes.SetupRes(0, 0, 83968, 83968, 51150, 51150, 216, 256);
  keyRes.SetSrcSize(4000, 3000);
  keyRes.Enable(true);
  keyRes.SetResMode(CISPVisionResDrv::_eVisionResMode{1}, CISPVisionResDrv::_eVisionResMode{3});
  EXPECT_EQ(std::memcmp(before, shadow_.RegisterSpace() + r, sizeof before), 0);
  EXPECT_EQ(Word(0x8012C + 0x14), 83968u);
  // Mode 3 sits in bits 4-5 (3 << 4 = 0x30), and bit 0 must be clear after Enable(true).
  EXPECT_EQ(Word(0x8012C) & 0x31, 0x30u);
}

TEST_F(VisionDrivers, StatisticsFields) {
  // Starting from all ones shows which bits are kept, and starting from 0 shows the field widths:
  // 14 bits of width and 13 bits of height from bit 16.
  Poke(0x78000, 0xFFFFFFFF);
  sVisionDrvIOConfig io{};
  io.width = 0xFFFF;
  io.height = 0xFFFF;
  io.depth = 2;
  stats.InputConfig(&io);
  EXPECT_EQ(Word(0x78000), 0xFFFFFFFFu);
  Poke(0x78000, 0);
  stats.InputConfig(&io);
  EXPECT_EQ(Word(0x78000), 0x1FFF3FFFu);
  EXPECT_EQ(Word(0x78004) & 3, 2u);
  stats.PDPEnable(true);
  // The polarity differs: PDPEnable(true) leaves bit 0 clear, MMSEnable(true) leaves it set.
  EXPECT_EQ(Word(0x78034) & 1, 0u);
  stats.MMSEnable(true);
  EXPECT_EQ(Word(0x7840C) & 1, 1u);
  stats.PreProcessingConfig(eVisionDrvPreInputPixType{2}, eVisionDrvPreDownSize{1}, true);
  stats.PreProcessingScaleFactorSet(3, 1);
  EXPECT_EQ(Word(0x781E0) & 0xFFF, 0x719u);
  Poke(0x781E8, 0xFF000000);
  stats.PreProcessingLumaCoeffSet(1, 2, 3);
  // One byte for each coefficient, the first lowest; the top byte keeps its poked 0xFF.
  EXPECT_EQ(Word(0x781E8), 0xFF030201u);
}

TEST_F(VisionDrivers, KeyPointDetectorFields) {
  Poke(kD, 0x40);
  det.KeyDetectionConfig(eDetKeyDrvKeyMode{3}, eDetKeyDrvKeyNonMaxSuppressMode{2}, -1);
  // Mode 3 goes to bits 4-5, and -1 becomes 0xF in the four bits from bit 8. Bit 6 is still set
  // after suppression mode 2.
  EXPECT_EQ(Word(kD), 0x40u | 0x30 | 0xF00);
  det.KeyDetectionConfig(eDetKeyDrvKeyMode{4}, eDetKeyDrvKeyNonMaxSuppressMode{0}, 2);
  // Mode 4 does not fit the two-bit field and leaves the earlier 3 in place, while suppression
  // mode 0 clears bit 6.
  EXPECT_EQ(Word(kD), 0x30u | 0x200);
  det.SetSubSample(eDetKeyDrvDecSubSampFactor{2});
  // Factor 2 appears twice, at bit 17 and at bit 19: 0x40000 + 0x100000 = 0x140000. Factor 4,
  // below, changes nothing.
  EXPECT_EQ(Word(kD) & 0x1E0000, 0x140000u);
  det.SetSubSample(eDetKeyDrvDecSubSampFactor{4});
  EXPECT_EQ(Word(kD) & 0x1E0000, 0x140000u);
  det.SrcFrameSet(0x3FFF, 0x1FFF);
  EXPECT_EQ(Word(kD + 8) & 0x1FFF3FFF, 0x1FFF3FFFu);
  // The frame size goes to two words, one in the detector's registers and one at the start of the
  // section.
  EXPECT_EQ(Word(0x80000) & 0x1FFF3FFF, 0x1FFF3FFFu);
  Poke(kD + 0x110D0, 0x2A);
  det.KeyOutDMAConfig(reinterpret_cast<void*>(uintptr_t{0x12345FFF}));
  // Bits 0-4 keep the poked value (0x0A), and the address supplies the bits from 6 up.
  EXPECT_EQ(Word(kD + 0x110D0), 0x12345FEAu);
  uint16_t thresholds[5][5];
  for (uint32_t r = 0; r < 5; ++r) {
    for (uint32_t c = 0; c < 5; ++c) {
      thresholds[r][c] = static_cast<uint16_t>(10 * r + c);
    }
  }
  det.DetectThresholdSet(thresholds);
  // The registers are laid out column by column: the word at 0x14 * 3 + 4 * 2 holds row 2, column
  // 3 of the array, hence 10 * 2 + 3 = 23 and not 32.
  EXPECT_EQ(Word(kD + 0x1C + 0x14 * 3 + 4 * 2), 23u);
  det.ParedGridRegionSet(1, 2, 3, 4, 0xFF, 6);
  // The fifth argument is cut to seven bits, 0xFF to 0x7F, so that it cannot spill into the sixth,
  // which starts at bit 8.
  EXPECT_EQ(Word(kD + 0x104) & 0x7F7F, 0x067Fu);
  det.DetectRegionSet(0xFFFF, 1, 2, 3);
  EXPECT_EQ(Word(kD + 0x14) & 0x0FFF07FF, 0x000107FFu);
}

TEST_F(VisionDrivers, WritesLandOnCopiedRegistersInsideTheWindow) {
  uint8_t lut[65] = {};
  uint16_t thresholds[5][5] = {};
  sVisionDrvIOConfig io{};
  int keyBuffer = 0;
  // The argument values matter little here, since the checks below are on which words the calls
  // touch.
  const audit::sWrites writes = audit::Run(shadow_, [&] {
    stats.InputConfig(&io);
    stats.PDPEnable(true);
    stats.VNFEnable(true);
    stats.MMSEnable(true);
    stats.PreProcessingScaleFactorSet(1, 1);
    stats.PreProcessingConfig(eVisionDrvPreInputPixType{1}, eVisionDrvPreDownSize{1}, true);
    stats.PreProcessingOffsetSet(1, 2);
    stats.PreProcessingLumaCoeffSet(1, 2, 3);
    stats.GlobalLutConfig(true);
    stats.GlobalLutMemAccess(lut, 0, 64, true);
    stats.SetPipe0SrcFrame(1, 2);
    for (CISPVisionResDrvWexa* res : {&pipe0, &keyRes}) {
      res->SetSrcSize(1, 2);
      res->SetupRes(0.5f, 0.5f, 100, 100, 50, 50);
      res->Enable(true);
      res->SetResMode(CISPVisionResDrv::_eVisionResMode{1}, CISPVisionResDrv::_eVisionResMode{1});
    }
    det.Enable(true);
    det.BypassGlobalLut(true);
    det.KeyDetectionConfig(eDetKeyDrvKeyMode{1}, eDetKeyDrvKeyNonMaxSuppressMode{1}, 3);
    det.SetSubSample(eDetKeyDrvDecSubSampFactor{1});
    det.GlobalLutMemAccess(lut, 0, 65, true);
    det.SrcFrameSet(1, 2);
    det.DetectRegionSet(1, 2, 3, 4);
    det.DetectThresholdSet(thresholds);
    det.KeyOutShiftSet(1);
    det.KeyOutMaxSet(2);
    det.KeyLineMaxSet(3);
    det.KeyOutDMAEnable(true);
    det.KeyOutDMAConfig(&keyBuffer);
    det.ParedGridEnable(true);
    det.ParedGridRegionSet(1, 2, 3, 4, 5, 6);
  });
  audit::ExpectClean(writes, "vision");
  EXPECT_TRUE(writes.words.contains(0x910E0));
  // This is kD + 0x110D0, the word that takes the key output address.
  EXPECT_TRUE(writes.words.contains(0x910F0));
}

TEST_F(VisionDrivers, LookUpTableCountsStopAtTheTable) {
  uint8_t lut[255];
  std::memset(lut, 9, sizeof lut);
  det.GlobalLutMemAccess(lut, 0, 255, true);
  // The request for 255 entries must still fill the table's last one, index 64.
  EXPECT_EQ(Table(regmap::table::kKeyPointGlobalLut)[64], 9u);
  uint8_t back[255];
  std::memset(back, 0xAA, sizeof back);
  stats.GlobalLutMemAccess(back, 0, 255, false);
  // The read stops after 128 entries, so the caller's buffer past them keeps its fill. The zero
  // also shows that this table is separate from the detector's, which was just filled with 9.
  EXPECT_EQ(back[127], 0u);
  EXPECT_EQ(back[128], 0xAAu);
}

TEST_F(VisionDrivers, ConstructionWritesNothing) {
  // Declared outside the lambda so that the driver outlives the audited run and its destruction is
  // not recorded.
  std::unique_ptr<CISPVisionStatsDrvWexa> another;
  const audit::sWrites writes = audit::Run(shadow_, [&] {
    another = std::make_unique<CISPVisionStatsDrvWexa>("VisStatsDrv01", nullptr, &shadow_);
  });
  EXPECT_TRUE(writes.words.empty());
  EXPECT_TRUE(writes.tables.empty());
}

}  // namespace
}  // namespace irisk
