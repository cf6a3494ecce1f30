// One frame's pre-processing: the detections of a detection frame thinned and re-scored, the
// association that updates, creates and drops tracks, and the crop jobs of the networks: a template
// crop for every new or refreshed track and a search crop for every other.

#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/scene/nodes/crop_resize.h"
#include "irisk/scene/nodes/det_rect_suppression.h"
#include "irisk/scene/tracker/trk_association.h"
#include "irisk/scene/tracker/trk_node.h"
#include "irisk/scene/tracker/trk_state.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

inline constexpr uint32_t kMaxPyramidFormat = 1;
inline constexpr uint32_t kRemapClasses = kAcTrkClasses;  // classes with remap thresholds

// The slot above `slot` below `limit` that is not marked, or max(slot + 1, limit).
uint32_t NextUnmarked(const bool* marked, uint32_t slot, uint32_t limit) {
  for (uint32_t s = slot + 1; s < limit; ++s) {
    if (!marked[s]) {
      return s;
    }
  }
  return std::max(slot + 1, limit);
}

}  // namespace

// Under the low thresholds the detector passes boxes that only reached its low score; a score is
// mapped so that the normal threshold T lands on 0 and the low one L below it, and a box that
// reached only L ends at confidence 1.
void AcTrkNode::rescoreDetections(AcFace* detections, uint32_t count) const {
  const AcTrkNodeConfig& c = config_;
  for (uint32_t k = 0; k < count; ++k) {
    AcFace& d = detections[k];
    if (d.objectClass >= kRemapClasses) {
      continue;  // no thresholds for the class: its confidence stays
    }
    float t = c.detScoreThreshold[d.objectClass];
    float l = c.detLowScoreThreshold[d.objectClass];
    if (d.objectClass == kAcClassFace && d.isFace == 0) {
      t = c.class0NonFaceScoreThreshold;
      l = c.class0NonFaceLowScoreThreshold;
    }
    const float s = static_cast<float>(d.confidence);
    const float v = ((l + ((1 - l) * s) / 1000) - t) / (1 - t);
    const int32_t scaled = base::SaturatingCast<int32_t>(v * 1000 + 0.5f);
    d.confidence = static_cast<uint32_t>(std::clamp(scaled, 1, 1000));
  }
}

int32_t AcTrkNode::preProcess(uint32_t width, uint32_t height, const AcInputPyramidInfo& pyramid,
                              const AcFace* detections, uint32_t detectionCount, uint32_t flags,
                              AcTrkNodeState& state, const AcTrkNetBuffers*,
                              AcTrkNetInputCropControls& controls) {
  const AcTrkNodeConfig& c = config_;
  if (!acTrkCheckVersion(state)) {
    return kAcTrkBadState;
  }
  if (state.state != kAcTrkNodeState_Ready) {
    VRM_LOG_ERROR("Tracker pre-process must follow successful start or post-process\n");
    return kAcTrkBadState;
  }
  if (pyramid.format > kMaxPyramidFormat) {
    VRM_LOG_ERROR("Invalid AcTrkNode input pyramid format (%d)\n", pyramid.format);
    return kAcTrkBadArgument;
  }
  if (pyramid.numLevels < 1 || pyramid.numLevels > kAcPyramidLevels) {
    VRM_LOG_ERROR("Invalid number of AcTrkNode input pyramid levels (%d)\n", pyramid.numLevels);
    return kAcTrkBadArgument;
  }
  if (!acTrkTracksInRange(state)) {
    return kAcTrkBadArgument;
  }

  // The detections as boxes, each carrying its position through the suppression.
  AcDetRect rects[kAcTrkMaxTracks];
  uint32_t n = detectionCount;  // at most ten, as AcTrkPreProcess gathers them
  for (uint32_t k = 0; k < n; ++k) {
    rects[k] = acTrkDetRect(detections[k]);
    rects[k].mergeCount = k;
  }
  if (useLowThresholds_) {
    n = acNonMaxSuppressionSmallbox(rects, n, c.detOverlapThreshold);
  }
  AcFace working[kAcTrkMaxTracks];
  for (uint32_t k = 0; k < n; ++k) {
    working[k] = detections[rects[k].mergeCount];
  }
  if (state.trackCount == 0) {
    // Without tracks to hold them apart, overlapping detections would start twin tracks.
    for (uint32_t k = 0; k < n; ++k) {
      rects[k] = acTrkDetRect(working[k]);
      rects[k].mergeCount = k;
    }
    uint8_t marks[kAcTrkMaxTracks];
    n = acRemoveOverlapBoxes(rects, n, c.detOverlapThreshold, marks, n);
    for (uint32_t k = 0; k < n; ++k) {
      working[k] = working[rects[k].mergeCount];  // mergeCount >= k: the kept keep their order
    }
  }
  if (useLowThresholds_) {
    rescoreDetections(working, n);
  }

  const uint32_t last = pyramid.numLevels - 1;
  const float levelScale =
      std::min(static_cast<float>(pyramid.width[last]) / static_cast<float>(width),
               static_cast<float>(pyramid.height[last]) / static_cast<float>(height));
  state.preProcessFlags = flags;

  if ((flags & kAcTrkNodePreProcessFlag_InitWithDetResults) != 0) {
    if (state.trackCount != 0) {
      VRM_LOG_ERROR("kAcTrkNodePreProcessFlag_InitWithDetResults allowed only at first frame!\n");
      return kAcTrkBadLength;
    }
    uint32_t t = 0;
    for (uint32_t k = 0; k < n; ++k) {
      if (working[k].confidence > 1) {
        AcTrkObject& track = state.tracks[t];
        track.face = working[k];
        track.missCount = 0;
        track.age = 0;
        track.status = kAcTrkStatusActive;
        track.slot = static_cast<int32_t>(t);
        ++t;
      }
    }
    state.trackCount = t;
  }
  if (state.frameCounter != 0 && n != 0) {
    VRM_LOG_ERROR(
        "Detector not expected to run on this frame (frame counter is %d, number of detected "
        "objects is %d)\n",
        state.frameCounter, n);
    return kAcTrkBadState;
  }
  std::memset(&controls, 0, sizeof controls);

  // The largest template, in image pixels, that the smallest level still gives at network size.
  const float e = static_cast<float>(c.exemplarSize);
  const float gate = (e / levelScale + e / levelScale) - 0.01f;
  uint32_t newborn = 0;
  uint32_t refreshed = 0;
  const uint32_t count = acTrkObjectAssocTrkDet(
      state.tracks, state.trackCount, c.maxResultCount, state.frameCounter == 0 ? working : nullptr,
      n, c.assocParams, gate, newborn, refreshed, state.nextTrackId, assocScratch_);
  state.trackCount = count;
  for (uint32_t t = 0; t < count; ++t) {
    state.tracks[t].status = kAcTrkStatusActive;
  }

  if (count > c.maxTrackCount) {
    // More tracks than network slots: no jobs now; the next frame detects and renumbers.
    state.forceDetection = 1;
  } else {
    const bool full = state.forceDetection != 0;
    state.forceDetection = 0;
    reassignTrackIndsForFullTrackingMode(state.tracks, newborn, refreshed, count, full);
    controls.instanceCount =
        genInstCropResizeCfgs(width, height, pyramid, flags, state.tracks, newborn, refreshed,
                              count, controls.instanceCfgs, kAcTrkMaxTracks);
    for (uint32_t t = 0; t < newborn + refreshed; ++t) {
      AcTrkObject& track = state.tracks[t];
      if (track.status == kAcTrkStatusRemove) {
        continue;
      }
      const uint32_t slot = static_cast<uint32_t>(track.slot);
      if (acCropResizeGenerateConfig(width, height, pyramid, c.exemplarWidth, c.exemplarHeight,
                                     track.exemplarX, track.exemplarY, track.exemplarW,
                                     track.exemplarH, kAcCropResizeCrop,
                                     &controls.exemplarCfgs[slot]) != 0) {
        controls.exemplarCount = std::max(controls.exemplarCount, slot + 1);
      } else {
        track.status = kAcTrkStatusRemove;
      }
    }
    state.trackCount = acTrkCompactTracks(state.tracks, count);
  }

  for (uint32_t k = 0; k < kAcTrkMaxTracks; ++k) {
    state.instanceValid[k] = controls.instanceCfgs[k].enable;
  }
  state.state = kAcTrkNodeState_PreProcessed;
  return kAcTrkOk;
}

