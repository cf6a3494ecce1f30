// `I2CController` drives one I2C master block directly through its registers. A client describes a
// transfer as a list of FIFO command words (i2c_registers.h) in one of 16 slots; the controller
// runs the slots one at a time on the shared run loop "i2c_worker", a segment (the words up to a
// stop) at a go, and sees each segment end by interrupt, or by its watchdog after 10 ms. A slot may
// wait for a due time, and a periodic one runs again a period after it finished. Results are
// classified (no acknowledge, bus error, wrong counts, cancelled), counted in the I/O report
// "I2C traffic", and the block's power is logged as "I2C Power".
//
// A word above 0xFFFFFF between two segments is not sent: its low 24 bits are a pause in µs before
// the next segment.
//
// `submit`, `cancel` and `wait` are for threads. The interrupt handler touches only the current
// slot's status fields and the event sources; the controller lock covers the rest.
#pragma once

#include <array>
#include <cstdint>

#include "base/registers.h"
#include "lumo/abi/status.h"
#include "lumo/sensors/values/power_log.h"
#include "ulmex/drivers/pmgr/dev_pmgr.h"
#include "ulmex/kernel/device.h"
#include "ulmex/kernel/lock.h"
#include "ulmex/kernel/semaphore.h"
#include "ulmex/kernel/timer.h"
#include "ulmex/kernel/workloop.h"

namespace lumo {

/// The result of a transfer that was not acknowledged, or that lost the bus.
inline constexpr KalpStatus kI2cNoAcknowledge = 0xE00002C0;
inline constexpr KalpStatus kI2cBusError = 0xE00002CA;
inline constexpr KalpStatus kI2cOtherError = 0xE00002E9;
/// The receive count or the transmit level did not match the program.
inline constexpr KalpStatus kI2cCountMismatch = 0xE00002C9;

class I2CController {
 public:
  static constexpr uint32_t kSlots = 16;
  static constexpr uint64_t kWatchdogUs = 10'000;
  /// The interrupts that end a segment early: no acknowledge and the timeouts.
  static constexpr uint32_t kErrorMask = 0xA00040;
  /// Option bit 0: a timeout stops the firmware.
  static constexpr uint32_t kStopOnTimeout = 1;

  struct Config {
    uint64_t base;  // physical, of the register window
    uint32_t line;
    ULX_device* forceWake = nullptr;  // kept asserted while the block is powered
    ULX_device* pmgr = nullptr;       // for the block's clock
    ULX_pmgr_device block = {};
  };

  struct Program {
    const uint32_t* words;
    uint64_t count;  // at most 255
  };

  enum SlotState : uint32_t {
    kIdle = 0,
    kCancelled = 1,
    kFinished = 2,
    kScheduled = 4,
    kPending = 5,
    kInProgress = 6,
  };

  using SlotCallback = void (*)(void* user, uint32_t slot);

  struct Slot {
    const Program* program;
    uint32_t state;
    uint8_t cancelRequested, timedOut, continuing, endsWithRead;
    uint64_t completedAt, dueAt;  // µs
    uint32_t periodUs;            // 0: once
    SlotCallback onStart;
    void* startUser;
    SlotCallback onComplete;
    void* completeUser;
    uint8_t* destination;  // of the received bytes, in program order
    // The segment that runs or runs next.
    uint8_t first, next, words, receiveOffset, receiveBytes, bytes, lastStopRead;
    KalpStatus result;
    uint32_t lastStatus, lastLevels;  // as the interrupt or the watchdog found them
  };

  /// A transfer for `submit`; `program` and `destination` must live until it has finished.
  struct Transfer {
    const Program* program;
    uint8_t* destination = nullptr;
    uint64_t dueAt = 0;  // µs; 0 runs it at once
    uint32_t periodUs = 0;
    SlotCallback onStart = nullptr;
    void* startUser = nullptr;
    SlotCallback onComplete = nullptr;
    void* completeUser = nullptr;
  };

  enum Counter : uint32_t {
    kTransfers,
    kSuccesses,
    kFailures,
    kBytes,
    kInterrupts,
    kCancels,
    kNoAcknowledges,
    kBusErrors,
    kTimeouts,
    kOtherErrors,
    kCounters
  };

  explicit I2CController(const Config& config) : config_(config) {}

  /// At boot, on a thread. Creates "i2c_worker" with the first controller.
  KalpStatus init(uint32_t options);

  /// Fills slot `index` and starts it. KALP_ST_BUSY while the slot is in use, KALP_ST_BAD_ARGUMENT
  /// for a program that the slot cannot hold.
  KalpStatus submit(uint32_t index, const Transfer& transfer);
  /// A slot that has not started finishes as cancelled; one that runs ends its present segment.
  void cancel(uint32_t index);
  /// Blocks until the slot finishes, or `timeoutUs`; gives its result.
  KalpStatus wait(uint32_t index, uint64_t timeoutUs);

  const Slot& slot(uint32_t index) const { return slots_[index]; }
  uint32_t counter(Counter counter) const { return counters_[counter]; }
  bool powered() const { return powered_; }

 private:
  void work();
  void startSlot(uint32_t index);
  void program(Slot& slot);
  void interrupt();
  void watchdog();
  void complete();
  KalpStatus classify(Slot& slot);
  void collect(Slot& slot);
  void finish(uint32_t index);
  /// The segment that begins at `first`, with the pause before it; false when none does.
  bool computeSegment(Slot& slot, uint32_t first, uint64_t& pauseUs) const;
  void schedule(uint32_t index, uint64_t dueAt);
  void resetFifos();
  void powerUp();
  void powerDown();
  void addReports();
  void armWatchdog(uint64_t us);
  base::RegisterBlock registers() const { return window_.registers(); }

  Config config_;
  ULX_device window_ = {};
  std::array<Slot, kSlots> slots_{};
  std::array<ULX_semaphore, kSlots> done_{};
  uint32_t pending_ = 0;  // bit i: slot i
  ULX_lock lock_ = {};
  bool busy_ = false;
  bool workWhileBusy_ = false;
  uint32_t current_ = 0;
  std::array<uint8_t, kSlots> due_{};  // slot indices by due time
  uint32_t dueCount_ = 0;
  // Event sources on "i2c_worker".
  ULX_workitem workSource_;
  ULX_workitem completionSource_;
  ULX_workitem watchdogSource_;
  _ulx_timer_call watchdogTimer_;
  uint32_t savedControl_ = 0;
  uint32_t interruptMask_ = kErrorMask;
  bool stopOnTimeout_ = false;
  bool powered_ = false;
  std::array<uint32_t, kCounters> counters_{};
  std::array<PowerLog::StateRecord, 2> powerStates_{};
  PowerLog powerLog_{nullptr, powerStates_, {}, 0};
};

}  // namespace lumo
