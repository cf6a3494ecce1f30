// The rings in host memory: the host's submission and control rings, and the event, statistics,
// trace and log rings that the firmware fills. Every ring's indexes count modulo its length.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace grenn::abi {

/// The control record of every ring. On the host's rings the firmware writes `read` and
/// `cleaned`; on the firmware's rings `read` is the host's and `write` the firmware's.
struct PACKED RingControl {
  uint32_t read;
  uint8_t reserved0[12];
  uint32_t cleaned;  // host rings: records up to here have been invalidated
  uint8_t reserved1[12];
  uint32_t write;
  uint8_t reserved2[12];
};
ASSERT_OFFSET(RingControl, read, 0x0);
ASSERT_OFFSET(RingControl, cleaned, 0x10);
ASSERT_OFFSET(RingControl, write, 0x20);
ASSERT_SIZE(RingControl, 0x30);

inline constexpr unsigned kHostRingRecords = 256;
inline constexpr unsigned kEventRingRecords = 256;
inline constexpr unsigned kStatisticsRingRecords = 256;
inline constexpr unsigned kLogRingRecords = 256;
inline constexpr unsigned kTraceRingRecords = 512;
inline constexpr unsigned kLogContexts = 6;

/// The host announces that a channel has new commands.
struct PACKED SubmissionRecord {
  uint32_t kind;           // must be the ring's DM
  uint64_t channel;        // a Channel
  uint32_t write_index;    // the channel's new command write index
  uint8_t channel_number;  // 0-127
  uint8_t reserved0[3];
  uint32_t refresh;  // non-zero: invalidate the channel and its status block first
  uint8_t reserved1[24];
};
ASSERT_OFFSET(SubmissionRecord, kind, 0x0);
ASSERT_OFFSET(SubmissionRecord, channel, 0x4);
ASSERT_OFFSET(SubmissionRecord, write_index, 0xc);
ASSERT_OFFSET(SubmissionRecord, channel_number, 0x10);
ASSERT_OFFSET(SubmissionRecord, refresh, 0x14);
ASSERT_SIZE(SubmissionRecord, 0x30);

/// A configuration or management message; `body` is read by type.
struct PACKED ControlRecord {
  uint32_t type;
  uint8_t body[44];
};
ASSERT_OFFSET(ControlRecord, type, 0x0);
ASSERT_OFFSET(ControlRecord, body, 0x4);
ASSERT_SIZE(ControlRecord, 0x30);

enum class Control : uint32_t {
  kSampleRing = 4,
  kCaptureMode = 5,
  kCaptureStart = 6,
  kCaptureStop = 7,
  kCopyRegisterList = 8,
  kCpmsSetup = 9,
  kCpmsParameters = 10,
  kSamplerBringUp = 11,
  kSamplerStop = 12,
  kPbReply = 13,
  kUnblock = 14,
  kPowerManagement = 15,
  kRearmAlarms = 16,
  kEstimatorCopy = 17,
  kEstimatorChanged = 18,
  kTrackedProgress = 19,
  kInitWords = 20,
  kQueueRelease = 23,
  kTrackedFailed = 24,
  kConfigCopy = 25,
  kFirstNotification = 26,
  kSecondNotification = 27,
  kHistogram = 30,
  kMultiplier = 32,
  kConfigWords = 35,
};

struct PACKED ControlSampleRing {
  uint32_t type;
  uint64_t ring;
  uint32_t size;
  uint8_t reserved0[4];
  uint64_t scratch;
  uint32_t scratch_size;
  uint8_t reserved1[16];
};
ASSERT_OFFSET(ControlSampleRing, type, 0x0);
ASSERT_OFFSET(ControlSampleRing, ring, 0x4);
ASSERT_OFFSET(ControlSampleRing, size, 0xc);
ASSERT_OFFSET(ControlSampleRing, scratch, 0x14);
ASSERT_OFFSET(ControlSampleRing, scratch_size, 0x1c);
ASSERT_SIZE(ControlSampleRing, 0x30);

