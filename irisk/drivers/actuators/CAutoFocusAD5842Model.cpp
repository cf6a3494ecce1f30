// The AD5842's focus position model: the module's `sApsCalData` record turned into two estimates
// of the lens height from the West and East Hall readings, and the optics built on them.
//
// Per side, a reading less its offsets, the stabiliser's field, the focus coil's own field and the
// temperature drift goes through the side's position polynomial (tabulated), is corrected once for
// the gain drift through the temperature polynomial, and the two sides are averaged. The
// difference model takes half the West reading less the East one, whose common fields cancel,
// through one cubic. Both take their reference heights from readings the record holds.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <numbers>

#include "base/arithmetic.h"
#include "irisk/drivers/actuators/CAutoFocusAD5842.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint8_t kOptionBlend = 1u << 2;
constexpr uint8_t kOptionNoBottomBz = 1u << 4;
constexpr uint8_t kOptionDifferenceSet = 1u << 6;
constexpr float kBlendFloor = 1.17549435e-38f;
constexpr float kFar = 1e-8f;
constexpr int32_t kFarDistance = 10000000;

int32_t Trunc(double value) { return base::SaturatingCast<int32_t>(value); }

int16_t Short(float value) { return base::ClampedCast<int16_t>(value, INT16_MIN, INT16_MAX, 0); }

/// The mean, rounded toward zero, of the two codes at which the bottom-stop readings were taken.
int16_t BottomCode(const sApsCalData& r) {
  return static_cast<int16_t>((r.bottomRefCodeA + r.bottomRefCodeB) / 2);
}

