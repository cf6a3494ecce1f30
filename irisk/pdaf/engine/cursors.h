// Cursors over the input planes of one job. The kernel never indexes a plane by row and column: it
// walks it with one cursor per line role (primary, secondary) of each input stream, which knows how
// the sensor's focus-pixel pattern lays its rows out on the plane's lines.
//
// Pattern modes 1, 3 and 4 interleave two sub-images of `height` rows on 2 x `height` lines with a
// lag D of 2, 3 and 1: primary row r lies on line r while r <= D and on 2r - D after that;
// secondary row r lies on line 2r + D + 1 while that is below `height` + r, and on `height` + r
// from there on. Mode 0 has two consecutive lines per cell row, mode 2 one line of double cells.
#pragma once

#include <cstdint>

#include "irisk/abi/pdaf_context.h"

namespace irisk::PDAF::PixelEngine {

/// Which planes feed the kernel: both families read flags and gradients from the focus-engine
/// (AFE) plane; the FPC+AFE family takes the pixel values from the focus-pixel (FPC) plane.
enum class Family : uint8_t { kFpcAfe, kAfeOnly };

/// The cursor of one line role of one stream. Not in use: `count` 0, `phase` and `kind` -1.
struct LineCursor {
  uint32_t count;      // cells of this stream in one row (the window width)
  int32_t phase;       // line-parity counter
  int32_t kind;        // pattern kind 0-3 of the row's first cell
  uint64_t slowRows;   // rows still to advance at the role's exceptional step
  const uint8_t* fpc;  // the row's first FPC sample; null without an FPC position
  const uint8_t* afe;  // the row's first AFE cell
};

struct StreamCursor {
  uint32_t mode;           // pattern mode
  uint32_t rows;           // y1 - y0
  uint64_t fpcStrideEven;  // in 16-bit samples
  uint64_t fpcStrideOdd;
  uint64_t afeLineStep;  // 16-bit samples per AFE line
  LineCursor primary;
  LineCursor secondary;
};

enum class Role : uint8_t { kPrimary, kSecondary };

/// 16-bit samples per AFE cell of a family and mode.
uint32_t AfeCellSamples(Family family, uint32_t mode);

/// Lag D of an interleaved mode (1, 3, 4), 0 for the others.
uint32_t InterleaveLag(uint32_t mode);

/// Sets up both streams' cursors at their windows' first rows. A stream whose window is empty,
/// reaches past its plane's own size, or has no plane keeps empty cursors. `fpc` is ignored for
/// the AFE-only family.
void InitCursors(const Context& context, Family family, const uint8_t* const fpc[2],
                 const uint8_t* const afe[2], StreamCursor cursors[2]);

/// The same for the AFE-only input types.
inline void InitAfeCursors(const Context& context, const uint8_t* const afe[2],
                           StreamCursor cursors[2]) {
  const uint8_t* const noFpc[2] = {nullptr, nullptr};
  InitCursors(context, Family::kAfeOnly, noFpc, afe, cursors);
}

/// Moves one role's cursor to its next cell row.
void AdvanceRow(Family family, const StreamCursor& stream, Role role, LineCursor& cursor);

}  // namespace irisk::PDAF::PixelEngine
