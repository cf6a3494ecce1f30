// Band correlation: a band's two phase signals are upsampled, cut into consecutive windows, and for
// every trial shift of the second signal against the first the sums behind a normalised
// cross-correlation are formed. The peak fit then finds the shift at which the two signals agree
// best, to a fraction of a sample.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "irisk/pdaf/engine/band_stage.h"

namespace irisk::PDAF::PixelEngine {
namespace {

constexpr bool Missing(uint16_t v) { return v == kMissingSample; }

// The signals lie in the context's byte area; they are read as bytes.
uint16_t Load(const uint16_t* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

uint16_t Mean(uint16_t x, uint16_t y) { return static_cast<uint16_t>((x + y + 1) >> 1); }

// Linear interpolation by `factor` (1, 2 or 4) with rounding; an interpolated sample next to a
// missing one is missing. Returns the samples written, 0 for any other factor.
uint32_t Upsample(const BandLine& in, uint32_t length, uint32_t factor, const BandLine& out) {
  if (length == 0 || (factor != 1 && factor != 2 && factor != 4)) {
    return 0;
  }
  // A plan longer than its buffers is cut to what they hold.
  length = std::min(length, in.size);
  if (uint64_t{factor} * (length - 1) + 1 > out.size) {
    length = out.size == 0 ? 0 : (out.size - 1) / factor + 1;
  }
  if (length == 0) {
    return 0;
  }
  for (uint32_t i = 0; i + 1 < length; ++i) {
    const uint16_t x = in.Get(i);
    const uint16_t y = in.Get(i + 1);
    const bool gap = Missing(x) || Missing(y);
    const uint32_t o = factor * i;
    out.Set(o, x);
    if (factor == 1) {
      continue;
    }
    const uint16_t m = Mean(x, y);
    if (factor == 2) {
      out.Set(o + 1, gap ? kMissingSample : m);
      continue;
    }
    out.Set(o + 1, gap ? kMissingSample : Mean(x, m));
    out.Set(o + 2, gap ? kMissingSample : m);
    out.Set(o + 3, gap ? kMissingSample : Mean(m, y));
  }
  out.Set(factor * (length - 1), in.Get(length - 1));
  return factor * (length - 1) + 1;
}

void AddPair(ShiftTotals& t, uint32_t x, uint32_t y) {
  t.sumL += x;
  t.sumLL += x * x;
  t.sumR += y;
  t.sumLR += x * y;
  t.sumRR += y * y;
}

void AddTo(ShiftMoments& s, const ShiftTotals& t) {
  s.sumA += static_cast<float>(t.sumL);
  s.sumAA += static_cast<float>(t.sumLL);
  s.sumB += static_cast<float>(t.sumR);
  s.sumAB += static_cast<float>(t.sumLR);
  s.sumBB += static_cast<float>(t.sumRR);
}

void ScalarSums(const Context& settings, const BandLine& a, const BandLine& b, uint32_t start,
                uint32_t n, CorrelationRecord& record) {
  const int64_t first = settings.shiftMin;
  const int64_t last = std::min<int64_t>(settings.shiftLimit, first + kShifts - 1);
  for (int64_t s = first; s <= last; ++s) {
    ShiftTotals t{};
    for (uint32_t i = 0; i < n; ++i) {
      const int64_t j = int64_t{start} + i + s;
      if (j < 0 || j >= b.size) {
        continue;  // outside the work buffer: no sample
      }
      const uint16_t x = a.Get(start + i);
      const uint16_t y = b.Get(static_cast<uint32_t>(j));
      if (!Missing(x) && !Missing(y)) {
        AddPair(t, x, y);
      }
    }
    AddTo(record.moments[s - first], t);
  }
}

void VectorSums(const BandLine& a, const BandLine& b, uint32_t start, uint32_t n,
                CorrelationRecord& record) {
  float out[40];
  const auto* la = reinterpret_cast<const uint16_t*>(a.data) + start;
  const auto* lb = reinterpret_cast<const uint16_t*>(b.data) + start;
  for (int half = 0; half < 2; ++half) {
    CorrelateShifts(static_cast<int>(n), la, lb + 8 * half, out);
    for (int k = 0; k < 8; ++k) {
      ShiftMoments& s = record.moments[8 * half + k];
      s = ShiftMoments{out[5 * k], out[5 * k + 1], out[5 * k + 2], out[5 * k + 3], out[5 * k + 4]};
    }
  }
}

// Whether a window's reads stay inside the work buffers: its positions in the first signal, and
// eight samples either side of them in the second. A plan that breaks this is not the set-up's;
// such a window is left without sums in both forms.
bool WindowInside(const BandLine& a, const BandLine& b, uint32_t start, uint32_t n) {
  return start >= 8 && uint64_t{start} + n <= a.size && uint64_t{start} + n + 8 <= b.size;
}

}  // namespace

void CorrelateShifts(int n, const uint16_t* a, const uint16_t* b, float out[40]) {
  ShiftTotals totals[8] = {};
  for (int g = 0; g < n; g += 8) {
    for (int k = 0; k < 8; ++k) {
      // The eight pairs of shift k - 8; a missing sample zeroes both sides of its pair. The
      // samples of one side are added in 16 bits, as the vector unit's horizontal add does.
      uint16_t sumL = 0;
      uint16_t sumR = 0;
      uint32_t sumLL = 0;
      uint32_t sumLR = 0;
      uint32_t sumRR = 0;
      for (int j = 0; j < 8; ++j) {
        const uint16_t x = Load(a + g + j);
        const uint16_t y = Load(b + g + j - 8 + k);
        const bool keep = !Missing(x) && !Missing(y);
        const uint32_t mx = keep ? x : 0;
        const uint32_t my = keep ? y : 0;
        sumL = static_cast<uint16_t>(sumL + mx);
        sumR = static_cast<uint16_t>(sumR + my);
        sumLL += mx * mx;
        sumLR += mx * my;
        sumRR += my * my;
      }
      ShiftTotals& t = totals[k];
      t.sumL += sumL;
      t.sumLL += sumLL;
      t.sumR += sumR;
      t.sumLR += sumLR;
      t.sumRR += sumRR;
    }
  }
  for (int k = 0; k < 8; ++k) {
    const ShiftTotals& t = totals[k];
    out[5 * k] = static_cast<float>(t.sumL);
    out[5 * k + 1] = static_cast<float>(t.sumLL);
    out[5 * k + 2] = static_cast<float>(t.sumR);
    out[5 * k + 3] = static_cast<float>(t.sumLR);
    out[5 * k + 4] = static_cast<float>(t.sumRR);
  }
}

void ProcessBand(uint32_t vector, const BandPlan& plan, const Context& settings, const BandLine& a,
                 const BandLine& b, const BandLine& workA, const BandLine& workB,
                 CorrelationRecord* records) {
  Upsample(a, plan.lineLength, plan.upsample, workA);
  Upsample(b, plan.lineLength, plan.upsample, workB);
  if (vector > 1) {
    return;
  }
  uint32_t end = 0;
  for (uint32_t r = 0; r < plan.windows; ++r) {
    const uint32_t start = r == 0 ? plan.margin : end;
    end = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{end} + plan.windowLength, plan.span));
    const uint32_t n = end > start ? (end - start) & ~7u : 0;
    CorrelationRecord& record = records[r];
    record.count = n;
    if (!WindowInside(workA, workB, start, n)) {
      continue;
    }
    if (vector == 1) {
      VectorSums(workA, workB, start, n, record);
    } else {
      ScalarSums(settings, workA, workB, start, n, record);
    }
  }
}

