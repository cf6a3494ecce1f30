#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/address.h"
#include "base/fourcc.h"
#include "irisk/abi/back_channel.h"
#include "irisk/blur/CBlurM.h"
#include "irisk/blur/blur_context.h"
#include "irisk/blur/tests/blur_context_rig.h"
#include "irisk/blur/tests/blur_scene.h"
#include "irisk/records/frame_metadata.h"
#include "sim/host/irisk/blur/blur_metric.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/channel/IOProcessor.h"
#include "vrm/testing/CFilterHarness.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

constexpr int kPriority = 40;
constexpr uint32_t kFrameWidth = 480;  // measured at level 0, 240 x 135
constexpr uint32_t kFrameHeight = 270;
constexpr uint64_t kAlignments[] = {64, 64, 64};
constexpr uint64_t kStrides[] = {256, 128, 64};
constexpr uint64_t kPlaneSizes[] = {256 * 135, 128 * 68, 64 * 34};
constexpr uint64_t kMetaSizes[] = {sizeof(sMetaData)};
constexpr uint32_t kPyramids = 4;

template <typename T>
T* HostPointer(uint32_t address) {
  return base::ToPointer<T>(vrm::iopAddrFixup(address, vrm::kIOPFromPeer));
}

/// The host's end of the back channel: it keeps the files written to it and runs the blur
/// procedure on the context the request names, with this firmware's own computation.
class CFakeHost : public CRPCClient {
 public:
  explicit CFakeHost(uint32_t enable)
      : CRPCClient("RPCDaemon", nullptr, kPriority + 1, nullptr, 0, 0) {
    EnableSet(enable);
  }

  int SendUserRequest(const _sRPCUserRequestCmd& request) override {
    if (request.procedure == kCIspRpcFileWrite) {
      auto* block = HostPointer<sCIspFileBlock>(request.buffers[0].address);
      files.emplace_back(block->name, block->nameLength);
      sizes.push_back(block->words[0]);
      block->result = 0;
      return 0;
    }
    requests.push_back(request);
    if (refuse) {
      return -1;
    }
    if (request.asynchronous == 0 && compute) {
      Compute(request);
    }
    return 0;
  }

  /// The last asynchronous request ends with `status`, computed first unless told not to.
  void Answer(uint32_t status, bool computeFirst = true) {
    _sRPCUserRequestCmd request = requests.back();
    if (computeFirst) {
      Compute(request);
    }
    request.completion(&request, status);
  }

  void Compute(const _sRPCUserRequestCmd& request) {
    auto* ctx = HostPointer<BlurM::Context>(request.buffers[0].address);
    const unsigned char* levels[3];
    for (int k = 0; k < 3; ++k) {
      levels[k] = HostPointer<const unsigned char>(request.buffers[1 + k].address);
    }
    if (!ownMetric) {
      BlurM::Process(ctx, levels);
      return;
    }
    // The host's own metric measures the record in place; this firmware's measures a copy of it
    // as it came, and the two must agree to the byte.
    auto copy = std::make_unique<BlurM::Context>();
    std::memcpy(static_cast<void*>(copy.get()), ctx, sizeof *ctx);
    BlurM::Process(copy.get(), levels);
    std::array<sim::blur::Plane, 3> planes;
    for (uint32_t k = 0; k < 3; ++k) {
      planes[k] = {levels[k], request.buffers[1 + k].length};
    }
    ownStatus = sim::blur::Measure({reinterpret_cast<uint8_t*>(ctx), sizeof *ctx}, planes);
    agreed = std::memcmp(copy.get(), ctx, sizeof *ctx) == 0;
  }

  std::vector<_sRPCUserRequestCmd> requests;
  std::vector<std::string> files;
  std::vector<uint32_t> sizes;
  bool compute = true;
  bool refuse = false;
  /// Computes with the host's own metric, judged against this firmware's.
  bool ownMetric = false;
  uint32_t ownStatus = ~0u;
  bool agreed = false;
};

class BlurMFilter : public ::testing::Test {
 protected:
  BlurMFilter() {
    filter_->ShowCmdSendWarnMsg(false);
    vrm::CNativeRig::LogTake();
  }
  ~BlurMFilter() override {
    // The output pool is deleted with the filter, after every buffer has come back.
    sBlurMOutput out;
    while (Result(&out)) {
    }
    harness_.reset();
    filter_.reset();
    host_.reset();
    pyramids_.reset();
    vrm::CSharedMemory::instance->Free(pyramidMemory_);
  }

