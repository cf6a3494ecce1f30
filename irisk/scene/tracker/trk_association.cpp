#include "irisk/scene/tracker/trk_association.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "irisk/scene/kernels/bm_munkres.h"
#include "irisk/scene/kernels/bm_vector.h"
#include "irisk/scene/nodes/det_rect_suppression.h"

namespace irisk {
namespace {

inline constexpr uint32_t kMax = kAcTrkMaxTracks;
inline constexpr float kEpsilon = 1.1920929e-7f;  // areas and unions below it count as none
inline constexpr float kFillerCost = 2;           // rows and columns that pad the matrix square
inline constexpr uint32_t kLowConfidence = 1;     // a detection that reached only the low threshold

// The work arrays of one association, carved from the node's scratch.
struct AssocScratch {
  float cost[kMax * kMax];
  float costCopy[kMax * kMax];
  uint8_t solver[bmMunkresWorkspaceBytes(kMax)];
  uint32_t assignment[kMax];
  struct AgeRecord {
    uint32_t index;
    uint32_t age;
  } ages[kMax];
  uint32_t permutation[kMax];
  uint8_t visited[kMax];
  uint8_t slotInUse[kMax];
  uint32_t candidates[kMax];
  AcDetRect trackRects[kMax];
  AcDetRect candidateRects[kMax];
  uint8_t marks[kMax];
  AcTrkObject spare;
};

// Boxes by their corners x + w and y + h, as the candidate boxes have them.
float Area(const AcDetRect& r) { return std::max(r.x1 - r.x0, 0.0f) * std::max(r.y1 - r.y0, 0.0f); }

float Intersection(const AcDetRect& a, const AcDetRect& b) {
  const float w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
  const float h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
  return std::max(w, 0.0f) * std::max(h, 0.0f);
}

// The cost of giving detection d to track t: 1 - overlap, where faces measure the overlap over the
// smaller box so that a face inside a larger face box matches, and a class change needs a high IoU.
float MatchCost(const AcFace& track, const AcFace& detection, const AcTrkObjectAssocParams& params,
                bool weakFacesBarred) {
  const AcDetRect t = acTrkDetRect(track);
  const AcDetRect d = acTrkDetRect(detection);
  if (track.objectClass != kAcClassFace) {
    const float iou = acDetRectIoU(t, d);
    const bool allowed =
        track.objectClass == detection.objectClass || iou > params.crossClassIoUGate;
    return allowed ? 1 - iou : 1;
  }
  if (detection.objectClass != kAcClassFace) {
    const float iou = acDetRectIoU(t, d);
    return iou > params.crossClassIoUGate ? 1 - iou : 1;
  }
  if (weakFacesBarred && detection.confidence < 2) {
    return 1;
  }
  const float smaller = std::min(Area(t), Area(d));
  return smaller < kEpsilon ? 1 : 1 - Intersection(t, d) / smaller;
}

// When a strong face detection is among two or more, the faces that reached only the low threshold
// may not take a face track.
bool WeakFacesBarred(const AcFace* detections, uint32_t count) {
  uint32_t faces = 0;
  bool strong = false;
  for (uint32_t k = 0; k < count; ++k) {
    if (detections[k].objectClass == kAcClassFace) {
      ++faces;
      strong = strong || detections[k].confidence > kLowConfidence;
    }
  }
  return faces >= 2 && strong;
}

void FillCosts(const AcTrkObject* tracks, uint32_t count, const AcFace* detections,
               uint32_t detectionCount, uint32_t side, const AcTrkObjectAssocParams& params,
               float* cost) {
  const bool weakFacesBarred = WeakFacesBarred(detections, detectionCount);
  for (uint32_t t = 0; t < side; ++t) {
    for (uint32_t k = 0; k < side; ++k) {
      cost[t * side + k] = t < count && k < detectionCount
                               ? MatchCost(tracks[t].face, detections[k], params, weakFacesBarred)
                               : kFillerCost;
    }
  }
}

// A zeroed track for detection `detection`, with the next identifier and no slot yet.
void GiveBirth(AcTrkObject& track, const AcFace& detection, uint32_t& nextTrackId) {
  std::memset(&track, 0, sizeof track);
  track.slot = -1;
  track.peakMax = -FLT_MAX;
  track.face = detection;
  track.face.id = nextTrackId++;
}

// The matched track takes the detection, its centre and (smoothed by sizeSmoothing) its size.
void Refresh(AcTrkObject& track, const AcFace& detection, const AcTrkObjectAssocParams& params) {
  const float a = params.sizeSmoothing;
  const float w0 = track.face.w;
  const float h0 = track.face.h;
  const uint32_t id = track.face.id;
  track.face = detection;
  track.face.id = id;
  track.face.trackStatus = 1;
  track.face.w = a * w0 + (1 - a) * detection.w;
  track.face.h = a * h0 + (1 - a) * detection.h;
  track.face.x = detection.x + (detection.w - track.face.w) * 0.5f;
  track.face.y = detection.y + (detection.h - track.face.h) * 0.5f;
}

bool HasTemplate(const AcFace& box, const AcTrkObjectAssocParams& params, float gate) {
  AcTrkTemplate crop;
  return acTrkTemplateBox(box, params, gate, crop);
}

// One missed detection frame, or (countMiss false) a frame the detector did not run; returns
// whether the track is dropped.
bool Miss(AcTrkObject& track, const AcTrkObjectAssocParams& params, bool countMiss) {
  if (countMiss) {
    ++track.missCount;
  }
  const uint32_t limit = params.maxMisses[acTrkClassGroup(track.face.objectClass)];
  track.status = track.missCount < limit ? kAcTrkStatusKept : kAcTrkStatusRemove;
  return track.status == kAcTrkStatusRemove;
}

// Case of tracks and detections: the assignment, its matches and misses, and the detections that
// may start a track, of which it returns how many are born (their indices in scratch.candidates).
uint32_t MatchDetections(AcTrkObject* tracks, uint32_t count, const AcFace* detections,
                         uint32_t detectionCount, const AcTrkObjectAssocParams& params, float gate,
                         AssocScratch& scratch, uint32_t& dropped) {
  const uint32_t side = std::max(count, detectionCount);
  FillCosts(tracks, count, detections, detectionCount, side, params, scratch.cost);
  std::memcpy(scratch.costCopy, scratch.cost, sizeof(float) * side * side);
  bmMunkres(scratch.cost, side, scratch.solver, sizeof scratch.solver, scratch.assignment, 0,
            nullptr);

  for (uint32_t t = 0; t < count; ++t) {
    tracks[t].status = kAcTrkStatusActive;
    tracks[t].face.trackStatus = 1;
  }
  uint32_t candidates = 0;
  for (uint32_t k = 0; k < side; ++k) {
    const uint32_t t = scratch.assignment[k];
    if (k < detectionCount) {
      const AcFace& detection = detections[k];
      const bool match =
          t < count && 1 - scratch.costCopy[t * side + k] >= params.minMatchSimilarity;
      if (match) {
        tracks[t].missCount = 0;
        if (params.refreshBoxFromDetection != 0) {
          Refresh(tracks[t], detection, params);
        }
        if (!acTrkTakeTemplate(tracks[t], params, gate)) {
          tracks[t].status = kAcTrkStatusRemove;
          ++dropped;
        }
        continue;
      }
      if (HasTemplate(detection, params, gate)) {
        scratch.candidates[candidates++] = k;
      }
      if (t >= count) {
        continue;
      }
    }
    dropped += Miss(tracks[t], params, true) ? 1 : 0;
  }

  // A detection that reached only the low threshold keeps a track alive but starts none, and none
  // starts where a track already is.
  uint32_t strong = 0;
  for (uint32_t c = 0; c < candidates; ++c) {
    if (detections[scratch.candidates[c]].confidence > kLowConfidence) {
      scratch.candidates[strong++] = scratch.candidates[c];
    }
  }
  for (uint32_t t = 0; t < count; ++t) {
    scratch.trackRects[t] = acTrkDetRect(tracks[t].face);
  }
  uint32_t free = 0;
  for (uint32_t c = 0; c < strong; ++c) {
    AcDetRect rect = acTrkDetRect(detections[scratch.candidates[c]]);
    rect.mergeCount = scratch.candidates[c];
    bool onTrack = false;
    for (uint32_t t = 0; t < count && !onTrack; ++t) {
      onTrack = acDetRectIoU(scratch.trackRects[t], rect) > params.birthOverlapThreshold;
    }
    if (!onTrack) {
      scratch.candidateRects[free++] = rect;
    }
  }
  const uint32_t born = acRemoveOverlapBoxes(scratch.candidateRects, free,
                                             params.birthOverlapThreshold, scratch.marks, free);
  for (uint32_t b = 0; b < born; ++b) {
    scratch.candidates[b] = scratch.candidateRects[b].mergeCount;
  }
  return born;
}

int OldestFirst(const void* first, const void* second) {
  return static_cast<const AssocScratch::AgeRecord*>(first)->age <
                 static_cast<const AssocScratch::AgeRecord*>(second)->age
             ? 1
             : 0;
}

int YoungestFirst(const void* first, const void* second) {
  return static_cast<const AcTrkObject*>(first)->age > static_cast<const AcTrkObject*>(second)->age
             ? 1
             : 0;
}

// Drops the oldest tracks kept without a match until the tracks and births fit the budget.
void KeepWithinBudget(AcTrkObject* tracks, uint32_t count, uint32_t births, uint32_t dropped,
                      uint32_t budget, AssocScratch& scratch) {
  const uint32_t wanted = count + births - dropped;
  if (budget >= wanted) {
    return;
  }
  uint32_t kept = 0;
  for (uint32_t t = 0; t < count; ++t) {
    if (tracks[t].status == kAcTrkStatusKept) {
      scratch.ages[kept++] = {t, tracks[t].age};
    }
  }
  bmHeapsort(scratch.ages, kept, sizeof scratch.ages[0], OldestFirst);
  const uint32_t excess = std::min(wanted - budget, kept);
  for (uint32_t i = 0; i < excess; ++i) {
    tracks[scratch.ages[i].index].status = kAcTrkStatusRemove;
  }
}

// The next slot above `slot` below the budget that is free, or max(slot + 1, budget).
uint32_t NextFreeSlot(const uint8_t* inUse, uint32_t slot, uint32_t budget) {
  for (uint32_t s = slot + 1; s < budget; ++s) {
    if (inUse[s] == 0) {
      return s;
    }
  }
  return std::max(slot + 1, budget);
}

// Births at positions kept, kept + 1, ..., each in the lowest slot that no kept track holds.
void BearTracks(AcTrkObject* tracks, uint32_t kept, const AcFace* detections, uint32_t births,
                const AcTrkObjectAssocParams& params, float gate, uint32_t budget,
                uint32_t& nextTrackId, AssocScratch& scratch) {
  for (uint32_t t = 0; t < kept; ++t) {
    const int32_t slot = tracks[t].slot;
    if (slot >= 0 && static_cast<uint32_t>(slot) < budget) {
      scratch.slotInUse[slot] = 1;
    }
  }
  uint32_t slot = NextFreeSlot(scratch.slotInUse, UINT32_MAX, budget);
  for (uint32_t b = 0; b < births; ++b) {
    AcTrkObject& track = tracks[kept + b];
    GiveBirth(track, detections[scratch.candidates[b]], nextTrackId);
    track.slot = static_cast<int32_t>(slot);
    slot = NextFreeSlot(scratch.slotInUse, slot, budget);
    acTrkTakeTemplate(track, params, gate);
  }
}

// Newborn tracks first, then (on a detection frame) the matched ones, then the rest, each group in
// its order; the records move along the permutation's cycles through one spare record.
uint32_t Reorder(AcTrkObject* tracks, uint32_t kept, uint32_t births, bool detectionFrame,
                 AssocScratch& scratch) {
  uint32_t* order = scratch.permutation;  // order[i]: the record that goes to position i
  uint32_t n = 0;
  for (uint32_t b = 0; b < births; ++b) {
    order[n++] = kept + b;
  }
  uint32_t refreshed = 0;
  if (detectionFrame) {
    for (uint32_t t = 0; t < kept; ++t) {
      if (tracks[t].missCount == 0) {
        order[n++] = t;
        ++refreshed;
      }
    }
  }
  for (uint32_t t = 0; t < kept; ++t) {
    if (!detectionFrame || tracks[t].missCount != 0) {
      order[n++] = t;
    }
  }
  std::memset(scratch.visited, 0, sizeof scratch.visited);
  for (uint32_t start = 0; start < n; ++start) {
    if (scratch.visited[start] != 0 || order[start] == start) {
      scratch.visited[start] = 1;
      continue;
    }
    scratch.spare = tracks[start];
    uint32_t i = start;
    while (order[i] != start) {
      tracks[i] = tracks[order[i]];
      scratch.visited[i] = 1;
      i = order[i];
    }
    tracks[i] = scratch.spare;
    scratch.visited[i] = 1;
  }
  return refreshed;
}

// The older of two tracks whose `overlap` exceeds the threshold goes; `paired` chooses the pairs.
template <typename Overlap, typename Paired>
uint32_t RemoveOlder(AcTrkObject* tracks, uint32_t count, float threshold, Overlap overlap,
                     Paired paired) {
  if (count == 0) {
    return 0;
  }
  bmHeapsort(tracks, count, sizeof tracks[0], YoungestFirst);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t kept = i + 1;
    for (uint32_t j = i + 1; j < count; ++j) {
      if (!paired(tracks[i], tracks[j]) || !(overlap(tracks[i].face, tracks[j].face) > threshold)) {
        if (kept != j) {
          tracks[kept] = tracks[j];
        }
        ++kept;
      }
    }
    count = kept;
  }
  return count;
}

bool Disjoint(const AcFace& a, const AcFace& b) {
  return a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
}

float OverSmaller(const AcFace& a, const AcFace& b) {
  if (Disjoint(a, b)) {
    return 0;
  }
  return Intersection(acTrkDetRect(a), acTrkDetRect(b)) /
         std::max(1e-5f, std::min(a.w * a.h, b.w * b.h));
}

float OverUnion(const AcFace& a, const AcFace& b) {
  if (Disjoint(a, b)) {
    return 0;
  }
  const float intersection = Intersection(acTrkDetRect(a), acTrkDetRect(b));
  return intersection / std::max(1e-5f, a.w * a.h + b.w * b.h - intersection);
}

}  // namespace

