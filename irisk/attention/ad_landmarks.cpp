// The landmark network's output for one face: seven landmarks, the occlusion of four regions of
// the face, the 12 x 12 occlusion grid in image orientation and the face box refined from the
// landmarks. The network saw the attention crop turned upright; its map is 16 x 16 positions of 8
// channels over that crop, channels 0 to 6 the landmarks' heat maps and 7 the occlusion.
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "irisk/attention/ad_post_proc.h"
#include "irisk/attention/box_morphology.h"
#include "irisk/faces/detector/fd_decoder.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kHeatMapRowBytes = kLoGrid * kLoChannels * 4;
constexpr uint32_t kPositionBytes = kLoChannels * 4;
/// Occlusion outside where the closed landmark mass reaches this does not count.
constexpr float kOuterMassFloor = 0.2f;
constexpr float kLowerFaceFloor = 0.01f;
constexpr float kUpperFaceCell = 0.9f;

float Sigmoid(float v) { return 1.0f / (1.0f + std::exp(-v)); }

const float* Advance(const float* map, uint64_t bytes) {
  return reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(map) + bytes);
}

struct sPoint {
  float x;
  float y;
};

}  // namespace

extern "C" void fwDetectorSumLandmarks(const float* src, uint32_t srcRowBytes, uint32_t n, uint32_t,
                                       uint32_t excludedChannel, uint32_t dstRowBytes, float* dst) {
  for (uint32_t i = 0; i < n; ++i) {
    const float* in = Advance(src, static_cast<uint64_t>(i) * srcRowBytes);
    float* out = const_cast<float*>(Advance(dst, static_cast<uint64_t>(i) * dstRowBytes));
    for (uint32_t j = 0; j < n; ++j) {
      float sum = 0.0f;
      for (uint32_t m = 0; m < kLoChannels; ++m) {
        const float v = in[kLoChannels * j + m];
        if (m != excludedChannel && v > 0.0f) {  // negative and NaN count as 0
          sum += v;
        }
      }
      out[j] = sum;
    }
  }
}

extern "C" void fwDetectorFilterOuterOcclusion(float threshold, const float* mask,
                                               uint32_t maskRowBytes, uint32_t n,
                                               uint32_t channelStride, uint32_t channel,
                                               uint32_t dstRowBytes, float* dst) {
  for (uint32_t i = 0; i < n; ++i) {
    const float* m = Advance(mask, static_cast<uint64_t>(i) * maskRowBytes);
    float* out = const_cast<float*>(Advance(dst, static_cast<uint64_t>(i) * dstRowBytes));
    for (uint32_t j = 0; j < n; ++j) {
      if (m[j] < threshold) {
        out[j * channelStride + channel] = 0.0f;
      }
    }
  }
}

