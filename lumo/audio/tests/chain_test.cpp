// Nodes and chains: the state machine, the chains' walks, and what a failed step leaves behind.

#include <gtest/gtest.h>

#include <cstring>

#include "lumo/audio/tests/graph_fixture.h"

namespace lumo {
namespace {

using namespace AudioNodeStates;
namespace P = AudioNodeProperties;

// The states form a ladder, kReady, kStatePreWarm0, kStatePreWarm1, kPowered, kRunning, and
// NextToward gives the next rung rather than the target. At the target it returns the same state,
// and from kZombie it answers kError.
TEST(AudioStates, NextStateTowardATarget) {
  EXPECT_EQ(NextToward(kReady, kRunning), kStatePreWarm0);
  EXPECT_EQ(NextToward(kRunning, kReady), kPowered);
  EXPECT_EQ(NextToward(kPowered, kPowered), kPowered);
  EXPECT_EQ(NextToward(kZombie, kReady), kError);
  StateChange type{};
  // The second argument is the direction. With false, ChangeFor names the change that arrives at
  // the state from above, so kReady gives kDownToIdle; the result is valid when it returns true.
  ASSERT_TRUE(ChangeFor(kStatePreWarm1, false, type));
  EXPECT_EQ(type, StateChange::kDownToPreWarm1);
  ASSERT_TRUE(ChangeFor(kReady, false, type));
  EXPECT_EQ(type, StateChange::kDownToIdle);
  // The value 5 matches no change, so the lookup must fall back to kStateUndefined.
  EXPECT_EQ(StateOfChange(static_cast<StateChange>(5)), kStateUndefined);
}

// The fixture has already initialised and started the node, so a second start is refused and moves
// nothing. After stop the node is in kInit, yet init is still refused, because it demands kError
// as the state to start from.
TEST_F(Graph, LifecycleStepsInOrderOnly) {
  EXPECT_EQ(in0.state(), kReady);
  EXPECT_EQ(in0.start(), KALP_ST_REFUSED);
  EXPECT_EQ(in0.state(), kReady);
  EXPECT_EQ(in0.stop(), KALP_ST_OK);
  EXPECT_EQ(in0.state(), kInit);
  EXPECT_EQ(in0.init(this, loop()), KALP_ST_REFUSED);
}

TEST_F(Graph, AChainHasNoOutputEventSource) {
  int service = 0;
  EXPECT_EQ(lpai.setOutputEventSource(7, &service), KALP_ST_UNSUPPORTED);
  EXPECT_FALSE(lpai.hasOutputEventSource());
  // Both outputs are seeded with non-zero values, so the checks below prove that the unsupported
  // getter clears them and leaves no stale pointer with the caller.
  uint32_t word = 9;
  void* reference = &service;
  EXPECT_EQ(lpai.getOutputEventSource(word, reference), KALP_ST_UNSUPPORTED);
  EXPECT_EQ(word, 0u);
  EXPECT_EQ(reference, nullptr);
  EXPECT_EQ(lpai.outputEventSourceReference(), nullptr);
  // Its nodes keep theirs.
  EXPECT_EQ(in0.setOutputEventSource(7, &service), KALP_ST_OK);
  EXPECT_EQ(in0.getOutputEventSource(word, reference), KALP_ST_OK);
  EXPECT_EQ(reference, &service);
}

// One request makes the chain take four steps, but the completion is called just once, with the
// final status and the state reached.
TEST_F(Graph, ARunRequestWalksEveryStateAndCompletesOnce) {
  ASSERT_EQ(Ask(lpai, kRunning), KALP_ST_OK);
  EXPECT_EQ(lpai.getState(), kRunning);
  ASSERT_EQ(Completions::seen.size(), 1u);
  EXPECT_EQ(Completions::seen[0], std::make_pair(KALP_ST_OK, kRunning));
  EXPECT_EQ(pdm0.steps,
            (std::vector<StateChange>{StateChange::kUpToPreWarm0, StateChange::kUpToPreWarm1,
                                      StateChange::kUpToPowered, StateChange::kUpToRunning}));
  // The other chain still asks for kReady here; a node's requestedState is the highest of its
  // clients' requests, so it reads kRunning.
  for (TestNode* node : {&in0, &pdm0, &mbx0, &gosv}) {
    EXPECT_EQ(node->state(), kRunning);
    EXPECT_EQ(node->requestedState(), kRunning);
  }
  ASSERT_EQ(Ask(lpai, kReady), KALP_ST_OK);
  EXPECT_EQ(gosv.state(), kReady);
  EXPECT_EQ(Completions::seen.size(), 2u);
}

// The buffer begins with a valid request, so what gets it refused is the length alone. Neither one
// byte over nor one under may change the state or call the completion.
TEST_F(Graph, RequestsOfTheWrongSizeOrStateAreRefused) {
  uint8_t long_request[49] = {};
  const ClientPowerRequest request = Request(lpai.getIdentifier(), kRunning);
  std::memcpy(long_request, &request, sizeof request);
  EXPECT_EQ(
      lpai.setProperty(ChainProperties::kClientPowerRequest, long_request, sizeof long_request),
      KALP_ST_BAD_ARGUMENT);
  EXPECT_EQ(lpai.setProperty(ChainProperties::kClientPowerRequest, long_request, 47),
            KALP_ST_BAD_ARGUMENT);
  EXPECT_TRUE(Completions::seen.empty());
  EXPECT_EQ(lpai.getState(), kReady);
  // The size is right this time and the state is not one a client can ask for. The false leaves
  // out the completion function, so the refusal comes back as the status.
  EXPECT_EQ(Ask(lpai, base::FourCc("zomb"), false), KALP_ST_BAD_ARGUMENT);
}

TEST_F(Graph, ASharedNodeFollowsTheHigherRequest) {
  ASSERT_EQ(Ask(lai, kStatePreWarm0), KALP_ST_OK);
  ASSERT_EQ(Ask(lpai, kPowered), KALP_ST_OK);
  EXPECT_EQ(in0.state(), kPowered);
  // When 'lpai' lets go, in0 must stop at kStatePreWarm0, which 'lai ' still needs, rather than
  // follow the last request down to kReady.
  ASSERT_EQ(Ask(lpai, kReady), KALP_ST_OK);
  EXPECT_EQ(in0.state(), kStatePreWarm0);
  uint32_t states[3] = {};
  // The answer needs three words, 12 bytes; a size of 13 shows that a larger buffer is accepted.
  // The first word counts the clients and their states follow in client order.
  size_t size = sizeof states + 1;
  ASSERT_EQ(in0.getProperty(P::kClientStates, states, size), KALP_ST_OK);
  EXPECT_EQ(states[0], 2u);
  EXPECT_EQ(states[1], kReady);          // 'lpai'
  EXPECT_EQ(states[2], kStatePreWarm0);  // 'lai '
}

TEST_F(Graph, NodesRefuseStepsThatSkipAState) {
  bool up = false;
  // From kReady the next rung is kStatePreWarm0, so a jump to kPowered is refused. An unknown
  // client and a state that no step leads to get statuses of their own.
  EXPECT_EQ(in0.checkIfReadyForStateChange(lpai.getIdentifier(), kPowered, up), KALP_ST_REFUSED);
  EXPECT_EQ(in0.checkIfReadyForStateChange(base::FourCc("none"), kStatePreWarm0, up),
            KALP_ST_NOT_FOUND);
  EXPECT_EQ(in0.checkIfReadyForStateChange(lpai.getIdentifier(), kError, up), KALP_ST_BAD_ARGUMENT);
}

// A step that fails leaves the chain where it was, with no change in progress anywhere, so the
// same request can be made again once the fault is gone.
TEST_F(Graph, AFailedStepIsUndoneAndTheChainStaysUsable) {
  // The step to kStatePreWarm0 succeeds on all nodes and the next one fails at mbx0, so the chain
  // rolls back one step, not all the way to kReady.
  mbx0.failOn = StateChange::kUpToPreWarm1;
  // From the host, without a completion function: the status is the answer.
  EXPECT_EQ(Ask(lpai, kRunning, false), KALP_ST_DEVICE_FAULT);
  EXPECT_EQ(lpai.getState(), kStatePreWarm0);
  // The target must drop from kRunning too, as must each node's record of this chain's request;
  // otherwise they would still describe a change in progress.
  uint32_t target = 0;
  ASSERT_EQ(lpai.getProperty32(ChainProperties::kChainTarget, target), KALP_ST_OK);
  EXPECT_EQ(target, kStatePreWarm0);
  for (TestNode* node : {&in0, &pdm0, &mbx0, &gosv}) {
    EXPECT_EQ(node->state(), kStatePreWarm0) << FourCcPrint(node->getIdentifier()).text;
    EXPECT_EQ(node->requestedState(), kStatePreWarm0);
    uint32_t request = 0;
    ASSERT_TRUE(node->requestOf(lpai.getIdentifier(), request));
    EXPECT_EQ(request, kStatePreWarm0);
  }
  // The nodes before the failed one had moved and came back down.
  EXPECT_EQ(in0.steps.back(), StateChange::kDownToPreWarm0);

  mbx0.failOn = {};
  ASSERT_EQ(Ask(lpai, kRunning), KALP_ST_OK);
  EXPECT_EQ(lpai.getState(), kRunning);
  EXPECT_EQ(Completions::seen.back(), std::make_pair(KALP_ST_OK, kRunning));
}

// The request was accepted, so Ask returns KALP_ST_OK even though the step failed; a caller that
// passes a completion must take the real result from there.
TEST_F(Graph, AFailedRequestWithACompletionIsAnsweredThere) {
  gosv.failOn = StateChange::kUpToPreWarm0;
  EXPECT_EQ(Ask(lpai, kStatePreWarm0), KALP_ST_OK);
  ASSERT_EQ(Completions::seen.size(), 1u);
  EXPECT_EQ(Completions::seen[0].first, KALP_ST_DEVICE_FAULT);
}

TEST_F(Graph, PowerAndIoPropertiesRunTheHooks) {
  bool pending = true;
  // Without power, the direct call answers KALP_ST_NOT_READY while the property for the same step
  // answers KALP_ST_REFUSED.
  EXPECT_EQ(in0.startIO(pending), KALP_ST_NOT_READY);
  EXPECT_EQ(in0.setProperty32(P::kIORunning, 1), KALP_ST_REFUSED);
  EXPECT_EQ(in0.setProperty32(P::kPreWarmed, 1), KALP_ST_OK);
  EXPECT_EQ(in0.setProperty32(P::kPreWarmed, 1), KALP_ST_OK);  // nothing more to do
  // Setting the property twice ran the power hook once, since the second call found the node
  // already powered.
  EXPECT_EQ(in0.hooks, (std::vector<const char*>{"up"}));
  ASSERT_EQ(in0.startIO(pending), KALP_ST_OK);
  EXPECT_FALSE(pending);
  EXPECT_EQ(in0.state(), kRunning);
  // Power can't be taken away while I/O runs: the call reports busy and leaves the state alone.
  // forceReset does get through, running "stop" before "down".
  EXPECT_EQ(in0.powerDisable(pending), KALP_ST_BUSY);
  EXPECT_EQ(in0.state(), kRunning);
  EXPECT_EQ(in0.forceReset(), KALP_ST_OK);
  EXPECT_EQ(in0.state(), kReady);
  EXPECT_EQ(in0.hooks, (std::vector<const char*>{"up", "start", "stop", "down"}));
}

// The host's tools know each refusal by its log line, so the lines keep their words.
TEST_F(Graph, RefusalsAreLoggedInTheHostsWords) {
  TestPort& port = TestPort::Get();
  // This drops the lines logged during set-up, so a match below comes from the calls in this test.
  port.Clear();
  EXPECT_EQ(in0.setProperty32(P::kIORunning, 1), KALP_ST_REFUSED);
  // The expected text has to match letter for letter, spelling included.
  EXPECT_TRUE(port.Logged("exp \"_stateTransistion(AudioNodeStates::kRunning)\" fail"));
  EXPECT_EQ(in0.init(this, loop()), KALP_ST_REFUSED);
  EXPECT_TRUE(port.Logged(
      "cond \"AudioNodeStates::kError == mPropertyTable[AudioNodeProperties::kState].value\" "
      "fail"));

  bool pending = false;
  ASSERT_EQ(in0.setProperty32(P::kPreWarmed, 1), KALP_ST_OK);
  ASSERT_EQ(in0.startIO(pending), KALP_ST_OK);
  // With I/O running both calls return false and log why. The node's name is a four-character
  // code, hence the space in 'in0 '.
  EXPECT_FALSE(in0.powerEnableSettled());
  EXPECT_FALSE(in0.powerDisableSettled());
  EXPECT_TRUE(port.Logged(
      "Power enable request on node 'in0 ' ignored (io running), state <runn>, iorun 1"));
  EXPECT_TRUE(port.Logged(
      "Power disable request on node 'in0 ' ignored (io running), state <runn>, iorun 1"));
}

TEST_F(Graph, OverridesAreRefusedWithoutAnOverrider) {
  bool pending = false;
  // Releasing an override is checked the same way as applying one, so an identifier without an
  // overrider fails in both directions.
  EXPECT_EQ(in0.applyStateOverride(base::FourCc("null"), kPowered, pending), KALP_ST_BAD_ARGUMENT);
  EXPECT_EQ(in0.releaseStateOverride(base::FourCc("null"), pending), KALP_ST_BAD_ARGUMENT);
}

}  // namespace
}  // namespace lumo
