// The pipes of a test harness: one into each input of the object under test, and one out of each of
// its outputs, which the harness consumes. Works natively and in a test image.

#pragma once

#include <cstring>

#include "vrm/core/CHeapArray.h"
#include "vrm/io/CPipe.h"

namespace vrm {

class CHarnessPipes : public CObject {
 public:
  static constexpr int kPipeDepth = 8;
  static constexpr int kPatienceTicks = 100;

 protected:
  /// The pipes are this object's children, and go with it.
  CHarnessPipes(uint64_t inputs, uint64_t outputs)
      : CObject("Harness", nullptr), inputs_(inputs), outputs_(outputs) {
    for (CPipe*& pipe : inputs_) {
      pipe = new CPipe("In", this, kPipeDepth);
    }
    for (CPipe*& pipe : outputs_) {
      pipe = new CPipe("Out", this, kPipeDepth);
      pipe->AttachFilter(this);
    }
  }

  CPipe& In(uint64_t input) const { return *inputs_[input]; }
  CPipe& Out(uint64_t output) const { return *outputs_[output]; }
  uint64_t InputCount() const { return inputs_.size(); }
  uint64_t OutputCount() const { return outputs_.size(); }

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
  CHeapArray<CPipe*> inputs_;
  CHeapArray<CPipe*> outputs_;
};

}  // namespace vrm
