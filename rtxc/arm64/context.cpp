#include "base/bits.h"
#include "rtxc/kernel.h"

namespace rtxc {
namespace {

constexpr uint64_t kModeEl1h = 0x5;
constexpr uint64_t kStackAlignment = 16;

static_assert(offsetof(Kernel, running) == KERNEL_RUNNING);
static_assert(offsetof(Kernel, ready) == KERNEL_READY);
static_assert(offsetof(Task, context) == 0);

}  // namespace

void PrepareContext(Context* context, void* stack, size_t stackSize, void (*entry)()) {
  // X29 starts as 0, which ends a backtrace.
  *context = {
      .sp = base::AlignDown(reinterpret_cast<uint64_t>(stack) + stackSize, kStackAlignment),
      .elr = reinterpret_cast<uint64_t>(entry),
      .spsr = (READ_SYSTEM_REGISTER(daif) & ~arch::daif::kIrqMasked) | kModeEl1h,
  };
}

void AdoptContext(Context*) {}  // the first switch fills it

void AwaitInterrupt() { arch::WaitForInterrupt(); }

}  // namespace rtxc
