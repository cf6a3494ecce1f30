#include "irisk/scene/nodes/scene_records.h"

namespace irisk {

uint32_t bmElementSize(uint32_t dataType) {
  static constexpr uint8_t kSizes[] = {1, 1, 0, 2, 2, 2, 4, 2};
  return dataType < sizeof(kSizes) ? kSizes[dataType] : 0;
}

const char* AcCommitHash() { return "1ccfab15"; }

}  // namespace irisk
