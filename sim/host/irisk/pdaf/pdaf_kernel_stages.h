// The stages of the host engine's pixel kernel, and the cursors that walk the planes. Shared by
// the kernel's files only.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

#include "sim/host/irisk/pdaf/pdaf_kernel.h"

namespace sim::pdaf::stages {

using namespace irisk::PDAF::PixelEngine;

inline constexpr int kBins = 14;
inline constexpr int kModes = 5;
/// Lines between the two sub-images' starts in the interleaved layouts (modes 1, 3 and 4).
inline constexpr uint32_t kLag[kModes] = {0, 2, 0, 3, 1};
/// Words of one focus-engine cell: two samples for the two-site layouts (modes 2 and 4); the
/// focus-engine planes that come with focus-pixel correction planes carry three words a sample.
inline constexpr uint32_t kCellWords[kModes] = {4, 4, 8, 4, 8};
inline constexpr uint32_t kFpcAfeCellWords[kModes] = {3, 3, 6, 3, 6};
/// Words of one site pair of a focus-pixel correction plane: {pixel, mean} a site.
inline constexpr uint32_t kFpcCellWords[kModes] = {2, 2, 4, 2, 4};

inline bool Interleaved(uint32_t mode) { return mode == 1 || mode == 3 || mode == 4; }
inline bool TwoSite(uint32_t mode) { return mode == 2 || mode == 4; }

/// One focus-engine plane, read a 16-bit word at a time; a word past its end reads as 0.
struct PlaneWords {
  const uint8_t* bytes = nullptr;
  size_t words = 0;

  uint16_t At(size_t index) const {
    if (index >= words) {
      return 0;
    }
    uint16_t w;
    std::memcpy(&w, bytes + 2 * index, sizeof w);
    return w;
  }
  /// The word at a byte offset, which need not be even.
  uint16_t AtByte(uint64_t offset) const {
    if (offset >= 2 * uint64_t{words} || 2 * uint64_t{words} - offset < 2) {
      return 0;
    }
    uint16_t w;
    std::memcpy(&w, bytes + offset, sizeof w);
    return w;
  }
};

/// Where one line role of one plane stands: its cells in a row, its line parity, the kind of its
/// first cell, the single-step rows left at the plane's edge, and its row's first word.
struct LineCursor {
  uint32_t count = 0;
  int32_t phase = -1;
  int32_t kind = -1;
  uint64_t slow_rows = 0;
  size_t at = 0;
  uint64_t fpc = 0;  // byte offset of the row's first site in the correction plane
};

struct StreamCursor {
  uint32_t mode = 0;
  bool with_fpc = false;    // the input types with focus-pixel correction planes
  uint32_t cell_words = 0;  // of the focus-engine plane
  uint64_t line_step = 0;   // words of one focus-engine plane line
  uint64_t fpc_even = 0;    // correction-plane bytes after a line with an even parity
  uint64_t fpc_odd = 0;
  PlaneWords plane;
  PlaneWords fpc_plane;
  LineCursor primary;
  LineCursor secondary;

  uint16_t Word(const LineCursor& line, uint32_t cell, uint32_t word) const {
    return plane.At(line.at + size_t{cell} * cell_words + word);
  }
  uint16_t Fpc(const LineCursor& line, uint32_t cell, uint32_t word) const {
    return fpc_plane.AtByte(line.fpc + 2 * (uint64_t{cell} * kFpcCellWords[mode] + word));
  }
};

using Streams = StreamCursor[2];

/// Both streams' cursors, set to the window's first row. The planes are those of the job: one
/// or two focus-engine planes, or a correction plane and a focus-engine plane per stream.
void InitCursors(const Context& c, std::span<const Plane> planes, Streams& streams);
/// Moves the upper line role on by one row of its sub-image.
void AdvancePrimary(StreamCursor& s);
/// Moves a lower line role (the stream's own, or a copy of it) on by one row.
void AdvanceSecondary(StreamCursor& s, LineCursor& l);

inline int32_t Diff(uint16_t w0) { return static_cast<int16_t>(w0) >> 3; }

/// A site's mean value, rebuilt from its pixel and its difference by its kind's parity.
inline uint16_t MeanOf(uint16_t pixel, uint16_t w0, int32_t kind) {
  const int32_t d = Diff(w0);
  return static_cast<uint16_t>((kind & 1) == 0 ? pixel + d : pixel - d);
}

inline uint32_t TruncateToUnsigned(float v) {
  if (!(v > 0)) {
    return 0;
  }
  return v >= 4294967296.0f ? UINT32_MAX : static_cast<uint32_t>(v);
}

/// First pass: adds every site of the chunk into its tile's sums.
void TileSums(Context& c, Streams& s);
/// Second pass: the band lines of both directions and their correlation records.
void BandStage(Context& c, std::span<const Plane> planes);
/// Screens the correlation records and fits one correlation peak per tile.
void CorrelateBands(Context& c);
/// Final phase: tile bins, focus map, kind totals, flare level, tile results and the blend.
void TileResults(Context& c);

}  // namespace sim::pdaf::stages
