// The capture wrappers' side of the distortion registry.

#include "irisk/capture/distortion_calibration.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "irisk/bases/CImageSensor.h"
#include "irisk/geometry/distortion/CDistMultiDrv.h"
#include "irisk/records/capture_replies.h"
#include "irisk/records/distortion_records.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CLensService.h"
#include "irisk/services/CProcWindowService.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {
namespace {

// Carries lens distortion data from the calibration records and the registry of lens-pair drivers
// to the host's replies and to the frames' metadata. Host replies take doubles as saturated
// integers in millionths. The parameter queries turn a camera number into a lens pair and read its
// driver, both under the registry's lock. For a frame, the centre correction hands lens position,
// temperature and binning to the registry and returns a focal length, which the publishing step
// can turn into pixels; 0 stands for no reading. The window and lens services are reached through
// instance pointers, and the functions here do without a service whose pointer is null.
constexpr unsigned kLastCamera = 5;
constexpr unsigned kInfoCalibrationValues = 39;  // bytes 0-152
constexpr unsigned kInfoExtrinsicFirst = 39;     // bytes 156-200
constexpr unsigned kInfoCalibrationFlag = 6;     // byte 24, not scaled
constexpr uint32_t kCalFlagOffset = 1724;

double CalDouble(const sDistortionCalData& cal, uint32_t offset) {
  // Copied bytewise because the doubles start at offsets such as 4, 20 and 52, which are not
  // multiples of 8.
  double value = 0.0;
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(&cal) + offset, sizeof value);
  return value;
}

// Converts with truncation toward zero. NaN gives 0 and values out of range give the nearest
// limit, since a plain cast of either is undefined behaviour.
int32_t Saturated(double value) {
  if (std::isnan(value)) {
    return 0;
  }
  constexpr double kHigh = std::numeric_limits<int32_t>::max();
  constexpr double kLow = std::numeric_limits<int32_t>::min();
  if (value >= kHigh) {
    return std::numeric_limits<int32_t>::max();
  }
  if (value <= kLow) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(value);
}

/// `count` doubles from `from` (8 apart) into values from `first`.
void CopyRun(const sDistortionCalData& cal, uint32_t from, unsigned count, unsigned first,
             sCICCmdDistortionInfo* info) {
  // For example, from 52 with count 31 and first 7, the last double read is at byte 292 and lands
  // in values[37].
  for (unsigned i = 0; i < count; ++i) {
    info->values[first + i] = DistortionHostValue(CalDouble(cal, from + 8 * i));
  }
}

// Negates a little-endian double when given the offset of its upper half: the sign is the top bit
// of that word, so the double at byte 4 is negated through offset 8.
void FlipSignWord(sExtBaseCalData* ext, uint32_t offset) {
  uint32_t word = 0;
  std::memcpy(&word, reinterpret_cast<uint8_t*>(ext) + offset, sizeof word);
  word ^= 0x8000'0000U;
  std::memcpy(reinterpret_cast<uint8_t*>(ext) + offset, &word, sizeof word);
}

void NegateFloat(sExtBaseCalData* ext, uint32_t offset) {
  float value = 0.0F;
  std::memcpy(&value, reinterpret_cast<uint8_t*>(ext) + offset, sizeof value);
  value = -value;
  std::memcpy(reinterpret_cast<uint8_t*>(ext) + offset, &value, sizeof value);
}

// Logs through the registry, so callers must test multi for null first; their short-circuit ||
// does that. Camera 5 passes, 6 does not.
bool BadArguments(CDistMultiDrv* multi, unsigned camera, const void* out) {
  if (camera > kLastCamera || out == nullptr) {
    VRM_ERROR_AT(multi->DbgLevel(), "%s: %s: Invalid param cam %u data %p", multi->Name(),
                 "GetDistortionParamsByCam", camera, out);
    return true;
  }
  return false;
}

void LogNotInstantiated(CDistMultiDrv* multi, uint32_t pair, eDistLens lens) {
  VRM_ERROR_AT(multi->DbgLevel(), "%s: %s: Pair %u %s not instantiated Type %u", multi->Name(),
               "GetDistortionParamsByCam", pair, CDistMultiDrv::PairName(pair), lens);
}

}  // namespace

