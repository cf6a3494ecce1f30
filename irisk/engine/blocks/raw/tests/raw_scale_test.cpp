// The raw scaler driver over a register shadow: the edge cases of its registers and the write
// audit of everything it writes.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "irisk/engine/blocks/CISPGOCDrvWexa.h"
#include "irisk/engine/blocks/raw/CISPRawScaleDrvWexa.h"
#include "irisk/engine/blocks/tests/write_audit.h"
#include "irisk/engine/tests/register_image_fixture.h"
#include "irisk/records/dpc_records.h"
#include "irisk/records/pdaf_isp.h"

namespace irisk {
namespace {

using RawScale = RegisterImage;

// Drives the raw scaler driver over an in-memory register image and judges it by what the image
// holds afterwards. The usual path is to plant a value with WriteRegValue, call one setter and
// Read the word back, which shows the bits written as well as the bits kept. audit::Run wraps a
// call and returns the words and tables it wrote, so it can also prove that nothing was written.
// Registers are reached through the window address given at construction, yet some calls also
// write words below both windows, such as 0x4010 and 0x8000. Steps within a test share one image,
// so their order counts.
constexpr eColorChannel Ch(uint32_t c) { return static_cast<eColorChannel>(c); }

TEST_F(RawScale, RegisterCases) {
  CIspHWRegConfigWexa& image = NewShadow("S");
  CISPRawScaleDrvWexa s0("RSCL0", nullptr, &image, 26, 0x3C000);
  CISPRawScaleDrvWexa s1("RSCL1", nullptr, &image, 26, 0x40000);
  EXPECT_EQ(s0.Instance(), 0u);
  EXPECT_EQ(s1.Instance(), 1u);
  EXPECT_EQ(Read(image, 0x3C284) & 0x38, 0x38u);  // Reset at construction

  // Height goes into the upper half and width into the lower: 3000 is 0xBB8 and 4000 is 0xFA0. The
  // same pair must appear at 0x4010, a word that MergeConfig overwrites further down.
  s1.SetSrcSize(4000, 3000);
  EXPECT_EQ(Read(image, 0x40000) & 0x1FFF1FFF, 0x0BB80FA0u);
  EXPECT_EQ(Read(image, 0x4010) & 0x1FFF1FFF, 0x0BB80FA0u);

  // Address 0 clears bits 1 and 2 of the control word and leaves the old address alone. A real
  // address sets both bits and replaces only bits 2 to 27, so 0x12345678 becomes 0x10001000.
  image.WriteRegValue(0x3C290, 0x12345678);
  s0.DPCInputStaticTableConfig(0);
  EXPECT_EQ(Read(image, 0x3C284) & 6, 0u);
  EXPECT_EQ(Read(image, 0x3C290), 0x12345678u);
  s0.DPCInputStaticTableConfig(0x1000);
  EXPECT_EQ(Read(image, 0x3C284) & 6, 6u);
  EXPECT_EQ(Read(image, 0x3C290), (0x12345678u & 0xF0000003) | 0x1000);

  image.WriteRegValue(0x3C284, 0x11);
  EXPECT_FALSE(s0.IsDPCEnabled());  // bypassed, whatever bit 4 holds
  image.WriteRegValue(0x3C284, 0x10);
  EXPECT_TRUE(s0.IsDPCEnabled());
  image.WriteRegValue(0x3C284, 0x2000);
  EXPECT_TRUE(s0.IsFPCEnabled());

  // The step is input over output in 16.16 fixed point, so 3000 to 1500 gives 0x20000, and an
  // output of 0 gives 0 instead of a division.
  s0.FHSConfig(3000, 1500);
  EXPECT_EQ(Read(image, 0x3CA00), 0x20000u);
  s0.FHSConfig(3000, 0);
  EXPECT_EQ(Read(image, 0x3CA00), 0u);
  // 40000 x 131072 is 5242880000, above the 32-bit limit of 4294967296. The quotient is taken at
  // double scale and halved after adding 1, which rounds to nearest: 2621440, or 40.0.
  s0.FHSConfig(40000, 1000);  // past 32 bits in the product
  EXPECT_EQ(Read(image, 0x3CA00), (40000ull * 131072 / 1000 + 1) / 2);
  EXPECT_EQ(Read(image, 0x3C9E8), 1000u);
  EXPECT_EQ(Read(image, 0x3C998 + 20 * 3 + 8), 0xFC00u);

  // The planted values make a stray write visible. The two MergeConfig calls differ in both flags,
  // so they pin these two combinations and not the effect of either flag alone.
  image.WriteRegValue(0x8000, 0xAAAA);
  image.WriteRegValue(0x4008, 0x5555);
  const auto writes = audit::Run(image, [&] { s1.MergeConfig(false, 1, 2, 3, 4, true); });
  EXPECT_EQ(writes.words, std::set<uint32_t>{0x8000});
  EXPECT_EQ(Read(image, 0x8000), 1u);
  // 0x2001 loses bit 13 and arrives as 1, so an oversized first value cannot spill into its
  // neighbour in the upper half.
  s1.MergeConfig(true, 0x2001, 5, 6, 7, false);
  EXPECT_EQ(Read(image, 0x4008), 1u | 5u << 16);
  EXPECT_EQ(Read(image, 0x4010), 6u | 7u << 16);
  EXPECT_EQ(Read(image, 0x8000), 6u);

  // The offset is signed and its field is 17 bits wide: -1 must read 0x1FFFF, with no sign bits
  // above it.
  s0.SLinOffsetInSet(Ch(2), -1);
  EXPECT_EQ(Read(image, 0x3C04C), 0x1FFFFu);
  // A channel that the stage does not have (the host names it) writes nothing.
  EXPECT_TRUE(audit::Run(image, [&] { s0.SLinOffsetInSet(Ch(4), -1); }).words.empty());
  s0.ZeroBiasSet(0x1234);
  EXPECT_EQ(Read(image, 0x3C008) & 0xFFFF, 0x1234u);

  // 8195 is 0x2003 and keeps only its low 13 bits, 3. The source width below is wider than that,
  // since 0x3FFF passes whole.
  s0.CropConfig(true, 8192 + 3, 4, 5, 6);
  EXPECT_EQ(Read(image, 0x3CA50), 3u);
  EXPECT_EQ(Read(image, 0x3CA60), 1u);
  s0.SetCropSrcSize(0x3FFF, 0x1FFF);
  EXPECT_EQ(Read(image, 0x3CA4C), 0x1FFF3FFFu);

  // An all-ones word over a cleared register shows which bits DPCConfig passes on: 0x00380FFD,
  // that is bits 0, 2 to 11 and 19 to 21. Bit 1 stays out of it.
  sRawProcDPCSuleConfig dpc{.word = 0xFFFFFFFF};
  image.WriteRegValue(0x3C284, 0);
  s0.DPCConfig(&dpc);
  EXPECT_EQ(Read(image, 0x3C284), ~0xFFC7F002u & 0xFFFFFFFF);
  // Bits 1, 4, 5, 9 to 11 and 20 must be clear afterwards. Bit 4 is the one that IsDPCEnabled
  // tests.
  s0.DPCDisable();
  EXPECT_EQ(Read(image, 0x3C284) & ~0xFFEFF1CDu, 0u);
}

TEST_F(RawScale, DefectSettingsAndFocusPixels) {
  CIspHWRegConfigWexa& image = NewShadow("S");
  CISPRawScaleDrvWexa s1("RSCL1", nullptr, &image, 26, 0x40000);
  auto settings = std::make_unique<sRawProcDPCSuleSettings>();
  // Table 56 takes threshold2, which differs by channel, while table 60 takes threshold6, which is
  // the same for all four. Only the first can show which channel was written last.
  for (uint32_t c = 0; c < 4; ++c) {
    for (uint32_t k = 0; k < 33; ++k) {
      settings->threshold2[c][k] = static_cast<uint16_t>(100 * c + k);
      settings->threshold6[c][k] = static_cast<uint16_t>(7000 + k);
    }
  }
  settings->maxEdge[1] = 0xA;
  settings->maxCorner[1] = 0x3;
  settings->tuningMode[1] = 0x5;
  // The last coefficient of the fourth channel's second half: byte 1806 of the record.
  settings->correction[3][1][11] = static_cast<int16_t>(0xFABC);
  settings->modes[0] = 1;
  settings->modes[1] = 2;
  settings->modes[2] = 3;
  settings->level = 16;
  const auto writes = audit::Run(image, [&] { s1.DPCConfigSettings(settings.get()); });
  audit::ExpectClean(writes, "DPCConfigSettings");
  EXPECT_EQ(writes.tables, (std::set<uint32_t>{54, 55, 56, 57, 58, 59, 60}));
  EXPECT_EQ(ShadowCopy(image, 56, 1)[32], 300u + 32u);  // channel 3 was written last
  EXPECT_EQ(ShadowCopy(image, 60, 1)[5], 7005u);
  EXPECT_EQ(Read(image, 0x40418 + 4), 0x3u | 0xAu << 4 | 0x5u << 8);
  // Each channel takes 96 bytes, two halves of twelve 4-byte words, so element 11 of the second
  // half lies at 48 + 44. The negative 0xFABC is cut to its low 12 bits.
  EXPECT_EQ(Read(image, 0x40298 + 96 * 3 + 48 + 44), 0xABCu);
  // The modes are not packed in index order: modes[1] is lowest, modes[2] starts at bit 4 and
  // modes[0] at bit 8.
  EXPECT_EQ(Read(image, 0x40464), 2u | 3u << 4 | 1u << 8);
  // The level word sits among the defect tables' ports; it is a register of its own, and a copy
  // of the section into a bank takes it as written.
  image.ResetTableCfg(25);
  uint32_t level;
  std::memcpy(&level, image.RegisterSpace() + 0x40440, 4);
  // The level fills both low bytes: 16 x 257 is 0x1010.
  EXPECT_EQ(level, 16u * 257u);

  auto pdc = std::make_unique<PDAF::ISP::PDC>();
  pdc->fpx.flags = 7;
  pdc->fpc.control = 0xFFFFFFFF;
  // Numbering the 16 rows of 81 entries in sequence makes a wrong row length or order show up in
  // the flat table copy.
  for (uint32_t i = 0; i < 1296; ++i) {
    pdc->fpx.crosstalk[i / 81][i % 81] = i;
  }
  pdc->fpc.kernel[3][24] = 99;
  pdc->fpc.blendFactor = 1435;
  pdc->fpc.spare[4] = 1442;
  const auto pdcWrites = audit::Run(image, [&] { s1.PDCSetFP(*pdc); });
  audit::ExpectClean(pdcWrites, "PDCSetFP");
  EXPECT_EQ(pdcWrites.tables, (std::set<uint32_t>{61, 62}));
  EXPECT_EQ(ShadowCopy(image, 61, 1)[1295], 1295u);
  // Kernel [3][24] is word 3 x 25 + 24 = 99, the last one before the blend factor at 0x408E8.
  EXPECT_EQ(Read(image, 0x40758 + 4 * 99), 99u);
  EXPECT_EQ(Read(image, 0x408E8), 1435u);
  EXPECT_EQ(Read(image, 0x40934), 1442u);
  // These bits, 12 to 18 and 22 to 25, do not overlap the ones DPCConfig fills in the same
  // register, so the two calls must each keep the other's fields.
  EXPECT_EQ(Read(image, 0x40284) & ~0xFC380FFFu, ~0xFC380FFFu & 0x03C7F000u);
  EXPECT_EQ(Read(image, 0x40288) & ~0xFFCC01BCu, ~0xFFCC01BCu);
}

TEST_F(RawScale, AWindowWithoutTablesWritesNoTable) {
  CIspHWRegConfigWexa& image = NewShadow("S");
  CISPRawScaleDrvWexa known("RSCL0", nullptr, &image, 26, 0x3C000);
  CISPRawScaleDrvWexa other("RSCLX", nullptr, &image, 26, 0x50000);
  // The array has exactly 257 entries, so the later count of 1000 would also read past its end if
  // the driver did not stop.
  uint32_t slin[257] = {1};
  EXPECT_TRUE(
      audit::Run(image, [&] { other.SLinMemAccess(Ch(0), slin, 0, 257, true); }).tables.empty());
  // A count beyond the table stops at its end.
  const auto writes = audit::Run(image, [&] { known.SLinMemAccess(Ch(0), slin, 0, 1000, true); });
  EXPECT_EQ(writes.tables, std::set<uint32_t>{34});
}

TEST_F(RawScale, EveryWriteLandsInACopiedSection) {
  CIspHWRegConfigWexa& image = NewShadow("S");
  auto pdc = std::make_unique<PDAF::ISP::PDC>();
  auto settings = std::make_unique<sRawProcDPCSuleSettings>();
  auto pdp = std::make_unique<PDAF::ISP::PDP>();
  for (uint64_t window : {0x3C000u, 0x40000u}) {
    std::unique_ptr<CISPRawScaleDrvWexa> s;
    const auto writes = audit::Run(image, [&] {
      // Constructing inside the audited call brings the constructor's own register reset under the
      // audit too.
      s = std::make_unique<CISPRawScaleDrvWexa>("RSCL", nullptr, &image, 26, window);
      const sRawProcIOConfig io{.width = 640, .height = 480, .firstPixel = 2};
      s->IOConfig(&io, &io);
      s->SetSrcSize(640, 480);
      s->SetCropSrcSize(640, 480);
      s->CropConfig(true, 1, 2, 3, 4);
      s->MergeConfig(true, 1, 2, 3, 4, false);
      s->ZeroBiasSet(1);
      s->SLINBypass(true);
      s->SlinEnable(true);
      s->FPNRBypass(true);
      s->SLinOffsetInSet(Ch(3), 5);
      uint32_t slin[257] = {};
      s->SLinMemAccess(Ch(0), slin, 0, 257, true);
      s->PDCBypass(true);
      s->DPCDisable();
      // A nonzero address is needed here, because 0 skips the address write and would leave it
      // unaudited.
      s->DPCInputStaticTableConfig(64);
      s->DPCOutputConfig(64);
      s->DynamicDPCOutputConfig(true, 64);
      const sRawProcDPCSuleConfig dpc{.word = 0x12345};
      s->DPCConfig(&dpc);
      s->DPCConfigSettings(settings.get());
      s->PDCSetFP(*pdc);
      s->PDPSetParams(*pdp, 1, 1);
      s->PDPBypass(false);
      s->PDPSetBlackLevel(3);
      s->FHSBypass(true);
      s->FHSConfig(1000, 500);
      for (uint32_t c = 0; c < 4; ++c) {
        s->BLCGet()->ClipsSet(Ch(c), 1, 2);
      }
    });
    audit::ExpectClean(writes, "raw scaler");
  }
}

}  // namespace
}  // namespace irisk
