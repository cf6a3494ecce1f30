// The focus-position-sensor record of the fourth to seventh layouts, from a common block of
// revision 6, 7 or 17, with what the distortion, extrinsic and colour blocks add, and the sag
// fit through the focus charts.

#include <cstring>

#include "irisk/drivers/nvm/CNVMParserV4.h"
#include "irisk/drivers/nvm/calibration_floats.h"
#include "irisk/drivers/nvm/whole_image_aps.h"
#include "irisk/drivers/nvm/whole_image_ois.h"
#include "irisk/records/aps_calibration.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

using namespace whole_image;

// Builds the focus-sensor record of the later layouts in two steps. ApsModel() fills it from the
// common block, adds values from the distortion and extrinsic blocks, and takes a rule set that
// decides which projects get which treatment. GetAPSCalFromColorAFCal() then adds the sag, which
// needs the chart positions and end-stop position already in the record, so the order cannot be
// turned round. Each GetAPSCalData() looks for its own common block and otherwise passes the call
// to an older layout, while the virtual sag step still picks the newest colour block present.
constexpr sFloatField kF16Fields[] = {
    {&sApsCalData::ApsInitialTemp_Delta, 124},
    {&sApsCalData::coilInitTemp_Delta, 124},
    {&sApsCalData::coilInitialRes_Delta, 126},
    {&sApsCalData::aps_EFL_Model_T, 24},
    {&sApsCalData::EFL_Temp_Delta, 24},
    {&sApsCalData::calTempA, 24},
    {&sApsCalData::calTempB, 40},
    {&sApsCalData::afResFreq, 50},
    {&sApsCalData::afResFreqQ, 52},
    {&sApsCalData::pAps_B_zPos, 103},
    {&sApsCalData::endstop_APS_Delta_temp, 144},
    {&sApsCalData::deltaTemp1, 146},
    {&sApsCalData::deltaTemp2, 148},
    {&sApsCalData::deltaTemp3, 150},
    {&sApsCalData::aps_bottomEndStop_zPos, 160},
    {&sApsCalData::aps_topEndStop_zPos, 166},
};
// Pairs a record member with its byte offset, so that one loop can load all the signed 16-bit
// fields.
struct sS16Field {
  int16_t sApsCalData::*field;
  uint16_t offset;
};
constexpr sS16Field kS16Fields[] = {
    {&sApsCalData::endstop_MI_Delta, 128},     {&sApsCalData::Bottom_endStop_DAC, 152},
    {&sApsCalData::Top_endStop_DAC, 158},      {&sApsCalData::linear_Bottom_Delta_DAC, 154},
    {&sApsCalData::linear_Top_Delta_DAC, 156},
};

// The fixed image bytes that two modules keep their actuator conversion in.
constexpr uint32_t kFixedUmmA = 1224;
// Four float24 values of 3 bytes come first, 1224 + 12 = 1236; this one ends at 1239, which makes
// the 15 bytes checked before reading.
constexpr uint32_t kFixedSensitivity = 1236;
constexpr uint32_t kFixedBytes = 15;
constexpr uint8_t kKeepSensitivityOrder = 1u << 7;  // of byte 3

// The reference focus positions of the dynamic-distortion fit, by lens vendor.
struct sLensReference {
  // Positions are held in double because the fit works on their small difference.
  uint32_t lens;
  double zA, zB;
};
constexpr sLensReference kLensReferences[] = {
    {1, 3.997579049624117, 4.215901047267466},
    {2, 4.020398596793892, 4.2377140074165105},
};
constexpr uint32_t kZEstA = 46;
constexpr uint32_t kZEstB = 30;

bool AnyOf(uint32_t value, std::initializer_list<uint32_t> values) {
  for (const uint32_t v : values) {
    if (v == value) {
      return true;
    }
  }
  return false;
}

}  // namespace

