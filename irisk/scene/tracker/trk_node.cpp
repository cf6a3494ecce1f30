// The node's set-up: its configuration, the parameters the caller sizes its buffers by, and the
// per-slot views of those buffers.

#include "irisk/scene/tracker/trk_node.h"

#include <cstring>

#include "base/address.h"
#include "irisk/scene/nodes/scene_node_blobs.h"
#include "irisk/scene/tracker/trk_association.h"
#include "irisk/scene/tracker/trk_state.h"
#include "vrm/bsp/heap.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

uint32_t Align64(uint32_t n) { return (n + 63) & ~63u; }

// The configuration's ranges that the node's fixed arrays hold.
int32_t Validate(const AcTrkNodeConfig& c) {
  if (c.numScales > kAcTrkMaxScales) {
    VRM_LOG_ERROR("Too many scales (%d)!\n", c.numScales);
    return kAcTrkBadArgument;
  }
  if (c.smScoreMapSize > kAcTrkMaxScoreMapSize) {
    VRM_LOG_ERROR("smScoreMapSize (%d) too large!\n", c.smScoreMapSize);
    return kAcTrkBadArgument;
  }
  if (c.maxResultCount < 1 || c.maxResultCount > kAcTrkMaxTracks) {
    VRM_LOG_ERROR("Invalid maxResultCount (%d)!\n", c.maxResultCount);
    return kAcTrkBadArgument;
  }
  if (c.maxTrackCount < 1 || c.maxTrackCount > kAcTrkMaxTracks ||
      c.maxTrackCount > c.maxResultCount) {
    VRM_LOG_ERROR("Invalid maxTrackCount (%d)!\n", c.maxTrackCount);
    return kAcTrkBadArgument;
  }
  return kAcTrkOk;
}

void SetView(BmBuffer& view, uint64_t base, uint32_t slot, uint32_t rows, uint32_t width,
             uint32_t dataType) {
  const uint32_t stride = Align64(width * bmElementSize(dataType));
  view = {base + uint64_t{slot} * stride * rows, rows, width, stride, dataType};
}

}  // namespace

int32_t AcTrkNode::init(const AcTrkNodeConfig* config, uint32_t flags, AcTrkNodeState& state) {
  if (!acTrkCheckVersion(state)) {
    return kAcTrkBadState;
  }
  if (state.state != kAcTrkNodeState_Ready && state.state != kAcTrkNodeState_PreProcessed &&
      state.state != kAcTrkNodeState_Created) {
    return kAcTrkBadArgument;
  }
  state.state = kAcTrkNodeState_Created;
  releaseBuffers();

  AcTrkNodeConfig& c = config_;
  if (config != nullptr) {
    c = *config;
  } else if (!acCopyNodeBlob(&c, sizeof c, kAcTrkNodeConfigDefaultRawData,
                             kAcTrkNodeConfigDefaultRawData_len,
                             "kAcTrkNodeConfigDefaultRawData_len")) {
    return kAcTrkBadLength;
  }
  if (const int32_t status = Validate(c); status != kAcTrkOk) {
    return status;
  }
  assocScratchBytes_ = acTrkAssocScratchBytes();
  assocScratch_ = static_cast<uint8_t*>(vrm::vrmCalloc(1, assocScratchBytes_));
  if (assocScratch_ == nullptr) {
    assocScratchBytes_ = 0;
    return kAcTrkBadArgument;
  }

  // Detection-association-only: the detector runs on every frame and a track that goes
  // unmatched once dies, so the networks never follow a track.
  if ((flags & 1) != 0) {
    for (uint32_t& misses : c.assocParams.maxMisses) {
      misses = 1;
    }
    c.detectionPeriod = 1;
  }

  const uint32_t side = c.smScoreMapSize;
  responseView_ = {base::ToAddress(responseMap_), c.numScales * side, side, 4 * side, kBmFloat32};
  referenceView_ = {0, side, side, 4 * side, kBmFloat32};

  state.state = kAcTrkNodeState_Ready;
  state.trackCount = 0;
  state.nextTrackId = 1;
  state.frameCounter = 0;
  state.preProcessFlags = 0;
  state.forceDetection = 0;
  return kAcTrkOk;
}

void AcTrkNode::releaseBuffers() {
  vrm::vrmFree(assocScratch_);
  assocScratch_ = nullptr;
  assocScratchBytes_ = 0;
}

