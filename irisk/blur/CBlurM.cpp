// The blur-metric filter's construction, its framework hooks, its commands and properties, and the
// proxies through which the controller reaches them.

#include "irisk/blur/CBlurM.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "irisk/blur/blur_context.h"
#include "vrm/bsp/heap.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CSignalPool.h"

namespace irisk {
namespace {

constexpr uint64_t kInputs = 1;
constexpr uint64_t kOutputs = 1;
constexpr uint64_t kPools = 0;
constexpr uint64_t kFSMRing = 8;
constexpr int kFSMDebugLevel = 10;
constexpr uint64_t kCacheLine = 64;
constexpr uint64_t kContextSizes[] = {BlurM::kContextBytes};
constexpr uint64_t kOutputSizes[] = {BlurM::kOutputBytes};
constexpr uint64_t kAlignments[] = {kCacheLine};

}  // namespace

CBlurM::CBlurM(const char* name, vrm::CObject* parent, int priority, uint64_t channel)
    : CFilter(name, parent, priority, kInputs, kOutputs, kPools),
      channel_(channel),
      messagePool_(kMessagePoolEntries, kMessageEntryBytes, 8),
      commands_(&messagePool_, this, kCommandQueueDepth),
      frames_(&messagePool_, this, kBufferQueueDepth) {
  std::snprintf(fsmName_, sizeof fsmName_, "%sFSM", Name());
  fsm_ = vrm::CFSM::instance->Create(fsmDef, fsmName_, this, kInitial, kFSMRing, kFSMDebugLevel);
  VRM_ASSERT(fsm_ != nullptr);

  const uint64_t contextBytes =
      vrm::CBufferPoolStatic::PoolSizeGet(1, 1, kContextSizes, kAlignments);
  if (vrm::CSharedMemory::instance != nullptr) {
    contextMemory_ = vrm::CSharedMemory::instance->Malloc(contextBytes, kContextTag);
  }
  VRM_ASSERT_TEXT(contextMemory_ != nullptr, "no shared memory for the blur context");
  contextPool_ = new vrm::CBufferPoolStatic("BlurMContextPool", this, contextMemory_, contextBytes,
                                            1, 1, kContextSizes, kAlignments);
  const uint64_t outputBytes =
      vrm::CBufferPoolStatic::PoolSizeGet(kOutputPoolBuffers, 1, kOutputSizes, kAlignments);
  outputMemory_ = vrm::VrmMalloc(outputBytes);
  VRM_ASSERT(outputMemory_ != nullptr);
  outputPool_ = new vrm::CBufferPoolStatic("BlurMOutputPool", this, outputMemory_, outputBytes,
                                           kOutputPoolBuffers, 1, kOutputSizes, kAlignments);

  completion_ = vrm::SignalAcquire();
  PostEvent(SetupEvent);
  const vrm::Semaphore signals[] = {completion_};
  Spawn(kStackSize, signals);
}

CBlurM::~CBlurM() {
  CmdTaskDie();
  Release(task_);
  while (frames_.Count() != 0) {
    FSMDrop();
  }
  delete std::exchange(outputPool_, nullptr);
  vrm::VrmFree(std::exchange(outputMemory_, nullptr));
  delete std::exchange(contextPool_, nullptr);
  if (vrm::CSharedMemory::instance != nullptr) {
    vrm::CSharedMemory::instance->Free(std::exchange(contextMemory_, nullptr), kContextTag);
  }
  vrm::CFSM::instance->Delete(fsm_);
  // The commands that still wait are dropped with the queue.
  while (vrm::CMsgQueue::sEntry* entry = commands_.GetCmd()) {
    messagePool_.Return(entry);
  }
}

void CBlurM::Info() const { CIOObject::Info(); }

void CBlurM::SetupExecute() {
  PostEvent(SetupEvent);
  CIOObject::SetupExecute();
}

void CBlurM::TearDownExecute() {
  PostEvent(TearDownEvent);
  CIOObject::TearDownExecute();
}

void CBlurM::Started() {
  PostEvent(StartEvent);
  CIOObject::Started();
}

void CBlurM::Stopped() {
  PostEvent(StopEvent);
  CIOObject::Stopped();
}

void CBlurM::BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers,
                             uint64_t length, void* payload) {
  count = std::min<uint64_t>(count, vrm::vrmMsg::kMaxBuffers);
  // Only the frame information is kept of the payload.
  sBlurMTask::sFrameInfo info{};
  std::memcpy(&info, payload, std::min<uint64_t>(length, payload != nullptr ? sizeof info : 0));
  if (input == 0 && frames_.Put(input, count, buffers, sizeof info, &info) == 0) {
    PostEvent(BufferEvent);
    return;
  }
  CIOObject::BufferProcessor(input, count, buffers, length, payload);
}

