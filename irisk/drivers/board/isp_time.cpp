// The ISP's time code and clock conversions, behind the top-level driver and the configurator.

#include "irisk/drivers/board/isp_utilities.h"
#include "irisk/drivers/frontend/CConfigDrv.h"

namespace irisk {

uint64_t IspTimeCodeGet() {
  const CConfigDrv* driver = CConfigDrv::instance;
  if (driver == nullptr) {
    return 0;
  }
  uint32_t low = 0;
  uint32_t high = 0;
  driver->TimeCodeGet(&low, &high);
  return uint64_t{high} << 32 | low;
}

uint64_t IspTimeStampGet(uint32_t /*channel*/) { return IspTimeCodeGet(); }

// The configurator answers these two with the top-level driver's operations of the same name.

uint32_t IspTimestampFrequency() {
  CConfigDrv* driver = CConfigDrv::instance;
  return driver != nullptr ? driver->IspTimestampFrequency() : 0;
}

uint32_t ClockToMicroSecondConvert(uint32_t ticks) {
  CConfigDrv* driver = CConfigDrv::instance;
  return driver != nullptr ? driver->ClockToMicroSecondConvert(ticks) : 0;
}

float ClockToSecondConvert(uint32_t ticks) {
  return static_cast<float>(ClockToMicroSecondConvert(ticks)) / 1000000.0f;
}

}  // namespace irisk
