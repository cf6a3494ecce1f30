// The bus controllers against the simulator's models of their blocks, with the kernel's tick and
// the controllers' lines taken from the models' clock, as on the chip.

#include <gmock/gmock.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "irisk/bases/CSMBusController.h"
#include "irisk/board.h"
#include "irisk/drivers/board/CCD3710.h"
#include "irisk/drivers/board/CGPIODrivers.h"
#include "irisk/drivers/board/CPowerSupplyNCP6904C.h"
#include "irisk/drivers/buses/CSMBusControllerHarroBridge.h"
#include "irisk/drivers/buses/CSpmiControllerWexa.h"
#include "irisk/drivers/buses/tests/on_the_models.h"
#include "rtxc/native/interrupts.h"
#include "rtxc/rtxc.h"
#include "sim/devices/buses/i2c_register_chip.h"
#include "sim/devices/camera_power/power_chip.h"
#include "sim/devices/harro/harro_pmu.h"
#include "sim/devices/isp_smb/smb_master.h"
#include "sim/devices/isp_spmi/isp_spmi.h"
#include "sim/native/native_machine.h"
#include "vrm/core/CRoot.h"
#include "vrm/pools/CRTOSObjectPool.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

// Drives the SPMI, SMB and Harro bridge controllers, and the board drivers that sit on them,
// against bus and chip models that share a simulated clock. Register accesses reach the models
// through the machine's bus map, and SPMI interrupts return on the line given to Route. A test
// acts on a driver and then looks at the far end: chip registers, pin levels, millivolts or the
// words taken from a FIFO. The fixtures stack up: the power chips join the sensor on the SMB bus,
// and the Harro fixture puts the bridge over SPMI onto the PMU's model.
constexpr uint64_t kCsr = 0xF140'0000;
constexpr uint64_t kBus = 0xF141'0000;
constexpr int kSpmiLine = 29;
constexpr uint16_t kPmu = 9;
constexpr uint16_t kAbsent = 5;
constexpr uint32_t kTicks = 10;

// Maps the model's two register blocks at the addresses that the driver is given and routes its
// interrupt before the driver is built, so the driver has a complete block from its first access.
// One slave is attached at 9; nothing answers at 5.
class SpmiOnTheModel : public OnTheModels {
 protected:
  SpmiOnTheModel() {
    machine_.bus.Map(kCsr, sim::IspSpmi::kCsrBytes, csr_);
    machine_.bus.Map(kBus, sim::IspSpmi::kBytes, bus_);
    bus_.Attach(kPmu, pmu_);
    pmu_.registers[0x0000] = 0xC9;  // the revision code of a B0 chip
    Route(bus_.interrupt, kSpmiLine);
    spmi_ = new CSpmiControllerWexa("Spmi00", vrm::CRoot::Instance(), kCsr, kBus, kSpmiLine, 20);
  }
  ~SpmiOnTheModel() override { delete spmi_; }

