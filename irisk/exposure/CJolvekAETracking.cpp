// The face and body tracker: one step per frame measures this frame's faces and bodies, updates or
// creates their slots, links faces to bodies, predicts the faces that are not seen and drops what
// has been gone too long.

#include "irisk/exposure/CJolvekAETracking.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/exposure/ae_face_exposure.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/services/CROIService.h"
#include "vrm/log/CLogger.h"

namespace irisk {

namespace {

constexpr float kMinWeight = 1.0f / 256;
constexpr uint32_t kFastFadeMs = 400;
constexpr uint32_t kBodyFadeMs = 5000;
constexpr uint32_t kFirstId = 100;
constexpr uint64_t kTimeCodeTicksPerMicrosecond = 6;  // the ISP time code runs at 6 MHz

uint32_t g_debugFlags = 0;

constinit CJolvekAETracking g_trackers[4] = {CJolvekAETracking(0), CJolvekAETracking(1),
                                             CJolvekAETracking(2), CJolvekAETracking(4)};
CJolvekAETracking* const kByChannel[5] = {&g_trackers[0], &g_trackers[1], &g_trackers[2], nullptr,
                                          &g_trackers[3]};

bool Logs(uint32_t bits) { return (g_debugFlags & bits) != 0; }

bool IsFace(const ts_JOLVEKAE_TrackedObject& s) { return s.id != 0 && s.kind == 0; }
bool IsBody(const ts_JOLVEKAE_TrackedObject& s) { return s.id != 0 && s.kind == 1; }

/// The likeness of two rectangles by size and place, 0 when they are far apart.
float PositionScore(const ts_JOLVEKAE_TrackedObject& s, float x, float y, float w, float h,
                    bool wide) {
  float sw = w + s.width;
  float sh = h + s.height;
  if (wide) {
    sw = std::max(2 * sw, 0.4f);
    sh = std::max(2 * sh, 0.4f);
  }
  if (sw <= 0 || sh <= 0) {
    return 0;
  }
  const float a = 1 - std::fabs(s.width - w) / sw;
  const float b = 1 - std::fabs(s.height - h) / sh;
  const float c = 1 - std::fabs(s.x - x) / sw;
  const float d = 1 - std::fabs(s.y - y) / sh;
  return (a > 0 && b > 0 && c > 0 && d > 0) ? a * b * c * d : 0.0f;
}

}  // namespace

CJolvekAETracking* getJOLVEKTrackerForChannel(uint32_t channel) {
  return channel < 5 ? kByChannel[channel] : nullptr;
}

void setJOLVEKv2DebugFlags(uint32_t flags) { g_debugFlags |= flags; }
uint32_t JOLVEKv2DebugFlags() { return g_debugFlags; }

void CJolvekAETracking::reset() {
  faceCount_ = 0;
  std::memset(static_cast<void*>(slots_), 0, sizeof slots_);
  shadow_ = {};
  for (auto& row : labels_) {
    std::memset(row, ' ', kTrackerGrid);
    row[kTrackerGrid] = 0;
  }
  finalPrediction_ = {};
  nonFiltered_ = {};
  finalPrediction_.weight = nonFiltered_.weight = -1.0f;
  exposureChange_ = 1.0f;
  period_ = 1;
  timestamp_ = 0;
  bodyDebug_ = nullptr;
  lastId_ = kFirstId;
  step_ = -1;
}

int CJolvekAETracking::Process(int32_t channel, uint64_t timestamp, uint32_t frame,
                               const uint32_t (*tiles)[32], const uint16_t (*weights)[16],
                               const _sROIInfoItem* faces, uint32_t faceCount,
                               const _sROIExtraItem* objects, uint32_t objectCount,
                               bool skipCoreCorrection) {
  if (channel != channel_) {
    if (Logs(0x200)) {
      vrm::CLogger::Log("It %d: Change channel %d for this face tracker %p, was channel %d\n",
                        step_, channel, static_cast<void*>(this), channel_);
    }
    channel_ = static_cast<int8_t>(channel);
  }
  if (step_ < 2) {
    period_ = 33;
  } else if (CSystemConfigurator::instance != nullptr && timestamp > timestamp_) {
    period_ = static_cast<uint32_t>((timestamp - timestamp_) / kTimeCodeTicksPerMicrosecond / 1000);
  } else {
    period_ = step_ % 3 != 0 ? 34 : 33;
  }
  timestamp_ = timestamp;
  frame_ = frame;
  beginStep();
  faceCount = std::min<uint32_t>(faceCount, kROIItems);
  objectCount = std::min<uint32_t>(objectCount, kROIExtraItems);
  for (uint32_t i = 0; faces != nullptr && i < faceCount; ++i) {
    const _sROIInfoItem& item = faces[i];
    const sFloatRect& r = item.secondaryRect[0];
    ts_object_average average = computeObjectAverage(tiles, weights, r.x, r.y, r.width, r.height,
                                                     item.isFace != 0 ? 'f' : 'H');
    if (!skipCoreCorrection) {
      correctFaceAverageFromCore(&average);
    }
    updateFace(item.id, &item, average);
  }
  for (uint32_t i = 0; objects != nullptr && i < objectCount; ++i) {
    const _sROIExtraItem& item = objects[i];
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
  bodyBoxes_ = faceBoxes_ = -1;
}

ts_object_average CJolvekAETracking::computeObjectAverage(const uint32_t (*tiles)[32],
                                                          const uint16_t (*weights)[16], float x,
                                                          float y, float w, float h, char label) {
  ts_object_average out = {};
  const float n = kTrackerGrid;
  if (tiles == nullptr || weights == nullptr || !(x * n <= n) || !((x + w) * n >= 0) ||
      !(y * n <= n) || !((y + h) * n >= 0)) {
    return out;
  }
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
      if (coverage > 0.99f) {
        coreSum += v;
        ++core;
      }
      const float weight = coverage * static_cast<float>(weights[r][c]) / 256.0f;
      labels_[r][c] = std::max(labels_[r][c], label);
      weightSum += weight;
      sum += weight * v;
    }
  }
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
      if (packed + 1 < 8) {
        ++packed;
        const unsigned shift = 4 * static_cast<unsigned>(packed);
        words[base] |= (static_cast<uint32_t>(c0) & 15) << shift;
        words[base + 1] |= (static_cast<uint32_t>(r0) & 15) << shift;
        words[base + 2] |= static_cast<uint32_t>(std::min(c1, 15)) << shift;
        words[base + 3] |= static_cast<uint32_t>(std::min(r1, 15)) << shift;
        if (packed == 0) {
          words[rect] = static_cast<uint32_t>(x * 1024);
          words[rect + 1] = static_cast<uint32_t>(y * 1024);
          words[rect + 2] = static_cast<uint32_t>(w * 1024);
          words[rect + 3] = static_cast<uint32_t>(h * 1024);
        }
      }
    }
  }
  return out;
}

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

