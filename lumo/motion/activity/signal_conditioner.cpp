/*
 * Each batch enters the 100 Hz windows, passes through two decimations and ends as 50 Hz
 * magnitudes, aligned components and short statistics. The order inside Step matters, because each
 * stage reads the newest values that the stage before it has just appended. recomputeAlignment
 * replaces the basis onto which Step and UpdateShortStatistics project; until then it is the
 * identity. RefreshTilt works from the stored 50 Hz windows and advances a slow average by one
 * step per call.
 */
#include "lumo/motion/activity/signal_conditioner.h"

#include <cmath>

namespace lumo::motion::activity {
namespace {

constexpr float kTiltSmoothing = 0.005f;

}  // namespace

VorpelActivitySignalConditioner::VorpelActivitySignalConditioner() = default;

void VorpelActivitySignalConditioner::Step(const sAccelSample* batch) {
  for (size_t i = 0; i < kBatch; ++i) {
    fast.axis[0].Push(batch[i].x);
    fast.axis[1].Push(batch[i].y);
    fast.axis[2].Push(batch[i].z);
  }
  fast.newestTime = batch[kBatch - 1].timestamp;
  // Each batch starts at an even position, so it gives 16 samples at 50 Hz and 8 at 25 Hz.
  DecimateHalfBand(fast, fast.count() - kBatch, half);
  // The first decimation has just appended 16 values, so the second one starts there; an earlier
  // start would append values to quarter a second time.
  const size_t added = kShort;
  DecimateHalfBand(half, half.count() - added, quarter);

  for (size_t i = half.count() - added; i < half.count(); ++i) {
    const float x = half.axis[0].At(i);
    const float y = half.axis[1].At(i);
    const float z = half.axis[2].At(i);
    magnitude.Push(std::sqrt(x * x + y * y + z * z));
    if (alignmentValid) {
      for (int a = 0; a < 3; ++a) {
        aligned[a].Push(basis_[a][0] * x + basis_[a][1] * y + basis_[a][2] * z);
      }
    }
  }
  samples += static_cast<uint32_t>(added);
  const sAccelSample& newest = batch[kBatch - 1];
  horizontalSquares = newest.x * newest.x + newest.y * newest.y;
  UpdateShortStatistics();
}

void VorpelActivitySignalConditioner::UpdateShortStatistics() {
  // The newest 16 samples at 50 Hz, turned onto the aligned axes.
  const size_t n = half.count();
  // Step fills half in runs of 16, so count is 0 or 16; with 0 the means and variances come out as
  // zero.
  const size_t count = n < kShort ? n : kShort;
  float values[3][kShort];
  for (size_t k = 0; k < count; ++k) {
    const size_t i = n - count + k;
    const float x = half.axis[0].At(i);
    const float y = half.axis[1].At(i);
    const float z = half.axis[2].At(i);
    for (int a = 0; a < 3; ++a) {
      values[a][k] = basis_[a][0] * x + basis_[a][1] * y + basis_[a][2] * z;
    }
  }
  float means[3] = {};
  float variances[3] = {};
  for (int a = 0; a < 3 && count > 0; ++a) {
    float sum = 0;
    for (size_t k = 0; k < count; ++k) {
      sum += values[a][k];
    }
    means[a] = sum / kShort;
    float squares = 0;
    for (size_t k = 0; k < count; ++k) {
      squares += (values[a][k] - means[a]) * (values[a][k] - means[a]);
    }
    variances[a] = squares / kShort;
  }
  meanA = means[0], meanB = means[1], meanC = means[2];
  varianceA = variances[0], varianceB = variances[1], varianceC = variances[2];
  if (n > 0) {
    const float x = half.axis[0].At(n - 1);
    const float y = half.axis[1].At(n - 1);
    const float z = half.axis[2].At(n - 1);
    // Flat (z = -1) gives 0, on edge gives pi/2 and z = 1 gives pi. Only the newest sample counts
    // here, not the 16-sample mean.
    tiltAngle = std::atan2(std::sqrt(x * x + y * y), -z);
  }
}

void VorpelActivitySignalConditioner::recomputeAlignment() {
  const size_t n = half.count();
  const size_t count = n < kShort ? n : kShort;
  if (count == 0) {
    return;
  }
  float m[3] = {};
  for (int a = 0; a < 3; ++a) {
    for (size_t k = n - count; k < n; ++k) {
      m[a] += half.axis[a].At(k);
    }
    m[a] /= static_cast<float>(count);
  }
  yaw = std::atan2(m[0], m[2]);
  alignmentTilt = m[2] == 0 ? 1.570796f : std::atan2(std::sqrt(m[0] * m[0] + m[1] * m[1]), -m[2]);
  roll = m[1] == 0 ? 0 : std::atan2(m[0] * std::cos(yaw) + m[2] * std::sin(yaw), m[1]);

  // The second aligned axis points along the mean specific force; the other two span the
  // horizontal plane.
  const float norm = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
  // A zero mean has no direction to align to: the basis and alignmentValid stay as they were,
  // although the three angles above are already overwritten.
  if (norm <= 0) {
    return;
  }
  const float b[3] = {m[0] / norm, m[1] / norm, m[2] / norm};
  float reference[3] = {1, 0, 0};
  // A reference nearly parallel to b would make the cross product vanish. Switching at 0.9 keeps
  // the divisor an above about 0.43, the square root of 1 - 0.81.
  if (std::fabs(b[0]) > 0.9f) {
    reference[0] = 0, reference[1] = 1;
  }
  float a[3] = {b[1] * reference[2] - b[2] * reference[1],
                b[2] * reference[0] - b[0] * reference[2],
                b[0] * reference[1] - b[1] * reference[0]};
  const float an = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  for (float& v : a) {
    v /= an;
  }
  // Lying flat, b = (0, 0, -1) gives a = (0, -1, 0) and c = (1, 0, 0).
  const float c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                      a[0] * b[1] - a[1] * b[0]};
  for (int i = 0; i < 3; ++i) {
    basis_[0][i] = a[i];
    basis_[1][i] = b[i];
    basis_[2][i] = c[i];
  }
  // Later alignments keep the stored values, so the aligned windows can hold projections onto both
  // the old and the new basis until 256 new samples have passed.
  if (!alignedOnce_) {
    for (Window& window : aligned) {
      window.Clear();
    }
    alignedOnce_ = true;
  }
  alignmentValid = true;
  // Projects the same samples onto the new basis at once: meanB becomes the length of the mean
  // vector, while meanA and meanC fall to about 0.
  UpdateShortStatistics();
}

float VorpelActivitySignalConditioner::RefreshTilt() {
  tilt.Clear();
  for (size_t i = 0; i < half.count(); ++i) {
    const float x = half.axis[0].At(i);
    const float y = half.axis[1].At(i);
    const float z = half.axis[2].At(i);
    tilt.Push(std::atan2(std::sqrt(x * x + y * y), -z));
  }
  tiltWindowMean = tilt.Mean();
  tiltWindowVariance = tilt.Variance();
  tiltMean = tiltWindowMean;
  // The weight applies per call, not per sample, so the call rate sets the speed: each call closes
  // 0.5% of the gap, and about 139 calls close half of it.
  smoothedTilt = (1 - kTiltSmoothing) * smoothedTilt + kTiltSmoothing * tiltWindowMean;
  return smoothedTilt;
}

float VorpelActivitySignalConditioner::LargestRawVariance() const {
  float largest = 0;
  for (const Window& window : fast.axis) {
    const float v = window.Variance();
    largest = v > largest ? v : largest;
  }
  return largest;
}

}  // namespace lumo::motion::activity
