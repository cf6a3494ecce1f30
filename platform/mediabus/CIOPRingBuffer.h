// One direction of a link to another coprocessor: see "platform/abi/iop_ring.h".
//
// One task uses a ring; the interrupt handler touches only its counters and the semaphore. The peer
// can write anywhere in the region, so every offset and length is checked each time it is read.

#pragma once

#include <optional>

#include "platform/abi/iop_ring.h"
#include "vrm/core/CObject.h"
#include "vrm/port/kernel.h"

namespace vrm {

struct ringbufferInfo {
  uint32_t readOffset;
  uint32_t writeOffset;
  uint32_t messagesRead;
  uint32_t messagesWritten;
  uint32_t interrupts;
};

class CIOPRingBuffer : public CObject {
 public:
  static constexpr int kNoInterrupt = -1;

  struct sSetup {
    void* region;
    size_t size;  // a reader that does not create the ring may give 0, to take the peer's word
    bool reader;
    bool create;  // format the header, rather than attach to the peer's
    /// A reader's: `semaphore` (0: none) is signalled for each new-message interrupt.
    int interrupt = kNoInterrupt;
    Semaphore semaphore = 0;
    /// Written after each message by a writer, and for each interrupt by a reader; 0 for none.
    uint64_t regAddr = 0;
    uint32_t regValue = 0;
    /// A writer's: called in place of that register write.
    void (*peerNotifier)() = nullptr;
    /// To measure the spacing of the interrupts.
    uint64_t (*timestamp)() = nullptr;
  };

  CIOPRingBuffer(const char* name, CObject* parent, const sSetup& setup);
  ~CIOPRingBuffer() override;

  /// Does not wait: -1 when the message does not fit.
  int WriteMessage(const void* payload, size_t length, uint32_t secondUserWord = 0,
                   uint32_t firstUserWord = 0);

  /// `length` gives the buffer's capacity and gets the payload's length. With `wait`, an empty ring
  /// waits for one signal. -1 when the ring is empty, and also when a message was dropped because
  /// it is too long for the buffer or damaged.
  int ReadMessage(void* buffer, size_t* length, bool wait, uint32_t* firstUserWord = nullptr,
                  uint32_t* secondUserWord = nullptr, uint16_t* format = nullptr);
  /// Whether ReadMessage would take or drop something.
  bool HasMessage() const;
  void DiscardAllMessage();

  void DebugInfo(ringbufferInfo* info) const;
  void Info() const override;

 private:
  /// The header at one moment, with both offsets inside the data area.
  struct sState {
    uint32_t size;
    uint32_t read;
    uint32_t write;
    uint16_t format;
  };
  struct sMessage {
    uint32_t offset;
    sIOPRingMessageHeader header;  // with the length in its place, whatever the format
  };

  static int NewMessageInterruptHandler(void* ring);
  void SpacingMeasure();
  void RegisterWrite() const;

  void Format();
  void HeaderRefresh() const;
  std::optional<sState> StateRead() const;
  uint8_t* Data(uint32_t offset) const { return reinterpret_cast<uint8_t*>(pBuffer + 1) + offset; }
  static void Publish(uint32_t& word, uint32_t offset);

  std::optional<uint32_t> PlaceFind(const sState& state, const sIOPRingMessageHeader& header);
  sMessage MessageAt(const sState& state, uint32_t offset) const;
  std::optional<sMessage> MessageFind(const sState& state) const;

  sIOPRingHeader* pBuffer;
  size_t bufLen;
  sSetup setup_;
  int isrHandle = 0;
  uint32_t messagesRead_ = 0;
  uint32_t messagesWritten_ = 0;
  uint32_t interrupts_ = 0;
  uint32_t largestSpacing_ = 0;
  uint32_t smallestSpacing_ = UINT32_MAX;
  uint64_t lastInterruptTime_ = 0;
};

}  // namespace vrm
