// The camera's stabilisation judged by the truth: with the Torvi link up and the gyro's bias
// learnt, the camera gets a fused report once each Torvi interval whose attitude follows the
// true turn, whose prediction looks ahead, and whose rate has the bias taken out.

#include <Eigen/Geometry>
#include <cmath>
#include <random>

#include "lumo/abi/operations.h"
#include "lumo/abi/torvi.h"
#include "tests/lumo/lumo_test.h"
#include "tests/lumo/motion_script.h"

namespace sim {
namespace {

using namespace lumo;
using torvi::OisReport;

constexpr uint32_t kCameraLine = 21;  // ours
constexpr uint32_t kTorviControl = 1;
constexpr double kBias = 0.5 * kDegree;

/// Still for 2.5 s, then turned by a few sines of up to 1.3 rad/s; the gyro reads a bias of
/// 0.5 deg/s and noise of 0.05 deg/s RMS.
MotionScript Shake(double seconds) {
  std::mt19937 random(5);
  std::normal_distribution<double> white(0, 0.05 * kDegree);
  const auto rate = [](double t) -> Eigen::Vector3d {
    if (t <= 2.5) {
      return Eigen::Vector3d::Zero();
    }
    const double s = t - 2.5;
    return {0.8 * std::sin(2.1 * s), 0.6 * std::sin(3.3 * s + 1), 0.5 * std::sin(1.4 * s + 2)};
  };
  const auto row = [&](double t, const Eigen::Quaterniond& q, const Eigen::Vector3d& w) {
    const Eigen::Vector3d force = q.conjugate() * Eigen::Vector3d(0, 0, kStandardGravity);
    return fmt::format("{:.4f},{:.6f},{:.6f},{:.6f},{:.6f},{:.6f},{:.6f},20,0,-40,101325\n", t,
                       w.x() + kBias + white(random), w.y() + kBias + white(random),
                       w.z() + kBias + white(random), force.x(), force.y(), force.z());
  };
  return Simulate(seconds, Eigen::Quaterniond::Identity(), rate, row);
}

Eigen::Quaterniond AttitudeOf(const float (&q)[4]) { return {q[3], q[0], q[1], q[2]}; }

double Angle(const Eigen::Quaterniond& a, const Eigen::Quaterniond& b) {
  return a.angularDistance(b);
}

struct TorviMotion : Lumo {
  std::vector<OisReport> CameraReports() {
    std::vector<OisReport> reports;
    for (const LumoHost::Record& record : host.camera().records) {
      if (record.header.type == torvi::kDataRecord && record.body.size() == sizeof(OisReport)) {
        reports.push_back(base::LoadUnaligned<OisReport>(record.body.data()));
      }
    }
    return reports;
  }
};

TEST_F(TorviMotion, TheCameraGetsFusedReportsThatFollowTheTrueTurn) {
  const MotionScript script = Shake(4.5);
  std::string error;
  ASSERT_TRUE(MotionSource::FromCsv(script.csv, board.motion, error)) << error;
  host.Boot();
  ASSERT_EQ(host.SetUpCamera(kCameraLine), KALP_ST_OK);
  // The Torvi module asks for motion on link 0, at its interval of 5 ms.
  ASSERT_EQ(host.Request(mailbox::kMisc, kTorviControl, KALP_OP_SET_PROPERTY,
                         Pack(uint32_t{torvi::kMotionConfig}, 0u, 1u))
                .status,
            KALP_ST_OK);
  chip.RunFor(4 * kSecond);
  const std::vector<OisReport> reports = CameraReports();
  ASSERT_GT(reports.size(), 300u);

  double worst_turn = 0;
  double worst_rate = 0;
  double worst_prediction = 0;
  size_t moving = 0;
  constexpr size_t kHalfSecond = 100;
  for (size_t i = 1; i < reports.size(); ++i) {
    const OisReport& report = reports[i];
    EXPECT_EQ(report.length, OisReport::kSize);
    // Once each Torvi interval: every fifth sample of the 1 kHz gyro.
    EXPECT_NEAR(static_cast<double>(report.gyroTimestamp - reports[i - 1].gyroTimestamp), 5000,
                100);
    const double t = report.gyroTimestamp / 1e6;
    if (t > 4.4) {
      break;  // the script's end
    }
    const Eigen::Quaterniond now = script.At(t);
    const Eigen::Quaterniond attitude = AttitudeOf(report.attitude);
    // The turn over the last half second, in the body, against the truth's.
    if (i >= kHalfSecond) {
      const OisReport& earlier = reports[i - kHalfSecond];
      const Eigen::Quaterniond truth = script.At(earlier.gyroTimestamp / 1e6).conjugate() * now;
      worst_turn =
          std::max(worst_turn, Angle(AttitudeOf(earlier.attitude).conjugate() * attitude, truth));
    }
    // The prediction, 15 ms ahead of the attitude.
    if (t > 2.55) {
      ++moving;
      worst_prediction =
          std::max(worst_prediction, Angle(attitude.conjugate() * AttitudeOf(report.predicted),
                                           now.conjugate() * script.At(t + 0.015)));
    }
    // The rate with the learnt bias taken out: the true rate, give or take the noise.
    if (std::fabs(t - 2.5) > 0.002) {
      const Eigen::Vector3d rate(report.rate[0], report.rate[1], report.rate[2]);
      const Eigen::AngleAxisd step(script.At(t - 0.001).conjugate() * script.At(t + 0.001));
      worst_rate = std::max(worst_rate, (rate - step.axis() * step.angle() / 0.002).norm());
    }
  }
  ASSERT_GT(moving, 250u);
  // The attitude integrates the raw rate, whose bias turns it by under 0.5 deg in half a second.
  EXPECT_LT(worst_turn, 0.6 * kDegree) << worst_turn / kDegree;
  EXPECT_LT(worst_prediction, 0.5 * kDegree) << worst_prediction / kDegree;
  EXPECT_LT(worst_rate, 0.01) << worst_rate;
  // The bias was learnt in the rest, so the reports began before the turns.
  EXPECT_LT(reports.front().gyroTimestamp, 2'500'000u);
}

}  // namespace
}  // namespace sim
