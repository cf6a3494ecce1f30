// The module calibration decoders. The nine decoders are three families of gain packing (13-bit
// pairs, 12-bit pairs, the VD56G0's signed pairs with a base) and four crosstalk packings, so each
// is a row of a table that one routine follows; the VD56G0 and its processor preset have their
// own. Gain maps are placed on each module's node lattice and resampled onto the unit's grids.

#include "irisk/records/pdaf/calibration_decoders.h"

#include <cstring>

#include "base/arithmetic.h"
#include "irisk/records/pdaf/sensor_descr.h"
#include "irisk/records/pdaf_isp.h"
#include "vrm/log/CLogger.h"

namespace irisk::PDAF {
namespace {

using base::DivideOrZero;

constexpr int kPairs = 96;
constexpr uint8_t kNone = 0xFF;

// An arithmetic list of lattice nodes: first + step k, k = 0 ... count - 1.
struct NodeAxis {
  int first;
  int step;
  int count;
};

struct Lattice {
  int x[16];
  int nx;
  int y[16];
  int ny;
};

constexpr Lattice MakeLattice(NodeAxis ax, NodeAxis ay) {
  Lattice l{};
  l.nx = ax.count;
  l.ny = ay.count;
  for (int k = 0; k < ax.count; ++k) {
    l.x[k] = ax.first + ax.step * k;
  }
  for (int k = 0; k < ay.count; ++k) {
    l.y[k] = ay.first + ay.step * k;
  }
  return l;
}

// Where an output coordinate falls between two nodes: the upper node's index, the span and the
// distance past the lower node (the span beyond the last node, 0 before the first).
void Bracket(const int* nodes, int n, int c, int& upper, int& span, int& w) {
  upper = n - 1;
  for (int i = 1; i < n; ++i) {
    if (nodes[i] > c) {
      upper = i;
      break;
    }
  }
  const int lo = nodes[upper - 1];
  const int hi = nodes[upper];
  span = hi - lo;
  w = c > hi ? span : c - lo;
  if (c - lo < 0) {
    w = 0;
  }
}

// Resamples values on a node lattice (nx per row) onto N x N points at steps (sx, sy), each of
// the three divisions truncating on its own.
void Resample(const Lattice& l, const int32_t* v, int n, int sx, int sy, int32_t* out) {
  for (int j = 0; j < n; ++j) {
    int iy, spanY, wy;
    Bracket(l.y, l.ny, j * sy, iy, spanY, wy);
    const int32_t* row0 = v + (iy - 1) * l.nx;
    const int32_t* row1 = v + iy * l.nx;
    for (int i = 0; i < n; ++i) {
      int ix, spanX, wx;
      Bracket(l.x, l.nx, i * sx, ix, spanX, wx);
      const int64_t top =
          DivideOrZero<int64_t>(int64_t{spanX - wx} * row0[ix - 1] + int64_t{wx} * row0[ix], spanX);
      const int64_t bottom =
          DivideOrZero<int64_t>(int64_t{spanX - wx} * row1[ix - 1] + int64_t{wx} * row1[ix], spanX);
      out[j * n + i] =
          static_cast<int32_t>(DivideOrZero<int64_t>(top * (spanY - wy) + bottom * wy, spanY));
    }
  }
}

// Bits [start, start + count) of a stream read most significant bit of each byte first.
uint32_t StreamBits(const uint8_t* data, uint32_t start, uint32_t count) {
  uint32_t v = 0;
  for (uint32_t b = start; b < start + count; ++b) {
    v = v << 1 | ((data[b / 8] >> (7 - b % 8)) & 1u);
  }
  return v;
}

enum class Packing : uint8_t { k13BitPairs, k12BitPairs };

// Value `second` of pair p of a block part.
int32_t PairValue(Packing packing, const uint8_t* part, int p, bool second) {
  if (packing == Packing::k13BitPairs) {
    return static_cast<int32_t>(StreamBits(part, 26u * p + (second ? 13u : 0u), 13));
  }
  const uint8_t* b = part + 3 * p;
  return second ? (b[1] & 15) * 256 + b[2] : b[0] * 16 + (b[1] >> 4);
}

// One type's gain map: which block part, which value of each pair, the order, and the nodes.
struct GainMap {
  uint8_t part;  // 0 the H part, 1 the V part, kNone: not provided
  bool second;
  bool reversed;
  Lattice nodes;
};

enum class XtalkPacking : uint8_t { kBytes, kBytesReversed, kFiveBit, kFiveBitReversed };

struct Format {
  Packing packing;
  uint32_t vPartOffset;
  GainMap maps[kFocusPixelTypes];
  int gainStepX;
  int gainStepY;
  XtalkPacking xtalk;
  Grid xtalkSourceH;
  Grid xtalkSourceV;
  uint8_t tables[kFocusPixelTypes][kXtalkDirections];  // A, L, R, B; kNone: not provided
  CalibrationBlockSizes sizes;
};

constexpr GainMap Map(uint8_t part, bool second, bool reversed, NodeAxis x, NodeAxis y) {
  return {part, second, reversed, MakeLattice(x, y)};
}
constexpr GainMap kNoMap = {kNone, false, false, {}};

constexpr Grid kXtalk2x1H = {264, 252, 8, 6, 528, 504};
constexpr Grid kXtalk1x1H = {278, 267, 4, 3, 1048, 996};
constexpr Grid kXtalk1x1V = {367, 203, 3, 4, 1396, 748};

constexpr Format Format2x1HHC(int gainStepY) {
  return {Packing::k13BitPairs,
          0,
          {Map(0, true, false, {130, 264, 16}, {251, 504, 6}),
           Map(0, false, false, {130, 264, 16}, {251, 504, 6}), kNoMap, kNoMap},
          264,
          gainStepY,
          XtalkPacking::kBytes,
          kXtalk2x1H,
          {},
          {{2, 1, 0, 3}, {6, 4, 5, 7}, {kNone, kNone, kNone, kNone}, {kNone, kNone, kNone, kNone}},
          {312, 384}};
}

// The 1x1HVD and 1x1HVC modules, unrotated: H0 and V0 take the first values, H1 and V1 the
// second.
constexpr Format Format1x1(NodeAxis h0x, NodeAxis h1x, NodeAxis hy, NodeAxis vx, NodeAxis v0y,
                           NodeAxis v1y, int gainStepY) {
  return {Packing::k12BitPairs,
          288,
          {Map(0, false, false, h0x, hy), Map(0, true, false, h1x, hy),
           Map(1, false, false, vx, v0y), Map(1, true, false, vx, v1y)},
          264,
          gainStepY,
          XtalkPacking::kFiveBit,
          kXtalk1x1H,
          kXtalk1x1V,
          {{6, 5, 4, 7}, {2, 1, 0, 3}, {14, 12, 13, 15}, {10, 8, 9, 11}},
          {576, 120}};
}

constexpr Format kFormatImx405 = Format2x1HHC(199);
constexpr Format kFormatImx353 = Format2x1HHC(189);

constexpr Format kFormatImx403 = Format1x1({66, 272, 16}, {74, 272, 16}, {279, 524, 6},
                                           {354, 704, 6}, {89, 200, 16}, {85, 200, 16}, 199);

constexpr Format kFormatImx343 = Format1x1({66, 272, 16}, {74, 272, 16}, {271, 496, 6},
                                           {374, 696, 6}, {79, 192, 16}, {87, 192, 16}, 189);

constexpr Format kFormatImx403Rot180 = {
    Packing::k12BitPairs,
    288,
    {Map(0, true, true, {69, 272, 16}, {276, 524, 6}),
     Map(0, false, true, {77, 272, 16}, {276, 524, 6}),
     Map(1, true, true, {349, 704, 6}, {90, 200, 16}),
     Map(1, false, true, {349, 704, 6}, {86, 200, 16})},
    264,
    199,
    XtalkPacking::kFiveBitReversed,
    kXtalk1x1H,
    kXtalk1x1V,
    {{3, 0, 1, 2}, {7, 4, 5, 6}, {11, 9, 8, 10}, {15, 13, 12, 14}},
    {576, 120}};

constexpr Format kFormatImx714 = {Packing::k13BitPairs,
                                  312,
                                  {Map(0, false, true, {126, 252, 16}, {252, 504, 6}),
                                   Map(0, true, true, {126, 252, 16}, {252, 504, 6}),
                                   Map(1, false, true, {336, 672, 6}, {94, 189, 16}),
                                   Map(1, true, true, {336, 672, 6}, {94, 189, 16})},
                                  252,
                                  189,
                                  XtalkPacking::kBytesReversed,
                                  {252, 252, 8, 6, 504, 504},
                                  {336, 189, 6, 8, 672, 378},
                                  {{7, 5, 4, 6}, {3, 0, 1, 2}, {15, 13, 12, 14}, {11, 8, 9, 10}},
                                  {624, 768}};

Grid UnitXtalkGrid(const SensorDescr& d) {
  return {0, 0, kXtalkGridPoints, kXtalkGridPoints, (d.sizeX + 7) / 8, (d.sizeY + 7) / 8};
}

void DecodeXtalkTable(const Format& f, bool vertical, int b, const uint8_t* xtalk, Grid dst,
                      int16_t* work, int16_t* out) {
  const Grid src = vertical ? f.xtalkSourceV : f.xtalkSourceH;
  switch (f.xtalk) {
    case XtalkPacking::kBytes:
      SensorUnit::DecodeXtalk0(src, dst, xtalk + 48 * b, work, out);
      break;
    case XtalkPacking::kBytesReversed:
      SensorUnit::DecodeXtalk3(src, dst, xtalk + 48 * b, work, out);
      break;
    case XtalkPacking::kFiveBit:
      SensorUnit::DecodeXtalk1(src, dst, b % 2 == 0 ? 0 : 4, xtalk + 60 * b / 8, work, out);
      break;
    case XtalkPacking::kFiveBitReversed:
      SensorUnit::DecodeXtalk4(src, dst, b % 2 == 0 ? 0 : 4, xtalk + 60 * b / 8, work, out);
      break;
  }
}

void DecodeWithFormat(const Format& f, const SensorDescr& descr, const uint8_t* gain,
                      const uint8_t* xtalk, SensorUnit& unit) {
  std::memset(&unit, 0, sizeof unit);
  for (int t = 0; t < kFocusPixelTypes; ++t) {
    const GainMap& m = f.maps[t];
    if (m.part == kNone) {
      continue;
    }
    const uint8_t* part = gain + (m.part == 0 ? 0 : f.vPartOffset);
    int32_t values[kPairs];
    for (int p = 0; p < kPairs; ++p) {
      values[m.reversed ? kPairs - 1 - p : p] = PairValue(f.packing, part, p, m.second);
    }
    int32_t r[17 * 17];
    Resample(m.nodes, values, 17, f.gainStepX, f.gainStepY, r);
    for (int i = 0; i < 17 * 17; ++i) {
      (&unit.nvm.gain[t][0][0])[i] = static_cast<int16_t>(r[i]);
    }
  }
  const Grid dst = UnitXtalkGrid(descr);
  for (int t = 0; t < kFocusPixelTypes; ++t) {
    for (int d = 0; d < kXtalkDirections; ++d) {
      const uint8_t b = f.tables[t][d];
      if (b != kNone) {
        DecodeXtalkTable(f, t >= V0, b, xtalk, dst, &unit.scratch[0][0],
                         &unit.nvm.xtalk[t][d][0][0]);
      }
    }
  }
}

// The VD56G0's calibration. The gain block holds per type 96 bytes of 32 signed 12-bit pairs;
// the crosstalk block eight 4 x 4 nibble tables, the four gain bases and the tables' offsets.
namespace vd56g0 {

constexpr uint32_t kGainBytes = 384;
constexpr uint32_t kXtalkBytes = 72;
constexpr int kGainStepX = 69;
constexpr int kGainStepY = 82;
constexpr int kXtalkStepX = 138;
constexpr int kXtalkStepY = 164;

constexpr Lattice kGainNodes = {
    {64, 192, 336, 480, 624, 768, 912, 1040}, 8, {96, 256, 416, 576, 736, 896, 1056, 1216}, 8};
constexpr Lattice kNibbleNodes = {{144, 416, 688, 960}, 4, {176, 496, 816, 1136}, 4};

int Signed12(int v) { return (v & 0x800) != 0 ? v - 4096 : v; }

// The 64 gains of type t.
void GainValues(const uint8_t* gain, const uint8_t* xtalk, int t, int32_t* out) {
  const int base = xtalk[0x40 + t];
  const uint8_t* part = gain + 96 * t;
  for (int p = 0; p < 32; ++p) {
    for (int k = 0; k < 2; ++k) {
      const int v = Signed12(PairValue(Packing::k12BitPairs, part, p, k == 1));
      out[2 * p + k] = static_cast<int32_t>(
          DivideOrZero<int64_t>((int64_t{v} + 100 * base) * 8192 + 3200, 6400));
    }
  }
}

// The 16 values of nibble table k.
void NibbleValues(const uint8_t* xtalk, int k, int32_t* out) {
  const uint8_t packed = xtalk[0x44 + k / 2];
  const int a = k % 2 == 0 ? packed >> 4 : packed & 15;
  const uint8_t* table = xtalk + 8 * k;
  for (int i = 0; i < 16; ++i) {
    const int nibble = i % 2 == 0 ? table[i / 2] >> 4 : table[i / 2] & 15;
    const int n = nibble >= 8 ? nibble - 16 : nibble;
    out[i] = static_cast<int32_t>(DivideOrZero<int64_t>((2 * a + n) * int64_t{8192} + 200, 400));
  }
}

int16_t DivideBy8Rounded(int32_t r) {
  return static_cast<int16_t>((int64_t{r} * 8192 + 32768) >> 16);
}

void StoreRounded(const int32_t* r, int n, int16_t* out) {
  for (int i = 0; i < n * n; ++i) {
    out[i] = DivideBy8Rounded(r[i]);
  }
}

}  // namespace vd56g0

}  // namespace

CalibrationBlockSizes CalibrationBlockSizesOf(int32_t id) {
  switch (id) {
    case kSensorIG_IMX343_1x1HVC:
    case kSensorYF_IMX403_1x1HVD:
    case kSensorYF_IMX403_1x1HVD_ROT180:
    case kSensorUX_IMX503_1x1HVD:
      return kFormatImx403.sizes;
    case kSensorRQ_IMX353_2x1HHC:
    case kSensorRQ_IMX353_2x1HHC_Ulve:
    case kSensorEQ_IMX405_2x1HHC:
      return kFormatImx353.sizes;
    case kSensorEK_IMX714_2x1HVC:
      return kFormatImx714.sizes;
    case kSensorQH_VD56G0_1x1HV:
      return {vd56g0::kGainBytes, vd56g0::kXtalkBytes};
    default:
      return {0, 0};
  }
}

void DecodeUnit_IG_IMX343_1x1HVC(const SensorDescr& descr, const uint8_t* gain, uint32_t,
                                 const uint8_t* xtalk, uint32_t, SensorUnit& unit) {
  DecodeWithFormat(kFormatImx343, descr, gain, xtalk, unit);
}

void DecodeUnit_RQ_IMX353_2x1HHC(const SensorDescr& descr, const uint8_t* gain, uint32_t,
                                 const uint8_t* xtalk, uint32_t, SensorUnit& unit) {
  DecodeWithFormat(kFormatImx353, descr, gain, xtalk, unit);
}

void DecodeUnit_RQ_IMX353_2x1HHC_Ulve(const SensorDescr& descr, const uint8_t* gain, uint32_t,
                                      const uint8_t* xtalk, uint32_t, SensorUnit& unit) {
  DecodeWithFormat(kFormatImx353, descr, gain, xtalk, unit);
}

void DecodeUnit_EQ_IMX405_2x1HHC(const SensorDescr& descr, const uint8_t* gain, uint32_t,
                                 const uint8_t* xtalk, uint32_t, SensorUnit& unit) {
  DecodeWithFormat(kFormatImx405, descr, gain, xtalk, unit);
}

void DecodeUnit_YF_IMX403_1x1HVD(const SensorDescr& descr, const uint8_t* gain, uint32_t,
                                 const uint8_t* xtalk, uint32_t, SensorUnit& unit) {
  DecodeWithFormat(kFormatImx403, descr, gain, xtalk, unit);
}

void DecodeUnit_UX_IMX503_1x1HVD(const SensorDescr& descr, const uint8_t* gain, uint32_t,
                                 const uint8_t* xtalk, uint32_t, SensorUnit& unit) {
  DecodeWithFormat(kFormatImx403, descr, gain, xtalk, unit);
}

void DecodeUnit_YF_IMX403_1x1HVD_ROT180(const SensorDescr& descr, const uint8_t* gain, uint32_t,
                                        const uint8_t* xtalk, uint32_t, SensorUnit& unit) {
  DecodeWithFormat(kFormatImx403Rot180, descr, gain, xtalk, unit);
}

void DecodeUnit_EK_IMX714_2x1HVC(const SensorDescr& descr, const uint8_t* gain, uint32_t,
                                 const uint8_t* xtalk, uint32_t, SensorUnit& unit) {
  DecodeWithFormat(kFormatImx714, descr, gain, xtalk, unit);
}

void DecodeUnit_QH_VD56G0_1x1HV(const SensorDescr&, const uint8_t* gain, uint32_t,
                                const uint8_t* xtalk, uint32_t, SensorUnit& unit) {
  using namespace vd56g0;
  std::memset(&unit, 0, sizeof unit);
  int32_t values[64];
  int32_t r[17 * 17];
  for (int t = 0; t < kFocusPixelTypes; ++t) {
    GainValues(gain, xtalk, t, values);
    Resample(kGainNodes, values, 17, kGainStepX, kGainStepY, r);
    StoreRounded(r, 17, &unit.nvm.gain[t][0][0]);
  }
  auto& x = unit.nvm.xtalk;
  auto nibble = [&](int k, int16_t(&out)[kXtalkGridPoints][kXtalkGridPoints]) {
    NibbleValues(xtalk, k, values);
    Resample(kNibbleNodes, values, kXtalkGridPoints, kXtalkStepX, kXtalkStepY, r);
    StoreRounded(r, kXtalkGridPoints, &out[0][0]);
  };
  auto copy = [](const int16_t(&from)[kXtalkGridPoints][kXtalkGridPoints],
                 int16_t(&to)[kXtalkGridPoints][kXtalkGridPoints]) {
    std::memcpy(to, from, sizeof to);
  };
  nibble(4, x[H0][ABOVE]);
  nibble(6, x[H0][RIGHT]);
  nibble(3, x[H0][BELOW]);
  copy(x[H0][BELOW], x[H1][ABOVE]);
  nibble(7, x[H1][LEFT]);
  nibble(5, x[H1][BELOW]);
  nibble(0, x[V0][ABOVE]);
  copy(x[H0][RIGHT], x[V0][RIGHT]);
  copy(x[H0][BELOW], x[V0][BELOW]);
  copy(x[H0][BELOW], x[V1][ABOVE]);
  copy(x[H1][LEFT], x[V1][LEFT]);
  nibble(1, x[V1][BELOW]);
}

namespace {

// One layout entry of the preset: {y, x, rows, columns, row step, column step, slot}.
struct PresetEntry {
  uint16_t y, x, rows, columns, rowStep, columnStep, slot;
};

constexpr PresetEntry kPresetLayout0[] = {
    {4, 10, 164, 137, 8, 8, 0}, {7, 9, 164, 137, 8, 8, 1},  {2, 6, 82, 69, 16, 16, 2},
    {9, 5, 82, 69, 16, 16, 3},  {3, 10, 164, 137, 8, 8, 3}, {1, 6, 82, 69, 16, 16, 3},
    {8, 9, 163, 137, 8, 8, 3},  {10, 5, 82, 69, 16, 16, 3}, {4, 11, 164, 137, 8, 8, 1},
    {7, 8, 164, 137, 8, 8, 0},  {5, 10, 164, 137, 8, 8, 2}, {6, 9, 164, 137, 8, 8, 2},
    {3, 6, 82, 69, 16, 16, 2},  {8, 5, 82, 69, 16, 16, 2},
};

constexpr PresetEntry kPresetLayout1[] = {
    {4, 9, 164, 137, 8, 8, 0}, {7, 8, 164, 137, 8, 8, 1},  {2, 5, 82, 69, 16, 16, 2},
    {9, 4, 82, 69, 16, 16, 3}, {3, 9, 164, 137, 8, 8, 3},  {1, 5, 82, 69, 16, 16, 3},
    {8, 8, 163, 137, 8, 8, 0}, {10, 4, 82, 69, 16, 16, 0}, {4, 10, 164, 137, 8, 8, 1},
    {7, 7, 164, 137, 8, 8, 1}, {5, 9, 164, 137, 8, 8, 2},  {6, 8, 164, 137, 8, 8, 2},
    {3, 5, 82, 69, 16, 16, 2}, {8, 4, 82, 69, 16, 16, 2},  {2, 6, 82, 69, 16, 16, 1},
    {9, 3, 82, 69, 16, 16, 1},
};

constexpr int kPdpCells = 17 * 17;

// A 10-bit field of a PDP gain word from a resampled value. The field is cut to its ten bits so
// that a large value cannot spill into its partner's field.
uint32_t PdpField(int32_t r, int32_t bias) {
  return static_cast<uint32_t>((r + bias + 16) >> 5) & 0x3FFu;
}

// ORs the fields of `r` into bits [shift, shift + 10) of the 289 words of one table.
void OrField(uint32_t* table, const int32_t* r, int32_t bias, unsigned shift) {
  for (int i = 0; i < kPdpCells; ++i) {
    table[i] |= PdpField(r[i], bias) << shift;
  }
}

// The processor's tables are built one source table at a time, so that the preset needs little
// more stack than one resampled table: the sensor drivers call it on their own tasks.

// Nibble table k resampled onto the processor's grid, into bits [shift, shift + 10).
void OrNibbleTable(uint32_t* table, const uint8_t* xtalk, int k, unsigned shift) {
  constexpr int32_t kNibbleBias = 8192;
  int32_t values[16];
  int32_t r[kPdpCells];
  vd56g0::NibbleValues(xtalk, k, values);
  Resample(vd56g0::kNibbleNodes, values, 17, vd56g0::kGainStepX, vd56g0::kGainStepY, r);
  OrField(table, r, kNibbleBias, shift);
}

// The gains of type t resampled onto the processor's grid, into bits [shift, shift + 10).
void OrGainTable(uint32_t* table, const uint8_t* gain, const uint8_t* xtalk, int t,
                 unsigned shift) {
  int32_t values[64];
  int32_t r[kPdpCells];
  vd56g0::GainValues(gain, xtalk, t, values);
  Resample(vd56g0::kGainNodes, values, 17, vd56g0::kGainStepX, vd56g0::kGainStepY, r);
  OrField(table, r, 0, shift);
}

}  // namespace

void GetPDPPreset_QH_VD56G0_1x1HV(const uint8_t* gainData, uint32_t gainSize,
                                  const uint8_t* xtalkData, uint32_t xtalkSize, uint32_t variant,
                                  int16_t*, ISP::PDP* pdp) {
  using namespace vd56g0;
  std::memset(pdp, 0, sizeof *pdp);
  pdp->control = 4;  // unbinned, not bypassed; black level 0
  pdp->black[3] = 0x0000FFFF;
  pdp->tableControl[0] = 0xFFFE;
  // The table steps of its 69 x 82-pixel cells, from the sensor corner.
  pdp->tableStep[0] = (1u << 27) / kGainStepX;
  pdp->tableStep[1] = (1u << 27) / kGainStepY;
  pdp->tableStep[2] = 0;
  if (variant > 1) {
    return;
  }
  if (gainData == nullptr || xtalkData == nullptr || gainSize < kGainBytes ||
      xtalkSize < kXtalkBytes) {
    vrm::CLogger::Print(
        "PDAF: QH_VD56G0_1x1HV preset refused: gain block %u bytes (needs %u), crosstalk block %u "
        "bytes (needs %u)\n",
        gainSize, kGainBytes, xtalkSize, kXtalkBytes);
    return;
  }
  auto& table = pdp->gainTable;
  if (variant == 0) {
    OrNibbleTable(table[0], xtalkData, 2, 10);
    OrNibbleTable(table[1], xtalkData, 2, 10);
    OrNibbleTable(table[2], xtalkData, 3, 10);
    // T3's nibble field is the mean of N0 and N1: both are written, then summed and halved
    // into the upper field.
    OrNibbleTable(table[3], xtalkData, 0, 0);
    OrNibbleTable(table[3], xtalkData, 1, 10);
    for (uint32_t& word : table[3]) {
      word = (((word & 0x3FFu) + (word >> 10 & 0x3FFu)) << 9) & 0xFFC00u;
    }
    const int gainOf[4] = {H0, H1, V0, V1};
    for (int s = 0; s < 4; ++s) {
      OrGainTable(table[s], gainData, xtalkData, gainOf[s], 0);
    }
  } else {
    const int nibbleOf[4] = {1, 2, 3, 0};
    const int gainOf[4] = {H1, H0, V0, V1};
    for (int s = 0; s < 4; ++s) {
      OrNibbleTable(table[s], xtalkData, nibbleOf[s], 0);
      OrGainTable(table[s], gainData, xtalkData, gainOf[s], 10);
    }
  }
  const PresetEntry* entries = variant == 0 ? kPresetLayout0 : kPresetLayout1;
  const int count = variant == 0 ? 14 : 16;
  for (int i = 0; i < count; ++i) {
    const PresetEntry& e = entries[i];
    pdp->layoutControl[i] =
        1u | (e.slot & 3u) << 1 | (e.columnStep & 0xFFFu) << 4 | (e.rowStep & 0x1FFFu) << 16;
    pdp->layoutOrigin[i] = (e.y & 0x1FFFu) << 16 | (e.x & 0x1FFFu);
    pdp->layoutCounts[i] = (e.rows & 0x7FFu) << 16 | (e.columns & 0x7FFu);
  }
}

const UnitDecoder kUnitDecoders[9] = {
    DecodeUnit_IG_IMX343_1x1HVC,        DecodeUnit_RQ_IMX353_2x1HHC,
    DecodeUnit_QH_VD56G0_1x1HV,         DecodeUnit_YF_IMX403_1x1HVD,
    DecodeUnit_YF_IMX403_1x1HVD_ROT180, DecodeUnit_EQ_IMX405_2x1HHC,
    DecodeUnit_RQ_IMX353_2x1HHC_Ulve,   DecodeUnit_UX_IMX503_1x1HVD,
    DecodeUnit_EK_IMX714_2x1HVC,
};

}  // namespace irisk::PDAF
