/*
 * Supplies the motion that the sensor chips sample, as a list of timed rows with straight lines
 * between them. The rows come from a built-in script, from scenario text, or from one flat row
 * when there are none. Both factories fill a source the caller passes in and leave it untouched
 * when they return false. At() needs at least one row and rising times: FromCsv checks both, while
 * the constructor checks only for emptiness.
 */
#include "sim/devices/lumo_motion/motion_source.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "sim/devices/lumo_motion/hand_motion.h"
#include "sim/devices/lumo_motion/synthetic.h"

namespace sim {
namespace {

constexpr std::string_view kHeader = "t,gx,gy,gz,ax,ay,az,mx,my,mz,p";
// Must equal the number of names in kHeader, since ParseRow reads exactly this many fields and
// assigns them by position.
constexpr size_t kColumns = 11;

constexpr Motion kFlat{.rotation = {0, 0, 0},
                       .force = {0, 0, kStandardGravity},
                       .magnetic = {20, 0, -40},
                       .pressure = 101325};

// Dropping '\r' lets files with CRLF line ends through; a tab is kept, and then makes the number
// parse fail.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) {
    text.remove_suffix(1);
  }
  while (!text.empty() && text.front() == ' ') {
    text.remove_prefix(1);
  }
  return text;
}

bool ParseRow(std::string_view line, MotionSource::Row& row) {
  double values[kColumns];
  size_t count = 0;
  while (count < kColumns) {
    const size_t comma = line.find(',');
    const std::string_view field = Trim(line.substr(0, comma));
    // from_chars stops at the first character it can't use, so "1x" parses as 1 and only the test
    // of end refuses it. It also accepts nan and inf, which isfinite keeps out of the rows.
    const auto [end, error] =
        std::from_chars(field.data(), field.data() + field.size(), values[count]);
    if (field.empty() || error != std::errc() || end != field.data() + field.size() ||
        !std::isfinite(values[count])) {
      return false;
    }
    ++count;
    if (comma == std::string_view::npos) {
      break;
    }
    line.remove_prefix(comma + 1);
    if (count == kColumns) {
      return false;  // a twelfth field
    }
  }
  if (count != kColumns) {
    return false;
  }
  row = {values[0],
         {.rotation = {values[1], values[2], values[3]},
          .force = {values[4], values[5], values[6]},
          .magnetic = {values[7], values[8], values[9]},
          .pressure = values[10]}};
  return true;
}

double Between(double a, double b, double fraction) { return a + (b - a) * fraction; }

}  // namespace

MotionSource::MotionSource() : rows_{{0, kFlat}} {}

MotionSource::MotionSource(std::vector<Row> rows) : rows_(std::move(rows)) {
  // At() calls front() and back(), which are undefined on an empty vector.
  if (rows_.empty()) {
    rows_ = {{0, kFlat}};
  }
}

// The names repeat the branches of FromScript by hand, so a new script has to be added in both
// places.
std::vector<std::string_view> MotionSource::ScriptNames() {
  return {"still", "turn", "walk", "run", "tilt", "shake"};
}

