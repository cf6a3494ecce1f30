// Device motion judged by physics: a script of true motion with a biased, noisy gyro feeds the
// chip models, and the attitude that reaches the host is set against the truth. And the
// device-motion services' interface: interval, decimation, descriptor and commands.

#include "lumo/abi/device_motion.h"

#include <Eigen/Geometry>
#include <cmath>
#include <random>
#include <sstream>

#include "lumo/abi/motion.h"
#include "lumo/abi/operations.h"
#include "tests/lumo/lumo_test.h"
#include "tests/lumo/motion_script.h"

namespace sim {
namespace {

using namespace lumo;
using device_motion::FullReport;

/// Still for `rest` s, then hand-like turns about all three axes: a few overlapping sines of up to
/// 1.5 rad/s. The gyro reads `bias` plus white noise of `noise` RMS on each axis.
MotionScript HandTurns(double rest, double seconds, double bias, double noise) {
  std::mt19937 random(11);
  std::normal_distribution<double> white(0, noise);
  const auto rate = [&](double t) -> Eigen::Vector3d {
    if (t <= rest) {
      return Eigen::Vector3d::Zero();
    }
    const double s = t - rest;
    return {0.9 * std::sin(0.7 * s) + 0.4 * std::sin(2.3 * s + 1),
            0.8 * std::sin(0.5 * s + 2) + 0.3 * std::sin(3.1 * s),
            1.2 * std::sin(0.3 * s + 0.5) + 0.3 * std::sin(1.7 * s)};
  };
  const auto row = [&](double t, const Eigen::Quaterniond& q, const Eigen::Vector3d& w) {
    // Lying flat reads +g on z: the specific force is the world's up in the body frame.
    const Eigen::Vector3d force = q.conjugate() * Eigen::Vector3d(0, 0, kStandardGravity);
    return fmt::format("{:.4f},{:.6f},{:.6f},{:.6f},{:.6f},{:.6f},{:.6f},20,0,-40,101325\n", t,
                       w.x() + bias + white(random), w.y() + bias + white(random),
                       w.z() + bias + white(random), force.x(), force.y(), force.z());
  };
  return Simulate(seconds, Eigen::Quaterniond::Identity(), rate, row);
}

/// The angle between the world's up as two attitudes see it in the body: the inclination error.
double Inclination(const Eigen::Quaterniond& estimate, const Eigen::Quaterniond& truth) {
  return AxisError(estimate, truth, Eigen::Vector3d::UnitZ());
}

struct DeviceMotion : DeviceMotionTest {};

TEST_F(DeviceMotion, HandTurnsWithABiasedNoisyGyroKeepTheInclinationWithinADegree) {
  const MotionScript script = HandTurns(10, 130, 0.5 * kDegree, 0.05 * kDegree);
  Start(script.csv);
  ASSERT_EQ(SetInterval(10000), KALP_ST_OK);
  // The motion service reports the bias that it learns, once a second.
  ASSERT_EQ(host.Request(mailbox::kWistra, 0, motion::kCommandOperation,
                         Pack(uint8_t{motion::kGyroBiasReports}, uint8_t{1}))
                .status,
            KALP_ST_OK);
  double sum = 0;
  size_t count = 0;
  double worst = 0;
  while (chip.Now() < 130 * kSecond) {
    chip.RunFor(kSecond);
    for (const FullReport& report : Reports()) {
      for (const float value : report.attitude) {
        ASSERT_TRUE(std::isfinite(value));
      }
      const Eigen::Quaterniond estimate(report.attitude[3], report.attitude[0], report.attitude[1],
                                        report.attitude[2]);
      const double error = Inclination(estimate, script.At(report.timestamp / 1e6));
      if (report.timestamp > 10'000'000) {
        sum += error * error;
        worst = std::max(worst, error);
        ++count;
      }
    }
  }
  ASSERT_GT(count, 11000u);  // 100 Hz
  // Within the ten seconds of rest the bias is learnt.
  std::optional<motion::GyroBiasRecord> learnt;
  for (const LumoHost::Record& record : host.reports(mailbox::kWistra)) {
    if (record.header.type == kRecordEvent &&
        record.body.size() == sizeof(motion::GyroBiasRecord) &&
        record.body[0] == motion::kRecordGyroBias && record.header.timestamp <= 10'000'000) {
      learnt = base::LoadUnaligned<motion::GyroBiasRecord>(record.body.data());
    }
  }
  ASSERT_TRUE(learnt.has_value());
  for (size_t axis = 0; axis < 3; ++axis) {
    EXPECT_NEAR(learnt->bias[axis], 0.5 * kDegree, 0.02 * kDegree) << axis;
  }
  const double rms = std::sqrt(sum / static_cast<double>(count));
  EXPECT_LT(rms, 1 * kDegree) << rms / kDegree << " degrees, worst " << worst / kDegree;
}

TEST_F(DeviceMotion, ReportsComeAtTheRequestedIntervalAndStopAfterZero) {
  Start();
  ASSERT_EQ(SetInterval(20000), KALP_ST_OK);
  chip.RunFor(kSecond);
  const auto reports = Reports();
  ASSERT_GT(reports.size(), 30u);
  for (size_t i = 1; i < reports.size(); ++i) {
    EXPECT_NEAR(static_cast<double>(reports[i].timestamp - reports[i - 1].timestamp), 20000, 100);
    EXPECT_EQ(reports[i].type, FullReport::kType);
    EXPECT_NE(reports[i].flags & device_motion::kInitialized, 0);
  }
  // Lying flat: gravity down the body's z, and nothing else.
  const FullReport& last = reports.back();
  EXPECT_NEAR(last.gravity[2], -1, 1e-3);
  EXPECT_NEAR(last.userAcceleration[2], 0, 2e-3);
  const auto interval = host.Request(mailbox::kDevMotion, 0, KALP_OP_GET_PROPERTY,
                                     Pack(uint32_t{device_motion::kReportInterval}));
  EXPECT_EQ(interval.data, Pack(uint32_t{20000}));

  // The reports go on until the container is released, ten seconds after the last need; then
  // the gyro is let go.
  ASSERT_EQ(SetInterval(0), KALP_ST_OK);
  chip.RunFor(9 * kSecond);
  EXPECT_FALSE(Reports().empty());
  chip.RunFor(2 * kSecond);
  Reports();
  chip.RunFor(kSecond);
  EXPECT_TRUE(Reports().empty());
  EXPECT_NE(board.imu.reg(lumo_imu::kMode) & lumo_imu::kModeMask, lumo_imu::kModeAccelGyro);
}

TEST_F(DeviceMotion, TheInterfaceChecksItsInputs) {
  Start();
  const auto set = [&](auto... values) {
    return host.Request(mailbox::kDevMotion, 0, KALP_OP_SET_PROPERTY, Pack(values...)).status;
  };
  EXPECT_EQ(set(uint32_t{0}, uint16_t{1}), KALP_ST_BAD_ARGUMENT);
  EXPECT_EQ(set(uint32_t{5}, uint32_t{1}), KALP_ST_UNSUPPORTED);
  // More than an hour suspends the reports.
  EXPECT_EQ(set(uint32_t{0}, uint32_t{3'600'000'001u}), KALP_ST_OK);
  EXPECT_EQ(host.Request(mailbox::kDevMotion, 0, KALP_OP_GET_PROPERTY, Pack(uint32_t{0})).data,
            Pack(uint32_t{0}));
  // An hour itself is taken, and its decimation does not wrap.
  EXPECT_EQ(set(uint32_t{0}, uint32_t{3'600'000'000u}), KALP_ST_OK);
  EXPECT_EQ(host.Request(mailbox::kDevMotion, 0, KALP_OP_GET_PROPERTY, Pack(uint32_t{0})).data,
            Pack(uint32_t{3'600'000'000u}));
  EXPECT_EQ(host.Request(mailbox::kDevMotion, 0, KALP_OP_GET_PROPERTY, Pack(uint32_t{81})).data,
            Pack(uint32_t{88}));

  const auto command = [&](std::vector<uint8_t> bytes) {
    return host.Request(mailbox::kDevMotion, 0, device_motion::kCommandOperation, bytes).status;
  };
  EXPECT_EQ(command({1, 0, 0, 0, 0}), KALP_ST_OK);
  EXPECT_EQ(command({2, 1, 0, 0}), KALP_ST_OK);
  EXPECT_EQ(command({2, 1, 0}), KALP_ST_UNSUPPORTED);
  EXPECT_EQ(command({1, 0, 0, 0}), KALP_ST_UNSUPPORTED);

  const auto descriptor = host.Request(mailbox::kDevMotion6, 0, KALP_OP_GET_INFO);
  ASSERT_EQ(descriptor.data.size(), 21u);
  EXPECT_EQ(descriptor.data[4], 5);  // the usage is the instance
  EXPECT_EQ(descriptor.data[17], 88);

  const auto status =
      host.Request(mailbox::kDevMotion, 0, KALP_OP_GET_PROPERTY, Pack(uint32_t{57}));
  ASSERT_EQ(status.data.size(), 21u);
  EXPECT_EQ(status.data[0], 2);
  EXPECT_EQ(status.data[17], '-');
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&status.data[18])), "00");
}

// With the gyro controller a client lives on the accelerometer while the device rests: the gyro
// is let go once the accelerometer has been steady for its hold, the reports go on without it,
// and a shake brings the gyro back.
TEST_F(DeviceMotion, TheGyroControllerLetsTheGyroRestWhileTheReportsGoOn) {
  std::string csv = "t,gx,gy,gz,ax,ay,az,mx,my,mz,p\n";
  for (int i = 0; i <= 2000; ++i) {
    const double t = i * 0.005;
    // Still, then shaken along x from 8 s.
    const double shake = t >= 8 ? 2.0 * std::sin(2 * M_PI * 4 * (t - 8)) : 0;
    csv +=
        fmt::format("{:.4f},0,0,0,{:.6f},0,{:.6f},20,0,-40,101325\n", t, shake, kStandardGravity);
  }
  Start(csv);
  EnableMotionLog(host);
  ASSERT_EQ(SetInterval(10000), KALP_ST_OK);
  const device_motion::ConfigureCommand configure{.command = device_motion::kConfigure,
                                                  .alwaysOn = 0,
                                                  .useGyroController = 1,
                                                  .visualLocalization = 0};
  ASSERT_EQ(host.Request(mailbox::kDevMotion, 0, device_motion::kCommandOperation, Pack(configure))
                .status,
            KALP_ST_OK);
  const auto logged = [&](std::string_view text) {
    for (const std::string& line : MotionLogLines(host, board.core.firmware())) {
      if (line.find(text) != std::string::npos) {
        return true;
      }
    }
    return false;
  };
  chip.RunFor(6 * kSecond);
  EXPECT_TRUE(logged("gyroController,gyroEnabled,0"));
  Reports();
  chip.RunFor(500 * kMillisecond);
  const auto resting = Reports();
  EXPECT_GE(resting.size(), 20u);  // the accelerometer's 50 Hz
  for (const FullReport& report : resting) {
    EXPECT_NEAR(report.gravity[2], -1, 1e-2);
    EXPECT_EQ(report.rotationRate[0], 0) << report.timestamp;
  }
  ASSERT_LT(chip.Now(), 8 * kSecond);
  chip.RunFor(8 * kSecond - chip.Now() + 500 * kMillisecond);
  EXPECT_TRUE(logged("gyroController,gyroEnabled,1"));
  EXPECT_FALSE(Reports().empty());
}

// The figure that `fwsim bench lumo.motion` shows, held to its budget.
TEST_F(DeviceMotion, ASecondAtAHundredHertzStaysWithinItsBudget) {
  ASSERT_TRUE(MotionSource::FromScript("turn", board.motion));
  Start();
  ASSERT_EQ(SetInterval(10000), KALP_ST_OK);
  chip.RunFor(500 * kMillisecond);
  const uint64_t before = board.core.instructions();
  chip.RunFor(kSecond);
  EXPECT_LE(board.core.instructions() - before, 12'000'000u);
  EXPECT_GE(Reports().size(), 100u);
}

}  // namespace
}  // namespace sim
