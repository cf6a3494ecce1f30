// The resource manager's generation-neutral half: the singleton, the debug level that is also the
// warning level, and the properties that the host sets through the controller.

#include "irisk/resources/CIspRTResourceManager.h"

#include "irisk/drivers/frontend/fep_index.h"

namespace irisk {

CIspRTResourceManager::CIspRTResourceManager(const char* name, vrm::CObject* parent)
    : CObject(name, parent), warnLevel(DbgLevel()) {
  for (uint32_t c = 0; c < kChannels; ++c) {
    sessionChannels[c] = -1;
    requestedStatsMode[c] = -1;
  }
  instance = this;
}

CIspRTResourceManager::~CIspRTResourceManager() {
  if (instance == this) {
    instance = nullptr;
  }
}

int CIspRTResourceManager::DbgLevelSet(int level) {
  warnLevel = level;
  return CObject::DbgLevelSet(level);
}

int CIspRTResourceManager::PropertyWrite(uint32_t channel, uint32_t property, uint32_t value) {
  switch (property) {
    case kPropertyWarnLevel:
      warnLevel = static_cast<int32_t>(value);
      break;
    case kPropertySessionFixed:
      sessionFixedAssignment = value != 0 ? 1 : 0;
      break;
    case kPropertyStatsMode:
      // The controller passes its own channels only; anything else has no entry to set.
      if (channel < kChannels) {
        requestedStatsMode[channel] = static_cast<int32_t>(value);
      }
      break;
    default:
      break;
  }
  return 0;
}

bool CIspRTResourceManager::FrontEndPipeAssigned(uint32_t channel) const {
  if (fixedAssignment != 0) {
    return true;
  }
  return channel < kChannels && fepIndex[channel] >= 0 &&
         static_cast<uint32_t>(fepIndex[channel]) < kFepUnits;
}

}  // namespace irisk