bool FwDetectorMtPostProc::postProcessLO(sCIspFwDetectorFace& face, const FwDetectorBuffer* outputs,
                                         uint32_t numOutputs, sCIspFwDetectorADResults& results,
                                         eCIspFwDetectorFaceOrientation orientation) {
  if (numOutputs != 1) {
    VRM_LOG_ERROR("Unexpected number of LO buffers provided(%u)!\n", numOutputs);
    return false;
  }
  if (outputs[0].data == nullptr) {
    results.occluded = 0;
    return true;
  }
  if (!(landmarkMax > landmarkMin)) {
    VRM_LOG_ERROR("Landmark/occlusion disabled in FwDetectorMtPostProc!\n");
    return false;
  }
  if (!decodeHeatMaps(outputs[0])) {
    return false;
  }
  sCIspFwDetectorFacialLandmarks& landmarks = results.landmarks;
  findLandmarks(landmarks);

  // Close the summed landmark mass, then drop occlusion that lies off the face.
  fwDetectorSumLandmarks(heatMaps.Row<const float>(0), heatMaps.rowBytes, kLoGrid, kLoLandmarks,
                         kLoOcclusionChannel, landmarkMass.rowBytes, landmarkMass.Row<float>(0));
  fwDetectorDilateBox3x3(landmarkMass, massScratch);
  fwDetectorErodeBox3x3(massScratch, landmarkMass);
  fwDetectorFilterOuterOcclusion(kOuterMassFloor, landmarkMass.Row<const float>(0),
                                 landmarkMass.rowBytes, kLoGrid, kLoChannels, kLoOcclusionChannel,
                                 heatMaps.rowBytes, heatMaps.Row<float>(0));

  const float* view = heatMaps.Row<const float>(heatMapViewRow) + heatMapViewElement;
  float* s = results.occlusion;  // A, B, D, C
  results.occluded =
      occlusionFlag(view + kLoOcclusionChannel, kPositionBytes, heatMaps.rowBytes, kLoView,
                    landmarks, occlusionThreshold, results.loStatus, &s[0], &s[1], &s[2], &s[3]);
  if (s[3] > kLowerFaceFloor && s[2] > kLowerFaceFloor) {
    results.loStatus |= kLoLowerFaceOccluded;
  }

  // From the upright frame back to the image's, then to pixels.
  for (sCIspFwDetectorLandmark& p : landmarks.points) {
    const float x = p.x;
    const float y = p.y;
    switch (orientation) {
      case 2:
        p.x = y;
        p.y = 1 - x;
        break;
      case 3:
        p.x = 1 - y;
        p.y = x;
        break;
      case 4:
        p.x = 1 - x;
        p.y = 1 - y;
        break;
      default:
        break;
    }
    p.x = p.x * results.cropWidth + static_cast<int16_t>(results.cropX);
    p.y = p.y * results.cropHeight + static_cast<int16_t>(results.cropY);
  }

  if (refineFaceBox != 0 && orientation >= 1 && orientation <= 4 &&
      refineBox(face, results, orientation)) {
    storeOcclusionGrid(landmarkMass.Row<const float>(massViewRow) + massViewColumn,
                       landmarkMass.rowBytes, 1, 0, orientation, results);
  } else {
    storeOcclusionGrid(view, heatMaps.rowBytes, kLoChannels, kLoOcclusionChannel, orientation,
                       results);
  }
  return true;
}

bool FwDetectorMtPostProc::decodeHeatMaps(const FwDetectorBuffer& out) {
  // Float maps are laid out as ours; quantised ones are 8 channel planes of 16 x 16 bytes.
  const bool isFloat = netPixelFormat == kFwDetectorFloat;
  const bool enough = isFloat ? out.height >= kLoGrid && out.rowBytes >= kHeatMapRowBytes
                              : out.height >= kLoGrid * kLoChannels && out.rowBytes >= kLoGrid;
  if (!enough) {
    VRM_LOG_ERROR("Landmark output of %u rows of %u bytes is too small!\n", out.height,
                  out.rowBytes);
    return false;
  }
  if (isFloat) {
    for (uint32_t r = 0; r < kLoGrid; ++r) {
      const float* in = out.Row<const float>(r);
      float* h = heatMaps.Row<float>(r);
      for (uint32_t e = 0; e < kLoGrid * kLoChannels; ++e) {
        h[e] = Sigmoid(in[e]);
      }
    }
    return true;
  }
  // No offset term here, unlike the attention scores: a byte of 0 is a logit of 0.
  const float step = (landmarkMax - landmarkMin) / 255.0f;
  for (uint32_t m = 0; m < kLoChannels; ++m) {
    for (uint32_t r = 0; r < kLoGrid; ++r) {
      const int8_t* in = out.Row<const int8_t>(kLoGrid * m + r);
      float* h = heatMaps.Row<float>(r);
      for (uint32_t c = 0; c < kLoGrid; ++c) {
        h[kLoChannels * c + m] = Sigmoid(static_cast<float>(in[c]) * step);
      }
    }
  }
  return true;
}

