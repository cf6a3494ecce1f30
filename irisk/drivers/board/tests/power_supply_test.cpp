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
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CPowerSupplyBoards.h"
#include "irisk/drivers/board/CPowerSupplyVq918.h"
#include "irisk/drivers/board/board_gpio_maps.h"
#include "irisk/drivers/board/power_sequence.h"
#include "irisk/drivers/board/tests/board_fixture.h"
#include "irisk/drivers/board/tests/fake_i2c_bus.h"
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
  // GpioSet and GpioRead index level by pin without a check, and RowsRecorded makes each pin a
  // row's index, so a board's map must stay under 64 rows. The highest row in the expected
  // sequences is Kq8x's 59.
  static constexpr uint16_t kPins = 64;
  // A map row carries a function that finds its controller, not a pointer to one, so the recorder
  // has to be reachable from a static function. The constructor sets this and the destructor
  // clears it, so two recorders must not live at once.
  static inline CRails* instance = nullptr;
  static CGPIODriver* Instance() { return instance; }

  CRails() : CGPIODriver("Rails", nullptr, 0, kPins) { instance = this; }
  ~CRails() override { instance = nullptr; }

  // The level is kept beside the note, because the record is emptied by Take while a test may
  // still ask later whether a pin is high.
  int GpioSet(uint32_t pin, bool on) override {
    level[pin] = on;
    Note(std::to_string(pin) + (on ? "+" : "-"));
    return 1;
  }
  int GpioRead(uint32_t pin) override { return level[pin] ? 1 : 0; }
  // The request is noted before it is answered, so a refused voltage appears in the record as
  // well. A 0 is what the supply takes as a failure and passes on as false from MiscOutputSet.
  int SetVoltage(uint32_t pin, int millivolts) override {
    Note(std::to_string(pin) + "=" + std::to_string(millivolts));
    return refuseVoltages ? 0 : 1;
  }
  // The last argument is left out of the note, so a wrong value there would not show up in any
  // expected sequence.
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
  // The answer names its channel and carries a fraction, so that a mixed-up channel or a rounded
  // result shows. Channel 0x40 gives 1064.75, which must come back as 1064; rounding to nearest
  // would give 1065.
  float GetOutputs(uint32_t channel, bool) override { return 1000.0f + channel + 0.75f; }

  // The wait goes in ahead of the event, so time is always written between the event it followed
  // and the one it led to.
  void Note(const std::string& what) {
    NoteWait();
    events_.push_back(what);
  }
  /// What was noted since the last call, with the time that passed after it.
  std::string Take() {
    // Time that passed after the last event belongs to this record, which is how a sequence can
    // end in "w5", or be "w1" alone when a command waited and switched nothing.
    NoteWait();
    std::string joined;
    for (const std::string& event : events_) {
      // The blank goes only between events, so an empty record is the empty string and can be
      // compared with "".
      joined += (joined.empty() ? "" : " ") + event;
    }
    events_.clear();
    return joined;
  }

  bool level[kPins] = {};
  bool refuseVoltages = false;

 private:
  // Turns the ticks since the last noted moment into one event and moves that moment up. Nothing
  // is added when the tick count has not changed: events at ticks 100, 100 and 102 read as "a b w2
  // c".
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
  // The label holds channel and rail, so channel 0's rail 2 notes "D0.2+". The notes go to the
  // same recorder as the rows, which makes the order between a board's rows and its modules
  // visible.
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

/// A channel's strobe, which notes the same way, and keeps its power-on flag as the supply left it.
class CStrobe final : public CStrobeDriver {
 public:
  // The rail in the label is fixed at 3, in line with Register, which makes a strobe for that rail
  // and a CModule for the others.
  CStrobe(CRails& rails, uint32_t channel)
      : CStrobeDriver("Strobe", nullptr, nullptr, nullptr, 0),
        rails_(rails),
        label_("D" + std::to_string(channel) + ".3") {}

  int Reset() override { return 0; }
  int Standby(bool) override { return 0; }
  void PowerOn() override {
    // Copied before anything else, because the test is about the flag's value at the moment the
    // supply calls in, not after it.
    flagAtPowerOn = powered_;
    rails_.Note(label_ + "+");
  }
  void PowerOff() override { rails_.Note(label_ + "-"); }
  int SetStrobe(uint32_t) override { return 0; }
  int DurationGet(uint32_t*, uint32_t*) override { return 0; }

  // Starts at -1, which neither flag value gives, so a check for 0 also proves that PowerOn ran.
  int flagAtPowerOn = -1;

 private:
  CRails& rails_;
  std::string label_;
};

/// The configurator with its board's rows moved onto the recording controller.
class CRecordedConfigurator : public CSystemConfiguratorWexa {
 public:
  using CSystemConfiguratorWexa::CSystemConfiguratorWexa;

  // Puts another map in place of the board's. The rows and the shared list are borrowed and must
  // outlive their use here, while the share counts are an array of the configurator's own,
  // replaced to fit the new row count. A count of 0 with null rows is allowed and leaves a map in
  // which no row can be found.
  void MapSet(const sGPIOMapEntry* rows, uint16_t count, const uint32_t* shared,
              uint16_t sharedCount) {
    delete[] gpio_.refCount;
    gpio_.rows = rows;
    gpio_.rowCount = count;
    gpio_.shared = shared;
    gpio_.sharedCount = sharedCount;
    gpio_.refCount = new uint8_t[count]();
  }

  /// The configurator's own supply, as its power discovery would have made it.
  void SupplySet(CPowerSupply* supply) { powerSupply_ = supply; }
  /// Buses of the test's own, in place of the board's.
  CSMBusController* SMBInstanceGet(uint32_t index) override {
    // Looked up at each call, so a test can add a bus after the configurator is built and have the
    // next Init find it. An index without an entry goes to the board's own lookup. The entries are
    // plain pointers to buses that the test owns.
    const auto found = buses.find(index);
    return found != buses.end() ? found->second : CSystemConfiguratorWexa::SMBInstanceGet(index);
  }
  std::map<uint32_t, CSMBusController*> buses;

  /// Fresh share counts, every pin low.
  void RowsRecorded(CRails& rails) {
    // Copies the board's rows once, with each row's controller replaced by the recorder and its
    // pin by its own index; the names are kept, since the GPIO dump prints them. On a later call
    // the map already points at rows_, so filling it again would read from the vector while it
    // grows.
    if (rows_.empty()) {
      for (uint16_t row = 0; row < gpio_.rowCount; ++row) {
        rows_.push_back({CRails::Instance, row, gpio_.rows[row].name});
      }
    }
    delete[] gpio_.refCount;
    // Taken after the vector is filled, since a push_back may move its storage. It does not grow
    // again, so the pointer stays good for the configurator's life.
    gpio_.rows = rows_.data();
    gpio_.rowCount = static_cast<uint16_t>(rows_.size());
    // One zeroed count for each row. Old counts would hide switching: a shared row that still had
    // a user would only be counted up and would leave no note.
    gpio_.refCount = new uint8_t[rows_.size()]();
    std::fill(std::begin(rails.level), std::end(rails.level), false);
    // Thrown away, so that the next Take starts here, without earlier events or the time spent
    // before this call.
    rails.Take();
  }

