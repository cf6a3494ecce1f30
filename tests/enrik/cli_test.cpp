// What a user of fwsim sees: the program is run as it is, from build/sim, and its output read.

#include <gmock/gmock.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>

#include "sim/host/shell/shell.h"

namespace sim {
namespace {

std::vector<double> Numbers(const std::string& line) {
  std::vector<double> numbers;
  std::istringstream stream(line);
  for (std::string cell; std::getline(stream, cell, ',');) {
    numbers.push_back(std::stod(cell));
  }
  return numbers;
}

TEST(EnrikCli, TelemetryEnergyIsVoltsTimesAmpsTimesSeconds) {
  for (const auto& [seconds, volts, amperes] :
       {std::tuple{3.0, 1.1, 2.0}, {0.5, 0.6, 12.0}, {1.0, 5.0, 0.0}}) {
    const ShellRun run = RunFwsim(
        fmt::format("enrik telemetry --seconds {} --volts {} --amps {}", seconds, volts, amperes));
    ASSERT_EQ(run.status, 0);
    ASSERT_GE(run.lines.size(), 3u);
    EXPECT_EQ(run.lines.front(), "seconds,volts,amps,watts,joules");
    const std::string& last = run.lines.back();
    ASSERT_TRUE(last.starts_with("energy_joules,")) << last;
    const double joules = std::stod(last.substr(last.find(',') + 1));
    const double expected = volts * amperes * seconds;
    EXPECT_NEAR(joules, expected, std::max(0.01 * expected, 1e-6)) << seconds << " s";

    double total = 0;
    for (const std::string& row : std::span(run.lines).subspan(1, run.lines.size() - 2)) {
      const std::vector<double> cells = Numbers(row);
      ASSERT_EQ(cells.size(), 5u) << row;
      total += cells[4];
    }
    EXPECT_NEAR(total, joules, 1e-3 + 1e-4 * joules);
  }
}

TEST(EnrikCli, BadOptionsGetNoOutputAndAFailure) {
  for (const char* options : {"--volts 30", "--seconds 0", "--amps nan", "--watts 3"}) {
    const ShellRun run = RunFwsim(fmt::format("enrik telemetry {}", options));
    EXPECT_NE(run.status, 0) << options;
    EXPECT_THAT(run.lines, testing::IsEmpty()) << options;
  }
}

TEST(EnrikCli, SamplingStaysWithinItsBudget) {
  const std::optional<double> instructions = BenchFigure("enrik.sampling");
  ASSERT_TRUE(instructions.has_value());
  EXPECT_GT(*instructions, 1e6);
  EXPECT_LE(*instructions, 50e6);
}

}  // namespace
}  // namespace sim
