// Sending commands to an I/O object, and applying them in its task.
//
// A sender that waits without limit lends its own record. Any other may be gone before the task is
// done, so the task gets a copy on the heap, which is freed when its last holder lets go: an object
// that is commanded now and then keeps nothing between its commands.
//
// A deferred command waits in a list, oldest first, until its handle is acknowledged. A handle
// names the record and the command's serial number, and is looked up in the list, so that one that
// is stale can neither touch a record that has gone nor release a later command in the same one.

#include <algorithm>

#include "arch/cpu.h"
#include "vrm/io/CIOObject.h"
#include "vrm/pools/CTaskPool.h"

namespace vrm {
namespace {

constexpr unsigned kCommandMailboxCode = 7;  // how the empty-reception warning names the mailbox

const char* TaskLabel(Task task) {
  const char* label = CTaskPool::instance->AbsoluteLabelGet(task);
  return label != nullptr ? label : "(null)";
}

}  // namespace

int CIOObject::CmdSend(int32_t type, int timeout) {
  sCIOObjectCmd command = sCIOObjectCmd::Make(type, nullptr, 0, commandsIssued_++);
  return Cmd(&command, timeout);
}

int CIOObject::Cmd(sCIOObjectCmd* command, int timeout) {
  SenderCheck();
  if (os::InInterrupt()) {
    return Send(command, 0, kNoWait);
  }
  return timeout < 0 ? Send(command, objects_->reply, kForever) : SendCopy(command, timeout);
}

int CIOObject::Cmd(sCIOObjectCmd* command, Semaphore reply) {
  SenderCheck();
  return Send(command, reply, kForever);
}

void CIOObject::SenderCheck() {
  VRM_ASSERT_TEXT(task_ != 0, "task != (TASK)0");
  if (os::InInterrupt()) {
    return;
  }
  const Task sender = os::TaskCurrent();
  if (!std::exchange(senderKnown_, true)) {
    firstSender_ = sender;
  } else if (sender != firstSender_ && std::exchange(secondSenderWarning_, false)) {
    CLogger::Print(
        "\033[31m\">>>>>>> Tasks sending cmd to CIOObject %s task1 name %s task2 name %s\""
        "\033[39m\n",
        Name(), TaskLabel(firstSender_), TaskLabel(sender));
  }
}

int CIOObject::Send(sCIOObjectCmd* command, Semaphore reply, int timeout) {
  command->senderWaits = timeout != kNoWait;
  command->holders = 0;
  command->status = 0;
  if (!os::MailboxSend(objects_->mailbox, &command->link, reply, timeout)) {
    return -1;
  }
  // A record that nobody waits for is the task's until it has been processed.
  return timeout != kNoWait ? command->status : 0;
}

int CIOObject::SendCopy(sCIOObjectCmd* command, int timeout) {
  auto* copy = new sCIOObjectCmd;
  if (copy == nullptr) {
    return -1;
  }
  *copy = *command;
  copy->senderWaits = timeout != kNoWait;
  copy->holders = 2;  // this call and the task
  copy->status = 0;
  const bool done = os::MailboxSend(objects_->mailbox, &copy->link, objects_->reply, timeout);
  int result = done ? 0 : -1;
  if (done && copy->senderWaits) {
    std::ranges::copy(copy->arguments, command->arguments);
    result = copy->status;
  } else if (!done && !os::MailboxHolds(&copy->link)) {
    CopyRelease(copy);
  }
  CopyRelease(copy);
  return result;
}

void CIOObject::CopyRelease(sCIOObjectCmd* copy) {
  bool last = false;
  {
    arch::IrqMask mask;
    last = --copy->holders == 0;
  }
  // Its holders are tasks, and the heap is not taken with interrupts masked.
  if (last) {
    delete copy;
  }
}

void CIOObject::MailboxProcess() {
  busy_ = true;
  auto* command = reinterpret_cast<sCIOObjectCmd*>(os::MailboxReceive(objects_->mailbox));
  if (command == nullptr) {
    ++counters_.emptyReceptions;
    VRM_WARNING("name %s got empty cmd %lld/%lld from cmdMbox 0x%x", Name(),
                static_cast<long long>(counters_.emptyReceptions),
                static_cast<long long>(counters_.commandsReceived), kCommandMailboxCode);
    busy_ = false;
    return;
  }
  command->serial = counters_.commandsReceived++;
  commandLog_[command->serial % kCommandLogSize] = command->type;
  lastReceived_ = {command, command->serial};
  // A handler that acknowledges early may still read a copy's arguments afterwards.
  const bool isCopy = command->holders != 0;
  if (arch::IrqMask mask; isCopy) {
    ++command->holders;
  }
  current_ = command;
  currentDeferred_ = false;
  CmdApply(*command);
  // Counted first: the sender may look as soon as it is released.
  ++counters_.commandsProcessed;
  busy_ = false;
  if (!currentDeferred_) {
    CurrentAcknowledge();
  }
  current_ = nullptr;
  if (isCopy) {
    CopyRelease(command);
  }
}

void CIOObject::CmdApply(sCIOObjectCmd& command) {
  const auto [index, object] = command.Arguments<sBinding>();
  switch (command.type) {
    case kCmdTaskDie:
      for (uint64_t input = 0; input < inputs_.size(); ++input) {
        Sources(input, nullptr);
      }
      DeferredRelease(command.serial, -1);
      CurrentAcknowledge();
      running_ = false;
      break;
    case kCmdTearDown:
      TearDownExecute();
      break;
    case kCmdSetup:
      SetupExecute();
      break;
    case kCmdStart:
      if (std::exchange(stopped_, false)) {
        Started();
      }
      break;
    case kCmdStop:
      StopApply(command.serial);
      break;
    case kCmdBindInput:
      Sources(index, static_cast<CPipe*>(object));
      break;
    case kCmdBindBufferPool:
      BufferPool(index, static_cast<CBufferPool*>(object));
      break;
    case kCmdBindOutput:
      Consumers(index, static_cast<CPipe*>(object));
      break;
    case kCmdChannelStart:
    case kCmdChannelStop:
      ChannelSwitch(command.Arguments<sChannelRange>(), command.type == kCmdChannelStart);
      break;
    default:
      CmdProcessor(command.type, command.ArgumentLength(),
                   command.senderWaits ? sCIOObjectCmd::kArgumentRoom : 0, command.arguments);
  }
}

void CIOObject::StopApply(uint64_t serial) {
  if (!std::exchange(stopped_, true)) {
    Stopped();
    // A stopped object takes no more signals, which is what these wait for; those that Stopped()
    // has deferred still get them until they are acknowledged.
    DeferredRelease(serial, -1);
    stopPending_ = deferred_ != nullptr;
  }
}

void CIOObject::ChannelSwitch(const sChannelRange& range, bool started) {
  channelStarted_[range.channel] = started;
  for (uint64_t i = 0; i < range.inputCount; ++i) {
    inputs_[range.firstInput + i].enabled = started;
  }
  if (started) {
    ChannelStarted(range.channel);
  } else {
    ChannelStopped(range.channel);
  }
}

sDeferredCmd CIOObject::CmdDeferringRequest() {
  if (current_ == nullptr || !current_->senderWaits) {
    return {};
  }
  if (!std::exchange(currentDeferred_, true)) {
    current_->next = nullptr;
    sCIOObjectCmd** tail = &deferred_;
    while (*tail != nullptr) {
      tail = &(*tail)->next;
    }
    *tail = current_;
  }
  return {current_, current_->serial};
}

void CIOObject::CmdAcknowledge(const sDeferredCmd& handle, int status) {
  // Only the list is read: the record of a handle that has been acknowledged may be gone.
  sCIOObjectCmd** link = &deferred_;
  while (*link != nullptr && (*link != handle.command || (*link)->serial != handle.serial)) {
    link = &(*link)->next;
  }
  sCIOObjectCmd* command = *link;
  if (command == nullptr) {
    return;
  }
  *link = command->next;
  stopPending_ = stopPending_ && deferred_ != nullptr;
  if (command == current_) {
    current_ = nullptr;
  }
  command->status = status;
  Acknowledge(command);
}

void CIOObject::CmdAcknowledge() {
  if (current_ != nullptr && !currentDeferred_) {
    CurrentAcknowledge();
  } else {
    CmdAcknowledge(lastReceived_);
  }
}

void CIOObject::CurrentAcknowledge() {
  if (current_ != nullptr) {
    Acknowledge(std::exchange(current_, nullptr));
  }
}

void CIOObject::DeferredRelease(uint64_t serial, int status) {
  sCIOObjectCmd* command = deferred_;
  while (command != nullptr && command->serial < serial) {
    sCIOObjectCmd* next = command->next;
    CmdAcknowledge({command, command->serial}, status);
    command = next;
  }
}

void CIOObject::Acknowledge(sCIOObjectCmd* command) {
  const bool isCopy = command->holders != 0;  // a sender's own record is gone once it is released
  if (command->senderWaits) {
    os::MailboxAcknowledge(&command->link);
  }
  if (isCopy) {
    CopyRelease(command);
  }
}

}  // namespace vrm
