/*
 * Turns the raw output tensors of a detection network into faces and objects in a result record.
 * init checks a configuration, copies it and builds the threshold logits, anchor sizes and work
 * buffers, so it must succeed before a frame is processed. Each frame is decoded, sorted and
 * converted in place, then passes through selectBoxes and a score filter to addFaces and
 * addObjects. The candidate array, stack and scratch rows belong to the node and are reused, so
 * one node can work on only one frame at a time.
 */
#include "irisk/scene/nodes/det_node_core.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "base/arithmetic.h"
#include "irisk/scene/kernels/bm_vector.h"
#include "irisk/scene/nodes/det_rect_suppression.h"
#include "irisk/scene/nodes/scene_node_blobs.h"
#include "vrm/bsp/heap.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

static_assert(sizeof(AcDetRect) == sizeof(AcDetBboxCoderRect),
              "the decoded records are converted in place");

inline constexpr uint32_t kMaxFaces = 10;
inline constexpr uint32_t kMaxObjects = 9;
inline constexpr uint32_t kFaceClass = 1;  // the class whose boxes are squared and have angles
inline constexpr uint32_t kLastFaceClass = 2;
inline constexpr uint32_t kNameEnd = 30;  // the byte of every output name that must be 0

inline constexpr uint32_t kSlotOffsets = 6;
inline constexpr uint32_t kSlotRoll = 12;
inline constexpr uint32_t kSlotYaw = 18;
inline constexpr uint32_t kSlotObjectness = 24;

// The inverse of the sigmoid: 0.5 gives 0 and 0.9 gives about 2.2. The ends are answered before
// the division, and because the tests are negated a NaN threshold takes the first exit.
float Logit(float t) {
  if (!(t > 0)) {
    return -std::numeric_limits<float>::infinity();
  }
  if (!(t < 1)) {
    return std::numeric_limits<float>::infinity();
  }
  return std::log(t / (1 - t));
}

// What decoding needs of a configuration beyond the checks above: the class slots below the
// offsets' slot 6, the per-level tables, angle groups and objectness slots within their arrays and
// outputs, and the class bookkeeping within six foreground classes whose numbers index the
// threshold tables. A configuration outside them has no defined decoding and is refused.
const char* Unsupported(const AcDetNodeConfig& c) {
  // A split level takes two class slots and any other level one, so four levels with two of them
  // split use 2 * 2 + 2 = 6.
  if (c.numLevels + c.numSplitLevels > kAcDetMaxLevels) {
    return "class outputs past slot 5";
  }
  if (c.numRollBins > kAcDetRollBins || c.numYawBins > kAcDetYawBins) {
    return "angle bins";
  }
  for (uint32_t k = 0; k < kAcDetClasses; ++k) {
    if (c.classId[k] >= kAcDetClassNumbers) {
      return "class number";
    }
  }
  for (uint32_t j = 0; j < c.numLevels; ++j) {
    if (c.anchorsPerLevel[j] > kAcDetMaxAnchors) {
      return "anchors per level";
    }
    // Each five anchors share one group of angle bins, and the angle outputs hold whole groups.
    if ((c.numRollBins > 0 || c.numYawBins > 0) && c.anchorsPerLevel[j] % 5 != 0) {
      return "anchors not in groups of five";
    }
    if (c.objOutputCount[j] == 0 || c.objOutputFirst[j] + c.objOutputCount[j] > kAcDetObjViews) {
      return "objectness outputs";
    }
    if (j < c.numSplitLevels) {
      if (c.splitClassCount[j] == 0 || c.splitClassCount[j] > kAcDetClasses) {
        return "split class count";
      }
      continue;
    }
    uint32_t matches = 0;
    for (uint32_t ch = 0; ch < c.numClasses; ++ch) {
      // The count is tested first because classChannel[j] is read at index matches. The channels
      // are scanned once in rising order, so the list must rise too: 1, 3 with numClasses 4 gives
      // two matches, 3, 1 only one.
      if (matches == kAcDetClasses) {
        return "class channel after the sixth foreground class";
      }
      matches += ch == c.classChannel[j][matches] ? 1 : 0;
    }
    if (matches == 0) {
      return "no foreground class channel";
    }
  }
  return nullptr;
}

template <typename T>
T* Allocate(uint32_t count) {
  // A count of 0 still asks for one element, so a null result means failure even when there are no
  // roll or yaw bins.
  return static_cast<T*>(vrm::vrmMalloc(sizeof(T) * (count > 0 ? count : 1)));
}

