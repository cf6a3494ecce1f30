#include "lumo/sensors/imu/OrvakAccelGyroCombo.h"

#include "lumo/kalp/kalp.h"

namespace lumo {

template <typename Sensor>
KalpStatus OrvakAccelGyroCombo<Sensor>::start(RunLoop& loop) {
  KALP_CHECK(driver_ != nullptr, KALP_ST_ABSENT);
  return Sensor::start(loop);
}

template <typename Sensor>
KalpStatus OrvakAccelGyroCombo<Sensor>::getProperty(uint32_t id, Reply& out, KalpClient client) {
  if (driver_ != nullptr) {
    if (const KalpStatus status = driver_->driverGetProperty(id, out, client);
        status != KALP_ST_UNSUPPORTED) {
      return status;
    }
  }
  return Sensor::getProperty(id, out, client);
}

template <typename Sensor>
KalpStatus OrvakAccelGyroCombo<Sensor>::setProperty(uint32_t id, Bytes value, KalpClient client) {
  if (driver_ != nullptr && (id == sensor::kTestLock || !this->testLocked())) {
    if (const KalpStatus status = driver_->driverSetProperty(id, value, client);
        status != KALP_ST_UNSUPPORTED) {
      return status;
    }
  }
  return Sensor::setProperty(id, value, client);
}

template <typename Sensor>
int32_t OrvakAccelGyroCombo<Sensor>::countsToUnits(uint32_t counts) const {
  return driver_ != nullptr ? driver_->countsToUnits(kPart, counts) : 0;
}

template <typename Sensor>
KalpStatus OrvakAccelGyroCombo<Sensor>::readRegisters(uint16_t address, uint8_t* data,
                                                      uint32_t length) {
  return driver_->readRegisters(address, data, length);
}

template <typename Sensor>
KalpStatus OrvakAccelGyroCombo<Sensor>::writeRegisters(uint16_t address, const uint8_t* data,
                                                       uint32_t length) {
  return driver_->writeRegisters(address, data, length);
}

template <typename Sensor>
KalpStatus OrvakAccelGyroCombo<Sensor>::getPowerMode(Reply& out) {
  return driver_->getPowerMode(out);
}

template <typename Sensor>
std::span<const uint8_t> OrvakAccelGyroCombo<Sensor>::getRegisterList() const {
  return driver_ != nullptr ? driver_->registerList() : std::span<const uint8_t>{};
}

template <typename Sensor>
void OrvakAccelGyroCombo<Sensor>::printComponentCheck(uint32_t type, DumpBuffer& report) {
  if (driver_ != nullptr && this->componentCheck() != nullptr) {
    driver_->printComponentCheck(type, report);
  }
  Sensor::printComponentCheck(type, report);
}

template <typename Sensor>
KalpStatus OrvakAccelGyroCombo<Sensor>::setPower(bool on) {
  return driver_->power(kPart, on);
}

// With the driver's hold option the gyro holds itself for as long as it is enabled.
template <typename Sensor>
KalpStatus OrvakAccelGyroCombo<Sensor>::setHardwareEnabled(bool on) {
  if constexpr (kPart == Bmi262::kGyro) {
    if (on && driver_->holdOption()) {
      this->setHold(2, true);
    }
    const KalpStatus status = driver_->enable(kPart, on);
    if (!on && driver_->holdOption()) {
      this->setHold(2, false);
    }
    return status;
  } else {
    return driver_->enable(kPart, on);
  }
}

template <typename Sensor>
KalpStatus OrvakAccelGyroCombo<Sensor>::setStreaming(bool on) {
  return driver_->startStreaming(kPart, on);
}

template <typename Sensor>
KalpStatus OrvakAccelGyroCombo<Sensor>::configure(uint32_t interval, uint32_t batch) {
  return driver_->configure(kPart, interval, batch);
}

template <typename Sensor>
KalpStatus OrvakAccelGyroCombo<Sensor>::setRange(uint32_t range) {
  return driver_->setRange(kPart, range);
}

template <typename Sensor>
KalpStatus OrvakAccelGyroCombo<Sensor>::getRange(uint32_t& range) {
  return driver_->getRange(kPart, range);
}

template <typename Sensor>
KalpStatus OrvakAccelGyroCombo<Sensor>::listRanges(Reply& out) {
  return driver_->listRanges(kPart, out);
}

template <typename Sensor>
KalpStatus OrvakAccelGyroCombo<Sensor>::listBandwidths(Reply& out) {
  return driver_->listBandwidths(kPart, out);
}

template <typename Sensor>
KalpStatus OrvakAccelGyroCombo<Sensor>::setBandwidth(uint32_t hz) {
  return driver_->setBandwidth(kPart, hz);
}

template <typename Sensor>
KalpStatus OrvakAccelGyroCombo<Sensor>::getBandwidth(uint32_t& hz) {
  return driver_->getBandwidth(kPart, hz);
}

template class OrvakAccelGyroCombo<Accel>;
template class OrvakAccelGyroCombo<Gyro>;

}  // namespace lumo
