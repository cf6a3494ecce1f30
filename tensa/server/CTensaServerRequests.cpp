// The client's side of the server: requests come in on the media bus's task, are copied into one
// of the command buffers and served one at a time on the server's task. A procedure call holds one
// of the call-parameter buffers until the program manager reports its end. A request that fails a
// check is dropped without a reply; the client's own timer notices.

#include <cstring>

#include "base/address.h"
#include "platform/mediabus/CDMediaBusManager.h"
#include "tensa/drivers/system.h"
#include "tensa/program/CTensaProgramManager.h"
#include "tensa/program/invariant.h"
#include "tensa/server/CTensaServer.h"
#include "vrm/bsp/processor.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/io/CPipe.h"
#include "vrm/log/CLogger.h"

namespace tensa {

namespace {

using vrm::sCDMediaBusManagerRecvBufMsg;

// A completion has only the call-parameter buffer to work from, and no endpoint or access point is
// stored there, so these constants supply them. Direct replies take both from the request.
constexpr uint32_t kEndpoint = 0;
constexpr uint32_t kSap = 0;
// The client's program buffer holds a description with the context directly behind it, so the
// description's size is the context's offset. The two versions differ in that size.
constexpr uint32_t kContextAt = sizeof(sTensaProgramDescription);
constexpr uint32_t kContext2At = sizeof(sTensaProgramDescription2);
constexpr uint32_t kProgramBufferBytes = kContextAt + sizeof(sTensaProgramContext);
constexpr uint32_t kProgramBuffer2Bytes = kContext2At + sizeof(sTensaProgramContext);
// In a command buffer the bus message comes first and the sub-packet starts at this offset.
// ProcessSubPacket writes that layout and ServeRequest reads it.
constexpr uint32_t kMsgBytes = sizeof(sCDMediaBusManagerRecvBufMsg);

/// The entries of a version-1 description that a network's procedure takes from its generic list:
/// the shared first one, then `perProcedure` of its own.
struct sTailoring {
  uint32_t id;
  // How many entries belong to each procedure alone, on top of the shared entry 0.
  uint32_t perProcedure;
  // The highest procedure id allowed, itself included. With 2 entries per procedure and a maximum
  // of 9, the generic list must reach index 20, so it needs at least 21 entries.
  uint32_t maxProcedure;
  // Whether the description is cleared before it is tailored. Where this is false, entries past
  // the new count keep what the caller had in them.
  bool zeroed;
  // Used as a format string with the procedure id as its one argument, so it must hold exactly one
  // %d.
  const char* outOfRange;
};
// In the order in which the networks are recognised.
constexpr sTailoring kTailorings[] = {
    {7, 2, 9, false, "jolvek attr procedureId is out of range %d"},
    {12, 2, 9, false, "jolvek attr procedureId is out of range %d"},
    {5, 2, 4, true, "jolvek trk E procedureId is out of range %d"},
    {10, 2, 9, true, "jolvek trk E procedureId is out of range %d"},
    {6, 3, 4, true, "jolvek trk X procedureId is out of range %d"},
    {11, 3, 9, true, "jolvek trk X procedureId is out of range %d"},
};

// Null means that the network is not tailored: its version-1 description is the whole generic
// list.
const sTailoring* TailoringOf(uint32_t id) {
  for (const sTailoring& tailoring : kTailorings) {
    if (tailoring.id == id) {
      return &tailoring;
    }
  }
  return nullptr;
}

// The index is not checked here; callers compare it with the message's count first.
uint8_t* BufferAt(const sCDMediaBusManagerRecvBufMsg& msg, uint32_t index) {
  return base::ToPointer<uint8_t>(msg.address[index]);
}

/// A request that gets no reply still gives the client's buffers back to the media bus, so that
/// an unset of the endpoint does not wait for them for ever.
void ReleaseBuffers(uint32_t endpoint, uint32_t count, const uint32_t* items) {
  // The count can come from a client's message, while the id arrays passed in by this code hold
  // kMaxBuffers entries, so a larger count is cut down before the ids are read.
  const uint32_t held = count < sTensaIpcProgramCallParam::kMaxBuffers
                            ? count
                            : sTensaIpcProgramCallParam::kMaxBuffers;
  vrm::CDMediaBusManager::instance->ReleaseBufMsg(endpoint, held, items);
}

}  // namespace

// Returns a pointer into the package, not a copy, or null when the section is absent or does not
// hold together.
const sCPemvoCmdProgramGenericSection* CTensaServer::GenericList(uint32_t id) const {
  const sCPemvoBufferDescriptor& section = progIn[id].genericSection;
  // The header must fit before totalBufferNbr may be read. An address below the package's would
  // make the subtraction below wrap to a huge offset.
  if (section.size < sCPemvoCmdProgramGenericSection::kHeaderBytes ||
      section.buffer < MevikBuf.buffer) {
    return nullptr;
  }
  const auto* list = reinterpret_cast<const sCPemvoCmdProgramGenericSection*>(
      PackageAt(section.buffer - MevikBuf.buffer, section.size));
  // The entry count is the package's own claim; it is accepted only if that many entries fit in
  // the section, because callers copy by it.
  if (list == nullptr ||
      sCPemvoCmdProgramGenericSection::Bytes(list->totalBufferNbr) > section.size) {
    return nullptr;
  }
  return list;
}

// Turns the program manager's id back into the built-in one. `valid` has to be tested as well: an
// entry that was never filled holds progId 0 and would otherwise match a program whose id is 0.
uint32_t CTensaServer::BuiltInIdOf(uint32_t programId) const {
  for (uint32_t d = 0; d < TENSA_NET_TOT; ++d) {
    if (progProcInfo[d].valid != 0 && progProcInfo[d].progId == programId) {
      return d;
    }
  }
  return kInvalidId;
}

// Arrival, on the media bus's task.

int CTensaServer::SubPacketCallback(sCDMediaBusManagerRecvBufMsg* message, size_t, void* payload,
                                    size_t payloadLength, void* context) {
  // The bus gets 0 in every case. A request that is turned away shows up in the refusal counter or
  // the log, not in this return value.
  if (context == nullptr && Violated("pContext")) {
    return 0;
  }
  auto* server = static_cast<CTensaServer*>(context);
  server->TracePost(11);
  server->ProcessSubPacket(message, payload, payloadLength);
  return 0;
}

// Hands the request over to the server's task. If that fails, the client's buffers are given back
// here; once the pipe has taken the request, ServeRequest and what follows it are responsible for
// them.
void CTensaServer::ProcessSubPacket(const sCDMediaBusManagerRecvBufMsg* pMsg, const void* subPacket,
                                    size_t subPacketSize) {
  Trace("sapId 0x%x with nbrOfBuf %d subPacketSize %d\n", pMsg->sapId,
        static_cast<int>(pMsg->count), static_cast<int>(subPacketSize));
  // This runs on the media bus's task, which every completion needs in order to leave: waiting
  // here for a command buffer, while the server's task waits for a completion to free a
  // call-parameter buffer, would stop both for good. A request that finds no room is refused
  // instead, and the client's own time-out sends it again.
  vrm::CBuffer* cmdBuf = cmdPool_->Get(vrm::kNoWait);
  if (cmdBuf == nullptr) {
    Refuse(*pMsg, "no command buffer free");
    return;
  }
  auto* pData = cmdBuf->Data<uint8_t>();
  if ((cmdBuf->Size() < kMsgBytes + subPacketSize &&
       Violated("cmdBuf->Size() >= sizeof(*pMsg) + subPacketSize")) ||
      (pData == nullptr && Violated("__null != pData"))) {
    cmdBuf->Release();
    uint32_t items[sTensaIpcProgramCallParam::kMaxBuffers];
    std::memcpy(items, pMsg->bufferId, sizeof items);
    ReleaseBuffers(pMsg->endpoint, pMsg->count, items);
    return;
  }
  // ServeRequest copies a whole sub-packet out whatever length arrived, so the rest must be zero;
  // otherwise a short request would be completed with bytes of an earlier one.
  std::memset(pData, 0, cmdBuf->Size());
  std::memcpy(pData, pMsg, kMsgBytes);
  // An empty sub-packet may come without a pointer, and memcpy must not be given a null one even
  // for 0 bytes.
  if (subPacketSize != 0) {
    std::memcpy(pData + kMsgBytes, subPacket, subPacketSize);
  }
  vrm::CBuffer* const list[] = {cmdBuf};
  const int rc = pipe_->Post(vrm::vrmMsg::Buffers(list), vrm::kNoWait);
  // Done whether or not the post succeeded: this gives up the hold taken with Get, and
  // ServeRequest releases the buffer again when it has come through the pipe.
  cmdBuf->Release();
  if (rc != 0) {
    Refuse(*pMsg, "the request pipe is full");
  }
}

// Called when there is no room for a request, on the bus's task, so it must not wait.
void CTensaServer::Refuse(const sCDMediaBusManagerRecvBufMsg& msg, const char* why) {
  const uint64_t refused = ++counters_[kRefused];
  VRM_LOG_ERROR("request refused, %s (%llu so far)", why, static_cast<unsigned long long>(refused));
  uint32_t items[sTensaIpcProgramCallParam::kMaxBuffers];
  std::memcpy(items, msg.bufferId, sizeof items);
  ReleaseBuffers(msg.endpoint, msg.count, items);
}

// Service, on the server's task.

void CTensaServer::BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** ref, uint64_t,
                                   void*) {
  if ((ref == nullptr && Violated("__null != ref")) || count == 0 ||
      (ref[0] == nullptr && Violated("__null != ref[0]"))) {
    return;
  }
  // Only the first buffer is handled; the others are released at once so that they return to their
  // pool.
  for (uint64_t i = 1; i < count; ++i) {
    if (ref[i] != nullptr) {
      ref[i]->Release();
    }
  }
  // Input 0 carries requests from ProcessSubPacket. Input 1 carries call-parameter buffers of
  // calls that are to be reported as done.
  switch (input) {
    case 0:
      ServeRequest(ref[0]);
      return;
    case 1: {
      const auto* param = ref[0]->Data<sTensaIpcProgramCallParam>();
      if (param != nullptr) {
        for (uint32_t i = 0; i < param->bufNbr && i < sTensaIpcProgramCallParam::kMaxBuffers; ++i) {
          // The cached contents of each client buffer are written to memory and dropped before
          // Complete tells the client that it may read them. Complete must therefore come after
          // this loop.
          vrm::WriteBackInvalidateDataCacheRange(base::ToPointer<void>(param->bufAddr[i]),
                                                 param->bufSize[i]);
        }
      }
      Complete(ref[0]);
      return;
    }
    default:
      Violated("0");
      ref[0]->Release();
      return;
  }
}

