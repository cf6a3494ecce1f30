// Optical stabilisation in the capture filter: the sampling loops of the stabilisation actuator
// ("FSMOis") and of the focus actuator's position sensor ("FSMAps"), the host's manual drive of
// the actuator, the mode switch around a flash, the boost mode, the camera-alignment angles and
// the detection of a module that oscillates for want of its damping gel.

#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/COisDevice.h"
#include "irisk/capture/gen6/CImageCaptureQuil.h"
#include "irisk/capture/gen6/quil_fsm_rows.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/frontend/CISPTimer.h"
#include "irisk/drivers/lens/control/COisModelDrv.h"
#include "irisk/records/host_metadata_writer.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/io/vrmMsg.h"
#include "vrm/log/report.h"

namespace irisk {

using Q = CImageCaptureQuil;

namespace {

using quil::Go;

constexpr uint64_t kNsPerSecond = 1000000000;
constexpr uint32_t kOisFlagManual = 1u << 3;  // of the stabilisation flags word
constexpr uint32_t kOisFlagsOffset = 0;       // in the stabilisation section
constexpr int kGelHalfCycleDistance = 20;
constexpr int kGelWalkShort = 125;
constexpr int kGelWalkEnd = 248;
constexpr int kGelFewX = 4;
constexpr int kGelFewY = 5;
constexpr int kGelCyclesLow = 23;
constexpr int kGelCyclesHigh = 54;
constexpr size_t kAlignmentBytes = 24;
constexpr size_t kAlignmentRecordStart = 7;
constexpr float kAlignmentScale = 1.0f / 2048.0f;

}  // namespace

// clang-format off
const vrm::sCFSMElem CImageCaptureQuil::icFSMDefinitionOIS[] = {
    vrm::FSMBegin("FSMOis"),
    vrm::FSMState(quil::kSampleOff, "Off"),
    Go(quil::kSampleStart, quil::kSampleWaitTick),
    Go(quil::kSampleDataReady, quil::kSampleOff),
    vrm::FSMState(quil::kSampleWaitTick, "WaitTick"),
    Go(quil::kSampleStop, quil::kSampleOff),
    Go<&Q::FSMSOisEventProcessNext>(quil::kSampleTick, quil::kSampleReading),
    vrm::FSMState(quil::kSampleReading, "Reading"),
    Go(quil::kSampleStop, quil::kSampleOff),
    Go<&Q::FSMSOisEventNextDropped>(quil::kSampleTick, quil::kSampleReading),
    Go<&Q::FSMSOisEventHallReady>(quil::kSampleDataReady, quil::kSampleWaitTick),
    vrm::FSMEnd(),
};

const vrm::sCFSMElem CImageCaptureQuil::icFSMDefinitionAPS[] = {
    vrm::FSMBegin("FSMAps"),
    vrm::FSMState(quil::kSampleOff, "Off"),
    Go(quil::kSampleStart, quil::kSampleWaitTick),
    Go(quil::kSampleDataReady, quil::kSampleOff),
    vrm::FSMState(quil::kSampleWaitTick, "WaitTick"),
    Go(quil::kSampleStop, quil::kSampleOff),
    Go<&Q::FSMSApsEventProcessNext>(quil::kSampleTick, quil::kSampleReading),
    vrm::FSMState(quil::kSampleReading, "Reading"),
    Go(quil::kSampleStop, quil::kSampleOff),
    Go<&Q::FSMSApsEventNextDropped>(quil::kSampleTick, quil::kSampleReading),
    Go<&Q::FSMSApsEventSensorReady>(quil::kSampleDataReady, quil::kSampleWaitTick),
    vrm::FSMEnd(),
};
// clang-format on

const vrm::sCFSMElem* CImageCaptureQuil::SecondaryMachineTable(quil::eMachine machine) const {
  switch (machine) {
    case quil::kMachineFlash:
      return icFSMDefinitionFlash;
    case quil::kMachineFocus:
      return icFSMDefinitionFocus;
    case quil::kMachineCS:
      return icFSMDefinitionCS;
    case quil::kMachineContexts:
      return icFSMDefinitionContexts;
    case quil::kMachineReplay:
      return icFSMDefinitionReplay;
    case quil::kMachineOis:
      return icFSMDefinitionOIS;
    case quil::kMachineAps:
      return icFSMDefinitionAPS;
    default:
      return nullptr;
  }
}

int CImageCaptureQuil::FSMSOisEventProcessNext() {
  if (ois_ != nullptr) {
    ois_->OisTriggerPositionRead();
  }
  return 0;
}

int CImageCaptureQuil::FSMSOisEventNextDropped() {
  ++oisDroppedSamples_;
  return 0;
}

int CImageCaptureQuil::FSMSOisEventHallReady() { return 0; }

int CImageCaptureQuil::FSMSApsEventProcessNext() {
  if (focus_ != nullptr) {
    focus_->APSTriggerPositionRead();
  }
  return 0;
}

int CImageCaptureQuil::FSMSApsEventNextDropped() {
  ++apsDroppedSamples_;
  return 0;
}

int CImageCaptureQuil::FSMSApsEventSensorReady() { return 0; }

void CImageCaptureQuil::OisTimerISRCallBack(uint64_t /*expiry*/, void* filter) {
  vrm::os::SemaphoreSignal(static_cast<CImageCaptureQuil*>(filter)->signals_[kQuilSignalOisTimer]);
}

void CImageCaptureQuil::OisSignalProcess() {
  if (fsmOis_ != nullptr) {
    vrm::CFSM::PostCallback(fsmOis_, quil::kSampleTick);
  }
}

void CImageCaptureQuil::ApsSignalProcess() {
  if (fsmAps_ != nullptr) {
    vrm::CFSM::PostCallback(fsmAps_, quil::kSampleTick);
  }
}

int CImageCaptureQuil::OisLoopStart(uint32_t rate) {
  if (oisTimer_ == nullptr || rate == 0) {
    return -1;
  }
  oisTimer_->Stop();
  const uint32_t period = static_cast<uint32_t>(kNsPerSecond / rate);
  return oisTimer_->Start(period, -1, &OisTimerISRCallBack, this, kTriggerFree, kTriggerSource0,
                          kTriggerEdge0);
}

void CImageCaptureQuil::OisLoopRateAdjust(uint32_t rate) {
  // A rate of 0 has no period: the loop keeps the one it has.
  if (rate != 0) {
    OisLoopStart(rate);
  }
}

void CImageCaptureQuil::OisStop() {
  if (oisTimer_ == nullptr) {
    return;
  }
  oisTimer_->Stop();
  oisState_ = kOisStopped;
  if (ois_ != nullptr) {
    ois_->OisStandby();
  }
  if (fsmOis_ != nullptr) {
    vrm::CFSM::PostCallback(fsmOis_, quil::kSampleStop);
  }
}

int CImageCaptureQuil::CmdOisActuatorSet(int16_t x, int16_t y) {
  if (ois_ == nullptr) {
    return -1;
  }
  if (oisTimer_ == nullptr) {
    if (CSystemConfigurator* configurator = CSystemConfigurator::instance) {
      oisTimer_ = configurator->ISPTimerGet();
    }
  }
  if (oisState_ == kOisStopped && oisTimer_ != nullptr) {
    if (fsmOis_ != nullptr) {
      vrm::CFSM::PostCallback(fsmOis_, quil::kSampleStart);
    }
    OisLoopStart(oisRate_);
    oisTimingReference_ = 0;
  }
  oisState_ = kOisManual;
  const int result = ois_->OisSetRawActuatorValue(x, y);
  if (hostMeta_ != nullptr) {
    const CHostMetaBuffer host(hostMeta_->Data<void>(), hostMeta_->Size());
    uint32_t flags = 0;
    if (host.Read(kHostMetaStabilisation, kOisFlagsOffset, &flags, sizeof flags) ==
        eHostMetaAccess::kDone) {
      flags |= kOisFlagManual;
      static_cast<void>(host.Write(kHostMetaStabilisation, kOisFlagsOffset, &flags, sizeof flags));
    }
  }
  return result != 0 ? -1 : 0;
}

int CImageCaptureQuil::CmdOisParamSet() { return 0; }

void CImageCaptureQuil::OisModeSwitchPost(uint32_t mode, bool enter) {
  if (!oisEnabled_) {
    return;
  }
  const uint32_t message[2] = {mode, enter ? 1u : 0u};
  if (!OisModeMessagePost(message, sizeof message)) {
    VRM_WARNING("%s: Not able to send message to LensController!\n", Name());
  }
}

void CImageCaptureQuil::TriggerOisModeSwitchEnter(uint32_t mode) { OisModeSwitchPost(mode, true); }

void CImageCaptureQuil::TriggerOisModeSwitchExit() { OisModeSwitchPost(oisMode_, false); }

bool CImageCaptureQuil::OisModeMessagePost(const uint32_t* message, size_t bytes) {
  return Deliver(kOutputLensControl, vrm::vrmMsg::Data(message, bytes), vrm::kNoWait) == 0;
}

int CImageCaptureQuil::CameraAlignmentCalibrationDataSet(const uint8_t* calibration,
                                                         size_t length) {
  if (calibration == nullptr || length < kAlignmentRecordStart + kAlignmentBytes) {
    return -1;
  }
  uint8_t memory[kAlignmentBytes] = {};
  const bool read = sensor_ != nullptr &&
                    sensor_->NVMDataGet(0, memory, kAlignmentBytes, false) == kAlignmentBytes;
  AlignmentAnglesDecode(calibration, read ? memory : nullptr, alignment_);
  return 0;
}

void CImageCaptureQuil::AlignmentAnglesDecode(const uint8_t* calibration, const uint8_t* memory,
                                              float (&angles)[3]) {
  const uint8_t* record = calibration + kAlignmentRecordStart;
  if (memory == nullptr || std::memcmp(memory, record, kAlignmentBytes) != 0) {
    angles[0] = angles[1] = angles[2] = 0.0f;
    return;
  }
  for (int i = 0; i < 3; ++i) {
    const uint16_t word = static_cast<uint16_t>((record[2 * i + 1] << 8) | record[2 * i + 2]);
    const float magnitude = static_cast<float>(word & 0x7FFF) * kAlignmentScale;
    angles[i] = (word & 0x8000) != 0 ? -magnitude : magnitude;
  }
}

void CImageCaptureQuil::TorviBoostModeProcess() {
  if (ois_ == nullptr) {
    return;
  }
  const bool previous = boostState_;
  boostState_ = boostRequested_;
  if (boostState_ != previous) {
    ois_->TorviBoostEnable(boostState_);
  }
}

void CImageCaptureQuil::CameraOisExtendedStrokeSet(bool on) { oisExtendedStroke_ = on; }

bool CImageCaptureQuil::NoGelOscillates(const sNoGelSamples& samples) {
  const int n = sNoGelSamples::kSamples;
  float sumX = 0.0f;
  float sumY = 0.0f;
  for (int k = 0; k < n; ++k) {
    sumX += samples.x[k];
    sumY += samples.y[k];
  }
  const float meanX = sumX / static_cast<float>(n);
  const float meanY = sumY / static_cast<float>(n);
  // Sample k counted from the oldest, which sits at the write position.
  auto at = [&](const int16_t* ring, int k) {
    return static_cast<float>(ring[(samples.next + k) % n]);
  };
  auto crosses = [&](const int16_t* ring, float mean, int k) {
    const float a = at(ring, k);
    const float b = at(ring, k + 1);
    return (a > mean && b < mean) || (a < mean && b > mean);
  };
  int lastX = 0;
  int lastY = 0;
  int countX = 0;
  int countY = 0;
  int index = 1;
  while (index + 1 < n) {
    int skip = 0;
    if (crosses(samples.x, meanX, index)) {
      const int middle = (lastX + index) / 2 + 1;
      if (std::fabs(at(samples.x, middle) - meanX) > kGelHalfCycleDistance) {
        ++countX;
      }
      lastX = index;
      skip = lastY - index + 3;
    }
    if (crosses(samples.y, meanY, index)) {
      const int middle = (lastY + index) / 2 + 1;
      if (std::fabs(at(samples.y, middle) - meanY) > kGelHalfCycleDistance) {
        ++countY;
      }
      lastY = index;
      skip = lastX - index + 3;
    }
    if (skip < 0) {
      skip = 0;
    }
    const int reach = index + skip;
    if (reach > kGelWalkShort && countX <= kGelFewX && countY < kGelFewY) {
      return false;
    }
    if (reach > kGelWalkEnd) {
      break;
    }
    index = reach + 1;
  }
  auto oscillates = [](int count) { return count >= kGelCyclesLow && count <= kGelCyclesHigh; };
  return oscillates(countX) || oscillates(countY);
}

void CImageCaptureQuil::NoGelDetectionStep() { NoGelDetection(); }

void CImageCaptureQuil::NoGelDetection() {
  if (ois_ == nullptr || oisController_ == nullptr || noGel_.done ||
      noGel_.collected <= noGel_.required) {
    return;
  }
  if (NoGelOscillates(noGel_)) {
    oisController_->SelectController(0);
    oisController_->ResetController();
    noGel_.collected = 0;
    noGel_.done = true;
  }
}

}  // namespace irisk
