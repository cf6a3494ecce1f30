// The internal FSync, judged on an ISP timer whose registers a small model counts in virtual
// time: the next burst comes the burst period after its stamp, less twice the time already spent,
// and its expiry stamps the FSync time and wakes the capture task.

#include <gtest/gtest.h>

#include <array>

#include "base/native/bus.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/capture/gen6/tests/time_code.h"
#include "irisk/capture/tof/tests/tof_fixture.h"
#include "irisk/drivers/frontend/CISPTimer.h"
#include "vrm/pools/pooled.h"

namespace irisk {
namespace {

using testing::TofBank;
using testing::TofFrame;
using testing::TofSequences;

constexpr int kInterrupt = 9;
constexpr uint32_t kClockHz = 24000000;

class TofFsync : public ::testing::Test {
 protected:
  void SetUp() override {
    sTofLinks links;
    links.name = "IC4";
    links.sensor = &sensor_;
    links.timer = &timer_;
    links.fsyncSemaphore = fsync_;
    tof_ = std::make_unique<CTofSequencer>(links);
    ASSERT_EQ(tof_->TofFrameSeqInit(), 0);
    for (uint8_t id = 0; id < 4; ++id) {  // 2 ms frames, 1 ms exposures
      const auto bank = TofBank(id);
      const auto frame = TofFrame(50000, 25000);
      ASSERT_EQ(tof_->TofFrameSeqAddFrame(&bank, &frame, id, false), 0);
    }
    const auto table = TofSequences({{0, 3, 1}});
    ASSERT_EQ(tof_->TofFrameSeqCreateSequence(&table), 0);
    sensor_.powered = 1;
    tof_->TofSetInternalFSync(1);
    ASSERT_EQ(tof_->UpdateFrameSyncParams(), 0);
  }
  void TearDown() override { tof_.reset(); }

  uint32_t& Register(base::Register32 reg) { return registers_[reg.offset / 4]; }
  /// Microseconds of timer clock until the expiry interrupt, at most `limitUs`; 0 for none.
  uint32_t MicrosecondsToExpiry(uint32_t limitUs) {
    const uint32_t raised = Register(isp_timer::kInterruptEnable);
    for (uint32_t us = 1; us <= limitUs; ++us) {
      if ((Register(isp_timer::kControl) & 1) == 0) {
        return 0;
      }
      Register(isp_timer::kValue) += kClockHz / 1000000;
      if (Register(isp_timer::kValue) >= Register(isp_timer::kTarget)) {
        Register(isp_timer::kValue) = 0;
        Register(isp_timer::kInterruptStatus) |= raised;
        rig_.Interrupt(kInterrupt);
        return us;
      }
    }
    return 0;
  }

  vrm::CNativeRig rig_;
  CKernelTimeCode timeCode_;
  std::array<uint32_t, 8> registers_{};
  CISPTimer timer_{"FsyncTimer", nullptr, base::port::ToAddress(registers_.data()), kInterrupt,
                   kClockHz};
  vrm::CPooledSemaphore fsync_{"fsync"};
  testing::CTofSensorModel sensor_;
  std::unique_ptr<CTofSequencer> tof_;
};

TEST_F(TofFsync, TheNextBurstComesABurstPeriodAfterItsStamp) {
  // 120 fps, four frames a cycle: 33.33 ms a cycle, 8 ms of frames, the rest after the last
  // frame's 1 ms blanking.
  const double burstUs = (1e9 * 4 * 256 / 30720 - 8e6 + 1e6) / 1000;
  EXPECT_NEAR(tof_->burstPeriodNs / 1000.0, burstUs, 1.0);
  tof_->fsyncTime = 0xDEAD;
  ASSERT_EQ(tof_->ScheduleNextBurst(IspTimeCodeGet(), false), 0);
  EXPECT_NEAR(MicrosecondsToExpiry(40000), burstUs, 2.0);
  EXPECT_NE(tof_->fsyncTime, 0xDEADu);
  EXPECT_TRUE(vrm::os::SemaphoreWait(fsync_, 0)) << "the capture task is woken";
}

TEST_F(TofFsync, TimeSpentSinceTheStampCountsTwice) {
  const uint64_t stamp = IspTimeCodeGet();
  vrm::os::TaskDelay(3);  // 3 ms pass before the burst is scheduled
  ASSERT_EQ(tof_->ScheduleNextBurst(stamp, false), 0);
  const double burstUs = tof_->burstPeriodNs / 1000.0;
  EXPECT_NEAR(MicrosecondsToExpiry(40000), burstUs - 2 * 3000, 2.0);
}

TEST_F(TofFsync, ABurstAskedForNowComesAtOnce) {
  ASSERT_EQ(tof_->ScheduleNextBurst(IspTimeCodeGet(), true), 0);
  EXPECT_EQ(MicrosecondsToExpiry(10), 1u);
}

}  // namespace
}  // namespace irisk
