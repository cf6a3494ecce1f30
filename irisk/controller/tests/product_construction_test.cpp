// The generation-12 product controller's construction and destruction on each kind of board:
// what it makes under itself, the engine sized by the board, the optional sanity checker, the
// sensor interfaces' queue chains cleared, and everything gone again with it.

#include <gtest/gtest.h>

#include <string>

#include "irisk/bases/CRPCClient.h"
#include "irisk/controller/gen12/CDSControllerWexa.h"
#include "irisk/controller/tests/product_controller_fixture.h"
#include "irisk/controller/tests/product_registers.h"
#include "irisk/drivers/board/CSystemConfiguratorWexa.h"
#include "irisk/drivers/board/tests/board_fixture.h"
#include "irisk/engine/CIspEngineClient.h"
#include "irisk/engine/CIspEngineSanityCheck.h"
#include "irisk/engine/CIspEngineServer.h"
#include "irisk/resources/CIspRTResourceManager.h"
#include "irisk/services/CServices.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/mmu/CMMU.h"

namespace irisk {
namespace {

using board_testing::CBootInfo;

constexpr uint64_t kIsp = 0x2'2B80'0000;

class ProductConstruction : public ::testing::Test {
 protected:
  static constexpr uint64_t kChannels = 6;

  CDSControllerWexa* Make(uint32_t board, std::map<uint64_t, uint32_t> arguments = {}) {
    arguments.emplace(13, board_testing::kNoOptics);
    CBootInfo::Set(board, arguments);
    // The identity register says generation 12.
    registers_.At(kIsp) = 11u << 16;
    controller_ = CDSControllerWexa::ControllerCreate("MSC", nullptr, 45, false, &manager_,
                                                      kChannels, false, false);
    return controller_;
  }
  void TearDown() override { delete controller_; }

