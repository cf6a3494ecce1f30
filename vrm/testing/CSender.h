// Sends one command from a task of its own, so that the test's task can go on and answer, signal
// or step time for what the command waits on. The sender notes whether it was answered, with what,
// and when.
//
//   vrm::CSender stop([&] { return filter.CaptureStop(0, vrm::kForever); });
//   ... drive the filter until the stop can finish ...
//   ASSERT_TRUE(stop.done);
//   EXPECT_EQ(stop.result, 0);

#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "rtxc/rtxc.h"
#include "vrm/pools/CTaskPool.h"
#include "vrm/port/kernel.h"

namespace vrm {

class CSender {
 public:
  explicit CSender(std::function<int()> command) : command_(std::move(command)) {
    task_ = CTaskPool::instance->Spawn(
        "Sender", 90, 8192, [](void* self) { static_cast<CSender*>(self)->Send(); }, this);
  }
  ~CSender() { CTaskPool::instance->Terminate(task_); }
  CSender(const CSender&) = delete;
  CSender& operator=(const CSender&) = delete;

  bool done = false;
  int result = 1;
  uint64_t answered = 0;  // the kernel's time when the command returned

 private:
  void Send() {
    result = command_();
    answered = KS_inqtime();
    done = true;
    while (CTaskPool::instance->runUntil()) {
      os::TaskDelay(1000);
    }
  }

  std::function<int()> command_;
  Task task_ = 0;
};

}  // namespace vrm
