#include "arch/native/fiber.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <stdexcept>
#include <utility>

// Present only under ASan, which has to be told of every change of stack.
#pragma weak __sanitizer_start_switch_fiber
#pragma weak __sanitizer_finish_switch_fiber

namespace arch::native {
namespace {

constexpr size_t kStackBytes = 1024 * 1024;
constexpr size_t kGuardBytes = 4096;

Fiber* current = nullptr;
Fiber* previous = nullptr;
std::exception_ptr escaped;

/// The text of what ended a fiber, kept in `cause` so that the fiber holds no reference to it.
void Describe(const std::exception_ptr& ended, char (&cause)[160]) {
  std::snprintf(cause, sizeof cause, "%s", "an exception of no standard kind");
  try {
    std::rethrow_exception(ended);
  } catch (const std::exception& exception) {
    std::snprintf(cause, sizeof cause, "%s", exception.what());
  } catch (...) {
  }
}

}  // namespace

Fiber::Fiber(void (*entry)(void*), void* argument)
    : entry_(entry), argument_(argument), stack_bytes_(kStackBytes) {
  void* stack = mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (stack == MAP_FAILED) {
    throw std::bad_alloc();
  }
  mprotect(stack, kGuardBytes, PROT_NONE);
  stack_ = stack;
  getcontext(&context_);
  context_.uc_stack = {.ss_sp = stack, .ss_size = kStackBytes};
  makecontext(&context_, &Start, 0);
}

Fiber::~Fiber() {
  if (entry_ != nullptr) {
    ASAN_UNPOISON_MEMORY_REGION(stack_, stack_bytes_);
    munmap(const_cast<void*>(stack_), stack_bytes_);
  }
}

Fiber& Fiber::Main() {
  static Fiber main;
  return main;
}

Fiber& Fiber::Current() { return current != nullptr ? *current : Main(); }

void Fiber::SwitchTo() {
  Fiber& from = Current();
  if (&from == this) {
    return;
  }
  // Not swapcontext: ASan intercepts that, with a warning and a wipe of the stack's poison.
  void* fake_stack = nullptr;
  volatile bool resumed = false;
  getcontext(&from.context_);
  if (!resumed) {
    resumed = true;
    previous = &from;
    current = this;
    if (__sanitizer_start_switch_fiber != nullptr) {
      __sanitizer_start_switch_fiber(&fake_stack, stack_, stack_bytes_);
    }
    setcontext(&context_);
  }
  FinishSwitch(fake_stack);
  if (escaped) {
    std::rethrow_exception(std::exchange(escaped, nullptr));
  }
}

void Fiber::FinishSwitch(void* saved_fake_stack) {
  if (__sanitizer_finish_switch_fiber != nullptr) {
    // This is also how the bounds of the main stack become known.
    __sanitizer_finish_switch_fiber(saved_fake_stack, &previous->stack_, &previous->stack_bytes_);
  }
}

void Fiber::Start() {
  FinishSwitch(nullptr);
  try {
    current->entry_(current->argument_);
    throw std::logic_error("a fiber's entry function returned");
  } catch (...) {
    escaped = std::current_exception();
  }
  char cause[160];
  Describe(escaped, cause);
  Main().SwitchTo();
  // Switched to again after it ended: the code that unwinds the exception may wait on the way and
  // so pick this fiber. Nothing is left to run here, and returning would end the whole process
  // with a success status.
  std::fprintf(stderr, "a fiber was switched to after it ended with: %s\n", cause);
  std::abort();
}

}  // namespace arch::native
