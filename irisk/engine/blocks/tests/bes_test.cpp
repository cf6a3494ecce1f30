// The back-end scaler driver over a register shadow: the write audit of its construction, reset
// and setters; the edges of its scaler, pyramid and DMA operations; the micro-controllers on the
// bench's third bank; the warp and distortion computations. The numbers of the mesh, the radial
// table, the command buffers and the scaler banks are judged by bes_judge.py, which recomputes
// them with numpy and scipy from the formulas, apart from this code.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "irisk/engine/CISPLogicalDMA.h"
#include "irisk/engine/CISPLogicalDMAManagerWexa.h"
#include "irisk/engine/blocks/CISPBESProcDrvWexa.h"
#include "irisk/engine/blocks/bes_data.h"
#include "irisk/engine/blocks/tests/outside_judge.h"
#include "irisk/engine/blocks/tests/write_audit.h"
#include "irisk/engine/tests/register_image_fixture.h"
#include "irisk/records/coefficients/AlgoMisc.h"
#include "irisk/regmap/isp_map.h"
#include "irisk/services/CPowerControlService.h"

// This program supplies small micro-controller programs in place of the build's empty ones, so
// that the loads can be seen.
namespace irisk::bes_data {
namespace {
// The words differ in each position and between the two programs, so a read of one word tells both
// which program was loaded and whether its order was kept: word 2 of this one is 0xA3 and word 1
// of the other is 0xB2.
constexpr uint32_t kWarp[] = {0xA1, 0xA2, 0xA3};
constexpr uint32_t kSensor[] = {0xB1, 0xB2};
}  // namespace
// The span refers to an array of static storage, so it stays valid for each later load, including
// those after a suspend or a power loss.
std::span<const uint32_t> WarpProgram() { return kWarp; }
std::span<const uint32_t> SensorProgram() { return kSensor; }
}  // namespace irisk::bes_data

namespace irisk {
namespace {

// Each case gets its own shadow, its own coefficient singleton and one driver built without a DMA
// manager. Cases that need DMA channels or a second user of the micro-controllers build a further
// driver themselves on the same shadow.
class BesDriver : public RegisterImage {
 protected:
  BesDriver() : image_(NewShadow("Shadow")) {
    AlgoMisc::CreateInstance();
    // The fourth argument is the DMA manager. Null here means that the driver gets no channels,
    // which the case on ignored DMA operations relies on.
    driver_ = std::make_unique<CISPBESProcDrvWexa>("BESProcDrv00", nullptr, &image_, nullptr);
  }
  ~BesDriver() override {
    // The driver goes before the singleton that supplies its coefficients, and the static pointer
    // is cleared so that the next case does not see a deleted instance.
    driver_.reset();
    delete AlgoMisc::mpInstance;
    AlgoMisc::mpInstance = nullptr;
  }
  uint32_t Word(uint32_t offset) { return Read(image_, offset); }
  void Set(uint32_t offset, uint32_t value) { image_.WriteRegValue(offset, value); }
  // A coefficient table holds 72 values, one in the low half of each 32-bit word. The cast drops
  // the upper half and restores the sign, so 0x0000FFFF reads as -1. A table spans 72 * 4 = 0x120
  // bytes, which is the distance between neighbouring tables of a scaler.
  std::vector<int16_t> Table(uint32_t offset) {
    std::vector<int16_t> t(72);
    for (uint32_t n = 0; n < 72; ++n) {
      t[n] = static_cast<int16_t>(Word(offset + 4 * n));
    }
    return t;
  }
  // Takes an absolute address, unlike the bank's Write, to which the cases pass an offset from
  // sim::ThirdBank::base().
  uint32_t Control(uint64_t address) { return bench_.third.Peek(address); }

