// What the device undergoes, as every one of lumo's sensor chips feels it: one source for all of
// them, so that the accelerometer, gyro, compass and barometer agree about the same moment.
//
// Units are those of the outside world and of the scenario files: seconds, rad/s, specific force in
// m/s² (lying flat reads az = +9.81), µT and Pa, on the body's axes. Each chip model turns these
// into its own counts and signs.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "sim/core/clock.h"

namespace sim {

struct Motion {
  std::array<double, 3> rotation;  // rad/s
  std::array<double, 3> force;     // m/s²
  std::array<double, 3> magnetic;  // µT
  double pressure;                 // Pa
};

inline constexpr double kStandardGravity = 9.80665;

class MotionSource {
 public:
  struct Row {
    double time;  // s
    Motion motion;
  };

  /// The device lying still and flat, in a field of the middle latitudes, at sea level.
  MotionSource();
  /// Rows with rising times; at least one.
  explicit MotionSource(std::vector<Row> rows);

  /// A built-in script by name ("still", "turn", "walk", "run", "tilt", "shake"), or none.
  static bool FromScript(std::string_view name, MotionSource& source);
  static std::vector<std::string_view> ScriptNames();

  /// Reads a scenario file: the header `t,gx,gy,gz,ax,ay,az,mx,my,mz,p`, then rows at any rate with
  /// rising times. On failure gives false and a message that names the line.
  static bool FromCsv(std::string_view text, MotionSource& source, std::string& error);

  /// Interpolated between rows; before the first and after the last the ends hold.
  Motion At(Time time) const;

  const std::vector<Row>& rows() const { return rows_; }

 private:
  std::vector<Row> rows_;
};

}  // namespace sim
