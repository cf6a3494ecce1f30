// Decoding the words that come back: a response's header, as the bus frame carried its command
// byte, and a fault's header.

#include <cstring>

#include "irisk/drivers/buses/CSpmiRecords.h"
#include "irisk/drivers/buses/spmi_registers.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

/// A command byte on the bus carries its count, address or data in its low bits: the class that
/// it belongs to.
uint32_t CommandClass(uint32_t byte) {
  struct sRange {
    uint32_t first;
    uint32_t last;
  };
  // The ranges follow the number of parameter bits in each command: 0x65 falls in 0x60-0x7F and
  // gives 0x60, its low five bits being the address.
  constexpr sRange kClasses[] = {
      {0x00, 0x0F}, {0x20, 0x2F}, {0x30, 0x37}, {0x38, 0x3F},
      {0x40, 0x5F}, {0x60, 0x7F}, {0x80, 0xFF},
  };
  for (const sRange& range : kClasses) {
    if (byte >= range.first && byte <= range.last) {
      return range.first;
    }
  }
  // Bytes outside the ranges, such as the master read 0x15, carry no parameter and stand for
  // themselves.
  return byte;
}

}  // namespace

// Clears the decoded fields before looking at the command, so a refused header cannot leave values
// of the previous response. The old bytes in data remain, but dataSet at 0 keeps DataGet from
// handing them out.
uint32_t CSpmiResponse::Initialize(uint32_t word) {
  using namespace spmi::response;
  header = word;
  command = kSpmiCommandNone;
  slave = static_cast<uint8_t>(kSlave.Get(word));
  address = 0;
  length = 0;
  extensionCount = 0;
  dataSet = 0;
  notified = 0;
  const uint32_t byte = kCommand.Get(word);
  const uint32_t value = CommandClass(byte);
  switch (value) {
    case kSpmiExtendedWrite:
      length = static_cast<uint8_t>((byte & 0xF) + 1);
      break;
    case kSpmiMasterRead:
      length = 1;
      extensionCount = 1;
      // Master commands name a master instead of a slave, so the id is read again from the other
      // header field.
      slave = static_cast<uint8_t>(kMaster.Get(word));
      break;
    case kSpmiMasterWrite:
      length = 1;
      slave = static_cast<uint8_t>(kMaster.Get(word));
      break;
    case kSpmiExtendedRead:
      // The count is stored as one less than the length, so byte 0x23 means four data bytes, all
      // of which follow in one further word.
      length = extensionCount = static_cast<uint8_t>((byte & 0xF) + 1);
      break;
    case kSpmiExtendedWriteLong:
      length = static_cast<uint8_t>((byte & 0x7) + 1);
      break;
    case kSpmiExtendedReadLong:
      length = extensionCount = static_cast<uint8_t>((byte & 0x7) + 1);
      break;
    case kSpmiRegisterWrite:
      // Only the register commands carry an address in the command byte; for the others address
      // stays 0.
      address = byte & 0x1F;
      length = 1;
      break;
    case kSpmiRegisterRead:
      address = byte & 0x1F;
      length = 1;
      extensionCount = 1;
      break;
    case kSpmiRegister0Write:
      length = 1;
      break;
    default:
      VRM_ERROR_AT(debugLevel, "%s: Unsupported cmdId %#02x", "Initialize", byte);
      return 1;
  }
  // Set only once the command is accepted; after a failure it remains kSpmiCommandNone.
  command = value;
  return 0;
}

uint32_t CSpmiResponse::DataSet(const uint8_t* bytes, uint32_t count) {
  // The decoded length is at most 16, so a matching count also keeps the copy within data.
  if (count != length) {
    VRM_ERROR_AT(debugLevel, "%s: data size mismatch, cmdId %#02x, expected %u, got %u", "DataSet",
                 command, static_cast<unsigned>(length), count);
    return 1;
  }
  switch (command) {
    case kSpmiMasterRead:
    case kSpmiRegisterRead:
      data[0] = bytes[0];
      break;
    case kSpmiExtendedRead:
    case kSpmiExtendedReadLong:
      std::memcpy(data, bytes, count);
      break;
    default:
      // A register-0 write keeps its seven bits in the header.
      break;
  }
  dataSet = 1;
  return 0;
}

// The destination must have room for up to 16 bytes, because count is only an output here and not
// a limit.
uint32_t CSpmiResponse::DataGet(uint8_t* destination, uint32_t& count) const {
  if (dataSet == 0) {
    VRM_ERROR_AT(debugLevel, "%s: Data not set", "DataGet");
    count = 0;
    return 1;
  }
  if (command == kSpmiRegister0Write) {
    destination[0] = header & 0x7F;
  } else {
    std::memcpy(destination, data, length);
  }
  count = length;
  return 0;
}

// Decodes by fault type and always answers 0. Type 1 has its error in the header; for type 0 the
// error stays 0 until CSpmiControllerVorn::FaultDequeue reads the extension word.
uint32_t CSpmiFault::Initialize(uint32_t word) {
  using namespace spmi::fault;
  header = word;
  type = kType.Get(word);
  command = kSpmiCommandNone;
  id = 0;
  master = 0;
  address = 0;
  error = 0;
  extension = 0;
  // From type 2 on there is no command, id or address to decode, and the whole word is kept as the
  // error.
  if (type >= 2) {
    error = word;
    return 0;
  }
  command = kCommand.Get(word);
  master = static_cast<uint8_t>(kIsMaster.Get(word));
  id = static_cast<uint8_t>(master != 0 ? kMaster.Get(word) : kSlave.Get(word));
  address = static_cast<uint16_t>(kAddress.Get(word));
  if (type == 1) {
    error = kError.Get(word);
  }
  return 0;
}

}  // namespace irisk
