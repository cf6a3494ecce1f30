// A gated recurrent layer evaluated on the CPU in single precision, for a batch of independent
// sequences, with the reset gate applied before the candidate's recurrent product:
//   r = sigma(x W_r + h U_r + b_r), z = sigma(x W_z + h U_z + b_z),
//   n = tanh(x W_n + (r . h) U_n + b_n), h' = z . h + (1 - z) . n.
// The weights and the scratch area are the caller's and must outlive the object; the weights are
// in the matrix kernel's packing, the view's height its input count and the width its output
// count. One task uses an object; its scratch serves it alone.
#pragma once

#include <cstdint>

#include "irisk/faces/detector/fw_detector_buffer.h"

namespace irisk {

struct FwDetectorGruConfigInternal {
  uint32_t vectorsPerRow;  // input vectors side by side in one input row
  uint32_t numRows;        // rows of the input and of each output
  uint32_t numSteps;       // time steps per call
};

class FwDetectorGru {
 public:
  FwDetectorGru() = default;

  /// Binds the weights and carves the scratch. False, with an error line, for mismatching
  /// weights or biases, a recurrent matrix or bias that does not fit the hidden size, or a scratch
  /// area smaller than the layer needs.
  bool start(const FwDetectorGruConfigInternal& config, FwDetectorBuffer wReset,
             FwDetectorBuffer wUpdate, FwDetectorBuffer wCandidate, FwDetectorBuffer uReset,
             FwDetectorBuffer uUpdate, FwDetectorBuffer uCandidate, FwDetectorBuffer bReset,
             FwDetectorBuffer bUpdate, FwDetectorBuffer bCandidate, FwDetectorBuffer scratch);

  /// Runs `numSteps` steps from a zero state over the same input; output s gets the state after
  /// step s. False for an input or output of the wrong shape or with unpacked rows.
  bool process(FwDetectorBuffer input, FwDetectorBuffer* outputs);

  /// Forgets the weights and the scratch; the counts stay.
  void clearViews();

  uint32_t inputSize() const { return inputSize_; }
  uint32_t hiddenSize() const { return wReset_.width; }

 private:
  uint32_t Batch() const { return vectorsPerRow_ * numRows_; }
  void Gate(FwDetectorBuffer& gate, const FwDetectorBuffer& bias, const FwDetectorBuffer& w,
            const FwDetectorBuffer& u, const float* input, const float* state, bool recurrent);

  uint32_t inputSize_ = 0;
  uint32_t vectorsPerRow_ = 0;
  uint32_t numRows_ = 0;
  uint32_t numSteps_ = 0;
  FwDetectorBuffer wReset_, uReset_;
  FwDetectorBuffer wUpdate_, uUpdate_;
  FwDetectorBuffer wCandidate_, uCandidate_;
  FwDetectorBuffer bReset_, bUpdate_, bCandidate_;
  FwDetectorBuffer state_;
  FwDetectorBuffer resetGate_;
  FwDetectorBuffer updateGate_;
  FwDetectorBuffer candidate_;
};

}  // namespace irisk
