// The detector's handle interface: creation of the detector and its saliency node, the views of
// the network's output memory, and the mapping of the boxes, the saliency map and its box from
// network-input pixels to the original image.
#include "irisk/scene/nodes/det_node.h"

#include <cmath>
#include <cstring>
#include <new>

#include "base/arithmetic.h"
#include "irisk/scene/nodes/det_node_core.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

inline constexpr uint32_t kRowAlignment = 64;

// Checks the saliency part of the record only. The version comes first, because the state field
// has a known meaning only in a record of this version.
int CheckSaliencyState(const AcDetNodeState& state) {
  if (state.saliency.version != kAcNodeStateVersion) {
    VRM_LOG_ERROR("Incorrect saliency node state version (%u vs %u)\n", state.saliency.version,
                  kAcNodeStateVersion);
    return -7;
  }
  return state.saliency.state == kAcNodeReady ? 0 : -4;
}

// Slot 0 from the detector, slot 2 from the saliency node's configuration.
int FillParams(const AcDetHandle& handle, const AcDetNodeState& state, AcDetParams* params) {
  if (int status = handle.det->getParams(&state, params, kAcDetSlotDetector)) {
    return status;
  }
  if (int status = CheckSaliencyState(state)) {
    return status;
  }
  // Reached only when both nodes' checks have passed; on an earlier failure the saliency slot is
  // left as it was.
  const AcSaliencyNodeConfig& s = handle.saliency->config();
  params->inputs[kAcDetSlotSaliency] = s.input;
  params->outputs[kAcDetSlotSaliency][0] = s.output;
  std::memcpy(params->outputNames[kAcDetSlotSaliency][0], s.outputName, kAcTensorNameBytes);
  // The copy takes the full field, so a name that fills it would arrive without a terminator; the
  // last byte is given up for one.
  params->outputNames[kAcDetSlotSaliency][0][kAcTensorNameBytes - 1] = 0;
  return 0;
}

// Also serves a half-built handle: AcDetCreate starts from an empty-braced record, and deleting a
// pointer that is still null does nothing.
void Destroy(AcDetHandle* handle) {
  delete handle->det;
  delete handle->saliency;
  delete handle;
}

// The map from network-input (or map) pixels to the original image.
void MapRect(float s, float* x, float* y, float* w, float* h) {
  // Width and height come from the mapped far edge, so they must be computed before x and y are
  // overwritten. With s = 2, x 10 and w 30 become 20 and 80 - 20 = 60.
  const float x0 = *x * s;
  const float y0 = *y * s;
  *w = (*x + *w) * s - x0;
  *h = (*y + *h) * s - y0;
  *x = x0;
  *y = y0;
}

void MapBoxes(const AcDetControl& control, uint32_t inputWidth, uint32_t inputHeight,
              AcResult* result) {
  // The image is taken to fit the input at one scale for both axes, anchored at the top left. For
  // an input of 320 x 192 and an image of 1920 x 1080 the ratios are 0.167 and 0.178; the smaller
  // gives s = 6. The control sizes must be nonzero, which the caller has checked.
  const float s = 1 / std::fmin(static_cast<float>(inputWidth) / control.width,
                                static_cast<float>(inputHeight) / control.height);
  // The second bound keeps the loop inside the array even if the count exceeds it.
  for (uint32_t i = 0; i < result->numFaces && i < kAcMaxFaces; ++i) {
    AcFace& f = result->faces[i];
    MapRect(s, &f.x, &f.y, &f.w, &f.h);
  }
  for (uint32_t i = 0; i < result->numObjects && i < kAcMaxObjects; ++i) {
    AcObject& o = result->objects[i];
    MapRect(s, &o.x, &o.y, &o.w, &o.h);
  }
}

// The map is resized to the original image's shape at the map's resolution; the salient box
// follows it, and its strong-pixel count becomes a confidence of 0 to 1000.
void MapSaliency(const AcDetControl& control, float exponent, AcResult* result) {
  // Reads the network map's size from the result, so the caller must store it there first. A map
  // of 80 x 48 for an image of 1920 x 1080 gives r = 0.0417, and the size becomes 80 x 45.
  const float r = std::fmin(static_cast<float>(result->saliencyMapWidth) / control.width,
                            static_cast<float>(result->saliencyMapHeight) / control.height);
  // Scaling n - 1 and adding 1 keeps each side at least 1, so the divisions further down never
  // meet a zero size.
  const float width = std::trunc(r * (control.width - 1.0f) + 1);
  const float height = std::trunc(r * (control.height - 1.0f) + 1);
  result->saliencyMapWidth = base::SaturatingCast<uint16_t>(width);
  result->saliencyMapHeight = base::SaturatingCast<uint16_t>(height);
  // The new map size is already stored, so a map without a salient box still reports it.
  if (result->numSaliencyObjects == 0) {
    return;
  }
  const float mapWidth = result->saliencyMapWidth;
  const float mapHeight = result->saliencyMapHeight;
  AcObject& o = result->saliencyObject;
  // Taken from the truncated size rather than from r, so that the box matches the map as it is
  // reported.
  const float s = 1 / std::fmin(mapWidth / control.width, mapHeight / control.height);
  MapRect(s, &o.x, &o.y, &o.w, &o.h);
  // Until here `confidence` is a pixel count. 900 pixels of an 80 x 45 map are a share of 0.25,
  // which an exponent of 0.5 turns into 500.
  const float share = static_cast<float>(o.confidence) / (mapWidth * mapHeight);
  o.confidence = base::SaturatingCast<uint32_t>(1000 * std::pow(share, exponent));
}

}  // namespace

