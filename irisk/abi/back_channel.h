// What the firmware sends the host on "IO_T2H": notifications, trace pages, memory-cache requests
// and remote procedure calls. Each message begins with the command head; the host answers in
// place, over the same message.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/abi/commands.h"

namespace irisk {

/// CISP_CMD_CH_FRAMEDONE_TIMEOUT, CISP_CMD_CH_FOCUS_DRIVER_INIT_FAILED.
struct sCIspNotification {
  sCIspCmdHeader header;
  uint32_t stream;
};
ASSERT_SIZE(sCIspNotification, 12);

/// CISP_CMD_CH_ERROR_NOTIFICATION.
struct sCIspErrorNotification {
  sCIspCmdHeader header;
  uint32_t stream;
  uint32_t kind;
  uint32_t value;
};
ASSERT_OFFSET(sCIspErrorNotification, kind, 12);
ASSERT_SIZE(sCIspErrorNotification, 20);

/// CISP_CMD_CH_POWER_CONTROL.
struct sCIspPowerControl {
  sCIspCmdHeader header;
  uint32_t reserved;
  uint32_t flags;  // bit 0: the power state that the firmware asks for
};
ASSERT_OFFSET(sCIspPowerControl, flags, 12);
ASSERT_SIZE(sCIspPowerControl, 16);

/// One trace mark, CISP_CMD_CH_SIGNPOST_NOTIFICATION; the bytes not named are not written.
struct sCIspTraceRecord {
  uint32_t reserved0;
  uint16_t id;  // CISP_CMD_CH_SIGNPOST_NOTIFICATION
  uint16_t reserved1[3];
  uint16_t classType;  // class << 8 | type
  uint16_t reserved2;
  uint32_t code;
  uint32_t arguments[3];
  uint64_t timeCode;      // the ISP's time code
  uint64_t microseconds;  // of the 24 MHz system counter
};
ASSERT_OFFSET(sCIspTraceRecord, id, 4);
ASSERT_OFFSET(sCIspTraceRecord, classType, 12);
ASSERT_OFFSET(sCIspTraceRecord, code, 16);
ASSERT_OFFSET(sCIspTraceRecord, timeCode, 32);
ASSERT_OFFSET(sCIspTraceRecord, microseconds, 40);
ASSERT_SIZE(sCIspTraceRecord, 48);

/// CISP_CMD_CH_SIGNPOST_NOTIFICATION_GROUP: a page of trace marks.
struct sCIspTraceGroup {
  static constexpr uint32_t kMaxRecords = 64;

  sCIspCmdHeader header;
  uint32_t reserved;
  uint32_t count;  // 1 to kMaxRecords
  sCIspTraceRecord records[kMaxRecords];
};
ASSERT_OFFSET(sCIspTraceGroup, count, 12);
ASSERT_OFFSET(sCIspTraceGroup, records, 16);
ASSERT_SIZE(sCIspTraceGroup, 3088);

/// CISP_CMD_MCACHE_REQUEST, answered with the size granted and up to three values.
struct sCIspMCacheRequest {
  static constexpr uint32_t kMaxValues = 3;

  sCIspCmdHeader header;
  uint32_t stream;  // the memory-cache stream, 0 to 4
  uint32_t size;
  uint32_t granted;
  uint8_t valueCount;
  uint8_t reserved[3];
  uint32_t values[kMaxValues];
};
ASSERT_OFFSET(sCIspMCacheRequest, granted, 16);
ASSERT_OFFSET(sCIspMCacheRequest, valueCount, 20);
ASSERT_OFFSET(sCIspMCacheRequest, values, 24);
ASSERT_SIZE(sCIspMCacheRequest, 36);

/// CISP_CMD_MCACHE_UPDATE.
struct sCIspMCacheUpdate {
  sCIspCmdHeader header;
  uint32_t stream;
  uint32_t size;
  uint32_t granted;
};
ASSERT_OFFSET(sCIspMCacheUpdate, granted, 16);
ASSERT_SIZE(sCIspMCacheUpdate, 20);

/// CISP_CMD_MCACHE_RELEASE.
struct sCIspMCacheRelease {
  sCIspCmdHeader header;
  uint32_t stream;
};
ASSERT_SIZE(sCIspMCacheRelease, 12);

/// A buffer that a remote procedure hands the host, by its 32-bit shared address.
struct sCIspRpcBuffer {
  uint32_t address;
  uint32_t zero;
  uint32_t length;
  uint32_t word;  // the third word, whose meaning is the procedure's
};
ASSERT_SIZE(sCIspRpcBuffer, 16);

/// CISP_CMD_BACK_CHANNEL_RPC.
struct sCIspRpc {
  static constexpr uint32_t kMaxBuffers = 8;

  sCIspCmdHeader header;
  uint32_t one;  // always 1
  uint32_t procedure;
  uint32_t reserved0[2];
  uint32_t result;  // written by the host
  uint32_t reserved1[9];
  uint32_t bufferCount;
  sCIspRpcBuffer buffers[kMaxBuffers];
};
ASSERT_OFFSET(sCIspRpc, procedure, 12);
ASSERT_OFFSET(sCIspRpc, result, 24);
ASSERT_OFFSET(sCIspRpc, bufferCount, 64);
ASSERT_OFFSET(sCIspRpc, buffers, 68);
ASSERT_SIZE(sCIspRpc, 196);

/// The remote procedures on host files (their buffer 0 is an sCIspFileBlock), and the blur metric
/// (buffer 0 the blur context, 1 to 3 the pyramid levels it measures).
enum eCIspRpcProcedure : uint32_t {
  kCIspRpcFileInfo = 4,
  kCIspRpcFileRead = 5,
  kCIspRpcFileWrite = 6,
  kCIspRpcBlurMetric = 18,
};

/// The host's answer to a remote procedure, in the message's result word.
enum eCIspCmdBackChannelGenericRemoteProcedureExeStatus : uint32_t {
  kRemoteOk = 0,
  kRemoteTimeout = 1,
  kRemoteNoResource = 2,
  kRemoteParameter = 3,
  kRemoteFileAccess = 4,
  kRemoteOthers = 5,
  kRemoteIspTearDown = 6,
};
using RemoteStatus = eCIspCmdBackChannelGenericRemoteProcedureExeStatus;

/// Names a host file. The name is not terminated.
struct sCIspFileBlock {
  static constexpr uint32_t kMaxName = 192;

  char name[kMaxName];
  uint32_t nameLength;
  uint32_t words[2];  // info: the size comes back in words[0]; read: 0, length; write: length, flag
  uint32_t result;    // written by the host, 0 for success
};
ASSERT_OFFSET(sCIspFileBlock, nameLength, 192);
ASSERT_OFFSET(sCIspFileBlock, words, 196);
ASSERT_OFFSET(sCIspFileBlock, result, 204);
ASSERT_SIZE(sCIspFileBlock, 208);

}  // namespace irisk
