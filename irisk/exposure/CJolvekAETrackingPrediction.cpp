// The face and body tracker's prediction: a face that is not seen keeps a blend of its last
// measures that fades with time, and a slot gone too long is dropped.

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

namespace {

// Carries each face's brightness and weight from step to step, limits how fast they may change,
// and combines the faces into one average and weight. Seen faces move towards their last frontal
// measure; lost ones keep their brightness, corrected for the exposure change, while their weight
// fades. The combined result passes through the same limiter again, so a face that joins or leaves
// does not cause a jump either. Removal then relies on the predicted weight: a lost face keeps its
// slot until that weight has faded out.
constexpr uint32_t kFastFadeMs = 400;
// Serves both as the fade length of a face held by a seen body and as the time after which such a
// face may be removed.
constexpr uint32_t kBodyFadeMs = 5000;

}  // namespace

// Limits one step from `previous` to `target` and reports in `flags`, which may be null, which
// limits were applied; 0 means that the target passed unchanged. The previous average is first
// scaled by the exposure change, so that only a change in the scene itself is limited.
ts_object_average CJolvekAETracking::blendFaceAverageAndWeight(const ts_object_average& previous,
                                                               const ts_object_average& target,
                                                               uint32_t* flags) const {
  ts_object_average out = {};
  uint32_t clipped = 0;
  const float p = exposureChange_ * previous.average;
  const float t = target.average;
  // Near black a ratio would be too strict, so the step is limited to 5 units: from 10 towards 40
  // gives 15. If either value is practically zero, the target is taken directly.
  if (p < 15 || t < 15) {
    if (p >= 0.01f && t >= 0.01f && std::fabs(t - p) > 5) {
      out.average = t > p ? p + 5 : p - 5;
      clipped |= 0x01;
    } else {
      out.average = t;
    }
  } else {
    // Both values are at least 15 here, so the logarithms are defined. The limit is 0.67 stops
    // each way: from 100, a target of 200 gives about 159 and a target of 50 about 63.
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
  // Weight changes below one tile pass without a limit, which lets a fading weight finally reach
  // zero.
  if (std::fabs(target.weight - previous.weight) >= 1.0f) {
    if (previous.weight <= 0.03515f) {
      if (target.weight <= 0.03515f) {
        out.weight = 0;
        clipped |= 0x30;
      } else if (target.weight > 0.0703f) {
        // A ratio to almost nothing is useless, so growth starts from a small fixed weight. From 0
        // towards 6 tiles the first step gives 0.0703 and the next about 0.101.
        out.weight = 0.0703f;
        clipped |= 0x30;
      }
    } else {
      const float ratio = target.weight / previous.weight;
      // From 10 tiles, one step can go down to 9 or up to 14.375 at most.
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
      // A face without a usable frontal measure adds nothing to either pair of sums.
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
      // The slow fade needs a linked body that is seen now, has usable weight and was once
      // measured with a frontal face.
      const bool held = body != nullptr && f.faceBodyRatio >= 0.001f && body->disappeared == 0 &&
                        body->current.weight >= kMinWeight;
      const uint32_t fading = held ? kBodyFadeMs : kFastFadeMs;
      if (!held && Logs(0x009)) {
        vrm::CLogger::Log(
            "Disappeared face %u (%u): no body, use eit change and fast fading %u ms\n", f.id,
            f.disappeared, fading);
      }
      f.predicted = 0xFF;
      // The fade is linear in the time lost: after 100 ms it leaves 0.75 without a body, and after
      // 1000 ms 0.8 with one.
      const float fade =
          std::max(0.0f, 1.0f - static_cast<float>(f.disappeared) / static_cast<float>(fading));
      ts_object_average target = {};
      target.weight = f.lastFrontal.weight * fade;
      // The weight must not grow while the face is lost. Lowering the frontal weight too makes the
      // fade continue from here: with 10 frontal and 3 predicted, a later fade of 0.9 gives 2.7,
      // not 9.
      if (f.lastPrediction.weight < target.weight) {
        target.weight = f.lastPrediction.weight;
        f.lastFrontal.weight = f.lastPrediction.weight;
      }
      // This equals the scaled previous average inside the limiter, so only the weight can be
      // clipped for a lost face.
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
  // The first prediction has nothing to be compared with and is taken as it is.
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

// Ages out lost slots: after 400 ms in general, after 5000 ms for a face whose body was updated in
// this step.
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
        // With a body centred at 0.5 and 0.4 wide, an offset of 0.125 puts the face's centre at
        // 0.55. The size is set first because the corner is derived from it.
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
        // Without the link the face falls back to the short limit and the fast fade.
        s.associated = 0;
      }
    }
    if (!removable) {
      continue;
    }
    // The limiter can stretch a fade beyond the time limit: 1.5 tiles with a target of 0 still
    // takes four steps to fall below one tile. Clearing the slot earlier would cut the weight
    // abruptly.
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
  // The count is taken after the removals, so it includes lost faces that were kept.
  for (const auto& s : slots_) {
    if (IsFace(s)) {
      ++faceCount_;
    }
  }
}

}  // namespace irisk
