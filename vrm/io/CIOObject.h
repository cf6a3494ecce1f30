// The framework's active object. Its own task takes commands from a mailbox, messages from numbered
// input pipes and signals from extra semaphores, and hands each to a virtual handler; so handlers
// need no lock against one another.
//
// Life: construct, Spawn, Setup, bind, Start <-> Stop, TearDown, delete. While the object is
// stopped its inputs are drained and its signals ignored.

#pragma once

#include <span>

#include "vrm/core/CHeapArray.h"
#include "vrm/core/CObject.h"
#include "vrm/io/sCIOObjectCmd.h"
#include "vrm/pools/pooled.h"

namespace vrm {

class CBuffer;
class CBufferPool;
class CPipe;

class CIOObject : public CObject {
 public:
  CIOObject(const char* name, CObject* parent, int priority, uint64_t inputs, uint64_t outputs,
            uint64_t pools);
  /// Ends the task. Stop the object first, or call CmdTaskDie in the subclass's destructor, if a
  /// handler could still be called while the subclass is being taken apart.
  ~CIOObject() override;

  /// Starts the task and waits until it runs. The object takes over `signals` (see SignalAcquire)
  /// and returns them to their pools when the task ends. `stack` null takes one from the heap.
  void Spawn(uint64_t stackSize, std::span<const Semaphore> signals = {}, void* stack = nullptr);

  /// Sends a command and waits for its acknowledgement for at most `timeout` ticks; -1 when it did
  /// not come, and the command may then still run. Otherwise 0, or the status that the handler gave
  /// a deferred command as it acknowledged it. Results come back in `command` only after a wait
  /// that did not run out. The record is the caller's again on return, except in an interrupt
  /// handler, where it must stay valid until it has been processed.
  virtual int Cmd(sCIOObjectCmd* command, int timeout);
  /// The same without limit, for a sender that has a reply semaphore of its own.
  virtual int Cmd(sCIOObjectCmd* command, Semaphore reply);

  /// Builds the record and sends it through Cmd.
  int CmdSend(int32_t type, int timeout = kForever);
  template <typename Arguments>
  int CmdSend(int32_t type, const Arguments& arguments, int timeout) {
    sCIOObjectCmd command = CmdMake(type, arguments);
    return Cmd(&command, timeout);
  }
  /// The same, waiting, with the handler's results copied back into `arguments`.
  template <typename Arguments>
  int CmdCall(int32_t type, Arguments* arguments) {
    sCIOObjectCmd command = CmdMake(type, *arguments);
    const int result = Cmd(&command, kForever);
    *arguments = command.Arguments<Arguments>();
    return result;
  }

  /// Each of these waits until the task has applied it.
  int Setup() { return CmdSend(kCmdSetup); }
  int TearDown() { return CmdSend(kCmdTearDown); }
  virtual int Start() { return CmdSend(kCmdStart); }
  virtual int Stop() { return CmdSend(kCmdStop); }
  /// Ends the task, if there is one, and waits until it is gone.
  void CmdTaskDie();

  /// Switches the one-time warning about commands from a second task.
  void ShowCmdSendWarnMsg(bool show) { secondSenderWarning_ = show; }
  Task TaskGet() const { return task_; }
  int Priority() const { return priority_; }
  bool IsStopped() const { return stopped_; }
  void Info() const override;

  /// Whether a data message is a trigger; marks it as seen if so.
  static bool IsTrigger(uint64_t length, void* payload);

 protected:
  struct sBinding {
    uint64_t index;
    void* object;
  };
  struct sChannelRange {
    uint64_t channel;
    uint64_t firstInput;
    uint64_t inputCount;
  };

  // Handlers, all called in the object's task.

  virtual void SetupExecute() {}
  virtual void TearDownExecute() {}
  virtual void Flush() {}
  virtual void Started() {}
  virtual void Stopped() {}
  virtual void ChannelStarted(uint64_t /*channel*/) {}
  virtual void ChannelStopped(uint64_t /*channel*/) {}
  /// Owns one reference to each non-null buffer; the default releases them.
  virtual void BufferProcessor(uint64_t input, uint64_t count, CBuffer** buffers, uint64_t length,
                               void* payload);
  virtual void DataProcessor(uint64_t /*input*/, uint64_t /*length*/, void* /*payload*/) {}
  /// May write `room` bytes of results over the arguments; room is 0 when nobody waits for them.
  virtual int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments);
  virtual int SignalProcessor(Semaphore /*signal*/) { return 0; }

  /// These apply a binding; null unbinds. -1 for an index beyond the maximum.
  virtual int Sources(uint64_t index, CPipe* pipe);
  virtual int Consumers(uint64_t index, CPipe* pipe);
  virtual int BufferPool(uint64_t index, CBufferPool* pool);

