// The sensors' supply and control lines as the board maps them, and the IMX354's and OV6211's power
// sequences on them: which lines switch, in which order, with which waits, and that a line the
// module lacks is left alone. The board is a configurator over a plain register file with a GPIO
// map of the test's own, one row per pin, and a power supply that gives the channel's rail. The
// probes that power a module switch it off again whenever the chip turns out not to be theirs.

#include <gmock/gmock.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/tests/board_fixture.h"
#include "irisk/drivers/board/tests/quiet_power_supply.h"
#include "irisk/drivers/buses/tests/on_the_models.h"
#include "irisk/drivers/sensors/CImageSensorIMX354.h"
#include "irisk/drivers/sensors/CImageSensorIMX403.h"
#include "irisk/drivers/sensors/CImageSensorIMX414.h"
#include "irisk/drivers/sensors/CImageSensorIMX514.h"
#include "irisk/drivers/sensors/CImageSensorIMX590.h"
#include "irisk/drivers/sensors/CImageSensorIMX614.h"
#include "irisk/drivers/sensors/CImageSensorOV6211.h"
#include "irisk/drivers/sensors/CImageSensorOV9762.h"
#include "irisk/drivers/sensors/CImageSensorVD56G0.h"
#include "irisk/drivers/sensors/sensor_power.h"
#include "irisk/drivers/sensors/tests/recording_chip.h"
#include "rtxc/rtxc.h"
#include "sim/core/ram.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using board_testing::CMappedConfigurator;
using board_testing::CPins;
using board_testing::CRegisterFile;
using ::testing::ElementsAre;
using Switch = std::pair<uint32_t, bool>;

constexpr uint32_t Token(uint32_t n) { return sPowerRailDescr::kFirstToken + n - 1; }

/// Gives channel 0 the rail it was handed.
class CHandedRailSupply final : public irisk::testing::CQuietPowerSupply {
 public:
  CHandedRailSupply() : CQuietPowerSupply("RailSupply") {}
  bool GetPowerRail(uint32_t channel, uint32_t rail, const sPowerRailDescr** out) override {
    if (channel != 0 || rail != kRailSensor || descriptor == nullptr) {
      return false;
    }
    *out = descriptor;
    return true;
  }
  const sPowerRailDescr* descriptor = nullptr;
};

class RailSequences : public ::testing::Test {
 protected:
  RailSequences() {
    for (uint16_t pin = 0; pin < CPins::kPins; ++pin) {
      rows_[pin] = {CPins::Instance, pin, "pin"};
    }
    configurator_.MapSet(rows_, CPins::kPins, nullptr, 0);
    CPowerSupply::instance = &supply_;
  }
  ~RailSequences() override {
    CPowerSupply::instance = nullptr;
    CSystemConfigurator::instance = nullptr;
  }

  /// The channel's rail: rows 7 and 8 for the clock and shutdown lines (tokens 1 and 2), rows 0 to
  /// 3 for the supplies of tokens 3 to 6.
  sPowerRailInfo Rails() {
    sPowerRailInfo rails;
    EXPECT_TRUE(SensorRailsGet(0, &rails));
    pins_.switches.clear();
    return rails;
  }

  vrm::CNativeRig rig_;
  CRegisterFile registers_;
  CPins pins_{CPins::kPins};
  sGPIOMapEntry rows_[CPins::kPins] = {};
  CMappedConfigurator configurator_{"SysConfigurator", nullptr, false};
  const sPowerRailDescr descriptor_[7] = {{Token(1), 7},
                                          {Token(2), 8},
                                          {Token(3), 0},
                                          {Token(4), 1},
                                          {Token(5), 2},
                                          {Token(6), 3},
                                          {sPowerRailDescr::kEndToken, sPowerRailDescr::kEndRow}};
  CHandedRailSupply supply_;
};

