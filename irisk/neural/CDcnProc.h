// What the detector filters share: the two multi-filter bases, the network stage that makes a
// network ready on tensa and calls it for a frame context, and the Vorn base of the attention line
// with its frame contexts and post-processing pipe.
//
// A context index goes: free -> acquired by the subclass -> calls issued -> every completion in
// (NetProcDone, on the client's task) -> queued on "PostProcPipe" -> post-processed on the filter's
// task -> returned by the subclass. The filter does not touch a context between issuing its calls
// and receiving it from its pipe.
#pragma once

#include <cstdint>

#include "irisk/neural/tensa_model.h"
#include "vrm/containers/CFifo.h"
#include "vrm/io/CMultiFilter.h"
#include "vrm/io/vrmMsg.h"
#include "vrm/pools/pooled.h"

namespace irisk {

class CTensaClient;

/// The platform with which the detector filters start their algorithm objects; 0 is unknown.
using SysPlatformId = uint32_t;

/// The platform of a board identifier; 0 for a board it does not know.
SysPlatformId SysPlatformIdFromBoard(uint32_t board);

class CDcnProc : public vrm::CMultiFilter {
 public:
  /// `value` is kept and read by nothing here. One port each way; `channels` in and out.
  CDcnProc(const char* name, vrm::CObject* parent, int priority, uint32_t value, uint64_t channels,
           uint64_t inputs, uint64_t outputs, uint64_t pools);

  /// Posts command 1 to the filter's task and waits for it; the subclass does the work.
  int PropertyWrite(uint64_t channel, uint32_t id, uint32_t value);
  void Info() const override { CMultiFilter::Info(); }

  /// The arguments of command 1.
  struct sPropertyWrite {
    uint64_t channel;
    uint8_t set;  // 1
    uint8_t reserved[3];
    uint32_t id;
    uint32_t value;
  };

 protected:
  const uint32_t value_;
};

/// The base of the face-detection line: the same as CDcnProc, as a class of its own.
class CFDDcnProc : public vrm::CMultiFilter {
 public:
  CFDDcnProc(const char* name, vrm::CObject* parent, int priority, uint32_t value,
             uint64_t channels, uint64_t inputs, uint64_t outputs, uint64_t pools);

  int PropertyWrite(uint64_t channel, uint32_t id, uint32_t value);
  void Info() const override { CMultiFilter::Info(); }

 protected:
  const uint32_t value_;
};

/// The part of a filter's frame context that the network stage uses; a filter embeds it in its
/// own context.
struct sDcnFrameContext {
  static constexpr uint32_t kCallSlots = 5;
  static constexpr uint32_t kMaxNets = 4;
  static constexpr uint32_t kPostProcHeader = 0x01000008;  // data, sequence 0, 8 bytes

  /// The post-processing message: its header word, then its payload.
  struct sPostProcMessage {
    uint32_t header;
    uint32_t ctxIndex;  // the context's pool index
    uint32_t frameTag;
  } postProc;
  uint64_t kind0Buf[4];  // per call slot 0 to 3: the buffer of kind 0
  uint64_t kind1Buf[4];
  uint64_t kind2Buf;  // shared by all call slots
  uint32_t numNets;   // 0 to 4
  uint32_t netIds[kMaxNets];
  uint8_t netDone[kTensaBuiltinPrograms];  // cleared by the owner before the calls
  uint32_t frameTag;                       // its low 16 bits go into every call's tag
  uint64_t startTime;
  uint64_t doneTime;
  sTensaIpcProgramCallParam callParams[kCallSlots];
};

/// The network stage. Both run on the calling filter's task.
class CDcnProcWexa {
 public:
  using FrameContext = sDcnFrameContext;
  using DoneCallback = void (*)(sTensaIpcProgramCallParam*, uint32_t, void*);
  using DownCallback = bool (*)(void*);

  /// How many times a description or load request that tensa answers with a failure is sent
  /// before the stage gives up; one that it leaves unanswered is sent once.
  static constexpr int kRequestAttempts = 8;

