// grenn's start-up, its host words and the guarded service, judged from the host's side.

#include <gmock/gmock.h>

#include "grenn/abi/messages.h"
#include "grenn/board.h"
#include "sim/host/grenn/grenn_host.h"

namespace sim {
namespace {

namespace abi = grenn::abi;
using testing::HasSubstr;
using testing::IsSupersetOf;

struct Grenn : testing::Test {
  std::vector<std::string> ThreadNames() {
    std::vector<std::string> names;
    for (const UlmexHost::StackUse& stack : host.Stacks()) {
      names.push_back(stack.name);
    }
    return names;
  }

  /// The last-level descriptor that maps a page of the firmware's TTBR1 space, as a debugger
  /// finds it: 16 KB pages, 39 bits, three levels.
  uint64_t Descriptor(uint64_t address) {
    uint64_t table = board.core.cpu().Read(system_register::kTtbr1) & 0xffff'ffff'c000;
    for (const unsigned shift : {36u, 25u, 14u}) {
      const uint64_t index = (address >> shift) & (shift == 36 ? 0x7 : 0x7ff);
      const uint64_t entry = board.core.bus.Load<uint64_t>(table + 8 * index);
      if (shift == 14) {
        return entry;
      }
      table = entry & 0xffff'ffff'c000;
    }
    return 0;
  }

  Chip chip;
  GrennBoard board{chip};
  GrennHost host{board};
};

TEST_F(Grenn, StartsItsThreadsAndAnnouncesItsVersionOncePerConfiguration) {
  host.Boot();
  EXPECT_THAT(ThreadNames(), IsSupersetOf({"grenn_background", "grenn_recovery", "grenn_interrupt",
                                           "grenn_power", "grenn_sampler"}));
  EXPECT_EQ(host.LinesWith("GFX Nolvar-Corvo2 FW cold booted! ("), 1u);
  EXPECT_EQ(host.config().firmware_ready, 1u);
  host.CheckStacks();

  host.Restart();
  EXPECT_EQ(host.LinesWith("Tibvo Firmware initializing"), 2u);
  EXPECT_EQ(host.LinesWith("cold booted"), 1u);
  EXPECT_EQ(host.lost_lines(), 0u);
}

TEST_F(Grenn, TakesAnInitWordWhateverItsBit54) {
  host.StartWith(host.InitWord() | base::Bit64(54));
  host.RunUntil("ready", [&] { return host.config().firmware_ready == 1; });
}

TEST_F(Grenn, RefusesAnInitWordOfAnotherTypeOrWithoutItsValidBit) {
  for (const uint64_t word :
       {host.InitWord() & ~abi::kInitValid, abi::kMessageType.Set(host.InitWord(), 2)}) {
    host.ExpectCrash();
    host.StartWith(word);
    EXPECT_THAT(host.WaitForCrash().Describe(), HasSubstr("Unable to grab init data from host"));
    host.loader.Load();
  }
}

TEST_F(Grenn, RefusesHostMemoryThatIsNotMappedForIt) {
  host.init().host_mapped = 0x1'0000'0000;  // only the low half counts
  host.ExpectCrash();
  host.StartWith(host.InitWord());
  EXPECT_THAT(host.WaitForCrash().Describe(),
              HasSubstr("Host-mapped FW allocations are disabled, but FW only supports enabled"));
}

TEST(GrennCommands, StopOnAWordOfUnknownType) {
  for (const uint32_t type : {0u, 6u}) {
    Chip chip;
    GrennBoard board(chip);
    GrennHost host(board);
    host.Boot();
    host.ExpectCrash();
    host.Command(abi::MakeCommand(static_cast<abi::Command>(type), 0));
    EXPECT_THAT(host.WaitForCrash().Describe(), HasSubstr("Unknown msg type!")) << type;
  }
}

TEST_F(Grenn, TakesAQuiesceRequestOnlyWithTheCurrentSequence) {
  host.handoff().sequence = 7;
  host.Boot();
  host.Command(abi::MakeCommand(abi::Command::kQuiesce, 6));
  chip.RunFor(kMillisecond);
  EXPECT_EQ(host.quiesce().restart_request, 0u);
  EXPECT_EQ(host.quiesce().state, abi::kQuiesceIdle);

  host.Command(abi::MakeCommand(abi::Command::kQuiesce, 7));
  chip.RunFor(kMillisecond);
  EXPECT_EQ(host.quiesce().restart_request, 1u);
  EXPECT_EQ(host.quiesce().state, abi::kQuiesceDrained);
}

TEST_F(Grenn, KickWordsBeyondTheFourCountersTouchNothing) {
  host.Boot();
  // Counters 4-7 do not exist and event 3 raises nothing; the firmware must go on.
  for (uint64_t counter = 4; counter < 8; ++counter) {
    host.Command(abi::MakeCommand(abi::Command::kKick,
                                  abi::kKickCounter(counter) | abi::kKickEvent(abi::kKickNoEvent)));
  }
  host.Command(abi::MakeCommand(abi::Command::kWake, 0));
  chip.RunFor(kMillisecond);
  EXPECT_FALSE(host.HasCrashed());
}

TEST_F(Grenn, SharesItsTranslatorRecordAndGuardsItsPages) {
  host.Boot();
  EXPECT_EQ(host.translator().image_magic, ULX_HANDOFF_MAGIC);
  EXPECT_EQ(host.translator().context_id, abi::kNoContext);
  EXPECT_EQ(host.translator().idle, 0u);
  // The configuration entry and the three type changes went through the gate.
  EXPECT_GE(board.guarded.entries(), 4u);
  EXPECT_FALSE(board.guarded.IsGuarded());

  // Outside guarded mode the handoff and context-table pages are read-only: AP[2] set, with the
  // guarded data's attribute index 2.
  constexpr uint64_t kContextTable = 0xffff'ff90'0000'0000;
  for (const uint64_t page : {kContextTable, kContextTable - 0x4000}) {
    const uint64_t descriptor = Descriptor(page);
    EXPECT_EQ(descriptor & 0x3, 0x3u) << std::hex << page;
    EXPECT_EQ(descriptor >> 7 & 1, 1u) << std::hex << page;
    EXPECT_EQ(descriptor >> 2 & 7, 2u) << std::hex << page;
  }
}

TEST_F(Grenn, SleepAndWakeArmGuardedModeAgain) {
  host.Boot();
  const uint64_t before = board.guarded.entries();
  host.Sleep();
  chip.RunFor(10 * kMillisecond);
  host.Wake();
  chip.RunUntilIdle();
  EXPECT_GT(board.guarded.entries(), before);
  EXPECT_FALSE(board.guarded.IsGuarded());
  // The configuration entry ran again: the next entry goes to the dispatcher.
  EXPECT_EQ(board.core.implementation_registers[guarded::kEntry],
            board.core.firmware().AddressOf("ulx_mmu_olbrin_dispatcher_entry"));
}

}  // namespace
}  // namespace sim
