// The per-sensor decisions by mode and board. Each rule is a row or a short list of modes; a mode
// beyond a sensor's list takes the answer that its row gives for the modes above it.

#include "irisk/bases/sensor_tuning_decisions.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>

#include "irisk/bases/sensor_tuning_records.h"
#include "irisk/bases/tuning_sensor_ids.h"

namespace irisk::tuning {
namespace {

using namespace sensor_ids;

// A linear scan for an exact match, adequate for these short literal lists. An empty list matches
// nothing.
bool In(uint32_t value, std::initializer_list<uint32_t> set) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

// The caps count in steps of 1/256, so 16 times 256 gives 4096 and 96 times 256 gives 24576.
constexpr uint32_t kGainCap = 4096;  // 16x
constexpr uint32_t kGainCap32x = 8192;
constexpr uint32_t kGainCap64x = 16384;
constexpr uint32_t kGainCap80x = 20480;
constexpr uint32_t kGainCap96x = 24576;
constexpr uint32_t kGainCapUnity = 256;

/// A cap per mode for the modes of a table, and the generic cap above it.
template <size_t kModes>
uint32_t ByMode(const uint32_t (&caps)[kModes], uint32_t mode) {
  // The table's length sets the limit, so adding a mode means adding an entry. With nine entries,
  // mode 8 reads the last one and mode 9 gets the generic 16x.
  return mode < kModes ? caps[mode] : kGainCap;
}

// 0x16A is 362, and 362 / 256 is about 1.414.
constexpr uint32_t kSqrt2 = 0x16A;  // 8.8
constexpr uint32_t kUnity = 0x100;

// The sensors whose exposure-value offsets, noise scale and static colour table follow one rule.
bool EvFamily(uint32_t s) {
  // EVMinus and NoiseModelScale ask this list. EnableStaticCLUT keeps lists of its own, which lack
  // the IMX514 and IMX614, so a sensor added here does not gain a colour table by that.
  return In(s, {kOV6211, kIMX303, kIMX314, kIMX343, kIMX353, kIMX356, kIMX372, kIMX354, kIMX403,
                kIMX405, kIMX414, kIMX503, kIMX514, kIMX505, kIMX614});
}
bool Imx353Family(uint32_t s) { return In(s, {kIMX353, kIMX356, kIMX372}); }

}  // namespace

// The mode is signed here, unlike in the other decisions. A mode of -1 becomes 0xFFFFFFFF, matches
// no list and fails the bound in ByMode, so a sensor with mode rules answers 16x. Sensors with a
// single cap ignore the mode altogether.
uint32_t MaxGainCap(uint32_t sensor, int32_t signedMode) {
  // A negative mode lies beyond every table.
  const uint32_t mode = signedMode < 0 ? 0xFFFFFFFF : static_cast<uint32_t>(signedMode);
  switch (sensor) {
    case kIMX229:
    case kOV9762:
      return kGainCap32x;
    case kOV6211:
    case kIMX314:
    case kIMX354:
    case kIMX414:
    case kIMX514:
    case kIMX614:
      return kGainCap96x;
    case kVD56G0:
      return kGainCapUnity;
    case kIMX248:
      return In(mode, {0, 1, 7}) ? kGainCap64x : kGainCap;
    case kIMX303:
    case kIMX343:
    case kIMX403:
      return In(mode, {0, 1, 7}) ? kGainCap80x : kGainCap;
    case kIMX353:
    case kIMX356:
    case kIMX372:
      return In(mode, {0, 1}) ? kGainCap64x : kGainCap;
    // Modes 0 to 3 and mode 8 allow 80x, while modes 4 to 7 stay at 16x.
    case kIMX405: {
      constexpr uint32_t kCaps[] = {kGainCap80x, kGainCap80x, kGainCap80x, kGainCap80x, kGainCap,
                                    kGainCap,    kGainCap,    kGainCap,    kGainCap80x};
      return ByMode(kCaps, mode);
    }
    case kIMX503:
      return In(mode, {0, 1, 5, 12, 13, 15, 17, 18, 19}) ? kGainCap80x : kGainCap;
    case kIMX505: {
      constexpr uint32_t kCaps[] = {kGainCap80x, kGainCap80x, kGainCap80x, kGainCap,
                                    kGainCap80x, kGainCap80x, kGainCap,    kGainCap80x};
      return ByMode(kCaps, mode);
    }
    default:
      return kGainCap;
  }
}

// The result is an 8.8 factor: 362 for the connections that need the offset and 256, or one,
// otherwise. The IMX229 has it on connection 3 only, the family on 1, 3 and 4.
uint32_t EVMinus(uint32_t sensor, uint32_t connection) {
  if (sensor == kIMX229) {
    return connection == 3 ? kSqrt2 : 256;
  }
  if (EvFamily(sensor)) {
    if (In(connection, {1, 3, 4})) {
      return kSqrt2;
    }
    return connection == 2 ? kUnity : 256;
  }
  return 256;
}

// The limits are written only when the answer is true. For other sensors `low` and `high` keep
// what the caller had, so check the result before using them.
bool ExposureLimit(uint32_t sensor, int32_t& low, int32_t& high) {
  if (!In(sensor, {kIMX248, kIMX303, kIMX343, kIMX353, kIMX356, kIMX372, kIMX403, kIMX405, kIMX503,
                   kIMX505})) {
    return false;
  }
  low = 256;
  high = 1024;
  return true;
}

// Both outputs are written on every path. `force` turns decimation on for the sensors that have a
// rule, except the IMX314 and IMX354; it has no effect on sensors that fall to the default.
void StatDecimation(uint32_t sensor, uint32_t mode, bool force, uint8_t& first, uint8_t& second) {
  bool on = false;
  switch (sensor) {
    case kIMX303:
      // The two mode tests together leave only 0, 1, 2 and 7 undecimated when `force` is false.
      on = force || mode > 7 || In(mode, {3, 4, 5, 6});
      break;
    case kIMX343:
      on = force || mode > 7 || mode == 3;
      break;
    case kIMX403:
      on = force || mode > 7 || In(mode, {4, 6});
      break;
    case kIMX353:
    case kIMX356:
    case kIMX372:
      // There is no upper bound here, so mode 10 is not decimated, whereas on the IMX303 it would
      // be.
      on = force || In(mode, {3, 8});
      break;
    case kIMX405:
      on = force || In(mode, {6, 7});
      break;
    case kIMX505:
      on = force || In(mode, {3, 6});
      break;
    case kIMX503:
      on = force || mode > 20 || In(mode, {7, 8, 10, 16});
      break;
    case kIMX314:
    case kIMX354:
      // These two decimate the first statistics in mode 4 only, whatever force says.
      first = mode == 4 ? 1 : 0;
      second = 0;
      return;
    default:
      break;
  }
  first = second = on ? 1 : 0;
}

// Modes beyond the known ones depend on how a rule is written: the IMX303 lists the modes that are
// on, so mode 20 is off, while the IMX414 and IMX514 list those that are off, so mode 20 is on.
bool EnableSBS(uint32_t sensor, uint32_t mode) {
  switch (sensor) {
    case kIMX229:
    case kIMX314:
    case kIMX343:
    case kIMX353:
    case kIMX356:
    case kIMX372:
    case kIMX354:
    case kIMX403:
    case kIMX405:
    case kIMX503:
    case kIMX505:
    case kIMX614:
      return true;
    case kIMX303:
      return In(mode, {2, 3, 6});
    case kIMX414:
      return mode != 2;
    case kIMX514:
      return !In(mode, {3, 7});
    default:
      return false;
  }
}

bool EnableFHS(uint32_t sensor, uint32_t mode) {
  if (sensor == kIMX343 || Imx353Family(sensor)) {
    return In(mode, {4, 5});
  }
  if (sensor == kIMX403) {
    return mode == 5;
  }
  if (sensor == kIMX503) {
    return mode == 11;
  }
  return false;
}

bool DynamicBLC(uint32_t sensor, uint32_t mode, uint32_t board) {
  switch (sensor) {
    case kIMX303:
      return In(mode, {0, 1, 2, 4, 5, 6});
    case kIMX343:
      // Modes 4 and 5 depend on the board and are on for 174 only; the other listed modes hold on
      // every board.
      return In(mode, {0, 1, 2, 6, 7, 8}) || (In(mode, {4, 5}) && board == 174);
    case kIMX353:
      return In(mode, {0, 1, 2, 6, 7, 8, 9});
    case kIMX356:
      return In(mode, {0, 1, 2, 5, 6, 7, 8, 9});
    case kIMX372:
      return mode != 3;
    case kIMX403:
      // The board is a veto: on 90 and 91 the answer is false in every mode.
      return !In(board, {90, 91}) && In(mode, {0, 1, 2, 5, 6, 7});
    case kIMX405:
      return mode <= 4 || mode == 8;
    case kIMX503:
      return mode != 7;
    case kIMX505:
      return In(mode, {0, 1, 2, 4, 5, 6, 7});
    case kIMX514:
    case kIMX614:
      return true;
    default:
      return false;
  }
}

// The record is both input and output. Word 0 is a flag, word 1 a copy of it and word 2 the
// configuration. The IMX229 and OV6211 set no flag, so for them the caller's word 0 must already
// hold a meaningful value.
void IspConfiguration(uint32_t sensor, uint32_t mode, uint32_t board, uint32_t (&record)[3]) {
  // First flag and configuration; a flag of -1 keeps the record's.
  int first = -1;
  uint32_t configuration = 0;
  switch (sensor) {
    case kIMX229:
      configuration = In(board, {7, 8}) && In(mode, {2, 3}) ? 3 : 1;
      break;
    case kOV6211:
      configuration = 3;
      break;
    case kIMX303: {
      constexpr uint8_t kFirst[] = {1, 1, 1, 0, 0, 0, 0, 1};
      first = mode < std::size(kFirst) ? kFirst[mode] : 0;
      // Modes 2, 3 and 6 give 3. Modes 4 and 5 lie inside the range but give 1, as do all modes
      // outside it.
      configuration = mode >= 2 && mode <= 6 ? (In(mode, {4, 5}) ? 1 : 3) : 1;
      break;
    }
    case kIMX314:
    case kIMX354:
      first = mode <= 3 ? 1 : 0;
      configuration = mode <= 4 ? 1 : 3;
      break;
    case kIMX343: {
      constexpr uint8_t kFirst[] = {1, 1, 1, 0, 1, 1, 1, 1};
      first = mode < std::size(kFirst) ? kFirst[mode] : 0;
      // The flag table ends at mode 7 but this rule turns at 9, so mode 8 gives flag 0 with
      // configuration 1, and mode 9 gives flag 0 with 3.
      configuration = mode == 3 || mode > 8 ? 3 : 1;
      break;
    }
    case kIMX353:
    case kIMX356:
    case kIMX372:
      first = In(mode, {3, 8}) ? 0 : 1;
      configuration = In(mode, {3, 8}) ? 3 : 1;
      break;
    case kIMX403: {
      constexpr uint8_t kFirst[] = {1, 1, 1, 1, 0, 1, 0, 1};
      first = mode < std::size(kFirst) ? kFirst[mode] : 0;
      configuration = mode > 7 || In(mode, {4, 6}) ? 3 : 1;
      break;
    }
    case kIMX405:
      first = In(mode, {6, 7}) ? 0 : 1;
      configuration = In(mode, {6, 7}) ? 3 : 1;
      break;
    case kIMX414:
      first = In(mode, {2, 6, 7}) ? 0 : 1;
      configuration = 1;
      break;
    case kIMX503: {
      constexpr uint8_t kFirst[] = {1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1};
      first = mode < std::size(kFirst) ? kFirst[mode] : 0;
      // The flag and the configuration do not move together: mode 10 has flag 0 but configuration
      // 1, while mode 16 has flag 0 and configuration 3.
      configuration = In(mode, {7, 8, 16}) ? 3 : 1;
      break;
    }
    case kIMX505:
      first = In(mode, {3, 6}) ? 0 : 1;
      configuration = In(mode, {3, 6}) ? 3 : 1;
      break;
    case kIMX514:
      first = In(mode, {3, 7}) ? 0 : 1;
      configuration = 1;
      break;
    case kIMX590:
      first = 0;
      configuration = 3;
      break;
    case kIMX614:
      first = 1;
      configuration = 1;
      break;
    default:
      return;  // the record stays as it is
  }
  if (first >= 0) {
    record[0] = static_cast<uint32_t>(first);
  }
  // This must follow the update above, or word 1 would take the caller's old flag. A record of {0,
  // 0, 0} for an IMX614 becomes {1, 1, 1}; for an OV6211 it becomes {0, 0, 3}.
  record[1] = record[0];
  record[2] = configuration;
}

bool AFFrameSkippingOverride(uint32_t sensor, uint32_t mode) {
  if (In(sensor, {kIMX303, kIMX343, kIMX353, kIMX356, kIMX372, kIMX405, kIMX505})) {
    return mode == 1;
  }
  if (sensor == kIMX403) {
    return In(mode, {1, 7});
  }
  if (sensor == kIMX503) {
    // LSCPolynomialSet names the same eight modes for this sensor's second set, and MaxGainCap
    // gives them 80x.
    return In(mode, {1, 5, 12, 13, 15, 17, 18, 19});
  }
  return false;
}

// Each mode chosen here is also one that StatDecimation decimates for the same sensor, so keep the
// two in step when a mode is added.
bool UseAlgoCtrlDecimation(uint32_t sensor, uint32_t mode) {
  if (In(sensor, {kIMX303, kIMX343, kIMX353, kIMX356, kIMX372, kIMX505})) {
    return mode == 3;
  }
  switch (sensor) {
    case kIMX403:
      return mode == 4;
    case kIMX405:
      return mode == 6;
    case kIMX503:
      return mode == 7;
    default:
      return false;
  }
}

bool EnableStaticCLUT(uint32_t sensor, uint32_t board) {
  if (Imx353Family(sensor)) {
    return In(board, {144, 145});
  }
  if (In(sensor, {kOV6211, kIMX303, kIMX314, kIMX343, kIMX354, kIMX403, kIMX405, kIMX414, kIMX503,
                  kIMX505})) {
    return In(board, {144, 145, 149, 150, 156, 157});
  }
  return false;
}

uint32_t NoiseModelScale(uint32_t sensor, bool first) {
  if (EvFamily(sensor)) {
    return 256;
  }
  // Outside the family the first scale is a quarter of the second, 64 against 256; within it,
  // `first` makes no difference.
  return first ? 64 : 256;
}

// The answer indexes the three sets of a row in LSCPolynomial, so it must stay within 0 to 2. Each
// chain's last value also covers unknown modes: mode 30 gives set 2 on the IMX503 but set 1 on the
// IMX403.
uint32_t LSCPolynomialSet(uint32_t sensor, uint32_t mode) {
  constexpr uint32_t kA = 0;
  constexpr uint32_t kB = 1;
  constexpr uint32_t kC = 2;
  switch (sensor) {
    case kOV6211:
    case kIMX314:
    case kIMX514:
      return mode == 0 ? kA : mode == 1 ? kB : kC;
    case kIMX303:
      return In(mode, {0, 1, 4, 6, 7}) ? kA : kB;
    case kIMX343:
      return In(mode, {0, 6, 8}) ? kA : mode == 1 ? kB : kC;
    case kIMX353:
    case kIMX356:
    case kIMX372:
      return In(mode, {0, 8, 9}) ? kA : In(mode, {1, 6}) ? kB : kC;
    case kIMX354:
      return mode == 0 ? kA : In(mode, {1, 3}) ? kB : kC;
    case kIMX403:
      return In(mode, {0, 1, 3, 6, 7}) ? kA : kB;
    case kIMX405:
      // Mode 8 alone takes the third set; mode 9 and above fall back to the second.
      return In(mode, {0, 1, 4, 7}) ? kA : mode == 8 ? kC : kB;
    case kIMX414:
      return In(mode, {0, 3, 4}) ? kA : In(mode, {7, 8}) ? kC : kB;
    case kIMX503:
      return In(mode, {0, 2, 3, 4, 6, 9, 20})           ? kA
             : In(mode, {1, 5, 12, 13, 15, 17, 18, 19}) ? kB
                                                        : kC;
    case kIMX505:
      return mode == 0 ? kA : In(mode, {1, 4, 6, 7}) ? kB : kC;
    case kIMX614:
      return mode == 2 ? kB : kA;
    default:
      return kA;
  }
}

}  // namespace irisk::tuning