TEST_F(RailSequences, TheBoardsTokensLandInTheRecordsEntries) {
  sPowerRailInfo rails;
  EXPECT_FALSE(SensorRailsGet(0, &rails));  // no rail given yet
  for (uint16_t line : rails.gpio) {
    EXPECT_EQ(line, sPowerRailInfo::kNone);
  }
  supply_.descriptor = descriptor_;
  EXPECT_TRUE(SensorRailsGet(0, &rails));
  EXPECT_THAT(rails.gpio, ElementsAre(0, 1, 2, 3, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 7, 8));
  EXPECT_FALSE(SensorRailsGet(1, &rails));
  EXPECT_FALSE(SensorRailSet(rails, 4, true));  // a line the module lacks
  EXPECT_TRUE(pins_.switches.empty());
}

TEST_F(RailSequences, TheImx354TakesItsSuppliesThenClockThenShutdownAndBackInReverse) {
  supply_.descriptor = descriptor_;
  const sPowerRailInfo rails = Rails();
  const uint64_t start = KS_inqtime();
  CImageSensorIMX354::PowerOnSequence(rails);
  EXPECT_GE(KS_inqtime() - start, 4u);
  // Tokens 6, 5, 3, 4, then the clock and shutdown lines.
  EXPECT_THAT(pins_.switches, ElementsAre(Switch{3, true}, Switch{2, true}, Switch{0, true},
                                          Switch{1, true}, Switch{7, true}, Switch{8, true}));
  pins_.switches.clear();
  CImageSensorIMX354::PowerOffSequence(rails);
  EXPECT_THAT(pins_.switches, ElementsAre(Switch{8, false}, Switch{7, false}, Switch{1, false},
                                          Switch{0, false}, Switch{2, false}, Switch{3, false}));

  // Without clock and shutdown lines only the supplies switch.
  const sPowerRailDescr supplies[] = {
      {Token(3), 5}, {Token(6), 6}, {sPowerRailDescr::kEndToken, sPowerRailDescr::kEndRow}};
  supply_.descriptor = supplies;
  const sPowerRailInfo bare = Rails();
  CImageSensorIMX354::PowerOnSequence(bare);
  CImageSensorIMX354::PowerOffSequence(bare);
  EXPECT_THAT(pins_.switches,
              ElementsAre(Switch{6, true}, Switch{5, true}, Switch{5, false}, Switch{6, false}));
}

TEST_F(RailSequences, TheOv6211TakesItsSuppliesThenBothEnablesAndBackInReverse) {
  supply_.descriptor = descriptor_;
  const sPowerRailInfo rails = Rails();
  CImageSensorOV6211::PowerOnSequence(rails);
  // Record offsets 6, 0, 2 and 4 (tokens 6, 3, 4, 5), then 16 and 18 (tokens 1 and 2).
  EXPECT_THAT(pins_.switches, ElementsAre(Switch{3, true}, Switch{0, true}, Switch{1, true},
                                          Switch{2, true}, Switch{7, true}, Switch{8, true}));
  pins_.switches.clear();
  const uint64_t start = KS_inqtime();
  CImageSensorOV6211::PowerOffSequence(rails);
  EXPECT_GE(KS_inqtime() - start, 5u);
  EXPECT_THAT(pins_.switches, ElementsAre(Switch{8, false}, Switch{7, false}, Switch{2, false},
                                          Switch{1, false}, Switch{0, false}, Switch{3, false}));
}

TEST_F(RailSequences, TheImx614TakesThreeSuppliesThenBothLinesAndTheLinesGoFirst) {
  supply_.descriptor = descriptor_;
  const sPowerRailInfo rails = Rails();
  const uint64_t start = KS_inqtime();
  CImageSensorIMX614::PowerOnSequence(&rails);
  EXPECT_GE(KS_inqtime() - start, 8u);
  // Record entries 3, 2 and 0, then 9 and 8: no entry 1 on this module.
  EXPECT_THAT(pins_.switches, ElementsAre(Switch{3, true}, Switch{2, true}, Switch{0, true},
                                          Switch{8, true}, Switch{7, true}));
  pins_.switches.clear();
  CImageSensorIMX614::PowerOffSequence(&rails);
  EXPECT_THAT(pins_.switches, ElementsAre(Switch{8, false}, Switch{7, false}, Switch{0, false},
                                          Switch{2, false}, Switch{3, false}));
}

