// The IMX303's lens calibration from its module memory: the optical-stabiliser record, the APS
// focus record and the distortion record, the getters that hand out copies of them, and the
// debug dumps.
//
// The memory is taken as stored: no value is judged for plausibility. Where a formula divides by
// a value of the memory (or by the fudge factor) and that value is 0, the field is 0.
//
// Notation: b(k) byte k, W(k) the big-endian word at k, S(k) the same signed, LE(k) the
// little-endian word, T(k) and D(k) the big-endian 24- and 32-bit numbers. "P13x" is project 13
// with version 10, 12 or 22.

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/drivers/sensors/CImageSensorIMX303.h"
#include "irisk/drivers/sensors/CSensorIMX303NvmParser.h"
#include "irisk/records/distortion_records.h"
#include "irisk/records/lens_calibration.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kProject13 = 13;
constexpr uint32_t kProject14 = 14;
constexpr int32_t kStopLimit = 23040;  // Q8 µm, 90 µm
constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kDistortionTemperature = 1724;  // doubles after the chart blocks
constexpr uint32_t kDistortionSlope = 1732;

/// A view of the module memory with the layout's accessors.
class CImage {
 public:
  explicit CImage(const uint8_t* bytes) : bytes_(bytes) {}
  uint8_t b(uint32_t k) const { return k < kSize ? bytes_[k] : 0; }
  uint32_t W(uint32_t k) const { return uint32_t{b(k)} << 8 | b(k + 1); }
  int32_t S(uint32_t k) const { return static_cast<int16_t>(W(k)); }
  uint32_t LE(uint32_t k) const { return uint32_t{b(k + 1)} << 8 | b(k); }
  uint32_t T(uint32_t k) const { return uint32_t{b(k)} << 16 | W(k + 1); }
  uint32_t D(uint32_t k) const { return W(k) << 16 | W(k + 2); }
  uint32_t Project() const { return b(1); }
  uint32_t Version() const { return b(2); }
  uint32_t Build() const { return b(4); }
  uint32_t ModuleField() const { return b(3) >> 3; }
  bool P13x() const {
    return Project() == kProject13 && (Version() == 10 || Version() == 12 || Version() == 22);
  }

 private:
  static constexpr uint32_t kSize = 4096;
  const uint8_t* bytes_;
};

float QS(uint32_t raw, uint32_t m, uint32_t o, uint32_t exponent = 0) {
  return ConvertQS(raw, m, o, exponent);
}
float AS(uint32_t raw, uint32_t m, uint32_t o, float offset = 0) {
  return ConvertAS(raw, m, o, 1.0f, offset);
}

/// Places `value` at byte `offset` of `record`, for the positions that have no name.
template <typename Record, typename T>
void Put(Record* record, uint32_t offset, T value) {
  static_assert(sizeof(Record) > sizeof(T));
  std::memcpy(reinterpret_cast<uint8_t*>(record) + offset, &value, sizeof value);
}

template <typename T>
T Get(const void* record, uint32_t offset) {
  T value;
  std::memcpy(&value, static_cast<const uint8_t*>(record) + offset, sizeof value);
  return value;
}

/// x / d, or 0 where d is 0 and the quotient has no finite value.
float Quotient(float x, float d) { return d != 0.0f ? x / d : 0.0f; }

int32_t ToInt(double value) { return base::SaturatingCast<int32_t>(value); }

bool EccOffArgument() {
  uint32_t argument = 0;
  return vrm::CEnvironment::instance != nullptr &&
         vrm::CEnvironment::instance->BootArg(0, &argument) == 0 && (argument & 1) != 0;
}

/// An angle of the memory in degrees: whole degrees in two bytes and 1/256 in the third.
float Radians(const CImage& m, uint32_t k) {
  const auto degrees = static_cast<float>(m.b(k) * 256 + m.b(k + 1) + m.b(k + 2) / 256.0);
  return static_cast<float>(degrees * kPi / 180.0);
}

}  // namespace

// ---- Parsing by map ----

