// The depth filter's engine, power and channels: starting a pass and its completion, the
// watchdog over a pass that never completes, the calibration result's arrival, the task's
// signals, and powering the engine up and down as channels start and stop.

#include <cstring>
#include <iterator>
#include <utility>

#include "base/registers.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/depth/CPCEAlgoProcessor.h"
#include "irisk/depth/CPDEDrv.h"
#include "irisk/depth/CPDEProc.h"
#include "irisk/depth/ProbingPatternDetection.h"
#include "irisk/depth/gms_work_areas.h"
#include "irisk/depth/pde_proc_shared.h"
#include "irisk/drivers/board/TunableManager.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/host_metadata_writer.h"
#include "irisk/services/CPowerControlService.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/hw/CISRManager.h"
#include "vrm/log/report.h"
#include "vrm/pools/CSignalPool.h"
#include "vrm/pools/CTimerPool.h"

namespace irisk {

using namespace pde_proc;

namespace {

constexpr uint32_t kLastFrameType = 17;
constexpr int kPowerDownPollTicks = 2;
constexpr int kPowerDownWaitTicks = 500;
// A pass takes at most some 30 ms; one that has not completed after this never will.
constexpr int kEngineWatchdogTicks = 200;

}  // namespace

// The engine.

bool CPDEProc::EngineGo(ePDERMACh channel, int line) {
  // The host gives the sizes that the engine reads and writes by: the last look before it runs.
  if (!pdeDrv->PassChannelsHold(channel)) {
    pdeDrv->ResetWMAChannels();
    return false;
  }
  ++framesSentToPCE;
  passInFlight = 1;
  if (engineWatchdog != 0) {
    vrm::os::SemaphoreClear(engineWatchdogSem);
    vrm::os::TimerStart(engineWatchdog, kEngineWatchdogTicks, 0, engineWatchdogSem);
  }
  if (vrm::CISRManager* manager = vrm::CISRManager::instance; manager != nullptr) {
    manager->Unmask(line);
  }
  pdeDrv->DMATrigger(channel);
  return true;
}

void CPDEProc::EngineDone(CPDEProc* self, int line) {
  if (vrm::CISRManager* manager = vrm::CISRManager::instance; manager != nullptr) {
    manager->Mask(line);
  }
  self->pdeDrv->StoreRMADoneStatus();
  self->pdeDrv->DMAResetStatus();
  self->engineDonePending = 1;
  vrm::os::SemaphoreSignal(self->engineDoneSem);
}

int CPDEProc::ISR(void* self) {
  EngineDone(static_cast<CPDEProc*>(self), kEngineLine);
  return 1;
}

int CPDEProc::ISR_GDR(void* self) {
  EngineDone(static_cast<CPDEProc*>(self), kGdrLine);
  return 1;
}

eCPDEUseCase CPDEProc::UseCaseOfFrameType(uint32_t frameType) const {
  switch (frameType) {
    case 0:
    case 3:
      return currFrontStereoState == 1 ? CPDE_USECASE_FRONT_STEREO : CPDE_USECASE_DRUSA;
    case 4:
    case 5:
      return CPDE_USECASE_FRONT_STEREO;
    case 6:
      return CPDE_USECASE_SPLIT_PD;
    default:
      return frameType <= kLastFrameType ? CPDE_USECASE_SDOF : CPDE_USECASE_UNKNOWN;
  }
}

bool CPDEProc::EngineCompleted() {
  engineDonePending = 0;
  // A completion that no pass awaits (a late one after a power-down or a watchdog, a spurious
  // interrupt) would rerun the last handler on buffers already given back.
  if (passInFlight == 0) {
    VRM_WARNING("engine completion without a pass in flight dropped\n");
    return true;
  }
  passInFlight = 0;
  if (engineWatchdog != 0) {
    vrm::os::TimerStop(engineWatchdog);
    vrm::os::SemaphoreClear(engineWatchdogSem);
  }
  bool final = true;
  bool serviceQueue = true;
  if (powered != 0 && currFrameType <= kLastFrameType) {
    ++framesCompletedByPCE;
    pdeDrv->ReleaseHW();
    switch (currFrameType) {
      case 0:
        if (currFrontStereoState == 1) {
          DrusaHandleFrameDone(CPDE_USECASE_FRONT_STEREO);
          final = false;
          isBusy = 0;
        } else {
          DrusaHandleFrameDone(CPDE_USECASE_DRUSA);
        }
        break;
      case 1:
      case 8:
      case 11:
      case 14:
      case 15:
      case 17:
        SDoFHandleFramesDone();
        break;
      case 2:
        SDoFHandleFramesFistPassDone();
        final = false;
        break;
      case 3:
        DrusaHandleReprocessFrameDone(CPDE_USECASE_DRUSA);
        break;
      case 4:
        FrontStereoHandleFrameFirstPassDone();
        final = false;
        // Unless the second pass could not start and the pair was given back.
        serviceQueue = passInFlight == 0;
        break;
      case 5:
        FrontStereoHandleFrameSecondPassDone();
        break;
      case 6:
        SplitPdHandleFrameDone();
        break;
      case 7:
        SDoFHandleFramesSIP0Done();
        final = false;
        break;
      case 9:
      case 12:
        SDoFHandleDiagonalFirstPassDone();
        final = false;
        break;
      case 10:
        SDoFHandleDiagonalSecondPassDone();
        final = false;
        break;
      case 13:
        SDoFHandleDiagonalSecondPassCTMDone();
        final = false;
        break;
      case 16:
        SDoFHandleWq218FirstdPassCTMDone();
        final = false;
        break;
      default:
        break;
    }
  }
  if (!final) {
    return serviceQueue;
  }
  const eCPDEUseCase u = UseCaseOfFrameType(currFrameType);
  if (u == CPDE_USECASE_UNKNOWN) {
    VRM_ERROR("unknown frame type %u\n", currFrameType);
    return true;
  }
  if (!(Holding(gmcMode) && currDrusaUseCase == 1)) {
    isBusy = 0;
  }
  FreeOutputRefs(u);
  if (currDrusaUseCase == 1) {
    if (Holding(gmcMode)) {
      isBusy = 1;  // the frame stays for the calibration result
    } else {
      FreeInputUnderProcess(u);
      FreeInputRefs(u);
    }
  } else {
    FreeInputRefs(u);
  }
  return true;
}

void CPDEProc::EngineWatchdogExpired() {
  if (passInFlight == 0) {
    return;  // the completion came first
  }
  passInFlight = 0;
  VRM_ERROR("engine pass of frame type %u did not complete within %d ms: engine reset\n",
            currFrameType, kEngineWatchdogTicks);
  if (vrm::CISRManager* manager = vrm::CISRManager::instance; manager != nullptr) {
    manager->Mask(kEngineLine);
    manager->Mask(kGdrLine);
  }
  pdeDrv->ResetWMAChannels();
  pdeDrv->DMAResetStatus();
  // A power cycle puts the engine back to its reset state; it forgets its configuration.
  if (powered != 0 && powerService != nullptr && powerService->IsPMUValid()) {
    powerService->PowerControl(POWER_DOMAIN_FACE, false);
    powerService->PowerControl(POWER_DOMAIN_FACE, true);
    if (TunableManager* tunables = TunableManager::GetInstance(); tunables != nullptr) {
      tunables->ReLoadStaticTunables(kStaticTunablesDrusa);
    }
  }
  currRegsType = kRegsNone;
  // The frame is given back whole: nothing will complete it, so nothing stays held for it.
  const eCPDEUseCase u = UseCaseOfFrameType(currFrameType);
  if (u != CPDE_USECASE_UNKNOWN) {
    FreeOutputRefs(u);
    if (u == CPDE_USECASE_DRUSA) {
      FreeInputUnderProcess(u);
    }
    FreeInputRefs(u);
  }
  currFrontStereoState = 0;
  sdofHeld = 0;
  sdofPairOpen = 0;
  isBusy = 0;
}

bool CPDEProc::CalibrationResultArrived() {
  // A signal that carries no result (a late answer to a request given up) changes nothing.
  if (!DrusaGMCTakeResult()) {
    return true;
  }
  eCPDEUseCase u = CPDE_USECASE_UNKNOWN;
  if (currDrusaUseCase == 1 || (currDrusaUseCase == 0 && currFrontStereoState == 0)) {
    u = CPDE_USECASE_DRUSA;
  } else if (currDrusaUseCase == 0 && (currFrontStereoState == 1 || currFrontStereoState == 2)) {
    u = CPDE_USECASE_FRONT_STEREO;
  } else {
    VRM_ERROR("unknown case: currDrusaUseCase %u, currFrontStereoState %u\n", currDrusaUseCase,
              currFrontStereoState);
  }
  // A result that names no use case is consumed without posting anything.
  if (u != CPDE_USECASE_UNKNOWN) {
    DrusaGMCProcessResults(u);
  }
  if (currDrusaUseCase == 1) {
    // The held frame goes round again only when one was recorded.
    if (gmcMode == 3 && underProcess.count != 0) {
      CBuffer* buffers[kPDEMaxFrameBuffers] = {};
      std::memcpy(buffers, underProcess.buffers, sizeof buffers);
      BufferProcessor(underProcess.pin, underProcess.count, buffers, underProcess.size,
                      underProcess.payload);
    } else {
      isBusy = 0;
    }
    if (Holding(gmcMode)) {
      isBusy = 1;
    } else {
      FreeInputUnderProcess(u);
      FreeInputRefs(u);
    }
  }
  return true;
}

int CPDEProc::SignalProcessor(vrm::Semaphore event) {
  bool serviceQueue = true;
  if (event == engineDoneSem) {
    serviceQueue = EngineCompleted();
  } else if (event == gmcDoneSem) {
    serviceQueue = CalibrationResultArrived();
  } else if (event == engineWatchdogSem) {
    EngineWatchdogExpired();
  }
  if (serviceQueue && isBusy == 0) {
    PopAndHandleFromFilterQueue();
  }
  return 0;
}

uint64_t CPDEProc::GetTimePassed(uint64_t start) const {
  const uint64_t now = IspTimeCodeGet();
  return now > start ? now - start : (~uint64_t{0} - start) + now;
}

// Power and channels.

void CPDEProc::PDEPowerUp(uint64_t channel) {
  if (powered != 0) {
    return;
  }
  // Without a power unit there is nothing to switch: the engine is taken as powered, and its
  // tunables are loaded this once.
  if (powerService != nullptr && powerService->IsPMUValid()) {
    powerService->PowerControl(POWER_DOMAIN_FACE, true);
  }
  if (TunableManager* tunables = TunableManager::GetInstance(); tunables != nullptr) {
    tunables->ReLoadStaticTunables(kStaticTunablesDrusa);
  }
  powered = 1;
  powerUpChannel = static_cast<int32_t>(channel);
}

int CPDEProc::PDEPowerDown(uint64_t /*channel*/) {
  if (powered == 0 || (powerUpChannel != -1 && startedChannels != 0)) {
    return 0;
  }
  bool passLeft = false;
  if (framesSentToPCE > framesCompletedByPCE) {
    int waited = 0;
    while (engineDonePending == 0 && waited < kPowerDownWaitTicks) {
      vrm::os::TaskDelay(kPowerDownPollTicks);
      waited += kPowerDownPollTicks;
    }
    vrm::CLogger::Print("PDEPowerDown, wait completed, total delay %d\n", waited);
    passLeft = engineDonePending == 0 && passInFlight != 0;
  }
  if (vrm::CISRManager* manager = vrm::CISRManager::instance; manager != nullptr) {
    manager->Mask(kEngineLine);
    manager->Mask(kGdrLine);
  }
  // Without a power unit there is nothing to switch off: the engine stays powered, its tunables
  // loaded, but the frames it held are given back and the run state reset all the same. A pass
  // that has not ended then may still write into its frame's buffers: they are kept, never
  // given back, as nothing can tell when the engine is done with them.
  int result = 0;
  if (powerService != nullptr && powerService->IsPMUValid()) {
    powerService->PowerControl(POWER_DOMAIN_FACE, false);
    powered = 0;
  } else if (passLeft) {
    const eCPDEUseCase u = UseCaseOfFrameType(currFrameType);
    VRM_ERROR("engine pass of frame type %u still running at power-down: its buffers are kept\n",
              currFrameType);
    if (u != CPDE_USECASE_UNKNOWN) {
      KeepFrameBuffers(u);
    }
    result = -1;
  }
  isBusy = 0;
  powerUpChannel = -1;
  // A completion that arrives from here on belongs to no pass.
  passInFlight = 0;
  if (engineWatchdog != 0) {
    vrm::os::TimerStop(engineWatchdog);
    vrm::os::SemaphoreClear(engineWatchdogSem);
  }
  vrm::os::SemaphoreClear(engineDoneSem);
  FreeInputUnderProcess(CPDE_USECASE_DRUSA);
  for (unsigned u = 0; u < kPDEUseCases; ++u) {
    FreeInputRefs(static_cast<eCPDEUseCase>(u));
    FreeOutputRefs(static_cast<eCPDEUseCase>(u));
  }
  ResetVars();
  return result;
}

void CPDEProc::ChannelStarted(uint64_t channel) {
  if (channel < 32) {
    startedChannels |= 1u << channel;
  }
}

bool CPDEProc::IsChannelStarted(uint64_t channel) const {
  return channel < 32 && (startedChannels & (1u << channel)) != 0;
}

void CPDEProc::ChannelStopped(uint64_t channel) {
  if (channel < 32) {
    startedChannels &= ~(1u << channel);
  }
  vrm::CLogger::Print(
      "PCE ChannelStopped ch %zu. Frames sent to PCE %d, Completed by PCE %d, isBusy %u, "
      "startedChannels mask 0x%x\n",
      static_cast<size_t>(channel), static_cast<int>(framesSentToPCE),
      static_cast<int>(framesCompletedByPCE), static_cast<unsigned>(isBusy), startedChannels);
  for (unsigned ring = 0; ring < kQueueRings; ++ring) {
    while (queueRead[ring] != queueWrite[ring]) {
      sQueued& entry = queues[ring][queueRead[ring]];
      ReleaseMessage(entry.count, entry.buffers);
      queueRead[ring] = static_cast<uint8_t>((queueRead[ring] + 1) % kQueueSlots);
    }
  }
  if (channel == 3) {
    gmcMode = 0;
    currDrusaUseCase = 0;
    currRegsType = kRegsNone;
  }
  PDEPowerDown(channel);
}

}  // namespace irisk