/// The Vq918, whose front module takes its supplies from the power supply itself: the supply's
/// calls are written down beside the lines.
class CVq918Supply final : public irisk::testing::CQuietPowerSupply {
 public:
  explicit CVq918Supply(std::vector<std::string>& calls)
      : CQuietPowerSupply("Vq918Supply"), calls_(calls) {}
  bool TurnOffPower(uint32_t channel, ePowerRail rail) override {
    calls_.push_back("off " + std::to_string(channel) + " " + std::to_string(rail));
    return true;
  }
  int TurnOnAllRail() override {
    calls_.push_back("all on");
    return 0;
  }

 private:
  std::vector<std::string>& calls_;
};

TEST(Vq918Rails, TheImx614CyclesTheSupplyAroundItsShutdownLine) {
  vrm::CNativeRig rig({.platformId = 16});
  CRegisterFile registers;
  CPins pins(CPins::kPins);
  sGPIOMapEntry rows[CPins::kPins] = {};
  for (uint16_t pin = 0; pin < CPins::kPins; ++pin) {
    rows[pin] = {CPins::Instance, pin, "pin"};
  }
  CMappedConfigurator configurator("SysConfigurator", nullptr, false);
  configurator.MapSet(rows, CPins::kPins, nullptr, 0);
  std::vector<std::string> calls;
  CVq918Supply supply(calls);
  CPowerSupply::instance = &supply;
  sPowerRailInfo rails;
  std::fill(std::begin(rails.gpio), std::end(rails.gpio), sPowerRailInfo::kNone);
  rails.gpio[9] = 8;
  rails.gpio[0] = 0;
  CImageSensorIMX614::PowerOnSequence(&rails);
  CImageSensorIMX614::PowerOffSequence(&rails);
  EXPECT_THAT(calls, ElementsAre("off 2 6", "all on", "off 2 6"));
  // Only the shutdown line switches; the supplies are the power supply's.
  EXPECT_THAT(pins.switches, ElementsAre(Switch{8, false}, Switch{8, true}, Switch{8, false}));
  CPowerSupply::instance = nullptr;
  CSystemConfigurator::instance = nullptr;
}

/// The probes on a board whose supply gives channel 0 a rail: the module is powered around the
/// identity read and off again after a miss, as the waits around the read show.
class RailProbes : public SmbOnTheModel {
 protected:
  RailProbes() {
    supply_.descriptor = descriptor_;
    CPowerSupply::instance = &supply_;
  }
  ~RailProbes() override { CPowerSupply::instance = nullptr; }

  /// The ms before the first read and after the last, with the chip at `address` holding `id` at
  /// `reg`.
  std::pair<int64_t, int64_t> Waits(CImageSensor* (*probe)(CSMBusController*, const char*,
                                                           vrm::CObject*, uint64_t, uint8_t,
                                                           uint32_t),
                                    uint8_t address, uint16_t reg, uint8_t high, uint8_t low,
                                    bool* found) {
    RecordingChip chip(machine_.clock);
    chip.registers[reg] = high;
    chip.registers[reg + 1] = low;
    master_.Attach(address, chip);
    const sim::Time start = machine_.clock.Now();
    CImageSensor* sensor = probe(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 0);
    const sim::Time end = machine_.clock.Now();
    master_.Detach(address);
    *found = sensor != nullptr;
    delete sensor;
    std::vector<sim::Time> reads;
    for (const RecordingChip::Transaction& t : chip.log) {
      if (t.read) {
        reads.push_back(t.at);
      }
    }
    if (reads.empty()) {
      return {0, 0};
    }
    return {(reads.front() - start) / sim::kMillisecond, (end - reads.back()) / sim::kMillisecond};
  }

  const sPowerRailDescr descriptor_[3] = {
      {Token(1), 7}, {Token(3), 0}, {sPowerRailDescr::kEndToken, sPowerRailDescr::kEndRow}};
  CHandedRailSupply supply_;
};

