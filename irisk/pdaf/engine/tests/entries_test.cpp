#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "irisk/pdaf/engine/pixel_engine.h"
#include "irisk/pdaf/engine/tests/engine_fixture.h"

namespace irisk::PDAF::PixelEngine {
namespace {

using testing::ClearedContext;

bool OutputClearBut(const Context& c, uint32_t lens) {
  Output expected;
  std::memset(&expected, 0, sizeof expected);
  expected.lensPosition = lens;
  return std::memcmp(&c.output, &expected, sizeof expected) == 0;
}

// An entry that does not take the context's input type clears the previous results and runs
// nothing.
TEST(Entries, MismatchedInputTypesOnlyClearTheOutput) {
  uint16_t plane[64] = {};
  const auto* p = reinterpret_cast<const uint8_t*>(plane);
  for (const uint32_t type : {0x1u, 0x2u, 0x4u, 0x7u}) {
    auto context = ClearedContext();
    context->inputType = type;
    context->lensPosition = 77;
    std::memset(&context->output, 0xA5, sizeof context->output);
    context->output.flare.count = 0;
    Process_x2(p, p, context.get());
    EXPECT_TRUE(OutputClearBut(*context, 77)) << type;
  }
  for (const uint32_t type : {0x0u, 0x2u, 0x3u, 0x4u}) {
    auto context = ClearedContext();
    context->inputType = type;
    context->lensPosition = 5;
    std::memset(&context->output, 0x5A, sizeof context->output);
    context->output.flare.count = 0;
    Process_x4(p, p, p, p, context.get());
    EXPECT_TRUE(OutputClearBut(*context, 5)) << type;
  }
  auto map = ClearedContext();
  map->inputType = kInputShiftMap;
  map->tilesX = map->tilesY = 1;
  map->miniMapValid = 1;
  map->miniMapWidth = map->miniMapHeight = map->miniMapStride = 1;
  map->miniMapTileWidth = map->miniMapTileHeight = 256;
  map->miniMap[0] = 200;
  map->miniMapHigh = 255;
  Process_x1(p, map.get());  // shiftMapEnable 0: not even the mini-map step
  EXPECT_TRUE(OutputClearBut(*map, 0));
}

// The channel's gain errors of the region's other tiles survive the clearing, at most 128.
TEST(Entries, FlareValuesPutInBeforeTheJobAreKept) {
  auto context = ClearedContext();
  context->inputType = kInputAfe;
  context->output.flare.count = 3;
  context->output.flare.values[0] = 0.25f;
  context->output.flare.values[2] = 0.5f;
  context->output.flare.level = 3;
  context->output.results[0].focusEngine.status = 0x20;
  uint16_t plane[8] = {};
  Process_x1(reinterpret_cast<const uint8_t*>(plane), context.get());
  EXPECT_EQ(context->output.flare.count, 3);
  EXPECT_EQ(context->output.flare.values[0], 0.25f);
  EXPECT_EQ(context->output.flare.values[2], 0.5f);
  EXPECT_EQ(context->output.flare.level, 0);
  EXPECT_EQ(context->output.results[0].focusEngine.status, 0);

  context->output.flare.count = 60000;  // not from the channel; never read past the array
  Process_x1(reinterpret_cast<const uint8_t*>(plane), context.get());
  EXPECT_EQ(context->output.flare.count, kMaxFlareValues);
}

// The kernel's reads stay within the extents that the task layer checks the planes against: a
// plane allocated to exactly that size, with nothing after it, is read without a fault.
TEST(Entries, PlanesOfTheRequiredSizeAreEnough) {
  for (const uint32_t type : {0x0u, 0x1u, 0x2u, 0x3u}) {
    for (uint32_t mode = 0; mode <= 4; ++mode) {
      auto context = ClearedContext();
      context->inputType = type;
      context->pattern = mode;
      context->useNeon = mode % 2;
      for (auto& g : context->afe) {
        g = GeometryAFE{.width = 10,
                        .height = 9,
                        .x0 = 3,
                        .y0 = 2,
                        .x1 = 10,
                        .y1 = 9,
                        .phaseUpper = 0,
                        .phaseLower = 1,
                        .fpcOffset = 100,
                        .fpcStrideA = 44,
                        .fpcStrideB = 46};
      }
      const bool dual = type == kInputFpcAfeDual || type == kInputAfeDual;
      context->cropWidth = dual ? 14 : 7;
      context->cropHeight = 7;
      context->tileWidth = context->tileHeight = 7;
      context->tilesX = dual ? 2 : 1;
      context->tilesY = 1;
      const PlaneExtents extents = RequiredPlaneBytes(*context);
      std::vector<std::vector<uint8_t>> planes;
      for (uint32_t i = 0; i < extents.count; ++i) {
        ASSERT_GT(extents.bytes[i], 0u);
        planes.emplace_back(extents.bytes[i], 0x11);
      }
      const auto at = [&](uint32_t i) { return planes[i].data(); };
      if (type == kInputAfe) {
        Process_x1(at(0), context.get());
      } else if (type == kInputFpcAfeDual) {
        Process_x4(at(0), at(1), at(2), at(3), context.get());
      } else {
        Process_x2(at(0), at(1), context.get());
      }
      EXPECT_EQ(context->tileStats[0].count, 7u * 7 * (mode == 2 ? 1 : 2)) << type << "/" << mode;
    }
  }
}

TEST(Entries, LineBuffersAreSizedFromTheLineFilters) {
  auto context = ClearedContext();
  SetupBuffers(context.get());
  for (const auto& d : context->lineBuffers) {
    EXPECT_EQ(d.size, 0u);
    EXPECT_EQ(d.offset, 0u);
  }
  context->lineFilter[0].lineLength = 40;
  context->lineFilter[0].upsample = 4;
  context->lineFilter[0].upLength = 157;
  context->lineFilter[1].upLength = 1;  // a direction that is not used keeps upLength 1
  SetupBuffers(context.get());
  const uint32_t a = (311 * 2) & ~15u;             // 608
  const uint32_t b = (157 + 16 + 263) * 2 & ~15u;  // 864
  const uint32_t first = context->lineBuffers[0].offset;
  EXPECT_GE(first, 1u);
  EXPECT_LE(first, 16u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(context->lineBufferArea + first) % 16, 0u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(context->lineBuffers[i].size, a);
    EXPECT_EQ(context->lineBuffers[i].capacity, a);
    EXPECT_EQ(context->lineBuffers[i].offset, first + i * a);
  }
  for (uint32_t i = 3; i < 5; ++i) {
    EXPECT_EQ(context->lineBuffers[i].size, b);
    EXPECT_EQ(context->lineBuffers[i].offset, first + 3 * a + (i - 3) * b);
  }
}

struct MiniMapCase {
  uint8_t black, white, cell;
  uint8_t brightness;
};

// A 4 x 4 mini-map of one value, one tile over all of it.
TEST(MiniMap, BrightnessMapsFromBlackToWhite) {
  const MiniMapCase cases[] = {{16, 235, 16, 0},  {16, 235, 235, 255}, {16, 235, 125, 127},
                               {16, 235, 5, 0},   {0, 0, 1, 255},      {0, 0, 0, 0},
                               {10, 20, 200, 255}};
  for (const auto& c : cases) {
    auto context = ClearedContext();
    context->tilesX = context->tilesY = 1;
    context->miniMapValid = 1;
    context->miniMapWidth = context->miniMapHeight = context->miniMapStride = 4;
    context->miniMapTileWidth = context->miniMapTileHeight = 4 * 256;
    context->miniMapLow = c.black;
    context->miniMapHigh = c.white;
    std::memset(context->miniMap, c.cell, 16);
    ProjectMiniMap(context.get());
    EXPECT_EQ(context->output.results[0].weight, c.brightness) << int(c.cell);
  }
}

// Tile edges widen outward to whole cells: a tile from 2.5 to 4.25 covers cells 2, 3 and 4; a tile
// right of the map gets the mapping of an average of 0.
TEST(MiniMap, TilesCoverTheCellsUnderThem) {
  auto context = ClearedContext();
  context->tilesX = 2;
  context->tilesY = 1;
  context->miniMapValid = 1;
  context->miniMapWidth = 6;
  context->miniMapHeight = 1;
  context->miniMapStride = 8;
  context->miniMapTileX = 640;      // 2.5 cells
  context->miniMapTileWidth = 448;  // 1.75 cells: the second tile starts at 4.25
  context->miniMapTileHeight = 256;
  context->miniMapHigh = 255;
  const uint8_t row[8] = {0, 0, 30, 60, 90, 250, 99, 99};
  std::memcpy(context->miniMap, row, 8);
  ProjectMiniMap(context.get());
  EXPECT_EQ(context->output.results[0].weight, (30 + 60 + 90) / 3);  // 65536/255 = 257
  EXPECT_EQ(context->output.results[1].weight, (90 + 250) / 2);      // cells 4, 5, cut at 6

  context->miniMapTileX = 7 * 256;
  context->miniMapLow = 0;
  ProjectMiniMap(context.get());
  EXPECT_EQ(context->output.results[0].weight, 0);

  // A map wider than its rows would read past the copied cells: no brightness at all.
  context->output.results[0].weight = 9;
  context->miniMapWidth = 9;
  ProjectMiniMap(context.get());
  EXPECT_EQ(context->output.results[0].weight, 9);
}

}  // namespace
}  // namespace irisk::PDAF::PixelEngine
