// The screen orientation judged by the truth: a device turned through its poses reports each pose
// once it has been held, and the host's commands read and configure the service.

#include "lumo/abi/orientation.h"

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <set>

#include "lumo/abi/operations.h"
#include "tests/lumo/lumo_test.h"
#include "tests/lumo/motion_script.h"

namespace sim {
namespace {

using namespace lumo;
using namespace lumo::orientation;

constexpr uint32_t kOrientationClient = 1;  // of "aggregate1"

/// The code that a device at rest in attitude `q` shows, from where gravity points in its body.
uint8_t TrueCode(const Eigen::Quaterniond& q) {
  const Eigen::Vector3d down = q.conjugate() * Eigen::Vector3d(0, 0, -1);
  if (std::fabs(down.y()) > 0.8) {
    return down.y() < 0 ? kPortrait : kPortraitUpsideDown;
  }
  if (std::fabs(down.x()) > 0.8) {
    return down.x() < 0 ? kLandscapeLeft : kLandscapeRight;
  }
  return down.z() < 0 ? kFaceUp : kFaceDown;
}

/// Holds each pose for 3 s, turning between them in 1 s about one body axis.
MotionScript Poses() {
  struct Turn {
    double start;
    Eigen::Vector3d rate;  // rad/s, for a second
  };
  const Turn turns[] = {
      {3, {kPi / 2, 0, 0}},    // raised upright: portrait
      {7, {0, 0, kPi / 2}},    // turned about the screen's normal: landscape
      {11, {0, 0, -kPi}},      // over to the other side
      {15, {0, 0, kPi / 2}},   // back upright
      {19, {-kPi / 2, 0, 0}},  // laid down flat
  };
  const auto rate = [&](double t) -> Eigen::Vector3d {
    for (const Turn& turn : turns) {
      if (t >= turn.start && t < turn.start + 1) {
        return turn.rate;
      }
    }
    return Eigen::Vector3d::Zero();
  };
  const auto row = [](double t, const Eigen::Quaterniond& q, const Eigen::Vector3d& w) {
    const Eigen::Vector3d force = q.conjugate() * Eigen::Vector3d(0, 0, kStandardGravity);
    return fmt::format("{:.4f},{:.6f},{:.6f},{:.6f},{:.6f},{:.6f},{:.6f},20,0,-40,101325\n", t,
                       w.x(), w.y(), w.z(), force.x(), force.y(), force.z());
  };
  return Simulate(23, Eigen::Quaterniond::Identity(), rate, row);
}

struct Orientation : Lumo {
  void Start(const std::string& csv = {}) {
    if (!csv.empty()) {
      std::string error;
      ASSERT_TRUE(MotionSource::FromCsv(csv, board.motion, error)) << error;
    }
    host.Boot();
  }

  LumoHost::Response Ask(uint16_t operation, std::vector<uint8_t> input, uint32_t room = 0) {
    if (room == 0) {
      return host.Request(mailbox::kAggregate1, kOrientationClient, operation, input);
    }
    return host.RequestWithBuffers(mailbox::kAggregate1, kOrientationClient, operation, input,
                                   room);
  }

