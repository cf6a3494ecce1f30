// The camera bridge's I2C controller: starting a batch, and the command packets that it pushes
// into a SIB's command FIFO.

#include <algorithm>

#include "irisk/drivers/buses/CSMBusControllerHarroBridge.h"
#include "irisk/drivers/buses/CSpmiController.h"
#include "irisk/drivers/buses/harro_bridge_registers.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {

namespace {

/// Looks at the occupancies after the first refusal, before giving up on room.
constexpr int kRoomLooks = 4;
/// The first piece of a long write; the rest follows in a second push.
constexpr uint32_t kFirstPiece = 8;
/// The most that one request takes: a batch never holds more than the LP FIFO.
constexpr uint32_t kPacketRoom = 256;

/// A packet's bytes in the command FIFO.
uint8_t FifoBytesOf(const sSMBRequest& r) {
  // Three bytes of header and address come before the payload: a 2-byte sub-address with 4 data
  // bytes takes 9. The limit of 255 keeps the sum within the return type.
  if (!r.IsRead()) {
    return static_cast<uint8_t>(std::min<uint64_t>(r.subAddrLen + r.dataLen + 3, 255));
  }
  // A read with a sub-address is two packets with three bytes of overhead each, so a 2-byte
  // sub-address takes 8. The data to be read is not counted, as it comes back through the read
  // FIFO.
  return static_cast<uint8_t>(r.subAddrLen != 0 ? r.subAddrLen + 6 : 3);
}

/// Byte `i` of a request's sub-address, most significant first for a quick write.
uint8_t SubAddrByte(const sSMBRequest& r, uint64_t i) {
  // A quick request holds its bytes as a number. With value 0x1234 and length 2, byte 0 is 0x12
  // and byte 1 is 0x34.
  return r.quick ? static_cast<uint8_t>(r.subAddr.value >> (8 * (r.subAddrLen - 1 - i)))
                 : r.subAddr.bytes[i];
}

// Works like SubAddrByte for the data. Without quick, the bytes are taken through data.source at
// send time, so that memory must still be valid then.
uint8_t DataByte(const sSMBRequest& r, uint64_t i) {
  return r.quick ? static_cast<uint8_t>(r.data.value >> (8 * (r.dataLen - 1 - i)))
                 : r.data.source[i];
}

}  // namespace

// Takes the two locks in the order used throughout, controllerLock_ before queueLock_, and leaves
// the work to TriggerLocked.
uint32_t CSMBusControllerHarroBridge::Trigger(bool checkTime, eDeviceI2CUpdateType updateType,
                                              vrm::Semaphore semaphore) {
  if (!Usable()) {
    return kFailed;
  }
  vrm::CScopedLock lock(controllerLock_);
  vrm::CScopedLock queueLock(queueLock_);
  return TriggerLocked(checkTime, updateType, semaphore);
}

