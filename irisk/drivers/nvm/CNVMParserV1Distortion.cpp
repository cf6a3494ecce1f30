// The distortion and extrinsic blocks of the first two layouts, decoded once into the parser's
// records.
//
// A distortion block holds the radial model (four groups of polynomial coefficients, orders 2
// to 14), the optical and distortion centres as 24-bit floats, and per focus chart the
// magnification centre and what was measured at five focus positions. The first layout has five
// charts (400, 700, 1000, 1500 and 2000 mm) and every coefficient as a double; the second has no
// 1500-mm chart, keeps the low orders as floats, and adds the actuator codes of each position.
// The first extrinsic block holds only the baseline; the second the whole pose.

#include <cstring>

#include "irisk/drivers/nvm/CNVMParserV1.h"
#include "irisk/drivers/nvm/calibration_floats.h"
#include "irisk/drivers/nvm/whole_image_layout.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

using whole_image::kPosture;

// The head of every distortion block so far.
constexpr uint32_t kErrorMean = 2;  // F16
constexpr uint32_t kErrorMax = 4;
constexpr uint32_t kEfl = 6;  // f32
constexpr uint32_t kRadius = 10;
constexpr uint32_t kDistCentreX = 13;  // F24
constexpr uint32_t kDistCentreY = 16;
constexpr uint32_t kOpticalCentreX = 19;
constexpr uint32_t kOpticalCentreY = 22;
constexpr uint32_t kOrders = 7;  // 2, 4, ..., 14

// The first layout: seven doubles a group.
namespace v1 {
constexpr uint32_t kBase = 25;
constexpr uint32_t kDynamic = 81;
constexpr uint32_t kBaseInverse = 137;
constexpr uint32_t kDynamicInverse = 193;
constexpr uint32_t kMagnificationCentre = 249;  // x, y: F24, 6 bytes a chart
constexpr uint32_t kPfl = 279;                  // five f32, 20 bytes a chart
constexpr uint32_t kPflZEstimate = 379;         // F24, 3 bytes a chart
constexpr uint32_t kSensorTemperature = 394;    // F24, 3 bytes a chart
constexpr uint32_t kLinearM = 409;              // f32
constexpr uint32_t kLinearB = 413;
constexpr int kCharts = 5;
}  // namespace v1

// The second layout: four floats then three doubles a group, 40 bytes.
namespace v2 {
constexpr uint32_t kBase = 25;
constexpr uint32_t kDynamic = 65;
constexpr uint32_t kBaseInverse = 105;
constexpr uint32_t kDynamicInverse = 145;
constexpr uint32_t kFloatOrders = 4;
constexpr uint32_t kMagnificationCentre = 185;  // x, y: F24, 6 bytes a chart
constexpr uint32_t kPfl = 209;                  // five f32, 20 bytes a chart
constexpr uint32_t kDac = 289;                  // five s16, 10 bytes a chart
constexpr uint32_t kZEstimate = 345;            // F16, 8 bytes a position, 2 a chart
constexpr uint32_t kSensorTemperature = 369;    // F16, 2 bytes a chart
constexpr uint32_t kChartDistanceA = 377;       // s16 pair, 4 bytes a chart
constexpr uint32_t kChartDistanceB = 379;
constexpr uint32_t kLinearM = 393;  // f32
constexpr uint32_t kLinearB = 397;
// Chart indices of the block and the record's charts they fill.
constexpr int kCharts = 4;
constexpr int kRecordChart[kCharts] = {0, 1, 2, 4};
}  // namespace v2

// The first extrinsic block's baseline.
constexpr uint32_t kBaseline = 2;

