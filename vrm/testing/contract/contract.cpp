#include <array>

#include "vrm/channel/CSharedMemory.h"
#include "vrm/pools/CSignalPool.h"
#include "vrm/testing/contract/support.h"

namespace vrm::contract {
namespace {

std::array<uint64_t, 5> PoolLevels() {
  return {CQueuePool::instance->Available(), CMailboxPool::instance->Available(),
          CResourcePool::instance->Available(), CSemaphorePool::instance->Available(),
          CSignalPool::instance->Available()};
}

}  // namespace

void Run(const sCase& contractCase) {
  // The memory map takes its lock on first use, and keeps it.
  CSharedMemory::instance->Free(CSharedMemory::instance->Malloc(1, 0));
  const auto before = PoolLevels();
  { CHelperTask task(kCasePriority, contractCase.run); }
  REQUIRE(PoolLevels() == before);
}

}  // namespace vrm::contract
