// `fwsim lumo motion`: the host asks "devmotion" for device motion while the device moves as a
// script or a file says, and writes the attitude of every report, north from the compass unless
// the compass is told to read nothing. Each report's gravity is set
// against the specific force that the chips felt, which is how far the tilt is right while the
// device does not accelerate.

#include "lumo/abi/motion.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "base/layout.h"
#include "lumo/abi/device_motion.h"
#include "lumo/abi/mailbox.h"
#include "lumo/abi/operations.h"
#include "lumo/abi/status.h"
#include "sim/cli/lumo/motion_input.h"
#include "sim/cli/scenario.h"
#include "sim/core/error.h"
#include "sim/core/files.h"
#include "sim/host/lumo/lumo_host.h"

namespace sim::cli {
namespace {

using namespace lumo;
using device_motion::FullReport;

constexpr double kDegreesPerRadian = 180 / 3.14159265358979323846;

void SetInterval(LumoHost& host, uint32_t interval) {
  std::vector<uint8_t> input(8);
  base::StoreUnaligned(input.data(), uint32_t{device_motion::kReportInterval});
  base::StoreUnaligned(input.data() + 4, interval);
  const uint32_t status = host.Request(mailbox::kDevMotion, 0, KALP_OP_SET_PROPERTY, input).status;
  if (status != KALP_ST_OK) {
    Fail("devmotion refused the report interval {}: status {:#x}", interval, status);
  }
}

/// The angle between the report's gravity and the felt specific force's opposite, in degrees.
double TiltError(const FullReport& report, const Motion& truth) {
  const double force = std::hypot(truth.force[0], truth.force[1], truth.force[2]);
  const double gravity =
      std::hypot(double{report.gravity[0]}, double{report.gravity[1]}, double{report.gravity[2]});
  if (force == 0 || gravity == 0) {
    return 0;
  }
  double dot = 0;
  for (size_t axis = 0; axis < 3; ++axis) {
    dot += -truth.force[axis] * report.gravity[axis];
  }
  return std::acos(std::clamp(dot / (force * gravity), -1.0, 1.0)) * kDegreesPerRadian;
}

class DeviceMotion final : public Scenario {
  void Declare(Options& options) override {
    DeclareMotionOptions(options, input_, script_);
    options.OutputFile(
        "--output", output_,
        "The reports as CSV t,qw,qx,qy,qz: body to world, z up, on the input's time");
    options.Integer("--interval", interval_, 5000, 1000000, "The report interval in µs");
    options.Number("--seconds", seconds_, 0.1, 3600,
                   "How long to run a script; a file runs to its end");
    options.Flag("--no-compass", noCompass_,
                 "The magnetometer reads no field: the attitude has no north");
  }

  void Run(Chip& chip) override {
    LumoBoard board(chip);
    LoadMotion(input_, script_, board.motion);
    if (noCompass_) {
      board.compass.forced_packets = std::numeric_limits<unsigned>::max();
      board.compass.forced_field = {};
    }
    LumoHost host(board);
    host.Boot();
    host.Take(mailbox::kDevMotion);
    SetInterval(host, static_cast<uint32_t>(interval_));
    const double seconds = input_.empty() ? seconds_ : board.motion.rows().back().time;
    Progress progress("fusing", seconds);
    const Time start = chip.Now();
    for (const Time end = FromSeconds(seconds); chip.Now() < end;) {
      chip.RunFor(std::min(end - chip.Now(), 100 * kMillisecond));
      Collect(host);
      progress.Update(ToSeconds(chip.Now() - start));
    }
    SetInterval(host, 0);
    Collect(host);
    host.CheckStacks();
    Report(board);
    WriteOutput();
  }

  void Collect(LumoHost& host) {
    for (const LumoHost::Record& record : host.Take(mailbox::kDevMotion)) {
      if (record.header.type == kRecordEvent && record.body.size() == sizeof(FullReport) &&
          record.body[0] == FullReport::kType) {
        const auto report = base::LoadUnaligned<FullReport>(record.body.data());
        reports_.emplace(report.timestamp, report);
      }
    }
  }

  void Report(const LumoBoard& board) const {
    double sum = 0;
    double worst = 0;
    size_t bad = 0;
    for (const auto& [t, report] : reports_) {
      const double error = TiltError(report, board.motion.At(static_cast<Time>(t) * kMicrosecond));
      sum += error * error;
      worst = std::max(worst, error);
      for (const float value : report.attitude) {
        bad += std::isfinite(value) ? 0 : 1;
      }
    }
    const double span =
        reports_.size() > 1 ? (reports_.rbegin()->first - reports_.begin()->first) / 1e6 : 0;
    fmt::print("reports {:>7}, {:8.2f} Hz, not finite {}\n", reports_.size(),
               span > 0 ? (reports_.size() - 1) / span : 0.0, bad);
    fmt::print("tilt against the felt force: {:.3f}° RMS, worst {:.3f}°\n",
               reports_.empty() ? 0.0 : std::sqrt(sum / reports_.size()), worst);
  }

  void WriteOutput() const {
    if (output_.empty()) {
      return;
    }
    OutputFile file(output_);
    file.Write(std::string_view("t,qw,qx,qy,qz\n"));
    for (const auto& [t, report] : reports_) {
      file.Write(fmt::format("{:.6f},{:.7f},{:.7f},{:.7f},{:.7f}\n", t / 1e6, report.attitude[3],
                             report.attitude[0], report.attitude[1], report.attitude[2]));
    }
    file.Commit();
  }

  std::string input_;
  std::string output_;
  std::string script_ = "turn";
  int64_t interval_ = 10000;
  double seconds_ = 10;
  bool noCompass_ = false;
  std::map<uint64_t, FullReport> reports_;
};

/// Instructions in a second of device motion at 100 Hz with the activity engine, its step
/// counting and floors on, the sensors included: the mean over two of the engine's windows.
double MeasureMotion(Chip& chip) {
  LumoBoard board(chip);
  MotionSource::FromScript("walk", board.motion);
  LumoHost host(board);
  host.Boot();
  std::vector<uint8_t> configure(sizeof(motion::Configuration));
  configure[0] = motion::kConfigure;
  configure[offsetof(motion::Configuration, enableActivity)] = 1;
  configure[offsetof(motion::Configuration, enableStepCounting)] = 1;
  host.Request(mailbox::kWistra, 0, motion::kCommandOperation, configure);
  SetInterval(host, 10000);
  chip.RunFor(10 * kSecond);  // walking, with the windows full
  const uint64_t before = board.core.instructions();
  constexpr Time kWindows = 5120 * kMillisecond;
  chip.RunFor(kWindows);
  host.CheckStacks();
  return static_cast<double>(board.core.instructions() - before) * kSecond / kWindows;
}

const RegisterBenchmark kMotionBudget("lumo.motion", MeasureMotion);

const RegisterScenario kMotion("lumo", "motion", "fuse the sensors into device motion",
                               Make<DeviceMotion>);

}  // namespace
}  // namespace sim::cli
