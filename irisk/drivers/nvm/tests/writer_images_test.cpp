// Whole images that the bench's image writer (sim/tools/nvmwriter) builds from the layout tables,
// read by the parsers of the first six layouts: what the getters answer and the records they fill
// go back to the writer as JSON, which judges them field by field against the record it worked
// out apart from the firmware. Exact-size copies of the images, cut at every block boundary, let
// the sanitizer see any read past their ends.

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "irisk/drivers/nvm/CNVMParserV1.h"
#include "irisk/drivers/nvm/CNVMParserV2.h"
#include "irisk/drivers/nvm/CNVMParserV3.h"
#include "irisk/drivers/nvm/CNVMParserV4.h"
#include "irisk/drivers/nvm/tests/writer_run.h"
#include "irisk/records/aps_calibration.h"
#include "irisk/records/distortion_arrangements.h"
#include "irisk/records/distortion_records.h"
#include "irisk/records/dual_colour_recal.h"
#include "irisk/records/lens_calibration.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::ExactCopy;
using testing::Hex;
using testing::Number;
using testing::Writer;
using testing::WriterJudges;
using testing::WriterNumbers;

template <typename Field>
void Put(std::string& json, const char* name, Field value) {
  json += fmt::format("{}\"{}\": ", json.empty() ? "" : ", ", name);
  if constexpr (std::is_floating_point_v<Field>) {
    json += Number(value);
  } else {
    json += fmt::format("{}", static_cast<int64_t>(value));
  }
}

/// The interaction coefficients of both cameras, each set of six with its second set.
void PutInteraction(std::string& json, const sApsCalData& a) {
  const float inter[] = {a.ois_inter_c0, a.ois_inter_c1, a.ois_inter_c2,
                         a.ois_inter_c3, a.ois_inter_c4, a.ois_inter_c5};
  const float interM[] = {a.ois_inter_c0_M, a.ois_inter_c1_M, a.ois_inter_c2_M,
                          a.ois_inter_c3_M, a.ois_inter_c4_M, a.ois_inter_c5_M};
  const float tele[] = {a.ois_inter_c0_Tele, a.ois_inter_c1_Tele, a.ois_inter_c2_Tele,
                        a.ois_inter_c3_Tele, a.ois_inter_c4_Tele, a.ois_inter_c5_Tele};
  const float teleM[] = {a.ois_inter_c0_M_Tele, a.ois_inter_c1_M_Tele, a.ois_inter_c2_M_Tele,
                         a.ois_inter_c3_M_Tele, a.ois_inter_c4_M_Tele, a.ois_inter_c5_M_Tele};
  for (int i = 0; i < 6; ++i) {
    Put(json, fmt::format("ois_inter_c{}", i).c_str(), inter[i]);
    Put(json, fmt::format("ois_inter_c{}_M", i).c_str(), interM[i]);
    Put(json, fmt::format("tele_ois_inter_c{}", i).c_str(), tele[i]);
    Put(json, fmt::format("tele_ois_inter_c{}_M", i).c_str(), teleM[i]);
  }
}

/// The focus-position-sensor record, into a cleared one, under the layout's field names; a field
/// that the record keeps in a wider or unsigned form is read back in the layout's own.
std::string FocusSensorRecord(CNVMParserV1& parser) {
  auto cal = std::make_unique<sApsCalData>();
  parser.GetAPSCalData(cal.get());
  const sApsCalData& a = *cal;
  std::string json;
  Put(json, "cameraVersion", a.cameraVersion);
  Put(json, "cameraBuild", a.cameraBuild);
  Put(json, "cameraProject", a.cameraModule);
  Put(json, "integratorPlantCode", a.integratorPlantCode);
  Put(json, "apsReservedHalf", a.apsAuxShort);
  Put(json, "apsReservedWord", a.apsAuxWord);
  Put(json, "afResFrequency", a.afResFreq);
  Put(json, "infdPeak", a.infdPeak);
  Put(json, "mcupPeak", a.mcupPeak);
  Put(json, "afLimitChartDistance", a.apsControllerParam);
  json += fmt::format(", \"chartDistance\": [{}, {}, {}, {}, {}]", Number(a.chartDistance[0]),
                      Number(a.chartDistance[1]), Number(a.chartDistance[2]),
                      Number(a.chartDistance[3]), Number(a.chartDistance[4]));
  const uint32_t project = parser.GetBuildInfoCameraProject();
  if (project == 23 || project == 24) {
    Put(json, "apsCurrentBiasReg", a.apsCurrentBiasReg);
    Put(json, "afeOffsetReg", a.afeOffsetReg);
    if (project == 24) {
      Put(json, "afeOffsetRegC", a.afeOffsetRegC);
      Put(json, "endstop_coil_res", a.endstop_coil_res);
      Put(json, "Bottom_endStop_DAC", static_cast<uint16_t>(a.Bottom_endStop_DAC));
    } else {
      Put(json, "coil_init_temp", a.coilInitTemp_Delta);
      Put(json, "endstop_coil_res", static_cast<uint16_t>(a.endstop_coil_res));
      Put(json, "Bottom_endStop_DAC", a.Bottom_endStop_DAC);
    }
    Put(json, "afeGainReg", a.afeGainReg);
    Put(json, "oisBiasReg", a.oisBiasReg);
    Put(json, "apsCalibrationOption", a.apsCalibrationOption);
    Put(json, "Cross_AF_emCoupling_C0", a.Cross_AF_emCoupling_C0);
    Put(json, "Cross_AF_emCoupling_C1", a.Cross_AF_emCoupling_C1);
    Put(json, "APS_Lin_C0", a.APS_Lin_C0);
    Put(json, "APS_Lin_C1", a.APS_Lin_C1);
    Put(json, "coilInitialRes_Delta", a.coilInitialRes_Delta);
    Put(json, "ApsInitialTemp_Delta", a.ApsInitialTemp_Delta);
    Put(json, "alpha_Delta", a.alpha_Delta);
    Put(json, "beta_Delta", a.beta_Delta);
    Put(json, "rho_Delta", a.rho_Delta);
    Put(json, "APS_Delta_C0", a.APS_Delta_C0);
    Put(json, "APS_Delta_C1", a.APS_Delta_C1);
    Put(json, "APS_Delta_C2", a.APS_Delta_C2);
    Put(json, "APS_Delta_A1", a.APS_Delta_A1);
    Put(json, "APS_Delta_A2", a.APS_Delta_A2);
    Put(json, "aps_vcm_c0_mAum", a.aps_vcm_c0_mAum);
    Put(json, "aps_vcm_c1_mAum", a.aps_vcm_c1_mAum);
    Put(json, "aps_vcm_c2_mAum", a.aps_vcm_c2_mAum);
    Put(json, "aps_vcm_c3_mAum", a.aps_vcm_c3_mAum);
    Put(json, "Bz_emCoupling_p_Delta", a.Bz_emCoupling_p_Delta);
    Put(json, "Bz_emCoupling_n_Delta", a.Bz_emCoupling_n_Delta);
    Put(json, "ois_inter_b1", a.ois_inter_b1);
    Put(json, "ois_inter_b2", a.ois_inter_b2);
    PutInteraction(json, a);
    Put(json, "linearRangeBottomDAC", static_cast<int16_t>(a.deltaCode1));
    Put(json, "linearRangeTopDAC", static_cast<int16_t>(a.deltaCode2));
    Put(json, "linearRangeBottomPos", a.deltaTemp1);
    Put(json, "linearRangeTopPos", a.deltaTemp2);
    Put(json, "endstop_MI_Delta", a.endstop_MI_Delta);
    Put(json, "aps_EFL_Model_T", a.aps_EFL_Model_T);
    Put(json, "EFL_Temp_Delta", a.EFL_Temp_Delta);
    Put(json, "endstopAdcOffset", a.eflDeltaCode);
    Put(json, "endstop_APS_Delta_temp", a.endstop_APS_Delta_temp);
    Put(json, "vcmHigherPrecision", a.vcmHigherPrecision);
    Put(json, "vcmSensitivity", a.vcmSensitivity);
    Put(json, "vcmSensitivityMaPerUm", a.vcmSensitivityInverse);
    Put(json, "controllerVersion", a.controllerVersion);
  }
  return json;
}