struct PACKED ControlCaptureMode {
  uint32_t type;
  uint32_t period;
  uint8_t mode;
  uint8_t options;
  uint8_t options2;
  uint8_t reserved0[37];
};
ASSERT_OFFSET(ControlCaptureMode, type, 0x0);
ASSERT_OFFSET(ControlCaptureMode, period, 0x4);
ASSERT_OFFSET(ControlCaptureMode, mode, 0x8);
ASSERT_OFFSET(ControlCaptureMode, options, 0x9);
ASSERT_OFFSET(ControlCaptureMode, options2, 0xa);
ASSERT_SIZE(ControlCaptureMode, 0x30);

struct PACKED ControlCpmsSetup {
  uint32_t type;
  uint64_t controls;  // 64 bytes per record; 0: drain first when a drain is pending
  uint64_t entries;   // the host's 64-byte entries
  uint8_t count;      // at most 18
  uint8_t kind;
  uint16_t id;
  uint8_t reserved0[24];
};
ASSERT_OFFSET(ControlCpmsSetup, type, 0x0);
ASSERT_OFFSET(ControlCpmsSetup, controls, 0x4);
ASSERT_OFFSET(ControlCpmsSetup, entries, 0xc);
ASSERT_OFFSET(ControlCpmsSetup, count, 0x14);
ASSERT_OFFSET(ControlCpmsSetup, kind, 0x15);
ASSERT_OFFSET(ControlCpmsSetup, id, 0x16);
ASSERT_SIZE(ControlCpmsSetup, 0x30);

/// A CPMS entry of the host, as control message 9 reads it.
struct PACKED CpmsHostEntry {
  uint8_t reserved0[8];
  uint64_t buffer;
  uint8_t reserved1[4];
  uint32_t buffer_size;
  uint8_t reserved2[8];
  uint64_t result_a;
  uint8_t reserved3[8];
  uint64_t result_b;
  uint8_t reserved4[8];
};
ASSERT_OFFSET(CpmsHostEntry, buffer, 0x8);
ASSERT_OFFSET(CpmsHostEntry, buffer_size, 0x14);
ASSERT_OFFSET(CpmsHostEntry, result_a, 0x20);
ASSERT_OFFSET(CpmsHostEntry, result_b, 0x30);
ASSERT_SIZE(CpmsHostEntry, 0x40);

struct PACKED ControlPbReply {
  uint32_t type;
  uint32_t grow;  // non-zero: new pages were added
  uint8_t reserved0[4];
  uint32_t context;
  uint32_t reserved_word;
  uint32_t slot;  // DM 0 kick slot
  uint8_t reserved1[4];
  uint64_t sequence;  // must be the handoff sequence
  uint8_t reserved2[12];
};
ASSERT_OFFSET(ControlPbReply, type, 0x0);
ASSERT_OFFSET(ControlPbReply, grow, 0x4);
ASSERT_OFFSET(ControlPbReply, context, 0xc);
ASSERT_OFFSET(ControlPbReply, reserved_word, 0x10);
ASSERT_OFFSET(ControlPbReply, slot, 0x14);
ASSERT_OFFSET(ControlPbReply, sequence, 0x1c);
ASSERT_SIZE(ControlPbReply, 0x30);

struct PACKED ControlUnblock {
  uint32_t type;
  uint32_t reserved_word;
  uint8_t reserved0[4];
  uint64_t channel;
  uint8_t reserved1[28];
};
ASSERT_OFFSET(ControlUnblock, type, 0x0);
ASSERT_OFFSET(ControlUnblock, reserved_word, 0x4);
ASSERT_OFFSET(ControlUnblock, channel, 0xc);
ASSERT_SIZE(ControlUnblock, 0x30);

