// The main machine (power-on, start, stop, reset, power-off) and the streams' machines, with their
// actions. A stream's machine has that stream's slot as its context.

#include <algorithm>

#include "irisk/bases/controller_trace.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/controller/CDSControllerBase.h"
#include "irisk/controller/CDualStreamControllerBase.h"
#include "irisk/controller/command_string.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "vrm/buffers/CBufferPoolDynamicManagerSynch.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

using Base = CDualStreamControllerBase;
using vrm::FSMBegin;
using vrm::FSMEnd;
using vrm::FSMState;
using vrm::FSMTransition;

constexpr int kEventQueue = 32;
constexpr int kMachineDebugLevel = 10;
constexpr uint32_t kPoolsPerStream = 32;
constexpr int kPoolManagerPriorityBelow = 16;
constexpr int kProductPriorityBelow = 11;

}  // namespace

// The actions are members; the tables reach them through these.
struct sControllerActions {
  template <int (Base::*kMethod)()>
  static int Main(void* controller) {
    return (static_cast<Base*>(controller)->*kMethod)();
  }
};

namespace {

#define MAIN_ACTION(method) &sControllerActions::Main<&Base::method>

}  // namespace

void CDualStreamControllerBase::MachineCreate(sDSStreamSlot* slot) {
  static constexpr vrm::sCFSMElem kMain[] = {
      FSMBegin("fsmMain"),
      FSMState(kMainOff, "off"),
      FSMTransition(kMainPowerOn, "power on", kMainReady, "ready", MAIN_ACTION(PowerOnEvent)),
      FSMState(kMainReady, "ready"),
      FSMTransition(kMainReset, "reset", kMainReady, "ready", MAIN_ACTION(ResetEvent)),
      FSMTransition(kMainStop, "stop", kMainReady, "ready"),
      FSMTransition(kMainStart, "start", kMainStarted, "started", MAIN_ACTION(StartEvent)),
      FSMTransition(kMainPowerOff, "power off", kMainOff, "off", MAIN_ACTION(PowerOffEvent)),
      FSMState(kMainReadySpare, "ready (spare)"),
      FSMTransition(kMainReset, "reset", kMainReady, "ready", MAIN_ACTION(ResetEvent)),
      FSMTransition(kMainStop, "stop", kMainReadySpare, "ready (spare)"),
      FSMTransition(kMainStart, "start", kMainStarted, "started", MAIN_ACTION(StartEvent)),
      FSMTransition(kMainPowerOff, "power off", kMainOff, "off", MAIN_ACTION(PowerOffEvent)),
      FSMState(kMainStarted, "started"),
      FSMTransition(kMainStart, "start", kMainStarted, "started", MAIN_ACTION(StartEvent)),
      FSMTransition(kMainStop, "stop", kMainStarted, "started", MAIN_ACTION(StopEvent)),
      FSMTransition(kMainPowerOff, "power off", kMainOff, "off", MAIN_ACTION(ForcePowerOffEvent)),
      FSMEnd(),
  };
  static constexpr vrm::sCFSMElem kChannel[] = {
      FSMBegin("fsmChannel"),
      FSMState(kChannelIdle, "idle"),
      FSMTransition(kChannelSetupCommand, "set-up command", kChannelIdle, "idle", ChannelCmd),
      FSMTransition(kChannelCommand, "command", kChannelIdle, "idle", ChannelCmdInvalid),
      FSMTransition(kChannelStop, "stop", kChannelIdle, "idle"),
      FSMTransition(kChannelSetupEvent, "set up", kChannelSetUp, "set up", ChannelSetup),
      FSMState(kChannelSetUp, "set up"),
      FSMTransition(kChannelReset, "reset", kChannelSetUp, "set up", ChannelReset),
      FSMTransition(kChannelSetupCommand, "set-up command", kChannelConfigured, "configured",
                    ChannelCmd),
      FSMTransition(kChannelCommand, "command", kChannelConfigured, "configured", ChannelCmd),
      FSMTransition(kChannelStop, "stop", kChannelSetUp, "set up"),
      FSMTransition(kChannelStart, "start", kChannelStreaming, "streaming", ChannelStartAction),
      FSMTransition(kChannelTearDownEvent, "tear down", kChannelIdle, "idle", ChannelTearDown),
      FSMState(kChannelConfigured, "configured"),
      FSMTransition(kChannelReset, "reset", kChannelSetUp, "set up", ChannelReset),
      FSMTransition(kChannelSetupCommand, "set-up command", kChannelConfigured, "configured",
                    ChannelCmd),
      FSMTransition(kChannelCommand, "command", kChannelConfigured, "configured", ChannelCmd),
      FSMTransition(kChannelStop, "stop", kChannelConfigured, "configured"),
      FSMTransition(kChannelStart, "start", kChannelStreaming, "streaming", ChannelStartAction),
      FSMTransition(kChannelTearDownEvent, "tear down", kChannelIdle, "idle", ChannelTearDown),
      FSMState(kChannelStandby, "standby"),
      FSMTransition(kChannelStop, "stop", kChannelConfigured, "configured", ChannelStopAction),
      FSMTransition(kChannelStart, "start", kChannelStreaming, "streaming", ChannelStartAction),
      FSMTransition(kChannelSetupCommand, "set-up command", kChannelStandby, "standby", ChannelCmd),
      FSMTransition(kChannelCommand, "command", kChannelStandby, "standby", ChannelCmd),
      FSMState(kChannelStreaming, "streaming"),
      FSMTransition(kChannelStart, "start", kChannelStreaming, "streaming"),
      FSMTransition(kChannelSetupCommand, "set-up command", kChannelStreaming, "streaming",
                    ChannelCmd),
      FSMTransition(kChannelCommand, "command", kChannelStreaming, "streaming", ChannelCmd),
      FSMTransition(kChannelStandbyEnter, "standby", kChannelStandby, "standby",
                    ChannelStandbyAction),
      FSMTransition(kChannelStop, "stop", kChannelConfigured, "configured", ChannelStopAction),
      FSMEnd(),
  };

  char buffer[32];
  if (slot == nullptr) {
    fsmMain_ = vrm::CFSM::instance->Create(kMain, NameAppend(buffer, "FSM"), this, kMainOff,
                                           kEventQueue, kMachineDebugLevel);
    VRM_ASSERT(fsmMain_ != nullptr);
    return;
  }
  slot->fsmChannel =
      vrm::CFSM::instance->Create(kChannel, NameAppend(buffer, "FSMCh", slot->index), slot,
                                  kChannelIdle, kEventQueue, kMachineDebugLevel);
  VRM_ASSERT(slot->fsmChannel != nullptr);
}

