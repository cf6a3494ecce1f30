#include "irisk/pdaf/engine/cursors.h"

namespace irisk::PDAF::PixelEngine {
namespace {

constexpr uint64_t kSampleBytes = 2;

LineCursor EmptyCursor() { return LineCursor{.count = 0, .phase = -1, .kind = -1}; }

// Whether a stream has cells to read that lie inside its plane as the geometry describes it.
bool StreamUsable(const GeometryAFE& g, Family family, const uint8_t* fpc, const uint8_t* afe) {
  if (g.x1 <= g.x0 || g.y1 <= g.y0 || g.x1 > g.width || g.y1 > g.height || afe == nullptr) {
    return false;
  }
  return family == Family::kAfeOnly || fpc != nullptr;
}

void InitStream(const Context& context, Family family, const GeometryAFE& g, const uint8_t* fpc,
                const uint8_t* afe, StreamCursor& s) {
  s = StreamCursor{.mode = context.pattern, .primary = EmptyCursor(), .secondary = EmptyCursor()};
  if (!StreamUsable(g, family, fpc, afe)) {
    return;
  }
  s.rows = g.y1 - g.y0;
  const uint32_t mode = s.mode;
  if (mode > 4) {
    return;
  }
  const uint32_t cols = g.x1 - g.x0;
  const bool twoRoles = mode == 1 || mode == 3 || mode == 4;
  // Mode 1 starts its primary role on an even line phase; modes 3 and 4 their secondary one.
  const bool primaryFirst = mode <= 2;
  s.primary.count = cols;
  s.primary.phase = primaryFirst ? 0 : 1;
  s.primary.kind = g.phaseUpper;
  if (twoRoles) {
    s.secondary.count = cols;
    s.secondary.phase = primaryFirst ? 1 : 0;
    s.secondary.kind = g.phaseLower;
  }

  if (family == Family::kFpcAfe) {
    s.fpcStrideEven = g.fpcStrideA / 2;
    s.fpcStrideOdd = g.fpcStrideB / 2;
    const uint8_t* first = fpc + g.fpcOffset;
    const uint8_t* second = first + s.fpcStrideEven * kSampleBytes;
    if (!twoRoles) {
      s.primary.fpc = first;
    } else if (mode == 1) {
      s.primary.fpc = first;
      s.secondary.fpc = second;
    } else {
      // Modes 3 and 4 lead with the secondary line; mode 4 steps like mode 3 (see pdaf_context.h).
      s.secondary.fpc = first;
      s.primary.fpc = second;
    }
  }

  const uint64_t cell = AfeCellSamples(family, mode);
  const uint64_t line = cell * g.width;
  s.afeLineStep = line;
  const uint8_t* column = afe + cell * g.x0 * kSampleBytes;
  if (mode == 0) {
    s.primary.afe = column + 2ull * g.y0 * line * kSampleBytes;
    return;
  }
  if (mode == 2) {
    s.primary.afe = column + uint64_t{g.y0} * line * kSampleBytes;
    return;
  }
  const uint64_t lag = InterleaveLag(mode);
  const uint64_t y0 = g.y0;
  const uint64_t below = g.height - 1 - y0;  // rows of the plane after the window's first one
  const uint64_t primaryLine = y0 < lag ? y0 : 2 * y0 - lag;
  s.primary.slowRows = y0 < lag ? lag - y0 : 0;
  const uint64_t secondaryLine = below < lag ? g.height + y0 : lag + 1 + 2 * y0;
  s.secondary.slowRows = below >= lag ? below - lag : 0;
  s.primary.afe = column + primaryLine * line * kSampleBytes;
  s.secondary.afe = column + secondaryLine * line * kSampleBytes;
}

}  // namespace

uint32_t AfeCellSamples(Family family, uint32_t mode) {
  const bool doubleCell = mode == 2 || mode == 4;
  if (family == Family::kFpcAfe) {
    return doubleCell ? 6 : 3;
  }
  return doubleCell ? 8 : 4;
}

uint32_t InterleaveLag(uint32_t mode) {
  switch (mode) {
    case 1:
      return 2;
    case 3:
      return 3;
    case 4:
      return 1;
    default:
      return 0;
  }
}

void InitCursors(const Context& context, Family family, const uint8_t* const fpc[2],
                 const uint8_t* const afe[2], StreamCursor cursors[2]) {
  for (int k = 0; k < 2; ++k) {
    InitStream(context, family, context.afe[k], family == Family::kFpcAfe ? fpc[k] : nullptr,
               afe[k], cursors[k]);
  }
}

void AdvanceRow(Family family, const StreamCursor& stream, Role role, LineCursor& cursor) {
  if (cursor.afe == nullptr) {
    return;  // an unused role: nothing of it is ever read
  }
  const uint64_t line = stream.afeLineStep * kSampleBytes;
  const bool movesFpc = family == Family::kFpcAfe && cursor.fpc != nullptr;
  switch (stream.mode) {
    case 0:
    case 2:
      if (role != Role::kPrimary) {
        return;
      }
      if (movesFpc) {
        const bool even = (cursor.phase & 1) == 0;
        cursor.fpc += (even ? stream.fpcStrideEven : stream.fpcStrideOdd) * kSampleBytes;
      }
      cursor.afe += line;
      cursor.phase += 1;
      if (stream.mode == 0) {
        cursor.kind ^= 1;
      }
      return;
    case 1:
    case 3:
    case 4: {
      if (movesFpc) {
        cursor.fpc += (stream.fpcStrideEven + stream.fpcStrideOdd) * kSampleBytes;
      }
      // The primary role steps single lines until it reaches its row pairs at the top edge; the
      // secondary one steps pairs until it runs out of them at the bottom edge.
      const bool slow = cursor.slowRows > 0;
      if (slow) {
        cursor.slowRows -= 1;
      }
      const bool primary = role == Role::kPrimary;
      cursor.afe += (primary == slow ? 1 : 2) * line;
      cursor.phase += 2;
      if (!primary && stream.mode != 4) {
        cursor.kind ^= 1;
      }
      return;
    }
    default:
      return;
  }
}

}  // namespace irisk::PDAF::PixelEngine
