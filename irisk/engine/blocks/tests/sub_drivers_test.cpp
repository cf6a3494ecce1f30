// The small sub-drivers, the phase-detection processor, the face-detection 1.4 driver and the
// fusion base, over a register shadow, with the write audit of each.

#include <gtest/gtest.h>

#include "irisk/engine/blocks/CISPFuseProcDrv.h"
#include "irisk/engine/blocks/CISPGOCDrvWexa.h"
#include "irisk/engine/blocks/CISPHueMapDrvWexa.h"
#include "irisk/engine/blocks/CISPLOSTRA1p4Drv.h"
#include "irisk/engine/blocks/CISPLSCDrvWexa.h"
#include "irisk/engine/blocks/CISPPDPDrvWexa.h"
#include "irisk/engine/blocks/register_write.h"
#include "irisk/engine/blocks/tests/write_audit.h"
#include "irisk/engine/tests/register_image_fixture.h"

namespace irisk {
namespace {

using SubDrivers = RegisterImage;

// Gives the address of the register word at a byte offset in the shadow. The tests then index it
// in words, so w[17] of a block at 0x3C1FC is the register at 0x3C1FC + 68.
uint32_t* At(CIspHWRegConfigWexa& image, uint32_t offset) {
  return blocks::SubBlockOf(image, offset);
}

// Accepts numbers past the four channels as well, which the tests of out-of-range channels need.
constexpr eColorChannel Ch(uint32_t c) { return static_cast<eColorChannel>(c); }

TEST_F(SubDrivers, AFieldWriteKeepsTheRestAndWidensTheWindow) {
  CIspHWRegConfigWexa& image = NewShadow("S");
  image.WriteRegValue(0x44284, 0xE000E000);
  // Clears section 27's write window, so that the preparing write above cannot satisfy the window
  // checks below.
  image.UpdatePartVer(27);
  for (int pass = 0; pass < 2; ++pass) {  // the same value twice
    // The field covers bits 4 to 6: 0xF is cut to 7 and lands as 0x70, while the preset 0xE000E000
    // around it must survive.
    blocks::FieldWrite(image, 0x44284, base::Field{.shift = 4, .width = 3}, 0xF);
    EXPECT_EQ(Read(image, 0x44284), 0xE000E070u);
    EXPECT_LE(image.SectionRecord(27).dirtyLow, 0x44284u);
    EXPECT_GE(image.SectionRecord(27).dirtyHigh, 0x44284u);
  }
  // The third argument is the mask of old bits to keep and the fourth is merged in uncut, so bit
  // 16 of 0x12345 reaches the register although it lies in the kept half.
  blocks::RegModify(image, 0x446B8, 0xFFFF0000,
                    0x12345);  // bits beyond the kept mask are the caller's
  EXPECT_EQ(Read(image, 0x446B8), 0x12345u);
  EXPECT_EQ(image.SectionRecord(27).dirtyHigh, 0x446B8u);
  // A sub-driver given its shadow widens the window too.
  image.UpdatePartVer(24);
  CISPGOCDrvWexa goc("BLC", nullptr, At(image, 0x3C1FC), &image);
  // For channel 0 the low clip goes to word 17 and the high clip to word 21. The window's bounds
  // are the byte offsets of the first and last word written, both inclusive.
  goc.ClipsSet(Ch(0), 1, 2);
  EXPECT_EQ(image.SectionRecord(24).dirtyLow, 0x3C1FCu + 17 * 4);
  EXPECT_EQ(image.SectionRecord(24).dirtyHigh, 0x3C1FCu + 21 * 4);
}

TEST_F(SubDrivers, WritesToATablesPortOrALiveBankTakeTheImagesOwnRoad) {
  CIspHWRegConfigWexa& image = NewShadow("S");
  uint32_t table = 0;
  // Picks the first table that has a single copy and may be written. The loop has no bound of its
  // own and relies on the map holding such a table.
  while (kMemTables[table].copies != 1 || kMemTables[table].writeExcluded != 0) {
    ++table;
  }
  const uint32_t port = kMemTables[table].port;
  // The control word's index, set through a field write, places the data port's next word.
  blocks::RegModify(image, port, 0, 2);
  // Each write to the data port stores at the current index and then advances it: 0xABCD goes to
  // word 2, 0x1234 to word 3, and the control word ends at 4.
  blocks::RegWrite(image, port + 4, 0xABCD);
  blocks::RegWrite(image, port + 4, 0x1234);
  EXPECT_EQ(ShadowCopy(image, table, 1)[2], 0xABCDu);
  EXPECT_EQ(ShadowCopy(image, table, 1)[3], 0x1234u);
  EXPECT_EQ(blocks::RegRead(image, port) & 0xFFFF, 4u);
  // A live bank is written where it lies.
  blocks::FieldWrite(Live(0), 0x44284, base::Field{.shift = 4, .width = 3}, 5);
  EXPECT_EQ(Read(Live(0), 0x44284) >> 4 & 7, 5u);
}

TEST_F(SubDrivers, GainOffsetClipWordsAndTheirEdges) {
  CIspHWRegConfigWexa& image = NewShadow("S");
  uint32_t* w = At(image, 0x3C1FC);  // raw scaler 0's black level
  CISPGOCDrvWexa goc("BLC", nullptr, w);
  w[0] = 0xFFFFFFFE;
  // Bit 0 is a disable bit, so Enable(false) sets it and Enable(true) clears it.
  goc.Enable(false);
  EXPECT_EQ(w[0], 0xFFFFFFFFu);
  goc.Enable(true);
  EXPECT_EQ(w[0], 0xFFFFFFFEu);  // only bit 0 changes

  // Starting from ones shows that bits 13 to 15 and 29 to 31 of both corner words are preserved.
  w[3] = w[4] = 0xFFFFFFFF;
  goc.RegionSet(1, 2, 9000, 300);  // 9000 is cut to 13 bits
  EXPECT_EQ(w[3], 0xE000E000u | 1 | 2 << 16);
  EXPECT_EQ(w[4], 0xE000E000u | (9000 & 0x1FFF) | 300 << 16);
  sBTRect r{};
  goc.RegionGet(&r);
  EXPECT_EQ(r.x, 1u);
  // Sizes are the end corner minus the start corner, without adding one: 300 - 2 = 298.
  EXPECT_EQ(r.height, 298u);

  goc.GainSet(Ch(2), 0x1234);
  // The shift shares word 5 + channel with the gain. It is three bits wide from bit 20, so 0xF
  // becomes 7, and the gain set before it must remain.
  goc.GainShiftSet(Ch(2), 0xF);
  EXPECT_EQ(w[7], 0x1234u | 7u << 20);
  uint16_t gains[4];
  goc.GainGet(gains);
  EXPECT_EQ(gains[2], 0x1234);

  // Offsets are 17-bit two's complement values, in words 9 + channel and 13 + channel. -65536 is
  // the lowest that fits and becomes 0x10000; 0x3FFFF loses its top bit.
  goc.OffsetsSet(Ch(1), static_cast<uint32_t>(-65536), 0x3FFFF);
  EXPECT_EQ(w[10], 0x10000u);
  EXPECT_EQ(w[14], 0x1FFFFu);

  // The low clip comes back sign-extended from 17 bits, so 0x1FFFF reads as -1. The high clip
  // comes back as 16 bits, so 0x1DEFF reads as 0xDEFF.
  goc.ClipsSet(Ch(3), 0x1FFFF, 0x1DEFF);
  uint32_t low = 0, high = 0;
  goc.ClipsGet(Ch(3), low, high);
  EXPECT_EQ(static_cast<int32_t>(low), -1);
  EXPECT_EQ(high, 0xDEFFu);

  // The counters are 22 bits wide, low ones from word 25 and high ones from word 29. Bit 22, set
  // in w[30], must not show in the count.
  w[25] = 0xFFFFFFFF;
  w[30] = 0x00400001;
  EXPECT_EQ(goc.GetLowCount(Ch(0)), 0x3FFFFFu);
  EXPECT_EQ(goc.GetHighCount(Ch(1)), 1u);
}

TEST_F(SubDrivers, AChannelBeyondTheFourWritesNothing) {
  CIspHWRegConfigWexa& image = NewShadow("S");
  CISPGOCDrvWexa goc("WBG", nullptr, At(image, 0x445B0));
  // The driver holds only a word pointer, not the image, so its writes widen no window and the
  // window check is left off.
  const audit::sWrites writes = audit::Run(
      image,
      [&] {
        goc.GainSet(Ch(4), 1);
        goc.GainShiftSet(Ch(7), 1);
        goc.OffsetsSet(Ch(4), 1, 1);
        goc.ClipsSet(Ch(100), 1, 1);
      },
      audit::eWindow::kNotChecked);
  EXPECT_TRUE(writes.words.empty());
  EXPECT_TRUE(writes.tables.empty());
  // For a bad channel the getter leaves the caller's variables as they were, whereas a count reads
  // as 0.
  uint32_t low = 5, high = 6;
  goc.ClipsGet(Ch(4), low, high);
  EXPECT_EQ(low, 5u);
  EXPECT_EQ(goc.GetLowCount(Ch(4)), 0u);
}

TEST_F(SubDrivers, LensShadingWords) {
  CIspHWRegConfigWexa& image = NewShadow("S");
  uint32_t* w = At(image, 0x44530);
  CISPLSCDrvWexa lsc("LSC", nullptr, w);
  w[0] = 0x10;
  lsc.Enable(false);
  EXPECT_EQ(w[0], 0x11u);
  lsc.Enable(true);
  EXPECT_EQ(w[0], 0x10u);
  w[3] = w[4] = 0xFFFFFFFF;
  lsc.RegionSet(4, 5, 6, 7);  // whole words: the reserved bits go
  EXPECT_EQ(w[3], 4u | 5u << 16);
  EXPECT_EQ(w[4], 6u | 7u << 16);
  // Only the low two bits of the type are stored: 6 & 3 = 2.
  lsc.ConfigFirstPix(static_cast<eFEFirstPixelType>(6));
  EXPECT_EQ(w[5], 2u);
  lsc.GridIntervalSet(0xDEADBEEF, 7);
  EXPECT_EQ(w[6], 0xDEADBEEFu);
  // Both spacings are cut to two bits, so 7 becomes 3 and 5 becomes 1, one in each half of the
  // word.
  lsc.GridSpacingSet(7, 5);
  EXPECT_EQ(w[8], 3u | 1u << 16);
  // The first offset is 29 bits wide, hence 0x1FFFFFFF.
  lsc.GridOffsetSet(0xFFFFFFFF, 1);
  EXPECT_EQ(w[9], 0x1FFFFFFFu);
  EXPECT_EQ(w[10], 1u);
}

TEST_F(SubDrivers, HueMapConfigRoundsAndSaturates) {
  CIspHWRegConfigWexa& image = NewShadow("S");
  uint32_t* w = At(image, 0x8000);
  CISPHueMapDrvWexa hue("HueMap", nullptr, w);
  EXPECT_EQ(hue.Reset(), 0);
  w[11] = 0xFFFFFFFE;
  // Here bit 0 enables when set, the reverse of the gain/offset/clip and lens shading blocks.
  hue.Enable(true);
  EXPECT_EQ(w[11], 0xFFFFFFFFu);
  hue.SetSrcSize(640, 480);
  EXPECT_EQ(w[0] & 0x1FFF1FFF, 640u | 480u << 16);

  // The 0xABCD in the upper halves must survive, because Config replaces just the lower 16 bits of
  // these words.
  w[16] = w[17] = w[25] = 0xABCD0000;
  float v[3] = {0.0f, 3.0f, 0.5f};
  // Words 16 to 18 take 1024 / v[i], word 24 takes v[2] x 16384 and word 25 takes the first
  // argument x 1024, so 2.5 gives 2560. The -1 is stored as 0xFFFF in word 15.
  hue.Config(2.5f, v, 17, -1, 3);
  EXPECT_EQ(w[16], 0xABCDFFFFu);    // 1024 / 0 saturates; the low half is kept
  EXPECT_EQ(w[17] & 0xFFFF, 341u);  // 1024 / 3
  EXPECT_EQ(w[18] & 0xFFFF, 2048u);
  EXPECT_EQ(w[24] & 0xFFFF, 8192u);  // 0.5 x 16384
  EXPECT_EQ(w[25], 0xABCD0000u | 2560u);
  EXPECT_EQ(w[14] & 0xFFFF, 17u);
  EXPECT_EQ(w[15] & 0xFFFF, 0xFFFFu);
  EXPECT_EQ(w[11] & 0x13E7E, 0x2002u | 3u << 3);
  EXPECT_EQ(w[13] & 7, 7u);

  w[12] = 0xFFFFFFFF;
  w[30] = 0xFFFFFFFF;
  // Turning it off clears the low four bits of word 12, yet words 30 and 35 still receive their
  // fixed values.
  hue.MCConfig(false);
  EXPECT_EQ(w[12] & 0x0707000F, 0x07070000u);
  EXPECT_EQ(w[30], 0xE0FF0000u | 0x040050CFu);
  EXPECT_EQ(w[35] & 0xFFFF, 0x39B5u);
  hue.MCConfig(true);
  EXPECT_EQ(w[12] & 0xF, 0xFu);
}

TEST_F(SubDrivers, EverySubDriverWriteLandsInACopiedSection) {
  CIspHWRegConfigWexa& image = NewShadow("S");
  struct {
    uint32_t offset;
  } kGocs[] = {{0x3C1FC}, {0x401FC}, {0x445B0}, {0x20250},
               {0x30C50}, {0x209A8}, {0x68240}, {0x68368}};
  for (const auto& g : kGocs) {
    CISPGOCDrvWexa goc("GOC", nullptr, At(image, g.offset));
    const auto writes = audit::Run(
        image,
        [&] {
          // Enable(true) clears a bit, which changes nothing over zeros. The audit's second pass,
          // over ones, is what brings word 0 into the count.
          goc.Enable(true);
          goc.RegionSet(1, 1, 9, 9);
          for (uint32_t c = 0; c < 4; ++c) {
            goc.GainSet(Ch(c), 1);
            goc.GainShiftSet(Ch(c), 1);
            goc.OffsetsSet(Ch(c), 1, 1);
            goc.ClipsSet(Ch(c), 1, 1);
          }
        },
        audit::eWindow::kNotChecked);
    audit::ExpectClean(writes, "gain/offset/clip");
    EXPECT_EQ(writes.words.size(), 23u);  // words 0, 3, 4 and 5-24
  }
  for (uint32_t offset : {0x44530u, 0x20A30u, 0x30A30u}) {
    CISPLSCDrvWexa lsc("LSC", nullptr, At(image, offset));
    audit::ExpectClean(audit::Run(
                           image,
                           [&] {
                             lsc.Enable(true);
                             lsc.RegionSet(1, 1, 9, 9);
                             lsc.ConfigFirstPix(static_cast<eFEFirstPixelType>(1));
                             lsc.GridIntervalSet(1, 1);
                             lsc.GridOffsetSet(1, 1);
                             lsc.GridSpacingSet(1, 1);
                           },
                           audit::eWindow::kNotChecked),
                       "lens shading");
  }
  CISPHueMapDrvWexa hue("HueMap", nullptr, At(image, 0x8000));
  float v[3] = {1, 2, 3};
  audit::ExpectClean(audit::Run(
                         image,
                         [&] {
                           hue.Enable(true);
                           hue.SetSrcSize(64, 48);
                           hue.Config(1, v, 1, 2, 1);
                           hue.MCConfig(true);
                         },
                         audit::eWindow::kNotChecked),
                     "hue map");
}

TEST_F(SubDrivers, PhaseDetectionProcessor) {
  CIspHWRegConfigWexa& image = NewShadow("S");
  auto record = std::make_unique<PDAF::ISP::PDP>();
  record->control = 0x81;
  for (uint32_t e = 0; e < 16; ++e) {
    record->layoutOrigin[e] = (100 + e) | (200 + e) << 16;
    record->layoutControl[e] = 0x1000 + e;
  }
  record->layoutOrigin[15] = 8190 | 3 << 16;
  record->tableStep[2] = 77;
  // Numbers the four tables of 289 gains consecutively from 1, so that a misplaced word can be
  // recognized by its value.
  for (uint32_t n = 0; n < 1156; ++n) {
    (&record->gainTable[0][0])[n] = n + 1;
  }
  CISPPDPDrvWexa pdp("PDP", nullptr, &image, 24, 0x3C108);
  // This driver is given the image itself, so the window check stays on, unlike for the drivers
  // built on a bare pointer.
  const auto writes = audit::Run(image, [&] {
    // The offsets 5 and 7 are added to each origin's x and y in words 25 to 40. Entry 0 becomes
    // 105 and 207; in entry 15, 8190 + 5 = 8195 wraps at 13 bits to 3.
    pdp.PDPSetParams(*record, 5, 7);
    pdp.PDPBypass(true);
    pdp.PDPSetBlackLevel(5);
  });
  audit::ExpectClean(writes, "PDP");
  EXPECT_EQ(writes.tables, std::set<uint32_t>{38});
  EXPECT_EQ(Read(image, 0x3C108 + 4 * 25),
            0xE000E000u | 105u | 207u << 16);                             // the audit ends on ones
  EXPECT_EQ(Read(image, 0x3C108 + 4 * 40) & 0x1FFF1FFF, 3u | 10u << 16);  // 8190 + 5 wraps
  EXPECT_EQ(Read(image, 0x3C108 + 4 * 9), 0x1000u);
  EXPECT_EQ(Read(image, 0x3C108 + 4 * 59), 77u);
  EXPECT_TRUE(pdp.IsPDPBypass());
  EXPECT_EQ(Read(image, 0x3C108 + 4) & 0x1FFFF, 0x1FFFBu);  // -5 in 17 bits
  EXPECT_EQ(Read(image, 0x3C108 + 8) & 0x1FFFF, 5u);
  // The record's four tables of 289 lie 0x400 words apart in the block's table, as the hardware
  // and the front-end driver keep them; the words between them are zero.
  const uint32_t* table = ShadowCopy(image, 38, 1);
  // For t = 3 the first word, at 0xC00, holds 868 and the last, at 0xC00 + 288, holds 1156.
  for (uint32_t t = 0; t < 4; ++t) {
    EXPECT_EQ(table[0x400 * t], 289 * t + 1) << t;
    EXPECT_EQ(table[0x400 * t + 288], 289 * t + 289) << t;
    EXPECT_EQ(table[0x400 * t + 289], 0u) << t;
  }

  // A block the table list does not know: registers, but no table.
  CISPPDPDrvWexa other("PDP", nullptr, &image, 44, 0x78000 + 0x100);
  const auto noTable = audit::Run(image, [&] { other.PDPSetParams(*record, 0, 0); });
  EXPECT_TRUE(noTable.tables.empty());
  EXPECT_FALSE(noTable.words.empty());
}

TEST_F(SubDrivers, FaceDetectionOnePointFourAnswersEmpty) {
  // Built on null pointers, so each call here has to answer without touching a register.
  CISPLOSTRA1p4Drv fd("FDDrv0", nullptr, nullptr);
  EXPECT_EQ(fd.Reset(), 0);
  EXPECT_EQ(fd.GetTMEMapSize(), 24576u);
  EXPECT_EQ(fd.GetPREMapSize(), 0u);
  uint16_t a = 0, b = 0, c = 0, d = 9;
  fd.SetPREOutputSize(1, 2, 3, 4, &a, &b, &c, &d);
  fd.GetActualMapSize(1, 2, nullptr, 0, 0, 0, 0, &a, &b, &c, &d);
  EXPECT_EQ(a + b + c, 0);
  // The fourth size keeps its 9 through both calls.
  EXPECT_EQ(d, 9);
  uint32_t x = 3, y = 4;
  uint16_t z = 5;
  bool f = true;
  fd.ComputePREMapsInfo(&x, &y, &z, &f);
  // The sum 3 + 4 + 5 shows that the outputs were left alone.
  EXPECT_EQ(x + y + z, 12u);
  EXPECT_EQ(fd.GetFVAR(), 0u);
}

TEST_F(SubDrivers, TheFusionBaseChangesNothing) {
  CIspHWRegConfigWexa& image = NewShadow("S");
  CISPFuseProcDrv fuse("FuseProcDrv0", nullptr);
  const auto writes = audit::Run(image, [&] {
    // The audit performs the action once per fill, so Reset must return 0 both times.
    EXPECT_EQ(fuse.Reset(), 0);
    fuse.SetSrcSize(640, 480);
    fuse.MsFuseBypass(false);
    fuse.FuseBypass(false);
    fuse.SBSBypass(false);
    // Null arguments must be accepted by both calls.
    fuse.FuseProcInit(nullptr);
    fuse.FuseProcProcess(nullptr, nullptr);
  });
  EXPECT_TRUE(writes.words.empty());
  EXPECT_TRUE(writes.tables.empty());
}

}  // namespace
}  // namespace irisk
