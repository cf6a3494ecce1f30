// A fixed ring of values, read from the oldest, that overwrites its oldest value once full. The
// activity code keeps many small histories of this kind. Nothing allocates; the owner serialises
// access.
#pragma once

#include <cstddef>

namespace lumo::motion::activity {

template <typename T, size_t N>
class Ring {
 public:
  void Push(const T& value) {
    values_[next_] = value;
    next_ = (next_ + 1) % N;
    count_ = count_ < N ? count_ + 1 : N;
  }
  void Clear() { count_ = next_ = 0; }

  size_t count() const { return count_; }
  bool full() const { return count_ == N; }
  /// Counted from the oldest held; `i` must be below count().
  const T& At(size_t i) const { return values_[(next_ + N - count_ + i) % N]; }
  /// Counted back from the newest: 0 is the newest.
  const T& Back(size_t i) const { return values_[(next_ + N - 1 - i) % N]; }
  const T& Newest() const { return Back(0); }

 private:
  T values_[N] = {};
  size_t count_ = 0;
  size_t next_ = 0;
};

}  // namespace lumo::motion::activity
