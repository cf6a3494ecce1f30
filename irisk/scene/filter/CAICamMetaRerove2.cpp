#include "irisk/scene/filter/CAICamMetaRerove2.h"

#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/engine/CPIODMA.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/scene/filter/scene_frame_input.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/services/CROIService.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kDebugSectionBytes[5] = {1966112, 491552, 130592, 49158, 368708};
constexpr uint32_t kDebugHeaderBytes = sizeof(sJolvekDebugHeader);
constexpr uint32_t kDebugClearedBytes = 200;
constexpr uint32_t kFaceHeadBytes = 48;  // the three boxes of a face record
constexpr uint32_t kRoiFaceType = 2;
constexpr uint32_t kRoiOtherType = 13;
constexpr uint32_t kSalientMarker = 6;
constexpr uint32_t kSaliencyTrailer = 12;
constexpr eProcWindowSize kOutputWindow = PROC_WINDOW_SIZE_SCL4;
constexpr eProcWindowDomain kResultDomain = PROC_WINDOW_DOMAIN_SCL4;
constexpr float kDetWidth = static_cast<float>(kAcDetInputWidth);
constexpr float kDetHeight = static_cast<float>(kAcDetInputHeight);

/// The ROI type of an object class 1 to 5.
uint32_t ObjectType(uint32_t objectClass) {
  constexpr uint32_t kTypes[] = {0, 4, 21, 33, 41, 29};
  return objectClass < 6 ? kTypes[objectClass] : 0;
}

bool Reported(uint32_t objectClass) { return objectClass >= 1 && objectClass <= 5; }

/// The output size of the channel's window 9 and the factor from the detector's space to it.
struct Output {
  uint32_t width = 0;
  uint32_t height = 0;
  float scale = 0;
};

Output OutputOf(uint32_t channel, uint32_t frame) {
  Output out;
  if (CProcWindowService::instance != nullptr && channel < CProcWindowService::kMaxChannels) {
    sRectSize size{};
    CProcWindowService::instance->ProcWindowOutputSizeGet(static_cast<uint8_t>(channel),
                                                          kOutputWindow, &size, frame);
    out.width = size.width;
    out.height = size.height;
  }
  out.scale = std::max(static_cast<float>(out.width) * (1.0f / kDetWidth),
                       static_cast<float>(out.height) * (1.0f / kDetHeight));
  return out;
}

/// A result box in the detector's space as integers, x and y clamped at 0.
sJolvekRect Truncated(float x, float y, float w, float h, float scale) {
  return {base::SaturatingCast<int32_t>(std::max(x, 0.0f) * scale),
          base::SaturatingCast<int32_t>(std::max(y, 0.0f) * scale),
          base::SaturatingCast<uint32_t>(w * scale), base::SaturatingCast<uint32_t>(h * scale)};
}

sJolvekRect Scaled(const AcRect& r, float scale) { return Truncated(r.x, r.y, r.w, r.h, scale); }

sBTRect AsRect(const sJolvekRect& r) {
  return {static_cast<uint32_t>(r.x), static_cast<uint32_t>(r.y), r.w, r.h};
}

/// The box mapped to the sensor frame and normalised by the processing-window service.
sFloatRect Normalised(uint32_t channel, const sJolvekRect& box, uint32_t frame, bool centred) {
  sFloatRect out{0, 0, 1, 1};
  CProcWindowService* windows = CProcWindowService::instance;
  if (windows == nullptr || channel >= CProcWindowService::kMaxChannels) {
    return out;
  }
  const auto ch = static_cast<uint8_t>(channel);
  const sBTRect in = AsRect(box);
  sBTRect mapped{};
  windows->MapAbsoluteRect(ch, kResultDomain, PROC_WINDOW_DOMAIN_SENSOR, &in, &mapped, frame, false,
                           true, centred);
  windows->NormalizeRawRect(ch, &mapped, &out, frame);
  return out;
}