BmBuffer FloatRow(float* data, uint32_t elements) {
  return {reinterpret_cast<uintptr_t>(data), 1, elements, 4 * elements, kBmFloat32};
}

}  // namespace

// releaseArrays leaves the location stack alone, so its entries last through a repeated init and
// are freed here.
AcDetNode::~AcDetNode() {
  releaseArrays();
  vrm::vrmFree(locationStack.entries);
}

void AcDetNode::releaseArrays() {
  vrm::vrmFree(rects);
  vrm::vrmFree(anchorW);
  vrm::vrmFree(anchorH);
  vrm::vrmFree(reinterpret_cast<void*>(static_cast<uintptr_t>(rollScratch.data)));
  vrm::vrmFree(reinterpret_cast<void*>(static_cast<uintptr_t>(yawScratch.data)));
  rects = nullptr;
  anchorW = anchorH = nullptr;
  rollScratch = yawScratch = {};
}

// Every check that can refuse the configuration comes before the node is changed, so after a
// refusal the node keeps its earlier setup. A failed allocation instead leaves it with the new
// configuration and no arrays.
int AcDetNode::init(const AcDetNodeConfig* config, AcDetNodeState* state, AcDetNet net) {
  if (int status = acCheckDetNodeState(state->version, state->state, true)) {
    return status;
  }
  AcDetNodeConfig defaults;
  if (config == nullptr) {
    const bool copied =
        net == kAcDetNetFaceObject
            ? acCopyNodeBlob(&defaults, sizeof defaults, kAcDetFaceNodeConfigDefaultRawData,
                             kAcDetFaceNodeConfigDefaultRawData_len,
                             "kAcDetFaceNodeConfigDefaultRawData_len")
            : acCopyNodeBlob(&defaults, sizeof defaults, kAcODNodeConfigDefaultRawData,
                             kAcODNodeConfigDefaultRawData_len,
                             "kAcDetODNodeConfigDefaultRawData_len");
    if (!copied) {
      return -8;
    }
    config = &defaults;
  }
  const AcDetNodeConfig& c = *config;
  if (c.input.width == 0 || c.input.height == 0 || c.numClasses < 2 || c.maxDetections < 1 ||
      c.maxDetections > 10 || c.numLevels < 1 || c.numLevels > kAcDetMaxLevels ||
      c.numSplitLevels > c.numLevels || c.numBackgroundChannels > 5) {
    return -4;
  }
  for (uint32_t slot = 0; slot < kAcDetOutputSlots; ++slot) {
    if (c.outputName[slot][kNameEnd] != 0) {
      VRM_LOG_ERROR("Net output name %d is not null-terminated\n", static_cast<int>(slot));
      return -4;
    }
  }
  // Unsupported indexes the per-level tables up to numLevels, so it may run only after the range
  // check of numLevels above.
  if (const char* what = Unsupported(c)) {
    VRM_LOG_ERROR("Unsupported det node configuration (%s)\n", what);
    return -4;
  }

  config_ = c;
  lowThresholdsActive = false;
  for (uint32_t n = 0; n < kAcDetClassNumbers; ++n) {
    scoreLogit[n] = Logit(config_.scoreThreshold[n]);
  }
  releaseArrays();
  numAnchors = 0;
  rectCapacity = 0;
  for (uint32_t j = 0; j < config_.numLevels; ++j) {
    // Anchors are added up over the levels, while the capacity follows the largest grid: 40 x 20
    // and 20 x 10 give room for 800 records.
    numAnchors += config_.anchorsPerLevel[j];
    const uint32_t cells = config_.gridWidth[j] * config_.gridHeight[j];
    rectCapacity = cells > rectCapacity ? cells : rectCapacity;
  }
  if (rectCapacity > 0 && locationStack.entries == nullptr) {
    locationStack.entries = Allocate<AcLocation>(rectCapacity);
    locationStack.capacity = locationStack.entries ? static_cast<int32_t>(rectCapacity) : 0;
    locationStack.top = -1;
  }
  rects = Allocate<AcDetBboxCoderRect>(rectCapacity);
  anchorW = Allocate<float>(numAnchors);
  anchorH = Allocate<float>(numAnchors);
  float* roll = Allocate<float>(config_.numRollBins);
  float* yaw = Allocate<float>(config_.numYawBins);
  // The views are set before the null check because releaseArrays finds these two buffers only
  // through them when another allocation has failed.
  rollScratch = FloatRow(roll, config_.numRollBins);
  yawScratch = FloatRow(yaw, config_.numYawBins);
  if (rects == nullptr || anchorW == nullptr || anchorH == nullptr || roll == nullptr ||
      yaw == nullptr || locationStack.entries == nullptr) {
    VRM_LOG_ERROR("Out of memory for the det node's arrays\n");
    releaseArrays();
    return -4;
  }
  uint32_t k = 0;
  for (uint32_t j = 0; j < config_.numLevels; ++j) {
    // k runs on across the levels: with 10 and 5 anchors, anchor 2 of level 1 is entry 12 of the
    // flat arrays.
    for (uint32_t a = 0; a < config_.anchorsPerLevel[j]; ++a, ++k) {
      anchorW[k] = config_.anchorWidth[j][a];
      anchorH[k] = config_.anchorHeight[j][a];
    }
  }
  state->state = kAcNodeReady;
  state->runCounter = kAcNodeInitialCounter;
  return 0;
}

