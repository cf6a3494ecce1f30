// Stacks neighbouring feature frames into one vector: for the network's input, with context on
// both sides, and for the splice layer, with past frames only.
//
// The ring holds the span of frames that one output covers. The first frame after a reset also
// fills the left context, so that the first output comes as soon as the look-ahead is there.
#pragma once

#include <cstdint>

#include "lumo/keyword/work_area.h"

namespace lumo::keyword {

class CContextSplicer {
 public:
  static constexpr int32_t kCausal = -1;     // all context on the left
  static constexpr int32_t kSymmetric = -2;  // half on each side

  /// `frames` outputs each taking values [first, last) of a frame (`last` 0 = the frame's end,
  /// `frameSize`), `skip` frames apart, the newest `offset` frames left out. `context` is kCausal,
  /// kSymmetric or the left context. False when the sizes make no sense or `area` has no room.
  bool setUp(uint32_t frames, uint32_t frameSize, uint32_t first, uint32_t last, int32_t context,
             uint32_t skip, uint32_t offset, CWorkArea& area);

  void push(const float* frame);
  /// Writes outputSize() values when an output is due; false (and nothing written) otherwise.
  bool gather(float* out);
  void reset();

  uint32_t outputSize() const { return frames_ * width_; }
  uint32_t lookAhead() const { return right_; }

 private:
  void write(const float* frame);

  uint32_t first_ = 0;
  uint32_t width_ = 0;
  uint32_t frames_ = 0;
  uint32_t stride_ = 1;
  uint32_t span_ = 0;  // frames in the ring less one
  uint32_t left_ = 0;
  uint32_t right_ = 0;
  float* ring_ = nullptr;
  uint32_t position_ = 0;  // in frames
  uint32_t pending_ = 0;   // pushed and not yet given out
  bool firstFrame_ = true;
};

}  // namespace lumo::keyword
