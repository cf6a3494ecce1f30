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
  kCmdStart = 0x00,
  kCmdStop = 0x01,
  kCmdReset = 0x02,
  kCmdConfigGet = 0x03,
  kCmdPrintEnable = 0x04,
  kCmdRegFileLoad = 0x05,
  kCmdBuildInfo = 0x06,
  kCmdTimeProfileStart = 0x07,
  kCmdTimeProfileStop = 0x08,
  kCmdTimeProfileShow = 0x09,
  kCmdFwRunMode = 0x0A,
  kCmdPowerDown = 0x0B,
  kCmdSetPmuBase = 0x0C,
  kCmdRpcCheck = 0x0D,
  kCmdRpcEnable = 0x0E,
  kCmdPlatformInfo = 0x0F,
  kCmdBoot = 0x10,
  kCmdPing = 0x11,
  kCmdConfigGetExt = 0x12,
  kCmdPowerDeviceOn = 0x13,
  kCmdPowerDeviceOff = 0x14,
  kCmdIpcEndpointSet = 0x15,
  kCmdIpcEndpointUnset = 0x16,
  kCmdChInfoGet = 0x17,
  kCmdChBufferRecycleModeSet = 0x18,
  kCmdChBufferRecycleStart = 0x19,
  kCmdChBufferRecycleStop = 0x1A,
  kCmdChBufferReturn = 0x1B,
  kCmdChBufferPoolConfigGet = 0x1C,
  kCmdChBufferPoolConfigSet = 0x1D,
  kCmdChDataFileLoad = 0x1E,
  kCmdChPropertyWrite = 0x1F,
  kCmdChPropertyRead = 0x20,
  kCmdTraceEnable = 0x21,
  kCmdResourceInfoGet = 0x22,
  kCmdStatsBufferSizeGet = 0x23,
  kCmdSuspend = 0x24,
  kCmdDsidSet = 0x25,
  kCmdMcacheSizeGet = 0x26,
  kCmdSecureModeStart = 0x27,
  kCmdSecureModeStop = 0x28,
  kCmdSetPmuBase2 = 0x29,
  kCmdIpcEndpointSet2 = 0x2A,
  kCmdIpcEndpointUnset2 = 0x2B,
  kCmdChDataFileLoad2 = 0x2C,
  kCmdSetDynamicPowerGate = 0x2D,
  // Sent by the firmware on "IO_T2H"; from the host they are acknowledged without effect.
  kCmdChErrorNotification = 0x100,
  kCmdChPowerControl = 0x101,
  kCmdChSignpostNotification = 0x102,
  kCmdChSignpostNotificationGroup = 0x103,
  kCmdChResetNotification = 0x104,
  // The program commands.
  kCmdLoadProgram = 0x200,
  kCmdUnloadProgram = 0x201,
  kCmdCreateProcess = 0x202,
  kCmdTerminateProcess = 0x203,
  kCmdProcedureCall = 0x204,
  kCmdLoadMevik = 0x205,
  kCmdUnloadMevik = 0x206,
  kCmdProgramInterfaceVersionCheck = 0x207,
  kCmdProgramEvent = 0x300,
  kCmdUserEvent = 0x301,
  kCmdDbgEvent = 0x302,
  kCmdBackChannelRpc = 0x7000,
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