void AcTrkNode::reassignTrackIndsForFullTrackingMode(AcTrkObject* tracks, uint32_t newborn,
                                                     uint32_t refreshed, uint32_t count,
                                                     bool full) const {
  const uint32_t limit = config_.maxTrackCount;
  bool marked[kAcTrkMaxTracks] = {};
  if (!full) {
    for (uint32_t t = newborn + refreshed; t < count; ++t) {
      marked[tracks[t].slot] = true;
    }
  }
  uint32_t slot = NextUnmarked(marked, UINT32_MAX, limit);
  const uint32_t renumbered = full ? count : newborn + refreshed;
  for (uint32_t t = 0; t < renumbered; ++t) {
    tracks[t].slot = static_cast<int32_t>(slot);
    slot = NextUnmarked(marked, slot, limit);
  }
}

uint32_t AcTrkNode::genInstCropResizeCfgs(uint32_t width, uint32_t height,
                                          const AcInputPyramidInfo& pyramid, uint32_t flags,
                                          AcTrkObject* tracks, uint32_t newborn, uint32_t refreshed,
                                          uint32_t count, AcCropResizeCfg* jobs,
                                          uint32_t jobCount) const {
  const AcTrkNodeConfig& c = config_;
  for (uint32_t j = 0; j < jobCount; ++j) {
    jobs[j].enable = 0;
  }
  const uint32_t first = (flags & kAcTrkNodePreProcessFlag_TrackAll) != 0 ? 0 : newborn + refreshed;
  uint32_t used = 0;
  const float ratio = static_cast<float>(c.instanceSize) / static_cast<float>(c.exemplarSize);
  for (uint32_t t = first; t < count; ++t) {
    AcTrkObject& track = tracks[t];
    const AcFace& box = track.face;
    // The search crop: the template's side scaled up, centred on the track's current box.
    track.instanceW = track.exemplarW * ratio;
    track.instanceH = track.exemplarH * ratio;
    const float hx = 0.5f * track.exemplarW;
    const float hy = 0.5f * track.exemplarH;
    const float x = (hx + ((box.x + 0.5f * box.w) - hx)) - 0.5f * track.instanceW;
    const float y = (hy + ((box.y + 0.5f * box.h) - hy)) - 0.5f * track.instanceH;
    track.padLeft = std::max(0.0f, -x);
    track.padTop = std::max(0.0f, -y);
    track.instanceX = std::max(0.0f, x);
    track.instanceY = std::max(0.0f, y);
    const uint32_t slot = static_cast<uint32_t>(track.slot);
    if (acCropResizeGenerateConfig(width, height, pyramid, c.instanceWidth, c.instanceHeight,
                                   track.instanceX, track.instanceY, track.instanceW,
                                   track.instanceH, kAcCropResizeCrop, &jobs[slot]) != 0) {
      track.status = kAcTrkStatusActive;
      used = std::max(used, slot + 1);
    } else {
      track.status = kAcTrkStatusRemove;
    }
  }
  return used;
}

}  // namespace irisk