  /// Makes the network ready: registers the user, fetches and checks the description, loads the
  /// program and notes its largest buffers. 0, or -1 when the client is not ready, the user
  /// cannot be registered, tensa does not answer or its description is not usable.
  static int NetInitialize(CTensaModelInfo& modelInfo, DoneCallback doneCallback, void* context,
                           DownCallback downCallback);
  /// One call of procedure 0 of the network for call slot `slot` (0 to 4) of the context. 0 when
  /// the call went out or waits for room at tensa; otherwise -1 or the client's status, and no
  /// completion follows.
  static int NetProcessor(FrameContext& frameContext, uint32_t ctxIndex,
                          const CTensaModelInfo& modelInfo,
                          const CTensaSharedMemoryHandle& sharedMemoryHandle, uint32_t slot);
  /// Whether entry 0 of the client's endpoints is set.
  static bool ClientReady();
  /// For a filter that goes away, after its task has ended: takes it out of the client's users,
  /// so that no completion or down callback reaches it any more.
  static void UserLeave(void* context);
  /// The command with which a down callback has the filter's own task let the network resources
  /// go. The task takes it between frames, so a frame at work ends first.
  static constexpr int32_t kCmdLinkDown = 3;
  /// From a down callback, on the unsetting task: sends `kCmdLinkDown` to the filter and waits for
  /// it, for `CTensaClient::kLetGoMs` at most. Whether the filter let go in time.
  static bool LetGo(vrm::CIOObject& filter);
};

/// The Vorn base of the attention line: a task of its own, four frame contexts, and the pipe
/// through which a context whose calls are all complete reaches the task.
class CDcnProcVorn : public CDcnProc {
 public:
  using FrameContext = sDcnFrameContext;
  static constexpr uint32_t kContexts = 4;
  /// Entries of the counter block: calls that the subclass issued, completions that came.
  static constexpr uint32_t netCallsIssued = 14;
  static constexpr uint32_t netCallsDone = 15;

  CDcnProcVorn(const char* name, vrm::CObject* parent, int priority, uint32_t value,
               uint64_t channels);
  ~CDcnProcVorn() override;

  static int NetInitialize(CTensaModelInfo& modelInfo, CDcnProcWexa::DoneCallback doneCallback,
                           void* context, CDcnProcWexa::DownCallback downCallback) {
    return CDcnProcWexa::NetInitialize(modelInfo, doneCallback, context, downCallback);
  }
  static int NetProcessor(FrameContext& frameContext, uint32_t ctxIndex,
                          const CTensaModelInfo& modelInfo,
                          const CTensaSharedMemoryHandle& sharedMemoryHandle, uint32_t slot) {
    return CDcnProcWexa::NetProcessor(frameContext, ctxIndex, modelInfo, sharedMemoryHandle, slot);
  }
  /// The done callback that a subclass registers with itself as context; on the client's task.
  static void NetProcDone(sTensaIpcProgramCallParam* param, uint32_t size, void* filter);

  /// The next free context index, or -1.
  int PostProcContextAcquire();
  /// The number of context indexes in use.
  int PostProcContextOutstanding() const;
  /// Gives an index back; -1 for one not in use.
  int PostProcContextRelease(uint32_t index);

 protected:
  /// The subclass's context of that index; null for one it does not have.
  virtual FrameContext* ctxs(uint32_t index) = 0;
  /// Post-processes a completed context; negative on failure.
  virtual int PostProcessor(uint32_t index) = 0;
  virtual int CmdPropertyWrite(uint32_t type, uint64_t size, void* command) = 0;
  virtual int CmdHandler2(uint32_t type, uint64_t size, void* command) = 0;
  /// On the filter's task, for `kCmdLinkDown`: lets the network resources go if the link is down.
  virtual void LinkDown() {}

  void DataProcessor(uint64_t input, uint64_t length, void* payload) override;
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override;
  void ChannelStarted(uint64_t channel) override;
  void Started() override {}
  void Stopped() override {}

  /// Unbinds the pipe and ends the task; a subclass whose destructor frees what frames use calls
  /// it first. Does nothing once the task has ended.
  void TaskStop();
  /// The pipe through which completed contexts reach the task.
  vrm::CPipe* PostProcPipe() const { return postProcPipe_; }

  uint32_t counters_[20] = {};

 private:
  static constexpr uint64_t kStackSize = 4096;
  static constexpr int kPipeDepth = 8;

  vrm::Semaphore signal_;
  vrm::CPipe* postProcPipe_ = nullptr;
  uint64_t postProcPin_ = 0;
  vrm::CIndexPool* contexts_ = nullptr;
  bool inUse_[kContexts] = {};
};

}  // namespace irisk
