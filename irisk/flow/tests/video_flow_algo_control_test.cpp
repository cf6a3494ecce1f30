// The video flow's algorithm-data message as algorithm control takes it in: the table of
// references in its one buffer is read by role, and after the frame every buffer the flow lent is
// back in its pool.

#include <array>
#include <vector>

#include "base/address.h"
#include "irisk/algo/wexa/CAlgoControlWexa.h"
#include "irisk/algo/wexa/wexa_stats_records.h"
#include "irisk/flow/tests/video_flow_fixture.h"
#include "irisk/flow/video_flow_dma_support.h"

namespace irisk {
namespace {

using namespace flow_test;

using Roles = std::array<vrm::CBuffer*, kWexaStatBuffers>;

/// Algorithm control that awaits the statistics of one frame and notes the buffers that the
/// statistics processing is given, by role.
class CStatisticsTaker : public CAlgoControlWexa {
 public:
  CStatisticsTaker() : CAlgoControlWexa("AlgoCtrl", nullptr, 15, kAlgoControlQueueDepth, 2) {}
  using CAlgoControlWexa::BufferProcessor;

  /// A frame sent to the flows under engine request `id`.
  void Sent(uint64_t channel, uint16_t id) {
    sAlgoControlProcessedFrame processed{};
    processed.requestId = id;
    ASSERT_EQ(DescriptorGet(channel)->sentQ->Put(0, 0, nullptr, sizeof processed, &processed), 0);
  }
  void Take(uint64_t channel, const vrm::vrmMsg& message) {
    vrm::CBuffer* list[vrm::vrmMsg::kMaxBuffers] = {};
    std::copy(message.buffers.list, message.buffers.list + message.buffers.count, list);
    BufferProcessor(PinIndexGet(channel, kAlgoControlStatPort, CALGOCONTROL_INPUT_STAT),
                    message.buffers.count, list, sizeof message.buffers.payload,
                    const_cast<uint8_t*>(message.buffers.payload));
  }

  std::vector<Roles> seen;

 protected:
  int ChannelStatProcess(uint64_t, vrm::CBuffer** roles, sEntry*,
                         const sAlgoControlStatPayload*) override {
    Roles r{};
    std::copy(roles, roles + kWexaStatBuffers, r.begin());
    seen.push_back(r);
    return 0;
  }
};

TEST_F(VideoFlow, ItsAlgorithmDataReachesAlgorithmControlByRoleAndEveryBufferComesBack) {
  std::unique_ptr<vrm::CBufferPoolStatic> hith = BytePool("Hith", 2, 4096);
  flow_->BindBufferPool(0, 0, VFLOWWEXA_BUFFER_POOL_HITH, hith.get());
  // The colour block's front end with a side output, and both statistics blocks.
  sFlowBaseSetupInfo info = Setup(0, 1u << 6 | 1u << 9 | 1u << 10 | 1u << 11);
  ASSERT_EQ(flow_->SetupFlow(&info, 0), 0);
  sFlowBaseStartInfo start{};
  start.frameIdentifier = 1;
  start.block.colourSideOffset[0] = 64;
  start.block.colourSideLength[0] = 256;
  ASSERT_EQ(flow_->StartFlow(&start, 0), 0);
  ASSERT_EQ(flow_->EnableDma(video_flow_dma::kGroupColour, 5, true, 0), 0);
  Frame(0, 1);
  ASSERT_EQ(client_->gos.size(), 1u);
  client_->Done(client_->gos[0]);
  client_->gos.clear();

  vrm::vrmMsg message;
  ASSERT_TRUE(Next(0, FLOWBASE_OUTPUT_ALG_DATA, message));
  ASSERT_EQ(message.buffers.count, 1u) << "one buffer, the table";
  CStatisticsTaker algo;
  algo.Sent(0, 1);
  algo.Take(0, message);

  ASSERT_EQ(algo.seen.size(), 1u);
  const Roles& roles = algo.seen[0];
  ASSERT_NE(roles[kWexaStatHith], nullptr);
  EXPECT_EQ(roles[kWexaStatHith]->Pool(), hith.get()) << "the colour side buffer";
  for (unsigned role : {kWexaStatFe0, kWexaStatFe1}) {
    ASSERT_NE(roles[role], nullptr) << role;
    EXPECT_EQ(roles[role]->Pool(), stats_[0].get()) << role;
  }
  EXPECT_NE(roles[kWexaStatFe0], roles[kWexaStatFe1]);
  for (unsigned role = 0; role < kWexaStatBuffers; ++role) {
    if (role != kWexaStatHith && role != kWexaStatFe0 && role != kWexaStatFe1) {
      EXPECT_EQ(roles[role], nullptr) << "no flow buffer has role " << role;
    }
  }
  EXPECT_EQ(algo.DescriptorGet(0)->sentQ->Count(), 0u) << "the frame is closed";
  // The table buffer, the HITH buffer and both statistics buffers are all back.
  EndAndGiveBack({{VFLOWWEXA_BUFFER_POOL_HITH, hith.get()},
                  {12, stats_[0].get()},
                  {FLOW_POOL_ALGO, algo_[0].get()}});
}

}  // namespace
}  // namespace irisk
