#include <cstring>
#include <vector>

#include "lumo/voicetrigger/queue/OrvakLumoVoiceTriggerULXQueue.h"
#include "ulmex/testing/ulmex_test.h"

namespace lumo {
namespace {

using ulmex::testing::kMainPriority;

static_assert(OrvakLumoVoiceTriggerULXQueue::kPriority < kMainPriority,
              "the test's thread must hold the voice trigger's off until it lets it run");

void LetOthersRun() { ULX_scheduler_pause(1000); }

/// An audio packet of `kind` whose payload counts up from `first`.
std::vector<uint8_t> Packet(uint32_t kind, uint32_t payload, uint8_t first) {
  std::vector<uint8_t> packet(36 + payload);
  const auto total = static_cast<uint32_t>(packet.size());
  std::memcpy(packet.data() + 4, &kind, 4);
  std::memcpy(packet.data() + 28, &total, 4);
  for (uint32_t i = 0; i < payload; ++i) {
    packet[36 + i] = static_cast<uint8_t>(first + i);
  }
  return packet;
}

ULMEX_TEST(VoiceTriggerQueue, KeepsCopiesOfEightPacketsAndDropsTheNinth) {
  static std::vector<std::vector<uint8_t>> seen;
  static OrvakLumoVoiceTriggerULXQueue queue;
  queue.build();
  queue.setCallback(
      [](void*, const OrvakLumoVoiceTriggerULXQueue::Item& item) {
        seen.emplace_back(item.packet, item.packet + item.length);
      },
      nullptr);
  // One buffer for every packet, as the graph reuses its slots: each must have been copied.
  std::vector<uint8_t> slot;
  for (uint8_t i = 0; i < 8; ++i) {
    slot = Packet(1, 64, i);
    ASSERT_EQ(queue.push(slot.data(), static_cast<uint32_t>(slot.size()), i, 16u * i), ULX_ST_OK);
  }
  slot = Packet(1, 64, 99);
  EXPECT_EQ(queue.push(slot.data(), static_cast<uint32_t>(slot.size()), 8, 128), ULX_ST_FULL);
  EXPECT_EQ(queue.count(), 8u);
  LetOthersRun();
  ASSERT_EQ(seen.size(), 8u);
  for (uint8_t i = 0; i < 8; ++i) {
    EXPECT_EQ(seen[i], Packet(1, 64, i)) << int{i};
  }
  // Room again once they are taken, and a copy is never larger than a slot of the graph's.
  slot = Packet(1, 2000, 0);
  ASSERT_EQ(queue.push(slot.data(), static_cast<uint32_t>(slot.size()), 9, 144), ULX_ST_OK);
  LetOthersRun();
  ASSERT_EQ(seen.size(), 9u);
  EXPECT_EQ(seen.back().size(), OrvakLumoVoiceTriggerULXQueue::kPacketBytes);
}

}  // namespace
}  // namespace lumo
