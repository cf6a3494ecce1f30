// The SPMI controller against the simulator's model of the bus, with the kernel's tick and the
// controller's line taken from the model's clock, as on the chip.

#include <gmock/gmock.h>

#include "irisk/drivers/buses/CSpmiControllerWexa.h"
#include "rtxc/native/interrupts.h"
#include "rtxc/rtxc.h"
#include "sim/devices/isp_spmi/isp_spmi.h"
#include "sim/native/native_machine.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

constexpr uint64_t kCsr = 0xF140'0000;
constexpr uint64_t kBus = 0xF141'0000;
constexpr int kLine = 29;
constexpr uint16_t kPmu = 9;
constexpr uint16_t kAbsent = 5;
constexpr uint32_t kTicks = 10;

class SpmiOnTheModel : public testing::Test {
 protected:
  SpmiOnTheModel() {
    fixture_ = this;
    machine_.bus.Map(kCsr, sim::IspSpmi::kCsrBytes, csr_);
    machine_.bus.Map(kBus, sim::IspSpmi::kBytes, bus_);
    bus_.Attach(kPmu, pmu_);
    pmu_.registers[0x0000] = 0xC9;  // the revision code of a B0 chip
    bus_.interrupt.OnChange([this](bool) { UpdateIrq(); });
    rtxc::native::UseMachine(TakeIrq);
    tick_.Start(sim::kMillisecond);
    spmi_ = new CSpmiControllerWexa("Spmi00", vrm::CRoot::Instance(), kCsr, kBus, kLine, 20);
  }
  ~SpmiOnTheModel() override {
    delete spmi_;
    rtxc::native::UseMachine(nullptr);
    fixture_ = nullptr;
  }

  uint32_t Read16(uint16_t slave, uint16_t reg, uint8_t* data, uint64_t length) {
    const uint8_t address[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
    return spmi_->Read(slave, address, 2, data, length, kTicks);
  }

  void UpdateIrq() { machine_.irq.Set(tick_due_ || bus_.interrupt.IsRaised()); }

  /// The chip's interrupt controller, as far as these two sources go.
  static void* TakeIrq(void* frame) {
    SpmiOnTheModel& test = *fixture_;
    if (std::exchange(test.tick_due_, false)) {
      KS_ISRtick();
    }
    if (test.bus_.interrupt.IsRaised() && test.rig_.IsUnmasked(kLine)) {
      test.rig_.Interrupt(kLine);
    }
    test.UpdateIrq();
    return frame;
  }

  static inline SpmiOnTheModel* fixture_ = nullptr;
  sim::NativeMachine machine_;
  sim::RegisterFile csr_;
  sim::IspSpmi bus_{machine_.clock, 0, csr_};
  sim::SpmiSlave pmu_;
  bool tick_due_ = false;
  sim::Timer tick_{machine_.clock, [this] {
                     tick_due_ = true;
                     UpdateIrq();
                     tick_.StartAt(tick_.deadline() + sim::kMillisecond);
                   }};
  vrm::CNativeRig rig_;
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

}  // namespace
}  // namespace irisk
