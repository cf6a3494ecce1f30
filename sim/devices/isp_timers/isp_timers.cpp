/*
 * Simulates the timers without ticking: each Unit works out its count from the virtual clock when
 * asked. While it counts, the count is the time since epoch_ divided by the length of one count;
 * otherwise it is the stored held_. A register access goes through At to one Unit, while a change
 * on a trigger input is offered to all of them. When a counting Unit gets a new epoch or target,
 * Schedule moves its single expiry timer, and a change of status or enable bits ends in
 * UpdateLine.
 */
#include "sim/devices/isp_timers/isp_timers.h"

#include "base/bits.h"
#include "sim/core/error.h"

namespace sim {
namespace {

// A timer's registers, from its block's start.
constexpr uint32_t kConfig = 0x00;
constexpr uint32_t kControl = 0x04;
constexpr uint32_t kValue = 0x08;
constexpr uint32_t kTarget = 0x0C;
constexpr uint32_t kInterruptEnable = 0x10;
constexpr uint32_t kInterruptStatus = 0x14;
constexpr uint32_t kRegisters = 6;

constexpr base::Field kDivider{.shift = 0, .width = 8};
constexpr uint32_t kAutoReload = base::Bit(8);
constexpr uint32_t kTriggerMode = base::Bit(16);
constexpr base::Field kTriggerSource{.shift = 20, .width = 5};
constexpr uint32_t kFallingEdge = base::Bit(25);

constexpr uint32_t kEnable = base::Bit(0);
constexpr uint32_t kClear = base::Bit(4);

constexpr uint64_t kWrap = uint64_t{1} << 32;

}  // namespace

class IspTimers::Unit {
 public:
  Unit(Clock& clock, Signal& line)
      : clock_(clock), line_(line), expiry_(clock, [this] { Expire(); }) {}

  uint32_t Read(uint32_t offset) {
    switch (offset) {
      case kValue:
        return static_cast<uint32_t>(Count());
      case kConfig:
        return config_;
      case kControl:
        return control_;
      case kTarget:
        return target_;
      case kInterruptEnable:
        return enable_;
      // At lets through only the six register offsets, so this case is the interrupt status.
      default:
        return status_;
    }
  }

  void Write(uint32_t offset, uint32_t value) {
    switch (offset) {
      case kConfig:
        SetConfig(value);
        break;
      case kControl:
        SetControl(value);
        break;
      case kValue:
        break;  // the hardware's own count
      case kTarget:
        target_ = value;
        // A running timer must move its pending expiry to the new target; a stopped one picks the
        // target up when CountFrom schedules it.
        Schedule();
        break;
      case kInterruptEnable:
        enable_ = value;
        UpdateLine();
        break;
      default:
        status_ &= ~value;
        UpdateLine();
        break;
    }
  }

  void Trigger(unsigned input, bool level) {
    const bool wanted = (config_ & kFallingEdge) != 0 ? !level : level;
    // An edge during a count also restarts it from 0. The enable bit outlives a one-shot expiry,
    // so the next edge finds the timer still armed.
    if ((control_ & kEnable) != 0 && (config_ & kTriggerMode) != 0 &&
        kTriggerSource.Get(config_) == input && wanted) {
      CountFrom(0);
    }
  }

  void RaiseStatus(uint32_t bits) {
    status_ |= bits;
    UpdateLine();
  }

  uint64_t expiries() const { return expiries_; }

  // expiries_ is left alone, so a test can still read the total after power is lost.
  void LosePower() {
    expiry_.Cancel();
    config_ = control_ = target_ = enable_ = status_ = 0;
    counting_ = false;
    held_ = 0;
    UpdateLine();
  }

 private:
  /// The length of one count.
  Time CountTime() const { return kTick * (kDivider.Get(config_) + 1); }
  /// Counts since the epoch, not yet wrapped.
  uint64_t Elapsed() const { return (clock_.Now() - epoch_) / CountTime(); }
  uint64_t Count() const { return counting_ ? Elapsed() % kWrap : held_; }

  void CountFrom(uint64_t count) {
    counting_ = true;
    // Puts the epoch as far back as `count` counts take, so Elapsed gives `count` at this moment.
    // With divider 3, resuming from 100 places it 400 ticks ago.
    epoch_ = clock_.Now() - count * CountTime();
    Schedule();
  }

  void Hold() {
    held_ = Count();
    counting_ = false;
    expiry_.Cancel();
  }