int CBlurM::SignalProcessor(vrm::Semaphore signal) {
  if (signal == completion_) {
    PostEvent(DoneEvent);
  }
  return 0;
}

int CBlurM::CmdProcessor(uint64_t type, uint64_t length, uint64_t /*room*/, void* payload) {
  if (type != kCmdPropertyWrite && type != kCmdPropertyRead) {
    VRM_LOG_ERROR("unexpected command with id = %zu\n", static_cast<size_t>(type));
    return Refuse();
  }
  if (payload == nullptr || length < sizeof(sProperty)) {
    return Refuse();
  }
  if (type == kCmdPropertyRead) {
    // Answered at once, in the command's own payload, so that the reply carries the value.
    CmdPropertyRead(*static_cast<sProperty*>(payload));
    return 0;
  }
  // A write takes effect when the machine runs the queue. One that the queue cannot hold is
  // refused, not reported as done.
  length = std::min<uint64_t>(length, kMessageEntryBytes - sizeof(vrm::CMsgQueue::sEntry));
  if (commands_.Put(type, length, payload, &CmdQueued) != 0) {
    VRM_LOG_ERROR("%s: command queue full, property 0x%08X not set\n", Name(),
                  static_cast<sProperty*>(payload)->id);
    return Refuse();
  }
  PostEvent(CommandEvent);
  return 0;
}

int CBlurM::Refuse() {
  // The sender learns the status only from a deferred command's acknowledgement.
  CmdAcknowledge(CmdDeferringRequest(), -1);
  return -1;
}

void CBlurM::CmdQueued(void* user, uint64_t /*id*/, uint64_t length, void* payload) {
  if (length >= sizeof(sProperty)) {
    static_cast<CBlurM*>(user)->CmdPropertyWrite(*static_cast<sProperty*>(payload));
  }
}

void CBlurM::CmdPropertyWrite(sProperty& property) {
  const uint32_t value = property.value;
  switch (property.id) {
    case ISP_PROPERTY_BLURM_WRITE:
      dumpCount_ = value;
      vrm::CLogger::Print("BlurM: set ISP_PROPERTY_BLURM_WRITE = %d\n", static_cast<int>(value));
      break;
    case ISP_PROPERTY_BLURM_LOG:
      logFlags_ = value;
      vrm::CLogger::Print("BlurM: set ISP_PROPERTY_BLURM_LOG = 0x%08X\n", value);
      break;
    case ISP_PROPERTY_BLURM_RPC_MODE:
      vrm::CLogger::Print("BlurM: set ISP_PROPERTY_BLURM_RPC_MODE = %d\n", static_cast<int>(value));
      if (value > kRpcModeHostNoWait) {
        vrm::CLogger::Print(
            "BlurM: invalid RPC mode (%d), property ISP_PROPERTY_BLURM_RPC_MODE not set\n",
            static_cast<int>(value));
        break;
      }
      rpcMode_ = value;
      break;
    default:
      VRM_LOG_ERROR("unexpected property with id = 0x%08X\n", property.id);
      break;
  }
}

void CBlurM::CmdPropertyRead(sProperty& property) {
  switch (property.id) {
    case ISP_PROPERTY_BLURM_WRITE:
      property.value = dumpCount_;
      vrm::CLogger::Print("BlurM: get ISP_PROPERTY_BLURM_WRITE = %d\n",
                          static_cast<int>(dumpCount_));
      break;
    case ISP_PROPERTY_BLURM_LOG:
      property.value = logFlags_;
      vrm::CLogger::Print("BlurM: get ISP_PROPERTY_BLURM_LOG = 0x%08X\n", logFlags_);
      break;
    case ISP_PROPERTY_BLURM_RPC_MODE:
      property.value = rpcMode_;
      vrm::CLogger::Print("BlurM: get ISP_PROPERTY_BLURM_RPC_MODE = %d\n",
                          static_cast<int>(rpcMode_));
      break;
    default:
      VRM_LOG_ERROR("unexpected property with id = 0x%08X\n", property.id);
      break;
  }
}

int CBlurM::PropertyWrite(unsigned id, unsigned value, int timeout) {
  const sProperty property{.runNow = 1, .reserved = {}, .id = id, .value = value};
  return CmdSend(kCmdPropertyWrite, property, timeout < 0 ? vrm::kForever : timeout);
}

int CBlurM::PropertyRead(unsigned id, unsigned* value) {
  sProperty property{.runNow = 1, .reserved = {}, .id = id, .value = 0};
  const int result = CmdCall(kCmdPropertyRead, &property);
  if (result == 0 && value != nullptr) {
    *value = property.value;
  }
  return result;
}

void CBlurM::PostEvent(int event) {
  if (vrm::CFSM::PostCallback(fsm_, event) != 0) {
    VRM_ERROR("%s: event %d lost\n", Name(), event);
  }
}

}  // namespace irisk
