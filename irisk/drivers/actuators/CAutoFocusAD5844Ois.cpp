// The AD5844's stabilisation side: the drive write path, the module's `sOisCalData` made into the
// working model (the open loop's matrices and stops are the difference model's; the quadratic
// terms, the chip's Hall scaling and axis words and the closed loop's transform are this chip's),
// the measured position, the moves in the open and the closed inner loop, and the metadata.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <numbers>

#include "base/arithmetic.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/actuators/CAutoFocusAD5844.h"
#include "irisk/drivers/actuators/CAutoFocusAD5844Registers.h"
#include "irisk/records/lens_control.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

namespace reg = ad5844::reg;

namespace {

constexpr uint8_t kLoopTransform = 1u << 0;
constexpr uint8_t kQuadratic = 1u << 1;
constexpr int16_t kCodeLimit = 1023;

int32_t Truncated(double value) { return base::SaturatingCast<int32_t>(value); }

int16_t CodeLimited(double value) {
  return static_cast<int16_t>(base::ClampedCast<int32_t>(value, -kCodeLimit, kCodeLimit, 0));
}

bool Finite(std::initializer_list<float> values) {
  return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

}  // namespace

uint32_t CAutoFocusAD5844::OisControllerVersionGet() {
  return static_cast<uint32_t>(oisCal.oisControllerVersion);
}

uint32_t CAutoFocusAD5844::OisControllerVersionILGet() {
  return static_cast<uint32_t>(oisCal.oisControllerVersionIL);
}

// The stabilisation write path.

uint32_t CAutoFocusAD5844::OisDacWrite(int16_t x, int16_t y, bool force) {
  if (revision == 0) {
    vrm::CLogger::Print(ad5844::kDeprecated);
  } else if (oisRewrite != 0 || x != lastOisX || y != lastOisY || force) {
    uint32_t status = 0;
    const bool stream = oisLoopEnabled == 0 || oisLoopClosed != 0;
    if (stream) {
      status = StreamDriveQueue(x, y, oisPwmMode);
    } else {
      // The code keeps to its 11 bits: a negative one would set the mode bits above it.
      const uint32_t wx = static_cast<uint32_t>((oisPwmMode & 3) << 11 | (x & 0x7FF));
      const uint32_t wy = static_cast<uint32_t>(y & 0x7FF);
      status = busController->EnqueueQuickWrite(registerPort, reg::kDriveX, 1, wx << 16 | wy, 4,
                                                kBusTimeout);
    }
    if (status != 0) {
      VRM_ERROR("%s: %s: I2C enqueue fail, dac1 %u dac2 %u PWMMode %u ILen %u ILcl %u", Name(),
                "OisDacWrite", static_cast<unsigned>(x), static_cast<unsigned>(y),
                static_cast<unsigned>(oisPwmMode), unsigned{oisLoopEnabled},
                unsigned{oisLoopClosed});
      return status;
    }
    if (status = Send(); status != 0) {
      VRM_ERROR(
          "%s: %s [%.2f ms]: I2C trigger fail! INNER %s, %8.8d, %8.8d, x msb:0x%03x, y "
          "msb:0x%03x\n",
          Name(), "OisDacWrite", ad5844::Milliseconds(), oisLoopClosed != 0 ? "CLOSE" : "OPEN",
          static_cast<int>(ad5844::Signed11(x)), static_cast<int>(ad5844::Signed11(y)),
          static_cast<unsigned>(x & 0x7FF), static_cast<unsigned>(y & 0x7FF));
      return status;
    }
    oisRewrite = 0;
    lastOisX = x;
    lastOisY = y;
  }
  DriveTrackersStep();
  return 0;
}

// Calibration.

bool CAutoFocusAD5844::OisRecordUsable(const sOisCalData& cal) const {
  // The closed loop divides its readings by the Hall scaling.
  bool usable =
      OisDriveRecordUsable(cal) && cal.hToBScaling[0] != 0 && cal.hToBScaling[1] != 0 &&
      Finite({cal.hToBScaling[0], cal.hToBScaling[1], cal.emCorrection[0], cal.emCorrection[1]});
  if (usable && (cal.oisFlags & kQuadratic) != 0) {
    for (const float* pair : {cal.zulp_H0_quad_x, cal.zulp_H1_quad_x, cal.zulp_H0_quad_y,
                              cal.zulp_H1_quad_y, cal.zulp_B1_quad_y, cal.zulp_B2_quad_x}) {
      usable = usable && Finite({pair[0], pair[1]});
    }
  }
  if (!usable) {
    VRM_ERROR("%s: %s: stabilisation record refused: zero scale or singular axes\n", Name(),
              "OisCalibrationDataSet");
  }
  return usable;
}

void CAutoFocusAD5844::OisCalibrationInnerLoopDataSet() {
  const sOisCalData& c = oisCal;
  hallScaling[0] = static_cast<int16_t>(Truncated(c.hToBScaling[0] * 2048.0));
  hallScaling[1] = static_cast<int16_t>(Truncated(c.hToBScaling[1] * 2048.0));
  hallScaling[2] = static_cast<int16_t>(Truncated(c.emCorrection[0] * 16384.0));
  hallScaling[3] = static_cast<int16_t>(Truncated(c.emCorrection[1] * 16384.0));
  const double pi = std::numbers::pi;
  const double phi0 = c.signHx[0] == -1 ? double{c.radiansFromXtoH[0]} + pi : c.radiansFromXtoH[0];
  const double phi1 = c.signHx[1] == -1 ? double{c.radiansFromXtoH[1]} + pi : c.radiansFromXtoH[1];
  const float m = static_cast<float>(c.micronsToB[1]) / static_cast<float>(c.micronsToB[0]);
  const float hall[4] = {static_cast<float>(std::cos(phi0)), m * static_cast<float>(std::sin(phi0)),
                         static_cast<float>(std::cos(phi1)) / m,
                         static_cast<float>(std::sin(phi1))};
  const bool swapped = (c.oisFlags & ad5844::kHallSwap) != 0;
  const int order[4] = {swapped ? 2 : 0, swapped ? 3 : 1, swapped ? 0 : 2, swapped ? 1 : 3};
  for (int i = 0; i < 4; ++i) {
    axisMatrix[i] = static_cast<int16_t>(Truncated(hall[order[i]] * 16384.0));
  }
  const float b0 = c.radiansFromXtoB[0];
  const float b1 = c.radiansFromXtoB[1];
  const float d = std::cos(b0) * std::sin(b1) - std::cos(b1) * std::sin(b0);
  const float e[4] = {std::sin(b1) * d, -m * std::sin(b0) * d, -std::cos(b1) * d / m,
                      std::cos(b0) * d};
  for (int i = 0; i < 4; ++i) {
    axisMatrix[4 + i] = static_cast<int16_t>(Truncated(e[i] * 4096.0));
  }
  const float sX = micronsToBScaled[0];
  const float sY = micronsToBScaled[1];
  loopTransform[0] = e[0] * sX / 256;
  loopTransform[1] = e[2] * sY / 256;
  loopTransform[2] = e[1] * sX / 256;
  loopTransform[3] = e[3] * sY / 256;
  const float* q = loopTransform;
  const float det = q[0] * q[3] - q[1] * q[2];
  loopTransformInverse[0] = q[3] / det;
  loopTransformInverse[1] = -q[1] / det;
  loopTransformInverse[2] = -q[2] / det;
  loopTransformInverse[3] = q[0] / det;
}

int CAutoFocusAD5844::OisCalibrationDataSet(const sOisCalData* data) {
  if (data == nullptr || !OisRecordUsable(*data)) {
    return 1;
  }
  oisCal = *data;
  micronsToBScaled[0] = oisCal.micronsToB[0];
  micronsToBScaled[1] = oisCal.micronsToB[1];
  MatricesFromCalibration(65536);
  if ((oisCal.oisFlags & kQuadratic) != 0) {
    std::copy(std::begin(hallToPosition), std::end(hallToPosition), hallToPositionBase);
    std::copy(std::begin(driveToPosition), std::end(driveToPosition), driveToPositionBase);
  }
  StopsLimit();
  OisCalibrationInnerLoopDataSet();
  oisLoopMode = static_cast<uint16_t>((oisCal.zulp_Hall_Spin_Mode >> 2) & 3);
  oisModelValid = 1;
  const int status = Reset();
  OisStandby();
  NeutralOisCompute();
  return status;
}

// Position.

int CAutoFocusAD5844::OisGetPosition(int* x, int* y, bool readNow) {
  if (oisModelValid == 0) {
    return 1;
  }
  const sOisCalData& c = oisCal;
  int16_t a = 0;
  int16_t b = 0;
  OisGetRawSensorMeasurement(&a, &b, readNow, nullptr, nullptr);
  double u = a;
  double v = b;
  if (oisLoopClosed != 0) {
    const bool swapped = (c.oisFlags & ad5844::kHallSwap) != 0;
    u = a / c.hToBScaling[swapped ? 1 : 0];
    v = b / c.hToBScaling[swapped ? 0 : 1];
  } else {
    u = a - c.emCoupling[0] * std::ldexp(1.0, -16) * rawDriveX;
    v = b - c.emCoupling[1] * std::ldexp(1.0, -16) * rawDriveY;
  }
  float fu = 0.0f;
  float fv = 0.0f;
  HallResidual(u, v, &fu, &fv);
  HallPosition(fu, fv, x, y);
  if ((c.oisFlags & kQuadratic) != 0) {
    const float f = c.calFudgeFactor;
    const float* hb = hallToPositionBase;
    const auto coefficients = [&](float p, float q, float out[4]) {
      out[0] = hb[0] + c.zulp_H0_quad_x[0] * p + c.zulp_H0_quad_x[1] * p * p;
      out[2] = hb[2] + c.zulp_H1_quad_x[0] * p + c.zulp_H1_quad_x[1] * p * p;
      out[1] = hb[1] + c.zulp_H0_quad_y[0] * q + c.zulp_H0_quad_y[1] * q * q;
      out[3] = hb[3] + c.zulp_H1_quad_y[0] * q + c.zulp_H1_quad_y[1] * q * q;
    };
    float k[4] = {};
    coefficients(static_cast<float>(*x) / 256 / f, static_cast<float>(*y) / 256 / f, k);
    *x = PositionClamped(k[0] * fu + k[2] * fv);
    *y = PositionClamped(k[1] * fu + k[3] * fv);
    const float p = static_cast<float>(*x) / 256 / f;
    const float q = static_cast<float>(*y) / 256 / f;
    coefficients(p, q, hallToPosition);
    const float* mb = driveToPositionBase;
    driveToPosition[0] = mb[0];
    driveToPosition[1] = mb[1] + c.zulp_B1_quad_y[0] * q + c.zulp_B1_quad_y[1] * q * q;
    driveToPosition[2] = mb[2] + c.zulp_B2_quad_x[0] * p + c.zulp_B2_quad_x[1] * p * p;
    driveToPosition[3] = mb[3];
    DriveModelUpdate();
  }
  lastPositionWoFudgeX = Truncated(*x / c.calFudgeFactor);
  lastPositionWoFudgeY = Truncated(*y / c.calFudgeFactor);
  return 0;
}

// Moves.

int CAutoFocusAD5844::OisMoveToPosition(int x, int y, int* driveX, int* driveY) {
  // Without a calibration the matrices hold nothing that a drive could be formed from.
  if (oisModelValid == 0) {
    return 1;
  }
  const float* p = positionToDrive;
  const float sX = micronsToBScaled[0];
  const float sY = micronsToBScaled[1];
  int result = 0;
  if (oisLoopClosed != 0) {
    float fx = static_cast<float>(x);
    float fy = static_cast<float>(y);
    if ((oisCal.oisFlags & kLoopTransform) != 0) {
      const float e = p[0] * fx + p[1] * fy;
      const float f = p[2] * fx + p[3] * fy;
      const float* r = loopTransformInverse;
      fx = 256 * (r[0] * e + r[1] * f);
      fy = 256 * (r[2] * e + r[3] * f);
    }
    const int16_t cX = CodeLimited(static_cast<double>(fx * sX) * std::ldexp(1.0, -16));
    const int16_t cY = CodeLimited(static_cast<double>(fy * sY) * std::ldexp(1.0, -16));
    const int16_t previousX = lastOisX;
    const int16_t previousY = lastOisY;
    if (const uint32_t status = OisDacWrite(cX, cY, false); status != 0) {
      VRM_ERROR("%s: %s: Dac write failed!\n", Name(), "OisMoveToPosition");
      return static_cast<int>(status);
    }
    if (cX != previousX || cY != previousY) {
      const float bX = static_cast<float>(cX * 65536.0 / sX);
      const float bY = static_cast<float>(cY * 65536.0 / sY);
      if ((oisCal.oisFlags & kLoopTransform) != 0) {
        const float* q = loopTransform;
        rawDriveX = static_cast<int16_t>(Truncated((q[0] * bX + q[1] * bY) / 256));
        rawDriveY = static_cast<int16_t>(Truncated((q[2] * bX + q[3] * bY) / 256));
      } else {
        rawDriveX = static_cast<int16_t>(Truncated(p[0] * bX + p[1] * bY));
        rawDriveY = static_cast<int16_t>(Truncated(p[2] * bX + p[3] * bY));
      }
    }
  } else {
    int16_t dX = 0;
    int16_t dY = 0;
    OpenLoopCodes(x, y, &dX, &dY);
    result = OisSetRawActuatorValue(dX, dY);
    if (result != 0) {
      return result;
    }
  }
  LastDriveUpdate(driveX, driveY);
  return result;
}

int CAutoFocusAD5844::OisSetRawActuatorValue(int16_t x, int16_t y) {
  int16_t cX = x;
  int16_t cY = y;
  if (oisLoopClosed != 0) {
    if (oisModelValid == 0) {
      return 1;
    }
    const float* m = driveToPosition;
    const int32_t px = Truncated(m[0] * x + m[2] * y);
    const int32_t py = Truncated(m[1] * x + m[3] * y);
    cX = CodeLimited(micronsToBScaled[0] * static_cast<double>(px) * std::ldexp(1.0, -16));
    cY = CodeLimited(micronsToBScaled[1] * static_cast<double>(py) * std::ldexp(1.0, -16));
  } else {
    // A wider code would wrap into a drive of the other sign.
    cX = static_cast<int16_t>(std::clamp<int32_t>(x, -kCodeLimit, kCodeLimit));
    cY = static_cast<int16_t>(std::clamp<int32_t>(y, -kCodeLimit, kCodeLimit));
  }
  if (const uint32_t status = OisDacWrite(cX, cY, false); status != 0) {
    VRM_ERROR("%s: %s: Dac write failed!\n", Name(), "OisSetRawActuatorValue");
    return static_cast<int>(status);
  }
  rawDriveX = oisLoopClosed != 0 ? x : cX;
  rawDriveY = oisLoopClosed != 0 ? y : cY;
  return 0;
}

// Queries.

void CAutoFocusAD5844::OisInternalDataGet(COisMetaDataSample* out) {
  out->afInterOffsetX = afInterOffset[0];
  out->afInterOffsetY = afInterOffset[1];
  for (int i = 0; i < 4; ++i) {
    out->hall[i] = Truncated(hallToPosition[i] * 256);
    out->model[i] = Truncated(driveToPosition[i] * 256);
  }
}

int CAutoFocusAD5844::OisGetCurrentValue(float* x, float* y) {
  int16_t rx = 0;
  int16_t ry = 0;
  OisGetRawActuatorValue(&rx, &ry);
  *x = static_cast<float>(rx) * 0.146484375f;
  *y = static_cast<float>(ry) * 0.146484375f;
  return 1;
}

}  // namespace irisk
