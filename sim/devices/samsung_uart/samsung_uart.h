#pragma once

#include <deque>
#include <functional>
#include <span>

#include "sim/core/clock.h"
#include "sim/core/device.h"
#include "sim/core/signal.h"

namespace sim {

/// The Samsung UART. Bytes cross the wire at the rate that the divider gives, ten bits each.
class SamsungUart : public RegisterFile {
 public:
  SamsungUart(Clock& clock, uint32_t input_clock_hz);

  /// The far end sends. Bytes that find the receiver off are lost, and those that find its FIFO
  /// full set the overrun error.
  void Receive(std::span<const uint8_t> bytes);
  /// Bits of the error status register.
  void InjectErrors(uint32_t errors);
  /// While stalled, nothing leaves the transmit FIFO.
  void StallTransmitter(bool stalled);
  void LosePower();

  double baud_rate() const;

  Signal interrupt;
  std::function<void(uint8_t)> on_transmit;

 private:
  Time ByteTime() const;
  size_t Capacity() const;
  size_t TriggerLevel(base::Field field) const;
  uint32_t Status() const;
  uint32_t FifoStatus() const;
  void WriteControl(uint32_t value);
  void WriteFifoControl(uint32_t value);
  uint8_t PopReceived();
  void FinishTransmit();
  void FinishReceive();
  void Accept(uint8_t byte);
  void Flag(uint32_t interrupts);
  void Update();

  uint32_t input_clock_hz_;
  std::deque<uint8_t> transmit_fifo_;
  std::deque<uint8_t> receive_fifo_;
  std::deque<uint8_t> on_the_wire_;
  uint32_t interrupts_ = 0;
  uint32_t errors_ = 0;
  bool stalled_ = false;
  Timer transmitting_;
  Timer receiving_;
  Timer receive_timeout_;
};

}  // namespace sim
