// The table-driven machines: ordered alternatives, refused guards, logging of real changes only,
// and the stillness machine's way from moving to stationary.

#include "lumo/motion/motion_fsm.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "lumo/motion/stillness_machine.h"

namespace lumo::motion {
namespace {

std::vector<std::tuple<uint8_t, uint8_t, uint8_t, uint8_t>> transitions;

void Observe(uint8_t id, uint8_t event, uint8_t from, uint8_t to) {
  transitions.emplace_back(id, event, from, to);
}

struct Owner final : StillnessOwner {
  void recomputeAlignment() override {
    ++recomputed;
    alignmentValid = true;
  }
  int recomputed = 0;
};

struct Fsm : testing::Test {
  Fsm() {
    transitions.clear();
    MotionFsm_setObserver(Observe);
  }
  ~Fsm() override { MotionFsm_setObserver(nullptr); }
};

uint32_t Seven(MotionFsm&, uintptr_t argument) { return 7 + static_cast<uint32_t>(argument); }
bool Never(MotionFsm&, uintptr_t) { return false; }

TEST_F(Fsm, TheFirstAcceptingRowFiresAndOnlyRealChangesAreLogged) {
  constexpr sFsmRow rows[] = {
      {0, 1, 1, Never, Seven},
      {0, 1, 0, FsmAlways, Seven},  // a self-transition
      {0, 2, 1, FsmAlways, Seven},
      {1, 3, 0, Never, Seven},
  };
  MotionFsm machine(rows, 3, nullptr);
  EXPECT_EQ(machine.Post(1, 1), 8u);
  EXPECT_EQ(machine.currentState, 0);
  EXPECT_TRUE(transitions.empty());
  EXPECT_EQ(machine.Post(2), 7u);
  EXPECT_EQ(machine.currentState, 1);
  EXPECT_EQ(transitions, (decltype(transitions){{3, 2, 0, 1}}));
  // A guard that refuses, and no alternative: nothing happens.
  EXPECT_EQ(machine.Post(3), std::nullopt);
  EXPECT_EQ(machine.Post(9), std::nullopt);
  EXPECT_EQ(machine.currentState, 1);
  // Machines above id 7 are never logged.
  MotionFsm quiet(rows, 8, nullptr);
  quiet.Post(2);
  EXPECT_EQ(transitions.size(), 1u);
}

TEST_F(Fsm, StillnessNeedsNineQuietStillEventsAndMovingHasNoMovingRow) {
  Owner owner;
  StillnessMachine machine(owner);
  machine.Start();
  EXPECT_EQ(machine.currentState, StillnessMachine::kInitial);
  EXPECT_EQ(machine.refTilt, -1);

  machine.Post(StillnessMachine::kStill);
  EXPECT_EQ(machine.currentState, StillnessMachine::kSettling);
  for (int n = 1; n <= 9; ++n) {
    machine.Post(StillnessMachine::kStill);
    EXPECT_EQ(machine.quietCount, n);
    EXPECT_EQ(machine.currentState, StillnessMachine::kSettling) << n;
  }
  machine.Post(StillnessMachine::kStill);
  EXPECT_EQ(machine.currentState, StillnessMachine::kStationary);
  EXPECT_EQ(owner.recomputed, 1);

  // A noisy sample restarts the quiet count without leaving the still states.
  owner.varianceB = 0.001f;
  machine.Post(StillnessMachine::kStill);
  EXPECT_EQ(machine.currentState, StillnessMachine::kSettling);
  EXPECT_EQ(machine.quietCount, 0);

  // Leaving after enough still events keeps the tilt as the reference.
  owner.tiltAngle = 0.25f;
  machine.Post(StillnessMachine::kMoving);
  EXPECT_EQ(machine.currentState, StillnessMachine::kMovingState);
  EXPECT_FLOAT_EQ(machine.refTilt, 0.25f);
  EXPECT_FALSE(owner.alignmentValid);
  EXPECT_EQ(machine.stillCount, 0);
  EXPECT_EQ(machine.Post(StillnessMachine::kMoving), std::nullopt);

  // Aligned and level: settling again; aligned but tilted: still moving.
  owner.varianceB = 0;
  owner.meanA = 0.01f;
  machine.Post(StillnessMachine::kAlignmentValid);
  EXPECT_EQ(machine.currentState, StillnessMachine::kMovingState);
  owner.meanA = 0;
  machine.Post(StillnessMachine::kAlignmentValid);
  EXPECT_EQ(machine.currentState, StillnessMachine::kSettling);
  EXPECT_TRUE(transitions.empty());  // id 8 is not logged
}

TEST_F(Fsm, ALockedStillnessIsReleasedByALargeTilt) {
  Owner owner;
  StillnessMachine machine(owner);
  machine.Start();
  machine.refTilt = 0.1f;
  machine.lockFlag = 1;
  machine.lockTime = 5;
  machine.lockCount = 3;
  machine.stillCount = 11;
  machine.currentState = StillnessMachine::kSettling;
  owner.tiltAngle = 0.1f + 0.35f;
  machine.Post(StillnessMachine::kStill);
  EXPECT_EQ(machine.lockFlag, 0);
  EXPECT_EQ(machine.lockTime, -1);
  EXPECT_EQ(machine.lockCount, 0);
  EXPECT_EQ(machine.stillCount, 12);
}

}  // namespace
}  // namespace lumo::motion
