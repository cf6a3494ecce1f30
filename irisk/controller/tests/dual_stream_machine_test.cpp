// The generation-8 layer's state machine over the two stream slots: its table against the list
// of transitions, the handlers' calls to the capture filters and the flow on the paths that the
// starts, stops, standby and context switches take, and the controller's reset, resume and stop.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "irisk/controller/gen8/CDSControllerSule.h"
#include "irisk/controller/tests/product_controller_fixture.h"
#include "vrm/fsm/CFSM.h"

namespace irisk {
namespace {

using testing::CProbeCapture;
using testing::CProbeFlow;

/// The generation-8 layer with the two forwarders that the generation-12 layer adds answered
/// plainly, and its records and machine made as the generation-12 constructor makes them.
class CProbeSule : public CDSControllerSule {
 public:
  CProbeSule(vrm::CBufferPoolDynamicManagerSynch* pools, uint64_t channels)
      : CDSControllerSule("MSC", nullptr, false, pools, channels, false, false) {
    CommonInitialization();
    suleInfo = new sDSCChannelInfoSule[channels]();
    MachineCreate();
  }
  bool GetSensorInfo(uint32_t) override { return true; }
  int FlowChannelOp(uint32_t) override { return 0; }

  using CDSControllerSule::imageFlow;
  using CDSControllerSule::slotChannel;

  /// Posts the event for the channel as the channel start and stop would.
  int Post(uint32_t channel, eDSCEvent event) {
    CurrentChannelSet(channel);
    const int result = vrm::CFSM::PostCallback(fsmDSC, event);
    if (event == kDSCSlot0Start || event == kDSCSlot0StartDma || event == kDSCSlot1Start ||
        event == kDSCSlot1StartDma) {
      slotChannel[SlotOf(channel)] = channel;
    }
    return result;
  }
  int State() const { return vrm::CFSM::Get(fsmDSC); }
};

class DualStreamMachine : public ::testing::Test {
 protected:
  static constexpr uint64_t kChannels = 6;

  DualStreamMachine() {
    flow.capture = &capture;
    controller.imageFlow = &flow;
    for (uint32_t c = 0; c < kChannels; ++c) {
      controller.ChannelInfoGet(c)->icFilter = &capture;
    }
    vrm::CNativeRig::LogTake();
  }
  ~DualStreamMachine() override {
    for (uint32_t c = 0; c < kChannels; ++c) {
      controller.ChannelInfoGet(c)->icFilter = nullptr;
    }
    controller.imageFlow = nullptr;
  }

  /// The capture filter's streaming modes, as (channel, mode), in order.
  std::vector<std::pair<uint64_t, uint32_t>> Modes() const {
    std::vector<std::pair<uint64_t, uint32_t>> modes;
    for (const testing::sCaptureCall& call : capture.calls) {
      if (call.type == ic_cmd::StreamingModeSet::code) {
        modes.emplace_back(
            call.channel,
            ArgumentsOf<ic_cmd::StreamingModeSet>(const_cast<uint8_t*>(call.record.data())).value);
      }
    }
    return modes;
  }
  std::vector<std::pair<uint64_t, bool>> Configured() const {
    std::vector<std::pair<uint64_t, bool>> answers;
    for (const testing::sCaptureCall& call : capture.calls) {
      if (call.type == ic_cmd::ISPConfigured::code) {
        answers.emplace_back(
            call.channel,
            ArgumentsOf<ic_cmd::ISPConfigured>(const_cast<uint8_t*>(call.record.data())).value);
      }
    }
    return answers;
  }
  bool FlowWasAsked(const std::string& call) const {
    return std::find(flow.calls.begin(), flow.calls.end(), call) != flow.calls.end();
  }

