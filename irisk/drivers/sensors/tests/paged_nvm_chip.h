// The recording chip with the calibration-memory window of the IMX405 family: a read request
// (0x3200 = 1) puts the selected page (0x3202) of `nvm` into 0x3204-0x3243, as the sensor does.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "irisk/abi/sensor_imx405.h"
#include "irisk/drivers/sensors/tests/recording_chip.h"

namespace irisk {

class PagedNvmChip final : public sim::I2cTarget {
 public:
  static constexpr uint32_t kBytes = 6144;

  explicit PagedNvmChip(const sim::Clock& clock) : chip(clock) {}

  bool Start(bool read) override { return chip.Start(read); }
  bool WriteByte(uint8_t byte) override {
    const bool ack = chip.WriteByte(byte);
    if (chip.registers[imx405::kNvmRequest] == 1) {
      chip.registers[imx405::kNvmRequest] = 0;
      const uint32_t page = chip.registers[imx405::kNvmPage];
      std::copy_n(nvm.begin() + page * imx405::kNvmPageBytes, imx405::kNvmPageBytes,
                  chip.registers.begin() + imx405::kNvmWindow);
    }
    return ack;
  }
  uint8_t ReadByte() override { return chip.ReadByte(); }

  RecordingChip chip;
  std::vector<uint8_t> nvm = std::vector<uint8_t>(kBytes);
};

}  // namespace irisk