// Copies the request to the stack and releases the command buffer before serving it. A procedure
// call may wait a long time for a call-parameter buffer, and one of the few command buffers would
// be tied up all that while.
void CTensaServer::ServeRequest(const vrm::CBuffer* commandBuffer) {
  alignas(8) uint8_t local[maxCmdBufSize];
  if (commandBuffer->Size() != maxCmdBufSize && Violated("ref[0]->Size() == maxCmdBufSize")) {
    const_cast<vrm::CBuffer*>(commandBuffer)->Release();
    return;
  }
  std::memcpy(local, commandBuffer->Data(), maxCmdBufSize);
  const_cast<vrm::CBuffer*>(commandBuffer)->Release();

  sCDMediaBusManagerRecvBufMsg msg;
  std::memcpy(&msg, local, kMsgBytes);
  sTensaSubPacket packet;
  std::memcpy(&packet, local + kMsgBytes, sizeof packet);
  uint32_t items[sTensaIpcProgramCallParam::kMaxBuffers];
  // All kMaxBuffers ids are copied, whatever the count says; ReleaseBuffers later uses only as
  // many as are held.
  std::memcpy(items, msg.bufferId, sizeof items);
  // The size field is the client's own claim, so it is checked against the command buffer.
  // Widening it keeps the sum from wrapping.
  if (kMsgBytes + uint64_t{packet.size} > maxCmdBufSize &&
      Violated("maxCmdBufSize >= sizeof(*pMsg) + pCmdHdr->size")) {
    ReleaseBuffers(msg.endpoint, msg.count, items);
    return;
  }
  Trace("sapId 0x%x with nbrOfBuf %d size %lu %lu subPacketSize %d cmd %d\n", msg.sapId,
        static_cast<int>(msg.count), static_cast<unsigned long>(kMsgBytes),
        static_cast<unsigned long>(sizeof packet), static_cast<int>(packet.size), packet.cmd);
  // The result decides who owns the client's buffers. Anything but 0 means that they are still
  // held here and must go back; 0 means that a reply or a procedure call has taken them over, and
  // releasing them here would do it twice.
  if (Serve(msg, packet) != 0) {
    ReleaseBuffers(msg.endpoint, msg.count, items);
  }
}

