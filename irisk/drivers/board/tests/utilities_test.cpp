// The linear allocator on the host's shared memory, the memory dump's block, and the profile
// utility on the time code of the simulator's top-level block.

#include <gmock/gmock.h>

#include <cstring>
#include <string>

#include "base/registers.h"
#include "irisk/drivers/board/CAllocatorLinear.h"
#include "irisk/drivers/board/CMemoryDump.h"
#include "irisk/drivers/frontend/CConfigDrv.h"
#include "sim/devices/isp/isp_hardware.h"
#include "sim/native/native_machine.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::HasSubstr;

constexpr uint64_t kUnset = 0xDEAD'BEEF;

TEST(LinearAllocator, EachRequesterGetsItsPlaceInOneBlock) {
  vrm::CNativeRig rig{{.channels = true}};
  ASSERT_NE(vrm::CSharedMemory::instance, nullptr);
  auto allocator = std::make_unique<CAllocatorLinear>(0, CAllocatorLinear::kHostSharedMemory);
  uint64_t where[3] = {kUnset, kUnset, kUnset};
  allocator->request(&where[0], 100, 64);
  allocator->request(&where[1], 10, 64);
  allocator->request(&where[2], 64, 64);
  EXPECT_EQ(allocator->total, 256u);
  EXPECT_EQ(allocator->offsets[1], 128u);
  EXPECT_EQ(allocator->offsets[2], 192u);

  ASSERT_EQ(allocator->allocate(), 1);
  ASSERT_NE(allocator->block, nullptr);
  const auto base = reinterpret_cast<uint64_t>(allocator->block);
  EXPECT_EQ(where[0], base);
  EXPECT_EQ(where[1], base + 128);
  EXPECT_EQ(where[2], base + 192);
  // The whole block is the requesters' to write.
  std::memset(allocator->block, 0x5A, allocator->total);

  EXPECT_EQ(allocator->deallocate(), 1);
  EXPECT_EQ(allocator->block, nullptr);
  EXPECT_EQ(allocator->ipcHandle, -1);
  EXPECT_EQ(allocator->requesters[0], nullptr);
  EXPECT_EQ(where[1], base + 128) << "the callers' variables are theirs";
  EXPECT_EQ(allocator->requestCount, 3u);
  allocator.reset();
}

TEST(LinearAllocator, WithoutABlockEveryRequesterGetsZero) {
  vrm::CNativeRig rig{{.channels = true}};
  // The neural-engine client's buffers, which this image has no client for.
  auto engine = std::make_unique<CAllocatorLinear>(0, CAllocatorLinear::kNeuralEngineBuffer);
  uint64_t where[2] = {kUnset, kUnset};
  engine->request(&where[0], 64, 64);
  engine->request(&where[1], 64, 64);
  EXPECT_EQ(engine->allocate(), 0);
  EXPECT_EQ(engine->block, nullptr);
  EXPECT_EQ(where[0], 0u);
  EXPECT_EQ(where[1], 0u);
  EXPECT_EQ(engine->deallocate(), 1);

  // Nothing asked for is no block either.
  CAllocatorLinear empty(0, CAllocatorLinear::kHostSharedMemory);
  EXPECT_EQ(empty.allocate(), 0);
}

TEST(MemoryDump, TheBlockIsWholeCacheLinesZeroedAndPrinted) {
  vrm::CNativeRig rig{{.channels = true}};
  auto* dump = new CMemoryDump("SysConfiguratorMemDump", nullptr, 1500);
  ASSERT_EQ(CMemoryDump::instance, dump);
  dump->WordSet(CMemoryDump::kSmbCompletionWord, 0x1234);
  dump->WordSet(1536 / 4, 0x99);  // past the end: dropped
  const std::string info = vrm::CNativeRig::InfoOf(*dump);
  EXPECT_THAT(info, HasSubstr("  00000000 : 00000000 00000000 00000000 00000000\n"
                              "  00000010 : 00000000 00001234 00000000 00000000\n"));
  EXPECT_THAT(info, HasSubstr("  000005f0 : "));
  EXPECT_THAT(info, testing::Not(HasSubstr("  00000600 : ")));
  delete dump;
  EXPECT_EQ(CMemoryDump::instance, nullptr);
}

TEST(MemoryDump, WithoutSharedMemoryThereIsNoInstance) {
  vrm::CNativeRig rig;
  CMemoryDump dump("NoMemDump", nullptr, 1536);
  EXPECT_EQ(CMemoryDump::instance, nullptr);
}

class Profile : public testing::Test {
 protected:
  static constexpr uint64_t kTopLevel = 0x2'2B80'0000;

  Profile() {
    isp_.Map();
    machine_.bus.Map(0x2'2BAE'4000, 0x4000, timers_);
    // The time code at 24 MHz divided by 4, as the firmware sets it.
    base::port::Store<uint32_t>(kTopLevel + 0x0F0, 0x8000'0002);
    driver_ = CConfigDrv::Instance(nullptr);
  }
  ~Profile() override { delete driver_; }

  sim::NativeMachine machine_;
  sim::IspHardware isp_{machine_.clock, machine_.bus};
  sim::RegisterFile timers_;  // the driver sets the ISP timers up, which do not count here
  vrm::CNativeRig rig_;
  CConfigDrv* driver_ = nullptr;
};

TEST_F(Profile, ANodeSumsItsRunsOnTheTimeCode) {
  CProfileUtility profile;
  EXPECT_EQ(profile.CurrentNodeGet(), -1);
  for (int run = 0; run < 2; ++run) {
    profile.startNode(3, "AlgorithmControlFrame");
    EXPECT_EQ(profile.CurrentNodeGet(), 3);
    machine_.Advance(sim::kMillisecond);
    profile.stopNode(3);
  }
  const CProfileUtility::sNode& node = profile.NodeGet(3);
  EXPECT_STREQ(node.name, "AlgorithmContr");  // 14 characters
  EXPECT_EQ(node.count, 2u);
  EXPECT_NEAR(static_cast<double>(node.accumulated), 12000, 2);  // 6 MHz
  EXPECT_EQ(node.flags, 2) << "named, not running";

  profile.updateNode(3, "Other", 500);
  profile.startNode(3, "Other");
  EXPECT_STREQ(profile.NodeGet(3).name, "AlgorithmContr");
  EXPECT_EQ(profile.NodeGet(3).count, 3u);
  EXPECT_EQ(profile.NodeGet(3).flags, 3);

  profile.updateNode(7, "Idle", 42);
  EXPECT_STREQ(profile.NodeGet(7).name, "Idle");
  EXPECT_EQ(profile.NodeGet(7).accumulated, 42u);

  EXPECT_EQ(profile.clear(), 0);
  EXPECT_EQ(profile.CurrentNodeGet(), -1);
  EXPECT_EQ(profile.NodeGet(3).count, 0u);
  EXPECT_EQ(profile.NodeGet(3).name[0], 0);
}

}  // namespace
}  // namespace irisk
