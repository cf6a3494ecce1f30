// The messages that an endpoint gets from its peer. None of their fields is trusted.

#include "base/address.h"
#include "base/bits.h"
#include "platform/mediabus/CMediaBusEndpoint.h"
#include "vrm/channel/CSharedMemory.h"

namespace vrm {

using media_bus::Command;
using media_bus::Status;

// Empties the ring on each call, because one signal may stand for several messages. ReadMessage
// moves the read offset past a message that it has to drop, so a bad one does not hold up the
// loop.
void CMediaBusEndpoint::Receive() {
  if (in_ == nullptr) {
    return;
  }
  ++statistics_.signals[curState];
  // A receiver may close the endpoint.
  while (curState == ECDMEDIABUSMANGER_ENDPOINT_CB_STATE_RUNNING && in_->HasMessage()) {
    // Zeroed for each message, so the fields that a short message does not reach read as 0 and not
    // as parts of the previous one.
    uMessage message{};
    size_t length = sizeof(message);
    if (in_->ReadMessage(&message, &length, false) == 0) {
      MessageProcess(message, length);
    }
  }
}

void CMediaBusEndpoint::MessageProcess(uMessage& message, size_t length) {
  media_bus::Header& header = message.header;
  if (length < sizeof(header)) {
    Failed(header);
    return;
  }
  // Sorted out before the commands, so an acknowledgement is never itself acknowledged.
  if (header.acknowledgement != 0) {
    AcknowledgementProcess(header.commandIndex);
    return;
  }
  ++shared_.processed;
  switch (header.command) {
    case Command::kPing:
      TextCopy(message.ping.text, sizeof(message.ping.text), media_bus::kPingAnswerText);
      Acknowledge(header, sizeof(message.ping));
      break;
    case Command::kRemap:
    case Command::kUnmap:
      // A message too short for its fields is answered as failed without being looked at. The
      // result travels back in the status of the same message.
      header.status = length < sizeof(message.mapping)    ? Status::kFailed
                      : header.command == Command::kRemap ? RemapProcess(message.mapping)
                                                          : UnmapProcess(message.mapping);
      Acknowledge(header, sizeof(message.mapping));
      break;
    case Command::kBuffers:
      // Sent before the receiver runs, because its callback may close the endpoint and delete the
      // writing ring. It confirms only the arrival: a failure after this is counted here but not
      // reported to the peer.
      Acknowledge(header, sizeof(message.buffers));
      if (BuffersProcess(message, length) != 0) {
        Failed(header);
      }
      break;
    default:
      VRM_ERROR("Got an unknown EndPoint command %d\n", static_cast<int>(header.command));
      break;
  }
}

void CMediaBusEndpoint::Failed(const media_bus::Header& header) {
  VRM_ERROR("IPC Endpoint cmd failed %d", static_cast<int>(header.command));
  ++shared_.failed;
}

/// An index that comes back twice would otherwise be handed to two requests at once.
void CMediaBusEndpoint::AcknowledgementProcess(uint16_t commandIndex) {
  ++shared_.acknowledged;
  // The index comes from the peer, so it must be in range and belong to an open request. Anything
  // else is counted and otherwise ignored.
  if (commandIndex < awaited_.size() && awaited_[commandIndex]) {
    awaited_[commandIndex] = false;
    commandIndices_.Return(commandIndex);
  }
}

/// Sends the first `length` bytes of the message back, if the peer wants that.
void CMediaBusEndpoint::Acknowledge(media_bus::Header& message, size_t length) {
  message.acknowledgement = 1;
  // The rest of the header goes back unchanged, so the peer can match the answer to its request by
  // index and transaction.
  if (message.commandIndex != media_bus::kNoAcknowledgement) {
    out_->WriteMessage(&message, length);
  }
}

CMediaBusEndpoint::sItem* CMediaBusEndpoint::ItemByHandle(Table& table, uint32_t handle,
                                                          uint64_t leastSize) {
  for (sItem& item : table) {
    // Only the bits in the mask are compared: with a mask of 0x3FFFFFFF, 0xC0000012 and 0x80000012
    // are the same handle. Withdrawn entries do not match, even while references keep them in the
    // table. The first match wins.
    if (item.mappedHere && ((item.handle ^ handle) & shared_.handleMask) == 0 &&
        item.size >= leastSize) {
      return &item;
    }
  }
  return nullptr;
}

Status CMediaBusEndpoint::RemapProcess(const media_bus::MappingMessage& message) {
  // The entry is looked for before the mapping is made, so a full table leaves no mapping to undo.
  // A handle announced twice takes two entries.
  sItem* item = FreeItem(remote_);
  if (item == nullptr) {
    VRM_ERROR("ERROR: Remap out of space : handle 0x%x size 0x%lx\n", message.handle, message.size);
    return Status::kFailed;
  }
  // Remap reports what is really mapped. The size in the message is only the peer's claim and
  // serves to match a later unmap request, while accesses are checked against this value.
  size_t room = 0;
  void* address = CSharedMemory::instance->Remap(message.handle, &room, shared_.manager);
  if (address == nullptr) {
    return Status::kFailed;
  }
  *item = {.inUse = true,
           .handle = message.handle,
           .size = message.size,
           .room = room,
           .pBase = address,
           .mappedHere = true,
           .held = true};
  return Status::kDone;
}

Status CMediaBusEndpoint::UnmapProcess(const media_bus::MappingMessage& message) {
  // The size asks for an entry announced with at least that much, so 0 matches any entry with the
  // handle.
  sItem* item = ItemByHandle(remote_, message.handle, message.size);
  if (item == nullptr) {
    VRM_ERROR("ERROR: UnRemap out of space : handle 0x%x size 0x%lx\n", message.handle,
              message.size);
    return Status::kFailed;
  }
  RemoteUnmap(*item);
  item->mappedHere = false;
  RemotesReap();
  return Status::kDone;
}

/// Finds the buffers that the message names. Takes no reference.
int CMediaBusEndpoint::BuffersResolve(const media_bus::BufferMessage& message,
                                      sCDMediaBusManagerRecvBufMsg* record) {
  // The caller has to check the count first, since it indexes fixed arrays in both the message and
  // the record. On failure the record may be partly filled and must not be used.
  for (uint32_t i = 0; i < message.count; ++i) {
    // The peer's buffers are searched first, so they win if a local one has the same masked
    // handle.
    const sItem* remote = ItemByHandle(remote_, message.handle[i]);
    const sItem* item = remote != nullptr ? remote : ItemByHandle(local_, message.handle[i]);
    if (item == nullptr) {
      VRM_ERROR("ERROR: couldn't find shared buffer item\n");
      return -1;
    }
    if (!base::FitsWithin(message.offset[i], message.size[i], item->room)) {
      return -1;
    }
    record->address[i] = base::ToAddress(item->pBase) + message.offset[i];
    record->size[i] = message.size[i];
    // Builds the id that ItemById takes apart again: index 2 becomes 0xFF000002 for the peer's
    // buffer and stays 2 for a local one.
    record->bufferId[i] = remote != nullptr ? (remote - remote_) | kRemoteIdBits : item - local_;
  }
  return 0;
}

int CMediaBusEndpoint::BuffersProcess(uMessage& message, size_t length) {
  const media_bus::BufferMessage& buffers = message.buffers;
  const size_t claimedLength = message.header.length;
  // The claimed length must cover the fixed part, or the payload length below would wrap, and may
  // not exceed what was really read from the ring.
  if (claimedLength < sizeof(buffers) || claimedLength > length ||
      buffers.count > media_bus::kMaxBuffers) {
    return -1;
  }
  const sSap* sap = SapFind(buffers.sapId);
  if (sap == nullptr) {
    VRM_ERROR("ERROR: couldn't find SAP callback registered\n");
    return -1;
  }
  sCDMediaBusManagerRecvBufMsg record = {
      .endpoint = id_, .sapId = buffers.sapId, .count = buffers.count};
  if (BuffersResolve(buffers, &record) != 0) {
    return -1;
  }
  // References are taken only when every buffer has been found, so a failure has none to give
  // back. A buffer named twice gets two, matching the two ids that the receiver returns.
  for (uint32_t i = 0; i < record.count; ++i) {
    if (IsRemoteId(record.bufferId[i])) {
      ++ItemById(record.bufferId[i])->refCount;
    }
  }
  const size_t payloadLength = claimedLength - sizeof(buffers);
  // The callback's result is not used. The endpoint may be closed when it returns, so no ring or
  // table may be touched after it.
  sap->callback(&record, sizeof(record),
                payloadLength != 0 ? message.bytes + sizeof(buffers) : nullptr, payloadLength,
                sap->argument);
  return 0;
}

}  // namespace vrm
