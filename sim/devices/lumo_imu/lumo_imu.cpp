/*
 * Simulates the IMU as a register file and a byte FIFO behind an SPI target. A mode write sets the
 * sampler going, and its timer calls MakeRecord, which scales the motion source's force and
 * rotation to the programmed ranges and appends a record. Bus reads pop the FIFO, and MaybeSignal
 * reports a waiting burst once until signalled_ is cleared by Deselect, a reset or a write to the
 * FIFO or interrupt registers.
 */
#include "sim/devices/lumo_imu/lumo_imu.h"

#include <algorithm>
#include <cmath>

namespace sim {

using namespace lumo_imu;

namespace {

// At a 16 g range, 1 g gives 2048 counts. Positive full scale would be 32768, so the clamp brings
// it to 32767 before the cast.
int16_t Counts(double value, double full_scale) {
  const double counts = std::round(value / full_scale * 32768);
  return static_cast<int16_t>(std::clamp(counts, -32768.0, 32767.0));
}

void PutLittle16(uint8_t* at, int32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

LumoImu::LumoImu(Clock& clock, const MotionSource& motion, uint8_t device_id, uint8_t revision)
    : clock_(clock),
      motion_(motion),
      device_id_(device_id),
      revision_(revision),
      sampler_(clock, [this] { MakeRecord(); }) {
  Reset();
}

// Clears what power loss forgets, but keeps the identity and the record counters.
void LumoImu::Reset() {
  registers_.fill(0);
  registers_[kManufacturer] = kManufacturerValue;
  registers_[kDeviceId] = device_id_;
  registers_[kRevision] = revision_;
  registers_[kFifoControl] = 4;
  fifo_.clear();
  signalled_ = false;
  sampler_.Cancel();
}

void LumoImu::SetIdentity(uint8_t device_id, uint8_t revision) {
  // Kept in the fields as well as the registers, so that Reset can restore it.
  device_id_ = device_id;
  revision_ = revision;
  registers_[kDeviceId] = device_id_;
  registers_[kRevision] = revision_;
}

void LumoImu::SetPowered(bool on) {
  // Reset runs on power-up as well as power-down, so the firmware has to program the chip again
  // either way.
  powered_ = on;
  Reset();
}

void LumoImu::Select() {
  selected_first_ = true;
  popped_ = false;
}

uint8_t LumoImu::Exchange(uint8_t byte) {
  if (!powered_) {
    return 0xFF;
  }
  if (selected_first_) {
    selected_first_ = false;
    reading_ = (byte & kReadBit) != 0;
    address_ = byte & ~kReadBit;
    return 0xFF;
  }
  if (reading_) {
    return Read(address_);
  }
  Write(address_, byte);
  return 0xFF;
}

void LumoImu::Deselect() {
  // Only a transfer that touched the FIFO rearms the signal. If a full burst is still waiting, it
  // is reported again at once.
  if (popped_) {
    signalled_ = false;
    MaybeSignal();
  }
}

uint8_t LumoImu::Read(uint8_t address) {
  // The FIFO register does not step address_, so one transfer can pop many bytes.
  if (address == kFifoData) {
    popped_ = true;
    if (fifo_.empty()) {
      return kInvalidHeader;
    }
    const uint8_t byte = fifo_.front();
    fifo_.pop_front();
    return byte;
  }
  // The mask wraps 0x7F to 0 and keeps the index inside the 128 registers.
  address_ = (address + 1) & 0x7F;
  return registers_[address];
}

void LumoImu::Write(uint8_t address, uint8_t value) {
  address_ = (address + 1) & 0x7F;
  if (address <= kRevision) {
    return;  // identification is read-only
  }
  const uint8_t old_mode = registers_[kMode];
  registers_[address] = value;
  switch (address) {
    case kFifoControl:
      if ((value & kFifoRearm) == 0) {
        fifo_.clear();  // written without the bit, the FIFO empties
      }
      signalled_ = false;
      MaybeSignal();
      break;
    case kInterrupts:
      // Rearming here lets interrupts that are switched on late report a burst already waiting.
      signalled_ = false;
      MaybeSignal();
      break;
    case kMode:
      // Rewriting the same mode and rate keeps the sampler's phase; a change to either restarts
      // its period.
      if (((old_mode ^ value) & (kModeMask | kRateMask)) != 0) {
        Reschedule();
      }
      break;
    default:
      break;
  }
}

// Codes 5 to 7 run as fast as code 0.
unsigned LumoImu::RateCode() const {
  const unsigned code = registers_[kMode] & kRateMask;
  return code > 4 ? 0 : code;
}

unsigned LumoImu::Burst() const { return std::max(1, registers_[kFifoControl] & kBurstMask); }

void LumoImu::Reschedule() {
  sampler_.Cancel();
  if ((registers_[kMode] & kModeMask) == 0) {
    return;
  }
  // Each code doubles the period, from 1.25 ms at code 0 to 20 ms at code 4.
  sampler_.Start(kFastestPeriod << RateCode());
}

void LumoImu::MakeRecord() {
  const uint8_t mode = registers_[kMode];
  // Counting from the last deadline, not from now, keeps the record rate free of drift.
  sampler_.StartAt(sampler_.deadline() + (kFastestPeriod << RateCode()));

  const Motion motion = motion_.At(clock_.Now());
  const double accel_range = kAccelRanges[registers_[kAccelRange] & 3];
  const double gyro_range = kGyroRanges[registers_[kGyroRange] & 3];
  const bool gyro_on = (mode & kModeMask) == kModeAccelGyro;
  uint8_t record[kRecordBytes] = {};
  record[0] = 0x01;
  // With the gyro on and rate code 2 this byte is 0x27.
  record[1] = static_cast<uint8_t>(0x01 | 0x02 | (gyro_on ? 0x04 : 0) | (mode & kRateMask) << 4);
  // Centred on 25 °C with 512 counts per degree, so 26 °C gives 512.
  PutLittle16(&record[6], static_cast<int32_t>(std::lround((temperature - 25) * 512)));
  constexpr double kRadiansToDegrees = 180 / 3.14159265358979323846;
  for (int axis = 0; axis < 3; ++axis) {
    // The firmware reads an acceleration: lying flat is -1 g on z, the opposite of the force.
    PutLittle16(&record[8 + 2 * axis], Counts(-motion.force[axis] / kStandardGravity, accel_range));
    // With the gyro off its six bytes are zero. At the 2000 degree range, 1 rad/s gives 939
    // counts.
    PutLittle16(&record[14 + 2 * axis],
                gyro_on ? Counts(motion.rotation[axis] * kRadiansToDegrees, gyro_range) : 0);
  }
  if (fifo_.size() >= kFifoRecords * kRecordBytes) {
    // Drops a record's worth of bytes from the front, which makes room for the new one.
    fifo_.erase(fifo_.begin(), fifo_.begin() + kRecordBytes);
    ++records_lost_;
  }
  fifo_.insert(fifo_.end(), record, record + kRecordBytes);
  ++records_made_;
  MaybeSignal();
}

void LumoImu::MaybeSignal() {
  // fifo_records() rounds down, so a partly read record does not count toward the burst.
  if (signalled_ || registers_[kInterrupts] != kInterruptsOn || fifo_records() < Burst()) {
    return;
  }
  signalled_ = true;
  if (on_data_ready) {
    on_data_ready();
  }
}

}  // namespace sim
