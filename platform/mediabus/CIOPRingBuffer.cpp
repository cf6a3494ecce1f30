/*
 * Passes messages one way through a ring in memory shared with a peer, with a header that holds
 * the data size and both offsets. Writing and reading each start from a fresh, range-checked
 * snapshot of that header, find the message's place, move the bytes, and only then publish the one
 * offset that their side owns. Equal offsets mean an empty ring. Cache maintenance goes with each
 * exchange: lines are invalidated before the peer's data is read and written back after this side
 * changes something. A reader may also have an interrupt, whose handler signals a semaphore that
 * ReadMessage can wait on.
 */
#include "platform/mediabus/CIOPRingBuffer.h"

#include <algorithm>
#include <cstring>

#include "base/registers.h"
#include "vrm/bsp/processor.h"
#include "vrm/hw/CISRManager.h"

namespace vrm {
namespace {

constexpr size_t kHeaderSize = sizeof(sIOPRingHeader);
constexpr size_t kMessageHeaderSize = sizeof(sIOPRingMessageHeader);

/// The room that a message takes in the data area.
uint64_t Footprint(uint32_t length) {
  // The result is 64 bits wide, so adding an offset to it cannot wrap, even for a length near
  // UINT32_MAX read from the ring.
  return base::AlignUp<uint64_t>(length + kMessageHeaderSize, kIOPRingUnit);
}

// Acquire pairs with the release store in Publish: message bytes read after an offset are not
// older than that offset.
uint32_t Load(const uint32_t& word) { return __atomic_load_n(&word, __ATOMIC_ACQUIRE); }

/// Leaves the reserved word as it is.
void HeaderWrite(uint8_t* place, const sIOPRingMessageHeader& header) {
  memcpy(place, &header, offsetof(sIOPRingMessageHeader, reserved));
}

template <typename T>
void Output(T* out, T value) {
  if (out != nullptr) {
    *out = value;
  }
}

}  // namespace

CIOPRingBuffer::CIOPRingBuffer(const char* name, CObject* parent, const sSetup& setup)
    : CObject(name, parent),
      pBuffer(static_cast<sIOPRingHeader*>(setup.region)),
      bufLen(setup.size),
      setup_(setup) {
  if (setup.create) {
    Format();
  } else if (setup.reader) {
    // The peer wrote the header, so a stale cached copy must go before its size is read.
    HeaderRefresh();
    bufLen = pBuffer->dataSize + kHeaderSize;
    // The size found now becomes the limit for good: StateRead compares against setup_.size, so a
    // later change of dataSize in the ring cannot widen it.
    if (setup.size == 0) {
      setup_.size = bufLen;
    }
  }
  // StateRead and DiscardAllMessage subtract the header size from this value, and a smaller one
  // would wrap to a huge limit.
  VRM_ASSERT(setup_.size >= kHeaderSize);

  // Only a reader takes an interrupt, whatever the setup says.
  if (!setup.reader) {
    setup_.interrupt = kNoInterrupt;
  }
  if (setup_.interrupt != kNoInterrupt) {
    // Masked until the handle is stored and the semaphore has its first signal, so the handler
    // does not run halfway through the setup.
    CISRManager::instance->Mask(setup.interrupt);
    isrHandle = CISRManager::instance->Register(setup.interrupt, NewMessageInterruptHandler, this);
    if (setup.semaphore != 0) {
      os::SemaphoreSignal(setup.semaphore);  // for what is in the ring already
    }
    CISRManager::instance->Unmask(setup.interrupt);
  }
}

CIOPRingBuffer::~CIOPRingBuffer() {
  if (isrHandle != 0) {
    // Masked before the handler is removed, because the handler uses this object through its raw
    // pointer.
    CISRManager::instance->Mask(setup_.interrupt);
    CISRManager::instance->Unregister(isrHandle);
  }
}

// The shared header.

void CIOPRingBuffer::Format() {
  VRM_ASSERT(bufLen >= kHeaderSize);
  *pBuffer = {.dataSize = static_cast<uint32_t>(bufLen - kHeaderSize),
              .version = IOP_RINGBUFFER_VERSION};
  // The peer reads memory, not this processor's cache, so the new header has to be pushed out.
  WriteBackDataCacheRange(pBuffer, kHeaderSize);
}

// Dropping the cached lines loses none of this side's updates, since Format and Publish write
// theirs back at once.
void CIOPRingBuffer::HeaderRefresh() const { InvalidateDataCacheRange(pBuffer, kHeaderSize); }

// Takes one snapshot for a whole operation, so that the offsets checked are the offsets used even
// if the peer changes the header meanwhile. The format is the upper half of the version word:
// 0x00020001 gives 2.
std::optional<CIOPRingBuffer::sState> CIOPRingBuffer::StateRead() const {
  HeaderRefresh();
  const sState state = {.size = Load(pBuffer->dataSize),
                        .read = Load(pBuffer->rdptr),
                        .write = Load(pBuffer->wrptr),
                        .format = static_cast<uint16_t>(Load(pBuffer->version) >> 16)};
  // A data size of 0 fails here too, as no offset is below it, so callers can divide by the size.
  // The limit comes from this side's setup, not from the header.
  if (state.size > setup_.size - kHeaderSize || state.read >= state.size ||
      state.write >= state.size) {
    return std::nullopt;
  }
  return state;
}

// Must come after the bytes it announces or releases: once the peer sees the new offset, it may
// read the message or reuse its room.
void CIOPRingBuffer::Publish(uint32_t& word, uint32_t offset) {
  __atomic_store_n(&word, offset, __ATOMIC_RELEASE);
  WriteBackDataCacheRange(&word, sizeof(word));
}

// Serves both sides: a writer rings the peer with it after a message, and a reader's handler
// writes it for each interrupt.
void CIOPRingBuffer::RegisterWrite() const {
  if (setup_.regAddr != 0) {
    base::RegisterBlock(setup_.regAddr).Write(base::Register32{0}, setup_.regValue);
  }
}

// Writing.

/// Where the message goes. The write offset may never catch up with the read offset, since the ring
/// would then look empty.
std::optional<uint32_t> CIOPRingBuffer::PlaceFind(const sState& state,
                                                  const sIOPRingMessageHeader& header) {
  const uint64_t need = Footprint(header.length);
  const uint64_t end = state.write + need;
  // The free room lies between the offsets. With write 0x20, read 0x80 and a need of 0x60 the end
  // is 0x80, which would make the offsets equal, so the message is refused.
  if (state.read > state.write) {
    return end < state.read ? std::optional(state.write) : std::nullopt;
  }
  // A message may end exactly at the end of the data area, which wraps the write offset to 0. That
  // is allowed only while the read offset is not 0.
  if (end < state.size || (end == state.size && state.read != 0)) {
    return state.write;
  }
  if (end == state.size) {
    return std::nullopt;
  }
  // A header whose message cannot fit sends the reader back to the start.
  if (base::FitsWithin(state.write, kMessageHeaderSize, state.size)) {
    HeaderWrite(Data(state.write), header);
    WriteBackDataCacheRange(Data(state.write), kMessageHeaderSize);
  }
  // With size 0x100, write 0xE0, read 0x40 and a need of 0x30, the end would be 0x110, so the
  // message goes to 0 and the write offset becomes 0x30. A need of 0x40 is refused. The header
  // left at 0xE0 is harmless then, as the write offset has not moved past it.
  return need < state.read ? std::optional(0u) : std::nullopt;
}

int CIOPRingBuffer::WriteMessage(const void* payload, size_t length, uint32_t secondUserWord,
                                 uint32_t firstUserWord) {
  const std::optional<sState> state = StateRead();
  // Bounding the length by the 32-bit data size also keeps the cast below from cutting it.
  if (!state || length > state->size) {
    return -1;
  }
  const sIOPRingMessageHeader header = {firstUserWord, static_cast<uint32_t>(length),
                                        secondUserWord};
  const std::optional<uint32_t> offset = PlaceFind(*state, header);
  if (!offset) {
    return -1;
  }
  uint8_t* const place = Data(*offset);
  HeaderWrite(place, header);
  std::copy_n(static_cast<const uint8_t*>(payload), length, place + kMessageHeaderSize);
  WriteBackDataCacheRange(place, kMessageHeaderSize + length);
  // The remainder turns an end equal to the data size into offset 0, the only form that StateRead
  // accepts.
  Publish(pBuffer->wrptr, (*offset + Footprint(length)) % state->size);

  if (setup_.peerNotifier != nullptr) {
    setup_.peerNotifier();
  } else {
    RegisterWrite();
  }
  ++messagesWritten_;
  return 0;
}

// Reading.

CIOPRingBuffer::sMessage CIOPRingBuffer::MessageAt(const sState& state, uint32_t offset) const {
  sMessage message = {.offset = offset};
  // Near the end there may be no room for a header. The message then keeps length 0, and its
  // footprint still runs past the end, so MessageFind goes on to offset 0.
  if (base::FitsWithin(offset, kMessageHeaderSize, state.size)) {
    // The header is copied out of shared memory, so the length that is checked is the length that
    // is used later.
    memcpy(&message.header, InvalidateDataCacheRange(Data(offset), kMessageHeaderSize),
           kMessageHeaderSize);
  }
  // The old format keeps the length in the first user word. Moving it here spares the other
  // methods the difference.
  if (state.format == kIOPRingFormatOld) {
    message.header.length = message.header.firstUserWord;
  }
  return message;
}

/// The oldest message of a ring that is not empty; nothing if it runs past what was written.
std::optional<CIOPRingBuffer::sMessage> CIOPRingBuffer::MessageFind(const sState& state) const {
  const auto endsBy = [](const sMessage& message, uint32_t limit) {
    return message.offset + Footprint(message.header.length) <= limit;
  };
  sMessage message = MessageAt(state, state.read);
  // The unread data wraps. With size 0x100, read 0xE0 and write 0x40, a footprint of 0x20 ends at
  // 0x100 and is taken; one of 0x30 would end at 0x110, so the message is looked for at 0 and must
  // end by 0x40.
  if (state.read > state.write) {
    if (endsBy(message, state.size)) {
      return message;
    }
    message = MessageAt(state, 0);
  }
  return endsBy(message, state.write) ? std::optional(message) : std::nullopt;
}

bool CIOPRingBuffer::HasMessage() const {
  const std::optional<sState> state = StateRead();
  return state && state->read != state->write;
}

int CIOPRingBuffer::ReadMessage(void* buffer, size_t* length, bool wait, uint32_t* firstUserWord,
                                uint32_t* secondUserWord, uint16_t* format) {
  std::optional<sState> state = StateRead();
  // Waits once at most. A signal can outlast its message, for instance when an earlier call has
  // already read it, so the ring may still be empty afterwards and the call then gives -1.
  if (state && state->read == state->write && wait && setup_.semaphore != 0) {
    os::SemaphoreWait(setup_.semaphore);
    state = StateRead();
    if (state && state->read == state->write) {
      VRM_WARNING("IOP racing");
    }
  }
  if (!state || state->read == state->write) {
    return -1;
  }

  const std::optional<sMessage> message = MessageFind(*state);
  if (!message) {
    Publish(pBuffer->rdptr, state->write);  // nothing after a bad length can be found again
    return -1;
  }
  const sIOPRingMessageHeader& header = message->header;
  const uint32_t next = (message->offset + Footprint(header.length)) % state->size;
  // Only this message is dropped, since its length is plausible and the next one can be found. The
  // caller's length and outputs stay as they were.
  if (header.length > *length) {
    VRM_WARNING("IOP Ring buffer skip item with larger size");
    Publish(pBuffer->rdptr, next);
    return -1;
  }
  const uint8_t* payload = Data(message->offset) + kMessageHeaderSize;
  InvalidateDataCacheRange(payload, header.length);
  std::copy_n(payload, header.length, static_cast<uint8_t*>(buffer));
  // The room is given back only after the payload is copied, because the writer may overwrite it
  // at once.
  Publish(pBuffer->rdptr, next);

  *length = header.length;
  // Other formats leave both user words untouched, so a caller that reads them must set them
  // beforehand or look at the format.
  if (state->format == kIOPRingFormatCurrent) {
    Output(firstUserWord, header.firstUserWord);
    Output(secondUserWord, header.secondUserWord);
  }
  Output(format, state->format);
  ++messagesRead_;
  return 0;
}

void CIOPRingBuffer::DiscardAllMessage() {
  HeaderRefresh();
  // Does not go through StateRead, which would reject a damaged read offset, the very thing that
  // this store replaces.
  const uint32_t write = Load(pBuffer->wrptr);
  if (write < setup_.size - kHeaderSize) {
    Publish(pBuffer->rdptr, write);
  }
  messagesRead_ = 0;
  // Also tells SpacingMeasure that the next interrupt has no predecessor.
  interrupts_ = 0;
}

// The reader's interrupt.

int CIOPRingBuffer::NewMessageInterruptHandler(void* ring) {
  CIOPRingBuffer& self = *static_cast<CIOPRingBuffer*>(ring);
  self.RegisterWrite();
  if (self.setup_.timestamp != nullptr) {
    self.SpacingMeasure();
  }
  if (self.setup_.semaphore != 0) {
    os::SemaphoreSignal(self.setup_.semaphore);
  }
  // Raised after the measurement, which takes a count of 0 to mean the first interrupt.
  ++self.interrupts_;
  return 1;
}

void CIOPRingBuffer::SpacingMeasure() {
  const uint64_t now = setup_.timestamp();
  if (interrupts_ != 0) {
    // Clamped, as a gap of more than 32 bits would otherwise be cut to a small number.
    const uint32_t spacing = std::min<uint64_t>(now - lastInterruptTime_, UINT32_MAX);
    if (spacing > largestSpacing_) {
      largestSpacing_ = spacing;
    } else if (spacing < smallestSpacing_) {
      smallestSpacing_ = spacing;
    }
  }
  lastInterruptTime_ = now;
}

// Diagnostics.

void CIOPRingBuffer::DebugInfo(ringbufferInfo* info) const {
  // The offsets are reported as they stand in the header, without the range checks of StateRead,
  // so a damaged ring shows its real values.
  HeaderRefresh();
  *info = {pBuffer->rdptr, pBuffer->wrptr, messagesRead_, messagesWritten_, interrupts_};
}

void CIOPRingBuffer::Info() const {
  CObject::Info();
  HeaderRefresh();
  InfoPrint("pBuffer is %p\n", pBuffer);
  InfoPrint("bufLen is %lu\n", bufLen);
  InfoPrint("reader is %d\n", setup_.reader);
  InfoPrint("peerNotifier is %p\n", setup_.peerNotifier);
  InfoPrint("newMsgSema is %lu\n", setup_.semaphore);
  InfoPrint("isrHandle is %d\n", isrHandle);
  InfoPrint("isrNbr is %d\n", setup_.interrupt);
  InfoPrint("regAddr is 0x%x regValue is 0x%x\n", base::Low32(setup_.regAddr), setup_.regValue);
  InfoPrint("count (0x%x 0x%x 0x%x)\n", messagesRead_, messagesWritten_, interrupts_);
  InfoPrint("TC %p int (0x%x 0x%x 0x%llu)\n", setup_.timestamp, largestSpacing_, smallestSpacing_,
            static_cast<unsigned long long>(lastInterruptTime_));
  InfoPrint("Read IOP_RINGBUFFER_VERSION is 0x%x\n", pBuffer->version);
  InfoPrint("Read rdptr is 0x%x and wrptr is 0x%x\n", pBuffer->rdptr, pBuffer->wrptr);
}

}  // namespace vrm