int32_t AcTrkNode::getParams(const AcTrkNodeState& state, AcTrkParams& p) const {
  if (!acTrkCheckVersion(state)) {
    return kAcTrkBadState;
  }
  if (!acTrkReadyOrPreProcessed(state)) {
    return kAcTrkBadState;
  }
  const AcTrkNodeConfig& c = config_;
  std::memset(&p, 0, sizeof p);
  p.maxResultCount = c.maxResultCount;
  p.maxTrackCount = c.maxTrackCount;
  p.instanceWidth = c.instanceWidth;
  p.instanceHeight = c.instanceHeight;
  p.instanceChannels = c.instanceChannels;
  p.instanceBytes =
      Align64(c.instanceWidth * c.instanceChannels) * c.maxTrackCount * c.instanceHeight;
  p.exemplarWidth = c.exemplarWidth;
  p.exemplarHeight = c.exemplarHeight;
  p.exemplarChannels = c.exemplarChannels;
  p.exemplarBytes =
      Align64(c.exemplarWidth * c.exemplarChannels) * c.maxTrackCount * c.exemplarHeight;
  p.scoreMapWidth = c.smScoreMapSize;
  p.scoreMapHeight = c.smScoreMapSize;
  p.numScales = c.numScales;
  p.scoreMapBytes =
      c.maxTrackCount * c.smScoreMapSize * Align64(2 * c.smScoreMapSize) * c.numScales;
  p.scoreMapDataType = c.scoreMapDataType;
  p.kernelWidth = c.kernelWidth;
  p.kernelHeight = c.kernelHeight;
  p.kernelChannels = c.kernelChannels;
  p.kernelBytes = Align64(2 * c.kernelWidth) * c.maxTrackCount * c.kernelHeight * c.kernelChannels;
  p.kernelDataType = c.kernelDataType;
  p.detFrameOverlapThreshold = c.detFrameOverlapThreshold;
  p.sameClassOverlapThreshold = c.sameClassOverlapThreshold;
  p.crossClassOverlapThreshold = c.crossClassOverlapThreshold;
  std::memcpy(p.instanceInputName, c.instanceInputName, sizeof p.instanceInputName);
  std::memcpy(p.kernelInputName, c.kernelInputName, sizeof p.kernelInputName);
  std::memcpy(p.reservedName0, c.reservedName0, sizeof p.reservedName0);
  std::memcpy(p.procedureNames1, c.procedureNames1, sizeof p.procedureNames1[0] * c.maxTrackCount);
  std::memcpy(p.reservedName1, c.reservedName1, sizeof p.reservedName1);
  std::memcpy(p.procedureNames2, c.procedureNames2, sizeof p.procedureNames2[0] * c.maxTrackCount);
  return kAcTrkOk;
}

int32_t AcTrkNode::setUpNetBuffers(const AcTrkNetBufferPointers& pointers, const AcTrkParams& p,
                                   AcTrkNetBuffers& buffers) const {
  const struct {
    const AcTrkNetBufferPointer& pointer;
    uint32_t bytes;
  } needs[] = {{pointers.instanceImages, p.instanceBytes},
               {pointers.exemplarImages, p.exemplarBytes},
               {pointers.kernels, p.kernelBytes},
               {pointers.scoreMaps, p.scoreMapBytes}};
  for (const auto& need : needs) {
    if (need.pointer.base == 0 || need.pointer.size < need.bytes) {
      return kAcTrkBadArgument;
    }
  }
  for (uint32_t i = 0; i < p.maxTrackCount; ++i) {
    SetView(buffers.instanceImages[i], pointers.instanceImages.base, i, p.instanceHeight,
            p.instanceWidth * p.instanceChannels, kBmUint8);
    SetView(buffers.exemplarImages[i], pointers.exemplarImages.base, i, p.exemplarHeight,
            p.exemplarWidth * p.exemplarChannels, kBmUint8);
    SetView(buffers.kernels[i], pointers.kernels.base, i, p.kernelHeight * p.kernelChannels,
            p.kernelWidth, p.kernelDataType);
    SetView(buffers.scoreMaps[i], pointers.scoreMaps.base, i, p.scoreMapHeight * p.numScales,
            p.scoreMapWidth, p.scoreMapDataType);
  }
  return kAcTrkOk;
}

}  // namespace irisk
