// The per-board builders of the GPIO map: GpioMapInit installs the ISP's own controller and the
// board's rows during the configurator's construction, GpioMapAppend adds the I2C expander once
// the camera PMUs are up, and the board's extra I2C buses are OR-ed into the configurator's mask.

#pragma once

#include <cstdint>

#include "irisk/drivers/board/board_gpio.h"
#include "vrm/core/CObject.h"
#include "vrm/port/kernel.h"

namespace irisk {

enum class eGpioRowTable : uint32_t {
  kKq8xTwoPmu,
  kKq8xOnePmu,
  kWq218,
  kWq218Development,  // row 27 wired to the PMU
  kKq57,
  kVq918,
  kYq759,
  kYq746,
  kVq57x,
};

struct sGpioRowTable {
  const sGPIOMapEntry* rows;
  uint16_t rowCount;
  const uint32_t* shared;
  uint16_t sharedCount;
};

sGpioRowTable GpioRowTableGet(eGpioRowTable table);

/// Puts `driver` into the map's first free slot, after the pins there are; false when all eight
/// slots are taken.
bool GpioMapDriverAdd(sGPIOConfig* map, CGPIODriver* driver);

/// Each returns 1.
int GpioMapInitKq8x(sGPIOConfig* map, vrm::CObject* parent);
int GpioMapInitWq218(sGPIOConfig* map, vrm::CObject* parent);
int GpioMapInitKq57(sGPIOConfig* map, vrm::CObject* parent);
int GpioMapInitVq918(sGPIOConfig* map, vrm::CObject* parent);
int GpioMapInitYq759(sGPIOConfig* map, vrm::CObject* parent);
int GpioMapInitYq746(sGPIOConfig* map, vrm::CObject* parent);
int GpioMapInitVq57x(sGPIOConfig* map, vrm::CObject* parent);

/// 0 when the board's expander (if any) was added; 1 without a configurator or its bus.
int GpioMapAppendKq8x(sGPIOConfig* map, vrm::CObject* parent);
int GpioMapAppendWq218(sGPIOConfig* map, vrm::CObject* parent);
int GpioMapAppendKq57(sGPIOConfig* map, vrm::CObject* parent);
int GpioMapAppendVq918(sGPIOConfig* map, vrm::CObject* parent);
int GpioMapAppendYq759(sGPIOConfig* map, vrm::CObject* parent);
int GpioMapAppendYq746(sGPIOConfig* map, vrm::CObject* parent);
int GpioMapAppendVq57x(sGPIOConfig* map, vrm::CObject* parent);

/// Each ORs the board's extra I2C buses into `mask`: bits 4-15 are the bridge channels inside the
/// camera PMUs.
void SmbDeviceAppendKq8x(uint32_t* mask);
void SmbDeviceAppendWq218(uint32_t* mask);
void SmbDeviceAppendKq57(uint32_t* mask);
void SmbDeviceAppendVq918(uint32_t* mask);
void SmbDeviceAppendYq759(uint32_t* mask);
void SmbDeviceAppendYq746(uint32_t* mask);
void SmbDeviceAppendVq57x(uint32_t* mask);

/// Board Yq759's time-of-flight interrupt, row 17: 1 when the GPIO call succeeded.
int IvekIntRegisterYq759(bool enable, vrm::Semaphore handler);
int IvekIntClearYq759();

}  // namespace irisk