  uint32_t Read16(uint16_t slave, uint16_t reg, uint8_t* data, uint64_t length) {
    const uint8_t address[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
    return spmi_->Read(slave, address, 2, data, length, kTicks);
  }

  sim::RegisterFile csr_;
  // Declared after csr_ because it is built on that register file.
  sim::IspSpmi bus_{machine_.clock, 0, csr_};
  sim::SpmiSlave pmu_;
  CSpmiControllerWexa* spmi_ = nullptr;
};

TEST_F(SpmiOnTheModel, ReadsTheRevisionAndASilentSlaveTimesOutWithoutHarmingTheNextRead) {
  EXPECT_TRUE(spmi_->SpmiHwOK());
  uint8_t revision = 0;
  EXPECT_EQ(Read16(kPmu, 0x0000, &revision, 1), 0u);
  EXPECT_EQ(revision, 0xC9);

  uint8_t byte = 0;
  // Result 2 is a wait that ran out, and the model counts one fault for the request that nobody
  // answered.
  EXPECT_EQ(Read16(kAbsent, 0x0103, &byte, 1), 2u) << "no answer comes";
  EXPECT_EQ(bus_.faults(), 1u);

  // Cleared so that the 0xC9 below can only come from the second read.
  revision = 0;
  EXPECT_EQ(Read16(kPmu, 0x0000, &revision, 1), 0u);
  EXPECT_EQ(revision, 0xC9);
}

TEST_F(SpmiOnTheModel, LongTransfersCrossTheBusInOrder) {
  // 40 bytes at a two-byte address go as five requests of eight, and come back the same.
  uint8_t written[40];
  for (uint8_t i = 0; i < sizeof written; ++i) {
    // The step of 7 is odd, so the 40 values all differ modulo 256 and a swapped or repeated piece
    // would show.
    written[i] = static_cast<uint8_t>(i * 7 + 3);
  }
  const uint8_t address[2] = {0x61, 0x00};
  EXPECT_EQ(spmi_->Write(kPmu, address, 2, written, sizeof written, kTicks), 0u);
  EXPECT_THAT(std::vector<uint8_t>(pmu_.registers.begin() + 0x6100,
                                   pmu_.registers.begin() + 0x6100 + sizeof written),
              testing::ElementsAreArray(written));
  uint8_t back[40] = {};
  EXPECT_EQ(Read16(kPmu, 0x6100, back, sizeof back), 0u);
  EXPECT_THAT(back, testing::ElementsAreArray(written));

  // 512 bytes are 64 requests, the most that one transfer takes: 63 answers wait silently.
  std::vector<uint8_t> many(512);
  for (size_t i = 0; i < many.size(); ++i) {
    pmu_.registers[0x7000 + i] = static_cast<uint8_t>(i * 13);
  }
  EXPECT_EQ(Read16(kPmu, 0x7000, many.data(), many.size()), 0u);
  EXPECT_TRUE(std::equal(many.begin(), many.end(), pmu_.registers.begin() + 0x7000));

  // A one-byte write to register 0 below 0x80 is a register-0 write; the slave sees it whole.
  const uint8_t zero = 0;
  const uint8_t value = 0x5A;
  EXPECT_EQ(spmi_->Write(kPmu, &zero, 1, &value, 1, kTicks), 0u);
  EXPECT_EQ(pmu_.registers[0], 0x5A);
}

constexpr uint8_t kSensor = 0x36;
constexpr uint8_t kNobody = 0x50;

// Adds a sensor at 0x36 to the SMB master's model. Address 0x50 stays empty on this bus, so the
// tests use it for transfers that nobody acknowledges.
class SmbusOnTheModel : public SmbOnTheModel {
 protected:
  SmbusOnTheModel() { master_.Attach(kSensor, sensor_); }

  /// Leaves NACK latched in the status, as a transfer that went wrong before a reset would.
  void LeaveANack() {
    delivering = false;
    // The shift binds first: 0x50 << 1 is 0xA0, and with START (0x100) and STOP (0x200) the word
    // is 0x3A0.
    base::port::Store<uint32_t>(kSmb + 0x00, 0x300 | kNobody << 1);  // START and STOP
    machine_.Advance(sim::kMillisecond);
    ASSERT_NE(base::port::Load<uint32_t>(kSmb + 0x14) & (1u << 21), 0u);
    delivering = true;
  }

