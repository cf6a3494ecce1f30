#include "sim/devices/uart/uart.h"

#include <utility>

#include "platform/rtxc/registers/uart.h"
#include "sim/core/error.h"

namespace sim {
namespace {

using namespace uart;

constexpr unsigned kBitsPerCharacter = 10;
constexpr unsigned kClocksPerDividerStep = 4;

char PopFront(std::deque<char>& fifo) {
  const char character = fifo.front();
  fifo.pop_front();
  return character;
}

}  // namespace

Uart::Uart(Clock& clock)
    : transmitter_(clock, [this] { FinishTransmission(); }), receiver_(clock, [this] {
        Receive(PopFront(incoming_));
        Send("");
      }) {
  OnWrite(kUTXH, [this](uint64_t character) { Transmit(static_cast<char>(character)); });
  OnRead(kURXH, [this] { return TakeReceived(); });
  OnRead(kUTRSTAT, [this] {
    return flagged_ | (receive_fifo_.empty() ? 0 : kReceiveReady) |
           (transmit_fifo_.empty() ? kTransmitEmpty : 0);
  });
  OnWrite(kUTRSTAT, [this](uint32_t bits) {
    flagged_ &= ~bits;
    UpdateLines();
  });
  OnRead(kUERSTAT, [this] { return std::exchange(Word(kUERSTAT), 0); });
  OnRead(kUFSTAT, [this] {
    return kReceiveCount(receive_fifo_.size()) | kReceiveFull(receive_fifo_.size() == kFifoDepth) |
           kTransmitCount(transmit_fifo_.size()) |
           kTransmitFull(transmit_fifo_.size() == kFifoDepth);
  });
  AfterWrite(kUCON, [this](uint32_t control) {
    const bool timed_out = (control & kReceiveTimeoutEnable) != 0 && !receive_fifo_.empty();
    Flag(timed_out ? kReceiveTimeoutInterrupt : 0);
  });
}

Time Uart::CharacterTime() const {
  const Time bit = (Get(kUBRDIV, kDivider) + 1) * kClocksPerDividerStep * kTick;
  return kBitsPerCharacter * bit / speed_up;
}

void Uart::Transmit(char character) {
  if ((Get(kUCON) & kReceiveAndTransmit) != kReceiveAndTransmit) {
    Fail("the UART was given a character before it was set up");
  }
  if (transmit_fifo_.size() == kFifoDepth) {
    Fail("the UART's transmit FIFO overflowed");
  }
  transmit_fifo_.push_back(character);
  if (!transmitter_.IsRunning()) {
    transmitter_.Start(CharacterTime());
  }
}

void Uart::FinishTransmission() {
  const char character = PopFront(transmit_fifo_);
  if (transmit_fifo_.empty()) {
    Flag(kTransmitInterrupt);
  } else {
    transmitter_.Start(CharacterTime());
  }
  if ((Get(kUCON) & kLoopback) != 0) {
    Receive(character);
    return;
  }
  output_ += character;
  if (character == '\n' && on_line) {
    on_line(std::string_view(output_).substr(std::exchange(line_start_, output_.size())));
  }
}

void Uart::Send(std::string_view text) {
  incoming_.insert(incoming_.end(), text.begin(), text.end());
  if (!incoming_.empty() && !receiver_.IsRunning()) {
    receiver_.Start(CharacterTime());
  }
}

void Uart::Receive(char character) {
  if (receive_fifo_.size() == kFifoDepth) {
    Word(kUERSTAT) |= kOverrun;
    Flag(kErrorInterrupt);
    return;
  }
  receive_fifo_.push_back(character);
  Flag(kReceiveInterrupt);
}

uint32_t Uart::TakeReceived() {
  return receive_fifo_.empty() ? 0 : static_cast<uint8_t>(PopFront(receive_fifo_));
}

void Uart::Flag(uint32_t interrupts) {
  flagged_ |= interrupts;
  UpdateLines();
}

void Uart::UpdateLines() {
  const auto due = [this](uint32_t interrupt, uint32_t enable) {
    return (flagged_ & interrupt) != 0 && (Get(kUCON) & enable) != 0;
  };
  receive_interrupt.Set(due(kReceiveInterrupt, kReceiveInterruptEnable) ||
                        due(kReceiveTimeoutInterrupt, kReceiveTimeoutInterruptEnable));
  transmit_interrupt.Set(due(kTransmitInterrupt, kTransmitInterruptEnable));
  error_interrupt.Set(due(kErrorInterrupt, kErrorInterruptEnable));
}

}  // namespace sim
