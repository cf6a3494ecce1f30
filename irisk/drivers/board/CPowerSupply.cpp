// The power supply's task and its command protocol: the caller-side requests, the pipe, the
// completion semaphores, and the task that runs one command at a time.

#include "irisk/drivers/board/CPowerSupply.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "irisk/drivers/board/CSystemConfigurator.h"
#include "vrm/io/CPipe.h"
#include "vrm/io/vrmMsg.h"
#include "vrm/log/report.h"
#include "vrm/pools/CRTOSObjectPool.h"
#include "vrm/pools/CScopedLock.h"
#include "vrm/pools/CSignalPool.h"
#include "vrm/pools/CTaskPool.h"

namespace irisk {
namespace {

/// The command word: the code below, and the bit that says the sender waits.
constexpr uint32_t kCodeMask = 0x7FFF;
constexpr uint32_t kWaitBit = 0x8000;

/// The special function that the reset and all-rails-on commands end with.
constexpr uint64_t kAfterBringUp = 2780;

/// A power alias names, in its low 12 bits, the channel whose rails serve this one.
constexpr uint32_t kPowerAliasChannel = 0xFFF;

/// What travels in a command message after the command word. Only the two tasks see it.
struct sPowerCommand {
  uint32_t word;
  uint32_t reserved;
  uint64_t first;
  uint64_t second;
  uint8_t completion;  // the index of the sender's completion semaphore
};

sPowerCommand& CommandOf(vrm::vrmMsg& message) {
  static_assert(sizeof(sPowerCommand) <= sizeof message.data);
  return *reinterpret_cast<sPowerCommand*>(message.data);
}

const sPowerCommand& CommandOf(const vrm::vrmMsg& message) {
  return *reinterpret_cast<const sPowerCommand*>(message.data);
}

}  // namespace

CPowerSupply::CPowerSupply(const char* name, vrm::CObject* parent, uint32_t /*deviceId*/)
    : CDeviceDriver(name, parent, uint64_t{kRegisterBase}) {
  for (vrm::Semaphore& semaphore : completions_) {
    semaphore = vrm::SignalAcquire();
  }
  taskReady_ = vrm::SignalAcquire();
  completionFreed_ = vrm::SignalAcquire();
  completionLock_ = vrm::CResourcePool::instance->Acquire();
  VRM_ASSERT(completionLock_ != 0);
  vrm::os::ResourceInit(completionLock_);

  char pipeName[kNameSize];
  std::strncpy(pipeName, "PMUCmdPipe", sizeof pipeName);
  pipe_ = new vrm::CPipe(pipeName, this, kPipeDepth);
  // Any task may send; the power supply is the pipe's one consumer.
  pipe_->AttachFilter(this);
  ResetBookkeeping();
}

CPowerSupply::~CPowerSupply() {
  // Every queued command runs first; then the task goes, before the pipe it waits on.
  if (task_ != 0) {
    WaitHWReady();
    vrm::CTaskPool::instance->Terminate(task_);
    task_ = 0;
  }
  vrm::vrmMsg left;
  while (pipe_->Pend(&left, vrm::kNoWait) == 0) {
  }
  while (!pipe_->TryDetach()) {
    vrm::os::TaskYield();
  }
  delete pipe_;
  pipe_ = nullptr;
  for (vrm::Semaphore semaphore : completions_) {
    vrm::SignalReturn(semaphore);
  }
  vrm::SignalReturn(taskReady_);
  vrm::SignalReturn(completionFreed_);
  vrm::CResourcePool::instance->Return(completionLock_);
  deinit();
  if (instance == this) {
    instance = nullptr;
  }
}

void CPowerSupply::ResetBookkeeping() {
  std::fill(std::begin(powerOnTimeCodes_), std::end(powerOnTimeCodes_), kOff);
  for (auto& channel : railOn_) {
    std::fill(std::begin(channel), std::end(channel), false);
  }
  cameraPowerBitEnable_ = 0;
}

int CPowerSupply::Run() {
  task_ = vrm::CTaskPool::instance->Spawn(
      "PowerSupplyDrvTask", kTaskPriority, kTaskStack,
      [](void* self) { static_cast<CPowerSupply*>(self)->Task(); }, this);
  VRM_ASSERT_TEXT(task_ != 0, "PowerSupplyDrvTask");
  return 0;
}

int CPowerSupply::WaitTaskReady() {
  return vrm::os::SemaphoreWait(taskReady_, vrm::kForever) ? 0 : -1;
}

void CPowerSupply::Task() {
  vrm::os::SemaphoreSignal(taskReady_);
  instance = this;
  for (;;) {
    vrm::vrmMsg message;
    if (pipe_->Pend(&message, vrm::kForever) != 0) {
      continue;
    }
    Dispatch(message);
    const sPowerCommand& command = CommandOf(message);
    if ((command.word & kWaitBit) != 0) {
      VRM_ASSERT(command.completion < kCompletions);
      vrm::os::SemaphoreSignal(completions_[command.completion]);
    }
  }
}

void CPowerSupply::Dispatch(const vrm::vrmMsg& message) {
  const sPowerCommand& command = CommandOf(message);
  const auto first = static_cast<uint32_t>(command.first);
  switch (command.word & kCodeMask) {
    case kCmdInit:
      CmdInit(false);
      break;
    case kCmdReset:
      ResetBookkeeping();
      CmdInit(true);
      SpecialFn(kAfterBringUp, 0, 0, 0);
      break;
    case kCmdTurnOnPower:
      CmdTurnOnPower(first, static_cast<ePowerRail>(command.second));
      break;
    case kCmdTurnOnDevicePower:
      CmdTurnOnDevicePower(first);
      break;
    case kCmdTurnOffPower:
      CmdTurnOffPower(first, static_cast<ePowerRail>(command.second));
      break;
    case kCmdTurnOffDevicePower:
      CmdTurnOffDevicePower(first);
      break;
    case kCmdTurnOnAllRail:
      CmdTurnOnAllRail();
      SpecialFn(kAfterBringUp, 0, 0, 0);
      break;
    case kCmdTurnOffSelRail:
      CmdTurnOffSelRail(first, command.second);
      break;
    case kCmdTurnOffAllRail:
      CmdTurnOffAllRail();
      break;
    default:  // kCmdSync and anything unknown: only the reply
      break;
  }
}

uint32_t CPowerSupply::CompletionClaim() {
  for (;;) {
    {
      vrm::CScopedLock hold(completionLock_);
      const uint32_t free = ~completionsTaken_ & ((1u << kCompletions) - 1);
      if (free != 0) {
        const auto index = static_cast<uint32_t>(std::countr_zero(free));
        completionsTaken_ |= 1u << index;
        // A signal left from an earlier wait that gave up is not this one's.
        vrm::os::SemaphoreClear(completions_[index]);
        return index;
      }
    }
    vrm::os::SemaphoreWait(completionFreed_, vrm::kForever);
  }
}

void CPowerSupply::CompletionRelease(uint32_t index) {
  {
    vrm::CScopedLock hold(completionLock_);
    completionsTaken_ &= ~(1u << index);
  }
  vrm::os::SemaphoreSignal(completionFreed_);
}

int CPowerSupply::Cmd(vrm::vrmMsg* message, int wait) {
  sPowerCommand& command = CommandOf(*message);
  if (wait != -1) {
    return pipe_->Post(message, vrm::kForever);
  }
  command.word |= kWaitBit;
  const uint32_t index = CompletionClaim();
  command.completion = static_cast<uint8_t>(index);
  int result = pipe_->Post(message, vrm::kForever);
  if (result == 0) {
    result = vrm::os::SemaphoreWait(completions_[index], vrm::kForever) ? 0 : -1;
  }
  CompletionRelease(index);
  return result;
}

int CPowerSupply::Request(eCommand code, uint64_t first, uint64_t second, uint8_t sizeCode,
                          bool wait) {
  vrm::vrmMsg message{.header = vrm::sMsgHeader::Make(vrm::eMsgKind::kCommand, 0, sizeCode)};
  std::memset(message.data, 0, sizeof message.data);
  sPowerCommand& command = CommandOf(message);
  command.word = code;
  command.first = first;
  command.second = second;
  return Cmd(&message, wait ? -1 : 0);
}

// The size codes are those the protocol gives; the task reads the arguments whatever they say.
int CPowerSupply::WaitHWReady() { return Request(kCmdSync, 0, 0, 4, true); }

int CPowerSupply::Init() { return Request(kCmdInit, 0, 0, 4, true); }

int CPowerSupply::Reset() {
  Request(kCmdReset, 0, 0, 4, true);
  return 0;
}

bool CPowerSupply::TurnOnPower(uint32_t channel, ePowerRail rail) {
  const connectivity* link = CSystemConfigurator::ConnectivitiesGet(channel);
  if (link != nullptr &&
      (link->powerAlias & connectivity::kPowerAliasMark) == connectivity::kPowerAliasMark) {
    channel = link->powerAlias & kPowerAliasChannel;
  }
  Request(kCmdTurnOnPower, channel, rail, 20, true);
  return true;
}

bool CPowerSupply::TurnOffPower(uint32_t channel, ePowerRail rail) {
  Request(kCmdTurnOffPower, channel, rail, 20, true);
  return true;
}

bool CPowerSupply::TurnOnDevicePower(uint32_t bitfield) {
  Request(kCmdTurnOnDevicePower, bitfield, 0, 8, false);
  return true;
}

bool CPowerSupply::TurnOffDevicePower(uint32_t bitfield) {
  Request(kCmdTurnOffDevicePower, bitfield, 0, 8, false);
  return true;
}

int CPowerSupply::TurnOnAllRail() { return Request(kCmdTurnOnAllRail, 0, 0, 4, false); }

int CPowerSupply::TurnOffSelRail(uint32_t mask, uint64_t count) {
  return Request(kCmdTurnOffSelRail, mask, count, 4, true);
}

int CPowerSupply::TurnOffAllRail() { return Request(kCmdTurnOffAllRail, 0, 0, 4, true); }

bool CPowerSupply::TurnOnRailTemporarily(bool* wasOn, uint32_t channel, ePowerRail rail) {
  *wasOn = IsPowerOn(channel, rail);
  return *wasOn ? true : TurnOnPower(channel, rail);
}

bool CPowerSupply::RestoreTemporaryRailState(bool wasOn, uint32_t channel, ePowerRail rail) {
  if (!wasOn) {
    TurnOffPower(channel, rail);
  }
  return true;
}

}  // namespace irisk
