// The client's handlers, on its own task: the commands of its callers, tensa's answers, the guard
// timer, and the room at tensa with the requests that wait for it.

#include <cstring>

#include "irisk/neural/CTensaClient.h"
#include "platform/mediabus/CDMediaBusManager.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/io/CPipe.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// Runs on the client's task and turns posted commands, messages from tensa and guard time-outs
// into changes of the shared tables. A command enters through CmdProcessor, and its handler leaves
// the outcome in the command itself. A request goes out through Send when atTensa_ has a free
// place and otherwise joins one of two ring queues. The media bus's callback only copies a message
// into the pipe; BufferProcessor later picks it up, lets Answer free the place and inform the
// user, and then calls SendQueued to fill the room. If answers stay away, SignalProcessor clears
// the places so that the queues keep moving.
constexpr uint32_t kEndpoint = 0;
// A received message lies in a command buffer as this record followed directly by tensa's payload.
// The callback that writes it and BufferProcessor that reads it must agree on this offset.
constexpr size_t kRecordBytes = sizeof(vrm::sCDMediaBusManagerRecvBufMsg);

}  // namespace

// Handlers read their arguments from the caller's sCommand and write the answer back into it, so
// both the incoming length and the room for the reply must hold a whole one. A return of 0 only
// says that the command was dispatched; success or failure is in `result`.
int CTensaClient::CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) {
  // The bound relies on kCmdUnRegIpcSap being the highest command value. A command added after it
  // must move this bound, or it is rejected before the switch.
  if (type > kCmdUnRegIpcSap || length < sizeof(sCommand) || room < sizeof(sCommand)) {
    vrm::CLogger::Print("Got an unknown Command\n");
    return -1;
  }
  sCommand& command = *static_cast<sCommand*>(arguments);
  switch (static_cast<eCommand>(type)) {
    case kCmdPropertyWrite:
      CmdProperty(command, true);
      break;
    case kCmdPropertyRead:
      CmdProperty(command, false);
      break;
    case kCmdGetIpcSharedBuffer:
      CmdGetIpcSharedBuffer(command);
      break;
    case kCmdReturnIpcSharedBuffer:
      CmdReturnIpcSharedBuffer(command);
      break;
    case kCmdRegIpcSap:
      CmdRegIpcSap(command);
      break;
    case kCmdGetProgramDescription:
      CmdGetProgramDescription(command);
      break;
    case kCmdLoadProgram:
      CmdLoadProgram(command);
      break;
    case kCmdUnloadProgram:
      CmdUnloadProgram(command);
      break;
    case kCmdCallProcedure:
      CmdCallProcedure(command);
      break;
    case kCmdRequestExpired:
      CmdRequestExpired(command);
      break;
    case kCmdCallCancel:
      CmdCallCancel(command);
      break;
    case kCmdEndpointDown:
      CmdEndpointDown();
      break;
    case kCmdUnRegIpcSap:
      CmdUnRegIpcSap(command);
      break;
  }
  return 0;
}

void CTensaClient::CmdProperty(sCommand& command, bool write) {
  vrm::CLogger::Print("CTensaClient Property Operation(%s): id %d \n", write ? "W" : "R",
                      static_cast<int>(command.id));
  // Other ids leave `value` as it came in, which is how PropertyRead gets the 0 it put there
  // beforehand.
  if (command.id != kBypassProperty) {
    return;
  }
  if (write) {
    // Only bit 0 changes, and any non-zero value sets it: writing 6 to flags of 0 gives 1, and
    // writing 0 then gives 0 again.
    bypassFlagBits = (bypassFlagBits & ~1u) | (command.value != 0 ? 1u : 0u);
  } else {
    command.value = bypassFlagBits & 1u;
  }
  vrm::CLogger::Print("\t [TensaClient] bypassFlagBits = 0x%x\n", bypassFlagBits);
}

// Shared buffers.

