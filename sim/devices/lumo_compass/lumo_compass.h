// The magnetometer on one of lumo's I2C buses: a register file, and a FIFO of 16-byte packets that
// fills at the programmed rate while the chip measures continuously and its FIFO is on, and pulls
// the data-ready line when it holds a watermark. Each packet holds the field as it was when its
// measurement began, one period before the packet is ready.
//
// A write's first byte sets the register pointer, which steps after each byte, except at the FIFO's
// data register, which gives one packet's bytes after another; an empty FIFO reads as invalid
// packets. While its self-test runs, a coil adds a known field to what the axes see. Its axes see
// the field through the factory's cross-axis matrix, whose coefficients lie at 0x6F.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>

#include "lumo/sensors/compass/hscdtd602a_registers.h"
#include "sim/core/clock.h"
#include "sim/devices/buses/targets.h"
#include "sim/devices/lumo_motion/motion_source.h"

namespace sim {

namespace lumo_compass {

using namespace lumo::hscdtd602a;

/// The FIFO's room in packets; a full FIFO drops its oldest.
inline constexpr unsigned kFifoPackets = 64;
/// µT per count at the revisions that this model gives by default.
inline constexpr double kCount = 0.15;
/// µT that the self-test's coil adds on each axis, with the first pattern; the alternate pattern
/// drives it the other way. The chip's own figures are not ours to know: these are of the order
/// that such coils give.
inline constexpr std::array<double, 3> kSelfTestField{60, 60, 40};
/// The factory's cross-axis coefficients, in units of 0.0005.
inline constexpr std::array<int8_t, 6> kCrossAxisBytes{12, -8, 6, -10, 4, 14};

}  // namespace lumo_compass

class LumoCompass : public I2cTarget {
 public:
  LumoCompass(Clock& clock, const MotionSource& motion, uint8_t revision = 1);

  bool Start(bool read) override;
  bool WriteByte(uint8_t byte) override;
  uint8_t ReadByte() override;
  void Stop() override;

  /// Pulsed when the FIFO reaches its watermark, and again after a read that leaves it there.
  std::function<void()> on_data_ready;

  uint8_t reg(uint8_t address) const { return registers_[address]; }
  size_t fifo_packets() const { return fifo_.size(); }
  uint64_t packets_made() const { return packets_made_; }
  uint64_t packets_lost() const { return packets_lost_; }

  /// °C of the chip.
  double temperature = 25;
  /// So many of the next packets are made with the invalid marker.
  unsigned invalid_packets = 0;
  /// So many of the next packets carry this field in µT in place of the motion's.
  unsigned forced_packets = 0;
  std::array<double, 3> forced_field{};

 private:
  using Packet = lumo::hscdtd602a::FifoPacket;

  void Write(uint8_t address, uint8_t value);
  uint8_t Read();
  void Reschedule();
  void MakePacket();
  void MaybeSignal();
  unsigned Watermark() const;
  bool Measuring() const;

  Clock& clock_;
  const MotionSource& motion_;
  std::array<uint8_t, 256> registers_{};
  std::deque<Packet> fifo_;
  Timer sampler_;
  Time period_ = 0;
  bool first_byte_ = false;
  uint8_t pointer_ = 0;
  unsigned packet_byte_ = 0;
  bool signalled_ = false;
  uint64_t packets_made_ = 0;
  uint64_t packets_lost_ = 0;
};

}  // namespace sim
