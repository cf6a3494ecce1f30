// The video flow's frame job on the bench: the flow prepares it through the engine client, the
// server and execution loop put it on the bench's banks, and the simulator's engine model reads
// the job's DMA channels from the live bank, writes the output buffer with a header that names
// the job and raises source done, which comes back to the flow as the frame's completion.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "base/native/bus.h"
#include "irisk/engine/tests/engine_fixture.h"
#include "irisk/engine/tests/engine_model_port.h"
#include "irisk/flow/CVideoFlowWexa.h"
#include "irisk/records/flow_numbers.h"
#include "irisk/records/frame_metadata.h"
#include "sim/core/clock.h"
#include "sim/devices/isp/engine_model.h"
#include "vrm/bsp/build_info.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/io/CPipe.h"
#include "vrm/testing/CMultiFilterHarness.h"

namespace irisk {
namespace {

using namespace engine_test;

// Sends one 256 by 8 frame through a flow whose hardware is a simulated engine. The fixture joins
// the two: a block start is handed to the model, and the model's source done goes back through the
// port to the server. Simulated time moves only when the test advances the clock, so the test can
// look at the running job first, then at the completion message, the plane headers and the buffer
// count.
constexpr uint32_t kWidth = 256, kHeight = 8;

class VideoFlowOnTheBench : public EngineServer {
 protected:
  VideoFlowOnTheBench() {
    blocks_.onStart = [this](uint32_t source, uint32_t) { ModelStart(*this, model_, source); };
    // The outputs lie in the host memory that the model may write; the inputs on the heap.
    const uint64_t sizes[] = {kWidth * kHeight, kWidth * kHeight / 2};
    const uint64_t alignments[] = {64, 64};
    const uint64_t strides[] = {kWidth, kWidth};
    // Plane 0 takes 256 * 8 = 2048 bytes and plane 1 half of that, 1024. This pool is laid over
    // existing host memory, so its total size has to be worked out before it is built.
    const uint64_t bytes = vrm::CBufferPoolStatic::PoolSizeGet(2, 2, sizes, alignments);
    output_ = std::make_unique<vrm::CBufferPoolStatic>(
        "Yuv", nullptr, base::port::ToPointer(CBenchPort::HostBase()), bytes, 2, 2, sizes,
        alignments, strides);
    const uint64_t one[] = {256};
    const uint64_t metaSize[] = {sizeof(sMetaData)};
    const uint64_t single[] = {64};
    algo_ = std::make_unique<vrm::CBufferPoolStatic>("Algo", nullptr, 4, 1, one, single);
    input_ =
        std::make_unique<vrm::CBufferPoolStatic>("Raw", nullptr, 4, 2, sizes, alignments, strides);
    meta_ = std::make_unique<vrm::CBufferPoolStatic>("Meta", nullptr, 4, 1, metaSize, single);
    flow_ = std::make_unique<CVideoFlowWexa>("VFlow", nullptr, 40, 1, 1);
    harness_ = std::make_unique<vrm::CMultiFilterHarness<CVideoFlowWexa>>(
        *flow_, vrm::sMultiPins{1, 1, CVideoFlowWexa::kInputs, 1, 1, CVideoFlowWexa::kOutputs});
    flow_->BindBufferPool(0, 0, FLOW_POOL_PREVIEW, output_.get());
    flow_->BindBufferPool(0, 0, FLOW_POOL_ALGO, algo_.get());
    flow_->ChannelStart(0);
  }
  // Undoes the start sequence backwards, also after a failed ASSERT, which leaves only the test
  // body. The harness refers to the flow and must go first; the pools are members and outlive
  // both.
  ~VideoFlowOnTheBench() override {
    flow_->StopFlow(0);
    flow_->ExitFlow(0, true);
    flow_->ChannelStop(0);
    harness_.reset();
    flow_.reset();
  }