bool Finite(std::initializer_list<float> values) {
  for (const float value : values) {
    if (!std::isfinite(value)) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool CAutoFocusAD5842::RecordUsable(const sApsCalData& r) {
  const bool twoCharts = r.cameraVersion == 10 || r.cameraVersion == 12 || r.cameraVersion == 22;
  // The moves and the gravity window divide by the sensitivity, the two-chart focus offset by its
  // distances; every float of the estimates must be a number.
  return r.vcmSensitivity != 0.0f &&
         (!twoCharts || (r.aps_PFL_imageDistance != 0.0f && r.aps_PFL_chartDistance != 0.0f &&
                         r.singleModulePFL != 0.0f && r.PFL_chart_distance != 0.0f)) &&
         Finite({r.vcmSensitivity,
                 r.APS_Delta_C0,
                 r.APS_Delta_C1,
                 r.APS_Delta_C2,
                 r.APS_Delta_C3,
                 r.APS_Delta_A1,
                 r.APS_Delta_A2,
                 r.APS_Delta_A3,
                 r.APS_Delta_A4,
                 r.APS_Delta_A5,
                 r.beta_Delta,
                 r.d2_Delta,
                 r.rho_Delta,
                 r.ApsInitialTemp_Delta,
                 r.Bz_emCoupling_p_Delta,
                 r.Bz_emCoupling_n_Delta,
                 r.w_Bz_emCoupling_p,
                 r.w_Bz_emCoupling_n,
                 r.e_Bz_emCoupling_p,
                 r.e_Bz_emCoupling_n,
                 r.aps_vcm_c0,
                 r.aps_vcm_c1,
                 r.aps_vcm_c2,
                 r.aps_vcm_c3,
                 r.ois_inter_c0,
                 r.ois_inter_c1,
                 r.ois_inter_c2,
                 r.ois_inter_c3,
                 r.ois_inter_c4,
                 r.ois_inter_c5,
                 r.ois_inter_b1,
                 r.ois_inter_b2,
                 r.ois_inter_c0_M,
                 r.ois_inter_c1_M,
                 r.ois_inter_c2_M,
                 r.ois_inter_c3_M,
                 r.ois_inter_c4_M,
                 r.ois_inter_c5_M,
                 r.apsAuxWord,
                 r.deltaTemp1,
                 r.deltaTemp2,
                 r.endstop_APS_Delta_temp,
                 r.PFL_Temp_Delta,
                 r.EFL_Temp_Delta,
                 r.aps_EFL_Model_T,
                 r.aps_PFL_T,
                 r.aps_PFL_temp,
                 r.aps_PFL_Q16,
                 r.pflZEstimate,
                 r.aps_PFL_chartDistance,
                 r.aps_PFL_imageDistance,
                 r.singleModulePFL,
                 r.PFL_chart_distance,
                 r.dynamicDistortionFactor_m,
                 r.dynamicDistortionFactor_b,
                 r.apsControllerParam});
}

void CAutoFocusAD5842::TablesBuild() {
  const sApsCalData& r = apsCal;
  const auto position = [](const int16_t* c, double x) {
    return c[5] * std::pow(x, 5) + c[4] * std::pow(x, 4) + std::ldexp(c[3], -32) * x * x * x +
           std::ldexp(c[2], -24) * x * x + std::ldexp(c[1], -14) * x + std::ldexp(c[0], -6);
  };
  const auto temperature = [](const int16_t* a, double x) {
    return std::ldexp(a[0], -10) * x + std::ldexp(a[1], -22) * x * x +
           std::ldexp(a[2], -30) * x * x * x + a[3] * std::pow(x, 4) + a[4] * std::pow(x, 5);
  };
  for (int i = 0; i < kTableSize; ++i) {
    const double x = -2048 + 10 * i;
    apsWestTable[i] = {static_cast<float>(x), static_cast<float>(position(&r.APS_West_C0, x))};
    apsEastTable[i] = {static_cast<float>(x), static_cast<float>(position(&r.APS_East_C0, x))};
  }
  for (int i = 0; i < kTempTableSize; ++i) {
    const double x = -100 + 20 * i;
    apsWestTempTable[i] = {static_cast<float>(x),
                           static_cast<float>(temperature(&r.APS_West_A1, x))};
    apsEastTempTable[i] = {static_cast<float>(x),
                           static_cast<float>(temperature(&r.APS_East_A1, x))};
  }
}

float CAutoFocusAD5842::Lookup(const sPoint* table, int n, float q) {
  const float first = table[0].x;
  const float last = table[n - 1].x;
  // A reading that is no number takes the first segment; beyond either end the end segment's
  // line goes on.
  const int32_t k = std::clamp(
      base::SaturatingCast<int32_t>(std::floor((q - first) / (last - first) * (n - 1))), 0, n - 2);
  const sPoint& a = table[k];
  const sPoint& b = table[k + 1];
  return a.y + (b.y - a.y) * (q - a.x) / (b.x - a.x);
}

void CAutoFocusAD5842::APSCalibrationDataSet(const sApsCalData* record) {
  if (record == nullptr || !RecordUsable(*record)) {
    VRM_ERROR("%s: focus calibration refused: a divisor is zero or no number\n", Name());
    return;
  }
  std::memcpy(&apsCal, record, sizeof apsCal);
  recordSet = 1;
  TablesBuild();
  afeGainReg = apsCal.afeGainReg;
  apsCurrentBiasReg = apsCal.apsCurrentBiasReg;
  afeOffsetReg = apsCal.afeOffsetReg;
  oisBiasReg = apsCal.oisBiasReg;
  if ((apsCal.apsCalibrationOption & kOptionDifferenceSet) != 0) {
    deltaSet = deltaSetCompanion = 1;
  }
  APSGetFocusOffset();
  sfrChartDistanceInf = apsCal.chartDistanceA != 0.0f ? apsCal.chartDistanceA : 3600.0f;
  sfrChartDistanceMacro = apsCal.chartDistanceB != 0.0f ? apsCal.chartDistanceB : 100.0f;
  peakInfDown = apsCal.infdPeak;
  peakMacroUp = apsCal.mcupPeak;
  dacToCurrent = kMaPerCode;
  afSensitivity = apsCal.vcmSensitivity;
  infDown = gravityBaseInf;
  macroUp = gravityBaseMac;
  oisInteractionOn = bzCompensationOn = 0;
  // The linear range: two references a tenth of the travel inside the stops.
  SetAPSRaw(static_cast<int16_t>(2 * apsCal.deltaCode1), 0, apsCal.deltaTemp1);
  linearBottom = DeltaOfStored();
  SetAPSRaw(static_cast<int16_t>(2 * apsCal.deltaCode2), 0, apsCal.deltaTemp2);
  linearTop = DeltaOfStored();
  oisInteractionOn = bzCompensationOn = 0;
  ApsGetNeutralPosition();
  // The bottom stop, read with the coil's drive there unless the module took it without.
  SetAPSRaw(static_cast<int16_t>(2 * apsCal.endstop_MI_Delta), 0, apsCal.endstop_APS_Delta_temp);
  if ((apsCal.apsCalibrationOption & kOptionNoBottomBz) == 0) {
    bzCompensationOn = 1;
    ApsSetRawActuatorValueManual(BottomCode(apsCal));
  } else {
    bzCompensationOn = 0;
  }
  bottomEndStop = DeltaOfStored();
  oisInteractionOn = bzCompensationOn = 1;
  ApsGetGravitySag();
  measuredPosition[0] = measuredPosition[1] = 0;
}

void CAutoFocusAD5842::SetAPSRaw(int16_t west, int16_t east, float celsius) {
  const auto w = static_cast<uint16_t>(west);
  const auto e = static_cast<uint16_t>(east);
  streamBuffer[3] = static_cast<uint8_t>(w >> 4);
  streamBuffer[4] = static_cast<uint8_t>(((w << 4) & 0xF0) | ((e >> 8) & 0x0F));
  streamBuffer[5] = static_cast<uint8_t>(e);
  SensorTemperatureSet(celsius);
}

void CAutoFocusAD5842::ApsSetRawActuatorValueManual(int16_t code) {
  lastAfCode = std::clamp<int16_t>(code, -1023, 1023);
}

void CAutoFocusAD5842::ApsGetCoilTemp(int* resistance, int* temperature) {
  if (resistance != nullptr) {
    *resistance = coilResistance;
  }
  if (temperature != nullptr) {
    *temperature = coilTemperature;
  }
}

// The per-side estimate.

float CAutoFocusAD5842::APSGetOisInterOffset(const sApsTorviCalData& n, const sApsTorviCalData& m,
                                             float x, float y, float, float) {
  // This chip never measures the per-side heights; with both at one height the neutral set holds.
  const float span = static_cast<float>(sideDualHeightM - sideDualHeightN) / 256.0f;
  const float e =
      span != 0.0f
          ? (static_cast<float>(measuredPosition[0]) / 256.0f - sideDualHeightN / 256.0f) / span
          : 0.0f;
  blendFactor = e;
  const int16_t* nc = &n.c0;
  const int16_t* mc = &m.c0;
  float c[6] = {};
  for (int k = 1; k <= 5; ++k) {
    c[k] = (apsCal.apsCalibrationOption & kOptionBlend) != 0
               ? std::trunc(static_cast<float>(nc[k]) + static_cast<float>(mc[k] - nc[k]) * e)
               : static_cast<float>(nc[k]);
  }
  return std::ldexp(static_cast<float>(n.B1), -15) * rawDriveX +
         std::ldexp(static_cast<float>(n.B2), -15) * rawDriveY + std::ldexp(c[1], -8) * x +
         std::ldexp(c[2], -15) * x * x + std::ldexp(c[3], -8) * y + std::ldexp(c[4], -15) * x * y +
         std::ldexp(c[5], -15) * y * y;
}

float CAutoFocusAD5842::SidePosition(bool west, int16_t reading, float interaction, float bz,
                                     float* corrected, float* firstStage) const {
  const sApsCalData& r = apsCal;
  const int16_t chi = west ? r.chi_W : r.chi_E;
  const int16_t beta = west ? r.beta_W : r.beta_E;
  const int16_t d2 = west ? r.d2_W : r.d2_E;
  const int16_t lambda = west ? r.lambda_W : r.lambda_E;
  const int16_t rho = west ? r.rho_W : r.rho_E;
  const int16_t initial = west ? r.ApsInitialTemp_W : r.ApsInitialTemp_E;
  const int16_t refInput = west ? r.apsRefInput_W : r.apsRefInput_E;
  const int16_t offset = west ? rawOffsetW : rawOffsetE;
  const sPoint* table = west ? apsWestTable : apsEastTable;
  const sPoint* tempTable = west ? apsWestTempTable : apsEastTempTable;
  const float t =
      static_cast<float>(base::SaturatingCast<int32_t>(256.0f * sensorTemperature) - initial) /
      256.0f;
  const float l = -static_cast<float>(refInput) / 256.0f;
  const float m = static_cast<float>(reading - offset) - (interaction + bz) - chi * l -
                  (beta / 256.0f) * t - (d2 / 4096.0f) * t * t;
  const float a = Lookup(table, kTableSize, m);
  const float g = Lookup(tempTable, kTempTableSize, a);
  const float m2 = m - l * lambda * g - g * t * std::ldexp(static_cast<float>(rho), -20);
  *corrected = m2;
  *firstStage = m;
  return Lookup(table, kTableSize, m2);
}

void CAutoFocusAD5842::APSGetPosition(int* z, int oisX, int oisY, float, bool readNow) {
  int16_t w = 0;
  int16_t e = 0;
  OisGetRawSensorMeasurement(nullptr, nullptr, readNow, &w, &e);
  const sApsCalData& r = apsCal;
  float iw = 0.0f;
  float ie = 0.0f;
  if (oisInteractionOn != 0) {
    const float x = static_cast<float>(oisX) / 256.0f;
    const float y = static_cast<float>(oisY) / 256.0f;
    iw = APSGetOisInterOffset(r.oisInterW, r.oisInterW_M, x, y, oisNeutralX, oisNeutralY);
    ie = APSGetOisInterOffset(r.oisInterE, r.oisInterE_M, x, y, oisNeutralX, oisNeutralY);
  }
  float bzW = 0.0f;
  float bzE = 0.0f;
  if (bzCompensationOn != 0) {
    // The coil's field beyond the current that holds the lens at its last height.
    const float p = static_cast<float>(measuredPosition[0]) / 256.0f;
    const float i =
        r.aps_vcm_c0 + r.aps_vcm_c1 * p + r.aps_vcm_c2 * p * p + r.aps_vcm_c3 * p * p * p;
    const float v = i / kMaPerCode;
    const float code = lastAfCode;
    const float u = (code + 680.0f) / 1703.0f;
    const float a = (v + 680.0f) / 1703.0f;
    bzW = (r.w_Bz_emCoupling_p * u + r.w_Bz_emCoupling_n * (1 - u)) * code -
          v * (r.w_Bz_emCoupling_p * a + r.w_Bz_emCoupling_n * (1 - a));
    bzE = (r.e_Bz_emCoupling_p * u + r.e_Bz_emCoupling_n * (1 - u)) * code -
          v * (r.e_Bz_emCoupling_p * a + r.e_Bz_emCoupling_n * (1 - a));
  }
  float mw = 0.0f;
  float me = 0.0f;
  const float pw = SidePosition(true, w, iw, bzW, &correctedReadingW, &mw);
  const float pe = SidePosition(false, e, ie, bzE, &correctedReadingE, &me);
  const int32_t height = Trunc((256.0 * pw + 256.0 * pe) * 0.5 + zOffset);
  measuredPosition[0] = measuredPosition[1] = height;
  const float words[14] = {iw, ie, 0, 0, pw, pe, 0, 0, mw, 0, me, 0, bzW, bzE};
  for (int k = 0; k < 14; ++k) {
    if (k != 2 && k != 3 && k != 6 && k != 7) {
      apsMetadata[k] = Trunc(words[k] * 256.0);
    }
  }
  if (z != nullptr) {
    *z = height;
  }
}

int32_t CAutoFocusAD5842::SideOfStored() {
  int z = 0;
  APSGetPosition(&z, 0, 0, 0.0f, false);
  return z;
}

// The difference estimate.

float CAutoFocusAD5842::DeltaInteraction(float x, float y) {
  const sApsCalData& r = apsCal;
  const float d = (static_cast<float>(measuredPosition[0]) / 256.0f - dualHeightN / 256.0f) /
                  std::max(dualHeightM / 256.0f - dualHeightN / 256.0f, kBlendFloor);
  blendFactor = d;
  const float n[5] = {r.ois_inter_c1, r.ois_inter_c2, r.ois_inter_c3, r.ois_inter_c4,
                      r.ois_inter_c5};
  const float m[5] = {r.ois_inter_c1_M, r.ois_inter_c2_M, r.ois_inter_c3_M, r.ois_inter_c4_M,
                      r.ois_inter_c5_M};
  float c[5];
  for (int k = 0; k < 5; ++k) {
    c[k] = (r.apsCalibrationOption & kOptionBlend) != 0 ? n[k] + d * (m[k] - n[k]) : n[k];
  }
  const float b = r.ois_inter_b1 * rawDriveX + r.ois_inter_b2 * rawDriveY;
  apsMetadata[1] = Trunc(b * 256.0);
  return c[0] * x + c[1] * x * x + c[2] * y + c[3] * x * y + c[4] * y * y + b;
}

void CAutoFocusAD5842::APSDeltaGetPosition(int* z, int oisX, int oisY, float, bool readNow, bool) {
  int16_t w = 0;
  int16_t e = 0;
  OisGetRawSensorMeasurement(nullptr, nullptr, readNow, &w, &e);
  const sApsCalData& r = apsCal;
  // Where the open loop puts the lens for the last code.
  olExpected = Trunc(256.0f * lastAfCode / (kCodesPerMa / r.vcmSensitivity)) +
               Trunc((1 - currentGravityZ) * static_cast<float>(gravitySag) +
                     static_cast<float>(static_cast<int32_t>(neutralPosition)));
  apsMetadata[5] = olExpected;
  float interaction = 0.0f;
  if (oisInteractionOn != 0) {
    interaction =
        DeltaInteraction(static_cast<float>(oisX) / 256.0f, static_cast<float>(oisY) / 256.0f);
  } else {
    apsMetadata[1] = 0;
  }
  float bz = 0.0f;
  if (bzCompensationOn != 0) {
    const float code = lastAfCode;
    const float u = (code + 680.0f) / 1703.0f;
    bz = (r.Bz_emCoupling_p_Delta * u + r.Bz_emCoupling_n_Delta * (1 - u)) * code;
  }
  const float t = sensorTemperature - r.ApsInitialTemp_Delta;
  const float v = static_cast<float>(w - e) / 2.0f - interaction - bz - endStopOffset -
                  t * r.beta_Delta - t * t * r.d2_Delta;
  const auto cubic = [&](float q) {
    return r.APS_Delta_C0 + r.APS_Delta_C1 * q + r.APS_Delta_C2 * q * q +
           r.APS_Delta_C3 * q * q * q;
  };
  const float k = cubic(v);
  const float k1 = r.APS_Delta_A1 * k + r.APS_Delta_A2 * k * k + r.APS_Delta_A3 * k * k * k +
                   r.APS_Delta_A4 * k * k * k * k + r.APS_Delta_A5 * k * k * k * k * k;
  const float k2 = v - t * r.rho_Delta * k1;
  const int32_t height = Trunc(256.0f * cubic(k2));
  correctedReadingW = k2;
  correctedReadingE = 0.0f;
  lastCodeCopy = lastAfCode;
  measuredPosition[0] = measuredPosition[1] = height;
  apsMetadata[0] = Trunc(interaction * 256.0);
  apsMetadata[4] = height;
  apsMetadata[8] = Trunc(v * 256.0);
  apsMetadata[9] = apsMetadata[10] = apsMetadata[11] = apsMetadata[13] = 0;
  apsMetadata[12] = Trunc(bz * 256.0);
  if (z != nullptr) {
    *z = height;
  }
}

int32_t CAutoFocusAD5842::DeltaOfStored() {
  int z = 0;
  APSDeltaGetPosition(&z, 0, 0, 0.0f, false, false);
  return z;
}

void CAutoFocusAD5842::ApsGetNeutralPosition() {
  SetAPSRaw(static_cast<int16_t>(2 * apsCal.apsAuxShort), 0, apsCal.apsAuxWord);
  neutralPosition = static_cast<uint32_t>(DeltaOfStored());
  SetAPSRaw(static_cast<int16_t>(Trunc(2 * apsCal.ois_inter_c0)), 0, apsCal.ApsInitialTemp_Delta);
  dualHeightN = DeltaOfStored();
  SetAPSRaw(static_cast<int16_t>(Trunc(2 * apsCal.ois_inter_c0_M)), 0, apsCal.ApsInitialTemp_Delta);
  dualHeightM = DeltaOfStored();
}

void CAutoFocusAD5842::APSInteractionEMCoefficientReconstruct() {
  sApsTorviCalData* sets[4] = {&apsCal.oisInterW, &apsCal.oisInterE, &apsCal.oisInterW_M,
                               &apsCal.oisInterE_M};
  for (int i = 0; i < 4; ++i) {
    interactionSaved[2 * i] = sets[i]->c1;
    interactionSaved[2 * i + 1] = sets[i]->c3;
  }
  const float f = oisCal.calFudgeFactor;
  const float b0 = static_cast<float>(oisCal.micronsToB[0]) / 256.0f;
  const float b1 = static_cast<float>(oisCal.micronsToB[1]) / 256.0f;
  const float th0 = oisCal.radiansFromXtoB[0];
  const float th1 = oisCal.radiansFromXtoB[1] - std::numbers::pi_v<float> / 2;
  const float k = std::cos(th1) * f * b0;
  const float l = -std::sin(th0) * f * b1;
  const float o = std::sin(th1) * f * b0;
  const float p = std::cos(th0) * f * b1;
  for (sApsTorviCalData* set : sets) {
    const float w1 = std::ldexp(static_cast<float>(set->B1), -15);
    const float w2 = std::ldexp(static_cast<float>(set->B2), -15);
    set->c1 = Short(std::trunc(set->c1 + 256.0f * (-w1 * k - w2 * l)));
    set->c3 = Short(std::trunc(set->c3 + 256.0f * (-w1 * o - w2 * p)));
  }
}

// Focus offset and optics.

int32_t CAutoFocusAD5842::FocusOffsetInUse() const {
  return deltaSet != 0 ? focusOffset : pflOffset;
}

void CAutoFocusAD5842::APSGetFocusOffset() {
  sApsCalData& r = apsCal;
  oisInteractionOn = bzCompensationOn = 0;
  int32_t secondNvm = 0;
  if (r.cameraVersion == 10 || r.cameraVersion == 12 || r.cameraVersion == 22) {
    // Two reference charts: each model's offset from its own chart.
    SetAPSRaw(r.aps_W_ADC_PFL, r.aps_E_ADC_PFL, r.aps_PFL_T);
    const int32_t z1 = SideOfStored();
    bzCompensationOn = 1;
    r.aps_EFL = Trunc(65536.0 / (1.0 / r.aps_PFL_imageDistance + 1.0 / r.aps_PFL_chartDistance));
    sidePfl =
        static_cast<float>(1.0 / (1.0 / (r.aps_EFL / 65536.0) - 1.0 / r.aps_PFL_chartDistance));
    pflOffset = Trunc(sidePfl * 1000.0 * 256.0 - z1);
    ApsSetRawActuatorValueManual(static_cast<int16_t>(minHWPos));
    SetAPSRaw(static_cast<int16_t>(2 * r.eflDeltaCode), 0, r.PFL_Temp_Delta);
    const int32_t z2 = DeltaOfStored();
    infinityFocus = z2;
    r.EFL = Trunc(65536.0 / (1.0 / r.singleModulePFL + 1.0 / r.PFL_chart_distance));
    deltaPfl = static_cast<float>(1.0 / (1.0 / (r.EFL / 65536.0) - 1.0 / r.PFL_chart_distance));
    focusOffset = Trunc(deltaPfl * 1000.0 * 256.0 - z2);
    secondNvm = focusOffset;
  } else if (r.cameraBuild > 63) {
    SetAPSRaw(r.aps_W_ADC_PFL, r.aps_E_ADC_PFL, r.aps_PFL_temp);
    const int32_t z1 = SideOfStored();
    sidePfl = r.aps_PFL_Q16 / 65536.0f;
    pflOffset = Trunc(sidePfl * 1000.0 * 256.0 - z1);
  } else if (r.cameraBuild == 48) {
    pflOffset = focusOffset =
        Trunc(static_cast<float>(r.aps_PFL_Q16 / 256.0f * 1000.0f) - 256.0f * r.pflZEstimate);
    sidePfl = deltaPfl = r.aps_PFL_Q16 / 65536.0f;
  } else {
    // The mean over the five charts of where each one's image lies less where the lens stood.
    const double f = r.aps_EFL / 65536.0;
    double sum = 0.0;
    for (uint32_t k = 0; k < kApsCharts; ++k) {
      sum += 1000.0 / (1.0 / f - 1.0 / r.chartDistance[k]) - r.chartZEstimate[k];
    }
    pflOffset = focusOffset = Trunc(256.0 * sum / 5.0);
    deltaPfl = 0.0f;
  }
  pflOffsetNvm[0] = pflOffset;
  pflOffsetNvm[1] = secondNvm;
  oisInteractionOn = bzCompensationOn = 1;
}

uint32_t CAutoFocusAD5842::ApsGetEFL() {
  const bool delta = deltaSet != 0;
  const float reference = delta ? apsCal.EFL_Temp_Delta : apsCal.aps_EFL_Model_T;
  const auto nominal = static_cast<float>(delta ? apsCal.EFL : apsCal.aps_EFL);
  // The temperature term corrects a nominal focal length; without one the module gives none, and
  // the term alone (some 27 um) would pass for it.
  if (nominal == 0.0f) {
    return 0;
  }
  return static_cast<uint32_t>(
      Trunc((sensorTemperature - reference) * tempCoefficient * 65536.0f / 1000.0f + nominal));
}

uint32_t CAutoFocusAD5842::GetNominalEFL() {
  if (apsCal.EFL != 0) {
    return static_cast<uint32_t>(apsCal.EFL);
  }
  return apsCal.cameraModule == 24 ? 393216 : apsCal.cameraModule == 26 ? 432537 : 262144;
}

void CAutoFocusAD5842::GetHyperFocalObjectDistance(int efl, float* k, int* distance) {
  const float coefficient = apsCal.cameraModule == 24   ? 0.002f * 2.4f
                            : apsCal.cameraModule == 26 ? 0.002f * 2.8f
                                                        : 0.00244f * 1.8f;
  if (k != nullptr) {
    *k = coefficient;
  }
  if (distance != nullptr) {
    const float f = static_cast<float>(efl) / 65536.0f;
    *distance =
        static_cast<int>(static_cast<uint32_t>(Trunc(0.1f * (f + f * f / coefficient))) << 8);
  }
}

int CAutoFocusAD5842::APSGetOpticalFocusPosition(int z) {
  const int64_t shifted = (int64_t{FocusOffsetInUse()} + z) * 256;
  apsMetadata[3] = Trunc(static_cast<double>(shifted) * 0.001);
  return apsMetadata[3];
}

int CAutoFocusAD5842::APSGetZEstimateFromDi(int di) {
  return Trunc(static_cast<double>(Trunc(di / 256.0 / 0.001 - FocusOffsetInUse())) + 0.5);
}

int CAutoFocusAD5842::APSGetObjectDistance(int di) {
  const auto e = static_cast<float>(ApsGetEFL());
  const float b = 1.0f / (e / 256.0f) - 1.0f / (static_cast<float>(di) / 256.0f);
  int32_t distance = 0;
  if (b > 0.0f && b < kFar) {
    distance = kFarDistance;
  } else if (b > -kFar && b < 0.0f) {
    distance = -kFarDistance;
  } else {
    distance = b == 0.0f ? INT32_MAX : Trunc(0.1f / b);
  }
  apsMetadata[2] = distance;
  return distance;
}

int CAutoFocusAD5842::APSGetPositionFromObjectDistance(int distance) {
  const double e = static_cast<double>(ApsGetEFL()) / 65536.0;
  return Trunc(65536000.0 / (256.0 / e + (distance / 65536.0) / -10.0)) - pflOffset;
}

void CAutoFocusAD5842::UseNominalEFL() {
  apsCal.aps_EFL = 262144;  // 4.0 mm
  APSGetFocusOffset();
}

uint32_t CAutoFocusAD5842::ApsGetDDF() {
  if (apsCal.cameraBuild > 63 || apsCal.cameraBuild == 48) {
    return static_cast<uint32_t>(int64_t{apsMetadata[3]} * 1000 / 256);
  }
  return static_cast<uint32_t>(
      Trunc(apsCal.dynamicDistortionFactor_m * static_cast<float>(measuredPosition[0]) * 1000.0f +
            apsCal.dynamicDistortionFactor_b * 1000.0f * 256.0f));
}

void CAutoFocusAD5842::APSInternalDataGet(CAutoFocusApsMetaDataSample* sample) {
  if (sample == nullptr) {
    return;
  }
  for (int k = 0; k < 14; ++k) {
    if (k != 6 && k != 7) {
      sample->words[k] = apsMetadata[k];
    }
  }
}

}  // namespace irisk
