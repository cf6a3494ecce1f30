#include "irisk/faces/detector/fd_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "irisk/scene/kernels/bm_vector.h"

namespace irisk {
namespace {

constexpr float kHalfPi = 1.5707964f;

float CornerTerm(float t) { return t < 1.0f ? t * std::sqrt(1.0f - t * t) - std::acos(t) : 0.0f; }

/// The area of [0, u] x [0, v] inside the unit circle.
float CornerArea(float u, float v) {
  if (u * u + v * v < 1.0f) {
    return u * v;
  }
  return (CornerTerm(u) + CornerTerm(v) + kHalfPi) / 2.0f;
}

// Regression of the box edges from the landmarks' spread and centred coordinates.
constexpr float kRegress[4][15] = {
    {-0.58479977f, -0.05886741f, -0.075221539f, -0.0129902f, -0.19269113f, 0.21084143f, 0.12542754f,
     0.0046876599f, 0.20200357f, -0.057675909f, -0.047254879f, -0.02198172f, -0.050036229f,
     -0.064013854f, 0.03777267f},
    {-0.54838437f, 0.026875321f, -0.097944468f, -0.041756909f, -0.12532519f, 0.03722509f,
     0.31950045f, -0.02089528f, -0.0093180398f, 0.01224819f, -0.090336241f, -0.00316592f,
     -0.080421694f, -0.01053049f, 0.083845191f},
    {0.6896137f, -0.10582192f, 0.026717231f, 0.085921913f, 0.26173276f, 0.15875675f, -0.10635044f,
     0.034820531f, -0.11874187f, -0.060415968f, 0.076324582f, -0.070458859f, 0.083681837f,
     -0.042802438f, -0.2233641f},
    {0.7260291f, -0.02007919f, 0.0039943f, 0.057155199f, 0.3290987f, -0.01485959f, 0.087722473f,
     0.0092375902f, -0.33006349f, 0.0095081301f, 0.033243231f, -0.051643051f, 0.05329638f,
     0.01068092f, -0.17729157f},
};

}  // namespace

const char* fwDetectorVersion() { return "c353d3a"; }

float FwDetectorDblExpFilter::filter(float x) {
  if (state == 0) {
    level = x;
    trend = 0.0f;
    state = 1;
    return x;
  }
  const float s = alpha * x + (1.0f - alpha) * (level + trend);
  if (state == 1) {
    trend = s - level;
    state = 2;
  } else {
    trend = beta * (s - level) + (1.0f - beta) * trend;
  }
  level = s;
  return s;
}

float FwDetectorDblExpTemporalDegreeAngleFilter::filter(float x) {
  const float l = level;
  if (x - l > 180.0f) {
    x = static_cast<float>(std::fmod(static_cast<double>(x - l), 360.0)) + l;
    if (x - l > 180.0f) {
      x -= 360.0f;
    }
  } else if (l - x > 180.0f) {
    x = l - static_cast<float>(std::fmod(static_cast<double>(l - x), 360.0));
    if (l - x > 180.0f) {
      x += 360.0f;
    }
  }
  const float s = FwDetectorDblExpFilter::filter(x);
  if (s - rangeLow >= 360.0f) {
    return static_cast<float>(std::fmod(static_cast<double>(s - rangeLow), 360.0)) + rangeLow;
  }
  if (s < rangeLow) {
    return (rangeLow + 360.0f) -
           static_cast<float>(std::fmod(static_cast<double>(rangeLow - s), 360.0));
  }
  return s;
}

bool fwDetectorFacesOverlap(float x1, float y1, float w1, float h1, float x2, float y2, float w2,
                            float h2) {
  return std::fabs((x1 + w1 / 2) - (x2 + w2 / 2)) <= (w1 + w2) / 1.5f &&
         std::fabs((y1 + h1 / 2) - (y2 + h2 / 2)) <= (h1 + h2) * 0.5f;
}

uint32_t fwDetectorOrientationOf(float a) {
  if (a < -135.0f || a > 135.0f) {
    return 4;
  }
  if (a > 45.0f) {
    return 2;
  }
  return a < -45.0f ? 3 : 1;
}

void FwDetectorFdDecoder::clearTemporalState() {
  hasPrevious = false;
  elapsed = 0;
  pose0Filter.state = 0;
  pose1Filter.state = 0;
  rollFilter.state = 0;
  zFilter.state = 0;
}

void FwDetectorFdDecoder::saveCheckpoint(sCIspFwDetectorFdPostProcCheckpoint* c) const {
  std::memset(c, 0, sizeof *c);
  c->hasPrevious = hasPrevious ? 1 : 0;
  std::memcpy(c->previousFace, previousFace, sizeof previousFace);
  c->previousTime = previousTime;
  c->elapsed = elapsed;
  c->pose0 = {pose0Filter.state, pose0Filter.level, pose0Filter.trend};
  c->pose1 = {pose1Filter.state, pose1Filter.level, pose1Filter.trend};
  c->roll = {rollFilter.state, rollFilter.level, rollFilter.trend};
  c->z = {zFilter.state, zFilter.level, zFilter.trend};
}

void FwDetectorFdDecoder::loadCheckpoint(const sCIspFwDetectorFdPostProcCheckpoint& c) {
  hasPrevious = c.hasPrevious != 0;
  std::memcpy(previousFace, c.previousFace, sizeof previousFace);
  previousTime = c.previousTime;
  elapsed = c.elapsed;
  FwDetectorDblExpFilter* filters[] = {&pose0Filter, &pose1Filter, &rollFilter, &zFilter};
  const sCIspFwDetectorFilterCheckpoint* saved[] = {&c.pose0, &c.pose1, &c.roll, &c.z};
  for (int i = 0; i < 4; ++i) {
    filters[i]->state = saved[i]->state;
    filters[i]->level = saved[i]->level;
    filters[i]->trend = saved[i]->trend;
  }
}

uint32_t FwDetectorFdDecoder::selectFace(const sCIspFwDetectorFace* faces, uint32_t count,
                                         float threshold, uint32_t* numSelectable) const {
  *numSelectable = 0;
  uint32_t selected = count;
  for (uint32_t i = 0; i < count; ++i) {
    const sCIspFwDetectorFace& f = faces[i];
    bool passes = f.score >= threshold && f.width > 0 && f.height > 0 &&
                  f.x < static_cast<float>(imageWidth) - 1 &&
                  f.y < static_cast<float>(imageHeight) - 1 && f.x + f.width - 1 >= 0 &&
                  f.y + f.height - 1 >= 0;
    if (passes && fov.radius > 0) {
      passes = fwDetectorRectCircleIntersectArea(f.x, f.y, f.width, f.height, fov.centerX,
                                                 fov.centerY, fov.radius) >= f.width * f.height / 2;
    }
    if (passes) {
      ++*numSelectable;
      if (selected == count) {
        selected = i;
      }
    }
  }
  return selected;
}

bool FwDetectorFdDecoder::process(const FwDetectorBuffer&, sCIspFwDetectorFace* candidates,
                                  uint32_t count, uint64_t timeStamp, uint32_t sensitivity,
                                  sCIspFwDetectorFDResults* results, float* usedThreshold) {
  std::memcpy(results->libVersion, fwDetectorVersion(), 8);
  results->numFaces = 0;
  results->numSelectable = 0;
  if (count == 0) {
    return true;
  }
  bmHeapsort(candidates, count, sizeof(sCIspFwDetectorFace), FdFaceScoreLess);

  std::fill(keptIndices, keptIndices + kFwDetectorMaxFaces, 0u);
  for (uint32_t i = 0; i < count && results->numFaces < kFwDetectorMaxFaces; ++i) {
    const sCIspFwDetectorFace& c = candidates[i];
    bool overlaps = false;
    for (uint32_t k = 0; k < results->numFaces && !overlaps; ++k) {
      const sCIspFwDetectorFace& kept = results->faces[k];
      overlaps = fwDetectorFacesOverlap(c.x, c.y, c.width, c.height, kept.x, kept.y, kept.width,
                                        kept.height);
    }
    if (!overlaps) {
      keptIndices[results->numFaces] = i;
      results->faces[results->numFaces++] = c;
    }
  }

  uint32_t selected =
      selectFace(results->faces, results->numFaces, selectThreshold, &results->numSelectable);
  *usedThreshold = selectThreshold;
  if (sensitivity == kFdSensitivitySecondSelection && selected == results->numFaces) {
    selected = selectFace(results->faces, results->numFaces, sensitiveSelectThreshold,
                          &results->numSelectable);
    *usedThreshold = sensitiveSelectThreshold;
  }
  if (selected == results->numFaces) {
    clearTemporalState();
    return true;
  }
  sCIspFwDetectorFace& face = results->faces[selected];
  face.selected = 1;
  if (singleFrameMode) {
    face.isNew = 1;
    return true;
  }

  if (hasPrevious) {
    elapsed = timeStamp - previousTime;
    sCIspFwDetectorFace previous;
    std::memcpy(&previous, previousFace, sizeof previousFace);
    if (elapsed > kFdTrackGap ||
        !fwDetectorFacesOverlap(face.x, face.y, face.width, face.height, previous.x, previous.y,
                                previous.width, previous.height)) {
      clearTemporalState();
      face.isNew = 1;
    }
  } else {
    elapsed = 0;
    face.isNew = 1;
  }

  face.pose[0] = pose0Filter.filter(face.pose[0]);
  face.pose[1] = pose1Filter.filter(face.pose[1]);
  face.pose[2] = rollFilter.filter(face.pose[2]);
  face.z = zFilter.filter(face.z);
  face.orientation = fwDetectorOrientationOf(face.pose[2]);

  std::memcpy(previousFace, &face, sizeof previousFace);
  previousTime = timeStamp;
  hasPrevious = true;
  return true;
}

float fwDetectorRectCircleIntersectArea(float x, float y, float w, float h, float cx, float cy,
                                        float r) {
  const float x0 = (x - cx) / r;
  const float x1 = (x + w - cx) / r;
  const float y0 = (y - cy) / r;
  const float y1 = (y + h - cy) / r;
  const float a = CornerArea(std::fabs(x0), std::fabs(y0));
  const float b = CornerArea(std::fabs(x1), std::fabs(y0));
  const float c = CornerArea(std::fabs(x0), std::fabs(y1));
  const float d = CornerArea(std::fabs(x1), std::fabs(y1));
  const bool xOneSide = x0 * x1 >= 0;
  const bool yOneSide = y0 * y1 >= 0;
  float area;
  if (xOneSide && yOneSide) {
    area = std::fabs(a - b - c + d);
  } else if (!xOneSide && yOneSide) {
    area = std::fabs(a + b - c - d);
  } else if (xOneSide) {
    area = std::fabs(a - b + c - d);
  } else {
    area = std::fabs(a + b + c + d);
  }
  return area * r * r;
}

bool fwDetectorFaceBBoxRegress(const float* landmarks, uint32_t byteCount, float score,
                               float scoreFloor, float* x, float* y, float* w, float* h) {
  if (byteCount != 56 || !(scoreFloor > 0.0f && scoreFloor < 1.0f)) {
    return false;
  }
  float cx = 0.0f;
  float cy = 0.0f;
  for (int i = 0; i < 7; ++i) {
    cx += landmarks[2 * i];
    cy += landmarks[2 * i + 1];
  }
  cx /= 7.0f;
  cy /= 7.0f;
  float features[15];
  float sum = 0.0f;
  for (int i = 0; i < 7; ++i) {
    features[1 + 2 * i] = landmarks[2 * i] - cx;
    features[2 + 2 * i] = landmarks[2 * i + 1] - cy;
    sum += features[1 + 2 * i] * features[1 + 2 * i] + features[2 + 2 * i] * features[2 + 2 * i];
  }
  features[0] = std::sqrt(sum);
  if (features[0] < 1e-7f) {
    return false;
  }
  float edges[4];
  for (int e = 0; e < 4; ++e) {
    edges[e] = 0.0f;
    for (int i = 0; i < 15; ++i) {
      edges[e] += kRegress[e][i] * features[i];
    }
  }
  float t = std::clamp((score - scoreFloor) / (1.0f - scoreFloor), 0.0f, 1.0f);
  float j = 0.0f;
  if (!(*h < 1e-7f)) {
    float ymin = landmarks[1];
    float ymax = landmarks[1];
    for (int i = 1; i < 7; ++i) {
      ymin = std::min(ymin, landmarks[2 * i + 1]);
      ymax = std::max(ymax, landmarks[2 * i + 1]);
    }
    const float m = std::min((ymin - *y) / (0.25f * *h), (*y + *h - ymax) / (0.15f * *h));
    const float q = m < 0.0f ? 1.0f : 1.0f - std::min(m, 1.0f);
    j = 1.0f - q * q;
  }
  t = std::min(t, j);
  if (t >= 1.0f) {
    return false;
  }
  const float left = edges[0];
  const float top = edges[1];
  const float right = edges[2];
  const float bottom = edges[3];
  *x = (cx + left) * (1.0f - t) + t * *x;
  *y = (cy + top) * (1.0f - t) + t * *y;
  *w = (right - left) * (1.0f - t) + t * *w;
  *h = (bottom - top) * (1.0f - t) + t * *h;
  return true;
}

int FdFaceScoreLess(const void* a, const void* b) {
  return static_cast<const sCIspFwDetectorFace*>(a)->score <
                 static_cast<const sCIspFwDetectorFace*>(b)->score
             ? 1
             : 0;
}

int FdDepthLess(const void* a, const void* b) {
  uint16_t p;
  uint16_t q;
  std::memcpy(&p, a, 2);
  std::memcpy(&q, b, 2);
  return p < q ? 1 : 0;
}

}  // namespace irisk
