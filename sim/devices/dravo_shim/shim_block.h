#pragma once

#include <array>
#include <deque>
#include <functional>
#include <span>
#include <vector>

#include "dravo/abi/shim_registers.h"
#include "sim/core/clock.h"
#include "sim/core/device.h"
#include "sim/core/signal.h"

namespace sim {

/// One of dravo's shim blocks: FIFOs in a shared memory, between the processor and serial wires.
///
/// A channel's first control word is the bytes in a frame, and its second the frames in a second. A
/// TX channel sends a frame at each tick of that clock for as long as it has data. An RX channel
/// takes whatever its wire brings.
class DravoShimBlock : public RegisterFile {
 public:
  using Direction = dravo::Direction;

  class Channel {
   public:
    Channel(DravoShimBlock& block, Direction direction, uint32_t slot);

    /// RX: bytes arrive. Those that find the FIFO full are lost, as are all while it is off.
    void Receive(std::span<const uint8_t> bytes);
    /// While stalled, a TX channel's clock stands still.
    void Stall(bool stalled);
    void InjectTimeout();
    void InjectUnavailable();

    uint32_t held() const { return held_; }
    uint32_t size() const;
    uint32_t trigger() const { return Get(dravo::shim::kTrigger); }

    /// TX: bytes leave.
    std::function<void(std::span<const uint8_t>)> on_transmit;

    uint64_t bytes_moved = 0;  // over the wire
    uint64_t underruns = 0;    // times that a TX stream went on after a gap
    uint64_t overruns = 0;     // RX bytes lost
    uint32_t most_held = 0;

   private:
    friend class DravoShimBlock;

    uint32_t Get(base::Register32 reg) const { return block_.Get(Own(reg)); }
    base::Register32 Own(base::Register32 reg) const;
    bool IsOn() const { return Get(dravo::shim::kEnable) != 0 && size() != 0; }
    uint32_t Level() const { return direction_ == Direction::kTx ? size() - held_ : held_; }
    bool WantsService() const;

    void Push(std::span<const uint8_t> bytes);
    void Pop(std::span<uint8_t> bytes);
    std::span<uint8_t> Fifo();
    void Write(std::span<const uint8_t> bytes);
    void Read(std::span<uint8_t> bytes);
    void StartClock();
    void ScheduleFrame();
    void SendFrame();
    void Empty();
    void Update();

    DravoShimBlock& block_;
    Direction direction_;
    uint32_t slot_;
    uint32_t first_ = 0;
    uint32_t held_ = 0;
    bool ran_dry_ = false;
    bool stalled_ = false;
    Time clock_start_ = 0;
    uint64_t frames_ = 0;
    Timer frame_timer_;
    std::vector<uint8_t> frame_;
  };

  DravoShimBlock(Clock& clock, uint32_t fifo_memory_bytes, bool external);

  Channel& channel(Direction direction, uint32_t slot) { return side(direction).channels.at(slot); }
  void LosePower();

  uint64_t Read(uint64_t offset, unsigned bytes) override;
  void Write(uint64_t offset, unsigned bytes, uint64_t value) override;

  Signal service_interrupt;
  Signal timeout_interrupt;
  Signal unavailable_interrupt;

 private:
  /// The words have a bit for each slot.
  struct Side {
    std::deque<Channel> channels;
    std::vector<uint8_t> fifo_memory;
    uint32_t unmasked = 0;
    uint32_t wants_service = 0;
    uint32_t timed_out = 0;
    uint32_t unavailable = 0;
  };

  Side& side(Direction direction) { return sides_[base::ToUnderlying(direction)]; }
  base::Register32 InGroup(dravo::shim::RegisterPair pair, Direction direction) const;
  void DefineGroup(Direction direction);
  /// The channel whose data window holds the offset, or null.
  Channel* DataWindowAt(uint64_t offset, Direction direction);

  uint32_t ServiceStatus(Direction direction);
  uint32_t TimeoutStatus(Direction direction);
  uint32_t UnavailableStatus(Direction direction);
  void UpdateInterrupts();

  Clock& clock_;
  uint64_t group_;
  std::array<Side, 2> sides_;
};

}  // namespace sim
