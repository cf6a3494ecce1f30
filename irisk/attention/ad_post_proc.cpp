#include "irisk/attention/ad_post_proc.h"

#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/faces/detector/fd_decoder.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr float kCropMargin = 1.33f;
/// The relaxed `frameArg` lowers the attention threshold by this factor.
constexpr float kRelaxedThreshold = 0.6f;

bool InRange(SysPlatformId id, uint32_t low, uint32_t high) { return id >= low && id <= high; }

/// Platforms on which the eyes decide attention, and the pose limits are stricter.
bool EyesPlatform(SysPlatformId id) { return InRange(id, 5, 18) || id == 24 || id == 25; }
bool WidePlatform(SysPlatformId id) { return InRange(id, 1, 4) || InRange(id, 19, 23) || id == 26; }

int32_t Round(float v) { return base::SaturatingCast<int32_t>(std::round(v)); }

int32_t Clamp(int32_t v, int32_t low, int32_t high) { return v < low ? low : v > high ? high : v; }

/// The probability of the second of two classes from their logits.
float Softmax2(float a, float b) {
  const float m = a > b ? a : b;
  const float ea = std::exp(a - m);
  const float eb = std::exp(b - m);
  return eb / (ea + eb);
}

}  // namespace

FwDetectorMtPostProc::FwDetectorMtPostProc() = default;

bool FwDetectorMtPostProc::start(const FwDetectorMtPostProcConfig& config,
                                 const FwDetectorAdPreProcParams& adPreProcParams,
                                 const FwDetectorOcStorage& ocStorage,
                                 FwDetectorMtPostProcState& state, SysPlatformId id) {
  if (id == 0) {
    VRM_LOG_ERROR("Unknown platform ID!\n");
    return false;
  }
  platformId = id;
  if (!(config.attentionMax > config.attentionMin)) {
    VRM_LOG_ERROR("Invalid FwDetectorMtPostProc input range!\n");
    return false;
  }
  std::memcpy(version, config.version, sizeof version);
  imageHeight = config.imageHeight;
  imageWidth = config.imageWidth;
  boxRegressScoreFloor = config.boxRegressScoreFloor;
  if (!adStart(config, *reinterpret_cast<FwDetectorAdPostProcState*>(state.bytes))) {
    return false;
  }
  netPixelFormat = config.netPixelFormat;
  refineFaceBox = config.refineFaceBox;
  occlusionThreshold = config.occlusionThreshold;
  landmarkMin = config.landmarkMin;
  landmarkMax = config.landmarkMax;

  // The maps start at the first 4-byte boundary after the region's first byte.
  const uintptr_t first = reinterpret_cast<uintptr_t>(state.bytes);
  uint8_t* memory = state.bytes + (((first + 4) & ~uintptr_t{3}) - first);
  heatMaps = fwDetectorFloatView(memory, kLoGrid, kLoGrid * kLoChannels);
  landmarkMass = fwDetectorFloatView(memory + kMtHeatMapBytes, kLoGrid, kLoGrid);
  massScratch = fwDetectorFloatView(memory + kMtHeatMapBytes + kMtMassBytes, kLoGrid, kLoGrid);
  binCentres = reinterpret_cast<float*>(memory + kMtHeatMapBytes + 2 * kMtMassBytes);
  for (uint32_t k = 0; k < kLoGrid; ++k) {
    binCentres[k] = (static_cast<float>(k) + 0.5f) / kLoGrid;
  }
  setAttentionOnlineCustomization(ocStorage);
  filterState = 0;
  params = adPreProcParams;
  return true;
}

