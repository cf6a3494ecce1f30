// What the firmware sends the host on "IO_T2H": notifications, program and debug events, batches
// of trace points and file requests. Every message goes out with its own size as both length and
// room, and the host answers it in place.
#pragma once

#include <cstdint>

#include "base/bits.h"
#include "base/layout.h"
#include "tensa/abi/commands.h"

namespace tensa {

/// The tag of a message to the host: the request map's index, and a sequence that counts 0 to
/// 0xFFFE and starts again.
namespace back_channel_tag {
inline constexpr base::Field kIndex{.shift = 0, .width = 16};
inline constexpr base::Field kSequence{.shift = 16, .width = 16};
inline constexpr uint32_t kSequenceLimit = 0xFFFF;
}  // namespace back_channel_tag

struct PACKED sErrorNotification {  // CH_ERROR_NOTIFICATION
  sCPemvoCmdHeader header;
  uint32_t channel;
  uint64_t error;
};
ASSERT_OFFSET(sErrorNotification, error, 12);
ASSERT_SIZE(sErrorNotification, 20);

struct sPowerControlNotification {  // CH_POWER_CONTROL
  static constexpr uint32_t kNorm = 1;

  sCPemvoCmdHeader header;
  uint32_t reserved;
  uint32_t flags;
};
ASSERT_OFFSET(sPowerControlNotification, flags, 12);
ASSERT_SIZE(sPowerControlNotification, 16);

struct sResetNotification {  // CH_RESET_NOTIFICATION
  static constexpr uint32_t kStart = 1;
  static constexpr uint32_t kEnd = 2;
  static constexpr uint32_t kMaxIds = 16;
  static constexpr uint16_t kNoId = 0xFFFF;

  sCPemvoCmdHeader header;
  uint32_t reserved0;
  uint32_t flags;
  uint16_t count;
  uint16_t ids[kMaxIds];  // the given ids that are not kNoId, in their order
  uint16_t reserved1;
};
ASSERT_OFFSET(sResetNotification, flags, 12);
ASSERT_OFFSET(sResetNotification, count, 16);
ASSERT_OFFSET(sResetNotification, ids, 18);
ASSERT_SIZE(sResetNotification, 52);

/// What a call's program event reports.
enum eProgramEventType : uint32_t {
  kProgramEventStarted = 0,
  kProgramEventCompleted = 1,
  kProgramEventFailed = 2,  // aborted, or never started
};

struct sProgramEvent {  // PROGRAM_EVENT
  sCPemvoCmdHeader header;
  uint64_t userData;
  uint32_t programId;
  uint32_t processId;
  uint32_t procedureId;
  uint32_t eventType;
};
ASSERT_OFFSET(sProgramEvent, programId, 16);
ASSERT_OFFSET(sProgramEvent, eventType, 28);
ASSERT_SIZE(sProgramEvent, 32);

struct sDebugEvent {  // DBG_EVENT
  sCPemvoCmdHeader header;
  uint64_t userData;
  uint32_t programId;
  uint32_t processId;
  uint32_t procedureId;
  uint32_t value;  // the first task id that raised it
  uint32_t kind;   // 0, 1 or 2 for the per-TD events 10, 11 and 12
  uint32_t reserved;
};
ASSERT_OFFSET(sDebugEvent, kind, 32);
ASSERT_SIZE(sDebugEvent, 40);

struct sTracePoint {
  uint32_t reserved0;
  uint16_t id;  // CH_SIGNPOST_NOTIFICATION
  uint16_t reserved1;
  uint32_t reserved2;
  uint32_t typeCode;  // type in bits 8-15, code in bits 0-7
  uint32_t values[4];
  uint64_t timeCode;
  uint64_t microseconds;
};
ASSERT_OFFSET(sTracePoint, typeCode, 12);
ASSERT_OFFSET(sTracePoint, timeCode, 32);
ASSERT_SIZE(sTracePoint, 48);

namespace trace_point {
inline constexpr base::Field kCode{.shift = 0, .width = 8};
inline constexpr base::Field kType{.shift = 8, .width = 8};
}  // namespace trace_point

struct sTracePointGroup {  // CH_SIGNPOST_NOTIFICATION_GROUP
  static constexpr uint32_t kMaxPoints = 64;

  sCPemvoCmdHeader header;
  uint32_t reserved;
  uint32_t count;
  sTracePoint points[kMaxPoints];
};
ASSERT_OFFSET(sTracePointGroup, count, 12);
ASSERT_OFFSET(sTracePointGroup, points, 16);
ASSERT_SIZE(sTracePointGroup, 3088);

enum eBackChannelFunction : uint32_t {
  kFileInformation = 4,
  kFileRead = 5,
  kFileWrite = 6,
};

/// The request's argument record, right behind it in the same message slot.
struct sFileArguments {
  static constexpr uint32_t kMaxName = 128;

  char name[kMaxName];  // not terminated
  uint32_t nameLength;
  /// Information: the file's length, written by the host. Read: offset, byte count. Write: byte
  /// count, the write flag.
  uint32_t words[2];
};
ASSERT_OFFSET(sFileArguments, nameLength, 128);
ASSERT_SIZE(sFileArguments, 140);

struct PACKED sBackChannelRequest {  // BACK_CHANNEL_RPC
  sCPemvoCmdHeader header;
  uint32_t one;  // 1
  uint32_t function;
  uint32_t reserved0[12];
  uint32_t blocks;  // 1 for information, 2 otherwise
  uint64_t arguments;
  uint64_t argumentsSize;  // sizeof(sFileArguments)
  uint64_t data;           // the caller's
  uint32_t dataSize;
  uint32_t zero;
  uint32_t reserved1[24];
};
ASSERT_OFFSET(sBackChannelRequest, blocks, 64);
ASSERT_OFFSET(sBackChannelRequest, arguments, 68);
ASSERT_OFFSET(sBackChannelRequest, data, 84);
ASSERT_OFFSET(sBackChannelRequest, dataSize, 92);
ASSERT_SIZE(sBackChannelRequest, 196);

/// The tags of the firmware's blocks of host memory: four characters, the first in the top byte.
constexpr uint32_t MemoryTag(const char (&text)[5]) {
  return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 |
         uint32_t(uint8_t(text[2])) << 8 | uint8_t(text[3]);
}
static_assert(MemoryTag("CCMD") == 0x43434D44);

/// The three blocks of the trace event buffer: the kernel's trace ring, and two copies of its
/// laps, which the host reads.
inline constexpr uint32_t kTraceEventTag = MemoryTag("TEVT");

/// The head of a copy of one lap of the kernel's trace ring: the words of its records follow,
/// oldest first. A record's first word has bit 0 set. A lap may begin or end inside a record.
struct sTraceEventLap {
  uint32_t lap;    // 1 for the first lap; the newer copy has the larger number; 0 for none yet
  uint32_t words;  // that follow this head
};
ASSERT_SIZE(sTraceEventLap, 8);

/// A line of the trace buffer, which the host reads in shared memory.
struct sTraceBufferEntry {
  static constexpr uint32_t kValid = 0x80000000;
  static constexpr uint32_t kTextSize = 128;

  uint32_t header;  // kValid, and the line's number modulo 65536 in bits 0-15
  uint32_t level;
  uint64_t timeCode;
  char text[kTextSize];
};
ASSERT_OFFSET(sTraceBufferEntry, text, 16);
ASSERT_SIZE(sTraceBufferEntry, 144);

}  // namespace tensa
