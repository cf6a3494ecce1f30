// Entry points of HEVC slice segments: where each further row of a segment begins in its data,
// and how many bits the header spends on each of those offsets.
#pragma once

#include <cstdint>
#include <span>

namespace vexo::hevc_entry {

/// The offset length (less one) for slices that follow the slice map: just wide enough for the
/// largest offset less one, as the header codes it.
uint32_t OffsetLenMinus1ByMap(std::span<const uint32_t> entries);

/// The offset length (less one) for slices of a fixed number of coding tree units: the width of
/// the largest offset itself.
uint32_t OffsetLenMinus1BySize(std::span<const uint32_t> entries);

/// A slice of `ctus` coding tree units from `first`, in a picture `width` units wide, walked in
/// pieces that end at a row's end or at the slice's end. Each piece that ends a row takes the next
/// of `sizes`, from `*next` on, which moves past what it took. The entry points are the sizes of
/// every piece but the last, written to `entries`; returns how many, at most its size.
uint32_t SliceEntryPoints(uint32_t first, uint32_t ctus, uint32_t width,
                          std::span<const uint32_t> sizes, uint32_t* next,
                          std::span<uint32_t> entries);

}  // namespace vexo::hevc_entry
