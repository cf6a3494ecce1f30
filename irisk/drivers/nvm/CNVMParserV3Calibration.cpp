// The third layout's stabilisation and focus-position-sensor calibrations: the second layout's
// rules with this layout's re-calibration block, the interaction coefficients, controller
// versions by focus actuator, and for project 24 a model extended by quadratic Hall and coil
// terms; the focus-sensor record from the longer common block.

#include "irisk/drivers/nvm/CNVMParserV3.h"
#include "irisk/drivers/nvm/calibration_floats.h"
#include "irisk/drivers/nvm/whole_image_aps.h"
#include "irisk/drivers/nvm/whole_image_ois.h"
#include "irisk/records/aps_calibration.h"
#include "vrm/log/CLogger.h"

namespace irisk {
namespace {

using namespace whole_image;

// The re-calibration block's extended model, float24 values.
namespace extended {
// Fills the caller's stabilisation and focus-sensor records from the third layout's blocks, or
// passes the call to the second layout when the main block is empty or the record is null. For
// stabilisation, the fudge factor is settled first, since the steps after it divide or multiply by
// it; project 24 then takes its own model and the other known projects share the common one. For
// the focus sensor, the common block is read first, the distortion and extrinsic blocks add to it,
// and the colour block's values come last because the sag is computed from the record filled so
// far.
constexpr uint32_t kCoilAngleX = 12;
constexpr uint32_t kCoilX = 15;
constexpr uint32_t kCoilAngleY = 18;
constexpr uint32_t kCoilY = 21;
// A pair is two float24 values, the quadratic one 3 bytes after the linear one: 24 and 27 here,
// with the next pair starting at 30.
constexpr uint32_t kCoil2QuadX = 24;  // linear, quadratic
constexpr uint32_t kCoil1QuadY = 30;
constexpr uint32_t kHallAngleA = 36;
constexpr uint32_t kHallSensitivityA = 39;
constexpr uint32_t kHallAngleB = 42;
constexpr uint32_t kHallSensitivityB = 45;
constexpr uint32_t kHall1QuadX = 48;
constexpr uint32_t kHall0QuadY = 54;
}  // namespace extended

constexpr float kFudgePlant2 = 0.87f;
constexpr uint8_t kBuildExtended = 0x42;

int32_t ControllerVersion(uint32_t actuator, int32_t first, int32_t second, int32_t other) {
  return actuator == 1 ? first : actuator == 2 ? second : other;
}

}  // namespace

int CNVMParserV3::GetOISCalData(sOisCalData* cal) {
  if (pTorviCalV2.empty() || cal == nullptr) {
    return CNVMParserV2::GetOISCalData(cal);
  }
  const Block& t = pTorviCalV2;
  cal->oisFlags |= kNewCalculation;
  cal->calFudgeFactor = LoadFloat16(t, torvi::kFudge);
  cal->hallOffsetTrim[0] = t.U8(torvi::kTrimX);
  cal->hallOffsetTrim[1] = t.U8(torvi::kTrimY);
  // A re-calibrated factor replaces the factory one, but only when the block flags it as valid.
  if ((pTorviReCalV3.U8(0) & recal::kFudgeValid) != 0) {
    cal->calFudgeFactor = LoadFloat16(pTorviReCalV3, recal::kFudge);
  }
  const uint32_t actuator = GetBuildInfoActuator();
  cal->focusActuatorId = static_cast<uint8_t>(actuator);
  // Cleared up front so that a reused record does not keep the flag from an earlier call; the
  // branches for projects 23 and 24 set it again.
  cal->oisFlags &= static_cast<uint8_t>(~kModelComputed);
  InteractionSet(*cal, t, torvi::kInteraction);
  const uint32_t project = GetBuildInfoCameraProject();
  const sOisModel* model = OisModelOf(project);
  // A project without a model still gets its fudge factor, trims and interaction coefficients, and
  // the call reports success.
  if (model == nullptr) {
    return 0;
  }
  if (project == 24) {
    if (GetBuildInfoIntegratorPlantCode() == 2) {
      // Wins over both the factory and the re-calibrated factor, and has to be set before the
      // model below reads it.
      cal->calFudgeFactor = kFudgePlant2;
    }
    OisNeutralAndCouplings(*cal, *model, pTorviReCalV3, false);
    OisTeleModel(*cal);
    OisStops(*cal, *model, true);
    // Actuator 1 gives 19, actuator 2 gives 17, and any other gives 16.
    cal->oisControllerVersion = ControllerVersion(actuator, 19, 17, 16);
    cal->oisFlags |= kModelComputed;
    return 0;
  }
  OisNeutralAndCouplings(*cal, *model, pTorviReCalV3, false);
  OisGainsAnglesStops(*cal, *model);
  if (project == 23) {
    cal->oisControllerVersion = ControllerVersion(actuator, 15, 12, 11);
    cal->oisFlags |= kModelComputed;
  } else {
    cal->oisControllerVersion = ControllerVersion(actuator, 10, 9, 9);
  }
  return 0;
}

void CNVMParserV3::OisTeleModel(sOisCalData& cal) {
  const Block& t = pTorviCalV2;
  const Block& g = pTorviReCalV3;
  const float f = cal.calFudgeFactor;
  // The extended terms need three things together: a re-calibration block, its neutral-valid bit,
  // and 0x42 in byte 5 of the build info. If one is missing, the factory values are used.
  const bool extendedModel = !g.empty() && (g.U8(0) & recal::kNeutralValid) != 0 &&
                             !pBuildInfoV2.empty() && pBuildInfoV2.U8(5) == kBuildExtended;
  const float jx = LoadFloat16(t, torvi::kRatioXX);
  const float jy = LoadFloat16(t, torvi::kRatioYY);
  float bx;
  float by;
  if (extendedModel) {
    const auto g24 = [&](uint32_t offset) { return LoadFloat24(g, offset); };
    bx = g24(extended::kCoilX) / f;
    by = g24(extended::kCoilY) / f;
    // The linear coil values are divided by the fudge factor, but the quadratic pairs are
    // multiplied by it. The 256 gives them 8 fractional bits.
    cal.zulp_B1_quad_y[0] = g24(extended::kCoil1QuadY) * f * 256.0f;
    cal.zulp_B1_quad_y[1] = g24(extended::kCoil1QuadY + 3) * f * 256.0f;
    cal.zulp_B2_quad_x[0] = g24(extended::kCoil2QuadX) * f * 256.0f;
    cal.zulp_B2_quad_x[1] = g24(extended::kCoil2QuadX + 3) * f * 256.0f;
    cal.radiansFromXtoB[0] = Radians(g24(extended::kCoilAngleX));
    cal.radiansFromXtoB[1] = Radians(g24(extended::kCoilAngleY));
    // The reciprocal of the scaled sensitivity with 16 fractional bits: a ratio of 1, a
    // sensitivity of 2 and a fudge factor of 1 give 65536 / 2 = 32768.
    cal.hToMicrons[0] = Trunc(65536.0f / (jx * (g24(extended::kHallSensitivityA) / f)));
    cal.hToMicrons[1] = Trunc(65536.0f / (jy * (g24(extended::kHallSensitivityB) / f)));
    // The Hall 0 pair changes sign and is divided by jx; the Hall 1 pair keeps its sign and is
    // divided by jy.
    cal.zulp_H0_quad_y[0] = -g24(extended::kHall0QuadY) * f * 256.0f / jx;
    cal.zulp_H0_quad_y[1] = -g24(extended::kHall0QuadY + 3) * f * 256.0f / jx;
    cal.zulp_H1_quad_x[0] = g24(extended::kHall1QuadX) * f * 256.0f / jy;
    cal.zulp_H1_quad_x[1] = g24(extended::kHall1QuadX + 3) * f * 256.0f / jy;
    cal.radiansFromXtoH[0] = RadiansTurned(g24(extended::kHallAngleA));
    cal.radiansFromXtoH[1] = Radians(g24(extended::kHallAngleB));
  } else {
    bx = LoadFloat16(t, torvi::kCoilX) / f;
    by = LoadFloat16(t, torvi::kCoilY) / f;
    // Here the division is done in double, unlike in the branch above. The result is truncated, so
    // a change of precision or order can move it by one.
    cal.hToMicrons[0] = Trunc(65536.0 / double{LoadFloat16(t, torvi::kSensitivityA) / f * jx});
    cal.hToMicrons[1] = Trunc(65536.0 / double{LoadFloat16(t, torvi::kSensitivityB) / f * jy});
    cal.radiansFromXtoB[0] = Radians(LoadFloat32(t, torvi::kCoilAngleX));
    cal.radiansFromXtoB[1] = Radians(LoadFloat32(t, torvi::kCoilAngleY));
    cal.radiansFromXtoH[0] = RadiansTurned(LoadFloat32(t, torvi::kHallAngleA));
    cal.radiansFromXtoH[1] = Radians(LoadFloat32(t, torvi::kHallAngleB));
    // The factory values have no quadratic terms, so the pairs are zeroed rather than left with
    // what the record held before.
    for (float* q :
         {cal.zulp_H0_quad_y, cal.zulp_H1_quad_x, cal.zulp_B1_quad_y, cal.zulp_B2_quad_x}) {
      q[0] = 0.0f;
      q[1] = 0.0f;
    }
  }
  // Stored with 8 fractional bits: a coil value of 1.0 and a fudge factor of 0.8 give bx = 1.25,
  // stored as 320.
  cal.micronsToB[0] = Trunc16(bx * 256.0f);
  cal.micronsToB[1] = Trunc16(by * 256.0f);
  // The factory sensitivity is used with either model. With sensitivity 2, fudge factor 1, bx 1.25
  // and jx 0.75 this is 2 / 1.25 * 0.25 = 0.4, stored as 26214; a ratio of 1 gives no coupling.
  cal.emCoupling[0] = Trunc(LoadFloat16(t, torvi::kSensitivityA) / f / bx * (1.0f - jx) * 65536.0f);
  cal.emCoupling[1] = Trunc(LoadFloat16(t, torvi::kSensitivityB) / f / by * (1.0f - jy) * 65536.0f);
}

int CNVMParserV3::GetAPSCalData(sApsCalData* cal) {
  if (pAPSCommonCalV3.empty() || cal == nullptr) {
    return CNVMParserV2::GetAPSCalData(cal);
  }
  const Block& c = pAPSCommonCalV3;
  const uint32_t project = ApsHead(c, *cal);
  LoadFloat24Fields(c, kCommonF24, *cal);
  LoadFloat24Fields(c, kMovedF24, *cal);
  cal->vcmHigherPrecision = LoadFloat24(c, 280);
  cal->vcmSensitivity = cal->vcmHigherPrecision;
  cal->coilInitialRes_Delta = LoadFloat16(c, 126);
  cal->ApsInitialTemp_Delta = LoadFloat16(c, 124);
  cal->coilInitTemp_Delta = cal->ApsInitialTemp_Delta;
  InteractionGroups(c, 184, 196, project, *cal);
  cal->deltaCode1 = c.U16(134);
  cal->deltaCode2 = c.U16(136);
  cal->deltaTemp1 = LoadFloat16(c, 146);
  cal->deltaTemp2 = LoadFloat16(c, 148);
  cal->aps_EFL_Model_T = LoadFloat16(c, 24);
  cal->EFL_Temp_Delta = cal->aps_EFL_Model_T;
  cal->eflDeltaCode = c.U16(26);
  cal->endstop_MI_Delta = static_cast<int16_t>(c.U16(128));
  cal->endstop_APS_Delta_temp = LoadFloat16(c, 144);
  cal->Bottom_endStop_DAC = static_cast<int16_t>(c.U16(152));
  cal->afResFreq = LoadFloat16(c, 50);
  // Needs vcmHigherPrecision, which is loaded above; this revision's inverse is computed, whereas
  // the fourth layout reads one from its block.
  cal->vcmSensitivityInverse = 1.0f / cal->vcmHigherPrecision;
  // The cast to int16_t keeps the sign before scaling: 0xFFFD is -3 and becomes -768.
  cal->linear_zLaser_BottomLin = static_cast<int16_t>(c.U16(162)) * 256;
  cal->linear_zLaser_TopLin = static_cast<int16_t>(c.U16(164)) * 256;
  cal->afResFreqQ = LoadFloat16(c, 52);
  if (project >= 23 && project <= 26) {
    // Projects 23 to 26 map to controllers 8 to 11; for other projects the field is not set here.
    cal->controllerVersion = static_cast<int32_t>(project) - 23 + 8;
  }
  if (!pDistCalV5.empty()) {
    ApsFromDistortion(pDistCalV5, *cal);
    cal->apsOpticalOffset = LoadFloat32(pDistCalV5, 401);
  } else {
    vrm::CLogger::Print(
        "Some APS data not updated due to distortion calibration data not available.\n");
  }
  ApsFromCommon(c, *cal);
  ApsFromExtrinsic(project, 1000.0f, *cal);
  GetAFPeakLimits(&cal->infdPeak, &cal->mcupPeak);
  cal->apsControllerParam = LimitChartDistance(project);
  // A virtual call, so a later layout can use its own colour block with this common block. It
  // comes last because the sag is worked out from fields loaded above.
  GetAPSCalFromColorAFCal(cal);
  return 0;
}

int CNVMParserV3::GetAPSCalFromColorAFCal(sApsCalData* cal) {
  if (cal == nullptr) {
    return 1;
  }
  cal->vcmSagUm = VcmSag(*cal);
  const bool colour = !pColorAFCalV2.empty();
  // Signed 8.8 fixed point: 0x1980 is 25.5, and 0xFF80 is -0.5 thanks to the cast. Without a
  // colour block the temperature is set to 0.
  cal->calTempA = colour ? Fixed8_8ToFloat32(static_cast<int16_t>(pColorAFCalV2.U16(32))) : 0.0f;
  cal->calTempB = colour ? Fixed8_8ToFloat32(static_cast<int16_t>(pColorAFCalV2.U16(34))) : 0.0f;
  // Without the common block of this layout the two distances keep their earlier values.
  if (!pAPSCommonCalV3.empty()) {
    cal->chartDistanceA = S16(pAPSCommonCalV3, 18);
    cal->chartDistanceB = S16(pAPSCommonCalV3, 34);
  }
  return 0;
}

}  // namespace irisk