  std::vector<orientation::Report> Reports() {
    std::vector<orientation::Report> reports;
    for (const LumoHost::Record& record : host.Take(mailbox::kAggregate1)) {
      if (record.header.type == kRecordEvent && record.body.size() == sizeof(orientation::Report)) {
        reports.push_back(base::LoadUnaligned<orientation::Report>(record.body.data()));
      }
    }
    return reports;
  }
};

TEST_F(Orientation, EachHeldPoseIsReportedOnceAndTheCacheAnswersIt) {
  const MotionScript script = Poses();
  Start(script.csv);
  ASSERT_EQ(Ask(kCommandOperation, Pack(uint8_t{kConfigure}, uint8_t{1}, uint8_t{0})).status,
            KALP_ST_OK);
  ASSERT_EQ(Ask(KALP_OP_SET_PROPERTY, Pack(kEnableProperty, 1u)).status, KALP_ST_OK);
  std::vector<uint8_t> seen;
  std::vector<uint8_t> truths;
  for (double end = 3; end <= 23; end += 4) {
    chip.RunFor(static_cast<uint64_t>(end * kSecond) - chip.Now());
    for (const orientation::Report& report : Reports()) {
      EXPECT_EQ(report.reportId, orientation::Report::kReportId);
      seen.push_back(report.code);
    }
    ASSERT_FALSE(seen.empty()) << "by " << end << " s";
    // Held for 2 s: the newest report is the true pose, and the cache says the same.
    const uint8_t truth = TrueCode(script.At(end - 0.5));
    truths.push_back(truth);
    EXPECT_EQ(seen.back(), truth) << "at " << end << " s";
    const LumoHost::Response cached = Ask(kCommandOperation, {kGetOrientation});
    ASSERT_EQ(cached.data.size(), sizeof(orientation::Report));
    EXPECT_EQ(base::LoadUnaligned<orientation::Report>(cached.data.data()).code, truth);
  }
  // One report for each change: no flicker on the way between poses.
  EXPECT_EQ(seen, truths);
  EXPECT_EQ(std::set<uint8_t>(truths.begin(), truths.end()).size(), 4u);
}

TEST_F(Orientation, CommandsAreCheckedByLengthAndTheDescriptorByRoom) {
  Start();
  struct Case {
    std::vector<uint8_t> command;
    uint32_t room;
    uint32_t status;
    size_t answer;
  };
  const Case cases[] = {
      {{kGetOrientation}, 10, KALP_ST_OK, sizeof(orientation::Report)},
      {{kGetOrientation}, 9, KALP_ST_OK, 0},  // too little room: an empty answer
      {{kConfigure, 2}, 0, KALP_ST_BAD_ARGUMENT, 0},
      {{kConfigure, 2, 1}, 0, KALP_ST_OK, 0},
      {{kKeyboard}, 0, KALP_ST_BAD_ARGUMENT, 0},
      {{kKeyboard, 1}, 0, KALP_ST_OK, 0},
      {{9}, 0, KALP_ST_ERROR, 0},
  };
  for (const Case& c : cases) {
    const LumoHost::Response response = Ask(kCommandOperation, c.command, c.room);
    EXPECT_EQ(response.status, c.status) << int{c.command[0]} << " of " << c.command.size();
    EXPECT_EQ(response.data.size(), c.answer) << int{c.command[0]};
  }
  EXPECT_EQ(Ask(KALP_OP_GET_INFO, {}, 48).data.size(), 48u);
  EXPECT_EQ(Ask(KALP_OP_GET_INFO, {}, 47).status, KALP_ST_NO_MEMORY);
}

/// Lying still on a keyboard cover's stand: gravity 0.226 g along +x, the rest along -z.
MotionScript StandScript() {
  const Eigen::Quaterniond q(Eigen::AngleAxisd(std::asin(0.226), Eigen::Vector3d::UnitY()));
  const auto row = [](double t, const Eigen::Quaterniond& attitude, const Eigen::Vector3d& w) {
    const Eigen::Vector3d force = attitude.conjugate() * Eigen::Vector3d(0, 0, kStandardGravity);
    return fmt::format("{:.4f},{:.6f},{:.6f},{:.6f},{:.6f},{:.6f},{:.6f},20,0,-40,101325\n", t,
                       w.x(), w.y(), w.z(), force.x(), force.y(), force.z());
  };
  return Simulate(
      6, q, [](double) -> Eigen::Vector3d { return Eigen::Vector3d::Zero(); }, row);
}

struct OnTheStand : Orientation {
  /// Lies on the stand for 6 s with the cover seen or not; gives the last code reported and how
  /// often the log said that the stand's angle was recognised.
  std::pair<uint8_t, long> Lie(uint8_t seenCover) {
    Start(StandScript().csv);
    EnableMotionLog(host);
    EXPECT_EQ(Ask(kCommandOperation, Pack(uint8_t{kConfigure}, uint8_t{15}, seenCover)).status,
              KALP_ST_OK);
    EXPECT_EQ(Ask(KALP_OP_SET_PROPERTY, Pack(kEnableProperty, 1u)).status, KALP_ST_OK);
    chip.RunFor(6 * kSecond - chip.Now());
    const std::vector<orientation::Report> reports = Reports();
    const std::vector<std::string> lines = MotionLogLines(host, board.core.firmware());
    return {reports.empty() ? uint8_t{kUndecided} : reports.back().code,
            std::ranges::count(lines, std::string("[Orientation] detectedMagicAngle."))};
  }
};

// Without the cover, a device this near flat is face up.
TEST_F(OnTheStand, WithoutTheCoverSeenTheDeviceIsFaceUp) {
  EXPECT_EQ(Lie(0), std::make_pair(uint8_t{kFaceUp}, 0L));
}

// With it, the stand's angle is the form factor's and the screen stands in landscape; decided
// again at every sample of the spell, it is logged once.
TEST_F(OnTheStand, WithTheCoverSeenTheStandsAngleGivesLandscape) {
  EXPECT_EQ(Lie(1), std::make_pair(uint8_t{kLandscapeRight}, 1L));
}

}  // namespace
}  // namespace sim
