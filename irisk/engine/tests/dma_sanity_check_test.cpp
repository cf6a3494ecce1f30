// The DMA sanity check, judged by the memory map: channels programmed into the bench's live banks
// by the conversions, and ranges wired or not.

#include <gtest/gtest.h>

#include <vector>

#include "irisk/drivers/frontend/CConfigDrvWexa.h"
#include "irisk/engine/CISPLogicalDMAManagerWexa.h"
#include "irisk/engine/CISPRegAction.h"
#include "irisk/engine/CIspEngineSanityCheck.h"
#include "irisk/engine/tests/isp_bench.h"
#include "vrm/mmu/CMMU.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using Checker = CIspEngineSanityCheckWexa;
constexpr uint64_t kBank0 = regmap::kBank0;
// Byte offset, within a bank, of a table with one destination word per source: the word of source
// s sits at 0x124 + 4 * s. For source 12 that is 0x154, so words[85].
constexpr uint32_t kExtendedDestination = 0x124;

std::vector<uint32_t> BootArgs(uint32_t sixteen) {
  std::vector<uint32_t> args(17);
  args[16] = sixteen;
  return args;
}

class SanityBench {
 public:
  explicit SanityBench(uint32_t argument)
      : rig_({.channels = true, .bootArgs = BootArgs(argument)}) {}

  /// Converts the channel and stores its registers in live bank `bank`.
  void Program(CISPLogicalDMAWexa* dma, uint32_t bank = 0) {
    // The manager's action buffer is shared by its channels, so it is emptied first; pairs left
    // from an earlier conversion would be stored again. Registers the conversion does not emit
    // keep their old contents, which lets a test program several channels one after another.
    CISPRegActionWexa& action = *manager_.Action();
    action.ClearPairsAndPackets();
    dma->Convert2HWAction(&action);
    for (uint32_t n = 0; n < action.PairCount(); ++n) {
      bench_.bank[bank].words[action.Pairs()[n].offset / 4] = action.Pairs()[n].value;
    }
  }
  // Only the address is set: the width of 640 and the 640 * 480 bytes that a test later reads back
  // from its record come from the channel's defaults.
  CISPLogicalDMAWexa* Enabled(uint32_t id, uint64_t address) {
    CISPLogicalDMAWexa* dma = manager_.GetDma(_eISPHWWexaDMAId{id}, 0);
    dma->SetEnable(true);
    dma->Settings().address = address;
    return dma;
  }
  static void Wire(uint64_t address, uint64_t length) {
    vrm::CMMU::instance->WireShared(address, length, 0);
  }
  // Gives the same bank for both bank parameters. The return value is 1 when what was examined is
  // wired, 0 when nothing was examined and -1 on a failure; the details are left in checker_'s
  // records.
  static int Check(uint32_t source, uint32_t goWord, uint32_t bank = 0) {
    return Checker::DMASanityCheck(eDataSource{source}, eRegisterBank(bank), eRegisterBank(bank),
                                   goWord, kBank0);
  }

  // Order matters: bench_ takes rig_ by reference, and members are destroyed in reverse, so the
  // rig outlives the rest.
  vrm::CNativeRig rig_;
  bench::CIspBench bench_{rig_};
  CISPLogicalDMAManagerWexa manager_{"Manager", nullptr};
  Checker checker_;
};

constexpr uint32_t kSource6 = 6;  // section 12: input channels 25 and 26
constexpr uint32_t kChannel = 25;
constexpr uint64_t kBuffer = 0x9000'0000;
constexpr uint32_t kBytes = 640 * 480;

// 0x1F sets bits 0 to 4 and leaves bit 5 clear. The channel is enabled and unwired, the same setup
// that fails in the next test with 0x20, so the 0 and the empty record list come from the boot
// argument alone.
TEST(DmaSanityCheck, WithoutBit5OfBootArgument16NothingIsChecked) {
  SanityBench bench(0x1F);
  bench.Program(bench.Enabled(kChannel, kBuffer));
  EXPECT_EQ(SanityBench::Check(kSource6, 0), 0);
  EXPECT_EQ(bench.checker_.ResultCount(), 0u);
}

