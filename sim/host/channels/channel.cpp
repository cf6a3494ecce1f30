/*
 * Each ring is run with two counters that only grow: `sends_` for slots the host has written and
 * `takes_` for slots it has read. A counter modulo the ring size picks the entry, and the
 * difference between the two tells who holds how many slots. Send hands an entry over through the
 * owner bit, and Poll reads on until it meets an entry that the firmware still holds.
 */
#include "sim/host/channels/channel.h"

#include <algorithm>

#include "sim/core/error.h"

namespace sim {

using Entry = vrm::vrmIOPMessageEntry;

// Whichever side speaks first, a request has the owner bit clear and an answer has it set.

Channel::Channel(Memory& memory, const Clock& clock, const vrm::vrmIOPChannelDescriptor& descriptor,
                 std::function<void()> ring_doorbell)
    : clock_(clock),
      name_(descriptor.name, strnlen(descriptor.name, sizeof descriptor.name)),
      type_(descriptor.type),
      doorbell_(descriptor.managerIndex),
      slots_(memory.Array<Entry>(descriptor.ringAddress, descriptor.entries)),
      ring_doorbell_(std::move(ring_doorbell)) {
  // An empty ring must be refused here, since Send and Poll divide by size().
  if (slots_.empty() || doorbell_ >= vrm::kDoorbellCount || type_ > vrm::kChannelTerminal) {
    Fail("the descriptor of channel \"{}\" makes no sense", name_);
  }
  // A set owner bit reads as answered, so the firmware finds no request in slots not yet sent.
  if (HostSpeaksFirst()) {
    std::ranges::fill(slots_, Entry{.word0 = Entry::kOwnerBit});
  }
}

bool Channel::CanSend() const {
  // On a host's ring of 4 slots, 4 sends and 0 takes leave none free; one take makes it 3 < 4.
  return HostSpeaksFirst() ? sends_ - takes_ < size() : sends_ < takes_;
}

bool Channel::IsExpecting() const {
  return HostSpeaksFirst() ? takes_ < sends_ : takes_ - sends_ < size();
}

void Channel::Send(const Slot& slot) {
  if (!CanSend() || (slot.address & ~Entry::kAddressMask) != 0) {
    Fail("the host cannot send {:#x} on \"{}\" now", slot.address, name_);
  }
  Trace("<-", slot);
  Entry& entry = slots_[sends_++ % size()];
  entry.argument1 = slot.argument1;
  entry.argument2 = slot.argument2;
  // This word goes last, since its owner bit hands over the arguments too.
  entry.word0 = slot.address | (HostSpeaksFirst() ? 0 : Entry::kOwnerBit);
  if (type_ != vrm::kChannelTerminal) {
    ring_doorbell_();
  }
}

void Channel::Poll() {
  while (IsExpecting()) {
    const Entry& entry = slots_[takes_ % size()];
    if (((entry.word0 & Entry::kOwnerBit) != 0) != HostSpeaksFirst()) {
      return;
    }
    if (((entry.word0 & Entry::kOneWayBit) != 0) != (type_ == vrm::kChannelTerminal)) {
      Fail("a slot of \"{}\" has the wrong one-way mark: {:#x}", name_, entry.word0);
    }
    // Counted before the handler runs, because a handler that answers at once needs CanSend to see
    // this request. The slot is a copy, as that answer overwrites the entry.
    ++takes_;
    const Slot slot{entry.word0 & Entry::kAddressMask, entry.argument1, entry.argument2};
    Trace("->", slot);
    if (on_receive) {
      on_receive(slot);
    } else {
      received.push_back(slot);
    }
  }
}

void Channel::Trace(std::string_view direction, const Slot& slot) const {
  if (type_ != vrm::kChannelTerminal) {
    clock_.Trace("host", "{} {} {:#x} {:#x} {:#x}", name_, direction, slot.address, slot.argument1,
                 slot.argument2);
  }
}

}  // namespace sim