// The rule set, not the block's own revision byte, selects the behaviour, so a caller has to pass
// the rules that belong to the common block. Fields that no branch covers keep what the caller's
// record held, which matters when a record is reused.
void CNVMParserV4::ApsModel(sApsCalData& cal, Block c, Block torvi, eApsRules rules) {
  const bool fourth = rules == eApsRules::kFourth;
  cal.cameraVersion = static_cast<uint8_t>(GetBuildInfoProjectVersion());
  cal.cameraBuild = static_cast<uint8_t>(GetBuildInfoCameraBuild());
  const uint32_t project = GetBuildInfoCameraProject();
  cal.cameraModule = static_cast<uint8_t>(project);
  cal.integratorPlantCode = static_cast<uint8_t>(GetBuildInfoIntegratorPlantCode());
  cal.cameraConfig = static_cast<uint8_t>(GetBuildInfoConfigNumber());
  cal.apsCalByte3 = c.U8(3);

  // Register values.
  const bool ownRegisters =
      fourth ? AnyOf(project, {23, 35, 24, 25}) : AnyOf(project, {23, 24, 25, 36});
  if (project == 26) {
    ApsRegisters(c, torvi, project, cal);
  } else if (ownRegisters && !torvi.empty()) {
    cal.apsCurrentBiasReg = static_cast<uint16_t>(c.BigEndian(10, 2));
    cal.afeGainReg = c.U16(16);
    cal.afeOffsetReg = c.U16(14);
    cal.oisBiasReg = static_cast<uint16_t>(torvi.BigEndian(2, 2));
  }
  cal.apsAuxShort = 0;
  cal.apsAuxWord = 0;
  cal.apsCalibrationOption = c.U8(2);
  LoadFloat24Fields(c, kCommonF24, cal);
  LoadFloat24Fields(c, kMovedF24, cal);

  // The actuator's conversion between position and current, and its sensitivity.
  const uint32_t buildV2 = pBuildInfoV2.empty() ? 0 : pBuildInfoV2.U8(5);
  bool fixed;
  switch (rules) {
    case eApsRules::kFourth:
      fixed = (project == 25 && buildV2 == 48) || (project == 35 && buildV2 == 80);
      break;
    case eApsRules::kSixth:
      fixed = project == 25 && buildV2 == 48;
      break;
    default:
      // These rules test the build and version already stored in the record above, not byte 5 of
      // the build info.
      fixed = project == 25 && cal.cameraBuild == 48 &&
              (cal.cameraVersion == 14 || cal.cameraVersion == 15);
      break;
  }
  float* const ummA[4] = {&cal.aps_vcm_c0_ummA, &cal.aps_vcm_c1_ummA, &cal.aps_vcm_c2_ummA,
                          &cal.aps_vcm_c3_ummA};
  if (fixed) {
    // Outside any block: what the image does not hold is left as it was.
    if (image_.Holds(kFixedUmmA, kFixedBytes)) {
      for (uint32_t i = 0; i < 4; ++i) {
        *ummA[i] = LoadFloat24(image_, kFixedUmmA + 3 * i);
      }
      cal.vcmHigherPrecision = LoadFloat24(image_, kFixedSensitivity);
      cal.vcmSensitivity = cal.vcmHigherPrecision;
    }
    // Comes from the common block even when the other values are at the fixed place or could not
    // be read there.
    cal.vcmSensitivityInverse = LoadFloat24(c, 280);
  } else {
    for (uint32_t i = 0; i < 4; ++i) {
      *ummA[i] = LoadFloat24(c, 283 + 3 * i);
    }
    const bool swapProject = fourth ? AnyOf(project, {23, 24}) : AnyOf(project, {23, 24, 36});
    // For these modules the inverse and the sensitivity trade places: 295 and 280 instead of 280
    // and 295. Bit 7 of byte 3, when set, keeps the usual order.
    const bool swapped = swapProject && cal.cameraBuild == 48 && cal.integratorPlantCode == 2 &&
                         (cal.apsCalByte3 & kKeepSensitivityOrder) == 0;
    cal.vcmSensitivityInverse = LoadFloat24(c, swapped ? 295 : 280);
    cal.vcmHigherPrecision = LoadFloat24(c, swapped ? 280 : 295);
    cal.vcmSensitivity = cal.vcmHigherPrecision;
  }

  // The stabiliser's interaction with the focus sensor.
  const bool wide = fourth ? AnyOf(project, {23, 35, 25}) : AnyOf(project, {23, 25});
  const bool swapped = fourth ? AnyOf(project, {26, 24}) : AnyOf(project, {26, 24, 36});
  if (wide) {
    InteractionGroupsOrdered(c, 184, 196, true, cal);
  }
  // Under the later rules project 25 with build 49 and version 14 has already been through the
  // call above. This second call writes the groups again with the flag false, so it has to stay
  // after the first.
  if (swapped || (!fourth && project == 25 && cal.cameraBuild == 49 && cal.cameraVersion == 14)) {
    InteractionGroupsOrdered(c, 184, 196, false, cal);
  }

  for (const sFloatField& field : kF16Fields) {
    // Several members share an offset on purpose: the word at 24 feeds the model temperature, the
    // delta and calTempA alike.
    cal.*field.field = LoadFloat16(c, field.offset);
  }
  for (const sS16Field& field : kS16Fields) {
    cal.*field.field = static_cast<int16_t>(c.U16(field.offset));
  }
  // Whole degrees taken from the values the loop has just loaded, so this must follow it: 25.5
  // gives 25.
  cal.calTempAWhole = Trunc16(cal.calTempA);
  cal.calTempBWhole = Trunc16(cal.calTempB);
  cal.eflDeltaCode = c.U16(26);
  cal.deltaCode1 = c.U16(134);
  cal.deltaCode2 = c.U16(136);
  cal.deltaCode3 = c.U16(138);
  // A float16 scaled to 8 fractional bits: 1.5 becomes 384. The third layout reads the same two
  // offsets as signed integers.
  cal.linear_zLaser_BottomLin = Trunc(LoadFloat16(c, 162) * 256.0f);
  cal.linear_zLaser_TopLin = Trunc(LoadFloat16(c, 164) * 256.0f);
  if (rules == eApsRules::kSeventh) {
    // Defaults of the seventh rules, written before the steps below, which replace some of them.
    // Project 25, for example, ends with controllerVersion 10 while the other two controller
    // versions stay at 31; apsControllerParam is set again at the end.
    cal.apsControllerParam = 0.0f;
    cal.apsCalFlag1 = 1;
    cal.apsCalFlag3 = 0;
    cal.apsModeFlag1 = 0;
    cal.apsModeFlag2 = 0;
    cal.controllerVersion = 31;
    cal.controllerVersionIL = 31;
    cal.controllerVersionInverseDamp = 31;
    cal.apsGainLow = 0.8f;
    cal.apsGainHigh = 1.2f;
    cal.EFL_Temp_Delta_Offset = 0.0f;
    cal.veResFreqValid = 0;
    cal.apsRefCode = 0;
    cal.apsCalFlag4 = 0;
    cal.apsCalFlag5 = 0;
    cal.apsControllerParam2 = 20.0f;
  }
  switch (project) {
    case 23:
      cal.controllerVersion = 8;
      break;
    case 35:
      if (fourth) {
        // Project 35 belongs to the fourth rules and project 36 to the later ones; outside its own
        // rules each keeps the version already in the record.
        cal.controllerVersion = 8;
      }
      break;
    case 24:
      cal.controllerVersion = 9;
      break;
    case 36:
      if (!fourth) {
        cal.controllerVersion = 9;
      }
      break;
    case 25:
      cal.controllerVersion = 10;
      break;
    case 26:
      cal.controllerVersion = 11;
      break;
    default:
      break;
  }

  // The distortion block's values.
  const Block& r = pDistCalV5;
  if (r.empty()) {
    vrm::CLogger::Print(
        "Some APS data not updated due to distortion calibration data not available.\n");
  } else if (rules == eApsRules::kSeventh) {
    // The seventh rules take a single value from the distortion block, and only for two versions
    // of project 25. The charts, focal length and distortion line are not read from it here.
    if (project == 25 && (cal.cameraVersion == 17 || cal.cameraVersion == 14)) {
      cal.EFL_Model_Temp_COE = LoadFloat24(r, 405);
    }
  } else {
    if (rules == eApsRules::kSixth && project == 25 && cal.cameraVersion == 14) {
      cal.EFL_Model_Temp_COE = LoadFloat24(r, 405);
    }
    // Stored with 16 fractional bits: 4.25 becomes 278528.
    cal.EFL = Trunc(LoadFloat32(r, 6) * 65536.0f);
    cal.dynamicDistortionFactor_m = LoadFloat32(r, 393);
    cal.dynamicDistortionFactor_b = LoadFloat32(r, 397);
    cal.apsOpticalOffset = LoadFloat32(r, 401);
    cal.pflZEstimate = LoadFloat16(r, 349);
    for (uint32_t i = 0; i < kApsCharts; ++i) {
      cal.chartDAC[i] = static_cast<int16_t>(r.U16(kChartDac[i]));
      cal.chartZEstimate[i] = LoadFloat16(r, kChartZ[i]);
    }
  }

  cal.singleModulePFL = LoadFloat32(c, 20);
  cal.PFL_chart_distance = S16(c, 18);
  cal.PFL_Temp_Delta = LoadFloat16(c, 28);
  cal.pflAuxQ8 = Trunc(LoadFloat16(c, 30) * 256.0f);
  // The defaults go in first so that measured distances from the extrinsic block can replace them.
  std::memcpy(cal.chartDistance, kChartDefaults, sizeof kChartDefaults);
  // The extrinsic block's measured chart distances: the fourth layout's tele projects, and 36
  // from the sixth on.
  ApsFromExtrinsic(project == 36 && !fourth ? 24 : project, 1000.0f, cal);

  // A virtual call, so the limits come from the newest layout that has them, whatever the revision
  // of the common block.
  GetAFPeakLimits(&cal.infdPeak, &cal.mcupPeak);
  cal.chartDistanceA = S16(c, 18);
  cal.chartDistanceB = S16(c, 34);
  // The last write to this field, which replaces the 0 set by the seventh rules.
  if (fourth && project == 35) {
    cal.apsControllerParam = 100.0f;
  } else if (!fourth && project == 36) {
    cal.apsControllerParam = 400.0f;
  } else {
    cal.apsControllerParam = LimitChartDistance(project);
  }
}