 private:
  std::vector<sGPIOMapEntry> rows_;
};

// A test makes a board, registers modules if it needs them, commands the supply and compares what
// rails_.Take returns. The configurator brings the supply with it and takes it away again, so a
// test that goes through several boards deletes one configurator before it makes the next.
class PowerSupply : public testing::Test {
 protected:
  // Needs a board whose supply is found during construction, because the instance is dereferenced
  // at once. A board without one, such as 16 in the Vq918 test, has to go through
  // MakeConfigurator.
  CPowerSupply& Make(uint32_t board, std::map<uint64_t, uint32_t> arguments = {{13, kNoOptics}}) {
    MakeConfigurator(board, std::move(arguments));
    return *CPowerSupply::instance;
  }
  // Overwrites configurator_ without deleting what it held, so a test that wants a second board
  // deletes the first one itself.
  void MakeConfigurator(uint32_t board, std::map<uint64_t, uint32_t> arguments) {
    // Has to come before the constructor: the supply that fits the board is already there when the
    // constructor returns.
    CBootInfo::Set(board, arguments);
    configurator_ = new CRecordedConfigurator("SysConfigurator", nullptr, false);
    configurator_->RowsRecorded(rails_);
    // Drops what was logged while the board was found, so that a test's log checks see its own
    // commands.
    vrm::CNativeRig::LogTake();
  }
  /// A module's driver at the channel's rail; a strobe on rail 3.
  CDeviceDriverPeripheral* Register(CPowerSupply& supply, uint32_t channel, uint32_t rail) {
    // The concrete type follows the rail, which is what lets a caller cast the result for
    // kRailStrobe to CStrobe.
    if (rail == kRailStrobe) {
      modules_.push_back(std::make_unique<CStrobe>(rails_, channel));
    } else {
      modules_.push_back(std::make_unique<CModule>(rails_, channel, rail));
    }
    // The supply gets a plain pointer and modules_ keeps the ownership, so the modules may go only
    // after the supply that knows them.
    supply.RegisterDevice(modules_.back().get(), channel, static_cast<ePowerRail>(rail));
    return modules_.back().get();
  }
  void TearDown() override {
    // A test that has deleted the configurator leaves null here, and deleting null does nothing.
    // This runs before the fixture's members are destroyed, so the recorder and the modules still
    // exist while the supply goes down.
    delete configurator_;
    // The flag is global to the process; left on, it would put the next test's supply into
    // diagnostics.
    vrm::CEnvironment::bDiagsImage = false;
  }

  CRegisterFile registers_;
  vrm::CNativeRig rig_;
  CRails rails_;
  // Declared after rails_, and so destroyed before it, because each module holds a reference to
  // the recorder.
  std::vector<std::unique_ptr<CDeviceDriverPeripheral>> modules_;
  CRecordedConfigurator* configurator_ = nullptr;
};

struct sBringUp {
  uint32_t board;
  // Passed on as boot argument 13. The cast to unsigned turns -1 into 0xFFFFFFFF.
  int32_t optics;
  const char* name;
  const char* init;  // what Init, run on the supply's task, switches
  // Null where the row is about Init alone; the second half of the test is then skipped.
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
    // Kq8x's full configuration, with the second PMU.
    {172, 2, "PowerSupplyDrvKq8x",
     "53=1950 27a2 32=2925 34=2925 36=1200 47=3300 48=3000 50=3300 51=2925 52=2925 55=1200 11c0 "
     "12c0 39c0 13c1 14c1 38s1 9- 10- 47+ 56+ 43+ 46+ 48+ 50+ 55+ 9+ 40+ 10+ w10 29+ 41+ 17+ 23+ "
     "25+ 26+ 28+ 31+ 38+ 49+ 30+",
     // The chips' programming again, then the script. Rows 28, 46, 49 and 56 are shared, and
     // already on: their second users raise only the count.
     "53=1950 27a2 32=2925 34=2925 36=1200 47=3300 48=3000 50=3300 51=2925 52=2925 55=1200 11c0 "
     "12c0 39c0 13c1 14c1 38s1 9- 10- 47+ 56+ 43+ 46+ 48+ 50+ 55+ 9+ 40+ 10+ w10 29+ 41+ 17+ 23+ "
     "25+ 26+ 28+ 31+ 38+ 49+ 30+ 9- 10- w1 31+ 19+ 22+ w1 35+ w2 11+ 12+ 14+ w1 20+ w7 57+ 33+ "
     "34+ w1 21+ 37+ 29+ w2 16+ 36+ 32+ 13+ w2 15+ 47+ 43+ 51+ w1 48+ 50+ 55+ 9+ 52+ 54+ 53+ w2 "
     "39+ 40+ 41+ w1 42+ 10+ 23+ 17+ 25+ 26+ 30+"},
    // The reduced configuration, and its optical card 9, whose clocks start off.
    {172, -1, "PowerSupplyDrvKq8x",
     "53=1950 27a2 49=3300 58s0 59s0 29+ 41+ 17+ 23+ 25+ 26+ 28+ 31+ 38+ 49+ 30+",
     "53=1950 27a2 49=3300 58s0 59s0 29+ 41+ 17+ 23+ 25+ 26+ 28+ 31+ 38+ 49+ 30+ 31+ 19+ 22+ w1 "
     "35+ w2 11+ 12+ 14+ w1 20+ w7 57+ 33+ 22+ w1 21+ 37+ 29+ w2 16+ 58+ 13+ w2 15+ 59+ 54+ 53+ "
     "w2 39+ 41+ w1 42+ 23+ 17+ 25+ 26+ 30+"},
    {173, 9, "PowerSupplyDrvKq8x",
     "53=1950 27a2 49=3300 11c0 12c0 39c0 58s0 59s0 29+ 41+ 17+ 23+ 25+ 26+ 28+ 31+ 38+ 49+ 30+",
     nullptr},
    // Yq759: the DAC is looked for after two ticks, and no bus 6 is here.
    {94, -1, "PowerSupplyDrvYq759",
     "19=1400 19+ 24=2850 25=2850 26=2850 30+ 22=3000 21=3000 23=3300 20=3300 17a10272 11s1 16s2 "
     "16s1 18s1 2c1 20+ w2",
     "19=1400 19+ 24=2850 25=2850 26=2850 30+ 22=3000 21=3000 23=3300 20=3300 17a10272 11s1 16s2 "
     "16s1 18s1 2c1 20+ w2 27+ 28+ w1 15+ 12+ 25+ 26+ w2 9+ 10+ w1 13+ 14+ 24+ 16+ 21+ 18+ 2+ w1 "
     "4+ 11+ w2"},
};

