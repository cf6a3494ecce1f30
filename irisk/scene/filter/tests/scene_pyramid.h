// The pools of a frame's pyramid as the scene filter takes it: three levels, each half the size of
// the one before, luma in planes 0-2 of one buffer and chroma in planes 1-3 of another.

#pragma once

#include <cstdint>
#include <memory>

#include "vrm/buffers/CBufferPoolStatic.h"

namespace irisk {

class ScenePyramidPools {
 public:
  /// `count` buffers of each, for a frame of `width` x `height`.
  ScenePyramidPools(uint32_t width, uint32_t height, uint32_t count = 1) {
    static constexpr uint64_t kAlignments[] = {64, 64, 64, 64};
    uint64_t lumaSizes[3];
    uint64_t lumaStrides[3];
    uint64_t chromaSizes[4] = {64};
    uint64_t chromaStrides[4] = {64};
    for (uint32_t level = 0; level < 3; ++level) {
      width = (width + 1) / 2;
      height = (height + 1) / 2;
      const uint64_t stride = (width + 63) / 64 * 64;
      lumaSizes[level] = stride * height;
      lumaStrides[level] = stride;
      chromaSizes[level + 1] = stride * ((height + 1) / 2);
      chromaStrides[level + 1] = stride;
    }
    luma = std::make_unique<vrm::CBufferPoolStatic>("Y", nullptr, count, 3, lumaSizes, kAlignments,
                                                    lumaStrides);
    chroma = std::make_unique<vrm::CBufferPoolStatic>("C", nullptr, count, 4, chromaSizes,
                                                      kAlignments, chromaStrides);
  }

  std::unique_ptr<vrm::CBufferPoolStatic> luma;
  std::unique_ptr<vrm::CBufferPoolStatic> chroma;
};

}  // namespace irisk
