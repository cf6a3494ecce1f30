// The run loops as a debugger sees them: where their stacks lie, and what stops the firmware when
// a loop overruns its stack or stops going round.

#include <algorithm>
#include <string>
#include <vector>

#include "tests/lumo/lumo_test.h"

namespace sim {
namespace {

constexpr uint64_t kPage = 4096;

/// "KalpApp" runs on "main".
std::vector<uint8_t> StallMain(uint32_t period_us, uint32_t stall_us) {
  return Pack(period_us, stall_us, 0u, 'K', 'a', 'l', 'p', 'A', 'p', 'p', '\0');
}
constexpr uint16_t kStall = 41;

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

TEST_F(Lumo, MainTakesOverTheBootStackInAGuardedWindowOnceInitHasEnded) {
  host.Boot();
  const std::vector<UlmexHost::StackUse> stacks = host.Stacks();
  EXPECT_EQ(std::ranges::find(stacks, "init", &UlmexHost::StackUse::name), stacks.end());
  const auto main = std::ranges::find(stacks, "main", &UlmexHost::StackUse::name);
  ASSERT_NE(main, stacks.end());
  const uint64_t physical =
      host.loader.PhysicalAddress(board.core.firmware().AddressOf("_ulx_init_stack"));
  EXPECT_EQ(main->size, 8192u);
  EXPECT_EQ(Translate(main->base), physical);
  EXPECT_EQ(Translate(main->base + main->size - 1), physical + main->size - 1);
  EXPECT_FALSE(Translate(main->base - 1).has_value());
}

TEST_F(Lumo, AMainThatMissesAWholePulsePeriodStopsTheFirmwareNamingIt) {
  host.Boot();
  // Half a period, once a second: the pulse comes late, but within its period.
  ASSERT_EQ(AskApp(kStall, StallMain(1'000'000, 50'000)).status, lumo::KALP_ST_OK);
  chip.RunFor(3 * kSecond);
  ASSERT_FALSE(host.HasCrashed());
  EXPECT_EQ(AskApp(0, Pack(7u)).data, Pack(7u));

  // Two and a half periods take in one whole period in which "main" cannot run its pulse item.
  host.ExpectCrash();
  ASSERT_EQ(AskApp(kStall, StallMain(1'000'000, 250'000)).status, lumo::KALP_ST_OK);
  const CrashLog& log = host.WaitForCrash(2 * kSecond);
  ASSERT_FALSE(log.texts.empty());
  const std::string& text = log.texts[0];
  ASSERT_TRUE(text.starts_with("No pulse on 0x")) << log.Describe();
  // The record names its loop by the address of the loop's name.
  uint64_t name = host.loader.PhysicalAddress(std::stoull(text.substr(12), nullptr, 16));
  std::string loop;
  while (const char letter = board.ram.Load<char>(name++)) {
    loop += letter;
  }
  EXPECT_EQ(loop, "main");
}

}  // namespace
}  // namespace sim
