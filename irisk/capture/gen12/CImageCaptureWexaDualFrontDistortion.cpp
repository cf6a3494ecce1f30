// The front pair and the distortion registry: camera 0's calibrations and the pair's extrinsics
// handed over at its start, and the host's distortion information and data of either camera.

#include <cstring>

#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/capture/distortion_calibration.h"
#include "irisk/capture/gen12/CImageCaptureWexaDualFront.h"
#include "irisk/geometry/distortion/CDistMultiDrv.h"
#include "irisk/records/capture_replies.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CTuningParamService.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {
namespace {

// The hand-over and the correction check both look up this channel's tuning set, not that of the
// front cameras' own channels.
constexpr uint32_t kFrontChannel = 2;  // whose tuning decides on the ultra-wide correction
constexpr uint32_t kTypePrimary = 0;
constexpr uint32_t kTypeSecondary = 1;

// Gives 0 while there is no environment. 0 is neither a bench board (228, 229) nor one of the
// boards without extrinsics (7, 8, 16), so callers then take the ordinary path.
uint32_t Board() {
  const vrm::CEnvironment* environment = vrm::CEnvironment::instance;
  return environment != nullptr ? environment->PlatformId() : 0;
}

// Copies the bytes instead of casting the pointer, because the offsets in use (428, 20, 28) are
// not multiples of 8 and a double read there in place could be misaligned. The caller must keep
// offset + 8 within the record; nothing checks it here.
double CalDouble(const sDistortionCalData& cal, uint32_t offset) {
  double value = 0;
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(&cal) + offset, sizeof value);
  return value;
}

/// The distortion camera that answers the host for a front camera.
unsigned DistCamOf(uint64_t camera) { return camera == 0 ? kDistCamRgbSWide : kDistCamNone; }

/// x moved from the centre of a frame `size` wide into its binned frame.
float Binned(float x, uint32_t size, uint8_t bin) {
  // Only the distance from the centre is halved, and only for bin 1: with size 4000 and x 2100,
  // half is 2000 and the result 2000 + 100 / 2 = 2050. Any other bin value, including the 0 used
  // when no sensor mode is found, leaves x where it was.
  const float half = static_cast<float>(size) / 2.0F;
  return half + (x - half) / (bin == 1 ? 2.0F : 1.0F);
}

}  // namespace

// Needs the registry and camera 0's sensor, else it does nothing. The lens calibration goes in
// first, then the pair is added, then its extrinsics, so a failed extrinsic read still leaves the
// calibration and the pair registered.
void CImageCaptureWexaDualFront::DistortionCalibrationHandOver() {
  CDistMultiDrv* multi = CDistMultiDrv::ms_distMultiDrv;
  if (multi == nullptr || !HasSensor(kSyncMaster)) {
    return;
  }
  CImageSensor* sensor = A()->Sensor();
  if (const CTuningParamService* service = CTuningParamService::instance) {
    CSensorTuningParam* tuning = service->TuningParamsOfChannel(kFrontChannel);
    // Only a tuning set that exists and says 0 stops the hand-over; without a service or a tuning
    // set it goes ahead. UltraWideCorrection() treats the same absence as off.
    if (tuning != nullptr && tuning->EnableUltraWideGDC() == 0) {
      return;
    }
  }
  const auto cam = static_cast<eDistMultiDrvCam>(kDistCamRgbSWide);
  const uint32_t pair = DistortionFirstPair(multi, cam, false);
  if (pair == kDistNone) {
    return;
  }
  // These members are shared with the host's queries, and distCal_ is handed over below even when
  // its read fails, so data of an earlier call must not remain in them.
  std::memset(&distCal_, 0, sizeof distCal_);
  std::memset(&distCalSecondary_, 0, sizeof distCalSecondary_);
  const sDistortionCalData* secondary = nullptr;
  if (sensor->DistCalDataGet(&distCal_) != 0) {
    multi->RemoveLensPair(static_cast<eLensPair>(pair));
    // The getters return 0 on success. After a failed primary read the secondary has to pass more
    // tests: the primary must still have left a version, and three doubles of the secondary must
    // be nonzero. After a good primary read, a successful secondary read is enough.
    if (distCal_.version != 0 && sensor->DistCalDataSecondaryGet(&distCalSecondary_) == 0 &&
        CalDouble(distCalSecondary_, 428) != 0 && CalDouble(distCalSecondary_, 20) != 0 &&
        CalDouble(distCalSecondary_, 28) != 0) {
      secondary = &distCalSecondary_;
    }
  } else if (sensor->DistCalDataSecondaryGet(&distCalSecondary_) == 0) {
    secondary = &distCalSecondary_;
  }
  multi->SetCalibrationData(cam, &distCal_, secondary, nullptr);
  multi->AddLensPair(kLensPairWideSWideFrgb);
  std::memset(&distExt_, 0, sizeof distExt_);
  // A failed read is tried once more; the second call is made only when the first fails, and only
  // two failures give up the extrinsics.
  if (sensor->ExtBaseCalDataGet(&distExt_) != 0 && sensor->ExtBaseCalDataGet(&distExt_) != 0) {
    return;
  }
  multi->SetCalibrationData(kLensPairWideSWideFrgb,
                            static_cast<eDistMultiDrvCam>(kDistCamFrontPrimary), nullptr,
                            &distExt_);
}

