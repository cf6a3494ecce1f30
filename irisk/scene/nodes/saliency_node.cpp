/*
 * Turns a network's int8 saliency map into a byte map in the result and, when object detection is
 * on, a box around the salient region. postProcessSaliency writes the plain map, lets
 * convertSaliencyMapToBoundingBoxes search it, and then overwrites it with a stretched one. The
 * search starts from getInitialPos, which keeps the previous box or takes the largest connected
 * region, and then shifts the edges by density. prevObject carries the box to the next frame, so
 * frames must come in order after a successful init.
 */
#include "irisk/scene/nodes/saliency_node.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/scene/nodes/scene_node_blobs.h"
#include "vrm/bsp/heap.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// The result's map: 4480 bytes in rows of 80.
inline constexpr uint32_t kMapColumns = kAcSaliencyMapStride;
inline constexpr uint32_t kMapRows = kAcSaliencyMapBytes / kAcSaliencyMapStride;

// One float for each of (H + 1) x (W + 1) entries: 18468 bytes for 56 rows of 80.
uint32_t IntegralBytes(uint32_t H, uint32_t W) { return (4 * H + 4) * (W + 1); }

uint32_t ScratchBytes(uint32_t H, uint32_t W) {
  return IntegralBytes(H, W) + 2 * H * W + 24 * (H / 2) * (W / 2);
}

template <typename T>
T* At(const BmBuffer& view, uint32_t row) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(view.data) +
                              static_cast<uint64_t>(row) * view.stride);
}

}  // namespace

AcSaliencyNode::~AcSaliencyNode() { vrm::vrmFree(scratch); }

int AcSaliencyNode::init(const AcSaliencyNodeConfig* config, AcSaliencyNodeState* state) {
  if (int status = acCheckDetNodeState(state->version, state->state, true)) {
    return status;
  }
  AcSaliencyNodeConfig defaults;
  if (config == nullptr) {
    std::memcpy(&defaults, kAcSaliencyNodeConfigDefaultRawData, sizeof defaults);
    config = &defaults;
  } else if (config->input.width == 0) {
    return -4;
  }
  // The map must fit the result's, 80 x 56.
  if (config->input.height == 0 || config->output.width > kMapColumns ||
      config->output.height > kMapRows) {
    return -4;
  }
  config_ = *config;
  vrm::vrmFree(scratch);
  scratchSize = ScratchBytes(config_.output.height, config_.output.width);
  scratch = static_cast<uint8_t*>(vrm::vrmMalloc(scratchSize));
  if (scratch == nullptr) {
    VRM_LOG_ERROR("Out of memory for the saliency node's scratch\n");
    scratchSize = 0;
    return -4;
  }
  state->state = kAcNodeReady;
  state->runCounter = kAcNodeInitialCounter;
  // Without a previous box the first search covers the whole map. No search runs until
  // runObjectDetection is set after init.
  prevObject = {};
  runObjectDetection = false;
  return 0;
}

