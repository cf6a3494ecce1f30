// The generation-6 capture filter's main machine: its table against the transitions that it must
// have, and its paths driven through the filter's own task on the placeholder sensor.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "irisk/capture/gen6/tests/quil_rig.h"
#include "rtxc/rtxc.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/core/CRoot.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using namespace quil;

/// Every transition: state, event, destination and the action's name ("" none).
struct sRow {
  // States and events are given as plain numbers and compared with the identifiers in the table,
  // so renumbering an enumerator makes the test fail even if the machine still works.
  int state;
  int event;
  int destination;
  // An empty string means that the table must hold a null action; other names are looked up in
  // CActionNames::Table().
  const char* action;
};

// The order of rows does not matter, but a pair of state and event must stand here once, or the
// comparison of the totals loses its meaning. A frame can be followed through the rows: 1 goes to
// 3 on event 35, to 4 on 10, to 6 on 21, to 7 on 28 and back to 1 on 29. A stop out of state 4
// goes to 10 on event 1, to 11 on 21, to 12 on 37 and to 15 on 19.
constexpr sRow kTransitions[] = {
    {0, 24, 2, "FSMReset"},
    {2, 30, 0, "FSMTearDown"},
    {2, 3, 2, "FSMEventQueueCmd"},
    {2, 4, 15, ""},
    {2, 0, 1, "FSMStart"},
    {15, 2, 2, "FSMReset"},
    {15, 30, 0, "FSMTearDown"},
    {15, 3, 15, "FSMEventQueueCmd"},
    {15, 19, 15, ""},
    {15, 39, 26, ""},
    {15, 0, 1, "FSMStart"},
    {9, 17, 8, "FSMSifDMAInGO"},
    {9, 1, 15, "FSMStopped"},
    {8, 32, 8, ""},
    {8, 19, 8, ""},
    {8, 16, 9, ""},
    {8, 18, 8, "FSMReProcesingDone"},
    {8, 1, 15, "FSMStopped"},
    {1, 16, 9, ""},
    {1, 35, 3, "FSMEventFVInIdle"},
    {1, 36, 1, ""},
    {1, 19, 3, "FSMEventFVInIdle"},
    {1, 22, 13, ""},
    {1, 3, 1, "FSMEventQueueCmd"},
    {1, 1, 20, "FSMEventStopInIdle"},
    {1, 33, 23, ""},
    {1, 32, 1, "FSMRisingVsync"},
    {3, 10, 4, "FSMDMAModeGo"},
    {3, 11, 18, "FSMOTFModeGo"},
    {3, 12, 19, "FSMDMAOTFModeGo"},
    {3, 9, 5, "FSMStandbyModeGo"},
    {3, 13, 4, "FSMSIFDMAModeGo"},
    {3, 8, 5, "FSMSkipFrame"},
    {18, 3, 18, "FSMEventQueueCmd"},
    {18, 22, 13, ""},
    {18, 26, 18, ""},
    {18, 1, 21, "FSMStopping"},
    {18, 31, 5, "FSMEventAckReady"},
    {19, 3, 19, "FSMEventQueueCmd"},
    {19, 22, 13, ""},
    {19, 26, 19, ""},
    {19, 7, 18, ""},
    {19, 1, 21, "FSMStopping"},
    {19, 31, 4, "FSMEventAckReadyDMA"},
    {4, 21, 6, ""},
    {4, 37, 6, ""},
    {4, 22, 13, ""},
    {4, 23, 14, "FSMEventFrameDoneTimeout"},
    {4, 33, 23, ""},
    {4, 19, 4, ""},
    {4, 26, 4, ""},
    {4, 7, 5, ""},
    {4, 3, 4, "FSMEventQueueCmd"},
    {4, 1, 10, "FSMStopping"},
    {4, 15, 16, ""},
    {4, 14, 17, ""},
    {4, 32, 4, "FSMRisingVsync"},
    {5, 19, 6, ""},
    {5, 26, 5, ""},
    {5, 3, 5, "FSMEventQueueCmd"},
    {5, 22, 13, ""},
    {5, 23, 14, "FSMEventFrameDoneTimeout"},
    {5, 33, 23, ""},
    {5, 1, 10, "FSMStopping"},
    {5, 15, 16, ""},
    {5, 32, 5, "FSMRisingVsync"},
    {16, 1, 22, "FSMStopping"},
    {16, 19, 5, ""},
    {17, 1, 22, "FSMStopping"},
    {17, 19, 4, ""},
    {13, 3, 13, "FSMEventQueueCmd"},
    {13, 32, 13, ""},
    {13, 31, 13, "FSMEventAckReadyMIPIError"},
    {13, 19, 14, "FSMEventMipiError"},
    {13, 23, 14, "FSMEventFrameDoneTimeout"},
    {13, 33, 23, ""},
    {13, 1, 10, "FSMStopping"},
    {14, 32, 14, ""},
    {14, 31, 14, "FSMEventAckReadyMIPIError"},
    {14, 19, 14, "FSMEventMipiRecovery"},
    {14, 21, 14, ""},
    {14, 27, 1, ""},
    {14, 3, 14, "FSMEventQueueCmd"},
    {14, 22, 13, ""},
    {14, 1, 10, "FSMStopping"},
    {23, 32, 23, ""},
    {23, 19, 23, ""},
    {23, 21, 23, ""},
    {23, 27, 1, ""},
    {23, 3, 23, "FSMEventQueueCmd"},
    {23, 22, 13, ""},
    {23, 1, 10, "FSMStopping"},
    {6, 3, 6, "FSMEventQueueAndExeCmd"},
    {6, 28, 7, "FSMEventExeCmd"},
    {6, 1, 12, "FSMEventStopInIdle"},
    {6, 37, 3, "FSMEventExeCmd"},
    {6, 25, 3, "FSMEventExeCmd"},
    {7, 3, 7, "FSMEventQueueCmd"},
    {7, 32, 7, ""},
    {7, 19, 7, "FSMEventExeCmd"},
    {7, 1, 10, "FSMStopping"},
    {7, 29, 1, "FSMEventExeCmd"},
    {11, 32, 11, "FSMRisingVsync"},
    {11, 37, 12, "FSMEventStoppingFocusSettled"},
    {11, 26, 12, "FSMEventStoppingFocusSettled"},
    {12, 32, 12, "FSMRisingVsync"},
    {12, 23, 15, "FSMStopped"},
    {12, 33, 15, "FSMStopped"},
    {12, 37, 15, "FSMStopped"},
    {12, 19, 15, "FSMStopped"},
    {20, 26, 12, "FSMEventStoppingFocusSettled"},
    {22, 19, 20, "FSMEventStoppingAckReady"},
    {21, 31, 20, "FSMEventStoppingAckReady"},
    {26, 1, 15, "FSMStopped"},
    {24, 21, 15, "FSMAbort"},
    {10, 32, 10, "FSMRisingVsync"},
    {10, 23, 15, "FSMAbort"},
    {10, 33, 15, "FSMAbort"},
    {10, 34, 24, "FSMStoppedOTF"},
    {10, 21, 11, "FSMStopStreaming"},
    {10, 37, 11, "FSMStopStreaming"},
    {10, 19, 10, "FSMStoppedOTF"},
    {10, 38, 25, ""},
    {25, 19, 25, "FSMStoppedOTF"},
    {25, 21, 11, "FSMStopStreaming"},
    // A lens that never parks must not hold the stop: the watchdog ends it.
    {11, 23, 15, "FSMStopped"},
    {20, 23, 15, "FSMStopped"},
    // Nor an acknowledgement or a frame end that never comes.
    {22, 23, 15, "FSMAbort"},
    {21, 23, 15, "FSMAbort"},
};

