// fwsim's help, as a user reads it: every default that it shows is one that the option accepts.

#include <gmock/gmock.h>

#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "sim/host/shell/shell.h"

namespace sim {
namespace {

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

}  // namespace
}  // namespace sim
