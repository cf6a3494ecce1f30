// Exposure-gain tables: up to 16 knots (exposure, gain) that say, for a growing EIT, how far the
// integration time is lengthened before the gain rises, and up to which gain. The lookup keeps
// integration times at whole periods of the light wherever the EIT allows it.

#include <algorithm>
#include <cmath>

#include "base/arithmetic.h"
#include "irisk/exposure/CAEAFE.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

using base::DivideOrZero;

// One corner of an exposure-gain curve: at this integration time the gain moves from the previous
// knot's value to this one. 256 stands for unit gain, so 384 is 1.5x and 24576 is 96x.
struct sKnot {
  uint64_t ns;
  uint32_t gain;
};

// A view without ownership. It may be copied and returned freely because the knot arrays it points
// to are namespace constants that live as long as the program.
struct sBuiltInTable {
  const sKnot* knots;
  uint16_t count;
};

template <size_t kCount>
constexpr sBuiltInTable Table(const sKnot (&knots)[kCount]) {
  // The count is deduced from the array, so adding or removing a knot needs no second edit. Keep
  // built-in tables within kAEExpGainEntries knots, since ExposureGainTableSet copies them without
  // checking the size.
  return {knots, static_cast<uint16_t>(kCount)};
}

// The built-in defaults of each type; ns / gain in 1/256.
constexpr sKnot kType0[] = {{8333333, 512},    {16666666, 384},    {25000000, 341},
                            {30000000, 512},   {60000000, 1280},   {100000000, 1194},
                            {120000000, 1092}, {245000000, 24576}, {256666666, 24576}};
constexpr sKnot kType1[] = {{8333333, 2048},  {16666666, 5120},  {25000000, 4778},
                            {30000000, 8192}, {60000000, 24576}, {71666666, 24576}};
constexpr sKnot kType2Off[] = {{8333333, 512},    {16666666, 384},    {25000000, 341},
                               {30000000, 512},   {60000000, 1280},   {100000000, 1194},
                               {120000000, 1092}, {125000000, 24576}, {128333333, 24576}};
constexpr sKnot kType2On[] = {{8333333, 256},   {16666666, 2048},  {30000000, 2560},
                              {38333333, 3072}, {121666666, 4367}, {128333333, 4367}};
constexpr sKnot kType3Off[] = {
    {833333, 512}, {8333333, 4096}, {16666666, 16384}, {20833333, 16384}};
constexpr sKnot kType3On[] = {{833333, 512},    {6666666, 4096},   {13333333, 10240},
                              {21666666, 9559}, {30000000, 16384}, {36666666, 16384}};
constexpr sKnot kType6[] = {{29900000, 256},  {33233333, 512},   {66566666, 1024},
                            {99900000, 1194}, {124900000, 1090}, {250000000, 24576}};
// Gains may fall from one knot to the next, as from 768 to 682 here. Past such a knot the lookup
// moves on to a longer integration time at a lower gain.
constexpr sKnot kType7[] = {
    {21566666, 256},  {24900000, 682},   {33233333, 768},   {49900000, 682},   {66566666, 1920},
    {99900000, 1706}, {124900000, 1911}, {166566666, 1638}, {199900000, 1536}, {250000000, 24576}};
constexpr sKnot kType8[] = {{16566666, 256}, {33233333, 512}, {66666666, 24576}};
constexpr sKnot kType9[] = {
    {33233333, 384}, {49900000, 341}, {66566666, 1024}, {99900000, 1194}, {124900000, 24576}};
constexpr sKnot kUnified[] = {{8333333, 1024}, {33333333, 256}};

// The pairs of type 4: a main table and its unified-bracketing table.
struct sPair {
  sBuiltInTable main;
  sBuiltInTable unified;
};
constexpr sKnot kMinGain4Main[] = {{1000000, 1024}, {8333333, 2048}, {25000000, 24576}};
// Each knot has half the integration time of its main counterpart, and half its gain except at the
// last knot.
constexpr sKnot kMinGain4Unified[] = {{500000, 512}, {4166666, 1024}, {12500000, 24576}};
constexpr sKnot kFallbackMain[] = {{33333333, 2048}, {66666666, 24576}};
// The gains match the main table, at a quarter of the integration times.
constexpr sKnot kFallbackUnified[] = {{8333333, 2048}, {16666666, 24576}};
// The last two knots share the gain 32256, so the stretch between them lengthens the integration
// time only.
constexpr sKnot kSource3Main[] = {
    {16566666, 10240}, {24900000, 16384}, {33233333, 32256}, {41666666, 32256}};
