// Starts tasks, names them and reclaims them when they end. This class keeps the table; how a task
// starts and ends is the kernel's matter and lies in the back end's subclass.

#pragma once

#include "vrm/core/CHeapArray.h"
#include "vrm/core/CObject.h"
#include "vrm/pools/pooled.h"

namespace vrm {

class CTaskPool : public CObject {
 public:
  /// A task that returns from its entry ends.
  using Entry = void (*)(void* argument);

  static inline CTaskPool* instance = nullptr;

  ~CTaskPool() override;

  /// Starts a task on a stack from the heap; 0 when that cannot be done. The stack is larger than
  /// asked for on most images: see StackSizeFor.
  Task Spawn(const char* name, int priority, size_t stackSize, Entry entry, void* argument,
             bool fpu = true) {
    return SpawnPrivate(name, priority, nullptr, stackSize, entry, argument, fpu);
  }
  /// The same on the caller's stack memory, unless that is null.
  Task SpawnPrivate(const char* name, int priority, void* stack, size_t stackSize, Entry entry,
                    void* argument, bool fpu = true);

  /// Starts a task that runs `kMethod` of `object` and has the object's name.
  template <auto kMethod, typename Object>
  Task SpawnMethod(Object* object, int priority, size_t stackSize, void* stack = nullptr) {
    const Entry entry = [](void* self) { (static_cast<Object*>(self)->*kMethod)(); };
    const Task task = SpawnPrivate(object->Name(), priority, stack, stackSize, entry, object);
    VRM_ASSERT_TEXT(task != 0, "task != (TASK)0");
    return task;
  }

  /// Ends `task`, or the caller when that is 0; -1 for a task that is not in the table.
  virtual int Terminate(Task task) = 0;
  /// Blocks until the task has ended.
  virtual void WaitTillDie(Task task, int pollTicks = 1);
  virtual int PriorityGet(Task task) const = 0;
  /// The processor time of each task, on a kernel that measures it.
  virtual void RTOSStats(bool perCpu, Outputter print, const char* title, bool delimit);

  /// In these, task 0 is the caller.
  bool IsAlive(Task task) const { return Find(task) != nullptr; }
  /// Null for a task that is not in the table.
  const char* LabelGet(Task task) const;
  void* InqTaskArg(Task task) const;

  /// Task 0 is "IDLETASK" here.
  const char* AbsoluteLabelGet(Task task) const;
  static Task GetCurrentTaskID() { return os::TaskCurrent(); }
  /// False once the caller has been asked to end, on a kernel where tasks end by themselves.
  bool runUntil() const;

  void List(Outputter print, const char* title, bool delimit) const;
  void Info() const override;

 protected:
  /// Slot 0 is never handed out; a back end may keep a task of its own there.
  struct sTaskRecord {
    bool used = false;
    bool run = false;
    bool stackOwned = false;
    char name[kNameSize + 1] = "---";
    int priority = 0;
    void* stack = nullptr;
    size_t stackSize = 0;
    Task task = 0;
    Entry entry = nullptr;
    void* argument = nullptr;
  };

  /// What the kernel can tell about a task, for List.
  struct sTaskStatus {
    uint32_t id;
    const void* controlBlock;
    uint32_t state;
    size_t stackUsed;
  };

  CTaskPool(const char* name, CObject* parent, uint64_t count);

  virtual size_t StackSizeFor(size_t requested) const = 0;
  virtual void* StackAllocate(size_t size);
  /// Makes the kernel's task for a filled record and stores it there; TaskRun then lets it run.
  virtual bool TaskCreate(sTaskRecord& record, bool fpu) = 0;
  virtual void TaskRun(sTaskRecord& record) = 0;
  virtual sTaskStatus TaskStatus(const sTaskRecord& record) const = 0;

  sTaskRecord* Find(Task task) const;
  size_t SlotOf(const sTaskRecord& record) const { return &record - records_.data(); }
  /// Frees the stack and the slot of a task that has ended. Needs the lock.
  void Reclaim(sTaskRecord& record);
  /// Blocks until every task has ended.
  void Drain();

  CPooledResource lock_;
  CHeapArray<sTaskRecord> records_;

 private:
  void SlotRelease(sTaskRecord& record);

  CPooledQueue<size_t> freeSlots_;
  uint64_t exchanged_ = 0;
  uint64_t watermark_ = 0;
};

}  // namespace vrm
