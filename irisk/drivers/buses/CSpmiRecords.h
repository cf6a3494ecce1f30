// The three small records of the SPMI controller: a request on its way to the hardware's request
// queue, a response read back from the response queue, and a bus fault from the fault queue. Each
// builds or decodes its header word; none touches the hardware.

#pragma once

#include <cstdint>

#include "vrm/port/kernel.h"

namespace irisk {

/// The MIPI SPMI command set, by command byte with its count, address or data bits zero.
enum eSpmiCommand : uint32_t {
  kSpmiExtendedWrite = 0x00,
  kSpmiReset = 0x10,
  kSpmiSleep = 0x11,
  kSpmiShutdown = 0x12,
  kSpmiWakeup = 0x13,
  kSpmiAuthenticate = 0x14,
  kSpmiMasterRead = 0x15,
  kSpmiMasterWrite = 0x16,
  kSpmiExtendedRead = 0x20,
  kSpmiExtendedWriteLong = 0x30,
  kSpmiExtendedReadLong = 0x38,
  kSpmiRegisterWrite = 0x40,
  kSpmiRegisterRead = 0x60,
  kSpmiRegister0Write = 0x80,
  kSpmiCommandNone = 0x7FFFFFFF,
};

/// Each of these answers 0 for success and 1 for a refused argument.
class CSpmiRequest {
 public:
  static constexpr int kDataBytes = 16;

  /// `id` is the slave, or the master for master reads and writes; below 16.
  uint32_t Initialize(uint32_t command, uint16_t id, uint32_t option, bool notify,
                      vrm::Semaphore semaphore);
  uint32_t InitializeReadInternal(uint16_t address, uint8_t* destination, uint32_t size);
  uint32_t InitializeWriteInternal(uint16_t address, const uint8_t* source, uint32_t size);
  /// The bytes that travel with the request, or null for a command that sends none.
  const uint8_t* DataGet(uint32_t& size) const;
  /// The data bytes that follow the header in further words: only extended writes have them.
  uint32_t ExtDataSizeGet() const;
  void DbgLevelSet(int level) { debugLevel = level; }

  int32_t debugLevel = 0;
  vrm::Semaphore semaphore = 0;  // signalled when the response comes; 0: none
  uint32_t header = 0;
  uint8_t data[kDataBytes] = {};
  uint32_t command = kSpmiCommandNone;
  uint8_t slave = 0;
  uint16_t address = 0;
  uint8_t notify = 0;
  uint8_t size = 0;                // data bytes of this request
  uint8_t* destination = nullptr;  // where a read's data goes; null for writes

 private:
  uint32_t AddressSet(uint16_t value);
  uint32_t SizeCheck(uint32_t value) const;
};

class CSpmiResponse {
 public:
  /// Decodes a header word; 1 for a command that this controller never sends.
  uint32_t Initialize(uint32_t word);
  /// `count` must be the decoded length.
  uint32_t DataSet(const uint8_t* bytes, uint32_t count);
  /// Copies the data out; 1 while none was set.
  uint32_t DataGet(uint8_t* destination, uint32_t& count) const;
  void DbgLevelSet(int level) { debugLevel = level; }

  int32_t debugLevel = 0;
  uint32_t header = 0;
  uint8_t data[CSpmiRequest::kDataBytes] = {};
  uint32_t command = kSpmiCommandNone;
  uint8_t slave = 0;
  uint16_t address = 0;
  uint8_t length = 0;          // data bytes
  uint8_t extensionCount = 0;  // data bytes that follow in further words
  uint8_t dataSet = 0;
  uint8_t notified = 0;  // copied from the request that it answered
};

class CSpmiFault {
 public:
  uint32_t Initialize(uint32_t word);
  void DbgLevelSet(int level) { debugLevel = level; }

  int32_t debugLevel = 0;
  uint32_t header = 0;
  uint32_t type = 0;
  uint32_t command = kSpmiCommandNone;
  uint8_t id = 0;
  uint8_t master = 0;  // the id names a master
  uint16_t address = 0;
  uint32_t error = 0;
  uint32_t extension = 0;
};

}  // namespace irisk
