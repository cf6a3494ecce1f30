// See "ulmex/kernel/port.h". Each thread is a fiber, and handlers run on the interrupted one.

#pragma once

#include <cstdarg>

#include "ulmex/abi/register_frame.h"

bool ulx_port_in_thread_context();
void ulx_port_supervisor_call();
void ulx_port_select_context(ULX_register_frame* context);
inline void ulx_port_unmask_serror() {}
void ulx_port_report_abort(const char* format, va_list arguments);

/// Does the bootstrap's work on the attached machine, and returns where an image would enter
/// `main`. Once per process.
void ulx_native_bootstrap();
