// Building a request's header word: command, id, flags, address, and the data of writes, each by
// the row of its command.

#include <cstring>

#include "irisk/drivers/buses/CSpmiRecords.h"
#include "irisk/drivers/buses/spmi_registers.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

// kNone makes AddressSet fail, while kNoAddressNeeded lets it succeed without touching the header,
// so that a register-0 write can use the same call as other writes.
enum class eAddress : uint8_t { kNone, kNoAddressNeeded, kBits5, kBits8, kBits16 };
// Tells where a command's data travels: back in the response (kRead), in the header with eight or
// seven bits (kInline, kInline7), or in words after the header (kExtended).
enum class eData : uint8_t { kNone, kRead, kInline, kInline7, kExtended };

struct sCommandRow {
  uint32_t command;
  eAddress address;
  uint8_t maxSize;    // bytes per request; 0: none
  uint8_t countMask;  // the header bits that hold size - 1
  eData data;
  bool masterId;  // the id is a master's, in bits 12-13
};

// The methods below take their limits from these rows, so a new command needs a row here and, to
// have its answer decoded, a case in CSpmiResponse::Initialize. For commands with a count,
// countMask must equal maxSize - 1.
constexpr sCommandRow kCommands[] = {
    {kSpmiExtendedWrite, eAddress::kBits8, 16, 0xF, eData::kExtended, false},
    {kSpmiReset, eAddress::kNone, 0, 0, eData::kNone, false},
    {kSpmiSleep, eAddress::kNone, 0, 0, eData::kNone, false},
    {kSpmiShutdown, eAddress::kNone, 0, 0, eData::kNone, false},
    {kSpmiWakeup, eAddress::kNone, 0, 0, eData::kNone, false},
    {kSpmiAuthenticate, eAddress::kNone, 0, 0, eData::kNone, false},
    {kSpmiMasterRead, eAddress::kBits8, 1, 0, eData::kRead, true},
    {kSpmiMasterWrite, eAddress::kBits8, 1, 0, eData::kInline, true},
    {kSpmiExtendedRead, eAddress::kBits8, 16, 0xF, eData::kRead, false},
    {kSpmiExtendedWriteLong, eAddress::kBits16, 8, 0x7, eData::kExtended, false},
    {kSpmiExtendedReadLong, eAddress::kBits16, 8, 0x7, eData::kRead, false},
    {kSpmiRegisterWrite, eAddress::kBits5, 1, 0, eData::kInline, false},
    {kSpmiRegisterRead, eAddress::kBits5, 1, 0, eData::kRead, false},
    {kSpmiRegister0Write, eAddress::kNoAddressNeeded, 1, 0, eData::kInline7, false},
};

// A request that was not initialized, or whose command was refused, holds kSpmiCommandNone. That
// has no row, so the later steps fail or report no data.
const sCommandRow* RowOf(uint32_t command) {
  for (const sCommandRow& row : kCommands) {
    if (row.command == command) {
      return &row;
    }
  }
  return nullptr;
}

}  // namespace

// First step of building a request; the read or write step comes after it. An id out of range
// returns before any field changes, whereas an unsupported command leaves the header zero and the
// command at kSpmiCommandNone.
uint32_t CSpmiRequest::Initialize(uint32_t value, uint16_t id, uint32_t option, bool notifies,
                                  vrm::Semaphore signal) {
  const bool isMaster = value == kSpmiMasterRead || value == kSpmiMasterWrite;
  if (id >= 16) {
    VRM_ERROR_AT(debugLevel,
                 isMaster ? "%s: Invalid Master Id param out of range %u"
                          : "%s: Invalid Slave Id param out of range %u",
                 "Initialize", static_cast<unsigned>(id));
    return 1;
  }
  header = 0;
  semaphore = 0;
  slave = 0;
  address = 0;
  size = 0;
  destination = nullptr;
  command = kSpmiCommandNone;
  const sCommandRow* row = RowOf(value);
  if (row == nullptr) {
    VRM_ERROR_AT(debugLevel, "%s: Unsupported cmdId %#02x", "Initialize", value);
    return 1;
  }
  using namespace spmi::request;
  // The count bits start at zero because the read and write steps only OR size - 1 into them. A
  // record must pass through here before each reuse: size 5 followed by size 3 would otherwise
  // leave 4 | 2 = 6 there.
  header = kOption(option) | kNotify(notifies) | (value & ~uint32_t{row->countMask}) |
           (row->masterId ? kMaster(id) : kSlave(id));
  command = value;
  // For master reads and writes this field holds the master's number.
  slave = static_cast<uint8_t>(id);
  notify = notifies;
  semaphore = signal;
  return 0;
}

