// The compass in device motion, judged by physics: the device tumbles in the earth's field with a
// magnet fixed in its case, the motion service learns the magnet's offset from the magnetometer's
// samples, and the attitude that reaches the host then points its world x axis at magnetic north.

#include <Eigen/Geometry>
#include <array>
#include <cmath>
#include <random>
#include <sstream>

#include "lumo/abi/device_motion.h"
#include "lumo/abi/motion.h"
#include "lumo/abi/operations.h"
#include "tests/lumo/lumo_test.h"
#include "tests/lumo/motion_script.h"

namespace sim {
namespace {

using namespace lumo;
using device_motion::FullReport;

// The kinds of calibration record: none, the first fit or an injected one, one scored against the
// expected field strength.
constexpr uint8_t kEmpty = 0;
constexpr uint8_t kFirstOrInjected = 4;
constexpr uint8_t kScored = 5;

// The earth's field where the device is: 20 µT to the north, 43 µT down.
const Eigen::Vector3d kEarthField(20, 0, -43);
// The magnet in the case, in the body frame.
const Eigen::Vector3d kHardIron(25, -15, 40);

/// The device turned from `start` by the body rate `rate(t)` for `seconds` s in the earth's field,
/// with `hardIron` added to what its magnetometer sees, and a little noise on every sensor.
template <typename Rate>
MotionScript InTheField(double seconds, const Eigen::Quaterniond& start, Rate rate,
                        const Eigen::Vector3d& hardIron) {
  std::mt19937 random(5);
  std::normal_distribution<double> white(0, 0.05 * kDegree);
  std::normal_distribution<double> fieldNoise(0, 0.2);
  const double bias = 0.2 * kDegree;
  const auto row = [&](double t, const Eigen::Quaterniond& q, const Eigen::Vector3d& w) {
    const Eigen::Vector3d force = q.conjugate() * Eigen::Vector3d(0, 0, kStandardGravity);
    const Eigen::Vector3d field = q.conjugate() * kEarthField + hardIron;
    return fmt::format(
        "{:.4f},{:.6f},{:.6f},{:.6f},{:.6f},{:.6f},{:.6f},{:.3f},{:.3f},{:.3f},101325\n", t,
        w.x() + bias + white(random), w.y() + bias + white(random), w.z() + bias + white(random),
        force.x(), force.y(), force.z(), field.x() + fieldNoise(random),
        field.y() + fieldNoise(random), field.z() + fieldNoise(random));
  };
  return Simulate(seconds, start, rate, row);
}

/// Still for `rest` s, then tumbling about all three axes until `tumble`, then gentle turns.
MotionScript Tumbling(double rest, double tumble, double seconds, const Eigen::Vector3d& hardIron) {
  const auto rate = [=](double t) -> Eigen::Vector3d {
    const double s = t - rest;
    if (t <= rest) {
      return Eigen::Vector3d::Zero();
    }
    if (t <= tumble) {
      return {2.0 * std::sin(0.9 * s) + 0.6 * std::sin(2.9 * s + 1),
              1.8 * std::sin(0.6 * s + 2) + 0.5 * std::sin(3.7 * s),
              1.5 * std::sin(0.4 * s + 0.5) + 0.4 * std::sin(2.1 * s)};
    }
    return {0.3 * std::sin(0.7 * s), 0.3 * std::sin(0.5 * s + 2), 0.5 * std::sin(0.3 * s + 0.5)};
  };
  // Lying flat, but facing away from north: only the compass can tell the heading.
  return InTheField(seconds, Eigen::Quaterniond(Eigen::AngleAxisd(2.1, Eigen::Vector3d::UnitZ())),
                    rate, hardIron);
}

/// Still for 5 s, then turned over fast by hand until `tumble`: four sines of up to 90 deg/s about
/// each axis, drawn from `seed`; then still again.
MotionScript FastTumble(unsigned seed, double tumble, double seconds,
                        const Eigen::Vector3d& hardIron) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0, 1);
  std::array<Eigen::Vector3d, 12> terms;  // amplitude, frequency, phase; four per axis
  for (Eigen::Vector3d& term : terms) {
    term = {90 * kDegree * (0.3 + 0.7 * unit(random)), 0.05 + 0.45 * unit(random),
            2 * kPi * unit(random)};
  }
  constexpr double kRest = 5;
  const auto rate = [=](double t) -> Eigen::Vector3d {
    Eigen::Vector3d w = Eigen::Vector3d::Zero();
    if (t <= kRest || t > tumble) {
      return w;
    }
    // Eased in over two seconds, as a hand would start.
    const double s = t - kRest;
    for (size_t i = 0; i < terms.size(); ++i) {
      w[static_cast<int>(i / 4)] +=
          std::min(1.0, s / 2) * terms[i][0] * std::sin(2 * kPi * terms[i][1] * s + terms[i][2]);
    }
    return w;
  };
  return InTheField(seconds, Eigen::Quaterniond(Eigen::AngleAxisd(0.2, Eigen::Vector3d::UnitX())),
                    rate, hardIron);
}