// Returns 0 only when a reply was sent or a call was passed on. Each check must therefore return
// -1 before that point, so that ServeRequest still releases the buffers.
int CTensaServer::Serve(const sCDMediaBusManagerRecvBufMsg& msg, sTensaSubPacket& packet) {
  const uint32_t id = packet.builtinProgramId;
  // Relies on the numbering of the commands: for descriptions, loads and unloads, codes from
  // kSubPacketDescription2 upwards mean the version-2 layout.
  const bool second = packet.cmd >= kSubPacketDescription2;
  switch (packet.cmd) {
    case kSubPacketDescription:
    case kSubPacketDescription2: {
      if (msg.count != 1 && Violated("pMsg->bufNbr == 1")) {
        return -1;
      }
      const uint64_t needed =
          second ? sizeof(sTensaProgramDescription2) : sizeof(sTensaProgramDescription);
      // The description is written whole, so a shorter buffer is refused.
      if (msg.size[0] < needed && Violated("pMsg->bufSize[0] >= sizeof(*pProgDesc)")) {
        return -1;
      }
      // Checked here as well as in StartDescription, because the id also indexes programVer
      // further down.
      if (id >= TENSA_NET_TOT && Violated("builtinProgramId < maxProgramServerSupported")) {
        return -1;
      }
      uint8_t* buffer = BufferAt(msg, 0);
      const int rc =
          second ? GetProgramDescription2(id, reinterpret_cast<sTensaProgramDescription2*>(buffer))
                 : GetProgramDescription(id, reinterpret_cast<sTensaProgramDescription*>(buffer));
      if (rc != 0) {
        return -1;
      }
      const uint32_t versionAt = second ? offsetof(sTensaProgramDescription2, programVersion)
                                        : offsetof(sTensaProgramDescription, programVersion);
      // Must follow the call above, which clears the whole record before filling it; a version
      // written earlier would be lost.
      std::memcpy(buffer + versionAt, &programVer[id], sizeof(uint32_t));
      // The client reads the description from memory, so it has to leave the cache before the
      // reply announces it.
      vrm::WriteBackDataCacheRange(buffer, needed);
      Trace("GetProgramDescription rc %d %d\n", rc, static_cast<int>(id));
      Reply(msg, packet, kSubPacketDescriptionReply);
      return 0;
    }
    case kSubPacketLoad:
    case kSubPacketLoad2:
    case kSubPacketUnload:
    case kSubPacketUnload2: {
      const bool load = packet.cmd == kSubPacketLoad || packet.cmd == kSubPacketLoad2;
      const uint32_t contextAt = second ? kContext2At : kContextAt;
      if ((msg.count != 1 && Violated("pMsg->bufNbr == 1")) ||
          (msg.size[0] < contextAt + sizeof(sTensaProgramContext) &&
           Violated("pMsg->bufSize[0] >= sizeof(*pProgDesc) + sizeof(*pCtx)"))) {
        return -1;
      }
      auto* context = reinterpret_cast<sTensaProgramContext*>(BufferAt(msg, 0) + contextAt);
      // The client wrote this context. Without dropping old cache lines, UnloadProgram could
      // compare ids from an earlier request.
      vrm::InvalidateDataCacheRange(context, sizeof *context);
      const int rc = load ? LoadProgram(id, context) : UnloadProgram(id, context);
      if (rc != 0) {
        return -1;
      }
      // Puts the new ids, or the invalidated ones, into memory before the reply goes out.
      vrm::WriteBackDataCacheRange(context, sizeof *context);
      Trace(load ? "LoadProgram rc %d progId %d procId %d\n"
                 : "UnloadProgram rc %d progId %d procId %d\n",
            rc, static_cast<int>(context->programId), static_cast<int>(context->processId));
      Reply(msg, packet, load ? kSubPacketLoadReply : kSubPacketUnloadReply);
      return 0;
    }
    case kSubPacketProcedureCall:
      // The packet is passed on as bytes because it is stored with the call and sent back when the
      // call ends.
      return ProcedureCall(msg, reinterpret_cast<const uint8_t*>(&packet));
    case CTENSA_SUB_PACKET_CMD_PROCEDURE_CALL:
      return ProcedureCall2(msg, reinterpret_cast<const uint8_t*>(&packet));
    default:
      if (DbgLevel() > 9) {
        vrm::CLogger::Print("ERROR: TensaSever cmd %d not expected", packet.cmd);
      }
      Violated("0");
      return -1;
  }
}

