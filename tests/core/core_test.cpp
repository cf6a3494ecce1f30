#include <fmt/format.h>
#include <gmock/gmock.h>

#include "sim/boards/bare/bare_board.h"
#include "sim/core/firmware.h"
#include "sim/core/guarded.h"
#include "sim/core/random.h"
#include "tests/images/core_probe/abi/cases.h"

namespace sim {
namespace {

using namespace core_probe;
using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::ThrowsMessage;

struct SimulatedCore : testing::Test {
  SimulatedCore() { board.core.bus.Map(kDeviceBase, 0x1000, device); }

  Chip chip;
  BareBoard board{chip, "core_probe"};
  RegisterFile device;
};

TEST_F(SimulatedCore, DataAbortCarriesItsSyndromeAndAddress) {
  board.Run(kDataAbort);
  // From the current level, a write, a translation fault at level 1.
  EXPECT_EQ(board.port.Figure("esr"), 0x9600'0045u);
  EXPECT_EQ(board.port.Figure("far"), 0x1'2345'6788u);
}

TEST_F(SimulatedCore, InterruptsAtRandomMomentsChangeNoResult) {
  board.Run(kChecksum);
  const uint64_t undisturbed = board.port.Figure("checksum");

  Random random;
  Timer raise(chip.clock(),
              [&] { (random.Chance(0.5) ? board.core.irq : board.core.fiq).Raise(); });
  device.OnWrite(kAcknowledge, [&](uint64_t kind) {
    (kind == 1 ? board.core.irq : board.core.fiq).Lower();
    raise.Start(random.Between(1, 600));
  });
  raise.Start(5000);
  board.Run(kChecksum);

  EXPECT_EQ(board.port.Figure("checksum"), undisturbed);
  EXPECT_GT(board.port.Figure("irqs"), 2000u);
  EXPECT_GT(board.port.Figure("fiqs"), 2000u);
}

TEST_F(SimulatedCore, AWatchRunsAtEachEntryUntilItIsUnwatched) {
  const uint64_t checksum = board.core.firmware().AddressOf("core_probe::Checksum");
  int entries = 0;
  board.core.Watch(checksum, [&] { ++entries; });
  board.Run(kChecksum);
  // With lines going up and down every block takes the hook's longer road; the watch runs once
  // an entry on either.
  Random random;
  Timer raise(chip.clock(), [&] { board.core.irq.Raise(); });
  device.OnWrite(kAcknowledge, [&](uint64_t) {
    board.core.irq.Lower();
    raise.Start(random.Between(1, 600));
  });
  raise.Start(1);
  board.Run(kChecksum);
  EXPECT_EQ(entries, 2);
  EXPECT_GT(board.port.Figure("irqs"), 100u);

  raise.Cancel();
  board.core.Unwatch(checksum);
  board.Run(kChecksum);
  EXPECT_EQ(entries, 2);
}

TEST_F(SimulatedCore, CodeWrittenAfterItRanRunsAsWritten) {
  board.Run(kRewrittenCode);
  EXPECT_EQ(board.port.Figure("results"), 123u);
}

TEST_F(SimulatedCore, WideAccessIsSeenOnceAndWhole) {
  int reads = 0;
  std::vector<uint64_t> writes;
  device.OnRead(kFifo, [&] { return 0x1122'3344'ffff'ffff + reads++; });
  device.OnWrite(kFifo, [&](uint64_t value) { writes.push_back(value); });
  board.Run(kWideAccess);
  EXPECT_EQ(reads, 1);
  EXPECT_THAT(writes, ElementsAre(0x1122'3345'0000'0000));
}

TEST_F(SimulatedCore, TimerFiresAtItsTickAndWaitingCostsNothing) {
  constexpr uint64_t kAnHour = 3600 * kSecond / kTick;
  board.core.physical_timer.line.Connect(board.core.irq);
  board.Run(kTimer, kAnHour, 3601 * kSecond);
  // The handler saves its registers before it reads the counter.
  EXPECT_NEAR(board.port.Figure("tick"), kAnHour + 3, 3);
  EXPECT_LT(board.core.instructions(), 2000u);
}

TEST_F(SimulatedCore, RuntimeWorksFromEitherExceptionLevel) {
  for (const unsigned level : {1, 3}) {
    board.Start(kRuntime, 0, level);
    board.port.RunToFinish();
    EXPECT_EQ(board.port.Figure("level"), level);
    EXPECT_EQ(board.core.log().back(), "2.72 8");
  }
}

TEST_F(SimulatedCore, ResetKeepsRam) {
  board.Run(kCountStarts);
  board.Run(kCountStarts);
  EXPECT_EQ(board.port.Figure("starts"), 2u);
}

TEST_F(SimulatedCore, CodeThatTheHostChangesBetweenStartsRunsAsChanged) {
  board.Run(kChecksum);
  ASSERT_NE(board.port.Figure("checksum"), 42u);
  // The function that the last run translated now returns 42 at once.
  constexpr uint32_t kMoveX0Is42 = 0xd280'0540;
  constexpr uint32_t kReturn = 0xd65f'03c0;
  const uint64_t checksum = board.core.firmware().AddressOf("core_probe::Checksum");
  board.ram.Store(checksum, kMoveX0Is42);
  board.ram.Store(checksum + 4, kReturn);
  board.Run(kChecksum);
  EXPECT_EQ(board.port.Figure("checksum"), 42u);
}

TEST_F(SimulatedCore, TwoCoresShareTheHostsMemory) {
  BareBoard other(chip, "core_probe");
  other.Start(kTakeTurns, 0);
  board.Run(kTakeTurns, 1);
  EXPECT_EQ(chip.host_memory().Load<uint64_t>(kSharedCounter), kTurns);
}

TEST_F(SimulatedCore, HangEndsWithImageSymbolAndLog) {
  EXPECT_THAT([&] { board.Run(kHang, 0, 20 * kMillisecond); },
              ThrowsMessage<Error>(AllOf(HasSubstr("timed out"), HasSubstr("core_probe is at"),
                                         HasSubstr("Hang"), HasSubstr("about to hang"))));
}

TEST_F(SimulatedCore, ALogKeptShortHoldsItsLatestLinesAndCountsThemAll) {
  chip.set_log_lines(4);
  for (int line = 0; line < 10; ++line) {
    board.core.Log(fmt::format("line {}", line));
  }
  EXPECT_EQ(board.core.logged(), 10u);
  EXPECT_THAT(board.core.log().size(), AllOf(testing::Ge(4u), testing::Lt(8u)));
  EXPECT_TRUE(board.core.HasLogged("line 6"));
  EXPECT_THAT(board.core.LogSince(7), ElementsAre("line 7", "line 8", "line 9"));
  EXPECT_THAT(board.core.LogSince(10), testing::IsEmpty());
  EXPECT_THAT([&] { board.core.LogSince(1); }, ThrowsMessage<Error>(HasSubstr("not from line 1")));
}

TEST_F(SimulatedCore, StrayAccessEndsTheRun) {
  EXPECT_THAT([&] { board.Run(kStrayAccess); },
              ThrowsMessage<Error>(AllOf(HasSubstr("read at 0x200100000, where no device is"),
                                         HasSubstr("TouchNothing"))));
}

TEST_F(SimulatedCore, GuardedModeHasItsOwnStackVectorsAndWritablePages) {
  GuardedExecution guarded(board.core);
  for (int power_cycle = 0; power_cycle < 2; ++power_cycle) {
    board.Run(kGuarded, kGuardedRoundTrip);
    // The mode's SP starts at 0 after every power-up and is kept from one exit to the next entry.
    EXPECT_EQ(board.port.Figure("first_sp"), 0u);
    EXPECT_EQ(board.port.Figure("second_sp"), board.port.Figure("stack_top"));
    EXPECT_EQ(board.port.Figure("guarded_daif"), 0x3c0u);
    EXPECT_EQ(board.port.Figure("daif_after"), board.port.Figure("daif_before"));
    // Each entry's supervisor call went through the guarded vectors, not the normal ones.
    EXPECT_EQ(board.port.Figure("guarded_exceptions"), 2u * (power_cycle + 1));
    EXPECT_EQ(board.port.Figure("value"), 0x5678u);
    // Outside the mode the same write is a permission fault at level 3.
    EXPECT_EQ(board.port.Figure("esr"), 0x9600'004fu);
    EXPECT_EQ(board.port.Figure("far"), kGuardedPage);
  }
  EXPECT_EQ(guarded.entries(), 4u);
  EXPECT_FALSE(guarded.IsGuarded());
}

TEST_F(SimulatedCore, GateWordsOutOfPlaceAreUndefinedInstructions) {
  GuardedExecution guarded(board.core);
  for (const GuardedCase which : {kEnterWhileDisabled, kExitWhileNormal}) {
    board.Run(kGuarded, which);
    EXPECT_EQ(board.port.Figure("esr") >> 26, 0u) << which;
  }
  EXPECT_EQ(guarded.entries(), 0u);
}

// Names as a crash log or a call stack shows them: without the parameters, with template
// arguments whole even where they hold a function's type, and with a lambda's or a local object's
// own name after its function's.
TEST(FirmwareNames, ParametersGoAndTheRestOfTheNameStays) {
  const struct {
    const char* linker;
    const char* source;
  } kNames[] = {
      {"_ZN5dravo4MainEv", "dravo::Main"},
      {"plain_c_function", "plain_c_function"},
      {"_ZN4lumo12_GLOBAL__N_17ReadAllEPhj", "lumo::ReadAll"},
      {"_ZN4lumo12MethodTraitsIMNS_12BasebandLinkEFvvEE4CallIXadL_ZNS1_6onStepEvEEEEvPv",
       "void lumo::MethodTraits<void "
       "(lumo::BasebandLink::*)()>::Call<&lumo::BasebandLink::onStep>"},
      {"_ZZN12ulmex_kernel18CallAMissingMethodEvE8kLeftOut",
       "ulmex_kernel::CallAMissingMethod::kLeftOut"},
      {"_ZZN4lumo12_GLOBAL__N_114RecoverProductENS_7sFftBinES1_S1_ENKUlRfE0_clES2_.constprop.0",
       "lumo::RecoverProduct::{lambda(float&)#2}::operator()"},
      {"_ZN4lumo4BitsltERKS0_S2_", "lumo::Bits::operator<"},
      {"_ZNK4lumo4Bits6LengthEv", "lumo::Bits::Length"},
  };
  for (const auto& [linker, source] : kNames) {
    EXPECT_EQ(SourceName(linker), source) << linker;
  }
}

}  // namespace
}  // namespace sim
