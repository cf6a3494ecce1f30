// The ISP timers on registers that are plain memory, and a small model of one that counts the
// time-stamp clock as virtual time passes.

#include <gmock/gmock.h>

#include <array>
#include <string>
#include <vector>

#include "base/native/bus.h"
#include "irisk/drivers/frontend/CISPTimer.h"
#include "vrm/port/kernel.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

constexpr int kInterrupt = 8;
// At 24 MHz a microsecond is 24 counts and a millisecond 24000, from which the targets in the
// tests follow.
constexpr uint32_t kClockHz = 24000000;

// The same tests run on both timer classes. The driver programs an array in place of registers,
// and Tick plays the hardware on that array: it counts, latches the status and delivers the
// interrupt, from which the driver calls Expired. A test therefore moves time by calling Tick and
// sees the outcome in expiries_ and in the registers.
template <typename Timer>
class TimerTest : public testing::Test {
 protected:
  // Register offsets are in bytes and the array is in words.
  uint32_t& Register(base::Register32 reg) { return registers_[reg.offset / 4]; }

  static void Expired(uint64_t expiry, void* test) {
    static_cast<TimerTest*>(test)->expiries_.push_back(expiry);
  }

  /// What the timer does in hardware: with interrupt bit `raised` enabled, reaching the target
  /// sets it in the status and raises the line; auto-reload starts the count again.
  void Tick(uint32_t clockTicks, uint32_t raised) {
    if ((Register(isp_timer::kControl) & 1) == 0) {
      return;
    }
    Register(isp_timer::kValue) += clockTicks;
    if (Register(isp_timer::kValue) < Register(isp_timer::kTarget)) {
      return;
    }
    // The count restarts from 0 and drops any excess, so one call gives at most one expiry however
    // many clock ticks it is given.
    Register(isp_timer::kValue) = 0;
    if ((Register(isp_timer::kInterruptEnable) & raised) != 0) {
      Register(isp_timer::kInterruptStatus) |= raised;
      // The status is latched even when the line is masked, but the driver's handler then does not
      // run.
      if (rig_.IsUnmasked(kInterrupt)) {
        rig_.Interrupt(kInterrupt);
      }
    }
  }

  vrm::CNativeRig rig_;
  // The registers and the rig are declared before the timer, because its constructor already
  // writes through this address.
  std::array<uint32_t, 8> registers_{};
  Timer timer_{"Timer0", nullptr, base::port::ToAddress(registers_.data()), kInterrupt, kClockHz};
  std::vector<uint64_t> expiries_;
};

using Generations = testing::Types<CISPTimer, CISPTimerWexa>;
TYPED_TEST_SUITE(TimerTest, Generations);

TYPED_TEST(TimerTest, ThreeExpiriesAMillisecondApartThenItStops) {
  EXPECT_EQ(this->timer_.Start(1000000, 3, TestFixture::Expired, this, kTriggerFree,
                               kTriggerSource0, kTriggerEdge0),
            0);
  // 1,000,000 ns at 24 MHz is 24000 counts. The tick of 24 counts below divides it exactly, so
  // expiries fall on whole milliseconds.
  EXPECT_EQ(this->Register(isp_timer::kTarget), 24000u);
  EXPECT_TRUE(this->rig_.IsUnmasked(kInterrupt));
  // The expiry interrupt: bit 0 on the first generation, bit 4 on the second.
  const uint32_t raised = this->Register(isp_timer::kInterruptEnable);
  ASSERT_NE(raised, 0u);

  std::vector<int> atMicroseconds;
  // The run goes on for 2 ms after the third expiry, so a fourth would be seen.
  for (int us = 1; us <= 5000; ++us) {
    const size_t before = this->expiries_.size();
    this->Tick(kClockHz / 1000000, raised);
    if (this->expiries_.size() != before) {
      atMicroseconds.push_back(us);
    }
  }
  EXPECT_THAT(this->expiries_, ElementsAre(1u, 2u, 3u));
  EXPECT_THAT(atMicroseconds, ElementsAre(1000, 2000, 3000));
  // Nobody calls Stop here. After the last expiry the driver turns off the counter, its interrupt
  // bits and the line by itself.
  EXPECT_FALSE(this->timer_.IsRunning());
  EXPECT_FALSE(this->rig_.IsUnmasked(kInterrupt));
  EXPECT_EQ(this->Register(isp_timer::kControl) & 1, 0u);
  EXPECT_EQ(this->Register(isp_timer::kInterruptEnable), 0u);
  EXPECT_THAT(vrm::CNativeRig::InfoOf(this->timer_), HasSubstr("  started = NO\n"));
  EXPECT_THAT(vrm::CNativeRig::InfoOf(this->timer_), HasSubstr("  Interrupt Cnt = 3\n"));
}