void CTensaClient::CmdGetIpcSharedBuffer(sCommand& command) {
  // Failure is filled in first, so an early return leaves a null address and -1.
  command.result = -1;
  command.address = nullptr;
  sSharedBuffer* entry = nullptr;
  // The table entry is found before the bus is asked for memory. With all 32 entries in use
  // nothing is allocated, so no block is lent that the table does not know.
  for (sSharedBuffer& candidate : sharedBuffers_) {
    if (candidate.address == nullptr) {
      entry = &candidate;
      break;
    }
  }
  if (entry == nullptr) {
    VRM_ERROR("i < maxTensaSharedMem");
    return;
  }
  uint32_t busHandle = 0;
  uint32_t item = 0;
  void* address = nullptr;
  const int status = vrm::CDMediaBusManager::instance->IpcSharedMemoryMalloc(
      kEndpoint, command.size, &busHandle, &item, &address);
  command.result = status;
  // A status of 0 with a null address counts as failure too, because a null address is what marks
  // an entry as free.
  if (status != 0 || address == nullptr) {
    command.result = -1;
    VRM_ERROR("no IPC shared buffer of %llu bytes", static_cast<unsigned long long>(command.size));
    return;
  }
  command.address = address;
  // The caller gets the item number as its handle, and must present it with the address to return
  // the block. The bus handle stays in the entry.
  command.id = item;
  *entry = {.size = command.size,
            .handle = item,
            .busSlot = busHandle,
            .address = address,
            .borrower = command.task,
            .lentAt = unsets_,
            .kept = false};
}

void CTensaClient::CmdReturnIpcSharedBuffer(sCommand& command) {
  // Only a block of this table goes back, and only to the link that lent it: one returned after
  // an unset that freed it may name an item and address that the bus has handed out again since.
  sSharedBuffer* entry = nullptr;
  for (sSharedBuffer& candidate : sharedBuffers_) {
    // All three values must match. Suppose a block was lent at unset count 0 and freed by an
    // unset, and the same address and handle were lent again at count 1: a late return with 0
    // finds no entry and gets -1, and the new borrower keeps its block.
    if (candidate.address != nullptr && candidate.address == command.address &&
        candidate.handle == command.id && candidate.lentAt == command.lentAt) {
      entry = &candidate;
      break;
    }
  }
  if (entry == nullptr) {
    command.result = -1;
    return;
  }
  if (entry->kept) {
    // The unset took this block away from the media bus, so it goes straight back to the shared
    // memory it came from instead of through IpcSharedMemoryFree.
    vrm::CSharedMemory::instance->Free(entry->address);
    *entry = {};
    command.result = 0;
    return;
  }
  command.result =
      vrm::CDMediaBusManager::instance->IpcSharedMemoryFree(kEndpoint, command.address, command.id);
  // When the bus refuses the block, the entry stays, so the table still describes it and it can be
  // returned again.
  if (command.result == 0) {
    *entry = {};
  }
}

// Users.

void CTensaClient::CmdRegIpcSap(sCommand& command) {
  // Every field that identifies the user must match. The same user and access point with another
  // callback or context gets a second entry, and FindUser then returns whichever stands first in
  // the table.
  for (const sSapInfo& entry : saps_) {
    // A filter that initialises its network again registers as it did before.
    if (entry.valid != 0 && entry.userId == command.userId && entry.sapId == command.sapId &&
        entry.done == command.done && entry.down == command.down &&
        entry.context == command.context) {
      command.result = 0;
      return;
    }
  }
  for (sSapInfo& entry : saps_) {
    if (entry.valid == 0) {
      entry = {command.userId, command.sapId, command.done, command.down, command.context, 1,
               command.task};
      command.result = 0;
      return;
    }
  }
  VRM_ERROR("Couldn't find spare SapInfo !!!\n");
  command.result = -1;
}

// Entries are matched by context alone, so one call removes all registrations of a filter,
// whatever their user ids. As callbacks run on this same task, none can be under way while this
// handler runs, and none of the removed entries is found afterwards.
void CTensaClient::CmdUnRegIpcSap(sCommand& command) {
  int removed = 0;
  for (sSapInfo& entry : saps_) {
    if (entry.valid != 0 && entry.context == command.context) {
      entry = {};
      ++removed;
    }
  }
  // Its calls still waiting here point into the user's own memory: they go no further.
  uint32_t kept = 0;
  // Compacts the ring in place and keeps the arrival order. The write position never passes the
  // read position, so no unread call is overwritten. With the head at 30 and four calls in 30, 31,
  // 0 and 1, dropping the second moves 0 to 31 and 1 to 0, and leaves a count of 3.
  for (uint32_t i = 0; i < callsCount_; ++i) {
    const sQueuedCall call = calls_[(callsHead_ + i) % kQueuedCalls];
    if (call.context != command.context) {
      calls_[(callsHead_ + kept++) % kQueuedCalls] = call;
    }
  }
  callsCount_ = kept;
  // Those at tensa keep their places until tensa answers or the guard gives up on them; the
  // answer is dropped, even when a user of the same id has registered since.
  for (sAtTensa& place : atTensa_) {
    if (place.used && place.context == command.context) {
      // The place is marked, not freed: tensa may still be working on the call, and freeing it now
      // would let one request too many go out. Answered reports the mark when the completion
      // arrives.
      place.gone = true;
    }
  }
  command.result = removed;
}

