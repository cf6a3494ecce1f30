/*
 * Processor writes to a TX data window go into a ring of bytes in that direction's FIFO memory,
 * and a timer takes them out frame by frame for on_transmit. In the other direction Receive fills
 * an RX ring, which reads of its data window drain. Every other offset goes to the register file.
 * Push and Pop end in Update, which recomputes the slot's bit in wants_service; when that bit
 * changes, UpdateInterrupts derives the three interrupt signals anew from the words of both
 * directions.
 */
#include "sim/devices/dravo_shim/shim_block.h"

#include <algorithm>
#include <utility>

#include "sim/core/error.h"

namespace sim {

using namespace dravo::shim;
using dravo::kDirections;

DravoShimBlock::Channel::Channel(DravoShimBlock& block, Direction direction, uint32_t slot)
    : block_(block),
      direction_(direction),
      slot_(slot),
      frame_timer_(block.clock_, [this] { SendFrame(); }) {
  block.OnRead(Own(kLevel), [this] { return kLevelBytes(Level()); });
  block.AfterWrite(Own(kTrigger), [this](uint32_t) { Update(); });
  block.AfterWrite(Own(kInterruptEnable), [this](uint32_t) { Update(); });
  // Switching off discards what is queued. Update comes last so that the slot's service bit drops
  // with it, since WantsService is false for a channel that is off.
  block.AfterWrite(Own(kEnable), [this](uint32_t on) {
    if (on == 0) {
      Empty();
    }
    Update();
  });
}

base::Register32 DravoShimBlock::Channel::Own(base::Register32 reg) const {
  return {ChannelOffset(slot_, direction_) + reg.offset};
}

uint32_t DravoShimBlock::Channel::size() const {
  return kFifoSizeWords.Get(Get(kPlacement)) * kFifoWordBytes;
}

bool DravoShimBlock::Channel::WantsService() const {
  // A trigger of 0 counts as 1. Otherwise an empty RX FIFO or a full TX FIFO, whose level is 0,
  // would ask for service with nothing to move.
  return Get(kInterruptEnable) != 0 && IsOn() && Level() >= std::max(trigger(), 1u);
}

std::span<uint8_t> DravoShimBlock::Channel::Fifo() {
  const std::span<uint8_t> memory = block_.side(direction_).fifo_memory;
  const uint32_t offset = kFifoOffsetWords.Get(Get(kPlacement)) * kFifoWordBytes;
  // IsOn also rules out a size of 0, so Push and Pop can take positions modulo the size of the
  // span returned here.
  if (!IsOn() || !base::FitsWithin(offset, size(), memory.size())) {
    Fail("shim {} was used without a FIFO in the block's memory", slot_);
  }
  return memory.subspan(offset, size());
}

// The caller must have checked that the bytes fit, because a longer span would overwrite the
// oldest ones. In an 8-byte FIFO with first_ 6 and held_ 1, three new bytes land at 7, 0 and 1.
void DravoShimBlock::Channel::Push(std::span<const uint8_t> bytes) {
  const std::span<uint8_t> fifo = Fifo();
  for (const uint8_t byte : bytes) {
    fifo[(first_ + held_++) % fifo.size()] = byte;
  }
  most_held = std::max(most_held, held_);
  Update();
}

// The caller must ask for no more than held_, which is unsigned and would wrap below zero. Each
// step reads at the old first_ and moves it on, back to 0 at the end of the memory.
void DravoShimBlock::Channel::Pop(std::span<uint8_t> bytes) {
  const std::span<uint8_t> fifo = Fifo();
  for (uint8_t& byte : bytes) {
    byte = fifo[std::exchange(first_, (first_ + 1) % fifo.size())];
  }
  held_ -= bytes.size();
  Update();
}

void DravoShimBlock::Channel::Write(std::span<const uint8_t> bytes) {
  // For a TX channel, Level() is the free space, so a write either fits whole or fails before a
  // byte is stored.
  if (bytes.size() > Level()) {
    Fail("a write to the full FIFO of shim {}", slot_);
  }
  Push(bytes);
  // A gap counts as an underrun only once data follows it, so a stream that simply ends adds none.
  underruns += std::exchange(ran_dry_, false);
  StartClock();
}

void DravoShimBlock::Channel::Read(std::span<uint8_t> bytes) {
  if (bytes.size() > held_) {
    Fail("a read from the empty FIFO of shim {}", slot_);
  }
  Pop(bytes);
}

void DravoShimBlock::Channel::Receive(std::span<const uint8_t> bytes) {
  // The earliest bytes are kept. With 60 of 64 bytes held, 8 arriving bytes give 4 stored and 4
  // overruns.
  const size_t taken = IsOn() ? std::min<size_t>(bytes.size(), size() - held_) : 0;
  overruns += bytes.size() - taken;
  bytes_moved += taken;
  // A channel that is off takes nothing and must not reach Push, where Fifo() would fail.
  if (taken != 0) {
    Push(bytes.first(taken));
  }
}

void DravoShimBlock::Channel::StartClock() {
  // A clock that already runs is left alone, so further writes do not shift the frames to come. A
  // frame rate of 0 never starts it.
  if (!frame_timer_.IsRunning() && !stalled_ && held_ != 0 && Get(kControl1) != 0) {
    clock_start_ = block_.clock_.Now();
    frames_ = 0;
    ScheduleFrame();
  }
}

void DravoShimBlock::Channel::ScheduleFrame() {
  // Each frame is timed from clock_start_ and not from the frame before, so rounding does not add
  // up. At 48000 frames a second the third frame is due 62.5 microseconds after the start.
  frame_timer_.StartAt(clock_start_ + FromSeconds(static_cast<double>(++frames_) / Get(kControl1)));
}

void DravoShimBlock::Channel::SendFrame() {
  // A frame size of 0 counts as 1, since empty frames would never run dry and the timer would go
  // on for ever.
  const uint32_t frame_bytes = std::max(Get(kControl0), 1u);
  // With 8-byte frames and 5 bytes held, a 5-byte frame goes out, ran_dry_ is set and the clock
  // stops until StartClock. With exactly 8 held, the full frame goes out and the next tick finds
  // nothing to send.
  frame_.resize(std::min(frame_bytes, held_));
  Pop(frame_);
  bytes_moved += frame_.size();
  ran_dry_ = frame_.size() < frame_bytes;
  if (!ran_dry_) {
    ScheduleFrame();
  }
  // The callback runs after the next frame is scheduled, so that a Stall(true) made from it
  // cancels that frame. ScheduleFrame does not look at stalled_ and would start the clock again if
  // it came later.
  if (on_transmit && !frame_.empty()) {
    on_transmit(frame_);
  }
}

// Either way the running period is dropped. When the stall ends, StartClock counts from now, so
// the next frame comes a full period later. The bytes held are kept.
void DravoShimBlock::Channel::Stall(bool stalled) {
  stalled_ = stalled;
  frame_timer_.Cancel();
  StartClock();
}

// Leaves the service bit to the caller. The stall and the counters outlast it.
void DravoShimBlock::Channel::Empty() {
  first_ = 0;
  held_ = 0;
  ran_dry_ = false;
  frame_timer_.Cancel();
}

void DravoShimBlock::Channel::Update() {
  uint32_t& bits = block_.side(direction_).wants_service;
  const uint32_t before =
      std::exchange(bits, base::Field{static_cast<uint8_t>(slot_)}.Set(bits, WantsService()));
  if (bits != before) {
    block_.UpdateInterrupts();
  }
}

// The bit stays set until LosePower, whether or not the setup register lets it through to the
// interrupt.
void DravoShimBlock::Channel::InjectTimeout() {
  block_.side(direction_).timed_out |= base::Bit(slot_);
  block_.UpdateInterrupts();
}

void DravoShimBlock::Channel::InjectUnavailable() {
  block_.side(direction_).unavailable |= base::Bit(slot_);
  block_.UpdateInterrupts();
}

DravoShimBlock::DravoShimBlock(Clock& clock, uint32_t fifo_memory_bytes, bool external)
    : clock_(clock), group_(external ? kExternalGroup : kInternalGroup) {
  for (const Direction direction : kDirections) {
    side(direction).fifo_memory.resize(fifo_memory_bytes);
    for (uint32_t slot = 0; slot < kSlots; ++slot) {
      // Each channel's handlers capture its address, and a deque does not move its elements as it
      // grows at the end.
      side(direction).channels.emplace_back(*this, direction, slot);
    }
    DefineGroup(direction);
  }
}

base::Register32 DravoShimBlock::InGroup(RegisterPair pair, Direction direction) const {
  return {group_ + pair[direction].offset};
}

void DravoShimBlock::DefineGroup(Direction direction) {
  Side& bits = side(direction);
  // Writes to the mask and unmask registers change only the slots whose bits are set. With slots 0
  // and 2 unmasked, writing 1 to the mask register leaves slot 2.
  OnWrite(InGroup(kMask, direction), [this, &bits](uint32_t slots) {
    bits.unmasked &= ~slots;
    UpdateInterrupts();
  });
  OnWrite(InGroup(kUnmask, direction), [this, &bits](uint32_t slots) {
    bits.unmasked |= slots;
    UpdateInterrupts();
  });
  for (const RegisterPair pair : {kServiceSetup, kTimeoutSetup, kUnavailableMask}) {
    AfterWrite(InGroup(pair, direction), [this](uint32_t) { UpdateInterrupts(); });
  }
  OnRead(InGroup(kServiceStatus, direction),
         [this, direction] { return ServiceStatus(direction); });
  OnRead(InGroup(kTimeoutStatus, direction),
         [this, direction] { return TimeoutStatus(direction); });
  OnRead(InGroup(kUnavailableStatus, direction),
         [this, direction] { return UnavailableStatus(direction); });
  // The raw word ignores the mask, and its register lies outside the group.
  OnRead(kUnavailableRaw[direction], [&bits] { return bits.unavailable; });
}

uint32_t DravoShimBlock::ServiceStatus(Direction direction) {
  return side(direction).wants_service & side(direction).unmasked &
         Get(InGroup(kServiceSetup, direction));
}

uint32_t DravoShimBlock::TimeoutStatus(Direction direction) {
  return side(direction).timed_out & Get(InGroup(kTimeoutSetup, direction));
}

uint32_t DravoShimBlock::UnavailableStatus(Direction direction) {
  // A set bit hides the slot here, whereas in the two setup registers a set bit lets it through.
  return side(direction).unavailable & ~Get(InGroup(kUnavailableMask, direction));
}

void DravoShimBlock::UpdateInterrupts() {
  using enum Direction;
  service_interrupt.Set((ServiceStatus(kTx) | ServiceStatus(kRx)) != 0);
  timeout_interrupt.Set((TimeoutStatus(kTx) | TimeoutStatus(kRx)) != 0);
  unavailable_interrupt.Set((UnavailableStatus(kTx) | UnavailableStatus(kRx)) != 0);
}

void DravoShimBlock::LosePower() {
  ForgetRegisters();
  for (Side& bits : sides_) {
    for (Channel& member : bits.channels) {
      member.Empty();
    }
    // Empty() does not call Update, so the service bits are cleared by hand along with the rest,
    // before the signals are worked out once for all slots.
    bits.unmasked = bits.wants_service = bits.timed_out = bits.unavailable = 0;
  }
  UpdateInterrupts();
}

DravoShimBlock::Channel* DravoShimBlock::DataWindowAt(uint64_t offset, Direction direction) {
  const uint64_t slot = offset / kSlotStride;
  // The subtraction is unsigned, so an offset below the window wraps to a huge number and one
  // comparison checks both ends.
  return slot < kSlots && offset - DataOffset(slot, direction) < kDataWindowSize
             ? &channel(direction, slot)
             : nullptr;
}

uint64_t DravoShimBlock::Read(uint64_t offset, unsigned bytes) {
  if (DataWindowAt(offset, Direction::kTx) != nullptr) {
    Fail("a read from the TX data window of shim {}", offset / kSlotStride);
  }
  Channel* source = DataWindowAt(offset, Direction::kRx);
  if (source == nullptr) {
    return RegisterFile::Read(offset, bytes);
  }
  // The FIFO's bytes fill the value from its lowest address, which on a little-endian host makes
  // the first byte the lowest: 0x34 then 0x12 reads as 0x1234. The upper bytes stay 0, and an
  // access may be at most 8 bytes.
  uint64_t value = 0;
  source->Read({reinterpret_cast<uint8_t*>(&value), bytes});
  return value;
}

void DravoShimBlock::Write(uint64_t offset, unsigned bytes, uint64_t value) {
  if (DataWindowAt(offset, Direction::kRx) != nullptr) {
    Fail("a write to the RX data window of shim {}", offset / kSlotStride);
  }
  if (Channel* sink = DataWindowAt(offset, Direction::kTx)) {
    sink->Write({reinterpret_cast<const uint8_t*>(&value), bytes});
  } else {
    RegisterFile::Write(offset, bytes, value);
  }
}

}  // namespace sim