// `*out` is written only on success. A failure after the first allocation frees everything made so
// far, though the state record may already have been changed.
int AcDetCreate(AcDetHandle** out, const void* creationParams, AcDetNodeState* state) {
  if (out == nullptr || creationParams == nullptr || state == nullptr) {
    return -4;
  }
  auto* handle = new (std::nothrow) AcDetHandle{};
  if (handle == nullptr) {
    return -4;
  }
  handle->det = new (std::nothrow) AcDetNode;
  if (handle->det == nullptr) {
    Destroy(handle);
    return -4;
  }
  *state = {};
  // The detector's part must be stamped before its init receives the record; the saliency part is
  // stamped separately, just before its own init.
  state->version = kAcNodeStateVersion;
  state->state = kAcNodeCreated;
  if (int status = handle->det->init(nullptr, state, kAcDetNetFaceObject)) {
    Destroy(handle);
    return status;
  }
  handle->saliency = new (std::nothrow) AcSaliencyNode;
  if (handle->saliency == nullptr) {
    Destroy(handle);
    return -4;
  }
  state->saliency = {kAcNodeStateVersion, kAcNodeCreated, 0};
  if (int status = handle->saliency->init(nullptr, &state->saliency)) {
    Destroy(handle);
    return status;
  }
  *out = handle;
  return 0;
}

// Frees both nodes along with the handle, which must not be used afterwards. The caller keeps the
// state record.
int AcDetDestroy(AcDetHandle* handle) {
  if (handle == nullptr || handle->det == nullptr) {
    return -4;
  }
  Destroy(handle);
  return 0;
}

// Start and stop only check the handle and change nothing, so the other entries do not depend on
// them.
int AcDetStart(AcDetHandle* handle, AcDetNodeState* /*state*/) {
  return handle == nullptr || handle->det == nullptr ? -4 : 0;
}

int AcDetStop(AcDetHandle* handle, AcDetNodeState* /*state*/) {
  return handle == nullptr || handle->det == nullptr ? -4 : 0;
}

int AcDetGetParams(AcDetHandle* handle, const AcDetNodeState* state, AcDetParams* params) {
  if (handle == nullptr || handle->det == nullptr || state == nullptr || params == nullptr) {
    return -4;
  }
  return FillParams(*handle, *state, params);
}

int AcDetUseLowThresholds(AcDetHandle* handle, bool low) {
  if (handle == nullptr || handle->det == nullptr) {
    return -4;
  }
  handle->det->useLowThresholds(low);
  return 0;
}

int AcDetSetRunSaliencyObjectDetection(AcDetHandle* handle, uint32_t run) {
  if (handle == nullptr || handle->det == nullptr) {
    return -4;
  }
  // Only the low byte counts: 1 switches detection on, 0x100 leaves it off.
  handle->saliency->runObjectDetection = (run & 0xFF) != 0;
  return 0;
}