const CTensaClient::sSapInfo* CTensaClient::FindUser(uint32_t userId, uint32_t sapId) const {
  for (const sSapInfo& entry : saps_) {
    if (entry.valid != 0 && entry.userId == userId && entry.sapId == sapId) {
      return &entry;
    }
  }
  return nullptr;
}

// Logs a miss, so it suits lookups that are expected to succeed. The pointer refers into
// programs_, which lets CmdProgram derive the slot number from it.
CTensaClient::sTensaProgramItem* CTensaClient::FindSlot(uint32_t builtinProgramId, uint32_t sapId) {
  for (sTensaProgramItem& item : programs_) {
    // The address test is needed because an emptied slot has program 0 and access point 0. Without
    // it, a request for program 0 on access point 0 would match an emptied slot and use a null
    // address.
    if (item.builtinProgramId == builtinProgramId && item.sapId == sapId &&
        item.address != nullptr) {
      return &item;
    }
  }
  VRM_ERROR("Couldn't find builtinProgramId %d !!!\n", static_cast<int>(builtinProgramId));
  return nullptr;
}

// Program requests.

void CTensaClient::CmdGetProgramDescription(sCommand& command) { CmdProgram(command, false); }

void CTensaClient::CmdLoadProgram(sCommand& command) { CmdProgram(command, true); }

// Handles both posts of ProgramRequest. The first usually finds nothing to copy and answers with
// the slot to wait on; the second, after the signal, finds the flag set and copies. Once a slot is
// filled, later requests are served from it without asking tensa.
void CTensaClient::CmdProgram(sCommand& command, bool load) {
  sTensaProgramItem* item = FindSlot(command.builtinProgramId, command.sapId);
  if (item == nullptr) {
    command.result = -1;
    return;
  }
  const uint32_t slot = static_cast<uint32_t>(item - programs_);
  const uint32_t pending = load ? kSlotLoadPending : kSlotDescriptionPending;
  if (ProgramCopy(*item, load, command.address)) {
    command.result = 0;
    return;
  }
  // Packs "wait" and the slot number into one positive answer: slot 3 gives 0x30001, and
  // ProgramRequest shifts it right by 16 to get 3 back. The low 1 keeps slot 0 apart from the 0
  // that means done.
  const int64_t waiting = 1 | (int64_t{slot} << 16);
  // The same request is already on its way, so this caller shares its answer. It is only counted,
  // so that SlotWake gives it a signal of its own.
  if ((item->flags & pending) != 0) {
    ++item->waiters;
    command.result = waiting;
    return;
  }
  const sQueuedProgramRequest request{
      slot, static_cast<uint16_t>(load ? kTensaLoadProgram : kTensaGetDescription), command.userId};
  int status = 0;
  // Both limits must hold. With two program requests and one call at tensa, a third program
  // request waits although one place is free, while another call may still take that place.
  if (AtTensa(true) < kProgramRequestsAtTensa && AtTensa(false) < kRequestsAtTensa) {
    status = SendProgramRequest(request);
  } else if (programCount_ < 2 * kSlots) {
    // tensa has no room now: the request goes out when an answer makes some.
    programQueue_[(programHead_ + programCount_++) % (2 * kSlots)] = request;
  } else {
    status = -1;
  }
  if (status != 0) {
    // A status of -1 has all bits set, so adding the slot leaves it at -1, and ProgramRequest
    // returns it without waiting.
    command.result = status | (int64_t{slot} << 16);
    return;
  }
  if (!load) {
    item->flags &= ~kSlotValid;
  }
  item->flags |= pending;
  // Removes a signal left over from an earlier answer, which would end the new wait at once.
  // Clearing after the send loses nothing, because the answer is handled on this same task and so
  // not before this handler returns.
  item->signal.Clear();
  item->waiters = 1;
  command.result = waiting;
}

