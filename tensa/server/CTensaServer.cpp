/*
 * Serves the built-in networks: it takes the controller's commands on its own task and keeps one
 * program and one process per network. The public calls pack an sCommand and pass it through Send,
 * and CmdProcessor picks the handler and writes the result back into the same command. MevikLoaded
 * and programSetupDone enforce the order: a load is refused while programs are set up, and an
 * unload until they are unset. The tables progIn and progProcInfo share the built-in network id as
 * index, and a network counts as present only while its valid field is set.
 */
#include "tensa/server/CTensaServer.h"

#include <cstdarg>
#include <cstring>

#include "base/address.h"
#include "platform/mediabus/CDMediaBusManager.h"
#include "tensa/debug/CTraceBuffer.h"
#include "tensa/program/CTensaProgramManager.h"
#include "tensa/program/invariant.h"
#include "tensa/rpc/CRPCClient.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/io/CPipe.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace tensa {

namespace {

// TracePost2Host tests this as a bit number, so the server's points reach the host only while bit
// 3 (0x8) of its trace mask is set.
constexpr uint32_t kTraceCategory = 3;
constexpr uint32_t kEndpoint = 0;
constexpr uint32_t kSap = 0;

// Indexed by network id, so the order matters: id 4 is "jolvek_ssd". Id 1 has no name, and readers
// must cope with null.
constexpr const char* kNetworkNames[TENSA_NET_TOT] = {
    "yq352_fd",     nullptr,         "yq352_ad",         "yq352_lo",
    "jolvek_ssd",   "jolvek_trk_ex", "jolvek_trk_xcorr", "jolvek_attr",
    "yq352_od",     "rerove2_ssd",   "rerove2_trk_ex",   "rerove2_trk_xcorr",
    "rerove2_attr", "rerove2_sal",
};

// Makes a pool with a single buffer size, aligned to 64 bytes. The server owns the result and
// deletes it in its destructor.
vrm::CBufferPoolStatic* MakePool(const char* name, vrm::CObject* parent) {
  const uint64_t sizes[] = {CTensaServer::maxCmdBufSize};
  const uint64_t alignments[] = {64};
  return new vrm::CBufferPoolStatic(name, parent, CTensaServer::kPoolBuffers, 1, sizes, alignments);
}

}  // namespace

// Null means either an id out of range or a network without a name, such as id 1.
const char* BuiltInNetworkName(uint32_t id) {
  return id < TENSA_NET_TOT ? kNetworkNames[id] : nullptr;
}

// There may be one server at a time. The instance pointer is set near the end, when the pools,
// pipes and tables are ready for whoever finds the server through it.
CTensaServer::CTensaServer(const char* name, vrm::CObject* parent, int priority,
                           CTensaProgramManagerInterface* programs)
    : CFilter(name, parent, priority, 2, 0, 0), programs_(programs) {
  VRM_ASSERT_TEXT(instance == nullptr, "__null == instance");
  VRM_ASSERT_TEXT(programs_ != nullptr, "__null != pProgramManager");
  TracePost(0);
  // The start-up makes it and the controller's task commands it.
  ShowCmdSendWarnMsg(false);
  Spawn(kStackSize);
  Setup();
  callParaPool_ = MakePool("CTensaServerCallParaPool", this);
  cmdPool_ = MakePool("CTensaServerCmdPool", this);
  pipe_ = new vrm::CPipe("CTensaServerPipe", this, kPipeDepth);
  pipeCb_ = new vrm::CPipe("CTensaServerPipeCb", this, kPipeDepth);
  BindInput(0, pipe_);
  BindInput(1, pipeCb_);
  ClearTables();
  instance = this;
  Trace("%s: Created! (%p)", Name(), static_cast<void*>(this));
}

// Takes things down in dependency order: the bus callback, which holds this object's address, goes
// first, then the inputs, the programs, and last the pools and pipes.
CTensaServer::~CTensaServer() {
  VRM_ASSERT_TEXT(instance == this, "instance");
  TracePost(1);
  Stop();
  // The bus manager may already be gone, in which case there is nothing to unregister from.
  if (sapRegistered && vrm::CDMediaBusManager::instance != nullptr) {
    vrm::CDMediaBusManager::instance->UnRegSAP(kEndpoint, kSap);
    sapRegistered = false;
  }
  // The inputs are unbound before the pipes behind them are deleted below.
  BindInput(0, nullptr);
  BindInput(1, nullptr);
  CmdTaskDie();
  for (uint32_t d = 0; d < TENSA_NET_TOT; ++d) {
    // Programs are still valid here if the controller never sent the unset-up command.
    if (progProcInfo[d].valid != 0) {
      DeleteProgram(d);
    }
  }
  delete callParaPool_;
  delete cmdPool_;
  delete pipe_;
  delete pipeCb_;
  programSetupDone = false;
  MevikLoaded = false;
  MevikBuf = {};
  ClearTables();
  instance = nullptr;
}

