// The model-based focus controllers judged on a simulated actuator with its own inner position
// loop: (s² + (w0 / Q) s + w0²)(s + p) + 1.325 d w0² s over w0² (s + p), discretised exactly
// here with a zero-order hold at 1 ms; and the feed-forward model controller on a bare resonance.
#define EIGEN_DONT_VECTORIZE  // Eigen's prefetch intrinsics do not build under the sanitizers' -O1
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <unsupported/Eigen/MatrixFunctions>

#include "irisk/drivers/lens/control/CApsControllerKq8X.h"

namespace irisk {
namespace {

constexpr double kTs = 0.001;

/// A continuous plant x' = F x + g u, y = h x, held over each period.
class Plant {
 public:
  Plant(const Eigen::MatrixXd& F, const Eigen::VectorXd& g, const Eigen::RowVectorXd& h) : h_(h) {
    const int n = static_cast<int>(F.rows());
    Eigen::MatrixXd m = Eigen::MatrixXd::Zero(n + 1, n + 1);
    m.topLeftCorner(n, n) = F;
    m.topRightCorner(n, 1) = g;
    const Eigen::MatrixXd e = (m * kTs).exp();
    a_ = e.topLeftCorner(n, n);
    b_ = e.topRightCorner(n, 1);
    x_ = Eigen::VectorXd::Zero(n);
  }
  double Position() const { return h_ * x_; }
  void Hold(double u) { x_ = a_ * x_ + b_ * u; }

