#include "irisk/scene/filter/scene_frame_input.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/abi/scene_metadata.h"
#include "irisk/services/CMotionService.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/services/CServices.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kLevels = 3;
constexpr uint16_t kSourceFormat = 4;
constexpr uint16_t kSample8 = 0x14;
constexpr uint16_t kSample10 = 0x15;
constexpr uint16_t kArgb = 9;
// The colour matrix of every job, in 4.12 fixed point: rows (1, 0, 1.402), (1, -0.344, -0.714),
// (1, 1.779, 1). The last row is kept as the networks were trained with it.
constexpr uint16_t kColourMatrix[9] = {0x1000, 0x0000, 0x166F, 0x1000, 0xFA7E,
                                       0xF493, 0x1000, 0x1C75, 0x1000};
constexpr uint32_t kThresholds[3] = {0, 0xFFFF8000, 0xFFFF8000};
constexpr uint32_t kGains[3] = {0xFFFF, 0xFFFF, 0xFFFF};

/// The words that every job carries beyond its sizes, starts and steps.
void FixedWords(CIspOperationCvPipeWexa::Config& c) {
  c.bypass = 1;
  std::memcpy(c.thresholds, kThresholds, sizeof c.thresholds);
  std::memset(c.coefficients, 0, sizeof c.coefficients);
  std::memcpy(c.gains, kGains, sizeof c.gains);
  std::memcpy(c.weights, kColourMatrix, sizeof c.weights);
  c.statistics = 0;
}

void Configure(CIspOperationCvPipeWexa::Config& c, uint32_t srcWidth, uint32_t srcHeight,
               uint32_t dstWidth, uint32_t dstHeight, const uint16_t (&window)[8]) {
  CIspOperationCvPipeWexa::resetConfig(c);
  c.path = 0;
  c.inputWidth = static_cast<uint16_t>(srcWidth & ~1u);
  c.inputHeight = static_cast<uint16_t>(srcHeight);
  c.mode = kSourceFormat;
  c.outputWidth = static_cast<uint16_t>(dstWidth);
  c.outputHeight = static_cast<uint16_t>(dstHeight);
  std::memcpy(c.window, window, sizeof c.window);
  FixedWords(c);
}

sCIspBuffer Plane(uint64_t address, uint32_t width, uint32_t height, uint32_t stride,
                  uint16_t format, uint16_t slot) {
  sCIspBuffer plane{};
  plane.address = address;
  plane.reserved = 1;
  plane.width = width;
  plane.height = height;
  plane.stride = stride;
  plane.format = format;
  plane.slot = slot;
  return plane;
}

/// The trailer slot, which the pass does not read back.
sCIspBuffer Trailer() { return Plane(0, 128, 1, 128, 0, 3); }

uint64_t Address(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

}  // namespace

void AcDetReferenceSize(uint32_t width, uint32_t height, uint32_t* detWidth, uint32_t* detHeight) {
  const double aspect = height == 0 ? 0.0 : static_cast<double>(width) / height;
  if (aspect >= 19.0 / 14.0) {
    *detWidth = kAcDetInputWidth;
    const float ratio = width == 0 ? 0.0f : static_cast<float>(height) / static_cast<float>(width);
    *detHeight = base::SaturatingCast<uint32_t>(ratio * static_cast<float>(kAcDetInputWidth));
  } else {
    const float ratio = height == 0 ? 0.0f : static_cast<float>(width) / static_cast<float>(height);
    *detWidth = base::SaturatingCast<uint32_t>(ratio * static_cast<float>(kAcDetInputHeight));
    *detHeight = kAcDetInputHeight;
  }
}

