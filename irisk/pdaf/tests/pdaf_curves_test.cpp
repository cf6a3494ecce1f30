// Tuning curves: the worked examples, and both evaluators against an outside interpolator.

#include "irisk/records/pdaf_curves.h"

#include <gtest/gtest.h>

#include <sstream>

#include "irisk/engine/blocks/tests/outside_judge.h"

namespace irisk::PDAF {
namespace {

TEST(PdafCurves, WorkedExamples) {
  const CurvePoint line[] = {{0, 0}, {10, 1}};
  const CurvePoint repeatedFirst[] = {{0, 2}, {0, 5}, {4, 9}};
  const CurvePoint repeatedLast[] = {{0, 2}, {5, 3}, {5, 7}};
  struct Case {
    const CurvePoint* points;
    size_t n;
    float x;
    float expected;
  } cases[] = {
      {line, 2, 5, 0.5f},
      {line, 2, -3, 0},
      {line, 2, 12, 1},
      // The first point beyond 0 is index 2, bracketed by (0, 5) and (4, 9) at s = 0.
      {repeatedFirst, 3, 0, 5},
      // Nothing lies beyond 6, so the last pair brackets it, and its ends share their x.
      {repeatedLast, 3, 6, 3},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(EstimateCurve(c.points, c.n, c.x), c.expected) << c.x;
    EXPECT_EQ(LinearInterp(c.points, c.n, c.x), EstimateCurve(c.points, c.n, c.x)) << c.x;
  }
}

TEST(PdafCurves, AgreeWithNumpyInterpWhereTheXValuesDiffer) {
  if (!judge::Available()) {
    GTEST_SKIP() << "no numpy for /usr/bin/python3";
  }
  // The descriptors' shapes: a steep rise, flat runs, negative values, a log-spaced x axis.
  const CurvePoint curves[][8] = {
      {{0, 0}, {850, 0}, {875, 0}, {900, 0}, {925, 0.25f}, {950, 0.5f}, {975, 1}, {1000, 1}},
      {{1, -8},
       {2, -3.25f},
       {4, -2.75f},
       {8, -2.25f},
       {16, -1.75f},
       {32, -1.25f},
       {64, -1},
       {128, -1}},
      {{0, 0.3f},
       {0.125f, 0.3f},
       {0.25f, 0.3f},
       {0.5f, 0.3f},
       {1, 0.25f},
       {1.66f, 0.2f},
       {2.25f, 0.1f},
       {3.33f, 0.1f}},
  };
  std::ostringstream json;
  json.precision(9);
  json << "{\"curves\": [";
  for (size_t c = 0; c < std::size(curves); ++c) {
    json << (c ? "," : "") << "{\"x\": [";
    for (int i = 0; i < 8; ++i) {
      json << (i ? "," : "") << curves[c][i].x;
    }
    json << "], \"y\": [";
    for (int i = 0; i < 8; ++i) {
      json << (i ? "," : "") << curves[c][i].y;
    }
    json << "], \"at\": [";
    const float last = curves[c][7].x;
    for (int k = 0; k <= 100; ++k) {
      const float x = -0.1f * last + 1.2f * last * static_cast<float>(k) / 100.0f;
      json << (k ? "," : "") << "[" << x << "," << EstimateCurve(curves[c], 8, x) << "]";
    }
    json << "]}";
  }
  json << "]}";
  judge::ExpectJudged(__FILE__, "pdaf_judge.py", json.str());
}

}  // namespace
}  // namespace irisk::PDAF
