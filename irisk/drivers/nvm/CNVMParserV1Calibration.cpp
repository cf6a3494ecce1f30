// The first layout's stabilisation and focus-position-sensor calibrations. Only projects 23 and
// 24 get the full stabilisation model and the per-camera focus-sensor values; every module gets
// the flags, the fudge factor, the Hall trims, the resonance and what the distortion block adds.

#include <cstring>

#include "irisk/drivers/nvm/CNVMParserV1.h"
#include "irisk/drivers/nvm/calibration_floats.h"
#include "irisk/drivers/nvm/whole_image_aps.h"
#include "irisk/drivers/nvm/whole_image_ois.h"
#include "irisk/records/aps_calibration.h"
#include "vrm/log/CLogger.h"

namespace irisk {
namespace {

using namespace whole_image;

// The stabilisation block.

// The re-calibration block.

constexpr float kGain = 1.22f;
// The build and the plant code below must both match for the factory neutral positions to be used
// in spite of valid re-calibrated ones.
constexpr uint8_t kBuildFactoryNeutral = 0x50;
constexpr uint32_t kPlantFactoryNeutral = 2;

// Per project: Hall sensitivities and couplings (offsets of float16), signs of the couplings,
// which Hall angle is turned by half a turn, and the hard-stop rows.
struct sOisProject {
  uint32_t project;
  uint8_t sx, jx, sy, jy;
  int8_t signX, signY;
  bool turnedX;  // the X Hall axis is the one turned (else the Y axis)
  int32_t controllerVersion;
  sStopRow stops[4];
};
// GetOISCalData searches this table by project. The two modules have X and Y the other way round
// in places: 23 reads its X sensitivity at 30 and its Y at 28, 24 the reverse, and the coupling
// signs are opposite too.
constexpr sOisProject kOisProjects[] = {
    {23,
     30,
     52,
     28,
     50,
     +1,
     -1,
     false,
     7,
     {{kStopPX, 60, -1, +1, 62, +1, +1},
      {kStopPY, 68, -1, +1, 70, +1, -1},
      {kStopNX, 64, -1, -1, 66, +1, -1},
      {kStopNY, 72, -1, -1, 74, +1, +1}}},
    {24,
     28,
     48,
     30,
     54,
     -1,
     +1,
     true,
     8,
     {{kStopPX, 62, +1, +1, 60, -1, +1},
      {kStopPY, 68, +1, -1, 70, -1, -1},
      {kStopNX, 66, +1, -1, 64, -1, -1},
      {kStopNY, 74, +1, +1, 72, -1, +1}}},
};

// The focus-sensor block: float24 fields by project (24, then 23).
struct sApsF24 {
  float sApsCalData::*field;
  uint16_t tele, wide;
};
// A float24 takes three bytes, hence neighbours such as 105 and 108. The last two rows read the
// same bytes, so both fields get the same value.
constexpr sApsF24 kApsF24[] = {
    {&sApsCalData::Cross_AF_emCoupling_C0, 105, 105},
    {&sApsCalData::Cross_AF_emCoupling_C1, 108, 108},
    {&sApsCalData::APS_Lin_C0, 56, 258},
    {&sApsCalData::APS_Lin_C1, 59, 261},
    {&sApsCalData::alpha_Delta, 90, 84},
    {&sApsCalData::beta_Delta, 93, 87},
    {&sApsCalData::rho_Delta, 102, 96},
    {&sApsCalData::APS_Delta_C0, 44, 44},
    {&sApsCalData::APS_Delta_C1, 47, 47},
    {&sApsCalData::APS_Delta_C2, 50, 50},
    {&sApsCalData::APS_Delta_A1, 96, 90},
    {&sApsCalData::APS_Delta_A2, 99, 93},
    {&sApsCalData::aps_vcm_c0_mAum, 237, 231},
    {&sApsCalData::aps_vcm_c1_mAum, 240, 234},
    {&sApsCalData::aps_vcm_c2_mAum, 243, 237},
    {&sApsCalData::aps_vcm_c3_mAum, 246, 240},
    {&sApsCalData::Bz_emCoupling_p_Delta, 153, 147},
    {&sApsCalData::Bz_emCoupling_n_Delta, 156, 150},
    {&sApsCalData::ois_inter_b1, 159, 153},
    {&sApsCalData::ois_inter_b2, 162, 156},
    {&sApsCalData::deltaTemp1, 129, 123},  // the linear range's bottom position
    {&sApsCalData::deltaTemp2, 132, 126},
    {&sApsCalData::vcmHigherPrecision, 249, 243},
    {&sApsCalData::vcmSensitivity, 249, 243},
};
// The four interaction groups of six float24 values.
constexpr uint16_t kInterTele[4] = {165, 183, 201, 219};
// Six values of three bytes make 18, so the groups lie end to end: 159, 177, 195, 213, ending at
// 231, where the wide block's aps_vcm_c0_mAum starts. The tele groups lie 6 bytes later.
constexpr uint16_t kInterWide[4] = {159, 177, 195, 213};

void InteractionGroups(base::ByteView block, const uint16_t (&first)[4], sApsCalData& cal) {
  // Each pointer names the first of six floats that are then written by index, so the record must
  // keep the six of a group next to one another.
  float* const groups[4] = {&cal.ois_inter_c0, &cal.ois_inter_c0_M, &cal.ois_inter_c0_Tele,
                            &cal.ois_inter_c0_M_Tele};
  for (int g = 0; g < 4; ++g) {
    for (uint32_t i = 0; i < 6; ++i) {
      groups[g][i] = LoadFloat24(block, first[g] + 3 * i);
    }
  }
}

constexpr float kChartDistances[kApsCharts] = {400.0f, 700.0f, 1000.0f, 1500.0f, 2000.0f};

}  // namespace

int CNVMParserV1::GetOISCalData(sOisCalData* cal) {
  if (cal == nullptr || pTorviCal.empty()) {
    return 1;
  }
  const Block& t = pTorviCal;
  const uint8_t recalFlags = pTorviReCal.U8(0);
  // The computed flag is cleared first and set again only at the end of a matching project's
  // branch. Since the method returns 0 for other projects too, this flag is what tells a caller
  // whether the model was filled in.
  cal->oisFlags = static_cast<uint8_t>((cal->oisFlags | kNewCalculation) & ~kModelComputed);
  cal->calFudgeFactor = LoadFloat16(t, torvi::kFudge);
  cal->hallOffsetTrim[0] = t.U8(torvi::kTrimX);
  cal->hallOffsetTrim[1] = t.U8(torvi::kTrimY);
  if ((recalFlags & recal::kFudgeValid) != 0) {
    cal->calFudgeFactor = LoadFloat16(pTorviReCal, recal::kFudge);
  }
  // The gains divide by the fudge factor as the blocks give it, even where the record then
  // reports 1.0 for factory neutral positions.
  const float f = cal->calFudgeFactor;
  const uint32_t project = GetBuildInfoCameraProject();
  for (const sOisProject& p : kOisProjects) {
    if (p.project != project) {
      continue;
    }
    // The factory positions are used when the re-calibration block does not mark its own as valid,
    // or for the one plant and build that always use them.
    const bool factory = (recalFlags & recal::kNeutralValid) == 0 ||
                         (GetBuildInfoIntegratorPlantCode() == kPlantFactoryNeutral &&
                          GetBuildInfoCameraBuild() == kBuildFactoryNeutral);
    float neutralP;
    float neutralQ;
    if (factory) {
      cal->calFudgeFactor = 1.0f;
      neutralP = LoadFloat16(t, torvi::kNeutralB);
      neutralQ = LoadFloat16(t, torvi::kNeutralA);
    } else {
      neutralP = LoadFloat16(pTorviReCal, recal::kNeutralB);
      neutralQ = LoadFloat16(pTorviReCal, recal::kNeutralA);
    }
    // The positions become fixed point with 8 fraction bits, and Q changes sign: 1.5 gives 384 as
    // P but -384 as Q. Project 23 puts P on the X axis, project 24 puts Q there.
    const int32_t p256 = Trunc(neutralP * 256.0f);
    const int32_t q256 = Trunc(neutralQ * -256.0f);
    cal->neutralHallPosition[0] = project == 23 ? p256 : q256;
    cal->neutralHallPosition[1] = project == 23 ? q256 : p256;

    const float bx = LoadFloat16(t, torvi::kCoilX) / f;
    const float by = LoadFloat16(t, torvi::kCoilY) / f;
    const float sx = LoadFloat16(t, p.sx) / f;
    const float sy = LoadFloat16(t, p.sy) / f;
    const float jx = LoadFloat16(t, p.jx);
    const float jy = LoadFloat16(t, p.jy);
    // This is the inverse of sensitivity times coupling, with 16 fraction bits: a product of 2
    // gives 65536 / 2 * 1.22, about 39977.
    cal->hToMicrons[0] = Trunc(65536.0 / double{sx * jx} * double{kGain});
    cal->hToMicrons[1] = Trunc(65536.0 / double{sy * jy} * double{kGain});
    cal->micronsToB[0] = Trunc16(bx / kGain * 256.0f);
    cal->micronsToB[1] = Trunc16(by / kGain * 256.0f);
    // The fudge factor cancels out here, since sx and bx were both divided by it. With sx / bx at
    // 0.5 and jx at 0.75 the result is 0.5 * 0.25 * 65536 = 8192 for project 23, and -8192 for
    // project 24.
    cal->emCoupling[0] = Trunc(sx / bx * (1.0f - jx) * 65536.0f * p.signX);
    cal->emCoupling[1] = Trunc(sy / by * (1.0f - jy) * 65536.0f * p.signY);

    const float angleA = LoadFloat32(t, torvi::kHallAngleA);
    const float angleB = LoadFloat32(t, torvi::kHallAngleB);
    // Angle A is the turned one for both projects; the row only decides whether it belongs to X
    // (24) or to Y (23).
    cal->radiansFromXtoH[0] = p.turnedX ? RadiansTurned(angleA) : Radians(angleB);
    cal->radiansFromXtoH[1] = p.turnedX ? Radians(angleB) : RadiansTurned(angleA);
    cal->radiansFromXtoB[0] = Radians(LoadFloat32(t, torvi::kCoilAngleX));
    cal->radiansFromXtoB[1] = Radians(LoadFloat32(t, torvi::kCoilAngleY));
    StopsCompute(t, p.stops, *cal, false);
    cal->oisControllerVersion = p.controllerVersion;
    cal->oisFlags |= kModelComputed;
  }
  cal->focusActuatorId = static_cast<uint8_t>(GetBuildInfoActuator());
  return 0;
}

int CNVMParserV1::GetAPSCalData(sApsCalData* cal) {
  // Testing the wide block is enough, because LocateSections makes the tele block the same one.
  if (cal == nullptr || pAPSWideCal.empty()) {
    return 1;
  }
  cal->cameraVersion = static_cast<uint8_t>(GetBuildInfoProjectVersion());
  cal->cameraBuild = static_cast<uint8_t>(GetBuildInfoCameraBuild());
  const uint32_t project = GetBuildInfoCameraProject();
  cal->cameraModule = static_cast<uint8_t>(project);
  cal->integratorPlantCode = static_cast<uint8_t>(GetBuildInfoIntegratorPlantCode());
  cal->apsAuxShort = 0;
  cal->apsAuxWord = 0;
  if (project == 23 || project == 24) {
    const bool tele = project == 24;
    const Block& a = tele ? pAPSTeleCal : pAPSWideCal;
    // This register and the gain register at 20 are stored most significant byte first.
    cal->apsCurrentBiasReg = static_cast<uint16_t>(a.BigEndian(14, 2));
    cal->afeOffsetReg = a.U16(18);
    if (tele) {
      cal->afeOffsetRegC = a.U16(16);
    }
    cal->afeGainReg = static_cast<uint16_t>(a.BigEndian(20, 2));
    // Without a stabilisation block the bias register keeps whatever the caller's record held.
    if (!pTorviCal.empty()) {
      cal->oisBiasReg = static_cast<uint16_t>(pTorviCal.BigEndian(torvi::kBiasReg, 2));
    }
    cal->apsCalibrationOption = a.U8(12);
    for (const sApsF24& field : kApsF24) {
      cal->*field.field = LoadFloat24(a, tele ? field.tele : field.wide);
    }
    InteractionGroups(a, tele ? kInterTele : kInterWide, *cal);
    // In the tele block bytes 56 to 61 hold the two APS_Lin values, which the wide block keeps at
    // 258 and 261, so the fields from 56 on start at 62.
    const uint32_t shift = tele ? 6 : 0;  // the tele block's fields lie 6 bytes later
    // These are signed values in 1/256ths: 6528 gives 25.5 and -128 gives -0.5.
    cal->coilInitialRes_Delta = S16(a, 56 + shift) / 256.0f;
    cal->ApsInitialTemp_Delta = S16(a, 58 + shift) / 256.0f;
    if (!tele) {
      cal->coilInitTemp_Delta = cal->ApsInitialTemp_Delta;
    }
    cal->deltaCode1 = a.U16(111 + shift);
    cal->deltaCode2 = a.U16(113 + shift);
    // The same two bytes as deltaCode1, read as signed: 0xFFF0 is 65520 there and -16 here.
    cal->endstop_MI_Delta = static_cast<int16_t>(a.U16(111 + shift));
    cal->aps_EFL_Model_T = S16(a, 33);
    cal->EFL_Temp_Delta = S16(a, 33) / 256.0f;
    cal->eflDeltaCode = a.U16(26);
    cal->endstop_coil_res = static_cast<int16_t>(a.U16(tele ? 123 : 117));
    cal->Bottom_endStop_DAC = static_cast<int16_t>(a.U16(tele ? 252 : 246));
    cal->endstop_APS_Delta_temp = S16(a, 119 + shift) / 256.0f;
    // This must come after the table loop, which loads vcmHigherPrecision.
    cal->vcmSensitivityInverse = 1.0f / cal->vcmHigherPrecision;
    cal->controllerVersion = tele ? 9 : 8;
  }
  cal->afResFreq = S16(pAPSWideCal, 22);
  if (!pDistCal.empty()) {
    const Block& d = pDistCal;
    // The fields read here end at byte 416 (413 plus four bytes), the last that the distortion
    // block must have, so its presence covers them all.
    cal->singleModulePFL = LoadFloat32(d, 327);
    cal->dynamicDistortionFactor_m = LoadFloat32(d, 409);
    cal->dynamicDistortionFactor_b = LoadFloat32(d, 413);
    // The focal length is stored with 16 fraction bits: 4.0 becomes 262144.
    cal->EFL = Trunc(LoadFloat32(d, 6) * 65536.0f);
    // Byte 385 is also entry 2 of the loop below (379 + 3 * 2), the estimate that pairs with the
    // 1000 mm chart.
    cal->pflZEstimate = LoadFloat24(d, 385);
    cal->PFL_Temp_Delta = LoadFloat24(d, 400);
    for (uint32_t i = 0; i < kApsCharts; ++i) {
      cal->chartZEstimate[i] = LoadFloat24(d, 379 + 3 * i);
    }
  } else {
    vrm::CLogger::Print(
        "Some APS data not updated due to distortion calibration data not available.\n");
  }
  std::memcpy(cal->chartDistance, kChartDistances, sizeof kChartDistances);
  // The result is not used: a project without peak limits gets zeros, and without a colour block
  // the two fields keep their earlier values.
  GetAFPeakLimits(&cal->infdPeak, &cal->mcupPeak);
  cal->apsControllerParam = LimitChartDistance(project);
  return 0;
}

float CNVMParserV1::LimitChartDistance(uint32_t project) {
  switch (project) {
    case 23:
    case 25:
      return 100.0f;
    case 24:
    case 26:
      return 400.0f;
    default:
      return 0.0f;
  }
}

}  // namespace irisk
