// One detection frame's association against a second reading of its rules, on generated tracks
// and detections: the overlap costs, the optimal assignment found by trying every permutation,
// the refreshed and missed tracks, the detections that may start a track and the thinning among
// them, the budget, the slots, the identifiers and the order of the tracks that come out. Frames
// whose optimal assignments disagree on which pairs match are left out, since the rules do not
// say which of them wins. The reference shares no code with the tracker.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "irisk/scene/tracker/trk_association.h"

namespace irisk {
namespace {

// The reference reads minMatchSimilarity and birthOverlapThreshold from here, but has the 0.7 gate
// written out in Cost and the miss limits in kMisses. A change to those values must be made in
// both places.
constexpr AcTrkObjectAssocParams kParams = {0.2f, 0.5f, 0.3f, 0.0f, 0.7f, 0.7f, {4, 4, 6}, 1, {}};
// Goes to the tracker only; the reference applies no such limit.
constexpr float kGate = 1023.99f;
// Indexed by object class, with class 2 and above sharing the last entry.
constexpr uint32_t kMisses[3] = {4, 4, 6};

struct Box {
  float x0, y0, x1, y1;
};
// Faces store a corner and a size, while the overlap functions need two corners.
Box Of(const AcFace& f) { return {f.x, f.y, f.x + f.w, f.y + f.h}; }
float Area(const Box& b) { return std::max(b.x1 - b.x0, 0.0f) * std::max(b.y1 - b.y0, 0.0f); }
float Inter(const Box& a, const Box& b) {
  return std::max(std::min(a.x1, b.x1) - std::max(a.x0, b.x0), 0.0f) *
         std::max(std::min(a.y1, b.y1) - std::max(a.y0, b.y0), 0.0f);
}
float IoU(const Box& a, const Box& b) {
  const float u = Area(a) + Area(b) - Inter(a, b);
  return u < 1.1920929e-7f ? 0 : Inter(a, b) / u;
}

// Returns 1 minus a similarity. A cost of 1 therefore means no match, since similarity 0 is below
// the minimum of 0.2. Pairs of different classes count only when their IoU exceeds 0.7.
float Cost(const AcFace& t, const AcFace& d, bool weakBarred) {
  const float iou = IoU(Of(t), Of(d));
  if (t.objectClass != 0) {
    return t.objectClass == d.objectClass || iou > 0.7f ? 1 - iou : 1;
  }
  if (d.objectClass != 0) {
    return iou > 0.7f ? 1 - iou : 1;
  }
  if (weakBarred && d.confidence < 2) {
    return 1;
  }
  // Two class 0 boxes are compared over the smaller area, so a 40 x 40 box inside an 80 x 80 one
  // costs 0, where IoU would give 0.75.
  const float smaller = std::min(Area(Of(t)), Area(Of(d)));
  return smaller < 1.1920929e-7f ? 1 : 1 - Inter(Of(t), Of(d)) / smaller;
}

// The matched pairs of every optimal assignment, as detection -> track (-1 for none); false when
// two optimal assignments match differently.
bool Matches(const std::vector<AcTrkObject>& tracks, const std::vector<AcFace>& dets,
             std::vector<int>* match) {
  const size_t n = tracks.size(), q = dets.size(), s = std::max(n, q);
  uint32_t faces = 0;
  bool strong = false;
  for (const AcFace& d : dets) {
    // One strong class 0 detection among at least two of that class bars the weak ones from
    // matching class 0 tracks.
    faces += d.objectClass == 0;
    strong = strong || (d.objectClass == 0 && d.confidence > 1);
  }
  // The matrix is padded to a square with cost 2. Every permutation uses the same number of padded
  // cells, so they raise all totals equally and don't affect which is best.
  std::vector<float> cost(s * s, 2);
  for (size_t t = 0; t < n; ++t) {
    for (size_t k = 0; k < q; ++k) {
      cost[t * s + k] = Cost(tracks[t].face, dets[k], faces >= 2 && strong);
    }
  }
  std::vector<size_t> rowOf(s);
  // next_permutation reaches every order only when it starts from the sorted one. With at most six
  // tracks and six detections that is 720 orders at most.
  std::iota(rowOf.begin(), rowOf.end(), 0);
  double best = 1e30;
  std::vector<std::vector<int>> optimal;
  do {
    double total = 0;
    for (size_t k = 0; k < s; ++k) {
      total += cost[rowOf[k] * s + k];
    }
    std::vector<int> m(q, -1);
    for (size_t k = 0; k < q; ++k) {
      // An assigned pair still counts as unmatched if it falls on a padding row or its cost is
      // above about 0.8.
      if (rowOf[k] < n && 1 - cost[rowOf[k] * s + k] >= kParams.minMatchSimilarity) {
        m[k] = static_cast<int>(rowOf[k]);
      }
    }
    // Totals within 1e-5 count as equal, so rounding in the sums does not hide a tie.
    if (total < best - 1e-5) {
      best = total;
      optimal = {m};
    } else if (total <= best + 1e-5) {
      optimal.push_back(m);
    }
  } while (std::next_permutation(rowOf.begin(), rowOf.end()));
  *match = optimal[0];
  for (const auto& m : optimal) {
    // Tied assignments that differ only in pairs too dissimilar to match give the same list and
    // are accepted.
    if (m != optimal[0]) {
      return false;
    }
  }
  return true;
}

// The tracks are listed as newborn first, then refreshed, then missed.
struct Outcome {
  std::vector<AcTrkObject> tracks;
  uint32_t newborn = 0, refreshed = 0, nextId = 0;
};

Outcome Reference(std::vector<AcTrkObject> tracks, const std::vector<AcFace>& dets,
                  const std::vector<int>& match, uint32_t nextId, uint32_t budget) {
  const size_t n = tracks.size();
  std::vector<int> status(n, 0);
  std::vector<bool> matched(n, false);
  uint32_t dropped = 0;
  std::vector<size_t> candidates;
  for (size_t k = 0; k < dets.size(); ++k) {
    if (match[k] < 0) {
      candidates.push_back(k);
      continue;
    }
    AcTrkObject& t = tracks[match[k]];
    matched[match[k]] = true;
    t.missCount = 0;
    // The detection overwrites the whole face, so the identifier is set aside and restored. Slot
    // and age lie outside the face and stay.
    const uint32_t id = t.face.id;
    t.face = dets[k];
    t.face.id = id;
  }
  for (size_t t = 0; t < n; ++t) {
    // Set after the refresh, which would otherwise leave the detection's own status in place.
    tracks[t].face.trackStatus = 1;
    if (!matched[t]) {
      ++tracks[t].missCount;
      const uint32_t group = std::min(tracks[t].face.objectClass, 2u);
      // Status 0 is matched, 1 missed but kept, 2 dropped. An unmatched class 0 track with 3
      // misses reaches 4 and is dropped, while a class 2 track going from 4 to 5 stays below 6.
      status[t] = tracks[t].missCount < kMisses[group] ? 1 : 2;
      dropped += status[t] == 2;
    }
  }
  // Strong detections clear of every track may start one; of two that overlap, the weaker goes.
  std::vector<size_t> free;
  for (size_t k : candidates) {
    bool clear = dets[k].confidence > 1;
    // Compares with the refreshed boxes, and with those of tracks just dropped as well, so a
    // dropped track can still block a birth in this frame.
    for (size_t t = 0; t < n && clear; ++t) {
      clear = !(IoU(Of(tracks[t].face), Of(dets[k])) > kParams.birthOverlapThreshold);
    }
    if (clear) {
      free.push_back(k);
    }
  }
  std::vector<bool> flagged(free.size(), false);
  for (size_t i = 0; i < free.size(); ++i) {
    for (size_t j = i + 1; j < free.size(); ++j) {
      if (IoU(Of(dets[free[i]]), Of(dets[free[j]])) > kParams.birthOverlapThreshold) {
        const float si = dets[free[i]].confidence / 1000.0f,
                    sj = dets[free[j]].confidence / 1000.0f;
        // A flagged detection still takes part in later pairs. On equal confidence the earlier one
        // goes.
        flagged[si > sj ? j : i] = true;
      }
    }
  }
  std::vector<size_t> born;
  for (size_t i = 0; i < free.size(); ++i) {
    if (!flagged[i]) {
      born.push_back(free[i]);
    }
  }
  // The oldest kept-without-a-match tracks make room in the budget.
  const size_t wanted = n + born.size() - dropped;
  if (wanted > budget) {
    std::vector<size_t> kept;
    for (size_t t = 0; t < n; ++t) {
      if (status[t] == 1) {
        kept.push_back(t);
      }
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [&](size_t a, size_t b) { return tracks[a].age > tracks[b].age; });
    // Refreshed tracks are never pushed out. With a budget of 5, five tracks, none dropped and two
    // births, 7 are wanted and the two oldest missed tracks go; if only one was missed, only that
    // one goes.
    for (size_t i = 0; i < std::min(wanted - budget, kept.size()); ++i) {
      status[kept[i]] = 2;
    }
  }
  std::vector<AcTrkObject> kept;
  // The extra last entry collects any slot outside the budget, including negative ones, which
  // become large when converted to unsigned.
  std::vector<bool> taken(budget + 1, false);
  for (size_t t = 0; t < n; ++t) {
    if (status[t] <= 1) {
      kept.push_back(tracks[t]);
      taken[std::min<uint32_t>(tracks[t].slot, budget)] = true;
    }
  }
  Outcome out;
  uint32_t slot = 0;
  // Only kept tracks mark their slots, so those of tracks dropped in this frame can be reused at
  // once.
  while (slot < budget && taken[slot]) {
    ++slot;
  }
  for (size_t k : born) {
    AcTrkObject t{};
    t.face = dets[k];
    t.face.id = nextId++;
    t.slot = static_cast<int32_t>(slot);
    out.tracks.push_back(t);
    // Moves on to the next free slot: with 0 and 2 taken, newborn tracks get 1, 3, 4 and so on.
    do {
      ++slot;
    } while (slot < budget && taken[slot]);
  }
  for (int pass = 0; pass < 2; ++pass) {
    for (const AcTrkObject& t : kept) {
      // A kept track without a match has at least one miss by now, so a count of 0 identifies the
      // refreshed ones. Both groups keep their earlier order.
      if ((t.missCount == 0) == (pass == 0)) {
        out.tracks.push_back(t);
        out.refreshed += pass == 0;
      }
    }
  }
  for (AcTrkObject& t : out.tracks) {
    // Newborn tracks leave with age 1, and the age stops at the maximum instead of wrapping to 0.
    t.age += t.age != UINT32_MAX;
  }
  out.newborn = static_cast<uint32_t>(born.size());
  out.nextId = nextId;
  return out;
}

// From here on this function hides the struct of the same name, which could then only be written
// as struct Box.
AcFace Box(std::mt19937& random, float x, float y, float side, uint32_t cls) {
  AcFace f{};
  f.x = x;
  f.y = y;
  f.w = side * (0.8f + static_cast<float>(random() % 40) / 100);
  f.h = side;
  f.objectClass = cls;
  // About one in six gets confidence 1, which counts as weak in both Cost and the birth rule; the
  // others get 100 to 999.
  f.confidence = random() % 6 == 0 ? 1 : 100 + random() % 900;
  return f;
}

TEST(TrkAssociationReference, DetectionFramesAgreeWithASecondReading) {
  std::mt19937 random(116);
  // Elements of 64 bits give the scratch their alignment, and the extra one covers a size that is
  // not a multiple of 8.
  std::vector<uint64_t> scratch(acTrkAssocScratchBytes() / 8 + 1);
  uint32_t checked = 0, births = 0, refreshes = 0, budgetDrops = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    // Budgets below the ten tracks too, so that births push the oldest unmatched tracks out.
    const uint32_t budget = trial % 3 == 0 ? 3 + random() % 5 : 10;
    // Never more tracks than the budget, so each can take its own slot from the shuffled list.
    const size_t n = 1 + random() % std::min<uint32_t>(6, budget);
    const size_t q = 1 + random() % 6;
    std::vector<AcTrkObject> tracks(n);
    std::vector<int32_t> slots(budget);
    std::iota(slots.begin(), slots.end(), 0);
    std::shuffle(slots.begin(), slots.end(), random);
    std::vector<uint32_t> ages(40);
    std::iota(ages.begin(), ages.end(), 1u);
    std::shuffle(ages.begin(), ages.end(), random);
    for (size_t t = 0; t < n; ++t) {
      const uint32_t cls = random() % 4 == 0 ? random() % 4 : 0;
      tracks[t].face = Box(random, 300.0f + random() % 600, 300.0f + random() % 400,
                           40.0f + random() % 100, cls);
      tracks[t].face.id = 100 + static_cast<uint32_t>(t);
      tracks[t].age = ages[t];  // distinct, so that the budget's order is the age's alone
      tracks[t].slot = slots[t];
      // Reaches past the limit of 4, so tracks both below and at their limit go unmatched.
      tracks[t].missCount = random() % 6;
      tracks[t].peakMax = -1;
    }
    // Detections near a track, of its class or not, or anywhere.
    std::vector<AcFace> dets(q);
    for (size_t k = 0; k < q; ++k) {
      const AcFace& near = tracks[random() % n].face;
      const uint32_t cls = random() % 3 == 0 ? random() % 4 : near.objectClass;
      dets[k] = random() % 4 == 0
                    ? Box(random, 300.0f + random() % 600, 300.0f + random() % 400,
                          40.0f + random() % 100, cls)
                    : Box(random, near.x + int(random() % 31) - 15,
                          near.y + int(random() % 31) - 15, near.h + int(random() % 21) - 10, cls);
    }
    std::vector<int> match;
    if (!Matches(tracks, dets, &match)) {
      // Skipped frames are not counted in checked.
      continue;
    }
    const Outcome want = Reference(tracks, dets, match, 500, budget);

    // Sized for the maximum and not for n, because newborn tracks are added in the same array.
    std::vector<AcTrkObject> got(kAcTrkMaxTracks);
    std::copy(tracks.begin(), tracks.end(), got.begin());
    // Starts at the same 500 as the reference, clear of the existing identifiers from 100 up.
    uint32_t newborn = 0, refreshed = 0, nextId = 500;
    const uint32_t count = acTrkObjectAssocTrkDet(
        got.data(), static_cast<uint32_t>(n), budget, dets.data(), static_cast<uint32_t>(q),
        kParams, kGate, newborn, refreshed, nextId, reinterpret_cast<uint8_t*>(scratch.data()));
    SCOPED_TRACE(::testing::Message()
                 << "trial " << trial << ": " << n << " tracks, " << q << " detections");
    ++checked;
    // Ends the whole test on a mismatch, since the loop below indexes both lists by this count.
    ASSERT_EQ(count, want.tracks.size());
    EXPECT_EQ(newborn, want.newborn);
    EXPECT_EQ(refreshed, want.refreshed);
    EXPECT_EQ(nextId, want.nextId);
    for (size_t i = 0; i < count; ++i) {
      const AcTrkObject& g = got[i];
      const AcTrkObject& w = want.tracks[i];
      SCOPED_TRACE(::testing::Message() << "track " << i);
      EXPECT_EQ(g.face.id, w.face.id);
      EXPECT_EQ(g.face.objectClass, w.face.objectClass);
      EXPECT_FLOAT_EQ(g.face.x, w.face.x);
      EXPECT_FLOAT_EQ(g.face.y, w.face.y);
      EXPECT_FLOAT_EQ(g.face.w, w.face.w);
      EXPECT_FLOAT_EQ(g.face.h, w.face.h);
      EXPECT_EQ(g.face.confidence, w.face.confidence);
      // Checked by position: newborn tracks come first with status 0, all others have 1.
      EXPECT_EQ(g.face.trackStatus, i < want.newborn ? 0u : 1u);
      EXPECT_EQ(g.missCount, w.missCount);
      EXPECT_EQ(g.slot, w.slot);
      EXPECT_EQ(g.age, w.age);
    }
    births += want.newborn;
    refreshes += want.refreshed;
    // Counts frames in which tracks and births together exceed the budget, not the tracks pushed
    // out.
    budgetDrops += n + want.newborn > budget ? 1 : 0;
  }
  // These floors keep the test from passing when too many frames are skipped or the generator
  // hardly reaches births, refreshes or a full budget.
  EXPECT_GT(checked, 1500u);
  EXPECT_GT(births, 1000u);
  EXPECT_GT(refreshes, 1000u);
  EXPECT_GT(budgetDrops, 20u);
}

}  // namespace
}  // namespace irisk
