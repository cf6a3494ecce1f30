#include "tests/dravo/dravo_test.h"

namespace sim {
namespace {

using enum dravo::Type;

constexpr base::Register32 kTuned{0x120};

/// The first argument of every record with this code so far.
std::vector<uint32_t> Events(DravoHost& host, uint32_t code) {
  std::vector<uint32_t> values;
  for (const ulmex::ambrel::Record& record : host.ambrel.Flush()) {
    if (record.code == code) {
      values.push_back(record.arguments[0]);
    }
  }
  return values;
}

TEST_F(Dravo, StreamsAgainAfterASleepThatWipedTheRegisters) {
  host.Boot();
  const std::array kTunables = {
      dravo::Tunable{.offset = kTuned.offset, .access_bytes = 4, .mask = 0xff00, .value = 0x3c00},
  };
  host.GrantTable(dravo::Grant::kControlBlockTunables, kTunables);
  EXPECT_EQ(board.control_block.Get(kTuned), 0x3c00u);
  host.ambrel.Start();

  const std::vector<uint8_t> before = RandomBytes(40'000, 1);
  {
    DravoLoopback loopback(host, before, {});
    loopback.Finish();
    EXPECT_EQ(loopback.output(), before);
  }
  for (const uint8_t endpoint : {kTx, kRx}) {
    // Idle already: the stop has no buffer to send back, only its own word.
    EXPECT_THAT(Ask(endpoint, kStop), Answers(kAcknowledge));
    const Word stopped = host.WaitForNotification(endpoint);
    EXPECT_EQ(stopped.tag, 0);
    EXPECT_EQ(stopped.detail, dravo::kStopFinished);
  }

  host.Sleep();
  EXPECT_EQ(board.Shim(kTx).size(), 0u);
  EXPECT_EQ(board.control_block.Get(kTuned), 0u);
  chip.RunFor(20 * kMillisecond);
  host.Wake();
  // Both come back before any stream asks for them.
  EXPECT_EQ(board.Shim(kTx).size(), 4096u);
  EXPECT_EQ(board.control_block.Get(kTuned), 0x3c00u);

  const std::vector<uint8_t> after = RandomBytes(40'000, 2);
  DravoLoopback loopback(host, after, {.seed = 2});
  loopback.Finish();
  EXPECT_EQ(loopback.output(), after);

  // Each stream became active when its first buffer came, and inactive when its last went back.
  using testing::ElementsAre;
  using testing::UnorderedElementsAre;
  EXPECT_THAT(Events(host, dravo::kTraceEndpointActive), ElementsAre(kRx, kTx, kRx, kTx));
  EXPECT_THAT(Events(host, dravo::kTraceEndpointInactive),
              UnorderedElementsAre(kRx, kTx, kRx, kTx));
  EXPECT_EQ(Events(host, dravo::kTraceShimConfigured).size(), 4u);
  EXPECT_FALSE(Events(host, dravo::kTraceLoopSleeps).empty());
}

TEST_F(Dravo, PerfSnapshotAccountsForTheLoopsTime) {
  host.Boot();
  EXPECT_THAT(Ask(dravo::kPerfEndpoint, kResetStatistics), Answers(kAcknowledge));
  const uint64_t reset_at = chip.Now();
  const std::vector<uint8_t> sound = RandomBytes(96'000, 3);
  DravoLoopback(host, sound, {}).Finish();
  chip.RunFor(10 * kMillisecond);

  const dravo::Statistics statistics = host.TakeStatistics();
  const uint64_t elapsed = (chip.Now() - reset_at) / kTick;
  EXPECT_NEAR(statistics.elapsed, elapsed, elapsed * 0.01);
  EXPECT_NEAR(statistics.busy + statistics.waiting, statistics.elapsed, statistics.elapsed * 0.02);
  EXPECT_GT(statistics.waiting, statistics.busy);  // half a second of sound is little work
  EXPECT_GT(statistics.sleeps, 100u);
  EXPECT_GE(statistics.passes, statistics.sleeps);
  EXPECT_GT(statistics.in_interrupts, 0u);
  // MCA0 has index 15 among the shims; the slot is twice that, plus one for TX.
  EXPECT_GT(statistics.service[2 * 15 + 1], 0u);
  EXPECT_GT(statistics.service[2 * 15], 0u);
  EXPECT_EQ(statistics.service[2 * 16], 0u);
  EXPECT_LT(statistics.service[2 * 15 + 1] + statistics.service[2 * 15], statistics.in_interrupts);

  EXPECT_THAT(Ask(dravo::kPerfEndpoint, kResetStatistics), Answers(kAcknowledge));
  const dravo::Statistics cleared = host.TakeStatistics();
  EXPECT_LT(cleared.elapsed, statistics.elapsed / 100);
  EXPECT_EQ(cleared.service[2 * 15 + 1], 0u);
}

}  // namespace
}  // namespace sim