/// The focus-position-sensor record of the second and third layouts, into a cleared one, under the
/// layout's field names; a field that the record keeps in another form is read back in the layout's
/// own.
std::string FocusSensorRecordV2(CNVMParserV1& parser, int layout) {
  auto cal = std::make_unique<sApsCalData>();
  parser.GetAPSCalData(cal.get());
  const sApsCalData& a = *cal;
  std::string json;
  const std::pair<const char*, int64_t> integers[] = {
      {"cameraVersion", a.cameraVersion},
      {"cameraBuild", a.cameraBuild},
      {"cameraProject", a.cameraModule},
      {"integratorPlantCode", a.integratorPlantCode},
      {"cameraConfig", a.cameraConfig},
      {"apsCurrentBiasReg", a.apsCurrentBiasReg},
      {"afeGainReg", a.afeGainReg},
      {"afeOffsetReg", a.afeOffsetReg},
      {"afeOffsetRegC", a.afeOffsetRegC},
      {"oisBiasReg", a.oisBiasReg},
      {"apsReservedHalf", a.apsAuxShort},
      {"apsCalibrationOption", a.apsCalibrationOption},
      {"linearRangeBottomDAC", static_cast<int16_t>(a.deltaCode1)},
      {"linearRangeTopDAC", static_cast<int16_t>(a.deltaCode2)},
      {"endstopAdcOffset", static_cast<int16_t>(a.eflDeltaCode)},
      {"endstop_MI_Delta", a.endstop_MI_Delta},
      {"Bottom_endStop_DAC", a.Bottom_endStop_DAC},
      {"controllerVersion", a.controllerVersion},
      {"EFL", a.EFL},
      {"apsComCalFixedValue", a.pflAuxQ8},
      {"infdPeak", a.infdPeak},
      {"mcupPeak", a.mcupPeak},
  };
  for (const auto& [name, value] : integers) {
    Put(json, name, value);
  }
  const std::pair<const char*, float> floats[] = {
      {"apsReservedWord", a.apsAuxWord},
      {"Cross_AF_emCoupling_C0", a.Cross_AF_emCoupling_C0},
      {"Cross_AF_emCoupling_C1", a.Cross_AF_emCoupling_C1},
      {"APS_Lin_C0", a.APS_Lin_C0},
      {"APS_Lin_C1", a.APS_Lin_C1},
      {"beta_Delta", a.beta_Delta},
      {"alpha_Delta", a.alpha_Delta},
      {"rho_Delta", a.rho_Delta},
      {"APS_Delta_C0", a.APS_Delta_C0},
      {"APS_Delta_C1", a.APS_Delta_C1},
      {"APS_Delta_C2", a.APS_Delta_C2},
      {"APS_Delta_A1", a.APS_Delta_A1},
      {"APS_Delta_A2", a.APS_Delta_A2},
      {"aps_vcm_c0_mAum", a.aps_vcm_c0_mAum},
      {"aps_vcm_c1_mAum", a.aps_vcm_c1_mAum},
      {"aps_vcm_c2_mAum", a.aps_vcm_c2_mAum},
      {"aps_vcm_c3_mAum", a.aps_vcm_c3_mAum},
      {"Bz_emCoupling_p_Delta", a.Bz_emCoupling_p_Delta},
      {"Bz_emCoupling_n_Delta", a.Bz_emCoupling_n_Delta},
      {"ois_inter_b1", a.ois_inter_b1},
      {"ois_inter_b2", a.ois_inter_b2},
      {"vcmHigherPrecision", a.vcmHigherPrecision},
      {"vcmSensitivity", a.vcmSensitivity},
      {"vcmSensitivityMaPerUm", a.vcmSensitivityInverse},
      {"coilInitialRes_Delta", a.coilInitialRes_Delta},
      {"coil_init_temp", a.coilInitTemp_Delta},
      {"ApsInitialTemp_Delta", a.ApsInitialTemp_Delta},
      {"linearRangeBottomPos", a.deltaTemp1},
      {"linearRangeTopPos", a.deltaTemp2},
      {"aps_EFL_Model_T", a.aps_EFL_Model_T},
      {"EFL_Temp_Delta", a.EFL_Temp_Delta},
      {"endstop_APS_Delta_temp", a.endstop_APS_Delta_temp},
      {"afResFrequency", a.afResFreq},
      {"dynamicDistortionFactor_m", a.dynamicDistortionFactor_m},
      {"dynamicDistortionFactor_b", a.dynamicDistortionFactor_b},
      {"pflZEstimate", a.pflZEstimate},
      {"singleModulePFL", a.singleModulePFL},
      {"PFL_chart_distance", a.PFL_chart_distance},
      {"PFL_Temp_Delta", a.PFL_Temp_Delta},
      {"EFL_Model_Temp_COE", a.EFL_Model_Temp_COE},
      {"afLimitChartDistance", a.apsControllerParam},
      {"vcmSagUm", a.vcmSagUm},
      {"apsCalTempA", a.calTempA},
      {"apsCalTempB", a.calTempB},
      {"pflChartDistanceCopy", a.chartDistanceA},
      {"chartDistanceSigned", a.chartDistanceB},
  };
  for (const auto& [name, value] : floats) {
    Put(json, name, value);
  }
  if (layout >= 3) {
    Put(json, "linear_zLaser_BottomLin", a.linear_zLaser_BottomLin);
    Put(json, "linear_zLaser_TopLin", a.linear_zLaser_TopLin);
    Put(json, "afResFrequencyQ", a.afResFreqQ);
    Put(json, "distCalExtraWord", a.apsOpticalOffset);
  }
  if (layout >= 4) {
    const std::pair<const char*, int64_t> codes[] = {
        {"apsCalSource", a.apsCalByte3},
        {"linearRangeExtraDAC", static_cast<int16_t>(a.deltaCode3)},
        {"Top_endStop_DAC", a.Top_endStop_DAC},
        {"linear_Bottom_Delta_DAC", a.linear_Bottom_Delta_DAC},
        {"linear_Top_Delta_DAC", a.linear_Top_Delta_DAC},
        {"apsCalTempAInt", a.calTempAWhole},
        {"apsCalTempBInt", a.calTempBWhole},
    };
    for (const auto& [name, value] : codes) {
      Put(json, name, value);
    }
    const std::pair<const char*, float> values[] = {
        {"aps_vcm_c0_ummA", a.aps_vcm_c0_ummA},
        {"aps_vcm_c1_ummA", a.aps_vcm_c1_ummA},
        {"aps_vcm_c2_ummA", a.aps_vcm_c2_ummA},
        {"aps_vcm_c3_ummA", a.aps_vcm_c3_ummA},
        {"pAps_B_zPos", a.pAps_B_zPos},
        {"linearRangeExtraPos", a.deltaTemp3},
        {"aps_bottomEndStop_zPos", a.aps_bottomEndStop_zPos},
        {"aps_topEndStop_zPos", a.aps_topEndStop_zPos},
        {"vcmSagUmStereo", a.vcmSagUmStereo},
    };
    for (const auto& [name, value] : values) {
      Put(json, name, value);
    }
  }
  if (layout >= 7) {
    Put(json, "apsExtendedValid", a.apsCalFlag1);
    Put(json, "controllerVersionIL", a.controllerVersionIL);
    Put(json, "controllerVersionAbrun", a.controllerVersionInverseDamp);
    Put(json, "apsScaleLimitLow", a.apsGainLow);
    Put(json, "apsScaleLimitHigh", a.apsGainHigh);
    Put(json, "EFL_Temp_Delta_Offset", a.EFL_Temp_Delta_Offset);
    Put(json, "apsProjectValue", a.apsControllerParam2);
    // The layout's mode flags: the first two are the bytes of one record word, in order.
    Put(json, "apsModeFlag1", reinterpret_cast<const uint8_t*>(&a.apsCalFlag3)[0]);
    Put(json, "apsModeFlag2", reinterpret_cast<const uint8_t*>(&a.apsCalFlag3)[1]);
    Put(json, "apsModeFlag3", a.apsCalFlag4);
    Put(json, "apsModeFlag4", a.apsCalFlag5);
    Put(json, "apsModeFlag5", a.apsModeFlag1);
    Put(json, "apsComCalPresent", a.apsModeFlag2);
  }
  PutInteraction(json, a);
  std::string charts, estimates, codes;
  for (int i = 0; i < 5; ++i) {
    const char* comma = i == 0 ? "" : ", ";
    charts += comma + Number(a.chartDistance[i]);
    estimates += comma + Number(a.chartZEstimate[i]);
    codes += fmt::format("{}{}", comma, a.chartDAC[i]);
  }
  return json +
         fmt::format(", \"chartDistance\": [{}], \"chartZEstimate\": [{}], \"chartDAC\": [{}]",
                     charts, estimates, codes);
}