/// The angle between magnetic north as the estimate and the truth see it from the body.
double NorthError(const Eigen::Quaterniond& estimate, const Eigen::Quaterniond& truth) {
  return AxisError(estimate, truth, Eigen::Vector3d::UnitX());
}

struct CompassFusion : DeviceMotionTest {
  void StartAt100Hz(const std::string& csv) {
    Start(csv);
    ASSERT_EQ(SetInterval(10000), KALP_ST_OK);
  }

  /// The centre of every compass calibration that the motion service sent, with its kind.
  std::vector<std::pair<uint8_t, Eigen::Vector3d>> Calibrations() {
    std::vector<std::pair<uint8_t, Eigen::Vector3d>> found;
    for (const LumoHost::Record& record : host.reports(mailbox::kWistra)) {
      if (record.header.type == kRecordEvent && record.body.size() == 77 &&
          record.body[0] == motion::kRecordCompassCalibration) {
        Eigen::Vector3d centre;
        for (int axis = 0; axis < 3; ++axis) {
          centre[axis] = base::LoadUnaligned<float>(record.body.data() + 5 + 4 * axis);
        }
        found.emplace_back(record.body[1], centre);
      }
    }
    return found;
  }
};

TEST_F(CompassFusion, TumblingLearnsTheHardIronAndThenPointsWorldXAtMagneticNorth) {
  const MotionScript script = Tumbling(10, 40, 60, kHardIron);
  StartAt100Hz(script.csv);
  double worst = 0;
  size_t measured = 0;
  uint16_t flags = 0;
  while (chip.Now() < 60 * kSecond) {
    chip.RunFor(kSecond);
    for (const FullReport& report : Reports()) {
      for (const float value : report.attitude) {
        ASSERT_TRUE(std::isfinite(value));
      }
      if (report.timestamp < 45'000'000) {
        continue;
      }
      const Eigen::Quaterniond estimate(report.attitude[3], report.attitude[0], report.attitude[1],
                                        report.attitude[2]);
      worst = std::max(worst, NorthError(estimate, script.At(report.timestamp / 1e6)));
      flags |= report.flags;
      ++measured;
    }
  }
  const auto calibrations = Calibrations();
  ASSERT_FALSE(calibrations.empty());
  // The first fit goes out as it is; the one in force then comes scored against the field.
  EXPECT_EQ(calibrations.front().first, kFirstOrInjected);
  EXPECT_EQ(calibrations.back().first, kScored);
  EXPECT_LT((calibrations.back().second - kHardIron).norm(), 2.0)
      << calibrations.back().second.transpose();

  ASSERT_GT(measured, 1400u);
  EXPECT_LT(worst, 5 * kDegree) << worst / kDegree << " degrees";
  EXPECT_NE(flags & device_motion::kCompassCalibration, 0);
  EXPECT_NE(flags & device_motion::kNorthInitialized, 0);
  // Magnetometer updates taken while calibrated reach the host, though most of them come between
  // two of its reports.
  EXPECT_NE(flags & device_motion::kCalibratedField, 0);
}

