// The command set: every number has its row, refusals reach the sender, read-backs answer what
// the settings left, and the statistics header follows the settings.

#include <algorithm>
#include <functional>

#include "irisk/abi/fe_stats_view.h"
#include "irisk/stats/tests/fe_stat_rig.h"

namespace irisk::testing_stats {
namespace {

class FEStatCommands : public CStatsRig {
 protected:
  static constexpr uint32_t kBlock = 0x20000;  // pipe 0's registers in a bank

  FEStatCommands() {
    // Stopped, a command runs as it arrives and its refusal reaches the sender.
    EXPECT_EQ(filter_->Stop(), 0);
    EXPECT_EQ(filter_->InputSizeConfig(640, 480), 0);
  }
};

TEST_F(FEStatCommands, EveryNumberHasItsRow) {
  for (int32_t i = 0; i < kFEStatCmdCount; ++i) {
    EXPECT_EQ(CFEStatQuil::kCommandRows[i].number, i);
  }
}

TEST_F(FEStatCommands, IndicesAndCountsBeyondTheirTablesAreRefused) {
  const sBTRect rect{0, 0, 64, 64};
  uint16_t gamma[kFEStatGammaEntries + 1] = {};
  uint32_t slin[kFEStatSlinEntries + 1] = {};
  uint32_t histogram[4096] = {};
  sCFEStatPixelFilterConfig pixelFilter{.filter = 8};
  sCFEStatThumbnailConfig thumbnail{.thumbnail = 6, .enable = 1};
  struct sCase {
    const char* what;
    std::function<int()> call;
    int status;
  };
  const sCase kCases[] = {
      {"AE threshold, not handled", [&] { return filter_->AEPixelThresholdSet(1, 2, true); }, -1},
      {"AF threshold, not handled", [&] { return filter_->AFPixelThresholdSet(1, 2, true); }, -1},
      {"number above 80", [&] { return filter_->CmdSend(81, uint32_t{1}, vrm::kForever); }, -1},
      {"AE window 8", [&] { return filter_->AEWindowSet(8, &rect, true); }, -1},
      {"AE window 7", [&] { return filter_->AEWindowSet(7, &rect, true); }, 0},
      {"AWB window 8 enable", [&] { return filter_->AWBWindowEnable(8, true, true); }, -1},
      {"AF window 16", [&] { return filter_->AFWindowSet(16, &rect, true); }, -1},
      {"AF window 15", [&] { return filter_->AFWindowSet(15, &rect, true); }, 0},
      {"AF window read-back 16",
       [&] {
         sBTRect back{};
         return filter_->AFWindowGet(16, &back);
       },
       -1},
      {"bracket window 16", [&] { return filter_->AFWindow4BracketCaptureSet(16, &rect, true); },
       -1},
      {"face window 16", [&] { return filter_->AF4FDWindowSet(16, 4096, true); }, -1},
      {"thumbnail 6", [&] { return filter_->ThumbnailConfigSet(&thumbnail, true); }, -1},
      {"pixel filter 8", [&] { return filter_->PixelFilterConfig(&pixelFilter); }, -1},
      {"colour channel 4", [&] { return filter_->DPRConfig(eFEStatsChannel{4}, 1, 2, true); }, -1},
      {"black level of channel 4",
       [&] { return filter_->BLCConfig(eColorChannel{4}, 256, 64, 64, 0, 0, 1023, 10); }, -1},
      {"black level of 7 bits",
       [&] { return filter_->BLCConfig(eColorChannel{0}, 256, 64, 64, 0, 0, 127, 7); }, -1},
      {"black level of 17 bits",
       [&] { return filter_->BLCConfig(eColorChannel{0}, 256, 64, 64, 0, 0, 1023, 17); }, -1},
      {"black level of 10 bits",
       [&] { return filter_->BLCConfig(eColorChannel{0}, 256, 64, 64, 0, 0, 1023, 10); }, 0},
      {"black level above white",
       [&] { return filter_->BLCConfig(eColorChannel{1}, 256, 2000, 2000, 0, 0, 1023, 10); }, 0},
      {"inverse black level of channel 5",
       [&] { return filter_->IBLCConfig(eColorChannel{5}, 256, 0, 0, 0, 0); }, -1},
      {"gamma of 258", [&] { return filter_->CSCGammaSet(gamma, kFEStatGammaEntries + 1); }, -1},
      {"gamma of 257", [&] { return filter_->CSCGammaSet(gamma, kFEStatGammaEntries); }, 0},
      {"linearisation of 258", [&] { return filter_->SlinMemSet(slin, 258, 0); }, -1},
      {"linearisation past its end", [&] { return filter_->SlinMemSet(slin, 257, 1); }, -1},
      {"linearisation of 257", [&] { return filter_->SlinMemSet(slin, 257, 0); }, 0},
      {"colour histogram capture with it off", [&] { return filter_->ColorHistCapture(histogram); },
       -1},
  };
  for (const sCase& c : kCases) {
    EXPECT_EQ(c.call(), c.status) << c.what;
  }
}

// The white level fills its low bits with its own top bits, so a full-scale pixel of any depth
// spans the whole 16-bit range: gain = 2^32 / (((W << (16 - d)) | (W >> (2d - 16))) - (B << (16 -
// d)) + 1).
TEST_F(FEStatCommands, TheBlackLevelGainSpansTheWhiteLevelAtEveryDepth) {
  struct sCase {
    uint16_t depth;
    uint32_t white;
    uint32_t black;
    uint32_t gain;
  };
  constexpr sCase kCases[] = {
      {10, 1023, 64, 0x11111},  // span 65535 - 4096 + 1
      {12, 4095, 256, 0x11111},
      {14, 16383, 0, 0x10000},  // span 65536
      {16, 65535, 0, 0x10000},
      {8, 255, 16, 0x11111},
      // A white level at or below the black level spans nothing: the full scale stands for it.
      {14, 0, 1024, 0x11111},
      {10, 32, 64, 0x11111},
  };
  for (const sCase& c : kCases) {
    ASSERT_EQ(filter_->BLCConfig(eColorChannel{0}, 256, c.black, c.black, 0, 0, c.white, c.depth),
              0);
    EXPECT_EQ(filter_->BlackLevelGain(0), c.gain) << c.depth << " bits";
  }
}

TEST_F(FEStatCommands, ReadBacksAnswerWhatTheSettingsLeft) {
  eStreamingMode mode{};
  ASSERT_EQ(filter_->ModeSet(kStreamingDma, true), 0);
  ASSERT_EQ(filter_->ModeGet(&mode), 0);
  EXPECT_EQ(mode, kStreamingDma);
  ASSERT_EQ(filter_->ModeSet(eStreamingMode{7}, true), 0);  // other modes are ignored
  ASSERT_EQ(filter_->ModeGet(&mode), 0);
  EXPECT_EQ(mode, kStreamingDma);

  uint64_t source = 0;
  ASSERT_EQ(filter_->AF4FDSourceSet(true, 4, true), 0);
  ASSERT_EQ(filter_->AF4FDSourceGet(&source, true), 0);
  EXPECT_EQ(source, 4u);

  // Windows read back in input pixels through the statistics scale.
  ASSERT_EQ(filter_->PreScaleSet(0x8000, 0x8000, 0, 0), 0);
  const sBTRect rect{200, 120, 160, 80};
  sBTRect back{};
  ASSERT_EQ(filter_->AWBWindowSet(2, &rect, true), 0);
  ASSERT_EQ(filter_->AWBWindowGet(2, &back), 0);
  EXPECT_EQ(std::tie(back.x, back.y, back.width, back.height),
            std::make_tuple(200u, 120u, 160u, 80u));

  const sCFEStatHist0Config hist0{.scale = {0x100, 0x200, 0x300}, .offset = {1, 2, 3}, .colour = 2};
  sCFEStatHist0Config got{};
  ASSERT_EQ(filter_->Hist0ConfigSet(&hist0), 0);
  ASSERT_EQ(filter_->Hist0ConfigGet(&got), 0);
  EXPECT_EQ(got.scale[2], 0x300u);
  EXPECT_EQ(got.offset[1], 2);
  EXPECT_EQ(got.colour, 2u);
}

TEST_F(FEStatCommands, TheHeaderFollowsEnablesAndThumbnails) {
  const _FE_3A_Stats_Wexa& h = filter_->Header();
  ASSERT_EQ(filter_->AEWindowEnable(1, true, true), 0);
  ASSERT_EQ(filter_->AFWindowEnable(4, true, true), 0);
  EXPECT_EQ(h.aeWindowEnable[1], 1);
  EXPECT_EQ(h.afWindowEnable[4], 1);
  const sBTRect rect{0, 0, 64, 64};
  ASSERT_EQ(filter_->AEWindowSet(1, &rect, true), 0);
  EXPECT_NE(h.aeWindowSize[1], 0u);
  ASSERT_EQ(filter_->AEWindowEnable(1, false, true), 0);
  EXPECT_EQ(h.aeWindowSize[1], 0u);  // a disabled window has no size

  const sCFEStatThumbnailConfig on{.thumbnail = 2, .enable = 1};
  const sCFEStatThumbnailConfig off{.thumbnail = 2, .enable = 0};
  ASSERT_EQ(filter_->ThumbnailConfigSet(&on, true), 0);
  ASSERT_EQ(filter_->ThumbnailConfigSet(&on, true), 0);
  EXPECT_EQ(h.thumbnailCount, 1);  // the same enable twice counts once
  ASSERT_EQ(filter_->ThumbnailConfigSet(&off, true), 0);
  EXPECT_EQ(h.thumbnailCount, 0);

  for (const auto& [component, field] :
       {std::pair{kFEStatColorHistogram, &_FE_3A_Stats_Wexa::colorHistEnable},
        {kFEStatHistogram, &_FE_3A_Stats_Wexa::histEnable},
        {kFEStatHistogram0B, &_FE_3A_Stats_Wexa::hist0BEnable},
        {kFEStatLocalHistogram, &_FE_3A_Stats_Wexa::localHistEnable},
        {kFEStatLumaRowSums, &_FE_3A_Stats_Wexa::lumaRowSumEnable}}) {
    ASSERT_EQ(filter_->ComponentEnable(component, true, true), 0);
    EXPECT_EQ(h.*field, 1) << component;
  }
}

// The thumbnails of a zoom update: the region in the blocks it is given, each block the even
// number of statistics pixels that covers the region in that many columns and rows, at least 16
// across and 2 down, moved left at the frame's edge rather than cut. The block takes that
// down-sampling, and the buffers' layout then gives each thumbnail one sample per column and row.
TEST_F(FEStatCommands, ZoomThumbnailsAverageBlocksThatCoverTheirColumnsAndRows) {
  const _FE_3A_Stats_Wexa& h = filter_->Header();
  const sCFEStatZoomRect crop{0, 0, 640, 480};
  const sCFEStatZoomRect none{0, 0, 0, 0};
  const sCFEStatThumbnailConfig on{.thumbnail = 0, .enable = 1};
  ASSERT_EQ(filter_->ThumbnailConfigSet(&on, true), 0);
  struct sCase {
    sCFEStatZoomRect thumbnail;
    uint16_t blockX, blockY;  // input pixels
    uint16_t x, factorX, factorY;
    uint32_t columns, rows;
  };
  const sCase kCases[] = {
      {{0, 0, 640, 480}, 64, 48, 0, 64, 48, 10, 10},
      {{600, 0, 40, 40}, 8, 8, 560, 16, 8, 5, 5},  // 5 blocks of 16 would pass 640
      {{0, 0, 64, 8}, 16, 1, 0, 16, 2, 4, 8},      // at least 2 rows a block
  };
  for (const sCase& c : kCases) {
    SCOPED_TRACE(c.thumbnail.x);
    ASSERT_EQ(filter_->StatZoomUpdate(640, 480, &crop, 64, 64, &crop, &none, &crop, &c.thumbnail,
                                      c.blockX, c.blockY),
              0);
    EXPECT_EQ(h.thumbnailX, c.x);
    EXPECT_EQ(h.thumbnailDsX, c.factorX);
    EXPECT_EQ(h.thumbnailDsY, c.factorY);
    EXPECT_EQ(h.thumbnailSize >> 16, c.columns * c.factorX);
    EXPECT_EQ(h.thumbnailSize & 0xFFFF, c.rows * c.factorY);
    EXPECT_EQ(Peek(0, kBlock + 0x66D4), uint32_t{c.factorY} << 16 | c.factorX);
    sCFEStatConfig size{};
    ASSERT_EQ(filter_->ConfigGet(&size), 0);
    EXPECT_EQ(h.thumbnailBytes, 2 * c.columns * c.rows);
  }
}

// A region reaches the block in statistics pixels: its origin and its end scaled, the end at least
// 8 input pixels in and held to the crop limit; without a pre-ISP crop nothing else holds it.
// Worked out here apart from the filter's own conversion, for each component whose region the
// block measures.
TEST_F(FEStatCommands, RegionsReachTheBlockScaledAndHeldToTheLimits) {
  struct sGeometry {
    uint32_t scaleX, scaleY;
    uint16_t limitX, limitY;
  };
  const sGeometry kGeometries[] = {{0x10000, 0x10000, 0, 0},
                                   {0x8000, 0x8000, 0, 0},
                                   {0xC000, 0x6000, 200, 100},
                                   {0x10000, 0x10000, 320, 240}};
  const sBTRect kRects[] = {
      {16, 8, 300, 200}, {0, 0, 4, 4}, {600, 400, 200, 200}, {37, 21, 3, 301}, {0, 0, 640, 480}};
  struct sComponent {
    eCFEStatComponent component;
    uint32_t start, end;  // the block's registers of the region's origin and end
  };
  const sComponent kComponents[] = {{kFEStatColorHistogram, 0x4188, 0x418C},
                                    {kFEStatHistogram, 0x4758, 0x475C},
                                    {kFEStatHistogram0B, 0x47B4, 0x47B8},
                                    {kFEStatLumaRowSums, 0x4488, 0x448C}};
  // One axis: origin and end in statistics pixels, as the block keeps them (multiples of 4).
  const auto axis = [](uint32_t origin, uint32_t size, uint32_t scale, uint16_t limit) {
    const uint32_t start = static_cast<uint32_t>(uint64_t{origin} * scale >> 16);
    const uint32_t end = std::max(origin + size, 8u);
    uint32_t scaled = static_cast<uint32_t>(uint64_t{end} * scale >> 16);
    if (limit != 0) {
      scaled = std::min<uint32_t>(scaled, limit);
    }
    return std::pair{start & 0x1FFC, scaled & 0x1FFC};
  };
  for (const sGeometry& g : kGeometries) {
    ASSERT_EQ(filter_->PreScaleSet(g.scaleX, g.scaleY, g.limitX, g.limitY), 0);
    for (const sBTRect& r : kRects) {
      const auto [x0, x1] = axis(r.x, r.width, g.scaleX, g.limitX);
      const auto [y0, y1] = axis(r.y, r.height, g.scaleY, g.limitY);
      for (const sComponent& c : kComponents) {
        SCOPED_TRACE(testing::Message()
                     << "scale " << g.scaleX << "/" << g.scaleY << ", limits " << g.limitX << "/"
                     << g.limitY << ", rect " << r.x << "," << r.y << " " << r.width << "x"
                     << r.height << ", component " << c.component);
        ASSERT_EQ(filter_->ComponentRegionSet(c.component, &r, true), 0);
        EXPECT_EQ(Peek(0, kBlock + c.start) & 0x1FFC1FFC, y0 << 16 | x0);
        EXPECT_EQ(Peek(0, kBlock + c.end) & 0x1FFC1FFC, y1 << 16 | x1);
      }
    }
  }
}

// The zoom update's tile interval: the tiles' width is the first of the two, their height the
// second, each scaled along its own direction; the block takes the rows' interval first.
TEST_F(FEStatCommands, TheZoomUpdatesTileIntervalIsWidthThenHeight) {
  const sCFEStatZoomRect crop{0, 0, 640, 480};
  const sCFEStatZoomRect none{0, 0, 0, 0};
  struct sCase {
    uint32_t scaleX, scaleY;
    uint16_t width, height;
    uint32_t x, y;  // statistics pixels
  };
  const sCase kCases[] = {
      {0x10000, 0x10000, 64, 32, 64, 32},
      {0x8000, 0x10000, 64, 48, 32, 48},
  };
  for (const sCase& c : kCases) {
    SCOPED_TRACE(c.scaleX);
    ASSERT_EQ(filter_->PreScaleSet(c.scaleX, c.scaleY, 0, 0), 0);
    ASSERT_EQ(filter_->StatZoomUpdate(640, 480, &crop, c.width, c.height, &crop, &none, &crop,
                                      &none, 0, 0),
              0);
    EXPECT_EQ(Peek(0, kBlock + 0x4480) & 0x0FFC0FFC, c.y << 16 | c.x);
  }
}

// The zoom update's AF tile area: on channels 0 and 1 the header records the centre half of the
// area as the dense AF's default region, valid, with the window-15 flag cleared.
TEST_F(FEStatCommands, TheZoomUpdateRecordsTheDenseAFCentre) {
  const _FE_3A_Stats_Wexa& h = filter_->Header();
  const sCFEStatZoomRect crop{0, 0, 640, 480};
  const sCFEStatZoomRect area{40, 20, 400, 200};
  const sCFEStatZoomRect none{0, 0, 0, 0};
  ASSERT_EQ(filter_->StatZoomUpdate(640, 480, &crop, 64, 64, &crop, &area, &crop, &none, 0, 0), 0);
  EXPECT_EQ(h.denseAFValid, 1u);
  EXPECT_EQ(h.afGridValid, 0u);
  const uint32_t centre[4] = {40 + 100, 20 + 50, 40 + 100 + 200, 20 + 50 + 100};
  EXPECT_TRUE(std::equal(std::begin(centre), std::end(centre), std::begin(h.denseAFCentre)));
}

// Command 47 keeps the down-sampling in statistics pixels in the header, and the block averages
// blocks of that size, so that the layout's thumbnails are as large as what the block writes.
TEST_F(FEStatCommands, TheThumbnailDownsamplingIsInStatisticsPixels) {
  ASSERT_EQ(filter_->PreScaleSet(0x8000, 0x8000, 0, 0), 0);
  ASSERT_EQ(filter_->ThumbnailDownsampleSet(32, 16, true), 0);
  EXPECT_EQ(filter_->Header().thumbnailDsX, 16);
  EXPECT_EQ(filter_->Header().thumbnailDsY, 8);
  EXPECT_EQ(Peek(0, kBlock + 0x66D4), uint32_t{8} << 16 | 16);
}

// A sensor gain past the inverse black level's range saturates it, and the second gain takes up
// the rest (e = 70865 for a gain of 5000: the second gain grows by 70865 x 256 / 65535 / 256).
TEST_F(FEStatCommands, AGainPastTheInverseBlackLevelScalesTheSecondGain) {
  ASSERT_EQ(filter_->Start(), 0);
  StatsPoolMake(1);
  vrm::CBuffer* meta = metaPool_.Get(vrm::kNoWait);
  std::memset(meta->Data(), 0, sizeof(sMetaData));
  auto* metadata = meta->Data<sMetaData>();
  metadata->sensorGain = 5000;
  metadata->stats.secondGain = 1000;
  vrm::CBuffer* list[] = {nullptr, meta};
  ASSERT_EQ(harness_->Post(0, vrm::vrmMsg::Buffers(list)), 0);
  EXPECT_EQ(metadata->stats.secondGain, 1000 * (70865 * 256 / 65535) / 256);
  metadata->sensorGain = 1000;  // within the range: the second gain is left as it is
  ASSERT_EQ(harness_->Post(0, vrm::vrmMsg::Buffers(list)), 0);
  EXPECT_EQ(metadata->stats.secondGain, 1000 * (70865 * 256 / 65535) / 256);
  meta->Release();
}

// The buffer layout, read back by the contract's own reader: the areas follow one another in the
// order and at the alignments that it expects, and the size that ConfigGet gives covers them.
TEST_F(FEStatCommands, TheBufferLayoutIsTheContracts) {
  ASSERT_EQ(filter_->ComponentEnable(kFEStatColorHistogram, true, true), 0);
  ASSERT_EQ(filter_->ComponentEnable(kFEStatHistogram, true, true), 0);
  ASSERT_EQ(filter_->ComponentEnable(kFEStatLumaRowSums, true, true), 0);
  const sBTRect whole{0, 0, 640, 480};
  ASSERT_EQ(filter_->ComponentRegionSet(kFEStatLumaRowSums, &whole, true), 0);
  ASSERT_EQ(filter_->TileSetup(64, 64, &whole, true), 0);
  ASSERT_EQ(filter_->AEWindowSet(0, &whole, true), 0);
  ASSERT_EQ(filter_->AEWindowEnable(0, true, true), 0);
  ASSERT_EQ(filter_->AFWindowEnable(3, true, true), 0);

  for (const bool thumbnails : {false, true}) {
    SCOPED_TRACE(thumbnails);
    const sCFEStatThumbnailConfig config{.thumbnail = 0, .enable = thumbnails};
    ASSERT_EQ(filter_->ThumbnailConfigSet(&config, true), 0);
    const sBTRect region{0, 0, 320, 240};
    ASSERT_EQ(filter_->ComponentRegionSet(kFEStatThumbnails, &region, true), 0);
    ASSERT_EQ(filter_->ThumbnailDownsampleSet(16, 16, true), 0);
    const sCFEStatLocalhistConfig local{.input = 0, .blockWidth = 80, .blockHeight = 60};
    ASSERT_EQ(filter_->LocalhistConfigSet(&local, true), 0);
    ASSERT_EQ(filter_->ComponentEnable(kFEStatLocalHistogram, true, true), 0);
    ASSERT_EQ(filter_->ComponentRegionSet(kFEStatLocalHistogram, &whole, true), 0);

    sCFEStatConfig size{};
    ASSERT_EQ(filter_->ConfigGet(&size), 0);
    const _FE_3A_Stats_Wexa& h = filter_->Header();
    std::vector<uint8_t> buffer(size.bufferBytes);
    std::memcpy(buffer.data(), &h, sizeof h);
    const CFEStatsReader reader(buffer.data(), buffer.size());
    ASSERT_TRUE(reader.Valid());
    EXPECT_TRUE(reader.CoversTotalSize());
    EXPECT_EQ(size.bufferBytes % 64, 0u);
    EXPECT_EQ(h.tileStatsOffset, 19584u);
    EXPECT_EQ(h.tileColumns, 10);  // 64-pixel tiles over 640 x 480, a part tile counted
    EXPECT_EQ(h.tileStatsBytes, uint32_t{h.tileColumns} * h.tileRows * 64);
    EXPECT_EQ(reader.TileArea().size(), h.tileStatsBytes);
    EXPECT_EQ(h.mainStatsOffset, h.tileStatsOffset + h.tileStatsBytes);
    EXPECT_EQ(h.mainStatsBytes, reader.PackedBytes());  // what the block packs
    EXPECT_EQ(h.mainStatsRoom, reader.MainPartsBytes() + kMainStatsRoomExtra);
    EXPECT_EQ(h.thumbnailOffset, (h.mainStatsOffset + h.mainStatsRoom + 4799) & ~63u);
    EXPECT_EQ(h.thumbnailBytes, thumbnails ? 2u * (320 / 16) * (240 / 16) : 0u);
    EXPECT_EQ(h.localHistOffset, (h.thumbnailOffset + h.thumbnailBytes + 63) & ~63u);
    EXPECT_EQ(h.localHistBytes, ((640u / 80) * (480 / 60) * h.localHistBins * 2 + 63) & ~63u);
    EXPECT_EQ(h.statsTotalSize, (h.localHistOffset + h.localHistBytes + 63) & ~63u);
    EXPECT_EQ(reader.ThumbnailArea().size(), h.thumbnailBytes);
    EXPECT_EQ(reader.LocalHistArea().size(), h.localHistBytes);
  }
}

}  // namespace
}  // namespace irisk::testing_stats