void CDualStreamControllerBase::MachinesDelete() {
  for (sDSStreamSlot& slot : slots_) {
    vrm::CFSM::instance->Delete(slot.fsmChannel);
  }
  vrm::CFSM::instance->Delete(fsmMain_);
}

// The main machine.

int CDualStreamControllerBase::PowerOnEvent() {
  TraceEventMark(eControllerTraceEvent::kPowerOnStart);
  Print("[%s] POWERON (this=%p)\n", Name(), static_cast<void*>(this));
  char buffer[32];
  poolManager_ = new vrm::CBufferPoolDynamicManagerSynch(
      NameAppend(buffer, "PoolMan"), this, Priority() - kPoolManagerPriorityBelow, bufH2T_,
      bufH2TIndex_, bufT2H_, bufT2HIndex_, kPoolsPerStream * streamCount_, flagB_);
  TraceEventMark(eControllerTraceEvent::kPoolManagerCreated);

  productController_ = ControllerCreate("MSC", Priority() - kProductPriorityBelow, poolManager_,
                                        sharedCached_, streamCount_);
  if (productController_ != nullptr) {
    poolManager_->InstallCallback(CDSControllerBase::BuffersToHost, productController_);
  }
  for (sDSStreamSlot& slot : slots_) {
    slot.productController = productController_;
  }

  RailsOfUnmappedStreamsOff();
  Print("[%s] CTRL READY\n", Name());
  TraceEventMark(eControllerTraceEvent::kControllerReady);
  vrm::CLogger::Log("[%s] CTRL READY\n", Name());
  return 0;
}

