// The host's commands on "IO": their ids, the header every message begins with, and the payloads
// that the controller reads or writes. The program records are in program.h.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace tensa {

/// Every message, both ways. The host's tag is answered unchanged; the firmware's own messages on
/// "IO_T2H" carry (sequence << 16) | request-map index.
struct sCPemvoCmdHeader {
  uint32_t tag;
  uint16_t id;
  uint16_t status;  // cleared on receipt
};
ASSERT_SIZE(sCPemvoCmdHeader, 8);

enum eCPemvoStatus : uint16_t {
  kStatusDone = 0,
  kStatusFailed = 1,
  kStatusNotAccepted = 2,  // also the program commands' dummy response
};

/// The names are the command table's, after "CPEMVO_CMD_".
enum eCPemvoCmd : uint16_t {
  START = 0x00,
  STOP = 0x01,
  RESET = 0x02,
  CONFIG_GET = 0x03,
  PRINT_ENABLE = 0x04,
  REG_FILE_LOAD = 0x05,
  BUILDINFO = 0x06,
  TIMEPROFILE_START = 0x07,
  TIMEPROFILE_STOP = 0x08,
  TIMEPROFILE_SHOW = 0x09,
  FW_RUN_MODE = 0x0A,
  POWER_DOWN = 0x0B,
  SET_PEMVO_PMU_BASE = 0x0C,
  SET_PEMVO_RPC_CHECK_CMD = 0x0D,
  RPC_ENABLE = 0x0E,
  PLATFORM_INFO = 0x0F,
  BOOT = 0x10,
  PING = 0x11,
  CONFIG_GET_EXT = 0x12,
  POWER_DEVICE_ON = 0x13,
  POWER_DEVICE_OFF = 0x14,
  IPC_ENDPOINT_SET = 0x15,
  IPC_ENDPOINT_UNSET = 0x16,
  CH_INFO_GET = 0x17,
  CH_BUFFER_RECYCLE_MODE_SET = 0x18,
  CH_BUFFER_RECYCLE_START = 0x19,
  CH_BUFFER_RECYCLE_STOP = 0x1A,
  CH_BUFFER_RETURN = 0x1B,
  CH_BUFFER_POOL_CONFIG_GET = 0x1C,
  CH_BUFFER_POOL_CONFIG_SET = 0x1D,
  CH_DATA_FILE_LOAD = 0x1E,
  CH_PROPERTY_WRITE = 0x1F,
  CH_PROPERTY_READ = 0x20,
  TRACE_ENABLE = 0x21,
  RESOURCE_INFO_GET = 0x22,
  STATS_BUFFER_SIZE_GET = 0x23,
  SUSPEND = 0x24,
  DSID_SET = 0x25,
  MCACHE_SIZE_GET = 0x26,
  SECURE_MODE_START = 0x27,
  SECURE_MODE_STOP = 0x28,
  SET_PEMVO_PMU_BASE2 = 0x29,
  IPC_ENDPOINT_SET2 = 0x2A,
  IPC_ENDPOINT_UNSET2 = 0x2B,
  CH_DATA_FILE_LOAD2 = 0x2C,
  SET_DYNAMIC_POWERGATE = 0x2D,
  // Sent by the firmware on "IO_T2H"; from the host they are acknowledged without effect.
  CH_ERROR_NOTIFICATION = 0x100,
  CH_POWER_CONTROL = 0x101,
  CH_SIGNPOST_NOTIFICATION = 0x102,
  CH_SIGNPOST_NOTIFICATION_GROUP = 0x103,
  CH_RESET_NOTIFICATION = 0x104,
  // The program commands.
  LOAD_PROGRAM = 0x200,
  UNLOAD_PROGRAM = 0x201,
  CREATE_PROCESS = 0x202,
  TERMINATE_PROCESS = 0x203,
  PROCEDURE_CALL = 0x204,
  LOAD_MEVIK = 0x205,
  UNLOAD_MEVIK = 0x206,
  PROGRAM_INTERFACE_VERSION_CHECK = 0x207,
  PROGRAM_EVENT = 0x300,
  USER_EVENT = 0x301,
  DBG_EVENT = 0x302,
  BACK_CHANNEL_RPC = 0x7000,
};

