// The synchronised rear group and the distortion registry: each started camera's factory
// calibration handed over, and the host's distortion information and data of a camera.

#include <algorithm>
#include <cstring>
#include <iterator>

#include "irisk/bases/CImageSensor.h"
#include "irisk/capture/CImageCaptureCoreWexa.h"
#include "irisk/capture/CImageCaptureWexaMultiSyncCams.h"
#include "irisk/capture/distortion_calibration.h"
#include "irisk/geometry/distortion/CDistMultiDrv.h"
#include "irisk/records/capture_replies.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {
namespace {

// The boards whose wide camera also forms the wide-only pair with its extrinsics.
bool AddsWideOnlyPair() {
  const vrm::CEnvironment* environment = vrm::CEnvironment::instance;
  const uint32_t board = environment != nullptr ? environment->PlatformId() : 0;
  return board == 7 || board == 8;
}

}  // namespace

void CImageCaptureWexaMultiSyncCams::DistortionCalibrationHandOver(uint64_t camera) {
  CDistMultiDrv* multi = CDistMultiDrv::ms_distMultiDrv;
  if (camera >= kCameras || camera >= count_ || multi == nullptr || cores_[camera] == nullptr) {
    return;
  }
  CImageSensor* sensor = cores_[camera]->Sensor();
  if (sensor == nullptr) {
    return;
  }
  const auto cam = static_cast<eDistMultiDrvCam>(camera);
  const uint32_t pair = DistortionFirstPair(multi, cam, false);
  if (pair == kDistNone) {
    return;
  }
  std::memset(&distCal_, 0, sizeof distCal_);
  if (sensor->DistCalDataGet(&distCal_) != 0) {
    multi->RemoveLensPair(static_cast<eLensPair>(pair));
  } else {
    multi->SetCalibrationData(cam, &distCal_, nullptr);
  }
  if (camera == 0 && AddsWideOnlyPair() && IsChannelStarted(0)) {
    multi->AddLensPair(kLensPairWideOnly);
    std::memset(&distExt_, 0, sizeof distExt_);
    if (sensor->ExtBaseCalDataGet(&distExt_) == 0) {
      multi->SetCalibrationData(kLensPairWideOnly, kDistCamNone, nullptr, &distExt_);
    }
  }
}

void CImageCaptureWexaMultiSyncCams::DistortionSensorSizeSet(uint64_t camera) {
  CDistMultiDrv* multi = CDistMultiDrv::ms_distMultiDrv;
  CImageSensor* sensor = cores_[camera] != nullptr ? cores_[camera]->Sensor() : nullptr;
  if (multi == nullptr || sensor == nullptr) {
    return;
  }
  const auto cam = static_cast<eDistMultiDrvCam>(camera);
  if (DistortionFirstPair(multi, cam, true) == kDistNone) {
    return;
  }
  const sCImageSensorConfig* mode = sensor->ConfigGet(cores_[camera]->ConfigurationIndex());
  if (mode != nullptr) {
    multi->SetSensorSize(cam, mode->width, mode->height);
  }
}

void CImageCaptureWexaMultiSyncCams::DistortionDriverReset(uint64_t camera) {
  CDistMultiDrv* multi = CDistMultiDrv::ms_distMultiDrv;
  if (multi == nullptr) {
    return;
  }
  vrm::CScopedLock hold(multi->Lock());
  const uint32_t pair =
      multi->GetFirstPairByCamLensType(static_cast<eDistMultiDrvCam>(camera), kDistLens1, true);
  if (CDistDrv* drv = pair != kDistNone ? multi->PairDrvGet(pair) : nullptr) {
    drv->Reset();
  }
}

sDistortionFrameCamera CImageCaptureWexaMultiSyncCams::DistortionCamera(uint64_t camera) const {
  CImageCaptureCore* core = cores_[camera];
  return {core->Name(), core->Sensor(), core->ConfigurationIndex(),
          core->Device(kDeviceFocusActuator) != nullptr, core->SensorTemperature()};
}

