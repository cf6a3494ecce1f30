#include "lumo/sensors/imu/ImuSensor.h"

#include <iterator>

#include "base/arithmetic.h"
#include "lumo/kalp/kalp.h"
#include "lumo/sensors/imu/bmi262.h"

namespace lumo {
namespace {

// A second-order low-pass for the accelerometer at the rate cap, of about 0.05 of the sample rate.
constexpr float kLowPassB[] = {0.0299545825f, 0.0599091649f, 0.0299545825f};
constexpr float kLowPassA[] = {-1.45424354f, 0.574061930f};
/// Filtered samples go out once the filters have seen more than this many.
constexpr int32_t kLowPassSettling = 8;

}  // namespace

ImuSensor::ImuSensor(const Kind& kind) : kind_(kind) { resetFilters(); }

void ImuSensor::resetFilters() {
  for (IIRFilter& filter : filters_) {
    iir_filter_init(filter, kLowPassB, std::size(kLowPassB), kLowPassA, std::size(kLowPassA), 0);
  }
}

void ImuSensor::setCalibration(int32_t gain, uint32_t settlingDelay) {
  matrix_ = {};
  for (size_t i = 0; i < 3; ++i) {
    matrix_[i][i] = gain;
  }
  offset_ = {};
  setSettlingDelay(settlingDelay);
}

KalpStatus ImuSensor::start(RunLoop&) {
  KALP_CHECK(driver_ != nullptr, KALP_ST_ABSENT);
  return KALP_ST_OK;
}

// Vendor page 0xFF00 and the sensor's usage; one collection of 22 input bytes.
KalpStatus ImuSensor::getInfo(Reply& out) {
  return getVendorDescriptor(static_cast<uint8_t>(kind_.usage.usage), out);
}

bool ImuSensor::matches(uint32_t type, uint32_t instance) const {
  return type == kind_.usage.page && instance == kind_.usage.usage;
}

KalpStatus ImuSensor::setHardwareEnabled(bool on) {
  if (!on) {
    interval_ = batch_ = 0;
  }
  return driver_->enable(kind_.part, on);
}

KalpStatus ImuSensor::setStreaming(bool on) { return driver_->startStreaming(kind_.part, on); }

KalpStatus ImuSensor::configure(uint32_t interval, uint32_t batch) {
  interval_ = interval;
  batch_ = interval != 0 ? batch : 0;
  return driver_->configure();
}

// At the cap the chip runs quicker than any client asks, and the filter takes what lies beyond
// the clients' rates out of the accelerometer's samples; slower, it runs at the clients' own.
uint32_t ImuSensor::limitInterval(uint32_t wanted) {
  if (kind_.rateCap == 0) {
    return wanted;
  }
  if (wanted == 0) {
    filterActive_ = false;
    return 0;
  }
  const uint32_t interval = wanted >= kind_.rateCap ? kind_.rateCap : wanted;
  if (interval > kind_.rateCap) {
    filterActive_ = false;
  } else if (!filterActive_) {
    resetFilters();
    filterActive_ = true;
  }
  return interval;
}

int32_t ImuSensor::countsToUnits(uint32_t counts) const {
  return driver_ != nullptr ? driver_->countsToUnits(kind_.part, counts) : 0;
}

bool ImuSensor::lowPass(std::array<int32_t, 3>& values) {
  if (kind_.rateCap == 0 || !filterActive_ || outputMode() != kOutputCalibrated) {
    return true;
  }
  for (size_t i = 0; i < 3; ++i) {
    values[i] = iir_filter_step(filters_[i], values[i]);
  }
  return filters_[0].settledAfter(kLowPassSettling);
}

// The filter follows every accelerometer sample, due or not; a due one goes out unfiltered first
// and then filtered, both with the same dither.
void ImuSensor::sampleInput(uint64_t recordTime, int32_t temperature,
                            const std::array<int16_t, 3>& counts) {
  const uint64_t t = recordTime - kind_.timestampOffset;
  if (!gate(t)) {
    return;
  }
  const bool due = claimDueClients(t);
  if (!due && kind_.rateCap == 0) {
    return;
  }
  std::array<int32_t, 3> values{counts[0], counts[1], counts[2]};
  if (outputMode() == kOutputCalibrated) {
    for (size_t i = 0; i < 3; ++i) {
      int32_t value = 0;
      for (size_t k = 0; k < 3; ++k) {
        value += matrix_[i][k] * (counts[k] - offset_[k]);
      }
      values[i] = base::DivideOrZero(value, kind_.divisor);
    }
  }
  std::array<int32_t, 3> unfiltered = values;
  const bool settled = kind_.recordType != kRecordAccel || lowPass(values);
  if (!due) {
    return;
  }
  std::array<int32_t, 3> offsets{};
  dither(offsets);
  for (size_t i = 0; i < 3; ++i) {
    values[i] += offsets[i];
    unfiltered[i] += offsets[i];
  }
  if (kind_.recordType == kRecordAccel) {
    deliverAxes(kRecordAccelUnfiltered, t, temperature, unfiltered);
  }
  if (settled) {
    deliverAxes(kind_.recordType, t, temperature, values);
  }
}
}  // namespace lumo