constexpr sKnot kSource3Unified[] = {{4066666, 1024}, {8333333, 32256}};
constexpr sKnot kChannel0Main[] = {{4900000, 256},   {8233333, 1024},  {16566666, 4096},
                                   {24900000, 4778}, {33233333, 8192}, {66666666, 24576}};
constexpr sKnot kChannel0Unified[] = {
    {4066666, 384}, {6150000, 341}, {8233333, 4608}, {16666666, 24576}};
constexpr sKnot kChannel1Main[] = {{4900000, 256},   {8233333, 3072},  {16566666, 2048},
                                   {24900000, 5120}, {41566666, 5734}, {49900000, 5461},
                                   {58233333, 5266}, {66666666, 24576}};
constexpr sKnot kChannel1Unified[] = {
    {1983333, 1024}, {4066666, 1536}, {8233333, 3840}, {16666666, 24576}};
constexpr sKnot kChannel4Main[] = {{8233333, 512},   {24900000, 682},  {33233333, 2048},
                                   {41566666, 2867}, {49900000, 3072}, {58233333, 4681},
                                   {66666666, 24576}};
constexpr sKnot kChannel4Unified[] = {
    {1983333, 512}, {4066666, 384}, {6150000, 341}, {8233333, 512}, {16666666, 24576}};

constexpr sPair kMinGain4Pair = {Table(kMinGain4Main), Table(kMinGain4Unified)};
constexpr sPair kFallbackPair = {Table(kFallbackMain), Table(kFallbackUnified)};
constexpr sPair kSource3Pair = {Table(kSource3Main), Table(kSource3Unified)};
constexpr sPair kChannel0Pair = {Table(kChannel0Main), Table(kChannel0Unified)};
constexpr sPair kChannel1Pair = {Table(kChannel1Main), Table(kChannel1Unified)};
constexpr sPair kChannel4Pair = {Table(kChannel4Main), Table(kChannel4Unified)};

// With source 0 this type draws on the same pairs as type 4, so both fill the one
// unifiedBracketingTable.
constexpr unsigned kTypeBracketing = 5;
constexpr unsigned kTypeFrame = 4;
// Has no built-in default; asking for one leaves the stored table as it was.
constexpr unsigned kTypeNone = 14;

/// The built-in default of a type that has one table (not 4, 5 or 14).
sBuiltInTable DefaultOf(unsigned type, bool boardNot161) {
  switch (type) {
    case 0:
      return Table(kType0);
    case 1:
      return Table(kType1);
    case 2:
      return boardNot161 ? Table(kType2On) : Table(kType2Off);
    case 3:
      return boardNot161 ? Table(kType3On) : Table(kType3Off);
    case 6:
      return Table(kType6);
    case 7:
      return Table(kType7);
    case 8:
      return Table(kType8);
    case 9:
      return Table(kType9);
    default:
      return Table(kUnified);  // 10 to 13
  }
}

// Converts nanoseconds to pixel clocks, rounded to nearest: 8333333 ns at 100 MHz gives 833333.
// The product needs 128 bits, as 20 s at 1 GHz is already 2e19 and past the 64-bit range; a result
// that is still too large saturates.
uint64_t Ticks(uint64_t ns, uint32_t clock) {
  const unsigned __int128 product = static_cast<unsigned __int128>(ns) * clock + 500'000'000;
  const unsigned __int128 ticks = product / 1'000'000'000;
  return ticks > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(ticks);
}

/// round(x / y), 0 for y = 0.
uint64_t Round(uint64_t x, uint64_t y) { return DivideOrZero(x + y / 2, y); }

}  // namespace

