/*
 * Turns each face of a result into an enlarged crop job for a network, then reduces that network's
 * outputs to scores and eye boxes on the same face. AcAttrCreate loads the default configuration,
 * allocates the node's buffers and caches the derived shapes in the handle, where the later calls
 * read them. Pre-processing lays views over the network's memory and records in the caller's state
 * which crops could be made; post-processing lays the output views again and skips the faces whose
 * crop failed. The faces must therefore keep their order and rectangles between the two calls. The
 * node converts and reduces one face at a time through its own scratch buffers, so calls on one
 * node must not overlap.
 */
#include "irisk/scene/nodes/attr_node.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "base/arithmetic.h"
#include "irisk/scene/nodes/crop_resize.h"
#include "irisk/scene/nodes/scene_node_blobs.h"
#include "vrm/bsp/heap.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// These values index the per-output arrays of the configuration, the parameters and the views, so
// their order must match the network's outputs. kEyes has to stay last: setUpNetBuffers takes the
// end of that output as the end of a face's block.
enum AttrOutput : uint32_t { kSmile, kLeftBlink, kRightBlink, kPitch, kYaw, kRoll, kEyes };

// Every image row and every output row starts on a multiple of this many bytes from its view's
// start; the sizes in getParams and the views in setUpNetBuffers both depend on it.
inline constexpr uint32_t kRowAlignment = 64;
inline constexpr uint32_t kMaxBins = 10;
inline constexpr float kEyeBoxShare = 0.2f;  // an eye box's side as a share of the crop's

// The channels that each output's reduction reads.
inline constexpr uint32_t kChannelsRead[kAcAttrOutputs] = {2, 3, 3, 0, 0, 0, 4};

// Rounds up to whole rows of 64 bytes: 4 becomes 64, 64 stays 64 and 65 becomes 128, while 0 stays
// 0.
uint32_t Align(uint32_t bytes) {
  return (bytes + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
}

// Channel c of a 1 x 1 float output.
float Channel(const BmBuffer& view, uint32_t c) {
  // The views stack the channels as rows, so stepping by the stride moves from one channel to the
  // next: with a stride of 64, channel 3 lies 192 bytes in.
  return *reinterpret_cast<const float*>(static_cast<uintptr_t>(view.data) +
                                         static_cast<uint64_t>(c) * view.stride);
}

// A share above the threshold as a score of 1 to 100.
int32_t Score(float p, float t) {
  // Stretches the range from t to 1 over 0 to 100. For p = 0.75 and t = 0.5 the expression is 0.25
  // / 0.5 * 100 + 0.5 = 50.5 before the conversion.
  const int32_t s = base::ClampedCast<int32_t>((p - t) / (1 - t) * 100 + 0.5f, INT_MIN, 100, 1);
  // A probability exactly at the threshold comes out below 2 and is raised to 1, which keeps it
  // apart from the 0 and -1 that callers use for no score and below threshold.
  return s < 2 ? 1 : s;
}

void ClearEyeBoxes(AcFace* face) {
  face->eyeBox0 = {};
  face->eyeBox1 = {};
}

// Each conversion buffer holds one float per channel, and the reductions read fixed channels:
// a configuration that breaks either has outputs the node cannot read.
const char* Unsupported(const AcAttrNodeConfig& c) {
  for (uint32_t k = 0; k < kAcAttrOutputs; ++k) {
    const bool converted = c.outputDataType[k] == kBmInt8 || c.outputDataType[k] == kBmUint8;
    if (converted && c.outputWidth[k] * c.outputHeight[k] != 1) {
      return "an 8-bit output wider than 1 x 1";
    }
    if (c.outputChannels[k] < kChannelsRead[k]) {
      return "too few output channels";
    }
  }
  return nullptr;
}

}  // namespace

void AcAttrNode::releaseBuffers() {
  // Both init and the destructor come through here, so each pointer is set to null after it is
  // freed; otherwise a second release would free the same memory again.
  vrm::vrmFree(pitchBins);
  vrm::vrmFree(yawBins);
  pitchBins = yawBins = nullptr;
  for (float*& buffer : convBuf) {
    vrm::vrmFree(buffer);
    buffer = nullptr;
  }
}