void CImageSensorIMX303::ParseDataByMap(void* destination, const sNvmDataMap* map, int count) {
  const CImage m(ModuleMemory());
  uint64_t raw = 0;  // an entry that reads nothing converts the previous entry's value
  for (int i = 0; i < count; ++i) {
    const sNvmDataMap& entry = map[i];
    const uint32_t at = entry.sourceOffset;
    switch (entry.dataType) {
      case 1:
        raw = m.b(at);
        break;
      case 2:
        raw = static_cast<uint32_t>(m.S(at));
        break;
      case 4:
        raw = m.D(at);
        break;
      case 6:
        raw = uint64_t{m.W(at)} << 32 | m.D(at + 2);
        break;
      case 8:
        break;
      default:
        VRM_ERROR("%s: unsupported data type %d\n", "ParseDataByMap",
                  static_cast<int>(entry.dataType));
        break;
    }
    auto* out = static_cast<uint8_t*>(destination) + entry.destinationOffset;
    const auto low = static_cast<uint32_t>(raw);
    const uint32_t im = entry.integerBits;
    const uint32_t o = entry.fractionBits;
    float single = 0;
    switch (entry.conversion) {
      case kNvmRaw:
        single = static_cast<float>(low);
        break;
      case kNvmSignMagnitude:
        single = ConvertAS(low, im, o, entry.scale, entry.offset);
        break;
      case kNvmTwosComplement:
        single = ConvertQS(low, im, o, entry.exponent);
        break;
      case kNvmUnsignedFixed: {
        const uint32_t fraction = o > 0 && o < 32 ? low & ((1u << o) - 1) : 0;
        const uint32_t integer =
            o < 32 ? static_cast<uint32_t>((uint64_t{low} >> o) & ((uint64_t{1} << im) - 1)) : 0;
        const float part =
            fraction != 0 ? entry.scale * ((fraction - 1.0f) / static_cast<float>(1u << o)) : 0;
        single = entry.offset + static_cast<float>(integer) + part;
        break;
      }
      case kNvmTwosComplementDouble: {
        const double value = ConvertQS64(raw, im, o, entry.exponent);
        std::memcpy(out, &value, sizeof value);
        continue;
      }
      case kNvmSignMagnitudeDouble: {
        const double value = ConvertAS64(raw, im, o, entry.scale, entry.offset);
        std::memcpy(out, &value, sizeof value);
        continue;
      }
      default:
        continue;  // no such conversion: nothing is stored
    }
    std::memcpy(out, &single, sizeof single);
  }
}

// ---- Loading the records ----

void CImageSensorIMX303::ModuleInfoGetZR() {
  const CImage m(ModuleMemory());
  if (oisCal_ != nullptr) {
    oisCal_->flags |= kOisCalSecondFormula;
    float factor = 1.0f;
    if (m.Build() < 0x40 || m.Version() == 10) {
      const bool alternative = (m.b(986) & 4) != 0;
      const uint32_t whole = alternative ? m.b(999) : m.b(902);
      const uint32_t part = alternative ? m.b(1000) : m.b(903);
      factor = static_cast<float>(whole) + static_cast<float>(part) / 256.0f;
    }
    oisCal_->fudgeFactor = factor;
    OisCalDataLoadFromNVM();
  }
  if (apsCal_ != nullptr) {
    ApsCalDataLoadFromNVM();
  }
  if (distCal_ != nullptr) {
    DistortionCalDataLoadFromNVM();
  }
}

