// The lens histories: stabilisation positions with running integrals of position over time, so
// that a mean over any window is one difference; and focus moves, each a ramp from its start to
// its target over its duration, whose mean over a window is the integral of those ramps.

#include <algorithm>
#include <cmath>

#include "base/arithmetic.h"
#include "irisk/services/CLensService.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {
namespace {

// The integrals count time in units of 2^-18 s.
constexpr unsigned kIntegralTimeShift = 18;

}  // namespace

// Every record qualifies here, hence the filter that returns true. The template is defined in this
// source file, which holds its callers; a use from another one would not find the definition.
template <typename Ring>
int CLensService::IndexByTs(const Ring& ring, uint64_t t, uint64_t& lower, uint64_t& upper,
                            bool& beyond, bool singleBeyond) {
  return RingIndexByTs(ring, t, lower, upper, beyond, singleBeyond,
                       [](const auto&) { return true; });
}

// Each record carries the running sums up to its own time, and the first starts them at zero.
// Times must strictly rise: an equal or older sample returns -1 and changes nothing, which keeps
// the time search and the integrals valid.
int CLensService::AddLenXYPos(uint32_t camera, const _sLenPositionXY* sample) {
  VRM_ASSERT(camera < kServiceChannels);
  vrm::CScopedLock hold(lock_);
  XYRing& ring = *xy_[camera];
  sXYRecord record{sample->x, sample->y, sample->ux, sample->uy, sample->time, 0, 0, 0, 0};
  if (!ring.Empty()) {
    const sXYRecord& newest = ring.At(ring.Newest());
    if (newest.time >= sample->time) {
      return -1;
    }
    // Timer ticks become units of 2^-18 s: at 1 MHz, 1000 ticks give 1000 * 262144 / 1000000 = 262
    // after truncation.
    const uint64_t ticks = (sample->time - newest.time) << kIntegralTimeShift;
    const auto dt = static_cast<float>(
        static_cast<uint32_t>(base::DivideOrZero<uint64_t>(ticks, sources_.timestampFrequency())));
    record.xPositive = newest.xPositive;
    record.xNegative = newest.xNegative;
    record.yPositive = newest.yPositive;
    record.yNegative = newest.yNegative;
    // The sample's position weights the interval that ends at it.
    auto accumulate = [](float position, float dt, uint64_t& positive, uint64_t& negative) {
      // Positive and negative areas go to separate sums, so both unsigned totals only grow. With
      // dt 262, position 2.5 adds 655 to the positive sum and -2.5 adds 655 to the negative one.
      const int32_t area = base::SaturatingCast<int32_t>(std::floor(position * dt));
      if (area >= 1) {
        positive += static_cast<uint64_t>(area);
      } else {
        // The area is zero or below here; widening it with its sign and subtracting modulo 2^64
        // adds its magnitude.
        negative -= static_cast<uint64_t>(static_cast<int64_t>(area));
      }
    };
    accumulate(sample->x, dt, record.xPositive, record.xNegative);
    accumulate(sample->y, dt, record.yPositive, record.yNegative);
  }
  ring.Append(record);
  return 0;
}

void CLensService::AddFocalLengths(uint32_t camera, float efl, float pfl) {
  VRM_ASSERT(camera < kServiceChannels);
  vrm::CScopedLock hold(lock_);
  focal_[camera]->Append({efl, pfl});
}

bool CLensService::NewestFocalLengths(uint32_t camera, float* efl, float* pfl) {
  if (camera >= kServiceChannels) {
    return false;
  }
  vrm::CScopedLock hold(lock_);
  const CTimeStampedRing<sLensFocalLengthRecord>& ring = *focal_[camera];
  // The empty test comes first, so that an empty ring is never asked for its newest record.
  if (ring.Empty() || !ring.IsReadable(ring.Newest())) {
    return false;
  }
  const sLensFocalLengthRecord& newest = ring.At(ring.Newest());
  *efl = newest.efl;
  *pfl = newest.pfl;
  return true;
}

uint64_t CLensService::GetLenXYCount(uint32_t camera) {
  // An unknown camera counts as having no positions, whereas the index and time queries assert on
  // it.
  if (camera >= kServiceChannels) {
    return 0;
  }
  vrm::CScopedLock hold(lock_);
  return xy_[camera]->Total();
}

