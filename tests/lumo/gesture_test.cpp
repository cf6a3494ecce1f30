// The raise-to-view gesture judged by the truth: a device raised from the table to a viewing tilt
// reports the gesture's start and confirmation, and its end when it is put face down; a raise
// that drops straight back is never confirmed. And the service's commands.

#include "lumo/abi/gesture.h"

#include <Eigen/Geometry>
#include <cmath>

#include "lumo/abi/operations.h"
#include "tests/lumo/lumo_test.h"
#include "tests/lumo/motion_script.h"

namespace sim {
namespace {

using namespace lumo;
using namespace lumo::gesture;
using Report = lumo::gesture::Report;

constexpr uint32_t kGestureClient = 0;  // of "aggregate1"

struct Turn {
  double start;
  double seconds;
  double degrees;   // about the body's x axis: positive raises the top edge
  double lift = 0;  // m, up, as the hand brings the device up with the turn
};

/// Lies flat, then turns through `turns` about the body's x axis, for `total` s. A lift follows a
/// half cosine, so the hand's acceleration adds to gravity along the world's up.
MotionScript Tilts(std::initializer_list<Turn> turns, double total) {
  const std::vector<Turn> list(turns);
  const auto acceleration = [list](double t) {
    for (const Turn& turn : list) {
      if (t >= turn.start && t < turn.start + turn.seconds) {
        const double w = kPi / turn.seconds;
        return turn.lift / 2 * w * w * std::cos(w * (t - turn.start));
      }
    }
    return 0.0;
  };
  const auto rate = [list](double t) -> Eigen::Vector3d {
    for (const Turn& turn : list) {
      if (t >= turn.start && t < turn.start + turn.seconds) {
        return {turn.degrees * kDegree / turn.seconds, 0, 0};
      }
    }
    return Eigen::Vector3d::Zero();
  };
  const auto row = [&](double t, const Eigen::Quaterniond& q, const Eigen::Vector3d& w) {
    const Eigen::Vector3d force =
        q.conjugate() * Eigen::Vector3d(0, 0, kStandardGravity + acceleration(t));
    return fmt::format("{:.4f},{:.6f},{:.6f},{:.6f},{:.6f},{:.6f},{:.6f},20,0,-40,101325\n", t,
                       w.x(), w.y(), w.z(), force.x(), force.y(), force.z());
  };
  return Simulate(total, Eigen::Quaterniond::Identity(), rate, row);
}

struct Gesture : Lumo {
  void Start(const MotionScript& script) {
    std::string error;
    ASSERT_TRUE(MotionSource::FromCsv(script.csv, board.motion, error)) << error;
    host.Boot();
    ASSERT_EQ(Ask(KALP_OP_SET_PROPERTY, Pack(kReportsProperty, uint32_t{kEvery})).status,
              KALP_ST_OK);
  }

  LumoHost::Response Ask(uint16_t operation, std::vector<uint8_t> input) {
    return host.Request(mailbox::kAggregate1, kGestureClient, operation, input);
  }

  /// The reports so far, with their times in seconds.
  std::vector<std::pair<double, Report>> Reports() {
    std::vector<std::pair<double, Report>> reports;
    for (const LumoHost::Record& record : host.Take(mailbox::kAggregate1)) {
      if (record.header.type == kRecordEvent && record.body.size() == sizeof(Report) &&
          record.body[0] == Report::kReportId) {
        reports.emplace_back(record.header.timestamp / 1e6,
                             base::LoadUnaligned<Report>(record.body.data()));
      }
    }
    return reports;
  }
};

TEST_F(Gesture, ARaiseToViewIsStartedConfirmedAndEndedFaceDown) {
  // Raised 45 degrees and 15 cm in 0.4 s at 2 s, held, then turned over face down at 6 s.
  Start(Tilts({{2, 0.4, 45, 0.15}, {6, 0.6, 135}}, 8));
  EnableMotionLog(host);
  chip.RunFor(8 * kSecond);
  // Each notification is also in the motion log.
  EXPECT_THAT(MotionLogLines(host, board.core.firmware()),
              testing::Contains("[Gesture] notify 1, mode 1, start 1, end 1"));
  const auto reports = Reports();
  std::vector<uint8_t> codes;
  for (const auto& [t, report] : reports) {
    codes.push_back(report.code);
    EXPECT_EQ(report.hostWants, 1);
    if (report.code == kGestureStarted) {
      EXPECT_GT(t, 2.0);
      EXPECT_LT(t, 2.5);
      EXPECT_EQ(report.startPose, 1);  // flat
    } else if (report.code == kGestureConfirmed) {
      EXPECT_LT(t, 3.5);             // within a second of settling
      EXPECT_EQ(report.endPose, 1);  // at a viewing tilt, held upright
    } else if (report.code == kGestureEnded) {
      EXPECT_GT(t, 6.0);
    }
  }
  EXPECT_EQ(codes, (std::vector<uint8_t>{kGestureStarted, kGestureConfirmed, kGestureEnded}));
}

TEST_F(Gesture, ARaiseThatDropsStraightBackIsNotConfirmed) {
  Start(Tilts({{2, 0.3, 45, 0.1}, {2.3, 0.3, -45, -0.1}}, 5));
  chip.RunFor(5 * kSecond);
  std::vector<uint8_t> codes;
  for (const auto& [t, report] : Reports()) {
    codes.push_back(report.code);
  }
  // It began, but never reached a view: aborted without a word to the host.
  EXPECT_EQ(codes, std::vector<uint8_t>{kGestureStarted});
}

TEST_F(Gesture, CommandsAreCheckedByLengthAndTheScheduleHoldsSixteen) {
  Start(Tilts({}, 2));
  struct Case {
    std::vector<uint8_t> command;
    uint32_t status;
  };
  const Case cases[] = {
      {{kControlMode, kModeClear, 0}, KALP_ST_UNSUPPORTED},  // 3 bytes, not 4
      {{1, 0, 0, 0, 0}, KALP_ST_UNSUPPORTED},                // the right length, but no command
      {{9}, KALP_ST_UNSUPPORTED},
      {{kControlMode, kModeClear, 0, 0}, KALP_ST_OK},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ask(kCommandOperation, c.command).status, c.status) << c.command.size();
  }
  const auto scheduled = [&](uint8_t value) {
    const LumoHost::Response response =
        Ask(kCommandOperation, Pack(uint8_t{kSchedule}, value, uint64_t{100'000}));
    EXPECT_EQ(response.status, KALP_ST_OK);
    return response.data == Pack(1u);
  };
  for (uint8_t value = 1; value <= 16; ++value) {
    EXPECT_TRUE(scheduled(value)) << int{value};
  }
  EXPECT_FALSE(scheduled(17));
  // Each value comes out 100 ms after the one before it.
  chip.RunFor(2 * kSecond);
  const auto reports = Reports();
  ASSERT_EQ(reports.size(), 16u);
  for (size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].second.code, i + 1);
    if (i > 0) {
      EXPECT_NEAR(reports[i].first - reports[i - 1].first, 0.1, 0.011);
    }
  }
  EXPECT_EQ(Ask(KALP_OP_GET_INFO, {}).data.size(), 21u);
  // A descriptor buffer that cannot hold it is refused as too small.
  EXPECT_EQ(host.RequestWithBuffers(mailbox::kAggregate1, kGestureClient, KALP_OP_GET_INFO, {}, 20)
                .status,
            KALP_ST_NO_MEMORY);
}

}  // namespace
}  // namespace sim
