// The controller's share of a suspend: on the way down it quiets the hardware that it reaches, on
// the way up it resets and reloads it in a fixed order. After each step a progress code goes to
// general-purpose register 6, so that the host sees how far a suspend or a resume got. No step's
// result is checked, and every optional object is skipped when it does not exist. A stream that
// runs when the suspend comes is stopped before the channels are reset, and reported to the host
// after the resume as a stream whose frames stopped.

#include <cstdint>

#include "irisk/bases/CMotionCaptureBase.h"
#include "irisk/bases/CRPCClient.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/controller/CDSControllerBase.h"
#include "irisk/controller/CDualStreamControllerBase.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/TunableManager.h"
#include "irisk/drivers/buses/CSpmiController.h"
#include "irisk/drivers/festats/CFEStatsDrv.h"
#include "irisk/drivers/frontend/CConfigDrv.h"
#include "irisk/drivers/frontend/CLPDPWexa.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/CPIODMA.h"
#include "irisk/engine/blocks/CISPDriver.h"
#include "irisk/lens/CLensController.h"
#include "irisk/services/CPowerControlService.h"
#include "vrm/bsp/heap.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/debug/CTimeProfiler.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint64_t kProgressRegister = 6;
// The lens controllers that a suspend quiets: those of the first four channels.
constexpr uint32_t kSuspendedLensControllers = 4;

// The codes, in the order in which they are written.
enum eProgress : uint32_t {
  kSuspendReset = 0x5A040100,
  kSuspendRails = 0x5A040200,
  kSuspendRegisters = 0x5A040300,
  kSuspendLinks = 0x5A040400,
  kSuspendBackEnd = 0x5A040500,
  kResumeConfigDriver = 0x5A060000,
  kResumePioDma = 0x5A060100,
  kResumeBuses = 0x5A060500,
  kResumeGpio = 0x5A0602FF,
  kResumeRegisters = 0x5A0603FF,
  kResumeTunables = 0x5A060400,
  kResumeSensors = 0x5A060600,
  kResumeRails = 0x5A060700,
  kResumeDone = 0x5A060800,
};

constexpr uint32_t kSpmiBuses = 3;
constexpr uint32_t kSmbBuses = 4;
constexpr uint32_t kSensorProperty = 0x541;
constexpr uint32_t kSensorStreams = 6;
// What the sensors are told, in this order: wake up, then reprogram and restart.
constexpr uint32_t kSensorWake = 1;
constexpr uint32_t kSensorReprogram = 5;
constexpr uint32_t kSensorRestart = 7;

// A tunable: a register of the shadow, the bits that it sets, and their values.
struct sTunable {
  uint32_t offset;
  uint32_t mask;
  uint32_t value;
};

}  // namespace

void CDualStreamControllerBase::SuspendWrapper(void* context, int direction) {
  static_cast<CDualStreamControllerBase*>(context)->SuspendHook(direction);
}

void CDualStreamControllerBase::SuspendHook(int direction) {
  if (direction == 0) {
    StreamsStopForSuspend();
    SuspendSteps();
  } else {
    ResumeSteps();
    StreamsReportAfterResume();
  }
}

void CDualStreamControllerBase::StreamsStopForSuspend() {
  suspendedStreams_ = 0;
  for (uint32_t i = 0; i < streamCount_; ++i) {
    const int state = vrm::CFSM::Get(slots_[i].fsmChannel);
    if (state == kChannelStreaming || state == kChannelStandby) {
      VRM_WARNING("[%s] ch %u streams at the suspend: stopped\n", Name(), i);
      vrm::CFSM::PostCallback(slots_[i].fsmChannel, kChannelStop);
      suspendedStreams_ |= 1u << i;
    }
  }
}

void CDualStreamControllerBase::StreamsReportAfterResume() {
  for (uint32_t i = 0; i < streamCount_; ++i) {
    if ((suspendedStreams_ >> i & 1) == 0) {
      continue;
    }
    // The notification that a host takes as the end of a channel's frames, sent at once rather
    // than after four frame periods of silence.
    VRM_WARNING("[%s] ch %u was stopped by the suspend: the host sets it up and starts it again\n",
                Name(), i);
    if (rpcClient_ != nullptr) {
      rpcClient_->ControllerNotification(CISP_CMD_CH_FRAMEDONE_TIMEOUT, i);
    }
  }
  suspendedStreams_ = 0;
}

void CDualStreamControllerBase::Progress(uint32_t code) const {
  vrm::CEnvironment::instance->LogToGPR(code, kProgressRegister);
}

