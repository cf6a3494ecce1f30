// fwsim's help, as a user reads it: every default that it shows is one that the option accepts;
// and a profile's figures, as a user adds them up.

#include <gmock/gmock.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "sim/host/shell/shell.h"

namespace sim {
namespace {

using testing::HasSubstr;
using testing::Not;

/// "image scenario" for every scenario that `fwsim list` shows.
std::vector<std::string> Scenarios() {
  const ShellRun run = RunFwsim("list");
  EXPECT_EQ(run.status, 0) << run.output;
  std::vector<std::string> scenarios;
  std::string image;
  for (const std::string& line : run.lines) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (line.starts_with("  ")) {
      scenarios.push_back(image + " " + word);
    } else {
      image = word;
    }
  }
  return scenarios;
}

/// Whether the default on this line of help is one that its option states it takes; nothing for a
/// line without a range or a list.
std::optional<bool> DefaultIsAccepted(const std::string& line) {
  // "INT:0 to 5=3" as the scenarios' own whole-number options state it, "INT in [0 - 5]=3"
  // elsewhere; a list's default is in brackets.
  static const std::regex kInteger(R"(INT(?: in \[|:)(-?\d+)(?: - | to )(-?\d+)\]?=\[?(-?\d+))");
  static const std::regex kFloat(R"(FLOAT:(\S+) to (\S+)=(\S+))");
  static const std::regex kChoice(R"(TEXT:\{([^}]*)\}=(\S+))");
  std::smatch match;
  if (std::regex_search(line, match, kInteger)) {
    const int64_t least = std::stoll(match[1]), most = std::stoll(match[2]);
    const int64_t value = std::stoll(match[3]);
    return least <= value && value <= most;
  }
  if (std::regex_search(line, match, kFloat)) {
    const double least = std::stod(match[1]), most = std::stod(match[2]);
    const double value = std::stod(match[3]);
    return least <= value && value <= most;
  }
  if (std::regex_search(line, match, kChoice)) {
    std::set<std::string> choices;
    std::istringstream list(match[1]);
    for (std::string choice; std::getline(list, choice, ',');) {
      choices.insert(choice);
    }
    return choices.contains(match[2]);
  }
  return std::nullopt;
}

TEST(FwsimHelp, EveryDefaultLiesInTheRangeThatItsOptionStates) {
  const std::vector<std::string> scenarios = Scenarios();
  ASSERT_GT(scenarios.size(), 7u);
  size_t checked = 0;
  for (const std::string& scenario : scenarios) {
    const ShellRun help = RunFwsim(scenario + " --help");
    ASSERT_EQ(help.status, 0) << scenario;
    for (const std::string& line : help.lines) {
      if (const std::optional<bool> accepted = DefaultIsAccepted(line)) {
        EXPECT_TRUE(*accepted) << scenario << ": " << line;
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, scenarios.size());
}

// The profile's figures against the core's own count: the first line gives both, the table as
// many functions as asked, and the folded paths add up to every instruction placed. The
// scenario's own result is not on stdout.
TEST(FwsimProfile, TheTableAndTheFoldedPathsAccountForEveryInstruction) {
  std::string folder = ::testing::TempDir() + "fwsim_profile_XXXXXX";
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const std::string folded = std::string(folder) + "/boot.folded";
  const ShellRun run = RunFwsim("dravo profile boot --top 3 --folded " + folded);
  ASSERT_EQ(run.status, 0) << run.output;
  std::smatch match;
  static const std::regex kTotals(
      R"(^dravo: ([\d,]+) instructions counted on 1 core, ([\d,]+) of them placed)");
  ASSERT_FALSE(run.lines.empty());
  ASSERT_TRUE(std::regex_search(run.lines[0], match, kTotals)) << run.lines[0];
  const auto number = [](std::string text) {
    std::erase(text, ',');
    return std::stoull(text);
  };
  const uint64_t counted = number(match[1]), placed = number(match[2]);
  EXPECT_GT(counted, 100'000u);
  EXPECT_EQ(placed, counted);
  EXPECT_THAT(run.output, HasSubstr("in the 3 functions above"));
  EXPECT_THAT(run.output, Not(HasSubstr("dravo was up")));

  std::ifstream file(folded);
  uint64_t sum = 0;
  size_t lines = 0;
  for (std::string line; std::getline(file, line); ++lines) {
    const size_t space = line.rfind(' ');
    ASSERT_NE(space, std::string::npos) << line;
    sum += std::stoull(line.substr(space + 1));
  }
  EXPECT_GT(lines, 3u);
  EXPECT_EQ(sum, placed);

  // A folded file that cannot be written refuses the run before it starts, and leaves nothing.
  const std::string nowhere = std::string(folder) + "/missing/boot.folded";
  EXPECT_NE(RunFwsim("dravo profile boot --folded " + nowhere).status, 0);
  EXPECT_FALSE(std::filesystem::exists(nowhere));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace sim