  void Host(uint32_t enable = CBlurM::kHostEnableBit) {
    host_ = std::make_unique<CFakeHost>(enable);
  }
  void Mode(uint32_t mode) {
    ASSERT_EQ(filter_->PropertyWrite(ISP_PROPERTY_BLURM_RPC_MODE, mode, -1), 0);
  }

  /// Posts frame `number`: the scene's pyramid and metadata at lens position 120.
  void Frame(uint32_t number) {
    vrm::CBuffer* pyramid = pyramids_->Get(vrm::kNoWait);
    vrm::CBuffer* meta = metas_.Get(vrm::kNoWait);
    ASSERT_NE(pyramid, nullptr);
    ASSERT_NE(meta, nullptr);
    for (uint32_t k = 0; k < 3; ++k) {
      const testing::Plane& plane = scene_.level[k];
      for (uint32_t y = 0; y < plane.height; ++y) {
        std::memcpy(pyramid->Data<uint8_t>(k) + y * kStrides[k], &plane.bytes[y * plane.width],
                    plane.width);
      }
    }
    sMetaData& m = *meta->Data<sMetaData>();
    std::memset(static_cast<void*>(&m), 0, sizeof m);
    m.channel = 0;
    m.frameCount = number;
    m.ae.focusPosition = 120;
    m.ae.luxLevel = 300;
    m.focus.regionDefault = 1;
    const struct {
      uint32_t frameNumber;
      uint16_t width, height;
    } info = {number, kFrameWidth, kFrameHeight};
    vrm::CBuffer* list[] = {pyramid, meta};
    ASSERT_EQ(harness_->Post(0, vrm::vrmMsg::Buffers(list, &info, sizeof info)), 0);
    pyramid->Release();
    meta->Release();
  }

  /// The output that waits, if any.
  bool Result(sBlurMOutput* out) {
    vrm::vrmMsg message;
    if (harness_->Out(0).Pend(&message, 0) != 0) {
      return false;
    }
    EXPECT_EQ(message.BufferList().size(), 1u);
    vrm::CBuffer* b = message.BufferList()[0];
    EXPECT_EQ(b->Payload(), BlurM::kOutputBytes);
    std::memcpy(static_cast<void*>(out), b->Data(), sizeof *out);
    b->Release();
    return true;
  }
  bool InputsBack() const {
    return pyramids_->BufferInPoolGet() == kPyramids && metas_.BufferInPoolGet() == kPyramids;
  }
  static bool Logged(const std::string& log, const char* text) {
    return log.find(text) != std::string::npos;
  }

  vrm::CNativeRig rig_{{.channels = true}};
  const testing::Pyramid scene_ = testing::PyramidOf(testing::Halve(
      testing::GaussianBlur(testing::TexturedScene(kFrameWidth, kFrameHeight, 5), 1.5)));
  // The pyramids lie in memory that the host sees, as the video flow's do.
  const uint64_t pyramidBytes_ =
      vrm::CBufferPoolStatic::PoolSizeGet(kPyramids, 3, kPlaneSizes, kAlignments);
  void* pyramidMemory_ = vrm::CSharedMemory::instance->Malloc(pyramidBytes_, base::FourCc("TEST"));
  std::unique_ptr<vrm::CBufferPoolStatic> pyramids_ =
      std::make_unique<vrm::CBufferPoolStatic>("Pyr", nullptr, pyramidMemory_, pyramidBytes_,
                                               kPyramids, 3, kPlaneSizes, kAlignments, kStrides);
  vrm::CBufferPoolStatic metas_{"Meta", nullptr, kPyramids, 1, kMetaSizes, kAlignments};
  std::unique_ptr<CFakeHost> host_;
  std::unique_ptr<CBlurM> filter_ = std::make_unique<CBlurM>("BlurM0", nullptr, kPriority, 0);
  std::unique_ptr<vrm::CFilterHarness> harness_ =
      std::make_unique<vrm::CFilterHarness>(*filter_, 1, 1);
};