// The second extrinsic block.
namespace ext2 {
constexpr uint32_t kPose = 2;  // nine F24: translation, rotation, 400, 700 and 1000 mm
constexpr uint32_t kDisChart2000 = 29;
constexpr uint32_t kErrors = 32;  // six F16
constexpr uint32_t kWideDEFLdt = 44;
constexpr uint32_t kTeleDEFLdt = 47;
constexpr uint32_t kWideTempCorrectedEFL = 50;
constexpr uint32_t kWideTempCorrectedTemp = 54;
constexpr uint32_t kTeleTempCorrectedEFL = 56;
constexpr uint32_t kTeleTempCorrectedTemp = 60;
constexpr uint32_t kRefTemp = 62;
constexpr uint32_t kWideAPSEFL = 64;
constexpr uint32_t kTeleAPSEFL = 68;
constexpr uint32_t kWideAPSOffset = 72;
constexpr uint32_t kTeleAPSOffset = 76;
}  // namespace ext2

double F64(base::ByteView block, uint32_t offset) { return block.Load<double>(offset); }

// Element `i` of a coefficient group of the record, which lies off its natural alignment.
void SetCoefficient(sDistortionCalDataC303& record, size_t group, uint32_t i, double value) {
  std::memcpy(reinterpret_cast<uint8_t*>(&record) + group + sizeof(double) * i, &value,
              sizeof value);
}

constexpr size_t kGroups[4] = {
    offsetof(sDistortionCalDataC303, base_approx),
    offsetof(sDistortionCalDataC303, dynamic_approx),
    offsetof(sDistortionCalDataC303, base_approx_inverse),
    offsetof(sDistortionCalDataC303, dynamic_approx_inverse),
};

}  // namespace

constexpr size_t kChartOffsets[v1::kCharts] = {
    offsetof(sDistortionCalDataC303, Chart400), offsetof(sDistortionCalDataC303, Chart700),
    offsetof(sDistortionCalDataC303, Chart1000), offsetof(sDistortionCalDataC303, Chart1500),
    offsetof(sDistortionCalDataC303, Chart2000)};

sDistortionChartC3 CNVMParserV1::ChartGet(int index) const {
  sDistortionChartC3 chart{};
  if (index >= 0 && index < v1::kCharts) {
    std::memcpy(static_cast<void*>(&chart),
                reinterpret_cast<const uint8_t*>(&distCalData_) + kChartOffsets[index],
                sizeof chart);
  }
  return chart;
}

void CNVMParserV1::ChartSet(int index, const sDistortionChartC3& chart) {
  if (index >= 0 && index < v1::kCharts) {
    std::memcpy(reinterpret_cast<uint8_t*>(&distCalData_) + kChartOffsets[index], &chart,
                sizeof chart);
  }
}

void CNVMParserV1::ChartParse(int index, int recordIndex) {
  sDistortionChartC3 chart = ChartGet(recordIndex);
  ParseDistChartData(&chart, index);
  ChartSet(recordIndex, chart);
}

void CNVMParserV1::ParseDistScalars(Block block) {
  sDistortionCalDataC303& d = distCalData_;
  d.errReprojectionMean = LoadFloat16(block, kErrorMean);
  d.errReprojectionMax = LoadFloat16(block, kErrorMax);
  d.efl = LoadFloat32(block, kEfl);
  d.radius = LoadFloat24(block, kRadius);
  d.oc_X = LoadFloat24(block, kOpticalCentreX);
  d.oc_Y = LoadFloat24(block, kOpticalCentreY);
  d.dis_oc_x = LoadFloat24(block, kDistCentreX);
  d.dis_oc_y = LoadFloat24(block, kDistCentreY);
}