// The caller must have checked that the slot has memory. Loading needs kSlotLoaded, a description
// needs kSlotValid, and `out` must have room for the whole structure.
bool CTensaClient::ProgramCopy(const sTensaProgramItem& item, bool load, void* out) const {
  if ((item.flags & (load ? kSlotLoaded : kSlotValid)) == 0) {
    return false;
  }
  if (load) {
    std::memcpy(out, &item.address->context, sizeof(sTensaProgramContext));
  } else {
    std::memcpy(out, &item.address->description, sizeof(sTensaProgramDescription2));
  }
  return true;
}

// Called when an answer fills the slot and when the endpoint goes down, so a woken caller must
// post again to learn which it was. Three waiters get three signals; none still gets one.
void CTensaClient::SlotWake(sTensaProgramItem& item) {
  // The signal goes to one waiter at a time; with none waiting yet it stays set for the first.
  const uint32_t waiters = item.waiters > 1 ? item.waiters : 1;
  for (uint32_t i = 0; i < waiters; ++i) {
    item.signal.Signal();
  }
  item.waiters = 0;
}

// Callers check for room first, so a free place exists when the send succeeds. The slot's own
// memory goes along as the single buffer, for tensa to write into.
int CTensaClient::SendProgramRequest(const sQueuedProgramRequest& request) {
  sTensaProgramItem& item = programs_[request.slot];
  sTensaSubPacket packet{};
  packet.cmd = request.cmd;
  packet.userId = request.userId;
  packet.size = sTensaSubPacket::kRequestSize;
  packet.builtinProgramId = item.builtinProgramId;
  const uint64_t address = reinterpret_cast<uint64_t>(item.address);
  const uint64_t size = item.size;
  const int status =
      Send(item.sapId, &packet, sTensaSubPacket::kRequestSize, 1, &address, &size, &item.handle);
  ++requests_[request.cmd == kTensaLoadProgram ? kLoadProgram : kGetDescription];
  // A place is taken only for a request that the bus accepted; a failed one would otherwise hold
  // room until the guard fires. User and tag play no part in matching a program answer, hence the
  // 0 and null.
  if (status == 0) {
    for (sAtTensa& place : atTensa_) {
      if (!place.used) {
        place = {true,
                 static_cast<uint16_t>(request.cmd == kTensaLoadProgram ? kTensaLoadDone
                                                                        : kTensaDescriptionDone),
                 request.userId,
                 item.builtinProgramId,
                 0,
                 nullptr,
                 false};
        break;
      }
    }
  }
  return status;
}

void CTensaClient::CmdUnloadProgram(sCommand& command) {
  sTensaProgramItem* item = FindSlot(command.builtinProgramId, command.sapId);
  if (item == nullptr) {
    command.result = -1;
    return;
  }
  // Nothing is loaded, so there is nothing to send and the unload counts as done.
  if ((item->flags & kSlotLoaded) == 0) {
    command.result = 0;
    return;
  }
  sTensaSubPacket packet{};
  packet.cmd = kTensaUnloadProgram;
  packet.userId = command.userId;
  packet.size = sTensaSubPacket::kRequestSize;
  packet.builtinProgramId = item->builtinProgramId;
  const uint64_t address = reinterpret_cast<uint64_t>(item->address);
  const uint64_t size = item->size;
  command.result =
      Send(item->sapId, &packet, sTensaSubPacket::kRequestSize, 1, &address, &size, &item->handle);
  // The flag falls without waiting for tensa's answer, so from here on calls of this program are
  // refused until it is loaded again.
  item->flags &= ~kSlotLoaded;
  ++requests_[kUnloadProgram];
}

void CTensaClient::CmdRequestExpired(sCommand& command) {
  // Here builtinProgramId carries a slot index, put there by ProgramRequest, and not a program
  // number.
  const uint32_t slot = command.builtinProgramId;
  command.result = kNotAnswered;
  if (slot >= kSlots) {
    return;
  }
  sTensaProgramItem& item = programs_[slot];
  // This caller no longer waits, so SlotWake must not leave a surplus signal for it. A count of 0
  // means that SlotWake has already run and reset it.
  if (item.waiters != 0) {
    --item.waiters;
  }
  // The answer may have been handled between the end of the wait and this command. Then the data
  // is copied and the caller gets 0 instead of a time-out.
  if (item.address != nullptr &&
      ProgramCopy(item, command.pendingBit == kSlotLoadPending, command.address)) {
    command.result = 0;
    return;
  }
  // With the bit cleared, the next request for this program is sent afresh instead of joining a
  // wait for an answer that may not come.
  item.flags &= ~command.pendingBit;
  const uint16_t cmd =
      command.pendingBit == kSlotLoadPending ? kTensaLoadProgram : kTensaGetDescription;
  // A request still waiting for room goes no further.
  uint32_t kept = 0;
  for (uint32_t i = 0; i < programCount_; ++i) {
    const sQueuedProgramRequest request = programQueue_[(programHead_ + i) % (2 * kSlots)];
    if (request.slot != slot || request.cmd != cmd) {
      programQueue_[(programHead_ + kept++) % (2 * kSlots)] = request;
    }
  }
  programCount_ = kept;
}

