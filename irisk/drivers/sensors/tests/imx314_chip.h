// The IMX314 family's tests' bench: the SMBus controller on the simulator's master model with the
// recording register chip at the sensors' address, whose calibration-memory window serves `nvm`
// a page at a time: a write of the page register selects which 64 bytes the window reads back.
#pragma once

#include <cstdint>
#include <vector>

#include "irisk/abi/sensor_imx314.h"
#include "irisk/drivers/buses/tests/on_the_models.h"
#include "irisk/drivers/sensors/CImageSensorIMX314.h"
#include "irisk/drivers/sensors/tests/recording_chip.h"

namespace irisk {

class Imx314OnTheModel : public SmbOnTheModel {
 protected:
  /// What the window reads past the memory's end.
  static constexpr uint8_t kPastTheEnd = 0xEE;

  Imx314OnTheModel() : nvm(CImageSensorIMX314::kNvmBytes) {
    master_.Attach(imx314::kBusAddress, chip_);
    chip_.readHook = [this](uint16_t reg) -> uint8_t {
      if (reg >= imx314::kNvmData && reg < imx314::kNvmData + imx314::kNvmPageBytes) {
        const uint32_t at =
            chip_.registers[imx314::kNvmPage] * imx314::kNvmPageBytes + (reg - imx314::kNvmData);
        return at < nvm.size() ? nvm[at] : kPastTheEnd;
      }
      return chip_.registers[reg];
    };
  }

  void Drain() { ASSERT_EQ(smb_->Wait(20, 0), 0u); }
  /// A 16-bit value as the chip holds it.
  uint16_t Held(uint16_t reg) const {
    return static_cast<uint16_t>(chip_.registers[reg] << 8 | chip_.registers[reg + 1]);
  }

  std::vector<uint8_t> nvm;
  RecordingChip chip_{machine_.clock};
};

}  // namespace irisk
