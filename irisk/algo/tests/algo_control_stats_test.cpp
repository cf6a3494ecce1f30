// Algorithm control's statistics: the buffer layout behind a block's header, read back through the
// contract's reader; the windows, regions and zoom update against the block driver over a
// register shadow; and the adapter's forwarding to algorithm control and a statistics filter.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "irisk/abi/fe_stats.h"
#include "irisk/abi/fe_stats_view.h"
#include "irisk/algo/CAlgoControlFEStat.h"
#include "irisk/algo/tests/algo_control_rig.h"
#include "irisk/drivers/festats/CFEStatsDrvWexa.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/blocks/stats/CISPFEStatsDrvWexa.h"
#include "irisk/engine/tests/isp_bench.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/services/CROIService.h"
#include "irisk/stats/CFEStatWexa.h"

namespace irisk::testing {
namespace {

// The layout, from header inputs: worked by hand from the buffer's rules (tiles at 19584, the
// main area's room, the thumbnail offset rounded down after 4799, the rest rounded up to 64).
TEST(StatisticsHeader, BufferLayoutFollowsWhatIsEnabledAndReadsBack) {
  struct sCase {
    const char* name;
    void (*shape)(_FE_3A_Stats_Wexa&);
    uint32_t mainOffset, room, mainBytes, thumbOffset, thumbBytes, histOffset, histBytes, total;
  };
  const sCase cases[] = {
      {"nothing on", [](_FE_3A_Stats_Wexa&) {}, 19584, 5120, 0, 29440, 0, 29440, 0, 29440},
      {"tiles and histograms",
       [](_FE_3A_Stats_Wexa& h) {
         h.tileColumns = 4;
         h.tileRows = 3;
         h.colorHistEnable = h.histEnable = 1;
       },
       20352, 24576, 19456, 49664, 0, 49664, 0, 49664},
      {"thumbnails and local histogram",
       [](_FE_3A_Stats_Wexa& h) {
         h.thumbnailCount = 2;
         h.thumbnailSize = 64u << 16 | 48;
         h.thumbnailDsX = h.thumbnailDsY = 4;
         h.localHistEnable = 1;
         h.localHistSize = 128u << 16 | 96;
         h.localHistBlockW = h.localHistBlockH = 32;
       },
       19584, 5120, 0, 29440, 768, 30208, 1536, 31744},
      {"thumbnails without down-sampling",
       [](_FE_3A_Stats_Wexa& h) {
         h.thumbnailCount = 2;
         h.thumbnailSize = 64u << 16 | 48;
       },
       19584, 5120, 0, 29440, 0, 29440, 0, 29440},
      {"windows and luma sums",
       [](_FE_3A_Stats_Wexa& h) {
         h.aeWindowEnable[0] = h.awbWindowEnable[1] = 1;
         h.aeAwbExtendedMask = 1;
         h.afWindowEnable[0] = h.afWindowEnable[15] = 1;
         h.afPartAMask = 1;
         h.afCountMask = 1u << 15;
         h.lumaRowSumEnable = 1;
         h.lumaRowSumHeight = 100;
         h.lumaColSumWidth = 60;  // its enable is clear
       },
       19584, 5220, 100 + 96 + 64 + 176 + 152, 29568, 0, 29568, 0, 29568},
  };
  for (const sCase& c : cases) {
    CAlgoRig rig(1, 4);
    _FE_3A_Stats_Wexa* h = rig.algo->StatHeader(0, 1);
    ASSERT_NE(h, nullptr);
    c.shape(*h);
    rig.algo->StatHdrBufferFill(0, 1);
    std::vector<uint64_t> buffer(h->statsTotalSize / 8);
    std::memcpy(buffer.data(), h, sizeof(*h));
    const CFEStatsReader reader(buffer.data(), buffer.size() * 8);
    ASSERT_TRUE(reader.Valid()) << c.name;
    const _FE_3A_Stats_Wexa& got = reader.Header();
    EXPECT_EQ(got.tileStatsOffset, 19584u) << c.name;
    EXPECT_EQ(got.mainStatsOffset, c.mainOffset) << c.name;
    EXPECT_EQ(got.mainStatsRoom, c.room) << c.name;
    EXPECT_EQ(got.mainStatsBytes, c.mainBytes) << c.name;
    EXPECT_EQ(got.thumbnailOffset, c.thumbOffset) << c.name;
    EXPECT_EQ(reader.ThumbnailArea().size(), c.thumbBytes) << c.name;
    EXPECT_EQ(got.localHistOffset, c.histOffset) << c.name;
    EXPECT_EQ(reader.LocalHistArea().size(), c.histBytes) << c.name;
    EXPECT_EQ(got.localHistBins, 64) << c.name;
    EXPECT_EQ(got.statsTotalSize, c.total) << c.name;
    EXPECT_TRUE(reader.CoversTotalSize()) << c.name;
    rig.algo->Descriptor(0, [&](sAlgoControlChDescr& d) {
      EXPECT_EQ(d.statCfg[1].statsBufferSize, c.total) << c.name;
    });
  }
}

TEST(StatisticsHeader, ColourRangeMatrices) {
  sCLRProcColorRangeSetting s{};
  CAlgoControl::MapColorRange(kColorRangeBT709Limited, &s);
  EXPECT_EQ(s.coefficients[1], 2516);
  EXPECT_EQ(s.outputOffset[0], 4096u);
  CAlgoControl::MapColorRange(kColorRangeBT601Limited, &s);
  EXPECT_EQ(s.coefficients[7], -1506);
  CAlgoControl::MapColorRange(eCIspVOutputColorRangeModes{7}, &s);  // any other
  EXPECT_EQ(s.coefficients[0], 1225);
  EXPECT_EQ(s.outputOffset[0], 0u);
  EXPECT_EQ(s.outputOffset[2], 32768u);
  EXPECT_EQ(s.maximum[1], 65535u);
}

// The output conversions against the standards themselves: each matrix is the standard's RGB to
// YCbCr matrix from its luma weights Kr and Kb, in 4.12, scaled to the studio swing (219/255 for
// luma, 224/255 for chroma) in the limited ranges; the fixed point may round either way, so each
// coefficient lies within one unit. The limited ranges lift luma by 16/256 of the 16-bit scale.
TEST(StatisticsHeader, ColourRangeMatricesFollowBt601AndBt709) {
  const struct {
    eCIspVOutputColorRangeModes mode;
    double kr, kb;
    bool limited;
  } kCases[] = {{kColorRangeBT709Limited, 0.2126, 0.0722, true},
                {kColorRangeBT601Limited, 0.299, 0.114, true},
                {eCIspVOutputColorRangeModes{0}, 0.299, 0.114, false},
                {eCIspVOutputColorRangeModes{3}, 0.299, 0.114, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    const double kg = 1.0 - c.kr - c.kb;
    const double standard[9] = {c.kr,
                                kg,
                                c.kb,
                                -c.kr / (2 * (1 - c.kb)),
                                -kg / (2 * (1 - c.kb)),
                                0.5,
                                0.5,
                                -kg / (2 * (1 - c.kr)),
                                -c.kb / (2 * (1 - c.kr))};
    sCLRProcColorRangeSetting s{};
    CAlgoControl::MapColorRange(c.mode, &s);
    for (unsigned k = 0; k < 9; ++k) {
      const double swing = !c.limited ? 1.0 : k < 3 ? 219.0 / 255 : 224.0 / 255;
      EXPECT_NEAR(s.coefficients[k], standard[k] * swing * 4096, 1.0) << k;
    }
    EXPECT_EQ(s.outputOffset[0], c.limited ? 16u << 8 : 0u);
    EXPECT_EQ(s.outputOffset[1], 32768u);
    EXPECT_EQ(s.outputOffset[2], 32768u);
    for (unsigned k = 0; k < 3; ++k) {
      EXPECT_EQ(s.inputOffset[k], 0u);
      EXPECT_EQ(s.minimum[k], 0u);
      EXPECT_EQ(s.maximum[k], 65535u);
    }
  }
}

/// The register images, made before and destroyed after the drivers that write them.
struct sShadows {
  sShadows() { CIspHWRegConfigWexa::Init(3, 3); }
  ~sShadows() { CIspHWRegConfigWexa::Destroy(); }
};

/// One channel whose block 0 has the generation-12 statistics block driver over a register shadow,
/// for a frame of 1920 x 1080.
class StatisticsWindows : public ::testing::Test {
 protected:
  StatisticsWindows() {
    rig_.algo->Descriptor(0, [&](sAlgoControlChDescr& d) { d.feStatDrv[0] = &driver_; });
    EXPECT_EQ(Send(kAlgoCmdStatInputSizeConfig, sStatTwoWords{1920, 1080}), 0);
  }

  template <typename Arguments>
  int Send(int32_t type, Arguments arguments, uint64_t channel = 0, uint8_t block = 0) {
    return rig_.algo->StatCmd(type, channel, block, &arguments);
  }
  template <typename Arguments>
  Arguments Ask(int32_t type, Arguments arguments) {
    EXPECT_EQ(rig_.algo->StatCmd(type, 0, 0, &arguments, false), 0);
    return arguments;
  }
  _FE_3A_Stats_Wexa& Header() { return *rig_.algo->StatHeader(0, 0); }
  sAlgoControlStatCfg Cfg() {
    sAlgoControlStatCfg cfg{};
    rig_.algo->Descriptor(0, [&](sAlgoControlChDescr& d) { cfg = d.statCfg[0]; });
    return cfg;
  }
  static uint32_t Packed(uint32_t w, uint32_t h) { return w << 16 | h; }

  CAlgoRig rig_{1, 4, {.channels = true}};
  bench::CIspBench bench_{rig_.rig};
  sShadows shadows_;
  CIspHWRegConfigWexa image_{"Image", nullptr, 0, 0};
  CISPFEStatsDrvWexa driver_{"Driver", nullptr, &image_, CISPFEStatsDrvWexa::kInstance0};
};

TEST_F(StatisticsWindows, AFWindowsKeepTheirMarginsAndAWBWindowsAreNotClamped) {
  struct sCase {
    sBTRect rect;
    int32_t x, y;
    uint32_t size;
  };
  const sCase cases[] = {
      {{0, 0, 200, 100}, 12, 4, Packed(200, 100)},           // the minimum starts
      {{1900, 1070, 100, 100}, 1808, 1016, Packed(100, 4)},  // moved in from the edges
      {{600, 400, 101, 51}, 600, 400, Packed(104, 52)},      // sizes rounded up to 4
  };
  for (const sCase& c : cases) {
    ASSERT_EQ(Send(kAlgoCmdAFWindowSet, sStatWindowRect{3, c.rect}), 0);
    EXPECT_EQ(Header().afWindowX[3], c.x);
    EXPECT_EQ(Header().afWindowY[3], c.y);
    EXPECT_EQ(Header().afWindowSize[3], c.size);
    const sBTRect kept = Cfg().afWindows[3];
    EXPECT_EQ(std::memcmp(&kept, &c.rect, sizeof(sBTRect)), 0);  // as requested
    sBTRect programmed{};
    driver_.AFWindowGet(3, &programmed);
    EXPECT_EQ(programmed.x, static_cast<uint32_t>(c.x));
    // The read-back is the programmed window back in full-frame pixels.
    const sBTRect got = Ask(kAlgoCmdAFWindowGet, sStatWindowRect{3, {}}).rect;
    EXPECT_EQ(std::memcmp(&got, &programmed, sizeof(sBTRect)), 0);
  }

  // AE: shortened at the edge, and a start beyond it moved to 4 before it; AWB: as given.
  const sBTRect edge = {1900, 0, 100, 50};
  ASSERT_EQ(Send(kAlgoCmdAEWindowSet, sStatWindowRect{1, edge}), 0);
  EXPECT_EQ(Header().aeWindowSize[1], Packed(20, 50));
  ASSERT_EQ(Send(kAlgoCmdAEWindowSet, sStatWindowRect{2, {2000, 0, 100, 50}}), 0);
  EXPECT_EQ(Header().aeWindowSize[2], Packed(4, 50));
  ASSERT_EQ(Send(kAlgoCmdAWBWindowSet, sStatWindowRect{1, edge}), 0);
  EXPECT_EQ(Header().awbWindowSize[1], Packed(100, 50));
  // Both commands program the same window, so the AE read-back gives what AWB programmed.
  sBTRect programmed{};
  driver_.AWBAEWindowGet(1, &programmed);
  const sBTRect ae = Ask(kAlgoCmdAEWindowGet, sStatWindowRect{1, {}}).rect;
  EXPECT_EQ(std::memcmp(&ae, &programmed, sizeof(sBTRect)), 0);
  EXPECT_EQ(programmed.x, 1900u);

  // Disabling zeroes the size; enabling does not restore it.
  ASSERT_EQ(Send(kAlgoCmdAEWindowEnable, sStatWindowEnable{1, 0}), 0);
  EXPECT_EQ(Header().aeWindowSize[1], 0u);
  ASSERT_EQ(Send(kAlgoCmdAEWindowEnable, sStatWindowEnable{1, 1}), 0);
  EXPECT_EQ(Header().aeWindowSize[1], 0u);
  EXPECT_EQ(Header().aeWindowEnable[1], 1);
  EXPECT_TRUE(driver_.IsAWBAEWindowEnable(1));
}

TEST_F(StatisticsWindows, IndicesBeyondTheirTablesAndMissingDriversAreRefused) {
  const auto before = Cfg();
  EXPECT_EQ(Send(kAlgoCmdAEWindowSet, sStatWindowRect{8, {0, 0, 64, 64}}), -1);
  EXPECT_EQ(Send(kAlgoCmdAFWindowSet, sStatWindowRect{16, {0, 0, 64, 64}}), -1);
  EXPECT_EQ(Send(kAlgoCmdAFWindow4BracketCaptureSet, sStatWindowRect{-1, {0, 0, 64, 64}}), -1);
  EXPECT_EQ(Send(kAlgoCmdAF4FDWindowSet, sStatHalves{16, 4096}), -1);
  EXPECT_EQ(Send(kAlgoCmdStatThumbnailConfigSet, sCFEStatThumbnailConfig{6, 1, 0, 0, 0}), -1);
  EXPECT_EQ(Send(kAlgoCmdStatBLCConfig, sStatBLC{0, 256, 64, 64, 0, 4095, 4095, 17}), -1);
  EXPECT_EQ(Send(kAlgoCmdStatDecimationConfig, sStatBytes{{16, 0}}), -1);
  EXPECT_EQ(Send(kAlgoCmdAF4FDSourceSet, sStatSource{1, 6}), -1);
  EXPECT_EQ(Send(kAlgoCmdStatEnable, sStatBool{1}, 0, 2), -1);  // no block 2
  // Block 1 has no driver: what would program it is refused, what is only kept is not.
  EXPECT_EQ(Send(kAlgoCmdAWBWindowSet, sStatWindowRect{0, {0, 0, 64, 64}}, 0, 1), -1);
  EXPECT_EQ(Send(kAlgoCmdStatEnable, sStatBool{1}, 0, 1), 0);
  const auto after = Cfg();
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  EXPECT_EQ(Ask(kAlgoCmdAF4FDSourceGet, sStatSource{}).channel, 0u);  // the own channel
}

TEST_F(StatisticsWindows, ComponentRegionsEnablesAndTiles) {
  // The start clamps at the crop origin, the end at 8 past it and at the crop size.
  ASSERT_EQ(Send(kAlgoCmdStatComponentRegionSet, sStatComponentRect{4, {100, 50, 400, 300}}), 0);
  EXPECT_EQ(Header().lumaRowSumHeight, 300);
  EXPECT_EQ(Header().lumaColSumWidth, 400);
  ASSERT_EQ(Send(kAlgoCmdStatComponentRegionSet, sStatComponentRect{9, {1800, 0, 400, 100}}), 0);
  EXPECT_EQ(Header().thumbnailX, 1800);
  EXPECT_EQ(Header().thumbnailSize, Packed(400, 100));
  sBTRect region{};
  driver_.RegionGet(kFEStatThumbnails, &region);
  EXPECT_EQ(region.width, 120u);  // limited to the input's 1920
  // 12 and 14 keep nothing; the enables of 7, 9, 11 and above 12 change nothing.
  ASSERT_EQ(Send(kAlgoCmdStatComponentRegionSet, sStatComponentRect{14, {1, 2, 3, 4}}), 0);
  EXPECT_EQ(Cfg().componentRegions[14].width, 0u);
  ASSERT_EQ(Send(kAlgoCmdStatComponentEnable, sStatComponentEnable{3, 1}), 0);
  EXPECT_EQ(Header().colorHistEnable, 1);
  const _FE_3A_Stats_Wexa before = Header();
  for (uint32_t c : {7u, 9u, 11u, 13u, 15u}) {
    ASSERT_EQ(Send(kAlgoCmdStatComponentEnable, sStatComponentEnable{c, 1}), 0);
  }
  EXPECT_EQ(std::memcmp(&before, &Header(), sizeof before), 0);
  // The tile set-up is the interval and the region of component 7 together.
  ASSERT_EQ(Send(kAlgoCmdStatTileSetup, sStatTileSetup{64, 32, {128, 64, 1024, 512}}), 0);
  EXPECT_EQ(Cfg().tileIntervalH, 64);
  EXPECT_EQ(Cfg().componentRegions[7].x, 128u);
  EXPECT_EQ(Header().tileOffsetX, 128);
  EXPECT_EQ(Header().tileOffsetY, 64);
  // The AF tile area on channel 0 configures dense tiles with its centre in the header.
  ASSERT_EQ(Send(kAlgoCmdStatAFTileSetup, sStatRect{{0, 0, 800, 400}}), 0);
  EXPECT_EQ(Header().denseAFValid, 1u);
  EXPECT_EQ(Header().denseAFCentre[0], 200u);
  EXPECT_EQ(Header().denseAFCentre[3], 300u);
}

TEST_F(StatisticsWindows, ZoomUpdateDerivesTheThumbnailGeometry) {
  struct sCase {
    sCFEStatZoomRect thumbnail;
    uint16_t dsX, dsY;
    uint16_t x, dsXGot, dsYGot;
    uint32_t size;
  };
  const sCase cases[] = {
      // A small region: the factors' minimums.
      {{100, 100, 20, 6}, 10, 3, 100, 16, 2, Packed(32, 4)},
      // Past the right edge: shifted left by the excess, ending at the edge.
      {{1800, 0, 400, 100}, 20, 50, 1600, 16, 50, Packed(320, 100)},
      // No down-sampling: no columns, the minimum factor and a region of no width.
      {{64, 0, 400, 100}, 0, 50, 64, 16, 50, Packed(0, 100)},
  };
  for (const sCase& c : cases) {
    const sStatZoom zoom = {
        1,     2,    {0, 0, 1920, 1080}, 0, 32, {16, 16, 640, 480}, {}, {0, 0, 64, 64}, c.thumbnail,
        c.dsX, c.dsY};
    ASSERT_EQ(Send(kAlgoCmdStatZoomUpdate, zoom), 0);
    EXPECT_EQ(Header().thumbnailX, c.x);
    EXPECT_EQ(Header().thumbnailDsX, c.dsXGot);
    EXPECT_EQ(Header().thumbnailDsY, c.dsYGot);
    EXPECT_EQ(Header().thumbnailSize, c.size);
    EXPECT_EQ(Header().scaleX, 0x10000u);
    EXPECT_EQ(Header().cropScaleWidth, 1920);
    // A tile interval of 0: no tiles, and a region of no width at its start.
    sBTRect tiles{};
    driver_.RegionGet(kFEStatTiles, &tiles);
    EXPECT_EQ(tiles.x, 16u);
    EXPECT_EQ(tiles.width, 0u);
    EXPECT_EQ(Header().denseAFValid, 1u);  // also over an empty AF tile area
    EXPECT_EQ(Cfg().cropScaleUpdated, 1);
    EXPECT_EQ(Cfg().decimationUpdated, 1);
  }
}

TEST_F(StatisticsWindows, BlackLevelGainSpansBlackToWhite) {
  // 12 bits, white 4095 over black 0: the span is 65536 and the gain passes through.
  ASSERT_EQ(Send(kAlgoCmdStatBLCConfig, sStatBLC{1, 300, 0, 0, 0, 65535, 4095, 12}), 0);
  // 16 bits, a black level equal to the white level: the span is 1 and the reciprocal, 2^32,
  // truncates to 0. 12 bits, black 4095: the span is 16, and 2^28 x 300 wraps to 12 x 2^28.
  ASSERT_EQ(Send(kAlgoCmdStatBLCConfig, sStatBLC{2, 300, 65535, 16, 0, 65535, 65535, 16}), 0);
  ASSERT_EQ(Send(kAlgoCmdStatBLCConfig, sStatBLC{3, 300, 4095, 16, 0, 65535, 4095, 12}), 0);
  uint16_t gains[CISPGOCDrv::kChannels] = {};
  driver_.BLCDrvGet()->GainGet(gains);
  EXPECT_EQ(gains[1], 300);
  EXPECT_EQ(gains[2], 0);
  EXPECT_EQ(gains[3], 49152);
  // The black levels are kept in 16-bit units for the frame's own black level to add to.
  EXPECT_EQ(Cfg().blcOffsetA[2], 65535u);
  EXPECT_EQ(Cfg().blcOffsetA[3], 4095u << 4);
  EXPECT_EQ(Cfg().blcOffsetB[3], 16u << 4);
  EXPECT_EQ(Cfg().blcGain[3], 300);
  // Thumbnails counted as switches: 2 after 1 counts once, 0 takes it back.
  for (uint8_t enable : {1, 2, 1}) {
    ASSERT_EQ(Send(kAlgoCmdStatThumbnailConfigSet, sCFEStatThumbnailConfig{3, enable, 0, 0, 0}), 0);
  }
  EXPECT_EQ(Header().thumbnailCount, 1);
  ASSERT_EQ(Send(kAlgoCmdStatThumbnailConfigSet, sCFEStatThumbnailConfig{3, 0, 0, 0, 0}), 0);
  EXPECT_EQ(Header().thumbnailCount, 0);
  const sCFEStatConfig config = Ask(kAlgoCmdStatConfigGet, sCFEStatConfig{});
  EXPECT_EQ(config.alignment, 64u);
  EXPECT_EQ(config.bufferBytes % 64, 0u);
  EXPECT_EQ(config.bufferBytes, Header().statsTotalSize);
}

// The lens-shading grid reaches the block's own lens-shading stage: each step is 2^32 over the
// interval plus one, and the offset is in 1/32768 of an interval, rounded.
TEST_F(StatisticsWindows, TheLensShadingGridProgramsTheBlocksShadingStage) {
  const uint32_t* lsc = driver_.LSCDrvGet()->Block();
  sCLSCConfig config{};
  config.intervalX = 64;
  config.intervalY = 32;
  config.originX = 16;
  ASSERT_EQ(Send(kAlgoCmdStatLSCConfig, config), 0);
  EXPECT_EQ(lsc[6], 4294967296u / 65);
  EXPECT_EQ(lsc[7], 4294967296u / 33);
  EXPECT_EQ(lsc[9], 8192u);
  EXPECT_EQ(Cfg().lscGridIntervalX, 64);
  // An interval of 0: the step truncates to 0 and the offset is 0.
  config.intervalX = 0;
  ASSERT_EQ(Send(kAlgoCmdStatLSCConfig, config), 0);
  EXPECT_EQ(lsc[6], 0u);
  EXPECT_EQ(lsc[9], 0u);
}

TEST_F(StatisticsWindows, BracketCaptureSavesProgramsAndRestoresTheAFWindows) {
  ASSERT_EQ(Send(kAlgoCmdAFWindowSet, sStatWindowRect{0, {400, 400, 200, 200}}), 0);
  ASSERT_EQ(Send(kAlgoCmdAFWindowEnable, sStatWindowEnable{0, 1}), 0);
  ASSERT_EQ(Send(kAlgoCmdAFWindow4BracketCaptureSet, sStatWindowRect{1, {800, 400, 100, 100}}), 0);
  const uint32_t size0 = Header().afWindowSize[0];
  const struct {
    bool bracket, noSave, last;
  } frames[] = {{true, false, false}, {true, true, false}, {true, true, true}};
  sMetaData metadata{};
  const auto frame = [&](bool bracket, bool noSave, bool last) {
    metadata.algo.bracketCapture = bracket;
    metadata.algo.bracketNoSave = noSave;
    metadata.algo.bracketEnd = last;
    rig_.algo->ConfigAFWindow4BracketCapture(0, 0, &metadata);
  };
  for (const auto& f : frames) {
    frame(f.bracket, f.noSave, f.last);
    EXPECT_EQ(Header().afWindowEnable[0], 0);  // the bracket's windows only
    EXPECT_EQ(Header().afWindowEnable[1], 1);
  }
  frame(false, false, false);
  EXPECT_EQ(Header().afWindowEnable[0], 1);
  EXPECT_EQ(Header().afWindowSize[0], size0);
  EXPECT_EQ(Header().afWindowEnable[1], 0);
  EXPECT_EQ(Cfg().bracketAFWindows[1].width, 0u);
  EXPECT_EQ(Cfg().bracketRestorePending, 0);
}

/// The generation-12 statistics filter with a block driver of its own, as the resource manager
/// would assign it.
class CDrivenFEStat : public CFEStatWexa {
 public:
  explicit CDrivenFEStat(CFEStatsDrv* driver) : CFEStatWexa("FEStat00", nullptr, 20, 16, 0) {
    statsDrv_ = driver;
  }
};

/// Files a face record for channel 0, newer than the one before, with its primary face.
void FileFace(CROIService& roi, float x, float y, float width, float height) {
  static uint64_t time = 1000;
  auto node = std::make_unique<_sROIInfoNode>();
  node->channel = 0;
  node->timeStamp = time += 1000;
  node->itemCount = 1;
  node->selectedItem = 0;
  node->items[0].rect = {x, y, width, height};
  EXPECT_EQ(roi.AddROI(ROI_INDEX_FD, node.get()), 0);
}

// A 1000 x 1000 output, so that a face's pixels are its thousandths: at focus mode 1 the face
// takes the AF window at a diagonal of 614 and lets it go at 582, keeping it in between.
TEST_F(StatisticsWindows, TheFaceAFWindowFollowsThePrimaryFaceWithHysteresis) {
  CROIService roi("ROI", nullptr, 0, 0);
  CProcWindowService windows("Windows", nullptr, 6);
  sProcWindowRect crops[kProcWindowCrops] = {};
  sProcWindowSize sizes[kProcWindowSizes] = {};
  sizes[PROC_WINDOW_SIZE_SENSOR] = {1000, 1000};
  windows.ProcWindowSet(0, 0, crops, sizes, false, 0, 1u << PROC_WINDOW_SIZE_SENSOR, {}, {}, false,
                        false, false, false);
  ASSERT_EQ(Send(kAlgoCmdAFWindowSet, sStatWindowRect{5, {400, 400, 200, 200}}), 0);
  ASSERT_EQ(Send(kAlgoCmdAF4FDWindowSet, sStatHalves{5, 4096}), 0);
  ASSERT_EQ(Send(kAlgoCmdAF4FDEnableSet, sStatBool{1}), 0);
  ASSERT_EQ(Send(kAlgoCmdStatCropScaleWindowSet, sStatCropScale{0, 0, {0, 0, 1920, 1080}}), 0);
  sMetaData metadata{};
  metadata.algo.focusMode = 1;
  for (const auto& [width, held] :
       {std::pair{600, false}, {620, true}, {600, true}, {580, false}}) {
    FileFace(roi, 0.1f, 0.1f, static_cast<float>(width) / 1000.0f, 0.004f);
    rig_.algo->UpdateAFFD(&metadata, 0, 0);
    rig_.algo->ConfigAFWindow4FD(0, 0, &metadata);
    const sAlgoControlStatCfg cfg = Cfg();
    EXPECT_EQ(cfg.faceAFActive, held ? 1 : 0) << width;
    EXPECT_EQ(cfg.faceAFWindow.x, held ? 100u : 400u) << width;
    EXPECT_EQ(Header().faceAfWindowIndex, 5);
    EXPECT_EQ(Header().faceAfWindowHwX, held ? 100 : 400) << width;
    EXPECT_EQ(Header().faceAfWindowSize != 0, held) << width;
  }

  // The AWB face box, doubled around the face and held to the frame, then its two windows.
  ASSERT_EQ(Send(kAlgoCmdAF4FDWindowSet, sStatHalves{5, 8192}), 0);
  FileFace(roi, 0.1f, 0.1f, 0.2f, 0.2f);
  rig_.algo->ProcessAWBFDInput(0, &metadata);
  const sBTRect box = Cfg().awbFaceWindow;
  EXPECT_EQ(std::tie(box.x, box.y, box.width, box.height), std::make_tuple(0u, 0u, 400u, 400u));
  rig_.algo->ConfigAWBWindow4FD(0, 0);
  EXPECT_EQ(Header().awbWindowSize[2], Packed(160, 160));
  EXPECT_EQ(Header().awbWindowSize[3], Packed(240, 240));
  // A box above 1.0 is refused and the last one kept; no face switches both windows off.
  FileFace(roi, 0.1f, 0.1f, 1.5f, 0.2f);
  rig_.algo->ProcessAWBFDInput(0, &metadata);
  EXPECT_EQ(Cfg().awbFaceWindow.width, 400u);
  FileFace(roi, 0, 0, 0, 0);
  rig_.algo->ProcessAWBFDInput(0, &metadata);
  rig_.algo->ConfigAWBWindow4FD(0, 0);
  EXPECT_EQ(Header().awbWindowSize[2], 0u);
  EXPECT_FALSE(driver_.IsAWBAEWindowEnable(3));
}

// Face records that are no box: a primary index past the record's faces is no primary face, a
// negative size is refused like one above 1.0, and metadata naming a channel the filter lacks
// changes nothing.
TEST_F(StatisticsWindows, FaceRecordsThatAreNoBoxChangeNothingOrClearTheBox) {
  CROIService roi("ROI", nullptr, 0, 0);
  CProcWindowService windows("Windows", nullptr, 6);
  sProcWindowRect crops[kProcWindowCrops] = {};
  sProcWindowSize sizes[kProcWindowSizes] = {};
  sizes[PROC_WINDOW_SIZE_SENSOR] = {1000, 1000};
  windows.ProcWindowSet(0, 0, crops, sizes, false, 0, 1u << PROC_WINDOW_SIZE_SENSOR, {}, {}, false,
                        false, false, false);
  ASSERT_EQ(Send(kAlgoCmdAF4FDWindowSet, sStatHalves{5, 4096}), 0);
  ASSERT_EQ(Send(kAlgoCmdStatCropScaleWindowSet, sStatCropScale{0, 0, {0, 0, 1920, 1080}}), 0);
  sMetaData metadata{};
  FileFace(roi, 0.1f, 0.1f, 0.2f, 0.2f);
  rig_.algo->ProcessAWBFDInput(0, &metadata);
  ASSERT_EQ(Cfg().awbFaceWindow.width, 200u);

  FileFace(roi, 0.1f, 0.1f, -0.2f, 0.2f);
  rig_.algo->ProcessAWBFDInput(0, &metadata);
  EXPECT_EQ(Cfg().awbFaceWindow.width, 200u);

  FileFace(roi, 0.3f, 0.3f, 0.2f, 0.2f);
  metadata.channel = 5;
  rig_.algo->ProcessAWBFDInput(0, &metadata);
  EXPECT_EQ(Cfg().awbFaceWindow.x, 100u);
  metadata.channel = 0;

  auto node = std::make_unique<_sROIInfoNode>();
  node->timeStamp = 1u << 30;
  node->itemCount = 1;
  node->selectedItem = 3;
  node->items[3].rect = {0.3f, 0.3f, 0.2f, 0.2f};
  ASSERT_EQ(roi.AddROI(ROI_INDEX_FD, node.get()), 0);
  rig_.algo->ProcessAWBFDInput(0, &metadata);
  const sBTRect box = Cfg().awbFaceWindow;
  EXPECT_EQ(std::tie(box.x, box.y, box.width, box.height), std::make_tuple(0u, 0u, 0u, 0u));
}

// The adapter: what is bound decides who gets a call. A real statistics filter, on the other
// statistics pipe, stands beside the algorithm control.
TEST_F(StatisticsWindows, TheAdapterForwardsByWhatIsBound) {
  CAlgoControlFEStat adapter("AlgoCtrlFEStat0", nullptr, 255, 1, 0);
  sBTRect rect{};
  const sBTRect window = {600, 400, 200, 100};
  // Nothing bound: a setting answers 0, a query -1.
  EXPECT_EQ(adapter.AFWindowSet(2, &window, true), 0);
  EXPECT_EQ(adapter.AFWindowGet(2, &rect), -1);
  EXPECT_EQ(Cfg().afWindows[2].width, 0u);

  CFEStatsDrvWexa otherPipe("Driver1", nullptr, 1, 0);
  CDrivenFEStat statistics(&otherPipe);
  adapter.InitHandle(rig_.algo.get(), nullptr, &statistics, 0, 0);
  struct sCase {
    const char* name;
    std::function<int()> call;
    std::function<bool()> reachedAlgo;
  };
  const sCase settings[] = {
      {"AFWindowSet", [&] { return adapter.AFWindowSet(2, &window, true); },
       [&] { return Cfg().afWindows[2].width == 200; }},
      {"AWBWindowSet", [&] { return adapter.AWBWindowSet(4, &window, true); },
       [&] { return Cfg().aeAwbWindows[4].x == 600; }},
      {"TileIntervalSet", [&] { return adapter.TileIntervalSet(48, 24, true); },
       [&] { return Cfg().tileIntervalH == 48 && Cfg().tileIntervalV == 24; }},
      {"AF4FDSourceSet", [&] { return adapter.AF4FDSourceSet(true, 1, true); },
       [&] { return Cfg().faceAFSourceEnable == 1 && Cfg().faceAFSourceChannel == 1; }},
      {"DecimationConfig", [&] { return adapter.DecimationConfig(1, 1); },
       [&] { return Cfg().decimationConfig[0] == 1; }},
  };
  for (const sCase& c : settings) {
    EXPECT_EQ(c.call(), 0) << c.name;
    EXPECT_TRUE(c.reachedAlgo()) << c.name;
  }
  // The algorithm control programmed its pipe (the filter, which has no input size, answered 0).
  sBTRect programmed{};
  driver_.AFWindowGet(2, &programmed);
  EXPECT_EQ(programmed.x, 600u);
  // The query goes to the statistics filter alone: its window, not the algorithm control's.
  otherPipe.AFWindowCongfig(2, 20, 20, 60, 60);
  rect = {};
  ASSERT_EQ(adapter.AFWindowGet(2, &rect), 0);
  EXPECT_EQ(rect.x, 20u);
  EXPECT_EQ(rect.width, 40u);
  uint64_t source = 99;
  ASSERT_EQ(adapter.AF4FDSourceGet(&source, true), 0);
  uint64_t filterSource = 98;
  ASSERT_EQ(statistics.AF4FDSourceGet(&filterSource, true), 0);
  EXPECT_EQ(source, filterSource);  // the last bound target answers

  // Bound to block 1 of the algorithm control alone: settings address block 1.
  adapter.InitHandle(rig_.algo.get(), nullptr, nullptr, 0, 1);
  ASSERT_EQ(adapter.InputSizeConfig(640, 480), 0);
  rig_.algo->Descriptor(0, [&](sAlgoControlChDescr& d) {
    EXPECT_EQ(d.statCfg[1].inputWidth, 640u);
    EXPECT_EQ(d.statCfg[0].inputWidth, 1920u);
  });
  // Queries now go to the algorithm control; the mode reaches nobody.
  ASSERT_EQ(adapter.AF4FDSourceGet(&source, true), 0);
  EXPECT_EQ(source, 0u);
  eStreamingMode mode{};
  EXPECT_EQ(adapter.ModeSet(mode, true), 0);
  // Block 1 has no driver here, so its window commands are refused all the way to the caller.
  EXPECT_EQ(adapter.AFWindowSet(2, &window, true), -1);
}

}  // namespace
}  // namespace irisk::testing