// The properties keep what is written and read it back; a mode above 2 and an unknown id change
// nothing, and an unknown command is refused.
TEST_F(BlurMFilter, PropertiesKeepWhatIsWritten) {
  for (uint32_t id :
       {ISP_PROPERTY_BLURM_WRITE, ISP_PROPERTY_BLURM_LOG, ISP_PROPERTY_BLURM_RPC_MODE}) {
    unsigned value = 99;
    ASSERT_EQ(filter_->PropertyRead(id, &value), 0);
    EXPECT_EQ(value, 0u) << id;
  }
  const struct {
    uint32_t id, value, back;
    const char* log;
  } rows[] = {
      {ISP_PROPERTY_BLURM_WRITE, 3, 3, "BlurM: set ISP_PROPERTY_BLURM_WRITE = 3\n"},
      {ISP_PROPERTY_BLURM_LOG, 0x10, 0x10, "BlurM: set ISP_PROPERTY_BLURM_LOG = 0x00000010\n"},
      {ISP_PROPERTY_BLURM_RPC_MODE, 2, 2, "BlurM: set ISP_PROPERTY_BLURM_RPC_MODE = 2\n"},
      {ISP_PROPERTY_BLURM_RPC_MODE, 3, 2,
       "BlurM: set ISP_PROPERTY_BLURM_RPC_MODE = 3\nBlurM: invalid RPC mode (3), property "
       "ISP_PROPERTY_BLURM_RPC_MODE not set\n"},
  };
  for (const auto& row : rows) {
    ASSERT_EQ(filter_->PropertyWrite(row.id, row.value, -1), 0);
    EXPECT_TRUE(Logged(vrm::CNativeRig::LogTake(), row.log)) << row.log;
    unsigned value = 0;
    ASSERT_EQ(filter_->PropertyRead(row.id, &value), 0);
    EXPECT_EQ(value, row.back);
  }
  ASSERT_EQ(filter_->PropertyWrite(0x6704, 1, -1), 0);
  EXPECT_TRUE(Logged(vrm::CNativeRig::LogTake(), "unexpected property with id = 0x00006704"));
  EXPECT_EQ(filter_->CmdSend(5, CBlurM::sProperty{}, vrm::kForever), -1);
  EXPECT_TRUE(Logged(vrm::CNativeRig::LogTake(), "unexpected command with id = 5"));
}

// Computed here, the frame's measures go to the focus filter with the frame's fields, as the
// computation gives them for the same pyramid; every buffer comes back.
TEST_F(BlurMFilter, AFrameComputedHereIsPosted) {
  Frame(41);
  sBlurMOutput out{};
  ASSERT_TRUE(Result(&out));
  EXPECT_EQ(out.frameNumber, 41u);
  EXPECT_EQ(out.lensPosition, 120);
  EXPECT_EQ(out.lux, 300);
  EXPECT_EQ(out.usedLevel, 0);
  EXPECT_EQ(out.level[0].enabled[0], 1);
  // The same frame measured straight from the scene's planes, rows packed.
  auto ctx = testing::ContextFor({.width = kFrameWidth, .height = kFrameHeight, .lux = 300});
  ctx->frameNumber = 41;
  ctx->lensPosition = 120;
  testing::Measure(ctx.get(), scene_);
  EXPECT_EQ(std::memcmp(&out.tile, ctx->tiles, sizeof out.tile), 0);
  EXPECT_GT(out.tile[0].sharpnessL1[0], 0.0f);
  EXPECT_TRUE(InputsBack());
}

// Without a host that has switched the procedure on, the host modes compute here.
TEST_F(BlurMFilter, WithoutTheHostsProcedureTheFrameIsComputedHere) {
  Host(CBlurM::kHostEnableBit >> 1);
  Mode(CBlurM::kRpcModeHostNoWait);
  Frame(1);
  sBlurMOutput out{};
  EXPECT_TRUE(Result(&out));
  EXPECT_TRUE(host_->requests.empty());
}

// Mode 1 hands the context and three levels to the host and waits; the host's results go out, and
// a host that did not compute leaves the result word at -1, so nothing goes out.
TEST_F(BlurMFilter, AWaitingHostComputesTheFrame) {
  Host();
  Mode(CBlurM::kRpcModeHostWait);
  Frame(5);
  ASSERT_EQ(host_->requests.size(), 1u);
  const _sRPCUserRequestCmd& r = host_->requests[0];
  EXPECT_EQ(r.asynchronous, 0);
  EXPECT_NE(r.semaphore, 0);
  EXPECT_EQ(r.procedure, 18u);
  ASSERT_EQ(r.bufferCount, 4u);
  EXPECT_EQ(r.buffers[0].length, BlurM::kContextBytes);
  EXPECT_EQ(r.buffers[0].word, 0u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(r.buffers[1 + k].length, kPlaneSizes[k]);
    EXPECT_EQ(r.buffers[1 + k].word, 1u);
  }
  EXPECT_EQ(r.completion, nullptr);
  sBlurMOutput out{};
  ASSERT_TRUE(Result(&out));
  EXPECT_EQ(out.frameNumber, 5u);

  host_->compute = false;
  Frame(6);
  EXPECT_FALSE(Result(&out));
  EXPECT_TRUE(InputsBack());
}

