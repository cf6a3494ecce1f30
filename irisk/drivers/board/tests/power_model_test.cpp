// A board's power supply against the simulator's camera PMU on its SPMI bus, with the PMU's own
// GPIO driver: what the chip records of its pins, voltages, clocks and slots is the bring-up as
// the board's wiring and the power sequence give it.

#include <gmock/gmock.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "irisk/abi/soc_spmi.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/board/CGPIODriverHarroPMU.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/CSystemConfiguratorWexa.h"
#include "irisk/drivers/board/tests/board_fixture.h"
#include "irisk/drivers/buses/CSpmiControllerWexa.h"
#include "rtxc/native/interrupts.h"
#include "rtxc/rtxc.h"
#include "sim/core/ram.h"
#include "sim/devices/buses/i2c_register_chip.h"
#include "sim/devices/harro/harro_pmu.h"
#include "sim/devices/isp/isp_hardware.h"
#include "sim/devices/isp_spmi/isp_spmi.h"
#include "sim/native/native_machine.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using board_testing::CBootInfo;
using board_testing::kNoOptics;
using testing::ElementsAre;

constexpr uint64_t kCsr = 0xF140'0000;
constexpr uint64_t kSpmiBus = 0xF141'0000;
constexpr int kSpmiLine = 29;
constexpr uint64_t kTopLevel = 0x2'2B80'0000;
constexpr uint8_t kTrim = 4;  // a trim with the boards' conditional supplies