/// The shared command area that the controller holds for the host; also the largest command.
inline constexpr uint32_t kSharedCommandAreaBytes = 3168;

/// The program-command id that means none, or a failed load.
inline constexpr uint32_t kInvalidId = 0xFFFFFFFF;

struct sCPemvoCmdReset {
  sCPemvoCmdHeader header;
};
ASSERT_SIZE(sCPemvoCmdReset, 8);

struct sCPemvoCmdConfigGet {
  sCPemvoCmdHeader header;
  uint32_t timestampFrequencyHz;
  uint32_t streams;
};
ASSERT_SIZE(sCPemvoCmdConfigGet, 16);

struct sCPemvoCmdPrintEnable {
  sCPemvoCmdHeader header;
  uint32_t enable;  // non-zero on; the reply holds the previous setting, 0 or 1
};
ASSERT_SIZE(sCPemvoCmdPrintEnable, 12);

struct sCPemvoCmdBuildInfo {
  static constexpr uint32_t kFieldSize = 32;

  sCPemvoCmdHeader header;
  char environmentName[kFieldSize];  // byte 31 is always 0
  char linkTime[kFieldSize];
  char release[kFieldSize];
  char toolChainName[kFieldSize];
  char toolChainVersion[kFieldSize];
};
ASSERT_OFFSET(sCPemvoCmdBuildInfo, linkTime, 40);
ASSERT_OFFSET(sCPemvoCmdBuildInfo, toolChainVersion, 136);
ASSERT_SIZE(sCPemvoCmdBuildInfo, 168);

struct sCPemvoCmdPlatformInfo {
  sCPemvoCmdHeader header;
  uint32_t platformId;  // as the host sends them; answered unchanged
  uint32_t revision;
  uint32_t reserved[8];
};
ASSERT_SIZE(sCPemvoCmdPlatformInfo, 48);

struct sCPemvoCmdPowerSupplyControl {
  sCPemvoCmdHeader header;
  uint32_t devicePower;
};
ASSERT_SIZE(sCPemvoCmdPowerSupplyControl, 12);

struct sCPemvoCmdTraceEnable {
  sCPemvoCmdHeader header;
  uint32_t flags;  // the back channel's trace mask: bit t enables trace type t
};
ASSERT_SIZE(sCPemvoCmdTraceEnable, 12);

struct sCPemvoCmdResourceInfo {
  sCPemvoCmdHeader header;
  uint32_t maxPrograms;
  uint32_t maxProcesses;
  uint32_t maxCallsPerProcess;
  uint32_t maxRequestsPerPriority;
  uint32_t maxProcessesPerProgram;
};
ASSERT_OFFSET(sCPemvoCmdResourceInfo, maxProcessesPerProgram, 24);
ASSERT_SIZE(sCPemvoCmdResourceInfo, 28);

struct sCPemvoCmdStatsBufferSize {
  static constexpr uint32_t kDebugEventsValid = 1;

  sCPemvoCmdHeader header;
  uint32_t programId;
  uint32_t size;  // the reply
  uint64_t logEvents;
  uint64_t debugEvents;  // its low word is the count to size for, when flags say so
  uint32_t flags;
  uint32_t reserved;
};
ASSERT_OFFSET(sCPemvoCmdStatsBufferSize, debugEvents, 24);
ASSERT_OFFSET(sCPemvoCmdStatsBufferSize, flags, 32);
ASSERT_SIZE(sCPemvoCmdStatsBufferSize, 40);

/// The first form of the same query: it always sizes for the program's own events.
struct sCPemvoCmdStatsBufferSizeV0 {
  sCPemvoCmdHeader header;
  uint32_t programId;
  uint32_t size;
};
ASSERT_SIZE(sCPemvoCmdStatsBufferSizeV0, 16);

