#include <set>

#include "tests/dravo/dravo_test.h"

namespace sim {
namespace {

using dravo::Segment;
using enum dravo::Type;

constexpr uint8_t kVombTx = 140;  // in block 4, which is brought up only for a stream
constexpr uint8_t kVombRx = 141;
constexpr uint8_t kLumoPdmRx = 211;  // alone in block 3, the other external one

std::vector<uint8_t> Prefix(std::span<const uint8_t> bytes, size_t count) {
  return {bytes.begin(), bytes.begin() + std::min(count, bytes.size())};
}

TEST_F(Dravo, TxPositionPauseResumeAndStopCountWhatLeftTheFifo) {
  host.Boot();
  const std::vector<uint8_t> sound = RandomBytes(120'000, 1);
  const std::vector<uint8_t>& sent = Capture(kTx);
  // A FIFO this small holds bytes of an earlier page only at the start of each one. Then the
  // position would be negative, and the answer 0.
  constexpr uint32_t kFifoBytes = 256;
  host.Command(
      host.ConfigureWord(kTx, DravoHost::StreamConfig(kFrameBytes, kFramesPerSecond, kFifoBytes)));
  ASSERT_THAT(Submit(kTx, 1, Pages(Place(sound), sound.size())), Answers(kAcknowledge));
  chip.RunFor(Playing(10'000));

  // With the wire held still, nothing moves while the query is on its way.
  board.Shim(kTx).Stall(true);
  const Word position = Ask(kTx, kQueryPosition);
  EXPECT_THAT(position, Answers(kPosition));
  EXPECT_EQ(position.detail, 1);  // the tag
  EXPECT_GT(position.value, 8'000u);
  EXPECT_EQ(position.value, Moved(kTx));
  board.Shim(kTx).Stall(false);

  // Paused, the FIFO runs dry and then nothing leaves, though pages are still queued and more are
  // to cut; a query drains the shim, and must not wake it.
  EXPECT_THAT(Ask(kTx, kPause), Answers(kAcknowledge));
  chip.RunFor(Playing(2 * kFifoBytes));
  const uint64_t paused_at = Moved(kTx);
  EXPECT_EQ(Ask(kTx, kQueryPosition).value, paused_at);
  chip.RunFor(Playing(20'000));
  EXPECT_EQ(Moved(kTx), paused_at);
  EXPECT_EQ(Ask(kTx, kQueryPosition).value, paused_at);

  EXPECT_THAT(Ask(kTx, kResume), Answers(kAcknowledge));
  chip.RunFor(Playing(20'000));
  EXPECT_GT(Moved(kTx), paused_at + 10'000);

  // A stop sends back the buffer with the bytes that had left, and no stop word.
  EXPECT_THAT(Ask(kTx, kStop), Answers(kAcknowledge));
  const Word finished = host.WaitForNotification(kTx);
  EXPECT_EQ(finished.tag, 1);
  EXPECT_EQ(finished.detail, dravo::kBufferFinished);
  EXPECT_EQ(finished.value, Moved(kTx));
  EXPECT_LT(finished.value, sound.size());
  chip.RunFor(Playing(8'192));
  EXPECT_EQ(Moved(kTx), finished.value);
  EXPECT_EQ(sent, Prefix(sound, finished.value));
  EXPECT_FALSE(host.HasNotification(kTx));
}

/// The wire runs on while a stop is at work, so its count must be taken as the wire stops. Each
/// stop comes at another moment, after a pause, while the second of four buffers plays: by then the
/// FIFO holds none of the first, whose bytes were counted as they went in.
TEST(DravoStopMoments, PausedTxStopCountsWhatLeft) {
  for (int round = 0; round < 8; ++round) {
    DravoRig rig;
    rig.host.Boot();
    rig.Configure(DravoRig::kTx);
    const std::vector<uint8_t>& sent = rig.Capture(DravoRig::kTx);
    const std::vector<uint8_t> sound = RandomBytes(10'000, 1);
    std::vector<uint8_t> played;
    for (uint8_t tag = 1; tag <= 4; ++tag) {
      const uint32_t start = 3 * tag;
      const uint32_t length = sound.size() - 7 * tag;
      rig.Submit(DravoRig::kTx, tag, DravoRig::Pages(rig.Place(sound) + start, length));
      played.insert(played.end(), sound.begin() + start, sound.begin() + start + length);
    }
    rig.chip.RunFor(DravoRig::Playing(12'345 + 194 * round));
    rig.Ask(DravoRig::kTx, kPause);
    rig.chip.RunFor(DravoRig::Playing(1'000 + 74 * round));
    rig.Ask(DravoRig::kTx, kStop);
    uint64_t reported = 0;
    for (uint8_t tag = 1; tag <= 4; ++tag) {
      reported += rig.host.WaitForNotification(DravoRig::kTx).value;
    }
    rig.chip.RunFor(DravoRig::Playing(8'192));
    EXPECT_EQ(reported, sent.size()) << "in round " << round;
    EXPECT_EQ(sent, Prefix(played, sent.size())) << "in round " << round;
  }
}

/// Setting a channel up empties its FIFO, so a paused stream keeps its settings until its next
/// start, and loses nothing. The wire's frames tell which settings it runs with.
TEST_F(Dravo, ReconfiguredWhilePausedTheStreamGoesOnIntact) {
  host.Boot();
  Configure(kTx);
  std::vector<uint8_t> sent;
  std::set<size_t> frame_sizes;
  board.Shim(kTx).on_transmit = [&](std::span<const uint8_t> frame) {
    sent.insert(sent.end(), frame.begin(), frame.end());
    frame_sizes.insert(frame.size());
  };
  const std::vector<uint8_t> sound = RandomBytes(40'000, 13);
  Submit(kTx, 1, Pages(Place(sound), sound.size()));
  chip.RunFor(Playing(5'000));
  ASSERT_THAT(Ask(kTx, kPause), Answers(kAcknowledge));
  constexpr uint32_t kWiderFrame = 2 * kFrameBytes;
  const dravo::ShimConfig wider = DravoHost::StreamConfig(kWiderFrame, kFramesPerSecond / 2);
  ASSERT_THAT(host.Request(host.ConfigureWord(kTx, wider)), Answers(kAcknowledge));
  ASSERT_THAT(Ask(kTx, kResume), Answers(kAcknowledge));
  const Word finished =
      host.WaitForNotification(kTx, Chip::kDefaultTimeout + Playing(sound.size()));
  EXPECT_EQ(finished.value, sound.size());
  chip.RunFor(Playing(8'192));
  EXPECT_EQ(sent, sound);
  EXPECT_EQ(frame_sizes, std::set<size_t>{kFrameBytes});

  sent.clear();
  frame_sizes.clear();
  const std::vector<uint8_t> more = RandomBytes(8'000, 14);
  Submit(kTx, 2, Pages(Place(more), more.size()));
  EXPECT_EQ(host.WaitForNotification(kTx, Chip::kDefaultTimeout + Playing(more.size())).value,
            more.size());
  chip.RunFor(Playing(8'192));
  EXPECT_EQ(sent, more);
  EXPECT_EQ(frame_sizes, std::set<size_t>{kWiderFrame});
}

TEST_F(Dravo, RxPositionAndStopCountWhatReachedMemory) {
  BootLoopedBack();
  const std::vector<uint8_t> sound = RandomBytes(150'000, 2);
  const uint64_t recording = host.AllocatePages(sound.size());
  ASSERT_THAT(Submit(kRx, 7, Pages(recording, sound.size())), Answers(kAcknowledge));
  ASSERT_THAT(Submit(kTx, 1, Pages(Place(sound), sound.size())), Answers(kAcknowledge));
  chip.RunFor(Playing(30'000));

  board.Shim(kTx).Stall(true);
  const Word position = Ask(kRx, kQueryPosition);
  EXPECT_EQ(position.detail, 7);
  EXPECT_EQ(position.value, Moved(kTx));

  // Paused, the FIFO fills and overflows; only a query takes its contents in.
  board.Shim(kTx).Stall(false);
  EXPECT_THAT(Ask(kRx, kPause), Answers(kAcknowledge));
  const uint32_t paused_at = Ask(kRx, kQueryPosition).value;
  chip.RunFor(Playing(30'000));
  const uint32_t later = Ask(kRx, kQueryPosition).value;
  EXPECT_LE(later, paused_at + 4096);
  chip.RunFor(Playing(30'000));
  EXPECT_LE(Ask(kRx, kQueryPosition).value, later + 4096);
  EXPECT_GT(board.Shim(kRx).overruns, 40'000u);

  EXPECT_THAT(Ask(kRx, kResume), Answers(kAcknowledge));
  chip.RunFor(Playing(10'000));
  board.Shim(kTx).Stall(true);
  EXPECT_THAT(Ask(kRx, kStop), Answers(kAcknowledge));
  const Word finished = host.WaitForNotification(kRx);
  EXPECT_EQ(finished.tag, 7);
  EXPECT_EQ(finished.value, board.Shim(kRx).bytes_moved);
  const std::span<uint8_t> recorded = host.memory().Bytes(recording, sound.size());
  EXPECT_EQ(Prefix(recorded, paused_at), Prefix(sound, paused_at));
  EXPECT_TRUE(std::ranges::all_of(recorded.subspan(finished.value), [](uint8_t b) { return !b; }));
}

TEST_F(Dravo, NegativeTxPositionAnswersZero) {
  host.Boot();
  board.Shim(kTx).Stall(true);
  Configure(kTx);
  const std::vector<uint8_t> first = RandomBytes(2048, 3);
  const std::vector<uint8_t> second = RandomBytes(8192, 4);
  Submit(kTx, 1, Pages(Place(first), first.size()));
  Submit(kTx, 2, Pages(Place(second), second.size()));
  // The first buffer has gone back, but its bytes still fill the FIFO in front of the second's.
  const Word returned = host.WaitForNotification(kTx);
  EXPECT_EQ(returned.tag, 1);
  const Word position = Ask(kTx, kQueryPosition);
  EXPECT_EQ(position.detail, 0);
  EXPECT_EQ(position.value, 0u);

  // A stop floors the count at 0, rather than reporting some 4 G bytes.
  Ask(kTx, kStop);
  const Word stopped = host.WaitForNotification(kTx);
  EXPECT_EQ(stopped.tag, 2);
  EXPECT_EQ(stopped.value, 0u);
  EXPECT_EQ(Moved(kTx), 0u);
  EXPECT_FALSE(host.HasCrashed());
}

TEST_F(Dravo, ThirtySecondOutstandingSubmitOverflows) {
  host.Boot();
  board.Shim(kTx).Stall(true);
  Configure(kTx);
  const uint64_t memory = host.AllocatePages(dravo::kGrantPageSize);
  const std::vector<Segment> page = Pages(memory, dravo::kGrantPageSize);
  for (uint8_t tag = 1; tag <= 31; ++tag) {
    ASSERT_THAT(Submit(kTx, tag, page), Answers(kAcknowledge));
  }
  EXPECT_THAT(Submit(kTx, 32, page), IsError(8, 0));
  EXPECT_THAT(Submit(kTx, 32, page, dravo::kClearOverflow), IsError(8, 0));

  board.Shim(kTx).Stall(false);
  EXPECT_EQ(host.WaitForNotification(kTx).tag, 1);
  // A record is free again, but the endpoint refuses until the host says that it has noticed.
  EXPECT_THAT(Submit(kTx, 32, page), IsError(8, 0));
  EXPECT_THAT(Submit(kTx, 32, page, dravo::kClearOverflow), Answers(kAcknowledge));
  for (uint8_t tag = 2; tag <= 32; ++tag) {
    const Word returned =
        host.WaitForNotification(kTx, Chip::kDefaultTimeout + Playing(page[0].length * 32));
    EXPECT_EQ(returned.tag, tag);
    EXPECT_EQ(returned.value, dravo::kGrantPageSize);
  }
  EXPECT_EQ(Moved(kTx), 32 * dravo::kGrantPageSize);
}

TEST_F(Dravo, RepeatingBufferCirculatesUntilStopped) {
  BootLoopedBack();
  const std::vector<uint8_t> phrase = RandomBytes(3000, 5);
  const size_t room = 64 * 1024;
  const uint64_t recording = host.AllocatePages(room);
  Submit(kRx, 1, Pages(recording, room));
  Submit(kTx, 1, std::vector<Segment>{{Place(phrase) + 100, 1000}, {Place(phrase), 2000}},
         dravo::kRepeat);
  chip.RunFor(Playing(20'000));
  EXPECT_FALSE(host.HasNotification(kTx));

  Ask(kTx, kStop);
  const Word last = host.WaitForNotification(kTx);
  EXPECT_EQ(last.tag, 1);
  const uint64_t sent = Moved(kTx);
  EXPECT_GE(sent, 5 * 3000u);
  EXPECT_EQ((sent - last.value) % 3000, 0u);
  chip.RunFor(Playing(8192));
  EXPECT_EQ(Moved(kTx), sent);

  Ask(kRx, kStop);
  EXPECT_EQ(host.WaitForNotification(kRx).value, sent);
  const std::span<uint8_t> recorded = host.memory().Bytes(recording, sent);
  for (size_t offset = 0; offset < sent; ++offset) {
    const size_t at = offset % 3000;
    const uint8_t expected = at < 1000 ? phrase[100 + at] : phrase[at - 1000];
    ASSERT_EQ(recorded[offset], expected) << "at byte " << offset;
  }
}

TEST_F(Dravo, SeveralStreamsAtOnceTwoOnExternalBlocks) {
  host.Boot();
  const std::vector<uint8_t> music = RandomBytes(60'000, 6);
  const std::vector<uint8_t> text = RandomBytes(3'001, 7);
  const std::vector<uint8_t> voice = RandomBytes(30'006, 8);
  DravoLoopback mca(host, music, {});
  DravoLoopback uart(host, text,
                     {.tx_endpoint = 60,
                      .rx_endpoint = 61,
                      .frame_bytes = 1,
                      .frames_per_second = 11'520,
                      .seed = 2});
  DravoLoopback vomb(host, voice,
                     {.tx_endpoint = kVombTx,
                      .rx_endpoint = kVombRx,
                      .frame_bytes = 6,
                      .frames_per_second = 16'000,
                      .seed = 3});
  // Block 3 has only a microphone's RX; block 4 feeds it.
  const std::vector<uint8_t> microphone = RandomBytes(20'002, 10);
  DravoLoopback pdm(host, microphone,
                    {.tx_endpoint = kVombTx + 2, .rx_endpoint = kLumoPdmRx, .seed = 4});
  mca.Finish();
  uart.Finish();
  vomb.Finish();
  pdm.Finish();
  EXPECT_EQ(mca.output(), music);
  EXPECT_EQ(uart.output(), text);
  EXPECT_EQ(vomb.output(), voice);
  EXPECT_EQ(pdm.output(), microphone);
  for (const uint8_t endpoint : std::array<uint8_t, 4>{41, 61, kVombRx, kLumoPdmRx}) {
    EXPECT_EQ(board.Shim(endpoint).overruns, 0u) << "on endpoint " << int{endpoint};
  }
}

TEST_F(Dravo, StopBeforeAnExternalBlockIsUpTouchesNoRegisters) {
  host.Boot();
  for (const bool configured : {false, true}) {
    if (configured) {
      Configure(kVombTx);
    }
    EXPECT_THAT(Ask(kVombTx, kStop), Answers(kAcknowledge));
    const Word stopped = host.WaitForNotification(kVombTx);
    EXPECT_EQ(stopped.detail, dravo::kStopFinished);
    EXPECT_EQ(stopped.value, 0u);
  }
  const std::vector<uint8_t> voice = RandomBytes(10'000, 9);
  DravoLoopback vomb(host, voice, {.tx_endpoint = kVombTx, .rx_endpoint = kVombRx});
  vomb.Finish();
  EXPECT_EQ(vomb.output(), voice);
}

/// Such a buffer names lengths only: TX sends that many zeros, and RX throws that many bytes away.
TEST_F(Dravo, BuffersWithoutMemoryMoveZerosAndDropBytes) {
  BootLoopedBack();
  const std::vector<uint8_t> sound = RandomBytes(9000, 10);
  const uint64_t memory = Place(sound);
  const auto submit_without_memory = [&](uint8_t endpoint) {
    const Word word = host.SubmitWord(endpoint, 1, Pages(memory, sound.size()));
    host.memory().At<dravo::BufferDescriptor>(host.UnitAddress(word.value)).flags =
        dravo::kBufferHasNoMemory;
    host.Command(word);
  };
  board.Shim(kTx).on_transmit = [&, &rx = board.Shim(kRx)](std::span<const uint8_t> bytes) {
    wire.insert(wire.end(), bytes.begin(), bytes.end());
    rx.Receive(bytes);
  };
  submit_without_memory(kRx);
  submit_without_memory(kTx);
  EXPECT_EQ(host.WaitForNotification(kTx).value, sound.size());
  EXPECT_EQ(host.WaitForNotification(kRx).value, sound.size());
  EXPECT_EQ(wire, std::vector<uint8_t>(sound.size(), 0));
  const std::span<uint8_t> kept = host.memory().Bytes(memory, sound.size());
  EXPECT_TRUE(std::ranges::equal(kept, sound));
}

TEST_F(Dravo, EmptyBuffersCompleteWithNoBytes) {
  host.Boot();
  Configure(kTx);
  const uint64_t memory = host.AllocatePages(64);
  Submit(kTx, 1, {});
  Submit(kTx, 2, std::vector<Segment>{{memory, 0}, {memory + 8, 0}});
  Submit(kTx, 3, std::vector<Segment>{{memory, 0}, {memory + 3, 5}, {memory + 9, 0}});
  // Nothing to repeat: it comes back as well, and does not keep the loop from sleeping.
  Submit(kTx, 4, {}, dravo::kRepeat);
  for (const uint32_t bytes : {0, 0, 5, 0}) {
    const Word returned = host.WaitForNotification(kTx);
    EXPECT_EQ(returned.value, bytes);
  }
  // With every record back, the endpoint is idle again: a stop sends only its own word.
  Ask(kTx, kStop);
  EXPECT_EQ(host.WaitForNotification(kTx).tag, 0);
}

}  // namespace
}  // namespace sim
