// The ISP timers, driven natively through the same register accesses that firmware makes, and
// judged by when their lines rise on the virtual clock.

#include "sim/devices/isp_timers/isp_timers.h"

#include <gmock/gmock.h>

#include <vector>

#include "base/registers.h"
#include "sim/core/error.h"
#include "sim/native/native_machine.h"

namespace sim {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::ThrowsMessage;

constexpr uint64_t kBase = 0x4000'0000;  // anywhere, natively
constexpr uint32_t kConfig = 0x00, kControl = 0x04, kValue = 0x08, kTarget = 0x0C;
constexpr uint32_t kEnableBits = 0x10, kStatus = 0x14;
constexpr uint32_t kAutoReload = 1u << 8, kTriggerMode = 1u << 16, kFalling = 1u << 25;
constexpr uint32_t kOn = 1, kClear = 1u << 4;
constexpr uint32_t kExpired = IspTimers::kExpired;
constexpr uint32_t kTicksPerMillisecond = 24'000;

class IspTimersTest : public testing::Test {
 protected:
  IspTimersTest() {
    // Mapping the block on the machine's bus lets Set and Get reach it through base::port, as
    // firmware code would.
    machine_.bus.Map(kBase, IspTimers::kBytes, timers_);
    for (unsigned timer = 0; timer < IspTimers::kTimers; ++timer) {
      timers_.lines[timer].OnChange([this, timer](bool up) {
        if (up) {
          rises_.push_back({timer, machine_.clock.Now()});
        }
      });
    }
  }

  static void Set(unsigned timer, uint32_t offset, uint32_t value) {
    base::port::Store<uint32_t>(kBase + IspTimers::kStride * timer + offset, value);
  }
  static uint32_t Get(unsigned timer, uint32_t offset) {
    return base::port::Load<uint32_t>(kBase + IspTimers::kStride * timer + offset);
  }
  /// As a driver starts a periodic timer: mode, target, clear, interrupt, enable.
  static void StartPeriodic(unsigned timer, uint32_t target, uint32_t mode = kAutoReload) {
    // The timer is still disabled while mode and target are written, so neither starts a count.
    // The clear zeroes the held count, and the last write then starts from 0 with the interrupt
    // already enabled.
    Set(timer, kConfig, mode);
    Set(timer, kTarget, target);
    Set(timer, kControl, kClear);
    Set(timer, kEnableBits, kExpired);
    Set(timer, kControl, kOn);
  }
  /// Moments of the line's rises, from `origin`, in microseconds.
  std::vector<double> RisesOf(unsigned timer, Time origin) const {
    std::vector<double> moments;
    for (const auto& [which, when] : rises_) {
      if (which == timer) {
        moments.push_back(static_cast<double>(when - origin) / kMicrosecond);
      }
    }
    return moments;
  }

