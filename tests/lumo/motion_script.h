// True motion for the whole-image motion tests: a scenario file's text with the true attitude
// (body to world) beside each of its rows, and the step that turns an attitude by a rate.
#pragma once

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "lumo/abi/device_motion.h"
#include "lumo/abi/motion.h"
#include "lumo/abi/operations.h"
#include "sim/host/lumo/motion_log.h"
#include "tests/lumo/lumo_test.h"

namespace sim {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kDegree = kPi / 180;  // in radians

struct MotionScript {
  std::string csv;
  std::vector<std::pair<double, Eigen::Quaterniond>> truth;

  /// The attitude of the first row at `t` s or later; the last one after the end.
  Eigen::Quaterniond At(double t) const {
    auto at = std::ranges::lower_bound(truth, t, {}, &std::pair<double, Eigen::Quaterniond>::first);
    return at == truth.end() ? truth.back().second : at->second;
  }
};

/// Turns `q` by the body rate `w` (rad/s) for `step` s.
inline void Turn(Eigen::Quaterniond& q, const Eigen::Vector3d& w, double step) {
  const Eigen::Vector3d angle = w * step;
  if (angle.norm() > 0) {
    q = (q * Eigen::Quaterniond(Eigen::AngleAxisd(angle.norm(), angle.normalized()))).normalized();
  }
}

/// Turns an attitude from `q` by the body rate `rate(t)` at 1 kHz for `seconds` s, and writes a
/// scenario row every 2 ms: `row(t, q, w)` gives its text.
template <typename Rate, typename Row>
MotionScript Simulate(double seconds, Eigen::Quaterniond q, Rate rate, Row row) {
  MotionScript script;
  std::ostringstream csv;
  csv << "t,gx,gy,gz,ax,ay,az,mx,my,mz,p\n";
  constexpr double kStep = 0.001;
  for (double t = 0; t <= seconds; t += kStep) {
    const Eigen::Vector3d w = rate(t);
    if (std::fmod(t + 1e-9, 0.002) < kStep / 2) {
      csv << row(t, q, w);
      script.truth.emplace_back(t, q);
    }
    Turn(q, w, kStep);
  }
  script.csv = csv.str();
  return script;
}

/// The angle between a world axis as two attitudes see it in the body.
inline double AxisError(const Eigen::Quaterniond& estimate, const Eigen::Quaterniond& truth,
                        const Eigen::Vector3d& axis) {
  const Eigen::Vector3d a = estimate.conjugate() * axis;
  const Eigen::Vector3d b = truth.conjugate() * axis;
  return std::acos(std::clamp(a.dot(b), -1.0, 1.0));
}

/// Has the motion service send its compact log to the host: a configuration with log level 1.
inline void EnableMotionLog(LumoHost& host) {
  lumo::motion::Configuration configuration{};
  configuration.command = lumo::motion::kConfigure;
  configuration.LogLevel = 1;
  configuration.proactiveMinGap = 900;
  host.Request(lumo::mailbox::kWistra, 0, lumo::motion::kCommandOperation, Pack(configuration));
}

/// The lines of the compact log that reached the host so far; takes the motion service's records.
inline std::vector<std::string> MotionLogLines(LumoHost& host, const Firmware& firmware) {
  std::vector<uint32_t> words;
  for (const LumoHost::Record& record : host.Take(lumo::mailbox::kWistra)) {
    if (record.header.type == lumo::kRecordEvent &&
        record.body.size() == sizeof(lumo::motion::LogPacket) &&
        record.body[0] == lumo::motion::kRecordLog) {
      const auto packet = base::LoadUnaligned<lumo::motion::LogPacket>(record.body.data());
      for (uint32_t i = 0; i < packet.count && i < lumo::motion::LogPacket::kWords; ++i) {
        words.push_back(base::LoadUnaligned<uint32_t>(
            record.body.data() + offsetof(lumo::motion::LogPacket, words) + 4 * i));
      }
    }
  }
  return DecodeMotionLog(words, firmware);
}

/// The image booted with the motion of a scenario file, and the full reports of "devmotion".
struct DeviceMotionTest : Lumo {
  using FullReport = lumo::device_motion::FullReport;

  void Start(const std::string& csv = {}) {
    if (!csv.empty()) {
      std::string error;
      ASSERT_TRUE(MotionSource::FromCsv(csv, board.motion, error)) << error;
    }
    host.Boot();
    host.Take(lumo::mailbox::kDevMotion);
  }

  uint32_t SetInterval(uint32_t us) {
    return host
        .Request(lumo::mailbox::kDevMotion, 0, lumo::KALP_OP_SET_PROPERTY,
                 Pack(uint32_t{lumo::device_motion::kReportInterval}, us))
        .status;
  }

  std::vector<FullReport> Reports() {
    std::vector<FullReport> reports;
    for (const LumoHost::Record& record : host.Take(lumo::mailbox::kDevMotion)) {
      if (record.header.type == lumo::kRecordEvent && record.body.size() == sizeof(FullReport)) {
        reports.push_back(base::LoadUnaligned<FullReport>(record.body.data()));
      }
    }
    return reports;
  }
};

}  // namespace sim
