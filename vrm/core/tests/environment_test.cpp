#include <gtest/gtest.h>

#include "vrm/core/CEnvironment.h"

namespace vrm {
namespace {

// The build machine's board lists no repositories.
TEST(Environment, NoRepositoriesGiveAnEmptyText) {
  char memory[] = "#xxxxxxxx";
  EXPECT_EQ(CEnvironment::RepositoryInfo(memory + 1, sizeof(memory) - 1), 0u);
  EXPECT_STREQ(memory, "#");
  EXPECT_EQ(CEnvironment::RepositoryInfo(memory + 1, 0), 0u);
  EXPECT_STREQ(memory, "#");
}

}  // namespace
}  // namespace vrm