// Stores one table, picking its knots by source: 0 takes the built-in default, 2 and 3 take
// built-in pairs for type 4 only, and everything else uses the caller's entries. All checks come
// before the first write, so a rejected call keeps the previous table. Ticks are computed with the
// pixelClock of this moment; a later clock change does not reach them by itself.
void CAEAFE::ExposureGainTableSet(size_t channel, eCAETableType type, uint16_t count,
                                  const sCAEExpGainEntry* entries, uint8_t source) {
  const unsigned t = static_cast<unsigned>(type);
  if (t >= kAEExpGainTableTypes) {
    return;
  }
  const sPair* pair = nullptr;
  sBuiltInTable builtIn = {nullptr, 0};
  bool useBuiltIn = false;
  if (source == 0) {
    if (t == kTypeNone) {
      return;
    }
    if (t == kTypeFrame || t == kTypeBracketing) {
      pair = minAG == 0x400 ? &kMinGain4Pair : &kFallbackPair;
    } else {
      builtIn = DefaultOf(t, boardNot161 != 0);
      useBuiltIn = true;
    }
  } else if (source == 3 && t == kTypeFrame) {
    pair = &kSource3Pair;
  } else if (source == 2 && t == kTypeFrame) {
    switch (channel) {
      case 0:
      case 2:
        pair = &kChannel0Pair;
        break;
      case 1:
        pair = &kChannel1Pair;
        break;
      case 4:
        pair = &kChannel4Pair;
        break;
      default:
        VRM_WARNING("%s: Channel %zu does not have corresponding UB table!", Name(), channel);
        pair = &kFallbackPair;
        break;
    }
  } else if (count > kAEExpGainEntries || (count > 0 && entries == nullptr)) {
    // Only the path that copies the caller's entries gets here, so count and entries are ignored
    // for built-in tables. The upper bound protects the fixed-size array. A count of 0 is accepted
    // even with null entries and empties the table, which sends the lookup down its no-table path.
    return;
  }
  if (pair != nullptr) {
    builtIn = pair->main;
    useBuiltIn = true;
  }

  sExposureGainTable& own = exposureGainTables[t];
  own.source = source;
  if (useBuiltIn) {
    own.count = builtIn.count;
    for (unsigned i = 0; i < builtIn.count; ++i) {
      own.entries[i] = {builtIn.knots[i].ns, builtIn.knots[i].gain,
                        Ticks(builtIn.knots[i].ns, pixelClock)};
    }
  } else {
    own.count = count;
    for (unsigned i = 0; i < count; ++i) {
      own.entries[i] = {entries[i].exposure, entries[i].gain,
                        Ticks(entries[i].exposure, pixelClock)};
    }
  }
  // The unified table is a single object shared by all types that use a pair, so the last pair set
  // determines its contents for each of them.
  if (pair != nullptr) {
    unifiedBracketingTable.source = source;
    unifiedBracketingTable.count = pair->unified.count;
    for (unsigned i = 0; i < pair->unified.count; ++i) {
      const sKnot& k = pair->unified.knots[i];
      unifiedBracketingTable.entries[i] = {k.ns, k.gain, Ticks(k.ns, pixelClock)};
    }
  }
  // SetParamsToMeetTargetEIT reads this pointer for the sifr exposure, while the main exposure
  // always comes from exposureGainTables. Setting a table without a pair points the type back to
  // its own knots.
  activeExposureGainTable[t] = pair != nullptr ? &unifiedBracketingTable : &own;
  // This assigns the flag rather than only raising it: with sifrState 0 it is cleared.
  sifrTurnoffDirty = sifrState != 0;
}

// Reports the stored main table, even when the active pointer refers to the unified one. Passing
// null entries returns just the count and source, so a caller can size its array first; count and
// source themselves must not be null.
void CAEAFE::ExposureGainTableGet(eCAETableType type, uint16_t* count, sCAEExpGainEntry* entries,
                                  uint8_t* source) const {
  const unsigned t = static_cast<unsigned>(type);
  if (t >= kAEExpGainTableTypes) {
    *count = 0;
    *source = 0;
    return;
  }
  const sExposureGainTable& table = exposureGainTables[t];
  *count = table.count;
  *source = table.source;
  if (table.count == 0 || entries == nullptr) {
    return;
  }
  const unsigned copied = std::min<unsigned>(table.count, kAEExpGainEntries);
  for (unsigned i = 0; i < copied; ++i) {
    entries[i] = {table.entries[i].exposureNs, table.entries[i].gain, 0};
  }
}

