// The stabilisation model that the difference-model chips share in the open loop: the module's
// `sOisCalData` made into H (Hall codes to position), B (drive codes to position) and B's inverse,
// the travel limits, the codes for a position within the per-axis limit and the drive budget, the
// drive trackers, the position from the Hall pair, and the queries of the lens controllers.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "base/arithmetic.h"
#include "irisk/drivers/actuators/CAutoFocusDeltaModel.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// Converts between lens position, Hall readings and coil codes for stabilisation.
// MatricesFromCalibration builds both matrices and, through DriveModelUpdate, the inverse that
// OpenLoopCodes needs, so it has to run before the conversions. Hall readings go through
// HallResidual, which removes the offsets, and then HallPosition. Positions are in 1/256 um, and
// the raw drive codes are shared by the drive report, the trackers and the saturation query.
constexpr uint8_t kContactStops = 1u << 5;
// The largest code per axis without boost.
constexpr int16_t kAxisLimit = 784;
constexpr int32_t kPositionLimit = 128000;  // 500 um

int32_t Truncated(double value) { return base::SaturatingCast<int32_t>(value); }

bool Finite(std::initializer_list<float> values) {
  return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

}  // namespace

// The bounds are tested before the cast, because casting a float beyond the integer's range is
// undefined.
int32_t CAutoFocusDeltaModel::PositionClamped(float value) {
  if (value < -kPositionLimit) {
    return -kPositionLimit;
  }
  if (value >= kPositionLimit) {
    return kPositionLimit;
  }
  return static_cast<int32_t>(value);
}

// Guards the divisions made later: the fudge factor divides in OisGetPositionWoFudge, and the
// determinant of the drive matrix is proportional to the sine of the angle between the coil axes.
// Angles of 0 and 90 degrees give a sine of 1, equal angles give 0.
bool CAutoFocusDeltaModel::OisDriveRecordUsable(const sOisCalData& cal) const {
  const float* h = cal.radiansFromXtoH;
  const float* b = cal.radiansFromXtoB;
  // Coil axes that coincide leave the drive matrix without an inverse.
  return cal.micronsToB[0] != 0 && cal.micronsToB[1] != 0 && cal.calFudgeFactor != 0 &&
         Finite({h[0], h[1], b[0], b[1], cal.calFudgeFactor}) &&
         std::fabs(std::sin(b[1] - b[0])) > 1e-6f;
}

// Each sensor or coil axis contributes one pair, its x and y parts, so elements 0 and 2 make x and
// 1 and 3 make y. An axis at angle 0 with a scale of 2 gives the pair 2, 0. The scaled
// sensitivities are divisors and must not be zero.
void CAutoFocusDeltaModel::MatricesFromCalibration(float driveNumerator) {
  const sOisCalData& c = oisCal;
  const float hX = static_cast<float>(c.hToMicrons[0]) / 256;
  const float hY = static_cast<float>(c.hToMicrons[1]) / 256;
  const float sX = micronsToBScaled[0];
  const float sY = micronsToBScaled[1];
  const float* th = c.radiansFromXtoH;
  const float* tb = c.radiansFromXtoB;
  hallToPosition[0] = std::cos(th[0]) * hX;
  hallToPosition[1] = std::sin(th[0]) * hX;
  hallToPosition[2] = std::cos(th[1]) * hY;
  hallToPosition[3] = std::sin(th[1]) * hY;
  driveToPosition[0] = std::cos(tb[0]) * (1 / sX) * driveNumerator;
  driveToPosition[1] = std::sin(tb[0]) * (1 / sX) * driveNumerator;
  driveToPosition[2] = std::cos(tb[1]) * (1 / sY) * driveNumerator;
  driveToPosition[3] = std::sin(tb[1]) * (1 / sY) * driveNumerator;
  DriveModelUpdate();
}

// Has to follow every change to driveToPosition, or OpenLoopCodes works with an old inverse. The
// inverse is laid out by rows, unlike the matrix it comes from: elements 0 and 1 give the x code.
// The determinant must not be zero.
void CAutoFocusDeltaModel::DriveModelUpdate() {
  const float* m = driveToPosition;
  axisDeterminant = m[0] * m[3] - m[1] * m[2];
  positionToDrive[0] = m[3] / axisDeterminant;
  positionToDrive[1] = -m[2] / axisDeterminant;
  positionToDrive[2] = -m[1] / axisDeterminant;
  positionToDrive[3] = m[0] / axisDeterminant;
}