int AcSaliencyNode::postProcessSaliency(const BmBuffer* views, uint32_t count,
                                        const AcSaliencyNodeState* /*state*/, AcResult* result) {
  // Cleared before the checks, so every early return reports no object.
  result->numSaliencyObjects = 0;
  if (views == nullptr || count == 0) {
    VRM_LOG_ERROR("Missing saliency map output!\n");
    result->saliencyMapValid = 0;
    return -4;
  }
  const BmBuffer& view = views[0];
  const uint32_t W = result->saliencyMapWidth;
  const uint32_t H = result->saliencyMapHeight;
  // The caller must have set the map's size in the result before the call; here it is only
  // compared.
  if (view.width != W || view.rows != H) {
    VRM_LOG_ERROR("Incorrectly sized saliency map output!\n");
    result->saliencyMapValid = 0;
    return -4;
  }
  auto value = [&](uint32_t x, uint32_t y) { return config_.mapScale * At<int8_t>(view, y)[x]; };

  // First the map as the network gives it, for the box search.
  for (uint32_t y = 0; y < H; ++y) {
    for (uint32_t x = 0; x < W; ++x) {
      const float v = value(x, y);
      // Rows lie 80 bytes apart even when W is smaller. A value of 0.5 becomes 127.
      result->saliencyMap[y * kMapColumns + x] =
          v > 0 ? base::ClampedCast<uint8_t>(v * 255, 0, 255, 0) : 0;
    }
  }
  result->saliencyMapStride = kAcSaliencyMapStride;
  result->saliencyMapValid = 1;
  if (runObjectDetection) {
    const BmBuffer map{reinterpret_cast<uintptr_t>(result->saliencyMap), H, W, kMapColumns,
                       kBmUint8};
    // The status can be ignored because a failed search leaves numSaliencyObjects at 0, which is
    // read below as no box.
    convertSaliencyMapToBoundingBoxes(map, result, scratch, scratchSize, config_.regionThreshold,
                                      config_.edgeDensityRatio, config_.edgeTolerance, prevObject,
                                      kAcSaliencyIterations);
  }

  // Then the stored map, stretched above its floor, while counting the box's strong pixels.
  AcObject& box = result->saliencyObject;
  const bool hasBox = result->numSaliencyObjects != 0;
  uint32_t strong = 0;
  for (uint32_t y = 0; y < H; ++y) {
    for (uint32_t x = 0; x < W; ++x) {
      const float v = value(x, y);
      // With a floor of 0.2, a value of 0.6 becomes 0.5 and is stored as 127. The strong-pixel
      // test below uses v, the value before stretching.
      const float n = std::fmin(std::fmax((v - config_.mapFloor) / (1 - config_.mapFloor), 0), 1);
      result->saliencyMap[y * kMapColumns + x] = base::ClampedCast<uint8_t>(n * 255, 0, 255, 0);
      const float fx = static_cast<float>(x), fy = static_cast<float>(y);
      if (hasBox && box.x <= fx && fx < box.x + box.w && box.y <= fy && fy < box.y + box.h &&
          v * 255 > config_.strongPixelThreshold) {
        ++strong;
      }
    }
  }
  // Overwrites the 1 set by the search. A box without a strong pixel is discarded, which also
  // makes the next frame search afresh.
  box.confidence = strong;
  if (!hasBox || strong == 0) {
    result->numSaliencyObjects = 0;
    box = {};
  }
  prevObject = box;
  return 0;
}

