// The resource manager against the simulator's ISP: the fixed rule, the session tables of several
// sessions, the queue chains that a session writes into the sensor interfaces, and the choice of
// a statistics block's mode.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "base/native/bus.h"
#include "irisk/abi/global_commands.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/festats/CFEStatsDrvWexa.h"
#include "irisk/drivers/frontend/CAFEProcDrvWexa.h"
#include "irisk/drivers/frontend/CConfigDrv.h"
#include "irisk/resources/CIspRTResourceManager.h"
#include "irisk/services/CTuningParamService.h"
#include "sim/core/device.h"
#include "sim/devices/isp/isp_hardware.h"
#include "sim/native/native_machine.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

constexpr uint64_t kIsp = 0x2'2B80'0000;
constexpr uint64_t kBankStride = 0x10'0000;

/// The rate in bits per second that needs `queues` queues: rate x 0.8 / 8 / 10^6 x 80 / 2^14.
constexpr uint64_t RateFor(uint64_t queues) { return queues * 2'048'000'000; }

/// A tuning whose ISP configuration record gives the flow mode that the test sets.
class CFlowModeTuning : public CSensorTuningParam {
 public:
  CFlowModeTuning() : CSensorTuningParam("FlowModeTuning", nullptr) {}
  const uint32_t* IspConfigurationParamGet(uint16_t) override { return record; }
  uint32_t record[3] = {0, 0, 1};
};

/// Plain storage for the ISP's system block, which the drivers' resets write.
class CStorage final : public sim::Device {
 public:
  uint64_t Read(uint64_t offset, unsigned) override { return words_[offset]; }
  void Write(uint64_t offset, unsigned, uint64_t value) override { words_[offset] = value; }

 private:
  std::map<uint64_t, uint64_t> words_;
};

class ResourceManager : public ::testing::Test {
 protected:
  ResourceManager() {
    isp_.Map();
    machine_.bus.Map(0x2'2BAE'4000, 0x1000, system_);
    // Sensor interfaces of our own choosing: channel 5 has none.
    for (uint32_t c = 0; c < 6; ++c) {
      wiring_[c].VC = c;
      wiring_[c].connectivity.SIF = c < 5 ? static_cast<int32_t>(4 - c) : -1;
    }
    CSystemConfigurator::vcList = wiring_;
    CSystemConfigurator::totVCs = 6;
    CConfigDrv::Instance(nullptr);
    manager = new CIspRTResourceManagerWexa("MSCResourceMgr", nullptr);
    // Every chain is cleared by the reset; a session must write its own.
    for (uint32_t sif = 0; sif < 5; ++sif) {
      EXPECT_EQ(Chain(sif, 0), 0u);
      EXPECT_EQ(Chain(sif, 1), 0u);
    }
    Poison();
  }
  ~ResourceManager() override {
    delete manager;
    delete CConfigDrv::instance;
    CSystemConfigurator::vcList = nullptr;
    CSystemConfigurator::totVCs = 0;
  }

  /// The chain of a sensor interface in a bank, as the bank model holds it.
  static uint64_t Chain(uint32_t sif, uint32_t bank) {
    const uint64_t at = kIsp + bank * kBankStride + sif * 0x88 + 0xC00C;
    return base::port::Load<uint32_t>(at) | uint64_t{base::port::Load<uint32_t>(at + 4)} << 32;
  }
  /// Marks every chain, so that a chain that a session leaves alone can be told apart.
  static void Poison() {
    for (uint32_t sif = 0; sif < 5; ++sif) {
      for (uint32_t bank = 0; bank < 2; ++bank) {
        const uint64_t at = kIsp + bank * kBankStride + sif * 0x88 + 0xC00C;
        base::port::Store<uint32_t>(at, 0xDEAD);
        base::port::Store<uint32_t>(at + 4, 0);
      }
    }
  }
  static int32_t Sif(uint32_t channel) {
    return CSystemConfigurator::ConnectivitiesGet(channel)->SIF;
  }

  sCIspCmdMultiCamSessionCreate Session(uint16_t count, uint16_t mask,
                                        std::vector<uint32_t> ownStatistics = {}) {
    sCIspCmdMultiCamSessionCreate create{};
    create.streams = count;
    create.streamMask = mask;
    for (size_t c = 0; c < ownStatistics.size(); ++c) {
      create.ownStatistics[c] = ownStatistics[c];
    }
    return create;
  }

  sim::NativeMachine machine_;
  sim::IspHardware isp_{machine_.clock, machine_.bus};
  CStorage system_;
  sVirtualChannel wiring_[6] = {};
  vrm::CNativeRig rig_;
  CIspRTResourceManagerWexa* manager = nullptr;
  uint64_t rates[6] = {};
};

TEST_F(ResourceManager, OutsideASessionTheFixedRuleAssignsTheBlocks) {
  EXPECT_EQ(CIspRTResourceManager::instance, manager);
  EXPECT_TRUE(manager->FixedAssignment());
  const uint16_t pipes[] = {0, 1, 2, 3, 3};
  const int32_t blocks[] = {0, 1, 1, 0, 1, 1};
  for (uint32_t c = 0; c < 6; ++c) {
    if (c < 5) {
      EXPECT_EQ(manager->GetFEPIndex(c), pipes[c]) << c;
    }
    EXPECT_EQ(manager->GetStatsIndex(c), blocks[c]) << c;
    EXPECT_EQ(manager->GetSIFIndex(c), c);
  }
  EXPECT_EQ(manager->GetFEPIndex(5), 0);
  EXPECT_EQ(manager->GetAFEProcIndex(1), 1);
  EXPECT_EQ(manager->GetAFEProcIndex(4), 0);

  // The drivers by their names: channels 0 and 3 take bank 0 first, the others bank 1.
  auto named = [](const char* name) { return vrm::CObject::GetByName(name); };
  EXPECT_EQ(manager->GetStatsDrvHandle(0), named("MSCResourceMgrDriver00"));
  EXPECT_EQ(manager->GetStatsDrvHandle(3), named("MSCResourceMgrDriver00"));
  EXPECT_EQ(manager->GetStatsDrvHandle(1), named("MSCResourceMgrDriver03"));
  EXPECT_EQ(manager->GetStatsDrvHandle(4), named("MSCResourceMgrDriver03"));
  CAFEProcDrvWexa* afe[2] = {};
  manager->GetAFEProcDrvHandle(1, afe);
  ASSERT_NE(afe[0], nullptr);
  EXPECT_NE(afe[0], afe[1]);
  CAFEProcDrvWexa* afe0[2] = {};
  manager->GetAFEProcDrvHandle(0, afe0);
  EXPECT_NE(afe0[0], afe[1]);  // another pipe
  manager->GetAFEProcDrvHandle(4, afe);
  EXPECT_EQ(afe[0], afe0[1]);  // channel 4: pipe 0, bank 1 first
  EXPECT_EQ(afe[1], afe0[0]);
}

TEST_F(ResourceManager, ASessionBuildsItsTablesByItsRegime) {
  struct Case {
    const char* what;
    uint16_t count, mask;
    std::vector<uint32_t> own;
    std::vector<int32_t> pipes;   // GetFEPIndex of channels 0-5 while the session lasts
    std::vector<int32_t> blocks;  // GetStatsIndex of channels 0-5
    uint32_t modes[2];
  };
  const Case cases[] = {
      {"shared: channel 1 asks for its own block",
       3,
       0x7,
       {0, 1, 0},
       {0, 1, 2, 0xFFFF, 0xFFFF, 0xFFFF},
       {0, 1, 0, 0, 0, 0},
       {1, 0}},
      {"spread: slot 2 shares block 0 from memory",
       3,
       0x7,
       {},
       {0, 1, 2, 0xFFFF, 0xFFFF, 0xFFFF},
       {0, 1, 0, 0, 0, 0},
       {1, 0}},
      {"channel 5 has a slot but no pipe",
       2,
       0x21,
       {},
       {0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
       {0, 0, 0, 0, 0, 0},
       {0, 0x02020202}},
      {"channel 5's request makes the rest share block 0",
       4,
       0x2B,
       {0, 0, 0, 0, 0, 1},
       {0, 1, 0xFFFF, 2, 0xFFFF, 0xFFFF},
       {0, 0, 0, 0, 0, 0},
       {1, 0x02020202}},
      {"the lowest asking channel gets block 1",
       4,
       0x1E,
       {0, 0, 1, 1, 1},
       {0xFFFF, 0, 1, 2, 3, 0xFFFF},
       {0, 0, 1, 0, 0, 0},
       {1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto create = Session(c.count, c.mask, c.own);
    ASSERT_EQ(manager->CreateSession(&create, rates), 0);
    EXPECT_EQ(manager->SessionChannelCount(), c.count);
    EXPECT_FALSE(manager->FixedAssignment());
    for (uint32_t ch = 0; ch < 6; ++ch) {
      EXPECT_EQ(manager->GetFEPIndex(ch), c.pipes[ch]) << ch;
      // Only a channel with a pipe may stream while the session lasts.
      EXPECT_EQ(manager->FrontEndPipeAssigned(ch), c.pipes[ch] != 0xFFFF) << ch;
      EXPECT_EQ(manager->GetStatsIndex(ch), c.blocks[ch]) << ch;
    }
    EXPECT_EQ(manager->GetStatsMode(0), c.modes[0]);
    EXPECT_EQ(manager->GetStatsMode(1), c.modes[1]);
    uint32_t read = 0;
    manager->PropertyRead(0, CIspRTResourceManager::kPropertyStatsMode, &read);
    EXPECT_EQ(read, c.modes[c.blocks[0]]);
    ASSERT_EQ(manager->DestroySession(), 0);
    EXPECT_TRUE(manager->FixedAssignment());
    EXPECT_EQ(manager->GetStatsIndex(1), 1);
    for (uint32_t ch = 0; ch < 6; ++ch) {
      EXPECT_TRUE(manager->FrontEndPipeAssigned(ch)) << ch;
    }
  }
}

TEST_F(ResourceManager, SessionChannelsTakeConsecutiveQueueRunsBySlot) {
  rates[0] = RateFor(4);
  rates[1] = 0;  // no sensor: its chain is left alone, and the next run starts where it would
  rates[2] = RateFor(2);
  rates[4] = RateFor(1) / 4;  // rounds to no queue at all, which still gets one
  const auto create = Session(4, 0x17);
  ASSERT_EQ(manager->CreateSession(&create, rates), 0);
  for (uint32_t bank = 0; bank < 2; ++bank) {
    EXPECT_EQ(Chain(Sif(0), bank), 0xFu);
    EXPECT_EQ(Chain(Sif(1), bank), 0xDEADu);
    EXPECT_EQ(Chain(Sif(2), bank), 0x3u << 4);
    EXPECT_EQ(Chain(Sif(4), bank), 0x1u << 6);
  }
  EXPECT_EQ(CIspRTResourceManagerWexa::QueuesForRate(RateFor(7)), 7);

  // The destroy clears every chain.
  manager->DestroySession();
  for (uint32_t sif = 0; sif < 5; ++sif) {
    EXPECT_EQ(Chain(sif, 0), 0u);
    EXPECT_EQ(Chain(sif, 1), 0u);
  }
}

TEST_F(ResourceManager, QueueRunsStopAtTheChainsFiftyBits) {
  // 30 queues each are more than the hardware should be asked for, and said so; the second run
  // gets the 20 bits that are left instead of bits past the chain's end.
  rates[0] = RateFor(30);
  rates[1] = RateFor(30);
  rates[2] = RateFor(2);
  const auto create = Session(3, 0x7);
  ASSERT_EQ(manager->CreateSession(&create, rates), 0);
  EXPECT_EQ(Chain(Sif(0), 0), (uint64_t{1} << 30) - 1);
  EXPECT_EQ(Chain(Sif(1), 0), ((uint64_t{1} << 20) - 1) << 30);
  EXPECT_EQ(Chain(Sif(2), 1), 0u);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("num of queues size 30"), std::string::npos);
}

TEST_F(ResourceManager, ACreateThatCannotHoldLeavesEverythingAsItWas) {
  const auto first = Session(2, 0x3);
  ASSERT_EQ(manager->CreateSession(&first, rates), 0);
  // A second session while one is active changes nothing.
  const auto second = Session(3, 0x1C, {0, 0, 1});
  EXPECT_EQ(manager->CreateSession(&second, rates), 0);
  EXPECT_EQ(manager->SessionChannelCount(), 2);
  EXPECT_EQ(manager->GetFEPIndex(1), 1);
  EXPECT_EQ(manager->GetFEPIndex(2), 0xFFFF);
  manager->DestroySession();

  // A count that the mask does not bear out, or more channels than there are, is refused.
  for (const auto& bad : {Session(7, 0x3F), Session(3, 0x3), Session(1, 0x3), Session(1, 0x40)}) {
    EXPECT_EQ(manager->CreateSession(&bad, rates), -1);
    EXPECT_EQ(manager->SessionChannelCount(), 0);
    EXPECT_TRUE(manager->FixedAssignment());
    EXPECT_EQ(manager->GetStatsIndex(2), 1);
  }

  // Bits past the six channels name none, as the session command that passes the mask on takes
  // them: the session is the one of the channels named.
  const auto wide = Session(2, 0xC3);
  EXPECT_EQ(manager->CreateSession(&wide, rates), 0);
  EXPECT_EQ(manager->SessionChannelCount(), 2);
  EXPECT_FALSE(manager->FixedAssignment());
  EXPECT_EQ(manager->GetFEPIndex(1), 1);
}

TEST_F(ResourceManager, PropertyKeepsTheFixedRuleThroughASession) {
  manager->PropertyWrite(0, CIspRTResourceManager::kPropertySessionFixed, 7);
  const auto create = Session(2, 0x11);
  ASSERT_EQ(manager->CreateSession(&create, rates), 0);
  EXPECT_EQ(manager->SessionChannelCount(), 2);
  EXPECT_TRUE(manager->FixedAssignment());
  EXPECT_EQ(manager->GetFEPIndex(4), 3);
  EXPECT_EQ(manager->GetFEPIndex(0), 0);
  EXPECT_TRUE(manager->FrontEndPipeAssigned(1));  // outside the session, its pipe of the rule
}

TEST_F(ResourceManager, AStatisticsModeIsChosenByRequestTuningAndSession) {
  CTuningParamService service("TuningParams", nullptr);
  CFlowModeTuning tuning;
  for (uint32_t c = 0; c < 6; ++c) {
    service.TuningParamRegister(c, &tuning);
  }
  struct Case {
    const char* what;
    uint16_t sessionMask;  // 0: no session
    uint32_t channel;
    int32_t request;  // -1 none
    uint32_t flowMode;
    uint32_t mode;
    int32_t block;
  };
  const Case cases[] = {
      {"fixed, no request", 0, 1, -1, 1, 0, 1},
      {"fixed, the tuning asks for memory", 0, 1, -1, 3, 1, 0},
      {"fixed, the host asks for memory", 0, 2, 3, 1, 1, 0},
      {"fixed, the host forbids memory", 0, 4, 0, 3, 0, 1},
      {"session, online block, the tuning asks for memory", 0x3, 1, -1, 3, 1, 1},
      {"session, online block, the host asks", 0x3, 0, 3, 1, 1, 0},
      {"session, online block stays online", 0x3, 0, 2, 3, 0, 0},
      {"session, a memory block cannot go online", 0x7, 2, 0, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.sessionMask != 0) {
      const auto create =
          Session(static_cast<uint16_t>(std::popcount(c.sessionMask)), c.sessionMask);
      ASSERT_EQ(manager->CreateSession(&create, rates), 0);
    }
    tuning.record[2] = c.flowMode;
    if (c.request != -1) {
      manager->PropertyWrite(c.channel, CIspRTResourceManager::kPropertyStatsMode,
                             static_cast<uint32_t>(c.request));
    }
    EXPECT_EQ(manager->GenerateStatsModeForConfigIndex(c.channel, 0), c.mode);
    EXPECT_EQ(manager->GetStatsIndex(c.channel), c.block);
    EXPECT_EQ(manager->GetStatsMode(static_cast<uint32_t>(c.block)), c.mode);
    manager->DestroySession();
  }
  for (uint32_t c = 0; c < 6; ++c) {
    service.TuningParamUnregister(c);
  }
}

TEST_F(ResourceManager, TheDebugLevelSetsTheWarnings) {
  vrm::CNativeRig::LogTake();
  manager->DbgLevelSet(10);
  manager->DestroySession();
  EXPECT_EQ(vrm::CNativeRig::LogTake().find("Invalid channelId 5"), std::string::npos);
  manager->PropertyWrite(0, CIspRTResourceManager::kPropertyWarnLevel, 20);
  manager->DestroySession();
  EXPECT_NE(vrm::CNativeRig::LogTake().find("Invalid channelId 5"), std::string::npos);
}

TEST_F(ResourceManager, TheConfiguratorSeesTheBlocksModesOnlyOutsideTheFixedRule) {
  ASSERT_NE(CSystemConfigurator::rtStatsModesGet, nullptr);
  uint32_t modes[2] = {7, 7};
  EXPECT_FALSE(CSystemConfigurator::rtStatsModesGet(modes)) << "the fixed rule holds";

  // Shared regime: channel 1 online on block 1, the others memory-to-memory on block 0.
  const auto shared = Session(3, 0x7, {0, 1, 0});
  ASSERT_EQ(manager->CreateSession(&shared, rates), 0);
  ASSERT_TRUE(CSystemConfigurator::rtStatsModesGet(modes));
  EXPECT_EQ(modes[0], 1u);
  EXPECT_EQ(modes[1], 0u);
  manager->DestroySession();
  EXPECT_FALSE(CSystemConfigurator::rtStatsModesGet(modes));

  // A session that keeps the fixed rule leaves the choice to the configurator's selector.
  manager->PropertyWrite(0, CIspRTResourceManager::kPropertySessionFixed, 1);
  ASSERT_EQ(manager->CreateSession(&shared, rates), 0);
  EXPECT_FALSE(CSystemConfigurator::rtStatsModesGet(modes));
  manager->DestroySession();
}

TEST_F(ResourceManager, TheInstanceGoesWithTheObject) {
  delete manager;
  manager = nullptr;
  EXPECT_EQ(CIspRTResourceManager::instance, nullptr);
  EXPECT_EQ(CSystemConfigurator::rtStatsModesGet, nullptr);
}

}  // namespace
}  // namespace irisk