/// The distortion record that the parser decoded, under the layout's field names.
std::string DistortionRecord(CNVMParserV1& parser) {
  sDistortionCalDataC303 d{};
  sDistortionCalData out{};
  parser.GetDistortionCalData(&out);
  static_assert(sizeof d == sizeof out);
  std::memcpy(&d, &out, sizeof d);
  std::string json;
  Put(json, "tag", d.calDataVersion);
  if (d.calDataVersion == 0) {
    return json;
  }
  const double errMean = d.errReprojectionMean, errMax = d.errReprojectionMax, efl = d.efl;
  const double ocX = d.oc_X, ocY = d.oc_Y, disX = d.dis_oc_x, disY = d.dis_oc_y;
  const double m = d.apsModelLinearM, b = d.apsModelLinearB, temperature = d.temperature;
  const double radius = d.radius;
  Put(json, "errReprojectionMean", errMean);
  Put(json, "errReprojectionMax", errMax);
  Put(json, "efl", efl);
  Put(json, "radius", radius);
  Put(json, "oc_X", ocX);
  Put(json, "oc_Y", ocY);
  Put(json, "dis_oc_x", disX);
  Put(json, "dis_oc_y", disY);
  Put(json, "apsModelLinearM", m);
  Put(json, "apsModelLinearB", b);
  Put(json, "temperature", temperature);
  Put(json, "calibrationPosture", d.calibrationPosture);
  double groups[4][8];
  std::memcpy(groups[0], d.base_approx, sizeof groups[0]);
  std::memcpy(groups[1], d.dynamic_approx, sizeof groups[1]);
  std::memcpy(groups[2], d.base_approx_inverse, sizeof groups[2]);
  std::memcpy(groups[3], d.dynamic_approx_inverse, sizeof groups[3]);
  const char* const names[] = {"base_approx_order_{}", "dynamic_approx_order_{}",
                               "base_approx_inverse_order_{}", "dynamic_approx_inverse_order_{}"};
  for (int g = 0; g < 4; ++g) {
    for (int i = 0; i < 7; ++i) {
      Put(json, fmt::format(fmt::runtime(names[g]), 2 + 2 * i).c_str(), groups[g][i]);
    }
  }
  if (d.calDataVersion == kDistCalVersionV3) {
    const std::pair<const char*, double> model[] = {
        {"apsOpticalOffset", double{d.apsOpticalOffset}},
        {"lensTempEFLTempCo_um_degC", double{d.lensTempEFLTempCo_um_degC}},
        {"lensTempEFLTempCo_mA_ohm", double{d.lensTempEFLTempCo_mA_ohm}},
        {"lensTempEFLTempCo_um_ohm", double{d.lensTempEFLTempCo_um_ohm}},
        {"lensTempT1EFLmm", double{d.lensTempT1EFLmm}},
        {"lensTempT1Bz_mA", double{d.lensTempT1Bz_mA}},
        {"lensTempT1AFRESohm", double{d.lensTempT1AFRESohm}},
        {"lensTempT1ze_um", double{d.lensTempT1ze_um}},
        {"lensTempT1degC", double{d.lensTempT1degC}},
        {"lensTempChangeEFLmm", double{d.lensTempChangeEFLmm}},
        {"lensTempChangeBz_mA", double{d.lensTempChangeBz_mA}},
        {"lensTempChangeAFRESohm", double{d.lensTempChangeAFRESohm}},
        {"lensTempChangeze_um", double{d.lensTempChangeze_um}},
        {"lensTempChangedegC", double{d.lensTempChangedegC}},
        {"pixSize_um", double{d.pixSize_um}},
        {"pixSize_nm", double{d.pixSize_nm}},
    };
    for (const auto& [name, value] : model) {
      Put(json, name, value);
    }
  }
  const sDistortionChartC3 charts[] = {d.Chart400, d.Chart700, d.Chart1000, d.Chart1500,
                                       d.Chart2000};
  json += ", \"charts\": [";
  for (size_t c = 0; c < std::size(charts); ++c) {
    const sDistortionChartC3& chart = charts[c];
    std::string one;
    Put(one, "mag_oc_x", chart.mag_oc_x);
    Put(one, "mag_oc_y", chart.mag_oc_y);
    const double pfl[] = {chart.focus1_pfl, chart.focus2_pfl, chart.focus3_pfl, chart.focus4_pfl,
                          chart.focus5_pfl};
    for (int i = 0; i < 5; ++i) {
      Put(one, fmt::format("focus{}_pfl", i + 1).c_str(), pfl[i]);
    }
    const double codes[] = {chart.focus1DAC, chart.focus2DAC, chart.focus3DAC, chart.focus4DAC,
                            chart.focus5DAC};
    const double estimates[] = {chart.focus1_pfl_zestimate, chart.focus2_pfl_zestimate,
                                chart.focus3_pfl_zestimate, chart.focus4_pfl_zestimate,
                                chart.focus5_pfl_zestimate};
    for (int i = 0; i < 5; ++i) {
      Put(one, fmt::format("focus{}DAC", i + 1).c_str(), codes[i]);
      Put(one, fmt::format("focus{}_pfl_zestimate", i + 1).c_str(), estimates[i]);
    }
    Put(one, "focus3_sensor_temp", chart.focus3_sensor_temp);
    Put(one, "chartDistanceA", chart.chartDistanceA);
    Put(one, "chartDistanceB", chart.chartDistanceB);
    json += fmt::format("{}{{{}}}", c == 0 ? "" : ", ", one);
  }
  return json + "]";
}

