// The stabiliser's controllers judged on the simulated lens: the model drives the plant's X and Y
// axes (mass, spring and damper, cross coupling between the coils, hard stops), reading the true
// positions once a millisecond and applying its drive 300 µs later, as a position read and a
// coil write on the bus take. The judges are the plant's positions: a step that settles, a target
// of hand shake followed with a residual well below the motion, and a refused version that still
// holds the lens.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "irisk/drivers/lens/control/COisModelDrv.h"
#include "irisk/records/lens_calibration.h"
#include "sim/core/clock.h"
#include "sim/devices/lens/lens_plant.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

constexpr double kQ8 = 256.0;

// A module of resonance `hz` and Q `q` on both axes, as the plant has it.
sim::LensPlant::Parameters Module(double hz, double q) {
  sim::LensPlant::Parameters p;
  p.ois_x.resonance_hz = hz;
  p.ois_x.q = q;
  p.ois_y = p.ois_x;
  return p;
}

sOisCalData Calibration(float hz, float q, int version) {
  sOisCalData cal{};
  cal.zulpCoefA[0] = cal.zulpCoefA[1] = hz;
  cal.zulpCoefB[0] = cal.zulpCoefB[1] = q;
  cal.hardStopPX = cal.hardStopPY = 120 * 256;
  cal.hardStopNX = cal.hardStopNY = -120 * 256;
  cal.oisControllerVersion = version;
  cal.oisControllerVersionIL = 31;  // none
  return cal;
}

// With `innerLoop` the actuator holds its own position loop, as the inner-loop modules do: every
// 200 µs it feeds the position back through a lead k (1 - z^-1) / (1 - p z^-1) of gain 3.77 and
// pole 0.5095, the drive less that lead being the coil's command.
class OisLoop {
 public:
  OisLoop(COisModelDrv& model, const sim::LensPlant::Parameters& module, bool innerLoop = false)
      : model_(model), plant_(clock_, module), innerLoop_(innerLoop) {}

  // One millisecond with targets (µm), and a disturbance added to the drive (µm).
  void Sample(double tx, double ty, double disturbance = 0.0) {
    const int yx = static_cast<int>(std::lround(plant_.x.Position() * kQ8));
    const int yy = static_cast<int>(std::lround(plant_.y.Position() * kQ8));
    int ux = 0;
    int uy = 0;
    model_.Step(static_cast<int>(tx * kQ8), static_cast<int>(ty * kQ8), yx, yy, &ux, &uy);
    Hold(300 * sim::kMicrosecond);
    drive_[0] = ux / kQ8 + disturbance;
    drive_[1] = uy / kQ8;
    Hold(700 * sim::kMicrosecond);
  }
  double X() { return plant_.x.Position(); }
  double Y() { return plant_.y.Position(); }

 private:
  static constexpr double kLeadGain = 3.77;
  static constexpr double kLeadPole = 0.5095;
  static constexpr sim::Time kInnerPeriod = 200 * sim::kMicrosecond;

  void Apply() {
    const double perMa = plant_.parameters().ois_x.um_per_ma;
    double coil[2] = {drive_[0], drive_[1]};
    if (innerLoop_) {
      const double y[2] = {plant_.x.Position(), plant_.y.Position()};
      for (int axis = 0; axis < 2; ++axis) {
        lead_[axis] = kLeadGain * (y[axis] - previous_[axis]) + kLeadPole * lead_[axis];
        previous_[axis] = y[axis];
        coil[axis] -= lead_[axis];
      }
    }
    plant_.SetStabiliserCurrents(coil[0] / perMa, coil[1] / perMa);
  }
  // Runs the plant for `span`, the inner loop stepping on its own period.
  void Hold(sim::Time span) {
    const sim::Time end = now_ + span;
    Apply();
    while (innerLoop_ && nextInner_ <= end) {
      clock_.AdvanceTo(nextInner_);
      Apply();
      nextInner_ += kInnerPeriod;
    }
    now_ = end;
    clock_.AdvanceTo(now_);
  }

  COisModelDrv& model_;
  sim::Clock clock_;
  sim::LensPlant plant_;
  bool innerLoop_;
  sim::Time now_ = 0;
  sim::Time nextInner_ = 0;
  double drive_[2] = {};
  double lead_[2] = {};
  double previous_[2] = {};
};

struct sStep {
  double overshoot;  // relative
  int settleMs;      // the last sample outside 5 %
  double error;      // relative, at the end
};

