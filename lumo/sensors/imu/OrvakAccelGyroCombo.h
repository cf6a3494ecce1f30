// The registered "accel" and "gyro": each passes every operation on the chip to the BMI262 driver
// that binds it at its probe, and asks the driver first for properties. Until a driver is bound
// the service does not start.
#pragma once

#include "lumo/sensors/imu/Accel.h"
#include "lumo/sensors/imu/bmi262.h"

namespace lumo {

template <typename Sensor>
class OrvakAccelGyroCombo final : public Sensor {
 public:
  static constexpr uint8_t kPart = Sensor::kPart;

  void bind(Bmi262& driver) { driver_ = &driver; }
  Bmi262* driver() const { return driver_; }

  KalpStatus start(RunLoop& loop) override;
  KalpStatus getProperty(uint32_t id, Reply& out, KalpClient client) override;
  KalpStatus setProperty(uint32_t id, Bytes value, KalpClient client) override;
  int32_t countsToUnits(uint32_t counts) const override;
  KalpStatus readRegisters(uint16_t address, uint8_t* data, uint32_t length) override;
  KalpStatus writeRegisters(uint16_t address, const uint8_t* data, uint32_t length) override;
  KalpStatus getPowerMode(Reply& out) override;
  std::span<const uint8_t> getRegisterList() const override;
  void printComponentCheck(uint32_t type, DumpBuffer& report) override;

 protected:
  KalpStatus setPower(bool on) override;
  KalpStatus setHardwareEnabled(bool on) override;
  KalpStatus setStreaming(bool on) override;
  KalpStatus configure(uint32_t interval, uint32_t batch) override;
  KalpStatus setRange(uint32_t range) override;
  KalpStatus getRange(uint32_t& range) override;
  KalpStatus listRanges(Reply& out) override;
  KalpStatus listBandwidths(Reply& out) override;
  KalpStatus setBandwidth(uint32_t hz) override;
  KalpStatus getBandwidth(uint32_t& hz) override;

 private:
  Bmi262* driver_ = nullptr;
};

extern template class OrvakAccelGyroCombo<Accel>;
extern template class OrvakAccelGyroCombo<Gyro>;

}  // namespace lumo
