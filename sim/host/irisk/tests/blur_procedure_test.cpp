// The host's blur-metric procedure on a small record made by hand: what it measures and writes,
// and the requests and records it refuses without writing a byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "irisk/abi/pdaf_context.h"
#include "sim/core/ram.h"
#include "sim/host/irisk/blur/blur_record.h"
#include "sim/host/irisk/blur_procedures.h"

namespace sim {
namespace {

using blur::Record;
using irisk::PDAF::PixelEngine::kContextBufferFlag;
using irisk::PDAF::PixelEngine::kPlaneBufferFlag;

constexpr uint32_t kSide = 64;  // of level 0; levels 1 and 2 are not measured and not there
constexpr uint8_t kGrey = 100;

class BlurProcedure : public ::testing::Test {
 protected:
  static constexpr uint64_t kBase = 0x4000'0000;

  /// Level 0: grey on the left, a white half on the right from column 41. Two 16 x 16 default
  /// tiles on row 8: the first flat, the second across the edge.
  BlurProcedure() {
    std::vector<uint8_t> plane(kSide * kSide, kGrey);
    for (uint32_t y = 0; y < kSide; ++y) {
      std::memset(&plane[y * kSide + 41], 255, kSide - 41);
    }
    ram_.CopyIn(plane_, plane);
    Record& r = record();
    r.version = blur::kVersion;
    r.version2 = blur::kVersion;
    r.result = -1;
    r.inputCount = blur::kLevels;
    r.inputs[0] = {0, {}, kSide, kSide, kSide * kSide, kSide};
    r.regions.used = 0;
    blur::Level& level = r.regions.level[0];
    level.enabled[0] = 1;
    level.tileWidth[0] = 16;
    level.tileHeight[0] = 16;
    level.across[0] = 2;
    level.down[0] = 1;
    level.edges[0].left[0] = 0;
    level.edges[0].left[1] = 32;
    level.edges[0].top[0] = 8;
    level.threshold[0] = 2.0f;
    message_.one = 1;
    message_.procedure = irisk::kCIspRpcBlurMetric;
    message_.bufferCount = 4;
    message_.buffers[0] = {static_cast<uint32_t>(record_), 0, blur::kRecordBytes,
                           kContextBufferFlag};
    message_.buffers[1] = {static_cast<uint32_t>(plane_), 0, kSide * kSide, kPlaneBufferFlag};
    message_.buffers[2] = {0, 0, 0, kPlaneBufferFlag};
    message_.buffers[3] = {0, 0, 0, kPlaneBufferFlag};
  }

  Record& record() { return ram_.At<Record>(record_); }
  std::vector<uint8_t> Bytes() {
    const std::span<uint8_t> bytes = ram_.Bytes(record_, sizeof(Record));
    return {bytes.begin(), bytes.end()};
  }
  uint32_t Serve() { return ServeBlurMetric(ram_, message_); }