/// The table's actions by name, as the test rig sees them.
class CActionNames : public CQuilRig {
 public:
  // Naming an inherited method through this class still yields a pointer to the base's own method,
  // so FSMMethod gives the same function as in the filter's table and the two compare equal. That
  // would break if this class declared a method of the same name. An action that is new to the
  // machine needs an entry here, or the lookup by name fails.
  static std::map<std::string, vrm::FSMTransitionAction> Table() {
    return {
        {"FSMAbort", vrm::FSMMethod<&CActionNames::FSMAbort>},
        {"FSMDMAModeGo", vrm::FSMMethod<&CActionNames::FSMDMAModeGo>},
        {"FSMDMAOTFModeGo", vrm::FSMMethod<&CActionNames::FSMDMAOTFModeGo>},
        {"FSMEventAckReady", vrm::FSMMethod<&CActionNames::FSMEventAckReady>},
        {"FSMEventAckReadyDMA", vrm::FSMMethod<&CActionNames::FSMEventAckReadyDMA>},
        {"FSMEventAckReadyMIPIError", vrm::FSMMethod<&CActionNames::FSMEventAckReadyMIPIError>},
        {"FSMEventExeCmd", vrm::FSMMethod<&CActionNames::FSMEventExeCmd>},
        {"FSMEventFVInIdle", vrm::FSMMethod<&CActionNames::FSMEventFVInIdle>},
        {"FSMEventFrameDoneTimeout", vrm::FSMMethod<&CActionNames::FSMEventFrameDoneTimeout>},
        {"FSMEventMipiError", vrm::FSMMethod<&CActionNames::FSMEventMipiError>},
        {"FSMEventMipiRecovery", vrm::FSMMethod<&CActionNames::FSMEventMipiRecovery>},
        {"FSMEventQueueAndExeCmd", vrm::FSMMethod<&CActionNames::FSMEventQueueAndExeCmd>},
        {"FSMEventQueueCmd", vrm::FSMMethod<&CActionNames::FSMEventQueueCmd>},
        {"FSMEventStopInIdle", vrm::FSMMethod<&CActionNames::FSMEventStopInIdle>},
        {"FSMEventStoppingAckReady", vrm::FSMMethod<&CActionNames::FSMEventStoppingAckReady>},
        {"FSMEventStoppingFocusSettled",
         vrm::FSMMethod<&CActionNames::FSMEventStoppingFocusSettled>},
        {"FSMOTFModeGo", vrm::FSMMethod<&CActionNames::FSMOTFModeGo>},
        {"FSMReProcesingDone", vrm::FSMMethod<&CActionNames::FSMReProcesingDone>},
        {"FSMReset", vrm::FSMMethod<&CActionNames::FSMReset>},
        {"FSMRisingVsync", vrm::FSMMethod<&CActionNames::FSMRisingVsync>},
        {"FSMSIFDMAModeGo", vrm::FSMMethod<&CActionNames::FSMSIFDMAModeGo>},
        {"FSMSifDMAInGO", vrm::FSMMethod<&CActionNames::FSMSifDMAInGO>},
        {"FSMSkipFrame", vrm::FSMMethod<&CActionNames::FSMSkipFrame>},
        {"FSMStandbyModeGo", vrm::FSMMethod<&CActionNames::FSMStandbyModeGo>},
        {"FSMStart", vrm::FSMMethod<&CActionNames::FSMStart>},
        {"FSMStopStreaming", vrm::FSMMethod<&CActionNames::FSMStopStreaming>},
        {"FSMStopped", vrm::FSMMethod<&CActionNames::FSMStopped>},
        {"FSMStoppedOTF", vrm::FSMMethod<&CActionNames::FSMStoppedOTF>},
        {"FSMStopping", vrm::FSMMethod<&CActionNames::FSMStopping>},
        {"FSMTearDown", vrm::FSMMethod<&CActionNames::FSMTearDown>},
    };
  }
  // Kept apart from the transition actions because entry actions have a different type,
  // FSMStateAction.
  static std::map<std::string, vrm::FSMStateAction> EntryTable() {
    return {
        {"FSMCmdMore", vrm::FSMMethod<&CActionNames::FSMCmdMore>},
        {"FSMCmdProcessor", vrm::FSMMethod<&CActionNames::FSMCmdProcessor>},
        {"FSMProcessOneFrame", vrm::FSMMethod<&CActionNames::FSMProcessOneFrame>},
        {"FSMOneFrameDone", vrm::FSMMethod<&CActionNames::FSMOneFrameDone>},
    };
  }
};

