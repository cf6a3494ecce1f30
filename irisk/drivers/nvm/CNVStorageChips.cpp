#include "irisk/drivers/nvm/CNVStorageChips.h"

#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "vrm/log/CLogger.h"

namespace irisk {
namespace {

constexpr uint32_t kTimeout = CIOController::kDefaultTimeout;
/// Where the SN657095 and NCP6904C probes look for the memory, in order.
constexpr uint16_t kProbeAddresses[] = {0x12, 0x34, 0x58, 0x60};
constexpr uint16_t kNcpAddress = 0x10;
constexpr uint32_t kChunkBanked = 16;    // SN657095 and NCP6904C direct transfers
constexpr uint32_t kChunkEeprom = 59;    // 24LS
constexpr uint16_t kEepromLimit = 0x3F;  // memory byte 4 above this: the 16 KB part
constexpr uint32_t kSmallEeprom = 16384;
constexpr uint32_t kLargeEeprom = 32768;

// NCP6904C indirect read registers.
constexpr uint8_t kNcpAddressLow = 0x80;
constexpr uint8_t kNcpAddressHigh = 0x81;  // address bits 8-9
constexpr uint8_t kNcpCommand = 0x82;
constexpr uint8_t kNcpData = 0x83;
constexpr uint8_t kNcpRead4 = 0x0A;  // fetch four bytes into the data register
constexpr int kNcpFetchTicks = 3;
constexpr uint32_t kNcpBlock = 64;
constexpr uint32_t kNcpGroup = 4;

/// A channel without a bus has a stand-in controller that answers every read with zeros; no chip
/// is there to find.
bool BusWired(const CSMBusController* bus) { return bus != nullptr && !bus->IsDummy(); }

/// Reads the byte at memory address 0 of `address`; a failure counts against the controller.
bool ProbeRead(CSMBusController* bus, uint16_t address, uint8_t* byte) {
  constexpr uint8_t kZero[2] = {0x00, 0x00};
  if (bus->Read(address, kZero, sizeof kZero, byte, 1, kTimeout) != 0) {
    bus->CounterAdd(static_cast<uint32_t>(-1));
    return false;
  }
  return true;
}

/// Where a chip's memory is and how its transfers go: at most `chunk` bytes each, with the 16-bit
/// memory address as the sub-address, low byte first or high byte first.
struct sWire {
  CSMBusController* bus;
  uint16_t device;
  bool lowFirst;
  uint32_t chunk;
};

/// Reads into `in`, or writes `out`, `length` bytes from memory `address` on; 1, or 0 at the
/// first failed transfer.
uint32_t Transfer(const sWire& wire, uint32_t address, uint8_t* in, const uint8_t* out,
                  uint32_t length) {
  for (uint32_t done = 0; done < length;) {
    const uint32_t n = length - done < wire.chunk ? length - done : wire.chunk;
    const uint8_t low = static_cast<uint8_t>(address);
    const uint8_t high = static_cast<uint8_t>(address >> 8);
    const uint8_t sub[2] = {wire.lowFirst ? low : high, wire.lowFirst ? high : low};
    const uint32_t status =
        in != nullptr ? wire.bus->Read(wire.device, sub, sizeof sub, in + done, n, kTimeout)
                      : wire.bus->Write(wire.device, sub, sizeof sub, out + done, n, kTimeout);
    if (status != 0) {
      return 0;
    }
    address += n;
    done += n;
  }
  return 1;
}

}  // namespace

// The banked chips.

CNVStorageBanked::CNVStorageBanked(const char* name, vrm::CObject* parent, CSMBusController* bus,
                                   uint16_t address)
    : CNVStorage(name, parent, uint32_t{address}), controller(bus) {}

uint32_t CNVStorageBanked::SetBank(uint32_t newBank) {
  if (newBank >= kBanks) {
    return 0;
  }
  bank = newBank;
  return 1;
}

uint32_t CNVStorageBanked::DirectWrite(uint16_t device, int32_t offset, const uint8_t* data,
                                       uint32_t length) {
  if (offset < 0 || (data == nullptr && length != 0)) {
    return 0;
  }
  const sWire wire = {controller, device, true, kChunkBanked};
  return Transfer(wire, bank * kBankBytes + static_cast<uint32_t>(offset), nullptr, data, length);
}

// SN657095.

CDeviceDriverPeripheral* CNVStorageSN657095::IsAttached(CSMBusController* bus, const char* name,
                                                        vrm::CObject* parent, const void*,
                                                        uint32_t) {
  if (!BusWired(bus)) {
    return nullptr;
  }
  for (uint16_t address : kProbeAddresses) {
    uint8_t byte = 0;
    if (!ProbeRead(bus, address, &byte)) {
      continue;
    }
    // The memory answers only behind its power IC; without the IC this is some other chip.
    uint16_t power = 0;
    if (!CPowerSupplySN657095::IsPresent(bus, &power)) {
      return nullptr;
    }
    return new CNVStorageSN657095(name, parent, bus, address);
  }
  return nullptr;
}

uint32_t CNVStorageSN657095::Read(int32_t offset, uint8_t* data, uint32_t length) {
  if (offset < 0 || (data == nullptr && length != 0)) {
    return 0;
  }
  const sWire wire = {controller, static_cast<uint16_t>(deviceId_), true, kChunkBanked};
  return Transfer(wire, bank * kBankBytes + static_cast<uint32_t>(offset), data, nullptr, length);
}

uint32_t CNVStorageSN657095::Write(int32_t offset, const uint8_t* data, uint32_t length) {
  return DirectWrite(static_cast<uint16_t>(deviceId_), offset, data, length);
}

// NCP6904C.

CDeviceDriverPeripheral* CNVStorageNCP6904C::IsAttached(CSMBusController* bus, const char* name,
                                                        vrm::CObject* parent, const void*,
                                                        uint32_t) {
  if (!BusWired(bus)) {
    return nullptr;
  }
  constexpr uint16_t kAddresses[] = {kProbeAddresses[0], kProbeAddresses[1], kProbeAddresses[2],
                                     kProbeAddresses[3], kNcpAddress};
  constexpr uint8_t kChipIds[] = {3, 4};
  for (uint16_t address : kAddresses) {
    uint8_t chipId = 0;
    if (!ProbeRead(bus, address, &chipId)) {
      continue;
    }
    if (chipId != kChipIds[0] && chipId != kChipIds[1]) {
      return nullptr;
    }
    vrm::CLogger::Print("%d, %s NVStorage discovery chip_id = 0x%x\n", __LINE__, "IsAttached",
                        unsigned{chipId});
    return new CNVStorageNCP6904C(name, parent, bus, address);
  }
  return nullptr;
}

// Every register access is checked: a failed address write would otherwise let the reads that
// follow return another address's bytes as if they were these. A last group of 1 to 3 bytes is
// fetched whole and cut, so that every byte asked for is read.
bool CNVStorageNCP6904C::BlockRead(uint32_t address, uint8_t* data, uint32_t length) {
  const auto put = [&](uint8_t reg, uint8_t value) {
    return controller->Write(kNcpAddress, &reg, 1, &value, 1, kTimeout) == 0;
  };
  if (!put(kNcpAddressLow, static_cast<uint8_t>(address)) ||
      !put(kNcpAddressHigh, static_cast<uint8_t>((address >> 8) & 0x03))) {
    return false;
  }
  for (uint32_t at = 0; at < length; at += kNcpGroup) {
    if (!put(kNcpCommand, kNcpRead4)) {
      return false;
    }
    ISP_delay(0, kNcpFetchTicks);
    uint8_t group[kNcpGroup];
    const uint32_t n = length - at < kNcpGroup ? length - at : kNcpGroup;
    uint8_t* into = n == kNcpGroup ? data + at : group;
    if (controller->Read(kNcpAddress, &kNcpData, 1, into, kNcpGroup, kTimeout) != 0) {
      return false;
    }
    for (uint32_t i = 0; into == group && i < n; ++i) {
      data[at + i] = group[i];
    }
  }
  return true;
}

uint32_t CNVStorageNCP6904C::Read(int32_t offset, uint8_t* data, uint32_t length) {
  if (offset < 0 || (data == nullptr && length != 0)) {
    return 0;
  }
  // The chip takes ten address bits: the bank does not reach it, and offsets 1024 apart alias.
  uint32_t address = static_cast<uint32_t>(offset);
  for (uint32_t done = 0; done < length;) {
    const uint32_t n = length - done < kNcpBlock ? length - done : kNcpBlock;
    if (!BlockRead(address, data + done, n)) {
      return 0;
    }
    address += n;
    done += n;
  }
  return 1;
}

uint32_t CNVStorageNCP6904C::Write(int32_t offset, const uint8_t* data, uint32_t length) {
  // Always at the chip's own address, wherever the probe found it.
  return DirectWrite(kNcpAddress, offset, data, length);
}

// 24LS128 / 24LS256.

CDeviceDriverPeripheral* CNVStorageON24LS128_256::IsAttached(CSMBusController* bus,
                                                             const char* name, vrm::CObject* parent,
                                                             const void*, uint32_t) {
  uint8_t byte = 0;
  if (!BusWired(bus) || !ProbeRead(bus, kAddress, &byte)) {
    return nullptr;
  }
  // Memory byte 4 tells the part; when it cannot be read, the smaller size keeps every access
  // inside either part.
  constexpr uint8_t kSizeByte[2] = {0x00, 0x04};
  uint8_t size = 0;
  const bool read = bus->Read(kAddress, kSizeByte, sizeof kSizeByte, &size, 1, kTimeout) == 0;
  const uint32_t capacity = !read || size > kEepromLimit ? kSmallEeprom : kLargeEeprom;
  return new CNVStorageON24LS128_256(name, parent, bus, capacity);
}

CNVStorageON24LS128_256::CNVStorageON24LS128_256(const char* name, vrm::CObject* parent,
                                                 CSMBusController* bus, uint32_t capacity)
    : CNVStorage(name, parent, uint32_t{kAddress}), capacity(capacity), controller(bus) {
  nvmSize = capacity;
}

uint32_t CNVStorageON24LS128_256::Read(int32_t offset, uint8_t* data, uint32_t length) {
  // An offset past the end has no bytes; one at the end reads nothing and succeeds.
  if (offset < 0 || static_cast<uint32_t>(offset) > capacity || (data == nullptr && length != 0)) {
    return 0;
  }
  const uint32_t room = capacity - static_cast<uint32_t>(offset);
  const sWire wire = {controller, kAddress, false, kChunkEeprom};
  return Transfer(wire, bank * capacity + static_cast<uint32_t>(offset), data, nullptr,
                  length < room ? length : room);
}

uint32_t CNVStorageON24LS128_256::Write(int32_t offset, const uint8_t* data, uint32_t length) {
  if (offset < 0 || static_cast<uint32_t>(offset) > capacity || (data == nullptr && length != 0)) {
    return 0;
  }
  const uint32_t room = capacity - static_cast<uint32_t>(offset);
  const sWire wire = {controller, kAddress, false, kChunkEeprom};
  return Transfer(wire, bank * capacity + static_cast<uint32_t>(offset), nullptr, data,
                  length < room ? length : room);
}

}  // namespace irisk
