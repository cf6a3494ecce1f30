// The IMX343 module's focus fit and the extrinsic record that the lens controller hands it: the
// charts' drives and temperatures, the lens's thermal model and the focus record's calibrations go
// in as known values, and the line comes out as least squares over the thin-lens image distance
// gives it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>

#include "irisk/drivers/sensors/CImageSensorIMX343.h"
#include "irisk/drivers/sensors/tests/imx343_fixture.h"
#include "irisk/records/aps_calibration.h"
#include "irisk/records/distortion_arrangements.h"
#include "irisk/records/distortion_records.h"
#include "vrm/core/CRoot.h"

namespace irisk {
namespace {

/// An IMX343 whose distortion calibration is the test's record and whose focus record the test
/// writes, over a module whose parser gives the project and the focus limits.
class FitSensor : public CImageSensorIMX343 {
 public:
  using CImageSensorIMX343::CImageSensorIMX343;
  int DistCalDataGet(sDistortionCalData* out) override {
    *out = distortion;
    return 0;
  }
  sApsCalData& Aps() { return *apsCal; }
  float Fit(int i) {
    float fit[3] = {};
    PFLDacFitGet(&fit[0], &fit[1], &fit[2]);
    return fit[i];
  }

  sDistortionCalData distortion{};
};

constexpr double kChartMm[4] = {400, 700, 1000, 2000};

/// The thin lens of a thermal model: image distance (mm) of an object at `d` mm at `t` degrees.
struct Lens {
  double refTemp, deflDt, efl;
  double Image(double t, double d) const {
    const double f = (t - refTemp) * deflDt + efl;
    return 1.0 / (1.0 / f - 1.0 / d);
  }
};

/// The line through (drive step, image distance) by least squares, and the two calibrations' mean
/// distance off it, scaled to µm as the lens controller reads them.
struct Line {
  double slope, offset, intercept;
};
Line Fitted(const double (&x)[4], const double (&t)[4], const Lens& lens, double macroStep,
            double macroTemp, double macroMm, double infinityStep, double infinityTemp,
            double infinityMm) {
  double sx = 0, sxx = 0, sy = 0, sxy = 0;
  for (int i = 0; i < 4; ++i) {
    const double y = lens.Image(t[i], kChartMm[i]);
    sx += x[i];
    sxx += x[i] * x[i];
    sy += y;
    sxy += x[i] * y;
  }
  const double slope = (sxy - sx * sy / 4) / (sxx - sx * sx / 4);
  const double intercept = sy / 4 - slope * sx / 4;
  const double macro = lens.Image(macroTemp, macroMm) - slope * macroStep - intercept;
  const double infinity = lens.Image(infinityTemp, infinityMm) - slope * infinityStep - intercept;
  return {slope * 1000, (macro - infinity) * 500, intercept * 1000};
}

class Imx343FocusFit : public Imx343 {
 protected:
  /// A new-layout module of `project` whose colour and focus block stores the focus limits
  /// `infinity` and `macro`, with the parser's offset still to come.
  FitSensor* Build(uint8_t project, uint16_t infinity, uint16_t macro) {
    uint8_t* m = module_.bytes;
    std::memset(m, 0, ModuleImage::kBytes);
    const auto u16 = [m](uint32_t at, uint16_t value) {
      m[at] = static_cast<uint8_t>(value);
      m[at + 1] = static_cast<uint8_t>(value >> 8);
    };
    m[0] = 0xFE;
    u16(6, 64);  // build information
    u16(8, 96);  // colour and focus
    m[64] = 2;
    m[64 + 2] = project;
    m[96] = 6;
    u16(96 + 10, infinity);
    u16(96 + 12, macro);
    Release();
    auto* sensor = new FitSensor("Sensor", vrm::CRoot::Instance(), smb_, module_.data(), false);
    sensor_ = sensor;
    sensor->ModuleInfoGet();
    chip_.Take();
    vrm::CNativeRig::LogTake();
    return sensor;
  }

  /// Distortion charts in the older arrangement: drive `dac` and temperature `t` at the middle
  /// focus position of the 400, 700, 1000 and 2000 mm charts, and decoys everywhere else.
  static sDistortionCalData Charts(const double (&dac)[4], const double (&t)[4]) {
    sDistortionCalDataC303 record{};
    record.calDataVersion = kDistCalVersionV3;
    const size_t at[4] = {
        offsetof(sDistortionCalDataC303, Chart400), offsetof(sDistortionCalDataC303, Chart700),
        offsetof(sDistortionCalDataC303, Chart1000), offsetof(sDistortionCalDataC303, Chart2000)};
    auto* bytes = reinterpret_cast<uint8_t*>(&record);
    for (int i = 0; i < 4; ++i) {
      sDistortionChartC3 chart{};
      chart.focus1DAC = chart.focus2DAC = chart.focus4DAC = chart.focus5DAC = 500;
      chart.focus1_sensor_temp = chart.focus5_sensor_temp = -40;
      chart.focus3DAC = dac[i];
      chart.focus3_sensor_temp = t[i];
      std::memcpy(bytes + at[i], &chart, sizeof chart);
    }
    sDistortionChartC3 unused{};
    unused.focus3DAC = 250;
    unused.focus3_sensor_temp = 90;
    std::memcpy(bytes + offsetof(sDistortionCalDataC303, Chart1500), &unused, sizeof unused);
    sDistortionCalData out;
    std::memcpy(&out, &record, sizeof out);
    return out;
  }

