// Drivers of off-chip devices, with the bus master through which they are reached, and the bus
// masters' own interface.

#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/bases/CDeviceDriver.h"

namespace irisk {

/// The GPIO rows that feed one camera module's supplies, one per supply kind: indices into the
/// board's GPIO map, 0xFFFF where the module has none.
struct sPowerRailInfo {
  static constexpr uint16_t kNone = 0xFFFF;
  static constexpr int kKinds = 10;

  uint16_t gpio[kKinds];
};
ASSERT_SIZE(sPowerRailInfo, 20);

/// The master of an I2C or SPMI bus: register sequences to and from a device.
///
/// A sub-address is the register address as bytes, most significant first. Time-outs are kernel
/// ticks, kDefaultTimeout standing for the controller's own. Each returns 0 on success.
class CIOController : public CDeviceDriver {
 public:
  static constexpr uint32_t kDefaultTimeout = 0x7FFFFFFF;

  CIOController(const char* name, vrm::CObject* parent, uint64_t registerBase)
      : CDeviceDriver(name, parent, registerBase) {}

  int Reset() override { return 0; }
  int Standby(bool) override { return 0; }

  virtual uint32_t Read(uint16_t address, const uint8_t* subAddr, uint64_t subAddrLen,
                        uint8_t* data, uint64_t dataLen, uint32_t timeout) = 0;
  virtual uint32_t Write(uint16_t address, const uint8_t* subAddr, uint64_t subAddrLen,
                         const uint8_t* data, uint64_t dataLen, uint32_t timeout) = 0;
  virtual uint32_t Write(uint16_t address, uint16_t reg, uint8_t value, uint32_t timeout) = 0;
  virtual uint32_t Write(uint16_t address, uint16_t reg, uint16_t value, uint32_t timeout) = 0;
  virtual uint32_t Write(uint16_t address, uint16_t reg, uint32_t value, uint32_t timeout) = 0;
};

class CDeviceDriverPeripheral : public CDeviceDriver {
 public:
  /// Clears both controllers.
  CDeviceDriverPeripheral(const char* name, vrm::CObject* parent, uint64_t registerBase)
      : CDeviceDriver(name, parent, registerBase) {}
  /// The image-sensor, actuator and strobe bases set both controllers themselves.
  CDeviceDriverPeripheral(const char* name, vrm::CObject* parent, uint32_t deviceId)
      : CDeviceDriver(name, parent, deviceId) {}

  virtual void IOControllerSet(CIOController* controller) { controller_ = controller; }
  virtual void IOControllerRestore() { controller_ = originalController_; }
  virtual void PeripheralHook() {}
  virtual void PowerRailUpdate(const sPowerRailInfo*) {}
  virtual void PowerOn() {}
  virtual void PowerOff() {}

  CIOController* IOControllerGet() const { return controller_; }

 protected:
  CIOController* controller_ = nullptr;
  CIOController* originalController_ = nullptr;
};

}  // namespace irisk
