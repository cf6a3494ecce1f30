// The commands that reach the program side: programs, processes and calls, the package of
// built-in networks and the endpoint of irisk's neural-engine client; and the property router.

#include "base/address.h"
#include "base/bits.h"
#include "platform/mediabus/CDMediaBusManager.h"
#include "tensa/abi/program.h"
#include "tensa/board.h"
#include "tensa/controller/CTensaController.h"
#include "tensa/engine/CTensaDebugEventsManager.h"
#include "tensa/engine/CTensaEngineExeLoop.h"
#include "tensa/power/CPowerControlService.h"
#include "tensa/program/CTensaCallManagerInterface.h"
#include "tensa/program/CTensaProgramManager.h"
#include "tensa/rpc/CRPCClient.h"
#include "tensa/server/CTensaServerInterface.h"
#include "ulmex/kernel/scheduler.h"
#include "vrm/log/report.h"
#include "vrm/mmu/CMMU.h"

namespace tensa {
namespace {

// What the media bus needs for the endpoint of irisk's client: its read interrupt, and the
// register and value that acknowledge it.
constexpr int kMediaBusReadInterrupt = 104;
constexpr uint64_t kMediaBusAcknowledgeRegister = 0x26B40098C;
constexpr uint32_t kMediaBusAcknowledgeValue = 256;
/// What the media bus adds to the doorbell's address.
constexpr uint64_t kPeerWindowBits = 0xF0000000;

constexpr uint32_t kLowestCallPriority = 2;
constexpr uint32_t kHighestCallPriority = 7;

}  // namespace

void CTensaController::CmdProgram() {
  if (dummyResponse_) {
    Print("[%s] CMD = %#04x [%s] : Dummy return success\n", Name(), current_.id,
          CmdStringGet(current_.id));
    Status() = kStatusNotAccepted;
    return;
  }
  if (side_.programs == nullptr) {
    Refuse(kStatusFailed, "this image has no program manager");
    return;
  }
  if (current_.id == PROCEDURE_CALL && side_.calls == nullptr) {
    Refuse(kStatusFailed, "this image has no call manager");
    return;
  }
  switch (current_.id) {
    case LOAD_PROGRAM:
      LoadProgram();
      break;
    case UNLOAD_PROGRAM:
      UnloadProgram();
      break;
    case CREATE_PROCESS:
      CreateProcess();
      break;
    case TERMINATE_PROCESS:
      TerminateProcess();
      break;
    default:
      ProcedureCall();
      break;
  }
}

void CTensaController::LoadProgram() {
  auto& record = Message<sCPemvoCmdProgramLoad>();
  TracePoint(1, 0, record.programId);
  static constexpr const char* kLabels[sCPemvoCmdProgramLoad::kSections] = {
      "generic buf",    "kernel buf", "Descriptor buf", "operation buf", "procedure buf",
      "kernelProp buf", "tdProp buf", "opDbg buf",      "proc buf"};
  for (uint32_t i = 0; i < sCPemvoCmdProgramLoad::kSections; ++i) {
    const sCPemvoBufferDescriptor& section = record.Sections()[i];
    Print("%s: 0x%llx size 0x%llx\n", kLabels[i], static_cast<unsigned long long>(section.buffer),
          static_cast<unsigned long long>(section.size));
  }
  isProgramLoaded = true;
  record.programId = side_.programs->AddProgram(&record);
  Print("[%s]  CMD = %#04x [%s] : ProgramId = %d\n", Name(), current_.id, CmdStringGet(current_.id),
        record.programId);
  TracePoint(1, 1, record.programId);
  if (record.programId == kInvalidId) {
    vrm::CLogger::Print("program Id is invalid, load_program failed\n");
    Status() = kStatusFailed;
  }
}

void CTensaController::UnloadProgram() {
  const auto& record = Message<sCPemvoCmdCreateProcess>();
  TracePoint(1, 2, record.programId);
  Print("[%s] CMD = %#04x [%s] : ProgramId = %d\n", Name(), current_.id, CmdStringGet(current_.id),
        record.programId);
  if (record.programId != kInvalidId && side_.programs->DeleteProgram(record.programId) != 0) {
    Status() = kStatusFailed;
  }
  TracePoint(1, 3, record.programId);
}

void CTensaController::CreateProcess() {
  auto& record = Message<sCPemvoCmdCreateProcess>();
  TracePoint(1, 4, record.programId);
  if (record.programId == kInvalidId) {
    Refuse(kStatusFailed, "pCmd->programId != (0xFFFFFFFF)");
    return;
  }
  const uint32_t process = side_.programs->CreateProcess(record.programId, &record);
  if (process == kInvalidId) {
    vrm::CLogger::Print("create_process failed\n");
    Status() = kStatusFailed;
    return;
  }
  record.processId = process;
  TracePoint(1, 5, record.programId, process);
}

void CTensaController::TerminateProcess() {
  const auto& record = Message<sCPemvoCmdTerminateProcess>();
  TracePoint(1, 6, record.programId, record.processId);
  Print("[%s]  CMD = %#04x [%s] : ProgramId = %d Process = %d \n", Name(), current_.id,
        CmdStringGet(current_.id), record.programId, record.processId);
  if (record.programId == kInvalidId) {
    Refuse(kStatusFailed, "pCmd->programId != ECPemvoCmdId_Invalid");
    return;
  }
  if (side_.calls != nullptr) {
    side_.calls->flushRequest();
  }
  if (side_.programs->TerminateProcess(record.programId, record.processId) != 0) {
    Status() = kStatusFailed;
  }
  TracePoint(1, 7, record.programId, record.processId);
}

void CTensaController::ProcedureCall() {
  const auto& call = Message<sCPemvoCmdProcedureCall>();
  TracePoint(1, 8, call.programId, call.processId, base::High32(call.userData),
             base::Low32(call.userData));
  Print("[%s]  CMD = %#04x [%s] : ProgramId = %d ProcessId = %d, Procedure = %d\n", Name(),
        current_.id, CmdStringGet(current_.id), call.programId, call.processId, call.procedureId);
  Print("\tBufs = %d Priority = %d uuid = %llx\n", call.nbfOfbuffers, call.priority,
        static_cast<unsigned long long>(call.userData));
  // The record's buffers are read up to its count: hold that to the record and to the message.
  const uint32_t extent = std::max(current_.length, current_.room);
  if (call.nbfOfbuffers > sCPemvoCmdProcedureCall::kMaxBuffers ||
      sCPemvoCmdProcedureCall::UsedBytes(call.nbfOfbuffers) > extent) {
    Refuse(kStatusFailed, "the call's buffers exceed its message");
    return;
  }
  for (uint32_t i = 0; i < call.nbfOfbuffers; ++i) {
    Print("buf[%ld]=0x%x, size=0x%x, type=%d\n", static_cast<long>(i),
          static_cast<uint32_t>(call.buffers[i].buffer),
          static_cast<uint32_t>(call.buffers[i].size), call.buffers[i].type);
  }
  if (call.priority < kLowestCallPriority || call.priority > kHighestCallPriority) {
    Refuse(kStatusFailed, "(pCmd->priority >= 2)&&(pCmd->priority <= 7)");
    return;
  }
  if (side_.calls->SendCall(&call, nullptr, nullptr, nullptr) != 0) {
    Refuse(kStatusFailed, "all the call manager's requests are in use");
    return;
  }
  TracePoint(1, 9, call.programId, call.processId, base::Low32(call.userData));
}

void CTensaController::CmdPackage() {
  const auto& package =
      *reinterpret_cast<const sCPemvoBufferDescriptor*>(&Message<sCPemvoCmdHeader>() + 1);
  const bool load = current_.id == LOAD_MEVIK;
  if (ipcEndpointSetDone) {
    Refuse(kStatusFailed, load ? "CPEMVO_CMD_LOAD_MEVIK is not allowed after IPC endpoint set\n"
                               : "CPEMVO_CMD_UNLOAD_MEVIK is not allowed after IPC endpoint set\n");
    return;
  }
  if (load == MevikLoaded) {
    Refuse(kStatusFailed,
           load ? "CPEMVO_CMD_LOAD_MEVIK is not allowed multi MEVIK \n"
                : "CPEMVO_CMD_UNLOAD_MEVIK is not allowed if there is no MEVIK load before\n");
    return;
  }
  if (dummyResponse_) {
    Refuse(kStatusFailed, load ? "CPEMVO_CMD_LOAD_MEVIK does not support dummy response\n"
                               : "CPEMVO_CMD_UNLOAD_MEVIK does not support dummy response\n");
    return;
  }
  if (side_.server == nullptr) {
    Refuse(kStatusFailed, "pServer");
    return;
  }
  TracePoint(1, 14);
  Print("package buf = 0x%llx, size=0x%x\n", static_cast<unsigned long long>(package.buffer),
        static_cast<uint32_t>(package.size));
  if (load) {
    // The package must lie in the shared window, and be wired there, before the server reads it.
    const board::Window& window = board::kSharedWindow;
    if (package.size == 0 || package.buffer < window.base ||
        !base::FitsWithin(package.buffer - window.base, package.size, window.size)) {
      Refuse(kStatusFailed, "the package lies outside the shared window");
      return;
    }
    if (vrm::CMMU::instance->WireShared(base::ToPointer(package.buffer), package.size, 0, 0,
                                        false) != 0) {
      vrm::CMMU::instance->UnwireShared(package.buffer, package.size, 0, 0);
      Refuse(kStatusFailed, "the package could not be wired");
      return;
    }
    Print("Load MEVIK\n");
    if (side_.server->MevikLoad(package) != 0) {
      vrm::CMMU::instance->UnwireShared(package.buffer, package.size, 0, 0);
      Refuse(kStatusFailed, "the server refused the package");
      return;
    }
    MevikLoaded = true;
  } else {
    Print("Unload MEVIK\n");
    if (side_.server->MevikUnload(package) != 0) {
      Refuse(kStatusFailed, "the server refused to unload the package");
      return;
    }
    MevikLoaded = false;
    vrm::CMMU::instance->UnwireShared(package.buffer, package.size, 0, 0);
  }
  TracePoint(1, 15);
}

void CTensaController::PrintEndpoint(const sCPemvoCmdIpcEndpoint& record, const char* readLabel) {
  Print("[%s]  CMD = %#04x [%s] : id = %d\n", Name(), current_.id, CmdStringGet(current_.id),
        record.endpoint);
  Print(
      "%s 0x%llx, writeBufAddr 0x%llx, readBufLen 0x%x, writeBufLen 0x%x, DoorBellBit 0x%x, "
      "DoorBellReg 0x%llx\n",
      readLabel, static_cast<unsigned long long>(record.readBuffer),
      static_cast<unsigned long long>(record.writeBuffer), record.readLength, record.writeLength,
      record.doorbellBit, static_cast<unsigned long long>(record.doorbellRegister));
}

void CTensaController::CmdEndpointSet() {
  const auto& record = Message<sCPemvoCmdIpcEndpoint>();
  if (ipcEndpointSetDone || !MevikLoaded || side_.server == nullptr) {
    Refuse(kStatusFailed,
           ipcEndpointSetDone ? "false == ipcEndpointSetDone" : "true == MevikLoaded");
    return;
  }
  TracePoint(1, 10, base::Low32(record.readBuffer), base::Low32(record.writeBuffer),
             base::Low32(record.doorbellRegister), record.doorbellBit);
  PrintEndpoint(record, "readBufAddr");
  // The firmware rings the client there: only irisk's doorbells may be named.
  const uint64_t doorbell = record.doorbellRegister | kPeerWindowBits;
  if (!base::FitsWithin(doorbell - board::kPeerDoorbells.base, sizeof(uint32_t),
                        board::kPeerDoorbells.size)) {
    Refuse(kStatusFailed, "the doorbell is none of irisk's");
    return;
  }
  vrm::CMMU::instance->WireShared(record.readBuffer, record.readLength, 0);
  vrm::CMMU::instance->WireShared(record.writeBuffer, record.writeLength, 0);
  mediaBus_->Start();
  const vrm::sMediaBusLink link = {
      .readRingBufferAddr = record.readBuffer,
      .readRingBufferLen = record.readLength,
      .writeRingBufferAddr = record.writeBuffer,
      .writeRingBufferLen = record.writeLength,
      .doorbellRegister = record.doorbellRegister,
      .doorbellValue = record.doorbellBit,
      .readInterrupt = kMediaBusReadInterrupt,
      .acknowledgeRegister = kMediaBusAcknowledgeRegister,
      .acknowledgeValue = kMediaBusAcknowledgeValue,
  };
  if (mediaBus_->IpcEndpointSet(0, link) != 0) {
    Refuse(kStatusFailed, "the media bus refused the endpoint");
    return;
  }
  if (!side_.server->SapRegistered()) {
    side_.server->RegSapService();
    side_.server->ServiceStart();
  }
  // A package that fails part-way leaves the endpoint set, so that its unset deletes the programs
  // made before the fault.
  ipcEndpointSetDone = true;
  endpointSet_ = record;
  if (side_.server->ProgramSetup() != 0) {
    Refuse(kStatusFailed, "the server refused the package's programs");
    return;
  }
  TracePoint(1, 11);
}

void CTensaController::CmdEndpointUnset() {
  const auto& record = Message<sCPemvoCmdIpcEndpoint>();
  if (!ipcEndpointSetDone || !MevikLoaded || side_.server == nullptr) {
    Refuse(kStatusFailed, "true == ipcEndpointSetDone");
    return;
  }
  // Only the endpoint that was set can be unset, and only its own rings are unwired: another index
  // would stop the media bus, other buffers were never wired.
  if (record.endpoint != 0 || record.readBuffer != endpointSet_.readBuffer ||
      record.readLength != endpointSet_.readLength ||
      record.writeBuffer != endpointSet_.writeBuffer ||
      record.writeLength != endpointSet_.writeLength) {
    Refuse(kStatusFailed, "the record names another endpoint than the one set");
    return;
  }
  TracePoint(1, 12, base::Low32(record.readBuffer), base::Low32(record.writeBuffer),
             base::Low32(record.doorbellRegister), record.doorbellBit);
  PrintEndpoint(record, "ReadRinbBufAddr");
  Print("CPEMVO_CMD_IPC_ENDPOINT_UNSET2 ProgramUnsetup\n");
  side_.server->ProgramUnsetup();
  mediaBus_->IpcEndpointUnset(record.endpoint);
  mediaBus_->WaitUntilEndPointState(record.endpoint, 0);
  mediaBus_->Stop();
  vrm::CMMU::instance->UnwireShared(record.readBuffer, record.readLength, 0, 0);
  vrm::CMMU::instance->UnwireShared(record.writeBuffer, record.writeLength, 0, 0);
  ipcEndpointSetDone = false;
  TracePoint(1, 13);
}

void CTensaController::PropertyRoute(uint32_t property, uint32_t value) {
  switch (property & 0xFF00) {
    case 0x0000:
    case 0x1600:
      propertyWrite(property, value);
      return;
    case 0x1000:
    case 0x1200:
      if (side_.programs != nullptr) {
        side_.programs->propertyWrite(property, value);
        return;
      }
      break;
    case 0x1100:
      if (side_.calls != nullptr) {
        side_.calls->propertyWrite(property, value);
        return;
      }
      break;
    case 0x1300:
      debugEvents_->propertyWrite(property, value);
      return;
    case 0x1700:
      if (side_.power != nullptr) {
        side_.power->PropertyWrite(property, value);
        return;
      }
      break;
  }
  VRM_ERROR("Unknown property");
}

void CTensaController::propertyWrite(uint32_t property, uint32_t value) {
  switch (property) {
    case 1:
    case 2:
      if (side_.server == nullptr) {
        VRM_ERROR("pServer");
      } else if (property == 1) {
        side_.server->ProgramInfo();
      } else {
        side_.server->PropertyWrite(2, value);
      }
      return;
    case 0xA0:
      dummyResponse_ = value != 0;
      return;
    case 0xB0:
      // A test stop: value 1 traps the processor, which leaves a crash log; value 2 holds the
      // controller for ten seconds.
      if (value == 1) {
        __builtin_trap();
      }
      if (value == 2) {
        ULX_scheduler_pause(10'000'000);
      }
      return;
    case 0x1603:
    case 0x1604:
      rpc_->PropertyWrite(property, value);
      return;
    case 0xC0:
      if (side_.engine != nullptr) {
        if (value != 0) {
          side_.engine->powerUpTensa();
        } else {
          side_.engine->powerDownTensa();
        }
      }
      return;
  }
  VRM_ERROR("Unknown property");
}

}  // namespace tensa
