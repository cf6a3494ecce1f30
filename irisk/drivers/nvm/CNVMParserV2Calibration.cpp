// The second layout's stabilisation and focus-position-sensor calibrations. The stabilisation
// model knows projects 23, 24 and 25, each with its own axes, signs and fixed fudge factors; the
// focus-sensor record comes from the common focus-sensor block and the distortion block.

#include <cstring>

#include "irisk/drivers/nvm/CNVMParserV2.h"
#include "irisk/drivers/nvm/calibration_floats.h"
#include "irisk/drivers/nvm/whole_image_aps.h"
#include "irisk/drivers/nvm/whole_image_ois.h"
#include "irisk/records/aps_calibration.h"
#include "vrm/log/CLogger.h"

namespace irisk {

using namespace whole_image;

// One project's model: where its neutral positions, sensitivities and couplings come from, its
// signs, fudge factors, gain factor and hard-stop rows.
struct CNVMParserV2::sOisModel {
  // The key OisModelOf searches for. Project 26 has no row, so GetOISCalData leaves the model's
  // fields alone for it.
  uint32_t project;
  // The neutral positions: from the second neutral value (26 of the block, 6 of the
  // re-calibration) or the first (24, 4), and the sign.
  bool neutralXFromB;
  int8_t neutralXSign;
  bool neutralYFromB;
  int8_t neutralYSign;
  // The plant-2, build-0x50 modules keep their factory neutral positions.
  bool factoryForBuild50;
  // Chosen by where the neutral positions came from, not by the fudge flag of the re-calibration
  // block.
  float fudgeFactory, fudgeRecal;
  // The focus coil's couplings pX, nX, pY, nY: float16 offsets and signs.
  uint8_t couplings[4];
  int8_t couplingSigns[4];
  // Offsets of float16 values in the stabilisation block. Each s is divided by the fudge factor
  // and each j is not; their product sets the Hall-to-micron gain.
  uint8_t sx, jx, sy, jy;
  float gain;  // 1 for none
  // Applied to emCoupling alone; the neutral positions and the focus couplings have signs of their
  // own.
  int8_t signX, signY;
  // Which Hall angle is turned by half a turn: 1 the X one, 2 the Y one, 0 neither; and whether X
  // takes the angle at 36 (else 40).
  uint8_t turned;
  // Y takes whichever of the two angles X does not.
  bool xFromAngleA;
  int32_t controllerVersion;
  bool modelComputed;  // flags bit 6
  // Handed unchanged to StopsCompute, which works out the hard stops from these rows and the
  // values already in the record.
  sStopRow stops[4];
};

namespace {

using sOisModel = CNVMParserV2::sOisModel;
// One row for each project. Designated initialisers have to follow the order in which sOisModel
// declares its members, so moving a member there means moving it in each row.
constexpr sOisModel kOisModels[] = {
    {.project = 23,
     .neutralXFromB = true,
     .neutralXSign = +1,
     .neutralYFromB = false,
     .neutralYSign = -1,
     .factoryForBuild50 = true,
     .fudgeFactory = 1.0f,
     .fudgeRecal = 0.9637f,
     .couplings = {84, 82, 80, 78},
     .couplingSigns = {+1, +1, -1, -1},
     .sx = 30,
     .jx = 52,
     .sy = 28,
     .jy = 50,
     .gain = 1.22f,
     .signX = +1,
     .signY = +1,
     .turned = 2,
     .xFromAngleA = false,
     .controllerVersion = 8,
     .modelComputed = true,
     .stops = {{kStopPX, 60, -1, -1, 62, +1, +1},
               {kStopPY, 68, -1, -1, 70, +1, -1},
               {kStopNX, 64, -1, +1, 66, +1, -1},
               {kStopNY, 72, -1, +1, 74, +1, +1}}},
    {.project = 24,
     .neutralXFromB = false,
     .neutralXSign = -1,
     .neutralYFromB = true,
     .neutralYSign = +1,
     .factoryForBuild50 = true,
     .fudgeFactory = 1.0f,
     .fudgeRecal = 1.0f,
     .couplings = {80, 78, 84, 82},
     .couplingSigns = {-1, -1, +1, +1},
     .sx = 28,
     .jx = 48,
     .sy = 30,
     .jy = 54,
     .gain = 1.0f,
     .signX = +1,
     .signY = +1,
     .turned = 1,
     .xFromAngleA = true,
     .controllerVersion = 7,
     .modelComputed = true,
     .stops = {{kStopPX, 62, +1, -1, 60, -1, 0},
               {kStopPY, 70, +1, 0, 68, -1, +1},
               {kStopNX, 66, +1, +1, 64, -1, 0},
               {kStopNY, 74, +1, 0, 72, -1, -1}}},
    {.project = 25,
     .neutralXFromB = false,
     .neutralXSign = +1,
     .neutralYFromB = true,
     .neutralYSign = +1,
     .factoryForBuild50 = false,
     .fudgeFactory = 1.0f,
     .fudgeRecal = 0.9794f,
     .couplings = {80, 78, 84, 82},
     .couplingSigns = {+1, +1, +1, +1},
     .sx = 28,
     .jx = 48,
     .sy = 30,
     .jy = 54,
     .gain = 1.22f,
     .signX = -1,
     .signY = +1,
     .turned = 0,
     .xFromAngleA = true,
     .controllerVersion = 8,
     .modelComputed = false,
     .stops = {{kStopPX, 62, +1, +1, 60, +1, +1},
               {kStopPY, 70, +1, +1, 68, +1, -1},
               {kStopNX, 66, +1, -1, 64, +1, -1},
               {kStopNY, 74, +1, -1, 72, +1, +1}}},
};

// Takes effect only for rows with factoryForBuild50, which are projects 23 and 24, and only
// together with plant 2.
constexpr uint8_t kBuildFactoryNeutral = 0x50;
constexpr uint32_t kPlantFactoryNeutral = 2;

// The common focus-sensor block as this layout reads it.
namespace common {
constexpr uint32_t kOption = 2;
constexpr uint32_t kCalByte3 = 3;
// Read in two widths: project 26 takes this one byte, projects 23 to 25 take it and the next as a
// big-endian pair. Bytes 0x01 0x02 give 0x01 or 0x0102.
constexpr uint32_t kCurrentBias = 10;
// Only project 26 reads this word, as afeOffsetReg; it puts the word at 14 into afeOffsetRegC,
// while the other projects use 14 for afeOffsetReg.
constexpr uint32_t kAfeOffset26 = 12;
constexpr uint32_t kAfeOffset = 14;
constexpr uint32_t kAfeGain = 16;
constexpr uint32_t kPflChartDistance = 18;
constexpr uint32_t kSinglePfl = 20;
constexpr uint32_t kEflModelTemp = 24;
constexpr uint32_t kEndstopAdcOffset = 26;
constexpr uint32_t kPflTempDelta = 28;
constexpr uint32_t kFixedValue = 30;
constexpr uint32_t kChartDistance = 34;
constexpr uint32_t kCalTempB = 40;
constexpr uint32_t kResonance = 50;
constexpr uint32_t kEndstopMI = 128;
}  // namespace common

// The float24 values of this revision that moved in the next.
constexpr sFloatField kSecondF24[] = {
    {&sApsCalData::Cross_AF_emCoupling_C0, 164}, {&sApsCalData::Cross_AF_emCoupling_C1, 167},
    {&sApsCalData::aps_vcm_c0_mAum, 242},        {&sApsCalData::aps_vcm_c1_mAum, 245},
    {&sApsCalData::aps_vcm_c2_mAum, 248},        {&sApsCalData::aps_vcm_c3_mAum, 251},
    {&sApsCalData::Bz_emCoupling_p_Delta, 152},  {&sApsCalData::Bz_emCoupling_n_Delta, 155},
    {&sApsCalData::vcmHigherPrecision, 254},     {&sApsCalData::vcmSensitivity, 254},
};

// The whole image's sag value, and the builds that have one there.
constexpr uint32_t kSagOffset = 1978;
// True for builds 0 to 63 and 0x42 to 0x4F. In 0x40 and 0x41 the bits under 0x0E are all clear, so
// they fail, as does 0x50 with its high digit of 5.
bool BuildHasSag(uint32_t build) {
  return build <= 63 || ((build >> 4) == 4 && (build & 0x0E) != 0);
}
// The same length that LocateDualBlocks asks of the block in CNVMParserV2.cpp; keep them equal.
constexpr uint32_t kExtrinsicBytes = 80;

}  // namespace

// The result points into the static table, so callers do not own it and it stays valid; null means
// the project has no model.
const CNVMParserV2::sOisModel* CNVMParserV2::OisModelOf(uint32_t project) {
  for (const sOisModel& model : kOisModels) {
    if (model.project == project) {
      return &model;
    }
  }
  return nullptr;
}

// Has to run before OisGainsAnglesStops, which divides by the fudge factor set here and passes the
// neutral positions on to the hard stops.
void CNVMParserV2::OisNeutralAndCouplings(sOisCalData& cal, const sOisModel& m, Block recal,
                                          bool fixedFudge) {
  const Block& t = pTorviCalV2;
  // The factory values win when there is no re-calibration block, when its flag does not mark the
  // positions valid, or for the plant-2 build-0x50 modules of projects 23 and 24. The parameter
  // `recal` does not hide the namespace, since lookup before :: ignores variables.
  const bool factory =
      recal.empty() || (recal.U8(0) & recal::kNeutralValid) == 0 ||
      (m.factoryForBuild50 && GetBuildInfoIntegratorPlantCode() == kPlantFactoryNeutral &&
       GetBuildInfoCameraBuild() == kBuildFactoryNeutral);
  // The order of scaling and truncation differs by source. A stored 10.5 with sign +1 gives 10.5 *
  // 256 = 2688 from the factory block, but 10 * 256 = 2560 from the re-calibration.
  const auto neutral = [&](bool fromB, int8_t sign) {
    if (factory) {
      return Trunc(LoadFloat16(t, fromB ? torvi::kNeutralB : torvi::kNeutralA) * 256.0f * sign);
    }
    // Whole Hall counts first, then the scaling.
    return sign * Trunc(LoadFloat16(recal, fromB ? recal::kNeutralB : recal::kNeutralA)) * 256;
  };
  cal.neutralHallPosition[0] = neutral(m.neutralXFromB, m.neutralXSign);
  cal.neutralHallPosition[1] = neutral(m.neutralYFromB, m.neutralYSign);
  if (fixedFudge) {
    // Replaces the factor the caller loaded. For project 23 it becomes 1.0 with factory positions
    // and 0.9637 with re-calibrated ones.
    cal.calFudgeFactor = factory ? m.fudgeFactory : m.fudgeRecal;
  }
  // The order pX, nX, pY, nY has to match the couplings and couplingSigns arrays of the model.
  float* const couplings[4] = {&cal.zulp_BzH_emCoupling_p[0], &cal.zulp_BzH_emCoupling_n[0],
                               &cal.zulp_BzH_emCoupling_p[1], &cal.zulp_BzH_emCoupling_n[1]};
  for (int i = 0; i < 4; ++i) {
    *couplings[i] = LoadFloat16(t, m.couplings[i]) * m.couplingSigns[i];
  }
}

// Works from the fudge factor in `cal`, which must be set and not zero. Dividing the sensitivities
// by a factor below 1 raises them, so micronsToB grows and hToMicrons shrinks; emCoupling is a
// ratio of two such values, and the factor cancels out.
void CNVMParserV2::OisGainsAnglesStops(sOisCalData& cal, const sOisModel& m) {
  const Block& t = pTorviCalV2;
  const float f = cal.calFudgeFactor;
  const float bx = LoadFloat16(t, torvi::kCoilX) / f;
  const float by = LoadFloat16(t, torvi::kCoilY) / f;
  const float sx = LoadFloat16(t, m.sx) / f;
  const float sy = LoadFloat16(t, m.sy) / f;
  const float jx = LoadFloat16(t, m.jx);
  const float jy = LoadFloat16(t, m.jy);
  // A gain with 16 fraction bits. With s = 2 and j = 0.5 the product is 1, giving 65536 at model
  // gain 1 and 79953 at 1.22.
  const auto gain = [&](float s, float j) {
    const double h = 65536.0 / double{s * j};
    return Trunc(m.gain == 1.0f ? h : h * double{m.gain});
  };
  cal.hToMicrons[0] = gain(sx, jx);
  cal.hToMicrons[1] = gain(sy, jy);
  // Only 8 fraction bits here, in a 16-bit field: a quotient of 1.5 is stored as 384. The model
  // gain divides here, where it multiplied in hToMicrons.
  cal.micronsToB[0] = Trunc16(bx / m.gain * 256.0f);
  cal.micronsToB[1] = Trunc16(by / m.gain * 256.0f);
  // With sx / bx = 0.5 and jx = 0.5 this is 0.25 * 65536 = 16384, and -16384 for project 25, whose
  // signX is -1. A jx of 1 gives no coupling.
  cal.emCoupling[0] = Trunc(sx / bx * (1.0f - jx) * 65536.0f * m.signX);
  cal.emCoupling[1] = Trunc(sy / by * (1.0f - jy) * 65536.0f * m.signY);
  // Projects 24 and 25 take X from angle A and Y from angle B; project 23 swaps them.
  const float angleX = LoadFloat32(t, m.xFromAngleA ? torvi::kHallAngleA : torvi::kHallAngleB);
  const float angleY = LoadFloat32(t, m.xFromAngleA ? torvi::kHallAngleB : torvi::kHallAngleA);
  // At most one axis is turned: Y for project 23, X for project 24, none for project 25.
  cal.radiansFromXtoH[0] = m.turned == 1 ? RadiansTurned(angleX) : Radians(angleX);
  cal.radiansFromXtoH[1] = m.turned == 2 ? RadiansTurned(angleY) : Radians(angleY);
  cal.radiansFromXtoB[0] = Radians(LoadFloat32(t, torvi::kCoilAngleX));
  cal.radiansFromXtoB[1] = Radians(LoadFloat32(t, torvi::kCoilAngleY));
  // Comes last because the stops are computed from the gains and angles just written to `cal`.
  OisStops(cal, m, false);
}

// `cal` is both input and output, so its gains, angles and neutral positions must be final before
// the call.
void CNVMParserV2::OisStops(sOisCalData& cal, const sOisModel& m, bool quadratic) {
  StopsCompute(pTorviCalV2, m.stops, cal, quadratic);
}

// Fills the record in layers: values read straight from the block, then the re-calibrated fudge
// factor, then the project's model. A null record or a missing block goes to the first layout.
int CNVMParserV2::GetOISCalData(sOisCalData* cal) {
  if (pTorviCalV2.empty() || cal == nullptr) {
    return CNVMParserV1::GetOISCalData(cal);
  }
  const Block& t = pTorviCalV2;
  // Set with an OR, so the other flags the caller has in the record survive.
  cal->oisFlags |= kNewCalculation;
  cal->calFudgeFactor = LoadFloat16(t, torvi::kFudge);
  cal->hallOffsetTrim[0] = t.U8(torvi::kTrimX);
  cal->hallOffsetTrim[1] = t.U8(torvi::kTrimY);
  // This factor, or the one loaded above, lasts only for projects without a model; for 23 to 25
  // OisNeutralAndCouplings overwrites it.
  if ((pTorviReCalV2.U8(0) & recal::kFudgeValid) != 0) {
    cal->calFudgeFactor = LoadFloat16(pTorviReCalV2, recal::kFudge);
  }
  // Cleared first so that a reused record cannot keep the bit from an earlier call; projects 23
  // and 24 set it again below. The cast is needed because ~ promotes to int.
  cal->oisFlags &= static_cast<uint8_t>(~kModelComputed);
  // A project without a model is no error: its neutral positions, gains, angles and stops are left
  // as they were, and the call still returns 0.
  if (const sOisModel* model = OisModelOf(GetBuildInfoCameraProject())) {
    OisNeutralAndCouplings(*cal, *model, pTorviReCalV2, true);
    OisGainsAnglesStops(*cal, *model);
    cal->oisControllerVersion = model->controllerVersion;
    if (model->modelComputed) {
      cal->oisFlags |= kModelComputed;
    }
  }
  cal->focusActuatorId = static_cast<uint8_t>(GetBuildInfoActuator());
  return 0;
}

// Reads the camera module and the chart values back from `cal`, so those must be filled in before
// this is called.
float CNVMParserV2::VcmSag(const sApsCalData& cal) {
  if (cal.cameraModule != 26 || (cal.apsCalByte3 & kSagFromImage) != 0) {
    return BuildHasSag(GetBuildInfoCameraBuild()) ? LoadFloat16(image_, kSagOffset) : 0.0f;
  }
  // The least-squares line through the charts (the repeated slot 3 left out): twice the
  // distance from the bottom end stop to the fitted position at the middle code.
  float sx = 0, sxx = 0, sz = 0, sxz = 0;
  // The 4.0f in the return expression is the number of slots in this list; the two have to change
  // together.
  for (const int j : {0, 1, 2, 4}) {
    // Centring on code 1024 makes the intercept of the line the fitted position at that code, so
    // the slope is not needed.
    const float x = static_cast<float>(cal.chartDAC[j] - 1024);
    const float z = cal.chartZEstimate[j];
    sx += x;
    sxx += x * x;
    sz += z;
    sxz += x * z;
  }
  // Codes 824, 924, 1124 and 1224 with positions 8, 9, 11 and 12 give sx = 0, sxx = 100000, sz =
  // 40 and an intercept of 4000000 / 400000 = 10. With the bottom stop at 4 the sag is 2 * (10 -
  // 4) = 12.
  return 2.0f * ((sz * sxx - sx * sxz) / (4.0f * sxx - sx * sx) - cal.pAps_B_zPos);
}

// Turns the project into the group order. For projects other than 23 to 26 the coefficients in
// `cal` stay untouched.
void CNVMParserV2::InteractionGroups(Block c, uint32_t b1, uint32_t groups, uint32_t project,
                                     sApsCalData& cal) {
  const bool wideFirst = project == 23 || project == 25;
  if (wideFirst || project == 24 || project == 26) {
    InteractionGroupsOrdered(c, b1, groups, wideFirst, cal);
  }
}

// Reads b1 and b2 as neighbouring float24 values, then 24 coefficients in 72 bytes from `groups`.
// With GetAPSCalData's offset of 170 they fill bytes 170 to 241, right up to the float24 at 242.
void CNVMParserV2::InteractionGroupsOrdered(Block c, uint32_t b1, uint32_t groups, bool wideFirst,
                                            sApsCalData& cal) {
  cal.ois_inter_b1 = LoadFloat24(c, b1);
  cal.ois_inter_b2 = LoadFloat24(c, b1 + 3);
  // Groups A to D lie 18 bytes apart; the tele modules put C and D first.
  float* const targets[4] = {&cal.ois_inter_c0, &cal.ois_inter_c0_M, &cal.ois_inter_c0_Tele,
                             &cal.ois_inter_c0_M_Tele};
  for (uint32_t g = 0; g < 4; ++g) {
    // With the wide groups first the sources are 0, 1, 2, 3; otherwise 2, 3, 0, 1, so the wide
    // fields read from 36 bytes further on.
    const uint32_t source = wideFirst ? g : (g + 2) % 4;
    for (uint32_t i = 0; i < 6; ++i) {
      // Each target points at the first of six float members, so sApsCalData has to keep each set
      // of six adjacent and in this order.
      targets[g][i] = LoadFloat24(c, groups + 18 * source + 3 * i);
    }
  }
}

void CNVMParserV2::ApsFromDistortion(Block r, sApsCalData& cal) {
  cal.dynamicDistortionFactor_m = LoadFloat32(r, 393);
  cal.dynamicDistortionFactor_b = LoadFloat32(r, 397);
  // Stored with 16 fraction bits: a focal length of 4.0 becomes 262144.
  cal.EFL = Trunc(LoadFloat32(r, 6) * 65536.0f);
  cal.pflZEstimate = LoadFloat16(r, 349);
  for (uint32_t i = 0; i < kApsCharts; ++i) {
    cal.chartZEstimate[i] = LoadFloat16(r, kChartZ[i]);
    // The code is signed, so a stored 0xFFFF is read as -1.
    cal.chartDAC[i] = static_cast<int16_t>(r.U16(kChartDac[i]));
  }
}

void CNVMParserV2::ApsFromExtrinsic(uint32_t project, float coefficientScale, sApsCalData& cal) {
  // Other projects, or a block under 80 bytes, keep the values already taken from the common
  // block.
  if ((project != 24 && project != 26) || !pExtCal.Holds(0, kExtrinsicBytes)) {
    return;
  }
  // Four float24 distances at 20, 23, 26 and 29 replace the defaults that ApsFromCommon copies, so
  // this function has to run after it.
  for (uint32_t i = 0; i < 4; ++i) {
    cal.chartDistance[i] = LoadFloat24(pExtCal, 20 + 3 * i);
  }
  cal.aps_EFL_Model_T = LoadFloat16(pExtCal, 60);
  cal.EFL_Temp_Delta = cal.aps_EFL_Model_T;
  cal.EFL_Model_Temp_COE = LoadFloat24(pExtCal, 47) * coefficientScale;
}

// Builds the record in stages that rely on one another: head and registers, common block,
// distortion block, chart defaults, extrinsic overrides, and the sag last of the derived values. A
// missing common block or a null record goes to the first layout.
int CNVMParserV2::GetAPSCalData(sApsCalData* cal) {
  if (pAPSCommonCal.empty() || cal == nullptr) {
    return CNVMParserV1::GetAPSCalData(cal);
  }
  const Block& c = pAPSCommonCal;
  // Also stores the camera module in the record, which VcmSag tests near the end.
  const uint32_t project = ApsHead(c, *cal);
  LoadFloat24Fields(c, kCommonF24, *cal);
  LoadFloat24Fields(c, kSecondF24, *cal);
  cal->coilInitialRes_Delta = LoadFloat16(c, 126);
  cal->ApsInitialTemp_Delta = LoadFloat16(c, 124);
  cal->coilInitTemp_Delta = cal->ApsInitialTemp_Delta;
  InteractionGroups(c, 158, 170, project, *cal);
  cal->deltaCode1 = c.U16(130);
  cal->deltaCode2 = c.U16(132);
  cal->deltaTemp1 = LoadFloat16(c, 138);
  cal->deltaTemp2 = LoadFloat16(c, 140);
  cal->aps_EFL_Model_T = LoadFloat16(c, common::kEflModelTemp);
  // Provisional for projects 24 and 26: ApsFromExtrinsic overwrites both this and aps_EFL_Model_T
  // when the extrinsic block is present.
  cal->EFL_Temp_Delta = cal->aps_EFL_Model_T;
  cal->eflDeltaCode = c.U16(common::kEndstopAdcOffset);
  cal->endstop_MI_Delta = static_cast<int16_t>(c.U16(common::kEndstopMI));
  cal->endstop_APS_Delta_temp = LoadFloat16(c, 136);
  cal->Bottom_endStop_DAC = static_cast<int16_t>(c.U16(144));
  cal->afResFreq = LoadFloat16(c, common::kResonance);
  // Needs vcmHigherPrecision, which the kSecondF24 table has loaded above.
  cal->vcmSensitivityInverse = 1.0f / cal->vcmHigherPrecision;
  // Numbered apart from the stabilisation controller: project 24 has 9 here but 7 in its sOisModel
  // row, and project 25 has 4 here but 8 there. An unlisted project keeps the value already in the
  // record.
  switch (project) {
    case 23:
      cal->controllerVersion = 8;
      break;
    case 24:
      cal->controllerVersion = 9;
      break;
    case 25:
    case 26:
      cal->controllerVersion = 4;
      break;
    default:
      break;
  }
  // Without the distortion block the call still succeeds; EFL, the chart positions and the chart
  // codes keep what the caller's record held, and only the log tells.
  if (!pDistCalV2.empty()) {
    ApsFromDistortion(pDistCalV2, *cal);
  } else {
    vrm::CLogger::Print(
        "Some APS data not updated due to distortion calibration data not available.\n");
  }
  ApsFromCommon(c, *cal);
  // Follows ApsFromCommon so that measured chart distances win over the defaults. The scale of 1
  // takes the EFL temperature coefficient as stored.
  ApsFromExtrinsic(project, 1.0f, *cal);
  GetAFPeakLimits(&cal->infdPeak, &cal->mcupPeak);
  cal->apsControllerParam = LimitChartDistance(project);
  // Placed after ApsFromDistortion because the line fitted for project 26 uses chartDAC and
  // chartZEstimate.
  cal->vcmSagUm = VcmSag(*cal);
  // Read from the common block again and not copied from aps_EFL_Model_T, which the extrinsic
  // block may have replaced by now.
  cal->calTempA = LoadFloat16(c, common::kEflModelTemp);
  cal->calTempB = LoadFloat16(c, common::kCalTempB);
  cal->chartDistanceA = S16(c, common::kPflChartDistance);
  cal->chartDistanceB = S16(c, common::kChartDistance);
  return 0;
}

// Fills the identity fields, narrowed to a byte each, and returns the project at full width for
// the caller's own choices.
uint32_t CNVMParserV2::ApsHead(Block c, sApsCalData& cal) {
  cal.cameraVersion = static_cast<uint8_t>(GetBuildInfoProjectVersion());
  cal.cameraBuild = static_cast<uint8_t>(GetBuildInfoCameraBuild());
  const uint32_t project = GetBuildInfoCameraProject();
  cal.cameraModule = static_cast<uint8_t>(project);
  cal.integratorPlantCode = static_cast<uint8_t>(GetBuildInfoIntegratorPlantCode());
  cal.cameraConfig = static_cast<uint8_t>(GetBuildInfoConfigNumber());
  // Passes this layout's stabilisation block; when it is empty, projects 23 to 25 get no register
  // values at all, not even those held in the common block.
  ApsRegisters(c, pTorviCalV2, project, cal);
  cal.apsAuxShort = 0;
  cal.apsAuxWord = 0;
  cal.apsCalibrationOption = c.U8(common::kOption);
  return project;
}

void CNVMParserV2::ApsRegisters(Block c, Block torviCal, uint32_t project, sApsCalData& cal) {
  if (project == 26) {
    cal.apsCurrentBiasReg = c.U8(common::kCurrentBias);
    cal.afeGainReg = c.U16(common::kAfeGain);
    cal.afeOffsetRegC = c.U16(common::kAfeOffset);
    cal.afeOffsetReg = c.U16(common::kAfeOffset26);
  } else if ((project == 23 || project == 24 || project == 25) && !torviCal.empty()) {
    // BigEndian puts the first byte high: 0x12 0x34 is read as 0x1234.
    cal.oisBiasReg = static_cast<uint16_t>(torviCal.BigEndian(torvi::kBiasReg, 2));
    cal.apsCurrentBiasReg = static_cast<uint16_t>(c.BigEndian(common::kCurrentBias, 2));
    cal.afeGainReg = c.U16(common::kAfeGain);
    cal.afeOffsetReg = c.U16(common::kAfeOffset);
  }
}

void CNVMParserV2::ApsFromCommon(Block c, sApsCalData& cal) {
  cal.singleModulePFL = LoadFloat32(c, common::kSinglePfl);
  cal.PFL_chart_distance = S16(c, common::kPflChartDistance);
  cal.PFL_Temp_Delta = LoadFloat16(c, common::kPflTempDelta);
  // Kept with 8 fraction bits, so 1.5 is stored as 384.
  cal.pflAuxQ8 = Trunc(LoadFloat16(c, common::kFixedValue) * 256.0f);
  // Copies as many bytes as the default table has, so chartDistance must be at least that large
  // and hold the same element type.
  std::memcpy(cal.chartDistance, kChartDefaults, sizeof kChartDefaults);
}

}  // namespace irisk