TEST_F(PowerSupply, EachBoardBringsItsChipsAndRailsUpInItsOrder) {
  for (const sBringUp& c : kBringUps) {
    SCOPED_TRACE(c.name);
    // The optics value picks the variant within a board: Wq218 with 0 sets row 27 to 2925 and
    // switches row 7 on in Init, and with -1 it does neither.
    CPowerSupply& supply = Make(c.board, {{13, static_cast<uint32_t>(c.optics)}});
    EXPECT_STREQ(supply.Name(), c.name);
    supply.Init();
    EXPECT_EQ(rails_.Take(), c.init);
    if (c.all != nullptr) {
      // TurnOnAllRail is to be judged from a cold start, not from the state Init left. With Init's
      // counts kept, Kq8x's shared rows 28 and 49 would only be counted up and would be missing
      // from the sequence.
      configurator_->RowsRecorded(rails_);
      supply.TurnOnAllRail();
      // The rails are switched on the supply's task, so the record is read after that task has
      // finished.
      supply.WaitHWReady();
      EXPECT_EQ(rails_.Take(), c.all);
    }
    delete configurator_;
    // Cleared because TearDown deletes the pointer again after the last board.
    configurator_ = nullptr;
    // Shows that the supply went with its configurator, so the next board in the loop does not
    // meet the old one.
    EXPECT_EQ(CPowerSupply::instance, nullptr);
  }
}

struct sCameraPower {
  uint32_t board;
  // Registered in this order. Modules on other channels are there to stay out of the first
  // sequence, and a device on the powered channel may stay out too: Yq746 is given D0.2 and
  // switches only D0.0 and D0.3.
  std::vector<std::pair<uint32_t, uint32_t>> modules;  // channel, rail
  uint32_t channel;
  const char* on;   // TurnOnPower(channel, every rail)
  // Covers channels that were never powered: Kq57 gets power on channel 0 alone, yet D2.0- is
  // expected.
  const char* off;  // TurnOffAllRail
};

// Orders differ by board. Kq57 goes down in reverse, rails 3, 2, 0, while Wq218 repeats its way
// up, 0, 2, 3. A channel without a module still costs its tick: Wq218 has nothing on channel 1, so
// w2 stands between channels 0 and 2 where w1 stands between 2 and 3.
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
    {172,
     {{0, 0}, {0, 2}, {0, 3}, {1, 0}, {2, 0}, {3, 0}, {4, 0}},
     0,
     "D0.0+ D0.2+ D0.3+ w5",
     "D0.0- D0.2- D0.3- w1 D1.0- w1 D2.0- w1 D3.0- w1 D4.0- w2"},
    {94,
     {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {5, 3}},
     5,
     "D5.0+ D5.3+",
     "D0.0- w1 D1.0- w1 D2.0- w1 D3.0- w1 D4.0- w1 D5.0- D5.3- w1"},
};

TEST_F(PowerSupply, EachBoardSwitchesACamerasDevicesInItsOrder) {
  for (const sCameraPower& c : kCameraPowers) {
    SCOPED_TRACE(c.board);
    CPowerSupply& supply = Make(c.board);
    for (const auto& [channel, rail] : c.modules) {
      Register(supply, channel, rail);
    }
    // Returns when the supply's task has carried the command out, so the record can be read at
    // once, without WaitHWReady.
    supply.TurnOnPower(c.channel, kRailAll);
    EXPECT_EQ(rails_.Take(), c.on);
    EXPECT_TRUE(supply.IsPowerOn(c.channel, kRailAll));
    supply.TurnOffAllRail();
    EXPECT_EQ(rails_.Take(), c.off);
    EXPECT_FALSE(supply.IsPowerOn(c.channel, kRailSensor));
    delete configurator_;
    configurator_ = nullptr;
    // Comes after the configurator is deleted, since until then the supply holds pointers to these
    // modules.
    modules_.clear();
  }
}

/// A module whose power-up holds the supply's task until the test lets it go.
class CSlowModule final : public CDeviceDriverPeripheral {
 public:
  CSlowModule() : CDeviceDriverPeripheral("Slow", nullptr, uint64_t{0}) {}
  int Reset() override { return 0; }
  int Standby(bool) override { return 0; }
  // The hold is in PowerOff, so it is a power-down command that keeps the supply's task busy. The
  // delay of a tick in each round gives the other tasks and the test their turn.
  void PowerOff() override {
    while (!released) {
      vrm::os::TaskDelay(1);
    }
  }
  // Has to be set before the supply is deleted or waited for, or its task stays in PowerOff.
  bool released = false;
};

TEST_F(PowerSupply, Yq746ClearsItsStrobesPowerOnFlagBeforeItPowersUp) {
  CPowerSupply& supply = Make(6);
  auto* strobe = static_cast<CStrobe*>(Register(supply, 0, kRailStrobe));
  // Raised first, so that the 0 seen in PowerOn can come only from the supply clearing it.
  strobe->PowerOnFlagSet(true);
  supply.TurnOnPower(0, kRailStrobe);
  EXPECT_EQ(rails_.Take(), "D0.3+");
  EXPECT_EQ(strobe->flagAtPowerOn, 0);
}

TEST_F(PowerSupply, NineWaitingSendersAllGetTheirAnswersInTurn) {
  CPowerSupply& supply = Make(175);
  CSlowModule slow;
  supply.RegisterDevice(&slow, 0, kRailSensor);
  struct sSender {
    CPowerSupply* supply;
    bool done = false;
  };
  // Made at full size before any task starts: each task gets a pointer to its element, and a
  // vector that grew later would move them.
  std::vector<sSender> senders(9, sSender{&supply});
  std::vector<vrm::Task> tasks;
  for (sSender& sender : senders) {
    // The lambda captures nothing, so that it can serve as a plain task entry. What it needs comes
    // through the void pointer.
    auto entry = [](void* argument) {
      auto* self = static_cast<sSender*>(argument);
      // Blocks until the supply's task has answered, so done turns true only after this sender's
      // own command was carried out.
      self->supply->TurnOffPower(0, kRailSensor);
      self->done = true;
    };
    tasks.push_back(vrm::CTaskPool::instance->Spawn("SENDER", 20, 8192, entry, &sender));
  }
  // Time for all nine to start and send. The first command sits in PowerOff and the others wait
  // behind it, so none may be done yet.
  vrm::os::TaskDelay(20);
  for (const sSender& sender : senders) {
    EXPECT_FALSE(sender.done) << "the first command holds the task";
  }
  slow.released = true;
  for (vrm::Task task : tasks) {
    // Each task is waited for until it has ended, because it writes to an element of senders,
    // which belongs to this function.
    vrm::CTaskPool::instance->WaitTillDie(task);
  }
  for (const sSender& sender : senders) {
    EXPECT_TRUE(sender.done);
  }
  EXPECT_EQ(supply.WaitHWReady(), 0);
  // Deleted here and not in TearDown, because slow is a local that the supply has registered and
  // it is gone by then.
  delete configurator_;
  configurator_ = nullptr;
}