  // Declaration order matters here: the model is built from the clock and the port, and the flow,
  // declared after the pools bound to it, is destroyed before them.
  sim::Clock clock_;
  CBenchPort port_{bench_, [this](unsigned source) { Done(source); }};
  sim::IspEngineModel model_{clock_, port_};
  CBlockModel blocks_{*this};
  std::unique_ptr<vrm::CBufferPoolStatic> output_, algo_, input_, meta_;
  std::unique_ptr<CVideoFlowWexa> flow_;
  std::unique_ptr<vrm::CMultiFilterHarness<CVideoFlowWexa>> harness_;
};

TEST_F(VideoFlowOnTheBench, AFramesJobRunsOnTheEngineModelAndItsOutputNamesTheJob) {
  sFlowBaseSetupInfo info{};
  info.input = {.width = kWidth,
                .height = kHeight,
                .dmaFormat = 4,
                .dataSourceOverride = kNoDataSourceOverride};
  info.maxPass = 1;
  info.streamCount = 1;
  info.engineClient = client_;
  info.destinationEnables = 1u << 9;
  info.streams[0] = {
      .width = kWidth, .height = kHeight, .dmaFormat = 18, .flags = out_strm_flags::kToSink};
  ASSERT_EQ(flow_->SetupFlow(&info, 0), 0);
  sFlowBaseStartInfo start{};
  // Differs from the frame number 77 below, so the check on the payload can tell which of the two
  // came back.
  start.frameIdentifier = 1;
  ASSERT_EQ(flow_->StartFlow(&start, 0), 0);

  vrm::CBuffer* meta = meta_->Get(vrm::kNoWait);
  std::memset(meta->Data<uint8_t>(), 0, sizeof(sMetaData));
  vrm::CBuffer* list[3] = {input_->Get(vrm::kNoWait), meta, nullptr};
  sFrameExtraInfo extra{};
  extra.frameNumber = 77;
  ASSERT_EQ(
      harness_->Post(0, 0, FLOWBASE_INPUT_FRAME, vrm::vrmMsg::Buffers(list, &extra, sizeof(extra))),
      0);
  // Only the test's own references are dropped here; the job is still running, as the next checks
  // show.
  list[0]->Release();
  list[1]->Release();

  constexpr uint32_t kSource = 5;  // 5 + channel
  ASSERT_TRUE(Loop().IsActive(kSource)) << "the job reached the execution loop";
  ASSERT_TRUE(model_.IsRunning(kSource)) << "its go word reached the model";
  // A fault that the model recorded fails the test with its text but does not stop it, so the
  // later checks still run.
  for (const auto& fault : model_.faults()) {
    ADD_FAILURE() << fault.text;
  }
  // Runs the model up to its next event, which ends the job within this call. Without it the
  // source would stay active.
  clock_.AdvanceTo(clock_.NextEvent());
  EXPECT_FALSE(Loop().IsActive(kSource));

  vrm::vrmMsg frame;
  // With no wait allowed, the completion must already be queued by the time the clock call
  // returns.
  ASSERT_EQ(harness_->Out(0, 0, FLOWBASE_OUTPUT_FRAME).Pend(&frame, vrm::kNoWait), 0);
  uint32_t number = 0;
  std::memcpy(&number, frame.buffers.payload, sizeof(number));
  EXPECT_EQ(number, 77u);
  vrm::CBuffer* out = frame.buffers.list[0];
  ASSERT_NE(out, nullptr);
  // Each plane has its own DMA and so its own header: 2048 bytes through 183 for plane 0, 1024
  // through 184 for plane 1.
  for (uint32_t plane = 0; plane < 2; ++plane) {
    sim::EngineOutput header;
    std::memcpy(&header, out->Data<uint8_t>(plane), sizeof(header));
    EXPECT_EQ(header.magic, sim::EngineOutput::kMagic) << plane;
    EXPECT_EQ(header.source, kSource) << plane;
    EXPECT_EQ(header.destination, 572u) << plane;
    EXPECT_EQ(header.dma, plane == 0 ? 183u : 184u);
    EXPECT_EQ(header.stride, kWidth) << plane;
    EXPECT_EQ(header.bytes, kWidth * (plane == 0 ? kHeight : kHeight / 2)) << plane;
  }
  // The list can have empty places, hence the null check.
  for (vrm::CBuffer* buffer : frame.BufferList()) {
    if (buffer != nullptr) {
      buffer->Release();
    }
  }
  vrm::vrmMsg algo;
  ASSERT_EQ(harness_->Out(0, 0, FLOWBASE_OUTPUT_ALG_DATA).Pend(&algo, vrm::kNoWait), 0);
  algo.buffers.list[0]->Release();
  // Both output buffers are home again; a reference still held on the frame's buffer would leave
  // 1.
  EXPECT_EQ(output_->BufferInPoolGet(), 2u);
}

}  // namespace
}  // namespace irisk
