// The generation-12 layer of the product controller: which ids it answers ahead of the layers
// below it, its refusal of messages too short for their command, and the effects of its commands,
// properties and data files on the records and filters that they program.

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "base/address.h"
#include "base/fourcc.h"
#include "irisk/abi/channel_commands.h"
#include "irisk/abi/depth_calibration.h"
#include "irisk/blur/CBlurM.h"
#include "irisk/controller/gen12/CDSControllerWexa.h"
#include "irisk/controller/tests/camera_control_fixture.h"
#include "irisk/controller/tests/product_controller_fixture.h"
#include "irisk/controller/tests/product_registers.h"
#include "irisk/depth/CPDEProc.h"
#include "irisk/depthhist/CDepthHistProc.h"
#include "irisk/drivers/board/tests/board_fixture.h"
#include "irisk/drivers/nvm/CFDRSysCfgManager.h"
#include "irisk/geometry/vision/CVioProcWexa.h"
#include "irisk/keypoint/CKeypoint.h"
#include "irisk/occlusion/FOD.h"
#include "irisk/records/general_process.h"
#include "irisk/scene/filter/CAICamProcRerove2.h"
#include "irisk/stats/CVisionResize.h"
#include "irisk/tone/CLTM.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/io/CPipe.h"

namespace irisk {
namespace {

using testing::sMessage;

constexpr uint64_t kIsp = 0x2'2B80'0000;
constexpr uint64_t kChannels = 6;

/// A capture filter that refuses the projector's serial number.
class CSerialRefusingCapture : public testing::CProbeCapture {
 public:
  using CProbeCapture::CProbeCapture;

 protected:
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override {
    const int result = CProbeCapture::CmdProcessor(type, length, room, arguments);
    // A refusal is the command acknowledged at once with its status.
    if (type == ic_cmd::ProjectorSerialNumSet::code) {
      CmdAcknowledge(CmdDeferringRequest(), -1);
    }
    return result;
  }
};

/// Reaches the controller's multi-camera groups and debug word.
struct CReach : CDSControllerWexa {
  static uint8_t* Groups(CDSControllerWexa* c) { return c->*(&CReach::syncGroupOfChannel); }
  static uint32_t* Masks(CDSControllerWexa* c) { return c->*(&CReach::syncGroupMask); }
  static uint32_t& DebugWord(CDSControllerWexa* c) { return c->*(&CReach::debugWord); }
  static CImageFlow*& Flow(CDSControllerWexa* c) { return c->*(&CReach::imageFlow); }
};

class Generation12Commands : public ::testing::Test {
 protected:
  Generation12Commands() {
    board_testing::CBootInfo::Set(16, {{13, board_testing::kNoOptics}});
    registers_.At(kIsp) = 11u << 16;  // generation 12
    controller_ = CDSControllerWexa::ControllerCreate("MSC", nullptr, 45, false, &manager_,
                                                      kChannels, false, false);
    for (uint32_t c = 0; c < 2; ++c) {
      sDSCChannelInfo* info = controller_->ChannelInfoGet(c);
      info->icFilter = &capture_;
      info->aeFilter = &exposure_;
      info->awbFilter = &whiteBalance_;
    }
  }
  ~Generation12Commands() override {
    for (uint32_t c = 0; c < 2; ++c) {
      sDSCChannelInfo* info = controller_->ChannelInfoGet(c);
      info->icFilter = nullptr;
      info->aeFilter = nullptr;
      info->awbFilter = nullptr;
    }
    delete controller_;
  }