void CDualStreamControllerBase::SuspendSteps() {
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  if (productController_ != nullptr) {
    productController_->Reset();
  }
  Progress(kSuspendReset);
  if (CPowerSupply::instance != nullptr) {
    CPowerSupply::instance->TurnOffAllRail();
  }
  Progress(kSuspendRails);
  if (configurator != nullptr) {
    configurator->GpioSuspend();
    configurator->SaveHWRegConfigs();
    for (uint32_t bus = 0; bus < kSpmiBuses; ++bus) {
      if (CSpmiController* spmi = configurator->SpmiInstanceGet(bus)) {
        spmi->Suspend();
      }
    }
  }
  Progress(kSuspendRegisters);
  LinksSuspend();
  Progress(kSuspendLinks);
  CISPBESProcDrv::Suspend();
  Progress(kSuspendBackEnd);
  DestroySession();
  profiler_->Profiling("CISP_CMD_SUSPEND_Done");
  vrm::CLogger::Print("free heap size=%zu\n", vrm::VrmHeapfree());
}

// The always-on processor's rings go with the power, so the link lets go of them (the host wires
// them again after the resume), and each lens controller stops its stabilisation and position
// loops. Both wait until their tasks have done it.
void CDualStreamControllerBase::LinksSuspend() {
  if (productController_ == nullptr) {
    return;
  }
  if (CMotionCaptureBase* motion = productController_->MotionLinkGet()) {
    motion->LUMORingBufferReset();
  }
  if (CLensController* lens = productController_->LensControllerGet()) {
    for (uint32_t index = 0; index < kSuspendedLensControllers; ++index) {
      lens->Suspend(index);
    }
  }
}

void CDualStreamControllerBase::ResumeSteps() {
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  CConfigDrv* configDriver = CConfigDrv::Instance(nullptr);
  configDriver->TimerConfig(true, 2);
  profiler_->ProfilingBegin();
  profiler_->Profiling("RESUME_BEGIN");
  configDriver->Reset();
  Progress(kResumeConfigDriver);
  profiler_->Profiling("ConfigDrv_Reset_Done");

  for (CPIODMA* pio : {CIspHWRegConfigWexa::pPioDma, CIspHWRegConfigWexa::pPioDma2}) {
    if (pio != nullptr) {
      pio->Init(true);
    }
  }
  Progress(kResumePioDma);
  profiler_->Profiling("Piodma_Reset_Done");

  for (uint32_t bus = 0; configurator != nullptr && bus < kSmbBuses; ++bus) {
    if (CSMBusController* smb = configurator->SMBInstanceGet(bus)) {
      smb->Reset();
      smb->SetSMBRegisters(0, false);
      smb->CounterClear();
    }
  }
  Progress(kResumeBuses);
  profiler_->Profiling("SMB_Reset_Done");

  if (configurator != nullptr) {
    configurator->GpioReset();
    Progress(kResumeGpio);
    configurator->LoadHWRegConfigs();
    configurator->ResetParams();
  }
  Progress(kResumeRegisters);
  profiler_->Profiling("HWRegConfig_Reload_Done");

  if (TunableManager* tunables = TunableManager::GetInstance()) {
    tunables->ReLoadAllTunables();
    uint64_t words = 0;
    const uint32_t* table = tunables->GetTunableTable(&words, eTunableMode{0});
    CIspHWRegConfig* shadow = CIspHWRegConfig::pDefaultHWRegValue;
    if (table != nullptr && shadow != nullptr) {
      const auto* entries = reinterpret_cast<const sTunable*>(table);
      for (uint64_t k = 0; k < words / 3; ++k) {
        uint32_t old = 0;
        shadow->ReadRegValue(entries[k].offset, old);
        shadow->WriteRegValue(entries[k].offset,
                              (entries[k].value & entries[k].mask) | (old & ~entries[k].mask));
      }
    }
  }
  Progress(kResumeTunables);
  profiler_->Profiling("Tunables_Reload_Done");

  for (uint32_t stream = 0; productController_ != nullptr && stream < kSensorStreams; ++stream) {
    productController_->PropertyWrite(stream, kSensorProperty, kSensorWake);
  }
  if (configurator != nullptr && configurator->LPDPInstanceGet() != nullptr) {
    configurator->LPDPInstanceGet()->Reset();
    configurator->LPDPInstanceGet()->CounterClear();
  }
  Progress(kResumeSensors);
  profiler_->Profiling("Sensor_Reset_Done");

  if (CPowerSupply::instance != nullptr) {
    CPowerSupply::instance->Reset();
  }
  Progress(kResumeRails);
  profiler_->Profiling("PowerSupply_Reset_Done");

  for (uint32_t stream = 0; productController_ != nullptr && stream < kSensorStreams; ++stream) {
    productController_->PropertyWrite(stream, kSensorProperty, kSensorReprogram);
    productController_->PropertyWrite(stream, kSensorProperty, kSensorRestart);
  }
  if (CFEStatsDrv::resumeFunc != nullptr) {
    CFEStatsDrv::resumeFunc();
  }
  CISPBESProcDrv::Resume();
  if (CPowerControlService::instance != nullptr) {
    CPowerControlService::instance->Resume();
  }
  if (productController_ != nullptr) {
    productController_->Resume();
  }
  Progress(kResumeDone);
  profiler_->Profiling("CISP_CMD_RESUME_Done");
  profiler_->Show();
  profiler_->ProfilingEnd();
}

}  // namespace irisk