  sim::I2cRegisterChip sensor_{2};
};

// The recovery's general call goes to address 0, where no chip answers, so it ends in a NACK. When
// the recovery itself sees that NACK (the handler held back), it logs the unrecoverable line and
// clears hardware OK; the end of the reset takes hardware OK from SCL again, which is high.
TEST_F(SmbusOnTheModel, AResetAfterANackKeepsHardwareOkWhileNoChipAnswersTheGeneralCall) {
  for (const bool handled : {true, false}) {
    LeaveANack();
    vrm::CNativeRig::LogTake();
    delivering = handled;
    EXPECT_EQ(smb_->Reset(), 0);
    delivering = true;
    const std::string log = vrm::CNativeRig::LogTake();
    EXPECT_THAT(log, testing::HasSubstr("SMB Controller Error"));
    EXPECT_EQ(log.find("Unrecoverable") != std::string::npos, !handled) << log;
    EXPECT_EQ(master_.words_taken().back(), 0x100u) << "the general call, unacknowledged";
    EXPECT_TRUE(smb_->SmbHwOK());

    const uint8_t reg[2] = {0x01, 0x00};
    // The value differs between the two passes, so the second write can't pass on what the first
    // left in the sensor.
    const uint8_t value = handled ? 0xA5 : 0x5A;
    EXPECT_EQ(smb_->Write(kSensor, reg, 2, &value, 1, CIOController::kDefaultTimeout), 0u);
    EXPECT_EQ(sensor_.registers[0x0100], value);
  }
}

TEST_F(SmbusOnTheModel, SclHeldLowFailsTheResetAndClearsHardwareOk) {
  master_.scl_held_low = true;
  // Reset reports the line with 1 and success with 0. The second reset shows that the failure is
  // not permanent: once SCL is released, hardware OK comes back.
  EXPECT_EQ(smb_->Reset(), 1);
  EXPECT_FALSE(smb_->SmbHwOK());
  master_.scl_held_low = false;
  EXPECT_EQ(smb_->Reset(), 0);
  EXPECT_TRUE(smb_->SmbHwOK());
}

// The words that the master takes from its FIFO, as the chip's bus sees them, and what the chip
// keeps of them.
TEST_F(SmbusOnTheModel, WriteThenReadPutTheExactWordsOnTheBus) {
  const size_t before = master_.words_taken().size();
  const uint8_t reg[2] = {0x01, 0x00};
  const uint8_t value[2] = {0xAB, 0xCD};
  EXPECT_EQ(smb_->Write(kSensor, reg, 2, value, 2, CIOController::kDefaultTimeout), 0u);
  uint8_t data[2] = {};
  EXPECT_EQ(smb_->Read(kSensor, reg, 2, data, 2, CIOController::kDefaultTimeout), 0u);
  const std::vector<uint32_t> words(master_.words_taken().begin() + before,
                                    master_.words_taken().end());
  // 0x16C is START with 0x36 << 1, and 0x2CD is STOP with the last data byte. The read sends the
  // register address without a STOP, starts again with the read bit in 0x16D, and then asks for
  // two bytes and a STOP with 0x602.
  EXPECT_THAT(words, testing::ElementsAre(0x16C, 0x01, 0x00, 0xAB, 0x2CD,  // the write
                                          0x16C, 0x01, 0x00, 0x16D, 0x602));
  EXPECT_EQ(sensor_.registers[0x0100], 0xAB);
  EXPECT_EQ(sensor_.registers[0x0101], 0xCD);
  EXPECT_THAT(data, testing::ElementsAre(0xAB, 0xCD));
  EXPECT_EQ(smb_->CounterGet(), 0u);
}

TEST_F(SmbusOnTheModel, OneNackIsRetriedAndAnAbsentAddressFails) {
  sensor_.starts_to_refuse = 1;
  const uint8_t reg[2] = {0x30, 0x00};
  const uint8_t value = 0x5A;
  EXPECT_EQ(smb_->Write(kSensor, reg, 2, &value, 1, CIOController::kDefaultTimeout), 0u);
  // The write succeeded, so the refused start shows only in this counter, which counts failed
  // attempts rather than failed transfers.
  EXPECT_EQ(smb_->CounterGet(), 1u);
  EXPECT_EQ(sensor_.registers[0x3000], 0x5A);

  // The failed read must leave this byte alone: it is written to the sensor at the end and
  // expected there as 0x77.
  uint8_t data = 0x77;
  EXPECT_EQ(smb_->Read(kNobody, reg, 2, &data, 1, CIOController::kDefaultTimeout), 1u);
  EXPECT_EQ(smb_->Write(kNobody, reg, 2, &data, 1, CIOController::kDefaultTimeout), 1u);
  // The refused start gave 1, the read is tried once and the write five times: 1 + 1 + 5 = 7.
  EXPECT_EQ(smb_->CounterGet(), 7u);  // and one read and five write attempts
  EXPECT_EQ(smb_->Write(kSensor, reg, 2, &data, 1, CIOController::kDefaultTimeout), 0u);
  EXPECT_EQ(sensor_.registers[0x3000], 0x77);
}

// 30 writes of a 2-byte register and one byte take 4 entries each: 120 fill the FIFO exactly.
TEST_F(SmbusOnTheModel, ABatchOf120EntriesGoesOutInOrderAnd121AreRefusedWhole) {
  const size_t before = master_.words_taken().size();
  for (uint32_t i = 0; i < 29; ++i) {
    EXPECT_EQ(smb_->EnqueueQuickWrite(kSensor, 0x1000 + i, 2, 0xA0 + i, 1, 0), 0u);
  }
  const uint8_t reg[2] = {0x20, 0x00};
  const uint8_t two[2] = {1, 2};
  EXPECT_EQ(smb_->EnqueueWrite(kSensor, reg, 2, two, 2, 0), 0u);  // 5 entries: 121
  // 29 x 4 + 5 = 121 entries, one more than fit. The batch is refused as a whole, because a part
  // of it on the bus would leave the sensor half configured.
  EXPECT_EQ(smb_->Trigger(false, kI2CUpdateNone, 0), 3u);
  EXPECT_EQ(smb_->Trigger(false, kI2CUpdateNone, 0), 0u);  // nothing of it was kept
  // Gives a word that was queued by mistake time to reach the bus before the count is compared.
  vrm::os::TaskDelay(10);
  EXPECT_EQ(master_.words_taken().size(), before);

  for (uint32_t i = 0; i < 30; ++i) {
    EXPECT_EQ(smb_->EnqueueQuickWrite(kSensor, 0x1000 + i, 2, 0xA0 + i, 1, 0), 0u);
  }
  const vrm::Semaphore done = vrm::CSemaphorePool::instance->Acquire();
  EXPECT_EQ(smb_->Trigger(false, kI2CUpdateExposure, done), 0u);
  EXPECT_TRUE(vrm::os::SemaphoreWait(done, 100));
  vrm::CSemaphorePool::instance->Return(done);
  const std::vector<uint32_t>& words = master_.words_taken();
  // An ASSERT, since the loop below would index past the end if words were missing.
  ASSERT_EQ(words.size(), before + 120);
  for (uint32_t i = 0; i < 30; ++i) {
    const auto at = words.begin() + static_cast<ptrdiff_t>(before + 4 * i);
    // Register 0x1000 + i goes as 0x10 and i, and the data byte carries the STOP: for i = 29 the
    // last word is 0x200 + 0xA0 + 29 = 0x2BD.
    EXPECT_THAT(std::vector<uint32_t>(at, at + 4), testing::ElementsAre(0x16C, 0x10, i, 0x2A0 + i))
        << "write " << i;
    EXPECT_EQ(sensor_.registers[0x1000 + i], 0xA0 + i);
  }
  EXPECT_EQ(smb_->CounterGet(), 0u);
}

// The Harro's GPIO driver and its I2C bridges, over the SPMI driver, on the PMU's model.
/// The camera modules' small power chips on one of the ISP's buses.
class ChipsOnTheModel : public SmbusOnTheModel {
 protected:
  ChipsOnTheModel() {
    master_.Attach(sim::Quib::kAddress, quib_.chip);
    master_.Attach(sim::Ncp6904c::kAddress, pmic_.chip);
    master_.Attach(sim::Cd3710::kAddress, dac_.chip);
  }