/// CH_PROPERTY_WRITE, CH_PROPERTY_READ and CH_BUFFER_POOL_CONFIG_SET.
struct sCPemvoCmdProperty {
  sCPemvoCmdHeader header;
  uint32_t channel;
  uint32_t property;  // bits 8-15 choose the owner
  uint32_t value;
};
ASSERT_OFFSET(sCPemvoCmdProperty, property, 12);
ASSERT_SIZE(sCPemvoCmdProperty, 20);

struct sCPemvoCmdMcacheSize {
  sCPemvoCmdHeader header;
  uint32_t size;
};
ASSERT_SIZE(sCPemvoCmdMcacheSize, 12);
inline constexpr uint32_t kMcacheSize = 0x300000;

struct sCPemvoCmdPmuBase {
  sCPemvoCmdHeader header;
  uint32_t base;
};
ASSERT_SIZE(sCPemvoCmdPmuBase, 12);

struct sCPemvoCmdPmuBase2 {
  sCPemvoCmdHeader header;
  uint64_t base;
};
ASSERT_SIZE(sCPemvoCmdPmuBase2, 16);

struct sCPemvoCmdRpcEnable {
  sCPemvoCmdHeader header;
  uint64_t value;
};
ASSERT_SIZE(sCPemvoCmdRpcEnable, 16);

struct sCPemvoCmdRpcCheck {
  sCPemvoCmdHeader header;
  uint32_t id;
};
ASSERT_SIZE(sCPemvoCmdRpcCheck, 12);

struct sCPemvoCmdDsid {
  sCPemvoCmdHeader header;
  uint32_t dsid;
};
ASSERT_SIZE(sCPemvoCmdDsid, 12);

struct sCPemvoCmdRunMode {
  sCPemvoCmdHeader header;
  uint16_t mode;
  uint16_t reserved;
};
ASSERT_SIZE(sCPemvoCmdRunMode, 12);

struct sCPemvoCmdDynamicPowerGate {
  sCPemvoCmdHeader header;
  uint8_t enable;
  uint8_t reserved[3];
};
ASSERT_SIZE(sCPemvoCmdDynamicPowerGate, 12);

/// IPC_ENDPOINT_SET2 and IPC_ENDPOINT_UNSET2: the rings of irisk's neural-engine client.
struct PACKED sCPemvoCmdIpcEndpoint {
  sCPemvoCmdHeader header;
  uint32_t endpoint;
  uint64_t readBuffer;  // at a 4-byte boundary
  uint32_t readLength;
  uint64_t writeBuffer;
  uint32_t writeLength;
  uint64_t doorbellRegister;
  uint32_t doorbellBit;
};
ASSERT_OFFSET(sCPemvoCmdIpcEndpoint, readBuffer, 12);
ASSERT_OFFSET(sCPemvoCmdIpcEndpoint, writeBuffer, 24);
ASSERT_OFFSET(sCPemvoCmdIpcEndpoint, doorbellRegister, 36);
ASSERT_OFFSET(sCPemvoCmdIpcEndpoint, doorbellBit, 44);
ASSERT_SIZE(sCPemvoCmdIpcEndpoint, 48);

struct sCPemvoCmdVersionCheck {
  static constexpr uint32_t kCompatible = 1;

  sCPemvoCmdHeader header;
  uint16_t expectedMajor;
  uint16_t expectedMinor;
  uint32_t firmwareMajor;  // the reply
  uint32_t flags;          // the reply sets kCompatible and keeps the other bits
};
ASSERT_OFFSET(sCPemvoCmdVersionCheck, firmwareMajor, 12);
ASSERT_SIZE(sCPemvoCmdVersionCheck, 20);

inline constexpr uint16_t kProgramInterfaceMajor = 3;
inline constexpr uint16_t kProgramInterfaceMinor = 0;

/// The limits that RESOURCE_INFO_GET reports.
inline constexpr uint32_t kMaxPrograms = 240;
inline constexpr uint32_t kMaxProcesses = 496;
inline constexpr uint32_t kMaxCallsPerProcess = 32;
inline constexpr uint32_t kMaxRequestsPerPriority = 32;
inline constexpr uint32_t kMaxProcessesPerProgram = 128;

}  // namespace tensa
