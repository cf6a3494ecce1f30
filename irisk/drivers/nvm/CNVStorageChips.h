// The chips that hold a camera module's calibration memory on the module's I2C bus: the memory
// behind an SN657095 power IC, the memory of an NCP6904C module chip, and a 24LS128 or 24LS256
// serial EEPROM. Each has a static probe, IsAttached, that the board's probe tables list; it
// answers the new driver when its chip is there, or null.
//
// Transfers go through the bus controller with its default time-out; every operation blocks on
// the bus and none is for an interrupt handler. The first failed transfer ends an operation.
#pragma once

#include <cstdint>

#include "irisk/drivers/nvm/CNVStorage.h"

namespace irisk {

class CSMBusController;

/// A memory of four banks of 1024 bytes, the layout's pages, on a bus that it does not own.
class CNVStorageBanked : public CNVStorage {
 public:
  static constexpr uint32_t kBanks = 4;
  static constexpr uint32_t kBankBytes = 1024;

  CNVStorageBanked(const char* name, vrm::CObject* parent, CSMBusController* bus, uint16_t address);

  /// 0 to 3.
  uint32_t SetBank(uint32_t bank) override;
  uint32_t GetBank() const override { return bank; }
  uint32_t GetBankCount() const override { return kBanks; }

 protected:
  /// Writes straight to `device`, at the bank's address plus `offset`, 16 bytes at a time.
  uint32_t DirectWrite(uint16_t device, int32_t offset, const uint8_t* data, uint32_t length);

  uint32_t bank = 0;
  CSMBusController* controller;  // not owned
};

/// The memory behind the SN657095 power IC; 16-bit addresses, low byte first.
class CNVStorageSN657095 : public CNVStorageBanked {
 public:
  static CDeviceDriverPeripheral* IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* parent, const void* record,
                                             uint32_t value);

  using CNVStorageBanked::CNVStorageBanked;

  uint32_t Read(int32_t offset, uint8_t* data, uint32_t length) override;
  uint32_t Write(int32_t offset, const uint8_t* data, uint32_t length) override;
  uint32_t SizeGet() const override { return kBanks * kBankBytes; }
};

/// The NCP6904C's memory: read through its indirect registers 0x80 to 0x83 (10-bit addresses, so
/// 1024 distinct bytes whatever the bank), written directly with 16-bit addresses.
class CNVStorageNCP6904C : public CNVStorageBanked {
 public:
  static CDeviceDriverPeripheral* IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* parent, const void* record,
                                             uint32_t value);

  using CNVStorageBanked::CNVStorageBanked;

  uint32_t Read(int32_t offset, uint8_t* data, uint32_t length) override;
  uint32_t Write(int32_t offset, const uint8_t* data, uint32_t length) override;
  uint32_t SizeGet() const override { return kBankBytes; }

 private:
  /// One block of at most 64 bytes from `address`.
  bool BlockRead(uint32_t address, uint8_t* data, uint32_t length);
};

/// A 24LS128 (16 KB) or 24LS256 (32 KB) EEPROM at 0x51: one bank, 16-bit addresses high byte
/// first. Its capacity is also the driver's calibration-data size.
class CNVStorageON24LS128_256 : public CNVStorage {
 public:
  static constexpr uint16_t kAddress = 0x51;

  static CDeviceDriverPeripheral* IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* parent, const void* record,
                                             uint32_t value);

  CNVStorageON24LS128_256(const char* name, vrm::CObject* parent, CSMBusController* bus,
                          uint32_t capacity);

  uint32_t Read(int32_t offset, uint8_t* data, uint32_t length) override;
  uint32_t Write(int32_t offset, const uint8_t* data, uint32_t length) override;
  uint32_t SetBank(uint32_t bank) override { return bank == 0 ? 1 : 0; }
  uint32_t GetBank() const override { return bank; }
  uint32_t GetBankCount() const override { return 1; }
  uint32_t SizeGet() const override { return capacity; }

 private:
  uint32_t bank = 0;
  uint32_t capacity;
  CSMBusController* controller;  // not owned
};

}  // namespace irisk
