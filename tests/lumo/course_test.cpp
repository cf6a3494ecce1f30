// Device motion in a car, judged by physics: the device lies in a car that drives a straight road,
// with no compass to give north. Once the activity engine knows that it rides in the car (with
// the car's Bluetooth), the location service's course over ground sets the attitude's heading:
// the device's forward axis then points along the road.

#include <Eigen/Geometry>
#include <cmath>
#include <random>

#include "lumo/abi/device_motion.h"
#include "lumo/abi/motion.h"
#include "sim/devices/lumo_motion/synthetic.h"
#include "tests/lumo/lumo_test.h"
#include "tests/lumo/motion_script.h"

namespace sim {
namespace {

using namespace lumo;

constexpr double kCourse = 45;  // degrees clockwise from north: north-east
constexpr double kSpeed = 15;   // m/s

// Lying flat in the car, the device's +y axis along the road. World x is north and y west, so the
// road's direction (cos c, -sin c) is +y turned by c + 90 degrees about the vertical.
constexpr double kYaw = (kCourse + 90) * kDegree;

MotionScript Drive(double seconds) {
  const SyntheticMotion car(Activity::kDrivingStowed, {.yaw = kYaw, .seed = 3});
  std::mt19937 random(11);
  std::normal_distribution<double> white(0, 0.05 * kDegree);
  MotionScript script;
  std::string csv = "t,gx,gy,gz,ax,ay,az,mx,my,mz,p\n";
  for (int i = 0; i <= static_cast<int>(seconds * 200); ++i) {
    const double t = i / 200.0;
    const Motion m = car.At(t);
    // No field: the compass gives nothing.
    csv += fmt::format("{:.4f},{:.6f},{:.6f},{:.6f},{:.5f},{:.5f},{:.5f},0,0,0,101325\n", t,
                       m.rotation[0] + white(random), m.rotation[1] + white(random),
                       m.rotation[2] + white(random), m.force[0], m.force[1], m.force[2]);
  }
  script.csv = csv;
  return script;
}

struct CourseInACar : DeviceMotionTest {
  uint32_t Command(std::vector<uint8_t> record) {
    return host.Request(mailbox::kWistra, 0, motion::kCommandOperation, record).status;
  }
  /// The location service's fix: kind 4 is the speed alone, kind 1 a fix with its course.
  uint32_t Location(uint8_t kind) {
    constexpr double kScale = 16777216;  // m/s x 2^24
    return Command(Pack(uint8_t{motion::kGpsSpeed}, kind, uint16_t{0},
                        static_cast<int32_t>(kSpeed * kScale), static_cast<int32_t>(0.5 * kScale),
                        static_cast<float>(kCourse), 3.0f, 0.0f));
  }
};

// The heading (degrees clockwise from north) of the device's +y axis under an attitude.
double ForwardHeading(const device_motion::FullReport& report) {
  const Eigen::Quaterniond q(report.attitude[3], report.attitude[0], report.attitude[1],
                             report.attitude[2]);
  const Eigen::Vector3d forward = q * Eigen::Vector3d::UnitY();
  double heading = std::atan2(-forward.y(), forward.x()) / kDegree;
  return heading < 0 ? heading + 360 : heading;
}

TEST_F(CourseInACar, TheCourseOverGroundTurnsTheForwardAxisAlongTheRoad) {
  Start(Drive(70).csv);
  EnableMotionLog(host);
  std::vector<uint8_t> configure(sizeof(motion::Configuration));
  configure[0] = motion::kConfigure;
  configure[offsetof(motion::Configuration, enableActivity)] = 1;
  configure[offsetof(motion::Configuration, LogLevel)] = 1;
  ASSERT_EQ(Command(configure), KALP_ST_OK);
  ASSERT_EQ(SetInterval(10000), KALP_ST_OK);
  // The car's own Bluetooth: the engine takes the device as mounted in it.
  ASSERT_EQ(Command({9, 1, 0}), KALP_ST_OK);
  std::vector<std::string> log;
  double worst = 0;
  size_t measured = 0;
  while (chip.Now() < 65 * kSecond) {
    ASSERT_EQ(Location(4), KALP_ST_OK);
    ASSERT_EQ(Location(1), KALP_ST_OK);
    chip.RunFor(kSecond);
    const std::vector<FullReport> reports = Reports();
    for (const std::string& line : MotionLogLines(host, board.core.firmware())) {
      log.push_back(line);
    }
    if (chip.Now() < 50 * kSecond) {
      continue;
    }
    for (const FullReport& report : reports) {
      const double error = std::fabs(std::remainder(ForwardHeading(report) - kCourse, 360));
      worst = std::max(worst, error);
      ++measured;
    }
  }
  const auto logged = [&](std::string_view text) {
    return std::ranges::any_of(
        log, [&](const std::string& line) { return line.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(logged("CourseCorrection, Enter VehicularMounted"));
  EXPECT_TRUE(logged("CourseCorrection, Enter courseMode"));
  ASSERT_GT(measured, 1000u);
  EXPECT_LT(worst, 5.0) << "degrees";
}

}  // namespace
}  // namespace sim