int CJolvekAETracking::updateFace(uint32_t id, const _sROIInfoItem* item,
                                  const ts_object_average& average) {
  const sFloatRect& r = item->secondaryRect[0];
  ts_JOLVEKAE_TrackedObject* slot = findById(id, true);
  if (slot == nullptr) {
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
  slot->face = item;
  updateWithData(slot, average, r.x, r.y, r.width, r.height);
  return 0;
}

int CJolvekAETracking::updateObject(uint32_t id, const _sROIExtraItem* item,
                                    const ts_object_average& average) {
  const sFloatRect& r = item->rect[0];
  ts_JOLVEKAE_TrackedObject* slot = findById(id, false);
  if (slot == nullptr) {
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
  if (s->age <= UINT32_MAX - period_) {
    s->age += period_;
  }
}

ts_JOLVEKAE_TrackedObject* CJolvekAETracking::findFaceByPosition(float x, float y, float w,
                                                                 float h) {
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

ts_JOLVEKAE_TrackedObject* CJolvekAETracking::createFace(const _sROIInfoItem* item) {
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
    lastId_ = std::max(lastId_ + 1, kFirstId);
    slot->id = lastId_;
  }
  slot->kind = 0;
  slot->face = item;
  return slot;
}

ts_JOLVEKAE_TrackedObject* CJolvekAETracking::createObject(const _sROIExtraItem* item) {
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

void CJolvekAETracking::computeDeepShadow(uint32_t faceCount, const uint32_t (*tiles)[32]) {
  shadow_ = {};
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
  shadow_.insideContrast = (shadow_.faceMax + 0.0001f) / (shadow_.faceMin + 0.0001f);
  shadow_.outsideContrast = (shadow_.outsideMax + 0.0001f) / (shadow_.faceMin + 0.0001f);
  shadow_.deep = shadow_.insideContrast >= 5.0f && shadow_.outsideContrast >= 8.0f;
}

void CJolvekAETracking::endStep() {
  running_ = 0;
  matchBodiesAndFaces();
  correlateBodiesAndFaces();
  for (auto& s : slots_) {
    if (s.id == 0) {
      continue;
    }
    const auto grow = [&]() {
      s.disappeared = static_cast<uint16_t>(std::min<uint32_t>(s.disappeared + period_, 0xFFFF));
    };
    if (s.updated == 0) {
      s.object = nullptr;
      s.face = nullptr;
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
  removeDisappeared();
  if ((g_debugFlags & 0x1000) != 0) {
    sendObjectsOnROIService();
  }
  fillBodyDebugMetadata();
}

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
        merged = true;
      }
    }
  }
}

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

float CJolvekAETracking::rectInclusionScore(const ts_JOLVEKAE_TrackedObject& f,
                                            const ts_JOLVEKAE_TrackedObject& b) {
  if (f.x > b.x + b.width || b.x > f.x + f.width || f.y > b.y + b.height || b.y > f.y + f.height ||
      b.width <= 0 || b.height <= 0) {
    return 0;
  }
  const float mx = 1 - std::fabs((f.x + f.width / 2) - (b.x + b.width / 2)) / b.width;
  const float my = 1 - std::fabs((f.y + f.height / 2) - (b.y + b.height / 2)) / b.height;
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
    if (f.frontal != 0) {
      f.widthRatio = b->width > 0 ? f.width / b->width : 0;
      f.heightRatio = b->height > 0 ? f.height / b->height : 0;
    }
  }
}

