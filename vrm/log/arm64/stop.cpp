#include "vrm/log/stop.h"

#include "vrm/bsp/exceptions.h"

namespace vrm {

void StopAfterAssertion(const char*, const char*, uint64_t, const char*) { BSP_halt(); }

}  // namespace vrm
