// The statistics record that algorithm control sends the video flow: one layout on both sides.
// Algorithm control builds it from a statistics kind's DMA description and its hardware header;
// the flow keeps it and points its statistics DMAs with it. The byte positions below are those
// that the two sides agree on, written out here apart from the record's declaration.

#include <cstring>
#include <memory>
#include <vector>

#include "base/address.h"
#include "irisk/algo/algo_control_channel.h"
#include "irisk/algo/wexa/algo_control_wexa_channel.h"
#include "irisk/algo/wexa/wexa_request_streams.h"
#include "irisk/flow/tests/video_flow_fixture.h"
#include "irisk/flow/video_flow_dma_support.h"

namespace irisk {
namespace {

using namespace flow_test;

/// Where each area's offset and byte count lie in the hardware statistics header, in the order
/// of the record's areas (main, tile, thumbnail, local histogram, FPNS, AF tiles).
constexpr uint32_t kHeaderAreaWords[6][2] = {{16272, 16360}, {16288, 16292}, {16304, 16308},
                                             {16320, 16324}, {16336, 16340}, {16352, 16356}};
/// The statistics DMAs of kind 0 after the first, in the order of the areas, and their bits of
/// the statistics word; the first is DMA 36 on bit 1.
constexpr uint32_t kAreaDmas[6][2] = {{52, 9}, {53, 10}, {38, 4}, {55, 12}, {56, 13}, {54, 11}};

uint32_t Word(const void* record, size_t at) {
  uint32_t word;
  std::memcpy(&word, static_cast<const uint8_t*>(record) + at, sizeof(word));
  return word;
}
uint64_t Doubleword(const void* record, size_t at) {
  uint64_t word;
  std::memcpy(&word, static_cast<const uint8_t*>(record) + at, sizeof(word));
  return word;
}

/// A hardware header whose every byte is 0xEE but for the area words, which get `areaOffset(k)`
/// and a distinct count.
std::vector<uint8_t> Header(uint32_t (*areaOffset)(unsigned), uint32_t countBase) {
  std::vector<uint8_t> header(kStatHeaderBytes, 0xEE);
  for (unsigned k = 0; k < 6; ++k) {
    const uint32_t words[2] = {areaOffset(k), countBase + k};
    for (unsigned n = 0; n < 2; ++n) {
      std::memcpy(header.data() + kHeaderAreaWords[k][n], &words[n], sizeof(uint32_t));
    }
  }
  return header;
}

/// The channel records that algorithm control keeps, with kind `kind`'s description and header.
struct sSender {
  std::unique_ptr<sAlgoControlChDescr> d = std::make_unique<sAlgoControlChDescr>();
  std::unique_ptr<sAlgoControlWexaCh> w = std::make_unique<sAlgoControlWexaCh>();
};

TEST_F(VideoFlow, AStatisticsRecordCarriesEveryFieldWhereBothSidesReadIt) {
  std::unique_ptr<vrm::CBufferPoolStatic> pool = BytePool("Desc", 1, 256);
  vrm::CBuffer* buffer = pool->Get(vrm::kNoWait);
  const std::vector<uint8_t> headers[2] = {Header([](unsigned k) { return 0x100u + k; }, 0x200),
                                           Header([](unsigned k) { return 0x300u + k; }, 0x400)};
  for (unsigned kind = 0; kind < 2; ++kind) {
    sSender s;
    // The other kind's description and header are there too, and must not be taken.
    for (unsigned i = 0; i < 2; ++i) {
      s.d->statHeader[i] = const_cast<uint8_t*>(headers[i].data());
      s.w->statsDma[i] = {.buffer = i == kind ? buffer : nullptr,
                          .secondAddress = 0x1122334455667700u + i,
                          .size = {0x5000u + i, 0x6000u + i},
                          .stride = 0xAAAA5550u + i,
                          .word = 0x7000u + i};
    }
    const sFlowBaseStatsBufferInfo record = wexa_request::StatsRecord(*s.d, *s.w, kind);
    ASSERT_EQ(sizeof record, 88u);
    SCOPED_TRACE(kind);
    EXPECT_EQ(Doubleword(&record, 0), base::ToAddress(buffer)) << "the buffer";
    EXPECT_EQ(Word(&record, 8), 0x5000u + kind) << "its size";
    EXPECT_EQ(Doubleword(&record, 16), 0x1122334455667700u + kind);
    EXPECT_EQ(Word(&record, 24), 0x6000u + kind);
    EXPECT_EQ(Word(&record, 28), (0x5550u + kind) << 16 | 0xAAAA) << "halves exchanged";
    EXPECT_EQ(Word(&record, 32), 0x7000u + kind);
    for (unsigned k = 0; k < 6; ++k) {
      EXPECT_EQ(Word(&record, 36 + 8 * k), (kind == 0 ? 0x100u : 0x300u) + k) << "area " << k;
      EXPECT_EQ(Word(&record, 40 + 8 * k), (kind == 0 ? 0x200u : 0x400u) + k) << "area " << k;
    }
  }
  // Without a header the areas are empty; the description still goes.
  sSender bare;
  bare.w->statsDma[0] = {.buffer = buffer, .size = {64, 0}};
  const sFlowBaseStatsBufferInfo record = wexa_request::StatsRecord(*bare.d, *bare.w, 0);
  EXPECT_EQ(record.buffer, buffer);
  for (unsigned k = 0; k < 6; ++k) {
    EXPECT_EQ(Word(&record, 36 + 8 * k), 0u) << k;
    EXPECT_EQ(Word(&record, 40 + 8 * k), 0u) << k;
  }
  buffer->Release();
}

/// The statistics DMAs of kind 0 as the flow programmed them for the frame's first sub-job.
class StatisticsRecordFlow : public VideoFlow {
 protected:
  void SetUp() override {
    Run(0, Setup(0, 1u << 9 | 1u << 10));
    for (uint32_t bit : {1u, 9u, 10u, 4u, 12u, 13u, 11u}) {
      ASSERT_EQ(flow_->EnableDma(video_flow_dma::kGroupStats, bit, true, 0), 0);
    }
  }
  /// Runs a frame and gives the frame's own statistics buffer.
  vrm::CBuffer* FrameStats() {
    Frame(0, 1);
    EXPECT_EQ(client_->gos.size(), 1u);
    if (client_->gos.empty()) {
      return nullptr;
    }
    go_ = client_->gos[0];
    client_->Done(go_);
    client_->gos.clear();
    vrm::vrmMsg message;
    EXPECT_TRUE(Next(0, FLOWBASE_OUTPUT_ALG_DATA, message));
    vrm::CBuffer* listed[CVideoFlowWexa::kAlgOutputs] = {};
    std::memcpy(listed, message.buffers.list[0]->Data<uint8_t>(), sizeof(listed));
    vrm::CBuffer* stats = listed[kAlgStats0];
    ReleaseAlgData(message);
    return stats;
  }
  const sCISPLogicalDMASettings& Settings(uint32_t id) { return DmaOf(go_, id)->Settings(); }
  sGo go_{};
};

TEST_F(StatisticsRecordFlow, ASentRecordPointsTheStatisticsDmas) {
  std::unique_ptr<vrm::CBufferPoolStatic> pool = BytePool("Desc", 1, 256);
  vrm::CBuffer* own = pool->Get(vrm::kNoWait);
  sSender s;
  const std::vector<uint8_t> header = Header([](unsigned k) { return 64u * (k + 1); }, 0x20);
  s.d->statHeader[0] = const_cast<uint8_t*>(header.data());
  s.w->statsDma[0] = {.buffer = own, .size = {256, 0}};
  const sFlowBaseStatsBufferInfo record = wexa_request::StatsRecord(*s.d, *s.w, 0);
  ASSERT_EQ(flow_->StatsBufferConfig(&record, 0, 0), 0);
  own->Release();  // the flow holds its own reference now

  vrm::CBuffer* stats = FrameStats();
  ASSERT_NE(stats, nullptr);
  EXPECT_EQ(Settings(36).enable, 1);
  EXPECT_EQ(Settings(36).address, base::ToAddress(own->Data<uint8_t>())) << "the record's buffer";
  const uint64_t start = base::ToAddress(stats->Data<uint8_t>());
  for (unsigned k = 0; k < 6; ++k) {
    const uint32_t dma = kAreaDmas[k][0];
    EXPECT_EQ(Settings(dma).enable, 1) << dma;
    EXPECT_EQ(Settings(dma).address, start + 64 * (k + 1)) << dma;
    EXPECT_EQ(Settings(dma).length, stats->Size() - 64 * (k + 1)) << dma;
  }
  EndAndGiveBack({{12, stats_[0].get()}});
  EXPECT_EQ(pool->BufferInPoolGet(), 1u) << "the flow gave the record's buffer back";
}

TEST_F(StatisticsRecordFlow, ARecordWithoutABufferGivesTheHeldOneBackAndKeepsItsAreas) {
  std::unique_ptr<vrm::CBufferPoolStatic> pool = BytePool("Desc", 1, 256);
  sSender s;
  s.w->statsDma[0] = {.buffer = pool->Get(vrm::kNoWait), .size = {256, 0}};
  sFlowBaseStatsBufferInfo record = wexa_request::StatsRecord(*s.d, *s.w, 0);
  ASSERT_EQ(flow_->StatsBufferConfig(&record, 0, 0), 0);
  s.w->statsDma[0].buffer->Release();

  // The next record names no buffer; its last area starts at the statistics buffer's end.
  record = {};
  for (unsigned k = 0; k < 6; ++k) {
    record.areas[k].offset = 128u * (k + 1);
  }
  record.areas[5].offset = 4096;
  ASSERT_EQ(flow_->StatsBufferConfig(&record, 0, 0), 0);
  EXPECT_EQ(pool->BufferInPoolGet(), 1u) << "the held buffer is back at once";

  vrm::CBuffer* stats = FrameStats();
  ASSERT_NE(stats, nullptr);
  const uint64_t start = base::ToAddress(stats->Data<uint8_t>());
  EXPECT_EQ(Settings(36).enable, 1);
  EXPECT_EQ(Settings(36).address, start) << "the frame's buffer, from its start";
  for (unsigned k = 0; k < 5; ++k) {
    EXPECT_EQ(Settings(kAreaDmas[k][0]).address, start + 128 * (k + 1)) << kAreaDmas[k][0];
  }
  EXPECT_EQ(Settings(54).enable, 0) << "an area outside the buffer is not written";
  EndAndGiveBack({{12, stats_[0].get()}});
}

}  // namespace
}  // namespace irisk
