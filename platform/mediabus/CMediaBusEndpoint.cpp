// Opening and closing an endpoint, its tables, and the requests that this side makes.

#include "platform/mediabus/CMediaBusEndpoint.h"

#include <algorithm>
#include <array>

#include "base/address.h"
#include "base/fourcc.h"
#include "vrm/channel/CSharedMemory.h"

namespace vrm {
namespace {

using media_bus::Command;

// Marks the blocks that BufferAllocate takes from the shared memory.
constexpr uint32_t kBufferTag = base::FourCc("EPSM");
/// The other processors' registers appear in the top sixteenth of the 32-bit address space.
constexpr uint64_t kPeerWindowBits = 0xF0000000;

}  // namespace

// Needs an idle endpoint. One that is still draining cannot be opened until its last reference is
// given up, since its table still holds entries of the previous session.
int CMediaBusEndpoint::Open(const sMediaBusLink* pCmd) {
  VRM_ASSERT(curState == ECDMEDIABUSMANGER_ENDPOINT_CB_STATE_IDLE && !ringBufferCfgDone);
  VRM_ASSERT((0 != pCmd->readRingBufferAddr) && (0 != pCmd->readRingBufferLen));
  VRM_ASSERT((0 != pCmd->writeRingBufferAddr) && (0 != pCmd->writeRingBufferLen));

  // Both rings belong to the endpoint until RingsDestroy deletes them. The semaphore is the
  // endpoint's own and outlives them, so the manager's task can keep waiting on it between
  // sessions.
  in_ = new CIOPRingBuffer("IpcRingBufferIn", shared_.manager,
                           {.region = base::ToPointer(pCmd->readRingBufferAddr),
                            .size = pCmd->readRingBufferLen,
                            .reader = true,
                            .create = shared_.createRings,
                            .interrupt = pCmd->readInterrupt,
                            .semaphore = signal_,
                            .regAddr = pCmd->acknowledgeRegister,
                            .regValue = pCmd->acknowledgeValue});
  // Starts the session with an empty ring, so messages left from before are not handled.
  in_->DiscardAllMessage();
  // The peer's register is reached through its window: 0x1234 becomes 0xF0001234. A 0 has to stay
  // 0, because the ring takes it to mean that there is no register.
  const uint64_t doorbell = pCmd->doorbellRegister;
  out_ = new CIOPRingBuffer("IpcRingBufferOut", shared_.manager,
                            {.region = base::ToPointer(pCmd->writeRingBufferAddr),
                             .size = pCmd->writeRingBufferLen,
                             .reader = false,
                             .create = shared_.createRings,
                             .regAddr = doorbell != 0 ? doorbell | kPeerWindowBits : 0,
                             .regValue = pCmd->doorbellValue});
  ringBufferCfgDone = true;
  // Counted under the state that is being left, so this comes before the change of state.
  ++statistics_.sets[curState];
  curState = ECDMEDIABUSMANGER_ENDPOINT_CB_STATE_RUNNING;
  return 0;
}

// Frees this side's buffers, withdraws the peer's, and drops the rings. Entries that receivers
// still reference stay in the table, and the endpoint drains until BuffersSend or BuffersRelease
// has given up the last of them. A receiver may call this from its callback, while Receive is
// still on the stack.
int CMediaBusEndpoint::Close() {
  VRM_ASSERT(curState == ECDMEDIABUSMANGER_ENDPOINT_CB_STATE_RUNNING && ringBufferCfgDone);
  ++statistics_.unsets[curState];
  for (sItem& item : local_) {
    CSharedMemory::instance->Free(item.pBase);
    item = {};
  }
  for (sItem& item : remote_) {
    // From here on no message can name the buffer, and RemotesReap may clear the entry once its
    // count is 0.
    item.mappedHere = false;
    if (item.refCount != 0) {
      VRM_WARNING("EndPointUnset remap not by local %llu\n",
                  static_cast<unsigned long long>(item.refCount));
    }
  }
  // Has to follow the loop above, since RemotesReap passes over entries that are still marked as
  // mapped.
  statistics_.referencedAtUnset = RemotesReap();
  RingsDestroy();
  // The acknowledgements of open requests can no longer arrive, so all indices become free at
  // once. The flags are cleared with them, or a late acknowledgement in the next session could
  // return an index that was never taken.
  commandIndices_.Reset();
  std::ranges::fill(awaited_, false);
  curState = statistics_.referencedAtUnset != 0 ? ECDMEDIABUSMANGER_ENDPOINT_CB_STATE_DRAINING
                                                : ECDMEDIABUSMANGER_ENDPOINT_CB_STATE_IDLE;
  return 0;
}

void CMediaBusEndpoint::RingsDestroy() {
  // Either ring may be missing, so this can be called on an endpoint that is already closed. The
  // state is left to the caller.
  if (in_ != nullptr) {
    in_->DiscardAllMessage();
  }
  delete in_;
  delete out_;
  in_ = out_ = nullptr;
  ringBufferCfgDone = false;
}

void CMediaBusEndpoint::RingsInfo(Outputter print) const {
  for (const CObject* ring : {in_, out_}) {
    if (ring != nullptr) {
      ring->Info(print);
    }
  }
}

// Tables.

int CMediaBusEndpoint::SapRegister(const sSap& sap) {
  // A null callback marks a free entry, so a receiver must bring a callback to occupy one. Ids are
  // not checked for duplicates: the earlier entry in the table gets the messages, and
  // unregistering the id removes that one first.
  sSap* entry = std::ranges::find(saps_, nullptr, &sSap::callback);
  if (entry == std::end(saps_)) {
    VRM_ERROR("Couldn't find spare SapInfo !!!\n");
    return -1;
  }
  *entry = sap;
  return 0;
}

int CMediaBusEndpoint::SapUnregister(uint32_t sapId) {
  sSap* entry = SapFind(sapId);
  if (entry == nullptr) {
    VRM_ERROR("Couldn't find SapId %d registered !!!\n", sapId);
    return -1;
  }
  *entry = {};
  return 0;
}

CMediaBusEndpoint::sSap* CMediaBusEndpoint::SapFind(uint32_t sapId) {
  // The callback is tested as well as the id, because a cleared entry has id 0 and would otherwise
  // answer for a receiver with that id.
  sSap* entry = std::ranges::find_if(
      saps_, [sapId](const sSap& sap) { return sap.callback != nullptr && sap.id == sapId; });
  return entry != std::end(saps_) ? entry : nullptr;
}

// The entry is not reserved: it stays free until the caller fills it in, so a caller that fails
// later has nothing to undo. Null when all 32 are taken.
CMediaBusEndpoint::sItem* CMediaBusEndpoint::FreeItem(Table& table) {
  sItem* item = std::ranges::find(table, false, &sItem::inUse);
  return item != std::end(table) ? item : nullptr;
}

// The top byte picks the table and the rest is the index: 0xFF000003 is entry 3 of the peer's
// buffers, and 3 is entry 3 of the local ones. Ids come back from receivers, so the range and the
// use of the entry are checked.
CMediaBusEndpoint::sItem* CMediaBusEndpoint::ItemById(uint32_t bufferId) {
  const uint32_t index = bufferId & ~kRemoteIdBits;
  Table& table = IsRemoteId(bufferId) ? remote_ : local_;
  return index < kTableSize && table[index].inUse ? &table[index] : nullptr;
}

void CMediaBusEndpoint::RemoteUnmap(sItem& item) {
  // The flag lets this be called again for the same entry without giving the mapping back twice.
  if (item.held) {
    CSharedMemory::instance->UnRemap(item.pBase, item.handle);
    item.held = false;
  }
}

/// Lets go of the peer's buffers that are neither announced nor referenced any more. Returns how
/// many are still referenced.
uint32_t CMediaBusEndpoint::RemotesReap() {
  uint32_t referenced = 0;
  for (sItem& item : remote_) {
    // A referenced entry is kept whether or not the peer has withdrawn it. One without references
    // goes only after the withdrawal, since new messages may name it until then.
    if (item.refCount != 0) {
      ++referenced;
    } else if (item.inUse && !item.mappedHere) {
      RemoteUnmap(item);
      item = {};
    }
  }
  return referenced;
}

// Requests.

bool CMediaBusEndpoint::CommandIndexCheck() const {
  if (!HasCommandIndex()) {
    VRM_ERROR("Run out of cmdDepth !!!\n");
  }
  return HasCommandIndex();
}

/// Fills in the header and writes the message. A command index is spent only if it goes out.
int CMediaBusEndpoint::Request(Command command, media_bus::Header* message, size_t length) {
  // There is no writing ring before Open or while the endpoint drains, so requests fail then.
  if (out_ == nullptr || !CommandIndexCheck()) {
    return -1;
  }
  // Taken for as long as the request is open. It comes back through AcknowledgementProcess, so at
  // most maxCmdDepth requests can wait for an answer at a time.
  const uint64_t index = commandIndices_.Get();
  *message = {.command = command,
              .length = static_cast<uint32_t>(length),
              .transaction = ++shared_.transaction,
              .magic = media_bus::kMagic,
              .commandIndex = static_cast<uint16_t>(index)};
  if (out_->WriteMessage(message, length) != 0) {
    // No acknowledgement will come for a message that was not written, so the index would be lost
    // if it were not returned here.
    commandIndices_.Return(index);
    return -1;
  }
  // Can be set after the write, because acknowledgements are handled later by the same task.
  awaited_[index] = true;
  return 0;
}

int CMediaBusEndpoint::MappingRequest(Command command, uint32_t handle, uint64_t size) {
  media_bus::MappingMessage message = {.handle = handle, .size = size};
  // Request gets only the header's address but sends the length of the whole message, so the
  // header has to be the first member.
  return Request(command, &message.header, sizeof(message));
}

int CMediaBusEndpoint::Ping() {
  // Zeroed, so that the bytes after the text do not carry old stack contents to the peer.
  media_bus::PingMessage message{};
  TextCopy(message.text, sizeof(message.text), media_bus::kPingText);
  return Request(Command::kPing, &message.header, sizeof(message));
}

int CMediaBusEndpoint::BufferAllocate(sLocalBuffer* buffer) {
  // Asked first, so that running out of indices costs no allocation. Request checks again when it
  // takes one.
  if (!CommandIndexCheck()) {
    return -1;
  }
  sItem* item = FreeItem(local_);
  if (item == nullptr) {
    VRM_ERROR("Run out of Shared Mem Info !!!\n");
    return -1;
  }
  buffer->address =
      CSharedMemory::instance->Malloc(buffer->size, kBufferTag, shared_.manager, &buffer->handle);
  if (buffer->address == nullptr) {
    VRM_ERROR("Run out of CSharedMemory !!!\n");
    return -1;
  }
  // The table entry is written only once the request is out. On failure, freeing the block is
  // therefore all there is to undo.
  if (MappingRequest(Command::kRemap, buffer->handle, buffer->size) != 0) {
    CSharedMemory::instance->Free(buffer->address);
    return -1;
  }
  *item = {.inUse = true,
           .handle = buffer->handle,
           .size = buffer->size,
           .room = buffer->size,
           .pBase = buffer->address,
           .mappedHere = true};
  // An index below 32 has none of the remote bits set, so it also serves as the buffer's id in
  // messages.
  buffer->itemIndex = item - local_;
  return 0;
}

int CMediaBusEndpoint::BufferWithdraw(const sLocalBuffer& buffer, bool keep) {
  // A buffer that is kept is taken out of the table even without an index, so the shortage is no
  // reason to stop.
  if (!keep && !CommandIndexCheck()) {
    return -1;
  }
  sItem* item = IsRemoteId(buffer.itemIndex) ? nullptr : ItemById(buffer.itemIndex);
  // The address must match too. Otherwise an old descriptor could withdraw a newer buffer that has
  // taken over the same entry.
  if (item == nullptr || item->pBase != buffer.address) {
    VRM_ERROR("Couldn't find ShareMemInfoItem to free !!!\n");
    return -1;
  }
  // A block that is kept leaves the table even when the peer cannot be told, as it is when the
  // endpoint closes: left in it, it would be freed with the endpoint.
  if (MappingRequest(Command::kUnmap, item->handle, 0) != 0) {
    VRM_ERROR("unremap WriteMessage failed\n");
    if (!keep) {
      // The entry and the block stay as they were, so the caller can try again.
      return -1;
    }
  }
  if (!keep) {
    CSharedMemory::instance->Free(item->pBase);
  }
  *item = {};
  return 0;
}

/// Fills in the message's buffers, and gives up a reference on each that is the peer's.
CMediaBusEndpoint::eBuffers CMediaBusEndpoint::BuffersDescribe(const sOutgoing& outgoing,
                                                               media_bus::BufferMessage* message) {
  eBuffers result = eBuffers::kDescribed;
  for (uint32_t i = 0; i < outgoing.count; ++i) {
    sItem* item = ItemById(outgoing.bufferIds[i]);
    if (item == nullptr) {
      // The loop goes on after an unknown id, so that the references on the remaining buffers are
      // still given up. This result is never replaced by kWithdrawn.
      result = eBuffers::kUnknown;
      continue;
    }
    message->handle[i] = item->handle;
    // The peer has its own mapping, so it gets an offset: address 0x10400 in a buffer at 0x10000
    // is sent as 0x400.
    message->offset[i] = outgoing.addresses[i] - base::ToAddress(item->pBase);
    message->size[i] = outgoing.sizes[i];
    // Local buffers have no count, and a receiver may return an id too often. The test keeps the
    // count from wrapping below 0.
    if (item->refCount != 0) {
      --item->refCount;
    }
    if (!item->mappedHere && result == eBuffers::kDescribed) {
      result = eBuffers::kWithdrawn;
    }
  }
  return result;
}

int CMediaBusEndpoint::BuffersSend(const sOutgoing& outgoing) {
  ++statistics_.bufferMessages[curState];
  if (curState == ECDMEDIABUSMANGER_ENDPOINT_CB_STATE_IDLE) {
    VRM_ERROR("Recieved a SendBufMsg command during idle state %d\n", curState);
    return -1;
  }
  uMessage message;
  // Refused before any reference is given up, so the receiver still holds its buffers. Past this
  // point the references are gone even if the message is not sent.
  if (outgoing.count > media_bus::kMaxBuffers ||
      outgoing.payloadLength > sizeof(message) - sizeof(message.buffers)) {
    return -1;
  }
  message.buffers = {.sapId = outgoing.sapId, .count = outgoing.count};
  const eBuffers buffers = BuffersDescribe(outgoing, &message.buffers);
  // Must follow BuffersDescribe, which both lowers the counts and needs the entries that may be
  // cleared here.
  const uint32_t referenced = RemotesReap();

  // The rings no longer exist, so the call only serves to return references. The last one makes
  // the endpoint idle, and Open is possible again.
  if (curState == ECDMEDIABUSMANGER_ENDPOINT_CB_STATE_DRAINING) {
    if (referenced == 0) {
      curState = ECDMEDIABUSMANGER_ENDPOINT_CB_STATE_IDLE;
    }
    return 0;
  }
  if (buffers == eBuffers::kUnknown) {
    VRM_ERROR("ERROR: couldn't find shared buffer item\n");
    return -1;
  }
  // The peer has already taken back one of the buffers, so there is nothing left to tell it. For
  // the sender this counts as success.
  if (buffers == eBuffers::kWithdrawn) {
    return 0;
  }
  std::copy_n(static_cast<const uint8_t*>(outgoing.payload), outgoing.payloadLength,
              message.bytes + sizeof(message.buffers));
  return Request(Command::kBuffers, &message.header,
                 sizeof(message.buffers) + outgoing.payloadLength);
}

int CMediaBusEndpoint::BuffersRelease(uint32_t count, const uint32_t* bufferIds) {
  if (count > media_bus::kMaxBuffers) {
    return -1;
  }
  for (uint32_t i = 0; i < count; ++i) {
    // Local and unknown ids are passed over without an error, since only the peer's buffers carry
    // references.
    sItem* item = IsRemoteId(bufferIds[i]) ? ItemById(bufferIds[i]) : nullptr;
    if (item != nullptr && item->refCount != 0) {
      --item->refCount;
    }
  }
  const uint32_t referenced = RemotesReap();
  // As in BuffersSend, the last reference ends the draining.
  if (curState == ECDMEDIABUSMANGER_ENDPOINT_CB_STATE_DRAINING && referenced == 0) {
    curState = ECDMEDIABUSMANGER_ENDPOINT_CB_STATE_IDLE;
  }
  return 0;
}

}  // namespace vrm