sStep StepOnX(COisModelDrv& model, const sim::LensPlant::Parameters& module, double size,
              bool innerLoop = false) {
  OisLoop loop(model, module, innerLoop);
  for (int k = 0; k < 20; ++k) {
    loop.Sample(0.0, 0.0);
  }
  double peak = 0.0;
  int outside = 0;
  for (int k = 0; k < 400; ++k) {
    loop.Sample(size, 0.0);
    peak = std::max(peak, loop.X());
    if (std::fabs(loop.X() - size) > 0.05 * size) {
      outside = k + 1;
    }
  }
  return {peak / size - 1.0, outside, std::fabs(loop.X() - size) / size};
}

// Hand shake as the image sees it: 2 Hz and 8 Hz on X, 3 Hz on Y, some 20 µm, the target new
// with each motion sample, every 5 ms. Returns the RMS of the lens's distance from the target
// over the RMS of the target.
double ShakeResidual(COisModelDrv& model, const sim::LensPlant::Parameters& module,
                     bool innerLoop = false) {
  OisLoop loop(model, module, innerLoop);
  double error = 0.0;
  double motion = 0.0;
  const int settle = 500;
  for (int k = 0; k < 3000; ++k) {
    const double t = (k / 5) * 0.005;
    const double tx = 15.0 * std::sin(2 * M_PI * 2.0 * t) + 6.0 * std::sin(2 * M_PI * 8.0 * t);
    const double ty = 18.0 * std::sin(2 * M_PI * 3.0 * t + 0.5);
    // The position read at the start of the next sample answers this one's target.
    loop.Sample(tx, ty);
    if (k >= settle) {
      const double ex = loop.X() - tx;
      const double ey = loop.Y() - ty;
      error += ex * ex + ey * ey;
      motion += tx * tx + ty * ty;
    }
  }
  return std::sqrt(error / motion);
}

class OisModel : public testing::Test {
 protected:
  std::string Log() { return vrm::CNativeRig::LogTake(); }
  void Calibrate(float hz, float q, int version) {
    const sOisCalData cal = Calibration(hz, q, version);
    model.SetCalibrationData(&cal);
    model.ResetController();
  }
  vrm::CNativeRig rig;
  COisModelDrv model{"OisModel0", nullptr};
};

// The versions whose tables we designed, each on a module inside its band.
struct sDesigned {
  int version;
  double hz;
  double q;
  bool innerLoop = false;
  double residual = 0.2;  // the most of the motion that may remain
};

class OisDesigned : public OisModel, public testing::WithParamInterface<sDesigned> {};

TEST_P(OisDesigned, AStepSettlesAndHandShakeIsFollowed) {
  const sDesigned d = GetParam();
  Calibrate(static_cast<float>(d.hz), static_cast<float>(d.q), d.version);
  ASSERT_EQ(model.SelectedControllerVer(), static_cast<uint32_t>(d.version));
  EXPECT_EQ(model.QueryUseWithInnerLoop(), d.innerLoop);
  const sStep step = StepOnX(model, Module(d.hz, d.q), 20.0, d.innerLoop);
  EXPECT_LT(step.overshoot, 0.25);
  EXPECT_LT(step.settleMs, 150);
  EXPECT_LT(step.error, 0.01);
  model.ResetController();
  // Uncompensated, the image moves by the whole target; the loop leaves a fraction of it.
  EXPECT_LT(ShakeResidual(model, Module(d.hz, d.q), d.innerLoop), d.residual);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, OisDesigned,
    testing::Values(sDesigned{16, 60.0, 6.0}, sDesigned{17, 56.0, 12.0}, sDesigned{9, 75.0, 6.0},
                    sDesigned{9, 72.0, 3.0}, sDesigned{10, 78.0, 8.0}, sDesigned{12, 68.0, 6.0},
                    sDesigned{15, 66.0, 4.0}, sDesigned{18, 57.0, 15.0},
                    sDesigned{20, 62.0, 6.0, true}, sDesigned{21, 72.0, 10.0, true},
                    sDesigned{22, 55.0, 6.0, true, 0.06}, sDesigned{23, 66.0, 4.0, true, 0.06},
                    sDesigned{24, 61.0, 6.0, true, 0.06}, sDesigned{25, 50.0, 8.0, true, 0.06}));

