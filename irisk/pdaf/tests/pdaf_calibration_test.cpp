// The module calibration decoders, judged by a separate encoder of each format: which pair value
// and which crosstalk table lands in which map, in which order, and the lattice resampling
// against an outside interpolator. Then the VD56G0's decoder and processor preset.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <vector>

#include "irisk/engine/blocks/tests/outside_judge.h"
#include "irisk/pdaf/tests/calibration_encoder.h"
#include "irisk/records/pdaf/calibration_decoders.h"
#include "irisk/records/pdaf/sensor_descr.h"
#include "irisk/records/pdaf_isp.h"

namespace irisk::PDAF {
namespace {

using testing::Put12BitPairs;
using testing::Put13BitPairs;
using testing::Put5BitTable;
using testing::PutByteTable;

enum class Family { k2x1HHC, k1x1, kRot180, k2x1HVC };

// What the formats' descriptions say of each family: the value (0 first, 1 second) and part that
// each type's gain map takes, whether the map is reversed, and the crosstalk table of each type
// and direction (A, L, R, B; -1 none).
struct Expected {
  Family family;
  int gainValue[4];  // -1: not provided
  bool reversed;
  int tables[4][4];
};

constexpr Expected kFamilies[] = {
    {Family::k2x1HHC,
     {1, 0, -1, -1},
     false,
     {{2, 1, 0, 3}, {6, 4, 5, 7}, {-1, -1, -1, -1}, {-1, -1, -1, -1}}},
    {Family::k1x1,
     {0, 1, 0, 1},
     false,
     {{6, 5, 4, 7}, {2, 1, 0, 3}, {14, 12, 13, 15}, {10, 8, 9, 11}}},
    {Family::kRot180,
     {1, 0, 1, 0},
     true,
     {{3, 0, 1, 2}, {7, 4, 5, 6}, {11, 9, 8, 10}, {15, 13, 12, 14}}},
    {Family::k2x1HVC,
     {0, 1, 0, 1},
     true,
     {{7, 5, 4, 6}, {3, 0, 1, 2}, {15, 13, 12, 14}, {11, 8, 9, 10}}},
};

const Expected& FamilyOf(SensorID id) {
  switch (id) {
    case kSensorRQ_IMX353_2x1HHC:
    case kSensorRQ_IMX353_2x1HHC_Ulve:
    case kSensorEQ_IMX405_2x1HHC:
      return kFamilies[0];
    case kSensorYF_IMX403_1x1HVD_ROT180:
      return kFamilies[2];
    case kSensorEK_IMX714_2x1HVC:
      return kFamilies[3];
    default:
      return kFamilies[1];
  }
}

struct Blocks {
  std::vector<uint8_t> gain;
  std::vector<uint8_t> xtalk;
};

// Gain pairs: in part P (0 H, 1 V) pair p holds first = base(P) + p and second = base(P) + 500 + p.
// Crosstalk table b holds the constant b - 8 in every value.
int PairBase(int part) { return part == 0 ? 1000 : 2000; }

Blocks Encode(Family family) {
  int first[2][96];
  int second[2][96];
  for (int part = 0; part < 2; ++part) {
    for (int p = 0; p < 96; ++p) {
      first[part][p] = PairBase(part) + p;
      second[part][p] = PairBase(part) + 500 + p;
    }
  }
  Blocks b;
  switch (family) {
    case Family::k2x1HHC:
      b.gain.assign(312, 0);
      Put13BitPairs(b.gain, 0, first[0], second[0]);
      b.xtalk.assign(384, 0);
      for (int t = 0; t < 8; ++t) {
        PutByteTable(b.xtalk, t, 48, t - 8);
      }
      break;
    case Family::k2x1HVC:
      b.gain.assign(624, 0);
      Put13BitPairs(b.gain, 0, first[0], second[0]);
      Put13BitPairs(b.gain, 312, first[1], second[1]);
      b.xtalk.assign(768, 0);
      for (int t = 0; t < 16; ++t) {
        PutByteTable(b.xtalk, t, 48, t - 8);
      }
      break;
    case Family::k1x1:
    case Family::kRot180:
      b.gain.assign(576, 0);
      Put12BitPairs(b.gain, 0, first[0], second[0]);
      Put12BitPairs(b.gain, 288, first[1], second[1]);
      b.xtalk.assign(120, 0);
      for (int t = 0; t < 16; ++t) {
        int v[12];
        std::fill(v, v + 12, t - 8);
        Put5BitTable(b.xtalk, t, v);
      }
      break;
  }
  return b;
}

TEST(PdafCalibration, EachFormatPlacesItsPairsAndTablesWhereItsDescriptionSays) {
  for (SensorID id = 0; id < kSensorDescriptors; ++id) {
    if (id == kSensorQH_VD56G0_1x1HV) {
      continue;
    }
    const SensorDescr& d = *SensorDescr::Get(id);
    const Expected& e = FamilyOf(id);
    const Blocks blocks = Encode(e.family);
    auto unit = std::make_unique<SensorUnit>();
    SensorUnit::Decode(d, blocks.gain.data(), static_cast<uint32_t>(blocks.gain.size()),
                       blocks.xtalk.data(), static_cast<uint32_t>(blocks.xtalk.size()), *unit);
    for (int t = 0; t < 4; ++t) {
      const auto& g = unit->nvm.gain[t];
      if (e.gainValue[t] < 0) {
        EXPECT_EQ(g[0][0], 0) << id << " type " << t;
        EXPECT_EQ(g[16][16], 0) << id << " type " << t;
        continue;
      }
      // Output (0, 0) lies before the first node and (16, 16) beyond the last: they read node 0
      // and node 95 exactly. In a reversed map node 0 holds pair 95.
      const int base = PairBase(t < 2 ? 0 : 1) + (e.gainValue[t] == 1 ? 500 : 0);
      EXPECT_EQ(g[0][0], base + (e.reversed ? 95 : 0)) << id << " type " << t;
      EXPECT_EQ(g[16][16], base + (e.reversed ? 0 : 95)) << id << " type " << t;
    }
    for (int t = 0; t < 4; ++t) {
      for (int dir = 0; dir < 4; ++dir) {
        const int table = e.tables[t][dir];
        const int want = table < 0 ? 0 : table - 8;
        EXPECT_EQ(unit->nvm.xtalk[t][dir][0][0], want) << id << " " << t << "/" << dir;
        EXPECT_EQ(unit->nvm.xtalk[t][dir][8][8], want) << id << " " << t << "/" << dir;
        EXPECT_EQ(unit->nvm.xtalk[t][dir][4][5], want) << id << " " << t << "/" << dir;
      }
    }
  }
}

TEST(PdafCalibration, The13BitStreamSplitsPairsAcrossBytes) {
  // Pair 0's second value is stream bits 13 ... 25: the low 3 bits of byte 1, all of byte 2 and
  // the top 2 bits of byte 3.
  std::vector<uint8_t> gain(312, 0);
  gain[1] = 0x07;
  gain[2] = 0xFF;
  gain[3] = 0xC0;
  std::vector<uint8_t> xtalk(384, 0);
  auto unit = std::make_unique<SensorUnit>();
  SensorUnit::Decode(SENSORDESCR_RQ_IMX353_2X1HHC, gain.data(), 312, xtalk.data(), 384, *unit);
  EXPECT_EQ(unit->nvm.gain[H0][0][0], 8191);  // H0 takes the second values
  EXPECT_EQ(unit->nvm.gain[H1][0][0], 0);
  // All-zero blocks decode to all-zero maps.
  std::fill(gain.begin(), gain.end(), 0);
  SensorUnit::Decode(SENSORDESCR_RQ_IMX353_2X1HHC, gain.data(), 312, xtalk.data(), 384, *unit);
  for (int t = 0; t < 2; ++t) {
    for (const auto& row : unit->nvm.gain[t]) {
      for (int16_t v : row) {
        ASSERT_EQ(v, 0);
      }
    }
  }
}

// The node lattices that the formats' descriptions give for IMX343's H0 map and its H crosstalk.
TEST(PdafCalibration, ResamplingAgreesWithAnOutsideInterpolator) {
  if (!judge::Available()) {
    GTEST_SKIP() << "no numpy and scipy for /usr/bin/python3";
  }
  int first[96];
  int second[96];
  std::vector<int> nodes;
  for (int p = 0; p < 96; ++p) {
    const int i = p % 16;
    const int j = p / 16;
    first[p] = 1500 + 9 * i * i - 40 * j * j + 7 * i * j;
    second[p] = 4000 - 100 * j;
    nodes.push_back(first[p]);
  }
  std::vector<uint8_t> gain(576, 0);
  Put12BitPairs(gain, 0, first, second);
  Put12BitPairs(gain, 288, first, second);
  std::vector<uint8_t> xtalk(120, 0);
  const int table4[12] = {-16, -3, 5, 15, 0, 7, -9, 2, 11, -1, -12, 6};
  Put5BitTable(xtalk, 4, table4);  // H0 RIGHT
  auto unit = std::make_unique<SensorUnit>();
  SensorUnit::Decode(SENSORDESCR_IG_IMX343_1X1HVC, gain.data(), 576, xtalk.data(), 120, *unit);

  std::ostringstream json;
  json << "{\"resample\": [{\"x\": [";
  for (int k = 0; k < 16; ++k) {
    json << (k ? "," : "") << 66 + 272 * k;
  }
  json << "], \"y\": [";
  for (int k = 0; k < 6; ++k) {
    json << (k ? "," : "") << 271 + 496 * k;
  }
  json << "], \"v\": [";
  for (size_t k = 0; k < nodes.size(); ++k) {
    json << (k ? "," : "") << nodes[k];
  }
  json << "], \"n\": 17, \"sx\": 264, \"sy\": 189, \"out\": [";
  for (int k = 0; k < 289; ++k) {
    json << (k ? "," : "") << (&unit->nvm.gain[H0][0][0])[k];
  }
  json << "]}, {\"x\": [278, 1326, 2374, 3422], \"y\": [267, 1263, 2259], \"v\": [";
  for (int k = 0; k < 12; ++k) {
    json << (k ? "," : "") << table4[k];
  }
  json << "], \"n\": 9, \"sx\": 528, \"sy\": 378, \"out\": [";
  for (int k = 0; k < 81; ++k) {
    json << (k ? "," : "") << (&unit->nvm.xtalk[H0][RIGHT][0][0])[k];
  }
  json << "]}]}";
  judge::ExpectJudged(__FILE__, "pdaf_judge.py", json.str());
}

// A VD56G0 crosstalk block whose nibble tables are each one constant nibble n with offset a.
std::vector<uint8_t> NibbleBlock(const int (&nibble)[8], const int (&offset)[8], int base) {
  std::vector<uint8_t> x(72, 0);
  for (int k = 0; k < 8; ++k) {
    const uint8_t n = static_cast<uint8_t>(nibble[k] & 15);
    for (int i = 0; i < 8; ++i) {
      x[8 * k + i] = static_cast<uint8_t>(n << 4 | n);
    }
    x[0x44 + k / 2] |= static_cast<uint8_t>(k % 2 == 0 ? offset[k] << 4 : offset[k]);
  }
  for (int t = 0; t < 4; ++t) {
    x[0x40 + t] = static_cast<uint8_t>(base);
  }
  return x;
}

TEST(PdafCalibration, Vd56g0DecodesItsBasedGainsAndNibbleTables) {
  // Resampled constants come back as floor((r + 4) / 8) of the decoded value r:
  //   N0: ( 8 * 8192 + 200) / 400 = 164 -> 21      N1: (-7 * 8192 + 200) / 400 = -142 -> -18
  //   N3: ( 5 * 8192 + 200) / 400 = 102 -> 13      N4: (-8 * 8192 + 200) / 400 = -163 -> -20
  //   N5: ( 1 * 8192 + 200) / 400 = 20 -> 3        N6: ( 2 * 8192 + 200) / 400 = 41 -> 5
  //   N7: (37 * 8192 + 200) / 400 = 758 -> 95      N2 is not used.
  const int nibble[8] = {0, -7, 5, 1, -8, -1, 2, 7};
  const int offset[8] = {4, 0, 9, 2, 0, 1, 0, 15};
  const std::vector<uint8_t> xtalk = NibbleBlock(nibble, offset, 1);
  const std::vector<uint8_t> gain(384, 0);  // v = 0 with base 1: (819200 + 3200) / 6400 = 128
  auto unit = std::make_unique<SensorUnit>();
  SensorUnit::Decode(SENSORDESCR_QH_VD56G0_1x1HV, gain.data(), 384, xtalk.data(), 72, *unit);
  for (int t = 0; t < 4; ++t) {
    EXPECT_EQ(unit->nvm.gain[t][0][0], 16) << t;
    EXPECT_EQ(unit->nvm.gain[t][16][16], 16) << t;
  }
  const int want[4][4] = {
      {-20, 0, 5, 13},   // H0: N4, -, N6, N3
      {13, 95, 0, 3},    // H1: copy of H0 BELOW, N7, -, N5
      {21, 0, 5, 13},    // V0: N0, -, copy of H0 RIGHT, copy of H0 BELOW
      {13, 95, 0, -18},  // V1: copy of H0 BELOW, copy of H1 LEFT, -, N1
  };
  for (int t = 0; t < 4; ++t) {
    for (int dir = 0; dir < 4; ++dir) {
      EXPECT_EQ(unit->nvm.xtalk[t][dir][0][0], want[t][dir]) << t << "/" << dir;
      EXPECT_EQ(unit->nvm.xtalk[t][dir][8][8], want[t][dir]) << t << "/" << dir;
    }
  }
  // A signed 12-bit gain with a larger base: v = -1 (0xFFF), base 3: (299 * 8192 + 3200) / 6400
  // = 383, stored as 48.
  std::vector<uint8_t> gain2(384, 0);
  for (int i = 0; i < 96; ++i) {
    gain2[i] = 0xFF;
  }
  auto x2 = NibbleBlock(nibble, offset, 3);
  SensorUnit::Decode(SENSORDESCR_QH_VD56G0_1x1HV, gain2.data(), 384, x2.data(), 72, *unit);
  EXPECT_EQ(unit->nvm.gain[H0][8][8], 48);
  EXPECT_EQ(unit->nvm.gain[H1][8][8], 48);  // base 3, v = 0: (300 * 8192 + 3200) / 6400 = 384
}

uint32_t Field(uint32_t word, unsigned shift) { return word >> shift & 0x3FF; }

TEST(PdafCalibration, Vd56g0PresetFillsTheProcessorRecord) {
  // N0 nibble -8 offset 0 -> -163, field (-163 + 8192 + 16) >> 5 = 251; N1 offset 3 -> 123, field
  // 260; N2 and N3 0 -> field 256. Gains 128 -> field 4.
  const int nibble[8] = {-8, 0, 0, 0, 0, 0, 0, 0};
  const int offset[8] = {0, 3, 0, 0, 0, 0, 0, 0};
  const std::vector<uint8_t> xtalk = NibbleBlock(nibble, offset, 1);
  const std::vector<uint8_t> gain(384, 0);
  int16_t work[64];
  auto pdp = std::make_unique<ISP::PDP>();
  GetPDPPreset_QH_VD56G0_1x1HV(gain.data(), 384, xtalk.data(), 72, 0, work, pdp.get());
  EXPECT_EQ(pdp->control, 4u);
  EXPECT_EQ(pdp->black[0], 0u);
  EXPECT_EQ(pdp->black[3], 0xFFFFu);
  EXPECT_EQ(pdp->tableControl[0], 0xFFFEu);
  EXPECT_EQ(pdp->tableStep[0], 0x001DAE60u);
  EXPECT_EQ(pdp->tableStep[1], 0x0018F9C1u);
  EXPECT_EQ(pdp->tableStep[2], 0u);
  for (int s = 0; s < 3; ++s) {
    EXPECT_EQ(pdp->gainTable[s][100], 4u | 256u << 10) << s;
  }
  // T3: the mean of 251 and 260, then the gain below it.
  EXPECT_EQ(pdp->gainTable[3][0], 4u | 255u << 10);
  EXPECT_EQ(pdp->layoutControl[0], 1u | 0u << 1 | 8u << 4 | 8u << 16);
  EXPECT_EQ(pdp->layoutOrigin[0], 4u << 16 | 10u);
  EXPECT_EQ(pdp->layoutCounts[0], 164u << 16 | 137u);
  EXPECT_EQ(pdp->layoutControl[13], 1u | 2u << 1 | 16u << 4 | 16u << 16);
  EXPECT_EQ(pdp->layoutOrigin[13], 8u << 16 | 5u);
  EXPECT_EQ(pdp->layoutControl[14], 0u);
  EXPECT_EQ(pdp->layoutCounts[15], 0u);

  GetPDPPreset_QH_VD56G0_1x1HV(gain.data(), 384, xtalk.data(), 72, 1, work, pdp.get());
  EXPECT_EQ(Field(pdp->gainTable[0][5], 0), 260u);  // N1, then gain H1 above it
  EXPECT_EQ(Field(pdp->gainTable[0][5], 10), 4u);
  EXPECT_EQ(Field(pdp->gainTable[3][5], 0), 251u);  // N0
  EXPECT_EQ(pdp->gainTable[3][5] >> 20, 0u);
  EXPECT_EQ(pdp->layoutControl[15], 1u | 1u << 1 | 16u << 4 | 16u << 16);
  EXPECT_EQ(pdp->layoutOrigin[15], 9u << 16 | 3u);
  EXPECT_EQ(pdp->layoutCounts[15], 82u << 16 | 69u);

  // Each slot takes its own type's gain and its own nibble table. Bases 1 ... 4 by type give gains
  // 128, 256, 384, 512 (fields 4, 8, 12, 16); offsets 0, 2, 5, 10 give N0 ... N3 of 0, 82, 205,
  // 410 (fields 256, 259, 262, 269); T3's mean of N0 and N1 in variant 0 is 515 / 2 = 257.
  const int offsets[8] = {0, 2, 5, 10, 0, 0, 0, 0};
  std::vector<uint8_t> typed = NibbleBlock({}, offsets, 1);
  for (int t = 0; t < 4; ++t) {
    typed[0x40 + t] = static_cast<uint8_t>(t + 1);
  }
  const struct {
    uint32_t variant;
    uint32_t low[4];
    uint32_t high[4];
  } kSlots[] = {
      {0, {4, 8, 12, 16}, {262, 262, 269, 257}},
      {1, {259, 262, 269, 256}, {8, 4, 12, 16}},
  };
  for (const auto& want : kSlots) {
    GetPDPPreset_QH_VD56G0_1x1HV(gain.data(), 384, typed.data(), 72, want.variant, work, pdp.get());
    for (int s = 0; s < 4; ++s) {
      for (int i : {0, 144, 288}) {
        EXPECT_EQ(Field(pdp->gainTable[s][i], 0), want.low[s]) << want.variant << "/" << s;
        EXPECT_EQ(Field(pdp->gainTable[s][i], 10), want.high[s]) << want.variant << "/" << s;
        EXPECT_EQ(pdp->gainTable[s][i] >> 20, 0u);
      }
    }
  }

  // Another variant, or blocks too short for the format: the header alone.
  for (auto [variant, gainSize] : {std::pair{2u, 384u}, std::pair{0u, 383u}}) {
    GetPDPPreset_QH_VD56G0_1x1HV(gain.data(), gainSize, xtalk.data(), 72, variant, work, pdp.get());
    EXPECT_EQ(pdp->control, 4u);
    EXPECT_EQ(pdp->tableStep[0], 0x001DAE60u);
    EXPECT_EQ(pdp->gainTable[0][0], 0u);
    EXPECT_EQ(pdp->layoutControl[0], 0u);
  }
}

}  // namespace
}  // namespace irisk::PDAF