int AcFrameInput::Initialize(uint64_t count, vrm::CBuffer** list, uint32_t frameSize) {
  numBuffers = count;
  buffers = list;
  std::memset(&pyramidInfo, 0, sizeof pyramidInfo);
  pyramidInfo.format = 0;
  pyramidInfo.numLevels = kLevels;
  frameWidth = frameSize & 0xFFFF;
  frameHeight = frameSize >> 16;
  std::memset(lumaPlane, 0, sizeof lumaPlane);
  std::memset(chromaPlane, 0, sizeof chromaPlane);
  std::memset(lumaSize, 0, sizeof lumaSize);
  std::memset(chromaSize, 0, sizeof chromaSize);
  bitDepth = 8;
  vrm::CBuffer* luma = count > kAcBufPyrY ? list[kAcBufPyrY] : nullptr;
  vrm::CBuffer* chroma = count > kAcBufPyrUV ? list[kAcBufPyrUV] : nullptr;
  uint32_t w = frameWidth;
  uint32_t h = frameHeight;
  bool complete = luma != nullptr && chroma != nullptr;
  for (uint32_t level = 0; level < kLevels; ++level) {
    w = (w + 1) / 2;
    h = (h + 1) / 2;
    pyramidInfo.width[level] = w;
    pyramidInfo.height[level] = h;
    if (!complete) {
      continue;
    }
    const vrm::CBuffer::sPlane& y = luma->Plane(level);
    const vrm::CBuffer::sPlane& c = chroma->Plane(level + 1);
    lumaPlane[level] = static_cast<uint8_t*>(y.address);
    chromaPlane[level] = static_cast<uint8_t*>(c.address);
    lumaSize[level] = y.size;
    chromaSize[level] = c.size;
    pyramidInfo.stride[level].lumaStride = y.stride;
    pyramidInfo.stride[level].chromaStride = c.stride;
    complete = y.address != nullptr && c.address != nullptr;
  }
  AcDetReferenceSize(frameWidth, frameHeight, &detNetWidth, &detNetHeight);
  return complete ? 0 : -1;
}

uint32_t AcOrientationOf(float gx, float gy, uint32_t cameraCode) {
  if (std::fabs(gx) > std::fabs(gy)) {
    return (gx >= 0 && cameraCode == 1) || (gx < 0 && cameraCode == 0) ? 0 : 2;
  }
  return gy >= 0 ? 3 : 1;
}

void AcSetFrameInfo(const AcFrameInput& input, bool testBitPerfect, uint8_t restart,
                    uint32_t cameraId, uint32_t channel, AcChannelControls* controls) {
  (void)channel;
  AcDetControl& det = controls->det;
  det.width = testBitPerfect ? 597 : input.detNetWidth;
  det.height = testBitPerfect ? kAcDetInputHeight : input.detNetHeight;
  det.orientation = 0;
  if (CMotionService::instance != nullptr) {
    const uint32_t code = CServices::GetCameraOrientationByChannelId(cameraId);
    _sVector3d gravity{};
    if (CMotionService::instance->GetGravityByTs(0, &gravity, false) == 0) {
      det.orientation =
          AcOrientationOf(static_cast<float>(gravity.x), static_cast<float>(gravity.y), code);
    }
  }
  AcTrkControl& trk = controls->trk;
  trk = {};
  trk.width = det.width;
  trk.height = det.height;
  trk.pyramidInfo = input.pyramidInfo;
  trk.orientation = det.orientation;
  trk.restart = restart;
  AcAttrControl& attr = controls->attr;
  attr.width = det.width;
  attr.height = det.height;
  attr.pyramidInfo = input.pyramidInfo;
  attr.orientation = det.orientation;
}

