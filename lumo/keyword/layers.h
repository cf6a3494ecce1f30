// The layers of the keyword network. Each reads its parameters in place from the model blob and
// keeps nothing but sizes and pointers; only the splice layer has running state.
//
// A layer's load checks that its parameters fit in the bytes it was given and that what it reads
// and writes fits the sizes around it, so that a loaded network never reaches outside its
// vectors. Forward passes keep their scratch on the caller's stack, bounded by the limits below.
#pragma once

#include <cstdint>

#include "lumo/keyword/splicer.h"
#include "lumo/keyword/work_area.h"

namespace lumo::keyword {

/// The widest vector between two layers. The network's two scratch vectors of this width, and a
/// layer's own scratch, stay well inside the 6144-byte stack of the thread that runs the engine.
inline constexpr uint32_t kMaxLayerWidth = 384;
/// The most partial sums that the 8-bit block product keeps.
inline constexpr uint32_t kMaxPartialSums = 64;

class NdeLayer {
 public:
  virtual ~NdeLayer() = default;
  /// Takes the sizes and the parameters; false refuses the model.
  virtual bool load(uint32_t inputSize, uint32_t outputSize, const uint8_t* parameters,
                    uint32_t length, CWorkArea& area);
  /// Maps inputSize() values of `in` to outputSize() values of `out`.
  virtual void forward(const float* in, float* out) = 0;
  virtual void resetState() {}

  uint32_t inputSize() const { return inputSize_; }
  uint32_t outputSize() const { return outputSize_; }

 protected:
  uint32_t inputSize_ = 0;
  uint32_t outputSize_ = 0;
  const uint8_t* parameters_ = nullptr;
};

/// Builds the layer of a type code in `area`; null for a code that no layer has, or no room.
NdeLayer* CreateLayer(uint32_t type, CWorkArea& area);

/// y = 1 / (1 + e^-x) in place.
void NdeSigmoidInPlace(float* values, uint32_t count);
/// x -= the log of the sum of e^x, in place; returns that log.
float NdeLogSoftmaxInPlace(float* values, uint32_t count);

}  // namespace lumo::keyword
