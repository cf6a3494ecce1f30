/*
 * Drives three algorithm nodes, a detector with a saliency part, a tracker and an attribute node,
 * through handles that are created in the constructor and passed to each library call. The start
 * methods read a node's parameters, and for the tracker and attributes these give the buffer sizes
 * that later calls hand over. Symbol offsets are stored ahead of post-processing, and a shared
 * AcResult carries results between the pre- and post-processing steps. Each node has a status
 * member holding its latest recorded outcome, which some methods read back instead of a return
 * value. The tracker's state can also be copied out to a recording and back.
 */
#include "irisk/scene/filter/AcAlgorithmContainer.h"

#include <cstring>
#include <new>

#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

// Passes the status through unchanged, so a call can be wrapped and assigned in one expression.
// The message serves as the format string and must hold exactly one %d for the status.
int AcAlgorithmContainer::Logged(int status, const char* message) const {
  if (status != 0 && debugLevel >= 10) {
    VRM_LOG_ERROR(message, status);
  }
  return status;
}

// The tracker and attribute node states are allocated before the create calls because those calls
// receive them. The level of 20 lies above the threshold of 10 in Logged, so failures are reported
// from the first create on.
AcAlgorithmContainer::AcAlgorithmContainer(bool daOnly) : debugLevel(20), salPeriod(2) {
  detStatus = Logged(AcDetCreate(&det, &detCreateArg, &detNodeState), "AcDetCreate failed (%d)!\n");
  trkNodeState = new AcTrkNodeState{};
  trkNetBuffers = new AcTrkNetBuffers{};
  trkConfig.daOnly = daOnly ? 1 : 0;
  trkStatus =
      Logged(AcTrkCreate(&trk, &trkConfig.daOnly, trkNodeState), "AcTrkCreate failed (%d)!\n");
  VRM_ASSERT_TEXT(trkStatus == 0, "AcTrkCreate failed");
  attrNodeState = new AcAttrNodeState{};
  attrNetBuffers = new AcAttrNetBuffers{};
  attrStatus =
      Logged(AcAttrCreate(&attr, &attrCreateArg, attrNodeState), "AcAttrCreate failed (%d)!\n");
  VRM_ASSERT_TEXT(attrStatus == 0, "AcAttrCreate failed");
}

AcAlgorithmContainer::~AcAlgorithmContainer() {
  if (det != nullptr) {
    Logged(AcDetDestroy(det), "AcDetDestroy failed (%d)!\n");
  }
  if (trk != nullptr) {
    Logged(AcTrkDestroy(trk), "AcTrkDestroy failed (%d)!\n");
  }
  // The filter stops the attribute node first; a container let go without that stop still
  // gives the handle back.
  if (attr != nullptr) {
    AcAttrDestroy(attr);
  }
  // The states are freed only after the handles that were created with them are gone.
  delete attrNodeState;
  delete attrNetBuffers;
  delete trkNodeState;
  delete trkNetBuffers;
}

// Each step runs only if the one before it succeeded, so detStatus ends up holding the first
// failure.
int AcAlgorithmContainer::StartDet() {
  detStatus =
      Logged(AcDetGetParams(det, &detNodeState, &detParams), "AcDetGetParams failed (%d)!\n");
  if (detStatus == 0) {
    detStatus = Logged(AcDetStart(det, &detNodeState), "AcDetStart failed (%d)!\n");
  }
  if (detStatus == 0) {
    detStatus = Logged(AcDetUseLowThresholds(det, true), "AcDetUseLowThresholds failed (%d)!\n");
  }
  if (detStatus == 0) {
    // A zero counter makes the next GetSalScheduleInfo report saliency as due.
    salCounter = 0;
  }
  return detStatus;
}

int AcAlgorithmContainer::StopDet() {
  detStatus = Logged(AcDetStop(det, &detNodeState), "AcDetStop failed (%d)!\n");
  if (detStatus == 0) {
    salCounter = 0;
  }
  return detStatus;
}

int AcAlgorithmContainer::StartTrk() {
  trkStatus =
      Logged(AcTrkGetParams(trk, trkNodeState, &trkParams), "AcTrkGetParams failed (%d)!\n");
  if (trkStatus != 0) {
    return trkStatus;
  }
  // TrkPreProcess, TrkPostProcess and LiveRegions all pass trkBufferPointers on, so these sizes
  // must be in place before any of them runs.
  trkBufferPointers.instanceImages.size = trkParams.instanceBytes;
  trkBufferPointers.exemplarImages.size = trkParams.exemplarBytes;
  trkBufferPointers.kernels.size = trkParams.kernelBytes;
  trkBufferPointers.scoreMaps.size = trkParams.scoreMapBytes;
  // The result of this stop is not looked at; the status of the start below decides.
  AcTrkStop(trk, trkNodeState);
  trkStatus = Logged(AcTrkStart(trk, trkNodeState), "AcTrkStart failed (%d)!\n");
  if (trkStatus == 0) {
    trkStatus = Logged(AcTrkDetUseLowThresholds(trk, 1), "AcTrkDetUseLowThresholds failed (%d)!\n");
  }
  return trkStatus;
}

