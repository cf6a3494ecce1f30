// A bench for the voice-coil focus drivers: the simulator's focus chip at 0x0C on the SMBus
// master's model, driving the coil of a lens plant. The words that reach the chip, the code it
// drives and where the lens goes judge a driver.
#pragma once

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "irisk/bases/image_sensor_records.h"
#include "irisk/drivers/actuators/CAutoFocusVoiceCoil.h"
#include "irisk/drivers/buses/tests/on_the_models.h"
#include "sim/devices/lens/focus_chip.h"
#include "sim/devices/lens/lens_plant.h"
#include "vrm/core/CRoot.h"

namespace irisk {

using Probe = CDeviceDriverPeripheral* (*)(CSMBusController*, const char*, vrm::CObject*,
                                           const void*, uint32_t);

/// A focus chip of the simulator at 0x0C on the SMBus master's model, driving a lens plant, and
/// the driver that a probe made for it.
class VoiceCoilOnTheModel : public SmbOnTheModel {
 protected:
  void Place(const sim::FocusChip::Kind& kind) {
    chip_ = std::make_unique<sim::FocusChip>(machine_.clock, kind, plant_);
    master_.Attach(kind.address, chip_->i2c());
  }
  ~VoiceCoilOnTheModel() override {
    delete device_;
    if (chip_ != nullptr) {
      master_.Detach(chip_->kind().address);
    }
  }
  CAutoFocusDevice* Attach(Probe probe, uint16_t actuatorCode = CAutoFocusVoiceCoil::kAnyActuator) {
    info_.module.actuatorId = actuatorCode;
    device_ =
        static_cast<CAutoFocusDevice*>(probe(smb_, "Focus", vrm::CRoot::Instance(), &info_, 0));
    return device_;
  }
  /// Waits a ramp's delay, as the lens controller does between its calls: nanoseconds, in whole
  /// kernel ticks of a millisecond.
  static void Wait(uint32_t delayNs) {
    vrm::os::TaskDelay(static_cast<int>(std::max<uint32_t>(1, (delayNs + 999999) / 1000000)));
  }
  /// Calls a landing or wake step until it reports done, waiting its delay between calls; the
  /// number of calls, at most `limit`.
  template <typename Step>
  int Loop(Step step, int limit = 10) {
    uint32_t delay = 0;
    int calls = 1;
    while (step(&delay) == 0 && calls < limit) {
      Wait(delay);
      ++calls;
    }
    return calls;
  }
  /// Lets the lens settle where the coil puts it.
  static void Settle() { vrm::os::TaskDelay(300); }
  /// The logical positions that one move passes on its way from `from`, a call each.
  std::vector<uint16_t> Path(uint16_t from, uint16_t to) {
    device_->CurrentPositionSet(from);
    std::vector<uint16_t> path;
    while (device_->CurrentPositionGet() != to && path.size() < 50) {
      device_->MoveToPosition(to);
      path.push_back(device_->CurrentPositionGet());
    }
    return path;
  }
  /// At -10, 25 and 60 C, the height that the driver reports from its Hall pair after each of
  /// the drive `codes`, within a micrometre of the plant's.
  void HallHeightFollowsThePlant(std::initializer_list<int16_t> codes) {
    for (const double celsius : {-10.0, 25.0, 60.0}) {
      plant_.SetCelsius(celsius);
      device_->SensorTemperatureSet(static_cast<float>(celsius));
      for (const int16_t code : codes) {
        device_->ApsSetRawActuatorValue(code);
        Settle();
        int z = 0;
        device_->APSDeltaGetPosition(&z, 0, 0, 0.0f, true, false);
        EXPECT_NEAR(z / 256.0, plant_.focus.Position(), 1.0) << celsius << " C, code " << code;
      }
    }
  }
  /// Open-loop moves facing up: the height that each reports is the plant's and the target's,
  /// within a micrometre.
  void OpenLoopMovesReportThePlant() {
    for (const int target : {20, 60, 100, 140}) {
      int z = 0;
      device_->APSMoveToPositionOL(target * 256, &z);
      Settle();
      EXPECT_NEAR(z / 256.0, plant_.focus.Position(), 1.0) << target;
      EXPECT_NEAR(z / 256.0, target, 1.0);
    }
  }
  /// Lets the queued writes finish on the wire.
  void Drain() const { ASSERT_EQ(smb_->Wait(20, 0), 0u); }
  /// The words or register values stored since write `first`.
  std::vector<uint32_t> WritesFrom(size_t first) const {
    Drain();
    std::vector<uint32_t> values;
    const auto& writes = chip_->registers.writes();
    for (size_t i = first; i < writes.size(); ++i) {
      values.push_back(writes[i].value);
    }
    return values;
  }
  size_t Writes() const {
    Drain();
    return chip_->registers.writes().size();
  }
  uint32_t Code() const {
    Drain();
    return chip_->drive().code;
  }
  bool Driven() const {
    Drain();
    return chip_->drive().on;
  }

  sim::LensPlant plant_{machine_.clock};
  std::unique_ptr<sim::FocusChip> chip_;
  sCImageSensorInfo info_{};
  CAutoFocusDevice* device_ = nullptr;
};

}  // namespace irisk