// Prefers a pair in which the camera is lens 1 and falls back to lens 0. When neither exists the
// result is kDistNone and *lens still gets kDistLens0, so check the pair before using the lens.
uint32_t DistortionFirstPair(const CDistMultiDrv* multi, unsigned camera, bool mustExist,
                             eDistLens* lens) {
  const auto cam = static_cast<eDistMultiDrvCam>(camera);
  eDistLens found = kDistLens1;
  uint32_t pair = multi->GetFirstPairByCamLensType(cam, kDistLens1, mustExist);
  if (pair == kDistNone) {
    found = kDistLens0;
    pair = multi->GetFirstPairByCamLensType(cam, kDistLens0, mustExist);
  }
  if (lens != nullptr) {
    *lens = found;
  }
  return pair;
}

// Fixed point in millionths: 0.5 becomes 500000. Magnitudes above about 2147.48 saturate, so
// 2500.0 becomes 2147483647.
int32_t DistortionHostValue(double value) { return Saturated(value * 1e6); }

// Both layouts fill values 0 to 5 and 38 and leave index 6 for the flag written at the end. The
// calibration version decides where the doubles start and which values between are filled.
void DistortionInfoFromCalibration(const sDistortionCalData& cal, sCICCmdDistortionInfo* info) {
  if (cal.version == kDistCalVersionC306) {
    CopyRun(cal, 4, 6, 0, info);
    // Bytes 28-148: one run of 31 doubles; byte 152 the next group's last.
    CopyRun(cal, 52, 31, 7, info);
    CopyRun(cal, 300, 1, 38, info);
  } else {
    // Four groups of seven, seven, seven and six doubles; the words between them stay.
    CopyRun(cal, 20, 6, 0, info);
    // From here each group starts at a multiple of eight values, which leaves 7, 15, 23 and 31 as
    // the caller had them.
    CopyRun(cal, 68, 7, 8, info);
    CopyRun(cal, 124, 7, 16, info);
    CopyRun(cal, 180, 7, 24, info);
    CopyRun(cal, 236, 6, 32, info);
    CopyRun(cal, 284, 1, 38, info);
  }
  // Written without the millionths scale: a stored 1.0 reaches the host as 1, not 1000000.
  info->values[kInfoCalibrationFlag] = Saturated(CalDouble(cal, kCalFlagOffset));
  static_assert(kInfoCalibrationValues == kInfoExtrinsicFirst);
}

// An invalid record leaves the reply's extrinsic values as they were, so a caller that needs zeros
// must clear them beforehand.
void DistortionInfoFromStatic(const sDistStatic& stat, sCICCmdDistortionInfo* info) {
  if (stat.valid == 0) {
    return;
  }
  for (unsigned row = 0; row < 3; ++row) {
    for (unsigned col = 0; col < 4; ++col) {
      // Row-major, four values a row: row 2, column 3 goes to 39 + 8 + 3 = 50, which is byte 200.
      info->values[kInfoExtrinsicFirst + 4 * row + col] =
          DistortionHostValue(stat.extrinsic[row][col]);
    }
  }
}

// Changes the record in place by negating the x and y parts of translation and rotation; the z
// parts stay. A second call would undo the first, so convert each record once. The version decides
// whether the parameters are doubles or floats and whether there is one set or one per pair.
void ExtrinsicToHost(sExtBaseCalData* ext) {
  switch (ext->version) {
    case 0x6550:
    case 0x9010:
    case 0x9020:
    case 0xC300:
      // Six doubles from byte 4: the upper halves of translation x, y and rotation x, y.
      for (uint32_t offset : {8U, 16U, 32U, 40U}) {
        FlipSignWord(ext, offset);
      }
      break;
    case 0x9030:
      // The per-pair table: parameters 0, 1, 3 and 4 of pairs 0 and 1.
      for (uint32_t offset : {8U, 16U, 32U, 40U, 80U, 88U, 104U, 112U}) {
        FlipSignWord(ext, offset);
      }
      break;
    default:
      // Here the parameters are floats from byte 4, so bytes 12 and 24, the z parts, are skipped.
      for (uint32_t offset : {4U, 8U, 16U, 20U}) {
        NegateFloat(ext, offset);
      }
      break;
  }
}

