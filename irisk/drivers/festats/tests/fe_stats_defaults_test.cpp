// The statistics pipe's defaults: what construction, reset and resume leave in both banks and in
// the tables behind their ports.

#include "irisk/drivers/festats/fe_stats_defaults.h"

#include <gmock/gmock.h>

#include <cmath>
#include <map>

#include "irisk/drivers/festats/CFEStatsDrvWexa.h"
#include "irisk/drivers/festats/tests/fe_stats_rig.h"
#include "irisk/drivers/frontend/CBankedBlock.h"
#include "irisk/regmap/isp_map.h"

namespace irisk {
namespace {

using testing_rig::CIspRig;
using testing_rig::kBank;

class FEStatsDefaults : public CIspRig {};

// The size is asserted first because front() and back() need a non-empty list. The split follows
// from the totals: 19 + 257 + 257 = 533 port writes out of 829 leave 296 single ones. 6632 / 829
// is 8 bytes, so a pair is an offset and a value of 32 bits each with no padding.
TEST_F(FEStatsDefaults, TheListHoldsItsPairsInTheRowsOrder) {
  const auto list = fe_stats::DefaultList();
  ASSERT_EQ(list.size(), 829u);
  EXPECT_EQ(list.size_bytes(), 6632u);
  // 296 single writes and three tables written through their data ports.
  std::map<uint32_t, int> ports;
  for (const auto& pair : list) {
    // These three offsets recur because a data port takes one table entry per write, so the count
    // of repeats is the length of the table behind it.
    if (pair.offset == 0x088 || pair.offset == 0x6660 || pair.offset == 0x40AC) {
      ++ports[pair.offset];
    }
  }
  EXPECT_EQ(ports[0x088], 19);
  EXPECT_EQ(ports[0x6660], 257);
  EXPECT_EQ(ports[0x40AC], 257);
  EXPECT_EQ(list.front().offset, 0x427Cu);
  EXPECT_EQ(list.front().value, 3u);
  // The list closes with the last gamma entry, the same 0xFFFF that DefaultGamma(256) gives, so
  // entries must stay in ascending order behind their port.
  EXPECT_EQ(list.back().offset, 0x40ACu);
  EXPECT_EQ(list.back().value, 0xFFFFu);
}

TEST_F(FEStatsDefaults, TheGammaTableIsAnEighthOfALog2) {
  // The values the hardware's description gives, and log2 itself in between.
  EXPECT_EQ(fe_stats::DefaultGamma(0), 0u);
  // Entries 1 and 2 lie on a straight line through zero, 4301 and 2 x 4301 = 8602, not on the
  // logarithm, which would give 0 and 8192. From 4 on the curve is 8192 per doubling: 4 gives 2 x
  // 8192 = 0x4000 and 16 gives 0x8000.
  EXPECT_EQ(fe_stats::DefaultGamma(1), 0x10CDu);
  EXPECT_EQ(fe_stats::DefaultGamma(2), 0x219Au);
  EXPECT_EQ(fe_stats::DefaultGamma(4), 0x4000u);
  EXPECT_EQ(fe_stats::DefaultGamma(16), 0x8000u);
  // 8 doublings would give 65536, one more than 16 bits hold, so the last entry is 0xFFFF.
  EXPECT_EQ(fe_stats::DefaultGamma(256), 0xFFFFu);
  // The loop leaves out the straight start and the saturated end. A tolerance of 0.5 asks for
  // rounding to the nearest integer.
  for (uint32_t i = 3; i < 256; ++i) {
    const double expected = 8192.0 * std::log2(i);
    EXPECT_NEAR(fe_stats::DefaultGamma(i), expected, 0.5) << i;
  }
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

using testing_rig::CIspRig;
using testing_rig::kBank;

class FEStatsPipe : public CIspRig {
 protected:
  // Register areas of pipe 0 and pipe 1 as offsets within a bank. Later tests use the sums
  // directly: 0x24490 is 0x4490 in pipe 0 and 0x34490 the same register in pipe 1.
  static constexpr uint32_t kMain[2] = {0x20000, 0x30000};
  static constexpr uint32_t kSecondary[2] = {0x90250, 0x90320};
};

TEST_F(FEStatsPipe, ConstructionLeavesTheDefaultsInBothBanksAndTheirTables) {
  for (uint32_t pipe : {0u, 1u}) {
    // The third argument picks the pipe and the fourth the bank the driver starts on. The null
    // configurator keeps construction from resetting the processing block.
    CFEStatsDrvWexa driver("Driver", nullptr, pipe, 0);
    for (unsigned bank : {0u, 1u}) {
      // Registers the hardware's table gives, as the bank holds them.
      EXPECT_EQ(Peek(bank, kMain[pipe] + 0x4490), 0x80000300u);
      EXPECT_EQ(Peek(bank, kMain[pipe] + 0x44D0), 0x100040u);
      EXPECT_EQ(Peek(bank, kMain[pipe] + 0x4124), 0x100u);
      EXPECT_EQ(Peek(bank, kMain[pipe] + 0x4148), 0xFE2Au);
      EXPECT_EQ(Peek(bank, kMain[pipe] + 0x464C), 0x539u);  // Bayer band-pass filter 3
      EXPECT_EQ(Peek(bank, kMain[pipe] + 0x470C), 0x403u);
      EXPECT_EQ(Peek(bank, kMain[pipe] + 0x6648), 0x4000u);
      EXPECT_EQ(Peek(bank, kMain[pipe] + 0x004), 2u);
      EXPECT_EQ(Peek(bank, kSecondary[pipe] + 0x028), 0x30402u);
      // Every single write stands, in its own place; the three tables read back through their
      // ports: the linearisation's 19 entries, 257 of 0x8000, and the gamma curve.
      for (const auto& pair : fe_stats::DefaultList()) {
        // Three data ports and the index registers 4 bytes below them. Their contents depend on
        // the last table access, so they are checked through the tables instead.
        if (pair.offset != 0x088 && pair.offset != 0x6660 && pair.offset != 0x40AC &&
            pair.offset != 0x084 && pair.offset != 0x665C && pair.offset != 0x40A8) {
          // Comparing every pair also demands that no single register is listed twice with
          // different values, since one of the two would fail.
          EXPECT_EQ(Peek(bank, kMain[pipe] + pair.offset), pair.value)
              << "pipe " << pipe << " bank " << bank << " " << std::hex << pair.offset;
        }
      }
      const uint64_t main = kBank[bank] + kMain[pipe];
      // One entry more than the 19 written is read; the final 0 shows that the write stopped
      // there.
      EXPECT_THAT(ReadPort(main, 0x084, 0, 20),
                  testing::ElementsAre(0, 0, 0x1020, 0x2040, 0x3061, 0x4081, 0x50A1, 0x60C1, 0x70E1,
                                       0x8102, 0x9122, 0xA142, 0xB162, 0xC182, 0xD1A2, 0xE1C3,
                                       0xF1E3, 0xFFFF, 0xFFFF, 0));
      EXPECT_THAT(ReadPort(main, 0x665C, 0, 257), testing::Each(0x8000u));
      const std::vector<uint32_t> gamma = ReadPort(main, 0x40A8, 0, 257);
      // Literal values pin the curve apart from DefaultGamma, which the loop below uses as its
      // reference.
      EXPECT_EQ(gamma[2], 0x219Au);
      EXPECT_EQ(gamma[4], 0x4000u);
      EXPECT_EQ(gamma[256], 0xFFFFu);
      for (uint32_t i = 0; i < gamma.size(); ++i) {
        EXPECT_EQ(gamma[i], fe_stats::DefaultGamma(i))
            << "pipe " << pipe << " bank " << bank << " " << i;
      }
    }
    EXPECT_EQ(driver.BankInUse(), kRegisterBank0);
    EXPECT_EQ(driver.RegisterBaseGet(), kBank[0] + kMain[pipe]);
  }
}

TEST_F(FEStatsPipe, ResetWritesBothBanksAgainAndStaysOnBankOne) {
  CFEStatsDrvWexa driver("Driver", nullptr, 0, 0);
  // Clearing the same default in both banks makes the values seen after Reset its own work and not
  // left over from construction.
  Set(kBank[0] + 0x24490, 0);
  Set(kBank[1] + 0x24490, 0);
  EXPECT_EQ(driver.Reset(), 0);
  EXPECT_EQ(Peek(0, 0x24490), 0x80000300u);
  EXPECT_EQ(Peek(1, 0x24490), 0x80000300u);
  // Construction ends on bank 0, but Reset leaves the driver on bank 1. The tile interval that
  // follows proves it: 16 << 16 | 16 arrives in bank 1 while bank 0 keeps 0.
  EXPECT_EQ(driver.BankInUse(), kRegisterBank1);
  driver.TileIntervalSet(16, 16);
  EXPECT_EQ(Peek(1, 0x24480), 0x100010u);
  EXPECT_EQ(Peek(0, 0x24480), 0u);
}

TEST_F(FEStatsPipe, TheExchangedDriverTakesBankOneAsItsFirst) {
  CFEStatsDrvWexa driver("Driver", nullptr, 1, 1);
  EXPECT_EQ(driver.RegisterBaseGet(), kBank[1] + 0x30000);
  driver.LumaRowSumEnable(true);
  EXPECT_EQ(Peek(1, 0x34484) & 1, 1u);
  EXPECT_EQ(Peek(0, 0x34484) & 1, 0u);
  // The DMA area and the sub-blocks follow: the histogram's copy, the black-level block.
  driver.HistogramConfig(eFEStatsColor{5});
  // Configuring the histogram writes its control word twice, to the pipe's main area and to the
  // DMA area, and the two must agree in the bank in use.
  EXPECT_EQ(Peek(1, 0x90CF4 + 0x204), Peek(1, 0x3470C));
  driver.BLCDrvGet()->GainSet(eColorChannel{1}, 0x1234);
  EXPECT_EQ(Peek(1, 0x30250 + 0x18), 0x1234u);
}

TEST_F(FEStatsPipe, ResumeWritesAllFourAreasWithNoDriver) {
  for (uint32_t offset : {0x24490u, 0x34490u}) {
    Set(kBank[0] + offset, 0);
    Set(kBank[1] + offset, 0);
  }
  Set(kBank[1] + 0x90320 + 0x28, 0);
  // Resume is static and runs here before any driver exists, so it has to reach both pipes in both
  // banks by itself. The driver built afterwards shows that construction installs it as the resume
  // hook.
  CFEStatsDrvWexa::Resume();
  for (unsigned bank : {0u, 1u}) {
    EXPECT_EQ(Peek(bank, 0x24490), 0x80000300u);
    EXPECT_EQ(Peek(bank, 0x34490), 0x80000300u);
    EXPECT_EQ(Peek(bank, 0x90320 + 0x28), 0x30402u);
  }
  CFEStatsDrvWexa driver("Driver", nullptr, 0, 0);
  EXPECT_EQ(CFEStatsDrv::resumeFunc, &CFEStatsDrvWexa::Resume);
}

TEST_F(FEStatsPipe, TheProcessingBlockIsResetOnlyWhenAsked) {
  CFEStatsDrvWexa pipe0("Driver", nullptr, 0, 0);
  EXPECT_TRUE(system_.writes.empty()) << "no configurator, no reset at construction";
  // Set bypasses the log, so the list holds just the driver's writes. The 5 reappears in each
  // logged value, which shows a read-modify-write of this register.
  system_.Set(0x300, 0x5);
  pipe0.ProcBlockReset(1);  // the driver's own pipe decides
  CFEStatsDrvWexa pipe1("Driver", nullptr, 1, 0);
  pipe1.ProcBlockReset(0);
  ASSERT_EQ(system_.writes.size(), 4u);
  // A reset is a pulse of bit 13 + pipe: pipe 0 writes 0x2005 and then 0x5, pipe 1 writes 0x4005
  // and then 0x5.
  EXPECT_EQ(system_.writes[0].value, 0x5u | 1u << 13);
  EXPECT_EQ(system_.writes[1].value, 0x5u);
  EXPECT_EQ(system_.writes[2].value, 0x5u | 1u << 14);
  EXPECT_EQ(system_.writes[3].value, 0x5u);
}

TEST_F(FEStatsPipe, ADumpPrintsOnceAfterEachReset) {
  CFEStatsDrvWexa driver("Driver", nullptr, 0, 0);
  // Taking the log empties it, which discards what construction printed and lets the second dump
  // be compared with an empty string.
  vrm::CNativeRig::LogTake();
  driver.RegDump();
  const std::string first = vrm::CNativeRig::LogTake();
  EXPECT_THAT(first, testing::HasSubstr("RegDump Stats 0x22b820000 pipe 0 total 20\n"));
  EXPECT_THAT(first, testing::HasSubstr("hemrik_IspStatsBeVNF1_FrmState - 22b836708"));
  driver.RegDump();
  EXPECT_EQ(vrm::CNativeRig::LogTake(), "");
  driver.Reset();
  // Reset arms the dump again. It also moves the driver to bank 1, so a register name is looked
  // for here and not the bank 0 address.
  driver.RegDump();
  EXPECT_THAT(vrm::CNativeRig::LogTake(), testing::HasSubstr("BusySrc"));
}

}  // namespace
}  // namespace irisk