int CNVMParserV1::ParseDistCalData() {
  if (pDistCal.empty()) {
    VRM_ERROR("Distortion Calibration Data parse failed.");
    return 1;
  }
  sDistortionCalDataC303& d = distCalData_;
  d.calDataVersion = kDistCalVersionV1;
  ParseDistScalars(pDistCal);
  const uint32_t sources[4] = {v1::kBase, v1::kDynamic, v1::kBaseInverse, v1::kDynamicInverse};
  for (int group = 0; group < 4; ++group) {
    for (uint32_t i = 0; i < kOrders; ++i) {
      SetCoefficient(d, kGroups[group], i, F64(pDistCal, sources[group] + 8 * i));
    }
  }
  d.apsModelLinearM = LoadFloat32(pDistCal, v1::kLinearM);
  d.apsModelLinearB = LoadFloat32(pDistCal, v1::kLinearB);
  for (int chart = 0; chart < v1::kCharts; ++chart) {
    ChartParse(chart, chart);
  }
  d.temperature = d.Chart1000.focus3_sensor_temp;
  if (!pDualCamera.empty()) {
    d.calibrationPosture = pDualCamera.U8(kPosture);
  }
  return 0;
}

int CNVMParserV1::ParseDistChartData(sDistortionChartC3* chart, int index) {
  if (chart == nullptr || index < 0 || index >= v1::kCharts || pDistCal.empty()) {
    return 1;
  }
  const auto c = static_cast<uint32_t>(index);
  const Block& b = pDistCal;
  chart->mag_oc_x = LoadFloat24(b, v1::kMagnificationCentre + 6 * c);
  chart->mag_oc_y = LoadFloat24(b, v1::kMagnificationCentre + 3 + 6 * c);
  const uint32_t pfl = v1::kPfl + 20 * c;
  chart->focus1_pfl = LoadFloat32(b, pfl);
  chart->focus2_pfl = LoadFloat32(b, pfl + 4);
  chart->focus3_pfl = LoadFloat32(b, pfl + 8);
  chart->focus4_pfl = LoadFloat32(b, pfl + 12);
  chart->focus5_pfl = LoadFloat32(b, pfl + 16);
  chart->focus3_pfl_zestimate = LoadFloat24(b, v1::kPflZEstimate + 3 * c);
  chart->focus3_sensor_temp = LoadFloat24(b, v1::kSensorTemperature + 3 * c);
  return 0;
}

void CNVMParserV1::ParseDistBodyV2(Block block) {
  sDistortionCalDataC303& d = distCalData_;
  ParseDistScalars(block);
  const uint32_t sources[4] = {v2::kBase, v2::kDynamic, v2::kBaseInverse, v2::kDynamicInverse};
  for (int group = 0; group < 4; ++group) {
    for (uint32_t i = 0; i < kOrders; ++i) {
      const uint32_t floats = 4 * (i < v2::kFloatOrders ? i : v2::kFloatOrders);
      const uint32_t doubles = 8 * (i < v2::kFloatOrders ? 0 : i - v2::kFloatOrders);
      const double value = i < v2::kFloatOrders ? LoadFloat32(block, sources[group] + floats)
                                                : F64(block, sources[group] + floats + doubles);
      SetCoefficient(d, kGroups[group], i, value);
    }
  }
  d.apsModelLinearM = LoadFloat32(block, v2::kLinearM);
  d.apsModelLinearB = LoadFloat32(block, v2::kLinearB);
  for (int chart = 0; chart < v2::kCharts; ++chart) {
    ChartParse(chart, v2::kRecordChart[chart]);
  }
}