void CImageSensorIMX303::OisCalDataLoadFromNVM() {
  const CImage m(ModuleMemory());
  sOisCalData& r = *oisCal_;
  const float f = r.fudgeFactor;
  const auto v = base::SaturatingCast<int32_t>(f * 312.32f);
  r.autofocusDampingGel = 1;
  r.torviDampingGel = m.b(9) >> 3 & 1;
  r.hallScale = (m.b(9) >> 4) == 1 ? 5.1667e-6f : 5.2313e-6f;
  r.hallOffsetTrim[0] = m.b(924);
  r.hallOffsetTrim[1] = m.b(925);
  r.radiansFromXtoH[0] = Radians(m, 935);
  r.radiansFromXtoH[1] = Radians(m, 939);
  r.radiansFromXtoB[0] = Radians(m, 905);
  r.radiansFromXtoB[1] = Radians(m, 909);
  const uint32_t stepAt = (m.b(0) & 0x0E) != 0 ? 1219 : 1212;
  r.vcmStartStepDAC = static_cast<uint16_t>(static_cast<int16_t>(m.W(stepAt) + 1024) / 2);
  r.vcmStartStepDACValid = 1;
  r.controllerVersion = 2;
  if (m.Build() < 0x40 || m.Version() == 10) {
    const uint32_t kind = m.b(9) & 0xE0;
    r.controllerVersion = kind == 0x20 ? 5 : kind == 0x40 ? 6 : 2;
  }
  r.focusActuatorId = m.b(9);

  bool stopsZero = true;
  for (uint32_t k = 960; k < 976; ++k) {
    stopsZero = stopsZero && m.b(k) == 0;
  }
  const auto plainStops = [&] {
    r.hardStops[0] = kStopLimit;
    r.hardStops[1] = -kStopLimit;
    r.hardStops[2] = kStopLimit;
    r.hardStops[3] = -kStopLimit;
  };
  const auto positive = [](double t) { return t > kStopLimit ? ToInt(t) : kStopLimit; };
  const auto negative = [](double t) { return t < -kStopLimit ? ToInt(t) : -kStopLimit; };

  if ((r.flags & kOisCalSecondFormula) != 0) {
    for (int axis = 0; axis < 2; ++axis) {
      const uint32_t gain = 946 + 2 * axis;  // W(946), W(948)
      const uint32_t hall = 926 + 2 * axis;  // W(926), W(928)
      float a = static_cast<float>(m.W(gain)) / 256.0f * static_cast<float>(m.W(hall));
      if (a == 0.0f) {
        a = 2048.0f;
      }
      r.hToMicrons[axis] = ToInt(65536.0f / a * static_cast<float>(v));
      const auto b = static_cast<float>(m.W(896 + 2 * axis));
      r.micronsToB[axis] = static_cast<int16_t>(ToInt(Quotient(Quotient(b, f), 1.22f)));
      const float coupling =
          Quotient(static_cast<float>(m.W(hall)), b) * (256.0f - static_cast<float>(m.W(gain)));
      r.emCoupling[axis] = ToInt(256.0f * (axis == 0 ? -coupling : coupling));
    }
    const bool alternative = m.Project() == kProject13 && m.Version() == 13 && (m.b(986) & 2) != 0;
    r.neutralHallPosition[0] = alternative ? m.S(987) : m.S(920);
    r.neutralHallPosition[1] = alternative ? m.S(989) : m.S(922);
    if (stopsZero) {
      plainStops();
      return;
    }
    const double hx = r.hToMicrons[0] / 256.0;
    const double hy = r.hToMicrons[1] / 256.0;
    const double qx = r.neutralHallPosition[0] / 256;  // truncated toward zero
    const double qy = r.neutralHallPosition[1] / 256;
    const float l = m.Build() == 0x30 || m.Build() > 0x3F ? 818.0f : 1024.0f;
    const double ex = static_cast<double>(l * static_cast<float>(r.emCoupling[0])) / 65536.0;
    const double ey = static_cast<double>(l * static_cast<float>(r.emCoupling[1])) / 65536.0;
    const double cx = std::cos(r.radiansFromXtoH[0]);
    const double cy = std::cos(r.radiansFromXtoH[1]);
    const double sx = std::sin(r.radiansFromXtoH[0]);
    const double sy = std::sin(r.radiansFromXtoH[1]);
    const auto term = [](double value) { return static_cast<double>(ToInt(value)); };
    // Positive X, positive Y, negative X, negative Y, in that order.
    const double px = hx * term(m.S(960) - qx + ex) * cx + hy * term(m.S(962) - qy + ey) * cy;
    r.hardStops[0] = positive(px);
    const double py = hx * term(m.S(968) - qx - ex) * sx + hy * term(m.S(970) - qy + ey) * sy;
    r.hardStops[2] = positive(py);
    const double nx = hx * term(m.S(964) - qx - ex) * cx + hy * term(m.S(966) - qy - ey) * cy;
    r.hardStops[1] = negative(nx);
    const double ny = hx * term(m.S(972) - qx + ex) * sx + hy * term(m.S(974) - qy - ey) * sy;
    r.hardStops[3] = negative(ny);
    return;
  }

  // The older formula.
  for (int axis = 0; axis < 2; ++axis) {
    const uint32_t hall = m.W(926 + 2 * axis);
    const float scale = hall != 0 ? 65536.0f / static_cast<float>(hall) : 32.0f;
    r.hToMicrons[axis] = ToInt(scale * static_cast<float>(v));
    r.emCoupling[axis] = static_cast<int32_t>(m.W(946 + 2 * axis) * 256);
    r.micronsToB[axis] =
        static_cast<int16_t>(v != 0 ? static_cast<int32_t>(m.W(896 + 2 * axis) * 256) / v : 0);
    const uint32_t at = 920 + 2 * axis;
    const int32_t whole = (m.b(at) & 0x80) != 0 ? m.b(at) - 254 : m.b(at);
    r.neutralHallPosition[axis] = ToInt(whole + m.b(at + 1) / 256.0);
  }
  r.vcmSensitivity = m.b(1214) / 100.0f + 2.0f;
  if (stopsZero) {
    plainStops();
    return;
  }
  const float cx = std::cos(r.radiansFromXtoH[0]);
  const float cy = std::cos(r.radiansFromXtoH[1]);
  const float sx = std::sin(r.radiansFromXtoH[0]);
  const float sy = std::sin(r.radiansFromXtoH[1]);
  const auto axisTerm = [&](uint32_t at, int axis) {
    return static_cast<float>(ToInt(static_cast<double>(m.S(at) - r.neutralHallPosition[axis]) *
                                    r.hToMicrons[axis] / 256.0));
  };
  r.hardStops[0] = positive(cx * axisTerm(960, 0) + cy * axisTerm(962, 1));
  r.hardStops[2] = positive(sx * axisTerm(968, 0) + sy * axisTerm(970, 1));
  r.hardStops[1] = negative(cx * axisTerm(964, 0) + cy * axisTerm(966, 1));
  r.hardStops[3] = negative(sx * axisTerm(972, 0) + sy * axisTerm(974, 1));
}

