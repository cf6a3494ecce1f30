// The stabilisation model of the fourth to seventh layouts, from a stabilisation block of
// revision 4 (or 7). Projects 23 and 35, 24 and 36, and 25 form three families with their own
// axes, signs and hard-stop models: the first and the last take each stop in one pass, the tele
// family corrects it twice by its quadratic Hall terms, bounded to a share of the linear gain.

#include "irisk/drivers/nvm/CNVMParserV4.h"
#include "irisk/drivers/nvm/calibration_floats.h"
#include "irisk/drivers/nvm/whole_image_ois.h"

namespace irisk {
namespace {

using namespace whole_image;

// The 24-bit-float layout of the tele family, and its flag in byte 0.
namespace torvi24 {
constexpr uint8_t kF24Layout = 0x80;
constexpr uint32_t kF24CoilAngleX = 86;
constexpr uint32_t kF24CoilX = 89;
constexpr uint32_t kF24CoilAngleY = 92;
constexpr uint32_t kF24CoilY = 95;
constexpr uint32_t kF24Coil2Quad = 98;
constexpr uint32_t kF24Coil1Quad = 104;
constexpr uint32_t kF24HallAngleA = 110;
constexpr uint32_t kF24SensitivityA = 113;
constexpr uint32_t kF24HallAngleB = 116;
constexpr uint32_t kF24SensitivityB = 119;
constexpr uint32_t kF24HallBQuad = 122;
constexpr uint32_t kF24HallAQuad = 128;
}  // namespace torvi24

constexpr uint8_t kContactStopsValid = 1u << 5;
constexpr float kGain = 1.22f;
constexpr uint32_t kBuildUnityFudge = 80;
constexpr uint32_t kPlantFactoryNeutral = 2;
constexpr uint32_t kContactStopVersion = 17;
constexpr int32_t kContactStopMargin = 35;

enum eFamily { kFamilyWide, kFamilyTele, kFamilySingle };

// A stop of the one-pass families: X = trunc(sign·(x − c24) + kx·k), Y = trunc((y − c26) +
// ky·k), x and y the Hall readings at the stop.
struct sOnePassRow {
  eStop stop;
  uint8_t x, y;
  int8_t kx, ky;
};
constexpr sOnePassRow kWideRows[] = {
    {kStopPX, 60, 62, -1, +1},
    {kStopPY, 68, 70, -1, -1},
    {kStopNX, 64, 66, +1, -1},
    {kStopNY, 72, 74, +1, +1},
};
constexpr sOnePassRow kSingleRows[] = {
    {kStopPX, 60, 62, +1, +1},
    {kStopPY, 68, 70, -1, +1},
    {kStopNX, 64, 66, -1, -1},
    {kStopNY, 72, 74, +1, -1},
};
// The tele family: the coupling corrects X of the Y stops and Y of the X stops.
constexpr sOnePassRow kTeleRows[] = {
    {kStopPX, 60, 62, 0, -1},
    {kStopPY, 68, 70, +1, 0},
    {kStopNX, 64, 66, 0, +1},
    {kStopNY, 72, 74, -1, 0},
};
// The contact stops of project 25: the coil drive at the stop, then the Hall readings.
struct sContactRow {
  eStop stop;
  uint8_t driveX, driveY, x, y;
};
constexpr sContactRow kContactRows[] = {
    {kStopPX, 86, 88, 102, 104},
    {kStopPY, 94, 96, 110, 112},
    {kStopNX, 90, 92, 106, 108},
    {kStopNY, 98, 100, 114, 116},
};

int32_t& ContactStopOf(sOisCalData& cal, eStop stop) {
  switch (stop) {
    case kStopPX:
      return cal.contactHardStopPX;
    case kStopPY:
      return cal.contactHardStopPY;
    case kStopNX:
      return cal.contactHardStopNX;
    default:
      return cal.contactHardStopNY;
  }
}

bool IsPositive(eStop stop) { return stop == kStopPX || stop == kStopPY; }
bool IsX(eStop stop) { return stop == kStopPX || stop == kStopNX; }
double Hall(base::ByteView t, uint32_t offset) { return static_cast<int16_t>(t.U16(offset)); }
// The coupling correction of a stop: the product with 1023 in single precision, the scaling in
// double.
double StopCoupling(int32_t coupling) {
  return double{static_cast<float>(coupling) * 1023.0f} / 65536.0;
}

// The inputs of a family's stops.
struct sStopModel {
  double gainX, gainY;   // Hall counts to 1/256 µm, divided by 256
  float angleX, angleY;  // the angle of each term
  double kX, kY;         // the coupling corrections
  int8_t signX;          // of (x − c24)
  double c24, c26;       // the factory neutral positions, whole counts
};

void OnePassStops(base::ByteView t, const sOnePassRow (&rows)[4], const sStopModel& m,
                  sOisCalData& cal) {
  StopsDefault(cal);
  for (const sOnePassRow& row : rows) {
    const double x = Trunc(m.signX * (Hall(t, row.x) - m.c24) + row.kx * m.kX);
    const double y = Trunc(Hall(t, row.y) - m.c26 + row.ky * m.kY);
    const bool xStop = IsX(row.stop);
    const double tX = xStop ? std::cos(m.angleX) : std::sin(m.angleX);
    const double tY = xStop ? std::cos(m.angleY) : std::sin(m.angleY);
    StopOf(cal, row.stop) = StopBeyond(m.gainX * x * tX + m.gainY * y * tY, IsPositive(row.stop));
  }
}

// One quadratic correction of a tele stop, bounded to `ratio` of the linear gain `base`.
float Bounded(float e, float base, float ratio) {
  if (e / base > ratio) {
    return ratio * base;
  }
  if (e / base < -ratio) {
    return -ratio * base;
  }
  return e;
}

void TwoPassStops(base::ByteView t, const sStopModel& m, float fudge, sOisCalData& cal) {
  StopsDefault(cal);
  for (const sOnePassRow& row : kTeleRows) {
    const bool xStop = IsX(row.stop);
    // X of the X stops and Y of the Y stops are whole counts already.
    const double x =
        row.kx == 0 ? m.c24 - Hall(t, row.x) : Trunc(m.c24 - Hall(t, row.x) + row.kx * m.kX);
    const double y =
        row.ky == 0 ? Hall(t, row.y) - m.c26 : Trunc(Hall(t, row.y) - m.c26 + row.ky * m.kY);
    const double tX = xStop ? std::cos(m.angleX) : std::sin(m.angleX);
    const double tY = xStop ? std::cos(m.angleY) : std::sin(m.angleY);
    int32_t p = Trunc(m.gainX * x * tX + m.gainY * y * tY);
    const auto a = static_cast<float>(m.gainX * tX);
    const auto b = static_cast<float>(m.gainY * tY);
    const float linear = xStop ? cal.zulp_H1_quad_x[0] : cal.zulp_H0_quad_y[0];
    const bool positive = IsPositive(row.stop);
    for (int pass = 0; pass < 2; ++pass) {
      const float u = static_cast<float>(p) / 256.0f / fudge;
      const float e = xStop ? Bounded(linear * u, b, 0.1f) : Bounded(linear * u, a, 0.02f);
      const float value = xStop ? a * static_cast<float>(x) + (b + e) * static_cast<float>(y)
                                : b * static_cast<float>(y) + (a + e) * static_cast<float>(x);
      const float limit = positive ? kHardStopDefault : -kHardStopDefault;
      // Written out, so that NaN gives the limit.
      p = Trunc(positive ? (value > limit ? value : limit) : (value < limit ? value : limit));
    }
    StopOf(cal, row.stop) = p;
  }
}

// Project 25's contact hard stops: the one-pass rule with the coil drive measured at each stop
// in place of the fixed coupling terms.
void ContactStops(base::ByteView t, const sStopModel& m, sOisCalData& cal) {
  for (const sContactRow& row : kContactRows) {
    const auto drive = [&](uint8_t offset, int32_t coupling) {
      return double{static_cast<float>(Hall(t, offset)) * static_cast<float>(coupling)} / 65536.0;
    };
    const double x = Trunc(Hall(t, row.x) - m.c24 - drive(row.driveX, cal.emCoupling[0]));
    const double y = Trunc(Hall(t, row.y) - m.c26 - drive(row.driveY, cal.emCoupling[1]));
    const bool xStop = IsX(row.stop);
    const double tX = xStop ? std::cos(m.angleX) : std::sin(m.angleX);
    const double tY = xStop ? std::cos(m.angleY) : std::sin(m.angleY);
    ContactStopOf(cal, row.stop) =
        StopBeyond(m.gainX * x * tX + m.gainY * y * tY, IsPositive(row.stop));
  }
}

int32_t ControllerVersion(uint32_t actuator, int32_t first, int32_t other) {
  return actuator == 1 ? first : other;
}

/// What every family's model reads besides its own words.
struct sFamilyInputs {
  base::ByteView t;  // the stabilisation block
  base::ByteView r;  // its re-calibration; empty without one
  float h;           // the fudge factor
  bool recalNeutral;
  double c24, c26;  // the factory neutral positions, whole counts
  uint32_t actuator;
  uint32_t build;
  bool seventh;
  bool contactStops;  // of the seventh layout's project version

