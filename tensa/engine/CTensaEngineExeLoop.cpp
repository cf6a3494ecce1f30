// The execution loop's base: its limits and its registry of clients; the engine client; the
// hardware-state record.

#include "tensa/engine/CTensaEngineExeLoop.h"

#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"

namespace tensa {

CTensaEngineExeLoop::CTensaEngineExeLoop(const char* name, vrm::CObject* parent, int priority,
                                         uint32_t priorities, uint32_t jobs, uint32_t clients,
                                         uint32_t queueDepth, uint32_t userRequests)
    : CFilter(name, parent, priority, 1, 1, 0),
      maxUserRequest(userRequests),
      maxPriorityNbr(priorities),
      maxJobNbr(jobs),
      maxClinetNbr(clients),
      avgQueueDepth(queueDepth),
      priorityQCount(priorities * clients),
      jobQCount(jobs * clients),
      clientInfo(clients),
      clientIds(clients) {
  VRM_ASSERT(maxPriorityNbr <= kMaxPriorities);
  VRM_ASSERT(maxJobNbr <= kMaxJobs);
  VRM_ASSERT(maxClinetNbr <= kMaxClients);
  VRM_ASSERT(avgQueueDepth <= kMaxQueueDepth);
  VRM_ASSERT_TEXT(maxUserRequest <= kMaxUserRequests, "maxUserRequest <= (8 * 32 * 2)");
  for (sClientInfo& client : clientInfo) {
    client = {};
  }
}

CTensaEngineExeLoop::~CTensaEngineExeLoop() { mInstance = nullptr; }

uint32_t CTensaEngineExeLoop::RegisterClient(uint32_t jobs, uint32_t priorities,
                                             EngineCallback callback) {
  if (jobs > maxJobNbr) {
    VRM_LOG_ERROR("jobCount(%d) should <= maxJobNbr(%d)\n", jobs, maxJobNbr);
    return kInvalidUser;
  }
  if (priorities > maxPriorityNbr) {
    VRM_LOG_ERROR("priorityCount <= maxPriorityNbr");
    return kInvalidUser;
  }
  vrm::CScopedLock lock(clientMutex);
  const uint64_t id = clientIds.Get();
  if (id == vrm::CIndexPool::invalidIndex) {
    VRM_LOG_ERROR("exceed max client count %d\n", maxClinetNbr);
    return kInvalidUser;
  }
  VRM_ASSERT_TEXT(!clientInfo[id].valid, "!clientInfo[id].valid");
  clientInfo[id] = {true, jobs, priorities, callback};
  return static_cast<uint32_t>(id);
}

void CTensaEngineExeLoop::UnregisterClient(uint32_t userId) {
  VRM_ASSERT_TEXT(userId < maxClinetNbr, "userId < maxClinetNbr");
  vrm::CScopedLock lock(clientMutex);
  VRM_ASSERT_TEXT(clientInfo[userId].valid, "clientInfo[userId].valid");
  clientInfo[userId] = {};
  clientIds.Return(userId);
}

EngineCallback CTensaEngineExeLoop::GetCBFunc(uint32_t userId) const {
  VRM_ASSERT_TEXT(userId < maxClinetNbr, "userId < maxClinetNbr");
  VRM_ASSERT_TEXT(clientInfo[userId].valid, "clientInfo[userId].valid");
  return clientInfo[userId].callback;
}

int CTensaEngineExeLoop::SendSecureModeRequest(uint32_t) { return -1; }

CTensaEngineClient::CTensaEngineClient(const char* name, vrm::CObject* parent, uint32_t jobs,
                                       uint32_t priorities, EngineCallback callback)
    : CObject(name, parent), loop_(CTensaEngineExeLoop::mInstance) {
  VRM_ASSERT_TEXT(loop_ != nullptr, "mInstance");
  userId_ = loop_->RegisterClient(jobs, priorities, callback);
  VRM_ASSERT_TEXT(userId_ != CTensaEngineExeLoop::kInvalidUser, "userId != (uint32_t)(-1)");
}

CTensaEngineClient::~CTensaEngineClient() { loop_->UnregisterClient(userId_); }

bool CTensaEngineClient::Request(const _sEngineRequest& request, uint32_t processId,
                                 uint32_t priority) {
  return loop_->SendHWRequest(userId_, request, processId, priority) == 0;
}

bool CTensaEngineClient::RequestAbort(uint32_t processId) {
  loop_->SendAbortRequest(userId_, processId);
  return true;
}

CTensaHWState::CTensaHWState(const char* name, vrm::CObject* parent, uint32_t banks,
                             uint32_t sections)
    : CObject(name, parent),
      banks_(banks),
      sections_(sections),
      sectionStates_(sections),
      bankStates_(size_t{sections} * banks) {
  for (sState& state : sectionStates_) {
    state = {};
  }
  for (sState& state : bankStates_) {
    state = {};
  }
}

void CTensaHWState::Info() const {
  CObject::Info();
  for (uint32_t s = 0; s < sections_; ++s) {
    InfoPrint("sectionState[%d] = %d\n", s, sectionStates_[s].state);
    for (uint32_t b = 0; b < banks_; ++b) {
      InfoPrint("bankState[%d][%d] = %d\n", s, b, bankStates_[s * banks_ + b].state);
    }
  }
}

}  // namespace tensa
