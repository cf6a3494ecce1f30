// What the depth tests that are judged by a script share: doubles written for JSON at full
// precision, and the run of a judge that lies beside the tests in the checkout.
#pragma once

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

namespace irisk::testing {

/// `[v0, v1, ...]` with every double to 17 significant digits.
inline std::string JsonDoubles(const double* v, int n) {
  std::ostringstream out;
  out.precision(17);
  out << "[";
  for (int i = 0; i < n; ++i) {
    out << (i ? ", " : "") << v[i];
  }
  out << "]";
  return out.str();
}

/// Runs irisk/depth/tests/`script` under /usr/bin/python3 on `input`; its exit status and what it
/// printed, standard error included.
inline std::pair<int, std::string> RunJudge(const std::string& script, const std::string& input) {
  // The checkout lies three levels above the test program.
  const std::filesystem::path checkout =
      std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path();
  const std::string command = "/usr/bin/python3 " +
                              (checkout / "irisk/depth/tests" / script).string() + " " + input +
                              " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return {-1, "cannot run " + command};
  }
  std::string verdict;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    verdict += line;
  }
  return {pclose(pipe), verdict};
}

}  // namespace irisk::testing