void CTensaServer::Reply(const sCDMediaBusManagerRecvBufMsg& msg, sTensaSubPacket& packet,
                         uint16_t code) {
  // The request itself is the reply: only the command code changes, so the client gets its other
  // fields back as it sent them.
  packet.cmd = code;
  // One buffer is enough, since the requests answered here were held to a count of 1. Sending it
  // also returns it to the client, so it is not released separately.
  const uint64_t address = msg.address[0];
  const uint64_t size = msg.size[0];
  const uint32_t item = msg.bufferId[0];
  vrm::CDMediaBusManager::instance->SendBufMsg(
      msg.endpoint, msg.sapId, &packet, sTensaSubPacket::kRequestSize, 1, &address, &size, &item);
}

// The requests.

bool CTensaServer::StartDescription(uint32_t builtinProgramId, void* description, size_t bytes) {
  if ((builtinProgramId >= TENSA_NET_TOT &&
       Violated("builtinProgramId < maxProgramServerSupported")) ||
      (description == nullptr && Violated("pProgDesc"))) {
    return false;
  }
  TracePost(2, builtinProgramId);
  // Entries past the final count then read as zero, and nothing that the client left in the buffer
  // is taken for part of the description.
  std::memset(description, 0, bytes);
  return true;
}

// Version 1 has room for one buffer list. A tailored network therefore gets the list of its
// highest procedure, and any other network its complete generic list.
int CTensaServer::GetProgramDescription(uint32_t builtinProgramId,
                                        sTensaProgramDescription* pProgDesc) {
  if (!StartDescription(builtinProgramId, pProgDesc, sizeof *pProgDesc)) {
    return -1;
  }
  const sCPemvoCmdProgramGenericSection* list = GenericList(builtinProgramId);
  if (list == nullptr && Violated("the program's generic section")) {
    return -1;
  }
  const sTailoring* tailoring = TailoringOf(builtinProgramId);
  if (tailoring != nullptr) {
    // AdjustpProgDesc expects the program manager's id, not the built-in one. For network 7 the
    // maximum is 9, so the answer has 3 buffers: entries 0, 19 and 20 of the generic list.
    if (AdjustpProgDesc(progProcInfo[builtinProgramId].progId, tailoring->maxProcedure,
                        pProgDesc) != 0) {
      return -1;
    }
  } else {
    // A list of exactly kMaxIoBuffers entries is refused too. The check comes before the copy
    // because the description's array is of fixed size.
    if (list->totalBufferNbr >= sTensaProgramDescription::kMaxIoBuffers &&
        Violated("pProgDesc->numIoBuffers < maxTensaIpcProgCallBufNbr")) {
      return -1;
    }
    pProgDesc->numIoBuffers = list->totalBufferNbr;
    std::memcpy(pProgDesc->buffers, list->buffers,
                list->totalBufferNbr * sizeof(sCPemvoBufferDescriptor));
  }
  // Counts requests of both versions, and only those that succeeded.
  ++counters_[kDescriptions];
  TracePost(3, builtinProgramId, pProgDesc->numIoBuffers);
  return 0;
}