TEST(DmaSanityCheck, AnInputOutsideEveryWiredRangeFailsTheCheck) {
  SanityBench bench(0x20);
  bench.Program(bench.Enabled(kChannel, kBuffer));
  EXPECT_EQ(SanityBench::Check(kSource6, 0), -1);
  ASSERT_EQ(bench.checker_.ResultCount(), 1u);
  const _DMASanityCheckResult& record = bench.checker_.Result(0);
  EXPECT_EQ(record.dma, kChannel);
  EXPECT_EQ(record.result, -1);
  EXPECT_EQ(record.mainCheck, 0);
  EXPECT_EQ(record.address, kBuffer);
  EXPECT_EQ(record.length, kBytes);
  EXPECT_EQ(record.width, 640u);

  // Wired for less than the frame: only the start is.
  SanityBench::Wire(kBuffer, kBytes / 2);
  // Half of the 307200 bytes is wired, so the start is found but the end falls outside: mainCheck
  // turns from 0 to -1. Record 0 now belongs to this second call, not to the first.
  EXPECT_EQ(SanityBench::Check(kSource6, 0), -1);
  EXPECT_EQ(bench.checker_.Result(0).mainCheck, -1);

  SanityBench::Wire(kBuffer + 0x1000'0000, kBytes);
  bench.Program(bench.Enabled(kChannel, kBuffer + 0x1000'0000));
  EXPECT_EQ(SanityBench::Check(kSource6, 0), 1);
  EXPECT_EQ(bench.checker_.Result(0).mappedAddress, kBuffer + 0x1000'0000);
}

TEST(DmaSanityCheck, SourceTwelveWithoutDestinationsChecksNothing) {
  SanityBench bench(0x20);
  bench.Program(bench.Enabled(kChannel, kBuffer));
  // Bit 0 of the go word is no destination bit, and no per-source bit has been set. Source 12 has
  // no sections of its own, so the unwired channel 25 is not reached.
  EXPECT_EQ(SanityBench::Check(12, 0x1), 0);
  EXPECT_EQ(bench.checker_.ResultCount(), 0u);
}

TEST(DmaSanityCheck, DestinationBitsNameTheirSectionGroups) {
  SanityBench bench(0x20);
  // Bit 8 of the per-source word: sections 53 to 56; channels 265 (section 54) and 293 (56).
  bench.Program(bench.Enabled(265, kBuffer));
  bench.Program(bench.Enabled(293, kBuffer));
  bench.bench_.bank[0].words[(kExtendedDestination + 4 * 12) / 4] = 1u << 8;
  EXPECT_EQ(SanityBench::Check(12, 0), -1);
  ASSERT_EQ(bench.checker_.ResultCount(), 2u);
  EXPECT_EQ(bench.checker_.Result(0).dma, 265u);
  EXPECT_EQ(bench.checker_.Result(1).dma, 293u);

  // Go-word bit 17: destination 548, section 20; channel 53 is a 28-byte output whose length
  // register counts 4-byte units.
  bench.bench_.bank[0].words[(kExtendedDestination + 4 * 12) / 4] = 0;
  // Channels 265 and 293 are still enabled in the bank; clearing the per-source word above is what
  // keeps them out of this part.
  CISPLogicalDMAWexa* dma = bench.Enabled(53, kBuffer);
  dma->Settings().length = 0x10000;
  bench.Program(dma);
  // The length register lies 20 bytes into the channel's register set and holds 0x10000 / 4 =
  // 0x4000.
  const uint32_t set = regmap::kSegments[regmap::kDmaSegments[53]].start;
  EXPECT_EQ(bench.bench_.bank[0].words[(set + 20) / 4], 0x4000u);
  SanityBench::Wire(kBuffer, 0x10000);
  // Destination bits of the go word start at bit 4 with 535, so bit 17 is 535 + 13 = 548.
  EXPECT_EQ(SanityBench::Check(12, 1u << 17), 1);
  EXPECT_EQ(bench.checker_.Result(0).length, 0x10000u);
  // One 4-byte unit more, 0x4001 in the register, runs just past the 0x10000 wired bytes.
  dma->Settings().length = 0x10004;
  bench.Program(dma);
  EXPECT_EQ(SanityBench::Check(12, 1u << 17), -1);
}

TEST(DmaSanityCheck, TheBankArgumentSelectsTheLiveBankThatIsRead) {
  SanityBench bench(0x20);
  bench.Program(bench.Enabled(kChannel, kBuffer), 1);
  EXPECT_EQ(SanityBench::Check(kSource6, 0, 0), 0);
  EXPECT_EQ(SanityBench::Check(kSource6, 0, 1), -1);
}

TEST(DmaSanityCheck, CompandingAndCompressionBuffersAreCheckedToo) {
  SanityBench bench(0x20);
  // Channel 113 (section 31, started by source 26) companding into a buffer of 4 KiB. It is an
  // output: bit 6 of the per-source word, destination 566, reaches its section.
  CISPLogicalDMAWexa* dma = bench.Enabled(113, kBuffer);
  dma->Settings().length = 0x1000;
  // Address and size are given in 64-byte units: 0xA000'0000 >> 6 is 0x280'0000 and 0x1000 / 64 is
  // 64. The record gives both back in bytes.
  _sCmpnDmaParameterCmpn cmpn{0, 1, 0xA000'0000 >> 6, 0x1000 / 64, {}};
  dma->DMACmpnConfig(&cmpn, nullptr);
  bench.Program(dma);
  SanityBench::Wire(kBuffer, 0x1000);
  bench.bench_.bank[0].words[(kExtendedDestination + 4 * 26) / 4] = 1u << 6;
  // The main buffer is wired and the companding buffer is not; one unwired buffer is enough to
  // fail the channel.
  EXPECT_EQ(SanityBench::Check(26, 0), -1);
  const _DMASanityCheckResult& record = bench.checker_.Result(0);
  EXPECT_EQ(record.dma, 113u);
  EXPECT_EQ(record.length, 0x1000u);
  EXPECT_TRUE(CIspEngineSanityCheck::IsWired(record.mainCheck));
  EXPECT_EQ(record.secondaryKind, _DMASanityCheckResult::kCompanding);
  EXPECT_EQ(record.secondaryAddress, 0xA000'0000u);
  EXPECT_EQ(record.secondaryLength, 0x1000u);
  EXPECT_EQ(record.secondaryCheck, 0);
  SanityBench::Wire(0xA000'0000, 0x1000);
  EXPECT_EQ(SanityBench::Check(26, 0), 1);

  // Channel 1 compresses into buffers that its driver placed: the header is wired, the payload
  // after it is not, until it is.
  CISPLogicalDMAWexa* compressing = bench.manager_.GetDma(_eISPHWWexaDMAId{1}, 1);
  compressing->SetEnable(true);
  compressing->Settings().address = 0xB000'0000;
  compressing->DMACompBfrConfig(128, 0x800, 0xB000'0800, 0x4000, 0);
  bench.Program(compressing);
  SanityBench::Wire(0xB000'0000, 0x800);
  _DMASanityCheckResult result{};
  const auto check = [&result] {
    return CISPLogicalDMAWexa::CheckDMAAddrAndLengthById(_eISPHWWexaDMAId{1}, 1, kRegisterBank0,
                                                         kBank0, &result);
  };
  EXPECT_EQ(check(), -1);
  EXPECT_EQ(result.secondaryKind, _DMASanityCheckResult::kCompression);
  EXPECT_EQ(result.secondaryAddress, 0xB000'0800u);
  EXPECT_EQ(result.secondaryLength, 0x4000u);
  SanityBench::Wire(0xB000'0800, 0x4000);
  EXPECT_EQ(check(), 1);
  // An input pass does not look at an output.
  EXPECT_EQ(CISPLogicalDMAWexa::CheckDMAAddrAndLengthById(_eISPHWWexaDMAId{1}, 0, kRegisterBank0,
                                                          kBank0, &result),
            0);
}

TEST(DmaSanityCheck, TheCheckerInstallsItselfInTheSourceStart) {
  {
    // The inner scope destroys the bench, and checker_ with it, so that the lines after it can see
    // the pointers taken back.
    SanityBench bench(0x20);
    EXPECT_EQ(CConfigDrvWexa::dmaSanityCheck, &Checker::DMASanityCheck);
    EXPECT_EQ(Checker::instance, &bench.checker_);
  }
  EXPECT_EQ(CConfigDrvWexa::dmaSanityCheck, nullptr);
  EXPECT_EQ(Checker::instance, nullptr);
  EXPECT_EQ(CIspEngineSanityCheck::instance, nullptr);
}

}  // namespace
}  // namespace irisk