int convertSaliencyMapToBoundingBoxes(const BmBuffer& map, AcResult* result, uint8_t* scratch,
                                      uint32_t scratchSize, uint8_t regionThreshold,
                                      float edgeDensityRatio, float edgeTolerance,
                                      const AcObject& previous, uint32_t iterations) {
  const uint32_t H = result->saliencyMapHeight;
  const uint32_t W = result->saliencyMapWidth;
  const uint32_t integralBytes = IntegralBytes(H, W);
  if (scratch == nullptr || scratchSize < integralBytes || result->saliencyMapValid == 0) {
    return -4;
  }
  // Row 0 and column 0 of the integral image rely on these zeros, as the loop below never writes
  // them; getInitialPos gets only the part behind the image.
  std::memset(scratch, 0, scratchSize);
  AcRect box{};
  bool empty = true;
  if (int status = getInitialPos(map, previous, scratch + integralBytes,
                                 scratchSize - integralBytes, regionThreshold, &box, &empty)) {
    return status;
  }
  if (empty) {
    return 0;
  }
  if (map.rows != H || map.width != W) {
    return -4;
  }

  // The integral image of the squared map in [0, 1], row 0 and column 0 zero.
  float* I = reinterpret_cast<float*>(scratch);
  const uint32_t columns = W + 1;
  for (uint32_t y = 0; y < H; ++y) {
    const uint8_t* p = At<uint8_t>(map, y);
    float row = 0;
    for (uint32_t x = 0; x < W; ++x) {
      // Squaring favours bright pixels: 255 counts as 1, 128 as about 0.25.
      const double q = p[x] / 255.0;
      row = static_cast<float>(static_cast<double>(row) + q * q);
      I[(y + 1) * columns + x + 1] = I[y * columns + x + 1] + row;
    }
  }
  auto sum = [&](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    // Four corners give the sum over a half-open rectangle: sum(1, 0, 3, 2) covers columns 1 and 2
    // of rows 0 and 1.
    return I[y0 * columns + x0] + I[y1 * columns + x1] - I[y1 * columns + x0] -
           I[y0 * columns + x1];
  };
  auto whole = [&](float v) { return v < 0 ? 0u : base::SaturatingCast<uint32_t>(v); };

  // Each edge moves a pixel per iteration: outward while its line is denser than a share of the
  // box's mean, inward while it is sparser, and stays once it is within the tolerance.
  float x = box.x, y = box.y, w = box.w, h = box.h;
  for (uint32_t i = 0; i < iterations; ++i) {
    if (w < 1 || h < 1) {
      break;  // a collapsed box has no mean to compare against
    }
    const uint32_t X0 = whole(x), Y0 = whole(y), X1 = whole(x + w), Y1 = whole(y + h);
    const uint32_t X0p = whole(x + 1), Y0p = whole(y + 1);
    const uint32_t X1m = whole(x + w - 1), Y1m = whole(y + h - 1);
    const float mean = sum(X0, Y0, X1, Y1) / (w * h);
    const float t = edgeDensityRatio * mean;
    // Each strip is one pixel thick, so dividing by its length gives its mean density. With a box
    // mean of 0.4, ratio 0.5 and tolerance 0.1, t is 0.2; a left column at 0.3 gives dL 0.1, above
    // 0.04, and x moves left by 1.
    const float dL = sum(X0, Y0, X0p, Y1) / h - t;
    const float dT = sum(X0, Y0, X1, Y0p) / w - t;
    const float dR = sum(X1m, Y0, X1, Y1) / h - t;
    const float dB = sum(X0, Y1m, X1, Y1) / w - t;
    const double tol = static_cast<double>(edgeTolerance) * mean;
    auto move = [tol](float d) {
      return std::fabs(static_cast<double>(d)) > tol ? (d > 0) - (d < 0) : 0;
    };
    // All four differences were measured on the same box before any edge moves. Right and bottom
    // are worked out first because the size is recomputed from them once x and y have changed.
    const int32_t right = std::min<int32_t>(static_cast<int32_t>(X1) + move(dR), W);
    const int32_t bottom = std::min<int32_t>(static_cast<int32_t>(Y1) + move(dB), H);
    x = std::fmax(x - move(dL), 0);
    y = std::fmax(y - move(dT), 0);
    w = static_cast<float>(right) - x;
    h = static_cast<float>(bottom) - y;
  }
  AcObject& o = result->saliencyObject;
  o = {};
  o.x = x;
  o.y = y;
  o.w = w;
  o.h = h;
  o.confidence = 1;
  o.objectClass = kAcClassSalient;
  result->numSaliencyObjects = 1;
  return 0;
}

int getInitialPos(const BmBuffer& map, const AcObject& previous, uint8_t* scratch,
                  uint32_t scratchSize, uint8_t regionThreshold, AcRect* box, bool* empty) {
  const uint32_t W = map.width;
  const uint32_t H = map.rows;
  *empty = true;
  if (W == 0 || H == 0) {
    return 0;
  }
  uint8_t peak = 0;
  uint8_t insidePeak = 0;
  for (uint32_t y = 0; y < H; ++y) {
    const uint8_t* p = At<uint8_t>(map, y);
    for (uint32_t x = 0; x < W; ++x) {
      peak = p[x] > peak ? p[x] : peak;
      const float fx = static_cast<float>(x), fy = static_cast<float>(y);
      if (previous.x <= fx && fx < previous.x + previous.w && previous.y <= fy &&
          fy < previous.y + previous.h && p[x] > insidePeak) {
        insidePeak = p[x];
      }
    }
  }
  if (peak == 0) {
    return 0;
  }
  // The previous region stays while it holds more than half the map's peak.
  if (previous.confidence != 0 && insidePeak > peak / 2 && previous.x + previous.w <= W &&
      previous.y + previous.h <= H) {
    *box = {previous.x, previous.y, previous.w, previous.h};
    *empty = false;
    return 0;
  }
  const uint32_t slots = W * H / 4;
  if (scratchSize < 2 * W * H + 24 * slots) {
    return -5;
  }
  // For 56 rows of 80 there are 1120 slots, which puts the counts at byte 0, the boxes at 4480,
  // the parents at 22400 and the labels at 26880.
  auto* counts = reinterpret_cast<int32_t*>(scratch);
  auto* boxes = reinterpret_cast<AcRect*>(scratch + 4 * slots);
  auto* parents = reinterpret_cast<int32_t*>(scratch + 20 * slots);
  auto* labels = reinterpret_cast<uint16_t*>(scratch + 24 * slots);
  // Sets each label to 0xFFFF. That is above every slot number, of which a map that fits the
  // result has at most 1120, so it reads as no label.
  std::memset(labels, 0xFF, 2 * W * H);
  *box = {};
  const BmBuffer labelView{reinterpret_cast<uintptr_t>(labels), H, W, 2 * W, 5};
  getLargestConnectedRegion(map, labelView, counts, boxes, parents, slots, regionThreshold, box);
  *empty = box->w < 1.1920929e-07f || box->h < 1.1920929e-07f;
  return 0;
}

