// Track-detection association and the removal of overlapping tracks on hand-worked boxes: two
// 100 x 100 boxes shifted by d have IoU (100 - d) / (100 + d) and cover (100 - d) / 100 of each
// other. The parameters are the tracker's defaults, written out here.

#include "irisk/scene/tracker/trk_association.h"

#include <gtest/gtest.h>

#include <vector>

#include "irisk/scene/tracker/tests/trk_bench.h"

namespace irisk {
namespace {

using test::Detection;

// Feeds hand-made tracks and detections straight to the association, overlap-removal and template
// functions and compares the results with numbers worked out by hand. The fixture holds the track
// array, its count, the next identifier and the scratch memory across calls, so a test that
// associates more than once sets the count back to zero first, while identifiers run on. The array
// comes back youngest first, which is why births stand before older tracks in the expectations.
// The overlap and template tests call their functions without the fixture.
constexpr AcTrkObjectAssocParams kParams = {0.2f, 0.5f, 0.3f, 0.0f, 0.7f, 0.7f, {4, 4, 6}, 1, {}};
// 64 / 0.125 = 512, doubled and less 0.01: the largest template side for a pyramid whose smallest
// level is 1/8 size, as the reference test derives it.
constexpr float kGate = 1023.99f;

// Starts from a zeroed record, so peak and template fields read 0 until the code under test writes
// them. The identifier is set after the box is copied, because Detection leaves it 0.
AcTrkObject Track(uint32_t id, const AcFace& box, uint32_t age, int32_t slot,
                  uint32_t missCount = 0) {
  AcTrkObject t{};
  t.face = box;
  t.face.id = id;
  t.age = age;
  t.slot = slot;
  t.missCount = missCount;
  return t;
}

struct Outcome {
  uint32_t count;
  uint32_t newborn;
  uint32_t refreshed;
};

class TrkAssociation : public ::testing::Test {
 protected:
  // Null and empty lists mean different things: null is a frame on which the detector did not run,
  // empty a frame on which it ran and found nothing, which counts as a miss for the tracks.
  Outcome Associate(const std::vector<AcFace>* detections, uint32_t budget = 10) {
    Outcome o{};
    // A detection frame that found nothing still passes a list, empty.
    static const AcFace kNone{};
    // data() of an empty vector may be null, which would turn an empty detection frame into one
    // without the detector, hence the address of a dummy face with a count of 0.
    const AcFace* list = detections == nullptr ? nullptr
                         : detections->empty() ? &kNone
                                               : detections->data();
    o.count = acTrkObjectAssocTrkDet(
        tracks_, count_, budget, list,
        detections != nullptr ? static_cast<uint32_t>(detections->size()) : 0, kParams, kGate,
        o.newborn, o.refreshed, nextId_, reinterpret_cast<uint8_t*>(scratch_.data()));
    count_ = o.count;
    return o;
  }
  // Does not check the array's capacity; the callers add four tracks at most.
  void Add(const AcTrkObject& track) { tracks_[count_++] = track; }

