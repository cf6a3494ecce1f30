// The compact log's ring: records that wrap with fillers, unread words that are overwritten, and
// flushes in packets of sixteen words.

#include <gtest/gtest.h>

#include <vector>

#include "lumo/motion/compact_log_ring.h"

namespace lumo::motion {
namespace {

constexpr uint32_t kEmpty = 0x100;  // the empty format's reference

uint32_t Header(uint32_t count, uint32_t reference) { return count << 24 | reference; }

struct CompactLog : testing::Test {
  CompactLog() { ring.reset(kEmpty); }

  void Write(std::vector<uint32_t> arguments, uint32_t reference, uint32_t level = 1) {
    uint32_t* at = ring.reserve(static_cast<uint32_t>(arguments.size()), level);
    for (const uint32_t word : arguments) {
      *at++ = word;
    }
    ring.end(reference);
  }

  std::vector<LogPacket> Flush() {
    std::vector<LogPacket> packets;
    ring.flush(true, [&](const LogPacket& packet) { packets.push_back(packet); });
    return packets;
  }

  CompactLogRing ring;
};

TEST_F(CompactLog, ARecordThatDoesNotFitWrapsBehindFillers) {
  while (ring.writePosition() != 509) {
    Write({}, 0x200);
  }
  Flush();
  Write({1, 2, 3}, 0x300);
  for (uint32_t i = 509; i < 512; ++i) {
    EXPECT_EQ(ring.words()[i], Header(0, kEmpty)) << i;
  }
  EXPECT_EQ(ring.words()[0], 1u);
  EXPECT_EQ(ring.words()[2], 3u);
  EXPECT_EQ(ring.words()[3], Header(3, 0x300));
  EXPECT_EQ(ring.writePosition(), 4u);
  EXPECT_FALSE(ring.overflowed());
  // The flush sends the fillers, then the record.
  const auto packets = Flush();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].count, 7u);
  EXPECT_EQ(packets[0].flags, LogPacket::kLast);
}

TEST_F(CompactLog, ARecordAboveTheLevelLeavesTheRingAlone) {
  Write({5}, 0x200, 2);
  EXPECT_EQ(ring.writePosition(), 0u);
  EXPECT_EQ(ring.words()[0], 0xFFFFFFFFu);
  ring.setLevel(2);
  Write({5}, 0x200, 2);
  EXPECT_EQ(ring.writePosition(), 2u);
}

TEST_F(CompactLog, TwentyWordsGoAsAFullPacketAndALastOne) {
  for (uint32_t i = 0; i < 10; ++i) {
    Write({i}, 0x200 + i);
  }
  const auto packets = Flush();
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0].count, 16u);
  EXPECT_EQ(packets[0].flags, 0);
  EXPECT_EQ(packets[1].count, 4u);
  EXPECT_EQ(packets[1].flags, LogPacket::kLast);
  EXPECT_EQ(packets[1].sequence, packets[0].sequence + 1);
  EXPECT_EQ(packets[1].words[3], Header(1, 0x209));
  EXPECT_TRUE(Flush().empty());
}

TEST_F(CompactLog, OverwrittenWordsAreFlaggedInTheFirstPacketOnly) {
  Write({}, 0x200);
  Flush();
  // A ring and a half of unread records overtakes the read mark.
  for (uint32_t i = 0; i < 400; ++i) {
    Write({i}, 0x200);
  }
  EXPECT_TRUE(ring.overflowed());
  const auto packets = Flush();
  ASSERT_GE(packets.size(), 2u);
  EXPECT_EQ(packets[0].flags, LogPacket::kOverflowed);
  EXPECT_EQ(packets.back().flags, LogPacket::kLast);
  EXPECT_FALSE(ring.overflowed());
  // The newest record is the last that went out; a last packet may be empty.
  std::vector<uint32_t> words;
  for (const LogPacket& packet : packets) {
    for (uint32_t i = 0; i < packet.count; ++i) {
      words.push_back(packet.words[i]);
    }
  }
  ASSERT_GE(words.size(), 2u);
  EXPECT_EQ(words.back(), Header(1, 0x200));
  EXPECT_EQ(words[words.size() - 2], 399u);
}

TEST_F(CompactLog, AFlushThatMayNotDeliverStillMarksAllRead) {
  Write({1}, 0x200);
  bool sent = false;
  ring.flush(false, [&](const LogPacket&) { sent = true; });
  EXPECT_FALSE(sent);
  EXPECT_EQ(ring.readMark(), ring.writePosition());
}

}  // namespace
}  // namespace lumo::motion