int getLargestConnectedRegion(const BmBuffer& map, const BmBuffer& labels, int32_t* counts,
                              AcRect* boxes, int32_t* parents, uint32_t slots, uint8_t threshold,
                              AcRect* box) {
  const uint32_t N = slots;
  uint32_t opened = 0;
  auto grow = [](float at, float* start, float* extent) {
    if (at < *start) {
      *start -= 1;
      *extent += 1;
    } else if (at >= *start + *extent) {
      *extent += 1;
    }
  };
  for (uint32_t y = 0; y < map.rows; ++y) {
    const uint8_t* p = At<uint8_t>(map, y);
    uint16_t* row = At<uint16_t>(labels, y);
    for (uint32_t x = 0; x < map.width; ++x) {
      if (!(p[x] > threshold)) {
        continue;
      }
      // Only the pixels above and to the left are looked at, so regions that touch just at a
      // corner stay apart. N stands for no label.
      const uint32_t up = y > 0 ? At<uint16_t>(labels, y - 1)[x] : N;
      const uint32_t left = x > 0 ? row[x - 1] : N;
      const uint32_t m = std::min({up, left, N});
      // Two labels meet here, as at the foot of a U whose arms were opened as 0 and 1: parents[1]
      // becomes 0 and the fold below joins them. A parent is only ever lowered.
      if (up < N && m < up && static_cast<int32_t>(m) < parents[up]) {
        parents[up] = static_cast<int32_t>(m);
      }
      if (left < N && m < left && static_cast<int32_t>(m) < parents[left]) {
        parents[left] = static_cast<int32_t>(m);
      }
      if (m == N) {
        // A map noisier than the label slots allow leaves the rest of its pixels unlabelled.
        if (opened == N) {
          continue;
        }
        const uint32_t l = opened++;
        parents[l] = static_cast<int32_t>(N);
        boxes[l] = {static_cast<float>(x), static_cast<float>(y), 1, 1};
        counts[l] = 1;
        row[x] = static_cast<uint16_t>(l);
        continue;
      }
      counts[m] += 1;
      // The neighbour that gave m is already in the box, so this pixel lies at most one step
      // outside and growing by 1 is enough.
      grow(static_cast<float>(x), &boxes[m].x, &boxes[m].w);
      grow(static_cast<float>(y), &boxes[m].y, &boxes[m].h);
      row[x] = static_cast<uint16_t>(m);
    }
  }

  // Fold each label into the smallest one it met, from the last down; the largest region wins.
  int32_t bestCount = 0;
  uint32_t best = 0;
  // A folded label's parent is smaller than the label, so going downwards each label has gathered
  // its whole share before it is passed on.
  for (uint32_t l = opened; l-- > 0;) {
    const int32_t parent = parents[l];
    if (parent >= static_cast<int32_t>(l)) {
      // The strict comparison lets the label opened later win a tie.
      if (counts[l] > bestCount) {
        bestCount = counts[l];
        best = l;
      }
      continue;
    }
    AcRect& to = boxes[parent];
    const AcRect& from = boxes[l];
    counts[parent] += counts[l];
    if (from.x < to.x) {
      to.w += to.x - from.x;
      to.x = from.x;
    } else if (from.x + from.w > to.x + to.w) {
      to.w = from.x + from.w - to.x;
    }
    if (from.y < to.y) {
      to.h += to.y - from.y;
      to.y = from.y;
    } else if (from.y + from.h > to.y + to.h) {
      to.h = from.y + from.h - to.y;
    }
  }
  // With no pixel above the threshold the box stays as the caller left it; getInitialPos cleared
  // it beforehand and then reports it as empty.
  if (bestCount > 0) {
    *box = boxes[best];
  }
  return 0;
}

}  // namespace irisk