// Mode 2 goes on while the host works: a frame that arrives meanwhile is dropped; the host's
// completion posts the first frame, and the next frame is taken.
TEST_F(BlurMFilter, ANonWaitingHostDropsFramesUntilItAnswers) {
  Host();
  Mode(CBlurM::kRpcModeHostNoWait);
  Frame(10);
  ASSERT_EQ(host_->requests.size(), 1u);
  const _sRPCUserRequestCmd& r = host_->requests[0];
  EXPECT_EQ(r.asynchronous, 1);
  EXPECT_EQ(r.semaphore, 0);
  EXPECT_EQ(r.completion, &CBlurM::BlurMRPCDone);
  EXPECT_EQ(filter_->State(), CBlurM::kProcessing);
  sBlurMOutput out{};
  EXPECT_FALSE(Result(&out));
  Frame(11);
  EXPECT_EQ(pyramids_->BufferInPoolGet(), kPyramids - 1) << "frame 11 was dropped";
  host_->Answer(0);
  ASSERT_TRUE(Result(&out));
  EXPECT_EQ(out.frameNumber, 10u);
  EXPECT_EQ(filter_->State(), CBlurM::kReady);
  EXPECT_TRUE(InputsBack());
  Frame(12);
  EXPECT_EQ(host_->requests.size(), 2u);
  host_->Answer(0);  // or the filter's stop would wait for it
  EXPECT_TRUE(Result(&out));
}

// The host's own metric, run in mode 2 on the filter's record, leaves it as this firmware's run
// would, and posts the same output as the frame computed here in mode 0.
TEST_F(BlurMFilter, TheHostsOwnMetricPostsWhatTheFrameComputedHereDoes) {
  Frame(30);
  sBlurMOutput here{};
  ASSERT_TRUE(Result(&here));
  Host();
  host_->ownMetric = true;
  Mode(CBlurM::kRpcModeHostNoWait);
  for (uint32_t frame : {30u, 31u}) {
    SCOPED_TRACE(frame);
    Frame(frame);
    ASSERT_EQ(host_->requests.size(), frame - 29);
    host_->Answer(0);
    EXPECT_EQ(host_->ownStatus, kRemoteOk);
    EXPECT_TRUE(host_->agreed);
    sBlurMOutput there{};
    ASSERT_TRUE(Result(&there));
    if (frame == 30) {
      EXPECT_EQ(std::memcmp(&here, &there, sizeof here), 0);
    }
    EXPECT_GT(there.tile[0].sharpnessL1[0], 0.0f);
  }
  EXPECT_TRUE(InputsBack());
}

// A failed host computation posts nothing; status 5 is reported, and status 6 stops the filter.
TEST_F(BlurMFilter, TheHostsStatusesEndTheFrame) {
  const struct {
    uint32_t status;
    int state;
    const char* log;
  } rows[] = {
      {3, CBlurM::kReady, nullptr},
      {5, CBlurM::kReady, "RPC ERROR: BLURM RPC_STATUS=RUN_ERROR_OTHERS!!!"},
      {6, CBlurM::kStandby, nullptr},
  };
  Host();
  Mode(CBlurM::kRpcModeHostNoWait);
  uint32_t frame = 20;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.status);
    Frame(frame++);
    vrm::CNativeRig::LogTake();
    host_->Answer(row.status);
    sBlurMOutput out{};
    EXPECT_FALSE(Result(&out));
    EXPECT_EQ(filter_->State(), row.state);
    if (row.log != nullptr) {
      EXPECT_TRUE(Logged(vrm::CNativeRig::LogTake(), row.log));
    }
    EXPECT_TRUE(InputsBack());
  }
}

// A stop while the host works waits for its completion, then discards the frame: nothing is
// posted and every buffer comes back.
TEST_F(BlurMFilter, AStopWhileTheHostWorksWaitsForIt) {
  Host();
  Mode(CBlurM::kRpcModeHostNoWait);
  Frame(30);
  filter_->CmdSend(vrm::kCmdStop, vrm::kNoWait);
  vrm::os::TaskDelay(1);  // the filter's task takes the stop, and waits in Stopping's entry
  EXPECT_EQ(filter_->State(), CBlurM::kProcessing) << "not through to Stopping while it waits";
  host_->Answer(0);
  EXPECT_EQ(filter_->State(), CBlurM::kStandby);
  sBlurMOutput out{};
  EXPECT_FALSE(Result(&out));
  EXPECT_TRUE(InputsBack());
}

