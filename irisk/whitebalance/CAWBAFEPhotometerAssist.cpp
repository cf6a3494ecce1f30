// The photometer's samples to three weights, and the chroma filter's weight from them.

#include "irisk/whitebalance/CAWBAFEPhotometerAssist.h"

#include <algorithm>
#include <cmath>

#include "vrm/core/CEnvironment.h"

namespace irisk {
namespace {

using T = sPhotometerTuningTable;

constexpr T Four(float x0, float x1, float x2, float x3, float y0, float y1, float y2, float y3) {
  return {4, {x0, x1, x2, x3}, {y0, y1, y2, y3}};
}
// The last two knots are padding; the count of 2 keeps them out of the curve.
constexpr T Two(float x0, float y0, float x1, float y1) {
  return {2, {x0, x1, 0, 0}, {y0, y1, 0, 0}};
}
// The table is taken by value, so the source stays as it was; its count and y values are kept and
// only the knots move.
constexpr T WithX(T t, float x0, float x1, float x2, float x3) {
  t.x[0] = x0;
  t.x[1] = x1;
  t.x[2] = x2;
  t.x[3] = x3;
  return t;
}

constexpr sPhotometerTuningParams MakeDefault() {
  sPhotometerTuningParams p{};
  p.taps = 3;
  // The tap weights, newest sample first, sum to 1, so a constant input passes through the filter
  // unchanged.
  p.tapWeight[0] = 0.5f;
  p.tapWeight[1] = p.tapWeight[2] = 0.25f;
  p.threshold[0] = p.threshold[1] = 0.05f;
  p.threshold[2] = 0.5f;
  p.valueFloor = 1.0f;
  p.ratioFloor = 0.01f;
  p.filterMax = 0.95f;
  p.detectionB = Four(0.2f, 0.35f, 0.7f, 0.8f, 0, 1, 1, 0.25f);
  p.detectionA = Four(12, 20, 32, 40, 1, 0.8f, 0.1f, 0);
  p.detectionValue = Four(5, 15, 30, 80, 0, 0.05f, 0.8f, 1);
  p.detectionC = Four(50, 60, 65, 80, 1, 1, 1, 1);
  p.stabilityC = Four(30, 40, 60, 65, 1, 1, 1, 1);
  p.stabilityB = Four(0.05f, 0.2f, 0.3f, 0.35f, 1, 0.5f, 0.5f, 1);
  p.stabilityA = Four(20, 30, 60, 100, 0, 0.2f, 0.5f, 1);
  p.stabilitySigmaB = Four(0.01f, 0.1f, 0.15f, 0.2f, 1, 0.5f, 0.1f, 0);
  p.stabilitySigmaValue = Four(10, 16, 25, 32, 1, 0.6f, 0.2f, 0.1f);
  p.changeValue = Four(1, 2, 3, 4, 0, 0.2f, 0.8f, 1);
  p.changeB = Four(1, 5, 10, 15, 0, 0.1f, 0.5f, 1);
  return p;
}

// Replaces seven tables of the default set. Thresholds, floors, tap weights and the remaining
// tables are inherited, so an edit to MakeDefault reaches this board too. changeB is 0 at both
// knots, which leaves the change weight to changeValue.
constexpr sPhotometerTuningParams MakeTovask() {
  sPhotometerTuningParams p = MakeDefault();
  p.detectionB = Two(0, 0.9f, 1, 0.9f);
  p.detectionA = WithX(p.detectionA, 3, 6, 12, 15);
  p.detectionC = Four(1, 20, 30, 80, 1, 0.8f, 0.6f, 0.6f);
  p.stabilityB = Two(0, 1, 1, 1);
  p.stabilityA = WithX(p.stabilityA, 10, 30, 60, 100);
  p.stabilitySigmaB = Four(0.01f, 0.1f, 0.15f, 0.2f, 1, 1, 1, 1);
  p.changeB = Two(1, 0, 15, 0);
  return p;
}

constexpr sPhotometerTuningParams MakeMabrelVq2x() {
  sPhotometerTuningParams p = MakeDefault();
  p.detectionB = Four(0.2f, 0.25f, 0.3f, 0.5f, 0, 0.5f, 1, 1);
  // These knots are thousands of times larger than the default ones, so A samples must arrive in
  // this board's scale; pairing the board with another table set would misplace them on the curve.
  p.detectionA = Four(16384, 26214, 39321, 65536, 1, 0.7f, 0.1f, 0);
  p.detectionC = Four(30, 35, 60, 80, 0, 0.1f, 0.8f, 1);
  p.stabilityC = Four(30, 60, 65, 70, 1, 0.5f, 0.1f, 0);
  p.stabilityB = Four(0.05f, 0.2f, 0.3f, 0.4f, 1, 0.7f, 0.5f, 0.5f);
  p.stabilityA = Four(16384, 19660, 26214, 52429, 0, 0.1f, 0.5f, 0.9f);
  return p;
}

// Built on MakeMabrelVq2x, so edits there carry over. The WithX tables keep that set's y values
// and shift only where they apply.
constexpr sPhotometerTuningParams MakeMabrelOrangeMask() {
  sPhotometerTuningParams p = MakeMabrelVq2x();
  p.detectionB = Four(0.3f, 0.4f, 0.7f, 0.8f, 0, 1, 1, 1);
  p.detectionA = Four(26214, 39322, 52429, 65536, 1, 0.8f, 0.1f, 0);
  p.detectionC = WithX(p.detectionC, 30, 35, 50, 80);
  p.stabilityC = WithX(p.stabilityC, 30, 40, 60, 65);
  p.stabilityA = WithX(p.stabilityA, 26214, 39322, 45875, 52429);
  return p;
}

float Curve(const sPhotometerTuningTable& t, float x) {
  return CAWBAFEPhotometerAssist::calculateWeightFromTuningTable(&t, x);
}

float Ratio(float a, float b, float floor) {
  const float r1 = std::max(a, floor);
  const float r2 = std::max(b, floor);
  return std::max(r1, r2) / std::min(r1, r2);
}

struct sMoments {
  float mean;
  float sigma;
};

/// Mean and standard deviation of the last `n` samples back from `slot`. Rounding can make the
/// variance of nearly equal samples come out below zero; it is taken as zero.
sMoments MomentsOf(const float* v, unsigned slot, unsigned n) {
  double s = 0.0;
  double s2 = 0.0;
  for (unsigned k = 0; k < n; ++k) {
    // Adding the slot count before subtracting keeps the unsigned index from wrapping below zero.
    // n must be at least 1 and no more than the number of slots.
    const double x = v[(slot + kPhotometerSlots - k) % kPhotometerSlots];
    s += x;
    s2 += x * x;
  }
  const double mean = s / n;
  // Population variance, divided by n: samples 2 and 4 have mean 3 and mean square 10, so the
  // variance is 1.
  const double variance = std::max(0.0, s2 / n - mean * mean);
  return {static_cast<float>(mean), static_cast<float>(std::sqrt(variance))};
}

}  // namespace

// The makers are constexpr, so these sets are initialised before any dynamic initialisation runs,
// and an object constructed that early can already point at them.
const sPhotometerTuningParams photometerTuningParamsDefault = MakeDefault();
const sPhotometerTuningParams photometerTuningParamsTovask = MakeTovask();
const sPhotometerTuningParams photometerTuningParamsMabrelVq2x = MakeMabrelVq2x();
const sPhotometerTuningParams photometerTuningParamsMabrelOrangeMask = MakeMabrelOrangeMask();
const sTfChromaHistTuningParams tfChromaHistTuningParamsDefault = {
    Four(1, 2, 3, 4, 1.05f, 1, 0.95f, 0.9f),
    Four(2, 4, 6, 8, 1.05f, 1, 0.95f, 0.9f),
    Four(0.25f, 0.6f, 0.8f, 1, 0.8f, 0.9f, 1, 1.1f),
    Four(0.25f, 0.5f, 0.75f, 1, 1, 1, 0.75f, 0.5f),
};

// Without an environment the board id is 0, which ends in the default case with detection off.
CAWBAFEPhotometerAssist::CAWBAFEPhotometerAssist()
    : CAWBAFEPhotometerAssist(
          vrm::CEnvironment::instance != nullptr ? vrm::CEnvironment::instance->PlatformId() : 0) {}

// boardType and tuning are chosen together and must stay matched. An unknown board gets type 0,
// which turns detection off, yet still a valid table set, because the chroma filter reads tuning
// whatever the type.
CAWBAFEPhotometerAssist::CAWBAFEPhotometerAssist(uint32_t boardId) {
  switch (boardId) {
    case 172:
    case 173:
    case 175:
      boardType = 4;
      tuning = &photometerTuningParamsMabrelOrangeMask;
      break;
    case 174:
      boardType = 1;
      tuning = &photometerTuningParamsTovask;
      break;
    case 194:
    case 195:
    case 196:
      boardType = 2;
      tuning = &photometerTuningParamsDefault;
      break;
    case 80:
    case 81:
    case 82:
    case 83:
      boardType = 3;
      tuning = &photometerTuningParamsMabrelVq2x;
      break;
    default:
      boardType = 0;
      tuning = &photometerTuningParamsDefault;
      break;
  }
}

float CAWBAFEPhotometerAssist::calculateWeightFromTuningTable(const sPhotometerTuningTable* t,
                                                              float x) {
  return PhotometerCurve(t->count & 0xFF, t->x, t->y, x);
}

// Consumes the sample stored at m->slot and then advances the slot, so the caller has to write one
// new sample before each call. The weights are left in the metadata; the return value is nonzero
// only for board type 1.
float CAWBAFEPhotometerAssist::updatePhotometerDetectionOutput(sPhotometerAWBMetadata* m) const {
  if (boardType == 0) {
    m->detectionWeight = m->stabilityWeight = m->changeWeight = 0.0f;
    return 0.0f;
  }
  const sPhotometerTuningParams& p = *tuning;
  // The count stops at the ring's size, so n is the number of slots holding samples.
  if (m->sampleCount < kPhotometerSlots) {
    ++m->sampleCount;
  }
  // Keeps an out-of-range slot from indexing past the ring. prev(0) is the newest sample, and
  // stepping back from slot 0 wraps to the last slot.
  const unsigned b = std::min<unsigned>(m->slot, kPhotometerSlots - 1);
  const auto prev = [b](unsigned k) { return (b + kPhotometerSlots - k) % kPhotometerSlots; };
  const unsigned n = m->sampleCount;
  const unsigned taps = std::min<uint32_t>(p.taps, 3);

  float a = 0, bv = 0, c = 0, v = 0;
  if (n == 1) {
    a = m->sampleA[b];
    bv = m->sampleB[b];
    c = m->sampleC[b];
    v = m->sampleValue[b];
  } else if (n == 2) {
    // The first sample is discarded: the earlier slot takes this one's A, C and value.
    const unsigned q = prev(1);
    // The overwrite stays in the ring, so the moments below and the filter on the third sample see
    // the replaced values. B is not replaced, and its filtered value is the mean of both samples.
    m->sampleA[q] = m->sampleA[b];
    m->sampleC[q] = m->sampleC[b];
    m->sampleValue[q] = m->sampleValue[b];
    a = m->sampleA[b];
    v = m->sampleValue[b];
    c = 0.0f;
    bv = (m->sampleB[b] + m->sampleB[q]) / 2.0f;
  } else {
    // With weights 0.5, 0.25 and 0.25, samples of 10 (newest), 6 and 2 filter to 7.
    for (unsigned k = 0; k < taps; ++k) {
      const unsigned s = prev(k);
      a += p.tapWeight[k] * m->sampleA[s];
      bv += p.tapWeight[k] * m->sampleB[s];
      c += p.tapWeight[k] * m->sampleC[s];
      v += p.tapWeight[k] * m->sampleValue[s];
    }
  }

  float values[kPhotometerSlots];
  for (unsigned k = 0; k < kPhotometerSlots; ++k) {
    values[k] = m->sampleValue[k];
  }
  // Has to follow the branch above, which may have rewritten the previous slot.
  const sMoments ma = MomentsOf(m->sampleA, b, n);
  const sMoments mb = MomentsOf(m->sampleB, b, n);
  const sMoments mc = MomentsOf(m->sampleC, b, n);
  const sMoments mv = MomentsOf(values, b, n);

  float detection = Curve(p.detectionB, bv);
  // On the very first sample detection rests on B alone; afterwards any factor near zero pulls the
  // whole product down.
  if (!(n == 1 && m->outputsValid == 0)) {
    detection *= Curve(p.detectionA, a) * Curve(p.detectionValue, v) * Curve(p.detectionC, c);
  }
  float stability = 0.0f;
  float change = 0.0f;
  // Stability and change stay at zero until the third sample.
  if (n >= 3) {
    stability = Curve(p.stabilityA, a) * Curve(p.stabilitySigmaValue, mv.sigma) *
                Curve(p.stabilityB, bv) * Curve(p.stabilitySigmaB, mb.sigma) *
                Curve(p.stabilityC, c);
    const unsigned q = prev(1);
    // Compares the newest raw samples, not the filtered ones, so a jump is not softened. Taking
    // the maximum lets either quantity signal a change alone.
    change =
        std::max(Curve(p.changeValue, Ratio(m->sampleValue[b], m->sampleValue[q], p.valueFloor)),
                 Curve(p.changeB, Ratio(m->sampleB[b], m->sampleB[q], p.ratioFloor)));
  }
  // Detection and stability are averaged with their stored weights, 0.8 after 0.4 giving 0.6;
  // change is not smoothed and reacts at once.
  if (m->outputsValid != 0) {
    detection = 0.5f * detection + 0.5f * m->detectionWeight;
    stability = 0.5f * stability + 0.5f * m->stabilityWeight;
  } else {
    m->outputsValid = 1;
  }
  // The cut value is what the next call averages with. From a stored 0 and a threshold of 0.05, a
  // new detection must reach 0.1 before the weight leaves zero.
  m->detectionWeight = detection < p.threshold[0] ? 0.0f : detection;
  m->stabilityWeight = stability < p.threshold[1] ? 0.0f : stability;
  m->changeWeight = change < p.threshold[2] ? 0.0f : change;

  m->filteredB = bv;
  m->meanB = mb.mean;
  m->sigmaB = mb.sigma;
  m->filteredA = a;
  m->meanA = ma.mean;
  m->sigmaA = ma.sigma;
  m->filteredValue = v;
  m->meanValue = mv.mean;
  m->sigmaValue = mv.sigma;
  m->filteredC = c;
  m->meanC = mc.mean;
  m->sigmaC = mc.sigma;

  float result = 0.0f;
  // Only this board type scales detection by the filtered D, with a negative D counting as zero.
  // The scaled weight is stored, so it also feeds the next call's smoothing.
  if (boardType == 1 && n >= taps) {
    float d = 0.0f;
    for (unsigned k = 0; k < taps; ++k) {
      d += p.tapWeight[k] * m->sampleD[prev(k)];
    }
    m->detectionWeight *= std::max(d, 0.0f);
    result = m->detectionWeight;
  }
  m->newSample = 0;
  // Advanced last, as everything above addresses the ring relative to b.
  m->slot = static_cast<uint8_t>((b + 1) % kPhotometerSlots);
  return result;
}

// Multiplies three factors, from stability, brightness change and the histogram's shift in x, and
// caps the product at filterMax. It reads the stability weight that
// updatePhotometerDetectionOutput left in the metadata, so that call comes first.
void CAWBAFEPhotometerAssist::calcTemproalFilterForChromaHist(
    sPhotometerAWBMetadata* m, const uint32_t* previousHist, const uint32_t* currentHist,
    const uint8_t* mask, uint16_t rows, uint16_t columns, uint16_t valueNow, uint16_t valueRef,
    float defaultX, float, float* weight) const {
  const sTfChromaHistTuningParams& f = *filterTuning;
  rows = std::min<uint16_t>(rows, 32);  // the histograms are 32 x 32
  columns = std::min<uint16_t>(columns, 32);
  const float w1 = Curve(f.stability, m->stabilityWeight);
  // Two curves in a row: the ratio becomes a change weight, which then picks the factor. Values 30
  // and 10 give ratio 3, which sits on the changeValue knot with weight 0.8.
  const float w3 =
      Curve(f.change, Curve(tuning->changeValue, Ratio(valueNow, valueRef, tuning->valueFloor)));

  double sumPrev = 0, momentPrev = 0, sumCur = 0, momentCur = 0;
  for (unsigned r = 0; r < rows; ++r) {
    for (unsigned c = 0; c < columns; ++c) {
      const unsigned k = r * columns + c;
      if (mask[k] == 0) {
        continue;
      }
      const double mk = mask[k];
      sumPrev += mk * previousHist[k];
      // 2c + 1 is twice the centre of column c, and the halving below undoes it: mass only in
      // column 4 gives a mean of 4.5.
      momentPrev += mk * previousHist[k] * (2.0 * c + 1.0);
      sumCur += mk * currentHist[k];
      momentCur += mk * currentHist[k] * (2.0 * c + 1.0);
    }
  }
  // Stands when the masked current histogram is empty, treating it as no shift.
  float w4 = Curve(f.rising, 0.0f);
  if (sumCur > 0.0) {
    // An empty previous histogram has no mean, so defaultX takes its place and must be in column
    // units.
    const float previous =
        sumPrev > 0.0 ? static_cast<float>(momentPrev / 2.0 / sumPrev) : defaultX;
    const float current = static_cast<float>(momentCur / 2.0 / sumCur);
    // The curves receive the size of the shift, never a negative number; the direction selects the
    // table, and equal means take the rising one at 0.
    w4 = previous > current ? Curve(f.falling, previous - current)
                            : Curve(f.rising, current - previous);
  }
  *weight = std::min(tuning->filterMax, w1 * w3 * w4);
}

}  // namespace irisk