TEST_F(PowerSupply, TheRailBookkeepingFollowsTheCommands) {
  CPowerSupply& supply = Make(175);
  supply.TurnOnPower(2, kRailSensor);
  EXPECT_TRUE(supply.IsPowerOn(2, kRailSensor));
  EXPECT_FALSE(supply.IsPowerOn(2, kRailAll)) << "only one of its six rails";
  // The argument is a rail, not a channel. Channel 2's sensor, rail 0, was switched on, so code 0
  // is set and code 2 is still kOff. A number beyond the rails, such as 31, also reads as kOff.
  EXPECT_NE(supply.GetPowerOnTimeCode(0), CPowerSupply::kOff);
  EXPECT_EQ(supply.GetPowerOnTimeCode(2), CPowerSupply::kOff);
  EXPECT_EQ(supply.GetPowerOnTimeCode(31), CPowerSupply::kOff);

  // A rail that is on stays on, and nothing is sent for it.
  bool wasOn = false;
  rails_.Take();
  // Stores the rail's earlier state and switches it on if it was off. The restore acts on that
  // stored state: channel 2 was on and stays on, channel 3 was off and goes off again.
  EXPECT_TRUE(supply.TurnOnRailTemporarily(&wasOn, 2, kRailSensor));
  EXPECT_TRUE(wasOn);
  supply.RestoreTemporaryRailState(wasOn, 2, kRailSensor);
  EXPECT_TRUE(supply.IsPowerOn(2, kRailSensor));
  EXPECT_TRUE(supply.TurnOnRailTemporarily(&wasOn, 3, kRailSensor));
  EXPECT_FALSE(wasOn);
  EXPECT_TRUE(supply.IsPowerOn(3, kRailSensor));
  supply.RestoreTemporaryRailState(wasOn, 3, kRailSensor);
  EXPECT_FALSE(supply.IsPowerOn(3, kRailSensor));

  // Channels 0 and 2 of the first three, and the rest untouched.
  supply.TurnOnPower(0, kRailAll);
  supply.TurnOnPower(4, kRailAll);
  supply.TurnOffSelRail(0b101, 3);
  EXPECT_FALSE(supply.IsPowerOn(0, kRailSensor));
  EXPECT_FALSE(supply.IsPowerOn(2, kRailSensor));
  EXPECT_TRUE(supply.IsPowerOn(4, kRailAll));

  // The reset after a loss of power: all off, then the chips again, which powers the Cavrel
  // camera.
  supply.TurnOnPower(0, kRailActuator);
  EXPECT_NE(supply.GetPowerOnTimeCode(2), CPowerSupply::kOff);
  supply.Reset();
  EXPECT_FALSE(supply.IsPowerOn(4, kRailSensor));
  EXPECT_TRUE(supply.IsPowerOn(3, kRailAll));
  EXPECT_EQ(supply.GetPowerOnTimeCode(2), CPowerSupply::kOff);
  EXPECT_NE(supply.GetPowerOnTimeCode(3), CPowerSupply::kOff);
  // Bits 0 and 3 are the sensor and strobe rails, the ones that channel 3 has. That agrees with
  // the time codes above, where rail 3 is set and rail 2 is not.
  EXPECT_EQ(supply.CameraPowerBitEnableGet(), 0x09u);
}

TEST_F(PowerSupply, AChannelWithAPowerAliasIsPoweredThroughTheChannelItNames) {
  CPowerSupply& supply = Make(175);
  Register(supply, 2, kRailSensor);
  Register(supply, 4, kRailSensor);
  // The alias is the mark with the channel number 2 in it. A power-up asked of channel 4 then
  // reaches channel 2's module and is booked for channel 2.
  CSystemConfigurator::ConnectivitiesGet(4)->powerAlias = connectivity::kPowerAliasMark | 2;
  supply.TurnOnPower(4, kRailSensor);
  EXPECT_EQ(rails_.Take(), "D2.0+ w5");
  EXPECT_TRUE(supply.IsPowerOn(2, kRailSensor));
  supply.TurnOffPower(4, kRailSensor);  // only the way on takes the alias
  EXPECT_EQ(rails_.Take(), "D4.0- w1");
}

TEST_F(PowerSupply, BitfieldsCarryTheChannelAndTheRailsThatItHas) {
  CPowerSupply& wq218 = Make(175);
  // The top byte is the channel and the low bits are the rails, bit n for rail n. Channel 4 has
  // rails 0 and 3, so every rail comes to 0x04000000 + 1 + 8 = 0x04000009.
  EXPECT_EQ(wq218.ConvertPowerRailBitfields(4, kRailAll), 0x04000009u);
  // A rail that the channel lacks drops out while the channel number stays, so the word is not 0
  // although it switches nothing.
  EXPECT_EQ(wq218.ConvertPowerRailBitfields(4, kRailActuator), 0x04000000u);
  EXPECT_EQ(wq218.ConvertPowerRailBitfields(3, kRailStrobe), 0x03000008u);
  EXPECT_EQ(wq218.ConvertPowerRailBitfields(1, kRailPhotometer), 0x01000010u);
  EXPECT_EQ(wq218.ConvertPowerRailBitfields(3, kRailFuse), 0x03000000u);
  // The photometer's bit is given for a channel number beyond the board's cameras too, as its
  // supply does not belong to any one of them.
  EXPECT_EQ(wq218.ConvertPowerRailBitfields(9, kRailPhotometer), 0x09000010u);
  delete configurator_;
  CPowerSupply& kq57 = Make(174);
  EXPECT_EQ(kq57.ConvertPowerRailBitfields(0, kRailPhotometer), 0u);
  // 0x0D is 1 + 4 + 8: sensor, actuator and strobe.
  EXPECT_EQ(kq57.ConvertPowerRailBitfields(0, kRailAll), 0x0Du);
  delete configurator_;
  CPowerSupply& vq57x = Make(7);
  EXPECT_EQ(vq57x.ConvertPowerRailBitfields(0, kRailStrobe), 0u);
  EXPECT_EQ(vq57x.ConvertPowerRailBitfields(0, kRailActuator), 0x04u);
  // False on channel 0, which has rails that are off, but true on channel 3, where there is no
  // rail left that could be off.
  EXPECT_FALSE(vq57x.IsPowerOn(0, kRailAll));
  EXPECT_TRUE(vq57x.IsPowerOn(3, kRailAll)) << "a channel without rails";
}

TEST_F(PowerSupply, TheHostsDevicePowerWordMayNameAChannelTheTablesLack) {
  CPowerSupply& kq57 = Make(174);
  Register(kq57, 0, kRailSensor);
  // Channel 7 with rails 0, 2 and 3. The channel in the top byte comes from the host, so it has to
  // be checked before it indexes a table; the word is refused as a whole.
  EXPECT_FALSE(kq57.CmdTurnOnDevicePower(7u << 24 | 0x0D));
  EXPECT_FALSE(kq57.CmdTurnOffDevicePower(0xFF000001));
  EXPECT_TRUE(kq57.CmdTurnOnDevicePower(0x01));
  EXPECT_EQ(rails_.Take(), "D0.0+");
  delete configurator_;
  CPowerSupply& wq218 = Make(175);
  // Only the photometer's supply answers to any channel.
  EXPECT_TRUE(wq218.CmdTurnOnDevicePower(0xFF000011));
  EXPECT_EQ(rails_.Take(), "23+ w5");
}