  AcTrkObject tracks_[kAcTrkMaxTracks] = {};
  uint32_t count_ = 0;
  // Starts above the identifiers 1 to 4 that the tests hand out, so a 5 or more in the results
  // marks a birth.
  uint32_t nextId_ = 5;
  // Words of 64 bits give the byte scratch an 8-byte alignment, and the extra word covers the
  // remainder of the division: 20 bytes would give 20 / 8 + 1 = 3 words, 24 bytes.
  std::vector<uint64_t> scratch_ = std::vector<uint64_t>(acTrkAssocScratchBytes() / 8 + 1);
};

TEST_F(TrkAssociation, FirstDetectionsStartTracksInTheirOwnSlotsButNotTheWeakOne) {
  const std::vector<AcFace> d = {Detection(100, 100, 100, 100, 0, 900),
                                 Detection(400, 100, 100, 100, 0, 1),
                                 Detection(700, 100, 100, 100, 0, 700)};
  const Outcome o = Associate(&d);
  EXPECT_EQ(o.count, 2u);
  EXPECT_EQ(o.newborn, 2u);
  EXPECT_EQ(o.refreshed, 0u);
  EXPECT_EQ(tracks_[0].face.id, 5u);
  EXPECT_EQ(tracks_[1].face.id, 6u);
  EXPECT_EQ(tracks_[0].slot, 0);
  // The skipped weak detection leaves a gap in the slots but not in the identifiers: the third
  // detection gets slot 2 and identifier 6. A track's slot is therefore not its place in the
  // array.
  EXPECT_EQ(tracks_[1].slot, 2);
  EXPECT_FLOAT_EQ(tracks_[1].face.x, 700);
  EXPECT_EQ(tracks_[0].age, 1u);
  EXPECT_FLOAT_EQ(tracks_[0].peakMax, -FLT_MAX);
  EXPECT_EQ(nextId_, 7u);
}

TEST_F(TrkAssociation, WeakFaceTakesAFaceTrackOnlyWhenNoStrongFaceIsAbout) {
  const AcFace box = Detection(100, 100, 100, 100);
  Add(Track(1, box, 3, 0));
  // The weak face lies exactly on the track and would match perfectly, yet the strong one 400
  // pixels away keeps it out. The track then misses and the strong face is born.
  const std::vector<AcFace> both = {Detection(100, 100, 100, 100, 0, 1),
                                    Detection(500, 100, 100, 100, 0, 600)};
  Outcome o = Associate(&both);
  ASSERT_EQ(o.count, 2u);
  EXPECT_EQ(o.newborn, 1u);
  EXPECT_EQ(o.refreshed, 0u);
  EXPECT_FLOAT_EQ(tracks_[0].face.x, 500);  // the strong face, born
  EXPECT_EQ(tracks_[1].face.id, 1u);        // the track, missed once
  EXPECT_EQ(tracks_[1].missCount, 1u);
  EXPECT_EQ(tracks_[1].face.trackStatus, 1u);

  count_ = 0;
  Add(Track(1, box, 3, 0));
  // Alone in the list, the weak face may match: shifted by 10, it covers 0.9 of the track's box.
  // Its confidence of 1 replaces the track's.
  const std::vector<AcFace> weakOnly = {Detection(110, 100, 100, 100, 0, 1)};
  o = Associate(&weakOnly);
  ASSERT_EQ(o.count, 1u);
  EXPECT_EQ(o.refreshed, 1u);
  EXPECT_EQ(tracks_[0].missCount, 0u);
  EXPECT_EQ(tracks_[0].face.confidence, 1u);
  EXPECT_FLOAT_EQ(tracks_[0].face.x, 110);
}

TEST_F(TrkAssociation, FaceInsideALargerFaceMatchesAndTakesItsBox) {
  // The small box lies wholly inside the detection, so all of it is covered although the IoU is
  // only 2500 / 10000 = 0.25. A match takes over the detection's box and confidence, clears the
  // two misses and adds one to the age, while identifier and slot stay.
  Add(Track(1, Detection(120, 120, 50, 50), 4, 3, 2));
  const std::vector<AcFace> d = {Detection(100, 100, 100, 100, 0, 800)};
  const Outcome o = Associate(&d);
  ASSERT_EQ(o.count, 1u);
  EXPECT_EQ(o.refreshed, 1u);
  EXPECT_EQ(tracks_[0].face.id, 1u);
  EXPECT_EQ(tracks_[0].missCount, 0u);
  EXPECT_EQ(tracks_[0].face.confidence, 800u);
  EXPECT_FLOAT_EQ(tracks_[0].face.w, 100);
  EXPECT_FLOAT_EQ(tracks_[0].face.x, 100);
  // The template of the refreshed box: a margin of 100 each way.
  EXPECT_FLOAT_EQ(tracks_[0].exemplarX, 50);
  // Margin 0.5 * (100 + 100) = 100, so the side is sqrt(200 * 200) = 200, and the left edge is the
  // centre 150 less half of it, 50.
  EXPECT_FLOAT_EQ(tracks_[0].exemplarW, 200);
  EXPECT_EQ(tracks_[0].age, 5u);
  EXPECT_EQ(tracks_[0].slot, 3);
}

TEST_F(TrkAssociation, ClassChangeNeedsAnIoUAboveTheGate) {
  struct Case {
    float shift;
    bool matches;
  } const cases[] = {{25, false}, {100.0f / 7, true}};  // IoU 0.6, then 0.75 (cost 0.25)
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shift);
    count_ = 0;
    Add(Track(1, Detection(100, 100, 100, 100, 2), 3, 0));
    const std::vector<AcFace> d = {Detection(100 + c.shift, 100, 100, 100, 3)};
    const Outcome o = Associate(&d);
    EXPECT_EQ(o.refreshed, c.matches ? 1u : 0u);
    EXPECT_EQ(o.count, c.matches ? 1u : 2u);  // unmatched, the detection is born beside it
    // Unmatched, the track has aged to 4 and sorts behind the newborn of age 1. Matched, it is the
    // only track and keeps its identifier despite the new class.
    EXPECT_EQ(tracks_[c.matches ? 0 : 1].face.id, 1u);
  }
}

