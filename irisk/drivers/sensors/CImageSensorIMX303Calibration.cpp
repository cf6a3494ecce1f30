// The IMX303's stabiliser calibration from its module memory, and the getters that hand out
// copies of the three calibration records.
//
// The memory is taken as stored: no value is judged for plausibility. Where a formula divides by
// a value of the memory (or by the fudge factor) and that value is 0, the field is 0.

#include <cmath>

#include "irisk/drivers/sensors/CImageSensorIMX303.h"
#include "irisk/drivers/sensors/imx303_module_image.h"
#include "irisk/records/distortion_records.h"
#include "irisk/records/lens_calibration.h"
#include "vrm/core/CEnvironment.h"

namespace irisk {

using namespace imx303;

namespace {

// Serves both as the stop for modules with none recorded and as the least magnitude of a
// calculated one; 90 x 256 is 23040.
constexpr int32_t kStopLimit = 23040;  // Q8 µm, 90 µm
constexpr double kPi = 3.14159265358979323846;

// True only if the environment exists, the argument could be read and its lowest bit is set. The
// null test must stay first, since the call goes through the same pointer.
bool EccOffArgument() {
  uint32_t argument = 0;
  return vrm::CEnvironment::instance != nullptr &&
         vrm::CEnvironment::instance->BootArg(0, &argument) == 0 && (argument & 1) != 0;
}

/// An angle of the memory in degrees: whole degrees in two bytes and 1/256 in the third.
float Radians(const CModuleImage& m, uint32_t k) {
  // Bytes 0, 90 and 128 make 90.5 degrees, about 1.5795 radians. The bytes are unsigned, so the
  // result is never negative.
  const auto degrees = static_cast<float>(m.b(k) * 256 + m.b(k + 1) + m.b(k + 2) / 256.0);
  return static_cast<float>(degrees * kPi / 180.0);
}

}  // namespace

// Loads whichever of the three records exist; a null pointer just skips that record. The
// stabiliser's flag and factor are set before its loader runs, because the loader reads both.
void CImageSensorIMX303::ModuleInfoGetZR() {
  const CModuleImage m(ModuleMemory());
  if (oisCal_ != nullptr) {
    // Nothing here clears the flag again, so a later reload through OisCalFudgeFactorSet uses the
    // same formula.
    oisCal_->oisFlags |= kOisCalSecondFormula;
    float factor = 1.0f;
    if (m.Build() < 0x40 || m.Version() == 10) {
      const bool alternative = (m.b(986) & 4) != 0;
      const uint32_t whole = alternative ? m.b(999) : m.b(902);
      const uint32_t part = alternative ? m.b(1000) : m.b(903);
      // Whole part and 1/256 parts: bytes 1 and 64 give 1.25. Modules outside the condition keep
      // 1.0.
      factor = static_cast<float>(whole) + static_cast<float>(part) / 256.0f;
    }
    oisCal_->calFudgeFactor = factor;
    OisCalDataLoadFromNVM();
  }
  if (apsCal_ != nullptr) {
    ApsCalDataLoadFromNVM();
  }
  if (distCal_ != nullptr) {
    DistortionCalDataLoadFromNVM();
  }
}

// Expects calFudgeFactor and oisFlags to be set in the record already, and derives the scales,
// couplings and hard stops from them. It can be run again whenever the factor changes.
void CImageSensorIMX303::OisCalDataLoadFromNVM() {
  const CModuleImage m(ModuleMemory());
  sOisCalData& r = *oisCal_;
  const float f = r.calFudgeFactor;
  // A factor of 1 gives 312, the multiplier in both formulas for hToMicrons.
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
  // The sum is narrowed to 16 bits before it is halved, so a negative code wraps first: 0xFF9C
  // plus 1024 becomes 924, stored as 462. The focus record keeps its start step unhalved.
  r.vcmStartStepDAC = static_cast<uint16_t>(static_cast<int16_t>(m.W(stepAt) + 1024) / 2);
  r.vcmStartStepValid = 1;
  r.oisControllerVersion = 2;
  if (m.Build() < 0x40 || m.Version() == 10) {
    const uint32_t kind = m.b(9) & 0xE0;
    r.oisControllerVersion = kind == 0x20 ? 5 : kind == 0x40 ? 6 : 2;
  }
  r.focusActuatorId = m.b(9);

  bool stopsZero = true;
  // These sixteen bytes are the eight stop words. A single non-zero byte is enough to have all
  // four stops calculated.
  for (uint32_t k = 960; k < 976; ++k) {
    stopsZero = stopsZero && m.b(k) == 0;
  }
  const auto plainStops = [&] {
    r.hardStopPX = kStopLimit;
    r.hardStopNX = -kStopLimit;
    r.hardStopPY = kStopLimit;
    r.hardStopNY = -kStopLimit;
  };
  // Gives the limit or something farther out: 20000 becomes 23040 and 30000 stays. A NaN fails the
  // comparison and gives the limit too.
  const auto positive = [](double t) { return t > kStopLimit ? ToInt(t) : kStopLimit; };
  const auto negative = [](double t) { return t < -kStopLimit ? ToInt(t) : -kStopLimit; };

  if ((r.oisFlags & kOisCalSecondFormula) != 0) {
    for (int axis = 0; axis < 2; ++axis) {
      const uint32_t gain = 946 + 2 * axis;  // W(946), W(948)
      const uint32_t hall = 926 + 2 * axis;  // W(926), W(928)
      float a = static_cast<float>(m.W(gain)) / 256.0f * static_cast<float>(m.W(hall));
      // Avoids a division by zero; 65536 / 2048 is 32, the same scale the older formula falls back
      // to.
      if (a == 0.0f) {
        a = 2048.0f;
      }
      // The scale is kept in 1/256 parts: a gain of 256, a hall word of 2048 and a factor of 1
      // give 32 x 312 = 9984, or 39 per unit.
      r.hToMicrons[axis] = ToInt(65536.0f / a * static_cast<float>(v));
      const auto b = static_cast<float>(m.W(896 + 2 * axis));
      r.micronsToB[axis] = static_cast<int16_t>(ToInt(Quotient(Quotient(b, f), 1.22f)));
      // The coupling measures how far the gain is from 256, and is zero at exactly 256. Hall 2048,
      // b 1024 and gain 240 give 2 x 16 = 32, stored as -8192 for X and 8192 for Y.
      const float coupling =
          Quotient(static_cast<float>(m.W(hall)), b) * (256.0f - static_cast<float>(m.W(gain)));
      r.emCoupling[axis] = ToInt(256.0f * (axis == 0 ? -coupling : coupling));
    }
    // Bit 1 of byte 986 picks the other neutral pair; bit 2 of the same byte chose the factor's
    // source in ModuleInfoGetZR.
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
    r.hardStopPX = positive(px);
    // X stops weight both axes by cosines and Y stops by sines. The signs of ex and ey differ from
    // stop to stop, and the memory holds negative X at 964, before positive Y at 968, so the four
    // lines cannot be folded into a plain loop.
    const double py = hx * term(m.S(968) - qx - ex) * sx + hy * term(m.S(970) - qy + ey) * sy;
    r.hardStopPY = positive(py);
    const double nx = hx * term(m.S(964) - qx - ex) * cx + hy * term(m.S(966) - qy - ey) * cy;
    r.hardStopNX = negative(nx);
    const double ny = hx * term(m.S(972) - qx + ex) * sx + hy * term(m.S(974) - qy - ey) * sy;
    r.hardStopNY = negative(ny);
    return;
  }

  // The older formula.
  for (int axis = 0; axis < 2; ++axis) {
    const uint32_t hall = m.W(926 + 2 * axis);
    const float scale = hall != 0 ? 65536.0f / static_cast<float>(hall) : 32.0f;
    r.hToMicrons[axis] = ToInt(scale * static_cast<float>(v));
    r.emCoupling[axis] = static_cast<int32_t>(m.W(946 + 2 * axis) * 256);
    // A very small factor makes v zero, and the test keeps that from becoming an integer division
    // by zero.
    r.micronsToB[axis] =
        static_cast<int16_t>(v != 0 ? static_cast<int32_t>(m.W(896 + 2 * axis) * 256) / v : 0);
    const uint32_t at = 920 + 2 * axis;
    const int32_t whole = (m.b(at) & 0x80) != 0 ? m.b(at) - 254 : m.b(at);
    r.neutralHallPosition[axis] = ToInt(whole + m.b(at + 1) / 256.0);
  }
  // Only this formula writes the sensitivity, and it takes byte 1214 as unsigned: 50 gives 2.5.
  r.vcmSensitivity = m.b(1214) / 100.0f + 2.0f;
  if (stopsZero) {
    plainStops();
    return;
  }
  const float cx = std::cos(r.radiansFromXtoH[0]);
  const float cy = std::cos(r.radiansFromXtoH[1]);
  const float sx = std::sin(r.radiansFromXtoH[0]);
  const float sy = std::sin(r.radiansFromXtoH[1]);
  // The neutral position is already in the unit of the stop words here, so it is subtracted
  // without the division by 256, and the coupling plays no part.
  const auto axisTerm = [&](uint32_t at, int axis) {
    return static_cast<float>(ToInt(static_cast<double>(m.S(at) - r.neutralHallPosition[axis]) *
                                    r.hToMicrons[axis] / 256.0));
  };
  r.hardStopPX = positive(cx * axisTerm(960, 0) + cy * axisTerm(962, 1));
  r.hardStopPY = positive(sx * axisTerm(968, 0) + sy * axisTerm(970, 1));
  r.hardStopNX = negative(cx * axisTerm(964, 0) + cy * axisTerm(966, 1));
  r.hardStopNY = negative(sx * axisTerm(972, 0) + sy * axisTerm(974, 1));
}

// ---- Getters ----

int CImageSensorIMX303::OisCalDataGet(sOisCalData* out) {
  if (oisCal_ == nullptr || out == nullptr) {
    return 1;
  }
  *out = *oisCal_;
  return 0;
}

// True for modules whose bytes 4 and 5 are 0x30 and 0x40 when the boot argument is set. The focus
// and distortion getters then report failure.
bool CImageSensorIMX303::C3040WithoutEcc() const {
  return EccOffArgument() && Byte(4) == 0x30 && Byte(5) == 0x40;
}

int CImageSensorIMX303::ApsCalDataGet(sApsCalData* out) {
  int result = 1;
  if (apsCal_ != nullptr && out != nullptr) {
    *out = *apsCal_;
    result = 0;
  }
  // The copy has already been made when this turns success into 1, so callers must go by the
  // result and not by whether the output changed.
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

// Works everything out again, because the scales and stops depend on the factor. A factor of 0
// gives zero scales and the plain stops, and the next ModuleInfoGetZR replaces whatever was set
// here.
int CImageSensorIMX303::OisCalFudgeFactorSet(float factor) {
  if (oisCal_ == nullptr) {
    return 1;
  }
  oisCal_->calFudgeFactor = factor;
  OisCalDataLoadFromNVM();
  return 0;
}

}  // namespace irisk
