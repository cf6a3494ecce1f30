// A channel's holder of the scene nodes: the detector with its saliency node, the tracker and the
// attribute node. It owns their handles, states and buffer descriptions, keeps where each network
// output lies, decides on which frames the saliency network is due, and saves and restores the
// tracker's state for replay. It only forwards to the nodes and logs their failures; it runs on
// the scene filter's task.
#pragma once

#include <cstdint>

#include "irisk/abi/scene_metadata.h"
#include "irisk/abi/scene_result.h"
#include "irisk/scene/nodes/attr_node.h"
#include "irisk/scene/nodes/det_node.h"
#include "irisk/scene/tracker/trk_interface.h"

namespace irisk {

/// Where a network's outputs lie in its output block.
struct sCIspSymbolBuffer {
  static constexpr uint32_t kMaxSymbols = 42;
  uint64_t address;  // the output block; 0 for a network that did not run
  uint32_t size;
  uint32_t count;
  struct {
    const char* name;
    uint32_t size;
    uint32_t offset;
  } symbols[kMaxSymbols];
};

struct AcSalScheduleInfo {
  uint8_t due;
};

class AcAlgorithmContainer {
 public:
  explicit AcAlgorithmContainer(bool daOnly);
  ~AcAlgorithmContainer();
  AcAlgorithmContainer(const AcAlgorithmContainer&) = delete;
  AcAlgorithmContainer& operator=(const AcAlgorithmContainer&) = delete;

  int StartDet();
  int StopDet();
  int StartTrk();
  int RestartTrk();
  int StopTrk();
  int StartAttr();
  int StopAttr();

  int DetSetOffset(const sCIspSymbolBuffer& detSym, const sCIspSymbolBuffer& salSym);
  int DetPostProcess(const AcDetControl& control, AcResult* result, const sCIspSymbolBuffer& detSym,
                     const sCIspSymbolBuffer& salSym, uint32_t runSaliencyObjectDetection);
  int GetSalScheduleInfo(AcSalScheduleInfo* info);
  int TrkGetDetScheduleInfo(AcTrkDetScheduleInfo* info);
  int TrkPreProcess(const AcTrkControl& control, AcResult* result,
                    AcTrkNetInputCropControls* cropControls);
  int TrkPostProcess(const AcTrkControl& control, AcResult* result);
  /// Ends a frame whose tracker networks did not run after its pre-processing: the tracks stay as
  /// they were, and the next frame pre-processes again. Only a post-processing would bring the
  /// tracker back to ready, and without it no later frame would be tracked or detected.
  void TrkAbandonFrame();
  int AttrSetOffset(const sCIspSymbolBuffer& attrSym);
  int AttrPreProcess(const AcAttrControl& control, AcResult* result,
                     AcAttrNetInputCropControls* cropControls);
  int AttrPostProcess(const AcAttrControl& control, AcResult* result);
  /// Into a tracker-state section of `room` bytes after its head.
  int TrkSaveExtState(sCIspJolvekDebugTrkExtState* extState, uint64_t room = kJolvekTrkStateBytes);
  /// From a recorded section of which `length` bytes after its head are present; -4 when a live
  /// region would be read from outside them.
  int TrkRestoreExtState(const sCIspJolvekDebugTrkExtState* extState,
                         uint64_t length = kJolvekTrkStateBytes);

  uint32_t debugLevel;
  AcDetHandle* det = nullptr;
  uint32_t detCreateArg = 0;
  int32_t detStatus = 0;
  AcDetNodeState detNodeState{};
  AcDetParams detParams{};
  uint32_t detOffsets[sCIspSymbolBuffer::kMaxSymbols] = {};
  uint32_t salOffset = 0;
  AcTrkHandle* trk = nullptr;
  struct {
    uint8_t daOnly;
  } trkConfig{};
  int32_t trkStatus = 0;
  AcTrkNodeState* trkNodeState = nullptr;
  AcTrkExtStateRegions trkExtRegions{};
  AcTrkNetBuffers* trkNetBuffers = nullptr;
  AcTrkParams trkParams{};
  AcTrkNetBufferPointers trkBufferPointers{};
  AcAttrHandle* attr = nullptr;
  uint32_t attrCreateArg = 0;
  int32_t attrStatus = 0;
  AcAttrNodeState* attrNodeState = nullptr;
  AcAttrNetBuffers* attrNetBuffers = nullptr;
  AcAttrNetBufferPointers attrPointers{};
  uint32_t salPeriod;
  uint32_t salCounter = 0;
  uint32_t detSymCount = 0;
  uint32_t salSymCount = 0;

 private:
  /// Logs a failed call at debug level 10 or more.
  int Logged(int status, const char* message) const;
  /// The tracker's state regions into trkExtRegions; their count, 0 when the tracker fails.
  uint32_t LiveRegions();
};

}  // namespace irisk
