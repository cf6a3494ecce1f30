// A fixed ring of three-axis samples with the statistics that the motion tests ask of a window:
// per-axis mean and variance, the newest sample and any sample counted from the oldest.
//
// When full, a push overwrites the oldest sample. Nothing allocates or blocks; the owner
// serialises access.
#pragma once

#include <cstddef>

#include "lumo/motion/vec3.h"

namespace lumo::motion {

template <size_t N>
class StatisticsRing {
 public:
  static_assert(N > 0);

  void Push(sVec3 sample) {
    samples_[next_] = sample;
    next_ = (next_ + 1) % N;
    if (count_ < N) {
      ++count_;
    }
  }
  void Clear() { count_ = next_ = 0; }

  size_t count() const { return count_; }
  static constexpr size_t capacity() { return N; }
  bool full() const { return count_ == N; }

  /// Sample `i` counted from the oldest held; `i` must be below count().
  sVec3 At(size_t i) const { return samples_[(next_ + N - count_ + i) % N]; }
  sVec3 Newest() const { return At(count_ - 1); }

  /// Per-axis mean of the samples held; zero when empty.
  sVec3 Mean() const {
    sVec3 sum;
    for (size_t i = 0; i < count_; ++i) {
      sum += At(i);
    }
    return count_ == 0 ? sum : sum * (1.0f / static_cast<float>(count_));
  }

  /// Per-axis population variance of the samples held, about their mean; zero when empty.
  sVec3 Variance() const {
    const sVec3 mean = Mean();
    sVec3 sum;
    for (size_t i = 0; i < count_; ++i) {
      const sVec3 d = At(i) - mean;
      sum += {d.x * d.x, d.y * d.y, d.z * d.z};
    }
    return count_ == 0 ? sum : sum * (1.0f / static_cast<float>(count_));
  }

 private:
  sVec3 samples_[N];
  size_t count_ = 0;
  size_t next_ = 0;
};

}  // namespace lumo::motion
