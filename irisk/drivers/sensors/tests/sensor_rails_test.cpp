// The probes that power their module: with a board power supply that names the camera's rail, the
// IMX229 and OV9762 probes switch the module's lines on and wait before they read the identity,
// and on a miss switch them off again, step by step, before they answer. The lines themselves
// belong to the board's GPIO map; here the probes are judged by their waits around the read.

#include <gmock/gmock.h>

#include <algorithm>
#include <tuple>
#include <utility>

#include "irisk/drivers/board/tests/quiet_power_supply.h"
#include "irisk/drivers/buses/tests/on_the_models.h"
#include "irisk/drivers/sensors/CImageSensorIMX229.h"
#include "irisk/drivers/sensors/CImageSensorOV9762.h"
#include "irisk/drivers/sensors/tests/recording_chip.h"
#include "vrm/core/CRoot.h"

namespace irisk {
namespace {

using Probe = CImageSensor* (*)(CSMBusController*, const char*, vrm::CObject*, uint64_t, uint8_t,
                                uint32_t);

/// A supply whose sensor rail on one channel is the clock-enable, shutdown and auxiliary lines.
class CRailSupply final : public irisk::testing::CQuietPowerSupply {
 public:
  CRailSupply() : CQuietPowerSupply("PowerSupply") { instance = this; }
  ~CRailSupply() override { instance = nullptr; }
  bool GetPowerRail(uint32_t channel, uint32_t rail, const sPowerRailDescr** descriptor) override {
    if (channel != kChannel || rail != kRailSensor || descriptor == nullptr) {
      return false;
    }
    *descriptor = kLines;
    return true;
  }

  static constexpr uint32_t kChannel = 1;
  static constexpr sPowerRailDescr kLines[] = {
      {0xAA550001, 10}, {0xAA550002, 11}, {0xAA550009, 12}, {0xAA55FFFF, 0xFFFFFFFF}};
};

class SensorRails : public SmbOnTheModel {
 protected:
  /// The probe's wait before its identity read and after it, in ms, with the chip at `address`
  /// answering `id`.
  std::pair<int64_t, int64_t> Waits(Probe probe, uint8_t address, uint8_t high, uint8_t low,
                                    uint32_t channel, bool* found) {
    RecordingChip chip(machine_.clock);
    chip.registers[0] = high;
    chip.registers[1] = low;
    master_.Attach(address, chip);
    const sim::Time start = machine_.clock.Now();
    CImageSensor* sensor = probe(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, channel);
    const sim::Time end = machine_.clock.Now();
    master_.Detach(address);
    *found = sensor != nullptr;
    delete sensor;
    const auto read = std::find_if(chip.log.begin(), chip.log.end(),
                                   [](const RecordingChip::Transaction& t) { return t.read; });
    EXPECT_EQ(chip.Take().size(), 1u);  // the identity read alone
    if (read == chip.log.end()) {
      return {0, 0};
    }
    const sim::Time at = read->at;
    return {(at - start) / sim::kMillisecond, (end - at) / sim::kMillisecond};
  }

  CRailSupply supply_;
};

TEST_F(SensorRails, TheIMX229PowersItsModuleForTheProbeAndOffAgainOnAMiss) {
  bool found = false;
  // Clock enable, 2 ms, shutdown, auxiliary, 6 ms; then on the miss auxiliary, 2 ms, shutdown,
  // 2 ms, clock enable, 2 ms.
  auto [before, after] = Waits(CImageSensorIMX229::IsAttached, 0x10, 0x02, 0x28, 1, &found);
  EXPECT_FALSE(found);
  EXPECT_GE(before, 7);
  EXPECT_GE(after, 5);
  // Found, the module stays on: nothing after the read.
  std::tie(before, after) = Waits(CImageSensorIMX229::IsAttached, 0x10, 0x02, 0x29, 1, &found);
  EXPECT_TRUE(found);
  EXPECT_GE(before, 7);
  EXPECT_LT(after, 1);
  // A channel without a rail: no power-on, and only the clock enable's settling on the miss.
  std::tie(before, after) = Waits(CImageSensorIMX229::IsAttached, 0x10, 0x02, 0x28, 0, &found);
  EXPECT_LT(before, 1);
  EXPECT_LT(after, 3);
}

TEST_F(SensorRails, TheOV9762PowersItsModuleForTheProbeAndOffAgainOnAMiss) {
  bool found = false;
  // First enable, 2 ms, second enable, 6 ms; on the miss second off, 2 ms, first off, 2 ms.
  auto [before, after] = Waits(CImageSensorOV9762::IsAttached, 0x36, 0x02, 0x48, 1, &found);
  EXPECT_FALSE(found);
  EXPECT_GE(before, 7);
  EXPECT_GE(after, 3);
  std::tie(before, after) = Waits(CImageSensorOV9762::IsAttached, 0x36, 0x97, 0x62, 1, &found);
  EXPECT_TRUE(found);
  EXPECT_GE(before, 7);
  EXPECT_LT(after, 1);
  std::tie(before, after) = Waits(CImageSensorOV9762::IsAttached, 0x36, 0x02, 0x48, 0, &found);
  EXPECT_LT(before, 1);
  EXPECT_LT(after, 3);
}

}  // namespace
}  // namespace irisk
