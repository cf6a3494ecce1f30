// One frame's post-processing: each followed track's score map gives its new position, and its
// peak score and the divergence of the map from the reference taken after the track's last match
// say whether the track is still on its object. Then the overlapping older tracks go, the rest are
// reported and the detection schedule moves on.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "base/address.h"
#include "base/arithmetic.h"
#include "irisk/scene/nodes/det_rect_suppression.h"
#include "irisk/scene/tracker/trk_association.h"
#include "irisk/scene/tracker/trk_node.h"
#include "irisk/scene/tracker/trk_score_map.h"
#include "irisk/scene/tracker/trk_state.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

inline constexpr float kFlatSum = 1e-7f;        // a normalising sum at or below it leaves the map
inline constexpr float kSmallestTerm = 1e-6f;   // map values below it take no part in divergence
inline constexpr int32_t kDivergenceReach = 8;  // cells each way around the peaks
inline constexpr float kReferenceMinPeak = 0.5f;
inline constexpr int32_t kSamples = 5;  // the sub-cell fit's samples around the peak

struct Peak {
  float value;
  uint32_t row;
  uint32_t col;
};

// The first of the largest values in row-major order.
Peak FindPeak(const float* map, uint32_t rows, uint32_t cols) {
  Peak peak{-FLT_MAX, 0, 0};
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t c = 0; c < cols; ++c) {
      if (map[r * cols + c] > peak.value) {
        peak = {map[r * cols + c], r, c};
      }
    }
  }
  return peak;
}

float Mean(float a, float b, const float* c) {
  return c != nullptr ? (a + b + *c) / 3 : (a + b) / 2;
}

}  // namespace

