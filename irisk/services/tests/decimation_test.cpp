// The decimation service's run decisions, judged by the frames that run.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "irisk/services/CPipelineDecimationService.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

// Each test gets a fresh service, and the helpers work on channel 1. Configure sets a mask of
// running slots and a period; a frame then advances the phase by the step and runs if a slot it
// crosses, modulo the period, has its mask bit set.
class Decimation : public testing::Test {
 protected:
  // Asks for frames from 0 upwards and keeps the rate of the last one that ran; if none runs, the
  // caller's rate stays untouched.
  std::vector<uint32_t> Runs(uint32_t type, float step, uint32_t frames, float* rate = nullptr) {
    std::vector<uint32_t> runs;
    for (uint32_t frame = 0; frame < frames; ++frame) {
      float r = 0;
      if (service_.IsSlotReadyToRun(type, 1, frame, r, unused_, step)) {
        runs.push_back(frame);
        if (rate != nullptr) {
          *rate = r;
        }
      }
    }
    return runs;
  }
  // A failed ASSERT leaves only this helper, so the calling test goes on.
  void Configure(uint32_t type, uint32_t mask, uint32_t period) {
    int table = -1;
    ASSERT_EQ(service_.AddOrModifyOneConfig(type, 1, mask, period, unused_, table), 0);
  }

  // Members are built in this order and destroyed in reverse, so the rig outlasts the service.
  vrm::CNativeRig rig_;
  CPipelineDecimationService service_{"decimation", nullptr, 9, 26};
  int unused_ = 0;
};

// With step 1.5 and period 3, frame 0 crosses slot 0, frame 1 slots 1 and 2, and frame 2 slot 0
// again.
TEST_F(Decimation, RunsTheFramesWhoseStepCrossesARunningSlot) {
  struct {
    uint32_t mask, period;
    float step;
    std::vector<uint32_t> runs;
    // The period over the number of set mask bits, whatever the step: 4 / 2 = 2 for mask 0b101.
    float rate;
  } const cases[] = {
      {1, 2, 1.0f, {0, 2, 4, 6}, 2.0f},
      {1, 1, 0.5f, {1, 3, 5, 7}, 1.0f},  // a slot boundary every other frame
      {0b101, 4, 1.0f, {0, 2, 4, 6}, 2.0f},
      {1, 4, 2.0f, {0, 2, 4, 6}, 4.0f},  // two slots a frame: slot 0 is crossed every other frame
      {1, 3, 1.5f, {0, 2, 4, 6}, 3.0f},
  };
  uint32_t type = 3;
  for (const auto& c : cases) {
    Configure(type, c.mask, c.period);
    float rate = 0;
    EXPECT_EQ(Runs(type, c.step, 8, &rate), c.runs) << "mask " << c.mask << " period " << c.period;
    EXPECT_EQ(rate, c.rate);
    ++type;
  }
}

TEST_F(Decimation, AStepOfManyCyclesStillRunsAndMaskBitsPast31NeverDo) {
  Configure(3, 1, 2);
  EXPECT_EQ(Runs(3, 1e9f, 3).size(), 3u);
  // Period 40: slots 32 to 39 have no bit, so they never run.
  Configure(4, 0xFFFFFFFF, 40);
  std::vector<uint32_t> runs = Runs(4, 1.0f, 40);
  EXPECT_EQ(runs.size(), 32u);
  EXPECT_EQ(runs.back(), 31u);
}

TEST_F(Decimation, AskingAgainForAFrameRepeatsTheAnswer) {
  Configure(5, 1, 2);
  float rate = 0;
  EXPECT_TRUE(service_.IsSlotReadyToRun(5, 1, 10, rate, unused_, 1.0f));
  // Had the first question advanced the phase, this one would meet slot 1 and fail.
  EXPECT_TRUE(service_.IsSlotReadyToRun(5, 1, 10, rate, unused_, 1.0f));
  EXPECT_FALSE(service_.IsSlotReadyToRun(5, 1, 11, rate, unused_, 1.0f));
  EXPECT_FALSE(service_.IsSlotReadyToRun(5, 1, 11, rate, unused_, 1.0f));
}

TEST_F(Decimation, UnconfiguredTypesAlwaysRunWithoutARate) {
  float rate = 0;
  EXPECT_TRUE(service_.IsSlotReadyToRun(7, 2, 5, rate, unused_, 1.0f));
  EXPECT_EQ(rate, -1.0f);
}

TEST_F(Decimation, ATableChangeRestartsItsSlotsFromTheGivenFrame) {
  // The slot goes into table 2, so that table must be chosen before the runs below.
  int table = 2;
  ASSERT_EQ(service_.AddOrModifyOneConfig(6, 1, 1, 3, unused_, table), 0);
  ASSERT_EQ(service_.ChooseCurConfigTable(1, 2, {.standardFrameRate = 120.0f}), 0);
  EXPECT_EQ(*service_.GetCurConfigTable(1), 120.0f);
  EXPECT_EQ(Runs(6, 1.0f, 7), (std::vector<uint32_t>{0, 3, 6}));
  // Restarting at frame 100: the phase of frame 100 is slot 1, which does not run.
  ASSERT_EQ(service_.ChooseCurConfigTable(1, 2, {.standardFrameRate = 120.0f}), 0);
  float rate = 0;
  EXPECT_FALSE(service_.IsSlotReadyToRun(6, 1, 100, rate, unused_, 1.0f));
  // 102 is 34 x 3, so its phase is slot 0, although frame 101 was never asked for.
  EXPECT_TRUE(service_.IsSlotReadyToRun(6, 1, 102, rate, unused_, 1.0f));
  EXPECT_EQ(service_.ChooseCurConfigTable(1, 9, {.standardFrameRate = 1.0f}), -1);
  EXPECT_EQ(*service_.GetCurConfigTable(1), 120.0f);
}

TEST_F(Decimation, APeriodOfZeroIsRefusedAndTheSlotKept) {
  Configure(8, 0b11, 4);
  int table = -1;
  EXPECT_EQ(service_.AddOrModifyOneConfig(8, 1, 1, 0, unused_, table), -1);
  uint32_t mask = 0, period = 0;
  ASSERT_EQ(service_.GetConfigSetting(8, 1, unused_, table, &mask, &period), 0);
  EXPECT_EQ(mask, 0b11u);
  EXPECT_EQ(period, 4u);
  EXPECT_EQ(table, 0);
}

TEST_F(Decimation, AMaskOfNoSlotsNeverRunsAndHasAnInfiniteRate) {
  Configure(9, 0, 4);
  EXPECT_TRUE(Runs(9, 1.0f, 10).empty());
  // No set bits makes the rate 4 / 0, which is infinite in floating point.
  EXPECT_NE(vrm::CNativeRig::InfoOf(service_).find("dcRate=inf"), std::string::npos);
}

}  // namespace
}  // namespace irisk