struct PACKED ControlWord {
  uint32_t type;
  uint32_t value;
  uint8_t reserved0[40];
};
ASSERT_OFFSET(ControlWord, type, 0x0);
ASSERT_OFFSET(ControlWord, value, 0x4);
ASSERT_SIZE(ControlWord, 0x30);

struct PACKED ControlTracked {
  uint32_t type;
  uint64_t host_word;
  uint32_t value;  // written to the host word
  uint32_t progress;
  uint8_t item;
  uint8_t reserved0[27];
};
ASSERT_OFFSET(ControlTracked, type, 0x0);
ASSERT_OFFSET(ControlTracked, host_word, 0x4);
ASSERT_OFFSET(ControlTracked, value, 0xc);
ASSERT_OFFSET(ControlTracked, progress, 0x10);
ASSERT_OFFSET(ControlTracked, item, 0x14);
ASSERT_SIZE(ControlTracked, 0x30);

struct PACKED ControlInitWords {
  uint32_t type;
  uint8_t words[16];
  uint8_t reserved0[28];
};
ASSERT_OFFSET(ControlInitWords, type, 0x0);
ASSERT_OFFSET(ControlInitWords, words, 0x4);
ASSERT_SIZE(ControlInitWords, 0x30);

/// Control messages 23 and 32 name a queue of the scheduler.
struct PACKED ControlQueue {
  uint32_t type;
  uint32_t owner;
  uint8_t multiplier;
  uint8_t reserved0[11];
  uint8_t process_index;  // 255: none
  uint8_t queue_index;    // 255: none
  uint8_t reserved1[6];
  uint64_t status_block;
  uint8_t reserved2[12];
};
ASSERT_OFFSET(ControlQueue, type, 0x0);
ASSERT_OFFSET(ControlQueue, owner, 0x4);
ASSERT_OFFSET(ControlQueue, multiplier, 0x8);
ASSERT_OFFSET(ControlQueue, process_index, 0x14);
ASSERT_OFFSET(ControlQueue, queue_index, 0x15);
ASSERT_OFFSET(ControlQueue, status_block, 0x1c);
ASSERT_SIZE(ControlQueue, 0x30);

struct PACKED ControlAddress {
  uint32_t type;
  uint64_t address;
  uint8_t reserved0[36];
};
ASSERT_OFFSET(ControlAddress, type, 0x0);
ASSERT_OFFSET(ControlAddress, address, 0x4);
ASSERT_SIZE(ControlAddress, 0x30);

struct PACKED ControlHistogram {
  uint32_t type;
  uint32_t dm;
  uint8_t reserved0[4];
  uint8_t action;  // 1 clean, 2 zero, 3 enable, 4 disable
  uint8_t reserved1[35];
};
ASSERT_OFFSET(ControlHistogram, type, 0x0);
ASSERT_OFFSET(ControlHistogram, dm, 0x4);
ASSERT_OFFSET(ControlHistogram, action, 0xc);
ASSERT_SIZE(ControlHistogram, 0x30);

/// A record of the event ring.
struct PACKED EventRecord {
  uint32_t type;
  uint8_t payload[52];
};
ASSERT_OFFSET(EventRecord, type, 0x0);
ASSERT_OFFSET(EventRecord, payload, 0x4);
ASSERT_SIZE(EventRecord, 0x38);

enum class Event : uint32_t {
  kCompletions = 1,
  kQuiesce = 4,
  kPbRequest = 7,
  kHostAssistance = 8,  // also a compute kick stopped by its time limit
};

struct PACKED EventCompletions {
  uint32_t type;
  uint32_t map[4];  // bit n of the map is bit n % 32 of word n / 32
  uint8_t reserved0[36];
};
ASSERT_OFFSET(EventCompletions, type, 0x0);
ASSERT_OFFSET(EventCompletions, map, 0x4);
ASSERT_SIZE(EventCompletions, 0x38);