ts_object_average CJolvekAETracking::blendFaceAverageAndWeight(const ts_object_average& previous,
                                                               const ts_object_average& target,
                                                               uint32_t* flags) const {
  ts_object_average out = {};
  uint32_t clipped = 0;
  const float p = exposureChange_ * previous.average;
  const float t = target.average;
  if (p < 15 || t < 15) {
    if (p >= 0.01f && t >= 0.01f && std::fabs(t - p) > 5) {
      out.average = t > p ? p + 5 : p - 5;
      clipped |= 0x01;
    } else {
      out.average = t;
    }
  } else {
    const float d = std::log2(t) - std::log2(p);
    if (d < -0.67f) {
      out.average = p * std::exp2(-0.67f);
      clipped |= 0x02;
    } else if (d > 0.67f) {
      out.average = p * std::exp2(0.67f);
      clipped |= 0x04;
    } else {
      out.average = t;
    }
  }
  out.weight = target.weight;
  if (std::fabs(target.weight - previous.weight) >= 1.0f) {
    if (previous.weight <= 0.03515f) {
      if (target.weight <= 0.03515f) {
        out.weight = 0;
        clipped |= 0x30;
      } else if (target.weight > 0.0703f) {
        out.weight = 0.0703f;
        clipped |= 0x30;
      }
    } else {
      const float ratio = target.weight / previous.weight;
      if (ratio < 0.9f) {
        out.weight = previous.weight * 0.9f;
        clipped |= 0x10;
      } else if (ratio > 1.4375f) {
        out.weight = previous.weight * 1.4375f;
        clipped |= 0x20;
      }
    }
  }
  if (flags != nullptr) {
    *flags = clipped;
  }
  return out;
}