/// What the parser answers, in the writer's record shape.
/// `layout`: 1 to 6.
std::string Answers(CNVMParserV1& parser, int layout = 1) {
  std::string getters = fmt::format(
      "\"GetRevision\": {}, \"GetBuildInfoSensor\": {}, \"GetBuildInfoCameraProject\": {}, "
      "\"GetBuildInfoProjectVersion\": {}, \"GetBuildInfoIntegratorPlantCode\": {}, "
      "\"GetBuildInfoCameraBuild\": {}, \"GetBuildInfoConfigNumber\": {}, "
      "\"GetBuildInfoPPPYWW\": {}, \"GetBuildInfoDSSSS\": {}, \"GetBuildInfoEEEERX\": {}, "
      "\"GetBuildInfoIRCF\": {}, \"GetBuildInfoSubstrate\": {}, \"GetBuildInfoActuator\": {}, "
      "\"GetBuildInfoLens\": {}, \"GetBuildInfoDriver\": {}, \"GetBuildInfoTorviSensor\": {}, "
      "\"GetBuildInfoAPS\": {}, \"GetBuildInfoFlex\": {}, \"GetBuildInfoStiffener\": {}, "
      "\"GetFocusPixelXtalkAddress\": {}",
      parser.GetRevision(), parser.GetBuildInfoSensor(), parser.GetBuildInfoCameraProject(),
      parser.GetBuildInfoProjectVersion(), parser.GetBuildInfoIntegratorPlantCode(),
      parser.GetBuildInfoCameraBuild(), parser.GetBuildInfoConfigNumber(),
      parser.GetBuildInfoPPPYWW(), parser.GetBuildInfoDSSSS(), parser.GetBuildInfoEEEERX(),
      parser.GetBuildInfoIRCF(), parser.GetBuildInfoSubstrate(), parser.GetBuildInfoActuator(),
      parser.GetBuildInfoLens(), parser.GetBuildInfoDriver(), parser.GetBuildInfoTorviSensor(),
      parser.GetBuildInfoAPS(), parser.GetBuildInfoFlex(), parser.GetBuildInfoStiffener(),
      parser.GetFocusPixelXtalkAddress());
  uint16_t colour[4] = {};
  parser.GetABSColorCal(&colour[0], &colour[1], &colour[2], &colour[3]);
  uint16_t limits[2] = {}, peaks[2] = {};
  parser.GetAFLimits(&limits[0], &limits[1]);
  const int peak = parser.GetAFPeakLimits(&peaks[0], &peaks[1]);
  uint8_t table[660] = {};
  const int lsc = parser.GetLSC(table, sizeof table);
  getters += fmt::format(
      ", \"GetABSColorCal\": [{}, {}, {}, {}], \"GetAFLimits\": [{}, {}], "
      "\"GetAFPeakLimits\": {{\"result\": {}, \"values\": [{}, {}]}}, "
      "\"GetLSC\": {{\"table\": \"{}\", \"result\": {}}}",
      colour[0], colour[1], colour[2], colour[3], limits[0], limits[1], peak, peaks[0], peaks[1],
      Hex(table, sizeof table), lsc != 0 ? "true" : "false");

  sDualColorReCalData recal{};
  const int recalResult = parser.GetDualColorReCalData(&recal);
  if (recal.mode != 0) {
    getters += fmt::format(
        ", \"GetDualColorReCalData\": {{\"result\": {}, \"mode\": {}, \"D50_R_G\": {}, "
        "\"D50_B_G\": {}, \"A_R_G\": {}, \"A_B_G\": {}, \"D50_AE_ratio\": {}, "
        "\"A_AE_ratio\": {}}}",
        recalResult, recal.mode, recal.D50_R_G, recal.D50_B_G, recal.A_R_G, recal.A_B_G,
        Number(recal.D50_AE_ratio), Number(recal.A_AE_ratio));
  } else {
    getters += fmt::format(", \"GetDualColorReCalData\": {{\"result\": {}, \"mode\": {}}}",
                           recalResult, recal.mode);
  }

  // The stabilisation model, into a cleared record.
  auto ois = std::make_unique<sOisCalData>();
  parser.GetOISCalData(ois.get());
  std::string model = fmt::format(
      "\"calFlags\": {}, \"calFudgeFactor\": {}, \"hallOffsetTrimX\": {}, \"hallOffsetTrimY\": {}, "
      "\"focusActuatorId\": {}",
      ois->oisFlags, Number(ois->calFudgeFactor), ois->hallOffsetTrim[0], ois->hallOffsetTrim[1],
      ois->focusActuatorId);
  model += fmt::format(
      ", \"zulp_BzH_emCoupling_pX\": {}, \"zulp_BzH_emCoupling_nX\": {}, "
      "\"zulp_BzH_emCoupling_pY\": {}, \"zulp_BzH_emCoupling_nY\": {}",
      Number(ois->zulp_BzH_emCoupling_p[0]), Number(ois->zulp_BzH_emCoupling_n[0]),
      Number(ois->zulp_BzH_emCoupling_p[1]), Number(ois->zulp_BzH_emCoupling_n[1]));
  if (layout >= 3) {
    const std::pair<const char*, const float*> terms[] = {
        {"zulp_H0_quad_y", ois->zulp_H0_quad_y},
        {"zulp_H1_quad_x", ois->zulp_H1_quad_x},
        {"zulp_B1_quad_y", ois->zulp_B1_quad_y},
        {"zulp_B2_quad_x", ois->zulp_B2_quad_x},
    };
    for (const auto& [name, pair] : terms) {
      model += fmt::format(", \"{}\": [{}, {}]", name, Number(pair[0]), Number(pair[1]));
    }
  }
  if (layout >= 4) {
    model += fmt::format(
        ", \"apsInteractionCoef\": [{}, {}, {}, {}], \"apsXResFreq\": {}, "
        "\"apsXResQFactor\": {}, \"apsYResFreq\": {}, \"apsYResQFactor\": {}",
        Number(ois->zulpCoefA[0]), Number(ois->zulpCoefA[1]), Number(ois->zulpCoefB[0]),
        Number(ois->zulpCoefB[1]), Number(ois->apsXResFreq), Number(ois->apsXResQFactor),
        Number(ois->apsYResFreq), Number(ois->apsYResQFactor));
  }
  if (layout >= 7) {
    model += fmt::format(
        ", \"contactHardStopMargin\": {}, \"contactHardStopPX\": {}, \"contactHardStopPY\": {}, "
        "\"contactHardStopNX\": {}, \"contactHardStopNY\": {}",
        ois->oisLoopParam, ois->contactHardStopPX, ois->contactHardStopPY, ois->contactHardStopNX,
        ois->contactHardStopNY);
  }
  // The model of a project that the layout serves; a cleared record elsewhere.
  if (ois->oisControllerVersion != 0) {
    model += fmt::format(
        ", \"hToMicronsX\": {}, \"hToMicronsY\": {}, \"emCouplingX\": {}, \"emCouplingY\": {}, "
        "\"neutralHallPositionX\": {}, \"neutralHallPositionY\": {}, \"micronsToBX\": {}, "
        "\"micronsToBY\": {}, \"radiansFromXtoHX\": {}, \"radiansFromXtoHY\": {}, "
        "\"radiansFromXtoBX\": {}, \"radiansFromXtoBY\": {}, \"hardStopPX\": {}, "
        "\"hardStopPY\": {}, \"hardStopNX\": {}, \"hardStopNY\": {}, \"controllerVersion\": {}",
        ois->hToMicrons[0], ois->hToMicrons[1], ois->emCoupling[0], ois->emCoupling[1],
        ois->neutralHallPosition[0], ois->neutralHallPosition[1], ois->micronsToB[0],
        ois->micronsToB[1], Number(ois->radiansFromXtoH[0]), Number(ois->radiansFromXtoH[1]),
        Number(ois->radiansFromXtoB[0]), Number(ois->radiansFromXtoB[1]), ois->hardStopPX,
        ois->hardStopPY, ois->hardStopNX, ois->hardStopNY, ois->oisControllerVersion);
  }
  sExtBaseCalData extrinsic{};
  const int extrinsicResult = parser.GetExtBaseCalData(&extrinsic);
  std::string pose = "null";
  if (extrinsicResult == 0) {
    sExtBaseCalDataFlat flat{};
    std::memcpy(&flat, &extrinsic, sizeof flat);
    pose.clear();
    Put(pose, "tag", flat.extVersion);
    if (flat.extVersion != 0) {
      const double transX = flat.transX;
      Put(pose, "transX", transX);
    }
    if (flat.extVersion == 0x9020) {
      const std::pair<const char*, double> fields[] = {
          {"transY", double{flat.transY}},
          {"transZ", double{flat.transZ}},
          {"rotX", double{flat.rotX}},
          {"rotY", double{flat.rotY}},
          {"rotZ", double{flat.rotZ}},
          {"disChart400", double{flat.disChart400}},
          {"disChart700", double{flat.disChart700}},
          {"disChart1000", double{flat.disChart1000}},
          {"disChart2000", double{flat.disChart2000}},
          {"errEuclideanMean", double{flat.errEuclideanMean}},
          {"errParallelMean", double{flat.errParallelMean}},
          {"errPerpendicularMean", double{flat.errPerpendicularMean}},
          {"errEuclideanMax", double{flat.errEuclideanMax}},
          {"errParallelMax", double{flat.errParallelMax}},
          {"errPerpendicularMax", double{flat.errPerpendicularMax}},
          {"wideDEFLdt", double{flat.wideDEFLdt}},
          {"teleDEFLdt", double{flat.teleDEFLdt}},
          {"wideTempCorrectedEFL", double{flat.wideTempCorrectedEFL}},
          {"wideTempCorrectedTemp", double{flat.wideTempCorrectedTemp}},
          {"teleTempCorrectedEFL", double{flat.teleTempCorrectedEFL}},
          {"teleTempCorrectedTemp", double{flat.teleTempCorrectedTemp}},
          {"refTemp", double{flat.refTemp}},
          {"wideAPSEFL", double{flat.wideAPSEFL}},
          {"teleAPSEFL", double{flat.teleAPSEFL}},
          {"wideAPSOffset", double{flat.wideAPSOffset}},
          {"teleAPSOffset", double{flat.teleAPSOffset}},
      };
      for (const auto& [name, value] : fields) {
        Put(pose, name, value);
      }
    }
    pose = "{" + pose + "}";
  }
  std::string records = fmt::format("\"oisCalData\": {{{}}}, ", model);
  records +=
      fmt::format("\"apsCalData\": {{{}}}, ",
                  layout == 1 ? FocusSensorRecord(parser) : FocusSensorRecordV2(parser, layout));
  return fmt::format(
      "{{\"getters\": {{{}}}, {}\"distortionCalData\": {{{}}}, \"GetExtBaseCalData\": {}, "
      "\"extBaseCalData\": {}}}",
      getters, records, DistortionRecord(parser), extrinsicResult, pose);
}