// Without a client the point is dropped, so the server can run before the client exists and after
// it is gone.
void CTensaServer::TracePost(uint32_t code, uint32_t a, uint32_t b, uint32_t c) const {
  if (CRPCClient::instance != nullptr) {
    CRPCClient::instance->TracePost2Host(kTraceCategory, code, a, b, c);
  }
}

void CTensaServer::Trace(const char* format, ...) const {
  if ((DbgLevel() & kTraceToBuffer) == 0 || CTraceBuffer::instance == nullptr) {
    return;
  }
  va_list arguments;
  va_start(arguments, format);
  CTraceBuffer::instance->addItemV(DbgLevel(), format, arguments);
  va_end(arguments);
}

// The controller's commands.

int CTensaServer::Send(eCommand type, sCommand* command) {
  // The callers pass a zeroed command, and zero means success. Without this preset, a command
  // whose result was never written would pass as done.
  command->result = kInvalidId;
  if (CmdCall(type, command) != 0) {
    return -1;
  }
  return command->result == 0 ? 0 : -1;
}

int CTensaServer::MevikLoad(const sCPemvoBufferDescriptor& package) {
  sCommand command{};
  // The descriptor is laid over the command from the property field onwards; CmdMevikLoad and
  // CmdMevikUnload read it back from the same place.
  std::memcpy(&command.property, &package, sizeof package);
  return Send(kMevikLoad, &command);
}

int CTensaServer::MevikUnload(const sCPemvoBufferDescriptor& package) {
  sCommand command{};
  std::memcpy(&command.property, &package, sizeof package);
  return Send(kMevikUnload, &command);
}

int CTensaServer::ProgramSetup() {
  sCommand command{};
  return Send(kProgramSetup, &command);
}

int CTensaServer::ProgramUnsetup() {
  sCommand command{};
  return Send(kProgramUnsetup, &command);
}

int CTensaServer::PropertyWrite(uint32_t property, uint32_t value) {
  sCommand command{};
  command.property = property;
  command.value = value;
  return Send(kPropertyWrite, &command);
}

// Runs one command and stores its result in the command itself. Length is the size handed in, and
// room is the space for the answer; a null or short command keeps the result -1.
int CTensaServer::CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) {
  auto* command = static_cast<sCommand*>(arguments);
  int result = -1;
  if (command == nullptr || length < sizeof(sCommand)) {
    Violated("pCmd");
  } else {
    switch (type) {
      case kPropertyWrite:
      case kPropertyRead:
        vrm::CLogger::Print("CTensaServer Property Operation(%s): id %d \n",
                            type == kPropertyWrite ? "W" : "R", command->property);
        // Writing 1 to kDumpProperty is the only property operation with an effect. The others are
        // printed and still succeed.
        if (type == kPropertyWrite && command->property == kDumpProperty && command->value == 1) {
          DumpMevik();
        }
        result = 0;
        break;
      case kProgramSetup:
        result = CmdProgramSetup();
        break;
      case kProgramUnsetup:
        result = CmdProgramUnsetup();
        break;
      case kMevikLoad:
        result = CmdMevikLoad(command, length);
        break;
      case kMevikUnload:
        result = CmdMevikUnload(command, length);
        break;
      default:
        vrm::CLogger::Print("Got an unknown Command\n");
        // Returns without touching the command, so the value that Send preset stays in place.
        return -1;
    }
  }
  // A result of -1 is stored as 0xFFFFFFFF, which Send reads as a failure because it is not zero.
  if (command != nullptr && room >= sizeof(uint32_t)) {
    command->result = static_cast<uint32_t>(result);
  }
  return result;
}

