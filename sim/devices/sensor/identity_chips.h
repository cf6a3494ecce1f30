// Sensor chips that answer at the addresses where the generic probe table looks, for a board on
// which they are not the sensor a probe is after: each is a RegisterSensor with its own identity
// and the registers that its drivers name, and none of the machinery (serial-link controller,
// secure start-up) that would make it stream through a receiver. A board fits one where it wants
// a probe to meet another chip than its own.
//
//   IMX257, at 0x10: 0x0000-0x0001 identity 0x02 0x57; 0x0100 bit 0 streams. Its one mode is
//     1920 x 1080, lines of 840 clocks of 14.112 MHz, frames of 2800 lines, which no register
//     changes. Its own link controller (the AUX bridge at 0x6180, the firmware upload at 0x7000)
//     keeps what is written and does nothing with it.
//   IMX372, at 0x20: an IMX343 family member (imx343.h gives its registers) with identity 0x03
//     0x72 and a 4224 x 3024 array whose line length counts clocks of 1.6032 GHz (twice the
//     801.6 MHz timing clock); its calibration memory is not modelled (0x3201 never shows a
//     page), and its serial link does not train.
//   VD56G0, at 0x18: 0x0000-0x0003 the device id (16 bits), revision major, revision minor, as
//     given; a 1104 x 1312 array of 10 bits, lines of 1368 clocks of 162 MHz, exposure 0x0146
//     (16 bits, lines), frame length 0x015E (16 bits, lines), analogue gain 0x014A (32 / (32 -
//     code)), digital gain 0x014B (16 bits, 8.8). Its boot and stream commands (0x0100, 0x0102)
//     are kept as written: the secure start-up is not modelled, so it never streams.
#pragma once

#include <cstdint>

#include "sim/devices/sensor/register_sensor.h"

namespace sim {

inline constexpr uint8_t kImx372BusAddress = 0x20;

SensorChip Imx257Chip();
SensorChip Imx372Chip();
/// A VD56G0 of that device id and revision.
SensorChip Vd56g0Chip(uint16_t device, uint8_t major, uint8_t minor);

}  // namespace sim