using WriterImages = testing::WriterTest;

/// The parser of a fixture's layout over `length` bytes of its image.
std::unique_ptr<CNVMParserV1> ParserOf(const std::string& fixture, uint8_t* image,
                                       uint32_t length) {
  if (fixture.starts_with("v7")) {
    return std::make_unique<CNVMParserV7>("NVM", nullptr, image, length);
  }
  if (fixture.starts_with("v6")) {
    return std::make_unique<CNVMParserV6>("NVM", nullptr, image, length);
  }
  if (fixture.starts_with("v5")) {
    return std::make_unique<CNVMParserV5>("NVM", nullptr, image, length);
  }
  if (fixture.starts_with("v4")) {
    return std::make_unique<CNVMParserV4>("NVM", nullptr, image, length);
  }
  if (fixture.starts_with("v3")) {
    return std::make_unique<CNVMParserV3>("NVM", nullptr, image, length);
  }
  if (fixture.starts_with("v2")) {
    return std::make_unique<CNVMParserV2>("NVM", nullptr, image, length);
  }
  return std::make_unique<CNVMParserV1>("NVM", nullptr, image, length);
}

/// The layout number of a fixture's name ("v2-..." is 2).
int LayoutOf(const std::string& fixture) { return fixture[1] - '0'; }