void CJolvekAETracking::predictFacesAverageAndWeight() {
  float rawSum = 0;
  float rawWeight = 0;
  float sum = 0;
  float weight = 0;
  for (auto& f : slots_) {
    if (!IsFace(f)) {
      continue;
    }
    if (f.disappeared == 0) {
      f.predicted = 0;
      if (f.lastFrontal.weight < kMinWeight) {
        continue;
      }
      rawSum += f.lastFrontal.average * f.lastFrontal.weight;
      rawWeight += f.lastFrontal.weight;
      if (std::fabs(f.lastFrontal.weight - f.lastPrediction.weight) > kMinWeight ||
          std::fabs(f.lastFrontal.average - f.lastPrediction.average) > 1.0f) {
        f.lastPrediction = blendFaceAverageAndWeight(f.lastPrediction, f.lastFrontal, nullptr);
      } else {
        f.lastPrediction = f.lastFrontal;
      }
    } else {
      if (f.lastFrontal.weight < kMinWeight) {
        if (Logs(0x009)) {
          vrm::CLogger::Log(
              "REROVE2: face[%d].Id=%u : never seen front or inv. ratio: last front=%.2f x "
              "%.1f, ratio=%.2f / lastPred=%.1f x %.1f\n",
              static_cast<int>(&f - slots_), f.id, f.lastFrontal.weight, f.lastFrontal.average,
              f.faceBodyRatio, f.lastPrediction.weight, f.lastPrediction.average);
        }
        continue;
      }
      const ts_JOLVEKAE_TrackedObject* body =
          f.associated != 0 ? findById(f.associated, false) : nullptr;
      const bool held = body != nullptr && f.faceBodyRatio >= 0.001f && body->disappeared == 0 &&
                        body->current.weight >= kMinWeight;
      const uint32_t fading = held ? kBodyFadeMs : kFastFadeMs;
      if (!held && Logs(0x009)) {
        vrm::CLogger::Log(
            "Disappeared face %u (%u): no body, use eit change and fast fading %u ms\n", f.id,
            f.disappeared, fading);
      }
      f.predicted = 0xFF;
      const float fade =
          std::max(0.0f, 1.0f - static_cast<float>(f.disappeared) / static_cast<float>(fading));
      ts_object_average target = {};
      target.weight = f.lastFrontal.weight * fade;
      if (f.lastPrediction.weight < target.weight) {
        target.weight = f.lastPrediction.weight;
        f.lastFrontal.weight = f.lastPrediction.weight;
      }
      target.average = f.lastPrediction.average * exposureChange_;
      f.lastPrediction = blendFaceAverageAndWeight(f.lastPrediction, target, nullptr);
    }
    sum += f.lastPrediction.average * f.lastPrediction.weight;
    weight += f.lastPrediction.weight;
  }
  nonFiltered_ = {};
  nonFiltered_.average = rawWeight > 0 ? rawSum / rawWeight : 0;
  nonFiltered_.weight = rawWeight;
  ts_object_average prediction = {};
  prediction.average = weight > 0 ? sum / weight : 0;
  prediction.weight = weight;
  if (finalPrediction_.weight >= 0) {
    uint32_t flags = 0;
    const ts_object_average blended =
        blendFaceAverageAndWeight(finalPrediction_, prediction, &flags);
    if (flags != 0 && Logs(0x009)) {
      vrm::CLogger::Log(
          "Final prediction: prediction had to be clipped: prev=%.1fx%.2f cur=%.1fx%.2f => "
          "%.1fx%.2f\n",
          finalPrediction_.average, finalPrediction_.weight, prediction.average, prediction.weight,
          blended.average, blended.weight);
    }
    finalPrediction_ = flags != 0 ? blended : prediction;
  } else {
    finalPrediction_ = prediction;
  }
}

