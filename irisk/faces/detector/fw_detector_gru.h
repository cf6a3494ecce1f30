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

  uint32_t inputSize = 0;  // I, the input matrices' height
  uint32_t vectorsPerRow = 0;
  uint32_t numRows = 0;
  uint32_t numSteps = 0;
  FwDetectorBuffer wReset, uReset;
  FwDetectorBuffer wUpdate, uUpdate;
  FwDetectorBuffer wCandidate, uCandidate;
  FwDetectorBuffer bReset, bUpdate, bCandidate;
  // B rows of H floats each, back to back in the scratch area.
  FwDetectorBuffer state;       // h
  FwDetectorBuffer resetGate;   // r, then r . h
  FwDetectorBuffer updateGate;  // z, then 1 - z
  FwDetectorBuffer candidate;   // n

 private:
  uint32_t Batch() const { return vectorsPerRow * numRows; }
  void Gate(FwDetectorBuffer& gate, const FwDetectorBuffer& bias, const FwDetectorBuffer& w,
            const FwDetectorBuffer& u, const float* input, const float* h, bool recurrent);
};

}  // namespace irisk
