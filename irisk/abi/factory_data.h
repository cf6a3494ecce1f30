// A factory-data file of calibration that the host delivers as data-file types 768 to 1023: a
// small index of camera modules, each entry pointing at that module's sectioned calibration image
// inside the file. Little-endian; the file may lie at any alignment.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

inline constexpr uint8_t kFdrBlockVersion = 1;
/// Entries past this many are not read.
inline constexpr uint32_t kFdrBlockModules = 10;

struct sFdrBlockHeader {
  uint8_t version;      // kFdrBlockVersion
  uint8_t moduleCount;  // the entries that follow; only the first kFdrBlockModules count
  uint16_t sensorId[kFdrBlockModules];
  uint16_t cameraProject[kFdrBlockModules];
  uint8_t projectVersion[kFdrBlockModules];
  uint16_t dataOffset[kFdrBlockModules];  // from the file's start to the module's image
};
ASSERT_OFFSET(sFdrBlockHeader, sensorId, 2);
ASSERT_OFFSET(sFdrBlockHeader, cameraProject, 22);
ASSERT_OFFSET(sFdrBlockHeader, projectVersion, 42);
ASSERT_OFFSET(sFdrBlockHeader, dataOffset, 52);
ASSERT_SIZE(sFdrBlockHeader, 72);

}  // namespace irisk