TEST_F(PowerSupply, ScriptsStopAtTheirEndAndSkipWhatTheyDoNotKnow) {
  CPowerSupply& supply = Make(175);
  supply.DbgLevelSet(10);
  const sConfigScript script[] = {
      {4, 1, sConfigScript::kGpio}, {0, 2, sConfigScript::kDelay}, {0, 0, 7},
      {4, 0, sConfigScript::kGpio}, {0, 0, sConfigScript::kEnd},   {5, 1, sConfigScript::kGpio}};
  // The count takes in the step after the end mark. The result shows pin 4 going up, two ticks,
  // the unknown kind 7 passed over, pin 4 going down, and pin 5 untouched because kEnd stops the
  // run.
  supply.sendScript(6, script);
  EXPECT_EQ(rails_.Take(), "4+ w2 4-");
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("PowerSupplyDrvWq218: unknown script cmd 7"));
  // Starts on the end mark itself and so does nothing; the "5+" below comes from the next call
  // alone.
  supply.sendScript(1, script + 4);
  supply.sendScript(1, script + 5);  // no end: exactly the count
  EXPECT_EQ(rails_.Take(), "5+");

  // The sensor-reset and sensor-clock steps write the driver's block at the maps' offsets.
  const sConfigScript reset[] = {{2, 0x5A, sConfigScript::kSensorReset}};
  // The board has already written to this block, so the step is found as one write more than
  // before.
  const size_t before = registers_.WritesTo(CPowerSupply::kRegisterBase).size();
  supply.sendScript(1, reset);
  const std::vector<uint32_t> writes = registers_.WritesTo(CPowerSupply::kRegisterBase);
  ASSERT_EQ(writes.size(), before + 1);
  EXPECT_EQ(writes.back(), 0x5Au);
}

TEST_F(PowerSupply, ADescriptorMapsEachSupplyKindToItsRow) {
  CPowerSupply& supply = Make(175);
  const sPowerRailDescr* wide = nullptr;
  // The lookup yields a list of token and row pairs, closed by an end pair; PowerRailMapping then
  // sorts that list into the fixed entries of info.gpio.
  ASSERT_TRUE(supply.GetPowerRail(0, kRailSensor, &wide));
  sPowerRailInfo info;
  // An entry of 0xFFFF means that the module has no row for that kind. Row 12 stands in entries 0
  // and 2, so one row may serve two supplies.
  supply.PowerRailMapping(wide, &info);
  // Clock, shutdown, two analog supplies and the digital one: entries 8, 9, 0, 1 and 2.
  EXPECT_THAT(info.gpio,
              testing::ElementsAre(12, 28, 12, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 4, 13));
  // The same token twice, with an unknown one in between: the unknown one is logged and skipped,
  // and the pairs after it still count.
  const sPowerRailDescr odd[] = {{0xAA550003, 7},
                                 {0x12345678, 9},
                                 {0xAA550003, 8},
                                 {sPowerRailDescr::kEndToken, sPowerRailDescr::kEndRow}};
  vrm::CNativeRig::LogTake();
  supply.PowerRailMapping(odd, &info);
  EXPECT_EQ(info.gpio[0], 8) << "the later pair wins";
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Unsupported power rail token 12345678"));
  const sPowerRailDescr empty[] = {{sPowerRailDescr::kEndToken, sPowerRailDescr::kEndRow}};
  // The same info is used again on purpose. Entry 0 held 8 from the list before, so finding 0xFFFF
  // everywhere shows that each mapping starts from a cleared result.
  supply.PowerRailMapping(empty, &info);
  EXPECT_THAT(info.gpio, testing::Each(0xFFFF));

  const sPowerRailDescr* found = nullptr;
  EXPECT_TRUE(supply.GetPowerRail(3, kRailFuse, &found));
  EXPECT_FALSE(supply.GetPowerRail(2, kRailFuse, &found));
  EXPECT_TRUE(supply.GetPowerRail(5, kRailPhotometer, &found));
  // Asking with no place for the answer is refused, even for a rail that exists.
  EXPECT_FALSE(supply.GetPowerRail(0, kRailSensor, nullptr));
  // The SWide camera's 2.85 V supply is on early builds only.
  ASSERT_TRUE(supply.GetPowerRail(4, kRailSensor, &found));
  supply.PowerRailMapping(found, &info);
  EXPECT_EQ(info.gpio[0], 0xFFFF);
  delete configurator_;
  // The same board with another argument 13. The descriptor for channel 4's sensor now has row 27
  // in entry 0, which was 0xFFFF above.
  CPowerSupply& early = Make(175, {{13, 1}});
  ASSERT_TRUE(early.GetPowerRail(4, kRailSensor, &found));
  early.PowerRailMapping(found, &info);
  EXPECT_EQ(info.gpio[0], 27);
}

TEST_F(PowerSupply, DiagnosticsSwitchTheModulesRowsAndASharedRowWaitsForItsLastUser) {
  // In diagnostics the supply switches the rows listed for a module, so no driver is registered in
  // this test. The flag is set before the board is made.
  vrm::CEnvironment::bDiagsImage = true;
  CPowerSupply& supply = Make(175);
  // The Wide module lists row 12 twice, as its analog supply and its regulator's enable.
  supply.TurnOnDevicePower(0x00000001);
  supply.WaitHWReady();
  // Row 12 shows once although it is listed twice: the first use switches it and the second raises
  // its count to 2. On the way down the first release brings the count to 1 without a note, which
  // is why 12- comes after 28-.
  EXPECT_EQ(rails_.Take(), "4+ 13+ 12+ 28+ w5");
  supply.TurnOffDevicePower(0x00000001);
  supply.WaitHWReady();
  EXPECT_EQ(rails_.Take(), "4- 13- 28- 12- w1") << "row 12 goes off with its second user";
  supply.TurnOnDevicePower(0x00000010);
  supply.WaitHWReady();
  EXPECT_EQ(rails_.Take(), "23+ w5");
}