// Calls.

void CTensaClient::CmdCallProcedure(sCommand& command) {
  sTensaProgramItem* item = FindSlot(command.builtinProgramId, command.sapId);
  if (item == nullptr) {
    command.result = -1;
    return;
  }
  // A slot without a description says so, and one without a loaded program says so again.
  if ((item->flags & kSlotValid) == 0) {
    CallProcReport(command);
    vrm::CLogger::Error("ERR: ", VRM_SOURCE, __LINE__, "pItem->valid = %d", 0);
  }
  if ((item->flags & kSlotLoaded) == 0) {
    CallProcReport(command);
    vrm::CLogger::Error("ERR: ", VRM_SOURCE, __LINE__, "pItem->loaded = %d", 0);
    vrm::CLogger::Error("ERR: ", VRM_SOURCE, __LINE__, "Program %d not loaded yet",
                        static_cast<int>(command.builtinProgramId));
    // No completion follows, so the caller must not wait for one.
    command.result = -1;
    return;
  }
  // The caller's block is completed in place, and only a pointer to it is queued. It must stay
  // valid until the call has been sent, cancelled or withdrawn.
  sTensaIpcProgramCallParam& param = *command.param;
  auto* packet = reinterpret_cast<sTensaSubPacket*>(param.subPacket);
  packet->cmd = kTensaCallProcedure;
  packet->userId = command.userId;
  // Entry 0 is reserved for the slot memory and overwritten on each call; the caller's own buffers
  // follow it.
  param.bufAddr[0] = reinterpret_cast<uint64_t>(item->address);
  param.bufSize[0] = item->size;
  param.bufHandle[0] = item->handle;
  ++requests_[kCallProc];
  // In bypass the completion runs here, before CallProcedure has returned to its caller. The
  // callback gets the caller's own block, and no place or queue entry is used.
  if ((bypassFlagBits & 1u) != 0) {
    const sSapInfo* user = FindUser(command.userId, command.sapId);
    if (user != nullptr && user->done != nullptr) {
      user->done(&param, sizeof param, user->context);
    }
    command.result = 0;
    return;
  }
  const sSapInfo* user = FindUser(command.userId, command.sapId);
  const sQueuedCall call{command.sapId, &param, user != nullptr ? user->context : nullptr};
  // A call goes out directly only when no other call waits. Otherwise it would overtake those that
  // arrived earlier.
  if (AtTensa(false) < kRequestsAtTensa && callsCount_ == 0) {
    command.result = SendCall(call);
    return;
  }
  if (callsCount_ == kQueuedCalls) {
    VRM_ERROR("%u calls wait for tensa already", kQueuedCalls);
    command.result = -1;
    return;
  }
  calls_[(callsHead_ + callsCount_++) % kQueuedCalls] = call;
  command.result = 0;
}

void CTensaClient::CallProcReport(const sCommand& command) const {
  vrm::CLogger::Error("ERR: ", VRM_SOURCE, __LINE__, "%s(%p) : CallProc userId = 0x%x", Name(),
                      static_cast<const void*>(this), command.userId);
  vrm::CLogger::Error("ERR: ", VRM_SOURCE, __LINE__, "sapId = 0x%x", command.sapId);
  vrm::CLogger::Error("ERR: ", VRM_SOURCE, __LINE__, "builtinProgramId = %d",
                      static_cast<int>(command.builtinProgramId));
}