void CImageCaptureWexaMultiSyncCams::DistortionMetaUpdate(uint64_t camera) {
  CDistMultiDrv* multi = CDistMultiDrv::ms_distMultiDrv;
  if (multi == nullptr) {
    return;
  }
  const uint64_t first = camera < kCameras ? camera : 0;
  const uint64_t last = camera < kCameras ? camera : kCameras - 1;
  for (uint64_t c = first; c <= last && c < count_; ++c) {
    if (cores_[c] == nullptr || cores_[c]->Sensor() == nullptr) {
      continue;
    }
    DistortionLensUpdate(multi, c);
    DistortionPairUpdate(multi, c);
  }
}

// The camera's own lens: its image size, its centre correction, and its parameters.
void CImageCaptureWexaMultiSyncCams::DistortionLensUpdate(CDistMultiDrv* multi, uint64_t camera) {
  CImageCaptureCore* core = cores_[camera];
  const auto cam = static_cast<eDistMultiDrvCam>(camera);
  if (DistortionFirstPair(multi, static_cast<unsigned>(camera), true) == kDistNone) {
    return;
  }
  sMetaData* record = core->FrameRecord();
  if (record != nullptr) {
    DistortionImageSizeSet(multi, cam, static_cast<uint8_t>(core->Channel()), *record);
  }
  const sDistortionFrameCamera view = DistortionCamera(camera);
  const float focal =
      DistortionCentreCorrection(multi, static_cast<unsigned>(camera), view, record != nullptr);
  if (record == nullptr) {
    return;
  }
  sDistortion lens = {};
  if (GetDistortionParamsByCam(multi, static_cast<unsigned>(camera), &lens) != 0) {
    VRM_ERROR("%s: %s: Get single dist param for sensor %s failed", Name(), "DistortionMetaUpdate",
              core->Name());
    return;
  }
  DistortionLensFieldsPublish(lens, focal, view.focusDevice, kDistFieldsGroup, record);
}

// The paired parameters: which pair and lens the camera takes depends on the master.
void CImageCaptureWexaMultiSyncCams::DistortionPairUpdate(CDistMultiDrv* multi, uint64_t camera) {
  CImageCaptureCore* core = cores_[camera];
  sMetaData* record = core->FrameRecord();
  if (record != nullptr && core->keptCrop.width != 0) {
    record->lensCropRect = core->keptCrop;
  }
  static constexpr struct {
    int32_t master;
    uint64_t camera;
    uint32_t pair;
    eDistLens lens;
    bool cropWindow;
  } kPairs[] = {
      {0, 2, kLensPairWideOnly, kDistLens1, true},  {1, 0, kLensPairTeleWide, kDistLens1, true},
      {1, 2, kLensPairWideOnly, kDistLens1, false}, {2, 0, kLensPairWideOnly, kDistLens0, false},
      {2, 2, kLensPairWideOnly, kDistLens1, false},
  };
  const auto* entry = std::find_if(std::begin(kPairs), std::end(kPairs), [&](const auto& e) {
    return e.master == master_ && e.camera == camera;
  });
  if (entry == std::end(kPairs)) {
    return;
  }
  vrm::CScopedLock hold(multi->Lock());
  CDistDrv* drv = multi->PairDrvGet(entry->pair);
  if (drv == nullptr || record == nullptr) {
    return;
  }
  CImageCaptureCore* clock = clockMaster_ >= 0 && static_cast<uint64_t>(clockMaster_) < count_
                                 ? cores_[clockMaster_]
                                 : nullptr;
  const sMetaData* clockRecord = clock != nullptr ? clock->CurrentMetaData() : nullptr;
  const bool brief =
      clockRecord == nullptr || (clock->Device(kDeviceFocusActuator) != nullptr &&
                                 lastCropPair_ == entry->pair && clockRecord->focusMovingWord != 0);
  if (!brief && entry->cropWindow) {
    // The lens-0 camera of the pair frames what lens 1 crops; only a group camera has a record.
    const uint32_t cam0 = CDistMultiDrv::PairLensCam(entry->pair, kDistLens0);
    CImageCaptureCore* core0 = cam0 < count_ ? cores_[cam0] : nullptr;
    sMetaData* record0 = core0 != nullptr ? core0->FrameRecord() : nullptr;
    if (record0 != nullptr &&
        DistortionCropWindowStep(drv, static_cast<uint8_t>(core0->Channel()), *record0,
                                 &record->lensCropRect, &record0->lensCropRect)) {
      lastCropPair_ = entry->pair;
      core0->keptCrop = record0->lensCropRect;
      core->keptCrop = record->lensCropRect;
    }
  }
  sDistortion lens = {};
  if (drv->GetDistortionParams(entry->lens, &lens) != 0) {
    VRM_ERROR("%s: %s: Get paired dist param for sensor %s failed", Name(), "DistortionMetaUpdate",
              core->Name());
    return;
  }
  DistortionPairFieldsPublish(lens, !brief, record);
}

