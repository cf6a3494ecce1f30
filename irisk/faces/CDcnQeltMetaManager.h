// The detection filters' view of one frame's metadata. Per frame the attention filter resets the
// manager, hands it the frame's shared metadata and host metadata, and then reads the frame's face
// from the face-detection section, publishes it to the ROI service, writes the landmark-refined
// box back and its attention and object-detection results into the attention section, keeping
// both sections' check values current. A section is used only when it lies wholly inside the host
// buffer. No lock: one frame at a time on the attention filter's task, and the pointers are good
// only while the frame's buffers are held.
#pragma once

#include <cstdint>

#include "irisk/abi/host_metadata.h"
#include "irisk/abi/host_metadata_capture.h"
#include "irisk/abi/host_metadata_faces.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/faces/detector/fd_results.h"
#include "irisk/services/roi_records.h"
#include "vrm/core/CObject.h"

namespace vrm {
class CBuffer;
}

namespace irisk {

struct sMetaData;

class CDcnQeltMetaManager : public vrm::CObject {
 public:
  explicit CDcnQeltMetaManager(vrm::CObject* parent);

  /// Forgets every section.
  void reset();
  /// Finds the sections of the frame's two metadata buffers; a missing buffer leaves its
  /// pointers as they were.
  void initialize(vrm::CBuffer* sharedMetaBuffer, vrm::CBuffer* hostMetaBuffer);

  /// 1 and the frame's selected face, with its summary index, or 0 without one.
  int getOneFace(sCIspFwDetectorFace& face, uint32_t& index) const;
  /// Publishes the frame's face to the ROI service: 0, or -1 when the metadata or the face
  /// results are missing or not final.
  int roiAdd(uint32_t channel);
  /// Writes the landmark-refined box of summary `index` back. 1, or 0 without the section.
  int updateFDWithLandmarkRegressor(const sCIspFwDetectorFace& face, uint32_t index);
  /// 1 when the attention section exists and took the result, else 0.
  int attnWriteResult(const sCIspFwDetectorADResults& results, uint64_t frameFlags);
  int odWriteResult(const sCIspFwDetectorOdResults& results);

  /// The host metadata's frame id, or -1 without host metadata.
  int64_t frameId() const;
  /// The face-detection section's output path, or -1.
  int64_t outputPathUUID() const;
  int64_t bracketMode() const;
  int64_t flowType() const;
  sMetaData* sharedMeta() const { return meta_; }
  sCIspMetaDataSharedAttention* attn() const { return attn_; }
  sCIspMetaDataSharedFDDCN* fd() const { return fd_; }
  const _sROIInfoNode& roiNode() const { return roiNode_; }

 private:
  _sROIInfoNode roiNode_ = {};
  sMetaData* meta_ = nullptr;
  sCIspMetaDataShared* host_ = nullptr;
  sCIspMetaDataSharedInput* input_ = nullptr;
  sCIspMetaDataSharedFDDCN* fd_ = nullptr;
  uint8_t* fdDebug_ = nullptr;
  sCIspMetaDataSharedAttention* attn_ = nullptr;
  uint8_t* section41_ = nullptr;
  sCIspMetaDataSharedCRC* crc_ = nullptr;
};

/// A 64-bit time as the sections keep it: two 32-bit halves, the low half first.
inline void HostMetaTimePut(uint32_t (&words)[2], uint64_t value) {
  words[0] = static_cast<uint32_t>(value);
  words[1] = static_cast<uint32_t>(value >> 32);
}
inline uint64_t HostMetaTimeGet(const uint32_t (&words)[2]) {
  return uint64_t{words[1]} << 32 | words[0];
}

/// Refreshes check-value entry `index` of `crcTable` over the first `length` bytes (at most 512)
/// of that section, when the header lists it.
void UpdateCrcNode(sCIspMetaDataShared* hostMeta, sCIspMetaDataSharedCRC* crcTable, uint32_t index,
                   uint32_t length);

}  // namespace irisk