int AcDetInputJob(const AcFrameInput& input, uint64_t destination, AcCvPipeJob* job) {
  const AcInputPyramidInfo& pyramid = input.pyramidInfo;
  const uint32_t levels =
      pyramid.numLevels < kAcPyramidLevels ? pyramid.numLevels : kAcPyramidLevels;
  uint32_t level = levels;
  for (uint32_t l = 0; l < levels; ++l) {
    if (pyramid.width[l] <= kAcDetMaxSourceWidth) {
      level = l;
      break;
    }
  }
  // A level past the described ones has no planes: the frame gets no detector input.
  if (level >= levels || input.lumaPlane[level] == nullptr) {
    return -1;
  }
  const uint32_t width = pyramid.width[level];
  const uint32_t height = pyramid.height[level];
  const float aspect = input.frameHeight == 0 ? 0.0f
                                              : static_cast<float>(input.frameWidth) /
                                                    static_cast<float>(input.frameHeight);
  const float s = aspect < 19.0f / 14.0f ? static_cast<float>(height) / kAcDetInputHeight
                                         : static_cast<float>(width) / kAcDetInputWidth;
  const uint32_t step = base::SaturatingCast<uint32_t>(s * 16384.0f);
  const uint16_t luma = static_cast<uint16_t>(step);
  const uint16_t chroma = static_cast<uint16_t>(step >> 1);
  const uint16_t window[8] = {0, 0, 0, 0, luma, chroma, luma, chroma};
  Configure(job->config, width, height, kAcDetInputWidth, kAcDetInputHeight, window);
  const uint16_t sample = pyramid.format == 1 ? kSample10 : kSample8;
  const uint32_t source = width & ~1u;
  const uint32_t stride = pyramid.stride[level].lumaStride;
  job->planes[0] = Plane(Address(input.lumaPlane[level]), source, height, stride, sample, 0);
  job->planes[1] = Plane(Address(input.chromaPlane[level]), source, height, stride, sample, 1);
  job->planes[2] =
      Plane(destination, kAcDetInputWidth, kAcDetInputHeight, kAcDetInputWidth * 4, kArgb, 2);
  job->planes[3] = Trailer();
  return 0;
}

int AcCropJob(const AcCropResizeCfg& cfg, const AcFrameInput& input, uint64_t destination,
              AcCvPipeJob* job) {
  const uint32_t level = cfg.pyrLevel;
  if (cfg.enable == 0 || level >= kAcPyramidLevels || input.lumaPlane[level] == nullptr) {
    return -1;
  }
  const uint16_t window[8] = {cfg.lumaX0,    cfg.chromaX0,    cfg.lumaY0,    cfg.chromaY0,
                              cfg.lumaStepX, cfg.chromaStepX, cfg.lumaStepY, cfg.chromaStepY};
  Configure(job->config, cfg.srcWidth, cfg.srcHeight, cfg.dstWidth, cfg.dstHeight, window);
  const uint16_t sample = input.pyramidInfo.format == 1 ? kSample10 : kSample8;
  const uint32_t source = cfg.srcWidth & ~1u;
  const uint32_t stride = input.pyramidInfo.stride[level].lumaStride;
  job->planes[0] = Plane(Address(input.lumaPlane[level] + cfg.srcOffsetLuma), source, cfg.srcHeight,
                         stride, sample, 0);
  job->planes[1] = Plane(Address(input.chromaPlane[level] + cfg.srcOffsetChroma), source,
                         cfg.srcHeight, stride, sample, 1);
  job->planes[2] =
      Plane(destination, cfg.dstWidth, cfg.dstHeight, AcCropStride(cfg.dstWidth), kArgb, 2);
  job->planes[3] = Trailer();
  return 0;
}

