// The AD5843's stabilisation side: the 3-byte drive of the stream port with its trackers, the
// module's `sOisCalData` taken into the open-loop model (and, on modules 0x18 and 0x24, the
// position-dependent cross terms of H and B), the moves and the measured position.

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>

#include "base/arithmetic.h"
#include "irisk/drivers/actuators/CAutoFocusAD5843.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr const char* kDeprecated = "ERROR: deprecated hardware.  This device is not supported \n";

bool Finite(std::initializer_list<float> values) {
  return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

/// `value` kept between `low` x and `high` x `base`, whichever sign the base has.
float Bounded(float value, float base, float low, float high) {
  const float a = base * low;
  const float b = base * high;
  return std::clamp(value, std::min(a, b), std::max(a, b));
}

}  // namespace

bool CAutoFocusAD5843::TeleOptics() const {
  return apsCal.cameraModule == 0x18 || apsCal.cameraModule == 0x24;
}

int CAutoFocusAD5843::OisSetRawActuatorValue(int16_t x, int16_t y) {
  // A wider code would wrap into a drive of the other sign.
  rawDriveX = static_cast<int16_t>(std::clamp<int32_t>(x, -kCodeLimit, kCodeLimit));
  rawDriveY = static_cast<int16_t>(std::clamp<int32_t>(y, -kCodeLimit, kCodeLimit));
  if (revision != 0) {
    StreamDriveQueue(rawDriveX, rawDriveY, oisPwmMode);
  } else {
    vrm::CLogger::Print(kDeprecated);
  }
  const uint32_t status = Send();
  DriveTrackersStep();
  return static_cast<int>(status);
}

int CAutoFocusAD5843::OisCalibrationDataSet(const sOisCalData* data) {
  if (data == nullptr || !OisDriveRecordUsable(*data) ||
      !Finite({data->zulp_BzH_emCoupling_n[0], data->zulp_BzH_emCoupling_n[1],
               data->zulp_BzH_emCoupling_p[0], data->zulp_BzH_emCoupling_p[1],
               data->zulp_H0_quad_y[0], data->zulp_H1_quad_x[0], data->zulp_B1_quad_y[0],
               data->zulp_B2_quad_x[0]})) {
    VRM_ERROR("%s: %s: stabilisation record refused: zero scale or singular axes\n", Name(),
              "OisCalibrationDataSet");
    return 1;
  }
  oisCal = *data;
  micronsToBScaled[0] = oisCal.micronsToB[0];
  micronsToBScaled[1] = oisCal.micronsToB[1];
  MatricesFromCalibration(65536);
  if (TeleOptics()) {
    std::copy(std::begin(hallToPosition), std::end(hallToPosition), hallToPositionBase);
    std::copy(std::begin(driveToPosition), std::end(driveToPosition), driveToPositionBase);
    nonlinearLinear[0] = oisCal.zulp_H0_quad_y[0];
    nonlinearLinear[1] = oisCal.zulp_B1_quad_y[0];
    nonlinearLinear[2] = oisCal.zulp_H1_quad_x[0];
    nonlinearLinear[3] = oisCal.zulp_B2_quad_x[0];
    std::fill(std::begin(nonlinearQuadratic), std::end(nonlinearQuadratic), 0.0f);
  }
  StopsLimit();
  Reset();
  const int status = OisStandby();
  NeutralOisCompute();
  return status;
}

int CAutoFocusAD5843::OisMoveToPosition(int x, int y, int* driveX, int* driveY) {
  int16_t cx = 0;
  int16_t cy = 0;
  OpenLoopCodes(x, y, &cx, &cy);
  const int status = OisSetRawActuatorValue(cx, cy);
  LastDriveUpdate(driveX, driveY);
  return status;
}

int CAutoFocusAD5843::OisGetPosition(int* x, int* y, bool readNow) {
  int16_t hx = 0;
  int16_t hy = 0;
  OisGetRawSensorMeasurement(&hx, &hy, readNow, nullptr, nullptr);
  // The coils' own fields on the Hall pair, Q16.16 codes per drive code.
  const double gx = hx - oisCal.emCoupling[0] / 65536.0 * rawDriveX;
  const double gy = hy - oisCal.emCoupling[1] / 65536.0 * rawDriveY;
  float rx = 0.0f;
  float ry = 0.0f;
  HallResidual(gx, gy, &rx, &ry);
  HallPosition(rx, ry, x, y);
  if (TeleOptics()) {
    OisUpdateNonlinGains(*x, *y);
    HallPosition(rx, ry, x, y);
    OisUpdateNonlinGains(*x, *y);
  }
  const float fudge = oisCal.calFudgeFactor;
  lastPositionWoFudgeX = base::SaturatingCast<int32_t>(static_cast<float>(*x) / fudge);
  lastPositionWoFudgeY = base::SaturatingCast<int32_t>(static_cast<float>(*y) / fudge);
  return 0;
}

void CAutoFocusAD5843::OisUpdateNonlinGains(int32_t x, int32_t y) {
  const float fudge = oisCal.calFudgeFactor;
  const float u = static_cast<float>(y) / 256 / fudge;
  const float c = static_cast<float>(x) / 256 / fudge;
  const float* hb = hallToPositionBase;
  const float* bb = driveToPositionBase;
  const float* lin = nonlinearLinear;
  const float* quad = nonlinearQuadratic;
  std::copy(hb, hb + 4, hallToPosition);
  std::copy(bb, bb + 4, driveToPosition);
  // The cross-axis entries follow the other axis' position; each stays near its base value.
  hallToPosition[1] = Bounded(hb[1] + u * lin[0] + u * u * quad[0], hb[1], 0.98f, 1.02f);
  driveToPosition[1] = Bounded(bb[1] + u * lin[1] + u * u * quad[1], bb[1], 0.98f, 1.02f);
  hallToPosition[2] = Bounded(hb[2] + c * lin[2] + c * c * quad[2], hb[2], 0.9f, 1.1f);
  driveToPosition[2] = Bounded(bb[2] + c * lin[3] + c * c * quad[3], bb[2], 0.9f, 1.1f);
  DriveModelUpdate();
}

}  // namespace irisk
