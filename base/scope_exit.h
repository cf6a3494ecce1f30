#pragma once

namespace base {

/// Runs an action on every way out of a scope: `ScopeExit release([&] { pool.Return(item); });`
template <typename Action>
class [[nodiscard]] ScopeExit {
 public:
  explicit ScopeExit(Action action) : action_(action) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ~ScopeExit() {
    if (armed_) {
      action_();
    }
  }

  /// For a clean-up that only failure needs.
  void Dismiss() { armed_ = false; }

 private:
  Action action_;
  bool armed_ = true;
};

}  // namespace base