// Must be called with both locks held. It sizes the batch, waits briefly for FIFO room, checks the
// time left if asked, and hands over to BatchSend. An empty trigger queue gives kOk, and then
// nothing will signal the semaphore.
uint32_t CSMBusControllerHarroBridge::TriggerLocked(bool checkTime, eDeviceI2CUpdateType updateType,
                                                    vrm::Semaphore semaphore) {
  const uint64_t count = triggerQueue_->Count();
  if (count == 0) {
    return kOk;
  }
  uint32_t lpSum = 0;
  uint32_t hpSum = 0;
  const sHarroSMBRequest* last = nullptr;
  for (uint64_t i = 0; i < count; ++i) {
    auto* request = static_cast<sHarroSMBRequest*>(triggerQueue_->PeekByIndex(i));
    // Stored with the request because BatchSend adds the same number to the occupancy that
    // XenProcess later subtracts.
    request->fifoBytes = FifoBytesOf(request->base);
    (request->priority == kSibLowPriority ? lpSum : hpSum) += request->fifoBytes;
    last = request;
  }
  const auto fullFail = [&](uint32_t result) {
    TriggerQueueReturnAll();
    vrm::CLogger::Print("%s: %s FIFO full fail need LP %u HP %u, last req %s (%#02x, %#04x)\n",
                        Name(), "Trigger", lpSum, hpSum, last->base.IsRead() ? "READ " : "WRITE",
                        last->base.address, SubAddrValue(last->base));
    return result;
  };
  // A batch over these limits is refused at once, since waiting for the FIFO to drain would not
  // make it smaller.
  if (lpSum > kLpBatchBytes || hpSum > kHpBatchBytes) {
    return fullFail(kFailed);
  }
  const bool hasLp = lpSum != 0;
  const bool hasHp = hpSum != 0;
  // Only a priority that the batch uses is looked at, so a full HP FIFO does not hold up a batch
  // of LP requests.
  const auto fits = [&] {
    return (!hasLp || fifoOccupancy_[kSibLowPriority] + lpSum <= kLpFifoBytes) &&
           (!hasHp || fifoOccupancy_[kSibHighPriority] + hpSum <= kHpFifoBytes);
  };
  for (int look = 0; !fits(); ++look) {
    // XenProcess needs queueLock_ to retire finished requests, so the lock is let go while the
    // message is printed. The caller must hold it just once, or it would not really open.
    vrm::os::ResourceUnlock(queueLock_);
    vrm::CLogger::Print("%s: %s FIFO full occu LP %u HP %u, need LP %u HP %u try %u\n", Name(),
                        "Trigger", fifoOccupancy_[kSibLowPriority],
                        fifoOccupancy_[kSibHighPriority], lpSum, hpSum, look);
    vrm::os::ResourceLock(queueLock_);
    // Looks 0 to 3 refresh the occupancy and test again; look 4 makes the final decision.
    if (look == kRoomLooks) {
      if (hasHp && fifoOccupancy_[kSibHighPriority] + hpSum > kHpFifoBytes) {
        vrm::CLogger::Print("%s: %s HP FIFO will overflow, redirect %u to LP\n", Name(), "Trigger",
                            hpSum);
        // The whole batch moves to LP, so its requests still go out in their queued order. A
        // packet's size does not depend on the priority, so fifoBytes stays valid.
        for (uint64_t i = 0; i < count; ++i) {
          static_cast<sHarroSMBRequest*>(triggerQueue_->PeekByIndex(i))->priority = kSibLowPriority;
        }
        lpSum += hpSum;
        hpSum = 0;
      }
      // After a redirect, 20 B of LP and 30 B of HP count as 50 B of LP and none of HP. If HP had
      // room and LP was short, hpSum is still nonzero and the batch fails.
      if (hpSum == 0 && lpSum + fifoOccupancy_[kSibLowPriority] < kLpBatchBytes) {
        break;
      }
      return fullFail(kFifoFull);
    }
    if (hasLp) {
      // The bridge's own figure replaces the running count, which falls only when XenProcess
      // retires requests.
      fifoOccupancy_[kSibLowPriority] = CmdFifoOccupancyGet(kSibLowPriority);
    }
    if (hasHp) {
      fifoOccupancy_[kSibHighPriority] = CmdFifoOccupancyGet(kSibHighPriority);
    }
  }
  if (checkTime && vblankMargin_ != nullptr) {
    const uint64_t bytes = lpSum + hpSum;
    // Eight bits a byte, in microseconds, plus half again as margin. 100 bytes at 400000 Hz take
    // 2000 us and are counted as 3000. With an unknown speed of 0 the estimate is 0 and the check
    // passes.
    uint64_t txTimeUs = busSpeed_ != 0 ? bytes * 8000000 / busSpeed_ : 0;
    txTimeUs += txTimeUs / 2;
    const uint32_t timeLimit = vblankMargin_(vblankContext_, updateType);
    if (txTimeUs > timeLimit) {
      VRM_ERROR("%s: (Trigger) Not enough time:", Name());
      vrm::CLogger::Print("\t\t timeLimit %u < txTimeUs %u\n", timeLimit,
                          static_cast<unsigned>(txTimeUs));
      // The batch is given up as a whole; none of it has been sent yet.
      TriggerQueueReturnAll();
      return kNoTime;
    }
  }
  return BatchSend(semaphore);
}