void CImageSensorIMX303::ApsCalDataLoadFromNVM() {
  const CImage m(ModuleMemory());
  sApsCalData& r = *apsCal_;
  const uint32_t project = m.Project();
  const uint32_t version = m.Version();
  const uint32_t build = m.Build();
  const bool p13 = project == kProject13;
  const bool p14 = project == kProject14;
  const bool p13x = m.P13x();
  const auto s16 = [&](uint32_t k) { return static_cast<int16_t>(m.S(k)); };
  const auto u16 = [&](uint32_t k) { return static_cast<uint16_t>(m.W(k)); };
  const int32_t mb = static_cast<int8_t>(m.b(1214));

  r.APS_West_C0 = s16(1248);
  r.APS_West_C1 = s16(1250);
  r.APS_West_C2 = s16(1252);
  r.APS_West_C3 = s16(1254);
  r.APS_West_C4 = r.APS_West_C5 = 0;
  r.APS_West_A1 = s16(1320);
  r.APS_West_A2 = s16(1322);
  r.APS_West_A3 = s16(1324);
  r.APS_West_A4 = r.APS_West_A5 = 0;
  r.alpha_W = s16(1312);
  r.chi_W = 0;
  r.beta_W = s16(1314);
  r.d2_W = r.lambda_W = 0;
  r.rho_W = s16(1328);
  const uint16_t initialTemp = u16(1266) != 0 ? u16(1266) : u16(1230);
  r.ApsInitialTemp_W = static_cast<int16_t>(initialTemp);
  r.APS_East_C0 = s16(1256);
  r.APS_East_C1 = s16(1258);
  r.APS_East_C2 = s16(1260);
  r.APS_East_C3 = s16(1262);
  r.APS_East_C4 = r.APS_East_C5 = 0;
  r.APS_East_A1 = s16(1338);
  r.APS_East_A2 = s16(1340);
  r.APS_East_A3 = s16(1342);
  r.APS_East_A4 = r.APS_East_A5 = 0;
  r.alpha_E = s16(1330);
  r.chi_E = 0;
  r.beta_E = s16(1332);
  r.d2_E = r.lambda_E = 0;
  r.rho_E = s16(1346);
  r.ApsInitialTemp_E = static_cast<int16_t>(initialTemp);
  for (uint32_t i = 0; i < 8; ++i) {  // b_adc_W is the second, b_adc_E the sixth
    Put(&r, 80 + 2 * i, s16(1268 + 2 * i));
  }
  int16_t* west = &r.W_ois_inter_c0;
  int16_t* east = &r.E_ois_inter_c0;
  int16_t* westMacro = &r.W_ois_inter_c0_M;
  int16_t* eastMacro = &r.E_ois_inter_c0_M;
  for (uint32_t i = 0; i < 6; ++i) {
    west[i] = s16(1424 + 2 * i);
    east[i] = s16(1436 + 2 * i);
    westMacro[i] = s16(1472 + 2 * i);
    eastMacro[i] = s16(1484 + 2 * i);
  }
  r.W_B1_emCoupling = s16(1448);
  r.W_B2_emCoupling = s16(1450);
  r.E_B1_emCoupling = s16(1452);
  r.E_B2_emCoupling = s16(1454);
  for (uint32_t i = 0; i < 4; ++i) {
    r.reserved8[i] = s16(1361 + 2 * i);
  }

  r.afResFrequency = static_cast<float>(m.b(1208)) + static_cast<float>(m.b(1209)) / 256.0f;
  if (p13) {
    r.controllerVersion = 4;
    r.apsCurrentBiasReg = static_cast<uint16_t>(m.LE(1200));
    r.afeGainReg = u16(1206);
  } else if (p14) {
    r.controllerVersion = r.afResFrequency < 80.0f ? 6 : 7;
    r.apsCurrentBiasReg = m.b(1200);
    r.afeOffsetRegC = static_cast<uint16_t>(m.LE(1204));
    r.afeGainReg = static_cast<uint16_t>(m.LE(1206));
  }
  r.afeOffsetReg = static_cast<uint16_t>(m.LE(1202));
  r.oisBiasReg = build < 0x50 || version == 10 ? static_cast<uint16_t>(m.LE(900)) : 0x1B1B;
  r.microsToB = static_cast<int8_t>(mb);

  // The higher-precision sensitivity first: the plain one may be replaced by it.
  if (build <= 0x3F) {
    r.vcmHigherPrecision = static_cast<float>(m.T(1469)) / 1048576.0f;
  }
  if (build < 0x40) {
    r.vcmSensitivity = static_cast<float>(mb) / 100.0f + (p13 && build == 0x30 ? 2.0f : 1.6f);
  } else if (version == 10) {
    r.vcmSensitivity = static_cast<float>(mb) / 100.0f + 1.6f;
  } else {
    r.vcmSensitivity =
        p14 ? static_cast<float>(mb) / 128.0f + 2.0f : static_cast<float>(mb) / 100.0f + 2.0f;
  }
  if (build <= 0x3F && !(build == 0x30 && p13x)) {
    r.vcmSensitivity = r.vcmHigherPrecision;
  }
  r.coil_res = static_cast<int16_t>(u16(1264) != 0 ? u16(1264) : u16(1228));
  r.coil_init_temp = static_cast<int16_t>(initialTemp);
  r.reserved11[0] = s16(1236);
  r.reserved11[1] = s16(1238);
  r.reserved11[2] = s16(1224);
  r.reserved11[3] = s16(1226);

  EflRuleApply();
  TemperatureRuleApply();

  if (p13x) {
    r.aps_W_ADC_PFL = s16(1224);
    r.aps_E_ADC_PFL = s16(1226);
  } else if (build < 0x50) {
    r.aps_W_ADC_PFL = s16(1898);
    r.aps_E_ADC_PFL = s16(1848);
  } else {
    const auto twelve = [](uint32_t v) {
      return static_cast<int16_t>((v & 0x800) ? v - 0x1000 : v);
    };
    r.aps_W_ADC_PFL = twelve(uint32_t{m.b(1814)} << 4 | m.b(1815) >> 4);
    r.aps_E_ADC_PFL = twelve((m.b(1815) & 0x0Fu) << 8 | m.b(1816));
  }
  if (p13x) {
    r.reserved13[0] = static_cast<float>(m.S(1356)) * 0.25f;
  }
  if (build < 0x40) {
    r.pflZEstimate = AS(m.D(1872), 15, 16);
  }
  r.reserved14[0] = u16(1242);
  r.reserved14[1] = u16(1230);
  r.reserved14[2] = static_cast<uint16_t>(m.b(1446) * 257);
  r.reserved14[3] = static_cast<uint16_t>(m.b(1445) * 257);
  const int16_t nine[9] = {s16(1270), s16(1278), s16(1286),
                           s16(1394), s16(1398), static_cast<int16_t>(m.W(1406) / 256),
                           s16(1396), s16(1400), static_cast<int16_t>(m.W(1408) / 256)};
  std::memcpy(r.reserved15, nine, sizeof nine);
  r.endstop_offset_W = s16(1370);
  r.endstop_offset_E = s16(1374);
  r.endstop_sensor_temp = s16(1382);
  r.endstop_coil_res = s16(1378);
  r.w_Bz_emCoupling_p = QS(m.b(1418), 1, 7);
  r.w_Bz_emCoupling_n = QS(m.b(1419), 1, 7);
  r.e_Bz_emCoupling_p = QS(m.b(1420), 1, 7);
  r.e_Bz_emCoupling_n = QS(m.b(1421), 1, 7);
  r.aps_vcm_c0 = QS(m.T(1457), 10, 14);
  r.aps_vcm_c1 = QS(m.T(1460), 4, 20);
  r.aps_vcm_c2 = QS(m.T(1463), 6, 18, 10);
  r.aps_vcm_c3 = QS(m.T(1466), 6, 18, 20);
  r.cameraVer = static_cast<uint8_t>(version);
  r.cameraBuild = static_cast<uint8_t>(build);
  r.apsCalibrationOption = m.b(2176) != 0 ? m.b(2176) : m.b(1223);
  r.dynamicDistortionFactor_m = QS(static_cast<uint32_t>(m.S(2118)), 2, 14, 8);
  r.dynamicDistortionFactor_b = QS(static_cast<uint32_t>(m.S(2120)), 4, 12);
  for (uint32_t i = 0; i < 4; ++i) {
    r.reserved18[i] = s16(1386 + 2 * i);
  }
  ApsDeltaApply();
  ApsFocusLimitsApply();
}