void CImageCaptureWexaMultiSyncCams::GetDistortionInfo(uint64_t camera,
                                                       sCICCmdDistortionInfo* info) {
  CDistMultiDrv* multi = CDistMultiDrv::ms_distMultiDrv;
  if (multi == nullptr) {
    return;
  }
  if (info == nullptr) {
    VRM_ERROR("%s: Invalid NULL info param", "GetDistortionInfo");
    return;
  }
  if (camera >= kCameras) {
    VRM_ERROR("%s: Camera %u out of range", "GetDistortionInfo", static_cast<unsigned>(camera));
    return;
  }
  CImageCaptureCore* core = camera < count_ ? cores_[camera] : nullptr;
  CImageSensor* sensor = core != nullptr ? core->Sensor() : nullptr;
  if (sensor != nullptr) {
    std::memset(&distCal_, 0, sizeof distCal_);
    if (sensor->DistCalDataGet(&distCal_) == 0) {
      DistortionInfoFromCalibration(distCal_, info);
    } else {
      VRM_ERROR("%s: Distortion data get failed for %s", "GetDistortionInfo", core->Name());
    }
  } else {
    VRM_ERROR("%s: IC instance or sensor instance missing", "GetDistortionInfo");
  }
  std::memset(&distStatic_, 0, sizeof distStatic_);
  multi->StaticByCam(static_cast<unsigned>(camera), &distStatic_, false);
  DistortionInfoFromStatic(distStatic_, info);
}

void CImageCaptureWexaMultiSyncCams::GetDistortionData(uint64_t camera,
                                                       sCICCmdDistortionData* data) {
  CDistMultiDrv* multi = CDistMultiDrv::ms_distMultiDrv;
  if (multi == nullptr) {
    return;
  }
  if (data == nullptr) {
    VRM_ERROR("%s: Invalid NULL data param", "GetDistortionData");
    return;
  }
  if (camera >= kCameras) {
    VRM_ERROR("%s: Camera %u out of range", "GetDistortionData", static_cast<unsigned>(camera));
    return;
  }
  CImageCaptureCore* core = camera < count_ ? cores_[camera] : nullptr;
  CImageSensor* sensor = core != nullptr ? core->Sensor() : nullptr;
  if (sensor != nullptr) {
    std::memset(&distCal_, 0, sizeof distCal_);
    if (sensor->DistCalDataGet(&distCal_) != 0) {
      std::memset(&distCal_, 0, sizeof distCal_);
      VRM_ERROR("%s: Distortion data get failed for %s", "GetDistortionData", core->Name());
    }
    if (data->calibration != nullptr) {
      std::memcpy(data->calibration, &distCal_, sizeof distCal_);
    }
    std::memset(&distExt_, 0, sizeof distExt_);
    if (sensor->ExtBaseCalDataGet(&distExt_) != 0) {
      std::memset(&distExt_, 0, sizeof distExt_);
      VRM_ERROR("%s: Extrinsic data get failed for %s", "GetDistortionData", core->Name());
    } else {
      ExtrinsicToHost(&distExt_);
    }
    if (data->header != nullptr) {
      std::memcpy(data->header, &distExt_, sizeof distExt_);
    }
  } else {
    VRM_ERROR("%s: IC instance or sensor instance missing", "GetDistortionData");
  }
  uint8_t* params = data->coefficients;
  bool got = false;
  if (params == nullptr) {
    VRM_ERROR_AT(multi->DbgLevel(), "%s: %s: Invalid param cam %u data %p", multi->Name(),
                 "GetDistortionParamsByCam", static_cast<unsigned>(camera),
                 static_cast<void*>(params));
  } else {
    eDistLens lens = kDistLens1;
    const uint32_t pair = DistortionFirstPair(multi, static_cast<unsigned>(camera), true, &lens);
    if (pair != kDistNone) {
      sDistortionParams out = {};
      if (multi->GetDistortionParams(static_cast<eLensPair>(pair), lens, &out) == 0) {
        std::memcpy(params, &out, sizeof out);
        got = true;
      } else {
        VRM_ERROR_AT(multi->DbgLevel(), "Get param failed");
      }
    }
  }
  if (!got) {
    VRM_ERROR("%s: Distortion params get failed on cam %u", "GetDistortionData",
              static_cast<unsigned>(camera));
  }
  if (params != nullptr) {
    DistortionDataFromStatic(multi, static_cast<unsigned>(camera), &distStatic_, params, true);
  }
}

