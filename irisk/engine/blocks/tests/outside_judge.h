// Runs a judge written in Python beside a test: the test writes what the driver programmed as
// JSON, the script recomputes it from the block's description and prints "all judged" when every
// item holds. A script may also make a test's inputs first, through Run. The judges need numpy and
// scipy for /usr/bin/python3; without them a test skips.

#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace irisk::judge {

inline bool Available() {
  return std::system("/usr/bin/python3 -c 'import numpy, scipy' 2>/dev/null") == 0;
}

/// Runs `script`, which lies beside the source file `source`, with `arguments`; returns what it
/// printed, and its exit status in `status`.
inline std::string Run(const char* source, const char* script, const std::string& arguments,
                       int* status) {
  // `source` is this checkout's own path of the test file (the build strips the folder it lies
  // in), and the test program lies in build/<flavour>/ of the checkout, whatever the directory
  // it was started from.
  const std::filesystem::path checkout =
      std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path();
  const std::filesystem::path judge =
      checkout / std::filesystem::path(source).parent_path() / script;
  const std::string command = "/usr/bin/python3 " + judge.string() + " " + arguments + " 2>&1";
  std::string printed;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return printed;
  }
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    printed += line;
  }
  *status = pclose(pipe);
  return printed;
}

/// Writes `input` into the test's temporary directory and has `script`, which lies beside the
/// source file `source`, judge it. The file is named for the test and its process, since tests
/// that share a judge run at once and the temporary directory is shared by all of them.
inline void ExpectJudged(const char* source, const char* script, const std::string& input) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = test == nullptr
                               ? std::string("judge")
                               : std::string(test->test_suite_name()) + "." + test->name();
  std::string unique = name + "." + std::to_string(getpid());
  for (char& c : unique) {
    if (c == '/') {
      c = '_';
    }
  }
  const std::filesystem::path file = ::testing::TempDir() +
                                     std::filesystem::path(script).stem().string() + "_" + unique +
                                     "_input.json";
  FILE* out = std::fopen(file.c_str(), "w");
  ASSERT_NE(out, nullptr);
  std::fputs(input.c_str(), out);
  std::fclose(out);
  int status = 0;
  const std::string verdict = Run(source, script, file.string(), &status);
  EXPECT_EQ(status, 0) << verdict;
  EXPECT_NE(verdict.find("all judged"), std::string::npos) << verdict;
  if (status == 0 && verdict.find("all judged") != std::string::npos) {
    std::filesystem::remove(file);  // kept only where it shows a failure
  }
}

}  // namespace irisk::judge
