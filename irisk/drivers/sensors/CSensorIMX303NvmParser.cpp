// The IMX303 module memory's fixed-point conversions and distortion maps.
//
// The distortion maps are built at compile time from runs: a run is a group of values of one
// format that lie at a fixed step in the memory and fill consecutive (or every other) values of a
// record block. Each block holds its values back to back, in the order the dumps print them.

#include "irisk/drivers/sensors/CSensorIMX303NvmParser.h"

#include <array>
#include <cstdio>
#include <iterator>

namespace irisk {
namespace {

// Turns compact descriptions of the distortion data into ready map entries, and raw fixed-point
// fields into numbers. Lists of runs pass through BuildMap, which expands them for one layout,
// project and block; DistortionMap then only picks a finished table and reports its length. The
// offset, name and value-count queries read the same run lists and layout table, so names and maps
// agree on which slot holds which value. The conversion functions stand apart from the maps and
// work on their arguments alone. The tables are constants, so there is no shared mutable state and
// no required order of calls.
uint64_t Mask(uint32_t bits) { return bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1; }

/// A run of values of one format.
struct sRun {
  const char* name;  // with %d for a numbered field
  uint8_t count;
  uint8_t number;  // the number of the first value, and the step between numbers
  uint8_t numberStep;
  uint16_t source;  // in the memory, for chart 0
  uint8_t sourceStep;
  uint8_t chartStep;  // bytes between one chart's values and the next chart's
  // Zero in polynomial runs, like m and o: BuildMap takes all three from kPolynomialOrders there.
  uint8_t bytes;
  bool twosComplement;  // else sign and magnitude
  // Becomes the entry's integerBits, as o becomes fractionBits. In a run of one fixed format, m +
  // o equals the width in bits for two's complement (8 + 8 in 2 bytes) and is one less for sign
  // and magnitude (1 + 14, plus the sign).
  uint8_t m;
  uint8_t o;
  float offset;
  float offset14;  // the offset for project 14
  // Counted in values, not bytes; BuildMap multiplies by the layout's element size.
  uint8_t slot;    // the block value that the first one fills
  uint8_t slotStep;
  bool torvi;       // project 13 only
  bool polynomial;  // the orders 2, 4, ... take the formats of kPolynomialOrders in turn
};

// In each row below m + o + 1 is the width in bits, for example 1 + 46 + 1 for 6 bytes, so the
// sign is the top bit of the raw value.
struct sOrderFormat {
  uint8_t bytes;
  uint8_t m;
  uint8_t o;
};
/// Orders 2, 4, 6, 8, 10, 12, 14, 16 of the double-precision polynomials.
constexpr sOrderFormat kPolynomialOrders[] = {{4, 8, 23}, {4, 7, 24}, {4, 6, 25}, {4, 5, 26},
                                              {4, 2, 29}, {6, 1, 46}, {6, 1, 46}, {4, 7, 24}};

constexpr sRun Value(const char* name, uint16_t source, uint8_t bytes, bool qs, uint8_t m,
                     uint8_t o, uint8_t slot, float offset = 0, float offset14 = 0,
                     uint8_t chartStep = 0, bool torvi = false) {
  return {name, 1, 0,      0,        source, 0, chartStep, bytes, qs,
          m,    o, offset, offset14, slot,   1, torvi,     false};
}

// A slotStep of 2 lets two series share a stretch of slots, one on the even and one on the odd
// ones.
constexpr sRun Series(const char* name, uint8_t count, uint16_t source, uint8_t sourceStep,
                      uint8_t chartStep, uint8_t bytes, bool qs, uint8_t m, uint8_t o, uint8_t slot,
                      float offset = 0, float offset14 = 0, uint8_t slotStep = 1,
                      uint8_t number = 1, uint8_t numberStep = 1) {
  return {name, count, number, numberStep, source, sourceStep, chartStep, bytes, qs,
          m,    o,     offset, offset14,   slot,   slotStep,   false,     false};
}

// The source step stays 0 because the widths vary, so BuildMap advances by each order's own width.
// Seven orders take 5 x 4 + 2 x 6 = 32 bytes and eight take 36, which is the spacing of the runs
// in kC3Base. More than eight would run past kPolynomialOrders.
constexpr sRun Polynomial(const char* name, uint16_t source, uint8_t orders, uint8_t slot) {
  return {name, orders, 2, 2, source, 0, 0, 0, false, 0, 0, 0, 0, slot, 1, false, true};
}

constexpr bool kQS = true;
constexpr bool kAS = false;

// The base block's leading values, common to both layouts.
#define IMX303_DISTORTION_LEAD                                                                    \
  Value("error_reprojection_mean", 1504, 4, kAS, 7, 24, 0),                                       \
      Value("error_reprojection_max", 1508, 4, kAS, 7, 24, 1),                                    \
      Value("efl", 1512, 4, kAS, 1, 30, 2, 4.0f, 6.6f),                                           \
      Value("radius", 1516, 2, kAS, 1, 14, 3, 2.8f, 2.8f), Value("oc_x", 1518, 2, kAS, 1, 14, 4), \
      Value("oc_y", 1520, 2, kAS, 1, 14, 5), Value("dis_oc_x", 1522, 2, kAS, 1, 14, 6),           \
      Value("dis_oc_y", 1524, 2, kAS, 1, 14, 7)

constexpr sRun kC4Base[] = {
    IMX303_DISTORTION_LEAD,
    Series("base_inverse_order_%d", 8, 1526, 4, 0, 4, kAS, 7, 24, 8, 0, 0, 1, 0, 2),
    Series("dynamic_inverse_order_%d", 8, 1558, 4, 0, 4, kAS, 7, 24, 16, 0, 0, 1, 0, 2),
    Series("base_order_%d", 8, 1590, 4, 0, 4, kAS, 7, 24, 24, 0, 0, 1, 0, 2),
    Series("dynamic_order_%d", 8, 1622, 4, 0, 4, kAS, 7, 24, 32, 0, 0, 1, 0, 2),
};

// A chartStep is the bytes one chart's group takes: five 4-byte pfl values give 20. Where two
// quantities alternate in the memory it spans both, as with mag_oc_x and mag_oc_y. The two
// temperatures alternate byte by byte, and their slots alternate too: 22, 24, ... and 23, 25, ...
constexpr sRun kC4Chart[] = {
    Value("mag_oc_x", 1654, 2, kAS, 1, 14, 0, 0, 0, 4),
    Value("mag_oc_y", 1656, 2, kAS, 1, 14, 1, 0, 0, 4),
    Series("focus%d_pfl", 5, 1674, 4, 20, 4, kAS, 1, 30, 2, 4.0f, 4.0f),
    Series("focus%d_dac", 5, 1774, 2, 10, 2, kQS, 16, 0, 7),
    Series("focus%d_aps_e", 5, 1824, 2, 10, 2, kQS, 16, 0, 12),
    Series("focus%d_aps_w", 5, 1874, 2, 10, 2, kQS, 16, 0, 17),
    Series("focus%d_sensor_temp", 5, 1924, 2, 10, 1, kQS, 8, 0, 22, 0, 0, 2),
    Series("focus%d_driver_temp", 5, 1925, 2, 10, 1, kAS, 5, 2, 23, -32.0f, -32.0f, 2),
    Series("focus%d_coil_resistance_e", 5, 1974, 2, 10, 2, kQS, 8, 8, 32),
    Series("focus%d_coil_resistance_w", 5, 2024, 2, 10, 2, kQS, 8, 8, 37),
    Series("focus%d_coil_temp", 5, 2074, 2, 10, 2, kQS, 8, 8, 42),
    Value("torvi_h1", 2124, 2, kQS, 16, 0, 47, 0, 0, 4, true),
    Value("torvi_h2", 2126, 2, kQS, 16, 0, 48, 0, 0, 4, true),
    Value("torvi_b1", 2144, 2, kQS, 16, 0, 49, 0, 0, 4, true),
    Value("torvi_b2", 2146, 2, kQS, 16, 0, 50, 0, 0, 4, true),
};

constexpr sRun kC3Base[] = {
    IMX303_DISTORTION_LEAD,
    Polynomial("base_inverse_order_%d", 1526, 7, 8),
    Polynomial("dynamic_inverse_order_%d", 1558, 7, 15),
    Polynomial("base_order_%d", 1590, 7, 22),
    Polynomial("dynamic_order_%d", 1622, 7, 29),
    Polynomial("base_approx_inverse_coef_order_%d", 1974, 8, 36),
    Polynomial("dynamic_approx_inverse_coef_order_%d", 2010, 8, 44),
    Polynomial("base_approx_coef_order_%d", 2046, 8, 52),
    Polynomial("dynamic_approx_coef_order_%d", 2082, 8, 60),
};
#undef IMX303_DISTORTION_LEAD

// Some bytes read differently here than in kC4Chart: 1824 to 1923 hold five 4-byte values per
// chart instead of two series of 2-byte ones. The layout asked for must therefore match the
// memory's contents.
constexpr sRun kC3Chart[] = {
    Value("mag_oc_x", 1654, 2, kAS, 1, 14, 0, 0, 0, 4),
    Value("mag_oc_y", 1656, 2, kAS, 1, 14, 1, 0, 0, 4),
    Series("focus%d_pfl", 5, 1674, 4, 20, 4, kAS, 1, 30, 2, 4.0f, 6.6f),
    Series("focus%d_dac", 5, 1774, 2, 10, 2, kQS, 16, 0, 7),
    Series("focus%d_pfl_zestimate", 5, 1824, 4, 20, 4, kAS, 15, 16, 12),
    Series("focus%d_sensor_temp", 5, 1924, 2, 10, 2, kQS, 8, 8, 17),
    Value("torvi_h1", 2124, 2, kQS, 16, 0, 22, 0, 0, 4, true),
    Value("torvi_h2", 2126, 2, kQS, 16, 0, 23, 0, 0, 4, true),
    Value("torvi_b1", 2144, 2, kQS, 16, 0, 24, 0, 0, 4, true),
    Value("torvi_b2", 2146, 2, kQS, 16, 0, 25, 0, 0, 4, true),
};

struct sLayout {
  const sRun* base;
  uint32_t baseRuns;
  const sRun* chart;
  uint32_t chartRuns;
  // Bytes from the start of the record, as is firstChart.
  uint32_t baseOffset;
  uint32_t firstChart;
  uint32_t chartBytes;
  uint32_t element;
  // The eNvmConversion for sign-and-magnitude runs, and qs the one for two's-complement runs; they
  // differ by layout because the results are doubles or floats.
  uint32_t as;
  uint32_t qs;
};

// The order must match the index in LayoutOf. The sizes follow from the value counts: for C3 the
// charts start at 4 + 68 x 8 = 548 and take 26 x 8 = 208 bytes each, for C4 at 4 + 40 x 4 = 164
// and 51 x 4 = 204. Adding a value to a block means changing these numbers too.
constexpr sLayout kLayouts[] = {
    {kC3Base, std::size(kC3Base), kC3Chart, std::size(kC3Chart), 4, 548, 208, 8,
     kNvmSignMagnitudeDouble, kNvmTwosComplementDouble},
    {kC4Base, std::size(kC4Base), kC4Chart, std::size(kC4Chart), 4, 164, 204, 4, kNvmSignMagnitude,
     kNvmTwosComplement},
};

constexpr const sLayout& LayoutOf(eDistortionLayout layout) {
  return kLayouts[layout == eDistortionLayout::kC3 ? 0 : 1];
}

constexpr uint32_t BlockOffset(const sLayout& l, int chart) {
  return chart < 0 ? l.baseOffset : l.firstChart + static_cast<uint32_t>(chart) * l.chartBytes;
}

// Must skip the same runs as BuildMap, since its result sizes the array that BuildMap fills.
constexpr uint32_t EntryCount(const sRun* runs, uint32_t count, uint32_t project) {
  uint32_t n = 0;
  for (uint32_t r = 0; r < count; ++r) {
    n += runs[r].torvi && project != 13 ? 0 : runs[r].count;
  }
  return n;
}

// Expands one block's runs. For C4 chart 2, focus3_pfl reads from 1674 + 2 x 20 + 2 x 4 = 1722 and
// goes to 164 + 2 x 204 + (2 + 2) x 4 = 588. If kEntries were too small, the write past the array
// would stop the compilation; if too large, zeroed entries would remain at the end.
template <uint32_t kEntries>
constexpr std::array<sNvmDataMap, kEntries> BuildMap(eDistortionLayout layout, uint32_t project,
                                                     int chart) {
  const sLayout& l = LayoutOf(layout);
  const sRun* runs = chart < 0 ? l.base : l.chart;
  const uint32_t runCount = chart < 0 ? l.baseRuns : l.chartRuns;
  const uint32_t block = BlockOffset(l, chart);
  const uint32_t k = chart < 0 ? 0 : static_cast<uint32_t>(chart);
  std::array<sNvmDataMap, kEntries> map{};
  uint32_t n = 0;
  for (uint32_t r = 0; r < runCount; ++r) {
    const sRun& run = runs[r];
    // The skipped values keep their slots, so the blocks have the same size and offsets for both
    // projects; project 14's map just has no entry for them.
    if (run.torvi && project != 13) {
      continue;
    }
    uint32_t source = run.source + k * run.chartStep;
    for (uint32_t i = 0; i < run.count; ++i) {
      const sOrderFormat format =
          run.polynomial ? kPolynomialOrders[i] : sOrderFormat{run.bytes, run.m, run.o};
      map[n++] = {
          .sourceOffset = source,
          .dataType = format.bytes,
          .destinationOffset = block + (run.slot + i * run.slotStep) * l.element,
          .conversion = run.twosComplement ? l.qs : l.as,
          .integerBits = format.m,
          .fractionBits = format.o,
          .exponent = 0,
          .scale = 1.0f,
          .offset = project == 14 ? run.offset14 : run.offset,
      };
      // Polynomial orders are packed without gaps, so the step is the width just read: from 1526
      // the sources are 1530, 1534, 1538, 1542, 1546 and 1552.
      source += run.polynomial ? format.bytes : run.sourceStep;
    }
  }
  return map;
}

// One count serves both projects, because the base lists have no torvi runs.
constexpr uint32_t kC4BaseEntries = EntryCount(kC4Base, std::size(kC4Base), 13);
constexpr uint32_t kC4ChartEntries13 = EntryCount(kC4Chart, std::size(kC4Chart), 13);
constexpr uint32_t kC4ChartEntries14 = EntryCount(kC4Chart, std::size(kC4Chart), 14);
constexpr uint32_t kC3BaseEntries = EntryCount(kC3Base, std::size(kC3Base), 13);
constexpr uint32_t kC3ChartEntries13 = EntryCount(kC3Chart, std::size(kC3Chart), 13);
constexpr uint32_t kC3ChartEntries14 = EntryCount(kC3Chart, std::size(kC3Chart), 14);
static_assert(kC4BaseEntries == 40 && kC4ChartEntries13 == 51 && kC4ChartEntries14 == 47);
static_assert(kC3BaseEntries == 68 && kC3ChartEntries13 == 26 && kC3ChartEntries14 == 22);

template <uint32_t kEntries>
using Map = std::array<sNvmDataMap, kEntries>;

template <uint32_t kEntries>
constexpr std::array<Map<kEntries>, kDistortionCharts> BuildCharts(eDistortionLayout layout,
                                                                   uint32_t project) {
  // One map for each of the kDistortionCharts charts; a larger number there needs more calls here,
  // or the added charts get zeroed maps.
  return {BuildMap<kEntries>(layout, project, 0), BuildMap<kEntries>(layout, project, 1),
          BuildMap<kEntries>(layout, project, 2), BuildMap<kEntries>(layout, project, 3),
          BuildMap<kEntries>(layout, project, 4)};
}

// Index 0 is project 13 and index 1 project 14, as DistortionMap selects them. The two differ in
// the efl offset, 4.0 against 6.6.
constexpr Map<kC4BaseEntries> kC4BaseMaps[2] = {
    BuildMap<kC4BaseEntries>(eDistortionLayout::kC4, 13, -1),
    BuildMap<kC4BaseEntries>(eDistortionLayout::kC4, 14, -1)};
constexpr Map<kC3BaseEntries> kC3BaseMaps[2] = {
    BuildMap<kC3BaseEntries>(eDistortionLayout::kC3, 13, -1),
    BuildMap<kC3BaseEntries>(eDistortionLayout::kC3, 14, -1)};
constexpr auto kC4ChartMaps13 = BuildCharts<kC4ChartEntries13>(eDistortionLayout::kC4, 13);
constexpr auto kC4ChartMaps14 = BuildCharts<kC4ChartEntries14>(eDistortionLayout::kC4, 14);
constexpr auto kC3ChartMaps13 = BuildCharts<kC3ChartEntries13>(eDistortionLayout::kC3, 13);
constexpr auto kC3ChartMaps14 = BuildCharts<kC3ChartEntries14>(eDistortionLayout::kC3, 14);

// Every value of a block is filled by exactly one entry of project 13's map.
constexpr bool SlotsCovered(const sRun* runs, uint32_t count, uint32_t values) {
  // Must be at least as long as the largest block, now 68 values.
  bool seen[80] = {};
  for (uint32_t r = 0; r < count; ++r) {
    for (uint32_t i = 0; i < runs[r].count; ++i) {
      const uint32_t slot = runs[r].slot + i * runs[r].slotStep;
      // Rejects slots out of range or filled twice, but does not look for gaps. The entry counts
      // asserted above rule those out: 40 different slots below 40 leave none empty.
      if (slot >= values || seen[slot]) {
        return false;
      }
      seen[slot] = true;
    }
  }
  return true;
}
static_assert(SlotsCovered(kC4Base, std::size(kC4Base), 40));
static_assert(SlotsCovered(kC4Chart, std::size(kC4Chart), 51));
static_assert(SlotsCovered(kC3Base, std::size(kC3Base), 68));
static_assert(SlotsCovered(kC3Chart, std::size(kC3Chart), 26));

}  // namespace

// The fraction is added as a positive amount even to a negative integer part. With m = 8 and o =
// 8, 0xFF80 gives -1 + 128 / 256 = -0.5. With m = 0 there is no sign, and the result is the
// fraction alone. The exponent must be below 64.
double ConvertQS64(uint64_t raw, uint32_t m, uint32_t o, uint32_t exponent) {
  double integer = 0;
  if (m > 0) {
    const uint64_t field = (raw >> (o >= 64 ? 63 : o)) & Mask(m);
    const bool negative = m < 64 && (field >> (m - 1) & 1) != 0;
    // Setting all bits above the field extends its sign to 64 bits before the signed conversion.
    integer = negative ? static_cast<double>(static_cast<int64_t>(field | ~Mask(m)))
                       : static_cast<double>(field);
  }
  double fraction = 0;
  if (o > 0) {
    fraction = static_cast<double>(raw & Mask(o)) / static_cast<double>(uint64_t{1} << o);
  }
  return (integer + fraction) / static_cast<double>(uint64_t{1} << exponent);
}

// With m > 0 the sign acts on the integer part only. For m = 1, o = 30, scale 1 and offset 4,
// 0xA0000001 gives 4 + 0.5 + 0 = 4.5, while 0x60000001, sign bit clear and I = 1, gives 4 + 0.5 -
// 1 = 3.5. The sum m + o must be below 64.
double ConvertAS64(uint64_t raw, uint32_t m, uint32_t o, double scale, double offset) {
  const double sign = (raw >> (m + o) & 1) != 0 ? 1.0 : -1.0;
  double fraction = 0;
  if (o > 0) {
    // Signed, because a zero field gives -1 and so a fraction of -1 / 2^o.
    const auto f = static_cast<int64_t>(raw & Mask(o)) - 1;
    fraction = static_cast<double>(f) / static_cast<double>(uint64_t{1} << o);
  }
  const double integer = static_cast<double>((raw >> o) & Mask(m));
  return m > 0 ? offset + scale * fraction + sign * integer : offset + sign * scale * fraction;
}

float ConvertQS(uint32_t raw, uint32_t m, uint32_t o, uint32_t exponent) {
  // Computed in double and rounded to float once, at the end.
  return static_cast<float>(ConvertQS64(raw, m, o, exponent));
}

float ConvertAS(uint32_t raw, uint32_t m, uint32_t o, float scale, float offset) {
  // Single precision throughout, as the float records carry it.
  const float sign = (uint64_t{raw} >> (m + o) & 1) != 0 ? 1.0f : -1.0f;
  float fraction = 0;
  if (o > 0) {
    const auto f = static_cast<int64_t>(raw & Mask(o)) - 1;
    // A field of more than 24 bits can be rounded here, before the offset is added, so going
    // through ConvertAS64 instead could change the last bits of the result.
    fraction = static_cast<float>(f) / static_cast<float>(uint64_t{1} << o);
  }
  const auto integer = static_cast<float>((uint64_t{raw} >> o) & Mask(m));
  return m > 0 ? offset + scale * fraction + sign * integer : offset + sign * scale * fraction;
}

// Joins a value split over two 16-bit words. With b = 4 and c = 8, hi = 0x000F and lo = 0x8000
// give 0xF80; bit 11 is set, so the result is 0xFFFFFF80, or -128 as a signed number.
uint32_t ConvertWord(uint16_t hi, uint8_t b, uint16_t lo, uint8_t c) {
  // Widening lo first keeps the shift by 16 defined when c is 0, and it then yields 0.
  const uint32_t top = c >= 16 ? lo : static_cast<uint32_t>(lo) >> (16 - c);
  const uint64_t v = (static_cast<uint64_t>(hi & Mask(b)) << c) | top;
  const uint32_t width = uint32_t{b} + c;
  // A width of 0 has no sign bit, and width - 1 would wrap around; from 32 bits up nothing is left
  // to extend.
  if (width >= 32 || width == 0) {
    return static_cast<uint32_t>(v);
  }
  const bool negative = (v >> (width - 1) & 1) != 0;
  return static_cast<uint32_t>(negative ? v | ~Mask(width) : v);
}

// count must not be null: it is set to 0 before the arguments are checked, so a rejected project
// or chart leaves an empty map. The returned pointer refers to a constant table that lives as long
// as the program, and the caller must not free it.
const sNvmDataMap* DistortionMap(eDistortionLayout layout, uint32_t project, int chart,
                                 int* count) {
  *count = 0;
  if ((project != 13 && project != 14) || chart < -1 ||
      chart >= static_cast<int>(kDistortionCharts)) {
    return nullptr;
  }
  const bool p13 = project == 13;
  const uint32_t which = p13 ? 0 : 1;
  if (layout == eDistortionLayout::kC4) {
    if (chart < 0) {
      *count = kC4BaseEntries;
      return kC4BaseMaps[which].data();
    }
    *count = static_cast<int>(p13 ? kC4ChartEntries13 : kC4ChartEntries14);
    return p13 ? kC4ChartMaps13[chart].data() : kC4ChartMaps14[chart].data();
  }
  if (chart < 0) {
    *count = kC3BaseEntries;
    return kC3BaseMaps[which].data();
  }
  *count = static_cast<int>(p13 ? kC3ChartEntries13 : kC3ChartEntries14);
  return p13 ? kC3ChartMaps13[chart].data() : kC3ChartMaps14[chart].data();
}

// The chart is not range-checked: a negative one means the base block, and 5 gives the end of the
// last chart's block, 1588 for C3.
uint32_t DistortionBlockOffset(eDistortionLayout layout, int chart) {
  return BlockOffset(LayoutOf(layout), chart);
}

uint32_t DistortionElementBytes(eDistortionLayout layout) { return LayoutOf(layout).element; }

uint32_t DistortionBlockValues(eDistortionLayout layout, int chart) {
  const sLayout& l = LayoutOf(layout);
  // Counting as project 13 includes the torvi slots, which matches the fixed chartBytes and the
  // slots DistortionFieldName knows.
  return chart < 0 ? EntryCount(l.base, l.baseRuns, 13) : EntryCount(l.chart, l.chartRuns, 13);
}

// Searches the runs for the one that fills the slot: in a C4 chart, slot 24 is the second value of
// the run starting at 22 with step 2, so the name is focus2_sensor_temp. The result points into
// the caller's buffer, which stays untouched when null is returned.
const char* DistortionFieldName(eDistortionLayout layout, int chart, uint32_t slot, char* buffer,
                                uint32_t size) {
  const sLayout& l = LayoutOf(layout);
  const sRun* runs = chart < 0 ? l.base : l.chart;
  const uint32_t count = chart < 0 ? l.baseRuns : l.chartRuns;
  for (uint32_t r = 0; r < count; ++r) {
    const sRun& run = runs[r];
    for (uint32_t i = 0; i < run.count; ++i) {
      if (run.slot + i * run.slotStep == slot) {
        // A name without %d ignores the extra argument. A name longer than the buffer is cut to
        // size - 1 characters and still terminated.
        std::snprintf(buffer, size, run.name, run.number + i * run.numberStep);
        return buffer;
      }
    }
  }
  return nullptr;
}

}  // namespace irisk
