// The probing pattern's spot database, a host data file that the controller hands over on its own
// task. The detector parses it in place, under the calibration lock, so that a detection on the
// filter's task never sees a database half parsed.

#include <cstring>

#include "base/address.h"
#include "irisk/abi/channel_commands.h"
#include "irisk/depth/CPDEProc.h"
#include "irisk/depth/ProbingPatternDetection.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

int CPDEProc::DrusaSetSpotDB(sCIspCmdChDataFileLoad* command) {
  const auto* data = base::ToPointer<const uint8_t>(command->address);
  uint32_t version = 0;
  if (data != nullptr && command->size >= sizeof version) {
    std::memcpy(&version, data, sizeof version);
  }
  vrm::os::ResourceLock(calibLock);
  const bool loaded = data != nullptr && probingPatternDetector != nullptr &&
                      probingPatternDetector->setSpotDB(data, command->size);
  spotDatabase = loaded ? data : nullptr;
  vrm::os::ResourceUnlock(calibLock);
  if (loaded) {
    vrm::CLogger::Print("[PDE] PPD v%s: Spot DB v%d loaded!\n", ProbingPatternDetection::kVersion,
                        static_cast<int>(version));
  } else {
    VRM_ERROR("Spot DB loading failed! (%x)\n", version);
  }
  return 0;
}

}  // namespace irisk
