/*
 * Carries bytes between the bus and a simulated accessory, and raises one interrupt for its
 * instance. Writes to a channel's ports fill `outgoing`, which the shared timer empties into
 * `received` through `Drain`; `Send` fills `incoming`, which the read ports empty. `Update`
 * compares the fill levels with the channel's thresholds, latches the enabled conditions as
 * pending and sets the interrupt from them and from the notifications.
 */
#include "sim/devices/power_soc/accessory_fifo.h"

#include "enrik/hardware/fifo_registers.h"
#include "sim/core/error.h"

namespace sim {
namespace {

namespace fifo = enrik::fifo;
using namespace enrik::fifo::channel;

constexpr unsigned kInstances = 2;
constexpr size_t kBytesPerDrain = 32;

}  // namespace

AccessoryFifo::AccessoryFifo(Clock& clock, Bus& bus, uint64_t block_base, uint64_t channels_base,
                             unsigned instance)
    : instance_(instance), drain_timer_(clock, [this] { Drain(); }) {
  block_.Set(fifo::kInformation, fifo::kInstances(kInstances) | fifo::kChannels(kChannels));
  for (const base::Register32 pending : {Own(fifo::kPending), Own(fifo::kNotificationPending)}) {
    // Writing a one clears a pending bit. `Update` then sets it again if its condition still holds
    // and is enabled, so the cause has to be removed before the bit is acknowledged.
    block_.OnWrite(pending, [this, pending](uint64_t bits) {
      block_.Word(pending) &= ~bits;
      Update();
    });
  }
  block_.AfterWrite(Own(fifo::kInterruptEnable), [this](uint64_t) { Update(); });
  bus.Map(block_base, fifo::Instance(kInstances), block_);
  for (Channel& channel : channels_) {
    Wire(channel);
    bus.Map(channels_base + kStride * (&channel - channels_.data()), kStride, channel.registers);
  }
}

base::Register32 AccessoryFifo::Own(base::Register32 reg) const {
  return {fifo::Instance(instance_) + reg.offset};
}

// The handlers keep references to the channel and to this object, so neither may move once wired.
void AccessoryFifo::Wire(Channel& channel) {
  RegisterFile& registers = channel.registers;
  registers.OnRead(kRoom, [&] { return kCapacity - channel.outgoing.size(); });
  registers.OnRead(kHeld, [&] { return channel.incoming.size(); });
  registers.OnWrite(kReset, [&](uint64_t) { channel.outgoing.clear(); });
  registers.OnWrite(kSecondReset, [&](uint64_t) { channel.incoming.clear(); });
  for (unsigned count = 1; count <= 4; ++count) {
    registers.OnWrite(WritePort(count), [&, count](uint64_t word) {
      if (channel.outgoing.size() + count > kCapacity) {
        Fail("the accessory's FIFO overflowed");
      }
      // The lowest byte goes first: 0x0201 through the two-byte port queues 0x01, then 0x02. The
      // read port packs bytes in the same order.
      for (unsigned i = 0; i < count; ++i) {
        channel.outgoing.push_back(word >> 8 * i);
      }
      // A running timer is left alone, so that a steady stream of writes can't keep putting the
      // drain off.
      if (!drain_timer_.IsRunning()) {
        drain_timer_.Start(kBytesPerDrain * kMicrosecond);
      }
    });
    registers.OnRead(ReadPort(count), [&, count] {
      if (channel.incoming.size() < count) {
        Fail("the accessory's FIFO was read while empty");
      }
      uint32_t word = 0;
      for (unsigned i = 0; i < count; ++i, channel.incoming.pop_front()) {
        word |= uint32_t{channel.incoming.front()} << 8 * i;
      }
      return word;
    });
  }
}

// Takes up to 32 bytes from each channel per 32 microseconds, so 100 bytes leave as 32, 32, 32 and
// 4. While `stalled`, nothing is taken but the timer is still restarted, so draining resumes by
// itself once the flag is cleared.
void AccessoryFifo::Drain() {
  for (Channel& channel : channels_) {
    const auto end = channel.outgoing.begin() +
                     (stalled ? 0 : std::min(channel.outgoing.size(), kBytesPerDrain));
    channel.received.insert(channel.received.end(), channel.outgoing.begin(), end);
    channel.outgoing.erase(channel.outgoing.begin(), end);
    if (!channel.outgoing.empty()) {
      drain_timer_.Start(kBytesPerDrain * kMicrosecond);
    }
  }
  Update();
}

void AccessoryFifo::Send(unsigned channel, std::span<const uint8_t> bytes) {
  channels_[channel].incoming.insert(channels_[channel].incoming.end(), bytes.begin(), bytes.end());
  Update();
}

void AccessoryFifo::Notify(unsigned channel) {
  // A notification that is not enabled at this moment is dropped, not kept for later.
  block_.Word(Own(fifo::kNotificationPending)) |=
      fifo::NotificationBit(channel) & block_.Get(Own(fifo::kNotificationEnable));
  Update();
}

void AccessoryFifo::Update() {
  uint32_t ready = 0;
  for (unsigned index = 0; const Channel& channel : channels_) {
    // Writable means that the free room has reached the threshold: 500 bytes queued leave 12 free,
    // enough for a threshold of 12 but not 13.
    ready |= kCapacity - channel.outgoing.size() >= channel.registers.Get(kWriteThreshold)
                 ? fifo::WritableBit(index)
                 : 0;
    ready |= channel.incoming.size() >= channel.registers.Get(kReadThreshold)
                 ? fifo::ReadableBit(index)
                 : 0;
    ++index;
  }
  // Bits are only added here; one stays pending after its condition has passed, until it is
  // written with a one.
  const uint32_t pending = block_.Word(Own(fifo::kPending)) |=
      ready & block_.Get(Own(fifo::kInterruptEnable));
  interrupt.Set((pending | block_.Get(Own(fifo::kNotificationPending))) != 0);
}

}  // namespace sim
