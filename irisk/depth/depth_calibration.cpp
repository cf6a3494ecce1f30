// Acceptance of a projector calibration data file.

#include "irisk/depth/depth_calibration.h"

#include <cstdint>
#include <cstring>

#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

sCIspCmdChDrusaCalibration* DrusaCalibrationAccept(void* file, size_t length, int debugLevel) {
  if (file == nullptr || length != sizeof(sCIspCmdChDrusaCalibration)) {
    // The first word names what the host sent; a file too short for one has none.
    uint32_t first = 0;
    if (file != nullptr && length >= sizeof first) {
      std::memcpy(&first, file, sizeof first);
    }
    VRM_ERROR_AT(debugLevel, "PCE Calibration loading failed! (%x, %d != %lu)\n", first,
                 static_cast<int>(length),
                 static_cast<unsigned long>(sizeof(sCIspCmdChDrusaCalibration)));
    return nullptr;
  }
  auto* record = static_cast<sCIspCmdChDrusaCalibration*>(file);
  const uint8_t* id = record->uuid;
  vrm::CLogger::Print(
      "[PDE] PCE Calibration v%d loaded! (UUID: "
      "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X HWType:%d)\n",
      static_cast<int>(record->version), id[0], id[1], id[2], id[3], id[4], id[5], id[6], id[7],
      id[8], id[9], id[10], id[11], id[12], id[13], id[14], id[15], record->hwType);
  return record;
}

}  // namespace irisk