// The header gets as many low bits as the command has room for, while the address field keeps the
// value as given. For a five-bit command, 0x25 puts 0x05 in the header.
uint32_t CSpmiRequest::AddressSet(uint16_t value) {
  const sCommandRow* row = RowOf(command);
  using namespace spmi::request;
  switch (row != nullptr ? row->address : eAddress::kNone) {
    case eAddress::kBits8:
      header = kAddress8.Set(header, value & 0xFF);
      break;
    case eAddress::kBits16:
      header = kAddress16.Set(header, value);
      break;
    case eAddress::kBits5:
      header = kAddress5.Set(header, value & 0x1F);
      break;
    case eAddress::kNoAddressNeeded:
      break;
    case eAddress::kNone:
      VRM_ERROR_AT(debugLevel, "%s: No address for cmdId %#02x", "AddressSet", command);
      VRM_ERROR_AT(debugLevel, "%s: Address set failed", "AddressSet");
      return 1;
  }
  address = value;
  return 0;
}

uint32_t CSpmiRequest::SizeCheck(uint32_t value) const {
  const sCommandRow* row = RowOf(command);
  // Without a row the limit is 0, so each size is refused.
  const uint32_t most = row != nullptr ? row->maxSize : 0;
  if (value < 1 || value > most) {
    VRM_ERROR_AT(debugLevel, "%s: Data size invalid, cmdId %#02x, expected %u, got %u", "SizeCheck",
                 command, most, value);
    return 1;
  }
  return 0;
}

// Completes a read. Only the target pointer is kept, so the buffer must stay valid until the
// response has been handled.
uint32_t CSpmiRequest::InitializeReadInternal(uint16_t value, uint8_t* target, uint32_t bytes) {
  if (AddressSet(value) != 0 || SizeCheck(bytes) != 0) {
    return 1;
  }
  // The row cannot be null here, because AddressSet has already failed for a command without one.
  const sCommandRow* row = RowOf(command);
  if (row->data != eData::kRead) {
    VRM_ERROR_AT(debugLevel, "%s: No data cmdId %#02x", "InitializeReadInternal", command);
    return 1;
  }
  // Eight bytes of a long read put 7 in the low bits, making the command byte 0x3F. Single-byte
  // commands have a mask of 0 and change nothing.
  header |= (bytes - 1) & row->countMask;
  size = static_cast<uint8_t>(bytes);
  destination = target;
  return 0;
}

// Completes a write. The bytes are copied into the record, so the source may be reused once this
// returns.
uint32_t CSpmiRequest::InitializeWriteInternal(uint16_t value, const uint8_t* source,
                                               uint32_t bytes) {
  if (AddressSet(value) != 0 || SizeCheck(bytes) != 0) {
    return 1;
  }
  const sCommandRow* row = RowOf(command);
  using namespace spmi::request;
  switch (row->data) {
    case eData::kExtended:
      // SizeCheck has limited the size to the row's maxSize, at most 16, which is what data can
      // hold.
      std::memcpy(data, source, bytes);
      header |= (bytes - 1) & row->countMask;
      break;
    case eData::kInline:
      header = kData.Set(header, source[0]);
      data[0] = source[0];
      break;
    case eData::kInline7:
      // The command takes up the top bit of its byte, so only seven data bits fit: 0xFF is sent as
      // 0x7F, though data[0] keeps the full byte.
      header = kData7.Set(header, source[0] & 0x7F);
      data[0] = source[0];
      break;
    default:
      VRM_ERROR_AT(debugLevel, "%s: No data for cmdId %#02x", "InitializeWriteInternal", command);
      return 1;
  }
  size = static_cast<uint8_t>(bytes);
  destination = nullptr;
  return 0;
}

const uint8_t* CSpmiRequest::DataGet(uint32_t& count) const {
  const sCommandRow* row = RowOf(command);
  if (row == nullptr || row->data == eData::kRead || row->data == eData::kNone) {
    count = 0;
    return nullptr;
  }
  count = size;
  return data;
}

// Inline writes answer 0 although size is 1, because their byte is already in the header;
// RequestEnqueue then sends no further word.
uint32_t CSpmiRequest::ExtDataSizeGet() const {
  const sCommandRow* row = RowOf(command);
  return row != nullptr && row->data == eData::kExtended ? size : 0;
}

}  // namespace irisk
