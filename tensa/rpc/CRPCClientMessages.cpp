// The client's task: building each message in a slot, or in an overflow buffer while none is free,
// sending it, and matching the host's answers.

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/bits.h"
#include "tensa/debug/CTraceBuffer.h"
#include "tensa/drivers/system.h"
#include "tensa/rpc/CRPCClient.h"
#include "tensa/rpc/trace_store.h"
#include "vrm/bsp/processor.h"
#include "vrm/channel/IOProcessor.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"

namespace tensa {
namespace {

/// The highest address below which the host reaches the firmware's blocks.
constexpr uint64_t kHostAddressLimit = 0xE0000000;

// Pools hand out pointers and use null for "empty", so an entry holds its index plus one. Index 0
// is stored as pointer 1 and index 2 as pointer 3, which IndexOf turns back into 2.
uint64_t IndexOf(void* entry) { return reinterpret_cast<uintptr_t>(entry) - 1; }
void* AsEntry(uint64_t index) { return reinterpret_cast<void*>(index + 1); }
// The ring and the request fields carry 32-bit addresses, so the upper half is dropped. SlotOf
// makes the same cut to find the full pointer again.
uint32_t HostAddress(const void* pointer) {
  return base::Low32(reinterpret_cast<uintptr_t>(pointer));
}

// The message length is kept 8 bytes before the end of the overflow buffer. MessageTake writes it
// before zeroing the message, so a message longer than kOverflowBytes - 8 would wipe it.
uint32_t* LengthOf(uint8_t* overflow) {
  return reinterpret_cast<uint32_t*>(overflow + CRPCClient::kOverflowBytes - 8);
}

}  // namespace

int CRPCClient::SignalProcessor(vrm::Semaphore signal) {
  if (signal == cmdSemaT2H) {
    AnswersProcess();
  } else if (signal == traceFlushSema) {
    FlushTimerStop();
    CommandProcess({.type = kTraceGroup});
  } else if (signal == commandSema_) {
    // One signal may cover several queued commands, so the queue is emptied here without waiting.
    for (sCommand command; commands_.Get(&command, vrm::kNoWait);) {
      CommandProcess(command);
    }
  }
  return 0;
}

// Only the producer index counts: a negative one is taken to mean that the ring is full.
bool CRPCClient::RingHasRoom() const {
  uint32_t sent = 0;
  uint32_t received = 0;
  int32_t consumer = 0;
  int32_t producer = 0;
  IOProcessorChannelStats(ring_, &sent, &received, &consumer, &producer);
  return producer >= 0;
}

// Returns a zeroed message in a slot, or in an overflow buffer that is already queued. The caller
// must fill it and pass inSlot on to Send, which leaves an overflow message where it is.
uint8_t* CRPCClient::MessageTake(uint32_t bytes, bool* inSlot) {
  uint8_t* message = nullptr;
  // The ring holds fewer messages than there are slots: one that would not fit waits with the
  // overflow, until an answer frees an entry.
  void* slot = RingHasRoom() ? freeSlots_.Get() : nullptr;
  if (slot != nullptr) {
    message = slots_ + IndexOf(slot) * kSlotBytes;
    *inSlot = true;
  } else {
    void* buffer = freeOverflow_.Get();
    if (buffer == nullptr) {
      VRM_LOG_ERROR("out of command cache!\n");
      VRM_ASSERT_TEXT(false, "out of command cache!\n");
    }
    message = overflow_.data() + IndexOf(buffer) * kOverflowBytes;
    *LengthOf(message) = bytes;
    // The buffer is queued before its fields are written. CommandProcess fills it before returning
    // to SignalProcessor, which can then go on to the answers that drain this queue.
    overflowQueue_.Put(buffer);
    *inSlot = false;
  }
  // Fields that a command leaves unset must read as zero; the reset notification even counts its
  // ids up from this zero.
  std::memset(message, 0, bytes);
  return message;
}

// Records who waits for the answer and makes the tag that leads back to this entry. The entry
// stays taken until AnswerProcess accepts a matching answer.
CRPCClient::sMapEntry& CRPCClient::MapTake(uint16_t id, vrm::Semaphore semaphore,
                                           uint32_t* result) {
  void* free = freeEntries_.Get();
  VRM_ASSERT_TEXT(free != nullptr, "element");
  sMapEntry& entry = map_[IndexOf(free)];
  entry.id = id;
  entry.semaphore = semaphore;
  entry.result = result;
  entry.timeCode = IspTimeCodeGet();
  entry.waiting = true;
  // The index finds the entry and the sequence number tells its uses apart. If entry 5 was used
  // with sequence 7 and again with 8, a late answer carrying 7 no longer matches the stored tag.
  entry.tag = back_channel_tag::kSequence(sequence_) | back_channel_tag::kIndex(entry.index);
  sequence_ = sequence_ + 1 == back_channel_tag::kSequenceLimit ? 0 : sequence_ + 1;
  return entry;
}

int CRPCClient::PostCmd(const void* message, uint32_t length, uint32_t room) {
  // The host reads memory, not this processor's cache, so the message must be written back before
  // the ring announces it.
  vrm::WriteBackDataCacheRange(message, length);
  const int rc = IOProcessorChannelSend(
      ring_, reinterpret_cast<const void*>(uintptr_t{HostAddress(message)}), length, room);
  VRM_ASSERT_TEXT(rc == 0, "rc == 0");
  return rc;
}

void CRPCClient::Send(uint8_t* message, uint32_t bytes, bool inSlot) {
  if (!inSlot) {
    return;  // it goes out when a slot is free
  }
  auto& header = *reinterpret_cast<sCPemvoCmdHeader*>(message);
  if (header.id == BACK_CHANNEL_RPC) {
    // Its arguments travel behind it, wherever it lies now.
    auto& request = *reinterpret_cast<sBackChannelRequest*>(message);
    // The address is set at sending time because SlotFree copies an overflow message into a slot.
    // An address taken while building would still point into the overflow buffer, which is free
    // for reuse by then.
    request.arguments = HostAddress(message + sizeof(sBackChannelRequest));
    VRM_ASSERT_TEXT(request.arguments < kHostAddressLimit, "&fcmd->uFnCmd address invalid");
  }
  PostCmd(message, bytes, bytes);
}

namespace {

/// What each kind of queued command sends to the host: its size and its message id.
struct sOutgoing {
  uint32_t bytes;
  uint16_t id;
};

}  // namespace

// Turns a queued command into a message: the table gives size and id, MessageTake the space,
// MapTake the tag, and the switch fills in the rest.
void CRPCClient::CommandProcess(const sCommand& command) {
  // In the order of the command types; the trace group is sent by a routine of its own.
  static constexpr sOutgoing kOutgoing[] = {
      {sizeof(sErrorNotification), CH_ERROR_NOTIFICATION},                       // kError
      {sizeof(sPowerControlNotification), CH_POWER_CONTROL},                     // kPowerControl
      {0, 0},                                                                    // kTraceGroup
      {sizeof(sResetNotification), CH_RESET_NOTIFICATION},                       // kReset
      {sizeof(sProgramEvent), PROGRAM_EVENT},                                    // kProgramEvent
      {sizeof(sDebugEvent), DBG_EVENT},                                          // kDebugEvent
      {sizeof(sBackChannelRequest) + sizeof(sFileArguments), BACK_CHANNEL_RPC},  // kFile
  };
  // The table is indexed by command type, so its rows must follow the enumeration. A row too many
  // or too few stops the build, but two swapped rows would not.
  static_assert(std::size(kOutgoing) == kFile + 1);
  if (command.type == kTraceGroup) {
    TraceGroupSend();
    return;
  }
  VRM_ASSERT_TEXT(command.type < std::size(kOutgoing), "false");
  const uint32_t bytes = kOutgoing[command.type].bytes;
  const uint16_t id = kOutgoing[command.type].id;
  bool inSlot = false;
  uint8_t* message = MessageTake(bytes, &inSlot);
  // Only a file information request gets a number back through data. For the other file functions
  // data is the transfer buffer, which AnswerProcess must not overwrite with a result.
  uint32_t* result = command.type == kFile && command.words[0] == kFileInformation
                         ? reinterpret_cast<uint32_t*>(command.data)
                         : nullptr;
  // The entry is taken even if the message has to wait in overflow. Its tag is then part of the
  // bytes copied to the slot later, so waiting messages use up map entries too.
  const sMapEntry& entry = MapTake(id, command.semaphore, result);
  auto& header = *reinterpret_cast<sCPemvoCmdHeader*>(message);
  header.tag = entry.tag;
  header.id = id;
  switch (command.type) {
    case kError: {
      auto& record = *reinterpret_cast<sErrorNotification*>(message);
      record.channel = command.words[0];
      record.error = command.value;
      TENSA_TRACE(this, "Error Notification (%d) ch %d being sent to the host.", id,
                  record.channel);
      break;
    }
    case kPowerControl:
      reinterpret_cast<sPowerControlNotification*>(message)->flags = command.words[0];
      TENSA_TRACE(this, "Power Control Notification (0x%x) being sent to the host with Norm %d", id,
                  command.words[0] & 1);
      break;
    case kReset: {
      auto& record = *reinterpret_cast<sResetNotification*>(message);
      record.flags = command.words[0];
      // Unused places are skipped and the rest packed to the front: 7, kNoId, 9 is sent as 7, 9
      // with a count of 2.
      for (const uint16_t identifier : command.ids) {
        if (identifier != sResetNotification::kNoId) {
          record.ids[record.count++] = identifier;
        }
      }
      TENSA_TRACE(this, "Reset Notification (%d) being sent to the host. start=%d, end=%d", id,
                  (record.flags & sResetNotification::kStart) != 0,
                  (record.flags & sResetNotification::kEnd) != 0);
      break;
    }
    case kProgramEvent: {
      auto& record = *reinterpret_cast<sProgramEvent*>(message);
      record.userData = command.value;
      record.programId = command.words[0];
      record.processId = command.words[1];
      record.procedureId = command.words[2];
      record.eventType = command.words[3];
      TENSA_TRACE(this, "Program Event (0x%x) (0x%x 0x%x 0x%x 0x%llx)\n", record.eventType,
                  record.programId, record.processId, record.procedureId,
                  static_cast<unsigned long long>(record.userData));
      break;
    }
    case kDebugEvent: {
      auto& record = *reinterpret_cast<sDebugEvent*>(message);
      record.userData = command.value;
      record.programId = command.words[0];
      record.processId = command.words[1];
      record.procedureId = command.words[2];
      record.value = command.words[3];
      record.kind = command.words[4];
      TENSA_TRACE(this, "Dbg Event (0x%x) (0x%x 0x%x 0x%x 0x%x 0x%llx)", record.kind,
                  record.programId, record.processId, record.procedureId, record.value,
                  static_cast<unsigned long long>(record.userData));
      break;
    }
    case kFile:
      FileRequest(command, message);
      break;
    default:
      break;
  }
  Send(message, bytes, inSlot);
}

// Fills the request and the arguments that follow it directly in the message. The address of the
// arguments is left to Send.
void CRPCClient::FileRequest(const sCommand& command, uint8_t* message) {
  auto& request = *reinterpret_cast<sBackChannelRequest*>(message);
  auto& arguments = *reinterpret_cast<sFileArguments*>(message + sizeof request);
  const uint32_t function = command.words[0];
  request.one = 1;
  request.function = function;
  // File information has the arguments as its only block; the other functions add the data buffer
  // as a second one.
  request.blocks = function == kFileInformation ? 1 : 2;
  request.argumentsSize = sizeof arguments;
  std::memcpy(arguments.name, command.name, command.nameLength);
  arguments.nameLength = command.nameLength;
  if (function != kFileInformation) {
    request.data = HostAddress(reinterpret_cast<const void*>(command.data));
    VRM_ASSERT_TEXT(request.data < kHostAddressLimit, "pCmd->buffer address invalid");
    // The size of the data buffer lies in words[2] for a read and in words[1] for the other
    // functions that carry data.
    request.dataSize = function == kFileRead ? command.words[2] : command.words[1];
    arguments.words[0] = command.words[1];
    arguments.words[1] = command.words[2];
  }
}

// Compares the low 32 bits with the start of each slot and of the trace share, and returns our own
// full pointer. An address inside a slot, rather than at its start, gives null.
uint8_t* CRPCClient::SlotOf(const void* message) const {
  const uint32_t address = HostAddress(message);
  for (uint32_t i = 0; i < kSlots; ++i) {
    if (HostAddress(slots_ + i * kSlotBytes) == address) {
      return slots_ + i * kSlotBytes;
    }
  }
  return HostAddress(traceShare_) == address ? reinterpret_cast<uint8_t*>(traceShare_) : nullptr;
}

void CRPCClient::AnswersProcess() {
  void* message = nullptr;
  uint32_t length = 0;
  uint32_t room = 0;
  while (IOProcessorChannelReceive(ring_, &message, &length, &room) == 0) {
    uint8_t* ours = SlotOf(message);
    if (ours == nullptr) {
      VRM_LOG_ERROR("an answer at %p is no message of ours", message);
      continue;
    }
    // The host has written the answer to memory, so old cache lines must go before the header is
    // read.
    vrm::InvalidateDataCacheRange(ours, kSlotBytes);
    AnswerProcess(ours);
  }
  // SlotFree keeps a slot free if the ring is full at that moment, even with messages waiting.
  // This second pass sends them once the ring has room.
  OverflowSend();
  if (traceShareFree_ && trace_->fullCount != 0) {
    TraceGroupSend();
  }
}

void CRPCClient::OverflowSend() {
  // Each turn takes a free slot and lets SlotFree fill it with a waiting message. If the ring has
  // filled up in between, SlotFree puts the slot back and nothing is lost.
  while (overflowQueue_.Count() != 0 && freeSlots_.Count() != 0 && RingHasRoom()) {
    SlotFree(slots_ + IndexOf(freeSlots_.Get()) * kSlotBytes);
  }
}

void CRPCClient::AnswerProcess(uint8_t* message) {
  const auto& header = *reinterpret_cast<const sCPemvoCmdHeader*>(message);
  // The index comes from the host, so the chain below tests its range before using it on map_.
  const uint32_t index = back_channel_tag::kIndex.Get(header.tag);
  // The host may answer only what waits; anything else is dropped, and no free entry is touched.
  const char* failed = index >= kMapEntries            ? "index < mapSize"
                       : map_[index].index != index    ? "map[index].index == index"
                       : !map_[index].waiting          ? "map[index].dirty"
                       : map_[index].id != header.id   ? "map[index].cmdId == cmdId"
                       : map_[index].tag != header.tag ? "the answer's tag is the request's"
                                                       : nullptr;
  if (failed != nullptr) {
    VRM_LOG_ERROR("an answer with tag %#x, id %#x matches no request: %s", header.tag, header.id,
                  failed);
    return;
  }
  sMapEntry& entry = map_[index];
  // Clearing the flag makes a second answer with the same tag fail the checks above. The entry is
  // freed before its result and semaphore are read, which works because nothing in between calls
  // MapTake: SlotFree only sends messages that already have an entry.
  entry.waiting = false;
  freeEntries_.Put(AsEntry(index));
  // A trace group travels in traceShare_, not in a slot, so it must return before SlotFree
  // computes a slot index from its address.
  if (header.id == CH_SIGNPOST_NOTIFICATION_GROUP) {
    traceShareFree_ = true;
    if (trace_->fullCount != 0) {
      TraceGroupSend();
    }
    return;
  }
  if (header.id == BACK_CHANNEL_RPC && entry.result != nullptr) {
    const auto& arguments =
        *reinterpret_cast<const sFileArguments*>(message + sizeof(sBackChannelRequest));
    *entry.result = arguments.words[0];
  }
  // The result has to be copied out first, since this call may overwrite the slot with a waiting
  // message.
  SlotFree(message);
  // Signalled last, so that the waiting task finds its result in place; zero means that nobody
  // waits.
  if (entry.semaphore != 0) {
    vrm::os::SemaphoreSignal(entry.semaphore);
  }
}

void CRPCClient::SlotFree(uint8_t* slot) {
  void* waiting = RingHasRoom() ? overflowQueue_.Get() : nullptr;
  if (waiting == nullptr) {
    // Turns the address back into a pool entry: the slot at slots_ + 2 * kSlotBytes has index 2
    // and is stored as 3.
    freeSlots_.Put(AsEntry((slot - slots_) / kSlotBytes));
    return;
  }
  uint8_t* overflow = overflow_.data() + IndexOf(waiting) * kOverflowBytes;
  const uint32_t bytes = *LengthOf(overflow);
  std::memcpy(slot, overflow, bytes);
  freeOverflow_.Put(waiting);
  Send(slot, bytes, true);
}

}  // namespace tensa