void CImageCaptureWexaMultiSyncCams::BufferProcessor(uint64_t pin, uint64_t count,
                                                     vrm::CBuffer** buffers, uint64_t length,
                                                     void* payload) {
  const uint64_t input = pin % kInputsPerCamera;
  const uint64_t camera = PinChannelGet(pin);
  vrm::CBuffer* first = buffers != nullptr && count > 0 ? buffers[0] : nullptr;
  if (input == CImageCaptureCore::kInputAE && syncMode_ != kSyncOff && first != nullptr &&
      first->Payload() >= sizeof(sAEMetaDataExt) && first->Data<sAEMetaData>()->flags != 0) {
    // In sync the result waits for the next start of frame, where it reaches the slaves too.
    ExposureResultQueue(camera, first);
    for (uint64_t i = 0; i < count; ++i) {
      if (buffers[i] != nullptr) {
        buffers[i]->Release();
      }
    }
    return;
  }
  if (input != kInputPrincipalOffset && input != kInputPrincipalOffset2) {
    if (first != nullptr && camera < std::min(count_, kCameras) && cores_[camera] != nullptr) {
      FlashResultsSignal(camera, input, first);
    }
    CImageCaptureMultiCamWrapper::BufferProcessor(pin, count, buffers, length, payload);
    return;
  }
  PrincipalOffsetInput(length, payload);
  // The input ends here.
  for (uint64_t i = 0; buffers != nullptr && i < count; ++i) {
    if (buffers[i] != nullptr) {
      buffers[i]->Release();
    }
  }
}

void CImageCaptureWexaMultiSyncCams::PrincipalOffsetInput(uint64_t length, const void* payload) {
  CDistMultiDrv* multi = CDistMultiDrv::ms_distMultiDrv;
  if (multi == nullptr || payload == nullptr || length < kPrincipalOffsetSize) {
    return;
  }
  std::memcpy(distortionInput_, payload, sizeof distortionInput_);
  double offsetX = 0;
  double offsetY = 0;
  double scale = 0;
  uint16_t frameValue = 0;
  uint32_t channel = 0;
  uint32_t pair = 0;
  std::memcpy(&offsetX, distortionInput_ + 0, sizeof offsetX);
  std::memcpy(&offsetY, distortionInput_ + 8, sizeof offsetY);
  std::memcpy(&scale, distortionInput_ + 16, sizeof scale);
  std::memcpy(&frameValue, distortionInput_ + 24, sizeof frameValue);
  std::memcpy(&channel, distortionInput_ + 32, sizeof channel);
  std::memcpy(&pair, distortionInput_ + 36, sizeof pair);
  if (pair >= kLensPairCount) {
    return;
  }
  const uint32_t cam = CDistMultiDrv::ChannelToDistCamIdx(channel);
  const uint32_t lens = cam == CDistMultiDrv::PairLensCam(pair, kDistLens0)   ? kDistLens0
                        : cam == CDistMultiDrv::PairLensCam(pair, kDistLens1) ? kDistLens1
                                                                              : kDistNone;
  vrm::CScopedLock hold(multi->Lock());
  CDistDrv* drv = multi->PairDrvGet(pair);
  if (drv == nullptr) {
    VRM_ERROR("%s: %s: Pair %u %s not instantiated", Name(), "PrincipalOffsetInput", pair,
              CDistMultiDrv::PairName(pair));
    return;
  }
  drv->UpdatePrincipalOffsetAndPFLScale(static_cast<float>(offsetX), static_cast<float>(offsetY),
                                        static_cast<float>(scale), frameValue,
                                        static_cast<eDistLens>(lens));
}

}  // namespace irisk
