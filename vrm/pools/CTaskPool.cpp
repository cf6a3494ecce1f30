#include "vrm/pools/CTaskPool.h"

#include <algorithm>
#include <cstring>

#include "vrm/bsp/heap.h"

namespace vrm {
namespace {

constexpr char kIdleTaskName[] = "IDLETASK";

}  // namespace

CTaskPool::CTaskPool(const char* name, CObject* parent, uint64_t count)
    : CObject(name, parent), records_(count), freeSlots_(count) {
  for (size_t slot = 1; slot < count; ++slot) {
    freeSlots_.Put(slot);
  }
  instance = this;
}

CTaskPool::~CTaskPool() { instance = nullptr; }

void CTaskPool::Drain() {
  for (size_t slot = 1; slot < records_.size(); ++slot) {
    freeSlots_.Take();
  }
}

void* CTaskPool::StackAllocate(size_t size) { return vrmMalloc(size); }

Task CTaskPool::SpawnPrivate(const char* name, int priority, void* stack, size_t stackSize,
                             Entry entry, void* argument, bool fpu) {
  size_t slot = 0;
  if (std::strcmp(name, kIdleTaskName) == 0 || !freeSlots_.Get(&slot, kNoWait)) {
    return 0;
  }
  // No lock: the slot is the caller's alone.
  sTaskRecord& record = records_[slot];
  record.stackOwned = stack == nullptr;
  record.stackSize = record.stackOwned ? StackSizeFor(stackSize) : stackSize;
  record.stack = record.stackOwned ? StackAllocate(record.stackSize) : stack;
  TextCopy(record.name, sizeof(record.name), name);
  record.priority = priority;
  record.entry = entry;
  record.argument = argument;
  if (record.stack == nullptr || !TaskCreate(record, fpu)) {
    SlotRelease(record);
    return 0;
  }
  record.used = record.run = true;
  watermark_ = std::max(watermark_, records_.size() - freeSlots_.Count());
  const Task task = record.task;  // it may have ended by the time that TaskRun returns
  TaskRun(record);
  return task;
}

void CTaskPool::SlotRelease(sTaskRecord& record) {
  if (record.stackOwned) {
    vrmFree(record.stack);
  }
  record = {};
  freeSlots_.Put(SlotOf(record));
}

void CTaskPool::Reclaim(sTaskRecord& record) {
  ++exchanged_;
  SlotRelease(record);
}

CTaskPool::sTaskRecord* CTaskPool::Find(Task task) const {
  if (task == 0) {
    task = os::TaskCurrent();
  }
  sTaskRecord* found = std::find_if(records_.begin() + 1, records_.end(), [=](const auto& record) {
    return record.used && record.task == task;
  });
  return task != 0 && found != records_.end() ? found : nullptr;
}

void CTaskPool::WaitTillDie(Task task, int pollTicks) {
  const sTaskRecord* record = Find(task);
  // The record is watched too, because a new task may get the same handle between two polls.
  while (record != nullptr && Find(task) == record) {
    os::TaskDelay(pollTicks);
  }
}

void CTaskPool::RTOSStats(bool, Outputter, const char*, bool) {}

const char* CTaskPool::LabelGet(Task task) const {
  const sTaskRecord* record = Find(task);
  return record != nullptr ? record->name : nullptr;
}

const char* CTaskPool::AbsoluteLabelGet(Task task) const {
  return task == 0 ? kIdleTaskName : LabelGet(task);
}

void* CTaskPool::InqTaskArg(Task task) const {
  const sTaskRecord* record = Find(task);
  return record != nullptr ? record->argument : nullptr;
}

bool CTaskPool::runUntil() const {
  const sTaskRecord* record = Find(0);
  return record == nullptr || record->run;
}

void CTaskPool::List(Outputter print, const char* title, bool delimit) const {
  if (print == nullptr) {
    return;
  }
  CReportFrame frame(print, title, delimit);
  print("    %-5s _ %-10s _ %-3s _ %-6s _ %-10s %-6s %-6s _ %-s\n", "Task", "Ctrl Block", "Pri",
        "State", "Stack Base", "Size", "Max", "Name");
  for (const sTaskRecord& record : records_) {
    if (!record.used) {
      continue;
    }
    const sTaskStatus status = TaskStatus(record);
    print(" %2s [%03x] | %p | %3d | 0x%08x | %p %#08x %#08x | %s\n",
          status.stackUsed < record.stackSize / 2 ? "  " : "!!", status.id, status.controlBlock,
          record.priority, status.state, record.stack, static_cast<unsigned>(record.stackSize),
          static_cast<unsigned>(status.stackUsed), record.name);
  }
}

void CTaskPool::Info() const {
  const int capacity = static_cast<int>(records_.size());
  const int free = static_cast<int>(freeSlots_.Count());
  CObject::Info();
  InfoPrint("  pool = %d\n", capacity);
  InfoPrint("  in-use = %d, watermark = %d\n", capacity - free, static_cast<int>(watermark_));
  InfoPrint("  free = %d\n", free);
  InfoPrint("  exchanged = %d\n", static_cast<int>(exchanged_));
  List(InfoOutputter(), nullptr, false);
}

}  // namespace vrm
