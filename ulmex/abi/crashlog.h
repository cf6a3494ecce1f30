// The crash log: a header, tagged sections, and the header again as a footer. On endpoint 1 the
// image asks for a buffer, or names its own, and later names the finished log, all in buffer words.
#pragma once

#include <cstdint>

#include "base/bits.h"
#include "base/fourcc.h"
#include "base/layout.h"

enum : uint32_t {
  ULX_CRASH_NONE = 0,
  ULX_CRASH_UNDEFINED = 1,
  ULX_CRASH_SUPERVISOR_CALL = 2,
  ULX_CRASH_INSTRUCTION_ABORT = 3,
  ULX_CRASH_DATA_ABORT = 4,
  ULX_CRASH_IRQ = 5,
  ULX_CRASH_FIQ = 6,
  ULX_CRASH_NMI = 7,
  ULX_CRASH_OTHER_EXCEPTION = 9,
  ULX_CRASH_SERROR = 10,
  ULX_CRASH_FLOATING_POINT = 11,
  ULX_CRASH_ABORT = 32,
  ULX_CRASH_REQUESTED = 33,     // by the host, through the fast interrupt
  ULX_CRASH_HOST_MESSAGE = 34,  // by the host, on the endpoint
  ULX_CRASH_SNAPSHOT = 64,      // after this type and those above it, the image runs on
};

namespace ulmex::crashlog {

inline constexpr uint32_t kMagic = base::FourCc("CLHE");
inline constexpr uint32_t kLayoutVersion = 0x301;
inline constexpr uint32_t kMinimumBufferSize = 1024;
inline constexpr uint8_t kBufferFill = 0xEF;

struct Header {
  uint32_t magic;
  uint32_t version;
  uint32_t used;  // bytes from the start of the buffer; includes the footer once complete
  uint32_t flags;
  uint64_t second_thread;  // who crashed while the log was being written, and how
  uint32_t second_type;
  uint32_t incomplete;  // all ones while writing, then 0
};
ASSERT_OFFSET(Header, second_thread, 16);
ASSERT_OFFSET(Header, incomplete, 28);
ASSERT_SIZE(Header, 32);

inline constexpr base::Field kCrashType{.shift = 0, .width = 8};
inline constexpr uint32_t kWriting = base::Bit(8);
inline constexpr uint32_t kSecondCrash = base::Bit(9);
inline constexpr uint32_t kTruncated = base::Bit(11);

inline constexpr uint32_t kSectionAlignment = 16;

struct SectionHeader {
  uint32_t tag;
  uint32_t reserved;  // never written
  uint32_t version;
  uint32_t length;  // with this header and the padding
};
ASSERT_SIZE(SectionHeader, 16);

struct SectionId {
  uint32_t tag;
  uint32_t version;
};

/// A u32 of 1, then the text.
inline constexpr SectionId kMessageSection{base::FourCc("Cstr"), 0x101};
inline constexpr uint32_t kMessageMark = 1;

/// The image's 16-byte identifier, then the version text.
inline constexpr SectionId kVersionSection{base::FourCc("Cver"), 0x200};

/// A u64 of timebase ticks.
inline constexpr SectionId kTimeSection{base::FourCc("Ctim"), 0x100};

/// This record, then the register frame.
inline constexpr SectionId kRegistersSection{base::FourCc("Crg8"), 0x400};
struct RegistersHeader {
  uint32_t crash_type;
  uint32_t frame_length;
};

/// This record, then u64 return addresses, innermost first.
inline constexpr SectionId kCallStackSection{base::FourCc("Ccst"), 0x400};
struct CallStackHeader {
  uint32_t thread;  // all ones before threads run
  uint32_t flags;
};
inline constexpr uint32_t kCallStackIs64Bit = base::Bit(31);
inline constexpr uint32_t kCallStackInHandler = base::Bit(30);

inline constexpr SectionId kCoreErrorSection{base::FourCc("Ccrv"), 0x100};
struct CoreErrors {
  uint64_t words[6];
};
ASSERT_SIZE(CoreErrors, 48);

inline constexpr SectionId kStatisticsSection{base::FourCc("Csta"), 0x100};
struct PACKED Statistics {
  uint64_t sleeps;
  uint64_t wakes;
  uint8_t duty_cycle;  // percent
};
ASSERT_SIZE(Statistics, 17);

/// A MemoryRange for the text, the data and every mapped stretch of virtual memory.
inline constexpr SectionId kMemoryMapSection{base::FourCc("Ccdp"), 0x100};
struct PACKED MemoryRange {
  uint64_t virtual_address;
  uint64_t physical_address;
  uint32_t size;
};
ASSERT_SIZE(MemoryRange, 20);

/// This record, then the route's last messages, oldest first.
inline constexpr SectionId kMailboxSection{base::FourCc("Cmbx"), 0x300};
struct MailboxHeader {
  uint32_t route_flags;
  uint32_t inbox_status;  // the status registers; 0 where they cannot be read
  uint32_t outbox_status;
  uint32_t ap_status;
  uint32_t messages_ever;
  uint32_t messages_here;
};
struct MailboxMessage {
  uint64_t endpoint;
  uint64_t message;
  uint64_t stamp;  // timebase ticks, with the direction in the lowest bits
};
ASSERT_SIZE(MailboxMessage, 24);
inline constexpr base::Field64 kMessageWasReceived{.shift = 0, .width = 2};

/// What the host may send on the endpoint besides a grant.
inline constexpr base::Field64 kCommand{.shift = 0, .width = 56};
inline constexpr uint64_t kCommandCrash = ULX_CRASH_HOST_MESSAGE;
inline constexpr uint64_t kCommandSnapshot = ULX_CRASH_SNAPSHOT;
inline constexpr uint64_t kCommandClear = 0x10000;

}  // namespace ulmex::crashlog
