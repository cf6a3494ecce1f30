// The focus loop's set-up and life cycle: the actuator's inner-loop state machine and its
// actions, the choice of the position controller, start and stop, and the saturation check that
// the first samples after a start run.
//
// The inner loop is an analogue position loop in the actuator's driver chip. It is enabled open,
// settles there, and only then is closed at its full gain; while it settles the driver's own
// controller does not step.

#include <algorithm>
#include <cstdlib>

#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/drivers/lens/CLensCtrlDrv.h"
#include "irisk/drivers/lens/control/CApsModelDrv.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/log/CLogger.h"

namespace irisk {

namespace {

using vrm::FSMBegin;
using vrm::FSMEnd;
using vrm::FSMMethod;
using vrm::FSMState;
using vrm::FSMTransition;

constexpr vrm::sCFSMElem m_apsInnerLoopFSMDefinition[] = {
    FSMBegin("ApsInnerLoop"),
    FSMState(ApsIlStopped, "Stopped"),
    FSMTransition(ApsIlEvEnable, "Enable", ApsIlStoppedWanted, "StoppedWanted"),
    FSMTransition(ApsIlEvDisable, "Disable", ApsIlStopped, "Stopped"),
    FSMTransition(ApsIlEvStart, "Start", ApsIlOpen, "Open"),
    FSMState(ApsIlStoppedWanted, "StoppedWanted"),
    FSMTransition(ApsIlEvEnable, "Enable", ApsIlStoppedWanted, "StoppedWanted"),
    FSMTransition(ApsIlEvDisable, "Disable", ApsIlStopped, "Stopped"),
    FSMTransition(ApsIlEvStart, "Start", ApsIlEnabled, "Enabled",
                  FSMMethod<&CLensCtrlDrv::ApsInnerLoopEnable>),
    FSMTransition(ApsIlEvSettled, "Settled", ApsIlStoppedWanted, "StoppedWanted"),
    FSMState(ApsIlOpen, "Open"),
    FSMTransition(ApsIlEvEnable, "Enable", ApsIlEnabled, "Enabled",
                  FSMMethod<&CLensCtrlDrv::ApsInnerLoopEnable>),
    FSMTransition(ApsIlEvDisable, "Disable", ApsIlOpen, "Open"),
    FSMTransition(ApsIlEvStop, "Stop", ApsIlStopped, "Stopped"),
    FSMTransition(ApsIlEvSettled, "Settled", ApsIlOpen, "Open"),
    FSMState(ApsIlEnabled, "Enabled"),
    FSMTransition(ApsIlEvEnable, "Enable", ApsIlEnabled, "Enabled"),
    FSMTransition(ApsIlEvDisable, "Disable", ApsIlOpen, "Open",
                  FSMMethod<&CLensCtrlDrv::ApsInnerLoopDisable>),
    FSMTransition(ApsIlEvStop, "Stop", ApsIlStoppedWanted, "StoppedWanted"),
    FSMTransition(ApsIlEvSettled, "Settled", ApsIlClosed, "Closed",
                  FSMMethod<&CLensCtrlDrv::ApsInnerLoopClose>),
    FSMState(ApsIlClosed, "Closed"),
    FSMTransition(ApsIlEvEnable, "Enable", ApsIlClosed, "Closed"),
    FSMTransition(ApsIlEvDisable, "Disable", ApsIlOpen, "Open",
                  FSMMethod<&CLensCtrlDrv::ApsInnerLoopDisable>),
    FSMTransition(ApsIlEvStop, "Stop", ApsIlStoppedWanted, "StoppedWanted"),
    FSMEnd(),
};

constexpr uint64_t kInnerLoopEventRing = 8;
constexpr int kInnerLoopLogLevel = 10;
constexpr int kInfoLevel = 50;
constexpr uint16_t kSettleQueryPeriod = 20;  // samples between questions to the chip
constexpr float kStartGainDivisor = 3.0f;    // the inner loop settles at a third of its gain
constexpr int32_t kTargetLimit = 256000;

// The start-up checks' working values.
constexpr uint32_t kSaturationSamples = 100;
constexpr uint32_t kSaturationIgnored = 2;
constexpr float kSearchLowestVarianceStart = 1000.0f;
constexpr float kEstimatorRate = 0.05f;
constexpr uint32_t kEstimatorWindow = 4000;

}  // namespace

int CLensCtrlDrv::ApsInnerLoopEnable() {
  if (focusDevice == nullptr) {
    return 0;
  }
  if (apsModel != nullptr && !apsModel->QueryUseWithInnerLoop()) {
    vrm::CLogger::Print("%s: invalid CLOSE Loop controller %d\n", "ApsInnerLoopEnable",
                        static_cast<int>(apsModel->SelectedControllerVer()));
  }
  if (focusDevice->ApsInnerLoopEnable(true) != 0) {
    vrm::CLogger::Print("%s: ENABLE failed\n", "ApsInnerLoopEnable");
    return -1;
  }
  apsSettleCounter = 0;
  return 0;
}

int CLensCtrlDrv::ApsInnerLoopDisable() {
  if (focusDevice == nullptr) {
    return 0;
  }
  if (apsModel != nullptr && apsModel->QueryUseWithInnerLoop()) {
    vrm::CLogger::Print("%s: invalid OPEN Loop controller %d\n", "ApsInnerLoopDisable",
                        static_cast<int>(apsModel->SelectedControllerVer()));
  }
  if (focusDevice->ApsInnerLoopClose(false) != 0) {
    vrm::CLogger::Print("%s: OPEN failed\n", "ApsInnerLoopOpen");
    return -1;
  }
  if (focusDevice->ApsInnerLoopEnable(false) != 0) {
    vrm::CLogger::Print("%s: DISABLE failed\n", "ApsInnerLoopDisable");
    return -1;
  }
  return 0;
}

int CLensCtrlDrv::ApsInnerLoopClose() {
  if (focusDevice == nullptr) {
    return 0;
  }
  if (focusDevice->ApsInnerLoopClose(true) != 0) {
    vrm::CLogger::Print("%s: CLOSE failed\n", "ApsInnerLoopClose");
    return -1;
  }
  return 0;
}

void CLensCtrlDrv::ApsInit() {
  if (ApsPresent() && focusDevice->InnerLoopFlagGet() != 0 && vrm::CFSM::instance != nullptr &&
      apsInnerLoopFsm == nullptr) {
    apsInnerLoopFsm = vrm::CFSM::instance->Create(m_apsInnerLoopFSMDefinition, this, ApsIlStopped,
                                                  kInnerLoopEventRing, kInnerLoopLogLevel);
  }
  if (!ApsPresent() && !GcolPresent()) {
    vrm::CLogger::Print("ch %d APS/GCOL not available !!!!\n", static_cast<int>(channel));
  }
  if (debugLevel >= kInfoLevel && focusDevice != nullptr) {
    focusDevice->Info();
  }
}

void CLensCtrlDrv::ApsOffsetEstimatorCalibrationInit() {
  apsOffsetEstimator = {};
  apsOffsetEstimator.start = 1;
  apsOffsetEstimator.rate = kEstimatorRate;
  apsOffsetEstimator.threshold = apsOffsetThreshold;
  apsOffsetEstimator.window = kEstimatorWindow;
  apsOffsetEstimator.enable = 1;
}

void CLensCtrlDrv::ApsStartupCheckReset() {
  apsSaturationCount = 0;
  apsSaturationExtremes[0] = INT16_MAX;  // smallest E
  apsSaturationExtremes[1] = INT16_MIN;  // largest E
  apsSaturationExtremes[2] = INT16_MAX;  // smallest W
  apsSaturationExtremes[3] = INT16_MIN;  // largest W
  apsSearchSample = 0;
  apsSearchLowestVariance = kSearchLowestVarianceStart;
  apsSearchMeanZ = 0.0f;
  apsSearch = {};
  apsStartupCheck = {};
}

void CLensCtrlDrv::ApsSelectController(uint32_t version) {
  if (version >= kApsNoController) {
    vrm::CLogger::Print("%s: Ver %d out of range\n", "ApsSelectController",
                        static_cast<int>(version));
    return;
  }
  if (apsModel == nullptr) {
    vrm::CLogger::Print("%s: Model not avaliable\n", "ApsSelectController");
    return;
  }
  if (apsModel->SelectedControllerVer() == version) {
    return;
  }
  apsModel->SelectController(version);
  apsFeedForward = apsModel->QueryFFWDEnabled();
  apsModel->ResetController();
}

void CLensCtrlDrv::ApsInnerLoopCheckSettle(bool force) {
  if (!ApsPresent() || apsInnerLoopFsm == nullptr ||
      InnerLoopState(apsInnerLoopFsm) != ApsIlEnabled) {
    return;
  }
  const uint16_t count = apsSettleCounter;
  const bool ask = force || (count % kSettleQueryPeriod == 0 && apsEndStopSearchRunning == 0 &&
                             apsSaturationCheckRunning == 0);
  if (!ask || (focusDevice->ApsInnerLoopSettled(count) & 1) == 0) {
    ++apsSettleCounter;
    return;
  }
  float gain = static_cast<float>(apsGainOverrideValue) / 256.0f;
  if (apsGainOverride == 0) {
    sInnerLoopParams params{};
    if (apsModel != nullptr) {
      apsModel->QueryInnerLoopParam(&params);
    }
    gain = params.gain;
  }
  focusDevice->ApsInnerLoopGainSet(gain);
  apsInnerLoopGain = gain;
  ApsInnerLoopPost(ApsIlEvSettled);
  apsSettleCounter = 0;
}

void CLensCtrlDrv::ApsStart(bool keepTarget) {
  if (!ApsPresent()) {
    return;
  }
  // Thermal-shutdown detection starts afresh.
  tsdRecord = {};
  tsdPreviousSeen = 0;

  ApsSelectStartController();

  if (apsModel != nullptr) {
    apsModel->QueryInnerLoopParam(&apsInnerLoopParams);
  }
  if (apsInnerLoopParams.enable != 0) {
    apsInnerLoopGain = apsInnerLoopParams.gain / kStartGainDivisor;
    focusDevice->ApsInnerLoopGainSet(apsInnerLoopGain);
  }

  apsReference = 0;
  apsDacBase = 0;
  apsBackupBump = 0;
  apsReferenceTarget = 0;
  apsStartupCountdown = 0;
  apsRestartRequest = 1;
  apsInnerLoopMode = apsInnerLoopParams.enable;

  if (apsModel != nullptr) {
    const int32_t target =
        keepTarget
            ? apsTarget
            : std::clamp(static_cast<int32_t>(focusDevice->ApsGetNeutralPositionValue(false)),
                         -kTargetLimit, kTargetLimit);
    apsTarget = target;
    apsSecondTarget = target;
    apsModel->InitController(static_cast<float>(target));
  }

  if (apsEndStopSearchDone == 0 && apsEndStopSearchRequested != 0) {
    apsStatus &= ~kApsStatusSearchPending;
  }
  apsOutputDisturbance = 0;
  apsInputDisturbance = 0;
  // The device reports its raw drive in the first two bytes of its information.
  int16_t raw = 0;
  focusDevice->AFDeviceInfoGet(reinterpret_cast<CAutoFocusDeviceInfoGet*>(&raw));
  apsManualRaw = raw;

  if (apsMode != kApsModeOff) {
    ApsInnerLoopPost(ApsIlEvStart);
  }
}

void CLensCtrlDrv::ApsStop() {
  if (!ApsPresent()) {
    return;
  }
  ApsInnerLoopPost(ApsIlEvStop);
  if (apsModel != nullptr) {
    apsModel->ResetController();
  }
  // After a thermal shutdown the next start tries the closed loop again.
  if (safeModeCount != 0) {
    apsForcedBackup = 0;
    apsRequestedMode = kApsModeAutomatic;
    ApsAutoModeUpdate(kApsModeAutomatic);
  }
}

void CLensCtrlDrv::ApsSaturationCheck(int16_t w, int16_t e) {
  if (apsSaturationCount < kSaturationIgnored) {
    ++apsSaturationCount;
    return;
  }
  int16_t* x = apsSaturationExtremes;
  if (apsSaturationCount < kSaturationSamples) {
    x[0] = std::min(x[0], e);
    x[1] = std::max(x[1], e);
    x[2] = std::min(x[2], w);
    x[3] = std::max(x[3], w);
    if (apsStartupVerbose != 0) {
      vrm::CLogger::Print("%s: ch%d #%d: apse %d, lim: [%d, %d], apsw%d lim:  [%d, %d]\n",
                          "ApsSaturationCheck", static_cast<int>(channel),
                          static_cast<int>(apsSaturationCount), e, x[0], x[1], w, x[2], x[3]);
    }
    ++apsSaturationCount;
    return;
  }

  apsSaturationCount = 0;
  apsSaturationCheckDone = 1;
  apsSaturationCheckRequested = 0;
  apsSaturationCheckRunning = 0;
  const auto magnitude = [](int16_t v) { return static_cast<uint32_t>(std::abs(int32_t{v})); };
  const uint32_t amplitudeE = std::max(magnitude(x[0]), magnitude(x[1]));
  const uint32_t amplitudeW = std::max(magnitude(x[2]), magnitude(x[3]));
  apsStartupStats.amplitude[0] = amplitudeE;
  apsStartupStats.amplitude[1] = amplitudeW;
  apsStartupStats.amplitude[2] = std::max(amplitudeE, amplitudeW);
  const int16_t(&extremes)[4] = apsSaturationExtremes;
  const sApsSaturation verdict =
      ApsSaturationJudge(extremes, ApsSaturationLower(), ApsSaturationUpper());
  if (!verdict.saturated) {
    apsSaturationCount = 1;
    return;
  }
  apsStatus |= kApsStatusSaturated;
  if (verdict.hard) {
    apsStatus |= kApsStatusSaturated | kApsStatusHardSaturation;
    apsHardSaturation = 1;
  }
  if (apsStartupVerbose != 0) {
    vrm::CLogger::Print("%s: ch%d #%d: sensors saturated E(%d, %d), W(%d,%d) <-> [%d, %d]\n",
                        "ApsSaturationCheck", static_cast<int>(channel),
                        static_cast<int>(kSaturationSamples), x[0], x[1], x[2], x[3],
                        ApsSaturationLower(), ApsSaturationUpper());
  }
  APSDoModeSwitch(false);
  ApsStartupStatsFill();
}

// The start-up checks' outcome as the host reads it.
void CLensCtrlDrv::ApsStartupStatsFill() {
  if (!ApsPresent()) {
    return;
  }
  float estimate = 0.0f;
  float second = 0.0f;
  float third = 0.0f;
  focusDevice->ApsGetZOffsetEst(&estimate, &second, &third);
  sLCApsStartupCalStats& s = apsStartupStats;
  s.offsetEstimate[0] = estimate;
  s.offsetEstimate[1] = estimate;
  s.offsetEstimate[2] = second;
  s.offsetEstimate[3] = third;
  s.largestAcceleration = motionLargestAcceleration;
  s.runMode = static_cast<uint16_t>(apsMode);
  s.status = apsStatus;
  s.hardSaturation = apsHardSaturation;
  s.endStopFound = apsEndStopSearchDone;
  const float n = static_cast<float>(motionAcceleration.count);
  if (n > 0.0f) {
    const float mean = motionAcceleration.sum / n;
    s.accelerationVariance = std::max(motionAcceleration.sumSquares / n - mean * mean, 0.0f);
    const float rotationMean = motionRotation.sum / n;
    s.rotationVariance =
        std::max(motionRotation.sumSquares / n - rotationMean * rotationMean, 0.0f);
  }
  s.gravityZRange = apsSearchGravityZ[1] - apsSearchGravityZ[0];
}

}  // namespace irisk