// Gives each request its id, puts it in the queue of its priority and sends its packet. One failed
// request does not stop the others, but makes the result kFailed. A caller should then not wait on
// the semaphore, as the last request may be the one that failed.
uint32_t CSMBusControllerHarroBridge::BatchSend(vrm::Semaphore semaphore) {
  uint32_t result = kOk;
  while (auto* request = static_cast<sHarroSMBRequest*>(triggerQueue_->Get())) {
    // Get has already taken this request out, so a count of zero means that none follows. Only the
    // last one carries the caller's semaphore.
    const bool lastOfBatch = triggerQueue_->Count() == 0;
    const auto p = static_cast<eHarroSibPriority>(request->priority);
    sSMBRequest& r = request->base;
    r.semaphore = lastOfBatch ? semaphore : 0;
    // XenProcess derives the same id from processed_ + 1, so issued_ may grow only for requests
    // that stay in the queue.
    const auto id = static_cast<uint8_t>((issued_[p] + 1) & commandIdMask_);
    request->commandId = id;
    // Completions are asked for regularly, so that the queue drains, and for the last request.
    const uint32_t period = p == kSibLowPriority ? 3 : 5;
    // The distance from the last retired id, correct across the wrap. With a mask of 0x0F, id 1
    // and processed_ at 14, 1 - 14 is 243 as a byte and 3 after the mask, so an LP request asks
    // for a completion.
    const uint32_t ahead = static_cast<uint8_t>(id - processed_[p]) & commandIdMask_;
    r.synchronous = (r.semaphore != 0 || ahead % period == 0) ? 1 : 0;
    // Queued before it is sent, so that a full queue is noticed while the bridge knows nothing of
    // the command. issued_ has not moved yet, and the id goes to the next request.
    if (priorityQueue_[p]->Put(request) != 0) {
      VRM_ERROR("%s: %s: Enqueue req cmdId %d %s failed, %s queue full", Name(), "Trigger", id,
                r.IsRead() ? "READ " : "WRITE", PriorityName(p));
      RequestReturn(request);
      result = kFailed;
      continue;
    }
    ++issued_[p];
    // Set before sending; XenProcess or ErrNackSignal replaces it once the request with
    // completion_ ends.
    transferState_ = kPending;
    uint32_t sent = kOk;
    if (r.kind == sSMBRequest::kRead) {
      sent = SendReadOps(request);
    } else if (r.kind == sSMBRequest::kWrite) {
      sent = SendWriteOps(request);
    } else {
      VRM_ERROR("%s: %s Invalid OP flag %i", Name(), "Trigger", static_cast<int>(r.kind));
      sent = kDropped;
    }
    if (sent == kOk) {
      fifoOccupancy_[p] = static_cast<uint16_t>(fifoOccupancy_[p] + request->fifoBytes);
      continue;
    }
    VRM_ERROR("%s: %s: Send%sOps error %x", Name(), "Trigger", r.IsRead() ? "READ " : "WRITE",
              sent);
    result = kFailed;
    // The caller learns of the failure from the result, so a request that stays queued must not
    // signal as well.
    r.semaphore = 0;
    if (sent == kDropped) {
      // Nothing of it reached the bridge, so no completion will ever be its: it leaves the
      // queue, and its id goes to the next request.
      uint64_t count = priorityQueue_[p]->Count();
      for (uint64_t i = 0; i < count; ++i) {
        if (priorityQueue_[p]->PeekByIndex(i) == request) {
          static_cast<vrm::CList*>(priorityQueue_[p])->RemoveByIndex(i);
          break;
        }
      }
      --issued_[p];
      RequestReturn(request);
    } else {
      // Part of a long write is already in the FIFO. The request keeps its id and its place in the
      // queue, and its full size is counted, so that XenProcess can retire it normally.
      fifoOccupancy_[p] = static_cast<uint16_t>(fifoOccupancy_[p] + request->fifoBytes);
    }
  }
  return result;
}

