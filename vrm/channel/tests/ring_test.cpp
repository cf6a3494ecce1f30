#include <gtest/gtest.h>

#include <cstdlib>

#include "vrm/channel/IOProcessor.h"

namespace vrm {
namespace {

class Ring : public testing::Test {
 protected:
  static constexpr uint32_t kSlots = 8;

  void Open(eIOPChannelMode senderMode) {
    IOProcessorInit(calloc, free, nullptr, nullptr, nullptr, nullptr, nullptr);
    const auto count = [](void* counter) { ++*static_cast<int*>(counter); };
    sender_ = IOProcessorChannelCreate(senderMode, slots_, kSlots, count, &doorbells_);
    receiver_ = IOProcessorChannelCreate(kIOPModeResponder, slots_, kSlots, nullptr, nullptr);
  }
  ~Ring() override {
    IOProcessorChannelDelete(sender_);
    IOProcessorChannelDelete(receiver_);
  }

  static void* Message(uintptr_t number) { return reinterpret_cast<void*>(0x1000 + 4 * number); }
  int Receive(sIOProcessorChannel* side) {
    return IOProcessorChannelReceive(side, &got_, &one_, &two_);
  }

  vrmIOPMessageEntry slots_[kSlots];
  sIOProcessorChannel* sender_;
  sIOProcessorChannel* receiver_;
  int doorbells_ = 0;
  void* got_;
  uint32_t one_, two_;
};

TEST_F(Ring, EachSlotAlternatesBetweenRequestAndReply) {
  Open(kIOPModeInitiator);
  EXPECT_EQ(IOProcessorChannelSend(receiver_, Message(0), 0, 0), -1);
  EXPECT_EQ(Receive(receiver_), -1);
  for (uint32_t i = 0; i < kSlots; ++i) {
    ASSERT_EQ(IOProcessorChannelSend(sender_, Message(i), i, 100), 0);
    EXPECT_EQ(slots_[i].word0, 0x1000 + 4 * i);
    ASSERT_EQ(Receive(receiver_), 0);
    EXPECT_EQ(got_, Message(i));
  }
  EXPECT_EQ(IOProcessorChannelSend(sender_, Message(8), 0, 0), -1);
  EXPECT_EQ(Receive(receiver_), -1);
  EXPECT_EQ(doorbells_, 8);

  // The newest request is answered first, in the oldest slot.
  ASSERT_EQ(IOProcessorChannelSend(receiver_, Message(7), 5, 6), 0);
  EXPECT_EQ(slots_[0].word0, 0x101Du);
  ASSERT_EQ(Receive(sender_), 0);
  EXPECT_EQ(std::tuple(got_, one_, two_), std::tuple(Message(7), 5u, 6u));
  EXPECT_EQ(Receive(sender_), -1);
  EXPECT_EQ(IOProcessorChannelSend(sender_, Message(8), 0, 0), 0);
  EXPECT_EQ(IOProcessorChannelMessageAvailable(receiver_), 1);
}

TEST_F(Ring, OneWaySenderNeverOverwritesAnUnreadSlot) {
  Open(kIOPModeOneWaySender);
  for (uint32_t i = 0; i < kSlots; ++i) {
    ASSERT_EQ(IOProcessorChannelUnidirectionalSend(sender_, Message(i), i, 0), 0);
  }
  EXPECT_EQ(IOProcessorChannelUnidirectionalSend(sender_, Message(8), 0, 0), -1);
  EXPECT_EQ(slots_[0].word0, 0x1002u);
  ASSERT_EQ(IOProcessorChannelUnidirectionalReceive(receiver_, &got_, &one_, &two_), 0);
  EXPECT_EQ(got_, Message(0));
  EXPECT_EQ(slots_[0].word0, 1u);
  EXPECT_EQ(IOProcessorChannelUnidirectionalSend(sender_, Message(8), 0, 0), 0);
}

}  // namespace
}  // namespace vrm