TEST_F(PowerSupply, RefusedVoltagesAndMissingSuppliesAreReportedAsNotSet) {
  CPowerSupply& supply = Make(175);
  supply.DbgLevelSet(10);
  // The millivolts arrive as a float and go to the row as a whole number with the fraction
  // dropped, 2750.6 as 2750.
  EXPECT_TRUE(supply.MiscOutputSet(kOutputActuatorSupply, 2750.6f, 0, 0));
  EXPECT_TRUE(supply.MiscOutputSet(kOutputActuatorPreset, 0, 1, 0));
  // The third argument chooses between two levels and the fourth is the channel. Channel 4 reaches
  // row 26 with 2550, and channel 0 reaches row 28 with 1950 here and 2400 when the third argument
  // is 1.
  EXPECT_TRUE(supply.MiscOutputSet(kOutputSecondAnalog, 0, 1, 4));
  EXPECT_TRUE(supply.MiscOutputSet(kOutputSecondAnalog, 0, 0, 0));
  EXPECT_EQ(rails_.Take(), "32=2750 32=2900 26=2550 28=1950");
  vrm::CNativeRig::LogTake();
  rails_.refuseVoltages = true;
  EXPECT_FALSE(supply.MiscOutputSet(kOutputActuatorSupply, 2750.0f, 0, 0));
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("voltage set failed 2750.000000 mV"));
  EXPECT_FALSE(supply.MiscOutputSet(kOutputActuatorPreset, 0, 0, 0));
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("voltage set failed 2400 mV"));
  EXPECT_FALSE(supply.MiscOutputSet(kOutputSecondAnalog, 0, 1, 0));
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("voltage set failed 2400 mV"));
  // Channel 2 has no such supply, so this fails before a voltage is asked for; the log text tells
  // it apart from a refusal.
  EXPECT_FALSE(supply.MiscOutputSet(kOutputSecondAnalog, 0, 1, 2));
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("ch (2) not supported"));
  EXPECT_FALSE(supply.MiscOutputSet(kOutputDacPositive, 7000.0f, 0, 0));
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("MiscOutputSet: 4 not supported"));
  // Conversions by the chip of the row's driver, the fraction dropped.
  EXPECT_EQ(supply.ManualConversionRead(0x40, 16), 1064u);
  EXPECT_EQ(supply.ManualConversionRead(0x40, 0), kNoConversion) << "no PMU";
  EXPECT_EQ(supply.ManualConversionRead(0x40, 3), kNoConversion);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("index 0x3/regOffset 0x40 not supported"));

  // A missing supply sets nothing.
  configurator_->MapSet(nullptr, 0, nullptr, 0);
  EXPECT_FALSE(supply.MiscOutputSet(kOutputSecondAnalog, 0, 0, 4));
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Missing GPIO LUT or driver for GPIO 26"));
  EXPECT_FALSE(supply.MiscOutputSet(kOutputActuatorPreset, 0, 0, 0));
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Missing GPIO LUT or driver for RCAM wide"));
}

TEST_F(PowerSupply, TheBaseAnswersWhatABoardDoesNotHaveAsUnsupported) {
  CPowerSupply& supply = Make(6);
  EXPECT_FALSE(supply.MiscOutputSet(kOutputActuatorSupply, 1, 0, 0));
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("PowerSupplyDrvYq746: MiscOutputSet Not Supported"));
  EXPECT_EQ(supply.ManualConversionRead(0, 0), 0u);
  EXPECT_FALSE(supply.GetBoardInfo());
  sPowerSupplyMeasurements request{.request = sPowerSupplyMeasurements::kDumpGpio};
  EXPECT_FALSE(supply.MeasurementsReadGet(&request));
  delete configurator_;
  CPowerSupply& kq57 = Make(174);
  vrm::CNativeRig::LogTake();
  EXPECT_TRUE(kq57.MeasurementsReadGet(&request));
  // The dump prints the rows' names, which RowsRecorded has carried over from the board's own map.
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Kq57_"));
  request.request = 0;
  EXPECT_FALSE(kq57.MeasurementsReadGet(&request));
}

/// A bus with one register byte on it, or none.
class CByteBus final : public CIOController {
 public:
  CByteBus() : CIOController("Bus", nullptr, uint64_t{0}) {}
  // A failed read returns nonzero and leaves the data alone. The address and register are noted
  // first, so even a failing probe shows where it looked.
  uint32_t Read(uint16_t address, const uint8_t* subAddr, uint64_t, uint8_t* data, uint64_t,
                uint32_t) override {
    seen = {address, *subAddr};
    if (fails) {
      return 1;
    }
    *data = byte;
    return 0;
  }
  // All the writes fail, so a probe that needed one could not succeed here; finding the chip has
  // to work by reading.
  uint32_t Write(uint16_t, const uint8_t*, uint64_t, const uint8_t*, uint64_t, uint32_t) override {
    return 1;
  }
  uint32_t Write(uint16_t, uint16_t, uint8_t, uint32_t) override { return 1; }
  uint32_t Write(uint16_t, uint16_t, uint16_t, uint32_t) override { return 1; }
  uint32_t Write(uint16_t, uint16_t, uint32_t, uint32_t) override { return 1; }

  bool fails = false;
  uint8_t byte = 0;
  std::pair<uint16_t, uint8_t> seen;
};

TEST(PowerChipProbe, OnlyTheChipsIdentityCountsAndAFailedReadIsCounted) {
  vrm::CNativeRig rig;
  CByteBus bus;
  // A value that is not the chip's address, so that a probe which finds nothing can be seen to
  // leave it alone.
  uint16_t address = 0x99;
  // One below 'T', which is 0x54, so a near miss has to be turned down as well.
  bus.byte = 0x53;
  EXPECT_FALSE(CPowerSupplySN657095::IsPresent(&bus, &address));
  EXPECT_EQ(address, 0x99);
  EXPECT_EQ(bus.seen, (std::pair<uint16_t, uint8_t>{0x48, 0x00}));
  bus.byte = 'T';
  EXPECT_TRUE(CPowerSupplySN657095::IsPresent(&bus, &address));
  EXPECT_EQ(address, 0x48);
  bus.fails = true;
  // Started above zero so that a step down can be seen: the failed read takes it from 5 to 4.
  bus.CounterAdd(5);
  EXPECT_FALSE(CPowerSupplySN657095::IsPresent(&bus, &address));
  EXPECT_EQ(bus.CounterGet(), 4u);
}

// Outside the test because the hook below is a lambda without captures and cannot reach a local.
std::vector<uint32_t> tracedEvents;

TEST_F(PowerSupply, ChipProgrammingAndDevicePowerUpPostTheirTracePoints) {
  CPowerSupply& supply = Make(175);
  // Cleared first, since the vector outlives a single run of the test.
  tracedEvents.clear();
  boardTracePost = [](uint32_t event) { tracedEvents.push_back(event); };
  supply.Init();
  supply.TurnOnPower(0, kRailSensor);
  supply.TurnOffPower(0, kRailSensor);
  // Unhooked before the comparison, so that taking the board down afterwards adds nothing to the
  // record.
  boardTracePost = nullptr;
  // Programming the chips posts 438 and 439, powering the sensor up posts 436 and 437, and
  // powering it down adds nothing.
  EXPECT_EQ(tracedEvents, (std::vector<uint32_t>{438, 439, 436, 437}));
}