class PowerOnTheModel : public testing::Test {
 protected:
  PowerOnTheModel() {
    fixture_ = this;
    isp_.Map();
    machine_.bus.Map(0x2'2BAE'4000, 0x8000, pins_);  // the ISP's timers and pins
    machine_.bus.Map(0x2'2BAF'0000, 0x4000, smb_);
    machine_.bus.Map(0x2'2BC1'0000, 0x10000, lpdp_);
    machine_.bus.Map(0x2'2BD0'0000, 0x100000, high_);
    machine_.bus.Map(0x2'2BF0'0000, 0xC000, dpe_);  // which the tunables enable
    machine_.bus.Map(kCsr, sim::IspSpmi::kCsrBytes, csr_);
    machine_.bus.Map(kSpmiBus, sim::IspSpmi::kBytes, spmi_bus_);
    spmi_bus_.Attach(sim::HarroPmu::kSlave, pmu_);
    pmu_.raise_vector = [this](unsigned vector) {
      spmi_bus_.RaiseSlaveVector(sim::HarroPmu::kSlave, vector);
    };
    spmi_bus_.interrupt.OnChange([this](bool) { UpdateIrq(); });
    base::port::Store<uint32_t>(kTopLevel + 0x0F0, 0x8000'0002);  // 6 MHz, as the firmware sets
    rtxc::native::UseMachine(TakeIrq);
    tick_.Start(sim::kMillisecond);
  }
  ~PowerOnTheModel() override {
    delete configurator_;
    delete harro_;
    delete spmi_;
    rtxc::native::UseMachine(nullptr);
    fixture_ = nullptr;
  }

  /// The board's configurator, and its camera PMU brought up through its own driver.
  CPowerSupply& Make(uint32_t board) {
    CBootInfo::Set(board, {{13, kNoOptics}});
    configurator_ = new CSystemConfiguratorWexa("SysConfigurator", nullptr, false);
    if (board == 94) {
      // The board holds the chip in reset with ISP pin 13 until its PMU driver lets it go.
      constexpr base::Register32 kPin13{0x4024};
      pins_.OnWrite(kPin13, [this, kPin13](uint64_t value) {
        pins_.Word(kPin13) = static_cast<uint32_t>(value);
        pmu_.SetReset((value & 1) != 0);
      });
    } else {
      pmu_.SetReset(true);
    }
    spmi_ =
        new CSpmiControllerWexa("Spmi00", vrm::CRoot::Instance(), kCsr, kSpmiBus, kSpmiLine, 20);
    // Each board family has the PMU driver class of its own.
    vrm::CObject* root = vrm::CRoot::Instance();
    if (board == 7) {
      harro_ = new CGPIODriverHarroPMUVq57x("GPIODrvPMU", root, spmi_);
    } else if (board == 172) {
      harro_ = new CGPIODriverHarroPMU1("GPIODrvPMU1", root, spmi_);
    } else if (board == 94) {
      harro_ = new CGPIODriverHarroPMUYq759("GPIODrvPMU", root, spmi_);
    } else {
      harro_ = new CGPIODriverHarroPMU("GPIODrvPMU", root, spmi_);
    }
    EXPECT_EQ(harro_->Init(), 0);
    EXPECT_TRUE(pmu_.IsActive());
    vrm::CNativeRig::LogTake();
    return *CPowerSupply::instance;
  }

  /// The chip's record since the last call, without the times.
  std::vector<std::string> Changes() {
    std::vector<std::string> texts;
    for (size_t n = seen_; n < pmu_.changes().size(); ++n) {
      texts.push_back(pmu_.changes()[n].Text());
    }
    seen_ = pmu_.changes().size();
    return texts;
  }

  void UpdateIrq() { machine_.irq.Set(tick_due_ || spmi_bus_.interrupt.IsRaised()); }

  static void* TakeIrq(void* frame) {
    PowerOnTheModel& test = *fixture_;
    if (std::exchange(test.tick_due_, false)) {
      KS_ISRtick();
    }
    if (test.spmi_bus_.interrupt.IsRaised() && test.rig_.IsUnmasked(kSpmiLine)) {
      test.rig_.Interrupt(kSpmiLine);
    }
    test.UpdateIrq();
    return frame;
  }

  static inline PowerOnTheModel* fixture_ = nullptr;
  sim::NativeMachine machine_;
  sim::IspHardware isp_{machine_.clock, machine_.bus};
  sim::RegisterFile pins_;
  sim::RegisterFile smb_;
  sim::RegisterFile lpdp_;
  sim::RegisterFile high_;  // the blocks above the receivers
  sim::RegisterFile dpe_;
  sim::RegisterFile csr_;
  sim::IspSpmi spmi_bus_{machine_.clock, 0, csr_};
  sim::HarroPmu pmu_{machine_.clock, sim::HarroPmu::kB0, kTrim};
  bool tick_due_ = false;
  sim::Timer tick_{machine_.clock, [this] {
                     tick_due_ = true;
                     UpdateIrq();
                     tick_.StartAt(tick_.deadline() + sim::kMillisecond);
                   }};
  vrm::CNativeRig rig_;
  CSystemConfiguratorWexa* configurator_ = nullptr;
  CSpmiControllerWexa* spmi_ = nullptr;
  CGPIODriverHarro* harro_ = nullptr;
  size_t seen_ = 0;
};

// Board Wq218's rows on its PMU: 4-7 the clock outputs 0-3, 21-26 and 28-30 the outputs 17-22
// and 24-26. The PMU's GPIOs 4 to 16 are inputs until a driver configures them, so the rows on
// them leave no record here.
TEST_F(PowerOnTheModel, Wq218ProgramsItsPmuAndBringsItsRailsUpInTheBoardsOrder) {
  CPowerSupply& supply = Make(175);
  Changes();
  supply.Init();
  EXPECT_THAT(Changes(), ElementsAre("output 21 2920 mV", "output 22 1950 mV", "output 24 1950 mV",
                                     "clock 0 0x08", "clock 1 0x08", "clock 2 0x09", "clock 3 0x09",
                                     "pin 17 on", "pin 20 on", "pin 19 on", "pin 18 on"));
  const auto& changes = pmu_.changes();
  const sim::Time settle = changes.back().time - changes[changes.size() - 2].time;
  EXPECT_GE(settle, sim::kMillisecond) << "a tick before the Cavrel camera's analog supply";

  // The bring-up: what Init left on is shared or already so, and records nothing again.
  supply.TurnOnAllRail();
  EXPECT_THAT(Changes(), ElementsAre("pin 24 on", "pin 0 on", "pin 1 on", "pin 3 on", "pin 22 on",
                                     "pin 26 on", "pin 25 on", "pin 21 on", "pin 2 on"));
}

// Board Vq57x's rows on its PMU: 6 and 7 the clock outputs 0 and 1, 15-21 the outputs 17, 21,
// 22, 24, 25, 26 and 28. Output 22 starts at 1200 mV, so setting that records nothing.
TEST_F(PowerOnTheModel, Vq57xRampsItsRearCamerasSupplyAfterItsOtherRails) {
  CPowerSupply& supply = Make(7);
  Changes();
  supply.Init();
  std::vector<std::string> expected = {
      "clock 0 0x08",      "clock 1 0x08",      "output 17 1400 mV", "output 21 2900 mV",
      "output 26 1250 mV", "output 24 2850 mV", "output 25 1215 mV", "pin 17 on",
      "pin 21 on",         "pin 26 on",         "pin 22 on"};
  for (int millivolts = 1250; millivolts <= 2600; millivolts += 50) {
    expected.push_back("output 22 " + std::to_string(millivolts) + " mV");
  }
  EXPECT_EQ(Changes(), expected);

  // Down in the reverse order, and the ramped supply back at its resting level.
  supply.TurnOffPower(0, kRailAll);
  EXPECT_THAT(Changes(),
              ElementsAre("pin 22 off", "pin 26 off", "pin 21 off", "output 22 1200 mV"));
}

// Board Yq759's rows 19-30 on its PMU's outputs 17-28, and rows 11, 16 and 18 on its GPIOs 4, 12
// and 15, whose power slots are set. Row 30, the I/O supply, is already on from the PMU driver's
// own bring-up.
TEST_F(PowerOnTheModel, Yq759SetsItsVoltagesAndPowerSlotsBeforeItsRegulator) {
  CPowerSupply& supply = Make(94);
  Changes();
  supply.Init();
  EXPECT_THAT(Changes(),
              ElementsAre("output 17 1400 mV", "pin 17 on", "output 25 1200 mV",
                          "output 26 1200 mV", "output 22 2850 mV", "output 23 2850 mV",
                          "output 24 2850 mV", "output 20 3000 mV", "output 19 3000 mV",
                          "output 21 3300 mV", "output 18 3300 mV", "pin 4 slot 1", "pin 12 slot 2",
                          "pin 12 slot 1", "pin 15 slot 1", "pin 18 on"));
}

// Board Kq8x in its reduced configuration, with one PMU: rows 28-31, 33, 35 and 37 on outputs 17
// to 26, and rows 49 and 53 on outputs 23 and 21. Its power slots 0 are where the chip starts.
TEST_F(PowerOnTheModel, Kq8xSetsItsSuppliesOnItsOnePmuInTheReducedConfiguration) {
  CPowerSupply& supply = Make(172);
  Changes();
  supply.Init();
  EXPECT_THAT(Changes(),
              ElementsAre("output 19 3000 mV", "output 22 1950 mV", "output 24 1950 mV",
                          "output 26 1200 mV", "output 21 1950 mV", "output 23 3300 mV",
                          "pin 18 on", "pin 17 on", "pin 20 on", "pin 23 on", "pin 19 on"));
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

// The configurator itself on board 172: the host's SPMI block names bus 0, on which it finds the
// PMU, takes it over through the board's PMU driver and makes the I2C controller of bridge channel
// 5 (SIB 1) for the B0 chip; a transfer through that bus reaches a chip on the PMU's SIB 1.
TEST_F(PowerOnTheModel, TheConfiguratorMakesTheKq8xPmuDriverAndItsBridgeChannel) {
  constexpr uint64_t kBlock = 0xF100'0000;
  sim::Ram block{kBlock, 0x1000};
  machine_.bus.Map(block);
  const sSocSpmiBlock spmi = {.csrBase = static_cast<uint32_t>(kCsr),
                              .reserved = 0,
                              .busBase = {static_cast<uint32_t>(kSpmiBus), 0, 0}};
  std::memcpy(block.data(), &spmi, sizeof spmi);
  sim::I2cRegisterChip chip{2, 0x100};
  pmu_.bridge(1).Attach(0x50, chip);
  // The chip is already running, as after a warm start: its board's driver finds it powered.
  pmu_.SetReset(true);
  {
    CSpmiControllerWexa boot("Boot", vrm::CRoot::Instance(), kCsr, kSpmiBus, kSpmiLine, 20);
    CGPIODriverHarro early("Early", vrm::CRoot::Instance(), &boot);
    ASSERT_EQ(early.Initialize(false), 0);
  }
  CBootInfo::Set(172, {{13, kNoOptics}, {15, static_cast<uint32_t>(kBlock)}});
  configurator_ = new CSystemConfiguratorWexa("SysConfigurator", nullptr, false);

  ASSERT_NE(CGPIODriverHarroPMU1::Instance(), nullptr);
  EXPECT_EQ(configurator_->GpioConfigGet().driver[1], CGPIODriverHarroPMU1::Instance());
  EXPECT_TRUE(pmu_.IsActive());
  CSMBusController* bus = configurator_->SMBInstanceGet(5);
  ASSERT_NE(bus, nullptr);
  EXPECT_STREQ(bus->Name(), "SysConfiguratorSmb05");
  const uint8_t reg[2] = {0x00, 0x21};
  const uint8_t value = 0xA7;
  EXPECT_EQ(bus->Write(0x50, reg, 2, &value, 1, CIOController::kDefaultTimeout), 0u);
  EXPECT_EQ(chip.registers[0x21], 0xA7);
  uint8_t back = 0;
  EXPECT_EQ(bus->Read(0x50, reg, 2, &back, 1, CIOController::kDefaultTimeout), 0u);
  EXPECT_EQ(back, 0xA7);
}

}  // namespace
}  // namespace irisk