int AcAttrNode::init(const AcAttrNodeConfig* config, AcAttrNodeState* state) {
  // The version is checked before anything is released, so a wrong state record leaves a working
  // node as it was.
  if (state->version != kAcNodeStateVersion) {
    VRM_LOG_ERROR("Incorrect attr node state version (%u vs %u)\n", state->version,
                  kAcNodeStateVersion);
    return -7;
  }
  // From here on the old buffers are gone. If a later step fails, the node holds no buffers and
  // must be initialised again before it can post-process.
  releaseBuffers();
  AcAttrNodeConfig defaults;
  if (config == nullptr) {
    if (!acCopyNodeBlob(&defaults, sizeof defaults, kAcAttrNodeConfigDefaultRawData,
                        kAcAttrNodeConfigDefaultRawData_len,
                        "kAcAttrNodeConfigDefaultRawData_len")) {
      return -8;
    }
    // The local defaults only need to live until the copy into config_ below.
    config = &defaults;
  }
  if (const char* what = Unsupported(*config)) {
    VRM_LOG_ERROR("Unsupported attr node configuration (%s)\n", what);
    return -4;
  }
  config_ = *config;

  // Bin centres, from the bottom of the range up in a running float sum.
  auto bins = [](uint32_t n, float low, float high) {
    // At least one float is requested even for zero bins, so that a null result can only mean a
    // failed allocation.
    auto* centres = static_cast<float*>(vrm::vrmMalloc(sizeof(float) * std::max(n, 1u)));
    if (centres != nullptr && n > 0) {
      // Each centre sits half a step inside its bin: four bins from -40 to 40 have a step of 20
      // and centres at -30, -10, 10 and 30.
      const float step = (high - low) / static_cast<float>(n);
      centres[0] = low + step * 0.5f;
      for (uint32_t i = 1; i < n; ++i) {
        centres[i] = centres[i - 1] + step;
      }
    }
    return centres;
  };
  yawBins = bins(config_.outputChannels[kYaw], config_.yawMin, config_.yawMax);
  pitchBins = bins(config_.outputChannels[kPitch], config_.pitchMin, config_.pitchMax);
  bool allocated = yawBins != nullptr && pitchBins != nullptr;
  for (uint32_t k = 0; k < kAcAttrOutputs; ++k) {
    // One float per channel is enough because Unsupported has refused 8-bit outputs of more than
    // one element per channel. The loop goes on after a failure, and releaseBuffers then frees
    // whatever was obtained.
    convBuf[k] = static_cast<float*>(vrm::vrmMalloc(sizeof(float) * config_.outputChannels[k]));
    allocated = allocated && convBuf[k] != nullptr;
  }
  if (!allocated) {
    VRM_LOG_ERROR("Out of memory for the attr node's buffers\n");
    releaseBuffers();
    return -4;
  }
  return 0;
}

int AcAttrNode::getParams(const AcAttrNodeState* state, AcAttrParams* p) const {
  if (state->version != kAcNodeStateVersion) {
    VRM_LOG_ERROR("Incorrect attr node state version (%u vs %u)\n", state->version,
                  kAcNodeStateVersion);
    return -7;
  }
  const AcAttrNodeConfig& c = config_;
  p->smileThreshold = c.smileThreshold;
  p->blinkThreshold = c.blinkThreshold;
  p->inputWidth = c.inputWidth;
  p->inputHeight = c.inputHeight;
  p->inputChannels = c.inputChannels;
  // The row is padded before it is multiplied by the height, exactly as setUpNetBuffers strides
  // the images; the two must change together.
  p->inputBatchSize = Align(c.inputChannels * c.inputWidth) * c.inputHeight * kAcAttrMaxFaces;
  uint32_t perFace = 0;
  for (uint32_t k = 0; k < kAcAttrOutputs; ++k) {
    p->outputWidth[k] = c.outputWidth[k];
    p->outputHeight[k] = c.outputHeight[k];
    p->outputChannels[k] = c.outputChannels[k];
    p->outputDataType[k] = c.outputDataType[k];
    p->outputScale[k] = c.outputScale[k];
    // Each row of each channel is padded separately, so a 1 x 1 float output with three channels
    // takes 3 * 64 = 192 bytes, not 12.
    perFace += Align(bmElementSize(c.outputDataType[k]) * c.outputWidth[k]) * c.outputHeight[k] *
               c.outputChannels[k];
  }
  p->outputBatchSize = kAcAttrMaxFaces * perFace;
  std::memcpy(p->outputName, c.outputName, sizeof p->outputName);
  std::memcpy(p->extraName, c.extraName, sizeof p->extraName);
  std::memcpy(p->procedureName, c.procedureName, sizeof p->procedureName);
  return 0;
}