void CImageSensorIMX303::ApsDeltaApply() {
  const CImage m(ModuleMemory());
  sApsCalData& r = *apsCal_;
  const bool p13x = m.P13x();
  const bool p14 = m.Project() == kProject14;
  const auto qs = [&](uint32_t k, uint32_t i, uint32_t f, uint32_t h = 0) {
    return QS(static_cast<uint32_t>(m.S(k)), i, f, h);
  };
  r.APS_Delta_C0 = qs(2194, 10, 6);
  r.APS_Delta_C1 = qs(2196, 2, 14);
  r.APS_Delta_C2 = qs(2198, 12, 4, 20);
  r.APS_Delta_C3 = qs(2200, 14, 2, 30);
  r.APS_Delta_C4 = r.APS_Delta_C5 = 0;
  r.APS_Delta_A1 = qs(2234, 6, 10);
  r.APS_Delta_A2 = qs(2236, 4, 12, 10);
  r.APS_Delta_A3 = qs(2238, 6, 10, 20);
  r.APS_Delta_A4 = r.APS_Delta_A5 = 0;
  r.beta_Delta = qs(2232, 8, 8);
  r.d2_Delta = 0;
  r.rho_Delta = qs(2240, 6, 10, 10);
  r.ApsInitialTemp_Delta = qs(2204, 8, 8);
  r.coilInitialRes_Delta = qs(2202, 8, 8);
  r.ois_inter_c0 = qs(2296, 12, 4);
  r.ois_inter_c1 = qs(2298, 8, 8);
  r.ois_inter_c2 = qs(2300, 1, 15);
  r.ois_inter_c3 = qs(2302, 8, 8);
  r.ois_inter_c4 = qs(2304, 1, 15);
  r.ois_inter_c5 = qs(2306, 1, 15);
  r.ois_inter_b0 = qs(2292, 1, 15);
  r.ois_inter_b1 = qs(2294, 1, 15);
  r.ois_inter_c0_M = qs(2308, 12, 4);
  r.ois_inter_c1_M = qs(2310, 8, 8);
  r.ois_inter_c2_M = qs(2312, 1, 15);
  r.ois_inter_c3_M = qs(2314, 8, 8);
  r.ois_inter_c4_M = qs(2316, 1, 15);
  r.ois_inter_c5_M = qs(2318, 1, 15);
  r.Bz_emCoupling_p_Delta = qs(2288, 1, 15);
  r.Bz_emCoupling_n_Delta = qs(2290, 1, 15);
  r.ZR_AF_emCOupling_Delta = qs(2254, 4, 12);
  Put(&r, 688, static_cast<uint16_t>(m.W(2208)));
  Put(&r, 692, qs(2216, 8, 8));
  Put(&r, 696, static_cast<uint16_t>(m.W(2272)));
  Put(&r, 698, static_cast<uint16_t>(m.W(2274)));
  Put(&r, 700, qs(2280, 8, 8));
  Put(&r, 704, qs(2282, 8, 8));
  r.endstop_MI_Delta = static_cast<int16_t>(m.S(2256));
  r.endstopApsDeltaTemp = qs(2264, 8, 8);
  Put(&r, 732, static_cast<int16_t>(p14 || p13x ? m.S(2178) : 0));
  r.EFL_Temp_Delta = p13x ? qs(2184, 8, 8) : r.aps_EFL_Model_T;
  if (p14) {
    r.pflTempDelta = qs(2184, 8, 8);
  } else if (p13x) {
    r.pflTempDelta = qs(2180, 8, 8);
    if (r.pflTempDelta == 0.0f) {
      r.pflTempDelta = r.EFL_Temp_Delta;
    }
  } else {
    r.pflTempDelta = 0;
  }
  if (p13x) {
    r.pflChartDistance = static_cast<float>(m.S(2250)) * 0.25f;
  }
}

