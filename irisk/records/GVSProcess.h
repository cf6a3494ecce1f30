// The gyro video stabilisation library: per frame, the device orientation at the capture time of
// each band of rows, smoothed, gives one warp per band of output rows (output pixels to input
// pixels, row-major floats) for the back-end warper. Plain functions over one sGVSStorageCore per
// channel; they run on the algorithm control's task and do not block.
#pragma once

#include "irisk/records/GVSRecords.h"

namespace irisk {

/// Clears the core and loads the defaults and the options. Returns 0; -1, with the rows and band
/// height left at their defaults, when rows exceeds 6 or rowStep is outside 1 to 1200; -2 for an
/// unknown mode.
int GVSProessInitCore(sGVSStorageCore* core, const sGVSOptionIn* options);
/// Margins, crop and band count from the options' sizes; marks the set-up done.
int GVSProessInitCore2(sGVSStorageCore* core, const sGVSOptionIn* options);
/// The same for this frame's input and output sizes.
void GVSSetupParameters(sGVSStorageCore* core, int width, int height, int cropWidth,
                        int cropHeight);
void GVSSetupValidInputRect(sGVSStorageCore* core, int x, int y, int width, int height);
void GVSInitHallContext(sGVSStorageCore* core);
void GVSUpdateHallContext(sGVSStorageCore* core, bool reset, bool raw);
void GVSGetPicIn(const sGVSPicInSource* source, sGVSPicInData* picIn);
/// Writes one matrix (nine floats) per band, at most kGVSMaxBands. Returns 0.
int GVSProcessOneFrame(sGVSStorageCore* core, sGVSPicInData* picIn, float* matrices);
void GVSPrintOptionIn(const sGVSOptionIn* options);

// The steps of a frame.
void GVSAddRawHallDataIntoRing(sGVSStorageCore* core, const sGVSPicInData* picIn);
void GVSUpdateCaptureTimes(sGVSStorageCore* core, sGVSPicInData* picIn);
/// The orientation at `time` (seconds), interpolated between the samples around it; the identity,
/// with the found flag cleared, when no sample lies within a second.
void GVSComputeQuaternionForTimeStamp(sMotionDataContext* motion, double time, sQuaternion* out);
/// The lens position at `time`; (0, 0) when no sample lies within a second. out: x, y.
void GVSComputeLensMovementForTimeStamp(const sHallDataContext* hall, double time, float* out);
/// The warp that undoes the rotation q, with the lens shift (x, y; may be null) and the zoom.
void GVSComputeTransformFromCameraMotion(sQuaternion q, const sGVSStorageCore* core,
                                         const sGVSPicInData* picIn, const float* lensPosition,
                                         float* out);
void GVSComputeTransforms(const sTransformContext* context, const sQuaternion* corrections,
                          float* matrices, sGVSStorageCore* core, const sGVSPicInData* picIn);

}  // namespace irisk