  /// The board class that gives the power IC's rail bitfields.
  class CPmicBoard final : public CPowerSupplyNCP6904C {
   public:
    CPmicBoard(CSMBusController* bus)
        : CPowerSupplyNCP6904C("PowerSupplyDrv", vrm::CRoot::Instance(), bus, kAddress) {}
    // Ignores the rail, so the result carries only the channel: channel 2 gives 2 << kChannelShift
    // for whichever rail is asked.
    uint32_t ConvertPowerRailBitfields(uint32_t channel, ePowerRail) override {
      return channel << kChannelShift;
    }
  };

  sim::Quib quib_;
  sim::Ncp6904c pmic_;
  sim::Cd3710 dac_;
};

TEST_F(ChipsOnTheModel, TheExpanderStartsAndItsBuckTakesAVoltage) {
  CGPIODriverQuib quib("GPIODrvQuib", vrm::CRoot::Instance(), smb_);
  EXPECT_EQ(quib.Initialize(false), 0);
  EXPECT_FALSE(quib_.PinLevel());
  // The board drivers' setters return 1 for success, whereas Initialize returns 0.
  EXPECT_EQ(quib.GpioSet(0, true), 1);
  EXPECT_TRUE(quib_.PinLevel());
  EXPECT_EQ(quib.GpioRead(0), 1);
  EXPECT_EQ(quib.SetVoltage(0, 1800), 1);
  vrm::os::TaskDelay(2);  // the queued write goes out
  EXPECT_DOUBLE_EQ(quib_.BuckMillivolts(), 1800);
  EXPECT_FLOAT_EQ(quib.GetOutputs(0, false), 1800.0f);
}

TEST_F(ChipsOnTheModel, TheDacsOutputsGiveTheLevelsAsked) {
  CCD3710 dac("VSPAD", vrm::CRoot::Instance(), smb_);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), testing::HasSubstr("CD3710 OXTRA VSPAD 3710"));
  EXPECT_EQ(dac.SetVoutLevel(CCD3710::kPositiveOutput, 7300), 1);
  // The negative output starts at -16250 mV and falls by 20 mV a code, so -19750 is code 3500 / 20
  // = 175 and is met exactly.
  EXPECT_EQ(dac.SetVoutLevel(CCD3710::kNegativeOutput, -19750), 1);
  EXPECT_DOUBLE_EQ(dac_.PositiveMillivolts(), 7300);
  EXPECT_DOUBLE_EQ(dac_.NegativeMillivolts(), -19750);
  // Beyond its largest code an output stays at the largest.
  EXPECT_EQ(dac.SetVoutLevel(CCD3710::kNegativeOutput, -40000), 1);
  EXPECT_DOUBLE_EQ(dac_.NegativeMillivolts(), -16250 - 20.0 * sim::Cd3710::kMaxNegativeCode);
}