std::vector<uint8_t> Made(const std::string& fixture, std::string* record_path) {
  return testing::WriterFixture(fixture, record_path);
}

/// Reads the fixture's whole image and has the writer judge what the parser answers.
void ExpectTheWritersRecord(const std::string& fixture) {
  SCOPED_TRACE(fixture);
  std::string record_path;
  const std::vector<uint8_t> made = Made(fixture, &record_path);
  ASSERT_FALSE(made.empty());
  auto image = ExactCopy(made, made.size());
  const std::unique_ptr<CNVMParserV1> parser =
      ParserOf(fixture, image.get(), static_cast<uint32_t>(made.size()));
  EXPECT_EQ(WriterJudges(record_path, fixture, Answers(*parser, LayoutOf(fixture))), 0);
}

TEST_F(WriterImages, TheFirstLayoutsGettersAndRecordsAreTheWritersRecord) {
  for (const char* fixture : {"v1-wide", "v1-tele", "v1-build-40"}) {
    ExpectTheWritersRecord(fixture);
  }
}

// The second layout over the first: its own build information, colour block, colour
// re-calibration, stabilisation model, common focus-sensor block, distortion and extrinsic blocks,
// found through the dual header.
TEST_F(WriterImages, TheSecondLayoutsGettersAndRecordsAreTheWritersRecord) {
  for (const char* fixture :
       {"v2-tele", "v2-build-45", "v2-project-25", "v2-project-26-build-48"}) {
    ExpectTheWritersRecord(fixture);
  }
}

// Every whole image of the seven layouts, cut where one of its blocks begins or ends and one byte
// short of that: every getter answers from what is left, and the sanitizer sees nothing read past
// the cut.
TEST_F(WriterImages, AnImageCutAtEachBlockBoundaryReadsNothingPastItsEnd) {
  const char* const fixtures[] = {"v1-build-40",
                                  "v1-tele",
                                  "v1-wide",
                                  "v2-build-45",
                                  "v2-project-25",
                                  "v2-project-26-build-48",
                                  "v2-tele",
                                  "v3-no-extrinsic",
                                  "v3-tele",
                                  "v3-tele-extended",
                                  "v3-wide",
                                  "v4-colour-2",
                                  "v4-corrected",
                                  "v4-ois-23",
                                  "v4-ois-24-build-49",
                                  "v4-ois-24-f24",
                                  "v4-ois-24-plant-2",
                                  "v4-ois-25",
                                  "v4-ois-27",
                                  "v4-ois-35",
                                  "v4-ois-35-plant-2",
                                  "v4-ois-36-plant-2",
                                  "v4-plant-2",
                                  "v4-project-24-build-48",
                                  "v4-project-26",
                                  "v4-project-26-older",
                                  "v4-project-27",
                                  "v4-swap-23",
                                  "v4-swap-23-bit-7",
                                  "v4-tele",
                                  "v5-override",
                                  "v5-override-invalid",
                                  "v5-tele",
                                  "v6-dual3-36",
                                  "v6-dual3-common6",
                                  "v6-dual3-common5",
                                  "v6-dual3-tele",
                                  "v6-older-override",
                                  "v6-older-tele",
                                  "v6-project-25",
                                  "v6-project-25-build-49",
                                  "v6-project-35",
                                  "v7-bad-fpdc",
                                  "v7-colour-only",
                                  "v7-own-23",
                                  "v7-own-24",
                                  "v7-own-25",
                                  "v7-own-25-infinities",
                                  "v7-own-25-lens-2",
                                  "v7-own-25-lens-3",
                                  "v7-own-25-same-zest",
                                  "v7-own-25-signed-zeros",
                                  "v7-own-25-version-16",
                                  "v7-own-25-build-48"};
  for (const char* fixture : fixtures) {
    SCOPED_TRACE(fixture);
    std::string record_path;
    const std::vector<uint8_t> made = Made(fixture, &record_path);
    const std::vector<uint32_t> cuts = WriterNumbers("cuts " + record_path);
    ASSERT_GT(cuts.size(), 20u);
    for (const uint32_t cut : cuts) {
      for (const uint32_t length : {std::max(cut, 1u) - 1, cut}) {
        SCOPED_TRACE(length);
        ASSERT_LE(length, made.size());
        auto image = ExactCopy(made, length);
        const std::unique_ptr<CNVMParserV1> parser = ParserOf(fixture, image.get(), length);
        Answers(*parser, LayoutOf(fixture));
        sDistortionCalData distortion{};
        parser->GetDistortionCalData(&distortion);
        parser->GetFocusPixelGainMap();
        parser->GetFocusPixelXtalk();
        uint32_t revision = 0, valid = 0;
        uCIspFPDCCoeff coeffs{};
        parser->GetFPDCCoeffs(&revision, &coeffs, &valid);
      }
    }
    vrm::CNativeRig::LogTake();
  }
}