TEST_F(RailProbes, TheImx354AndOv6211PowerTheirModuleForTheProbeAndOffAgainOnAMiss) {
  bool found = false;
  // IMX354: supplies, 2 ms, clock, 2 ms; on the miss the clock off, 2 ms, the supplies, 1 ms.
  auto [before, after] = Waits(CImageSensorIMX354::IsAttached, 0x10, 0x0000, 0x03, 0x15, &found);
  EXPECT_FALSE(found);
  EXPECT_GE(before, 3);
  EXPECT_GE(after, 2);
  // OV6211: supplies, 2 ticks, enables, 2 ticks; off, 2 ticks, supplies, 1 tick.
  std::tie(before, after) = Waits(CImageSensorOV6211::IsAttached, 0x70, 0x300A, 0x67, 0x11, &found);
  EXPECT_FALSE(found);
  EXPECT_GE(before, 3);
  EXPECT_GE(after, 2);
  // Found, the module stays on: the OV6211 reads its memory and is done.
  std::tie(before, after) = Waits(CImageSensorOV6211::IsAttached, 0x70, 0x300A, 0x67, 0x10, &found);
  EXPECT_TRUE(found);
  EXPECT_LT(after, 1);
}

TEST_F(RailProbes, WhetherAProbeSwitchesAModuleOfAnotherChipOffAgain) {
  using Probe =
      CImageSensor* (*)(CSMBusController*, const char*, vrm::CObject*, uint64_t, uint8_t, uint32_t);
  struct Case {
    const char* what;
    Probe probe;
    uint8_t address;
    uint16_t reg;
    uint8_t high;
    uint8_t low;
    int64_t offWait;      // ms at least that the power-off takes after the last read
    const char* offLine;  // what the power-off prints, if anything
  };
  const Case cases[] = {
      // The IMX403 switches the clock line off, 2 ms, then the supply, 1 ms.
      {"IMX403 of another identity", CImageSensorIMX403::IsAttached, 0x10, 0x0000, 0x04, 0x05, 2,
       nullptr},
      {"VD56G0 of an unknown device", CImageSensorVD56G0::IsAttached, 0x18, 0x0000, 0x50, 0x63, 0,
       "VD56G0 poweroff @"},
      // Device 0x5060 with revision 0.0: neither an A nor a B sample.
      {"VD56G0 of an unknown revision", CImageSensorVD56G0::IsAttached, 0x18, 0x0000, 0x50, 0x60, 0,
       "VD56G0 poweroff @"},
  };
  for (const Case& c : cases) {
    vrm::CNativeRig::LogTake();
    bool found = true;
    const auto [before, after] = Waits(c.probe, c.address, c.reg, c.high, c.low, &found);
    EXPECT_FALSE(found) << c.what;
    EXPECT_GE(after, c.offWait) << c.what;
    if (c.offLine != nullptr) {
      EXPECT_THAT(vrm::CNativeRig::LogTake(), ::testing::HasSubstr(c.offLine)) << c.what;
    }
  }

  // The IMX414 and IMX514 leave a module that answers as another part powered, for the table's
  // next probe.
  for (const auto& [probe, high] : {std::pair{&CImageSensorIMX414::IsAttached, uint8_t{0x04}},
                                    std::pair{&CImageSensorIMX514::IsAttached, uint8_t{0x05}}}) {
    vrm::CNativeRig::LogTake();
    bool found = true;
    const int64_t after = Waits(probe, 0x10, 0xFFC7, high, 0x15, &found).second;
    EXPECT_FALSE(found) << int{high};
    EXPECT_LT(after, 1) << int{high};
    EXPECT_THAT(vrm::CNativeRig::LogTake(), ::testing::Not(::testing::HasSubstr("Power off")));
  }

  // A module record that names another sensor ends the probe before the bus: the IMX414 and
  // IMX514 keep the module on, the VD56G0 switches it off again.
  constexpr uint32_t kBlock = 0x8000'0000;
  sim::Ram host(kBlock, 0x1000);
  machine_.bus.Map(host);
  reinterpret_cast<sSensorModuleDeviceData*>(host.data())->sensorId = 0x248;
  vrm::CNativeRig::LogTake();
  sim::Time start = machine_.clock.Now();
  EXPECT_EQ(CImageSensorIMX414::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), kBlock, 0, 0),
            nullptr);
  // On 5 ms, and nothing after.
  EXPECT_LT((machine_.clock.Now() - start) / sim::kMillisecond, 7);
  start = machine_.clock.Now();
  EXPECT_EQ(CImageSensorIMX514::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), kBlock, 0, 0),
            nullptr);
  EXPECT_EQ(CImageSensorVD56G0::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), kBlock, 0, 0),
            nullptr);
  const std::string printed = vrm::CNativeRig::LogTake();
  EXPECT_THAT(printed, ::testing::Not(::testing::HasSubstr("IMX514 Power off @")));
  EXPECT_THAT(printed, ::testing::HasSubstr("VD56G0 poweroff @"));
}

