// The run loops as a debugger sees them: where their stacks lie, and what stops the firmware when
// a loop overruns its stack.

#include <algorithm>
#include <vector>

#include "tests/lumo/lumo_test.h"

namespace sim {
namespace {

constexpr uint64_t kPage = 4096;

TEST_F(Lumo, AnOverrunOfTheLogLoopsStackFaultsInsteadOfOverwritingWhatLiesBelowIt) {
  host.Boot();
  const std::vector<UlmexHost::StackUse> stacks = host.Stacks();
  const auto log_loop = std::ranges::find(stacks, "bruvo_wl", &UlmexHost::StackUse::name);
  ASSERT_NE(log_loop, stacks.end());
  const uint64_t base = log_loop->base;
  const uint64_t size = log_loop->size;
  const uint64_t physical =
      host.loader.PhysicalAddress(board.core.firmware().AddressOf("lumo::_kalp_stack"));

  // The loop sees its static stack again, in a window where nothing is mapped below it.
  EXPECT_EQ(size, 2048u);
  EXPECT_EQ(base % kPage, 0u);
  EXPECT_EQ(Translate(base), physical);
  EXPECT_EQ(Translate(base + size - 1), physical + size - 1);
  EXPECT_FALSE(Translate(base - 1).has_value());
  EXPECT_FALSE(Translate(base - 16 * kPage).has_value());

  // The next time the loop goes round, it finds its stack used up but for 16 bytes, as after a
  // call chain too deep for it. The host's waking has the log flushed there.
  std::vector<uint8_t> below_before;
  bool overrun = false;
  board.core.Watch(board.core.firmware().AddressOf("ULX_workloop_run_pending"), [&] {
    Cpu& cpu = board.core.cpu();
    if (!overrun && cpu.Sp() >= base && cpu.Sp() < base + size) {
      const std::span<const uint8_t> below = board.ram.Bytes(physical - 256, 256);
      below_before.assign(below.begin(), below.end());
      cpu.SetSp(base + 16);
      overrun = true;
    }
  });
  host.ExpectCrash();
  host.management.SetApPower(ULX_POWER_SUSPEND);
  chip.RunFor(10 * kMillisecond);
  host.management.SetApPower(ULX_POWER_ON);
  const CrashLog& log = host.WaitForCrash();
  ASSERT_TRUE(overrun);
  ASSERT_TRUE(log.frame.has_value()) << log.Describe();
  EXPECT_LT(log.frame->far, base) << log.Describe();
  EXPECT_GE(log.frame->far, base - kPage) << log.Describe();
  const auto running = std::ranges::find_if(log.threads, &CrashLog::Thread::running);
  ASSERT_NE(running, log.threads.end()) << log.Describe();
  EXPECT_EQ(running->name, "bruvo_wl");
  const std::span<const uint8_t> below = board.ram.Bytes(physical - 256, 256);
  EXPECT_TRUE(std::ranges::equal(below, below_before));
}

}  // namespace
}  // namespace sim
