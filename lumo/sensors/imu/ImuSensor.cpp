#include "lumo/sensors/imu/ImuSensor.h"

#include "base/arithmetic.h"
#include "lumo/kalp/kalp.h"
#include "lumo/sensors/imu/bmi262.h"

namespace lumo {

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

void ImuSensor::sampleInput(uint64_t recordTime, int32_t temperature,
                            const std::array<int16_t, 3>& counts) {
  const uint64_t t = recordTime - kind_.timestampOffset;
  if (!gate(t) || !claimDueClients(t)) {
    return;
  }
  AxisRecord record;
  Kalp_record_header_init(record.header, kind_.recordType, sizeof record.sample);
  record.header.timestamp = t;
  record.header.tag = static_cast<uint16_t>(rawSamples());
  record.sample = {
      .sequence = static_cast<uint16_t>(rawSamples()), .isEvent = 0, .temperature = temperature};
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
  record.sample.x = values[0];
  record.sample.y = values[1];
  record.sample.z = values[2];
  deliver(record.header, Bytes(&record, sizeof record));
}

}  // namespace lumo