  /// Keeps the sender of the command being handled waiting after its handler returns, until the
  /// handle that this returns is acknowledged. The handle is empty when no sender waits, or when no
  /// command is being handled; asking twice for one command gives the same handle.
  virtual sDeferredCmd CmdDeferringRequest();
  /// Releases the sender of that one deferred command, whose Cmd then returns `status`; a handler
  /// that refuses its own command may defer it and acknowledge it so at once. Does nothing for an
  /// empty handle, or one that has been acknowledged already. A stop, or the end of the task,
  /// answers -1 to every command deferred before it.
  virtual void CmdAcknowledge(const sDeferredCmd& command, int status = 0);
  /// Releases the sender of the current command: the one being handled, or else the last one
  /// received, if it was deferred and still waits. Other deferred commands go on waiting.
  virtual void CmdAcknowledge();

  /// Null when unbound.
  CPipe* Input(uint64_t index) const { return inputs_[index].pipe; }
  CPipe* Output(uint64_t index) const { return outputs_[index]; }
  CBufferPool* Pool(uint64_t index) const { return pools_[index]; }
  /// Posts to an output with the next sequence number. An unbound output discards the message.
  int Deliver(uint64_t output, vrmMsg message, int timeout = kForever);
  /// Empties an input's pipe and releases the buffers in it.
  void InputPipeDrop(uint64_t input);
  /// Hands a message to the handler of its kind.
  void InputProcess(vrmMsg* message, uint64_t input);

  template <typename Arguments>
  sCIOObjectCmd CmdMake(int32_t type, const Arguments& arguments) {
    static_assert(sizeof(Arguments) <= sCIOObjectCmd::kArgumentRoom);
    return sCIOObjectCmd::Make(type, &arguments, sizeof(Arguments), commandsIssued_++);
  }
  int Bind(eIOObjectCmd type, uint64_t index, void* object) {
    return CmdSend(type, sBinding{index, object}, kForever);
  }

  /// Makes this an object whose inputs deliver only while their channel is started.
  void ChannelsCreate(uint64_t channels);
  bool IsChannelStarted(uint64_t channel) const { return channelStarted_[channel]; }

  uint64_t commandsIssued_ = 0;
  uint64_t deliveredMessages_ = 0;

 private:
  static constexpr size_t kCommandLogSize = 8;

  struct sInput {
    CPipe* pipe = nullptr;
    Semaphore semaphore = 0;
    bool enabled = true;
  };
  /// What exists only while there is a task.
  struct sTaskObjects {
    CPooledSemaphore mailboxSemaphore;
    CPooledSemaphore reply;
    CPooledSemaphore start;
    CPooledMailbox mailbox;
    CHeapArray<Semaphore> waitList;  // the mailbox's, the signals, the inputs', 0
    uint64_t signalCount = 0;
  };
  struct sCounters {
    uint64_t commandsReceived = 0;
    uint64_t commandsProcessed = 0;
    uint64_t emptyReceptions = 0;
    uint64_t messages = 0;
    uint64_t buffers = 0;
    uint64_t dataMessages = 0;
    uint64_t inlineCommands = 0;
    uint64_t signals = 0;
    uint64_t droppedMessages = 0;
    uint64_t droppedBuffers = 0;
  };

  void Run();
  void SemaphoreProcess(Semaphore semaphore);
  void InlineCmdProcess(const vrmMsg& message);
  void TaskObjectsRelease();

  int Send(sCIOObjectCmd* command, Semaphore reply, int timeout);
  int SendCopy(sCIOObjectCmd* command, int timeout);
  void CopyRelease(sCIOObjectCmd* copy);
  void SenderCheck();
  void MailboxProcess();
  void CmdApply(sCIOObjectCmd& command);
  void StopApply(uint64_t serial);
  void ChannelSwitch(const sChannelRange& range, bool started);
  void CurrentAcknowledge();
  /// Releases, with `status`, every deferred command received before the one numbered `serial`.
  void DeferredRelease(uint64_t serial, int status);
  void Acknowledge(sCIOObjectCmd* command);

  void TaskInfo() const;
  void CommandLogInfo() const;
  void TrafficInfo() const;
  void PinsInfo() const;

  int priority_;
  Task task_ = 0;
  sTaskObjects* objects_ = nullptr;
  bool running_ = false;
  bool stopped_ = true;
  bool stopPending_ = false;  // Stopped() deferred a command, which may still need signals
  bool busy_ = false;

  sCIOObjectCmd* current_ = nullptr;  // while it is handled, unless it has been acknowledged
  bool currentDeferred_ = false;
  sDeferredCmd lastReceived_;          // whether or not it was deferred
  sCIOObjectCmd* deferred_ = nullptr;  // a list, oldest first
  int32_t commandLog_[kCommandLogSize] = {};
  sCounters counters_;
  bool senderKnown_ = false;
  bool secondSenderWarning_ = true;
  Task firstSender_ = 0;

  CHeapArray<sInput> inputs_;
  CHeapArray<CPipe*> outputs_;
  CHeapArray<CBufferPool*> pools_;
  CHeapArray<bool> channelStarted_;
};

}  // namespace vrm
