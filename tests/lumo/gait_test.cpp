// The gait metrics in the image, judged by physics: a walker holds the device flat in front of
// them; the body's centre rises and falls 5 cm with each step, the left step lasts 0.52 s and
// the right 0.48 s, and the hand yaws with the pelvis once per stride. With the youth fitness
// mode on, the host gets one record per stride with its timing and the walking speed that an
// inverted pendulum of the legs gives for that rise.

#include <Eigen/Geometry>
#include <cmath>
#include <cstring>

#include "lumo/abi/motion.h"
#include "lumo/motion/activity/gait_metrics.h"
#include "tests/lumo/lumo_test.h"
#include "tests/lumo/motion_script.h"

namespace sim {
namespace {

using namespace lumo;
using motion::activity::sGaitRecord;

constexpr double kLeft = 0.52, kRight = 0.48;  // s
constexpr double kRise = 0.05;                 // m
constexpr double kSway = 0.06;                 // rad
constexpr double kHeight = 1.75;               // m
constexpr double kWalkFrom = 5;                // s, standing before

std::string Walker(double seconds) {
  std::string csv = "t,gx,gy,gz,ax,ay,az,mx,my,mz,p\n";
  const Eigen::Vector3d earth(20, 0, -43);
  for (int i = 0; i <= static_cast<int>(seconds * 200); ++i) {
    const double t = i / 200.0;
    double up = 0, yaw = 0, yawRate = 0;
    if (t >= kWalkFrom) {
      const double walked = t - kWalkFrom;
      const int strides = static_cast<int>(walked / (kLeft + kRight));
      const double in = walked - strides * (kLeft + kRight);
      const bool left = in < kLeft;
      const double duration = left ? kLeft : kRight;
      const double phase = (left ? in : in - kLeft) / duration;
      const int step = 2 * strides + (left ? 0 : 1);
      // The centre is lowest at each heel strike; the strike is sharper than a sine.
      const double w = 2 * kPi / duration;
      up = kRise / 2 * w * w * std::cos(2 * kPi * phase) -
           kRise / 16 * 4 * w * w * std::cos(4 * kPi * phase);
      yaw = kSway * std::sin(kPi * (step + phase));
      yawRate = kSway * kPi / duration * std::cos(kPi * (step + phase));
    }
    const Eigen::Quaterniond q(Eigen::AngleAxisd(yaw + 1.0, Eigen::Vector3d::UnitZ()));
    const Eigen::Vector3d force = q.conjugate() * Eigen::Vector3d(0, 0, kStandardGravity + up);
    const Eigen::Vector3d field = q.conjugate() * earth;
    csv += fmt::format("{:.4f},0,0,{:.6f},{:.5f},{:.5f},{:.5f},{:.3f},{:.3f},{:.3f},101325\n", t,
                       yawRate, force.x(), force.y(), force.z(), field.x(), field.y(), field.z());
  }
  return csv;
}

struct Gait : Lumo {
  uint32_t Command(std::vector<uint8_t> record) {
    return host.Request(mailbox::kWistra, 0, motion::kCommandOperation, record).status;
  }

  std::vector<sGaitRecord> Records() {
    std::vector<sGaitRecord> found;
    for (const LumoHost::Record& record : host.Take(mailbox::kWistra)) {
      if (record.header.type == kRecordEvent && record.body.size() == sizeof(sGaitRecord) &&
          record.body[0] == sGaitRecord::kType) {
        found.push_back(base::LoadUnaligned<sGaitRecord>(record.body.data()));
      }
    }
    return found;
  }
};

TEST_F(Gait, EachStrideOfAnAlternatingWalkReachesTheHostWithItsSpeed) {
  std::string error;
  ASSERT_TRUE(MotionSource::FromCsv(Walker(70), board.motion, error)) << error;
  host.Boot();
  std::vector<uint8_t> configure(sizeof(motion::Configuration));
  configure[0] = motion::kConfigure;
  configure[offsetof(motion::Configuration, enableActivity)] = 1;
  ASSERT_EQ(Command(configure), KALP_ST_OK);
  // The body: height valid (bit 1), no weight.
  std::vector<uint8_t> body(56);
  body[0] = 16;
  body[5] = 1u << 1;
  const float height = kHeight;
  std::memcpy(body.data() + 8, &height, sizeof height);
  ASSERT_EQ(Command(body), KALP_ST_OK);
  ASSERT_EQ(Command({36, 1}), KALP_ST_OK);
  chip.RunFor(2 * kSecond);
  Records();
  chip.RunFor(60 * kSecond);
  const std::vector<sGaitRecord> records = Records();
  // 63 s of 1 s strides, less the first few that fill the history.
  ASSERT_GE(records.size(), 45u);
  const double leg = 0.55 * kHeight;
  const double pendulum = 2 * std::sqrt(2 * leg * kRise - kRise * kRise) / 0.5;
  double speed = 0;
  for (const sGaitRecord& r : records) {
    EXPECT_NEAR(r.stridePeriod, kLeft + kRight, 0.03);
    EXPECT_NEAR(r.stepLength, r.speed / 2, 0.1);
    speed += r.speed;
  }
  speed /= static_cast<double>(records.size());
  EXPECT_NEAR(speed, 0.742 * pendulum + 0.11, 0.1 * (0.742 * pendulum + 0.11));
  // Turning it off stops the records.
  ASSERT_EQ(Command({36, 0}), KALP_ST_OK);
  chip.RunFor(2 * kSecond);
  Records();
  chip.RunFor(3 * kSecond);
  EXPECT_TRUE(Records().empty());
}

}  // namespace
}  // namespace sim