void CJolvekAETracking::removeDisappeared() {
  faceCount_ = 0;
  for (auto& s : slots_) {
    if (s.id == 0 || s.disappeared == 0) {
      continue;
    }
    bool removable = s.disappeared > kFastFadeMs;
    if (s.kind == 0 && s.associated != 0) {
      ts_JOLVEKAE_TrackedObject* body = findById(s.associated, false);
      if (body != nullptr && body->disappeared == 0 && body->updated != 0) {
        // The face moves with its body.
        s.width = body->width * s.widthRatio;
        s.height = body->height * s.heightRatio;
        const float cx = body->x + body->width / 2 + body->width * s.offsetX;
        const float cy = body->y + body->height / 2 + body->height * s.offsetY;
        s.x = cx - s.width / 2;
        s.y = cy - s.height / 2;
        if (Logs(0x00E)) {
          vrm::CLogger::Log("Drag face %u with body %u => update face: %.2f,%.2f+%.2fx%.2f\n", s.id,
                            body->id, s.x, s.y, s.width, s.height);
        }
        removable = s.disappeared > kBodyFadeMs;
      } else if (body == nullptr || body->disappeared != 0) {
        if (Logs(0x00E)) {
          vrm::CLogger::Log(
              "Remove Face %u ? Associated to body={Id=%d assId=%d) => obsolete link => delete "
              "after %d it.\n",
              s.id, static_cast<int>(s.associated),
              body != nullptr ? static_cast<int>(body->associated) : -1,
              static_cast<int>(kFastFadeMs / std::max<uint32_t>(period_, 1)));
        }
        s.associated = 0;
      }
    }
    if (!removable) {
      continue;
    }
    if (s.kind == 0 && s.lastPrediction.weight > kMinWeight) {
      if (Logs(0x003)) {
        vrm::CLogger::Log(
            "TRACKER: Keep alive face %u disp=%u) because its still predicted (w:%.2f)\n", s.id,
            s.disappeared, s.lastPrediction.weight);
      }
      continue;
    }
    if (Logs(0x005)) {
      static const char kLetters[] = "fBCcDdS";
      vrm::CLogger::Log("TRACKER: Remove object[%d].objectId=%u type=%c disp=%u ass=%u\n",
                        static_cast<int>(&s - slots_), s.id, s.kind < 7 ? kLetters[s.kind] : '?',
                        s.disappeared, s.associated);
    }
    s = {};
  }
  for (const auto& s : slots_) {
    if (IsFace(s)) {
      ++faceCount_;
    }
  }
}

void CJolvekAETracking::sendObjectsOnROIService() {
  CROIService* roi = CROIService::instance;
  CProcWindowService* windows = CProcWindowService::instance;
  if (roi == nullptr || windows == nullptr || channel_ < 0) {
    return;
  }
  sROIDisplayNode node = {};
  node.timeStamp = timestamp_;
  sRectSize output = {};
  windows->ProcWindowOutputSizeGet(static_cast<uint8_t>(channel_), eProcWindowSize{2}, &output,
                                   frame_);
  unsigned bodies = 0;
  unsigned faces = 0;
  for (const auto& s : slots_) {
    if (s.id == 0 || s.kind > 1) {
      continue;
    }
    sROIDisplayItem item = {};
    if (s.kind == 1) {
      ++bodies;
      float x = s.x, y = s.y, w = s.width, h = s.height;
      if (s.object != nullptr) {
        x = s.object->rect[1].x;
        y = s.object->rect[1].y;
        w = s.object->rect[1].width;
        h = s.object->rect[1].height;
      }
      item = {x + 0.025f * w, y + 0.025f * h, 0.95f * w, 0.95f * h,
              static_cast<_eColor>(s.disappeared != 0 ? 43 : 41)};
    } else {
      ++faces;
      float side = std::sqrt(std::max(s.lastPrediction.weight, 0.0f)) / 16;
      float width = side;
      if (output.height != 0 && output.width != 0) {
        width = side * static_cast<float>(output.height) / static_cast<float>(output.width);
      }
      item = {s.x + s.width / 2 - width / 2, s.y + s.height / 2 - side / 2, width, side,
              static_cast<_eColor>(s.disappeared != 0 ? 45 : 38)};
    }
    if (node.count >= kROIDisplayItems) {
      vrm::CLogger::Log(s.kind == 1 ? "Too many bodies (%d) to be copied to sROIInfoNode\n"
                                    : "Too many faces (%d) to be copied to sROIInfoNode\n",
                        s.kind == 1 ? bodies : faces);
      continue;
    }
    node.items[node.count++] = item;
  }
  roi->DisplaySetNode(static_cast<uint32_t>(channel_), DISPLAY_ID_AE_TRACKING, node);
}

