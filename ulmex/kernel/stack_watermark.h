// How deep the stacks have been used, read from the pattern that still fills their low end.

#pragma once

#include <cstddef>

#include "ulmex/kernel/parameters.h"

void ulx_stack_fill(void* base, size_t size);
size_t ulx_stack_used(const void* base, size_t size);

/// The stack on which `main` is entered; page-aligned.
ULX_memory_range ulx_init_stack_range();
/// The stack of all interrupt and exception handlers.
ULX_memory_range ulx_irq_stack_range();