// Only computes views and never touches the memory they describe. A failure can leave the first
// entries of `buffers` already written, so they should be used only after a 0.
int AcAttrNode::setUpNetBuffers(uint32_t count, const AcAttrNetBufferPointers& ptr,
                                const AcAttrParams& p, AcAttrNetBuffers* buffers) {
  if (count > kAcAttrMaxFaces) {
    VRM_LOG_ERROR("Too many faces (%d)!\n", static_cast<int>(count));
    return -4;
  }
  const uint32_t inputSize = static_cast<uint32_t>(ptr.inputSize);
  const uint32_t outputSize = static_cast<uint32_t>(ptr.outputSize);
  // The sizes are compared with the full ten-face batch, even when fewer faces, or none, are
  // present.
  if (ptr.inputBase == 0 || ptr.outputBase == 0 || inputSize < p.inputBatchSize ||
      outputSize < p.outputBatchSize) {
    return -4;
  }
  const uint32_t rowBytes = p.inputChannels * p.inputWidth;
  const uint32_t stride = Align(rowBytes);
  const uint64_t imageBytes = static_cast<uint64_t>(stride) * p.inputHeight;
  for (uint32_t i = 0; i < count; ++i) {
    buffers->input[i] = {ptr.inputBase + i * imageBytes, p.inputHeight, rowBytes, stride, kBmUint8};
    // The products are 64-bit, so the end of the image cannot wrap around before it is compared
    // with the buffer size.
    if ((i + 1) * imageBytes > inputSize) {
      VRM_LOG_ERROR("Input batch buffer too small!\n");
      return -4;
    }
  }

  uint64_t face = ptr.outputBase;
  for (uint32_t i = 0; i < count; ++i) {
    // Declared outside the inner loop because its last value, the size of the eyes output, is
    // needed to find the next face's block.
    uint64_t size = 0;
    for (uint32_t k = 0; k < kAcAttrOutputs; ++k) {
      const uint32_t rows = p.outputHeight[k] * p.outputChannels[k];
      const uint32_t outStride = Align(bmElementSize(p.outputDataType[k]) * p.outputWidth[k]);
      size = static_cast<uint64_t>(outStride) * rows;
      // In layout 1 the offsets count from the start of the face's own block. Otherwise each
      // output has one block for all faces: with an offset of 1920 and 192 bytes per face, face 2
      // starts at 1920 + 2 * 192 = 2304.
      const uint64_t at = ptr.batchLayout == 1 ? face + ptr.outputOffset[k]
                                               : ptr.outputBase + ptr.outputOffset[k] + i * size;
      buffers->output[i][k] = {at, rows, p.outputWidth[k], outStride, p.outputDataType[k]};
      if (at + size - ptr.outputBase > outputSize) {
        VRM_LOG_ERROR("Incorrect output offsets, or output batches buffer (%d) too small!\n",
                      ptr.outputSize);
        return -4;
      }
    }
    // The next block starts where this face's eyes output ends: an offset of 768 and a size of 256
    // put the faces 1024 bytes apart. This matters only in layout 1.
    face += ptr.outputOffset[kEyes] + size;
  }
  return 0;
}

// Scales the face about its centre: x = 50 and w = 100 with a scale of 1.5 give a width of 150
// starting at 25, and the centre stays at 100. The result is not cut to the image, so it may start
// below zero.
AcRect AcAttrNode::cropRect(const AcFace& f) const {
  const float cw = f.w * config_.cropScale;
  const float ch = f.h * config_.cropScale;
  return {(f.w - cw) * 0.5f + f.x, (f.h - ch) * 0.5f + f.y, cw, ch};
}