sJolvekRectNorm PerMille(const sFloatRect& r) {
  const auto v = [](float f) {
    return static_cast<uint16_t>(base::SaturatingCast<uint32_t>(f * 1000.0f));
  };
  return {v(r.x), v(r.y), v(r.width), v(r.height)};
}

/// The ROI report's box: clamped to the detector's space, scaled, and cut to the output. False
/// when it lies wholly outside the output.
bool RoiBox(float x, float y, float w, float h, const Output& out, sJolvekRect* box) {
  const float cx = std::clamp(x, 0.0f, kDetWidth);
  const float cy = std::clamp(y, 0.0f, kDetHeight);
  const float cw = std::max(std::min(w - 1.0f, kDetWidth - cx), 0.0f);
  const float ch = std::max(std::min(h - 1.0f, kDetHeight - cy), 0.0f);
  *box = Truncated(cx, cy, cw, ch, out.scale);
  const auto bx = static_cast<uint32_t>(box->x);
  const auto by = static_cast<uint32_t>(box->y);
  if (bx >= out.width || by >= out.height) {
    return false;
  }
  box->w = std::min(box->w, out.width - bx);
  box->h = std::min(box->h, out.height - by);
  return true;
}

sFloatRect Divided(const sJolvekRect& box, const Output& out) {
  const auto w = static_cast<float>(out.width);
  const auto h = static_cast<float>(out.height);
  return {static_cast<float>(box.x) / w, static_cast<float>(box.y) / h,
          static_cast<float>(box.w) / w, static_cast<float>(box.h) / h};
}

}  // namespace

CAICamMetaRerove2::CAICamMetaRerove2() { Reset(); }

void CAICamMetaRerove2::Reset() {
  frameMetaBuffer = nullptr;
  secondMetaBuffer = nullptr;
  metaBuffer = nullptr;
  frameMeta = nullptr;
  secondMeta = nullptr;
  secondMetaExt = nullptr;
  std::memset(&roiNode, 0, sizeof roiNode);
  std::memset(&salNode, 0, sizeof salNode);
  frameNumber = 0xFFFFFFFF;
  cameraId = 0;
  frameRate = 0;
  debugLevel = 20;
  std::memset(debugSections, 0, sizeof debugSections);
  withDebug = false;
}

void CAICamMetaRerove2::Initialize(vrm::CBuffer* frame, vrm::CBuffer* second, uint32_t level) {
  frameMetaBuffer = frame;
  secondMetaBuffer = second;
  debugLevel = level;
  if (frame != nullptr && frame->Size() >= sizeof(sMetaData)) {
    frameMeta = frame->Data<const sMetaData>();
    frameNumber = frameMeta->frameCount;
    frameRate = frameMeta->frameRate;
  }
  if (second != nullptr && second->Data() != nullptr) {
    secondMeta = second->Data<const uint8_t>();
    const uint64_t size = second->Size();
    uint32_t offset = 0;
    if (size >= kExtensionOffsetAt + sizeof offset) {
      std::memcpy(&offset, secondMeta + kExtensionOffsetAt, sizeof offset);
    }
    // The extension's offset is the recording's: the camera id is read only where it lies inside.
    if (uint64_t{offset} + kCameraIdAt + sizeof(uint16_t) <= size) {
      secondMetaExt = secondMeta + offset;
      uint16_t id = 0;
      std::memcpy(&id, secondMetaExt + kCameraIdAt, sizeof id);
      cameraId = id;
    }
  }
  uint32_t running = kDebugHeaderBytes;
  for (uint32_t k = 0; k < kJolvekDebugSections; ++k) {
    if (k < std::size(kDebugSectionBytes)) {
      const uint32_t rounded = (kDebugSectionBytes[k] + 63) / 64 * 64;
      debugSections[k] = {1, running, kDebugSectionBytes[k]};
      running += rounded;
    } else {
      debugSections[k] = {0, 0, 0};
    }
  }
}

