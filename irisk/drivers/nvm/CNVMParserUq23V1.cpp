#include "irisk/drivers/nvm/CNVMParserUq23V1.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "irisk/drivers/nvm/CNVMParserBase.h"
#include "vrm/log/CLogger.h"

namespace irisk {
namespace {

// Where the layout keeps its blocks and build information.
constexpr uint32_t kExtrinsicAt = 1056;
constexpr uint32_t kExtrinsicBytes = 4;
constexpr uint32_t kDistortionAt = 1440;
constexpr uint32_t kDistortionBytes = 498;
constexpr uint32_t kBuildInfoBytes = 30;

namespace build {
constexpr uint32_t kProject = 1;
constexpr uint32_t kVersion = 2;
constexpr uint32_t kPlant = 3;
constexpr uint32_t kBuild = 4;
constexpr uint32_t kConfig = 5;
constexpr uint32_t kIrcf = 6;  // the substrate reads it too
constexpr uint32_t kSensor = 8;
constexpr uint32_t kActuator = 9;
constexpr uint32_t kLens = 10;
constexpr uint32_t kDriver = 11;
constexpr uint32_t kTorviSensor = 12;
constexpr uint32_t kAps = 13;
constexpr uint32_t kFlex = 14;
constexpr uint32_t kStiffener = 15;
constexpr uint32_t kSerial[3] = {19, 23, 26};
constexpr uint32_t kSerialBytes[3] = {4, 3, 4};
}  // namespace build

// The distortion block and where its values go in the record.
constexpr uint32_t kRadiusBase10 = 28;  // 2.8 mm, in tenths
constexpr uint32_t kChartRecordAt = 548;
constexpr uint32_t kChartBytes = 208;
constexpr int kCharts = 5;
constexpr int32_t kChartDistances[kCharts] = {400, 700, 1000, 1500, 2000};
constexpr uint32_t kTemperatureFrom = 1116;  // focus3_sensor_temp of the 1000 mm chart
constexpr uint32_t kTemperatureTo = 1724;
constexpr uint32_t kDistortionVersion = 0xC302;

/// The main record's values, in the order the dump shows them.
struct sShown {
  const char* name;
  uint32_t recordAt;
};

double Widened(float value) { return value; }

}  // namespace

CNVMParserUq23V1::CNVMParserUq23V1(const char* name, vrm::CObject* parent, void* image,
                                   uint32_t size)
    : CNVMParserV1(name, parent, image, size) {
  buildInfo_ = image_.Sub(0, kBuildInfoBytes);
  // The tele module's layout places its extrinsic value; the other gives neither that place nor
  // the camera's side, so it has no extrinsics and counts as the wide camera.
  if (image_.U8(0) == kLayoutTele) {
    wide_ = 0;
    extrinsic_ = image_.Sub(kExtrinsicAt, kExtrinsicBytes);
  }
  distortion_ = image_.Sub(kDistortionAt, kDistortionBytes);
  ParseExtBaseCalData();
  ParseDistCalData();
}

// Fixed point.

float CNVMParserUq23V1::SignMagnitude(base::ByteView block, uint32_t at, uint32_t bits,
                                      uint32_t fraction) {
  if (!block.Holds(at, bits / 8)) {
    return 0.0f;
  }
  const uint32_t raw = block.BigEndian(at, bits / 8);
  const bool positive = (raw >> (bits - 1) & 1) != 0;
  const uint32_t wholeBits = bits - 1 - fraction;
  const uint32_t whole = raw >> fraction & ((1u << wholeBits) - 1);
  const uint32_t part = raw & ((1u << fraction) - 1);
  // The stored fraction counts one more than its value.
  const float value =
      (positive ? 1.0f : -1.0f) * static_cast<float>(whole) +
      (static_cast<float>(part) - 1.0f) * std::ldexp(1.0f, -static_cast<int>(fraction));
  return value;
}

double CNVMParserUq23V1::SignMagnitude48(base::ByteView block, uint32_t at) {
  constexpr uint32_t kFraction = 46;
  const uint64_t raw = uint64_t{block.BigEndian(at, 2)} << 32 | block.BigEndian(at + 2, 4);
  if (!block.Holds(at, 6)) {
    return 0.0;
  }
  const bool positive = (raw >> 47 & 1) != 0;
  const uint64_t whole = raw >> kFraction & 1;
  const uint64_t part = raw & ((uint64_t{1} << kFraction) - 1);
  return (positive ? 1.0 : -1.0) * static_cast<double>(whole) +
         (static_cast<double>(part) - 1.0) * std::ldexp(1.0, -static_cast<int>(kFraction));
}

float CNVMParserUq23V1::TwosComplement16(base::ByteView block, uint32_t at, uint32_t wholeBits) {
  const uint32_t raw = block.BigEndian(at, 2);
  const uint32_t fraction = 16 - wholeBits;
  const int whole = static_cast<int8_t>(raw >> 8) >> (8 - wholeBits);
  return static_cast<float>(whole) + static_cast<float>(raw & ((1u << fraction) - 1)) *
                                         std::ldexp(1.0f, -static_cast<int>(fraction));
}

float CNVMParserUq23V1::Signed8_8(base::ByteView block, uint32_t at) {
  return static_cast<float>(static_cast<int8_t>(block.U8(at))) +
         static_cast<float>(block.U8(at + 1)) / 256.0f;
}

// The distortion record.

void CNVMParserUq23V1::SetDouble(uint32_t recordAt, double value) {
  std::memcpy(reinterpret_cast<uint8_t*>(&distCalData_) + recordAt, &value, sizeof(value));
}

double CNVMParserUq23V1::DoubleAt(uint32_t recordAt) const {
  double value;
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(&distCalData_) + recordAt, sizeof(value));
  return value;
}

