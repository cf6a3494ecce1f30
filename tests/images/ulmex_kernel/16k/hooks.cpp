// The image places its own data.

#include <cstring>

#include "ulmex/kernel/config.h"
#include "ulmex/kernel/parameters.h"

int ULX_platform_clear_zerofill() {
  memset(reinterpret_cast<void*>(ulx_image_layout.zerofill.start), 0,
         ulx_image_layout.zerofill.size);
  return 1;
}

// Only the destination comes from the image layout. The caller gives source and length, and the
// two ranges must not overlap, as memcpy requires.
void arm_copy_init_data(uintptr_t source, size_t length) {
  memcpy(reinterpret_cast<void*>(ulx_image_layout.initialised_data.start),
         reinterpret_cast<void*>(source), length);
}