bool CImageCaptureWexaDualFront::UltraWideCorrection() {
  const CTuningParamService* service = CTuningParamService::instance;
  CSensorTuningParam* tuning =
      service != nullptr ? service->TuningParamsOfChannel(kFrontChannel) : nullptr;
  return tuning != nullptr && tuning->EnableUltraWideGDC() != 0;
}

// SignalProcessor calls this after the wrapper has handled the rising vsync, for the exposure
// master's camera. When camera 1 is that master, the check below returns without publishing.
void CImageCaptureWexaDualFront::DistortionMetaUpdate(uint64_t camera) {
  CDistMultiDrv* multi = CDistMultiDrv::ms_distMultiDrv;
  if (multi == nullptr) {
    VRM_ERROR("%s: %s: DistMulti_FCAM not found!", Name(), "DistortionMetaUpdate");
    return;
  }
  CImageCaptureWexaStub* stub = A();
  const uint32_t board = Board();
  const bool bench = board == 228 || board == 229;
  // A bench board may go on without a sensor. It also skips the image size step and leaves
  // kDistFieldsGroup out of the published fields.
  if (camera != kSyncMaster || stub == nullptr || (!bench && stub->Sensor() == nullptr)) {
    return;
  }
  const auto cam = static_cast<eDistMultiDrvCam>(kDistCamRgbSWide);
  sMetaData* record = stub->meta_;
  if (record != nullptr && !bench) {
    DistortionImageSizeSet(multi, cam, static_cast<uint8_t>(stub->Channel()), *record);
  }
  const bool focusDevice = stub->FocusDevice() != nullptr;
  const sDistortionFrameCamera view = {stub->Name(), stub->Sensor(), stub->configuration_,
                                       focusDevice, stub->sensorTemperature_};
  // Runs before the record check, so the correction step is called even for a frame without a
  // record; the last argument tells it which case it is.
  const float focal = DistortionCentreCorrection(multi, cam, view, record != nullptr);
  if (record == nullptr) {
    return;
  }
  sDistortion lens = {};
  // A failure here is only logged: the pair's fields further down come from another driver and are
  // still published.
  if (GetDistortionParamsByCam(multi, cam, &lens) == 0) {
    DistortionLensFieldsPublish(lens, focal, focusDevice,
                                kDistFieldsSecondary | (bench ? 0u : kDistFieldsGroup), record);
  } else {
    VRM_ERROR("%s: %s: %s Get dist param fail", Name(), "DistortionMetaUpdate", stub->Name());
  }

  // Camera 0 is lens 1 of the front pair and the clock master; it frames its own crop.
  if (stub->keptCrop.width != 0) {
    record->lensCropRect = stub->keptCrop;
  }
  // Held until the method returns, so the pair's driver is looked up and used under one hold of
  // the registry's lock.
  vrm::CScopedLock hold(multi->Lock());
  CDistDrv* drv = multi->PairDrvGet(kLensPairWideSWideFrgb);
  if (drv == nullptr) {
    VRM_ERROR("%s: %s: Pair %u %s not instantiated Type %u", Name(), "DistortionMetaUpdate",
              static_cast<unsigned>(kLensPairWideSWideFrgb),
              CDistMultiDrv::PairName(kLensPairWideSWideFrgb), static_cast<unsigned>(kDistLens1));
    return;
  }
  // While the focus is moving, the crop step is skipped: the record keeps the crop restored above,
  // keptCrop stays as it is, and the pair's fields are published with the flag false.
  const bool brief = focusDevice && record->focusMovingWord != 0;
  sBTRect crop0 = {};
  if (!brief && DistortionCropWindowStep(drv, static_cast<uint8_t>(stub->Channel()), *record,
                                         &record->lensCropRect, &crop0)) {
    // Kept for the following frames, which start from this crop; a width of 0 means that none has
    // been kept yet.
    stub->keptCrop = record->lensCropRect;
  }
  sDistortion paired = {};
  if (drv->GetDistortionParams(kDistLens1, &paired) != 0) {
    VRM_ERROR("%s: %s: Get paired dist param for sensor %s failed", Name(), "DistortionMetaUpdate",
              stub->Name());
    return;
  }
  DistortionPairFieldsPublish(paired, !brief, record);
}

