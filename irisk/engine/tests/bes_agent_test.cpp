// The warp agent on the bench: picture-tile warps through the engine server and the execution loop,
// with compressed output carried from tile to tile, the passes and sources of each mode, and what
// it refuses of the host's tables.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "irisk/abi/warp_job.h"
#include "irisk/engine/CISPLogicalDMAManagerWexa.h"
#include "irisk/engine/agent/CIspEngineAgentBesWexa.h"
#include "irisk/engine/tests/engine_fixture.h"
#include "irisk/engine/tests/general_process_fixture.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/io/vrmMsg.h"
#include "vrm/testing/CMultiFilterHarness.h"

namespace irisk {
namespace {

using namespace engine_test;

constexpr uint32_t kTwoPass = 32;
constexpr uint32_t kSinglePass = 33;
constexpr uint32_t kTableAt = 64;
constexpr uint32_t kSizeAt = 16;

/// A picture of two planes, each in memory of its own.
struct sPicture {
  sPicture(uint32_t stride, uint32_t lines) : luma(stride * lines), chroma(stride * lines / 2) {
    void* addresses[] = {luma.data(), chroma.data()};
    const uint64_t sizes[] = {luma.size(), chroma.size()};
    const uint64_t strides[] = {stride, stride};
    buffer.Link(0, 2, addresses, sizes, strides, sizes);
  }
  std::vector<uint8_t> luma, chroma;
  vrm::CBuffer buffer{nullptr, false};
};

class BesAgent : public EngineServer {
 protected:
  BesAgent() {
    harness_ = std::make_unique<vrm::CMultiFilterHarness<CIspEngineAgentBesWexa>>(
        agent_, vrm::sMultiPins{1, 1, 1, 1, 1, 1});
    EXPECT_EQ(agent_.ChannelStart(0), 0);
    blocks_.autoDone = {kTwoPass, kSinglePass};
    // As each tile starts: what its compressed luma output was given, then the offsets at which
    // the hardware ends the tile.
    blocks_.onStart = [this](uint32_t source, uint32_t bank) {
      sStart start{source, bank};
      if (CISPLogicalDMAWexa* dma = agent_.Manager()->Created(_eISPHWWexaDMAId{179})) {
        start.lumaFrom = static_cast<uint32_t>(dma->CompBuffer(4));
        start.continuation = dma->HeaderMode(3);
        start.enabled = dma->Settings().enable;
      }
      if (CISPLogicalDMAWexa* dma = agent_.Manager()->Created(_eISPHWWexaDMAId{181})) {
        start.chromaFrom = static_cast<uint32_t>(dma->CompBuffer(4));
      }
      starts_.push_back(start);
      const uint32_t n = static_cast<uint32_t>(starts_.size());
      bench_.bank[bank].words[0x94E7C / 4] = 0xF0000000 | 0x1000 * n;
      bench_.bank[bank].words[0x94ED8 / 4] = 0xA0000000 | 0x800 * n;
    };
  }
  ~BesAgent() override { harness_.reset(); }

  struct sStart {
    uint32_t source, bank;
    uint32_t lumaFrom = 0, chromaFrom = 0;
    uint8_t continuation = 0, enabled = 0;
  };

  /// A descriptor with a table of `tiles` tiles of 64 x 64, one under the other, one matrix each.
  std::unique_ptr<sTestBuffer> Descriptor(uint8_t tiles, uint8_t passMode, uint32_t matrices = 3) {
    auto buffer =
        std::make_unique<sTestBuffer>(kTableAt + sizeof(_sCBesWarpPicTileInfo) + matrices * 36);
    sCIspBesWarpJobDescriptor descriptor{};
    descriptor.version = 4;
    descriptor.tileTable = kTableAt;
    buffer->Put(0, descriptor);
    _sCBesWarpPicTileInfo info{};
    info.tileCount = tiles;
    info.passMode = passMode;
    for (uint32_t i = 0; i < kBesWarpTiles; ++i) {
      const uint16_t y = static_cast<uint16_t>(64 * (i % 3));
      info.tiles[i] = {0, y, 64, 64, 0, y, 64, 64, 1, 64};
    }
    buffer->Put(kTableAt, info);
    for (uint32_t m = 0; m < matrices; ++m) {
      const float identity[9] = {1, 0, static_cast<float>(m), 0, 1, 0, 0, 0, 1};
      std::memcpy(buffer->memory.data() + kTableAt + sizeof(info) + 36 * m, identity, 36);
    }
    return buffer;
  }