void CJolvekAETracking::fillBodyDebugMetadata() {
  if (bodyDebug_ == nullptr) {
    return;
  }
  uint32_t* words = bodyDebug_->words;
  float faceWeight = 0, faceSum = 0, coreSum = 0, coreTiles = 0, bodyWeight = 0, bodySum = 0;
  float predictedWeight = 0, predictedSum = 0;
  bool unionSet = false;
  float left = 0, top = 0, right = 0, bottom = 0;
  for (const auto& s : slots_) {
    if (IsFace(s) && s.disappeared == 0) {
      faceWeight += s.current.weight;
      faceSum += s.current.average * s.current.weight;
      coreSum += s.current.coreAverage;
      coreTiles += s.current.coreTiles;
    } else if (IsBody(s) && s.disappeared == 0) {
      bodyWeight += s.current.weight;
      bodySum += s.current.average * s.current.weight;
    }
  }
  for (const auto& s : slots_) {
    if (!IsFace(s) || s.disappeared == 0 || s.associated == 0) {
      continue;
    }
    const ts_JOLVEKAE_TrackedObject* body = nullptr;
    for (const auto& b : slots_) {
      if (IsBody(b) && b.id == s.associated && b.disappeared == 0) {
        body = &b;
      }
    }
    if (body == nullptr) {
      continue;
    }
    if (!unionSet) {
      left = s.x;
      top = s.y;
      right = s.x + s.width;
      bottom = s.y + s.height;
      unionSet = true;
    } else {
      left = std::min(left, s.x);
      top = std::min(top, s.y);
      right = std::max(right, s.x + s.width);
      bottom = std::max(bottom, s.y + s.height);
    }
    predictedWeight += s.lastPrediction.weight;
    predictedSum += body->current.average * s.lastPrediction.weight;
  }
  if (unionSet) {
    words[27] = static_cast<uint32_t>(left * 1024);
    words[28] = static_cast<uint32_t>(top * 1024);
    words[29] = static_cast<uint32_t>(right * 1024);
    words[30] = static_cast<uint32_t>(bottom * 1024);
  }
  if (predictedWeight > 0) {
    words[39] = static_cast<uint32_t>(predictedSum / predictedWeight);
  }
  if (coreTiles > 0) {
    words[38] = static_cast<uint32_t>(coreSum / coreTiles);
  }
  if (bodyWeight > 0) {
    words[3] = static_cast<uint32_t>(bodyWeight * 1024);
    words[5] = static_cast<uint32_t>(bodySum / bodyWeight);
  }
  if (faceWeight > 0) {
    words[2] = static_cast<uint32_t>(faceWeight * 1024);
    words[4] = static_cast<uint32_t>(faceSum / faceWeight);
  }
}

void CJolvekAETracking::print() const {
  static const char kLetters[] = "fBCcDdS";
  for (unsigned i = 0; i < kTrackerSlots; ++i) {
    const ts_JOLVEKAE_TrackedObject& s = slots_[i];
    if (s.id == 0) {
      continue;
    }
    const char kind = s.kind < 7 ? kLetters[s.kind] : '?';
    if (Logs(0x200) && s.age == 0) {
      vrm::CLogger::Log("WARNING at %s:%d:", __FILE__, __LINE__);
      vrm::CLogger::Log("ERROR: INVALID HISTORY TRK:[%d]={ID=%4u %c}\n", i, s.id, kind);
    }
    if (Logs(0x100)) {
      vrm::CLogger::Log(
          "TRK:[%d]={ID=%4u t=%c frt=%d hist=%4u ass=%3u last={avg:%5.1f (%.1f) core:%5.1f (%d) "
          "at %.1f,%.1f+%.2fx%.2f} disp=%u ms\n",
          i, s.id, kind, s.frontal, s.age, s.associated, s.current.average, s.current.weight,
          s.current.coreAverage, s.current.coreTiles, s.x, s.y, s.width, s.height, s.disappeared);
      if (s.kind == 0 && s.associated != 0) {
        vrm::CLogger::Log("TRK:[%d]: face%03u/body: frontaldiff=%.3f\n", i, s.id, s.faceBodyRatio);
      }
    }
  }
}

int CJolvekAETracking::getFaceAverageAndWeight(int* average, int* weight, int* rawAverage,
                                               int* rawWeight) const {
  *average = static_cast<int>(finalPrediction_.average + 0.5f);
  *weight = static_cast<int>(std::max(finalPrediction_.weight, 0.0f) * 256);
  *rawAverage = static_cast<int>(nonFiltered_.average + 0.5f);
  *rawWeight = static_cast<int>(std::max(nonFiltered_.weight, 0.0f) * 256);
  return 0;
}

int CJolvekAETracking::getFaceAndBodyCounts(int* faces, int* bodies) const {
  int f = 0;
  int b = 0;
  for (const auto& s : slots_) {
    f += IsFace(s) ? 1 : 0;
    b += IsBody(s) ? 1 : 0;
  }
  *faces = f;
  *bodies = b;
  return f + b;
}

}  // namespace irisk