TYPED_TEST(TimerTest, ARunningTimerRefusesASecondStart) {
  // A count of 0 is refused and leaves the timer idle, whereas -1 below means without end.
  EXPECT_EQ(this->timer_.Start(500000, 0, TestFixture::Expired, this, kTriggerFree, kTriggerSource0,
                               kTriggerEdge0),
            -1);
  EXPECT_FALSE(this->timer_.IsRunning());
  ASSERT_EQ(this->timer_.Start(500000, -1, TestFixture::Expired, this, kTriggerFree,
                               kTriggerSource0, kTriggerEdge0),
            0);
  EXPECT_EQ(
      this->timer_.Start(1000, 1, nullptr, nullptr, kTriggerFree, kTriggerSource0, kTriggerEdge0),
      -1);
  // The refused call must not have touched the running timer: 500000 ns is 12000 counts, and 1000
  // ns would have left 24.
  EXPECT_EQ(this->Register(isp_timer::kTarget), 12000u);
  const std::string info = vrm::CNativeRig::InfoOf(this->timer_);
  EXPECT_THAT(info, HasSubstr("  started = YES [indefinite]\n"));
  EXPECT_THAT(info, HasSubstr("  cur period [ns] = 500000\n"));
  // Without end: the callback that was kept runs until Stop.
  const uint32_t raised = this->Register(isp_timer::kInterruptEnable);
  for (int ms = 0; ms < 10; ++ms) {
    // A millisecond is two periods here, but Tick gives one expiry per call, so ten calls make ten
    // expiries and not twenty.
    this->Tick(kClockHz / 1000, raised);
  }
  EXPECT_EQ(this->expiries_.size(), 10u);
  this->timer_.Stop();
  EXPECT_FALSE(this->timer_.IsRunning());
  this->Tick(kClockHz, raised);
  EXPECT_EQ(this->expiries_.size(), 10u);
}

TYPED_TEST(TimerTest, PeriodsAreHeldToTheTimersRange) {
  const std::string info = vrm::CNativeRig::InfoOf(this->timer_);
  EXPECT_THAT(info, HasSubstr("  max period [ns] = 4294967295\n"));
  // One count lasts 41.67 ns, which is rounded up to 42.
  EXPECT_THAT(info, HasSubstr("  min period [ns] = 42\n"));
  ASSERT_EQ(this->timer_.Start(1, 2, TestFixture::Expired, this, kTriggerFree, kTriggerSource0,
                               kTriggerEdge0),
            0);
  // A period below the minimum is not refused but raised to a single count. A target of 0 would be
  // reached at once.
  EXPECT_EQ(this->Register(isp_timer::kTarget), 1u);
  EXPECT_THAT(vrm::CNativeRig::InfoOf(this->timer_), HasSubstr("  started = YES [2 to go]\n"));
  this->timer_.Stop();
  ASSERT_EQ(this->timer_.Start(0xFFFFFFFF, 1, nullptr, nullptr, kTriggerFree, kTriggerSource0,
                               kTriggerEdge0),
            0);
  // The product of the period and the clock rate does not fit in 32 bits before it is divided, so
  // the driver needs a wider type there. The result is far below the register's limit: it is the
  // period in nanoseconds that sets the maximum.
  EXPECT_EQ(this->Register(isp_timer::kTarget), 103079215u);  // 4294967295 ns of 24 MHz
}

TYPED_TEST(TimerTest, ModesAndDividerKeepTheOtherBits) {
  this->Register(isp_timer::kConfig) = 0xF0000000;
  this->timer_.ModeConfig(kTriggerTriggered, kAutoReloadOn);
  EXPECT_EQ(this->Register(isp_timer::kConfig), 0xF0010100u);
  // A trigger value other than the known ones clears its bit, so both mode bits go while the
  // planted top bits stay.
  this->timer_.ModeConfig(static_cast<eTrigger>(2), kAutoReloadOff);
  EXPECT_EQ(this->Register(isp_timer::kConfig), 0xF0000000u);
  // 5 fits the narrower divider of the first generation, so one expectation serves both types.
  this->timer_.ClockDivisorSet(0x5);
  EXPECT_EQ(this->Register(isp_timer::kConfig) & 0xFF, 0x5u);
  this->Register(isp_timer::kValue) = 77;
  EXPECT_EQ(this->timer_.TickGet(), 77u);
  this->Register(isp_timer::kInterruptStatus) = 0x10;
  this->timer_.ClearInt();
  EXPECT_EQ(this->Register(isp_timer::kInterruptStatus), 0x10u);  // written back as read
}