int CTensaClient::SendCall(const sQueuedCall& call) {
  sTensaIpcProgramCallParam& param = *call.param;
  const auto& packet = *reinterpret_cast<const sTensaSubPacket*>(param.subPacket);
  // Limits the count to what the arrays hold, so a larger bufNbr cannot make the bus read beyond
  // them.
  const uint32_t count = param.bufNbr <= sTensaIpcProgramCallParam::kMaxBuffers
                             ? param.bufNbr
                             : sTensaIpcProgramCallParam::kMaxBuffers;
  const int status = Send(call.sapId, param.subPacket, sizeof param.subPacket, count, param.bufAddr,
                          param.bufSize, param.bufHandle);
  if (status == 0) {
    for (sAtTensa& place : atTensa_) {
      if (!place.used) {
        // The user id and call tag are kept because several calls of the same program can be at
        // tensa together; they tell which place a completion frees.
        place = {true,           kTensaProcedureDone, packet.userId, packet.builtinProgramId,
                 packet.callTag, call.context,        false};
        break;
      }
    }
  }
  return status;
}

// Compares the address of the parameter block, not its contents. A call already sent is not in the
// queue, so the answer is 0 and its completion may still come.
void CTensaClient::CmdCallCancel(sCommand& command) {
  command.result = 0;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < callsCount_; ++i) {
    const sQueuedCall call = calls_[(callsHead_ + i) % kQueuedCalls];
    if (call.param == command.param) {
      command.result = 1;
      continue;
    }
    calls_[(callsHead_ + kept++) % kQueuedCalls] = call;
  }
  callsCount_ = kept;
}

// Sending, and the room at tensa.

int CTensaClient::Send(uint32_t sapId, const void* subPacket, size_t length, uint32_t count,
                       const uint64_t* addresses, const uint64_t* sizes, const uint32_t* handles) {
  // Each send restarts the guard, so the 200 ms run from the latest request and not from the
  // oldest one unanswered.
  if (outstanding != 0) {
    vrm::os::TimerStop(guard_);
  }
  vrm::os::TimerStart(guard_, kGuardMs, 0, guardSignal_);
  ++outstanding;
  return vrm::CDMediaBusManager::instance->SendBufMsg(kEndpoint, sapId, subPacket, length, count,
                                                      addresses, sizes, handles);
}

uint32_t CTensaClient::AtTensa(bool programs) const {
  uint32_t count = 0;
  for (const sAtTensa& place : atTensa_) {
    // Places that do not await a procedure completion belong to program requests. Passing true
    // counts just those, and passing false counts all used places.
    count += place.used && (!programs || place.answer != kTensaProcedureDone) ? 1 : 0;
  }
  return count;
}

// Program answers are matched by answer code and program only, since they fill a slot shared by
// all its waiters. Completions must match user and tag as well. Without a match the result is
// kNotAwaited, as for an answer whose place the guard has already cleared.
CTensaClient::eAnswered CTensaClient::Answered(uint16_t answer, uint32_t userId,
                                               uint32_t builtinProgramId, uint32_t callTag) {
  for (sAtTensa& place : atTensa_) {
    if (place.used && place.answer == answer && place.builtinProgramId == builtinProgramId &&
        (answer != kTensaProcedureDone || (place.userId == userId && place.callTag == callTag))) {
      const bool gone = place.gone;
      place = {};
      return gone ? eAnswered::kUserGone : eAnswered::kAwaited;
    }
  }
  return eAnswered::kNotAwaited;
}

void CTensaClient::SendQueued() {
  // Program requests go before calls, but no more than two at once, so they leave at least two
  // places for calls. A send that fails takes no place, and the loop goes on to the next entry.
  while (programCount_ != 0 && AtTensa(true) < kProgramRequestsAtTensa &&
         AtTensa(false) < kRequestsAtTensa) {
    const sQueuedProgramRequest request = programQueue_[programHead_];
    programHead_ = (programHead_ + 1) % (2 * kSlots);
    --programCount_;
    SendProgramRequest(request);
  }
  while (callsCount_ != 0 && AtTensa(false) < kRequestsAtTensa) {
    // The entry is copied and taken off the ring before it is sent, so the ring is already
    // consistent whatever the send returns.
    const sQueuedCall call = calls_[callsHead_];
    callsHead_ = (callsHead_ + 1) % kQueuedCalls;
    --callsCount_;
    const auto& packet = *reinterpret_cast<const sTensaSubPacket*>(call.param->subPacket);
    // A call of a user that is not registered goes no further.
    if (FindUser(packet.userId, call.sapId) == nullptr) {
      continue;
    }
    SendCall(call);
  }
}

