// The firmware's blur metric against the host's, written apart from it: on the same prepared
// record and pyramid both must leave the same 591,796 bytes, working arrays included.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "irisk/abi/back_channel.h"
#include "irisk/blur/blur_context.h"
#include "irisk/blur/tests/blur_context_rig.h"
#include "irisk/blur/tests/blur_scene.h"
#include "sim/host/irisk/blur/blur_metric.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::ContextFor;
using testing::Plane;
using testing::PyramidOf;
using testing::sFrameSetup;

std::span<uint8_t> Bytes(BlurM::Context& ctx) {
  return {reinterpret_cast<uint8_t*>(&ctx), sizeof ctx};
}

/// Where the first difference lies, by the record's parts; empty when there is none.
std::string FirstDifference(const BlurM::Context& a, const BlurM::Context& b) {
  const auto* x = reinterpret_cast<const uint8_t*>(&a);
  const auto* y = reinterpret_cast<const uint8_t*>(&b);
  for (size_t i = 0; i < sizeof a; ++i) {
    if (x[i] != y[i]) {
      const char* part = i < BlurM::kOutputOffset                    ? "header or regions"
                         : i < offsetof(BlurM::Context, regionsCopy) ? "tile results"
                         : i < offsetof(BlurM::Context, buffers)     ? "region copy"
                                                                     : "working arrays";
      return "byte " + std::to_string(i) + " (" + part + "): " + std::to_string(x[i]) + " and " +
             std::to_string(y[i]);
    }
  }
  return {};
}

/// Blocks of 2 x 2 pixels, each at random black or white: the strongest level-2 edges that bytes
/// can carry, whose squared sums pass 2^24, where a single-precision root can round up past the
/// integer part.
Plane Blocks(uint32_t width, uint32_t height, uint32_t seed) {
  Plane p{width, height, std::vector<uint8_t>(size_t{width} * height)};
  std::mt19937 random(seed);
  for (uint32_t y = 0; y < height; y += 2) {
    for (uint32_t x = 0; x < width; x += 2) {
      const uint8_t v = (random() & 1) != 0 ? 255 : 0;
      for (uint32_t i = 0; i < 4; ++i) {
        if (x + i % 2 < width && y + i / 2 < height) {
          p.at(x + i % 2, y + i / 2) = v;
        }
      }
    }
  }
  return p;
}

struct Judged {
  std::unique_ptr<BlurM::Context> firmware;
  std::unique_ptr<BlurM::Context> host;
  uint32_t status;
};

/// Prepares one record over the pyramid, with the same leftovers of an earlier frame in its
/// working arrays, and measures one copy here and the other with the host's metric.
Judged Judge(const sFrameSetup& setup, const testing::Pyramid& pyramid, uint32_t seed = 1) {
  Judged j{ContextFor(setup), std::make_unique<BlurM::Context>(), 0};
  BlurM::Prepare(j.firmware.get());
  std::mt19937 random(seed);
  for (uint8_t& byte :
       std::span(reinterpret_cast<uint8_t*>(&j.firmware->buffers), sizeof j.firmware->buffers)) {
    byte = static_cast<uint8_t>(random());
  }
  std::memcpy(static_cast<void*>(j.host.get()), j.firmware.get(), sizeof(BlurM::Context));
  const unsigned char* levels[BlurM::kInputs];
  std::array<sim::blur::Plane, BlurM::kInputs> planes;
  for (uint32_t k = 0; k < BlurM::kInputs; ++k) {
    levels[k] = pyramid.Pointers(k);
    planes[k] = pyramid.level[k].bytes;
  }
  BlurM::Process(j.firmware.get(), levels);
  j.status = sim::blur::Measure(Bytes(*j.host), planes);
  return j;
}

int MeasuredTiles(const BlurM::Context& ctx) {
  int measured = 0;
  for (const sBlurMTileResult& t : ctx.tiles) {
    for (uint32_t s = 0; s < kBlurMRegions; ++s) {
      measured += t.sharpnessL1[s] > 0.0f || t.sharpnessL2[s] > 0.0f ? 1 : 0;
    }
  }
  return measured;
}

// Both sides leave the same bytes, for every level, channel, region kind and amount of blur.
TEST(BlurMHost, TheHostLeavesTheRecordAsTheFirmwareDoes) {
  vrm::CNativeRig rig;
  const Plane textured = testing::TexturedScene(960, 540, 3);
  struct Case {
    const char* name;
    sFrameSetup setup;
    Plane level0;
  };
  const Case cases[] = {
      {"level 0, default only, sharp",
       {.width = 1920, .height = 1080, .channel = 2, .lux = 500},
       textured},
      {"level 0, face and touch, blurred",
       {.width = 1920,
        .height = 1080,
        .channel = 0,
        .lux = 200,
        .isFace = 1,
        .isTouch = 1,
        .window0 = {300, 300, 250, 300},
        .window15 = {600, 600, 100, 100}},
       testing::GaussianBlur(textured, 2.0)},
      {"level 0, channel 1 dark, face",
       {.width = 1920, .height = 1080, .channel = 1, .lux = 20, .isFace = 1},
       testing::GaussianBlur(textured, 0.7)},
      {"level 1, touch grid",
       {.width = 3264,
        .height = 1836,
        .channel = 4,
        .lux = 900,
        .isTouch = 1,
        .window0 = {100, 150, 50, 50},
        .window15 = {700, 650, 50, 50}},
       testing::TexturedScene(1632, 918, 8)},
      {"level 2, face",
       {.width = 4032, .height = 3024, .lux = 60, .isFace = 1},
       testing::TexturedScene(2016, 1512, 9)},
      {"black and white blocks, small face",
       {.width = 1920,
        .height = 1080,
        .channel = 2,
        .lux = 300,
        .isFace = 1,
        .window0 = {500, 500, 10, 10}},
       Blocks(960, 540, 6)},
      {"flat",
       {.width = 1920, .height = 1080, .channel = 2},
       Plane{960, 540, std::vector<uint8_t>(960 * 540, 90)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Judged j = Judge(c.setup, PyramidOf(c.level0));
    EXPECT_EQ(j.status, kRemoteOk);
    EXPECT_EQ(j.firmware->result, BlurM::kResultDone);
    EXPECT_EQ(FirstDifference(*j.firmware, *j.host), "");
    if (std::string(c.name) != "flat") {
      EXPECT_GT(MeasuredTiles(*j.host), 10);
    }
  }
}

// A record of another version: both mark it refused and measure nothing.
TEST(BlurMHost, AnotherVersionIsMarkedAsTheFirmwareMarksIt) {
  vrm::CNativeRig rig;
  const testing::Pyramid pyramid = PyramidOf(testing::TexturedScene(240, 135, 4));
  auto ctx = ContextFor({.width = 480, .height = 270});
  BlurM::Prepare(ctx.get());
  ctx->version = 2;
  auto host = std::make_unique<BlurM::Context>();
  std::memcpy(static_cast<void*>(host.get()), ctx.get(), sizeof *ctx);
  const unsigned char* levels[] = {pyramid.Pointers(0), pyramid.Pointers(1), pyramid.Pointers(2)};
  BlurM::Process(ctx.get(), levels);
  const std::array<sim::blur::Plane, 3> planes = {pyramid.level[0].bytes, pyramid.level[1].bytes,
                                                  pyramid.level[2].bytes};
  EXPECT_EQ(sim::blur::Measure(Bytes(*host), planes), kRemoteOk);
  EXPECT_EQ(host->result, BlurM::kResultRefused);
  EXPECT_EQ(FirstDifference(*ctx, *host), "");
}

}  // namespace
}  // namespace irisk
