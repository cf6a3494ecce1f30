// The face and body tracker: one step per frame measures this frame's faces and bodies, updates or
// creates their slots, links faces to bodies, predicts the faces that are not seen and drops what
// has been gone too long. Linking faces to bodies, the prediction of unseen faces and the outputs
// have files of their own.
#include "irisk/exposure/CJolvekAETracking.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/exposure/ae_face_exposure.h"
#include "irisk/exposure/jolvek_tracking_support.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/services/CROIService.h"
#include "vrm/log/CLogger.h"

namespace irisk {

using namespace jolvek_tracking;

namespace {

// Floor for the ids that the tracker hands out itself when an item arrives with id 0.
constexpr uint32_t kFirstId = 100;

uint32_t g_debugFlags = 0;

// Constant initialisation makes the trackers usable from other static constructors, whatever order
// those run in.
constinit CJolvekAETracking g_trackers[4] = {CJolvekAETracking(0), CJolvekAETracking(1),
                                             CJolvekAETracking(2), CJolvekAETracking(4)};
// Indexed by channel number. Channel 3 has no tracker, and channel 4 uses the fourth array
// element.
CJolvekAETracking* const kByChannel[5] = {&g_trackers[0], &g_trackers[1], &g_trackers[2], nullptr,
                                          &g_trackers[3]};

}  // namespace

// Returns null for channel 3 and for anything above 4, so callers must check the result.
CJolvekAETracking* getJOLVEKTrackerForChannel(uint32_t channel) {
  return channel < 5 ? kByChannel[channel] : nullptr;
}

// Flags are added to those already set, and they apply to all trackers at once.
void setJOLVEKv2DebugFlags(uint32_t flags) { g_debugFlags |= flags; }
uint32_t JOLVEKv2DebugFlags() { return g_debugFlags; }

void CJolvekAETracking::reset() {
  faceCount_ = 0;
  // Zeroed slots have id 0, which marks a slot as free.
  std::memset(static_cast<void*>(slots_), 0, sizeof slots_);
  shadow_ = {};
  for (auto& row : labels_) {
    std::memset(row, ' ', kTrackerGrid);
    // The terminator after the grid columns makes each row a printable string. beginStep refills
    // only the columns, so it survives from step to step.
    row[kTrackerGrid] = 0;
  }
  finalPrediction_ = {};
  nonFiltered_ = {};
  // computeObjectAverage never yields a negative weight, so -1 cannot be mistaken for a measured
  // one.
  finalPrediction_.weight = nonFiltered_.weight = -1.0f;
  exposureChange_ = 1.0f;
  period_ = 1;
  timestamp_ = 0;
  bodyDebug_ = nullptr;
  lastId_ = kFirstId;
  // beginStep increments before use, so the first step after a reset is number 0.
  step_ = -1;
}

// Runs one whole step. The order matters: beginStep clears the labels and update marks, the two
// loops fill them, and computeDeepShadow and endStep read them. It returns 0 even when a face or
// body found no slot.
int CJolvekAETracking::Process(int32_t channel, uint64_t timestamp, uint32_t frame,
                               const uint32_t (*tiles)[32], const uint16_t (*weights)[16],
                               const _sROIItem* faces, uint32_t faceCount,
                               const _sROIItemObject* objects, uint32_t objectCount,
                               bool skipCoreCorrection) {
  // Only the channel number changes; the slots and the step count carry over.
  if (channel != channel_) {
    if (Logs(0x200)) {
      vrm::CLogger::Log("It %d: Change channel %d for this face tracker %p, was channel %d\n",
                        step_, channel, static_cast<void*>(this), channel_);
    }
    channel_ = static_cast<int8_t>(channel);
  }
  // step_ still holds the previous step's number here, so the first three steps after a reset use
  // a fixed 33 ms. Later ones use the time between timestamps, or 33 to 34 ms when there is no
  // configurator or the timestamp did not advance.
  if (step_ < 2) {
    period_ = 33;
  } else if (CSystemConfigurator::instance != nullptr && timestamp > timestamp_) {
    // The converter takes 32 bits; clamping keeps a long gap long, where plain truncation could
    // make it look short.
    const uint64_t ticks = std::min<uint64_t>(timestamp - timestamp_, UINT32_MAX);
    period_ = ClockToMicroSecondConvert(static_cast<uint32_t>(ticks)) / 1000;
  } else {
    period_ = step_ % 3 != 0 ? 34 : 33;
  }
  timestamp_ = timestamp;
  frame_ = frame;
  beginStep();
  faceCount = std::min<uint32_t>(faceCount, kROIItems);
  objectCount = std::min<uint32_t>(objectCount, kROIExtraItems);
  for (uint32_t i = 0; faces != nullptr && i < faceCount; ++i) {
    const _sROIItem& item = faces[i];
    const sFloatRect& r = item.secondaryRect[0];
    // Only items with isFace set get the label f, and computeDeepShadow counts only those tiles as
    // face.
    ts_object_average average = computeObjectAverage(tiles, weights, r.x, r.y, r.width, r.height,
                                                     item.isFace != 0 ? 'f' : 'H');
    if (!skipCoreCorrection) {
      correctFaceAverageFromCore(&average);
    }
    updateFace(item.id, &item, average);
  }
  for (uint32_t i = 0; objects != nullptr && i < objectCount; ++i) {
    const _sROIItemObject& item = objects[i];
    if (item.objectClass != 1) {
      if (item.objectClass == 0 && Logs(0x200)) {
        vrm::CLogger::Log("Should not have faces here [%d].category=%d\n", i, item.objectClass);
      } else if (Logs(0x00E)) {
        vrm::CLogger::Log("Skip [%d].category=%d\n", i, item.objectClass);
      }
      continue;
    }
    const sFloatRect& r = item.rect[0];
    const ts_object_average average =
        computeObjectAverage(tiles, weights, r.x, r.y, r.width, r.height, 'B');
    updateObject(item.id, &item, average);
  }
  computeDeepShadow(faceCount, tiles);
  endStep();
  if (Logs(0x002)) {
    print();
  }
  return 0;
}

void CJolvekAETracking::beginStep() {
  running_ = 1;
  ++step_;
  for (auto& s : slots_) {
    s.updated = 0;
  }
  for (auto& row : labels_) {
    std::memset(row, ' ', kTrackerGrid);
  }
  // Index of the last box packed into the debug words, so -1 means none yet in this step.
  bodyBoxes_ = faceBoxes_ = -1;
}

// Averages the tiles under a rectangle given in fractions of the image, weighting each by its
// covered area and its table weight. It also marks those tiles with the label and, if debug
// metadata is attached, records the box there.
ts_object_average CJolvekAETracking::computeObjectAverage(const uint32_t (*tiles)[32],
                                                          const uint16_t (*weights)[16], float x,
                                                          float y, float w, float h, char label) {
  ts_object_average out = {};
  const float n = kTrackerGrid;
  // The comparisons are negated so that a NaN coordinate also ends here, with an all-zero result,
  // and never reaches the conversion to int.
  if (tiles == nullptr || weights == nullptr || !(x * n <= n) || !((x + w) * n >= 0) ||
      !(y * n <= n) || !((y + h) * n >= 0)) {
    return out;
  }
  // The end is exclusive. On a grid of 16, a start of 0.1 and a size of 0.25 run from 1.6 to 5.6,
  // which gives tiles 1 to 5.
  const auto span = [n](float start, float size, int* first, int* end) {
    *first = std::clamp(static_cast<int>(std::clamp(start * n, 0.0f, n)), 0, 16);
    *end = std::clamp(static_cast<int>(std::ceil(std::min((start + size) * n, n))), 0, 16);
  };
  int c0 = 0, c1 = 0, r0 = 0, r1 = 0;
  span(x, w, &c0, &c1);
  span(y, h, &r0, &r1);
  // The covered share of an edge tile.
  const auto share = [n](int index, int first, int last, float start, float size) {
    const float lo = std::max(start * n, static_cast<float>(index));
    const float hi = std::min((start + size) * n, static_cast<float>(index + 1));
    // Inner tiles are covered in full. In the example above, tile 1 counts 0.4 and tile 5 counts
    // 0.6; a rectangle inside a single tile counts its own size.
    if (index != first && index != last) {
      return 1.0f;
    }
    return std::clamp(hi - lo, 0.0f, 1.0f);
  };
  float weightSum = 0;
  float sum = 0;
  float coreSum = 0;
  uint32_t core = 0;
  for (int r = r0; r < r1; ++r) {
    const float rowShare = share(r, r0, r1 - 1, y, h);
    for (int c = c0; c < c1; ++c) {
      const float coverage = rowShare * share(c, c0, c1 - 1, x, w);
      const float v = static_cast<float>(tiles[r][c]);
      // Core tiles are those covered completely, with a little room for rounding. Their mean
      // ignores the weight table.
      if (coverage > 0.99f) {
        coreSum += v;
        ++core;
      }
      const float weight = coverage * static_cast<float>(weights[r][c]) / 256.0f;
      // Overlaps are settled by character code: f beats H, H beats B, and all beat the blank. A
      // body measured later therefore does not erase a face.
      labels_[r][c] = std::max(labels_[r][c], label);
      weightSum += weight;
      sum += weight * v;
    }
  }
  // With no weight under the rectangle, the average and weight stay 0, and updateWithData can
  // treat the item as not measured.
  if (weightSum > 0) {
    out.average = sum / weightSum;
    out.weight = weightSum;
  }
  out.coreAverage = core > 0 ? coreSum / static_cast<float>(core) : 0;
  out.coreTiles = static_cast<uint16_t>(core);
  if (bodyDebug_ != nullptr) {
    uint32_t* words = bodyDebug_->words;
    const bool body = label == 'B' || label == 'b';
    const bool face = label == 'F' || label == 'f';
    if (body || face) {
      int32_t& packed = body ? bodyBoxes_ : faceBoxes_;
      const unsigned base = body ? 19 : 23;
      const unsigned rect = body ? 9 : 13;
      if (body) {
        ++words[8];
      }
      // Eight boxes of each sort fit, one hex digit per box in each word. Further bodies are still
      // counted in word 8, but their boxes are not stored.
      if (packed + 1 < 8) {
        ++packed;
        const unsigned shift = 4 * static_cast<unsigned>(packed);
        words[base] |= (static_cast<uint32_t>(c0) & 15) << shift;
        words[base + 1] |= (static_cast<uint32_t>(r0) & 15) << shift;
        // The exclusive end can be 16, which does not fit four bits, so it is stored as 15.
        words[base + 2] |= static_cast<uint32_t>(std::min(c1, 15)) << shift;
        words[base + 3] |= static_cast<uint32_t>(std::min(r1, 15)) << shift;
        if (packed == 0) {
          words[rect] = DebugWord(x * 1024);
          words[rect + 1] = DebugWord(y * 1024);
          words[rect + 2] = DebugWord(w * 1024);
          words[rect + 3] = DebugWord(h * 1024);
        }
      }
    }
  }
  return out;
}

// Pulls the average of a dark face towards its core, the tiles that hold nothing but face. The
// pull grows as the core darkens from 64 to 32 and as it widens from 1 to 17 tiles. With an
// average of 100 and a core of 48 over 9 tiles, f and t are both 0.5, the blend is 74 and the
// result 87.
bool CJolvekAETracking::correctFaceAverageFromCore(ts_object_average* a) const {
  if (a->coreTiles <= 1 || a->coreAverage >= 64) {
    return false;
  }
  const float f = std::max(0.0f, (a->coreAverage - 32) / 32);
  const float t = std::min(1.0f, (static_cast<float>(a->coreTiles) - 1) / 16);
  a->average = t * std::trunc(f * std::trunc(a->average) + (1 - f) * std::trunc(a->coreAverage)) +
               (1 - t) * a->average;
  return true;
}

// Faces and other objects are looked up separately, so a face and a body may carry the same id. Id
// 0 is refused because it would match free slots.
ts_JOLVEKAE_TrackedObject* CJolvekAETracking::findById(uint32_t id, bool face) {
  if (id == 0) {
    return nullptr;
  }
  for (auto& s : slots_) {
    if (s.id == id && (s.kind == 0) == face) {
      return &s;
    }
  }
  return nullptr;
}

int CJolvekAETracking::updateFace(uint32_t id, const _sROIItem* item,
                                  const ts_object_average& average) {
  const sFloatRect& r = item->secondaryRect[0];
  ts_JOLVEKAE_TrackedObject* slot = findById(id, true);
  if (slot == nullptr) {
    // A face whose id is new or 0 may still be a known one, so its position is tried before a slot
    // is spent on it. The slot then takes over the new id, or keeps its own if the item has none.
    slot = findFaceByPosition(r.x, r.y, r.width, r.height);
    if (slot != nullptr) {
      slot->id = id != 0 ? id : slot->id;
    }
  }
  if (slot == nullptr) {
    slot = createFace(item);
  }
  if (slot == nullptr) {
    vrm::CLogger::Log("REROVE2 WARNING: %s:%d: condition not met\n", __FILE__, __LINE__);
    vrm::CLogger::Log("TRACKER: NO MORE SPACE FOR FACES!!!\n");
    print();
    return -1;
  }
  // Must be set before updateWithData, which reads isFace through it. The slot keeps a pointer to
  // the caller's item and not a copy.
  slot->face = item;
  updateWithData(slot, average, r.x, r.y, r.width, r.height);
  return 0;
}

int CJolvekAETracking::updateObject(uint32_t id, const _sROIItemObject* item,
                                    const ts_object_average& average) {
  const sFloatRect& r = item->rect[0];
  ts_JOLVEKAE_TrackedObject* slot = findById(id, false);
  if (slot == nullptr) {
    // Bodies are matched by id alone, and createObject never evicts anything to make room.
    slot = createObject(item);
  }
  if (slot == nullptr) {
    vrm::CLogger::Log("TRACKER: NO MORE SPACE FOR OBJECTS!!!\n");
    return -1;
  }
  slot->object = item;
  updateWithData(slot, average, r.x, r.y, r.width, r.height);
  return 0;
}

void CJolvekAETracking::updateWithData(ts_JOLVEKAE_TrackedObject* s,
                                       const ts_object_average& average, float x, float y, float w,
                                       float h) {
  // A measurement with too little weight leaves the last good average in place, and endStep then
  // counts the slot as unseen. The position and age are updated either way.
  if (average.weight >= kMinWeight) {
    s->updated = 1;
    s->frontal = s->face != nullptr ? s->face->isFace : 0;
    s->current = average;
    if (s->kind == 0 && s->frontal != 0) {
      s->lastFrontal = average;
    }
  } else {
    s->updated = 0;
    s->frontal = 0;
  }
  s->x = x;
  s->y = y;
  s->width = w;
  s->height = h;
  // The age stops growing instead of wrapping round to a young value.
  if (s->age <= UINT32_MAX - period_) {
    s->age += period_;
  }
}

ts_JOLVEKAE_TrackedObject* CJolvekAETracking::findFaceByPosition(float x, float y, float w,
                                                                 float h) {
  // The first pass scores every face slot; the second takes only those already missing and tells
  // PositionScore so. A match needs a score above 0.3, and on a tie the lower slot wins.
  for (int pass = 0; pass < 2; ++pass) {
    ts_JOLVEKAE_TrackedObject* best = nullptr;
    float bestScore = 0.3f;
    for (auto& s : slots_) {
      if (!IsFace(s) || (pass == 1 && s.disappeared == 0)) {
        continue;
      }
      const float score = PositionScore(s, x, y, w, h, pass == 1);
      if (score > bestScore) {
        bestScore = score;
        best = &s;
      }
    }
    if (best != nullptr) {
      return best;
    }
  }
  return nullptr;
}

// Finds a slot in order of preference: a free one, then a body whose last prediction weighs less
// than 1, then the body in the highest slot. Other faces are never displaced, so null means that
// every slot holds a face.
ts_JOLVEKAE_TrackedObject* CJolvekAETracking::createFace(const _sROIItem* item) {
  ts_JOLVEKAE_TrackedObject* slot = nullptr;
  for (auto& s : slots_) {
    if (s.id == 0) {
      slot = &s;
      break;
    }
  }
  if (slot == nullptr) {
    vrm::CLogger::Log("Could not create a face, try to delete a small object");
    for (auto& s : slots_) {
      if (s.kind != 0 && s.lastPrediction.weight < 1.0f) {
        slot = &s;
        break;
      }
    }
  }
  if (slot == nullptr) {
    vrm::CLogger::Log("Could not create a face, try to delete the oldest object");
    for (int i = kTrackerSlots - 1; i >= 0 && slot == nullptr; --i) {
      if (slots_[i].kind != 0) {
        slot = &slots_[i];
      }
    }
  }
  if (slot == nullptr) {
    vrm::CLogger::Log("Could not create a face, no empty space");
    return nullptr;
  }
  *slot = {};
  if (item->id != 0) {
    slot->id = item->id;
  } else {
    // If the counter wraps to 0 it is lifted back to kFirstId, so the free marker 0 is never given
    // out as an id.
    lastId_ = std::max(lastId_ + 1, kFirstId);
    slot->id = lastId_;
  }
  slot->kind = 0;
  slot->face = item;
  return slot;
}

ts_JOLVEKAE_TrackedObject* CJolvekAETracking::createObject(const _sROIItemObject* item) {
  for (auto& s : slots_) {
    if (s.id == 0) {
      s = {};
      s.id = item->id;
      s.kind = item->objectClass;
      if (s.id == 0) {
        lastId_ = std::max(lastId_ + 1, kFirstId);
        s.id = lastId_;
      }
      return &s;
    }
  }
  vrm::CLogger::Log("REROVE2 WARNING: %s:%d: condition not met\n", __FILE__, __LINE__);
  return nullptr;
}

// Compares the darkest face tile with the brightest face tile and with the brightest tile
// elsewhere. It reads the labels, so it must run after all rectangles are measured. For a face
// from 40 to 240 with 400 outside, the contrasts are about 6 and 10, which counts as deep shadow.
void CJolvekAETracking::computeDeepShadow(uint32_t faceCount, const uint32_t (*tiles)[32]) {
  shadow_ = {};
  // Starting at the maximum lets the first face tile replace it. If no tile is labelled f, faceMax
  // stays 0, the inside contrast is close to 0 and deep stays false.
  shadow_.faceMin = 0xFFFF;
  if (faceCount == 0 || tiles == nullptr) {
    return;
  }
  for (unsigned r = 0; r < kTrackerGrid; ++r) {
    for (unsigned c = 0; c < kTrackerGrid; ++c) {
      const auto v = static_cast<uint16_t>(tiles[r][c] & 0xFFFF);
      if (labels_[r][c] == 'f') {
        shadow_.faceMax = std::max(shadow_.faceMax, v);
        shadow_.faceMin = std::min(shadow_.faceMin, v);
      } else {
        shadow_.outsideMax = std::max(shadow_.outsideMax, v);
      }
    }
  }
  // The small offset avoids a division by zero when a face tile reads 0.
  shadow_.insideContrast = (shadow_.faceMax + 0.0001f) / (shadow_.faceMin + 0.0001f);
  shadow_.outsideContrast = (shadow_.outsideMax + 0.0001f) / (shadow_.faceMin + 0.0001f);
  shadow_.deep = shadow_.insideContrast >= 5.0f && shadow_.outsideContrast >= 8.0f;
}

void CJolvekAETracking::endStep() {
  running_ = 0;
  // Linking comes before the loop below, while slots not updated in this step still hold their
  // item pointers and the missing times are those of the previous step.
  matchBodiesAndFaces();
  correlateBodiesAndFaces();
  for (auto& s : slots_) {
    if (s.id == 0) {
      continue;
    }
    const auto grow = [&]() {
      // The missing time is in milliseconds and stops at 65535 instead of wrapping, which would
      // make a long-lost slot look recent.
      s.disappeared = static_cast<uint16_t>(std::min<uint32_t>(s.disappeared + period_, 0xFFFF));
    };
    if (s.updated == 0) {
      s.object = nullptr;
      s.face = nullptr;
      // A face that was measured but is not frontal also ages as missing, yet it keeps its item
      // pointer, unlike a slot that was not updated.
      grow();
    } else if (s.kind == 0 && s.frontal == 0) {
      if (Logs(0x003)) {
        vrm::CLogger::Log("Face %u is non frontal -> considered as disappeared (%u)\n", s.id,
                          s.disappeared);
      }
      grow();
    } else {
      s.disappeared = 0;
    }
  }
  predictFacesAverageAndWeight();
  // Removal follows prediction, so a slot dropped in this step could still take part in the
  // prediction.
  removeDisappeared();
  if ((g_debugFlags & 0x1000) != 0) {
    sendObjectsOnROIService();
  }
  fillBodyDebugMetadata();
}

}  // namespace irisk