sJolvekMeta* CAICamMetaRerove2::Record() const {
  return metaBuffer != nullptr ? metaBuffer->Data<sJolvekMeta>() : nullptr;
}

uint8_t* CAICamMetaRerove2::DebugArea() const {
  return withDebug && metaBuffer != nullptr ? metaBuffer->Data<uint8_t>() + kJolvekMetaBytes
                                            : nullptr;
}

uint8_t* CAICamMetaRerove2::DebugSection(uint32_t section) const {
  uint8_t* area = DebugArea();
  if (area == nullptr || section >= kJolvekDebugSections || debugSections[section].enabled == 0) {
    return nullptr;
  }
  return area + debugSections[section].offset;
}

uint64_t CAICamMetaRerove2::TimeStamp() const {
  return frameMeta != nullptr ? frameMeta->timestamp : IspTimeCodeGet();
}

int CAICamMetaRerove2::AcquireJolvekMeta(vrm::CBufferPool* pool, bool debug) {
  metaBuffer = pool != nullptr ? pool->Get(0) : nullptr;
  withDebug = false;
  if (metaBuffer == nullptr) {
    return -1;
  }
  // The pool may have been sized before replay output was asked for: the debug area goes only
  // into a buffer that holds it, and a buffer without room for the record is not used at all.
  const uint64_t size = metaBuffer->Size();
  if (size < kJolvekMetaBytes) {
    VRM_LOG_ERROR("scene metadata buffer of %llu bytes is too short",
                  static_cast<unsigned long long>(size));
    metaBuffer->Release();
    metaBuffer = nullptr;
    return -1;
  }
  uint8_t* base = metaBuffer->Data<uint8_t>();
  std::memset(base, 0, kJolvekMetaBytes);
  if (!debug) {
    return 0;
  }
  if (size < uint64_t{kJolvekMetaBytes} + kJolvekDebugBytes) {
    VRM_LOG_WARNING("scene metadata buffer of %llu bytes has no room for the debug area",
                    static_cast<unsigned long long>(size));
    return 0;
  }
  withDebug = true;
  Record()->debugOffset = kJolvekMetaBytes;
  uint8_t* area = base + kJolvekMetaBytes;
  std::memset(area, 0, kDebugClearedBytes);
  sJolvekDebugHeader header{};
  header.size = kJolvekDebugBytes;
  for (uint32_t k = 0; k < kJolvekDebugSections; ++k) {
    if (debugSections[k].enabled != 0) {
      header.sections[k] = {(debugSections[k].size + 63) / 64 * 64, debugSections[k].offset};
    }
  }
  std::memcpy(area, &header, kDebugClearedBytes);
  if (uint8_t* snapshots = DebugSection(kJolvekSectionSnapshots)) {
    std::memset(snapshots, 0, kJolvekSnapshots);
  }
  return 0;
}

void CAICamMetaRerove2::Snapshot(uint32_t k, const AcResult& result) const {
  uint8_t* section = DebugSection(kJolvekSectionSnapshots);
  if (section == nullptr || k >= kJolvekSnapshots) {
    return;
  }
  section[k] = 1;
  std::memcpy(section + kJolvekSnapshots + kJolvekSnapshotStride * k, &result, sizeof result);
}

