// A bench for the three-axis actuator drivers: the simulator's stabiliser chip, its registers and
// its streaming port on the SMBus master's model, moving a lens plant. The register writes that
// reach the chip, the drives it takes and where the lens goes judge a driver.
#pragma once

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "irisk/bases/COisDevice.h"
#include "irisk/bases/image_sensor_records.h"
#include "irisk/drivers/buses/tests/on_the_models.h"
#include "sim/devices/lens/calibration.h"
#include "sim/devices/lens/lens_plant.h"
#include "sim/devices/lens/stabiliser_chip.h"
#include "vrm/core/CRoot.h"

namespace irisk {

class StabiliserOnTheModel : public SmbOnTheModel {
 protected:
  using Probe = CDeviceDriverPeripheral* (*)(CSMBusController*, const char*, vrm::CObject*,
                                             const void*, uint32_t);

  void Place(const sim::StabiliserChip::Kind& kind) {
    chip_ = std::make_unique<sim::StabiliserChip>(machine_.clock, kind, plant_);
    master_.Attach(chip_->address(), chip_->i2c());
    master_.Attach(chip_->stream_address(), chip_->stream());
  }
  ~StabiliserOnTheModel() override {
    delete device_;
    if (chip_ != nullptr) {
      master_.Detach(chip_->address());
      master_.Detach(chip_->stream_address());
    }
  }
  COisDevice* Attach(Probe probe) {
    delete device_;
    device_ = static_cast<COisDevice*>(probe(smb_, "Ois", vrm::CRoot::Instance(), &info_, 0));
    return device_;
  }
  /// Lets the queued writes finish on the wire.
  void Drain() const { ASSERT_EQ(smb_->Wait(20, 0), 0u); }
  size_t Writes() const {
    Drain();
    return chip_->registers.writes().size();
  }
  /// The (register, value) pairs stored since write `first`.
  std::vector<std::pair<uint32_t, uint32_t>> WritesFrom(size_t first) const {
    Drain();
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    const auto& writes = chip_->registers.writes();
    for (size_t i = first; i < writes.size(); ++i) {
      pairs.emplace_back(writes[i].reg, writes[i].value);
    }
    return pairs;
  }
  /// The values written to `reg` since write `first`.
  std::vector<uint32_t> ValuesFrom(size_t first, uint32_t reg) const {
    std::vector<uint32_t> values;
    for (const auto& [r, v] : WritesFrom(first)) {
      if (r == reg) {
        values.push_back(v);
      }
    }
    return values;
  }
  uint32_t Register(uint32_t reg) const {
    Drain();
    return chip_->registers.Value(reg);
  }
  /// Lets the lens settle where its coils put it.
  static void Settle() { vrm::os::TaskDelay(300); }
  /// Waits a landing or wake step's delay, in whole kernel ticks of a millisecond.
  static void Wait(uint32_t delayNs) {
    vrm::os::TaskDelay(static_cast<int>(std::max<uint32_t>(1, (delayNs + 999999) / 1000000)));
  }
  /// Calls a landing or wake step until it reports done; the number of calls, at most 10.
  template <typename Step>
  int Loop(Step step) {
    uint32_t delay = 0;
    int calls = 1;
    while (step(&delay) == 0 && calls < 10) {
      Wait(delay);
      ++calls;
    }
    return calls;
  }
  /// The stabilisation record that a factory station writes for this plant and its Hall pair, in
  /// the second formula's units (Hall counts to um in Q16.16, neutral counts in Q24.8).
  sOisCalData OisCalibration() const {
    sOisCalData cal = sim::GenerateOisCalibration({.plant = plant_.parameters(),
                                                   .hall_x = chip_->hall_x,
                                                   .hall_y = chip_->hall_y,
                                                   .ma_per_code = chip_->kind().ois_ma_per_code});
    cal.oisFlags |= kOisCalSecondFormula;
    return cal;
  }

  sim::LensPlant plant_{machine_.clock};
  std::unique_ptr<sim::StabiliserChip> chip_;
  sCImageSensorInfo info_{};
  COisDevice* device_ = nullptr;
};

}  // namespace irisk