void FitCorrelationPeak(const Context& context, const CorrelationRecord& record, float* disparity,
                        float* confidence) {
  *disparity = 0;
  *confidence = 0;
  const float n = static_cast<float>(record.count);
  float ncc[kShifts];
  for (uint32_t k = 0; k < kShifts; ++k) {
    const ShiftMoments& s = record.moments[k];
    const float vl = s.sumAA * n - s.sumA * s.sumA;
    const float vr = s.sumBB * n - s.sumB * s.sumB;
    if (vl < 0 || vr < 0) {
      ncc[k] = 0;
      continue;
    }
    double norm = std::sqrt(double{vl}) * std::sqrt(double{vr});
    if (norm == 0) {
      norm = 1;
    }
    ncc[k] = static_cast<float>(double{s.sumAB * n - s.sumA * s.sumB} / norm);
  }
  // Entries beyond the record's 17 cannot be searched.
  const int64_t span =
      std::min<int64_t>(int64_t{context.shiftLimit} - context.shiftMin, kShifts - 1);
  const int32_t b = static_cast<int32_t>(span);
  const int32_t c = (b + 1) / 2;
  float best = -1;
  float lowest = 1;
  int32_t d = c;
  for (int32_t k = 0; k <= b; ++k) {
    if (ncc[k] > best) {
      best = ncc[k];
      d = k;
    }
    lowest = std::min(lowest, ncc[k]);
  }
  bool rejected = false;
  if (context.estimatorOption != 0 && b >= 0) {
    const float tolerance = context.estimatorLimits[0];
    const float margin = context.estimatorLimits[1];
    const float flat = context.estimatorLimits[2];
    if (d != 0 && d != 8 && d != 15) {
      const int32_t from = d < 8 ? 9 : 1;
      const int32_t to = d < 8 ? 14 : 7;
      float side = -1;
      for (int32_t k = from; k <= to && k + 1 < static_cast<int32_t>(kShifts); ++k) {
        if (ncc[k - 1] < ncc[k] + tolerance && ncc[k + 1] < ncc[k] + tolerance) {
          side = std::max(side, ncc[k]);
        }
      }
      rejected = best - side < margin;
    }
    if (d >= 2 && d < b - 1 && ncc[d] < ncc[d - 1] + flat && ncc[d] < ncc[d + 1] + flat) {
      rejected = rejected || ncc[d] < ncc[d - 2] + flat || ncc[d] < ncc[d + 2] + flat;
    }
  }
  if (best - lowest < context.estimatorLimits[3] || rejected) {
    return;
  }
  *confidence = std::clamp(best, 0.0f, 1.0f);
  float x = static_cast<float>(d);
  if (d > 0 && d < b) {
    const float l = ncc[d - 1];
    const float m = ncc[d];
    const float r = ncc[d + 1];
    const float t = 2 * m - l - r;
    if (t != 0) {
      const float up = static_cast<float>(d + 1);
      const float at = static_cast<float>(d);
      const float down = static_cast<float>(d - 1);
      x = (up * up * (m - l) + at * at * (l - r) + down * down * (r - m)) / (2 * t);
    }
  }
  *disparity = -2 * (x - static_cast<float>(c));
}

}  // namespace irisk::PDAF::PixelEngine