// The id fills the upper four bits and the completion request is bit 0: id 3 with sync gives 0x33.
// The second byte is the payload length as it is.
void CSMBusControllerHarroBridge::HeaderWrite(const sHarroSMBRequest& request, bool sync,
                                              uint8_t* packet) const {
  packet[0] = static_cast<uint8_t>(request.commandId << 4 | 2 | (sync ? 1 : 0));
  packet[1] = static_cast<uint8_t>(request.base.subAddrLen + request.base.dataLen);
}

// B0 has six id bits, starting at bit 2, so id 3 with sync gives 0x0F. The length is stored less
// one, which lets six bits express 1 to 64: a payload of 64 is sent as 63.
void CSMBusControllerHarroBridgeB0::HeaderWrite(const sHarroSMBRequest& request, bool sync,
                                                uint8_t* packet) const {
  packet[0] = static_cast<uint8_t>((request.commandId & 0x3F) << 2 | 2 | (sync ? 1 : 0));
  packet[1] = static_cast<uint8_t>((request.base.subAddrLen + request.base.dataLen - 1) & 0x3F);
}

// Fills in only the header bytes; SendReadOps adds the address bytes and the sub-address between
// them. With a 2-byte sub-address the second header lands at bytes 5 and 6, after the first
// header, the address and the sub-address.
void CSMBusControllerHarroBridge::ReadHeaderWrite(const sHarroSMBRequest& request, bool sync,
                                                  uint8_t* packet) const {
  const sSMBRequest& r = request.base;
  const auto id = static_cast<uint8_t>(request.commandId << 4);
  if (r.subAddrLen == 0) {
    packet[0] = static_cast<uint8_t>(id | 2 | (sync ? 1 : 0));
    packet[1] = static_cast<uint8_t>(r.dataLen);
    return;
  }
  packet[0] = static_cast<uint8_t>(id | 6);
  packet[1] = static_cast<uint8_t>(r.subAddrLen);
  // Only the second half asks for the completion, so that it comes after the data and not after
  // the sub-address has been written.
  packet[3 + r.subAddrLen] = static_cast<uint8_t>(id | 6 | (sync ? 1 : 0));
  packet[4 + r.subAddrLen] = static_cast<uint8_t>(r.dataLen);
}

// Same layout as the other version, in B0's format with lengths less one. The first half is marked
// by 0x40 in its length byte: a 2-byte sub-address gives 0x41.
void CSMBusControllerHarroBridgeB0::ReadHeaderWrite(const sHarroSMBRequest& request, bool sync,
                                                    uint8_t* packet) const {
  const sSMBRequest& r = request.base;
  const auto id = static_cast<uint8_t>((request.commandId & 0x3F) << 2);
  const auto length = static_cast<uint8_t>((r.dataLen - 1) & 0x3F);
  if (r.subAddrLen == 0) {
    packet[0] = static_cast<uint8_t>(id | 2 | (sync ? 1 : 0));
    packet[1] = length;
    return;
  }
  packet[0] = static_cast<uint8_t>(id | 2);
  packet[1] = static_cast<uint8_t>(((r.subAddrLen - 1) & 0x3F) | 0x40);
  packet[3 + r.subAddrLen] = static_cast<uint8_t>(id | 2 | (sync ? 1 : 0));
  packet[4 + r.subAddrLen] = length;
}

