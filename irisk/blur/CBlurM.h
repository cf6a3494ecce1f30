// The blur-metric filter of one camera channel. For every frame that the video flow sends it (the
// luma pyramid and the frame's metadata) it fills its one context, prepares the focus regions and
// has the metric computed, here or as the host's procedure 18, and posts the tile results and
// regions as an `sBlurMOutput` to the contrast-focus filter. It can also write the pyramid levels
// and the finished context of the next N frames to host files.
//
// RPC modes: 0 computes here; 1 hands the context to the host and waits; 2 hands it over and goes
// on, dropping the frames that arrive until the host's completion comes (through BlurMRPCDone, on
// the RPC client's task). Without an RPC client whose host has switched the blur procedure on (bit
// 18 of its enable word), every mode computes here.
//
// One task runs every hook, message, command and state-machine action. Property writes wait in a
// queue of eight until the machine is in Standby or Ready; a write that the queue cannot take is
// refused. Reads are answered at once.

#pragma once

#include <cstdint>

#include "irisk/bases/CRPCClient.h"
#include "vrm/containers/CFifo.h"
#include "vrm/containers/CMsgQueue.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/io/CFilter.h"
#include "vrm/pools/pooled.h"

namespace vrm {
class CBuffer;
class CBufferPoolStatic;
}  // namespace vrm

namespace irisk {

struct sMetaData;
namespace BlurM {
struct Context;
}

enum eBlurMProperty : uint32_t {
  ISP_PROPERTY_BLURM_WRITE = 0x6701,     // frames whose pyramid and context go to host files
  ISP_PROPERTY_BLURM_LOG = 0x6702,       // bit 0: the computation's debug prints
  ISP_PROPERTY_BLURM_RPC_MODE = 0x6703,  // 0 here, 1 on the host waiting, 2 on the host not waiting
};

/// The frame being processed; all zero while the filter is idle.
struct sBlurMTask {
  vrm::CBuffer* contextBuffer;
  uint64_t contextAddress;  // as the host sees it
  BlurM::Context* pContext;
  vrm::CBuffer* pyramidBuffer;  // one plane per level
  vrm::CBuffer* metadataBuffer;
  sMetaData* metadata;
  // The frame message's payload: the frame number, then the full frame's width and height.
  struct sFrameInfo {
    uint32_t frameNumber;
    uint16_t width;
    uint16_t height;
    uint8_t reserved[32];
  } frameInfo;
  vrm::CBuffer* outputBuffer;  // null when the pool had none
  _sRPCUserRequestCmd request;
  int32_t status;  // the host's RemoteStatus; 0 here
};

class CBlurM : public vrm::CFilter {
 public:
  static constexpr uint64_t kStackSize = 4096;
  static constexpr uint32_t kHostEnableBit = 1u << 18;
  static constexpr uint32_t kOutputPoolBuffers = 3;
  static constexpr uint32_t kContextTag = 0x424C5552;  // "BLUR"

  enum eCommand : uint64_t { kCmdPropertyWrite = 0, kCmdPropertyRead = 1 };
  enum eRpcMode : uint32_t { kRpcModeLocal = 0, kRpcModeHostWait = 1, kRpcModeHostNoWait = 2 };
  enum eState : int { kInitial = 0, kStandby = 1, kReady = 2, kProcessing = 3, kStopping = 4 };
  enum eEvent : int {
    SetupEvent = 0,
    StartEvent = 1,
    StopEvent = 2,
    CommandEvent = 3,
    BufferEvent = 4,
    DoneEvent = 5,
    TearDownEvent = 6,
  };

  /// The payload of a property command, read or write.
  struct sProperty {
    uint8_t runNow;  // 1 from the proxies
    uint8_t reserved[3];
    uint32_t id;
    uint32_t value;  // a read writes the value back here
  };

  static const vrm::sCFSMElem fsmDef[];

  CBlurM(const char* name, vrm::CObject* parent, int priority, uint64_t channel);
  ~CBlurM() override;

  void Info() const override;
  int State() const { return vrm::CFSM::Get(fsm_); }

  // Proxies, for other tasks. `timeout`: negative waits without limit, 0 does not wait.
  int PropertyWrite(unsigned id, unsigned value, int timeout);
  int PropertyRead(unsigned id, unsigned* value);

  /// The completion of an asynchronous host computation, on the RPC client's task.
  static void BlurMRPCDone(_sRPCUserRequestCmd* request, uint32_t status);
  /// The printed name of an RPC status.
  static const char* StatusName(uint32_t status);

 protected:
  void SetupExecute() override;
  void TearDownExecute() override;
  void Started() override;
  void Stopped() override;
  void BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                       void* payload) override;
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* payload) override;
  int SignalProcessor(vrm::Semaphore signal) override;

 private:
  static constexpr uint64_t kMessagePoolEntries = 10;
  static constexpr uint64_t kMessageEntryBytes = 224;
  static constexpr uint64_t kCommandQueueDepth = 8;
  static constexpr uint64_t kBufferQueueDepth = 2;

  // The machine's actions (CBlurMFSM.cpp).
  int FSMReset();
  int FSMStandby(int repeat);
  int FSMStart();
  int FSMReady(int repeat);
  int FSMCmd();
  int FSMDrop();
  int FSMProcess();
  int FSMDone();
  int FSMStopping(int repeat);
  int FSMDiscard();
  void PostEvent(int event);

  // Commands and properties (CBlurM.cpp).
  /// Answers the command being handled with -1.
  int Refuse();
  static void CmdQueued(void* user, uint64_t id, uint64_t length, void* payload);
  void CmdPropertyWrite(sProperty& property);
  void CmdPropertyRead(sProperty& property);

  // One frame (CBlurMFrame.cpp).
  void Process(sBlurMTask& task);
  void Complete(sBlurMTask& task);
  void ContextFill(sBlurMTask& task);
  bool PlanesCover(const sBlurMTask& task) const;
  CRPCClient* RPCClientChoose();
  void RemoteProcess(sBlurMTask& task, CRPCClient* client);
  void LocalProcess(sBlurMTask& task);
  void LevelsWrite(const sBlurMTask& task);
  void ContextWrite(const sBlurMTask& task);
  void ResultPost(sBlurMTask& task);
  void Release(sBlurMTask& task);
  /// Whether the dumps of `what` have a client; says so when not.
  bool DumpClientPresent(const sBlurMTask& task, const char* what) const;
  /// Writes one host file and logs how it went.
  void DumpFile(const char* name, const void* data, uint32_t size) const;

  uint64_t channel_;
  vrm::CPool messagePool_;
  vrm::CMsgQueue commands_;
  vrm::CMsgQueue frames_;
  char fsmName_[48] = {};
  vrm::sFSM* fsm_ = nullptr;
  sBlurMTask task_ = {};
  void* contextMemory_ = nullptr;
  vrm::CBufferPoolStatic* contextPool_ = nullptr;
  void* outputMemory_ = nullptr;
  vrm::CBufferPoolStatic* outputPool_ = nullptr;
  uint32_t dumpCount_ = 0;
  uint32_t logFlags_ = 0;
  vrm::CPooledSemaphore request_;
  vrm::Semaphore completion_ = 0;
  CRPCClient* rpc_ = nullptr;
  uint32_t rpcMode_ = kRpcModeLocal;
};

}  // namespace irisk
