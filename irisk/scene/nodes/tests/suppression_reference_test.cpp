// The box family against a second reading of its rules, on generated clusters of boxes of a few
// classes with distinct scores: the weighted merge, the same-class suppression with its pose
// averaging, the cross-class suppression, the small-box and low-merge-count suppressions, the
// suppression over the smaller box and the pairwise overlap removal. Each reference keeps a list
// of survivors the plain way and shares no code with the family.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "irisk/scene/nodes/det_rect_suppression.h"

namespace irisk {
namespace {

using Boxes = std::vector<AcDetRect>;

// An inverted box counts as zero wide instead of giving a negative area.
float W(const AcDetRect& r) { return std::max(r.x1 - r.x0, 0.0f); }
float H(const AcDetRect& r) { return std::max(r.y1 - r.y0, 0.0f); }
// Gives 0 for boxes that are apart or only touch, so that two negative overlaps can't multiply
// into a positive area.
float IW(const AcDetRect& a, const AcDetRect& b) {
  return std::max(std::min(a.x1, b.x1) - std::max(a.x0, b.x0), 0.0f);
}
float IH(const AcDetRect& a, const AcDetRect& b) {
  return std::max(std::min(a.y1, b.y1) - std::max(a.y0, b.y0), 0.0f);
}
float IoU(const AcDetRect& a, const AcDetRect& b) {
  const float i = IW(a, b) * IH(a, b);
  const float u = W(a) * H(a) + W(b) * H(b) - i;
  // A nearly empty union gives 0, which avoids dividing zero by zero for two empty boxes.
  // Otherwise, two 2 x 2 boxes shifted by 1 along x share 2 of 6 and give 1/3.
  return u < 1.1920929e-07f ? 0 : i / u;
}

// Box i meets each later survivor, which `drop` may remove; `done` finishes box i.
Boxes Greedy(
    Boxes in, const std::function<bool(AcDetRect&, const AcDetRect&)>& drop,
    const std::function<void(AcDetRect&)>& done = [](AcDetRect&) {}) {
  // The bound is read again for each pass because the list shrinks. Boxes up to i are settled, and
  // removed boxes never get a pass of their own.
  for (size_t i = 0; i < in.size(); ++i) {
    Boxes rest(in.begin(), in.begin() + i + 1);
    rest.reserve(in.size());  // r stays where it is
    // r refers into the new list, so what `drop` and `done` change in it is carried over when that
    // list replaces `in`.
    AcDetRect& r = rest[i];
    for (size_t k = i + 1; k < in.size(); ++k) {
      if (!drop(r, in[k])) {
        rest.push_back(in[k]);
      }
    }
    // Runs once for every surviving box, including the last one, which has nothing left to compare
    // with. Callers with state per box reset it here.
    done(r);
    in = rest;
  }
  return in;
}

Boxes ByScore(Boxes in) {
  // With distinct scores the descending order is unique, so the result can't depend on how ties
  // are sorted.
  std::stable_sort(in.begin(), in.end(), [](auto& a, auto& b) { return a.score > b.score; });
  return in;
}

// Boxes are taken in the order given, without sorting, and their classes are not compared. The
// sums are shared by both callbacks, and n == 0 marks the start of a pass. Scores 0.5 and 1.0 with
// x0 at 0.2 and 0.5 merge to (0.1 + 0.5) / 1.5 = 0.4.
Boxes Merge(const Boxes& in, float threshold, float weight) {
  float S = 0, SX = 0, SY = 0, SW = 0, SH = 0;
  uint32_t n = 0;
  AcDetRect start{};
  return Greedy(
      in,
      [&](AcDetRect& r, const AcDetRect& b) {
        if (n == 0) {  // the first comparison of this pass: r as it stands
          // Later boxes are compared with this copy and not with the running mean, so a cluster
          // can't drift as it grows.
          start = r;
          S = r.score, SX = r.score * r.x0, SY = r.score * r.y0;
          SW = r.score * W(r), SH = r.score * H(r), n = 1;
        }
        const float dx = (start.x0 + start.x1) / 2 - (b.x0 + b.x1) / 2;
        const float dy = (start.y0 + start.y1) / 2 - (b.y0 + b.y1) / 2;
        // The cost is the centre distance relative to the shorter side of start, plus 1 -
        // sqrt(IoU). For two 0.1 squares shifted by 0.02 along x that is 0.2 + (1 - sqrt(0.667)),
        // about 0.38. This is below 0.6, and the shared width 0.08 exceeds 0.1 x 0.62, so they
        // merge.
        const float cost = std::sqrt(dx * dx + dy * dy) * weight / std::min(W(start), H(start)) +
                           (1 - std::sqrt(IoU(start, b)));
        // The negated comparison also keeps b when the cost is not a number, as 0 / 0 gives for a
        // start box without size.
        if (!(cost < threshold) || IW(start, b) < W(start) * (1 - cost) ||
            IH(start, b) < H(start) * (1 - cost)) {
          return false;
        }
        S += b.score, SX += b.score * b.x0, SY += b.score * b.y0;
        SW += b.score * W(b), SH += b.score * H(b), ++n;
        return true;
      },
      [&](AcDetRect& r) {
        if (n == 0) {  // the last box, which met nothing
          S = r.score, SX = r.score * r.x0, SY = r.score * r.y0;
          SW = r.score * W(r), SH = r.score * H(r), n = 1;
        }
        // The count includes r itself, so a box that absorbed nothing ends with 1, whatever count
        // it came in with.
        r.mergeCount = n;
        r.x0 = SX / S;
        // The far edge follows from the averaged width, so it must be set after x0.
        r.x1 = r.x0 + SW / S;
        r.y0 = SY / S;
        r.y1 = r.y0 + SH / S;
        n = 0;
      });
}

Boxes Nms(const Boxes& in, float threshold) {
  uint32_t m = 0;
  return Greedy(
      ByScore(in),
      [&](AcDetRect& r, const AcDetRect& b) {
        // An overlap exactly at the threshold keeps the box.
        if (b.classId != r.classId || !(IoU(r, b) > threshold)) {
          return false;
        }
        // Only suppressed square-anchor boxes pass their angles on, and only to a survivor that is
        // not square itself.
        if (!r.squareAnchor && b.squareAnchor) {
          r.roll += b.roll, r.yaw += b.yaw, ++m;
        }
        return true;
      },
      [&](AcDetRect& r) {
        // Without such a box the survivor keeps its own angles and nothing is divided by zero.
        if (m > 0) {
          r.roll /= static_cast<float>(m), r.yaw /= static_cast<float>(m);
        }
        m = 0;
      });
}

// Every box of class 2 overlapping a box of class 1 goes; the rest stay.
Boxes CrossClass(const Boxes& in, float threshold) {
  Boxes out;
  for (const AcDetRect& b : in) {
    bool drop = false;
    for (const AcDetRect& s : in) {
      // Class 1 boxes are never removed, so the result does not depend on the order of the input.
      // Class 0 takes no part.
      drop = drop || (b.classId == 2 && s.classId == 1 && IoU(s, b) > threshold);
    }
    if (!drop) {
      out.push_back(b);
    }
  }
  return out;
}

Boxes SmallRect(const Boxes& in, float coverage, float ratio) {
  return Greedy(in, [&](AcDetRect& r, const AcDetRect& b) {
    const float area = W(b) * H(b);
    // Coverage is measured against b's own area. With limits 0.55 and 0.8, a box of area 0.5
    // sharing 0.3 with one of area 1 is covered to 0.6 and goes. Only later boxes can go, so a
    // small box placed before the large one stays.
    return b.classId == r.classId && area > 0 && IW(r, b) * IH(r, b) / area > coverage &&
           area <= ratio * W(r) * H(r);
  });
}

Boxes LowMerge(const Boxes& in, float threshold, uint32_t margin, uint32_t least) {
  return Greedy(in, [&](AcDetRect& r, const AcDetRect& b) {
    // The counts are unsigned, so the order test must come before the subtraction. With margin 5
    // and least 10, a count of 20 removes 14 but not 15, and a count of 10 removes nothing.
    return r.mergeCount > least && b.classId == r.classId && IoU(r, b) > threshold &&
           r.mergeCount >= b.mergeCount && r.mergeCount - b.mergeCount > margin;
  });
}

Boxes Smaller(const Boxes& in, float threshold) {
  return Greedy(ByScore(in), [&](AcDetRect& r, const AcDetRect& b) {
    // Dividing by the smaller area catches nested boxes that IoU misses: a 1 x 1 box inside a 2 x
    // 2 one has IoU 0.25 but a ratio of 1. The lower score goes, even if it is the larger box.
    const float smaller = std::min(W(r) * H(r), W(b) * H(b));
    return b.classId == r.classId && smaller >= 1.1920929e-07f &&
           IW(r, b) * IH(r, b) / smaller > threshold;
  });
}

Boxes Overlaps(const Boxes& in, float threshold) {
  std::vector<bool> gone(in.size(), false);
  for (size_t i = 0; i < in.size(); ++i) {
    for (size_t k = i + 1; k < in.size(); ++k) {
      if (IoU(in[i], in[k]) > threshold) {
        // A flagged box still flags others, unlike in Greedy. If A overlaps B and B overlaps C,
        // with scores falling from A to C, both B and C go although A and C may not touch. On
        // equal scores the earlier box goes.
        gone[in[i].score > in[k].score ? k : i] = true;
      }
    }
  }
  Boxes out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (!gone[i]) {
      out.push_back(in[i]);
    }
  }
  return out;
}

// Boxes around a few centres, with sizes, classes and merge counts at random; every score and
// merge count differs, so that no order is left to the sort.
Boxes Generate(std::mt19937& random) {
  Boxes boxes;
  // Between 0 and 23 boxes, so the empty list is tried as well.
  const int count = random() % 24;
  std::vector<float> scores;
  for (int i = 0; i < count; ++i) {
    scores.push_back(0.3f + static_cast<float>(i) / 64);
  }
  std::shuffle(scores.begin(), scores.end(), random);
  // The last two centres lie close together, so boxes of different clusters overlap too.
  const float cx[3] = {0.2f, 0.5f, 0.55f}, cy[3] = {0.3f, 0.5f, 0.45f};
  for (int i = 0; i < count; ++i) {
    const int c = random() % 3;
    const float w = 0.05f + static_cast<float>(random() % 100) / 1000;
    const float h = w * (0.7f + static_cast<float>(random() % 60) / 100);
    // The cast to int comes before the subtraction because the generator's values are unsigned and
    // would wrap below zero. The shift is at most 0.02 either way.
    const float x = cx[c] + static_cast<float>(int(random() % 41) - 20) / 1000;
    const float y = cy[c] + static_cast<float>(int(random() % 41) - 20) / 1000;
    // The initializers run from left to right, so the random draws keep a fixed order. The merge
    // counts i * 3 % 40 are distinct for the at most 23 boxes and fall on both sides of the limit
    // of 10 used below.
    AcDetRect r{x - w / 2,
                y - h / 2,
                x + w / 2,
                y + h / 2,
                static_cast<uint32_t>(random() % 3),
                static_cast<uint32_t>(i * 3 % 40),
                scores[i],
                static_cast<float>(int(random() % 360) - 180),
                static_cast<float>(int(random() % 180) - 90),
                static_cast<uint8_t>(random() % 2)};
    boxes.push_back(r);
  }
  return boxes;
}

void ExpectSame(const Boxes& got, const Boxes& want) {
  // Leaves this function on a size mismatch, so the loop can't index past the shorter list.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "box " << i);
    EXPECT_FLOAT_EQ(got[i].x0, want[i].x0);
    EXPECT_FLOAT_EQ(got[i].y0, want[i].y0);
    EXPECT_FLOAT_EQ(got[i].x1, want[i].x1);
    EXPECT_FLOAT_EQ(got[i].y1, want[i].y1);
    EXPECT_EQ(got[i].classId, want[i].classId);
    EXPECT_EQ(got[i].mergeCount, want[i].mergeCount);
    EXPECT_EQ(got[i].score, want[i].score);
    EXPECT_FLOAT_EQ(got[i].roll, want[i].roll);
    EXPECT_FLOAT_EQ(got[i].yaw, want[i].yaw);
  }
}