int AcAttrNode::preProcess(uint32_t referenceWidth, uint32_t referenceHeight,
                           const AcInputPyramidInfo& pyramid, const AcFace* faces, uint32_t count,
                           AcAttrNodeState* state, AcAttrNetBuffers* /*buffers*/,
                           AcAttrNetInputCropControls* crops) const {
  if (state->version != kAcNodeStateVersion) {
    VRM_LOG_ERROR("Incorrect attr node state version (%u vs %u)\n", state->version,
                  kAcNodeStateVersion);
    return -7;
  }
  crops->count = count;
  // The cap protects cropValid and the crop arrays, which have kAcAttrMaxFaces entries.
  for (uint32_t i = 0; i < count && i < kAcAttrMaxFaces; ++i) {
    const AcRect r = cropRect(faces[i]);
    crops->cropRect[i] = r;
    // A crop that cannot be made does not fail the call. It is only recorded here, and postProcess
    // then marks that face's attributes invalid.
    state->cropValid[i] = static_cast<uint8_t>(acCropResizeGenerateConfig(
        referenceWidth, referenceHeight, pyramid, config_.inputWidth, config_.inputHeight, r.x, r.y,
        r.w, r.h, kAcCropResizeCrop, &crops->cropCfg[i]));
  }
  return 0;
}

int AcAttrNode::postProcess(const BmBuffer* outputs, uint32_t count, const AcAttrNodeState* state,
                            AcFace* face, uint32_t index) {
  if (state->version != kAcNodeStateVersion) {
    VRM_LOG_ERROR("Incorrect attr node state version (%u vs %u)\n", state->version,
                  kAcNodeStateVersion);
    return -7;
  }
  if (count != kAcAttrOutputs) {
    VRM_LOG_ERROR("Incorrect number (%d) of net output buffers\n", static_cast<int>(count));
    return -4;
  }
  // `index` must be the slot the face had in preProcess and below kAcAttrMaxFaces. Only the valid
  // flags are cleared here; the scores and eye boxes keep their earlier values.
  if (state->cropValid[index] == 0) {
    face->smileValid = face->leftEyeValid = face->rightEyeValid = 0;
    return 0;
  }
  for (uint32_t k = 0; k < kAcAttrOutputs; ++k) {
    const BmBuffer& in = outputs[k];
    // A float output is read in place through this copied view; only 8-bit outputs go through
    // convBuf.
    outBuf[k] = in;
    if (in.dataType == kBmFloat32) {
      continue;
    }
    if (in.dataType != kBmInt8 && in.dataType != kBmUint8) {
      VRM_LOG_ERROR("Unsupported network output data type\n");
      return -3;
    }
    for (uint32_t r = 0; r < in.rows; ++r) {
      const uintptr_t row = static_cast<uintptr_t>(in.data) + static_cast<uint64_t>(r) * in.stride;
      for (uint32_t c = 0; c < in.width; ++c) {
        const float v = in.dataType == kBmInt8 ? reinterpret_cast<const int8_t*>(row)[c]
                                               : reinterpret_cast<const uint8_t*>(row)[c];
        // The scale is the whole conversion, with no zero point: a raw value of -20 at a scale of
        // 0.5 becomes -10.
        convBuf[k][r * in.width + c] = config_.outputScale[k] * v;
      }
    }
    // The view now points at the packed floats. Its stride has to change along with its data,
    // since Channel steps by the stride; the row count still holds.
    outBuf[k].data = reinterpret_cast<uintptr_t>(convBuf[k]);
    outBuf[k].stride = in.width * 4;
    outBuf[k].dataType = kBmFloat32;
  }
  // Set only once every output is readable, so a return of -3 leaves the flags alone. They stay 1
  // when a gate below sets the scores to 0.
  face->smileValid = face->leftEyeValid = face->rightEyeValid = 1;

  const float a = Channel(outBuf[kSmile], 0);
  const float b = Channel(outBuf[kSmile], 1);
  // Subtracting the larger value leaves the softmax unchanged and keeps both exponents at or below
  // zero, so exp cannot overflow. Outputs 1 and 2 give p = 1 / (0.368 + 1), about 0.73.
  const float m = std::fmax(a, b);
  const float p = std::exp(b - m) / (std::exp(a - m) + std::exp(b - m));
  const float t = static_cast<float>(config_.smileThreshold) / 100;
  face->smileScore = p >= t ? Score(p, t) : -1;

  bool rejectedLeft = false;
  bool rejectedRight = false;
  face->leftEyeBlink = acAttrReduceBlink(outBuf[kLeftBlink], config_.blinkThreshold,
                                         config_.blinkRejectThreshold, &rejectedLeft);
  face->rightEyeBlink = acAttrReduceBlink(outBuf[kRightBlink], config_.blinkThreshold,
                                          config_.blinkRejectThreshold, &rejectedRight);
  // The angles are already rounded when they meet the limits, and reaching a limit counts as too
  // far: with a limit of 30, an angle of 29.6 becomes 30 and is refused.
  const int pitch = acAttrReduceYaw(outBuf[kPitch], pitchBins, config_.outputChannels[kPitch]);
  const int yaw = acAttrReduceYaw(outBuf[kYaw], yawBins, config_.outputChannels[kYaw]);

  // A face turned too far has no scores; a rejected eye takes both eyes' blinks.
  if (std::fabs(static_cast<float>(pitch)) >= config_.pitchLimit ||
      std::fabs(static_cast<float>(yaw)) >= config_.yawLimit) {
    face->smileScore = face->leftEyeBlink = face->rightEyeBlink = 0;
    ClearEyeBoxes(face);
  } else if (rejectedLeft || rejectedRight) {
    face->leftEyeBlink = face->rightEyeBlink = 0;
    ClearEyeBoxes(face);
  } else {
    // Input and output are the same face. That works because eyeBoxes reads only the face's
    // rectangle and writes only its eye boxes.
    eyeBoxes(*face, face);
  }
  return 0;
}