TEST_F(PowerSupply, Kq8xSettlesUnlessOnlyTheFuseGoesOnAndResetPowersItsCavrelCamera) {
  CPowerSupply& supply = Make(172);
  Register(supply, 3, kRailSensor);
  // Channel 3 with bit 5, the fuse, alone: no row, no module and no settling time. With the
  // sensor's bit added, 0x21, the module goes on and the five ticks follow.
  supply.TurnOnDevicePower(0x03000020);
  supply.WaitHWReady();
  EXPECT_EQ(rails_.Take(), "");
  supply.TurnOnDevicePower(0x03000021);
  supply.WaitHWReady();
  EXPECT_EQ(rails_.Take(), "D3.0+ w5");
  supply.TurnOnDevicePower(0x05000010);  // the photometer, whatever the channel
  supply.WaitHWReady();
  EXPECT_EQ(rails_.Take(), "30+ w5");
  supply.Reset();
  // Reset programs the chips first, which ends with row 30, and then powers channel 3. The plain
  // Init below leaves that camera alone, so its power comes from Reset.
  EXPECT_THAT(rails_.Take(), testing::EndsWith("30+ D3.0+ w5"));
  EXPECT_TRUE(supply.IsPowerOn(3, kRailAll));
  supply.Init();
  EXPECT_THAT(rails_.Take(), Not(HasSubstr("D3.0")));

  EXPECT_EQ(supply.ConvertPowerRailBitfields(4, kRailAll), 0x04000009u);
  EXPECT_EQ(supply.ConvertPowerRailBitfields(2, kRailActuator), 0x02000000u);
  const sPowerRailDescr* found = nullptr;
  EXPECT_TRUE(supply.GetPowerRail(3, kRailFuse, &found));
  EXPECT_FALSE(supply.GetPowerRail(2, kRailFuse, &found));
  EXPECT_TRUE(supply.GetPowerRail(5, kRailPhotometer, &found));
}

TEST_F(PowerSupply, ASharedActuatorSupplyStaysOnUntilItsLastCameraLetsGo) {
  vrm::CEnvironment::bDiagsImage = true;
  CPowerSupply& supply = Make(172);
  // The Wide and Tele actuators share row 57.
  for (uint32_t word : {0x00000004u, 0x01000004u}) {
    supply.TurnOnDevicePower(word);
  }
  supply.WaitHWReady();
  // Two commands settle for five ticks each, but the row is switched by the first alone. The first
  // power-down only lowers the count from 2 to 1, which leaves its one tick in the record and the
  // row high.
  EXPECT_EQ(rails_.Take(), "57+ w10");
  supply.TurnOffDevicePower(0x00000004);
  supply.WaitHWReady();
  EXPECT_EQ(rails_.Take(), "w1");
  EXPECT_TRUE(rails_.level[57]);
  supply.TurnOffDevicePower(0x01000004);
  supply.WaitHWReady();
  EXPECT_EQ(rails_.Take(), "57- w1");
}

TEST_F(PowerSupply, Kq8xSetsItsSuppliesByChannelAndFindsNoDacInTheReducedConfiguration) {
  CPowerSupply& supply = Make(172);
  supply.DbgLevelSet(10);
  EXPECT_TRUE(supply.MiscOutputSet(kOutputSecondAnalog, 0, 1, 4));
  EXPECT_TRUE(supply.MiscOutputSet(kOutputSecondAnalog, 0, 1, 1));
  EXPECT_TRUE(supply.MiscOutputSet(kOutputSecondAnalog, 0, 1, 0));
  EXPECT_TRUE(supply.MiscOutputSet(kOutputSecondAnalog, 0, 0, 0));
  EXPECT_TRUE(supply.MiscOutputSet(kOutputActuatorPreset, 0, 0, 0));
  // The channel picks the row: 4 goes to row 33, 1 to row 53 and 0 to row 35, whose two levels
  // follow the third argument.
  EXPECT_EQ(rails_.Take(), "33=2550 53=2550 35=2400 35=1950 57=2400");
  vrm::CNativeRig::LogTake();
  EXPECT_FALSE(supply.MiscOutputSet(kOutputSecondAnalog, 0, 1, 2));
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("ch (2) not supported"));
  // This board knows the DAC's outputs, so the failure is about a DAC that was not made, unlike
  // the unknown output 9 below, which is not supported at all.
  EXPECT_FALSE(supply.MiscOutputSet(kOutputDacPositive, 7000, 0, 0));
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("MiscOutputSet pVSPAD not initialized"));
  EXPECT_FALSE(supply.MiscOutputSet(static_cast<ePowerOutputSrc>(9), 0, 0, 0));
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("MiscOutputSet: 9 not supported"));
  EXPECT_EQ(supply.ManualConversionRead(0x12, 16), 1018u);
  EXPECT_EQ(supply.ManualConversionRead(0x12, 1), kNoConversion) << "no second PMU";
}

/// The bias DAC and projector supply chip at 0x40, as it reads when all is well.
std::vector<uint8_t>& OxtraChip(fakes::CFakeI2cBus& bus) {
  // The bus's own registers, returned by reference, so a test can change single bytes afterwards
  // and have the supply read them. The bus must outlive the reference.
  std::vector<uint8_t>& chip = bus.Slave(0x40);
  chip[0x00] = 0x37;
  chip[0x01] = 0x10;
  chip[0x1E] = 60;
  chip[0x23] = 0x01;
  chip[0x24] = 0x20;
  chip[0x25] = 0xFE;
  chip[0x53] = 0x44;
  chip[0x55] = 0x88;
  chip[0x1F] = 0x10;
  chip[0x26] = 0x01;
  chip[0x28] = 0xFF;
  return chip;
}

TEST_F(PowerSupply, Yq759KeepsItsDacLevelsAndAppliesThemAtEveryInit) {
  CPowerSupply& supply = Make(94);
  supply.DbgLevelSet(10);
  EXPECT_FALSE(supply.MiscOutputSet(kOutputDacPositive, 7000, 0, 0)) << "no DAC yet";
  fakes::CFakeI2cBus bus;
  OxtraChip(bus);
  // In place before Init, which is where the DAC is looked for; the request above had to fail
  // because bus 6 was still missing.
  configurator_->buses[6] = &bus;
  supply.Init();
  // The default level: 6800 mV is code 41 of 50 mV steps above 4750 mV.
  EXPECT_THAT(bus.Writes(),
              testing::Contains(fakes::CFakeI2cBus::sTransfer{false, 0x40, 0x1F, {41}}));
  EXPECT_TRUE(supply.MiscOutputSet(kOutputDacPositive, 7000, 0, 0));
  // After a loss of power the DAC starts again, and takes the level it was last given.
  bus.wire.clear();
  // 7000 mV is code 45, (7000 - 4750) / 50. The list of transfers was emptied just before, so the
  // match must come from this Reset, and the default 41 would not satisfy it.
  supply.Reset();
  EXPECT_THAT(bus.Writes(),
              testing::Contains(fakes::CFakeI2cBus::sTransfer{false, 0x40, 0x1F, {45}}));
  EXPECT_TRUE(supply.MiscOutputSet(kOutputSecondAnalog, 0, 0, 0)) << "the board has none";
  // A level the chip did not take is reported.
  bus.failWrites = {0x1F};
  EXPECT_FALSE(supply.MiscOutputSet(kOutputDacPositive, 7100, 0, 0));
  bus.failWrites.clear();

  std::vector<uint8_t>& chip = bus.Slave(0x40);
  chip[0x43] = chip[0x44] = chip[0x45] = 0;  // the DAC's reset cleared the faults
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(supply.ValidateConfig(), 0u);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_THAT(log, HasSubstr("OXTRA (0): FLT 0x43=0x0 0x44=0x0 0x45=0x0 CFG 0x1F="));
  EXPECT_THAT(log, Not(HasSubstr("Fault")));
  // The supply works with bus, a local of this test, so it is deleted while that bus still exists;
  // TearDown runs too late for that.
  delete configurator_;
  configurator_ = nullptr;
}