int CLensService::GetLenXYByIndex(uint32_t camera, uint64_t index, _sLenPositionXY* sample) {
  VRM_ASSERT(camera < kServiceChannels);
  vrm::CScopedLock hold(lock_);
  const XYRing& ring = *xy_[camera];
  if (!ring.IsReadable(index)) {
    return -1;
  }
  const sXYRecord& record = ring.At(index);
  sample->x = record.x;
  sample->y = record.y;
  sample->ux = record.ux;
  sample->uy = record.uy;
  sample->time = record.time;
  return 0;
}

int CLensService::GetLenXYIndexByTs(uint32_t camera, uint64_t timestamp, uint64_t& lower,
                                    uint64_t& upper, bool& beyond) {
  VRM_ASSERT(camera < kServiceChannels);
  vrm::CScopedLock hold(lock_);
  // X/Y passes false for singleBeyond and Z passes true, so a lone X/Y record does not answer for
  // a later time as a lone focus move does.
  return IndexByTs(*xy_[camera], timestamp, lower, upper, beyond, false);
}

// The mean runs between the records found for the two times, not the exact times themselves: both
// ends use the lower index. It costs one subtraction of running sums however many samples lie
// between. Both outputs are zeroed first, so they read 0 when -1 is returned.
int CLensService::GetAvgXYPos(uint32_t camera, uint64_t start, uint64_t end, float& x, float& y) {
  x = 0.0f;
  y = 0.0f;
  VRM_ASSERT(camera < kServiceChannels);
  vrm::CScopedLock hold(lock_);
  uint64_t first = 0, last = 0, upper = 0;
  bool beyondStart = true, beyondEnd = true;
  // These calls take lock_ again while it is held here, which works only because the lock is
  // recursive.
  if (GetLenXYIndexByTs(camera, start, first, upper, beyondStart) != 0 ||
      GetLenXYIndexByTs(camera, end, last, upper, beyondEnd) != 0) {
    return -1;
  }
  const sXYRecord& a = xy_[camera]->At(first);
  const sXYRecord& b = xy_[camera]->At(last);
  const uint32_t frequency = sources_.timestampFrequency();
  const auto d = frequency != 0
                     ? static_cast<float>(
                           static_cast<double>((b.time - a.time) << kIntegralTimeShift) / frequency)
                     : 0.0f;
  // Both times fell on the same record, or the timer's rate is 0. There is no interval to divide
  // by, so that record's own position is the answer.
  if (d == 0.0f) {
    x = a.x;
    y = a.y;
    return 0;
  }
  auto mean = [d](uint64_t pa, uint64_t na, uint64_t pb, uint64_t nb) {
    // The unsigned differences may wrap, and the signed cast recovers the true value: sums of 0
    // and 655 against 0 and 0 give -655, and over 262.144 units a mean of about -2.4986.
    const auto difference = static_cast<int64_t>((pb - nb) - (pa - na));
    return static_cast<float>(difference) / d;
  };
  x = mean(a.xPositive, a.xNegative, b.xPositive, b.xNegative);
  y = mean(a.yPositive, a.yNegative, b.yPositive, b.yNegative);
  return 0;
}

// Resets the X/Y rings of all cameras together; focus moves, focal lengths and selected parameters
// stay. The next sample added to an emptied ring starts its sums at zero again.
void CLensService::ResetLenXY() {
  vrm::CScopedLock hold(lock_);
  for (XYRing* ring : xy_) {
    ring->Reset();
  }
}

int CLensService::AddLenZPos(const _sLenPositionZ* record, uint32_t camera) {
  VRM_ASSERT(camera < kServiceChannels);
  vrm::CScopedLock hold(lock_);
  ZRing& ring = *z_[camera];
  // Strictly rising times are what GetAvgZPos builds on, since it ends each move where the next
  // one begins.
  if (!ring.Empty() && ring.At(ring.Newest()).time >= record->time) {
    return -1;
  }
  ring.Append(*record);
  return 0;
}

int CLensService::GetLenZByIndex(uint64_t index, _sLenPositionZ* record, uint32_t camera) {
  VRM_ASSERT(camera < kServiceChannels);
  vrm::CScopedLock hold(lock_);
  if (!z_[camera]->IsReadable(index)) {
    return -1;
  }
  *record = z_[camera]->At(index);
  return 0;
}