  /// A flat extrinsic record: the tele lens's model first, the wide lens's second.
  static sExtBaseCalData Flat(double teleDeflDt, double teleEfl, double wideDeflDt, double wideEfl,
                              double wideTemp, double refTemp, const double (&charts)[5]) {
    sExtBaseCalDataFlat flat{};
    flat.extVersion = kExtCalVersionFlat;
    flat.teleDEFLdt = teleDeflDt;
    flat.teleTempCorrectedEFL = teleEfl;
    flat.teleTempCorrectedTemp = 33;
    flat.wideDEFLdt = wideDeflDt;
    flat.wideTempCorrectedEFL = wideEfl;
    flat.wideTempCorrectedTemp = wideTemp;
    flat.refTemp = refTemp;
    flat.disChart400 = charts[0];
    flat.disChart700 = charts[1];
    flat.disChart1000 = charts[2];
    flat.disChart1500 = charts[3];
    flat.disChart2000 = charts[4];
    sExtBaseCalData out;
    std::memcpy(&out, &flat, sizeof out);
    return out;
  }

  static sExtBaseCalDataFlat FlatOf(const sExtBaseCalData& record) {
    sExtBaseCalDataFlat flat;
    std::memcpy(&flat, &record, sizeof flat);
    return flat;
  }

  /// The focus record's macro and infinity calibrations, with peaks `centre` + 200 and + 5.
  static void Calibrations(sApsCalData& aps, uint16_t centre) {
    aps.calTempBWhole = 30;  // macro
    aps.chartDistanceB = 100;
    aps.calTempAWhole = 40;  // infinity
    aps.chartDistanceA = 5000;
    aps.mcupPeak = static_cast<uint16_t>(centre + 200);
    aps.infdPeak = static_cast<uint16_t>(centre + 5);
  }

  ModuleImage module_;
};

// Project 0x19 counts its drives from the middle of the range and takes the second lens's model;
// another project counts them as stored and takes the first. The fit reads each chart's drive and
// temperature at the middle focus position, and leaves the 1500 mm chart out.
TEST_F(Imx343FocusFit, TheLineRunsThroughTheChartsImageDistancesByTheirDrives) {
  struct Case {
    uint8_t project;
    uint16_t centre;  // where the project's drives and limits count from
    bool secondModel;
  } const cases[] = {{0x19, 0x400, true}, {0x1A, 0, false}};
  const double dac[4] = {10, 20, 30, 40};
  const double t[4] = {25, 35, 45, 55};
  const double distances[5] = {410, 720, 1010, 1500, 2020};
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.project});
    // Limits of a 256-code range, so that a drive's step is its distance from the infinity limit.
    FitSensor* sensor = Build(c.project, 0, 0xFF);
    ASSERT_EQ(sensor->ModuleInfo().afLimitInfinity, c.centre);
    ASSERT_EQ(sensor->ModuleInfo().afLimitMacro, c.centre + 0xFF);
    sensor->distortion = Charts(dac, t);
    Calibrations(sensor->Aps(), c.centre);
    sExtBaseCalData given = Flat(0.02, 5.0, 0.01, 4.0, 31, 25, distances);
    ASSERT_EQ(sensor->ExtBaseCalDataSet(&given), 0);
    const Lens lens = c.secondModel ? Lens{25, 0.01, 4.0} : Lens{25, 0.02, 5.0};
    const double x[4] = {10, 20, 30, 40};
    const Line line = Fitted(x, t, lens, 200, 30, 100, 5, 40, 5000);
    EXPECT_NEAR(sensor->Fit(0), line.slope, 1e-3 * std::fabs(line.slope));
    EXPECT_NEAR(sensor->Fit(1), line.offset, 1e-3 * std::fabs(line.offset));
    EXPECT_NEAR(sensor->Fit(2), line.intercept, 1e-5 * std::fabs(line.intercept));
    EXPECT_EQ(sensor->DacFromPFL(), 0);
    EXPECT_NEAR(sensor->Fit(0), line.slope, 1e-3 * std::fabs(line.slope));
  }
}