int GetDistortionParamsByCam(CDistMultiDrv* multi, unsigned camera, sDistortion* out) {
  if (multi == nullptr || BadArguments(multi, camera, out)) {
    return 1;
  }
  // Held until return, so that the pair lookup, the driver pointer and the read from the driver
  // see one state of the registry.
  vrm::CScopedLock hold(multi->Lock());
  eDistLens lens = kDistLens1;
  const uint32_t pair = DistortionFirstPair(multi, camera, true, &lens);
  if (pair == kDistNone) {
    return 1;
  }
  const CDistDrv* drv = multi->PairDrvGet(pair);
  if (drv == nullptr) {
    LogNotInstantiated(multi, pair, lens);
    VRM_ERROR_AT(multi->DbgLevel(), "Get param failed");
    return 1;
  }
  const int result = drv->GetDistortionParams(lens, out);
  if (result != 0) {
    VRM_ERROR_AT(multi->DbgLevel(), "Get param failed");
  }
  return result;
}

// Returns 0 on success. With secondary set, the primary parameters are fetched first and their
// four centres are then replaced, so after a non-zero result out may already hold primary values
// and must not be taken for secondary ones.
int GetDistortionParamsByCam(CDistMultiDrv* multi, unsigned camera, sDistortionParams* out,
                             bool secondary) {
  if (multi == nullptr || BadArguments(multi, camera, out)) {
    return 1;
  }
  vrm::CScopedLock hold(multi->Lock());
  if (multi->PairCount() == 0) {
    // Without pairs, a camera can be answered from its own primary calibration, which must be of
    // the C306 version. kDistNone then stands in for both pair and lens, and the camera number
    // selects the data.
    if (multi->CalPrimary(camera).version != kDistCalVersionC306) {
      return 1;
    }
    int result = multi->GetDistortionParams(static_cast<eLensPair>(kDistNone),
                                            static_cast<eDistLens>(kDistNone), out,
                                            static_cast<eDistMultiDrvCam>(camera));
    if (secondary) {
      VRM_ERROR_AT(multi->DbgLevel(), "%s: %s: Overlay not supportted, optical centers may be bad",
                   multi->Name(), "GetDistortionParamsByCam");
      result = 1;
    }
    return result;
  }
  eDistLens lens = kDistLens1;
  const uint32_t pair = DistortionFirstPair(multi, camera, true, &lens);
  if (pair == kDistNone) {
    return 1;
  }
  const int result = multi->GetDistortionParams(static_cast<eLensPair>(pair), lens, out);
  if (result != 0) {
    VRM_ERROR_AT(multi->DbgLevel(), "Get param failed");
    return result;
  }
  if (!secondary) {
    return 0;
  }
  const CDistDrv* drv = multi->PairDrvGet(pair);
  if (drv == nullptr) {
    LogNotInstantiated(multi, pair, lens);
    VRM_ERROR_AT(multi->DbgLevel(), "Get param failed (overlay)");
    return 1;
  }
  sDistortion d = {};
  if (const int overlay = drv->GetDistortionParams(lens, &d); overlay != 0) {
    VRM_ERROR_AT(multi->DbgLevel(), "Get param failed (overlay)");
    return overlay;
  }
  // A lens without a secondary set of centres is reported as a failure, and out keeps the primary
  // ones.
  if (d.hasSecondary == 0) {
    return 1;
  }
  out->centre = d.secCentre;
  out->centre2 = d.secCentre2;
  out->centreCorr = d.secCentreCorr;
  out->centre2Adj = d.secCentre2Adj;
  return 0;
}

// Here params is a raw buffer written at offsets of two record types, so it must be long enough
// for both fields. The pixel size goes into the reserved field of sDistortionParams and depends on
// the flag, not on stat.valid.
void DistortionDataStaticFill(const sDistStatic& stat, bool pixelSize, uint8_t* params) {
  if (stat.valid != 0) {
    std::memcpy(params + offsetof(sDistortionDataParams, extrinsic), stat.extrinsic,
                sizeof stat.extrinsic);
  }
  if (pixelSize) {
    std::memcpy(params + offsetof(sDistortionParams, reserved), &stat.pixelSizeMm,
                sizeof stat.pixelSizeMm);
  }
}

