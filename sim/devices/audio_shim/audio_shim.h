// A shim of the always-on processor. Its peripherals' side has no clock of its own: whoever models
// a peripheral calls Receive and Transmit at that peripheral's pace.
#pragma once

#include <deque>
#include <map>
#include <span>
#include <vector>

#include "sim/core/device.h"
#include "sim/core/signal.h"
#include "ulmex/drivers/shim/shim_registers.h"

namespace sim {

class AudioShim;

/// One channel's window, with both its FIFOs. Disabling a direction empties its FIFO.
class AudioShimChannel : public RegisterFile {
 public:
  using Direction = ulmex::shim::Direction;

  AudioShimChannel(AudioShim& shim, unsigned index);

  uint64_t Read(uint64_t offset, unsigned bytes) override;
  void Write(uint64_t offset, unsigned bytes, uint64_t value) override;

  bool IsEnabled(Direction direction) const;
  /// Bytes from the peripheral. They are lost, all of them, if they do not fit.
  void Receive(std::span<const uint8_t> bytes);
  /// Takes at most `count` bytes for the peripheral.
  std::vector<uint8_t> Transmit(size_t count);

  uint64_t overruns() const { return overruns_; }
  /// Bytes waiting in the direction's FIFO.
  size_t held(Direction direction) const { return fifos_[direction].size(); }

 private:
  friend class AudioShim;

  uint32_t Control(Direction direction, base::Register32 reg) const;
  size_t Capacity(Direction direction) const;
  uint32_t Level(Direction direction) const;
  bool WantsService(Direction direction) const;

  AudioShim& shim_;
  std::deque<uint8_t> fifos_[2];
  uint64_t overruns_ = 0;
};

/// The block that gathers its channels' interrupts, in bank 0.
class AudioShim : public RegisterFile {
 public:
  using Direction = ulmex::shim::Direction;

  AudioShim();

  void RaiseTimeout(unsigned channel, Direction direction);
  void RaiseUnavailable(unsigned channel, Direction direction);

  Signal data_interrupt;
  Signal timeout_interrupt;
  Signal unavailable_interrupt;

 private:
  friend class AudioShimChannel;

  void Update();

  std::map<unsigned, AudioShimChannel*> channels_;
  uint32_t data_enabled_[2] = {};
  uint32_t timeout_enabled_[2] = {};
  uint32_t timed_out_[2] = {};
};

}  // namespace sim
