// The scheduled focus controllers judged on a simulated focus actuator: a resonance with unit DC
// gain, discretised exactly here (matrix exponential) with a zero-order hold at 1 ms, the
// controller's command held over each period. The judge is the plant's true position.
#define EIGEN_DONT_VECTORIZE  // Eigen's prefetch intrinsics do not build under the sanitizers' -O1
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <unsupported/Eigen/MatrixFunctions>
#include <vector>

#include "irisk/drivers/lens/control/CApsControllerKq.h"

namespace irisk {
namespace {

constexpr double kTs = 0.001;

/// z'' + (w0 / Q) z' + w0² z = w0² (u + disturbance).
class Actuator {
 public:
  Actuator(double f0, double Q, double gain = 1.0) {
    const double w = 2.0 * M_PI * f0;
    Eigen::Matrix3d m = Eigen::Matrix3d::Zero();
    m(0, 1) = 1.0;
    m(1, 0) = -w * w;
    m(1, 1) = -w / Q;
    m(1, 2) = gain * w * w;
    const Eigen::Matrix3d e = (m * kTs).exp();
    a_ = e.topLeftCorner<2, 2>();
    b_ = e.topRightCorner<2, 1>();
  }
  double Position() const { return x_(0); }
  void Hold(double u) { x_ = a_ * x_ + b_ * u; }