void CImageSensorIMX303::ApsFocusLimitsApply() {
  const CImage m(ModuleMemory());
  sApsCalData& r = *apsCal_;
  const bool p13 = m.Project() == kProject13;
  const bool p14 = m.Project() == kProject14;
  const int32_t centre = p14 ? 0 : 1024;
  r.bottomEndStopZDAC = static_cast<int16_t>(m.W(2352) + centre);
  r.topEndStopZDAC = static_cast<int16_t>(m.W(2354) + centre);
  for (uint32_t chart = 0; chart < kDistortionCharts; ++chart) {
    Put(&r, 764 + 4 * chart, AS(m.D(1832 + 20 * chart), 15, 16));
    const auto distance = static_cast<float>(kDistortionChartDistances[chart]);
    Put(&r, 784 + 4 * chart,
        p14 ? AS(static_cast<uint32_t>(m.S(964 + 2 * chart)), 7, 8, distance) : distance);
  }
  const uint32_t base = (m.b(80) & 2) != 0 ? 89 : 64;
  if (p13 || p14) {
    r.infdPeak = static_cast<uint16_t>(m.W(base - 6) + (p13 ? 1024 : 0));
    r.mcupPeak = static_cast<uint16_t>(m.W(base - 4) + (p13 ? 1024 : 0));
  } else {
    r.infdPeak = r.mcupPeak = 0;
  }
  Put(&r, 824, p13 ? 100.0f : p14 ? 400.0f : 0.0f);

  uint32_t start = m.W(1212);
  uint32_t end = 0;
  uint8_t endValid = 0;
  if ((m.b(0) & 0x0E) != 0) {
    start = m.W(1219);
    end = m.b(2347) != 0 ? m.W(2350) : m.W(1221);
    endValid = 1;
  }
  r.vcmEndStepFlag = m.b(2347);
  if (p13 || p14) {
    const uint32_t offset = p13 ? 1024 : 0;
    r.vcmStartStepDAC = static_cast<uint16_t>(start + offset);
    r.vcmStartStepDACValid = 1;
    r.vcmEndStepDAC = static_cast<uint16_t>(end + offset);
    r.vcmEndStepDACValid = endValid;
  } else {
    r.vcmStartStepDAC = r.vcmEndStepDAC = 0;
    r.vcmStartStepDACValid = r.vcmEndStepDACValid = 0;
  }
}

void CImageSensorIMX303::EflRuleApply() {
  const CImage m(ModuleMemory());
  sApsCalData& r = *apsCal_;
  const uint32_t project = m.Project();
  const uint32_t build = m.Build();
  const auto fixed16 = [](double value) { return base::SaturatingCast<uint32_t>(value * 65536.0); };
  if (m.P13x()) {
    const uint32_t e1 = uint32_t{m.b(1352)} << 14 | uint32_t{m.b(1353)} << 8;
    const uint32_t e2 = uint32_t{m.b(2246)} << 14 | uint32_t{m.b(2247)} << 8;
    r.aps_EFL = e1 != 0 ? e1 : 0x40000;
    r.reserved13[1] = static_cast<float>((e1 + 2.0 * m.S(1350)) / 65536.0);
    r.EFL = e2;
    r.singleModulePfl = static_cast<float>((e2 + 2.0 * m.S(2244)) / 65536.0);
  } else if (((project == kProject13 && m.Version() == 13) || project == kProject14) &&
             build < 0x50) {
    const float t = project == kProject13 ? 4.0f : 6.6f;
    r.aps_EFL = fixed16(AS(m.D(1512), 1, 30, t));
    r.EFL = r.aps_EFL;
    r.reserved13[2] = static_cast<float>(fixed16(AS(m.D(1722), 1, 30, t)));
  } else if (project == kProject13 && m.Version() == 13) {
    const uint32_t rr = m.W(1843) & 0x7FFE;
    r.aps_EFL = (m.b(1843) & 0x80) != 0 ? rr | 0x40000 : 0x40000 - rr;
  } else if (project == kProject14) {
    const uint32_t rr = m.W(1843) & 0x7FFE;
    const double base = 432537.6;  // 6.6 x 65536
    r.aps_EFL = static_cast<uint32_t>(
        base::SaturatingCast<int32_t>((m.b(1843) & 0x80) != 0 ? base + rr : base - rr));
  }
}