 private:
  Eigen::MatrixXd a_;
  Eigen::VectorXd b_;
  Eigen::RowVectorXd h_;
  Eigen::VectorXd x_;
};

Plant InnerLoopActuator(double f0, double Q, double c, double d) {
  const double w = 2.0 * M_PI * f0;
  const double p = 10000.0 * (1.0 + c) / (1.0 - c);
  const double A = w / Q + p, B = w * w + w / Q * p + 1.325 * d * w * w, C = w * w * p;
  Eigen::Matrix3d F;
  F << 0, 1, 0, 0, 0, 1, -C, -B, -A;
  Eigen::Vector3d g(0, 0, 1);
  Eigen::RowVector3d h(w * w * p, w * w, 0);
  return Plant(F, g, h);
}

Plant Resonance(double f0, double zeta) {
  const double w = 2.0 * M_PI * f0;
  Eigen::Matrix2d F;
  F << 0, 1, -w * w, -2 * zeta * w;
  return Plant(F, Eigen::Vector2d(0, w * w), Eigen::RowVector2d(1, 0));
}

struct sStep {
  double overshoot, finalError;
};

sStep Step(CApsController& controller, Plant plant, float size, int ms) {
  double peak = 0.0;
  for (int k = 0; k < ms; ++k) {
    float feedForward = 0.0f;
    const float v = controller.run(size, static_cast<float>(plant.Position()), &feedForward);
    plant.Hold(v + feedForward);
    peak = std::max(peak, plant.Position());
  }
  return {peak / size - 1.0, std::fabs(plant.Position() - size) / size};
}

std::unique_ptr<CApsController> Make(uint32_t version) {
  return std::unique_ptr<CApsController>(CreateApsModelController(version));
}

CNVMAPSControllerParam WithQ(float Q) {
  CNVMAPSControllerParam p{};
  p.afResQ = Q;
  return p;
}

TEST(ApsModelControllers, InnerLoopGainFollowsTheActuatorsQ) {
  const struct {
    uint32_t version;
    float Q, gain;
  } cases[] = {{21, 0.8f, 5.875f},
               {21, 0.5f, 5.25f},
               {21, 1.2f, 6.5f},
               {22, 0.875f, 6.0f},
               {22, 0.7f, 5.5f}};
  for (const auto& c : cases) {
    auto controller = Make(c.version);
    const CNVMAPSControllerParam p = WithQ(c.Q);
    controller->setNVMParameters(&p);
    sInnerLoopParams params{};
    controller->getInnerLoopParam(&params);
    EXPECT_EQ(params.enable, 1);
    EXPECT_NEAR(params.gain, c.gain, 1e-5f) << c.version << " " << c.Q;
    EXPECT_FLOAT_EQ(params.coefficient, -0.5095f);
    EXPECT_NEAR(controller->getILGain(0.0f), c.gain, 1e-5f);
    // The plant model's gain ratio scales it, within the version's range.
    const abrunModel_t model{70.0f, 0.6f, 1.5f, 0, 0, 0, 0, 0};
    controller->setPlantModel(&model);
    EXPECT_NEAR(controller->getILGain(0.0f), std::min(1.5f * c.gain, 6.5f), 1e-5f);
  }
}

// Feedback alone, and with feed-forward and the observer built from the kept model, hold a
// matched actuator with its inner loop.
TEST(ApsModelControllers, Kq8xHoldsAnActuatorWithItsInnerLoop) {
  const float Q = 0.8f;
  for (uint32_t version : {21u, 22u}) {
    for (uint32_t arch : {kApsArchFeedback, kApsArchFeedForward, kApsArchFeedForwardDob}) {
      auto controller = Make(version);
      const CNVMAPSControllerParam p = WithQ(Q);
      controller->setNVMParameters(&p);
      const abrunModel_t model{70.0f, 0.5f / Q, 1.0f, 0, 0, 0, 0, 0};
      controller->setPlantModel(&model);
      controller->setControlArch(arch);
      const double gain = controller->getILGain(0.0f);
      const sStep step = Step(*controller, InnerLoopActuator(70.0, Q, -0.5095, gain), 5000.0f, 500);
      EXPECT_LT(step.overshoot, 0.3) << version << " " << arch;
      EXPECT_LT(step.finalError, 5e-3) << version << " " << arch;
    }
  }
}

// Large moves take the 70 Hz reference filter, small ones 150 Hz. Seen from outside through the
// creep lead, which acts on the filtered reference: after a large move it rises more slowly.
TEST(ApsModelControllers, TheReferenceFilterFollowsTheMoveSize) {
  const auto firstFeedForward = [](float previous, float target) {
    auto controller = Make(21);
    const CNVMAPSControllerParam p = WithQ(0.8f);
    controller->setNVMParameters(&p);
    const abrunModel_t model{70.0f, 0.625f, 1.0f, 0.5f, 0.9f, 0, 0, 0};
    controller->setPlantModel(&model);
    controller->setControlArch(kApsArchFeedForwardOnly);
    controller->setZTarget(previous);
    controller->setZTarget(target);
    float f = 0.0f;
    float sum = 0.0f;
    for (int k = 0; k < 4; ++k) {
      controller->run(1000.0f, 0.0f, &f);
      sum += f;
    }
    return sum;
  };
  const float small = firstFeedForward(100.0f, 110.0f);
  const float large = firstFeedForward(100.0f, 171.0f);
  EXPECT_GT(small, large);
  EXPECT_EQ(firstFeedForward(0.0f, 10.0f), small);
}

// The feed-forward model alone drives a matched resonance to the reference, along its 70 Hz
// low-pass, without a measurement.
TEST(ApsModelControllers, AbrunDrivesAMatchedResonanceOpenLoop) {
  auto controller = Make(19);
  EXPECT_EQ(std::string(controller->getName()), "ABRUN Controller");
  const abrunModel_t model{65.0f, 0.05f, 1.0f, 0, 0, 0, 0, 0};
  controller->setPlantModel(&model);
  const sStep step = Step(*controller, Resonance(65.0, 0.05), 8000.0f, 300);
  EXPECT_LT(step.overshoot, 0.01);
  EXPECT_LT(step.finalError, 1e-3);
  controller->reset();
  float f = 0.0f;
  EXPECT_EQ(controller->run(0.0f, 123.0f, &f), 0.0f);
}

TEST(ApsModelControllers, Versions) {
  EXPECT_EQ(std::string(Make(21)->getName()), "Kq8x Controller ZM w/ inner-loop");
  EXPECT_EQ(std::string(Make(22)->getName()), "Kq8x Controller ZY w/ inner-loop");
  for (uint32_t version : {17u, 23u, 31u}) {
    EXPECT_EQ(CreateApsModelController(version), nullptr);
  }
}

}  // namespace
}  // namespace irisk
