// The lens-actuator calibration of an IMX343 module's memory (older layout): the stabiliser record
// and the APS focus record, and the memory's fixed-point formats.
//
// Every position is an offset in the older layout; the loaders read those places whatever the
// layout, except for the format byte, the module code and the focus actuator. A value that
// would divide by zero gives 0 for its field instead.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "base/arithmetic.h"
#include "irisk/drivers/sensors/CImageSensorIMX343.h"
#include "irisk/records/lens_calibration.h"

namespace irisk {
namespace {

// Decodes the module's calibration memory into the stabiliser and focus records. Byte readers
// assemble words from the image, the fixed-point converters turn them into numbers, and the two
// loaders scale these into fields, choosing offsets and formulas by module code, format byte and
// type byte. The stabiliser loader also takes inputs from its own record, the formula flag and the
// fudge factor, so these must be set before it runs. Its hard stops are worked out from fields
// filled earlier in the same load, which makes the order of steps matter.
constexpr uint8_t kModuleZQ = 0x19;
constexpr uint8_t kModuleZQOld = 0x0E;
constexpr uint8_t kModuleTele = 0x1A;
constexpr uint8_t kModuleWideA = 0x17;
constexpr uint8_t kModuleWideB = 0x18;
constexpr int32_t kHardStop = 23040;  // 90 µm in Q8
constexpr float kMicronsToBDivisor = 1.22f;
constexpr float kFudgeScale = 312.32f;

// Takes count bits starting at bit first: Bits(0xABCD, 4, 8) is 0xBC. The mask is built in 64 bits
// so that a count of 32 works, but first must stay below 32.
uint32_t Bits(uint32_t raw, uint32_t first, uint32_t count) {
  return count == 0 ? 0 : static_cast<uint32_t>(raw >> first & ((uint64_t{1} << count) - 1));
}

}  // namespace

// Fixed-point formats.

int32_t CImageSensorIMX343::ConvertWord(uint16_t a, uint8_t aBits, uint16_t b, uint8_t bBits) {
  // Joins the low aBits of a with the top bBits of b and sign-extends the result. With a = 0xFFF
  // in 12 bits and b = 0x8000 in 4 bits, the joined value is 0xFFF8, which is -8.
  const uint32_t width = uint32_t{aBits} + bBits;
  const uint32_t high = Bits(a, 0, aBits);
  const uint32_t low = bBits != 0 ? Bits(b >> (16 - std::min<uint32_t>(bBits, 16)), 0, bBits) : 0;
  const uint32_t value = static_cast<uint32_t>(base::ShiftLeft(uint64_t{high}, bBits)) | low;
  // At 32 bits the cast alone gives the sign, and a width of 0 would make the shift below
  // undefined.
  if (width >= 32 || width == 0) {
    return static_cast<int32_t>(value);
  }
  // Flipping the sign bit and subtracting it extends the sign without a branch: in 4 bits, 15
  // becomes 7 and then -1, while 7 becomes 15 and then 7 again.
  const uint32_t sign = 1u << (width - 1);
  return static_cast<int32_t>((value ^ sign) - sign);
}

float CImageSensorIMX343::ConvertQS(uint32_t raw, uint32_t intBits, uint32_t fracBits,
                                    uint32_t exponent) {
  // The integer part is two's complement and the fraction is added as a positive amount. 0xFF80
  // with 8 and 8 bits is -1 + 0.5 = -0.5. The exponent then divides by a further power of two.
  // With no integer bits the value is unsigned.
  int64_t integer = Bits(raw, fracBits, intBits);
  if (intBits != 0 && intBits < 64 && (integer >> (intBits - 1) & 1) != 0) {
    integer -= int64_t{1} << intBits;
  }
  const double fraction =
      fracBits != 0 ? static_cast<double>(Bits(raw, 0, fracBits)) / std::ldexp(1.0, fracBits) : 0.0;
  return static_cast<float>((static_cast<double>(integer) + fraction) /
                            std::ldexp(1.0, static_cast<int>(exponent)));
}

float CImageSensorIMX343::ConvertAS(uint32_t raw, uint32_t intBits, uint32_t fracBits, float scale,
                                    float offset) {
  // Sign and magnitude, with a set sign bit meaning positive. The bit sits just above the integer
  // bits, so the two widths must add up to less than 32.
  const float sign = (raw >> (fracBits + intBits) & 1) != 0 ? 1.0f : -1.0f;
  const float magnitude =
      static_cast<float>(int64_t{Bits(raw, 0, fracBits)} - 1) / std::ldexp(1.0f, fracBits) * scale;
  const auto integer = static_cast<float>(Bits(raw, fracBits, intBits));
  // With integer bits present, the sign applies to them alone and the fraction, stored one too
  // high, is added as it is. In the 15.16 format, 0x80028001 is 2 + 0.5 = 2.5.
  return intBits == 0 ? magnitude * sign + offset : magnitude + integer * sign + offset;
}

// Reading the image.

uint16_t CImageSensorIMX343::NvmWord(uint32_t at) const {
  // High byte first: 0x12, 0x34 read as 0x1234. NvmLittle would give 0x3412 for the same bytes.
  return static_cast<uint16_t>(ImageByte(at) << 8 | ImageByte(at + 1));
}

int16_t CImageSensorIMX343::NvmSigned(uint32_t at) const {
  return static_cast<int16_t>(NvmWord(at));
}

uint32_t CImageSensorIMX343::NvmTriple(uint32_t at) const {
  return uint32_t{ImageByte(at)} << 16 | uint32_t{ImageByte(at + 1)} << 8 | ImageByte(at + 2);
}

uint32_t CImageSensorIMX343::NvmLong(uint32_t at) const {
  return uint32_t{NvmWord(at)} << 16 | NvmWord(at + 2);
}

uint16_t CImageSensorIMX343::NvmLittle(uint32_t at) const {
  return static_cast<uint16_t>(ImageByte(at) | ImageByte(at + 1) << 8);
}

float CImageSensorIMX343::NvmAngle(uint32_t at) const {
  // Three bytes form an unsigned angle in degrees with 8 fraction bits: 0x00, 0x5A, 0x80 is 90.5
  // degrees, returned as about 1.58 radians.
  const auto degrees =
      static_cast<float>(ImageByte(at) * 256.0 + ImageByte(at + 1) + ImageByte(at + 2) / 256.0);
  return static_cast<float>(degrees * std::numbers::pi / 180.0);
}

bool CImageSensorIMX343::ModuleIsZQ() const {
  const uint8_t module = ImageByte(1, 34);
  // The old code counts only in the older layout; in the new one it does not select this module.
  return module == kModuleZQ || (!NewLayoutImage() && module == kModuleZQOld);
}

// The stabiliser.

int CImageSensorIMX343::OisCalDataLoadFromNVM() {
  if (oisCal == nullptr) {
    return 1;
  }
  sOisCalData& ois = *oisCal;
  // The flag selects one of two sets of formulas, and the units of some fields differ between
  // them, so OisHardStopsLoad is told which one was used.
  const bool second = (ois.oisFlags & kOisCalSecondFormula) != 0;
  const float fudge = ois.calFudgeFactor;
  const auto k = base::SaturatingCast<int32_t>(fudge * kFudgeScale);
  const uint16_t gain[2] = {NvmWord(926), NvmWord(928)};
  const uint16_t bias[2] = {NvmWord(896), NvmWord(898)};
  const uint16_t coupling[2] = {NvmWord(946), NvmWord(948)};
  const uint8_t type = ImageByte(9);
  ois.autofocusDampingGel = 1;
  ois.torviDampingGel = (type >> 3) & 1;
  // The scale is held as a float's bit pattern, hence the byte copy; assigning the integer would
  // convert it to a different number.
  const uint32_t scaleBits = (type & 0xF0) == 0x10 ? 0x36AD5D9Du : 0x36AF8886u;
  std::memcpy(&ois.hallScale, &scaleBits, sizeof ois.hallScale);
  ois.hallOffsetTrim[0] = ImageByte(924);
  ois.hallOffsetTrim[1] = ImageByte(925);
  for (int axis = 0; axis < 2; ++axis) {
    if (second) {
      float divisor = static_cast<float>(coupling[axis]) / 256.0f * gain[axis];
      if (divisor == 0.0f) {
        divisor = 2048.0f;
      }
      ois.hToMicrons[axis] = base::SaturatingCast<int32_t>(65536.0f / divisor * k);
      ois.micronsToB[axis] =
          fudge != 0.0f ? base::SaturatingCast<int16_t>(bias[axis] / fudge / kMicronsToBDivisor)
                        : int16_t{0};
      // The X axis carries the minus sign, the Y axis none.
      const float direction = axis == 0 ? -1.0f : 1.0f;
      // With gain 100, bias 50 and coupling 128 this is 2 x 128 x 256 = 65536, negated for X. A
      // coupling of 256 gives 0.
      ois.emCoupling[axis] =
          bias[axis] != 0 ? base::SaturatingCast<int32_t>(direction * gain[axis] / bias[axis] *
                                                          (256.0f - coupling[axis]) * 256.0f)
                          : 0;
    } else {
      // Integer division comes first: a gain of 100 gives 655, and with k = 312 the product is
      // 204360. The product is formed in 64 bits so that it can be clamped instead of overflowing.
      const int64_t inverse = gain[axis] != 0 ? 65536 / gain[axis] : 32;
      ois.hToMicrons[axis] =
          static_cast<int32_t>(std::clamp<int64_t>(inverse * k, INT32_MIN, INT32_MAX));
      ois.micronsToB[axis] = static_cast<int16_t>(base::DivideOrZero(int32_t{bias[axis]} * 256, k));
      ois.emCoupling[axis] = int32_t{coupling[axis]} * 256;
    }
  }
  ois.radiansFromXtoH[0] = NvmAngle(935);
  ois.radiansFromXtoH[1] = NvmAngle(939);
  ois.radiansFromXtoB[0] = NvmAngle(905);
  ois.radiansFromXtoB[1] = NvmAngle(909);
  if (second) {
    // Here the position is stored with 6 fraction bits and is rescaled to 8, so 0x0040, which is
    // 1.0, becomes 256. The other branch stores its words unchanged.
    if (ModuleIsZQ() && (ImageByte(880) & 2) != 0) {
      ois.neutralHallPosition[0] = base::SaturatingCast<int32_t>(
          ConvertQS(static_cast<uint16_t>(NvmSigned(881)), 10, 6, 0) * 256.0f);
      ois.neutralHallPosition[1] = base::SaturatingCast<int32_t>(
          ConvertQS(static_cast<uint16_t>(NvmSigned(883)), 10, 6, 0) * 256.0f);
    } else {
      ois.neutralHallPosition[0] = NvmSigned(920);
      ois.neutralHallPosition[1] = NvmSigned(922);
    }
  } else {
    // The integer byte is taken as a signed byte.
    for (int axis = 0; axis < 2; ++axis) {
      // These are the bytes that the other formula reads as one signed word, but here they end up
      // as whole units rather than 1/256 units. OisHardStopsLoad therefore divides the centre by
      // 256 for the second formula only.
      const uint32_t at = 920 + 2 * axis;
      const float value = static_cast<float>(ImageByte(at + 1)) / 256.0f +
                          static_cast<float>(static_cast<int8_t>(ImageByte(at)));
      ois.neutralHallPosition[axis] = base::SaturatingCast<int32_t>(value);
    }
    ois.vcmSensitivity = static_cast<float>(ImageByte(1214)) / 100.0f + 2.0f;
  }
  // The format byte decides where the start step lies; ApsCalDataLoadFromNVM makes the same test
  // for its own start step.
  const uint32_t start = (ImageByte(0, 2) & 0x0E) != 0 ? 1219 : 1212;
  // The cast to 16 bits makes the word count as signed before it is halved: 0xFC00, or -1024,
  // comes to 0, and 0x0400 comes to 1024.
  ois.vcmStartStepDAC =
      static_cast<uint16_t>(static_cast<int16_t>(static_cast<int16_t>(NvmWord(start) + 0x400) / 2));
  ois.vcmStartStepValid = 1;
  // Must follow the Hall scales, coupling, angles and neutral positions set above, since the stops
  // are computed from them.
  OisHardStopsLoad(second);
  const uint32_t controller = type & 0xE0;
  // The top three bits of the type byte choose the version: 0x4A gives 6, 0x2A gives 5, and other
  // patterns give 2.
  ois.oisControllerVersion = controller == 0x40 ? 6 : controller == 0x20 ? 5 : 2;
  ois.focusActuatorId = static_cast<uint8_t>(ImageByte(9, 53) >> 5);
  return 0;
}

void CImageSensorIMX343::OisHardStopsLoad(bool second) {
  sOisCalData& ois = *oisCal;
  uint32_t sum = 0;
  for (uint32_t at = 960; at < 976; ++at) {
    sum += ImageByte(at);
  }
  // The sum is 0 only when all 16 bytes are, which is taken as no stored stops, and the defaults
  // of 90 µm either way apply.
  if (sum == 0) {
    ois.hardStopPX = kHardStop;
    ois.hardStopNX = -kHardStop;
    ois.hardStopPY = kHardStop;
    ois.hardStopNY = -kHardStop;
    return;
  }
  // PX, NX, PY, NY: the words, cosine or sine, the signs of the coupling terms, the direction.
  struct sStop {
    uint32_t at;
    bool sine;
    int signX;
    int signY;
    bool positive;
  };
  // The row order is also the index order of hardStops, so rows cannot be moved without moving the
  // results.
  static constexpr sStop kStops[] = {{960, false, 1, 1, true},
                                     {964, false, -1, -1, false},
                                     {968, true, -1, 1, true},
                                     {972, true, 1, -1, false}};
  const int32_t gainX = ois.hToMicrons[0];
  const int32_t gainY = ois.hToMicrons[1];
  const int32_t centreX = ois.neutralHallPosition[0];
  const int32_t centreY = ois.neutralHallPosition[1];
  const float angleX = ois.radiansFromXtoH[0];
  const float angleY = ois.radiansFromXtoH[1];
  for (int i = 0; i < 4; ++i) {
    const sStop& stop = kStops[i];
    const int32_t w1 = NvmSigned(stop.at);
    const int32_t w2 = NvmSigned(stop.at + 2);
    // Each stop adds up the travel seen by both Hall axes, projected onto X with the cosine or
    // onto Y with the sine.
    const double fx = stop.sine ? std::sin(angleX) : std::cos(angleX);
    const double fy = stop.sine ? std::sin(angleY) : std::cos(angleY);
    double s = 0.0;
    if (second) {
      // Centre and coupling are in 1/256 units here. With w1 = 100, a centre of 2560, a coupling
      // of 6400 and a positive sign, u is 100 - 10 + 100 = 190.
      const double u = std::trunc(w1 - centreX / 256 + stop.signX * ois.emCoupling[0] / 64.0);
      const double v = std::trunc(w2 - centreY / 256 + stop.signY * ois.emCoupling[1] / 64.0);
      s = gainX / 256.0 * u * fx + gainY / 256.0 * v * fy;
    } else {
      // Coupling plays no part in this formula. A word of 100, a centre of 10 and a gain of 512
      // give 90 x 512 / 256 = 180; the product is 64-bit because the gain can fill 32 bits by
      // itself.
      const int64_t u = (int64_t{w1} - centreX) * gainX / 256;
      const int64_t v = (int64_t{w2} - centreY) * gainY / 256;
      s = static_cast<float>(static_cast<float>(u) * static_cast<float>(fx) +
                             static_cast<float>(v) * static_cast<float>(fy));
    }
    const auto value = base::SaturatingCast<int32_t>(s);
    // A stored stop can only widen the range: 20000 on a positive side becomes 23040, while 25000
    // is kept.
    ois.hardStops[i] =
        stop.positive ? (s > kHardStop ? value : kHardStop) : (s < -kHardStop ? value : -kHardStop);
  }
}

// The APS focus record.

int CImageSensorIMX343::ApsCalDataLoadFromNVM() {
  if (apsCal == nullptr) {
    return 1;
  }
  sApsCalData& aps = *apsCal;
  const uint8_t module = ImageByte(1, 34);
  const bool zq = ModuleIsZQ();
  const bool tele = module == kModuleTele;
  const bool wide = module == kModuleWideA || module == kModuleWideB;
  const auto Q = [](int32_t raw, uint32_t i, uint32_t f, uint32_t e = 0) {
    return ConvertQS(static_cast<uint32_t>(raw), i, f, e);
  };
  // Both codes of this module are recorded as one, so readers of the record need not know the old
  // code.
  aps.cameraModule = zq ? kModuleZQ : module;
  aps.cameraVersion = ImageByte(2, 35);
  aps.cameraBuild = ImageByte(4, 37);
  aps.oisBiasReg = NvmLittle(900);
  // The tele module stores these words low byte first, the others high byte first. For a module
  // code outside the three groups, the current, gain and offset fields keep their earlier
  // contents.
  if (tele) {
    aps.apsCurrentBiasReg = ImageByte(1216);
    aps.afeGainReg = NvmLittle(1222);
    aps.afeOffsetRegC = NvmLittle(1220);
    aps.afeOffsetReg = NvmLittle(1218);
  } else if (zq) {
    aps.apsCurrentBiasReg = NvmWord(1216);
    aps.afeGainReg = NvmWord(1222);
    aps.afeOffsetReg = NvmWord(1218);
  } else if (wide) {
    aps.oisBiasReg = NvmWord(914);
    aps.apsCurrentBiasReg = NvmWord(1230);
    aps.afeGainReg = NvmWord(1236);
    aps.afeOffsetReg = NvmWord(1234);
  }
  aps.microsToB = static_cast<int8_t>(ImageByte(1214));
  if (tele || zq) {
    // The lowest byte of this word is kept where the memory map puts it, apart from the rest.
    const uint32_t raw = uint32_t{ImageByte(1448)} << 24 | uint32_t{ImageByte(1449)} << 16 |
                         uint32_t{ImageByte(1450)} << 8 | ImageByte(1515);
    // The memory holds the deviation from a nominal 6.6 or 4.0. For the latter, a raw 0x90000001
    // is +0.25, giving 4.25 and a stored 16.16 value of 278528.
    const float efl = ConvertAS(raw, 1, 30, 1.0f, tele ? 6.6f : 4.0f);
    aps.aps_EFL = base::ClampedCast<uint32_t>(efl * 65536.0f, 0, UINT32_MAX, 0);
    aps.EFL = aps.aps_EFL;
  }
  if (zq) {
    const float pfl = ConvertAS(NvmLong(1658), 1, 30, 1.0f, 4.0f);
    aps.aps_PFL_Q16 =
        static_cast<float>(base::ClampedCast<uint32_t>(pfl * 65536.0f, 0, UINT32_MAX, 0));
  }
  aps.pflZEstimate = ConvertAS(NvmLong(1808), 15, 16, 1.0f, 0.0f);
  if (zq || tele) {
    // The word has 8 fraction bits: 0x1980 is 25.5.
    aps.aps_PFL_temp = NvmWord(1784) / 256.0f;
    aps.aps_EFL_Model_T = NvmWord(1784) / 256.0f;
  }
  aps.dynamicDistortionFactor_m = Q(NvmSigned(2118), 2, 14, 8);
  aps.dynamicDistortionFactor_b = Q(NvmSigned(2120), 4, 12);
  // Raw copies of words, several of which are read again further down as fixed-point numbers. An
  // offset changed here does not change that second reading.
  aps.reserved2 = static_cast<int16_t>(NvmWord(1268));
  aps.b_adc_W = static_cast<int16_t>(NvmWord(1270));
  aps.reserved3[0] = static_cast<int16_t>(NvmWord(1272));
  aps.reserved3[1] = static_cast<int16_t>(NvmWord(1274));
  aps.reserved3[2] = static_cast<int16_t>(NvmWord(1276));
  aps.b_adc_E = static_cast<int16_t>(NvmWord(1278));
  aps.reserved4[0] = static_cast<int16_t>(NvmWord(1280));
  aps.reserved4[1] = static_cast<int16_t>(NvmWord(1282));
  aps.apsCalibrationOption = ImageByte(1248);
  // The exponents grow with the order of the term, so the higher coefficients come out very small:
  // a raw 0x040000 is 1.0 in the 6.18 format, and for c2 it is then divided by 1024.
  aps.aps_vcm_c0 = ConvertQS(NvmTriple(1457), 10, 14, 0);
  aps.aps_vcm_c1 = ConvertQS(NvmTriple(1460), 4, 20, 0);
  aps.aps_vcm_c2 = ConvertQS(NvmTriple(1463), 6, 18, 10);
  aps.aps_vcm_c3 = ConvertQS(NvmTriple(1466), 6, 18, 20);
  for (int i = 0; i < 4; ++i) {
    aps.reserved7[i] = static_cast<int16_t>(NvmWord(1361 + 2 * i));
  }
  aps.endstop_offset_W = NvmSigned(1370);
  aps.endstop_offset_E = NvmSigned(1374);
  aps.endstop_sensor_temp = NvmSigned(1382);
  aps.endstop_coil_res = NvmSigned(1378);
  aps.bottomRefCodeA = static_cast<int16_t>(NvmWord(1386));
  aps.bottomRefCodeB = static_cast<int16_t>(NvmWord(1388));
  aps.reserved14[0] = static_cast<int16_t>(NvmWord(1390));
  aps.reserved14[1] = static_cast<int16_t>(NvmWord(1392));
  // Stored in quarter units: 1600 is 400.
  aps.PFL_chart_distance = NvmSigned(1322) * 0.25f;
  aps.aps_W_ADC_PFL = NvmSigned(1834);
  aps.aps_E_ADC_PFL = NvmSigned(1784);
  aps.vcmHigherPrecision = ConvertQS(NvmTriple(1404), 4, 20, 0);
  aps.vcmSensitivity = aps.vcmHigherPrecision;
  aps.afResFreq = ImageByte(1208) + ImageByte(1209) / 256.0f;
  if (tele) {
    // The comparison includes the limit: bytes 0x50, 0x00 are exactly 80 and give 7, while 0x4F,
    // 0xFF are just below and give 6.
    aps.controllerVersion = aps.afResFreq >= 80.0f ? 7 : 6;
  } else if (zq) {
    aps.controllerVersion = 4;
  }
  aps.APS_Delta_C0 = Q(NvmSigned(1266), 10, 6);
  aps.APS_Delta_C1 = Q(NvmSigned(1268), 2, 14);
  aps.APS_Delta_C2 = Q(NvmSigned(1270), 12, 4, 20);
  aps.APS_Delta_C3 = Q(NvmSigned(1272), 14, 2, 30);
  // Cleared outright, so loading into a used record leaves no old term behind.
  aps.APS_Delta_C4 = 0.0f;
  aps.APS_Delta_C5 = 0.0f;
  aps.coilInitialRes_Delta = 0.0f;
  aps.ApsInitialTemp_Delta = Q(NvmSigned(1276), 8, 8);
  aps.beta_Delta = Q(NvmSigned(1304), 8, 8);
  aps.APS_Delta_A1 = Q(NvmSigned(1306), 6, 10);
  // Its low byte is kept where the memory map puts it, apart from its high byte.
  aps.APS_Delta_A2 = Q(static_cast<int16_t>(ImageByte(1308) << 8 | ImageByte(1311)), 4, 12, 10);
  aps.APS_Delta_A3 = Q(NvmSigned(1310), 6, 10, 20);
  aps.APS_Delta_A4 = 0.0f;
  aps.APS_Delta_A5 = 0.0f;
  aps.rho_Delta = Q(NvmSigned(1312), 6, 10, 10);
  aps.d2_Delta = 0.0f;
  aps.ois_inter_c0 = Q(NvmSigned(1368), 12, 4);
  aps.ois_inter_c1 = Q(NvmSigned(1370), 8, 8);
  aps.ois_inter_c2 = Q(NvmSigned(1372), 1, 15);
  aps.ois_inter_c3 = Q(NvmSigned(1374), 8, 8);
  aps.ois_inter_c4 = Q(NvmSigned(1376), 1, 15);
  aps.ois_inter_c5 = Q(NvmSigned(1378), 1, 15);
  aps.ois_inter_b1 = Q(NvmSigned(1364), 1, 15);
  aps.ois_inter_b2 = Q(NvmSigned(1366), 1, 15);
  aps.ois_inter_c0_M = Q(NvmSigned(1380), 12, 4);
  aps.ois_inter_c1_M = Q(NvmSigned(1382), 8, 8);
  aps.ois_inter_c2_M = Q(NvmSigned(1384), 1, 15);
  aps.ois_inter_c3_M = Q(NvmSigned(1386), 8, 8);
  aps.ois_inter_c4_M = Q(NvmSigned(1388), 1, 15);
  aps.ois_inter_c5_M = Q(NvmSigned(1390), 1, 15);
  aps.Bz_emCoupling_p_Delta = Q(NvmSigned(1360), 1, 15);
  aps.Bz_emCoupling_n_Delta = Q(NvmSigned(1362), 1, 15);
  aps.UT_AF_emCOupling_Delta = Q(NvmSigned(1326), 4, 12);
  aps.apsAuxShort = NvmWord(2208);
  aps.apsAuxWord = Q(NvmSigned(1288), 8, 8);
  // The two halves of this code lie far apart in the memory, the high byte at 2272 and the low
  // byte at 1345.
  aps.deltaCode1 = static_cast<uint16_t>(ImageByte(2272) << 8 | ImageByte(1345));
  aps.deltaTemp1 = Q(NvmSigned(1352), 8, 8);
  aps.deltaCode2 = NvmWord(2274);
  aps.deltaTemp2 = Q(NvmSigned(1354), 8, 8);
  aps.endstop_MI_Delta = static_cast<int16_t>(NvmWord(1328));
  aps.endstop_APS_Delta_temp = Q(NvmSigned(1336), 8, 8);
  if (zq) {
    aps.eflDeltaCode = NvmWord(1250);
    aps.EFL_Temp_Delta = Q(NvmWord(1256), 8, 8);
    aps.PFL_Temp_Delta = Q(NvmWord(1252), 8, 8);
    // A zero means no value of its own, and the EFL figure serves for both.
    if (aps.PFL_Temp_Delta == 0.0f) {
      aps.PFL_Temp_Delta = aps.EFL_Temp_Delta;
    }
    // Needs aps.EFL from the earlier step, in 16.16 format; the signed correction counts double.
    // 262144 with a correction of 16384 gives 294912 / 65536 = 4.5.
    aps.singleModulePFL = static_cast<float>(
        (static_cast<int64_t>(static_cast<int32_t>(aps.EFL)) + 2 * int64_t{NvmSigned(1316)}) /
        65536.0);
  } else {
    aps.eflDeltaCode = static_cast<uint16_t>(NvmSigned(1250));
    aps.EFL_Temp_Delta = aps.aps_EFL_Model_T;
    aps.PFL_Temp_Delta = Q(NvmSigned(1256), 8, 8);
  }
  // Except on the tele module, stops are stored relative to the middle of the 11-bit drive range.
  // Adding 0x400 makes them absolute: 0xFF00, or -256, becomes 768.
  const int16_t stopOffset = tele ? 0 : 0x400;
  aps.bottomEndStopZDAC = static_cast<int16_t>(NvmWord(1424) + stopOffset);
  aps.topEndStopZDAC = static_cast<int16_t>(NvmWord(1426) + stopOffset);
  // Per chart: the lens position, then the chart distance (mm).
  static constexpr float kChartDistances[] = {400.0f, 700.0f, 1000.0f, 1500.0f, 2000.0f};
  for (uint32_t i = 0; i < 5; ++i) {
    aps.chartZEstimate[i] = ConvertAS(NvmLong(1760 + 4 * i), 15, 16, 1.0f, 0.0f);
    // A stored distance is a deviation from the chart's nominal one: 0x8201 for the first chart is
    // +2, so 402 mm.
    const float distance = ImageByte(1) == kModuleTele
                               ? ConvertAS(static_cast<uint16_t>(NvmSigned(964 + 2 * i)), 7, 8,
                                           1.0f, kChartDistances[i])
                               : kChartDistances[i];
    aps.chartDistance[i] = distance;
  }
  const uint8_t endFlag = ImageByte(2347);
  aps.vcmEndStepFlag = endFlag;
  const bool stepped = (ImageByte(0, 2) & 0x0E) != 0;
  const uint16_t first = stepped ? NvmWord(1219) : NvmWord(1212);
  // The end step exists only in the stepped formats, where the flag byte chooses between its two
  // places.
  const uint16_t last = stepped ? (endFlag != 0 ? NvmWord(1422) : NvmWord(1221)) : 0;
  if (tele) {
    aps.vcmStartStepDAC = first;
    aps.vcmStartStepValid = 1;
    aps.vcmEndStepDAC = last;
    // The flag must be consulted before the end step is used: without a stored one, the field
    // still holds a number, 0 here and 0x400 in the next branch.
    aps.vcmEndStepValid = stepped ? 1 : 0;
  } else if (zq) {
    aps.vcmStartStepDAC = static_cast<uint16_t>(first + 0x400);
    aps.vcmStartStepValid = 1;
    aps.vcmEndStepDAC = static_cast<uint16_t>(last + 0x400);
    aps.vcmEndStepValid = stepped ? 1 : 0;
  } else {
    aps.vcmStartStepDAC = 0;
    aps.vcmStartStepValid = 0;
    aps.vcmEndStepDAC = 0;
    aps.vcmEndStepValid = 0;
  }
  ApsPeaksLoad(module, zq);
  return 0;
}

void CImageSensorIMX343::ApsPeaksLoad(uint8_t module, bool zq) {
  sApsCalData& aps = *apsCal;
  const bool newLayoutImage = NewLayoutImage();
  // The new layout differs in byte order as well as in position.
  const uint16_t infinity = newLayoutImage ? NvmLittle(104) : NvmWord(58);
  const uint16_t macro = newLayoutImage ? NvmLittle(106) : NvmWord(60);
  float limit = 0.0f;
  if (module == kModuleWideB) {
    // Shifted to the same absolute drive scale as the stops above. DacFromPFL sets these peaks
    // against its fitted line, so the shift has to agree with the one it applies to the chart
    // drives.
    aps.infdPeak = static_cast<uint16_t>(infinity + 0x400);
    aps.mcupPeak = static_cast<uint16_t>(macro + 0x400);
    limit = 400.0f;
  } else if (module == kModuleWideA || zq) {
    aps.infdPeak = static_cast<uint16_t>(infinity + 0x400);
    aps.mcupPeak = static_cast<uint16_t>(macro + 0x400);
    limit = 100.0f;
  } else if (module == kModuleTele) {
    aps.infdPeak = infinity;
    aps.mcupPeak = macro;
    limit = 400.0f;
  } else {
    // An unknown module gets zero peaks, and its limit stays 0 as well.
    aps.infdPeak = 0;
    aps.mcupPeak = 0;
  }
  aps.apsControllerParam = limit;
}

}  // namespace irisk
