// See "ulmex/kernel/port.h". Threads run at EL1 on SP_EL0, and handlers on SP_EL1.

#pragma once

#include <cstdarg>

#include "arch/arm64/system_registers.h"
#include "ulmex/abi/register_frame.h"

inline bool ulx_port_in_thread_context() { return READ_SYSTEM_REGISTER(spsel) == 0; }

inline void ulx_port_supervisor_call() { asm volatile("svc #0" ::: "memory"); }

inline void ulx_port_select_context(ULX_register_frame* context) {
  WRITE_SYSTEM_REGISTER(tpidrro_el0, reinterpret_cast<uintptr_t>(context));
}

inline void ulx_port_unmask_serror() { asm volatile("msr daifclr, #4" ::: "memory"); }

inline void ulx_port_report_abort(const char*, va_list) {}