// One state as read from the table: its entry action, and for each event the destination and the
// transition's action, which may be null.
struct sTableState {
  vrm::FSMStateAction enter;
  std::map<int, std::pair<int, vrm::FSMTransitionAction>> transitions;
};

// Turns the flat table into a map. A state element opens a state, and the transitions after it
// belong to it until the next state element; the walk stops at the end marker, without which it
// would run past the array. Findings are reported with EXPECT, so parsing goes on and later
// problems show up in the same run.
std::map<int, sTableState> Parse(const vrm::sCFSMElem* table) {
  std::map<int, sTableState> states;
  // A transition ahead of the first state element would be filed under -1, and this extra entry
  // would show up in the count of states.
  int current = -1;
  for (const vrm::sCFSMElem* element = table; element->kind != vrm::sCFSMElem::kEnd; ++element) {
    if (element->kind == vrm::sCFSMElem::kState) {
      current = static_cast<int>(element->id);
      // Checked before the entry is touched, since the map would quietly merge a second block for
      // the same state into the first.
      EXPECT_EQ(states.count(current), 0u) << "state " << current << " twice";
      states[current].enter = element->enter;
      // The machine uses no exit actions, and sTableState has no place for one, so a new one has
      // to be noticed here.
      EXPECT_EQ(element->exit, nullptr);
    } else if (element->kind == vrm::sCFSMElem::kTransition) {
      auto& transitions = states[current].transitions;
      // The map holds one transition per event. A second one would replace the first below and
      // vanish from the totals, so it has to be caught before the assignment.
      EXPECT_EQ(transitions.count(static_cast<int>(element->id)), 0u)
          << "state " << current << " event " << element->id << " twice";
      transitions[static_cast<int>(element->id)] = {static_cast<int>(element->destination),
                                                    element->action};
    }
  }
  return states;
}

