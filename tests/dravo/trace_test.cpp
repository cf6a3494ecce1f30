#include "tests/dravo/dravo_test.h"

namespace sim {
namespace {

using ulmex::ambrel::HostType;
using ulmex::ambrel::Record;

constexpr uint8_t kGuard = 0xA5;

TEST_F(Dravo, TraceIgnoresAcknowledgementsOutsideItsRing) {
  host.Boot();
  // With no ring yet, there is nothing to clear.
  host.ambrel.Send(HostType::kReadIndex, 5);
  host.ambrel.Send(HostType::kReset);
  EXPECT_THAT(Ask(dravo::kControlEndpoint, Type::kPing), Answers(Type::kAcknowledge));

  host.ambrel.Start();
  EXPECT_EQ(host.ambrel.entries(), 1025u);  // one more than the image asked for
  const uint64_t end = host.ambrel.ring() + host.ambrel.entries() * sizeof(Record);
  constexpr uint64_t kAfter = 4096;  // still within the host's allocation
  host.memory().Fill(end, kAfter, kGuard);
  const std::vector<uint8_t> sound = RandomBytes(8000, 1);
  DravoLoopback(host, sound, {}).Finish();
  host.ambrel.Flush();

  for (const uint64_t index : {uint64_t{host.ambrel.entries()}, uint64_t{0xFFFF'FFFF'FFFF}}) {
    host.ambrel.Send(HostType::kReadIndex, index);
  }
  EXPECT_THAT(Ask(dravo::kControlEndpoint, Type::kPing), Answers(Type::kAcknowledge));
  const std::span<uint8_t> after = host.memory().Bytes(end, kAfter);
  EXPECT_EQ(std::ranges::count(after, kGuard), std::ssize(after));

  // The trace goes on where it was.
  const size_t before = host.ambrel.records().size();
  DravoLoopback(host, sound, {.seed = 2}).Finish();
  const std::vector<Record>& records = host.ambrel.Flush();
  const auto activations = std::ranges::count_if(
      records.begin() + before, records.end(),
      [](const Record& record) { return record.code == dravo::kTraceEndpointActive; });
  EXPECT_EQ(activations, 2);
}

TEST_F(Dravo, TraceFilterKeepsOutAClassOfEvents) {
  host.Boot();
  host.ambrel.Start();
  const std::vector<uint8_t> sound = RandomBytes(4000, 1);
  const auto count = [&](uint32_t code) {
    const std::vector<Record>& records = host.ambrel.Flush();
    return std::ranges::count(records, code, &Record::code);
  };
  // Every event of dravo's shares the upper half of its code.
  host.ambrel.Admit(dravo::kTraceLoopSleeps, false);
  DravoLoopback(host, sound, {}).Finish();
  EXPECT_EQ(count(dravo::kTraceEndpointActive), 0);
  EXPECT_EQ(count(dravo::kTraceLoopSleeps), 0);
  host.ambrel.Admit(dravo::kTraceLoopSleeps, true);
  DravoLoopback(host, sound, {.seed = 2}).Finish();
  EXPECT_EQ(count(dravo::kTraceEndpointActive), 2);
  EXPECT_GT(count(dravo::kTraceLoopWakes), 0);
}

}  // namespace
}  // namespace sim