// Splits the target t, in pixel clocks at unit gain, into an integration time and an analog gain.
// It turns the knots into a list of EIT thresholds, finds the stretch that holds the target,
// applies the bounds a (longest) and b (shortest), where 0 means no bound, and then moves to whole
// light periods. The lookUp members are scratch space that each table walk overwrites, so two
// lookups must not overlap on one object.
void CAEAFE::LookUpExposureParamsFromTable(uint64_t t, const sExposureGainLUTEntry* e, size_t count,
                                           uint32_t* exposureOut, uint16_t* gainOut, uint64_t a,
                                           uint32_t b, uint32_t flickerFrequency) {
  const uint64_t w = virtFrmWidth;
  // A non-zero analogGainCap replaces maxHighAGC, even when it is the larger of the two.
  const uint64_t gCap = analogGainCap != 0 ? analogGainCap : maxHighAGC;
  const auto finish = [&](uint64_t exposure, uint64_t gain) {
    *exposureOut = static_cast<uint32_t>(exposure);
    *gainOut = static_cast<uint16_t>(std::min(gCap, std::min<uint64_t>(gain, 0xFFFF)));
  };
  // Whole lines, at least one.
  const auto lines = [&](uint64_t clocks) {
    const uint64_t n = DivideOrZero(clocks, w);
    return (n == 0 ? 1 : n) * w;
  };
  if (count == 0 || e == nullptr) {
    // No table: the target in whole lines, within the limit, at unit gain.
    uint64_t exposure = lines(t);
    if (a != 0) {
      exposure = std::min(exposure, a);
    }
    finish(exposure, 256);
    return;
  }
  const size_t n = std::min<size_t>(count, kAEExpGainEntries);
  // The last knot's gain caps every earlier one. With knots of gain 1024 and then 256, the first
  // also comes out as 256; the extra knot added below can still lead up to gCap.
  const uint64_t lastGainLimit = std::min<uint64_t>(std::max<uint64_t>(gCap, 256), e[n - 1].gain);

  // The frequency is in 1/32768 Hz, which is why the clock is multiplied by 32768: 120 Hz is
  // 3932160, and f becomes pixelClock / 120. Passing 0 selects the stored frequency and period.
  uint64_t c = flickerFrequency;
  uint64_t f;
  if (c != 0) {
    f = DivideOrZero(uint64_t{pixelClock} * 32768 + c / 2, c);
  } else {
    c = flickerFreq;
    f = flickerPeriod;
  }
  LogLowFlicker(static_cast<uint32_t>(c));
  const uint64_t period = uint64_t{pixelClock} * 32768;
  // Without a frequency there is nothing to align to.
  const bool align = c != 0 && f != 0;

  // The target is no longer than one light period, so the table is skipped. The time is cut to
  // whole lines and the gain makes up the remainder: with 1000-clock lines, 2500 becomes 2000
  // clocks at gain 320.
  if (align && f >= t) {
    const uint64_t s = (a != 0 && a < t) ? a : t;
    const uint64_t exposure = lines(s);
    finish(exposure, std::min<uint64_t>(Round(s * 256, exposure) & 0xFFFF, gCap));
    return;
  }
  // The table ends before one full period, so no knot could be aligned. The time stops at the last
  // knot and gain covers the rest.
  if (align && f > e[n - 1].ticks) {
    const uint64_t exposure = std::min(e[n - 1].ticks, lines(t));
    const uint64_t gain = std::min<uint64_t>(Round(t * 256, exposure), maxHighAGC) & 0xFFFF;
    finish(exposure, std::min(gain, gCap));
    return;
  }

  size_t knots = n;
  for (size_t i = 0; i < n; ++i) {
    lookUpGain[i] = static_cast<uint32_t>(std::min<uint64_t>(e[i].gain, lastGainLimit));
    const uint64_t previous = i == 0 ? 256 : lookUpGain[i - 1];
    uint64_t exposure = e[i].ticks;
    if (align && exposure >= f) {
      // The slightly enlarged divisor makes an exact multiple count one period fewer. With f =
      // 1000, a knot at 2000 gives 2000 / 1000.5, so k = 1, and up lands on 2000 again instead of
      // skipping to 3000.
      const uint64_t k = DivideOrZero(exposure * c, period + c / 2);
      uint64_t down = DivideOrZero(k * period + c / 2, c);
      const uint64_t up = DivideOrZero((k + 1) * period + c / 2, c);
      // A knot of exactly one period yields k = 0; without this, down would be an integration time
      // of zero.
      if (k == 0) {
        down = up;
      }
      if (previous > lookUpGain[i]) {
        // Taking the shorter time makes the change to the lower gain start at a smaller EIT.
        exposure = down;  // the gain falls at this knot
      } else if (unifiedBracketingMode == 3 && i + 2 == n && up > w * virtFrmHeight) {
        // In this mode the knot before the last stays at the shorter time when the longer one
        // would exceed the frame of virtFrmHeight lines.
        exposure = down;
      } else {
        exposure = up;
      }
    }
    lookUpExposure[i] = exposure;
    // Each knot gives two thresholds: its time at the previous gain, then the same time at its own
    // gain. Unaligned knots {33.3 ms, 2048} and {66.7 ms, 24576} give about 33, 267, 533 and 6400
    // ms.
    lookUpKnotEIT[2 * i] = exposure * previous / 256;
    lookUpKnotEIT[2 * i + 1] = exposure * lookUpGain[i] / 256;
  }
  // A limit beyond the table's last knot, or a gain cap above its last gain, adds a knot; a full
  // table has no room for it and stays as it is.
  const bool longer = a != 0 && lookUpExposure[n - 1] < a * 255 / 256;
  const bool higher = gCap > lastGainLimit;
  if ((longer || higher) && n < kAEExpGainEntries) {
    lookUpExposure[n] = longer ? a : lookUpExposure[n - 1];
    lookUpGain[n] = static_cast<uint32_t>(higher ? gCap : lookUpGain[n - 1]);
    // The added knot is first reached at the old last gain, which keeps the thresholds continuous
    // with the table.
    lookUpKnotEIT[2 * n] = lookUpExposure[n] * lookUpGain[n - 1] / 256;
    lookUpKnotEIT[2 * n + 1] = lookUpExposure[n] * lookUpGain[n] / 256;
    knots = n + 1;
  }

  // Targets beyond the table are held at its end, which also guarantees that the search below
  // finds a match. SetParamsToMeetTargetEIT makes up for the shortfall through extraGain.
  const uint64_t p = std::min(t, lookUpKnotEIT[2 * knots - 1]);
  uint64_t exposure = p;
  uint64_t gain = 256;
  // Thresholds are not always ascending: where the gain falls, the odd one is below the even one
  // before it. A target past the even one is then past both, so the search goes on to the next
  // knot.
  for (size_t j = 0; j < 2 * knots; ++j) {
    if (p > lookUpKnotEIT[j]) {
      continue;
    }
    if (j == 0) {
      exposure = p;
      gain = 256;
    } else if (j % 2 == 1) {
      // An odd index is the gain ramp at a knot: the time is fixed and the gain follows from the
      // target.
      exposure = lookUpExposure[j / 2];
      gain = Round(p * 256, exposure);
    } else {
      // An even index is the stretch leading to a knot: the gain stays at the previous knot's
      // value and the time grows.
      gain = lookUpGain[j / 2 - 1];
      exposure = Round(p * 256, gain);
    }
    break;
  }
  // Both bounds recompute the gain from p, so time times gain still meets the target. The upper
  // bound comes second and wins if the two conflict.
  if (b != 0 && exposure < b) {
    exposure = b;
    gain = Round(p * 256, b);
  }
  if (a != 0 && exposure > a) {
    exposure = a;
    gain = Round(p * 256, a);
  }
  // Moves the result to whole light periods, normally the next one up. At 120 Hz with the type 0
  // table, a 20 ms target first gives 13.3 ms at gain 384; one period would need gain 614, so it
  // becomes two periods, 16.7 ms at 307.
  if (align) {
    const uint64_t x = exposure;
    const uint64_t y = gain;
    const uint64_t k = DivideOrZero(x * c, period + c / 2);
    const uint64_t down = DivideOrZero(k * period + c / 2, c);
    const uint64_t downGain = Round(p * 256, down);
    if (k > 0 && y >= downGain) {
      exposure = down;
      gain = downGain;
    } else {
      exposure = DivideOrZero((k + 1) * period + c / 2, c);
      gain = Round(p * 256, exposure);
    }
    // A whole period may overshoot the limit a by up to 4% of flickerPeriod, since keeping the
    // alignment matters more than a small excess.
    const uint64_t slack = static_cast<uint64_t>(0.04 * static_cast<double>(flickerPeriod));
    // A time above p would need less than unit gain. A 20 ms target on a unit-gain stretch at 120
    // Hz would round up to 25 ms, so it drops back to 16.7 ms at gain 307. If not even one period
    // fits, the unaligned values return.
    if (exposure > p || (a != 0 && exposure > a + slack)) {
      if (k == 0) {
        exposure = x;
        gain = y;
      } else {
        exposure = down;
        gain = downGain;
      }
    }
  }
  finish(exposure, gain);
}