// Only keeps the descriptor of the package; no program is made until CmdProgramSetup. A second
// load is refused until the first package has been unloaded.
int CTensaServer::CmdMevikLoad(const sCommand* pCmd, uint64_t insize) {
  Trace("CmdMevikLoad starting %d", MevikLoaded);
  if (insize != sizeof(sCommand) && Violated("insize == sizeof(CTensaServerCmdMevikLoad)")) {
    return -1;
  }
  if (MevikLoaded) {
    vrm::CLogger::Print("Mevik has been loaded. reload is not allowed\n");
    return -1;
  }
  if (programSetupDone && Violated("!programSetupDone")) {
    return -1;
  }
  MevikLoaded = true;
  std::memcpy(&MevikBuf, &pCmd->property, sizeof MevikBuf);
  return 0;
}

int CTensaServer::CmdMevikUnload(const sCommand* pCmd, uint64_t insize) {
  Trace("CmdMevikUnload starting %d", MevikLoaded);
  if (insize != sizeof(sCommand) && Violated("insize == sizeof(CTensaServerCmdMevikLoad)")) {
    return -1;
  }
  if (!MevikLoaded) {
    vrm::CLogger::Print(
        "Mevik is not loaded. Should not call unload Mevik here.Please check the caller\n");
    return -1;
  }
  // Programs made from the package must be deleted through CmdProgramUnsetup before it can go.
  if (programSetupDone) {
    vrm::CLogger::Print("Mevik unload is not allowed after program setup done\n");
    return -1;
  }
  sCPemvoBufferDescriptor given;
  std::memcpy(&given, &pCmd->property, sizeof given);
  // The caller must name the very package that was loaded. After a load of 0x200 bytes, an unload
  // giving 0x100 is refused and the package stays loaded.
  if (given.buffer != MevikBuf.buffer || given.size != MevikBuf.size) {
    vrm::CLogger::Print(
        "Mevik unload MevikBuf(buffer 0x%llx, size 0x%llx) is different to the pCmd (buffer "
        "0x%llx, size 0x%llx)\n",
        static_cast<unsigned long long>(MevikBuf.buffer),
        static_cast<unsigned long long>(MevikBuf.size),
        static_cast<unsigned long long>(given.buffer), static_cast<unsigned long long>(given.size));
    return -1;
  }
  MevikLoaded = false;
  MevikBuf = {};
  return 0;
}

// Zeroing clears the valid fields, but the program ids need kInvalidId, the value that
// CreateProgram and DeleteProgram test for.
void CTensaServer::ClearTables() {
  std::memset(progIn, 0, sizeof progIn);
  std::memset(progProcInfo, 0, sizeof progProcInfo);
  std::memset(procedureCallCmds, 0, sizeof procedureCallCmds);
  std::memset(procedureCallCmdsNum, 0, sizeof procedureCallCmdsNum);
  for (uint32_t d = 0; d < TENSA_NET_TOT; ++d) {
    progIn[d].programId = kInvalidId;
    progProcInfo[d].progId = kInvalidId;
  }
}

// After a failed walk the flag is set as well, so another set-up is refused until
// CmdProgramUnsetup has run.
int CTensaServer::CmdProgramSetup() {
  Trace("CmdProgramSetup starting %d", programSetupDone);
  if (programSetupDone && Violated("!programSetupDone")) {
    return -1;
  }
  ClearTables();
  const int result = WalkMevik(true);
  // A package that fails part-way still counts as set up, so that unset-up deletes the programs
  // made before the fault.
  programSetupDone = true;
  return result;
}

int CTensaServer::CmdProgramUnsetup() {
  Trace("CmdProgramUnsetup starting %d", programSetupDone);
  if (!programSetupDone && Violated("true == programSetupDone")) {
    return -1;
  }
  int result = 0;
  for (uint32_t d = 0; d < TENSA_NET_TOT; ++d) {
    // One failed deletion does not stop the loop: the other networks are still deleted, and the
    // failure shows in the result.
    if (progProcInfo[d].valid != 0 && DeleteProgram(d) != 0) {
      result = -1;
    }
  }
  ClearTables();
  programSetupDone = false;
  return result;
}

