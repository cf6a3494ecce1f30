// The synchronised rear group and the distortion registry: each started camera's factory
// calibration handed over, and the host's distortion information and data of a camera.

#include <cstring>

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
  if (input != kInputPrincipalOffset && input != kInputPrincipalOffset2) {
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
