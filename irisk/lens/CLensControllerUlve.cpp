// The lens controller's task side: its semaphores and the task, the 1 kHz servo timer and its
// time stamps, the frame-sync interrupts, the channels' start and stop, the signals, and the
// tear-down. Frames and motion at the pins are in CLensControllerUlveFrames.cpp, the commands in
// CLensControllerUlveCommands.cpp.
//
// Interrupt handlers only stamp, count and signal; everything else runs on the lens task, one
// event at a time, so the drivers need no lock against one another.

#include <cstdio>
#include <utility>

#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/frontend/CConfigDrv.h"
#include "irisk/drivers/frontend/CISPTimer.h"
#include "irisk/drivers/lens/CLensCtrlAfDrv.h"
#include "irisk/drivers/lens/CLensCtrlDrv.h"
#include "irisk/lens/CLensController.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CSignalPool.h"

namespace irisk {

namespace {

constexpr uint32_t kFlagRvSync = 0x4;
constexpr uint32_t kFlagFvSync = 0x8;
constexpr uint64_t kNanosecondsPerSecond = 1'000'000'000;
constexpr uint32_t kVoltageTicks = 5;  // the supply is worked out every fifth servo tick

}  // namespace

CLensControllerUlve::~CLensControllerUlve() {
  // No handler may run while the controller is taken apart.
  CmdTaskDie();
  // The timer is the configurator's: when the configurator went first, so did its timers.
  if (timer_ != nullptr && CSystemConfigurator::instance != nullptr) {
    timer_->Stop();
    CSystemConfigurator::instance->ISPTimerReturn(std::exchange(timer_, nullptr));
  }
}

void CLensControllerUlve::Initialization(vrm::Semaphore* list, uint64_t /*ignored*/,
                                         uint64_t base) {
  debugLevel_ = 0;
  tickCounter_ = 0;
  timer_ = CSystemConfigurator::instance != nullptr ? CSystemConfigurator::instance->ISPTimerGet()
                                                    : nullptr;
  vrm::Semaphore* waits = list != nullptr ? list : waitList_;
  if (list == nullptr) {
    base = 0;
  }
  for (uint64_t channel = 0; channel < kChannels; ++channel) {
    lensCtrlDrv_[channel] = nullptr;
    afDrv_[channel] = nullptr;
    started_[channel] = 0;
    apsMotionProcessing_[channel] = 0;
    oisMotionProcessing_[channel] = 0;
    syncPhase_[channel] = 0;
    for (uint32_t kind = 0; kind < kKinds; ++kind) {
      semaphores_[channel][kind] = vrm::SignalAcquire();
      waits[base + kKinds * channel + kind] = semaphores_[channel][kind];
    }
  }
  timerSemaphore_ = vrm::SignalAcquire();
  waits[base + kChannels * kKinds] = timerSemaphore_;
  stampCount_ = 0;
  tickCounter_ = 0;
  Spawn(kStackBytes, std::span<const vrm::Semaphore>(waits + base, kSemaphores));
  for (uint32_t& handle : interruptHandle_) {
    handle = 0;
  }
  CommonInit();
}

// --- The servo timer ----------------------------------------------------------------------

void CLensControllerUlve::LensCtrlStart(uint32_t rate) {
  if (timerRate_ == rate) {
    return;
  }
  if (timerRate_ != 0) {
    LensCtrlStop();
  }
  if (rate == 0 || timer_ == nullptr) {
    return;
  }
  const auto period = static_cast<uint32_t>(kNanosecondsPerSecond / rate);
  if (timer_->Start(period, -1, &LensCtrlTimerISRCallBack, this, kTriggerFree, kTriggerSource0,
                    kTriggerEdge0) == 0) {
    timerRate_ = rate;
  }
}

void CLensControllerUlve::LensCtrlStop() {
  if (timer_ != nullptr && timer_->IsRunning()) {
    timer_->Stop();
  }
  timerRate_ = 0;
}

void CLensControllerUlve::LensCtrlTimerISRCallBack(uint64_t /*ignored*/, void* controller) {
  auto* self = static_cast<CLensControllerUlve*>(controller);
  if (self->stampCount_ < kStampRing) {
    self->stamps_[self->stampCount_] = {0, IspTimeCodeGet()};
    self->stampCount_ = self->stampCount_ + 1;
  }
  vrm::os::SemaphoreSignal(self->timerSemaphore_);
}

// Each tick clocks every started channel's loops; every fifth also works out the supply.
void CLensControllerUlve::ServoTick() {
  for (uint64_t channel = 0; channel < kChannels; ++channel) {
    if (started_[channel] != 0 && lensCtrlDrv_[channel] != nullptr) {
      lensCtrlDrv_[channel]->TimerEvent(nullptr, 0);
    }
  }
  if (tickCounter_ % kVoltageTicks == 0 && voltage_.enabled != 0) {
    DynamicVoltageCompute();
  }
  ++tickCounter_;
}

// --- The frame-sync interrupts ------------------------------------------------------------

// The sources of channels 1 to 3 follow channel 0's; any other source counts as channel 0's.
uint64_t CLensControllerUlve::SourceChannel(uint32_t source) const {
  const uint32_t first = ChannelSource(0);
  return source > first && source <= first + 3 ? source - first : 0;
}

uint32_t CLensControllerUlve::ChannelSource(uint64_t channel) const {
  return 55 + static_cast<uint32_t>(channel);
}

int CLensControllerUlve::InterruptsRegister(uint64_t channel) {
  if (CConfigDrv::instance == nullptr || channel >= kChannels) {
    return -1;
  }
  const int key = CConfigDrv::instance->InterruptRegister(
      static_cast<eHemrikInterruptSource>(ChannelSource(channel)), &SensorInterfaceISR, this);
  interruptHandle_[channel] = static_cast<uint32_t>(key);
  return key != 0 ? 0 : -1;
}

void CLensControllerUlve::InterruptsUnregister(uint64_t channel) {
  if (channel < kChannels && interruptHandle_[channel] != 0) {
    if (CConfigDrv::instance != nullptr) {
      CConfigDrv::instance->InterruptUnregister(static_cast<int>(interruptHandle_[channel]));
    }
    interruptHandle_[channel] = 0;
  }
}

int CLensControllerUlve::SensorInterfaceISR(void* controller, uint32_t flags,
                                            eHemrikInterruptSource source) {
  auto* self = static_cast<CLensControllerUlve*>(controller);
  self->SyncInterrupt(self->SourceChannel(source), flags);
  return 1;
}

void CLensControllerUlve::SyncInterrupt(uint64_t channel, uint32_t flags) {
  if ((flags & kFlagRvSync) != 0) {
    syncPhase_[channel] = 0;
    ++rvSyncCount_[channel];
    lastRvSync_[channel] = IspTimeCodeGet();
    vrm::os::SemaphoreSignal(semaphores_[channel][kRvSync]);
  }
  if ((flags & kFlagFvSync) != 0) {
    syncPhase_[channel] = 1;
    lastFvSync_[channel] = IspTimeCodeGet();
    vrm::os::SemaphoreSignal(semaphores_[channel][kFvSync]);
  }
}

// --- Channels -----------------------------------------------------------------------------

void CLensControllerUlve::ChannelStarted(uint64_t channel) {
  if (channel >= kChannels || lensCtrlDrv_[channel] == nullptr) {
    return;
  }
  CLensCtrlDrv* driver = lensCtrlDrv_[channel];
  if (driver->Start(false) != 0) {
    VRM_ERROR_AT(debugLevel_, "%s: %s: %s start failed\n", Name(), "ChannelStarted",
                 driver->Name());
  }
  if (CLensCtrlAfDrv* af = afDrv_[channel]; af != nullptr && af->Start() != 0) {
    VRM_ERROR_AT(debugLevel_, "%s: %s: %s start failed\n", Name(), "ChannelStarted", af->Name());
  }
  LensCtrlStart(1000);
  InterruptsRegister(channel);
  started_[channel] = 1;
  ++startedCount_;
}

void CLensControllerUlve::ChannelStopped(uint64_t channel) {
  if (channel >= kChannels || lensCtrlDrv_[channel] == nullptr) {
    return;
  }
  if (startedCount_ != 0) {
    --startedCount_;
  }
  InterruptsUnregister(channel);
  if (startedCount_ == 0) {
    LensCtrlStop();
  }
  if (CLensCtrlAfDrv* af = afDrv_[channel]; af != nullptr && af->Stop() != 0) {
    VRM_ERROR_AT(debugLevel_, "%s: %s: %s stop failed\n", Name(), "ChannelStopped", af->Name());
  }
  if (lensCtrlDrv_[channel]->Stop() != 0) {
    VRM_ERROR_AT(debugLevel_, "%s: %s: %s stop failed\n", Name(), "ChannelStopped",
                 lensCtrlDrv_[channel]->Name());
  }
  started_[channel] = 0;
}

// --- Signals ------------------------------------------------------------------------------

int CLensControllerUlve::SignalProcessor(vrm::Semaphore signal) {
  if (startedCount_ == 0) {
    return 0;
  }
  for (uint64_t channel = 0; channel < kChannels; ++channel) {
    CLensCtrlDrv* driver = lensCtrlDrv_[channel];
    CLensCtrlAfDrv* af = afDrv_[channel];
    const vrm::Semaphore* own = semaphores_[channel];
    if (signal == own[kRvSync]) {
      if (driver != nullptr) {
        driver->ProcessRVSync();
        driver->TemperatureReadout();
      }
      if (af != nullptr) {
        af->VBlankProcessingSet(false, lastRvSync_[channel]);
      }
    } else if (signal == own[kFvSync]) {
      if (driver != nullptr) {
        driver->ProcessFVSync();
      }
      if (af != nullptr) {
        af->VBlankProcessingSet(true, lastFvSync_[channel]);
      }
    } else if (signal == own[kDriverEvent]) {
      if (driver != nullptr && started_[channel] != 0) {
        driver->I2CEvent(nullptr, 0);
      }
    } else if (signal == own[kModeSwitchSettle]) {
      if (driver != nullptr) {
        driver->oisModeSwitchSettle = 0;
      }
    } else if (signal == own[kAfStep]) {
      if (af != nullptr) {
        af->TimerExpired();
      }
    } else if (signal == own[kPrepareToStop]) {
      if (af != nullptr && af->PrepareToStop() != 0) {
        VRM_ERROR_AT(debugLevel_, "%s: %s: %s failed", Name(), "SignalProcessor", af->Name());
      }
    } else {
      continue;
    }
    return 0;
  }
  if (signal == timerSemaphore_) {
    ServoTick();
  }
  return 0;
}

// --- Tear-down ----------------------------------------------------------------------------

void CLensControllerUlve::TearDown() {
  for (uint64_t channel = 0; channel < kChannels; ++channel) {
    delete std::exchange(lensCtrlDrv_[channel], nullptr);
    delete std::exchange(afDrv_[channel], nullptr);
  }
  Stop();
}

// --- Debug --------------------------------------------------------------------------------

uint64_t CLensControllerUlve::SpecialFn(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
  return CLensController::SpecialFn(a, b, c, d);
}

void CLensControllerUlve::SetAdjacentLensPosition(uint64_t channel, sLCOISPosition position) {
  if (CLensCtrlDrv* driver = Driver(channel)) {
    driver->SetAdjacentLensPosition(position);
  }
}

uint64_t CLensControllerUlve::GetLensPosition(uint64_t channel) {
  CLensCtrlDrv* driver = Driver(channel);
  return driver != nullptr ? driver->GetLensPosition() : 0;
}

}  // namespace irisk