int CLensService::GetLenZIndexByTs(uint64_t timestamp, uint64_t& lower, uint64_t& upper,
                                   bool& beyond, uint32_t camera) {
  VRM_ASSERT(camera < kServiceChannels);
  vrm::CScopedLock hold(lock_);
  return IndexByTs(*z_[camera], timestamp, lower, upper, beyond, true);
}

// The caller must hold lock_. Only the lower index is passed on; the upper index and the beyond
// flag are dropped, as a mean needs just the move in force at the given time.
int CLensService::ZRecordFor(uint64_t time, uint32_t camera, uint64_t* index) {
  uint64_t upper = 0;
  bool beyond = true;
  return IndexByTs(*z_[camera], time, *index, upper, beyond, true);
}

// The integral over [s, f] of a move's position: a ramp from its start to its target until the
// move ends, then the target. Times count from the move's start, so that single precision holds
// them however long the timer has run.
float CLensService::ZSpanIntegral(const _sLenPositionZ& move, uint64_t s, uint64_t f) const {
  // Needs move.time <= s, as the unsigned difference would otherwise wrap to a huge value;
  // GetAvgZPos ensures it by taking the later of the two.
  const auto from = static_cast<float>(s - move.time);
  const auto to = static_cast<float>(f - move.time);
  const auto start = static_cast<float>(move.start);
  if (move.mode == kLensHolds) {
    return start * (to - from);
  }
  // The duration is in microseconds and is turned into timer ticks, the unit of from and to.
  const float ticksPerMicrosecond = static_cast<float>(sources_.timestampFrequency()) * 1e-6f;
  const float durationTicks = static_cast<float>(move.duration) * ticksPerMicrosecond;
  const float end = std::trunc(durationTicks);
  const auto target = static_cast<float>(move.target);
  float sum = 0.0f;
  // A move of zero duration has end 0 and skips this branch, so the division by durationTicks is
  // never reached with zero and the whole span counts at the target.
  if (from < end) {
    const double slope = (static_cast<double>(move.target) - move.start) / durationTicks;
    const float rampTo = std::min(to, end);
    const auto at = [&](float t) { return static_cast<float>(start + slope * t); };
    // A trapezoid is exact for a straight ramp. From 100 to 200 over 1000 ticks, the span 500 to
    // 1500 gives (150 + 200) / 2 * 500 = 87500 here and 200 * 500 = 100000 below, a mean of 187.5.
    sum += (at(from) + at(rampTo)) * 0.5f * (rampTo - from);
  }
  if (to > end) {
    sum += target * (to - std::max(from, end));
  }
  return sum;
}

// Finds the moves in force at both times, sums their integrals piece by piece and divides by the
// length covered. The output is written only on success.
int CLensService::GetAvgZPos(uint64_t start, uint64_t end, uint32_t camera, float* position) {
  VRM_ASSERT(camera < kServiceChannels);
  vrm::CScopedLock hold(lock_);
  const ZRing& ring = *z_[camera];
  uint64_t first = 0, last = 0;
  if (ring.Empty() || ZRecordFor(start, camera, &first) != 0 ||
      ZRecordFor(end, camera, &last) != 0) {
    return -1;
  }
  if (!ring.IsReadable(first)) {
    return -1;
  }
  // The end falls in an earlier move than the start, so the window holds nothing to average.
  if (first > last) {
    return kEmptySpan;
  }
  float sum = 0.0f;
  float length = 0.0f;
  for (uint64_t k = first; k <= last; ++k) {
    const _sLenPositionZ& move = ring.At(k);
    if (move.time >= end) {
      return -1;
    }
    const uint64_t s = std::max(start, move.time);
    uint64_t f = end;
    // A move lasts until the next one starts, even if its ramp is unfinished, and the newest one
    // lasts to the end of the window. With moves at 0 and 1000 and a window of 400 to 1600, the
    // pieces are 400 to 1000 and 1000 to 1600.
    if (ring.IsReadable(k + 1)) {
      const uint64_t next = ring.At(k + 1).time;
      if (s >= next) {
        return -1;
      }
      f = std::min(next, end);
    }
    sum += ZSpanIntegral(move, s, f);
    length += static_cast<float>(f - s);
  }
  // Equal start and end times inside a move add no length, and the division below would have a
  // zero divisor.
  if (length == 0.0f) {
    return kEmptySpan;
  }
  *position = sum / length;
  return 0;
}

}  // namespace irisk
