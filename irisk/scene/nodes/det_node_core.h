// The detector behind the handle: its copy of the configuration and what initialisation builds
// from it (anchor sizes, threshold logits, the candidate array, the decoder's stack and scratch).
// Used by det_node.cpp only.
#pragma once

#include <cstdint>

#include "irisk/abi/scene_result.h"
#include "irisk/scene/nodes/det_bbox_coder.h"
#include "irisk/scene/nodes/det_node.h"

namespace irisk {

class AcDetNode {
 public:
  ~AcDetNode();

  /// The built-in configuration of `net` when `config` is null. Returns 0, -4, -7 or -8.
  int init(const AcDetNodeConfig* config, AcDetNodeState* state, AcDetNet net);

  /// Fills network slot `slot` of `params` from the configuration; the node is not changed.
  int getParams(const AcDetNodeState* state, AcDetParams* params, uint32_t slot) const;

  void useLowThresholds(bool low);

  /// The detector's post-processing of the 42 output views in slot order.
  int postProcessDet(const BmBuffer* views, uint32_t count, AcDetNodeState* state,
                     AcResult* result);

  const AcDetNodeConfig& config() const { return config_; }

 private:
  void releaseArrays();
  uint32_t selectBoxes(AcDetRect* boxes, uint32_t count) const;
  void addFaces(const AcDetRect* boxes, uint32_t count, bool firstPass, AcResult* result) const;
  void addObjects(const AcDetRect* boxes, uint32_t count, uint32_t limit, uint32_t facesAdded,
                  AcResult* result) const;
  uint32_t confidence(const AcDetRect& rect) const;

  AcDetNodeConfig config_{};
  float* anchorW = nullptr;
  float* anchorH = nullptr;
  uint32_t numAnchors = 0;
  float scoreLogit[kAcDetClassNumbers] = {};
  void* rects = nullptr;  // decoded records, converted in place to AcDetRect
  uint32_t rectCapacity = 0;
  AcDetOutputViews frameViews{};  // the current frame's outputs with their scales
  BmBuffer rollScratch{};
  BmBuffer yawScratch{};
  bool lowThresholdsActive = false;
  AcLocationStack locationStack{nullptr, 0, -1};
};

/// The record behind the handle. The views and parameters are working room of the
/// post-processing, kept here rather than on the task's stack.
struct AcDetHandle {
  AcDetNode* det;
  AcSaliencyNode* saliency;
  AcDetParams params;
  BmBuffer views[2 * kAcDetOutputSlots + 1];
};

}  // namespace irisk
