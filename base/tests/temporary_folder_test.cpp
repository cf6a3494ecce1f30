// Every test program runs in a temporary folder of its own, which the tests' files and the
// programs that they start share, and which no other run can name.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

TEST(TemporaryFolder, EachRunHasOneOfItsOwn) {
  const std::filesystem::path folder = ::testing::TempDir();
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_NE(std::filesystem::canonical(folder), std::filesystem::canonical("/tmp"));
  EXPECT_EQ(folder.parent_path().filename().string().rfind("base_test_", 0), 0u) << folder;
  const char* shared = std::getenv("TMPDIR");
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(std::filesystem::canonical(shared), std::filesystem::canonical(folder));
}

}  // namespace
