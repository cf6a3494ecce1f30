// The distortion configuration that the back end builds from a camera's static distortion, fed to
// the back-end driver's mesh and radial table, judged against the lens model recomputed here from
// its written form: a point at r millimetres from the optical centre moves to
// r / (1 + (A(r^2) + v B(r^2)) s / 100), A and B polynomials in r^2, v the image distance and s the
// strength.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "irisk/algo/wexa/back_end_math.h"
#include "irisk/algo/wexa/tests/recording_bes.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/tests/isp_bench.h"
#include "irisk/records/distortion_records.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

constexpr double kPitchUm = 1.4;
constexpr double kFocalMm = 4.0;

/// A barrel lens: -2 % at the centre growing by 5 % per mm^2, and a focus-dependent part of
/// 0.1 % per millimetre of image distance; the table model gets its own, steeper, polynomials.
sDistStatic Lens() {
  sDistStatic record = {};
  record.valid = 1;
  sDistortionCalData& lens = record.cal;
  lens.efl = kFocalMm;
  lens.radius = 1.0;  // mm: beyond the mesh picture, inside the table picture
  lens.pixSize_um = kPitchUm;
  lens.baseInverseCoef[0] = -2.0;
  lens.baseInverseCoef[1] = 5.0;
  lens.dynInverseCoef[0] = 0.1;
  lens.baseCoef[0] = -1.0;
  lens.baseCoef[1] = 8.0;
  lens.baseCoef[2] = -0.5;
  lens.dynCoef[1] = 0.2;
  return record;
}

double Poly(const double* c, double s) {
  double value = 0;
  for (int i = 7; i >= 0; --i) {
    value = value * s + c[i];
  }
  return value;
}

/// The moved radius of a point `rMm` from the centre, by arrays `fixed` and `focus`.
double Moved(double rMm, const double* fixed, const double* focus, double clampMm) {
  const double v = kFocalMm * 1000 / (1000 - kFocalMm);
  const double s = std::pow(std::min(rMm, clampMm), 2);
  return rMm / (1 + (Poly(fixed, s) + v * Poly(focus, s)) * 1.0 / 100);
}

class BackEndGdc : public ::testing::Test {
 protected:
  BackEndGdc() {
    CIspHWRegConfigWexa::Init(3, 3);
    shadow_ = std::make_unique<CIspHWRegConfigWexa>("Shadow", nullptr, 0, 0);
    bes_ = std::make_unique<testing::CRecordingBes>(shadow_.get());
    wexa::GdcCfgFromStatic(lens_, false, &cfg_);
  }
  ~BackEndGdc() override {
    bes_.reset();
    shadow_.reset();
    CIspHWRegConfigWexa::Destroy();
  }

  vrm::CNativeRig rig_{{.channels = true}};
  bench::CIspBench bench_{rig_};
  std::unique_ptr<CIspHWRegConfigWexa> shadow_;
  std::unique_ptr<testing::CRecordingBes> bes_;
  /// Coefficient array `a` of the lens, copied out of the packed calibration.
  const double* Array(unsigned a) {
    for (unsigned i = 0; i < kGdcPolynomialTerms; ++i) {
      const sDistortionCalData& c = lens_.cal;
      arrays_[a][i] = a == 0   ? c.baseInverseCoef[i]
                      : a == 1 ? c.dynInverseCoef[i]
                      : a == 2 ? c.baseCoef[i]
                               : c.dynCoef[i];
    }
    return arrays_[a];
  }

  sDistStatic lens_ = Lens();
  sGdcCfg cfg_ = {};
  double arrays_[4][kGdcPolynomialTerms] = {};
};

TEST_F(BackEndGdc, TheMeshMovesEachGridPointByTheMeshModel) {
  const uint32_t w = 640;
  const uint32_t h = 480;
  const uint32_t nx = (w - 1) / 32 + 2;
  const uint32_t ny = (h - 1) / 32 + 2;
  std::vector<int32_t> mesh(2 * nx * ny + 8, 0);
  uint32_t count = 0;
  bes_->SetGDCMeshBuffer(mesh.data(), static_cast<uint32_t>(mesh.size()), &count, &cfg_,
                         {0, 0, w, h});
  ASSERT_EQ(count, 2 * nx * ny);
  const double cx = (w - 1) / 2.0;
  const double cy = (h - 1) / 2.0;
  const double pitch = kPitchUm / 1000;
  for (uint32_t j = 0; j < ny; ++j) {
    for (uint32_t i = 0; i < nx; ++i) {
      const double dx = 32.0 * i - cx;
      const double dy = 32.0 * j - cy;
      const double r = std::hypot(dx, dy) * pitch;
      const double k = r == 0 ? 1 : Moved(r, Array(0), Array(1), 1e9) / r;
      const uint32_t n = j * nx + i;
      EXPECT_NEAR(mesh[2 * n], 16 * (cx + dx * k), 1.0) << i << "," << j;
      EXPECT_NEAR(mesh[2 * n + 1], 16 * (cy + dy * k), 1.0) << i << "," << j;
    }
  }
}

TEST_F(BackEndGdc, TheRadialTableFollowsTheTableModel) {
  const uint32_t w = 1920;
  const uint32_t h = 1080;
  sGdcMetaInfo meta = {};
  meta.cropW = w;
  meta.cropH = h;
  meta.winW = w;
  meta.winH = h;
  meta.inW = w;
  meta.inH = h;
  meta.outW = w;
  meta.outH = h;
  meta.sensorW = static_cast<int32_t>(w);
  meta.sensorH = static_cast<int32_t>(h);
  float corrected[256] = {};
  float radius[256] = {};
  const float step = bes_->GetGDCTable(&cfg_, &meta, corrected, radius);
  ASSERT_GT(step, 0.0f);
  // The largest radius the table must cover is the half diagonal, here from the centre.
  const double g = std::hypot(w / 2.0, h / 2.0);
  const double pitch = kPitchUm / 1000;
  unsigned checked = 0;
  for (unsigned i = 0; i < 256 && step * i <= g; ++i, ++checked) {
    const double r = step * i * pitch;
    EXPECT_NEAR(radius[i], step * i, 1e-3 * step * i + 1e-3) << i;
    const double t = Moved(r, Array(2), Array(3), lens_.cal.radius) / pitch;
    EXPECT_NEAR(corrected[i], t, 1e-4 * t + 1e-3) << i;
  }
  EXPECT_GT(checked, 200u);
}

}  // namespace
}  // namespace irisk
