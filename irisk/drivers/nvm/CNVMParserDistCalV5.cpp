// The revision-5 distortion section, into the record's 0xC305 arrangement.

#include <cstddef>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/drivers/nvm/CNVMParserDistCalH2.h"
#include "irisk/drivers/nvm/calibration_floats.h"
#include "irisk/records/aps_calibration.h"
#include "irisk/records/distortion_arrangements.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

namespace at {
constexpr uint32_t kReprojectionMean = 2;  // F16
constexpr uint32_t kReprojectionMax = 4;   // F16
constexpr uint32_t kEfl = 6;               // f32 mm
constexpr uint32_t kRadius = 10;           // F24, then the centres
// Each centre is two three-byte values: this one takes 13 to 18 and the next 19 to 24, up to the
// first group at 25.
constexpr uint32_t kDisCentre = 13;
constexpr uint32_t kCentre = 19;
// Each group: orders 2 to 8 as f32, then 10 to 14 as f64.
constexpr uint32_t kBase = 25;
// A group takes 4 * 4 + 3 * 8 = 40 bytes, which gives the steps from 25 to 65, 105, 145 and 185.
constexpr uint32_t kDynamic = 65;
constexpr uint32_t kBaseInverse = 105;
constexpr uint32_t kDynamicInverse = 145;
// Per chart c.
constexpr uint32_t kMagCentre = 185;   // F24 x, y at + 6c
// Five floats for each of four charts take 80 bytes and end at 289, where the DAC values start.
constexpr uint32_t kFocusPfl = 209;    // f32 x 5 at + 20c
constexpr uint32_t kFocusDac = 289;    // s16 x 5 at + 10c
constexpr uint32_t kZEstimate = 345;   // F16, row k at + 8k, chart at + 2c
constexpr uint32_t kSensorTemp = 369;  // the z-estimate row 3 again
constexpr uint32_t kDistances = 377;   // s16 pair at + 4c
constexpr uint32_t kModelM = 393;
constexpr uint32_t kModelB = 397;
constexpr uint32_t kOpticalOffset = 401;
// The last field read: it takes bytes 440 and 441, so a section needs at least 442 bytes.
constexpr uint32_t kPixelSize = 440;
}  // namespace at

constexpr int kCharts = 4;
constexpr uint32_t kFloatOrders = 4;
constexpr uint32_t kOrders = 7;
// The third of the 16-bit values, so 2 * 2 bytes into a chart's block.
constexpr uint32_t kChartFocusDacOffset = 4;  // focus3DAC within a chart's five

// Modules whose sections need a correction.
constexpr uint8_t kProject25 = 25, kVersion14 = 14;
// Project and version must both match for a correction to apply.
constexpr uint8_t kProject35 = 35, kVersion27 = 27;
// This and the next constant replace the stored linear model, and only in the focus-sensor record;
// ParseDistCalData still reports the stored values.
constexpr float kProject35ModelM = 0.0014017592184245586f;
constexpr float kProject35ModelB = 4.138919830322266f;

// Writes by byte offset because the caller's record is laid out here as sDistortionCalDataC303, a
// different type from the one passed in, and its doubles may be unaligned. The field at the offset
// must be a double; a float argument is widened on the way in.
template <typename Record>
void StoreDouble(Record* record, size_t offset, double value) {
  std::memcpy(reinterpret_cast<uint8_t*>(record) + offset, &value, sizeof(value));
}

/// One coefficient group: four f32 orders, then three f64.
void Group(base::ByteView s, uint32_t at, sDistortionCalData* cal, size_t field) {
  // For the dynamic group, i = 5 is the second double and lies at 65 + 16 + 8 = 89. The results go
  // to seven consecutive doubles from the given field on.
  for (uint32_t i = 0; i < kOrders; ++i) {
    const double value = i < kFloatOrders
                             ? double{s.Load<float>(at + 4 * i)}
                             : s.Load<double>(at + 4 * kFloatOrders + 8 * (i - kFloatOrders));
    StoreDouble(cal, field + sizeof(double) * i, value);
  }
}

