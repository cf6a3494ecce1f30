// The algorithm filters' deferral: what a proxy posted without apply-now runs only at the next
// trigger, in posting order; a full queue refuses; a stalled executor times out.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "irisk/bases/tests/algo_probes.h"
#include "vrm/io/vrmMsg.h"
#include "vrm/testing/CFilterHarness.h"
#include "vrm/testing/CMultiFilterHarness.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::Arg;
using testing::CAEProbe;
using testing::CAFilterProbe;

constexpr vrm::sMultiPins kAEPins{.inChannels = 2,
                                  .inPorts = 1,
                                  .inputsPerPort = 4,
                                  .outChannels = 2,
                                  .outPorts = 1,
                                  .outputsPerPort = 1};

class FrameDeferral : public ::testing::Test {
 protected:
  FrameDeferral() {
    harness_.emplace(probe_, kAEPins);
    probe_.ChannelStart(0);
  }
  ~FrameDeferral() override {
    harness_.reset();
    probe_.CmdTaskDie();
  }

  void Trigger() { harness_->Post(0, 0, 0, vrm::vrmMsg::Trigger()); }

  vrm::CNativeRig rig_;
  CAEProbe probe_;
  std::optional<vrm::CMultiFilterHarness<CAEProbe>> harness_;
};

TEST_F(FrameDeferral, KeptSettersRunInPostingOrderAtTheNextTriggerOnly) {
  EXPECT_EQ(probe_.GainCapSet(1, 300, false), 0);
  EXPECT_EQ(probe_.AGCSet(1, 400, false), 0);
  EXPECT_EQ(probe_.GainSet(0, 2, false), 0);
  EXPECT_TRUE(probe_.log.ran.empty());
  EXPECT_EQ(probe_.PendingCount(), 3u);

  // A getter runs at once, ahead of the kept setters.
  uint32_t gain = 0;
  probe_.log.answers[ae_cmd::GainCapGet::code] = {Arg(0, 4, 7)};
  EXPECT_EQ(probe_.GainCapGet(1, &gain), 0);
  EXPECT_EQ(gain, 7u);
  EXPECT_EQ(probe_.log.ran, (std::vector<uint64_t>{23}));

  // A data message that is not a trigger changes nothing.
  const uint32_t notATrigger = 0x1234;
  harness_->Post(0, 0, 0, vrm::vrmMsg::Data(&notATrigger, sizeof notATrigger));
  EXPECT_EQ(probe_.log.ran.size(), 1u);
  EXPECT_EQ(probe_.PendingCount(), 3u);

  Trigger();
  EXPECT_EQ(probe_.log.ran, (std::vector<uint64_t>{23, 22, 24, 47}));
  EXPECT_EQ(probe_.PendingCount(), 0u);

  // An empty queue makes a trigger do nothing.
  Trigger();
  EXPECT_EQ(probe_.log.ran.size(), 4u);
}

TEST_F(FrameDeferral, AKeptCommandKeepsItsArgumentsUntilItRuns) {
  probe_.log.answers.clear();
  EXPECT_EQ(probe_.ExposureBiasSet(1, 0x180, 0xA5A5A5A5, false), 0);
  Trigger();
  ASSERT_EQ(probe_.log.ran, (std::vector<uint64_t>{16}));
  // The handler gets the whole record from the kept copy, with the channel first.
  const testing::sSeenCommand& seen = probe_.log.ranRecords.back();
  EXPECT_EQ(seen.length, vrm::sCIOObjectCmd::kArgumentRoom);
  EXPECT_EQ(seen.Channel(), 1u);
  EXPECT_EQ(seen.Field(16, 2), 0x180u);
  EXPECT_EQ(seen.Field(20, 4), 0xA5A5A5A5u);
}

TEST_F(FrameDeferral, ASeventeenthKeptCommandIsRefusedAndTheSixteenRun) {
  for (uint32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(probe_.PreFrameSet(0, i, false), 0) << i;
  }
  EXPECT_EQ(probe_.PreFrameSet(0, 16, false), -1);
  EXPECT_EQ(probe_.PendingCount(), 16u);
  Trigger();
  EXPECT_EQ(probe_.log.ran.size(), 16u);
  // The room is free again.
  EXPECT_EQ(probe_.PreFrameSet(0, 17, false), 0);
}

TEST_F(FrameDeferral, AStalledExecutorGivesMinusOneAndTheNextCommandIsAnswered) {
  // The executor writes into the record after the proxy has given up on it: it must not be in the
  // proxy's frame any more.
  probe_.log.stalls[algo_cmd::PropertyWrite::code] = 10;
  probe_.log.answers[algo_cmd::PropertyWrite::code] = {Arg(4, 4, 0xDEAD)};
  EXPECT_EQ(probe_.PropertyWrite(0, 270, 1, 3), -1);
  probe_.log.stalls.clear();
  probe_.log.answers[algo_cmd::PropertyRead::code] = {Arg(4, 4, 99)};
  uint32_t value = 0;
  EXPECT_EQ(probe_.PropertyRead(0, 270, &value), 0);
  EXPECT_EQ(value, 99u);
  // With an unlimited wait the write is answered.
  EXPECT_EQ(probe_.PropertyWrite(1, 273, 1, vrm::kForever), 0);
}

TEST(SingleStreamFilter, PostsCommandsWithoutAChannelAndKeepsThemForTheTrigger) {
  vrm::CNativeRig rig;
  CAFilterProbe probe;
  {
    vrm::CFilterHarness harness(probe, 1, 1);
    std::vector<testing::sProxyCase<CAFilterProbe>> cases = {
        {"Reset", [](auto& f) { return f.Reset(true); }, 0, 0, 1, {}},
        {"UpdateSuspend", [](auto& f) { return f.UpdateSuspend(true); }, 1, 0, 1, {}},
        {"UpdateResume", [](auto& f) { return f.UpdateResume(true); }, 2, 0, 1, {}},
        {"PropertyWrite",
         [](auto& f) { return f.PropertyWrite(0x11, 0x22, vrm::kForever); },
         3,
         0,
         1,
         {{4, 4, 0x11}, {8, 4, 0x22}}},
        {"ProcessFreqSet", [](auto& f) { return f.ProcessFreqSet(3, true); }, 5, 0, 1, {{2, 2, 3}}},
    };
    testing::ExpectRecords(probe, probe.log, cases, false);

    probe.log.answers[algo_cmd::PropertyRead::code] = {{8, 4, 0xBEEF}};
    uint32_t value = 0;
    EXPECT_EQ(probe.PropertyRead(7, &value), 0);
    EXPECT_EQ(value, 0xBEEFu);
    EXPECT_EQ(probe.log.arrived.back().Field(4, 4), 7u);

    probe.log.ran.clear();
    EXPECT_EQ(probe.ProcessFreqSet(2, false), 0);
    EXPECT_EQ(probe.Reset(false), 0);
    EXPECT_TRUE(probe.log.ran.empty());
    harness.Post(0, vrm::vrmMsg::Trigger());
    EXPECT_EQ(probe.log.ran, (std::vector<uint64_t>{5, 0}));

    probe.log.stalls[algo_cmd::PropertyWrite::code] = 10;
    EXPECT_EQ(probe.PropertyWrite(1, 2, 3), -1);
    probe.log.stalls.clear();
    EXPECT_EQ(probe.UpdateResume(true), 0);
  }
  probe.CmdTaskDie();
}

}  // namespace
}  // namespace irisk
