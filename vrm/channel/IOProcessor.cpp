#include "vrm/channel/IOProcessor.h"

#include "arch/cpu.h"
#include "base/address.h"

namespace vrm {

using Slot = vrmIOPMessageEntry;

struct sIOProcessorChannel {
  IOPNotifyFn notify;
  void* user;
  uint32_t mode;
  uint32_t slotCount;
  Slot* slots;
  int32_t consumer;  // the next slot to read
  int32_t producer;  // the next slot to write
  uint32_t received;
  uint32_t sent;
};

uint64_t (*_iopAddrFixupFunc)(uint64_t address, int direction);

namespace {

constexpr int32_t kNoSlot = -1;

struct {
  void* (*allocate)(size_t count, size_t size);
  void (*release)(void*);
  IOPLockFn lock;
  IOPLockFn unlock;
  void* lockWord;
  IOPCacheFn clean;
  IOPCacheFn invalidate;
} gHooks;

class [[nodiscard]] RingLock {
 public:
  RingLock() { Call(gHooks.lock); }
  ~RingLock() { Call(gHooks.unlock); }

 private:
  static void Call(IOPLockFn hook) {
    if (hook != nullptr) {
      hook(gHooks.lockWord);
    }
  }
};

uint32_t OwnValue(const sIOProcessorChannel& channel) { return channel.mode & Slot::kOwnerBit; }
uint32_t PeerValue(const sIOProcessorChannel& channel) {
  return OwnValue(channel) ^ Slot::kOwnerBit;
}

int32_t After(const sIOProcessorChannel& channel, int32_t index) {
  return static_cast<uint32_t>(index + 1) == channel.slotCount ? 0 : index + 1;
}

void Clean(const Slot& slot) {
  if (gHooks.clean != nullptr) {
    gHooks.clean(&slot, sizeof(slot));
  }
}

/// The slot at `index`, fresh from memory, if there is one and it belongs to this side.
Slot* OwnedSlot(const sIOProcessorChannel& channel, int32_t index) {
  if (index == kNoSlot) {
    return nullptr;
  }
  Slot& slot = channel.slots[index];
  if (gHooks.invalidate != nullptr) {
    gHooks.invalidate(&slot, sizeof(slot));
  }
  const uint32_t word0 = __atomic_load_n(&slot.word0, __ATOMIC_ACQUIRE);
  return (word0 & Slot::kOwnerBit) == OwnValue(channel) ? &slot : nullptr;
}

void HandOver(Slot& slot, uint32_t word0) {
  __atomic_store_n(&slot.word0, word0, __ATOMIC_RELEASE);
  arch::DataMemoryBarrier();
  Clean(slot);
}

void Fill(sIOProcessorChannel& channel, const void* message, uint32_t argument1,
          uint32_t argument2) {
  Slot& slot = channel.slots[channel.producer];
  const auto address = static_cast<uint32_t>(iopAddrFixup(base::ToAddress(message), kIOPToPeer));
  slot.argument1 = argument1;
  slot.argument2 = argument2;
  HandOver(slot,
           (address & Slot::kAddressMask) | (channel.mode & Slot::kOneWayBit) | PeerValue(channel));
  ++channel.sent;
}

void Take(sIOProcessorChannel& channel, const Slot& slot, void** message, uint32_t* argument1,
          uint32_t* argument2) {
  *message = base::ToPointer(iopAddrFixup(slot.word0 & Slot::kAddressMask, kIOPFromPeer));
  *argument1 = slot.argument1;
  *argument2 = slot.argument2;
  ++channel.received;
}

/// Moves one index on. The slot it leaves becomes the other index's if that had none, and the index
/// gives up when it would catch up with the other.
void Advance(const sIOProcessorChannel& channel, int32_t& index, int32_t& other) {
  if (other == kNoSlot) {
    other = index;
  }
  const int32_t next = After(channel, index);
  index = next == other ? kNoSlot : next;
}

}  // namespace

uint64_t iopAddrFixup(uint64_t address, int direction) {
  return _iopAddrFixupFunc != nullptr ? _iopAddrFixupFunc(address, direction) : address;
}

void IOProcessorInit(void* (*allocate)(size_t count, size_t size), void (*release)(void*),
                     IOPLockFn lock, IOPLockFn unlock, void* lockWord, IOPCacheFn clean,
                     IOPCacheFn invalidate) {
  gHooks = {allocate, release, lock, unlock, lockWord, clean, invalidate};
}

sIOProcessorChannel* IOProcessorChannelCreate(uint32_t mode, Slot* slots, uint32_t slotCount,
                                              IOPNotifyFn notify, void* user) {
  auto* channel =
      static_cast<sIOProcessorChannel*>(gHooks.allocate(1, sizeof(sIOProcessorChannel)));
  if (channel == nullptr) {
    return nullptr;
  }
  const bool sendsFirst = (mode & Slot::kOwnerBit) != 0;
  *channel = {.notify = notify,
              .user = user,
              .mode = mode,
              .slotCount = slotCount,
              .slots = slots,
              .consumer = sendsFirst ? kNoSlot : 0,
              .producer = sendsFirst ? 0 : kNoSlot};
  for (uint32_t i = 0; sendsFirst && i < slotCount; ++i) {
    slots[i].word0 = mode;
    slots[i].argument1 = 0;
    slots[i].argument2 = 0;
    Clean(slots[i]);
  }
  return channel;
}

void IOProcessorChannelDelete(sIOProcessorChannel* channel) { gHooks.release(channel); }

void IOProcessorChannelStats(sIOProcessorChannel* channel, uint32_t* sent, uint32_t* received,
                             int32_t* consumerIndex, int32_t* producerIndex) {
  RingLock lock;
  *sent = channel->sent;
  *received = channel->received;
  *consumerIndex = channel->consumer;
  *producerIndex = channel->producer;
}

int IOProcessorChannelMessageAvailable(sIOProcessorChannel* channel) {
  RingLock lock;
  return OwnedSlot(*channel, channel->consumer) != nullptr;
}

int IOProcessorChannelSend(sIOProcessorChannel* channel, const void* message, uint32_t argument1,
                           uint32_t argument2) {
  {
    RingLock lock;
    if (channel->producer == kNoSlot) {
      return -1;
    }
    Fill(*channel, message, argument1, argument2);
    Advance(*channel, channel->producer, channel->consumer);
  }
  return IOProcessorRingDoorbellAgain(channel);
}

int IOProcessorChannelReceive(sIOProcessorChannel* channel, void** message, uint32_t* argument1,
                              uint32_t* argument2) {
  RingLock lock;
  const Slot* slot = OwnedSlot(*channel, channel->consumer);
  if (slot == nullptr) {
    return -1;
  }
  Take(*channel, *slot, message, argument1, argument2);
  Advance(*channel, channel->consumer, channel->producer);
  return 0;
}

int IOProcessorChannelUnidirectionalFill(sIOProcessorChannel* channel, const void* message,
                                         uint32_t argument1, uint32_t argument2) {
  RingLock lock;
  if (OwnedSlot(*channel, channel->producer) == nullptr) {
    return -1;
  }
  Fill(*channel, message, argument1, argument2);
  channel->producer = After(*channel, channel->producer);
  return 0;
}

int IOProcessorChannelUnidirectionalSend(sIOProcessorChannel* channel, const void* message,
                                         uint32_t argument1, uint32_t argument2) {
  if (IOProcessorChannelUnidirectionalFill(channel, message, argument1, argument2) != 0) {
    return -1;
  }
  return IOProcessorRingDoorbellAgain(channel);
}

int IOProcessorChannelUnidirectionalReceive(sIOProcessorChannel* channel, void** message,
                                            uint32_t* argument1, uint32_t* argument2) {
  RingLock lock;
  Slot* slot = OwnedSlot(*channel, channel->consumer);
  if (slot == nullptr) {
    return -1;
  }
  Take(*channel, *slot, message, argument1, argument2);
  HandOver(*slot, PeerValue(*channel));
  channel->consumer = After(*channel, channel->consumer);
  return 0;
}

int IOProcessorChannelUnidirectionalRoom(sIOProcessorChannel* channel, uint32_t ahead) {
  RingLock lock;
  const auto index = static_cast<int32_t>((channel->producer + ahead) % channel->slotCount);
  return ahead < channel->slotCount && OwnedSlot(*channel, index) != nullptr;
}

int IOProcessorRingDoorbellAgain(sIOProcessorChannel* channel) {
  if (channel->notify != nullptr) {
    channel->notify(channel->user);
  }
  return 0;
}

}  // namespace vrm