// A stream that the board's channel mapping leaves out has its rails turned off, unless device
// discovery is skipped.
void CDualStreamControllerBase::RailsOfUnmappedStreamsOff() const {
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  if (CPowerSupply::instance == nullptr || configurator == nullptr ||
      configurator->CheckSkipDeviceDiscovery() != 0) {
    return;
  }
  uint32_t mapped = 0;
  for (uint64_t k = 0; k < CSystemConfigurator::totVCs; ++k) {
    mapped |= 1u << (CSystemConfigurator::vcList[k].VC & 31);
  }
  CPowerSupply::instance->TurnOffSelRail(~(mapped | (~0u << streamCount_)), streamCount_);
}

// The reset answers what it did, so that the host is told of a failed reset, not a plain 0.
int CDualStreamControllerBase::ResetEvent() {
  return productController_ != nullptr ? productController_->Reset() : -1;
}

int CDualStreamControllerBase::StartEvent() {
  if (productController_ == nullptr) {
    VRM_ERROR("[%s] no channel controller: nothing to start\n", Name());
    return -1;
  }
  // The set-up runs once until a stop tears it down, whether or not the streams found sensors.
  const bool first = !setUp_ && requestedMask_ != 0;
  bool present[kMaxTargets] = {};
  int result = 0;
  for (uint32_t i = 0; i < streamCount_; ++i) {
    present[i] = productController_->GetSensorInfo(i);
    if ((requestedMask_ >> i & 1) != 0) {
      productController_->FlowChannelOp(i);
      TraceEventMark(eControllerTraceEvent::kImageFlowHardwareStarted);
    }
  }
  if (first) {
    setUp_ = true;
    result = productController_->Setup(requestedMask_);
  }
  for (uint32_t i = 0; i < streamCount_; ++i) {
    if ((requestedMask_ >> i & 1) == 0) {
      continue;
    }
    if (present[i]) {
      vrm::CFSM::PostCallback(slots_[i].fsmChannel, kChannelSetupEvent);
      startedMask_ |= 1u << i;
    } else {
      VRM_WARNING("\33[31m\"ch[%u] sensor not available\"\33[39m", i);
    }
  }
  if (!first) {
    return 0;
  }
  // The first failure is the answer: a set-up that failed is not hidden by a start that worked.
  const int started = productController_->Start();
  const int answer = result != 0 ? result : started;
  if (answer != 0) {
    // A failed start leaves the main machine where it was, and from ready no stop would reach
    // what it built; so it is taken back here, and the next start builds it again.
    StopEvent();
  }
  return answer;
}

int CDualStreamControllerBase::StopEvent() {
  for (uint32_t i = 0; i < streamCount_ && startedMask_ != 0; ++i) {
    if ((requestedMask_ >> i & 1) == 0) {
      continue;
    }
    if (vrm::CFSM::Get(slots_[i].fsmChannel) == kChannelStreaming) {
      vrm::CFSM::PostCallback(slots_[i].fsmChannel, kChannelStop);
    }
    startedMask_ &= ~(1u << i);
  }
  // Once no stream is started the start's set-up is undone, also when no stream it named had a
  // sensor and none was started: each start's back end has its stop.
  const bool allStopped = setUp_ && startedMask_ == 0;
  if (allStopped && productController_ != nullptr) {
    productController_->Stop();
  }
  int result = 0;
  for (uint32_t i = 0; i < streamCount_; ++i) {
    if ((requestedMask_ >> i & 1) != 0) {
      result = vrm::CFSM::PostCallback(slots_[i].fsmChannel, kChannelTearDownEvent);
    }
  }
  if (allStopped && productController_ != nullptr) {
    setUp_ = false;
    return productController_->TearDown(requestedMask_);
  }
  return result;
}