  struct Rise {
    unsigned timer;
    Time when;
  };
  NativeMachine machine_;
  IspTimers timers_{machine_.clock};
  std::vector<Rise> rises_;
};

TEST_F(IspTimersTest, ATimerStartedForThreeExpiriesFiresThreeTimesAMillisecondApart) {
  constexpr unsigned kTimer = 2;
  StartPeriodic(kTimer, kTicksPerMillisecond);
  const Time started = machine_.clock.Now();

  // Served as an interrupt handler would: clear the status at each rise, stop after the third.
  timers_.lines[kTimer].OnChange([&](bool up) {
    if (!up) {
      return;
    }
    rises_.push_back({kTimer, machine_.clock.Now()});
    // Clearing the status lowers the line; without that the line would stay up and the next expiry
    // would make no new rise.
    timers_.Write(IspTimers::kStride * kTimer + kStatus, 4, kExpired);
    if (timers_.expiries(kTimer) == 3) {
      // Stops the timer from inside its own expiry, before Expire gets to its reload, which must
      // then leave it stopped.
      timers_.Write(IspTimers::kStride * kTimer + kControl, 4, 0);
    }
  });
  machine_.Advance(10 * kMillisecond);

  // The last register access of the start came a tick after the count began.
  const std::vector<double> moments = RisesOf(kTimer, started);
  ASSERT_EQ(moments.size(), 3u);
  EXPECT_NEAR(moments[0], 1000, 0.1);
  // The periods are exact, unlike the first moment, because each reload counts from the previous
  // deadline.
  EXPECT_DOUBLE_EQ(moments[1] - moments[0], 1000);
  EXPECT_DOUBLE_EQ(moments[2] - moments[1], 1000);
  EXPECT_EQ(timers_.expiries(kTimer), 3u);
  EXPECT_FALSE(timers_.lines[kTimer].IsRaised());
}

TEST_F(IspTimersTest, TheStatusStaysUntilWrittenWithOneAndOnlyEnabledBitsRaiseTheLine) {
  StartPeriodic(0, kTicksPerMillisecond);
  Set(0, kEnableBits, 0);
  // The extra microsecond puts the check clearly past the first expiry at 1 ms.
  machine_.Advance(kMillisecond + kMicrosecond);
  EXPECT_EQ(Get(0, kStatus), kExpired);
  EXPECT_FALSE(timers_.lines[0].IsRaised());

  Set(0, kEnableBits, kExpired);
  EXPECT_TRUE(timers_.lines[0].IsRaised());
  machine_.Advance(5 * kMillisecond);  // later expiries leave it up
  EXPECT_TRUE(timers_.lines[0].IsRaised());
  // 0x1111 has bits 0, 4, 8 and 12 set; only bit 4 is up in the status, and writing 1 clears it.
  Set(0, kStatus, 0x1111);
  EXPECT_EQ(Get(0, kStatus), 0u);
  EXPECT_FALSE(timers_.lines[0].IsRaised());
  // About 6.001 ms have passed at one expiry per millisecond. Expiries are counted even while the
  // status bit is already set.
  EXPECT_EQ(timers_.expiries(0), 6u);

  timers_.RaiseStatus(0, 1u << 8);
  EXPECT_FALSE(timers_.lines[0].IsRaised()) << "bit 8 is not enabled";
}

TEST_F(IspTimersTest, TheCountFollowsTheDividedTimebaseAndHoldsWhileDisabled) {
  Set(1, kConfig, 3);  // a count every 4 ticks of 24 MHz
  // The farthest target keeps an expiry out of the test: at 6 MHz it is almost 12 minutes away.
  Set(1, kTarget, 0xFFFF'FFFF);
  Set(1, kControl, kOn);
  machine_.Advance(kMillisecond);
  // 24,000 ticks in a millisecond, divided by 4, make 6000 counts.
  EXPECT_NEAR(Get(1, kValue), 6000, 1);

  Set(1, kControl, 0);
  const uint32_t held = Get(1, kValue);
  machine_.Advance(kMillisecond);
  EXPECT_EQ(Get(1, kValue), held);

  Set(1, kControl, kOn | kClear);
  // Allows one count, as time may pass between the two register accesses.
  EXPECT_LE(Get(1, kValue), 1u) << "clear restarts the count";
  EXPECT_EQ(Get(1, kControl), kOn) << "the clear bit does not stay";
}

TEST_F(IspTimersTest, WithoutAutoReloadTheCountStopsAtTheTarget) {
  // 240 counts take 10 us, so the millisecond below would hold many more expiries if the timer
  // reloaded.
  StartPeriodic(3, 240, 0);
  machine_.Advance(kMillisecond);
  EXPECT_EQ(timers_.expiries(3), 1u);
  EXPECT_EQ(Get(3, kValue), 240u);
}

TEST_F(IspTimersTest, InTriggerModeEachSelectedEdgeStartsTheCount) {
  constexpr unsigned kInput = 2;
  StartPeriodic(4, 2400, kTriggerMode | kInput << 20 | kFalling);  // 100 us after the edge
  machine_.Advance(kMillisecond);
  EXPECT_EQ(timers_.expiries(4), 0u) << "waits for its edge";

  timers_.triggers[kInput].Raise();
  timers_.triggers[3].Lower();
  machine_.Advance(kMillisecond);
  EXPECT_EQ(timers_.expiries(4), 0u) << "a rising edge, and another input";

  const Time edge = machine_.clock.Now();
  // The input was raised above, so this is a real falling edge. It reaches the timer without a
  // register access, which is why the rise can be expected at exactly 100 us.
  timers_.triggers[kInput].Lower();
  machine_.Advance(kMillisecond);
  EXPECT_THAT(RisesOf(4, edge), ElementsAre(100.0));
  EXPECT_EQ(timers_.expiries(4), 1u) << "without auto-reload, once per edge";
}

TEST_F(IspTimersTest, AnAccessOutsideATimersRegistersFailsTheRun) {
  // 0x18 is the first word after the six registers and still inside the mapped block, so the
  // device itself has to reject it.
  EXPECT_THAT([] { Get(5, 0x18); },
              ThrowsMessage<Error>(HasSubstr("ISP timer 5: no 4-byte register at offset 0x18")));
}

TEST_F(IspTimersTest, LosingPowerStopsEveryTimer) {
  StartPeriodic(5, kTicksPerMillisecond);
  machine_.Advance(kMillisecond + kMicrosecond);
  EXPECT_TRUE(timers_.lines[5].IsRaised());
  timers_.LosePower();
  EXPECT_FALSE(timers_.lines[5].IsRaised());
  machine_.Advance(5 * kMillisecond);
  // The total survives LosePower; a timer that kept running would have reached 6 by now.
  EXPECT_EQ(timers_.expiries(5), 1u);
  EXPECT_EQ(Get(5, kTarget), 0u);
}

}  // namespace
}  // namespace sim