// The eye points are fractions of the crop; each box is a fifth of the crop, cut to it.
void AcAttrNode::eyeBoxes(const AcFace& face, AcFace* out) const {
  // Computed again from the face, so it equals the rectangle the network saw only if the face has
  // not been moved since preProcess.
  const AcRect crop = cropRect(face);
  // A NaN fails the first comparison, and fmin then returns 1, so the point still lands on the
  // crop's edge.
  auto clamp = [](float v) { return v < 0 ? 0.0f : std::fmin(v, 1.0f); };
  const BmBuffer& eyes = outBuf[kEyes];
  auto box = [&](uint32_t first) {
    const float px = crop.x + crop.w * clamp(Channel(eyes, first));
    const float py = crop.y + crop.h * clamp(Channel(eyes, first + 1));
    const float hw = crop.w * kEyeBoxShare * 0.5f;
    const float hh = crop.h * kEyeBoxShare * 0.5f;
    // The edges are cut first and the width is taken from what remains, so a box near the border
    // shrinks instead of shifting. In a crop from 0 to 100, a point at 0.05 gives edges -5 and 15,
    // hence a box from 0 with width 15.
    const float left = std::fmax(px - hw, crop.x);
    const float top = std::fmax(py - hh, crop.y);
    return AcRect{left, top, std::fmin(px + hw, crop.x + crop.w) - left,
                  std::fmin(py + hh, crop.y + crop.h) - top};
  };
  // The output's first point belongs to eyeBox1 and its second to eyeBox0, so the channel pairs
  // are taken in reverse.
  out->eyeBox0 = box(2);
  out->eyeBox1 = box(0);
}

int acAttrReduceBlink(const BmBuffer& output, uint32_t thresholdPercent,
                      uint32_t rejectThresholdPercent, bool* rejected) {
  // A softmax over three channels: the second is the one scored and the third is the rejection.
  // Outputs 0, 2, 0 give the second a share of about 0.79, which at a threshold of 50 percent
  // scales to 57.9 before conversion.
  const float a = Channel(output, 0), b = Channel(output, 1), c = Channel(output, 2);
  const float m = std::fmax(std::fmax(a, b), c);
  const float s = std::exp(a - m) + std::exp(b - m) + std::exp(c - m);
  *rejected = std::exp(c - m) / s > static_cast<float>(rejectThresholdPercent) / 100;
  // Rejection is decided before the blink threshold, so a rejected eye returns 0 even if its blink
  // share is high.
  if (*rejected) {
    return 0;
  }
  const float p = std::exp(b - m) / s;
  const float t = static_cast<float>(thresholdPercent) / 100;
  return p < t ? -1 : Score(p, t);
}