TEST_F(ChipsOnTheModel, ThePowerIcSwitchesItsRailsAndClock) {
  uint16_t variant = 0;
  // The static probe needs only the bus, so it can run before a driver object exists.
  EXPECT_TRUE(CPowerSupplyNCP6904C::IsAttached(smb_, "PowerSupplyDrv", &variant, nullptr));
  CPmicBoard pmic(smb_);
  EXPECT_TRUE(pmic.TurnOnPower(2, kRailAll));
  EXPECT_TRUE(pmic_.LdoOn(1));
  EXPECT_TRUE(pmic_.LdoOn(2));
  EXPECT_TRUE(pmic_.LdoOn(4));
  // Turning the power on starts the clock too, at 12 MHz. ClockFrequencySet then changes it while
  // it runs and returns the new rate, and turning the power off stops it.
  EXPECT_EQ(pmic_.ClockHz(), 12000000u);
  EXPECT_EQ(pmic.ClockFrequencySet(2, 24000000), 24000000u);
  EXPECT_EQ(pmic_.ClockHz(), 24000000u);
  EXPECT_TRUE(pmic.TurnOffPower(2, kRailAll));
  EXPECT_FALSE(pmic_.LdoOn(1));
  EXPECT_EQ(pmic_.ClockHz(), 0u);
}

// OnTheModels is already a fixture, so the parameter comes from WithParamInterface; TestWithParam
// would bring in a second testing::Test base. The parameter is the revision code that the PMU's
// model is built with, and MakeBridge picks the matching controller by it.
class HarroOnTheModel : public OnTheModels, public testing::WithParamInterface<uint8_t> {
 protected:
  static constexpr uint32_t kSib = 1;
  static constexpr uint8_t kEeprom = 0x50;

  HarroOnTheModel() {
    machine_.bus.Map(kCsr, sim::IspSpmi::kCsrBytes, csr_);
    machine_.bus.Map(kBus, sim::IspSpmi::kBytes, bus_);
    bus_.Attach(sim::HarroPmu::kSlave, pmu_);
    // The PMU has no interrupt line of its own here: its vectors travel over the SPMI bus as slave
    // vectors and reach the driver on the bus's line.
    pmu_.raise_vector = [this](unsigned vector) {
      bus_.RaiseSlaveVector(sim::HarroPmu::kSlave, vector);
    };
    pmu_.bridge(kSib).Attach(kEeprom, eeprom_);
    Route(bus_.interrupt, kSpmiLine);
    spmi_ = new CSpmiControllerWexa("Spmi00", vrm::CRoot::Instance(), kCsr, kBus, kSpmiLine, 20);
    harro_ = new CGPIODriverHarro("GPIODrvPMU", vrm::CRoot::Instance(), spmi_);
    pmu_.SetReset(true);  // what the board's reset row does
  }
  // The bridge and the GPIO driver were built on spmi_, so it goes last. Tests that don't call
  // MakeBridge leave bridge_ null, which delete accepts.
  ~HarroOnTheModel() override {
    delete bridge_;
    delete harro_;
    delete spmi_;
  }
  bool B0() const { return GetParam() == sim::HarroPmu::kB0; }