/// The lens-temperature model from offset 401 on: each value's offset, size (F16 2, F24 3, f32 4)
/// and field.
struct sLensValue {
  uint32_t at;
  uint8_t bytes;
  size_t field;
};
using sC303 = sDistortionCalDataC303;
// The entries follow each other without a gap, each starting where the one before it ends.
// GetAPSCalData picks entry 1 by index, so a new entry must not be put ahead of it.
constexpr sLensValue kLensValues[] = {
    {at::kOpticalOffset, 4, offsetof(sC303, apsOpticalOffset)},
    {405, 3, offsetof(sC303, lensTempEFLTempCo_um_degC)},
    {408, 3, offsetof(sC303, lensTempEFLTempCo_mA_ohm)},
    {411, 3, offsetof(sC303, lensTempEFLTempCo_um_ohm)},
    {414, 4, offsetof(sC303, lensTempT1EFLmm)},
    {418, 2, offsetof(sC303, lensTempT1Bz_mA)},
    {420, 2, offsetof(sC303, lensTempT1AFRESohm)},
    {422, 3, offsetof(sC303, lensTempT1ze_um)},
    {425, 2, offsetof(sC303, lensTempT1degC)},
    {427, 4, offsetof(sC303, lensTempChangeEFLmm)},
    {431, 2, offsetof(sC303, lensTempChangeBz_mA)},
    {433, 2, offsetof(sC303, lensTempChangeAFRESohm)},
    {435, 3, offsetof(sC303, lensTempChangeze_um)},
    {438, 2, offsetof(sC303, lensTempChangedegC)},
    {at::kPixelSize, 2, offsetof(sC303, pixSize_um)},
};

// The size alone selects the encoding, and any size other than 2 or 3 is read as a four-byte
// float.
float ValueAt(base::ByteView s, const sLensValue& value) {
  switch (value.bytes) {
    case 2:
      return LoadFloat16(s, value.at);
    case 3:
      return LoadFloat24(s, value.at);
    default:
      return s.Load<float>(value.at);
  }
}

}  // namespace

CNVMParserDistCalV5::CNVMParserDistCalV5(const char* name, vrm::CObject* parent, const void* data,
                                         uint32_t size)
    : CNVMParserDistCalBase(name, parent, data, size) {
  vrm::CLogger::Print("%s pDistCal = %p version = 0x%x\n", "CNVMParserDistCalV5", data,
                      unsigned{Section().U8(0)});
}

void CNVMParserDistCalV5::Info() const {
  InfoPrint("\n");
  InfoPrint("  pDistCal            %p / %3d\n", static_cast<const void*>(pSectionData),
            pSectionData != nullptr ? int{pSectionData[0]} : -1);
}

