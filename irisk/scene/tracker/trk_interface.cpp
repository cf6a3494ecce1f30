#include "irisk/scene/tracker/trk_interface.h"

#include <cstring>

#include "base/address.h"
#include "irisk/scene/nodes/scene_records.h"
#include "irisk/scene/tracker/trk_node.h"
#include "irisk/scene/tracker/trk_state.h"
#include "vrm/bsp/heap.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

bool Valid(const AcTrkHandle* handle) { return handle != nullptr && handle->node != nullptr; }

void Free(AcTrkHandle* handle) {
  if (handle->node != nullptr) {
    handle->node->releaseBuffers();
    vrm::vrmFree(handle->node);
  }
  vrm::vrmFree(handle);
}

void ClearSchedule(AcTrkNodeState& state) {
  state.trackCount = 0;
  state.frameCounter = 0;
  state.preProcessFlags = 0;
  state.forceDetection = 0;
}

// Start and restart: version 1 and ready or pre-processed.
int32_t Restart(AcTrkNodeState& state) {
  if (!acTrkCheckVersion(state)) {
    return kAcTrkBadState;
  }
  if (!acTrkReadyOrPreProcessed(state)) {
    return kAcTrkBadState;
  }
  ClearSchedule(state);
  return kAcTrkOk;
}

// The faces of the result, then its objects as faces, ten entries at most.
uint32_t GatherDetections(const AcResult& result, AcFace* out) {
  uint32_t count = 0;
  for (uint32_t i = 0; i < result.numFaces && count < kAcTrkMaxTracks; ++i) {
    out[count++] = result.faces[i];
  }
  for (uint32_t i = 0; i < result.numObjects && count < kAcTrkMaxTracks; ++i) {
    const AcObject& object = result.objects[i];
    AcFace& face = out[count++];
    std::memset(&face, 0, sizeof face);
    face.id = object.id;
    face.objectClass = object.objectClass;
    face.x = object.x;
    face.y = object.y;
    face.w = object.w;
    face.h = object.h;
    face.confidence = object.confidence;
    face.trackStatus = object.trackStatus;
  }
  return count;
}

// Faces go to the result's faces, every other class to its objects; ten of each at most.
int32_t WriteTracks(const AcFace* tracks, uint32_t count, AcResult& result) {
  result.numFaces = 0;
  result.numObjects = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const AcFace& track = tracks[i];
    if (track.objectClass == kAcClassFace) {
      if (result.numFaces == kAcMaxFaces) {
        return kAcTrkBadArgument;
      }
      result.faces[result.numFaces++] = track;
      continue;
    }
    if (result.numObjects == kAcMaxObjects) {
      return kAcTrkBadArgument;
    }
    AcObject& object = result.objects[result.numObjects++];
    object.id = track.id;
    object.objectClass = track.objectClass;
    object.x = track.x;
    object.y = track.y;
    object.w = track.w;
    object.h = track.h;
    object.confidence = track.confidence;
    object.trackStatus = track.trackStatus;
  }
  return kAcTrkOk;
}

}  // namespace

int32_t AcTrkCreate(AcTrkHandle** out, const uint8_t* daOnly, AcTrkNodeState* state) {
  if (out == nullptr || daOnly == nullptr || state == nullptr) {
    return kAcTrkBadArgument;
  }
  auto* handle = static_cast<AcTrkHandle*>(vrm::vrmCalloc(1, sizeof(AcTrkHandle)));
  if (handle == nullptr) {
    return kAcTrkBadArgument;
  }
  handle->node = static_cast<AcTrkNode*>(vrm::vrmCalloc(1, sizeof(AcTrkNode)));
  if (handle->node == nullptr) {
    Free(handle);
    return kAcTrkBadArgument;
  }
  state->version = kAcTrkNodeStateVersion;
  state->state = kAcTrkNodeState_Created;
  handle->node->setUseLowThresholds(false);

  int32_t status = handle->node->init(nullptr, *daOnly != 0 ? 1 : 0, *state);
  if (status == kAcTrkOk) {
    status = handle->node->getParams(*state, handle->params);
  }
  if (status != kAcTrkOk) {
    Free(handle);
    return status;
  }
  handle->objectCount = 0;
  *out = handle;
  return kAcTrkOk;
}

int32_t AcTrkDestroy(AcTrkHandle* handle) {
  if (!Valid(handle)) {
    return kAcTrkBadArgument;
  }
  Free(handle);
  return kAcTrkOk;
}

int32_t AcTrkStart(AcTrkHandle* handle, AcTrkNodeState* state) {
  if (!Valid(handle) || state == nullptr) {
    return kAcTrkBadArgument;
  }
  return Restart(*state);
}

int32_t AcTrkStop(AcTrkHandle* handle, AcTrkNodeState*) {
  return Valid(handle) ? kAcTrkOk : kAcTrkBadArgument;
}