int CTensaClient::SignalProcessor(vrm::Semaphore signal) {
  if (signal != guardSignal_) {
    return 0;
  }
  vrm::CLogger::Print("\33[34mTENSA IPC command 200ms timeout\33[39m\n");
  // An answer that comes after its time-out counts down too: never below 0.
  if (outstanding > 0) {
    --outstanding;
  }
  // The timer is stopped before SendQueued runs, because a send from there starts it again;
  // stopping it afterwards would leave the new request unguarded.
  if (outstanding == 0) {
    vrm::os::TimerStop(guard_);
  }
  // Nothing was sent for 200 ms, so whatever is at tensa is lost or refused: its place goes to
  // what waits. An answer that still comes is used all the same.
  for (sAtTensa& place : atTensa_) {
    place = {};
  }
  SendQueued();
  return 0;
}

// DeInitialize runs this while its caller holds lock_. A woken caller needs that lock for its
// second post, so it gets through only once the slots are emptied, finds no slot and returns -1.
void CTensaClient::CmdEndpointDown() {
  for (sTensaProgramItem& item : programs_) {
    // One wake serves description and load waiters alike, as both wait on the same signal and are
    // counted together.
    if ((item.flags & (kSlotDescriptionPending | kSlotLoadPending)) != 0) {
      item.flags &= ~(kSlotDescriptionPending | kSlotLoadPending);
      SlotWake(item);
    }
  }
  for (sAtTensa& place : atTensa_) {
    place = {};
  }
  // Setting the counts to 0 empties both rings; the heads may stay where they are, since positions
  // are taken relative to them.
  callsCount_ = 0;
  programCount_ = 0;
  if (outstanding != 0) {
    vrm::os::TimerStop(guard_);
  }
  outstanding = 0;
  // Users do not survive an unset: each has to register again before its completions can be
  // delivered.
  std::memset(saps_, 0, sizeof saps_);
}

// Answers from tensa.

int CTensaClient::SAPServiceCallBackFunc(vrm::sCDMediaBusManagerRecvBufMsg* message,
                                         size_t /*messageSize*/, void* payload,
                                         size_t payloadLength, void* context) {
  auto* client = static_cast<CTensaClient*>(context);
  if (client == nullptr || message == nullptr) {
    return -1;
  }
  // Record and payload together may fill the 256 bytes exactly. The check must come before the
  // copy, which has no bound of its own.
  if (kRecordBytes + payloadLength > kCmdBufferBytes) {
    VRM_LOG_ERROR("a message of %zu bytes from tensa does not fit; dropped", payloadLength);
    return -1;
  }
  // On the media bus's task, which the client's own sends need: it must not wait here.
  vrm::CBuffer* buffer = client->cmdPool_->Get(vrm::kNoWait);
  if (buffer == nullptr) {
    ++client->receiveMisses_;
    VRM_LOG_ERROR("no buffer for a message from tensa (%u so far); dropped",
                  client->receiveMisses_);
    return -1;
  }
  auto* bytes = buffer->Data<uint8_t>();
  // Pool buffers are reused. Clearing them makes the missing fields of a short payload read as 0
  // instead of as parts of an earlier message.
  std::memset(bytes, 0, kCmdBufferBytes);
  std::memcpy(bytes, message, kRecordBytes);
  if (payloadLength != 0 && payload != nullptr) {
    std::memcpy(bytes + kRecordBytes, payload, payloadLength);
  }
  // The payload's length travels as the message's own payload.
  const uint32_t length = static_cast<uint32_t>(payloadLength);
  vrm::CBuffer* const list[] = {buffer};
  const int status =
      client->pipe_->Post(vrm::vrmMsg::Buffers(list, &length, sizeof length), vrm::kNoWait);
  // Done whether or not the post succeeded. BufferProcessor releases the buffers of a message that
  // it receives.
  buffer->Release();
  if (status != 0) {
    ++client->receiveMisses_;
    VRM_LOG_ERROR("the client's pipe is full (%u so far); a message from tensa dropped",
                  client->receiveMisses_);
  }
  return status;
}