void CImageSensorIMX303::TemperatureRuleApply() {
  const CImage m(ModuleMemory());
  sApsCalData& r = *apsCal_;
  const uint32_t build = m.Build();
  const bool p13x = m.P13x();
  float value = 0;
  float pfl = 0;
  if (build < 0x50 || m.Version() == 10) {
    if (build >= 0x40 && build <= 0x4F) {
      if (p13x) {
        value = m.W(1230) / 256.0f;
      } else if (m.ModuleField() == 3) {
        value = static_cast<float>(m.b(1948) * 0.4111 - 9.7984);
      } else {
        value = m.b(1948);
      }
      pfl = value;
    } else if (p13x) {
      value = m.W(1230) / 256.0f;
      const bool second =
          m.b(2176) == 253 || (m.ModuleField() == 2 && (m.b(5) == 53 || m.b(5) == 50));
      pfl = second ? m.W(1232) / 256.0f : value;
    } else {
      value = m.W(1948) / 256.0f;
      pfl = value;
    }
  } else {
    value = static_cast<float>(m.b(1833) * 0.4111 - 9.7984);
    pfl = value;
  }
  r.aps_EFL_Model_T = value;
  r.aps_PFL_temp = value;
  r.aps_PFL_T = pfl;
}

void CImageSensorIMX303::DistortionCalDataLoadFromNVM() {
  const CImage m(ModuleMemory());
  eDistortionLayout layout = eDistortionLayout::kC3;
  if (m.Build() >= 0x50) {
    if (m.Version() != 10) {
      return;  // no layout for this module: the record stays as it was
    }
  } else if (m.Build() >= 0x40 && m.Version() != 10) {
    layout = eDistortionLayout::kC4;
  }
  distCal_->version =
      layout == eDistortionLayout::kC3 ? kDistCalVersionFirst : kDistCalVersionSingle;
  for (int chart = -1; chart < static_cast<int>(kDistortionCharts); ++chart) {
    int count = 0;
    const sNvmDataMap* map = DistortionMap(layout, m.Project(), chart, &count);
    ParseDataByMap(distCal_, map, count);
  }
  PostDistortionCaldataLoad();
}

void CImageSensorIMX303::PostDistortionCaldataLoad() {
  const CImage m(ModuleMemory());
  // The sensor temperature of the third focus position at the 1000 mm chart.
  constexpr int kChart1000 = 2;
  const bool c3 = distCal_->version == kDistCalVersionFirst;
  const eDistortionLayout layout = c3 ? eDistortionLayout::kC3 : eDistortionLayout::kC4;
  const uint32_t slot = c3 ? 19 : 26;
  const uint32_t at = DistortionBlockOffset(layout, kChart1000) + slot * (c3 ? 8 : 4);
  const double t = c3 ? Get<double>(distCal_, at) : Get<float>(distCal_, at);
  Put(distCal_, kDistortionTemperature, t * 0.4111 - 9.7984);
  if (m.Project() == kProject14) {
    Put(distCal_, kDistortionSlope, static_cast<double>(2.55f));
  } else if (m.Project() == kProject13) {
    Put(distCal_, kDistortionSlope, static_cast<double>(1.07f));
  }
}

// ---- Getters ----

int CImageSensorIMX303::OisCalDataGet(sOisCalData* out) {
  if (oisCal_ == nullptr || out == nullptr) {
    return 1;
  }
  *out = *oisCal_;
  return 0;
}

bool CImageSensorIMX303::C3040WithoutEcc() const {
  return EccOffArgument() && Byte(4) == 0x30 && Byte(5) == 0x40;
}

int CImageSensorIMX303::ApsCalDataGet(sApsCalData* out) {
  int result = 1;
  if (apsCal_ != nullptr && out != nullptr) {
    *out = *apsCal_;
    result = 0;
  }
  return C3040WithoutEcc() ? 1 : result;
}

int CImageSensorIMX303::DistCalDataGet(sDistortionCalData* out) {
  int result = 1;
  if (distCal_ != nullptr && out != nullptr) {
    *out = *distCal_;
    result = 0;
  }
  return C3040WithoutEcc() ? 1 : result;
}

int CImageSensorIMX303::OisCalFudgeFactorSet(float factor) {
  if (oisCal_ == nullptr) {
    return 1;
  }
  oisCal_->fudgeFactor = factor;
  OisCalDataLoadFromNVM();
  return 0;
}

// ---- Debug dumps ----

