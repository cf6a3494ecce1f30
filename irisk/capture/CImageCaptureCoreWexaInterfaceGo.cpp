// The generation-12 capture core's sensor-interface go: the interface's busy source and
// destinations, the go word that starts the frame's source in the bank pair of the channel, the
// unarm of a stop, and the raw input's trigger and release for a frame that the host hands in.

#include <cstdint>

#include "base/registers.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/capture/CImageCaptureCoreWexa.h"
#include "irisk/capture/capture_wexa_raw_path.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/frontend/CConfigDrv.h"
#include "vrm/debug/CTimeProfiler.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

using namespace wexa_raw;  // NOLINT: the raw path's words read as this file's own

namespace {

constexpr uint64_t kIspBase = 0x2'2B80'0000;
constexpr base::Register32 kBusySources{0x514};
constexpr uint32_t kBusySourceBits = 0x3FFFFF;
constexpr base::Register32 kBusyDestinations{0x51C};

constexpr uint8_t kOtherBankKeep = 255;  // a second bank of 255: the go word's own

}  // namespace

bool CImageCaptureCoreWexa::CheckBusySource() {
  // A camera without a sensor interface has no source to be busy.
  if (Interface() == nullptr || sifIndex_ < 0 || sifIndex_ >= kInterfaces) {
    return false;
  }
  // A simulated sensor's frames never pass the interface: an arming that waits there for a frame
  // holds none of them, and the stop's unarm ends it.
  if (IsSimulated()) {
    return false;
  }
  const uint32_t busy = base::RegisterBlock(kIspBase).Read(kBusySources) & kBusySourceBits;
  return (busy & (1u << sifIndex_)) != 0;
}

bool CImageCaptureCoreWexa::CheckDestinations(uint32_t polls) {
  const base::RegisterBlock isp(kIspBase);
  for (uint32_t poll = 0; poll < polls; ++poll) {
    if (isp.Read(kBusyDestinations) == 0) {
      return false;
    }
    if (poll + 1 < polls) {
      vrm::os::TaskDelay(1);
    }
  }
  return polls != 0;
}

int CImageCaptureCoreWexa::SensorInterfaceGo(int source) {
  CConfigDrv* top = CConfigDrv::instance;
  if (IsReplaying()) {
    // A stored frame is read from memory at the full rate: bandwidth and latency are overridden.
    if (top != nullptr) {
      top->SispBWROverride(true, 127, true, 127);
      top->SispLTROverride(true, 127, true, 127);
    }
    return ReplayFrameTrigger(&replay) ? 1 : 0;
  }
  CSensorInterface* sif = Interface();
  if (top != nullptr) {
    if (CSystemConfigurator* configurator = CSystemConfigurator::instance;
        sif != nullptr && configurator != nullptr) {
      uint32_t read = 0;
      uint32_t write = 0;
      configurator->RTBandWidthGet(static_cast<uint32_t>(channel_), &read, &write);
      sif->UpdateBandwidth(read, write);
    }
    top->SispBWROverride(false, 0, false, 0);
    top->SispLTROverride(false, 127, false, 127);
  }
  if (!Streams()) {
    if ((DebugFlags() & kDebugSideband) != 0) {
      vrm::CLogger::Print("%s SensorInterfaceGo sdp @ %llu\n", Name(),
                          static_cast<unsigned long long>(IspTimeCodeGet() / 6));
    }
    return 0;
  }
  issueGo = 1;
  if (sif != nullptr) {
    sif->Enable(true, captureMode_ != kStreamingDma);
  }
  bool started = false;
  if (top != nullptr && source >= 0 && source < kInterfaces) {
    started = top->SourceGo(static_cast<eDataSource>(source), GoBank(),
                            static_cast<eRegisterBank>(kOtherBankKeep)) == 0;
  }
  lastGoTime_ = IspTimeCodeGet();
  armed_ = true;
  if (vrm::CTimeProfiler* profiler = vrm::CTimeProfiler::instance) {
    profiler->Profiling("\tSIFGO");
  }
  if (!started) {
    ++missedArm_;
    VRM_LOG_WARNING("%s: missed arm %d\n", Name(), static_cast<int>(missedArm_));
    // The interface's arm-status report at the next V-sync clears the count, as the go came
    // before that V-sync: the frame itself says that nothing was captured into its raw buffer.
    if (meta_ != nullptr) {
      meta_->captureCore.frameCaptured = 0;
    }
  } else if (dualBank_ && meta_ != nullptr && meta_->sifrEnabled != 0) {
    resetRecovery_ = true;
  }
  if (CImageSensor* sensor = Sensor()) {
    sensor->EventLog(static_cast<evtType>(3), lastGoTime_, static_cast<uint32_t>(rvsyncCount_));
  }
  return started ? 1 : 0;
}

bool CImageCaptureCoreWexa::SensorInterfaceGo2(int source) {
  bool started = true;
  if (CConfigDrv* top = CConfigDrv::instance;
      top != nullptr && source >= 0 && source < kInterfaces) {
    const eRegisterBank bank = GoBank();
    const eRegisterBank other = bank == kRegisterBank0 ? kRegisterBank1 : kRegisterBank0;
    started = top->SourceGo(static_cast<eDataSource>(source), bank, other) == 0;
  }
  lastGoTime_ = IspTimeCodeGet();
  if (vrm::CTimeProfiler* profiler = vrm::CTimeProfiler::instance) {
    profiler->Profiling("\tSIFGO");
  }
  resetRecovery_ = false;
  return started;
}

void CImageCaptureCoreWexa::SensorInterfaceUnArm() {
  armed_ = false;
  if (CSensorInterface* sif = Interface()) {
    sif->Enable(false, true);
  }
  CConfigDrv* top = CConfigDrv::instance;
  if (top != nullptr && sifIndex_ >= 0 && sifIndex_ < kInterfaces) {
    const auto source = static_cast<eDataSource>(sifIndex_);
    top->DataDestinationConfig(source, kDataDestinationNone, kRegisterBank0);
    top->SourceGo(source, kRegisterBank0, static_cast<eRegisterBank>(kOtherBankKeep));
  }
}

void CImageCaptureCoreWexa::RawImageProcessIOSetup(vrm::CBuffer*, sMetaData* meta,
                                                   const sCIspMetaDataShared*, uint64_t) {
  // This generation reads the raw frame through the source that was chosen for it, with no DMA
  // of its own to program.
  meta->inputSource = rawInputSource_;
}

void CImageCaptureCoreWexa::RawInputTrigger(int source) {
  if (CConfigDrv* top = CConfigDrv::instance) {
    top->SourceGo(static_cast<eDataSource>(source), GoBank(),
                  static_cast<eRegisterBank>(kOtherBankKeep));
  }
}

void CImageCaptureCoreWexa::RawProcessingDone(int source) {
  if (CConfigDrv* top = CConfigDrv::instance) {
    top->DataDestinationConfig(static_cast<eDataSource>(source), kDataDestinationNone, GoBank());
    top->SourceGo(static_cast<eDataSource>(source), GoBank(),
                  static_cast<eRegisterBank>(kOtherBankKeep));
  }
}

}  // namespace irisk
