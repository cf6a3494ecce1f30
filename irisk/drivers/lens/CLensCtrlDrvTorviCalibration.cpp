// The stabiliser's calibrations, on the focus calibrations' frame: its resonance and gain per
// axis, how its position moves the focus reading at two focus positions, and its four mechanical
// end stops. Each holds the lens task for one to two seconds; the stabiliser's boost stays on and
// the driver in the manual raw run mode afterwards.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "base/arithmetic.h"
#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/bases/COisDevice.h"
#include "irisk/drivers/lens/CLensCtrlDrv.h"
#include "irisk/drivers/lens/lens_calibration_run.h"
#include "irisk/drivers/lens/lens_identification.h"
#include "irisk/records/aps_calibration.h"
#include "irisk/records/lens_calibration.h"
#include "vrm/log/CLogger.h"
#include "vrm/port/kernel.h"

namespace irisk {

namespace {

// Each calibration opens a CLensCalibrationRun, powers the module, reads it and enters raw mode,
// and goes on only if the run reports it measurable. It then drives the stabiliser through a fixed
// pattern, samples the response, checks for camera motion along the way, and releases the drive
// before the biases. The results are compared with the module's stored values and written to a
// record with flags. The driver methods at the end of each section run this on a local record and
// copy it to the host's result whole, so an early return still delivers the flags set so far.
constexpr int kBaselineSamples = 200;
// 168 + 32 = 200: the level is the mean of the last 32 baseline samples, and the earlier ones let
// the stabiliser settle.
constexpr int kLevelFrom = 168;
constexpr int kLevelSamples = 32;
constexpr int kStepSamples = 400;
constexpr int32_t kStepTarget = 12800;  // 50.0 on both axes
constexpr int kCircleSamples = 400;
// At 10 Hz and 1000 samples a second one turn takes 100 samples, so three turns settle the motion
// and exactly one is judged. Judging part of a turn would distort the gain.
constexpr int kCircleJudgedFrom = 300;
constexpr float kCircleRadius = 5120.0f;  // 20.0
constexpr float kCircleHz = 10.0f;
constexpr int kCleanUpTicks = 10;
// In Hz, and the Q limit below is a plain number: both are compared before the results are scaled
// by 256.
constexpr float kFrLimit = 10.0f;
constexpr float kQLimit = 5.0f;
constexpr int kBins = 41;

// For callers that do not need the drive actually applied.
void Move(COisDevice* ois, int x, int y) {
  int applied[2] = {};
  ois->OisMoveToPosition(x, y, &applied[0], &applied[1]);
}

/// The stabiliser's common set-up: biases on, the focus device reset and started (`started`
/// runs after that), the boost on and the focus drive at 0.
void StabiliserSetUp(CLensCtrlDrv& d, CLensCalibrationRun& run, sOisCalData* cal,
                     void (*started)(CLensCtrlDrv&)) {
  run.BiasesOn();
  // Null when the caller does not compare against the module's stored values.
  if (cal != nullptr) {
    d.oisDevice->OisCalibrationDataGet(cal);
  }
  run.ResetAndStart();
  if (started != nullptr) {
    started(d);
  }
  d.oisDevice->TorviBoostEnable(true);
  d.focusDevice->ApsSetRawActuatorValue(0);
}

/// The resonance of one axis' step: the window is centred where the peaks' frequency, corrected
/// for the stabiliser's sampling, places it; no crossing gives the module's nominal values.
sLensResonance AxisResonance(CLensCtrlDrv& d, const sLensStepResponse& step, float nominalHz,
                             float nominalQ) {
  // The nominal pair is the answer unless the search below succeeds, so a failed measurement shows
  // up as a deviation of 0.
  sLensResonance found{nominalHz, nominalQ};
  float natural = 0.0f;
  if (!LensStepNaturalFrequency(step, &natural)) {
    return found;
  }
  const float centre = natural * 0.99618716373019f - 0.846553559990145f;
  // Turns Hz into a bin of a 4096-point spectrum at 1000 samples a second, about 0.244 Hz per bin.
  // A natural frequency of 100 gives a centre near 98.77 and a bin near 404; the window starts 20
  // bins below it.
  const int c = base::SaturatingCast<int>(centre * 4096.0f / 1000.0f);
  sLensCalibrationBuffers& b = *d.calibrationBuffers;
  const sLensResonanceScratch scratch{b.numerator, b.derivative, b.binsRe, b.binsIm, b.binsGain};
  if (!LensResonanceFind(step, {c - 20, kBins, 40}, scratch, &found)) {
    // Restores the nominal pair whatever the failed search left in it.
    found = {nominalHz, nominalQ};
  }
  return found;
}

}  // namespace

void TorviPlantCal(CLensCtrlDrv& d, sLCZulpIdentCalibration* rec) {
  CLensCalibrationRun run(d);
  run.PowerOn();
  run.ReadModule();
  run.EnterRawMode();
  // The buffers are needed for the step responses, so their absence ends the run in the same way
  // as a module that cannot be measured: serial, flags, power off.
  if (!run.Measurable(true) || d.calibrationBuffers == nullptr) {
    run.SerialCopy(rec->serial);
    rec->flags = run.TemperatureFlag(false);
    run.PowerOff();
    return;
  }
  COisDevice* ois = d.oisDevice;
  sOisCalData cal{};
  StabiliserSetUp(d, run, &cal, nullptr);
  Move(ois, 0, 0);

  int64_t sum[2] = {};
  for (int i = 0; i < kBaselineSamples; ++i) {
    const auto s = run.StabiliserSample();
    if (i >= kLevelFrom) {
      sum[0] += s.x;
      sum[1] += s.y;
    }
  }
  const int32_t baseline[2] = {static_cast<int32_t>(sum[0] / kLevelSamples),
                               static_cast<int32_t>(sum[1] / kLevelSamples)};
  Move(ois, kStepTarget, kStepTarget);
  float* response[2] = {d.calibrationBuffers->response[0], d.calibrationBuffers->response[1]};
  // Index 0 holds the level before the step and the samples follow from 1, so each response buffer
  // needs 401 places.
  response[0][0] = static_cast<float>(baseline[0]);
  response[1][0] = static_cast<float>(baseline[1]);
  sum[0] = sum[1] = 0;
  for (int i = 1; i <= kStepSamples; ++i) {
    const auto s = run.StabiliserSample();
    response[0][i] = static_cast<float>(s.x);
    response[1][i] = static_cast<float>(s.y);
    // True for samples 369 to 400, the 32 that give the level after the step.
    if (i > kStepSamples - kLevelSamples) {
      sum[0] += s.x;
      sum[1] += s.y;
    }
  }
  // The fits below are worth making only on a recording without camera motion.
  if (!run.MotionQuiet(&rec->flags)) {
    return;
  }
  sLensResonance axis[2];
  for (int a = 0; a < 2; ++a) {
    const sLensStepResponse step{response[a], kStepSamples, static_cast<float>(baseline[a]),
                                 static_cast<float>(sum[a] / kLevelSamples)};
    // The stored coefficients serve as the nominal frequency and Q, and again below as the
    // reference for the deviations.
    axis[a] = AxisResonance(d, step, cal.zulpCoefA[a], cal.zulpCoefB[a]);
  }

  sLensRunningStat command[2] = {};
  sLensRunningStat position[2] = {};
  for (int k = 0; k < kCircleSamples; ++k) {
    const float phase = 2.0f * std::numbers::pi_v<float> * kCircleHz * k / 1000.0f;
    // Sine on x and cosine on y trace a circle: sample 0 commands (0, 5120) and sample 25, a
    // quarter turn on, (5120, 0).
    const int x = base::SaturatingCast<int>(kCircleRadius * std::sin(phase));
    const int y = base::SaturatingCast<int>(kCircleRadius * std::cos(phase));
    Move(ois, x, y);
    const auto s = run.StabiliserSample();
    if (k >= kCircleJudgedFrom) {
      command[0].Add(x / 256.0);
      command[1].Add(y / 256.0);
      position[0].Add(s.x / 256.0);
      position[1].Add(s.y / 256.0);
    }
  }
  if (!run.MotionQuiet(&rec->flags)) {
    return;
  }
  // The drive goes to 0 and gets ten ticks before the biases are taken away.
  ois->OisSetRawActuatorValue(0, 0);
  vrm::os::TaskDelay(kCleanUpTicks);
  run.BiasesOff();

  // Compares the spread of the measured position with that of the command over one turn, so a
  // constant offset or a phase lag does not enter the gain. A command without spread gives 0
  // instead of a division by zero.
  const auto gain = [&](int a) {
    const double c = command[a].Deviation();
    return c > 0.0 ? static_cast<float>(position[a].Deviation() / c) : 0.0f;
  };
  // The record holds Q8 values in floating point: 120.5 Hz is stored as 30848.
  rec->frX = axis[0].hz * 256.0f;
  rec->qX = axis[0].q * 256.0f;
  rec->gainX = gain(0) * 256.0f;
  rec->frY = axis[1].hz * 256.0f;
  rec->qY = axis[1].q * 256.0f;
  rec->gainY = gain(1) * 256.0f;
  // Stored minus measured: a stored 100 Hz and a measured 96 Hz give +4, recorded as 1024.
  const float frOff[2] = {cal.zulpCoefA[0] - axis[0].hz, cal.zulpCoefA[1] - axis[1].hz};
  const float qOff[2] = {cal.zulpCoefB[0] - axis[0].q, cal.zulpCoefB[1] - axis[1].q};
  rec->frXDeviation = frOff[0] * 256.0f;
  rec->qXDeviation = qOff[0] * 256.0f;
  rec->frYDeviation = frOff[1] * 256.0f;
  rec->qYDeviation = qOff[1] * 256.0f;
  uint32_t flags = run.TemperatureFlag(false);
  // One axis beyond its limit is enough, and the two flags tell a deviating Q from a deviating
  // frequency.
  if (std::fabs(qOff[0]) > kQLimit || std::fabs(qOff[1]) > kQLimit) {
    flags |= kLensCalOutsideLinear;
  }
  if (std::fabs(frOff[0]) > kFrLimit || std::fabs(frOff[1]) > kFrLimit) {
    flags |= kLensCalFarFromNominal;
  }
  run.SerialCopy(rec->serial);
  rec->flags = flags;
  run.PowerOff();
}

void CLensCtrlDrv::ZulpIdentCalibration(sLCCmdChZulpIdentCalibrationP* command) {
  // Without the focus device or a place for the result nothing runs, and the host's record stays
  // as it was.
  if (!ApsPresent() || command->result == nullptr) {
    return;
  }
  sLCZulpIdentCalibration record{};
  TorviPlantCal(*this, &record);
  *command->result = record;
}

void CLensCtrlDrv::ZulpIdentCalibrationSet(const sLCCmdChZulpIdentCalibration*) {
  // Accepted and kept nowhere: the host holds the identification.
}

// --- The interaction of the stabiliser with the focus reading --------------------------------

namespace {

// The diagonal points at 60.0 per axis lie 84.9 from the centre, so the eight outer points are
// practically on one circle, visited in steps of 45 degrees.
constexpr int kPoints = 9;
// The centre, the four axis points at 85.0 and the four diagonal points at 60.0, x 256.
constexpr int32_t kPointX[kPoints] = {0, 21760, 15360, 0, -15360, -21760, -15360, 0, 15360};
constexpr int32_t kPointY[kPoints] = {0, 0, 15360, 21760, 15360, 0, -15360, -21760, -15360};
constexpr int kMoveSteps = 64;
constexpr int kReadings = 16;
constexpr int kFocusSettleTicks = 40;
constexpr float kSpreadLimit = 10.0f;

// Indexed by point and not by order of visit, so the two passes line up although the second one
// walks the points backwards.
struct sInteractionPass {
  double x[kPoints];  // the stabiliser's mean position at each point
  double y[kPoints];
  double z[kPoints];  // the temperature-corrected focus reading
  // The reading without temperature correction; it feeds the spread, while z feeds the fit.
  double position[kPoints];
  float spread;
};

void SetArcMode(CLensCtrlDrv& d) { d.focusDevice->ARCModeSet(3); }

/// Walks the stabiliser from `from` to point `p` in 64 equal steps, a tick apart, and averages
/// 16 readings there. False when the motion check that follows the point fails.
struct sPassRun {
  CLensCtrlDrv& d;
  CLensCalibrationRun& run;
  int16_t drive;
  // Carries over between passes. The first ends at point 8 and the second begins there, so its
  // first walk stays in place.
  int32_t command[2];
  int16_t lastW;
  int16_t lastE;

