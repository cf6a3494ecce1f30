// The host's view of irisk's blur-metric record: 591,796 bytes in memory shared with the firmware,
// holding a frame's description, its pyramid inputs, the focus regions and tile grids of three
// pyramid levels, the tile results, a copy of the regions beside them, and every working array
// of the computation. The layout is a fixed format, little-endian and without pointers; it is
// written out here from that format, apart from the firmware's own declaration, so that a
// disagreement in either shows up as a difference in bytes.
//
// Packed to 4: the copy of the regions starts at 5708 and the record ends at 591,796, neither a
// multiple of 8. Fields of the copy are only ever read or written by value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/layout.h"

namespace sim::blur {

inline constexpr uint32_t kVersion = 1;
inline constexpr uint32_t kLevels = 3;
inline constexpr uint32_t kSlots = 4;  // "DEFAULT", "FD", "TTF", and one never enabled
inline constexpr uint32_t kTiles = 16;
inline constexpr uint32_t kRecordBytes = 591796;
/// The tile results and the copy of the regions: what the firmware posts to its focus filter.
inline constexpr uint32_t kOutputOffset = 4684;
inline constexpr uint32_t kOutputBytes = 5472;
/// The most values a level-1 working array holds.
inline constexpr uint32_t kLevel1Capacity = 16384;
inline constexpr uint32_t kLevel2Capacity = 4096;

inline constexpr int32_t kResultDone = 0;
inline constexpr int32_t kResultWrongVersion = 1;

#pragma pack(push, 4)

struct Level {
  double x0[kSlots];
  double y0[kSlots];
  double x1[kSlots];
  double y1[kSlots];
  double width[kSlots];
  double height[kSlots];
  double subWidth[kSlots];
  double subHeight[kSlots];
  double mostAcross[kSlots];
  double mostDown[kSlots];
  int32_t across[kSlots];  // tiles in a row
  int32_t down[kSlots];    // rows of tiles
  double tileWidth[kSlots];
  double tileHeight[kSlots];
  struct {
    double left[kTiles];
    double top[kTiles];
  } edges[kSlots];
  int32_t enabled[kSlots];
  float threshold[kSlots];
};

/// The level descriptions and the frame fields that follow them; the record holds it twice.
struct Regions {
  Level level[kLevels];
  uint8_t used;  // the level that is measured
  uint8_t pad0[3];
  float slope;
  float intercept;
  uint16_t channel;
  uint16_t pad1;
  uint32_t frame;
  uint32_t lens;  // position and pending flag
  uint16_t lux;
  uint16_t flags[3];  // default, face, touch grid
};

struct Input {
  uint8_t level;
  uint8_t pad[3];
  uint32_t width;
  uint32_t height;
  uint32_t length;
  uint32_t stride;
};

struct TileResult {
  float sharpness1[kSlots];
  float sharpness2[kSlots];
  float confidence[kSlots];
  float extent[kSlots];
};

/// The working arrays, at fixed places so that both sides leave the same bytes behind.
struct Work {
  uint8_t unused[32768];
  int16_t deviations[kLevel1Capacity];
  int16_t window[4];
  int16_t lo[kLevel1Capacity];
  int16_t hi[kLevel1Capacity];
  uint8_t tile[65536];
  int16_t tile16[65536];
  int16_t a1[kLevel1Capacity];
  int16_t h1[kLevel1Capacity];
  int16_t v1[kLevel1Capacity];
  int16_t d1[kLevel1Capacity];
  int16_t edges1[kLevel1Capacity];
  int16_t kept1[kLevel1Capacity];
  int16_t pooled[kLevel2Capacity];
  int16_t a2[kLevel2Capacity];
  int16_t h2[kLevel2Capacity];
  int16_t v2[kLevel2Capacity];
  int16_t d2[kLevel2Capacity];
  int16_t edges2[kLevel2Capacity];
  int16_t kept2[kLevel2Capacity];
};

struct Record {
  uint32_t version;
  uint32_t version2;
  int32_t result;
  uint16_t channel;
  uint16_t pad0;
  uint32_t frame;
  uint32_t lens;
  uint16_t lux;
  uint16_t windows[4][16];  // left, top, width, height
  uint16_t flags[3];
  Regions regions;
  uint8_t logFlags;
  uint8_t pad1[3];
  uint32_t inputCount;
  Input inputs[kLevels];
  uint32_t frameWidth;
  uint32_t frameHeight;
  TileResult tiles[kTiles];
  Regions copy;
  Work work;
};

#pragma pack(pop)

ASSERT_OFFSET(Level, across, 320);
ASSERT_OFFSET(Level, tileWidth, 352);
ASSERT_OFFSET(Level, edges, 416);
ASSERT_OFFSET(Level, enabled, 1440);
ASSERT_OFFSET(Level, threshold, 1456);
ASSERT_SIZE(Level, 1472);
ASSERT_OFFSET(Regions, used, 4416);
ASSERT_OFFSET(Regions, flags, 4442);
ASSERT_SIZE(Regions, 4448);
ASSERT_SIZE(Input, 20);
ASSERT_SIZE(TileResult, 64);
ASSERT_OFFSET(Record, result, 8);
ASSERT_OFFSET(Record, windows, 26);
ASSERT_OFFSET(Record, flags, 154);
ASSERT_OFFSET(Record, regions, 160);
ASSERT_OFFSET(Record, logFlags, 4608);
ASSERT_OFFSET(Record, inputCount, 4612);
ASSERT_OFFSET(Record, inputs, 4616);
ASSERT_OFFSET(Record, frameWidth, 4676);
ASSERT_OFFSET(Record, tiles, kOutputOffset);
ASSERT_OFFSET(Record, copy, 5708);
ASSERT_OFFSET(Record, work, 10156);
ASSERT_OFFSET(Record, work.deviations, 42924);
ASSERT_OFFSET(Record, work.window, 75692);
ASSERT_OFFSET(Record, work.lo, 75700);
ASSERT_OFFSET(Record, work.hi, 108468);
ASSERT_OFFSET(Record, work.tile, 141236);
ASSERT_OFFSET(Record, work.tile16, 206772);
ASSERT_OFFSET(Record, work.a1, 337844);
ASSERT_OFFSET(Record, work.kept1, 501684);
ASSERT_OFFSET(Record, work.pooled, 534452);
ASSERT_OFFSET(Record, work.a2, 542644);
ASSERT_OFFSET(Record, work.kept2, 583604);
ASSERT_SIZE(Record, kRecordBytes);
static_assert(offsetof(Record, work) - kOutputOffset == kOutputBytes);

}  // namespace sim::blur