  void Job(sTestBuffer& descriptor, uint8_t type = 0) {
    vrm::CBuffer* list[] = {&input_.buffer, &output_.buffer, &descriptor.buffer, &metadata_.buffer,
                            &sizes_.buffer};
    uint8_t trailing[40] = {};
    trailing[37] = type;
    harness_->Post(0, 0, 0, vrm::vrmMsg::Buffers(list, trailing, sizeof(trailing)));
  }

  void CompressedOutput() {
    sCIspCmdChGeneralProcessCompressConfig config{};
    config.outputCompressed = 1;
    for (sCIspCompressPlane* plane : {&config.output.luma, &config.output.chroma}) {
      plane->headerMode = 2;
      plane->stride = 256;
      plane->bufferParameter = 7;
      plane->headerOffset = 1024;
      plane->headerParameter = 9;
      plane->headerFlag = 1;
    }
    ASSERT_TRUE(agent_.CompressConfigSet(&config));
  }

  sCIspGeneralProcessOutputCompressedSize Sizes() const {
    return sizes_.Get<sCIspGeneralProcessOutputCompressedSize>(kSizeAt);
  }

  CIspEngineAgentBesWexa agent_{"BesUserAgent", nullptr, 40, 0, 1};
  std::unique_ptr<vrm::CMultiFilterHarness<CIspEngineAgentBesWexa>> harness_;
  sPicture input_{256, 192};
  sPicture output_{256, 192};
  sTestBuffer metadata_{kMetaDataBytes};
  sTestBuffer sizes_{64};
  std::vector<sStart> starts_;

