// The six-axis IMU on lumo's SPI sequencer: accelerometer and gyro, one register file, and a FIFO
// of 20-byte records that fills at the programmed rate and pulls the data-ready line when it holds
// a burst.
//
// A register access is an address byte (bit 7 set to read) and then data; the address steps after
// each byte, except at the FIFO's data register, which pops. An empty FIFO reads as invalid
// records. The chip loses its registers when its power goes.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>

#include "lumo/sensors/imu/bmi262_registers.h"
#include "sim/core/clock.h"
#include "sim/devices/buses/targets.h"
#include "sim/devices/lumo_motion/motion_source.h"

namespace sim {

namespace lumo_imu {

using namespace lumo::bmi262;

/// The FIFO's room; a full FIFO drops its oldest record.
inline constexpr unsigned kFifoRecords = 64;
/// Code 0's record period, which doubles with each code up to 4.
inline constexpr Time kFastestPeriod = 1250 * kMicrosecond;

/// Accelerometer ranges in g and gyro ranges in degrees per second, by register code.
inline constexpr std::array<double, 4> kAccelRanges{16, 8, 4, 2};
inline constexpr std::array<double, 4> kGyroRanges{2000, 1000, 500, 250};

}  // namespace lumo_imu

class LumoImu : public SpiTarget {
 public:
  LumoImu(Clock& clock, const MotionSource& motion, uint8_t device_id = 8, uint8_t revision = 0);

  void Select() override;
  uint8_t Exchange(uint8_t byte) override;
  void Deselect() override;

  /// Power off forgets every register.
  void SetPowered(bool on);
  /// The part that answers the identification registers from now on: 8 a BMI262, 12 a BMI282.
  void SetIdentity(uint8_t device_id, uint8_t revision);

  /// Pulsed once for each burst that the FIFO holds, while interrupts are on.
  std::function<void()> on_data_ready;

  uint8_t reg(uint8_t address) const { return registers_[address]; }
  uint64_t records_made() const { return records_made_; }
  uint64_t records_lost() const { return records_lost_; }
  size_t fifo_records() const { return fifo_.size() / lumo_imu::kRecordBytes; }

  /// °C of the die.
  double temperature = 25;

 private:
  void Reset();
  void Write(uint8_t address, uint8_t value);
  uint8_t Read(uint8_t address);
  void Reschedule();
  void MakeRecord();
  void MaybeSignal();
  unsigned RateCode() const;
  unsigned Burst() const;

  Clock& clock_;
  const MotionSource& motion_;
  uint8_t device_id_;
  uint8_t revision_;
  std::array<uint8_t, 128> registers_{};
  std::deque<uint8_t> fifo_;
  Timer sampler_;
  bool powered_ = true;
  bool selected_first_ = false;
  bool reading_ = false;
  uint8_t address_ = 0;
  bool signalled_ = false;
  bool popped_ = false;
  uint64_t records_made_ = 0;
  uint64_t records_lost_ = 0;
};

}  // namespace sim
