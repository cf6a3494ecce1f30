// The colour and luminance model of the LM3566 test driver: which code pairs light the cool and
// the warm LED for a scene's colour temperature and brightness, how bright a pair is against the
// full-scale current, and the main flash's brightness against the pre-flash.
//
// The colour table holds, every 50 K, the flash and torch pairs that give that colour, and a
// selection value whose distance from 19.0 (after division by 1000) picks the record whose warm
// share is the floor that dark scenes are pulled toward. The luminance rows give each LED's light
// in per mille against the current in per mille of the full scale; the warm LED's light is then
// scaled by the warm scale.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "base/arithmetic.h"
#include "irisk/capture/testing/CTestStrobeLM3566.h"
#include "irisk/capture/testing/lm3566_codes.h"

namespace irisk {
namespace {

// Turns a colour temperature and scene level into a pair of LED codes, and converts pairs to light
// and back. A pair is one word with the cool code in the high byte and the warm code in the low
// one. ColourTableLoad and LumaTableLoad fill `colour_`, which the other methods read, so they
// come first. SetCCT then goes through MapCCT and MapOne to leave the pre-flash pair in `cpre` and
// the main pair in `cstr`. The light conversions put flash and torch on one scale, which
// gStrLookup needs to compare them and AdjustMainFlash to scale a flash pair.
constexpr uint16_t Codes(unsigned cool, unsigned warm) {
  return static_cast<uint16_t>(cool << 8 | warm);
}

using sColourRecord = CTestStrobeLM3566::sColourRecord;
using sLumaRow = CTestStrobeLM3566::sLumaRow;

// 2500 K to 5500 K; the pairs as cool, warm.
constexpr sColourRecord kColourTable[] = {
    {2500, 0, 15139, Codes(16, 64), 0, 16176, Codes(12, 22)},
    {2550, 0, 15635, Codes(21, 59), 0, 16098, Codes(13, 22)},
    {2600, 0, 15740, Codes(23, 57), 0, 16020, Codes(13, 21)},
    {2650, 0, 15833, Codes(24, 56), 0, 15942, Codes(14, 20)},
    {2700, 0, 15885, Codes(26, 54), 0, 15864, Codes(15, 20)},
    {2750, 0, 15933, Codes(28, 52), 0, 15786, Codes(15, 19)},
    {2800, 0, 15944, Codes(30, 50), 0, 15651, Codes(16, 18)},
    {2850, 0, 15955, Codes(32, 48), 0, 15480, Codes(16, 18)},
    {2900, 0, 15932, Codes(34, 46), 0, 15310, Codes(17, 17)},
    {2950, 0, 15905, Codes(36, 44), 0, 15140, Codes(18, 16)},
    {3000, 0, 15849, Codes(38, 42), 0, 14969, Codes(19, 16)},
    {3050, 0, 15786, Codes(40, 40), 0, 14799, Codes(19, 15)},
    {3100, 0, 15698, Codes(42, 38), 0, 14606, Codes(20, 14)},
    {3150, 0, 15606, Codes(44, 36), 0, 14374, Codes(21, 14)},
    {3200, 0, 15495, Codes(46, 34), 0, 14142, Codes(21, 13)},
    {3250, 0, 15384, Codes(48, 32), 0, 13910, Codes(22, 12)},
    {3300, 0, 15265, Codes(49, 31), 0, 13677, Codes(22, 12)},
    {3350, 0, 15144, Codes(51, 29), 0, 13445, Codes(23, 11)},
    {3400, 0, 15007, Codes(53, 27), 0, 13213, Codes(24, 11)},
    {3450, 0, 14855, Codes(55, 25), 0, 12939, Codes(24, 10)},
    {3500, 0, 14697, Codes(56, 24), 0, 12664, Codes(25, 9)},
    {3550, 0, 14518, Codes(58, 22), 0, 12389, Codes(25, 9)},
    {3600, 0, 14339, Codes(60, 20), 0, 12114, Codes(26, 8)},
    {3650, 0, 14136, Codes(61, 19), 0, 11839, Codes(27, 8)},
    {3700, 0, 13928, Codes(63, 17), 0, 11564, Codes(27, 7)},
    {3750, 0, 13735, Codes(64, 16), 0, 11293, Codes(28, 7)},
    {3800, 0, 13561, Codes(66, 14), 0, 11025, Codes(28, 6)},
    {3850, 0, 13386, Codes(67, 13), 0, 10756, Codes(29, 5)},
    {3900, 0, 13211, Codes(68, 12), 0, 10488, Codes(29, 5)},
    {3950, 0, 13008, Codes(69, 11), 0, 10219, Codes(30, 4)},
    {4000, 0, 12804, Codes(70, 10), 0, 9950, Codes(31, 4)},
    {4050, 0, 12601, Codes(71, 9), 0, 9682, Codes(31, 3)},
    {4100, 0, 12391, Codes(72, 8), 0, 9413, Codes(32, 3)},
    {4150, 0, 12171, Codes(73, 7), 0, 9144, Codes(32, 2)},
    {4200, 0, 11950, Codes(74, 6), 0, 8876, Codes(33, 2)},
    {4250, 0, 11729, Codes(75, 5), 0, 8607, Codes(33, 1)},
    {4300, 0, 11514, Codes(76, 4), 0, 8339, Codes(34, 0)},
    {4350, 0, 11310, Codes(77, 3), 0, 8123, Codes(34, 0)},
    {4400, 0, 11106, Codes(78, 2), 0, 8123, Codes(34, 0)},
    {4450, 0, 10902, Codes(78, 2), 0, 8123, Codes(34, 0)},
    {4500, 0, 10698, Codes(79, 1), 0, 8123, Codes(34, 0)},
    {4550, 0, 10494, Codes(80, 0), 0, 8123, Codes(34, 0)},
    {4600, 0, 10413, Codes(80, 0), 0, 8123, Codes(34, 0)},
    {4650, 0, 10413, Codes(80, 0), 0, 8123, Codes(34, 0)},
    {4700, 0, 10413, Codes(80, 0), 0, 8123, Codes(34, 0)},
    {4750, 0, 10413, Codes(80, 0), 0, 8123, Codes(34, 0)},
    {4800, 0, 10413, Codes(80, 0), 0, 8123, Codes(34, 0)},
    {4850, 0, 10413, Codes(80, 0), 0, 8123, Codes(34, 0)},
    {4900, 0, 10413, Codes(80, 0), 0, 8123, Codes(34, 0)},
    {4950, 0, 10413, Codes(80, 0), 0, 8123, Codes(34, 0)},
    {5000, 0, 10413, Codes(80, 0), 0, 8123, Codes(34, 0)},
    {5050, 0, 10413, Codes(80, 0), 0, 8123, Codes(34, 0)},
    {5100, 0, 10413, Codes(80, 0), 0, 8123, Codes(34, 0)},
    {5150, 0, 10413, Codes(80, 0), 0, 8123, Codes(34, 0)},
    {5200, 0, 10413, Codes(80, 0), 0, 8123, Codes(34, 0)},
    {5250, 0, 10413, Codes(80, 0), 0, 8123, Codes(34, 0)},
    {5300, 0, 10413, Codes(80, 0), 0, 8123, Codes(34, 0)},
    {5350, 0, 10413, Codes(80, 0), 0, 8123, Codes(34, 0)},
    {5400, 0, 10413, Codes(80, 0), 0, 8123, Codes(34, 0)},
    {5450, 0, 10413, Codes(80, 0), 0, 8123, Codes(34, 0)},
    {5500, 0, 10413, Codes(80, 0), 0, 8123, Codes(34, 0)},
};

// All three columns must rise from row to row, because Interpolate searches by current in one
// direction and by either LED's light in the other.
constexpr sLumaRow kLumaRows[] = {
    {0, 0, 0},          {25, 49, 55},    {50, 95, 108},   {75, 138, 158},  {100, 177, 204},
    {125, 213, 248},    {150, 245, 289}, {175, 276, 328}, {200, 307, 364}, {225, 338, 400},
    {250, 370, 434},    {275, 401, 467}, {300, 432, 499}, {325, 462, 530}, {350, 492, 560},
    {375, 521, 589},    {400, 549, 616}, {425, 576, 643}, {450, 602, 668}, {475, 628, 693},
    {500, 652, 717},    {525, 677, 740}, {550, 700, 762}, {575, 722, 782}, {600, 744, 802},
    {625, 764, 820},    {650, 785, 838}, {675, 804, 855}, {700, 823, 872}, {725, 841, 887},
    {750, 858, 902},    {775, 875, 915}, {800, 891, 928}, {825, 907, 939}, {850, 922, 950},
    {875, 936, 960},    {900, 950, 969}, {925, 963, 978}, {950, 976, 987}, {975, 988, 994},
    {1000, 1000, 1000},
};

// The table is wider than the range used: with records every 50 K from 2500 K, these limits leave
// indexes 20 to 50.
constexpr uint16_t kCctMin = 3500;
constexpr uint16_t kCctMax = 5000;
constexpr uint16_t kWarmScale = 523;  // per mille of the cool LED's light at the same current
// No floor asks for more than 35 % of the current from the warm LED, whatever the picked record
// holds.
constexpr float kWarmFloorCap = 0.35f;
constexpr double kSelectionTarget = 19.0;
constexpr double kMainFlashReference = 62210.0;  // 0.94925 A as 16.16

// Each code is seven bits wide: the pair 80, 0 is 0x5000, which gives 80 here and 0 below.
uint32_t CoolCode(uint32_t codes) { return codes >> 8 & 0x7F; }
uint32_t WarmCode(uint32_t codes) { return codes & 0x7F; }

uint32_t Milliamps(uint32_t code, bool flash) {
  return flash ? lm3566::FlashCodeToMilliamps(code) : lm3566::TorchCodeToMilliamps(code);
}

/// The code nearest a current, none below the chip's offset.
uint32_t NearestCode(double milliamps, bool flash) {
  // Flash and torch codes have their own offset and step, so a code means nothing without its
  // mode.
  const double offset = flash ? lm3566::kFlashOffset : lm3566::kTorchOffset;
  const double step = flash ? lm3566::kFlashStep : lm3566::kTorchStep;
  // Adding a half before cutting rounds to the nearest step. A current under the offset gives code
  // 0; there is no upper limit here, so the caller's current has to be within the chip's range.
  return static_cast<uint32_t>(std::trunc(std::max(milliamps - offset, 0.0) / step + 0.5));
}

/// How far a dark scene's warm share moves toward the floor: all of it at level 0, half at 1, a
/// quarter at 2, falling to none at 5.
float LevelWeight(uint32_t level) {
  if (level == 0) {
    return 1.0f;
  }
  if (level == 1) {
    return 0.5f;
  }
  // Level 3 gives 0.25 times 2/3, about 0.17, and level 4 about 0.08; the minimum keeps levels
  // past 5 from turning the weight negative.
  const float along = std::min((static_cast<float>(level) - 2.0f) / 3.0f, 1.0f);
  return 0.25f * (1.0f - along);
}

uint16_t SelectionOf(const sColourRecord& record, bool flash) {
  return flash ? record.flashSelection : record.torchSelection;
}

uint16_t CodesOf(const sColourRecord& record, bool flash) {
  return flash ? record.flashCodes : record.torchCodes;
}

uint16_t Column(const sLumaRow& row, int column) {
  return column == 0 ? row.current : column == 1 ? row.cool : row.warm;
}

}  // namespace

// Uses the same loaders as any other table, so the ranges, references and floors are derived in
// the same way.
void CTestStrobeLM3566::BuiltInTablesLoad() {
  ColourTableLoad(kCctMin, kCctMax, std::size(kColourTable), kColourTable);
  LumaTableLoad(kWarmScale, std::size(kLumaRows), kLumaRows);
}

// The share is one of current, not of codes, since the offset makes the two differ. A driver with
// a single LED has no warm share.
float CTestStrobeLM3566::WarmFraction(uint32_t codes, bool flash) const {
  const float cool = static_cast<float>(Milliamps(CoolCode(codes), flash));
  const float warm = ledType_ == 0 ? 0.0f : static_cast<float>(Milliamps(WarmCode(codes), flash));
  return warm / (warm + cool);  // a code of 0 still gives the offset, so never 0 / 0
}

// Copies the records and derives all that MapOne needs: the usable range, the reference pair and
// the warm floor, each for flash and torch. Records past kMaxRecords are dropped. The floors
// depend on `ledType_` through WarmFraction, so the LED type has to be set before loading.
void CTestStrobeLM3566::ColourTableLoad(uint16_t cctMin, uint16_t cctMax, uint16_t count,
                                        const sColourRecord* records) {
  sColourModel& m = colour_;
  m.count = std::min<int>(count, kMaxRecords);
  std::copy(records, records + m.count, m.records);
  m.cctMin = cctMin;
  m.cctMax = cctMax;
  // Taken from the first two records only; MapCCT computes an index with it, so the records must
  // be evenly spaced and ascending.
  m.step = m.count > 1 ? m.records[1].temperature - m.records[0].temperature : 0;
  for (bool flash : {true, false}) {
    // Starts past the end, so that a table with no record at or above cctMin can be told apart;
    // the clamp below then brings `first` back to the last record.
    sRange range = {m.count, 0};
    for (int i = 0; i < m.count; ++i) {
      if (CodesOf(m.records[i], flash) != 0 && m.records[i].temperature >= cctMin) {
        range.first = i;
        break;
      }
    }
    range.first = std::min(range.first, std::max(m.count - 1, 0));
    for (int i = m.count - 1; i >= 0; --i) {
      if (CodesOf(m.records[i], flash) != 0 && m.records[i].temperature <= cctMax) {
        range.last = i;
        break;
      }
    }
    // The reference is the last record with a non-zero pair, regardless of cctMax. In the built-in
    // table that is the 5500 K record, although the usable range ends at 5000 K.
    uint32_t reference = 0;
    for (int i = m.count - 1; i >= 0 && reference == 0; --i) {
      reference = CodesOf(m.records[i], flash);
    }
    (flash ? m.flash : m.torch) = range;
    (flash ? m.referenceFlash : m.referenceTorch) = reference;
  }
  // The full scale is the flash current of the reference's cool code, for torch light as well. The
  // reference pairs also stand in as the chosen ones until SetCCT is called.
  m.fullScale = lm3566::FlashCodeToMilliamps(CoolCode(m.referenceFlash));
  m.cpre = m.referenceTorch;
  m.cstr = m.referenceFlash;

  // The floors: the record whose selection value lies nearest the target, the last of the range
  // left out; a range of one record or none takes its first.
  const auto pick = [&m](const sRange& range, bool flash) {
    // For the built-in table the range 20 to 50 is searched up to 49.
    const int end = range.last > range.first ? range.last - 1 : range.first;
    int best = range.first;
    double nearest = 1e9;
    for (int i = range.first; i <= end && i < m.count; ++i) {
      const double distance =
          std::abs(SelectionOf(m.records[i], flash) / 1000.0 - kSelectionTarget);
      // The strict comparison keeps the first of equal records. In the built-in table both
      // selection columns only fall or stay level from 3500 K on, away from 19.0, so both picks
      // are the 3500 K record; its 14697 lies 4.303 from the target.
      if (distance < nearest) {
        nearest = distance;
        best = i;
      }
    }
    return best;
  };
  // With no records there is nothing to take a floor from; MapCCT tests the count as well.
  if (m.count == 0) {
    return;
  }
  const int flashPick = pick(m.flash, true);
  // A torch range without at least two records borrows the index picked for the flash.
  const int torchPick = m.torch.last > m.torch.first ? pick(m.torch, false) : flashPick;
  m.flashFloor = std::min(WarmFraction(m.records[flashPick].flashCodes, true), kWarmFloorCap);
  m.torchFloor = std::min(WarmFraction(m.records[torchPick].torchCodes, false), kWarmFloorCap);
}

// Rows past kMaxRows are dropped. The warm scale is kept with the rows because both directions of
// the light conversion apply it.
void CTestStrobeLM3566::LumaTableLoad(uint16_t warmScale, uint16_t count, const sLumaRow* rows) {
  colour_.rowCount = std::min<int>(count, kMaxRows);
  std::copy(rows, rows + colour_.rowCount, colour_.rows);
  colour_.warmScale = warmScale;
}

// Keeps the total current of the chosen record and moves only its split between the LEDs. With a
// floor of 0.30 and a record's own share of 0.10, level 1 gives 0.20, so a total of 1000 mA
// becomes 200 mA warm and 800 mA cool; level 0 gives the floor itself and level 5 the record's own
// share.
uint32_t CTestStrobeLM3566::MapOne(int index, uint32_t level, bool flash) const {
  const sColourModel& m = colour_;
  const sRange& range = flash ? m.flash : m.torch;
  // The index may be negative or past the table. In the built-in table 3000 K is index 10 and is
  // raised to 20, the 3500 K record.
  const int selected = index < range.first ? range.first : index > range.last ? range.last : index;
  const uint32_t codes = CodesOf(m.records[selected], flash);
  // The last record of the range is the coolest allowed, and its share is the lower bound used
  // below.
  const float reference = WarmFraction(CodesOf(m.records[range.last], flash), flash);
  const float own = WarmFraction(codes, flash);
  const uint32_t total =
      Milliamps(CoolCode(codes), flash) + (ledType_ == 0 ? 0 : Milliamps(WarmCode(codes), flash));
  const float weight = LevelWeight(level);
  const float floor = flash ? m.flashFloor : m.torchFloor;
  // The warm share never drops below that of the coolest usable record.
  const float share = std::max(floor * weight + own * (1.0f - weight), reference);
  const auto warm = static_cast<uint32_t>(std::trunc(share * static_cast<float>(total) + 0.5f));
  // The cool LED gets the remainder instead of a rounding of its own, so the two add up to the
  // total; the minimum keeps the unsigned difference from wrapping.
  const uint32_t cool = total - std::min(warm, total);
  return NearestCode(warm, flash) | NearestCode(cool, flash) << 8;
}

// Either output may be null. With no table loaded the outputs are left as they were, so SetCCT
// then keeps its earlier pairs.
void CTestStrobeLM3566::MapCCT(uint16_t cct, uint32_t level, uint32_t* cpre, uint32_t* cstr) const {
  const sColourModel& m = colour_;
  if (m.count == 0) {
    return;
  }
  // Half a step is added to round to the nearest record: 4020 K gives 1545 / 50 = 30, the 4000 K
  // record, and 4030 K gives 1555 / 50 = 31, the 4050 K one. MapOne clamps the result to the
  // usable range.
  const int index =
      base::DivideOrZero(static_cast<int>(cct) - m.records[0].temperature + m.step / 2, m.step);
  if (cstr != nullptr) {
    *cstr = MapOne(index, level, true);
  }
  if (cpre != nullptr) {
    *cpre = MapOne(index, level, false);
  }
}

void CTestStrobeLM3566::SetCCT(uint16_t cct, uint32_t level) {
  // The colour is chosen by temperature; while the torch runs it keeps the one it was lit with.
  if (torchOn_ != 0) {
    // The caller's values are dropped, not kept for later, so the main flash pair is derived from
    // the same temperature and level as the pre-flash.
    cct = preFlashCct_;
    level = preFlashLevel_;
  }
  MapCCT(cct, level, &colour_.cpre, &colour_.cstr);
  preFlashCct_ = cct;
  preFlashLevel_ = static_cast<uint16_t>(level);
}

// Columns are 0 for the current, 1 for cool light and 2 for warm light. A current of 110 lies
// between the rows 100 and 125: t is 2560 / 25 = 102, and cool light becomes (102 * 213 + 154 *
// 177 + 128) >> 8 = 191.
uint16_t CTestStrobeLM3566::Interpolate(uint32_t value, int column, int target) const {
  const sColourModel& m = colour_;
  if (m.rowCount < 2) {
    // Without two rows there is no segment to interpolate on, so light and current are taken as
    // equal.
    return static_cast<uint16_t>(value);
  }
  int i = 0;
  // Stops at the last segment at the latest, so a value past the table is extended along that
  // segment.
  while (i < m.rowCount - 2 && Column(m.rows[i + 1], column) < value) {
    ++i;
  }
  const int64_t from = Column(m.rows[i], column);
  const int64_t difference = Column(m.rows[i + 1], column) - from;
  // The position in the segment in 1/256; rows with equal values divide by 1 instead of 0.
  const int64_t t = ((static_cast<int64_t>(value) - from) << 8) / (difference < 2 ? 1 : difference);
  const int64_t result =
      (t * Column(m.rows[i + 1], target) + (256 - t) * Column(m.rows[i], target) + 128) >> 8;
  return static_cast<uint16_t>(std::max<int64_t>(result, 0));
}

// Kind 0 is a flash pair and kind 1 a torch pair; any other kind gives no light. At half the
// full-scale current on each LED the rows give 652 and 717, and the warm scale turns the latter
// into 375.
void CTestStrobeLM3566::RegisterToNormalizedLuminance(int kind, uint32_t codes,
                                                      uint16_t out[2]) const {
  out[0] = 0;
  out[1] = 0;
  if (kind != 0 && kind != 1) {
    return;
  }
  const bool flash = kind == 0;
  const uint32_t fullScale = colour_.fullScale;
  // A warm code of 0 still counts with the offset current; only a single-LED driver has no warm
  // current at all.
  const uint32_t milliamps[2] = {Milliamps(CoolCode(codes), flash),
                                 ledType_ == 0 ? 0 : Milliamps(WarmCode(codes), flash)};
  for (int led = 0; led < 2; ++led) {
    // Per mille of the full-scale current; past it the light is taken as the current.
    const uint32_t perMille = base::DivideOrZero(milliamps[led] * 1000 + fullScale / 2, fullScale);
    out[led] = perMille < 1000 ? Interpolate(perMille, 0, 1 + led) : perMille;
  }
  // Applied after the row look-up, since the warm column is relative to the warm LED's own
  // maximum. Full current gives 523, not 1000.
  out[1] = static_cast<uint16_t>((out[1] * colour_.warmScale + 500) / 1000);
}

// The way back from RegisterToNormalizedLuminance, with its steps in reverse order. Rounding to
// whole codes means that a round trip need not return the same pair.
uint32_t CTestStrobeLM3566::NormalizedLuminanceToRegister(int kind, const uint16_t in[2]) const {
  if (kind != 0 && kind != 1) {
    return 0;
  }
  const bool flash = kind == 0;
  const uint16_t warmScale = colour_.warmScale;
  // The warm scale comes off first, so that the value fits the warm column: 375 becomes 375261 /
  // 523 = 717, which the rows map to half the full-scale current.
  const uint32_t light[2] = {
      in[0], base::DivideOrZero(in[1] * 1000u + warmScale / 2u, uint32_t{warmScale})};
  uint32_t codes[2] = {};
  for (int led = 0; led < 2; ++led) {
    const uint32_t perMille = light[led] < 1000 ? Interpolate(light[led], 1 + led, 0) : light[led];
    const auto milliamps = static_cast<uint16_t>((perMille * colour_.fullScale + 500) / 1000);
    // An LED with no light asked for gets code 0, which for the chip is still the offset current.
    codes[led] = NearestCode(milliamps, flash);
  }
  return codes[1] | codes[0] << 8;
}

// Gives the gain from pre-flash to main flash in 8.8, from the light of both pairs on their common
// scale. A pre-flash sum of 250 and a main sum of 1000 make 256000 / 250 = 1024, four times the
// light.
uint32_t CTestStrobeLM3566::gStrLookup(uint32_t preCodes, uint32_t flashCodes) {
  uint16_t pre[2] = {};
  uint16_t main[2] = {};
  RegisterToNormalizedLuminance(1, preCodes, pre);
  RegisterToNormalizedLuminance(0, flashCodes, main);
  const uint32_t preSum = uint32_t{pre[0]} + pre[1];
  // 8.8: the main flash's light over the pre-flash's.
  const auto ratio =
      static_cast<uint16_t>(base::DivideOrZero((uint32_t{main[0]} + main[1]) << 8, preSum));
  // Scales the ratio by two limits: the maximum against the reference current, and a fraction in
  // which 65536 is the whole. With 62210 and 65536 there, 1024 stays 1024.
  const auto result =
      static_cast<uint32_t>(std::trunc(currentLimit_[kMainFlashMax] / kMainFlashReference * ratio *
                                       currentLimit_[kMainFlashPercent] / 65536.0));
  sExternalFlashParams external{};
  GetExtFlashParams(&external);
  // The low byte of the enable word is the internal flash, the byte above it the auxiliary one.
  const uint8_t internalFlash = external.enable & 0xFF;
  const uint8_t auxiliaryFlash = external.enable >> 8;
  // When the auxiliary flash fires alone the LED pairs say nothing about its light, so its own
  // ratio is used; a ratio of 0 counts as not given and leaves the computed one.
  if (internalFlash == 0 && auxiliaryFlash == 1 && external.preMainRatio != 0) {
    return external.preMainRatio;
  }
  return result;
}

// `scale` is 8.8, so 256 leaves the light as it is. The scaling is done on light because light is
// not proportional to current: halving a cool light of 652, which takes 500 per mille of current,
// gives 326, and that takes 215 per mille, not 250.
uint32_t CTestStrobeLM3566::AdjustMainFlash(uint16_t scale, uint32_t flashCodes) {
  uint16_t light[2] = {};
  RegisterToNormalizedLuminance(0, flashCodes, light);
  for (uint16_t& value : light) {
    value = static_cast<uint16_t>((uint32_t{scale} * value + 128) >> 8);
  }
  return NormalizedLuminanceToRegister(0, light);
}

// Describes a flash pair to the caller; each output may be null and is then skipped. The codes are
// read as flash codes, never as torch codes.
void CTestStrobeLM3566::GetWhitePointProjector(uint32_t flashCodes, float* ratio,
                                               float* warmFraction, eFlashLEDType* type,
                                               sPerModuleLEDCalibData* calibration) {
  const bool single = ledType_ == 0;
  const auto cool = static_cast<float>(lm3566::FlashCodeToMilliamps(CoolCode(flashCodes)));
  const float warm =
      single ? 0.0f : static_cast<float>(lm3566::FlashCodeToMilliamps(WarmCode(flashCodes)));
  const uint32_t reference = colour_.referenceFlash;
  // The reference is summed in the same way as the pair, with the warm LED's offset current where
  // there are two LEDs, so the two totals compare like with like.
  const auto full =
      static_cast<float>(lm3566::FlashCodeToMilliamps(CoolCode(reference)) +
                         (single ? 0 : lm3566::FlashCodeToMilliamps(WarmCode(reference))));
  // Reaches 1 at half the reference current and is held there for anything brighter.
  if (ratio != nullptr) {
    *ratio = full > 0 ? std::clamp(2.0f * (warm + cool) / full, 0.0f, 1.0f) : 0.0f;
  }
  if (warmFraction != nullptr) {
    *warmFraction = warm / (warm + cool);
  }
  if (type != nullptr) {
    *type = static_cast<eFlashLEDType>(ledType_);
  }
  if (calibration != nullptr) {
    *calibration = ledCalibration_;
  }
}

// Starts from the pre-flash pair that SetCCT or the table load left, and returns a pair without
// storing it: `cpre` stays as it was.
uint32_t CTestStrobeLM3566::Fp2Cpre(uint8_t, uint32_t a, uint32_t b, uint32_t c, uint16_t d,
                                    uint16_t e, uint32_t) {
  const uint32_t cpre = colour_.cpre;
  // `c` is widened first so that the products are formed in 64 bits.
  const uint64_t wanted = base::DivideOrZero(uint64_t{c} * d * a, uint64_t{b});
  // The quotient carries eight fraction bits. With a equal to b, c = 2 and d = 256 it is 512, or 2
  // after the division, so any `e` up to 2 keeps the stored pair.
  if (wanted / 256 >= e) {
    return cpre;
  }
  const uint32_t cool = lm3566::TorchCodeToMilliamps(CoolCode(cpre));
  const uint32_t warm = ledType_ == 0 ? 0 : lm3566::TorchCodeToMilliamps(WarmCode(cpre));
  const auto present =
      static_cast<uint16_t>(static_cast<uint16_t>(warm * 778 / 9380 + cool * 1040 / 9380) / 1000);
  if (e >= present) {
    return cpre;
  }
  uint32_t n =
      base::DivideOrZero(uint32_t{static_cast<uint16_t>((cool + warm) * e)}, uint32_t{present}) /
      234;
  n = n != 0 ? n - 1 : 0;
  const uint32_t q = warm * 256 / cool + 256;
  const uint32_t warmCode = (((n + 1) * 59904) & 0xFFFE00) / q / 15;
  return n << 8 | warmCode;
}

}  // namespace irisk