// Pulls each stop toward the centre by a margin and caps it at 175 um.
void CAutoFocusDeltaModel::StopsLimit() {
  const sOisCalData& c = oisCal;
  if ((c.oisFlags & kContactStops) == 0) {
    for (int i = 0; i < 4; ++i) {
      rawStops[i] = c.hardStops[i];
    }
    // A stop that lies inside the margin is held at zero rather than moved across it.
    limitedStopPX = rawStopPX > 53760 ? 44800 : std::max(0, rawStopPX - 8960);
    // The fixed margin is 35 um: a stop at -30000 becomes -21040, and one at -5000 becomes 0.
    limitedStopNX = rawStopNX < -53760 ? -44800 : std::min(0, rawStopNX + 8960);
    limitedStopPY = rawStopPY > 53760 ? 44800 : std::max(0, rawStopPY - 8960);
    limitedStopNY = rawStopNY < -53760 ? -44800 : std::min(0, rawStopNY + 8960);
    return;
  }
  for (int i = 0; i < 4; ++i) {
    rawStops[i] = c.contactHardStops[i];
  }
  // Contact stops take their margin from the calibration, in whole um: a parameter of 10 moves a
  // stop at 30000 to 27440.
  const int32_t margin = c.oisLoopParam * 256;
  limitedStopPX = std::max(0, std::min(rawStopPX - margin, 44800));
  limitedStopNX = std::min(0, std::max(rawStopNX + margin, -44800));
  limitedStopPY = std::max(0, std::min(rawStopPY - margin, 44800));
  limitedStopNY = std::min(0, std::max(rawStopNY + margin, -44800));
}

// Limits each axis first, then the sum of both. The second limit scales the two codes alike, which
// keeps the ratio between them.
void CAutoFocusDeltaModel::OpenLoopCodes(int x, int y, int16_t* cx, int16_t* cy) const {
  const float* p = positionToDrive;
  const int32_t limit = boostEnabled != 0 ? kCodeLimit : kAxisLimit;
  int32_t dX = std::clamp(Truncated(p[0] * static_cast<float>(x) + p[1] * static_cast<float>(y)),
                          -limit, limit);
  int32_t dY = std::clamp(Truncated(p[2] * static_cast<float>(x) + p[3] * static_cast<float>(y)),
                          -limit, limit);
  const int32_t sum = std::abs(dX) + std::abs(dY);
  if (sum > driveLimit) {
    // With a driveLimit of 1000, codes 784 and -600 sum to 1384 and become 566 and -433.
    // Truncation goes toward zero, so rounding does not push the sum back over the limit.
    const float k = static_cast<float>(driveLimit) / static_cast<float>(sum);
    dX = Truncated(k * static_cast<float>(dX));
    dY = Truncated(k * static_cast<float>(dY));
  }
  *cx = static_cast<int16_t>(dX);
  *cy = static_cast<int16_t>(dY);
}

// Turns the raw codes back into a position, so the result shows the drive as limited and not the
// position requested.
void CAutoFocusDeltaModel::LastDriveUpdate(int* x, int* y) {
  const float* m = driveToPosition;
  lastDriveX = Truncated(m[0] * rawDriveX + m[2] * rawDriveY);
  lastDriveY = Truncated(m[1] * rawDriveX + m[3] * rawDriveY);
  if (x != nullptr) {
    *x = lastDriveX;
  }
  if (y != nullptr) {
    *y = lastDriveY;
  }
}

// Moves each tracker one count per call toward eight times the size of its code, a slow mean of
// the drive. A steady code of 100 takes 800 calls from zero, after which the tracker alternates
// between 799 and 800.
void CAutoFocusDeltaModel::DriveTrackersStep() {
  const auto track = [](int16_t& tracker, int16_t requested) {
    if (tracker < 8 * std::abs(int32_t{requested})) {
      ++tracker;
    } else if (tracker > 0) {
      --tracker;
    }
  };
  track(meanDriveX, rawDriveX);
  track(meanDriveY, rawDriveY);
}

