// The distortion driver of one lens pair, judged from outside: its correction tables by an
// independent numpy evaluation of the lens polynomial, its extrinsic pose and homography by
// Eigen, its crops by the geometry of a moved centre.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "irisk/drivers/board/tests/board_fixture.h"
#include "irisk/geometry/distortion/CDistDrv.h"
#include "irisk/geometry/distortion/tests/distortion_fixture.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::Calibration;
using testing::eCoefficientPlace;
using testing::sLensSpec;
using testing::sPose;

constexpr sPose kPose = {{-10.5, 0.8, 0.3}, {0.4, -0.7, 1.2}};
constexpr uint16_t kSensorW = 4032;
constexpr uint16_t kSensorH = 3024;

class DistortionDriver : public ::testing::Test {
 protected:
  /// A complete model of pair 2: both lenses calibrated and sized, lens 1's image size given.
  std::unique_ptr<CDistDrv> Complete(const sLensSpec& lens0, const sLensSpec& lens1,
                                     eCoefficientPlace place, const sExtBaseCalData& ext,
                                     uint16_t imageW = 2016, uint16_t imageH = 1512) {
    cal_[0] = Calibration(lens0, place);
    cal_[1] = Calibration(lens1, place);
    auto drv = std::make_unique<CDistDrv>("Dist", nullptr, kLensPairWideSWideFrgb, false);
    drv->SetCalibrationData(0, &cal_[0], &ext);
    drv->SetCalibrationData(1, &cal_[1], &ext);
    drv->SetSensorSize(0, kSensorW, kSensorH);
    drv->SetSensorSize(1, kSensorW, kSensorH);
    drv->SetImageSize(0, 2016, 1512);
    drv->SetImageSize(1, imageW, imageH);
    return drv;
  }

  /// Both lenses of a pair-1 driver from one calibration, with pair 1's extrinsics.
  void CalibratePairOne(CDistDrv& drv, const sLensSpec& lens) {
    const sExtBaseCalData ext = testing::PairTableExtrinsics(1, kPose);
    cal_[0] = Calibration(lens, eCoefficientPlace::kPairTable);
    drv.SetCalibrationData(0, &cal_[0], &ext);
    drv.SetCalibrationData(1, &cal_[0], &ext);
  }

  vrm::CNativeRig rig_;
  sDistortionCalData cal_[2] = {};
};

std::string Array(const double* v, unsigned n) {
  std::ostringstream out;
  out.precision(17);
  out << "[";
  for (unsigned i = 0; i < n; ++i) {
    out << (i ? ", " : "") << v[i];
  }
  return out.str() + "]";
}

std::string Table(const int16_t* t) {
  std::ostringstream out;
  out << "[";
  for (unsigned i = 0; i < CDistDrv::kTableEntries; ++i) {
    out << (i ? ", " : "") << t[i];
  }
  return out.str() + "]";
}

/// Runs the numpy judge on `json`; its verdict, or empty when numpy is missing.
std::string Judge(const std::string& json) {
  const std::string input = ::testing::TempDir() + "gdc_tables.json";
  std::ofstream(input) << json;
  // The judge lies beside this test in the checkout, three levels above the test program.
  const std::filesystem::path checkout =
      std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path();
  const std::string command =
      "/usr/bin/python3 " +
      (checkout / "irisk/geometry/distortion/tests/gdc_table_judge.py").string() + " " + input +
      " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string verdict;
  char line[512];
  while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr) {
    verdict += line;
  }
  const int status = pipe != nullptr ? pclose(pipe) : -1;
  return status == 0 ? verdict : "failed: " + verdict;
}