 public:
  void SetUp() override {
    sCIspBesWarpSizeBuffer sizes{};
    sizes.compressedSize = kSizeAt;
    sizes_.Put(0, sizes);
    sMetaWarpInfo warp{};
    warp.stripFrameCount = 5;
    metadata_.Put(offsetof(sMetaData, warp), warp);
  }
};

TEST_F(BesAgent, AThreeTileCompressedWarpCarriesItsOffsetsFromTileToTile) {
  CompressedOutput();
  auto descriptor = Descriptor(3, 1);
  Job(*descriptor);
  ASSERT_EQ(starts_.size(), 3u);
  EXPECT_EQ(agent_.TilesRun(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(starts_[i].source, kSinglePass) << i;
    EXPECT_EQ(starts_[i].enabled, 1u) << i;
    // Each tile goes on from the offsets that the one before it ended at, cut to 28 bits.
    EXPECT_EQ(starts_[i].lumaFrom, 0x1000u * i) << i;
    EXPECT_EQ(starts_[i].chromaFrom, 0x800u * i) << i;
    EXPECT_EQ(starts_[i].continuation, i == 0 ? 0 : 1) << i;
  }
  EXPECT_EQ(Sizes().lumaTileOffset, 0x3000u);
  EXPECT_EQ(Sizes().chromaTileOffset, 0x1800u);
  EXPECT_EQ(agent_.StripFrameCount(), 5u);
  EXPECT_EQ(input_.buffer.GetRetain(), 1);
  EXPECT_EQ(descriptor->buffer.GetRetain(), 1);
}

TEST_F(BesAgent, PassModeChoosesTheSourceAndAnEmptyTableStartsNothing) {
  auto twoPass = Descriptor(2, 0);
  Job(*twoPass);
  ASSERT_EQ(starts_.size(), 2u);
  EXPECT_EQ(starts_[0].source, kTwoPass);
  starts_.clear();
  auto none = Descriptor(0, 0);
  sizes_.Put(kSizeAt, sCIspGeneralProcessOutputCompressedSize{7, 7});
  Job(*none);
  EXPECT_TRUE(starts_.empty());
  EXPECT_EQ(Sizes().lumaTileOffset, 0u);
  EXPECT_EQ(Sizes().chromaTileOffset, 0u);
}

TEST_F(BesAgent, TilesThatReachBeyondTheHostsBuffersAreSkippedAlone) {
  // 33 tiles are beyond the table: none runs.
  auto tooMany = Descriptor(33, 1, 40);
  Job(*tooMany);
  EXPECT_TRUE(starts_.empty());
  // Three tiles over two matrices: the third has none left. A tile below the input picture is
  // skipped too.
  auto short2 = Descriptor(3, 1, 2);
  Job(*short2);
  EXPECT_EQ(starts_.size(), 2u);
  starts_.clear();
  auto below = Descriptor(3, 1);
  _sCBesWarpPicTileInfo info = below->Get<_sCBesWarpPicTileInfo>(kTableAt);
  info.tiles[1].inputY = 160;  // 160 + 64 lines > 192
  below->Put(kTableAt, info);
  Job(*below);
  EXPECT_EQ(starts_.size(), 2u);
  EXPECT_EQ(agent_.TilesRun(), 2u);
  // A tile table whose offset lies past its buffer runs nothing, and still returns the buffers.
  starts_.clear();
  sCIspBesWarpJobDescriptor descriptor = below->Get<sCIspBesWarpJobDescriptor>(0);
  descriptor.tileTable = 1u << 20;
  below->Put(0, descriptor);
  Job(*below);
  EXPECT_TRUE(starts_.empty());
  for (vrm::CBuffer* buffer :
       {&input_.buffer, &output_.buffer, &below->buffer, &metadata_.buffer, &sizes_.buffer}) {
    EXPECT_EQ(buffer->GetRetain(), 1);
  }
}

TEST_F(BesAgent, AJobOfTypeThreePassesThePictureOnWithTheFramesBuffers) {
  sTestBuffer frame[6] = {sTestBuffer(8), sTestBuffer(8), sTestBuffer(8),
                          sTestBuffer(8), sTestBuffer(8), sTestBuffer(8)};
  // The frame history's stage buffers and request description, each with the reference that
  // the history took for the agent.
  sMetaHistoryInfo history = metadata_.Get<sMetaHistoryInfo>(offsetof(sMetaData, history));
  for (uint32_t n = 0; n < 6; ++n) {
    frame[n].buffer.Retain();
    const uint64_t ref = reinterpret_cast<uintptr_t>(&frame[n].buffer);
    (n < 5 ? history.stage[n].bufferRef : history.requestDescription) = ref;
  }
  metadata_.Put(offsetof(sMetaData, history), history);
  auto descriptor = Descriptor(1, 1);
  Job(*descriptor, 1);
  Job(*descriptor, CIspEngineAgentBesWexa::kJobTypePassOn);
  const vrm::vrmMsg message = harness_->Take(0, 0, 0);
  const auto list = message.BufferList();
  ASSERT_EQ(list.size(), 8u);
  EXPECT_EQ(list[0], &input_.buffer);
  EXPECT_EQ(list[1], &frame[0].buffer);
  EXPECT_EQ(list[2], &sizes_.buffer);
  EXPECT_EQ(list[7], &frame[5].buffer);
  for (vrm::CBuffer* buffer : list) {
    buffer->Release();
  }
  for (const sTestBuffer& buffer : frame) {
    EXPECT_EQ(buffer.buffer.GetRetain(), 1);
  }
  EXPECT_EQ(input_.buffer.GetRetain(), 1);
}

}  // namespace
}  // namespace irisk
