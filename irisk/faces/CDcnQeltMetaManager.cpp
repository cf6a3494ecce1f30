#include "irisk/faces/CDcnQeltMetaManager.h"

#include <algorithm>
#include <cstring>

#include "irisk/drivers/board/CAllocatorLinear.h"
#include "irisk/faces/detector/fd_decoder.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/host_metadata_writer.h"
#include "irisk/services/CROIService.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kCheckedBytes = 512;
constexpr float kFdImageWidth = 1104.0f;
constexpr float kFdImageHeight = 1312.0f;
constexpr uint16_t kSection41Mark = 10;
constexpr uint16_t kUxSuppressBits = 0xE0;  // bits 5-7 of the frame description's word

/// A section of which only the first `bytes` are used.
template <typename T>
T* SectionOf(const CHostMetaBuffer& host, unsigned section, size_t bytes = sizeof(T)) {
  return reinterpret_cast<T*>(host.Locate(section, 0, bytes));
}

/// A bounded copy that always leaves a terminator.
void TextCopy(char* to, const char* from, size_t room) {
  size_t n = 0;
  while (n + 1 < room && from[n] != '\0') {
    to[n] = from[n];
    ++n;
  }
  std::memset(to + n, 0, room - n);
}

void Refresh(sCIspMetaDataSharedCRC* crc, unsigned section, const void* data, uint32_t bytes) {
  crc->entry[section] = {CRC16Truncated(static_cast<const uint32_t*>(data), bytes, kCheckedBytes),
                         static_cast<uint16_t>(std::min(bytes, kCheckedBytes))};
}

}  // namespace

CDcnQeltMetaManager::CDcnQeltMetaManager(vrm::CObject* parent)
    : vrm::CObject("QeltMetaManager", parent) {
  DbgLevelSet(10);
}

void CDcnQeltMetaManager::reset() {
  meta_ = nullptr;
  host_ = nullptr;
  input_ = nullptr;
  fd_ = nullptr;
  fdDebug_ = nullptr;
  attn_ = nullptr;
  section41_ = nullptr;
  crc_ = nullptr;
}

void CDcnQeltMetaManager::initialize(vrm::CBuffer* sharedMetaBuffer, vrm::CBuffer* hostMetaBuffer) {
  if ((sharedMetaBuffer == nullptr || hostMetaBuffer == nullptr) && DbgLevel() >= 10) {
    VRM_LOG_ERROR("ROI: meta data missing: sMeta %p hMeta %p", static_cast<void*>(sharedMetaBuffer),
                  static_cast<void*>(hostMetaBuffer));
  }
  if (sharedMetaBuffer != nullptr) {
    meta_ = sharedMetaBuffer->Size() >= sizeof(sMetaData) ? sharedMetaBuffer->Data<sMetaData>()
                                                          : nullptr;
    if (meta_ == nullptr) {
      VRM_LOG_ERROR("FD null meta data");
    }
  }
  if (hostMetaBuffer != nullptr) {
    const CHostMetaBuffer host(hostMetaBuffer->Data(), hostMetaBuffer->Size());
    host_ = hostMetaBuffer->Size() >= sizeof(sCIspMetaDataShared)
                ? hostMetaBuffer->Data<sCIspMetaDataShared>()
                : nullptr;
    if (host_ != nullptr) {
      input_ = SectionOf<sCIspMetaDataSharedInput>(host, kHostMetaInput);
      fd_ = host.SectionAs<sCIspMetaDataSharedFDDCN>(kHostMetaFaceDetection);
      fdDebug_ = SectionOf<uint8_t>(host, kHostMetaFaceDebug);  // kept, never read here
      attn_ = host.SectionAs<sCIspMetaDataSharedAttention>(kHostMetaAttention);
      section41_ = SectionOf<uint8_t>(host, 41, sizeof kSection41Mark);
      crc_ = host.SectionAs<sCIspMetaDataSharedCRC>(kHostMetaCheckValues);
      if (fd_ == nullptr || attn_ == nullptr) {
        VRM_LOG_ERROR("ROI: meta data missing: pFd %p pAttn %p", static_cast<void*>(fd_),
                      static_cast<void*>(attn_));
      }
    }
  }
}

int CDcnQeltMetaManager::getOneFace(sCIspFwDetectorFace& face, uint32_t& index) const {
  if (fd_ == nullptr || (fd_->header & kFDDCNResultsPresent) == 0 || fd_->numFaces == 0) {
    return 0;
  }
  const uint32_t n = std::min<uint32_t>(fd_->numFaces, kHostMetaFaceRecords);
  for (uint32_t i = 0; i < n; ++i) {
    const sCIspMetaDataSharedFDDCNFace& s = fd_->faces[i];
    if ((s.flags & kFDDCNFaceSelected) == 0) {
      continue;
    }
    face.selected = 1;
    face.x = s.x;
    face.y = s.y;
    face.width = s.width;
    face.height = s.height;
    face.score = s.score;
    std::memcpy(face.pose, s.pose, sizeof face.pose);
    face.z = s.z;
    face.orientation = (s.flags & kFDDCNFaceOrientationMask) >> kFDDCNFaceOrientationShift;
    face.isNew = (s.flags & kFDDCNFaceIsNew) != 0 ? 1 : 0;
    face.aux40 = s.aux;
    face.trackWord = fd_->records[i].trackWord;
    index = i;
    return 1;
  }
  return 0;
}