TEST_F(DistortionDriver, CorrectionTablesFollowTheLensPolynomialAtEveryFocus) {
  if (std::system("/usr/bin/python3 -c 'import numpy' 2>/dev/null") != 0) {
    GTEST_SKIP() << "no numpy for /usr/bin/python3";
  }
  sLensSpec wide;
  sLensSpec narrow;
  narrow.focalMm = 6.0;
  narrow.pixelUm = 1.0;
  narrow.maxRadiusMm = 1.2;  // well inside the corner: the table is constant beyond it
  narrow.intercepts[1] = 0.4;
  narrow.intercepts[3] = 0.01;
  const struct {
    eCoefficientPlace place;
    sExtBaseCalData ext;
    uint16_t imageW, imageH;  // of lens 1: the sampling step
  } kCases[] = {
      {eCoefficientPlace::kPairTable, testing::PairTableExtrinsics(2, kPose), 2016, 1512},
      {eCoefficientPlace::kSingle, testing::SingleExtrinsics(kPose), 1440, 1080},
      {eCoefficientPlace::kOlder, testing::DoubleExtrinsics(kPose), 4032, 3024},
  };
  std::ostringstream json;
  json << "{\"cases\": [";
  bool first = true;
  for (const auto& c : kCases) {
    auto drv = Complete(wide, narrow, c.place, c.ext, c.imageW, c.imageH);
    ASSERT_EQ(drv->Flags() & CDistDrv::kFlagsModel, CDistDrv::kFlagsModel);
    for (unsigned lens = 0; lens < 2; ++lens) {
      const sLensSpec& spec = lens == 0 ? wide : narrow;
      for (const int code : {0, 1'100'000, 4'300'000}) {
        int16_t table[CDistDrv::kTableEntries] = {};
        unsigned radius = 0;
        ASSERT_EQ(drv->GetGDCMemTable(table, lens, code, &radius, false), 0);
        json << (first ? "" : ", ") << "{\"pixel_um\": " << spec.pixelUm
             << ", \"max_radius_mm\": " << spec.maxRadiusMm
             << ", \"centre_mm\": " << Array(spec.centresMm, 2) << ", \"sensor\": [" << kSensorW
             << ", " << kSensorH << "], \"image1\": [" << c.imageW << ", " << c.imageH
             << "], \"code\": " << code
             << ", \"constant_term\": " << (c.place == eCoefficientPlace::kOlder ? 0 : 1)
             << ", \"single\": " << (c.place == eCoefficientPlace::kSingle ? 1 : 0)
             << ", \"intercepts\": " << Array(spec.intercepts, 8)
             << ", \"slopes\": " << Array(spec.slopes, 8) << ", \"radius\": " << radius
             << ", \"table\": " << Table(table) << "}";
        first = false;
      }
    }
  }
  json << "]}";
  const std::string verdict = Judge(json.str());
  EXPECT_NE(verdict.find("all judged"), std::string::npos) << verdict;
  std::printf("%s", verdict.c_str());
}

TEST_F(DistortionDriver, StaticTablesAreAnnouncedCopiedAndAcknowledged) {
  sLensSpec lens;
  const sExtBaseCalData ext = testing::PairTableExtrinsics(2, kPose);
  cal_[0] = Calibration(lens, eCoefficientPlace::kPairTable);
  cal_[1] = cal_[0];
  CDistDrv drv("Dist", nullptr, kLensPairWideSWideFrgb, false);
  int16_t table[CDistDrv::kTableEntries] = {};
  unsigned radius = 0;
  EXPECT_EQ(drv.GetStaticGDCMemTable(nullptr, 0, &radius), -2);
  EXPECT_EQ(drv.GetStaticGDCMemTable(table, 0, &radius), -1);  // nothing set yet
  drv.SetCalibrationData(0, &cal_[0], &ext);
  drv.SetCalibrationData(2, &cal_[1], &ext);  // lens 2 is lens 1
  drv.SetSensorSize(0, kSensorW, kSensorH);
  drv.SetSensorSize(2, kSensorW, kSensorH);
  EXPECT_EQ(drv.NewStaticGDCTable(0), 0);
  EXPECT_EQ(drv.GetGDCMemTable(table, 2, 0, &radius, false), -2);
  drv.SetImageSize(1, 2016, 1512);  // completes the model
  EXPECT_EQ(drv.NewStaticGDCTable(0), 1);
  EXPECT_EQ(drv.NewStaticGDCTable(1), 1);

  // The static table is the table at the lens's own focus, about the unadjusted centre.
  const int32_t ownCode =
      static_cast<int32_t>(lens.focalMm * 1000 / (1000 - lens.focalMm) * 256000);
  int16_t expected[CDistDrv::kTableEntries] = {};
  unsigned expectedRadius = 0;
  ASSERT_EQ(drv.GetGDCMemTable(expected, 1, ownCode, &expectedRadius, false), 0);
  ASSERT_EQ(drv.GetStaticGDCMemTable(table, 1, &radius), 0);
  EXPECT_EQ(radius, expectedRadius);
  for (unsigned k = 0; k < CDistDrv::kTableEntries; ++k) {
    EXPECT_NEAR(table[k], expected[k], 1) << k;
  }
  drv.StaticGDCTableDone(1);
  EXPECT_EQ(drv.NewStaticGDCTable(1), 0);
  EXPECT_EQ(drv.NewStaticGDCTable(0), 1);
  drv.StaticGDCTableDone(7);  // any other value is lens 0
  EXPECT_EQ(drv.NewStaticGDCTable(0), 0);
}