int CAICamMetaRerove2::WriteResult(const AcResult& result, sCIspFDProcMsgExtraInfo* extraInfo,
                                   uint32_t channel) {
  sJolvekMeta* meta = Record();
  if (meta == nullptr) {
    VRM_LOG_WARNING("invalid fdMeta buffer, skip reporting");
    return -1;
  }
  const Output out = OutputOf(channel, frameNumber);
  const uint64_t stamp = TimeStamp();
  meta->version = kJolvekMetaVersion;
  meta->frameNumber = frameNumber;
  meta->timeStamp[0] = static_cast<uint32_t>(stamp);
  meta->timeStamp[1] = static_cast<uint32_t>(stamp >> 32);
  meta->outputWidth = out.width;
  meta->outputHeight = out.height;
  meta->marker3300 = 3300;
  meta->markerMinusOne = -1;
  meta->debugOffset = withDebug ? kJolvekMetaBytes : 0;
  meta->scale = out.scale;
  const auto normalised = [&](const sJolvekRect& box) {
    return PerMille(Normalised(channel, box, frameNumber, false));
  };

  const uint32_t faces = std::min(result.numFaces, kAcMaxFaces);
  uint32_t written = 0;
  for (uint32_t j = 0; j < faces; ++j) {
    const AcFace& face = result.faces[j];
    meta->trackStatus[j] = face.trackStatus;
    if (face.objectClass != kAcClassFace || written >= kJolvekMetaFaces) {
      continue;
    }
    sJolvekFace& record = meta->faces[written++];
    record.box = Truncated(face.x, face.y, face.w, face.h, out.scale);
    record.eyeBox0 = Scaled(face.eyeBox0, out.scale);
    record.eyeBox1 = Scaled(face.eyeBox1, out.scale);
    record.boxNorm = normalised(record.box);
    record.eyeBox0Norm = normalised(record.eyeBox0);
    record.eyeBox1Norm = normalised(record.eyeBox1);
    record.isFace = face.isFace;
    record.smileScore = static_cast<uint16_t>(face.smileScore);
    record.blink = (face.leftEyeBlink + face.rightEyeBlink) / 2;
    record.leftEyeBlink = face.leftEyeBlink;
    record.rightEyeBlink = face.rightEyeBlink;
    record.angle1 = face.angle1;
    record.angle0 = face.angle0;
    record.confidence = face.confidence;
    record.id = face.id;
    meta->smileValid |= face.smileValid != 0 ? 1u : 0u;
    meta->leftEyeValid |= face.leftEyeValid != 0 ? 1u : 0u;
    meta->rightEyeValid |= face.rightEyeValid != 0 ? 1u : 0u;
  }
  std::memcpy(meta->rawFaces, meta->faces, sizeof meta->rawFaces);
  for (uint32_t j = 0; j < faces; ++j) {
    const AcFace& face = result.faces[j];
    const sJolvekRect boxes[3] = {Truncated(face.x, face.y, face.w, face.h, 1.0f),
                                  Scaled(face.eyeBox0, 1.0f), Scaled(face.eyeBox1, 1.0f)};
    static_assert(sizeof boxes == kFaceHeadBytes);
    std::memcpy(&meta->rawFaces[j], boxes, kFaceHeadBytes);
  }
  std::memcpy(&meta->modelInfo, &result.modelInfo, sizeof meta->modelInfo);
  meta->numFaces = written;
  if (extraInfo != nullptr) {
    *extraInfo = {frameNumber, out.width, out.height, written};
  }

  const uint32_t objects = std::min(result.numObjects, kAcMaxObjects);
  uint32_t objectCount = 0;
  for (uint32_t k = 0; k < objects && objectCount < kJolvekMetaObjects; ++k) {
    const AcObject& object = result.objects[k];
    if (!Reported(object.objectClass)) {
      continue;
    }
    sJolvekObject& record = meta->objects[objectCount++];
    record.box = Truncated(object.x, object.y, object.w, object.h, out.scale);
    record.boxNorm = normalised(record.box);
    record.confidence = object.confidence;
    record.id = object.id;
    record.objectClass = object.objectClass;
    record.trackStatus = object.trackStatus;
  }
  meta->numObjects = objectCount;

  const AcObject& salient = result.saliencyObject;
  if (result.numSaliencyObjects != 0 && salient.objectClass == kAcClassSalient) {
    meta->salientValid = 1;
    meta->salient = Truncated(salient.x, salient.y, salient.w, salient.h, out.scale);
    meta->salientNorm = normalised(meta->salient);
    meta->salientScore = salient.confidence;
    meta->salientId = salient.id;
    meta->marker6 = kSalientMarker;
    meta->salientTrackStatus = salient.trackStatus;
  } else {
    meta->salientValid = 0;
  }
  meta->saliencyMapWidth = result.saliencyMapWidth;
  meta->saliencyMapHeight = result.saliencyMapHeight;
  meta->saliencyMapStride = result.saliencyMapStride;
  meta->saliencyMapValid = result.saliencyMapValid;
  if (result.saliencyMapValid != 0) {
    std::memcpy(meta->saliencyMap, result.saliencyMap, sizeof meta->saliencyMap);
  }
  return 0;
}

