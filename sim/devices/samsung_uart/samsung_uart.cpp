/*
 * Models a UART a byte at a time, with timers standing for the time each byte spends on the wire.
 * The constructor ties register accesses to the handlers; written bytes wait in the transmit FIFO
 * until FinishTransmit sends them out or loops them back, and incoming bytes wait in on_the_wire_
 * until FinishReceive offers them to Accept. Interrupt causes are latched in interrupts_ and stay
 * until software writes them back or the device is reset. Update derives the interrupt line from
 * them and starts whichever byte timer has work and is idle, so code that changes such state ends
 * by calling it, directly or through Flag.
 */
#include "sim/devices/samsung_uart/samsung_uart.h"

#include <utility>

#include "sim/core/error.h"
#include "ulmex/abi/uart_registers.h"

namespace sim {

using namespace ulmex::uart;

namespace {

constexpr double kBitsPerByte = 10;
constexpr Time kTimeoutBytes = 3;
constexpr uint32_t kVersionValue = 1;

// Pairs a mask of latched causes with a mask of control register bits. One set bit in each is
// enough to raise the line.
struct InterruptSource {
  uint32_t status;
  uint32_t enable;
};

constexpr InterruptSource kSources[] = {
    {kTimeoutInterrupt, kTimeoutEnables},
    {kReceiveInterrupt, kReceiveEnable},
    {kTransmitInterrupt, kTransmitEnable},
    {kErrorInterrupt, kErrorEnable},
};

}  // namespace

SamsungUart::SamsungUart(Clock& clock, uint32_t input_clock_hz)
    : input_clock_hz_(input_clock_hz),
      transmitting_(clock, [this] { FinishTransmit(); }),
      receiving_(clock, [this] { FinishReceive(); }),
      receive_timeout_(clock, [this] { Flag(receive_fifo_.empty() ? 0 : kTimeoutInterrupt); }) {
  OnWrite(kControl, [this](uint32_t value) { WriteControl(value); });
  OnWrite(kFifoControl, [this](uint32_t value) { WriteFifoControl(value); });
  OnRead(kStatus, [this] { return Status(); });
  // Writing ones clears latched causes only. The ready and empty bits that Status adds follow the
  // FIFOs and cannot be cleared this way.
  OnWrite(kStatus, [this](uint32_t bits) {
    interrupts_ &= ~bits;
    Update();
  });
  // Reading clears the errors but leaves kErrorInterrupt latched until it is written to the status
  // register.
  OnRead(kErrorStatus, [this] { return std::exchange(errors_, 0); });
  OnRead(kFifoStatus, [this] { return FifoStatus(); });
  OnRead(kReceiveData, [this] { return PopReceived(); });
  OnWrite(kTransmitData, [this](uint32_t byte) {
    if (transmit_fifo_.size() >= Capacity()) {
      Fail("a write to the UART's full transmit FIFO");
    }
    transmit_fifo_.push_back(byte);
    Update();
  });
  OnRead(kVersion, [] { return kVersionValue; });
}

// With 16 samples per bit and a divisor field of 12, a 24 MHz input gives 24,000,000 / (16 x 13),
// about 115,385 baud.
double SamsungUart::baud_rate() const {
  const uint32_t samples = kMaxOversampling - Get(kBaudDivider, kSamplesBelowSixteen);
  return input_clock_hz_ / (samples * (Get(kBaudDivider, kDivisorMinusOne) + 1.0));
}

Time SamsungUart::ByteTime() const { return FromSeconds(kBitsPerByte / baud_rate()); }

size_t SamsungUart::Capacity() const {
  return (Get(kFifoControl) & kFifoEnable) != 0 ? kFifoDepth : 1;
}

// The cap matters when the FIFOs are off: capacity is then 1, and an uncapped level above 1 would
// never be reached by the receiver.
size_t SamsungUart::TriggerLevel(base::Field field) const {
  return std::min<size_t>((Get(kFifoControl, field) + 1) * kTriggerStep, Capacity());
}

uint32_t SamsungUart::Status() const {
  return interrupts_ | (receive_fifo_.empty() ? 0 : kReceiveReady) |
         (transmit_fifo_.empty() ? kTransmitBufferEmpty | kTransmitterEmpty : 0);
}

uint32_t SamsungUart::FifoStatus() const {
  return kReceiveCount(receive_fifo_.size()) | kReceiveFull(receive_fifo_.size() == kFifoDepth) |
         kTransmitCount(transmit_fifo_.size()) | kTransmitFull(transmit_fifo_.size() == kFifoDepth);
}

void SamsungUart::WriteControl(uint32_t value) {
  if (kSoftReset.Get(value)) {
    LosePower();
    return;
  }
  // Read before the store below, which would hide whether the enable is newly set. Enabling the
  // interrupt on an empty FIFO raises it at once, as no byte is left whose completion could.
  const bool transmit_was_enabled = (Get(kControl) & kTransmitEnable) != 0;
  Set(kControl, kSendBreak.Set(value, false));
  if (kSendBreak.Get(value) && kLoopback.Get(value)) {
    InjectErrors(kBreak);
  }
  Flag(!transmit_was_enabled && transmit_fifo_.empty() && (value & kTransmitEnable) != 0
           ? kTransmitInterrupt
           : 0);
}

void SamsungUart::WriteFifoControl(uint32_t value) {
  if ((value & kReceiveFifoReset) != 0) {
    receive_fifo_.clear();
  }
  if ((value & kTransmitFifoReset) != 0) {
    transmit_fifo_.clear();
    // Without this, FinishTransmit would later take the front of an empty queue.
    transmitting_.Cancel();
  }
  Set(kFifoControl, value & ~(kReceiveFifoReset | kTransmitFifoReset));
}

uint8_t SamsungUart::PopReceived() {
  if (receive_fifo_.empty()) {
    Fail("a read from the UART's empty receive FIFO");
  }
  const uint8_t byte = receive_fifo_.front();
  receive_fifo_.pop_front();
  return byte;
}

void SamsungUart::FinishTransmit() {
  const uint8_t byte = transmit_fifo_.front();
  // The byte keeps its slot until its time is up. It leaves before Accept runs, because Accept can
  // reach Update, which may start the next byte.
  transmit_fifo_.pop_front();
  if (Get(kControl, kLoopback)) {
    Accept(byte);
  } else if (on_transmit) {
    on_transmit(byte);
  }
  Flag(transmit_fifo_.size() < TriggerLevel(kTransmitTrigger) ? kTransmitInterrupt : 0);
}

void SamsungUart::Receive(std::span<const uint8_t> bytes) {
  on_the_wire_.insert(on_the_wire_.end(), bytes.begin(), bytes.end());
  Update();
}

void SamsungUart::FinishReceive() {
  const uint8_t byte = on_the_wire_.front();
  on_the_wire_.pop_front();
  Accept(byte);
  Update();
}

void SamsungUart::Accept(uint8_t byte) {
  if (Get(kControl, kReceiveMode) == kModeOff) {
    return;
  }
  if (receive_fifo_.size() >= Capacity()) {
    // On overrun the new byte is dropped and those already queued are kept.
    InjectErrors(kOverrun);
    return;
  }
  receive_fifo_.push_back(byte);
  receive_timeout_.Start(kTimeoutBytes * ByteTime());
  Flag(receive_fifo_.size() >= TriggerLevel(kReceiveTrigger) ? kReceiveInterrupt : 0);
}

void SamsungUart::InjectErrors(uint32_t errors) {
  errors_ |= errors;
  Flag(kErrorInterrupt);
}

void SamsungUart::StallTransmitter(bool stalled) {
  stalled_ = stalled;
  // Abandons the byte under way but leaves it in the FIFO, so it starts over with a full byte time
  // on resuming.
  transmitting_.Cancel();
  Update();
}

void SamsungUart::LosePower() {
  // Bytes still on the wire and the stall setting survive, since they belong to the far end and to
  // the test.
  ForgetRegisters();
  transmit_fifo_.clear();
  receive_fifo_.clear();
  transmitting_.Cancel();
  interrupts_ = 0;
  errors_ = 0;
  Update();
}

void SamsungUart::Flag(uint32_t interrupts) {
  interrupts_ |= interrupts;
  Update();
}

void SamsungUart::Update() {
  interrupt.Set(std::ranges::any_of(kSources, [this](const InterruptSource& source) {
    return (interrupts_ & source.status) != 0 && (Get(kControl) & source.enable) != 0;
  }));
  if (!transmit_fifo_.empty() && !stalled_ && Get(kControl, kTransmitMode) != kModeOff &&
      !transmitting_.IsRunning()) {
    transmitting_.Start(ByteTime());
  }
  if (!on_the_wire_.empty() && !receiving_.IsRunning()) {
    receiving_.Start(ByteTime());
  }
}

}  // namespace sim