bool FwDetectorMtPostProc::mapNetOutputs(const FwDetectorMetaBuffer& meta,
                                         const FwDetectorNetOutputDesc* descs, uint32_t count,
                                         FwDetectorBuffer* views) const {
  views[0] = FwDetectorBuffer{};
  views[1] = FwDetectorBuffer{};
  for (uint32_t i = 0; i < count && i < kAdMaxOutputs; ++i) {
    const FwDetectorNetOutputDesc& desc = descs[i];
    if (desc.width == 0 || desc.rows == 0) {
      VRM_LOG_ERROR("Buffer has 0 size!\n");
      return false;
    }
    const uint64_t rowBytes =
        static_cast<uint64_t>(desc.width) * fwDetectorElementSize(desc.pixelFormat) + 63;
    if (rowBytes > UINT32_MAX) {
      VRM_LOG_ERROR("Detected overflow in row bytes for attention network output!\n");
      return false;
    }
    FwDetectorBuffer& v = views[i];
    v.rowBytes = static_cast<uint32_t>(rowBytes & ~uint64_t{63});
    const uint64_t height = static_cast<uint64_t>(desc.rows) * desc.channels;
    if (static_cast<uint64_t>(v.rowBytes) * height + meta.offsets[i] > meta.size) {
      VRM_LOG_ERROR("Detected overflow of attention network output!\n");
      return false;
    }
    // A missing output memory means the output is absent, whatever the offsets say.
    v.data = meta.base == nullptr ? nullptr : static_cast<uint8_t*>(meta.base) + meta.offsets[i];
    v.height = static_cast<uint32_t>(height);
    v.width = desc.width;
    v.pixelFormat = desc.pixelFormat > 7 ? kFwDetectorFormatInvalid : desc.pixelFormat;
    v.scale = desc.scale;
    v.offset = desc.offset;
  }
  return true;
}

bool FwDetectorMtPostProc::process(const FwDetectorMetaBuffer& adOutput,
                                   const FwDetectorMetaBuffer& loOutput, uint32_t frameArg,
                                   uint32_t faceId, sCIspFwDetectorFace& face,
                                   sCIspFwDetectorADResults& results) {
  results.adMeta.hasMeta0 = adOutput.base != nullptr;
  results.adMeta.hasMeta1 = loOutput.base != nullptr;
  recordAttentionCheckpoint(results.adMeta.checkpoint);
  results.adMeta.frameArg = frameArg;
  std::memcpy(face.orig, &face, kFwDetectorFaceHead);
  std::memcpy(results.libVersion, fwDetectorVersion(), sizeof results.libVersion);
  std::memcpy(results.procName, version, sizeof results.procName);
  if (face.orientation == 0) {
    VRM_LOG_ERROR("Invalid face orientation (%d)!\n", static_cast<int>(face.orientation));
    return false;
  }
  if (adOutput.count != params.attentionOutputCount) {
    VRM_LOG_ERROR("Unexpected number of offsets: %d!\n", static_cast<int>(adOutput.count));
    return false;
  }
  FwDetectorBuffer views[kAdMaxOutputs];
  if (!mapNetOutputs(adOutput, params.attentionOutputs, params.attentionOutputCount, views) ||
      !postProcessAttention(views, params.attentionOutputCount, faceId, frameArg, face.orientation,
                            face, results)) {
    return false;
  }
  if (!mapNetOutputs(loOutput, params.landmarkOutputs, params.landmarkOutputCount, views) ||
      !postProcessLO(face, views, params.landmarkOutputCount, results, face.orientation)) {
    return false;
  }
  setEngagementStatus(face, results, (frameArg & kAdFrameArgTight) != 0);
  return true;
}

void FwDetectorMtPostProc::attentionCrop(float x, float y, float width, float height, int32_t& left,
                                         int32_t& top, int32_t& right, int32_t& bottom) const {
  const float side = (width > height ? width : height) * kCropMargin;
  const float x0 = x + width / 2 - side / 2;
  const float y0 = y + height / 2 - side / 2;
  const int32_t w = static_cast<int32_t>(imageWidth);
  const int32_t h = static_cast<int32_t>(imageHeight);
  left = Clamp(Round(x0), 0, w - 1);
  top = Clamp(Round(y0), 0, h - 1);
  right = Clamp(Round(x0 + side), 0, w);
  bottom = Clamp(Round(y0 + side), 0, h);
}