TEST(SuppressionReference, EveryMemberAgreesWithASecondReadingOnGeneratedClusters) {
  using Member = std::function<uint32_t(AcDetRect*, uint32_t)>;
  // Scratch for acRemoveOverlapBoxes, which is told it has n entries; n never exceeds 23 here.
  uint8_t flags[64];
  const struct {
    const char* name;
    Member member;
    std::function<Boxes(const Boxes&)> reference;
  } kMembers[] = {
      {"weighted merge",
       [](AcDetRect* r, uint32_t n) { return acDetRectWeightedMerge(r, n, 0.6f, 1.0f); },
       [](const Boxes& b) { return Merge(b, 0.6f, 1.0f); }},
      {"same class", [](AcDetRect* r, uint32_t n) { return acNonMaxSuppression(r, n, 0.5f); },
       [](const Boxes& b) { return Nms(b, 0.5f); }},
      {"small box",
       [](AcDetRect* r, uint32_t n) { return acDetRectSmallRectSuppression(r, n, 0.55f, 0.8f); },
       [](const Boxes& b) { return SmallRect(b, 0.55f, 0.8f); }},
      {"low merge count",
       [](AcDetRect* r, uint32_t n) {
         return acDetRectLowMergeCountSuppression(r, n, 0.3f, 5, 10);
       },
       [](const Boxes& b) { return LowMerge(b, 0.3f, 5, 10); }},
      {"smaller box",
       [](AcDetRect* r, uint32_t n) { return acNonMaxSuppressionSmallbox(r, n, 0.8f); },
       [](const Boxes& b) { return Smaller(b, 0.8f); }},
      {"overlaps",
       [&flags](AcDetRect* r, uint32_t n) { return acRemoveOverlapBoxes(r, n, 0.3f, flags, n); },
       [](const Boxes& b) { return Overlaps(b, 0.3f); }},
  };
  // The generator runs on from one member to the next, so each of them sees different clusters.
  std::mt19937 random(108);
  for (const auto& m : kMembers) {
    SCOPED_TRACE(m.name);
    uint32_t removed = 0;
    for (int trial = 0; trial < 1500; ++trial) {
      const Boxes in = Generate(random);
      Boxes got = in;
      // Each member works in place and returns how many boxes survive at the front; the resize
      // cuts off the rest.
      got.resize(static_cast<uint32_t>(m.member(got.data(), static_cast<uint32_t>(got.size()))));
      const Boxes want = m.reference(in);
      SCOPED_TRACE(::testing::Message() << "trial " << trial);
      ExpectSame(got, want);
      removed += static_cast<uint32_t>(in.size() - want.size());
    }
    EXPECT_GT(removed, 500u);  // the clusters overlap enough for every member to act
  }

  // Cross-class suppression sorts by class, and boxes of one class may come out in any order.
  for (int trial = 0; trial < 1500; ++trial) {
    const Boxes in = Generate(random);
    Boxes got = in;
    got.resize(acCrossClassSuppression(got.data(), 1, 2, static_cast<uint32_t>(got.size()), 0.5f));
    SCOPED_TRACE(::testing::Message() << "cross class, trial " << trial);
    // Sorting both sides by their distinct scores removes the free order within a class, so the
    // lists can be compared box by box.
    ExpectSame(ByScore(got), ByScore(CrossClass(in, 0.5f)));
    for (size_t i = 1; i < got.size(); ++i) {
      // The order that is fixed is checked on the unsorted output: class numbers never rise.
      EXPECT_GE(got[i - 1].classId, got[i].classId);
    }
  }
}

}  // namespace
}  // namespace irisk