// The third layout over the second: the extrinsic block found again at the dual header's +12 (or
// dropped when that offset is 0), the distortion block of revision 5 with its lens-temperature
// model, the stabilisation model from the third layout's re-calibration block, and the
// focus-sensor record from its common block.
TEST_F(WriterImages, TheThirdLayoutsGettersAndRecordsAreTheWritersRecord) {
  for (const char* fixture : {"v3-tele", "v3-no-extrinsic", "v3-wide", "v3-tele-extended"}) {
    ExpectTheWritersRecord(fixture);
  }
}

// The fourth layout over the third: the colour and focus block of revision 3, with the corrected
// colour of the one module that has it (and not for the same module of another plant), the peak
// limits by project, and the colour re-calibration of revision 3; a colour block and a
// re-calibration of revision 2 hand the getters on to the earlier layouts. The modules of camera
// build 48 have no dual header: the third layout's stabilisation and focus-sensor records come
// from the blocks that the header names, without re-calibration or distortion, and with the
// extrinsic block that the first layout located; project 27 gets no interaction model, its two b
// terms included.
TEST_F(WriterImages, TheFourthLayoutsGettersAndRecordsAreTheWritersRecord) {
  for (const char* fixture : {"v4-tele", "v4-colour-2", "v4-corrected", "v4-plant-2",
                              "v4-project-27", "v4-project-24-build-48"}) {
    ExpectTheWritersRecord(fixture);
  }
}

// The fourth layout's own stabilisation block of revision 4 (each module family's model, the 24/36
// family's 24-bit layout, its camera builds that drop three couplings, the re-calibration block of
// revisions 0x40-0x4F, whose neutral positions plant 2's camera build 80 ignores except for
// projects 35 and 36, and the fudge factor of 1 for project 35 of camera build 80) and its common
// focus-sensor block of revision 6 (the registers, the current conversion at fixed bytes for two
// modules, the values at 280 and 295 swapped for camera build 48 of plant 2 unless bit 7 of the
// calibration source is set, the interaction model by project, and project 26's sag from the chart
// fit, also when the third layout's blocks give the charts).
TEST_F(WriterImages, TheFourthLayoutsOwnStabilisationAndFocusSensorBlocksAreTheWritersRecord) {
  for (const char* fixture :
       {"v4-ois-23", "v4-ois-24-f24", "v4-ois-24-build-49", "v4-ois-25", "v4-ois-35", "v4-ois-27",
        "v4-project-26", "v4-project-26-older", "v4-swap-23", "v4-swap-23-bit-7",
        "v4-ois-36-plant-2", "v4-ois-35-plant-2", "v4-ois-24-plant-2"}) {
    ExpectTheWritersRecord(fixture);
  }
}

// The fifth layout over the fourth: the colour override that the dual header's +8 names gives
// project 25's colour ratios when its valid bit is set; project 24 keeps the colour block's.
TEST_F(WriterImages, TheFifthLayoutsColourOverrideIsTheWritersRecord) {
  for (const char* fixture : {"v5-tele", "v5-override", "v5-override-invalid"}) {
    ExpectTheWritersRecord(fixture);
  }
}

// The sixth layout's parser over an image of the fifth: without a dual header of revision 3 or a
// common block of revision 7 it keeps every block that the earlier parsers found and answers as
// the fifth layout's parser does, its override included.
TEST_F(WriterImages, TheSixthLayoutsParserReadsAFifthLayoutImageAsTheFifthDoes) {
  ExpectTheWritersRecord("v6-older-tele");
  ExpectTheWritersRecord("v6-older-override");
}

// The sixth layout's own blocks: a dual header of revision 3 that relocates the dual-camera,
// colour re-calibration, override, stabilisation re-calibration, extrinsic and distortion blocks
// (the distortion block parsed again before the dual-camera block moves, so its posture is the
// first dual-camera block's), with its colour override for every project; and the common
// focus-sensor block of revision 7 by this layout's project rules, or of revision 6 or 5 by the
// fourth or third layout's over the relocated blocks.
TEST_F(WriterImages, TheSixthLayoutsOwnBlocksAreTheWritersRecord) {
  for (const char* fixture :
       {"v6-dual3-tele", "v6-dual3-36", "v6-dual3-common6", "v6-dual3-common5", "v6-project-25",
        "v6-project-25-build-49", "v6-project-35"}) {
    ExpectTheWritersRecord(fixture);
  }
}

