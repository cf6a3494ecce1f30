// The scalers' set selection at every boundary of its tables, and the banks' design rules: each
// phase sums to 8192, the rows that the hardware documents are as documented, the front scaler's
// phases mirror each other, and the pass band narrows as the set number rises.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "irisk/algo/tests/reference_values.h"
#include "irisk/records/coefficients/AlgoMiscWexa.h"

namespace irisk {
namespace {

constexpr int kTaps = 9;
using Filter = std::vector<int>;  // taps 0-8 of one phase

// A set's phases as filters. A back-end set's phase 0 packs two filters, which are unpacked: the
// half-sample filter (taps 0-3 and their mirror) and the zero-offset filter (taps 4-8 and theirs).
std::vector<Filter> Phases(const int16_t* set, int phases) {
  std::vector<Filter> filters(phases, Filter(kTaps));
  for (int p = 0; p < phases; ++p) {
    for (int t = 0; t < kTaps; ++t) {
      filters[p][t] = set[t * phases + p];
    }
  }
  return filters;
}

std::vector<Filter> BESPhases(const int16_t* set) {
  std::vector<Filter> filters = Phases(set, 8);
  Filter half(kTaps);
  Filter zero(kTaps);
  for (int t = 0; t < 4; ++t) {
    half[t] = half[7 - t] = filters[0][t];
  }
  for (int t = 4; t < kTaps; ++t) {
    zero[t] = zero[8 - t] = filters[0][t];
  }
  filters[0] = half;
  filters.push_back(zero);
  return filters;
}

int Sum(const Filter& f) {
  int sum = 0;
  for (int tap : f) {
    sum += tap;
  }
  return sum;
}

// The frequency (in units of the input's Nyquist frequency) at which the set's mean magnitude
// response first falls below one half; 1 when it never does.
double HalfAmplitudeFrequency(const std::vector<Filter>& filters) {
  for (int i = 0; i <= 2000; ++i) {
    const double w = std::numbers::pi * i / 2000;
    double mean = 0;
    for (const Filter& f : filters) {
      std::complex<double> h = 0;
      for (int t = 0; t < kTaps; ++t) {
        h += f[t] / 8192.0 * std::polar(1.0, -w * t);
      }
      mean += std::abs(h) / filters.size();
    }
    if (mean < 0.5) {
      return i / 2000.0;
    }
  }
  return 1;
}

TEST(ScalerCoefficients, SelectionFollowsTheStepTablesAtEveryBoundary) {
  AlgoMiscWexa calculator;
  for (const auto& c : reference::kSelections) {
    SCOPED_TRACE(c.ratio);
    int8_t bes = -1;
    int8_t bes4 = -1;
    int8_t fscl = -1;
    EXPECT_EQ(calculator.GetBESCoeffs(c.ratio, bes), AlgoMisc::mBESCoeffTable[c.bes]);
    EXPECT_EQ(calculator.GetBESCoeffs4Taps(c.ratio, bes4), AlgoMisc::mBESCoeffTable4Taps[c.bes]);
    EXPECT_EQ(calculator.GetFSCLCoeffs(c.ratio, fscl), AlgoMisc::mGentleFlatCoeffTable[c.fscl]);
    EXPECT_EQ(bes, c.bes);
    EXPECT_EQ(bes4, c.bes);
    EXPECT_EQ(fscl, c.fscl);
  }
}

TEST(ScalerCoefficients, EveryPhaseOfEverySetSumsToUnity) {
  for (unsigned s = 0; s < AlgoMisc::kBESSets; ++s) {
    for (const auto* set : {AlgoMisc::mBESCoeffTable[s], AlgoMisc::mBESCoeffTable4Taps[s]}) {
      const auto phases = BESPhases(set);
      for (size_t p = 0; p < phases.size(); ++p) {
        EXPECT_EQ(Sum(phases[p]), 8192) << "back-end set " << s << " filter " << p;
      }
    }
  }
  for (unsigned s = 0; s < AlgoMisc::kFSCLSets; ++s) {
    const auto phases = Phases(AlgoMisc::mGentleFlatCoeffTable[s], 16);
    for (int p = 0; p < 16; ++p) {
      EXPECT_EQ(Sum(phases[p]), 8192) << "front set " << s << " phase " << p;
    }
  }
}

TEST(ScalerCoefficients, FrontScalerPhasesMirrorAndCentreAsDocumented) {
  for (unsigned s = 1; s < AlgoMisc::kFSCLSets; ++s) {
    SCOPED_TRACE(s);
    const auto phases = Phases(AlgoMisc::mGentleFlatCoeffTable[s], 16);
    for (int p = 1; p < 16; ++p) {
      for (int t = 0; t < kTaps; ++t) {
        EXPECT_EQ(phases[16 - p][t], phases[p][8 - t]) << "phase " << p << " tap " << t;
      }
    }
    for (int t = 0; t < 8; ++t) {
      EXPECT_EQ(phases[0][t], phases[0][7 - t]) << "phase 0 lies midway between taps 3 and 4";
    }
    EXPECT_EQ(phases[0][8], 0);
  }
}

TEST(ScalerCoefficients, DocumentedRowsAreExact) {
  const auto row = [](const int16_t* set, int phases, int tap) {
    return std::vector<int>(set + tap * phases, set + (tap + 1) * phases);
  };
  const auto* bes1 = AlgoMisc::mBESCoeffTable[1];
  EXPECT_EQ(row(bes1, 8, 2), (std::vector<int>{-512, -415, -317, -225, -145, -81, -35, -8}));
  EXPECT_EQ(row(bes1, 8, 3), (std::vector<int>{4608, 3906, 3212, 2541, 1909, 1328, 811, 366}));
  EXPECT_EQ(row(bes1, 8, 4), (std::vector<int>{8192, 5299, 5961, 6573, 7115, 7567, 7907, 8119}));
  EXPECT_EQ(row(bes1, 8, 5), (std::vector<int>{0, -598, -664, -697, -687, -622, -491, -285}));
  for (int tap : {0, 1, 6, 7, 8}) {
    EXPECT_EQ(row(bes1, 8, tap), std::vector<int>(8, 0));
  }
  EXPECT_EQ(row(AlgoMisc::mBESCoeffTable[0], 8, 0),
            (std::vector<int>{-81, -79, -76, -71, -63, -53, -44, -34}));
  EXPECT_EQ(AlgoMisc::mBESCoeffTable[0][4 * 8], 7694);
  EXPECT_EQ(row(AlgoMisc::mBESCoeffTable[13], 8, 0),
            (std::vector<int>{191, 168, 145, 122, 101, 82, 63, 46}));
  EXPECT_EQ(AlgoMisc::mBESCoeffTable[13][4 * 8], 1886);

  for (int s : {0, 1}) {
    for (int e = 0; e < 72; ++e) {
      EXPECT_EQ(AlgoMisc::mBESCoeffTable4Taps[s][e], bes1[e]);
    }
  }
  const auto* four13 = AlgoMisc::mBESCoeffTable4Taps[13];
  EXPECT_EQ(row(four13, 8, 2), (std::vector<int>{1610, 1542, 1475, 1409, 1344, 1281, 1218, 1157}));
  EXPECT_EQ(row(four13, 8, 3), (std::vector<int>{2486, 2453, 2419, 2384, 2348, 2311, 2273, 2234}));
  EXPECT_EQ(row(four13, 8, 4), (std::vector<int>{3804, 2518, 2548, 2578, 2607, 2633, 2659, 2684}));
  EXPECT_EQ(row(four13, 8, 5), (std::vector<int>{2194, 1679, 1750, 1821, 1893, 1967, 2042, 2117}));
  for (unsigned s = 0; s < AlgoMisc::kBESSets; ++s) {
    for (int tap : {0, 1, 6, 7, 8}) {
      EXPECT_EQ(row(AlgoMisc::mBESCoeffTable4Taps[s], 8, tap), std::vector<int>(8, 0)) << s;
    }
  }

  const auto fscl = [](int s) { return Phases(AlgoMisc::mGentleFlatCoeffTable[s], 16); };
  for (const Filter& phase : fscl(0)) {
    EXPECT_EQ(phase, (Filter{0, 0, 0, 0, 8192, 0, 0, 0, 0}));
  }
  EXPECT_EQ(fscl(1)[0], (Filter{-81, 374, -1233, 5036, 5036, -1233, 374, -81, 0}));
  EXPECT_EQ(fscl(1)[8], (Filter{-25, 115, -268, 427, 7694, 427, -268, 115, -25}));
  EXPECT_EQ(fscl(14)[0], (Filter{191, 725, 1379, 1801, 1801, 1379, 725, 191, 0}));
}

// Set 0 of the back end, documented to enlarge with a softer zero-offset filter than the 1:1 set,
// is the one exception; from the 1:1 set on, each set passes less than the one before.
TEST(ScalerCoefficients, PassBandNarrowsAsTheSetNumberRises) {
  const auto narrowing = [](const std::vector<double>& cut, const char* bank) {
    for (size_t s = 1; s < cut.size(); ++s) {
      EXPECT_LE(cut[s], cut[s - 1]) << bank << " set " << s;
    }
    EXPECT_LT(cut.back(), cut.front()) << bank;
  };
  std::vector<double> bes;
  std::vector<double> bes4;
  for (unsigned s = 1; s < AlgoMisc::kBESSets; ++s) {
    bes.push_back(HalfAmplitudeFrequency(BESPhases(AlgoMisc::mBESCoeffTable[s])));
  }
  for (unsigned s = 0; s < AlgoMisc::kBESSets; ++s) {
    bes4.push_back(HalfAmplitudeFrequency(BESPhases(AlgoMisc::mBESCoeffTable4Taps[s])));
  }
  std::vector<double> fscl;
  for (unsigned s = 1; s < AlgoMisc::kFSCLSets; ++s) {
    fscl.push_back(HalfAmplitudeFrequency(Phases(AlgoMisc::mGentleFlatCoeffTable[s], 16)));
  }
  narrowing(bes, "back-end");
  narrowing(bes4, "4-tap");
  narrowing(fscl, "front");
  EXPECT_GT(HalfAmplitudeFrequency(BESPhases(AlgoMisc::mBESCoeffTable[0])), bes[1]);
}

}  // namespace
}  // namespace irisk