// The same charts read by the section parsers' arrangement, which has none, or all at one drive:
// no spread to fit, so the three results are zero and the fit still succeeds.
TEST_F(Imx343FocusFit, ChartsWithoutSpreadGiveAZeroLine) {
  const double t[4] = {25, 35, 45, 55};
  const double distances[5] = {400, 700, 1000, 1500, 2000};
  sExtBaseCalData given = Flat(0.004, 5.0, 0.001, 4.0, 31, 25, distances);
  const double same[4] = {30, 30, 30, 30};
  sDistortionCalData sectioned = Charts({10, 20, 30, 40}, t);
  sectioned.version = kDistCalVersionC306;
  for (const sDistortionCalData& charts : {Charts(same, t), sectioned}) {
    FitSensor* sensor = Build(0x1A, 0, 0xFF);
    sensor->distortion = charts;
    Calibrations(sensor->Aps(), 0);
    sensor->ExtBaseCalDataSet(&given);
    sensor->distortion = Charts({10, 20, 30, 40}, t);
    ASSERT_EQ(sensor->DacFromPFL(), 0);
    ASSERT_NE(sensor->Fit(0), 0.0f);
    sensor->distortion = charts;
    EXPECT_EQ(sensor->DacFromPFL(), 0);
    EXPECT_EQ(sensor->Fit(0), 0.0f);
    EXPECT_EQ(sensor->Fit(1), 0.0f);
    EXPECT_EQ(sensor->Fit(2), 0.0f);
  }
}

// The handed record's second lens gives the focus record its corrected temperature and dEFL/dT
// (x 1000), and its four fitted chart distances; where it has no value, the focus record's own
// goes back into the caller's record.
TEST_F(Imx343FocusFit, TheHandedRecordAndTheFocusRecordExchangeTheSecondLensesValues) {
  FitSensor* sensor = Build(0x1A, 0, 0xFF);
  sApsCalData& aps = sensor->Aps();
  aps.chartDistance[4] = 2100;
  sExtBaseCalData given = Flat(0.004, 5.0, 0.002, 4.0, 31, 25, {410, 720, 1010, 1500, 2020});
  ASSERT_EQ(sensor->ExtBaseCalDataSet(&given), 0);
  EXPECT_FLOAT_EQ(aps.EFL_Temp_Delta, 31);
  EXPECT_FLOAT_EQ(aps.aps_EFL_Model_T, 31);
  EXPECT_FLOAT_EQ(aps.EFL_Model_Temp_COE, 2);
  EXPECT_FLOAT_EQ(aps.chartDistance[0], 410);
  EXPECT_FLOAT_EQ(aps.chartDistance[1], 720);
  EXPECT_FLOAT_EQ(aps.chartDistance[2], 1010);
  EXPECT_FLOAT_EQ(aps.chartDistance[3], 2020);
  EXPECT_FLOAT_EQ(aps.chartDistance[4], 2100);

  // No second model and a missing chart distance: the caller's record learns the focus record's.
  sExtBaseCalData blank = Flat(0.004, 5.0, 0, 4.0, 0, 25, {410, 0, 1010, 1500, 2020});
  aps.chartDistance[1] = 700;
  ASSERT_EQ(sensor->ExtBaseCalDataSet(&blank), 0);
  EXPECT_DOUBLE_EQ(FlatOf(blank).wideTempCorrectedTemp, 31);
  EXPECT_DOUBLE_EQ(FlatOf(blank).wideDEFLdt, 0.002);
  EXPECT_DOUBLE_EQ(FlatOf(blank).teleDEFLdt, 0.004);
  EXPECT_FLOAT_EQ(aps.chartDistance[1], 700);

  // The section parsers' arrangement: its one model is the second lens's.
  sExtBaseCalData pairs{};
  pairs.version = kExtCalVersionPairs;
  pairs.transX[0] = 9.5;
  pairs.DEFLdt = 0.003;
  pairs.tempCorrectedTemp = 28;
  ASSERT_EQ(sensor->ExtBaseCalDataSet(&pairs), 0);
  EXPECT_FLOAT_EQ(aps.EFL_Model_Temp_COE, 3);
  EXPECT_FLOAT_EQ(aps.aps_EFL_Model_T, 28);
  EXPECT_FLOAT_EQ(aps.chartDistance[0], 410);  // it has no chart distances
  EXPECT_DOUBLE_EQ(pairs.transX[0], 9.5);

  EXPECT_EQ(sensor->ExtBaseCalDataSet(nullptr), 1);
  EXPECT_FLOAT_EQ(aps.aps_EFL_Model_T, 28);
}

}  // namespace
}  // namespace irisk