struct PACKED EventQuiesce {
  uint32_t type;
  uint64_t sequence;
  uint32_t stamp_index;  // the faulting command's stamp index word, all ones for none
  uint8_t reserved0[40];
};
ASSERT_OFFSET(EventQuiesce, type, 0x0);
ASSERT_OFFSET(EventQuiesce, sequence, 0x4);
ASSERT_OFFSET(EventQuiesce, stamp_index, 0xc);
ASSERT_SIZE(EventQuiesce, 0x38);

struct PACKED EventPbRequest {
  uint32_t type;
  uint32_t address_space;
  uint32_t buffer;
  uint32_t requests;
  uint32_t slot;
  uint64_t sequence;
  uint8_t reserved0[28];
};
ASSERT_OFFSET(EventPbRequest, type, 0x0);
ASSERT_OFFSET(EventPbRequest, address_space, 0x4);
ASSERT_OFFSET(EventPbRequest, buffer, 0x8);
ASSERT_OFFSET(EventPbRequest, requests, 0xc);
ASSERT_OFFSET(EventPbRequest, slot, 0x10);
ASSERT_OFFSET(EventPbRequest, sequence, 0x14);
ASSERT_SIZE(EventPbRequest, 0x38);

struct PACKED EventCommand {
  uint32_t type;
  uint32_t first;
  uint32_t second;
  uint64_t command;  // the command's identifier with its halves exchanged
  uint8_t reserved0[36];
};
ASSERT_OFFSET(EventCommand, type, 0x0);
ASSERT_OFFSET(EventCommand, first, 0x4);
ASSERT_OFFSET(EventCommand, second, 0x8);
ASSERT_OFFSET(EventCommand, command, 0xc);
ASSERT_SIZE(EventCommand, 0x38);

struct PACKED StatisticsRecord {
  uint32_t type;
  uint8_t payload[44];
};
ASSERT_OFFSET(StatisticsRecord, type, 0x0);
ASSERT_OFFSET(StatisticsRecord, payload, 0x4);
ASSERT_SIZE(StatisticsRecord, 0x30);

struct PACKED TraceRecord {
  uint32_t type;  // always 5
  uint64_t time;
  uint64_t arguments[4];
  uint32_t code;  // bits 0-23 the event code, 24-31 the calling context
  uint32_t value;
  uint8_t reserved0[4];
};
ASSERT_OFFSET(TraceRecord, type, 0x0);
ASSERT_OFFSET(TraceRecord, time, 0x4);
ASSERT_OFFSET(TraceRecord, arguments, 0xc);
ASSERT_OFFSET(TraceRecord, code, 0x2c);
ASSERT_OFFSET(TraceRecord, value, 0x30);
ASSERT_SIZE(TraceRecord, 0x38);

inline constexpr uint32_t kTraceRecordType = 5;

struct PACKED LogDescriptor {
  uint32_t kind;  // 2
  uint32_t zero;
  uint32_t sequence;  // low 8 bits of the context's sequence counter
  uint8_t reserved0[44];
};
ASSERT_OFFSET(LogDescriptor, kind, 0x0);
ASSERT_OFFSET(LogDescriptor, zero, 0x4);
ASSERT_OFFSET(LogDescriptor, sequence, 0x8);
ASSERT_SIZE(LogDescriptor, 0x38);

inline constexpr size_t kLogTextBytes = 200;

struct PACKED LogPayload {
  uint32_t kind;     // 3
  uint32_t counter;  // the context's message counter, gaps are lost messages
  uint64_t time;
  char text[200];
};
ASSERT_OFFSET(LogPayload, kind, 0x0);
ASSERT_OFFSET(LogPayload, counter, 0x4);
ASSERT_OFFSET(LogPayload, time, 0x8);
ASSERT_OFFSET(LogPayload, text, 0x10);
ASSERT_SIZE(LogPayload, 0xd8);

inline constexpr uint32_t kLogDescriptorKind = 2;
inline constexpr uint32_t kLogPayloadKind = 3;

}  // namespace grenn::abi