  // Separate from the constructor because the tests first bring the PMU up with
  // harro_->Initialize. The set-up waits for the task's first reset, since a reset lets go of the
  // interrupt vectors that the set-up takes.
  void MakeBridge() {
    if (B0()) {
      bridge_ =
          new CSMBusControllerHarroBridgeB0("Smb05", vrm::CRoot::Instance(), spmi_, 0, kSib, 20);
    } else {
      bridge_ =
          new CSMBusControllerHarroBridge("Smb05", vrm::CRoot::Instance(), spmi_, 0, kSib, 20);
    }
    vrm::os::TaskDelay(2);  // the task's first reset
    ASSERT_EQ(bridge_->SetSMBRegisters(kSib, 0), 0u);
  }

  // Keeps the order in which the model saw the changes, so tests can check sequence as well as
  // content.
  std::vector<std::string> Changes() const {
    std::vector<std::string> texts;
    for (const sim::HarroPmu::Change& change : pmu_.changes()) {
      texts.push_back(change.Text());
    }
    return texts;
  }

  sim::RegisterFile csr_;
  sim::IspSpmi bus_{machine_.clock, 0, csr_};
  sim::HarroPmu pmu_{machine_.clock, GetParam(), 5};
  sim::I2cRegisterChip eeprom_{2, 0x2000};
  CSpmiControllerWexa* spmi_ = nullptr;
  CGPIODriverHarro* harro_ = nullptr;
  CSMBusControllerHarroBridge* bridge_ = nullptr;
};

TEST_P(HarroOnTheModel, BringUpReachesActiveAndTheRailsLandOnTheChip) {
  EXPECT_EQ(harro_->Initialize(false), 0);
  EXPECT_TRUE(pmu_.IsActive());
  EXPECT_EQ(harro_->IsActive(), 1);

  // The voltage is set before the pin is switched on, and the list of changes below holds the
  // drivers to that order. The clock's value differs by revision: B0 has bit 0x10 set as well.
  EXPECT_EQ(harro_->SetVoltage(18, 1800), 1);
  EXPECT_EQ(harro_->GpioSet(18, true), 1);
  EXPECT_EQ(harro_->ClockConfigure(2, true, 4), 0);
  // Leaving reset drives pin 28 (register 0x120C) on.
  EXPECT_THAT(Changes(), testing::ElementsAre("pin 28 on", "output 18 1800 mV", "pin 18 on",
                                              B0() ? "clock 2 0x19" : "clock 2 0x09"));
  EXPECT_EQ(harro_->GpioRead(18), 1);
  // The ADC reads back what the output gives, and the die's temperature.
  EXPECT_NEAR(harro_->GetOutputs(18, false), 1800, 1.221);
  EXPECT_NEAR(harro_->GetOutputs(88, false), pmu_.temperature, 0.0894);

  // A chip that is already on is not waited for.
  EXPECT_EQ(harro_->Initialize(true), 0);
}

TEST_P(HarroOnTheModel, TheAdcSweepPrintsTheVoltagesThatWereSet) {
  ASSERT_EQ(harro_->Initialize(false), 0);
  EXPECT_EQ(harro_->SetVoltage(20, 2500), 1);
  EXPECT_EQ(harro_->SetVoltage(25, 1000), 1);
  EXPECT_EQ(harro_->GpioSet(20, true), 1);
  EXPECT_EQ(harro_->GpioSet(25, true), 1);
  vrm::CNativeRig::LogTake();
  harro_->SpecialFn(0xADC, board::kHarroAdcSweepSelector, 0, 0);
  const std::string log = vrm::CNativeRig::LogTake();
  // Outputs 20 and 25 are measured on channels 22 and 32, a step of 1.221 and 0.366 mV.
  const auto reading = [&](const char* channel) {
    const size_t at = log.find(channel);
    // A channel that the sweep did not print gives -1, which is far outside the tolerance and
    // fails the check instead of stopping the test. Otherwise the number after the next "= " is
    // read.
    return at == std::string::npos ? -1.0 : std::atof(log.c_str() + log.find("= ", at) + 2);
  };
  EXPECT_NEAR(reading("ADC read[22,"), 2500, 1.221);
  EXPECT_NEAR(reading("ADC read[32,"), 1000, 0.366);
  EXPECT_THAT(log, testing::HasSubstr("HARRO_GPADC_T_OFFSET"));
}