void CNVMParserUq23V1::ParseGroup(uint32_t at, uint32_t recordAt, int terms) {
  // Orders 2 to 10 in 32-bit forms of fewer and fewer whole bits, 12 and 14 in 48 bits, and
  // order 16 (a group of eight) again in 32.
  constexpr uint32_t kFractions[5] = {23, 24, 25, 26, 29};
  for (int i = 0; i < 5; ++i) {
    SetDouble(recordAt + 8 * i, Widened(SignMagnitude(distortion_, at + 4 * i, 32, kFractions[i])));
  }
  SetDouble(recordAt + 40, SignMagnitude48(distortion_, at + 20));
  SetDouble(recordAt + 48, SignMagnitude48(distortion_, at + 26));
  if (terms == 8) {
    SetDouble(recordAt + 56, Widened(SignMagnitude(distortion_, at + 32, 32, 24)));
  }
}

int CNVMParserUq23V1::ParseDistCalData() {
  if (distortion_.empty()) {
    return 1;
  }
  const Block& d = distortion_;
  SetDouble(4, Widened(SignMagnitude(d, 0, 32, 24)));
  SetDouble(12, Widened(SignMagnitude(d, 4, 32, 24)));
  SetDouble(20, Widened(SignMagnitude(d, 8, 32, 30) + FocalBase()));
  SetDouble(28, Widened(SignMagnitude(d, 12, 16, 14) + kRadiusBase10 / 10.0f));
  for (uint32_t i = 0; i < 4; ++i) {
    SetDouble(36 + 8 * i, Widened(SignMagnitude(d, 14 + 2 * i, 16, 14)));
  }
  // The coefficient groups of this arrangement: orders 2 to 14, then 2 to 16.
  const uint32_t groups7[4][2] = {{22, 68}, {54, 124}, {86, 180}, {118, 236}};
  for (const auto& g : groups7) {
    ParseGroup(g[0], g[1], 7);
  }
  const uint32_t groups8[4][2] = {{350, 292}, {386, 356}, {422, 420}, {458, 484}};
  for (const auto& g : groups8) {
    ParseGroup(g[0], g[1], 8);
  }
  distCalData_.apsModelLinearM = Widened(TwosComplement16(d, 494, 2) / 256.0f);
  distCalData_.apsModelLinearB = Widened(TwosComplement16(d, 496, 4));
  distCalData_.calDataVersion = kDistortionVersion;
  for (int c = 0; c < kCharts; ++c) {
    sDistortionChartC3 chart;
    std::memcpy(&chart,
                reinterpret_cast<uint8_t*>(&distCalData_) + kChartRecordAt + kChartBytes * c,
                sizeof(chart));
    ParseDistChartData(&chart, c);
    std::memcpy(reinterpret_cast<uint8_t*>(&distCalData_) + kChartRecordAt + kChartBytes * c,
                &chart, sizeof(chart));
  }
  auto* record = reinterpret_cast<uint8_t*>(&distCalData_);
  std::memmove(record + kTemperatureTo, record + kTemperatureFrom, sizeof(double));
  return 0;
}

