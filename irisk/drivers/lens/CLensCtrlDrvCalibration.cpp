// The focus actuator's calibrations, run on the host's request: the field end-stop calibration,
// which walks the lens down onto its bottom stop and fits how gravity sags it, and the plant
// identification, which steps the lens and finds its resonance, its gel model and its gain. Each
// holds the lens task for about a second and leaves the driver in the manual raw run mode. Their
// settings ride on the same commands.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "base/arithmetic.h"
#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/COisDevice.h"
#include "irisk/bases/image_sensor_records.h"
#include "irisk/drivers/lens/CLensCtrlDrv.h"
#include "irisk/drivers/lens/control/CApsModelDrv.h"
#include "irisk/drivers/lens/lens_calibration_run.h"
#include "irisk/drivers/lens/lens_identification.h"
#include "irisk/records/aps_calibration.h"
#include "irisk/services/CMotionService.h"
#include "vrm/log/CLogger.h"
#include "vrm/port/kernel.h"

namespace irisk {

namespace {

// The field sweep: 199 drive values 5 apart, from the start drive down past the end drive.
constexpr int kSweepStep = 5;
constexpr int kSweepSettleTicks = 5;
constexpr int kHoldTicks = 50;
constexpr int32_t kRawSignalLimit = 1500;
constexpr int64_t kEndStopTolerance = 25600;  // 100.0

struct sSweepPlan {
  int16_t start;
  int16_t end;  // the sweep stays above it
  float edgeScale;
};

bool LongTravelProject(uint32_t project) { return project == 14 || project == 26; }

uint32_t Project(const CLensCtrlDrv& driver) {
  return driver.imageSensor != nullptr ? driver.imageSensor->GetProjectID() : 0;
}

sSweepPlan SweepPlan(uint32_t project) {
  if (LongTravelProject(project)) {
    return {1024, 29, -0.6839277f};
  }
  return {0, -995, -0.7327797f};
}

/// The raw signals at the present drive, through the stabiliser when the module has one (its
/// position too, when asked).
void ReadRaw(CLensCtrlDrv& d, int16_t* w, int16_t* e, int* oisX, int* oisY) {
  if (COisDevice* ois = d.oisDevice) {
    int16_t hall[2] = {};
    ois->OisGetRawSensorMeasurement(&hall[0], &hall[1], true, w, e);
    if (oisX != nullptr) {
      ois->OisGetPosition(oisX, oisY, false);
    }
  } else {
    int resistance = 0;
    d.focusDevice->ApsGetRawSensorMeasurement(w, e, &resistance, true);
  }
}

/// The newest gravity along the optical axis, or 0 without a history.
float NewestGravityZ() {
  _sVector3d gravity{};
  if (CMotionService::instance == nullptr ||
      CMotionService::instance->GetGravityByTs(0, &gravity, false) != 0) {
    return 0.0f;
  }
  return std::isfinite(gravity.z) ? gravity.z : 0.0f;
}

int16_t Q8Short(float value) { return base::SaturatingCast<int16_t>(value * 256.0f); }

}  // namespace

/// The field end-stop calibration: frame steps 2 to 7 (the lens controller switches the power).
void FieldEndstopCalibration(CLensCtrlDrv& d, sLCApsFieldCalibration* rec) {
  CAutoFocusDevice* focus = d.focusDevice;
  CLensCalibrationRun run(d);
  sApsCalData cal{};
  focus->APSCalibrationDataGet(&cal);
  const sSweepPlan plan = SweepPlan(Project(d));
  int ox = 0;
  int oy = 0;
  if (LongTravelProject(Project(d))) {
    ox = d.adjacentLensPosition.x;
    oy = d.adjacentLensPosition.y;
  }

  run.ReadModule();
  run.EnterRawMode();
  run.BiasesOn();
  run.ResetAndStart();
  focus->ApsSetRawActuatorValue(plan.start);
  vrm::os::TaskDelay(kHoldTicks);
  focus->APSCalibrationDataGet(&cal);
  const uint32_t neutral = focus->ApsGetNeutralPositionValue(false);
  const float sag = std::fabs(cal.vcmSagUm);

  int16_t w0 = 0;
  int16_t e0 = 0;
  ReadRaw(d, &w0, &e0, &ox, &oy);

  sLensCalibrationBuffers& b = *d.calibrationBuffers;
  int count = 0;
  for (int drive = plan.start; drive > plan.end && count < sLensCalibrationBuffers::kSweep;
       drive -= kSweepStep, ++count) {
    const int16_t code = static_cast<int16_t>(drive);
    focus->ApsSetRawActuatorValue(code);
    int16_t w = 0;
    int16_t e = 0;
    ReadRaw(d, &w, &e, nullptr, nullptr);
    b.sweepW[count] = w;
    b.sweepE[count] = e;
    b.sweepDrive[count] = code;
    b.sweep[count] = static_cast<float>(run.PositionSignal(w, e)) / 2.0f -
                     focus->ApsBzCorrection(static_cast<float>(code));
    if (d.apsStartupVerbose != 0) {
      int position = 0;
      focus->APSDeltaGetPosition(&position, ox, oy, 0.0f, false, true);
      vrm::CLogger::Print("Field Cal APS_W:%6d   APS_E:%6d   DAC:%6d   APSD_BZ:%.2f   Ze:%.2f\n", w,
                          e, drive, static_cast<double>(b.sweep[count]),
                          static_cast<double>(focus->APSGetZReading()) / 256.0);
    }
    vrm::os::TaskDelay(kSweepSettleTicks);
  }

  focus->ApsSetRawActuatorValue(plan.start);
  vrm::os::TaskDelay(kHoldTicks);
  if (COisDevice* ois = d.oisDevice) {
    ois->OisTriggerPositionRead();
    int16_t hall[2] = {};
    ois->OisGetRawSensorMeasurement(&hall[0], &hall[1], false, nullptr, nullptr);
    ois->OisGetPosition(&ox, &oy, false);
    ois->OisGetLastPositionWoFudge(&ox, &oy);
  }

  // The edge search may report an index past the sweep for a stop that lies beyond it; the
  // sweep's last sample stands for it then, and the flag of a far end stop tells the host.
  const int edge = std::clamp(d.Convolution(b.sweep, count, plan.edgeScale), 0, count - 1);
  const int16_t wStop = b.sweepW[edge];
  const int16_t eStop = b.sweepE[edge];
  const int16_t dStop = b.sweepDrive[edge];

  run.SetOffsetAside();
  const int32_t before = run.PositionOf(wStop, eStop, dStop, ox, oy);
  const int32_t calibrated = focus->ApsCalibratedEndStopGet();
  const sApsRecalibration& recal = d.recalibration;
  focus->SetRecalibratedApsRawOffsetValue(recal.valueB, recal.valueA, 0.0f, recal.valueC,
                                          base::SaturatingCast<int>(recal.oisX * 256.0f),
                                          base::SaturatingCast<int>(recal.oisY * 256.0f), true);
  const int32_t stored = run.PositionOf(wStop, eStop, dStop, ox, oy);
  run.SetOffsetAside();
  focus->SetRecalibratedApsRawOffsetValue(wStop, eStop, run.temperature, dStop, ox, oy, false);
  const int32_t after = run.PositionOf(wStop, eStop, dStop, ox, oy);
  const int32_t start = run.PositionOf(w0, e0, plan.start, ox, oy);
  run.BiasesOff();

  const float g = NewestGravityZ();
  sLensFieldFit fit{};
  std::memcpy(fit.m, d.fieldCalibration.fitMatrix, sizeof(fit.m));
  std::memcpy(fit.b, d.fieldCalibration.fitRhs, sizeof(fit.b));
  fit.count = d.fieldCalibration.fitCount;
  const sLensFieldFitResult result = LensFieldFitAdd(fit, g, static_cast<float>(start) / 256.0f,
                                                     sag, static_cast<float>(neutral) / 256.0f);

  rec->version = 2;
  rec->e = eStop;
  rec->w = wStop;
  rec->drive = dStop;
  rec->sensorTemperature = Q8Short(run.temperature);
  rec->oisX = ox;
  rec->oisY = oy;
  rec->endStopBefore = before;
  rec->endStopCalibrated = calibrated;
  rec->endStopNew = after;
  rec->endStopStored = stored;
  run.SerialCopy(rec->serial);
  rec->gravityZ = base::SaturatingCast<int32_t>(g * 65536.0f);
  std::memcpy(rec->fitMatrix, result.fit.m, sizeof(rec->fitMatrix));
  std::memcpy(rec->fitRhs, result.fit.b, sizeof(rec->fitRhs));
  rec->fitCount = result.fit.count;
  rec->sag = 2.0f * result.halfSag * 256.0f;
  rec->offset = result.offset * 256.0f;
  rec->offsetFromNeutral = rec->offset - static_cast<float>(neutral);
  rec->sagDifference = rec->sag - sag * 256.0f;
  rec->commonModeHalf = static_cast<float>(run.CommonModeSignal(wStop, eStop) / 2);
  uint32_t flags = run.TemperatureFlag(true) | run.CommonModeFlag(wStop, eStop);
  if (std::abs(int32_t{wStop}) > kRawSignalLimit || std::abs(int32_t{eStop}) > kRawSignalLimit) {
    flags |= kLensCalOutsideLinear;
  }
  if (std::llabs(int64_t{before} - calibrated) > kEndStopTolerance) {
    flags |= kLensCalFarFromNominal;
  }
  rec->flags = flags;
}

void CLensCtrlDrv::ApsFieldCalibration(sLCApsFieldCalibration* record) {
  if (!ApsPresent() || record == nullptr || calibrationBuffers == nullptr) {
    return;
  }
  *record = {};
  FieldEndstopCalibration(*this, record);
}

void CLensCtrlDrv::ApsFieldCalibrationSet(const sLCCmdChApsFieldCalibration* command) {
  if (imageSensor == nullptr || focusDevice == nullptr) {
    return;
  }
  sCImageSensorInfo info{};
  imageSensor->InfoGet(&info);
  const sLCApsFieldCalibration& r = command->record;
  // The serials are texts of at most 18 bytes; a record of another module changes nothing.
  if (std::strncmp(reinterpret_cast<const char*>(r.serial), info.module.serial,
                   kLensModuleSerialBytes) != 0) {
    return;
  }
  if (!ApsPresent()) {
    return;
  }
  focusDevice->SetRecalibratedApsRawOffsetValue(
      r.w, r.e, static_cast<float>(r.sensorTemperature) / 256.0f, r.drive, r.oisX, r.oisY, false);
  fieldCalibration = r;
}

// --- The plant identification ------------------------------------------------------------

namespace {

constexpr int kBaselineSamples = 200;
constexpr int kLevelFrom = 168;  // the last 32 samples of a level are its settled value
constexpr int kLevelSamples = 32;
constexpr int kStepSamples = 400;
constexpr int16_t kStepSize = 100;
constexpr int kSineSamples = 400;
constexpr int kSineJudgedFrom = 300;
constexpr float kSineAmplitude = 50.0f;
constexpr float kSineHz = 10.0f;
constexpr int kCleanUpTicks = 10;
constexpr float kFrLimit = 10.0f;  // Hz from nominal
constexpr float kQLimit = 5.0f;
constexpr float kGelFailed = 9999.0f;

void RingingOff(CLensCtrlDrv& d) {
  d.focusDevice->ARCOnOff(false);
  d.focusDevice->FocusISRCEnableSet(false);
}

/// The resonance of the focus step: with the gel model on, the window is centred on the
/// nominal frequency, else on the natural frequency of the peaks; no crossing gives nominal.
sLensResonance FocusResonance(CLensCtrlDrv& d, const sLensStepResponse& step, bool gel,
                              float nominalHz, float nominalQ) {
  sLensCalibrationBuffers& b = *d.calibrationBuffers;
  float centre = nominalHz;
  bool placed = gel && nominalHz > 0.0f && std::isfinite(nominalHz);
  if (!gel) {
    placed = LensStepNaturalFrequency(step, &centre);
  }
  sLensResonance found{nominalHz, nominalQ};
  if (placed) {
    const int c = base::SaturatingCast<int>(centre * 4096.0f / 1000.0f);
    const sLensResonanceWindow window{c - 30, sLensCalibrationBuffers::kBins, 40};
    const sLensResonanceScratch scratch{b.numerator, b.derivative, b.binsRe, b.binsIm, b.binsGain};
    if (!LensResonanceFind(step, window, scratch, &found)) {
      found = {nominalHz, nominalQ};
    }
  }
  return found;
}

}  // namespace

void AFPlantCal(CLensCtrlDrv& d, sLCAfIdentCalibration* rec) {
  CAutoFocusDevice* focus = d.focusDevice;
  CLensCalibrationRun run(d);
  const int16_t a = LongTravelProject(Project(d)) ? 1024 : 0;
  float nominalHz = 0.0f;
  float nominalQ = 0.0f;
  if (focus != nullptr) {
    sApsCalData cal{};
    focus->APSCalibrationDataGet(&cal);
    nominalHz = cal.afResFreq;
    nominalQ = cal.afResFreqQ;
  }
  run.PowerOn();
  run.ReadModule();
  run.EnterRawMode();
  if (!run.Measurable(false) || d.calibrationBuffers == nullptr) {
    run.SerialCopy(rec->serial);
    rec->flags = run.TemperatureFlag(true);
    run.PowerOff();
    return;
  }
  const bool gel = d.apsArcDisable != 0;
  run.BiasesOn();
  focus->EnableAFRingingControlSet(0);
  run.ResetAndStart(RingingOff);
  float gain = 0.0f;
  focus->APSGainGet(&gain);
  focus->ApsSetRawActuatorValue(a);
  if (COisDevice* ois = d.oisDevice) {
    int applied[2] = {};
    ois->OisMoveToPosition(0, 0, &applied[0], &applied[1]);
  }
  vrm::os::TaskDelay(kHoldTicks);

  int64_t sum = 0;
  for (int i = 0; i < kBaselineSamples; ++i) {
    const int32_t p = run.PositionSample(a);
    if (i >= kLevelFrom) {
      sum += p;
    }
  }
  const int32_t baseline = static_cast<int32_t>(sum / kLevelSamples);
  uint32_t flags = 0;
  if (!run.MotionQuiet(&rec->flags)) {
    return;
  }

  float* r = d.calibrationBuffers->response[0];
  const int16_t stepped = static_cast<int16_t>(a + kStepSize);
  focus->ApsSetRawActuatorValue(stepped);
  r[0] = static_cast<float>(baseline);
  sum = 0;
  for (int i = 1; i <= kStepSamples; ++i) {
    const int32_t p = run.PositionSample(stepped);
    r[i] = static_cast<float>(p);
    if (i > kStepSamples - kLevelSamples) {
      sum += p;
    }
  }
  const int32_t final = static_cast<int32_t>(sum / kLevelSamples);
  if (!run.MotionQuiet(&rec->flags)) {
    return;
  }

  const sLensStepResponse step{r, kStepSamples, static_cast<float>(baseline),
                               static_cast<float>(final)};
  sLensGelModel gelModel{};
  int gelStatus = 0;
  if (gel) {
    gelStatus = AFPlantGelCal(r, kStepSamples - 1, step.baseline, step.final, nominalHz, nominalQ,
                              &d.calibrationBuffers->gelModel[0][0], &gelModel);
  }
  const sLensResonance resonance = FocusResonance(d, step, gel, nominalHz, nominalQ);

  sLensRunningStat driveStat{};
  sLensRunningStat positionStat{};
  int16_t w = 0;
  int16_t e = 0;
  for (int k = 0; k < kSineSamples; ++k) {
    const float phase =
        2.0f * std::numbers::pi_v<float> * kSineHz * static_cast<float>(k) / 1000.0f;
    const int16_t drive =
        base::SaturatingCast<int16_t>(static_cast<float>(a) + kSineAmplitude * std::sin(phase));
    focus->ApsSetRawActuatorValue(drive);
    const int32_t p = run.PositionSample(drive, &w, &e);
    if (k >= kSineJudgedFrom) {
      driveStat.Add(drive);
      positionStat.Add(static_cast<double>(p) / 256.0);
    }
  }
  const double driveDeviation = driveStat.Deviation();
  const float ratio =
      driveDeviation > 0.0 ? static_cast<float>(positionStat.Deviation() / driveDeviation) : 0.0f;
  if (!run.MotionQuiet(&rec->flags)) {
    return;
  }

  if (COisDevice* ois = d.oisDevice) {
    ois->OisSetRawActuatorValue(0, 0);
  }
  focus->ApsSetRawActuatorValue(a);
  vrm::os::TaskDelay(kCleanUpTicks);
  run.BiasesOff();

  rec->gelIdentified = gel ? 1 : 0;
  rec->fr = resonance.hz * 256.0f;
  rec->q = resonance.q * 256.0f;
  rec->gainRatio = gain != 0.0f && std::isfinite(gain) ? ratio / gain * 256.0f : 0.0f;
  if (nominalQ != 0.0f) {
    const float frOff = nominalHz - resonance.hz;
    const float qOff = nominalQ - resonance.q;
    rec->frDeviation = frOff * 256.0f;
    rec->qDeviation = qOff * 256.0f;
    flags |= std::fabs(frOff) > kFrLimit ? kLensCalFarFromNominal : 0;
    flags |= std::fabs(qOff) > kQLimit ? kLensCalOutsideLinear : 0;
  }
  if (gel) {
    const bool failed = (gelStatus & 1) != 0;
    rec->gelResidues[0] = failed ? kGelFailed : gelModel.residues[0];
    rec->gelResidues[1] = failed ? kGelFailed : gelModel.residues[1];
    rec->gelZeros[0] = failed ? kGelFailed : gelModel.zeros[0];
    rec->gelZeros[1] = failed ? kGelFailed : gelModel.zeros[1];
  }
  run.SerialCopy(rec->serial);
  rec->flags = flags | run.TemperatureFlag(true) | run.CommonModeFlag(w, e);
  run.PowerOff();
}

void CLensCtrlDrv::AfIdentCalibration(sLCCmdChAfIdentCalibrationP* command) {
  if (!ApsPresent() || command->result == nullptr) {
    return;
  }
  sLCAfIdentCalibration record{};
  AFPlantCal(*this, &record);
  *command->result = record;
}

void CLensCtrlDrv::AfIdentCalibrationSet(const sLCCmdChAfIdentCalibration*) {
  // The host may hand back an identification; nothing here uses one.
}

// --- Settings ----------------------------------------------------------------------------

void CLensCtrlDrv::APSClampingModeSet(eLCAPSClampingMode mode) {
  if (ApsPresent()) {
    focusDevice->setEndStopClampFlag(static_cast<int>(mode));
  }
}

void CLensCtrlDrv::APSClampingModeGet(sLCCmdApsClampingModeGet* command) {
  if (ApsPresent()) {
    command->mode = static_cast<eLCAPSClampingMode>(focusDevice->ApsValueHGet());
  }
}

void CLensCtrlDrv::ApsOffsetCalParamSet(const sLCCmdChApsOffsetEstCal* command) {
  if (!ApsPresent()) {
    return;
  }
  const sLCApsOffsetEstCal& p = command->record;
  ApsOffsetSelectCorrMode(p.scheme);
  ApsOffsetForceBackupMode(p.forcedBackup != 0);
  apsEndStopSearchRequested = p.endStopSearchRequested;
  if (p.endStopSearchRequested != 0) {
    apsStatus &= ~kApsStatusSearchPending;
    // The search starts from nothing, as after the parameter initialisation; its direction
    // stays the calibration's.
    apsSearch = {};
    apsSearchSample = 0;
    apsSearchLowestVariance = 1000.0f;
    apsSearchMeanZ = 0.0f;
    apsSearchGravityZ[0] = apsSearchGravityZ[1] = 0.0f;
    motionAcceleration = {};
    motionRotation = {};
    motionLargestAcceleration = 0.0f;
    motionLargestRotation = 0.0f;
  }
  apsOffsetEstimator.window = p.window;
  apsOffsetThreshold = static_cast<float>(p.offsetThreshold) / 256.0f;
  apsStartupCheck.upperMargin = p.upperMargin;
  apsStartupCheck.lowerMargin = p.lowerMargin;
  apsStartupCheck.searchLimit = p.searchLimit;
  apsStartupCheck.firstCommandLast = p.firstCommandSample;
  apsStartupCheck.firstCommandWait = p.firstCommandWait;
  apsSearchStep = static_cast<float>(p.stepSize);
  apsStartupCheck.varianceThreshold = static_cast<float>(p.varianceThreshold) / 256.0f;
}

void CLensCtrlDrv::ApsOffsetCalParamGet(sLCCmdChApsOffsetEstCalP* command) {
  if (!ApsPresent() || command->result == nullptr) {
    return;
  }
  sLCApsOffsetEstCal& p = *command->result;
  p.scheme = apsOffsetScheme;
  p.forcedBackup = apsForcedBackup;
  p.endStopSearchRequested = apsEndStopSearchRequested;
  p.window = apsOffsetEstimator.window;
  p.offsetThreshold = base::SaturatingCast<int32_t>(apsOffsetThreshold);
  p.upperMargin = apsStartupCheck.upperMargin;
  p.lowerMargin = apsStartupCheck.lowerMargin;
  p.searchLimit = apsStartupCheck.searchLimit;
  p.firstCommandSample = apsStartupCheck.firstCommandLast;
  p.firstCommandWait = apsStartupCheck.firstCommandWait;
  p.stepSize = base::SaturatingCast<uint32_t>(apsSearchStep);
  p.varianceThreshold = base::SaturatingCast<uint32_t>(apsStartupCheck.varianceThreshold);
}

void CLensCtrlDrv::ApsStartupCalStatsGet(sLCCmdChApsStartupCalStatsP* command) {
  if (ApsPresent() && command->result != nullptr) {
    *command->result = apsStartupStats;
  }
}

void CLensCtrlDrv::ApsOffsetCorrModeSet(const sLCCmdChApsOffsetCorrScehmeP* command) {
  if (ApsPresent()) {
    ApsOffsetSelectCorrMode(command->scheme);
  }
}

void CLensCtrlDrv::ApsOffsetCalculationEnable(bool on) {
  apsOffsetCalculation = on ? 1 : 0;
  if (on) {
    apsStatus &= ~kApsStatusSearchPending;
  }
}

void CLensCtrlDrv::EnableOffsetCorrection(bool on) {
  apsOffsetCorrection = on ? 1 : 0;
  if (on) {
    apsOffsetCalculation = 1;
    apsStatus &= ~kApsStatusSearchPending;
  }
}

void CLensCtrlDrv::ApsControlArchSet(uint32_t architecture) {
  apsControlArchitecture = architecture;
  if (apsModel != nullptr) {
    apsModel->SetControlArch(architecture);
  }
}

void CLensCtrlDrv::ApsILGainSetManual(uint32_t gain) {
  if (focusDevice == nullptr) {
    return;
  }
  apsGainOverride = 1;
  apsGainOverrideValue = static_cast<int32_t>(gain);
  focusDevice->ApsInnerLoopGainSet(static_cast<float>(gain) / 256.0f);
}

void CLensCtrlDrv::ApsOpticalOffsetSetManual(uint32_t offset) {
  if (focusDevice == nullptr) {
    return;
  }
  apsOpticalOffsetManual = static_cast<int32_t>(offset);
  focusDevice->ApsOpticalOffsetSet(static_cast<int32_t>(offset));
}

}  // namespace irisk