uint32_t acTrkAssocScratchBytes() { return sizeof(AssocScratch); }

uint32_t acTrkCompactTracks(AcTrkObject* tracks, uint32_t count) {
  uint32_t kept = 0;
  for (uint32_t t = 0; t < count; ++t) {
    if (tracks[t].status < kAcTrkStatusRemove) {
      if (kept != t) {
        tracks[kept] = tracks[t];
      }
      ++kept;
    }
  }
  return kept;
}

AcDetRect acTrkDetRect(const AcFace& face) {
  AcDetRect rect{};
  rect.x0 = face.x;
  rect.y0 = face.y;
  rect.x1 = face.x + face.w;
  rect.y1 = face.y + face.h;
  rect.classId = face.objectClass + 1;
  rect.score = static_cast<float>(face.confidence) / 1000;
  rect.roll = static_cast<float>(face.angle1);
  rect.yaw = static_cast<float>(face.angle0);
  return rect;
}

bool acTrkTemplateBox(const AcFace& box, const AcTrkObjectAssocParams& params, float gate,
                      AcTrkTemplate& crop) {
  const float w = box.w;
  const float h = box.h;
  const float cx = box.x + 0.5f * w;
  const float cy = box.y + 0.5f * h;
  const float limit = std::min(gate, 2 * std::min(cx, cy));
  if (params.minTemplateRatio * std::min(w, h) > limit) {
    return false;
  }
  float p = params.contextAmount * (w + h);
  float s = std::sqrt((w + p) * (h + p));
  if (s > limit) {
    // The margin that makes the template just fit: (w + p)(h + p) = limit^2.
    const float disc = (w + h) * (w + h) + (w * h - limit * limit) * -4;
    if (disc < -0.01f) {
      return false;
    }
    const float d = std::sqrt(std::max(0.0f, disc));
    const float r = (d - (w + h)) * 0.5f;
    p = r < p ? r : (-(w + h) - d) * 0.5f;
    if (w + p < 0.01f || h + p < 0.01f) {
      return false;
    }
    s = std::sqrt((w + p) * (h + p));
  }
  crop = {std::max(0.0f, cx - 0.5f * s), std::max(0.0f, cy - 0.5f * s), s, p / (w + h)};
  return true;
}

