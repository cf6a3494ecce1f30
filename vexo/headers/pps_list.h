// A stream may carry several picture parameter sets. Its list of their ids gives each a position,
// and a picture record's per-set values are kept by that position.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

namespace vexo {

/// The position of `id` in the stream's list; the list's size when it is not there.
inline uint32_t PpsIndexOf(std::span<const uint32_t> ids, uint32_t id) {
  return std::ranges::find(ids, id) - ids.begin();
}

/// A picture record has chroma offsets for fewer sets than the list can hold: the last set, or one
/// that is not in the list, takes 0.
inline int32_t ChromaQpOffset(std::span<const int32_t> offsets, uint32_t ppsIndex) {
  return ppsIndex < offsets.size() ? offsets[ppsIndex] : 0;
}

}  // namespace vexo
