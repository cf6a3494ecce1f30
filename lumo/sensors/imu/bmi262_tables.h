// The IMU driver's look-up tables: {value, register code} rows, taken by the first row whose value
// is at least the request, else the last.
#pragma once

#include <cstdint>

#include "lumo/sensors/sensor/MirskSensor.h"
#include "lumo/sensors/values/values.h"

namespace lumo::bmi262 {

/// The output intervals, which both services offer; code 0 is the chip's own 800 Hz.
inline constexpr IntervalCode kIntervals[] = {
    {20000, 4}, {10000, 3}, {5000, 2}, {2500, 1}, {1250, 0},
};

// Bandwidths in Hz, the same for both parts; 0 selects the chip's own filter.
inline constexpr RateRow<uint8_t> kBandwidths[] = {{0, 0x10}, {25, 4},  {50, 3},
                                                   {100, 2},  {200, 1}, {400, 0}};
// Accelerometer ranges in g, which differ between revisions of the die.
inline constexpr RateRow<uint8_t> kAccelRangesRev16[] = {{3, 3}, {6, 2}, {13, 1}, {26, 0}};
inline constexpr RateRow<uint8_t> kAccelRangesWide[] = {{4, 3}, {8, 2}, {16, 1}, {32, 0}};
inline constexpr RateRow<uint8_t> kAccelRanges[] = {{2, 3}, {4, 2}, {8, 1}, {16, 0}};
inline constexpr RateRow<uint8_t> kGyroRanges[] = {{250, 3}, {500, 2}, {1000, 1}, {2000, 0}};
/// Low-power averaging: samples per output, by code.
inline constexpr RateRow<uint8_t> kAveragingCodes[] = {{2, 0}, {4, 1}, {8, 2}, {16, 3}};
/// What the register dump reads.
inline constexpr uint8_t kRegisterList[] = {0x00, 0x01, 0x15, 0x16, 0x17, 0x18,
                                            0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x2C};

// Fields of the registers that the driver writes.
inline constexpr uint8_t kBandwidthBits = 0x17;  // bits 4 and 2-0
inline constexpr uint8_t kRangeBits = 0x03;
inline constexpr uint8_t kAccelLowPower = 0x40;  // of kMode
inline constexpr uint8_t kGyroLowPower = 0x80;
inline constexpr uint8_t kAccelAveragingShift = 4;  // of kAveraging
inline constexpr uint8_t kAveragingCode = 0x03;

}  // namespace lumo::bmi262
