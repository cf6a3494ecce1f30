// What the cases are written with.

#pragma once

#include <cstring>

#include "vrm/pools/CTaskPool.h"
#include "vrm/testing/contract/contract.h"

#define REQUIRE(condition) \
  ((condition) ? void() : ::vrm::contract::Fail(__FILE__, __LINE__, #condition))

#define CONTRACT_CASE(function) \
  { #function, function }

namespace vrm::contract {

inline constexpr size_t kStackSize = 4096;

/// Runs `body` in a task, and waits for it at the end of the scope.
template <typename Body>
class CHelperTask {
 public:
  CHelperTask(int priority, Body body) : body_(body) {
    const auto entry = [](void* self) { static_cast<CHelperTask*>(self)->body_(); };
    task_ = CTaskPool::instance->Spawn("HELPER", priority, kStackSize, entry, this);
    REQUIRE(task_ != 0);
  }
  ~CHelperTask() { CTaskPool::instance->WaitTillDie(task_); }

  Task Id() const { return task_; }

 private:
  Body body_;
  Task task_;
};

/// Notes the order in which things happen, a letter each.
class CTrail {
 public:
  void Mark(char letter) { letters_[length_++] = letter; }
  bool Is(const char* expected) const { return std::strcmp(letters_, expected) == 0; }

 private:
  char letters_[32] = {};
  size_t length_ = 0;
};

/// Lets every other task get as far as it can without time passing by much.
inline void Settle() { os::TaskDelay(2); }

}  // namespace vrm::contract
