// The board GPIO map as the configurator serves it: rows switched, read and given interrupt
// handlers; shared pins counted, so that a pin with several users stays on until the last lets go.

#include <cstring>

#include "base/arithmetic.h"
#include "irisk/bases/CGPIODriver.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/board_gpio_maps.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CRTOSObjectPool.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {
namespace {

using MapBuilder = int (*)(sGPIOConfig* map, vrm::CObject* parent);

struct sBoardMap {
  uint32_t board;
  MapBuilder build;
};

constexpr sBoardMap kMapBuilders[] = {
    {kBoardYq746, GpioMapInitYq746},  {kBoardVq57x, GpioMapInitVq57x},
    {kBoardVq57xB, GpioMapInitVq57x}, {kBoardVq918, GpioMapInitVq918},
    {kBoardYq759, GpioMapInitYq759},  {kBoardKq8x, GpioMapInitKq8x},
    {kBoardKq8xB, GpioMapInitKq8x},   {kBoardKq57, GpioMapInitKq57},
    {kBoardWq218, GpioMapInitWq218},
};

/// At this debug level every switch of a rail is printed with its time.
constexpr int kRailTraceLevel = 21;

}  // namespace

int CSystemConfigurator::GeneralGpioInit() {
  gpioLock_ = vrm::CResourcePool::instance->Acquire();
  VRM_ASSERT(gpioLock_ != 0);
  vrm::os::ResourceInit(gpioLock_);  // with priority inheritance, as every resource here
  const uint32_t board = vrm::CEnvironment::instance->PlatformId();
  for (const sBoardMap& entry : kMapBuilders) {
    if (entry.board == board) {
      entry.build(&gpio_, this);
      break;
    }
  }
  if (gpio_.rowCount != 0) {
    gpio_.refCount = new uint8_t[gpio_.rowCount]();
  }
  return 0;
}

void CSystemConfigurator::GeneralGpioDeinit() {
  GpioDriversDeinit("GeneralGpioDeinit", true);
  delete[] gpio_.refCount;
  gpio_ = sGPIOConfig{};
  if (gpioLock_ != 0) {
    vrm::CResourcePool::instance->Return(gpioLock_);
    gpioLock_ = 0;
  }
}

void CSystemConfigurator::GpioSuspend() {
  GpioDriversDeinit("GpioSuspend", false);
  if (gpio_.refCount != nullptr) {
    std::memset(gpio_.refCount, 0, gpio_.rowCount);
  }
}

void CSystemConfigurator::GpioDriversDeinit(const char* caller, bool free) {
  for (int n = sGPIOConfig::kDrivers - 1; n >= 0; --n) {
    CGPIODriver*& driver = gpio_.driver[n];
    if (driver == nullptr) {
      continue;
    }
    if (driver->DeInitialize() != 0) {
      VRM_ERROR("%s: %s GPIO %lu deinit failed!\n", Name(), caller, static_cast<unsigned long>(n));
    }
    if (free) {
      delete driver;
      driver = nullptr;
    }
  }
}

void CSystemConfigurator::GpioReset() {
  for (CGPIODriver* driver : gpio_.driver) {
    if (driver != nullptr) {
      driver->Reset();
    }
  }
}

const sGPIOMapEntry* CSystemConfigurator::GpioEntryGet(uint32_t index) const {
  return index < gpio_.rowCount ? &gpio_.rows[index] : nullptr;
}

bool CSystemConfigurator::GpioIsShared(uint32_t index) const {
  for (uint16_t i = 0; i < gpio_.sharedCount; ++i) {
    if (gpio_.shared[i] == index) {
      return true;
    }
  }
  return false;
}

CGPIODriver* CSystemConfigurator::GpioDriverOf(uint32_t index, uint16_t* pin) const {
  if (index >= gpio_.rowCount) {
    VRM_ERROR("gpio %d not exist!\n", static_cast<int>(index));
    VRM_ERROR("gpio %d not exist!", static_cast<int>(index));
    return nullptr;
  }
  const sGPIOMapEntry& row = gpio_.rows[index];
  CGPIODriver* driver = row.driverGet != nullptr ? row.driverGet() : nullptr;
  if (driver == nullptr) {
    VRM_ERROR("gpio %d not exist!", static_cast<int>(index));
    return nullptr;
  }
  if (!driver->IsPinValid(row.pin)) {
    VRM_ERROR("%s invalid gpio index %d\n", driver->Name(), row.pin);
    return nullptr;
  }
  *pin = row.pin;
  return driver;
}

