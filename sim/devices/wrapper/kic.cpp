/*
 * Reduces many interrupt inputs to one irq signal and one interrupt number. Every change to an
 * input, mask or software bit ends in Update, which raises irq while Pending finds something.
 * Reading the acknowledge register returns that number and masks its source, so the firmware must
 * clear the mask again to hear from it. External levels are mirrored, not latched: an input that
 * falls before it is acknowledged is forgotten.
 */
#include "sim/devices/wrapper/kic.h"

#include <bit>

#include "sim/core/error.h"

namespace sim {

using namespace ulmex::kic;

namespace {

/// A timer reports itself as the second of its eight lines.
constexpr uint32_t kTimerLineOffset = 1;

}  // namespace

Kic::Kic() {
  for (uint32_t line = 0; line < kExternalLines; ++line) {
    external_[line].OnChange([this, line](bool level) {
      uint32_t& word = levels_[line / kLinesPerWord];
      word = base::Field{static_cast<uint8_t>(line % kLinesPerWord)}.Set(word, level);
      Update();
    });
  }
  for (Signal& input : wrapper_) {
    input.OnChange([this](bool) { Update(); });
  }
  for (uint32_t timer = 0; timer < kTimers; ++timer) {
    timers_[timer].OnChange([this](bool) { Update(); });
    DefineSetAndClear(kTimerMaskSet[timer], kTimerMaskClear[timer], timer_masks_[timer]);
  }
  for (uint32_t word = 0; word < kMaskWords; ++word) {
    DefineSetAndClear(kMaskSet[word], kMaskClear[word], masks_[word]);
    DefineSetAndClear(kSoftwareSet[word], kSoftwareClear[word], software_[word]);
  }
  OnRead(kAcknowledge, [this] { return Acknowledge(); });
  OnRead(kCrashRequest, [this] { return fiq.IsRaised(); });
  OnWrite(kReset, [this](uint32_t value) {
    if (value != 0) {
      Reset();
    }
  });
  Reset();
}

// Both registers act on the one word, and zeros in a write change nothing: 0b0110 set with 0b0001
// gives 0b0111. The handlers keep a reference, so bits must live as long as the controller.
void Kic::DefineSetAndClear(base::Register32 set, base::Register32 clear, uint32_t& bits) {
  OnRead(set, [&bits] { return bits; });
  OnWrite(set, [this, &bits](uint32_t value) {
    bits |= value;
    Update();
  });
  OnWrite(clear, [this, &bits](uint32_t value) {
    bits &= ~value;
    Update();
  });
}

Signal& Kic::Input(uint32_t number) {
  const uint32_t line = kLine.Get(number);
  const auto kind = static_cast<Kind>(kKind.Get(number));
  if (kind == Kind::kExternal && line < kExternalLines) {
    return external_[line];
  }
  if (kind == Kind::kWrapper && line < kWrapperLines) {
    return wrapper_[line];
  }
  if (kind == Kind::kTimer && line < kTimerLines) {
    // All lines of a timer share one signal.
    return timers_[line / kLinesPerTimer];
  }
  Fail("the interrupt controller has no input {:#x}", number);
}

bool Kic::IsMasked(uint32_t external_line) const {
  // A line beyond the mask words makes at() throw.
  return (masks_.at(external_line / kLinesPerWord) & base::Bit(external_line % kLinesPerWord)) != 0;
}

uint32_t Kic::Pending() const {
  for (uint32_t timer = 0; timer < kTimers; ++timer) {
    if (timers_[timer].IsRaised() && (timer_masks_[timer] & kTimerMaskBit) == 0) {
      return TimerInterrupt(timer * kLinesPerTimer + kTimerLineOffset);
    }
  }
  for (uint32_t word = 0; word < kMaskWords; ++word) {
    if (const uint32_t bits = (levels_[word] | software_[word]) & ~masks_[word]) {
      return ExternalInterrupt(word * kLinesPerWord + std::countr_zero(bits));
    }
  }
  for (uint32_t line = 0; line < kWrapperLines; ++line) {
    if (wrapper_[line].IsRaised()) {
      return WrapperInterrupt(line);
    }
  }
  return 0;
}

uint32_t Kic::Acknowledge() {
  const uint32_t number = Pending();
  const uint32_t line = kLine.Get(number);
  switch (static_cast<Kind>(kKind.Get(number))) {
    case Kind::kExternal:
      masks_[line / kLinesPerWord] |= base::Bit(line % kLinesPerWord);
      break;
    case Kind::kTimer:
      timer_masks_[line / kLinesPerTimer] |= kTimerMaskBit;
      break;
    case Kind::kWrapper:
      // Wrapper lines have no mask here; unless the listener lowers the input, the same number
      // stays pending.
      if (on_wrapper_line_acknowledged) {
        on_wrapper_line_acknowledged(line);
      }
      break;
    default:
      break;
  }
  Update();
  return number;
}

// levels_ is left alone because it mirrors inputs that a reset does not move: a line still up is
// pending again once unmasked.
void Kic::Reset() {
  masks_.fill(UINT32_MAX);
  software_.fill(0);
  timer_masks_.fill(kTimerMaskBit);
  Update();
}

void Kic::RequestCrashLog() { fiq.Raise(); }

void Kic::LosePower() {
  ForgetRegisters();
  // Reset leaves the FIQ up, so a reset written by the firmware does not drop a crash request;
  // losing power does.
  fiq.Lower();
  Reset();
}

}  // namespace sim
