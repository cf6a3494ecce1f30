// The focus loop's parameters, set at construction and again at a suspend: the module's
// calibration into the actuator and the model driver, the start-up checks' working state, and the
// loop's defaults.

#include <algorithm>
#include <cstring>
#include <iterator>

#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/drivers/lens/CLensCtrlDrv.h"
#include "irisk/drivers/lens/control/CApsModelDrv.h"
#include "irisk/records/aps_calibration.h"
#include "irisk/records/distortion_records.h"
#include "irisk/services/CLensService.h"
#include "vrm/log/CLogger.h"

namespace irisk {

namespace {

constexpr int kInfoLevel = 50;
constexpr float kInnerLoopStartDivisor = 3.0f;  // the inner loop starts at a third of its gain
constexpr int32_t kTargetLimit = 256000;
constexpr int32_t kDefaultDistance = 25600;
constexpr float kNotFiltered = -200.0f;  // below -100: the temperature filter has no value yet
constexpr float kDefaultOffsetThreshold = 40.0f;
constexpr float kSmallSearchStep = 5.0f;  // raw drive codes a sample
constexpr float kLargeSearchStep = 1200.0f;
constexpr uint8_t kSpecialFirstByte = 25;  // a calibration that opens with 25, 17 is marked
constexpr uint8_t kSpecialSecondByte = 17;

}  // namespace

void CLensCtrlDrv::ApsInitParameter() {
  if (ApsPresent()) {
    focusDevice->ApsRunTimeValuesClear();
  } else if (!GcolPresent()) {
    vrm::CLogger::Print("ch %d APS/GCOL not available !!!!\n", static_cast<int>(channel));
    return;
  }
  ApsCalibrationLoad();
  if (ApsPresent()) {
    ApsCalibrationApply();
  }

  apsServoVerbose = 0;
  apsStartupVerbose = 0;
  apsStabilityVerbose = 0;
  apsDefaultControllerUsable = focusDevice->ControllerVersionGet() != kApsNoController ? 1 : 0;
  apsFeedForward = apsModel != nullptr && apsModel->QueryFFWDEnabled() ? 1 : 0;
  const int32_t neutral =
      std::clamp(static_cast<int32_t>(focusDevice->ApsGetNeutralPositionValue(false)),
                 -kTargetLimit, kTargetLimit);
  apsTarget = neutral;
  apsSecondTarget = neutral;
  apsDistance = kDefaultDistance;
  apsFilteredTemperature = kNotFiltered;
  apsFrameMeasured = {};
  apsFrameError = {};
  apsFramePosition = {};
  std::fill(std::begin(apsFrameSums), std::end(apsFrameSums), 0.0f);
  apsFrameLargestError = 0.0f;
  ApsResetStabilityMonitor();
  apsStatus = 0;
  apsForcedBackup = 0;
  apsOffsetBackup = 0;
  apsHardSaturation = 0;
  apsEndStopSearchRunning = 0;
  apsSaturationCheckRunning = 0;
  apsStartupCountdown = 0;
  apsRestartRequest = 0;
  fieldCalibration = {};
}

// The module's calibration, from the image sensor that read it out of the module memory. A
// module without one runs without its position sensor, or without the compensated open loop.
void CLensCtrlDrv::ApsCalibrationLoad() {
  if (apsCalData == nullptr) {
    return;
  }
  const int error = imageSensor != nullptr ? imageSensor->ApsCalDataGet(apsCalData) : 1;
  if (error == 0) {
    focusDevice->APSCalibrationDataSet(apsCalData);
    return;
  }
  if (ApsPresent()) {
    vrm::CLogger::Print("ch %d APS Cal data fail to load err %u. Disabling APS !!!!\n",
                        static_cast<int>(channel), static_cast<unsigned>(error));
    focusDevice->ApsDisableSet(1);
  } else if (GcolPresent()) {
    vrm::CLogger::Print("ch %d GCOL Cal data fail to load err %u. Disabling GCOL !!!!\n",
                        static_cast<int>(channel), static_cast<unsigned>(error));
    focusDevice->GcolDisableSet(1);
  }
}

void CLensCtrlDrv::ApsCalibrationApply() {
  if (CLensService::instance != nullptr) {
    const float* neutral = CLensService::instance->neutralPosition;
    focusDevice->SetOisNeutralPosition(neutral[0], neutral[1]);
  }
  sExtBaseCalData extrinsic{};
  if (imageSensor == nullptr || imageSensor->ExtBaseCalDataGet(&extrinsic) != 0) {
    vrm::CLogger::Print("ch %d Blank Extrinsic Cal data\n", static_cast<int>(channel));
  }
  if (apsModel != nullptr) {
    apsModel->SetCalibrationData(apsCalData);
    if (debugLevel >= kInfoLevel) {
      apsModel->Info();
    }
    apsModel->QueryInnerLoopParam(&apsInnerLoopParams);
  }
  sInnerLoopParams start = apsInnerLoopParams;
  start.gain /= kInnerLoopStartDivisor;
  focusDevice->ApsInnerLoopParamSet(&start);
  apsInnerLoopGain = start.gain;
  // The end-stop search: with ringing control, in small steps, downwards, unless the module's
  // calibration says otherwise.
  apsArcDisable = apsCalData->endStopArcDisable != 0 ? 1 : 0;
  apsSearchStep = apsCalData->endStopLargeStep != 0 ? kLargeSearchStep : kSmallSearchStep;
  apsDirection = apsCalData->endStopDirectionUp != 0 ? 1 : -1;
  apsFeedForward = apsModel != nullptr && apsModel->QueryFFWDEnabled() ? 1 : 0;
  apsOffsetThreshold = kDefaultOffsetThreshold;
  uint8_t head[2];
  std::memcpy(head, apsCalData, sizeof head);
  apsCalSpecial = head[0] == kSpecialFirstByte && head[1] == kSpecialSecondByte ? 1 : 0;
  ApsOffsetEstimatorCalibrationInit();
  ApsStartupCheckReset();
  focusDevice->ApsGetValueAtStops(&apsStopValues[0], &apsStopValues[1], &apsStopValues[2],
                                  &apsStopValues[3]);
}

}  // namespace irisk