float acTrkHalfToFloat(uint16_t half) {
  const uint32_t sign = static_cast<uint32_t>(half & 0x8000) << 16;
  const uint32_t exponent = (half >> 10) & 0x1F;
  const uint32_t mantissa = half & 0x3FF;
  uint32_t bits;
  if (exponent == 0) {
    const float magnitude = std::ldexp(static_cast<float>(mantissa), -24);
    return sign != 0 ? -magnitude : magnitude;
  }
  if (exponent == 0x1F) {
    bits = sign | 0x7F800000 | (mantissa != 0 ? 0x00400000 | (mantissa << 13) : 0);
  } else {
    bits = sign | ((exponent - 15 + 127) << 23) | (mantissa << 13);
  }
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

float acTrkParabolaVertex(const float* s) {
  float b = 0;
  b += -0.7714286f * s[0];
  b += 0.18571429f * s[1];
  b += 0.5714286f * s[2];
  b += 0.3857143f * s[3];
  b += -0.37142858f * s[4];
  float c = 0;
  c += 0.14285715f * s[0];
  c += -0.071428575f * s[1];
  c += -0.14285715f * s[2];
  c += -0.071428575f * s[3];
  c += 0.14285715f * s[4];
  float v = 0;
  if ((b > 0) == (c < 0)) {
    v = b > -8 * c ? 4 : b / (-2 * c);
  }
  // A straight line (c = 0) has no vertex: b / 0 is infinite or NaN. It and a minimum's vertex far
  // beyond the samples would throw the box off the map, so the move stays within the samples.
  if (!std::isfinite(v)) {
    v = 2;
  }
  return std::clamp(v, 0.0f, 4.0f);
}

uint32_t AcTrkNode::responseRows() const { return responseView_.rows; }

void AcTrkNode::convertScoreMap(const BmBuffer& view) {
  const uint32_t side = config_.smScoreMapSize;
  const auto* base = base::ToPointer<const uint8_t>(view.data);
  for (uint32_t r = 0; r < view.rows; ++r) {
    for (uint32_t c = 0; c < view.width; ++c) {
      uint16_t half;
      std::memcpy(&half, base + uint64_t{r} * view.stride + 2 * c, sizeof half);
      responseMap_[r * side + c] = acTrkHalfToFloat(half);
    }
  }
}

float AcTrkNode::measureDivergence(AcTrkObject& track, uint32_t peakRow, uint32_t peakCol) const {
  const int32_t side = static_cast<int32_t>(config_.smScoreMapSize);
  const int32_t rows = static_cast<int32_t>(responseRows());
  const float* reference = base::ToPointer<const float>(referenceView_.data);
  const int32_t refRow = static_cast<int32_t>(track.referencePeakRow);
  const int32_t refCol = static_cast<int32_t>(track.referencePeakCol);
  float d = 0;
  for (int32_t dx = -kDivergenceReach; dx <= kDivergenceReach; ++dx) {
    for (int32_t dy = -kDivergenceReach; dy <= kDivergenceReach; ++dy) {
      const int32_t cr = static_cast<int32_t>(peakRow) + dy;
      const int32_t cc = static_cast<int32_t>(peakCol) + dx;
      const int32_t rr = refRow + dy;
      const int32_t rc = refCol + dx;
      if (cr < 0 || cr >= rows || cc < 0 || cc >= side || rr < 0 || rr >= side || rc < 0 ||
          rc >= side) {
        continue;
      }
      const float cur = responseMap_[cr * side + cc];
      const float ref = reference[rr * side + rc];
      if (cur >= kSmallestTerm && ref >= kSmallestTerm) {
        d += ref * std::log(ref / cur);
      }
    }
  }
  return std::max(d, 0.0f);
}

// The bad-frame count and the loss test; true when the track is lost.
bool AcTrkNode::trackLost(AcTrkObject& track, uint32_t frameCounter, float peak,
                          float divergence) const {
  const AcTrkLossThresholds& l = config_.lossThresholds[acTrkClassGroup(track.face.objectClass)];
  if (frameCounter == 1 && track.missCount == 0) {
    track.minPeak = kReferenceMinPeak;
  }
  const float reference = track.referenceDivergence;
  const bool drop = track.peakMax - peak > l.peakDropThreshold;
  const bool rise = divergence - reference > l.divergenceRiseThreshold;
  const bool bad = peak < track.minPeak ||
                   (peak < l.peakThreshold && (l.requireBoth != 0 ? drop && rise : drop || rise));
  if (bad) {
    if (++track.lostFrameCount > config_.maxBadFrames) {
      return true;
    }
  } else {
    track.lostFrameCount = 0;
  }
  const float d = std::max(divergence, 0.0f);
  return (peak < l.lowPeakThreshold && d > l.divergenceThreshold) ||
         (d > l.highDivergenceThreshold && peak < l.peakThreshold);
}

// Blends the window into the map, shifted by the cells that the search crop was pushed inside the
// image so that it stays centred on the track.
void AcTrkNode::blendWindow(const AcTrkObject& track) {
  const AcTrkNodeConfig& c = config_;
  const int32_t side = static_cast<int32_t>(c.smScoreMapSize);
  const int32_t rows = static_cast<int32_t>(responseRows());
  const float cellsPerPixel =
      (static_cast<float>(c.instanceSize) / track.instanceW) / static_cast<float>(c.netStride);
  const int32_t px = base::SaturatingCast<int32_t>(std::round(cellsPerPixel * -track.padLeft));
  const int32_t py = base::SaturatingCast<int32_t>(std::round(cellsPerPixel * -track.padTop));
  const float w = c.windowInfluence;
  for (int32_t r = 0; r < rows; ++r) {
    const int32_t wr = std::clamp(base::WrappingSubtract(r, py), 0, rows - 1);
    for (int32_t col = 0; col < side; ++col) {
      const int32_t wc = std::clamp(base::WrappingSubtract(col, px), 0, side - 1);
      float& value = responseMap_[r * side + col];
      value = (1 - w) * value + w * c.window[wr * side + wc];
    }
  }
}

bool AcTrkNode::yieldsToNewborn(const AcFace& moved) const {
  const AcDetRect box = acTrkDetRect(moved);
  for (uint32_t i = 0; i < referenceRectCount_; ++i) {
    if (acDetRectIoU(box, referenceRects_[i]) > config_.detFrameOverlapThreshold) {
      return true;
    }
  }
  return false;
}

// The boxes of the tracks born in this frame's association, which a followed track yields to.
void AcTrkNode::collectReferenceRects(const AcTrkNodeState& state) {
  referenceRectCount_ = 0;
  if (state.frameCounter != 0) {
    return;
  }
  for (uint32_t t = 0; t < state.trackCount; ++t) {
    if (state.tracks[t].age == 1) {
      referenceRects_[referenceRectCount_++] = acTrkDetRect(state.tracks[t].face);
    }
  }
}

int32_t AcTrkNode::postProcess(const BmBuffer* scoreMaps, uint32_t outputs, AcTrkNodeState& state,
                               AcFace* out, uint32_t& count) {
  const AcTrkNodeConfig& c = config_;
  if (!acTrkCheckVersion(state)) {
    return kAcTrkBadState;
  }
  if (state.state != kAcTrkNodeState_PreProcessed) {
    VRM_LOG_ERROR("Tracker post-process must follow successful pre-process\n");
    return kAcTrkBadArgument;
  }
  if (outputs != state.trackCount) {
    VRM_LOG_ERROR("Numbers of net outputs (%d) and tracked objects (%d) mismatch!\n", outputs,
                  state.trackCount);
    return kAcTrkBadArgument;
  }
  if (!acTrkTracksInRange(state)) {
    return kAcTrkBadArgument;
  }
  const uint32_t capacity = count;
  count = 0;
  collectReferenceRects(state);

  const uint32_t side = c.smScoreMapSize;
  const uint32_t rows = responseRows();
  const float middle = static_cast<float>(side - 1) * 0.5f;
  const float instanceSize = static_cast<float>(c.instanceSize);
  const float netStride = static_cast<float>(c.netStride);
  for (uint32_t t = 0; t < state.trackCount; ++t) {
    AcTrkObject& track = state.tracks[t];
    const uint32_t slot = static_cast<uint32_t>(track.slot);
    if (state.instanceValid[slot] == 0) {
      out[count++] = track.face;  // not followed this frame: reported as it stands
      continue;
    }
    convertScoreMap(scoreMaps[slot]);
    const Peak first = FindPeak(responseMap_, rows, side);
    const float peak = 1 / (std::exp(-first.value) + 1);
    track.peakMax = std::max(track.peakMax, peak);

    // Normalised to a distribution over the cells, unless it is flat.
    float lowest = FLT_MAX;
    for (uint32_t i = 0; i < rows * side; ++i) {
      lowest = std::min(lowest, responseMap_[i]);
    }
    float sum = 0;
    for (uint32_t i = 0; i < rows * side; ++i) {
      responseMap_[i] -= lowest;
      sum += responseMap_[i];
    }
    if (sum > kFlatSum) {
      for (uint32_t i = 0; i < rows * side; ++i) {
        responseMap_[i] /= sum;
      }
    }

    referenceView_.data = base::ToAddress(track.referenceMap);
    float divergence;
    if (state.frameCounter == 1 && track.missCount == 0) {
      // The first followed frame after a match: this map is the reference.
      std::memcpy(track.referenceMap, responseMap_, sizeof(float) * side * side);
      track.peakMax = peak;
      track.referencePeakCol = first.col;
      track.referencePeakRow = first.row;
      track.referenceDivergence = -1;
      divergence = -1;
    } else {
      divergence = measureDivergence(track, first.row, first.col);
      if (track.referenceDivergence < 0) {
        track.referenceDivergence = divergence;
      }
    }
    if (trackLost(track, state.frameCounter, peak, divergence)) {
      track.status = kAcTrkStatusRemove;
      continue;
    }

    blendWindow(track);
    const Peak second = FindPeak(responseMap_, rows, side);
    const int32_t peakRow = static_cast<int32_t>(second.row);
    const int32_t peakCol = static_cast<int32_t>(second.col);
    auto at = [&](int32_t r, int32_t col) -> const float* {
      const bool inside =
          r >= 0 && r < static_cast<int32_t>(rows) && col >= 0 && col < static_cast<int32_t>(side);
      return inside ? &responseMap_[r * static_cast<int32_t>(side) + col] : nullptr;
    };
    float cs[kSamples];
    float rs[kSamples];
    for (int32_t k = 0; k < kSamples; ++k) {
      const float* columnSample = at(peakRow, peakCol - 2 + k);
      const float* rowSample = at(peakRow - 2 + k, peakCol);
      cs[k] = columnSample != nullptr ? *columnSample : 0;
      rs[k] = rowSample != nullptr ? *rowSample : 0;
    }
    // Samples missing left of and above the map are mirrored from the other side and the other
    // axis; those missing right and below stay 0.
    for (int32_t k = 0; k < 2 - peakCol; ++k) {
      cs[k] =
          Mean(cs[4 - k], rs[4 - k], at(peakRow - 2 + k, peakCol) != nullptr ? &rs[k] : nullptr);
    }
    for (int32_t k = 0; k < 2 - peakRow; ++k) {
      rs[k] =
          Mean(rs[4 - k], cs[4 - k], at(peakRow, peakCol - 2 + k) != nullptr ? &cs[k] : nullptr);
    }
    const float vc = acTrkParabolaVertex(cs);
    const float vr = acTrkParabolaVertex(rs);

    if (count == capacity) {
      VRM_LOG_ERROR("newObjects buffer too small!\n");
      return kAcTrkBadArgument;
    }
    AcFace moved = track.face;
    const AcFace& f = track.face;
    const float shiftX =
        (track.instanceW * (((vc - 2) + static_cast<float>(peakCol)) - middle) * netStride) /
        instanceSize;
    const float shiftY =
        (track.instanceW * (((vr - 2) + static_cast<float>(peakRow)) - middle) * netStride) /
        instanceSize;
    moved.x = (((0.5f * f.w + f.x) + shiftX) + track.padLeft) - 0.5f * f.w;
    moved.y = (((f.y + 0.5f * f.h) + shiftY) + track.padTop) - 0.5f * f.h;
    moved.w = (f.w + moved.x) - moved.x;
    moved.h = (f.h + moved.y) - moved.y;
    out[count++] = moved;

    if (state.frameCounter == 0 &&
        (state.preProcessFlags & kAcTrkNodePreProcessFlag_InitWithDetResults) == 0 &&
        yieldsToNewborn(moved)) {
      track.status = kAcTrkStatusRemove;
      --count;
    }
  }

  const uint32_t kept = acTrkCompactTracks(state.tracks, state.trackCount);
  if (kept != count) {
    VRM_LOG_ERROR("New tracked object count (%d) and report object count (%d) mismatch!\n", kept,
                  count);
    return kAcTrkBadState;
  }
  for (uint32_t i = 0; i < count; ++i) {
    state.tracks[i].face = out[i];
  }
  count = acTrkObjectRemoveOldOverlapObjects(state.tracks, count, c.sameClassOverlapThreshold);
  count = acTrkObjectRemoveOldCrossClassOverlapObjects(state.tracks, count,
                                                       c.crossClassOverlapThreshold);
  for (uint32_t i = 0; i < count; ++i) {
    out[i] = state.tracks[i].face;
  }
  state.trackCount = count;
  state.frameCounter = state.forceDetection != 0 || state.frameCounter + 1 == c.detectionPeriod
                           ? 0
                           : state.frameCounter + 1;
  state.state = kAcTrkNodeState_Ready;
  return kAcTrkOk;
}

}  // namespace irisk