TEST_F(TrkAssociation, LowSimilarityIsNoMatchAndTheDetectionIsBorn) {
  // The faces cover a tenth of each other: cost 0.9, similarity 0.1 below 0.2.
  Add(Track(1, Detection(100, 100, 100, 100), 3, 0));
  const std::vector<AcFace> d = {Detection(190, 100, 100, 100)};
  const Outcome o = Associate(&d);
  ASSERT_EQ(o.count, 2u);
  EXPECT_EQ(o.newborn, 1u);
  EXPECT_EQ(tracks_[0].face.id, 5u);
  EXPECT_EQ(tracks_[1].missCount, 1u);
}

TEST_F(TrkAssociation, BudgetDropsTheOldestUnmatchedTrackAndTheBirthTakesItsSlot) {
  // Tracks 1 and 2 match and the third detection matches nothing. Four tracks and a birth make
  // five against a budget of 4, so one of the unmatched tracks 3 and 4 must go: track 4, aged 9
  // against 5.
  Add(Track(1, Detection(0, 0, 100, 100, 1), 3, 0));
  Add(Track(2, Detection(200, 0, 100, 100, 1), 3, 1));
  Add(Track(3, Detection(400, 0, 100, 100, 1), 5, 2));
  Add(Track(4, Detection(600, 0, 100, 100, 1), 9, 3));
  const std::vector<AcFace> d = {Detection(0, 0, 100, 100, 1), Detection(200, 0, 100, 100, 1),
                                 Detection(200, 400, 100, 100, 1)};
  const Outcome o = Associate(&d, 4);
  ASSERT_EQ(o.count, 4u);
  EXPECT_EQ(o.newborn, 1u);
  EXPECT_EQ(o.refreshed, 2u);
  // Ages after the call are 1, 4, 4 and 6; the tie between tracks 1 and 2 keeps their earlier
  // order.
  const uint32_t ids[] = {5, 1, 2, 3};
  for (uint32_t t = 0; t < 4; ++t) {
    EXPECT_EQ(tracks_[t].face.id, ids[t]) << t;
  }
  // Slots 0 to 2 are still held by the surviving tracks, so the birth gets the one that track 4
  // gave up.
  EXPECT_EQ(tracks_[0].slot, 3);
  EXPECT_EQ(tracks_[0].age, 1u);
  EXPECT_EQ(tracks_[3].age, 6u);
  EXPECT_EQ(tracks_[3].missCount, 1u);
}

TEST_F(TrkAssociation, FrameWithoutTheDetectorOnlyAppliesTheMissLimits) {
  for (const bool detectorRan : {false, true}) {
    SCOPED_TRACE(detectorRan);
    count_ = 0;
    Add(Track(1, Detection(0, 0, 100, 100, 0), 3, 0, 3));             // limit 4
    Add(Track(2, Detection(200, 0, 100, 100, 0), 3, 1, 4));           // at the limit
    Add(Track(3, Detection(400, 0, 100, 100, 5), UINT32_MAX, 2, 4));  // limit 6
    const std::vector<AcFace> none;
    const Outcome o = Associate(detectorRan ? &none : nullptr);
    EXPECT_EQ(o.newborn, 0u);
    EXPECT_EQ(o.refreshed, 0u);
    if (!detectorRan) {
      ASSERT_EQ(o.count, 2u);
      EXPECT_EQ(tracks_[0].missCount, 3u);
      EXPECT_EQ(tracks_[0].age, 4u);
      EXPECT_EQ(tracks_[0].face.trackStatus, 1u);
      EXPECT_EQ(tracks_[1].face.id, 3u);
      // The age stays at its maximum. Wrapping to 0 would make the oldest track sort as the
      // youngest.
      EXPECT_EQ(tracks_[1].age, UINT32_MAX);
    } else {
      // Every miss counts: the first reaches its limit too.
      ASSERT_EQ(o.count, 1u);
      // With the added miss the counts are 4, 5 and 5 against limits of 4, 4 and 6, so only the
      // third track stays below its limit.
      EXPECT_EQ(tracks_[0].face.id, 3u);
      EXPECT_EQ(tracks_[0].missCount, 5u);
    }
  }
}

