/*
 * Simulates the magnetometer as a register file and a packet FIFO behind an I2C target. Writing
 * the control register starts or stops the sampler, whose timer calls MakePacket to turn the
 * motion source's field into a packet of counts. Bus reads at the FIFO's data register take the
 * packets out byte by byte. MaybeSignal calls on_data_ready at the watermark, and signalled_ holds
 * back further calls until it is cleared.
 */
#include "sim/devices/lumo_compass/lumo_compass.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sim {

using namespace lumo_compass;

namespace {

constexpr double kCrossAxisUnit = 0.0005;

// The clamp comes before the cast because converting an out-of-range double to int16_t is
// undefined. 60 µT gives 400 counts.
int16_t Counts(double microtesla) {
  const double counts = std::round(microtesla / kCount);
  return static_cast<int16_t>(std::clamp(counts, -32768.0, 32767.0));
}

}  // namespace

LumoCompass::LumoCompass(Clock& clock, const MotionSource& motion, uint8_t revision)
    : clock_(clock), motion_(motion), sampler_(clock, [this] { MakePacket(); }) {
  registers_[kChipId] = kChipIdValue;
  registers_[kRevision] = revision;
  std::memcpy(&registers_[kCrossAxis], kCrossAxisBytes.data(), kCrossAxisBytes.size());
}

bool LumoCompass::Start(bool read) {
  // Only a write begins with a pointer byte. A read goes on from the pointer, and from the packet
  // byte, where the last transfer left them.
  first_byte_ = !read;
  return true;
}

bool LumoCompass::WriteByte(uint8_t byte) {
  if (first_byte_) {
    first_byte_ = false;
    pointer_ = byte;
    packet_byte_ = 0;
    return true;
  }
  Write(pointer_, byte);
  pointer_ = static_cast<uint8_t>(pointer_ + 1);
  return true;
}

uint8_t LumoCompass::ReadByte() {
  if (pointer_ != kFifoData) {
    return registers_[pointer_++];
  }
  return Read();
}

void LumoCompass::Stop() {
  if (fifo_.size() < Watermark()) {
    signalled_ = false;
  }
  MaybeSignal();
}

// A packet leaves the FIFO only after its last byte is read, so setting the pointer again midway
// gives the same packet from its start.
uint8_t LumoCompass::Read() {
  Packet packet{};
  if (!fifo_.empty()) {
    packet = fifo_.front();
  } else {
    std::memset(&packet, 0xFF, sizeof packet);
    packet.marker = Packet::kInvalid;
  }
  const uint8_t byte = reinterpret_cast<const uint8_t*>(&packet)[packet_byte_];
  if (++packet_byte_ == sizeof packet) {
    packet_byte_ = 0;
    if (!fifo_.empty()) {
      fifo_.pop_front();
    }
  }
  return byte;
}

void LumoCompass::Write(uint8_t address, uint8_t value) {
  if (address <= kRevision || address == kFifoData) {
    return;  // read-only
  }
  registers_[address] = value;
  if (address == kFifoControl) {
    // kFifoFlush is both a mask and a value: the masked bits equal to it empty the FIFO, and equal
    // to kFifoEnable they let packets in.
    if ((value & kFifoFlush) == kFifoFlush) {
      fifo_.clear();
      packet_byte_ = 0;
    }
    signalled_ = false;
    MaybeSignal();
  } else if (address == kControl) {
    Reschedule();
  }
}

unsigned LumoCompass::Watermark() const {
  // A programmed 0 counts as 1; otherwise an empty FIFO would reach its watermark.
  return std::max(1, registers_[kFifoControl] & kWatermarkMask);
}

bool LumoCompass::Measuring() const {
  return (registers_[kControl] & kModeMask) == kModeContinuous;
}

void LumoCompass::Reschedule() {
  const Time period = kRateIntervals[registers_[kControl] & kRateMask] * kMicrosecond;
  if (!Measuring()) {
    // A control write that leaves mode and rate alone does not disturb the running sampler's
    // phase.
    sampler_.Cancel();
  } else if (!sampler_.IsRunning() || period_ != period) {
    period_ = period;
    sampler_.Start(period);
  }
}

void LumoCompass::MakePacket() {
  // Counting from the deadline keeps the rate free of drift. It precedes the FIFO check, so
  // sampling goes on while the FIFO is off.
  sampler_.StartAt(sampler_.deadline() + period_);
  if ((registers_[kFifoControl] & kFifoFlush) != kFifoEnable) {
    return;
  }
  // A packet holds the field of the measurement that began one period ago and ends now.
  std::array<double, 3> field = motion_.At(clock_.Now() - period_).magnetic;
  // The forced field replaces the motion's before the self-test and the cross-axis matrix, so both
  // still act on it.
  if (forced_packets > 0) {
    --forced_packets;
    field = forced_field;
  }
  if (const uint8_t test = registers_[kSelfTest];
      test == kSelfTestStart || test == kSelfTestAlternate) {
    const double sign = test == kSelfTestStart ? 1 : -1;
    for (size_t i = 0; i < 3; ++i) {
      field[i] += sign * lumo_compass::kSelfTestField[i];
    }
  }
  double e[7] = {};
  for (size_t i = 0; i < 6; ++i) {
    e[i + 1] = static_cast<int8_t>(registers_[kCrossAxis + i]) * kCrossAxisUnit;
  }
  // A coefficient of 12 is 0.006. A field of {20, 0, -40} µT gives 20.16 on x with the default
  // bytes, or 134 counts instead of 133.
  const double m[3][3] = {{1, e[1], e[2]}, {e[3], 1, e[4]}, {e[5], e[6], 1}};
  Packet packet{};
  packet.flags = static_cast<uint8_t>(Packet::kFieldValid | Packet::kTemperatureValid |
                                      (registers_[kControl] & kRateMask) << Packet::kRateShift);
  packet.reservedA = Packet::kReservedA;
  packet.reservedB = Packet::kReservedB;
  packet.temperature = static_cast<int16_t>(std::lround(temperature * 32));
  for (size_t i = 0; i < 3; ++i) {
    packet.field[i] = Counts(m[i][0] * field[0] + m[i][1] * field[1] + m[i][2] * field[2]);
  }
  if (invalid_packets > 0) {
    --invalid_packets;
    packet.marker = Packet::kInvalid;
  }
  if (fifo_.size() >= kFifoPackets) {
    fifo_.pop_front();
    ++packets_lost_;
  }
  fifo_.push_back(packet);
  ++packets_made_;
  MaybeSignal();
}

void LumoCompass::MaybeSignal() {
  if (signalled_ || (registers_[kFifoControl] & kFifoFlush) != kFifoEnable ||
      fifo_.size() < Watermark()) {
    return;
  }
  // Set before the callback, so that a clear made during it is not overwritten.
  signalled_ = true;
  if (on_data_ready) {
    on_data_ready();
  }
}

}  // namespace sim