int AcReplayLoadInput(const uint8_t* replay, uint64_t length, AcFrameInput* input) {
  if (replay == nullptr || length < kJolvekMetaBytes + sizeof(sJolvekDebugHeader)) {
    VRM_LOG_ERROR("replay file of %llu bytes has no debug area",
                  static_cast<unsigned long long>(length));
    return -1;
  }
  uint32_t version = 0;
  std::memcpy(&version, replay + offsetof(sJolvekMeta, version), sizeof version);
  if (version != kJolvekMetaVersion && version != kJolvekMetaVersionOld) {
    vrm::CLogger::Print("replay meta ver 0x%x vs. 0x%x\n", version, kJolvekMetaVersionOld);
  }
  const uint8_t* area = replay + kJolvekMetaBytes;
  const uint64_t room = length - kJolvekMetaBytes;
  sJolvekDebugHeader header;
  std::memcpy(&header, area, sizeof header);
  // Everything that the recording says about its levels is checked before any of it is used.
  struct Level {
    const uint8_t* start;
    sJolvekPlaneInfo info;
  } levels[kJolvekDebugLevels] = {};
  for (uint32_t k = 0; k < kJolvekDebugLevels; ++k) {
    const uint32_t offset = header.sections[k].offset;
    if (offset == 0) {
      continue;
    }
    const sJolvekLevelLayout& layout = kJolvekLevels[k];
    if (uint64_t{offset} + layout.infoAt + sizeof(sJolvekPlaneInfo) > room) {
      VRM_LOG_ERROR("replay level %u lies outside the file", k);
      return -1;
    }
    sJolvekPlaneInfo info;
    std::memcpy(&info, area + offset + layout.infoAt, sizeof info);
    const uint64_t lumaBytes = uint64_t{info.lumaRows} * info.lumaStride;
    const uint64_t chromaRows = (uint64_t{info.lumaRows} + 1) / 2;
    const uint64_t chromaBytes = chromaRows * info.chromaStride;
    if (info.lumaWidth == 0 || info.lumaWidth > info.lumaStride || lumaBytes > layout.lumaRegion ||
        info.lumaWidth > info.chromaStride || chromaBytes > layout.chromaRegion) {
      VRM_LOG_ERROR("replay level %u: %u x %u, strides %u and %u do not fit its regions", k,
                    info.lumaWidth, info.lumaRows, info.lumaStride, info.chromaStride);
      return -1;
    }
    levels[k] = {area + offset, info};
  }
  for (uint32_t k = 0; k < kJolvekDebugLevels; ++k) {
    if (levels[k].start == nullptr) {
      continue;
    }
    const sJolvekPlaneInfo& info = levels[k].info;
    // The pyramid's planes are read by the CV pipe only; the recording lends its memory.
    input->lumaPlane[k] = const_cast<uint8_t*>(levels[k].start);
    input->chromaPlane[k] = const_cast<uint8_t*>(levels[k].start + kJolvekLevels[k].chromaAt);
    input->pyramidInfo.width[k] = info.lumaWidth;
    input->pyramidInfo.height[k] = info.lumaRows;
    input->pyramidInfo.stride[k].lumaStride = info.lumaStride;
    input->pyramidInfo.stride[k].chromaStride = info.chromaStride;
    input->lumaSize[k] = uint64_t{info.lumaRows} * info.lumaStride;
    input->chromaSize[k] = (uint64_t{info.lumaRows} + 1) / 2 * info.chromaStride;
    if (k == 0) {
      input->frameWidth = 2 * info.lumaWidth;
      input->frameHeight = 2 * info.lumaRows;
    }
  }
  AcDetReferenceSize(input->frameWidth, input->frameHeight, &input->detNetWidth,
                     &input->detNetHeight);
  return 0;
}

void AcWindowInfo(uint32_t channel, uint32_t frameNumber, int level) {
  CProcWindowService* windows = CProcWindowService::instance;
  if (level < 50 || windows == nullptr || channel >= CProcWindowService::kMaxChannels) {
    return;
  }
  vrm::CLogger::Print("WindowCrop Info ch %zu fr %d\n", static_cast<size_t>(channel),
                      static_cast<int>(frameNumber));
  struct Row {
    const char* name;
    eProcWindowCrop crop;
    eProcWindowSize size;
  };
  constexpr Row kRows[] = {
      {"PreviewSecondary", PROC_WINDOW_CROP_SCL1, PROC_WINDOW_SIZE_SCL1},
      {"Preview", PROC_WINDOW_CROP_SCL0, PROC_WINDOW_SIZE_SCL0},
      {"Raw", PROC_WINDOW_CROP_RAW, PROC_WINDOW_SIZE_SENSOR},
  };
  const auto ch = static_cast<uint8_t>(channel);
  for (const Row& row : kRows) {
    sBTRect rect{};
    sRectSize size{};
    windows->ProcWindowAbsoluteCropGet(ch, row.crop, &rect, frameNumber);
    windows->ProcWindowOutputSizeGet(ch, row.size, &size, frameNumber);
    vrm::CLogger::Print("%20s Rect (%4d %4d %4d %4d) Size (%4d %4d)\n", row.name,
                        static_cast<int>(rect.x), static_cast<int>(rect.y),
                        static_cast<int>(rect.width), static_cast<int>(rect.height),
                        static_cast<int>(size.width), static_cast<int>(size.height));
  }
}

}  // namespace irisk
