// The tracker's C interface: the parameters and views it gives for the built-in configuration,
// the order its calls must come in, its refusals, the state regions and the model information.

#include "irisk/scene/tracker/trk_interface.h"

#include <gtest/gtest.h>

#include <vector>

#include "irisk/scene/tracker/tests/trk_bench.h"

namespace irisk {
namespace {

using test::Detection;
using test::TrackerBench;

// Drives the tracker through its C entry points, and in places through the node behind them, and
// checks sizes, status codes and the state record. The bench creates and starts a tracker for each
// test; a frame then asks for the schedule, pre-processes, fills the score maps and
// post-processes, and pre- and post-processing must alternate. Tests that need a refusal change
// the shared state, control or buffer pointers between those calls, and put the value back where a
// later step must succeed.
TEST(TrkInterface, ParametersAndViewsOfTheBuiltInConfiguration) {
  TrackerBench bench;
  const AcTrkParams& p = bench.params();
  EXPECT_EQ(p.maxResultCount, 10u);
  EXPECT_EQ(p.maxTrackCount, 10u);
  EXPECT_EQ(p.instanceBytes, 512u * 10 * 128);  // 128 x 4 bytes a row
  EXPECT_EQ(p.exemplarBytes, 256u * 10 * 64);
  EXPECT_EQ(p.scoreMapBytes, 10u * 17 * 64);  // 17 half floats a row, padded to 64 bytes
  EXPECT_EQ(p.kernelBytes, 128u * 10 * 128);
  EXPECT_EQ(p.scoreMapWidth, 17u);
  EXPECT_EQ(p.kernelDataType, 7u);
  EXPECT_FLOAT_EQ(p.crossClassOverlapThreshold, 0.8f);
  EXPECT_STREQ(p.instanceInputName, "instance_image/q");
  EXPECT_STREQ(p.procedureNames1[9], "procedure_10");
  EXPECT_STREQ(p.procedureNames2[0], "procedure_1");

  AcTrkNetBuffers views{};
  ASSERT_EQ(bench.node().setUpNetBuffers(bench.pointers(), p, views), 0);
  const BmBuffer& map = views.scoreMaps[3];
  EXPECT_EQ(map.data, bench.pointers().scoreMaps.base + 3 * 17 * 64);
  EXPECT_EQ(map.rows, 17u);
  EXPECT_EQ(map.width, 17u);
  // Width counts cells and stride counts bytes: 17 half floats take 34 bytes, and the rest of the
  // 64 is padding. Code that walks the map must step rows by the stride.
  EXPECT_EQ(map.stride, 64u);
  const BmBuffer& kernel = views.kernels[9];
  EXPECT_EQ(kernel.rows, 128u);
  EXPECT_EQ(kernel.stride, 128u);
  // Slot 9 starts at 9 * 128 * 128 = 147456 and takes 16384 bytes, which ends at 163840, exactly
  // the kernel size. One more row in a slot would run past the buffer.
  EXPECT_EQ(kernel.data + kernel.rows * kernel.stride,
            bench.pointers().kernels.base + p.kernelBytes);  // the last slot ends the buffer
  // In bytes, not pixels: 128 pixels of 4 bytes each.
  EXPECT_EQ(views.instanceImages[1].width, 512u);
  EXPECT_EQ(views.instanceImages[1].dataType, kBmUint8);
}

TEST(TrkInterface, CallsOutOfOrderOrOnABadRecordAreRefused) {
  TrackerBench bench;
  AcTrkNodeState& state = bench.state();
  ASSERT_EQ(bench.PreProcess(), 0);
  EXPECT_EQ(bench.PreProcess(), kAcTrkBadState);  // twice without a post-processing
  ASSERT_EQ(bench.PostProcess(), 0);
  EXPECT_EQ(bench.PostProcess(), kAcTrkBadArgument);  // post-processing must follow a pre

  // A wrong version is refused by each of these four calls, before the order of pre- and
  // post-processing matters: the last post-processing gives kAcTrkBadState here, where the one
  // above gave kAcTrkBadArgument.
  state.version = 0;
  AcTrkDetScheduleInfo schedule{};
  EXPECT_EQ(AcTrkStart(bench.handle(), &state), kAcTrkBadState);
  EXPECT_EQ(AcTrkGetDetScheduleInfo(bench.handle(), &state, &schedule), kAcTrkBadState);
  EXPECT_EQ(bench.PreProcess(), kAcTrkBadState);
  EXPECT_EQ(bench.PostProcess(), kAcTrkBadState);
  state.version = 1;

  EXPECT_EQ(AcTrkStart(nullptr, &state), kAcTrkBadArgument);
  EXPECT_EQ(AcTrkStart(bench.handle(), nullptr), kAcTrkBadArgument);
  EXPECT_EQ(AcTrkStop(nullptr, &state), kAcTrkBadArgument);
  EXPECT_EQ(AcTrkDestroy(nullptr), kAcTrkBadArgument);
  EXPECT_EQ(AcTrkDetUseLowThresholds(nullptr, 1), kAcTrkBadArgument);
  AcTrkHandle* none = nullptr;
  const uint8_t off = 0;
  EXPECT_EQ(AcTrkCreate(&none, &off, nullptr), kAcTrkBadArgument);
  // A failed creation leaves the caller's handle as it was, null here.
  EXPECT_EQ(none, nullptr);

  // A buffer that is absent or smaller than the parameters say.
  bench.pointers().scoreMaps.size -= 2;
  // Two bytes short is one half float, so the sizes are compared exactly.
  EXPECT_EQ(bench.PreProcess(), kAcTrkBadArgument);
  bench.pointers().scoreMaps.size += 2;
  const uint64_t kernels = bench.pointers().kernels.base;
  bench.pointers().kernels.base = 0;
  EXPECT_EQ(bench.PreProcess(), kAcTrkBadArgument);
  bench.pointers().kernels.base = kernels;
  // Succeeds at once, which shows that the refused calls did not count as a pre-processing;
  // otherwise this one would be the second in a row.
  EXPECT_EQ(bench.PreProcess(), 0);

  // A pyramid the crops cannot be cut from.
  ASSERT_EQ(bench.PostProcess(), 0);
  bench.control().pyramidInfo.numLevels = 5;
  EXPECT_EQ(bench.PreProcess(), kAcTrkBadArgument);
  bench.control().pyramidInfo.numLevels = 4;
  bench.control().pyramidInfo.format = 2;
  EXPECT_EQ(bench.PreProcess(), kAcTrkBadArgument);
}

TEST(TrkInterface, DetectionsOnATrackedFrameAndSeedingWithTracksAreRefused) {
  TrackerBench bench;
  ASSERT_EQ(bench.Frame({Detection(400, 300, 100, 100)}), 0);
  // The frame before left its reported track in the result, which doubles as the input of the next
  // pre-processing, so it is cleared before the detection is put in.
  bench.result() = {};
  bench.result().numFaces = 1;
  bench.result().faces[0] = Detection(400, 300, 100, 100);
  EXPECT_EQ(bench.PreProcess(), kAcTrkBadState);  // frame counter 1
  // Seeding gets past the check on the schedule but needs a tracker without tracks, so the status
  // changes from kAcTrkBadState to kAcTrkBadLength.
  bench.control().initWithDetResults = 1;
  EXPECT_EQ(bench.PreProcess(), kAcTrkBadLength);  // seeding while a track exists
}

TEST(TrkInterface, RestartAndStartClearTheTracksButNotTheIdentifiers) {
  TrackerBench bench;
  ASSERT_EQ(bench.Frame({Detection(400, 300, 100, 100)}), 0);
  ASSERT_EQ(bench.Frame({}), 0);
  EXPECT_EQ(bench.state().frameCounter, 2u);
  bench.control().restart = 1;
  // The schedule is asked for at counter 2, so the bench passes no detections. The restart then
  // drops the track, and nothing is there to start a new one.
  ASSERT_EQ(bench.Frame({}), 0);  // scheduled as tracked, restarted before its pre-processing
  EXPECT_TRUE(bench.Reported().empty());
  // The bench keeps its control record between frames, so the flag would otherwise restart the
  // next frame too.
  bench.control().restart = 0;

  ASSERT_EQ(AcTrkStart(bench.handle(), &bench.state()), 0);
  ASSERT_EQ(bench.Frame({Detection(400, 300, 100, 100)}), 0);
  ASSERT_EQ(bench.Reported().size(), 1u);
  // The first face had identifier 1. Neither the restart nor the start sets the numbering back, so
  // the same box now gets 2.
  EXPECT_EQ(bench.Reported()[0].id, 2u);
}

TEST(TrkInterface, OnlyTheFirstTenDetectionsAreGatheredFacesFirst) {
  TrackerBench bench;
  AcResult& r = bench.result();
  r = {};
  r.numFaces = 10;
  for (uint32_t i = 0; i < 10; ++i) {
    // A step of 160 keeps the 100-pixel boxes apart, and the last ends at 160 * 9 + 10 + 100 =
    // 1550, inside the 1920-pixel image.
    r.faces[i] = Detection(160.0f * i + 10, 300, 100, 100);
    r.faces[i].id = i + 1;
  }
  r.numObjects = 2;
  r.objects[0] = {20, 1, 10, 600, 100, 100, 900, 0};
  ASSERT_EQ(bench.PreProcess(), 0);
  // Ten faces fill the list, so the two objects are dropped; an object let in ahead of a face
  // would show by its class below.
  ASSERT_EQ(bench.handle()->objectCount, 10u);
  for (uint32_t i = 0; i < 10; ++i) {
    EXPECT_EQ(bench.handle()->objects[i].objectClass, kAcClassFace);
  }
}

TEST(TrkInterface, ObjectsAreGatheredAsFacesAndReportedAsObjects) {
  TrackerBench bench;
  ASSERT_EQ(bench.Frame({Detection(400, 300, 100, 100, 3, 650)}), 0);
  const AcResult& r = bench.result();
  EXPECT_EQ(r.numFaces, 0u);
  ASSERT_EQ(r.numObjects, 1u);
  EXPECT_EQ(r.objects[0].objectClass, 3u);
  EXPECT_EQ(r.objects[0].confidence, 650u);
  // The tracker's own first identifier replaces the detection's, which was 0.
  EXPECT_EQ(r.objects[0].id, 1u);
}

TEST(TrkInterface, FourModelsAlreadyListedFailAfterTheTracksAreWritten) {
  TrackerBench bench;
  bench.result() = {};
  bench.result().numFaces = 1;
  bench.result().faces[0] = Detection(400, 300, 100, 100);
  ASSERT_EQ(bench.PreProcess(), 0);
  bench.result().modelInfo.numModels = 4;
  // Set to 0 so that the 1 found afterwards can only come from the post-processing. An error from
  // it therefore does not mean that the result is untouched.
  bench.result().numFaces = 0;
  EXPECT_EQ(bench.PostProcess(), kAcTrkBadArgument);
  EXPECT_EQ(bench.result().numFaces, 1u);
  EXPECT_EQ(bench.result().modelInfo.numModels, 4);
}

TEST(TrkInterface, StateRegionsMergeWhereTheyTouch) {
  TrackerBench bench;
  AcTrkNodeState& state = bench.state();
  // The first byte past the state. The regions placed from here on are bare addresses with no
  // memory of their own behind them, so the call may compare them but must not read them.
  const uint64_t end = base::ToAddress(&state) + sizeof state;
  struct Case {
    uint64_t exemplar;
    uint64_t kernels;
    uint32_t count;
    // The state alone takes 26800 bytes. An exemplar region of 1000 starting at its end makes
    // 27800, and kernels of 500 right behind that make 28300. In the third case a gap of 8 bytes
    // keeps the state apart while the other two still join, which gives two regions.
    uint32_t firstSize;
  } const cases[] = {
      {end, end + 1000, 1, 26800 + 1000 + 500},
      {end, end + 4000, 2, 26800 + 1000},
      {end + 8, end + 1008, 2, 26800},
      {end + 8, end + 4000, 3, 26800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    AcTrkNetBufferPointers pointers{};
    pointers.exemplarImages = {c.exemplar, 1000};
    pointers.kernels = {c.kernels, 500};
    AcTrkExtStateRegions regions{};
    ASSERT_EQ(AcTrkGetExtState(bench.handle(), &state, &pointers, &regions), 0);
    EXPECT_EQ(regions.count, c.count);
    EXPECT_EQ(regions.regions[0].address, base::ToAddress(&state));
    EXPECT_EQ(regions.regions[0].size, c.firstSize);
  }
  AcTrkNetBufferPointers missing{};
  // An address with a size of 0 counts as missing, even though it touches the state.
  missing.exemplarImages = {end, 0};
  missing.kernels = {end + 100, 500};
  AcTrkExtStateRegions regions{};
  EXPECT_EQ(AcTrkGetExtState(bench.handle(), &state, &missing, &regions), kAcTrkBadArgument);
}

TEST(TrkInterface, RestoredStateWithTracksBeyondItsRecordIsRefused) {
  TrackerBench bench;
  ASSERT_EQ(bench.Frame({Detection(400, 300, 100, 100)}), 0);
  AcTrkNodeState& state = bench.state();
  // Without this the track reported by the last frame would go in as a detection on a tracked
  // frame, which is refused for a reason of its own.
  bench.result() = {};
  state.trackCount = 11;
  EXPECT_EQ(bench.PreProcess(), kAcTrkBadArgument);
  state.trackCount = 1;
  state.tracks[0].slot = 12;
  EXPECT_EQ(bench.PreProcess(), kAcTrkBadArgument);
  state.tracks[0].slot = 0;
  ASSERT_EQ(bench.PreProcess(), 0);
  // Spoilt between the two calls: post-processing checks the slots again and does not rely on the
  // check made before.
  state.tracks[0].slot = -1;
  EXPECT_EQ(bench.PostProcess(), kAcTrkBadArgument);
}

TEST(TrkInterface, ConfigurationsBeyondTheNodesArraysAreRefused) {
  TrackerBench bench;
  static AcTrkNodeConfig config;
  config = bench.node().config();
  struct Case {
    const char* what;
    void (*spoil)(AcTrkNodeConfig&);
  } const cases[] = {
      {"four scales", [](AcTrkNodeConfig& c) { c.numScales = 4; }},
      {"a 24-cell map", [](AcTrkNodeConfig& c) { c.smScoreMapSize = 24; }},
      {"no results", [](AcTrkNodeConfig& c) { c.maxResultCount = 0; }},
      {"eleven results", [](AcTrkNodeConfig& c) { c.maxResultCount = 11; }},
      {"no tracks", [](AcTrkNodeConfig& c) { c.maxTrackCount = 0; }},
      {"more tracks than results", [](AcTrkNodeConfig& c) { c.maxResultCount = 4; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    static AcTrkNodeConfig spoilt;
    // A fresh copy for each case, so that one spoilt field does not carry over and cause the next
    // refusal.
    spoilt = config;
    c.spoil(spoilt);
    EXPECT_EQ(bench.node().init(&spoilt, 0, bench.state()), kAcTrkBadArgument);
    // A refused configuration leaves the record in the created state, from which init can be
    // called again.
    EXPECT_EQ(bench.state().state, kAcTrkNodeState_Created);
  }
  bench.state().state = 5;
  // A null configuration selects the built-in one, as the success below shows, so it is the state
  // value 5 that is refused here.
  EXPECT_EQ(bench.node().init(nullptr, 0, bench.state()), kAcTrkBadArgument);
  bench.state().state = kAcTrkNodeState_Created;
  ASSERT_EQ(bench.node().init(nullptr, 0, bench.state()), 0);
  EXPECT_EQ(bench.state().state, kAcTrkNodeState_Ready);
  // Unlike a start or a restart, init sets the numbering back to 1.
  EXPECT_EQ(bench.state().nextTrackId, 1u);
}

}  // namespace
}  // namespace irisk
