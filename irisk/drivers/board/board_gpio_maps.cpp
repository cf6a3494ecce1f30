// The per-board builders of the GPIO map.

#include "irisk/drivers/board/board_gpio_maps.h"

#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CGPIODrivers.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/board_identity.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

bool GpioMapDriverAdd(sGPIOConfig* map, CGPIODriver* driver) {
  for (int slot = 0; slot < sGPIOConfig::kDrivers; ++slot) {
    if (map->driver[slot] == nullptr) {
      map->driver[slot] = driver;
      map->firstPin[slot] = map->pinTotal;
      map->pinTotal = static_cast<uint16_t>(map->pinTotal + driver->PinCountGet());
      vrm::CLogger::Print("%s %d\n", driver->Name(), driver->PinCountGet());
      return true;
    }
  }
  return false;
}

namespace {

int FirstFreeSlot(const sGPIOConfig* map) {
  for (int slot = 0; slot < sGPIOConfig::kDrivers; ++slot) {
    if (map->driver[slot] == nullptr) {
      return slot;
    }
  }
  return sGPIOConfig::kDrivers;
}

void GpioOn(uint32_t row, bool on) {
  if (CSystemConfigurator::instance != nullptr) {
    CSystemConfigurator::instance->GpioSet(row, on);
  }
}

/// Driver 0, the ISP's own pin controller, and the board's rows.
int MapInit(sGPIOConfig* map, vrm::CObject* parent, eGpioRowTable which) {
  GpioMapDriverAdd(map, new CGPIODriverISP("GPIODrvISP", parent));
  const sGpioRowTable table = GpioRowTableGet(which);
  map->rows = table.rows;
  map->rowCount = table.rowCount;
  map->shared = table.shared;
  map->sharedCount = table.sharedCount;
  return 1;
}

/// The short form of the append's log line.
void LogShort(const char* function, const sGPIOConfig* map, int slot) {
  vrm::CLogger::Print("%s %ld %d %d %d\n", function, static_cast<long>(slot), map->rowCount,
                      map->sharedCount, map->pinTotal);
}

/// The long form, with the tables' addresses.
void LogLong(const char* function, const sGPIOConfig* map, int slot) {
  vrm::CLogger::Print("%s %ld %p %d %p %d %d %p\n", function, static_cast<long>(slot),
                      static_cast<const void*>(map->rows), map->rowCount,
                      static_cast<const void*>(map->shared), map->sharedCount, map->pinTotal,
                      static_cast<void*>(map->refCount));
}

/// Kq57's expander sits on a rail of its own, row 8, which must be up before it is spoken to.
class CGPIODriverQuibKq57 final : public CGPIODriverQuib {
 public:
  static constexpr uint32_t kRailRow = 8;
  static constexpr int kRailTicks = 10;

  using CGPIODriverQuib::CGPIODriverQuib;

  int Initialize(bool flag) override {
    RailOn();
    return CGPIODriverQuib::Initialize(flag);
  }
  int Reset(bool flag) override {
    RailOn();
    return CGPIODriverQuib::Reset(flag);
  }

 private:
  static void RailOn() {
    GpioOn(kRailRow, true);
    vrm::os::TaskDelay(kRailTicks);
  }
};

/// The expander on I2C bus `bus`; the rows on it stay without a driver when the bus is missing.
int QuibAppend(sGPIOConfig* map, vrm::CObject* parent, uint32_t bus, const char* missing,
               bool kq57) {
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  if (configurator == nullptr) {
    VRM_LOG_ERROR("%s: Missing system configurator", "GpioMapAppend");
    return 1;
  }
  if (FirstFreeSlot(map) == sGPIOConfig::kDrivers) {
    return 1;
  }
  CSMBusController* controller = configurator->SMBInstanceGet(bus);
  if (controller == nullptr) {
    vrm::CLogger::Print(missing, "GpioMapAppend");
    return 1;
  }
  CGPIODriverQuib* quib = kq57 ? new CGPIODriverQuibKq57("GPIODrvQuib", parent, controller)
                               : new CGPIODriverQuib("GPIODrvQuib", parent, controller);
  GpioMapDriverAdd(map, quib);
  quib->Init();
  return 0;
}

}  // namespace

int GpioMapInitKq8x(sGPIOConfig* map, vrm::CObject* parent) {
  const bool twoPmu = IsKq8xTwoPmu(BoardIdentityGet());
  MapInit(map, parent, twoPmu ? eGpioRowTable::kKq8xTwoPmu : eGpioRowTable::kKq8xOnePmu);
  if (twoPmu) {
    GpioOn(1, true);
  }
  GpioOn(0, true);
  return 1;
}

int GpioMapInitWq218(sGPIOConfig* map, vrm::CObject* parent) {
  MapInit(map, parent,
          IsWq218Development(BoardIdentityGet()) ? eGpioRowTable::kWq218Development
                                                 : eGpioRowTable::kWq218);
  GpioOn(0, true);
  return 1;
}