TEST_F(RailProbes, TheOv9762ProbeGivesItsFirstEnableItsTimeWithoutASecond) {
  // Channel 0's rail has the first enable (token 1) and no second: the probe still waits 2 ms
  // after it, then the 6 ms of the power-up, before it reads.
  bool found = false;
  const int64_t before =
      Waits(CImageSensorOV9762::IsAttached, 0x36, 0x0000, 0x97, 0x62, &found).first;
  EXPECT_TRUE(found);
  EXPECT_GE(before, 7);
}

TEST_F(RailProbes, AVd56g0MissLeavesTheBusControllerAsItWas) {
  // Errors that the controller counted before the probe stay counted: the miss at 0x18, where no
  // chip answers, takes back only its own.
  smb_->CounterAdd(3);
  EXPECT_EQ(CImageSensorVD56G0::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 0),
            nullptr);
  EXPECT_EQ(smb_->CounterGet(), 3u);
}

TEST_F(RailSequences, TheImx590TakesItsSuppliesInItsOrderAndGivesThemUpInAnother) {
  supply_.descriptor = descriptor_;
  const sPowerRailInfo rails = Rails();
  const uint64_t start = KS_inqtime();
  CImageSensorIMX590::PowerOnSequence(rails);
  // Tokens 10, 3, 4, 7, 5, 9, 1, 2 (10, 7 and 9 absent here; token 6 is not the sensor's): 2 ms
  // after each of tokens 3, 4, 5 and 1, then 6 ms.
  EXPECT_GE(KS_inqtime() - start, 14u);
  EXPECT_THAT(pins_.switches, ElementsAre(Switch{0, true}, Switch{1, true}, Switch{2, true},
                                          Switch{7, true}, Switch{8, true}));
  pins_.switches.clear();
  CImageSensorIMX590::PowerOffSequence(rails);
  // Tokens 9, 2, 4, 5 (then 15 ms), 7, 3, 1, 10.
  EXPECT_THAT(pins_.switches, ElementsAre(Switch{8, false}, Switch{1, false}, Switch{2, false},
                                          Switch{0, false}, Switch{7, false}));
}

TEST_F(RailProbes, TheImx590ProbeGivesAnotherChipsModuleItsRailsBack) {
  // A rail with token 5, after which the power-off waits 15 ms.
  const sPowerRailDescr rail[] = {
      {Token(1), 7}, {Token(5), 2}, {sPowerRailDescr::kEndToken, sPowerRailDescr::kEndRow}};
  supply_.descriptor = rail;
  bool found = false;
  // On: token 5, 2 ms, token 1, 2 ms, 6 ms, then the probe's own tick; off: 15 ms after token 5.
  auto [before, after] = Waits(CImageSensorIMX590::IsAttached, 0x10, 0x0000, 0x05, 0x91, &found);
  EXPECT_FALSE(found);
  EXPECT_GE(before, 10);
  EXPECT_GE(after, 15);
  std::tie(before, after) = Waits(CImageSensorIMX590::IsAttached, 0x10, 0x0000, 0x05, 0x90, &found);
  EXPECT_TRUE(found);
  EXPECT_LT(after, 1) << "found, the module stays on";
}

}  // namespace
}  // namespace irisk
