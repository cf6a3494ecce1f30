// The face and body tracker's outputs: the tracked objects sent to the region-of-interest service,
// the bodies' debug metadata, the table print and the face measures for the exposure.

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

// Reports the slots in three forms: boxes for the overlay, summary words for the debug record, and
// text for the log; the getters return the combined face measures and the slot counts. The
// tracker's slots and predictions are only read here, so the results reflect whatever the last
// step left. Lost objects are still drawn and counted while they hold a slot, but the debug sums
// treat them apart from the seen ones.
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
      // The detection's own second rectangle is preferred; a body without a detection falls back
      // to the tracked one.
      if (s.object != nullptr) {
        x = s.object->rect[1].x;
        y = s.object->rect[1].y;
        w = s.object->rect[1].width;
        h = s.object->rect[1].height;
      }
      // The box is inset by 2.5% on each side, leaving 95% of the width and height.
      item = {x + 0.025f * w, y + 0.025f * h, 0.95f * w, 0.95f * h,
              static_cast<_eColor>(s.disappeared != 0 ? 43 : 41)};
    } else {
      ++faces;
      // A face is drawn as a square whose area stands for its predicted weight, not as its
      // detected rectangle. A weight of 4 tiles gives a side of 2/16 = 0.125 of the frame height.
      float side = std::sqrt(std::max(s.lastPrediction.weight, 0.0f)) / 16;
      float width = side;
      if (output.height != 0 && output.width != 0) {
        // Width is a fraction of the frame width, so the side is scaled to stay square in pixels:
        // 0.125 becomes about 0.07 on a 1920 x 1080 output. Without a known size it stays
        // unscaled.
        width = side * static_cast<float>(output.height) / static_cast<float>(output.width);
      }
      item = {s.x + s.width / 2 - width / 2, s.y + s.height / 2 - side / 2, width, side,
              static_cast<_eColor>(s.disappeared != 0 ? 45 : 38)};
    }
    // Objects beyond the node's capacity are logged and dropped, while the loop goes on counting.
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

// Averages are weighted by surface: faces of 100 over 4 tiles and 200 over 12 give 2800 / 16 =
// 175. A group of words is written only when its weight is above zero; otherwise those words keep
// their previous content.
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
    // This pass takes only lost faces whose linked body is still seen, the ones a body can stand
    // in for.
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
    // The first face sets the bounds, because starting from zero would pin the left and top edges
    // to the frame's corner.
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
    // The body's measured brightness is used here, weighted by the face's predicted surface.
    predictedSum += body->current.average * s.lastPrediction.weight;
  }
  if (unionSet) {
    words[27] = DebugWord(left * 1024);
    words[28] = DebugWord(top * 1024);
    words[29] = DebugWord(right * 1024);
    words[30] = DebugWord(bottom * 1024);
  }
  if (predictedWeight > 0) {
    words[39] = static_cast<uint32_t>(predictedSum / predictedWeight);
  }
  if (coreTiles > 0) {
    words[38] = static_cast<uint32_t>(coreSum / coreTiles);
  }
  if (bodyWeight > 0) {
    words[3] = DebugWord(bodyWeight * 1024);
    words[5] = static_cast<uint32_t>(bodySum / bodyWeight);
  }
  if (faceWeight > 0) {
    words[2] = DebugWord(faceWeight * 1024);
    words[4] = static_cast<uint32_t>(faceSum / faceWeight);
  }
}

// Each part depends on its own log flag, so the invalid-history warning can appear without the
// table. The letters cover kinds 0 to 6; higher ones print as a question mark.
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

// Averages are rounded and weights truncated, so 117.6 gives 118 and 2.5 tiles give 640. The
// negative weight that marks a missing prediction is returned as 0.
int CJolvekAETracking::getFaceAverageAndWeight(int* average, int* weight, int* rawAverage,
                                               int* rawWeight) const {
  *average = static_cast<int>(finalPrediction_.average + 0.5f);
  *weight = static_cast<int>(std::max(finalPrediction_.weight, 0.0f) * 256);
  *rawAverage = static_cast<int>(nonFiltered_.average + 0.5f);
  *rawWeight = static_cast<int>(std::max(nonFiltered_.weight, 0.0f) * 256);
  return 0;
}

// Lost faces and bodies count until their slot is cleared; slots of other kinds do not.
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
