/*
 * Keeps recent frames in a ring and copies evenly spaced ones, oldest first, into one stacked
 * vector. setUp fixes the spacing and ring size, push stores a frame and gather reads relative to
 * the newest one. Pending frames are only counted, not kept apart, so gather has to be called
 * after every push or an output will be built from later frames than its own.
 */
#include "lumo/keyword/splicer.h"

#include <cstring>

namespace lumo::keyword {

bool CContextSplicer::setUp(uint32_t frames, uint32_t frameSize, uint32_t first, uint32_t last,
                            int32_t context, uint32_t skip, uint32_t offset, CWorkArea& area) {
  if (last == 0) {
    last = frameSize;
  }
  if (frames == 0 || first >= last || last > frameSize || skip >= 0xFFFF || offset >= 0xFFFF ||
      frames > 0xFFFF) {
    return false;
  }
  // Three frames with skip 1 and offset 2 give a span of 2 + 2 * 2 = 6, so the ring holds 7
  // frames.
  const uint64_t span = offset + static_cast<uint64_t>(frames - 1) * (skip + 1);
  const uint64_t ringValues = (span + 1) * (last - first);
  if (span >= 0xFFFF || ringValues > 0xFFFFFF) {
    return false;
  }
  first_ = first;
  width_ = last - first;
  frames_ = frames;
  stride_ = skip + 1;
  span_ = static_cast<uint32_t>(span);
  if (context == kCausal) {
    left_ = span_;
    right_ = 0;
  } else if (context == kSymmetric) {
    left_ = right_ = (span_ + 1) / 2;
  } else if (context >= 0 && static_cast<uint32_t>(context) <= span_) {
    left_ = static_cast<uint32_t>(context);
    right_ = span_ - left_;
  } else {
    return false;
  }
  ring_ = area.allocateArray<float>(ringValues);
  if (ring_ == nullptr) {
    return false;
  }
  reset();
  return true;
}

void CContextSplicer::reset() {
  position_ = 0;
  pending_ = 0;
  firstFrame_ = true;
}

void CContextSplicer::write(const float* frame) {
  std::memcpy(ring_ + static_cast<size_t>(position_) * width_, frame + first_,
              width_ * sizeof(float));
  position_ = position_ == span_ ? 0 : position_ + 1;
}

void CContextSplicer::push(const float* frame) {
  if (firstFrame_) {
    for (uint32_t i = 0; i < left_; ++i) {
      write(frame);
    }
    firstFrame_ = false;
  }
  write(frame);
  ++pending_;
}

bool CContextSplicer::gather(float* out) {
  if (pending_ < right_ + 1) {
    return false;
  }
  // Once an output is due the ring is full, and the write position holds the oldest frame.
  const uint32_t ringFrames = span_ + 1;
  for (uint32_t t = 0; t < frames_; ++t) {
    // Counting from the oldest slot leaves the offset out by itself: with that ring of 7 and
    // stride 2, the slots 0, 2 and 4 places on are read and the newest two are not.
    const uint32_t slot = static_cast<uint32_t>((position_ + uint64_t{t} * stride_) % ringFrames);
    std::memcpy(out + static_cast<size_t>(t) * width_, ring_ + static_cast<size_t>(slot) * width_,
                width_ * sizeof(float));
  }
  --pending_;
  return true;
}

}  // namespace lumo::keyword