// The power slots, the bridge's timing and its drive strength are written in test mode. Each call
// must close the mode again, which is checked once after the slot and once after the two bridge
// calls.
TEST_P(HarroOnTheModel, PowerSlotsAndTheBridgesTimingPassTheTestModeGate) {
  ASSERT_EQ(harro_->Initialize(false), 0);
  EXPECT_EQ(harro_->PowerOnOffSlotConfigure(9, 1), 0);
  EXPECT_THAT(Changes(), testing::Contains("pin 9 slot 1"));
  EXPECT_FALSE(pmu_.InTestMode());
  MakeBridge();
  EXPECT_EQ(bridge_->SetOutputClockFrequency(400000), 0u);
  EXPECT_EQ(bridge_->SetOutputDriveStrength(4), 0u);
  EXPECT_FALSE(pmu_.InTestMode());
  // The bus still carries transfers at its new speed.
  const uint8_t reg[2] = {0x00, 0x08};
  const uint8_t value = 0x5A;
  EXPECT_EQ(bridge_->Write(kEeprom, reg, 2, &value, 1, 10), 0u);
  EXPECT_EQ(eeprom_.registers[0x08], 0x5A);
}

TEST_P(HarroOnTheModel, AChipHeldInResetTimesOutWithoutHarmingTheNextBringUp) {
  pmu_.SetReset(false);
  // With reset held the chip can't become active, so Initialize gives up with a result of its own.
  // The same driver object must then bring the chip up once reset is released.
  EXPECT_EQ(harro_->Initialize(false), CGPIODriverHarro::kTimedOut);
  pmu_.SetReset(true);
  EXPECT_EQ(harro_->Initialize(false), 0);
  EXPECT_TRUE(pmu_.IsActive());
}

// Each pass writes three bytes and reads them back with the same priority. Addresses step by 5, so
// the passes do not overlap and the last one starts at 199 x 5 = 995.
TEST_P(HarroOnTheModel, HundredsOfTransfersReachTheEepromOnBothPrioritiesAcrossTheIdWrap) {
  ASSERT_EQ(harro_->Initialize(false), 0);
  MakeBridge();
  for (unsigned n = 0; n < 200; ++n) {
    const uint32_t priority = n % 2;
    const auto address = static_cast<uint16_t>(n * 5);
    const uint8_t reg[2] = {static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
    const uint8_t data[3] = {static_cast<uint8_t>(n), static_cast<uint8_t>(~n), 0x3C};
    ASSERT_EQ(bridge_->WriteWithPriority(kEeprom, reg, 2, data, 3, priority, 10), 0u) << n;
    uint8_t back[3] = {};
    ASSERT_EQ(bridge_->ReadWithPriority(kEeprom, reg, 2, back, 3, priority, 10), 0u) << n;
    ASSERT_THAT(back, testing::ElementsAreArray(data)) << n;
  }
  // Each priority had 100 writes and 100 reads; a register read completes once, although it first
  // sends an address. 200 commands are more than three times round even B0's 64 ids.
  EXPECT_EQ(pmu_.bridge(kSib).completed(sim::HarroBridge::kLp), 200u);
  EXPECT_EQ(pmu_.bridge(kSib).completed(sim::HarroBridge::kHp), 200u);
}

TEST_P(HarroOnTheModel, ANackFailsOnlyItsOwnTransfer) {
  ASSERT_EQ(harro_->Initialize(false), 0);
  MakeBridge();
  const uint8_t reg[2] = {0x00, 0x40};
  uint8_t byte = 0;
  EXPECT_NE(bridge_->Read(0x33, reg, 2, &byte, 1, 10), 0u) << "nobody at 0x33";
  // Set after the failed read, so the 0x77 below has to come from a new transfer.
  eeprom_.registers[0x40] = 0x77;
  EXPECT_EQ(bridge_->Read(kEeprom, reg, 2, &byte, 1, 10), 0u);
  EXPECT_EQ(byte, 0x77);
  const uint8_t value = 0x12;
  EXPECT_NE(bridge_->Write(0x33, reg, 2, &value, 1, 10), 0u);
  EXPECT_EQ(bridge_->Write(kEeprom, reg, 2, &value, 1, 10), 0u);
  EXPECT_EQ(eeprom_.registers[0x40], 0x12);
}

// 80 batches of three alternate between LP and HP, which gives 120 writes to each, more than the
// 64 ids of B0. Waiting for a batch's semaphore before the next one starts keeps the FIFOs from
// filling up.
TEST_P(HarroOnTheModel, BatchesOfAsyncWritesLandAndDrainAcrossTheIdWrap) {
  ASSERT_EQ(harro_->Initialize(false), 0);
  MakeBridge();
  const vrm::Semaphore done = vrm::CSemaphorePool::instance->Acquire();
  // An enqueued write keeps pointers to its bytes until its batch goes out.
  uint8_t values[240];
  uint8_t regs[240][2];
  for (unsigned batch = 0; batch < 80; ++batch) {
    SCOPED_TRACE(batch);
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned n = batch * 3 + k;
      values[n] = static_cast<uint8_t>(n * 13 + 1);
      regs[n][0] = 0x01;
      regs[n][1] = static_cast<uint8_t>(n);
      ASSERT_EQ(bridge_->EnqueueWrite(kEeprom, regs[n], 2, &values[n], 1, batch % 2), 0u);
    }
    vrm::os::SemaphoreClear(done);
    ASSERT_EQ(bridge_->Trigger(false, kI2CUpdateNone, done), 0u);
    ASSERT_TRUE(vrm::os::SemaphoreWait(done, 20));
  }
  vrm::CSemaphorePool::instance->Return(done);
  for (unsigned n = 0; n < 240; ++n) {
    EXPECT_EQ(eeprom_.registers[0x100 + n], values[n]) << n;
  }
  // Every request came back from the bridge's queues.
  vrm::CNativeRig::LogTake();
  bridge_->Info();
  const std::string info = vrm::CNativeRig::LogTake();
  // The words are matched letter for letter as Info prints them. Empty queues and 128 free
  // requests show that no request was lost on the way back to the pool; a leak would in time leave
  // none to enqueue with.
  EXPECT_THAT(info, testing::HasSubstr("LP requeust queue size = 0"));
  EXPECT_THAT(info, testing::HasSubstr("HP requeust queue size = 0"));
  EXPECT_THAT(info, testing::HasSubstr("Request pool avalibility = 128"));
}