namespace irisk::tuning {
namespace {

using namespace sensor_ids;

// The sensors' lens-shading polynomials: five coefficients and the shading centre. The values are
// ours, flat shading about the image centre, where the sensors' tuning gives none; each set is its
// own record so that consumers can tell the sets apart.
constexpr sLSCPolynomialCoeff kFlat = {
    .coefficient = {1.0, 0.0, 0.0, 0.0, 0.0}, .centreX = 0.5, .centreY = 0.5};
constexpr sLSCPolynomialCoeff kOV6211ModeZero = {
    .coefficient = {1.38816, 0.279557, -0.915073, 2.10243, -1.01469},
    .centreX = 0.5,
    .centreY = 0.5};

struct sLscSets {
  uint32_t sensor;
  // The position in this array is the number that LSCPolynomialSet returns, so the order of a
  // row's entries matters.
  sLSCPolynomialCoeff sets[3];
};

constexpr sLSCPolynomialCoeff Centred(double x, double y) {
  return {.coefficient = {1.0, 0.0, 0.0, 0.0, 0.0}, .centreX = x, .centreY = y};
}

// A sensor added here also needs a case in LSCPolynomialSet; without one, each of its modes would
// take set 0.
constexpr sLscSets kLscSets[] = {
    {kOV6211, {kOV6211ModeZero, kFlat, kFlat}},
    {kIMX303, {kFlat, kFlat, kFlat}},
    {kIMX314, {kFlat, kFlat, kFlat}},
    {kIMX343, {kFlat, kFlat, kFlat}},
    {kIMX353, {kFlat, kFlat, kFlat}},
    {kIMX356, {kFlat, kFlat, kFlat}},
    {kIMX372, {kFlat, kFlat, kFlat}},
    {kIMX354, {kFlat, kFlat, kFlat}},
    {kIMX403, {kFlat, kFlat, kFlat}},
    {kIMX405, {kFlat, kFlat, kFlat}},
    {kIMX414, {kFlat, kFlat, kFlat}},
    {kIMX503, {kFlat, kFlat, kFlat}},
    {kIMX505, {kFlat, kFlat, kFlat}},
    {kIMX514, {kFlat, kFlat, kFlat}},
    // The IMX614's shading centres lie a little off the image centre.
    {kIMX614, {Centred(0.497, 0.496), Centred(0.497, 0.500), Centred(0.497, 0.496)}},
};

}  // namespace

// The pointer leads into the constant table, so it stays valid for the whole run and the caller
// must not free it. An OV6211 in mode 0 gets its own coefficients, in mode 1 a flat set; an IMX229
// has no row and gets null, which callers must handle.
const sLSCPolynomialCoeff* LSCPolynomial(uint32_t sensor, uint32_t mode) {
  // The row has to be a reference. With a copy, the address returned below would point into a loop
  // variable that is already gone.
  for (const sLscSets& row : kLscSets) {
    if (row.sensor == sensor) {
      return &row.sets[LSCPolynomialSet(sensor, mode)];
    }
  }
  return nullptr;  // the generic set
}

}  // namespace irisk::tuning
