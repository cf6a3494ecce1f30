// The back channel: the task "RPCDaemon", the only writer of "IO_T2H". Every request and
// notification that starts in the firmware (controller and error notifications, power control,
// trace pages, memory-cache requests and remote procedure calls, file transfers among them) is
// posted to the client's input pipe or mailbox, and its task makes the exchanges with the host one
// at a time, waiting for each answer.
//
// Any task may call the public operations. Only the client's task sends on the channel, so one
// exchange never overlaps another; an answer that is not the one awaited is dropped.
//
// Nothing reaches the host until CISP_CMD_RPC_ENABLE sets the enable word. The class is defined in
// the controller, which starts its task; the folders beneath it post through this declaration.

#pragma once

#include <cstdint>

#include "irisk/abi/back_channel.h"
#include "vrm/io/CFilter.h"
#include "vrm/pools/pooled.h"

namespace vrm {
class CChannelManager;
class CPipe;
struct sIOProcessorChannel;
}  // namespace vrm

namespace irisk {

/// A remote procedure call as its caller describes it.
struct _sRPCUserRequestCmd {
  struct sBuffer {
    uint32_t address;  // shared memory, as the host sees it
    uint32_t length;
    uint32_t word;
  };
  using Completion = void (*)(_sRPCUserRequestCmd* request, uint32_t result);

  // Non-zero: only `completion` ends the request. Zero: `semaphore` is signalled, after
  // `completion` when one is given.
  uint8_t asynchronous;
  vrm::Semaphore semaphore;
  uint32_t procedure;
  uint32_t bufferCount;  // at most sCIspRpc::kMaxBuffers
  sBuffer buffers[sCIspRpc::kMaxBuffers];
  Completion completion;
  uint8_t user[16];
};

class CRPCClient : public vrm::CFilter {
 public:
  static constexpr uint64_t kStackSize = 4096;
  /// How long an exchange waits for the host's answer, in kernel ticks.
  static constexpr int kAnswerTicks = 500000;
  /// The result of a request that never reached the host, or that it did not answer.
  static constexpr uint32_t kNotAnswered = 0xFFFFFFFF;

  // Internal commands, posted to the client's own task.
  enum eCommand : int32_t {
    kCmdPowerControl,
    kCmdErrorNotification,
    kCmdPropertySet,
    kCmdPropertyGet,
    kCmdTracePagePost,
    kCmdMCacheRequest,
    kCmdMCacheUpdate,
    kCmdMCacheRelease,
    kCmdControllerNotification,
  };
  // Properties.
  static constexpr uint32_t kPropertyPowerControl = 0x1601;
  static constexpr uint32_t kPropertyTraceMask = 0x1602;
  static constexpr uint32_t kPropertyFlushPeriod = 0x1603;

  static inline CRPCClient* instance = nullptr;

  /// `manager` may be null: nothing is then ever sent. `value` is not used.
  CRPCClient(const char* name, vrm::CObject* parent, int priority, vrm::CChannelManager* manager,
             uint64_t index, uint32_t value);
  ~CRPCClient() override;

  void Info() const override;

  /// Posts the request and, unless it is asynchronous, waits until the host has answered it.
  /// While the back channel is off the request ends at once (its completion, if any, called with
  /// the result kNotAnswered) and -1 is returned. Blocks; not for an interrupt handler.
  virtual int SendUserRequest(const _sRPCUserRequestCmd& request);
  /// Nothing to do in this generation.
  virtual int SendRegisterBankUpdate(const void* data, uint32_t length, uint32_t extra);

  /// One exchange on "IO_T2H": -1 without a channel, or when no answer came in time. For the
  /// client's task only.
  int PostCmdSynchronous(void* message, uint32_t length, uint32_t* replyLength);

  // Host files. Each blocks until the host has answered; the result is the host's (0 success),
  // and -1 while the back channel is off, for a name too long, or when the host did not answer.
  int FileRead(const char* name, uint32_t nameLength, void* destination, uint32_t length,
               uint32_t word);
  int FileWrite(const char* name, uint32_t nameLength, const void* source, uint32_t length,
                bool flag);
  /// `record` names the file (+192: the name's length); the whole block comes back, the size at
  /// +196.
  int FileInfo(sCIspFileBlock* record);