// Does not read the parameters again: the buffer sizes from the last StartTrk stay in force.
int AcAlgorithmContainer::RestartTrk() {
  AcTrkStop(trk, trkNodeState);
  AcTrkStart(trk, trkNodeState);
  trkStatus = Logged(AcTrkDetUseLowThresholds(trk, 1), "AcTrkDetUseLowThresholds failed (%d)!\n");
  return trkStatus;
}

int AcAlgorithmContainer::StopTrk() {
  trkStatus = Logged(AcTrkStop(trk, trkNodeState), "AcTrkStop failed (%d)!\n");
  return trkStatus;
}

// Only fetches the batch sizes for attrPointers; on failure the earlier sizes stay as they were.
int AcAlgorithmContainer::StartAttr() {
  AcAttrParams params{};
  attrStatus = AcAttrGetParams(attr, attrNodeState, &params);
  if (attrStatus == 0) {
    attrPointers.inputSize = static_cast<int32_t>(params.inputBatchSize);
    attrPointers.outputSize = static_cast<int32_t>(params.outputBatchSize);
  }
  return attrStatus;
}

int AcAlgorithmContainer::StopAttr() {
  attrStatus = Logged(AcAttrDestroy(attr), "AcStopAttr failed (%d)!\n");
  // Clearing the handle keeps the destructor from destroying the node a second time.
  attr = nullptr;
  return attrStatus;
}

int AcAlgorithmContainer::DetSetOffset(const sCIspSymbolBuffer& detSym,
                                       const sCIspSymbolBuffer& salSym) {
  // The clamp bounds the copy below, whatever count the buffer claims.
  detSymCount =
      detSym.count < sCIspSymbolBuffer::kMaxSymbols ? detSym.count : sCIspSymbolBuffer::kMaxSymbols;
  for (uint32_t k = 0; k < detSymCount; ++k) {
    detOffsets[k] = detSym.symbols[k].offset;
  }
  // Only the first saliency symbol is used: a count of 3 becomes 1. With none, salOffset keeps its
  // old value, but the zero count goes along with it.
  salSymCount = salSym.count != 0 ? 1 : 0;
  if (salSymCount != 0) {
    salOffset = salSym.symbols[0].offset;
  }
  return 0;
}

// Relies on the offsets and counts that DetSetOffset stored. A buffer with address 0 is described
// with length and count 0, even if symbols were stored for it.
int AcAlgorithmContainer::DetPostProcess(const AcDetControl& control, AcResult* result,
                                         const sCIspSymbolBuffer& detSym,
                                         const sCIspSymbolBuffer& salSym,
                                         uint32_t runSaliencyObjectDetection) {
  AcDetNetBufferPointers description{};
  const bool hasDet = detSym.address != 0;
  description.base[kAcDetSlotDetector] = detSym.address;
  description.length[kAcDetSlotDetector] = hasDet ? detSym.size : 0;
  description.offsets[kAcDetSlotDetector] = detOffsets;
  description.count[kAcDetSlotDetector] = hasDet ? detSymCount : 0;
  const bool hasSal = salSym.address != 0;
  description.base[kAcDetSlotSaliency] = salSym.address;
  description.length[kAcDetSlotSaliency] = hasSal ? salSym.size : 0;
  description.offsets[kAcDetSlotSaliency] = &salOffset;
  description.count[kAcDetSlotSaliency] = hasSal ? salSymCount : 0;
  AcDetSetRunSaliencyObjectDetection(det, runSaliencyObjectDetection);
  detStatus = Logged(AcDetPostProcess(det, &control, &description, &detNodeState, result),
                     "AcDetPostProcess failed (%d)!\n");
  return detStatus;
}

// Each call moves the schedule on, so asking twice uses up two turns. With the period of 2, the
// counter goes 0, 1, 0 and the calls answer due, not due, due.
int AcAlgorithmContainer::GetSalScheduleInfo(AcSalScheduleInfo* info) {
  info->due = salCounter == 0 ? 1 : 0;
  salCounter = salCounter + 1 == salPeriod ? 0 : salCounter + 1;
  return 0;
}

int AcAlgorithmContainer::TrkGetDetScheduleInfo(AcTrkDetScheduleInfo* info) {
  trkStatus = AcTrkGetDetScheduleInfo(trk, trkNodeState, info);
  return trkStatus;
}

int AcAlgorithmContainer::TrkPreProcess(const AcTrkControl& control, AcResult* result,
                                        AcTrkNetInputCropControls* cropControls) {
  trkStatus = Logged(AcTrkPreProcess(trk, &control, result, trkNodeState, &trkBufferPointers,
                                     cropControls, trkNetBuffers),
                     "AcTrkPreProcess failed (%d)!\n");
  return trkStatus;
}