void FwDetectorMtPostProc::setEngagementStatus(const sCIspFwDetectorFace& face,
                                               sCIspFwDetectorADResults& results,
                                               bool tight) const {
  const SysPlatformId id = platformId;
  uint32_t status = face.selected ^ 1u;  // NoFace
  float nearLimit = 200.0f;
  float farLimit = 600.0f;
  if (EyesPlatform(id) || WidePlatform(id)) {
    nearLimit = tight ? 250.0f : 200.0f;
    farLimit = tight ? 500.0f : EyesPlatform(id) ? 600.0f : 650.0f;
  }
  const float pitchLow = tight || EyesPlatform(id) ? -45.0f : -55.0f;
  if (results.occluded != 0) {
    status |= kEngageFaceOcc;
  }
  if (face.z < nearLimit) {
    status |= kEngageClose;
  } else if (face.z > farLimit) {
    status |= kEngageTooFar;
  }
  if (WidePlatform(id) && face.orientation != 1) {
    status |= kEngagePoseOfR;
  }
  if (results.attentive == 0) {
    status |= kEngageNoAttn;
  }
  const float pitch = face.pose[0];
  const float yaw = face.pose[1];
  if (yaw < -25.0f || yaw > 25.0f || pitch < pitchLow || pitch > 5.0f) {
    status |= kEngagePoseOfR;
    if (EyesPlatform(id) && (results.adMeta.frameArg & kAdFrameArgRelaxed) == 0) {
      results.attentive = 0;
    }
  }
  results.engagementStatus = status;
  results.uxStatus = 0;
  // Occlusion keeps a face from engaging only under the tight limits.
  const uint32_t mask = tight ? 0x3F : 0x1F;
  results.engaged = (status & mask) == 0;
}

bool FwDetectorMtPostProcAdSimple::adStart(const FwDetectorMtPostProcConfig& config,
                                           FwDetectorAdPostProcState&) {
  attentionThreshold = attentionThresholdDefault = config.attentionThreshold;
  attentionMin = config.attentionMin;
  attentionMax = config.attentionMax;
  glassesThreshold = config.glassesThreshold;
  glassesMin = config.glassesMin;
  glassesMax = config.glassesMax;
  eyesClosedThreshold = config.eyesClosedThreshold;
  eyesClosedMin = config.eyesClosedMin;
  eyesClosedMax = config.eyesClosedMax;
  attentionFilterEnable = config.attentionFilterEnable;
  return true;
}

bool FwDetectorMtPostProcAdSimple::postProcessAttention(
    const FwDetectorBuffer* outputs, uint32_t numOutputs, uint32_t faceId, uint32_t frameArg,
    eCIspFwDetectorFaceOrientation, sCIspFwDetectorFace& face, sCIspFwDetectorADResults& results) {
  const float t = (frameArg & kAdFrameArgRelaxed) != 0 ? attentionThreshold * kRelaxedThreshold
                                                       : attentionThreshold;
  results.faceId = faceId;
  results.present = 1;
  results.adMeta.attentionThreshold = t;
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
  attentionCrop(face.x, face.y, face.width, face.height, left, top, right, bottom);
  results.cropX = static_cast<uint16_t>(left);
  results.cropY = static_cast<uint16_t>(top);
  results.cropWidth = static_cast<uint16_t>(right - left);
  results.cropHeight = static_cast<uint16_t>(bottom - top);
  if (numOutputs != 1) {
    VRM_LOG_ERROR("AD: Unexpected number of network outputs: %d\n", static_cast<int>(numOutputs));
    return false;
  }
  const FwDetectorBuffer& out = outputs[0];
  if (out.data == nullptr) {
    results.attentive = 1;
    results.glasses = 0;
    results.eyesClosed = 0;
    results.attentionScore = results.glassesScore = results.eyesClosedScore = -1.0f;
  } else {
    // The scores read 34 floats, or the first column of 4 (6 with eyes-closed) signed bytes.
    const bool enough = netPixelFormat == kFwDetectorFloat
                            ? static_cast<uint64_t>(out.height) * out.rowBytes >= 34 * 4
                            : out.height >= 4 && out.rowBytes >= 1;
    if (!enough) {
      VRM_LOG_ERROR("AD: attention output of %u rows of %u bytes is too small!\n", out.height,
                    out.rowBytes);
      return false;
    }
    float attention;
    float glasses;
    float eyesClosed;
    computeAttnGlassesEyesClosedScores(out, face.isNew != 0, attention, glasses, eyesClosed);
    results.attentionScore = attention;
    results.attentive = attention >= t;
    results.glassesScore = glasses;
    results.glasses = glasses >= glassesThreshold;
    results.eyesClosedScore = eyesClosed;
    results.eyesClosed = eyesClosed >= eyesClosedThreshold;
    // Where the eyes decide attention; an output without the eyes-closed logits leaves the
    // attention network's decision standing.
    const bool eyesScored = eyesClosed >= 0.0f;
    if (EyesPlatform(platformId) && eyesScored) {
      results.attentive = results.eyesClosed == 0;
      results.attentionScore = 1.0f - eyesClosed;
    }
  }
  results.aux52 = 0;
  results.aux56 = 0;
  results.gazeScore = -1.0f;
  return true;
}