int32_t AcTrkGetParams(AcTrkHandle* handle, AcTrkNodeState* state, AcTrkParams* params) {
  if (!Valid(handle) || state == nullptr || params == nullptr) {
    return kAcTrkBadArgument;
  }
  *params = handle->params;
  return kAcTrkOk;
}

int32_t AcTrkGetDetScheduleInfo(AcTrkHandle* handle, AcTrkNodeState* state,
                                AcTrkDetScheduleInfo* info) {
  if (!Valid(handle) || state == nullptr || info == nullptr) {
    return kAcTrkBadArgument;
  }
  if (!acTrkCheckVersion(*state)) {
    return kAcTrkBadState;
  }
  if (!acTrkReadyOrPreProcessed(*state)) {
    return kAcTrkBadState;
  }
  info->runDetector = state->frameCounter == 0 ? 1 : 0;
  return kAcTrkOk;
}

int32_t AcTrkDetUseLowThresholds(AcTrkHandle* handle, uint32_t use) {
  if (!Valid(handle)) {
    return kAcTrkBadArgument;
  }
  handle->node->setUseLowThresholds(use != 0);
  return kAcTrkOk;
}

int32_t AcTrkGetExtState(AcTrkHandle* handle, AcTrkNodeState* state,
                         const AcTrkNetBufferPointers* pointers, AcTrkExtStateRegions* out) {
  if (!Valid(handle) || state == nullptr || pointers == nullptr || out == nullptr) {
    return kAcTrkBadArgument;
  }
  const AcTrkNetBufferPointer& exemplars = pointers->exemplarImages;
  const AcTrkNetBufferPointer& kernels = pointers->kernels;
  if (exemplars.base == 0 || exemplars.size == 0 || kernels.base == 0 || kernels.size == 0) {
    return kAcTrkBadArgument;
  }
  struct Region {
    uint64_t address;
    uint32_t size;
  } regions[] = {{base::ToAddress(state), sizeof *state},
                 {exemplars.base, exemplars.size},
                 {kernels.base, kernels.size}};
  // Regions that touch become one, so that a save copies as few pieces as it can.
  bool merged = false;
  auto join = [&merged](Region& first, Region& second) {
    if (first.address + first.size == second.address) {
      first.size += second.size;
      second.size = 0;
      merged = true;
    }
  };
  join(regions[0], regions[1]);
  join(regions[0], regions[2]);
  join(regions[1], regions[2]);

  out->count = 0;
  for (const Region& region : regions) {
    if (!merged || region.size != 0) {
      out->regions[out->count].address = region.address;
      out->regions[out->count].size = region.size;
      ++out->count;
    }
  }
  return kAcTrkOk;
}

int32_t AcTrkPreProcess(AcTrkHandle* handle, const AcTrkControl* control, const AcResult* result,
                        AcTrkNodeState* state, const AcTrkNetBufferPointers* pointers,
                        AcTrkNetInputCropControls* cropControls, AcTrkNetBuffers* netBuffers) {
  if (!Valid(handle) || control == nullptr || result == nullptr || state == nullptr ||
      pointers == nullptr || cropControls == nullptr || netBuffers == nullptr) {
    return kAcTrkBadArgument;
  }
  AcTrkNode& node = *handle->node;
  if (const int32_t status = node.setUpNetBuffers(*pointers, handle->params, *netBuffers);
      status != kAcTrkOk) {
    return status;
  }
  if (control->restart != 0) {
    if (const int32_t status = Restart(*state); status != kAcTrkOk) {
      return status;
    }
  }
  handle->objectCount = GatherDetections(*result, handle->objects);
  const uint32_t flags =
      (control->initWithDetResults != 0 ? kAcTrkNodePreProcessFlag_InitWithDetResults : 0) |
      (control->trackAllInstances != 0 ? kAcTrkNodePreProcessFlag_TrackAll : 0);
  return node.preProcess(control->width, control->height, control->pyramidInfo, handle->objects,
                         handle->objectCount, flags, *state, netBuffers, *cropControls);
}

int32_t AcTrkPostProcess(AcTrkHandle* handle, const AcTrkControl* control,
                         const AcTrkNetBufferPointers* pointers, AcTrkNodeState* state,
                         AcResult* result) {
  if (!Valid(handle) || control == nullptr || pointers == nullptr || state == nullptr ||
      result == nullptr) {
    return kAcTrkBadArgument;
  }
  AcTrkNode& node = *handle->node;
  if (state->forceDetection == 0) {
    if (const int32_t status = node.setUpNetBuffers(*pointers, handle->params, handle->netBuffers);
        status != kAcTrkOk) {
      return status;
    }
  }
  uint32_t count = kAcTrkReportCapacity;
  if (const int32_t status = node.postProcess(handle->netBuffers.scoreMaps, state->trackCount,
                                              *state, handle->objects, count);
      status != kAcTrkOk) {
    return status;
  }
  handle->objectCount = count;
  if (const int32_t status = WriteTracks(handle->objects, count, *result); status != kAcTrkOk) {
    return status;
  }
  return acAppendModelInfo(result->modelInfo, "trk", node.config().version);
}

}  // namespace irisk