unsigned DistortionDataFromStatic(CDistMultiDrv* multi, unsigned camera, sDistStatic* work,
                                  uint8_t* params, bool pixelSize) {
  // Cleared first so that a lookup that fills nothing leaves valid at 0, and the extrinsic already
  // in params is then kept.
  std::memset(work, 0, sizeof *work);
  const unsigned result = multi->StaticByCam(camera, work, false);
  DistortionDataStaticFill(*work, pixelSize && result == 0, params);
  return result;
}

void DistortionImageSizeSet(CDistMultiDrv* multi, unsigned camera, uint8_t channel,
                            const sMetaData& record) {
  CProcWindowService* windows = CProcWindowService::instance;
  if (windows == nullptr) {
    return;
  }
  sRectSize size = {};
  // Asked for by the record's frame count, so that the size belongs to this frame.
  windows->ProcWindowOutputSizeGet(channel, PROC_WINDOW_SIZE_FSCL_OUTPUT, &size, record.frameCount);
  multi->SetImageSize(static_cast<eDistMultiDrvCam>(camera), static_cast<uint16_t>(size.width),
                      static_cast<uint16_t>(size.height));
}

// Gives the newest focal length in the lens service's ring for the camera, or 0 if there is no
// service, no ring of that number or no readable entry. The value is read out under the service's
// lock.
float DistortionFocalOverride(unsigned lensCamera) {
  CLensService* service = CLensService::instance;
  if (service == nullptr || lensCamera >= CLensService::kNeighbourRings) {
    return 0.0F;
  }
  vrm::CScopedLock hold(service->Lock());
  const CTimeStampedRing<sLensNeighbourRecord>& ring = service->NeighbourRing(lensCamera);
  if (ring.Empty() || !ring.IsReadable(ring.Newest())) {
    return 0.0F;
  }
  return ring.At(ring.Newest()).focalLength;
}

float DistortionCentreCorrection(CDistMultiDrv* multi, unsigned lensCamera,
                                 const sDistortionFrameCamera& camera, bool haveRecord) {
  // Inputs that cannot be had stay 0, and the registry is still called with the rest.
  sCenterCorrection correction = {0.0F, 0.0F, 0.0F};
  float focal = 0.0F;
  CLensService* service = CLensService::instance;
  if (camera.focusDevice && service != nullptr) {
    // The count must be above 0 before 1 is taken off for the newest sample's index, as the
    // unsigned subtraction would wrap.
    if (const uint64_t count = service->GetLenXYCount(lensCamera); count > 0) {
      _sLenPositionXY sample = {};
      if (service->GetLenXYByIndex(lensCamera, count - 1, &sample) == 0) {
        correction.x = sample.x;
        correction.y = sample.y;
      }
    }
    focal = DistortionFocalOverride(lensCamera);
  }
  if (haveRecord) {
    correction.temperature = camera.temperature;
  }
  uint8_t binX = 0;
  uint8_t binY = 0;
  if (camera.sensor != nullptr) {
    if (const sCImageSensorConfig* mode = camera.sensor->ConfigGet(camera.configuration)) {
      binX = mode->binH;
      binY = mode->binV;
    }
  }
  multi->CenterXYAdjust(static_cast<eDistMultiDrvCam>(lensCamera), &correction, nullptr, binX,
                        binY);
  return focal;
}

float DistortionPublishedFocalPx(float focal, const sDistortion& lens) {
  // Millimetres over millimetres a pixel gives pixels: 4.2 / 0.0014 is 3000, and a pflScale of
  // 1.01 makes it 3030. With a focal of 0, or no pixel size to divide by, the driver's own focalPx
  // is used.
  if (focal > 0.0F && lens.pixelSizeMm > 0.0F) {
    return focal / lens.pixelSizeMm * lens.pflScale;
  }
  return lens.focalPx;
}