void FwDetectorMtPostProc::findLandmarks(sCIspFwDetectorFacialLandmarks& landmarks) const {
  for (uint32_t l = 0; l < kLoLandmarks; ++l) {
    // The first maximum in scan order is the peak.
    float best = -std::numeric_limits<float>::infinity();
    uint32_t pr = 0;
    uint32_t pc = 0;
    for (uint32_t r = 0; r < kLoGrid; ++r) {
      const float* h = heatMaps.Row<const float>(r);
      for (uint32_t c = 0; c < kLoGrid; ++c) {
        if (h[kLoChannels * c + l] > best) {
          best = h[kLoChannels * c + l];
          pr = r;
          pc = c;
        }
      }
    }
    // The centroid of the 5 x 5 window around it, cut at the edges.
    float sum = 0.0f;
    float sx = 0.0f;
    float sy = 0.0f;
    const uint32_t r1 = pr + 2 < kLoGrid ? pr + 2 : kLoGrid - 1;
    const uint32_t c1 = pc + 2 < kLoGrid ? pc + 2 : kLoGrid - 1;
    for (uint32_t r = (pr > 2 ? pr : 2) - 2; r <= r1; ++r) {
      const float* h = heatMaps.Row<const float>(r);
      for (uint32_t c = (pc > 2 ? pc : 2) - 2; c <= c1; ++c) {
        const float p = h[kLoChannels * c + l];
        sum += p;
        sx += p * binCentres[c];
        sy += p * binCentres[r];
      }
    }
    sCIspFwDetectorLandmark& point = landmarks.points[l];
    if (sum < 1e-7f) {
      point = {0.0f, 0.0f, 0.0f};
    } else {
      point = {sx / sum, sy / sum, 1.0f};
    }
  }
}

bool FwDetectorMtPostProc::occlusionFlag(const float* map, uint32_t colStep, uint32_t rowStride,
                                         uint32_t n, const sCIspFwDetectorFacialLandmarks& lm,
                                         float threshold, uint32_t& status, float* scoreA,
                                         float* scoreB, float* scoreD, float* scoreC) const {
  const sCIspFwDetectorLandmark* p = lm.points;
  auto sample = [&](float x, float y) {
    return fwDetectorSampleMap(map, colStep, rowStride, n, x, y);
  };
  const float a = segmentOcclusionScore(map, colStep, rowStride, n, p[2], p[0]);
  const float b = segmentOcclusionScore(map, colStep, rowStride, n, p[1], p[3]);
  float c = 0.0f;
  for (float t : {0.0f, 1.0f / 3, 2.0f / 3, 1.0f}) {
    c += sample(p[5].x + t * (p[6].x - p[5].x), p[5].y + t * (p[6].y - p[5].y));
  }
  c /= 4;
  const float step = 1.0f / static_cast<float>(n);
  const float d = (sample(p[4].x - step, p[4].y) + sample(p[4].x, p[4].y) +
                   sample(p[4].x + step, p[4].y) + sample(p[4].x, p[4].y - step)) /
                  4;
  status = (a > threshold ? kLoRegionA : 0) | (b > threshold ? kLoRegionB : 0) |
           (d > threshold ? kLoRegionD : 0) | (c > threshold ? kLoRegionC : 0);
  for (auto [out, v] : {std::pair{scoreA, a}, {scoreB, b}, {scoreD, d}, {scoreC, c}}) {
    if (out != nullptr) {
      *out = v;
    }
  }
  return status != 0;
}

float FwDetectorMtPostProc::segmentOcclusionScore(const float* map, uint32_t colStep,
                                                  uint32_t rowStride, uint32_t n,
                                                  const sCIspFwDetectorLandmark& from,
                                                  const sCIspFwDetectorLandmark& to) const {
  // Four points along the segment and two beside it, half its length to the side.
  const float dx = to.x - from.x;
  const float dy = to.y - from.y;
  const float sx = 0.5f * -dy;
  const float sy = 0.5f * dx;
  const sPoint at[6] = {{from.x, from.y},
                        {from.x + dx / 3, from.y + dy / 3},
                        {from.x + 2 * dx / 3, from.y + 2 * dy / 3},
                        {to.x, to.y},
                        {from.x + 0.33f * dx + sx, from.y + 0.33f * dy + sy},
                        {from.x + 0.66f * dx + sx, from.y + 0.66f * dy + sy}};
  float sum = 0.0f;
  for (const sPoint& q : at) {
    sum += fwDetectorSampleMap(map, colStep, rowStride, n, q.x, q.y);
  }
  return sum / 6;
}

