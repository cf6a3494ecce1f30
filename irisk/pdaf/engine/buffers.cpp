// The second pass's five line buffers and the planes' extents.
#include <algorithm>
#include <cstring>

#include "irisk/pdaf/engine/cursors.h"
#include "irisk/pdaf/engine/line_buffers.h"
#include "irisk/pdaf/engine/pixel_engine.h"

namespace irisk::PDAF::PixelEngine {
namespace {

bool WindowEmpty(const GeometryAFE& g) { return g.x1 <= g.x0 || g.y1 <= g.y0; }

uint64_t AfeBytes(const GeometryAFE& g, Family family, uint32_t mode) {
  if (WindowEmpty(g) || mode > 4) {
    return 0;
  }
  // The plane is counted from its first line over its full height, not just the window, because
  // the cursors' start lines depend on `y0` and `height`. Outside mode 2 each cell row owns two
  // lines: 100 cells by 50 rows in mode 0 of the AFE-only family take 100 lines * 100 * 4 samples
  // * 2 bytes = 80000.
  const uint64_t lines = mode == 2 ? g.height : 2ull * g.height;
  return lines * g.width * AfeCellSamples(family, mode) * 2;
}

// The last byte that the FPC cursors reach: the window's last line start plus one row of cells.
uint64_t FpcBytes(const GeometryAFE& g, uint32_t mode) {
  if (WindowEmpty(g) || mode > 4) {
    return 0;
  }
  // The cursors hold strides in 16-bit samples, so an odd byte stride loses its last byte there
  // and must lose it here too.
  const uint64_t even = g.fpcStrideA & ~1u;
  const uint64_t odd = g.fpcStrideB & ~1u;
  const uint64_t rows = g.y1 - g.y0;
  const uint64_t cellBytes = (mode == 2 || mode == 4) ? 8 : 4;
  uint64_t lastLine;
  if (mode == 0 || mode == 2) {
    // These modes walk one line at a time, taking the even stride first. Three rows in mode 0 are
    // six lines and five steps: three even strides and two odd ones.
    const uint64_t steps = (mode == 0 ? 2 * rows : rows) - 1;
    lastLine = (steps + 1) / 2 * even + steps / 2 * odd;
  } else {
    // With two roles, the later line of a row lies one even stride below the first, and each
    // further row adds both strides.
    lastLine = even + (rows - 1) * (even + odd);
  }
  // `fpcOffset` already points at the window's first cell, as in the cursors, so `x0` counts only
  // towards the width.
  return g.fpcOffset + lastLine + (g.x1 - g.x0) * cellBytes;
}

}  // namespace

// Needs both line filters built first. Descriptors that get no buffer stay zero, which ScratchOf
// reads as an empty line.
void SetupBuffers(Context* context) {
  std::memset(context->lineBuffers, 0, sizeof context->lineBuffers);
  const LineFilter& rows = context->lineFilter[0];
  const LineFilter& columns = context->lineFilter[1];
  // Row and column bands run one after the other in the same five buffers, so each size is the
  // larger of the two directions' needs.
  uint32_t profile = ProfileBufferBytes(rows.lineLength);
  if (columns.lineLength != 0) {
    profile = std::max(profile, ProfileBufferBytes(columns.lineLength));
  }
  uint32_t work = WorkBufferBytes(rows);
  if (columns.upLength != 0) {
    work = std::max(work, WorkBufferBytes(columns));
  }
  // The first buffer starts on a 16-byte boundary of the firmware's memory.
  const auto address = reinterpret_cast<uintptr_t>(context->lineBufferArea);
  // An address that is already aligned gives 16, not 0, so the offset runs from 1 to 16;
  // ContextFitsEngine reserves those 16 bytes.
  uint32_t offset = 16 - static_cast<uint32_t>(address % 16);
  const auto place = [&](uint32_t index, uint32_t size) {
    context->lineBuffers[index] = LineBufferDescr{.offset = offset, .size = size, .capacity = size};
    offset += size;
  };
  if (profile != 0) {
    place(kProfileA, profile);
    place(kProfileB, profile);
    place(kSaturationCounts, profile);
  }
  if (work != 0) {
    place(kWorkA, work);
    place(kWorkB, work);
  }
}

// `count` follows from the input type alone, so a stream with an empty window keeps its slot and
// asks for 0 bytes.
PlaneExtents RequiredPlaneBytes(const Context& c) {
  PlaneExtents e{};
  const uint32_t mode = c.pattern;
  switch (c.inputType) {
    case kInputAfe:
      e.count = 1;
      e.bytes[0] = AfeBytes(c.afe[0], Family::kAfeOnly, mode);
      break;
    case kInputAfeDual:
      e.count = 2;
      e.bytes[0] = AfeBytes(c.afe[0], Family::kAfeOnly, mode);
      e.bytes[1] = AfeBytes(c.afe[1], Family::kAfeOnly, mode);
      break;
    case kInputFpcAfe:
      e.count = 2;
      e.bytes[0] = FpcBytes(c.afe[0], mode);
      e.bytes[1] = AfeBytes(c.afe[0], Family::kFpcAfe, mode);
      break;
    case kInputFpcAfeDual:
      e.count = 4;
      for (int k = 0; k < 2; ++k) {
        // Planes come in pairs per stream: FPC 0, AFE 0, FPC 1, AFE 1.
        e.bytes[2 * k] = FpcBytes(c.afe[k], mode);
        e.bytes[2 * k + 1] = AfeBytes(c.afe[k], Family::kFpcAfe, mode);
      }
      break;
    case kInputShiftMap:
      e.count = 1;
      if (c.mapY1 > c.mapY0 && c.mapX1 > c.mapX0) {
        // The last row needs only its samples up to `mapX1`: with `mapY1` 10, stride 128 and
        // `mapX1` 40 that is 9 * 128 + 80 = 1232 bytes.
        e.bytes[0] = uint64_t{c.mapY1 - 1u} * c.mapStride + 2ull * c.mapX1;
      }
      break;
    default:
      break;
  }
  return e;
}

}  // namespace irisk::PDAF::PixelEngine
