#pragma once

#include <functional>

namespace sim {

/// A wire with one driver and one listener: an interrupt line, a pin. It carries a level, so an
/// interrupt stays up until its device lowers it.
class Signal {
 public:
  void Set(bool level) {
    if (level != level_) {
      level_ = level;
      if (listener_) {
        listener_(level);
      }
    }
  }
  void Raise() { Set(true); }
  void Lower() { Set(false); }
  bool IsRaised() const { return level_; }

  /// The listener hears of every change, and at once of a line that is already up.
  void OnChange(std::function<void(bool level)> listener) {
    listener_ = std::move(listener);
    if (level_ && listener_) {
      listener_(true);
    }
  }

  /// Makes `input` follow this line.
  void Connect(Signal& input) {
    OnChange([&input](bool level) { input.Set(level); });
  }

 private:
  bool level_ = false;
  std::function<void(bool)> listener_;
};

}  // namespace sim
