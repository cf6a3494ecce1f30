// Puts a pipe on each of a filter's pins, and starts it. Works natively and in a test image.

#pragma once

#include <cstring>
#include <memory>

#include "vrm/io/CFilter.h"
#include "vrm/io/CPipe.h"

namespace vrm {

class CFilterHarness : public CObject {
 public:
  static constexpr int kPipeDepth = 8;
  static constexpr int kPatienceTicks = 100;

  /// Spawns the filter's task unless it has one.
  CFilterHarness(CFilter& filter, uint64_t inputs, uint64_t outputs)
      : CObject("Harness", nullptr), filter_(filter), inputs_(inputs), outputs_(outputs) {
    constexpr uint64_t kStackSize = 2048;
    if (filter.TaskGet() == 0) {
      filter.Spawn(kStackSize);
    }
    filter.Setup();
    for (uint64_t i = 0; i < inputs; ++i) {
      filter.BindInput(i, inputs_[i] = new CPipe("In", this, kPipeDepth));
    }
    for (uint64_t i = 0; i < outputs; ++i) {
      filter.BindOutput(i, outputs_[i] = new CPipe("Out", this, kPipeDepth));
      outputs_[i]->AttachFilter(this);
    }
    filter.Start();
  }

  ~CFilterHarness() override {
    filter_.Stop();
    for (uint64_t i = 0; i < inputs_.size(); ++i) {
      filter_.BindInput(i, nullptr);
    }
    for (uint64_t i = 0; i < outputs_.size(); ++i) {
      filter_.BindOutput(i, nullptr);
    }
    filter_.TearDown();
  }

  CPipe& In(uint64_t input) const { return *inputs_[input]; }
  CPipe& Out(uint64_t output) const { return *outputs_[output]; }

  int Post(uint64_t input, const vrmMsg& message) const { return In(input).Post(message); }

  /// The next message of an output, which must come. Its buffers are the caller's to release.
  vrmMsg Take(uint64_t output) const {
    vrmMsg message;
    VRM_ASSERT_TEXT(Out(output).Pend(&message, kPatienceTicks) == 0, "the filter delivers");
    return message;
  }
  /// The payload of the next message, which is a data message.
  template <typename Payload>
  Payload Take(uint64_t output) const {
    Payload payload;
    std::memcpy(&payload, Take(output).data, sizeof(payload));
    return payload;
  }

 private:
  CFilter& filter_;
  CHeapArray<CPipe*> inputs_;
  CHeapArray<CPipe*> outputs_;
};

}  // namespace vrm
