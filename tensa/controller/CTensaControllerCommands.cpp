// The host's commands: the table that checks their sizes and chooses their handlers, and the
// handlers of the commands that the controller serves by itself.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/mediabus/CDMediaBusManager.h"
#include "tensa/abi/program.h"
#include "tensa/board.h"
#include "tensa/controller/CTensaController.h"
#include "tensa/debug/CDebugUtility.h"
#include "tensa/debug/CTraceEventBuffer.h"
#include "tensa/drivers/system.h"
#include "tensa/engine/CTensaEngineExeLoop.h"
#include "tensa/power/CPowerControlService.h"
#include "tensa/program/CTensaCallManagerInterface.h"
#include "tensa/program/CTensaProgramManager.h"
#include "tensa/rpc/CRPCClient.h"
#include "tensa/server/CTensaServerInterface.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/debug/CTimeProfiler.h"
#include "vrm/log/report.h"

namespace tensa {

namespace {

/// A size that a command asks of its message or of the room for its reply, and the condition that
/// a refusal prints. No bytes ask nothing.
struct sSize {
  uint32_t bytes;
  const char* condition;
};

constexpr sSize kAny{0, nullptr};

}  // namespace

// The message of exactly the record's size, and room for at least the record.
#define LENGTH(record) \
  sSize { sizeof(record), "insize == sizeof(struct " #record ")" }
#define ROOM(record) \
  sSize { sizeof(record), "*outsize >= sizeof(struct " #record ")" }

struct CTensaController::sCommand {
  uint32_t id;
  sSize length;  // exactly this many bytes
  sSize room;    // at least this much room for the reply
  void (CTensaController::*handler)();
  eReply reply;
  uint32_t replyLength;  // for kFixed
};

using C = CTensaController;

namespace {
/// The power-state registers of the engine's domains.
constexpr uint64_t kPmuRegisterBytes = 5 * 8;
}  // namespace

constexpr C::sCommand C::kCommands[] = {
    {START, kAny, kAny, &C::CmdStart, kMachine, 0},
    {STOP, kAny, kAny, &C::CmdStop, kMachine, 0},
    {RESET, LENGTH(sCPemvoCmdReset), kAny, &C::CmdReset, kMachine, 0},
    {CONFIG_GET, LENGTH(sCPemvoCmdConfigGet), ROOM(sCPemvoCmdConfigGet), &C::CmdConfigGet, kFixed,
     sizeof(sCPemvoCmdConfigGet)},
    {PRINT_ENABLE, LENGTH(sCPemvoCmdPrintEnable), ROOM(sCPemvoCmdPrintEnable), &C::CmdPrintEnable,
     kFixed, sizeof(sCPemvoCmdPrintEnable)},
    {BUILDINFO, kAny, kAny, &C::CmdBuildInfo, kFixed, sizeof(sCPemvoCmdBuildInfo)},
    {TIMEPROFILE_START, LENGTH(sCPemvoCmdHeader), kAny, &C::CmdTimeProfile, kAck, 0},
    {TIMEPROFILE_STOP, LENGTH(sCPemvoCmdHeader), kAny, &C::CmdTimeProfile, kAck, 0},
    {TIMEPROFILE_SHOW, LENGTH(sCPemvoCmdHeader), kAny, &C::CmdTimeProfile, kAck, 0},
    {FW_RUN_MODE, kAny, kAny, &C::CmdRunMode, kAck, 0},
    {POWER_DOWN, LENGTH(sCPemvoCmdHeader), kAny, &C::CmdPowerDown, kNoReply, 0},
    {SET_PEMVO_PMU_BASE, kAny, kAny, &C::CmdSetPmuBase, kAck, 0},
    {SET_PEMVO_RPC_CHECK_CMD, kAny, kAny, &C::CmdRpcCheck, kAck, 0},
    {RPC_ENABLE, kAny, kAny, &C::CmdRpcEnable, kAck, 0},
    {PLATFORM_INFO, LENGTH(sCPemvoCmdPlatformInfo), ROOM(sCPemvoCmdPlatformInfo),
     &C::CmdPlatformInfo, kFixed, sizeof(sCPemvoCmdPlatformInfo)},
    {POWER_DEVICE_ON, LENGTH(sCPemvoCmdPowerSupplyControl), ROOM(sCPemvoCmdPowerSupplyControl),
     &C::CmdPowerDevice, kFixed, sizeof(sCPemvoCmdPowerSupplyControl)},
    {POWER_DEVICE_OFF, LENGTH(sCPemvoCmdPowerSupplyControl), ROOM(sCPemvoCmdPowerSupplyControl),
     &C::CmdPowerDevice, kFixed, sizeof(sCPemvoCmdPowerSupplyControl)},
    {IPC_ENDPOINT_SET, kAny, kAny, &C::CmdEndpointV1, kAck, 0},
    {IPC_ENDPOINT_UNSET, kAny, kAny, &C::CmdEndpointV1, kAck, 0},
    {CH_BUFFER_POOL_CONFIG_SET, kAny, kAny, &C::CmdPropertyWrite, kAck, 0},
    {CH_PROPERTY_WRITE, kAny, kAny, &C::CmdPropertyWrite, kAck, 0},
    {CH_PROPERTY_READ, kAny, kAny, &C::CmdPropertyRead, kAck, 0},
    {TRACE_ENABLE, LENGTH(sCPemvoCmdTraceEnable), ROOM(sCPemvoCmdTraceEnable), &C::CmdTraceEnable,
     kFixed, sizeof(sCPemvoCmdTraceEnable)},
    {RESOURCE_INFO_GET, kAny, kAny, &C::CmdResourceInfo, kAck, 0},
    {STATS_BUFFER_SIZE_GET, kAny, kAny, &C::CmdStatsBufferSize, kAck, 0},
    {SUSPEND, LENGTH(sCPemvoCmdHeader), kAny, &C::CmdSuspend, kAck, 0},
    {DSID_SET, kAny, kAny, &C::CmdDsidSet, kAck, 0},
    {MCACHE_SIZE_GET, kAny, kAny, &C::CmdMcacheSize, kAck, 0},
    {SECURE_MODE_START, kAny, kAny, &C::CmdSecureMode, kAck, 0},
    {SECURE_MODE_STOP, kAny, kAny, &C::CmdSecureMode, kAck, 0},
    {SET_PEMVO_PMU_BASE2, kAny, kAny, &C::CmdSetPmuBase, kAck, 0},
    {IPC_ENDPOINT_SET2, kAny, kAny, &C::CmdEndpointSet, kAck, 0},
    {IPC_ENDPOINT_UNSET2, kAny, kAny, &C::CmdEndpointUnset, kAck, 0},
    {SET_DYNAMIC_POWERGATE, kAny, kAny, &C::CmdDynamicPowerGate, kAck, 0},
    {LOAD_PROGRAM, kAny, kAny, &C::CmdProgram, kAck, 0},
    {UNLOAD_PROGRAM, kAny, kAny, &C::CmdProgram, kAck, 0},
    {CREATE_PROCESS, kAny, kAny, &C::CmdProgram, kAck, 0},
    {TERMINATE_PROCESS, kAny, kAny, &C::CmdProgram, kAck, 0},
    {PROCEDURE_CALL, kAny, kAny, &C::CmdProgram, kAck, 0},
    {LOAD_MEVIK, kAny, kAny, &C::CmdPackage, kAck, 0},
    {UNLOAD_MEVIK, kAny, kAny, &C::CmdPackage, kAck, 0},
    {PROGRAM_INTERFACE_VERSION_CHECK, kAny, kAny, &C::CmdVersionCheck, kAck, 0},
};

#undef LENGTH
#undef ROOM

/// The bytes that each record needs, to be read or written at all: a message shorter than what a
/// handler touches is refused, whatever its command asks of the size.
namespace {

struct sMinimum {
  uint32_t id;
  uint32_t bytes;
};
constexpr sMinimum kMinimumBytes[] = {
    {BUILDINFO, sizeof(sCPemvoCmdBuildInfo)},
    {SET_PEMVO_RPC_CHECK_CMD, sizeof(sCPemvoCmdRpcCheck)},
    {RPC_ENABLE, sizeof(sCPemvoCmdRpcEnable)},
    {FW_RUN_MODE, sizeof(sCPemvoCmdRunMode)},
    {SET_PEMVO_PMU_BASE, sizeof(sCPemvoCmdPmuBase)},
    {SET_PEMVO_PMU_BASE2, sizeof(sCPemvoCmdPmuBase2)},
    {CH_BUFFER_POOL_CONFIG_SET, sizeof(sCPemvoCmdProperty)},
    {CH_PROPERTY_WRITE, sizeof(sCPemvoCmdProperty)},
    {CH_PROPERTY_READ, sizeof(sCPemvoCmdProperty)},
    {RESOURCE_INFO_GET, sizeof(sCPemvoCmdResourceInfo)},
    {DSID_SET, sizeof(sCPemvoCmdDsid)},
    {MCACHE_SIZE_GET, sizeof(sCPemvoCmdMcacheSize)},
    {IPC_ENDPOINT_SET2, sizeof(sCPemvoCmdIpcEndpoint)},
    {IPC_ENDPOINT_UNSET2, sizeof(sCPemvoCmdIpcEndpoint)},
    {SET_DYNAMIC_POWERGATE, sizeof(sCPemvoCmdDynamicPowerGate)},
    {LOAD_PROGRAM, sizeof(sCPemvoCmdProgramLoad)},
    {UNLOAD_PROGRAM, sizeof(sCPemvoCmdCreateProcess)},
    {CREATE_PROCESS, sizeof(sCPemvoCmdCreateProcess)},
    {TERMINATE_PROCESS, sizeof(sCPemvoCmdCreateProcess)},
    {PROCEDURE_CALL, sCPemvoCmdProcedureCall::kFixedBytes},
    {LOAD_MEVIK, sizeof(sCPemvoCmdHeader) + sizeof(sCPemvoBufferDescriptor)},
    {UNLOAD_MEVIK, sizeof(sCPemvoCmdHeader) + sizeof(sCPemvoBufferDescriptor)},
    {PROGRAM_INTERFACE_VERSION_CHECK, sizeof(sCPemvoCmdVersionCheck)},
};

uint32_t MinimumBytes(uint32_t id) {
  const sMinimum* entry = std::ranges::find(kMinimumBytes, id, &sMinimum::id);
  return entry != std::end(kMinimumBytes) ? entry->bytes : sizeof(sCPemvoCmdHeader);
}

}  // namespace

const C::sCommand* CTensaController::CommandFind(uint32_t id) const {
  const sCommand* command = std::ranges::find(kCommands, id, &sCommand::id);
  return command != std::end(kCommands) ? command : nullptr;
}

int CTensaController::CmdProcessor(void* message, uint32_t insize, uint32_t* outsize) {
  if (std::max(insize, *outsize) < sizeof(sCPemvoCmdHeader)) {
    // Not even the header is the host's: it is neither read nor written, and the message goes
    // back with no answer in it.
    VRM_ERROR("a message of %u bytes, with room %u, has no header", insize, *outsize);
    *outsize = 0;
    const int rc = Post(message, 0);
    VRM_ASSERT_TEXT(rc == 0, "rc == 0");
    return 0;
  }
  auto& header = *static_cast<sCPemvoCmdHeader*>(message);
  current_ = {header.id, insize, *outsize, message, IspTimeCodeGet()};
  commandLog_[commandsReceived_ % kCommandLogEntries] = {header.id, 0};
  header.status = kStatusDone;
  ++commandsReceived_;
  *outsize = 0;  // every reply is sent here
  Print("[%s] CMD = %#04x [%s]\n", Name(), current_.id, CmdStringGet(current_.id));

  const sCommand* command = CommandFind(current_.id);
  if (command == nullptr) {
    Acknowledge();
    return 0;
  }
  const char* failed = nullptr;
  if (command->length.bytes != 0 && insize != command->length.bytes) {
    failed = command->length.condition;
  } else if (command->room.bytes != 0 && current_.room < command->room.bytes) {
    failed = command->room.condition;
  } else if (std::max(insize, current_.room) < MinimumBytes(current_.id)) {
    failed = "max(insize, *outsize) >= the bytes the command uses";
  }
  if (failed != nullptr) {
    VRM_ERROR("ASSERT: %s", failed);
    VRM_ERROR("%s: length %u, room %u refused", CmdStringGet(current_.id), insize, current_.room);
    header.status = kStatusFailed;
    Acknowledge();
    return 0;
  }
  (this->*command->handler)();
  // Some handlers answer by themselves, when they refuse or through the state machine.
  if (current_.message != nullptr) {
    Reply(command->reply, command->replyLength);
  }
  return 0;
}

void CTensaController::Reply(eReply kind, uint32_t length) {
  switch (kind) {
    case kAck:
      Acknowledge();
      break;
    case kFixed: {
      const int rc = Post(current_.message, length);
      VRM_ASSERT_TEXT(rc == 0, "rc == 0");
      current_.message = nullptr;
      break;
    }
    case kMachine:  // the callback answers
    case kNoReply:
      break;
  }
}

void CTensaController::Acknowledge() {
  Print("[%s]  CMD = %#04x [%s] ack %d\n", Name(), current_.id, CmdStringGet(current_.id),
        Status());
  const int rcLocal = Post(current_.message, current_.room);
  VRM_ASSERT_TEXT(rcLocal == 0, "rcLocal == 0");
  current_.message = nullptr;
}

void CTensaController::Refuse(uint16_t status, const char* reason) {
  VRM_ERROR("%s refused: %s", CmdStringGet(current_.id), reason);
  Status() = status;
  Acknowledge();
}

void CTensaController::PostEvent(eMainEvent event) {
  if (vrm::CFSM::PostCallback(fsm_, event, CmdQuickCallback) < 0) {
    Refuse(kStatusFailed, "the state machine is full");
  }
}

void CTensaController::CmdQuickCallback(void* controller, int result) {
  auto& self = *static_cast<CTensaController*>(controller);
  if (self.current_.message == nullptr) {
    return;  // an internal command's transition
  }
  if (result == vrm::CFSM::kNoTransition) {
    self.Status() = kStatusNotAccepted;
  } else if (result != vrm::CFSM::kDone) {
    self.Status() = kStatusFailed;
  }
  self.Acknowledge();
}

void CTensaController::CmdStart() {
  TracePoint(0, 1);
  if (profiler_ != nullptr) {
    profiler_->Profiling("CPEMVO_CMD_START");
  }
  isProgramLoaded = false;
  PostEvent(kEventStart);
  TracePoint(0, 2);
  if (profiler_ != nullptr) {
    profiler_->Profiling("START PROCESSED");
    profiler_->Show();
    profiler_->ProfilingEnd();
  }
}

void CTensaController::CmdStop() {
  if (!IdleCheck()) {
    Refuse(kStatusFailed, "endpoint 0 is not idle");
    return;
  }
  PostEvent(kEventStop);
}

void CTensaController::CmdReset() { PostEvent(kEventReset); }

void CTensaController::CmdConfigGet() {
  auto& reply = Message<sCPemvoCmdConfigGet>();
  reply.timestampFrequencyHz = IspTimestampFrequency() * 1000000;
  reply.streams = static_cast<uint32_t>(streamCount_);
}

void CTensaController::CmdPrintEnable() {
  auto& record = Message<sCPemvoCmdPrintEnable>();
  const bool previous = printEnable_;
  printEnable_ = record.enable != 0;
  if (previous || printEnable_) {
    vrm::CLogger::Print("[%s] CMD = %#04x [%s] %d\n", Name(), current_.id,
                        CmdStringGet(current_.id), printEnable_ ? 1 : 0);
  }
  record.enable = previous ? 1 : 0;
}

void CTensaController::CmdBuildInfo() {
  auto& reply = Message<sCPemvoCmdBuildInfo>();
  constexpr uint32_t kSize = sCPemvoCmdBuildInfo::kFieldSize;
  vrm::TextCopy(reply.environmentName, kSize, vrm::CEnvironment::instance->Name());
  reply.environmentName[kSize - 1] = 0;
  vrm::CEnvironment::LinkTime(reply.linkTime, kSize);
  vrm::CEnvironment::Release(reply.release, kSize);
  vrm::CEnvironment::ToolChainName(reply.toolChainName, kSize);
  vrm::CEnvironment::ToolChainVersion(reply.toolChainVersion, kSize);
}

void CTensaController::CmdTimeProfile() {
  if (profiler_ == nullptr) {
    return;
  }
  if (current_.id == TIMEPROFILE_START) {
    profiler_->ProfilingBegin();
    return;
  }
  profiler_->ProfilingEnd();
  if (current_.id == TIMEPROFILE_SHOW) {
    profiler_->Show();
  }
}

void CTensaController::CmdRunMode() {
  Print("[%s]  CMD = %#04x [%s] : MODE = 0x%x\n", Name(), current_.id, CmdStringGet(current_.id),
        Message<sCPemvoCmdRunMode>().mode);
}

// The trace ring lies in the host's memory, which the shutdown unmaps: the kernel stops writing it
// first, and its blocks go back to the host.
void CTensaController::CmdPowerDown() {
  delete traceEvents_;
  traceEvents_ = nullptr;
  vrm::CEnvironment::instance->Shutdown();
}

void CTensaController::CmdSetPmuBase() {
  uint64_t base = 0;
  if (current_.id == SET_PEMVO_PMU_BASE) {
    base = Message<sCPemvoCmdPmuBase>().base;
    Print("PMU base is 0x%x\n", static_cast<uint32_t>(base));
  } else {
    base = Message<sCPemvoCmdPmuBase2>().base;
    Print("PMU base is 0x%llx\n", static_cast<unsigned long long>(base));
  }
  if (side_.power == nullptr) {
    Refuse(kStatusFailed, "__null != pPC");
    return;
  }
  // The service writes its registers at once: a base outside the block that holds the engine's
  // neighbours would stop the firmware.
  if (base != 0 && !base::FitsWithin(base - board::kEngineNeighbours.base, kPmuRegisterBytes,
                                     board::kEngineNeighbours.size)) {
    Refuse(kStatusFailed, "the PMU base lies outside the engine's register space");
    return;
  }
  side_.power->SetPMUBaseAddress(base);
  if (side_.engine != nullptr) {
    side_.engine->powerDownTensa();
  }
}

void CTensaController::CmdRpcCheck() {
  Print("RPC Id is 0x%x\n", Message<sCPemvoCmdRpcCheck>().id);
  // The host must be free to serve the test's files: answer first.
  Acknowledge();
  if (!CDebugUtilityRPCTest()) {
    VRM_LOG_ERROR("the back channel's self-test failed");
  }
}

void CTensaController::CmdRpcEnable() {
  Print("[%s] CMD = %#04x [%s] [0x%llx]\n", Name(), current_.id, CmdStringGet(current_.id),
        static_cast<unsigned long long>(Message<sCPemvoCmdRpcEnable>().value));
}

void CTensaController::CmdPlatformInfo() {
  const auto& record = Message<sCPemvoCmdPlatformInfo>();
  Print(" PlatForm ID = %#08x, rev %04x\n", record.platformId, record.revision);
}

void CTensaController::CmdPowerDevice() {
  Print("[%s]  CMD = %#04x [%s] : Device Power=0x%x\n", Name(), current_.id,
        CmdStringGet(current_.id), Message<sCPemvoCmdPowerSupplyControl>().devicePower);
}

void CTensaController::CmdPropertyWrite() {
  const auto& record = Message<sCPemvoCmdProperty>();
  Print("[%s]  CMD = %#04x [%s] : property = 0x%x value = 0x%x\n", Name(), current_.id,
        CmdStringGet(current_.id), record.property, record.value);
  PropertyRoute(record.property, record.value);
}

void CTensaController::CmdPropertyRead() {
  const auto& record = Message<sCPemvoCmdProperty>();
  Print("[%s]  CMD = %#04x [%s] : property = 0x%x value = 0x%x\n", Name(), current_.id,
        CmdStringGet(current_.id), record.property, record.value);
}

void CTensaController::CmdResourceInfo() {
  auto& reply = Message<sCPemvoCmdResourceInfo>();
  reply.maxPrograms = kMaxPrograms;
  reply.maxProcesses = kMaxProcesses;
  reply.maxCallsPerProcess = kMaxCallsPerProcess;
  reply.maxRequestsPerPriority = kMaxRequestsPerPriority;
  reply.maxProcessesPerProgram = kMaxProcessesPerProgram;
  Print(
      "resource_info_get: maxProgram=%d, maxProcess=%d, maxProcPerProg=%d, maxCallPerProcess=%d, "
      "maxRequestPerPriority=%d\n",
      reply.maxPrograms, reply.maxProcesses, reply.maxProcessesPerProgram, reply.maxCallsPerProcess,
      reply.maxRequestsPerPriority);
}

void CTensaController::CmdStatsBufferSize() {
  uint32_t programId = 0;
  uint32_t events = kInvalidId;
  const bool full = current_.length == sizeof(sCPemvoCmdStatsBufferSize) &&
                    current_.room >= sizeof(sCPemvoCmdStatsBufferSize);
  const bool first = current_.length == sizeof(sCPemvoCmdStatsBufferSizeV0) &&
                     current_.room >= sizeof(sCPemvoCmdStatsBufferSizeV0);
  if (full) {
    const auto& record = Message<sCPemvoCmdStatsBufferSize>();
    programId = record.programId;
    if ((record.flags & sCPemvoCmdStatsBufferSize::kDebugEventsValid) != 0) {
      events = static_cast<uint32_t>(record.debugEvents);
    }
  } else if (first) {
    programId = Message<sCPemvoCmdStatsBufferSizeV0>().programId;
  } else {
    Print("Invalid command size CPEMVO_CMD_STATS_BUFFER_SIZE_GET %zu",
          static_cast<size_t>(current_.length));
    Refuse(kStatusFailed, "size");
    return;
  }
  if (side_.programs == nullptr) {
    Refuse(kStatusFailed, "no program manager");
    return;
  }
  const uint32_t size = side_.programs->statsBufferSizeGet(programId, events);
  // Both forms keep the size at offset 12.
  Message<sCPemvoCmdStatsBufferSizeV0>().size = size;
  // The first form carries no event counts.
  const uint64_t logEvents = full ? Message<sCPemvoCmdStatsBufferSize>().logEvents : 0;
  const uint64_t debugEvents = full ? Message<sCPemvoCmdStatsBufferSize>().debugEvents : 0;
  Print("stats_buffer_size[%d]: %d validCount %d logEvents %llu dbgEvents %llu\n", programId, size,
        events, static_cast<unsigned long long>(logEvents),
        static_cast<unsigned long long>(debugEvents));
  if (size == 0) {
    Status() = kStatusFailed;
  }
}

void CTensaController::CmdSuspend() {
  if (!IdleCheck()) {
    Refuse(kStatusFailed, "endpoint 0 is not idle");
    return;
  }
  vrm::CEnvironment::instance->Suspend();
}

void CTensaController::CmdDsidSet() {
  if (isProgramLoaded) {
    Refuse(kStatusFailed, "!isProgramLoaded");
    return;
  }
  const uint32_t dsid = Message<sCPemvoCmdDsid>().dsid;
  if (side_.engine == nullptr) {
    Refuse(kStatusFailed, "no engine");
    return;
  }
  side_.engine->updateDSID(dsid);
  Print("[%s] CMD = %#04x [%s], dsid=%d\n", Name(), current_.id, CmdStringGet(current_.id), dsid);
}

void CTensaController::CmdMcacheSize() { Message<sCPemvoCmdMcacheSize>().size = kMcacheSize; }

// The secure mode has no service in this generation: refused, instead of stopping the firmware.
void CTensaController::CmdSecureMode() { Refuse(kStatusFailed, "secure mode is not supported"); }

// Only the second form of the endpoint commands sets irisk's endpoint; the first is refused rather
// than acknowledged for an endpoint that nothing opened.
void CTensaController::CmdEndpointV1() {
  Refuse(kStatusFailed, "not supported: the endpoint is set by IPC_ENDPOINT_SET2 and _UNSET2");
}

void CTensaController::CmdDynamicPowerGate() {
  const uint8_t enable = Message<sCPemvoCmdDynamicPowerGate>().enable;
  if (side_.engine != nullptr) {
    side_.engine->SetDynamicPowerGating(enable != 0);
  }
  Print("[%s] CMD = %#04x [%s], enable=%d\n", Name(), current_.id, CmdStringGet(current_.id),
        enable);
}

void CTensaController::CmdVersionCheck() {
  auto& record = Message<sCPemvoCmdVersionCheck>();
  Print("expected version major=0x%x, minor=0x%x\n", record.expectedMajor, record.expectedMinor);
  Print("real version major=0x%x, size=0x%x\n", kProgramInterfaceMajor, kProgramInterfaceMinor);
  if (record.expectedMajor != kProgramInterfaceMajor) {
    Refuse(kStatusFailed, "pCmd->expected_ver.major == 0x0003");
    return;
  }
  if (record.expectedMinor != kProgramInterfaceMinor) {
    vrm::CLogger::Print(
        "Warning: TENSA program interface minor version mismatch between driver (0x%x) and "
        "firmware (0x%x)\n",
        record.expectedMinor, kProgramInterfaceMinor);
  }
  record.firmwareMajor = kProgramInterfaceMajor;
  record.flags |= sCPemvoCmdVersionCheck::kCompatible;
}

bool CTensaController::IdleCheck() {
  if (mediaBus_ != nullptr) {
    uint32_t state = 0;
    if (mediaBus_->GetEndPointState(0, &state) != 0) {
      VRM_LOG_ERROR("pDMBus failed to get its EndPoint status");
      return false;
    }
    if (state != 0) {
      VRM_LOG_ERROR("Wrong DMBUS EndPoint Status");
      return false;
    }
  }
  if (side_.calls != nullptr) {
    side_.calls->flushRequest();
  }
  if (side_.engine != nullptr) {
    side_.engine->WaitAllIdle();
  }
  if (side_.programs != nullptr) {
    uint32_t programs = 0;
    uint32_t processes = 0;
    side_.programs->Counts(&programs, &processes);
    const uint32_t held = side_.server != nullptr ? side_.server->ProgramCount() : 0;
    const uint32_t running = side_.server != nullptr ? side_.server->ProcessCount() : 0;
    if (programs != held) {
      VRM_WARNING("%d programs are NOT unloaded!", programs - held);
    }
    if (processes != running) {
      VRM_WARNING("%d processes are NOT terminated!", processes - running);
    }
  }
  return true;
}

}  // namespace tensa

namespace tensa {

void CTensaController::CmdTraceEnable() {
  const uint32_t flags = Message<sCPemvoCmdTraceEnable>().flags;
  Print("[%s] CMD = %#04x [%s] flags 0x%x \n", Name(), current_.id, CmdStringGet(current_.id),
        flags);
  rpc_->PropertyWrite(0x1602, flags);
}

}  // namespace tensa