// Copies one lens's values into the frame's metadata. The group and secondary fields are written
// when their bits are set in fields; otherwise the record keeps what it had.
void DistortionLensFieldsPublish(const sDistortion& lens, float focal, bool focusDevice,
                                 uint32_t fields, sMetaData* record) {
  sMetaData& r = *record;
  auto put = [](float* to, const sFloatPair& from) {
    to[0] = from.x;
    to[1] = from.y;
  };
  put(r.centreCorr, lens.centreCorr);
  put(r.centre2Adj, lens.centre2Adj);
  put(r.centreAdj, lens.centreAdj);
  put(r.postureShift, lens.postureShift);
  r.pixelSizeMm = lens.pixelSizeMm;
  std::memcpy(r.gravity, lens.gravity, sizeof r.gravity);
  r.pflScale = lens.pflScale;
  r.focalPx = DistortionPublishedFocalPx(focal, lens);
  if ((fields & kDistFieldsGroup) != 0) {
    r.scale = lens.scale;
    r.frameValue = lens.frameValue;
    put(r.principalOffset, lens.principalOffset);
  }
  if ((fields & kDistFieldsSecondary) != 0) {
    put(r.secCentreCorr, lens.secCentreCorr);
    put(r.secCentre2Adj, lens.secCentre2Adj);
    put(r.secCentreAdj, lens.secCentreAdj);
    r.hasSecondary = lens.hasSecondary;
  }
  if (!focusDevice) {
    // A fixed lens: its posture shift is a shift of its centres.
    const float dx = lens.postureShift.x;
    const float dy = lens.postureShift.y;
    // Adds to the centres copied above, so it must follow those copies. A centreAdj of (100, 50)
    // with a shift of (2, -1) becomes (102, 49).
    for (float* centre : {r.centre2Adj, r.centreAdj}) {
      centre[0] += dx;
      centre[1] += dy;
    }
    // Tested again because without the bit the secondary centres were not refreshed in this call,
    // and the shift would be added to whatever the record held.
    if ((fields & kDistFieldsSecondary) != 0) {
      for (float* centre : {r.secCentre2Adj, r.secCentreAdj}) {
        centre[0] += dx;
        centre[1] += dy;
      }
    }
    // The shift is now part of the centres; leaving it in the record would let a reader apply it
    // twice.
    r.postureShift[0] = 0.0F;
    r.postureShift[1] = 0.0F;
  }
}

// Writes focalPx straight from the lens, as well as pflScale, frameValue and the principal offset.
// On a record that the lens publishing also fills, the later call decides these fields.
void DistortionPairFieldsPublish(const sDistortion& lens, bool full, sMetaData* record) {
  sMetaData& r = *record;
  if (full) {
    for (unsigned i = 0; i < 4; ++i) {
      r.crop[i] = static_cast<uint16_t>(lens.crop[i]);
    }
    r.focusDistPx = lens.focusDistPx;
    r.imageDistScaled = lens.imageDistScaled;
  }
  r.frameValue = lens.frameValue;
  r.principalOffset[0] = lens.principalOffset.x;
  r.principalOffset[1] = lens.principalOffset.y;
  r.pflScale = lens.pflScale;
  r.focalPx = lens.focalPx;
}

// Maps the lens-0 frame's zoom rectangle back to sensor coordinates and has the pair's driver work
// out both crops from it. Without the window service it returns false and leaves both crops
// untouched.
bool DistortionCropWindowStep(CDistDrv* drv, uint8_t channel0, const sMetaData& lens0,
                              sBTRect* crop1, sBTRect* crop0) {
  CProcWindowService* windows = CProcWindowService::instance;
  if (windows == nullptr) {
    return false;
  }
  // The zoom rectangle of the lens-0 frame: its first or second output crop, or its still crop.
  const uint8_t kind = lens0.gen12.outputCropSwitch;
  const sCIspRect zoom = kind == 0   ? lens0.gen12.outputCrop[0]
                         : kind == 1 ? lens0.gen12.outputCrop[1]
                                     : lens0.algo.stillOutputCrop;
  sBTRect mapped = {};
  windows->MapAbsoluteRect(channel0, PROC_WINDOW_DOMAIN_FSCL_OUTPUT, PROC_WINDOW_DOMAIN_SENSOR,
                           &zoom, &mapped, lens0.frameCount, false, true, true);
  // The same number serves as window channel and as lens camera; 0 tells the driver that there is
  // no focal reading.
  const float focal = DistortionFocalOverride(channel0);
  drv->GetCropWindow(crop1, crop0, 0, 0, &mapped, focal);
  return true;
}

}  // namespace irisk