  CIspHWRegConfigWexa& image_;
  std::unique_ptr<CISPBESProcDrvWexa> driver_;
};

TEST_F(BesDriver, EveryWriteLandsOnACopiedFieldInsideItsWindow) {
  CISPBESProcDrvWexa& d = *driver_;
  uint32_t lut[35] = {1, 2, 3};
  int16_t coeffs[72] = {};
  const audit::sWrites writes = audit::Run(image_, [&] {
    // Building and destroying another driver inside the audited run brings construction into the
    // audit. The fixture's driver is still alive, so this destructor is not the last one and
    // leaves the micro-controllers running.
    auto made = std::make_unique<CISPBESProcDrvWexa>("BESProcDrv01", nullptr, &image_, nullptr);
    made.reset();
    d.Reset();
    // Index 2 is a scaler that this block does not have; it goes through the same setters so that
    // its handling is audited as well.
    for (uint32_t s : {0u, 1u, 2u}) {
      // The arguments are wider than the fields that take them, so a value stored without its mask
      // would spill into neighbouring bits and show up in the audit.
      d.SetScalerCropStart(0xFFFFFFFF, 0x12345, s);
      d.SetSrcSize(0xFFFF, 0xFFFF, s);
      d.SetDDAStep(0xFFFFFFFF, 1, s);
      d.SetOutputPictureSizeFormat(4000, 3000, 1000, 700, 8, 4, 1, 1, static_cast<uint8_t>(s), true,
                                   0, 0x10, s == 1);
      d.EnableScaler(true, s);
      d.SetScalerVertNumTap(8, s);
      d.ScalerCoeffYHorzAccess(coeffs, s, true);
      d.ScalerCoeffYVertAccess(coeffs, s, true);
      d.ScalerCoeffCHHorzAccess(coeffs, s, true);
      d.ScalerCoeffCHVertAccess(coeffs, s, true);
      d.SetupWarpConfig(9, 9, 9, 15, 7, 9, 9, s, 3, 9, 7, 3);
      d.SetBesProcTileConfig(static_cast<uint8_t>(s), true, true, true);
      d.ConfigInputSource(s, 4);
    }
    d.SetWarpConfig(0xFFFFFFFF);
    d.SetAuxPyrProcSrcSize(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF);
    d.AuxPyrProcInputConfig(true, true, 1);
    d.AuxPyrProcAINormLutAccess(lut, true);
    d.AuxPyrProcSBMEnable(false);
    d.AuxPyrProcHDRMaskEnable(true);
    d.SetAuxPyrProcConfig(true, false, 5, 1);
  });
  audit::ExpectClean(writes, "back-end scaler");
  // An audit that recorded nothing would also count as clean, so one word each of scaler 0, scaler
  // 1, the pyramid and the warp setting must be among the recorded ones.
  EXPECT_TRUE(writes.words.count(0x64000) && writes.words.count(0x70498) &&
              writes.words.count(0x7406C) && writes.words.count(0x644E8))
      << "the audit saw the writes";
  // The comparison is exact: a write to a table of another index fails here, and so does a run
  // that writes none.
  EXPECT_EQ(writes.tables, std::set<uint32_t>{132});
}

TEST_F(BesDriver, ScalerSizesStepsAndFormatsAtTheirEdges) {
  CISPBESProcDrvWexa& d = *driver_;
  struct sCase {
    const char* what;
    uint16_t inW, inH, outW, outH, extra;
    uint32_t format, dmaFormat;
    uint8_t scaler;
    // ddaX is the rounded ratio before the cap of 4.0 and the check applies the cap; ddaY is
    // compared as it stands.
    uint32_t config, outSize, ddaX, ddaY;  // config: the format bits, 1-4 or 1-5
  };
  // A step is input size * 65536 / output size, rounded to nearest: 1000 to 3 gives 21845333 =
  // 0x14D5555, and 999 to 1000 gives 65470.46, stored as 65470 = 0xFFBE. The extra lines raise the
  // stored height alone, so 500 lines plus 3 store 503 while the vertical step stays 0x10000.
  // 40000 * 65536 no longer fits a signed 32-bit integer.
  const sCase cases[] = {
      {"output width 0 skips the division", 1000, 500, 0, 250, 0, 4, 0x14, 0, 0x1E, 250u << 16, 0,
       0x20000},
      {"eight times wider is capped at 4.0", 8000, 500, 1000, 500, 3, 5, 0x10, 0, 0x1A,
       1000 | 503u << 16, 0x40000, 0x10000},
      {"rounded to nearest", 1000, 999, 3, 1000, 0, 3, 0x10, 1, 0x10, 3 | 1000u << 16, 0x14D5555,
       0xFFBE},
      {"sixteen-bit sizes need 64-bit steps", 40000, 60000, 20000, 30000, 0, 3, 0x10, 1, 0x10,
       (20000 & 0x1FFF) | (30000 & 0x1FFF) << 16, 0x20000, 0x20000},
      {"scaler 1 puts the DMA format at bit 3", 640, 480, 320, 240, 0, 6, 0x15, 1, 0x3A,
       320 | 240u << 16, 0x20000, 0x20000},
  };
  for (const sCase& c : cases) {
    // Bits 1 to 5 start at 0 and the others at 1, so format bits that get set and neighbours that
    // get cleared are both visible.
    Set(0x64000, 0xFFFFFFC1);
    Set(0x70000, 0xFFFFFFC1);
    const uint32_t base = c.scaler == 0 ? 0x64000 : 0x70000;
    const uint32_t dda = c.scaler == 0 ? 0x644F0 : 0x70010;
    const uint32_t ddaY = c.scaler == 0 ? 0x644F8 : 0x70018;
    // Width and height are fields of 13 bits, at bits 0 and 16. The ones placed just above each of
    // them must survive, which is why 20000 is expected as 20000 & 0x1FFF = 3616.
    Set(base + 8, 0xE000E000);
    d.SetOutputPictureSizeFormat(c.inW, c.inH, c.outW, c.outH, c.extra, c.format, 1, 1, c.scaler,
                                 true, 0, c.dmaFormat, false);
    // The format field is four bits wide on scaler 0 (mask 0x1E) and five bits wide on scaler 1
    // (mask 0x3E), both starting at bit 1.
    EXPECT_EQ(Word(base) & (c.scaler == 0 ? 0x1Eu : 0x3Eu), c.config) << c.what;
    EXPECT_EQ(Word(base + 8), 0xE000E000 | c.outSize) << c.what;
    // The cap turns the 0x14D5555 of the 1000 to 3 case into 0x40000, which is 4.0 with 16
    // fraction bits.
    EXPECT_EQ(Word(dda), std::min<uint32_t>(c.ddaX, 0x40000)) << c.what;
    EXPECT_EQ(Word(ddaY), c.ddaY) << c.what;
    // On scaler 1 bits 6 to 11 hold the tap codes. The codes for eight taps are all ones, so this
    // mask holds even where they were written again.
    EXPECT_EQ(Word(base) & 0xFFFFFF00, 0xFFFFFF00) << "untouched bits kept: " << c.what;
  }
  // Scaler 0 takes no one-plane output: every register stays.
  std::vector<uint32_t> before;
  // A copy of the scaler 0 registers from 0x64000 up to 0x6450C is taken first, so that a refused
  // call can be shown to change none of them, not just the format word.
  for (uint32_t o = 0x64000; o < 0x64510; o += 4) {
    before.push_back(Word(o));
  }
  d.SetOutputPictureSizeFormat(1000, 1000, 500, 500, 0, 2, 1, 1, 0, true, 0, 0x10, false);
  d.SetOutputPictureSizeFormat(1000, 1000, 500, 500, 0, 0, 1, 1, 0, true, 0, 0x10, false);
  for (uint32_t o = 0x64000, n = 0; o < 0x64510; o += 4, ++n) {
    EXPECT_EQ(Word(o), before[n]) << std::hex << o;
  }
  // Crop starts lose their fraction and keep bits 30-31; other scalers write nothing.
  Set(0x644EC, 0xC000FFFF);
  Set(0x70014, 0x0000FFFF);
  // The start is cut to 14 bits and placed at bit 16: 0x7ABC & 0x3FFF = 0x3ABC. The ones preset in
  // the low half are the fraction, which has to end as 0.
  d.SetScalerCropStart(0x7ABC, 3, 0);
  d.SetScalerCropStart(1, 0x4001, 1);
  EXPECT_EQ(Word(0x644EC), 0xC0000000 | 0x3ABCu << 16);
  EXPECT_EQ(Word(0x70014), 0x0001u << 16);
  d.SetScalerCropStart(5, 5, 2);
  // Steps set directly are cut to 24 bits, 0x1234567 to 0x234567, and are not capped at 4.0 as
  // those derived from picture sizes are.
  d.SetDDAStep(0x1234567, 0x89ABCDE, 1);
  EXPECT_EQ(Word(0x70010), 0x234567u);
  EXPECT_EQ(Word(0x70018), 0x9ABCDEu);
  // Tap codes, and the warp word of scaler 0 only.
  d.SetScalerVertNumTap(3, 1);
  // A tap count is stored as the count minus one in two fields of three bits, at bits 6 and 9, so
  // 3 taps give 2 in both.
  EXPECT_EQ(Word(0x70000) >> 6 & 0x3F, 2u | 2u << 3);
  d.SetupWarpConfig(0, 0, 0, 9, 6, 0, 0, 1, 1, 0, 3, 1);
  // The warp set-up writes the same two tap fields, so the code 2 from the call before is replaced
  // by 1. Whichever of the two calls comes last decides the taps.
  EXPECT_EQ(Word(0x70000) >> 6 & 0x3F, 1u | 1u << 3);
  d.SetWarpConfig(0x12345678);
  EXPECT_EQ(d.GetWarpConfig(), 0x12345678u);
}

TEST_F(BesDriver, CoefficientTablesFollowTheRatioAndSkipAnUnchangedHorizontalSet) {
  CISPBESProcDrvWexa& d = *driver_;
  int8_t sel = 0;
  // Filters are chosen by the step in 16.16 form. 1500 to 1000 is 1.5 = 0x18000 and 1000 to 500 is
  // 2.0 = 0x20000; with half as many chroma lines the vertical chroma ratio doubles to 4.0 =
  // 0x40000.
  const int16_t* h = AlgoMisc::mpInstance->GetBESCoeffs(0x18000, sel);
  const int16_t* v = AlgoMisc::mpInstance->GetBESCoeffs(0x20000, sel);
  const int16_t* chroma = AlgoMisc::mpInstance->GetBESCoeffs(0x40000, sel);
  // Planar 4:2:0 output: chroma vertical takes the set of twice the ratio.
  d.SetOutputPictureSizeFormat(1500, 1000, 1000, 500, 0, 4, 0, 0, 1, true, 0, 0x10, false);
  // The tables of a scaler lie in the order luma horizontal, luma vertical, chroma horizontal,
  // chroma vertical. Both horizontal ones take the same set, since here just the vertical chroma
  // ratio differs.
  EXPECT_EQ(Table(0x7001C), std::vector<int16_t>(h, h + 72));
  EXPECT_EQ(Table(0x7025C), std::vector<int16_t>(h, h + 72));
  EXPECT_EQ(Table(0x7013C), std::vector<int16_t>(v, v + 72));
  EXPECT_EQ(Table(0x7037C), std::vector<int16_t>(chroma, chroma + 72));
  EXPECT_EQ(Word(0x70000) >> 6 & 0x3F, 7u | 7u << 3) << "eight taps";
  // The same horizontal ratio leaves the horizontal tables; the vertical ones are rewritten.
  Set(0x7001C, 0x5555);
  // Marks in the first entries tell a rewritten table from a skipped one, which equal contents
  // could not do.
  Set(0x7013C, 0x5555);
  Set(0x7037C, 0x5555);
  // The sizes are the same as before, but the DMA format is now 0x14 and the last argument asks
  // for four vertical taps. The vertical tables therefore change although neither ratio did.
  d.SetOutputPictureSizeFormat(1500, 1000, 1000, 500, 0, 4, 0, 0, 1, true, 0, 0x14, true);
  EXPECT_EQ(Word(0x7001C), 0x5555u);
  // The four-tap set also fills a whole table of 72 entries, so the table length does not depend
  // on the tap count.
  const int16_t* v4 = AlgoMisc::mpInstance->GetBESCoeffs4Taps(0x20000, sel);
  EXPECT_EQ(Table(0x7013C), std::vector<int16_t>(v4, v4 + 72));
  EXPECT_EQ(Table(0x7037C), std::vector<int16_t>(v4, v4 + 72)) << "format 0x14: chroma as luma";
  EXPECT_EQ(Word(0x70000) >> 6 & 0x3F, 2u | 2u << 3) << "four taps";
  // A reset forgets the choices.
  d.Reset();
  // Reset leaves the tables of scaler 1 alone, so the 0x5555 mark is still in its first entry. If
  // the driver still remembered ratio 1.5 as loaded, it would skip the horizontal table and the
  // mark would stay.
  d.SetOutputPictureSizeFormat(1500, 1000, 1000, 500, 0, 4, 0, 0, 1, true, 0, 0x14, false);
  EXPECT_EQ(Table(0x7001C), std::vector<int16_t>(h, h + 72));
  // Access reads the low half of each word and writes the upper half 0.
  int16_t buffer[72];
  for (int n = 0; n < 72; ++n) {
    // Negative values show the handling of the sign: entry 1 is -1 and must be stored as 0xFFFF,
    // not as 0xFFFFFFFF, and still read back as -1.
    buffer[n] = static_cast<int16_t>(-n);
  }
  d.ScalerCoeffCHVertAccess(buffer, 0, true);
  EXPECT_EQ(Word(0x64370 + 4), 0xFFFFu);
  int16_t back[72] = {};
  d.ScalerCoeffCHVertAccess(back, 0, false);
  EXPECT_EQ(std::memcmp(back, buffer, sizeof back), 0);
  // Taking the log empties it, so the message found next belongs to the call on scaler 2.
  vrm::CNativeRig::LogTake();
  d.ScalerCoeffYHorzAccess(buffer, 2, true);
  EXPECT_NE(vrm::CNativeRig::LogTake().find(
                "ScalerCoeffYHorzAccess(): Scaler 2 is not supported in Wexa's BES."),
            std::string::npos);
}

// A reset, whatever the block held, leaves the state in which the set-up leaves an unscaled
// channel with distortion correction and the pyramid off, and touches no register of another
// section or of scaler 1 but its bypass.
TEST_F(BesDriver, AResetPutsTheBlockBackAsTheSetUpLeavesIt) {
  CISPBESProcDrvWexa& d = *driver_;
  // The cases below fill the raw register memory directly, which sets all words at once without
  // going through the driver's field writes.
  uint8_t* space = image_.RegisterSpace();
  // What the set-up's own calls leave, on a shadow of zeros: an unscaled 1920 x 1080 output on
  // scaler 0 without GDC, and the pyramid off.
  std::memset(space, 0, regmap::kRegisterSpaceBytes);
  d.Reset();
  // The format call loads the 1.0 filters and steps that a reset on its own is later expected to
  // produce. It also writes an output size, which a reset leaves at 0, so the size words are
  // checked apart from this comparison.
  d.SetOutputPictureSizeFormat(1920, 1080, 1920, 1080, 0, 4, 0, 0, 0, true, 0, 0x14, false);
  d.SetupWarpConfig(0, 0, 0, 7, 1, 0, 0, 0, 1, 0, 0, 0);
  d.AuxPyrProcSBMEnable(false);
  d.AuxPyrProcHDRMaskEnable(false);
  d.AuxPyrProcInputConfig(false, false, 0);
  d.SetAuxPyrProcConfig(false, false, 0, true);
  // The snapshot has to be taken before the memory is filled with ones, as both states share one
  // shadow.
  const uint32_t pyramid[] = {Word(0x74000), Word(0x74034), Word(0x74054), Word(0x7406C)};
  const std::vector<int16_t> tables[] = {Table(0x64010), Table(0x64130), Table(0x64250),
                                         Table(0x64370)};
  const uint32_t steps[] = {Word(0x644F0), Word(0x644F8)};
  const uint32_t warp = Word(0x644E8);

  // The same reset over a block that a stream has left full of ones.
  std::memset(space, 0xFF, regmap::kRegisterSpaceBytes);
  // Starting from ones shows which fields a reset really clears. Over zeros a forgotten field
  // would look the same as a cleared one.
  d.Reset();
  EXPECT_EQ((std::vector<uint32_t>{Word(0x74000), Word(0x74034), Word(0x74054), Word(0x7406C)}),
            std::vector<uint32_t>(pyramid, pyramid + 4));
  EXPECT_EQ(pyramid[0], 0x5u);
  int8_t selection = -1;
  const int16_t* unscaled = AlgoMisc::mpInstance->GetBESCoeffs(0x10000, selection);
  for (uint32_t n = 0; n < 4; ++n) {
    // Ties the snapshot to the set for ratio 1.0 itself; comparing the two states with each other
    // would also succeed if both were wrong in the same way.
    EXPECT_EQ(tables[n], std::vector<int16_t>(unscaled, unscaled + 72))
        << "the set-up's table " << n;
    EXPECT_EQ(Table(0x64010 + 0x120 * n), tables[n]) << "table " << n;
  }
  EXPECT_EQ(Word(0x644F0), steps[0]);
  EXPECT_EQ(Word(0x644F8), steps[1]);
  EXPECT_EQ(steps[0], 0x10000u) << "1.0";
  EXPECT_EQ(Word(0x644E8), warp);
  for (uint32_t offset : {0x64004u, 0x64008u, 0x644ECu, 0x644F4u, 0x64504u, 0x74004u, 0x74008u}) {
    EXPECT_EQ(Word(offset), 0u) << std::hex << offset << ": no stream yet";
  }
  EXPECT_EQ(Word(0x64000) & 1, 1u) << "scaler 0 off";
  // The bypass bit was already 1 from the fill, so this line shows that the rest of the word is
  // kept. That the bypass is written at all follows from the audit further down, which finds
  // section 37 among the written ones.
  EXPECT_EQ(Word(0x70000), 0xFFFFFFFFu) << "scaler 1: only its bypass, which was set";
  // Scaler 0's DMA channels are off; the words that the hardware writes and the channels that
  // copies leave out keep what they held.
  for (uint32_t offset : {0x94738u, 0x94868u, 0x94E24u, 0x94EDCu, 0x94F40u}) {
    EXPECT_EQ(Word(offset), 0u) << std::hex << offset;
  }
  for (uint32_t offset : {0x94E7Cu, 0x94ED8u, 0x94798u, 0x94804u}) {
    EXPECT_EQ(Word(offset), 0xFFFFFFFFu) << std::hex << offset;
  }

  // What a reset writes, in a shadow of zeros and one of ones.
  const audit::sWrites writes = audit::Run(image_, [&] { d.Reset(); });
  audit::ExpectClean(writes, "reset");
  std::set<uint32_t> sections;
  for (uint32_t offset : writes.words) {
    const regmap::sIspSegment* segment = audit::SegmentOf(offset);
    ASSERT_NE(segment, nullptr);
    sections.insert(segment->section);
    // Inside 0x70000 to 0x70FFF the first word is the sole one that a reset may write. A driver
    // reset must not disturb the other settings of scaler 1.
    EXPECT_TRUE(offset < 0x70000 || offset > 0x70FFF || offset == 0x70000) << std::hex << offset;
  }
  EXPECT_EQ(sections, (std::set<uint32_t>{36, 37, 39})) << "37 only for scaler 1's bypass";
  // The sum is 447 words, of which 4 * 72 = 288 are the filter tables of scaler 0. A register
  // added to or dropped from the reset needs this sum changed with it.
  EXPECT_EQ(writes.words.size(), 2u + 4 * 72 + 6 + 6 + 143 + 2) << "rows and both bypasses";
}

TEST_F(BesDriver, PyramidWordsAndInputSelects) {
  CISPBESProcDrvWexa& d = *driver_;
  Set(0x74000, 0);
  d.SetAuxPyrProcConfig(true, false, 3, 1);
  d.AuxPyrProcInputConfig(true, false, 3);
  // The two calls share this word and each must keep the bits of the other; together they give
  // 0x17.
  EXPECT_EQ(Word(0x74000), 0x1u | 0x4 | 0x10 | 0x2);
  EXPECT_EQ(Word(0x74054) & 1, 0u);
  EXPECT_EQ(Word(0x7406C) & 0xC01, 1u << 10) << "(3 + 2) mod 4 = 1";
  d.SetAuxPyrProcConfig(true, true, 1, 0);
  // For 1 the field at bits 10 and 11 is 0, not the (1 + 2) mod 4 = 3 that the rule for 3 would
  // give. For 4 the rule holds again: (4 + 2) mod 4 = 2, as checked below.
  EXPECT_EQ(Word(0x7406C) & 0xC01, 1u);
  d.SetAuxPyrProcConfig(false, true, 4, 0);
  // Bit 0 of this word has the opposite sense of the first argument: 0 after the calls with true,
  // 1 after the one with false.
  EXPECT_EQ(Word(0x74054) & 1, 1u);
  EXPECT_EQ(Word(0x7406C) & 0xC01, 1u | 2u << 10);
  d.AuxPyrProcHDRMaskEnable(true);
  // The mask is switched in two registers, bit 3 here and bit 9 of 0x7406C, and both have to
  // follow the one call.
  EXPECT_EQ(Word(0x74054) & 8, 8u);
  EXPECT_EQ(Word(0x7406C) & 0x200, 0x200u);
  d.AuxPyrProcSBMEnable(true);
  // Enabling clears the bit, so a 1 here means off.
  EXPECT_EQ(Word(0x74034) & 1, 0u);
  // The sizes are cut to 13 bits: 0x2001 becomes 1 and 0x3FFF becomes 0x1FFF.
  d.SetAuxPyrProcSrcSize(0x2001, 5, 6, 0x3FFF);
  EXPECT_EQ(Word(0x74004), 1u | 5u << 16);
  EXPECT_EQ(Word(0x74008), 6u | 0x1FFFu << 16);
  uint32_t lut[35];
  for (uint32_t n = 0; n < 35; ++n) {
    // Different values per entry let the comparison catch a table that is shifted or written in
    // part, and the zeroed read buffer shows that the read really delivers.
    lut[n] = 1000 + n;
  }
  d.AuxPyrProcAINormLutAccess(lut, true);
  uint32_t back[35] = {};
  d.AuxPyrProcAINormLutAccess(back, false);
  EXPECT_EQ(std::memcmp(back, lut, sizeof lut), 0);
  const uint32_t scaler1 = regmap::kPipeSelectRegisters[22];
  // Sources 3 and 5 each follow one with a nonzero select, so their expected 0 proves that the
  // register is written again, not left at 15 or 47.
  for (const auto& [source, value] : {std::pair{0u, 15u}, {3u, 0u}, {4u, 47u}, {5u, 0u}}) {
    d.ConfigInputSource(1, source);
    EXPECT_EQ(Word(scaler1), value) << source;
  }
}

TEST_F(BesDriver, DmaChannelsTakeTheirSizesAddressesAndEnables) {
  CISPLogicalDMAManagerWexa manager("DMAManager", nullptr);
  // Declared after the manager, so it is destroyed before it and its channel pointers do not
  // outlive the channels' owner.
  CISPBESProcDrvWexa d("IspBesProcDrv", nullptr, &image_, &manager);
  const auto settings = [&](uint32_t id) -> sCISPLogicalDMASettings& {
    // Looks up the channel object that the manager created for an id, the same one that the driver
    // holds. A setter's effect is thus read from the channel's settings, not from registers.
    return manager.Created(_eISPHWWexaDMAId(id))->Settings();
  };
  // The pairs fix which channel id stands behind each index. The setters rely on it: input 1 below
  // reaches id 176, and the outputs of scaler 0 reach 183 and 184 at indexes 5 and 6.
  for (const auto& [index, id] : {std::pair{0u, 191u},
                                  {1u, 176u},
                                  {2u, 178u},
                                  {5u, 183u},
                                  {6u, 184u},
                                  {7u, 189u},
                                  {8u, 190u},
                                  {11u, 192u},
                                  {12u, 177u}}) {
    EXPECT_EQ(d.LogicalDMAGet(index), manager.Created(_eISPHWWexaDMAId(id))) << index;
  }
  EXPECT_EQ(d.LogicalDMAGet(3), nullptr);
  d.SetInputDMASize(1920, 1080, kDMAPixelFormatRaw12, 1);
  d.SetInputDMAAddress(0x81234560, 3840, 1);
  d.EnableDMAInput(true, 1);
  EXPECT_EQ(settings(176).width, 1920);
  EXPECT_EQ(settings(176).height, 1080);
  EXPECT_EQ(settings(176).pixelFormat, uint32_t{kDMAPixelFormatRaw12});
  EXPECT_EQ(settings(176).address, 0x81234560u);
  EXPECT_EQ(settings(176).stride, 3840u);
  EXPECT_EQ(settings(176).enable, 1);
  // Output addresses are 64-byte aligned with the rest as the first pixel's offset; the chroma
  // offset counts pairs of bytes, so its bit 0 is dropped.
  d.SetDMATransferAddress(0x90000047, 0x91000083, 4096, 2048, 0);
  // 0x90000047 splits into the 64-byte boundary 0x90000040 and a rest of 7. For chroma, 0x91000083
  // leaves a rest of 3, which is halved to 1.
  EXPECT_EQ(settings(183).address, 0x90000040u);
  EXPECT_EQ(settings(183).offset[0], 7);
  EXPECT_EQ(settings(183).stride, 4096u);
  EXPECT_EQ(settings(184).address, 0x91000080u);
  EXPECT_EQ(settings(184).offset[0], 1);
  EXPECT_EQ(settings(184).stride, 2048u);
  d.SetDMATransferAddress(0x92000000, 0x93000000, 64, 32, 7);  // any scaler but 0: channels 7, 8
  EXPECT_EQ(settings(189).address, 0x92000000u);
  EXPECT_EQ(settings(190).stride, 32u);
  // Luma and chroma have separate switches, so different values show that the two are not mixed
  // up.
  d.EnableDMAOutput(true, false, 0);
  EXPECT_EQ(settings(183).enable, 1);
  EXPECT_EQ(settings(184).enable, 0);
}

// Without a manager the driver has no channels, and every DMA operation is ignored.
TEST_F(BesDriver, DmaOperationsWithoutChannelsAreIgnored) {
  CISPBESProcDrvWexa& d = *driver_;
  d.SetInputDMASize(10, 10, kDMAPixelFormatRaw8, 0);
  // Indexes 17 and 99 lie beyond the highest channel index tested above, so out-of-range indexes
  // have to be ignored just like empty channels.
  d.SetInputDMAAddress(0x1000, 64, 17);
  d.EnableDMAInput(true, 99);
  d.SetDMATransferAddress(0x80000041, 0x80000083, 64, 64, 0);
  d.EnableDMAOutput(true, true, 1);
  EXPECT_EQ(d.LogicalDMAGet(5), nullptr);
  EXPECT_EQ(d.Standby(true), 0);
  EXPECT_EQ(d.radScaleTambToUlve(3), 0u);
  // Null pointers are accepted here and give 0.
  EXPECT_EQ(d.CalcMaxInputTileLines(nullptr, nullptr), 0u);
  d.SetGDCOpticalCenter(1, 2, 0);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("Obsolete function, use SetGDCM3Buffer() instead"),
            std::string::npos);
}

TEST_F(BesDriver, MicroControllersLoadOnceAndStopWithTheLastDriver) {
  namespace direct = regmap::direct;
  // The power service reaches the warp program through these two static pointers. They have to be
  // set once a driver exists, so that the service can reload the program without holding a driver
  // object.
  EXPECT_EQ(CPowerControlServiceWexa::warpProgramLoad, &CISPBESProcDrvWexa::LoadWarpM3);
  EXPECT_EQ(CPowerControlServiceWexa::warpProgramStop, &CISPBESProcDrvWexa::StopWarpM3);
  EXPECT_TRUE(CISPBESProcDrvWexa::WarpM3Loaded());
  EXPECT_TRUE(CISPBESProcDrvWexa::SensorM3Loaded());
  EXPECT_EQ(Control(direct::kWarpMemory + 8), 0xA3u);
  EXPECT_EQ(Control(direct::kSensorMemory + 4), 0xB2u);
  // In these checks the control word reads 1 while a program runs and 14 after it has been
  // stopped.
  EXPECT_EQ(Control(direct::kWarpControl), 1u);
  EXPECT_EQ(Control(direct::kSensorControl), 1u);
  // Loading a loaded one does nothing: a mark in its memory stays.
  bench_.third.Write(direct::kWarpMemory + 40 - sim::ThirdBank::base(), 4, 0x77);
  auto second = std::make_unique<CISPBESProcDrvWexa>("IspBesProcDrv", nullptr, &image_, nullptr);
  CISPBESProcDrvWexa::LoadWarpM3();
  // Byte 40 lies beyond the three words of the program, so a copy of the program alone would not
  // erase the mark. Its survival shows that the memory was not cleared again either, neither by
  // the second constructor nor by the explicit load.
  EXPECT_EQ(Control(direct::kWarpMemory + 40), 0x77u);
  driver_.reset();
  EXPECT_EQ(Control(direct::kWarpControl), 1u) << "the first destructor leaves them running";
  second.reset();
  // The programs are shared by the drivers, so the stop comes with the last one destroyed,
  // whatever the order of construction.
  EXPECT_EQ(Control(direct::kWarpControl), 14u);
  EXPECT_EQ(Control(direct::kSensorControl), 14u);
  EXPECT_FALSE(CISPBESProcDrvWexa::WarpM3Loaded());
  // Stopping an unloaded one does nothing; a load clears the memory before the program.
  bench_.third.Write(direct::kWarpControl - sim::ThirdBank::base(), 4, 5);
  // 5 is neither the running nor the stopped value, so a write of either by this call would be
  // noticed.
  CISPBESProcDrvWexa::StopWarpM3();
  EXPECT_EQ(Control(direct::kWarpControl), 5u);
  // No driver exists at this point; resume and suspend are static and work on the shared load
  // state alone.
  CISPBESProcDrvWexa::Resume();
  EXPECT_EQ(Control(direct::kWarpMemory + 40), 0u);
  EXPECT_EQ(Control(direct::kWarpControl), 1u);
  EXPECT_EQ(Control(direct::kSensorControl), 1u);
  CISPBESProcDrvWexa::Suspend();
  EXPECT_EQ(Control(direct::kWarpControl), 14u);
  EXPECT_EQ(Control(direct::kSensorControl), 14u);
  EXPECT_FALSE(CISPBESProcDrvWexa::SensorM3Loaded());
  // Power domain 7 off forgets the memories; the power service's reload puts the program back.
  CISPBESProcDrvWexa::Resume();
  // The stop has to come before the power loss. It clears the loaded state; with that still set,
  // the load below would return without writing and the memory would stay empty.
  CISPBESProcDrvWexa::StopWarpM3();
  bench_.third.LosePower();
  CISPBESProcDrvWexa::LoadWarpM3();
  EXPECT_EQ(Control(direct::kWarpMemory), 0xA1u);
  CISPBESProcDrvWexa::Suspend();
  // The suspend just before has unloaded both programs, so they can be loaded now only because a
  // driver is built while none exists.
  driver_ = std::make_unique<CISPBESProcDrvWexa>("BESProcDrv00", nullptr, &image_, nullptr);
  EXPECT_TRUE(CISPBESProcDrvWexa::WarpM3Loaded()) << "a first driver again loads both";
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

/// A JSON document written as the cases run, for the judge.
class CJson {
 public:
  // Sets first_ after the colon, so the value that follows gets no comma in front. Each key must
  // be followed by exactly one value, a number or a bracketed group.
  void Key(const char* key) {
    Comma();
    text_ += '"';
    text_ += key;
    text_ += "\":";
    first_ = true;
  }
  void Open(char bracket) {
    Comma();
    text_ += bracket;
    first_ = true;
  }
  // The closed group counts as an element of the group around it, so a comma is due next even if
  // the group was empty. One flag is therefore enough, without a stack of levels. The caller has
  // to match the bracket kinds.
  void Close(char bracket) {
    text_ += bracket;
    first_ = false;
  }
  void Number(double v) {
    Comma();
    char buffer[40];
    // 17 significant digits bring a double back exactly, so the judge computes with the same
    // inputs as the driver. Floats and 32-bit integers widen to double without loss. The longest
    // such text, about 24 characters, fits the buffer.
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    text_ += buffer;
  }
  template <typename T>
  void Numbers(const T* v, size_t count) {
    Open('[');
    for (size_t n = 0; n < count; ++n) {
      Number(static_cast<double>(v[n]));
    }
    Close(']');
  }
  template <typename T>
  void Field(const char* key, T v) {
    Key(key);
    Number(static_cast<double>(v));
  }
  const std::string& Text() const { return text_; }

 private:
  void Comma() {
    if (!first_) {
      text_ += ',';
    }
    first_ = false;
  }
  std::string text_;
  bool first_ = true;
};

// Adds the lens as one member of the object that is open at the time, so the caller must be
// between an Open and its Close.
void PutConfig(CJson& j, const sGdcCfg& c) {
  j.Key("cfg");
  j.Open('{');
  j.Field("centreOffsetX", c.centreOffsetX);
  j.Field("centreOffsetY", c.centreOffsetY);
  j.Key("first");
  j.Numbers(c.firstCoeffs, kGdcPolynomialTerms);
  j.Key("firstBlend");
  j.Numbers(c.firstBlendCoeffs, kGdcPolynomialTerms);
  j.Key("second");
  j.Numbers(c.secondCoeffs, kGdcPolynomialTerms);
  j.Key("secondBlend");
  j.Numbers(c.secondBlendCoeffs, kGdcPolynomialTerms);
  j.Field("pixelPitch", c.pixelPitch);
  j.Field("strength", c.strength);
  j.Field("blend", c.blend);
  j.Field("maxRadius", c.maxRadius);
  j.Close('}');
}

/// A barrel lens: 1.4 µm pixels, the centre a little off the sensor's.
sGdcCfg Lens(float strength) {
  // Value initialisation leaves the coefficients not named below at 0, those of index 0 included.
  sGdcCfg c{};
  c.centreOffsetX = 0.021f;
  c.centreOffsetY = -0.014f;
  c.firstCoeffs[1] = 0.012;
  c.firstCoeffs[2] = -0.0009;
  c.firstBlendCoeffs[1] = 0.004;
  c.secondCoeffs[1] = 0.015;
  c.secondCoeffs[2] = -0.0011;
  c.secondBlendCoeffs[1] = 0.003;
  c.secondBlendCoeffs[2] = 0.0002;
  c.pixelPitch = 1.4f;
  c.strength = strength;
  c.blend = 0.5f;
  c.maxRadius = 4.5f;
  return c;
}

/// 4000 x 3000 sensor, binned by 2, a central crop of 1800 x 1350 binned pixels scaled to an
/// input of 1800 x 1350, a window of all of it and an output of 1280 x 960.
sGdcMetaInfo Frame() {
  // Starts from zeros, so numPass and the result fields are 0 until a case or the driver sets
  // them. The crop is centred on the binned sensor: 100 + 1800 / 2 = 1000 of 2000 columns and 75 +
  // 1350 / 2 = 750 of 1500 lines.
  sGdcMetaInfo m{};
  m.cropX = 100;
  m.cropY = 75;
  m.cropW = 1800;
  m.cropH = 1350;
  m.winX = 0;
  m.winY = 0;
  m.winW = 1800;
  m.winH = 1350;
  m.inW = 1800;
  m.inH = 1350;
  m.outW = 1280;
  m.outH = 960;
  m.sensorW = 2000;
  m.sensorH = 1500;
  m.binShiftX = 1;
  m.binShiftY = 1;
  return m;
}

TEST_F(BesDriver, TheWarpAndScalerNumbersAgreeWithAnOutsideRecomputation) {
  if (!judge::Available()) {
    GTEST_SKIP() << "no numpy and scipy for /usr/bin/python3";
  }
  CISPBESProcDrvWexa& d = *driver_;
  CJson j;
  j.Open('{');

  // Scaler steps and banks, from enlarging to the strongest reduction.
  j.Key("scaler");
  j.Open('[');
  // The widths cover steps from 1000 / 1600 = 0.625 up to 10.0 for 100, which is stored as the cap
  // 4.0 just as 250 is.
  for (const uint32_t out : {1600u, 1000u, 990u, 970u, 900u, 800u, 620u, 570u, 540u, 500u, 480u,
                             440u, 330u, 270u, 250u, 100u}) {
    d.SetOutputPictureSizeFormat(1000, 1000, static_cast<uint16_t>(out), 500, 0, 4, 0, 0, 1, true,
                                 0, 0x10, false);
    const std::vector<int16_t> table = Table(0x7001C);
    j.Open('{');
    j.Field("in", 1000);
    j.Field("out", out);
    // Step and filters are read back from the registers, so the judge sees what the hardware would
    // get.
    j.Field("step", Word(0x70010));
    j.Key("coeffs");
    j.Numbers(table.data(), table.size());
    j.Close('}');
  }
  j.Close(']');

  // The mesh over an output window.
  const sGdcCfg lens = Lens(100);
  static int32_t mesh[2 * CISPBESProcDrvWexa::kMeshPoints];
  uint32_t count = 0;
  const sBTRect window = {64, 32, 1280, 720};
  d.SetGDCMeshBuffer(mesh, 2 * CISPBESProcDrvWexa::kMeshPoints, &count, &lens, window);
  // Mesh points stand 32 pixels apart with one more at the end: 1280 / 32 + 1 = 41 across, and 720
  // / 32 = 22.5 rounded up plus 1 = 24 down. Each point takes two words, 1968 in all.
  EXPECT_EQ(count, 2u * 41 * 24);
  j.Key("mesh");
  j.Open('{');
  PutConfig(j, lens);
  j.Key("window");
  j.Numbers(&window.x, 4);
  j.Key("words");
  j.Numbers(mesh, count);
  j.Close('}');

  // The radial table, header and valid rectangle of one frame, at two strengths.
  j.Key("gdc");
  j.Open('[');
  for (const float strength : {100.0f, 60.0f}) {
    const sGdcCfg cfg = Lens(strength);
    // Not const, because the driver writes the valid rectangle back into it, and that is handed to
    // the judge with the inputs.
    sGdcMetaInfo meta = Frame();
    GDCHeader header{};
    GDCTable table{};
    d.GetM3GDCParamters(&cfg, &meta, &header, &table, 1);
    j.Open('{');
    PutConfig(j, cfg);
    j.Key("meta");
    // The groups are read through a pointer to their first member, so they rely on the members
    // lying side by side with one type. Reordering the structure would send other values under the
    // same keys.
    j.Numbers(&meta.cropX, 2);
    j.Key("sizes");
    j.Numbers(&meta.cropW, 2);
    j.Key("win");
    j.Numbers(&meta.winX, 2);
    j.Key("winSize");
    j.Numbers(&meta.winW, 6);
    j.Key("sensor");
    j.Numbers(&meta.sensorW, 2);
    j.Key("bin");
    j.Numbers(&meta.binShiftX, 2);
    j.Key("valid");
    j.Numbers(&meta.validX, 4);
    j.Key("header");
    const int32_t h[] = {header.gdcCentreX, header.gdcCentreY,  header.gridParamX,
                         header.gridParamY, header.radiusShift, header.fracBits};
    j.Numbers(h, 6);
    j.Key("table");
    j.Numbers(table.entry, kGdcTableEntries);
    j.Close('}');
  }
  j.Close(']');

  // The output-pixel radius tables, at a strength above 0.99 and at one below.
  j.Key("radii");
  j.Open('[');
  // The second strength lies below 0.99, so both ways of building the table are run.
  for (const float strength : {100.0f, 0.5f}) {
    const sGdcCfg cfg = Lens(strength);
    const sGdcMetaInfo meta = Frame();
    float corrected[kGdcTableEntries];
    float radius[kGdcTableEntries];
    const float step = d.GetGDCTable(&cfg, &meta, corrected, radius);
    j.Open('{');
    PutConfig(j, cfg);
    j.Key("meta");
    j.Numbers(&meta.cropX, 2);
    j.Key("sizes");
    j.Numbers(&meta.cropW, 2);
    j.Key("win");
    j.Numbers(&meta.winX, 2);
    j.Key("winSize");
    j.Numbers(&meta.winW, 6);
    j.Key("sensor");
    j.Numbers(&meta.sensorW, 2);
    j.Key("bin");
    j.Numbers(&meta.binShiftX, 2);
    j.Field("step", step);
    j.Key("corrected");
    j.Numbers(corrected, kGdcTableEntries);
    j.Key("radius");
    j.Numbers(radius, kGdcTableEntries);
    j.Close('}');
  }
  j.Close(']');

  // Warp commands: perspective-only and with the radial table, the strip counts at their edges.
  j.Key("warp");
  j.Open('[');
  std::vector<float> matrices;
  for (int s = 0; s < 4; ++s) {
    const float m[9] = {1.01f - 0.002f * s, 0.003f,    1.5f * s,     -0.002f,
                        0.99f + 0.001f * s, 0.75f * s, 0.00001f * s, -0.00002f,
                        1.0f + 0.01f * s};
    // The strips' matrices lie one after another, nine floats each in row order. Each strip's
    // values differ a little, so a matrix used for the wrong strip changes the numbers.
    matrices.insert(matrices.end(), m, m + 9);
  }
  sGdcMetaInfo meta = Frame();
  GDCHeader header{};
  GDCTable table{};
  const sGdcCfg cfg = Lens(100);
  d.GetM3GDCParamters(&cfg, &meta, &header, &table, 1);
  struct sWarp {
    bool gdc;
    uint32_t strips, height, outW;
  };
  // Heights 48, 31 and 20 and widths 1000, 100 and 33 are not multiples of 32, so partly filled
  // tiles are covered beside the even ones.
  for (const sWarp w : {sWarp{false, 3, 64, 1920},
                        {false, 3, 48, 1000},
                        {false, 4, 31, 640},
                        {true, 3, 64, 1280},
                        {true, 4, 96, 100},
                        {true, 1, 20, 33}}) {
    alignas(8) static uint8_t buffer[4096];
    // The buffer is static and shared by the cases; refilling it keeps words of an earlier command
    // from passing as part of this one.
    std::memset(buffer, 0xEE, sizeof buffer);
    uint32_t words = 0;
    if (w.gdc) {
      d.SetWarperGDCM3DmaBuffer(matrices.data(), w.strips, w.height, 1800, 1350, w.outW, 960, 0, 0,
                                &header, &table, buffer, sizeof buffer / 4, &words);
    } else {
      d.SetWarperM3DmaBuffer(matrices.data(), w.strips, w.height, 1800, 1350, w.outW, 960, 5, 6, 3,
                             buffer, sizeof buffer / 4, &words);
    }
    EXPECT_NE(words, 0u);
    j.Open('{');
    j.Field("gdc", w.gdc ? 1 : 0);
    j.Field("strips", w.strips);
    j.Field("height", w.height);
    j.Field("outW", w.outW);
    j.Field("words", words);
    j.Key("matrices");
    j.Numbers(matrices.data(), 9 * w.strips);
    j.Key("header");
    const int32_t h[] = {header.gdcCentreX, header.gdcCentreY,  header.gridParamX,
                         header.gridParamY, header.radiusShift, header.fracBits};
    j.Numbers(h, 6);
    j.Key("table");
    j.Numbers(table.entry, kGdcTableEntries);
    j.Key("bytes");
    j.Numbers(buffer, 4 * words);
    j.Close('}');
  }
  j.Close(']');
  j.Close('}');

  judge::ExpectJudged(__FILE__, "bes_judge.py", j.Text());
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

TEST_F(BesDriver, DistortionEdges) {
  CISPBESProcDrvWexa& d = *driver_;
  // The largest strength by the input's size and shape.
  struct sStrength {
    uint32_t w, h;
    float strength;
  };
  // Width 2304 still gets 0.75 and 2305 does not. Of the wider ones 4032 x 2268, which is 16:9,
  // gets 0.6 and the 4:3 shape 0.5. A height of 0 must end in 0.5 without harm from the ratio.
  for (const sStrength s :
       {sStrength{2304, 4000, 0.75f}, {4032, 2268, 0.6f}, {4032, 3024, 0.5f}, {2305, 0, 0.5f}}) {
    sGdcMetaInfo meta{};
    meta.inW = s.w;
    meta.inH = s.h;
    float strength = 0;
    d.GetMaxGDCStrength(nullptr, &meta, &strength);
    EXPECT_EQ(strength, s.strength) << s.w << "x" << s.h;
  }

  // Two passes over 1920 output columns: halves of 960, each pass 32 columns wider.
  sGdcMetaInfo meta = Frame();
  meta.winW = 3840;
  meta.outW = 1920;
  meta.numPass = 2;
  CISPBESProcDrvWexa::CalculateScalerInfo(&meta);
  EXPECT_EQ(meta.pass1OutWidth, 960u);
  EXPECT_EQ(meta.pass0OutExtra, 960u);
  // Each half of 960 output columns is widened by the overlap of 32, giving 992.
  EXPECT_EQ(meta.pass[0].outputWidth, 992u);
  EXPECT_EQ(meta.pass[1].outputWidth, 992u);
  EXPECT_EQ(meta.passOverlap, 32u);
  EXPECT_EQ(meta.pass1InPad, 128u) << "2 input pixels per output pixel: 64, at least 128";
  EXPECT_EQ(meta.pass1InWidth, 1920u);
  EXPECT_EQ(meta.pass0InWidth, 1920u);
  // Pass 0 covers 64 + 1920 = 1984 input columns. Pass 1 starts at 64, as its padding was raised
  // to 128 while 64 would have been enough.
  EXPECT_FLOAT_EQ(meta.pass[0].width, 64 + 2 * 960);
  EXPECT_FLOAT_EQ(meta.pass[1].x, 0 + (128 - 64));

  // Zero geometry gives the identity: no displacement, the centre in the middle, all valid.
  for (const auto zero : {+[](sGdcCfg&c, sGdcMetaInfo&) { c.pixelPitch = 0; },
                          +[](sGdcCfg&, sGdcMetaInfo&m) { m.cropW = 0; },
                          +[](sGdcCfg&, sGdcMetaInfo&m) { m.outW = 0; },
                          +[](sGdcCfg&, sGdcMetaInfo&m) { m.winH = 0; },
                          +[](sGdcCfg&c, sGdcMetaInfo&) { c.pixelPitch = NAN; }}) {
    sGdcCfg cfg = Lens(100);
    sGdcMetaInfo m = Frame();
    // Each change acts on a fresh, otherwise valid lens and frame, so one bad value alone must
    // lead to the identity. NaN is not equal to 0, so a plain test for zero would let it through.
    zero(cfg, m);
    GDCHeader header{};
    GDCTable table;
    // The pattern makes sure that the zeros expected below are written by the call and were not
    // there before.
    std::memset(&table, 0x55, sizeof table);
    d.GetM3GDCParamters(&cfg, &m, &header, &table, 1);
    EXPECT_EQ(header.fracBits, 19);
    // Centres are in sixteenths of a pixel: half of 1800 columns is 900, stored as 14400.
    EXPECT_EQ(header.gdcCentreX, static_cast<int32_t>(16 * m.inW / 2));
    for (const int16_t e : table.entry) {
      ASSERT_EQ(e, 0);
    }
    EXPECT_EQ(m.validX, 0u);
    EXPECT_EQ(m.validW, m.outW);
    float corrected[256], radius[256];
    EXPECT_EQ(d.GetGDCTable(&cfg, &m, corrected, radius), 0.0f);
  }
  // A lens without distortion, and a window near the centre: no displacement either.
  for (const bool small : {false, true}) {
    sGdcCfg cfg = Lens(100);
    // Just the second coefficient set is cleared while the first keeps its values, so the table
    // computed here must rest on the second set.
    std::memset(cfg.secondCoeffs, 0, sizeof cfg.secondCoeffs);
    std::memset(cfg.secondBlendCoeffs, 0, sizeof cfg.secondBlendCoeffs);
    sGdcMetaInfo m = Frame();
    if (small) {
      cfg = Lens(100);
      m.winX = 850;
      m.winY = 640;
      m.winW = m.winH = m.outW = m.outH = 64;
    }
    GDCHeader header{};
    GDCTable table{};
    d.GetM3GDCParamters(&cfg, &m, &header, &table, 2);
    EXPECT_EQ(header.fracBits, 19) << small;
    EXPECT_EQ(header.gdcCentreY2, header.gdcCentreY);
    // Four fields of one byte each are packed from the low end: the grid values 8 and 8, the
    // radius shift, and 19 fraction bits at the top.
    EXPECT_EQ(header.params2, 0x08u | 0x08u << 8 | uint32_t{header.radiusShift} << 16 | 19u << 24);
  }

  // The one-pass command: 145 words; an unknown pass gives zero corners and tiles.
  alignas(8) uint8_t command[600];
  uint32_t words = 0;
  GDCHeader header{};
  GDCTable table{};
  // A negative entry away from the start shows both the position of the table in the command and
  // that the sign is kept.
  table.entry[3] = -5;
  meta = Frame();
  meta.numPass = 2;
  vrm::CNativeRig::LogTake();
  d.SetGDCCpuBuffer(&header, &table, &meta, command, 150, &words, 2);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("Invalid passId: 2"), std::string::npos);
  EXPECT_EQ(words, 145u);
  // The defaults are also stored in the caller's header, so later calls with the same header
  // already see 8 and 12.
  EXPECT_EQ(header.gridParamX, 8);
  EXPECT_EQ(header.fracBits, 12) << "defaults for fields left 0";
  EXPECT_EQ(command[0] | command[1] << 8, 7);
  EXPECT_EQ(command[2] | command[3] | command[4] | command[5], 0);
  int16_t entry = 0;
  // The table starts at byte 20 with two bytes per entry, so entry 3 is at byte 26. 256 entries
  // end at byte 532, where the corners begin; twelve corners of four bytes end at 580, which is
  // 145 words.
  std::memcpy(&entry, command + 20 + 6, 2);
  EXPECT_EQ(entry, -5);
  int32_t corners[12];
  std::memcpy(corners, command + 532, sizeof corners);
  for (const int32_t c : corners) {
    EXPECT_EQ(c, 0);
  }
  meta.numPass = 1;
  d.SetGDCCpuBuffer(&header, &table, &meta, command, 150, &words, 0);
  std::memcpy(corners, command + 532, sizeof corners);
  // Tiles are 32 columns wide, so 1280 / 32 = 40.
  EXPECT_EQ(command[2], 40) << "1280 columns: 40 tiles";
  EXPECT_EQ(corners[3], 16 * 1800) << "right x: the window's width over 40 tiles";
  EXPECT_EQ(corners[7], 16 * 1350);

  // The earlier command: 141 words.
  d.SetGDCM3Buffer(command, 141, &words, 100, 200, 3, &table, sBTRect{8, 4, 640, 480}, 320, 240);
  EXPECT_EQ(words, 141u);
  EXPECT_EQ(command[0], 6);
  // Tile counts are rounded up: 320 / 32 = 10 across and 240 / 32 = 7.5, so 8 down. Bytes 16 to 19
  // hold the grid values, the radius shift 3 that was passed, and 12 fraction bits.
  EXPECT_EQ((std::vector<int>{command[2], command[3], command[16], command[17], command[18],
                              command[19]}),
            (std::vector<int>{10, 8, 8, 8, 3, 12}));
  int32_t m3Corners[8];
  std::memcpy(m3Corners, command + 532, sizeof m3Corners);
  // Corners are x, y pairs in sixteenths of a pixel, upper left first, then upper right, lower
  // left and lower right. Eight tile rows cover 256 lines where 240 are asked for, so the lower
  // edge moves out in proportion: 480 * 256 / 240 = 512, plus the top of 4, gives 516.
  EXPECT_EQ((std::vector<int32_t>(m3Corners, m3Corners + 8)),
            (std::vector<int32_t>{128, 64, 16 * 648, 64, 128, 16 * 516, 16 * 648, 16 * 516}));
}

TEST_F(BesDriver, CommandsAndMeshesThatDoNotFitAreNotWritten) {
  CISPBESProcDrvWexa& d = *driver_;
  const float matrices[9 * 4] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  GDCHeader header{};
  GDCTable table{};
  sGdcMetaInfo meta = Frame();
  meta.numPass = 1;
  uint8_t buffer[1024];
  struct sCase {
    const char* what;
    std::function<void(uint32_t*)> call;
    uint32_t room;  // words that just fit
  };
  const sCase cases[] = {
      {"perspective warp, 3 strips",
       [&](uint32_t* w) {
         // The room equals the command's 26 words exactly, so the limit itself must still be
         // accepted.
         d.SetWarperM3DmaBuffer(matrices, 3, 64, 1, 1, 96, 96, 0, 0, 1, buffer, 2 + 6 * 4 - 0, w);
       },
       2 + 6 * 4},
      {"radial warp, 3 strips",
       [&](uint32_t* w) {
         d.SetWarperGDCM3DmaBuffer(matrices, 3, 64, 1, 1, 96, 96, 0, 0, &header, &table, buffer,
                                   139 + 6 * 3 - 1, w);
       },
       0},
      {"one-pass radial command",
       [&](uint32_t* w) { d.SetGDCCpuBuffer(&header, &table, &meta, buffer, 144, w, 0); }, 0},
      {"earlier radial command",
       [&](uint32_t* w) {
         d.SetGDCM3Buffer(buffer, 140, w, 0, 0, 0, &table, sBTRect{0, 0, 64, 64}, 64, 64);
       },
       0},
      {"a warp without matrices",
       [&](uint32_t* w) {
         // There is plenty of room here, so the refusal comes from the strip count of 0.
         d.SetWarperM3DmaBuffer(matrices, 0, 16, 1, 1, 96, 96, 0, 0, 1, buffer, 256, w);
       },
       0},
  };
  for (const sCase& c : cases) {
    std::memset(buffer, 0xEE, sizeof buffer);
    // A start value other than 0 shows that a refused call reports 0 by itself and does not leave
    // the variable alone.
    uint32_t words = 99;
    c.call(&words);
    EXPECT_EQ(words, c.room) << c.what;
    if (c.room == 0) {
      for (const uint8_t b : buffer) {
        // A refused command must leave the whole buffer as it was, without even a header at its
        // start.
        ASSERT_EQ(b, 0xEE) << c.what;
      }
    }
  }
  // Three strips of 48 lines make four row tiles of one: the strips stop at the third matrix.
  uint32_t words = 0;
  d.SetWarperM3DmaBuffer(matrices, 3, 48, 1, 1, 96, 96, 0, 0, 1, buffer, 256, &words);
  EXPECT_EQ(words, 2u + 6 * 4);
  // Meshes beyond the work arrays or the buffer.
  static int32_t mesh[2 * CISPBESProcDrvWexa::kMeshPoints + 2];
  const sGdcCfg cfg = Lens(100);
  uint32_t count = 99;
  d.SetGDCMeshBuffer(mesh, 2 * 4 * 4, &count, &cfg, sBTRect{0, 0, 96, 96});
  EXPECT_EQ(count, 32u) << "4 x 4 points fit 32 words";
  d.SetGDCMeshBuffer(mesh, 2 * 4 * 4 - 1, &count, &cfg, sBTRect{0, 0, 96, 96});
  EXPECT_EQ(count, 0u);
  // The buffer has room for one point more than kMeshPoints, so the work arrays set the limit, not
  // the room passed in. 8192 / 32 + 1 = 257 and 1664 / 32 + 1 = 53 points make 13621.
  d.SetGDCMeshBuffer(mesh, sizeof mesh / 4, &count, &cfg, sBTRect{0, 0, 8192, 1664});
  EXPECT_EQ(count, 0u) << "257 x 53 points exceed the work arrays";
  // A window without width has no mesh, and the count goes to 0.
  d.SetGDCMeshBuffer(mesh, sizeof mesh / 4, &count, &cfg, sBTRect{0, 0, 0, 100});
  EXPECT_EQ(count, 0u);
}

}  // namespace
}  // namespace irisk
