// Requests on "DEBUG". Each is answered in place; fields marked "out" are written by the firmware.
//
// A handle names an object or a state machine. Where a request ends in a report, `room` is the
// number of bytes that the host has left after the record for the text; with 0 the text goes to the
// log instead.

#pragma once

#include <cstdint>

#include "base/layout.h"

namespace vrm {

enum class eDebugRequest : uint16_t {
  kConfiguration = 0,         // sDebugReport
  kKernelStats = 1,           // sDebugReport
  kKernelStatsVariant = 2,    // sDebugReport
  kTaskList = 3,              // sDebugReport
  kRoot = 4,                  // sDebugWellKnownObject
  kObjectByName = 5,          // sDebugByName
  kChildCount = 6,            // sDebugValue
  kChildByIndex = 7,          // sDebugChild
  kObjectTree = 8,            // sDebugObjectReport; handle 0 is the root
  kObjectInfo = 9,            // sDebugObjectReport
  kObjectInfoRecursive = 10,  // sDebugObjectReport; handle 0 is the root
  kLevelGet = 11,             // sDebugValue
  kLevelSet = 12,             // sDebugValue; answers the previous level
  kLevelSetRecursive = 13,    // sDebugValue; handle 0 is the root
  kMachineCount = 14,         // sDebugCount
  kMachineByIndex = 15,       // sDebugMachineByIndex
  kMachineByName = 16,        // sDebugByName, up to the handle
  kMachineLevelGet = 17,      // sDebugValue
  kMachineLevelSet = 18,      // sDebugValue; answers the previous level
  kMachineLog = 19,           // sDebugObjectReport
  kHeapStats = 20,            // sDebugReport
  kInterruptStats = 21,       // sDebugReport
  kKernelObjects = 22,        // sDebugReport
  kCountersStart = 23,        // sDebugCountersStart
  kCountersStop = 24,         // sDebugCountersStop
  kMemoryMapLog = 25,         // sDebugReport
  kUnitTestStatus = 26,       // sDebugUnitTestStatus
  kEnvironment = 27,          // sDebugWellKnownObject
  kSpecialFunction = 28,      // sDebugSpecialFunction
};

inline constexpr uint16_t kDebugDone = 0;
inline constexpr uint16_t kDebugFailed = 1;
inline constexpr uint16_t kDebugNotAccepted = 2;

inline constexpr uint32_t kDebugNameSize = 32;
inline constexpr uint32_t kDebugCounters = 8;

struct sCDebugAgentCmdHdr {
  uint32_t reserved;
  eDebugRequest code;
  uint16_t status;  // out
  uint32_t trace;   // non-zero: log a line about the request
};
ASSERT_SIZE(sCDebugAgentCmdHdr, 12);

struct sDebugReport {
  sCDebugAgentCmdHdr header;
  uint32_t room;
};
ASSERT_SIZE(sDebugReport, 16);

struct sDebugObjectReport {
  sCDebugAgentCmdHdr header;
  uint32_t handle;
  uint32_t room;
};
ASSERT_SIZE(sDebugObjectReport, 20);

struct sDebugObjectSummary {
  uint32_t handle;
  char name[kDebugNameSize];
  int32_t level;
  uint32_t children;
};

struct sDebugWellKnownObject {
  sCDebugAgentCmdHdr header;
  sDebugObjectSummary object;  // out
};
ASSERT_OFFSET(sDebugWellKnownObject, object.level, 48);

struct sDebugByName {
  sCDebugAgentCmdHdr header;
  char name[kDebugNameSize];
  uint32_t handle;    // out
  int32_t level;      // out
  uint32_t children;  // out
};
ASSERT_OFFSET(sDebugByName, handle, 44);

struct sDebugValue {
  sCDebugAgentCmdHdr header;
  uint32_t handle;
  uint32_t value;  // in for a setting, out for all
};
ASSERT_OFFSET(sDebugValue, value, 16);

struct sDebugChild {
  sCDebugAgentCmdHdr header;
  uint32_t handle;
  uint32_t index;
  sDebugObjectSummary child;  // out; handle 0 when there is none
};
ASSERT_OFFSET(sDebugChild, child.level, 56);

struct sDebugCount {
  sCDebugAgentCmdHdr header;
  uint32_t count;  // out
};

struct sDebugMachineByIndex {
  sCDebugAgentCmdHdr header;
  uint32_t index;
  uint32_t handle;            // out
  char name[kDebugNameSize];  // out
};
ASSERT_OFFSET(sDebugMachineByIndex, name, 20);

struct sDebugCountersStart {
  sCDebugAgentCmdHdr header;
  uint32_t events[kDebugCounters];  // 0 leaves a counter off
};

struct sDebugCountersStop {
  sCDebugAgentCmdHdr header;
  uint32_t count;                   // out
  uint32_t cycles;                  // out
  uint32_t overflow;                // out
  uint32_t values[kDebugCounters];  // out
};
ASSERT_OFFSET(sDebugCountersStop, values, 24);

struct sDebugUnitTestStatus {
  sCDebugAgentCmdHdr header;
  uint32_t complete;   // out
  uint32_t passes;     // out
  uint32_t fails;      // out
  uint32_t elapsedMs;  // out
};
ASSERT_SIZE(sDebugUnitTestStatus, 28);

/// Packed because a slot promises an alignment of only 4.
struct PACKED sDebugSpecialFunction {
  sCDebugAgentCmdHdr header;
  uint32_t handle;
  uint64_t arguments[4];
};
ASSERT_OFFSET(sDebugSpecialFunction, arguments, 16);

}  // namespace vrm