  vrm::CNativeRig rig{{.channels = true}};
  testing::CChipIdentityBus chip;
  vrm::CHostEnd h2t{"BUF_H2T"};
  vrm::CHostEnd t2h{"BUF_T2H"};
  vrm::CBufferPoolDynamicManagerSynch manager{"PoolMan",
                                              nullptr,
                                              testing::kPriority - 16,
                                              testing::Manager("BUF_H2T"),
                                              testing::Index("BUF_H2T"),
                                              testing::Manager("BUF_T2H"),
                                              testing::Index("BUF_T2H"),
                                              kPoolKinds* kChannels,
                                              false};
  CProbeFlow flow;
  CProbeCapture capture{kChannels};
  CProbeSule controller{&manager, kChannels};
};

TEST(DualStreamMachineTable, HoldsEveryTransitionOfTheTwoSlotsAndNoOther) {
  // (state, event, destination), state by state.
  using T = std::tuple<uint32_t, uint32_t, uint32_t>;
  const std::set<T> expected = {
      {0, 0, 1},   {0, 3, 2},    {0, 10, 3},   {0, 11, 4},  {0, 6, 11},  {0, 8, 12},  {11, 1, 0},
      {11, 7, 0},  {11, 3, 13},  {11, 8, 17},  {12, 4, 0},  {12, 9, 0},  {12, 0, 14}, {12, 6, 17},
      {1, 1, 0},   {1, 2, 5},    {1, 3, 10},   {1, 11, 10}, {1, 12, 1},  {1, 8, 14},  {2, 4, 0},
      {2, 5, 6},   {2, 0, 10},   {2, 10, 10},  {2, 13, 2},  {2, 6, 13},  {3, 1, 0},   {3, 2, 5},
      {3, 3, 10},  {3, 11, 10},  {3, 12, 3},   {3, 8, 14},  {4, 4, 0},   {4, 5, 6},   {4, 0, 10},
      {4, 10, 10}, {4, 13, 4},   {4, 6, 13},   {5, 1, 0},   {5, 0, 1},   {5, 3, 7},   {5, 6, 11},
      {5, 8, 16},  {6, 4, 0},    {6, 3, 2},    {6, 0, 8},   {6, 8, 12},  {6, 6, 15},  {10, 1, 2},
      {10, 4, 1},  {10, 12, 10}, {10, 13, 10}, {10, 2, 7},  {10, 5, 8},  {7, 1, 2},   {7, 0, 10},
      {7, 6, 13},  {7, 5, 9},    {7, 4, 2},    {8, 4, 1},   {8, 3, 10},  {8, 8, 14},  {8, 2, 9},
      {8, 1, 5},   {9, 1, 5},    {9, 4, 2},    {9, 0, 8},   {9, 3, 7},   {9, 6, 15},  {9, 8, 16},
      {13, 1, 2},  {13, 7, 2},   {13, 4, 11},  {13, 5, 15}, {14, 4, 1},  {14, 9, 1},  {14, 1, 12},
      {14, 2, 16}, {15, 1, 6},   {15, 7, 6},   {15, 3, 13}, {15, 4, 11}, {15, 8, 17}, {16, 4, 5},
      {16, 9, 5},  {16, 0, 14},  {16, 1, 12},  {16, 6, 17}, {17, 1, 12}, {17, 7, 12}, {17, 4, 11},
      {17, 9, 11},
  };
  std::set<T> found;
  std::vector<uint32_t> states;
  uint32_t state = 0;
  size_t transitions = 0;
  for (const vrm::sCFSMElem* e = CDSControllerSule::fsmDSCTable; e->kind != vrm::sCFSMElem::kEnd;
       ++e) {
    if (e->kind == vrm::sCFSMElem::kState) {
      state = e->id;
      states.push_back(state);
      EXPECT_EQ(e->enter, nullptr);
      EXPECT_EQ(e->exit, nullptr);
    } else if (e->kind == vrm::sCFSMElem::kTransition) {
      found.insert({state, e->id, e->destination});
      EXPECT_NE(e->action, nullptr);
      ++transitions;
    }
  }
  EXPECT_EQ(found, expected);
  EXPECT_EQ(transitions, expected.size());  // no event twice in a state
  EXPECT_EQ(states,
            (std::vector<uint32_t>{0, 11, 12, 1, 2, 3, 4, 5, 6, 10, 7, 8, 9, 13, 14, 15, 16, 17}));
}

TEST_F(DualStreamMachine, ASecondStreamSharesThePipelineAndStandbyReturnsItToOne) {
  EXPECT_EQ(controller.State(), kDSCIdle);
  controller.Post(1, kDSCSlot1Start);
  EXPECT_EQ(controller.State(), kDSCSlot1Streaming);
  EXPECT_TRUE(FlowWasAsked("ChannelStart 1 2"));

  controller.Post(0, kDSCSlot0Start);
  EXPECT_EQ(controller.State(), kDSCBothStreaming);
  // The other stream is told that it shares, and the new one starts in the flow's shared mode.
  EXPECT_EQ(Modes(), (std::vector<std::pair<uint64_t, uint32_t>>{{1, 1}}));
  EXPECT_TRUE(FlowWasAsked("ChannelStart 0 1"));

  capture.calls.clear();
  controller.ChannelInfoGet(0)->bStandbyRequest = 1;
  controller.Post(0, kDSCSlot0ToStandby);
  EXPECT_EQ(controller.State(), kDSCStandby0Streaming1);
  EXPECT_EQ(controller.ChannelInfoGet(0)->bStandby, 1);
  // Channel 0 parks; channel 1 goes through standby back to single streaming.
  EXPECT_EQ(Modes(), (std::vector<std::pair<uint64_t, uint32_t>>{{0, 0}, {1, 0}, {1, 4}}));
  EXPECT_FALSE(FlowWasAsked("ChannelStop 0"));

  // From here a slot-1 stop leaves the machine with slot 1 streaming, as the table has it.
  controller.Post(1, kDSCSlot1Stop);
  EXPECT_EQ(controller.State(), kDSCSlot1Streaming);
  EXPECT_TRUE(FlowWasAsked("ChannelStop 1"));
  EXPECT_TRUE(FlowWasAsked("StatAlgoControlReset 1"));
  EXPECT_TRUE(FlowWasAsked("LocalRawOff 1"));
}

TEST_F(DualStreamMachine, AStreamThatTakesTheDmaPathKeepsItsModeWhenTheOtherStops) {
  controller.ChannelInfoGet(4)->rawOutMode = 3;
  controller.Post(4, kDSCSlot1StartDma);
  EXPECT_EQ(controller.State(), kDSCSlot1Dma);
  EXPECT_TRUE(FlowWasAsked("ChannelStart 4 1"));
  controller.Post(3, kDSCSlot0Start);
  EXPECT_EQ(controller.State(), kDSCBothStreaming);
  EXPECT_TRUE(Modes().empty());  // memory-to-memory: no shared mode for channel 4
  controller.Post(3, kDSCSlot0Stop);
  EXPECT_EQ(controller.State(), kDSCSlot1Streaming);
  EXPECT_TRUE(Modes().empty());
}

TEST_F(DualStreamMachine, AStopGivesBackTheTemporalFiltersReferenceBuffer) {
  controller.Post(0, kDSCSlot0Start);
  // The reference is held once the filter's start has had it.
  const_cast<sDSCChannelInfoSule*>(controller.SuleInfoGet(0))->tfReferenceStride = 8128;
  controller.Post(0, kDSCSlot0Stop);
  EXPECT_EQ(controller.State(), kDSCIdle);
  EXPECT_EQ(controller.SuleInfoGet(0)->tfReferenceStride, 0u);
}

TEST_F(DualStreamMachine, AnEventThatTheStateDoesNotListChangesNothing) {
  controller.Post(2, kDSCSlot1Start);
  flow.calls.clear();
  controller.Post(4, kDSCSlot1Start);  // a third stream
  EXPECT_EQ(controller.State(), kDSCSlot1Streaming);
  EXPECT_TRUE(flow.calls.empty());
}

TEST_F(DualStreamMachine, AContextSwitchIsAnsweredByTheStateItComesIn) {
  // Only slot 1 streams: channel 0's switch is refused and its capture filter told so.
  controller.Post(1, kDSCSlot1Start);
  const uint32_t parameters[2] = {7, 9};
  controller.ContextSwitchNotificaiton(0, parameters);
  EXPECT_EQ(Configured(), (std::vector<std::pair<uint64_t, bool>>{{0, false}}));
  EXPECT_EQ(controller.State(), kDSCSlot1Streaming);

  capture.calls.clear();
  controller.ContextSwitchNotificaiton(1, parameters);
  EXPECT_EQ(Configured(), (std::vector<std::pair<uint64_t, bool>>{{1, true}}));
}

TEST_F(DualStreamMachine, ResumeStopAndResetBringTheRecordsAndMachineBack) {
  controller.Post(1, kDSCSlot1Start);
  controller.Post(0, kDSCSlot0Start);
  controller.ChannelInfoGet(0)->bStandbyRequest = 1;
  controller.Post(0, kDSCSlot0ToStandby);
  ASSERT_EQ(controller.State(), kDSCStandby0Streaming1);  // a state with no way back to idle

  flow.calls.clear();
  EXPECT_EQ(controller.Stop(), 0);
  EXPECT_EQ(flow.calls,
            (std::vector<std::string>{"ChannelStop 0", "StatAlgoControlReset 0", "Stop"}));
  EXPECT_EQ(controller.ChannelInfoGet(0)->bStandby, 0);
  EXPECT_EQ(controller.State(), kDSCIdle);
  // The next session's starts are taken.
  controller.Post(0, kDSCSlot0Start);
  EXPECT_EQ(controller.State(), kDSCSlot0Streaming);

  // A stream parked alone is stopped by the controller's stop once, and not parked again on the
  // way back to idle: its next start starts its flow channel.
  controller.ChannelInfoGet(0)->bStandbyRequest = 1;
  controller.Post(0, kDSCSlot0ToStandby);
  ASSERT_EQ(controller.State(), kDSCSlot0Standby);
  flow.calls.clear();
  capture.calls.clear();
  EXPECT_EQ(controller.Stop(), 0);
  EXPECT_EQ(flow.calls,
            (std::vector<std::string>{"ChannelStop 0", "StatAlgoControlReset 0", "Stop"}));
  EXPECT_TRUE(Modes().empty());
  EXPECT_EQ(controller.ChannelInfoGet(0)->bStandby, 0);
  EXPECT_EQ(controller.State(), kDSCIdle);
  controller.ChannelInfoGet(0)->bStandbyRequest = 0;
  controller.Post(0, kDSCSlot0Start);
  EXPECT_TRUE(FlowWasAsked("ChannelStart 0 2"));

  controller.Resume();
  for (uint32_t c = 0; c < kChannels; ++c) {
    EXPECT_EQ(controller.ChannelInfoGet(c)->bSensorPresent, 1);
  }
  sDSCChannelInfo* info = controller.ChannelInfoGet(3);
  info->configNum = 2;
  info->bStarted = 1;
  EXPECT_EQ(controller.Reset(), 0);
  EXPECT_EQ(info->configNum, kNoConfiguration);
  EXPECT_EQ(info->bStarted, 0);
  EXPECT_EQ(info->bSensorPresent, 0);
}

}  // namespace
}  // namespace irisk