  /// Runs the message through the layer as the channel machine would: its result.
  int Run(sMessage& message, uint32_t length = sMessage::kRoom, uint32_t room = sMessage::kRoom) {
    uint32_t status = 0xFFFF;
    return controller_->ChannelCommand(message.Header(), length, &room, &status, false);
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
  CSerialRefusingCapture capture_{kChannels};
  testing::CProbeExposure exposure_{"ProbeAE"};
  testing::CProbeWhiteBalance whiteBalance_{"ProbeAWB"};
  CDSControllerWexa* controller_ = nullptr;
};

TEST_F(Generation12Commands, AMessageShorterThanItsCommandIsRefusedUntouched) {
  const auto& table = CDSControllerWexa::WexaCommands();
  for (const auto& row : table.Rows()) {
    SCOPED_TRACE(row.id);
    const uint32_t end = std::max(row.payloadEnd, row.replyEnd);
    if (end <= 0x0C) {
      continue;
    }
    sMessage shorter(row.id, 0);
    std::memset(shorter.bytes + 0x0C, 0x5A, 0x40);
    const sMessage before = shorter;
    EXPECT_NE(Run(shorter, end - 1, end - 1), 0);
    EXPECT_EQ(std::memcmp(shorter.bytes, before.bytes, sizeof before.bytes), 0);
  }
}

TEST_F(Generation12Commands, CommandsWithoutTheirObjectFailAndTheFixedAnswersHold) {
  struct Case {
    uint32_t id;
    bool fails;
  };
  // Before the back end exists there is no algorithm control; this image has no depth engine;
  // channel 2 has no local tone-mapping filter.
  const Case cases[] = {
      {CISP_CMD_CH_HR_START, false},          {CISP_CMD_CH_HR_PARAMS_SET, true},
      {CISP_CMD_CH_HR_ENABLE, true},          {CISP_CMD_CH_KEYPOINT_ENABLE_SET, true},
      {CISP_CMD_CH_PDE_CALDATA_SET, true},    {CISP_CMD_CH_LTM_UPDATE_SUSPEND, true},
      {CISP_CMD_CH_QELT_ENABLE, false},       {CISP_CMD_CH_ZAZUD_START, false},
      {CISP_CMD_CH_VIO_SET_BLOB_SIZE, false}, {CISP_CMD_CH_ATTN_ENABLE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    sMessage message(c.id, 2);
    EXPECT_EQ(Run(message) != 0, c.fails);
  }
  sMessage size(CISP_CMD_CH_ZAZUD_GET_OUTPUT_SIZE, 0);
  EXPECT_EQ(Run(size), 0);
  EXPECT_EQ(size.Get<uint32_t>(0x0C), 4096u);
  EXPECT_EQ(size.Get<uint32_t>(0x10), 512000u);
  // A VIO configuration whose size passes the message is refused.
  sMessage config(CISP_CMD_CH_VIO_SET_CONFIG, 0);
  config.Put<uint32_t>(0x10, 0x100);
  EXPECT_NE(Run(config, 0x40, 0x40), 0);
  config.Put<uint32_t>(0x10, 0x20);
  EXPECT_EQ(Run(config, 0x40, 0x40), 0);
}

TEST_F(Generation12Commands, VioCommandsReachTheVisualInertialFilterOfTheBackEnd) {
  CVioProcWexa vio("Vio", nullptr, 50, 96, kChannels);
  testing::CProbeFlow flow;
  flow.vio = &vio;
  CReach::Flow(controller_) = &flow;
  ASSERT_EQ(controller_->ProcessBackEndInit(), 0);
  sMessage blob(CISP_CMD_CH_VIO_SET_BLOB_SIZE, 1);
  blob.Put<uint32_t>(0x0C, 100);
  EXPECT_EQ(Run(blob), 0);
  sMessage reserve(CISP_CMD_CH_VIO_SET_META_RESERVE, 1);
  reserve.Put<uint32_t>(0x0C, 0);
  reserve.Put<uint32_t>(0x10, 100);
  EXPECT_EQ(Run(reserve), 0);
  sMessage size(CISP_CMD_CH_VIO_GET_OUTPUT_SIZE, 1);
  EXPECT_EQ(Run(size), 0);
  EXPECT_EQ(size.Get<uint32_t>(0x0C), 128u + 2048u + 128u + 576u);
  EXPECT_EQ(vio.GetOutputSize(0), 576u);  // the other channels keep theirs
  // An operation list of one entry whose offset points past the list is refused; put right, it
  // is taken.
  const uint32_t entry = sizeof(vio::sVioOperationEntry);
  sMessage config(CISP_CMD_CH_VIO_SET_CONFIG, 1);
  config.Put<uint32_t>(0x0C, vio::kVioConfigOperation);
  config.Put<uint32_t>(0x10, 8 + entry);
  config.Put<uint32_t>(0x14, 1);
  config.Put<uint32_t>(0x18, 9);
  config.Put<int32_t>(0x14 + 8, 0);
  config.Put<uint32_t>(0x14 + 12, vio::kKindResolutionKey);
  EXPECT_NE(Run(config), 0);
  config.Put<uint32_t>(0x18, 8);
  EXPECT_EQ(Run(config), 0);
  // Enabling the channel takes the filter's engine resources and binds the flow's output to it;
  // disabling the last channel gives them back.
  sMessage enable(CISP_CMD_CH_VIO_SET_ENABLE, 1);
  enable.Put<uint32_t>(0x0C, 1);
  flow.calls.clear();
  EXPECT_EQ(Run(enable), 0);
  EXPECT_EQ(vio.ChannelEnableGet(1), 1);
  EXPECT_TRUE(vio.Initialised());
  enable.Put<uint32_t>(0x0C, 0);
  EXPECT_EQ(Run(enable), 0);
  EXPECT_EQ(vio.ChannelEnableGet(1), 0);
  EXPECT_FALSE(vio.Initialised());
  ASSERT_FALSE(flow.calls.empty());
  EXPECT_EQ(flow.calls.front(), "BindVio 1");
  EXPECT_EQ(flow.calls.back(), "UnbindVio 1");
  CReach::Flow(controller_) = nullptr;
  controller_->ProcessBackEndDeInit();
}

TEST_F(Generation12Commands, AGeneralProcessRequestLendsItsBuffersToTheEngineAgent) {
  sDSCChannelInfo* info = controller_->ChannelInfoGet(1);
  auto* host =
      static_cast<uint8_t*>(vrm::CSharedMemory::instance->Malloc(16384, base::FourCc("GPRQ")));
  const auto address = [host](uint32_t offset) {
    return static_cast<uint32_t>(base::ToAddress(host + offset));
  };
  const auto request = [&](std::initializer_list<uint16_t> kinds, bool metadata) {
    sMessage m(CISP_CMD_CH_GENERAL_PROCESS_GENERIC_REQUEST, 1);
    m.Put<uint16_t>(14, 0xFFFF);  // the host's stale flags
    m.Put<uint16_t>(16, static_cast<uint16_t>(kinds.size()));
    for (const uint32_t list : {20u, 36u, 52u}) {
      m.Put<uint32_t>(list, address(list * 16));
      m.Put<uint32_t>(list + 4, 256);
      m.Put<uint32_t>(list + 8, list);  // the tag
    }
    if (!metadata) {
      m.Put<uint32_t>(52, 0);
    }
    uint32_t at = 88;
    for (const uint16_t kind : kinds) {
      m.Put<uint16_t>(at, kind);
      m.Put<uint32_t>(at + 12, address(4096));
      m.Put<uint32_t>(at + 16, 2048);
      m.Put<uint32_t>(at + 20, 64);
      m.Put<uint32_t>(at + 32, address(8192));
      m.Put<uint32_t>(at + 36, 1024);
      m.Put<uint32_t>(at + 40, 64);
      at += 72;
    }
    return m;
  };

  // Without the process back end there is nothing to lend through.
  sMessage early = request({1}, false);
  EXPECT_EQ(Run(early), -1);

  testing::CProbeFlow flow;
  CReach::Flow(controller_) = &flow;
  ASSERT_EQ(controller_->ProcessBackEndInit(), 0);
  vrm::CPipe pipe("UserAgentGPGP", nullptr, 4);
  vrm::CObject agent("UserAgent", nullptr);  // the test takes the engine agent's place
  pipe.AttachFilter(&agent);
  info->pipeUserAgent = &pipe;
  const auto taken = [&pipe](sGeneralProcessRequestInfo* job) {
    vrm::vrmMsg message{};
    if (pipe.Pend(&message, vrm::kNoWait) != 0) {
      return false;
    }
    EXPECT_EQ(message.buffers.count, 1u);
    vrm::CBuffer* record = message.buffers.list[0];
    std::memcpy(job, record->Data(), sizeof *job);
    record->Release();
    return true;
  };
  const auto releaseAll = [](const sGeneralProcessRequestInfo& job) {
    for (vrm::CBuffer* b : {job.operationList, job.actionList, job.outputMetadata}) {
      if (b != nullptr) {
        b->Release();
      }
    }
    for (uint32_t i = 0; i < job.operationCount; ++i) {
      job.outputs[i]->Release();
    }
  };

  struct {
    const char* name;
    std::initializer_list<uint16_t> kinds;
    bool metadata;
    uint16_t flags;
    bool posted;
  } const cases[] = {
      {"two planes and one", {0, 25}, false, 0, true},
      {"every valid kind, with metadata", {0, 18, 1, 3, 16, 25}, true, 0, true},
      {"invalid kind first", {5, 1}, true, 3, false},
      {"invalid kind after a valid one", {16, 7}, false, 3, false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    sMessage m = request(test.kinds, test.metadata);
    EXPECT_EQ(Run(m), 0);
    EXPECT_EQ(m.Get<uint16_t>(14), test.flags);
    sGeneralProcessRequestInfo job{};
    ASSERT_EQ(taken(&job), test.posted);
    if (!test.posted) {
      continue;
    }
    EXPECT_EQ(job.operationCount, test.kinds.size());
    ASSERT_NE(job.operationList, nullptr);
    EXPECT_EQ(job.operationList->Data(), host + 20 * 16);
    EXPECT_EQ(job.operationList->Size(), 256u);
    ASSERT_NE(job.actionList, nullptr);
    EXPECT_EQ(job.actionList->Data(), host + 36 * 16);
    EXPECT_EQ(job.outputMetadata != nullptr, test.metadata);
    size_t i = 0;
    for (const uint16_t kind : test.kinds) {
      ASSERT_NE(job.outputs[i], nullptr) << i;
      EXPECT_EQ(job.outputs[i]->PlaneCount(), kind == 0 || kind == 18 ? 2u : 1u);
      EXPECT_EQ(job.outputs[i]->Data(), host + 4096);
      EXPECT_EQ(job.outputs[i]->Size(), 2048u);
      ++i;
    }
    EXPECT_EQ(job.outputs[i], nullptr);
    releaseAll(job);
  }

  // More operations than a request holds: only the flag, nothing linked or posted.
  sMessage many = request({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, false);
  EXPECT_EQ(Run(many), 0);
  EXPECT_EQ(many.Get<uint16_t>(14), 2);
  sGeneralProcessRequestInfo job{};
  EXPECT_FALSE(taken(&job));

  // A full pipe: the post's failure, and the flag.
  size_t posted = 0;
  for (; posted < 16; ++posted) {
    sMessage m = request({1}, false);
    if (Run(m) != 0) {
      EXPECT_EQ(m.Get<uint16_t>(14), 1);
      break;
    }
  }
  EXPECT_EQ(posted, 4u);
  while (taken(&job)) {
    releaseAll(job);
  }

  ASSERT_TRUE(pipe.TryDetach());
  info->pipeUserAgent = nullptr;
  CReach::Flow(controller_) = nullptr;
  controller_->ProcessBackEndDeInit();
  vrm::CSharedMemory::instance->Free(host);
}

TEST_F(Generation12Commands, ToneMappingCommandsReachTheChannelsFilter) {
  CLTMWexa ltm("LTM0", nullptr, CLTMWexa::kPriority);
  controller_->ChannelInfoGet(0)->ltmFilter = &ltm;
  const CLTMDrv& driver = *ltm.Engine();
  sMessage suspend(CISP_CMD_CH_LTM_UPDATE_SUSPEND, 0);
  EXPECT_EQ(Run(suspend), 0);
  EXPECT_TRUE(driver.UpdateSuspended());
  EXPECT_FALSE(ltm.UpdateSuspended());  // the filter keeps posting, with the tables it holds
  sMessage shots(CISP_CMD_CH_LTM_N_SHOT_UPDATE, 0);
  shots.Put<uint16_t>(0x0C, 3);
  EXPECT_EQ(Run(shots), 0);
  EXPECT_EQ(driver.NShotCount(), 3u);
  sMessage resume(CISP_CMD_CH_LTM_UPDATE_RESUME, 0);
  EXPECT_EQ(Run(resume), 0);
  EXPECT_FALSE(driver.UpdateSuspended());
  sMessage stop(CISP_CMD_CH_LTM_UPDATE_STOP, 0);
  EXPECT_EQ(Run(stop), 0);
  EXPECT_FALSE(driver.UpdateStarted());
  sMessage start(CISP_CMD_CH_LTM_UPDATE_START, 0);
  EXPECT_EQ(Run(start), 0);
  EXPECT_TRUE(driver.UpdateStarted());
  // Properties 0x200-0x20D go to the filter: 0x208 switches the HLG output.
  EXPECT_EQ(controller_->PropertyWrite(0, kLtmPropertyHlgGamma, 1), 0);
  EXPECT_TRUE(driver.HlgGammaEnable());
  controller_->ChannelInfoGet(0)->ltmFilter = nullptr;
}

// The host's tone-mapping switch is the channel's own, also on a channel without the filter; a
// channel the controller does not have is refused.
TEST_F(Generation12Commands, TheToneMappingStartAndStopSwitchTheChannelsToneMapping) {
  for (const uint32_t channel : {0u, 2u}) {
    SCOPED_TRACE(channel);
    sDSCChannelInfo* info = controller_->ChannelInfoGet(channel);
    sMessage start(CISP_CMD_CH_LTM_START, channel);
    EXPECT_EQ(Run(start), 0);
    EXPECT_EQ(info->bLtmEnable, 1);
    EXPECT_EQ(controller_->ChannelInfoGet(channel + 1)->bLtmEnable, 0);  // only the one addressed
    sMessage stop(CISP_CMD_CH_LTM_STOP, channel);
    EXPECT_EQ(Run(stop), 0);
    EXPECT_EQ(info->bLtmEnable, 0);
  }
  sMessage unknown(CISP_CMD_CH_LTM_START, static_cast<uint32_t>(kChannels));
  EXPECT_NE(Run(unknown), 0);
}

TEST_F(Generation12Commands, LegacyMultiCameraGroupingPutsTheFirstChannelsPairInGroupZero) {
  sMessage enable(CISP_CMD_CH_MULTI_CAM_ENABLE, 2);
  enable.Put<uint8_t>(0x0C, 1);
  EXPECT_EQ(Run(enable), 0);
  const uint8_t front[kChannels] = {1, 1, 0, 0, 1, 0xFF};
  EXPECT_EQ(std::memcmp(CReach::Groups(controller_), front, sizeof front), 0);
  EXPECT_EQ(controller_->ChannelInfoGet(2)->bMultiCamMember, 1);
  // The second member fills the groups and tells its filters.
  sMessage second(CISP_CMD_CH_MULTI_CAM_ENABLE, 0);
  second.Put<uint8_t>(0x0C, 1);
  EXPECT_EQ(Run(second), 0);
  EXPECT_EQ(CReach::Masks(controller_)[0], 1u << 2);
  EXPECT_EQ(CReach::Masks(controller_)[1], 1u << 0);
  EXPECT_EQ(exposure_.Of(ae_cmd::MultiCamSessionSet::code).size(), 1u);
  EXPECT_EQ(whiteBalance_.Of(awb_cmd::MultiCamSessionSet::code).size(), 1u);
  // Leaving twice takes the channel out once.
  sMessage leave(CISP_CMD_CH_MULTI_CAM_ENABLE, 0);
  EXPECT_EQ(Run(leave), 0);
  EXPECT_EQ(Run(leave), 0);
  EXPECT_EQ(controller_->ChannelInfoGet(0)->bMultiCamMember, 0);
}

TEST_F(Generation12Commands, DownScaleFactorIsMendedAndSetsThePyramidLevel) {
  struct Case {
    uint16_t factor;
    uint8_t enableFd;
    uint16_t kept;
    uint8_t level;
  };
  const Case cases[] = {
      {0x0C00, 0, 0x0800, 1}, {0x0C00, 1, 0x0800, 4}, {0x0400, 0, 0x0400, 0},
      {0x2000, 0, 0x2000, 3}, {0x4000, 0, 0x4000, 4}, {0x0000, 0, 0x0800, 1},
  };
  sDSCChannelInfo* info = controller_->ChannelInfoGet(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.factor);
    info->auxSclFlags[0] = 0;
    sMessage message(CISP_CMD_CH_VIO_DOWN_SCALE_FACTOR_SET, 0);
    message.Put<uint16_t>(0x0C, c.factor);
    message.Put<uint8_t>(0x0E, c.enableFd);
    EXPECT_EQ(Run(message), 0);
    EXPECT_EQ(message.Get<uint16_t>(0x0C), c.kept);
    EXPECT_EQ(info->vioDownScaleFactor, c.kept);
    EXPECT_EQ(info->auxSclFlags[2], c.level);
  }
  // With the auxiliary pyramid on, its level stays.
  info->auxSclFlags[0] = 1;
  info->auxSclFlags[2] = 2;
  sMessage message(CISP_CMD_CH_VIO_DOWN_SCALE_FACTOR_SET, 0);
  message.Put<uint16_t>(0x0C, 0x4000);
  EXPECT_EQ(Run(message), 0);
  EXPECT_EQ(info->auxSclFlags[2], 2);
}

TEST_F(Generation12Commands, MasterSlaveRatioReachesTheCaptureAndExposureFilters) {
  sMessage message(CISP_CMD_CH_AE_MS_RATIO_SET, 1);
  message.Put<uint32_t>(0x0C, 512);  // 2.0
  EXPECT_EQ(Run(message), 0);
  const auto written = capture_.Of<ic_cmd::PropertyWrite>();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].id, 0x534u);
  EXPECT_EQ(written[0].value, 512u);
  const auto properties = exposure_.Of(ae_cmd::PropertyWrite::code);
  ASSERT_EQ(properties.size(), 1u);
  EXPECT_EQ(properties[0].At<uint32_t>(0), 0x10Fu);
  EXPECT_EQ(properties[0].At<uint32_t>(4), 512u);
}

TEST_F(Generation12Commands, QeltStartsAndStopsInTheExposureFilterAndAModeBeyondThreeIsRefused) {
  sMessage start(CISP_CMD_CH_QELT_START, 1);
  start.Put<uint8_t>(0x0C, 1);
  start.Put<uint32_t>(0x10, 30 << 8);
  start.Put<uint32_t>(0x14, 2);
  start.Put<uint32_t>(0x18, 77);
  EXPECT_EQ(Run(start), 0);
  // No configuration is selected: the frame rate is left alone.
  EXPECT_TRUE(capture_.Of<ic_cmd::InitFrameRateSet>().empty());
  auto started = exposure_.Of(ae_cmd::QeltStart::code);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].channel, 1u);
  EXPECT_EQ(started[0].At<uint8_t>(0), 1u);
  EXPECT_EQ(started[0].At<uint32_t>(4), 30u << 8);
  EXPECT_EQ(started[0].At<uint32_t>(8), 2u);
  EXPECT_EQ(started[0].At<uint32_t>(12), 77u);

