// The AF filter sets that the frame's gain chooses, on a driver that records what it is given.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>

#include "irisk/stats/af_stats_program.h"

namespace irisk {
namespace {

// The operations that choosing the filter sets calls, each remembering its first coefficient.
struct sFilterRecorder {
  std::map<std::pair<int, int>, int16_t> horizontal;  // (colour space, filter) -> first tap
  std::map<std::pair<int, int>, int16_t> vertical;
  int16_t hiir = 0;
  int16_t viir = 0;
  int AFHorzFiltCoefSet(const int16_t (*)[4]) { return 0; }
  int AFHorzFiltThdSet(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
  int SetAFYBPHorizCoeff(eFEAF2DFitlerColorSpace space, uint16_t filter, const int16_t* c) {
    horizontal[{static_cast<int>(space), filter}] = c[0];
    return 0;
  }
  int SetAFYBPVertCoeff(eFEAF2DFitlerColorSpace space, uint16_t filter, const int16_t* c) {
    vertical[{static_cast<int>(space), filter}] = c[0];
    return 0;
  }
  int AFbayerYBPThdSet(uint16_t, uint32_t) { return 0; }
  int AFcamYThdF0Set(uint32_t) { return 0; }
  int AFcamYThdF1Set(uint32_t) { return 0; }
  int AFHIIRCoeffSet(eFEAF2DFitlerColorSpace, uint16_t, const int16_t* c) {
    hiir = c[0];
    return 0;
  }
  int AFVIIRCoeffSet(eFEAF2DFitlerColorSpace, uint16_t, const int16_t* c) {
    viir = c[0];
    return 0;
  }
  int AFhiirBayerYThdSet(uint32_t) { return 0; }
  int AFviirBayerYThdSet(uint32_t) { return 0; }
};

// Band k of table A holds gains 1000k to 1000k + 999, band 3 also 2500 to 3999 (an overlap);
// every coefficient names its table and band: 100 x table + band.
sAfStatsConfig Record() {
  sAfStatsConfig r = {};
  for (unsigned k = 0; k < kAfBands; ++k) {
    for (unsigned t = 0; t < 2; ++t) {
      r.bandPass[t][k].lowerGain = 1000 * k + 1000;
      r.bandPass[t][k].upperGain = 1000 * k + 1999;
      r.bandPass[t][k].horizontal[0] = static_cast<int16_t>(100 * t + k);
      r.bandPass[t][k].vertical[0] = static_cast<int16_t>(100 * t + k);
      r.iir[t][k].lowerGain = 1000 * k + 1000;
      r.iir[t][k].upperGain = 1000 * k + 1999;
      r.iir[t][k].coefficient[0] = static_cast<int16_t>(200 + 100 * t + k);
    }
  }
  r.bandPass[0][3].lowerGain = 2500;
  return r;
}

TEST(AfFilterSets, TheGainChoosesTheFirstBandThatHoldsItAndTheHostSeesTheIndices) {
  const sAfStatsConfig record = Record();
  struct {
    uint32_t gain;
    unsigned band;  // of table A, and so of table B
  } cases[] = {
      {500, 0},   // in no band: band 0
      {1000, 0},  // a band's low end
      {1999, 0},  // its high end
      {2600, 1},  // bands 1 and 3 overlap: the lower wins
      {4000, 3},  // band 3 alone
      {7500, 6},  // bands 7 and 8 of table B do not exist
      {8999, 7},
  };
  for (const auto& c : cases) {
    sFilterRecorder d;
    _FE_3A_Stats_Wexa h = {};
    af_stats::ProgramBands(d, record, c.gain, h);
    SCOPED_TRACE(c.gain);
    EXPECT_EQ(h.afBandPassIndex[0], c.band);
    EXPECT_EQ(h.afBandPassIndex[1], c.band);
    EXPECT_EQ(h.afBandPassNextIndex[0], c.band + 1);  // as asked for, even past the table
    EXPECT_EQ(h.afBandPassNextIndex[1], c.band + 2);
    EXPECT_EQ(h.afHorzFilterSet, 0);
    const int16_t a = static_cast<int16_t>(c.band);
    const auto b = [](unsigned k) { return static_cast<int16_t>(100 + std::min(k, 7u)); };
    const auto key = [](eFEAF2DFitlerColorSpace space, int filter) {
      return std::make_pair(static_cast<int>(space), filter);
    };
    EXPECT_EQ(d.horizontal[key(kFEAFBayerY, 0)], a);
    EXPECT_EQ(d.horizontal[key(kFEAFBayerY, 1)], b(c.band));
    EXPECT_EQ(d.horizontal[key(kFEAFBayerY, 2)], b(c.band + 1));
    EXPECT_EQ(d.vertical[key(kFEAFBayerY, 3)], b(c.band + 2));
    EXPECT_EQ(d.horizontal[key(kFEAFCamY, 0)], a);
    EXPECT_EQ(d.vertical[key(kFEAFCamY, 1)], b(c.band));
    EXPECT_EQ(d.horizontal.count(key(kFEAFCamY, 2)), 0u);
    EXPECT_EQ(h.afIirIndex[0], c.gain == 2600 ? 1 : c.band);
    EXPECT_EQ(d.hiir, 200 + h.afIirIndex[0]);
    EXPECT_EQ(d.viir, 300 + h.afIirIndex[0]);
  }
}

TEST(AfFilterSets, TheOverrideMakesBayerFilters0And1PassThroughAndKeeps2And3) {
  sFilterRecorder d;
  _FE_3A_Stats_Wexa h = {};
  af_stats::ProgramBands(d, Record(), 4000, h);
  af_stats::ProgramZarvoOverride(d);
  EXPECT_EQ(d.horizontal[std::make_pair(int{kFEAFBayerY}, 0)], 8192);
  EXPECT_EQ(d.horizontal[std::make_pair(int{kFEAFBayerY}, 1)], 8192);
  EXPECT_EQ(d.vertical[std::make_pair(int{kFEAFBayerY}, 0)], 0);
  EXPECT_EQ(d.horizontal[std::make_pair(int{kFEAFBayerY}, 2)], 104);
  EXPECT_EQ(d.horizontal[std::make_pair(int{kFEAFBayerY}, 3)], 105);
  EXPECT_EQ(h.afBandPassIndex[0], 3) << "the header keeps the chosen band";
}

}  // namespace
}  // namespace irisk
