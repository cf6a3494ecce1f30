#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/core/clock.h"
#include "sim/core/error.h"
#include "sim/core/ram.h"

namespace sim {

class Core;
class Profiler;

/// build/firmware, found from where the running program is.
std::string DefaultFirmwareDirectory();

struct ChipOptions {
  std::string firmware_directory = DefaultFirmwareDirectory();
  bool echo_log = false;  // the firmware's log, on stderr
  bool trace = false;     // host messages and interrupts, on stderr
};

/// The clock, the host's memory and the cores that share them. The host is the caller: its code
/// takes no time, and time passes only inside the Run calls, which do not nest. Make the chip
/// first, so that it outlives its boards.
class Chip {
 public:
  // Below 4 GiB, since some DMA engines have 32-bit addresses. A board maps what its core may see.
  static constexpr uint64_t kHostMemoryBase = 0x4000'0000;
  static constexpr uint64_t kHostMemorySize = 0x6000'0000;

  static constexpr Time kDefaultTimeout = 500 * kMillisecond;

  explicit Chip(ChipOptions options = {});

  const ChipOptions& options() const { return options_; }
  Clock& clock() { return clock_; }
  Time Now() const { return clock_.Now(); }
  Ram& host_memory() { return host_memory_; }
  Allocator& host_allocator() { return host_allocator_; }

  void RunFor(Time duration);

  /// Runs until `done`, which is tested after every event and at least every 50 us of execution.
  /// At the deadline it fails with "timed out waiting for <what>" and each core's whereabouts.
  void RunUntil(std::string_view what, const std::function<bool()>& done,
                Time timeout = kDefaultTimeout);
  /// Likewise, but returns false at the deadline.
  bool TryRunUntil(const std::function<bool()>& done, Time timeout);

  /// Until every core waits for an interrupt.
  void RunUntilIdle(Time timeout = kDefaultTimeout);

  /// From now on each core keeps only the last lines of its firmware's log, at least `lines` of
  /// them; 0, as at first, keeps them all. For long runs, whose reports quote only the latest.
  void set_log_lines(size_t lines) { log_lines_ = lines; }
  size_t log_lines() const { return log_lines_; }

  /// Profiles the cores of the profiler's image that start from now on. It must outlive them.
  void set_profiler(Profiler* profiler) { profiler_ = profiler; }
  Profiler* profiler() const { return profiler_; }

 private:
  friend class Core;

  /// Advances to the next event or by one slice, but not past `limit`.
  void Step(Time limit);
  size_t CountBusyCores() const;

  ChipOptions options_;
  Clock clock_;
  Ram host_memory_{kHostMemoryBase, kHostMemorySize};
  Allocator host_allocator_{host_memory_};
  std::vector<Core*> cores_;
  bool stepping_ = false;
  size_t log_lines_ = 0;
  Profiler* profiler_ = nullptr;
};

}  // namespace sim
