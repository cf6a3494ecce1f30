// What the kernel needs of the machine beyond arch/. Internal; arm64/ and native/ each provide it.

#pragma once

#include <cstddef>
#include <cstdint>

#include "base/port.h"
#include "ulmex/abi/register_frame.h"
#include "ulmex/kernel/thread.h"

// These are on the path of every switch, so the port's header may define them inline:
//
//   bool ulx_port_in_thread_context()
//   void ulx_port_supervisor_call()         saves the context and runs _ulx_arch_svc_handler
//   void ulx_port_select_context(context)   the one that the handler returns into
//   void ulx_port_unmask_serror()
//   void ulx_port_report_abort(format, arguments)   for a port that has somewhere to print
// clang-format off
#include PORT_HEADER(ulmex/kernel, port.h)
// clang-format on

/// A context that enters `ulx_thread_start` with interrupts enabled, or for a null entry one that
/// receives the caller's registers. Null without memory.
ULX_register_frame* ulx_port_create_context(ULX_thread_entry entry, void* argument,
                                            void* stack_top);
void ulx_port_destroy_context(ULX_register_frame* context);

/// The physical address, or ULX_MMU_NO_PAGE if a read would fault.
uint64_t ulx_port_translate(uintptr_t address);
/// Makes edits of the tables take effect.
void ulx_port_flush_translations();
void ulx_port_set_memory_attribute(unsigned index, uint8_t attribute);
void ulx_port_enable_ttbr0_walks(bool on);

struct ulx_cache_geometry {
  size_t largest_data_cache;  // bytes; 0 without caches
  size_t largest_line;
  size_t instruction_line;
};
ulx_cache_geometry ulx_port_cache_geometry();

// What the port calls.

extern "C" {
[[noreturn]] void ulx_thread_start(void* argument, ULX_thread_entry entry);
/// Chooses the thread to run. The outgoing context has been saved.
void _ulx_arch_svc_handler();
/// Dispatches an IRQ, and switches threads if a handler has asked for that.
void ulx_arch_irq();
void _ulx_arch_fast_interrupt();
}

/// Deals with a fault whose syndrome and address are in the frame. Returns if it was resolved.
void ulx_exception_dispatch(ULX_register_frame* frame);