TEST_F(DistortionDriver, UnusableCalibrationsLeaveTheLensUncalibrated) {
  const sExtBaseCalData ext = testing::PairTableExtrinsics(2, kPose);
  struct {
    const char* what;
    double pixelUm;
    double focalMm;
    uint32_t version;
  } const kCases[] = {
      {"pixel size 0", 0, 4.25, kDistCalVersionC306},
      {"focal length 0", 1.22, 0, kDistCalVersionC306},
      {"focal length 1000 mm", 1.22, 1000, kDistCalVersionC306},
      {"negative focal length", 1.22, -3, kDistCalVersionC306},
      {"unknown version", 1.22, 4.25, 0xC307},
  };
  for (const auto& c : kCases) {
    sLensSpec lens;
    lens.pixelUm = c.pixelUm;
    lens.focalMm = c.focalMm;
    sDistortionCalData cal = Calibration(lens, eCoefficientPlace::kPairTable);
    cal.version = c.version;
    CDistDrv drv("Dist", nullptr, kLensPairWideSWideFrgb, true);
    drv.SetCalibrationData(1, &cal, &ext);
    EXPECT_EQ(drv.Flags() & CDistDrv::kFlagCal1, 0) << c.what;
    sDistortion d = {};
    EXPECT_EQ(drv.GetDistortionParams(1, &d), 1) << c.what;
    EXPECT_FLOAT_EQ(d.pixelSizeMm, 0.0014f) << c.what;  // the default stays
  }
  CDistDrv drv("Dist", nullptr, kLensPairWideSWideFrgb, false);
  drv.SetCalibrationData(1, nullptr, nullptr);
  EXPECT_EQ(drv.Flags() & CDistDrv::kFlagCal1, 0);
  sDistStatic out = {};
  out.valid = 7;
  EXPECT_EQ(drv.GetDistortionStatic(1, &out), 1);
  EXPECT_EQ(out.valid, 0);
  EXPECT_EQ(drv.GetDistortionStatic(3, &out), -1);
  EXPECT_EQ(drv.GetDistortionStatic(0, nullptr), -1);
}

TEST_F(DistortionDriver, EachDriverSamplesItsOwnLensSize) {
  // Half-diagonals below 1020 sample every 4 pixels, to 2040 every 8, to 4080 every 16; at a
  // boundary, or for the same width again, the table stays.
  const struct {
    uint16_t w, h;
    float step;
  } kSteps[] = {
      {1440, 1080, 4}, {2016, 1512, 8}, {4032, 3024, 16}, {1224, 1632, 16}, {4032, 3024, 16},
  };
  CDistDrv a("A", nullptr, kLensPairWideSWideFrgb, false);
  CDistDrv b("B", nullptr, kLensPairTeleWide, false);
  b.SetImageSize(1, 1440, 1080);
  for (const auto& s : kSteps) {
    a.SetImageSize(1, s.w, s.h);
    EXPECT_EQ(a.SampleRadii()[1], s.step) << s.w << "x" << s.h;
  }
  EXPECT_EQ(b.SampleRadii()[1], 4);  // the other pair's sizes do not reach it
  a.SetImageSize(1, 1224, 1632);     // half-diagonal 1020 exactly
  EXPECT_EQ(a.SampleRadii()[1], 16);
  a.SetImageSize(1, 1224, 3000);  // the same width: not even looked at
  EXPECT_EQ(a.SampleRadii()[1], 16);
}

/// Lens 1's static extrinsic: F [R | R t] G with the rotation made of Eigen's axis rotations.
Eigen::Matrix<double, 3, 4> ExpectedExtrinsic(const sPose& pose) {
  const double k = 3.1415926 / 180;
  const Eigen::Matrix3d r = (Eigen::AngleAxisd(pose.degrees[2] * k, Eigen::Vector3d::UnitZ()) *
                             Eigen::AngleAxisd(pose.degrees[1] * k, Eigen::Vector3d::UnitY()) *
                             Eigen::AngleAxisd(pose.degrees[0] * k, Eigen::Vector3d::UnitX()))
                                .toRotationMatrix();
  Eigen::Matrix<double, 3, 4> e;
  e.leftCols<3>() = r;
  e.col(3) = r * Eigen::Vector3d(pose.t[0], pose.t[1], pose.t[2]);
  const Eigen::Matrix3d f = Eigen::Vector3d(-1, -1, 1).asDiagonal();
  const Eigen::Matrix4d g = Eigen::Vector4d(-1, -1, 1, 1).asDiagonal();
  return f * e * g;
}

