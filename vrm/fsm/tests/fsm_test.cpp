#include <gtest/gtest.h>

#include <string>

#include "vrm/fsm/CFSM.h"
#include "vrm/testing/CNativeRig.h"

namespace vrm {
namespace {

enum eState { kIdle = 1, kBusy, kStuck };
enum eEvent { kGo = 10, kAgain, kBurst, kJam, kNote };

/// Writes down what the machine does: enter with its repeat count, and each event's result.
struct sTrail {
  static int Enter(void* self, int repeat) {
    static_cast<sTrail*>(self)->text += "e" + std::to_string(repeat);
    return 0;
  }
  static int FailingExit(void*, int) { return 1; }
  static int Note(void* self) {
    static_cast<sTrail*>(self)->text += "n";
    return 0;
  }
  /// From inside the machine, more than its ring of 4 holds besides the running event.
  static int Burst(void* self) {
    auto* trail = static_cast<sTrail*>(self);
    for (int i = 0; i < 4; ++i) {
      trail->text += CFSM::PostCallback(trail->machine, kNote, Result) == 0 ? "+" : "-";
    }
    return 0;
  }
  static void Result(void* self, int result) {
    static_cast<sTrail*>(self)->text += "r" + std::to_string(result);
  }

  sFSM* machine = nullptr;
  std::string text;
};

constexpr sCFSMElem kTable[] = {
    FSMBegin("worker"),
    FSMState(kIdle, "idle", sTrail::Enter),
    FSMTransition(kGo, kBusy),
    FSMTransition(kBurst, kIdle, sTrail::Burst),
    FSMTransition(kNote, kIdle, sTrail::Note),
    FSMTransition(kJam, kStuck),
    FSMState(kBusy, "busy", sTrail::Enter),
    FSMTransition(kAgain, kBusy),
    FSMTransition(kAgain, kIdle),  // never taken: the first for an event wins
    FSMTransition(kGo, kIdle),
    FSMState(kStuck, "stuck", sTrail::Enter, sTrail::FailingExit),
    FSMTransition(kGo, kIdle),
    FSMEnd(),
};

class Machine : public testing::Test {
 protected:
  Machine() { trail_.machine = CFSM::instance->Create(kTable, &trail_, kIdle, 4); }
  ~Machine() override { CFSM::instance->Delete(trail_.machine); }

  std::string Post(int event) {
    trail_.text.clear();
    CFSM::PostCallback(trail_.machine, event, sTrail::Result);
    return trail_.text;
  }

  CNativeRig rig_;
  sTrail trail_;
};

TEST_F(Machine, RepeatCountsReentriesAndResetsOnLeaving) {
  EXPECT_EQ(Post(kGo), "e0r0");
  EXPECT_EQ(Post(kAgain), "e1r0");
  EXPECT_EQ(Post(kAgain), "e2r0");
  EXPECT_EQ(Post(kNote), "r1");
  EXPECT_EQ(CFSM::Get(trail_.machine), kBusy);
  EXPECT_EQ(Post(kGo), "e0r0");
  EXPECT_EQ(CFSM::GetLabel(trail_.machine), std::string("idle"));
}

TEST_F(Machine, EventsPostedInsideRunAfterTheCurrentOneAndAFullRingLosesTheRest) {
  EXPECT_EQ(Post(kBurst), "+++-e1r0ne2r0ne3r0ne4r0");
}

TEST_F(Machine, AFailingExitKeepsTheState) {
  EXPECT_EQ(Post(kJam), "e0r0");
  EXPECT_EQ(Post(kGo), "r2");
  EXPECT_EQ(CFSM::Get(trail_.machine), kStuck);
}

TEST(MachineTable, MalformedTablesAreRefused) {
  CNativeRig rig;
  constexpr sCFSMElem kTransitionFirst[] = {FSMBegin("a"), FSMTransition(kGo, kIdle), FSMEnd()};
  constexpr sCFSMElem kNowhere[] = {FSMBegin("b"), FSMState(kIdle), FSMTransition(kGo, kBusy),
                                    FSMEnd()};
  constexpr sCFSMElem kTwins[] = {FSMBegin("c"), FSMState(kIdle), FSMTransition(kGo, kIdle),
                                  FSMTransition(kGo, kIdle), FSMEnd()};
  constexpr sCFSMElem kTwoIdles[] = {FSMBegin("d"), FSMState(kIdle), FSMState(kIdle), FSMEnd()};
  for (const sCFSMElem* table : {kTransitionFirst, kNowhere, kTwins, kTwoIdles}) {
    EXPECT_EQ(CFSM::instance->Create(table, nullptr, kIdle, 2), nullptr) << table->name;
  }
  EXPECT_EQ(CFSM::instance->Create(kTable, nullptr, kBusy + 10, 2), nullptr);
  EXPECT_EQ(CFSM::instance->TotGet(), 0u);
}

}  // namespace
}  // namespace vrm