TEST(QuilMachine, TableHoldsEveryTransitionAndNoOther) {
  const std::map<int, sTableState> states = Parse(CQuilRig::icFSMDefinition);
  EXPECT_EQ(states.size(), static_cast<size_t>(kStates));
  const auto actions = CActionNames::Table();
  size_t count = 0;
  for (const auto& [state, entry] : states) {
    count += entry.transitions.size();
  }
  // Equal totals together with the loop below make the match exact: the loop proves that the
  // expected rows are in the table, and the total leaves no room for a further one.
  EXPECT_EQ(count, std::size(kTransitions));
  for (const sRow& row : kTransitions) {
    SCOPED_TRACE(testing::Message() << "state " << row.state << " event " << row.event);
    // ASSERT stops the test here, because at() on the next line would throw for a missing state.
    // The same holds for the event and the action name below.
    ASSERT_EQ(states.count(row.state), 1u);
    const auto& transitions = states.at(row.state).transitions;
    ASSERT_EQ(transitions.count(row.event), 1u);
    const auto& [destination, action] = transitions.at(row.event);
    EXPECT_EQ(destination, row.destination);
    // The name is tested first because an empty one has no entry in the map of actions; such a row
    // expects a null pointer.
    if (row.action[0] == '\0') {
      EXPECT_EQ(action, nullptr);
    } else {
      ASSERT_EQ(actions.count(row.action), 1u) << row.action;
      EXPECT_EQ(action, actions.at(row.action)) << row.action;
    }
  }
}

TEST(QuilMachine, EntryActionsAreThoseOfTheFourCommandAndFrameStates) {
  // The loop runs over the states of the table and not over the expected ones, so a state outside
  // the list below fails as soon as it gains an entry action.
  const std::map<int, sTableState> states = Parse(CQuilRig::icFSMDefinition);
  const auto entries = CActionNames::EntryTable();
  // Six states share four actions: FSMCmdProcessor runs on entry to Stopped, StreamIdle and
  // ContextSwitch alike.
  const std::map<int, const char*> expected = {
      {ResetDone, "FSMCmdMore"},
      {Stopped, "FSMCmdProcessor"},
      {StreamIdle, "FSMCmdProcessor"},
      {ContextSwitch, "FSMCmdProcessor"},
      {ProcessFrame, "FSMProcessOneFrame"},
      {FrameDone, "FSMOneFrameDone"},
  };
  for (const auto& [state, entry] : states) {
    const auto found = expected.find(state);
    if (found == expected.end()) {
      EXPECT_EQ(entry.enter, nullptr) << "state " << state;
    } else {
      EXPECT_EQ(entry.enter, entries.at(found->second)) << "state " << state;
    }
  }
}

}  // namespace
}  // namespace irisk