// Fits a least-squares line of position against DAC code and takes the sag as twice the distance
// from the line's value at zero to the end-stop position. It reads the chart arrays, pAps_B_zPos
// and apsCalByte3, so the record must be filled first.
void CNVMParserV4::SagFit(sApsCalData& cal, Block colour) {
  cal.vcmSagUm = LoadFloat16(colour, 60);
  const uint32_t project = GetBuildInfoCameraProject();
  // Project 26 counts its codes from 1024, which moves the point at which the line is evaluated.
  const int offset = project == 26 ? 1024 : 0;
  float sx = 0, sy = 0, sxx = 0, sxy = 0;
  // Chart 3 is left out. The 4.0f in the formula below is the number of charts in this list and
  // has to change with it.
  for (const int j : {0, 1, 2, 4}) {
    const auto x = static_cast<float>(cal.chartDAC[j] - offset);
    const float y = cal.chartZEstimate[j];
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  // For codes 0, 1, 2, 3 and positions 1, 3, 5, 7 the sums are 6, 16, 14 and 34, so the intercept
  // is (224 - 204) / (56 - 36) = 1. An end-stop position of 0.75 then gives a sag of 0.5. The
  // codes must not all be equal, or the divisor is 0.
  const float intercept = (sy * sxx - sx * sxy) / (4.0f * sxx - sx * sx);
  cal.vcmSagUmStereo = 2.0f * (intercept - cal.pAps_B_zPos);
  // Project 26 uses the fitted sag unless the image's flag asks for the stored one; other projects
  // keep the value at byte 60 and hold the fit beside it.
  if (project == 26 && (cal.apsCalByte3 & kSagFromImage) == 0) {
    cal.vcmSagUm = cal.vcmSagUmStereo;
  }
}

int CNVMParserV4::GetAPSCalData(sApsCalData* cal) {
  if (pAPSCommonCalV4.empty() || cal == nullptr) {
    return CNVMParserV3::GetAPSCalData(cal);
  }
  ApsModel(*cal, pAPSCommonCalV4, pTorviCalV4, eApsRules::kFourth);
  // Virtual, so a seventh-layout object can supply its own colour block even for this common
  // block.
  GetAPSCalFromColorAFCal(cal);
  return 0;
}

int CNVMParserV4::GetAPSCalFromColorAFCal(sApsCalData* cal) {
  if (pColorAFCalV4.empty() || cal == nullptr) {
    return CNVMParserV3::GetAPSCalFromColorAFCal(cal);
  }
  SagFit(*cal, pColorAFCalV4);
  return 0;
}

int CNVMParserV6::GetAPSCalData(sApsCalData* cal) {
  if (pAPSCommonCalV6.empty() || cal == nullptr) {
    return CNVMParserV5::GetAPSCalData(cal);
  }
  // The stabilisation block is still the fourth layout's, because the sixth layout declares none
  // of its own.
  ApsModel(*cal, pAPSCommonCalV6, pTorviCalV4, eApsRules::kSixth);
  GetAPSCalFromColorAFCal(cal);
  return 0;
}

int CNVMParserV7::GetAPSCalData(sApsCalData* cal) {
  if (pAPSCommonCalV7.empty() || cal == nullptr) {
    return CNVMParserV6::GetAPSCalData(cal);
  }
  ApsModel(*cal, pAPSCommonCalV7, pTorviCalV7, eApsRules::kSeventh);
  if (GetBuildInfoCameraProject() == 25 && GetBuildInfoProjectVersion() == 17) {
    // Runs after ApsModel(), which under the seventh rules leaves the distortion slope and offset
    // alone.
    DynamicDistortionFit(*cal);
  }
  GetAPSCalFromColorAFCal(cal);
  return 0;
}

// Draws the line through two points: the reading at 46 goes with zB and the reading at 30 with zA.
// On an unknown lens or unusable readings it logs an error and leaves both coefficients as they
// were.
void CNVMParserV7::DynamicDistortionFit(sApsCalData& cal) {
  const uint32_t lens = GetBuildInfoLens();
  const sLensReference* reference = nullptr;
  for (const sLensReference& r : kLensReferences) {
    if (r.lens == lens) {
      reference = &r;
    }
  }
  if (reference == nullptr) {
    VRM_ERROR("Unknown lens vendor; need to obtain new values");
    return;
  }
  const Block& c = pAPSCommonCalV7;
  const float e = LoadFloat16(c, kZEstA);
  const float f = LoadFloat16(c, kZEstB);
  const float difference = f - e;
  // Identical readings give no line; nor do two that differ only in their bits (±0, two
  // exponent-0 words, equal infinities) or an infinite one.
  if (c.U16(kZEstA) == c.U16(kZEstB) || difference == 0.0f || !std::isfinite(difference)) {
    VRM_ERROR("KY-H zEst values identical: 0x%02X%02X", c.U8(kZEstA), c.U8(kZEstA + 1));
    return;
  }
  // With lens 1 and readings e = 4.25 and f = 4.0, m is -0.218322 / -0.25 = 0.873288 and b is
  // 4.215901 - 3.711474 = 0.504427. At f the line gives 3.997579, which is zA again. The result is
  // narrowed to float only at the end.
  const double m = (reference->zA - reference->zB) / difference;
  cal.dynamicDistortionFactor_m = static_cast<float>(m);
  cal.dynamicDistortionFactor_b = static_cast<float>(reference->zB - m * e);
}

int CNVMParserV7::GetAPSCalFromColorAFCal(sApsCalData* cal) {
  if (pColorAFCalV7.empty() || cal == nullptr) {
    return CNVMParserV4::GetAPSCalFromColorAFCal(cal);
  }
  SagFit(*cal, pColorAFCalV7);
  return 0;
}

int CNVMParserV7::GetOISCalData(sOisCalData* cal) {
  if (pTorviCalV7.empty() || cal == nullptr) {
    return CNVMParserV4::GetOISCalData(cal);
  }
  // The last argument selects the seventh layout's rules in the model shared with the fourth.
  OisModel(*cal, pTorviCalV7, pColorAFCalV7, true);
  return 0;
}

}  // namespace irisk