void CNVMParserV1::ParseDistChartV2(Block block, sDistortionChartC3* chart, int index) {
  if (chart == nullptr || index < 0 || index >= v2::kCharts) {
    return;
  }
  const auto c = static_cast<uint32_t>(index);
  chart->mag_oc_x = LoadFloat24(block, v2::kMagnificationCentre + 6 * c);
  chart->mag_oc_y = LoadFloat24(block, v2::kMagnificationCentre + 3 + 6 * c);
  const uint32_t pfl = v2::kPfl + 20 * c;
  chart->focus1_pfl = LoadFloat32(block, pfl);
  chart->focus2_pfl = LoadFloat32(block, pfl + 4);
  chart->focus3_pfl = LoadFloat32(block, pfl + 8);
  chart->focus4_pfl = LoadFloat32(block, pfl + 12);
  chart->focus5_pfl = LoadFloat32(block, pfl + 16);
  const auto dac = [&](uint32_t i) {
    return static_cast<double>(static_cast<int16_t>(block.U16(v2::kDac + 10 * c + 2 * i)));
  };
  chart->focus1DAC = dac(0);
  chart->focus2DAC = dac(1);
  chart->focus3DAC = dac(2);
  chart->focus4DAC = dac(3);
  chart->focus5DAC = dac(4);
  const auto z = [&](uint32_t i) { return LoadFloat16(block, v2::kZEstimate + 8 * i + 2 * c); };
  chart->focus1_pfl_zestimate = z(0);
  chart->focus2_pfl_zestimate = z(1);
  chart->focus3_pfl_zestimate = z(2);
  chart->focus4_pfl_zestimate = z(3);
  chart->focus5_pfl_zestimate = z(4);
  // The same bytes as the z estimate of position 4: the layout has no room of its own for it.
  chart->focus3_sensor_temp = LoadFloat16(block, v2::kSensorTemperature + 2 * c);
  chart->chartDistanceA = static_cast<int16_t>(block.U16(v2::kChartDistanceA + 4 * c));
  chart->chartDistanceB = static_cast<int16_t>(block.U16(v2::kChartDistanceB + 4 * c));
}

int CNVMParserV1::ParseExtBaseCalData() {
  if (pExtCal.empty()) {
    return 1;
  }
  extBaseCalData_.extVersion = kExtCalVersionV1;
  extBaseCalData_.transX = LoadFloat24(pExtCal, kBaseline);
  return 0;
}

void CNVMParserV1::ParseExtBaseV2(Block block) {
  sExtBaseCalDataFlat& e = extBaseCalData_;
  e.extVersion = kExtCalVersionFlat;
  const auto f24 = [&](uint32_t offset) -> double { return LoadFloat24(block, offset); };
  const auto f16 = [&](uint32_t offset) -> double { return LoadFloat16(block, offset); };
  const auto f32 = [&](uint32_t offset) -> double { return LoadFloat32(block, offset); };
  e.transX = f24(ext2::kPose);
  e.transY = f24(ext2::kPose + 3);
  e.transZ = f24(ext2::kPose + 6);
  e.rotX = f24(ext2::kPose + 9);
  e.rotY = f24(ext2::kPose + 12);
  e.rotZ = f24(ext2::kPose + 15);
  e.disChart400 = f24(ext2::kPose + 18);
  e.disChart700 = f24(ext2::kPose + 21);
  e.disChart1000 = f24(ext2::kPose + 24);
  e.disChart2000 = f24(ext2::kDisChart2000);
  e.errEuclideanMean = f16(ext2::kErrors);
  e.errParallelMean = f16(ext2::kErrors + 2);
  e.errPerpendicularMean = f16(ext2::kErrors + 4);
  e.errEuclideanMax = f16(ext2::kErrors + 6);
  e.errParallelMax = f16(ext2::kErrors + 8);
  e.errPerpendicularMax = f16(ext2::kErrors + 10);
  e.wideDEFLdt = f24(ext2::kWideDEFLdt);
  e.teleDEFLdt = f24(ext2::kTeleDEFLdt);
  e.wideTempCorrectedEFL = f32(ext2::kWideTempCorrectedEFL);
  e.wideTempCorrectedTemp = f16(ext2::kWideTempCorrectedTemp);
  e.teleTempCorrectedEFL = f32(ext2::kTeleTempCorrectedEFL);
  e.teleTempCorrectedTemp = f16(ext2::kTeleTempCorrectedTemp);
  e.refTemp = f16(ext2::kRefTemp);
  e.wideAPSEFL = f32(ext2::kWideAPSEFL);
  e.teleAPSEFL = f32(ext2::kTeleAPSEFL);
  e.wideAPSOffset = f32(ext2::kWideAPSOffset);
  e.teleAPSOffset = f32(ext2::kTeleAPSOffset);
}

}  // namespace irisk
