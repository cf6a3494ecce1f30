// The stabiliser's part of each combined sample: the controllers' step on the measured position,
// the safe state after a thermal shutdown, the gravity offset estimate, and the sample's
// statistics, lens record and log entry. The focus loop's part of the same sample runs first and
// has read the sensors; this side uses those readings.
//
// Lengths are Q8 µm; the statistics are in µm, single precision.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "irisk/abi/host_metadata_frame.h"
#include "irisk/abi/host_metadata_lens.h"
#include "irisk/bases/CMotionCaptureBase.h"
#include "irisk/bases/COisDevice.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/lens/CLensCtrlDrv.h"
#include "irisk/drivers/lens/control/COisModelDrv.h"
#include "irisk/services/CLensService.h"
#include "vrm/log/CLogger.h"

namespace irisk {

namespace {

// Each sample passes through OisSampleStep, which picks one branch: the safe-state step, nothing
// at all, the manual estimate or the full control step. The branch may rewrite x and y, and the
// lens record, the log entry and the statistics then receive the rewritten values. The control
// loop is closed over time through member arrays: the target and saturation feedback left by one
// sample are what the next one starts from. The reporting steps use the device without a check of
// their own, so they rely on the early return at the top of OisSampleStep.
constexpr uint16_t kTooManyMisses = 4;
constexpr uint32_t kMotionLost = 0x2;        // motion word
constexpr uint32_t kReadsKeepUp = 0x1;       // OIS status word
constexpr uint32_t kTargetAtStop = 0x2;      //
constexpr uint32_t kDriveSaturated = 0x4;    //
constexpr double kSaturationFeedback = 0.9;  // of the drive the actuator could not apply
constexpr float kSafeStateDecay = 0.99f;     // per sample
constexpr float kRadiusBinEdges[] = {90.0f, 110.0f, 130.0f, 150.0f};  // µm; 150-175 is bin 4
constexpr float kLargestBinnedRadius = 175.0f;

// A frequency of zero gives 0.0 instead of a division by zero.
double Seconds(uint64_t ticks) {
  const uint32_t frequency = IspTimestampFrequency();
  return frequency != 0 ? static_cast<double>(ticks) / frequency : 0.0;
}

// An edge belongs to the bin above it: 89.9 gives 0, 90.0 gives 1, 175.0 still gives 4 and a
// larger radius gives 5. The result indexes oisStatBins, so that array needs six places.
uint32_t RadiusBin(float r) {
  for (uint32_t bin = 0; bin < 4; ++bin) {
    if (r < kRadiusBinEdges[bin]) {
      return bin;
    }
  }
  return r <= kLargestBinnedRadius ? 4 : 5;
}

// Widened to 64 bits first, because the magnitude of INT32_MIN does not fit an int32_t; here it
// comes out as 2147483648.
uint32_t Magnitude(int32_t v) { return static_cast<uint32_t>(std::abs(static_cast<int64_t>(v))); }

}  // namespace

// The read is done with: the servo tick may start the next one, and the misses start again.
void CLensCtrlDrv::OisSampleConsumed() {
  // The manual branch and the control step call this; the safe, off and settling branches of
  // OisSampleStep do not.
  oisSampleState = 2;
  oisReadPending = 0;
  oisReadMisses = 0;
}

// Handles a gap in the motion data by sending the target back to the centre and marking the gap
// for the host and for the next sample.
void CLensCtrlDrv::OisNoMotionHandling() {
  oisLastMotionTime = IspTimeCodeGet();
  oisTarget[0] = 0;
  oisTarget[1] = 0;
  // The references start again from the next sample that arrives, wherever the camera then
  // points, instead of jumping to the rotation of the gap.
  oisMotionLost = 1;
  if (lensFields != nullptr) {
    lensFields->motionWord |= kMotionLost;
  }
  ++oisMotionTimeouts;
  // The general counter rises on every call. The two below split off the cases with a known cause,
  // and the null test has to come first because the second one reads through the instance.
  ++CMotionCaptureBase::noMotionData;
  if (CMotionCaptureBase::pInstance == nullptr) {
    ++CMotionCaptureBase::noInstanceDuringChecking;
  } else if (CMotionCaptureBase::pInstance->startReceiving == 0) {
    ++CMotionCaptureBase::noMcStarted;
  }
}

void CLensCtrlDrv::OisEnterSafeState() {
  // The inner loop is switched off before the safe-state parameters are built and loaded.
  OisInnerLoopSet(false);
  // The last position read before the shutdown is the last good one; the drive decays from there
  // towards the gravity offset.
  oisSafeMode = {.decay = kSafeStateDecay,
                 .flag = 0,
                 .target = {oisPosition[0], oisPosition[1]},
                 .start = {oisGravityOffsetEstimate[0], oisGravityOffsetEstimate[1]}};
  // Set even without a model; OisSampleStep then commands 0, 0 in the safe state.
  oisSafeState = 1;
  if (oisModel != nullptr) {
    oisModel->LoadSafeStateParams(oisSafeMode);
  }
}

// Manual mode is taken before the safe state, and a refused calibration also bypasses it. Off mode
// drives nothing but still falls through to the reports, as does an inner loop that is settling.
void CLensCtrlDrv::OisSampleStep(const sOisSampleReadings& readings, uint64_t now) {
  if (oisDevice == nullptr) {
    return;
  }
  int x = readings.position[0];
  int y = readings.position[1];
  if (oisModel != nullptr) {
    // Runs ahead of the branches, so the model has this sample's temperature before it is asked
    // for a step.
    oisModel->UpdateTemperatureModel(apsFilteredTemperature);
  }

  // Without a calibration the last good position is no position, so the safe state does not
  // drive towards it either.
  if (oisSafeState != 0 && oisMode != OisModeManual && oisCalibrationRefused == 0) {
    // The model may replace sx and sy. Without one they keep the reading, and the command stays at
    // 0, 0.
    int sx = x;
    int sy = y;
    int cx = 0;
    int cy = 0;
    if (oisModel != nullptr) {
      oisModel->SafeStateStep(&sx, &sy, &cx, &cy);
    }
    int ax = 0;
    int ay = 0;
    // The applied drive is not used here: the safe state feeds neither the disturbance estimate
    // nor the saturation feedback.
    oisDevice->OisMoveToPosition(cx, cy, &ax, &ay);
    x = sx;
    y = sy;
  } else if (oisMode == OisModeOff) {
  } else if (oisMode == OisModeManual) {
    // The manual branch issues no drive of its own, so the estimator is given an applied drive of
    // zero, and its result becomes the gravity offset directly.
    OisUpdateExternalDisturbanceEst(x, y, 0, 0);
    oisGravityOffset[0] = oisGravityOffsetEstimate[0];
    oisGravityOffset[1] = oisGravityOffsetEstimate[1];
    if (oisVerbose != 0) {
      vrm::CLogger::Print(
          "FSMSOisEventHallReady: %8.8f, Estimate, %5.5f, %5.5f,  H1, %6d, H2, %6d,  B1, %6d, B2, "
          "%6d \n",
          Seconds(now), x / 256.0, y / 256.0, readings.hall[0], readings.hall[1], readings.drive[0],
          readings.drive[1]);
    }
    OisSampleConsumed();
  } else if (InnerLoopState(oisInnerLoopFsm) != OisLoopSettling) {
    OisControlStep(readings, x, y, now);
  }

  // The current position is the one read (or the last good one), whatever the branch made of X
  // and Y for the statistics and logs.
  OisLensFieldsUpdate();
  OisLensServiceUpdate(readings, x, y, now);
  OisSampleLog(readings, x, y, now);
  OisStatisticsUpdate(x, y);
}

// The order matters. Detection sees the position as read, the output disturbance is added before
// the model's step and the input disturbance after it, and only then is the drive sent. Because x
// and y are references, the caller's reports show the position with the injected disturbance.
void CLensCtrlDrv::OisControlStep(const sOisSampleReadings& readings, int& x, int& y,
                                  uint64_t now) {
  // Both point into members, so what is written through them lasts until the next sample.
  int32_t* t = oisTarget;
  int32_t* s = oisSaturationFeedback;
  if (oisEsDetection != 0 && oisModel != nullptr) {
    // The error is taken against the target the model is really given, t - s. With t = 2560, s =
    // 90 and x = 2500, the model's target is 2470 and the error passed is 30.
    const int r = oisModel->EsDetection(t[0], t[1], oisRequestedTarget[0], oisRequestedTarget[1],
                                        x - t[0] + s[0], y - t[1] + s[1], x, y,
                                        oisEsBufferEnable != 0 ? &oisEsBuffer : nullptr);
    // Detection runs whether or not recovery is enabled; recovery needs its own switch and this
    // one result.
    if (oisEsdRecovery != 0 && r == 4) {
      oisModel->SetOisEsdRecoveryMode(x, y, oisGravityOffsetEstimate[0],
                                      oisGravityOffsetEstimate[1]);
    }
  }
  x += oisOutputDisturbance[0];
  y += oisOutputDisturbance[1];
  int cx = 0;
  int cy = 0;
  if (oisModel != nullptr) {
    // The target is pulled back by the last sample's shortfall, which keeps the controller from
    // winding up against a drive limit.
    oisModel->Step(t[0] - s[0], t[1] - s[1], x, y, &cx, &cy);
  }
  cx += oisInputDisturbance[0];
  cy += oisInputDisturbance[1];
  int ax = 0;
  int ay = 0;
  oisDevice->OisMoveToPosition(cx, cy, &ax, &ay);
  // Uses the applied drive, not the requested one, since the actuator may have been limited.
  OisUpdateExternalDisturbanceEst(x, y, ax, ay);
  // The model has already stepped, so a target changed here takes effect with the next sample. The
  // limited mode also passes it through the constraint, while the free mode follows the offset
  // only as long as no host position is in force.
  if (oisMode == OisModeGravityFollowLimited) {
    t[0] = oisGravityOffsetEstimate[0];
    t[1] = oisGravityOffsetEstimate[1];
    OisGravityOffsetConstrained(t[0], t[1], true);
  } else if (oisMode == OisModeGravityFollow && oisHostPosition == 0) {
    t[0] = oisGravityOffsetEstimate[0];
    t[1] = oisGravityOffsetEstimate[1];
  }
  // Nine tenths of the drive that was not applied: 30000 requested and 25000 applied leaves 4500
  // for the next step. The difference is formed in double, so it cannot overflow an int, and
  // truncation treats both signs alike.
  s[0] = static_cast<int32_t>(std::trunc(kSaturationFeedback * (static_cast<double>(cx) - ax)));
  s[1] = static_cast<int32_t>(std::trunc(kSaturationFeedback * (static_cast<double>(cy) - ay)));

  ++oisControlSteps;
  // Measured against the target as the follow modes have just left it. Dividing by oisControlSteps
  // gives the mean absolute error.
  oisErrorSums[0] += Magnitude(x - t[0]);
  oisErrorSums[1] += Magnitude(y - t[1]);

  int lx = 0;
  int ly = 0;
  oisDevice->OisGetLastDriveValue(&lx, &ly);
  lastOisDrive[0] = static_cast<int16_t>(lx);
  lastOisDrive[1] = static_cast<int16_t>(ly);
  // The estimator is called only with settling enabled, as the second test is skipped otherwise.
  if (oisSettlingEnable != 0 && OisSettlingEstimator(x, y)) {
    OisUpdateSettlingStats();
  }
  if (oisVerbose != 0) {
    vrm::CLogger::Print(
        "OIS: %4.4f, T: %5.5f, %5.5f, E, %5.5f, %5.5f, D, %5.5f, %5.5f,(um)h1, %d, h2, %d, b1, "
        "%d, b2, %d \n",
        Seconds(now), (t[0] - s[0]) / 256.0, (t[1] - s[1]) / 256.0, x / 256.0, y / 256.0,
        lx / 256.0, ly / 256.0, readings.hall[0], readings.hall[1], readings.drive[0],
        readings.drive[1]);
  }
  // Comes last, after the drive has been sent and the feedback stored, because it lets the next
  // read begin.
  OisSampleConsumed();
}

void CLensCtrlDrv::OisLensFieldsUpdate() {
  if (lensFields == nullptr) {
    return;
  }
  sCIspMetaDataSharedInput* block = lensFields;
  // Three misses in a row still count as keeping up; the fourth clears the bit. After a control
  // step the count is already 0.
  if (oisReadMisses < kTooManyMisses) {
    block->oisStatus |= kReadsKeepUp;
  } else {
    block->oisStatus &= ~kReadsKeepUp;
  }
  int px = 0;
  int nx = 0;
  int py = 0;
  int ny = 0;
  OisHardStopPosGet(&px, &nx, &py, &ny, OisLimitedMode());
  const int32_t* t = oisTarget;
  // Reaching a stop on either axis is enough, and a target exactly on it counts. This bit and the
  // next are set here but not cleared, unlike the one above.
  if (t[0] >= px || t[1] >= py || t[0] <= nx || t[1] <= ny) {
    block->oisStatus |= kTargetAtStop;
  }
  if (oisDevice->OisGetActuatorIsSaturated() != 0) {
    block->oisStatus |= kDriveSaturated;
  }
  block->boost = oisBoostMode != OisBoostOff ? 1 : 0;
}

void CLensCtrlDrv::OisLensServiceUpdate(const sOisSampleReadings& readings, int x, int y,
                                        uint64_t now) {
  CLensService* service = CLensService::instance;
  if (service == nullptr) {
    return;
  }
  int16_t raw[2] = {};
  oisDevice->OisGetRawActuatorValue(&raw[0], &raw[1]);
  _sLenPositionXY record{};
  // The focus loop's side of the same sample: its measured position and raw drive.
  record.apsHistory[0] = static_cast<uint32_t>(apsMeasured);
  // Going through int32_t keeps the sign pattern: a raw drive of -1 is stored as 0xFFFFFFFF.
  record.apsHistory[1] = static_cast<uint32_t>(static_cast<int32_t>(apsRawActuator));
  // These are the caller's x and y after its branch, so in the safe state they hold the model's
  // values, not the reading.
  record.rawX = x;
  record.rawY = y;
  record.hall[0] = static_cast<uint16_t>(readings.hall[0]);
  record.hall[1] = static_cast<uint16_t>(readings.hall[1]);
  record.actuatorRaw[0] = static_cast<uint16_t>(raw[0]);
  record.actuatorRaw[1] = static_cast<uint16_t>(raw[1]);
  record.gravityOffset[0] = oisGravityOffsetEstimate[0];
  record.gravityOffset[1] = oisGravityOffsetEstimate[1];
  record.errorSums[0] = oisErrorSums[0];
  record.errorSums[1] = oisErrorSums[1];
  record.sampleCount = oisControlSteps;
  record.reserved = 0;
  record.boostActive = oisBoostMode != OisBoostOff ? 1 : 0;
  record.temperature = static_cast<uint16_t>(oisDevice->OisLastTemperatureGet());
  record.meanCurrent = oisDevice->OisGetMeanTorviCurrent();
  record.x = static_cast<float>(x) / 256.0f;
  record.y = static_cast<float>(y) / 256.0f;
  // Taken straight from the readings, so unlike x and y these are untouched by the branch or by
  // injected disturbances.
  record.ux = static_cast<float>(readings.positionWithoutFudge[0]) / 256.0f;
  record.uy = static_cast<float>(readings.positionWithoutFudge[1]) / 256.0f;
  record.time = now;
  service->AddLenXYPos(channel, &record);
}

void CLensCtrlDrv::OisSampleLog(const sOisSampleReadings& readings, int x, int y, uint64_t now) {
  if (oisMetaDataEnable == 0 || oisSampleRing == nullptr) {
    return;
  }
  auto* ring = reinterpret_cast<sLensOisSection*>(oisSampleRing);
  // The section fills once and does not wrap: later samples are dropped until the count is lowered
  // elsewhere.
  if (ring->oisCount >= kLensSampleSlots) {
    return;
  }
  sLensOisSample& e = ring->ois[ring->oisCount++];
  // Clears the slot so that fields left unset below, such as the conversion, read as zero.
  e = {};
  e.ispTime.Set(now);
  e.target[0] = oisTarget[0];
  e.target[1] = oisTarget[1];
  std::memcpy(e.raw, oisRawSample, sizeof e.raw);
  e.position[0] = x;
  e.position[1] = y;
  e.temperature = static_cast<uint16_t>(oisDevice->OisLastTemperatureGet());
  COisMetaDataSample sample{};
  oisDevice->OisInternalDataGet(&sample);
  static_assert(sizeof sample == sizeof e.internal);
  std::memcpy(e.internal, &sample, sizeof e.internal);
  // While a test script runs, four words of the device's internal data give way to the
  // disturbances being injected, so a reader must know whether a script was active.
  if (scriptRunning != 0) {
    e.internal[6] = static_cast<uint32_t>(oisOutputDisturbance[0]);
    e.internal[7] = static_cast<uint32_t>(oisOutputDisturbance[1]);
    e.internal[8] = static_cast<uint32_t>(oisInputDisturbance[0]);
    e.internal[9] = static_cast<uint32_t>(oisInputDisturbance[1]);
  }
  // A register offset of zero means no conversion is read.
  if (powerRegOffset != 0 && CPowerSupply::instance != nullptr) {
    e.conversion = static_cast<uint16_t>(
        CPowerSupply::instance->ManualConversionRead(static_cast<uint16_t>(powerRegOffset), 0));
  }
  if ((oisVerbose & 0x8) != 0) {
    vrm::CLogger::Print("%s: t %8.8f, h1 %8.8d, h2 %8.8d, b1 %8.8d, b2 %8.8d x %f, y %f%s\n",
                        Name(), Seconds(now), readings.hall[0], readings.hall[1], readings.drive[0],
                        readings.drive[1], x / 256.0, y / 256.0, oisSafeState != 0 ? " Bckup" : "");
  }
}

void CLensCtrlDrv::OisStatisticsUpdate(int px256, int py256) {
  ++oisStatSamples;
  const float x = static_cast<float>(px256) / 256.0f;
  const float y = static_cast<float>(py256) / 256.0f;
  const float r = std::sqrt(x * x + y * y);
  const float tx = static_cast<float>(oisTarget[0]) / 256.0f;
  const float ty = static_cast<float>(oisTarget[1]) / 256.0f;
  const float t = std::sqrt(tx * tx + ty * ty);
  // A difference of radii, not a distance: a target at (30, 0) with the position at (0, 30) gives
  // an error of 0.
  const float e = t - r;
  const float values[8] = {x, y, r, x * x, y * y, r * r, e, e * e};
  // The order of the values is the layout of oisStatSums: index 2 is the sum of r and index 5 the
  // sum of its squares.
  for (int i = 0; i < 8; ++i) {
    oisStatSums[i] += values[i];
  }
  oisStatLargestR = std::max(oisStatLargestR, r);
  oisStatSmallestR = std::min(oisStatSmallestR, r);
  oisStatLargestError = std::max(oisStatLargestError, std::fabs(e));

  float i1 = 0.0f;
  float i2 = 0.0f;
  oisDevice->OisGetCurrentValue(&i1, &i2);
  oisStatCoilCurrent += std::sqrt(i1 * i1 + i2 * i2);

  int px = 0;
  int nx = 0;
  int py = 0;
  int ny = 0;
  OisHardStopPosGet(&px, &nx, &py, &ny, OisLimitedMode());
  // Distance to the nearer of the two stops. With stops at 100 and -100 and x at 30 it is 70; a
  // position beyond a stop also gives a positive distance.
  const float dx = std::min(std::fabs(px / 256.0f - x), std::fabs(nx / 256.0f - x));
  const float dy = std::min(std::fabs(py / 256.0f - y), std::fabs(ny / 256.0f - y));
  oisStatNearestStop = std::min({oisStatNearestStop, dx, dy});
  ++oisStatBins[RadiusBin(r)];

  if (oisVerbose != 0) {
    vrm::CLogger::Print("OIS Raw:  x: %f  y: %f  r:  %f  acum_r:  %f  acum_r2: %f \n", x, y, r,
                        oisStatSums[2], oisStatSums[5]);
    vrm::CLogger::Print("OIS Raw:  xtgt: %f ytgt: %f tgtR: %f\n", tx, ty, t);
    vrm::CLogger::Print("OIS RAW x: %f y: %f hardstopX[%f, %f] hardstopY[%f, %f]\n", x, y,
                        nx / 256.0, px / 256.0, ny / 256.0, py / 256.0);
    vrm::CLogger::Print("OIS RAW deltaX: %f deltaY: %f minDelta: %f\n", dx, dy, oisStatNearestStop);
    vrm::CLogger::Print("OIS Currents: B1: %d B2: %d B1_ma: %f B2_ma: %f AccuPower: %f\n",
                        oisRawSample[2], oisRawSample[3], i1, i2, oisStatCoilCurrent);
    vrm::CLogger::Print("OIS RAW x: %f y: %f\n", x, y);
  }
}

// The running sums start again: extremes from where any sample replaces them.
void CLensCtrlDrv::OisStatisticsRestart() {
  oisStatSamples = 0;
  for (float& s : oisStatSums) {
    s = 0.0f;
  }
  oisStatLargestR = -128000.0f;
  oisStatSmallestR = 128000.0f;
  oisStatLargestError = -128000.0f;
  oisStatNearestStop = 128000.0f;
  oisStatCoilCurrent = 0.0f;
  for (uint32_t& b : oisStatBins) {
    b = 0;
  }
  // The control step's sums restart together with their count, so that their quotient covers one
  // interval.
  oisErrorSums[0] = 0;
  oisErrorSums[1] = 0;
  oisControlSteps = 0;
}

}  // namespace irisk
