/*
 * Simulates the barometer by running the chip's compensation formulas backwards. Exchange takes
 * the bus bytes: the first after Select sets address and direction, and the rest go through Read
 * or into the register file. Reading the first data byte while the chip is converting runs
 * Convert, which searches for the raw readings whose compensated values come closest to the motion
 * source's pressure and the `temperature` field. The same trimming constants fill the registers
 * and feed the formulas, so changing one moves the block that the firmware reads and the raw
 * readings together.
 */
#include "sim/devices/lumo_barometer/lumo_barometer.h"

#include <cmath>
#include <iterator>
#include <tuple>

namespace sim {
namespace {

constexpr uint8_t kReadBit = 0x80;
constexpr uint8_t kData = 0xFF;
constexpr uint8_t kEnable = 0xF0;
constexpr uint8_t kControl = 0xF4;
constexpr uint8_t kTrimming = 0x8B;

// The trimming words of the datasheet's worked example, and no cubic term.
struct Trimming {
  uint16_t t1 = 27504;
  int16_t t2 = 26435, t3 = -1000;
  uint16_t p1 = 36477;
  int16_t p2 = -10685, p3 = 3024, p4 = 2855, p5 = 140, p6 = -7, p7 = 15500, p8 = -14600, p9 = 6000;
  int8_t p10 = 0;
};
constexpr Trimming kTrimmingWords;

constexpr uint32_t kRawLimit = 1 << 20;

// The other variant's trimming: a temperature near 25 °C and a pressure near 100 kPa come from
// raw readings in the middle of the 24-bit range, the pressure with a temperature term and a
// quadratic one.
struct OtherTrimming {
  uint16_t t1 = 27000, t2 = 18000;
  int8_t t3 = -7;
  int16_t p1 = 18384, p2 = 16484;
  int8_t p3 = 0, p4 = 0;
  uint16_t p5 = 11000, p6 = 380;
  int8_t p7 = 0, p8 = 0;
  int16_t p9 = 4000;
  int8_t p10 = 0, p11 = 0;
};
constexpr OtherTrimming kOther;
constexpr uint8_t kOtherTrimming = 0x8C;
constexpr uint32_t kOtherRawLimit = 1 << 24;

// Low byte first, whatever the host's own byte order.
void Put16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void PutRaw24(uint8_t* at, uint32_t raw) {
  at[0] = static_cast<uint8_t>(raw);
  at[1] = static_cast<uint8_t>(raw >> 8);
  at[2] = static_cast<uint8_t>(raw >> 16);
}

// The lowest nibble fills the upper half of the first byte: 0x12345 is stored as 0x50, 0x34, 0x12.
// Bits above the twentieth are lost.
void PutRaw20(uint8_t* at, uint32_t raw) {
  at[0] = static_cast<uint8_t>((raw & 0xF) << 4);
  at[1] = static_cast<uint8_t>(raw >> 4);
  at[2] = static_cast<uint8_t>(raw >> 12);
}

/// The raw value in [0, 2^20) whose image under `f` lies closest to `target`, for an `f` that
/// rises (or falls) with its argument.
template <typename Function>
uint32_t Invert(Function f, double target, bool rising, uint32_t limit = kRawLimit) {
  uint32_t low = 0;
  uint32_t high = limit - 1;
  while (low < high) {
    const uint32_t middle = (low + high) / 2;
    // For a falling `f` the comparison must fail for the search to move up, so one test serves
    // both directions. The loop ends where `f` crosses the target, or at limit - 1 if it does not.
    if ((f(middle) < target) == rising) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  // The crossing point may lie further from the target than its lower neighbour. A tie keeps the
  // higher argument, and a target outside the range ends at 0 or limit - 1.
  if (low > 0 && std::abs(f(low - 1) - target) < std::abs(f(low) - target)) {
    --low;
  }
  return low;
}

}  // namespace

LumoBarometer::LumoBarometer(Clock& clock, const MotionSource& motion)
    : clock_(clock), motion_(motion) {
  registers_[0x00] = 0xE4;
  registers_[0x01] = 0x28;
  uint8_t* trimming = &registers_[kTrimming & 0x7F];
  // The order here is the register layout from 0x8B up. The casts keep the two's complement bits
  // of negative words: -1000 becomes 0xFC18.
  const uint16_t words[] = {kTrimmingWords.t1,
                            static_cast<uint16_t>(kTrimmingWords.t2),
                            static_cast<uint16_t>(kTrimmingWords.t3),
                            kTrimmingWords.p1,
                            static_cast<uint16_t>(kTrimmingWords.p2),
                            static_cast<uint16_t>(kTrimmingWords.p3),
                            static_cast<uint16_t>(kTrimmingWords.p4),
                            static_cast<uint16_t>(kTrimmingWords.p5),
                            static_cast<uint16_t>(kTrimmingWords.p6),
                            static_cast<uint16_t>(kTrimmingWords.p7),
                            static_cast<uint16_t>(kTrimmingWords.p8),
                            static_cast<uint16_t>(kTrimmingWords.p9)};
  for (size_t i = 0; i < std::size(words); ++i) {
    Put16(trimming + 2 * i, words[i]);
  }
  // The register of p10 also holds, in its two low bits, the variant of this 26-byte block.
  trimming[24] = static_cast<uint8_t>(kTrimmingWords.p10 << 2 | 3);
}

// The datasheet's double-precision formulas, written out here apart from the firmware's.
std::pair<double, double> LumoBarometer::Compensate(uint32_t raw_pressure,
                                                    uint32_t raw_temperature) {
  const Trimming& c = kTrimmingWords;
  const double a = (raw_temperature / 16384.0 - c.t1 / 1024.0) * c.t2;
  const double b = (raw_temperature / 131072.0 - c.t1 / 8192.0) *
                   (raw_temperature / 131072.0 - c.t1 / 8192.0) * c.t3;
  // Pressure works from the truncated sum, while the returned °C keeps the fraction. A raw
  // temperature of 0x80000 gives a + b of about 135479.5, so `fine` is 135479 and the result about
  // 26.46 °C.
  const double fine = static_cast<int32_t>(a + b);
  double v1 = fine / 2.0 - 64000.0;
  double v2 = v1 * v1 * c.p6 / 32768.0 + v1 * c.p5 * 2.0;
  v2 = v2 / 4.0 + c.p4 * 65536.0;
  v1 = (c.p3 * v1 * v1 / 524288.0 + c.p2 * v1) / 524288.0;
  v1 = (1.0 + v1 / 32768.0) * c.p1;
  // The raw pressure is subtracted, so pascals fall as it rises; Convert's search relies on that
  // direction.
  double p = (1048576.0 - raw_pressure - v2 / 4096.0) * 6250.0 / v1;
  p += (p * p * c.p9 / 2147483648.0 + p * c.p8 / 32768.0 + c.p7) / 16.0;
  return {p, (a + b) / 5120.0};
}

// Sets the flag by which Convert picks formulas and packing, and overwrites the constructor's
// trimming from 0x8C on.
void LumoBarometer::UseOtherVariant() {
  other_variant_ = true;
  uint8_t* at = &registers_[kOtherTrimming & 0x7F];
  // Writes as many bytes as the value's type has, low byte first, and leaves `at` behind them for
  // the next call. Changing a type in OtherTrimming therefore shifts the fields after it.
  const auto put = [&at](auto value) {
    for (size_t i = 0; i < sizeof value; ++i) {
      *at++ = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
    }
  };
  const OtherTrimming& c = kOther;
  // The comma operator runs the calls from left to right, which fixes the layout.
  put(c.t1), put(c.t2), put(c.t3), put(c.p1), put(c.p2), put(c.p3), put(c.p4);
  put(c.p5), put(c.p6), put(c.p7), put(c.p8), put(c.p9), put(c.p10), put(c.p11);
  registers_[0xA3 & 0x7F] = 1;  // the variant bits
  registers_[0xA4 & 0x7F] = 0;
}

// The newer parts' floating-point formulas on their scaled coefficients.
std::pair<double, double> LumoBarometer::CompensateOther(uint32_t raw_pressure,
                                                         uint32_t raw_temperature) {
  const OtherTrimming& c = kOther;
  // The product is a double, so a raw reading below t1 * 256 gives a negative difference instead
  // of wrapping. At 1 << 23 the difference is 1476608 and t about 24.70 °C.
  const double dt = raw_temperature - c.t1 * 256.0;
  const double t = dt * (c.t2 / 1073741824.0) + dt * dt * (c.t3 / 281474976710656.0);
  const double u = raw_pressure;
  const double offset =
      c.p5 * 8.0 + c.p6 / 64.0 * t + c.p7 / 256.0 * t * t + c.p8 / 32768.0 * t * t * t;
  const double sensitivity = (c.p1 - 16384.0) / 1048576.0 + (c.p2 - 16384.0) / 536870912.0 * t +
                             c.p3 / 4294967296.0 * t * t + c.p4 / 137438953472.0 * t * t * t;
  const double square = (c.p9 + c.p10 * t) / 281474976710656.0;
  const double cube = c.p11 / 36893488147419103232.0;
  return {offset + u * sensitivity + u * u * square + u * u * u * cube, t};
}

// Temperature is solved first because the pressure formula needs it, and the pressure search uses
// the rounded raw temperature that goes into the data bytes. forced_raw skips both searches.
void LumoBarometer::Convert() {
  uint32_t raw_pressure = 0;
  uint32_t raw_temperature = 0;
  if (forced_raw) {
    std::tie(raw_pressure, raw_temperature) = *forced_raw;
  } else if (other_variant_) {
    const double pascals = motion_.At(clock_.Now()).pressure;
    raw_temperature = Invert([](uint32_t raw) { return CompensateOther(1 << 23, raw).second; },
                             temperature, true, kOtherRawLimit);
    raw_pressure = Invert([&](uint32_t raw) { return CompensateOther(raw, raw_temperature).first; },
                          pascals, true, kOtherRawLimit);
  } else {
    const double pascals = motion_.At(clock_.Now()).pressure;
    // The raw pressure passed here has no effect on the temperature, so a fixed one will do.
    raw_temperature =
        Invert([](uint32_t raw) { return Compensate(0x80000, raw).second; }, temperature, true);
    raw_pressure = Invert([&](uint32_t raw) { return Compensate(raw, raw_temperature).first; },
                          pascals, false);
  }
  const auto put = other_variant_ ? PutRaw24 : PutRaw20;
  put(&data_[0], raw_pressure);
  put(&data_[3], raw_temperature);
}

// Data bytes do not step address_; data_index_ runs round the six bytes instead. A read that goes
// on past 0xFE reaches 0xFF and stays there.
uint8_t LumoBarometer::Read(uint8_t address) {
  if (address == kData) {
    // Converting only at index 0 keeps the six bytes of a reading from one moment. A seventh byte
    // in the same transfer starts the next conversion.
    if (data_index_ == 0 && registers_[kEnable & 0x7F] == 6 &&
        (registers_[kControl & 0x7F] & 3) == 3) {
      Convert();
    }
    const uint8_t byte = data_[data_index_];
    data_index_ = (data_index_ + 1) % data_.size();
    return byte;
  }
  address_ = static_cast<uint8_t>(address + 1) | kReadBit;
  return registers_[address & 0x7F];
}

uint8_t LumoBarometer::Exchange(uint8_t byte) {
  if (first_) {
    first_ = false;
    reading_ = (byte & kReadBit) != 0;
    address_ = byte | kReadBit;
    // A transfer begins with the first pressure byte, even if the last one stopped midway.
    data_index_ = 0;
    return 0xFF;
  }
  if (reading_) {
    return Read(address_);
  }
  // Identification and trimming are read-only.
  if (address_ >= 0xEF) {
    registers_[address_ & 0x7F] = byte;
    // Called after the store, so reg() already gives the new value; the address is passed with bit
    // 7 set.
    if (on_write) {
      on_write(address_, byte);
    }
  }
  // Cutting off the carry and putting bit 7 back makes 0xFF step to 0x80.
  address_ = static_cast<uint8_t>(address_ + 1) | kReadBit;
  return 0xFF;
}

}  // namespace sim