// A force on the lens (a drive disturbance of 10 µm at 5 Hz), held against by the inner-loop law
// alone (version 20) and with the disturbance observer (version 22), on the same module.
TEST_F(OisModel, TheDisturbanceObserverCancelsAForceOnTheLens) {
  double rms[2] = {};
  int i = 0;
  for (int version : {20, 22}) {
    Calibrate(61.0f, 6.0f, version);
    OisLoop loop(model, Module(61.0, 6.0), true);
    double sum = 0.0;
    int n = 0;
    for (int k = 0; k < 3000; ++k) {
      loop.Sample(0.0, 0.0, 10.0 * std::sin(2 * M_PI * 5.0 * k * 0.001));
      if (k >= 500) {
        sum += loop.X() * loop.X();
        ++n;
      }
    }
    rms[i++] = std::sqrt(sum / n);
  }
  EXPECT_LT(rms[0], 2.0);  // of 7.07 µm uncompensated
  EXPECT_LT(rms[1], 0.4);
  EXPECT_LT(rms[1], rms[0] / 4.0);
  EXPECT_TRUE(model.LoadController(0)->queryUseRunBlocksStepMethod());
  sInnerLoopParams x{};
  sInnerLoopParams y{};
  const sOisCalData cal = [] {
    sOisCalData c = Calibration(61.0f, 6.0f, 22);
    c.oisControllerVersionIL = 20;
    return c;
  }();
  model.SetCalibrationData(&cal);
  model.QueryInnerLoopParam(&x, &y);
  EXPECT_EQ(x.enable, 1);
  EXPECT_FLOAT_EQ(y.gain, 3.77f);
  EXPECT_EQ(model.SelectedControllerVer(), 22u);
}

TEST_F(OisModel, TheModuleResonanceMovesTheObserverWithinItsBand) {
  Calibrate(60.0f, 6.0f, 16);
  const COisControllerLoad* x = model.LoadController(0);
  EXPECT_EQ(std::string(x->getTableName()), "ZULP_UBREN_ALPS_C3_X");
  EXPECT_EQ(std::string(model.LoadController(1)->getTableName()), "ZULP_UBREN_ALPS_C3_Y");
  EXPECT_FLOAT_EQ(x->observerFrequency(), 60.0f);
  EXPECT_EQ(x->warnings() & 0x03u, 0u);
  // Outside the band the table's values stay, with a warning each.
  const sOisCalData cal = Calibration(70.0f, 30.0f, 16);
  model.SetCalibrationData(&cal);
  EXPECT_FLOAT_EQ(x->observerFrequency(), 59.0f);
  EXPECT_FLOAT_EQ(x->observerQ(), 6.0f);
  EXPECT_EQ(x->warnings() & 0x03u, 0x03u);
}

// A three-point table serves a module from the point whose band its resonance falls in, the end
// points beyond the bands.
TEST_F(OisModel, TheOperatingPointFollowsTheModuleResonance) {
  const struct {
    float hz;
    int point;
  } cases[] = {{40.0f, 0}, {52.0f, 0}, {58.9f, 0}, {60.0f, 1}, {64.0f, 1}, {70.0f, 2}, {90.0f, 2}};
  for (const auto& c : cases) {
    Calibrate(c.hz, 6.0f, 22);
    EXPECT_EQ(model.LoadController(0)->operatingPoint(), c.point) << c.hz;
    EXPECT_EQ(model.LoadController(1)->operatingPoint(), c.point) << c.hz;
  }
  EXPECT_EQ(std::string(model.LoadController(0)->getTableName()), "ZULP_XAVEL_C4_XY_INNERLOOP");
}

// Versions whose numbers are module tuning that this image lacks run the fallback pair, which
// must hold any module of the stabilisers we know.
TEST_F(OisModel, VersionsWithoutNumbersAreRefusedAndTheFallbackHoldsTheLens) {
  const int refused[] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (int version : refused) {
    EXPECT_EQ(model.SelectController(version), 0) << version;
    EXPECT_NE(Log().find("OisModel0: SelectController: Unsupported controller version " +
                         std::to_string(version)),
              std::string::npos);
    EXPECT_EQ(model.SelectedControllerVer(), 0u);
    EXPECT_FALSE(model.QueryUseWithInnerLoop());
  }
  Log();
  model.Info();
  EXPECT_NE(Log().find("  controller [x]: LQGv14\n  controller [y]: LQGv14"), std::string::npos);
  for (double hz : {48.0, 65.0, 90.0}) {
    model.ResetController();
    const sStep step = StepOnX(model, Module(hz, 6.0), 20.0);
    EXPECT_LT(step.error, 0.02) << hz;
    EXPECT_LT(step.overshoot, 0.3) << hz;
  }
}