int AcDetNode::getParams(const AcDetNodeState* state, AcDetParams* params, uint32_t slot) const {
  if (int status = acCheckDetNodeState(state->version, state->state, false)) {
    return status;
  }
  if (slot >= kAcDetNetSlots) {
    return -4;
  }
  const AcDetNodeConfig& c = config_;
  AcDetTensorDesc* out = params->outputs[slot];
  // sizeof names the array in params because out is only a pointer. Slots that no level uses keep
  // this zero shape, though they still get a type, scale and name below.
  std::memset(out, 0, sizeof params->outputs[slot]);
  params->inputs[slot] = c.input;
  auto shape = [&](uint32_t s, uint32_t j, uint32_t channels) {
    out[s].height = c.gridHeight[j];
    out[s].width = c.gridWidth[j];
    out[s].channels = channels;
  };
  for (uint32_t j = 0; j < c.numLevels; ++j) {
    const uint32_t A = c.anchorsPerLevel[j];
    if (j < c.numSplitLevels) {
      shape(2 * j, j, c.splitClassCount[j] * A);
      shape(2 * j + 1, j, c.numBackgroundChannels * A);
    } else {
      shape(j + c.numSplitLevels, j, c.numClasses * A);
    }
    shape(kSlotOffsets + j, j, A * 4);
    // Bins are counted per group of five anchors: 10 anchors and 36 bins give 72 channels.
    shape(kSlotRoll + j, j, A / 5 * c.numRollBins);
    shape(kSlotYaw + j, j, A / 5 * c.numYawBins);
    for (uint32_t m = 0; m < c.objOutputCount[j]; ++m) {
      AcDetTensorDesc& d = out[kSlotObjectness + c.objOutputFirst[j] + m];
      // Each further objectness output halves the grid and rounds up: a width of 45 gives 45, 23
      // and 12.
      d.width = (c.gridWidth[j] + (1u << m) - 1) >> m;
      d.height = (c.gridHeight[j] + (1u << m) - 1) >> m;
      d.channels = A;
    }
  }
  for (uint32_t s = 0; s < kAcDetOutputSlots; ++s) {
    out[s].dataType = kBmInt8;
    out[s].scale = c.outputScale[s];
    out[s].reserved = 0;
    std::memcpy(params->outputNames[slot][s], c.outputName[s], kAcTensorNameBytes - 1);
    params->outputNames[slot][s][kAcTensorNameBytes - 1] = 0;
  }
  return 0;
}

// The logits used in decoding and the table picked through the flag must change together, or boxes
// would be decoded against one set of thresholds and filtered against the other.
void AcDetNode::useLowThresholds(bool low) {
  lowThresholdsActive = low;
  const float* table = low ? config_.lowScoreThreshold : config_.scoreThreshold;
  for (uint32_t n = 0; n < kAcDetClassNumbers; ++n) {
    scoreLogit[n] = Logit(table[n]);
  }
}

