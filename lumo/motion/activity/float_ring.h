// A fixed ring of floats with a running sum, for the activity windows: the newest N values, read
// from the oldest, with their mean. Nothing allocates; the owner serialises access.
#pragma once

#include <cmath>
#include <cstddef>

namespace lumo::motion::activity {

template <size_t N>
class FloatRing {
 public:
  void Push(float value) {
    if (count_ == N) {
      sum_ -= values_[next_];
    } else {
      ++count_;
    }
    values_[next_] = value;
    sum_ += value;
    next_ = (next_ + 1) % N;
    // The running sum drifts; start it afresh once a ring has gone round.
    if (next_ == 0) {
      Resum();
    }
  }
  void Clear() { count_ = next_ = 0, sum_ = 0; }

  size_t count() const { return count_; }
  bool full() const { return count_ == N; }
  static constexpr size_t capacity() { return N; }

  /// Counted from the oldest held; `i` must be below count().
  float At(size_t i) const { return values_[(next_ + N - count_ + i) % N]; }
  float Newest() const { return At(count_ - 1); }
  float Mean() const { return count_ == 0 ? 0.0f : static_cast<float>(sum_ / count_); }

  /// Population variance about the mean; zero when empty.
  float Variance() const {
    const float mean = Mean();
    double sum = 0;
    for (size_t i = 0; i < count_; ++i) {
      const double d = At(i) - mean;
      sum += d * d;
    }
    return count_ == 0 ? 0.0f : static_cast<float>(sum / count_);
  }

  /// Copies the values held, oldest first, into `out`, which holds N.
  void CopyTo(float* out) const {
    for (size_t i = 0; i < count_; ++i) {
      out[i] = At(i);
    }
  }

 private:
  void Resum() {
    sum_ = 0;
    for (size_t i = 0; i < count_; ++i) {
      sum_ += values_[i];
    }
  }

  float values_[N] = {};
  size_t count_ = 0;
  size_t next_ = 0;
  double sum_ = 0;
};

}  // namespace lumo::motion::activity
