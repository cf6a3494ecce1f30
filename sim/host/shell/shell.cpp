/*
 * Runs commands through popen and collects their status, output and lines. BenchFigure builds on
 * RunFwsim, which finds the program through FwsimProgram and hands the command line to RunShell. A
 * command that exits with an error still returns normally, so callers must check the status.
 */
#include "sim/host/shell/shell.h"

#include <cstdio>
#include <sstream>

#include "sim/core/chip.h"

namespace sim {

ShellRun RunShell(const std::string& command) {
  ShellRun run;
  FILE* pipe = popen(command.c_str(), "r");
  // A command that the shell cannot find does not end here: the shell itself starts, and reports
  // 127 through the status.
  if (pipe == nullptr) {
    return run;
  }
  char chunk[4096];
  for (size_t count; (count = fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
    run.output.append(chunk, count);
  }
  run.status = pclose(pipe);
  std::istringstream stream(run.output);
  // Two lines with a newline after the last give two entries, not three.
  for (std::string line; std::getline(stream, line);) {
    run.lines.push_back(line);
  }
  return run;
}

ShellRun RunFwsim(const std::string& arguments) {
  const std::filesystem::path program = FwsimProgram();
  if (!std::filesystem::exists(program)) {
    return {.output = program.string() + " is missing: build the sim flavour first"};
  }
  return RunShell(program.string() + " " + arguments + " 2>/dev/null </dev/null");
}

std::optional<double> BenchFigure(const std::string& name) {
  const ShellRun run = RunFwsim("bench " + name);
  if (run.status != 0 || run.lines.size() != 1) {
    return std::nullopt;
  }
  std::istringstream line(run.lines[0]);
  std::string printed;
  double value = 0;
  if (!(line >> printed >> value) || printed != name) {
    return std::nullopt;
  }
  return value;
}

std::filesystem::path FwsimProgram() {
  // A firmware directory of build/firmware gives build/sim/fwsim.
  return std::filesystem::path(DefaultFirmwareDirectory()).parent_path() / "sim" / "fwsim";
}

}  // namespace sim
