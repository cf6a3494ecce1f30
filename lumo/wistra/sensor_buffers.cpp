#include "lumo/wistra/sensor_buffers.h"

#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "lumo/abi/motion.h"
#include "lumo/motion/channel_records.h"
#include "lumo/motion/units.h"
#include "lumo/wistra/VorpelKalpService.h"
#include "lumo/wistra/compact_log.h"
#include "lumo/wistra/gyro_stores.h"
#include "lumo/wistra/pressure_component.h"

namespace lumo::wistra {
namespace {

constexpr float kAccelScale = 4096;     // counts per g
constexpr float kGyroScale = 16;        // counts per degree per second
constexpr float kPressureScale = 4096;  // counts per kPa above 90 kPa
constexpr float kPressureBaseKpa = 90;
constexpr float kTemperatureScale = 0.1f * 4096;  // counts per degree

/// Truncates towards zero, and saturates rather than wrap.
int32_t Count(float value) { return base::SaturatingCast<int32_t>(value); }

}  // namespace

void SensorBufferComponent::start(RunLoop& loop, VorpelKalpService& service) {
  service_ = &service;
  accelListener_.attachTo(loop, Bind<&SensorBufferComponent::onAccel>(this));
  gyroListener_.attachTo(loop, Bind<&SensorBufferComponent::onGyro>(this));
  pressureListener_.attachTo(loop, Bind<&SensorBufferComponent::onPressure>(this));
  biasListener_.attachTo(loop, Bind<&SensorBufferComponent::onBias>(this));
}

void SensorBufferComponent::command(Bytes record) {
  if (record[0] != motion::kSensorBuffers) {
    return;
  }
  const auto rates = record.as<motion::SensorBufferCommand>();
  VORPEL_LOG("Accel Buffer sampling,%d", rates.accelRate);
  VORPEL_LOG("Gyro Buffer sampling,%d", rates.gyroRate);
  VORPEL_LOG("Pressure Buffer sampling,%d", rates.pressureRate);
  const int32_t accelRate = rates.accelRate;
  configure(accel_, accelListener_, accelRate,
            accelRate <= 100 && accelRate > 0 ? static_cast<uint32_t>(100 / accelRate) : 1,
            service_->accelStore().written());
  const int32_t gyroRate = rates.gyroRate;
  configure(gyro_, gyroListener_, gyroRate,
            gyroRate <= 200 && gyroRate > 0 ? static_cast<uint32_t>(200 / gyroRate) : 1,
            Vorpel_full_rate_gyro().written());
  if (gyroRate > 1) {
    biasListener_.enable();
    onBias();
  } else if (gyroRate == 0) {
    biasListener_.disable();
  }
  configure(pressure_, pressureListener_, rates.pressureRate, 1,
            Vorpel_pressure_events().written());
}

void SensorBufferComponent::configure(Stream& stream, VorpelChannelListener& listener, int32_t rate,
                                      uint32_t divisor, uint64_t newest) {
  if (rate > 1) {
    stream.position = newest;
    stream.divisor = divisor;
    stream.counter = 0;
    listener.enable();
  } else if (rate == 0) {
    stream.divisor = 0;
    listener.disable();
  }
}

void SensorBufferComponent::onBias() {
  const auto state = biasListener_.read<motion::sGyroBiasState>();
  for (size_t axis = 0; axis < 3; ++axis) {
    const float temperature = state.temperatureBiasValid != 0 ? state.temperatureBias[axis] : 0;
    bias_[axis] = motion::ToDegrees(state.dynamicBias[axis] + temperature);
  }
  biasValid_ = state.ready != 0;
}

void SensorBufferComponent::onAccel() {
  service_->accelStore().drain(accel_.position, [this](const AccelSample& sample) {
    const int32_t values[] = {Count(sample.x * kAccelScale), Count(sample.y * kAccelScale),
                              Count(sample.z * kAccelScale)};
    add(accel_, sample.timestamp, values);
  });
}

void SensorBufferComponent::onGyro() {
  Vorpel_full_rate_gyro().drain(gyro_.position, [this](const GyroSample& sample) {
    const int32_t values[] = {Count((sample.x - bias_[0]) * kGyroScale),
                              Count((sample.y - bias_[1]) * kGyroScale),
                              Count((sample.z - bias_[2]) * kGyroScale), 0};
    // Without a bias the sample still counts towards the divisor, so that the kept ones stay
    // evenly spaced.
    add(gyro_, sample.timestamp, values, biasValid_);
  });
}

void SensorBufferComponent::onPressure() {
  Vorpel_pressure_events().drain(pressure_.position, [this](const PressureStoreSample& sample) {
    // The store holds Pa.
    const int32_t values[] = {Count((sample.pressure / 1000 - kPressureBaseKpa) * kPressureScale),
                              Count(sample.temperature * kTemperatureScale)};
    add(pressure_, sample.timestamp, values);
  });
}

void SensorBufferComponent::add(Stream& stream, uint64_t timestamp, const int32_t* values,
                                bool usable) {
  if (stream.divisor == 0) {
    return;
  }
  if (++stream.counter % stream.divisor != 0 || !usable) {
    return;
  }
  if (stream.encoder.Add(timestamp, values)) {
    sendBlock(stream, timestamp);
    stream.encoder.Reset();
  }
}

void SensorBufferComponent::sendBlock(Stream& stream, uint64_t timestamp) {
  ++blockSequence_;
  const motion::SensorBlockEncoder& encoder = stream.encoder;
  size_t sent = 0;
  for (uint8_t chunk = 0; sent < encoder.size(); ++chunk) {
    const size_t length =
        std::min<size_t>(encoder.size() - sent, motion::SensorBlockRecord::kChunkBytes);
    motion::SensorBlockRecord record{};
    record.record = motion::kRecordSensorBlock;
    record.chunk = chunk;
    record.block = blockSequence_;
    record.length = static_cast<uint16_t>(length);
    record.timestamp = timestamp;
    record.sensor = encoder.format().sensorCode;
    record.last = sent + length == encoder.size() ? 1 : 0;
    std::memcpy(record.data, encoder.data() + sent, length);
    service_->sendRecord(Bytes::Of(record));
    sent += length;
  }
}

}  // namespace lumo::wistra