// Fills the record in steps that depend on each other: the temperature comes from a finished
// chart, and the nanometre pixel size from the lens table's last entry.
int CNVMParserDistCalV5::ParseDistCalData(sDistortionCalData* cal) {
  if (pSectionData == nullptr || cal == nullptr) {
    VRM_ERROR("Distortion Calibration Data parse failed.\n");
    return 1;
  }
  const base::ByteView s = Section();
  // The version tells a reader which arrangement the bytes have, so it must agree with the sC303
  // offsets used below.
  cal->version = kDistCalVersionV3;
  StoreDouble(cal, offsetof(sC303, errReprojectionMean), LoadFloat16(s, at::kReprojectionMean));
  StoreDouble(cal, offsetof(sC303, errReprojectionMax), LoadFloat16(s, at::kReprojectionMax));
  StoreDouble(cal, offsetof(sC303, efl), s.Load<float>(at::kEfl));
  StoreDouble(cal, offsetof(sC303, radius), LoadFloat24(s, at::kRadius));
  // The section stores the distortion centre ahead of the optical one, so these two pairs are read
  // out of section order.
  StoreDouble(cal, offsetof(sC303, oc_X), LoadFloat24(s, at::kCentre));
  StoreDouble(cal, offsetof(sC303, oc_Y), LoadFloat24(s, at::kCentre + 3));
  StoreDouble(cal, offsetof(sC303, dis_oc_x), LoadFloat24(s, at::kDisCentre));
  StoreDouble(cal, offsetof(sC303, dis_oc_y), LoadFloat24(s, at::kDisCentre + 3));
  Group(s, at::kBase, cal, offsetof(sC303, base_approx));
  Group(s, at::kDynamic, cal, offsetof(sC303, dynamic_approx));
  Group(s, at::kBaseInverse, cal, offsetof(sC303, base_approx_inverse));
  Group(s, at::kDynamicInverse, cal, offsetof(sC303, dynamic_approx_inverse));
  StoreDouble(cal, offsetof(sC303, apsModelLinearM), s.Load<float>(at::kModelM));
  StoreDouble(cal, offsetof(sC303, apsModelLinearB), s.Load<float>(at::kModelB));

  // The charts go through aligned copies: inside the packed record they are not.
  constexpr size_t kChartFields[kCharts] = {offsetof(sC303, Chart400), offsetof(sC303, Chart700),
                                            offsetof(sC303, Chart1000), offsetof(sC303, Chart2000)};
  auto* bytes = reinterpret_cast<uint8_t*>(cal);
  for (int c = 0; c < kCharts; ++c) {
    sDistortionChartC3 chart;
    // Copying the chart in first keeps any of its fields that ParseDistChartData does not set when
    // the whole chart is copied back.
    std::memcpy(&chart, bytes + kChartFields[c], sizeof(chart));
    // The result can be ignored: the section was tested above, and c stays within 0 to 3.
    ParseDistChartData(&chart, c);
    std::memcpy(bytes + kChartFields[c], &chart, sizeof(chart));
  }
  double temperature;
  // Read back from chart 2, so this must follow the loop. Its source is the F16 at 369 + 4 = 373.
  std::memcpy(&temperature,
              bytes + offsetof(sC303, Chart1000) + offsetof(sDistortionChartC3, focus3_sensor_temp),
              sizeof(temperature));
  StoreDouble(cal, offsetof(sC303, temperature), temperature);

  for (const sLensValue& value : kLensValues) {
    StoreDouble(cal, value.field, ValueAt(s, value));
  }
  double pixelSize;
  // The table loop has just stored this value; reading it back avoids decoding the field a second
  // time.
  std::memcpy(&pixelSize, bytes + offsetof(sC303, pixSize_um), sizeof(pixelSize));
  StoreDouble(cal, offsetof(sC303, pixSize_nm), pixelSize * 1000.0);
  return 0;
}