TEST_F(DistortionDriver, EveryExtrinsicFormGivesTheSamePose) {
  const sExtBaseCalData forms[] = {testing::PairTableExtrinsics(2, kPose),
                                   testing::SingleExtrinsics(kPose),
                                   testing::DoubleExtrinsics(kPose)};
  const Eigen::Matrix<double, 3, 4> expected = ExpectedExtrinsic(kPose);
  for (const sExtBaseCalData& ext : forms) {
    cal_[0] = Calibration(sLensSpec{}, eCoefficientPlace::kPairTable);
    CDistDrv drv("Dist", nullptr, kLensPairWideSWideFrgb, false);
    drv.SetCalibrationData(1, &cal_[0], &ext);
    ASSERT_NE(drv.Flags() & CDistDrv::kFlagExtrinsics, 0) << std::hex << ext.version;
    sDistStatic s = {};
    ASSERT_EQ(drv.GetDistortionStatic(1, &s), 0);
    EXPECT_EQ(s.valid, 1);
    for (unsigned i = 0; i < 3; ++i) {
      for (unsigned j = 0; j < 4; ++j) {
        EXPECT_NEAR(s.extrinsic[i][j], expected(i, j), 1e-5) << i << "," << j;
      }
    }
    EXPECT_NEAR(s.focalPx, 4.25 / 0.00122, 0.01);
  }
  // A pair table without this pair's valid byte keeps the identity.
  sExtBaseCalData ext = testing::PairTableExtrinsics(0, kPose);
  CDistDrv drv("Dist", nullptr, kLensPairWideSWideFrgb, false);
  drv.SetCalibrationData(1, &cal_[0], &ext);
  EXPECT_EQ(drv.Flags() & CDistDrv::kFlagExtrinsics, 0);
  sDistStatic s = {};
  ASSERT_EQ(drv.GetDistortionStatic(1, &s), 0);
  EXPECT_EQ(s.valid, 0);
  EXPECT_EQ(s.extrinsic[0][0], 1.0);
}

