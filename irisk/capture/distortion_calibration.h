// What the capture wrappers share of the distortion registry: a camera's lens parameters by
// camera number, and the records answering the host's distortion-information and
// distortion-data commands (the calibration values in millionths, the extrinsic record turned
// from the sensor's frame into the host's).
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/geometry/distortion/distortion_types.h"

namespace irisk {

class CDistMultiDrv;
struct sCICCmdDistortionInfo;
struct sDistortionCalData;
struct sDistStatic;
struct sExtBaseCalData;

/// The parameter area of the host's distortion-data reply: the lens parameters, then the
/// camera's static extrinsic matrix row by row. The parameters' reserved word carries the static
/// pixel size in mm as a float.
struct PACKED sDistortionDataParams {
  sDistortionParams params;
  double extrinsic[12];
};
ASSERT_OFFSET(sDistortionDataParams, extrinsic, 60);
ASSERT_SIZE(sDistortionDataParams, 156);

/// Host value of a calibration number: `value` x 10^6 truncated toward zero, saturated at the
/// limits of a 32-bit integer (0 for a NaN).
int32_t DistortionHostValue(double value);

/// Bytes 0-152 of the information reply from a calibration record, by its version.
void DistortionInfoFromCalibration(const sDistortionCalData& cal, sCICCmdDistortionInfo* info);
/// Bytes 156-200 of the information reply: the static extrinsic matrix, when it is valid.
void DistortionInfoFromStatic(const sDistStatic& stat, sCICCmdDistortionInfo* info);

/// Turns an extrinsic record from the sensor's frame into the host's: the x and y translations
/// and the rotations about x and y change sign, at the places the record's version gives them.
void ExtrinsicToHost(sExtBaseCalData* ext);

/// The first pair of a camera as lens 1, else as lens 0, and that lens; kDistNone for none.
/// With `mustExist` only a pair whose driver exists counts.
uint32_t DistortionFirstPair(const CDistMultiDrv* multi, unsigned camera, bool mustExist,
                             eDistLens* lens = nullptr);

/// A camera's dynamic distortion from the first pair holding it (as lens 1, else lens 0): 0, or
/// non-zero when the camera is out of range, the record is null, no pair holds it or the pair's
/// driver does not answer.
int GetDistortionParamsByCam(CDistMultiDrv* multi, unsigned camera, sDistortion* out);
/// A camera's lens parameters. Without any pair the camera's own calibration answers when it is
/// of the newest family. `secondary` asks for the secondary calibration's centres. 0 on success.
int GetDistortionParamsByCam(CDistMultiDrv* multi, unsigned camera, sDistortionParams* out,
                             bool secondary);

/// Fills the extrinsic part of a data reply's parameter area from the camera's static
/// distortion; when `pixelSize` and the static call succeeded, also the static pixel size.
/// Returns the static call's result (0 on success).
unsigned DistortionDataFromStatic(CDistMultiDrv* multi, unsigned camera, sDistStatic* work,
                                  uint8_t* params, bool pixelSize);

}  // namespace irisk