int CDcnQeltMetaManager::roiAdd(uint32_t channel) {
  if (meta_ == nullptr || fd_ == nullptr) {
    if (DbgLevel() >= 10) {
      VRM_LOG_ERROR("Skip ROI pMetaData %p pFd %p", static_cast<void*>(meta_),
                    static_cast<void*>(fd_));
    }
    return -1;
  }
  if ((fd_->header & kFDDCNDepthFrame) != 0) {
    return -1;
  }
  if ((fd_->resultFlags & kFDDCNResultDone) == 0) {
    VRM_LOG_ERROR("ROI: unfinished FD frames");
    return -1;
  }
  _sROIInfoNode& node = roiNode_;
  std::memset(&node, 0, sizeof node);
  node.ownerChannel = channel;
  node.channel = channel;
  node.timeStamp = meta_->timestamp;
  node.frameNumber = meta_->frameCount;
  node.itemCount = 0;
  node.selectedItem = -1;  // the 64-bit word after the count: 0xFFFFFFFF
  node.reserved1 = 0;
  std::fill(std::begin(node.reserved2), std::end(node.reserved2), 1.0f);
  const uint32_t fifteen = 15;
  std::memcpy(node.reserved3, &fifteen, sizeof fifteen);

  const uint32_t n = std::min<uint32_t>(fd_->numFaces, kHostMetaFaceRecords);
  for (uint32_t i = 0; i < n; ++i) {
    const sCIspMetaDataSharedFDDCNFace& s = fd_->faces[i];
    if ((s.flags & kFDDCNFaceSelected) == 0) {
      continue;
    }
    node.itemCount = 1;
    _sROIItem& item = node.items[0];
    const sFloatRect box = {s.x / kFdImageWidth, s.y / kFdImageHeight, s.width / kFdImageWidth,
                            s.height / kFdImageHeight};
    item.rect = box;
    item.secondaryRect[0] = box;
    const bool attention = attn_ != nullptr;
    uint32_t word = 0;
    if (attention) {
      std::memcpy(&word, attn_, sizeof word);
    }
    const bool present = attention && (word & (1u << 16)) != 0;
    item.reserved0[0] = present ? static_cast<uint8_t>((word >> 17) & 1) : 1;  // engaged
    item.reserved0[1] = present ? 1 : 0;                                       // attention present
    item.showSecondary = 1;
    item.score = s.score;
    const float angles[4] = {s.pose[2], s.pose[0], s.pose[1], s.z};
    std::memcpy(item.reserved2, angles, sizeof angles);
    const uint32_t fours[2] = {4, 4};
    std::memcpy(item.reserved2 + sizeof angles, fours, sizeof fours);
    break;
  }
  if (CROIService::instance != nullptr) {
    static_cast<void>(CROIService::instance->AddROI(ROI_INDEX_FACE_META, &node));
  }
  return 0;
}

int CDcnQeltMetaManager::updateFDWithLandmarkRegressor(const sCIspFwDetectorFace& face,
                                                       uint32_t index) {
  // Without the section there is nothing to refine; an index past the summaries touches nothing.
  if (fd_ == nullptr || index >= kHostMetaFaceRecords) {
    return 0;
  }
  fd_->resultFlags |= kFDDCNResultRefined;
  sCIspMetaDataSharedFDDCNFace& s = fd_->faces[index];
  s.x = face.x;
  s.y = face.y;
  s.width = face.width;
  s.height = face.height;
  fd_->records[index].refined = 1;
  if (crc_ != nullptr) {
    Refresh(crc_, kHostMetaFaceDetection, fd_, sizeof *fd_);
  }
  return 1;
}