void CDualStreamControllerBase::ProductDelete() {
  ControllerDelete(productController_);
  productController_ = nullptr;
  for (sDSStreamSlot& slot : slots_) {
    slot.productController = nullptr;
  }
  delete poolManager_;
  poolManager_ = nullptr;
}

int CDualStreamControllerBase::PowerOffEvent() {
  ProductDelete();
  return 0;
}

int CDualStreamControllerBase::ForcePowerOffEvent() {
  const int result = StopEvent();
  ProductDelete();
  return result;
}

// The streams' machines.

int CDualStreamControllerBase::ChannelCommandRun() {
  auto* message = reinterpret_cast<sCIspCmdChHeader*>(current_.message);
  Print("[%s: %.6f] CH = %x CMD = %#04x [%s]\n", Name(),
        static_cast<double>(IspTimeCodeGet()) / std::max(IspTimestampFrequency(), 1u),
        message->channel, current_.id, CommandString(*this, current_.id));
  if (productController_ == nullptr) {
    return -1;
  }
  return productController_->ChannelCommand(current_.message, current_.length, &current_.replyRoom,
                                            &current_.status, false);
}

int CDualStreamControllerBase::ChannelCmd(void* context) {
  return static_cast<sDSStreamSlot*>(context)->owner->ChannelCommandRun();
}

int CDualStreamControllerBase::ChannelCmdInvalid(void* context) {
  const Base* self = static_cast<sDSStreamSlot*>(context)->owner;
  const auto* message = reinterpret_cast<const sCIspCmdChHeader*>(self->current_.message);
  self->Print("CH = %x NOT READY, CMD = %#04x [%s]\n", message->channel, self->current_.id,
              CommandString(*self, self->current_.id));
  return -1;
}

int CDualStreamControllerBase::ChannelSetup(void* context) {
  const sDSStreamSlot& slot = *static_cast<sDSStreamSlot*>(context);
  if (slot.productController == nullptr) {
    return -1;
  }
  const int result = slot.productController->ChannelSetup(slot.index);
  slot.productController->NotificationPipeInstall(slot.index, slot.notificationPipe);
  return result;
}

int CDualStreamControllerBase::ChannelReset(void* context) {
  const sDSStreamSlot& slot = *static_cast<sDSStreamSlot*>(context);
  return slot.productController != nullptr ? slot.productController->ChannelReset(slot.index, 0)
                                           : -1;
}

int CDualStreamControllerBase::ChannelStartAction(void* context) {
  const sDSStreamSlot& slot = *static_cast<sDSStreamSlot*>(context);
  return slot.productController != nullptr ? slot.productController->ChannelStart(slot.index) : -1;
}

int CDualStreamControllerBase::ChannelTearDown(void* context) {
  const sDSStreamSlot& slot = *static_cast<sDSStreamSlot*>(context);
  if (slot.productController == nullptr) {
    return -1;
  }
  const int result = slot.productController->ChannelTearDown(slot.index);
  slot.productController->NotificationPipeInstall(slot.index, nullptr);
  return result;
}

int CDualStreamControllerBase::ChannelStopAction(void* context) {
  const sDSStreamSlot& slot = *static_cast<sDSStreamSlot*>(context);
  return slot.productController != nullptr ? slot.productController->ChannelStop(slot.index, false)
                                           : -1;
}

int CDualStreamControllerBase::ChannelStandbyAction(void* context) {
  const sDSStreamSlot& slot = *static_cast<sDSStreamSlot*>(context);
  return slot.productController != nullptr ? slot.productController->ChannelStop(slot.index, true)
                                           : -1;
}

}  // namespace irisk
