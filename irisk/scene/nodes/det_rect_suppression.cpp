/*
 * Thins out an array of candidate boxes in place. Several filters share the Suppress template:
 * boxes are taken from the front, each one tests the later boxes still present, and the survivors
 * close up behind it, so earlier boxes win and the order of the input shapes the result. Some
 * filters sort for themselves, while the small-rectangle and low-merge-count passes take the order
 * they are given. The weighted merge has to run before the low-merge-count pass, which compares
 * the counts it stores.
 */
#include "irisk/scene/nodes/det_rect_suppression.h"

#include <algorithm>
#include <cmath>

#include "irisk/scene/kernels/bm_vector.h"

namespace irisk {
namespace {

inline constexpr float kEpsilon = 1.1920929e-07f;

float Width(const AcDetRect& r) { return std::max(r.x1 - r.x0, 0.0f); }
float Height(const AcDetRect& r) { return std::max(r.y1 - r.y0, 0.0f); }
float Area(const AcDetRect& r) { return Width(r) * Height(r); }

float IntersectionWidth(const AcDetRect& a, const AcDetRect& b) {
  // Without the clamp, two boxes apart in both directions would have two negative extents whose
  // product would count as overlap.
  return std::max(std::min(a.x1, b.x1) - std::max(a.x0, b.x0), 0.0f);
}
float IntersectionHeight(const AcDetRect& a, const AcDetRect& b) {
  return std::max(std::min(a.y1, b.y1) - std::max(a.y0, b.y0), 0.0f);
}
float Intersection(const AcDetRect& a, const AcDetRect& b) {
  return IntersectionWidth(a, b) * IntersectionHeight(a, b);
}

// The common pass: the box r at i meets every later box b, which `drop(r, b)` removes or which
// moves up to the next free place; then `finish(r)`. r is never dropped by its own pass.
template <typename Drop, typename Finish>
uint32_t Suppress(AcDetRect* rects, uint32_t count, Drop drop, Finish finish) {
  // Written as i + 1 < count because count - 1 would wrap at 0. count shrinks after each pass, so
  // a dropped box never suppresses another.
  for (uint32_t i = 0; i + 1 < count; ++i) {
    AcDetRect& r = rects[i];
    uint32_t kept = i + 1;
    for (uint32_t j = i + 1; j < count; ++j) {
      if (!drop(r, rects[j])) {
        rects[kept++] = rects[j];
      }
    }
    count = kept;
    finish(r);
  }
  return count;
}

template <typename Drop>
uint32_t Suppress(AcDetRect* rects, uint32_t count, Drop drop) {
  return Suppress(rects, count, drop, [](AcDetRect&) {});
}

void SortBy(AcDetRect* rects, uint32_t count, BmCompare compare) {
  bmHeapsort(rects, count, sizeof(AcDetRect), compare);
}

const AcDetRect& Rect(const void* element) { return *static_cast<const AcDetRect*>(element); }

}  // namespace

float acDetRectIoU(const AcDetRect& a, const AcDetRect& b) {
  const float intersection = Intersection(a, b);
  const float united = Area(a) + Area(b) - intersection;
  // Guards the division for boxes without area. Two 2 x 2 boxes shifted by 1 along x share 2 of 6,
  // which gives 1/3.
  return united < kEpsilon ? 0.0f : intersection / united;
}

uint32_t acDetRectWeightedMerge(AcDetRect* rects, uint32_t count, float costThreshold,
                                float distanceWeight) {
  // Unlike the others this pass also finishes the last box, which meets no later one.
  for (uint32_t i = 0; i < count; ++i) {
    const AcDetRect r = rects[i];  // every comparison uses the box as its pass found it
    const float rw = Width(r), rh = Height(r);
    // The sums start with the box itself. Corners at 0.2 and 0.3 with scores 0.9 and 0.6 give
    // (0.18 + 0.18) / 1.5 = 0.24.
    float sum = r.score, sumX = r.score * r.x0, sumY = r.score * r.y0;
    float sumW = r.score * rw, sumH = r.score * rh;
    uint32_t merged = 1;
    uint32_t kept = i + 1;
    for (uint32_t j = i + 1; j < count; ++j) {
      const AcDetRect& b = rects[j];
      const float dx = (r.x0 + r.x1) / 2 - (b.x0 + b.x1) / 2;
      const float dy = (r.y0 + r.y1) / 2 - (b.y0 + b.y1) / 2;
      const float distance = std::sqrt(dx * dx + dy * dy);
      const float cost =
          distance * distanceWeight / std::min(rw, rh) + (1 - std::sqrt(acDetRectIoU(r, b)));
      // A NaN cost, from a box without extent, keeps b as well.
      const float cover = 1 - cost;
      // The closer the match, the more overlap is demanded: a cost of 0.2 asks for at least 80
      // percent of r's width and of its height.
      const bool merge = cost < costThreshold && IntersectionWidth(r, b) >= rw * cover &&
                         IntersectionHeight(r, b) >= rh * cover;
      if (!merge) {
        rects[kept++] = b;
        continue;
      }
      sum += b.score;
      sumX += b.score * b.x0;
      sumY += b.score * b.y0;
      sumW += b.score * Width(b);
      sumH += b.score * Height(b);
      ++merged;
    }
    count = kept;
    AcDetRect& out = rects[i];
    // Score, class and angles remain those of the leading box; only the corners and the count
    // change.
    out.mergeCount = merged;
    out.x0 = sumX / sum;
    out.x1 = out.x0 + sumW / sum;
    out.y0 = sumY / sum;
    out.y1 = out.y0 + sumH / sum;
  }
  return count;
}

uint32_t acNonMaxSuppression(AcDetRect* rects, uint32_t count, float iouThreshold) {
  SortBy(rects, count, acDetRectScoreCompare);
  uint32_t poses = 0;
  auto drop = [&](AcDetRect& r, const AcDetRect& b) {
    if (b.classId != r.classId || !(acDetRectIoU(r, b) > iouThreshold)) {
      return false;
    }
    // The angles add up in r itself while poses counts the donors, and finish divides: on a box
    // that starts at 0, donors of 10 and 20 give 15.
    if (r.squareAnchor == 0 && b.squareAnchor == 1) {
      r.roll += b.roll;
      r.yaw += b.yaw;
      ++poses;
    }
    return true;
  };
  auto finish = [&](AcDetRect& r) {
    if (poses > 0) {
      r.roll /= static_cast<float>(poses);
      r.yaw /= static_cast<float>(poses);
    }
    // Both lambdas share this counter, so it must be 0 again before the next box.
    poses = 0;
  };
  return Suppress(rects, count, drop, finish);
}

uint32_t acCrossClassSuppression(AcDetRect* rects, uint32_t suppressing, uint32_t suppressed,
                                 uint32_t count, float iouThreshold) {
  SortBy(rects, count, acDetRectClassCompare);
  // The sort puts the higher class first, so a suppressing box may stand before or after the
  // boxes it drops: each box of the suppressed class meets every suppressing box, those already
  // kept in [0, kept) and those still to come after it. When the two classes are one, a box
  // meets only the boxes kept before it.
  const bool oneClass = suppressing == suppressed;
  auto overlapped = [&](const AcDetRect& box, uint32_t from, uint32_t to) {
    for (uint32_t j = from; j < to; ++j) {
      if (rects[j].classId == suppressing && acDetRectIoU(rects[j], box) > iouThreshold) {
        return true;
      }
    }
    return false;
  };
  uint32_t kept = 0;
  for (uint32_t k = 0; k < count; ++k) {
    const AcDetRect box = rects[k];
    const bool drop = box.classId == suppressed &&
                      (overlapped(box, 0, kept) || (!oneClass && overlapped(box, k + 1, count)));
    if (!drop) {
      rects[kept++] = box;
    }
  }
  return kept;
}

uint32_t acDetRectSmallRectSuppression(AcDetRect* rects, uint32_t count, float coverage,
                                       float areaRatio) {
  return Suppress(rects, count, [&](const AcDetRect& r, const AcDetRect& b) {
    // A b without area is kept, and testing that first avoids a division by 0.
    const float area = Area(b);
    return b.classId == r.classId && area > 0 && Intersection(r, b) / area > coverage &&
           area <= areaRatio * Area(r);
  });
}

uint32_t acDetRectLowMergeCountSuppression(AcDetRect* rects, uint32_t count, float iouThreshold,
                                           uint32_t countMargin, uint32_t minimumCount) {
  return Suppress(rects, count, [&](const AcDetRect& r, const AcDetRect& b) {
    // Testing >= before subtracting keeps the unsigned difference from wrapping. With counts 8 and
    // 3 and a margin of 4, 5 > 4 drops b.
    return r.mergeCount > minimumCount && b.classId == r.classId &&
           acDetRectIoU(r, b) > iouThreshold && r.mergeCount >= b.mergeCount &&
           r.mergeCount - b.mergeCount > countMargin;
  });
}

uint32_t acNonMaxSuppressionSmallbox(AcDetRect* rects, uint32_t count, float overlap) {
  SortBy(rects, count, acDetRectScoreCompare);
  return Suppress(rects, count, [&](const AcDetRect& r, const AcDetRect& b) {
    if (b.classId != r.classId) {
      return false;
    }
    // Dividing by the smaller area catches nested boxes that IoU rates low: area 1 inside area 10
    // has an IoU of 0.1 but a share of 1.
    const float smaller = std::min(Area(r), Area(b));
    const float share = smaller < kEpsilon ? 0.0f : Intersection(r, b) / smaller;
    return share > overlap;
  });
}

uint32_t acRemoveOverlapBoxes(AcDetRect* rects, uint32_t count, float iouThreshold, uint8_t* flags,
                              uint32_t /*flagsLength*/) {
  if (count == 0) {
    return 0;
  }
  std::fill_n(flags, count, uint8_t{0});
  for (uint32_t i = 0; i < count; ++i) {
    for (uint32_t k = i + 1; k < count; ++k) {
      if (acDetRectIoU(rects[i], rects[k]) > iouThreshold) {
        // A flagged box still takes part in later pairs. If A beats B and B beats C, both B and C
        // go even when A and C do not overlap, unlike in Suppress.
        flags[rects[i].score > rects[k].score ? k : i] = 1;
      }
    }
  }
  uint32_t kept = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (!flags[i]) {
      rects[kept++] = rects[i];
    }
  }
  return kept;
}

// Equal scores, and any comparison with a NaN, give 0, so neither box is asked to move behind the
// other.
int acDetRectScoreCompare(const void* first, const void* second) {
  return Rect(first).score < Rect(second).score ? 1 : 0;
}

int acDetRectClassCompare(const void* first, const void* second) {
  return Rect(first).classId < Rect(second).classId ? 1 : 0;
}

int acDetRectMergeCountCompare(const void* first, const void* second) {
  return Rect(first).mergeCount < Rect(second).mergeCount ? 1 : 0;
}

}  // namespace irisk