  // Memory-cache streams. Each posts, waiting for room; the exchange comes later.
  int MCacheRequest(uint32_t stream, uint32_t size);
  int MCacheUpdate(uint32_t stream, uint32_t size);
  int MCacheRelease(uint32_t stream);

  // Each posts without waiting: 1 when the pipe was full and the notification dropped.
  int ErrorNotification(uint32_t kind, uint32_t value, uint32_t stream);
  int ControllerNotification(uint32_t id, uint32_t stream);

  /// Records a trace mark when its type (or class) is switched on. From any task.
  void TracePost2Host(uint32_t traceClass, uint32_t type, uint32_t code, uint32_t first,
                      uint32_t second, uint32_t third);
  /// Sends the page being filled now, and returns when the host has it.
  void Suspend();

  /// Switches the back channel on or off.
  void EnableSet(uint32_t enable) { enable_ = enable; }
  uint32_t Enabled() const { return enable_; }

  /// The channel's listener: the host has answered.
  static void Signal(void* client);

 protected:
  void DataProcessor(uint64_t input, uint64_t length, void* payload) override;
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override;
  int SignalProcessor(vrm::Semaphore signal) override;

 private:
  static constexpr uint32_t kPages = 2;
  static constexpr uint32_t kInputDepth = 64;
  static constexpr uint32_t kSecondInputDepth = 10;
  static constexpr uint32_t kMaxFlushPeriod = 29;
  static constexpr uint32_t kRpcBlockBytes = 464;
  static constexpr uint32_t kFileBlockOffset = 256;

  struct sPage {
    sCIspTraceRecord records[sCIspTraceGroup::kMaxRecords];
  };
  // The arguments of the internal commands. The flag is 1 in every command posted here.
  struct sCommandArguments {
    uint8_t flag;
    uint8_t state;  // power control: bit 0
    uint8_t reserved[2];
    uint32_t words[3];
  };

  int CommandPost(eCommand type, const sCommandArguments& arguments, int timeout);
  int FileTransfer(uint32_t procedure, void* data, uint32_t length);
  void UserRequestRun(_sRPCUserRequestCmd& request);
  void PowerControlSend(uint32_t state);
  void TracePageSend(uint32_t page);
  /// The trace page in the "MISC" block, or false when the page is empty. Under the trace lock.
  bool TraceGroupBuild(uint32_t page);
  void MCacheRequestSend(uint32_t stream, uint32_t size);
  void MCacheUpdateSend(uint32_t stream, uint32_t size);
  void MCacheReleaseSend(uint32_t stream);
  bool MCacheFailed(uint32_t stream, uint32_t granted, uint32_t size, bool update);
  int PropertySet(uint32_t property, uint32_t value);
  int PropertyGet(uint32_t property, uint32_t* value);
  void FlushTimerStart();
  /// Takes what the channel holds when no exchange waits for it.
  void StraysDrop();

  uint8_t* rpcBlock_ = nullptr;  // in shared memory: the outgoing call, then the file block
  sCIspFileBlock* fileBlock_ = nullptr;
  vrm::CChannelManager* manager_;
  uint64_t index_;
  vrm::sIOProcessorChannel* ring_ = nullptr;
  vrm::Semaphore channelSemaphore_ = 0;
  vrm::CPooledSemaphore requestSemaphore_;
  uint32_t enable_ = 0;
  int32_t powerState_ = -1;
  vrm::Semaphore flushSemaphore_ = 0;
  vrm::Timer flushTimer_ = 0;
  sPage* pages_ = nullptr;
  sCIspTraceGroup* traceMessage_ = nullptr;  // in shared memory
  uint32_t counts_[kPages] = {};
  uint32_t currentPage_ = 0;
  uint32_t flushPeriod_ = 10;  // ms
  vrm::CPooledResource traceLock_;
  vrm::CPooledResource fileLock_;
  // The memory-cache entries have a lock of their own: the file lock's holder waits for this
  // task, which must not then wait for the file lock.
  vrm::CPooledResource tableLock_;
  uint64_t traceMask_ = 0;
  vrm::CPipe* pipes_[2] = {};
  uint64_t strays_ = 0;
  uint64_t lateAnswers_ = 0;
};

}  // namespace irisk