TEST_F(PowerSupply, Yq759ReportsTheProjectorSupplysFaultsAndAnyFailedRead) {
  CPowerSupply& supply = Make(94);
  // Without its bus the chip cannot be read, and that is reported as the same fault as a bad
  // reading.
  EXPECT_EQ(supply.ValidateConfig(), CPowerSupplyYq759::kOxtraFault);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("OXTRA I2C Missing!"));
  fakes::CFakeI2cBus bus;
  std::vector<uint8_t>& chip = OxtraChip(bus);
  configurator_->buses[6] = &bus;
  // 0x08 sets bit 3 alone, and 0x81 in the next register sets bits 0 and 7. Each set bit gets a
  // log line of its own.
  chip[0x44] = 0x08;
  chip[0x45] = 0x81;
  EXPECT_EQ(supply.ValidateConfig(), CPowerSupplyYq759::kOxtraFault);
  std::string log = vrm::CNativeRig::LogTake();
  EXPECT_THAT(log, HasSubstr("OXTRA Fault Decode 0x44 bit 3: VNEG_UV (Under-voltage)"));
  EXPECT_THAT(log, HasSubstr("OXTRA Fault Decode 0x45 bit 0: VNEG_PROG (VNEG_VAL > VNEG_MAX)"));
  EXPECT_THAT(log, HasSubstr("OXTRA Fault Decode 0x45 bit 7: VIO_OV (Over-voltage)"));
  EXPECT_THAT(log, Not(HasSubstr("FSM Fault")));
  // The fault registers are cleared, so what is reported next comes from the two bytes changed
  // below. Both messages are expected from one call, so the first finding does not end the check.
  chip[0x44] = chip[0x45] = 0;
  chip[0x55] = 0x80;
  chip[0x28] = 0xFE;
  EXPECT_EQ(supply.ValidateConfig(), CPowerSupplyYq759::kOxtraFault);
  log = vrm::CNativeRig::LogTake();
  EXPECT_THAT(log, HasSubstr("OXTRA FSM Fault!"));
  EXPECT_THAT(log, HasSubstr("OXTRA Config Fault!"));
  // The state block's read fails while the others work: the chip cannot be judged.
  chip[0x55] = 0x88;
  // Both bytes are good again, which leaves the failing read at 0x53 as the one possible cause of
  // the fault.
  chip[0x28] = 0xFF;
  bus.failReads = {0x53};
  EXPECT_EQ(supply.ValidateConfig(), CPowerSupplyYq759::kOxtraFault);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("OXTRA I2C error! (1)"));
  delete configurator_;
  configurator_ = nullptr;
}

TEST_F(PowerSupply, Kq8xMakesItsDacOnItsBusInTheFullConfiguration) {
  CPowerSupply& supply = Make(172, {{13, 2}});
  fakes::CFakeI2cBus bus;
  OxtraChip(bus);
  // Kq8x looks for its DAC on bus 10 where Yq759 uses bus 6, and does so with argument 13 at 2,
  // the full configuration.
  configurator_->buses[10] = &bus;
  supply.Init();
  // -19750 mV and 7300 mV: the negative code, then the positive one.
  EXPECT_THAT(bus.Writes(),
              testing::Contains(fakes::CFakeI2cBus::sTransfer{false, 0x40, 0x1F, {51}}));
  // Accepted only because Init made the DAC; in the reduced configuration a DAC output is refused.
  EXPECT_TRUE(supply.MiscOutputSet(kOutputDacNegative, -18250, 0, 0));
  delete configurator_;
  configurator_ = nullptr;
}

TEST_F(PowerSupply, Vq918SkipsDiscoveryAndTakesItsCameraDownWithTheChipInReset) {
  // Not Make, which would dereference the instance that is expected to be null here.
  MakeConfigurator(16, {{13, kNoOptics}});
  EXPECT_EQ(CPowerSupply::instance, nullptr) << "no chip on the ISP's buses";
  fakes::CFakeI2cBus bus;
  // The identity in register 0 is what makes IsAttached return a supply; the empty bus at the end
  // gives null.
  bus.Slave(CPowerSupplyNCP6904C::kAddress)[0] = CPowerSupplyNCP6904C::kIdentity;
  CPowerSupply* supply = CPowerSupplyVq918::IsAttached(&bus, "PowerSupplyDrvVq918", nullptr);
  ASSERT_NE(supply, nullptr);
  configurator_->SupplySet(supply);
  EXPECT_EQ(CPowerSupply::instance, supply);
  EXPECT_TRUE(supply->SkipDeviceDiscovery());
  Register(*supply, 2, kRailSensor);
  EXPECT_FALSE(supply->IsPowerOn(2, kRailSensor)) << "registering leaves the rail off";
  // Channel 2 in the top byte and bit 0 below it: asking for every rail leaves the sensor's, the
  // one this camera has.
  EXPECT_EQ(supply->ConvertPowerRailBitfields(2, kRailAll), 0x02000001u);
  const sPowerRailDescr* found = nullptr;
  EXPECT_TRUE(supply->GetPowerRail(2, kRailSensor, &found));
  EXPECT_FALSE(supply->GetPowerRail(0, kRailSensor, &found));

  supply->TurnOnPower(2, kRailAll);
  // The record and the bus are emptied after the power-up, so the checks below see the power-down
  // alone.
  rails_.Take();
  bus.wire.clear();
  // Naming one rail takes the camera down over the bus with ten ticks of waiting and switches no
  // row. Only the request for every rail also drives row 0, the reset line, low, and does so
  // first.
  supply->TurnOffPower(2, kRailSensor);
  EXPECT_EQ(rails_.Take(), "w10") << "the reset line stays";
  EXPECT_FALSE(bus.Writes().empty());
  supply->TurnOffPower(2, kRailAll);
  EXPECT_THAT(rails_.Take(), testing::StartsWith("0-"));

  fakes::CFakeI2cBus empty;
  EXPECT_EQ(CPowerSupplyVq918::IsAttached(&empty, "PowerSupplyDrvVq918", nullptr), nullptr);
}

}  // namespace
}  // namespace irisk
