// Submissions through the host's rings: taken, ordered by stamps and barriers, dispatched and
// reclaimed, with malformed records skipped.

#include <gmock/gmock.h>

#include <cstring>
#include <memory>
#include <vector>

#include "grenn/abi/messages.h"
#include "grenn/hardware/gpu_registers.h"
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

TEST_F(GrennSubmission, AQueueOfTwoChannelsFreesItsProcessWhenBothDrain) {
  GrennChannel first(host, {.number = 20, .dm = 2, .owner = 9});
  GrennChannel second(host, {.number = 21, .dm = 2, .owner = 9});
  second.record().status_block = first.record().status_block;  // one queue
  first.Push(first.Compute());
  second.Push(second.Compute());
  first.Submit();
  second.Submit();
  Settle();
  ASSERT_EQ(first.Stamp(0), GrennChannel::StampValue(0));
  ASSERT_EQ(second.Stamp(0), GrennChannel::StampValue(0));
  EXPECT_EQ(first.status().queue_index, 0xff);
  EXPECT_EQ(host.runtime().process_weight, 0u);
  // The process entry is free again for another owner.
  GrennChannel other(host, {.number = 22, .dm = 2, .owner = 10});
  other.Push(other.Compute());
  other.Submit();
  Settle();
  EXPECT_EQ(host.runtime().process_weight, 0u);
  EXPECT_EQ(other.Stamp(0), GrennChannel::StampValue(0));
}

