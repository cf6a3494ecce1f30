// Sending commands to an I/O object, and applying them in its task.
//
// A sender that waits without limit lends its own record. Any other may be gone before the task is
// done, so the task gets a copy, which goes back to the spares when its last holder lets go.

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
  return os::MailboxSend(objects_->mailbox, &command->link, reply, timeout) ? 0 : -1;
}

int CIOObject::SendCopy(sCIOObjectCmd* command, int timeout) {
  sCIOObjectCmd* copy = CopyAcquire();
  if (copy == nullptr) {
    return -1;
  }
  *copy = *command;
  copy->senderWaits = timeout != kNoWait;
  copy->holders = 2;  // this call and the task
  const bool done = os::MailboxSend(objects_->mailbox, &copy->link, objects_->reply, timeout);
  if (done && copy->senderWaits) {
    std::ranges::copy(copy->arguments, command->arguments);
  } else if (!done && !os::MailboxHolds(&copy->link)) {
    CopyRelease(copy);
  }
  CopyRelease(copy);
  return done ? 0 : -1;
}

sCIOObjectCmd* CIOObject::CopyAcquire() {
  if (arch::IrqMask mask; spareCopies_ != nullptr) {
    return std::exchange(spareCopies_, spareCopies_->next);
  }
  return new sCIOObjectCmd;
}

void CIOObject::CopyRelease(sCIOObjectCmd* copy) {
  arch::IrqMask mask;
  if (--copy->holders == 0) {
    copy->next = std::exchange(spareCopies_, copy);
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
  commandLog_[counters_.commandsReceived++ % kCommandLogSize] = command->type;
  // A handler that acknowledges early may still read a copy's arguments afterwards.
  const bool isCopy = command->holders != 0;
  if (arch::IrqMask mask; isCopy) {
    ++command->holders;
  }
  current_ = command;
  CmdApply(*command);
  // Counted first: the sender may look as soon as it is released.
  ++counters_.commandsProcessed;
  busy_ = false;
  if (deferred_ == nullptr) {
    CmdAcknowledge();
  }
  CurrentAcknowledge();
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
      CIOObject::CmdAcknowledge();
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
      StopApply();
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

void CIOObject::StopApply() {
  if (!std::exchange(stopped_, true)) {
    Stopped();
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

void CIOObject::CmdDeferringRequest() {
  if (current_ != nullptr && current_->senderWaits) {
    current_->next = deferred_;
    deferred_ = std::exchange(current_, nullptr);
  }
}

void CIOObject::CmdAcknowledge() {
  stopPending_ = false;
  for (sCIOObjectCmd* command = std::exchange(deferred_, nullptr); command != nullptr;) {
    Acknowledge(std::exchange(command, command->next));
  }
  CurrentAcknowledge();
}

void CIOObject::CurrentAcknowledge() {
  if (current_ != nullptr) {
    Acknowledge(std::exchange(current_, nullptr));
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
