// The back channel: the one task that writes "IO_T2H". Other tasks hand it what the host must be
// told (program and debug events, notifications, trace points, file requests); it builds each
// message in shared memory, sends it and matches the host's answer to the request that waits.
//
// Any task may call the public operations. Building, sending and matching happen only on the
// client's task.
#pragma once

#include <cstdint>

#include "tensa/abi/back_channel.h"
#include "vrm/containers/CFifo.h"
#include "vrm/core/CHeapArray.h"
#include "vrm/io/CIOObject.h"
#include "vrm/pools/pooled.h"

namespace vrm {
class CChannelManager;
struct sIOProcessorChannel;
}  // namespace vrm

namespace tensa {

class CRPCClient : public vrm::CIOObject {
 public:
  static constexpr uint32_t kSlots = 15;
  static constexpr uint32_t kSlotBytes = 384;
  static constexpr uint32_t kOverflowBuffers = 512;
  static constexpr uint32_t kOverflowBytes = 344;
  static constexpr uint32_t kMapEntries = 527;
  static constexpr uint32_t kTraceBuffers = 8;
  static constexpr uint32_t kMaxFlushMs = 30;
  static constexpr uint32_t kStackSize = 4096;

  static inline CRPCClient* instance = nullptr;

  /// One client only; a second stops the firmware.
  CRPCClient(const char* name, vrm::CObject* parent, int priority, vrm::CChannelManager* manager,
             uint64_t index);
  ~CRPCClient() override;

  /// Each posts and returns at once; `semaphore`, when given, is signalled when the host answers.
  void ErrorNotification(uint32_t channel, uint64_t error, vrm::Semaphore semaphore = 0);
  void ProgramEvent(uint32_t program, uint32_t process, uint32_t procedure, uint64_t userData,
                    uint32_t eventType, vrm::Semaphore semaphore = 0);
  void DbgEvent(uint32_t program, uint32_t process, uint32_t procedure, uint32_t value,
                uint64_t userData, uint32_t kind, vrm::Semaphore semaphore = 0);
  /// Waits until the host has answered. `ids` holds 16 entries; null means none.
  void signalResetNotification(bool start, bool end, const uint16_t* ids);
  /// From any task.
  void TracePost2Host(uint32_t type, uint32_t code, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0,
                      uint32_t d = 0);
  /// 0x1601 to 0x1604; -1 for any other.
  int PropertyWrite(uint32_t property, uint32_t value);

  // File requests. The data must be in memory that the host sees. With a semaphore the call
  // returns at once and the caller waits on it; without one it waits itself.
  int FileInfo(const char* name, uint32_t nameLength, uint32_t* fileLength,
               vrm::Semaphore semaphore = 0);
  int FileRead(const char* name, uint32_t nameLength, void* data, uint32_t bytes, uint32_t offset,
               vrm::Semaphore semaphore = 0);
  int FileWrite(const char* name, uint32_t nameLength, const void* data, uint32_t bytes,
                uint32_t flag, vrm::Semaphore semaphore = 0);

  void Info() const override;

 private:
  enum eCommandType : uint32_t {
    kError,
    kPowerControl,
    kTraceGroup,
    kReset,
    kProgramEvent,
    kDebugEvent,
    kFile,
  };
  struct sCommand {
    eCommandType type;
    uint32_t words[6];
    uint64_t value;
    vrm::Semaphore semaphore;
    // For file requests.
    const char* name;
    uint32_t nameLength;
    uint64_t data;  // the data, or where a file's length goes
    uint16_t ids[sResetNotification::kMaxIds];
  };
  struct sMapEntry {
    uint16_t index;
    uint16_t id;
    uint32_t tag;
    vrm::Semaphore semaphore;
    uint64_t timeCode;
    uint32_t* result;
    bool waiting;
  };
  struct sTraceStore;

  int SignalProcessor(vrm::Semaphore signal) override;
  void Post(const sCommand& command);
  int FilePost(sCommand command, const char* name, uint32_t nameLength, const void* data);
  void CommandProcess(const sCommand& command);
  /// A cleared message of `bytes` in a slot, or in an overflow buffer when none is free.
  uint8_t* MessageTake(uint32_t bytes, bool* inSlot);
  sMapEntry& MapTake(uint16_t id, vrm::Semaphore semaphore, uint32_t* result);
  void Send(uint8_t* message, uint32_t bytes, bool inSlot);
  int PostCmd(const void* message, uint32_t length, uint32_t room);
  void AnswersProcess();
  void AnswerProcess(uint8_t* message);
  /// Gives the slot to the oldest message that waits for one, and sends it; or frees it.
  void SlotFree(uint8_t* slot);
  /// Whether the ring to the host can take one more message.
  bool RingHasRoom() const;
  /// Sends what waits in the overflow while slots and the ring have room.
  void OverflowSend();
  void FileRequest(const sCommand& command, uint8_t* message);
  void TraceGroupSend();
  void FlushTimerStop();
  uint8_t* SlotOf(const void* message) const;

  vrm::CChannelManager* manager_;
  vrm::sIOProcessorChannel* ring_ = nullptr;
  uint8_t* slots_ = nullptr;  // kSlots of kSlotBytes, in shared memory
  vrm::CFifo freeSlots_;
  vrm::CHeapArray<uint8_t> overflow_;
  vrm::CFifo freeOverflow_;
  vrm::CFifo overflowQueue_;
  vrm::CHeapArray<sMapEntry> map_;
  vrm::CFifo freeEntries_;
  uint16_t sequence_ = 0;
  vrm::CPooledQueue<sCommand> commands_;
  vrm::Semaphore commandSema_;
  vrm::Semaphore cmdSemaT2H;
  vrm::Semaphore traceFlushSema;
  vrm::CPooledSemaphore fileSema;
  vrm::CPooledSemaphore pcSema;
  vrm::CPooledSemaphore resetSema_;
  vrm::CPooledResource mutex_;
  vrm::CPooledResource resetMutex;
  vrm::CPooledResource traceBufferMutex;
  vrm::Timer traceFlushTimer;
  bool flushTimerRunning_ = false;
  uint32_t traceMask_ = 0;
  uint32_t flushTimeMs_ = 10;
  sTraceStore* trace_;
  sTracePointGroup* traceShare_ = nullptr;  // in shared memory
  bool traceShareFree_ = true;
};

}  // namespace tensa
