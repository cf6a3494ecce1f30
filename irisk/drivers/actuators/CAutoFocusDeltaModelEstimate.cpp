// The difference focus model at run time: the lens height from the focus Hall pair, corrected for
// temperature, for the stabiliser's and the focus coil's own fields and for the offsets; the
// open-loop height of a code; the fields the focus coil puts on the stabilisation sensors; the
// optics.

#include <algorithm>
#include <cmath>
#include <iterator>

#include "base/arithmetic.h"
#include "irisk/drivers/actuators/CAutoFocusDeltaModel.h"
#include "irisk/records/lens_control.h"
#include "vrm/log/CLogger.h"

namespace irisk {
namespace {

int32_t Fixed8(float value) { return base::SaturatingCast<int32_t>(value * 256); }

int32_t Signed20(uint32_t bits) {
  bits &= 0xFFFFF;
  return bits >= 0x80000 ? static_cast<int32_t>(bits) - 0x100000 : static_cast<int32_t>(bits);
}

}  // namespace

void CAutoFocusDeltaModel::SetAPSRaw(int16_t ch1, int16_t ch2, float celsius) {
  uint8_t* b = statusFrame;
  const auto a = static_cast<uint16_t>(ch1) & 0xFFFu;
  const auto c = static_cast<uint16_t>(ch2) & 0xFFFu;
  b[3] = static_cast<uint8_t>(a >> 4);
  b[4] = static_cast<uint8_t>((a & 0x0F) << 4 | c >> 8);
  b[5] = static_cast<uint8_t>(c);
  SensorTemperatureSet(celsius);
}

float CAutoFocusDeltaModel::BzCoefficient(float code, float lo, float hi, float atLo,
                                          float atHi) const {
  if (code <= lo) {
    return atLo;
  }
  if (code >= hi) {
    return atHi;
  }
  const float t = (code - lo) / (hi - lo);
  return std::clamp(atHi * t + atLo * (1 - t), std::min(atLo, atHi), std::max(atLo, atHi));
}

bool CAutoFocusDeltaModel::InteractionCoefficients(float k[5]) {
  const sApsCalData& r = apsCal;
  const float span = std::max(static_cast<float>(dualHeightM - dualHeightN) / 256, 1e-8f);
  interactionRatio = (static_cast<float>(quadraticPosition - dualHeightN) / 256) / span;
  const float macro[10] = {r.ois_inter_c1_M,      r.ois_inter_c2_M,      r.ois_inter_c3_M,
                           r.ois_inter_c4_M,      r.ois_inter_c5_M,      r.ois_inter_c1_M_Tele,
                           r.ois_inter_c2_M_Tele, r.ois_inter_c3_M_Tele, r.ois_inter_c4_M_Tele,
                           r.ois_inter_c5_M_Tele};
  if (std::all_of(std::begin(macro), std::end(macro), [](float c) { return c == 0.0f; })) {
    return false;
  }
  std::fill(k, k + 5, 0.0f);
  const float* neutral = nullptr;
  const float* atMacro = nullptr;
  if (WideModule()) {
    neutral = &r.ois_inter_c1;
    atMacro = &r.ois_inter_c1_M;
  } else if (TeleModule()) {
    neutral = &r.ois_inter_c1_Tele;
    atMacro = &r.ois_inter_c1_M_Tele;
  }
  if (neutral != nullptr) {
    for (int i = 0; i < 5; ++i) {
      k[i] = neutral[i] + interactionRatio * (atMacro[i] - neutral[i]);
    }
  }
  return true;
}

float CAutoFocusDeltaModel::ApsDeltaGetOisPositionInterOffset(float x, float y, bool write) {
  float k[5];
  if (!InteractionCoefficients(k)) {
    metadata[0] = 0;
    return 0.0f;
  }
  const float tx = k[0] + k[1] * x + (k[3] / 2) * y;
  const float ty = k[2] + (k[3] / 2) * x + k[4] * y;
  const float offset = tx * x + ty * y;
  if (write) {
    const float scale[2] = {static_cast<float>(micronsToBScaled[0]) / 256,
                            static_cast<float>(micronsToBScaled[1]) / 256};
    const float terms[2] = {tx, ty};
    for (int i = 0; i < 2; ++i) {
      // Before a stabilisation record there is no drive scale to form the chip's term from.
      if (scale[i] == 0.0f) {
        continue;
      }
      const auto value =
          static_cast<int16_t>(base::SaturatingCast<int32_t>(2 * terms[i] / scale[i] * 2048));
      if (value != interactionTerm[1 + i]) {
        interactionTerm[1 + i] = value;
        InteractionTermQueue(1 + i, value);
      }
    }
    InteractionTermsSend();
  }
  metadata[0] = Fixed8(offset);
  return offset;
}

float CAutoFocusDeltaModel::ApsDeltaGetSelfAFInterOffset(bool write, float code, float lo,
                                                         float hi) {
  const float k =
      BzCoefficient(code, lo, hi, apsCal.Bz_emCoupling_n_Delta, apsCal.Bz_emCoupling_p_Delta);
  if (write && apsCal.apsModeFlag2 != 0) {
    const auto term = base::SaturatingCast<int16_t>(2 * k * 2048);
    if (term != interactionTerm[0]) {
      interactionTerm[0] = term;
      InteractionTermQueue(0, term);
      InteractionTermsSend();
    }
  }
  return k * code;
}

float CAutoFocusDeltaModel::ApsBzCorrection(float code) {
  float lo = bzLimitLower;
  float hi = bzLimitUpper;
  UpdateBzLimits(&lo, &hi);
  return BzCoefficient(code, lo, hi, apsCal.Bz_emCoupling_n_Delta, apsCal.Bz_emCoupling_p_Delta) *
         code;
}

void CAutoFocusDeltaModel::OISGetAFInterOffset(float* x, float* y) {
  const float c = lastFocusCode;
  const float kx = BzCoefficient(c, bzEffectiveLower, bzEffectiveUpper,
                                 oisCal.zulp_BzH_emCoupling_n[0], oisCal.zulp_BzH_emCoupling_p[0]);
  const float ky = BzCoefficient(c, bzEffectiveLower, bzEffectiveUpper,
                                 oisCal.zulp_BzH_emCoupling_n[1], oisCal.zulp_BzH_emCoupling_p[1]);
  *x = kx * c;
  *y = ky * c;
}

void CAutoFocusDeltaModel::APSDeltaGetPosition(int* z, int oisX, int oisY, float, bool readNow,
                                               bool fromHalls) {
  const sApsCalData& r = apsCal;
  float e = 0.0f;
  float f = 0.0f;
  if (oisInteractionOn != 0) {
    e = ApsDeltaGetOisPositionInterOffset(static_cast<float>(oisX) / 256,
                                          static_cast<float>(oisY) / 256, true);
    int16_t driveX = 0;
    int16_t driveY = 0;
    OisGetRawActuatorValue(&driveX, &driveY);
    f = r.ois_inter_b1 * driveX + r.ois_inter_b2 * driveY;
    metadata[1] = Fixed8(f);
  }
  const float s =
      selfInteractionOn != 0
          ? ApsDeltaGetSelfAFInterOffset(true, lastFocusCode, bzEffectiveLower, bzEffectiveUpper)
          : 0.0f;
  metadata[12] = Fixed8(s);
  metadata[13] = 0;
  GetOLTargetPosition(lastFocusCode, &olExpectedPosition, currentGravity);
  metadata[5] = olExpectedPosition;
  metadata[6] = Fixed8(currentGravity);
  int16_t hx = 0;
  int16_t hy = 0;
  int16_t h1 = 0;
  int16_t h2 = 0;
  OisGetRawSensorMeasurement(&hx, &hy, readNow, &h1, &h2);
  float v = 0.0f;
  if ((readNow || !fromHalls) && FocusLoopClosed()) {
    v = h1 / (static_cast<float>(Signed20(focusSensorScale)) / 16384) * 0.5f;
    if (r.apsModeFlag2 == 0) {
      v -= s;
    }
  } else {
    v = (focusHallSign != 0 ? (h1 + h2) : (h1 - h2)) * 0.5f - e - s;
  }
  const float offsetEstimate = ApsOffsetEstimateGet();
  float E = v - f - endStopOffset - bescOffset -
            (offsetEstimate != 0.0f ? offsetEstimate / r.APS_Lin_C1 : 0.0f);
  metadata[7] = Fixed8(E);
  const float dT = SensorTemperatureGet() - r.ApsInitialTemp_Delta;
  E -= r.beta_Delta * dT;
  float G = r.APS_Delta_C0 + r.APS_Delta_C1 * E + r.APS_Delta_C2 * E * E;
  if (r.aps_topEndStop_zPos != 0) {
    G = std::clamp(G, r.aps_bottomEndStop_zPos, r.aps_topEndStop_zPos);
  }
  const float t = E - dT * r.rho_Delta * (G * r.APS_Delta_A1 + G * G * r.APS_Delta_A2);
  const double td = t;
  quadraticPosition = base::SaturatingCast<int32_t>(
      (static_cast<double>(r.APS_Delta_C0) + r.APS_Delta_C1 * td + r.APS_Delta_C2 * td * td) * 256);
  if (z != nullptr) {
    *z = quadraticPosition;
  }
  linearisedPosition = Fixed8(r.APS_Lin_C0 + r.APS_Lin_C1 * (oeValid != 0 ? t - oeOffset : t));
  positionUsed = linearisedPosition;
  if (hybridOn != 0 && hybridValid != 0) {
    if (t < hybridBotAps) {
      positionUsed = Fixed8(hybridBotC0 + t * hybridBotC1);
    } else if (t > hybridTopAps) {
      positionUsed = Fixed8(hybridTopC0 + t * hybridTopC1);
    } else {
      positionUsed = quadraticPosition;
    }
  }
  apsValue[3] = positionUsed;
  estimateDac = lastFocusCode;
  metadata[4] = linearisedPosition;
  metadata[8] = Fixed8(E);
  metadata[9] = Fixed8(t);
  metadata[10] = Fixed8(r.APS_Lin_C1 * oeOffset);
  metadata[11] = Fixed8(r.APS_Lin_C1 * bescOffset);
  tempCorrected = t;
}

void CAutoFocusDeltaModel::APSDeltaGetTempCorrZ(int* z) { *z = Fixed8(tempCorrected); }

int32_t CAutoFocusDeltaModel::APSGetLastZFeedbackValue() const {
  return hybridOn != 0 ? positionUsed : linearisedPosition;
}

void CAutoFocusDeltaModel::APSInternalDataGet(CAutoFocusApsMetaDataSample* sample) {
  std::copy(std::begin(metadata), std::end(metadata), sample->words);
}

// The open-loop model.

void CAutoFocusDeltaModel::GetOLTargetPosition(int16_t code, int* z, float g) {
  const sApsCalData& r = apsCal;
  const float c = static_cast<float>(code) - (1 - g) / 2 * sagSpan;
  const float lo = olRangeCode[0];
  const float hi = olRangeCode[1];
  float height = 0.0f;
  const bool inside = lo <= c && c <= hi;
  if (inside) {
    height = HeightAt(c / kCodesPerMa) * 256;
  } else if (c < lo) {
    height = olRangePosition[0] + (c - lo) / kCodesPerMa * HeightSlopeAt(lo / kCodesPerMa) * 256;
  } else {
    height = olRangePosition[1] + (c - hi) / kCodesPerMa * HeightSlopeAt(hi / kCodesPerMa) * 256;
  }
  olFlag = 0;
  if (r.aps_topEndStop_zPos != 0) {
    const float bottom = 256 * r.aps_bottomEndStop_zPos;
    height = std::clamp(height, bottom, 256 * r.aps_topEndStop_zPos);
    if (height == bottom) {
      olFlag = 1;
    }
  }
  if (inside &&
      static_cast<float>(r.linear_zLaser_TopLin + r.linear_zLaser_BottomLin) / 2 >= height) {
    olFlag = g >= -0.25f ? 1 : 2;
  }
  *z = base::SaturatingCast<int32_t>(height);
}

int CAutoFocusDeltaModel::GetZGCOLTarget() {
  const float desired = static_cast<float>(olExpectedPosition);
  float r = desired;
  const float z0 = static_cast<float>(ZeroCurrentHeight());
  for (int i = 0; i < 10; ++i) {
    const auto code = static_cast<int16_t>(base::ClampedCast<int32_t>(
        SecantSlope(r) * kCodesPerMa * (r - z0) / 256, -32768, 32767, 0));
    int q = 0;
    GetOLTargetPosition(code, &q, currentGravity);
    const float qf = static_cast<float>(q);
    vrm::CLogger::Print("%s: %s Iter %d: zDesired: %f, zIter %f, zTmp %f, delta %f\n", Name(),
                        "GetZGCOLTarget", i, static_cast<double>(desired / 256),
                        static_cast<double>(r / 256), static_cast<double>(qf / 256),
                        static_cast<double>((desired - qf) / 256));
    r = r + desired - qf;
  }
  return base::SaturatingCast<int32_t>(r);
}

// Optics.

int32_t CAutoFocusDeltaModel::EffectiveEFL() const {
  const sApsCalData& r = apsCal;
  return base::SaturatingCast<int32_t>(
      (SensorTemperatureGet() - r.EFL_Temp_Delta - r.EFL_Temp_Delta_Offset) *
          eflTemperatureCoefficient * 65536 / 1000 +
      static_cast<float>(r.EFL));
}

uint32_t CAutoFocusDeltaModel::ApsGetEFL() { return static_cast<uint32_t>(EffectiveEFL()); }

uint32_t CAutoFocusDeltaModel::ApsGetDDF() {
  const double m = apsCal.dynamicDistortionFactor_m;
  const double b = apsCal.dynamicDistortionFactor_b;
  return static_cast<uint32_t>(
      base::SaturatingCast<int64_t>(m * quadraticPosition * 1000 + b * 1000 * 256));
}

int CAutoFocusDeltaModel::APSGetOpticalFocusPosition(int z) {
  const int64_t shifted = (int64_t{focusOffset} + z) * 256;
  metadata[3] = base::SaturatingCast<int32_t>(static_cast<double>(shifted) * 0.001);
  return metadata[3];
}

int CAutoFocusDeltaModel::APSGetZEstimateFromDi(int d) {
  const auto t = base::SaturatingCast<int32_t>(static_cast<float>(d) / 256 / 0.001f -
                                               static_cast<float>(focusOffset));
  return base::SaturatingCast<int32_t>(static_cast<float>(t) + 0.5f);
}

int CAutoFocusDeltaModel::APSGetObjectDistance(int v) {
  const float x = std::max(
      1 / (static_cast<float>(EffectiveEFL()) / 256) - 1 / (static_cast<float>(v) / 256), -1e-4f);
  // At x = 0 the object is at infinity: the largest distance.
  metadata[2] = x < 1e-4f ? base::SaturatingCast<int32_t>(0.1f / x) : 1000;
  return metadata[2];
}

int CAutoFocusDeltaModel::APSGetPositionFromObjectDistance(int d) {
  const float efl = static_cast<float>(EffectiveEFL()) / 65536;
  return base::SaturatingCast<int32_t>(65536000 /
                                       (256 / efl - static_cast<float>(d) / 65536 / 10)) -
         focusOffset;
}

void CAutoFocusDeltaModel::GetHyperFocalObjectDistance(int efl, float* k, int* distance) {
  const float aperture = apsCal.cameraModule == 0x36   ? 0.004f
                         : apsCal.cameraModule == 0x24 ? 0.0048f
                                                       : 0.00504f;
  if (k != nullptr) {
    *k = aperture;
  }
  if (distance != nullptr) {
    const float f = static_cast<float>(efl) / 65536;
    *distance = base::SaturatingCast<int32_t>((f + f * f / aperture) * 0.1f) * 256;
  }
}

void CAutoFocusDeltaModel::APSGainGet(float* gain) {
  if (gain != nullptr) {
    *gain = apsCal.vcmHigherPrecision * kMaPerCode;
  }
}

}  // namespace irisk
