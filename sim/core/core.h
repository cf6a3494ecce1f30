#pragma once

#include <array>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/core/bus.h"
#include "sim/core/chip.h"
#include "sim/core/cpu.h"
#include "sim/core/firmware.h"
#include "sim/core/generic_timer.h"
#include "sim/core/profiler.h"
#include "sim/core/signal.h"

namespace sim {

/// A coprocessor on the chip, with its own address map. A board owns one, maps RAM and devices on
/// its bus and wires its lines; a host driver copies the image into that RAM and starts it.
class Core {
 public:
  /// Implementer 0, which Arm keeps for software use, and a part number that Ulmex knows.
  static constexpr uint64_t kDefaultMidr = 0x000f'00e0;

  /// Reads the image's files, but puts nothing into memory.
  Core(Chip& chip, std::string image);
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;
  ~Core();

  Chip& chip() const { return chip_; }
  Clock& clock() const { return chip_.clock(); }
  const Firmware& firmware() const { return firmware_; }
  const std::string& name() const { return firmware_.name(); }

  /// Resets the processor and lets it run from `entry`. RAM and devices keep their contents.
  /// Neither call may be made from inside a register access: use a Timer.
  void Start(uint64_t entry, unsigned exception_level = 1);
  void PowerOff();

  bool IsPowered() const { return cpu_ != nullptr; }
  /// How often the core has started, this time included: what it held before is gone.
  uint64_t power_ons() const { return power_ons_; }
  /// In WFI or WFE, or without power.
  bool IsIdle() const {
    return !IsPowered() || (waiting_ && !irq.IsRaised() && !fiq.IsRaised() && !serror_pending_);
  }

  /// An asynchronous abort, as when a bus reports an error after the access has retired. It stays
  /// pending until the core takes it, which it does once SError is unmasked.
  void RaiseSError();

  /// Executed since the core was made. Idle time does not count.
  uint64_t instructions() const { return instructions_; }

  /// Calls `action` each time the function at `address` is entered. For measurements; it may read
  /// the processor's registers.
  void Watch(uint64_t address, std::function<void()> action);
  /// Stops calling the action at `address`; not from inside an action.
  void Unwatch(uint64_t address);

  /// Host drivers pass on each line of the firmware's log.
  void Log(std::string_view line);
  /// The lines that the core keeps, the latest last: all of them, unless the chip says how many.
  const std::vector<std::string>& log() const { return log_; }
  /// Among the lines kept.
  bool HasLogged(std::string_view text) const;
  /// The lines logged since the core was made, kept or not: a mark for LogSince.
  uint64_t logged() const { return logged_; }
  /// The lines logged since `logged()` gave `mark`. Fails if they are no longer all kept.
  std::span<const std::string> LogSince(uint64_t mark) const;

  /// The image, its program counter as a symbol and its last log lines.
  std::string Whereabouts() const;

  Bus bus;
  Signal irq;
  Signal fiq;
  GenericTimer physical_timer;
  GenericTimer virtual_timer;

  // For models of what the architecture leaves to the implementation.

  /// Only while powered.
  Cpu& cpu() const { return *cpu_; }

  uint64_t midr = kDefaultMidr;
  /// The registers with CRn = 15 are plain storage, lost with the power, unless given a handler.
  /// An identification register (CRn = 0) may be given one too.
  std::map<SystemRegister, uint64_t> implementation_registers;
  std::map<SystemRegister, std::function<uint64_t()>> on_register_read;
  std::map<SystemRegister, std::function<void(uint64_t)>> on_register_write;

  /// Returns true if it carried the instruction out, which includes moving the program counter.
  std::function<bool(uint32_t instruction)> on_undefined_instruction;
  /// Overrides VBAR_EL1 when it gives a value.
  std::function<std::optional<uint64_t>()> vector_base_override;
  /// Where the host copied the image, when that is not its link address: the code that runs there
  /// before the MMU maps the image is named by its link address in a profile.
  std::optional<uint64_t> load_address;