bool acTrkTakeTemplate(AcTrkObject& track, const AcTrkObjectAssocParams& params, float gate) {
  AcTrkTemplate crop;
  if (!acTrkTemplateBox(track.face, params, gate, crop)) {
    return false;
  }
  track.exemplarX = crop.x;
  track.exemplarY = crop.y;
  track.exemplarW = crop.side;
  track.exemplarH = crop.side;
  track.contextRatio = crop.contextRatio;
  return true;
}

uint32_t acTrkObjectAssocTrkDet(AcTrkObject* tracks, uint32_t count, uint32_t budget,
                                const AcFace* detections, uint32_t detectionCount,
                                const AcTrkObjectAssocParams& params, float gate, uint32_t& newborn,
                                uint32_t& refreshed, uint32_t& nextTrackId, uint8_t* scratchBytes) {
  std::memset(scratchBytes, 0, sizeof(AssocScratch));
  AssocScratch& scratch = *reinterpret_cast<AssocScratch*>(scratchBytes);
  refreshed = 0;
  if (detections == nullptr) {
    detectionCount = 0;
  }

  if (count == 0) {
    // The first tracks: every detection with a template and more than the low confidence, each in
    // the slot of its position until pre-processing gives out the slots.
    uint32_t born = 0;
    for (uint32_t k = 0; k < detectionCount; ++k) {
      if (detections[k].confidence == kLowConfidence || !HasTemplate(detections[k], params, gate)) {
        continue;
      }
      AcTrkObject& track = tracks[born++];
      GiveBirth(track, detections[k], nextTrackId);
      acTrkTakeTemplate(track, params, gate);
      track.slot = static_cast<int32_t>(k);
      track.age = 1;
    }
    newborn = born;
    return born;
  }

  uint32_t dropped = 0;
  uint32_t births = 0;
  if (detectionCount > 0) {
    births =
        MatchDetections(tracks, count, detections, detectionCount, params, gate, scratch, dropped);
  } else {
    for (uint32_t t = 0; t < count; ++t) {
      tracks[t].face.trackStatus = 1;
      dropped += Miss(tracks[t], params, detections != nullptr) ? 1 : 0;
    }
  }

  KeepWithinBudget(tracks, count, births, dropped, budget, scratch);
  const uint32_t kept = acTrkCompactTracks(tracks, count);
  BearTracks(tracks, kept, detections, births, params, gate, budget, nextTrackId, scratch);
  refreshed = Reorder(tracks, kept, births, detections != nullptr, scratch);
  newborn = births;

  const uint32_t total = kept + births;
  for (uint32_t t = 0; t < total; ++t) {
    if (tracks[t].age != UINT32_MAX) {
      ++tracks[t].age;
    }
  }
  return total;
}

uint32_t acTrkObjectRemoveOldOverlapObjects(AcTrkObject* tracks, uint32_t count, float threshold) {
  return RemoveOlder(tracks, count, threshold, OverSmaller,
                     [](const AcTrkObject& a, const AcTrkObject& b) {
                       return a.face.objectClass == b.face.objectClass;
                     });
}

uint32_t acTrkObjectRemoveOldCrossClassOverlapObjects(AcTrkObject* tracks, uint32_t count,
                                                      float threshold) {
  return RemoveOlder(tracks, count, threshold, OverUnion,
                     [](const AcTrkObject&, const AcTrkObject&) { return true; });
}

}  // namespace irisk