int CAICamMetaRerove2::ReportROI(const AcResult& result, uint32_t channel) {
  std::memset(&roiNode, 0, sizeof roiNode);
  std::memset(&salNode, 0, sizeof salNode);
  const uint64_t stamp = TimeStamp();
  roiNode.ownerChannel = channel;
  roiNode.timeStamp = stamp;
  roiNode.frameNumber = frameNumber;
  roiNode.selectedItem = -1;
  roiNode.channel = channel;
  salNode.timeStamp = stamp;
  salNode.frameNumber = frameNumber;
  salNode.channel = channel;
  const Output out = OutputOf(channel, frameNumber);
  const auto normalised = [&](const sJolvekRect& box) {
    return Normalised(channel, box, frameNumber, true);
  };

  uint64_t largest = 0;
  const uint32_t faces = std::min(result.numFaces, kAcMaxFaces);
  for (uint32_t j = 0; j < faces; ++j) {
    const AcFace& face = result.faces[j];
    sJolvekRect box;
    if (face.objectClass != kAcClassFace || !RoiBox(face.x, face.y, face.w, face.h, out, &box)) {
      continue;
    }
    const uint64_t area = uint64_t{box.w} * box.h;
    const uint32_t index = roiNode.itemCount++;
    if (area > largest && face.isFace != 0) {
      largest = area;
      roiNode.selectedItem = static_cast<int32_t>(index);
    }
    _sROIItem& item = roiNode.items[index];
    item.id = face.id;
    item.secondaryRect[0] = normalised(box);
    item.secondaryRect[1] = Divided(box, out);
    item.showSecondary = 1;
    item.score = static_cast<float>(face.confidence);
    item.secondaryColour = static_cast<_eColor>(face.isFace != 0 ? kRoiFaceType : kRoiOtherType);
    item.isFace = face.isFace;
  }

  largest = 0;
  const uint32_t objects = std::min(result.numObjects, kAcMaxObjects);
  for (uint32_t k = 0; k < objects && roiNode.extraCount < kROIExtraItems; ++k) {
    const AcObject& object = result.objects[k];
    sJolvekRect box;
    if (!Reported(object.objectClass) ||
        !RoiBox(object.x, object.y, object.w, object.h, out, &box)) {
      continue;
    }
    const uint64_t area = uint64_t{box.w} * box.h;
    const uint32_t index = roiNode.extraCount++;
    if (area > largest) {
      largest = area;
      roiNode.selectedExtra = index;
    }
    _sROIItemObject& item = roiNode.extras[index];
    item.id = object.id;
    item.objectClass = object.objectClass;
    item.rect[0] = normalised(box);
    item.rect[1] = Divided(box, out);
    item.showSecondary = 1;
    item.score = static_cast<float>(object.confidence);
    item.colour = static_cast<_eColor>(ObjectType(object.objectClass));
  }
  roiNode.layout = roiNode.itemCount != 0 || roiNode.extraCount != 0 ? 1 : 0;

  const AcObject& salient = result.saliencyObject;
  sJolvekRect box;
  if (result.numSaliencyObjects != 0 && salient.objectClass == kAcClassSalient &&
      RoiBox(salient.x, salient.y, salient.w, salient.h, out, &box)) {
    salNode.boxCount = 1;
    salNode.id = salient.id;
    salNode.boxes[0] = normalised(box);
    salNode.boxes[1] = Divided(box, out);
    salNode.score = static_cast<float>(salient.confidence);
    salNode.reserved1 = kSalientMarker;
  }
  salNode.mapWidth = result.saliencyMapWidth;
  salNode.mapHeight = result.saliencyMapHeight;
  salNode.mapStride = result.saliencyMapStride;
  salNode.mapValid = result.saliencyMapValid;
  salNode.reserved3 = kSaliencyTrailer;
  if (result.saliencyMapValid != 0) {
    std::memcpy(salNode.map, result.saliencyMap, sizeof salNode.map);
  }
  if (CROIService::instance != nullptr) {
    CROIService::instance->AddROI(ROI_INDEX_FD, &roiNode);
    if (channel < kROISlots) {
      CROIService::instance->SaliencySetNode(channel, salNode);
    }
  }
  return 0;
}