bool MotionSource::FromScript(std::string_view name, MotionSource& source) {
  if (name == "still") {
    source = MotionSource();
    return true;
  }
  if (name == "turn") {
    // Flat on a table that turns at a quarter of a radian a second; the field turns with it
    // as seen from the device, and the device climbs a little, so the pressure falls.
    source.rows_.clear();
    // 101 rows from 0 to 10 s, ending at a heading of 2.5 rad and 120 Pa below the start. Time is
    // computed from the step, so rounding doesn't add up.
    for (int step = 0; step <= 100; ++step) {
      const double t = step * 0.1;
      const double heading = 0.25 * t;
      Motion motion = kFlat;
      motion.rotation[2] = 0.25;
      motion.magnetic = {20 * std::cos(heading), -20 * std::sin(heading), -40};
      motion.pressure = 101325 - 12 * t;
      source.rows_.push_back({t, motion});
    }
    return true;
  }
  if (name == "walk" || name == "run") {
    const bool walk = name == "walk";
    source.rows_.clear();
    constexpr int kRowsPerSecond = 200;
    const int seconds = static_cast<int>(walk ? kWalkScriptSeconds : kRunScriptSeconds);
    // The end is included: 190 x 200 + 1 = 38001 rows for the walk, 18001 for the run.
    for (int step = 0; step <= seconds * kRowsPerSecond; ++step) {
      const double t = static_cast<double>(step) / kRowsPerSecond;
      source.rows_.push_back(walk ? WalkScriptRow(t) : RunScriptRow(t));
    }
    return true;
  }
  if (name == "tilt") {
    // A camera picked up from the table: flat for 3 s, tilted by 30 degrees about its x axis in
    // half a second, and held there.
    source = HandMotion({.rest = 3, .tilt_degrees = {30, 0, 0}, .turn = 0.5, .hold = 5}).Source();
    return true;
  }
  if (name == "shake") {
    // The same camera held up at 10 degrees and shaken by the hand for 10 s.
    source =
        HandMotion({.rest = 3, .tilt_degrees = {10, 0, 0}, .turn = 0.5, .hold = 0.5, .shake = 10})
            .Source();
    return true;
  }
  return false;
}

bool MotionSource::FromCsv(std::string_view text, MotionSource& source, std::string& error) {
  std::vector<Row> rows;
  size_t number = 0;
  while (!text.empty()) {
    const size_t newline = text.find('\n');
    const std::string_view line = Trim(text.substr(0, newline));
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    ++number;
    if (number == 1) {
      if (line != kHeader) {
        error = fmt::format("line 1: the header must be {}", kHeader);
        return false;
      }
      continue;
    }
    if (line.empty()) {
      continue;
    }
    Row row;
    if (!ParseRow(line, row)) {
      error = fmt::format("line {}: expected {} numbers", number, kColumns);
      return false;
    }
    // Equal times are refused too. Accepted times are never negative, so a later negative row
    // already fails here and the check below can catch only the first row.
    if (!rows.empty() && row.time <= rows.back().time) {
      error = fmt::format("line {}: the time must rise", number);
      return false;
    }
    if (row.time < 0) {
      error = fmt::format("line {}: the time must not be negative", number);
      return false;
    }
    rows.push_back(row);
  }
  if (rows.empty()) {
    error = number == 0 ? "line 1: the header is missing" : "the file holds no rows";
    return false;
  }
  source.rows_ = std::move(rows);
  return true;
}

Motion MotionSource::At(Time time) const {
  const double t = static_cast<double>(time) / kSecond;
  if (t <= rows_.front().time) {
    return rows_.front().motion;
  }
  if (t >= rows_.back().time) {
    return rows_.back().motion;
  }
  // The early returns leave t strictly between the first and last times, so a later row exists and
  // has one before it. Then a.time <= t < b.time, and the divisor can't be zero. Rows at 1 s and 3
  // s give t = 2 a fraction of 0.5.
  const auto after = std::upper_bound(
      rows_.begin(), rows_.end(), t, [](double value, const Row& row) { return value < row.time; });
  const Row& a = *(after - 1);
  const Row& b = *after;
  const double fraction = (t - a.time) / (b.time - a.time);
  Motion motion;
  for (size_t i = 0; i < 3; ++i) {
    motion.rotation[i] = Between(a.motion.rotation[i], b.motion.rotation[i], fraction);
    motion.force[i] = Between(a.motion.force[i], b.motion.force[i], fraction);
    motion.magnetic[i] = Between(a.motion.magnetic[i], b.motion.magnetic[i], fraction);
  }
  motion.pressure = Between(a.motion.pressure, b.motion.pressure, fraction);
  return motion;
}

}  // namespace sim