/// What the seventh layout adds to the third, in the writer's record shape: the build information,
/// the defect-correction coefficients and the distortion record.
std::string AnswersV7(CNVMParserV7& parser) {
  uint32_t revision = 0;
  uint32_t valid = 0;
  uCIspFPDCCoeff coeffs{};
  const int result = parser.GetFPDCCoeffs(&revision, &coeffs, &valid);
  const uint32_t words[] = {coeffs.coeff01,       coeffs.coeff02,       coeffs.coeff03,
                            coeffs.coeff04,       coeffs.coeff05,       coeffs.coeff06,
                            coeffs.coeff07,       coeffs.coeff08,       coeffs.coeff09,
                            coeffs.coeff10,       coeffs.coeffResErr01, coeffs.coeffResErr02,
                            coeffs.coeffResErr03, coeffs.coeffResErr04};
  return fmt::format(
      "{{\"getters\": {{\"GetRevision\": {}, \"GetBuildInfoSensor\": {}, "
      "\"GetBuildInfoCameraProject\": {}, \"GetBuildInfoProjectVersion\": {}, "
      "\"GetBuildInfoIntegratorPlantCode\": {}, \"GetBuildInfoCameraBuild\": {}, "
      "\"GetBuildInfoConfigNumber\": {}, \"GetFPDCCoeffs\": {{\"result\": {}, \"revision\": {}, "
      "\"valid\": {}, \"coefficients\": [{}]}}}}, \"distortionCalData\": {{{}}}}}",
      parser.GetRevision(), parser.GetBuildInfoSensor(), parser.GetBuildInfoCameraProject(),
      parser.GetBuildInfoProjectVersion(), parser.GetBuildInfoIntegratorPlantCode(),
      parser.GetBuildInfoCameraBuild(), parser.GetBuildInfoConfigNumber(), result, revision, valid,
      fmt::join(words, ", "), DistortionRecord(parser));
}

// The seventh layout over the third: the distortion block that the revision-4 dual header names
// replaces the one at the dual header at 1008, and the defect-correction block gives its revision,
// its fourteen coefficients and whether its CRC holds (the coefficients come even when it fails).
// Cut at each block boundary in exact-size copies, it reads nothing past the cut.
TEST_F(WriterImages, TheSeventhLayoutsDistortionAndDefectCorrectionAreTheWritersRecord) {
  for (const char* fixture : {"imx343-v7", "v7-bad-fpdc"}) {
    SCOPED_TRACE(fixture);
    std::string record_path;
    const std::vector<uint8_t> made = Made(fixture, &record_path);
    ASSERT_FALSE(made.empty());
    auto image = ExactCopy(made, made.size());
    CNVMParserV7 parser("NVM", nullptr, image.get(), static_cast<uint32_t>(made.size()));
    EXPECT_EQ(WriterJudges(record_path, fixture, AnswersV7(parser)), 0);
    for (const uint32_t cut : WriterNumbers("cuts " + record_path)) {
      for (const uint32_t length : {std::max(cut, 1u) - 1, cut}) {
        SCOPED_TRACE(length);
        ASSERT_LE(length, made.size());
        auto cutImage = ExactCopy(made, length);
        CNVMParserV7 cutParser("NVM", nullptr, cutImage.get(), length);
        AnswersV7(cutParser);
        sOisCalData ois{};
        cutParser.GetOISCalData(&ois);
        sApsCalData aps{};
        cutParser.GetAPSCalData(&aps);
      }
    }
    vrm::CNativeRig::LogTake();
  }
}

// The seventh layout's own blocks: the colour block of revision 6 (limits offset for project 25
// only, peak limits for no other), the stabilisation block of revision 7 (always the half-float
// layout; project 25's contact hard stops for its version 17) and the common block of revision 17
// with its constants and the dynamic-distortion fit for each lens vendor, skipped for an unknown
// lens and for estimates without a finite, non-zero difference (equal bytes, +0 and -0, two
// infinities); and a colour block of revision 6 that the third
// layout's focus-sensor getter asks for its sag.
TEST_F(WriterImages, TheSeventhLayoutsOwnBlocksAreTheWritersRecord) {
  const char* const fixtures[] = {"v7-own-25",
                                  "v7-own-25-lens-2",
                                  "v7-own-25-lens-3",
                                  "v7-own-25-same-zest",
                                  "v7-own-25-signed-zeros",
                                  "v7-own-25-infinities",
                                  "v7-own-25-version-16",
                                  "v7-own-25-build-48",
                                  "v7-own-24",
                                  "v7-own-23",
                                  "v7-colour-only",
                                  "v7-own-25-recal"};
  for (const char* fixture : fixtures) {
    ExpectTheWritersRecord(fixture);
  }
}

/// The seventh layout's own part of what `parser` lists, from its heading on, one JSON string a
/// line; each address that a pointer line shows becomes "@" and its offset into `image`, or "null".
std::string ListingV7(const CNVMParserV7& parser, const uint8_t* image) {
  const std::string listing = vrm::CNativeRig::InfoOf(parser);
  const size_t heading = listing.find("CNVMParserV7\n");
  if (heading == std::string::npos) {
    return "[]";
  }
  std::string json;
  size_t start = heading;
  while (start < listing.size()) {
    const size_t end = std::min(listing.find('\n', start), listing.size());
    std::string line = listing.substr(start, end - start);
    if (const size_t at = line.find("(nil)"); at != std::string::npos) {
      line.replace(at, 5, "null");
    }
    const bool pointer = line.rfind("  p", 0) == 0;
    if (const size_t at = line.find("0x"); pointer && at != std::string::npos) {
      const size_t digits = line.find_first_not_of("0123456789abcdef", at + 2);
      const uintptr_t address = std::stoull(line.substr(at + 2, digits - at - 2), nullptr, 16);
      line.replace(at, digits - at,
                   fmt::format("@{}", address - reinterpret_cast<uintptr_t>(image)));
    }
    json += fmt::format("{}\"{}\"", json.empty() ? "" : ", ", line);
    start = end + 1;
  }
  return "[" + json + "]";
}

// The seventh layout's listing: the header's offsets with the defect-correction block and the
// distortion block of its own dual header, the pointers that each layout located (its own colour,
// stabilisation, common and dual-header ones; the earlier layouts' others, the second layout's
// dual header deciding the re-calibrations), its override flag and the dual colour
// re-calibration.
TEST_F(WriterImages, TheSeventhLayoutsListingShowsItsOwnAndTheEarlierLayoutsSections) {
  for (const char* fixture : {"imx343-v7", "v7-bad-fpdc", "v7-own-25", "v7-own-24",
                              "v7-colour-only", "v7-own-25-recal"}) {
    SCOPED_TRACE(fixture);
    std::string record_path;
    const std::vector<uint8_t> made = Made(fixture, &record_path);
    ASSERT_FALSE(made.empty());
    auto image = ExactCopy(made, made.size());
    CNVMParserV7 parser("NVM", nullptr, image.get(), static_cast<uint32_t>(made.size()));
    EXPECT_EQ(WriterJudges(record_path, fixture,
                           fmt::format(R"({{"InfoV7": {}}})", ListingV7(parser, image.get()))),
              0);
  }
}

}  // namespace
}  // namespace irisk
