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
  // The camera that the host named preview master in its master/slave parameters; its frames say
  // so in their metadata. No camera is, until the host names one.
  uint8_t previewMaster;
  uint8_t reserved[2];
  uint32_t expectedSkipRatio;
  uint8_t masterSlaveConfig[36];
};

}  // namespace irisk
