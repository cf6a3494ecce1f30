// The face and body tracker's links: overlapping slots merged, bodies matched to the faces inside
// them, and each linked pair's measures kept together.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/exposure/CJolvekAETracking.h"
#include "irisk/exposure/ae_face_exposure.h"
#include "irisk/exposure/jolvek_tracking_support.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/services/CROIService.h"
#include "vrm/log/CLogger.h"

namespace irisk {

using namespace jolvek_tracking;

// Folds a lost slot into the seen slot of the same kind that replaced it, then pairs faces with
// bodies by rectangle and stores how each face sits on its body. Matching runs the merge first, so
// that it works on settled ids. Links are ids, not pointers, so a merge must redirect those that
// name a vanished id, and later steps look the body up again. The ratios and offsets stored for a
// linked pair are what place and size the face once it is lost.
void CJolvekAETracking::mergeFacesAndBodies() {
  bool merged = true;
  while (merged) {
    merged = false;
    for (unsigned i = 0; i < kTrackerSlots && !merged; ++i) {
      const ts_JOLVEKAE_TrackedObject& a = slots_[i];
      if (a.id == 0 || a.kind > 1 || a.updated == 0) {
        continue;
      }
      int best = -1;
      float bestScore = 0.4f;
      for (unsigned j = 0; j < kTrackerSlots; ++j) {
        const ts_JOLVEKAE_TrackedObject& b = slots_[j];
        // A candidate must have been gone at least as long as the seen object has existed. Against
        // an age of 66 ms, a slot lost for 100 ms qualifies; one lost for 33 ms was still present
        // beside the newcomer, so it is a different object.
        if (j == i || b.id == 0 || b.kind != a.kind || b.updated != 0 || b.disappeared == 0 ||
            b.disappeared < a.age) {
          continue;
        }
        const float score = PositionScore(b, a.x, a.y, a.width, a.height, true);
        if (score > bestScore) {
          bestScore = score;
          best = static_cast<int>(j);
        }
      }
      if (best >= 0) {
        // The merge clears one of the two slots, possibly the one `a` refers to, so the ids and
        // the kind are copied before it.
        const uint32_t ids[2] = {slots_[i].id, slots_[best].id};
        const uint32_t kind = a.kind;
        merge2Objects(i, static_cast<unsigned>(best));
        const ts_JOLVEKAE_TrackedObject& survivor =
            slots_[i].id != 0 ? slots_[i] : slots_[static_cast<unsigned>(best)];
        for (auto& s : slots_) {
          if (s.id != 0 && s.kind != kind && (s.associated == ids[0] || s.associated == ids[1]) &&
              s.associated != survivor.id) {
            if (Logs(0x00E)) {
              vrm::CLogger::Log("  post-merge: Reassociate obj %u: assId: %u => %u\n", s.id,
                                s.associated, survivor.id);
            }
            s.associated = survivor.id;
          }
        }
        // The slots have changed, so the scan starts again from the first. Each merge frees one
        // slot, which bounds the number of passes.
        merged = true;
      }
    }
  }
}

// The slot with the greater age survives, `b` on a tie, and keeps its age and its geometry
// relative to the body. Id, link and rectangle come from the other slot.
void CJolvekAETracking::merge2Objects(unsigned a, unsigned b) {
  const bool keepA = slots_[a].age > slots_[b].age;
  ts_JOLVEKAE_TrackedObject& keep = keepA ? slots_[a] : slots_[b];
  ts_JOLVEKAE_TrackedObject& other = keepA ? slots_[b] : slots_[a];
  keep.associated = other.associated;
  keep.x = other.x;
  keep.y = other.y;
  keep.width = other.width;
  keep.height = other.height;
  keep.face = other.face != nullptr ? other.face : keep.face;
  keep.object = other.object != nullptr ? other.object : keep.object;
  keep.current = other.updated != 0 ? other.current : keep.current;
  keep.frontal = other.updated != 0 ? other.frontal : keep.frontal;
  if (other.faceBodyRatio > 0.001f) {
    keep.faceBodyRatio = other.faceBodyRatio;
  }
  // A measure without usable weight must not wipe out the surviving slot's frontal history.
  if (other.lastFrontal.weight > kMinWeight) {
    keep.lastFrontal = other.lastFrontal;
  }
  if (other.lastPrediction.weight > kMinWeight) {
    keep.lastPrediction = other.lastPrediction;
  }
  keep.disappeared = std::min(keep.disappeared, other.disappeared);
  keep.updated = keep.updated | other.updated;
  keep.id = other.id;
  if (Logs(0x005)) {
    vrm::CLogger::Log("REROVE2: merge %u into %u\n", other.id, keep.id);
  }
  other = {};
}

// Multiplies the closeness of the two centres on each axis, in body sizes. With centres 0.05 apart
// across a body 0.4 wide and 0.2 apart down one 0.6 high, the score is 0.875 x 0.667 = 0.58,
// enough for a link.
float CJolvekAETracking::rectInclusionScore(const ts_JOLVEKAE_TrackedObject& f,
                                            const ts_JOLVEKAE_TrackedObject& b) {
  if (f.x > b.x + b.width || b.x > f.x + f.width || f.y > b.y + b.height || b.y > f.y + f.height ||
      b.width <= 0 || b.height <= 0) {
    return 0;
  }
  const float mx = 1 - std::fabs((f.x + f.width / 2) - (b.x + b.width / 2)) / b.width;
  const float my = 1 - std::fabs((f.y + f.height / 2) - (b.y + b.height / 2)) / b.height;
  // Two negative factors would multiply to a positive score, so both signs are tested first.
  return (mx >= 0 && my >= 0) ? mx * my : 0.0f;
}

void CJolvekAETracking::matchBodiesAndFaces() {
  mergeFacesAndBodies();
  for (auto& f : slots_) {
    if (!IsFace(f) || f.updated == 0) {
      continue;
    }
    ts_JOLVEKAE_TrackedObject* best = nullptr;
    float bestScore = 0.4f;
    for (auto& b : slots_) {
      if (!IsBody(b)) {
        continue;
      }
      const float score = rectInclusionScore(f, b);
      if (score > bestScore) {
        bestScore = score;
        best = &b;
      }
    }
    if (best != nullptr) {
      if (f.associated != 0 && f.associated != best->id && Logs(0x00E)) {
        vrm::CLogger::Log("WARNING: Associated body changed for face %u (body: %u -> %u)\n", f.id,
                          f.associated, best->id);
      }
      f.associated = best->id;
      // Two faces can choose the same body; its back link then names the later one in slot order.
      best->associated = f.id;
    } else if (f.associated != 0 && findById(f.associated, false) == nullptr) {
      if (Logs(0x00E)) {
        vrm::CLogger::Log(
            "ERROR: Face %u was associated with body %u, but the body is not available anymore\n",
            f.id, f.associated);
      }
      f.associated = 0;
    }
  }
}

// Measures only pairs in which both sides were updated, since mixing a fresh rectangle with an old
// one would give a false offset.
void CJolvekAETracking::correlateBodiesAndFaces() {
  for (auto& f : slots_) {
    if (!IsFace(f) || f.associated == 0) {
      continue;
    }
    const ts_JOLVEKAE_TrackedObject* b = findById(f.associated, false);
    if (b == nullptr || b->current.average < 0.01f || f.updated == 0 || b->updated == 0) {
      continue;
    }
    if (f.frontal != 0) {
      f.faceBodyRatio = f.lastFrontal.average / b->current.average;
    }
    f.offsetX = b->width > 0 ? ((f.x + f.width / 2) - (b->x + b->width / 2)) / b->width : 0;
    f.offsetY = b->height > 0 ? ((f.y + f.height / 2) - (b->y + b->height / 2)) / b->height : 0;
    // The size ratios change only on frontal faces, whereas the offset follows every updated one.
    if (f.frontal != 0) {
      f.widthRatio = b->width > 0 ? f.width / b->width : 0;
      f.heightRatio = b->height > 0 ? f.height / b->height : 0;
    }
  }
}

}  // namespace irisk
