// The top-level driver's dispatch and the ISP timers against the simulator's models of the
// top-level block and the timers, whose lines reach the interrupt manager as on the chip: the
// sources and their masks come from the model, which was written from the hardware's description
// apart from the driver's own table.

#include <gmock/gmock.h>

#include <utility>
#include <vector>

#include "irisk/drivers/frontend/CConfigDrvWexa.h"
#include "irisk/drivers/frontend/CISPTimer.h"
#include "rtxc/native/interrupts.h"
#include "rtxc/rtxc.h"
#include "sim/devices/isp/isp_hardware.h"
#include "sim/devices/isp_timers/isp_timers.h"
#include "sim/native/native_machine.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::ElementsAre;

/// The ISP's system block above the timers: sensor clock gates, block resets and overrides, which
/// the top-level driver writes and which are plain storage here.
constexpr uint64_t kSystemRegisters = 0x2'2BAE'4200;
constexpr uint64_t kSystemBytes = 0x1400;

class InterruptsOnTheModels : public testing::Test {
 protected:
  InterruptsOnTheModels() {
    fixture_ = this;
    isp_.Map();
    machine_.bus.Map(isp_timer::kBase, sim::IspTimers::kBytes, timers_);
    machine_.bus.Map(kSystemRegisters, kSystemBytes, system_);
    for (unsigned line = 0; line < sim::IspTopLevel::kLines; ++line) {
      Route(isp_.top_level.lines[line], static_cast<int>(sim::IspTopLevel::kFirstLine + line));
    }
    for (unsigned timer = 0; timer < sim::IspTimers::kTimers; ++timer) {
      Route(timers_.lines[timer], isp_timer::kFirstInterrupt + static_cast<int>(timer));
    }
    rtxc::native::UseMachine(TakeIrq);
    tick_.Start(sim::kMillisecond);
    driver_ =
        new CConfigDrvWexa("WexaConfigDrv", vrm::CRoot::Instance(), CConfigDrvWexa::kRegisterBase);
  }
  ~InterruptsOnTheModels() override {
    delete driver_;
    rtxc::native::UseMachine(nullptr);
    fixture_ = nullptr;
  }

  void Route(sim::Signal& line, int number) {
    routes_.push_back({&line, number});
    line.OnChange([this](bool) { UpdateIrq(); });
  }
  void UpdateIrq() {
    bool raised = tick_due_;
    for (const auto& [line, number] : routes_) {
      raised = raised || line->IsRaised();
    }
    machine_.irq.Set(raised);
  }
  static void* TakeIrq(void* frame) {
    InterruptsOnTheModels& test = *fixture_;
    if (std::exchange(test.tick_due_, false)) {
      KS_ISRtick();
    }
    for (const auto& [line, number] : test.routes_) {
      if (line->IsRaised() && test.rig_.IsUnmasked(number)) {
        test.rig_.Interrupt(number);
      }
    }
    test.UpdateIrq();
    return frame;
  }

  static inline InterruptsOnTheModels* fixture_ = nullptr;
  sim::NativeMachine machine_;
  bool tick_due_ = false;
  sim::Timer tick_{machine_.clock, [this] {
                     tick_due_ = true;
                     UpdateIrq();
                     tick_.StartAt(tick_.deadline() + sim::kMillisecond);
                   }};
  sim::IspHardware isp_{machine_.clock, machine_.bus};
  sim::IspTimers timers_{machine_.clock};
  sim::RegisterFile system_;
  std::vector<std::pair<sim::Signal*, int>> routes_;
  vrm::CNativeRig rig_;
  CConfigDrvWexa* driver_ = nullptr;
};

struct sCall {
  uint32_t status;
  uint32_t source;
};
std::vector<sCall> calls;

int Record(void*, uint32_t status, eHemrikInterruptSource source) {
  calls.push_back({status, source});
  return 1;
}

TEST_F(InterruptsOnTheModels, EachOfThe77SourcesReachesItsHandlerWithItsBitsAndIsCleared) {
  for (unsigned number = 0; number < sim::IspTopLevel::kSources; ++number) {
    const sim::IspTopLevel::Source& row = sim::IspTopLevel::kInterruptSources[number];
    SCOPED_TRACE(testing::Message() << "source " << number << " on line " << row.line);
    const auto source = static_cast<eHemrikInterruptSource>(number);
    calls.clear();
    const int key = driver_->InterruptRegister(source, Record, nullptr);
    ASSERT_NE(key, 0);
    driver_->Unmask(source);
    // Every other source is masked, so the enable register holds this one's bits alone.
    EXPECT_EQ(isp_.top_level.Get(base::Register32{row.enable}), row.mask);

    isp_.top_level.Raise(number);
    vrm::os::TaskDelay(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].status, row.mask);
    EXPECT_EQ(calls[0].source, number);
    EXPECT_EQ(isp_.top_level.Get(base::Register32{row.status}) & row.mask, 0u);
    EXPECT_FALSE(isp_.top_level.lines[row.line - sim::IspTopLevel::kFirstLine].IsRaised());

    driver_->Mask(source);
    EXPECT_EQ(isp_.top_level.Get(base::Register32{row.enable}) & row.mask, 0u);
    driver_->InterruptUnregister(key);
  }
}

TEST_F(InterruptsOnTheModels, ATimerStartedForThreeExpiriesFiresThreeTimesAMillisecondApart) {
  CISPTimerWexa timer("ISPTimer2", vrm::CRoot::Instance(),
                      isp_timer::kBase + 2 * isp_timer::kStride, isp_timer::kFirstInterrupt + 2,
                      driver_->IspTimerFrequency());
  static std::vector<std::pair<uint64_t, sim::Time>> expiries;
  expiries.clear();
  static sim::Clock* clock;
  clock = &machine_.clock;
  const auto expired = [](uint64_t expiry, void*) { expiries.push_back({expiry, clock->Now()}); };

  const sim::Time start = machine_.clock.Now();
  ASSERT_EQ(timer.Start(1000000, 3, expired, nullptr, kTriggerFree, kTriggerSource3, kTriggerEdge0),
            0);
  vrm::os::TaskDelay(10);
  ASSERT_EQ(expiries.size(), 3u);
  for (uint64_t n = 1; n <= 3; ++n) {
    EXPECT_EQ(expiries[n - 1].first, n);
    // The handler runs when the line is taken, within a few microseconds of the expiry.
    const sim::Time at = expiries[n - 1].second - start;
    EXPECT_GE(at, static_cast<sim::Time>(n) * sim::kMillisecond) << n;
    EXPECT_LT(at, static_cast<sim::Time>(n) * sim::kMillisecond + 10 * sim::kMicrosecond) << n;
  }
  EXPECT_EQ(timers_.expiries(2), 3u);
  EXPECT_FALSE(timer.IsRunning());
  EXPECT_FALSE(timers_.lines[2].IsRaised());
  EXPECT_THAT(vrm::CNativeRig::InfoOf(timer), testing::HasSubstr("  started = NO\n"));
}

}  // namespace
}  // namespace irisk
