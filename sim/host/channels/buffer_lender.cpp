/*
 * Buffers go out to the firmware through Post, which sends a slot and counts it, and the handlers
 * set in the constructor deal with what comes back. An acknowledgement lowers that count and frees
 * the record behind it, while a delivery is queued and its slot answered at once. Handshake
 * discards the host's channels and these handlers with them, so each handshake needs a new lender.
 */
#include "sim/host/channels/buffer_lender.h"

namespace sim {

BufferLender::BufferLender(ChannelHost& host) : host_(host) {
  host_.channel("BUF_H2T").on_receive = [this](const Slot& slot) {
    if (slot.argument2 != vrm::kSlotAcknowledgement) {
      Fail("\"BUF_H2T\" was answered with {:#x}", slot.argument2);
    }
    // A nonzero address is taken for a record that LendRecord allocated; zero leaves nothing to
    // free.
    if (slot.address != 0) {
      host_.wired_memory().Free(slot.address);
    }
    --unacknowledged_;
  };
  host_.channel("BUF_T2H").on_receive = [this](const Slot& slot) {
    if (slot.argument1 != sizeof(vrm::sBufferRecord) ||
        (slot.argument2 & vrm::kSlotMessageForm) == 0) {
      Fail("\"BUF_T2H\" carried {:#x} {:#x}, which is no record", slot.argument1, slot.argument2);
    }
    // The record is copied before the answer below gives its memory back.
    deliveries.push_back({host_.memory().Load<vrm::sBufferRecord>(slot.address),
                          slot.argument2 & vrm::kSlotPoolMask,
                          (slot.argument2 & vrm::kSlotReturned) != 0});
    host_.channel("BUF_T2H").Send({slot.address});
  };
}

// Both handlers capture `this`, so they must not outlive it.
BufferLender::~BufferLender() {
  host_.channel("BUF_H2T").on_receive = nullptr;
  host_.channel("BUF_T2H").on_receive = nullptr;
}

void BufferLender::Post(const Slot& slot) {
  host_.Post("BUF_H2T", slot);
  ++unacknowledged_;
}

void BufferLender::Lend(uint32_t pool, uint32_t address, uint32_t tag) {
  Post({address, tag, pool & vrm::kSlotPoolMask});
}

void BufferLender::Lend(std::span<const vrm::vrmInterProcBuffDescr> buffers) {
  // This must come before the copy, which has no bound of its own.
  if (buffers.size() > vrm::kMaxMessageDescriptors) {
    Fail("a record holds at most {} buffers", vrm::kMaxMessageDescriptors);
  }
  vrm::vrmInterProcMsgBuff message{.count = static_cast<uint32_t>(buffers.size())};
  std::ranges::copy(buffers, message.descriptors);
  LendRecord(message);
}

void BufferLender::LendRecord(const vrm::vrmInterProcMsgBuff& message) {
  const uint32_t address = host_.wired_memory().Allocate(sizeof(vrm::sBufferRecord));
  host_.memory().Store(address, vrm::sBufferRecord{.message = message});
  Post({address, sizeof(vrm::sBufferRecord), vrm::kSlotMessageForm});
}

}  // namespace sim
