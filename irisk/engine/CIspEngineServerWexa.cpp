// The engine server's life, the calls that users make from their tasks, and its report.

#include "irisk/engine/CIspEngineServerWexa.h"

#include <cstring>

#include "irisk/engine/CIspEngineExeLoop.h"
#include "irisk/engine/CIspHwResourceService.h"
#include "vrm/io/CPipe.h"
#include "vrm/io/vrmMsg.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {

namespace {

constexpr uint64_t kStackSize = 8192;
constexpr int kRequestPipeDepth = 10;
constexpr const char* kPipeName = "CIspEngineServerWexaPipe";
constexpr uint32_t kRecordAlignment = 8;

// The size is 4 + 58 + 58 = 120 bytes, with no padding because 120 is a multiple of the count's
// alignment.
static_assert(sizeof(CIspEngineServerWexa::_sRegisterBankUpdateMsg) == 120,
              "a bank return is a data message of size code 120");
// Pins both ends of the table that seeds the 40 companion pairs. The last address lies below the
// first, so the entries are not in ascending address order.
static_assert(regmap::kCompanionDmas[0].control == 0x94B50 &&
              regmap::kCompanionDmas[39].control == 0x946FC);

}  // namespace

// With the creator's 20, 2, 4 and 10 this makes 2 * 4 = 8 queues and 2 * 4 * 10 = 80 request
// records for 20 connections.
CIspEngineServerWexa::CIspEngineServerWexa(const char* name, vrm::CObject* parent, int priority,
                                           uint32_t connections, uint32_t first, uint32_t second,
                                           uint32_t third)
    : CIspEngineServer(name, parent, priority, 2, 1, 1),
      connectionCapacity_(connections),
      firstDimension_(first),
      secondDimension_(second),
      requestCapacity_(first * second * third),
      queueCount_(first * second),
      queues_(first * second) {
  vrm::os::ResourceInit(lock_);
  service_ =
      new CIspHwResourceServiceWexa(CIspHwResourceServiceWexa::kName, this, priority - 1, true);
  // The server is a user of the service like the loop, but asks for no signal and gives no
  // interrupt buffer. The destructor hands this registration back before it deletes the service.
  user_ = service_->RegisterOneUser(
      {.tag = kUserTagServer, .notification = 0, .signal = 0, .interruptBuffer = nullptr});
  loop_ = new CIspEngineExeLoopWexa(CIspEngineExeLoopWexa::kName, this, priority - 1, nullptr, this,
                                    connections, first, second);
  requests_ = new vrm::CPool(static_cast<int>(requestCapacity_), sizeof(_sISPEngineUserRequestCmd),
                             kRecordAlignment);
  groups_ = new vrm::CIndexPool(kGroupCount);
  // Each queue has room for every request record, so even 80 requests waiting in one queue cannot
  // overflow it.
  for (vrm::CFifo*& queue : queues_) {
    queue = new vrm::CFifo(requestCapacity_);
  }
  connections_ = new CPoolSecured(connections, sizeof(_sUserConnection), kRecordAlignment);
  Spawn(kStackSize);
  Setup();
  // The loop posts a bank return for every job that ends, and the server posts the loop a job for
  // every request that it issues, each waiting for room. Were both pipes full at once, each task
  // would wait for the other for ever; so the bank returns have room for as many as the loop has
  // jobs, and the loop's pipe too, and neither post can wait.
  pipes_[kPinRequests] = new vrm::CPipe(kPipeName, this, kRequestPipeDepth);
  // The depth is read from the loop, which must therefore exist by now.
  pipes_[kPinBankReturns] = new vrm::CPipe(kPipeName, this, static_cast<int>(loop_->JobCapacity()));
  for (uint32_t pin : {kPinRequests, kPinBankReturns}) {
    BindInput(pin, pipes_[pin]);
  }
  // Entry n keeps the table's order, and each pair starts in state 0.
  for (uint32_t n = 0; n < kCmpnPairCount; ++n) {
    cmpnPairs_[n] = {regmap::kCompanionDmas[n].control, 0};
  }
  // Start comes last, after the pins are bound and the pairs filled, because message handling
  // relies on both.
  Start();
}

// The loop goes first: its completions post to the server and take its group indexes.
CIspEngineServerWexa::~CIspEngineServerWexa() {
  delete loop_;
  loop_ = nullptr;
  service_->UnRegisterOneUser(user_);
  Stop();
  // The pins let go of the pipes before the pipes are deleted below.
  for (uint32_t pin : {kPinRequests, kPinBankReturns}) {
    BindInput(pin, nullptr);
  }
  // This stands ahead of the deletions because the server's task works with the service, the
  // queues and the pools when it handles a message.
  CmdTaskDie();
  delete service_;
  service_ = nullptr;
  for (vrm::CFifo* queue : queues_) {
    delete queue;
  }
  delete requests_;
  delete connections_;
  for (vrm::CPipe* pipe : pipes_) {
    delete pipe;
  }
  delete groups_;
}