// The NACK comes after Trigger has returned 0, so the batch itself does not report it. The
// semaphore must be signalled all the same, or a caller would wait for a batch that is already
// over.
TEST_P(HarroOnTheModel, ANackInABatchFailsOnlyItsOwnWrite) {
  ASSERT_EQ(harro_->Initialize(false), 0);
  MakeBridge();
  const vrm::Semaphore done = vrm::CSemaphorePool::instance->Acquire();
  for (const uint32_t priority : {0u, 1u}) {
    SCOPED_TRACE(priority);
    // Four writes go out as one batch; the second chip address answers nobody.
    const auto at = static_cast<uint8_t>(0x10 + 8 * priority);
    const uint8_t regs[4][2] = {{0x00, at},
                                {0x00, static_cast<uint8_t>(at + 1)},
                                {0x00, static_cast<uint8_t>(at + 2)},
                                {0x00, static_cast<uint8_t>(at + 3)}};
    const uint8_t values[4] = {0xA1, 0xA2, 0xA3, 0xA4};
    const uint16_t chips[4] = {kEeprom, 0x33, kEeprom, kEeprom};
    for (int i = 0; i < 4; ++i) {
      ASSERT_EQ(bridge_->EnqueueWrite(chips[i], regs[i], 2, &values[i], 1, priority), 0u);
    }
    vrm::os::SemaphoreClear(done);
    ASSERT_EQ(bridge_->Trigger(false, kI2CUpdateNone, done), 0u);
    EXPECT_TRUE(vrm::os::SemaphoreWait(done, 20));
    EXPECT_EQ(eeprom_.registers[at], 0xA1);
    EXPECT_EQ(eeprom_.registers[at + 2], 0xA3);
    EXPECT_EQ(eeprom_.registers[at + 3], 0xA4);
    // And the next transfer works.
    uint8_t byte = 0;
    EXPECT_EQ(bridge_->ReadWithPriority(kEeprom, regs[3], 2, &byte, 1, priority, 10), 0u);
    EXPECT_EQ(byte, 0xA4);
  }
  vrm::CSemaphorePool::instance->Return(done);
}

INSTANTIATE_TEST_SUITE_P(Revisions, HarroOnTheModel,
                         testing::Values(sim::HarroPmu::kA0, sim::HarroPmu::kB0),
                         [](const auto& info) {
                           return info.param == sim::HarroPmu::kA0 ? "A0" : "B0";
                         });

}  // namespace
}  // namespace irisk
