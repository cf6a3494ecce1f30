// The board power supplies. Each board's rows are given to one recording controller, pin n for row
// n, so that a bring-up or a shut-down reads as the rows it switched, the voltages it set and the
// waits between them. The expected sequences are the boards' power-up and power-down orders as the
// hardware lists them.

#include <gmock/gmock.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "irisk/bases/CGPIODriver.h"
#include "irisk/drivers/board/CPowerSupplyBoards.h"
#include "irisk/drivers/board/board_gpio_maps.h"
#include "irisk/drivers/board/isp_utilities.h"
#include "irisk/drivers/board/tests/board_fixture.h"
#include "vrm/pools/CTaskPool.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using board_testing::CBootInfo;
using board_testing::CRegisterFile;
using board_testing::kNoOptics;
using testing::HasSubstr;
using testing::Not;

/// Every row of the board, as one controller that notes what is done to it: "12+" and "12-" a
/// level, "53=1950" a voltage, "11c0" a clock output, "38s1" a power slot, "27a2" a pin's
/// attributes, "D0.2+" the device registered at channel 0, rail 2, and "w5" five ticks between
/// two of them.
class CRails final : public CGPIODriver {
 public:
  static constexpr uint16_t kPins = 64;
  static inline CRails* instance = nullptr;
  static CGPIODriver* Instance() { return instance; }

  CRails() : CGPIODriver("Rails", nullptr, 0, kPins) { instance = this; }
  ~CRails() override { instance = nullptr; }

  int GpioSet(uint32_t pin, bool on) override {
    level[pin] = on;
    Note(std::to_string(pin) + (on ? "+" : "-"));
    return 1;
  }
  int GpioRead(uint32_t pin) override { return level[pin] ? 1 : 0; }
  int SetVoltage(uint32_t pin, int millivolts) override {
    Note(std::to_string(pin) + "=" + std::to_string(millivolts));
    return refuseVoltages ? 0 : 1;
  }
  int ClockConfigure(uint32_t pin, bool enable, uint32_t) override {
    Note(std::to_string(pin) + "c" + (enable ? "1" : "0"));
    return 0;
  }
  int PowerOnOffSlotConfigure(uint32_t pin, uint32_t slot) override {
    Note(std::to_string(pin) + "s" + std::to_string(slot));
    return 0;
  }
  int Configure(uint32_t pin, gpioAttrib attributes) override {
    Note(std::to_string(pin) + "a" + std::to_string(attributes.word));
    return 0;
  }
  float GetOutputs(uint32_t channel, bool) override { return 1000.0f + channel + 0.75f; }

  void Note(const std::string& what) {
    NoteWait();
    events_.push_back(what);
  }
  /// What was noted since the last call, with the time that passed after it.
  std::string Take() {
    NoteWait();
    std::string joined;
    for (const std::string& event : events_) {
      joined += (joined.empty() ? "" : " ") + event;
    }
    events_.clear();
    return joined;
  }

  bool level[kPins] = {};
  bool refuseVoltages = false;

 private:
  void NoteWait() {
    const uint64_t now = KS_inqtime();
    if (now != last_) {
      events_.push_back("w" + std::to_string(now - last_));
      last_ = now;
    }
  }

  std::vector<std::string> events_;
  uint64_t last_ = KS_inqtime();
};

/// A camera module's driver that the supply switches.
class CModule final : public CDeviceDriverPeripheral {
 public:
  CModule(CRails& rails, uint32_t channel, uint32_t rail)
      : CDeviceDriverPeripheral("Module", nullptr, uint64_t{0}),
        rails_(rails),
        label_("D" + std::to_string(channel) + "." + std::to_string(rail)) {}

  int Reset() override { return 0; }
  int Standby(bool) override { return 0; }
  void PowerOn() override { rails_.Note(label_ + "+"); }
  void PowerOff() override { rails_.Note(label_ + "-"); }

 private:
  CRails& rails_;
  std::string label_;
};

/// The configurator with its board's rows moved onto the recording controller.
class CRecordedConfigurator : public CSystemConfiguratorWexa {
 public:
  using CSystemConfiguratorWexa::CSystemConfiguratorWexa;