  static vrm::CObject* Named(const std::string& name) {
    return vrm::CObject::GetByName(name.c_str());
  }
  /// The last value written to a sensor interface's chain, and whether any was.
  std::vector<uint32_t> ChainWrites(uint32_t sif, uint32_t bank) const {
    return registers_.WritesTo(kIsp + bank * 0x10'0000 + sif * 0x88 + 0xC00C);
  }

  vrm::CNativeRig rig_{{.channels = true}};
  testing::CRegisterFile registers_;
  vrm::CHostEnd h2t_{"BUF_H2T"};
  vrm::CHostEnd t2h_{"BUF_T2H"};
  vrm::CBufferPoolDynamicManagerSynch manager_{"PoolMan",
                                               nullptr,
                                               testing::kPriority - 16,
                                               testing::Manager("BUF_H2T"),
                                               testing::Index("BUF_H2T"),
                                               testing::Manager("BUF_T2H"),
                                               testing::Index("BUF_T2H"),
                                               kPoolKinds* kChannels,
                                               false};
  CDSControllerWexa* controller_ = nullptr;
};

// Boards 6 and 175 (32 sets) make power supplies that wait for chips which this register file
// does not answer; the whole-image boot makes them on the simulator's models.
TEST_F(ProductConstruction, EachBoardGetsItsRegisterSetsAndTheControllersParts) {
  const std::pair<uint32_t, uint32_t> boards[] = {{16, 31},  {174, 31}, {172, 34},
                                                  {173, 34}, {94, 50},  {3, 50}};
  for (const auto& [board, sets] : boards) {
    SCOPED_TRACE(board);
    CDSControllerWexa* controller = Make(board);
    EXPECT_EQ(controller->RegisterSetCountGet(), sets);
    // The engine keeps eight of the sets for itself; its clients share the rest.
    EXPECT_EQ(CIspEngineClientWexa::RequestCount(), sets - 8);
    EXPECT_NE(CIspEngineServer::pGlobalInstance, nullptr);

    EXPECT_EQ(Named("MSCSysConfigurator"), controller->SysConfiguratorGet());
    EXPECT_EQ(CSystemConfigurator::instance, controller->SysConfiguratorGet());
    EXPECT_EQ(Named("MSCResourceMgr"), controller->ResourceManagerGet());
    EXPECT_EQ(CIspRTResourceManager::instance, controller->ResourceManagerGet());
    EXPECT_NE(Named("MSCResourceMgrDriver03"), nullptr);
    EXPECT_NE(Named("MSCServices"), nullptr);
    EXPECT_NE(Named("MSCBPDummy"), nullptr);
    EXPECT_EQ(controller->EngineSanityCheckGet(), nullptr);
    ASSERT_NE(controller->FsmDSCGet(), nullptr);
    EXPECT_EQ(vrm::CFSM::Get(controller->FsmDSCGet()), kDSCIdle);
    // The image flow and its sink; the rear cameras' capture filters come back from its
    // multi-sync wrapper, the front cameras' from the dual-front pair.
    ASSERT_NE(controller->ImageFlowGet(), nullptr);
    EXPECT_EQ(Named("Flow"), controller->ImageFlowGet());
    EXPECT_NE(Named("FlowSink"), nullptr);
    EXPECT_NE(Named("ICWrapperMultiSyncCams"), nullptr);
    EXPECT_NE(Named("ICWrapperDualFront"), nullptr);
    for (uint32_t c = 0; c < kChannels; ++c) {
      EXPECT_EQ(controller->ChannelInfoGet(c)->icFilter, controller->ImageFlowGet()->ICGet(c));
      EXPECT_NE(controller->ChannelInfoGet(c)->icFilter, nullptr) << c;
    }

    // Every sensor interface's queue chain is cleared, in both banks.
    for (uint32_t sif = 0; sif < 5; ++sif) {
      for (uint32_t bank = 0; bank < 2; ++bank) {
        const std::vector<uint32_t> writes = ChainWrites(sif, bank);
        ASSERT_FALSE(writes.empty()) << sif << " " << bank;
        EXPECT_EQ(writes.back(), 0u);
      }
    }

    delete controller_;
    controller_ = nullptr;
    EXPECT_EQ(CSystemConfigurator::instance, nullptr);
    EXPECT_EQ(CIspRTResourceManager::instance, nullptr);
    EXPECT_EQ(CIspEngineServer::pGlobalInstance, nullptr);
    EXPECT_EQ(Named("MSCServices"), nullptr);
    EXPECT_EQ(Named("Flow"), nullptr);
  }
}

TEST_F(ProductConstruction, BootArgumentSixteenBitFiveMakesTheSanityChecker) {
  ASSERT_NE(vrm::CMMU::instance, nullptr);
  CDSControllerWexa* controller = Make(16, {{16, 0x20}});
  EXPECT_NE(controller->EngineSanityCheckGet(), nullptr);
  EXPECT_EQ(CIspEngineSanityCheckWexa::instance, controller->EngineSanityCheckGet());
  EXPECT_TRUE(vrm::CMMU::instance->IfDMASanityCheckEnabled());
  delete controller_;
  controller_ = nullptr;
  EXPECT_EQ(CIspEngineSanityCheckWexa::instance, nullptr);
  vrm::CMMU::instance->EnableDMASanityCheck(false);

  Make(16, {{16, 0x1F}});
  EXPECT_EQ(controller_->EngineSanityCheckGet(), nullptr);
}

TEST_F(ProductConstruction, ChannelRecordsStartWithTheGenerationsValues) {
  CDSControllerWexa* controller = Make(16);
  for (uint32_t c = 0; c < kChannels; ++c) {
    SCOPED_TRACE(c);
    const sDSCChannelInfo* info = controller->ChannelInfoGet(c);
    EXPECT_EQ(info->property1Value, 0xFFFFFFFFu);
    EXPECT_EQ(info->property4Value, 0xFFFFFFFFu);
    EXPECT_EQ(info->rawOutMode, 1u);
    EXPECT_EQ(info->sbsOverride, 0xFF);
    EXPECT_EQ(info->afFdWindow, 0xFFFF);
    EXPECT_EQ(info->bLocalHistDefault, 1);
    EXPECT_EQ(info->property4353Value & 0xFF, 0xFFu);
    ASSERT_NE(info->afFocusFlag, nullptr);
    ASSERT_NE(info->sensorNoiseModels, nullptr);
    EXPECT_EQ(info->sensorNoiseModels[kSensorNoiseModels - 1].words[3], 0u);
    EXPECT_EQ(info->bCh2BoardFlag, c == 2 ? 1 : 0);
    EXPECT_EQ(controller->SuleInfoGet(c)->temporalFilterFlag, 1);
  }
}

TEST_F(ProductConstruction, OnTheEventDmaPathAContextSwitchIsAnsweredAtOnce) {
  CDSControllerWexa* controller = Make(174);
  ASSERT_NE(controller->SysConfiguratorGet()->SysConfigGet()->eventDmaPath, 0);
  testing::CProbeCapture capture(kChannels);
  controller->ChannelInfoGet(3)->icFilter = &capture;
  const uint32_t parameters[2] = {1, 2};
  EXPECT_EQ(controller->ContextSwitchNotificaiton(3, parameters), 0);
  ASSERT_EQ(capture.calls.size(), 1u);
  EXPECT_EQ(capture.calls[0].type, ic_cmd::ISPConfigured::code);
  EXPECT_EQ(capture.calls[0].channel, 3u);
  EXPECT_EQ(vrm::CFSM::Get(controller->FsmDSCGet()), kDSCIdle);
  controller->ChannelInfoGet(3)->icFilter = nullptr;
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

/// Reaches a channel's statistics filter, which a channel set-up takes from the flow.
struct CStatReach : CDSControllerWexa {
  static CFEStat*& Of(CDSControllerWexa* c, uint32_t channel) {
    return (c->*(&CStatReach::suleInfo))[channel].primaryStatFilter;
  }
};

// The flow's tear-down deletes its statistics filters and its back end's: the controller must not
// keep them, or the host's request for the DMA information, or a command that passes its target
// check, would call into a deleted filter.
TEST_F(ProductConstruction, AfterTheFlowsTearDownTheControllerKeepsNoDeletedFilter) {
  CDSControllerWexa* controller = Make(16);
  ASSERT_EQ(controller->Setup(0x3F), 0);
  CImageFlow* flow = controller->ImageFlowGet();
  sDSCChannelInfo* info = controller->ChannelInfoGet(0);
  CStatReach::Of(controller, 0) = flow->FEStatGet(0);
  info->aeFilter = flow->AEGet(0);
  info->awbFilter = flow->AWBGet(0);
  info->afFilter = flow->AFGet(0);
  ASSERT_NE(CStatReach::Of(controller, 0), nullptr);
  ASSERT_NE(info->awbFilter, nullptr);
  controller->TearDown(0x3F);
  EXPECT_EQ(CStatReach::Of(controller, 0), nullptr);
  EXPECT_EQ(info->aeFilter, nullptr);
  EXPECT_EQ(info->awbFilter, nullptr);
  EXPECT_EQ(info->afFilter, nullptr);
  EXPECT_NE(info->icFilter, nullptr) << "the capture filter lives as long as the flow";
  controller->DMAInfo();
}

/// Reaches the controller's multi-camera groups, which the session commands would set.
struct CGroups : CDSControllerWexa {
  static uint8_t* Of(CDSControllerWexa* c) { return c->*(&CGroups::syncGroupOfChannel); }
  static uint32_t* Masks(CDSControllerWexa* c) { return c->*(&CGroups::syncGroupMask); }
};

TEST_F(ProductConstruction, LocalStreamingBuffersFollowTheRateTheGroupAndItsDecimation) {
  CDSControllerWexa* controller = Make(16);
  struct Case {
    const char* what;
    bool synced;
    uint8_t sifr;
    uint32_t sifrMode;
    uint16_t frameRate;  // 8.8
    uint64_t extra;
    uint32_t decimation;
    uint8_t group;  // 0xFF none
    uint32_t mask;
    uint16_t flowWord;
    uint64_t total, local, sifrCount;
  };
  const Case cases[] = {
      {"alone at 30 fps", false, 0, 0, 30 << 8, 0, 1, 0xFF, 0, 0, 6, 0, 0},
      {"alone at 120 fps with the repeater", false, 1, 1, 120 << 8, 2, 1, 0xFF, 0, 0, 10, 0, 5},
      {"three in step", true, 0, 0, 30 << 8, 1, 1, 0, 0x7, 0, 21, 14, 0},
      {"two at half rate", true, 0, 0, 30 << 8, 0, 2, 0, 0x3, 0, 10, 4, 0},
      {"no decimation given, no group", true, 1, 2, 30 << 8, 0, 0, 0xFF, 0, 0, 10, 5, 4},
      {"more lent than members", true, 0, 0, 30 << 8, 0, 2, 1, 0x3, 5, 36, 30, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sDSCChannelInfo* info = controller->ChannelInfoGet(1);
    info->bSifr = c.sifr;
    info->sifrMode = c.sifrMode;
    info->maxFrameRate = c.frameRate;
    info->extraStreamingBuffers = c.extra;
    info->streamDecimation = c.decimation;
    info->flowWord = c.flowWord;
    info->localRawMode = 0;
    CGroups::Of(controller)[1] = c.group;
    if (c.group < 3) {
      CGroups::Masks(controller)[c.group] = c.mask;
    }
    uint64_t local = 99;
    uint64_t sifr = 0;
    EXPECT_EQ(controller->LocalStreamingBufferCountGet(info, c.synced, &local, &sifr), c.total);
    EXPECT_EQ(local, c.local);
    EXPECT_EQ(sifr, c.sifrCount);
  }
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

TEST_F(ProductConstruction, TheClockRequestFollowsTheStartedChannelsRates) {
  struct Case {
    const char* what;
    uint32_t board;
    uint16_t width, height;  // the processing size, at 30 fps
    uint32_t index;
    uint16_t dither;
    uint32_t mhz;
    uint32_t hrA = 0;  // the configuration's high-resolution words; none without
    uint64_t hrB = 0;
    uint16_t rawWidth = 100, rawHeight = 100;
    uint16_t fps = 30;
    uint8_t dualRscl = 0;
    uint32_t rawOutMode = 1;
  };
  // 222,222 x 30 = 6,666,660 pixels; the rates below are those of the processing size.
  const Case cases[] = {
      // 200,000,000/s: 280,900,000 with its margin; 294,945,000 with 5 %: the lowest clock.
      {"a back end at 200 M/s", 16, 5000, 1333, 0, 0, 0},
      // 300,000,000/s: 500,010,000; 600,012,000 with 20 %, 525,010,500 with 5 %: 533 MHz dithered,
      // which above 506.5 MHz is not.
      {"a back end at 300 M/s", 16, 5000, 2000, 2, 0, 0},
      // 240,000,000/s: 384,480,000; 461,376,000 with 20 %, 403,704,000 with 5 %: 427 MHz
      // dithered, which above 395.25 MHz is not.
      {"a back end at 240 M/s", 16, 5000, 1600, 1, 0, 0},
      // 210,000,000/s: 294,945,000; 353,934,000 with 20 %: 427 MHz dithered at 353 MHz.
      {"a back end at 210 M/s", 16, 5000, 1400, 1, 8000, 353},
      {"board 94 runs at the top clock", 94, 5000, 1333, 2, 0, 0},
      // 199,950,000/s: 280,829,775, and the high-resolution read-out's 6 x 1000 x 1000 x 30 =
      // 180,000,000 more: 483,871,263 with 5 %, 533 MHz dithered at 483 MHz.
      {"a high-resolution read-out adds its rate", 16, 5000, 1333, 2, 8000, 483, 1000, 4000},
      // 120 x 6000 x 5966 = 4,295,520,000 front-end pixels a second, past 32 bits: the front end
      // alone needs more than the top clock (a sum kept in 32 bits would have wrapped to 552,704
      // and asked for nothing).
      {"a front end past 32 bits", 16, 0, 0, 2, 0, 0, 0, 0, 6000, 5966, 120},
      // 30 x 3000 x (6300 + 128) = 578,520,000 through the dual re-scaler, not halved when the
      // frame comes from memory: 289,260,000 for the front end, 347,112,000 with 20 %, 427 MHz
      // dithered (without the re-scaler's 128 columns it would stay at the lowest clock).
      {"the dual re-scaler from memory", 16, 0, 0, 1, 8000, 347, 0, 0, 6300, 3000, 30, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CDSControllerWexa* controller = Make(c.board);
    // Never used but tested for: the request goes only where the back channel is.
    CRPCClient::instance = reinterpret_cast<CRPCClient*>(controller);
    sDSCChannelInfo* info = controller->ChannelInfoGet(0);
    info->bStarted = 1;
    info->maxFrameRate = static_cast<uint16_t>(c.fps << 8);
    info->procWidth = c.width;
    info->procHeight = c.height;
    info->rawWidth = c.rawWidth;
    info->rawHeight = c.rawHeight;
    info->bHrEnabled = c.hrA != 0 ? 1 : 0;
    info->config.hrWordA = c.hrA;
    info->config.hrWordB = c.hrB;
    info->bDualRscl = c.dualRscl;
    info->rawOutMode = c.rawOutMode;
    CSystemConfiguratorWexa* configurator = controller->SysConfiguratorGet();
    configurator->DefaultISPClkControlSet(kISPClock427MHz, 999);
    EXPECT_EQ(controller->PipelineFrequencyRequest(), 0);
    EXPECT_EQ(configurator->DefaultISPClkControlGet(), c.index);
    EXPECT_EQ(configurator->FreqDitherModeGet(), c.dither);
    EXPECT_EQ(configurator->DefaultISPClkInMHzGet(), c.mhz);
    CRPCClient::instance = nullptr;
    delete controller_;
    controller_ = nullptr;
  }
}

}  // namespace
}  // namespace irisk
