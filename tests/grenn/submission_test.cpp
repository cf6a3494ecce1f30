// Submissions through the host's rings: taken, ordered by stamps and barriers, dispatched and
// reclaimed, with malformed records skipped.

#include <gmock/gmock.h>

#include <cstring>

#include "grenn/abi/messages.h"
#include "sim/host/grenn/grenn_channels.h"
#include "sim/host/grenn/grenn_host.h"

namespace sim {
namespace {

namespace abi = grenn::abi;

struct GrennSubmission : testing::Test {
  void SetUp() override { host.Boot(); }
  void Settle() { chip.RunFor(kMillisecond); }

  Chip chip;
  GrennBoard board{chip};
  GrennHost host{board};
};

TEST_F(GrennSubmission, StampsOfOneChannelAreWrittenAndTheChannelIsReleased) {
  GrennChannel channel(host, {.number = 5, .dm = 2, .priority = 1});
  for (int i = 0; i < 6; ++i) {
    channel.Push(channel.StampOnly());
  }
  channel.Submit(1);
  Settle();
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(channel.Stamp(i), GrennChannel::StampValue(i)) << i;
  }
  // Every entry was reclaimed: the host's read index caught up and the channel was unbound.
  EXPECT_EQ(channel.ring_control().read, 6u);
  EXPECT_EQ(channel.record().channel_number, ~uint32_t{0});
  EXPECT_EQ(channel.status().queue_index, 0xff);
  EXPECT_EQ(channel.status().released, 0xff);
  EXPECT_EQ(host.runtime().in_flight[2], 0u);
  EXPECT_EQ(host.runtime().per_priority[6], 0u);
  EXPECT_EQ(host.runtime().process_weight, 0u);
}

TEST_F(GrennSubmission, MoreCommandsThanEntriesGoThroughInTurn) {
  GrennChannel channel(host, {.number = 0, .dm = 1, .ring_size = 256});
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 100; ++i) {
      channel.Push(channel.StampOnly());
    }
    channel.Submit();
    Settle();
  }
  for (uint32_t i = 0; i < 200; ++i) {
    ASSERT_EQ(channel.Stamp(i), GrennChannel::StampValue(i)) << i;
  }
  EXPECT_EQ(channel.ring_control().read, 200u);
}

TEST_F(GrennSubmission, ABarrierOnAnAbsentChannelWaitsUntilItArrives) {
  GrennChannel first(host, {.number = 9, .dm = 0});
  GrennChannel second(host, {.number = 70, .dm = 1, .priority = 2});
  first.StampOnly();  // made now, so that the barrier can name its stamp
  second.Push(second.BarrierOn(first, 0));
  second.Push(second.StampOnly());
  second.Submit(2);
  Settle();
  EXPECT_EQ(second.Stamp(0), 0xffffffffu) << "ran before what it waits for";
  EXPECT_EQ(second.record().read_index, 0u) << "the ring stops at the barrier";

  first.Push(first.StampAddress(0) - offsetof(abi::StampOnlyCommand, stamp));
  first.Submit();
  Settle();
  EXPECT_EQ(first.Stamp(0), 0u);
  EXPECT_EQ(second.Stamp(0), 0u);
  EXPECT_EQ(second.ring_control().read, 2u);
}

TEST_F(GrennSubmission, ABarrierAlreadyReachedDoesNotHoldTheEntry) {
  GrennChannel first(host, {.number = 1, .dm = 2});
  GrennChannel second(host, {.number = 2, .dm = 2});
  first.Push(first.StampOnly());
  first.Submit();
  Settle();
  ASSERT_EQ(first.Stamp(0), 0u);
  // The awaited channel has drained and is unbound: its stamp already holds the target.
  second.Push(second.BarrierOn(first, 0));
  second.Push(second.StampOnly());
  second.Submit();
  Settle();
  EXPECT_EQ(second.Stamp(0), 0u);
}

TEST_F(GrennSubmission, RecordsOfAnotherDmOrChannelBeyondTheTableAreSkipped) {
  GrennChannel channel(host, {.number = 4, .dm = 1});
  channel.Push(channel.StampOnly());
  const uint64_t address = GrennHost::Virtual(channel.address());
  host.PostSubmission(0, 1,
                      {.kind = 1, .channel = address, .write_index = 1, .channel_number = 200});
  host.PostSubmission(0, 1, {.kind = 0, .channel = address, .write_index = 1, .channel_number = 4});
  channel.Submit();
  Settle();
  const auto& ring =
      host.At<abi::RingControl>(GrennHost::Physical(host.runtime().rings[1].control));
  EXPECT_EQ(ring.read, 3u);
  EXPECT_EQ(channel.Stamp(0), 0u);
  EXPECT_FALSE(host.HasCrashed());
}

TEST_F(GrennSubmission, AStampIndexBeyondTheTableStopsTheFirmware) {
  GrennChannel channel(host, {.number = 4, .dm = 1});
  const uint64_t command = channel.StampOnly();
  host.At<abi::StampOnlyCommand>(command).stamp_index = 150;
  channel.Push(command);
  host.ExpectCrash();
  channel.Submit();
  EXPECT_THAT(host.WaitForCrash().Describe(), testing::HasSubstr("Invalid stamp index 0x96"));
}

TEST_F(GrennSubmission, AnEntryThatSkipsAnIndexStopsTheFirmware) {
  GrennChannel channel(host, {.number = 3, .dm = 0});
  channel.Push(channel.StampOnly());
  channel.StampOnly();  // never pushed
  channel.Push(channel.StampOnly());
  host.ExpectCrash();
  channel.Submit();
  EXPECT_THAT(host.WaitForCrash().Describe(),
              testing::HasSubstr("DAG: Non Sequential Stamp Updates seen entryIdx 0x2"));
}

}  // namespace
}  // namespace sim
