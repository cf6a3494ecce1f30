// State machines written as constant tables, and the manager that checks a table and runs it.
//
//   constexpr sCFSMElem kLamp[] = {
//       FSMBegin("lamp"),
//       FSMState(kOff, "off"),
//       FSMTransition(kPress, "press", kOn, "on", FSMMethod<&CLamp::Light>),
//       FSMState(kOn, "on"),
//       FSMTransition(kPress, "press", kOff, "off"),
//       FSMEnd(),
//   };
//
// A machine is not locked: its events come from one task. An event posted from inside an action
// runs after the current one.

#pragma once

#include "vrm/core/CObject.h"
#include "vrm/pools/pooled.h"

namespace vrm {

/// Actions return 0 for success; a null one succeeds. `repeat` counts how often in a row the state
/// has been left for itself.
using FSMStateAction = int (*)(void* context, int repeat);
using FSMTransitionAction = int (*)(void* context);

struct sCFSMElem {
  enum eKind : uint32_t { kBegin, kState, kTransition, kEnd };

  eKind kind;
  uint32_t id = 0;             // of the state, or of the transition's event
  const char* name = nullptr;  // in the begin element, the machine's
  FSMStateAction enter = nullptr;
  FSMStateAction exit = nullptr;
  uint32_t destination = 0;
  const char* destinationName = nullptr;  // for reports only
  FSMTransitionAction action = nullptr;
};

constexpr sCFSMElem FSMBegin(const char* name) { return {.kind = sCFSMElem::kBegin, .name = name}; }
constexpr sCFSMElem FSMEnd() { return {.kind = sCFSMElem::kEnd}; }

constexpr sCFSMElem FSMState(auto id, const char* name = nullptr, FSMStateAction enter = nullptr,
                             FSMStateAction exit = nullptr) {
  return {.kind = sCFSMElem::kState,
          .id = static_cast<uint32_t>(id),
          .name = name,
          .enter = enter,
          .exit = exit};
}

/// Leaves the state above it. Of a state's transitions for one event, the first is taken.
constexpr sCFSMElem FSMTransition(auto event, const char* name, auto destination,
                                  const char* destinationName,
                                  FSMTransitionAction action = nullptr) {
  return {.kind = sCFSMElem::kTransition,
          .id = static_cast<uint32_t>(event),
          .name = name,
          .destination = static_cast<uint32_t>(destination),
          .destinationName = destinationName,
          .action = action};
}

constexpr sCFSMElem FSMTransition(auto event, auto destination,
                                  FSMTransitionAction action = nullptr) {
  return FSMTransition(event, nullptr, destination, nullptr, action);
}

template <auto kMethod>
struct sFSMMethod;

template <typename Owner, typename... Arguments, int (Owner::*kMethod)(Arguments...)>
struct sFSMMethod<kMethod> {
  static int Call(void* context, Arguments... arguments) {
    return (static_cast<Owner*>(context)->*kMethod)(arguments...);
  }
};

/// A method of the context object as an action of either kind.
template <auto kMethod>
inline constexpr auto FSMMethod = &sFSMMethod<kMethod>::Call;

/// A running machine.
struct sFSM;

class CFSM : public CObject {
 public:
  enum eResult : int { kDone, kNoTransition, kExitFailed, kActionFailed, kEnterFailed };
  using Callback = void (*)(void* context, int result);

  static inline CFSM* instance = nullptr;

  CFSM(const char* name, CObject* parent);
  ~CFSM() override;

  /// Null for a malformed table or an initial state that is not in it. The ring, rounded up to a
  /// power of two, holds the running event and those posted from inside it.
  sFSM* Create(const sCFSMElem* table, const char* name, void* context, int initialState,
               uint64_t ringSize, int debugLevel = kDebugLevelWarning);
  /// The same under the table's name.
  sFSM* Create(const sCFSMElem* table, void* context, int initialState, uint64_t ringSize,
               int debugLevel = kDebugLevelWarning);
  void Delete(sFSM* machine);

  uint64_t TotGet() const;
  /// Machine 0 is the newest.
  sFSM* FSMByIndexGet(int index) const;
  /// By the name of its table.
  sFSM* FSMByNameGet(const char* name) const;
  sFSM* FSMByHandleGet(uint32_t handle) const;
  void Info() const override;

  /// Queues the event and, unless called from inside the machine, runs all that is queued; each
  /// event's callback gets its eResult. -1 when the ring is full and the event is lost.
  static int PostCallback(sFSM* machine, int event, Callback callback = nullptr);
  /// Runs the current state's first transition to `state`; returns an eResult.
  static int Set(sFSM* machine, int state);
  static int Get(const sFSM* machine);
  static const char* GetLabel(const sFSM* machine);
  static const char* NameGet(const sFSM* machine);
  static uint32_t HandleGet(const sFSM* machine);
  static int DebugLevelGet(const sFSM* machine);
  /// Returns the previous level.
  static int DebugLevelSet(sFSM* machine, int level);
  /// Machines keep no history, so there is nothing to print.
  static const char* Log(const sFSM* /*machine*/, Outputter /*print*/) { return nullptr; }
  /// Reads through `pointer`, so it is no test for a value from outside: see FSMByHandleGet.
  static bool IsFSM(const void* pointer);

 private:
  bool TableValid(const sCFSMElem* table) const;
  bool StateValid(const sCFSMElem* table, const sCFSMElem* state) const;
  template <typename Predicate>
  sFSM* Find(Predicate predicate) const;

  CPooledResource lock_;
  sFSM* machines_ = nullptr;
};

}  // namespace vrm
