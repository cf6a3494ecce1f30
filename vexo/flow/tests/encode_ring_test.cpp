#include "vexo/flow/encode_ring.h"

#include <gtest/gtest.h>

namespace vexo {
namespace {

/// A ring that has wrapped, holding records of clients 1 and 2 from index 7 on.
sEncodeRing RingOf(std::initializer_list<uint32_t> clients) {
  sEncodeRing ring;
  ring.read = ring.write = 7;
  for (uint32_t client : clients) {
    ring.At(ring.write++).client_id = client;
  }
  return ring;
}

TEST(EncodeRing, TakingARecordOutKeepsTheOthersInOrderAndMovesTheCursorsBehindIt) {
  sEncodeRing ring = RingOf({1, 2, 1, 2, 1});
  sRingCursor transcode{7};
  sRingCursor pipe{8};
  sRingCursor lrme{10};
  RemoveRecord(&ring, 9, {&lrme, &pipe, &transcode});
  EXPECT_EQ(ring.write - ring.read, 4u);
  const uint32_t expected[] = {1, 2, 2, 1};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(ring.At(ring.read + i).client_id, expected[i]) << i;
  }
  EXPECT_EQ(transcode.index, 7u) << "ahead of the record";
  EXPECT_EQ(pipe.index, 8u);
  EXPECT_EQ(lrme.index, 9u) << "behind it: the same record as before";
  EXPECT_EQ(ring.At(lrme.index).client_id, 2u);
}

TEST(EncodeRing, ACursorThatHadCaughtUpStaysCaughtUp) {
  sEncodeRing ring = RingOf({1, 2});
  sRingCursor lrme{ring.write};
  RemoveRecord(&ring, 8, {&lrme});
  EXPECT_FALSE(lrme.Valid(ring));
  EXPECT_EQ(lrme.Get(ring), nullptr);
  EXPECT_FALSE(ring.IsFull());
  EXPECT_EQ(ring.At(ring.read).client_id, 1u);
}

}  // namespace
}  // namespace vexo
