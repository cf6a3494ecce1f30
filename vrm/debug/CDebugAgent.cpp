// The debug agent's task, and the way of a request from its slot to its reply.

#include "vrm/debug/CDebugAgent.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <limits>

#include "vrm/bsp/processor.h"
#include "vrm/channel/CChannelManager.h"
#include "vrm/debug/CDebugRequest.h"
#include "vrm/pools/CTaskPool.h"

namespace vrm {
namespace {

constexpr size_t kStackSize = 1536;
constexpr int kEndPollTicks = 2;

}  // namespace

CDebugAgent::CDebugAgent(const char* name, CObject* parent, int priority, CChannelManager* manager,
                         uint64_t index)
    : CObject(name, parent), manager_(manager), index_(index) {
  debugBuffer = nullptr;
  debugBufferAvailable = 0;
  task_ = CTaskPool::instance->SpawnMethod<&CDebugAgent::Run>(this, priority, kStackSize);
}

CDebugAgent::~CDebugAgent() {
  stop_.Signal();
  CTaskPool::instance->WaitTillDie(task_, kEndPollTicks);
}

void CDebugAgent::Run() {
  ring_ = manager_->RegisterByIndex(index_, Signal, requests_.AsArgument(), requests_);
  VRM_ASSERT(ring_ != nullptr);
  const Semaphore waitList[] = {requests_, stop_, 0};
  while (os::SemaphoreWaitAny(waitList) == requests_) {
    void* message = nullptr;
    uint32_t word1 = 0;
    uint32_t word2 = 0;
    while (IOProcessorChannelReceive(ring_, &message, &word1, &word2) == 0) {
      CRequest(*this, message, word1, word2).Serve();
    }
  }
  manager_->Unregister(ring_);
}

int CDebugAgent::Print(const char* format, ...) {
  if (debugBufferAvailable == 0) {
    return 0;
  }
  va_list arguments;
  va_start(arguments, format);
  const int length =
      vsnprintf(debugBuffer + debugBufferFilled, debugBufferAvailable, format, arguments);
  va_end(arguments);
  const int stored = std::clamp(length, 0, debugBufferAvailable);
  debugBufferFilled += stored;
  debugBufferAvailable -= stored;
  return length;
}

template <typename Record, bool (CDebugAgent::CRequest::*kMethod)(Record&)>
constexpr CDebugAgent::CRequest::sHandler CDebugAgent::CRequest::Handler() {
  return {sizeof(Record), [](CRequest& request) {
            return (request.*kMethod)(*reinterpret_cast<Record*>(request.header_));
          }};
}

void CDebugAgent::CRequest::Serve() {
  // In the order of eDebugRequest.
  static constexpr sHandler kHandlers[] = {
      Handler<sDebugReport, &CRequest::Configuration>(),
      Handler<sDebugReport, &CRequest::KernelStats>(),
      Handler<sDebugReport, &CRequest::KernelStats>(),
      Handler<sDebugReport, &CRequest::TaskList>(),
      Handler<sDebugWellKnownObject, &CRequest::Root>(),
      Handler<sDebugByName, &CRequest::ObjectByName>(),
      Handler<sDebugValue, &CRequest::ChildCount>(),
      Handler<sDebugChild, &CRequest::ChildByIndex>(),
      Handler<sDebugObjectReport, &CRequest::ObjectTree>(),
      Handler<sDebugObjectReport, &CRequest::ObjectInfo>(),
      Handler<sDebugObjectReport, &CRequest::ObjectInfoRecursive>(),
      Handler<sDebugValue, &CRequest::LevelGet>(),
      Handler<sDebugValue, &CRequest::LevelSet>(),
      Handler<sDebugValue, &CRequest::LevelSetRecursive>(),
      Handler<sDebugCount, &CRequest::MachineCount>(),
      Handler<sDebugMachineByIndex, &CRequest::MachineByIndex>(),
      Handler<sDebugByName, &CRequest::MachineByName>(),
      Handler<sDebugValue, &CRequest::MachineLevelGet>(),
      Handler<sDebugValue, &CRequest::MachineLevelSet>(),
      Handler<sDebugObjectReport, &CRequest::MachineLog>(),
      Handler<sDebugReport, &CRequest::HeapStats>(),
      Handler<sDebugReport, &CRequest::InterruptStats>(),
      Handler<sDebugReport, &CRequest::KernelObjects>(),
      Handler<sDebugCountersStart, &CRequest::CountersStart>(),
      Handler<sDebugCountersStop, &CRequest::CountersStop>(),
      Handler<sDebugReport, &CRequest::MemoryMapLog>(),
      Handler<sDebugUnitTestStatus, &CRequest::UnitTestStatus>(),
      Handler<sDebugWellKnownObject, &CRequest::Environment>(),
      Handler<sDebugSpecialFunction, &CRequest::SpecialFunction>(),
  };
  static_assert(std::size(kHandlers) == static_cast<size_t>(eDebugRequest::kSpecialFunction) + 1);

  if (bufferBytes_ < sizeof(*header_)) {
    // Not even the status fits: the slot goes back untouched.
    replied_ = true;
    IOProcessorChannelSend(agent_.ring_, header_, word1_, word2_);
    return;
  }
  InvalidateDataCacheRange(header_, sizeof(*header_));
  code_ = static_cast<unsigned>(header_->code);
  trace_ = header_->trace != 0;
  debugBufferAvailable = debugBufferFilled = 0;
  if (code_ >= std::size(kHandlers)) {
    Reply(agent_.CustomCmdProcess(header_, word1_, word2_));
    return;
  }
  if (bufferBytes_ < kHandlers[code_].recordSize) {
    Reply(kDebugFailed);
    return;
  }
  recordSize_ = kHandlers[code_].recordSize;
  InvalidateDataCacheRange(header_, recordSize_);
  Reply(kHandlers[code_].serve(*this) ? kDebugDone : kDebugFailed);
}

/// Only the first call counts.
void CDebugAgent::CRequest::Reply(uint16_t status) {
  if (std::exchange(replied_, true)) {
    return;
  }
  header_->status = status;
  const bool roomLeft = std::exchange(debugBufferAvailable, 0) != 0;
  const size_t terminator = roomLeft ? 1 : 0;
  WriteBackDataCacheRange(header_, recordSize_ + debugBufferFilled + terminator);
  IOProcessorChannelSend(agent_.ring_, header_, word1_, word2_);
}

Outputter CDebugAgent::CRequest::ReportOpen(char* text, uint32_t room) {
  if (room == 0) {
    return CLogger::Print;
  }
  const char* const end = reinterpret_cast<const char*>(header_) + bufferBytes_;
  room = std::min<uint32_t>(room, text < end ? static_cast<uint32_t>(end - text) : 0);
  if (room == 0) {
    return InfoOutputterNull;
  }
  text[0] = '\0';
  debugBuffer = text;
  debugBufferAvailable = std::min<uint32_t>(room, std::numeric_limits<int32_t>::max());
  return Print;
}

}  // namespace vrm