int CNVMParserUq23V1::ParseDistChartData(sDistortionChartC3* chart, int index) {
  if (chart == nullptr || index < 0 || index >= kCharts || distortion_.empty()) {
    return 1;
  }
  const Block& d = distortion_;
  const auto c = static_cast<uint32_t>(index);
  chart->mag_oc_x = Widened(SignMagnitude(d, 150 + 4 * c, 16, 14));
  chart->mag_oc_y = Widened(SignMagnitude(d, 152 + 4 * c, 16, 14));
  double* const pfl[5] = {&chart->focus1_pfl, &chart->focus2_pfl, &chart->focus3_pfl,
                          &chart->focus4_pfl, &chart->focus5_pfl};
  for (uint32_t k = 0; k < 5; ++k) {
    *pfl[k] = Widened(SignMagnitude(d, 170 + 20 * c + 4 * k, 32, 30) + FocalBase());
  }
  chart->focus3_pfl_zestimate = Widened(SignMagnitude(d, 320 + 4 * c, 32, 16));
  chart->focus3_sensor_temp = Widened(Signed8_8(d, 340 + 2 * c));
  return 0;
}

int CNVMParserUq23V1::ParseExtBaseCalData() {
  if (extrinsic_.empty()) {
    return 1;
  }
  sExtBaseCalDataUq23 record;
  std::memcpy(&record, &extBaseCalData_, sizeof(record));
  record.extVersion = kExtrinsicVersion;
  // The baseline between the two lenses.
  record.transX = Widened(SignMagnitude(extrinsic_, 0, 32, 24));
  std::memcpy(&extBaseCalData_, &record, sizeof(record));
  return 0;
}

uint32_t CNVMParserUq23V1::GetRevision() { return image_.U8(0); }

// Build information.

uint32_t CNVMParserUq23V1::GetBuildInfoCameraProject() { return buildInfo_.U8(build::kProject); }
uint32_t CNVMParserUq23V1::GetBuildInfoProjectVersion() { return buildInfo_.U8(build::kVersion); }
uint32_t CNVMParserUq23V1::GetBuildInfoIntegratorPlantCode() {
  return buildInfo_.U8(build::kPlant) >> 3;
}
uint32_t CNVMParserUq23V1::GetBuildInfoCameraBuild() { return buildInfo_.U8(build::kBuild); }
uint32_t CNVMParserUq23V1::GetBuildInfoConfigNumber() { return buildInfo_.U8(build::kConfig); }
uint32_t CNVMParserUq23V1::GetBuildInfoIRCF() { return buildInfo_.U8(build::kIrcf); }
uint32_t CNVMParserUq23V1::GetBuildInfoSubstrate() { return buildInfo_.U8(build::kIrcf); }
uint32_t CNVMParserUq23V1::GetBuildInfoSensor() { return buildInfo_.U8(build::kSensor); }
uint32_t CNVMParserUq23V1::GetBuildInfoActuator() { return buildInfo_.U8(build::kActuator) >> 5; }
uint32_t CNVMParserUq23V1::GetBuildInfoLens() { return buildInfo_.U8(build::kLens) >> 5; }
uint32_t CNVMParserUq23V1::GetBuildInfoDriver() { return buildInfo_.U8(build::kDriver); }
uint32_t CNVMParserUq23V1::GetBuildInfoTorviSensor() { return buildInfo_.U8(build::kTorviSensor); }
uint32_t CNVMParserUq23V1::GetBuildInfoAPS() { return buildInfo_.U8(build::kAps); }
uint32_t CNVMParserUq23V1::GetBuildInfoFlex() { return buildInfo_.U8(build::kFlex); }
uint32_t CNVMParserUq23V1::GetBuildInfoStiffener() { return buildInfo_.U8(build::kStiffener); }
uint32_t CNVMParserUq23V1::GetBuildInfoPPPYWW() {
  return buildInfo_.BigEndian(build::kSerial[0], build::kSerialBytes[0]);
}
uint32_t CNVMParserUq23V1::GetBuildInfoDSSSS() {
  return buildInfo_.BigEndian(build::kSerial[1], build::kSerialBytes[1]);
}
uint32_t CNVMParserUq23V1::GetBuildInfoEEEERX() {
  return buildInfo_.BigEndian(build::kSerial[2], build::kSerialBytes[2]);
}

int CNVMParserUq23V1::GetABSColorCal(uint16_t*, uint16_t*, uint16_t*, uint16_t*) { return 0; }
int CNVMParserUq23V1::GetAFLimits(uint16_t*, uint16_t*) { return 0; }
int CNVMParserUq23V1::GetAFPeakLimits(uint16_t*, uint16_t*) { return 0; }
int CNVMParserUq23V1::GetLSC(uint8_t*, uint32_t) { return 0; }
int CNVMParserUq23V1::GetOISCalData(sOisCalData*) { return 0; }
int CNVMParserUq23V1::GetAPSCalData(sApsCalData*) { return 0; }