  float F16(uint32_t offset) const { return LoadFloat16(t, offset); }
  /// A re-calibrated neutral position, truncated to whole counts before the scaling.
  int32_t RecalCounts(uint32_t offset) const { return Trunc(LoadFloat16(r, offset)) * 256; }
};

/// The Bz/H coupling of each stop's direction.
void CouplingOfStops(sOisCalData& cal, float pX, float nX, float pY, float nY) {
  cal.zulp_BzH_emCoupling_p[0] = pX;
  cal.zulp_BzH_emCoupling_n[0] = nX;
  cal.zulp_BzH_emCoupling_p[1] = pY;
  cal.zulp_BzH_emCoupling_n[1] = nY;
}

/// Projects 23 and 35: the axes swapped, the second one turned.
void WideModel(const sFamilyInputs& in, sOisCalData& cal) {
  const float h = in.h;
  cal.neutralHallPosition[0] = Trunc(in.F16(torvi::kNeutralB) * 256.0f);
  cal.neutralHallPosition[1] = Trunc(in.F16(torvi::kNeutralA) * -256.0f);
  if (in.recalNeutral) {
    cal.neutralHallPosition[0] = in.RecalCounts(recal::kNeutralB);
    cal.neutralHallPosition[1] = -in.RecalCounts(recal::kNeutralA);
  }
  CouplingOfStops(cal, in.F16(84), in.F16(82), -in.F16(80), -in.F16(78));
  const float s1 = in.F16(torvi::kSensitivityB) / h;
  const float s2 = in.F16(torvi::kSensitivityA) / h;
  cal.hToMicrons[0] = Trunc(65536.0 / double{s1 * in.F16(torvi::kRatioYX)} * double{kGain});
  cal.hToMicrons[1] = Trunc(65536.0 / double{s2 * in.F16(torvi::kRatioXY)} * double{kGain});
  const float bx = in.F16(torvi::kCoilX) / h;
  const float by = in.F16(torvi::kCoilY) / h;
  cal.micronsToB[0] = Trunc16(bx / kGain * 256.0f);
  cal.micronsToB[1] = Trunc16(by / kGain * 256.0f);
  cal.emCoupling[0] = Trunc(s1 / bx * (1.0f - in.F16(torvi::kRatioYX)) * 65536.0f);
  cal.emCoupling[1] = Trunc(s2 / by * (1.0f - in.F16(torvi::kRatioXY)) * 65536.0f);
  cal.radiansFromXtoH[0] = Radians(LoadFloat32(in.t, torvi::kHallAngleB));
  cal.radiansFromXtoH[1] = RadiansTurned(LoadFloat32(in.t, torvi::kHallAngleA));
  cal.radiansFromXtoB[0] = Radians(LoadFloat32(in.t, torvi::kCoilAngleX));
  cal.radiansFromXtoB[1] = Radians(LoadFloat32(in.t, torvi::kCoilAngleY));
  // X pairs with the second gain and the Y Hall axis.
  OnePassStops(in.t, kWideRows,
               {.gainX = cal.hToMicrons[1] / 256.0,
                .gainY = cal.hToMicrons[0] / 256.0,
                .angleX = cal.radiansFromXtoH[1],
                .angleY = cal.radiansFromXtoH[0],
                .kX = StopCoupling(cal.emCoupling[1]),
                .kY = StopCoupling(cal.emCoupling[0]),
                .signX = -1,
                .c24 = in.c24,
                .c26 = in.c26},
               cal);
  cal.oisControllerVersion = ControllerVersion(in.actuator, 15, 13);
  cal.oisFlags |= kModelComputed;
}

/// Project 25, and the contact stops of its seventh layout.
void SingleModel(const sFamilyInputs& in, sOisCalData& cal) {
  const float h = in.h;
  cal.neutralHallPosition[0] = Trunc(in.F16(torvi::kNeutralA) * 256.0f);
  cal.neutralHallPosition[1] = Trunc(in.F16(torvi::kNeutralB) * 256.0f);
  if (in.recalNeutral) {
    cal.neutralHallPosition[0] = in.RecalCounts(recal::kNeutralA);
    cal.neutralHallPosition[1] = in.RecalCounts(recal::kNeutralB);
  }
  CouplingOfStops(cal, in.F16(80), in.F16(78), in.F16(84), in.F16(82));
  const float s1 = in.F16(torvi::kSensitivityA) / h;
  const float s2 = in.F16(torvi::kSensitivityB) / h;
  cal.hToMicrons[0] = Trunc(65536.0 / double{s1 * in.F16(torvi::kRatioXX)} * double{kGain});
  cal.hToMicrons[1] = Trunc(65536.0 / double{s2 * in.F16(torvi::kRatioYY)} * double{kGain});
  const float bx = in.F16(torvi::kCoilX) / h;
  const float by = in.F16(torvi::kCoilY) / h;
  cal.micronsToB[0] = Trunc16(bx / kGain * 256.0f);
  cal.micronsToB[1] = Trunc16(by / kGain * 256.0f);
  // The sensors read in the opposite sense.
  cal.emCoupling[0] = Trunc(-s1 / bx * (1.0f - in.F16(torvi::kRatioXX)) * 65536.0f);
  cal.emCoupling[1] = Trunc(s2 / by * (1.0f - in.F16(torvi::kRatioYY)) * 65536.0f);
  cal.radiansFromXtoH[0] = Radians(LoadFloat32(in.t, torvi::kHallAngleA));
  cal.radiansFromXtoH[1] = Radians(LoadFloat32(in.t, torvi::kHallAngleB));
  cal.radiansFromXtoB[0] = Radians(LoadFloat32(in.t, torvi::kCoilAngleX));
  cal.radiansFromXtoB[1] = Radians(LoadFloat32(in.t, torvi::kCoilAngleY));
  const sStopModel model = {.gainX = cal.hToMicrons[0] / 256.0,
                            .gainY = cal.hToMicrons[1] / 256.0,
                            .angleX = cal.radiansFromXtoH[0],
                            .angleY = cal.radiansFromXtoH[1],
                            .kX = StopCoupling(cal.emCoupling[0]),
                            .kY = StopCoupling(cal.emCoupling[1]),
                            .signX = +1,
                            .c24 = in.c24,
                            .c26 = in.c26};
  OnePassStops(in.t, kSingleRows, model, cal);
  if (in.seventh) {
    cal.oisFlags &= static_cast<uint8_t>(~kContactStopsValid);
    if (in.contactStops) {
      cal.oisFlags |= kContactStopsValid;
      cal.oisLoopParam = kContactStopMargin;
      ContactStops(in.t, model, cal);
    }
  }
  cal.oisControllerVersion = ControllerVersion(in.actuator, 10, 9);
}

/// The sensitivities and coil gains of a tele block.
struct sTeleGains {
  float s1, s2, bx, by;
};

/// The tele family's 16-bit layout (and every seventh one): no quadratic terms.
sTeleGains TeleTermsF16(const sFamilyInputs& in, float ratioXX, float ratioYY, sOisCalData& cal) {
  const float h = in.h;
  const sTeleGains g = {in.F16(torvi::kSensitivityA) / h, in.F16(torvi::kSensitivityB) / h,
                        in.F16(torvi::kCoilX) / h, in.F16(torvi::kCoilY) / h};
  for (float* q :
       {cal.zulp_H0_quad_y, cal.zulp_H1_quad_x, cal.zulp_B1_quad_y, cal.zulp_B2_quad_x}) {
    q[0] = 0.0f;
    q[1] = 0.0f;
  }
  cal.radiansFromXtoB[0] = Radians(LoadFloat32(in.t, torvi::kCoilAngleX));
  cal.radiansFromXtoB[1] = Radians(LoadFloat32(in.t, torvi::kCoilAngleY));
  cal.hToMicrons[0] = Trunc(65536.0 / double{g.s1 * ratioXX});
  cal.hToMicrons[1] = Trunc(65536.0 / double{g.s2 * ratioYY});
  cal.radiansFromXtoH[0] = RadiansTurned(LoadFloat32(in.t, torvi::kHallAngleA));
  cal.radiansFromXtoH[1] = Radians(LoadFloat32(in.t, torvi::kHallAngleB));
  return g;
}

/// The tele family's 24-bit layout, with the quadratic Hall and coil terms.
sTeleGains TeleTermsF24(const sFamilyInputs& in, float ratioXX, float ratioYY, sOisCalData& cal) {
  const float h = in.h;
  const auto f24 = [&](uint32_t offset) { return LoadFloat24(in.t, offset); };
  sTeleGains g{};
  g.bx = f24(torvi24::kF24CoilX) / h;
  g.by = f24(torvi24::kF24CoilY) / h;
  cal.zulp_B1_quad_y[0] = f24(torvi24::kF24Coil1Quad) * h * 256.0f;
  cal.zulp_B1_quad_y[1] = f24(torvi24::kF24Coil1Quad + 3) * h * 256.0f;
  cal.zulp_B2_quad_x[0] = f24(torvi24::kF24Coil2Quad) * h * 256.0f;
  cal.zulp_B2_quad_x[1] = f24(torvi24::kF24Coil2Quad + 3) * h * 256.0f;
  cal.radiansFromXtoB[0] = Radians(f24(torvi24::kF24CoilAngleX));
  cal.radiansFromXtoB[1] = Radians(f24(torvi24::kF24CoilAngleY));
  g.s1 = f24(torvi24::kF24SensitivityA) / h;
  g.s2 = f24(torvi24::kF24SensitivityB) / h;
  cal.hToMicrons[0] = Trunc(65536.0f / (ratioXX * g.s1));
  cal.hToMicrons[1] = Trunc(65536.0f / (ratioYY * g.s2));
  cal.zulp_H0_quad_y[0] = h * -f24(torvi24::kF24HallAQuad) * 256.0f / ratioXX;
  cal.zulp_H0_quad_y[1] = h * -f24(torvi24::kF24HallAQuad + 3) * 256.0f / ratioXX;
  cal.zulp_H1_quad_x[0] = f24(torvi24::kF24HallBQuad) * h * 256.0f / ratioYY;
  cal.zulp_H1_quad_x[1] = f24(torvi24::kF24HallBQuad + 3) * h * 256.0f / ratioYY;
  cal.radiansFromXtoH[0] = RadiansTurned(f24(torvi24::kF24HallAngleA));
  cal.radiansFromXtoH[1] = Radians(f24(torvi24::kF24HallAngleB));
  return g;
}

/// Projects 24 and 36: the first axis turned, the stops corrected twice.
void TeleModel(const sFamilyInputs& in, sOisCalData& cal) {
  cal.neutralHallPosition[0] = Trunc(in.F16(torvi::kNeutralA) * -256.0f);
  cal.neutralHallPosition[1] = Trunc(in.F16(torvi::kNeutralB) * 256.0f);
  if (in.recalNeutral) {
    cal.neutralHallPosition[0] = -in.RecalCounts(recal::kNeutralA);
    cal.neutralHallPosition[1] = in.RecalCounts(recal::kNeutralB);
  }
  CouplingOfStops(cal, -in.F16(80), -in.F16(78), in.F16(84), in.F16(82));
  if (in.build == 49 || in.build == 32) {
    cal.zulp_BzH_emCoupling_p[1] = 0.0f;
    cal.zulp_BzH_emCoupling_n[0] = 0.0f;
    cal.zulp_BzH_emCoupling_n[1] = 0.0f;
  }
  const float ratioXX = in.F16(torvi::kRatioXX);
  const float ratioYY = in.F16(torvi::kRatioYY);
  const sTeleGains g = in.seventh || (in.t.U8(0) & torvi24::kF24Layout) == 0
                           ? TeleTermsF16(in, ratioXX, ratioYY, cal)
                           : TeleTermsF24(in, ratioXX, ratioYY, cal);
  cal.micronsToB[0] = Trunc16(g.bx * 256.0f);
  cal.micronsToB[1] = Trunc16(g.by * 256.0f);
  cal.emCoupling[0] = Trunc(g.s1 / g.bx * (1.0f - ratioXX) * 65536.0f);
  cal.emCoupling[1] = Trunc(g.s2 / g.by * (1.0f - ratioYY) * 65536.0f);
  TwoPassStops(in.t,
               {.gainX = cal.hToMicrons[0] / 256.0,
                .gainY = cal.hToMicrons[1] / 256.0,
                .angleX = cal.radiansFromXtoH[0],
                .angleY = cal.radiansFromXtoH[1],
                .kX = StopCoupling(cal.emCoupling[0]),
                .kY = StopCoupling(cal.emCoupling[1]),
                .signX = -1,
                .c24 = in.c24,
                .c26 = in.c26},
               in.h, cal);
  cal.oisControllerVersion = ControllerVersion(in.actuator, 19, 17);
  cal.oisFlags |= kModelComputed;
}

}  // namespace

int CNVMParserV4::GetOISCalData(sOisCalData* cal) {
  if (pTorviCalV4.empty() || cal == nullptr) {
    return CNVMParserV3::GetOISCalData(cal);
  }
  OisModel(*cal, pTorviCalV4, pColorAFCalV4, false);
  return 0;
}

void CNVMParserV4::OisModel(sOisCalData& cal, Block t, Block colour, bool seventh) {
  const uint32_t project = GetBuildInfoCameraProject();
  const uint32_t build = GetBuildInfoCameraBuild();
  const uint32_t plant = GetBuildInfoIntegratorPlantCode();
  const Block& r = pTorviReCalV4;
  const auto f16 = [&](uint32_t offset) { return LoadFloat16(t, offset); };

  cal.oisFlags |= kNewCalculation;
  float h = f16(torvi::kFudge);
  cal.hallOffsetTrim[0] = t.U8(torvi::kTrimX);
  cal.hallOffsetTrim[1] = t.U8(torvi::kTrimY);
  if (!r.empty()) {
    h = LoadFloat16(r, recal::kFudge);
  }
  if (project == 35 && build == kBuildUnityFudge) {
    h = 1.0f;
  }
  cal.calFudgeFactor = h;
  const uint32_t actuator = GetBuildInfoActuator();
  cal.focusActuatorId = static_cast<uint8_t>(actuator);
  cal.oisFlags &= static_cast<uint8_t>(~kModelComputed);
  InteractionSet(cal, t, torvi::kInteraction);
  if (!colour.empty()) {
    cal.apsXResFreq = LoadFloat16(colour, 52);
    cal.apsXResQFactor = LoadFloat16(colour, 54);
    cal.apsYResFreq = LoadFloat16(colour, 56);
    cal.apsYResQFactor = LoadFloat16(colour, 58);
  }
  eFamily family;
  if (project == 23 || project == 35) {
    family = kFamilyWide;
  } else if (project == 24 || project == 36) {
    family = kFamilyTele;
  } else if (project == 25) {
    family = kFamilySingle;
  } else {
    return;
  }
  // Neutral positions: the factory ones, or the re-calibrated ones, truncated to whole counts
  // before the scaling. Plant 2's build-80 modules keep the factory ones, unless of the second
  // project of their family.
  const bool recalNeutral = (r.U8(0) & recal::kNeutralValid) != 0 &&
                            (family == kFamilySingle || project == 35 || project == 36 ||
                             plant != kPlantFactoryNeutral || build != kBuildUnityFudge);
  const sFamilyInputs in = {
      .t = t,
      .r = r,
      .h = h,
      .recalNeutral = recalNeutral,
      .c24 = static_cast<double>(Trunc(f16(torvi::kNeutralA))),
      .c26 = static_cast<double>(Trunc(f16(torvi::kNeutralB))),
      .actuator = actuator,
      .build = build,
      .seventh = seventh,
      .contactStops =
          seventh && family == kFamilySingle && GetBuildInfoProjectVersion() == kContactStopVersion,
  };
  if (family == kFamilyWide) {
    WideModel(in, cal);
  } else if (family == kFamilySingle) {
    SingleModel(in, cal);
  } else {
    TeleModel(in, cal);
  }
}

}  // namespace irisk
