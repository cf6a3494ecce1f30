// A driver's counters in the I/O report that the host reads: one simple group per counter, named
// for it, under the driver's own tag. The report buffer goes with the sleep set and every group
// with it, so the groups are added again whenever the host hands a buffer back.
//
// `publish` is for the driver's run loop; the counters are read on the report's work loop, so a
// torn read of a counter that is being incremented is possible and harmless.
#pragma once

#include <cstdint>
#include <span>

namespace lumo {

class ReportedCounters {
 public:
  struct Counter {
    uint64_t key;  // unique in the report; eight characters
    const char* name;
    const uint64_t* value;
  };

  explicit constexpr ReportedCounters(std::span<const Counter> counters) : counters_(counters) {}

  /// Adds the groups under `tag`, now if the host has a buffer and on every later wake. `tag`
  /// must outlive the object. Blocks until the host has seen them.
  void publish(const char* tag);

 private:
  static void powerChanged(void* self, uint32_t from, uint32_t to);
  void add() const;

  std::span<const Counter> counters_;
  const char* tag_ = nullptr;
};

}  // namespace lumo