int CAICamMetaRerove2::WriteReplayData(const AcFrameInput& input,
                                       const AcInputPyramidInfo& pyramidInfo) {
  uint8_t* area = DebugArea();
  if (area == nullptr) {
    return -1;
  }
  area[0] = 1;
  sJolvekDebugHeader header;
  std::memcpy(&header, area, sizeof header);
  for (uint32_t k = 0; k < kJolvekDebugLevels; ++k) {
    uint8_t* section = DebugSection(k);
    if (section == nullptr) {
      continue;
    }
    const sJolvekLevelLayout& layout = kJolvekLevels[k];
    const uint32_t rows = pyramidInfo.height[k];
    const uint32_t lumaStride = pyramidInfo.stride[k].lumaStride;
    const uint32_t chromaStride = pyramidInfo.stride[k].chromaStride;
    const uint64_t lumaBytes = uint64_t{rows} * lumaStride;
    const uint64_t chromaBytes = uint64_t{(rows + 1) / 2} * chromaStride;
    // A level larger than its region (level 0 of a 12-megapixel frame) is left out, and its
    // table entry says so.
    if (lumaBytes > layout.lumaRegion || chromaBytes > layout.chromaRegion) {
      header.sections[k] = {0, 0};
      continue;
    }
    sJolvekPlaneInfo info;
    std::memcpy(&info, section + layout.infoAt, sizeof info);
    info.lumaWidth = pyramidInfo.width[k];
    info.lumaRows = rows;
    info.lumaStride = lumaStride;
    info.chromaWidth = pyramidInfo.width[k];
    info.chromaRows = (rows + 1) / 2;
    info.chromaStride = chromaStride;
    std::memcpy(section + layout.infoAt, &info, sizeof info);
    CPIODMA* dma = CPIODMA::pInstance2;
    if (dma != nullptr && input.lumaPlane[k] != nullptr && input.chromaPlane[k] != nullptr) {
      const int luma = dma->Memcpy(
          CPIODMA::BusAddress(input.lumaPlane[k]), CPIODMA::BusAddress(section),
          static_cast<uint32_t>((lumaBytes + 3) / 4), nullptr, nullptr, false, false, true);
      const int chroma = dma->Memcpy(
          CPIODMA::BusAddress(input.chromaPlane[k]), CPIODMA::BusAddress(section + layout.chromaAt),
          static_cast<uint32_t>((chromaBytes + 3) / 4), nullptr, nullptr, false, false, true);
      // A copy that the engine refused leaves the section holding an older frame's image; the
      // level is then left out, so that a replay never reads that image as this frame's.
      if (luma != 0 || chroma != 0) {
        header.sections[k] = {0, 0};
      }
    }
  }
  std::memcpy(area, &header, sizeof header);
  return 0;
}

}  // namespace irisk
