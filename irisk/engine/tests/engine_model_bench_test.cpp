// The engine server's frame job ended by the simulator's engine model rather than by the test: the
// model reads the job's DMA channels from the bench's live bank, writes each output buffer with a
// header that names the job, and raises source done when its modelled time has passed.

#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <vector>

#include "base/native/bus.h"
#include "irisk/engine/CISPLogicalDMAManagerWexa.h"
#include "irisk/engine/tests/engine_fixture.h"
#include "irisk/engine/tests/engine_model_port.h"
#include "sim/core/clock.h"
#include "sim/devices/isp/engine_model.h"
#include "vrm/bsp/build_info.h"

namespace irisk {
namespace {

using namespace engine_test;

constexpr uint32_t kSource = 16;
constexpr uint32_t kDestination = 546;  // section 18
constexpr uint32_t kOutput = 36;        // an output channel of section 18, of 52 bytes

class EngineModelOnTheBench : public EngineServer {
 protected:
  EngineModelOnTheBench() {
    // The top-level block latches the destinations as the go word starts the source.
    blocks_.onStart = [this](uint32_t source, uint32_t) { ModelStart(*this, model_, source); };
  }

  sim::Clock clock_;
  CBenchPort port_{bench_, [this](unsigned source) { Done(source); }};
  sim::IspEngineModel model_{clock_, port_};
};

TEST_F(EngineModelOnTheBench, TheServersFrameJobIsEndedByTheModelWithItsOutputWritten) {
  const uint64_t buffer = CBenchPort::HostBase();
  constexpr uint32_t kWidth = 256, kHeight = 8, kStride = 256, kBytes = kStride * kHeight;
  CISPLogicalDMAManagerWexa* manager = client_->Manager(0);
  CISPLogicalDMAWexa* dma = manager->GetDma(_eISPHWWexaDMAId{kOutput}, 0);
  dma->Settings().width = kWidth;
  dma->Settings().height = kHeight;
  dma->Settings().stride = kStride;
  dma->Settings().address = buffer;
  dma->SetEnable(true);
  client_->DataDestinationConfig(eDataSource{kSource}, eDataDestination{kDestination}, 0);

  ASSERT_EQ(client_->SourceGo(eDataSource{kSource}, 0, 0, 41, 0, 0, false), 0);
  ASSERT_TRUE(Loop().IsActive(kSource));
  ASSERT_TRUE(model_.IsRunning(kSource)) << "the go word reached the model";
  ASSERT_EQ(model_.channels(kSource).size(), 1u) << "the manager's channel reached the bank";
  EXPECT_TRUE(model_.faults().empty()) << model_.faults()[0].text;

  // Nothing ends until the model's time has passed.
  clock_.AdvanceTo(clock_.Now() + sim::IspEngineModel::kStartTime - 1);
  EXPECT_TRUE(completions_.empty());
  clock_.AdvanceTo(clock_.NextEvent());
  EXPECT_EQ(completions_, (std::vector<sCompletion>{{67, 1u << kSource, 0, 41}}));
  EXPECT_FALSE(Loop().IsActive(kSource));

  const auto* words = static_cast<const uint32_t*>(base::port::ToPointer(buffer));
  sim::EngineOutput header;
  std::memcpy(&header, words, sizeof header);
  EXPECT_EQ(header.magic, sim::EngineOutput::kMagic);
  EXPECT_EQ(header.job, 1u);
  EXPECT_EQ(header.source, kSource);
  EXPECT_EQ(header.destination, kDestination);
  EXPECT_EQ(header.dma, kOutput);
  EXPECT_EQ(header.bytes, kBytes);
  EXPECT_EQ(header.stride, kStride);
  for (uint32_t n = sizeof header / 4; n < kBytes / 4; ++n) {
    ASSERT_EQ(words[n], sim::FillWord(1, kOutput, n)) << n;
  }
  EXPECT_EQ(words[kBytes / 4], 0u);
}

}  // namespace
}  // namespace irisk
