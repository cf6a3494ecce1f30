// Natively no platform start-up maps the register window; a test says where it is.
#include "vexo/utils/hardware.h"

uint64_t gUlxDevControlVbase = 0;
