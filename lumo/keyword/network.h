// The keyword network: a chain of layers read from the model's network section. Its outputs are
// the per-state scores that the decoder reads by index.
#pragma once

#include <cstdint>

#include "lumo/keyword/layers.h"
#include "lumo/keyword/work_area.h"

namespace lumo::keyword {

class NdeNetwork {
 public:
  /// Reads the section and builds every layer in `area`. False refuses the model: an unknown
  /// layer type, no layers, parameters outside the section, or sizes that do not join up.
  bool load(const uint8_t* section, uint32_t length, CWorkArea& area);

  /// Maps inputSize() values to outputSize(). Keeps two vectors of the widest layer on the stack.
  void forward(const float* in, float* out);
  void resetStates();

  uint32_t inputSize() const { return inputSize_; }
  uint32_t outputSize() const { return outputSize_; }
  uint32_t splicedFrames() const { return splicedFrames_; }
  uint32_t valuesPerFrame() const { return valuesPerFrame_; }
  uint32_t scratchWidth() const { return scratchWidth_; }

 private:
  uint32_t inputSize_ = 0;
  uint32_t outputSize_ = 0;
  uint32_t splicedFrames_ = 0;
  uint32_t valuesPerFrame_ = 0;
  uint32_t scratchWidth_ = 0;
  NdeLayer** layers_ = nullptr;
  uint32_t layerCount_ = 0;
};

}  // namespace lumo::keyword
