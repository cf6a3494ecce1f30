// The trace ring: records only for the groups that the host turned on, stamped with their thread.

#include <gmock/gmock.h>

#include <utility>
#include <vector>

#include "sim/host/grenn/grenn_host.h"
#include "ulmex/abi/power.h"

namespace sim {
namespace {

namespace abi = grenn::abi;

constexpr uint32_t kPowerGroup = 2;
constexpr uint32_t kPowerThreadContext = 3;

TEST(GrennTrace, RecordsOnlyTheGroupsTurnedOnWithTheirThread) {
  Chip chip;
  GrennBoard board(chip);
  GrennHost host(board);
  host.config().trace_flags = 1u << kPowerGroup;
  host.Boot();
  host.Kick(0);
  chip.RunFor(kMillisecond);

  std::vector<uint32_t> codes;
  for (const abi::TraceRecord& record : host.TakeTrace()) {
    EXPECT_EQ(record.type, abi::kTraceRecordType);
    EXPECT_EQ(((record.code & 0xffffff) >> 8) & 0x1f, kPowerGroup) << record.code;
    codes.push_back(record.code);
  }
  // The power thread's entry and exit of its handler, for the start and for the power-on.
  const uint32_t entry = 523 | kPowerThreadContext << 24;
  const uint32_t exit = 524 | kPowerThreadContext << 24;
  EXPECT_GE(std::ranges::count(codes, entry), 2);
  EXPECT_EQ(std::ranges::count(codes, entry), std::ranges::count(codes, exit));
}

// With sleep integration the power thread follows the AP asleep and awake again.
TEST(GrennTrace, ThePowerThreadHearsTheApGoToSleepAndWake) {
  Chip chip;
  GrennBoard board(chip);
  GrennHost host(board);
  host.config().trace_flags = 1u << kPowerGroup;
  host.ManagePower(3);
  host.hardware().sleep_integration = 1;
  host.Boot();
  host.TakeTrace();
  host.management.SetApPower(ULX_POWER_SLEEP);
  host.management.SetApPower(ULX_POWER_ON);
  chip.RunFor(kMillisecond);
  ASSERT_FALSE(host.HasCrashed());
  std::vector<std::pair<uint64_t, uint64_t>> changes;
  for (const abi::TraceRecord& record : host.TakeTrace()) {
    if ((record.code & 0xffffff) == 530) {
      changes.emplace_back(record.value, record.arguments[0]);
    }
  }
  EXPECT_THAT(changes,
              testing::ElementsAre(std::pair<uint64_t, uint64_t>{ULX_POWER_ON, ULX_POWER_SLEEP},
                                   std::pair<uint64_t, uint64_t>{ULX_POWER_SLEEP, ULX_POWER_ON}));
}

TEST(GrennTrace, FullRingCountsWhatItLostOnceTheHostMakesRoom) {
  Chip chip;
  GrennBoard board(chip);
  GrennHost host(board);
  host.config().trace_flags = 1u << kPowerGroup;
  host.hardware().power_tick_period = 1;  // a stress step, traced, every progress tick
  host.hardware().power_enable_a = 1;
  host.hardware().power_enable_b = 1;
  host.hardware().state_count = 5;
  host.Boot();
  host.Kick(0);
  // The host does not read: 511 records fit, later ones wait 3 ms and are counted as lost.
  chip.RunFor(400 * kMillisecond);
  std::vector<abi::TraceRecord> records = host.TakeTrace();
  EXPECT_EQ(records.size(), 511u);
  chip.RunFor(10 * kMillisecond);
  records = host.TakeTrace();
  const auto lost = std::ranges::find_if(
      records, [](const abi::TraceRecord& record) { return (record.code & 0xffffff) == 0x11c; });
  ASSERT_NE(lost, records.end());
  EXPECT_GT(lost->arguments[0], 0u);
}

}  // namespace
}  // namespace sim