int CNVMParserDistCalV5::ParseDistChartData(sDistortionChartC3* chart, int c) {
  if (pSectionData == nullptr || chart == nullptr) {
    VRM_ERROR("Distortion Calibration Data not available.\n");
    return 1;
  }
  // An index outside 0 to 3 would run into the bytes of the next group of fields, so it is
  // refused, without a log line.
  if (c < 0 || c >= kCharts) {
    return 1;
  }
  const base::ByteView s = Section();
  const auto u = static_cast<uint32_t>(c);
  // Chart 2, for example, has x at 185 + 12 = 197 and y three bytes later at 200.
  chart->mag_oc_x = LoadFloat24(s, at::kMagCentre + 6 * u);
  chart->mag_oc_y = LoadFloat24(s, at::kMagCentre + 6 * u + 3);
  // These pointers are written as ordinary doubles, so the chart passed in must be aligned;
  // ParseDistCalData passes a local copy for that reason.
  double* pfl[] = {&chart->focus1_pfl, &chart->focus2_pfl, &chart->focus3_pfl, &chart->focus4_pfl,
                   &chart->focus5_pfl};
  double* dac[] = {&chart->focus1DAC, &chart->focus2DAC, &chart->focus3DAC, &chart->focus4DAC,
                   &chart->focus5DAC};
  double* estimate[] = {&chart->focus1_pfl_zestimate, &chart->focus2_pfl_zestimate,
                        &chart->focus3_pfl_zestimate, &chart->focus4_pfl_zestimate,
                        &chart->focus5_pfl_zestimate};
  // The first two tables keep a chart's five values together, while the estimates keep a focus
  // position's charts together. For chart 1 and k = 2 the reads are at 209 + 20 + 8 = 237, 289 +
  // 10 + 4 = 303 and 345 + 16 + 2 = 363.
  for (uint32_t k = 0; k < 5; ++k) {
    *pfl[k] = s.Load<float>(at::kFocusPfl + 20 * u + 4 * k);
    *dac[k] = s.Load<int16_t>(at::kFocusDac + 10 * u + 2 * k);
    *estimate[k] = LoadFloat16(s, at::kZEstimate + 8 * k + 2 * u);
  }
  chart->focus3_sensor_temp = LoadFloat16(s, at::kSensorTemp + 2 * u);
  // Both distances are signed 16-bit numbers, so a stored 0xFFFF reads as -1.
  chart->chartDistanceA = s.Load<int16_t>(at::kDistances + 4 * u);
  chart->chartDistanceB = s.Load<int16_t>(at::kDistances + 4 * u + 2);
  return 0;
}

int CNVMParserDistCalV5::GetAPSCalData(sApsCalData* aps) {
  if (pSectionData == nullptr || aps == nullptr) {
    VRM_ERROR("Distortion Calibration Data not available.\n");
    return 1;
  }
  const base::ByteView s = Section();
  // The stored model goes in first; the project test below may then overwrite it.
  aps->dynamicDistortionFactor_m = s.Load<float>(at::kModelM);
  aps->dynamicDistortionFactor_b = s.Load<float>(at::kModelB);
  // The record's own project and version: the focus section has set them.
  if (aps->cameraModule == kProject25 && aps->cameraVersion == kVersion14) {
    // Offset 405, the same F24 that the distortion record takes as lensTempEFLTempCo_um_degC. For
    // other modules this field of the record is not touched.
    aps->EFL_Model_Temp_COE = LoadFloat24(s, kLensValues[1].at);
  } else if (aps->cameraModule == kProject35 && aps->cameraVersion == kVersion27) {
    aps->dynamicDistortionFactor_m = kProject35ModelM;
    aps->dynamicDistortionFactor_b = kProject35ModelB;
  }
  // Q16.16 as in the other layouts. Scaling a float by a power of two loses no precision, so 5.5
  // mm gives exactly 360448.
  aps->EFL = base::SaturatingCast<int32_t>(s.Load<float>(at::kEfl) * 65536.0f);
  // Row 0 of the z estimates, chart 2 twice.
  aps->pflZEstimate = LoadFloat16(s, at::kZEstimate + 4);
  // Spreads four stored charts over five places, with chart 2 in both the third and the fourth.
  constexpr uint32_t kCharts5[kApsCharts] = {0, 1, 2, 2, 3};
  for (uint32_t i = 0; i < kApsCharts; ++i) {
    aps->chartZEstimate[i] = LoadFloat16(s, at::kZEstimate + 2 * kCharts5[i]);
    // The DAC value is that of the third focus position, while the estimate above is from the
    // first row. For the last place, chart 3, they lie at 289 + 4 + 30 = 323 and 345 + 6 = 351.
    aps->chartDAC[i] = s.Load<int16_t>(at::kFocusDac + kChartFocusDacOffset + 10 * kCharts5[i]);
  }
  aps->apsOpticalOffset = s.Load<float>(at::kOpticalOffset);
  return 0;
}

}  // namespace irisk