// Takes the softmax of the bins as weights and returns the weighted mean of their centres; pitch
// is reduced this way too. Two bins at -10 and 10 with weights 0.25 and 0.75 give 5.
int acAttrReduceYaw(const BmBuffer& output, const float* centres, uint32_t count) {
  const uint32_t n = std::min(count, kMaxBins);
  // Without bins there is no channel to read and the weights would have no sum to divide by.
  if (n == 0) {
    return 0;
  }
  float peak = Channel(output, 0);
  for (uint32_t k = 1; k < n; ++k) {
    peak = std::fmax(peak, Channel(output, k));
  }
  float sum = 0;
  for (uint32_t k = 0; k < n; ++k) {
    sum += std::exp(Channel(output, k) - peak);
  }
  float expectation = 0;
  for (uint32_t k = 0; k < n; ++k) {
    expectation += std::exp(Channel(output, k) - peak) / sum * centres[k];
  }
  // Half is added away from zero before the conversion to an integer, so 2.5 becomes 3.0 and -2.5
  // becomes -3.0.
  return base::SaturatingCast<int>(expectation > 0 ? expectation + 0.5f : expectation - 0.5f);
}

int AcAttrCreate(AcAttrHandle** out, const void* creationArgument, AcAttrNodeState* state) {
  if (out == nullptr || creationArgument == nullptr || state == nullptr) {
    return -4;
  }
  auto* handle = new (std::nothrow) AcAttrHandle{};
  if (handle == nullptr) {
    return -4;
  }
  handle->node = new (std::nothrow) AcAttrNode;
  // The version has to be written before init and getParams, which both refuse a state without it.
  state->version = kAcNodeStateVersion;
  int status = handle->node == nullptr ? -4 : handle->node->init(nullptr, state);
  if (status == 0) {
    status = handle->node->getParams(state, &handle->params);
  }
  if (status != 0) {
    // Deleting a null node is harmless, so this path also serves a failed node allocation. `*out`
    // is not written on failure.
    delete handle->node;
    delete handle;
    return status;
  }
  *out = handle;
  return 0;
}

int AcAttrDestroy(AcAttrHandle* handle) {
  if (handle == nullptr || handle->node == nullptr) {
    return -4;
  }
  delete handle->node;
  delete handle;
  return 0;
}

// Hands out the copy cached at creation; `state` must be given but its version is not checked
// here.
int AcAttrGetParams(AcAttrHandle* handle, const AcAttrNodeState* state, AcAttrParams* params) {
  if (handle == nullptr || handle->node == nullptr || state == nullptr || params == nullptr) {
    return -4;
  }
  *params = handle->params;
  return 0;
}

int AcAttrPreProcess(AcAttrHandle* handle, const AcAttrControl* control, const AcResult* result,
                     AcAttrNodeState* state, const AcAttrNetBufferPointers* pointers,
                     AcAttrNetInputCropControls* crops, AcAttrNetBuffers* buffers) {
  if (handle == nullptr || handle->node == nullptr || control == nullptr || result == nullptr ||
      state == nullptr || pointers == nullptr || crops == nullptr || buffers == nullptr) {
    return -4;
  }
  // This must come first: it refuses more than kAcAttrMaxFaces faces before any crop job is made.
  if (int status =
          AcAttrNode::setUpNetBuffers(result->numFaces, *pointers, handle->params, buffers)) {
    return status;
  }
  return handle->node->preProcess(control->width, control->height, control->pyramidInfo,
                                  result->faces, result->numFaces, state, buffers, crops);
}

int AcAttrPostProcess(AcAttrHandle* handle, const AcAttrControl* control,
                      const AcAttrNetBufferPointers* pointers, const AcAttrNodeState* state,
                      AcResult* result) {
  if (handle == nullptr || handle->node == nullptr || control == nullptr || pointers == nullptr ||
      state == nullptr || result == nullptr) {
    return -4;
  }
  // The views are rebuilt in the handle rather than taken from pre-processing, so `pointers` must
  // describe the same output memory and layout that the network wrote to.
  if (int status = AcAttrNode::setUpNetBuffers(result->numFaces, *pointers, handle->params,
                                               &handle->buffers)) {
    VRM_LOG_ERROR("AcAttrNode::setUpNetBuffers failed!\n");
    return status;
  }
  // An error stops at the failing face: the earlier faces keep their new attributes and no model
  // information is added. With no faces the loop is skipped and the model information is still
  // appended.
  for (uint32_t i = 0; i < result->numFaces; ++i) {
    if (int status = handle->node->postProcess(handle->buffers.output[i], kAcAttrOutputs, state,
                                               &result->faces[i], i)) {
      VRM_LOG_ERROR("AcAttrNode::postProcess() failed!\n");
      return status;
    }
  }
  return acAppendModelInfo(result->modelInfo, "attr", handle->node->config().version);
}

}  // namespace irisk