// The calibration part and the static part are filled separately, and a failed calibration then
// clears both. A null info is the one case in which nothing is written.
void CImageCaptureWexaDualFront::GetDistortionInfo(uint64_t camera, sCICCmdDistortionInfo* info,
                                                   uint32_t type) {
  if (info == nullptr) {
    VRM_ERROR("%s: Invalid NULL info param", "GetDistortionInfo");
    return;
  }
  bool filled = false;
  const bool known = camera < kCameras;
  if (!known) {
    VRM_ERROR("%s: Camera %lu out of range", "GetDistortionInfo",
              static_cast<unsigned long>(camera));
  } else if (!HasSensor(camera)) {
    VRM_ERROR("%s: IC instance or sensor instance missing", "GetDistortionInfo");
  } else if (type != kTypePrimary && type != kTypeSecondary) {
    VRM_ERROR("%s: Invalid type: %u", "GetDistortionInfo", type);
  } else {
    CImageSensor* sensor = cameras_[camera]->Sensor();
    // distCal_ is a work record that each query overwrites, so nothing may rely on its contents
    // from one call to the next.
    std::memset(&distCal_, 0, sizeof distCal_);
    const int read = type == kTypePrimary ? sensor->DistCalDataGet(&distCal_)
                                          : sensor->DistCalDataSecondaryGet(&distCal_);
    if (read == 0) {
      DistortionInfoFromCalibration(distCal_, info);
      filled = true;
    }
  }
  if (CDistMultiDrv* multi = CDistMultiDrv::ms_distMultiDrv) {
    if (known) {
      // Cleared first because the result of StaticByCam is not checked; values from an earlier
      // query would otherwise reach the host.
      std::memset(&distStatic_, 0, sizeof distStatic_);
      multi->StaticByCam(DistCamOf(camera), &distStatic_, false);
      DistortionInfoFromStatic(distStatic_, info);
    }
  } else {
    VRM_ERROR("%s: Distortion multi driver not instantiated!", "GetDistortionInfo");
  }
  if (!filled) {
    // An unreadable calibration answers nothing at all, not even the extrinsics.
    std::memset(info, 0, sizeof *info);
    const CImageCaptureWexaStub* stub = known ? cameras_[camera] : nullptr;
    VRM_ERROR("%s: Distortion get fail; %d; %s", "GetDistortionInfo", static_cast<int>(type),
              stub != nullptr ? stub->Name() : "null");
  }
}