// What it shows.

void CNVMParserUq23V1::Info() const {
  InfoPrint("CNVMParserUq23V1\n");
  if (buildInfo_.empty()) {
    return;
  }
  InfoPrint("Camera Project                          0x%02X\n",
            unsigned{buildInfo_.U8(build::kProject)});
  InfoPrint("Camera Version                          0x%02X\n",
            unsigned{buildInfo_.U8(build::kVersion)});
  InfoPrint("Camera Build                            0x%02X\n",
            unsigned{buildInfo_.U8(build::kBuild)});
  InfoPrint("Camera Config                           0x%02X\n",
            unsigned{buildInfo_.U8(build::kConfig)});
}

void CNVMParserUq23V1::ShowDistortionData(const void* record, int chartDistance) const {
  if (record == nullptr) {
    return;
  }
  const auto* bytes = static_cast<const uint8_t*>(record);
  const auto at = [bytes](uint32_t offset) {
    double value;
    std::memcpy(&value, bytes + offset, sizeof(value));
    return value;
  };
  if (chartDistance != 0) {
    static constexpr const char* kChartNames[26] = {"mag_oc_x",
                                                    "mag_oc_y",
                                                    "focus1_pfl",
                                                    "focus2_pfl",
                                                    "focus3_pfl",
                                                    "focus4_pfl",
                                                    "focus5_pfl",
                                                    "focus1_dac",
                                                    "focus2_dac",
                                                    "focus3_dac",
                                                    "focus4_dac",
                                                    "focus5_dac",
                                                    "focus1_pfl_zestimate",
                                                    "focus2_pfl_zestimate",
                                                    "focus3_pfl_zestimate",
                                                    "focus4_pfl_zestimate",
                                                    "focus5_pfl_zestimate",
                                                    "focus1_sensor_temp",
                                                    "focus2_sensor_temp",
                                                    "focus3_sensor_temp",
                                                    "focus4_sensor_temp",
                                                    "focus5_sensor_temp",
                                                    "torvi_h1",
                                                    "torvi_h2",
                                                    "torvi_b1",
                                                    "torvi_b2"};
    char prefix[24];
    std::snprintf(prefix, sizeof(prefix), "chart%d_", chartDistance);
    for (uint32_t i = 0; i < 26; ++i) {
      InfoPrint("         %s%s = %.16f\n", prefix, kChartNames[i], at(8 * i));
    }
    return;
  }
  static constexpr sShown kScalars[8] = {{"error_reprojection_mean", 4},
                                         {"error_reprojection_max", 12},
                                         {"efl", 20},
                                         {"radius", 28},
                                         {"oc_x", 36},
                                         {"oc_y", 44},
                                         {"dis_oc_x", 52},
                                         {"dis_oc_y", 60}};
  for (const sShown& s : kScalars) {
    InfoPrint("         %s = %.16f\n", s.name, at(s.recordAt));
  }
  struct {
    const char* name;
    uint32_t recordAt;
    int terms;
  } static constexpr kGroups[8] = {
      {"base_inverse_order_", 68, 7},
      {"dynamic_inverse_order_", 124, 7},
      {"base_order_", 180, 7},
      {"dynamic_order_", 236, 7},
      {"base_approx_inverse_coef_order_", 292, 8},
      {"dynamic_approx_inverse_coef_order_", 356, 8},
      {"base_approx_coef_order_", 420, 8},
      {"dynamic_approx_coef_order_", 484, 8},
  };
  for (const auto& group : kGroups) {
    for (int i = 0; i < group.terms; ++i) {
      InfoPrint("         %s%d = %.16f\n", group.name, 2 * (i + 1),
                at(group.recordAt + 8 * static_cast<uint32_t>(i)));
    }
  }
  InfoPrint("         aps_model_linear_m = %.16f\n",
            at(offsetof(sDistortionCalDataC303, apsModelLinearM)));
  InfoPrint("         aps_model_linear_b = %.16f\n",
            at(offsetof(sDistortionCalDataC303, apsModelLinearB)));
}

