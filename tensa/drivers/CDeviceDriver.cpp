#include "tensa/drivers/CDeviceDriver.h"

namespace tensa {

void CDeviceDriver::Info() const {
  CObject::Info();
  if (deviceId_ != kNoDeviceId) {
    InfoPrint("  ID: %#08x\n", static_cast<uint32_t>(deviceId_));
  }
}

void CDeviceDriver::RegisterSettingsLoad(const uint32_t* pairs, uint32_t length) const {
  for (uint32_t pair = 0; (pair + 1) * 8 <= length; ++pair) {
    registers_.Write(base::Register32{pairs[2 * pair]}, pairs[2 * pair + 1]);
  }
}

}  // namespace tensa