// Each of the three host buffers is optional and is filled on its own, so one failed read does not
// hold back the others. A type other than 0 or 1 skips just the calibration; the extrinsics and
// lens parameters still follow, the latter looked up as for the primary.
void CImageCaptureWexaDualFront::GetDistortionData(uint64_t camera, sCICCmdDistortionData* data,
                                                   uint32_t type) {
  if (data == nullptr || camera >= kCameras || !HasSensor(camera)) {
    VRM_ERROR("%s: Camera %lu out of range", "GetDistortionData",
              static_cast<unsigned long>(camera));
    return;
  }
  CImageCaptureWexaStub* stub = cameras_[camera];
  CImageSensor* sensor = stub->Sensor();
  if (type == kTypePrimary || type == kTypeSecondary) {
    std::memset(&distCal_, 0, sizeof distCal_);
    const int read = type == kTypePrimary ? sensor->DistCalDataGet(&distCal_)
                                          : sensor->DistCalDataSecondaryGet(&distCal_);
    if (read != 0) {
      // A failed read may have written part of the record. Clearing it again gives the host zeros
      // instead of a fragment.
      std::memset(&distCal_, 0, sizeof distCal_);
      if (type == kTypePrimary) {
        VRM_ERROR("%s: Distortion data get failed for %s", "GetDistortionData", stub->Name());
      } else if (camera == 0) {
        VRM_WARNING("%s: Distortion data get failed for %s", "GetDistortionData", stub->Name());
      }
    }
    if (data->calibration != nullptr) {
      std::memcpy(data->calibration, &distCal_, sizeof distCal_);
    }
  }
  const uint32_t board = Board();
  // On these three boards the extrinsics are not read and the host's header buffer stays
  // untouched. Elsewhere a failed read sends zeros.
  if (board != 7 && board != 8 && board != 16) {
    std::memset(&distExt_, 0, sizeof distExt_);
    if (sensor->ExtBaseCalDataGet(&distExt_) != 0) {
      std::memset(&distExt_, 0, sizeof distExt_);
      VRM_WARNING("%s: Extrinsic data get failed for %s", "GetDistortionData", stub->Name());
    } else {
      ExtrinsicToHost(&distExt_);
    }
    if (data->header != nullptr) {
      std::memcpy(data->header, &distExt_, sizeof distExt_);
    }
  }
  CDistMultiDrv* multi = CDistMultiDrv::ms_distMultiDrv;
  if (multi == nullptr) {
    VRM_ERROR("%s: Distortion multi driver not instantiated!", "GetDistortionData");
    return;
  }
  const unsigned cam = DistCamOf(camera);
  sDistortionParams params = {};
  sDistortionParams* out = data->coefficients != nullptr ? &params : nullptr;
  if (out != nullptr) {
    // The lookup starts from the host's own record and the whole record is copied back below, so
    // fields that nothing changes return as they were sent.
    std::memcpy(out, data->coefficients, sizeof *out);
  }
  const int result = GetDistortionParamsByCam(multi, cam, out, type == kTypeSecondary);
  if (result == 0) {
    // The sensor mode of the current configuration supplies the binning, separately for each axis.
    const sCImageSensorConfig* mode = sensor->ConfigGet(stub->configuration_);
    const uint8_t binX = mode != nullptr ? mode->binH : 0;
    const uint8_t binY = mode != nullptr ? mode->binV : 0;
    params.centre.x = Binned(params.centre.x, params.sensorWidth, binX);
    params.centre.y = Binned(params.centre.y, params.sensorHeight, binY);
  } else if (type != kTypeSecondary) {
    VRM_ERROR("%s: Distortion params get failed on cam %u", "GetDistortionData", cam);
  } else if (camera == 0) {
    VRM_WARNING("%s: Distortion params get failed on cam %u", "GetDistortionData", cam);
  }
  if (out == nullptr) {
    return;
  }
  // Copied out even when the lookup failed. This has to come before the static call, which is
  // given the host's buffer directly; a later copy would overwrite anything it stored there.
  std::memcpy(data->coefficients, out, sizeof *out);
  DistortionDataFromStatic(multi, cam, &distStatic_, data->coefficients, false);
  // The pixel size goes into the bytes of the reserved field, and only when the lens parameters
  // were found.
  if (result == 0) {
    // 0 when the static call found nothing.
    std::memcpy(data->coefficients + offsetof(sDistortionParams, reserved),
                &distStatic_.pixelSizeMm, sizeof distStatic_.pixelSizeMm);
  } else {
    VRM_ERROR("%s: Distortion static params get failed on cam %u", "GetDistortionData", cam);
  }
}

}  // namespace irisk
