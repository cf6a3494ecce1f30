// The debug requests about objects and state machines. A handle from the host is never followed:
// it is looked for among the things that exist.

#include <algorithm>
#include <cstring>

#include "vrm/core/CEnvironment.h"
#include "vrm/core/CRoot.h"
#include "vrm/debug/CDebugRequest.h"
#include "vrm/fsm/CFSM.h"

namespace vrm {
namespace {

int LevelOf(const sDebugValue& request) {
  constexpr uint32_t kMaxLevel = 255;
  return static_cast<int>(std::min(request.value, kMaxLevel));
}

sDebugObjectSummary SummaryOf(const CObject& object) {
  sDebugObjectSummary summary{.handle = object.Handle(),
                              .level = object.DbgLevel(),
                              .children = static_cast<uint32_t>(object.ChildTot())};
  TextCopy(summary.name, sizeof(summary.name), object.Name());
  return summary;
}

void ObjectListInternal(const CObject& object, int& counter, int depth, Outputter print) {
  static constexpr char kBars[] = "|||||||||";
  constexpr int kMaxBars = sizeof(kBars) - 1;
  print("  [%03d] %s+ %p - %s\n", counter++, &kBars[kMaxBars - std::min(depth, kMaxBars)], &object,
        object.Name());
  for (int i = 0; const CObject* child = object.Child(i); ++i) {
    ObjectListInternal(*child, counter, depth + 1, print);
  }
}

uint64_t MachineTotal() { return CFSM::instance != nullptr ? CFSM::instance->TotGet() : 0; }

sFSM* MachineNamed(const char* name) {
  return CFSM::instance != nullptr ? CFSM::instance->FSMByNameGet(name) : nullptr;
}

}  // namespace

void CDebugAgent::CRequest::WrongHandleTrace(const char* kind, uint32_t handle) const {
  Trace("%s: CMD = %x - Wrong %s handle : %p\n", code_, kind,
        reinterpret_cast<void*>(uintptr_t{handle}));
}

CObject* CDebugAgent::CRequest::ObjectGet(uint32_t handle) const {
  CObject* object = GetByHandle(handle);
  if (object == nullptr) {
    WrongHandleTrace("component", handle);
  }
  return object;
}

CObject* CDebugAgent::CRequest::ObjectOrRootGet(uint32_t handle) const {
  return handle == 0 ? CRoot::Instance() : ObjectGet(handle);
}

sFSM* CDebugAgent::CRequest::MachineGet(uint32_t handle, const char* kind) const {
  sFSM* machine = CFSM::instance != nullptr ? CFSM::instance->FSMByHandleGet(handle) : nullptr;
  if (machine == nullptr) {
    WrongHandleTrace(kind, handle);
  }
  return machine;
}

template <typename Found>
Found* CDebugAgent::CRequest::NamedGet(const sDebugByName& request,
                                       Found* (*lookup)(const char*)) const {
  if (strnlen(request.name, sizeof(request.name)) == sizeof(request.name)) {
    Trace("%s: CMD = %x - String name too long [> %d]\n", code_, kDebugNameSize - 1);
    return nullptr;
  }
  Found* found = lookup(request.name);
  if (found == nullptr) {
    Trace("%s: CMD = %x - No object with such name : %s\n", code_, request.name);
  }
  return found;
}

bool CDebugAgent::CRequest::Root(sDebugWellKnownObject& request) {
  request.object = SummaryOf(*CRoot::Instance());
  Trace("%s: ROOT GET - Root handle : %p\n", CRoot::instance);
  return true;
}

bool CDebugAgent::CRequest::Environment(sDebugWellKnownObject& request) {
  request.object = SummaryOf(*CEnvironment::instance);
  Trace("%s: ENV GET - Environment handle : %p\n", CEnvironment::instance);
  return true;
}

bool CDebugAgent::CRequest::ObjectByName(sDebugByName& request) {
  const CObject* object = NamedGet(request, GetByName);
  if (object != nullptr) {
    request.handle = object->Handle();
    request.level = object->DbgLevel();
    request.children = object->ChildTot();
    Trace("%s: OBJECT BY NAME - handle : %p, name %s\n", object, object->Name());
  }
  return object != nullptr;
}

bool CDebugAgent::CRequest::ChildCount(sDebugValue& request) {
  const CObject* object = ObjectGet(request.handle);
  if (object != nullptr) {
    request.value = object->ChildTot();
    Trace("%s: CHILDREN TOT - handle : %p [%s], children %d\n", object, object->Name(),
          request.value);
  }
  return object != nullptr;
}

bool CDebugAgent::CRequest::ChildByIndex(sDebugChild& request) {
  const CObject* object = ObjectGet(request.handle);
  if (object == nullptr) {
    return false;
  }
  if (const CObject* child = object->Child(static_cast<int>(request.index))) {
    request.child = SummaryOf(*child);
    Trace("%s: CHILD BY INDEX - handle : %p [%s], child[%03d] %p [%s]\n", object, object->Name(),
          request.index, child, child->Name());
  } else {
    request.child.handle = 0;
    Trace("%s:  CMD = %x - handle : %p [%s] - Wrong child index: %d > %d\n", code_, object,
          object->Name(), request.index, object->ChildTot());
  }
  return true;
}

bool CDebugAgent::CRequest::ObjectTree(sDebugObjectReport& request) {
  CObjectTree::Guard treeHeldStill;
  const CObject* object = ObjectOrRootGet(request.handle);
  if (object != nullptr) {
    const Outputter print = ReportOpen(request);
    CReportFrame frame(print, CEnvironment::instance->Name());
    int counter = 0;
    ObjectListInternal(*object, counter, 0, print);
  }
  return object != nullptr;
}

bool CDebugAgent::CRequest::ObjectInfo(sDebugObjectReport& request) {
  const CObject* object = ObjectGet(request.handle);
  if (object == nullptr) {
    return false;
  }
  const Outputter print = ReportOpen(request);
  if (print != Print) {
    Reply(kDebugDone);  // the host need not wait for text that goes to the log
  }
  object->Info(print);
  return true;
}

bool CDebugAgent::CRequest::ObjectInfoRecursive(sDebugObjectReport& request) {
  const CObject* object = ObjectOrRootGet(request.handle);
  if (object != nullptr) {
    object->InfoRecursive(ReportOpen(request));
  }
  return object != nullptr;
}

bool CDebugAgent::CRequest::LevelGet(sDebugValue& request) {
  const CObject* object = ObjectGet(request.handle);
  if (object != nullptr) {
    request.value = object->DbgLevel();
    Trace("%s: GET DEBUG LEVEL - object: %p - level = %d\n", object, request.value);
  }
  return object != nullptr;
}

bool CDebugAgent::CRequest::LevelSet(sDebugValue& request) {
  CObject* object = ObjectGet(request.handle);
  if (object != nullptr) {
    const int level = LevelOf(request);
    request.value = object->DbgLevelSet(level);
    Trace("%s: SET DEBUG LEVEL - object: %p - level = %d [before = %d]\n", object, level,
          request.value);
  }
  return object != nullptr;
}

bool CDebugAgent::CRequest::LevelSetRecursive(sDebugValue& request) {
  CObject* object = ObjectOrRootGet(request.handle);
  if (object != nullptr) {
    const int level = LevelOf(request);
    request.value = object->DbgLevelSet(level);
    object->DbgRecursiveSet(level);
    Trace("%s: SET RECURSIVE DEBUG LEVEL - root: %p - level = %d\n", object, level);
  }
  return object != nullptr;
}

bool CDebugAgent::CRequest::SpecialFunction(sDebugSpecialFunction& request) {
  CObject* object = ObjectGet(request.handle);
  if (object != nullptr) {
    const unsigned long long answer = object->SpecialFn(request.arguments[0], request.arguments[1],
                                                        request.arguments[2], request.arguments[3]);
    Trace("%s: SPECIAL FN - object: %p - return = %llX \n", object, answer);
  }
  return object != nullptr;
}

bool CDebugAgent::CRequest::MachineCount(sDebugCount& request) {
  request.count = static_cast<uint32_t>(MachineTotal());
  Tracer()("FSM TOT = %d\n", request.count);
  return true;
}

bool CDebugAgent::CRequest::MachineByIndex(sDebugMachineByIndex& request) {
  const uint32_t index = request.index;
  const sFSM* machine = index < MachineTotal() ? CFSM::instance->FSMByIndexGet(index) : nullptr;
  if (machine == nullptr) {
    Trace("%s:  CMD = %x - Wrong FSM index: %u > %zu\n", code_, index, MachineTotal());
    return false;
  }
  request.handle = CFSM::HandleGet(machine);
  TextCopy(request.name, sizeof(request.name), CFSM::NameGet(machine));
  Trace("%s: FSM BY INDEX - FSM[%03d] %p [%s]\n", index, machine, CFSM::NameGet(machine));
  return true;
}

bool CDebugAgent::CRequest::MachineByName(sDebugByName& request) {
  const sFSM* machine = NamedGet(request, MachineNamed);
  if (machine != nullptr) {
    request.handle = CFSM::HandleGet(machine);
    Trace("%s: FSM BY NAME - handle : %p, name %s\n", machine, request.name);
  }
  return machine != nullptr;
}

bool CDebugAgent::CRequest::MachineLevelGet(sDebugValue& request) {
  const sFSM* machine = MachineGet(request.handle);
  if (machine != nullptr) {
    request.value = CFSM::DebugLevelGet(machine);
    Trace("%s: GET FSM DEBUG LEVEL - handle: %p [%s] - level = %d\n", machine,
          CFSM::NameGet(machine), request.value);
  }
  return machine != nullptr;
}

bool CDebugAgent::CRequest::MachineLevelSet(sDebugValue& request) {
  sFSM* machine = MachineGet(request.handle);
  if (machine != nullptr) {
    const int level = LevelOf(request);
    request.value = CFSM::DebugLevelSet(machine, level);
    Trace("%s: SET DEBUG LEVEL - FSM: %p [%s] - level = %d [before = %d]\n", machine,
          CFSM::NameGet(machine), level, request.value);
  }
  return machine != nullptr;
}

bool CDebugAgent::CRequest::MachineLog(sDebugObjectReport& request) {
  const sFSM* machine = MachineGet(request.handle, "FSM");
  if (machine != nullptr) {
    CFSM::Log(machine, ReportOpen(request));
  }
  return machine != nullptr;
}

}  // namespace vrm
