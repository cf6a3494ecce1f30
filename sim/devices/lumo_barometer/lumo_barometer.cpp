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

void Put16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void PutRaw20(uint8_t* at, uint32_t raw) {
  at[0] = static_cast<uint8_t>((raw & 0xF) << 4);
  at[1] = static_cast<uint8_t>(raw >> 4);
  at[2] = static_cast<uint8_t>(raw >> 12);
}

/// The raw value in [0, 2^20) whose image under `f` lies closest to `target`, for an `f` that
/// rises (or falls) with its argument.
template <typename Function>
uint32_t Invert(Function f, double target, bool rising) {
  uint32_t low = 0;
  uint32_t high = kRawLimit - 1;
  while (low < high) {
    const uint32_t middle = (low + high) / 2;
    if ((f(middle) < target) == rising) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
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
  const double fine = static_cast<int32_t>(a + b);
  double v1 = fine / 2.0 - 64000.0;
  double v2 = v1 * v1 * c.p6 / 32768.0 + v1 * c.p5 * 2.0;
  v2 = v2 / 4.0 + c.p4 * 65536.0;
  v1 = (c.p3 * v1 * v1 / 524288.0 + c.p2 * v1) / 524288.0;
  v1 = (1.0 + v1 / 32768.0) * c.p1;
  double p = (1048576.0 - raw_pressure - v2 / 4096.0) * 6250.0 / v1;
  p += (p * p * c.p9 / 2147483648.0 + p * c.p8 / 32768.0 + c.p7) / 16.0;
  return {p, (a + b) / 5120.0};
}

void LumoBarometer::Convert() {
  uint32_t raw_pressure = 0;
  uint32_t raw_temperature = 0;
  if (forced_raw) {
    std::tie(raw_pressure, raw_temperature) = *forced_raw;
  } else {
    const double pascals = motion_.At(clock_.Now()).pressure;
    raw_temperature =
        Invert([](uint32_t raw) { return Compensate(0x80000, raw).second; }, temperature, true);
    raw_pressure = Invert([&](uint32_t raw) { return Compensate(raw, raw_temperature).first; },
                          pascals, false);
  }
  PutRaw20(&data_[0], raw_pressure);
  PutRaw20(&data_[3], raw_temperature);
}

uint8_t LumoBarometer::Read(uint8_t address) {
  if (address == kData) {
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
    data_index_ = 0;
    return 0xFF;
  }
  if (reading_) {
    return Read(address_);
  }
  // Identification and trimming are read-only.
  if (address_ >= 0xEF) {
    registers_[address_ & 0x7F] = byte;
    if (on_write) {
      on_write(address_, byte);
    }
  }
  address_ = static_cast<uint8_t>(address_ + 1) | kReadBit;
  return 0xFF;
}

}  // namespace sim