TEST(TrkOverlapRemoval, TheOlderOfTwoOverlappingTracksGoes) {
  struct Case {
    const char* what;
    uint32_t secondClass;
    float shift;
    bool crossClass;
    uint32_t kept;
  } const cases[] = {
      {"same class, 60% of the smaller box", 1, 40, false, 1},
      {"other class, same-class removal", 2, 40, false, 2},
      {"same class, 40%", 1, 60, false, 2},
      {"cross-class IoU 0.43", 2, 40, true, 2},
      {"cross-class IoU 0.85", 2, 100.0f * 0.15f / 1.85f, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AcTrkObject tracks[2] = {Track(1, Detection(0, 0, 100, 100, 1), 7, 0),
                             Track(2, Detection(c.shift, 0, 100, 100, c.secondClass), 2, 1)};
    // The two removals measure differently. Within a class it is the covered share of the smaller
    // box, so a shift of 40 gives 0.6, above 0.5; across classes it is the IoU, where the same
    // shift gives 60 / 140 = 0.43, below 0.8.
    const uint32_t kept = c.crossClass
                              ? acTrkObjectRemoveOldCrossClassOverlapObjects(tracks, 2, 0.8f)
                              : acTrkObjectRemoveOldOverlapObjects(tracks, 2, 0.5f);
    EXPECT_EQ(kept, c.kept);
    // The array is sorted in place even when nothing is removed, and the survivor of a pair is the
    // track of age 2, not the one of age 7.
    EXPECT_EQ(tracks[0].age, 2u);  // youngest first
  }
  // Boxes that only touch do not overlap.
  AcTrkObject touching[2] = {Track(1, Detection(0, 0, 100, 100, 1), 7, 0),
                             Track(2, Detection(100, 0, 100, 100, 1), 2, 1)};
  // At a threshold of 0 the slightest overlap would remove a track, so a shared edge must measure
  // 0 and 0 must not exceed the threshold.
  EXPECT_EQ(acTrkObjectRemoveOldOverlapObjects(touching, 2, 0.0f), 2u);
  EXPECT_EQ(acTrkObjectRemoveOldOverlapObjects(touching, 0, 0.5f), 0u);
}

TEST(TrkTemplate, MarginShrinksToTheLimitOrRefusesTheBox) {
  struct Case {
    AcFace box;
    float gate;
    bool made;
    // Left, top, side and margin over w + h. In the third case the gate of 150 cuts the margin
    // from 100 to 50: the ratio is 50 / 200 = 0.25 and the left edge 550 - 75 = 475.
    AcTrkTemplate crop;
  } const cases[] = {
      {Detection(200, 200, 100, 100), kGate, true, {150, 150, 200, 0.5f}},
      // The centre 60 pixels from the left edge allows 120: the margin shrinks to 20.
      {Detection(10, 300, 100, 100), kGate, true, {0, 290, 120, 0.1f}},
      {Detection(500, 500, 100, 100), 150, true, {475, 475, 150, 0.25f}},
      // 0.3 of the side, 30, exceeds the 20 that a centre at x = 10 allows.
      {Detection(-40, 300, 100, 100), kGate, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box.x);
    AcTrkTemplate crop{};
    ASSERT_EQ(acTrkTemplateBox(c.box, kParams, c.gate, crop), c.made);
    // For a refused box only the return value is checked, not what the crop holds.
    if (c.made) {
      EXPECT_NEAR(crop.x, c.crop.x, 1e-3);
      EXPECT_NEAR(crop.y, c.crop.y, 1e-3);
      EXPECT_NEAR(crop.side, c.crop.side, 1e-3);
      EXPECT_NEAR(crop.contextRatio, c.crop.contextRatio, 1e-6);
    }
  }
}

}  // namespace
}  // namespace irisk