TEST_F(DistortionDriver, TheHomographyMapsPlanePointsAsTheCamerasSeeThem) {
  CDistDrv drv("Dist", nullptr, kLensPairWideSWideFrgb, false);
  const Eigen::Matrix3d r1 = (Eigen::AngleAxisd(0.03, Eigen::Vector3d::UnitZ()) *
                              Eigen::AngleAxisd(-0.02, Eigen::Vector3d::UnitY()) *
                              Eigen::AngleAxisd(0.01, Eigen::Vector3d::UnitX()))
                                 .toRotationMatrix();
  const Eigen::Vector3d t1(-12.0, 1.5, 0.4);
  float rot0[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  float tr0[3] = {};
  float rot1[3][3];
  float tr1[3];
  for (unsigned i = 0; i < 3; ++i) {
    tr1[i] = static_cast<float>(t1[i]);
    for (unsigned j = 0; j < 3; ++j) {
      rot1[i][j] = static_cast<float>(r1(i, j));
    }
  }
  const sFloatPair c0 = {2015.5f, 1511.5f};
  const sFloatPair c1 = {1990.0f, 1530.0f};
  const sHomographyParams from = {3480, &c0, rot0, tr0};
  const sHomographyParams to = {5100, &c1, rot1, tr1};
  const double d = 1000;
  float h[9];
  drv.CalcHomographyNew(&from, &to, static_cast<int>(d), h);
  for (const auto& px :
       {Eigen::Vector2d(100, 200), Eigen::Vector2d(2016, 1512), Eigen::Vector2d(3900, 2900)}) {
    // The point of the plane z = d that lens 0 sees at px, as lens 1 sees it.
    const Eigen::Vector3d ray((px.x() - c0.x) / 3480, (px.y() - c0.y) / 3480, 1);
    const Eigen::Vector3d x1 = r1 * (d * ray) + t1;
    const double u = 5100 * x1.x() / x1.z() + c1.x;
    const double v = 5100 * x1.y() / x1.z() + c1.y;
    const double w = h[6] * px.x() + h[7] * px.y() + h[8];
    EXPECT_NEAR((h[0] * px.x() + h[1] * px.y() + h[2]) / w, u, 0.05);
    EXPECT_NEAR((h[3] * px.x() + h[4] * px.y() + h[5]) / w, v, 0.05);
  }
}

/// Two lenses with identity poses and equal focal lengths: lens 1's crop centre is lens 0's
/// sensor centre moved by the difference of their corrected centres.
struct sCropBench {
  sDistortion lens0 = {};
  sDistortion lens1 = {};
  sROIParams params = {{1000, 1000}, 640, 480, 672, 480};

  sCropBench() {
    for (sDistortion* d : {&lens0, &lens1}) {
      d->sensorWidth = 4032;
      d->sensorHeight = 3024;
      d->focalPx = 3000;
      d->centreCorr = {2016, 1512};
    }
  }
};

TEST_F(DistortionDriver, TheCropsVerticalPositionIgnoresSmallMoves) {
  CDistDrv drv("Dist", nullptr, kLensPairWideSWideFrgb, false);
  sCropBench bench;
  sBTRect crop1 = {};
  sBTRect crop0 = {};
  drv.CalcDstROINew2(&bench.lens0, &bench.lens1, &crop1, &crop0, &bench.params);
  const int32_t y0 = crop1.y;
  const uint32_t h0 = crop1.height;
  EXPECT_EQ(crop0.width, 4032u);  // lens 0 keeps its width at 4:3
  EXPECT_EQ(crop0.height, 3024u);
  const struct {
    float move;
    int32_t expected;
  } kMoves[] = {{2, 0}, {-2, 0}, {5, 3}, {-5, -3}};
  float at = 0;
  int32_t expectedY = y0;
  for (const auto& m : kMoves) {
    at += m.move;
    bench.lens1.centreCorr.y = 1512 + at;
    drv.CalcDstROINew2(&bench.lens0, &bench.lens1, &crop1, nullptr, &bench.params);
    expectedY += m.expected;
    EXPECT_EQ(crop1.y, expectedY) << m.move;
    EXPECT_EQ(crop1.height, h0) << m.move;
    // The smoothing keeps the last position, so a move is judged against it.
    at = static_cast<float>(crop1.y - y0);
  }
  drv.SpecialFn(0, 0, 0, 0);  // smoothing off
  EXPECT_FALSE(drv.CropDenoise());
  bench.lens1.centreCorr.y = 1512 + at + 2;
  drv.CalcDstROINew2(&bench.lens0, &bench.lens1, &crop1, nullptr, &bench.params);
  EXPECT_EQ(crop1.y, expectedY + 2);
}

/// A lens whose calibration carries the output sizes of the wide camera's own pair.
sLensSpec PairOneLens() {
  sLensSpec lens;
  lens.pairOneSizes[0] = 1152;
  lens.pairOneSizes[1] = 864;
  lens.pairOneSizes[2] = 648;
  return lens;
}

TEST_F(DistortionDriver, AZoomEqualToTheCropWindowZoomsByTheFocalRatio) {
  const sLensSpec lens = PairOneLens();
  CDistDrv drv("Dist", nullptr, kLensPairWideOnly, false);
  CalibratePairOne(drv, lens);
  drv.UpdatePrincipalOffsetAndPFLScale(0, 0, 2.0f, 3, kDistLens1);  // lens 1 twice as long
  const float f0 = drv.Dynamic(0).focalPx;
  const float f1 = drv.Dynamic(1).focalPx;
  ASSERT_NEAR(f1 / f0, 2.0f, 1e-6);
  const sBTRect zoom = {100, 50, drv.CropWindowSize(0), drv.CropWindowSize(1)};
  sBTRect crop0 = {};
  sBTRect crop1 = {};
  drv.AdjustCropForZoom(&crop0, &crop1, &zoom, 1000.0f, 800.0f);
  EXPECT_EQ(crop0.x, zoom.x);
  EXPECT_EQ(crop0.width, zoom.width);
  // z = f0 / f1 = 0.5: lens 1's crop is twice the output window.
  const double tx = (drv.OutWindow(0) / 0.5 - 1) / 2;
  EXPECT_EQ(crop1.x, static_cast<int32_t>(std::round(1000 - tx)));
  EXPECT_EQ(crop1.width, static_cast<uint32_t>(std::round(1000 + tx) - std::round(1000 - tx)));
  // An empty zoom rectangle changes nothing, and does not divide by zero.
  const sBTRect empty = {0, 0, 0, 0};
  const sBTRect before = crop1;
  drv.AdjustCropForZoom(&crop0, &crop1, &empty, 10, 10);
  EXPECT_EQ(crop1.x, before.x);
  EXPECT_EQ(crop1.width, before.width);
  drv.Reset();
  EXPECT_FLOAT_EQ(drv.Dynamic(1).focalPx, f0);
  EXPECT_EQ(drv.Dynamic(1).frameValue, 0);
}

TEST_F(DistortionDriver, PairOnesFirstCropMapsLensZeroFromItsStaticTable) {
  const sLensSpec lens = PairOneLens();
  CDistDrv drv("Dist", nullptr, kLensPairWideOnly, false);
  CalibratePairOne(drv, lens);
  drv.SetSensorSize(0, kSensorW, kSensorH);
  drv.SetSensorSize(1, kSensorW, kSensorH);
  drv.SetImageSize(1, 2016, 1512);
  // Lens 0's size changes after the model was completed: its static table is due again, and its
  // smaller corner radius gives a table unlike the one computed for the first size.
  drv.SetSensorSize(0, 3000, 2000);
  sBTRect crop0 = {};
  sBTRect crop1 = {};
  drv.GetCropWindow(&crop1, &crop0, 0, 0, nullptr, 0);

  int16_t table[CDistDrv::kTableEntries] = {};
  unsigned radius = 0;
  ASSERT_EQ(drv.GetStaticGDCMemTable(table, 0, &radius), 0);
  EXPECT_GT(radius, 0u);
  const float p0 = static_cast<float>(lens.pixelUm / 1000);
  const float(*mapping)[CDistDrv::kTableEntries] = drv.RadialTable0();
  bool distorts = false;
  for (unsigned k = 0; k < CDistDrv::kTableEntries; ++k) {
    const float r = drv.SampleRadii()[k];
    EXPECT_FLOAT_EQ(mapping[0][k], r * p0) << k;
    EXPECT_FLOAT_EQ(mapping[1][k], p0 * (r + table[k] / 256.0f)) << k;
    distorts = distorts || table[k] != 0;
  }
  EXPECT_TRUE(distorts);

  // The mapping leaves the mapped centre where it was: the crop is the same on a second call.
  const sBTRect first = crop1;
  drv.GetCropWindow(&crop1, &crop0, 0, 0, nullptr, 0);
  EXPECT_EQ(crop1.x, first.x);
  EXPECT_EQ(crop1.y, first.y);
  EXPECT_EQ(crop1.width, first.width);
}

TEST_F(DistortionDriver, TheBoardGivesTheOutputWindowsOfEachPairKindAndAspect) {
  struct sCase {
    uint32_t board;
    eLensPair pair;
    uint16_t square[4];  // aspect up to 1.4: output window, crop window size
    uint16_t wide[4];    // above 1.4
  };
  constexpr sCase kCases[] = {
      {6, kLensPairWideOnly, {1224, 936, 1152, 864}, {1224, 720, 1152, 648}},
      {175, kLensPairWideOnly, {1224, 936, 1152, 864}, {1224, 720, 1152, 648}},
      {94, kLensPairWideSWideFrgb, {672, 480, 640, 480}, {672, 360, 640, 360}},
      {7, kLensPairWideOnly, {640, 512, 640, 480}, {640, 400, 640, 360}},
      {183, kLensPairTeleWide, {640, 512, 640, 480}, {640, 400, 640, 360}},
      {243, kLensPairWideSWideFrgb, {640, 512, 640, 480}, {640, 400, 640, 360}},
      {80, kLensPairWideOnly, {672, 480, 640, 480}, {672, 360, 640, 360}},
      {170, kLensPairWideSWideFrgb, {672, 480, 640, 480}, {672, 360, 640, 360}},
      {195, kLensPairWideOnly, {672, 480, 640, 480}, {672, 360, 640, 360}},
      {97, kLensPairWideOnly, {0, 0, 0, 0}, {0, 0, 0, 0}},  // not a board the table knows
  };
  for (const sCase& c : kCases) {
    board_testing::CBootInfo::Set(c.board, {});
    CDistDrv drv("Dist", nullptr, c.pair, false);
    const auto windows = [&] {
      return std::vector<uint16_t>{drv.OutWindow(0), drv.OutWindow(1), drv.CropWindowSize(0),
                                   drv.CropWindowSize(1)};
    };
    EXPECT_EQ(windows(), std::vector<uint16_t>(c.square, c.square + 4)) << c.board;
    drv.SetImageSize(0, 1920, 1080);
    EXPECT_EQ(windows(), std::vector<uint16_t>(c.wide, c.wide + 4)) << c.board;
    drv.SetImageSize(0, 1400, 1000);  // exactly 1.4
    EXPECT_EQ(windows(), std::vector<uint16_t>(c.square, c.square + 4)) << c.board;
  }
  board_testing::CBootInfo::Set(0, {});
}

TEST_F(DistortionDriver, AnIncompleteModelCentresTheOutputWindowAndAFixedWindowWins) {
  sLensSpec lens;
  lens.outputSizes[0] = 672;
  lens.outputSizes[1] = 480;
  lens.outputSizes[2] = 360;
  cal_[0] = Calibration(lens, eCoefficientPlace::kPairTable);
  CDistDrv drv("Dist", nullptr, kLensPairWideSWideFrgb, false);
  drv.SetCalibrationData(0, &cal_[0], nullptr);  // no extrinsics: the model stays incomplete
  drv.SetCalibrationData(1, &cal_[0], nullptr);
  ASSERT_EQ(drv.OutWindow(0), 672);
  ASSERT_EQ(drv.OutWindow(1), 480);
  drv.SetSensorSize(1, 2000, 1500);
  sBTRect crop1 = {};
  const sBTRect empty = {0, 0, 0, 0};
  drv.GetCropWindow(&crop1, nullptr, 0, 0, &empty, 0);
  EXPECT_EQ(crop1.width, drv.OutWindow(0));
  EXPECT_EQ(crop1.x, (2000 - static_cast<int32_t>(drv.OutWindow(0))) / 2);
  EXPECT_EQ(crop1.y, (1500 - static_cast<int32_t>(drv.OutWindow(1))) / 2);
  drv.DbgFixedCropWindow((10u << 16) | 20u, (300u << 16) | 200u);
  drv.DbgFixedCropWindow(0xFFFFFFFF, 0xFFFFFFFF);  // leaves both pairs as they are
  drv.GetCropWindow(&crop1, nullptr, 0, 0, nullptr, 0);
  EXPECT_EQ(crop1.x, 10);
  EXPECT_EQ(crop1.y, 20);
  EXPECT_EQ(crop1.width, 300u);
  EXPECT_EQ(crop1.height, 200u);
}

TEST_F(DistortionDriver, RadialMappingInterpolatesTheTableAndTiltTurnsOneAxis) {
  CDistDrv drv("Dist", nullptr, kLensPairWideSWideFrgb, false);
  float table[2][CDistDrv::kTableEntries];
  for (unsigned k = 0; k < CDistDrv::kTableEntries; ++k) {
    table[0][k] = static_cast<float>(k);         // keys
    table[1][k] = static_cast<float>(k) * 1.1f;  // values: 10 % outwards
  }
  const float in[3] = {30, 40, 1};  // r = 50
  float out[3] = {};
  drv.Distort(in, 3, table, 0, 1000, nullptr, 1, true, false, out);
  EXPECT_NEAR(out[0], 33, 1e-4);
  EXPECT_NEAR(out[1], 44, 1e-4);
  EXPECT_EQ(out[2], 1);
  drv.Distort(out, 2, table, 0, 1000, nullptr, 1, true, true, out);  // and back
  EXPECT_NEAR(out[0], 30, 1e-4);
  EXPECT_NEAR(out[1], 40, 1e-4);
  // A maximum radius of 0 leaves the point as it is.
  drv.Distort(in, 2, table, 0, 0, nullptr, 1, true, false, out);
  EXPECT_EQ(out[0], 30);
  // A tilt of (0, 0.1) turns x only, before and after the radial step.
  const float tilt[2] = {0, 0.1f};
  drv.Distort(in, 2, table, 0, 1000, tilt, 100, false, false, out);
  EXPECT_NEAR(out[0], std::tan(std::atan(std::tan(std::atan(0.3) + 0.1)) + 0.1) * 100, 1e-3);
  EXPECT_FLOAT_EQ(out[1], 40);
}

}  // namespace
}  // namespace irisk
