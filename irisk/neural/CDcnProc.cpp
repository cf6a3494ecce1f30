#include "irisk/neural/CDcnProc.h"

#include <cstring>

#include "irisk/bases/CDebugUtility.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/neural/CTensaClient.h"
#include "vrm/io/CPipe.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CSignalPool.h"

namespace irisk {
namespace {

constexpr uint32_t kSap = 0;
constexpr int kFirstRetryMs = 3;
constexpr int kLongestRetryMs = 100;
constexpr int kVerboseLevel = 30;
// The post-processing pipe: channel 3, port 0, input 3.
constexpr uint64_t kPostProcChannel = 3;
constexpr uint64_t kPostProcInput = 3;

struct sPlatform {
  uint32_t board;
  uint32_t platform;
};
constexpr sPlatform kPlatforms[] = {
    {162, 1}, {172, 2},  {173, 2}, {175, 2}, {194, 2}, {195, 3}, {196, 4},
    {167, 5}, {168, 6},  {169, 7}, {170, 8}, {80, 9},  {81, 10}, {82, 11},
    {83, 12}, {174, 22}, {16, 23}, {7, 24},  {8, 25},  {6, 26},
};

/// Sends a description or load request until tensa answers, a bounded number of times, waiting
/// longer after each refusal. The client bounds each wait for tensa itself. A request that tensa
/// left unanswered is not sent again: tensa answers none that it refuses, and asking once more
/// would hold the filter's task, and a stop that waits for it, for as long again. The caller's
/// next frame or command tries afresh.
template <typename Request>
int Repeat(Request request, uint32_t builtinProgramId, bool description) {
  int wait = kFirstRetryMs;
  for (int attempt = 0; attempt < CDcnProcWexa::kRequestAttempts; ++attempt) {
    const int result = request();
    if (result == 0) {
      return 0;
    }
    if (result == CTensaClient::kNotAnswered) {
      break;
    }
    if (description && CDebugUtility::InstanceDbgLevel() > 29) {
      VRM_LOG_WARNING("GetProgramDescription Model %d, waiting for 3ms",
                      static_cast<int>(builtinProgramId));
    }
    vrm::os::TaskDelay(wait);
    wait = wait * 2 < kLongestRetryMs ? wait * 2 : kLongestRetryMs;
  }
  VRM_LOG_ERROR("tensa gave no %s of program %d", description ? "description" : "load",
                static_cast<int>(builtinProgramId));
  return -1;
}

}  // namespace

SysPlatformId SysPlatformIdFromBoard(uint32_t board) {
  for (const sPlatform& entry : kPlatforms) {
    if (entry.board == board) {
      return entry.platform;
    }
  }
  return 0;
}

// The two bases.

CDcnProc::CDcnProc(const char* name, vrm::CObject* parent, int priority, uint32_t value,
                   uint64_t channels, uint64_t inputs, uint64_t outputs, uint64_t pools)
    : CMultiFilter(name, parent, priority, channels, channels, 1, 1, inputs, outputs, pools),
      value_(value) {}

int CDcnProc::PropertyWrite(uint64_t channel, uint32_t id, uint32_t value) {
  const sPropertyWrite command{channel, 1, {}, id, value};
  return CmdSend(1, command, vrm::kForever);
}

CFDDcnProc::CFDDcnProc(const char* name, vrm::CObject* parent, int priority, uint32_t value,
                       uint64_t channels, uint64_t inputs, uint64_t outputs, uint64_t pools)
    : CMultiFilter(name, parent, priority, channels, channels, 1, 1, inputs, outputs, pools),
      value_(value) {}

int CFDDcnProc::PropertyWrite(uint64_t channel, uint32_t id, uint32_t value) {
  const CDcnProc::sPropertyWrite command{channel, 1, {}, id, value};
  return CmdSend(1, command, vrm::kForever);
}

// The network stage.

bool CDcnProcWexa::ClientReady() {
  return CTensaClient::instance != nullptr && CTensaClient::inited[0] != 0;
}

void CDcnProcWexa::UserLeave(void* context) {
  if (CTensaClient::instance != nullptr) {
    CTensaClient::instance->UnRegIpcSapCallBack(context);
  }
}

bool CDcnProcWexa::LetGo(vrm::CIOObject& filter) {
  return filter.CmdSend(kCmdLinkDown, CTensaClient::kLetGoMs) == 0;
}

int CDcnProcWexa::NetInitialize(CTensaModelInfo& modelInfo, DoneCallback doneCallback,
                                void* context, DownCallback downCallback) {
  if (!ClientReady()) {
    VRM_LOG_ERROR("tensaclient not ready");
    return -1;
  }
  CTensaClient& client = *CTensaClient::instance;
  const uint32_t id = modelInfo.builtinProgramId;
  if (client.RegIpcSapCallBack(modelInfo.userId, kSap, doneCallback, context, downCallback) != 0) {
    return -1;
  }
  std::memset(&modelInfo.desc, 0, sizeof modelInfo.desc);
  if (Repeat(
          [&] { return client.GetProgramDescription(modelInfo.userId, kSap, id, &modelInfo.desc); },
          id, true) != 0) {
    return -1;
  }
  const uint32_t need = id < kTensaBuiltinPrograms ? kTensaModelContracts::versions[id] : 0;
  if (modelInfo.desc.programVersion != need) {
    VRM_LOG_WARNING("Net %d Ver. mismatch 0x%x (need) vs. 0x%x (get)", static_cast<int>(id), need,
                    modelInfo.desc.programVersion);
  }
  // The description is tensa's: nothing of it may index past irisk's arrays, and procedure 0,
  // which the stage calls, must fit one call.
  if (!TensaDescriptionUsable(modelInfo.desc, 1u)) {
    VRM_LOG_ERROR("Net %d: the description does not fit irisk's calls", static_cast<int>(id));
    return -1;
  }
  if (Repeat([&] { return client.LoadProgram(modelInfo.userId, kSap, id, &modelInfo.ctx); }, id,
             false) != 0) {
    return -1;
  }
  InfoProgramDesc(modelInfo.desc, modelInfo,
                  CDebugUtility::InstanceDbgLevel() >= kVerboseLevel ? 50 : 0);
  return 0;
}

int CDcnProcWexa::NetProcessor(FrameContext& frameContext, uint32_t ctxIndex,
                               const CTensaModelInfo& modelInfo,
                               const CTensaSharedMemoryHandle& sharedMemoryHandle, uint32_t slot) {
  if (!ClientReady()) {
    VRM_LOG_ERROR("tensaclient not ready");
    return -1;
  }
  frameContext.postProc = {FrameContext::kPostProcHeader, ctxIndex, frameContext.frameTag};
  frameContext.startTime = IspTimeCodeGet();
  const sTensaProcedureDesc& procedure = modelInfo.desc.procedures[0];
  if (slot >= FrameContext::kCallSlots || procedure.numIoBuffers > kTensaMaxCallIoBuffers) {
    VRM_LOG_ERROR("no call of net %d in slot %u", static_cast<int>(modelInfo.builtinProgramId),
                  slot);
    return -1;
  }
  sTensaIpcProgramCallParam& param = frameContext.callParams[slot];
  std::memset(&param, 0, sizeof param);
  const uint32_t n = procedure.numIoBuffers;
  param.bufNbr = n + 1;
  for (uint32_t i = 0; i < n; ++i) {
    const sTensaIoBufferDesc& buffer = procedure.buffers[i];
    param.bufHandle[i + 1] = sharedMemoryHandle.handle;
    param.bufSize[i + 1] = buffer.size;
    // Slot 4 has no buffers of kinds 0 and 1; those and any other kind go out as address 0,
    // which the media bus refuses.
    switch (buffer.type) {
      case 0:
        param.bufAddr[i + 1] = slot < 4 ? frameContext.kind0Buf[slot] : 0;
        break;
      case 1:
        param.bufAddr[i + 1] = slot < 4 ? frameContext.kind1Buf[slot] : 0;
        break;
      case 2:
        param.bufAddr[i + 1] = frameContext.kind2Buf;
        break;
      default:
        param.bufAddr[i + 1] = 0;
        break;
    }
  }
  auto& packet = *reinterpret_cast<sTensaSubPacket*>(param.subPacket);
  packet.cmd = kTensaCallProcedure;
  packet.userId = modelInfo.userId;
  packet.size = sTensaSubPacket::kCallSize;
  packet.builtinProgramId = modelInfo.builtinProgramId;
  packet.callTag = ctxIndex << 16 | (frameContext.frameTag & 0xFFFF);
  return CTensaClient::instance->CallProcedure(modelInfo.userId, kSap, modelInfo.builtinProgramId,
                                               &param);
}

// The Vorn base.

CDcnProcVorn::CDcnProcVorn(const char* name, vrm::CObject* parent, int priority, uint32_t value,
                           uint64_t channels)
    : CDcnProc(name, parent, priority, value, channels, 4, 2, 1), signal_(vrm::SignalAcquire()) {
  const vrm::Semaphore signals[] = {signal_};
  Spawn(kStackSize, signals);
  Setup();
  postProcPipe_ = new vrm::CPipe("PostProcPipe", this, kPipeDepth);
  BindInput(kPostProcChannel, 0, kPostProcInput, postProcPipe_);
  postProcPin_ = PinIndexGet(kPostProcChannel, 0, kPostProcInput);
  contexts_ = new vrm::CIndexPool(kContexts);
  std::memset(counters_, 0, sizeof counters_);
}

CDcnProcVorn::~CDcnProcVorn() {
  TaskStop();
  delete contexts_;
  contexts_ = nullptr;
  delete postProcPipe_;
}

void CDcnProcVorn::TaskStop() {
  if (TaskGet() == 0) {
    return;
  }
  if (BindInput(kPostProcChannel, 0, kPostProcInput, nullptr) != 0) {
    VRM_ERROR("BindInput failed");
  }
  CmdTaskDie();
}

int CDcnProcVorn::PostProcContextAcquire() {
  if (contexts_ == nullptr) {
    return -1;
  }
  const uint64_t index = contexts_->Get();
  if (index == vrm::CIndexPool::invalidIndex) {
    return -1;
  }
  inUse_[index] = true;
  return static_cast<int>(index);
}

int CDcnProcVorn::PostProcContextOutstanding() const {
  if (contexts_ == nullptr) {
    VRM_LOG_ERROR("DCN: context pool not init.");
    return -1;
  }
  return static_cast<int>(contexts_->InUse());
}

int CDcnProcVorn::PostProcContextRelease(uint32_t index) {
  // The pool does not notice an index that comes back twice.
  if (contexts_ == nullptr || index >= kContexts || !inUse_[index]) {
    return -1;
  }
  inUse_[index] = false;
  return contexts_->Return(index);
}

void CDcnProcVorn::NetProcDone(sTensaIpcProgramCallParam* param, uint32_t /*size*/, void* filter) {
  auto* self = static_cast<CDcnProcVorn*>(filter);
  if (self == nullptr || param == nullptr) {
    return;
  }
  ++self->counters_[netCallsDone];
  const auto& packet = *reinterpret_cast<const sTensaSubPacket*>(param->subPacket);
  const uint32_t id = packet.builtinProgramId;
  const uint32_t index = packet.callTag >> 16;
  FrameContext* context = index < kContexts ? self->ctxs(index) : nullptr;
  if (id >= kTensaBuiltinPrograms || context == nullptr ||
      context->numNets > FrameContext::kMaxNets) {
    VRM_LOG_ERROR("a completion of net %d for context %u dropped", static_cast<int>(id), index);
    return;
  }
  // A late or repeated completion, for a context that has moved on or has it already.
  if ((packet.callTag & 0xFFFF) != (context->frameTag & 0xFFFF) || context->netDone[id] != 0) {
    VRM_LOG_ERROR("a stale completion of net %d for context %u dropped", static_cast<int>(id),
                  index);
    return;
  }
  context->doneTime = IspTimeCodeGet();
  context->netDone[id] = 1;
  for (uint32_t k = 0; k < context->numNets; ++k) {
    const uint32_t net = context->netIds[k];
    if (net < kTensaBuiltinPrograms && context->netDone[net] == 0) {
      return;
    }
  }
  const uint32_t payload[] = {context->postProc.ctxIndex, context->postProc.frameTag};
  if (self->postProcPipe_->Post(vrm::vrmMsg::Data(payload)) != 0) {
    VRM_LOG_WARNING("Dcn post processing pipe full");
  }
}

void CDcnProcVorn::DataProcessor(uint64_t input, uint64_t length, void* payload) {
  if (input != postProcPin_ || payload == nullptr || length < 2 * sizeof(uint32_t)) {
    return;
  }
  uint32_t message[2] = {};
  std::memcpy(message, payload, sizeof message);
  const uint32_t index = message[0];
  const FrameContext* context = ctxs(index);
  if (context == nullptr) {
    return;
  }
  // A message still queued when its context was given back, and taken again by a later frame,
  // must not post-process that frame before its own completions.
  if (message[1] != context->frameTag) {
    VRM_LOG_ERROR("a done message of frame %u for context %u dropped", message[1], index);
    return;
  }
  if (PostProcessor(index) < 0) {
    VRM_ERROR("Net post-processing failed");
  }
}

int CDcnProcVorn::CmdProcessor(uint64_t type, uint64_t length, uint64_t, void* arguments) {
  switch (type) {
    case 1:
      CmdPropertyWrite(1, length, arguments);
      break;
    case 2:
      CmdHandler2(2, length, arguments);
      break;
    case CDcnProcWexa::kCmdLinkDown:
      LinkDown();
      break;
    default:
      vrm::CLogger::Print("DCN Unrecognized CMD\n");
      break;
  }
  return 0;
}

void CDcnProcVorn::ChannelStarted(uint64_t channel) {
  std::memset(counters_, 0, sizeof counters_);
  CDcnProc::ChannelStarted(channel);
}

}  // namespace irisk
