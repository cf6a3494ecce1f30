// The back channel's objects, the one exchange on "IO_T2H", and the operations through which other
// tasks reach the client.

#include "irisk/bases/CRPCClient.h"

#include <cstring>

#include "base/address.h"
#include "base/bits.h"
#include "base/fourcc.h"
#include "vrm/bsp/processor.h"
#include "vrm/channel/CChannelManager.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/io/CPipe.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"
#include "vrm/pools/CSignalPool.h"
#include "vrm/pools/CTimerPool.h"

namespace irisk {
namespace {

constexpr uint32_t kRpcTag = base::FourCc("RPCC");
constexpr uint32_t kTraceTag = base::FourCc("MISC");

/// Where the host finds the firmware's memory.
uint32_t HostAddress(const void* pointer) {
  // The address as the peer sees it, cut to its low 32 bits. PostCmdSynchronous also uses it to
  // recognise an answer, so both sides of that comparison must pass through here.
  return base::Low32(vrm::iopAddrFixup(base::ToAddress(pointer), vrm::kIOPToPeer));
}

}  // namespace

// The order matters. The signals exist before Spawn, which is given them, and the pipes are bound
// before Start. The ring is registered late, because its callback signals channelSemaphore_ from
// then on, and the instance pointer is set last, so that whoever finds the client through it finds
// a finished one.
CRPCClient::CRPCClient(const char* name, vrm::CObject* parent, int priority,
                       vrm::CChannelManager* manager, uint64_t index, uint32_t /*value*/)
    : CFilter(name, parent, priority, 2, 1, 0), manager_(manager), index_(index) {
  flushTimer_ = vrm::CTimerPool::instance->Acquire();
  VRM_ASSERT_TEXT(flushTimer_ != 0, "flushTimer != NULL");
  channelSemaphore_ = vrm::SignalAcquire();
  flushSemaphore_ = vrm::SignalAcquire();
  VRM_ASSERT_TEXT(channelSemaphore_ != 0 && flushSemaphore_ != 0, "signalAvail == true");
  // One shared block serves two uses: the task builds its messages at the start, and the file
  // operations keep their parameter block at kFileBlockOffset. The two must not overlap, since a
  // file request is described by a message while its parameter block is in use.
  rpcBlock_ =
      static_cast<uint8_t*>(vrm::CSharedMemory::instance->Malloc(kRpcBlockBytes, kRpcTag, this));
  VRM_ASSERT_TEXT(rpcBlock_ != nullptr, "NULL != pRpcOrig");
  fileBlock_ = reinterpret_cast<sCIspFileBlock*>(rpcBlock_ + kFileBlockOffset);
  pages_ = new sPage[kPages]();
  traceMessage_ = static_cast<sCIspTraceGroup*>(
      vrm::CSharedMemory::instance->Malloc(sizeof(sCIspTraceGroup), kTraceTag, this));
  VRM_ASSERT_TEXT(traceMessage_ != nullptr, "NULL != pTraceMsg");

  // Made on the start-up task, and commanded from the controller's.
  ShowCmdSendWarnMsg(false);
  const vrm::Semaphore signals[] = {channelSemaphore_, flushSemaphore_};
  Spawn(kStackSize, signals);
  Setup();
  pipes_[0] = new vrm::CPipe("CRPCClientPipe", this, kInputDepth);
  pipes_[1] = new vrm::CPipe("CRPCClientPipe", this, kSecondInputDepth);
  BindInput(0, pipes_[0]);
  BindInput(1, pipes_[1]);
  Start();
  // Without a manager there is no ring, and PostCmdSynchronous then fails at once with -1.
  if (manager_ != nullptr) {
    ring_ = manager_->RegisterByIndex(index_, Signal, this);
  }
  instance = this;
}

// Takes down in reverse: the instance pointer goes first, so that no new caller finds the client,
// then the timer and the inputs. The ring, the pipes and the shared blocks are given up only after
// CmdTaskDie, because the task works with them until it ends.
CRPCClient::~CRPCClient() {
  instance = nullptr;
  vrm::os::TimerStop(flushTimer_);
  Stop();
  BindInput(0, nullptr);
  BindInput(1, nullptr);
  CmdTaskDie();  // the two signals go back with the task
  if (ring_ != nullptr) {
    manager_->Unregister(ring_);
  }
  delete pipes_[0];
  delete pipes_[1];
  vrm::CTimerPool::instance->Return(flushTimer_);
  vrm::CSharedMemory::instance->Free(traceMessage_, kTraceTag);
  delete[] pages_;
  vrm::CSharedMemory::instance->Free(rpcBlock_, kRpcTag);
}

// The channel's callback; the client is the pointer that was given at registration. It only
// signals, so that the ring is read by the client's task alone, either in a waiting exchange or in
// SignalProcessor.
void CRPCClient::Signal(void* client) {
  vrm::os::SemaphoreSignal(static_cast<CRPCClient*>(client)->channelSemaphore_);
}

void CRPCClient::Info() const {
  CIOObject::Info();
  InfoPrint("  enabled %u, trace mask %#llx, flush %u ms, pages %u/%u (current %u)\n", enable_,
            static_cast<unsigned long long>(traceMask_), flushPeriod_, counts_[0], counts_[1],
            currentPage_);
  InfoPrint("  power state %d, answers dropped %llu, exchanges unanswered %llu\n", powerState_,
            static_cast<unsigned long long>(strays_),
            static_cast<unsigned long long>(lateAnswers_));
}

// The host may answer late, after its exchange has given up; such an answer, or any other that is
// not the one awaited, is taken off the ring and dropped.
int CRPCClient::PostCmdSynchronous(void* message, uint32_t length, uint32_t* replyLength) {
  if (ring_ == nullptr) {
    return -1;
  }
  // The host reads memory and not this processor's cache, so the message must be written back
  // before it is sent.
  vrm::WriteBackDataCacheRange(message, length);
  // Forgets signals of earlier traffic. It has to come before the send, or the signal of a quick
  // answer could be wiped out.
  vrm::os::SemaphoreClear(channelSemaphore_);
  const uint32_t address = HostAddress(message);
  if (vrm::IOProcessorChannelSend(ring_, message, length, *replyLength) != 0) {
    VRM_ERROR("%s: no room on the channel for message %#x\n", Name(),
              static_cast<const sCIspCmdHeader*>(message)->id);
    return -1;
  }
  for (;;) {
    void* answer = nullptr;
    uint32_t answerLength = 0;
    uint32_t room = 0;
    // The ring is emptied before each wait, so an answer that is already there is found without
    // its signal, and one signal may stand for several entries.
    while (vrm::IOProcessorChannelReceive(ring_, &answer, &answerLength, &room) == 0) {
      // The host hands back the address that it was sent, and this is what ties an answer to its
      // message.
      if (HostAddress(answer) == address) {
        *replyLength = answerLength;
        if (answerLength != 0) {
          // The host wrote its answer over the message, so the cached lines are discarded;
          // otherwise the caller would read back what it sent.
          vrm::InvalidateDataCacheRange(message, answerLength);
        }
        return 0;
      }
      ++strays_;
      VRM_WARNING("%s: an answer at %#x is not the one awaited; dropped\n", Name(),
                  HostAddress(answer));
    }
    // The limit holds for each wait and not for the whole exchange: a stray that wakes the task
    // starts a new full wait.
    if (!vrm::os::SemaphoreWait(channelSemaphore_, kAnswerTicks)) {
      ++lateAnswers_;
      VRM_ERROR("%s: the host did not answer message %#x\n", Name(),
                static_cast<const sCIspCmdHeader*>(message)->id);
      return -1;
    }
  }
}

// Called from SignalProcessor, when no exchange is waiting, so whatever is on the ring has no
// taker.
void CRPCClient::StraysDrop() {
  void* answer = nullptr;
  uint32_t length = 0;
  uint32_t room = 0;
  while (ring_ != nullptr && vrm::IOProcessorChannelReceive(ring_, &answer, &length, &room) == 0) {
    ++strays_;
    VRM_WARNING("%s: a late answer at %#x; dropped\n", Name(), HostAddress(answer));
  }
}

// Internal commands share pipe 0 with the user requests. The timeout only covers the wait for room
// in the pipe; the result tells whether the command was queued, not what the host made of it.
int CRPCClient::CommandPost(eCommand type, const sCommandArguments& arguments, int timeout) {
  const vrm::vrmMsg message = vrm::vrmMsg::Command(type, &arguments, sizeof arguments);
  return pipes_[0]->Post(message, timeout);
}

// A result of 0 means that the request was handed over, not that the host succeeded; the host's
// result reaches only the completion. A blocking request waits without a limit for UserRequestRun
// to signal it, so it must not come from the client's own task, which would wait for itself.
int CRPCClient::SendUserRequest(const _sRPCUserRequestCmd& request) {
  if (enable_ == 0) {
    // Nothing may be sent: the request ends here, so that its caller does not wait for ever.
    _sRPCUserRequestCmd ended = request;
    if (ended.completion != nullptr) {
      ended.completion(&ended, kNotAnswered);
    }
    return -1;
  }
  // Cleared before the post, so that an answer quicker than this task is not lost.
  if (request.asynchronous == 0) {
    vrm::os::SemaphoreClear(request.semaphore);
  }
  pipes_[0]->Post(vrm::vrmMsg::Data(request), vrm::kForever);
  if (request.asynchronous == 0) {
    vrm::os::SemaphoreWait(request.semaphore);
  }
  return 0;
}

int CRPCClient::SendRegisterBankUpdate(const void* /*data*/, uint32_t /*length*/,
                                       uint32_t /*extra*/) {
  return 0;
}

// The host files. The result word starts as kNotAnswered, so that an exchange that fails or goes
// unanswered is not read as the host's success.
int CRPCClient::FileTransfer(uint32_t procedure, void* data, uint32_t length) {
  fileBlock_->result = kNotAnswered;
  _sRPCUserRequestCmd request{.asynchronous = 0,
                              .semaphore = requestSemaphore_,
                              .procedure = procedure,
                              .bufferCount = 1,
                              .buffers = {{HostAddress(fileBlock_), sizeof *fileBlock_, 0}},
                              .completion = nullptr,
                              .user = {}};
  if (data != nullptr) {
    request.buffers[1] = {HostAddress(data), length, 0};
    request.bufferCount = 2;
  }
  // The return value can be ignored: if the client was disabled in the meantime, the result word
  // still holds kNotAnswered and the transfer fails.
  SendUserRequest(request);
  return fileBlock_->result == 0 ? 0 : -1;
}

// The name travels with its length and needs no terminator; a length of exactly kMaxName is
// accepted.
int CRPCClient::FileRead(const char* name, uint32_t nameLength, void* destination, uint32_t length,
                         uint32_t word) {
  if (enable_ == 0 || nameLength > sCIspFileBlock::kMaxName) {
    return -1;
  }
  vrm::CScopedLock lock(fileLock_);
  std::memset(fileBlock_, 0, sizeof *fileBlock_);
  std::memcpy(fileBlock_->name, name, nameLength);
  fileBlock_->nameLength = nameLength;
  // Here the length is in the second word; FileWrite puts it in the first.
  fileBlock_->words[0] = word;
  fileBlock_->words[1] = length;
  return FileTransfer(kCIspRpcFileRead, destination, length);
}

int CRPCClient::FileWrite(const char* name, uint32_t nameLength, const void* source,
                          uint32_t length, bool flag) {
  if (enable_ == 0 || nameLength > sCIspFileBlock::kMaxName) {
    return -1;
  }
  vrm::CScopedLock lock(fileLock_);
  std::memset(fileBlock_, 0, sizeof *fileBlock_);
  std::memcpy(fileBlock_->name, name, nameLength);
  fileBlock_->nameLength = nameLength;
  fileBlock_->words[0] = length;
  fileBlock_->words[1] = flag ? 1 : 0;
  return FileTransfer(kCIspRpcFileWrite, const_cast<void*>(source), length);
}

// The record is both input and output: its name selects the file, and the whole block is copied
// back even when the transfer failed, so the return value decides whether the contents count. A
// record refused by the first check stays untouched.
int CRPCClient::FileInfo(sCIspFileBlock* record) {
  if (enable_ == 0 || record->nameLength > sCIspFileBlock::kMaxName) {
    return -1;
  }
  vrm::CScopedLock lock(fileLock_);
  std::memset(fileBlock_, 0, sizeof *fileBlock_);
  std::memcpy(fileBlock_->name, record->name, record->nameLength);
  fileBlock_->nameLength = record->nameLength;
  const int result = FileTransfer(kCIspRpcFileInfo, nullptr, 0);
  std::memcpy(record, fileBlock_, sizeof *record);
  return result;
}

// Returns once the request is queued. The grant arrives later, as the configurator's entry for the
// stream, which MCacheRequestSend writes. The flag must be 1, because CmdProcessor skips such
// commands without it.
int CRPCClient::MCacheRequest(uint32_t stream, uint32_t size) {
  if (enable_ == 0) {
    return 0;
  }
  return CommandPost(kCmdMCacheRequest, {.flag = 1, .words = {stream, size}}, vrm::kForever);
}

int CRPCClient::MCacheUpdate(uint32_t stream, uint32_t size) {
  if (enable_ == 0) {
    return 0;
  }
  return CommandPost(kCmdMCacheUpdate, {.flag = 1, .words = {stream, size}}, vrm::kForever);
}

int CRPCClient::MCacheRelease(uint32_t stream) {
  if (enable_ == 0) {
    return 0;
  }
  return CommandPost(kCmdMCacheRelease, {.flag = 1, .words = {stream}}, vrm::kForever);
}

// Never blocks the reporter: when the pipe is full the notification is dropped and 1 is returned.
// The stream comes first in the words, unlike in the parameters.
int CRPCClient::ErrorNotification(uint32_t kind, uint32_t value, uint32_t stream) {
  if (enable_ == 0) {
    return 0;
  }
  if (CommandPost(kCmdErrorNotification, {.flag = 1, .words = {stream, kind, value}},
                  vrm::kNoWait) != 0) {
    VRM_WARNING("%s: Error notification dropped", Name());
    return 1;
  }
  return 0;
}

// The id becomes the id of the message itself. For stream 2 the words are {2, id}, and
// CmdProcessor narrows the id to 16 bits.
int CRPCClient::ControllerNotification(uint32_t id, uint32_t stream) {
  if (enable_ == 0) {
    return 0;
  }
  if (CommandPost(kCmdControllerNotification, {.flag = 1, .words = {stream, id}}, vrm::kNoWait) !=
      0) {
    VRM_WARNING("%s: Controller notification dropped", Name());
    return 1;
  }
  return 0;
}

}  // namespace irisk
