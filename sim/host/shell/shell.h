// Runs a command as a user's shell would and hands back what it printed on its standard output:
// for tests that judge the simulator's own command line, or that ask an outside tool for a verdict.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct ShellRun {
  int status = -1;     // as the shell's wait reports it; -1 when the command could not start
  std::string output;  // standard output only: the command decides where its errors go
  std::vector<std::string> lines;  // the same output, line by line
};

/// Blocks until the command has finished.
ShellRun RunShell(const std::string& command);

/// Runs build/sim/fwsim with these arguments, with no input and its log discarded, as a user's
/// script would. A program that is not built gives status -1 and says so in the output.
ShellRun RunFwsim(const std::string& arguments);

/// The figure that `fwsim bench <name>` prints. Nothing when the run fails or prints anything but
/// the one line "<name> <value>".
std::optional<double> BenchFigure(const std::string& name);

/// build/sim/fwsim of the build that this program belongs to.
std::filesystem::path FwsimProgram();

}  // namespace sim