  start.Put<uint8_t>(0x0C, 4);
  EXPECT_EQ(Run(start), -1);
  EXPECT_EQ(exposure_.Of(ae_cmd::QeltStart::code).size(), 1u);

  sMessage stop(CISP_CMD_CH_QELT_STOP, 1);
  EXPECT_EQ(Run(stop), 0);
  EXPECT_EQ(exposure_.Of(ae_cmd::QeltStop::code).size(), 1u);
}

TEST_F(Generation12Commands, DataFilesAreCheckedAgainstTheirSize) {
  sDSCChannelInfo* info = controller_->ChannelInfoGet(0);
  constexpr uint32_t kFileBytes = 0x80;
  auto* file =
      static_cast<uint8_t*>(vrm::CSharedMemory::instance->Malloc(kFileBytes, base::FourCc("FILE")));
  std::memset(file, 0, kFileBytes);
  const uint16_t current = 700;
  std::memcpy(file, &current, sizeof current);
  const uint32_t length = 0x10;
  std::memcpy(file + 0x3C, &length, sizeof length);
  const auto load = [&](uint32_t type, uint32_t size) {
    sCIspCmdChDataFileLoad record{};
    record.header.channel = 0;
    record.type = type;
    record.address = static_cast<uint32_t>(base::ToAddress(file));
    record.size = size;
    return controller_->ProcessDataFile(info, record);
  };
  // A refused serial number sends no calibrated current.
  EXPECT_NE(load(6, 20), 0);
  EXPECT_EQ(capture_.Of<ic_cmd::ProjectorSerialNumSet>().size(), 1u);
  EXPECT_TRUE(capture_.Of<ic_cmd::ProjectorCalCurrentSet>().empty());
  EXPECT_NE(load(6, 19), 0) << "the serial number would end past the file";
  EXPECT_EQ(capture_.Of<ic_cmd::ProjectorSerialNumSet>().size(), 1u);
  // Module parameters inside the file are taken; a length past its end is not.
  EXPECT_EQ(load(7, 0x50), 0);
  EXPECT_NE(load(7, 0x4F), 0);
  EXPECT_EQ(capture_.Of<ic_cmd::BrimselParamsSet>().size(), 1u);
  EXPECT_EQ(load(18, 0x44), 0);
  EXPECT_EQ(controller_->SuleInfoGet(0)->dataFile18[1], 0x44u);
  for (const uint32_t type : {8u, 15u, 600u, 300u, 19u, 255u}) {
    EXPECT_EQ(load(type, kFileBytes), -1) << type;
  }
  EXPECT_EQ(load(3, kFileBytes), 0);
  EXPECT_EQ(load(800, 0), -1);
  // Factory-data files go to the one manager, made on the first of them; one shorter than its
  // own index is refused.
  EXPECT_EQ(load(800, kFileBytes), 0);
  ASSERT_NE(CFDRSysCfgManager::ms_fdrSysCfgManager, nullptr);
  EXPECT_EQ(load(1023, kFileBytes), 0);
  EXPECT_EQ(load(900, 71), -1);
  EXPECT_EQ(CFDRSysCfgManager::ms_fdrSysCfgManager->BlockCount(), 2u);
  vrm::CSharedMemory::instance->Free(file);
}

// The projector calibration goes to the depth filter, and its shares to the capture filters: the
// infrared camera's intrinsics and native size to the front colour camera, the projector's
// hardware type to the asking channel; a file too short for them is refused.
TEST_F(Generation12Commands, TheProjectorCalibrationReachesTheDepthAndCaptureFilters) {
  CPDEProc pde("PDE", nullptr, 40, 0);
  testing::CProbeFlow flow;
  flow.pde = &pde;
  CReach::Flow(controller_) = &flow;
  ASSERT_EQ(controller_->ProcessBackEndInit(), 0);
  controller_->ChannelInfoGet(2)->icFilter = &capture_;
  constexpr uint32_t kFileBytes = sizeof(sCIspCmdChDrusaCalibration);
  auto* file =
      static_cast<uint8_t*>(vrm::CSharedMemory::instance->Malloc(kFileBytes, base::FourCc("FILE")));
  std::memset(file, 0, kFileBytes);
  const int16_t hardwareType = 3;
  std::memcpy(file + 4, &hardwareType, sizeof hardwareType);
  const double intrinsics[4] = {1.5, 0.25, 320.0, 240.0};
  std::memcpy(file + 0x10C0, intrinsics, sizeof intrinsics);
  const uint16_t size[2] = {640, 480};
  std::memcpy(file + 0x2160, size, sizeof size);
  const auto load = [&](uint32_t bytes) {
    sCIspCmdChDataFileLoad record{};
    record.header.channel = 1;
    record.type = 255;
    record.address = static_cast<uint32_t>(base::ToAddress(file));
    record.size = bytes;
    return controller_->ProcessDataFile(controller_->ChannelInfoGet(1), record);
  };
  EXPECT_EQ(load(kFileBytes), 0);
  std::vector<uint64_t> channels;
  for (const testing::sCaptureCall& call : capture_.calls) {
    if (call.type == ic_cmd::CameraCalibrationDataSet::code) {
      channels.push_back(call.channel);
    }
  }
  const auto cameras = capture_.Of<ic_cmd::CameraCalibrationDataSet>();
  EXPECT_EQ(channels, (std::vector<uint64_t>{2}));
  if (cameras.size() == 1) {
    double taken[4];
    std::memcpy(taken, cameras[0].calibration, sizeof taken);
    EXPECT_EQ(taken[0], 1.5);
    EXPECT_EQ(taken[3], 240.0);
    EXPECT_EQ(cameras[0].width, 640);
    EXPECT_EQ(cameras[0].height, 480);
    // The record is the file's four doubles followed directly by its size word.
    uint8_t record[sizeof(sCameraCalibrationData)];
    std::memcpy(record, &cameras[0], sizeof record);
    EXPECT_EQ(std::memcmp(record, file + 0x10C0, 32), 0);
    EXPECT_EQ(std::memcmp(record + 32, file + 0x2160, 4), 0);
  }
  const auto types = capture_.Of<ic_cmd::ProjectorHWTypeSet>();
  EXPECT_EQ(types.size(), 1u);
  EXPECT_TRUE(types.size() == 1 && types[0].value == 3u);

  EXPECT_EQ(load(0x2162), -1) << "the native size would end past the file";
  EXPECT_EQ(capture_.Of<ic_cmd::CameraCalibrationDataSet>().size(), 1u);
  EXPECT_EQ(capture_.Of<ic_cmd::ProjectorHWTypeSet>().size(), 1u);
  controller_->ChannelInfoGet(2)->icFilter = nullptr;
  CReach::Flow(controller_) = nullptr;
  controller_->ProcessBackEndDeInit();
  vrm::CSharedMemory::instance->Free(file);
}

TEST_F(Generation12Commands, PropertiesOfTheDebugAndIgnoredGroups) {
  CReach::DebugWord(controller_) = 6;
  EXPECT_EQ(controller_->PropertyWrite(0, 0x6400, 3), 0);
  EXPECT_EQ(CReach::DebugWord(controller_), 7u);
  EXPECT_EQ(controller_->PropertyWrite(0, 0x6400, 1), 0);
  EXPECT_EQ(CReach::DebugWord(controller_), 7u);
  EXPECT_EQ(controller_->PropertyWrite(0, 0x6400, 0), 0);
  EXPECT_EQ(CReach::DebugWord(controller_), 0u);
  for (const uint32_t property : {0x1700u, 0x1283u, 0x5410u, 0x1801u, 0x6201u}) {
    EXPECT_EQ(controller_->PropertyWrite(0, property, 1), 0) << std::hex << property;
  }
  // The depth engine is not in this image; the neural-engine client, which the controller
  // makes, answers its own group: its bypass switch reads back as it was written.
  EXPECT_EQ(controller_->PropertyWrite(0, 0x4001, 1), -1);
  EXPECT_EQ(controller_->PropertyWrite(0, 0x6301, 1), 0);
  uint32_t value = 5;
  EXPECT_EQ(controller_->PropertyRead(0, 0x1290, &value), 0);
  EXPECT_EQ(controller_->PropertyRead(0, 0x6301, &value), 0);
  EXPECT_EQ(value, 1u);
  EXPECT_TRUE(capture_.calls.empty());
}

// The blur-metric group reaches the channel's filter, and its reads come back from it; a channel
// without the filter takes the group without effect.
TEST_F(Generation12Commands, BlurMetricPropertiesReachTheChannelsFilter) {
  CBlurM blur("BlurM0", nullptr, 50, 0);
  blur.ShowCmdSendWarnMsg(false);
  testing::CProbeFlow flow;
  flow.blur = &blur;
  CReach::Flow(controller_) = &flow;
  EXPECT_EQ(controller_->PropertyWrite(0, ISP_PROPERTY_BLURM_WRITE, 4), 0);
  EXPECT_EQ(controller_->PropertyWrite(0, ISP_PROPERTY_BLURM_RPC_MODE, 1), 0);
  uint32_t value = 0;
  EXPECT_EQ(controller_->PropertyRead(0, ISP_PROPERTY_BLURM_WRITE, &value), 0);
  EXPECT_EQ(value, 4u);
  EXPECT_EQ(controller_->PropertyRead(0, ISP_PROPERTY_BLURM_RPC_MODE, &value), 0);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(controller_->PropertyWrite(1, ISP_PROPERTY_BLURM_WRITE, 9), 0);
  value = 7;
  EXPECT_EQ(controller_->PropertyRead(1, ISP_PROPERTY_BLURM_WRITE, &value), 0);
  EXPECT_EQ(value, 7u);
  EXPECT_EQ(blur.PropertyRead(ISP_PROPERTY_BLURM_WRITE, &value), 0);
  EXPECT_EQ(value, 4u);
  CReach::Flow(controller_) = nullptr;
}

TEST_F(Generation12Commands, DataFileCommandsOfTheLayerBelowReachThisGeneration) {
  sMessage one(CISP_CMD_CH_DATA_FILE_LOAD, 1);
  one.Put<uint32_t>(0x0C, 18);
  one.Put<uint32_t>(0x10, 0x1000);
  one.Put<uint32_t>(0x14, 0x20);
  EXPECT_EQ(Run(one), 0);
  EXPECT_EQ(controller_->SuleInfoGet(1)->dataFile18[1], 0x20u);

  // Each entry is processed; the result is that of the last.
  sMessage several(CISP_CMD_CH_DATA_FILE_MULTIPLE_LOAD, 1);
  several.Put<uint32_t>(0x0C, 2);
  const uint32_t entries[2][3] = {{18, 0x2000, 0x30}, {3, 0, 0}};
  std::memcpy(several.bytes + 0x10, entries, sizeof entries);
  EXPECT_EQ(Run(several), 0);
  EXPECT_EQ(controller_->SuleInfoGet(1)->dataFile18[1], 0x30u);
  several.Put<uint32_t>(0x0C, 0);
  EXPECT_EQ(Run(several), 0);
  // A count whose entries would pass the message is refused before any is read.
  several.Put<uint32_t>(0x0C, 3);
  EXPECT_NE(Run(several, 0x30, 0x30), 0);
  several.Put<uint32_t>(0x0C, 2);
  EXPECT_EQ(Run(several, 0x28, 0x28), 0);
  EXPECT_NE(Run(several, 0x27, 0x27), 0);

  sMessage sbs(CISP_CMD_CH_SBS_ENABLE, 1);
  sbs.Put<uint8_t>(0x0C, 1);
  EXPECT_EQ(Run(sbs), 0);
  EXPECT_EQ(controller_->ChannelInfoGet(1)->bSbsStill, 1);
  // No finger-occlusion detector in this image.
  sMessage fod(CISP_CMD_CH_FOD_ENABLE, 1);
  EXPECT_NE(Run(fod), 0);
}

TEST_F(Generation12Commands, TheFingerOcclusionDetectorTakesItsSwitchAndTheSyncRatio) {
  FOD fod("FOD", nullptr, 40, kChannels);
  testing::CProbeFlow flow;
  flow.fod = &fod;
  CReach::Flow(controller_) = &flow;
  ASSERT_EQ(controller_->ProcessBackEndInit(), 0);
  sMessage enable(CISP_CMD_CH_FOD_ENABLE, 1);
  enable.Put<uint8_t>(0x0C, 1);
  EXPECT_EQ(Run(enable), 0);
  sMessage get(CISP_CMD_CH_FOD_ENABLE_GET, 1);
  EXPECT_EQ(Run(get), 0);
  EXPECT_EQ(get.Get<uint8_t>(0x0C), 1);
  sMessage ratio(CISP_CMD_CH_AE_MS_RATIO_SET, 1);
  ratio.Put<uint32_t>(0x0C, 3 * 256);
  EXPECT_EQ(Run(ratio), 0);
  EXPECT_EQ(fod.SyncExposureRatio(), 3.0f);
  CReach::Flow(controller_) = nullptr;
  controller_->ProcessBackEndDeInit();
}

TEST_F(Generation12Commands, TheKeypointPropertiesReachTheKeypointFilterWhereThereIsOne) {
  // Without the filter the layer takes them without effect, as before.
  uint32_t value = 9;
  EXPECT_EQ(controller_->PropertyWrite(1, ISP_PROPERTY_KEYPOINT_ADAPTIVE_THRESH, 1), 0);
  CKeypointWexa keypoint("Key", nullptr, 40, 96, kChannels);
  testing::CProbeFlow flow;
  flow.keypoint = &keypoint;
  CReach::Flow(controller_) = &flow;
  EXPECT_EQ(controller_->PropertyWrite(0x10001, ISP_PROPERTY_KEYPOINT_LOW_MAGNITUDE, 77), 0);
  EXPECT_EQ(controller_->PropertyWrite(1, ISP_PROPERTY_KEYPOINT_ADAPTIVE_THRESH, 1), 0);
  EXPECT_EQ(keypoint.Channel(1)->lowMagnitude, 77u);
  EXPECT_EQ(keypoint.Channel(1)->adaptiveThresholds, 1);
  EXPECT_EQ(keypoint.Channel(0)->lowMagnitude, 200u);
  EXPECT_EQ(controller_->PropertyRead(1, ISP_PROPERTY_KEYPOINT_LOW_MAGNITUDE, &value), 0);
  EXPECT_EQ(value, 77u);
  // Every id of the loop's range goes to the filter and comes back as the filter keeps it.
  const struct {
    uint32_t id;
    uint32_t written;
    uint32_t read;
  } kRange[] = {
      {ISP_PROPERTY_KEYPOINT_DUMP, 3, 3},
      {ISP_PROPERTY_KEYPOINT_RESET_THRESH, 0, 1},
      {ISP_PROPERTY_KEYPOINT_RESPONSE_SHIFT, 11, 11},
      {ISP_PROPERTY_KEYPOINT_KEYOUT_SHIFT, 2, 2},
      {ISP_PROPERTY_KEYPOINT_FIXED_THRESH, 640, 640},
      {ISP_PROPERTY_KEYPOINT_OVERLAY, 7, 1},
      {ISP_PROPERTY_KEYPOINT_LOW_MAGNITUDE, 90, 90},
      {ISP_PROPERTY_KEYPOINT_HIGH_MAGNITUDE, 480, 480},
      {ISP_PROPERTY_KEYPOINT_ADAPTIVE_THRESH, 5, 1},
      {ISP_PROPERTY_KEYPOINT_ADAPTIVE_SHIFT, 9, 1},
  };
  for (const auto& c : kRange) {
    EXPECT_EQ(controller_->PropertyWrite(2, c.id, c.written), 0) << c.id;
    value = 0x5A5A5A5A;
    EXPECT_EQ(controller_->PropertyRead(2, c.id, &value), 0) << c.id;
    EXPECT_EQ(value, c.read) << c.id;
    value = 0x5A5A5A5A;
    ASSERT_EQ(keypoint.PropertyRead(2, c.id, &value), 0);
    EXPECT_EQ(value, c.read) << c.id;
  }
  CReach::Flow(controller_) = nullptr;
}

// The host's scene-detection properties reach the scene filter of their channel, and the face
// detection's configuration sets its attribute, object and saliency switches.
TEST_F(Generation12Commands, SceneDetectionPropertiesReachTheSceneFilter) {
  const auto property = [this](uint32_t channel, uint32_t code, uint32_t value) {
    sMessage write(CISP_CMD_CH_PROPERTY_WRITE, channel);
    write.Put<uint32_t>(0x0C, code);
    write.Put<uint32_t>(0x10, value);
    return Run(write);
  };
  EXPECT_NE(property(1, 0x1B0B, 2), 0) << "no scene filter in the back end";
  CAICamProcRerove2 scene("ZAZud", nullptr, 40, 96, kChannels);
  testing::CProbeFlow flow;
  flow.zaZud = &scene;
  CReach::Flow(controller_) = &flow;
  ASSERT_EQ(controller_->ProcessBackEndInit(), 0);
  EXPECT_EQ(property(1, 0x1B0B, 2), 0);
  EXPECT_EQ(scene.Control(1).frameDecimation, 2);
  EXPECT_EQ(scene.Control(0).frameDecimation, 0);
  EXPECT_EQ(property(1, 0x1B40, 10), 0);
  EXPECT_EQ(scene.Control(1).appendCornerFaces, 10);

  sMessage config(CISP_CMD_CH_FACE_DETECTION_CONFIG_SET, 1);
  config.Put<uint32_t>(offsetof(sCIspCmdChFaceDetectionFlags, faceLimit), 4);
  const uint8_t flags[5] = {1, 0, 0, 1, 1};  // tracking; orientation and landmarks wanted
  std::memcpy(config.bytes + offsetof(sCIspCmdChFaceDetectionFlags, flags), flags, sizeof flags);
  Run(config);
  const CAICamProcRerove2::ControlBlock& c = scene.Control(1);
  EXPECT_EQ(c.enableAttr, 1);
  EXPECT_EQ(c.enableOd, 0);
  EXPECT_EQ(c.enableSaliency, 0);
  EXPECT_EQ(c.enableSaliencyHW, 1);
  // The neural detector's switch hands its whole value to the attribute test switch (the answer
  // is the generation-8 layer's, whose target this fixture lacks).
  property(1, 0x1420, 0x6);
  EXPECT_EQ(c.enableAttrOfflineTest, 1);
  EXPECT_EQ(c.enableAttr, 1);
  controller_->ProcessBackEndDeInit();
  CReach::Flow(controller_) = nullptr;
}

TEST_F(Generation12Commands, TheProjectorComplianceReportNeedsRoomForItself) {
  CDepthHistProc dhp("DepthHist05", nullptr, 40);
  sDSCChannelInfo* info = controller_->ChannelInfoGet(1);
  sMessage report(CISP_CMD_CH_TOF_PROJECTOR_COMPLIANCE_GET, 1);
  std::memset(report.bytes + 0x0C, 0x5A, 80);
  // Without the filter: refused.
  EXPECT_NE(Run(report), 0);
  info->depthHistFilter = &dhp;
  // The 76-byte report at +0x0C must fit the host's room: one byte short is refused untouched.
  const sMessage before = report;
  EXPECT_NE(Run(report, 0x0C, 0x0C + 75), 0);
  EXPECT_EQ(std::memcmp(report.bytes, before.bytes, sizeof before.bytes), 0);
  EXPECT_EQ(Run(report, 0x0C, 0x0C + 76), 0);
  EXPECT_EQ(report.Get<uint8_t>(0x0C), 4);  // no streaming sensor
  EXPECT_EQ(report.Get<uint8_t>(0x0C + 75), 0);
  EXPECT_EQ(report.Get<uint8_t>(0x0C + 76), 0x5A);  // nothing past the report
  info->depthHistFilter = nullptr;
}

/// A vision resizer whose output size the test can read.
class CReadableVisionResize : public CVisionResize {
 public:
  CReadableVisionResize() : CVisionResize("VisionRes1", nullptr, 40, 4, 1, 1, 3, 4) { Spawn(4096); }
  ~CReadableVisionResize() override { CmdTaskDie(); }
  uint16_t Width() const { return outputWidth_; }
  const sBTRect& Crop() const { return crop_; }
};

TEST_F(Generation12Commands, RawResizerOutputAndCropAreKeptAndSent) {
  CReadableVisionResize resize;
  auto& sule = const_cast<sDSCChannelInfoSule&>(*controller_->SuleInfoGet(1));
  sule.visionResize = &resize;
  sMessage output(CISP_CMD_CH_VISION_RAWRESIZE_OUTPUT_SET, 1);
  output.Put<uint16_t>(0x0C, 320);
  output.Put<uint16_t>(0x0E, 240);
  output.Put<uint32_t>(0x10, 7);  // beyond the last format: taken as format 4
  EXPECT_EQ(Run(output), 0);
  EXPECT_EQ(sule.visionResizeFormat, 4u);
  EXPECT_EQ(sule.visionResizeOutput[0], 320);
  EXPECT_EQ(sule.visionResizeOutput[1], 240);
  EXPECT_EQ(resize.Width(), 320);
  sMessage crop(CISP_CMD_CH_VISION_RAWRESIZE_CROP_SET, 1);
  crop.Put<uint32_t>(0x0C, 8);
  crop.Put<uint32_t>(0x14, 600);
  EXPECT_EQ(Run(crop), 0);
  EXPECT_EQ(resize.Crop().x, 8u);
  EXPECT_EQ(resize.Crop().width, 600u);
  EXPECT_EQ(sule.visionResizeCrop.width, 600u);
  sule.visionResize = nullptr;
  // Without a resizer the command is refused.
  EXPECT_NE(Run(crop), 0);
}

}  // namespace
}  // namespace irisk
