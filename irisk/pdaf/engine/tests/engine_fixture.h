// Builds contexts and planes for the engine's tests by the plane layouts alone: where each cell
// row of a stream lies on the plane's lines, and which words a cell holds.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "irisk/abi/pdaf_context.h"

namespace irisk::PDAF::PixelEngine::testing {

inline std::unique_ptr<Context> ClearedContext() {
  auto context = std::make_unique<Context>();
  std::memset(context.get(), 0, sizeof(Context));
  context->version = kContextVersion;
  return context;
}

/// The plane line that holds cell row `r` of a role, from the layout: primary row r on line r
/// while r <= D, then 2r - D; secondary row r on 2r + D + 1 while that is below height + r, then
/// height + r.
inline uint32_t PrimaryLine(uint32_t r, uint32_t lag) { return r <= lag ? r : 2 * r - lag; }
inline uint32_t SecondaryLine(uint32_t r, uint32_t lag, uint32_t height) {
  return 2 * r + lag + 1 < height + r ? 2 * r + lag + 1 : height + r;
}

/// The windows of the random-plane comparisons: stream 0 columns 2-12 of a 13-cell plane, stream
/// 1 (when `dual`) columns 0-6 of an 11-cell one, rows 1-18 of both.
inline void SetRandomPlaneWindows(Context& c, bool dual) {
  c.afe[0] = GeometryAFE{.width = 13,
                         .height = 20,
                         .x0 = 2,
                         .y0 = 1,
                         .x1 = 13,
                         .y1 = 19,
                         .phaseUpper = 1,
                         .phaseLower = 2,
                         .fpcOffset = 6,
                         .fpcStrideA = 104,
                         .fpcStrideB = 104};
  if (dual) {
    c.afe[1] = GeometryAFE{.width = 11,
                           .height = 20,
                           .x0 = 0,
                           .y0 = 1,
                           .x1 = 7,
                           .y1 = 19,
                           .phaseUpper = 0,
                           .phaseLower = 1,
                           .fpcStrideA = 88,
                           .fpcStrideB = 88};
  }
  c.cropWidth = dual ? 18 : 11;
  c.cropHeight = 18;
}

/// A plane of `lines` lines of `width` cells of `words` 16-bit words.
struct Plane {
  uint32_t width;
  uint32_t words;
  std::vector<uint16_t> data;

  Plane(uint32_t width, uint32_t lines, uint32_t words)
      : width(width), words(words), data(size_t{width} * lines * words) {}
  uint16_t* Cell(uint32_t line, uint32_t x) { return &data[(size_t{line} * width + x) * words]; }
  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(data.data()); }
};

/// AFE words of one valid cell that goes to a bin.
inline uint16_t DiffWord(int32_t diff, uint16_t flags = 0) {
  return static_cast<uint16_t>((diff << 3) | flags);
}
inline uint16_t GradWord(int32_t grad, uint16_t gradClass) {
  return static_cast<uint16_t>((grad << 3) | gradClass);
}
inline uint16_t WeightWord(uint16_t confidence, uint16_t countM1) {
  return static_cast<uint16_t>((confidence << 4) | countM1);
}

}  // namespace irisk::PDAF::PixelEngine::testing
