#include "vrm/hw/CISRManager.h"

#include <utility>

#include "arch/cpu.h"
#include "base/registers.h"

namespace vrm {
namespace {

// The parts of a handle.
constexpr base::Field kSlot{.shift = 0, .width = 8};
constexpr base::Field kLine{.shift = 8, .width = 8};
constexpr base::Field kGroup{.shift = 16, .width = 15};

}  // namespace

CISRManagerBase::CISRManagerBase(const char* name, CObject* parent, int groups)
    : CObject(name, parent), groups_(groups) {
  for (int interrupt = 0; interrupt < groups * kLinesPerGroup; ++interrupt) {
    sLine& line = *LineGet(interrupt);
    for (int slot = 1; slot <= kHandlersPerLine; ++slot) {
      sHandler& handler = line.handlers[slot - 1];
      handler.handle =
          kGroup(interrupt / kLinesPerGroup) | kLine(interrupt % kLinesPerGroup) | kSlot(slot);
      handler.next = std::exchange(line.free, &handler);
    }
  }
}

CISRManagerBase::sLine* CISRManagerBase::LineGet(int interrupt) const {
  const size_t group = static_cast<unsigned>(interrupt) / kLinesPerGroup;
  return group < groups_.size() ? &groups_[group].lines[interrupt % kLinesPerGroup] : nullptr;
}

int CISRManagerBase::Register(int interrupt, Handler handler, void* argument) {
  return Add(interrupt, handler, nullptr, argument);
}

int CISRManagerBase::Register(int interrupt, NumberedHandler handler, void* argument) {
  return Add(interrupt, nullptr, handler, argument);
}

int CISRManagerBase::Add(int interrupt, Handler plain, NumberedHandler numbered, void* argument) {
  LineCheck(interrupt);
  arch::IrqMask mask;
  sLine* line = LineGet(interrupt);
  if (line == nullptr || line->free == nullptr) {
    return 0;
  }
  sHandler* handler = std::exchange(line->free, line->free->next);
  *handler = {handler->handle, line->used, plain, numbered, argument, 0};
  line->used = handler;
  if (++line->registered == 1) {
    LineAttach(interrupt);
  }
  return handler->handle;
}

void CISRManagerBase::Unregister(int handle) {
  arch::IrqMask mask;
  const int interrupt = kGroup.Get(handle) * kLinesPerGroup + kLine.Get(handle);
  sLine* line = kLine.Get(handle) < kLinesPerGroup ? LineGet(interrupt) : nullptr;
  if (line == nullptr) {
    return;
  }
  for (sHandler** link = &line->used; *link != nullptr; link = &(*link)->next) {
    if ((*link)->handle == handle) {
      sHandler* handler = std::exchange(*link, (*link)->next);
      *handler = {.handle = handle, .next = line->free};
      line->free = handler;
      if (--line->registered == 0) {
        LineDetach(interrupt);
      }
      return;
    }
  }
}

void CISRManagerBase::Dispatch(int interrupt) {
  sLine* line = LineGet(interrupt);
  if (line == nullptr) {
    return;
  }
  ++groups_[interrupt / kLinesPerGroup].taken;
  for (sHandler* next = line->used; next != nullptr;) {
    sHandler& handler = *std::exchange(next, next->next);  // it may unregister itself
    if (handler.plain != nullptr) {
      handler.handled += handler.plain(handler.argument) != 0;
    } else if (handler.numbered != nullptr) {
      handler.handled += handler.numbered(handler.argument, interrupt) != 0;
    }
  }
  LogHandled(interrupt);
  ++line->taken;
}

void CISRManagerBase::Stats(Outputter print, const char* title, bool framed) const {
  if (print == nullptr) {
    return;
  }
  CReportFrame frame(print, title, framed);
  const int groupCount = static_cast<int>(groups_.size());
  print("  Interrupts enabled: %s\n", YesNo(arch::IrqsEnabled()));
  print("  IRQs lines = %d\n", groupCount);
  for (int group = 0; group < groupCount; ++group) {
    print("  Line %d IRQs = %zu\n", group, groups_[group].taken);
    for (int number = 0; number < kLinesPerGroup; ++number) {
      const sLine& line = groups_[group].lines[number];
      if (line.registered != 0 || line.taken != 0) {
        print("    [%02d][%02d] count = %zu - registered callbacks = %zu\n", group, number,
              line.taken, line.registered);
      }
    }
  }
}

void CISRManagerBase::Info() const {
  CObject::Info();
  Stats(InfoOutputter(), nullptr, false);
}

}  // namespace vrm
