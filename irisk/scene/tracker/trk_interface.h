// The tracker as the scene filter's algorithm container calls it. Per channel start:
// AcTrkGetParams, AcTrkStop, AcTrkStart, AcTrkDetUseLowThresholds; per frame:
// AcTrkGetDetScheduleInfo, the detector when it says so, AcTrkPreProcess, the exemplar and
// cross-correlation networks on the crop jobs it gave, AcTrkPostProcess. The caller owns the state
// record and the network buffers for the handle's lifetime. Every call returns 0, -4 (bad
// argument or configuration), -7 (wrong version or state) or -8 (configuration length or flag
// misuse); a null handle, node or pointer gives -4 before anything is done. One task at a time.
#pragma once

#include <cstdint>

#include "irisk/abi/scene_result.h"
#include "irisk/scene/tracker/trk_records.h"

namespace irisk {

struct AcTrkHandle;

/// Creates the tracker from the built-in configuration and initialises `state` (zero-filled by the
/// caller). A nonzero `*daOnly` selects detection-association-only mode: the detector runs on
/// every frame and a track dies the first time it goes unmatched. On failure *handle is untouched.
int32_t AcTrkCreate(AcTrkHandle** handle, const uint8_t* daOnly, AcTrkNodeState* state);
int32_t AcTrkDestroy(AcTrkHandle* handle);

/// Clears the tracks and the detection schedule (the identifiers go on counting).
int32_t AcTrkStart(AcTrkHandle* handle, AcTrkNodeState* state);
int32_t AcTrkStop(AcTrkHandle* handle, AcTrkNodeState* state);

int32_t AcTrkGetParams(AcTrkHandle* handle, AcTrkNodeState* state, AcTrkParams* params);
int32_t AcTrkGetDetScheduleInfo(AcTrkHandle* handle, AcTrkNodeState* state,
                                AcTrkDetScheduleInfo* info);
/// Whether the detector runs with its low score thresholds, so that the tracker re-scores its
/// detections.
int32_t AcTrkDetUseLowThresholds(AcTrkHandle* handle, uint32_t use);

/// The regions that hold the tracker's state between frames: the state record, the exemplar
/// images and the kernels, with touching regions merged.
int32_t AcTrkGetExtState(AcTrkHandle* handle, AcTrkNodeState* state,
                         const AcTrkNetBufferPointers* pointers, AcTrkExtStateRegions* regions);

/// Takes this frame's detections from `result` (when the detector ran) and gives the crop jobs of
/// the networks and the views of their buffers.
int32_t AcTrkPreProcess(AcTrkHandle* handle, const AcTrkControl* control, const AcResult* result,
                        AcTrkNodeState* state, const AcTrkNetBufferPointers* pointers,
                        AcTrkNetInputCropControls* cropControls, AcTrkNetBuffers* netBuffers);
/// Reads the score maps and replaces the faces and objects of `result` by the tracks.
int32_t AcTrkPostProcess(AcTrkHandle* handle, const AcTrkControl* control,
                         const AcTrkNetBufferPointers* pointers, AcTrkNodeState* state,
                         AcResult* result);

}  // namespace irisk
