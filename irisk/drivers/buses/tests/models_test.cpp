// The bus controllers against the simulator's models of their blocks, with the kernel's tick and
// the controllers' lines taken from the models' clock, as on the chip.

#include <gmock/gmock.h>

#include <vector>

#include "irisk/drivers/buses/CSMBusController.h"
#include "irisk/drivers/buses/CSpmiControllerWexa.h"
#include "rtxc/native/interrupts.h"
#include "rtxc/rtxc.h"
#include "sim/devices/buses/i2c_register_chip.h"
#include "sim/devices/isp_smb/smb_master.h"
#include "sim/devices/isp_spmi/isp_spmi.h"
#include "sim/native/native_machine.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

/// The machine, its 1 ms kernel tick, and the lines of the models that the test routes: the
/// chip's interrupt controller, as far as a few sources go.
class OnTheModels : public testing::Test {
 protected:
  OnTheModels() {
    fixture_ = this;
    rtxc::native::UseMachine(TakeIrq);
    tick_.Start(sim::kMillisecond);
  }
  ~OnTheModels() override {
    rtxc::native::UseMachine(nullptr);
    fixture_ = nullptr;
  }

  void Route(sim::Signal& line, int number) {
    routes_.push_back({&line, number});
    line.OnChange([this](bool) { UpdateIrq(); });
  }
  void UpdateIrq() {
    bool raised = tick_due_;
    for (const sRoute& route : routes_) {
      raised = raised || (delivering && route.line->IsRaised());
    }
    machine_.irq.Set(raised);
  }

  static void* TakeIrq(void* frame) {
    OnTheModels& test = *fixture_;
    if (std::exchange(test.tick_due_, false)) {
      KS_ISRtick();
    }
    for (const sRoute& route : test.routes_) {
      if (test.delivering && route.line->IsRaised() && test.rig_.IsUnmasked(route.number)) {
        test.rig_.Interrupt(route.number);
      }
    }
    test.UpdateIrq();
    return frame;
  }

  struct sRoute {
    sim::Signal* line;
    int number;
  };
  static inline OnTheModels* fixture_ = nullptr;
  sim::NativeMachine machine_;
  bool tick_due_ = false;
  sim::Timer tick_{machine_.clock, [this] {
                     tick_due_ = true;
                     UpdateIrq();
                     tick_.StartAt(tick_.deadline() + sim::kMillisecond);
                   }};
  std::vector<sRoute> routes_;
  /// While clear, the routed lines are held back, as with the controller masked.
  bool delivering = true;
  vrm::CNativeRig rig_;
};

constexpr uint64_t kCsr = 0xF140'0000;
constexpr uint64_t kBus = 0xF141'0000;
constexpr int kSpmiLine = 29;
constexpr uint16_t kPmu = 9;
constexpr uint16_t kAbsent = 5;
constexpr uint32_t kTicks = 10;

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
  EXPECT_EQ(Read16(kAbsent, 0x0103, &byte, 1), 2u) << "no answer comes";
  EXPECT_EQ(bus_.faults(), 1u);

  revision = 0;
  EXPECT_EQ(Read16(kPmu, 0x0000, &revision, 1), 0u);
  EXPECT_EQ(revision, 0xC9);
}

TEST_F(SpmiOnTheModel, LongTransfersCrossTheBusInOrder) {
  // 40 bytes at a two-byte address go as five requests of eight, and come back the same.
  uint8_t written[40];
  for (uint8_t i = 0; i < sizeof written; ++i) {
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

  // A one-byte write to register 0 below 0x80 is a register-0 write; the slave sees it whole.
  const uint8_t zero = 0;
  const uint8_t value = 0x5A;
  EXPECT_EQ(spmi_->Write(kPmu, &zero, 1, &value, 1, kTicks), 0u);
  EXPECT_EQ(pmu_.registers[0], 0x5A);
}

constexpr uint64_t kSmb = 0x2'2BAF'0000;
constexpr int kSmbLine = 0;
constexpr uint8_t kSensor = 0x36;
constexpr uint8_t kNobody = 0x50;

class SmbusOnTheModel : public OnTheModels {
 protected:
  SmbusOnTheModel() {
    machine_.bus.Map(kSmb, sim::SmbMaster::kBytes, master_);
    master_.Attach(kSensor, sensor_);
    Route(master_.interrupt, kSmbLine);
    smb_ = new CSMBusController("Smb00", vrm::CRoot::Instance(), kSmb, kSmbLine, 20);
    smb_->SetSMBRegisters(0, 0);
    vrm::os::TaskDelay(2);  // the task resets the block and installs its handler
  }
  ~SmbusOnTheModel() override { delete smb_; }

  /// Leaves NACK latched in the status, as a transfer that went wrong before a reset would.
  void LeaveANack() {
    delivering = false;
    base::port::Store<uint32_t>(kSmb + 0x00, 0x300 | kNobody << 1);  // START and STOP
    machine_.Advance(sim::kMillisecond);
    ASSERT_NE(base::port::Load<uint32_t>(kSmb + 0x14) & (1u << 21), 0u);
    delivering = true;
  }

  sim::SmbMaster master_{machine_.clock, 0};
  sim::I2cRegisterChip sensor_{2};
  CSMBusController* smb_ = nullptr;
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
    const uint8_t value = handled ? 0xA5 : 0x5A;
    EXPECT_EQ(smb_->Write(kSensor, reg, 2, &value, 1, CIOController::kDefaultTimeout), 0u);
    EXPECT_EQ(sensor_.registers[0x0100], value);
  }
}

TEST_F(SmbusOnTheModel, SclHeldLowFailsTheResetAndClearsHardwareOk) {
  master_.scl_held_low = true;
  EXPECT_EQ(smb_->Reset(), 1);
  EXPECT_FALSE(smb_->SmbHwOK());
  master_.scl_held_low = false;
  EXPECT_EQ(smb_->Reset(), 0);
  EXPECT_TRUE(smb_->SmbHwOK());
}

}  // namespace
}  // namespace irisk
