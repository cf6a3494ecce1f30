// The records' element sizes and commit text; including the result and configuration layouts here
// makes the compiler check their offsets.

#include "irisk/scene/nodes/scene_records.h"

#include <gtest/gtest.h>

#include <cstring>

#include "irisk/abi/scene_result.h"
#include "irisk/scene/nodes/scene_node_configs.h"

namespace irisk {
namespace {

TEST(SceneRecords, ElementSizesAndCommitText) {
  const uint32_t sizes[] = {1, 1, 0, 2, 2, 2, 4, 2, 0, 0};
  for (uint32_t code = 0; code < 10; ++code) {
    EXPECT_EQ(bmElementSize(code), sizes[code]) << code;
  }
  EXPECT_STREQ(AcCommitHash(), "1ccfab15");
  // The text and its terminator fit the result's commit field.
  EXPECT_LT(std::strlen(AcCommitHash()), sizeof(AcResultModelInfo::commitHash));
}

}  // namespace
}  // namespace irisk
