// The framework's asynchronous buffer groups, which tensa's controller keeps from its start.

#include <gtest/gtest.h>

#include "tests/tensa/tensa_test.h"

namespace sim {
namespace {

TEST(TensaAsyncBuffers, TheControllerKeepsAnAsynchronousBufferManager) {
  Chip chip;
  TensaBoard board{chip};
  TensaHost host{board};
  const uint64_t instance = host.loader.PhysicalAddress(
      board.core.firmware().AddressOf("vrm::CAsyncBufferManager::instance"));
  host.Boot();
  EXPECT_NE(host.memory().At<uint64_t>(instance), 0u);
}

}  // namespace
}  // namespace sim