void CImageSensorIMX303::FocusCalibrationPrint() {
  const CImage m(ModuleMemory());
  const bool p13 = m.Project() == kProject13;
  const bool p14 = m.Project() == kProject14;
  const char* tag = p13 ? "ZR" : p14 ? "ZS" : "";
  const uint32_t base = (m.b(80) & 2) != 0 ? 89 : 64;
  const auto dac = [&](uint32_t k) {
    return p13 ? static_cast<int>(m.W(k)) + 1024 : p14 ? static_cast<int>(m.W(k)) : 0;
  };
  const auto temperature = [&](uint32_t k) {
    const uint32_t word = ConvertWord(m.b(k), 8, static_cast<uint16_t>(m.b(k + 1) << 8), 8);
    return static_cast<double>(ConvertQS(word, 8, 8, 0));
  };
  vrm::CLogger::Print("\n");
  vrm::CLogger::Print("%s AF Infinity Down plus Offset (INFD+) 11 bit unsigned DAC: %8d\n", tag,
                      dac(base));
  vrm::CLogger::Print("%s AF Macro Up plus Offset (MCUP+) 11 bit unsigned DAC:      %8d\n", tag,
                      dac(base + 2));
  vrm::CLogger::Print("%s AF Infinity Down peak (pINFD) 11 bit unsigned DAC:        %8d\n", tag,
                      int{apsCal_->infdPeak});
  vrm::CLogger::Print("%s AF Macro Up peak (pMCUP) 11 bit unsigned DAC:             %8d\n", tag,
                      int{apsCal_->mcupPeak});
  vrm::CLogger::Print("\n");
  vrm::CLogger::Print("%s APS_sensor_infinity_temp[0x4CE,0x4CF]:                    %8.8f\n", tag,
                      temperature(0x4CE));
  vrm::CLogger::Print("%s APS_sensor_macro_temp[0x4DA,0x4DB]:                       %8.8f\n", tag,
                      temperature(0x4DA));
  vrm::CLogger::Print("%s APS_macro_ChartDistance[0x54A,0x54B]:                     %8.8f\n", tag,
                      m.S(0x54A) * 0.25);
  vrm::CLogger::Print("%s APS_infinity_ChartDistance[0x54C,0x54D]:                  %8.8f\n", tag,
                      m.S(0x54C) * 0.25);
  vrm::CLogger::Print("\n");
}

void CImageSensorIMX303::ShowDistortionData() {
  const CImage m(ModuleMemory());
  const bool p13 = m.Project() == kProject13;
  if (p13) {
    vrm::CLogger::Print("\nZR Distortion Data:\n");
  } else if (m.Project() == kProject14) {
    vrm::CLogger::Print("\nZS Distortion Data:\n");
  }
  const bool c4 = m.Build() >= 0x40 && m.Build() <= 0x4F && m.Version() != 10;
  const eDistortionLayout layout = c4 ? eDistortionLayout::kC4 : eDistortionLayout::kC3;
  const auto dump = [&](int chart, int distance) {
    const void* block =
        reinterpret_cast<const uint8_t*>(distCal_) + DistortionBlockOffset(layout, chart);
    if (c4) {
      DumpDistortionC4(block, distance, p13);
    } else {
      DumpDistortionC3(block, distance, p13);
    }
  };
  static constexpr const char* kChartHeadings[kDistortionCharts] = {
      "    Chart400:\n", "    Chart700:\n", "    Chart1000:\n", "    Chart1500:\n",
      "    Chart2000:\n"};
  dump(-1, 0);
  for (uint32_t chart = 0; chart < kDistortionCharts; ++chart) {
    vrm::CLogger::Print("%s", kChartHeadings[chart]);
    dump(static_cast<int>(chart), static_cast<int>(kDistortionChartDistances[chart]));
  }
}

namespace {

void DumpBlock(eDistortionLayout layout, const void* block, int chart, bool zr) {
  char prefix[19] = {};
  std::snprintf(prefix, sizeof prefix, "%s", zr ? "zr_dis_" : "zs_dis_");
  if (chart != 0) {
    std::snprintf(prefix + 7, sizeof prefix - 7, "chart%d_", chart);
  }
  const int which = chart == 0 ? -1 : 0;
  const uint32_t values = DistortionBlockValues(layout, which);
  const bool c3 = layout == eDistortionLayout::kC3;
  for (uint32_t slot = 0; slot < values; ++slot) {
    char name[48];
    if (DistortionFieldName(layout, which, slot, name, sizeof name) == nullptr) {
      continue;
    }
    if (c3) {
      vrm::CLogger::Print("         %s%s = %.16f\n", prefix, name, Get<double>(block, slot * 8));
    } else {
      vrm::CLogger::Print("         %s%s = %f\n", prefix, name,
                          static_cast<double>(Get<float>(block, slot * 4)));
    }
  }
}

}  // namespace

void CImageSensorIMX303::DumpDistortionC3(const void* block, int chart, bool zr) {
  DumpBlock(eDistortionLayout::kC3, block, chart, zr);
}

void CImageSensorIMX303::DumpDistortionC4(const void* block, int chart, bool zr) {
  DumpBlock(eDistortionLayout::kC4, block, chart, zr);
}

}  // namespace irisk
