// The detector node's handle interface, which the scene filter's algorithm container calls: the
// scene network's class, box, angle and objectness outputs become the faces and objects of an
// AcResult, in the original image's pixels, and the saliency output becomes its map and salient
// box. Every entry returns 0 or a negative status: -4 a bad argument or state, -7 a state record of
// the wrong version, -8 an unusable default configuration. Allocates only in AcDetCreate; one
// caller at a time, on the scene filter's task.
#pragma once

#include <cstdint>

#include "irisk/abi/scene_result.h"
#include "irisk/scene/nodes/saliency_node.h"
#include "irisk/scene/nodes/scene_node_configs.h"
#include "irisk/scene/nodes/scene_records.h"

namespace irisk {

struct AcDetHandle;

/// Caller-owned; every entry but start and stop checks it.
struct AcDetNodeState {
  uint32_t version;     // kAcNodeStateVersion
  uint32_t state;       // kAcNodeCreated, then kAcNodeReady
  uint32_t runCounter;  // written into each result's frameCounter, then advanced
  AcSaliencyNodeState saliency;
};

/// Which built-in configuration init takes when it is given none.
enum AcDetNet : uint32_t {
  kAcDetNetFaceObject = 0,  // the face-and-object detector
  kAcDetNetObject = 1,      // the object detector, whose blob is no detector record
};

/// Network slots of the parameters and of the output memory.
inline constexpr unsigned kAcDetNetSlots = 3;
inline constexpr unsigned kAcDetSlotDetector = 0;
inline constexpr unsigned kAcDetSlotSaliency = 2;

/// What the node tells its caller about the networks' inputs and outputs.
struct AcDetParams {
  AcDetTensorDesc inputs[kAcDetNetSlots];
  AcDetTensorDesc outputs[kAcDetNetSlots][kAcDetOutputSlots];
  char outputNames[kAcDetNetSlots][kAcDetOutputSlots][kAcTensorNameBytes];
};

/// Where each network's output memory lies; a slot without memory has base 0 and count 0.
struct AcDetNetBufferPointers {
  uint64_t base[kAcDetNetSlots];
  uint32_t length[kAcDetNetSlots];          // bytes from base
  const uint32_t* offsets[kAcDetNetSlots];  // byte offset of each output from base
  uint32_t count[kAcDetNetSlots];           // 42 (or 0) for the detectors, 0 or 1 for saliency
};

/// `creationParams` is not read but must be given.
int AcDetCreate(AcDetHandle** handle, const void* creationParams, AcDetNodeState* state);
int AcDetDestroy(AcDetHandle* handle);
int AcDetStart(AcDetHandle* handle, AcDetNodeState* state);
int AcDetStop(AcDetHandle* handle, AcDetNodeState* state);
int AcDetGetParams(AcDetHandle* handle, const AcDetNodeState* state, AcDetParams* params);
int AcDetUseLowThresholds(AcDetHandle* handle, bool low);
int AcDetSetRunSaliencyObjectDetection(AcDetHandle* handle, uint32_t run);

/// Builds the views of the output memory and runs the whole post-processing; the result is
/// cleared first.
int AcDetPostProcess(AcDetHandle* handle, const AcDetControl* control,
                     const AcDetNetBufferPointers* buffers, AcDetNodeState* state,
                     AcResult* result);

/// The post-processing from ready views: per network slot an array and its count.
int AcDetPostProcessMultiNetOutputs(AcDetHandle* handle, const AcDetControl* control,
                                    const BmBuffer* const views[kAcDetNetSlots],
                                    const uint32_t counts[kAcDetNetSlots], AcDetNodeState* state,
                                    AcResult* result);

}  // namespace irisk