  Ram ram_{kBase, 4 << 20};
  Allocator heap_{ram_};
  uint64_t record_ = heap_.Allocate(sizeof(Record));
  uint64_t plane_ = heap_.Allocate(kSide * kSide);
  irisk::sCIspRpc message_{};
};

// The flat tile has no edge (confidence 0, extent 1, no sharpness); the edge shows at both scales
// and as sharp; the regions are copied beside the results and the result word is 0.
TEST_F(BlurProcedure, ARecordIsMeasuredInPlace) {
  std::memset(record().tiles, 0x55, sizeof record().tiles);
  ASSERT_EQ(Serve(), irisk::kRemoteOk);
  const Record& r = record();
  EXPECT_EQ(r.result, blur::kResultDone);
  const blur::TileResult& flat = r.tiles[0];
  EXPECT_EQ(flat.sharpness1[0], 0.0f);
  EXPECT_EQ(flat.sharpness2[0], 0.0f);
  EXPECT_EQ(flat.confidence[0], 0.0f);
  EXPECT_EQ(flat.extent[0], 1.0f);
  const blur::TileResult& edge = r.tiles[1];
  EXPECT_GT(edge.sharpness1[0], 0.0f);
  EXPECT_GT(edge.sharpness2[0], 0.0f);
  EXPECT_GT(edge.confidence[0], 0.0f);
  // Every other result was cleared, and the copy is the regions as they were.
  EXPECT_EQ(r.tiles[1].sharpness1[1], 0.0f);
  EXPECT_EQ(r.tiles[2].sharpness1[0], 0.0f);
  EXPECT_EQ(std::memcmp(&r.copy, &r.regions, sizeof r.regions), 0);
  // The last tile's bytes, times 16, are in the working arrays.
  EXPECT_EQ(r.work.tile[0], kGrey);
  EXPECT_EQ(r.work.tile[15], 255);
  EXPECT_EQ(r.work.tile16[15], 255 * 16);
}

// Another version is marked in the result word, and nothing else is written.
TEST_F(BlurProcedure, AnotherVersionIsMarkedOnly) {
  record().version = 2;
  std::vector<uint8_t> before = Bytes();
  ASSERT_EQ(Serve(), irisk::kRemoteOk);
  EXPECT_EQ(record().result, blur::kResultWrongVersion);
  const int32_t refused = blur::kResultWrongVersion;
  std::memcpy(&before[offsetof(Record, result)], &refused, sizeof refused);
  EXPECT_EQ(Bytes(), before);
}

// A request or record that does not hold together is refused as a bad parameter, untouched.
TEST_F(BlurProcedure, WhatDoesNotHoldTogetherIsRefusedUntouched) {
  const struct {
    const char* name;
    std::function<void(irisk::sCIspRpc&, Record&)> spoil;
  } cases[] = {
      {"three buffers",
       []([[maybe_unused]] irisk::sCIspRpc& m, [[maybe_unused]] Record& r) { m.bufferCount = 3; }},
      {"the record marked as a plane",
       []([[maybe_unused]] irisk::sCIspRpc& m, [[maybe_unused]] Record& r) {
         m.buffers[0].word = kPlaneBufferFlag;
       }},
      {"a record a byte short", []([[maybe_unused]] irisk::sCIspRpc& m,
                                   [[maybe_unused]] Record& r) { --m.buffers[0].length; }},
      {"a level marked as a record",
       []([[maybe_unused]] irisk::sCIspRpc& m, [[maybe_unused]] Record& r) {
         m.buffers[2].word = kContextBufferFlag;
       }},
      {"the measured level missing", []([[maybe_unused]] irisk::sCIspRpc& m,
                                        [[maybe_unused]] Record& r) { m.buffers[1].address = 0; }},
      {"a plane shorter than its rows",
       []([[maybe_unused]] irisk::sCIspRpc& m, [[maybe_unused]] Record& r) {
         m.buffers[1].length = kSide * kSide - 1;
       }},
      {"level 3",
       []([[maybe_unused]] irisk::sCIspRpc& m, [[maybe_unused]] Record& r) { r.regions.used = 3; }},
      {"five inputs",
       []([[maybe_unused]] irisk::sCIspRpc& m, [[maybe_unused]] Record& r) { r.inputCount = 5; }},
      {"a 256 x 256 tile",
       []([[maybe_unused]] irisk::sCIspRpc& m, [[maybe_unused]] Record& r) {
         r.regions.level[0].tileWidth[0] = 256;
         r.regions.level[0].tileHeight[0] = 256;
       }},
      {"a tile of no number",
       []([[maybe_unused]] irisk::sCIspRpc& m, [[maybe_unused]] Record& r) {
         r.regions.level[0].tileWidth[0] = std::numeric_limits<double>::quiet_NaN();
       }},
      {"a tile past the right edge",
       []([[maybe_unused]] irisk::sCIspRpc& m, [[maybe_unused]] Record& r) {
         r.regions.level[0].edges[0].left[1] = 50;
       }},
      {"a tile above the top",
       []([[maybe_unused]] irisk::sCIspRpc& m, [[maybe_unused]] Record& r) {
         r.regions.level[0].edges[0].top[0] = -1;
       }},
      {"17 tiles across", []([[maybe_unused]] irisk::sCIspRpc& m,
                             [[maybe_unused]] Record& r) { r.regions.level[0].across[0] = 17; }},
      {"a stride narrower than the level",
       []([[maybe_unused]] irisk::sCIspRpc& m, [[maybe_unused]] Record& r) {
         r.inputs[0].stride = 32;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const irisk::sCIspRpc message = message_;
    const std::vector<uint8_t> kept = Bytes();
    c.spoil(message_, record());
    const std::vector<uint8_t> before = Bytes();
    EXPECT_EQ(Serve(), irisk::kRemoteParameter);
    EXPECT_EQ(Bytes(), before);
    message_ = message;
    ram_.CopyIn(record_, kept);
  }
  EXPECT_EQ(Serve(), irisk::kRemoteOk);  // and the record as it was is measured
}

}  // namespace
}  // namespace sim