// Builds and pushes one write packet. The two failures mean different things to BatchSend: after
// kDropped the request is taken back out of the queue, while kFailed says that its first piece is
// in the FIFO and it must stay.
uint32_t CSMBusControllerHarroBridge::SendWriteOps(sHarroSMBRequest* request) {
  const sSMBRequest& r = request->base;
  const auto p = static_cast<eHarroSibPriority>(request->priority);
  const uint64_t payload = r.subAddrLen + r.dataLen;
  const uint32_t subValue = SubAddrValue(r);
  uint8_t packet[kPacketRoom];
  HeaderWrite(*request, r.synchronous != 0, packet);
  if (payload > kMaxPacketBytes) {
    vrm::CLogger::Print("%s: W Exceed 64 B! SIB hdr %#02x len %u addr %#02x (%#02x)\n", Name(),
                        packet[0], static_cast<unsigned>(payload),
                        static_cast<unsigned>(r.address << 1), subValue);
  }
  // B0 counts 1 to 64 bytes in 6 bits: any other length would tell the bridge another one.
  const bool unsayable = LongPacketsRefused() && (payload > kMaxPacketBytes || payload == 0);
  // Tested before the payload is copied, so that the copy stays inside packet.
  if (unsayable || payload + 3 > kPacketRoom) {
    return kDropped;
  }
  // The 7-bit address moves up by one and bit 0 stays clear for a write: 0x50 becomes 0xA0.
  packet[2] = static_cast<uint8_t>(r.address << 1);
  for (uint64_t i = 0; i < r.subAddrLen; ++i) {
    packet[3 + i] = SubAddrByte(r, i);
  }
  for (uint64_t i = 0; i < r.dataLen; ++i) {
    packet[3 + r.subAddrLen + i] = DataByte(r, i);
  }
  const auto size = static_cast<uint32_t>(payload + 3);
  // A payload of 20 bytes makes a packet of 23, pushed as 8 and then 15. A quick write goes in one
  // push whatever its length.
  const uint32_t first = r.quick ? size : std::min(size, kFirstPiece);
  uint32_t result = CmdFifoFill(packet, first, p, true);
  if (result == kDropped) {
    vrm::CLogger::Print("%s: %s Dropping WRITE to (%#02x) Reg: %#04x\n", Name(), "SendWriteOps",
                        static_cast<unsigned>(r.address), subValue);
    return kDropped;
  }
  // A failed first push is passed on as kDropped, which makes BatchSend free the id.
  if (result != kOk) {
    vrm::CLogger::Print("%s: %s fail to write %u B header to cmd FIFO\n", Name(), "SendWriteOps",
                        first);
    return kDropped;
  }
  if (first < size) {
    // The LP check is left out because the command has already begun; being refused now would
    // leave half a packet in the FIFO.
    result = CmdFifoFill(packet + first, size - first, p, false);
    if (result != kOk) {
      vrm::CLogger::Print("%s: %s fail to write %u B data to cmd FIFO\n", Name(), "SendWriteOps",
                          size - first);
      return kFailed;
    }
  }
  return kOk;
}

// Pushes the request for a read, at most ten bytes and in one piece, so unlike a write it cannot
// fail halfway. The data is fetched later by ReadFifoDrain, when XenProcess retires the request.
uint32_t CSMBusControllerHarroBridge::SendReadOps(sHarroSMBRequest* request) {
  const sSMBRequest& r = request->base;
  const auto p = static_cast<eHarroSibPriority>(request->priority);
  const uint32_t subValue = SubAddrValue(r);
  uint8_t packet[kPacketRoom];
  ReadHeaderWrite(*request, r.synchronous != 0, packet);
  if (r.dataLen > kMaxPacketBytes) {
    vrm::CLogger::Print("%s: R Exceed 64 B! SIB hdr %#02x len %u addr %#02x (%#02x)\n", Name(),
                        packet[0], static_cast<unsigned>(r.dataLen),
                        static_cast<unsigned>(r.address << 1), subValue);
  }
  const bool unsayable = LongPacketsRefused() && (r.dataLen > kMaxPacketBytes || r.dataLen == 0);
  if (unsayable || r.subAddrLen > 4) {
    return kDropped;
  }
  uint32_t size = 3;
  if (r.subAddrLen == 0) {
    // Bit 0 marks a read: 0x50 becomes 0xA1.
    packet[2] = static_cast<uint8_t>(r.address << 1 | 1);
  } else {
    packet[2] = static_cast<uint8_t>(r.address << 1);
    for (uint64_t i = 0; i < r.subAddrLen; ++i) {
      packet[3 + i] = r.subAddr.bytes[i];
    }
    // With a sub-address the device is addressed twice, first to write the sub-address and then,
    // behind the second header, to read.
    packet[5 + r.subAddrLen] = static_cast<uint8_t>(r.address << 1 | 1);
    size = static_cast<uint32_t>(r.subAddrLen + 6);
  }
  const uint32_t result = CmdFifoFill(packet, size, p, true);
  if (result == kDropped) {
    vrm::CLogger::Print("%s: %s Dropping READ from (%#02x) Reg: %#04x\n", Name(), "SendReadOps",
                        static_cast<unsigned>(r.address), subValue);
    return kDropped;
  }
  if (result != kOk) {
    vrm::CLogger::Print("%s: %s fail to write %u B header to cmd FIFO\n", Name(), "SendReadOps",
                        size);
    return kDropped;
  }
  return kOk;
}