int GpioMapInitKq57(sGPIOConfig* map, vrm::CObject* parent) {
  return MapInit(map, parent, eGpioRowTable::kKq57);
}

int GpioMapInitVq918(sGPIOConfig* map, vrm::CObject* parent) {
  MapInit(map, parent, eGpioRowTable::kVq918);
  GpioOn(0, false);
  return 1;
}

int GpioMapInitYq759(sGPIOConfig* map, vrm::CObject* parent) {
  MapInit(map, parent, eGpioRowTable::kYq759);
  vrm::CLogger::Print(
      "%s: TS: %f optical id %x\n", "GpioMapInitYq759",
      static_cast<double>(ClockToSecondConvert(static_cast<uint32_t>(IspTimeCodeGet()))),
      static_cast<uint32_t>(BoardIdentityGet().opticalBdId));
  GpioOn(0, true);
  return 1;
}

int GpioMapInitYq746(sGPIOConfig* map, vrm::CObject* parent) {
  return MapInit(map, parent, eGpioRowTable::kYq746);
}

int GpioMapInitVq57x(sGPIOConfig* map, vrm::CObject* parent) {
  MapInit(map, parent, eGpioRowTable::kVq57x);
  GpioOn(0, true);
  GpioOn(1, true);
  return 1;
}

int GpioMapAppendKq8x(sGPIOConfig* map, vrm::CObject* parent) {
  const int result = QuibAppend(map, parent, 5, "%s: I2C bus 5 missing, QUIB init failed\n", false);
  if (result == 0) {
    LogLong("GpioMapAppendKq8x", map, FirstFreeSlot(map) - 1);
  }
  return result;
}

int GpioMapAppendWq218(sGPIOConfig* map, vrm::CObject* parent) {
  const int result = QuibAppend(map, parent, 5, "%s: I2C bus 5 missing, QUIB init failed\n", false);
  if (result == 0) {
    LogShort("GpioMapAppendWq218", map, FirstFreeSlot(map) - 1);
  }
  return result;
}

int GpioMapAppendKq57(sGPIOConfig* map, vrm::CObject* parent) {
  const int result = QuibAppend(map, parent, 3, "%s: I2C bus 3 missing, QUIB init failed\n", true);
  if (result == 0) {
    LogLong("GpioMapAppendKq57", map, FirstFreeSlot(map) - 1);
  }
  return result;
}

int GpioMapAppendYq746(sGPIOConfig* map, vrm::CObject*) {
  if (CSystemConfigurator::instance == nullptr) {
    VRM_LOG_ERROR("%s: Missing system configurator", "GpioMapAppendYq746");
    return 1;
  }
  LogShort("GpioMapAppendYq746", map, FirstFreeSlot(map));
  return 0;
}

int GpioMapAppendVq918(sGPIOConfig*, vrm::CObject*) { return 0; }
int GpioMapAppendYq759(sGPIOConfig*, vrm::CObject*) { return 0; }
int GpioMapAppendVq57x(sGPIOConfig*, vrm::CObject*) { return 0; }

void SmbDeviceAppendKq8x(uint32_t* mask) {
  *mask |= IsKq8xTwoPmu(BoardIdentityGet()) ? 0x420 : 0x20;  // bridge channels 5 and 10
}
void SmbDeviceAppendWq218(uint32_t* mask) { *mask |= 0x20; }
void SmbDeviceAppendKq57(uint32_t* mask) { *mask |= 0x08; }
void SmbDeviceAppendVq918(uint32_t* mask) { *mask |= 0x01; }
void SmbDeviceAppendYq759(uint32_t* mask) { *mask |= 0x20; }
void SmbDeviceAppendYq746(uint32_t*) {}
void SmbDeviceAppendVq57x(uint32_t* mask) { *mask |= 0x02; }

namespace {
constexpr uint32_t kIvekInterruptRow = 17;
}  // namespace

int IvekIntRegisterYq759(bool enable, vrm::Semaphore handler) {
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  vrm::CLogger::Print("%s GPIO %d %s\n", "IvekIntRegisterYq759", kIvekInterruptRow,
                      enable ? "En" : "Dis");
  if (configurator == nullptr) {
    return 0;
  }
  const int result = enable ? configurator->GpioIsrRegister(kIvekInterruptRow, handler)
                            : configurator->GpioIsrUnregister(kIvekInterruptRow, handler);
  return result == 0 ? 1 : 0;
}

int IvekIntClearYq759() {
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  const int result = configurator != nullptr ? configurator->GpioIsrClear(kIvekInterruptRow) : 1;
  vrm::CLogger::Print("%s GPIO %d\n", "IvekIntClearYq759", kIvekInterruptRow);
  return result == 0 ? 1 : 0;
}

}  // namespace irisk
