// The saliency node: the saliency network's one output, a coarse map of how eye-catching each part
// of the scene is, becomes the result's 8-bit saliency map and, when asked for, one salient box.
// The box is the previous frame's while that region stays the most salient, else the largest
// connected region of the thresholded map, and is then refined edge by edge on an integral image of
// the squared map. The node lives in the detector's handle and runs on the scene filter's task.
#pragma once

#include <cstdint>

#include "irisk/abi/scene_result.h"
#include "irisk/scene/nodes/scene_node_configs.h"
#include "irisk/scene/nodes/scene_records.h"

namespace irisk {

/// Caller-owned; checked on every call.
struct AcSaliencyNodeState {
  uint32_t version;     // 1
  uint32_t state;       // kAcNodeCreated, then kAcNodeReady
  uint32_t runCounter;  // 0 at creation, kAcNodeInitialCounter afterwards
};

inline constexpr uint32_t kAcSaliencyIterations = 50;

class AcSaliencyNode {
 public:
  ~AcSaliencyNode();

  /// The default configuration when `config` is null. Returns 0, -4 or -7.
  int init(const AcSaliencyNodeConfig* config, AcSaliencyNodeState* state);

  /// Writes the result's map, and its saliency object when runObjectDetection is set, from the
  /// first of `count` views. The caller has set the result's map width and height to the output's.
  /// Returns 0 or -4.
  int postProcessSaliency(const BmBuffer* views, uint32_t count, const AcSaliencyNodeState* state,
                          AcResult* result);

  const AcSaliencyNodeConfig& config() const { return config_; }

  bool runObjectDetection = false;

 private:
  AcSaliencyNodeConfig config_{};
  uint8_t* scratch = nullptr;
  uint32_t scratchSize = 0;
  AcObject prevObject{};  // map pixels; confidence holds the strong-pixel count
};

/// The box search over the result's 8-bit map (`map`: H x W with the result's stride). Writes
/// the result's saliency object when it finds one. Returns 0, -4 (scratch smaller than the
/// integral image, map invalid or of another size) or -5 (no room for the region search).
int convertSaliencyMapToBoundingBoxes(const BmBuffer& map, AcResult* result, uint8_t* scratch,
                                      uint32_t scratchSize, uint8_t regionThreshold,
                                      float edgeDensityRatio, float edgeTolerance,
                                      const AcObject& previous, uint32_t iterations);

/// The box to refine from: the previous one while its region stays the most salient, else the
/// largest connected region. `scratch` is the area after the integral image. Returns 0 or -5.
int getInitialPos(const BmBuffer& map, const AcObject& previous, uint8_t* scratch,
                  uint32_t scratchSize, uint8_t regionThreshold, AcRect* box, bool* empty);

/// The bounding box of the largest 4-connected region of pixels above `threshold`, with at most
/// `slots` provisional labels; a pixel that would need one more joins no region. The box stays
/// cleared when there is none. Returns 0.
int getLargestConnectedRegion(const BmBuffer& map, const BmBuffer& labels, int32_t* counts,
                              AcRect* boxes, int32_t* parents, uint32_t slots, uint8_t threshold,
                              AcRect* box);

}  // namespace irisk
