// The gyro bias learns nothing while the baseband's firmware loads, when the host has asked the
// estimation to pause for it, and learns again once the load ends or times out.

#include <Eigen/Geometry>
#include <cmath>
#include <optional>

#include "lumo/abi/motion.h"
#include "lumo/abi/operations.h"
#include "tests/lumo/lumo_test.h"
#include "tests/lumo/motion_script.h"

namespace sim {
namespace {

using namespace lumo;
using namespace lumo::motion;

constexpr double kBias = 0.5 * kPi / 180;

struct BiasGating : Lumo {
  void SetUp() override {
    // Lying still; the gyro reads a bias of 0.5 deg/s on every axis.
    const MotionScript script = Simulate(
        16, Eigen::Quaterniond::Identity(), [](double) { return Eigen::Vector3d::Zero(); },
        [](double t, const Eigen::Quaterniond&, const Eigen::Vector3d&) {
          return fmt::format("{:.4f},{:.6f},{:.6f},{:.6f},0,0,{:.6f},20,0,-40,101325\n", t, kBias,
                             kBias, kBias, kStandardGravity);
        });
    std::string error;
    ASSERT_TRUE(MotionSource::FromCsv(script.csv, board.motion, error)) << error;
    host.Boot();
  }

  uint32_t Command(std::span<const uint8_t> record) {
    return host.Request(mailbox::kWistra, 0, kCommandOperation, record).status;
  }

  uint32_t SetLoading(bool loading) {
    return host
        .Request(mailbox::kWistra, 0, KALP_OP_SET_PROPERTY,
                 Pack(uint32_t{kFlag215}, uint32_t{loading ? 1u : 0u}))
        .status;
  }

  /// The newest bias that the motion service reported, rad/s on the x axis.
  std::optional<double> NewestBias() {
    std::optional<double> bias;
    for (const LumoHost::Record& record : host.Take(mailbox::kWistra)) {
      if (record.header.type == kRecordEvent && record.body.size() == sizeof(GyroBiasRecord) &&
          record.body[0] == kRecordGyroBias) {
        bias = base::LoadUnaligned<GyroBiasRecord>(record.body.data()).bias[0];
      }
    }
    return bias;
  }
};

TEST_F(BiasGating, ABasebandLoadPausesTheLearningUntilItEndsOrTimesOut) {
  Configuration configuration{};
  configuration.command = kConfigure;
  configuration.LogLevel = 1;
  configuration.proactiveMinGap = 900;
  configuration.gyroCoexDuringBasebandFirmwareLoad = 1;
  ASSERT_EQ(Command(Pack(configuration)), KALP_ST_OK);
  ASSERT_EQ(SetLoading(true), KALP_ST_OK);
  ASSERT_EQ(Command(Pack(uint8_t{kGyroBiasReports}, uint8_t{1})), KALP_ST_OK);
  chip.RunFor(4 * kSecond);
  const std::optional<double> paused = NewestBias();
  EXPECT_TRUE(!paused.has_value() || std::fabs(*paused) < 0.01 * kBias);
  // A load that never says it ended is let go after 10 s.
  chip.RunFor(9 * kSecond);
  const std::optional<double> learnt = NewestBias();
  ASSERT_TRUE(learnt.has_value());
  EXPECT_NEAR(*learnt, kBias, 0.05 * kBias);
}

}  // namespace
}  // namespace sim