// Describes each procedure separately, from the table that RegisterProcedureCalls recorded, so no
// tailoring is needed. A network without such a table gets a description with 0 procedures, which
// counts as success.
int CTensaServer::GetProgramDescription2(uint32_t builtinProgramId,
                                         sTensaProgramDescription2* pProgDesc) {
  if (!StartDescription(builtinProgramId, pProgDesc, sizeof *pProgDesc)) {
    return -1;
  }
  const uint64_t procedures = procedureCallCmdsNum[builtinProgramId];
  // The package may list more procedures than the description has places for; the loop below
  // writes one place per procedure.
  if (procedures > sTensaProgramDescription2::kMaxProcedures &&
      Violated("procedureCallCmdsNum[builtinProgramId] <= 16")) {
    return -1;
  }
  pProgDesc->numProcedures = static_cast<uint32_t>(procedures);
  for (uint32_t k = 0; k < procedures; ++k) {
    // What set-up stored is an offset, so the address is worked out again for each record, and its
    // range is checked again.
    const auto* call = reinterpret_cast<const sCPemvoCmdProcedureCall*>(
        PackageAt(procedureCallCmds[builtinProgramId] + k * sizeof(sCPemvoCmdProcedureCall),
                  sizeof(sCPemvoCmdProcedureCall)));
    if (call == nullptr) {
      return -1;
    }
    // Held to 64 when the package was set up.
    pProgDesc->procedures[k].numIoBuffers = call->nbfOfbuffers;
    std::memcpy(pProgDesc->procedures[k].buffers, call->buffers,
                call->nbfOfbuffers * sizeof(sCPemvoBufferDescriptor));
  }
  ++counters_[kDescriptions];
  TracePost(3, builtinProgramId, pProgDesc->numProcedures);
  return 0;
}

// Creates nothing: the program and its process exist since set-up, and this only hands out their
// ids. Loading twice gives the same ids, and no count of users is kept.
int CTensaServer::LoadProgram(uint32_t builtinProgramId, sTensaProgramContext* pCtx) {
  if ((builtinProgramId >= TENSA_NET_TOT &&
       Violated("builtinProgramId < maxProgramServerSupported")) ||
      (pCtx == nullptr && Violated("pCtx"))) {
    return -1;
  }
  TracePost(4, builtinProgramId);
  const sProgProcInfo& info = progProcInfo[builtinProgramId];
  // Ids are given out only if set-up finished for this network and both tables name the same
  // program. The context is not touched when any of this fails.
  if ((info.valid == 0 && Violated("progProcInfo[builtinProgramId].valid")) ||
      (info.progId == kInvalidId &&
       Violated("(uint32_t)pCtx->programId != ECPemvoCmdId_Invalid")) ||
      (info.progId != progIn[builtinProgramId].programId &&
       Violated("pCtx->programId == (int32_t) progIn[builtinProgramId].programId")) ||
      (info.procId == kInvalidId && Violated("pCtx->processId != -1"))) {
    return -1;
  }
  pCtx->programId = info.progId;
  pCtx->processId = info.procId;
  ++counters_[kLoads];
  TracePost(5, builtinProgramId, info.progId, info.procId);
  return 0;
}

// Undoes a load only in the client's context. The program stays with the program manager and can
// be loaded again straight away.
int CTensaServer::UnloadProgram(uint32_t builtinProgramId, sTensaProgramContext* pCtx) {
  if (pCtx == nullptr && Violated("pCtx")) {
    return -1;
  }
  // The trace reads the context, which is why the null check stands ahead of this line and apart
  // from the others.
  TracePost(6, builtinProgramId, pCtx->programId, pCtx->processId);
  if (builtinProgramId >= TENSA_NET_TOT &&
      Violated("builtinProgramId < maxProgramServerSupported")) {
    return -1;
  }
  // The client must present the very ids that LoadProgram gave it, so a context already unloaded,
  // or one of another network, is refused.
  const sProgProcInfo& info = progProcInfo[builtinProgramId];
  if ((info.valid == 0 && Violated("progProcInfo[builtinProgramId].valid")) ||
      (info.progId != pCtx->programId &&
       Violated("(int32_t) progProcInfo[builtinProgramId].progId == pCtx->programId")) ||
      (info.procId != pCtx->processId &&
       Violated("progProcInfo[builtinProgramId].procId == pCtx->processId"))) {
    return -1;
  }
  pCtx->programId = kInvalidId;
  pCtx->processId = kInvalidId;
  ++counters_[kUnloads];
  TracePost(7, builtinProgramId);
  return 0;
}