TEST_F(OisModel, VersionsPastTheTablesRunTheFirstFixedPair) {
  EXPECT_EQ(model.SelectController(9), 1);
  EXPECT_EQ(model.SelectController(26), 0);
  EXPECT_EQ(model.SelectedControllerVer(), 26u);
  EXPECT_EQ(Log().find("Unsupported"), std::string::npos);
  const sStep step = StepOnX(model, Module(60.0, 6.0), 20.0);
  EXPECT_LT(step.error, 0.02);
}

TEST_F(OisModel, ThePairStartsAtRestAndEachAxisKeepsItsOwnState) {
  // Straight after construction: the fallback pair, one controller per axis.
  int ux = -1;
  int uy = -1;
  model.Step(2560, 0, 0, 0, &ux, &uy);
  EXPECT_EQ(ux, 0);  // the output of the state before the sample
  EXPECT_EQ(uy, 0);
  model.Step(2560, 0, 0, 0, &ux, &uy);
  EXPECT_NE(ux, 0);
  EXPECT_EQ(uy, 0);  // Y saw no error
}

// The fixed members come in two arithmetics, row-major written out and column-major through the
// kernels: the same matrices stored each way give the same outputs, from C x of the old state.
TEST(OisPositionController, BothArithmeticsRunTheSameStateSpace) {
  constexpr int n = 9;
  float rows[n * n], columns[n * n], bRows[n * 2], bColumns[n * 2], c[n];
  for (int i = 0; i < n; ++i) {
    c[i] = 0.1f * static_cast<float>(i + 1);
    for (int j = 0; j < n; ++j) {
      const float v = (i == j ? 0.5f : 0.03f) * static_cast<float>((i + 2 * j) % 5 + 1) / 5.0f;
      rows[n * i + j] = v;
      columns[i + n * j] = v;
    }
    for (int j = 0; j < 2; ++j) {
      const float v = 0.01f * static_cast<float>(i - 4 * j);
      bRows[2 * i + j] = v;
      bColumns[i + n * j] = v;
    }
  }
  COisPositionControllerN<n> written("written", eOisPositionArithmetic::kWrittenOut,
                                     {rows, bRows, c});
  COisPositionControllerN<n> kernels("kernels", eOisPositionArithmetic::kBlaslite,
                                     {columns, bColumns, c});
  EXPECT_EQ(written.run(100.0f, 40.0f), 0.0f);
  EXPECT_EQ(kernels.run(100.0f, 40.0f), 0.0f);
  for (int k = 0; k < 50; ++k) {
    const float r = 100.0f * std::sin(0.1f * static_cast<float>(k));
    const float a = written.run(r, 0.5f * r);
    const float b = kernels.run(r, 0.5f * r);
    ASSERT_NEAR(a, b, 1e-4f * (1.0f + std::fabs(a))) << k;
  }
  written.reset();
  EXPECT_EQ(written.run(1.0f, 0.0f), 0.0f);
  const COisPositionControllerN<5> none("none", eOisPositionArithmetic::kWrittenOut,
                                        {nullptr, nullptr, nullptr});
  EXPECT_FALSE(none.hasNumbers());
}

// The two run methods are one law: stepped side by side on the same samples they agree.
TEST(OisLoadController, ThePlainAndTheBlockMethodAgree) {
  vrm::CNativeRig rig;
  for (int table : {0, 14}) {
    COisControllerLoad plain("ControllerLoadX", nullptr);
    COisControllerLoad blocks("ControllerLoadX", nullptr);
    plain.setDefaultControlParams(table, nullptr);
    blocks.setDefaultControlParams(table, nullptr);
    for (int k = 0; k < 300; ++k) {
      const float r = 2560.0f * std::sin(0.02f * k);
      const float y = 1800.0f * std::sin(0.02f * k - 0.4f) + 30.0f * std::cos(0.9f * k);
      const float a = plain.run(r, y);
      const float b = blocks.runBlocks(r, y);
      ASSERT_NEAR(a, b, 1e-3f * (1.0f + std::fabs(a))) << table << " " << k;
    }
    EXPECT_EQ(plain.state(), COisControllerLoad::kRunningPlain);
    EXPECT_EQ(blocks.state(), COisControllerLoad::kRunningBlocks);
    // Once running, the other method is refused until a reset.
    EXPECT_EQ(plain.runBlocks(1.0f, 0.0f), 0.0f);
    EXPECT_EQ(plain.errors(), COisControllerLoad::kErrStepMethod);
    EXPECT_EQ(blocks.run(1.0f, 0.0f), 0.0f);
    plain.reset();
    EXPECT_EQ(plain.state(), COisControllerLoad::kConfigured);
    EXPECT_EQ(plain.errors(), 0u);
  }
}