int32_t CIspEngineServerWexa::CreateUserConnection(void* user, EngineCompletionCallback completion,
                                                   EngineInterruptCallback interrupt) {
  // The lock is held until the record is filled, not just for the pool call. The connection id is
  // the record's index in the pool.
  vrm::CScopedLock hold(lock_);
  auto* connection = static_cast<_sUserConnection*>(connections_->Get());
  if (connection == nullptr) {
    return -1;
  }
  *connection = {.user = user, .completion = completion, .interrupt = interrupt};
  return static_cast<int32_t>(connections_->IndexOf(connection));
}

void CIspEngineServerWexa::DeleteUserConnection(int32_t connection) {
  vrm::CScopedLock hold(lock_);
  // The -1 of a failed create ends here without touching the pool, as does an id of 20 or more
  // with 20 connections.
  if (connection < 0 || static_cast<uint32_t>(connection) >= connectionCapacity_) {
    return;
  }
  connections_->Return(connections_->ElementAt(static_cast<uint32_t>(connection)));
}

int CIspEngineServerWexa::SendUserRequest(const _sISPEngineUserRequestCmd& request) {
  _sISPEngineUserRequestCmd* record = nullptr;
  {
    // The lock covers only the pool. The post below can wait for room, and the server's task needs
    // this same lock to handle a message and so make room; posting with it held could leave both
    // waiting.
    vrm::CScopedLock hold(lock_);
    record = static_cast<_sISPEngineUserRequestCmd*>(requests_->Get());
  }
  if (record == nullptr) {
    VRM_ERROR("%s: all %u request records are in use; the request is refused\n", Name(),
              requestCapacity_);
    return -1;
  }
  *record = request;
  return pipes_[kPinRequests]->Post(vrm::vrmMsg::Data(record));
}

void CIspEngineServerWexa::SendRegisterBankUpdate(const uint8_t* sections, uint32_t count,
                                                  const uint8_t* banks) {
  // The count bounds both copies below, since each array in the message has 58 entries.
  VRM_ASSERT_TEXT(count <= regmap::kSectionCount, "a bank return of more than 58 sections");
  // Zeroed so that entries beyond the count hold 0 and not leftover stack bytes.
  _sRegisterBankUpdateMsg message{};
  message.count = count;
  // An empty return may come with null arrays, and memcpy does not allow a null pointer even for a
  // length of 0.
  if (count != 0) {
    std::memcpy(message.sections, sections, count);
    std::memcpy(message.banks, banks, count);
  }
  pipes_[kPinBankReturns]->Post(vrm::vrmMsg::Data(message));
}

uint32_t CIspEngineServerWexa::AllocateGroupId(uint32_t members, uint32_t first) {
  uint64_t index = vrm::CIndexPool::invalidIndex;
  {
    vrm::CScopedLock hold(lock_);
    index = groups_->Get();
  }
  if (index == vrm::CIndexPool::invalidIndex) {
    VRM_ERROR("%s: all %u groups are in flight; the group gets no id\n", Name(), kGroupCount);
    return kNoGroup;
  }
  // Index 3 with 2 members and first number 0 gives 0x00030200. The loop frees the index when the
  // member whose number is the count less one ends, here 0x00030201. Members and first keep only
  // their low 8 bits, so 256 members would be stored as 0.
  return static_cast<uint32_t>(index) << 16 | (members & 0xFF) << 8 | (first & 0xFF);
}

// Takes the bare index, not the whole id: the loop shifts 0x00030201 right by 16 and passes 3.
void CIspEngineServerWexa::FreeGroupId(uint32_t index) {
  vrm::CScopedLock hold(lock_);
  groups_->Return(index);
}

void CIspEngineServerWexa::SetSectionVirtualization(uint32_t section, uint32_t flag) {
  VRM_ASSERT_TEXT(section < regmap::kSectionCount, "section beyond 57");
  virtualised_[section] = flag;
}

bool CIspEngineServerWexa::CheckSectionVirtualized(uint32_t section) {
  VRM_ASSERT_TEXT(section < regmap::kSectionCount, "section beyond 57");
  // The flag is kept as given, and whatever is not 0 reads back as true.
  return virtualised_[section] != 0;
}

// The pool counts its free records, so 77 free of 80 means 3 are out.
uint64_t CIspEngineServerWexa::RequestsOut() const { return requestCapacity_ - requests_->Count(); }

uint32_t CIspEngineServerWexa::QueueLength(uint32_t queue) const {
  VRM_ASSERT_TEXT(queue < queueCount_, "queue beyond the server's queues");
  return static_cast<uint32_t>(queues_[queue]->Count());
}

void CIspEngineServerWexa::Info() const {
  vrm::CFilter::Info();
  InfoPrint("  out = %zu, avail = %zu\n", static_cast<size_t>(RequestsOut()),
            static_cast<size_t>(requests_->Count()));
  // Only the head of each queue is printed, and it stays in place; an empty queue adds no line.
  for (vrm::CFifo* queue : queues_) {
    const auto* head = static_cast<const _sISPEngineUserRequestCmd*>(queue->PeekByIndex(0));
    if (head != nullptr) {
      InfoPrint("  conn, req, user src = %d %u %u %u\n", head->connectionId, head->requestIndex,
                head->userValue, head->dataSource);
    }
  }
}

}  // namespace irisk
