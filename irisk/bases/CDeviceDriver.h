// The base of every hardware driver: a named object that owns a register area, a pair of register
// banks switched per frame, or only the ID of a device reached over a bus.
//
// A register area is a physical address: the memory map maps devices where they lie. The counter
// means nothing here; receivers count their errors in it.

#pragma once

#include <cstddef>
#include <cstdint>

#include "vrm/core/CObject.h"

namespace irisk {

enum eRegisterBankSelection : uint32_t {
  kRegisterBank0 = 0,
  kRegisterBank1 = 1,
};

/// Bank 1 of a banked block lies this far above bank 0.
inline constexpr uint64_t kRegisterBankStride = 0x100000;

class CDeviceDriver : public vrm::CObject {
 public:
  /// What a driver without an ID answers.
  static constexpr uint64_t kNoId = 0xFFFFFFFF;

  CDeviceDriver(const char* name, vrm::CObject* parent, uint64_t registerBase);
  CDeviceDriver(const char* name, vrm::CObject* parent, uint64_t bank0Base, uint64_t bank1Base);
  /// For a device reached over a bus.
  CDeviceDriver(const char* name, vrm::CObject* parent, uint32_t deviceId);
  ~CDeviceDriver() override = default;

  void Info() const override;

  virtual uint64_t IDGet() const { return kNoId; }
  virtual uint64_t AuxIDGet() const { return kNoId; }
  virtual uint32_t NVMDataSizeGet() const { return nvmSize; }
  virtual void* NVMDataPtrGet() const { return nvmData; }
  virtual uint32_t CounterGet() const { return counter_; }
  virtual void CounterAdd(uint32_t amount) { counter_ += amount; }
  virtual void CounterClear() { counter_ = 0; }
  virtual uint64_t RegisterBaseGet() const { return registerBase_; }
  virtual int Reset() = 0;
  virtual int Standby(bool enter) = 0;
  virtual bool IsIDDevice() const { return idDevice_ != 0; }
  /// `list` holds (32-bit offset, 32-bit value) pairs, `length` bytes of them; each whole pair is
  /// one store at the register base in use, in list order.
  virtual void RegisterSettingsLoad(const void* list, size_t length);
  /// Only banks 0 and 1 exist: any other stops the firmware.
  virtual void RegisterBankSelect(eRegisterBankSelection bank);

  /// The same walk against `base`.
  static void RegisterSettingsLoad(uint64_t base, const void* list, size_t length);

  uint64_t DeviceId() const { return deviceId_; }
  eRegisterBankSelection BankInUse() const { return bankInUse_; }
  bool IsUpperBank() const { return upperBank_ != 0; }

  /// What the bus drivers keep of their device's power: 1 standby, 2 active, 0 after a reset.
  static constexpr uint32_t kPowerStandby = 1;
  static constexpr uint32_t kPowerActive = 2;
  uint32_t PowerStateGet() const { return powerState_; }

 protected:
  void PowerStateSet(uint32_t state) { powerState_ = state; }

  uint64_t deviceId_ = kNoId;
  uint64_t registerBase_ = 0;
  uint64_t bankBase_[2] = {};
  eRegisterBankSelection bankInUse_ = kRegisterBank0;
  uint32_t upperBank_ = 0;
  uint32_t idDevice_ = 0;
  /// A calibration-memory copy that a derived driver fills and frees.
  void* nvmData = nullptr;
  uint32_t nvmSize = 0;
  uint32_t counter_ = 0;
  uint32_t powerState_ = 0;
};

}  // namespace irisk
