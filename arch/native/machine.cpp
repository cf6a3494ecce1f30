/*
 * Stands in for the processor when firmware runs natively, with interrupt masks kept as flags and
 * time supplied by the attached machine. Unmasking, waiting and reading the counter all lead to
 * TakePendingIrqs, which calls the vector while the line stays raised. Cache calls do no
 * maintenance; cleaning a range is only reported to an observer.
 */
#include "arch/native/machine.h"

#include <stdexcept>

#include "arch/cache.h"
#include "arch/cpu.h"
#include "arch/native/cache_observer.h"
#include "arch/timer.h"

namespace arch {
namespace {

struct Processor {
  native::Machine* machine = nullptr;
  void (*irq_vector)() = nullptr;
  bool irqs_enabled = false;
  bool fiqs_enabled = false;
};

constinit Processor processor;
constinit native::CacheObserver* cache_observer = nullptr;

void TellCleaned(const volatile void* start, size_t bytes) {
  if (cache_observer != nullptr) {
    cache_observer->Cleaned(start, bytes);
  }
}

}  // namespace

namespace native {

// The whole Processor is replaced, so a vector has to be set after attaching. The cache observer
// is kept.
void AttachMachine(Machine* machine) { processor = {.machine = machine}; }

Machine& AttachedMachine() {
  if (processor.machine == nullptr) {
    throw std::logic_error("this code needs time or interrupts: give the test a NativeMachine");
  }
  return *processor.machine;
}

void SetIrqVector(void (*vector)()) { processor.irq_vector = vector; }

void ObserveCaches(CacheObserver* observer) { cache_observer = observer; }

void TakePendingIrqs() {
  // The machine is asked last, so code that unmasks IRQs with no vector set needs no machine.
  while (processor.irqs_enabled && processor.irq_vector != nullptr &&
         AttachedMachine().IrqRaised()) {
    // Masked while the vector runs, so a counter read inside it does not enter it again.
    processor.irqs_enabled = false;
    processor.irq_vector();
    processor.irqs_enabled = true;
  }
}

}  // namespace native

bool IrqsEnabled() { return processor.irqs_enabled; }

bool DisableIrqs() {
  const bool were_enabled = processor.irqs_enabled;
  processor.irqs_enabled = false;
  return were_enabled;
}

void EnableIrqs() {
  processor.irqs_enabled = true;
  native::TakePendingIrqs();
}

bool FiqsEnabled() { return processor.fiqs_enabled; }

bool DisableFiqs() {
  const bool were_enabled = processor.fiqs_enabled;
  processor.fiqs_enabled = false;
  return were_enabled;
}

void EnableFiqs() { processor.fiqs_enabled = true; }

void WaitForInterrupt() {
  // The wait ends on a raised line even with IRQs masked; the vector then runs only if they are
  // unmasked.
  native::AttachedMachine().WaitForInterrupt();
  native::TakePendingIrqs();
}

uint64_t ReadCounter() {
  // Taken first, so the count returned includes any time spent in the vector.
  native::TakePendingIrqs();
  return native::AttachedMachine().ReadCounter();
}

// The host's caches are coherent.
void CleanDataCache(const volatile void* start, size_t bytes) { TellCleaned(start, bytes); }
void InvalidateDataCache(const volatile void*, size_t) {}
void CleanInvalidateDataCache(const volatile void* start, size_t bytes) {
  TellCleaned(start, bytes);
}
void MaintainWholeDataCache(CacheOperation) {}
void InvalidateInstructionCache() {}

}  // namespace arch