bool FwDetectorMtPostProc::refineBox(sCIspFwDetectorFace& face,
                                     const sCIspFwDetectorADResults& results,
                                     eCIspFwDetectorFaceOrientation orientation) {
  // Into a frame in which the face stands upright.
  float points[2 * kLoLandmarks];
  for (uint32_t i = 0; i < kLoLandmarks; ++i) {
    const float x = results.landmarks.points[i].x;
    const float y = results.landmarks.points[i].y;
    const sPoint up = orientation == 2   ? sPoint{-y, x}
                      : orientation == 3 ? sPoint{y, -x}
                      : orientation == 4 ? sPoint{-x, -y}
                                         : sPoint{x, y};
    points[2 * i] = up.x;
    points[2 * i + 1] = up.y;
  }
  const float fx = face.x;
  const float fy = face.y;
  const float fw = face.width;
  const float fh = face.height;
  float bx = fx;
  float by = fy;
  float bw = fw;
  float bh = fh;
  switch (orientation) {
    case 2:
      bx = -fy - fh, by = fx, bw = fh, bh = fw;
      break;
    case 3:
      bx = fy, by = -fx - fw, bw = fh, bh = fw;
      break;
    case 4:
      bx = -fx - fw, by = -fy - fh;
      break;
    default:
      break;
  }
  if (!fwDetectorFaceBBoxRegress(points, sizeof points, face.score, boxRegressScoreFloor, &bx, &by,
                                 &bw, &bh)) {
    return false;
  }
  // And back into the image.
  float x = bx;
  float y = by;
  float w = bw;
  float h = bh;
  switch (orientation) {
    case 2:
      x = by, y = -bx - bw, w = bh, h = bw;
      break;
    case 3:
      x = -by - bh, y = bx, w = bh, h = bw;
      break;
    case 4:
      x = -bx - bw, y = -by - bh;
      break;
    default:
      break;
  }
  const float imageW = static_cast<float>(imageWidth);
  const float imageH = static_cast<float>(imageHeight);
  if (!(w > 0 && h > 0 && x < imageW - 1 && y < imageH - 1 && x + w - 1 >= 0 && y + h - 1 >= 0)) {
    return false;
  }
  face.x = x;
  face.y = y;
  face.width = w;
  face.height = h;

  // The occlusion map seen through the new box's crop, in the network's frame.
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
  attentionCrop(x, y, w, h, left, top, right, bottom);
  const float cx = static_cast<int16_t>(results.cropX);
  const float cy = static_cast<int16_t>(results.cropY);
  const float cw = results.cropWidth;
  const float ch = results.cropHeight;
  const float l = (static_cast<float>(left) - cx) / cw;
  const float t = (static_cast<float>(top) - cy) / ch;
  const float r = (static_cast<float>(right) - cx) / cw;
  const float b = (static_cast<float>(bottom) - cy) / ch;
  float window[4] = {l, t, r, b};
  switch (orientation) {
    case 2:
      window[0] = 1 - b, window[1] = l, window[2] = 1 - t, window[3] = r;
      break;
    case 3:
      window[0] = t, window[1] = 1 - r, window[2] = b, window[3] = 1 - l;
      break;
    case 4:
      window[0] = 1 - r, window[1] = 1 - b, window[2] = 1 - l, window[3] = 1 - t;
      break;
    default:
      break;
  }
  fwDetectorResampleHeatMap(heatMaps.Row<const float>(0) + kLoOcclusionChannel, kPositionBytes,
                            heatMaps.rowBytes, kLoGrid, window[0], window[1], window[2], window[3],
                            sizeof(float), landmarkMass.rowBytes, landmarkMass.Row<float>(0));
  return true;
}

void FwDetectorMtPostProc::storeOcclusionGrid(const float* origin, uint32_t rowBytes,
                                              uint32_t channelStride, uint32_t channel,
                                              eCIspFwDetectorFaceOrientation orientation,
                                              sCIspFwDetectorADResults& results) const {
  if (orientation < 1 || orientation > 4) {
    return;
  }
  constexpr uint32_t kLast = kLoView - 1;
  bool upperOccluded = false;
  for (uint32_t r = 0; r < kLoView; ++r) {
    const float* row = Advance(origin, static_cast<uint64_t>(r) * rowBytes);
    for (uint32_t c = 0; c < kLoView; ++c) {
      const float m = row[c * channelStride + channel];
      const uint32_t at = orientation == 1   ? r * kLoView + c
                          : orientation == 2 ? (kLast - c) * kLoView + r
                          : orientation == 3 ? c * kLoView + (kLast - r)
                                             : (kLast - r) * kLoView + (kLast - c);
      results.grid[at] = m;
      upperOccluded = upperOccluded || (r < 4 && m > kUpperFaceCell);
    }
  }
  if (upperOccluded) {
    results.loStatus |= kLoUpperFaceOccluded;
  }
}

}  // namespace irisk
