/*
 * Models an audio shim whose channels each hold a receive and a transmit FIFO between the guest's
 * port accesses and the device side. Receive and Transmit are the device's end, Read and Write the
 * guest's. Whatever may change a level or an enable ends in AudioShim::Update, which works out the
 * status registers and the data and timeout lines again from all channels.
 */
#include "sim/devices/audio_shim/audio_shim.h"

#include "sim/core/error.h"

namespace sim {

using namespace ulmex::shim;
using namespace ulmex::shim::channel;

namespace {

constexpr unsigned kBank = 0;
constexpr Direction kDirections[] = {kReceive, kTransmit};

base::Register32 ControlRegister(Direction direction, base::Register32 reg) {
  return {ControlBlock(direction) + reg.offset};
}

}  // namespace

AudioShimChannel::AudioShimChannel(AudioShim& shim, unsigned index) : shim_(shim) {
  shim.channels_[index] = this;
  for (const Direction direction : kDirections) {
    OnRead(ControlRegister(direction, kLevel), [this, direction] { return Level(direction); });
    // Disabling a direction drops what its FIFO holds. Write calls Update afterwards, so the
    // interrupt follows.
    AfterWrite(ControlRegister(direction, kEnable), [this, direction](uint64_t on) {
      if (on == 0) {
        fifos_[direction].clear();
      }
    });
  }
}

uint64_t AudioShimChannel::Read(uint64_t offset, unsigned bytes) {
  if (offset != kReceivePort) {
    return RegisterFile::Read(offset, bytes);
  }
  std::deque<uint8_t>& fifo = fifos_[kReceive];
  if (fifo.size() < bytes) {
    Fail("read of {} bytes from a shim FIFO that holds {}", bytes, fifo.size());
  }
  // The oldest byte goes lowest: 0x11 then 0x22 read as two bytes gives 0x2211.
  uint64_t value = 0;
  for (unsigned i = 0; i < bytes; ++i) {
    value |= uint64_t{fifo.front()} << 8 * i;
    fifo.pop_front();
  }
  // Taking bytes out can only withdraw a request for service, so there is nothing to update while
  // the line is down.
  if (shim_.data_interrupt.IsRaised()) {
    shim_.Update();
  }
  return value;
}

void AudioShimChannel::Write(uint64_t offset, unsigned bytes, uint64_t value) {
  if (offset != kTransmitPort) {
    RegisterFile::Write(offset, bytes, value);
  } else if (Level(kTransmit) < bytes) {
    Fail("write of {} bytes to a shim FIFO with room for {}", bytes, Level(kTransmit));
  } else {
    for (unsigned i = 0; i < bytes; ++i) {
      fifos_[kTransmit].push_back(value >> 8 * i);
    }
  }
  // Register writes need this too, since they may change an enable or a watermark.
  shim_.Update();
}

uint32_t AudioShimChannel::Control(Direction direction, base::Register32 reg) const {
  return Get(ControlRegister(direction, reg));
}

bool AudioShimChannel::IsEnabled(Direction direction) const {
  return Control(direction, kEnable) != 0;
}

size_t AudioShimChannel::Capacity(Direction direction) const {
  return kFifoSizeWords.Get(Control(direction, kFifo)) * sizeof(uint32_t);
}

uint32_t AudioShimChannel::Level(Direction direction) const {
  // Receive counts the bytes waiting, transmit the bytes of room left: a 32-word FIFO holding 100
  // bytes has a transmit level of 28.
  return direction == kReceive ? fifos_[kReceive].size()
                               : Capacity(kTransmit) - fifos_[kTransmit].size();
}

bool AudioShimChannel::WantsService(Direction direction) const {
  // A watermark of zero counts as one, or an empty receive FIFO would ask for service.
  return IsEnabled(direction) && Control(direction, kInterruptEnable) != 0 &&
         Level(direction) >= std::max(Control(direction, kWatermark), 1u);
}

void AudioShimChannel::Receive(std::span<const uint8_t> bytes) {
  if (!IsEnabled(kReceive)) {
    return;
  }
  std::deque<uint8_t>& fifo = fifos_[kReceive];
  // A packet goes in whole or not at all, and one that does not fit counts as a single overrun.
  if (fifo.size() + bytes.size() > Capacity(kReceive)) {
    ++overruns_;
    return;
  }
  fifo.insert(fifo.end(), bytes.begin(), bytes.end());
  shim_.Update();
}

std::vector<uint8_t> AudioShimChannel::Transmit(size_t count) {
  std::deque<uint8_t>& fifo = fifos_[kTransmit];
  // Returns fewer bytes than asked for, perhaps none, when the FIFO runs short.
  const auto end = fifo.begin() + std::min(count, fifo.size());
  std::vector<uint8_t> bytes(fifo.begin(), end);
  fifo.erase(fifo.begin(), end);
  shim_.Update();
  return bytes;
}

AudioShim::AudioShim() {
  // Enable and disable registers act on the bits written as one: with 0b101 enabled, writing 0b001
  // to disable leaves 0b100. The lambdas keep a reference to the member passed in, not to a copy.
  const auto wire = [this](Interrupt interrupt, Direction direction, uint32_t& enabled) {
    OnWrite(interrupt.enable(kBank, direction), [this, &enabled](uint64_t bits) {
      enabled |= bits;
      Update();
    });
    OnWrite(interrupt.disable(kBank, direction), [this, &enabled](uint64_t bits) {
      enabled &= ~bits;
      Update();
    });
  };
  for (const Direction direction : kDirections) {
    wire(kData, direction, data_enabled_[direction]);
    wire(kTimeout, direction, timeout_enabled_[direction]);
  }
}

void AudioShim::RaiseTimeout(unsigned channel, Direction direction) {
  timed_out_[direction] |= base::Bit(channel);
  Update();
}

void AudioShim::RaiseUnavailable(unsigned channel, Direction direction) {
  // Set directly, with no enable consulted; Update leaves this status and its line alone.
  Word(kUnavailable.status(kBank, direction)) |= base::Bit(channel);
  unavailable_interrupt.Raise();
}

void AudioShim::Update() {
  uint32_t any_data = 0;
  for (const Direction direction : kDirections) {
    uint32_t pending = 0;
    for (const auto& [index, channel] : channels_) {
      if ((data_enabled_[direction] & base::Bit(index)) != 0 && channel->WantsService(direction)) {
        pending |= base::Bit(index);
      }
    }
    Set(kData.status(kBank, direction), pending);
    any_data |= pending;
    // Timeouts stay pending until their enable bit is cleared, and one raised while disabled is
    // dropped here. Data requests are instead worked out afresh each time.
    timed_out_[direction] &= timeout_enabled_[direction];
    Set(kTimeout.status(kBank, direction), timed_out_[direction]);
  }
  // The lines change after the status registers, so a listener called from here finds both
  // directions up to date.
  data_interrupt.Set(any_data != 0);
  timeout_interrupt.Set((timed_out_[kReceive] | timed_out_[kTransmit]) != 0);
}

}  // namespace sim
