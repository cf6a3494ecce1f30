// The kernel's machine layer on the host.
//
// The translation tables are real, but only register accesses and base::ToPointer go through them:
// the code and data of the program lie outside the address space.

#include "ulmex/kernel/port.h"

#include <execinfo.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "arch/cache.h"
#include "arch/cpu.h"
#include "arch/native/fiber.h"
#include "arch/native/machine.h"
#include "base/address.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/cache.h"
#include "ulmex/kernel/cpu.h"
#include "ulmex/kernel/exception.h"
#include "ulmex/kernel/long_descriptor.h"
#include "ulmex/kernel/parameters.h"

using arch::native::Fiber;

extern "C" {
const ULX_image_layout ulx_image_layout{};
ULX_hibernate_context arm_hb_context;
ULX_hibernate_fp_context arm_fp_context;
uint32_t arm_hb_sleep_count;
uint32_t arm_hb_wake_count;
}

namespace {

constexpr uint64_t kSpsrIrqMasked = 1 << 7;
constexpr uint32_t kNativeCoreClass = 8;

/// Of the frame only the interrupt mask is kept; the fiber has the registers.
struct Context : ULX_register_frame {
  ULX_thread_entry entry;  // null for the adopted context, whose fiber is not its own
  void* argument;
  Fiber* fiber;
};

Context* selected = nullptr;
bool in_handler = false;

void start_fiber(void* argument) {
  const auto* context = static_cast<Context*>(argument);
  arch::EnableIrqs();
  ulx_thread_start(context->argument, context->entry);
}

void take_exception(void (*handler)(), bool irqs_were_masked) {
  if (selected != nullptr) {
    selected->spsr = irqs_were_masked ? kSpsrIrqMasked : 0;
  }
  in_handler = true;
  handler();
  in_handler = false;
  if (selected != nullptr) {
    selected->fiber->SwitchTo();
  }
}

/// Puts the translation tables in front of the test's bus.
class TranslatingBus final : public base::port::Bus {
 public:
  explicit TranslatingBus(Bus& physical) : physical_(physical) {}

  uint64_t Load(uint64_t address, unsigned bytes) override {
    return physical_.Load(translate(address), bytes);
  }
  void Store(uint64_t address, unsigned bytes, uint64_t value) override {
    physical_.Store(translate(address), bytes, value);
  }
  void* ToPointer(uint64_t address) override { return physical_.ToPointer(translate(address)); }
  uint64_t ToAddress(const void* pointer) override { return physical_.ToAddress(pointer); }

 private:
  /// What is not mapped passes as it is: tests name their devices by physical address.
  static uint64_t translate(uint64_t address) {
    uint64_t page;
    return ulx_mmu_query(address >> ULX_PAGE_SHIFT, &page) ? page | (address & ULX_PAGE_MASK)
                                                           : address;
  }

  Bus& physical_;
};

}  // namespace

void ulx_native_bootstrap() {
  ulx_mmu_init_pool(0);
  ulx_mmu_init_space(0, kUlmexConfig.address_space_bits, ulx_mmu_alloc_table());
  ulx_vm_init();
  ulx_cache_init();
  static TranslatingBus bus(base::port::AttachedBus());
  base::port::AttachBus(&bus);
  arch::native::SetIrqVector([] { take_exception(ulx_arch_irq, false); });
}

bool ulx_port_in_thread_context() { return !in_handler; }

void ulx_port_supervisor_call() { take_exception(_ulx_arch_svc_handler, true); }

void ulx_port_select_context(ULX_register_frame* context) {
  selected = static_cast<Context*>(context);
}

ULX_register_frame* ulx_port_create_context(ULX_thread_entry entry, void* argument, void*) {
  auto* context = new Context{{}, entry, argument, &Fiber::Current()};
  if (entry != nullptr) {
    context->fiber = new Fiber(start_fiber, context);
  }
  return context;
}

void ulx_port_destroy_context(ULX_register_frame* frame) {
  auto* context = static_cast<Context*>(frame);
  if (context->entry != nullptr) {
    delete context->fiber;
  }
  delete context;
}

void ulx_port_report_abort(const char* format, va_list arguments) {
  va_list copy;
  va_copy(copy, arguments);
  vfprintf(stderr, format, copy);
  va_end(copy);
  fputc('\n', stderr);
}

uint64_t ulx_port_translate(uintptr_t address) {
  const uint64_t page = address >> ULX_PAGE_SHIFT;
  if (ulx_mmu_space_for_range(page, 1) == nullptr) {
    return base::ToAddress(reinterpret_cast<void*>(address));
  }
  uint64_t physical;
  return ulx_mmu_query(page, &physical) ? physical | (address & ULX_PAGE_MASK) : ULX_MMU_NO_PAGE;
}

// The host has no TLB, memory attributes or walks to keep in step with the tables.
void ulx_port_flush_translations() {}
void ulx_port_set_memory_attribute(unsigned, uint8_t) {}
void ulx_port_enable_ttbr0_walks(bool) {}

ulx_cache_geometry ulx_port_cache_geometry() {
  return {base::kMiB, arch::kCacheLineBytes, arch::kCacheLineBytes};
}

size_t ulx_backtrace(const ULX_register_frame* frame, std::span<uint64_t> addresses) {
  if (frame != nullptr) {
    return 0;  // another fiber's registers are out of reach
  }
  void* chain[32];
  const size_t count = std::min<size_t>(backtrace(chain, std::size(chain)), addresses.size());
  std::transform(chain, chain + count, addresses.begin(),
                 [](void* address) { return reinterpret_cast<uintptr_t>(address); });
  return count;
}

// A core without errata or retention, which cannot be powered off.

uint32_t ulx_arch_check_midr() { return kNativeCoreClass; }
void ulx_arch_configure_core() {}
bool ulx_arch_needs_wait_workaround() { return false; }
uint32_t ulx_arch_retention_capability() { return 0; }
bool ulx_arch_has_retention() { return false; }
void _ulx_arch_wait_for_interrupt_hwp_workaround() { arch::WaitForInterrupt(); }
void ulx_arch_cancel_hibernate() {}

int __ulx_arch_wait_for_interrupt_retention() {
  arch::WaitForInterrupt();
  return 0;
}

int _ulx_arch_hibernate(ULX_hibernate_context*, ULX_hibernate_fp_context*) {
  ++arm_hb_sleep_count;
  return 1;
}

void _ulx_arch_dead_loop() {
  fprintf(stderr, "Ulmex has halted, reason %u\n", ulx_stop_reason);
  abort();
}