// Fills a complete update for one target. The order matters: the main lookup comes first because
// the sifr exposure, the frame size and the extra gain are all derived from its exposure and gain.
// An unknown type is treated as type 4.
void CAEAFE::SetParamsToMeetTargetEIT(uint64_t target, eCAETableType type, EITUpdateParams* params,
                                      bool noExposureLimit, bool noEITClamp, uint32_t frameLines,
                                      uint32_t /*spare*/, float sifrRatio, int32_t lowlightArg) {
  const unsigned t =
      static_cast<unsigned>(type) < kAEExpGainTableTypes ? static_cast<unsigned>(type) : kTypeFrame;
  // Both factors are in 1/256, so 512 and 256 together allow twice maxEIT. Dividing between the
  // multiplications keeps the intermediate product smaller.
  const uint64_t maxTarget = (maxEIT * digitalGainAllowance / 256) * gainCapDigitalPart / 256;
  if (!noEITClamp) {
    // minExposure is applied last and wins if the two bounds cross.
    target = std::max(std::min(target, maxTarget), minExposure);
  }
  // The limit is the shorter of maxExposureLongFrame and the longest frame plus one line; the
  // lookup reads 0 as unlimited.
  const uint64_t limit = noExposureLimit
                             ? 0
                             : std::min<uint64_t>(maxExposureLongFrame,
                                                  (uint64_t{maxVirtFrmHeight} + 1) * virtFrmWidth);
  const sExposureGainTable& table = exposureGainTables[t];
  LookUpExposureParamsFromTable(target, table.entries, table.count, &params->exposure,
                                &params->analogGain, limit, 0, 0);
  params->digitalGain = 256;
  const uint64_t lastGain = table.count > 0 ? table.entries[table.count - 1].gain : maxHighAGC;
  atMaxGain = std::min<uint64_t>(lastGain, maxHighAGC) <= params->analogGain;
  LowlightSifrTurnoff(params, target, lowlightArg);

  params->sifrLowLight = 0;
  float defaultRatio = 0.25f;
  if (sifrState == 2) {
    // The ratio falls from 1/4 at o to 1/8 at h, which is about half of o, and is blended in o /
    // target. For sifrTurnoffEIT = 11400, m is 2850, o is 2560 and h is 1280; a target of 1920
    // gives r = 85/256 and a ratio of about 0.21.
    const uint64_t m = sifrTurnoffEIT / 4;
    const uint64_t o = m * 256 / 285;
    const uint64_t h = m * 128 / 285;
    if (target >= o) {
      defaultRatio = 0.25f;
    } else if (target <= h) {
      defaultRatio = 0.125f;
    } else {
      const float r =
          static_cast<float>(static_cast<int64_t>(DivideOrZero(o * 256, target)) - 256) / 256.0f;
      defaultRatio = 0.125f * r + 0.25f * (1.0f - r);
    }
    const bool lowLightBefore = inFlightUpdateValid != 0
                                    ? inFlightUpdate.sifrLowLight != 0
                                    : (metaData != nullptr && metaData->autoSifr != 0);
    // Hysteresis: the state is entered at or below o and left only at m. With o = 2560 and m =
    // 2850, a target of 2700 keeps the state it had, taken from the update in flight if there is
    // one and otherwise from the metadata.
    params->sifrLowLight = lowLightBefore ? target < m : target <= o;
  }
  if (params->sifrSkip != 0 || params->sifrTurnOff != 0) {
    const sExposureGainTable* sifrTable =
        activeExposureGainTable[t] != nullptr ? activeExposureGainTable[t] : &table;
    // A positive sifrRatio from the caller overrides the ratio worked out above.
    SetSifrParam(sifrTable->entries, sifrTable->count, params,
                 sifrRatio > 0.0f ? sifrRatio : defaultRatio, noExposureLimit);
  } else {
    params->sifrExposure = 0;
    params->sifrAnalogGain = params->sifrDigitalGain = 0;
  }
  ComputeFrameSize(params, frameLines, noExposureLimit);
  atMaxFrameLength = params->vFrameSize >= maxVirtFrmHeight;
  // The gain still missing after time and analog gain, in 1/256. A target of 1000000 with exposure
  // 400000 and gain 512 gives 640, then 320, or 1.25x. A zero divisor yields 0, which the clamp
  // raises to unit gain.
  const uint64_t extra = DivideOrZero(DivideOrZero(target * 256, uint64_t{params->exposure}) * 256,
                                      uint64_t{params->analogGain});
  params->extraGain =
      static_cast<uint32_t>(std::max<uint64_t>(std::min<uint64_t>(extra, gainCapDigitalPart), 256));
  params->updateMask = ae_update::kFull;
}

