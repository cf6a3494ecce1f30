// Puts a pipe on each of a filter's pins, and starts it. Works natively and in a test image.

#pragma once

#include "vrm/io/CFilter.h"
#include "vrm/testing/CHarnessPipes.h"

namespace vrm {

class CFilterHarness : public CHarnessPipes {
 public:
  /// Spawns the filter's task unless it has one.
  CFilterHarness(CFilter& filter, uint64_t inputs, uint64_t outputs)
      : CHarnessPipes(inputs, outputs), filter_(filter) {
    constexpr uint64_t kStackSize = 2048;
    if (filter.TaskGet() == 0) {
      filter.Spawn(kStackSize);
    }
    filter.Setup();
    for (uint64_t i = 0; i < inputs; ++i) {
      filter.BindInput(i, &In(i));
    }
    for (uint64_t i = 0; i < outputs; ++i) {
      filter.BindOutput(i, &Out(i));
    }
    filter.Start();
  }

  ~CFilterHarness() override {
    filter_.Stop();
    for (uint64_t i = 0; i < InputCount(); ++i) {
      filter_.BindInput(i, nullptr);
    }
    for (uint64_t i = 0; i < OutputCount(); ++i) {
      filter_.BindOutput(i, nullptr);
    }
    filter_.TearDown();
  }

  using CHarnessPipes::In;
  using CHarnessPipes::Out;
  using CHarnessPipes::Post;
  using CHarnessPipes::Take;

 private:
  CFilter& filter_;
};

}  // namespace vrm