// Pushes bytes into the command FIFO of one priority. checkLp is set for the start of a command;
// only then can the result be kDropped, which means that nothing was pushed.
uint32_t CSMBusControllerHarroBridge::CmdFifoFill(const uint8_t* bytes, uint32_t size,
                                                  eHarroSibPriority priority, bool checkLp) {
  if (priority == kSibHighPriority && size >= kHpBatchBytes) {
    VRM_ERROR("%s: %s Size %u B greater than HP max %u B", Name(), "CmdFifoFill", size,
              kHpFifoBytes);
  } else if (priority == kSibLowPriority && size >= kLpBatchBytes) {
    VRM_ERROR("%s: %s Size %u B greater than LP max %u B", Name(), "CmdFifoFill", size,
              kLpFifoBytes);
  }
  if (priority == kSibLowPriority && checkLp && !LpCmdFifoReady()) {
    vrm::CLogger::Print("%s: %s last LP CMD dropped! Increae retries?\n", Name(), "CmdFifoFill");
    return kDropped;
  }
  const uint16_t fifo = SibRegister(sib::kCommandFifo[priority]);
  const uint8_t address[2] = {static_cast<uint8_t>(fifo >> 8), static_cast<uint8_t>(fifo)};
  const uint32_t result =
      spmi_ != nullptr ? spmi_->WriteInternal(0, 0, 0, kSlave, address, 2, bytes, size, false)
                       : kFailed;
  if (result != kOk) {
    VRM_ERROR("%s: %s SPMI wr %u B fail", Name(), "CmdFifoFill", size);
  }
  return result;
}

// Decides whether another LP command may be pushed, first from the distance between ids and
// otherwise by waiting for an idle bridge with an empty LP FIFO. If neither holds, the caller
// drops the command.
bool CSMBusControllerHarroBridge::LpCmdFifoReady() {
  vrm::CScopedLock lock(controllerLock_);
  uint8_t info = 0;
  if (SpmiByteRead(SibRegister(sib::kLastCommandInfo), info) != kOk) {
    VRM_ERROR("%s: %s LAST_COMMAND_INFO read failed", Name(), "LpCmdFifoReady");
    return false;
  }
  const uint32_t top = info & 0x0F;
  // BatchSend has already counted the command being sent, so issued_ - 1 is the id before it.
  const uint32_t bottom = static_cast<uint8_t>(issued_[kSibLowPriority] - 1) & commandIdMask_;
  // The ids between the bridge's last command and ours: enough of them, and ours cannot be
  // confused with one that the bridge still holds.
  if (((bottom - top - 1) & 0x0F) > 2) {
    return true;
  }
  // Two looks with one tick between them. This runs with queueLock_ held, so XenProcess cannot
  // retire anything meanwhile and a longer wait would delay completions.
  for (int check = 0; check < 2; ++check) {
    if (check != 0) {
      vrm::os::TaskDelay(1);
    }
    uint8_t busy = 1;
    if (SpmiByteRead(SibRegister(sib::kBusy), busy) == kOk && busy == 0 &&
        CmdFifoOccupancyGet(kSibLowPriority) == 0) {
      return true;
    }
  }
  vrm::CLogger::Print("%s: %s timeout ID FIFO top %u, bottom %u\n", Name(), "LpCmdFifoReady",
                      (top + 1) & commandIdMask_, bottom);
  return false;
}

}  // namespace irisk