int AcDetPostProcess(AcDetHandle* handle, const AcDetControl* control,
                     const AcDetNetBufferPointers* buffers, AcDetNodeState* state,
                     AcResult* result) {
  // `control` is not checked here; the call at the end refuses a null one, by which time the
  // result has been cleared.
  if (handle == nullptr || handle->det == nullptr || buffers == nullptr || state == nullptr ||
      result == nullptr) {
    return -4;
  }
  const AcDetNetBufferPointers& b = *buffers;
  for (uint32_t s = 0; s < kAcDetNetSlots; ++s) {
    // A slot lacking a base or an offset table must also have zero length and count. Otherwise the
    // detector slots take none or all of their outputs, and the saliency slot at most one.
    const bool empty = b.base[s] == 0 || b.offsets[s] == nullptr;
    const bool countFits = s == kAcDetSlotSaliency
                               ? b.count[s] <= 1
                               : b.count[s] == 0 || b.count[s] == kAcDetOutputSlots;
    if (empty ? b.length[s] != 0 || b.count[s] != 0 : !countFits) {
      return -4;
    }
  }
  AcDetParams& params = handle->params;
  std::memset(&params, 0, sizeof params);
  if (int status = FillParams(*handle, *state, &params)) {
    return status;
  }

  // Slot 0's outputs first, then slot 1's, then slot 2's, each a channel-planar int8 tensor with
  // its rows padded to 64 bytes.
  const BmBuffer* views[kAcDetNetSlots] = {};
  // The slots' views lie back to back in one array in the handle, which must hold two full
  // detector sets and one saliency view. They are rebuilt by each call, and a slot without outputs
  // keeps a null pointer.
  BmBuffer* next = handle->views;
  for (uint32_t s = 0; s < kAcDetNetSlots; ++s) {
    if (b.count[s] == 0) {
      continue;
    }
    views[s] = next;
    for (uint32_t k = 0; k < b.count[s]; ++k, ++next) {
      const AcDetTensorDesc& d = params.outputs[s][k];
      // Rounds up to the alignment: width 80 gives 128, while 64 stays 64.
      const uint32_t stride = (d.width + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
      *next = {b.base[s] + b.offsets[s][k], d.channels * d.height, d.width, stride, d.dataType};
      // Counts the last row with its padding. 72 rows of stride 128 at offset 1024 need 1024 +
      // 9216 = 10240 bytes. The 64-bit sum cannot wrap and slip past the length test.
      const uint64_t needed =
          static_cast<uint64_t>(b.offsets[s][k]) + static_cast<uint64_t>(next->rows) * next->stride;
      if (needed > b.length[s]) {
        VRM_LOG_ERROR("Incorrect netOutput length (%d, needs at least %d)!\n",
                      static_cast<int>(b.length[s]), base::SaturatingCast<int>(double(needed)));
        return -4;
      }
    }
  }
  // Cleared only after the buffers have passed, so an earlier failure leaves the caller's result
  // untouched.
  std::memset(result, 0, sizeof *result);
  return AcDetPostProcessMultiNetOutputs(handle, control, views, b.count, state, result);
}

int AcDetPostProcessMultiNetOutputs(AcDetHandle* handle, const AcDetControl* control,
                                    const BmBuffer* const views[kAcDetNetSlots],
                                    const uint32_t counts[kAcDetNetSlots], AcDetNodeState* state,
                                    AcResult* result) {
  // Callers can enter here directly with their own views, so the arguments are checked again.
  if (handle == nullptr || handle->det == nullptr || control == nullptr || result == nullptr ||
      state == nullptr) {
    return -4;
  }
  if (control->width == 0 || control->height == 0) {
    VRM_LOG_ERROR("Invalid original image size (%d x %d)!\n", static_cast<int>(control->width),
                  static_cast<int>(control->height));
    return -4;
  }
  for (uint32_t s = 0; s < 2; ++s) {
    if (counts[s] != 0 && counts[s] != kAcDetOutputSlots) {
      VRM_LOG_ERROR("Number of net output must be either 0 or %d!\n",
                    static_cast<int>(kAcDetOutputSlots));
      return -4;
    }
  }
  if (counts[kAcDetSlotSaliency] > 1) {
    VRM_LOG_ERROR("Number of net output must be either 0 or %d!\n", 1);
    return -4;
  }
  // Only the model information is cleared; the other fields keep what the caller put there,
  // including the faces and objects when the detector slot is empty.
  std::memset(&result->modelInfo, 0, sizeof result->modelInfo);
  if (int status = FillParams(*handle, *state, &handle->params)) {
    return status;
  }
  const AcDetNodeConfig& det = handle->det->config();
  if (counts[kAcDetSlotDetector] == kAcDetOutputSlots) {
    handle->det->postProcessDet(views[kAcDetSlotDetector], counts[kAcDetSlotDetector], state,
                                result);
    // The boxes are still in network-input pixels at this point and must be mapped exactly once.
    MapBoxes(*control, det.input.width, det.input.height, result);
  }
  if (counts[kAcDetSlotSaliency] == 1) {
    const AcSaliencyNodeConfig& s = handle->saliency->config();
    // MapSaliency starts from these sizes and replaces them with the trimmed ones.
    result->saliencyMapHeight = static_cast<uint16_t>(s.output.height);
    result->saliencyMapWidth = static_cast<uint16_t>(s.output.width);
    // A failure here returns with the detector's boxes already in the result and the model
    // information still blank.
    if (int status = handle->saliency->postProcessSaliency(views[kAcDetSlotSaliency], 1,
                                                           &state->saliency, result)) {
      return status;
    }
    MapSaliency(*control, s.confidenceExponent, result);
  }
  AcResultModelInfo& info = result->modelInfo;
  acCopyModelText(info.commitHash, AcCommitHash(), sizeof info.commitHash);
  acCopyModelText(info.modelName[0], "det", sizeof info.modelName[0]);
  // Copies as many bytes as the destination holds, so the configuration's version field must be at
  // least that long.
  std::memcpy(info.modelVersion[0], det.version, sizeof info.modelVersion[0]);
  info.numModels = 1;
  return 0;
}

}  // namespace irisk