int AcDetNode::postProcessDet(const BmBuffer* views, uint32_t /*count*/, AcDetNodeState* state,
                              AcResult* result) {
  result->frameCounter = state->runCounter++;
  const AcDetNodeConfig& c = config_;
  for (uint32_t i = 0; i < c.numLevels + c.numSplitLevels; ++i) {
    frameViews.cls[i] = views[i];
    frameViews.clsScale[i] = c.outputScale[i];
  }
  for (uint32_t j = 0; j < c.numLevels; ++j) {
    frameViews.offsets[j] = views[kSlotOffsets + j];
    frameViews.offsetsScale[j] = c.outputScale[kSlotOffsets + j];
    frameViews.roll[j] = views[kSlotRoll + j];
    frameViews.rollScale[j] = c.outputScale[kSlotRoll + j];
    frameViews.yaw[j] = views[kSlotYaw + j];
    frameViews.yawScale[j] = c.outputScale[kSlotYaw + j];
    for (uint32_t m = 0; m < c.objOutputCount[j]; ++m) {
      const uint32_t o = c.objOutputFirst[j] + m;
      frameViews.obj[o] = views[kSlotObjectness + o];
      frameViews.objScale[o] = c.outputScale[kSlotObjectness + o];
    }
  }

  auto* coded = static_cast<AcDetBboxCoderRect*>(rects);
  uint32_t count = acDetBboxCoderDecodeAll(c, scoreLogit, frameViews, anchorW, anchorH, numAnchors,
                                           lowThresholdsActive, coded, rectCapacity, rollScratch,
                                           yawScratch, &locationStack);
  // Sorted while the elements still have the decoder's layout. The noise test below reads one
  // score at a fixed rank, so it depends on this order.
  bmHeapsort(coded, count, sizeof *coded, acDetDecodeKeyCompare);
  for (uint32_t i = 0; i < count; ++i) {
    // Copied out first because the new record is built over the same bytes. The equal sizes
    // asserted at the top keep it from running into record i + 1, which is still unread.
    const AcDetBboxCoderRect r = coded[i];
    new (&coded[i])
        AcDetRect{r.x0, r.y0, r.x1, r.y1, r.classId, 0, r.score, r.roll, r.yaw, r.squareAnchor};
  }
  // The storage now holds objects of another type than it was filled with, and std::launder gives
  // a pointer through which they can be used.
  AcDetRect* boxes = std::launder(reinterpret_cast<AcDetRect*>(rects));

  // A frame with this many strong candidates is noise, not a scene.
  if (count > c.maxCandidates && boxes[c.maxCandidates].score >= c.candidateScoreLimit) {
    result->numFaces = 0;
    result->numObjects = 0;
    return 0;
  }
  count = selectBoxes(boxes, count);

  const float* active = lowThresholdsActive ? c.lowScoreThreshold : c.scoreThreshold;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (boxes[i].score > active[boxes[i].classId]) {
      boxes[kept++] = boxes[i];
    }
  }
  // Faces from the first pass use up the limit and objects get the rest: a limit of 10 and 4 faces
  // leave room for 6 objects. The difference is needed because numFaces is not reset here.
  const uint32_t limit = kept < c.maxDetections ? kept : c.maxDetections;
  const uint32_t facesBefore = result->numFaces;
  addFaces(boxes, kept, true, result);
  addObjects(boxes, kept, limit, result->numFaces - facesBefore, result);
  // Adds faces only while the low thresholds are active; otherwise every kept box is above the
  // normal threshold and belonged to the first pass.
  addFaces(boxes, kept, false, result);
  return 0;
}

// Merging and the suppressions, in the order that the configuration enables them.
uint32_t AcDetNode::selectBoxes(AcDetRect* boxes, uint32_t count) const {
  const AcDetNodeConfig& c = config_;
  if (c.mergeEnable) {
    count = acDetRectWeightedMerge(boxes, count, c.mergeCostThreshold, c.mergeDistanceWeight);
    bmHeapsort(boxes, count, sizeof *boxes, acDetRectScoreCompare);
  }
  count = acNonMaxSuppression(boxes, count, c.nmsIouThreshold);
  // Class 2 boxes give way to the face class. This pass leaves the array in class order, so the
  // score order has to be restored after it.
  count = acCrossClassSuppression(boxes, kFaceClass, 2, count, c.crossClassIouThreshold);
  bmHeapsort(boxes, count, sizeof *boxes, acDetRectScoreCompare);
  if (c.mergeEnable) {
    count = acDetRectSmallRectSuppression(boxes, count, c.smallRectOverlapThreshold,
                                          c.smallRectAreaRatio);
    // From here on the boxes stay in merge-count order. With merging enabled it is therefore that
    // order, not the score, that decides which boxes get the limited places in the result.
    bmHeapsort(boxes, count, sizeof *boxes, acDetRectMergeCountCompare);
    count = acDetRectLowMergeCountSuppression(boxes, count, c.lowMergeIouThreshold,
                                              c.lowMergeCountMargin, c.lowMergeCountMin);
  }
  return count;
}

