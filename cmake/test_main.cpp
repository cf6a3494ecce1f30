// The main of every unit-test program. Each run works in a temporary folder of its own, which
// ::testing::TempDir() and TMPDIR name for the tests and the programs that they start, so that two
// runs on one machine never write the same file. A run that passes removes it; one that fails
// keeps it, for the files that its messages point to, and says where it is.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

/// A death test's child, started anew by its parent, goes on in the parent's folder.
bool IsDeathTestChild(int argc, char** argv) {
  constexpr char kFlag[] = "--gtest_internal_run_death_test";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kFlag, sizeof(kFlag) - 1) == 0) {
      return true;
    }
  }
  return false;
}

/// Where the run's folder goes: where the caller's TEST_TMPDIR or TMPDIR says, or else /tmp.
std::filesystem::path Base() {
  for (const char* variable : {"TEST_TMPDIR", "TMPDIR"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0') {
      return value;
    }
  }
  return "/tmp";
}

}  // namespace

int main(int argc, char** argv) {
  if (IsDeathTestChild(argc, argv)) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
  }
  const std::string program = std::filesystem::path(argv[0]).filename().string();
  std::string folder = (Base() / (program + "_XXXXXX")).string();
  if (mkdtemp(folder.data()) == nullptr) {
    std::fprintf(stderr, "%s: no temporary folder in %s: %s\n", program.c_str(), Base().c_str(),
                 std::strerror(errno));
    return 1;
  }
  setenv("TEST_TMPDIR", folder.c_str(), 1);
  setenv("TMPDIR", folder.c_str(), 1);

  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  if (result == 0) {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
  } else {
    std::fprintf(stderr, "%s: the run's files are kept in %s\n", program.c_str(), folder.c_str());
  }
  return result;
}
