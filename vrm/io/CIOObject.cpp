// The I/O object's task: its life, its pins and the messages that come through them.

#include "vrm/io/CIOObject.h"

#include <algorithm>
#include <cstring>

#include "vrm/buffers/CBuffer.h"
#include "vrm/io/CPipe.h"
#include "vrm/pools/CSignalPool.h"
#include "vrm/pools/CTaskPool.h"

namespace vrm {
namespace {

/// Returns how many there were.
uint64_t ReleaseAll(std::span<CBuffer* const> buffers) {
  uint64_t count = 0;
  for (CBuffer* buffer : buffers) {
    if (buffer != nullptr) {
      buffer->Release();
      ++count;
    }
  }
  return count;
}

template <typename Pin>
int PinSet(CHeapArray<Pin*>& pins, uint64_t index, Pin* pin) {
  if (index >= pins.size()) {
    return -1;
  }
  pins[index] = pin;
  return 0;
}

/// What the size code counts beyond the body's first `fixed` bytes.
uint64_t LengthAfter(const vrmMsg& message, size_t fixed) {
  return std::max<size_t>(message.header.SizeCode(), fixed) - fixed;
}

}  // namespace

CIOObject::CIOObject(const char* name, CObject* parent, int priority, uint64_t inputs,
                     uint64_t outputs, uint64_t pools)
    : CObject(name, parent),
      priority_(priority),
      inputs_(inputs),
      outputs_(outputs),
      pools_(pools) {}

CIOObject::~CIOObject() { CmdTaskDie(); }

void CIOObject::ChannelsCreate(uint64_t channels) {
  channelStarted_ = CHeapArray<bool>(channels);
  for (sInput& input : inputs_) {
    input.enabled = false;
  }
}

void CIOObject::Spawn(uint64_t stackSize, std::span<const Semaphore> signals, void* stack) {
  VRM_ASSERT_TEXT(stackSize != 0, "stacksize != 0");
  VRM_ASSERT(task_ == 0);
  objects_ =
      new sTaskObjects{.waitList = CHeapArray<Semaphore>(signals.size() + inputs_.size() + 2),
                       .signalCount = signals.size()};
  os::MailboxSemaphoreSet(objects_->mailbox, objects_->mailboxSemaphore);

  Semaphore* entry = objects_->waitList.data();
  *entry++ = objects_->mailboxSemaphore;
  entry = std::ranges::copy(signals, entry).out;
  for (sInput& input : inputs_) {
    *entry++ = input.semaphore = CSemaphorePool::instance->Acquire();
    VRM_ASSERT(input.semaphore != 0);
  }

  task_ = CTaskPool::instance->SpawnMethod<&CIOObject::Run>(this, priority_, stackSize, stack);
  objects_->reply.Wait();
  objects_->start.Signal();
}

void CIOObject::CmdTaskDie() {
  if (task_ == 0) {
    return;
  }
  ShowCmdSendWarnMsg(false);
  const int rc = CmdSend(kCmdTaskDie);
  VRM_ASSERT(rc == 0);
  CTaskPool::instance->WaitTillDie(std::exchange(task_, 0));
  TaskObjectsRelease();
}

void CIOObject::TaskObjectsRelease() {
  for (uint64_t i = 1; i <= objects_->signalCount; ++i) {
    SignalReturn(objects_->waitList[i]);
  }
  for (sInput& input : inputs_) {
    CSemaphorePool::instance->Return(std::exchange(input.semaphore, 0));
  }
  // The mailbox's next owner must not find what was sent too late, and its senders must not take
  // it for done.
  while (sMailboxLink* late = os::MailboxReceive(objects_->mailbox)) {
    auto* command = reinterpret_cast<sCIOObjectCmd*>(late);
    command->status = -1;
    Acknowledge(command);
  }
  os::MailboxSemaphoreSet(objects_->mailbox, 0);
  delete std::exchange(objects_, nullptr);
}

void CIOObject::Run() {
  objects_->reply.Signal();
  objects_->start.Wait();
  for (running_ = true; running_;) {
    const Semaphore fired = os::SemaphoreWaitAny(objects_->waitList.data());
    if (fired == objects_->mailboxSemaphore) {
      MailboxProcess();
    } else {
      SemaphoreProcess(fired);
    }
  }
}

void CIOObject::SemaphoreProcess(Semaphore semaphore) {
  const sInput* input = std::ranges::find(inputs_, semaphore, &sInput::semaphore);
  if (input == inputs_.end()) {
    if (!stopped_ || stopPending_) {
      SignalProcessor(semaphore);
      ++counters_.signals;
    }
    return;
  }
  const uint64_t index = input - inputs_.begin();
  vrmMsg message;
  if (stopped_ || !input->enabled) {
    InputPipeDrop(index);
  } else if (input->pipe != nullptr && input->pipe->Pend(&message, kNoWait) == 0) {
    InputProcess(&message, index);  // the pipe signals again if it holds more
  }
}

void CIOObject::InputProcess(vrmMsg* message, uint64_t input) {
  VRM_ASSERT_TEXT(message != nullptr, "pMsg");
  switch (message->header.Kind()) {
    case eMsgKind::kData:
      DataProcessor(input, message->header.SizeCode(), message->data);
      ++counters_.dataMessages;
      break;
    case eMsgKind::kCommand:
      InlineCmdProcess(*message);
      ++counters_.inlineCommands;
      break;
    case eMsgKind::kBuffers:
      counters_.buffers += message->buffers.count;
      BufferProcessor(input, message->buffers.count, message->buffers.list,
                      LengthAfter(*message, offsetof(vrmMsg::sBuffers, payload)),
                      message->buffers.payload);
      break;
  }
  ++counters_.messages;
}

void CIOObject::InlineCmdProcess(const vrmMsg& message) {
  // Copied so that the handler finds its arguments aligned, as it does those from the mailbox.
  alignas(8) uint8_t arguments[sizeof(message.command.arguments)];
  std::memcpy(arguments, message.command.arguments, sizeof(arguments));
  CmdProcessor(message.command.type, LengthAfter(message, sizeof(message.command.type)), 0,
               arguments);
}

void CIOObject::InputPipeDrop(uint64_t input) {
  CPipe* pipe = Input(input);
  vrmMsg message;
  while (pipe != nullptr && pipe->Pend(&message, kNoWait) == 0) {
    counters_.droppedBuffers += ReleaseAll(message.BufferList());
    ++counters_.droppedMessages;
  }
}

void CIOObject::BufferProcessor(uint64_t, uint64_t count, CBuffer** buffers, uint64_t, void*) {
  ReleaseAll({buffers, count});
}

int CIOObject::CmdProcessor(uint64_t, uint64_t, uint64_t, void*) { return 0; }

int CIOObject::Sources(uint64_t index, CPipe* pipe) {
  if (index >= inputs_.size()) {
    return -1;
  }
  sInput& input = inputs_[index];
  if (input.pipe != nullptr) {
    // A producer that waits for room holds the pipe's lock, and only this task can make room.
    while (!input.pipe->TryDetach()) {
      InputPipeDrop(index);
      os::TaskDelay(1);
    }
    os::SemaphoreClear(input.semaphore);
    InputPipeDrop(index);
  }
  input.pipe = pipe;
  if (pipe != nullptr) {
    pipe->AttachSemaphore(input.semaphore);
    pipe->AttachFilter(this);
  }
  return 0;
}

int CIOObject::Consumers(uint64_t index, CPipe* pipe) { return PinSet(outputs_, index, pipe); }
int CIOObject::BufferPool(uint64_t index, CBufferPool* pool) { return PinSet(pools_, index, pool); }

int CIOObject::Deliver(uint64_t output, vrmMsg message, int timeout) {
  CPipe* pipe = Output(output);
  if (pipe == nullptr) {
    return 0;
  }
  message.header =
      sMsgHeader::Make(message.header.Kind(), deliveredMessages_, message.header.SizeCode());
  const int result = pipe->Post(message, timeout);
  deliveredMessages_ += result == 0;
  return result;
}

bool CIOObject::IsTrigger(uint64_t length, void* payload) {
  sTrigger trigger;
  if (length != sizeof(trigger)) {
    return false;
  }
  std::memcpy(&trigger, payload, sizeof(trigger));
  if (trigger.code != sTrigger::kCode) {
    return false;
  }
  trigger.seen = sTrigger::kSeen;
  std::memcpy(payload, &trigger, sizeof(trigger));
  return true;
}

}  // namespace vrm