  void Visit(int p, sInteractionPass* pass) {
    COisDevice* ois = d.oisDevice;
    // Integer division, which is exact for these points: 21760 / 64 = 340. The last step assigns
    // the end point itself, so a point that did not divide evenly would still be reached.
    const int32_t step[2] = {(kPointX[p] - command[0]) / kMoveSteps,
                             (kPointY[p] - command[1]) / kMoveSteps};
    for (int s = 0; s < kMoveSteps; ++s) {
      command[0] = s + 1 < kMoveSteps ? command[0] + step[0] : kPointX[p];
      command[1] = s + 1 < kMoveSteps ? command[1] + step[1] : kPointY[p];
      Move(ois, command[0], command[1]);
      vrm::os::TaskDelay(1);
    }
    double sums[4] = {};
    for (int i = 0; i < kReadings; ++i) {
      vrm::os::TaskDelay(1);
      const CLensCalibrationRun::sPositionReading r = run.PositionRead(drive);
      int centred = 0;
      d.focusDevice->APSDeltaGetPosition(&centred, 0, 0, 0.0f, false, true);
      int corrected = 0;
      d.focusDevice->APSDeltaGetTempCorrZ(&corrected);
      sums[0] += r.oisX / 256.0;
      sums[1] += r.oisY / 256.0;
      sums[2] += corrected / 256.0;
      sums[3] += r.position / 256.0;
      // Overwritten on each reading; the last pair of the second pass is what the common mode
      // check gets.
      lastW = r.w;
      lastE = r.e;
    }
    pass->x[p] = sums[0] / kReadings;
    pass->y[p] = sums[1] / kReadings;
    pass->z[p] = sums[2] / kReadings;
    pass->position[p] = sums[3] / kReadings;
  }
};

// The standard deviation over the nine points. Eight readings of 0 and one of 9 have a mean of 1
// and a squared sum of 72, giving the root of 8, about 2.83. As the focus drive is constant during
// a pass, this shows how far the stabiliser moves the reading.
float Spread(const double (&values)[kPoints]) {
  double mean = 0.0;
  for (double v : values) {
    mean += v / kPoints;
  }
  double sum = 0.0;
  for (double v : values) {
    sum += (v - mean) * (v - mean);
  }
  return static_cast<float>(std::sqrt(sum / kPoints));
}

/// One pass at the focus drive for `target`: the points in `order`, a motion check after those
/// marked. False when motion stopped the calibration.
bool InteractionPass(CLensCtrlDrv& d, CLensCalibrationRun& run, float target, int32_t reference,
                     bool upward, sInteractionPass* pass, sPassRun* state, uint32_t* flags) {
  int16_t drive = 0;
  // One drive value is worked out per pass and then held, so changes in the reading come from the
  // stabiliser's moves and not from the focus drive.
  d.focusDevice->APSPositionToDAC(base::SaturatingCast<int>(target * 256.0f), reference, &drive);
  d.focusDevice->ApsSetRawActuatorValue(drive);
  vrm::os::TaskDelay(kFocusSettleTicks);
  state->drive = drive;
  for (int i = 0; i < kPoints; ++i) {
    const int p = upward ? i : kPoints - 1 - i;
    state->Visit(p, pass);
    // The downward pass visits 8 first, so there the checks fall after points 6, 3 and 0.
    if ((p == 0 || p == 3 || p == 6) && !run.MotionQuiet(flags)) {
      return false;
    }
  }
  pass->spread = Spread(pass->position);
  return true;
}

}  // namespace

void APSTorviCal(CLensCtrlDrv& d, sLCApsZulpIntrCalibration* rec) {
  CLensCalibrationRun run(d);
  run.PowerOn();
  run.ReadModule();
  run.EnterRawMode();
  sApsCalData cal{};
  if (d.focusDevice != nullptr) {
    d.focusDevice->APSCalibrationDataGet(&cal);
  }
  if (!run.Measurable(true)) {
    run.SerialCopy(rec->serial);
    rec->flags = run.TemperatureFlag(true);
    run.PowerOff();
    return;
  }
  CAutoFocusDevice* focus = d.focusDevice;
  COisDevice* ois = d.oisDevice;
  StabiliserSetUp(d, run, nullptr, SetArcMode);
  int32_t reference[2] = {};
  focus->ApsReferencePositionsGet(&reference[0], &reference[1]);
  const float p1 = static_cast<float>(reference[0]) / 256.0f;
  const float p2 = static_cast<float>(reference[1]) / 256.0f;
  Move(ois, 0, 0);
  vrm::os::TaskDelay(kCleanUpTicks);
  // The focus position at zero drive with the stabiliser centred; both passes convert their
  // targets relative to it.
  const int32_t z0 = run.PositionRead(0).position;

  sInteractionPass passes[2] = {};
  // Starts at 0, 0 to match the move to the centre above; a different start would make the first
  // walk jump.
  sPassRun state{d, run, 0, {0, 0}, 0, 0};
  // Both targets are 5 percent inside the reference span: references of 100 and 300 give passes at
  // 105 and 285. The second pass is skipped if motion ended the first.
  if (!InteractionPass(d, run, p1 * 1.05f, z0, true, &passes[0], &state, &rec->flags) ||
      !InteractionPass(d, run, p2 * 0.95f, z0, false, &passes[1], &state, &rec->flags)) {
    return;
  }
  ois->OisSetRawActuatorValue(0, 0);
  run.BiasesOff();

  double c[2][6] = {};
  for (int pass = 0; pass < 2; ++pass) {
    // A failed fit is logged and does not end the calibration.
    if (!LensInteractionFit(passes[pass].x, passes[pass].y, passes[pass].z, c[pass])) {
      vrm::CLogger::Print("%s: ch %u pass %d: the points do not determine the interaction\n",
                          "APSTorviCal", static_cast<unsigned>(d.channel), pass + 1);
    }
  }
  const auto constant = [&](int pass) {
    // The fit's constant term is the reading with the stabiliser centred; the module's quadratic
    // turns it into a position comparable with p1 and p2.
    const double c0 = c[pass][0];
    return cal.APS_Delta_C0 + cal.APS_Delta_C1 * c0 + cal.APS_Delta_C2 * c0 * c0;
  };
  const double q1 = constant(0);
  const double q2 = constant(1);
  const double span = static_cast<double>(p2) - p1;
  // The place of each pass between the references, 0 at p1 and 1 at p2. With references of 100 and
  // 300, passes found at 105 and 285 give 0.025 and 0.925.
  const double t1 = span != 0.0 ? (q1 - p1) / span : 0.0;
  const double t2 = span != 0.0 ? (q2 - p1) / span : 0.0;
  // Multiplied out this is t1 - t2, so it is zero when both passes were found at the same position
  // or the span was zero.
  const double det = t1 * (1.0 - t2) - (1.0 - t1) * t2;
  for (int k = 1; k <= 5; ++k) {
    // The coefficients then keep the zeros the caller initialised them with.
    if (det == 0.0 || !std::isfinite(det)) {
      break;
    }
    // Extends the straight line through both passes to the references, row 0 at p1 and row 1 at
    // p2. With t1 = 0.025 and t2 = 0.925, fitted values of 2 and 11 give 1.75 and 11.75. The
    // constant term, index 0, is not part of this.
    rec->coefficients[0][k - 1] = static_cast<float>((t1 * c[1][k] - t2 * c[0][k]) / det);
    rec->coefficients[1][k - 1] =
        static_cast<float>(((1.0 - t2) * c[0][k] - (1.0 - t1) * c[1][k]) / det);
  }
  rec->constantPosition[0] = static_cast<float>(q1 * 256.0);
  rec->constantPosition[1] = static_cast<float>(q2 * 256.0);
  rec->spread[0] = passes[0].spread * 256.0f;
  rec->spread[1] = passes[1].spread * 256.0f;
  uint32_t flags = run.TemperatureFlag(true) | run.CommonModeFlag(state.lastW, state.lastE);
  // In this calibration the two flags tell the passes apart: this one marks a large spread in the
  // second pass, the next one in the first.
  flags |= passes[1].spread > kSpreadLimit ? kLensCalOutsideLinear : 0;
  flags |= passes[0].spread > kSpreadLimit ? kLensCalFarFromNominal : 0;
  run.SerialCopy(rec->serial);
  rec->flags = flags;
  run.PowerOff();
}

void CLensCtrlDrv::ApsZulpIntrCalibration(sLCCmdChApsZulpIntrCalibrationP* command) {
  if (!ApsPresent() || command->result == nullptr) {
    return;
  }
  sLCApsZulpIntrCalibration record{};
  APSTorviCal(*this, &record);
  *command->result = record;
}

// The command is accepted and has no effect here.
void CLensCtrlDrv::ApsZulpIntrCalibrationSet(const sLCCmdChApsZulpIntrCalibration*) {}

// --- The stabiliser's end stops ----------------------------------------------------------

namespace {

constexpr int32_t kSweepStep = 1280;  // 5.0
// 79 steps of 1280, or 395.0. kNoStop is one step further, so it cannot be confused with a target
// the sweep has commanded.
constexpr int32_t kSweepLast = 101120;
constexpr int32_t kNoStop = 102400;  // where a sweep that never saturates holds
constexpr int kHoldSamples = 150;
constexpr int16_t kSaturatedDrive = 1020;
constexpr int64_t kStopTolerance = 25600;

// Either axis counts, although a sweep moves just one. Exactly 1020 is not yet saturated, and
// widening first keeps the absolute value of -32768 representable.
bool Saturated(const CLensCalibrationRun::sStabiliserSample& s) {
  return std::abs(int32_t{s.driveX}) > kSaturatedDrive ||
         std::abs(int32_t{s.driveY}) > kSaturatedDrive;
}

/// Moves along one axis (`axis` 0 x, 1 y) to `t`.
void MoveAxis(COisDevice* ois, int axis, int32_t t) {
  // The other axis is held at 0.
  Move(ois, axis == 0 ? t : 0, axis == 0 ? 0 : t);
}

/// Sweeps outward from 0 until the drive saturates; the target where it did, or kNoStop.
int32_t SweepUp(CLensCtrlDrv& d, CLensCalibrationRun& run, int axis) {
  for (int32_t t = 0; t <= kSweepLast; t += kSweepStep) {
    MoveAxis(d.oisDevice, axis, t);
    // Judged on a single sample per target, so the sweep advances one step per sample.
    if (Saturated(run.StabiliserSample())) {
      return t;
    }
  }
  return kNoStop;
}

/// Sweeps down from 2560 below `from` until the drive saturates or the sweep passes its bound;
/// the last target moved to, and whether it saturated there.
int32_t SweepDown(CLensCtrlDrv& d, CLensCalibrationRun& run, int axis, int32_t from,
                  bool* saturated) {
  // Two steps back from the top: 99840 after a sweep that found no stop. If the drive is still
  // saturated there, the sweep ends at once.
  int32_t t = from - 2 * kSweepStep;
  for (;; t -= kSweepStep) {
    MoveAxis(d.oisDevice, axis, t);
    *saturated = Saturated(run.StabiliserSample());
    // Checked after the move, so the target returned is one that was commanded; without saturation
    // that is -101120.
    if (*saturated || t <= -kSweepLast) {
      return t;
    }
  }
}

// Waits 150 samples under the last target and returns the final reading alone, without averaging.
int32_t Hold(CLensCalibrationRun& run, int axis) {
  CLensCalibrationRun::sStabiliserSample s{};
  for (int i = 0; i < kHoldSamples; ++i) {
    s = run.StabiliserSample();
  }
  return axis == 0 ? s.x : s.y;
}

}  // namespace

void TorviEndStopCal(CLensCtrlDrv& d, sLCZulpEndStopCalibration* rec) {
  CLensCalibrationRun run(d);
  run.PowerOn();
  run.ReadModule();
  run.EnterRawMode();
  if (!run.Measurable(true)) {
    run.SerialCopy(rec->serial);
    rec->flags = run.TemperatureFlag(true);
    run.PowerOff();
    return;
  }
  COisDevice* ois = d.oisDevice;
  sOisCalData cal{};
  StabiliserSetUp(d, run, &cal, nullptr);

  int32_t lastDown = 0;
  bool saturatedDown = false;
  for (int axis = 0; axis < 2; ++axis) {
    const int32_t top = SweepUp(d, run, axis);
    // The order is x top, x bottom, y top, y bottom. It has to match cal.hardStops, which is
    // compared index by index below. The measured position is stored, not the commanded target.
    rec->measured[2 * axis] = Hold(run, axis);
    if (!run.MotionQuiet(&rec->flags)) {
      return;
    }
    // Starts from where the upward sweep ended, and for the y axis its result is the start of the
    // walk back.
    lastDown = SweepDown(d, run, axis, top, &saturatedDown);
    rec->measured[2 * axis + 1] = Hold(run, axis);
    if (!run.MotionQuiet(&rec->flags)) {
      return;
    }
  }

  // Back up from the bottom of the y sweep in steps, while the stabiliser stays saturated there.
  int32_t t = saturatedDown ? lastDown : lastDown - kSweepStep;
  while (t < 0) {
    MoveAxis(ois, 1, t);
    const bool saturated = Saturated(run.StabiliserSample());
    const int32_t moved = t;
    t += kSweepStep;
    if (saturated || moved > -(kSweepStep + 1)) {
      break;
    }
  }
  ois->OisSetRawActuatorValue(0, 0);
  vrm::os::TaskDelay(kCleanUpTicks);
  run.BiasesOff();

  uint32_t flags = run.TemperatureFlag(true);
  for (int i = 0; i < 4; ++i) {
    // Formed in 64 bits, because the difference of two 32-bit values may not fit 32.
    const int64_t difference = int64_t{cal.hardStops[i]} - rec->measured[i];
    rec->difference[i] = base::SaturatingCast<int32_t>(static_cast<double>(difference));
    // The tolerance is 100.0 in Q8: a stored 38400 against a measured 12000 differs by 26400 and
    // sets the flag. One such stop out of the four is enough.
    if (std::llabs(difference) > kStopTolerance) {
      flags |= kLensCalFarFromNominal;
    }
  }
  run.SerialCopy(rec->serial);
  rec->flags = flags;
  run.PowerOff();
}

void CLensCtrlDrv::ZulpEndStopCalibration(sLCCmdChZulpEndStopCalibrationP* command) {
  if (!ApsPresent() || command->result == nullptr) {
    return;
  }
  sLCZulpEndStopCalibration record{};
  TorviEndStopCal(*this, &record);
  *command->result = record;
}

// Likewise accepted without effect.
void CLensCtrlDrv::ZulpEndStopCalibrationSet(const sLCCmdChZulpEndStopCalibration*) {}

}  // namespace irisk