uint32_t AcDetNode::confidence(const AcDetRect& rect) const {
  const float t =
      (lowThresholdsActive ? config_.lowScoreThreshold : config_.scoreThreshold)[rect.classId];
  // Stretches the span from the active threshold to 1 over 0 to 1000 and rounds: a score of 0.75
  // at threshold 0.5 gives 500. The lower bound of 1 keeps 0 out of the result.
  return base::ClampedCast<uint32_t>((rect.score - t) / (1 - t) * 1000 + 0.5f, 1, 1000, 1);
}

// The first pass takes the faces above the normal thresholds and turns their angles into 0..359;
// the second those between the low and the normal thresholds, with the angles as they are.
void AcDetNode::addFaces(const AcDetRect* boxes, uint32_t count, bool firstPass,
                         AcResult* result) const {
  const float W = static_cast<float>(config_.input.width);
  const float H = static_cast<float>(config_.input.height);
  for (uint32_t i = 0; i < count && result->numFaces < kMaxFaces; ++i) {
    const AcDetRect& r = boxes[i];
    if (r.classId > kLastFaceClass) {
      continue;
    }
    const bool aboveNormal = r.score > config_.scoreThreshold[r.classId];
    if (firstPass ? !aboveNormal
                  : aboveNormal || !(r.score > config_.lowScoreThreshold[r.classId])) {
      continue;
    }
    AcFace& f = result->faces[result->numFaces++];
    f = {};
    // The id is the box's place in the array plus one. addObjects numbers the same array the same
    // way, so a face and an object of one frame never share an id.
    f.id = i + 1;
    f.objectClass = r.classId == 0 ? kAcClassUnreported : kAcClassFace;
    if (r.classId == kFaceClass) {
      // The side is the mean of width and height in pixels and the centre stays put: 128 x 96
      // becomes 112 x 112.
      const float s = ((r.x1 - r.x0) * W + (r.y1 - r.y0) * H) / 2;
      f.x = (r.x0 + r.x1) / 2 * W - s / 2;
      f.y = (r.y0 + r.y1) / 2 * H - s / 2;
      f.w = f.h = s;
    } else {
      f.x = r.x0 * W;
      f.y = r.y0 * H;
      f.w = (r.x1 - r.x0) * W;
      f.h = (r.y1 - r.y0) * H;
    }
    f.confidence = confidence(r);
    auto angle = [firstPass](float a) {
      // In the first pass -10 becomes 350, in the second it stays -10.
      return base::SaturatingCast<int32_t>(firstPass && a < -FLT_EPSILON ? a + 360 : a);
    };
    f.angle0 = angle(r.yaw);
    f.angle1 = angle(r.roll);
    f.valid = 1;
    f.isFace = r.classId == kFaceClass ? 1 : 0;
  }
}

void AcDetNode::addObjects(const AcDetRect* boxes, uint32_t count, uint32_t limit,
                           uint32_t facesAdded, AcResult* result) const {
  if (facesAdded >= limit) {
    return;
  }
  const float W = static_cast<float>(config_.input.width);
  const float H = static_cast<float>(config_.input.height);
  uint32_t added = facesAdded;
  for (uint32_t i = 0; i < count && result->numObjects < kMaxObjects && added < limit; ++i) {
    const AcDetRect& r = boxes[i];
    if (r.classId <= kLastFaceClass) {
      continue;
    }
    AcObject& o = result->objects[result->numObjects++];
    o = {};
    o.id = i + 1;
    // Classes 3 to 9 become 1 to 7. Smaller ones were skipped above, so the unsigned subtraction
    // cannot wrap.
    o.objectClass = r.classId <= 9 ? r.classId - 2 : r.classId == 10 ? kAcClassUnreported : 0;
    o.x = r.x0 * W;
    o.y = r.y0 * H;
    o.w = (r.x1 - r.x0) * W;
    o.h = (r.y1 - r.y0) * H;
    o.confidence = confidence(r);
    ++added;
  }
}

}  // namespace irisk