// The two generations stand side by side on registers of their own, so one call can be compared
// across both. The tests index the words directly: 0 is the configuration, 4 the interrupt enable
// and 5 the interrupt status.
class TimerGenerations : public testing::Test {
 protected:
  vrm::CNativeRig rig_;
  std::array<uint32_t, 8> base_{};
  std::array<uint32_t, 8> wexa_{};
  CISPTimer first_{"Timer0", nullptr, base::port::ToAddress(base_.data()), kInterrupt, kClockHz};
  CISPTimerWexa second_{"Timer1", nullptr, base::port::ToAddress(wexa_.data()), kInterrupt + 1,
                        kClockHz};
};

TEST_F(TimerGenerations, EachPlacesTriggersEdgesAndInterruptsItsOwnWay) {
  // Construction leaves both stopped with their status cleared.
  EXPECT_EQ(base_[5], 0x111u);
  // Clearing is a write of ones to the status bits, which plain memory simply keeps. The second
  // generation has one bit more, bit 12.
  EXPECT_EQ(wexa_[5], 0x1111u);

  struct sInterruptRow {
    uint32_t source;
    uint32_t firstBits;
    uint32_t secondBits;
  };
  // The first generation stores the source as it is. The second translates it: single sources move
  // up by four bits, 0x111 becomes all four of its bits, 0x112 selects bit 0 alone, and a value it
  // does not know enables nothing.
  for (const sInterruptRow& row : {sInterruptRow{0x001, 0x1, 0x10},
                                   {0x010, 0x10, 0x100},
                                   {0x100, 0x100, 0x1000},
                                   {0x111, 0x111, 0x1111},
                                   {0x112, 0x112, 0x1},
                                   {0x002, 0x2, 0}}) {
    // Both registers start from 0 in each row, so what is read belongs to that row's call.
    base_[4] = 0;
    wexa_[4] = 0;
    first_.InterruptEnable(static_cast<eTimerInterruptSource>(row.source));
    second_.InterruptEnable(static_cast<eTimerInterruptSource>(row.source));
    EXPECT_EQ(base_[4], row.firstBits) << row.source;
    EXPECT_EQ(wexa_[4], row.secondBits) << row.source;
  }

  struct sTriggerRow {
    uint32_t source;
    uint32_t firstField;   // bits 21:20
    uint32_t secondField;  // bits 24:20
  };
  // Both start from 9 (1 in the first's two bits); a source that one does not take keeps it.
  for (const sTriggerRow& row : {sTriggerRow{0x000000, 0, 9},
                                 {0x100000, 1, 9},
                                 {0x200000, 2, 1},
                                 {0x300000, 3, 0},
                                 {0x300001, 1, 2},
                                 {0x300002, 1, 3}}) {
    base_[0] = 0x9u << 20;
    wexa_[0] = 0x9u << 20;
    first_.TriggerSelect(static_cast<eExternalTriggerSource>(row.source), kTriggerEdge1);
    second_.TriggerSelect(static_cast<eExternalTriggerSource>(row.source), kTriggerEdge1);
    EXPECT_EQ(base_[0] >> 20 & 0x3, row.firstField) << row.source;
    EXPECT_EQ(wexa_[0] >> 20 & 0x1F, row.secondField) << row.source;
    // The edge bit sits just above the source field. The second generation's field is wider and
    // takes in bit 24, so its edge bit moves to 25.
    EXPECT_NE(base_[0] & 1u << 24, 0u);
    EXPECT_NE(wexa_[0] & 1u << 25, 0u);
  }
  second_.TriggerSelect(kTriggerSource4, static_cast<eExternalTriggerEdge>(7));
  EXPECT_NE(wexa_[0] & 1u << 25, 0u);  // other edges leave the bit alone
  second_.TriggerSelect(kTriggerSource4, kTriggerEdge0);
  EXPECT_EQ(wexa_[0] & 1u << 25, 0u);

  // The first generation's divider has four bits and keeps 0xB of 0xAB, while the second holds all
  // eight.
  first_.ClockDivisorSet(0xAB);
  second_.ClockDivisorSet(0xAB);
  EXPECT_EQ(base_[0] & 0xFF, 0xBu);
  EXPECT_EQ(wexa_[0] & 0xFF, 0xABu);

  // The constructor left 0x1111 here, so the word is zeroed first to show that ClearAllInt writes
  // it.
  wexa_[5] = 0;
  second_.ClearAllInt();
  EXPECT_EQ(wexa_[5], 0x1111u);
  const std::string info = vrm::CNativeRig::InfoOf(second_);
  EXPECT_THAT(info, HasSubstr("  Interrupt line = 9 [handle = "));
  EXPECT_THAT(info, HasSubstr("  INT STATUS REG = 0x1111\n"));
  EXPECT_THAT(info, HasSubstr("  CONFIG REG = 0x"));
}

}  // namespace
}  // namespace irisk
