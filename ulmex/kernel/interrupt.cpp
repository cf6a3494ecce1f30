// Interrupt masking, spin locks, and the calls that go to the interrupt controller.

#include "ulmex/kernel/interrupt.h"

#include "ulmex/kernel/interrupt_controller.h"
#include "ulmex/kernel/masking.h"
#include "ulmex/kernel/port.h"

namespace {

const ULX_icu_methods& controller() { return ulx_icu_methods(ulx_interrupt_controller); }

}  // namespace

uint32_t ULX_disable_interrupts() { return ulx_mask(); }

void ULX_restore_interrupts(uint32_t flag) { ulx_unmask(flag); }

uint32_t ULX_disable_all_interrupts() { return ULX_disable_interrupts(); }

void ULX_restore_all_interrupts(uint32_t flag) { ULX_restore_interrupts(flag); }

void ULX_enable_all_interrupts() { ULX_restore_interrupts(!arch::IrqsEnabled()); }

bool ULX_are_interrupts_enabled() { return arch::IrqsEnabled(); }

bool ULX_enable_fiq(bool enable) {
  if (!enable) {
    return arch::DisableFiqs();
  }
  const bool were_enabled = arch::FiqsEnabled();
  arch::EnableFiqs();
  return were_enabled;
}

bool ULX_arch_in_thread_context() { return ulx_port_in_thread_context(); }

ULX_status ulx_spin_lock_irq(ULX_spin_lock* lock) { return ulx_spin_take(lock); }

void ulx_spin_unlock_irq(ULX_spin_lock* lock) { ulx_spin_release(lock); }

void ulx_spin_unlock_irq_status(ULX_spin_lock* lock, ULX_status status) {
  if (status == ULX_ST_OK) {
    ulx_spin_release(lock);
  }
}

ULX_status ULX_interrupt_attach(uint32_t line, ULX_interrupt_handler handler, void* argument) {
  return controller().attach(ulx_interrupt_controller, line, handler, argument);
}

ULX_status ULX_interrupt_detach(uint32_t line) {
  ULX_interrupt_disable(line);
  return ULX_interrupt_attach(line, nullptr, nullptr);
}

ULX_status ULX_interrupt_enable(uint32_t line) {
  controller().enable(ulx_interrupt_controller, line, true);
  return ULX_ST_OK;
}

ULX_status ULX_interrupt_disable(uint32_t line) {
  controller().enable(ulx_interrupt_controller, line, false);
  return ULX_ST_OK;
}
