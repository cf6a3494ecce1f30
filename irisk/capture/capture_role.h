// A camera's role in a synchronised group as the multi-camera wrappers keep it in the core: which
// camera paces the group and whose exposure it takes, the role words and the master/slave
// configuration. The wrappers write it; the core only reads it.

#pragma once

#include <cstdint>

namespace irisk {

/// The wrapper's view of a camera's role in a synchronised group.
struct sCaptureRoleBlock {
  uint8_t clockMaster;
  uint8_t aeMaster;
  uint16_t frameSkipInterval;
  uint32_t role;
  uint32_t requestedRole;
  uint32_t slaveMode;
  uint8_t roleChanged;
  uint8_t reserved[3];
  uint32_t expectedSkipRatio;
  uint8_t masterSlaveConfig[36];
};

}  // namespace irisk