  void SetConfig(uint32_t value) {
    // A new divider takes the count on from where it stands.
    const bool was_counting = counting_;
    // Hold has to run before config_ changes, because Count still needs the old divider to turn
    // the elapsed time into counts.
    Hold();
    config_ = value;
    if (was_counting) {
      CountFrom(held_);
    }
  }

  void SetControl(uint32_t value) {
    const bool was_enabled = (control_ & kEnable) != 0;
    control_ = value & ~kClear;
    if ((value & kClear) != 0) {
      if (counting_) {
        CountFrom(0);
      }
      // Also covers a stopped timer: a write of clear and enable together then starts from 0
      // below.
      held_ = 0;
    }
    if ((value & kEnable) == 0) {
      if (was_enabled) {
        Hold();
      }
    } else if (!was_enabled && (config_ & kTriggerMode) == 0) {
      CountFrom(held_);
    }
  }

  void Schedule() {
    if (!counting_) {
      return;
    }
    const uint64_t elapsed = Elapsed();
    // Unsigned arithmetic handles a target already passed: target 100 at count 150 gives 2^32 - 50
    // counts to go. A target equal to the count gives 0, which becomes a whole wrap, so the expiry
    // lies ahead.
    uint64_t to_go = (target_ - elapsed) % kWrap;
    if (to_go == 0) {
      to_go = kWrap;
    }
    expiry_.StartAt(epoch_ + (elapsed + to_go) * CountTime());
  }

  void Expire() {
    ++expiries_;
    status_ |= kExpired;
    UpdateLine();
    if ((config_ & kAutoReload) != 0) {
      // Reloads from the deadline and not from Now(), so that no delay adds up over the periods.
      // If a listener on the line has disabled the timer during UpdateLine, counting_ is false and
      // Schedule does nothing.
      epoch_ = expiry_.deadline();
      Schedule();
    } else {
      counting_ = false;
      held_ = target_;
    }
  }

  void UpdateLine() { line_.Set((status_ & enable_) != 0); }

  Clock& clock_;
  Signal& line_;
  Timer expiry_;
  uint32_t config_ = 0;
  uint32_t control_ = 0;
  uint32_t target_ = 0;
  uint32_t enable_ = 0;
  uint32_t status_ = 0;
  // Selects which of epoch_ and held_ is valid; expiry_ is pending only while this is true.
  bool counting_ = false;
  Time epoch_ = 0;     // when the count was 0, while counting
  uint64_t held_ = 0;  // the count, while not counting
  uint64_t expiries_ = 0;
};

IspTimers::IspTimers(Clock& clock) {
  for (unsigned timer = 0; timer < kTimers; ++timer) {
    // The Unit keeps a reference to its line. units_ is declared after lines, so the Units are
    // destroyed first.
    units_[timer] = std::make_unique<Unit>(clock, lines[timer]);
  }
  for (unsigned input = 0; input < kTriggerInputs; ++input) {
    triggers[input].OnChange([this, input](bool level) { OnTrigger(input, level); });
  }
}

// Defined here because unique_ptr needs the complete Unit to delete it, and the header only
// declares that class.
IspTimers::~IspTimers() = default;

// Splits a block offset into a timer and a register, for an offset below kBytes. 0xB8 is timer 5
// with `within` 0x18, which is word 6 and therefore fails.
IspTimers::Unit& IspTimers::At(uint64_t offset, unsigned bytes, uint64_t& within) {
  within = offset % kStride;
  if (bytes != 4 || within % 4 != 0 || within / 4 >= kRegisters) {
    Fail("ISP timer {}: no {}-byte register at offset 0x{:x}", offset / kStride, bytes, within);
  }
  return *units_[offset / kStride];
}

uint64_t IspTimers::Read(uint64_t offset, unsigned bytes) {
  uint64_t within = 0;
  return At(offset, bytes, within).Read(static_cast<uint32_t>(within));
}

void IspTimers::Write(uint64_t offset, unsigned bytes, uint64_t value) {
  uint64_t within = 0;
  At(offset, bytes, within).Write(static_cast<uint32_t>(within), static_cast<uint32_t>(value));
}

void IspTimers::OnTrigger(unsigned input, bool level) {
  for (const std::unique_ptr<Unit>& unit : units_) {
    unit->Trigger(input, level);
  }
}

uint64_t IspTimers::expiries(unsigned timer) const { return units_.at(timer)->expiries(); }

void IspTimers::RaiseStatus(unsigned timer, uint32_t bits) { units_.at(timer)->RaiseStatus(bits); }

void IspTimers::LosePower() {
  for (const std::unique_ptr<Unit>& unit : units_) {
    unit->LosePower();
  }
}

}  // namespace sim
