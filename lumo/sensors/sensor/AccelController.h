// The accelerometer's controller. Clients at 800 Hz or slower run the chip at that cap, and a
// low-pass takes out of its samples what lies beyond the clients' rates; each due client gets the
// unfiltered sample (type 211) first, then the filtered one once the filter has settled.
//
// Runs on the accelerometer's run loop.
#pragma once

#include <array>
#include <cstdint>

#include "lumo/abi/samples.h"
#include "lumo/sensors/sensor/SensorController.h"
#include "lumo/sensors/sensor/iir_filter.h"

namespace lumo {

class AccelController final : public SensorController {
 public:
  static constexpr uint32_t kRateCap = 1250;  // µs
  /// Filtered samples go out once the filters have seen more than this many.
  static constexpr int32_t kSettlingSamples = 8;

  AccelController();

  uint32_t effectiveInterval() override;
  /// Every sample reaches deliver, so that the filter follows all of them.
  bool anyClientDue(uint64_t, bool) override { return true; }
  void deliver(RecordHeader* const* records, size_t count, bool isEvent) override;

  uint32_t rateCap() const { return rateCap_; }

 private:
  void resetFilters();
  /// Filters the record's axes in place, when the filter applies; whether it did.
  bool filter(AxisSample& sample);

  std::array<IIRFilter, 3> filters_;
  uint32_t rateCap_ = kRateCap;
};

}  // namespace lumo