// Takes back a pre-processed frame that will get no TrkPostProcess. Any other state is left alone,
// so a call without such a frame changes nothing.
void AcAlgorithmContainer::TrkAbandonFrame() {
  if (trkNodeState != nullptr && trkNodeState->state == kAcTrkNodeState_PreProcessed) {
    trkNodeState->state = kAcTrkNodeState_Ready;
  }
}

int AcAlgorithmContainer::TrkPostProcess(const AcTrkControl& control, AcResult* result) {
  trkStatus = AcTrkPostProcess(trk, &control, &trkBufferPointers, trkNodeState, result);
  return trkStatus;
}

// Every output entry is rewritten, with 0 where the buffer has no symbol, so no offset of an
// earlier buffer survives.
int AcAlgorithmContainer::AttrSetOffset(const sCIspSymbolBuffer& attrSym) {
  for (uint32_t k = 0; k < kAcAttrOutputs; ++k) {
    attrPointers.outputOffset[k] = k < attrSym.count ? attrSym.symbols[k].offset : 0;
  }
  return 0;
}

int AcAlgorithmContainer::AttrPreProcess(const AcAttrControl& control, AcResult* result,
                                         AcAttrNetInputCropControls* cropControls) {
  // Must be set before the call below, which receives attrPointers; AttrPostProcess later passes
  // the same layout on.
  attrPointers.batchLayout = result->numFaces;
  attrStatus = Logged(AcAttrPreProcess(attr, &control, result, attrNodeState, &attrPointers,
                                       cropControls, attrNetBuffers),
                      "AcAttrPreProcess failed (%d)!\n");
  return attrStatus;
}

int AcAlgorithmContainer::AttrPostProcess(const AcAttrControl& control, AcResult* result) {
  attrStatus = Logged(AcAttrPostProcess(attr, &control, &attrPointers, attrNodeState, result),
                      "AcAttrPostProcess failed (%d)!\n");
  return 0;
}

// Refreshes trkExtRegions from the tracker and caps the count at the recording's table size. A
// return of 0 can mean failure or no regions, so callers check trkStatus.
uint32_t AcAlgorithmContainer::LiveRegions() {
  trkStatus = Logged(AcTrkGetExtState(trk, trkNodeState, &trkBufferPointers, &trkExtRegions),
                     "AcTrkGetExtState failed (%d)!\n");
  if (trkStatus != 0) {
    return 0;
  }
  return trkExtRegions.count < kJolvekTrkStateRegions ? trkExtRegions.count
                                                      : kJolvekTrkStateRegions;
}

// The buffer must hold the header plus room bytes, since room counts only the data behind the
// header. With regions of 100, 50 and 200 bytes and a room of 160, the first two land at offsets 0
// and 100; the third would end at 350, so count stays 2.
int AcAlgorithmContainer::TrkSaveExtState(sCIspJolvekDebugTrkExtState* extState, uint64_t room) {
  if (extState == nullptr) {
    return -4;
  }
  const uint32_t count = LiveRegions();
  if (trkStatus != 0) {
    return trkStatus;
  }
  std::memset(extState, 0, sizeof *extState);
  auto* data = reinterpret_cast<uint8_t*>(extState) + sizeof *extState;
  uint64_t offset = 0;
  for (uint32_t k = 0; k < count; ++k) {
    const auto& region = trkExtRegions.regions[k];
    // A region that would pass the section is left out, with those after it.
    if (offset > kJolvekTrkStateBytes || offset + region.size > room) {
      break;
    }
    extState->regions[k] = {static_cast<uint32_t>(offset), region.size};
    // Updated per region, so the header counts only regions that were really stored.
    extState->count = k + 1;
    std::memcpy(data + offset, reinterpret_cast<const void*>(region.address), region.size);
    offset += region.size;
  }
  return trkStatus;
}

int AcAlgorithmContainer::TrkRestoreExtState(const sCIspJolvekDebugTrkExtState* extState,
                                             uint64_t length) {
  if (extState == nullptr) {
    return -4;
  }
  const uint32_t count = LiveRegions();
  if (trkStatus != 0) {
    return trkStatus;
  }
  // The stored offsets are the recording's: every live region must come from inside it, or
  // nothing is restored.
  for (uint32_t k = 0; k < count; ++k) {
    // The size is the live region's, because that many bytes are copied below. Widening the offset
    // first keeps the sum from wrapping at 32 bits.
    const uint64_t end = uint64_t{extState->regions[k].offset} + trkExtRegions.regions[k].size;
    if (extState->regions[k].offset > kJolvekTrkStateBytes || end > length) {
      VRM_LOG_ERROR("tracker state region %u lies outside the recording", k);
      return -4;
    }
  }
  const auto* data = reinterpret_cast<const uint8_t*>(extState) + sizeof *extState;
  // A separate loop after all checks, so a bad offset in a late region cannot leave the tracker
  // half overwritten.
  for (uint32_t k = 0; k < count; ++k) {
    const auto& region = trkExtRegions.regions[k];
    std::memcpy(reinterpret_cast<void*>(region.address), data + extState->regions[k].offset,
                region.size);
  }
  return trkStatus;
}

}  // namespace irisk