void CSystemConfigurator::GpioSet(uint32_t index, bool on) {
  uint16_t pin = 0;
  CGPIODriver* driver = GpioDriverOf(index, &pin);
  if (driver == nullptr) {
    return;
  }
  const bool shared = GpioIsShared(index);
  if (!shared) {
    driver->GpioSet(pin, on);
  } else {
    vrm::CScopedLock hold(gpioLock_);
    uint8_t& count = gpio_.refCount[index];
    if (on) {
      if (count == 0) {
        driver->GpioSet(pin, true);
      }
      ++count;
    } else {
      if (count > 0) {
        --count;
      } else {
        VRM_WARNING("gpio %d unbalanced ON/OFF", static_cast<int>(index));
      }
      if (count == 0) {
        driver->GpioSet(pin, false);
      }
    }
  }
  if (DbgLevel() == kRailTraceLevel) {
    vrm::CLogger::Print("POWERRAIL %02d: {%s.%02d %c %42s}, %s  ts: %lld\n",
                        static_cast<int>(index), driver->Name(), pin, shared ? 's' : ' ',
                        gpio_.rows[index].name, on ? "ON " : "OFF",
                        static_cast<long long>(IspTimeCodeGet() / 6));
  }
}

int CSystemConfigurator::GpioRead(uint32_t index) {
  uint16_t pin = 0;
  CGPIODriver* driver = GpioDriverOf(index, &pin);
  if (driver == nullptr) {
    return 0;
  }
  if (GpioIsShared(index)) {
    vrm::CScopedLock hold(gpioLock_);
    return driver->GpioRead(pin) != 0 ? 1 : 0;
  }
  return driver->GpioRead(pin) != 0 ? 1 : 0;
}

int CSystemConfigurator::GpioIsrRegister(uint32_t index, vrm::Semaphore handler) {
  uint16_t pin = 0;
  CGPIODriver* driver = GpioDriverOf(index, &pin);
  return driver != nullptr ? driver->GpioInterruptRegister(pin, handler) : 1;
}

int CSystemConfigurator::GpioIsrUnregister(uint32_t index, vrm::Semaphore handler) {
  uint16_t pin = 0;
  CGPIODriver* driver = GpioDriverOf(index, &pin);
  return driver != nullptr ? driver->GpioInterruptUnregister(pin, handler) : 1;
}

int CSystemConfigurator::GpioIsrClear(uint32_t index) {
  uint16_t pin = 0;
  CGPIODriver* driver = GpioDriverOf(index, &pin);
  return driver != nullptr ? driver->GpioInterruptClear(pin) : 1;
}

void CSystemConfigurator::GpioInfo() {
  for (uint32_t index = 0; index < gpio_.rowCount; ++index) {
    const sGPIOMapEntry& row = gpio_.rows[index];
    CGPIODriver* driver = row.driverGet != nullptr ? row.driverGet() : nullptr;
    if (driver == nullptr) {
      continue;
    }
    const char* sharing = GpioIsShared(index) ? "shared" : "alone ";
    int voltage = -1;
    int current = -1;
    if (driver->GetAdcChannel(row.pin, voltage, current) != 0) {
      const int millivolts =
          voltage != -1 ? base::SaturatingCast<int>(driver->GetOutputs(voltage, false)) : -1;
      const int microamps =
          current != -1 ? base::SaturatingCast<int>(driver->GetOutputs(current, false)) : -1;
      vrm::CLogger::Print("%02d: {%s.%02d %s}, %42s   %d    <%d mV, %d uA>\n",
                          static_cast<int>(index), driver->Name(), row.pin, sharing, row.name,
                          GpioRead(index), millivolts, microamps);
    } else {
      vrm::CLogger::Print("%02d: {%s.%02d %s}, %42s   %d\n", static_cast<int>(index),
                          driver->Name(), row.pin, sharing, row.name, GpioRead(index));
    }
  }
}

}  // namespace irisk