// Turned over fast by hand with the magnet in the case: the compass must keep north through the
// tumble, and leave it right when the device then lies still, where a trusted calibration gives
// the heading few corrections.
struct FastTumbleNorth : CompassFusion, testing::WithParamInterface<unsigned> {};

TEST_P(FastTumbleNorth, WorldXStaysOnMagneticNorthThroughAndAfterIt) {
  constexpr double kTumbleEnd = 65;
  const MotionScript script = FastTumble(GetParam(), kTumbleEnd, 75, kHardIron);
  StartAt100Hz(script.csv);
  double tumbling = 0;
  double still = 0;
  size_t measured[2] = {};  // reports judged while tumbling, and after
  while (chip.Now() < 75 * kSecond) {
    chip.RunFor(kSecond);
    for (const FullReport& report : Reports()) {
      const double t = report.timestamp / 1e6;
      if (t < 30) {
        continue;  // the calibration and north are still being found
      }
      const Eigen::Quaterniond estimate(report.attitude[3], report.attitude[0], report.attitude[1],
                                        report.attitude[2]);
      double& worst = t < kTumbleEnd ? tumbling : still;
      worst = std::max(worst, NorthError(estimate, script.At(t)));
      ++measured[t < kTumbleEnd ? 0 : 1];
    }
  }
  const auto calibrations = Calibrations();
  ASSERT_FALSE(calibrations.empty());
  EXPECT_EQ(calibrations.back().first, kScored);
  EXPECT_LT((calibrations.back().second - kHardIron).norm(), 2.0)
      << calibrations.back().second.transpose();
  EXPECT_GT(measured[0], 3000u);
  EXPECT_GT(measured[1], 900u);
  EXPECT_LT(tumbling, 5 * kDegree) << tumbling / kDegree << " degrees";
  EXPECT_LT(still, 5 * kDegree) << still / kDegree << " degrees";
}

INSTANTIATE_TEST_SUITE_P(Seeds, FastTumbleNorth, testing::Values(1u, 2u));

TEST_F(CompassFusion, AResetReturnsToNoCalibrationAndAnInjectedOneIsTakenThere) {
  const MotionScript script = Tumbling(5, 5, 5, kHardIron);
  StartAt100Hz(script.csv);
  chip.RunFor(kSecond);
  const auto command = [&](std::vector<uint8_t> bytes) {
    return host.Request(mailbox::kWistra, 0, motion::kCommandOperation, bytes).status;
  };
  std::vector<uint8_t> inject = Pack(uint8_t{motion::kInjectCompassCalibration}, 25.0f, -15.0f,
                                     40.0f, 1 / 48.0f, 1 / 48.0f, 1 / 48.0f, 0.9f);
  ASSERT_EQ(command(inject), KALP_ST_OK);
  chip.RunFor(100 * kMillisecond);
  auto calibrations = Calibrations();
  ASSERT_EQ(calibrations.size(), 1u);
  EXPECT_EQ(calibrations[0].first, kFirstOrInjected);
  EXPECT_LT((calibrations[0].second - kHardIron).norm(), 1e-3);
  // Once one is in force, another injection is not taken; a reset publishes an empty one.
  ASSERT_EQ(command(inject), KALP_ST_OK);
  ASSERT_EQ(command({motion::kResetCompassCalibration}), KALP_ST_OK);
  chip.RunFor(100 * kMillisecond);
  calibrations = Calibrations();
  ASSERT_EQ(calibrations.size(), 2u);
  EXPECT_EQ(calibrations[1].first, kEmpty);
  // A reset with nothing in force publishes nothing.
  ASSERT_EQ(command({motion::kResetCompassCalibration}), KALP_ST_OK);
  chip.RunFor(100 * kMillisecond);
  EXPECT_EQ(Calibrations().size(), 2u);
}

}  // namespace
}  // namespace sim