int CTensaServer::AdjustpProgDesc(uint32_t programId, uint32_t procedureId,
                                  sTensaProgramDescription* pDesc) {
  // An id that belongs to no program set up here finds no tailoring either, and the description is
  // left as it came.
  const uint32_t id = BuiltInIdOf(programId);
  const sTailoring* tailoring = id != kInvalidId ? TailoringOf(id) : nullptr;
  if (tailoring == nullptr) {
    return 0;  // the client's description stands
  }
  if (procedureId > tailoring->maxProcedure) {
    if (DbgLevel() > 9) {
      vrm::CLogger::Print(tailoring->outOfRange, static_cast<int>(procedureId));
    }
    Violated("procedureId <= tempMaxProcedure");
    return -1;
  }
  const sCPemvoCmdProgramGenericSection* list = GenericList(id);
  const uint32_t count = 1 + tailoring->perProcedure;
  // The highest index that the loop below reads. For network 6, with 3 entries per procedure,
  // procedure 4 gives 15, so the list must have at least 16 entries.
  const uint32_t last = tailoring->perProcedure * (procedureId + 1);
  // The generic list of a package must hold the entries that the procedure names.
  if ((list == nullptr || last >= list->totalBufferNbr) &&
      Violated("the procedure's buffers lie in the generic list")) {
    return -1;
  }
  if (tailoring->zeroed) {
    std::memset(pDesc, 0, sizeof *pDesc);
  }
  pDesc->numIoBuffers = count;
  // Entry 0 is common to all procedures of the network.
  pDesc->buffers[0] = list->buffers[0];
  for (uint32_t j = 1; j < count; ++j) {
    // With 2 entries per procedure, procedure 3 takes entries 7 and 8 of the list; with 3 per
    // procedure it takes 10, 11 and 12.
    pDesc->buffers[j] = list->buffers[tailoring->perProcedure * procedureId + j];
  }
  return 0;
}

// Procedure calls.

int CTensaServer::ProcedureCall(const sCDMediaBusManagerRecvBufMsg& msg, const uint8_t* subPacket) {
  const auto& packet = *reinterpret_cast<const sTensaSubPacket*>(subPacket);
  // Buffer 0 of the message is the program buffer with description and context; the procedure's
  // own buffers follow from index 1.
  if ((msg.count < 1 && Violated("pMsg->bufNbr >= 1")) ||
      (msg.size[0] < kProgramBufferBytes &&
       Violated("pMsg->bufSize[0] >= sizeof(*pProgDesc) + sizeof(*pCtx)"))) {
    return -1;
  }
  const uint8_t* buffer = BufferAt(msg, 0);
  vrm::InvalidateDataCacheRange(buffer, kProgramBufferBytes);
  // A private copy: the changes made below do not reach the client's buffer, unlike in
  // ProcedureCall2.
  sTensaProgramDescription progDesc;
  std::memcpy(&progDesc, buffer, sizeof progDesc);
  sTensaProgramContext context;
  std::memcpy(&context, buffer + kContextAt, sizeof context);
  // For a tailored network this replaces the client's count and sizes by those of the package. For
  // the others the client's description is used as sent, so its count is checked next.
  if (AdjustpProgDesc(context.programId, packet.procedureId, &progDesc) != 0) {
    return -1;
  }
  // Network 7 has 3 buffers per call, so its message must carry 4. Once both checks hold, the loop
  // stays within the description and the message.
  if ((progDesc.numIoBuffers > sTensaProgramDescription::kMaxIoBuffers &&
       Violated("progDesc.numIoBuffers < maxTensaIpcProgCallBufNbr")) ||
      (msg.count != 1 + progDesc.numIoBuffers &&
       Violated("pMsg->bufNbr == 1 + progDesc.numIoBuffers"))) {
    return -1;
  }
  for (uint32_t j = 1; j <= progDesc.numIoBuffers; ++j) {
    // The client's description says how large each buffer is, the message says where it lies. The
    // index shifts by one because message buffer 0 is the program buffer.
    progDesc.buffers[j - 1].buffer = base::Low32(msg.address[j]);
  }
  vrm::CBuffer* callParaBuf =
      TakeCallParam(msg, subPacket, progDesc.buffers, progDesc.numIoBuffers);
  if (callParaBuf == nullptr) {
    return -1;
  }
  // From here on the call's end, or its event 2, gives the buffers back.
  CallProcedure(&context, &progDesc, packet.procedureId, callParaBuf);
  // 0 even if the call could not start. Its callback has already given the buffers back, and -1
  // would make ServeRequest release them again.
  return 0;
}

