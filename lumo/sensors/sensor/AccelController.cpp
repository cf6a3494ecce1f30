/*
 * Chooses the accelerometer's interval and splits each sample into an unfiltered and a low-passed
 * record. effectiveInterval decides whether the filter is active, and deliver then acts on that
 * flag for each sample. The three axis filters keep history between samples, so they must see
 * every one while active, including those that go to nobody.
 */
#include "lumo/sensors/sensor/AccelController.h"

#include <iterator>

#include "lumo/abi/samples.h"
#include "lumo/kalp/log.h"
#include "lumo/sensors/sensor/MirskSensor.h"

namespace lumo {
namespace {

// A second-order low-pass of about a twentieth of the chip's rate, which keeps what a client at a
// quarter of it can see.
constexpr float kLowPassB[] = {0.0299545825f, 0.0599091649f, 0.0299545825f};
// The leading 1 is left out. With it these sum to about 0.1198, as kLowPassB does, so a constant
// input such as gravity passes unchanged.
constexpr float kLowPassA[] = {-1.45424354f, 0.574061930f};

}  // namespace

AccelController::AccelController()
    : SensorController(kFilterAllowed | kRateCapOn | kDueClientsOnly) {
  resetFilters();
}

void AccelController::resetFilters() {
  for (IIRFilter& f : filters_) {
    iir_filter_init(f, kLowPassB, std::size(kLowPassB), kLowPassA, std::size(kLowPassA), 0);
  }
}

uint32_t AccelController::effectiveInterval() {
  const uint32_t wanted = SensorController::effectiveInterval();
  if (wanted == 0) {
    setFlag(kFilterActive, false);
    return 0;
  }
  // With the cap on, 5000 µs becomes 1250 and 1000 µs stays; both use the filter. With the cap
  // off, 5000 stays and runs unfiltered.
  const uint32_t result = (flags() & kRateCapOn) != 0 && wanted >= rateCap_ ? rateCap_ : wanted;
  if (result > rateCap_) {
    setFlag(kFilterActive, false);
  } else {
    // Starts from fresh history when the filter comes on, since old samples would leak into the
    // new output.
    if ((flags() & kFilterActive) == 0) {
      resetFilters();
    }
    setFlag(kFilterActive, (flags() & kFilterAllowed) != 0);
  }
  return result;
}

bool AccelController::filter(AxisSample& sample) {
  if (owner()->outputMode() != MirskSensor::kOutputCalibrated || sample.isEvent != 0 ||
      (flags() & kFilterActive) == 0) {
    return false;
  }
  sample.x = iir_filter_step(filters_[0], sample.x);
  sample.y = iir_filter_step(filters_[1], sample.y);
  sample.z = iir_filter_step(filters_[2], sample.z);
  return true;
}

void AccelController::deliver(RecordHeader* const* records, size_t count, bool isEvent) {
  if (count != 1 || records[0]->type != kRecordAccel) {
    Kalp_assert_fail("AccelController", __LINE__, records[0]->type);
  }
  auto& record = *reinterpret_cast<AxisRecord*>(records[0]);
  // Asks the base class by name, because the override here answers true for every sample.
  if (!SensorController::anyClientDue(record.header.timestamp, isEvent)) {
    filter(record.sample);
    return;
  }
  // Copied first, since filter overwrites the axes in place.
  AxisRecord unfiltered = record;
  unfiltered.header.type = kRecordAccelUnfiltered;
  const bool filtered = filter(record.sample);
  RecordHeader* both[] = {&unfiltered.header, &record.header};
  // One filter speaks for all three, as they are reset and stepped together. Until it settles,
  // only the unfiltered record goes out.
  const bool settled = filters_[0].settledAfter(kSettlingSamples);
  deliverToDue(both, !filtered || settled ? 2 : 1, isEvent);
}

}  // namespace lumo
