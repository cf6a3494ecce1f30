// The scene filter's per-frame metadata object. It reads the frame's incoming metadata, takes an
// output metadata buffer from the channel's pool, and at the end of the frame turns the frame's
// result into the scene metadata record of that buffer, the ROI and saliency records of the ROI
// service, and, with replay output, the debug area that lets the frame be replayed offline.
//
// Made fresh for every frame and copied whole into the frame context: it owns nothing but its
// reference to the output buffer, which the filter gives back after posting it.
#pragma once

#include <cstdint>

#include "irisk/abi/scene_metadata.h"
#include "irisk/abi/scene_result.h"
#include "irisk/services/roi_records.h"

namespace vrm {
class CBuffer;
class CBufferPool;
}  // namespace vrm

namespace irisk {

struct AcFrameInput;
struct AcInputPyramidInfo;
struct sMetaData;

/// The extra information that travels with the posted metadata buffer.
struct sCIspFDProcMsgExtraInfo {
  uint32_t frameNumber;
  uint32_t outputWidth;
  uint32_t outputHeight;
  uint32_t numFaces;
};

class CAICamMetaRerove2 {
 public:
  /// The bytes at byte 20 of the second metadata that give the offset of its extension, and the
  /// camera id's place in that extension.
  static constexpr uint32_t kExtensionOffsetAt = 20;
  static constexpr uint32_t kCameraIdAt = 458;

  CAICamMetaRerove2();
  /// The state of a fresh object, in place.
  void Reset();

  void Initialize(vrm::CBuffer* frameMeta, vrm::CBuffer* secondMeta, uint32_t level);
  /// Takes an output buffer, clears its record and, with `withDebug`, writes the debug area's
  /// header. -1 when the pool has none, or when it is shorter than the record; a buffer too short
  /// for the debug area goes without it.
  int AcquireJolvekMeta(vrm::CBufferPool* pool, bool withDebug);
  static uint64_t JolvekDebugDataSize() { return kJolvekDebugBytes; }

  int ReportROI(const AcResult& result, uint32_t channel);
  int WriteResult(const AcResult& result, sCIspFDProcMsgExtraInfo* extraInfo, uint32_t channel);
  /// The three pyramid levels into the debug area; a level larger than its region is left out.
  int WriteReplayData(const AcFrameInput& input, const AcInputPyramidInfo& pyramidInfo);
  static void AcPrintResult(const AcResult&, uint32_t) {}

  /// The debug area of the output buffer, or null when it has none.
  uint8_t* DebugArea() const;
  /// A section of the debug area, or null.
  uint8_t* DebugSection(uint32_t section) const;
  /// Copies the result into snapshot k when the debug area has its section.
  void Snapshot(uint32_t k, const AcResult& result) const;

  vrm::CBuffer* frameMetaBuffer;
  vrm::CBuffer* secondMetaBuffer;
  vrm::CBuffer* metaBuffer;
  const sMetaData* frameMeta;
  const uint8_t* secondMeta;
  const uint8_t* secondMetaExt;
  _sROIInfoNode roiNode;
  sROISaliencyNode salNode;
  uint32_t frameNumber;
  uint32_t cameraId;
  uint16_t frameRate;
  uint32_t debugLevel;
  struct {
    uint8_t enabled;
    uint32_t offset;
    uint32_t size;
  } debugSections[kJolvekDebugSections];
  bool withDebug;  // the output buffer carries the debug area

 private:
  sJolvekMeta* Record() const;
  uint64_t TimeStamp() const;
};

}  // namespace irisk