// Leaves the Hall reading relative to neutral, without the offset that the focus position causes.
// The offsets are also kept, scaled by 256, in afInterOffset.
void CAutoFocusDeltaModel::HallResidual(double hx, double hy, float* rx, float* ry) {
  float ox = 0.0f;
  float oy = 0.0f;
  OISGetAFInterOffset(&ox, &oy);
  afInterOffset[0] = base::SaturatingCast<int32_t>(ox * 256);
  afInterOffset[1] = base::SaturatingCast<int32_t>(oy * 256);
  *rx = static_cast<float>(hx - ox - oisCal.neutralHallPosition[0] / 256.0);
  *ry = static_cast<float>(hy - oy - oisCal.neutralHallPosition[1] / 256.0);
}

void CAutoFocusDeltaModel::HallPosition(float rx, float ry, int* x, int* y) const {
  const float* h = hallToPosition;
  *x = PositionClamped(h[0] * rx + h[2] * ry);
  *y = PositionClamped(h[1] * rx + h[3] * ry);
}

// The position that a Hall reading of zero stands for, before any focus offset, in um. It uses
// hallToPosition, so the matrices must be built first; the clamp is the same 500 um as in
// PositionClamped.
void CAutoFocusDeltaModel::NeutralOisCompute() {
  const auto r = static_cast<float>(-static_cast<double>(oisCal.neutralHallPosition[0]) / 256);
  const auto o = static_cast<float>(-static_cast<double>(oisCal.neutralHallPosition[1]) / 256);
  const float* h = hallToPosition;
  neutralOisX = std::clamp(h[0] * r + h[2] * o, -128000.0f, 128000.0f) / 256;
  neutralOisY = std::clamp(h[1] * r + h[3] * o, -128000.0f, 128000.0f) / 256;
}

// Queries.

int CAutoFocusDeltaModel::OisGetLastDriveValue(int* x, int* y) {
  *x = lastDriveX;
  *y = lastDriveY;
  return 0;
}

void CAutoFocusDeltaModel::OisGetLastPositionWoFudge(int* x, int* y) {
  *x = lastPositionWoFudgeX;
  *y = lastPositionWoFudgeY;
}

// Divides the fudge factor out again: with a factor of 1.25, 1000 becomes 800. The factor must not
// be zero.
void CAutoFocusDeltaModel::OisGetPositionWoFudge(int x, int y, int* outX, int* outY) {
  const float f = oisCal.calFudgeFactor;
  *outX = Truncated(static_cast<float>(x) / f);
  *outY = Truncated(static_cast<float>(y) / f);
}

int CAutoFocusDeltaModel::OisGetRawActuatorValue(int16_t* x, int16_t* y) {
  *x = rawDriveX;
  *y = rawDriveY;
  return 0;
}

// Judges the raw codes by the same kinds of limit as OpenLoopCodes. The 784 limit per axis counts
// only without boost, and reaching it exactly is already saturation.
int CAutoFocusDeltaModel::OisGetActuatorIsSaturated() {
  const int32_t ax = std::abs(int32_t{rawDriveX});
  const int32_t ay = std::abs(int32_t{rawDriveY});
  return ax > 1022 || ay > 1022 || ax + ay >= driveLimit ||
                 (boostEnabled == 0 && (ax >= kAxisLimit || ay >= kAxisLimit))
             ? 1
             : 0;
}

uint16_t CAutoFocusDeltaModel::OisGetMeanTorviCurrent() {
  const int32_t sum = int32_t{meanDriveX} + meanDriveY;
  // The shift removes the trackers' factor of eight: trackers of 800 each give 200, and the result
  // is 19.
  return static_cast<uint16_t>(Truncated((sum >> 3) * 0.0977));
}

int CAutoFocusDeltaModel::OisTemperatureGet(uint16_t* celsius) {
  *celsius = static_cast<uint16_t>(Truncated(SensorTemperatureGet()));
  return 0;
}

int CAutoFocusDeltaModel::OisCalibrationDataGet(sOisCalData* data) {
  *data = oisCal;
  return 0;
}

void CAutoFocusDeltaModel::GetNeutralOisPosition(float* x, float* y) {
  *x = neutralOisX;
  *y = neutralOisY;
}

// The order is positive x, negative x, positive y, negative y. The last flag has no effect.
void CAutoFocusDeltaModel::OisEndstopLimitsGet(int* px, int* nx, int* py, int* ny, bool limited,
                                               bool) {
  const int32_t* stops = limited ? limitedStops : rawStops;
  *px = stops[0];
  *nx = stops[1];
  *py = stops[2];
  *ny = stops[3];
}

}  // namespace irisk
