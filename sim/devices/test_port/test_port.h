#pragma once

#include <map>
#include <string>

#include "sim/core/core.h"
#include "tests/images/support/abi/test_port_registers.h"

namespace sim {

/// The simulator's end of "tests/images/support/test_port.h". Only test boards have one.
class TestPort : public RegisterFile {
 public:
  /// Maps itself on the core's bus.
  explicit TestPort(Core& core, uint64_t base = test_port::kBase);

  /// Tells the image which of its cases to run, with an argument of the case's own meaning.
  void Select(uint32_t test_case, uint64_t argument = 0);

  /// Runs the chip until the image finishes. A failed check fails the run at once.
  void RunToFinish(Time timeout = Chip::kDefaultTimeout);
  bool finished() const { return finished_; }

  /// What the image reported under this name.
  uint64_t Figure(const std::string& name) const;

 private:
  std::string TakeText();

  Core& core_;
  std::string text_;
  std::map<std::string, uint64_t> figures_;
  bool finished_ = false;
};

}  // namespace sim