TEST(OisLoadController, StatesRefuseWhatTheyCannotDo) {
  vrm::CNativeRig rig;
  COisControllerLoad c("ControllerLoadX", nullptr);
  // An empty table configures a controller of no gain.
  COisControllerLoad empty("ControllerLoadY", nullptr);
  empty.setDefaultControlParams(6, nullptr);
  EXPECT_EQ(empty.state(), COisControllerLoad::kConfigured);
  EXPECT_EQ(empty.run(2560.0f, 0.0f), 0.0f);
  EXPECT_EQ(empty.run(2560.0f, 100.0f), 0.0f);
  EXPECT_EQ(c.run(1.0f, 0.0f), 0.0f);
  EXPECT_EQ(c.runBlocks(1.0f, 0.0f), 0.0f);
  EXPECT_EQ(c.errors(), COisControllerLoad::kErrRunUnconfigured |
                            COisControllerLoad::kErrRunBlocksUnconfigured);
  c.reset();
  EXPECT_EQ(c.state(), COisControllerLoad::kUnconfigured);
  c.setDefaultControlParams(28, nullptr);
  EXPECT_EQ(c.errors(), COisControllerLoad::kErrTableIndex);
  c.setDefaultControlParams(0, nullptr);
  c.run(0.0f, 0.0f);
  c.setDefaultControlParams(14, nullptr);
  EXPECT_EQ(c.warnings(), COisControllerLoad::kWarnConfigureWhileRunning);
  EXPECT_EQ(std::string(c.getTableName()), "ZULP_TULK_ALPS_C4_X");
  sNVMUpdateParams nvm{};
  nvm.resonanceHz = 75.0f;
  nvm.resonanceQ = 6.0f;
  c.updateControlParamsWithNVM(&nvm);
  EXPECT_EQ(c.errors(), COisControllerLoad::kErrNvmOutsideConfigured);
}

// After a thermal shutdown the drive decays by the factor each sample from where the loop left it.
TEST_F(OisModel, TheSafeStateLetsTheLensGo) {
  Calibrate(60.0f, 6.0f, 16);
  OisLoop loop(model, Module(60.0, 6.0));
  for (int k = 0; k < 200; ++k) {
    loop.Sample(40.0, -30.0);
  }
  model.LoadSafeStateParams({0.99f, 0, {10240, -7680}, {512, 256}});
  int sx = 0, sy = 0, ux = 0, uy = 0;
  model.SafeStateStep(&sx, &sy, &ux, &uy);
  const COisControllerLoad* x = model.LoadController(0);
  EXPECT_EQ(x->state(), COisControllerLoad::kSafeState);
  EXPECT_EQ(x->warnings() & COisControllerLoad::kWarnSafeStateEntered,
            COisControllerLoad::kWarnSafeStateEntered);
  EXPECT_NEAR(ux, 40.0 * 256 * 0.99, 40.0 * 256 * 0.05);
  EXPECT_NEAR(uy, -30.0 * 256 * 0.99, 30.0 * 256 * 0.05);
  const int estimateX = sx;
  double previous = ux;
  for (int k = 0; k < 100; ++k) {
    model.SafeStateStep(&sx, &sy, &ux, &uy);
    EXPECT_NEAR(ux, previous * 0.99, 1.0);
    previous = ux;
    EXPECT_EQ(sx, estimateX);  // the position estimate stands still
  }
  // Loading again while in the safe state changes nothing.
  model.LoadSafeStateParams({0.5f, 0, {0, 0}, {0, 0}});
  model.SafeStateStep(&sx, &sy, &ux, &uy);
  EXPECT_NEAR(ux, previous * 0.99, 1.0);
  for (int k = 0; k < 2000; ++k) {
    model.SafeStateStep(&sx, &sy, &ux, &uy);
  }
  EXPECT_EQ(ux, 0);
  EXPECT_EQ(uy, 0);
}

}  // namespace
}  // namespace irisk
