#include "vrm/channel/CChannelManager.h"

#include <algorithm>
#include <limits>

#include "arch/cpu.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/hw/CISRManager.h"
#include "vrm/hw/CTimerManager.h"
#include "vrm/pools/CSignalPool.h"
#include "vrm/pools/CTaskPool.h"

namespace vrm {
namespace {

eIOPChannelMode ModeOf(CChannelManagerType type) {
  switch (type) {
    case kChannelTerminal:
      return kIOPModeOneWaySender;
    case kChannelTargetToHost:
      return kIOPModeInitiator;
    default:
      return kIOPModeResponder;
  }
}

}  // namespace

CChannelManager::CChannelManager(const char* name, CObject* parent, uint32_t maxChannels)
    : CObject(name, parent), channels_(maxChannels) {
  const bool granted = CSignalPool::instance->Acquire();
  VRM_ASSERT(granted);
}

CChannelManager::~CChannelManager() {
  TaskEnd();
  CSignalPool::instance->Return();
  for (const sChannel& channel : channels_) {
    if (channel.ring != nullptr) {
      IOProcessorChannelDelete(channel.ring);
    }
  }
}

sIOProcessorChannel* CChannelManager::Init(uint64_t index, const char* name,
                                           CChannelManagerType type, vrmIOPMessageEntry* slots,
                                           uint32_t slotCount) {
  sChannel& channel = channels_[index];
  channel = {.slotCount = slotCount,
             .type = type,
             .ring = IOProcessorChannelCreate(ModeOf(type), slots, slotCount, Notify, this)};
  TextCopy(channel.name, sizeof(channel.name), name);
  return channel.ring;
}

// Listeners.

sIOProcessorChannel* CChannelManager::RegisterByIndex(uint64_t index, Listener listener,
                                                      void* argument, int64_t userSignal) {
  if (index >= channels_.size()) {
    return nullptr;
  }
  sChannel& channel = channels_[index];
  {
    // The task must never see a listener without its argument.
    arch::IrqMask mask;
    if (channel.ring == nullptr || channel.claimed) {
      return nullptr;
    }
    channel.claimed = true;
    channel.listener = listener;
    channel.argument = argument;
    channel.userSignal = userSignal;
  }
  channel.CallIfPending();
  return channel.ring;
}

void CChannelManager::Unregister(sIOProcessorChannel* ring) {
  arch::IrqMask mask;
  for (sChannel& channel : channels_) {
    if (channel.ring == ring) {
      channel.claimed = false;
      channel.listener = nullptr;
      channel.argument = nullptr;
      channel.userSignal = 0;
    }
  }
}

uint64_t CChannelManager::Size(uint64_t index) const {
  return index < channels_.size() ? channels_[index].slotCount : 0;
}

void CChannelManager::sChannel::CallIfPending() const {
  // A more urgent task may give up the claim at any moment.
  const Listener callback = listener;
  void* const callbackArgument = argument;
  if (callback != nullptr && IOProcessorChannelMessageAvailable(ring) != 0) {
    callback(callbackArgument);
  }
}

// The task.

void CChannelManager::Spawn(int priority, int interrupt) {
  interrupt_ = interrupt;
  task_ = CTaskPool::instance->SpawnMethod<&CChannelManager::Run>(this, priority, kStackSize);
  die_.Wait();
  startGate_.Signal();
}

void CChannelManager::TaskEnd() {
  if (task_ != 0) {
    die_.Signal();
    CTaskPool::instance->WaitTillDie(task_);
    task_ = 0;
  }
}

void CChannelManager::Run() {
  const int handle =
      interrupt_ == kNoInterrupt ? 0 : CISRManager::instance->Register(interrupt_, Signal, this);
  die_.Signal();
  startGate_.Wait();

  Serve();

  DoorBellCadenceSet(0);
  if (handle != 0) {
    CISRManager::instance->Unregister(handle);
  }
}

void CChannelManager::Serve() {
  const Semaphore waitList[] = {signal_, die_, coalesce_, 0};
  for (Semaphore fired; (fired = os::SemaphoreWaitAny(waitList)) != die_;) {
    if (fired == signal_) {
      for (const sChannel& channel : channels_) {
        channel.CallIfPending();
      }
    } else if (doorBell_ != nullptr) {
      DoorBellCoalesce();
    }
  }
}

// The peer's doorbell.

void CChannelManager::Start() {
  if (interrupt_ != kNoInterrupt) {
    CISRManager::instance->Unmask(interrupt_);
  }
}

void CChannelManager::Stop() {
  if (interrupt_ != kNoInterrupt) {
    CISRManager::instance->Mask(interrupt_);
  }
}

int CChannelManager::Signal(void* manager) {
  auto* self = static_cast<CChannelManager*>(manager);
  self->SignalManage();
  self->Wake();
  return 1;
}

// Our doorbell.

void CChannelManager::DoorBellSet(IOPNotifyFn function, void* argument) {
  arch::IrqMask mask;
  doorBell_ = function;
  doorBellArgument_ = argument;
}

void CChannelManager::DoorBellUnthrottle() {
  DoorBellSet([](void* self) { static_cast<CChannelManager*>(self)->DoorBellRingNow(); }, this);
}

void CChannelManager::Notify(void* manager) {
  const auto* self = static_cast<CChannelManager*>(manager);
  if (self->doorBell_ != nullptr) {
    self->doorBell_(self->doorBellArgument_);
  }
}

void CChannelManager::DoorBellCadenceSet(uint32_t cadenceUs) {
  if (cadenceUs != 0) {
    cadenceUs = std::max(cadenceUs, kShortestCadenceUs);
  }
  if (cadenceUs == cadenceUs_) {
    return;
  }
  if (cadenceTimer_ != nullptr) {
    cadenceTimer_->Stop();
  }
  CTimerManager* timer = cadenceUs != 0 ? CEnvironment::instance->GeneralTimerGet(0) : nullptr;
  const uint64_t periodNs = uint64_t{cadenceUs} * 1000;
  const bool running =
      timer != nullptr && periodNs <= std::numeric_limits<uint32_t>::max() &&
      timer->Start(periodNs, CTimerManager::kUntilStopped, TimerISRCallBack, this) == 0;
  cadenceTimer_ = running ? timer : nullptr;
  cadenceUs_ = running ? cadenceUs : 0;
  if (!running) {
    DoorBellCoalesce();  // no period will come to release what was held back
  }
}

void CChannelManager::TimerISRCallBack(uint64_t /*iteration*/, void* manager) {
  static_cast<CChannelManager*>(manager)->coalesce_.Signal();
}

void CChannelManager::Info() const {
  CObject::Info();
  InfoPrint("  Max channels = %d\n", static_cast<int>(channels_.size()));
  InfoPrint("  Thread priority = %d\n", task_ != 0 ? CTaskPool::instance->PriorityGet(task_) : 0);
  InfoPrint("  Signal semaphore = %#x\n", static_cast<unsigned>(signal_));
  InfoPrint("  Die request semaphore = %#x\n", static_cast<unsigned>(die_));
  InfoPrint("  Doorbell cadence = %d us\n", cadenceUs_);
  for (unsigned index = 0; index < channels_.size(); ++index) {
    const sChannel& channel = channels_[index];
    uint32_t sent = 0, received = 0;
    int32_t consumer = -1, producer = -1;
    if (channel.ring != nullptr) {
      IOProcessorChannelStats(channel.ring, &sent, &received, &consumer, &producer);
    }
    InfoPrint("  [%04x]: %s %s\n", index, channel.name,
              channel.type == kChannelTerminal ? "[UNIDIRECTIONAL]" : "");
    InfoPrint("    IOP ch = %p, slots = %d, user_signal = %d\n", channel.ring,
              static_cast<int>(channel.slotCount), static_cast<int>(channel.userSignal));
    InfoPrint("    tx = %ld [out = %d]\n", long{sent}, producer);
    InfoPrint("    rx = %ld [in = %d]\n", long{received}, consumer);
  }
}

}  // namespace vrm