bool FwDetectorMtPostProcAdSimple::computeAttnGlassesEyesClosedScores(const FwDetectorBuffer& out,
                                                                      bool reset, float& attention,
                                                                      float& glasses,
                                                                      float& eyesClosed) {
  attention = glasses = eyesClosed = -1.0f;
  if (netPixelFormat == kFwDetectorFloat) {
    const float* v = static_cast<const float*>(out.data);
    attention = Softmax2(v[0], v[1]);
    glasses = Softmax2(v[16], v[17]);
    eyesClosed = Softmax2(v[32], v[33]);
  } else {
    // Column 0 of each row; q maps onto the score's range from -127 at its lower end.
    auto logit = [&](uint32_t row, float low, float high) {
      const int8_t q = out.Row<const int8_t>(row)[0];
      return low + static_cast<float>(q + 127) * (high - low) / 255.0f;
    };
    attention =
        Softmax2(logit(0, attentionMin, attentionMax), logit(1, attentionMin, attentionMax));
    glasses = Softmax2(logit(2, glassesMin, glassesMax), logit(3, glassesMin, glassesMax));
    if (out.height >= 6) {
      eyesClosed =
          Softmax2(logit(4, eyesClosedMin, eyesClosedMax), logit(5, eyesClosedMin, eyesClosedMax));
    }
  }
  if (reset) {
    filterState = 0;
  }
  if (attentionFilterEnable) {
    FwDetectorDblExpFilter filter{filterAlpha, filterBeta, filterState, attentionLevel,
                                  attentionTrend};
    attention = filter.filter(attention);
    filterState = filter.state;
    attentionLevel = filter.level;
    attentionTrend = filter.trend;
  }
  return true;
}

void FwDetectorMtPostProcAdSimple::setAttentionOnlineCustomization(const FwDetectorOcStorage&) {
  clearAttentionOnlineCustomization();
}

void FwDetectorMtPostProcAdSimple::clearAttentionOnlineCustomization() {
  attentionThreshold = attentionThresholdDefault;
}

void FwDetectorMtPostProcAdSimple::recordAttentionCheckpoint(
    sCIspFwDetectorAdPostProcCheckpoint& checkpoint) const {
  checkpoint.filterState = filterState;
  checkpoint.level = attentionLevel;
  checkpoint.trend = attentionTrend;
}

void FwDetectorMtPostProcAdSimple::resumeAttentionFromCheckpoint(
    const sCIspFwDetectorAdPostProcCheckpoint& checkpoint) {
  filterState = checkpoint.filterState;
  attentionLevel = checkpoint.level;
  attentionTrend = checkpoint.trend;
}

}  // namespace irisk