void CNVMParserUq23V1::ShowExtBaseData() const {
  if (extrinsic_.empty()) {
    return;
  }
  sExtBaseCalDataUq23 record;
  std::memcpy(&record, &extBaseCalData_, sizeof(record));
  const auto show = [this](const char* name, double value) {
    InfoPrint("         %s = %.16f\n", name, value);
  };
  InfoPrint("Tele ExtBase:\n");
  const double head[] = {record.transX,
                         record.transY,
                         record.transZ,
                         record.rotX,
                         record.rotY,
                         record.rotZ,
                         record.colRotX,
                         record.colRotY,
                         record.colRotZ,
                         record.disChart400,
                         record.disChart700,
                         record.disChart1000,
                         record.disChart1500,
                         record.disChart2000,
                         record.errEuclideanMean,
                         record.errParallelMean,
                         record.errPerpendicularMean,
                         record.errEuclideanMax,
                         record.errParallelMax,
                         record.errPerpendicularMax};
  static constexpr const char* kHeadNames[] = {"transX",
                                               "transY",
                                               "transZ",
                                               "rotX",
                                               "rotY",
                                               "rotZ",
                                               "colRotX",
                                               "colRotY",
                                               "colRotZ",
                                               "disChart400",
                                               "disChart700",
                                               "disChart1000",
                                               "disChart1500",
                                               "disChart2000",
                                               "errEuclideanMean",
                                               "errParallelMean",
                                               "errPerpendicularMean",
                                               "errEuclideanMax",
                                               "errParallelMax",
                                               "errPerpendicularMax"};
  for (size_t i = 0; i < std::size(head); ++i) {
    show(kHeadNames[i], head[i]);
  }
  char name[32];
  for (int i = 0; i < 9; ++i) {
    std::snprintf(name, sizeof(name), "wideThermCoefOrder%d", i);
    show(name, record.wideThermCoefOrder[i]);
  }
  for (int i = 0; i < 9; ++i) {
    std::snprintf(name, sizeof(name), "teleThermCoefOrder%d", i);
    show(name, record.teleThermCoefOrder[i]);
  }
  show("teleDEFLdt", record.teleDEFLdt);
  show("teleTempCorrectedEFL", record.teleTempCorrectedEFL);
  show("teleTempCorrectedTemp", record.teleTempCorrectedTemp);
  show("refTemp", record.refTemp);
  if (wide_ != 0) {
    InfoPrint("Wide ExtBase:\n");
    show("wideDEFLdt", record.wideDEFLdt);
    show("wideTempCorrectedEFL", record.wideTempCorrectedEFL);
    show("wideTempCorrectedTemp", record.wideTempCorrectedTemp);
  }
}

uint64_t CNVMParserUq23V1::SpecialFn(uint64_t a, uint64_t b, uint64_t c, uint64_t) {
  // The key that adds the records' bytes, as for the sectioned images' parser.
  constexpr uint64_t kDumpKey = 0x7D31E5A09C4F6B28;
  constexpr int kMainBlockBytes = 1664;
  constexpr int kExtrinsicShownBytes = 360;
  if (a != 0) {
    return 0;
  }
  const char* side = wide_ != 0 ? "Wide" : "Tele";
  const auto* record = reinterpret_cast<const uint8_t*>(&distCalData_);
  if (b == 1) {
    InfoPrint("Uq23V1 - %s Distortion Calibrateion Data:\n", side);
    ShowDistortionData(record, 0);
    for (int i = 0; i < kCharts; ++i) {
      ShowDistortionData(record + kChartRecordAt + kChartBytes * i, kChartDistances[i]);
    }
    if (c == kDumpKey) {
      CNVMParserBase::CStyleByteMapDump(
          InfoOutputter(), record + 4, kMainBlockBytes,
          wide_ != 0 ? "unsigned char DistCalDataWide" : "unsigned char DistCalDataTele");
      static constexpr const char* kLabels[kCharts] = {
          "unsigned char Chart400", "unsigned char Chart700", "unsigned char Chart1000",
          "unsigned char Chart1500", "unsigned char Chart2000"};
      for (int i = 0; i < kCharts; ++i) {
        CNVMParserBase::CStyleByteMapDump(
            InfoOutputter(), record + kChartRecordAt + kChartBytes * i, kChartBytes, kLabels[i]);
      }
    }
  } else if (b == 0) {
    ShowExtBaseData();
    if (c == kDumpKey) {
      CNVMParserBase::CStyleByteMapDump(
          InfoOutputter(), reinterpret_cast<const uint8_t*>(&extBaseCalData_) + 4,
          kExtrinsicShownBytes,
          wide_ != 0 ? "unsigned char ExtrinsicCalDataWide" : "unsigned char ExtrinsicCalDataTele");
    }
  }
  return 0;
}

}  // namespace irisk
