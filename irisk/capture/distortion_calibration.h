// What the capture wrappers share of the distortion registry: a camera's lens parameters by
// camera number, and the records answering the host's distortion-information and
// distortion-data commands (the calibration values in millionths, the extrinsic record turned
// from the sensor's frame into the host's).
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/abi/rect.h"
#include "irisk/geometry/distortion/distortion_types.h"

namespace irisk {

class CDistDrv;
class CDistMultiDrv;
class CImageSensor;
struct sCICCmdDistortionInfo;
struct sMetaData;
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

/// What a capture wrapper tells of one camera for its lens model at start of frame.
struct sDistortionFrameCamera {
  const char* name;        // the camera's capture filter, for the messages
  CImageSensor* sensor;    // null without one
  uint32_t configuration;  // the selected sensor configuration
  bool focusDevice;        // the camera has a focus device
  float temperature;       // the sensor temperature read at this start of frame
};

/// Gives the registry a camera's image size: the front scaler's output for the frame of `record`
/// on `channel`. Nothing without a processing-window service.
void DistortionImageSizeSet(CDistMultiDrv* multi, unsigned camera, uint8_t channel,
                            const sMetaData& record);

/// The newest focal length (mm) of the lens service's absolute-position ring of a lens camera,
/// read under the service's lock; 0 without the service, the ring, or an entry still held.
float DistortionFocalOverride(unsigned lensCamera);

/// Hands the registry a lens camera's centre correction for this frame: the newest X/Y position
/// of its lens when it has a focus device, the sensor temperature when the frame has a record,
/// and the binning of the sensor configuration. Returns the focal override of the lens (0 for
/// none).
float DistortionCentreCorrection(CDistMultiDrv* multi, unsigned lensCamera,
                                 const sDistortionFrameCamera& camera, bool haveRecord);

/// The focal length in pixels that a frame record publishes: `focal` (mm) over the pixel size
/// times the lens's focal-length scale when `focal` is above 0, else the lens's own.
float DistortionPublishedFocalPx(float focal, const sDistortion& lens);

/// A camera's own lens parameters into its frame record. Without a focus device the posture
/// shift is already inside the adjusted centres, and the record shows none.
enum eDistortionLensFields : uint32_t {
  kDistFieldsGroup = 1u << 0,      // scale, frame value and principal offset
  kDistFieldsSecondary = 1u << 1,  // the secondary calibration's centres
};
void DistortionLensFieldsPublish(const sDistortion& lens, float focal, bool focusDevice,
                                 uint32_t fields, sMetaData* record);

/// The paired lens parameters into a frame record: with `full` the crop, focus distance and
/// image distance too, then the frame value, principal offset, focal-length scale and focal
/// length.
void DistortionPairFieldsPublish(const sDistortion& lens, bool full, sMetaData* record);

/// The crop windows of a lens pair's lens 1 (`crop1`) and lens 0 (`crop0`) for the frame of the
/// lens-0 camera on `channel0`, from that frame's zoom rectangle that its crop-kind byte selects
/// (its first or second output crop, else its still crop), mapped to the sensor. Returns false
/// without a processing-window service.
bool DistortionCropWindowStep(CDistDrv* drv, uint8_t channel0, const sMetaData& lens0,
                              sBTRect* crop1, sBTRect* crop0);

/// Fills the extrinsic part of a data reply's parameter area from a static distortion record
/// (when its extrinsics are set) and, with `pixelSize`, the record's pixel size.
void DistortionDataStaticFill(const sDistStatic& stat, bool pixelSize, uint8_t* params);

/// Fills the extrinsic part of a data reply's parameter area from the camera's static
/// distortion; when `pixelSize` and the static call succeeded, also the static pixel size.
/// Returns the static call's result (0 on success).
unsigned DistortionDataFromStatic(CDistMultiDrv* multi, unsigned camera, sDistStatic* work,
                                  uint8_t* params, bool pixelSize);

}  // namespace irisk