  /// Fresh share counts, every pin low.
  void RowsRecorded(CRails& rails) {
    if (rows_.empty()) {
      for (uint16_t row = 0; row < gpio_.rowCount; ++row) {
        rows_.push_back({CRails::Instance, row, gpio_.rows[row].name});
      }
    }
    delete[] gpio_.refCount;
    gpio_.rows = rows_.data();
    gpio_.rowCount = static_cast<uint16_t>(rows_.size());
    gpio_.refCount = new uint8_t[rows_.size()]();
    std::fill(std::begin(rails.level), std::end(rails.level), false);
    rails.Take();
  }

 private:
  std::vector<sGPIOMapEntry> rows_;
};

class PowerSupply : public testing::Test {
 protected:
  CPowerSupply& Make(uint32_t board, std::map<uint64_t, uint32_t> arguments = {{13, kNoOptics}}) {
    CBootInfo::Set(board, arguments);
    configurator_ = new CRecordedConfigurator("SysConfigurator", nullptr, false);
    configurator_->RowsRecorded(rails_);
    vrm::CNativeRig::LogTake();
    return *CPowerSupply::instance;
  }
  void Register(CPowerSupply& supply, uint32_t channel, uint32_t rail) {
    modules_.push_back(std::make_unique<CModule>(rails_, channel, rail));
    supply.RegisterDevice(modules_.back().get(), channel, static_cast<ePowerRail>(rail));
  }
  void TearDown() override {
    delete configurator_;
    vrm::CEnvironment::bDiagsImage = false;
  }

  CRegisterFile registers_;
  vrm::CNativeRig rig_;
  CRails rails_;
  std::vector<std::unique_ptr<CModule>> modules_;
  CRecordedConfigurator* configurator_ = nullptr;
};

struct sBringUp {
  uint32_t board;
  int32_t optics;
  const char* name;
  const char* init;  // what Init, run on the supply's task, switches
  const char* all;   // what TurnOnAllRail switches
};

// The camera PMUs' trim-dependent supplies are left out: no PMU answers here.
const sBringUp kBringUps[] = {
    {6, -1, "PowerSupplyDrvYq746", "8+", "0+ w1 2+ 6+ w3 8+ 1+ w1 3+ 7+ w3"},
    {174, -1, "PowerSupplyDrvKq57", "7+", "7+"},
    {175, -1, "PowerSupplyDrvWq218",
     "25=2925 31+ 4c0 5c0 6c1 7c1 20a2 33+ 10+ 16+ 18+ 19+ 21+ 24+ 23+ w1 22+",
     // Rows 12 and 7 are shared: their second users raise only the count.
     "21+ w1 24+ 12+ 15+ w1 28+ w2 4+ 5+ 7+ 26+ 27+ 15+ w1 13+ 14+ w7 32+ 30+ 22+ w2 9+ 29+ 25+ "
     "6+ w2 8+ 33+ 16+ 10+ 18+ 19+ 23+"},
    // An early build: its SWide camera's analog supply, and the Cavrel clock on row 7.
    {175, 0, "PowerSupplyDrvWq218",
     "27=2925 25=2925 31+ 4c0 5c0 6c1 7c1 20a2 7+ 10+ 16+ 18+ 19+ 21+ 24+ 23+ w1 22+", nullptr},
    {7, -1, "PowerSupplyDrvVq57x",
     "6c0 7c0 8a4 9a4 10a1024 11a1024 12a1024 13a1024 14a64 21+ w2 8a2 9a2 15+ 16+ w1 20+ w2 17+ "
     "17=1250 17=1300 17=1350 17=1400 17=1450 17=1500 17=1550 17=1600 17=1650 17=1700 17=1750 "
     "17=1800 17=1850 17=1900 17=1950 17=2000 17=2050 17=2100 17=2150 17=2200 17=2250 17=2300 "
     "17=2350 17=2400 17=2450 17=2500 17=2550 17=2600 5+ w1 3+ w1 4+ w3",
     // Every channel's rails: the rear camera's ramp again, as its 2.6 V supply reads low here.
     "16+ w1 20+ w2 17+ 17=1250 17=1300 17=1350 17=1400 17=1450 17=1500 17=1550 17=1600 17=1650 "
     "17=1700 17=1750 17=1800 17=1850 17=1900 17=1950 17=2000 17=2050 17=2100 17=2150 17=2200 "
     "17=2250 17=2300 17=2350 17=2400 17=2450 17=2500 17=2550 17=2600 5+ w1 3+ w1 4+ w3"},
};