// Derives the sifr exposure by scaling the main EIT and running a second lookup on the given
// table. The main exposure, analog gain and digital gain must already be in params.
void CAEAFE::SetSifrParam(const sExposureGainLUTEntry* entries, size_t count,
                          EITUpdateParams* params, float ratio, bool noExposureLimit) {
  const uint64_t main = uint64_t{params->exposure} * params->analogGain / 256;
  const uint64_t limit = noExposureLimit
                             ? 0
                             : std::min<uint64_t>(maxExposureLongFrame,
                                                  (uint64_t{maxVirtFrmHeight} + 1) * virtFrmWidth);
  float s = static_cast<float>(base::SaturatingCast<uint64_t>(static_cast<float>(main) * ratio));
  const uint64_t f = flickerPeriod;
  // Keeps the sifr EIT from falling below one light period when the main exposure has enough to
  // offer.
  if (photometerStatus == 1 && s < static_cast<float>(f)) {
    if (main >= f) {
      s = static_cast<float>(f);
    } else {
      const uint64_t lw = base::SaturatingCast<uint64_t>(static_cast<float>(f) / 1.414f);
      if (main >= lw && f > lw) {
        // Blends from the scaled value towards main, so the result meets the full-period branch
        // without a jump as main nears f. With f = 1000, main = 854 and ratio 0.25, h is about 0.5
        // and s about 535.
        const float h = static_cast<float>(main - lw) / static_cast<float>(f - lw);
        s = h * static_cast<float>(main) + (1.0f - h) * s;
      }
    }
  }
  const uint64_t maxTarget = (maxEIT * digitalGainAllowance / 256) * gainCapDigitalPart / 256;
  uint64_t short_ = base::SaturatingCast<uint64_t>(s);
  // Scaling can push the value below minExposure, so the bounds used for the main target are
  // applied again.
  short_ = std::max(std::min(short_, maxTarget), minExposure);
  LookUpExposureParamsFromTable(short_, entries, count, &params->sifrExposure,
                                &params->sifrAnalogGain, limit, 0, 0);
  // Sharing the main digital gain leaves the ratio between the two exposures unchanged by it.
  params->sifrDigitalGain = params->digitalGain;
}

}  // namespace irisk
