#include "irisk/flow/flow_buffer_pools.h"

#include <gtest/gtest.h>

#include <string>

#include "irisk/flow/flow_run.h"
#include "vrm/bsp/heap.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

class FlowBufferPools : public ::testing::Test {
 protected:
  /// The host blocks that the firmware holds, as the shared-memory manager counts them.
  static int Outstanding() {
    const std::string info = vrm::CNativeRig::InfoOf(*vrm::CSharedMemory::instance);
    const std::string key = "outstanding allocations = ";
    const size_t at = info.find(key);
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + key.size()));
  }

  vrm::CNativeRig rig_{{.channels = true}};
  vrm::CObject flow_{"Flow", nullptr};
};

TEST_F(FlowBufferPools, FilledPyramidPoolHasTheLayoutsPlanesAndReleasesEveryBlock) {
  vrm::CBufferPoolDiscrete pool("AuxsclPyrY", &flow_, kPyramidCount, 0, nullptr, nullptr);
  void* buffers[kPyramidCount] = {};
  uint32_t count = 0;
  const sBufferLayout layout = PyramidYLayout(PyramidSize(1000, 1001), 2, 0);
  ASSERT_EQ(PoolFill(flow_, &pool, buffers, count, kPyramidCount, layout, kTagPyramidY, "%ld %d"),
            0);
  EXPECT_EQ(count, kPyramidCount);
  EXPECT_EQ(Outstanding(), 5);
  EXPECT_EQ(pool.BufferInPoolGet(), 5u);
  EXPECT_EQ(pool.StrideGet(1), 256u);
  vrm::CBuffer* buffer = pool.Get(0);
  ASSERT_NE(buffer, nullptr);
  buffer->Release();

  // A second request finds the pool full and asks the host for nothing.
  EXPECT_EQ(PoolFill(flow_, &pool, buffers, count, kPyramidCount, layout, kTagPyramidY, "%ld %d"),
            0);
  EXPECT_EQ(Outstanding(), 5);
  PoolRelease(&pool, buffers, count, kPyramidCount);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(Outstanding(), 0);
  EXPECT_EQ(pool.BufferInPoolGet(), 0u);
  EXPECT_EQ(buffers[0], nullptr);
}

// The host's window is smaller than one buffer: the request fails softly, names the size and
// the buffer, and keeps what it had.
TEST_F(FlowBufferPools, RefusedBufferEndsTheFillAndKeepsTheEarlierOnes) {
  vrm::CBufferPoolDiscrete pool("VRegRaw", &flow_, kVHDRRegistrationCount, 0, nullptr, nullptr);
  void* buffers[kVHDRRegistrationCount] = {};
  uint32_t count = 0;
  const sBufferLayout small = VHDRRegistrationLayout(1000, 500);
  ASSERT_EQ(PoolFill(flow_, &pool, buffers, count, 3, small, kTagVHDRRegistration, "%ld %d\n"), 0);
  vrm::CNativeRig::LogTake();
  const sBufferLayout huge = sBufferLayout{}.Plane(300u << 20, 0, 64);
  EXPECT_EQ(PoolFill(flow_, &pool, buffers, count, kVHDRRegistrationCount, huge,
                     kTagVHDRRegistration, "failed: mallocSize=%ld, %dth buffer\n"),
            -1);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(Outstanding(), 3);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("mallocSize=" + std::to_string(huge.BufferSize()) +
                                            ", 3th buffer"),
            std::string::npos);
  PoolRelease(&pool, buffers, count, kVHDRRegistrationCount);
  EXPECT_EQ(Outstanding(), 0);
}

// A buffer that a filter or a DMA still holds keeps its memory: the wait ends, and says so.
TEST_F(FlowBufferPools, ReleaseWaitEndsWithoutTheBufferThatIsStillOut) {
  vrm::CBufferPoolDiscrete pool("CTFRef", &flow_, 2, 0, nullptr, nullptr);
  void* buffers[2] = {};
  uint32_t count = 0;
  ASSERT_EQ(PoolFill(flow_, &pool, buffers, count, 2, TemporalFilterLayout(4096, 256),
                     kTagTemporalFilter, "%ld %d"),
            0);
  EXPECT_TRUE(PoolReturnWait(flow_, &pool, "CTF", 1));
  vrm::CBuffer* held = pool.Get(0);
  ASSERT_NE(held, nullptr);
  vrm::CNativeRig::LogTake();
  EXPECT_FALSE(PoolReturnWait(flow_, &pool, "CTF", 1));
  EXPECT_NE(vrm::CNativeRig::LogTake().find("Flow [ch 1]: CTF buffers still out after 1500 ticks"),
            std::string::npos);
  EXPECT_EQ(Outstanding(), 2);
  held->Release();
  EXPECT_TRUE(PoolReturnWait(flow_, &pool, "CTF", 1));
  PoolRelease(&pool, buffers, count, 2);
}

// A pool given fewer buffers than it holds at most is back when those are: the wait neither
// lasts its whole bound nor keeps the memory, unless one of them is out.
TEST_F(FlowBufferPools, APartlyFilledPoolIsBackWhenItsOwnBuffersAre) {
  vrm::CBufferPoolDiscrete pool("CommonLocalRaw", &flow_, 8, 0, nullptr, nullptr);
  void* buffers[2] = {};
  uint32_t count = 0;
  ASSERT_EQ(PoolFill(flow_, &pool, buffers, count, 2, TemporalFilterLayout(4096, 256),
                     kTagTemporalFilter, "%ld %d"),
            0);
  vrm::CNativeRig::LogTake();
  EXPECT_TRUE(PoolReturnWait(flow_, &pool, "common raw", 0));
  EXPECT_EQ(vrm::CNativeRig::LogTake(), "");
  vrm::CBuffer* held = pool.Get(0);
  ASSERT_NE(held, nullptr);
  EXPECT_FALSE(PoolReturnWait(flow_, &pool, "common raw", 0));
  held->Release();
  EXPECT_TRUE(PoolReturnWait(flow_, &pool, "common raw", 0));
  PoolRelease(&pool, buffers, count, 2);
}

TEST_F(FlowBufferPools, StaticBlockCyclesLeaveTheHostAndTheHeapAsTheyWere) {
  vrm::CBufferPoolStatic pool("VFlowPDE", &flow_, nullptr, 0, kPDEBufferCount, 0, nullptr, nullptr);
  const size_t heap = vrm::vrmHeapfree();
  for (int cycle = 0; cycle < 20; ++cycle) {
    void* block = StaticBlockMake(flow_, &pool, kPDEBufferCount, PDELayout(), kTagPDE, "pde");
    ASSERT_EQ(pool.BufferInPoolGet(), kPDEBufferCount);
    EXPECT_EQ(pool.StrideGet(0), 1536u);
    EXPECT_EQ(Outstanding(), 1);
    StaticEmpty(&pool, 64);
    HostFree(block);
    EXPECT_EQ(block, nullptr);
  }
  EXPECT_EQ(Outstanding(), 0);
  EXPECT_EQ(vrm::vrmHeapfree(), heap);
}

}  // namespace
}  // namespace irisk
