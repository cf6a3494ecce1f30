#include "vrm/fsm/CFSM.h"

#include <cstring>

#include "vrm/pools/CScopedLock.h"
#include "vrm/util/numbers.h"

namespace vrm {

struct sFSM {
  static constexpr uint32_t kLiveTag = 0x12483579;

  struct sEvent {
    int id;
    CFSM::Callback callback;
  };

  uint32_t tag = kLiveTag;
  char name[CObject::kNameSize] = {};
  int debugLevel;
  const sCFSMElem* table;
  CHeapArray<const sCFSMElem*> states;
  const sCFSMElem* current;
  void* context;
  int repeat = 0;
  CHeapArray<sEvent> ring;  // a power of two long
  uint32_t oldest = 0;
  uint32_t queued = 0;  // counts the running event too
  sFSM* next = nullptr;
};

namespace {

const char* Text(const char* name) { return name != nullptr ? name : "(null)"; }

/// The first state with that id from `element` on, or null.
const sCFSMElem* StateFrom(const sCFSMElem* element, uint32_t id) {
  for (; element->kind != sCFSMElem::kEnd; ++element) {
    if (element->kind == sCFSMElem::kState && element->id == id) {
      return element;
    }
  }
  return nullptr;
}

/// The first of the transitions that follow `element` which `accept` is true of, or null.
template <typename Accept>
const sCFSMElem* TransitionAfter(const sCFSMElem* element, Accept accept) {
  for (++element; element->kind == sCFSMElem::kTransition; ++element) {
    if (accept(*element)) {
      return element;
    }
  }
  return nullptr;
}

const sCFSMElem* NextState(const sCFSMElem* state) {
  do {
    ++state;
  } while (state->kind == sCFSMElem::kTransition);
  return state;
}

CHeapArray<const sCFSMElem*> StateIndex(const sCFSMElem* table) {
  size_t count = 0;
  for (const sCFSMElem* state = table + 1; state->kind != sCFSMElem::kEnd;
       state = NextState(state)) {
    ++count;
  }
  CHeapArray<const sCFSMElem*> index(count);
  const sCFSMElem* state = table + 1;
  for (const sCFSMElem*& entry : index) {
    entry = std::exchange(state, NextState(state));
  }
  return index;
}

const sCFSMElem& Destination(const sFSM& machine, const sCFSMElem& transition) {
  const sCFSMElem* const* state = machine.states.begin();
  while ((*state)->id != transition.destination) {  // Create has seen that it exists
    ++state;
  }
  return **state;
}

int TransitionRun(sFSM& machine, const sCFSMElem& transition) {
  const sCFSMElem& from = *machine.current;
  const sCFSMElem& to = Destination(machine, transition);
  const auto fail = [&](CFSM::eResult result, const char* step) {
    VRM_ERROR_AT(machine.debugLevel, "%s: %s FAILED (%d, %s): [%d, %s]->[%d, %s]", machine.name,
                 step, transition.id, Text(transition.name), from.id, Text(from.name), to.id,
                 Text(to.name));
    return result;
  };

  const int repeat = machine.repeat = &to == &from ? machine.repeat + 1 : 0;
  if (from.exit != nullptr && from.exit(machine.context, repeat) != 0) {
    return fail(CFSM::kExitFailed, "STATUS EXITING");
  }
  if (transition.action != nullptr && transition.action(machine.context) != 0) {
    return fail(CFSM::kActionFailed, "ACTION");
  }
  if (to.enter != nullptr && to.enter(machine.context, repeat) != 0) {
    return fail(CFSM::kEnterFailed, "STATUS ENTERING");
  }
  machine.current = &to;
  return CFSM::kDone;
}

int EventRun(sFSM& machine, uint32_t event) {
  const sCFSMElem* transition =
      TransitionAfter(machine.current, [=](const sCFSMElem& t) { return t.id == event; });
  if (transition == nullptr) {
    machine.repeat = 0;
    return CFSM::kNoTransition;
  }
  return TransitionRun(machine, *transition);
}

sFSM::sEvent& RingAt(const sFSM& machine, uint32_t index) {
  return machine.ring[(machine.oldest + index) & (machine.ring.size() - 1)];
}

}  // namespace

CFSM::CFSM(const char* name, CObject* parent) : CObject(name, parent) { instance = this; }

CFSM::~CFSM() {
  while (machines_ != nullptr) {
    Delete(machines_);
  }
  instance = nullptr;
}

bool CFSM::TableValid(const sCFSMElem* table) const {
  if (table == nullptr || table->kind != sCFSMElem::kBegin) {
    return false;
  }
  for (const sCFSMElem* state = table + 1; state->kind != sCFSMElem::kEnd;
       state = NextState(state)) {
    if (state->kind != sCFSMElem::kState) {
      VRM_ERROR("Invalid entry type [%d].", state->kind);
      return false;
    }
    if (!StateValid(table, state)) {
      return false;
    }
  }
  return true;
}

bool CFSM::StateValid(const sCFSMElem* table, const sCFSMElem* state) const {
  if (StateFrom(state + 1, state->id) != nullptr) {
    VRM_ERROR("The  [%d, %s] is duplicated.", state->id, Text(state->name));
    return false;
  }
  for (const sCFSMElem* t = state + 1; t->kind == sCFSMElem::kTransition; ++t) {
    const auto twin = [=](const sCFSMElem& other) {
      return other.id == t->id && other.destination == t->destination;
    };
    if (TransitionAfter(t, twin) != nullptr) {
      VRM_ERROR("The  [%d, %s] -> [%d, %s] transition is duplicated.", state->id, Text(state->name),
                t->destination, Text(t->destinationName));
      return false;
    }
    if (StateFrom(table, t->destination) == nullptr) {
      VRM_ERROR("The transition's destination [%d, %s] -> [%d, %s] is invalid.", state->id,
                Text(state->name), t->destination, Text(t->destinationName));
      return false;
    }
  }
  return true;
}

sFSM* CFSM::Create(const sCFSMElem* table, const char* name, void* context, int initialState,
                   uint64_t ringSize, int debugLevel) {
  const sCFSMElem* initial = TableValid(table) ? StateFrom(table, initialState) : nullptr;
  if (initial == nullptr) {
    return nullptr;
  }
  auto* machine = new sFSM{.debugLevel = debugLevel,
                           .table = table,
                           .states = StateIndex(table),
                           .current = initial,
                           .context = context,
                           .ring = CHeapArray<sFSM::sEvent>(MGB2(static_cast<int>(ringSize)))};
  if (machine != nullptr) {
    TextCopy(machine->name, sizeof(machine->name), name != nullptr ? name : "");
    CScopedLock lock(lock_);
    machine->next = std::exchange(machines_, machine);
  }
  return machine;
}

sFSM* CFSM::Create(const sCFSMElem* table, void* context, int initialState, uint64_t ringSize,
                   int debugLevel) {
  const char* name = table != nullptr ? table->name : nullptr;
  return Create(table, name, context, initialState, ringSize, debugLevel);
}

void CFSM::Delete(sFSM* machine) {
  CScopedLock lock(lock_);
  for (sFSM** link = &machines_; *link != nullptr; link = &(*link)->next) {
    if (*link == machine) {
      *link = machine->next;
      delete machine;
      return;
    }
  }
}

template <typename Predicate>
sFSM* CFSM::Find(Predicate predicate) const {
  CScopedLock lock(lock_);
  sFSM* machine = machines_;
  while (machine != nullptr && !predicate(*machine)) {
    machine = machine->next;
  }
  return machine;
}

uint64_t CFSM::TotGet() const {
  uint64_t count = 0;
  Find([&](const sFSM&) {
    ++count;
    return false;
  });
  return count;
}

sFSM* CFSM::FSMByIndexGet(int index) const {
  int position = 0;
  return Find([&](const sFSM&) { return position++ == index; });
}

sFSM* CFSM::FSMByNameGet(const char* name) const {
  return Find([=](const sFSM& machine) {
    return machine.table->name != nullptr && std::strcmp(machine.table->name, name) == 0;
  });
}

sFSM* CFSM::FSMByHandleGet(uint32_t handle) const {
  return Find([=](const sFSM& machine) { return HandleGet(&machine) == handle; });
}

void CFSM::Info() const {
  CObject::Info();
  int position = 0;
  Find([&](const sFSM& machine) {
    InfoPrint("  [%03d] %p - %s - state: %d (%s)\n", position++, &machine, machine.name,
              static_cast<int>(machine.current->id), Text(machine.current->name));
    return false;
  });
}

int CFSM::PostCallback(sFSM* machine, int event, Callback callback) {
  if (machine->queued == machine->ring.size()) {
    return -1;
  }
  RingAt(*machine, machine->queued) = {event, callback};
  if (++machine->queued > 1) {
    return 0;  // the machine is running, and will come to it
  }
  for (; machine->queued != 0; --machine->queued, ++machine->oldest) {
    const sFSM::sEvent next = RingAt(*machine, 0);
    const int result = EventRun(*machine, next.id);
    if (next.callback != nullptr) {
      next.callback(machine->context, result);
    }
  }
  return 0;
}

int CFSM::Set(sFSM* machine, int state) {
  const sCFSMElem* transition = TransitionAfter(machine->current, [=](const sCFSMElem& t) {
    return t.destination == static_cast<uint32_t>(state);
  });
  return transition != nullptr ? TransitionRun(*machine, *transition) : kNoTransition;
}

int CFSM::Get(const sFSM* machine) { return static_cast<int>(machine->current->id); }
const char* CFSM::GetLabel(const sFSM* machine) { return machine->current->name; }
const char* CFSM::NameGet(const sFSM* machine) { return machine->name; }
int CFSM::DebugLevelGet(const sFSM* machine) { return machine->debugLevel; }

int CFSM::DebugLevelSet(sFSM* machine, int level) {
  return std::exchange(machine->debugLevel, level);
}

uint32_t CFSM::HandleGet(const sFSM* machine) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(machine));
}

bool CFSM::IsFSM(const void* pointer) {
  return pointer != nullptr && static_cast<const sFSM*>(pointer)->tag == sFSM::kLiveTag;
}

}  // namespace vrm
