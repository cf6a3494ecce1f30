// Buffers that the host lends on "BUF_H2T" and gets back on "BUF_T2H".

#pragma once

#include <cstdint>

#include "base/layout.h"

namespace vrm {

inline constexpr uint32_t kMaxPlanes = 4;
inline constexpr uint32_t kMaxMessageDescriptors = 8;

/// A plane's length word.
inline constexpr uint32_t kPlaneLengthMask = 0x0FFFFFFF;
inline constexpr uint32_t kPlaneCleaned = 1u << 30;  // the firmware cleaned the cache over it

/// Word 2 of a slot. With kSlotMessageForm the address is an sBufferRecord; without it the address
/// is a single buffer, word 1 its tag and the low bits of word 2 its pool.
inline constexpr uint32_t kSlotPoolMask = 0x0FFFFFFF;
inline constexpr uint32_t kSlotMessageForm = 0x10000000;
inline constexpr uint32_t kSlotReturned = 0x20000000;
inline constexpr uint32_t kSlotAcknowledgement = 0x80000000;

/// One buffer. A plane count of 0 stands for none.
struct vrmInterProcBuffDescr {
  uint32_t address[kMaxPlanes];
  uint32_t length[kMaxPlanes];
  uint32_t planeCount;
  uint32_t poolIndex;
  uint32_t tagLow;
  uint32_t tagHigh;
};
ASSERT_OFFSET(vrmInterProcBuffDescr, planeCount, 32);
ASSERT_SIZE(vrmInterProcBuffDescr, 48);

/// Room for a frame's whole buffers-message payload as the last stage of a pipeline keeps it.
inline constexpr uint32_t kMaxUserData = 64;

struct vrmInterProcMsgBuff {
  uint32_t count;
  vrmInterProcBuffDescr descriptors[kMaxMessageDescriptors];
  uint32_t userLength;
  uint8_t userData[kMaxUserData];
};

enum class eBufferRecordKind : uint32_t {
  kReturned = 1,      // not filled
  kGiven = 2,         // filled; the slot carries the pin
  kAsynchronous = 3,  // still in the firmware's use
};

/// The host hands each record that it gets back on "BUF_T2H" when it has read it.
struct sBufferRecord {
  eBufferRecordKind kind;  // not read in a record from the host
  vrmInterProcMsgBuff message;
};
ASSERT_OFFSET(sBufferRecord, message.descriptors, 8);
ASSERT_OFFSET(sBufferRecord, message.userLength, 392);
ASSERT_OFFSET(sBufferRecord, message.userData, 396);
ASSERT_SIZE(sBufferRecord, 460);

}  // namespace vrm
