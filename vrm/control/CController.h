// The task that takes the host's commands. Each message is made visible to the processor, handed to
// the subclass and answered in place. The same task runs internal commands and handles signals, one
// thing at a time.

#pragma once

#include <span>

#include "vrm/core/CHeapArray.h"
#include "vrm/core/CObject.h"
#include "vrm/pools/pooled.h"

namespace vrm {

class CChannelManager;
struct sIOProcessorChannel;

class CController : public CObject {
 public:
  /// When a message leaves the memory map, on an image that wires pages.
  enum eUnwireMode : uint32_t {
    kUnwireAfterProcessing = 0,  // as soon as CmdProcessor returns
    kUnwireWithReply = 1,        // when it is answered, at once or by Post
  };

  /// With `waitForStart` the task serves nothing before its first internal command. `backChannel`
  /// may be null.
  CController(const char* name, CObject* parent, int priority, bool waitForStart,
              CChannelManager* channel, uint64_t index, CChannelManager* backChannel = nullptr,
              uint64_t backIndex = 0, uint32_t unwireMode = kUnwireAfterProcessing);
  ~CController() override;

  /// Starts the task and waits until it listens. The controller takes over `signals` (see
  /// SignalAcquire).
  void Spawn(uint64_t stackSize, std::span<const Semaphore> signals = {}) {
    SpawnInternal(stackSize, signals, 0);
  }

  /// Queues a command for CmdInternalProcessor and, with `wait`, waits until it has run. -1 when
  /// the queue is full and the command is dropped.
  int CmdInternal(uint32_t command, bool wait = true);

  /// Answers a message that CmdProcessor left unanswered. From any task; returns the ring's status.
  int Post(void* message, uint32_t length, uint32_t wiredLength = kWholeMessage);
  /// Sends a request on the back channel and waits for the host's answer. `answerLength` gives the
  /// room and gets the length. One caller at a time.
  virtual int PostCmdSynchronous(void* message, uint32_t length, uint32_t* answerLength);

  virtual const char* CmdStringGet(uint32_t /*id*/) const { return nullptr; }
  int Priority() const { return priority_; }
  void Info() const override;

  static void Signal(void* semaphore) { SemaphoreCallback(semaphore); }

 protected:
  static constexpr uint32_t kWholeMessage = 0xffffffff;

  /// `replyLength` holds the room for the reply. To have it sent now, write it over the message,
  /// set its length and return 0; anything else leaves the answer to Post.
  virtual int CmdProcessor(void* message, uint32_t length, uint32_t* replyLength);
  virtual void CmdInternalProcessor(uint32_t /*command*/) {}
  virtual int SignalProcessor(Semaphore /*signal*/) { return 0; }

  /// Hands a semaphore other than the controller's own to its handler.
  virtual void SignalDispatch(Semaphore signal) { SignalProcessor(signal); }
  /// Waits for the host's answer on the back channel; false to give up.
  virtual bool AnswerWait(Semaphore answered, sIOProcessorChannel* ring);

  /// Spawn that leaves room in the wait list for `extraRoom` semaphores of SignalAdd.
  void SpawnInternal(uint64_t stackSize, std::span<const Semaphore> signals, size_t extraRoom);
  /// Have the task wait for one more semaphore, which stays the caller's, or no longer. From the
  /// controller's own task.
  void SignalAdd(Semaphore signal);
  void SignalRemove(Semaphore signal);

  /// Ends the task, if there is one; for the destructor of a subclass.
  void TaskEnd();

 private:
  static constexpr uint32_t kExitCommand = 0xDEADDEAD;
  static constexpr size_t kInternalCommands = 128;
  static constexpr size_t kOwnSemaphores = 3;  // at the head of the wait list

  struct sInternalCommand {
    uint32_t command;
    bool wait;
  };
  struct sChannel {
    CChannelManager* manager;
    uint64_t index;
    sIOProcessorChannel* ring = nullptr;
    CPooledSemaphore semaphore = {};
  };

  static void BackChannelSignal(void* controller);
  void Run();
  void Serve();
  /// False when the task is to end.
  bool InternalProcess();
  void CmdProcess();
  void MessageProcess(void* message, uint32_t length, uint32_t room);
  void ChannelInfo(const char* label, const sChannel& channel) const;

  int priority_;
  bool waitForStart_;
  uint32_t unwireMode_;
  sChannel command_;
  sChannel back_;
  CPooledQueue<sInternalCommand> internal_{kInternalCommands};
  CPooledSemaphore internalSemaphore_;
  CPooledSemaphore reply_;  // also tells Spawn that the task listens
  CPooledSemaphore startGate_;
  CPooledResource synchronousLock_;  // one waiting CmdInternal at a time: they share reply_
  CPooledSemaphore answered_;
  volatile bool answerAwaited_ = false;
  CHeapArray<Semaphore> waitList_;
  size_t ownedSignals_ = 0;
  Task task_ = 0;
  uint64_t processedCommands_ = 0;
  uint64_t processedSignals_ = 0;
};

}  // namespace vrm
