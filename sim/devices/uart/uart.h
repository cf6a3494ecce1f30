#pragma once

#include <deque>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/registers.h"
#include "sim/core/clock.h"
#include "sim/core/device.h"
#include "sim/core/signal.h"

namespace sim {

/// The UART block that irisk and the Ulmex images share. Bytes cross the wire at the rate that the
/// divider gives, ten bits each way. A byte that finds the receiver off is lost, one that finds the
/// receive FIFO full sets the overrun error, and a write to a full transmit FIFO fails the run.
///
/// The block raises one combined interrupt, and the same sources apart on a receive (data or
/// timeout), a transmit and an error line; a board wires what its controller takes.
class Uart : public RegisterFile {
 public:
  Uart(Clock& clock, uint32_t input_clock_hz);

  /// The far end sends.
  void Receive(std::span<const uint8_t> bytes);
  void Receive(std::string_view text);
  /// Bits of the error status register.
  void InjectErrors(uint32_t errors);
  /// While stalled, nothing leaves the transmit FIFO.
  void StallTransmitter(bool stalled);
  /// Forgets the registers and both FIFOs. What is on its way from the far end keeps coming.
  void LosePower();

  double baud_rate() const;

  Signal interrupt;
  Signal receive_interrupt;
  Signal transmit_interrupt;
  Signal error_interrupt;

  /// Each byte that leaves the transmitter, unless it is looped back.
  std::function<void(uint8_t)> on_transmit;
  /// Everything that has left the transmitter; and each line of it, as it is completed.
  const std::string& output() const { return output_; }
  std::function<void(std::string_view line)> on_line;

  /// Makes the line that many times faster, since a core that polls costs real time.
  unsigned speed_up = 1;

 private:
  Time ByteTime() const;
  size_t Capacity() const;
  size_t TriggerLevel(base::Field field) const;
  uint32_t Status() const;
  uint32_t FifoStatus() const;
  void WriteControl(uint32_t value);
  void WriteFifoControl(uint32_t value);
  void WriteTransmitData(uint8_t byte);
  uint8_t PopReceived();
  void FinishTransmit();
  void Deliver(uint8_t byte);
  void FinishReceive();
  void Accept(uint8_t byte);
  void Flag(uint32_t interrupts);
  void Update();

  uint32_t input_clock_hz_;
  std::deque<uint8_t> transmit_fifo_;
  std::deque<uint8_t> receive_fifo_;
  std::deque<uint8_t> on_the_wire_;
  uint32_t interrupts_ = 0;  // the interrupt bits of the status register
  uint32_t errors_ = 0;
  bool stalled_ = false;
  std::string output_;
  size_t line_start_ = 0;
  Timer transmitting_;
  Timer receiving_;
  Timer receive_timeout_;
};

}  // namespace sim
