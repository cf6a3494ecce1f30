// The IMX343 module's focus fit: the straight line from the focus drive to the image distance that
// the lens controller reads back, worked out from the distortion calibration's focus charts and
// the extrinsic calibration's thermal model of the lens; and the extrinsic record that the lens
// controller hands over from a neighbouring module, with the lens values it exchanges with the
// focus (APS) record.
//
// The records come in more than one arrangement, told apart by their first word. Only the older
// arrangement of the distortion record carries focus charts, and only the flat arrangement of the
// extrinsic record carries chart distances and the thermal models of both lenses (the tele lens's
// first, the wide lens's second). The section parsers' per-pair arrangement carries one thermal
// model, the module's own, which stands for both here.

#include <cstddef>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/drivers/nvm/CNVMParserDualCamera.h"
#include "irisk/drivers/nvm/CNVMParserV1.h"
#include "irisk/drivers/sensors/CImageSensorIMX343.h"
#include "irisk/records/aps_calibration.h"
#include "irisk/records/distortion_arrangements.h"
#include "irisk/records/distortion_records.h"

namespace irisk {
namespace {

// The charts that the fit takes, at 400, 700, 1000 and 2000 mm; the 1500 mm chart is left out.
constexpr int kFitCharts = 4;
constexpr double kFitChartDistances[kFitCharts] = {400.0, 700.0, 1000.0, 2000.0};
constexpr size_t kFitChartAt[kFitCharts] = {
    offsetof(sDistortionCalDataC303, Chart400), offsetof(sDistortionCalDataC303, Chart700),
    offsetof(sDistortionCalDataC303, Chart1000), offsetof(sDistortionCalDataC303, Chart2000)};
// The wide module of project 0x19 counts its chart drives from the middle of the 11-bit range and
// takes the second lens's thermal model.
constexpr uint32_t kProjectCentredDrive = 0x19;
constexpr int32_t kDriveCentre = 0x400;

struct sChartDrive {
  double dac = 0;
  double temperature = 0;
};

// Each fitted chart's drive and sensor temperature at the middle focus position, the one that the
// calibration parsers give a temperature for; none (zeros) in another arrangement.
void ChartDrivesOf(const sDistortionCalData& record, sChartDrive (&out)[kFitCharts]) {
  if (record.version < kDistCalVersionV1 || record.version > kDistCalVersionV3) {
    return;
  }
  for (int i = 0; i < kFitCharts; ++i) {
    sDistortionChartC3 chart;
    std::memcpy(&chart, reinterpret_cast<const uint8_t*>(&record) + kFitChartAt[i], sizeof chart);
    out[i] = {chart.focus3DAC, chart.focus3_sensor_temp};
  }
}

// What the fit and the exchange take of an extrinsic record.
struct sExtThermal {
  double deflDt[2] = {};        // mm per degree
  double correctedEfl[2] = {};  // mm
  double correctedTemp[2] = {};
  double refTemp = 0;
  double chartDistance[kFitCharts] = {};  // 0 where the record has none
};

bool PerPair(const sExtBaseCalData& record) { return record.version == kExtCalVersionPairs; }

sExtThermal ExtThermalOf(const sExtBaseCalData& record) {
  sExtThermal t;
  if (PerPair(record)) {
    for (int model = 0; model < 2; ++model) {
      t.deflDt[model] = record.DEFLdt;
      t.correctedEfl[model] = record.tempCorrectedEFL;
      t.correctedTemp[model] = record.tempCorrectedTemp;
    }
    t.refTemp = record.refTemp;
    return t;
  }
  sExtBaseCalDataFlat flat;
  std::memcpy(&flat, &record, sizeof flat);
  t.deflDt[0] = flat.teleDEFLdt;
  t.correctedEfl[0] = flat.teleTempCorrectedEFL;
  t.correctedTemp[0] = flat.teleTempCorrectedTemp;
  t.deflDt[1] = flat.wideDEFLdt;
  t.correctedEfl[1] = flat.wideTempCorrectedEFL;
  t.correctedTemp[1] = flat.wideTempCorrectedTemp;
  t.refTemp = flat.refTemp;
  const double distances[kFitCharts] = {flat.disChart400, flat.disChart700, flat.disChart1000,
                                        flat.disChart2000};
  std::memcpy(t.chartDistance, distances, sizeof distances);
  return t;
}

// Writes the second lens's dEFL/dT and corrected temperature back into `record`.
void SecondModelPut(sExtBaseCalData& record, double deflDt, double correctedTemp) {
  if (PerPair(record)) {
    record.DEFLdt = deflDt;
    record.tempCorrectedTemp = correctedTemp;
    return;
  }
  sExtBaseCalDataFlat flat;
  std::memcpy(&flat, &record, sizeof flat);
  flat.wideDEFLdt = deflDt;
  flat.wideTempCorrectedTemp = correctedTemp;
  std::memcpy(&record, &flat, sizeof flat);
}

// The lens's image distance (mm) for an object at `distance` mm, with its focal length at
// `temperature` from the thermal model (single precision, as the fit runs).
struct sThinLens {
  float refTemp;
  float deflDt;
  float efl;
  float ImageDistance(float temperature, float distance) const {
    const float focal = (temperature - refTemp) * deflDt + efl;
    return 1.0f / (1.0f / focal - 1.0f / distance);
  }
};

}  // namespace

int CImageSensorIMX343::DacFromPFL() {
  if (distortionCal == nullptr || apsCal == nullptr || extBaseCal == nullptr) {
    return 1;
  }
  // The project and the focus limits are the calibration parser's: without one there is no fit.
  uint32_t project = 0;
  uint16_t infinity = 0;
  uint16_t macro = 0;
  if (dualCameraParser != nullptr) {
    project = dualCameraParser->GetBuildInfoCameraProject();
    dualCameraParser->GetAFLimits(&infinity, &macro);
  } else if (wholeImageParser != nullptr) {
    project = wholeImageParser->GetBuildInfoCameraProject();
    wholeImageParser->GetAFLimits(&infinity, &macro);
  } else {
    return 1;
  }
  sDistortionCalData distortion{};
  DistCalDataGet(&distortion);
  sChartDrive charts[kFitCharts];
  ChartDrivesOf(distortion, charts);
  const bool centred = project == kProjectCentredDrive;
  // A drive code in 1/256 steps of the focus range, kept to one byte.
  const int32_t span = int32_t{macro} - infinity + 1;
  const auto normalised = [infinity, span](int32_t code) {
    return base::DivideOrZero((code - infinity) * 256, span) & 0xFF;
  };
  const sExtThermal thermal = ExtThermalOf(*extBaseCal);
  const int model = centred ? 1 : 0;
  const sThinLens lens = {static_cast<float>(thermal.refTemp),
                          static_cast<float>(thermal.deflDt[model]),
                          static_cast<float>(thermal.correctedEfl[model])};

  float x[kFitCharts];
  float y[kFitCharts];
  float sumX = 0;
  float sumXX = 0;
  float sumY = 0;
  float sumXY = 0;
  for (int i = 0; i < kFitCharts; ++i) {
    const int32_t code =
        int32_t{base::SaturatingCast<int16_t>(charts[i].dac)} + (centred ? kDriveCentre : 0);
    x[i] = static_cast<float>(normalised(code));
    y[i] = lens.ImageDistance(static_cast<float>(charts[i].temperature),
                              static_cast<float>(kFitChartDistances[i]));
    sumX += x[i];
    sumXX += x[i] * x[i];
    sumY += y[i];
    sumXY += x[i] * y[i];
  }
  const float spread = sumXX - sumX * sumX / kFitCharts;
  if (spread == 0.0f) {
    pflDacFit[0] = pflDacFit[1] = pflDacFit[2] = 0.0f;
    return 0;
  }
  const float mean = sumY / kFitCharts;
  const float slope = (sumXY - mean * sumX) / spread;
  const float intercept = mean - sumX / kFitCharts * slope;
  // How far the macro and the infinity calibrations sit off the line, in µm, halved.
  const sApsCalData& aps = *apsCal;
  const float offMacro =
      lens.ImageDistance(static_cast<float>(aps.calTempBWhole), aps.chartDistanceB) -
      slope * static_cast<float>(normalised(aps.mcupPeak)) - intercept;
  const float offInfinity =
      lens.ImageDistance(static_cast<float>(aps.calTempAWhole), aps.chartDistanceA) -
      slope * static_cast<float>(normalised(aps.infdPeak)) - intercept;
  pflDacFit[0] = slope * 1000.0f;
  pflDacFit[1] = (offMacro - offInfinity) * 0.5f * 1000.0f;
  pflDacFit[2] = intercept * 1000.0f;
  return 0;
}

int CImageSensorIMX343::ExtBaseCalDataSet(sExtBaseCalData* data) {
  if (data == nullptr || extBaseCal == nullptr) {
    return 1;
  }
  *extBaseCal = *data;
  if (distortionCal == nullptr || apsCal == nullptr) {
    return 0;
  }
  // The second lens's corrected temperature and dEFL/dT go to the focus record; where the given
  // record has none, it takes the focus record's.
  sApsCalData& aps = *apsCal;
  const sExtThermal given = ExtThermalOf(*data);
  double correctedTemp = given.correctedTemp[1];
  double deflDt = given.deflDt[1];
  if (correctedTemp != 0) {
    aps.EFL_Temp_Delta = static_cast<float>(correctedTemp);
    aps.aps_EFL_Model_T = static_cast<float>(correctedTemp);
  } else {
    correctedTemp = aps.aps_EFL_Model_T;
  }
  if (deflDt != 0) {
    aps.EFL_Model_Temp_COE = static_cast<float>(deflDt * 1000.0);
  } else {
    deflDt = aps.EFL_Model_Temp_COE / 1000.0;
  }
  SecondModelPut(*data, deflDt, correctedTemp);
  const double* distances = given.chartDistance;
  if (distances[0] != 0 && distances[1] != 0 && distances[2] != 0 && distances[3] != 0) {
    for (int i = 0; i < kFitCharts; ++i) {
      aps.chartDistance[i] = static_cast<float>(distances[i]);
    }
  }
  DacFromPFL();
  return 0;
}

}  // namespace irisk