// A request that the back channel refuses never completes: the frame ends as failed at once, so
// the filter takes the next frame and a stop does not wait for ever.
TEST_F(BlurMFilter, ARequestThatCannotBeSentEndsItsFrame) {
  Host();
  Mode(CBlurM::kRpcModeHostNoWait);
  host_->refuse = true;
  Frame(40);
  EXPECT_EQ(filter_->State(), CBlurM::kReady);
  EXPECT_TRUE(Logged(vrm::CNativeRig::LogTake(), "RPC ERROR: BLURM RPC_STATUS=RUN_ERROR_OTHERS"));
  sBlurMOutput out{};
  EXPECT_FALSE(Result(&out));
  EXPECT_TRUE(InputsBack());
  host_->refuse = false;
  Frame(41);
  EXPECT_EQ(host_->requests.size(), 2u) << "frame 41 was taken, not dropped";
  host_->Answer(0);
  EXPECT_TRUE(Result(&out));
}

// Property writes wait in a queue of eight while the host works; one more is refused, not taken
// for done, and the eight apply once the frame is over.
TEST_F(BlurMFilter, AWriteTheQueueCannotHoldIsRefused) {
  Host();
  Mode(CBlurM::kRpcModeHostNoWait);
  Frame(50);
  for (uint32_t i = 1; i <= 8; ++i) {
    EXPECT_EQ(filter_->PropertyWrite(ISP_PROPERTY_BLURM_LOG, i << 4, -1), 0) << i;
  }
  EXPECT_EQ(filter_->PropertyWrite(ISP_PROPERTY_BLURM_LOG, 0x1000, -1), -1);
  unsigned value = 0;
  ASSERT_EQ(filter_->PropertyRead(ISP_PROPERTY_BLURM_LOG, &value), 0);
  EXPECT_EQ(value, 0u) << "queued writes wait for the frame";
  host_->Answer(0);
  ASSERT_EQ(filter_->PropertyRead(ISP_PROPERTY_BLURM_LOG, &value), 0);
  EXPECT_EQ(value, 0x80u);
  sBlurMOutput out{};
  EXPECT_TRUE(Result(&out));
}

// Writing N dumps the next N frames: each level's plane and the finished context go to host files
// named for the frame, and the last one says it is done.
TEST_F(BlurMFilter, DumpsGoToHostFilesForTheNextFrames) {
  Host();
  ASSERT_EQ(filter_->PropertyWrite(ISP_PROPERTY_BLURM_WRITE, 2, -1), 0);
  for (uint32_t frame : {60u, 61u, 62u}) {
    Frame(frame);
  }
  const std::vector<std::string> names = {
      "CH0-00000060-pos120.480x270.0.240x135-256.pyr",
      "CH0-00000060-pos120.480x270.1.120x68-128.pyr",
      "CH0-00000060-pos120.480x270.2.60x34-64.pyr",
      "CH0-00000060-pos120.ctx",
      "CH0-00000061-pos120.480x270.0.240x135-256.pyr",
      "CH0-00000061-pos120.480x270.1.120x68-128.pyr",
      "CH0-00000061-pos120.480x270.2.60x34-64.pyr",
      "CH0-00000061-pos120.ctx",
  };
  EXPECT_EQ(host_->files, names);
  ASSERT_EQ(host_->sizes.size(), names.size());
  EXPECT_EQ(host_->sizes[0], kPlaneSizes[0]);
  EXPECT_EQ(host_->sizes[3], BlurM::kContextBytes);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_TRUE(Logged(log, "BlurM: CH0 finished writing #00000060 (1 to go)"));
  EXPECT_TRUE(Logged(log, "BlurM: CH0 finished writing #00000061 (done)"));
  EXPECT_TRUE(Logged(log, "BlurM: CH0 wrote CH0-00000060-pos120.ctx (591796 bytes, status = OK)"));
}

// Without an RPC client the dumps are skipped with their messages, and still counted down.
TEST_F(BlurMFilter, DumpsWithoutAClientAreSkipped) {
  ASSERT_EQ(filter_->PropertyWrite(ISP_PROPERTY_BLURM_WRITE, 1, -1), 0);
  Frame(70);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_TRUE(
      Logged(log, "BlurM: CH0 #00000070 failed to write inputs (RPC client not available)"));
  EXPECT_TRUE(
      Logged(log, "BlurM: CH0 #00000070 failed to write context (RPC client not available)"));
  EXPECT_TRUE(Logged(log, "(done)"));
  unsigned value = 9;
  ASSERT_EQ(filter_->PropertyRead(ISP_PROPERTY_BLURM_WRITE, &value), 0);
  EXPECT_EQ(value, 0u);
}

}  // namespace
}  // namespace irisk
