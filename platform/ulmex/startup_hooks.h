// For the clear_zerofill and copy_init_data fields of an image's kernel configuration.

#pragma once

#include <cstddef>
#include <cstdint>

/// Zeroes the zero-fill section and the pool of translation tables; returns 1 to say so.
int ULX_platform_clear_zerofill();
/// Needs an image that is linked with DATA_COPY_IN_TEXT.
void arm_copy_init_data(uintptr_t source, size_t length);