 private:
  Eigen::Matrix2d a_;
  Eigen::Vector2d b_;
  Eigen::Vector2d x_ = Eigen::Vector2d::Zero();
};

struct sStep {
  double overshoot;   // relative to the step
  double settleMs;    // last time outside 2 %
  double finalError;  // relative, at the end
};

/// A step of `size` from rest, `ms` samples; the command is the feedback plus the feed-forward.
sStep StepResponse(CApsController& controller, Actuator plant, float size, int ms,
                   double disturbance = 0.0) {
  double peak = 0.0;
  int lastOutside = 0;
  for (int k = 0; k < ms; ++k) {
    float feedForward = 0.0f;
    const float y = static_cast<float>(plant.Position());
    const float v = controller.run(size, y, &feedForward);
    plant.Hold(v + feedForward + disturbance);
    const double position = plant.Position();
    peak = std::max(peak, position);
    if (std::fabs(position - size) > 0.02 * size) {
      lastOutside = k + 1;
    }
  }
  return {peak / size - 1.0, static_cast<double>(lastOutside),
          std::fabs(plant.Position() - size) / size};
}

std::unique_ptr<CApsController> Make(uint32_t version) {
  return std::unique_ptr<CApsController>(CreateApsScheduledController(version));
}

// Every grid point of the Kq6X schedule holds a matched Q-20 actuator: a 50 µm step settles
// without ringing and without steady error.
TEST(ApsControllers, Kq6xSettlesAMatchedActuatorAcrossItsGrid) {
  for (float f0 : {55.0f, 62.5f, 75.0f, 88.0f, 95.0f}) {
    auto controller = Make(8);
    controller->setF0(f0);
    const sStep step = StepResponse(*controller, Actuator(f0, 20.0), 12800.0f, 400);
    EXPECT_LT(step.overshoot, 0.01) << f0;
    EXPECT_LT(step.settleMs, 40) << f0;
    EXPECT_LT(step.finalError, 1e-3) << f0;
  }
}

// A resonance away from the one it was scheduled for, and a gain error: it still settles.
TEST(ApsControllers, Kq6xToleratesAMismatchedActuator) {
  auto controller = Make(9);
  controller->setF0(75.0f);
  const sStep slow = StepResponse(*controller, Actuator(60.0, 40.0), 12800.0f, 500);
  EXPECT_LT(slow.overshoot, 0.15);
  EXPECT_LT(slow.settleMs, 200);
  EXPECT_LT(slow.finalError, 5e-3);
  controller->reset();
  const sStep strong = StepResponse(*controller, Actuator(75.0, 20.0, 1.5), 12800.0f, 500);
  EXPECT_LT(strong.finalError, 5e-3);
}

// An actuator two and a half times as strong as the schedule assumes is beyond the loop's gain
// margin: the step grows without bound, which is what the stability monitor must catch.
TEST(ApsControllers, Kq6xLosesAnActuatorOfTwiceTheGain) {
  auto controller = Make(8);
  controller->setF0(75.0f);
  const sStep step = StepResponse(*controller, Actuator(75.0, 20.0, 2.5), 12800.0f, 2000);
  EXPECT_GT(step.finalError, 10.0);
}

// The Kq7X grids between their given end rows are ours: each scheduled version holds a matched
// actuator of its own Q at the ends and between them.
TEST(ApsControllers, Kq7xScheduledVersionsSettleTheirActuators) {
  const struct {
    uint32_t version;
    double Q;
  } versions[] = {{12, 0.9}, {13, 0.6}, {17, 1.0}};
  for (const auto& v : versions) {
    for (float f0 : {55.0f, 67.5f, 80.0f, 92.5f, 100.0f}) {
      auto controller = Make(v.version);
      controller->setF0(f0);
      const sStep step = StepResponse(*controller, Actuator(f0, v.Q), 12800.0f, 400);
      EXPECT_LT(step.overshoot, 0.1) << v.version << " " << f0;
      EXPECT_LT(step.settleMs, 100) << v.version << " " << f0;
      EXPECT_LT(step.finalError, 1e-3) << v.version << " " << f0;
    }
  }
}

// The Kq7X kinds feed 256 (g - 1) through the sag column; the Kq6X kinds feed nothing.
TEST(ApsControllers, GravityMovesOnlyTheKq7xCommand) {
  const auto commands = [](uint32_t version, float gravity) {
    auto controller = Make(version);
    controller->setF0(70.0f);
    controller->setGravity(gravity);
    std::vector<float> out;
    for (int k = 0; k < 5; ++k) {
      out.push_back(controller->run(1000.0f, 200.0f));
    }
    return out;
  };
  EXPECT_EQ(commands(10, 1.0f), commands(10, 0.3f));
  EXPECT_NE(commands(12, 1.0f), commands(12, 0.3f));
  EXPECT_EQ(commands(12, 1.0f), commands(12, 1.0f));
}

// Versions 14 to 16 have fixed matrices that act on r - y; the measured resonance changes nothing.
TEST(ApsControllers, FixedKq7xVersionsActOnTheError) {
  for (uint32_t version : {14u, 15u, 16u}) {
    auto a = Make(version), b = Make(version);
    b->setF0(90.0f);
    for (int k = 0; k < 6; ++k) {
      const float qa = a->run(500.0f + k, 100.0f);
      const float qb = b->run(1400.0f + k, 1000.0f);
      EXPECT_NEAR(qa, qb, 1e-3f * (1.0f + std::fabs(qa))) << version;
    }
  }
  sInnerLoopParams params{};
  Make(16)->getInnerLoopParam(&params);
  EXPECT_EQ(params.enable, 1);
  EXPECT_FLOAT_EQ(params.gain, 3.7737999f);
  EXPECT_FLOAT_EQ(params.coefficient, -0.5095f);
  EXPECT_FLOAT_EQ(Make(17)->getILGain(123.0f), 3.7737999f);
  Make(13)->getInnerLoopParam(&params);
  EXPECT_EQ(params.enable, 0);
  Make(8)->getInnerLoopParam(&params);
  EXPECT_EQ(params.enable, 0);
}

TEST(ApsControllers, NamesAndVersions) {
  EXPECT_EQ(std::string(Make(8)->getName()), "ZV controller 01");
  EXPECT_EQ(std::string(Make(11)->getName()), "ZH controller 01");
  EXPECT_EQ(std::string(Make(15)->getName()), "Kq7x Controller ALPS+MTM: C4.0");
  EXPECT_EQ(std::string(Make(17)->getName()), "Kq7x Controller ZB-P: C4.1 w/ inner-loop");
  for (uint32_t version : {0u, 3u, 7u, 18u, 21u, 31u}) {
    EXPECT_EQ(CreateApsScheduledController(version), nullptr) << version;
  }
}

CNVMAPSControllerParam Calibration(float f0, float Q) {
  CNVMAPSControllerParam p{};
  p.afResFreq = f0;
  p.afResQ = Q;
  return p;
}

// With feed-forward through the actuator's inverse model, and with the disturbance observer, the
// matched actuator settles, also against a constant push on the coil. The feedback's state
// feedback still needs its integrator wound up as far as without feed-forward, and the
// feed-forward leaves it less error to do that with: such a step overshoots by about a third.
TEST(ApsControllers, Kq6xFeedForwardAndObserverOnTheActuator) {
  const CNVMAPSControllerParam p = Calibration(75.0f, 20.0f);
  for (uint32_t arch : {kApsArchFeedForward, kApsArchFeedForwardDob, kApsArchFeedbackDob}) {
    auto controller = Make(10);
    controller->setF0(75.0f);
    controller->setNVMParameters(&p);
    controller->setControlArch(arch);
    EXPECT_EQ(controller->isFFWDEnabled(), arch != kApsArchFeedbackDob);
    const sStep step = StepResponse(*controller, Actuator(75.0, 20.0), 12800.0f, 600, 2000.0);
    EXPECT_LT(step.overshoot, 0.5) << arch;
    EXPECT_LT(step.settleMs, 150) << arch;
    EXPECT_LT(step.finalError, 5e-3) << arch;
  }
}

TEST(ApsControllers, PassThroughAndFeedForwardOnly) {
  auto controller = Make(8);
  controller->setF0(70.0f);
  controller->setControlArch(kApsArchPassThrough);
  float feedForward = 0.0f;
  EXPECT_EQ(controller->run(777.0f, 3.0f, &feedForward), 0.0f);
  EXPECT_EQ(feedForward, 777.0f);

  // Feed-forward only leaves the feedback state alone: back on feedback, the first command is
  // that of a controller at rest.
  const CNVMAPSControllerParam p = Calibration(70.0f, 20.0f);
  controller->setNVMParameters(&p);
  controller->setControlArch(kApsArchFeedForwardOnly);
  for (int k = 0; k < 20; ++k) {
    EXPECT_EQ(controller->run(1000.0f, 10.0f, &feedForward), 0.0f);
  }
  EXPECT_NE(feedForward, 0.0f);
  controller->setControlArch(kApsArchFeedback);
  EXPECT_EQ(controller->run(1000.0f, 10.0f, &feedForward), 0.0f);
  EXPECT_EQ(feedForward, 0.0f);
}

}  // namespace
}  // namespace irisk
