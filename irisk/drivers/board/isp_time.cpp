// The ISP's time code, and the clock routines that hide the system configurator and the
// top-level ISP driver.

#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/frontend/CConfigDrv.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

/// ISP timer ticks in one kernel tick, and the slack allowed at the end of a delay.
constexpr int32_t kTimerTicksPerKernelTick = 6000;
constexpr int32_t kDelaySlack = 600;

uint32_t TimeCodeLow() { return static_cast<uint32_t>(IspTimeCodeGet()); }

}  // namespace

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

uint32_t IspTimestampFrequency() {
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  return configurator != nullptr ? configurator->IspTimestampFrequency() : 0;
}

uint32_t ClockToMicroSecondConvert(uint32_t ticks) {
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  return configurator != nullptr ? configurator->ClockToMicroSecondConvert(ticks) : 0;
}

float ClockToSecondConvert(uint32_t ticks) {
  return static_cast<float>(ClockToMicroSecondConvert(ticks)) / 1000000.0f;
}

void IspClockOff() {
  if (CSystemConfigurator::instance != nullptr) {
    CSystemConfigurator::instance->IspClockOff();
  }
}

int IspSensorInputClockInit(uint32_t sensor, uint32_t frequency, bool flag) {
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  return configurator != nullptr ? configurator->IspSensorInputClockInit(sensor, frequency, flag)
                                 : 0;
}

void IspSensorInputClockOff(uint32_t sensor) {
  if (CSystemConfigurator::instance != nullptr) {
    CSystemConfigurator::instance->IspSensorInputClockOff(sensor);
  }
}

uint32_t SensorInputClockGet(uint32_t sensor) {
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  return configurator != nullptr ? configurator->SensorInputClockGet(sensor) : 0;
}

void ISP_delay(long /*ignored*/, int ticks) {
  const uint32_t start = TimeCodeLow();
  vrm::os::TaskDelay(ticks);
  if (CConfigDrv::instance == nullptr) {
    return;  // no timer to agree with
  }
  const int32_t enough = ticks * kTimerTicksPerKernelTick - kDelaySlack;
  // The kernel's ticks may run ahead of the ISP's timer; wait until the timer agrees.
  while (static_cast<int32_t>(TimeCodeLow() - start) < enough) {
    vrm::os::TaskDelay(1);
  }
}

ISPCTimeProfiler::ISPCTimeProfiler(const char* name, vrm::CObject* parent, int entries)
    : CTimeProfiler(name, parent, entries, irisk::IspTimeCodeGet, irisk::IspTimestampFrequency,
                    irisk::ClockToMicroSecondConvert) {}

}  // namespace irisk