void CTensaClient::BufferProcessor(uint64_t, uint64_t count, vrm::CBuffer** buffers,
                                   uint64_t length, void* payload) {
  if (count == 0 || buffers == nullptr || buffers[0] == nullptr) {
    return;
  }
  alignas(8) uint8_t local[kCmdBufferBytes];
  // The message is copied out before the release, because the pool may hand the buffer to the
  // media bus's callback again right after it. Only the first buffer is read, but every one is
  // released.
  std::memcpy(local, buffers[0]->Data(), kCmdBufferBytes);
  for (uint64_t i = 0; i < count; ++i) {
    if (buffers[i] != nullptr) {
      buffers[i]->Release();
    }
  }
  vrm::sCDMediaBusManagerRecvBufMsg message;
  std::memcpy(&message, local, kRecordBytes);
  sTensaSubPacket packet{};
  std::memcpy(&packet, local + kRecordBytes, sizeof packet);
  uint32_t payloadLength = 0;
  if (payload != nullptr && length >= sizeof payloadLength) {
    std::memcpy(&payloadLength, payload, sizeof payloadLength);
  }
  Answer(message, packet, payloadLength);
  // Runs after Answer, which may just have freed a place, and also when the message itself was
  // dropped.
  SendQueued();
}

void CTensaClient::CountAnswer() {
  // An answer that comes after its time-out counts down too: never below 0.
  if (outstanding > 0) {
    --outstanding;
  }
  if (outstanding == 0) {
    vrm::os::TimerStop(guard_);
  }
}

void CTensaClient::Answer(const vrm::sCDMediaBusManagerRecvBufMsg& message,
                          const sTensaSubPacket& packet, size_t payloadLength) {
  // The place at tensa is freed whoever the answer is for.
  const eAnswered answered =
      Answered(packet.cmd, packet.userId, packet.builtinProgramId, packet.callTag);
  if (answered == eAnswered::kUserGone) {
    // An answer to a request of ours all the same.
    CountAnswer();
    VRM_LOG_ERROR("a completion of program %d for a user that has left; dropped",
                  static_cast<int>(packet.builtinProgramId));
    return;
  }
  // A message that no user is there for, or that is no answer, is dropped as if it had not come.
  const sSapInfo* user = FindUser(packet.userId, message.sapId);
  // Description and load answers need a registered user with a completion callback as well.
  // Without one the slot is not marked and its waiters are not woken, so a user must register
  // before it asks for a program.
  if (user == nullptr || user->done == nullptr) {
    VRM_ERROR("ERROR: Could find TENSA user SAP service\n");
    return;
  }
  if (packet.cmd < kTensaDescriptionDone || packet.cmd > kTensaProcedureDone) {
    VRM_ERROR("ERROR: TensaClient cmd %d not expected", packet.cmd);
    return;
  }
  CountAnswer();
  if (packet.cmd == kTensaProcedureDone) {
    // The completion is rebuilt from the message on this stack, so the pointer given to the
    // callback is valid only during the callback. A user must copy what it wants to keep.
    sTensaIpcProgramCallParam param{};
    param.bufNbr = message.count <= sTensaIpcProgramCallParam::kMaxBuffers
                       ? message.count
                       : sTensaIpcProgramCallParam::kMaxBuffers;
    std::memcpy(param.bufAddr, message.address, sizeof param.bufAddr);
    std::memcpy(param.bufSize, message.size, sizeof param.bufSize);
    std::memcpy(param.subPacket, &packet,
                payloadLength < sizeof param.subPacket ? payloadLength : sizeof param.subPacket);
    ++answers_[kCallProc];
    // A late completion is logged but still delivered, as the user may still be waiting for it.
    if (answered == eAnswered::kNotAwaited) {
      VRM_ERROR("a completion of program %d came after its time-out",
                static_cast<int>(packet.builtinProgramId));
    }
    user->done(&param, sizeof param, user->context);
    return;
  }
  static constexpr eCounter kAnswered[] = {kGetDescription, kLoadProgram, kUnloadProgram};
  // The index relies on the description, load and unload answers having consecutive codes in this
  // order; the procedure code, which is the highest, has already returned above.
  ++answers_[kAnswered[packet.cmd - kTensaDescriptionDone]];
  sTensaProgramItem* item = FindSlot(packet.builtinProgramId, message.sapId);
  if (item == nullptr) {
    return;
  }
  // The flags are assigned, not added to, so both pending bits fall. A load answer gives valid and
  // loaded (1 | 4 = 5); the other answers leave only valid (1).
  item->flags = kSlotValid | (packet.cmd == kTensaLoadDone ? uint32_t{kSlotLoaded} : 0u);
  SlotWake(*item);
}

}  // namespace irisk