int CDcnQeltMetaManager::attnWriteResult(const sCIspFwDetectorADResults& r, uint64_t frameFlags) {
  sCIspMetaDataSharedAttention* a = attn_;
  if (a == nullptr) {
    VRM_LOG_WARNING("AD: meta data not enabled");
    return 0;
  }
  a->version = kAttnVersion;
  a->flags |= kAttnWritten;
  a->frameFlags[0] = static_cast<uint32_t>(frameFlags);
  a->frameFlags[1] = static_cast<uint32_t>(frameFlags >> 32);
  TextCopy(a->procName, r.procName, sizeof a->procName);
  TextCopy(a->libVersion, fwDetectorVersion(), sizeof a->libVersion);
  a->flags =
      static_cast<uint16_t>((a->flags & ~kAttnEngaged) | (r.engaged != 0 ? kAttnEngaged : 0));
  a->present = r.present;
  a->engagementStatus = r.engagementStatus;
  const bool suppressed = input_ != nullptr && (input_->attentionFlags & kUxSuppressBits) != 0;
  a->uxStatus = suppressed ? 0 : r.uxStatus;
  std::memcpy(a->uxMeta, &r.uxMeta, sizeof a->uxMeta);

  if (r.present != 0) {
    const uint32_t numFaces = fd_ != nullptr ? fd_->numFaces : 0;
    if (r.faceId < numFaces) {
      uint32_t flags = a->faceFlags & ~(kAttnFaceAttentive | kAttnFaceOccluded | kAttnFaceGlasses);
      flags |= (r.attentive != 0 ? kAttnFaceAttentive : 0) |
               (r.occluded != 0 ? kAttnFaceOccluded : 0) | (r.glasses != 0 ? kAttnFaceGlasses : 0);
      a->faceFlags = flags;
      a->attentionScore = r.attentionScore;
      std::memcpy(a->grid, r.grid, sizeof a->grid);
      a->faceId = r.faceId;
      a->glassesScore = r.glassesScore;
      a->cropX = r.cropX;
      a->cropY = r.cropY;
      a->cropWidth = r.cropWidth;
      a->cropHeight = r.cropHeight;
      std::memcpy(a->angles, r.angles, sizeof a->angles);
      std::memcpy(a->landmarks, &r.landmarks, sizeof a->landmarks);
      a->loStatus = r.loStatus;
    } else {
      VRM_LOG_ERROR("\33[31m\"faceId %d, numOfFace %d frNbr %d %d\"\33[39m",
                    static_cast<int>(r.faceId), static_cast<int>(numFaces),
                    static_cast<int>(frameId()),
                    meta_ != nullptr ? static_cast<int>(meta_->detectorFrameNumber) : -1);
    }
    std::memcpy(a->adMeta, &r.adMeta, sizeof a->adMeta);
    if (section41_ != nullptr) {
      std::memcpy(section41_, &kSection41Mark, sizeof kSection41Mark);
    }
  }

  uint32_t distance;
  std::memcpy(&distance, a->uxMeta + 8, sizeof distance);
  float z;
  std::memcpy(&z, &distance, sizeof z);
  vrm::CLogger::Log("fr %d fd %d ad %d ux %d z %.3f od (%d %.3f)\n", static_cast<int>(frameId()),
                    static_cast<int>(a->present), static_cast<int>(a->engagementStatus),
                    static_cast<int>(a->uxStatus), static_cast<double>(z),
                    static_cast<int>(a->odMeta[0]), static_cast<double>(a->odScore));
  if (crc_ != nullptr) {
    Refresh(crc_, kHostMetaAttention, a, sizeof *a);
  }
  return 1;
}

int CDcnQeltMetaManager::odWriteResult(const sCIspFwDetectorOdResults& r) {
  sCIspMetaDataSharedAttention* a = attn_;
  if (a == nullptr) {
    VRM_LOG_WARNING("AD: meta data not enabled");
    return 0;
  }
  a->flags = static_cast<uint16_t>((a->flags & ~kAttnObjectDetected) |
                                   (r.detected != 0 ? kAttnObjectDetected : 0));
  a->odScore = r.score;
  std::memcpy(a->odMeta, &r.odMeta, sizeof a->odMeta);
  TextCopy(a->odProcName, r.procName, sizeof a->odProcName);
  TextCopy(a->odLibVersion, r.libVersion, sizeof a->odLibVersion);
  return 1;
}

int64_t CDcnQeltMetaManager::frameId() const { return host_ != nullptr ? host_->frameCount : -1; }

int64_t CDcnQeltMetaManager::outputPathUUID() const {
  if (fd_ == nullptr) {
    return -1;
  }
  return static_cast<int64_t>(fd_->outputPath[0] | static_cast<uint64_t>(fd_->outputPath[1]) << 32);
}

int64_t CDcnQeltMetaManager::bracketMode() const {
  return meta_ != nullptr ? static_cast<int64_t>(meta_->bracketModeWord) : -1;
}

int64_t CDcnQeltMetaManager::flowType() const {
  return meta_ != nullptr ? static_cast<int64_t>(meta_->qeltFlowType) : -1;
}

void UpdateCrcNode(sCIspMetaDataShared* hostMeta, sCIspMetaDataSharedCRC* crcTable, uint32_t index,
                   uint32_t length) {
  if (hostMeta == nullptr || crcTable == nullptr || index >= kHostMetaSections ||
      hostMeta->sectionOffset[index] == 0) {
    return;
  }
  Refresh(crcTable, index, reinterpret_cast<uint8_t*>(hostMeta) + hostMeta->sectionOffset[index],
          length);
}

}  // namespace irisk
