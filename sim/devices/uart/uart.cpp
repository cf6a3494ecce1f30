/*
 * Models the UART as a register file whose handlers and timers share the FIFOs and a set of
 * latched interrupt bits. A written byte stays in the transmit FIFO until its byte time has
 * passed, then goes to the receiver in loopback or out to the callbacks. Incoming bytes queue on
 * the wire and reach the receiver one byte time apart. Events latch bits through Flag, and Update
 * derives the lines from those bits and the enables and starts whichever byte timer has work.
 */
#include "sim/devices/uart/uart.h"

#include <algorithm>
#include <utility>

#include "sim/core/error.h"
#include "ulmex/abi/uart_registers.h"

namespace sim {

using namespace ulmex::uart;

namespace {

constexpr Time kBitsPerByte = 10;
constexpr Time kTimeoutBytes = 3;
constexpr uint32_t kVersionValue = 1;

struct InterruptSource {
  uint32_t status;
  uint32_t enable;  // any of these bits
  Signal Uart::*line;
};

constexpr InterruptSource kSources[] = {
    {kTimeoutInterrupt, kTimeoutEnables, &Uart::receive_interrupt},
    {kReceiveInterrupt, kReceiveEnable, &Uart::receive_interrupt},
    {kTransmitInterrupt, kTransmitEnable, &Uart::transmit_interrupt},
    {kErrorInterrupt, kErrorEnable, &Uart::error_interrupt},
};

}  // namespace

Uart::Uart(Clock& clock, uint32_t input_clock_hz)
    : input_clock_hz_(input_clock_hz),
      transmitting_(clock, [this] { FinishTransmit(); }),
      receiving_(clock, [this] { FinishReceive(); }),
      receive_timeout_(clock, [this] { Flag(receive_fifo_.empty() ? 0 : kTimeoutInterrupt); }) {
  OnWrite(kControl, [this](uint32_t value) { WriteControl(value); });
  OnWrite(kFifoControl, [this](uint32_t value) { WriteFifoControl(value); });
  OnRead(kStatus, [this] { return Status(); });
  OnWrite(kStatus, [this](uint32_t bits) {
    interrupts_ &= ~bits;
    Update();
  });
  OnRead(kErrorStatus, [this] { return std::exchange(errors_, 0); });
  OnRead(kFifoStatus, [this] { return FifoStatus(); });
  OnRead(kReceiveData, [this] { return PopReceived(); });
  OnWrite(kTransmitData, [this](uint32_t byte) { WriteTransmitData(byte); });
  OnRead(kVersion, [] { return kVersionValue; });
}

double Uart::baud_rate() const {
  const uint32_t samples = kMaxOversampling - Get(kBaudDivider, kSamplesBelowSixteen);
  return input_clock_hz_ / (samples * (Get(kBaudDivider, kDivisorMinusOne) + 1.0));
}

Time Uart::ByteTime() const {
  const Time clocks_per_bit = (kMaxOversampling - Get(kBaudDivider, kSamplesBelowSixteen)) *
                              (Get(kBaudDivider, kDivisorMinusOne) + Time{1});
  // Multiplies before dividing and adds half the clock to round to nearest: at 24 MHz and 208
  // clocks a bit, a byte is 2080 clocks, about 86.67 microseconds.
  const Time exact =
      (kBitsPerByte * clocks_per_bit * kSecond + input_clock_hz_ / 2) / input_clock_hz_;
  return exact / speed_up;
}

size_t Uart::Capacity() const { return (Get(kFifoControl) & kFifoEnable) != 0 ? kFifoDepth : 1; }

size_t Uart::TriggerLevel(base::Field field) const {
  // With the FIFO off the capacity is 1, so every trigger setting comes down to one byte.
  return std::min<size_t>((Get(kFifoControl, field) + 1) * kTriggerStep, Capacity());
}

// The ready and empty bits are worked out on each read, so writing them back clears nothing. A
// byte being sent is still in the FIFO and holds off both empty bits.
uint32_t Uart::Status() const {
  return interrupts_ | (receive_fifo_.empty() ? 0 : kReceiveReady) |
         (transmit_fifo_.empty() ? kTransmitBufferEmpty | kTransmitterEmpty : 0);
}

uint32_t Uart::FifoStatus() const {
  return kReceiveCount(receive_fifo_.size()) | kReceiveFull(receive_fifo_.size() == kFifoDepth) |
         kTransmitCount(transmit_fifo_.size()) | kTransmitFull(transmit_fifo_.size() == kFifoDepth);
}

void Uart::WriteControl(uint32_t value) {
  if (kSoftReset.Get(value)) {
    LosePower();
    return;
  }
  const uint32_t old = Get(kControl);
  Set(kControl, kSendBreak.Set(value, false));
  if (kSendBreak.Get(value) && kLoopback.Get(value)) {
    InjectErrors(kBreak);
  }
  // The timeout counts idle byte times afresh from the moment it is enabled again, so that a
  // driver that left bytes in the FIFO hears of them once more.
  if ((old & kReceiveTimeoutEnable) == 0 && (value & kReceiveTimeoutEnable) != 0 &&
      !receive_fifo_.empty()) {
    receive_timeout_.Start(kTimeoutBytes * ByteTime());
  }
  // Turning the enable on with nothing queued counts as an event, so an interrupt-driven sender is
  // called for its first byte.
  const bool transmit_enabled = (old & kTransmitEnable) == 0 && (value & kTransmitEnable) != 0;
  // Called even with 0, because new enables and modes reach the lines and the transmitter through
  // Update.
  Flag(transmit_enabled && transmit_fifo_.empty() ? kTransmitInterrupt : 0);
}

void Uart::WriteFifoControl(uint32_t value) {
  if ((value & kReceiveFifoReset) != 0) {
    receive_fifo_.clear();
  }
  if ((value & kTransmitFifoReset) != 0) {
    transmit_fifo_.clear();
    // FinishTransmit takes the front byte unchecked, so its timer must not outlive the bytes.
    transmitting_.Cancel();
  }
  Set(kFifoControl, value & ~(kReceiveFifoReset | kTransmitFifoReset));
}

void Uart::WriteTransmitData(uint8_t byte) {
  if (transmit_fifo_.size() >= Capacity()) {
    Fail("a write to the UART's full transmit FIFO");
  }
  transmit_fifo_.push_back(byte);
  Update();
}

// A polling driver may read once more after its last look at the status found nothing; the
// block then answers 0.
uint8_t Uart::PopReceived() {
  if (receive_fifo_.empty()) {
    return 0;
  }
  const uint8_t byte = receive_fifo_.front();
  receive_fifo_.pop_front();
  return byte;
}

void Uart::FinishTransmit() {
  const uint8_t byte = transmit_fifo_.front();
  transmit_fifo_.pop_front();
  if (Get(kControl, kLoopback)) {
    Accept(byte);
  } else {
    Deliver(byte);
  }
  // Counts after the pop: with the FIFO off, the level is 1 and the interrupt comes once it is
  // empty.
  Flag(transmit_fifo_.size() < TriggerLevel(kTransmitTrigger) ? kTransmitInterrupt : 0);
}

void Uart::Deliver(uint8_t byte) {
  output_ += static_cast<char>(byte);
  if (byte == '\n' && on_line) {
    // The view includes the newline and points into output_, so it holds only until more output is
    // appended. After "ab\n" the next line starts at 3.
    on_line(std::string_view(output_).substr(std::exchange(line_start_, output_.size())));
  }
  if (on_transmit) {
    on_transmit(byte);
  }
}

void Uart::Receive(std::span<const uint8_t> bytes) {
  on_the_wire_.insert(on_the_wire_.end(), bytes.begin(), bytes.end());
  Update();
}

void Uart::Receive(std::string_view text) {
  on_the_wire_.insert(on_the_wire_.end(), text.begin(), text.end());
  Update();
}

void Uart::FinishReceive() {
  const uint8_t byte = on_the_wire_.front();
  on_the_wire_.pop_front();
  Accept(byte);
  // Accept can return without an Update, and the next byte on the wire needs one to start.
  Update();
}

void Uart::Accept(uint8_t byte) {
  if (Get(kControl, kReceiveMode) == kModeOff) {
    return;
  }
  if (receive_fifo_.size() >= Capacity()) {
    InjectErrors(kOverrun);
    return;
  }
  receive_fifo_.push_back(byte);
  receive_timeout_.Start(kTimeoutBytes * ByteTime());
  Flag(receive_fifo_.size() >= TriggerLevel(kReceiveTrigger) ? kReceiveInterrupt : 0);
}

void Uart::InjectErrors(uint32_t errors) {
  // Error bits gather until the error status is read; the interrupt is acknowledged separately,
  // through the status register.
  errors_ |= errors;
  Flag(kErrorInterrupt);
}

void Uart::StallTransmitter(bool stalled) {
  stalled_ = stalled;
  // The byte cut short is still at the front, so it gets a full byte time again once the stall
  // ends.
  transmitting_.Cancel();
  Update();
}

void Uart::LosePower() {
  ForgetRegisters();
  transmit_fifo_.clear();
  receive_fifo_.clear();
  transmitting_.Cancel();
  interrupts_ = 0;
  errors_ = 0;
  Update();
}

void Uart::Flag(uint32_t interrupts) {
  interrupts_ |= interrupts;
  Update();
}

void Uart::Update() {
  const auto due = [this](Signal Uart::*line) {
    return std::ranges::any_of(kSources, [&](const InterruptSource& source) {
      return source.line == line && (interrupts_ & source.status) != 0 &&
             (Get(kControl) & source.enable) != 0;
    });
  };
  receive_interrupt.Set(due(&Uart::receive_interrupt));
  transmit_interrupt.Set(due(&Uart::transmit_interrupt));
  error_interrupt.Set(due(&Uart::error_interrupt));
  interrupt.Set(receive_interrupt.IsRaised() || transmit_interrupt.IsRaised() ||
                error_interrupt.IsRaised());
  // A running timer is left alone, so a byte under way keeps its length and finishes even if the
  // mode or the divider changes meanwhile.
  if (!transmit_fifo_.empty() && !stalled_ && Get(kControl, kTransmitMode) != kModeOff &&
      !transmitting_.IsRunning()) {
    transmitting_.Start(ByteTime());
  }
  if (!on_the_wire_.empty() && !receiving_.IsRunning()) {
    receiving_.Start(ByteTime());
  }
}

}  // namespace sim
