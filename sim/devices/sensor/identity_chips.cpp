/*
 * Builds the descriptions of three sensor chips whose main purpose is to answer an identity probe.
 * Each function returns a SensorChip by value: identity bytes go in as fixed registers, and
 * ResetValue seeds the timing registers that the description points at. Where a chip's timing is
 * fixed, it still sits in registers, because the description takes frame and line length from
 * register addresses.
 */
#include "sim/devices/sensor/identity_chips.h"

#include "irisk/abi/sensor_imx257.h"
#include "irisk/abi/sensor_vd56g0.h"
#include "sim/devices/sensor/imx343.h"

namespace sim {

SensorChip Imx257Chip() {
  namespace reg = irisk::imx257;
  constexpr uint16_t kLineLength = 840;
  constexpr uint16_t kFrameLength = 2800;
  // Ours: registers that hold the fixed mode's timing, out of the driver's way.
  constexpr uint16_t kFrameLengthRegister = 0x0340;
  // A frame takes 840 x 2800 / 14,112,000 s, one sixth of a second, so the mode runs at 6 frames
  // per second.
  constexpr uint16_t kLineLengthRegister = 0x0342;
  SensorChip chip{.name = "IMX257",
                  .fixed = {{reg::kChipId, reg::kChipIdHigh}, {reg::kChipId + 1, reg::kChipIdLow}},
                  .width = 1920,
                  .height = 1080,
                  .bits = 10,
                  .bayer = BayerOrder::kRggb,
                  .pedestal = 64,
                  .pixel_clock_hz = 14'112'000,
                  .stream_registers = {reg::kModeSelect},
                  .frame_length = {kFrameLengthRegister, 2},
                  .line_length = {kLineLengthRegister, 2}};
  chip.ResetValue(kFrameLengthRegister, kFrameLength, 2);
  chip.ResetValue(kLineLengthRegister, kLineLength, 2);
  return chip;
}

SensorChip Imx372Chip() {
  namespace reg = irisk::imx343;
  SensorChip chip = Imx343::Chip();
  chip.name = "IMX372";
  chip.lens = {};
  // Iterates by reference so that the edit lands in the chip itself. Only the identity's low byte
  // changes; the high byte is the one inherited from the IMX343.
  for (SensorByte& fixed : chip.fixed) {
    if (fixed.address == reg::kChipId + 1) {
      fixed.value = 0x72;
    }
  }
  chip.pixel_clock_hz = 1'603'200'000;
  return chip;
}

SensorChip Vd56g0Chip(uint16_t device, uint8_t major, uint8_t minor) {
  namespace reg = irisk::vd56g0;
  constexpr uint16_t kLineLength = 1368;
  constexpr uint16_t kFrameLength = 1972;
  // Ours: where the fixed line length is kept.
  constexpr uint16_t kLineLengthRegister = 0x0342;
  // The device id is split high byte first: 0x1234 would read as 0x12, then 0x34. The gain is 32 /
  // (32 - code), so the top code, 31, gives 32x, and 32 would divide by zero.
  SensorChip chip{.name = "VD56G0",
                  .fixed = {{reg::kIdentity, static_cast<uint8_t>(device >> 8)},
                            {reg::kIdentity + 1, static_cast<uint8_t>(device)},
                            {reg::kIdentity + 2, major},
                            {reg::kIdentity + 3, minor}},
                  .width = 1104,
                  .height = 1312,
                  .bits = 10,
                  .bayer = BayerOrder::kRggb,
                  .pedestal = 64,
                  .pixel_clock_hz = 162'000'000,
                  .coarse_integration = {reg::kExposure, 2},
                  .frame_length = {reg::kFrameLength, 2},
                  .line_length = {kLineLengthRegister, 2},
                  .analog_gain = {reg::kAnalogGain, 1},
                  .gain_numerator = 32,
                  .max_gain_code = 31,
                  .digital_gain = {reg::kDigitalGain, 2}};
  chip.ResetValue(reg::kFrameLength, kFrameLength, 2);
  chip.ResetValue(kLineLengthRegister, kLineLength, 2);
  // 0x0100 is 1.0 in 8.8 fixed point, so digital gain starts neutral.
  chip.ResetValue(reg::kDigitalGain, 0x0100, 2);
  return chip;
}

}  // namespace sim