// Takes the buffer list from the procedure's own entry in the client's description. The addresses
// are filled in directly in the client's buffer, not in a copy.
int CTensaServer::ProcedureCall2(const sCDMediaBusManagerRecvBufMsg& msg,
                                 const uint8_t* subPacket) {
  const auto& packet = *reinterpret_cast<const sTensaSubPacket*>(subPacket);
  // The procedure id must be checked before it selects an entry in the fixed array of procedures.
  if ((msg.count < 1 && Violated("pMsg->bufNbr >= 1")) ||
      (msg.size[0] < kProgramBuffer2Bytes &&
       Violated("pMsg->bufSize[0] >= sizeof(*pProgDesc) + sizeof(*pCtx)")) ||
      (packet.procedureId >= sTensaProgramDescription2::kMaxProcedures &&
       Violated("pProgCallSubPacket->procedureId < 16"))) {
    return -1;
  }
  uint8_t* buffer = BufferAt(msg, 0);
  vrm::InvalidateDataCacheRange(buffer, kProgramBuffer2Bytes);
  auto* pProgDesc = reinterpret_cast<sTensaProgramDescription2*>(buffer);
  sTensaProgramContext context;
  std::memcpy(&context, buffer + kContext2At, sizeof context);
  sTensaProcedureDescription& procedure = pProgDesc->procedures[packet.procedureId];
  const uint32_t count = procedure.numIoBuffers;
  // Widened so that a count of 0xFFFFFFFF plus 1 does not become 0.
  if (msg.count != 1 + uint64_t{count} &&
      Violated("pMsg->bufNbr == 1 + "
               "pProgDesc->procedures[pProgCallSubPacket->procedureId].numIoBuffers")) {
    return -1;
  }
  Trace(" CTENSA_SUB_PACKET_CMD_PROCEDURE_CALL program id %d, procedureId %d, numIoBuffers %d\n",
        static_cast<int>(context.programId), packet.procedureId, static_cast<int>(count));
  for (uint32_t j = 1; j <= count; ++j) {
    procedure.buffers[j - 1].buffer = msg.address[j];
  }
  // The addresses were written through the cache into the client's buffer; this brings memory into
  // line with them.
  vrm::WriteBackDataCacheRange(buffer, kProgramBuffer2Bytes);
  vrm::CBuffer* callParaBuf = TakeCallParam(msg, subPacket, procedure.buffers, count);
  if (callParaBuf == nullptr) {
    return -1;
  }
  CallProcedure2(&context, pProgDesc, packet.procedureId, callParaBuf);
  // As in ProcedureCall, a failed start is not passed on, because the completion callback has
  // dealt with the buffers.
  return 0;
}

// Null tells the caller that nothing is held and that it should return -1.
vrm::CBuffer* CTensaServer::TakeCallParam(const sCDMediaBusManagerRecvBufMsg& msg,
                                          const uint8_t* subPacket,
                                          const sCPemvoBufferDescriptor* descriptors,
                                          uint32_t count) {
  // The engine works on the whole of each buffer that the procedure names: the client's must hold
  // that much.
  for (uint32_t j = 0; j < count; ++j) {
    // Descriptor 0 is compared with message buffer 1, and so on. These checks come before a pool
    // buffer is taken, so a refusal has nothing to undo.
    if (msg.size[j + 1] < descriptors[j].size &&
        Violated("pMsg->bufSize[j] >= the procedure's buffer size")) {
      return nullptr;
    }
  }
  // Waits without limit, which holds up the server's task: no further request is served until the
  // end of some call releases a call-parameter buffer.
  vrm::CBuffer* callParaBuf = callParaPool_->Get(vrm::kForever);
  auto* pCallPara =
      callParaBuf != nullptr ? callParaBuf->Data<sTensaIpcProgramCallParam>() : nullptr;
  if ((callParaBuf == nullptr && Violated("__null != callParaBuf")) ||
      (pCallPara == nullptr && Violated("__null != pCallPara"))) {
    if (callParaBuf != nullptr) {
      callParaBuf->Release();
    }
    return nullptr;
  }
  std::memset(pCallPara, 0, sizeof *pCallPara);
  // When the call ends, this buffer is all that the callback gets. Everything needed to answer the
  // client or to return its buffers must therefore be stored here now.
  pCallPara->bufNbr = msg.count;
  std::memcpy(pCallPara->bufAddr, msg.address, sizeof pCallPara->bufAddr);
  std::memcpy(pCallPara->bufSize, msg.size, sizeof pCallPara->bufSize);
  std::memcpy(pCallPara->bufHandle, msg.bufferId, sizeof pCallPara->bufHandle);
  // Kept so that the completion can send the client its own request back under a new command code.
  std::memcpy(pCallPara->subPacket, subPacket, sizeof pCallPara->subPacket);
  Trace("[ipc] callProc %llu", static_cast<unsigned long long>(IspTimeCodeGet()));
  return callParaBuf;
}

// A refusal for a null argument happens before Issue and brings no callback, so the call-parameter
// buffer is then still the caller's. A failure inside Issue has already released it.
int CTensaServer::CallProcedure(const sTensaProgramContext* pCtx,
                                const sTensaProgramDescription* pProgDesc, uint32_t procedure,
                                vrm::CBuffer* callParaBuf) {
  if ((pCtx == nullptr && Violated("pCtx")) || (pProgDesc == nullptr && Violated("pProgDesc")) ||
      (callParaBuf == nullptr && Violated("callParaBuf"))) {
    return -1;
  }
  return Issue(*pCtx, procedure, pProgDesc->buffers, pProgDesc->numIoBuffers, callParaBuf);
}