// Adds the program described in progIn and gives it one process. The progIn entry must be filled
// beforehand; on failure, the table entries go back to the state that ClearTables leaves.
int CTensaServer::CreateProgram(uint32_t builtinProgramId) {
  if (builtinProgramId >= TENSA_NET_TOT &&
      Violated("builtinProgramId < maxProgramServerSupported")) {
    return -1;
  }
  TracePost(12, builtinProgramId);
  sProgProcInfo& info = progProcInfo[builtinProgramId];
  if (info.valid != 0 && Violated("!progProcInfo[builtinProgramId].valid")) {
    return -1;
  }
  info.progId = programs_->AddProgram(&progIn[builtinProgramId]);
  // Violated reports the broken condition, and its return value decides whether the call ends
  // here. The other checks of this form work the same way.
  if (info.progId == kInvalidId &&
      Violated("progProcInfo[builtinProgramId].progId != ECPemvoCmdId_Invalid")) {
    progIn[builtinProgramId].programId = kInvalidId;
    return -1;
  }
  progIn[builtinProgramId].programId = info.progId;
  ++programCount_;
  info.procId = programs_->CreateProcess(info.progId, nullptr);
  if (info.procId == kInvalidId) {
    Violated("progProcInfo[builtinProgramId].procId != -1");
    // The program alone is of no use to the client: it goes again.
    programs_->DeleteProgram(info.progId);
    --programCount_;
    info = {kInvalidId, 0, 0};
    progIn[builtinProgramId].programId = kInvalidId;
    return -1;
  }
  // Set only when both the program and its process exist, so loops that test valid never meet a
  // half-made pair.
  info.valid = 1;
  ++processCount_;
  TracePost(13, builtinProgramId, info.progId, info.procId);
  return 0;
}

int CTensaServer::DeleteProgram(uint32_t builtinProgramId) {
  if (builtinProgramId >= TENSA_NET_TOT &&
      Violated("builtinProgramId < maxProgramServerSupported")) {
    return -1;
  }
  sProgProcInfo& info = progProcInfo[builtinProgramId];
  if (info.valid == 0 && Violated("progProcInfo[builtinProgramId].valid")) {
    return -1;
  }
  TracePost(14, builtinProgramId, info.progId, info.procId);
  if ((info.progId == kInvalidId && Violated("progProcInfo[i].progId != ECPemvoCmdId_Invalid")) ||
      (info.procId == kInvalidId && Violated("progProcInfo[i].procId != -1"))) {
    return -1;
  }
  // The process belongs to the program, so it is ended first, while the program id is still valid.
  programs_->TerminateProcess(info.progId, info.procId);
  --processCount_;
  info.procId = kInvalidId;
  programs_->DeleteProgram(info.progId);
  --programCount_;
  info.progId = kInvalidId;
  // With valid cleared, a second deletion of the same network is caught by the check at the top.
  info.valid = 0;
  TracePost(15, builtinProgramId);
  return 0;
}

void CTensaServer::RegSapService() {
  vrm::CDMediaBusManager* bus = vrm::CDMediaBusManager::instance;
  if ((bus == nullptr && Violated("__null != CDMediaBusManager::Instance()")) ||
      (sapRegistered && Violated("!sapRegistered"))) {
    return;
  }
  // The flag is set only on success, so a failed registration can be tried again and the
  // destructor unregisters only what was registered.
  if (bus->RegSAP(kEndpoint, kSap, SubPacketCallback, this) == 0) {
    sapRegistered = true;
  }
}

void CTensaServer::ProgramInfo() {
  for (uint32_t d = 0; d < TENSA_NET_TOT; ++d) {
    if (progProcInfo[d].valid != 0) {
      // Id 1 has no name, and printing a null string with %s is undefined, hence the substitute
      // text.
      const char* name = BuiltInNetworkName(d);
      vrm::CLogger::Print("net: %16s, compiler 0x%x\n", name != nullptr ? name : "(null)",
                          compilerVer[d]);
    }
  }
}

void CTensaServer::Info() const {
  CFilter::Info();
  InfoPrint("  total request GetDescription = %d\n", static_cast<int>(counters_[kDescriptions]));
  InfoPrint("  total request LoadProgram = %d\n", static_cast<int>(counters_[kLoads]));
  InfoPrint("  total request UnloadProgram = %d\n", static_cast<int>(counters_[kUnloads]));
  InfoPrint("  total request CallProc = %d\n", static_cast<int>(counters_[kCallsIssued]));
  InfoPrint("  total process CallProc = %d\n", static_cast<int>(counters_[kCallsDone]));
  InfoPrint("  total refused on arrival = %d\n", static_cast<int>(counters_[kRefused]));
}

}  // namespace tensa