 private:
  friend class Chip;
  friend struct CoreHooks;

  /// A page that holds one ERET, for the start at EL3.
  static constexpr uint64_t kBootRom = 0xff'ffff'0000;

  enum class Stop { kWait, kRequested, kException, kSpinning };

  /// A range without RAM, where every access goes to the bus.
  struct Hole {
    Core* core;
    uint64_t base;
  };

  /// Unicorn splits a 64-bit device access in two. This is the one under way.
  struct HalfAccess {
    uint64_t address;
    uint64_t value;
    bool is_write;
  };

  /// Runs from `start` to about `end`, or until idle. Returns the moment it got to.
  Time Run(Time start, Time end);
  void Execute();
  void Stall() { slice_.now = std::max(slice_.now, slice_.end); }
  void Wait();
  std::optional<ExceptionKind> DeliverableInterrupt() const;
  void TakeSynchronousException();
  void Enter(ExceptionKind kind);

  /// The block hook looks for a watch only where a watched address may be: one bit for each of
  /// these slots, which an address takes by its instruction index.
  static constexpr uint64_t kWatchSlots = 4096;
  static uint64_t WatchSlotOf(uint64_t address) { return (address / 4) % kWatchSlots; }
  bool MayBeWatched(uint64_t address) const {
    const uint64_t slot = WatchSlotOf(address);
    return (watched_slots_[slot / 64] >> (slot % 64) & 1) != 0;
  }
  void MarkWatchedSlots();

  /// The processor of the last power-on, reset, when it can serve again: the same address map
  /// and hooks, and the code that it translated unchanged. Otherwise null, and it is gone.
  std::unique_ptr<Cpu> TakeSpare();

  // core_hooks.cpp
  void MapMemory();
  void InstallHooks();
  void StopBecause(Stop reason);
  bool MustStopBefore(uint64_t address, uint32_t bytes);
  void RunWatch(uint64_t address);
  uint64_t ReadDevice(uint64_t address, unsigned bytes);
  void WriteDevice(uint64_t address, unsigned bytes, uint64_t value);
  void FinishHalfAccess();
  std::optional<uint64_t> ReadOwnRegister(SystemRegister reg);
  bool WriteOwnRegister(SystemRegister reg, uint64_t value);

  Chip& chip_;
  Firmware firmware_;
  std::unique_ptr<Cpu> cpu_;
  /// While the power is off, the processor that ran last, kept for its translated code.
  std::unique_ptr<Cpu> spare_;
  std::deque<Hole> holes_;                  // of the processor that is on, or else of the spare
  std::map<uint64_t, Bus::Window> mapped_;  // the RAM that the processor was given
  bool profiled_hooks_ = false;

  Clock::Slice slice_{};
  uint64_t instructions_ = 0;
  uint64_t power_ons_ = 0;
  uint64_t block_ = 0;      // the address of the latest run of instructions
  bool attention_ = false;  // the block hook has more to do than count
  bool serror_pending_ = false;
  Stop stop_ = Stop::kRequested;
  std::optional<uint64_t> resume_at_;  // a hook that stops Unicorn leaves its PC stale
  uint32_t exception_number_ = 0;
  std::exception_ptr error_;  // thrown in a hook; it cannot pass through Unicorn
  std::optional<HalfAccess> half_access_;

  bool waiting_ = false;
  bool event_ = false;  // what WFE waits for
  unsigned futile_waits_ = 0;
  uint64_t counter_frequency_ = 0;

  std::map<uint64_t, std::function<void()>> watches_;
  std::array<uint64_t, kWatchSlots / 64> watched_slots_{};
  std::vector<std::string> log_;
  uint64_t logged_ = 0;
  Profiler::Tracker* tracker_ = nullptr;  // while the chip's profiler follows this image
};

}  // namespace sim