TEST_F(GrennSubmission, AQueueThatDrainsAndBindsAgainKeepsItsProcessWeight) {
  // A barrier on a channel that never comes keeps a channel bound, waiting.
  GrennChannel absent(host, {.number = 40, .dm = 2, .owner = 3});
  absent.Push(absent.StampOnly());  // made, never submitted
  absent.Push(absent.StampOnly());
  // The first queue of owner 9 creates its process (multiplier 2); the second keeps the process
  // alive while the first drains and binds again.
  GrennChannel passing(host, {.number = 30, .dm = 2, .owner = 9});
  GrennChannel held(host, {.number = 31, .dm = 2, .owner = 9});
  passing.Push(passing.Compute());
  held.Push(held.BarrierOn(absent, 1));
  passing.Submit();
  held.Submit();
  Settle();
  passing.Push(passing.Compute());
  passing.Submit();
  Settle();
  for (uint32_t round = 0; round < 2; ++round) {
    ASSERT_EQ(passing.Stamp(round), GrennChannel::StampValue(round));
  }
  ASSERT_EQ(passing.status().queue_index, 0xff);
  passing.Push(passing.BarrierOn(absent, 1));
  passing.Submit();
  Settle();
  ASSERT_NE(passing.status().queue_index, 0xff);
  // One process of weight 2 with two class-0 queues: half the 1000 us quantum, times class
  // weight 20 and multiplier 2, times 8, over the total weight 2 and the process's weight 40.
  EXPECT_EQ(host.runtime().process_weight, 2u);
  EXPECT_EQ(passing.status().multiplier, 2);
  EXPECT_EQ(passing.status().share, 500u * 40 * 8 / (2 * 40));
  EXPECT_FALSE(host.HasCrashed());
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

TEST(GrennSubmissionTrace, ACommandForAnIdleDmLooksForNothingToPreempt) {
  constexpr uint32_t kSchedulerGroup = 5;
  constexpr uint32_t kPreemptScan = 0x509;
  Chip chip;
  GrennBoard board(chip);
  GrennHost host(board);
  host.config().trace_flags = 1u << kSchedulerGroup;
  host.Boot();
  GrennChannel channel(host, {.number = 2, .dm = 2, .priority = 2});
  channel.Push(channel.Compute());
  channel.Submit(2);
  chip.RunFor(kMillisecond);
  ASSERT_EQ(channel.Stamp(0), GrennChannel::StampValue(0));
  // Nothing was in flight when the command went in, so there was nothing to preempt for it.
  for (const abi::TraceRecord& record : host.TakeTrace()) {
    EXPECT_NE(record.code & 0xffffff, kPreemptScan);
  }
}

TEST(GrennShares, APixelDmThatUsedItsShareAtAPriorityYieldsToComputeAtThatPriority) {
  // The pixel DM's share while pixel and compute work of one priority run side by side, after
  // pixel work of that priority has run, or none. What a finished batch used counts against the
  // priority that ran it, at once: the progress check's own accounting is off here.
  for (const bool earlier_pixel_work : {false, true}) {
    Chip chip;
    GrennBoard board(chip);
    GrennHost host(board);
    host.Boot();
    host.hardware().check_period = 0;
    board.gpu.script = [](const GrennGpu::Kick&) {
      return GrennGpu::Script{.duration = 400 * kMicrosecond};  // 9600 ticks of usage
    };
    if (earlier_pixel_work) {
      GrennChannel earlier(host, {.number = 1, .dm = 1, .priority = 2});
      earlier.Push(earlier.Pixel());
      earlier.Submit();
      chip.RunFor(kMillisecond);
      ASSERT_EQ(earlier.Stamp(0), 0u);
    }
    GrennChannel compute(host, {.number = 2, .dm = 2, .priority = 2});
    GrennChannel pixel(host, {.number = 3, .dm = 1, .priority = 2});
    compute.Push(compute.Compute());
    compute.Submit();
    chip.RunFor(50 * kMicrosecond);
    pixel.Push(pixel.Pixel());
    pixel.Submit();
    chip.RunFor(100 * kMicrosecond);
    ASSERT_FALSE(host.HasCrashed());
    ASSERT_EQ(board.gpu.running(), 2u);
    // The register holds the share in bits 2-7 and the priority in bits 0-1. Of 32 shares, equal
    // costs split evenly; a DM whose cost is more than 640 above the cheapest gets none.
    const uint64_t dm1 = board.gpu.Get(grenn::gpu::kDm1Arbitration);
    EXPECT_EQ(dm1 & 3, 2u) << earlier_pixel_work;
    EXPECT_EQ((dm1 >> 2) & 0x3f, earlier_pixel_work ? 0u : 16u) << earlier_pixel_work;
  }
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

// A command that the firmware's tables cannot take is consumed without effect: its stamp is never
// written, the commands before it complete, and the channel is released with nothing counted in
// flight. Taking one would write past a table, or count the work on one DM and complete it on
// another.
TEST(GrennSubmissionSkipped, ACommandBeyondTheTablesOrOfAnotherDmIsSkipped) {
  struct Case {
    const char* what;
    uint32_t dm;  // the channel's
    void (*spoil)(GrennHost& host, GrennChannel& channel, uint64_t& command);
  };
  const Case cases[] = {
      {"a stamp index beyond the table", 1,
       [](GrennHost& host, GrennChannel& channel, uint64_t& command) {
         command = channel.StampOnly();
         host.At<abi::StampOnlyCommand>(command).stamp_index = 150;
       }},
      {"a stamp-only command naming DM 0 on a compute channel", 2,
       [](GrennHost& host, GrennChannel& channel, uint64_t& command) {
         command = channel.StampOnly();
         host.At<abi::StampOnlyCommand>(command).dm = 0;
       }},
      {"a stamp-only command naming DM 7", 2,
       [](GrennHost& host, GrennChannel& channel, uint64_t& command) {
         command = channel.StampOnly();
         host.At<abi::StampOnlyCommand>(command).dm = 7;
       }},
      {"vertex work on a pixel channel", 1,
       [](GrennHost&, GrennChannel& channel, uint64_t& command) { command = channel.Vertex(3); }},
      {"a parameter buffer beyond the table", 0,
       [](GrennHost&, GrennChannel& channel, uint64_t& command) { command = channel.Vertex(127); }},
  };
  for (const Case& check : cases) {
    Chip chip;
    GrennBoard board{chip};
    GrennHost host{board};
    host.Boot();
    GrennChannel channel(host, {.number = 5, .dm = check.dm});
    channel.Push(channel.StampOnly());
    uint64_t command = 0;
    check.spoil(host, channel, command);
    channel.Push(command);
    channel.Submit();
    chip.RunFor(kMillisecond);
    ASSERT_FALSE(host.HasCrashed()) << check.what << ": " << host.WaitForCrash().Describe();
    EXPECT_EQ(channel.Stamp(0), GrennChannel::StampValue(0)) << check.what;
    EXPECT_EQ(channel.Stamp(1), ~uint32_t{0}) << check.what;
    EXPECT_EQ(channel.ring_control().read, 2u) << check.what;
    EXPECT_EQ(channel.record().channel_number, ~uint32_t{0}) << check.what;
    for (uint32_t dm = 0; dm < 3; ++dm) {
      EXPECT_EQ(host.runtime().in_flight[dm], 0u) << check.what << " " << dm;
    }
  }
}

// A stamp-only command of one channel names another channel that still has work in flight: binding
// it would count the work under one number and complete it under the other. It is skipped, and
// the other channel's work completes as before.
TEST_F(GrennSubmission, ANumberThatIsAnotherChannelsIsSkipped) {
  board.gpu.script = [](const GrennGpu::Kick&) {
    return GrennGpu::Script{.duration = 500 * kMicrosecond};
  };
  GrennChannel busy(host, {.number = 4, .dm = 2});
  busy.Push(busy.Compute());
  busy.Submit();
  chip.RunFor(100 * kMicrosecond);
  ASSERT_EQ(busy.Stamp(0), 0xffffffffu) << "the compute command is still in flight";
  GrennChannel other(host, {.number = 5, .dm = 2});
  const uint64_t command = other.StampOnly();
  host.At<abi::StampOnlyCommand>(command).stamp_index = 4;
  other.Push(command);
  other.Submit();
  Settle();
  ASSERT_FALSE(host.HasCrashed()) << host.WaitForCrash().Describe();
  EXPECT_EQ(other.Stamp(0), ~uint32_t{0});
  EXPECT_EQ(other.record().channel_number, ~uint32_t{0});
  EXPECT_EQ(busy.Stamp(0), GrennChannel::StampValue(0));
  EXPECT_EQ(busy.record().channel_number, ~uint32_t{0});
  EXPECT_EQ(host.runtime().in_flight[2], 0u);
}

// A barrier of a channel that is bound under one number, submitted under another, is skipped: the
// channel stays under its own number and its work completes.
TEST_F(GrennSubmission, AChannelSubmittedUnderAnotherNumberThanItsBindingIsSkipped) {
  GrennChannel channel(host, {.number = 6, .dm = 2});
  channel.Push(channel.StampOnly());
  channel.Submit();
  Settle();
  ASSERT_EQ(channel.Stamp(0), 0u);
  // Bound again by its next command, then named 9 by a barrier's submission.
  board.gpu.script = [](const GrennGpu::Kick&) {
    return GrennGpu::Script{.duration = 500 * kMicrosecond};
  };
  channel.Push(channel.Compute());
  channel.Submit();
  chip.RunFor(100 * kMicrosecond);
  ASSERT_EQ(channel.record().channel_number, 6u);
  channel.Push(channel.BarrierOn(channel, 0));
  host.PostSubmission(0, 2,
                      {.kind = 2,
                       .channel = GrennHost::Virtual(channel.address()),
                       .write_index = 3,
                       .channel_number = 9});
  host.Kick(2);
  Settle();
  ASSERT_FALSE(host.HasCrashed()) << host.WaitForCrash().Describe();
  EXPECT_EQ(channel.Stamp(1), GrennChannel::StampValue(1));
  EXPECT_EQ(channel.record().channel_number, ~uint32_t{0});
  EXPECT_EQ(host.runtime().in_flight[2], 0u);
}

// A pre-action binds its channel before the work behind it arrives. Another channel's command
// under that number is skipped then too: taken over, the number kept the first channel's DM as
// well, and its completions were taken back from both DMs' counts.
TEST_F(GrennSubmission, ANumberHeldByAnotherChannelsPreActionIsSkipped) {
  GrennChannel first(host, {.number = 12, .dm = 1, .priority = 2});
  const uint64_t pre_action = host.AllocatePages(sizeof(abi::PreAction));
  host.At<abi::PreAction>(pre_action) = {.kind = static_cast<uint32_t>(abi::Kind::kPreAction),
                                         .stamp_value = GrennChannel::StampValue(0)};
  first.Push(pre_action);
  first.Submit(2);
  Settle();
  ASSERT_EQ(first.record().channel_number, 12u);
  GrennChannel second(host, {.number = 12, .dm = 2, .priority = 2});
  second.Push(second.StampOnly());
  second.Submit(2);
  Settle();
  ASSERT_FALSE(host.HasCrashed()) << host.WaitForCrash().Describe();
  EXPECT_EQ(second.Stamp(0), ~uint32_t{0});
  EXPECT_EQ(second.record().channel_number, ~uint32_t{0});
  EXPECT_EQ(first.record().channel_number, 12u);
  EXPECT_EQ(host.runtime().in_flight[1] + host.runtime().in_flight[2], 0u);
}

// A barrier on a channel number beyond the table waits as one on no channel (0x80) does: the ring
// stops at it, and the command behind it waits.
TEST_F(GrennSubmission, ABarrierOnANumberBeyondTheTableStopsTheRingAsOnNoChannel) {
  GrennChannel absent(host, {.number = 40, .dm = 2});
  absent.StampOnly();  // made, never submitted
  GrennChannel channel(host, {.number = 6, .dm = 2});
  channel.Push(channel.StampOnly());
  const uint64_t barrier = channel.BarrierOn(absent, 0);
  host.At<abi::Barrier>(barrier).awaited = 0x100;
  channel.Push(barrier);
  channel.Push(channel.StampOnly());
  channel.Submit();
  Settle();
  ASSERT_FALSE(host.HasCrashed()) << host.WaitForCrash().Describe();
  EXPECT_EQ(channel.Stamp(0), GrennChannel::StampValue(0));
  EXPECT_EQ(channel.Stamp(1), ~uint32_t{0});
  EXPECT_EQ(channel.record().read_index, 1u);
}

// The ring that announces a channel's new commands does not choose their DM: compute work
// announced on the vertex ring, and vertex work on the compute ring (which gives the channel a
// compute sub-queue), run, count and complete on their channel's DM.
TEST(GrennSubmissionDm, WorkAnnouncedOnAnotherDmsRingRunsOnItsChannelsDm) {
  for (const uint32_t dm : {2u, 0u}) {
    Chip chip;
    GrennBoard board{chip};
    GrennHost host{board};
    host.Boot();
    GrennChannel channel(host, {.number = 6, .dm = dm, .priority = 3});
    channel.Push(dm == 2 ? channel.Compute() : channel.Vertex(3));
    channel.Push(channel.StampOnly());
    const uint32_t ring = 2 - dm;
    host.PostSubmission(3, ring,
                        {.kind = ring,
                         .channel = GrennHost::Virtual(channel.address()),
                         .write_index = 2,
                         .channel_number = 6});
    host.Kick(ring);
    chip.RunFor(kMillisecond);
    ASSERT_FALSE(host.HasCrashed()) << host.WaitForCrash().Describe();
    EXPECT_EQ(channel.Stamp(0), GrennChannel::StampValue(0)) << dm;
    EXPECT_EQ(channel.Stamp(1), GrennChannel::StampValue(1)) << dm;
    EXPECT_EQ(host.runtime().in_flight[dm], 0u);
    for (unsigned word = 0; word < 9; ++word) {
      EXPECT_EQ(host.runtime().per_priority[word], 0u) << dm << " " << word;
    }
    EXPECT_EQ(channel.record().in_flight, 0u);
    EXPECT_EQ(channel.record().channel_number, ~uint32_t{0}) << dm;
  }
}

TEST_F(GrennSubmission, AVertexCommandIsCountedAndItsBufferDescribed) {
  board.gpu.script = GrennGpu::Hanging;  // so that the command stays in flight
  GrennChannel channel(host, {.number = 6, .dm = 0, .priority = 2});
  const uint64_t command = channel.Vertex(126);
  auto& buffer = host.At<abi::ParameterBuffer>(
      GrennHost::Physical(host.At<abi::VertexCommand>(command).pb_object));
  buffer.list = 0x12'3456'7880;
  buffer.count = 0x1234;
  channel.Push(command);
  channel.Submit(2);
  Settle();
  EXPECT_EQ(host.runtime().in_flight[0], 1u);
  EXPECT_EQ(host.runtime().per_priority[0], uint64_t{1} << 32);
  EXPECT_EQ(channel.record().in_flight, 1u);
  EXPECT_EQ(buffer.pbid, 126u);
  EXPECT_EQ(buffer.descriptor_slot, 126u);
  // The list's bits 7-35 from bit 3 of word 0, its bits 36-39 at the top of word 1.
  const auto* descriptor =
      &host.At<uint32_t>(GrennHost::Physical(host.runtime().pb_descriptor_table) + 16 * 126);
  EXPECT_EQ(descriptor[0], 0x23456788u);
  EXPECT_EQ(descriptor[1], 0x10001234u);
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

struct GrennQueueControl : GrennSubmission {
  /// A channel whose compute command stays in flight, so that its queue stays bound.
  void Bind() {
    board.gpu.script = GrennGpu::Hanging;
    channel.Push(channel.Compute());
    channel.Submit();
    Settle();
    ASSERT_NE(channel.status().queue_index, 0xff);
  }
  abi::ControlQueue Message(uint32_t type, uint32_t owner, uint8_t multiplier) {
    return {.type = type,
            .owner = owner,
            .multiplier = multiplier,
            .process_index = channel.status().process_index,
            .queue_index = channel.status().queue_index,
            .status_block = channel.record().status_block};
  }
  void Post(const abi::ControlQueue& message) {
    host.PostControl(message);
    host.Kick(0);
    Settle();
  }

  GrennChannel channel{host, {.number = 12, .dm = 2, .owner = 77}};
};

TEST_F(GrennQueueControl, AMultiplierOfTheOwnerChangesTheWeightAndTheShare) {
  Bind();
  EXPECT_EQ(host.runtime().process_weight, 2u);
  EXPECT_EQ(channel.status().multiplier, 2);
  Post(Message(32, 77, 4));
  EXPECT_EQ(host.runtime().process_weight, 4u);
  EXPECT_EQ(channel.status().multiplier, 4);
  // Half the 1000 us quantum, times class weight 20 and multiplier 4, times 8, over the total
  // weight 4 and the process's weight 20.
  EXPECT_EQ(channel.status().share, 500u * 80 * 8 / (4 * 20));
  EXPECT_EQ(channel.status().recompute, 0u);
}

TEST_F(GrennQueueControl, AMultiplierOfAnotherOwnerOrABadIndexIsOnlyRequested) {
  Bind();
  const uint32_t share = channel.status().share;
  for (const auto& [owner, process] : {std::pair{78u, uint8_t{0}}, {77u, uint8_t{200}}}) {
    channel.status().recompute = 0;
    abi::ControlQueue message = Message(32, owner, 6);
    if (process != 0) {
      message.process_index = process;
    }
    Post(message);
    EXPECT_EQ(channel.status().multiplier, 6) << owner;
    EXPECT_EQ(channel.status().recompute, 1u) << owner;
    EXPECT_EQ(channel.status().share, share) << owner;
    EXPECT_EQ(host.runtime().process_weight, 2u) << owner;
  }
  EXPECT_FALSE(host.HasCrashed());
}

TEST_F(GrennQueueControl, AReleasedQueueFreesItsProcess) {
  Bind();
  Post(Message(23, 0, 2));
  EXPECT_EQ(host.runtime().process_weight, 0u);
  // The slot is free again: the next channel of another owner takes it and a new process.
  GrennChannel other(host, {.number = 13, .dm = 2, .owner = 5});
  other.Push(other.Compute());
  other.Submit();
  Settle();
  EXPECT_EQ(other.status().queue_index, channel.status().queue_index);
  EXPECT_EQ(other.status().process_index, channel.status().process_index);
  EXPECT_EQ(host.runtime().process_weight, 2u);
}

TEST_F(GrennQueueControl, AReleaseNamingNoQueueChangesNothing) {
  Bind();
  abi::ControlQueue message = Message(23, 0, 2);
  message.queue_index = 130;  // beyond the table: no queue
  Post(message);
  EXPECT_EQ(host.runtime().process_weight, 2u);
  EXPECT_FALSE(host.HasCrashed());
}

TEST_F(GrennSubmission, AFullProcessTableWithNothingToEvictStopsTheFirmware) {
  board.gpu.script = GrennGpu::Hanging;  // every queue stays bound
  std::vector<std::unique_ptr<GrennChannel>> channels;
  const auto bind = [&](uint8_t number, uint32_t owner) {
    channels.push_back(std::make_unique<GrennChannel>(
        host, GrennChannel::Options{.number = number, .dm = 2, .owner = owner}));
    GrennChannel& channel = *channels.back();
    channel.Push(channel.Compute());
    channel.Submit();
    Settle();
    return channel.status();
  };
  // 64 processes: queue slots 0-62 of one owner each, and owner 100 with slots 63 and 64.
  for (uint8_t number = 0; number < 63; ++number) {
    bind(number, number);
  }
  const abi::QueueStatus last = bind(63, 100);
  ASSERT_EQ(last.queue_index, 63);
  ASSERT_EQ(bind(64, 100).queue_index, 64);
  // The host releases slot 63; owner 100 keeps its process through slot 64.
  host.PostControl(abi::ControlQueue{.type = 23,
                                     .multiplier = 2,
                                     .process_index = last.process_index,
                                     .queue_index = 63,
                                     .status_block = channels[63]->record().status_block});
  host.Kick(0);
  Settle();
  ASSERT_FALSE(host.HasCrashed());
  // A new owner takes slot 63, finds no process free, and evicting slot 63 frees none.
  host.ExpectCrash();
  bind(65, 200);
  EXPECT_THAT(host.WaitForCrash().Describe(),
              testing::HasSubstr("Invalid Index in Scheduler State! (queue_table_index 255) "
                                 "(pid_table_index 255)"));
}

TEST_F(GrennSubmission, TrackedItemsAndUnblockingAnswerTheHost) {
  const uint64_t word = host.AllocatePages(4);
  host.PostControl(abi::ControlTracked{
      .type = 19, .host_word = GrennHost::Virtual(word), .value = 0x55, .item = 3});
  host.Kick(0);
  Settle();
  EXPECT_EQ(host.At<uint32_t>(word), 0x55u);
  host.PostControl(abi::ControlTracked{
      .type = 24, .host_word = GrennHost::Virtual(word), .value = 0x66, .item = 3});

  GrennChannel channel(host, {.number = 2, .dm = 1});
  channel.record().blocked = 2;
  for (uint32_t left : {1u, 0u}) {
    host.PostControl(
        (abi::ControlUnblock{.type = 14, .channel = GrennHost::Virtual(channel.address())}));
    host.Kick(0);
    Settle();
    EXPECT_EQ(channel.record().blocked, left);
  }
  EXPECT_EQ(host.At<uint32_t>(word), 0x66u);
}

}  // namespace
}  // namespace sim