// Differs from CallProcedure only in where the descriptors come from: the entry of the one
// procedure, whose id must be below 16 to be used as an index.
int CTensaServer::CallProcedure2(const sTensaProgramContext* pCtx,
                                 const sTensaProgramDescription2* pProgDesc, uint32_t procedure,
                                 vrm::CBuffer* callParaBuf) {
  if ((pCtx == nullptr && Violated("pCtx")) || (pProgDesc == nullptr && Violated("pProgDesc")) ||
      (callParaBuf == nullptr && Violated("callParaBuf")) ||
      (procedure >= sTensaProgramDescription2::kMaxProcedures && Violated("procedureId < 16"))) {
    return -1;
  }
  const sTensaProcedureDescription& entry = pProgDesc->procedures[procedure];
  return Issue(*pCtx, procedure, entry.buffers, entry.numIoBuffers, callParaBuf);
}

int CTensaServer::Issue(const sTensaProgramContext& context, uint32_t procedureId,
                        const sCPemvoBufferDescriptor* descriptors, uint32_t count,
                        vrm::CBuffer* callParaBuf) {
  // The command has room for 64 descriptors. An oversized call is ended through the normal
  // callback with the aborted event, so the buffers go back just as they do when a call cannot
  // start.
  if (count > sCPemvoCmdProcedureCall::kMaxBuffers && Violated("numIoBuffers <= 64")) {
    CallCompletion(context.programId, context.processId, procedureId, 0, kEngineRequestAborted,
                   this, callParaBuf);
    return -1;
  }
  TracePost(10, context.programId, context.processId, count);
  // Built on this task's stack: the record is the size of the host's command.
  sCPemvoCmdProcedureCall call{};
  call.programId = context.programId;
  call.processId = context.processId;
  call.procedureId = procedureId;
  call.priority = 0;
  call.nbfOfbuffers = count;
  // The descriptors are copied into the command because they may lie in ProcedureCall's local
  // description or in the client's buffer.
  std::memcpy(call.buffers, descriptors, count * sizeof(sCPemvoBufferDescriptor));
  // A call that cannot start has had its event 2 already, which gave the buffers back.
  if (programs_->RunProc2(call, CallCompletion, this, callParaBuf, true) != 0) {
    Violated("rc == 0");
    return -1;
  }
  // Calls that did not start are not counted.
  ++counters_[kCallsIssued];
  return 0;
}

// Issue passes the server as `context` and the call-parameter buffer as `userData`. That buffer
// has one owner from issue to end, and it is released on the completed or the aborted event.
void CTensaServer::CallCompletion(uint32_t programId, uint32_t processId, uint32_t procedureId,
                                  uint64_t value, uint32_t event, void* context, void* userData) {
  if ((context == nullptr || userData == nullptr) && Violated("pContext && cbUserData")) {
    return;
  }
  auto* server = static_cast<CTensaServer*>(context);
  auto* callParaBuf = static_cast<vrm::CBuffer*>(userData);
  server->Trace("Events Received in Server: %d %d %d %llu 0x%x\n", static_cast<int>(programId),
                static_cast<int>(processId), static_cast<int>(procedureId),
                static_cast<unsigned long long>(value), event);
  switch (event) {
    case kEngineRequestCompleted:
      server->Complete(callParaBuf);
      return;
    case kEngineRequestAborted: {
      // Not run to its end: the client hears nothing, and the buffers go back.
      const auto* pCallPara = callParaBuf->Data<sTensaIpcProgramCallParam>();
      if (pCallPara != nullptr) {
        // The stored count includes the program buffer at index 0, so all buffers of the request
        // are returned, not just those of the procedure.
        ReleaseBuffers(kEndpoint, pCallPara->bufNbr, pCallPara->bufHandle);
      }
      callParaBuf->Release();
      return;
    }
    default:
      // Any other event leaves the call-parameter buffer held, since it does not end the call.
      return;
  }
}

// Reports a finished call to the client. Reached from CallCompletion and from input 1 of
// BufferProcessor, and in both cases it takes over the buffer and releases it.
void CTensaServer::Complete(vrm::CBuffer* callParaBuf) {
  auto* pCallPara = callParaBuf->Data<sTensaIpcProgramCallParam>();
  if (pCallPara == nullptr && Violated("__null != pCallPara")) {
    callParaBuf->Release();
    return;
  }
  auto* packet = reinterpret_cast<sTensaSubPacket*>(pCallPara->subPacket);
  // Overwrites the command in the stored request; the procedure id and the other fields return as
  // the client sent them.
  packet->cmd = kSubPacketProcedureCallDone;
  const uint32_t count = pCallPara->bufNbr <= sTensaIpcProgramCallParam::kMaxBuffers
                             ? pCallPara->bufNbr
                             : sTensaIpcProgramCallParam::kMaxBuffers;
  // The message carries the client's buffers back to it, so ReleaseBuffers is not called on this
  // path. The packet and the arrays lie inside callParaBuf, so it may be released only after the
  // send.
  vrm::CDMediaBusManager::instance->SendBufMsg(kEndpoint, kSap, packet, sizeof pCallPara->subPacket,
                                               count, pCallPara->bufAddr, pCallPara->bufSize,
                                               pCallPara->bufHandle);
  callParaBuf->Release();
  const uint64_t done = ++counters_[kCallsDone];
  Trace("TENSA processCallProc+ %zu", static_cast<size_t>(done));
}

}  // namespace tensa