TEST_F(PowerSupply, EachBoardBringsItsChipsAndRailsUpInItsOrder) {
  for (const sBringUp& c : kBringUps) {
    SCOPED_TRACE(c.name);
    CPowerSupply& supply = Make(c.board, {{13, static_cast<uint32_t>(c.optics)}});
    EXPECT_STREQ(supply.Name(), c.name);
    supply.Init();
    EXPECT_EQ(rails_.Take(), c.init);
    if (c.all != nullptr) {
      configurator_->RowsRecorded(rails_);
      supply.TurnOnAllRail();
      supply.WaitHWReady();
      EXPECT_EQ(rails_.Take(), c.all);
    }
    delete configurator_;
    configurator_ = nullptr;
    EXPECT_EQ(CPowerSupply::instance, nullptr);
  }
}

struct sCameraPower {
  uint32_t board;
  std::vector<std::pair<uint32_t, uint32_t>> modules;  // channel, rail
  uint32_t channel;
  const char* on;   // TurnOnPower(channel, every rail)
  const char* off;  // TurnOffAllRail
};

const sCameraPower kCameraPowers[] = {
    {6, {{0, 0}, {0, 2}, {0, 3}, {2, 0}}, 0, "D0.0+ D0.3+", "D0.0- D0.3- w2 D2.0- w4"},
    {174, {{0, 0}, {0, 2}, {0, 3}, {2, 0}}, 0, "D0.0+ D0.2+ D0.3+", "D0.3- D0.2- D0.0- D2.0-"},
    {175,
     {{0, 0}, {0, 2}, {0, 3}, {2, 0}, {3, 0}, {3, 3}, {4, 0}, {4, 3}},
     0,
     "D0.0+ D0.2+ D0.3+ w5",
     "D0.0- D0.2- D0.3- w2 D2.0- w1 D3.0- w1 D4.0- D4.3- w2"},
    {7,
     {{0, 0}, {0, 2}, {2, 0}},
     0,
     "16+ w1 20+ w2 17+ 17=1250 17=1300 17=1350 17=1400 17=1450 17=1500 17=1550 17=1600 17=1650 "
     "17=1700 17=1750 17=1800 17=1850 17=1900 17=1950 17=2000 17=2050 17=2100 17=2150 17=2200 "
     "17=2250 17=2300 17=2350 17=2400 17=2450 17=2500 17=2550 17=2600 5+ w1 3+ w1 4+ w3 D0.0+ "
     "D0.2+",
     // The rear camera's supplies go down before its sensor does.
     "4- w1 3- w1 5- w1 17- w1 20- w1 16- w1 17=1200 w2 D0.0- D0.2- D2.0-"},
};

TEST_F(PowerSupply, EachBoardSwitchesACamerasDevicesInItsOrder) {
  for (const sCameraPower& c : kCameraPowers) {
    SCOPED_TRACE(c.board);
    CPowerSupply& supply = Make(c.board);
    for (const auto& [channel, rail] : c.modules) {
      Register(supply, channel, rail);
    }
    supply.TurnOnPower(c.channel, kRailAll);
    EXPECT_EQ(rails_.Take(), c.on);
    EXPECT_TRUE(supply.IsPowerOn(c.channel, kRailAll));
    supply.TurnOffAllRail();
    EXPECT_EQ(rails_.Take(), c.off);
    EXPECT_FALSE(supply.IsPowerOn(c.channel, kRailSensor));
    delete configurator_;
    configurator_ = nullptr;
    modules_.clear();
  }
}

}  // namespace
}  // namespace irisk
