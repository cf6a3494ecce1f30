#include "irisk/drivers/frontend/fep_index.h"

#include "vrm/log/report.h"

namespace irisk {

uint32_t GetFEPIndex(uint64_t channel) {
  if (channel < kFepUnits) {
    return static_cast<uint32_t>(channel);
  }
  if (channel == kFepUnits) {
    return kFepUnits - 1;
  }
  VRM_LOG_ERROR("Invalid channelId %d", static_cast<int>(channel));
  return 0;
}

}  // namespace irisk
